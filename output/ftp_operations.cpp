/*
 * Walks a remote folder tree through one TFtpClient, either deleting it or copying it into a local
 * folder. The walk moves the server's current folder with CWD and CDUP and records each entered
 * folder's path in visited_, so a server whose folders loop is stopped; depth and total entries
 * are capped. Errors are returned as false: Fail keeps the first message in error_, and per-item
 * results go to OnDeleted and OnDownload and the FilesDone, FilesFailed and BytesDone counters.
 * Local files are created relative to open folder handles, written under a temporary name and then
 * renamed into place. Window events run between entries, so Aborted can stop the walk.
 */
#include "output/ftp_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "engine/core/hooks.h"
#include "output/ftp_listing.h"

// Only the first failure is kept; later failures return false without replacing it.
bool TFtpFolderWalk::Fail(const std::string& message) {
  if (error_.empty()) error_ = message;
  return false;
}

bool TFtpFolderWalk::IsAborted() {
  // Lets the window's Back or Close reach the client between two entries.
  PumpEvents();
  // When Aborted is empty only the events run, and the walk goes on.
  return Aborted && Aborted();
}

bool TFtpFolderWalk::Enter(const std::string& name, const std::string& parentPath, std::string& path) {
  if (!ftp_.ChangeCurrentDir(name)) return Fail("cannot enter " + name + ": " + ftp_.LastError());
  // The server's PWD gives the path recorded for loop detection; when it gives none, the path is
  // built from the parent's.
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
  // The client's listing handler is swapped for one that collects into `entries`, and the caller's
  // handler is put back whether the listing succeeded or not.
  auto saved = std::exchange(ftp_.OnDirectoryListing, [&](const TFtpFileInfo& info) {
    // entries_ counts every entry of the whole walk, not just this folder, and is reset only by
    // DeleteFolder and DownloadFolder; past the cap entries are dropped and List fails.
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
  // The start folder is marked visited, so a subfolder leading back to it counts as a loop.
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
  // Entries are handled from last to first; the first failure or a stop ends the loop, but the
  // folder is still left below.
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
  // Without a listing the folder's contents are unknown, so no RMD is tried.
  if (!listed) return false;
  // Also after a failed entry: the server refuses a folder that is not empty, and the first failure is kept.
  if (!ftp_.RemoveDir(name)) return Fail("cannot remove " + shown + ": " + ftp_.LastError());
  if (!ok) return false;
  if (OnDeleted) OnDeleted(shown, true);
  return true;
}

namespace {

bool ExistsIn(int dirFd, const std::string& name) {
  struct stat st{};
  // AT_SYMLINK_NOFOLLOW makes a link, even a dangling one, count as an existing name.
  return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Closes a folder handle when the walk leaves the folder.
struct TFd {
  explicit TFd(int fd) : Fd(fd) {}
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Fd;
};

}  // namespace

bool TFtpFolderWalk::DownloadFile(const std::string& remote, const std::string& localName,
                                  const std::string& localFolder) {
  error_.clear();
  TFd dir(::open(localFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A local folder that cannot be opened still counts as a failed file and sends a Failed event
  // for the name.
  if (dir.Fd < 0) {
    ++FilesFailed;
    if (OnDownload) OnDownload(TDownloadEvent::Failed, localName);
    return Fail("cannot open the folder " + localFolder);
  }
  return DownloadFileAt(dir.Fd, remote, localName, localFolder);
}

bool TFtpFolderWalk::DownloadFileAt(int dirFd, const std::string& remote, const std::string& localName,
                                    const std::string& localFolder) {
  if (IsAborted()) return Fail("stopped");
  if (OnDownload) OnDownload(TDownloadEvent::Started, localName);
  auto failed = [&](const std::string& why) {
    ++FilesFailed;
    if (OnDownload) OnDownload(TDownloadEvent::Failed, localName);
    return Fail(why);
  };
  // The remote name becomes a command argument and the local one a name inside dirFd, so '/' and
  // control characters are refused.
  if (!IsUsableFtpName(remote) || !IsUsableFtpName(localName)) return failed("unusable file name");

  std::string chosen = localName;
  bool replace = false;
  if (ExistsIn(dirFd, chosen)) {
    // Answer persists across calls on the same walk: an earlier rrSkipAll, rrReplaceAll or
    // rrRenameAll settles the conflict without asking again.
    if (Answer == TRenameResult::rrSkipAll) {
      if (OnDownload) OnDownload(TDownloadEvent::Skipped, localName);
      return true;
    }
    if (Answer == TRenameResult::rrReplaceAll) replace = true;
    // This repeats because a name typed into AskExists may be taken as well.
    while (!replace && ExistsIn(dirFd, chosen)) {
      std::string proposal;
      // The first free numbered name from k = 2 upward is proposed; with none free below 100000
      // the file fails.
      for (int k = 2; k < 100000 && proposal.empty(); ++k) {
        std::string candidate = NumberedName(localName, k);
        if (!ExistsIn(dirFd, candidate)) proposal = std::move(candidate);
      }
      if (proposal.empty()) return failed("no free name for " + localName);
      if (Answer == TRenameResult::rrRenameAll) {
        chosen = proposal;
        break;
      }
      std::string typed = chosen;
      // AskExists sets Answer and may change `typed`; without AskExists the file is skipped.
      if (AskExists) AskExists(chosen, localFolder, proposal, true, false, Answer, typed);
      else Answer = TRenameResult::rrSkip;
      if (Answer == TRenameResult::rrReplace || Answer == TRenameResult::rrReplaceAll) {
        replace = true;
      } else if (Answer == TRenameResult::rrRename && IsUsableFtpName(typed)) {
        chosen = typed;
      } else if (Answer == TRenameResult::rrRenameAll) {
        chosen = proposal;
      } else {
        if (OnDownload) OnDownload(TDownloadEvent::Skipped, localName);
        return true;
      }
    }
  }

  // The bytes go to a fresh file of our own beside the target; a link or file of that name is never opened.
  std::string temp;
  int fd = -1;
  // O_EXCL with O_NOFOLLOW either creates a new file or fails; a taken name moves on to the next
  // attempt number, while any other error ends the tries. Cutting `chosen` to 200 bytes keeps the
  // temporary name short for long targets.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = ".~" + chosen.substr(0, 200) + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".part";
    fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return failed("cannot create a file in " + localFolder);
  int64_t written = 0;
  bool writeOk = true;
  // The sink writes everything it is given, resuming after partial writes and EINTR; a failed
  // write returns false, which ends the transfer as a failure.
  const bool got = ftp_.GetFile(remote, [&](const uint8_t* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return writeOk = false;
      data += n;
      size -= static_cast<size_t>(n);
      written += n;
    }
    return true;
  });
  // close is checked as well, since a write error can first show there; any failure removes the
  // temporary file.
  const bool closed = ::close(fd) == 0;
  if (!got || !writeOk || !closed) {
    ::unlinkat(dirFd, temp.c_str(), 0);
    return failed("cannot download " + remote + ": " + (got ? std::string("write failed") : ftp_.LastError()));
  }
  // Without `replace`, RENAME_NOREPLACE makes the rename fail if a file of the chosen name
  // appeared meanwhile, so that file is not overwritten.
  if (::renameat2(dirFd, temp.c_str(), dirFd, chosen.c_str(), replace ? 0 : RENAME_NOREPLACE) != 0) {
    ::unlinkat(dirFd, temp.c_str(), 0);
    return failed("cannot name the downloaded file " + chosen);
  }
  ++FilesDone;
  BytesDone += written;
  if (OnDownload) {
    // Renamed carries the new name; a download with no conflict sends no event after Started.
    if (chosen != localName) OnDownload(TDownloadEvent::Renamed, chosen);
    else if (replace) OnDownload(TDownloadEvent::Replaced, chosen);
  }
  return true;
}

bool TFtpFolderWalk::DownloadFolder(const std::string& remote, const std::string& localFolder) {
  error_.clear();
  visited_.clear();
  entries_ = 0;
  // lost_ is reset per walk; once set, no level lists or downloads further entries.
  lost_ = false;
  TFd dir(::open(localFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Fd < 0) return Fail("cannot open the folder " + localFolder);
  const std::string start = ftp_.CurrentDir();
  if (!start.empty()) visited_.insert(start);
  return DownloadFolderAt(dir.Fd, remote, localFolder, start, 0);
}

bool TFtpFolderWalk::DownloadFolderAt(int dirFd, const std::string& remote, const std::string& localFolder,
                                      const std::string& parentPath, int depth) {
  if (IsAborted()) return Fail("stopped");
  if (!IsUsableFtpName(remote)) {
    ++FilesFailed;
    if (OnDownload) OnDownload(TDownloadEvent::Failed, remote);
    return Fail("unusable folder name");
  }
  if (depth >= kFtpWalkMaxDepth)
    return Fail("folders nested deeper than " + std::to_string(kFtpWalkMaxDepth) + " levels: " + remote);
  // An existing local folder (EEXIST) is accepted and merged into.
  if (::mkdirat(dirFd, remote.c_str(), 0777) != 0 && errno != EEXIST)
    return Fail("cannot make the folder " + remote + " in " + localFolder);
  // An existing folder is merged into; a link of that name is not followed.
  TFd sub(::openat(dirFd, remote.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (sub.Fd < 0) return Fail("cannot open the folder " + remote + " in " + localFolder);
  std::string path;
  if (!Enter(remote, parentPath, path)) return false;
  std::vector<TFtpWalkEntry> entries;
  const bool listed = List(entries);
  const std::string target = localFolder + "/" + remote;
  for (const TFtpWalkEntry& e : entries) {
    // A failed entry does not stop the loop, since the calls count and report it themselves; only
    // a stop or a lost server folder ends it early.
    if ((Aborted && Aborted()) || lost_) break;
    if (e.IsDirectory) DownloadFolderAt(sub.Fd, e.Name, target, path, depth + 1);
    else DownloadFileAt(sub.Fd, e.Name, e.Name, target);
  }
  if (!ftp_.ChangeToParentDir()) {
    // The server's current folder is no longer known: nothing more of this walk may run.
    lost_ = true;
    return Fail("cannot return from " + remote + ": " + ftp_.LastError());
  }
  // The result tells only whether this folder was entered, listed and left; failed files show in
  // FilesFailed and error_.
  return listed;
}
