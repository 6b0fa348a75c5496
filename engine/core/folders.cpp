/*
 * Builds and maintains a folder tree view that mirrors folder entries of the global Files list.
 * Each TFolder in List pairs a file number (Id) with its tree node (TN), and each node's data
 * holds that file number or one of the nd* markers. Folders fill lazily: a node with an
 * ndPlaceholder first child is still unfilled, and FillNode swaps that placeholder for its child
 * folders, each with its own placeholder. Before nodes are deleted, every TN that points into them
 * is nulled, and MoveFileNumbers shifts Ids and node data when file numbers are removed. Custom
 * folders get synthetic entries with FirstCluster fcCustomFolder, which LinkCustomFolder later
 * points at the real folder's first cluster.
 */
#include "engine/core/folders.h"

#include <algorithm>

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/file_paths.h"
#include "engine/core/hooks.h"

TFolders Folders;
// Busy flags for the folder tree and the file list. FillNodes restores the normal cursor only when
// neither is set.
bool IsFolderTreeBusy = false;
bool IsFileListBusy = false;

namespace {
// Compared with the results of drivelink::Analysed and drivelink::FullAnalysed: a drive counts as
// analysed when either one differs from this value.
constexpr int aiNone = 0;
}  // namespace

// Adds a child node with the file's name and icon, stores the file number as the node's data, and
// records the pair in List. No placeholder is added here; FillNode adds one after a successful
// call.
bool TFolders::Add(TTreeNode parent, int fileNumber) {
  if (!FolderTreeView || Files.IsWrongNumber(fileNumber)) return false;
  try {
    const TFileInfo& f = Files.List[fileNumber].FileInfo;
    TFolder entry;
    entry.Id = fileNumber;
    entry.TN = FolderTreeView->AddChild(parent, f.strName, f.IconIndex, fileNumber);
    FolderTreeView->SetSelectedIndex(entry.TN, f.IconIndex);
    List.push_back(entry);
    return true;
  } catch (...) {
    return false;
  }
}

// Appends a synthetic folder entry to Files.List. Its ParentCluster is fcUnselected, so ClearDrive
// with deleteDrive false keeps it. Its node is sorted among its siblings and given a placeholder
// so it can be filled on expand. Returns null without a tree or on a throw.
TTreeNode TFolders::AddParent(const std::string& caption, int driveNumber, int64_t firstCluster, int imageIndex,
                              TTreeNode parent) {
  if (!FolderTreeView) return nullptr;
  try {
    TFile file;
    TFiles::ClearInfo(file.FileInfo, driveNumber);
    file.ParentCluster = fcUnselected;
    file.FileInfo.blnFolder = true;
    file.FileInfo.FirstCluster = firstCluster;
    file.FileInfo.strName = caption;
    file.FileInfo.IconIndex = imageIndex;
    Files.List.push_back(std::move(file));
    // The new entry's file number is the last index after the push_back.
    const int number = static_cast<int>(Files.List.size() - 1);
    TFolder entry;
    entry.Id = number;
    entry.TN = FolderTreeView->AddChild(parent, caption, imageIndex, number);
    FolderTreeView->SetSelectedIndex(entry.TN, imageIndex);
    List.push_back(entry);
    if (parent) FolderTreeView->SortChildren(parent);
    AddNil(entry.TN);
    PumpEvents();
    return entry.TN;
  } catch (...) {
    return nullptr;
  }
}

// Uses the drive's first root-directory entry. Its old subtree is dropped and it gets a new node
// under parent, with the new caption and icon and the same Id. Returns null if the drive has no
// such entry.
TTreeNode TFolders::UpdateParent(const std::string& caption, int driveNumber, int imageIndex, TTreeNode parent) {
  if (!FolderTreeView) return nullptr;
  for (auto& fe : List) {
    if (Files.IsWrongNumber(fe.Id)) continue;
    const TFileInfo& f = Files.List[fe.Id].FileInfo;
    if (f.aDriveNumber != driveNumber || !TFiles::IsRootDir(f)) continue;
    if (fe.TN) DeleteNode(fe.TN);
    // DeleteNode cleared the TN of this and every deeper entry; `fe` is still valid (List unchanged).
    fe.TN = FolderTreeView->AddChild(parent, caption, imageIndex, fe.Id);
    FolderTreeView->SetSelectedIndex(fe.TN, imageIndex);
    TTreeNode node = fe.TN;
    if (parent) FolderTreeView->SortChildren(parent);
    AddNil(node);
    PumpEvents();
    return node;
  }
  return nullptr;
}

// The empty-caption ndPlaceholder child marks the node as unfilled. NodeCanBeAnalysed looks for it
// as the first child.
void TFolders::AddNil(TTreeNode parent) {
  if (!FolderTreeView || !parent) return;
  TTreeNode n = FolderTreeView->AddChild(parent, "", -1, ndPlaceholder);
  FolderTreeView->SetSelectedIndex(n, -1);
}

// Deletes the first child only when it is the placeholder; NodeCanBeAnalysed also covers a missing
// tree or node.
void TFolders::DeleteNil(TTreeNode node) {
  if (NodeCanBeAnalysed(node)) FolderTreeView->Delete(FolderTreeView->FirstChild(node));
}

bool TFolders::NodeCanBeAnalysed(TTreeNode node) const {
  if (!FolderTreeView || !node || FolderTreeView->ChildCount(node) < 1) return false;
  return FolderTreeView->Data(FolderTreeView->FirstChild(node)) == ndPlaceholder;
}

// Linear search over List. Returns -1 for null or unknown nodes; AnalyseNode uses this to tell
// whether a node survived re-analysis.
int TFolders::IndexOfNode(TTreeNode node) const {
  if (!node) return -1;
  for (size_t i = 0; i < List.size(); ++i)
    if (List[i].TN == node) return static_cast<int>(i);
  return -1;
}

// Clears the TN of every entry whose node is `node` or one of its descendants and fires
// OnBeforeNodeDeleted for each of them (descendants first), without deleting anything.
void TFolders::ClearNodeEntries(TTreeNode node) {
  if (!node) return;
  // The stack walk puts every node after its ancestors in order, so the reversed loop below visits
  // descendants before their parents.
  std::vector<TTreeNode> order;
  std::vector<TTreeNode> stack{node};
  while (!stack.empty()) {
    TTreeNode n = stack.back();
    stack.pop_back();
    order.push_back(n);
    for (TTreeNode c = FolderTreeView->FirstChild(n); c; c = FolderTreeView->NextSibling(c)) stack.push_back(c);
  }
  // Handles are cleared in List and in CustomFolders, so NodeOfFile, Delete and the custom-folder
  // code never touch a node that is about to be deleted.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (OnBeforeNodeDeleted) OnBeforeNodeDeleted(*it);
    for (auto& fe : List)
      if (fe.TN == *it) fe.TN = nullptr;
    for (auto& cf : CustomFolders)
      if (cf.TN == *it) cf.TN = nullptr;
  }
}

// List entries stay in place; only their TN handles are cleared before the subtree is deleted.
void TFolders::DeleteNode(TTreeNode node) {
  if (!FolderTreeView || !node) return;
  ClearNodeEntries(node);
  FolderTreeView->Delete(node);
}

// Puts the new folder under the first visible node on the same drive whose FirstCluster equals the
// new file's ParentCluster; if there is none, nothing happens. The parent is expanded only when
// this is its first child, no partition-recovery analysis is running, analysis info isn't loading,
// and the master-showing hook exists and returns false.
void TFolders::AddDeep(int fileNumber) {
  if (!FolderTreeView || Files.IsWrongNumber(fileNumber)) return;
  try {
    const TFile& nf = Files.List[fileNumber];
    for (const auto& fe : List) {
      if (Files.IsWrongNumber(fe.Id) || !fe.TN) continue;
      const TFileInfo& f = Files.List[fe.Id].FileInfo;
      if (f.aDriveNumber != nf.FileInfo.aDriveNumber || f.FirstCluster != nf.ParentCluster) continue;
      TTreeNode node = fe.TN;
      Add(node, fileNumber);
      FolderTreeView->SortChildren(node);
      if (!IsPartRecAnalyse() && !IsLoadingAnalysisInfo && Files.OnGetIsMasterShowing &&
          !Files.OnGetIsMasterShowing() && FolderTreeView->ChildCount(node) == 1)
        FolderTreeView->SetExpanded(node, true);
      return;
    }
  } catch (...) {
  }
}

// ndBlank nodes are empty separators between root groups.
void TFolders::AddUnselectedNode() {
  if (FolderTreeView) FolderTreeView->AddChild(nullptr, "", -1, ndBlank);
}

void TFolders::InsertUnselectedNode(TTreeNode sibling) {
  if (FolderTreeView) FolderTreeView->InsertBefore(sibling, "", -1, ndBlank);
}

// Returns the existing root group with this data if there is one. With atTop, a blank node is
// added and the group is inserted before the current first root node. Otherwise the group is
// appended at root level and followed by a blank separator.
TTreeNode TFolders::AddGroup(int data, const std::string& caption, int icon, bool atTop) {
  if (!FolderTreeView) return nullptr;
  if (TTreeNode existing = GetRootGroupNode(data)) return existing;
  TTreeNode node;
  if (atTop) {
    InsertUnselectedNode(nullptr);
    node = FolderTreeView->InsertBefore(FolderTreeView->First(), caption, icon, data);
  } else {
    node = FolderTreeView->AddChild(nullptr, caption, icon, data);
    AddUnselectedNode();
  }
  FolderTreeView->SetSelectedIndex(node, icon);
  return node;
}

// Unlike AddGroup, this does not look for an existing node, so each call adds another root node
// and separator.
TTreeNode TFolders::AddCustomFoldersRoot() {
  if (!FolderTreeView) return nullptr;
  TTreeNode node = FolderTreeView->AddChild(nullptr, EngineText("e_General", 10), EngineIcons.FolderNormal,
                                            ndCustomFolders);
  FolderTreeView->SetSelectedIndex(node, EngineIcons.FolderNormal);
  AddUnselectedNode();
  return node;
}
TTreeNode TFolders::AddMyComputer() {
  return AddGroup(ndMyComputer, EngineText("e_General", 15), EngineIcons.MyComputer, false);
}
TTreeNode TFolders::AddPhysicalDrives() {
  return AddGroup(ndPhysical, EngineText("e_Drives", 1), EngineIcons.DiskNormal, false);
}
TTreeNode TFolders::AddFoundPartitions() {
  return AddGroup(ndFound, EngineText("e_Drives", 2), EngineIcons.DiskNormal, false);
}
TTreeNode TFolders::AddMountedPartitions() {
  return AddGroup(ndMounted, EngineText("e_Drives", 3), EngineIcons.DiskMounted, false);
}
TTreeNode TFolders::AddRaidPhysicalDrives() {
  return AddGroup(ndRaidMembers, EngineText("e_Raid", 0), EngineIcons.DiskNormal, true);
}
TTreeNode TFolders::AddRaidVolumes() {
  return AddGroup(ndRaidVolumes, EngineText("e_Raid", 1), EngineIcons.DiskNormal, true);
}

// Scans only the root level.
TTreeNode TFolders::GetRootGroupNode(int nodeData) const {
  if (!FolderTreeView) return nullptr;
  for (TTreeNode n = FolderTreeView->First(); n; n = FolderTreeView->NextSibling(n))
    if (FolderTreeView->Data(n) == nodeData) return n;
  return nullptr;
}

// Removes a group only when it has no children, together with the blank separator right after it.
// OnBeforeNodeDeleted fires for the group alone.
void TFolders::DeleteRootGroupNode(int nodeData) {
  TTreeNode group = GetRootGroupNode(nodeData);
  if (!group || FolderTreeView->ChildCount(group) > 0) return;
  TTreeNode next = FolderTreeView->NextSibling(group);
  if (next && FolderTreeView->Data(next) == ndBlank) FolderTreeView->Delete(next);
  if (OnBeforeNodeDeleted) OnBeforeNodeDeleted(group);
  FolderTreeView->Delete(group);
}

// Returns the first entry with this file number that still has a node.
TTreeNode TFolders::NodeOfFile(int fileNumber) const {
  for (const auto& fe : List)
    if (fe.Id == fileNumber && fe.TN) return fe.TN;
  return nullptr;
}

// Stops at the drive's first root-directory entry and returns its TN even when that handle is
// null.
TTreeNode TFolders::GetRootNode(int driveNumber) const {
  for (const auto& fe : List) {
    if (Files.IsWrongNumber(fe.Id)) continue;
    const TFileInfo& f = Files.List[fe.Id].FileInfo;
    if (f.aDriveNumber == driveNumber && TFiles::IsRootDir(f)) return fe.TN;
  }
  return nullptr;
}

// Finds the root node of the drive whose sub-drive list contains subDriveNumber.
TTreeNode TFolders::GetSubDriveParentNode(int subDriveNumber) const {
  for (const auto& fe : List) {
    if (Files.IsWrongNumber(fe.Id)) continue;
    const TFileInfo& f = Files.List[fe.Id].FileInfo;
    if (!TFiles::IsRootDir(f) || drivelink::IsWrongDrive(f.aDriveNumber)) continue;
    auto subs = drivelink::SubDrives(f.aDriveNumber);
    if (std::find(subs.begin(), subs.end(), subDriveNumber) != subs.end()) return fe.TN;
  }
  return nullptr;
}

// The node's data is a folder's file number. Its children are the file numbers
// drivelink::GetParentClusters gives for the folder's drive and first cluster. The placeholder is
// kept only for a deep-analysis folder with no children, so that folder stays expandable.
void TFolders::FillNode(TTreeNode node) {
  if (!FolderTreeView || !node) return;
  const int data = FolderTreeView->Data(node);
  if (Files.IsWrongNumber(data)) return;
  const TFileInfo& f = Files.List[data].FileInfo;
  const std::vector<int64_t> children = drivelink::GetParentClusters(f.aDriveNumber, f.FirstCluster);
  if (!(TFiles::IsDeepAnalyse(f) && children.empty())) DeleteNil(node);
  if (!children.empty()) {
    bool unfilled = true;
    // Nodes without a valid file number, deep-analysis nodes and root directories are ignored. Any
    // other existing child means the node is already filled, which stops a second fill from adding
    // duplicates.
    for (TTreeNode c = FolderTreeView->FirstChild(node); c; c = FolderTreeView->NextSibling(c)) {
      int cd = FolderTreeView->Data(c);
      if (Files.IsWrongNumber(cd)) continue;
      if (Files.IsDeepAnalyse(cd) || Files.IsRootDir(cd)) continue;
      unfilled = false;
      break;
    }
    if (unfilled) {
      const int drive = f.aDriveNumber;
      for (int64_t n : children) {
        if (Files.IsWrongNumber(static_cast<int>(n))) continue;
        const TFileInfo& c = Files.List[n].FileInfo;
        if (!c.blnFolder) continue;
        // A deep-analysis child is skipped once the drive already has a deep-analysis folder in
        // List.
        if (TFiles::IsDeepAnalyse(c) && HasDeepAnalyseFolder(drive)) continue;
        // List.back() is the entry Add just pushed, and it gets its own placeholder.
        if (Add(node, static_cast<int>(n))) AddNil(List.back().TN);
      }
    }
  }
  FolderTreeView->SortChildren(node);
}

// True when any listed entry on the drive is a deep-analysis folder.
bool TFolders::HasDeepAnalyseFolder(int driveNumber) const {
  for (const auto& fe : List) {
    if (Files.IsWrongNumber(fe.Id)) continue;
    const TFileInfo& f = Files.List[fe.Id].FileInfo;
    if (f.aDriveNumber == driveNumber && TFiles::IsDeepAnalyse(f)) return true;
  }
  return false;
}

// Goes on only while the first child still has its placeholder, then fills each child of node one
// level down. More than 48 children switches on the busy cursor when allowed. A throw is
// swallowed, so the flag and cursor are still reset below.
void TFolders::FillNodes(TTreeNode node, bool canChangeCursor) {
  if (!FolderTreeView || !node) return;
  TTreeNode first = FolderTreeView->FirstChild(node);
  if (!first || !NodeCanBeAnalysed(first)) return;
  try {
    std::vector<TTreeNode> kids;
    for (TTreeNode c = first; c; c = FolderTreeView->NextSibling(c)) kids.push_back(c);
    if (canChangeCursor && kids.size() > 48) {
      if (OnSetBusyCursor) OnSetBusyCursor(true);
      IsFolderTreeBusy = true;
      PumpEvents();
    }
    for (TTreeNode c : kids) FillNode(c);
  } catch (...) {
  }
  if (canChangeCursor) {
    IsFolderTreeBusy = false;
    // The cursor is restored only if the file list isn't busy too.
    if (!IsFileListBusy && OnSetBusyCursor) OnSetBusyCursor(false);
  }
  PumpEvents();
}

// Fills the node and then its children, so each child shows correctly whether it can expand. After
// that, the custom folders of the node's drive are linked and refilled.
void TFolders::FillDriveNodes(TTreeNode node) {
  if (!FolderTreeView || !node) return;
  FillNode(node);
  FillNodes(node, false);
  const int data = FolderTreeView->Data(node);
  if (Files.IsWrongNumber(data)) return;
  const int drive = Files.List[data].FileInfo.aDriveNumber;
  LinkCustomFolders(drive);
  RefillCustomFolders(drive);
}

// runAnalysis shows the progress UI through the hooks, and returns false if it is already showing,
// or else analyses the drive at once. A custom-folder node runs the analysis, fills from the drive
// root and returns true. If progress is already showing, a custom-folder node falls through and
// gets false.
bool TFolders::AnalyseNode(TTreeNode node, bool canShowProgress) {
  if (!FolderTreeView || !node) return false;
  try {
    const int data = FolderTreeView->Data(node);
    if (Files.IsWrongNumber(data)) return false;
    const int drive = Files.List[data].FileInfo.aDriveNumber;
    auto isCustom = std::any_of(CustomFolders.begin(), CustomFolders.end(),
                                [&](const TCustomFolder& cf) { return cf.TN == node; });
    auto runAnalysis = [&]() -> bool {
      if (canShowProgress) {
        if (OnGetIsAnalyseProgressShowing && OnGetIsAnalyseProgressShowing()) return false;
        if (OnShowAnalyseProgress) OnShowAnalyseProgress(drive);
      } else {
        AnalyseDrive(drive);
      }
      return true;
    };
    if (isCustom) {
      bool showing = canShowProgress && OnGetIsAnalyseProgressShowing && OnGetIsAnalyseProgressShowing();
      if (!showing) {
        runAnalysis();
        if (TTreeNode root = GetRootNode(drive)) FillDriveNodes(root);
        return true;
      }
    }
    // During partition-recovery analysis the node is collapsed and its placeholder dropped before
    // the analysis runs.
    if (IsPartRecAnalyse()) {
      FolderTreeView->SetExpanded(node, false);
      DeleteNil(node);
    }
    if (!runAnalysis()) return false;
    // Analysing the drive again rebuilds its nodes: a folder's node may be gone, and the fill then starts
    // from the drive's root.
    if (IndexOfNode(node) < 0) node = GetRootNode(drive);
    if (node) FillDriveNodes(node);
    return true;
  } catch (...) {
    return false;
  }
}

// OnBeforeCleared runs first. The drive's custom-folder nodes lose their children but are kept.
// When the drive itself is deleted, custom folders moved onto it as a sub-drive go back to the
// parent drive. The first root-directory node of the drive is then deleted, or only emptied when
// deleteDrive is false.
void TFolders::ClearDrive(int driveNumber, bool deleteDrive) {
  if (List.empty()) return;
  try {
    if (OnBeforeCleared) OnBeforeCleared(driveNumber, deleteDrive);
    if (FolderTreeView)
      for (auto& cf : CustomFolders)
        if (!Files.IsWrongNumber(cf.FileIndex) && Files.List[cf.FileIndex].FileInfo.aDriveNumber == driveNumber && cf.TN) {
          for (TTreeNode c = FolderTreeView->FirstChild(cf.TN); c; c = FolderTreeView->NextSibling(c)) ClearNodeEntries(c);
          FolderTreeView->DeleteChildren(cf.TN);
        }
    if (deleteDrive) ReturnCustomFolders(driveNumber);
    for (auto& fe : List) {
      if (Files.IsWrongNumber(fe.Id) || !fe.TN) continue;
      const TFileInfo& f = Files.List[fe.Id].FileInfo;
      if (f.aDriveNumber != driveNumber || !TFiles::IsRootDir(f)) continue;
      if (FolderTreeView) {
        if (deleteDrive) {
          DeleteNode(fe.TN);
        } else {
          for (TTreeNode c = FolderTreeView->FirstChild(fe.TN); c; c = FolderTreeView->NextSibling(c)) ClearNodeEntries(c);
          FolderTreeView->DeleteChildren(fe.TN);
        }
      }
      break;
    }
    // Remove the drive's entries in runs from the top.
    int runStart = -1, runEnd = -1;
    auto matches = [&](const TFolder& fe) {
      if (Files.IsWrongNumber(fe.Id)) return false;
      const TFile& f = Files.List[fe.Id];
      if (f.FileInfo.aDriveNumber != driveNumber) return false;
      // Without deleteDrive, entries made by AddParent (ParentCluster fcUnselected) survive, so
      // the root and custom-folder entries are kept.
      return deleteDrive || f.ParentCluster != fcUnselected;
    };
    // Adjacent matching indices are merged into one Delete. For example, matches at 7, 6, 5 and 2
    // give Delete(5, 3) when 2 is reached, then Delete(2, 1) after the loop. Working from the top
    // keeps lower indices valid.
    for (int i = static_cast<int>(List.size()) - 1; i >= 0; --i) {
      if (!matches(List[i])) continue;
      if (runEnd >= 0 && runStart == i + 1) {
        runStart = i;
        continue;
      }
      if (runEnd >= 0) Delete(runStart, runEnd - runStart + 1);
      runStart = runEnd = i;
    }
    if (runEnd >= 0) Delete(runStart, runEnd - runStart + 1);
  } catch (...) {
  }
}

// Among entries on the drive that are marked aDeepAnalyse, the deep-analysis folder itself stays
// and loses only its placeholder. All the others are removed in runs, as in ClearDrive.
void TFolders::ClearDeep(int driveNumber) {
  try {
    int runStart = -1, runEnd = -1;
    for (int i = static_cast<int>(List.size()) - 1; i >= 0; --i) {
      const TFolder& fe = List[i];
      bool match = false;
      if (!Files.IsWrongNumber(fe.Id)) {
        const TFileInfo& f = Files.List[fe.Id].FileInfo;
        if (f.aDriveNumber == driveNumber && f.aDeepAnalyse) {
          if (TFiles::IsDeepAnalyse(f)) {
            if (FolderTreeView && fe.TN) {
              // Only its placeholder child goes; carved-type nodes are removed with their entries below.
              TTreeNode first = FolderTreeView->FirstChild(fe.TN);
              if (first && FolderTreeView->Data(first) == ndPlaceholder) FolderTreeView->Delete(first);
            }
          } else {
            match = true;
          }
        }
      }
      if (!match) continue;
      if (runEnd >= 0 && runStart == i + 1) {
        runStart = i;
        continue;
      }
      if (runEnd >= 0) Delete(runStart, runEnd - runStart + 1);
      runStart = runEnd = i;
    }
    if (runEnd >= 0) Delete(runStart, runEnd - runStart + 1);
  } catch (...) {
  }
}

// A range that is empty or out of range is ignored. Nodes are deleted from last to first.
// DeleteNode nulls the TN of every entry in that subtree, so later entries in the range whose node
// was a descendant are skipped. Files.List is not touched.
void TFolders::Delete(int index, int count) {
  if (count <= 0 || index < 0 || IsWrongNumber(index + count - 1)) return;
  for (int i = index + count - 1; i >= index; --i)
    if (List[i].TN && FolderTreeView) {
      TTreeNode n = List[i].TN;
      DeleteNode(n);
    }
  List.erase(List.begin() + index, List.begin() + index + count);
}

// Shifts every Id, node data value and custom-folder FileIndex above the removed range down by
// count. For example, index 10 and count 3 give last 12, so 15 becomes 12 while 11 is left as it
// is.
void TFolders::MoveFileNumbers(int index, int count) {
  const int last = index + count - 1;
  for (auto& fe : List)
    if (fe.Id > last) fe.Id -= count;
  if (FolderTreeView) {
    std::vector<TTreeNode> stack;
    for (TTreeNode n = FolderTreeView->First(); n; n = FolderTreeView->NextSibling(n)) stack.push_back(n);
    while (!stack.empty()) {
      TTreeNode n = stack.back();
      stack.pop_back();
      int d = FolderTreeView->Data(n);
      if (d > last) FolderTreeView->SetData(n, d - count);
      for (TTreeNode c = FolderTreeView->FirstChild(n); c; c = FolderTreeView->NextSibling(c)) stack.push_back(c);
    }
  }
  for (auto& cf : CustomFolders)
    if (cf.FileIndex > last) cf.FileIndex -= count;
}

// Clears the sub-drives before the drive itself, then nulls every TN in both lists, other drives'
// entries included.
void TFolders::FolderListCleared(int driveNumber) {
  if (!drivelink::IsWrongDrive(driveNumber))
    for (int sub : drivelink::SubDrives(driveNumber)) ClearDrive(sub, true);
  ClearDrive(driveNumber, true);
  for (auto& cf : CustomFolders) cf.TN = nullptr;
  for (auto& fe : List) fe.TN = nullptr;
}

// Renames the drive's first root-directory entry, both in Files and in the tree.
void TFolders::PartRecChangeDriveCaption(int driveNumber, const std::string& newName) {
  if (!FolderTreeView) return;
  for (const auto& fe : List) {
    if (Files.IsWrongNumber(fe.Id)) continue;
    TFileInfo& f = Files.List[fe.Id].FileInfo;
    if (f.aDriveNumber != driveNumber || !TFiles::IsRootDir(f)) continue;
    f.strName = newName;
    if (fe.TN) FolderTreeView->SetCaption(fe.TN, newName);
    return;
  }
}

// Collects the names of the folder's direct children that pass the filter, split into files and
// folders, each sorted. The folder's own deleted flag is passed as the parent flag, so children of
// a deleted folder follow filter.Deleted.
void TFolders::GetFilesInside(int fileNumber, const TFileFilter& filter, std::vector<std::string>& files,
                              std::vector<std::string>& folders) const {
  files.clear();
  folders.clear();
  if (Files.IsWrongNumber(fileNumber)) return;
  const TFileInfo& e = Files.List[fileNumber].FileInfo;
  const std::vector<int64_t> children = drivelink::GetParentClusters(e.aDriveNumber, e.FirstCluster);
  for (int64_t n : children) {
    if (!Files.IsFiltered(static_cast<int>(n), e.blnDeleted, filter)) continue;
    const TFileInfo& c = Files.List[n].FileInfo;
    (c.blnFolder ? folders : files).push_back(c.strName);
  }
  if (!children.empty()) {
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
  }
}

// Custom-folder captions are refreshed first. Only special entries get new captions: NTFS system
// data, lost and found, the deep-analysis folder and the children of lost and found. The parent is
// re-sorted except for lost-and-found children.
void TFolders::UpdateLanguage() {
  UpdateDefaultCustomFolders();
  SortCustomFolders();
  if (!FolderTreeView) return;
  try {
    for (const auto& fe : List) {
      if (Files.IsWrongNumber(fe.Id) || !fe.TN) continue;
      const TFile& f = Files.List[fe.Id];
      std::string caption;
      if (f.FileInfo.FirstCluster == fcNTFSSystemData) caption = "$ " + EngineText("e_General", 19);
      else if (f.FileInfo.FirstCluster == fcLostAndFound) caption = EngineText("e_General", 17);
      else if (f.FileInfo.FirstCluster == fcDeepAnalyse) caption = EngineText("e_General", 18);
      else if (f.ParentCluster == fcLostAndFound)
        caption = Files.GetLostAndFoundName(f.FileInfo.aDriveNumber, f.FileInfo.FirstCluster, true);
      else continue;
      FolderTreeView->SetCaption(fe.TN, caption);
      if (f.ParentCluster != fcLostAndFound)
        if (TTreeNode p = FolderTreeView->Parent(fe.TN)) FolderTreeView->SortChildren(p);
    }
  } catch (...) {
  }
}

// ---- Custom folders ----

std::string TFolders::GetSpecialFolderCaption(int csidl) {
  // Covers the five ids used by AddDefaultCustomFolders and UpdateDefaultCustomFolders; any other
  // id gives an empty caption.
  switch (csidl) {
    case 0: return EngineText("e_General", 9);
    case 5: return EngineText("e_General", 11);
    case 13: return EngineText("e_General", 13);
    case 14: return EngineText("e_General", 14);
    case 39: return EngineText("e_General", 12);
    default: return {};
  }
}

// Adds one custom folder per id. A throw stops the remaining ids, and AddCustomFolder rejects
// blank paths and paths on no known drive.
void TFolders::AddDefaultCustomFolders(TTreeNode parentNode) {
  if (!OnGetSpecialFolderPath) return;
  for (int id : {0, 5, 13, 14, 39}) {
    try {
      std::string path = OnGetSpecialFolderPath(id);
      int icon = -1;
      if (OnGetFolderIconByFullPath) icon = OnGetFolderIconByFullPath(path, false);
      AddCustomFolder(parentNode, path, GetSpecialFolderCaption(id), icon);
    } catch (...) {
      return;
    }
  }
}

// A blank path or a path on no known drive gives -1, and a path already listed returns its index
// without a new node. An empty caption becomes the last path component with trailing separators
// trimmed: "C:\Users\Me\" gives "Me". The index is returned even if node creation fails.
int TFolders::AddCustomFolder(TTreeNode parentNode, const std::string& path, const std::string& caption, int iconIndex) {
  if (path.find_first_not_of(" \t") == std::string::npos) return -1;
  for (size_t i = 0; i < CustomFolders.size(); ++i)
    if (CustomFolders[i].Path == path) return static_cast<int>(i);
  if (drivelink::IsWrongDrive(drivelink::GetNumberByPath(path))) return -1;
  TCustomFolder cf;
  cf.Path = path;
  if (caption.empty()) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
    auto pos = trimmed.find_last_of("/\\");
    cf.Caption = pos == std::string::npos ? trimmed : trimmed.substr(pos + 1);
  } else {
    cf.Caption = caption;
  }
  cf.IconIndex = iconIndex == -1 ? EngineIcons.FolderNormal : iconIndex;
  CustomFolders.push_back(cf);
  const int index = static_cast<int>(CustomFolders.size() - 1);
  AddCustomFolderNode(parentNode, CustomFolders[index], -1);
  return index;
}

// A driveNumber of -1 accepts any drive; any other value adds only folders on that drive. Linking
// and refilling happen only when the drive is analysed.
void TFolders::AddCustomFolderNode(TTreeNode parentNode, TCustomFolder& cf, int driveNumber) {
  if (cf.Path.empty()) return;
  const int drive = drivelink::GetNumberByPath(cf.Path);
  if (drivelink::IsWrongDrive(drive) || (driveNumber >= 0 && driveNumber != drive)) return;
  cf.TN = AddParent(cf.Caption, drive, fcCustomFolder, cf.IconIndex, parentNode);
  // The entry behind the node just made; without a node the folder is tied to no entry (the last entry of
  // the list may be anything, and linking would rewrite its first cluster).
  cf.FileIndex = cf.TN ? FolderTreeView->Data(cf.TN) : -1;
  if (!cf.TN) return;
  PumpEvents();
  if (drivelink::Analysed(drive) != aiNone || drivelink::FullAnalysed(drive) != aiNone) {
    LinkCustomFolder(cf, drive);
    RefillCustomFolder(cf);
  }
}

// A throw stops the folders that remain.
void TFolders::UpdateCustomFolders(TTreeNode parentNode, int driveNumber) {
  for (auto& cf : CustomFolders) {
    try {
      AddCustomFolderNode(parentNode, cf, driveNumber);
    } catch (...) {
      return;
    }
  }
}

// Works only while the entry is still on driveNumber. The entry then moves to the last sub-drive
// that IsSameVolume reports as the same volume. Once the real folder is found, its first cluster
// is copied, so FillNode lists that folder's children.
void TFolders::LinkCustomFolder(TCustomFolder& cf, int driveNumber) {
  if (Files.IsWrongNumber(cf.FileIndex)) return;
  TFileInfo& e = Files.List[cf.FileIndex].FileInfo;
  if (e.aDriveNumber != driveNumber) return;
  auto subs = drivelink::SubDrives(driveNumber);
  for (auto it = subs.rbegin(); it != subs.rend(); ++it)
    if (drivelink::IsSameVolume(*it, driveNumber)) {
      e.aDriveNumber = *it;
      break;
    }
  // A path on a lettered volume starts with its drive part (C:\Users\Me); on a mounted volume the part
  // below the mount point is looked up from the root.
  std::string path = cf.Path;
  const std::string mount = drivelink::MountPoint(driveNumber);
  // For mount "/mnt/data" and path "/mnt/data/docs/", rel is "/docs/" and path becomes "/docs". A
  // path that is only the mount point returns without linking.
  if (!mount.empty() && path.compare(0, mount.size(), mount) == 0) {
    const std::string rel = path.substr(mount.size());
    const size_t from = rel.find_first_not_of('/');
    if (from == std::string::npos) return;
    path = "/" + rel.substr(from, rel.find_last_not_of('/') - from + 1);
  }
  int found = -1;
  if (!FindFileNumberByPath(e.aDriveNumber, path, found)) return;
  Files.List[cf.FileIndex].FileInfo.FirstCluster = Files.List[found].FileInfo.FirstCluster;
}

// Swaps in a fresh placeholder, then fills the node through FillNode.
void TFolders::RefillCustomFolder(TCustomFolder& cf) {
  if (!FolderTreeView || !cf.TN) return;
  DeleteNil(cf.TN);
  AddNil(cf.TN);
  FillNode(cf.TN);
}

void TFolders::LinkCustomFolders(int driveNumber) {
  for (auto& cf : CustomFolders) LinkCustomFolder(cf, driveNumber);
}

// Also covers sub-drives, since LinkCustomFolder may have moved an entry onto one.
void TFolders::RefillCustomFolders(int driveNumber) {
  auto subs = drivelink::SubDrives(driveNumber);
  for (auto& cf : CustomFolders) {
    if (Files.IsWrongNumber(cf.FileIndex)) continue;
    int d = Files.List[cf.FileIndex].FileInfo.aDriveNumber;
    if (drivelink::IsWrongDrive(d)) continue;
    if (d == driveNumber || std::find(subs.begin(), subs.end(), d) != subs.end()) RefillCustomFolder(cf);
  }
}

// Only for sub-drives: their custom-folder entries go back to the parent drive.
void TFolders::ReturnCustomFolders(int driveNumber) {
  if (!drivelink::IsSubDrive(driveNumber)) return;
  const int parent = drivelink::GetParentDriveForSubDrive(driveNumber);
  for (auto& cf : CustomFolders)
    if (!Files.IsWrongNumber(cf.FileIndex) && Files.List[cf.FileIndex].FileInfo.aDriveNumber == driveNumber)
      Files.List[cf.FileIndex].FileInfo.aDriveNumber = parent;
}

// Counts by the drive the path names, not the entry's current drive, so a folder moved to a
// sub-drive still counts here.
int TFolders::CustomFoldersInDrive(int driveNumber) const {
  int count = 0;
  for (const auto& cf : CustomFolders)
    if (drivelink::GetNumberByPath(cf.Path) == driveNumber) ++count;
  return count;
}

// Updates the first custom folder with this exact path. The entry's name changes only when the
// folder has a node.
void TFolders::UpdateCustomFolderCaption(const std::string& path, const std::string& caption) {
  for (auto& cf : CustomFolders) {
    if (cf.Path != path) continue;
    cf.Caption = caption;
    if (cf.TN && FolderTreeView) {
      FolderTreeView->SetCaption(cf.TN, caption);
      if (!Files.IsWrongNumber(cf.FileIndex)) Files.List[cf.FileIndex].FileInfo.strName = caption;
    }
    return;
  }
}

// The path is asked from the hook again for each id.
void TFolders::UpdateDefaultCustomFolders() {
  if (!OnGetSpecialFolderPath) return;
  for (int id : {0, 5, 13, 14, 39}) {
    std::string caption = GetSpecialFolderCaption(id);
    if (!caption.empty()) UpdateCustomFolderCaption(OnGetSpecialFolderPath(id), caption);
  }
}

// Sorts the children of the first custom folder's parent node.
void TFolders::SortCustomFolders() {
  if (!FolderTreeView || CustomFolders.empty() || !CustomFolders[0].TN) return;
  if (TTreeNode p = FolderTreeView->Parent(CustomFolders[0].TN)) FolderTreeView->SortChildren(p);
}
