#pragma once
// Device and image access for the sector reader. Sources are only ever opened O_RDONLY; the single
// writer (the engineer-mode RAID test tool) goes through OpenForWriting, which never creates a file.
//
// A Drive value names what to open: 4 characters or more is a path (image, disk file, /dev/sdb1); a
// decimal number is the Nth whole disk of the catalog built from the sysfs block folder; anything else
// is a volume named by a letter, looked up in the letter table the drive enumeration fills.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform {

// Where the catalog of whole disks and the device nodes are found. Tests point these at fake trees.
struct TDeviceRoots {
  std::string SysBlock = "/sys/block";
  std::string Dev = "/dev";
  std::map<std::string, std::string> Letters;  // volume letter (upper case) -> device or mount path
};
TDeviceRoots& DeviceRoots();

// The whole disks below `sysBlockRoot` (sd, nvme, vd, xvd, mmcblk, hd), in catalog order: by kind in that
// order, then by name length, then by name. Partitions, loop, RAM, optical and boot areas are skipped.
std::vector<std::string> WholeDiskCatalog(const std::string& sysBlockRoot);

// The path a Drive value opens, "" when it names nothing.
std::string ResolveDriveValue(const std::string& drive);

// An open device or file. Move-only; closes on destruction.
class TDeviceHandle {
 public:
  TDeviceHandle() = default;
  ~TDeviceHandle();
  TDeviceHandle(TDeviceHandle&& other) noexcept;
  TDeviceHandle& operator=(TDeviceHandle&& other) noexcept;
  TDeviceHandle(const TDeviceHandle&) = delete;
  TDeviceHandle& operator=(const TDeviceHandle&) = delete;

  static TDeviceHandle OpenForReading(const std::string& path);
  // Opens an existing device or file for writing; never creates or truncates.
  static TDeviceHandle OpenForWriting(const std::string& path);

  bool Valid() const { return fd_ >= 0; }
  void Close();
  // Reads up to `length` bytes at `offset`; the count read (fewer at the end), or -1 on failure.
  int64_t ReadAt(uint64_t offset, void* buffer, size_t length) const;
  // Writes `length` bytes at `offset`; the count written, or -1 on failure.
  int64_t WriteAt(uint64_t offset, const void* buffer, size_t length) const;
  // Copies `length` bytes at `offset` to the current position of the open file `outFd` inside the kernel,
  // without passing them through a buffer of ours; the count copied (fewer at the end or where a read or
  // the write failed), or -1 when nothing could be copied.
  int64_t CopyTo(int outFd, uint64_t offset, size_t length) const;
  // Size in bytes of a block device or regular file; -1 when unknown.
  int64_t Size() const;
  // Logical sector size of a block device; 0 for a file or when unknown.
  uint32_t LogicalSectorSize() const;

 private:
  explicit TDeviceHandle(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Free bytes of the file system mounted at `path` for an unprivileged user; -1 when unknown.
int64_t FreeBytes(const std::string& path);

// The name the system gives the file system mounted at `path`, upper case as Windows reports it: "FAT"
// (FAT12/16/32 cannot be told apart here), "EXFAT", "NTFS", "EXT4"...; empty when unknown.
std::string VolumeFileSystemName(const std::string& path);

}  // namespace platform
