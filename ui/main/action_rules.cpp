/*
 * Decides the main window's command states from a snapshot, keeping no state between calls.
 * DecideActionStates builds an ordered list of property changes. It uses CanReopen for the reopen
 * targets and RecoveryEnabled for the recovery pair, then appends one enabled change for each
 * entry of Available. That change re-reads the rule values already in the list. SortActionOfColumn
 * maps a list column to its sort action on its own.
 */
#include "ui/main/action_rules.h"

#include "engine/core/folders.h"

namespace {

// Both ends are included; the tree's Mount Image command uses it to accept a node whose group id
// lies from ndPhysical to ndMyComputer.
bool IsGroupBetween(int data, int low, int high) { return data >= low && data <= high; }

// The target of Reopen: analysed again when it is an analysed drive's root or the deep-analysis folder
// of a fully analysed drive.
bool CanReopen(const TActionFile& f) {
  // A file that is not valid never reopens, whatever its drive flags say.
  if (!f.Valid) return false;
  // The root folder is checked first, so a file flagged both root and deep-analysis follows the
  // root rule; a sub-drive's root never reopens, even when analysed.
  if (f.RootDir) return !f.Drive.SubDrive && f.Drive.Analysed;
  if (f.DeepAnalyse) return f.Drive.FullAnalysed;
  return false;
}

}  // namespace

// With nothing selected, the tree node decides: a group node (negative data) never, a drive root
// only on a non-physical drive with a non-empty list. With items selected, only a group node
// outside search results blocks it. Example: Count 2, NodeData -3, vcFiles gives false; the same
// in vcSearchResults gives true.
bool RecoveryEnabled(const TActionSnapshot& s) {
  if (s.Count == 0) {
    if (!s.HasNode || s.NodeData < 0) return false;
    if (s.Node.Valid && s.Node.RootDir) return !s.Node.Drive.Physical && !s.ListEmpty;
    // A custom folder is recovered once its analysis has listed it.
    if (s.NodeIsCustomFolder) return !s.NodeCanBeAnalysed;
    return true;
  }
  return !(s.HasNode && s.NodeData < 0 && s.Category != TViewCategory::vcSearchResults);
}

std::vector<TActionChange> DecideActionStates(const TActionSnapshot& s) {
  std::vector<TActionChange> out;
  auto set = [&](const char* action, TActionProperty property, bool value) {
    out.push_back(TActionChange{action, property, value, -1});
  };
  constexpr auto kVisible = TActionProperty::apVisible;
  constexpr auto kEnabled = TActionProperty::apEnabled;

  // An analysis or a recovery is running; most drive commands below are hidden or disabled while
  // either runs.
  const bool busy = s.CanAnalyse || s.CanSaveFiles;
  const bool drivesView = s.Category == TViewCategory::vcDrives;
  const bool hasItem = s.Count > 0;
  const bool rootNode = s.HasNode && s.Node.Valid && s.Node.RootDir;
  // In the drives view the rules below read the first selected item's drive; in every other view
  // they read s.Current.
  const TActionDrive& itemDrive = s.Item.Drive;
  const TActionDrive& nodeDrive = s.Node.Drive;

  // 1 to 4: open, reopen, stop.
  set("actOpen", kVisible, s.Count == 1 && s.Item.Valid && s.Item.Folder);
  // With two or more items selected no single target exists, so reopen stays false.
  bool reopen = false;
  if (!busy) {
    if (s.Count == 1) reopen = CanReopen(s.Item);
    else if (s.Count == 0 && s.HasNode) reopen = CanReopen(s.Node);
  }
  set("actReopen", kVisible, reopen);
  set("actFoldersReopen", kVisible, !busy && s.HasNode && CanReopen(s.Node));
  set("actStopAnalyse", kVisible, s.CanAnalyse);
  // 5: arrays are reconstructed through the analyse command, never from here.
  set("actRaidConstructor", kVisible, false);
  set("actRaidConstructor", kEnabled, false);
  // 6 to 10.
  set("actMaster", kEnabled, !s.CanAnalyse || s.AnalyseMasterShowing || s.ProgressShowing);
  const bool recovery = RecoveryEnabled(s);
  set("actRecovery", kEnabled, recovery);
  set("actFoldersRecovery", kEnabled, recovery);
  set("actAddToRecoveryList", kVisible, recovery && hasItem);
  // Exactly one selected item, or with nothing selected any tree node.
  const bool properties = hasItem ? s.Count == 1 : s.HasNode;
  set("actProperties", kEnabled, properties);
  set("actFoldersProperties", kEnabled, properties);
  // 11.
  set("actSaveAnalysisInfo", kEnabled, s.AnyDriveAnalysed);
  // 12, 13: partitions.
  set("actFindPartitions", kEnabled,
      !busy && s.HasNode && (drivesView ? hasItem && itemDrive.CanFindPartitions : s.Current.CanFindPartitions));
  set("actFoldersFindPartitions", kVisible, !busy && rootNode && nodeDrive.CanFindPartitions);
  // 14 to 17: virtual partitions.
  set("actCreateVirtualPartition", kEnabled, !busy && s.HasNode);
  set("actCreateVirtualPartition", kVisible, !busy && (drivesView ? !hasItem || itemDrive.Plain : s.Current.Plain));
  set("actFoldersCreateVirtualPartition", kEnabled, !busy);
  set("actFoldersCreateVirtualPartition", kVisible, !busy && rootNode && nodeDrive.Plain);
  // 18 to 22: images.
  set("actCreateImage", kEnabled,
      !busy && s.HasNode &&
          (drivesView ? !s.ListEmpty && hasItem && s.SelectedDrivesCanBeSaved : s.Current.CanBeSaved));
  set("actFoldersCreateImage", kVisible, !busy && rootNode && !nodeDrive.RaidZ);
  set("actMountImage", kEnabled, !busy);
  set("actFoldersMountImage", kVisible, !busy && s.HasNode && IsGroupBetween(s.NodeData, ndPhysical, ndMyComputer));
  set("actUnmountImage", kEnabled,
      !busy && s.HasNode && (drivesView ? hasItem && itemDrive.Mounted : s.Current.Mounted));
  // 23, 24: closing drives.
  set("actCloseDisk", kVisible,
      !busy && s.HasNode && (drivesView ? hasItem && itemDrive.CanCloseDisk : s.Current.CanCloseDisk));
  set("actFoldersCloseDisk", kVisible, !busy && rootNode && nodeDrive.CanCloseDisk);
  // 25, 26.
  set("actFindFile", kEnabled, s.SearchScopeNotEmpty);
  set("actAddCustomFolder", kEnabled, !s.CanAnalyse);
  // 27, 28: the hex viewer opens drives and files, not folders.
  bool hex = false;
  if (!busy && s.HasNode) {
    // Count is at least 1 here, so "<= 1" means exactly one item: a drive root not on RAID-Z, or
    // any file that is no folder.
    if (hasItem)
      hex = s.Count <= 1 && ((s.Item.Valid && s.Item.RootDir && !itemDrive.RaidZ) || (s.Item.Valid && !s.Item.Folder));
    else
      hex = rootNode && !nodeDrive.RaidZ;
  }
  set("actHexViewer", kEnabled, hex);
  set("actFoldersHexViewer", kVisible, !busy && rootNode && !nodeDrive.RaidZ);
  // 29: the location of a search result, named for a folder or a file.
  const bool location = s.Category == TViewCategory::vcSearchResults && s.Count == 1;
  set("actFoundFileLocation", kVisible, location);
  // The caption entry is 80 for a folder and 81 for anything else.
  if (location)
    out.push_back(TActionChange{"actFoundFileLocation", TActionProperty::apCaption, true,
                                s.Item.Valid && s.Item.Folder ? 80 : 81});
  // 30.
  set("actPreviewFullScreen", kVisible,
      s.Category == TViewCategory::vcFiles && s.Count == 1 && s.Item.Valid && !s.Item.Folder);
  // 31 to 33: engineer tools, on a single physical disk.
  const bool engineer = s.EngineerMode && s.Count == 1 && s.Item.Valid && itemDrive.Valid && itemDrive.Physical;
  set("actEngineerRaidWriteBlocks", kVisible, engineer && !itemDrive.Raid);
  set("actEngineerRaidReadBlocks", kVisible, engineer && itemDrive.Raid);
  set("actEngineerRaidsInfo", kVisible, s.EngineerMode && s.Count == 0);

  // A command whose dialog is missing stays disabled; one whose dialog is there keeps its rule's value.
  for (const auto& [action, available] : s.Available) {
    // An action that no rule set starts enabled; the inner loop has no break, so the last enabled
    // change for that name wins.
    bool enabled = true;
    for (const TActionChange& c : out)
      if (c.Property == kEnabled && c.Action == action) enabled = c.Value;
    // Appended after the rule's own change, so applying the list in order leaves a missing
    // dialog's action disabled. Example: a rule sets true, Available is false, and false is
    // applied last.
    out.push_back(TActionChange{action, kEnabled, enabled && available, -1});
  }
  return out;
}

// Only columns 3 and 4 depend on driveColumns: index 3 with drive columns gives actSortByFreeSize,
// without them actSortByStatus.
std::string SortActionOfColumn(int index, bool driveColumns) {
  switch (index) {
    case 0: return "actSortByName";
    case 1: return "actSortByType";
    case 2: return "actSortBySize";
    case 3: return driveColumns ? "actSortByFreeSize" : "actSortByStatus";
    case 4: return driveColumns ? "actSortByFileSystem" : "actSortByModified";
    case 5: return "actSortByCreated";
    default: return {};
  }
}
