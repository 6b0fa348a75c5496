#pragma once
// The partition tables of disks and of drives of the list, as drive-model records. The layouts themselves
// are read by engine/volumes/partition_tables.h; this layer feeds them with ReadSectors and enumerates the
// computer's whole disks from the catalog of platform/device.h.
#include <cstdint>
#include <string>

#include "engine/core/drive_model.h"
#include "engine/volumes/partition_tables.h"

// Size and sector size of a whole disk, as the system reports them.
struct TDiskGeometryReply {
  TDiskGeometry Geometry;
  int64_t DiskSize = 0;  // bytes
};

class TPartitionsInfo {
 public:
  // The computer's whole disks in catalog order; Drive is the disk number in decimal.
  TPhysicalDrives GetPhysicalDrives();
  // The partition table of a drive of the list; false when nothing could be read.
  bool GetPhysicalDrive(PDriveInfo drive, TPhysicalDrive& result);
  // The volumes of a drive's table; empty when it has none.
  TVolumes GetVolumes(PDriveInfo drive);
  PARTITION_STYLE DetectPartitionStyle(PDriveInfo drive);

  // Geometry of the Nth disk of the catalog: sizes by ioctl on the device (or the file's size), the
  // sector size from the device, else the sysfs queue, else 512; media type 11 for a removable disk.
  static bool GetDiskGeometry(int32_t diskNumber, TDiskGeometryReply& reply);
  bool FillPhysicalDrive(TDriveInfo& drive, const TDiskGeometryReply& reply, TPhysicalDrive& result);
};

extern TPartitionsInfo PartitionsInfo;

// Reading a drive's table sectors through ReadSectors (containers followed), relative to FirstSector.
ptable::Source TableSourceForDrive(PDriveInfo drive);
TVolume ToVolume(const ptable::Volume& v);
PARTITION_STYLE ToPartitionStyle(ptable::Style style);
