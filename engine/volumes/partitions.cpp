/*
 * Adapts the ptable table readers to the drive model. TableSourceForDrive builds a Source that
 * reads through ReadSectors offset by the drive's FirstSector, tests boot sectors with IsPartition
 * and pumps events. ToVolume and ToPartitionStyle convert the results into TVolume and
 * PARTITION_STYLE. The TPartitionsInfo methods catch every exception and answer empty, false or
 * RAW instead. For a whole disk, GetDiskGeometry opens the catalog entry first, then
 * FillPhysicalDrive sets the scratch drive's SectorsCount from that reply before reading, because
 * the Source takes the disk's size from the drive.
 */
#include "engine/volumes/partitions.h"

#include <climits>
#include <cstring>

#include "engine/volumes/detect.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "platform/block_devices.h"
#include "platform/device.h"

TPartitionsInfo PartitionsInfo;

namespace {

// Media type of the drive-geometry reply for removable media; fixed disks report 12.
constexpr uint32_t kRemovableMedia = 11;
constexpr uint32_t kFixedMedia = 12;

// Swallows anything PumpEvents throws, so message handling during a scan cannot abort the scan.
void Pump() {
  try {
    PumpEvents();
  } catch (...) {
  }
}

}  // namespace

ptable::Source TableSourceForDrive(PDriveInfo drive) {
  ptable::Source src;
  const int32_t bps = Drives.GetBytesPerSector(drive);
  // A zero or negative sector size falls back to 512, so the readers never size buffers from it.
  src.bytesPerSector = bps > 0 ? static_cast<uint32_t>(bps) : 512;
  src.sectorsCount = drive->SectorsCount;
  src.read = [drive](uint64_t sector, uint64_t count, uint8_t* buffer) -> uint32_t {
    // Guards the addition below against int64 overflow; such a sector reports 0 bytes, which the
    // readers treat as a failed read.
    if (sector > static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(drive->FirstSector)) return 0;
    return ReadSectors(drive, drive->FirstSector + static_cast<int64_t>(sector), static_cast<int64_t>(count),
                       buffer, true);
  };
  const uint32_t sectorSize = src.bytesPerSector;
  // Captures the sector size by value, so the lambda does not depend on src after it is returned.
  src.isFileSystemSector = [sectorSize](const std::vector<uint8_t>& sector) {
    TFileSystem fs = TFileSystem::fsUnknown;
    return IsPartition(sector, 0, static_cast<int32_t>(sectorSize), fs, false, TFileSystems());
  };
  src.pump = Pump;
  return src;
}

// Copies field by field from the table reader's plain structs into the drive model's records.
TVolume ToVolume(const ptable::Volume& v) {
  TVolume out;
  out.StartingSector = v.StartingSector;
  out.SectorCount = v.SectorCount;
  out.PartitionType = TPartitionTypes::FromBits(v.PartitionType);
  out.Caption = v.Caption;
  out.MBRRecord.RelativeSector = v.MBRRelativeSector;
  TMBRStructure& m = out.MBRRecord.Structure;
  m.BootIndicator = v.MBR.BootIndicator;
  m.StartingHead = v.MBR.StartingHead;
  m.StartingCylAndSect = v.MBR.StartingCylAndSect;
  m.SystemIndicator = v.MBR.SystemIndicator;
  m.EndingHead = v.MBR.EndingHead;
  m.EndingCylAndSect = v.MBR.EndingCylAndSect;
  m.StartingSector = v.MBR.StartingSector;
  m.NumberOfSects = v.MBR.NumberOfSects;
  TGPTRecord& g = out.GPTRecord;
  std::memcpy(g.PartitionType.data(), v.GPT.PartitionType, 16);
  std::memcpy(g.PartitionId.data(), v.GPT.PartitionId, 16);
  g.StartingLBA = v.GPT.StartingLBA;
  g.EndingLBA = v.GPT.EndingLBA;
  g.Attributes = v.GPT.Attributes;
  // Each UTF-16LE code unit is built from two stored bytes, low byte first; for example, bytes
  // 0x41 0x00 give 0x0041.
  for (size_t i = 0; i < g.Name.size(); ++i)
    g.Name[i] = static_cast<uint16_t>(v.GPT.Name[2 * i] | (v.GPT.Name[2 * i + 1] << 8));
  return out;
}

// Raw, and any value outside the listed cases, maps to RAW.
PARTITION_STYLE ToPartitionStyle(ptable::Style style) {
  switch (style) {
    case ptable::Style::MBR:
      return PARTITION_STYLE::PARTITION_STYLE_MBR;
    case ptable::Style::GPT:
      return PARTITION_STYLE::PARTITION_STYLE_GPT;
    case ptable::Style::APM:
      return PARTITION_STYLE::PARTITION_STYLE_APM;
    case ptable::Style::IPStor:
      return PARTITION_STYLE::PARTITION_STYLE_IPSTOR;
    case ptable::Style::Raw:
      break;
  }
  return PARTITION_STYLE::PARTITION_STYLE_RAW;
}

// If a conversion throws partway, the volumes converted before it are returned.
TVolumes TPartitionsInfo::GetVolumes(PDriveInfo drive) {
  TVolumes result;
  if (drive == nullptr) return result;
  try {
    for (const ptable::Volume& v : ptable::GetVolumes(TableSourceForDrive(drive))) result.push_back(ToVolume(v));
  } catch (...) {
  }
  return result;
}

PARTITION_STYLE TPartitionsInfo::DetectPartitionStyle(PDriveInfo drive) {
  if (drive == nullptr) return PARTITION_STYLE::PARTITION_STYLE_RAW;
  try {
    return ToPartitionStyle(ptable::DetectPartitionStyle(TableSourceForDrive(drive)).style);
  } catch (...) {
    return PARTITION_STYLE::PARTITION_STYLE_RAW;
  }
}

// The result is reset first, so a failure never leaves old volumes in it. SectorsCount is DiskSize
// / BytesPerSector; 500107862016 / 512 gives 976773168. When BytesPerSector is 0, SectorsCount
// keeps its previous value.
bool TPartitionsInfo::FillPhysicalDrive(TDriveInfo& drive, const TDiskGeometryReply& reply, TPhysicalDrive& result) {
  try {
    result = TPhysicalDrive();
    drive.BytesPerSector = static_cast<int32_t>(reply.Geometry.BytesPerSector);
    if (drive.BytesPerSector != 0) drive.SectorsCount = reply.DiskSize / drive.BytesPerSector;
    result.DiskGeometry = reply.Geometry;
    result.DiskSize = reply.DiskSize;
    result.Volumes = GetVolumes(&drive);
    result.PartitionStyle = DetectPartitionStyle(&drive);
    // GetVolumes runs the GPT scan for RAW disks too, so volumes found on a disk detected as RAW
    // are reported as GPT.
    if (result.PartitionStyle == PARTITION_STYLE::PARTITION_STYLE_RAW && !result.Volumes.empty())
      result.PartitionStyle = PARTITION_STYLE::PARTITION_STYLE_GPT;
    return true;
  } catch (...) {
    return false;
  }
}

// diskNumber indexes the whole-disk catalog under SysBlock; a negative or out-of-range number
// gives false.
bool TPartitionsInfo::GetDiskGeometry(int32_t diskNumber, TDiskGeometryReply& reply) {
  try {
    reply = TDiskGeometryReply();
    const std::vector<std::string> catalog = platform::WholeDiskCatalog(platform::DeviceRoots().SysBlock);
    if (diskNumber < 0 || static_cast<size_t>(diskNumber) >= catalog.size()) return false;
    const std::string& name = catalog[static_cast<size_t>(diskNumber)];
    platform::TDeviceHandle device =
        platform::TDeviceHandle::OpenForReading(platform::DeviceRoots().Dev + "/" + name);
    // Events are pumped before the validity check, so they run whether or not the open succeeded.
    Pump();
    if (!device.Valid()) return false;
    const platform::TBlockDeviceInfo info = platform::BlockDeviceInfo(platform::DeviceRoots().SysBlock, name);
    int64_t size = device.Size();
    if (size < 0) size = info.SizeBytes;
    uint32_t sectorSize = device.LogicalSectorSize();
    if (sectorSize == 0) sectorSize = info.LogicalBlockSize;
    if (sectorSize == 0) sectorSize = 512;
    // A size is still negative only when neither the device nor sysfs reported one.
    if (size < 0) return false;
    TDiskGeometry& g = reply.Geometry;
    g.BytesPerSector = sectorSize;
    g.MediaType = info.Removable ? kRemovableMedia : kFixedMedia;
    // The classic translated geometry; nothing in the engine computes with it.
    g.TracksPerCylinder = 255;
    g.SectorsPerTrack = 63;
    // For a 500107862016-byte disk with 512-byte sectors this gives 500107862016 / 8225280 = 60801
    // cylinders.
    g.Cylinders = size / (255 * 63 * static_cast<int64_t>(sectorSize));
    reply.DiskSize = size;
    return true;
  } catch (...) {
    return false;
  }
}

// The catalog is read once for the count, and GetDiskGeometry reads it again for each index. A
// disk whose geometry or table cannot be read is skipped, and at most 1025 indices are tried.
TPhysicalDrives TPartitionsInfo::GetPhysicalDrives() {
  TPhysicalDrives result;
  try {
    const size_t count = platform::WholeDiskCatalog(platform::DeviceRoots().SysBlock).size();
    for (size_t i = 0; i < count && i <= 1024; ++i) {
      TDriveInfo scratch;
      scratch.DriveTypes = TDriveTypes{TDriveType::dtPhysical};
      scratch.Drive = std::to_string(i);
      TDiskGeometryReply reply;
      TPhysicalDrive disk;
      if (GetDiskGeometry(static_cast<int32_t>(i), reply) && FillPhysicalDrive(scratch, reply, disk)) {
        disk.Drive = std::to_string(i);
        disk.DriveNumber = static_cast<int32_t>(i);
        result.push_back(std::move(disk));
      }
      Pump();
    }
  } catch (...) {
  }
  return result;
}

// The reply is rebuilt from the drive's own sector size and count, so FillPhysicalDrive gets the
// same SectorsCount back; 512 × 2048 bytes divided by 512 gives 2048.
bool TPartitionsInfo::GetPhysicalDrive(PDriveInfo drive, TPhysicalDrive& result) {
  if (drive == nullptr) return false;
  try {
    TDriveInfo scratch = *drive;
    scratch.DriveTypes = scratch.DriveTypes + TDriveType::dtPhysical - TDriveType::dtVolume;
    TDiskGeometryReply reply;
    reply.Geometry.BytesPerSector = static_cast<uint32_t>(drive->BytesPerSector);
    reply.DiskSize = static_cast<int64_t>(drive->BytesPerSector) * drive->SectorsCount;
    if (!FillPhysicalDrive(scratch, reply, result)) return false;
    // A drive with no Drive name is identified by its Caption. DriveNumber -1 marks a drive that
    // does not come from the catalog.
    result.Drive = drive->Drive.empty() ? drive->Caption : drive->Drive;
    result.DriveNumber = -1;
    return true;
  } catch (...) {
    return false;
  }
}
