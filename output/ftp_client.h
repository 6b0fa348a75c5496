#pragma once
// A small FTP client over POSIX sockets, used by the FTP browser, the uploads and fsdump.
//
// Everything runs on the calling (GUI) thread: every wait (connect, reply, data) polls in short slices and
// lets pending window messages run in between (PumpEvents), so a handler may call Abort or Close in the
// middle of an operation and the operation ends at once. Every wait has a time-out. Server replies and
// listings are untrusted: over-long lines, endless listings and numbers that overflow fail the operation,
// and no text holding a control character is ever put into a command.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "output/ftp_listing.h"

enum class TFtpProxyType : uint8_t { ptNone, ptTransparent };

// Fetches the bytes [position, position + size) of the file being sent into `result`; an empty result ends
// the transfer as a failure.
using TFtpGetData = std::function<void(int64_t position, int64_t size, std::vector<uint8_t>& result)>;
// Takes received bytes; false stops the transfer as a failure.
using TFtpPutData = std::function<bool(const uint8_t* data, size_t size)>;

class TFtpClient {
 public:
  TFtpClient();
  ~TFtpClient();
  TFtpClient(const TFtpClient&) = delete;
  TFtpClient& operator=(const TFtpClient&) = delete;

  // Connection settings, read by Open.
  std::string Server;
  int Port = 21;
  std::string UserName;
  std::string Password;
  bool PassiveMode = true;
  TFtpProxyType ProxyType = TFtpProxyType::ptNone;
  std::string ProxyServer;
  int ProxyPort = 0;
  std::string ProxyUserName;
  std::string ProxyPassword;
  // Longest wait for a connection, a reply or data.
  int TimeoutMs = 30000;
  // Size of the pieces asked of a TFtpGetData callback.
  int BatchSize = 8192;

  // Called when the login is done (inside Open), when a connection ends (inside Close, or when the server
  // drops it), once per usable listing entry (inside DirectoryListing), and during transfers with the bytes
  // moved so far and the bytes expected (-1 when unknown).
  std::function<void()> OnOpen;
  std::function<void()> OnClose;
  std::function<void(const TFtpFileInfo& info)> OnDirectoryListing;
  std::function<void(int64_t done, int64_t total)> OnProgress;

  // Connects and logs in (with ptTransparent and a proxy host: at the proxy first when a proxy user is
  // given, then with the server's login, on the same connection). False with LastError on failure.
  bool Open();
  // Ends the connection (QUIT when it can); OnClose runs when one was open.
  void Close();
  // Stops the running operation: a transfer is ended with ABOR, a wait ends as a failure.
  void Abort();
  // A connection is open and logged in.
  bool Active() const;

  // LIST of the current folder (or `parameter`); each usable entry goes to OnDirectoryListing.
  bool DirectoryListing(const std::string& parameter = {});
  // NLST: the usable names of the current folder (or those `mask` matches).
  bool GetList(std::vector<std::string>& names, const std::string& mask = {});
  bool ChangeCurrentDir(const std::string& path);
  bool ChangeToParentDir();
  // PWD; empty when the server gave none or the command failed.
  std::string CurrentDir();
  bool MakeDir(const std::string& name);
  bool RemoveDir(const std::string& name);
  bool Delete(const std::string& name);
  bool Rename(const std::string& from, const std::string& to);
  bool GetFileSize(const std::string& name, int64_t& size);
  // RETR from `position` (REST when above 0), at most `size` bytes (-1: to the end).
  bool GetFile(const std::string& name, const TFtpPutData& sink, int64_t position = 0, int64_t size = -1);
  // STOR of `size` bytes fetched from `source`, from `position`.
  bool PutFile(const TFtpGetData& source, const std::string& name, int64_t position, int64_t size);
  // SIZE gives the bytes already there (R); APPE sends the bytes from R up to `size`.
  bool AppendFile(int64_t size, const TFtpGetData& source, const std::string& name);

  // Why the last operation failed (for logs and fsdump; never holds a password).
  const std::string& LastError() const { return lastError_; }
  // The last reply's code and text.
  int LastReplyCode() const { return replyCode_; }

 private:
  struct TReply {
    int Code = 0;
    std::string Text;
  };
  // Marks an operation as running: the connection carries one exchange at a time, so an operation started
  // from a handler while another waits is refused instead of interleaving with it.
  struct TBusy {
    explicit TBusy(bool& flag) : flag_(flag) { flag_ = true; }
    ~TBusy() { flag_ = false; }
    bool& flag_;
  };
  enum class TWait : uint8_t { Ready, TimedOut, Aborted, Failed };

  bool Fail(const std::string& message);
  TWait WaitFor(int fd, short events, int timeoutMs);
  bool ConnectTo(const std::string& host, int port, int& fd);
  bool SendLine(const std::string& command, const std::string& argument = {});
  bool ReadReply(TReply& reply);
  bool Command(const std::string& command, const std::string& argument, TReply& reply);
  bool Login(const std::string& user, const std::string& password);
  bool OpenDataChannel(int& listenFd, int& dataFd);
  bool AcceptData(int listenFd, int& dataFd);
  bool StartTransfer(const std::string& command, const std::string& argument, int& dataFd);
  bool ReadData(int dataFd, const std::function<bool(const uint8_t*, size_t)>& take, int64_t limit);
  bool WriteData(int dataFd, const TFtpGetData& source, int64_t from, int64_t to);
  bool FinishTransfer(bool ok, int dataFd);
  bool AbortTransfer(int dataFd);
  bool ReadListing(const std::string& command, const std::string& argument,
                   const std::function<bool(std::string_view line)>& takeLine);
  void DropConnection();
  bool Connect();
  bool Simple(const std::string& command, const std::string& argument);
  bool Aborted(uint64_t since) const { return abortCount_ != since; }

  int control_ = -1;
  bool loggedIn_ = false;
  bool busy_ = false;
  std::string buffer_;  // control bytes read but not yet taken as lines
  uint64_t abortCount_ = 0;
  uint64_t opAbort_ = 0;  // abortCount_ when the running operation began
  std::string lastError_;
  int replyCode_ = 0;
  std::string replyText_;
};
