#pragma once
// The single-instance command channel. The first instance of the program holds an flock on a lock file
// in a private folder (0700, owned by the user) and listens on a Unix-domain stream socket beside it; a
// later instance finds the lock taken, connects, writes its command (UTF-8 text, no terminator; the end
// of the message is the end of the stream) and ends. The first instance accepts a message only from a
// peer of its own user id (SO_PEERCRED) and only up to kMaxCommandBytes; anything else is dropped.
//
// A crashed first instance leaves its socket file behind but not its lock (the kernel drops it with the
// process), so the next process that takes the lock removes the stale socket and listens anew.
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace platform {

// The longest command accepted, in bytes (a path of PATH_MAX bytes and a prefix fit well below it).
constexpr size_t kMaxCommandBytes = 16 * 1024;

// The folder of the channel: "$XDG_RUNTIME_DIR/kestrova" when the variable names an absolute folder,
// else "/tmp/kestrova-<uid>". Only the name is decided here.
std::string InstanceFolderName(const char* xdgRuntimeDir, uid_t uid);
// Creates the folder with mode 0700 when missing and checks it: a real folder (no symbolic link), owned
// by `uid`, with no access for group and others (such bits of our own folder are removed). False when
// the folder cannot be made private.
bool PreparePrivateFolder(const std::string& folder, uid_t uid);

enum class TInstanceRole { irFirst, irLater, irFailed };

class TInstanceChannel {
 public:
  TInstanceChannel() = default;
  TInstanceChannel(const TInstanceChannel&) = delete;
  TInstanceChannel& operator=(const TInstanceChannel&) = delete;
  ~TInstanceChannel();

  // Decides the role of this process for the channel in `folder` (which PreparePrivateFolder has
  // checked). irFirst: the lock is held and the socket listens; irLater: another process holds the lock;
  // irFailed: anything else (nothing is held).
  TInstanceRole Open(const std::string& folder);
  // Stops listening, removes the socket file and releases the lock. Nothing happens when not open.
  void Close();
  bool IsOpen() const { return listen_ >= 0; }
  // The listening socket (non-blocking); -1 when not open.
  int ListenHandle() const { return listen_; }

  // The user id whose messages are accepted; the effective user id of the process unless changed.
  uid_t AllowedUid = geteuid();

  enum class TReceive { rcNone, rcMessage, rcRefused };
  // Accepts one waiting connection and reads its whole message, waiting at most `timeoutMs` for the
  // peer to finish. rcNone: no connection waits; rcRefused: a foreign peer, an over-long message, a
  // message with a NUL byte or a peer that did not finish in time.
  TReceive ReceiveOne(std::string& message, int timeoutMs);

  // The later instance's side: connects to the channel in `folder` (retrying while the first instance is
  // still starting, up to `timeoutMs`) and writes `command` as one message. False when nothing could be
  // delivered or the command is longer than kMaxCommandBytes.
  static bool Send(const std::string& folder, const std::string& command, int timeoutMs);

  static std::string SocketPath(const std::string& folder) { return folder + "/command"; }
  static std::string LockPath(const std::string& folder) { return folder + "/instance.lock"; }

 private:
  int lock_ = -1;
  int listen_ = -1;
  std::string socketPath_;
};

}  // namespace platform
