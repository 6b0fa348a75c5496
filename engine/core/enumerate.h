#pragma once
// Drive enumeration: fills the drive list with what the computer offers (whole disks from the sysfs
// catalog, their partition-table volumes and unallocated areas, mounted file systems from a mountinfo
// file), ties mounted volumes to the disk partition they lie on, keeps the RAM cache of first and last
// sectors while the container layers look for their arrays, and mounts image files.
//
// TDrives::Fill and TDrives::DeviceInserted are defined here. Where a mounted volume would show its
// drive letter, its mount point stands; its Drive is its device path.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"

class TDrives;

// Where the enumeration reads the system's mounts. Disks and device nodes come from
// platform::DeviceRoots(). Tests point both at fake trees.
struct TEnumerationRoots {
  std::string MountInfo = "/proc/self/mountinfo";
};
TEnumerationRoots& EnumerationRoots();

// The container layers (X-RAID, Storage Spaces, ZFS pools, RAID metadata, LVM, virtual-machine disks)
// install their entries when they initialise; an empty entry is skipped.
struct TContainerLayers {
  std::function<void()> RaidClear;        // forget the RAID detector's findings
  std::function<void()> RaidClearDrives;  // and its list of drives (batch mount)
  std::function<void(TDrives& list, bool canAddToTreeView)> XRaidFillDrives;
  std::function<void(TDrives& list, bool canAddToTreeView)> WSSFillDrives;
  std::function<void(TDrives& list, bool canAddToTreeView)> ZFSFillRaid;
  std::function<void(TDrives& list, bool canAddToTreeView)> RaidAutodetect;
  std::function<void(TDrives& list, bool canAddToTreeView)> LVMFillDrives;
  std::function<void(TDrives& list, bool canAddToTreeView)> VMCheckDrives;
  // Image mount: the virtual-disk layer turns the record into a virtual-machine disk when the file is one.
  std::function<void(const std::string& fileName, TDriveInfo& drive)> VMCheckDrive;
  // Batch mount: whether a layer finds its metadata on the given drives (asked in this order).
  std::function<bool(const std::vector<int32_t>& drives)> WSSHasServiceInfo;
  std::function<bool(const std::vector<int32_t>& drives)> LVMHasServiceInfo;
  std::function<bool(const std::vector<int32_t>& drives)> ZFSHasServiceInfo;
  std::function<bool(const std::vector<int32_t>& drives)> RaidHasServiceInfo;
  // Drive removal: each layer lowers its member numbers above the deleted drive, sets members equal to it
  // to -1 and records the container drives it touched in `updated`; CanDriveBeDeleted tells whether a
  // container drive has no members left. (NTFS renumbers its held-back files.)
  std::function<void(int32_t deleted, std::vector<int32_t>& updated)> WSSDriveDeleted;
  std::function<void(int32_t deleted, std::vector<int32_t>& updated)> LVMDriveDeleted;
  std::function<void(int32_t deleted, std::vector<int32_t>& updated)> RaidDriveDeleted;
  std::function<void(int32_t deleted, std::vector<int32_t>& updated)> NTFSDriveDeleted;
  std::function<void(int32_t deleted, std::vector<int32_t>& updated)> ZFSDriveDeleted;
  std::function<bool(int32_t drive)> WSSCanDriveBeDeleted;
  std::function<bool(int32_t drive)> LVMCanDriveBeDeleted;
  std::function<bool(int32_t drive)> RaidCanDriveBeDeleted;
  std::function<bool(int32_t drive)> ZFSCanDriveBeDeleted;
};
TContainerLayers& ContainerLayers();

// Runs the container detection of a fill over `list` (X-RAID, Storage Spaces, ZFS, RAID, LVM, VM).
void RunContainerDetection(TDrives& list, bool canAddToTreeView);

// The steps of the enumeration, in the order Fill runs them.
void FillPartitions(TDrives& drives);
void FillVolumes(TDrives& drives, bool canAddToTreeView);
void FillLogicalDrives(TDrives& drives, bool canAddToTreeView);
void LinkVolumeToDisk(TDrives& drives, int32_t driveNumber);
void FillDriveByMBR(TDrives& drives, const TPhysicalDrive& disk, TDriveTypes driveTypes, bool canAddToTreeView,
                    const TDriveInfo* parent);
std::vector<TPhysicalDriveByVolume> GetUnallocatedAreas(const TDrives& drives, const TPhysicalDrive& disk,
                                                        int32_t diskIndex);
void AddUnallocatedVolumes(TDrives& drives, const TPhysicalDrive& disk, int32_t diskIndex, TDriveTypes driveTypes,
                           bool canAddToTreeView, const TDriveInfo* parent);
void AddPhysicalDriveEntries(TDrives& drives, bool canAddToTreeView);
bool UpdateLogicalDriveToPhysical(TDrives& drives, int32_t driveNumber, bool canAddToTreeView);
TFileSystem FileSystemByPartitionID(uint8_t systemIndicator);

// The RAM cache: the first 16 and last 256 sectors of every disk, table volume and drive of `list`,
// cached in the global drive list. Emptied by TDrives::ClearDriveRAMs.
void FillDriveRAMs(const TDrives& list);
void AddDriveRAM(const std::string& drive, uint64_t startingSector, uint64_t sectorCount, uint32_t bytesPerSector);

// ---- Image mount ----
// Mounts one file as a drive; its number, -1 when refused. A path that does not exist, a folder, anything
// but a file or block device, and a file smaller than one sector are refused with an error message that
// names the path and the reason (MountRefusalText); an empty file and one already mounted with a notice.
int32_t Mount(TDrives& drives, const std::string& fileName, bool canAddToTreeView);
// The message of a refused mount: the path, then the reason ("not found", "a folder, not a disk image", "too
// small to be a disk image").
std::string MountRefusalText(const std::string& fileName, const std::string& reason);
// Mounts several files, then lets the container layers look again; true when any was mounted.
bool Mount(TDrives& drives, const std::vector<std::string>& fileNames);
// A file's size in bytes, -1 when it cannot be found.
int64_t MountFileSize(const std::string& fileName);
