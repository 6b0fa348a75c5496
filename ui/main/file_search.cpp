/*
 * Searches the found-file list breadth-first from a starting scope picked by the folder tree's
 * selection, collecting every entry that passes a `matches` predicate. TFileSearchEngine stands
 * between the search and the data. TGlobalFileSearchEngine serves it from the global Folders tree,
 * Files list and Drives list. RunFileSearch hands `run` and `cancel` to the host's search window;
 * `run` calls FileSearchStep, which takes its start items from GetSearchScope and grows them
 * through AddFolderParentClusters. The global CanSearchData flag is the shared stop signal:
 * `cancel` clears it and the walk checks it every 100 items.
 */
#include "ui/main/file_search.h"

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "foundation/language.h"
#include "foundation/text.h"
#include "ui/main/dialogs/find_criteria.h"

// Appends the entries under folder `file` by its drive and first cluster, then lets pending events
// run. An invalid index or a non-folder adds nothing.
void AddFolderParentClusters(TFileSearchEngine& engine, int64_t file, std::vector<int64_t>& items) {
  const TFileInfo* info = engine.FileInfo(file);
  if (info == nullptr || !info->blnFolder) return;
  engine.AppendChildren(info->aDriveNumber, info->FirstCluster, items);
  engine.PumpEvents();
}

namespace {

// Without the control characters and blanks at either end.
std::string Trim(const std::string& text) {
  // Every byte up to and including the space counts as blank, so tabs and line breaks are trimmed
  // as well.
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

// The children of the root folder of every drive, in list order (of drive `onlyDrive` alone, when given).
void AddRootFolderChildren(TFileSearchEngine& engine, std::vector<int64_t>& items, bool checkOnly,
                           const int* onlyDrive = nullptr) {
  // With checkOnly, stops at the first drive root that adds anything, since the caller only needs
  // to know whether the scope is empty.
  const int64_t count = engine.FileCount();
  for (int64_t n = 0; n < count; ++n) {
    const TFileInfo* info = engine.FileInfo(n);
    if (info == nullptr || !TFiles::IsRootDir(*info)) continue;
    if (onlyDrive != nullptr && info->aDriveNumber != *onlyDrive) continue;
    AddFolderParentClusters(engine, n, items);
    if (checkOnly && !items.empty()) return;
  }
}

}  // namespace

void GetSearchScope(TFileSearchEngine& engine, std::vector<int64_t>& items, bool checkOnly) {
  items.clear();
  int data = ndBlank;
  const bool selected = engine.SelectedNode(data);
  const TFileInfo* node = selected && data >= 0 ? engine.FileInfo(data) : nullptr;
  // With no selection, a negative node other than ndCustomFolders, or a node marked unselected,
  // the scope is every drive's root.
  if (!selected || (data < 0 && data != ndCustomFolders) || (node != nullptr && TFiles::IsUnselected(*node))) {
    AddRootFolderChildren(engine, items, checkOnly);
    return;
  }
  // For the custom-folders group, the scope is the contents of each custom folder, in tree order.
  if (data == ndCustomFolders) {
    for (int folder : engine.CustomFolderNodes()) {
      AddFolderParentClusters(engine, folder, items);
      if (checkOnly && !items.empty()) return;
    }
    return;
  }
  // For a check, the selected node itself stands for the scope, and only when its drive has been
  // analysed in either way.
  if (checkOnly) {
    if (node != nullptr && engine.DriveAnalysed(node->aDriveNumber)) items.push_back(data);
    return;
  }
  AddFolderParentClusters(engine, data, items);
  if (node == nullptr || !TFiles::IsRootDir(*node)) return;
  // A drive root also brings in the roots of its sub-drives.
  for (int sub : engine.SubDrives(node->aDriveNumber)) AddRootFolderChildren(engine, items, false, &sub);
}

std::string GetSearchScopeCaption(const TFileSearchEngine& engine) {
  int data = ndBlank;
  // With no selection, or a node in the range ndPhysical to ndMyComputer, the caption is a general
  // language text instead of the node's own.
  if (!engine.SelectedNode(data) || (data >= ndPhysical && data <= ndMyComputer)) return LanguageText("e_General", 15);
  return engine.SelectedNodeCaption();
}

bool TVisitedSet::AddVisitedFile(int64_t file) {
  // Returns true for "skip": an index out of range or already seen. A new index is marked and
  // gives false, so calling with 5 twice gives false, then true.
  if (file < 0 || static_cast<uint64_t>(file) >= seen_.size()) return true;
  if (seen_[static_cast<size_t>(file)]) return true;
  seen_[static_cast<size_t>(file)] = true;
  return false;
}

TSearchStepResult FileSearchStep(TFileSearchEngine& engine, const std::function<bool(const TFileInfo&)>& matches,
                    std::vector<int64_t>& results) {
  results.clear();
  std::vector<int64_t> items;
  GetSearchScope(engine, items, false);
  if (items.empty()) return TSearchStepResult::ssEmptyScope;
  // Sized to the file count, so each entry is matched and expanded at most once, even when folders
  // reach it more than once.
  TVisitedSet visited(engine.FileCount());
  // `items` grows while it is walked: indexes, not iterators.
  for (size_t p = 0; p < items.size(); ++p) {
    const int64_t f = items[p];
    if (!visited.AddVisitedFile(f)) {
      if (const TFileInfo* info = engine.FileInfo(f)) {
        if (matches(*info)) {
          results.push_back(f);
          engine.FileFound(f);
        }
        if (info->blnFolder) AddFolderParentClusters(engine, f, items);
      }
    }
    // Checked when p is 0, 100, 200 and so on. A cancel stops the walk at the next check and
    // leaves the results found so far in `results`.
    if (p % 100 == 0) {
      engine.PumpEvents();
      if (!CanSearchData) return TSearchStepResult::ssCancelled;
    }
  }
  return TSearchStepResult::ssDone;
}

void RunFileSearch(TFileSearchEngine& engine, TFileSearchHost& host,
                   const std::function<bool(const TFileInfo&)>& matches) {
  try {
    // If the stop flag is set on entry, the searching state is switched off and pending events run
    // before anything else.
    if (CanSearchData) {
      host.ChangeSearchingStatus(false);
      engine.PumpEvents();
    }
    if (engine.FileCount() <= 0) return;
  } catch (...) {
    return;
  }
  const std::string text = GetFindText();
  std::vector<int64_t> results;
  try {
    host.ChangeSearchingStatus(true);
    host.BeginResults();
    const auto run = [&] {
      host.ShowSearchCaption(FormatLanguageText(LanguageText("Main", 3), {GetSearchScopeCaption(engine)}));
      // Results go to the host only after a full walk; a cancelled or empty walk shows nothing
      // here.
      if (FileSearchStep(engine, matches, results) == TSearchStepResult::ssDone) host.ShowResults(results);
    };
    const auto cancel = [&] {
      // Clears the shared flag that FileSearchStep checks every 100 items.
      CanSearchData = false;
      engine.PumpEvents();
    };
    host.ShowSearchWindow(text, run, cancel);
  } catch (...) {
  }
  try {
    // Worked out before `results` is cleared. "Nothing found" appears only when the flag is still
    // set, so a cancelled search shows no message.
    const bool nothingFound = CanSearchData && results.empty();
    results.clear();
    host.ChangeSearchingStatus(false);
    host.EndResults();
    if (nothingFound)
      host.ShowNothingFound(FormatLanguageText(LanguageText("Message", 0), {Trim(text)}),
                            FormatLanguageText(LanguageText("Message", 1), {GetSearchScopeCaption(engine)}));
  } catch (...) {
  }
}

// ---- The program's engine ----

bool TGlobalFileSearchEngine::SelectedNode(int& data) const {
  // With no tree or no selected node this returns false and leaves `data` unchanged.
  const ITreeView* tree = Folders.TreeView();
  TTreeNode node = tree != nullptr ? tree->Selected() : nullptr;
  if (node == nullptr) return false;
  data = tree->Data(node);
  return true;
}

std::string TGlobalFileSearchEngine::SelectedNodeCaption() const {
  const ITreeView* tree = Folders.TreeView();
  TTreeNode node = tree != nullptr ? tree->Selected() : nullptr;
  return node != nullptr ? tree->Caption(node) : std::string();
}

std::vector<int> TGlobalFileSearchEngine::CustomFolderNodes() const {
  std::vector<int> out;
  const ITreeView* tree = Folders.TreeView();
  TTreeNode group = Folders.GetRootGroupNode(ndCustomFolders);
  if (tree == nullptr || group == nullptr) return out;
  // The data of each child of the custom-folders group, in sibling order.
  for (TTreeNode c = tree->FirstChild(group); c != nullptr; c = tree->NextSibling(c)) out.push_back(tree->Data(c));
  return out;
}

int64_t TGlobalFileSearchEngine::FileCount() const { return static_cast<int64_t>(Files.List.size()); }

const TFileInfo* TGlobalFileSearchEngine::FileInfo(int64_t file) const {
  if (file < 0 || file >= FileCount()) return nullptr;
  return &Files.List[static_cast<size_t>(file)].FileInfo;
}

void TGlobalFileSearchEngine::AppendChildren(int drive, int64_t parent, std::vector<int64_t>& items) const {
  if (Drives.IsWrongNumber(drive)) return;
  const std::vector<int64_t>& children = drivelink::GetParentClusters(drive, parent);
  items.insert(items.end(), children.begin(), children.end());
}

bool TGlobalFileSearchEngine::DriveAnalysed(int drive) const {
  if (Drives.IsWrongNumber(drive)) return false;
  const TDriveInfo& d = Drives.List[static_cast<size_t>(drive)];
  // Counts as analysed when either the quick or the full analysis information is set.
  return d.Analysed != TAnalyseInformation::aiNone || d.FullAnalysed != TAnalyseInformation::aiNone;
}

std::vector<int> TGlobalFileSearchEngine::SubDrives(int drive) const {
  if (Drives.IsWrongNumber(drive) || !Drives.HasSubDrives(drive)) return {};
  const auto& subs = Drives.List[static_cast<size_t>(drive)].SubDrives;
  return std::vector<int>(subs.begin(), subs.end());
}

void TGlobalFileSearchEngine::FileFound(int64_t file) {
  if (file >= 0 && file < FileCount()) Files.UpdateIcon(static_cast<int>(file));
}

void TGlobalFileSearchEngine::PumpEvents() {
  // Pumps events only when pump_ is set; otherwise PumpEvents does nothing.
  if (pump_) ::PumpEvents();
}
