#include "tests/support/fsdump.h"

#include "tests/support/files.h"

namespace testsupport {

std::string FsdumpPath() { return std::string(KESTROVA_BINARY_DIR) + "/fsdump"; }

CommandResult RunFsdump(const std::string& arguments) {
  return RunCommand(ShellQuote(FsdumpPath()) + " " + arguments + " 2>/dev/null");
}

std::vector<FsdumpEntry> FsdumpListing(const std::string& image, int* status) {
  const CommandResult r = RunFsdump(ShellQuote(image));
  if (status) *status = r.Status;
  std::vector<FsdumpEntry> entries;
  for (const std::string& line : SplitLines(r.Out)) {
    const std::vector<std::string> cols = SplitTabs(line);
    if (cols.size() != 7) continue;
    entries.push_back({std::stoi(cols[0]), std::stoi(cols[1]), cols[2], cols[3] == "d", cols[4] == "deleted",
                       std::stoll(cols[5]), std::stoll(cols[6])});
  }
  return entries;
}

std::map<int, std::string> FsdumpCatEach(const std::string& image, const std::vector<int>& numbers, int jobs,
                                         const std::string& dir) {
  std::string list;
  for (int n : numbers) list += std::to_string(n) + "\n";
  // The paths reach the inner shell as its arguments, so no quoting has to survive two shells.
  RunCommand("printf %s " + ShellQuote(list) + " | xargs -P " + std::to_string(jobs) +
             " -I{} sh -c '\"$0\" \"$1\" --cat \"$2\" >\"$3/$2\" 2>/dev/null' " + ShellQuote(FsdumpPath()) + " " +
             ShellQuote(image) + " {} " + ShellQuote(dir));
  std::map<int, std::string> out;
  for (int n : numbers) out[n] = ReadWholeFile(dir + "/" + std::to_string(n));
  return out;
}

}  // namespace testsupport
