#pragma once
// What the ext reader tests share: an empty engine, a drive over a fixture image of one ext volume, and the
// paths of found files.
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/sectors.h"

namespace exttest {

inline void ResetEngine() {
  Files.List.clear();
  Files.FoundCount = 0;
  Drives.List.clear();
  CloseDevices();
  ResetLastFailedRead();
}

// A drive over a whole-image volume, its file system found by the program's detection; returns its number.
inline int AddImageDrive(const std::string& path) {
  TDriveInfo d;
  d.Drive = path;
  d.DriveTypes = TDriveTypes{TDriveType::dtVolume};
  d.SectorsCount = static_cast<int64_t>(std::filesystem::file_size(path) / 512);
  const int n = Drives.Add(d, false);
  Drives.GetInfo(&Drives.List[static_cast<size_t>(n)], true, true, false);
  return n;
}

// path -> entries, built from parent numbers as the folder tree does ("?" for a parent not listed).
template <typename List>
std::multimap<std::string, const TFile*> Paths(const List& files) {
  std::map<int64_t, const TFile*> folders;
  for (const TFile& f : files)
    if (f.FileInfo.blnFolder && f.FileInfo.FirstCluster > 0) {
      auto it = folders.find(f.FileInfo.FirstCluster);
      if (it == folders.end() || (it->second->FileInfo.blnDeleted && !f.FileInfo.blnDeleted))
        folders[f.FileInfo.FirstCluster] = &f;
    }
  std::function<std::string(const TFile&, int)> path = [&](const TFile& f, int depth) -> std::string {
    if (f.ParentCluster == fcRootDir || depth > 64) return f.FileInfo.strName;
    auto it = folders.find(f.ParentCluster);
    return (it == folders.end() ? "?" : path(*it->second, depth + 1)) + "/" + f.FileInfo.strName;
  };
  std::multimap<std::string, const TFile*> result;
  for (const TFile& f : files) result.emplace(path(f, 0), &f);
  return result;
}

}  // namespace exttest
