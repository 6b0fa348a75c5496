#pragma once
// The folder tree (`Folders`): keeps the nodes of the main window's tree view in step with the global
// file list. Every node that stands for a file-list entry carries that entry's number as data; other
// nodes carry a negative group id. Nodes are filled lazily: a node whose children are not made yet has
// one placeholder child (data -2).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/files.h"
#include "engine/core/tree_view.h"

// Node data values that stand for no file.
constexpr int ndBlank = -1;
constexpr int ndPlaceholder = -2;
constexpr int ndCustomFolders = -3;
constexpr int ndMyComputer = -4;
constexpr int ndRaidMembers = -5;
constexpr int ndFound = -6;
constexpr int ndMounted = -7;
constexpr int ndRaidVolumes = -8;
constexpr int ndPhysical = -9;

// Set while the folder tree or the file list fills many nodes or rows; neither restores the normal cursor
// while the other is still busy.
extern bool IsFolderTreeBusy;
extern bool IsFileListBusy;

struct TFolder {
  int32_t Id = -1;           // file number the node stands for
  TTreeNode TN = nullptr;    // none when the node was deleted
};

struct TCustomFolder {
  std::string Path;
  std::string Caption;
  int IconIndex = -1;
  int FileIndex = -1;
  TTreeNode TN = nullptr;
};
using TCustomFolders = std::vector<TCustomFolder>;

class TFolders {
 public:
  std::vector<TFolder> List;
  int FoundCount = 0;
  TCustomFolders CustomFolders;

  std::function<void(int driveNumber, bool deleteDrive)> OnBeforeCleared;
  std::function<void(TTreeNode node)> OnBeforeNodeDeleted;
  std::function<bool()> OnGetIsAnalyseProgressShowing;
  std::function<void(int driveNumber)> OnShowAnalyseProgress;
  // Path of a user folder by its shell id (0 desktop, 5 documents, 13 music, 14 videos, 39 pictures);
  // the user interface answers from the XDG user folders.
  std::function<std::string(int csidl)> OnGetSpecialFolderPath;
  // Shows (true) or restores (false) the hourglass cursor.
  std::function<void(bool busy)> OnSetBusyCursor;

  void AssignTreeView(ITreeView* treeView) { FolderTreeView = treeView; }
  ITreeView* TreeView() const { return FolderTreeView; }

  bool Add(TTreeNode parent, int fileNumber);
  TTreeNode AddParent(const std::string& caption, int driveNumber, int64_t firstCluster, int imageIndex,
                      TTreeNode parent);
  TTreeNode UpdateParent(const std::string& caption, int driveNumber, int imageIndex, TTreeNode parent);
  void AddNil(TTreeNode parent);
  void DeleteNil(TTreeNode node);
  void AddDeep(int fileNumber);
  void AddUnselectedNode();
  void InsertUnselectedNode(TTreeNode sibling);

  TTreeNode AddCustomFoldersRoot();
  TTreeNode AddMyComputer();
  TTreeNode AddPhysicalDrives();
  TTreeNode AddFoundPartitions();
  TTreeNode AddMountedPartitions();
  TTreeNode AddRaidPhysicalDrives();
  TTreeNode AddRaidVolumes();
  TTreeNode GetRootGroupNode(int nodeData) const;
  // The node that stands for a file number now, or none: re-analysing a drive makes new nodes for its
  // files, so code that waited (a modal window, an analysis) looks its node up again by number.
  TTreeNode NodeOfFile(int fileNumber) const;
  void DeleteRootGroupNode(int nodeData);

  TTreeNode GetRootNode(int driveNumber) const;
  TTreeNode GetDriveRootNode(int driveNumber) const { return GetRootNode(driveNumber); }
  TTreeNode GetSubDriveParentNode(int subDriveNumber) const;
  bool NodeCanBeAnalysed(TTreeNode node) const;
  bool AnalyseNode(TTreeNode node, bool canShowProgress);
  void FillNodes(TTreeNode node, bool canChangeCursor);
  void FillDriveNodes(TTreeNode node);
  void FolderListCleared(int driveNumber);
  void PartRecChangeDriveCaption(int driveNumber, const std::string& newName);
  void GetFilesInside(int fileNumber, const TFileFilter& filter, std::vector<std::string>& files,
                      std::vector<std::string>& folders) const;
  void UpdateLanguage();

  void AddDefaultCustomFolders(TTreeNode parentNode);
  int AddCustomFolder(TTreeNode parentNode, const std::string& path, const std::string& caption, int iconIndex);
  void UpdateCustomFolders(TTreeNode parentNode, int driveNumber);
  int CustomFoldersInDrive(int driveNumber) const;

  // Used by the file list.
  void ClearDrive(int driveNumber, bool deleteDrive);
  void ClearDeep(int driveNumber);
  void MoveFileNumbers(int index, int count);
  bool HasDeepAnalyseFolder(int driveNumber) const;
  // The first folder entry whose node is `node`; -1 when none.
  int IndexOfNode(TTreeNode node) const;

 private:
  ITreeView* FolderTreeView = nullptr;

  void Delete(int index, int count);
  bool IsWrongNumber(int index) const { return index < 0 || static_cast<size_t>(index) >= List.size(); }
  void FillNode(TTreeNode node);
  void DeleteNode(TTreeNode node);
  void ClearNodeEntries(TTreeNode node);
  TTreeNode AddGroup(int data, const std::string& caption, int icon, bool atTop);
  static std::string GetSpecialFolderCaption(int csidl);
  void AddCustomFolderNode(TTreeNode parentNode, TCustomFolder& cf, int driveNumber);
  void LinkCustomFolder(TCustomFolder& cf, int driveNumber);
  void LinkCustomFolders(int driveNumber);
  void RefillCustomFolder(TCustomFolder& cf);
  void RefillCustomFolders(int driveNumber);
  void ReturnCustomFolders(int driveNumber);
  void UpdateCustomFolderCaption(const std::string& path, const std::string& caption);
  void UpdateDefaultCustomFolders();
  void SortCustomFolders();
};

extern TFolders Folders;
