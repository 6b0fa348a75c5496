/*
 * Pure functions over the file-type tree that the chooser uses: building and ordering it, the tick
 * rules, the queries that enable actions or Ok, and turning ticks into a TMasterFile. It also
 * holds the DeepAnalyseFileTypes choice that the deep analysis reads.
 */
#include "ui/main/wizard/file_types_logic.h"

#include <QString>
#include <algorithm>

TMasterFile DeepAnalyseFileTypes;

bool CanFileBeAdded(const TMasterFile& choice, const std::string& ext) {
  try {
    // Any choice other than fcTypes admits every extension; an exception also admits the file.
    if (choice.FileChoice != TMasterFileChoice::fcTypes) return true;
    return IsStrInArray(ext, choice.FileTypes, false);
  } catch (...) {
    return true;
  }
}

bool CanDeepAnalyseFileBeAdded(const std::string& ext) { return CanFileBeAdded(DeepAnalyseFileTypes, ext); }

namespace {
bool CaptionLess(const std::string& a, const std::string& b) {
  return QString::localeAwareCompare(QString::fromStdString(a).toLower(), QString::fromStdString(b).toLower()) < 0;
}
}  // namespace

TFileTypeTree BuildFileTypeTree(const TMasterFileTypes& rows, const std::vector<std::string>& groupTitles) {
  TFileTypeTree tree;
  // Index keeps each group's position in groupTitles, so the last group can still be found after
  // sorting.
  for (size_t g = 0; g < groupTitles.size(); ++g) tree.push_back({static_cast<int>(g), groupTitles[g], false, {}});
  for (size_t r = 0; r < rows.size(); ++r) {
    const int g = rows[r].Group;
    // Rows whose Group has no title are left out of the tree.
    if (g < 0 || static_cast<size_t>(g) >= tree.size()) continue;
    tree[static_cast<size_t>(g)].Types.push_back({static_cast<int>(r), rows[r].Caption, false});
  }
  const int last = static_cast<int>(groupTitles.size()) - 1;
  std::stable_sort(tree.begin(), tree.end(), [last](const TFileTypeGroup& a, const TFileTypeGroup& b) {
    // The group that was last in groupTitles stays last and the others sort by title,
    // case-insensitively; titles Video, Archives, Other give Archives, Video, Other.
    if ((a.Index == last) != (b.Index == last)) return b.Index == last;
    return CaptionLess(a.Title, b.Title);
  });
  for (auto& g : tree)
    std::stable_sort(g.Types.begin(), g.Types.end(),
                     [](const TFileTypeNode& a, const TFileTypeNode& b) { return CaptionLess(a.Caption, b.Caption); });
  return tree;
}

void SetTypeTicked(TFileTypeTree& tree, size_t group, size_t type, bool ticked) {
  if (group >= tree.size() || type >= tree[group].Types.size()) return;
  tree[group].Types[type].Ticked = ticked;
  // Ticking a type ticks its group, but unticking the last ticked type leaves the group ticked.
  if (ticked) tree[group].Ticked = true;
}

void SetGroupTicked(TFileTypeTree& tree, size_t group, bool ticked) {
  if (group >= tree.size()) return;
  tree[group].Ticked = ticked;
  for (auto& t : tree[group].Types) t.Ticked = ticked;
}

void SetAllTicked(TFileTypeTree& tree, bool ticked) {
  for (size_t g = 0; g < tree.size(); ++g) SetGroupTicked(tree, g, ticked);
}

void InvertTicks(TFileTypeTree& tree) {
  for (auto& g : tree) {
    bool anyAfter = false;
    for (auto& t : g.Types) {
      t.Ticked = !t.Ticked;
      anyAfter = anyAfter || t.Ticked;
    }
    // A group ends ticked if it was unticked or any type is now ticked; a ticked group whose types
    // were all ticked ends unticked.
    g.Ticked = !g.Ticked || anyAfter;
  }
}

bool AnyTicked(const TFileTypeTree& tree) {
  for (const auto& g : tree) {
    if (g.Ticked) return true;
    for (const auto& t : g.Types)
      if (t.Ticked) return true;
  }
  return false;
}

bool AnyUnticked(const TFileTypeTree& tree) {
  for (const auto& g : tree) {
    if (!g.Ticked) return true;
    for (const auto& t : g.Types)
      if (!t.Ticked) return true;
  }
  return false;
}

bool IsFilesChosen(bool allFiles, const TFileTypeTree& tree) {
  if (allFiles) return true;
  for (const auto& g : tree)
    for (const auto& t : g.Types)
      if (t.Ticked) return true;
  return false;
}

TMasterFile FileTypeChoice(bool allFiles, const TFileTypeTree& tree, const TMasterFileTypes& rows) {
  TMasterFile choice;
  choice.FileChoice = allFiles ? TMasterFileChoice::fcAll : TMasterFileChoice::fcTypes;
  if (allFiles) return choice;
  for (const auto& g : tree)
    for (const auto& t : g.Types)
      if (t.Ticked && t.Row >= 0 && static_cast<size_t>(t.Row) < rows.size())
        choice.FileTypes.push_back(rows[static_cast<size_t>(t.Row)].Ext);
  return choice;
}
