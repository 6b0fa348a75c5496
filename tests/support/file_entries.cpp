/*
 * Builds and queries entries in the engine's global file list without a reader. AddFileEntry
 * appends a cleared entry and returns its index. FindFileEntry scans the list in order for a name
 * under a parent cluster on one drive. ReadFoundFile reads an entry's whole size in one
 * ReadFileData call.
 */
#include "tests/support/file_entries.h"

#include <vector>

#include "engine/core/file_data.h"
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
  // The new entry is the last one, so its index is the size minus one.
  return static_cast<int64_t>(Files.List.size()) - 1;
}

int FindFileEntry(int drive, int64_t parent, const std::string& name) {
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  const std::string wanted = lower(name);
  for (size_t i = 0; i < Files.List.size(); ++i) {
    const TFile& f = Files.List[i];
    // When names repeat, the first match in list order wins.
    if (f.FileInfo.aDriveNumber == drive && f.ParentCluster == parent && lower(f.FileInfo.strName) == wanted)
      return static_cast<int>(i);
  }
  return -1;
}

std::string ReadFoundFile(int number) {
  // A number outside the list gives an empty string instead of an index into it.
  if (Files.IsWrongNumber(number)) return {};
  std::vector<uint8_t> data;
  const TFile& file = Files.List[static_cast<size_t>(number)];
  ReadFileData(data, file, 0, file.FileInfo.aSize, -1);
  return std::string(data.begin(), data.end());
}

}  // namespace testsupport
