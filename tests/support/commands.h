#pragma once
// Running outside programs from tests (The Sleuth Kit, fsdump, dd, ...) through /bin/sh. The commands are
// the tests' own; every path put into one goes through ShellQuote.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct CommandResult {
  int Status = -1;  // exit status; -1 when the command could not start or did not end normally
  std::string Out;  // everything it wrote to standard output
};

CommandResult RunCommand(const std::string& command);

// Standard output only, for commands whose exit status the test does not look at.
std::string CommandOutput(const std::string& command);

// Runs `command` once for each of `numbers`, with the number as its last argument, `jobs` at a time; each
// output goes into a file of folder `dir`. Returns number -> what that run wrote to standard output.
std::map<int64_t, std::string> OutputForEach(const std::string& command, const std::vector<int64_t>& numbers, int jobs,
                                             const std::string& dir);

// `s` as one shell word.
std::string ShellQuote(const std::string& s);

// Whether every one of `programs` is on PATH.
bool ToolsInstalled(std::initializer_list<const char*> programs);

}  // namespace testsupport
