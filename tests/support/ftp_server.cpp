/*
 * Starts FTP servers for tests as child processes running a Python script, and reads back what the
 * fake server recorded. Each factory builds an argument list and calls Start. Start forks, execs
 * the interpreter with standard output on a pipe, and reads the first line for "PORT n". The
 * destructor kills and reaps the child and removes the fake's log, and the move constructor hands
 * both over so only one object does that. Commands reads the log line by line, turning each Python
 * repr back into raw bytes.
 */
#include "tests/support/ftp_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "tests/support/commands.h"

namespace testsupport {

namespace {

// Debian's interpreter, which has the packaged pyftpdlib, whatever else is first on PATH.
constexpr char kPython[] = "/usr/bin/python3";

std::string ScriptPath() { return std::string(KESTROVA_SOURCE_DIR) + "/tests/support/ftp_server.py"; }

// A Python string literal read back: the fake writes repr() of each line.
std::string Unrepr(const std::string& text) {
  // A text shorter than two characters has no quotes to strip and is returned as it is.
  if (text.size() < 2) return text;
  const char quote = text.front();
  std::string out;
  // The first and last characters are the quotes and are skipped.
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    // A backslash directly before the closing quote is kept as a plain character.
    if (text[i] != '\\' || i + 2 >= text.size()) {
      out += text[i];
      continue;
    }
    const char e = text[++i];
    switch (e) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'x':
        if (i + 2 < text.size()) {
          // "\x41" reads the two hex digits after the x, adds that byte and skips past them.
          out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
          i += 2;
        }
        break;
      default: out += e; break;
    }
  }
  (void)quote;
  return out;
}

}  // namespace

bool FtpTestServer::RealAvailable() {
  // The import runs in the same interpreter the servers use, so the check matches what Start will
  // run.
  return RunCommand(std::string(kPython) + " -c 'import pyftpdlib' 2>/dev/null").Status == 0;
}

FtpTestServer FtpTestServer::Real(const std::string& root, const std::string& user, const std::string& password) {
  FtpTestServer s;
  s.Start({kPython, ScriptPath(), "real", root, user, password});
  return s;
}

bool FtpTestServer::VsftpdAvailable() { return ::access("/usr/sbin/vsftpd", X_OK) == 0; }

FtpTestServer FtpTestServer::Vsftpd(const std::string& root) {
  FtpTestServer s;
  s.Start({kPython, ScriptPath(), "vsftpd", root});
  return s;
}

FtpTestServer FtpTestServer::Fake(const std::string& mode) {
  static std::atomic<int> counter{0};
  FtpTestServer s;
  const char* tmp = std::getenv("TMPDIR");
  // The pid and a per-process counter keep log names apart across test processes and across fakes
  // within one process.
  s.log_ = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/kestrova-ftp-" + std::to_string(::getpid()) +
           "-" + std::to_string(counter++) + ".log";
  // Creates or empties the log before the server starts.
  std::ofstream(s.log_, std::ios::trunc).close();
  s.Start({kPython, ScriptPath(), "fake", mode, s.log_});
  return s;
}

FtpTestServer::FtpTestServer(FtpTestServer&& other) noexcept
    : pid_(other.pid_), port_(other.port_), log_(std::move(other.log_)) {
  // The moved-from object keeps no pid and no log, so its destructor neither kills the server nor
  // deletes the file.
  other.pid_ = -1;
  other.log_.clear();
}

FtpTestServer::~FtpTestServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (!log_.empty()) ::unlink(log_.c_str());
}

void FtpTestServer::Start(const std::vector<std::string>& arguments) {
  int out[2];
  // When pipe or fork fails, pid_ stays -1 and port_ stays 0.
  if (::pipe(out) != 0) return;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  pid_ = pid;
  // "PORT n" within 20 seconds.
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  // Reads until a newline arrives; 20 seconds of silence, end of file or a read error stops the
  // wait.
  while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
    char c[64];
    const ssize_t n = ::read(out[0], c, sizeof(c));
    if (n <= 0) break;
    line.append(c, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // Without a "PORT " prefix, port_ stays 0, which Port reports as not started.
  if (line.rfind("PORT ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
}

std::vector<std::string> FtpTestServer::Commands() const {
  std::vector<std::string> out;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) out.push_back(Unrepr(line));
  return out;
}

}  // namespace testsupport
