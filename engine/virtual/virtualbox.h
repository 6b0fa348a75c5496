#pragma once
// The VirtualBox disk format VDI for the virtual-disk layer: each file's identity, parent identity and virtual
// size, and its run list. A differencing VDI names its parent by the parent's identifier only (LinkUUID), so
// parents are linked by identifier. The class keeps no state.
//
// A VirtualBox machine folder lists the disks its .vbox files register, every disk file of the folder and of
// its snapshot folder, with the snapshots' names, descriptions and times on the disks they belong to. A .vbox
// file is outside input: a "location" or "snapshotFolder" is taken only when it resolves (symlinks followed)
// inside the .vbox file's folder or the folder the user chose; anything else is dropped alone.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/virtual/vdi_format.h"
#include "engine/virtual/vm.h"
#include "engine/virtual/vm_xml.h"

namespace vbox {

struct Snapshot {
  std::string UUID;  // lower-cased
  std::string Name;
  std::string Description;
  TDateTime TimeStamp = 0;              // local time; 0 without one
  std::vector<std::string> ImageUUIDs;  // lower-cased, each once
};

// What one .vbox document says, its paths as written.
struct Machine {
  std::string SnapshotFolder;           // the first "snapshotFolder" of a "Machine" element
  std::vector<std::string> Locations;   // registered disks in document order, nested differencing disks included
  std::vector<Snapshot> Snapshots;      // every "Snapshot" element, depth first; repeated uuids and bad times dropped
};

void ReadMachine(const vmxml::Element& root, Machine& machine);

}  // namespace vbox

class TVirtualBox {
 public:
  // The disks of the machine folder `path` as mount files, in this order: the disks the .vbox files below it
  // register, the other disk files below it, those directly in the snapshot folder (the first "snapshotFolder",
  // else "Snapshots"); snapshot names, descriptions and times attached by image identifier; parents linked.
  TVMMountFiles GetFiles(const std::string& path);
  // Identity, parent identity and virtual size in bytes of a VDI file; nothing for an unreadable header.
  void GetFileInfo(const TVMFileName& fileName, std::string& uuid, std::string& parentUUID, uint64_t& size);
  // Fills the run list of `file`, and its SectorCount when that is 0 or less. A refused header gives no runs.
  void ReadGrains(const TVMFileName& fileName, TVMFile* file);
  // The decoded header; false when it cannot be read or has no VDI signature.
  bool ReadVDIHeader(const TVMFileName& fileName, vdi::Header& header);
};

extern TVirtualBox VirtualBoxReader;
