/*
 * Gives the interface access to the engine's file list and recovery routines through replaceable
 * callbacks. Each TRecoveryMasterLink accessor forwards to its bound event through Call, which
 * turns a missing or throwing event into a fixed fallback value. ResetToDefaults binds every event
 * to the engine's Files and Drives lists and its save routines. FillSelectedFiles builds the list
 * of files to recover from the callbacks in RecoverySelectionSource, choosing the source by which
 * view sent the request.
 */
#include "output/recovery_master_link.h"

#include <cerrno>
#include <cmath>

#include "engine/core/datetime.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"

// Built by an immediately invoked lambda, so the global already has its defaults bound before any
// code reads it.
TRecoveryMasterLink RecoveryMasterLink = [] {
  TRecoveryMasterLink link;
  link.ResetToDefaults();
  return link;
}();

// Every callback FillSelectedFiles uses from here is tested before it is called, so a callback
// left unset yields no selection instead of an exception.
TRecoverySelectionSource RecoverySelectionSource;

namespace {

// Calls a bound event, swallowing whatever it throws; `fallback` otherwise.
template <class R, class F, class... A>
R Call(const F& event, R fallback, A&&... args) {
  // An empty event is never called, so an unbound accessor costs nothing and returns the fallback.
  if (!event) return fallback;
  try {
    return event(std::forward<A>(args)...);
  } catch (...) {
    return fallback;
  }
}

// `Error` holds an errno value: EIO when the event is missing or throws, ENOENT when the file
// number is wrong.
TSaveFileResult NothingWritten(const std::string& fileName, int error) {
  TSaveFileResult r;
  r.Error = error;
  r.ErrorPath = fileName;
  return r;
}

// Points into the list's own storage, so the pointer is good only until the list changes.
const TFile* FileOf(int n) { return Files.IsWrongNumber(n) ? nullptr : &Files.List[static_cast<size_t>(n)]; }

}  // namespace

// Each fallback matches what the default event returns for a wrong number, for example -1 for the
// icon index and an empty name.
bool TRecoveryMasterLink::IsFileWrongNumber(int n) const { return Call(OnGetIsFileWrongNumber, false, n); }
bool TRecoveryMasterLink::GetFileIsFolder(int n) const { return Call(OnGetFileIsFolder, false, n); }
std::string TRecoveryMasterLink::GetFileName(int n) const { return Call(OnGetFileName, std::string(), n); }
int64_t TRecoveryMasterLink::GetFileSize(int n) const { return Call(OnGetFileSize, int64_t{0}, n); }
int64_t TRecoveryMasterLink::GetFileModified(int n) const { return Call(OnGetFileModified, int64_t{0}, n); }
bool TRecoveryMasterLink::GetFileDeleted(int n) const { return Call(OnGetFileDeleted, false, n); }
int TRecoveryMasterLink::GetFileIconIndex(int n) const { return Call(OnGetFileIconIndex, -1, n); }
int TRecoveryMasterLink::GetFileDriveNumber(int n) const { return Call(OnGetFileDriveNumber, 0, n); }
int64_t TRecoveryMasterLink::GetFileFirstCluster(int n) const { return Call(OnGetFileFirstCluster, int64_t{0}, n); }

bool TRecoveryMasterLink::IsFiltered(int n, bool isParentDeleted, const TFileFilter& filter) const {
  return Call(OnGetIsFiltered, false, n, isParentDeleted, filter);
}

bool TRecoveryMasterLink::IsFiltered(bool isFileDeleted, bool isParentDeleted, bool showExisting,
                                     bool showDeleted) const {
  return Call(OnGetIsFiltered2, false, isFileDeleted, isParentDeleted, showExisting, showDeleted);
}

TInt64DynArray TRecoveryMasterLink::GetParentClusters(int driveNumber, int64_t number) const {
  return Call(OnGetParentClusters, TInt64DynArray(), driveNumber, number);
}

TByteDynArray TRecoveryMasterLink::GetFileData(int n, int64_t start, int64_t size) const {
  return Call(OnGetFileData, TByteDynArray(), n, start, size);
}

TSaveFileResult TRecoveryMasterLink::Recovery(int n, const std::string& fileName, bool replaceExisting) const {
  // The fallback result is built before the event runs, on every call, even when the event
  // succeeds.
  return Call(OnRecovery, NothingWritten(fileName, EIO), n, fileName, replaceExisting);
}

TSaveFileResult TRecoveryMasterLink::RecoveryAllADS(int n, const std::string& fileName) const {
  return Call(OnRecoveryAllADS, NothingWritten(fileName, EIO), n, fileName);
}

void TRecoveryMasterLink::GetSelectedFiles(TSelectedFiles& selectedFiles, TFileFilter& filter) const {
  // Whatever the event added to `selectedFiles` or `filter` before it threw stays there.
  if (!OnGetSelectedFiles) return;
  try {
    OnGetSelectedFiles(selectedFiles, filter);
  } catch (...) {
  }
}

std::string TRecoveryMasterLink::GetFilePath(int fileIndex) const {
  return Call(OnGetFilePath, std::string(), fileIndex);
}

// Replaces every event, including any a caller installed, so it must run again after tests or
// views have rebound them.
void TRecoveryMasterLink::ResetToDefaults() {
  OnGetIsFileWrongNumber = [](int n) { return Files.IsWrongNumber(n); };
  OnGetFileIsFolder = [](int n) { const TFile* f = FileOf(n); return f && f->FileInfo.blnFolder; };
  OnGetFileName = [](int n) { const TFile* f = FileOf(n); return f ? f->FileInfo.strName : std::string(); };
  OnGetFileSize = [](int n) { const TFile* f = FileOf(n); return f ? f->FileInfo.aSize : int64_t{0}; };
  // Rounded to the nearest second, so a time 1.6 s after the epoch gives 2. A wrong number or a
  // time that does not convert gives 0.
  OnGetFileModified = [](int n) -> int64_t {
    const TFile* f = FileOf(n);
    const auto seconds = f ? DateTimeToUnix(f->FileInfo.TimeStamp.dtModified) : std::nullopt;
    return seconds ? static_cast<int64_t>(std::llround(*seconds)) : 0;
  };
  OnGetFileDeleted = [](int n) { const TFile* f = FileOf(n); return f && f->FileInfo.blnDeleted; };
  OnGetFileIconIndex = [](int n) { const TFile* f = FileOf(n); return f ? f->FileInfo.IconIndex : -1; };
  OnGetFileDriveNumber = [](int n) { const TFile* f = FileOf(n); return f ? f->FileInfo.aDriveNumber : 0; };
  OnGetFileFirstCluster = [](int n) { const TFile* f = FileOf(n); return f ? f->FileInfo.FirstCluster : int64_t{0}; };
  OnGetIsFiltered = [](int n, bool isParentDeleted, const TFileFilter& filter) {
    return Files.IsFiltered(n, isParentDeleted, filter);
  };
  OnGetIsFiltered2 = [](bool isFileDeleted, bool isParentDeleted, bool showExisting, bool showDeleted) {
    return TFiles::IsFiltered(isFileDeleted, isParentDeleted, showExisting, showDeleted);
  };
  OnGetParentClusters = [](int driveNumber, int64_t number) {
    return Drives.IsWrongNumber(driveNumber) ? TInt64DynArray() : Drives.GetParentClusters(driveNumber, number);
  };
  // A wrong file number returns empty data without reading anything.
  OnGetFileData = [](int n, int64_t start, int64_t size) {
    TByteDynArray data;
    if (const TFile* f = FileOf(n)) ReadFileData(data, *f, start, size, -1);
    return data;
  };
  OnRecovery = [](int n, const std::string& fileName, bool replaceExisting) {
    const TFile* f = FileOf(n);
    if (!f) return NothingWritten(fileName, ENOENT);
    // The record is copied: the first-cluster chooser may change the copy, and the save pumps events
    // that may grow the list.
    const TFile file = *f;
    return SaveFile(file, fileName, -1, -1, replaceExisting);
  };
  OnRecoveryAllADS = [](int n, const std::string& fileName) {
    const TFile* f = FileOf(n);
    if (!f) return NothingWritten(fileName, ENOENT);
    const TFile file = *f;
    return SaveFileStreams(file, fileName);
  };
}

void FillSelectedFiles(TRecoverySender sender, TSelectedFiles& selectedFiles, TFileFilter& filter) {
  // Cleared first, so each early return below leaves an empty selection, although `filter` may
  // already have been set.
  selectedFiles.clear();
  const TRecoverySelectionSource& source = RecoverySelectionSource;
  try {
    switch (sender) {
      case TRecoverySender::rsFiles: {
        if (source.FileFilter) filter = source.FileFilter();
        if (!source.FileListSelection) return;
        // Files listed inside a deleted folder count as deleted, except in search results, where the
        // tree's node has nothing to do with the files shown.
        bool parentDeleted = false;
        const bool searchResults = source.FileListShowsSearchResults && source.FileListShowsSearchResults();
        int node = -1, image = -1;
        // The folder counts as deleted when the tree shows the deleted-folder icon on its selected
        // node.
        if (!searchResults && source.FolderTreeSelection && source.FolderTreeSelection(node, image))
          parentDeleted = image == EngineIcons.FolderDeleted;
        for (int n : source.FileListSelection()) {
          if (Files.IsWrongNumber(n)) continue;
          const TFileInfo& f = Files.List[static_cast<size_t>(n)].FileInfo;
          // Folders are always kept. A file is kept only when Files.IsFiltered accepts it with the
          // parent's deleted state.
          if (!f.blnFolder && !Files.IsFiltered(n, parentDeleted, filter)) continue;
          // A file inside a deleted folder is marked deleted even when its own record is not.
          selectedFiles.push_back({n, f.blnDeleted || parentDeleted});
        }
        break;
      }
      case TRecoverySender::rsFolders: {
        if (source.FileFilter) filter = source.FileFilter();
        const int current = Drives.Current;
        // A floppy drive with no disk gives no selection. A wrong current drive number does not
        // block the tree selection.
        if (!Drives.IsWrongNumber(current) && Drives.IsFloppy(current) && !Drives.IsDiskIn(current, true)) return;
        int node = -1, image = -1;
        // Only the one selected tree node is taken, marked deleted by its icon just as above.
        if (source.FolderTreeSelection && source.FolderTreeSelection(node, image) && !Files.IsWrongNumber(node))
          selectedFiles.push_back({node, image == EngineIcons.FolderDeleted});
        break;
      }
      case TRecoverySender::rsRecoveryList: {
        // The recovery list ignores the user's filter: existing and deleted files, all files, and
        // no category, so each valid item listed is kept.
        filter = TFileFilter{};
        filter.Existing = filter.Deleted = filter.AllFiles = true;
        filter.Archive = filter.Audio = filter.Database = filter.Document = filter.Image = filter.Video = false;
        if (!source.RecoveryListItems) return;
        for (int n : source.RecoveryListItems())
          if (!Files.IsWrongNumber(n)) selectedFiles.push_back({n, Files.List[static_cast<size_t>(n)].FileInfo.blnDeleted});
        break;
      }
    }
  } catch (...) {
  }
}
