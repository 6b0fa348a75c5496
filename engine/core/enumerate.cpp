/*
 * Builds the drive list from the system's mounts, the partitions in the disk catalog, the
 * unallocated gaps between them and one entry per whole disk, then lets container layers add what
 * they find. Fill and DeviceInserted follow the same order: disk catalog, mounted volumes tied to
 * disk partitions, partitions not yet listed, gaps probed for file systems, whole-disk entries
 * whose Volumes index the earlier entries, a RAM cache of first and last sectors, then container
 * detection. DeviceInserted fills a scratch list and copies over only the real drives this list
 * lacks. Most steps swallow exceptions and call Pump between entries.
 */
#include "engine/core/enumerate.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "engine/volumes/detect.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/volumes/partitions.h"
#include "engine/core/sectors.h"
#include "engine/core/system_info.h"
#include "foundation/buffers.h"
#include "foundation/format.h"
#include "platform/block_devices.h"
#include "platform/device.h"

namespace fs = std::filesystem;

namespace {

// A partition or gap is too small when its sectors times bytes per sector stay under 8 MiB; with
// 512-byte sectors, that is fewer than 16384 sectors.
constexpr int64_t kMinListedBytes = 8 * 1024 * 1024;  // smaller volumes and gaps are not listed
constexpr uint32_t kRemovableMedia = 11;
// Back-to-back file systems examined in one unallocated area at most.
constexpr int kMaxFileSystemsPerArea = 64;

// Events are pumped between the entries of a long fill, and a failure there is dropped so that it
// cannot end the fill.
void Pump() {
  try {
    PumpEvents();
  } catch (...) {
  }
}

std::string Text(int index) { return EngineText("e_Drives", index); }

// Fills the place holders %s and %d of a language-table text, in order; "%%" is a percent sign. Texts
// come from files the user may edit, so they never reach printf.
std::string FormatText(const std::string& pattern, std::initializer_list<std::string> args) {
  // For example, "Disk %d (%s)" with only {"2"} gives "Disk 2 ()". A place holder without an
  // argument is dropped, extra arguments are ignored, and a % before any other character, or at
  // the end, is copied as is.
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size()) {
      const char k = pattern[i + 1];
      if (k == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if (k == 's' || k == 'd') {
        if (next != args.end()) out += *next++;
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

std::string WithInBrackets(const std::string& caption, const std::string& extra) {
  return FormatText("%s (%s)", {caption, extra});
}

bool HasVolumeName(const TDriveInfo& d) { return !d.VolumeName.empty(); }

// A missing or throwing APFS caption hook leaves that part of the caption empty.
std::string ContainerCaption(const TDriveInfo& d) {
  try {
    return DriveLayers().APFSContainerCaption ? DriveLayers().APFSContainerCaption(d) : std::string();
  } catch (...) {
    return std::string();
  }
}

// Copies the container records of a parent, so that a volume found on it reads through the same layer.
void TakeContainerOf(TDriveInfo& r, const TDriveInfo* parent) {
  if (parent == nullptr) return;
  r.WSSInfo = parent->WSSInfo;
  r.LVMInfo = parent->LVMInfo;
  r.VMInfo = parent->VMInfo;
  r.RaidInfo = parent->RaidInfo;
  r.DefaultRaidInfo = r.RaidInfo;
}

// A table read through a drive that starts inside its device (not through a container layer) gives
// starts relative to that drive.
int64_t ParentBase(const TDriveInfo* parent) {
  // For example, a partition table read through a drive starting at sector 2048 of its disk, with
  // an entry starting at 63, gives a volume at 2111 on the same device; behind a WSS, LVM, RAID,
  // XRaid or VM layer, the base is 0.
  if (parent == nullptr) return 0;
  const TDriveTypes routed{TDriveType::dtWSS, TDriveType::dtLVM, TDriveType::dtRaid, TDriveType::dtXRaid,
                           TDriveType::dtVM};
  return (parent->DriveTypes * routed).Empty() ? parent->FirstSector : 0;
}

void TakeDefaults(TDriveInfo& d) {
  d.DefaultSystem = d.FileSystem;
  d.DefaultFirstSector = d.FirstSector;
  d.DefaultBytesPerSector = d.BytesPerSector;
  d.DefaultSectorsCount = d.SectorsCount;
}

// Removable media take the removable counter and icon, and nothing more. Otherwise a caption is
// made only when none exists and the volume is not hidden: by EFI or recovery partition type
// first, then APFS, then a plain local number. Counters are post-incremented from the 0 that
// FillVolumes sets.
void SetVolumeCaptionAndIcon(TDrives& drives, TDriveInfo& r, const TPhysicalDrive& disk, TPartitionTypes types) {
  const bool hidden = r.DriveTypes.Has(TDriveType::dtHidden);
  if (disk.DiskGeometry.MediaType == kRemovableMedia) {
    r.DriveTypes.Include(TDriveType::dtRemovable);
    r.DriveIcon = DriveIcons().DiskRemovable;
    if (r.Caption.empty() && !hidden)
      r.Caption = FormatText(Text(17), {std::to_string(drives.FNextRemovableNumber++)});
    return;
  }
  r.DriveIcon = EngineIcons.DiskNormal;
  if (!r.Caption.empty() || hidden) return;
  if (types.Has(TPartitionType::ptEFI) || types.Has(TPartitionType::ptRecovery))
    r.Caption = FormatText(Text(32), {std::to_string(drives.FNextSystemNumber++)});
  else if (r.FileSystem == TFileSystem::fsAPFS)
    r.Caption = FormatText(Text(40), {std::to_string(drives.FNextAPFSNumber++), ContainerCaption(r)});
  else
    r.Caption = FormatText(Text(16), {std::to_string(drives.FNextLocalNumber++)});
}

// Kernel name of a block device path: the target of a link (/dev/mapper/x → dm-0), else its file name.
std::string KernelName(const std::string& devicePath) {
  // A path that cannot be resolved is used as given.
  std::error_code ec;
  fs::path p = fs::canonical(devicePath, ec);
  if (ec) p = devicePath;
  return p.filename().string();
}

// A mount source below /dev, found below the device root in use.
std::string DevicePathOf(const std::string& source) {
  // For example, /dev/sda1 under a device root of /x/dev becomes /x/dev/sda1, since substr(4)
  // keeps the slash; any source outside /dev gives an empty path, which FillLogicalDrives skips.
  if (source.rfind("/dev/", 0) != 0) return "";
  return platform::DeviceRoots().Dev + source.substr(4);
}

// All FAT mount types map to FAT16 here; an unlisted type gives fsUnknown, which LinkVolumeToDisk
// may later replace from the MBR partition ID.
TFileSystem FileSystemOfMountType(const std::string& type) {
  if (type == "vfat" || type == "msdos" || type == "fat") return TFileSystem::fsFAT16;
  if (type == "exfat") return TFileSystem::fsExFAT;
  if (type == "ntfs" || type == "ntfs3") return TFileSystem::fsNTFS;
  if (type == "ext2") return TFileSystem::fsExt2;
  if (type == "ext3") return TFileSystem::fsExt3;
  if (type == "ext4") return TFileSystem::fsExt4;
  if (type == "xfs") return TFileSystem::fsXFS;
  if (type == "btrfs") return TFileSystem::fsBtrfs;
  if (type == "reiserfs") return TFileSystem::fsReiserFS;
  if (type == "zfs") return TFileSystem::fsZFS;
  if (type == "hfsplus") return TFileSystem::fsHFS;
  if (type == "apfs") return TFileSystem::fsAPFS;
  if (type == "ufs") return TFileSystem::fsUFS2;
  return TFileSystem::fsUnknown;
}

int32_t DiskSectorSize(const TPhysicalDrive& disk) { return static_cast<int32_t>(disk.DiskGeometry.BytesPerSector); }

// Empties the RAM cache when a fill, device arrival or mount ends, however it ends.
struct RamCacheScope {
  ~RamCacheScope() { Drives.ClearDriveRAMs(); }
};

// Probes a gap from its start. A recognised file system becomes a volume, and when it is shorter
// than the gap, the rest is probed again, for up to kMaxFileSystemsPerArea rounds; an unrecognised
// start becomes one unallocated entry covering all that is left. For example, a 100000-sector gap
// holding a 30000-sector file system gives that volume, then a probe of 70000 sectors at start +
// 30000.
void AddUnallocatedVolume(TDrives& drives, const TPhysicalDrive& disk, TDriveTypes types, bool canAdd,
                          const TDriveInfo* parent, int64_t start, int64_t count) {
  const int32_t bps = DiskSectorSize(disk);
  for (int round = 0; round < kMaxFileSystemsPerArea; ++round) {
    // The division test keeps count * bps from overflowing before the size is compared; a
    // remainder under 8 MiB ends the loop.
    if (count <= 0 || count > INT64_MAX / std::max(bps, 1) || count * bps < kMinListedBytes) return;
    TDriveInfo r;
    r.Drive = disk.Drive;
    r.DriveTypes = types - TDriveType::dtPhysical + TDriveType::dtVolume;
    r.DriveIcon = EngineIcons.DiskNormal;
    if (disk.DiskGeometry.MediaType == kRemovableMedia) {
      r.DriveTypes.Include(TDriveType::dtRemovable);
      r.DriveIcon = DriveIcons().DiskRemovable;
    }
    r.FirstSector = start + ParentBase(parent);
    r.BytesPerSector = bps;
    r.SectorsCount = count;
    TakeContainerOf(r, parent);
    // The code below relies on GetInfo to set FileSystem, SectorsCount and VolumeName for the
    // probed area.
    drives.GetInfo(&r, true, true, false);
    if (r.FileSystem != TFileSystem::fsUnknown) {
      r.ReceivedType = TReceivedType::rtByMBR;
      SetVolumeCaptionAndIcon(drives, r, disk, TPartitionTypes());
      if (HasVolumeName(r)) r.Caption = WithInBrackets(r.Caption, r.VolumeName);
    } else {
      r.ReceivedType = TReceivedType::rtByUnallocatedSpace;
      r.Caption = FormatText(Text(23), {std::to_string(drives.UnallocatedCount++)});
    }
    TakeDefaults(r);
    const int64_t found = r.SectorsCount;
    const bool recognised = r.FileSystem != TFileSystem::fsUnknown;
    drives.Add(r, canAdd);
    Pump();
    // A file system smaller than the area: what follows it is examined the same way.
    if (!recognised || found <= 0 || found >= count) return;
    start += found;
    count -= found;
  }
}

}  // namespace

// Function-local statics are built on first use and shared by every caller.
TEnumerationRoots& EnumerationRoots() {
  static TEnumerationRoots roots;
  return roots;
}

TContainerLayers& ContainerLayers() {
  static TContainerLayers layers;
  return layers;
}

// Maps an MBR partition type byte to a file system; any ID not listed gives fsUnknown.
TFileSystem FileSystemByPartitionID(uint8_t id) {
  switch (id) {
    case 0x01:
    case 0x11:
      return TFileSystem::fsFAT12;
    case 0x04:
    case 0x06:
    case 0x0E:
    case 0x14:
    case 0x16:
    case 0x1E:
      return TFileSystem::fsFAT16;
    case 0x0B:
    case 0x0C:
    case 0x1B:
    case 0x1C:
      return TFileSystem::fsFAT32;
    case 0x07:
      return TFileSystem::fsNTFS;
    default:
      return TFileSystem::fsUnknown;
  }
}

// Runs each registered container layer in a fixed order: XRaid, WSS, ZFS, RAID autodetect, LVM,
// then VM. An unset layer is skipped, and one that throws does not stop the rest.
void RunContainerDetection(TDrives& list, bool canAdd) {
  const TContainerLayers& layers = ContainerLayers();
  for (const auto* layer : {&layers.XRaidFillDrives, &layers.WSSFillDrives, &layers.ZFSFillRaid,
                            &layers.RaidAutodetect, &layers.LVMFillDrives, &layers.VMCheckDrives}) {
    try {
      if (*layer) (*layer)(list, canAdd);
    } catch (...) {
    }
  }
}

// The move happens only after GetPhysicalDrives returns, so a failure leaves FPhysicalDrives as it
// was.
void FillPartitions(TDrives& drives) {
  try {
    TPhysicalDrives disks = PartitionsInfo.GetPhysicalDrives();
    drives.FPhysicalDrives = std::move(disks);
  } catch (...) {
  }
}

// Counters restart at 0 so that captions number from the start of each fill. Mounted volumes come
// first, so FillDriveByMBR can skip partitions a mount already covers. The catalog is walked from
// a copy, so the references passed on stay valid even if FPhysicalDrives changes during the loop.
void FillVolumes(TDrives& drives, bool canAdd) {
  drives.FNextLocalNumber = 0;
  drives.FNextRemovableNumber = 0;
  drives.FNextSystemNumber = 0;
  drives.FNextAPFSNumber = 0;
  FillLogicalDrives(drives, canAdd);
  const TPhysicalDrives disks = drives.FPhysicalDrives;
  for (size_t i = 0; i < disks.size(); ++i) {
    FillDriveByMBR(drives, disks[i], TDriveTypes{TDriveType::dtPhysical}, canAdd, nullptr);
    AddUnallocatedVolumes(drives, disks[i], static_cast<int32_t>(i), TDriveTypes{TDriveType::dtPhysical}, canAdd,
                          nullptr);
  }
}

// Each /dev source is taken once even when it is mounted at several points (seen), so only the
// first mount point found names it. The caption is the volume label or a generic text, followed by
// the mount point in brackets, and the entry mounted at / is marked as boot.
void FillLogicalDrives(TDrives& drives, bool canAdd) {
  drives.FAllPhysicalDrivesByVolume.clear();
  try {
    std::set<std::string> seen;
    for (const platform::TMountEntry& m : platform::ReadMountInfo(EnumerationRoots().MountInfo)) {
      const std::string device = DevicePathOf(m.Source);
      if (device.empty() || !seen.insert(device).second) continue;
      TDriveInfo r;
      r.Drive = device;
      r.ReceivedType = TReceivedType::rtBySystem;
      r.DriveTypes = TDriveTypes{TDriveType::dtVolume};
      r.DriveIcon = EngineIcons.DiskNormal;
      // The disk under the volume tells whether it is removable.
      const auto extents = platform::BlockExtents(platform::DeviceRoots().SysBlock, KernelName(device));
      // Removability is read from the first disk under the volume; a volume with no known extents
      // counts as fixed.
      const bool removable =
          !extents.empty() && platform::BlockDeviceInfo(platform::DeviceRoots().SysBlock, extents[0].Disk).Removable;
      if (removable) {
        r.DriveTypes.Include(TDriveType::dtRemovable);
        r.DriveIcon = DriveIcons().DiskRemovable;
      }
      r.VolumeName = TDrives::GetVolumeName(device);
      r.Caption = r.VolumeName.empty() ? Text(removable ? 7 : 6) : r.VolumeName;
      r.FileSystem = FileSystemOfMountType(m.FileSystemType);
      r.Caption = WithInBrackets(r.Caption, m.MountPoint);
      r.MountPoint = m.MountPoint;
      if (m.MountPoint == "/") r.PartitionType.Include(TPartitionType::ptBoot);
      r.DefaultSystem = r.FileSystem;
      const int32_t n = drives.Add(r, canAdd);
      if (n >= 0) LinkVolumeToDisk(drives, n);
      Pump();
    }
  } catch (...) {
  }
}

// Finds which catalogued disk and sector range a mounted volume occupies from its sysfs extents
// and records every extent in FAllPhysicalDrivesByVolume. A disk's place in the whole-disk catalog
// must equal the DriveNumber in FPhysicalDrives. When the volume has exactly one extent and it
// starts where a partition of that disk starts, the entry is rewritten to read that disk at the
// partition's offset.
void LinkVolumeToDisk(TDrives& drives, int32_t n) {
  if (drives.FPhysicalDrives.empty() || drives.IsWrongNumber(n) || drives.IsFloppy(n)) return;
  try {
    TDriveInfo& d = drives.List[static_cast<size_t>(n)];
    const std::string sysBlock = platform::DeviceRoots().SysBlock;
    const std::vector<std::string> catalog = platform::WholeDiskCatalog(sysBlock);
    const auto extents = platform::BlockExtents(sysBlock, KernelName(d.Drive));
    std::vector<TPhysicalDriveByVolume> mine;
    int64_t total = 0;
    for (const platform::TBlockExtent& e : extents) {
      const auto at = std::find(catalog.begin(), catalog.end(), e.Disk);
      const int32_t diskNumber = at == catalog.end() ? -1 : static_cast<int32_t>(at - catalog.begin());
      // sysfs counts 512-byte units; the disk's own sectors may be larger.
      int64_t unit = 1;
      for (const TPhysicalDrive& disk : drives.FPhysicalDrives)
        if (disk.DriveNumber == diskNumber && DiskSectorSize(disk) > 512) unit = DiskSectorSize(disk) / 512;
      TPhysicalDriveByVolume x;
      x.PhysicalDriveNumber = diskNumber;
      x.StartingSector = e.Start / unit;
      x.SectorsCount = e.Size / unit;
      total += e.Size;
      mine.push_back(x);
      drives.FAllPhysicalDrivesByVolume.push_back(x);
    }
    // A volume spread over several extents is not tied to a single partition.
    if (mine.size() == 1) {
      for (const TPhysicalDrive& disk : drives.FPhysicalDrives) {
        if (disk.DriveNumber != mine[0].PhysicalDriveNumber) continue;
        for (const TVolume& v : disk.Volumes) {
          if (static_cast<int64_t>(v.StartingSector) != mine[0].StartingSector) continue;
          d.Drive = disk.Drive;
          d.ReceivedType = TReceivedType::rtBySystemAndMBR;
          d.BytesPerSector = DiskSectorSize(disk);
          d.PartitionType = d.PartitionType + v.PartitionType;
          d.FirstSector = static_cast<int64_t>(v.StartingSector);
          // The partition ID only fills in a file system that the mount type did not give.
          if (disk.PartitionStyle == PARTITION_STYLE::PARTITION_STYLE_MBR && d.FileSystem == TFileSystem::fsUnknown) {
            d.FileSystem = FileSystemByPartitionID(v.MBRRecord.Structure.SystemIndicator);
            d.DefaultSystem = d.FileSystem;
          }
          drives.GetInfo(&d, true, true, false);
          // The size GetInfo found wins, and the partition's own count is the fallback.
          if (d.SectorsCount <= 0) d.SectorsCount = static_cast<int64_t>(v.SectorCount);
          d.DefaultFirstSector = d.FirstSector;
          d.DefaultBytesPerSector = d.BytesPerSector;
          d.DefaultSectorsCount = d.SectorsCount;
          return;
        }
      }
    }
    // Not on a partition of a listed disk: read through its own device node.
    if (d.SectorsCount <= 0 && total > 0) {
      d.BytesPerSector = 512;
      drives.GetInfo(&d, true, true, false);
      // For example, a total of 2097152 units of 512 bytes, with GetInfo leaving BytesPerSector at
      // 4096, gives 262144 sectors.
      if (d.SectorsCount <= 0) d.SectorsCount = total * 512 / std::max(d.BytesPerSector, 1);
      TakeDefaults(d);
    }
  } catch (...) {
  }
}

// Adds one volume for each partition of the disk that is at least 8 MiB, is not reserved, and is
// not already listed, either as an entry on the same device at the same first sector or as a
// recorded mount extent at that start. ParentBase shifts the first sector so that a table nested
// in a drive addresses its device. A label is joined to any caption GetInfo gave, and
// SetVolumeCaptionAndIcon supplies a numbered caption only if one is still missing.
void FillDriveByMBR(TDrives& drives, const TPhysicalDrive& disk, TDriveTypes types, bool canAdd,
                    const TDriveInfo* parentRecord) {
  // The parent may live in the list that grows below.
  std::unique_ptr<TDriveInfo> parentCopy = parentRecord ? std::make_unique<TDriveInfo>(*parentRecord) : nullptr;
  const TDriveInfo* parent = parentCopy.get();
  const int64_t bps = DiskSectorSize(disk);
  try {
    for (const TVolume& v : disk.Volumes) {
      if (v.SectorCount > static_cast<uint64_t>(INT64_MAX / std::max<int64_t>(bps, 1))) continue;
      if (bps * static_cast<int64_t>(v.SectorCount) < kMinListedBytes || v.PartitionType.Has(TPartitionType::ptReserved))
        continue;
      const int64_t first = static_cast<int64_t>(v.StartingSector) + ParentBase(parent);
      bool listed = false;
      for (const TDriveInfo& d : drives.List)
        if (d.Drive == disk.Drive && d.FirstSector >= 0 && d.FirstSector == first) listed = true;
      for (const TPhysicalDriveByVolume& x : drives.FAllPhysicalDrivesByVolume)
        if (x.PhysicalDriveNumber == disk.DriveNumber && x.StartingSector >= 0 &&
            x.StartingSector == static_cast<int64_t>(v.StartingSector))
          listed = true;
      if (listed) continue;
      TDriveInfo r;
      r.Drive = disk.Drive;
      r.PartitionType = v.PartitionType;
      r.ReceivedType = TReceivedType::rtByMBR;
      r.FirstSector = first;
      r.BytesPerSector = static_cast<int32_t>(bps);
      r.SectorsCount = static_cast<int64_t>(v.SectorCount);
      r.DriveTypes = types - TDriveType::dtPhysical + TDriveType::dtVolume;
      TakeContainerOf(r, parent);
      drives.GetInfo(&r, true, true, false);
      if (HasVolumeName(r)) r.Caption = r.Caption.empty() ? r.VolumeName : WithInBrackets(r.Caption, r.VolumeName);
      SetVolumeCaptionAndIcon(drives, r, disk, v.PartitionType);
      const int32_t n = drives.Add(r, canAdd);
      if (n >= 0) {
        // A file system still unknown after GetInfo falls back to the MBR partition ID, and the
        // defaults are taken from these final values.
        TDriveInfo& added = drives.List[static_cast<size_t>(n)];
        if (added.FileSystem == TFileSystem::fsUnknown && disk.PartitionStyle == PARTITION_STYLE::PARTITION_STYLE_MBR)
          added.FileSystem = FileSystemByPartitionID(v.MBRRecord.Structure.SystemIndicator);
        TakeDefaults(added);
      }
      Pump();
    }
  } catch (...) {
  }
}

// Walks the disk from sector 0 to c = DiskSize / bps, where e is the first sector not yet known to
// be covered and f is the end of the current gap. Each round applies the first region (a listed
// non-physical entry on this disk, then a mount extent) that either covers e and reaches past it,
// moving e to its end, or starts inside (e, f), pulling f back. When nothing changes, [e, f) is
// recorded as a gap.
std::vector<TPhysicalDriveByVolume> GetUnallocatedAreas(const TDrives& drives, const TPhysicalDrive& disk,
                                                        int32_t diskIndex) {
  std::vector<TPhysicalDriveByVolume> areas;
  const int64_t bps = DiskSectorSize(disk);
  if (drives.FPhysicalDrives.empty() || bps == 0) return areas;
  const int64_t c = disk.DiskSize / bps;
  int64_t e = 0, f = c;
  // Moves the position past a region that covers it, or the end of the gap back to a region that starts
  // inside it; true when something changed.
  auto step = [&](int64_t g, int64_t count) {
    const int64_t end = g + count;
    if ((g < 0 || g <= e) && end >= 0 && end > e) {
      e = end;
      f = c;
      return true;
    }
    if (g >= 0 && g < f && g > e) {
      f = g;
      return true;
    }
    return false;
  };
  // For example, a 1000-sector disk with regions 0–99 and 500–599 yields the gaps {100, 400} and
  // {600, 400}. The round limit bounds the walk, since each round either moves e or f or records a
  // gap.
  for (int round = 0; e < c && round < 1025; ++round) {
    bool changed = false;
    for (const TDriveInfo& d : drives.List) {
      if (d.Drive != disk.Drive || TDrives::IsPhysical(&d)) continue;
      if ((changed = step(d.FirstSector, d.SectorsCount))) break;
    }
    if (!changed) {
      for (const TPhysicalDriveByVolume& x : drives.FAllPhysicalDrivesByVolume) {
        if (x.PhysicalDriveNumber != disk.DriveNumber) continue;
        if ((changed = step(x.StartingSector, x.SectorsCount))) break;
      }
    }
    if (!changed) {
      areas.push_back({diskIndex, e, f - e});
      e = f;
      f = c;
    }
  }
  return areas;
}

// The disk and the parent are copied so that neither can move under the loop while drives grows.
void AddUnallocatedVolumes(TDrives& drives, const TPhysicalDrive& diskRecord, int32_t diskIndex, TDriveTypes types,
                           bool canAdd, const TDriveInfo* parentRecord) {
  try {
    const TPhysicalDrive disk = diskRecord;
    std::unique_ptr<TDriveInfo> parent = parentRecord ? std::make_unique<TDriveInfo>(*parentRecord) : nullptr;
    for (const TPhysicalDriveByVolume& area : GetUnallocatedAreas(drives, disk, diskIndex))
      AddUnallocatedVolume(drives, disk, types, canAdd, parent.get(), area.StartingSector, area.SectorsCount);
  } catch (...) {
  }
}

// Appends one physical entry per catalogued disk after all the volumes, so that its Volumes can
// hold the indices of the non-physical, non-RAID entries already listed on the same device. The
// name is the identify model, else a model or serial lookup, else a numbered text plus the size;
// for example, 512-byte sectors and a DiskSize of 1000204886016 give 1953525168 sectors.
void AddPhysicalDriveEntries(TDrives& drives, bool canAdd) {
  int32_t unnamed = 1;
  try {
    const TPhysicalDrives disks = drives.FPhysicalDrives;
    for (const TPhysicalDrive& disk : disks) {
      TDriveInfo r;
      r.DiskGeometry = disk.DiskGeometry;
      r.BytesPerSector = DiskSectorSize(disk);
      r.DefaultBytesPerSector = r.BytesPerSector;
      if (r.BytesPerSector != 0) r.SectorsCount = disk.DiskSize / r.BytesPerSector;
      std::string model, serial;
      GetDiskIdentify(disk.DriveNumber, model, serial);
      if (model.empty()) model = GetDiskModel(disk.DriveNumber);
      if (serial.empty()) serial = GetDiskSerialNumber(disk.DriveNumber);
      if (!model.empty()) {
        r.VolumeName = model;
        r.Caption = model;
      } else {
        r.VolumeName = FormatText(Text(18), {std::to_string(unnamed++)});
        r.Caption = r.VolumeName + " (" +
                    FormatSize(static_cast<int64_t>(r.BytesPerSector) * r.SectorsCount, kSizeTwoDecimals) + ")";
      }
      r.Serial = serial;
      r.Drive = disk.Drive;
      r.DriveLetter = disk.Drive;
      if (disk.DiskGeometry.MediaType == kRemovableMedia) {
        r.DriveTypes = TDriveTypes{TDriveType::dtPhysical, TDriveType::dtRemovable};
        r.DriveIcon = DriveIcons().DiskRemovable;
      } else {
        r.DriveTypes = TDriveTypes{TDriveType::dtPhysical};
        r.DriveIcon = EngineIcons.DiskNormal;
      }
      r.FileSystem = TFileSystem::fsUnknown;
      r.DefaultSystem = TFileSystem::fsUnknown;
      r.FirstSector = 0;
      r.DefaultFirstSector = 0;
      r.DefaultSectorsCount = r.SectorsCount;
      for (int32_t i = 0; i < drives.Count(); ++i) {
        const TDriveInfo& d = drives.List[static_cast<size_t>(i)];
        if (d.Drive == disk.Drive && !TDrives::IsPhysical(&d) && !TDrives::IsRaid(&d)) r.Volumes.push_back(i);
      }
      drives.Add(r, canAdd);
      Pump();
    }
  } catch (...) {
  }
}

// Turns a listed drive that IsPartition does not accept but that has its own partition table into
// a physical entry. It reads 136 sectors from FirstSector, drops n from every Volumes list,
// appends the table to the catalog, and lists the table's partitions and gaps behind the entry as
// its volumes. Returns true only when the conversion happened.
bool UpdateLogicalDriveToPhysical(TDrives& drives, int32_t n, bool canAdd) {
  if (drives.IsWrongNumber(n)) return false;
  try {
    TDriveInfo& d = drives.List[static_cast<size_t>(n)];
    const int32_t b = drives.GetBytesPerSector(&d);
    TByteDynArray buffer;
    if (b <= 0 || !SafeSetLength(buffer, int64_t{136} * b)) return false;
    ReadSectors(&d, d.FirstSector, 136, buffer, true);
    TFileSystem fs = TFileSystem::fsUnknown;
    if (IsPartition(buffer, 0, b, fs, true, TFileSystems())) return false;
    TPhysicalDrive table;
    if (!PartitionsInfo.GetPhysicalDrive(&d, table)) return false;
    d.DriveTypes = d.DriveTypes - TDriveType::dtVolume + TDriveType::dtPhysical;
    for (TDriveInfo& other : drives.List)
      other.Volumes.erase(std::remove(other.Volumes.begin(), other.Volumes.end(), n), other.Volumes.end());
    if (canAdd && drives.OnChangedToPhysical) drives.OnChangedToPhysical(n);
    Pump();
    // Entries added after this point are the converted drive's volumes, and last marks where they
    // begin.
    const int32_t last = drives.Count() - 1;
    drives.FPhysicalDrives.push_back(table);
    // A copy, because the list may reallocate while FillDriveByMBR adds to it; converted is looked
    // up again afterwards for the same reason.
    const TDriveInfo parent = drives.List[static_cast<size_t>(n)];
    FillDriveByMBR(drives, table, parent.DriveTypes, canAdd, &parent);
    AddUnallocatedVolumes(drives, table, static_cast<int32_t>(drives.FPhysicalDrives.size()) - 1, parent.DriveTypes,
                          canAdd, &parent);
    TDriveInfo& converted = drives.List[static_cast<size_t>(n)];
    for (int32_t i = last + 1; i < drives.Count(); ++i) converted.Volumes.push_back(i);
    return true;
  } catch (...) {
    return false;
  }
}

// ---- RAM cache ----

void AddDriveRAM(const std::string& drive, uint64_t start, uint64_t count, uint32_t bps) {
  // Skips a region whose start falls inside, or right at the end of, a cached region on the same
  // drive. It also skips any region over 1 GiB, that is count > 2^30 / bps, such as more than
  // 2097152 sectors of 512 bytes.
  if (bps == 0 || count == 0) return;
  try {
    for (const TDriveRAM& ram : Drives.FDriveRAMs)
      if (ram.Drive == drive && ram.StartingSector <= start && start <= ram.StartingSector + ram.SectorCount) return;
    if (count > (1u << 30) / bps) return;
    TDriveRAM ram;
    ram.Drive = drive;
    ram.StartingSector = start;
    ram.SectorCount = count;
    if (!SafeSetLength(ram.Data, static_cast<int64_t>(count * bps))) return;
    // A region that cannot be read is not kept, so that later reads go to the device.
    if (ReadSectorsFromDevice(drive, start, count, ram.Data.data(), bps) != count * bps) return;
    Drives.FDriveRAMs.push_back(std::move(ram));
  } catch (...) {
  }
}

// Caches the first 16 and the last 256 sectors of each disk, of each partition on it, and of each
// listed drive, skipping any range no larger than those counts. For example, a 1000-sector
// partition at 2048 caches sectors 2048–2063 and 2792–3047.
void FillDriveRAMs(const TDrives& list) {
  try {
    const TPhysicalDrives disks = list.FPhysicalDrives;
    for (const TPhysicalDrive& disk : disks) {
      const uint32_t b = disk.DiskGeometry.BytesPerSector;
      if (b == 0) continue;
      const uint64_t c = static_cast<uint64_t>(std::max<int64_t>(disk.DiskSize, 0)) / b;
      if (c > 16) AddDriveRAM(disk.Drive, 0, 16, b);
      if (c > 256) AddDriveRAM(disk.Drive, c - 256, 256, b);
      for (const TVolume& v : disk.Volumes) {
        if (v.SectorCount > 16) AddDriveRAM(disk.Drive, v.StartingSector, 16, b);
        if (v.SectorCount > 256) AddDriveRAM(disk.Drive, v.StartingSector + v.SectorCount - 256, 256, b);
      }
    }
    for (const TDriveInfo& d : list.List) {
      const int32_t b = list.GetBytesPerSector(&d);
      if (b <= 0 || d.FirstSector < 0) continue;
      const uint64_t first = static_cast<uint64_t>(d.FirstSector);
      if (d.SectorsCount > 16) AddDriveRAM(d.Drive, first, 16, static_cast<uint32_t>(b));
      if (d.SectorsCount > 256)
        AddDriveRAM(d.Drive, first + static_cast<uint64_t>(d.SectorsCount) - 256, 256, static_cast<uint32_t>(b));
    }
  } catch (...) {
  }
}

// ---- The drive list's fill and device arrival ----

void TDrives::Fill() {
  {
    // The scope clears the RAM cache when the block ends, even on an exception, so cached sectors
    // serve only the reads made during this fill, including container detection.
    RamCacheScope cache;
    try {
      Clear();
      FillPartitions(*this);
      Pump();
      if (ContainerLayers().RaidClear) ContainerLayers().RaidClear();
      FillVolumes(*this, false);
      AddPhysicalDriveEntries(*this, false);
      FillDriveRAMs(*this);
      RunContainerDetection(*this, false);
    } catch (...) {
    }
  }
  // OnAdded runs after the cache is gone, once for each entry in list order.
  try {
    if (!List.empty() && OnAdded)
      for (int32_t i = 0; i < Count(); ++i) OnAdded(i);
  } catch (...) {
  }
}

// Fills a scratch TDrives, which OnBeforeFill may seed. When it holds more real drives than this
// list, each real one that Same matches to no existing entry is added. A new physical disk brings
// its catalog record and rebuilds its Volumes from this list's numbering, and a new volume is
// appended to the Volumes of each physical entry on its device.
void TDrives::DeviceInserted() {
  try {
    auto fresh = std::make_unique<TDrives>();
    Pump();
    if (OnBeforeFill) {
      OnBeforeFill(*fresh);
      Pump();
    }
    {
      RamCacheScope cache;
      // Without a fresh disk catalog a newly arrived disk could never be seen.
      if (fresh->FPhysicalDrives.empty()) FillPartitions(*fresh);
      if (ContainerLayers().RaidClear) ContainerLayers().RaidClear();
      FillVolumes(*fresh, false);
      AddPhysicalDriveEntries(*fresh, false);
      FillDriveRAMs(*fresh);
      RunContainerDetection(*fresh, false);
    }
    // Nothing is added unless the real-drive count grew, so an arrival that leaves the count the
    // same or lower changes nothing.
    if (fresh->GetReallyCount() > GetReallyCount()) {
      for (int32_t i = 0; i < fresh->Count(); ++i) {
        const TDriveInfo& candidate = fresh->List[static_cast<size_t>(i)];
        if (!fresh->IsReally(i)) continue;
        bool known = false;
        for (const TDriveInfo& d : List)
          if (Same(d, candidate)) known = true;
        if (known) continue;
        TDriveInfo copy = candidate;
        if (IsPhysical(&copy)) {
          // The disk joins this list's catalog of disks, which later steps (unallocated areas, the RAM
          // cache, closing) read; the scratch list's catalog goes with it.
          const bool catalogued = std::any_of(FPhysicalDrives.begin(), FPhysicalDrives.end(),
                                              [&](const TPhysicalDrive& p) { return p.Drive == copy.Drive; });
          if (!catalogued)
            for (const TPhysicalDrive& p : fresh->FPhysicalDrives)
              if (p.Drive == copy.Drive) {
                FPhysicalDrives.push_back(p);
                break;
              }
          // Its volume numbers belong to the scratch list: list the volumes of this list instead.
          copy.Volumes.clear();
          for (int32_t k = 0; k < Count(); ++k) {
            const TDriveInfo& d = List[static_cast<size_t>(k)];
            if (d.Drive == copy.Drive && !IsPhysical(&d) && !IsRaid(&d)) copy.Volumes.push_back(k);
          }
        }
        const int32_t n = Add(copy, true);
        if (n < 0 || IsPhysical(n)) continue;
        for (TDriveInfo& disk : List)
          if (IsPhysical(&disk) && disk.Drive == copy.Drive) disk.Volumes.push_back(n);
      }
    }
    fresh->List.clear();
  } catch (...) {
  }
}
