#pragma once
// What Linux tells about block devices and mounted file systems, read from a sysfs block folder and a
// mountinfo file that the caller names (tests pass fake trees; nothing here touches a real disk).
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct TBlockDeviceInfo {
  int64_t SizeBytes = -1;         // sysfs "size" x 512; -1 when unknown
  uint32_t LogicalBlockSize = 0;  // queue/logical_block_size; 0 when unknown
  uint32_t PhysicalBlockSize = 0; // queue/physical_block_size; 0 when unknown
  bool Removable = false;
  std::string Model;   // device/model, trimmed
  std::string Serial;  // device/serial, trimmed
};

// Facts about the whole disk `name` below `sysBlockRoot` (for example "/sys/block", "sda").
TBlockDeviceInfo BlockDeviceInfo(const std::string& sysBlockRoot, const std::string& name);

// Where a block device (whole disk or partition, by kernel name) lies: a partition names its disk and
// its start and size in 512-byte units; a mapped device (device-mapper, md) names its slaves instead.
struct TBlockExtent {
  std::string Disk;        // kernel name of the whole disk
  int64_t Start = 0;       // in 512-byte units
  int64_t Size = 0;        // in 512-byte units
};
// The extents of `name`: one for a partition or a whole disk, one per slave (recursively resolved, at
// most 16 deep) for a mapped device; empty when unknown.
std::vector<TBlockExtent> BlockExtents(const std::string& sysBlockRoot, const std::string& name);

// One line of a mountinfo file.
struct TMountEntry {
  std::string MountPoint;  // unescaped
  std::string FileSystemType;
  std::string Source;      // the mount source, usually a device path
};

// The mounted file systems of a mountinfo file, without pseudo and network file systems, in file order;
// a mount point that is mounted over keeps only its last entry.
std::vector<TMountEntry> ReadMountInfo(const std::string& mountInfoPath);

// Whether a file-system type of the kernel is a pseudo or network file system.
bool IsPseudoOrNetworkFileSystem(const std::string& type);

// A small text file (sysfs attribute) trimmed of blanks and line ends; "" when unreadable. At most 4 KiB
// are read.
std::string ReadAttributeText(const std::string& path);

}  // namespace platform
