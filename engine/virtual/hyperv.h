#pragma once
// The Hyper-V disk formats VHD and VHDX (with .avhdx differencing disks) for the virtual-disk layer: the disk
// files of a Hyper-V machine folder for the mount-image wizard, each file's identity, parent and virtual size,
// and its run list. A VHD names its parent by identifier only; a VHDX by its parent locator's path when it has
// one, else by the parent's data write GUID. The class keeps no state.
#include <cstdint>
#include <string>

#include "engine/virtual/hyperv_format.h"
#include "engine/virtual/vm.h"

class THyperV {
 public:
  // The VHD and VHDX files below `path` (all subfolders), with their parents linked.
  TVMMountFiles GetFiles(const std::string& path);
  // Identity, parent identity, parent path and virtual size in bytes of one file. A parent path is taken from
  // a locator only where it names a file beside this one or below `root` (the folder the user chose).
  void GetFileInfo(const TVMFileName& fileName, TVMFileType type, std::string& uuid, std::string& parentUUID,
                   std::string& parentPath, uint64_t& size, const std::string& root = std::string());
  // Fills the run list of `file`, and its SectorCount when that is 0 or less. A refused header gives no runs.
  void ReadGrains(const TVMFileName& fileName, TVMFile* file, TVMFileType type);

  bool ReadVHDHeader(const TVMFileName& fileName, hyperv::VhdHeader& header);
  bool ReadVHDXHeader(const TVMFileName& fileName, hyperv::VhdxHeader& header);
};

extern THyperV HyperVReader;
