#pragma once
// The Parallels disk format (.hdd/.hds) for the virtual-disk layer: each file's virtual size and its run list.
// The class keeps no state.
#include <cstdint>
#include <string>

#include "engine/virtual/parallels_format.h"
#include "engine/virtual/vm.h"

class TParallels {
 public:
  // The virtual size in bytes of an image; nothing for an unreadable or refused header.
  void GetFileInfo(const TVMFileName& fileName, uint64_t& size);
  // Fills the run list of `file`, and its SectorCount when that is 0 or less. A refused header gives no runs.
  void ReadGrains(const TVMFileName& fileName, TVMFile* file);
  bool ReadHDDHeader(const TVMFileName& fileName, parallels::Header& header);
};

extern TParallels ParallelsReader;
