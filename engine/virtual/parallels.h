#pragma once
// The Parallels disk format (.hdd/.hds) for the virtual-disk layer: each file's virtual size and its run list.
// The class keeps no state.
//
// A Parallels machine folder lists its image files; the DiskDescriptor.xml files below it give each image its
// identifier and parent, the Snapshots.xml files the snapshots' names, descriptions and times. A descriptor is
// outside input: an image path it names is taken only when it resolves (symlinks followed) beside it or inside
// the chosen folder.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/virtual/parallels_format.h"
#include "engine/virtual/vm.h"
#include "engine/virtual/vm_xml.h"

namespace parallels {

// One image of a DiskDescriptor.xml ("Image" and "Shot" of the same GUID make one entry).
struct DescriptorImage {
  std::string GUID;
  std::string File;  // as written
  std::string ParentGUID;
};
// One "SavedStateItem" of a Snapshots.xml.
struct SavedState {
  std::string GUID;
  std::string Name;
  std::string Description;
  TDateTime Date = 0;
};
// Empty for an empty GUID or one of only "0" and "-"; anything else unchanged.
std::string GUIDOrEmpty(const std::string& text);
std::vector<DescriptorImage> ReadDescriptor(const vmxml::Element& root);
std::vector<SavedState> ReadSavedStates(const vmxml::Element& root);

}  // namespace parallels

class TParallels {
 public:
  // The Parallels images below `path` (all subfolders), with identifiers, parents and snapshots from the
  // folder's DiskDescriptor.xml and Snapshots.xml files.
  TVMMountFiles GetFiles(const std::string& path);
  // The virtual size in bytes of an image; nothing for an unreadable or refused header.
  void GetFileInfo(const TVMFileName& fileName, uint64_t& size);
  // Fills the run list of `file`, and its SectorCount when that is 0 or less. A refused header gives no runs.
  void ReadGrains(const TVMFileName& fileName, TVMFile* file);
  bool ReadHDDHeader(const TVMFileName& fileName, parallels::Header& header);
};

extern TParallels ParallelsReader;
