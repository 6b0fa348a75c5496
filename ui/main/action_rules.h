#pragma once
// Which main-window commands are available: a pure decision over a snapshot of the selection, the view,
// the status flags and the drives concerned. The window takes the snapshot, asks for the decision and
// applies it to its actions in the order given (two rules read a value an earlier rule set).
#include <map>
#include <string>
#include <vector>

#include "engine/core/view_category.h"

// What the rules need to know about one drive number. Every predicate is false for an invalid number.
struct TActionDrive {
  bool Valid = false;
  bool Analysed = false;      // its Analysed or FullAnalysed state is not "none"
  bool FullAnalysed = false;  // its FullAnalysed state is not "none"
  bool SubDrive = false;
  bool Physical = false;
  bool Mounted = false;
  bool Raid = false;
  bool RaidZ = false;
  bool Plain = false;  // not a virtual partition, an LVM volume or a RAID-Z volume
  bool CanFindPartitions = false;
  bool CanBeSaved = false;
  bool CanCloseDisk = false;
};

// What the rules need to know about the file of a list item or a tree node.
struct TActionFile {
  bool Valid = false;  // a valid file number
  bool Folder = false;
  bool RootDir = false;      // a drive's root folder
  bool DeepAnalyse = false;  // a drive's deep-analysis folder
  TActionDrive Drive;        // the file's drive
};

struct TActionSnapshot {
  bool CanAnalyse = false;
  bool CanSaveFiles = false;
  bool AnalyseMasterShowing = false;
  bool ProgressShowing = false;
  TViewCategory Category = TViewCategory::vcFiles;

  // The file list: its selection and content.
  int Count = 0;           // selected items
  TActionFile Item;        // the first selected item (when Count > 0)
  bool ListEmpty = true;   // the list has no item at all
  bool SelectedDrivesCanBeSaved = false;  // the drive of every selected item can be imaged
  bool RecoveryListShown = false;

  // The folder tree's selected node.
  bool HasNode = false;
  int NodeData = 0;               // file number, or a negative group id
  TActionFile Node;
  bool NodeIsCustomFolder = false;      // the node of an entry of the custom folders
  bool NodeCanBeAnalysed = false;       // the node still waits for its analysis (placeholder child)

  TActionDrive Current;  // the current drive
  bool AnyDriveAnalysed = false;
  bool SearchScopeNotEmpty = false;
  bool EngineerMode = false;

  // Actions that open a dialog, tool or pane of another unit, and whether it is there now: one that is
  // missing keeps its action disabled whatever the rules say; one that is there leaves it to the rules.
  std::map<std::string, bool> Available;
};

enum class TActionProperty { apVisible, apEnabled, apCaption };

struct TActionChange {
  std::string Action;
  TActionProperty Property = TActionProperty::apEnabled;
  bool Value = false;
  int CaptionEntry = -1;  // apCaption: the entry of the Menu language section
};

// The properties to set, in the order they are set.
std::vector<TActionChange> DecideActionStates(const TActionSnapshot& s);

// The recovery rule: whether Recovery (and its tree twin) is available.
bool RecoveryEnabled(const TActionSnapshot& s);

// The sort action that a list column checks: by index 0 to 5, the drive-column twins (3 Free Size,
// 4 File System) when the list shows the drive columns. Empty for another index.
std::string SortActionOfColumn(int index, bool driveColumns);
