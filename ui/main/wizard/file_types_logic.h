#pragma once
// The file types a deep scan is to carve: the choice the deep-analysis notice confirms, the filter the
// scan asks before it adds a carved file, and the tick rules of the chooser's tree (types grouped by kind).
#include <string>
#include <vector>

#include "engine/carving/signatures.h"
#include "foundation/text.h"

enum class TMasterFileChoice : uint8_t { fcAll, fcTypes };

struct TMasterFile {
  TMasterFileChoice FileChoice = TMasterFileChoice::fcAll;
  TStringDynArray FileTypes;  // extensions with their dot, as the type list writes them (".JPG")
};

// The last confirmed choice; all files until a notice is confirmed.
extern TMasterFile DeepAnalyseFileTypes;

// Whether a file found by a signature of extension `ext` (".jpg") is wanted under `choice`.
bool CanFileBeAdded(const TMasterFile& choice, const std::string& ext);
// The same under DeepAnalyseFileTypes.
bool CanDeepAnalyseFileBeAdded(const std::string& ext);

// The chooser's tree: one node per group, one child per type.
struct TFileTypeNode {
  int Row = -1;  // index into the type list
  std::string Caption;
  bool Ticked = false;
};
struct TFileTypeGroup {
  int Index = -1;  // group number
  std::string Title;
  bool Ticked = false;
  std::vector<TFileTypeNode> Types;
};
using TFileTypeTree = std::vector<TFileTypeGroup>;

// Groups `rows` under `groupTitles` (one per group number; rows of other groups are left out). Groups and
// the types in each sort by caption without regard to case, except that the last group always comes last.
TFileTypeTree BuildFileTypeTree(const TMasterFileTypes& rows, const std::vector<std::string>& groupTitles);

// A type's tick changed: a ticked type ticks its group; an unticked one leaves the group alone.
void SetTypeTicked(TFileTypeTree& tree, size_t group, size_t type, bool ticked);
// A group's tick changed: all its types follow.
void SetGroupTicked(TFileTypeTree& tree, size_t group, bool ticked);
void SetAllTicked(TFileTypeTree& tree, bool ticked);
// Per group: every type inverted; the group is ticked when it was not, or when a type is ticked after.
void InvertTicks(TFileTypeTree& tree);
bool AnyTicked(const TFileTypeTree& tree);     // any node, groups included
bool AnyUnticked(const TFileTypeTree& tree);   // any node, groups included

// A choice exists with all files, or with at least one ticked type (a ticked group alone is none).
bool IsFilesChosen(bool allFiles, const TFileTypeTree& tree);
// The choice to store: with chosen types, the extension of every ticked type in tree order.
TMasterFile FileTypeChoice(bool allFiles, const TFileTypeTree& tree, const TMasterFileTypes& rows);
