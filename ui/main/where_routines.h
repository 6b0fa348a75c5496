#pragma once
// What the main window does for the "Where Are My Files" guide: the questions that decide which
// suggestions it shows, and carrying out the chosen one. Plain routines over the engine's drive list and
// folder tree, so that they run without a window.
#include <functional>

#include "engine/core/tree_view.h"

// The first child of the current drive's root whose file is the deep-analysis folder; when there is none
// and the current drive was never analysed, the same below each other drive in drive order.
TTreeNode FindDeepAnalysisNode();
// The same for the lost-and-found folder.
TTreeNode FindLostAndFoundNode();
// The current drive's root node; when the current drive was never analysed and has none, the root node of
// the first other drive that has one.
TTreeNode FindCurrentDriveRootNode();

// Choice "lost and found": selects that folder's node when there is one.
void SelectLostAndFoundNode();
// Choice "deep analysis": selects that folder's node and expands it while it can still be analysed.
void SelectDeepAnalysisNode();
// Choice "full analysis": selects the current drive's root; then, unless `busy` (an analysis or a
// recovery runs), hands the root's file number to `reopen` (the analyse command with the full-analysis
// choice preselected) when it is a valid file number.
void ReopenFullAnalysis(bool busy, const std::function<void(int fileNumber)>& reopen);

// The guide's four questions.
bool WhereGetLostAndFound();
bool WhereGetFullAnalyse();
bool WhereGetDeepAnalyse();
