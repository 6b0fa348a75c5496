/*
 * Finds the tree nodes that the guide's choices lead to, and selects them. Each search looks at
 * the current drive first. Other drives are tried in drive order only when the current drive was
 * never analysed or its number is wrong. So an analysed current drive that lacks the folder gives
 * null, not another drive's folder. Every routine catches all exceptions and then answers null or
 * does nothing.
 */
#include "ui/main/where_routines.h"

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"

namespace {

// A wrong drive number counts as never analysed, so a missing current drive also opens the
// fallback to other drives.
bool NeverAnalysed(int drive) {
  return Drives.IsWrongNumber(drive) ||
         Drives.List[static_cast<size_t>(drive)].Analysed == TAnalyseInformation::aiNone;
}

// The member-function pointer picks the test, so one loop serves both special folders. Only the
// direct children of the drive's root are examined, and the first match wins. A drive without a
// root node gives null.
TTreeNode ChildOfRoot(const ITreeView& tree, int drive, bool (TFiles::*is)(int) const) {
  TTreeNode root = Folders.GetDriveRootNode(drive);
  for (TTreeNode c = root != nullptr ? tree.FirstChild(root) : nullptr; c != nullptr; c = tree.NextSibling(c))
    if ((Files.*is)(tree.Data(c))) return c;
  return nullptr;
}

TTreeNode FindSpecialFolderNode(bool (TFiles::*is)(int) const) {
  try {
    const ITreeView* tree = Folders.TreeView();
    if (tree == nullptr) return nullptr;
    if (TTreeNode found = ChildOfRoot(*tree, Drives.Current, is)) return found;
    // The current drive was analysed but has no such folder: stop here rather than offer another
    // drive's folder.
    if (!NeverAnalysed(Drives.Current)) return nullptr;
    for (int d = 0; d < Drives.Count(); ++d)
      if (d != Drives.Current)
        if (TTreeNode found = ChildOfRoot(*tree, d, is)) return found;
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

TTreeNode FindDeepAnalysisNode() { return FindSpecialFolderNode(&TFiles::IsDeepAnalyse); }
TTreeNode FindLostAndFoundNode() { return FindSpecialFolderNode(&TFiles::IsLostAndFound); }

// The same fallback rule as FindSpecialFolderNode, applied to root nodes themselves.
TTreeNode FindCurrentDriveRootNode() {
  try {
    if (TTreeNode root = Folders.GetDriveRootNode(Drives.Current)) return root;
    if (!NeverAnalysed(Drives.Current)) return nullptr;
    for (int d = 0; d < Drives.Count(); ++d)
      if (d != Drives.Current)
        if (TTreeNode root = Folders.GetDriveRootNode(d)) return root;
  } catch (...) {
  }
  return nullptr;
}

void SelectLostAndFoundNode() {
  try {
    ITreeView* tree = Folders.TreeView();
    if (TTreeNode node = FindLostAndFoundNode(); node != nullptr && tree != nullptr) tree->SetSelected(node);
  } catch (...) {
  }
}

void SelectDeepAnalysisNode() {
  try {
    ITreeView* tree = Folders.TreeView();
    TTreeNode node = FindDeepAnalysisNode();
    if (node == nullptr || tree == nullptr) return;
    tree->SetSelected(node);
    // Selecting may have rebuilt the tree: look the node up again before expanding it.
    node = FindDeepAnalysisNode();
    if (node != nullptr && Folders.NodeCanBeAnalysed(node)) tree->SetExpanded(node, true);
  } catch (...) {
  }
}

// The selection is read back from the tree rather than using `root`, so `reopen` gets whatever
// node the tree actually selected. Its data must be a valid file number.
void ReopenFullAnalysis(bool busy, const std::function<void(int fileNumber)>& reopen) {
  try {
    ITreeView* tree = Folders.TreeView();
    TTreeNode root = FindCurrentDriveRootNode();
    if (root == nullptr || tree == nullptr) return;
    tree->SetSelected(root);
    TTreeNode selected = tree->Selected();
    if (busy || selected == nullptr || !reopen) return;
    const int data = tree->Data(selected);
    if (!Files.IsWrongNumber(data)) reopen(data);
  } catch (...) {
  }
}

bool WhereGetLostAndFound() { return FindLostAndFoundNode() != nullptr; }
// Full analysis is always offered.
bool WhereGetFullAnalyse() { return true; }
// The deep-analysis suggestion is not offered.
bool WhereGetDeepAnalyse() { return false; }
