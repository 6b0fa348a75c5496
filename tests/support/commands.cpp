/*
 * Runs test commands through /bin/sh with popen and collects their standard output and exit
 * status. Every other helper here builds a command string and passes it to RunCommand. ShellQuote
 * turns any text into one shell word, OutputForEach fans a command out over numbers with xargs and
 * reads each result back from a file, and ToolsInstalled chains `command -v` checks.
 */
#include "tests/support/commands.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "tests/support/files.h"

namespace testsupport {

CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  FILE* p = popen(command.c_str(), "r");
  // When popen fails, the result keeps Status -1 and an empty Out.
  if (!p) return r;
  std::array<char, 65536> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.Out.append(buf.data(), n);
  const int status = pclose(p);
  // pclose gives a wait status, and only a normal exit yields its code. A command ended by a
  // signal reports -1, as does a failed pclose.
  r.Status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string CommandOutput(const std::string& command) { return RunCommand(command).Out; }

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  // Each single quote closes the word, adds an escaped quote and reopens it, so it's becomes
  // 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::map<int64_t, std::string> OutputForEach(const std::string& command, const std::vector<int64_t>& numbers, int jobs,
                                             const std::string& dir) {
  std::string list;
  // One number per line, the form xargs -I{} reads.
  for (int64_t n : numbers) list += std::to_string(n) + "\n";
  // The folder and the number reach the inner shell as its arguments; `command` is quoted as a whole.
  RunCommand("printf %s " + ShellQuote(list) + " | xargs -P " + std::to_string(jobs) + " -I{} sh -c " +
             ShellQuote(command + " \"$1\" >\"$0/$1\" 2>/dev/null") + " " + ShellQuote(dir) + " {}");
  std::map<int64_t, std::string> out;
  // The result files are read only after xargs has finished. A run that wrote nothing gives an
  // empty string.
  for (int64_t n : numbers) out[n] = ReadWholeFile(dir + "/" + std::to_string(n));
  return out;
}

bool ToolsInstalled(std::initializer_list<const char*> programs) {
  std::string command = "true";
  // The leading `true` makes an empty list succeed, and && stops at the first program not found.
  for (const char* p : programs) command += " && command -v " + ShellQuote(p) + " >/dev/null";
  return RunCommand(command).Status == 0;
}

}  // namespace testsupport
