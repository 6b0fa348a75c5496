/*
 * Sets up the engine's global drive, file and folder state for tests. ResetEngineForAnalysis
 * clears everything and installs the message and analysis-state callbacks. ResetReaderEngine
 * empties only the lists and closes devices. AddFatImageDrive reads an image's first 512 bytes and
 * registers a drive only when the FAT reader recognises a boot sector at offset 0.
 */
#include "tests/support/drives.h"

#include <fstream>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/windows/fat.h"

namespace testsupport {

void ResetEngineForAnalysis(ITreeView& tree) {
  Drives.Clear();
  Drives.FPhysicalDrives.clear();
  Files = TFiles{};
  Folders = TFolders{};
  Folders.AssignTreeView(&tree);
  OnShowMessage = [](TMessageKind, const std::string&) { return TMessageAnswer::maOk; };
  // CanAnalyse mirrors the flag passed with each state change.
  OnAnalyseStateChanged = [](int, bool analysing) { CanAnalyse = analysing; };
}

void ResetReaderEngine() {
  Files.List.clear();
  Files.FoundCount = 0;
  Files.OnCanBeAdded = nullptr;
  Drives.List.clear();
  CloseDevices();
  ResetLastFailedRead();
}

int AddFatImageDrive(const std::string& path) {
  TByteDynArray boot(512);
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(boot.data()), 512);
  // The image path itself becomes the drive's name.
  if (!FATReader.IsPartition(boot, 0)) return -1;
  TDriveInfo d;
  d.Drive = path;
  d.aFreeSize = -1;
  d.FileSystem = FATReader.GetFileSystem(boot, 0);
  return Drives.Add(d, false);
}

}  // namespace testsupport
