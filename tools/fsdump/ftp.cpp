/*
 * Runs fsdump's FTP commands: listing one remote folder, uploading chosen found files or a whole
 * drive image, and downloading a remote folder's entries into a local folder. Each command parses
 * the URL the same way, logs in as the URL's user or "anonymous", takes the password from
 * KESTROVA_FTP_PASSWORD (empty when unset), and turns any failure into a message on standard error
 * and exit status 1. The two uploads share their setup: connection values come from the URL, every
 * name clash gets one fixed answer for the whole run, and the log goes to standard error. The
 * clash callback is installed just before the upload and removed after it, and a count line goes
 * to standard output.
 */
#include "tools/fsdump/ftp.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "output/ftp_client.h"
#include "output/ftp_upload.h"
#include "output/ftp_operations.h"
#include "engine/core/drives.h"
#include "engine/core/analysis.h"
#include "output/recovery_master_link.h"

namespace {

// Returns the exit status, so callers can return it directly.
int FtpFail(const std::string& message) {
  std::fprintf(stderr, "fsdump: %s\n", message.c_str());
  return 1;
}

}  // namespace

// Prints one tab-separated line per entry, "d" or "f", the size and the name; lines are collected
// first and written only after the listing succeeds, so a failure prints nothing on standard
// output.
int FtpList(const std::string& url) {
  TFtpUrl parsed;
  if (!ParseFtpUrl(url, parsed)) return FtpFail("not an ftp://USER@HOST[:PORT]/PATH URL: " + url);
  TFtpClient ftp;
  ftp.Server = parsed.Host;
  ftp.Port = parsed.Port;
  ftp.UserName = parsed.User.empty() ? "anonymous" : parsed.User;
  const char* password = std::getenv("KESTROVA_FTP_PASSWORD");
  ftp.Password = password != nullptr ? password : "";
  std::string lines;
  ftp.OnDirectoryListing = [&](const TFtpFileInfo& info) {
    lines += info.IsDirectory ? "d\t" : "f\t";
    lines += std::to_string(info.Size) + "\t" + info.FileName + "\n";
  };
  if (!ftp.Open()) return FtpFail("cannot log in to " + parsed.Host + ": " + ftp.LastError());
  // The root path needs no folder change.
  if (parsed.Path != "/" && !ftp.ChangeCurrentDir(parsed.Path))
    return FtpFail("cannot open " + parsed.Path + ": " + ftp.LastError());
  if (!ftp.DirectoryListing()) return FtpFail("cannot list " + parsed.Path + ": " + ftp.LastError());
  ftp.Close();
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  return 0;
}

namespace {

// Connection values of an upload from the URL; false when the URL is not one.
bool ConfigureUpload(const std::string& url, TFtpUpload& upload) {
  TFtpUrl parsed;
  if (!ParseFtpUrl(url, parsed)) return false;
  // The server name carries the port as host:port.
  upload.SetServerName(parsed.Host + ":" + std::to_string(parsed.Port));
  upload.SetUserName(parsed.User.empty() ? "anonymous" : parsed.User);
  const char* password = std::getenv("KESTROVA_FTP_PASSWORD");
  upload.SetPassword(password != nullptr ? password : "");
  upload.RemoteDir = parsed.Path;
  return true;
}

// Every clash is answered for the whole run at its first question, without asking.
void AnswerClashesForAll(bool resumeAll) {
  // Every clash question gets the same answer: resume all or rename all.
  SetFileExistsQuestion([resumeAll](const std::string&, const std::string&, const std::string&, bool, bool,
                                    TRenameResult& answer, std::string&) {
    answer = resumeAll ? TRenameResult::rrResumeAll : TRenameResult::rrRenameAll;
  });
}

int FinishUpload(TFtpUpload& upload, bool ok) {
  // Removes the clash callback so it does not answer questions outside this upload.
  SetFileExistsQuestion(nullptr);
  std::printf("uploaded %d files, %d failed, %lld bytes\n", upload.SentCount(), upload.FailedCount(),
              static_cast<long long>(upload.SentBytes()));
  std::fflush(stdout);
  // A failed upload still prints its counts before returning 1.
  return ok ? 0 : 1;
}

// The log goes to standard error as it is written.
void LogToStderr(TFtpUpload& upload) {
  upload.OnLog = [](const TFtpLogLine& line) {
    static const char* const kKinds[] = {"info", "error", "warning"};
    std::fprintf(stderr, "fsdump: ftp %s: %s\n", kKinds[static_cast<int>(line.Kind)], line.Text.c_str());
  };
}

}  // namespace

// Builds the upload tree from the chosen numbers, then uploads it with the total size of its
// files.
int FtpUploadFiles(const std::string& url, const std::vector<int>& tops, bool resumeAll,
                   const std::function<int(std::string& name, bool isFolder)>& repair) {
  TFtpUpload upload;
  if (!ConfigureUpload(url, upload)) return FtpFail("not an ftp://USER@HOST[:PORT]/PATH URL: " + url);
  // The tree in tree order: each folder, then its contents, depth first; folders met twice are walked once.
  TUploadTree tree;
  int64_t total = 0;
  struct TPending {
    int Number;
    int Parent;
  };
  std::vector<TPending> stack;
  // Pushed in reverse so the tops are taken in their given order.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) stack.push_back({*it, -1});
  std::set<int> walked;
  const TRecoveryMasterLink& link = RecoveryMasterLink;
  while (!stack.empty()) {
    const TPending p = stack.back();
    stack.pop_back();
    // Invalid numbers and numbers already walked are skipped, so each file or folder appears once.
    if (link.IsFileWrongNumber(p.Number) || !walked.insert(p.Number).second) continue;
    TUploadNode node;
    node.Parent = p.Parent;
    node.Data.IsFolder = link.GetFileIsFolder(p.Number);
    node.Data.FileNumber = node.Data.IsFolder ? 0 : p.Number;
    node.Data.Deleted = link.GetFileDeleted(p.Number);
    node.Data.Name = link.GetFileName(p.Number);
    // The repair callback may change the name; an entry is kept only when it returns 1, and a
    // dropped folder's contents are never walked.
    if (repair && repair(node.Data.Name, node.Data.IsFolder) != 1) continue;
    tree.push_back(node);
    const int index = static_cast<int>(tree.size()) - 1;
    if (!node.Data.IsFolder) {
      // A negative size counts as 0 in the total.
      total += std::max<int64_t>(0, link.GetFileSize(p.Number));
      continue;
    }
    const TInt64DynArray children =
        link.GetParentClusters(link.GetFileDriveNumber(p.Number), link.GetFileFirstCluster(p.Number));
    for (auto c = children.rbegin(); c != children.rend(); ++c)
      if (*c >= 0 && *c <= INT32_MAX) stack.push_back({static_cast<int>(*c), index});
  }
  AnswerClashesForAll(resumeAll);
  LogToStderr(upload);
  upload.PrepareInfo();
  // CanSaveFiles is set before the upload runs and stays set after it.
  CanSaveFiles = true;
  return FinishUpload(upload, upload.UploadFiles(tree, total));
}

int FtpUploadImage(const std::string& url, int drive, bool resumeAll) {
  TFtpUpload upload;
  if (!ConfigureUpload(url, upload)) return FtpFail("not an ftp://USER@HOST[:PORT]/PATH URL: " + url);
  if (Drives.IsWrongNumber(drive)) return FtpFail("no such drive");
  AnswerClashesForAll(resumeAll);
  LogToStderr(upload);
  upload.PrepareInfo();
  TSaveDiskImage image;
  image.DriveNumber = drive;
  image.FirstSector = 0;
  // The image covers the whole drive, sector 0 through its sector count.
  image.SectorsCount = Drives.List[static_cast<size_t>(drive)].SectorsCount;
  return FinishUpload(upload, upload.UploadDiskImages({image}));
}

int FtpGet(const std::string& url, const std::string& dir) {
  TFtpUrl parsed;
  if (!ParseFtpUrl(url, parsed)) return FtpFail("not an ftp://USER@HOST[:PORT]/PATH URL: " + url);
  TFtpClient ftp;
  ftp.Server = parsed.Host;
  ftp.Port = parsed.Port;
  ftp.UserName = parsed.User.empty() ? "anonymous" : parsed.User;
  const char* password = std::getenv("KESTROVA_FTP_PASSWORD");
  ftp.Password = password != nullptr ? password : "";
  std::vector<TFtpWalkEntry> entries;
  ftp.OnDirectoryListing = [&](const TFtpFileInfo& info) {
    // Only names IsUsableFtpName accepts are downloaded.
    if (IsUsableFtpName(info.FileName)) entries.push_back({info.FileName, info.IsDirectory});
  };
  if (!ftp.Open()) return FtpFail("cannot log in to " + parsed.Host + ": " + ftp.LastError());
  if (parsed.Path != "/" && !ftp.ChangeCurrentDir(parsed.Path))
    return FtpFail("cannot open " + parsed.Path + ": " + ftp.LastError());
  if (!ftp.DirectoryListing()) return FtpFail("cannot list " + parsed.Path + ": " + ftp.LastError());
  // Cleared before the walk so the walk's own listings do not add to entries.
  ftp.OnDirectoryListing = nullptr;
  TFtpFolderWalk walk(ftp);
  walk.Answer = TRenameResult::rrRenameAll;
  walk.OnDownload = [](TFtpFolderWalk::TDownloadEvent event, const std::string& name) {
    if (event == TFtpFolderWalk::TDownloadEvent::Failed) std::fprintf(stderr, "fsdump: cannot download %s\n", name.c_str());
  };
  bool ok = true;
  for (const TFtpWalkEntry& e : entries) {
    if (e.IsDirectory) {
      if (!walk.DownloadFolder(e.Name, dir)) {
        std::fprintf(stderr, "fsdump: %s: %s\n", e.Name.c_str(), walk.Error().c_str());
        ok = false;
      }
    } else {
      // A failed file download is counted in FilesFailed, which decides the exit status below.
      walk.DownloadFile(e.Name, e.Name, dir);
    }
    // Once the connection is gone, no further entry is tried.
    if (!ftp.Active()) {
      ok = false;
      break;
    }
  }
  ftp.Close();
  std::printf("downloaded %d files, %d failed, %lld bytes\n", walk.FilesDone, walk.FilesFailed,
              static_cast<long long>(walk.BytesDone));
  return ok && walk.FilesFailed == 0 ? 0 : 1;
}
