/*
 * Keeps the tree as Node records under a hidden root: each node owns its children through
 * unique_ptr and points back to its parent, and the TTreeNode handles given out are Node addresses
 * cast to the opaque type. N maps nullptr to the hidden root, so top-level calls share the child
 * code, while First and Parent never hand the root out. A handle stays valid until its node or an
 * ancestor is deleted; Delete clears the selection when it lies inside the removed subtree.
 */
#include "engine/core/tree_view.h"

#include <algorithm>
#include <cctype>

// data is also the sort key of SortChildren: negative values keep their place, others sort by
// caption.
struct TMemoryTreeView::Node {
  std::string caption;
  int image = -1;
  int selectedImage = -1;
  int data = 0;
  bool expanded = false;
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;
};

namespace {
TTreeNode H(void* n) { return static_cast<TTreeNode>(n); }
}  // namespace

TMemoryTreeView::TMemoryTreeView() : root_(std::make_unique<Node>()) {}
TMemoryTreeView::~TMemoryTreeView() = default;

TMemoryTreeView::Node* TMemoryTreeView::N(TTreeNode n) const {
  // Any handle other than nullptr is reinterpreted without a check, so it must come from this tree
  // and still be alive.
  return n ? reinterpret_cast<Node*>(n) : root_.get();
}

TTreeNode TMemoryTreeView::AddChild(TTreeNode parent, const std::string& caption, int image, int data) {
  Node* p = N(parent);
  auto node = std::make_unique<Node>();
  node->caption = caption;
  node->image = node->selectedImage = image;
  node->data = data;
  node->parent = p;
  Node* raw = node.get();
  p->children.push_back(std::move(node));
  return H(raw);
}

TTreeNode TMemoryTreeView::InsertBefore(TTreeNode sibling, const std::string& caption, int image, int data) {
  // With a nullptr sibling the parent is the root and pos stays at begin, so the node becomes the
  // first top-level node.
  Node* p = sibling ? N(sibling)->parent : root_.get();
  auto node = std::make_unique<Node>();
  node->caption = caption;
  node->image = node->selectedImage = image;
  node->data = data;
  node->parent = p;
  Node* raw = node.get();
  auto pos = p->children.begin();
  if (sibling)
    pos = std::find_if(p->children.begin(), p->children.end(),
                       [&](const std::unique_ptr<Node>& c) { return c.get() == N(sibling); });
  p->children.insert(pos, std::move(node));
  return H(raw);
}

void TMemoryTreeView::Delete(TTreeNode node) {
  if (!node) return;
  Node* n = N(node);
  // Walks from the selected node up through its ancestors; if the node being deleted is among them
  // the selection is cleared before the subtree is freed.
  for (Node* s = N(selected_); selected_ && s; s = s->parent)
    if (s == n) {
      selected_ = nullptr;
      break;
    }
  // Erasing the owning pointer frees the node and, through its children vector, every descendant.
  auto& sib = n->parent->children;
  sib.erase(std::remove_if(sib.begin(), sib.end(), [&](const std::unique_ptr<Node>& c) { return c.get() == n; }),
            sib.end());
}

void TMemoryTreeView::DeleteChildren(TTreeNode node) {
  // With nullptr, N gives the root, so every top-level node is removed, while Delete(nullptr) does
  // nothing.
  Node* n = N(node);
  while (!n->children.empty()) Delete(H(n->children.back().get()));
}

std::string TMemoryTreeView::Caption(TTreeNode node) const { return node ? N(node)->caption : std::string(); }
void TMemoryTreeView::SetCaption(TTreeNode node, const std::string& c) {
  // Setters ignore nullptr, so the hidden root is never changed; the getters return "", -1 or 0
  // for it.
  if (node) N(node)->caption = c;
}
int TMemoryTreeView::ImageIndex(TTreeNode node) const { return node ? N(node)->image : -1; }
void TMemoryTreeView::SetImageIndex(TTreeNode node, int image) {
  if (node) N(node)->image = image;
}
int TMemoryTreeView::SelectedIndex(TTreeNode node) const { return node ? N(node)->selectedImage : -1; }
void TMemoryTreeView::SetSelectedIndex(TTreeNode node, int image) {
  if (node) N(node)->selectedImage = image;
}
int TMemoryTreeView::Data(TTreeNode node) const { return node ? N(node)->data : 0; }
void TMemoryTreeView::SetData(TTreeNode node, int data) {
  if (node) N(node)->data = data;
}
TTreeNode TMemoryTreeView::First() const {
  return root_->children.empty() ? nullptr : H(root_->children.front().get());
}
TTreeNode TMemoryTreeView::Parent(TTreeNode node) const {
  if (!node) return nullptr;
  Node* p = N(node)->parent;
  // Top-level nodes report nullptr rather than the hidden root.
  return p == root_.get() ? nullptr : H(p);
}
TTreeNode TMemoryTreeView::FirstChild(TTreeNode node) const {
  if (!node) return nullptr;
  Node* n = N(node);
  return n->children.empty() ? nullptr : H(n->children.front().get());
}
TTreeNode TMemoryTreeView::NextSibling(TTreeNode node) const {
  if (!node) return nullptr;
  Node* n = N(node);
  auto& sib = n->parent->children;
  // A linear search in the parent's children; the last child gives nullptr, and walking n siblings
  // this way costs on the order of n squared.
  for (size_t i = 0; i + 1 < sib.size(); ++i)
    if (sib[i].get() == n) return H(sib[i + 1].get());
  return nullptr;
}
int TMemoryTreeView::ChildCount(TTreeNode node) const { return node ? static_cast<int>(N(node)->children.size()) : 0; }
bool TMemoryTreeView::Expanded(TTreeNode node) const { return node && N(node)->expanded; }
void TMemoryTreeView::SetExpanded(TTreeNode node, bool e) {
  if (node) N(node)->expanded = e;
}
TTreeNode TMemoryTreeView::Selected() const { return selected_; }
// The handle is stored unchecked.
void TMemoryTreeView::SetSelected(TTreeNode node) { selected_ = node; }

void TMemoryTreeView::SortChildren(TTreeNode node) {
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto& ch = N(node)->children;
  // Example: children (-1 "Z"), (2 "b"), (0 "A") end as "Z", "A", "b": negative data first in
  // their old order, then the rest by lowercased caption, with equal captions such as "b" and "B"
  // keeping their order.
  std::stable_sort(ch.begin(), ch.end(), [&](const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) {
    bool fa = a->data >= 0, fb = b->data >= 0;
    if (fa != fb) return !fa;
    // Two negative nodes compare equal, which with stable_sort keeps their order.
    if (!fa) return false;
    return lower(a->caption) < lower(b->caption);
  });
}

std::vector<TTreeNode> TMemoryTreeView::Children(TTreeNode node) const {
  std::vector<TTreeNode> r;
  for (auto& c : N(node)->children) r.push_back(H(c.get()));
  return r;
}

int TMemoryTreeView::NodeCount() const {
  int count = 0;
  // An explicit stack avoids deep recursion; every node but the hidden root is counted.
  std::vector<Node*> stack{root_.get()};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    for (auto& c : n->children) {
      ++count;
      stack.push_back(c.get());
    }
  }
  return count;
}
