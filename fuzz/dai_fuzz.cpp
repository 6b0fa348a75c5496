// Feeds arbitrary bytes to the analysis-file reader as a file (through its read window) and merges what it
// reads into an empty drive and file list: no count may size memory beyond the bytes present, and no record
// may make the merge reach outside the lists.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/folders.h"
#include "output/analysis_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = ::memfd_create("dai", 0);
  if (fd < 0) return 0;
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  Drives.List.clear();
  Files.List.clear();
  Folders.List.clear();
  TSaveAnalysisInfo loader(Drives, Files);
  loader.OnShowResult = [](const std::string&, bool) {};
  loader.Load("/proc/self/fd/" + std::to_string(fd), false);
  for (const TFile& f : Files.List)
    if (Drives.IsWrongNumber(f.FileInfo.aDriveNumber)) __builtin_trap();
  Drives.List.clear();
  Files.List.clear();
  return 0;
}
