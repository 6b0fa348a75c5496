/*
 * Runs the fsdump tool from the build folder and parses its tab-separated listing. FsdumpListing
 * turns each seven-column line into an FsdumpEntry. FsdumpVolumeEntries drops the root and the
 * leading slash. FsdumpCatEach runs `--cat` for each entry number in parallel through
 * OutputForEach.
 */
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
    // Lines without exactly seven columns are skipped instead of parsed.
    if (cols.size() != 7) continue;
    // Any type column other than "d" counts as a file, and any status other than "deleted" counts
    // as live.
    entries.push_back({std::stoi(cols[0]), std::stoi(cols[1]), cols[2], cols[3] == "d", cols[4] == "deleted",
                       std::stoll(cols[5]), std::stoll(cols[6])});
  }
  return entries;
}

std::vector<FsdumpEntry> FsdumpVolumeEntries(const std::string& image) {
  std::vector<FsdumpEntry> entries;
  for (FsdumpEntry& e : FsdumpListing(image)) {
    if (e.Path == "/") continue;
    // "/docs/a.txt" becomes "docs/a.txt".
    e.Path.erase(0, 1);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::map<int64_t, std::string> FsdumpCatEach(const std::string& image, const std::vector<int64_t>& numbers, int jobs,
                                             const std::string& dir) {
  // OutputForEach appends each number last, giving for example `fsdump image --cat 12`.
  return OutputForEach(ShellQuote(FsdumpPath()) + " " + ShellQuote(image) + " --cat", numbers, jobs, dir);
}

}  // namespace testsupport
