// The RAID page's rules (see properties_raid.h).
#include <algorithm>
#include <charconv>
#include <limits>

#include "engine/core/drives.h"
#include "ui/main/properties/properties_raid.h"

// std::from_chars has to consume the whole text, so "12a", " 5" and "+5" all give 0 and not a
// partial number. A value beyond the int32 range fails with result_out_of_range and also gives 0.
int32_t RaidRotateParityValue(const std::string& text, bool enabled) {
  if (!enabled || text.empty()) return 0;
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return 0;
  return value < 1 ? 0 : value;
}

// The step is applied to max(current, 1), so none (0) behaves like 1. Up gives 2 and Ctrl+Up gives
// 11. Down from 1 or from none gives 0, and Ctrl+Down from 5 gives -5, which turns into none. The
// 64-bit arithmetic keeps Up from the int32 maximum from overflowing, and the result stays at that
// maximum.
int32_t RaidRotateParityStep(int32_t current, bool up, bool ctrl) {
  const int64_t step = (up ? 1 : -1) * (ctrl ? 10 : 1);
  const int64_t next = step + std::max<int64_t>(current, 1);
  if (next < 1) return 0;
  return next > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(next);
}

// Index 0 is never treated as a separator, even when its Value is -1. A negative or out-of-range
// index is returned unchanged.
int32_t RaidBlockOrderChoice(const std::vector<TBlockOrderItem>& items, int32_t index, int32_t previous) {
  if (index > 0 && static_cast<size_t>(index) < items.size() && items[static_cast<size_t>(index)].Value == -1)
    return previous;
  return index;
}

namespace {
// The parameters every segment of a Storage Spaces or LVM drive takes from the edited description.
void CopyParameters(const TRaidPageChoice& choice, const TRaidInfo& from, TRaidInfo& to) {
  // Only the shared parameters are copied, never the members or the status. Type, order and block
  // size always come from `from`. The three optional settings come only when the page has them
  // enabled. Bytes per sector comes from the choice, not from `from`.
  to.RaidType = from.RaidType;
  to.BlockOrder = from.BlockOrder;
  to.BlockSize = from.BlockSize;
  if (choice.DisksInGroupEnabled) to.DisksInGroup = from.DisksInGroup;
  if (choice.ParityGroupOffsetEnabled) to.ParityGroupOffset = from.ParityGroupOffset;
  if (choice.RotateParityEnabled) to.RotateParity = from.RotateParity;
  if (choice.BytesPerSector > 0) to.BytesPerSector = choice.BytesPerSector;
}
// This sum is compared before and after the member list is replaced. It serves only to tell
// whether any member's size changed.
int64_t TotalSize(const std::vector<TRaidDisk>& disks) {
  int64_t total = 0;
  for (const TRaidDisk& d : disks) total += d.Size;
  return total;
}
}  // namespace

void CommitRaidChoice(const TRaidPageChoice& choice, TDriveInfo& drive, bool isWSS, bool isLVM, const TRaid& raid) {
  // A changed description gets an unknown status. An unchanged one whose status was shown goes
  // back to the engine's default status. Otherwise the status is left as it was.
  TRaidInfo& r = drive.RaidInfo;
  if (choice.Changed)
    r.Status = TRaidStatus::rsUnknown;
  else if (choice.StatusShown)
    r.Status = drive.DefaultRaidInfo.Status;
  r.RaidType = choice.RaidType;
  r.BlockOrder = choice.BlockOrder;
  r.BlockSize = choice.BlockSize;
  if (choice.DisksInGroupEnabled) r.DisksInGroup = choice.DisksInGroup;
  if (choice.ParityGroupOffsetEnabled) r.ParityGroupOffset = choice.ParityGroupOffset;
  if (choice.RotateParityEnabled) r.RotateParity = choice.RotateParity;
  // The old total has to be taken before the next line overwrites r.Disks.
  const int64_t oldTotal = TotalSize(r.Disks);
  r.Disks = choice.Disks;
  // Only a size change moves the array's end; an offset alone keeps the sector count.
  if (TotalSize(r.Disks) != oldTotal && drive.BytesPerSector > 0) {
    // A negative size from GetSize leaves the sector count as it was. With bytes per sector
    // greater than 0, 1,000,000,000 bytes at 512 bytes per sector gives 1,953,125 sectors, and
    // integer division drops any partial sector.
    const int64_t size = raid.GetSize(r);
    if (size >= 0) drive.SectorsCount = size / drive.BytesPerSector;
  }
  if (choice.BytesPerSector > 0) r.BytesPerSector = choice.BytesPerSector;
  // Each Storage Spaces segment keeps its own members and status and takes only the shared
  // parameters.
  if (isWSS)
    for (TWSSSegment& s : drive.WSSInfo.Segments) CopyParameters(choice, r, s.Raid);
  if (isLVM && !drive.LVMInfo.Segments.empty()) {
    // The first LVM segment takes the whole edited description, members and status included. Later
    // segments take only the shared parameters.
    drive.LVMInfo.Segments[0].Raid = r;
    for (size_t i = 1; i < drive.LVMInfo.Segments.size(); ++i) CopyParameters(choice, r, drive.LVMInfo.Segments[i].Raid);
  }
}

int CarryRaidToVolumes(std::deque<TDriveInfo>& drives, int array, const TRaidInfo& before, const TRaidInfo& after,
                       const TRaid& raid) {
  const int count = static_cast<int>(drives.size());
  // An index outside the list updates nothing and returns 0.
  if (array < 0 || array >= count) return 0;
  int updated = 0;
  // This is a depth-first walk with one seen flag per drive. A drive reachable through several
  // paths, or through a loop of references, is visited once.
  std::vector<bool> seen(drives.size(), false);
  std::vector<int> pending{array};
  seen[static_cast<size_t>(array)] = true;
  while (!pending.empty()) {
    const int n = pending.back();
    pending.pop_back();
    TDriveInfo& d = drives[static_cast<size_t>(n)];
    // The array itself is only the starting point and is never rewritten here. Every other RAID
    // drive it reaches is compared.
    if (n != array && TDrives::IsRaid(&d)) {
      TRaidInfo theirs = d.RaidInfo;
      theirs.Status = before.Status;  // a volume's own status says nothing about which array it is on
      // The two descriptions are compared with the volume's status replaced by the array's, so
      // only the parameters decide the match.
      if (raid.Same(theirs, before)) {
        const TRaidStatus status = d.RaidInfo.Status;
        d.RaidInfo = after;
        d.RaidInfo.Status = status;
        ++updated;
      }
    }
    // Children are followed whether or not the drive matched, so a non-matching drive does not
    // hide what lies below it. Indices outside the list are skipped.
    for (const std::vector<int32_t>* next : {&d.Volumes, &d.SubDrives})
      for (int32_t v : *next)
        if (v >= 0 && v < count && !seen[static_cast<size_t>(v)]) {
          seen[static_cast<size_t>(v)] = true;
          pending.push_back(v);
        }
  }
  return updated;
}

std::vector<bool> RaidParityGroupOffsetItems(const TRaid& raid, TRaidType type) {
  if (!raid.HasParityGroupOffset(type)) return {};
  return {false, true};
}

TRaidMemberActions RaidMemberActionsFor(bool raidCanEdit, bool isWSS, int selected, int count) {
  TRaidMemberActions a;
  // A Storage Spaces drive gets every action false, the menu included.
  if (isWSS) return a;
  a.Menu = true;
  // For example, with 3 members and member 2 selected, Up is true and Down is false. With no
  // selection (-1), every action except Menu is false.
  const bool chosen = raidCanEdit && selected >= 0 && selected < count;
  a.EditInfo = chosen;
  a.Up = chosen && selected > 0;
  a.Down = chosen && selected < count - 1;
  return a;
}

int RaidMoveMember(std::vector<TRaidDisk>& disks, int index, bool up) {
  const int count = static_cast<int>(disks.size());
  const int target = up ? index - 1 : index + 1;
  // Moving member 0 up, or the last member down, leaves the list untouched and returns -1.
  if (index < 0 || index >= count || target < 0 || target >= count) return -1;
  std::swap(disks[static_cast<size_t>(index)], disks[static_cast<size_t>(target)]);
  return target;
}
