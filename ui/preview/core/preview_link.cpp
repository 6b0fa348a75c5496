/*
 * Answers the preview's questions about a found file, by number, through settable std::function
 * events that fall back to a fixed value when a handler is unset or throws. The global PreviewLink
 * is built with the default handlers and also registered as the source for intercepted file calls.
 * The defaults read the global Files and Drives lists under the recursive sector read lock.
 * DefaultFirstClusters has the FAT32 reader fill a record's candidate first clusters and reports
 * whether there is a choice.
 */
#include "ui/preview/core/preview_link.h"

#include <mutex>

#include "engine/core/drives.h"
#include "engine/core/file_data.h"
#include "engine/core/files.h"
#include "engine/core/readers.h"
#include "engine/core/sector_lock.h"
#include "platform/intercept_files.h"

// The intercept callbacks call through the global name, not the local link, so they follow any
// handler later rebound on PreviewLink; the configured local becomes the global's value.
TPreviewLink PreviewLink = [] {
  TPreviewLink link;
  link.ResetToDefaults();
  // Virtual files handed to outside libraries read the found files through this accessor too.
  SetInterceptSource({[](int n) { return PreviewLink.IsFileWrongNumber(n); },
                      [](int n) { return PreviewLink.GetFileSize(n); },
                      [](std::vector<uint8_t>& result, int n, int64_t start, int64_t size) {
                        PreviewLink.GetFileData(result, n, start, size);
                      }});
  return link;
}();

namespace {

// Calls the handler with the forwarded arguments; an empty handler or any exception yields the
// fallback, so a throwing event never reaches the caller. Example: GetFileIconIndex with no
// OnGetFileIconIndex set returns -1.
template <class R, class F, class... A>
R Ask(const F& handler, R fallback, A&&... args) {
  if (!handler) return fallback;
  try {
    return handler(std::forward<A>(args)...);
  } catch (...) {
    return fallback;
  }
}

using Lock = std::lock_guard<std::recursive_mutex>;

// The record of a valid number, else nullptr; callers hold the lock.
TFile* Entry(int n) { return Files.IsWrongNumber(n) ? nullptr : &Files.List[static_cast<size_t>(n)]; }

bool DefaultFirstClusters(int n) {
  // The mutex is recursive, so a thread that already holds the sector read lock can call this
  // without deadlocking.
  Lock lock(SectorReadLock());
  TFile* f = Entry(n);
  if (!f) return false;
  const int drive = f->FileInfo.aDriveNumber;
  if (Drives.IsWrongNumber(drive)) return false;
  const TFileSystem fs = Drives.List[static_cast<size_t>(drive)].FileSystem;
  // Only FAT32 volumes offer a first-cluster choice; any other file system answers false without
  // touching the record.
  if (fs != TFileSystem::fsFAT32) return false;
  const TReaderOps* ops = ReaderFor(static_cast<int>(fs));
  if (!ops || !ops->ChangeFileFirstCluster) return false;
  // The reader writes its candidates into the record's FirstClusters, where they stay for the
  // chooser.
  ops->ChangeFileFirstCluster(f->FileInfo);
  // Example: one candidate gives false, three give true.
  return f->FileInfo.FirstClusters.size() > 1;
}

}  // namespace

// Each getter forwards to its event through Ask with the fallback listed in the header.
bool TPreviewLink::IsFileWrongNumber(int n) const { return Ask<bool>(OnGetIsFileWrongNumber, false, n); }
bool TPreviewLink::GetFileIsFolder(int n) const { return Ask<bool>(OnGetFileIsFolder, false, n); }
std::string TPreviewLink::GetFileName(int n) const { return Ask<std::string>(OnGetFileName, std::string(), n); }
int64_t TPreviewLink::GetFileSize(int n) const { return Ask<int64_t>(OnGetFileSize, 0, n); }
bool TPreviewLink::GetFileDeleted(int n) const { return Ask<bool>(OnGetFileDeleted, false, n); }
int TPreviewLink::GetFileIconIndex(int n) const { return Ask<int>(OnGetFileIconIndex, -1, n); }
int TPreviewLink::GetFileDriveNumber(int n) const { return Ask<int>(OnGetFileDriveNumber, 0, n); }
bool TPreviewLink::GetFileThumbnailReceived(int n) const { return Ask<bool>(OnGetFileThumbnailReceived, false, n); }
bool TPreviewLink::GetFirstClusters(int n) const { return Ask<bool>(OnGetFirstClusters, false, n); }

// Emptied first, so an unset handler, or one that writes nothing, leaves an empty result rather
// than the caller's old bytes.
void TPreviewLink::GetFileData(std::vector<uint8_t>& result, int n, int64_t start, int64_t size) const {
  result.clear();
  if (!OnGetFileData) return;
  try {
    OnGetFileData(n, result, start, size);
  } catch (...) {
    // A reader that failed half-way must not hand over part of a chunk as if it were whole.
    result.clear();
  }
}

// Every default takes the sector read lock before looking the number up, and copies its answer
// (the name string included) while the lock is still held.
void TPreviewLink::ResetToDefaults() {
  OnGetIsFileWrongNumber = [](int n) {
    Lock lock(SectorReadLock());
    return Files.IsWrongNumber(n);
  };
  OnGetFileIsFolder = [](int n) {
    Lock lock(SectorReadLock());
    const TFile* f = Entry(n);
    return f != nullptr && f->FileInfo.blnFolder;
  };
  OnGetFileName = [](int n) {
    Lock lock(SectorReadLock());
    const TFile* f = Entry(n);
    return f ? f->FileInfo.strName : std::string();
  };
  OnGetFileSize = [](int n) {
    Lock lock(SectorReadLock());
    const TFile* f = Entry(n);
    return f ? f->FileInfo.aSize : int64_t{0};
  };
  OnGetFileDeleted = [](int n) {
    Lock lock(SectorReadLock());
    const TFile* f = Entry(n);
    return f != nullptr && f->FileInfo.blnDeleted;
  };
  // An out-of-range number answers -1 for the icon and 0 for the drive, the same as the unset
  // fallbacks.
  OnGetFileIconIndex = [](int n) {
    Lock lock(SectorReadLock());
    const TFile* f = Entry(n);
    return f ? static_cast<int>(f->FileInfo.IconIndex) : -1;
  };
  OnGetFileDriveNumber = [](int n) {
    Lock lock(SectorReadLock());
    const TFile* f = Entry(n);
    return f ? static_cast<int>(f->FileInfo.aDriveNumber) : 0;
  };
  OnGetFileThumbnailReceived = [](int n) {
    Lock lock(SectorReadLock());
    const TFile* f = Entry(n);
    return f != nullptr && f->FileInfo.Thumbnail.Received;
  };
  OnGetFirstClusters = DefaultFirstClusters;
  OnGetFileData = [](int n, std::vector<uint8_t>& result, int64_t start, int64_t size) {
    // Cleared before the lookup, so an invalid number returns an empty result.
    result.clear();
    // The whole read holds the lock: the reader keeps what it learns (a FAT32 file's first cluster) in the
    // list's own record, and another thread's read must not interleave with that.
    Lock lock(SectorReadLock());
    const TFile* f = Entry(n);
    if (f) ReadFileData(result, *f, start, size, -1);
  };
}
