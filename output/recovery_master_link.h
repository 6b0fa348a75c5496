#pragma once
// The one object through which the outputs of the recovery wizard (save to a folder, ZIP archive, FTP
// upload) reach the found files. The outputs never touch the file list or the main window: they ask the
// link by file number, and the link forwards each request to an event. The events are bound to the engine
// by ResetToDefaults; the recovery wizard binds the selection event. No Qt here: tools without a display
// save through the same link.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/file_data.h"
#include "engine/core/files.h"
#include "foundation/buffers.h"

class TRecoveryMasterLink {
 public:
  std::function<bool(int fileNumber)> OnGetIsFileWrongNumber;
  std::function<bool(int fileNumber)> OnGetFileIsFolder;
  std::function<std::string(int fileNumber)> OnGetFileName;
  std::function<int64_t(int fileNumber)> OnGetFileSize;
  // The file's modification time in seconds since 1970 (UTC); 0 when it has none.
  std::function<int64_t(int fileNumber)> OnGetFileModified;
  std::function<bool(int fileNumber)> OnGetFileDeleted;
  std::function<int(int fileNumber)> OnGetFileIconIndex;
  std::function<int(int fileNumber)> OnGetFileDriveNumber;
  std::function<int64_t(int fileNumber)> OnGetFileFirstCluster;
  std::function<bool(int fileNumber, bool isParentDeleted, const TFileFilter& filter)> OnGetIsFiltered;
  std::function<bool(bool isFileDeleted, bool isParentDeleted, bool showExisting, bool showDeleted)>
      OnGetIsFiltered2;
  std::function<TInt64DynArray(int driveNumber, int64_t number)> OnGetParentClusters;
  std::function<TByteDynArray(int fileNumber, int64_t start, int64_t size)> OnGetFileData;
  // Writes a file's main data to `fileName`. An existing file is replaced only when `replaceExisting` is
  // true (the user said so); otherwise the write fails with EEXIST. The result says what was written, so a
  // failed or stopped write is never taken for a saved file.
  std::function<TSaveFileResult(int fileNumber, const std::string& fileName, bool replaceExisting)> OnRecovery;
  // Writes every named stream of a file saved at `fileName` beside it.
  std::function<TSaveFileResult(int fileNumber, const std::string& fileName)> OnRecoveryAllADS;
  std::function<void(TSelectedFiles& selectedFiles, TFileFilter& filter)> OnGetSelectedFiles;
  std::function<std::string(int fileIndex)> OnGetFilePath;

  // Each method calls its event when bound and swallows whatever the handler throws; otherwise it returns
  // the fixed default named beside it.
  bool IsFileWrongNumber(int fileNumber) const;                 // false
  bool GetFileIsFolder(int fileNumber) const;                   // false
  std::string GetFileName(int fileNumber) const;                // ""
  int64_t GetFileSize(int fileNumber) const;                    // 0
  int64_t GetFileModified(int fileNumber) const;                // 0
  bool GetFileDeleted(int fileNumber) const;                    // false
  int GetFileIconIndex(int fileNumber) const;                   // -1
  int GetFileDriveNumber(int fileNumber) const;                 // 0
  int64_t GetFileFirstCluster(int fileNumber) const;            // 0
  bool IsFiltered(int fileNumber, bool isParentDeleted, const TFileFilter& filter) const;  // false
  bool IsFiltered(bool isFileDeleted, bool isParentDeleted, bool showExisting, bool showDeleted) const;  // false
  TInt64DynArray GetParentClusters(int driveNumber, int64_t number) const;  // empty
  TByteDynArray GetFileData(int fileNumber, int64_t start, int64_t size) const;  // empty
  // Unbound, failing or given a wrong number: nothing is written and the result carries an error.
  TSaveFileResult Recovery(int fileNumber, const std::string& fileName, bool replaceExisting = false) const;
  TSaveFileResult RecoveryAllADS(int fileNumber, const std::string& fileName) const;
  void GetSelectedFiles(TSelectedFiles& selectedFiles, TFileFilter& filter) const;  // both left as they were
  std::string GetFilePath(int fileIndex) const;                 // ""

  // Binds the file events (all but the selection and the path) to the engine's file list and readers.
  void ResetToDefaults();
};

// The one instance, bound to the defaults from the start.
extern TRecoveryMasterLink RecoveryMasterLink;

// Where the main window's selection comes from. The file list, the folder tree and the recovery list each
// supply their part when they are created; an unset source gives nothing.
struct TRecoverySelectionSource {
  // File numbers of the selected items of the file list, in list order.
  std::function<std::vector<int>()> FileListSelection;
  // The file list shows search results (its view category is the search-results view).
  std::function<bool()> FileListShowsSearchResults;
  // The folder tree's selected node: false when none; else its data (a file number) and its image index.
  std::function<bool(int& fileNumber, int& imageIndex)> FolderTreeSelection;
  // File numbers of every item of the recovery list, in list order.
  std::function<std::vector<int>()> RecoveryListItems;
  // The main window's current file filter.
  std::function<TFileFilter()> FileFilter;
};
extern TRecoverySelectionSource RecoverySelectionSource;

// The wizard's selection handler: empties `selectedFiles`, then fills it and `filter` for `sender` from
// RecoverySelectionSource. What was appended before a failure stays.
void FillSelectedFiles(TRecoverySender sender, TSelectedFiles& selectedFiles, TFileFilter& filter);
