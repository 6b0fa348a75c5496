/*
 * Implements the single-instance channel. The first process takes a non-blocking exclusive flock,
 * removes any stale socket, then binds and listens. A later process connects, writes its command
 * and shuts down its write side. ReceiveOne handles one connection per call: it checks the peer's
 * uid, then reads to end of stream within a monotonic deadline.
 */
#include "platform/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>

#include <cstring>

namespace platform {

namespace {

// Uses the monotonic clock, so deadlines ignore changes to wall time; for example, 3 s and
// 250000000 ns give 3250.
int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  // sun_path must keep a NUL after the path (zeroed by the memset), so a path as long as the field
  // is refused.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

void CloseHandle(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::string InstanceFolderName(const char* xdgRuntimeDir, uid_t uid) {
  if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] == '/') {
    std::string folder = xdgRuntimeDir;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The loop above strips trailing slashes but keeps a lone "/", so "/run/user/1000/" gives
    // "/run/user/1000/kestrova" and "/" gives "//kestrova".
    return folder + "/kestrova";
  }
  return "/tmp/kestrova-" + std::to_string(uid);
}

bool PreparePrivateFolder(const std::string& folder, uid_t uid) {
  if (folder.empty()) return false;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // Open without following a link, then judge what was really opened.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
  // Only a folder owned by uid gets here, so group and other bits are removed only from our own
  // folder; for example, 0755 becomes 0700.
  if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ok;
}

TInstanceChannel::~TInstanceChannel() { Close(); }

TInstanceRole TInstanceChannel::Open(const std::string& folder) {
  Close();
  lock_ = ::open(LockPath(folder).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_ < 0) return TInstanceRole::irFailed;
  // With LOCK_NB a held lock fails at once with EWOULDBLOCK instead of waiting, which means
  // irLater; any other error means irFailed.
  if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    const bool taken = errno == EWOULDBLOCK;
    CloseHandle(lock_);
    return taken ? TInstanceRole::irLater : TInstanceRole::irFailed;
  }
  sockaddr_un address{};
  const std::string path = SocketPath(folder);
  if (!FillAddress(path, address)) {
    CloseHandle(lock_);
    return TInstanceRole::irFailed;
  }
  // Whoever held the lock before us is gone: its socket file, if any, is stale.
  ::unlink(path.c_str());
  listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // chmod narrows the socket file to its owner before listen lets anyone connect; a failure at any
  // step undoes the steps before it.
  if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(listen_, 16) != 0) {
    CloseHandle(listen_);
    ::unlink(path.c_str());
    CloseHandle(lock_);
    return TInstanceRole::irFailed;
  }
  socketPath_ = path;
  return TInstanceRole::irFirst;
}

void TInstanceChannel::Close() {
  if (listen_ >= 0) {
    CloseHandle(listen_);
    ::unlink(socketPath_.c_str());
  }
  socketPath_.clear();
  CloseHandle(lock_);
}

TInstanceChannel::TReceive TInstanceChannel::ReceiveOne(std::string& message, int timeoutMs) {
  message.clear();
  if (listen_ < 0) return TReceive::rcNone;
  int peer = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (peer < 0) return TReceive::rcNone;
  // A short credentials answer or a foreign uid refuses the peer before any byte is read.
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials) ||
      credentials.uid != AllowedUid) {
    CloseHandle(peer);
    return TReceive::rcRefused;
  }
  std::string text;
  char buffer[4096];
  const int64_t deadline = NowMs() + (timeoutMs > 0 ? timeoutMs : 0);
  bool complete = false;
  // A message of exactly kMaxCommandBytes still gets one more recv to see the end of stream; any
  // extra byte pushes the size over the limit and ends the loop.
  while (text.size() <= kMaxCommandBytes) {
    const ssize_t got = ::recv(peer, buffer, sizeof(buffer), 0);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got == 0) {
      complete = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    // The whole read shares one deadline, so a peer that sends slowly in many pieces is still cut
    // off after timeoutMs.
    const int64_t left = deadline - NowMs();
    if (left <= 0) break;
    pollfd p{peer, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
  }
  CloseHandle(peer);
  if (!complete || text.size() > kMaxCommandBytes || text.find('\0') != std::string::npos) return TReceive::rcRefused;
  message = std::move(text);
  return TReceive::rcMessage;
}

bool TInstanceChannel::Send(const std::string& folder, const std::string& command, int timeoutMs) {
  if (command.size() > kMaxCommandBytes) return false;
  sockaddr_un address{};
  if (!FillAddress(SocketPath(folder), address)) return false;
  const int64_t deadline = NowMs() + (timeoutMs > 0 ? timeoutMs : 0);
  int fd = -1;
  for (;;) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A failed connect closes the socket, and the next try uses a fresh one, every 20 ms until the
    // deadline.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) break;
    CloseHandle(fd);
    // The first instance may hold the lock but not listen yet.
    if (NowMs() >= deadline) return false;
    timespec pause{0, 20 * 1000000};
    ::nanosleep(&pause, nullptr);
  }
  // The send timeout is the whole timeoutMs; for example, 1500 gives 1 s and 500000 µs, and 0
  // leaves sends unlimited.
  timeval limit{};
  limit.tv_sec = timeoutMs / 1000;
  limit.tv_usec = (timeoutMs % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  size_t done = 0;
  while (done < command.size()) {
    const ssize_t put = ::send(fd, command.data() + done, command.size() - done, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      CloseHandle(fd);
      return false;
    }
    done += static_cast<size_t>(put);
  }
  ::shutdown(fd, SHUT_WR);
  // The write shutdown just before this is what the receiver's recv sees as 0, which marks the
  // message complete.
  CloseHandle(fd);
  return true;
}

}  // namespace platform
