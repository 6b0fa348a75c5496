#pragma once
// Walks over remote folder trees that change or fetch files on the server, free of any window so the
// browser and fsdump share them. A server's listings are untrusted: every walk stops at a fixed depth,
// never enters the same remote folder twice and gives up after a fixed number of entries, so a server whose
// folders list themselves (or each other) cannot make a walk run forever.
#include <cstddef>
#include <functional>
#include <string>
#include <set>
#include <vector>

#include "output/ftp_client.h"
#include "output/save_to_folder.h"

// Deepest folder level a walk enters below the folder it starts in.
inline constexpr int kFtpWalkMaxDepth = 64;
// Most listing entries one walk takes in, over all its folders.
inline constexpr size_t kFtpWalkMaxEntries = 1'000'000;

// One remote entry as a walk copies it out of a listing.
struct TFtpWalkEntry {
  std::string Name;
  bool IsDirectory = false;
};

// Shared by the folder walks: the client, the stop request and what the walk has seen so far.
class TFtpFolderWalk {
 public:
  explicit TFtpFolderWalk(TFtpClient& ftp) : ftp_(ftp) {}

  // Asked before each entry; true ends the walk (the browser's Disconnect sets it).
  std::function<bool()> Aborted;
  // Told about each remote file or folder removed (path relative to the folder the walk began in).
  std::function<void(const std::string& path, bool isDirectory)> OnDeleted;

  // Empties the remote folder `name` (a child of the current folder) from its last listing entry to its
  // first, subfolders recursively, then returns to the current folder and removes `name`. Ends at the first
  // failure (the entries not yet reached stay) and reports it in Error().
  bool DeleteFolder(const std::string& name);

  const std::string& Error() const { return error_; }

  // Downloads. Every name from the server must be one usable path component or its entry is skipped as
  // failed; files and folders are made inside `localFolder` only, through folder handles that never follow a
  // link. A file arrives in a temporary file beside its target and takes the target's name only once the
  // transfer is complete, so a failed download leaves an existing file as it was.
  enum class TDownloadEvent : uint8_t { Started, Replaced, Renamed, Skipped, Failed };
  // Told about each file: Started with the local name, then one of the others.
  std::function<void(TDownloadEvent event, const std::string& name)> OnDownload;
  // Asked when the local name exists and the remembered answer does not decide; null takes the proposal.
  TFileExistsQuestion AskExists;
  // The remembered answer of the run (rrReplaceAll after a save dialog, rrSkip for a folder download).
  TRenameResult Answer = TRenameResult::rrSkip;
  int FilesDone = 0;
  int FilesFailed = 0;
  int64_t BytesDone = 0;

  // The remote file `remote` of the current folder into `localFolder` as `localName`.
  bool DownloadFile(const std::string& remote, const std::string& localName, const std::string& localFolder);
  // The remote folder `remote` (a child of the current folder) into `localFolder`/`remote`, merging into a
  // folder of that name that exists already. False when the folder could not be entered or listed.
  bool DownloadFolder(const std::string& remote, const std::string& localFolder);

 private:
  bool Fail(const std::string& message);
  bool IsAborted();
  // CWD into `name`; the server's path for it (or the walk's own when the server tells none) must be new.
  bool Enter(const std::string& name, const std::string& parentPath, std::string& path);
  // LIST of the current folder, without ".." and anything not usable as one path component.
  bool List(std::vector<TFtpWalkEntry>& entries);
  bool DeleteFolderAt(const std::string& name, const std::string& parentPath, const std::string& shown,
                      int depth);

  bool DownloadFileAt(int dirFd, const std::string& remote, const std::string& localName,
                      const std::string& localFolder);
  bool DownloadFolderAt(int dirFd, const std::string& remote, const std::string& localFolder,
                        const std::string& parentPath, int depth);

  TFtpClient& ftp_;
  std::set<std::string> visited_;
  size_t entries_ = 0;
  bool lost_ = false;
  std::string error_;
};
