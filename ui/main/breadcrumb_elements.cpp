/*
 * Turns tree nodes into crumb elements for the breadcrumb bar, reading everything through
 * ITreeView: the path from the root to a node, the children of a node, and the rule for the last
 * crumb's arrow.
 */
#include "ui/main/breadcrumb_elements.h"

#include <algorithm>

#include "engine/core/folders.h"

namespace {

// Without an id function, every element gets id 0.
TCrumbElement Element(const ITreeView& tree, TTreeNode node, const TCrumbIdOf& idOf) {
  return TCrumbElement{tree.Caption(node), tree.ImageIndex(node), idOf ? idOf(node) : 0};
}

}  // namespace

TCrumbElements CrumbPathElements(const ITreeView& tree, TTreeNode node, const TCrumbIdOf& idOf) {
  TCrumbElements path;
  // A tree is never this deep; the bound only keeps a broken parent chain from running forever.
  for (int steps = 0; node != nullptr && steps < 100000; ++steps, node = tree.Parent(node))
    path.push_back(Element(tree, node, idOf));
  // The walk collects nodes from the given node upwards, so a node C under B under root A gives C,
  // B, A. Reversing yields A, B, C.
  std::reverse(path.begin(), path.end());
  return path;
}

TCrumbElements CrumbChildElements(const ITreeView& tree, TTreeNode node, const TCrumbIdOf& idOf) {
  TCrumbElements children;
  for (TTreeNode c = node != nullptr ? tree.FirstChild(node) : tree.First(); c != nullptr; c = tree.NextSibling(c)) {
    if (node == nullptr && (tree.Data(c) == ndBlank || tree.Data(c) == ndPlaceholder)) continue;
    children.push_back(Element(tree, c, idOf));
  }
  return children;
}

bool CrumbShowLastArrow(const ITreeView& tree, TTreeNode node, bool nodeCanBeAnalysed) {
  return node != nullptr && tree.ChildCount(node) > 0 && !nodeCanBeAnalysed;
}
