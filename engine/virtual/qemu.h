#pragma once
// The QEMU disk formats QCOW and QCOW2 for the virtual-disk layer: the files of a QEMU machine folder for the
// mount-image wizard, each file's virtual size and backing file, and its run list. A QCOW file names its
// parent (the backing file) by path, so parents are linked by path. The class keeps no state.
#include <cstdint>
#include <string>

#include "engine/virtual/qemu_format.h"
#include "engine/virtual/vm.h"

class TQemu {
 public:
  // The disk files below `path` (all subfolders), of every format the layer types, with their parents linked.
  TVMMountFiles GetFiles(const std::string& path);
  // The backing file (full path) and the virtual size in bytes of a QCOW or QCOW2 image; nothing for another
  // type or a refused header.
  void GetFileInfo(const TVMFileName& fileName, TVMFileType type, std::string& parentPath, uint64_t& size);
  // Fills the run list of `file`, and its SectorCount when that is 0 or less. A refused header gives no runs.
  void ReadGrains(const TVMFileName& fileName, TVMFile* file, TVMFileType type);
  // The header of an image with its backing file's full path; false when it cannot be read or is refused.
  bool ReadHeader(const TVMFileName& fileName, qcow::Header& header, std::string& backingPath);
};

extern TQemu QemuReader;
