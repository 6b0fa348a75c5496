// Removing a drive: its volumes and the drives found on it go with it, its files leave the file list,
// every drive number above it moves down by one wherever it is held, and a container that loses its
// last member goes too.
#include <algorithm>

#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/sectors.h"

namespace {

// From the last entry to the first: the deleted number goes, numbers above it drop by one.
void Renumber(std::vector<int32_t>& numbers, int32_t deleted) {
  for (size_t i = numbers.size(); i-- > 0;) {
    if (numbers[i] == deleted)
      numbers.erase(numbers.begin() + static_cast<std::ptrdiff_t>(i));
    else if (numbers[i] > deleted)
      --numbers[i];
  }
}

// One member number following the deletion; true when it was the deleted drive.
bool RenumberMember(int32_t& number, int32_t deleted) {
  if (number == deleted) {
    number = -1;
    return true;
  }
  if (number > deleted) --number;
  return false;
}

bool RenumberRaidMembers(TRaidInfo& raid, int32_t deleted) {
  bool lost = false;
  for (TRaidDisk& disk : raid.Disks)
    if (!disk.IsParentDrive) lost = RenumberMember(disk.DriveNumber, deleted) || lost;
  return lost;
}

}  // namespace

bool RenumberDriveMembers(TDriveInfo& drive, int32_t deleted) {
  if (deleted < 0) return false;
  bool lost = false;
  for (TLVMSegment& segment : drive.LVMInfo.Segments) {
    lost = RenumberMember(segment.Stripe.DriveNumber, deleted) || lost;
    lost = RenumberRaidMembers(segment.Raid, deleted) || lost;
    lost = RenumberMember(segment.Thin.DriveNumber, deleted) || lost;
  }
  for (TWSSSegment& segment : drive.WSSInfo.Segments) lost = RenumberRaidMembers(segment.Raid, deleted) || lost;
  lost = RenumberRaidMembers(drive.RaidInfo, deleted) || lost;
  return lost;
}

void TDrives::DeleteDrive(int32_t n, std::vector<int32_t>& queue, std::vector<int32_t>& updated) {
  if (IsWrongNumber(n)) return;
  try {
    const bool subDrive = IsSubDrive(n);
    {
      // Volumes of a whole disk first, then the drives found on it (those without drives of their own)
      // ahead of them, in their own order.
      const TDriveInfo& d = List[static_cast<size_t>(n)];
      if (IsPhysical(&d)) queue.insert(queue.begin(), d.Volumes.begin(), d.Volumes.end());
      for (size_t i = d.SubDrives.size(); i-- > 0;) {
        const int32_t s = d.SubDrives[i];
        if (!IsWrongNumber(s) && List[static_cast<size_t>(s)].SubDrives.empty()) queue.insert(queue.begin(), s);
      }
      Renumber(queue, n);
      Renumber(updated, n);
    }
    Files.Clear(n, true);
    if (IsFound(n))
      Folders.DeleteRootGroupNode(-6);
    else if (IsMounted(n))
      Folders.DeleteRootGroupNode(-7);
    else if (IsRaidVolume(n))
      Folders.DeleteRootGroupNode(-8);
    else if (IsRaidPhysical(n))
      Folders.DeleteRootGroupNode(-5);
    if (OnBeforeDeleted) OnBeforeDeleted(n);
    for (size_t i = 0; i < List.size(); ++i) {
      if (static_cast<int32_t>(i) == n) continue;
      Renumber(List[i].Volumes, n);
      Renumber(List[i].SubDrives, n);
    }
    const TContainerLayers& layers = ContainerLayers();
    for (const auto* dropped : {&layers.WSSDriveDeleted, &layers.LVMDriveDeleted, &layers.RaidDriveDeleted,
                                &layers.NTFSDriveDeleted, &layers.ZFSDriveDeleted})
      if (*dropped) (*dropped)(n, updated);
    // A virtual disk found inside another drive reads its image through the copy of that drive kept in
    // VMInfo.Content, which the disk's volumes share: each distinct copy follows the deletion once.
    std::vector<const TDriveInfo*> contents;
    for (size_t i = 0; i < List.size(); ++i) {
      TDriveInfo* content = List[i].VMInfo.Content.get();
      if (content == nullptr || std::find(contents.begin(), contents.end(), content) != contents.end()) continue;
      contents.push_back(content);
      RenumberDriveMembers(*content, n);
    }
    List.erase(List.begin() + n);
    CloseReadDevice();
    if (OnDeleted && !subDrive) OnDeleted(n);
    // The first container left without members goes at once; the nested call finds the next one.
    for (int32_t d = 0; d < Count(); ++d) {
      if (std::find(updated.begin(), updated.end(), d) == updated.end()) continue;
      const TDriveInfo* x = &List[static_cast<size_t>(d)];
      bool orphaned = false;
      if (IsWSS(x) && layers.WSSCanDriveBeDeleted) orphaned = layers.WSSCanDriveBeDeleted(d);
      if (!orphaned && IsLVM(x) && layers.LVMCanDriveBeDeleted) orphaned = layers.LVMCanDriveBeDeleted(d);
      if (!orphaned && IsRaid(x) && layers.RaidCanDriveBeDeleted) orphaned = layers.RaidCanDriveBeDeleted(d);
      if (!orphaned && x->FileSystem == TFileSystem::fsZFS && layers.ZFSCanDriveBeDeleted)
        orphaned = layers.ZFSCanDriveBeDeleted(d);
      if (!orphaned) continue;
      updated.erase(std::remove(updated.begin(), updated.end(), d), updated.end());
      DeleteDrive(d, queue, updated);
      break;
    }
  } catch (...) {
  }
}
