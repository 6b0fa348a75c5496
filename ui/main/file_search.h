#pragma once
// The Find File search over the folder tree: which found files the selected node puts in scope, the walk
// that tests each reachable file once and collects the hits, and the run around it (the search window,
// the results in the file list, the box when nothing was found). What the walk needs of the engine and
// what the run needs of the window go through two small interfaces, so that tests drive both with fakes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/files.h"

// What the search reads of the engine: the global file list, the per-drive parent index, the drive
// states and the folder tree's selection.
class TFileSearchEngine {
 public:
  virtual ~TFileSearchEngine() = default;
  // The selected node of the folder tree and its data (a file number or a negative group id); false when
  // no node is selected.
  virtual bool SelectedNode(int& data) const = 0;
  // The selected node's caption.
  virtual std::string SelectedNodeCaption() const = 0;
  // The data of each node under the custom-folders group, in tree order.
  virtual std::vector<int> CustomFolderNodes() const = 0;
  // File numbers are valid below this count.
  virtual int64_t FileCount() const = 0;
  // The record of a valid file number; nullptr for any other.
  virtual const TFileInfo* FileInfo(int64_t file) const = 0;
  // Appends the file numbers registered under folder identifier `parent` on `drive`.
  virtual void AppendChildren(int drive, int64_t parent, std::vector<int64_t>& items) const = 0;
  virtual bool DriveAnalysed(int drive) const = 0;
  // The sub-drives of a drive (empty when it has none).
  virtual std::vector<int> SubDrives(int drive) const = 0;
  // A hit: its icon is brought up to date for the list.
  virtual void FileFound(int64_t file) = 0;
  // Lets pending window messages run (Cancel is seen there).
  virtual void PumpEvents() = 0;
};

// Appends the children of a folder (the entries whose parent is its first cluster on its drive) and lets
// messages run; nothing for a wrong number or a file.
void AddFolderParentClusters(TFileSearchEngine& engine, int64_t file, std::vector<int64_t>& items);

// The file numbers a search starts from for the selected node. With `checkOnly`, it stops as soon as it
// has one element (a placeholder for an analysed drive's node), which tells whether Find File has
// anything to search.
void GetSearchScope(TFileSearchEngine& engine, std::vector<int64_t>& items, bool checkOnly);

// File numbers seen by one search: each is tested once however often it is reached.
class TVisitedSet {
 public:
  explicit TVisitedSet(int64_t count) : seen_(count > 0 ? static_cast<size_t>(count) : 0, false) {}
  // True when `file` was already there; numbers outside the list always answer true.
  bool AddVisitedFile(int64_t file);

 private:
  std::vector<bool> seen_;
};

// The walk: every file of the scope and, through the folders met, of the folders below, tested by
// `matches`; hits in the order found. Cancelled when CanSearchData was cleared while messages ran: the
// hits are then not to be shown.
enum class TSearchStepResult { ssEmptyScope, ssCancelled, ssDone };
TSearchStepResult FileSearchStep(TFileSearchEngine& engine, const std::function<bool(const TFileInfo&)>& matches,
                    std::vector<int64_t>& results);

// What the run needs of the main window.
class TFileSearchHost {
 public:
  virtual ~TFileSearchHost() = default;
  virtual void ChangeSearchingStatus(bool searching) = 0;
  // The file list is frozen, emptied and switched to search results until EndResults.
  virtual void BeginResults() = 0;
  // The breadcrumb bar shows the search's caption.
  virtual void ShowSearchCaption(const std::string& caption) = 0;
  // Shows the search window while `run` runs inside it; `cancel` is its Cancel button.
  virtual void ShowSearchWindow(const std::string& searchText, const std::function<void()>& run,
                                const std::function<void()>& cancel) = 0;
  // The hits of a search that ran to its end, filled into the list at once.
  virtual void ShowResults(const std::vector<int64_t>& files) = 0;
  virtual void EndResults() = 0;
  virtual void ShowNothingFound(const std::string& text, const std::string& title) = 0;
};

// What the search covers, for captions: the selected node's caption, or the computer's when no node is
// selected or a drive group (physical disks to the computer itself) is.
std::string GetSearchScopeCaption(const TFileSearchEngine& engine);

// The search for the criteria of the last Find (FilledData) over the selected node's scope.
void RunFileSearch(TFileSearchEngine& engine, TFileSearchHost& host,
                   const std::function<bool(const TFileInfo&)>& matches);

// The engine as the program has it: the global lists and the folder tree. Without `pumpEvents` no
// message runs (the enabling rules ask for the check-only scope while they set the commands).
class TGlobalFileSearchEngine : public TFileSearchEngine {
 public:
  explicit TGlobalFileSearchEngine(bool pumpEvents = true) : pump_(pumpEvents) {}
  bool SelectedNode(int& data) const override;
  std::string SelectedNodeCaption() const override;
  std::vector<int> CustomFolderNodes() const override;
  int64_t FileCount() const override;
  const TFileInfo* FileInfo(int64_t file) const override;
  void AppendChildren(int drive, int64_t parent, std::vector<int64_t>& items) const override;
  bool DriveAnalysed(int drive) const override;
  std::vector<int> SubDrives(int drive) const override;
  void FileFound(int64_t file) override;
  void PumpEvents() override;

 private:
  bool pump_;
};
