#pragma once
// What the status bar's grid says about the selection, worked out from a snapshot of the window's state so
// it can be reasoned about (and tested) without widgets or the engine's global lists. The main window takes
// the snapshot; ApplyStatusRows writes the result into the status bar.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/text.h"

class TfrStatusBar;

// One grid row: a caption with a value, or (size > 0) a caption with a usage bar of size and free size.
struct TStatusRow {
  std::string Caption;
  std::string Value;
  int64_t Size = 0;
  int64_t FreeSize = 0;
  bool operator==(const TStatusRow&) const = default;
};

// A drive as the describers need it, its engine look-ups already made.
struct TStatusDrive {
  std::string Caption;
  std::string TypeCaption;
  std::string SystemName;  // file-system name; empty when the drive has none
  std::string Serial;
  std::string MountPath;
  bool Physical = false;
  bool Volume = false;  // a volume or a found partition: one that can show its free space
  int64_t Size = 0;
  int64_t FreeSize = -1;
  int64_t FirstSector = 0;
  int64_t SectorsCount = 0;
  int64_t BytesPerSector = 0;
  // RAID parameters as texts; a row is left out when its text is empty (or its number below 0 / not above 0).
  bool Raid = false;
  std::string RaidType;
  std::string RaidBlockOrder;
  std::string RaidBlockSize;
  int64_t RaidDisksInGroup = -1;
  int64_t RaidRotateParity = 0;
  std::string RaidStatus;
};

// A file or folder entry, with its kind and location resolved.
struct TStatusFile {
  std::string Name;
  std::string TypeName;  // the kind a file of this name has
  bool Folder = false;
  bool DiskIcon = false;  // shown with a disk icon (a drive's root among sub-drives and the like)
  bool Deleted = false;
  bool RootDir = false;
  int DriveNumber = -1;
  TDateTime Modified = 0;
  TDateTime Created = 0;
  int64_t Size = 0;
  std::string MountPath;
  std::string Location;  // path of the tree node of its parent folder; used only for search results
};

struct TStatusComputer {
  std::string ComputerName, UserName, OsName, CpuName;
  int64_t RamSize = 0;
};

enum class TStatusNode { None, Computer, CustomFolders, Group, Drive, File };
enum class TStatusView { Other, SearchResults, SubDrives };

struct TStatusSnapshot {
  bool Recovering = false;
  bool Analysing = false;
  bool ProgressShowing = false;  // the modal analysis progress window is up
  TStatusView View = TStatusView::Other;
  std::string SearchText;
  int64_t ListCount = 0;
  // While analysing: the drive and the files found so far.
  TStatusDrive CurrentDrive;
  int64_t FoundCount = 0;
  // The selected tree node.
  TStatusNode Node = TStatusNode::None;
  std::string NodeCaption;
  int64_t NodeChildCount = 0;
  bool NodeDeletedFolder = false;  // the node shows the deleted-folder icon
  TStatusComputer Computer;
  TStatusDrive NodeDrive;  // Node == Drive
  TStatusFile NodeFile;    // Node == File
  // The selected list items, read only when the description needs them (a large selection never is).
  int64_t SelectedCount = 0;
  std::function<std::vector<TStatusFile>()> SelectedFiles;
  // The drives of the selected items: when the list shows drives, or the roots among sub-drives.
  std::function<std::vector<TStatusDrive>()> SelectedDrives;
};

// Above this many list items, a multi-selection is described by its count only.
inline constexpr int64_t kStatusWalkLimit = 1024;

std::vector<TStatusRow> DescribeSelection(const TStatusSnapshot& s);

// Describers, also used on their own by the analysis hint.
std::vector<TStatusRow> DescribeDrives(const std::vector<TStatusDrive>& drives);
std::vector<TStatusRow> DescribeFiles(const std::vector<TStatusFile>& files, bool deletedFolder, int64_t itemCount,
                                      bool searchResults);
// The found-files row while an analysis runs: empty until files were found.
TStatusRow FoundFilesRow(int64_t foundCount);
// The analysis progress window's counter line.
std::string AnalyseProgressFoundText(int64_t foundCount);

// The status bar's icon while nothing runs: the search icon over search results; else the icon of the one
// selected list item; else that of the selected tree node; else none (-1). `selectedItems` is the number of
// selected list items, `itemImage` the image of the single one, `nodeImage` that of the tree node (-1: none
// selected).
int StatusIconIndex(bool searchResults, int searchIcon, int64_t selectedItems, int itemImage, int nodeImage);

// Rewrites the grid with `rows`, the status bar's drawing suspended meanwhile.
void ApplyStatusRows(TfrStatusBar& bar, const std::vector<TStatusRow>& rows);
