#pragma once
// What the breadcrumb bar shows of the folder tree, without widgets: the path from the root down to a
// node, the places below a node (or the top-level places, without the blank node and the placeholders of
// nodes still to be analysed), and whether the last crumb gets its drop-down arrow.
#include <functional>

#include "engine/core/tree_view.h"
#include "ui/main/frames/breadcrumb_layout.h"

// The stable id the bar keeps for a node.
using TCrumbIdOf = std::function<TCrumbData(TTreeNode node)>;

// The nodes from the root down to `node` (each: caption, picture index, id); empty for no node.
TCrumbElements CrumbPathElements(const ITreeView& tree, TTreeNode node, const TCrumbIdOf& idOf);
// The children of `node` in child order; for nullptr the top-level nodes in tree order, except the blank
// node and placeholders.
TCrumbElements CrumbChildElements(const ITreeView& tree, TTreeNode node, const TCrumbIdOf& idOf);
// The last crumb drops down exactly when its node has children and its contents are known (it cannot be
// analysed any more).
bool CrumbShowLastArrow(const ITreeView& tree, TTreeNode node, bool nodeCanBeAnalysed);
