#include "tests/support/file_entries.h"

#include "engine/core/files.h"

namespace testsupport {

int64_t AddFileEntry(int drive, const std::string& name, bool folder, int64_t cluster, int64_t parent) {
  TFile f;
  TFiles::ClearInfo(f.FileInfo, drive);
  f.FileInfo.strName = name;
  f.FileInfo.blnFolder = folder;
  f.FileInfo.FirstCluster = cluster;
  f.ParentCluster = parent;
  Files.List.push_back(f);
  return static_cast<int64_t>(Files.List.size()) - 1;
}

}  // namespace testsupport
