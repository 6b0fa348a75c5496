#pragma once
// The FTP files page of the recovery wizard: everything the upload would send, as a tree with check boxes.
// The wizard's selection is expanded breadth first (chosen folders with everything below them), names that
// file names may not hold are repaired, clashing names among siblings get free variants, and folders the
// file filter leaves empty are dropped. The user unticks what should not be sent and renames items for the
// server; the counter line below the tree totals the ticked files and folders. The upload walks the tree's
// flattened form (UploadTree) with the total (TreeSize).
//
// The tree is one item model over small node records (TUploadNodeData); the view draws them, no widget per
// node. Ticks are our own rule, not the view's tri-state: a ticked node ticks its ancestors and a node's
// descendants take its state, so a ticked file always lies in ticked (re-created) folders.
#include <QAbstractItemModel>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/files.h"
#include "output/ftp_upload.h"
#include "output/save_to_folder.h"

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QTreeView;

class TFtpFilesModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  struct TNode {
    TUploadNodeData Data;
    int Parent = -1;  // -1: a top-level node
    int Row = 0;      // place among its siblings
    std::vector<int> Children;
    bool Checked = true;
    bool Alive = true;
  };

  explicit TFtpFilesModel(QObject* parent = nullptr);

  void Clear();
  // Adds a ticked node as the last child of `parent` (-1 the top level); returns its id.
  int AddNode(int parent, const TUploadNodeData& data);
  // Removes the node and everything below it.
  void DeleteNode(int id);
  // The first child of `parent` named `name` regardless of letter case; -1 when none.
  int FindChildNode(const std::string& name, int parent) const;
  const std::vector<int>& ChildrenOf(int parent) const;
  const TNode& Node(int id) const { return nodes_[static_cast<size_t>(id)]; }
  bool IsNode(int id) const { return id >= 0 && static_cast<size_t>(id) < nodes_.size() && nodes_[id].Alive; }
  // Every living node in tree order (depth first, a node before its children).
  std::vector<int> TreeOrder() const;
  int NodeCount() const;
  // Folders before files, then names regardless of letter case in the user's locale; every level.
  void SortTree();
  // Ticks or unticks every node at once (no propagation is needed: all take the same state).
  void SetAllChecked(bool checked);
  // The user's tick on one node, with the propagation of the page.
  void SetCheckedByUser(int id, bool checked);
  void SetName(int id, const std::string& name);

  QModelIndex IndexOf(int id) const;
  int NodeOf(const QModelIndex& index) const;
  // The tree as the upload walks it.
  TUploadTree UploadTree() const;

  // Asked before a typed name is taken; false keeps the old name.
  std::function<bool(int id, const std::string& text)> OnNewText;
  // After a tick by the user, with the propagation done.
  std::function<void(int id)> OnChecked;
  bool Editable = true;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<int>& ChildList(int parent);
  void Renumber(int parent);
  void EmitChanged(int id);

  std::vector<TNode> nodes_;
  std::vector<int> roots_;
  bool propagating_ = false;
};

// Sort rule of the tree: folders first, then names regardless of letter case in the user's locale.
bool FtpFilesNodeLess(const TUploadNodeData& a, const TUploadNodeData& b);
// Two names the same regardless of letter case in the user's locale.
bool SameNodeName(const std::string& a, const std::string& b);

class TfrmFTPFiles : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmFTPFiles(QWidget* parent = nullptr);

  void PrepareInfo();
  // Fills the tree from the wizard's selection.
  void AddFiles(bool isMasterResults);
  void ValidateButtons();
  void ValidateCounters();

  bool ExistSelection() const { return FAddedNodesCount > 0; }
  TFtpFilesModel* FileList() const { return model_; }
  int64_t TreeSize() const { return FTreeSize; }
  int FileCount() const { return FFileCount; }
  int FolderCount() const { return FFolderCount; }
  void ChangeLanguage();

  // The folder text the file-exists question shows for a node's children: "\" and each name with "\".
  std::string GetNodeDisplayPath(int node) const;
  // Drops folders that the filter leaves empty, bottom up.
  void RemoveEmptyFolders(const TFileFilter& filter);

  // Commands.
  void SelectAll() { SetAll(true); }
  void ClearSelection() { SetAll(false); }
  void miSelectClick();
  void ExpandAll();
  void CollapseAll();
  void actRenameExecute();
  // The end of a rename: true when the name was taken.
  bool NewText(int node, const std::string& text);

  // A warning box with OK; a message box unless a test answers.
  std::function<void(const std::string& text)> OnWarning;

  QTreeView* vstFiles = nullptr;
  QLabel* lblInfo = nullptr;
  QToolBar* tbButtons = nullptr;
  QMenu* pmMain = nullptr;
  QAction* actSelectAll = nullptr;
  QAction* actClearSelection = nullptr;
  QAction* actRename = nullptr;
  QAction* miSelect = nullptr;
  QAction* miExpandAll = nullptr;
  QAction* miCollapseAll = nullptr;

 private:
  struct TFolder {
    int aFileNumber = 0;
    int Node = -1;
    int ParentNode = -1;
    std::string Name;
    bool Deleted = false;
  };
  void AddFile(int number, int parent, int& renameAnswer);
  void AddFileNode(std::string name, int number, int parent);
  void AddFolder(int number, bool deleted, const TFileFilter& filter, int parent, int& renameAnswer);
  int AddFolderNode(const std::string& name, bool deleted, int parent);
  void SetAll(bool checked);
  void Warn(const std::string& text);
  void Edited(int node);

  TFtpFilesModel* model_ = nullptr;
  int FAddedNodesCount = 0;
  int FFolderCount = 0;
  int FFileCount = 0;
  int64_t FTreeSize = 0;
  TRenameResult FRenameResult = TRenameResult::rrSkip;
};
