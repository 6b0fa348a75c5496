#pragma once
// The decisions behind the disk map and the tab strip, as plain functions over plain data: which group a
// drive's row stands in, how a row's volumes are ordered and stacked on lines, how wide each volume box
// is, the colour of a file system, where an arrow key moves in a row, and what a key or a click does to
// the tab strip. The widgets only show what these decide.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"

class TDrives;

// ---- Colours ----

struct TRgb {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const TRgb&) const = default;
};

// Height of one line of a row, and the disk cell's width beside volumes.
inline constexpr int kDiskMapLineHeight = 74;
inline constexpr int kDiskMapDiskCellWidth = 160;

// The colour of a file system's triangle: none for an unknown file system, except grey for a drive found
// in unallocated space.
std::optional<TRgb> FileSystemTriangleColor(TFileSystem fileSystem, TReceivedType receivedType);

// One entry of the legend: its caption (empty: the language's "unallocated" text), colour and the file
// systems it stands for (none: always shown).
struct TLegendEntry {
  const char* Caption;
  TRgb Color;
  std::vector<TFileSystem> FileSystems;
};
// The fifteen candidate entries, in legend order.
const std::vector<TLegendEntry>& LegendEntries();
// The entries shown for a drive list: those with a file system present on any drive (hidden drives too),
// then the always-shown last one. Indexes into LegendEntries().
std::vector<int> LegendEntriesFor(const std::vector<TFileSystem>& presentFileSystems);

// ---- Rows and groups ----

// The group whose rows show drive `n`: 0 RAID member disks, 1 RAID volumes without a disk under them,
// 2 physical disks, 3 other top-level drives; -1 for no row (hidden, a sub-drive of nothing, a volume of
// a disk, a wrong number).
int DiskMapGroupOf(const TDrives& drives, int n);
// The rows of the map in display order: four passes over the drive list, one per group; only the first
// row of a group carries the group's header.
struct TDiskMapRowPlan {
  int DriveNumber;
  int Group;
  bool FirstOfGroup;
};
std::vector<TDiskMapRowPlan> PlanDiskMapRows(const TDrives& drives);

// ---- One row ----

// A volume waiting to be placed.
struct TItem {
  int aDriveNumber = -1;
  int64_t StartingSector = 0;
  int64_t SectorsCount = 0;
};
using TItems = std::vector<TItem>;

// Inserts `item` into `items`: walking back from the end it moves in front of every item that starts
// later and lies on the same device (`sameDevice`); otherwise it is appended.
void InsertVolumeItem(TItems& items, const TItem& item, const std::function<bool(int a, int b)>& sameDevice);

// The lines of a row: each line lists the volumes shown on it, left to right (the disk cell is not
// listed). An item goes to the first line whose last volume ends at or before its start, else to a new
// line. Without items the row has one empty line.
std::vector<std::vector<TItem>> DistributeItemsToLines(const TItems& items);

// The shares of the volumes of one line: the average of each size's share of the disk (`diskBytes`) and an
// equal share, scaled to add up to 1; equal shares when the disk's size is 0.
std::vector<double> ComputeCellShares(int64_t diskBytes, const std::vector<int64_t>& volumeBytes);

// Column widths of a line of `gridWidth` pixels: the disk cell (the whole width without volumes, else
// 160), then one per share; the last column takes the remainder, so the widths add up to the width.
std::vector<int> ColumnWidths(int gridWidth, const std::vector<double>& shares);

// What a deferred arrow key does in a row.
enum class TRowKey { rkLeft, rkRight, rkUp, rkDown };
struct TRowMove {
  enum TKind { mkNone, mkSelect, mkNextRow } Kind = mkNone;
  int Line = -1, Column = -1;              // mkSelect: the cell to make current
  bool Down = false, SelectFirstCell = false;  // mkNextRow: the neighbouring row asked for
  bool operator==(const TRowMove&) const = default;
};
// `line` is the line the key was pressed on, `column` its current column (-1 none); `columnCounts` holds
// every line's column count (disk cell included).
TRowMove DiskMapRowKeyMove(TRowKey key, int line, int column, const std::vector<int>& columnCounts);

// Border and inner colour of a box: `state` 1 normal, 3 current and focused, 5 current unfocused;
// `diskHighlighted` when the disk cell was last drawn in state 3 (volume boxes then stay plain).
struct TBoxColors {
  std::optional<TRgb> Border, Inner;  // empty: the row's own colour
};
TBoxColors DiskBoxColors(int state);
TBoxColors VolumeBoxColors(int state, bool diskHighlighted);

// ---- Tab strip ----

struct TTabStripKeyResult {
  bool Handled = false;
  int SetTab = -1;     // >= 0: the tab to make active (raising the change)
  int CyclicTo = -2;   // != -2: the value given to the cyclic selection
};
enum class TTabKey { tkTab, tkLeft, tkRight, tkOther };
TTabStripKeyResult TabStripKey(TTabKey key, bool ctrl, bool shift, bool stripFocused, int activeTab, int count);
// The tab a cyclic selection of `value` ends on.
int CyclicTab(int value, int count);
