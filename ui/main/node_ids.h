#pragma once
// Stable ids of folder-tree nodes for the lists that remember places across time (the navigation and
// breadcrumb histories). A node handle is an item's address, which a later node may reuse once the item
// is gone; an id is handed out once, kept in the item itself, and never names another node: a place
// whose node went away without notice simply no longer resolves.
#include <QPointer>
#include <cstdint>
#include <map>

#include "engine/core/tree_view.h"
#include "ui/main/folder_tree_view.h"

class QTreeWidget;

class TNodeIds {
 public:
  // Item role that keeps a node's id.
  static constexpr int kNodeIdRole = Qt::UserRole + 20;

  explicit TNodeIds(QTreeWidget* tree) : tree_(tree) {}

  // The node's id, handed out on first use; 0 for no node.
  uint64_t Id(TTreeNode node);
  // The node's id when it has one, else 0 (nothing is handed out).
  uint64_t Find(TTreeNode node) const;
  // The node of an id; nullptr when the node has left the tree or the id is unknown.
  TTreeNode Node(uint64_t id) const;
  // Forgets an id (its node is about to go).
  void Forget(uint64_t id);
  int Count() const { return static_cast<int>(nodes_.size()); }

 private:
  QPointer<QTreeWidget> tree_;
  std::map<uint64_t, TTreeNodeWatch> nodes_;
  uint64_t next_ = 1;
};
