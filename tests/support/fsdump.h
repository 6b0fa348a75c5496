#pragma once
// The fsdump tool built beside the tests: run on an image, its listing parsed, files read back through it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/commands.h"

namespace testsupport {

// Path of the tool; tests skip when it is not built.
std::string FsdumpPath();

// fsdump with `arguments` (already quoted for the shell), its standard error dropped.
CommandResult RunFsdump(const std::string& arguments);

// One line of fsdump's listing: number, drive, path, "d"/"f", "deleted"/"live", size, modification time.
struct FsdumpEntry {
  int Number = -1;
  int Drive = -1;
  std::string Path;  // from the drive's root, starting with "/"
  bool Folder = false;
  bool Deleted = false;
  int64_t Size = 0;
  int64_t Modified = 0;  // seconds since 1970, UTC; 0 = none
};

// The listing of `image`: every line of seven columns, in fsdump's order; `status` gets its exit status.
std::vector<FsdumpEntry> FsdumpListing(const std::string& image, int* status = nullptr);

// The entries below the volume's root (the root itself left out), their paths without the leading "/".
std::vector<FsdumpEntry> FsdumpVolumeEntries(const std::string& image);

// `fsdump image --cat N` for each of `numbers`, `jobs` at a time, each written into folder `dir`:
// number -> the bytes it wrote.
std::map<int64_t, std::string> FsdumpCatEach(const std::string& image, const std::vector<int64_t>& numbers, int jobs,
                                             const std::string& dir);

}  // namespace testsupport
