#pragma once
// What the ext reader tests share: an empty engine, and a drive over a fixture image of one ext volume.
#include <filesystem>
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

}  // namespace exttest
