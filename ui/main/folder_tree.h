#pragma once
// The folder tree control's behaviour: the order of its nodes, selection that steps over the blank node,
// analysis of a drive when it is expanded, single-click expansion, keys, the popup menu, bold special
// folders and the captions of the group nodes. The tree itself is a QTreeWidget driven by the engine's
// folder tree through the ITreeView adapter; this control watches the widget and asks the main window
// for everything else through its host hooks.
#include <QObject>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <string>

#include "engine/core/tree_view.h"
#include "foundation/ui/keyboard_navigation.h"

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

// The order of two nodes of the tree: negative when `node1` comes first. Top level: custom folders,
// computer, physical disks, found, mounted, RAID volumes, RAID member disks, then other groups, then
// drives by caption. Below: the deep-analysis folder, the lost-and-found folder, entries of a
// lost-and-found folder by first cluster, drive roots (sub-drives by number, volumes by letter, lettered
// first), and names in natural order.
int FolderTreeCompare(const ITreeView& tree, TTreeNode node1, TTreeNode node2);

// Caption of a group node by its id; empty for ids that have none.
std::string GroupNodeCaption(int groupId);
// Renames the top-level group nodes and re-sorts the children of every top-level node.
void UpdateGroupNodeCaptions(ITreeView& tree);

class TFolderTreeControl : public QObject {
 public:
  struct THost {
    std::function<QAction*(const char* name)> Action;
    // Refills the file list for the selected node (the main window's FoldersChange).
    std::function<void(bool showErrorMessage)> FoldersChange;
    // The analyse command: node data, reopen, select the node, expand the node, the node, select a full
    // analysis.
    std::function<void(int data, bool isReopen, bool canSelectNode, bool canExpandNode, TTreeNode node,
                       bool canSelectFullAnalyse)>
        Analyse;
    // Asks whether a running analysis may be stopped for another drive (OK/Cancel); true for OK.
    std::function<bool()> AskStopAnalysis;
    std::function<void(int driveNumber, bool analysing)> ChangeAnalysingStatus;
    std::function<void(bool searching)> ChangeSearchingStatus;
    std::function<void(int fileNumber)> RefreshFileListAndSelect;
    std::function<void()> ChangeHint;
    std::function<bool()> IsCustomFoldersNodeSelected;
  };

  TFolderTreeControl(QTreeWidget* tree, ITreeView* view, QObject* parent = nullptr);

  THost Host;

  // What the widget's events do; public so that tests can run them without real input.
  void Expanding(TTreeNode node);
  void SelectionChanged(TTreeNode previous, TTreeNode current);
  void MouseUp(TTreeNode underMouse);
  QMenu* PreparePopup(TTreeNode underMouse);
  bool KeyDown(int key, Qt::KeyboardModifiers modifiers);

  bool CanExpand() const { return FCanExpand; }
  bool LastKey() const { return FLastKey; }
  ITreeView* View() const { return view_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TTreeNode NodeAt(const QPoint& viewportPos) const;
  QTreeWidgetItem* Item(TTreeNode node) const;
  TTreeNode Node(QTreeWidgetItem* item) const;

  QPointer<QTreeWidget> tree_;
  ITreeView* view_;
  QPointer<QMenu> popup_;
  bool FCanExpand = false;
  bool FLastKey = false;
  bool restoring_ = false;
  TKeyboardNavigation FKbrdNav;
};

// Draws deep-analysis and lost-and-found folders in bold and the blank node not at all.
class TFolderTreeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
