/*
 * Installs and removes a desktop entry and a launcher script in a user's applications folder.
 * DecideIntegrationTarget picks the folder from the effective user and environment;
 * OpenTargetFolder opens it one component at a time, and every later step works relative to that
 * descriptor, so a link swapped in along the path is not followed. RegisterIntegration fills the
 * two templates and writes each through WriteFileIn, launcher first; UnregisterIntegration removes
 * only regular files.
 */
#include "platform/desktop_integration.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// A descriptor that closes itself.
class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  TFd(TFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  // Closes its own descriptor first and leaves the source at -1, so each descriptor is closed by
  // one object only.
  TFd& operator=(TFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~TFd() { Reset(); }
  int Get() const { return fd_; }
  bool Ok() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Accepts only a whole decimal number from 1 to 0xFFFFFFFE; empty text, trailing characters,
// overflow (errno) and 0 are refused, so root itself never becomes the target user.
bool ParseUid(const char* text, uid_t& uid) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value == 0 || value > 0xFFFFFFFEull) return false;
  uid = static_cast<uid_t>(value);
  return true;
}

bool SafeComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The applications folder, opened folder by folder without following links below the base. With `create`,
// missing folders are made (and given to the user when running as root for one).
TFd OpenTargetFolder(const TIntegrationTarget& target, bool create) {
  if (!target.Valid()) return TFd();
  // Base is opened following links; only the components below it are held to O_NOFOLLOW.
  TFd fd(::open(target.Base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Ok()) return TFd();
  for (const std::string& name : target.Below) {
    if (!SafeComponent(name)) return TFd();
    if (create) {
      // Only a folder created by this call is given to the user. On EEXIST the existing entry is
      // kept, and the openat below fails if it is a link or not a folder.
      if (::mkdirat(fd.Get(), name.c_str(), 0755) == 0) {
        if (target.Chown && ::fchownat(fd.Get(), name.c_str(), target.Uid, target.Gid, AT_SYMLINK_NOFOLLOW) != 0)
          return TFd();
      } else if (errno != EEXIST) {
        return TFd();
      }
    }
    TFd next(::openat(fd.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Ok()) return TFd();
    fd = std::move(next);
  }
  return fd;
}

bool IsRegularFileIn(int folder, const char* name) {
  struct stat st{};
  return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes `name` in the folder through a new file of its own that then replaces whatever is at the name:
// a link planted there is replaced, never followed.
bool WriteFileIn(int folder, const std::string& name, const std::string& text, mode_t mode,
                 const TIntegrationTarget& target) {
  static std::atomic<unsigned> counter{0};
  std::string temporary;
  TFd fd;
  // The dot-prefixed name carries the process id and a counter; O_EXCL turns a taken name into
  // EEXIST, retried up to 100 times, while any other error stops at once.
  for (int attempt = 0; attempt < 100 && !fd.Ok(); ++attempt) {
    temporary = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    fd = TFd(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Ok() && errno != EEXIST) return false;
  }
  if (!fd.Ok()) return false;
  // The file stays 0600 until fully written; fchmod then sets `mode`, which the umask does not
  // narrow.
  bool ok = WriteAll(fd.Get(), text) && ::fchmod(fd.Get(), mode) == 0;
  if (ok && target.Chown) ok = ::fchown(fd.Get(), target.Uid, target.Gid) == 0;
  // Closed before the rename, which replaces whatever is at `name`, a link included, in one step;
  // on any failure the temporary is removed.
  fd.Reset();
  if (ok) ok = ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
  if (!ok) ::unlinkat(folder, temporary.c_str(), 0);
  return ok;
}

bool ReadText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  // Only a hard stream error counts; reaching the end is expected.
  return !in.bad();
}

std::string ExplorerFolder(const std::string& programFolder) {
  std::string folder = programFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "Explorer/";
}

}  // namespace

std::string TIntegrationTarget::Folder() const {
  std::string path = Base;
  for (const std::string& name : Below) {
    // Adds a slash only where missing: "/home/u" with .local, share, applications gives
    // "/home/u/.local/share/applications".
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
  }
  return path;
}

TIntegrationTarget DecideIntegrationTarget(uid_t euid, const char* sudoUid, const char* pkexecUid, const char* home,
                                           const char* xdgDataHome) {
  TIntegrationTarget target;
  uid_t user = 0;
  // SUDO_UID is tried before PKEXEC_UID; when neither parses, root falls through to its own
  // environment below.
  if (euid == 0 && (ParseUid(sudoUid, user) || ParseUid(pkexecUid, user))) {
    // The invoking user's own folder, whatever root's environment says.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A failed lookup, unknown user or missing home leaves the target empty, hence not Valid.
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
      return target;
    target.Base = found->pw_dir;
    target.Below = {".local", "share", "applications"};
    target.Chown = true;
    target.Uid = found->pw_uid;
    target.Gid = found->pw_gid;
    return target;
  }
  // A relative or unset value is ignored; with neither absolute the target stays empty and
  // OpenTargetFolder refuses it.
  if (xdgDataHome != nullptr && xdgDataHome[0] == '/') {
    target.Base = xdgDataHome;
    target.Below = {"applications"};
  } else if (home != nullptr && home[0] == '/') {
    target.Base = home;
    target.Below = {".local", "share", "applications"};
  }
  return target;
}

TIntegrationTarget CurrentIntegrationTarget() {
  return DecideIntegrationTarget(::geteuid(), std::getenv("SUDO_UID"), std::getenv("PKEXEC_UID"),
                                 std::getenv("HOME"), std::getenv("XDG_DATA_HOME"));
}

bool IntegrationTemplatesPresent(const std::string& programFolder) {
  if (programFolder.empty()) return false;
  std::error_code ec;
  const std::string folder = ExplorerFolder(programFolder);
  return std::filesystem::is_regular_file(folder + kIntegrationEntryTemplate, ec) &&
         std::filesystem::is_regular_file(folder + kIntegrationLauncherTemplate, ec);
}

bool IsIntegrationRegistered(const TIntegrationTarget& target) {
  TFd folder = OpenTargetFolder(target, false);
  return folder.Ok() && IsRegularFileIn(folder.Get(), kIntegrationEntryName);
}

bool RegisterIntegration(const std::string& programFolder, const std::string& programPath,
                         const TIntegrationTarget& target) {
  try {
    if (programPath.empty() || programPath.front() != '/' || !IntegrationTemplatesPresent(programFolder)) return false;
    std::string entryTemplate, launcherTemplate;
    const std::string explorer = ExplorerFolder(programFolder);
    if (!ReadText(explorer + kIntegrationEntryTemplate, entryTemplate) ||
        !ReadText(explorer + kIntegrationLauncherTemplate, launcherTemplate))
      return false;
    // The user's data folder may not exist yet on a fresh account (not for root: its base is the home).
    if (!target.Chown && target.Valid()) {
      std::error_code ec;
      // Errors are ignored: a base that still is missing makes OpenTargetFolder fail just below.
      std::filesystem::create_directories(target.Base, ec);
    }
    TFd folder = OpenTargetFolder(target, true);
    if (!folder.Ok()) return false;
    // The entry names the launcher by full path, built from the same Base and Below the descriptor
    // was opened with.
    const std::string launcherPath = target.Folder() + "/" + kIntegrationLauncherName;
    const std::string exec = DesktopExecQuoted(launcherPath);
    if (exec.empty() || programPath.find('\n') != std::string::npos) return false;
    const std::string launcher = FillTemplate(launcherTemplate, {{"PROGRAM", ShellQuoted(programPath)}});
    const std::string entry = FillTemplate(entryTemplate, {{"EXEC", exec}});
    // The launcher first: an entry never points at a launcher that is not there.
    return WriteFileIn(folder.Get(), kIntegrationLauncherName, launcher, 0755, target) &&
           WriteFileIn(folder.Get(), kIntegrationEntryName, entry, 0644, target);
  } catch (...) {
    return false;
  }
}

bool UnregisterIntegration(const TIntegrationTarget& target) {
  TFd folder = OpenTargetFolder(target, false);
  if (!folder.Ok()) return true;  // no folder, nothing registered
  bool ok = true;
  for (const char* name : {kIntegrationEntryName, kIntegrationLauncherName}) {
    if (!IsRegularFileIn(folder.Get(), name)) continue;
    // ENOENT counts as success: the file vanished between the check and the unlink.
    if (::unlinkat(folder.Get(), name, 0) != 0 && errno != ENOENT) ok = false;
  }
  // A launcher that could not be removed fails through `ok`; a non-regular entry left in place
  // does not count as registered.
  return ok && !IsRegularFileIn(folder.Get(), kIntegrationEntryName);
}

std::string DesktopExecQuoted(const std::string& path) {
  // A line break cannot be written into one line of the entry.
  if (path.empty() || path.find_first_of("\n\r") != std::string::npos) return std::string();
  // Quoting of the Exec key: inside double quotes, " ` $ and \ take a backslash.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // Then the rules of every string value: a backslash is written twice, and % is doubled for the Exec
  // field codes.
  std::string value;
  // For /a/b$c%d the first pass gives "/a/b\$c%d" and this one "/a/b\\$c%%d".
  for (char c : quoted) {
    if (c == '\\') value += "\\\\";
    else if (c == '%') value += "%%";
    else value += c;
  }
  return value;
}

std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Each quote closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
}

std::string FillTemplate(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    const std::string key = "@" + name + "@";
    // The search resumes after the inserted value, so a value holding its own key is not expanded
    // again; pairs apply in order, so a later key can match text an earlier value inserted.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

}  // namespace platform
