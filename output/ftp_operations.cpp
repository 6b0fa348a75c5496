#include "output/ftp_operations.h"

#include <utility>

#include "engine/core/hooks.h"
#include "output/ftp_listing.h"

bool TFtpFolderWalk::Fail(const std::string& message) {
  if (error_.empty()) error_ = message;
  return false;
}

bool TFtpFolderWalk::IsAborted() {
  // Lets the window's Back or Close reach the client between two entries.
  PumpEvents();
  return Aborted && Aborted();
}

bool TFtpFolderWalk::Enter(const std::string& name, const std::string& parentPath, std::string& path) {
  if (!ftp_.ChangeCurrentDir(name)) return Fail("cannot enter " + name + ": " + ftp_.LastError());
  path = ftp_.CurrentDir();
  if (path.empty()) path = parentPath + "/" + name;
  if (!visited_.insert(path).second) {
    // Back out at once: whatever follows must act on the folder the caller believes it is in.
    ftp_.ChangeToParentDir();
    return Fail("the server's folders loop: " + path + " was already entered");
  }
  return true;
}

bool TFtpFolderWalk::List(std::vector<TFtpWalkEntry>& entries) {
  entries.clear();
  auto saved = std::exchange(ftp_.OnDirectoryListing, [&](const TFtpFileInfo& info) {
    ++entries_;
    // The listing parser already drops such names; checked again because they become commands and paths.
    if (!IsUsableFtpName(info.FileName) || entries_ > kFtpWalkMaxEntries) return;
    entries.push_back({info.FileName, info.IsDirectory});
  });
  const bool ok = ftp_.DirectoryListing();
  ftp_.OnDirectoryListing = std::move(saved);
  if (!ok) return Fail("cannot list the folder: " + ftp_.LastError());
  if (entries_ > kFtpWalkMaxEntries)
    return Fail("more than " + std::to_string(kFtpWalkMaxEntries) + " entries below the folder");
  return true;
}

bool TFtpFolderWalk::DeleteFolder(const std::string& name) {
  error_.clear();
  visited_.clear();
  entries_ = 0;
  const std::string start = ftp_.CurrentDir();
  if (!start.empty()) visited_.insert(start);
  return DeleteFolderAt(name, start, name, 0);
}

bool TFtpFolderWalk::DeleteFolderAt(const std::string& name, const std::string& parentPath,
                                    const std::string& shown, int depth) {
  if (IsAborted()) return Fail("stopped");
  if (!IsUsableFtpName(name)) return Fail("unusable folder name");
  if (depth >= kFtpWalkMaxDepth)
    return Fail("folders nested deeper than " + std::to_string(kFtpWalkMaxDepth) + " levels: " + shown);
  std::string path;
  if (!Enter(name, parentPath, path)) return false;
  std::vector<TFtpWalkEntry> entries;
  bool ok = List(entries);
  bool listed = ok;
  for (size_t i = entries.size(); ok && i-- > 0;) {
    if (IsAborted()) {
      ok = Fail("stopped");
      break;
    }
    const TFtpWalkEntry& e = entries[i];
    const std::string childShown = shown + "/" + e.Name;
    if (e.IsDirectory) {
      ok = DeleteFolderAt(e.Name, path, childShown, depth + 1);
    } else if (!ftp_.Delete(e.Name)) {
      ok = Fail("cannot delete " + childShown + ": " + ftp_.LastError());
    } else if (OnDeleted) {
      OnDeleted(childShown, false);
    }
  }
  if (!ftp_.ChangeToParentDir()) {
    // Still inside the folder (or nowhere known): an RMD now could remove a namesake one level down.
    return Fail("cannot return from " + shown + ": " + ftp_.LastError());
  }
  if (!listed) return false;
  // Also after a failed entry: the server refuses a folder that is not empty, and the first failure is kept.
  if (!ftp_.RemoveDir(name)) return Fail("cannot remove " + shown + ": " + ftp_.LastError());
  if (!ok) return false;
  if (OnDeleted) OnDeleted(shown, true);
  return true;
}
