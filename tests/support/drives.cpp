#include "tests/support/drives.h"

#include <fstream>

#include "engine/core/drives.h"
#include "engine/windows/fat.h"

namespace testsupport {

int AddFatImageDrive(const std::string& path) {
  TByteDynArray boot(512);
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(boot.data()), 512);
  if (!FATReader.IsPartition(boot, 0)) return -1;
  TDriveInfo d;
  d.Drive = path;
  d.aFreeSize = -1;
  d.FileSystem = FATReader.GetFileSystem(boot, 0);
  return Drives.Add(d, false);
}

}  // namespace testsupport
