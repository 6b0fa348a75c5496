// Arrays as drives of the list: the array's own drive record (a virtual whole disk), the volumes found on
// it, their captions for the RAID wizard, the members kept in step when a drive leaves the list, and the
// block-order lists of the wizard's combo boxes.
//
// A volume on an array is itself a RAID drive whose FirstSector is its start within the array and whose
// RaidInfo describes the whole array, so its reads go through the same mapping at absolute array sectors.
#include <algorithm>

#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/raid/raid.h"
#include "engine/volumes/detect.h"
#include "engine/volumes/partitions.h"
#include "foundation/buffers.h"
#include "foundation/format.h"
#include "foundation/language.h"

namespace {

using O = TRaidBlockOrder;

constexpr int64_t kMinimumVolumeBytes = 8388608;  // smaller volumes are not worth listing
// The probe buffer in AddSubDrive is this many sectors long: 136 × 512 = 69632 bytes, or 136 ×
// 4096 at 4 KiB sectors.
constexpr int64_t kProbeSectors = 136;            // enough for every superblock offset the probe looks at
// AddSubDrive turns this into sectors by dividing by the sector size: 2048 sectors at 512 bytes,
// 256 at 4096.
constexpr int64_t kVMFSHeaderOffset = 1048576;    // a VMFS volume's header lies 1 MiB into it

// Takes the arguments by value and hands them straight to FormatLanguageText.
std::string Format(const std::string& pattern, std::vector<std::string> args) {
  return FormatLanguageText(pattern, args);
}

// Reads `count` sectors of the array at `sector` and probes them for a file system (superblock offsets
// included, every file system admitted).
bool ProbeAt(TRaid& raid, PDriveInfo drive, int64_t sector, int32_t bytesPerSector, TByteDynArray& buffer,
             TFileSystem& fileSystem, const TFileSystems& filter) {
  // AddSubDrive probes twice with the same buffer, so zeroing first keeps bytes the read leaves
  // unwritten from holding the earlier probe's data.
  std::fill(buffer.begin(), buffer.end(), 0);
  // The read goes through the array's own mapping with drive->RaidInfo, so `sector` is an absolute
  // array sector and a volume's FirstSector must already be added in.
  raid.ReadSectors(drive, drive->RaidInfo, sector, kProbeSectors, buffer.data(), static_cast<uint32_t>(bytesPerSector));
  TFileSystem found = TFileSystem::fsUnknown;
  // On a failed probe the caller's fileSystem is left as it was; only a match writes to it.
  if (!IsPartition(buffer, 0, bytesPerSector, found, true, filter)) return false;
  fileSystem = found;
  return true;
}

// a x b, or -1 when it does not fit (or either is negative).
int64_t Scaled(uint64_t a, int64_t b) {
  // A value above INT64_MAX cannot be cast to a signed type, and a negative factor is refused. For
  // example, Scaled(2048, 3) gives 6144.
  if (b < 0 || a > static_cast<uint64_t>(INT64_MAX)) return -1;
  int64_t r = 0;
  // __builtin_mul_overflow returns true when the product does not fit, and that case becomes -1.
  return __builtin_mul_overflow(static_cast<int64_t>(a), b, &r) ? -1 : r;
}

}  // namespace

// Builds the record of the whole array as one physical disk. The Default fields copy the values
// just set, so the record carries its starting geometry alongside its current geometry.
TDriveInfo TRaid::GetRaidPhysical(const TRaidInfo& raidInfo) const {
  TDriveInfo r;
  try {
    r.Caption = GetType(raidInfo.RaidType, true, false);
    r.Drive = r.Caption;
    r.DriveTypes = {TDriveType::dtPhysical, TDriveType::dtRaid};
    r.DriveIcon = EngineIcons.DiskNormal;
    r.FirstSector = 0;
    // Falls back to 512 when the array reports no sector size, so the division below never divides
    // by zero.
    r.BytesPerSector = raidInfo.BytesPerSector > 0 ? raidInfo.BytesPerSector : 512;
    // A stored Size wins; otherwise the size comes from GetSize. Example: 2000000000 bytes at 512
    // gives 3906250 sectors. A negative size clamps to 0 sectors.
    const int64_t size = raidInfo.Size > 0 ? raidInfo.Size : GetSize(raidInfo);
    r.SectorsCount = std::max<int64_t>(size, 0) / r.BytesPerSector;
    r.RaidInfo = raidInfo;
    r.DefaultRaidInfo = raidInfo;
    r.DefaultFirstSector = r.FirstSector;
    r.DefaultBytesPerSector = r.BytesPerSector;
    r.DefaultSectorsCount = r.SectorsCount;
  } catch (...) {
  }
  // If something throws, the record comes back only partly filled.
  return r;
}

// Creates the array's disk record first, then each of its volumes under the returned number n.
// Returns n, or -1 when creation fails or throws.
int32_t TRaid::AddRaid(const TRaidFound& raid, TDrives& drives, bool canAddToTreeView) {
  try {
    const int32_t n = drives.CreateRaidPhysical(raid.Info, canAddToTreeView);
    if (n < 0) return -1;
    int32_t volumeNumber = 0;
    for (const TDriveInfo& volume : raid.Drives) {
      // Copying gives CreateRaidVolume a record it may change without touching raid.Drives.
      TDriveInfo copy = volume;
      drives.CreateRaidVolume(&copy, n, volumeNumber, canAddToTreeView);
      // Lets pending events run between volumes.
      PumpEvents();
    }
    return n;
  } catch (...) {
    return -1;
  }
}

// Uses the member list Drives and always allows adding to the tree view.
int32_t TRaid::AddRaid(const TRaidFound& raid) { return AddRaid(raid, Drives, true); }

// Returns the list number of the first array added, or -1 if none could be added. Each hook call
// sits in its own try, so a throwing hook cannot skip the busy-cursor reset or the clearing of
// IsUpdating.
int32_t TRaid::AddRaids(const TRaidsFound& raids) {
  int32_t result = -1;
  try {
    if (OnBeforeAddRaids) OnBeforeAddRaids();
  } catch (...) {
  }
  try {
    // IsUpdating stays set for the whole batch. It is cleared after the try blocks, so an
    // exception in the loop still clears it.
    Drives.IsUpdating = true;
    if (Folders.OnSetBusyCursor) Folders.OnSetBusyCursor(true);
    for (const TRaidFound& raid : raids) {
      const int32_t n = AddRaid(raid);
      // Only the first successful number is kept; later arrays do not replace it.
      if (result < 0 && n >= 0) result = n;
    }
  } catch (...) {
  }
  try {
    if (Folders.OnSetBusyCursor) Folders.OnSetBusyCursor(false);
  } catch (...) {
  }
  Drives.IsUpdating = false;
  try {
    // The hook receives the same first number, or -1.
    if (OnRaidsAdded) OnRaidsAdded(result);
  } catch (...) {
  }
  return result;
}

// Builds a temporary array record with GetRaidPhysical and hands it to the pointer overload.
TDrivesInfo TRaid::FindDrives(const TRaidInfo& raidInfo, bool addUnallocatedSpaceToEmptyDisk) {
  try {
    TDriveInfo drive = GetRaidPhysical(raidInfo);
    return FindDrives(&drive, addUnallocatedSpaceToEmptyDisk);
  } catch (...) {
    return {};
  }
}

TDrivesInfo TRaid::FindDrives(PDriveInfo driveInfo, bool addUnallocatedSpaceToEmptyDisk) {
  TDrivesInfo result;
  if (driveInfo == nullptr) return result;
  try {
    bool found = false;
    for (const TVolume& v : PartitionsInfo.GetVolumes(driveInfo)) {
      // A starting sector too large for int64 becomes -1, and AddSubDrive refuses a negative
      // offset.
      const int64_t start = v.StartingSector > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(v.StartingSector);
      // An oversized count becomes 0, and AddSubDrive refuses a size of zero.
      int64_t count = v.SectorCount > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<int64_t>(v.SectorCount);
      // A volume that starts at sector 0 is taken to span the whole array, whatever the table
      // says.
      if (start == 0) count = driveInfo->SectorsCount;
      if (AddSubDrive(driveInfo, start, count, result, false, v.Caption)) found = true;
      PumpEvents();
    }
    // A stripe set whose array reads no table may still hold it on its first member: the table describes
    // the array in the member's own sectors, so every place is scaled by the number of data members.
    const TRaidType type = driveInfo->RaidInfo.RaidType;
    if (!found && (type == TRaidType::rt0 || type == TRaidType::rt5)) {
      TDriveInfo member = *driveInfo;
      // As rt1 the copy reads like a mirror: one member at unshifted sectors, so the table is read
      // in that member's own sectors.
      member.RaidInfo.RaidType = TRaidType::rt1;
      const int64_t disks = static_cast<int64_t>(driveInfo->RaidInfo.Disks.size());
      // Example: rt5 on 4 disks has 3 data disks, so a member partition at sector 2048 lands at
      // array sector 6144.
      const int64_t dataDisks = type == TRaidType::rt0 ? disks : disks - 1;
      if (dataDisks > 0)
        for (const TVolume& v : PartitionsInfo.GetVolumes(&member)) {
          const int64_t start = Scaled(v.StartingSector, dataDisks);
          int64_t count = Scaled(v.SectorCount, dataDisks);
          // As in the first pass, a start of 0 takes the whole array.
          if (start == 0) count = driveInfo->SectorsCount;
          if (AddSubDrive(driveInfo, start, count, result, false, "")) found = true;
          PumpEvents();
        }
    }
    // As a last resort, the whole array is tried as one volume. ifPartitionOnly is true, so it is
    // listed only if a file system is detected.
    if (!found) found = AddSubDrive(driveInfo, 0, driveInfo->SectorsCount, result, true, "");
    // Unallocated gaps are added when something was found, or when the caller asks for them on an
    // empty disk.
    if (found || addUnallocatedSpaceToEmptyDisk) Drives.AddUnallocatedSpaces(driveInfo, result);
  } catch (...) {
  }
  return result;
}

bool TRaid::AddSubDrive(PDriveInfo parentDrive, int64_t offset, int64_t size, TDrivesInfo& result,
                        bool ifPartitionOnly, const std::string& caption) {
  if (parentDrive == nullptr) return false;
  try {
    const int32_t b = parentDrive->BytesPerSector > 0 ? parentDrive->BytesPerSector : 512;
    int64_t bytes = 0;
    // Refuses a negative start, an empty size, or a byte size that overflows or is below the
    // minimum. Example: 16384 sectors × 512 = 8388608 passes; 16383 sectors does not.
    if (offset < 0 || size <= 0 || __builtin_mul_overflow(size, int64_t{b}, &bytes) || bytes < kMinimumVolumeBytes)
      return false;
    TByteDynArray buffer;
    // If the probe buffer cannot be sized, the candidate is dropped.
    if (!SafeSetLength(buffer, kProbeSectors * b)) return false;
    TFileSystem fileSystem = TFileSystem::fsUnknown;
    // The empty filter admits every file system at the volume's own start.
    if (!ProbeAt(*this, parentDrive, offset, b, buffer, fileSystem, {})) {
      // Only VMFS counts at +1 MiB: anything else found there is some other volume's data.
      TFileSystem atOneMiB = TFileSystem::fsUnknown;
      // Probes 1 MiB further in, with the filter narrowed to VMFS: offset + 2048 at 512-byte
      // sectors.
      if (ProbeAt(*this, parentDrive, offset + kVMFSHeaderOffset / b, b, buffer, atOneMiB, {TFileSystem::fsVMFS}) &&
          atOneMiB == TFileSystem::fsVMFS)
        fileSystem = atOneMiB;
    }
    // When ifPartitionOnly is false, an area with no recognized file system is still listed, as
    // fsUnknown.
    if (fileSystem == TFileSystem::fsUnknown && ifPartitionOnly) return false;

    TDriveInfo r;
    std::string trimmed = caption;
    // Only leading whitespace is trimmed, and only to test for emptiness; a non-blank caption is
    // stored untrimmed.
    trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
    // A blank caption becomes a numbered text built from the count of drives already in result, so
    // the first one gets 0.
    r.Caption = trimmed.empty() ? Format(EngineText("e_Drives", 21), {std::to_string(result.size())}) : caption;
    r.DriveTypes = {TDriveType::dtVolume, TDriveType::dtRaid};
    r.FileSystem = fileSystem;
    r.DriveIcon = EngineIcons.DiskNormal;
    r.FirstSector = offset;
    r.BytesPerSector = b;
    r.SectorsCount = size;
    r.RaidInfo = parentDrive->RaidInfo;
    // The volume carries the whole array's RaidInfo, but its status starts as unknown.
    r.RaidInfo.Status = TRaidStatus::rsUnknown;
    TDrives::SetDefaultInfo(r);
    result.push_back(std::move(r));
    return true;
  } catch (...) {
    return false;
  }
}

std::string TRaid::GetDriveCaption(const TDriveInfo& driveInfo, int32_t filesInRoot) const {
  std::string result;
  try {
    int64_t bytes = 0;
    // A byte size that overflows is shown as INT64_MAX.
    if (__builtin_mul_overflow(int64_t{driveInfo.BytesPerSector}, driveInfo.SectorsCount, &bytes)) bytes = INT64_MAX;
    const std::string size = FormatSize(bytes);
    if (driveInfo.FileSystem == TFileSystem::fsUnknown) {
      // With no known file system, the caption shows only the size text.
      result = driveInfo.Caption + " (" + Format(EngineText("e_Drives", 43), {size}) + ")";
      return result;
    }
    std::string name = driveInfo.Caption + " " + TDrives::GetSystemNameBySystem(driveInfo.FileSystem, false);
    // Trims spaces at both ends, since either the caption or the system name may be empty.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    result = name;
    // A negative filesInRoot means the count is unknown, so only the size is shown; otherwise the
    // size and the file count both appear.
    const std::string info = filesInRoot < 0 ? Format(EngineText("e_Drives", 43), {size})
                                             : Format(EngineText("e_Raid", 15), {size, FormatNumber(filesInRoot)});
    result = name + " (" + info + ")";
  } catch (...) {
  }
  return result;
}

// Keeps member references in step with a list that loses entry driveNumber. A reference to the
// removed drive becomes -1, and the referring drive's number after removal is recorded once.
// Higher references shift down by one. Example: removing 3, drive 5 that referenced 3 is recorded
// as 4, and a reference to 6 becomes 5.
void TRaid::DriveDeleted(int32_t driveNumber, std::vector<int32_t>& updatedNumbers) {
  try {
    for (size_t i = 0; i < Drives.List.size(); ++i) {
      const int32_t n = static_cast<int32_t>(i);
      // The removed drive's own members are left alone.
      if (n == driveNumber) continue;
      for (TRaidDisk& disk : Drives.List[i].RaidInfo.Disks) {
        if (disk.DriveNumber == driveNumber) {
          disk.DriveNumber = -1;
          const int32_t after = n > driveNumber ? n - 1 : n;
          if (std::find(updatedNumbers.begin(), updatedNumbers.end(), after) == updatedNumbers.end())
            updatedNumbers.push_back(after);
        } else if (disk.DriveNumber > driveNumber) {
          --disk.DriveNumber;
        }
      }
    }
  } catch (...) {
  }
}

// True only when every member reference of the drive is -1. An empty member list also passes,
// because all_of on an empty range is true; an invalid number gives false.
bool TRaid::CanDriveBeDeleted(int32_t driveNumber) const {
  if (Drives.IsWrongNumber(driveNumber)) return false;
  const std::vector<TRaidDisk>& disks = Drives.List[static_cast<size_t>(driveNumber)].RaidInfo.Disks;
  return std::all_of(disks.begin(), disks.end(), [](const TRaidDisk& d) { return d.DriveNumber == -1; });
}

// Builds combo-box items in which -1 marks a separator. "Unknown" and "Detect automatically" both
// carry value 0, and the second appears only without the first. Orders follow enum order up to
// rboAreca, with a separator before three group starts. Selected points at the first item whose
// value matches selectValue and is left untouched when none matches.
TBlockOrderItems TRaid::FillBlockOrders(const TRaidBlockOrders& blockOrders, TRaidBlockOrder selectValue,
                                        bool addUnknown, bool addDetectAutomatically) const {
  TBlockOrderItems r;
  try {
    auto separator = [&r]() { r.Items.push_back({kBlockOrderSeparator, -1}); };
    if (addUnknown) {
      r.Items.push_back({EngineText("e_Raid", 9), 0});
      if (!blockOrders.Empty()) separator();
    }
    if (!blockOrders.Empty()) {
      if (addDetectAutomatically && !addUnknown) {
        r.Items.push_back({EngineText("e_Raid", 10), 0});
        separator();
      }
      // A selectValue of 0 matches the leading Unknown or Detect item first, if there is one.
      for (int o = 0; o <= static_cast<int>(O::rboAreca); ++o) {
        const O order = static_cast<O>(o);
        if (!blockOrders.Has(order)) continue;
        if (order == O::rboLeftSynchronousQP || order == O::rboLeftSynchronous_QRight || order == O::rboHP) separator();
        r.Items.push_back({GetBlockOrder(order), o});
      }
    } else if (!addUnknown) {
      // An empty set without Unknown gets a single rboNone entry at value 0.
      r.Items.push_back({GetBlockOrder(O::rboNone), 0});
    }
    const int32_t want = static_cast<int32_t>(selectValue);
    for (size_t i = 0; i < r.Items.size(); ++i)
      if (r.Items[i].Value == want) {
        r.Selected = static_cast<int32_t>(i);
        break;
      }
  } catch (...) {
  }
  return r;
}

// Returns the index that skips a separator, or -1 to leave the key to default handling. Example:
// items [Unknown, separator, A]: Up from 2 gives 0, and Down from 0 gives 2.
int32_t TRaid::BlockOrdersKeyDown(const std::vector<TBlockOrderItem>& items, int32_t selected, TComboKey key) {
  const int64_t count = static_cast<int64_t>(items.size());
  if (selected < 0 || selected >= count) return -1;
  const auto isSeparator = [&](int64_t i) { return i >= 0 && i < count && items[static_cast<size_t>(i)].Value == -1; };
  if (key == TComboKey::Up && selected >= 2 && isSeparator(selected - 1)) return selected - 2;
  if (key == TComboKey::Down && selected < count - 2 && isSeparator(selected + 1)) return selected + 2;
  return -1;
}
