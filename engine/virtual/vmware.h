#pragma once
// VMware disks for the virtual-disk layer: the disks of a VMware machine folder for the mount-image wizard
// (extent and redo-log parts left out, snapshot names from the machine's .vmsd files), each disk's identity,
// parent and size, the files of a disk described by a text descriptor, and the run lists of the three sparse
// formats. Descriptors are outside input: every file one names is opened only when it resolves to a regular
// file beside the descriptor or below its folder (or below the folder the user chose); a descriptor that names
// a device or a file elsewhere is neither listed nor read. The class keeps no state.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/virtual/vm.h"
#include "engine/virtual/vmdk_format.h"

class TVMware {
 public:
  // The disks below `path` (all subfolders), with snapshot names and parents linked.
  TVMMountFiles GetFiles(const std::string& path);
  // The mount-file values of one disk file; false: the file is not to be listed (a descriptor that names a
  // device, or a file outside its folder).
  bool GetFileInfo(const TVMFileName& fileName, TVMFileType type, std::string& uuid, std::string& parentUUID,
                   std::string& parentPath, uint64_t& size, bool& simpleDSK);
  // Removes the extent and part files from a list of paths.
  static void DeleteSubFiles(std::vector<std::string>& files);
  // Fills the run list of a sparse file, and its SectorCount when that is 0 or less.
  void ReadGrains(const TVMFileName& fileName, TVMFile* file, TVMFileType type);
  // The files of a descriptor, in extent order, each with its span and runs. False when the descriptor
  // cannot be read, names a file it may not, or has no extent.
  bool ReadSplitFiles(const TVMFileName& fileName, TVMSnapshot& snapshot);
  // Appends the snapshot of a descriptor file (and its listed parents) to the drive; as TVM::ReadSnapshot.
  int32_t ReadSnapshotVMDKSplit(const TVMFileName& fileName, PDriveInfo drive);

 private:
  bool ReadDescriptor(const TVMFileName& fileName, vmdk::Descriptor& descriptor);
};

extern TVMware VMwareReader;
