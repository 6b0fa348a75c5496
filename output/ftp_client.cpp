/*
 * Runs an FTP session over one control socket and short-lived data sockets, all non-blocking, so
 * the caller's thread keeps serving its event loop. Every wait goes through WaitFor, which polls
 * in short slices and pumps pending window messages between them. Abort and DropConnection raise
 * abortCount_, and each public operation copies it into opAbort_ at its start, so a later raise
 * ends the operation's waits. Operations refuse to start while busy_ is set. They send with
 * SendLine, read replies from the shared buffer_ through ReadReply, and run transfers as
 * StartTransfer, then ReadData or WriteData, then FinishTransfer or AbortTransfer. Failures leave
 * their text in lastError_ through Fail.
 */
#include "output/ftp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/core/datetime.h"
#include "engine/core/hooks.h"

namespace {

// How long one poll waits before pending window messages run again.
constexpr int kSliceMs = 20;

using Clock = std::chrono::steady_clock;

// Closes the descriptor only if it is open, then marks it -1, so a second call or a call on -1
// does nothing.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Adds O_NONBLOCK to the flags already set; false if either fcntl call fails, and callers then
// give up on the socket.
bool SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The numeric address of a connected socket's peer (or of itself), and its port.
bool SocketAddress(int fd, bool peer, sockaddr_storage& address, std::string& text, int& port) {
  // The length goes in as the full storage size and comes back as the size the kernel filled,
  // which getnameinfo then needs.
  socklen_t length = sizeof(address);
  std::memset(&address, 0, sizeof(address));
  if ((peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
            : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length)) != 0)
    return false;
  // Numeric flags keep this free of name lookups; the port comes back as decimal text, which atoi
  // turns into an int.
  char host[NI_MAXHOST] = {}, service[NI_MAXSERV] = {};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof(host), service, sizeof(service),
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return false;
  text = host;
  port = std::atoi(service);
  return true;
}

// Compares addresses only, never ports, because the server's data connection comes from a
// different port than its control connection. Mixed families, and families other than IPv4 and
// IPv6, never match.
bool SameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET)
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
  if (a.ss_family == AF_INET6)
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
  return false;
}

}  // namespace

TFtpClient::TFtpClient() = default;

TFtpClient::~TFtpClient() {
  // No events from a client that is going away.
  OnClose = nullptr;
  DropConnection();
}

// Always returns false, so failure paths can end with return Fail(...).
bool TFtpClient::Fail(const std::string& message) {
  lastError_ = message;
  return false;
}

bool TFtpClient::Active() const { return control_ >= 0 && loggedIn_; }

// Only raises the count; the running operation sees it within one WaitFor slice and ends with
// "stopped". A raise before an operation starts is absorbed by that operation's own snapshot.
void TFtpClient::Abort() { ++abortCount_; }

// The deadline runs from the call, not from the last event: with a TimeoutMs of 30000 and no
// activity, about 1500 slices of kSliceMs pass before TimedOut.
TFtpClient::TWait TFtpClient::WaitFor(int fd, short events, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (Aborted(opAbort_)) return TWait::Aborted;
    if (fd < 0) return TWait::Failed;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, kSliceMs);
    // EINTR counts as an empty slice: events are pumped and the poll runs again.
    if (r < 0 && errno != EINTR) return TWait::Failed;
    // Also while data flows: the window's hook throttles itself, and Stop must work during a fast transfer.
    PumpEvents();
    // Checked again because a pumped event may have called Abort.
    if (Aborted(opAbort_)) return TWait::Aborted;
    if (r > 0) {
      if (p.revents & POLLNVAL) return TWait::Failed;
      return TWait::Ready;  // errors and hang-ups show up in the read or write that follows
    }
    if (Clock::now() >= deadline) return TWait::TimedOut;
  }
}

// Tries each address getaddrinfo returns, in order, with a non-blocking connect bounded by
// TimeoutMs, and keeps the first that completes. error holds the reason of the last address that
// reached connect or the wait. A stop ends the loop at once instead of trying the next address.
bool TFtpClient::ConnectTo(const std::string& host, int port, int& fd) {
  fd = -1;
  if (host.empty()) return Fail("no server name");
  if (port <= 0 || port > 65535) return Fail("port out of range: " + std::to_string(port));
  if (!IsSafeFtpArgument(host)) return Fail("the server name holds a control character");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) return Fail("cannot resolve " + host + ": " + ::gai_strerror(rc));
  std::string error = "cannot connect to " + host;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    // A socket that cannot be made or made non-blocking is skipped without changing error.
    if (s < 0 || !SetNonBlocking(s)) {
      CloseFd(s);
      continue;
    }
    // EINPROGRESS is the normal answer of a non-blocking connect; the outcome is known once the
    // socket turns writable.
    if (::connect(s, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      error = "cannot connect to " + host + ": " + std::strerror(errno);
      CloseFd(s);
      continue;
    }
    const TWait w = WaitFor(s, POLLOUT, TimeoutMs);
    int soError = 0;
    socklen_t length = sizeof(soError);
    // A failed connect also makes the socket writable; SO_ERROR tells success from failure.
    if (w == TWait::Ready && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &length) == 0 && soError == 0) {
      fd = s;
      break;
    }
    CloseFd(s);
    if (w == TWait::Aborted) {
      error = "stopped";
      break;
    }
    error = w == TWait::TimedOut ? "timed out connecting to " + host
                                 : "cannot connect to " + host + ": " + std::strerror(soError);
  }
  ::freeaddrinfo(found);
  if (fd < 0) return Fail(error);
  return true;
}

void TFtpClient::DropConnection() {
  const bool wasOpen = control_ >= 0;
  CloseFd(control_);
  loggedIn_ = false;
  // Unread bytes belong to the old connection and would otherwise be taken as replies on the next
  // one.
  buffer_.clear();
  ++abortCount_;  // whatever was waiting on the connection ends now
  // OnClose fires only when a socket was really open, so repeated drops report one close.
  if (wasOpen && OnClose) OnClose();
}

void TFtpClient::Close() {
  if (control_ >= 0) {
    // A polite goodbye when the socket takes it at once; never a wait.
    static const char kQuit[] = "QUIT\r\n";
    (void)::send(control_, kQuit, sizeof(kQuit) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  DropConnection();
}

// Sends the command, or the command, a blank and the argument, ending in CRLF, in as many sends as
// the socket accepts. The argument is checked before anything is sent.
bool TFtpClient::SendLine(const std::string& command, const std::string& argument) {
  if (!IsSafeFtpArgument(argument)) return Fail(command + ": the name holds a control character");
  if (control_ < 0) return Fail("not connected");
  const std::string line = argument.empty() ? command + "\r\n" : command + " " + argument + "\r\n";
  size_t sent = 0;
  while (sent < line.size()) {
    const TWait w = WaitFor(control_, POLLOUT, TimeoutMs);
    if (w == TWait::Aborted) return Fail("stopped");
    if (w != TWait::Ready) return Fail(w == TWait::TimedOut ? "timed out sending " + command : "connection lost");
    const ssize_t n = ::send(control_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      // A full buffer or a signal is retried after the next wait; any other error drops the
      // connection, since a half-sent line leaves the session out of step.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      DropConnection();
      return Fail("connection lost sending " + command);
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads one complete reply of one or several lines from buffer_, which keeps any bytes past it for
// the next call. Example: "230-Welcome\r\n230 Done\r\n" gives Code 230 and Text "Welcome\n230
// Done". The code and text are also kept in replyCode_ and replyText_.
bool TFtpClient::ReadReply(TReply& reply) {
  reply = {};
  int code = 0;
  for (;;) {
    // One line from the buffer, reading more while none is complete.
    size_t eol;
    while ((eol = buffer_.find('\n')) == std::string::npos) {
      // Checked before every read, so a server that never sends a newline cannot grow the buffer
      // much beyond kFtpMaxLineLength plus one chunk.
      if (buffer_.size() > kFtpMaxLineLength) {
        Close();
        return Fail("the server sent a reply line over 8 KiB");
      }
      const TWait w = WaitFor(control_, POLLIN, TimeoutMs);
      if (w == TWait::Aborted) return Fail("stopped");
      if (w == TWait::TimedOut) {
        // A late answer would be taken for the next command's: the connection cannot be trusted any more.
        Close();
        return Fail("the server did not answer in time");
      }
      if (w != TWait::Ready) return Fail("not connected");
      char chunk[4096];
      const ssize_t n = ::recv(control_, chunk, sizeof(chunk), MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      // Zero bytes means the server closed its side; a hard receive error is treated the same.
      if (n <= 0) {
        DropConnection();
        return Fail("the server closed the connection");
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    // A newline can arrive in the same chunk as an over-long line, so the found line is measured
    // too.
    if (eol > kFtpMaxLineLength) {
      Close();
      return Fail("the server sent a reply line over 8 KiB");
    }
    std::string line = buffer_.substr(0, eol);
    buffer_.erase(0, eol + 1);
    // Both CRLF and bare LF endings are accepted.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool hasCode = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                         std::isdigit(static_cast<unsigned char>(line[1])) &&
                         std::isdigit(static_cast<unsigned char>(line[2]));
    const int lineCode = hasCode ? std::atoi(line.substr(0, 3).c_str()) : 0;
    if (code == 0) {
      // A first line without three digits of at least 100 means the stream is out of step, so the
      // connection is closed.
      if (!hasCode || lineCode < 100) {
        Close();
        return Fail("the server sent no reply code");
      }
      code = lineCode;
      // Text skips the code and its separator: "220 Ready" gives "Ready", a bare "220" or "220 "
      // gives an empty text.
      reply.Text = line.size() > 4 ? line.substr(4) : std::string();
      if (line.size() > 3 && line[3] == '-') continue;  // a reply of several lines
      break;
    }
    // Inside a reply of several lines: it ends with the code and a blank.
    if (reply.Text.size() < kFtpMaxLineLength) reply.Text += "\n" + line;
    // "230-more" or a line with another code does not end the reply; only "230" alone or "230 "
    // followed by text does.
    if (lineCode == code && line.size() >= 3 && (line.size() == 3 || line[3] == ' ')) break;
  }
  reply.Code = code;
  replyCode_ = code;
  replyText_ = reply.Text;
  return true;
}

// True for any reply code; callers judge the code themselves.
bool TFtpClient::Command(const std::string& command, const std::string& argument, TReply& reply) {
  if (!SendLine(command, argument)) return false;
  if (!ReadReply(reply)) return false;
  return true;
}

// USER alone may suffice; 331 asks for PASS. After that only 230 or 202 count as logged in, and
// any other code fails with the server's text.
bool TFtpClient::Login(const std::string& user, const std::string& password) {
  TReply r;
  if (!Command("USER", user, r)) return false;
  if (r.Code == 331) {
    if (!SendLine("PASS", password) || !ReadReply(r)) return false;
  }
  if (r.Code != 230 && r.Code != 202) return Fail("login refused: " + std::to_string(r.Code) + " " + r.Text);
  return true;
}

bool TFtpClient::Open() {
  // An existing session is closed before the new connection, which fires OnClose first.
  if (busy_) return Fail("another operation is running");
  if (control_ >= 0) Close();
  {
    TBusy busy(busy_);
    if (!Connect()) return false;
  }
  // The handler may start the first listing: the connection is free by now.
  if (OnOpen) OnOpen();
  return true;
}

// Connects to Server, or to ProxyServer when a transparent proxy is set, reads the greeting, logs
// in to the proxy when it has a user name, then to the server, and switches to binary type.
// loggedIn_ is set last, so Active stays false until every step has passed.
bool TFtpClient::Connect() {
  opAbort_ = abortCount_;
  lastError_.clear();
  const bool viaProxy = ProxyType == TFtpProxyType::ptTransparent && !ProxyServer.empty();
  const std::string host = viaProxy ? ProxyServer : Server;
  const int port = viaProxy ? ProxyPort : Port;
  int fd = -1;
  if (!ConnectTo(host, port, fd)) return false;
  control_ = fd;
  opAbort_ = abortCount_;
  TReply r;
  do {
    if (!ReadReply(r)) return false;
  } while (r.Code >= 100 && r.Code < 200);  // 120: ready in a moment
  if (r.Code != 220) {
    Close();
    return Fail("the server refused the connection: " + std::to_string(r.Code) + " " + r.Text);
  }
  // Proxy credentials go first on the same control connection, only when a proxy user name is set.
  if (viaProxy && !ProxyUserName.empty() && !Login(ProxyUserName, ProxyPassword)) {
    if (control_ >= 0) Close();
    return false;
  }
  if (!Login(UserName, Password)) {
    if (control_ >= 0) Close();
    return false;
  }
  // Names travel as UTF-8 where the server agrees; a refusal changes nothing.
  if (!Command("OPTS", "UTF8 ON", r)) return false;
  // Binary type keeps the bytes unchanged, so sizes and REST offsets count the same bytes on both
  // sides.
  if (!Command("TYPE", "I", r)) return false;
  if (r.Code != 200) {
    Close();
    return Fail("binary transfers refused: " + std::to_string(r.Code) + " " + r.Text);
  }
  loggedIn_ = true;
  return true;
}

// Prepares the data path before the transfer command. Passive mode connects dataFd to the server.
// Active mode leaves listenFd listening and dataFd at -1, for AcceptData to fill once the server
// connects. On failure listenFd may already be open, so the caller closes both.
bool TFtpClient::OpenDataChannel(int& listenFd, int& dataFd) {
  listenFd = dataFd = -1;
  sockaddr_storage peer{};
  std::string peerText;
  int peerPort = 0;
  if (!SocketAddress(control_, true, peer, peerText, peerPort)) return Fail("no server address");
  TReply r;
  if (PassiveMode) {
    // The data connection always goes to the server of the control connection: an address in the reply is
    // ignored, so a server cannot point the client at another host.
    int port = -1;
    // EPSV serves both address families; any code other than 229 falls back to PASV, of whose
    // reply only the port is used.
    if (!Command("EPSV", {}, r)) return false;
    if (r.Code == 229) {
      if (!ParseFtpEpsvReply(r.Text, port)) return Fail("unreadable passive reply: " + r.Text);
    } else {
      if (!Command("PASV", {}, r)) return false;
      if (r.Code != 227) return Fail("passive mode refused: " + std::to_string(r.Code) + " " + r.Text);
      if (!ParseFtpPasvReply(r.Text, port)) return Fail("unreadable passive reply: " + r.Text);
    }
    if (port <= 0) return Fail("passive port out of range");
    return ConnectTo(peerText, port, dataFd);
  }
  // Active: listen beside the control connection's own address.
  sockaddr_storage self{};
  std::string selfText;
  int selfPort = 0;
  if (!SocketAddress(control_, false, self, selfText, selfPort)) return Fail("no local address");
  // The listening socket takes the family and local address of the control connection, the address
  // the server already reaches this client on.
  int s = ::socket(self.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return Fail("no socket for the data connection");
  // Port 0 lets the kernel pick a free port; the chosen one is read back below.
  if (self.ss_family == AF_INET) reinterpret_cast<sockaddr_in&>(self).sin_port = 0;
  else reinterpret_cast<sockaddr_in6&>(self).sin6_port = 0;
  const socklen_t length = self.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  // One pending connection is enough, and non-blocking makes accept4 in AcceptData return at once
  // when nothing is waiting.
  if (::bind(s, reinterpret_cast<sockaddr*>(&self), length) != 0 || ::listen(s, 1) != 0 || !SetNonBlocking(s)) {
    CloseFd(s);
    return Fail("cannot listen for the data connection");
  }
  sockaddr_storage bound{};
  std::string boundText;
  int boundPort = 0;
  if (!SocketAddress(s, false, bound, boundText, boundPort)) {
    CloseFd(s);
    return Fail("cannot listen for the data connection");
  }
  listenFd = s;
  // EPRT names IPv4 as 1 and IPv6 as 2; for an IPv4 socket on port 50000 the argument reads
  // |1|address|50000|.
  const std::string family = self.ss_family == AF_INET ? "1" : "2";
  if (!Command("EPRT", "|" + family + "|" + boundText + "|" + std::to_string(boundPort) + "|", r)) return false;
  if (r.Code == 200) return true;
  // PORT can carry only IPv4, so for IPv6 a refused EPRT is final.
  if (self.ss_family != AF_INET) return Fail("active mode refused: " + std::to_string(r.Code) + " " + r.Text);
  std::string hostCommas = boundText;
  for (char& c : hostCommas)
    if (c == '.') c = ',';
  // PORT splits the port into high and low bytes: 50000 becomes 195,80.
  if (!Command("PORT", hostCommas + "," + std::to_string(boundPort / 256) + "," + std::to_string(boundPort % 256), r))
    return false;
  if (r.Code != 200) return Fail("active mode refused: " + std::to_string(r.Code) + " " + r.Text);
  return true;
}

// Waits for the server's data connection on listenFd. A connection from any other host is closed
// and the wait starts again, each time with a full TimeoutMs.
bool TFtpClient::AcceptData(int listenFd, int& dataFd) {
  sockaddr_storage server{};
  std::string serverText;
  int serverPort = 0;
  if (!SocketAddress(control_, true, server, serverText, serverPort)) return Fail("not connected");
  for (;;) {
    const TWait w = WaitFor(listenFd, POLLIN, TimeoutMs);
    if (w == TWait::Aborted) return Fail("stopped");
    if (w != TWait::Ready) return Fail("the server did not open the data connection in time");
    sockaddr_storage from{};
    socklen_t length = sizeof(from);
    const int s = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // A failed accept, such as a connection that vanished before it was taken, just waits again.
    if (s < 0) continue;
    // Only the server itself may deliver the data.
    if (!SameHost(from, server)) {
      ::close(s);
      continue;
    }
    dataFd = s;
    return true;
  }
}

// Opens the data channel, sends the transfer command and, in active mode, accepts the server's
// connection. A 1xx reply means data will follow. Success with dataFd at -1 means the server
// finished with a code of 200 or more and no data will come.
bool TFtpClient::StartTransfer(const std::string& command, const std::string& argument, int& dataFd) {
  dataFd = -1;
  if (!IsSafeFtpArgument(argument)) return Fail(command + ": the name holds a control character");
  int listenFd = -1;
  if (!OpenDataChannel(listenFd, dataFd)) {
    CloseFd(listenFd);
    CloseFd(dataFd);
    return false;
  }
  TReply r;
  // A failed Command keeps its own error; only a refusal of 400 or more gets a new message.
  if (!Command(command, argument, r) || r.Code >= 400 || r.Code < 100) {
    CloseFd(listenFd);
    CloseFd(dataFd);
    if (r.Code >= 400) return Fail(command + " refused: " + std::to_string(r.Code) + " " + r.Text);
    return false;
  }
  if (r.Code >= 200) {
    // Done without a transfer (an empty folder on some servers): nothing will come.
    CloseFd(listenFd);
    CloseFd(dataFd);
    return true;
  }
  // listenFd is open only in active mode.
  if (listenFd >= 0) {
    const bool ok = AcceptData(listenFd, dataFd);
    CloseFd(listenFd);
    if (!ok) {
      // The server has begun a transfer nobody accepted; the abort brings the control connection
      // back in step and keeps the accept error.
      AbortTransfer(-1);
      return false;
    }
  }
  return true;
}

// Always returns false, and leaves lastError_ as it was on entry, so callers report the cause of
// the break, not the replies to ABOR.
bool TFtpClient::AbortTransfer(int dataFd) {
  const std::string error = lastError_;
  if (dataFd >= 0) ::close(dataFd);
  if (control_ >= 0) {
    // ABOR gets one or two replies depending on whether the server still saw a transfer (426 then 226, or
    // 226 for the transfer and 225 for ABOR). A NOOP behind it marks the end: everything up to its reply
    // belongs to the broken transfer, so the next command reads its own reply. Read with the stop request
    // already served, so that the exchange completes.
    const uint64_t keep = opAbort_;
    // Without a fresh snapshot, the stop that led here would make every wait in this exchange end
    // at once.
    opAbort_ = abortCount_;
    TReply r;
    if (SendLine("ABOR") && SendLine("NOOP")) {
      // Up to six replies are read, room for ABOR's one or two and NOOP's one. NOOP's 200 or any
      // refusal of 500 or more ends the loop.
      for (int i = 0; i < 6 && control_ >= 0; ++i) {
        if (!ReadReply(r)) break;
        if (r.Code == 200 || r.Code >= 500) break;
      }
    }
    opAbort_ = keep;  // a stop during the exchange moved the count on: it stays a stop
  }
  lastError_ = error;
  return false;
}

// On success the data socket is closed before the final reply is read, because closing it is what
// ends an upload for the server. Only 226 or 250 count as a completed transfer.
bool TFtpClient::FinishTransfer(bool ok, int dataFd) {
  if (!ok) {
    // With no data socket there is nothing to abort; the error already set stands.
    if (dataFd >= 0) return AbortTransfer(dataFd);
    return false;
  }
  if (dataFd >= 0) ::close(dataFd);
  TReply r;
  if (!ReadReply(r)) return false;
  if (r.Code != 226 && r.Code != 250) return Fail("transfer failed: " + std::to_string(r.Code) + " " + r.Text);
  return true;
}

// Passes received bytes to take until the server closes the data connection or, when limit is not
// negative, until limit bytes are taken; bytes past the limit are cut off. Example: limit 100 and
// two chunks of 60 give take 60, then 40, and it returns true without waiting for the close.
bool TFtpClient::ReadData(int dataFd, const std::function<bool(const uint8_t*, size_t)>& take, int64_t limit) {
  std::vector<uint8_t> chunk(65536);
  int64_t total = 0;
  for (;;) {
    const TWait w = WaitFor(dataFd, POLLIN, TimeoutMs);
    if (w == TWait::Aborted) return Fail("stopped");
    if (w == TWait::TimedOut) return Fail("the server sent no data in time");
    if (w != TWait::Ready) return Fail("the data connection failed");
    const ssize_t n = ::recv(dataFd, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n < 0) return Fail("the data connection failed");
    if (n == 0) return true;
    size_t use = static_cast<size_t>(n);
    if (limit >= 0 && total + n > limit) use = static_cast<size_t>(limit - total);
    total += static_cast<int64_t>(use);
    // A false from take ends the read without an error of its own; take sets lastError_ when it
    // has a reason.
    if (use > 0 && !take(chunk.data(), use)) return false;
    if (limit >= 0 && total >= limit) return true;
  }
}

// Sends bytes from up to to, asking source for batches of BatchSize, or 8192 when that is not
// positive. A shorter piece moves the position only as far as it reaches; a longer one is cut; an
// empty one fails. Example: from 0 to 20000 asks for 8192, 8192, then 3616.
bool TFtpClient::WriteData(int dataFd, const TFtpGetData& source, int64_t from, int64_t to) {
  std::vector<uint8_t> piece;
  int64_t position = from;
  const int64_t batch = BatchSize > 0 ? BatchSize : 8192;
  while (position < to) {
    piece.clear();
    const int64_t want = std::min(batch, to - position);
    if (source) source(position, want, piece);
    // source may call Abort, so a stop is reported before an empty piece is taken for missing
    // data.
    if (Aborted(opAbort_)) return Fail("stopped");
    if (piece.empty()) return Fail("no data for the transfer");
    if (static_cast<int64_t>(piece.size()) > want) piece.resize(static_cast<size_t>(want));
    size_t sent = 0;
    while (sent < piece.size()) {
      const TWait w = WaitFor(dataFd, POLLOUT, TimeoutMs);
      if (w == TWait::Aborted) return Fail("stopped");
      if (w != TWait::Ready) return Fail(w == TWait::TimedOut ? "the server took no data in time" : "transfer failed");
      const ssize_t n = ::send(dataFd, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) return Fail("the data connection failed");
      sent += static_cast<size_t>(n);
    }
    position += static_cast<int64_t>(piece.size());
    // Reports bytes sent in this call against the bytes this call has to send.
    if (OnProgress) OnProgress(position - from, to - from);
  }
  return true;
}

// Cuts the listing into lines as chunks arrive and passes each to takeLine without its newline; a
// carriage return before it stays. pending holds only the unfinished tail between chunks, and a
// last line with no newline is passed once the data ends.
bool TFtpClient::ReadListing(const std::string& command, const std::string& argument,
                             const std::function<bool(std::string_view line)>& takeLine) {
  if (!Active()) return Fail("not connected");
  if (busy_) return Fail("another operation is running");
  TBusy busy(busy_);
  opAbort_ = abortCount_;
  int dataFd = -1;
  if (!StartTransfer(command, argument, dataFd)) return false;
  // A completed answer with no data channel is an empty listing.
  if (dataFd < 0) return true;
  std::string pending;
  size_t total = 0;
  bool lineFailed = false;
  const bool ok = ReadData(
      dataFd,
      [&](const uint8_t* data, size_t size) {
        total += size;
        // The total bound ends a listing from a server that never stops sending.
        if (total > kFtpMaxListingBytes) return Fail("the listing is over 64 MiB");
        pending.append(reinterpret_cast<const char*>(data), size);
        size_t start = 0, eol;
        while ((eol = pending.find('\n', start)) != std::string::npos) {
          if (eol - start > kFtpMaxLineLength) return Fail("a listing line is over 8 KiB");
          if (!takeLine(std::string_view(pending).substr(start, eol - start))) {
            lineFailed = true;
            return false;
          }
          start = eol + 1;
        }
        pending.erase(0, start);
        // The unfinished tail is bounded too, so a line without a newline cannot grow pending
        // without limit.
        if (pending.size() > kFtpMaxLineLength) return Fail("a listing line is over 8 KiB");
        return true;
      },
      -1);
  if (ok && !pending.empty() && !takeLine(pending)) lineFailed = true;
  // A refusal from takeLine that set no reason is reported as an unreadable listing.
  if (lineFailed && lastError_.empty()) lastError_ = "unreadable listing";
  // A refused line or read error aborts the transfer, which keeps the control connection in step.
  return FinishTransfer(ok && !lineFailed, dataFd);
}

bool TFtpClient::DirectoryListing(const std::string& parameter) {
  // Taken once, so every line of the listing is parsed against the same time.
  const TDateTime now = NowAsDateTime();
  // Cleared so ReadListing can tell whether the line handler left its own error.
  lastError_.clear();
  return ReadListing("LIST", parameter, [&](std::string_view line) {
    TFtpFileInfo info;
    switch (ParseFtpListLine(line, now, info)) {
      case TFtpLineResult::Entry:
        if (OnDirectoryListing) OnDirectoryListing(info);
        return true;
      case TFtpLineResult::Skip:
        return true;
      case TFtpLineResult::Failure:
        lastError_ = "a number in the listing is out of range";
        return false;
    }
    // Reached only for a result outside the three handled above.
    return false;
  });
}

// Each NLST line is taken as a name: trailing carriage returns are stripped, and names
// IsUsableFtpName rejects are skipped without failing the listing.
bool TFtpClient::GetList(std::vector<std::string>& names, const std::string& mask) {
  names.clear();
  return ReadListing("NLST", mask, [&](std::string_view line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsUsableFtpName(line)) names.emplace_back(line);
    return true;
  });
}

namespace {
// Codes 200 to 299 mean the command completed.
bool Positive(int code) { return code >= 200 && code < 300; }
}  // namespace

// Common path for one-command operations: guards, a fresh stop snapshot, one command and a 2xx
// check.
bool TFtpClient::Simple(const std::string& command, const std::string& argument) {
  if (!Active()) return Fail("not connected");
  if (busy_) return Fail("another operation is running");
  TBusy busy(busy_);
  opAbort_ = abortCount_;
  TReply r;
  if (!Command(command, argument, r)) return false;
  if (!Positive(r.Code)) return Fail(command + " refused: " + std::to_string(r.Code) + " " + r.Text);
  return true;
}

bool TFtpClient::ChangeCurrentDir(const std::string& path) { return Simple("CWD", path); }
bool TFtpClient::ChangeToParentDir() { return Simple("CDUP", {}); }
bool TFtpClient::MakeDir(const std::string& name) { return Simple("MKD", name); }
bool TFtpClient::RemoveDir(const std::string& name) { return Simple("RMD", name); }
bool TFtpClient::Delete(const std::string& name) { return Simple("DELE", name); }

bool TFtpClient::Rename(const std::string& from, const std::string& to) {
  if (!Active()) return Fail("not connected");
  if (busy_) return Fail("another operation is running");
  TBusy busy(busy_);
  opAbort_ = abortCount_;
  // Both names are checked before either is sent, so a refused new name leaves no rename half begun.
  if (!IsSafeFtpArgument(from) || !IsSafeFtpArgument(to)) return Fail("RNFR: the name holds a control character");
  TReply r;
  if (!Command("RNFR", from, r)) return false;
  // 350 means the server waits for RNTO; any other code ends the rename before RNTO is sent.
  if (r.Code != 350) return Fail("RNFR refused: " + std::to_string(r.Code) + " " + r.Text);
  if (!Command("RNTO", to, r)) return false;
  if (!Positive(r.Code)) return Fail("RNTO refused: " + std::to_string(r.Code) + " " + r.Text);
  return true;
}

// Returns an empty string for every failure; when disconnected or busy it sets no lastError_
// either.
std::string TFtpClient::CurrentDir() {
  if (!Active() || busy_) return {};
  TBusy busy(busy_);
  opAbort_ = abortCount_;
  TReply r;
  if (!Command("PWD", {}, r) || r.Code != 257) return {};
  std::string path;
  return ParseFtpPwdReply(r.Text, path) ? path : std::string();
}

bool TFtpClient::GetFileSize(const std::string& name, int64_t& size) {
  if (!Active()) return Fail("not connected");
  if (busy_) return Fail("another operation is running");
  TBusy busy(busy_);
  opAbort_ = abortCount_;
  TReply r;
  // size is written only when the reply is 213 and its number parses.
  if (!Command("SIZE", name, r)) return false;
  int64_t value = 0;
  if (r.Code != 213 || !ParseFtpSizeReply(r.Text, value))
    return Fail("SIZE refused: " + std::to_string(r.Code) + " " + r.Text);
  size = value;
  return true;
}

// Downloads name from position, passing data to sink. A size that is not negative limits the bytes
// read, a negative size reads to the end, and size 0 succeeds without contacting the server.
bool TFtpClient::GetFile(const std::string& name, const TFtpPutData& sink, int64_t position, int64_t size) {
  if (!Active()) return Fail("not connected");
  if (busy_) return Fail("another operation is running");
  TBusy busy(busy_);
  opAbort_ = abortCount_;
  lastError_.clear();
  if (position < 0) return Fail("negative position");
  if (!IsSafeFtpArgument(name)) return Fail("RETR: the name holds a control character");
  if (size == 0) return true;
  TReply r;
  if (position > 0) {
    // REST sets where the next RETR starts, so it goes right before it.
    if (!Command("REST", std::to_string(position), r)) return false;
    if (r.Code != 350) return Fail("REST refused: " + std::to_string(r.Code) + " " + r.Text);
  }
  int dataFd = -1;
  if (!StartTransfer("RETR", name, dataFd)) return false;
  if (dataFd < 0) return true;
  int64_t done = 0;
  const bool ok = ReadData(
      dataFd,
      [&](const uint8_t* data, size_t n) {
        done += static_cast<int64_t>(n);
        if (OnProgress) OnProgress(done, size);
        return sink ? sink(data, n) : true;
      },
      size);
  // Example: size 1000 of a longer file: ReadData returns after 1000 bytes while the server is
  // still sending, so the transfer is aborted, and success depends only on the connection
  // surviving the abort.
  if (ok && size >= 0 && done >= size) {
    // The part asked for is here: the rest of the file is not wanted.
    AbortTransfer(dataFd);
    lastError_.clear();
    return Active();
  }
  return FinishTransfer(ok, dataFd);
}

// Uploads bytes from position up to size of source as name; position only sets where reading
// starts, since no REST is sent. A bad range fails before any command.
bool TFtpClient::PutFile(const TFtpGetData& source, const std::string& name, int64_t position, int64_t size) {
  if (!Active()) return Fail("not connected");
  if (busy_) return Fail("another operation is running");
  TBusy busy(busy_);
  opAbort_ = abortCount_;
  lastError_.clear();
  if (position < 0 || size < position) return Fail("bad range");
  int dataFd = -1;
  if (!StartTransfer("STOR", name, dataFd)) return false;
  // A STOR finished without a data channel is a success only when there was nothing to send.
  if (dataFd < 0) return position == size || Fail("the server took no data");
  const bool ok = WriteData(dataFd, source, position, size);
  return FinishTransfer(ok, dataFd);
}

// Asks SIZE first and appends only what the server lacks: a remote 4000 bytes of a 10000-byte file
// sends bytes 4000 up to 10000 with APPE.
bool TFtpClient::AppendFile(int64_t size, const TFtpGetData& source, const std::string& name) {
  if (!Active()) return Fail("not connected");
  int64_t already = 0;
  // GetFileSize takes and releases busy_ itself, so this operation's guard starts only after it
  // returns.
  if (!GetFileSize(name, already)) return false;
  if (busy_) return Fail("another operation is running");
  TBusy busy(busy_);
  opAbort_ = abortCount_;
  if (already > size) return Fail("the remote file is longer than the file");
  int dataFd = -1;
  if (!StartTransfer("APPE", name, dataFd)) return false;
  if (dataFd < 0) return already == size || Fail("the server took no data");
  const bool ok = WriteData(dataFd, source, already, size);
  return FinishTransfer(ok, dataFd);
}
