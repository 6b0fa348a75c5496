#include "ui/main/node_ids.h"

#include <QTreeWidget>

uint64_t TNodeIds::Find(TTreeNode node) const {
  QTreeWidgetItem* item = TQtTreeView::Item(node);
  if (item == nullptr) return 0;
  bool ok = false;
  const uint64_t id = item->data(0, kNodeIdRole).toULongLong(&ok);
  return ok ? id : 0;
}

uint64_t TNodeIds::Id(TTreeNode node) {
  if (node == nullptr || tree_ == nullptr) return 0;
  if (const uint64_t id = Find(node); id != 0 && nodes_.count(id) != 0) return id;
  // Ids of nodes that have gone are dropped as new ones come, so the table stays as small as the
  // places still remembered.
  for (auto it = nodes_.begin(); it != nodes_.end();)
    it = it->second.Node() == nullptr ? nodes_.erase(it) : std::next(it);
  const uint64_t id = next_++;
  TQtTreeView::Item(node)->setData(0, kNodeIdRole, QVariant::fromValue<qulonglong>(id));
  nodes_.emplace(id, TTreeNodeWatch(tree_, node));
  return id;
}

TTreeNode TNodeIds::Node(uint64_t id) const {
  const auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second.Node();
}

void TNodeIds::Forget(uint64_t id) { nodes_.erase(id); }
