#include "tests/support/commands.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace testsupport {

CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 65536> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.Out.append(buf.data(), n);
  const int status = pclose(p);
  r.Status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string CommandOutput(const std::string& command) { return RunCommand(command).Out; }

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool ToolsInstalled(std::initializer_list<const char*> programs) {
  std::string command = "true";
  for (const char* p : programs) command += " && command -v " + ShellQuote(p) + " >/dev/null";
  return RunCommand(command).Status == 0;
}

}  // namespace testsupport
