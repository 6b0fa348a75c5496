#pragma once
// The VirtualBox disk format VDI for the virtual-disk layer: each file's identity, parent identity and virtual
// size, and its run list. A differencing VDI names its parent by the parent's identifier only (LinkUUID), so
// parents are linked by identifier. The class keeps no state.
#include <cstdint>
#include <string>

#include "engine/virtual/vdi_format.h"
#include "engine/virtual/vm.h"

class TVirtualBox {
 public:
  // Identity, parent identity and virtual size in bytes of a VDI file; nothing for an unreadable header.
  void GetFileInfo(const TVMFileName& fileName, std::string& uuid, std::string& parentUUID, uint64_t& size);
  // Fills the run list of `file`, and its SectorCount when that is 0 or less. A refused header gives no runs.
  void ReadGrains(const TVMFileName& fileName, TVMFile* file);
  // The decoded header; false when it cannot be read or has no VDI signature.
  bool ReadVDIHeader(const TVMFileName& fileName, vdi::Header& header);
};

extern TVirtualBox VirtualBoxReader;
