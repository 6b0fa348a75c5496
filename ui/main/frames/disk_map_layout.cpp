/*
 * Makes the disk map's decisions from drive data and plain values, without widgets: file-system
 * colours and legend choice, each drive's group and the row order, volume order and stacking onto
 * lines, width shares turned into pixel columns, arrow-key moves inside a row, box colours per
 * state, and tab-strip key results. The row code chains them: InsertVolumeItem then
 * DistributeItemsToLines place a row's volumes, and ComputeCellShares then ColumnWidths size each
 * line. FileSystemTriangleColor and LegendEntries repeat the same colour values, so the legend
 * matches the triangles only while both tables agree.
 */
#include "ui/main/frames/disk_map_layout.h"

#include <algorithm>

#include "engine/core/drives.h"

using enum TFileSystem;

// Each known file system returns its colour however the drive was found; only fsUnknown reaches
// the unallocated check below.
std::optional<TRgb> FileSystemTriangleColor(TFileSystem fileSystem, TReceivedType receivedType) {
  switch (fileSystem) {
    case fsFAT12:
    case fsFAT16:
    case fsFAT32: return TRgb{87, 157, 28};
    case fsExFAT: return TRgb{174, 207, 0};
    case fsNTFS: return TRgb{0, 131, 255};
    case fsReFS: return TRgb{99, 179, 255};
    case fsAPFS: return TRgb{48, 86, 16};
    case fsHFS: return TRgb{255, 120, 0};
    case fsExt2:
    case fsExt3:
    case fsExt4: return TRgb{124, 60, 176};
    case fsXFS: return TRgb{255, 0, 255};
    case fsBtrfs: return TRgb{220, 220, 0};
    case fsReiserFS: return TRgb{0, 20, 173};
    case fsZFS: return TRgb{242, 205, 0};
    case fsUFS1:
    case fsUFS2: return TRgb{255, 0, 0};
    case fsVMFS: return TRgb{139, 0, 0};
    case fsHikvisionFS: return TRgb{231, 159, 159};
    case fsUnknown: break;
  }
  if (receivedType == TReceivedType::rtByUnallocatedSpace) return TRgb{170, 170, 170};
  return std::nullopt;
}

const std::vector<TLegendEntry>& LegendEntries() {
  static const std::vector<TLegendEntry> entries = {
      {"FAT", {87, 157, 28}, {fsFAT12, fsFAT16, fsFAT32}},
      {"exFAT", {174, 207, 0}, {fsExFAT}},
      {"NTFS", {0, 131, 255}, {fsNTFS}},
      {"ReFS", {99, 179, 255}, {fsReFS}},
      {"APFS", {48, 86, 16}, {fsAPFS}},
      {"HFS+", {255, 120, 0}, {fsHFS}},
      {"Ext2/3/4", {124, 60, 176}, {fsExt2, fsExt3, fsExt4}},
      {"XFS", {255, 0, 255}, {fsXFS}},
      {"Btrfs", {220, 220, 0}, {fsBtrfs}},
      {"ReiserFS", {0, 20, 173}, {fsReiserFS}},
      {"ZFS", {242, 205, 0}, {fsZFS}},
      {"UFS", {255, 0, 0}, {fsUFS1, fsUFS2}},
      {"VMFS", {139, 0, 0}, {fsVMFS}},
      {"HikvisionFS", {231, 159, 159}, {fsHikvisionFS}},
      {"", {170, 170, 170}, {}},
  };
  return entries;
}

std::vector<int> LegendEntriesFor(const std::vector<TFileSystem>& present) {
  std::vector<int> shown;
  const auto& entries = LegendEntries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& fs = entries[i].FileSystems;
    // An entry without file systems always counts as present, so the last entry is always kept.
    // Example: present {fsNTFS, fsExt4} gives {2, 6, 14}.
    const bool any = fs.empty() || std::any_of(fs.begin(), fs.end(), [&](TFileSystem f) {
                       return std::find(present.begin(), present.end(), f) != present.end();
                     });
    if (any) shown.push_back(static_cast<int>(i));
  }
  return shown;
}

int DiskMapGroupOf(const TDrives& drives, int n) {
  if (drives.IsWrongNumber(n) || drives.IsHidden(n)) return -1;
  const bool physical = drives.IsPhysical(n);
  const bool raid = drives.IsRaid(n);
  // A drive that is both physical and RAID lands in group 0 here, before the plain physical test
  // below.
  if (physical && raid) return 0;
  const bool underDisk = !drives.GetParentPhysicalDrives(n).empty();
  if (!physical && raid) return underDisk ? -1 : 1;
  if (physical) return 2;
  // A drive that is neither physical nor RAID gets a row only when it is neither a sub-drive nor
  // under a physical disk.
  return drives.IsSubDrive(n) || underDisk ? -1 : 3;
}

std::vector<TDiskMapRowPlan> PlanDiskMapRows(const TDrives& drives) {
  std::vector<TDiskMapRowPlan> rows;
  // Groups are computed once for the four passes below; max(0, …) keeps a negative count from
  // sizing the vector.
  std::vector<int> groups(static_cast<size_t>(std::max(0, drives.Count())));
  for (int n = 0; n < drives.Count(); ++n) groups[static_cast<size_t>(n)] = DiskMapGroupOf(drives, n);
  // Four passes in drive-number order, one per group.
  for (int group = 0; group < 4; ++group) {
    bool first = true;
    for (int n = 0; n < drives.Count(); ++n) {
      if (groups[static_cast<size_t>(n)] != group) continue;
      // FirstOfGroup is true for exactly one row per non-empty group, so an empty group shows no
      // header.
      rows.push_back({n, group, first});
      first = false;
    }
  }
  return rows;
}

void InsertVolumeItem(TItems& items, const TItem& item, const std::function<bool(int a, int b)>& sameDevice) {
  size_t at = items.size();
  // The walk passes same-device items that start later and stops at an earlier or equal start or
  // at another device. Example: starts {0, 100, 300}, new start 200 gives {0, 100, 200, 300}.
  while (at > 0) {
    const TItem& before = items[at - 1];
    if (before.StartingSector <= item.StartingSector || !sameDevice(before.aDriveNumber, item.aDriveNumber)) break;
    --at;
  }
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), item);
}

std::vector<std::vector<TItem>> DistributeItemsToLines(const TItems& items) {
  std::vector<std::vector<TItem>> lines;
  // Without items there is still one empty line, so the row shows its disk cell.
  if (items.empty()) {
    lines.emplace_back();
    return lines;
  }
  for (const TItem& item : items) {
    bool placed = false;
    for (auto& line : lines) {
      const TItem& last = line.back();
      // Sizes come from disk data: an end past the range of the type counts as never ending.
      const bool fits = last.SectorsCount <= INT64_MAX - last.StartingSector &&
                        item.StartingSector >= last.StartingSector + last.SectorsCount;
      if (fits) {
        line.push_back(item);
        placed = true;
        break;
      }
    }
    if (!placed) lines.push_back({item});
  }
  return lines;
}

// Example: disk 1000 bytes, volumes {100, 100}: each gives (0.1 + 0.5) / 2 = 0.3, the sum is 0.6,
// and scaling makes each 0.5.
std::vector<double> ComputeCellShares(int64_t diskBytes, const std::vector<int64_t>& volumeBytes) {
  const size_t m = volumeBytes.size();
  std::vector<double> shares(m, 0.0);
  if (m == 0) return shares;
  double sum = 0;
  for (size_t k = 0; k < m; ++k) {
    shares[k] = diskBytes > 0 ? (static_cast<double>(volumeBytes[k]) / static_cast<double>(diskBytes) +
                                 1.0 / static_cast<double>(m)) / 2.0
                              : 0.5 / static_cast<double>(m);
    sum += shares[k];
  }
  const double f = sum > 0 ? 1.0 / sum : 1.0;
  for (double& s : shares) s *= f;
  return shares;
}

std::vector<int> ColumnWidths(int gridWidth, const std::vector<double>& shares) {
  std::vector<int> widths;
  if (shares.empty()) {
    widths.push_back(gridWidth);
    return widths;
  }
  // Example: width 560, shares {0.25, 0.75}: disk 160, then 400 × 0.25 = 100, and the last column
  // takes 560 − 260 = 300, absorbing the truncation of earlier columns.
  widths.push_back(kDiskMapDiskCellWidth);
  int used = kDiskMapDiskCellWidth;
  for (size_t k = 0; k + 1 < shares.size(); ++k) {
    const int w = static_cast<int>((gridWidth - kDiskMapDiskCellWidth) * shares[k]);
    widths.push_back(w);
    used += w;
  }
  widths.push_back(gridWidth - used);
  return widths;
}

TRowMove DiskMapRowKeyMove(TRowKey key, int line, int column, const std::vector<int>& columnCounts) {
  TRowMove move;
  const int lines = static_cast<int>(columnCounts.size());
  // A line outside the list, or a target cell that doesn't exist, leaves mkNone.
  if (line < 0 || line >= lines) return move;
  const int n = columnCounts[static_cast<size_t>(line)];
  auto select = [&](int l, int c) {
    // A cell only where the line exists and holds that column.
    if (l < 0 || l >= lines || c < 0 || c >= columnCounts[static_cast<size_t>(l)]) return;
    move.Kind = TRowMove::mkSelect;
    move.Line = l;
    move.Column = c;
  };
  auto nextRow = [&](bool down, bool firstCell) {
    move.Kind = TRowMove::mkNextRow;
    move.Down = down;
    move.SelectFirstCell = firstCell;
  };
  switch (key) {
    case TRowKey::rkLeft:
      if (column <= 0) break;
      if (column > 1) select(line, column - 1);
      else if (line > 0) select(line - 1, columnCounts[static_cast<size_t>(line - 1)] - 1);
      else select(line, 0);
      break;
    case TRowKey::rkRight:
      if (column == 0) select(0, 1);
      else if (column == n - 1) {
        if (line + 1 < lines) select(line + 1, 1);
      } else {
        select(line, column + 1);
      }
      break;
    // From the disk cell, Up and Down ask for the neighbouring row's first cell. From a volume
    // they go to column 1 of the adjacent line, and past the first or last line they ask for the
    // neighbouring row without its first cell.
    case TRowKey::rkUp:
      if (column == 0) nextRow(false, true);
      else if (line > 0) select(line - 1, 1);
      else nextRow(false, false);
      break;
    case TRowKey::rkDown:
      if (column == 0) nextRow(true, true);
      else if (line == lines - 1) nextRow(true, false);
      else select(line + 1, 1);
      break;
  }
  return move;
}

TBoxColors DiskBoxColors(int state) {
  // State 3 gives a blue border on grey and state 5 a near-white box; any other state leaves both
  // colours empty, so the row colour shows.
  if (state == 3) return {TRgb{0, 120, 215}, TRgb{217, 217, 217}};
  if (state == 5) return {TRgb{247, 247, 247}, TRgb{247, 247, 247}};
  return {};
}

TBoxColors VolumeBoxColors(int state, bool diskHighlighted) {
  // While the disk cell is highlighted, every volume box is drawn plain, whatever its own state.
  if (diskHighlighted) return {TRgb{217, 217, 217}, TRgb{247, 247, 247}};
  if (state == 3) return {TRgb{0, 120, 215}, TRgb{217, 217, 217}};
  if (state == 5) return {TRgb{217, 217, 217}, TRgb{247, 247, 247}};
  return {TRgb{217, 217, 217}, std::nullopt};
}

int CyclicTab(int value, int count) {
  // With count 4, -1 becomes 3 and any value above 3 becomes 0; an empty strip gives -1.
  if (count <= 0) return -1;
  if (value < 0) return count - 1;
  if (value > count - 1) return 0;
  return value;
}

TTabStripKeyResult TabStripKey(TTabKey key, bool ctrl, bool shift, bool stripFocused, int activeTab, int count) {
  TTabStripKeyResult r;
  switch (key) {
    // Tab acts only with Ctrl and leaves the wrap to CyclicTab through CyclicTo; Shift goes
    // backwards.
    case TTabKey::tkTab:
      if (!ctrl) break;
      r.Handled = true;
      r.CyclicTo = shift ? activeTab - 1 : activeTab + 1;
      break;
    case TTabKey::tkLeft:
      // Arrows act only while the strip has focus and are consumed even at the first or last tab,
      // where SetTab stays -1.
      if (!stripFocused) break;
      r.Handled = true;
      if (activeTab > 0) r.SetTab = activeTab - 1;
      break;
    case TTabKey::tkRight:
      if (!stripFocused) break;
      r.Handled = true;
      if (activeTab < count - 1) r.SetTab = activeTab + 1;
      break;
    case TTabKey::tkOther: break;
  }
  return r;
}
