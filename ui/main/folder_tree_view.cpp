/*
 * Adapts a QTreeWidget to the ITreeView interface that the engine uses to build and read the
 * folder tree. A node handle is the QTreeWidgetItem pointer itself, and in AddChild and
 * SortChildren a null handle stands for the invisible root. The caption, node data and two image
 * indices live in column 0's text and item roles, and the icon is rebuilt from the image list
 * whenever an index changes. Items compare through Less, so sorting follows the adapter's order.
 * TTreeNodeWatch keeps a model index, so a node can be found again after events that may delete
 * it.
 */
#include "ui/main/folder_tree_view.h"

#include <QIcon>
#include <QPixmap>
#include <vector>

#include "foundation/ui/image_list.h"

namespace {

// Items order themselves through the adapter, so that sorting a node's children keeps the expanded
// nodes and the current node where they are (the model moves its items instead of re-creating them).
class TFolderTreeItem : public QTreeWidgetItem {
 public:
  explicit TFolderTreeItem(const TQtTreeView* view) : view_(view) {}
  bool operator<(const QTreeWidgetItem& other) const override {
    // The const_cast is only there because Node takes a non-const item; Less changes neither node.
    return view_->Less(TQtTreeView::Node(const_cast<TFolderTreeItem*>(this)),
                       TQtTreeView::Node(const_cast<QTreeWidgetItem*>(&other)));
  }

 private:
  const TQtTreeView* view_;
};

}  // namespace

// images_ may be null, and ApplyIcon then leaves every icon as it is.
TQtTreeView::TQtTreeView(QTreeWidget* tree, const TImageList* images) : tree_(tree), images_(images) {}

// A comparator set in less_ decides alone. Otherwise nodes with negative data come before nodes
// with data 0 or more and compare equal among themselves; the others go by case-insensitive
// caption. For example, -3 against 5 gives true.
bool TQtTreeView::Less(TTreeNode a, TTreeNode b) const {
  if (less_) return less_(a, b);
  const bool fileA = Data(a) >= 0;
  const bool fileB = Data(b) >= 0;
  if (fileA != fileB) return !fileA;
  if (!fileA) return false;
  return QString::compare(Item(a)->text(0), Item(b)->text(0), Qt::CaseInsensitive) < 0;
}

// Both image roles start at the same index, so the selected icon matches the normal one until
// SetSelectedIndex changes it.
QTreeWidgetItem* TQtTreeView::MakeItem(const std::string& caption, int image, int data) {
  auto* item = new TFolderTreeItem(this);
  item->setText(0, QString::fromStdString(caption));
  item->setData(0, kDataRole, data);
  item->setData(0, kImageRole, image);
  item->setData(0, kSelectedImageRole, image);
  ApplyIcon(item);
  return item;
}

// A null normal image clears the icon even when a selected image exists. Otherwise the selected
// image, if there is one, is added for QIcon::Selected mode.
void TQtTreeView::ApplyIcon(QTreeWidgetItem* item) const {
  if (images_ == nullptr) return;
  const QImage normal = images_->Image(item->data(0, kImageRole).toInt());
  if (normal.isNull()) {
    item->setIcon(0, QIcon());
    return;
  }
  QIcon icon(QPixmap::fromImage(normal));
  const QImage selected = images_->Image(item->data(0, kSelectedImageRole).toInt());
  if (!selected.isNull()) icon.addPixmap(QPixmap::fromImage(selected), QIcon::Selected);
  item->setIcon(0, icon);
}

QTreeWidgetItem* TQtTreeView::Container(TTreeNode node) const {
  return node == nullptr ? tree_->invisibleRootItem() : Item(node);
}

TTreeNode TQtTreeView::AddChild(TTreeNode parent, const std::string& caption, int image, int data) {
  QTreeWidgetItem* item = MakeItem(caption, image, data);
  Container(parent)->addChild(item);
  return Node(item);
}

// A null sibling inserts at the very top. Otherwise the new item takes the sibling's index under
// its parent and pushes the sibling down one.
TTreeNode TQtTreeView::InsertBefore(TTreeNode sibling, const std::string& caption, int image, int data) {
  QTreeWidgetItem* item = MakeItem(caption, image, data);
  if (sibling == nullptr) {
    tree_->insertTopLevelItem(0, item);
    return Node(item);
  }
  QTreeWidgetItem* before = Item(sibling);
  QTreeWidgetItem* parent = before->parent() != nullptr ? before->parent() : tree_->invisibleRootItem();
  parent->insertChild(parent->indexOfChild(before), item);
  return Node(item);
}

void TQtTreeView::Delete(TTreeNode node) {
  // Deleting a QTreeWidgetItem detaches it from its parent and deletes its children as well.
  if (node != nullptr) delete Item(node);
}

void TQtTreeView::DeleteChildren(TTreeNode node) {
  if (node == nullptr) return;
  // takeChildren detaches all children first, then each is deleted with its subtree.
  qDeleteAll(Item(node)->takeChildren());
}

// For a null node the getters answer defaults: an empty caption, image -1, data 0, no parent or
// child, not expanded.
std::string TQtTreeView::Caption(TTreeNode node) const {
  return node == nullptr ? std::string() : Item(node)->text(0).toStdString();
}

void TQtTreeView::SetCaption(TTreeNode node, const std::string& caption) {
  if (node != nullptr) Item(node)->setText(0, QString::fromStdString(caption));
}

int TQtTreeView::ImageIndex(TTreeNode node) const {
  return node == nullptr ? -1 : Item(node)->data(0, kImageRole).toInt();
}

void TQtTreeView::SetImageIndex(TTreeNode node, int image) {
  if (node == nullptr) return;
  Item(node)->setData(0, kImageRole, image);
  ApplyIcon(Item(node));
}

int TQtTreeView::SelectedIndex(TTreeNode node) const {
  return node == nullptr ? -1 : Item(node)->data(0, kSelectedImageRole).toInt();
}

void TQtTreeView::SetSelectedIndex(TTreeNode node, int image) {
  if (node == nullptr) return;
  Item(node)->setData(0, kSelectedImageRole, image);
  ApplyIcon(Item(node));
}

int TQtTreeView::Data(TTreeNode node) const {
  return node == nullptr ? 0 : Item(node)->data(0, kDataRole).toInt();
}

void TQtTreeView::SetData(TTreeNode node, int data) {
  if (node != nullptr) Item(node)->setData(0, kDataRole, data);
}

TTreeNode TQtTreeView::First() const {
  return tree_->topLevelItemCount() > 0 ? Node(tree_->topLevelItem(0)) : nullptr;
}

TTreeNode TQtTreeView::Parent(TTreeNode node) const {
  return node == nullptr ? nullptr : Node(Item(node)->parent());
}

TTreeNode TQtTreeView::FirstChild(TTreeNode node) const {
  if (node == nullptr) return nullptr;
  QTreeWidgetItem* item = Item(node);
  return item->childCount() > 0 ? Node(item->child(0)) : nullptr;
}

// The parent's child index is used, with the invisible root as the parent of a top-level node; the
// last child has no next sibling.
TTreeNode TQtTreeView::NextSibling(TTreeNode node) const {
  if (node == nullptr) return nullptr;
  QTreeWidgetItem* item = Item(node);
  QTreeWidgetItem* parent = item->parent() != nullptr ? item->parent() : tree_->invisibleRootItem();
  const int index = parent->indexOfChild(item);
  return index >= 0 && index + 1 < parent->childCount() ? Node(parent->child(index + 1)) : nullptr;
}

int TQtTreeView::ChildCount(TTreeNode node) const { return node == nullptr ? 0 : Item(node)->childCount(); }

bool TQtTreeView::Expanded(TTreeNode node) const { return node != nullptr && Item(node)->isExpanded(); }

void TQtTreeView::SetExpanded(TTreeNode node, bool expanded) {
  if (node != nullptr) Item(node)->setExpanded(expanded);
}

// A null current item gives a null node.
TTreeNode TQtTreeView::Selected() const { return Node(tree_->currentItem()); }

void TQtTreeView::SetSelected(TTreeNode node) {
  if (node == nullptr) {
    tree_->setCurrentItem(nullptr);
    return;
  }
  // The view would open them itself while scrolling to the new current item, in the middle of the
  // current-item change, and an analysis started by that expansion could delete the item it is making
  // current.
  const TTreeNodeWatch watch(tree_, node);
  // Closed ancestors are gathered from the nearest upward. Each is watched by index, since opening
  // one may rebuild the others.
  std::vector<TTreeNodeWatch> closed;
  for (QTreeWidgetItem* up = Item(node)->parent(); up != nullptr; up = up->parent())
    if (!up->isExpanded()) closed.emplace_back(tree_, Node(up));
  // Reverse order opens the outermost first. Opening stops once the target is gone, and an
  // ancestor that has vanished is skipped.
  for (auto it = closed.rbegin(); it != closed.rend() && watch.Node() != nullptr; ++it)
    if (TTreeNode ancestor = it->Node()) Item(ancestor)->setExpanded(true);
  if (watch.Node() == nullptr) return;
  // An ancestor that stayed closed (its analysis was refused or failed) keeps the node hidden; making it
  // current would make the view open, and so analyse, that ancestor once more.
  for (QTreeWidgetItem* up = Item(node)->parent(); up != nullptr; up = up->parent())
    if (!up->isExpanded()) return;
  tree_->setCurrentItem(Item(node));
}

// Qt orders the children with TFolderTreeItem::operator<, and so by Less.
void TQtTreeView::SortChildren(TTreeNode node) { Container(node)->sortChildren(0, Qt::AscendingOrder); }

TTreeNodeWatch::TTreeNodeWatch(QTreeWidget* tree, TTreeNode node) : tree_(tree) {
  // Without a tree or a node the index stays empty, and Node then returns null.
  if (tree != nullptr && node != nullptr) index_ = tree->indexFromItem(TQtTreeView::Item(node));
}

TTreeNode TTreeNodeWatch::Node() const {
  // Returns the item now at the remembered index, or null once there is no tree or the index is
  // invalid.
  if (tree_ == nullptr || !index_.isValid()) return nullptr;
  return TQtTreeView::Node(tree_->itemFromIndex(index_));
}
