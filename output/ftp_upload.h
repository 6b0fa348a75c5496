#pragma once
// Sending found files and whole disk regions to an FTP server, without Qt: the run (connect, enter the
// target folder, walk the items, close), the name check against the remote listing with its questions
// (replace, skip, rename, resume, once or for the rest of the run, or cancel), resuming a partial remote
// copy after checking its first and last blocks, the log, the progress and the speed, and the stop. The
// upload window and fsdump drive the same object; the window shows the log and the progress it reports.
//
// The data goes straight from the engine into the data connection, one piece at a time: nothing is staged
// in a local file. Every remote name is one checked component (no "/", no control character, not "." or
// ".."), so a name from a damaged disk can never reach outside the target folder or start a command.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output/ftp_client.h"
#include "output/save_to_folder.h"

// One node of the tree of a file run: a folder or a found file, with the name it gets on the server.
struct TUploadNodeData {
  bool IsFolder = false;
  int FileNumber = 0;  // number in the global file list; 0 for a folder
  int ImageIndex = -1;
  std::string Name;
  bool Deleted = false;
};

// The tree of a file run, flattened in tree order (depth first, a node before its children). Parent is the
// index of the node's parent in the list, -1 for a top-level node (a child of the hidden root).
struct TUploadNode {
  TUploadNodeData Data;
  int Parent = -1;
  bool Checked = true;
};
using TUploadTree = std::vector<TUploadNode>;

// One region of an image run: sectors of a drive of the drive list.
struct TSaveDiskImage {
  int DriveNumber = 0;
  int64_t FirstSector = 0;   // relative to the drive's own first sector
  int64_t SectorsCount = 0;
};
using TSaveDiskImages = std::vector<TSaveDiskImage>;

enum class TFtpLogKind : uint8_t { Information = 0, Error = 1, Warning = 2 };

struct TFtpLogLine {
  std::string Text;
  TFtpLogKind Kind = TFtpLogKind::Information;
  std::time_t Time = 0;
};

class TFtpUpload {
 public:
  TFtpUpload();
  ~TFtpUpload();
  TFtpUpload(const TFtpUpload&) = delete;
  TFtpUpload& operator=(const TFtpUpload&) = delete;

  // Connection values. ServerName and ProxyServerName follow the host-and-port rule (port 21 for the
  // server, 0 for the proxy when none is given).
  void SetServerName(const std::string& text);
  void SetUserName(const std::string& text);
  void SetPassword(const std::string& text);
  void SetPassiveMode(bool passive);
  void SetUseProxy(bool use);
  void SetProxyServerName(const std::string& text);
  void SetProxyUserName(const std::string& text);
  void SetProxyPassword(const std::string& text);
  // The target folder (an absolute server path).
  std::string RemoteDir;

  // Resets before a run: closes an open connection, clears the stop, the log, the counters and the speed.
  void PrepareInfo();
  // A run over the checked nodes of `tree`; `sizeToUpload` is the total of the checked files' sizes.
  // True when every checked node was handled. Nothing throws.
  bool UploadFiles(const TUploadTree& tree, int64_t sizeToUpload);
  // A run over the regions; true when every region was handled. Nothing throws.
  bool UploadDiskImages(const TSaveDiskImages& images);
  // Requests a stop: the running transfer ends at its next piece, the run ends with false.
  void AbortActions();
  // A connection is open (from the connection to the end of a run).
  bool IsWorking() const;
  // The next piece opens a new speed window (after a question, so waiting is not counted as sending).
  void TimeReset();

  // The remote name of a drive's image: its caption + ".dsk", the characters names may not hold removed.
  static std::string GetImageFileName(int driveNumber);

  // What the window shows. Every hook is optional; pending events run after each of them.
  std::function<void(const TFtpLogLine& line)> OnLog;
  std::function<void(int percent)> OnProgress;         // 0-100, only when the whole percent changes
  std::function<void(const std::string& text)> OnSpeed;  // "%s KB/s", at most about once a second
  std::function<void(bool visible)> OnShowProgress;

  const std::vector<TFtpLogLine>& Log() const { return log_; }
  int Progress() const { return progress_; }
  const std::string& SpeedText() const { return speed_; }
  // Counters of the last run (for fsdump's closing line).
  int SentCount() const { return sent_; }
  int FailedCount() const { return failed_; }
  int64_t SentBytes() const { return uploadedSize_; }
  bool Aborted() const { return aborted_; }

  // For tests: the client, to shorten its time-outs or batch size.
  TFtpClient& Client() { return *ftp_; }

 private:
  using TChunk = std::function<void(int64_t position, int64_t size, std::vector<uint8_t>& result)>;

  bool Run(const std::function<bool()>& walk);
  bool Connect();
  void Disconnect();
  bool ChangeRemoteDir(const std::string& path, bool walkFolder);
  std::string GetRemotePath(const TUploadTree& tree, int node) const;
  bool IsCurrentRemoteDir(const TUploadTree& tree, int node) const;
  void ListRemoteDir();
  bool InListing(const std::string& name) const;
  void AddToListing(const std::string& name);
  bool UploadTree(const TUploadTree& tree, int64_t size);
  bool UploadImages(const TSaveDiskImages& images);
  // True: send the item as `remoteName`, continuing the remote copy when `resume` comes back true.
  bool ResolveCollision(const std::string& name, int64_t size, const TChunk& chunk, std::string& remoteName,
                        int driveNumber, bool& resume);
  bool CanResume(const std::string& fileName, int64_t size, const TChunk& chunk, int driveNumber);
  bool IsSameRemoteBlock(int64_t k, const std::string& fileName, int64_t block, const TChunk& chunk);
  bool Transfer(const TChunk& chunk, const std::string& remoteName, int64_t size, bool resume);
  void GetFileChunk(int64_t position, int64_t size, std::vector<uint8_t>& result);
  void GetImageChunk(int64_t position, int64_t size, std::vector<uint8_t>& result);
  void UpdateSpeed(int64_t size);
  void SetProgress(double x);
  void ShowProgress(bool visible);
  void AddLog(const std::string& text, TFtpLogKind kind);
  void AddLogEntry(int entry, TFtpLogKind kind, const std::string& argument = {});
  bool Resuming() const;

  std::unique_ptr<TFtpClient> ftp_;
  bool aborted_ = false;
  bool lastLogError_ = false;
  bool setProgress_ = false;
  std::string currentDir_;
  std::string startDir_;  // the folder the server starts the connection in
  int uploadFileIndex_ = 0;
  int uploadDriveNumber_ = 0;
  int64_t uploadDriveOffset_ = 0;
  int64_t sizeToUpload_ = 0;
  int64_t uploadedSize_ = 0;
  std::chrono::steady_clock::time_point speedTime_{};
  int64_t speedSize_ = 0;
  TRenameResult answer_ = TRenameResult::rrSkip;
  std::vector<std::string> listing_;  // names of the current remote folder, plus the ones stored in it
  int64_t unreadableSectors_ = 0;    // of the image being sent
  std::vector<TFtpLogLine> log_;
  int progress_ = 0;
  std::string speed_;
  int sent_ = 0;
  int failed_ = 0;
};
