#pragma once
// The folder tree's view: the engine's tree-view interface (engine/core/tree_view.h) over a QTreeWidget.
// Nodes are QTreeWidgetItems; a node handle is the item's address. Each item keeps the node's data, its
// image index and its selected-image index in item roles; its icon comes from the shared 20-pixel folder
// image list. The adapter adds no behaviour of its own: the folder-tree control decides what happens
// when a node is expanded, selected or clicked.
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <functional>

#include "engine/core/tree_view.h"

class TImageList;

class TQtTreeView : public ITreeView {
 public:
  // Item roles of the node's values.
  static constexpr int kDataRole = Qt::UserRole + 1;
  static constexpr int kImageRole = Qt::UserRole + 2;
  static constexpr int kSelectedImageRole = Qt::UserRole + 3;

  // `images` gives the icons (nullptr: no icons); both must outlive the adapter.
  TQtTreeView(QTreeWidget* tree, const TImageList* images);

  // The order of SortChildren: true when `a` comes before `b`. The default puts nodes with data >= 0
  // after the others, those in caption order (case-insensitive); the others keep their order.
  using TLess = std::function<bool(TTreeNode a, TTreeNode b)>;
  void SetSortOrder(TLess less) { less_ = std::move(less); }
  bool Less(TTreeNode a, TTreeNode b) const;

  static QTreeWidgetItem* Item(TTreeNode node) { return reinterpret_cast<QTreeWidgetItem*>(node); }
  static TTreeNode Node(QTreeWidgetItem* item) { return reinterpret_cast<TTreeNode>(item); }
  QTreeWidget* Tree() const { return tree_; }

  TTreeNode AddChild(TTreeNode parent, const std::string& caption, int image, int data) override;
  TTreeNode InsertBefore(TTreeNode sibling, const std::string& caption, int image, int data) override;
  void Delete(TTreeNode node) override;
  void DeleteChildren(TTreeNode node) override;
  std::string Caption(TTreeNode node) const override;
  void SetCaption(TTreeNode node, const std::string& caption) override;
  int ImageIndex(TTreeNode node) const override;
  void SetImageIndex(TTreeNode node, int image) override;
  int SelectedIndex(TTreeNode node) const override;
  void SetSelectedIndex(TTreeNode node, int image) override;
  int Data(TTreeNode node) const override;
  void SetData(TTreeNode node, int data) override;
  TTreeNode First() const override;
  TTreeNode Parent(TTreeNode node) const override;
  TTreeNode FirstChild(TTreeNode node) const override;
  TTreeNode NextSibling(TTreeNode node) const override;
  int ChildCount(TTreeNode node) const override;
  bool Expanded(TTreeNode node) const override;
  void SetExpanded(TTreeNode node, bool expanded) override;
  TTreeNode Selected() const override;
  // Opens the node's closed ancestors first, top down, so that their expansion (which may analyse a
  // drive and rebuild its branch) is over before the node becomes current; a node that left the tree
  // on the way is not selected.
  void SetSelected(TTreeNode node) override;
  void SortChildren(TTreeNode node) override;

 private:
  QTreeWidgetItem* MakeItem(const std::string& caption, int image, int data);
  void ApplyIcon(QTreeWidgetItem* item) const;
  QTreeWidgetItem* Container(TTreeNode node) const;

  QTreeWidget* tree_;
  const TImageList* images_;
  TLess less_;
};

// A node handle that reads null once its node has left the tree: deleted, taken away with its parent's
// children, or the tree cleared. For code that holds a node across work that may rebuild the tree (an
// analysis, a modal window with its own event loop, an expansion handler).
class TTreeNodeWatch {
 public:
  TTreeNodeWatch(QTreeWidget* tree, TTreeNode node);
  TTreeNode Node() const;

 private:
  QPointer<QTreeWidget> tree_;
  QPersistentModelIndex index_;
};
