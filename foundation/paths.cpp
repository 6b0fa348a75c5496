/*
 * Answers where the program and the user's folders are on Linux, and shows start-up errors. The
 * program folder comes from an override or from the /proc/self/exe link, and the Language,
 * Resources and archive checks build on it. User folders follow the XDG variables and
 * user-dirs.dirs: GetSpecialFolderPath gathers the environment and the file, and
 * SpecialFolderPathFrom decides from given inputs alone. The override and the error handler are
 * each guarded by a mutex, and the handler is called outside its lock.
 */
#include "foundation/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::mutex gHandlerMutex;
std::function<void(const std::string&)> gStartupErrorHandler;

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// The value of `key` in user-dirs.dirs: KEY="$HOME/Folder" or KEY="/absolute/folder".
// Returns false when the key is absent; an entry that names the home folder itself is disabled.
bool UserDirEntry(const std::string& userDirs, const std::string& key, const std::string& home, std::string& path) {
  std::istringstream in(userDirs);
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    // Matching the key together with "=" keeps a key from matching a longer key it is the start
    // of.
    if (line.compare(i, key.size() + 1, key + "=") != 0) continue;
    std::string value = line.substr(i + key.size() + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    else if (value.empty() || value.front() != '/') continue;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    std::string h = home;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    path = (value == h) ? std::string() : value;
    found = true;  // a later line wins, as in the shell file it is
  }
  return found;
}

}  // namespace

const char* const kRunFromArchiveMessage = "Please extract the archive for running the program.";

// E.g. "/opt/app/bin" gives "/opt/app/", "/app" gives "/", and "app" gives "".
std::string ProgramFolderOf(const std::string& executablePath) {
  const std::size_t slash = executablePath.rfind('/');
  if (slash == std::string::npos) return {};
  return executablePath.substr(0, slash + 1);
}

namespace {
std::mutex gProgramPathMutex;
std::string gProgramPathOverride;
}  // namespace

void SetProgramPathOverride(const std::string& folder) {
  std::lock_guard lock(gProgramPathMutex);
  gProgramPathOverride = folder;
  if (!gProgramPathOverride.empty() && gProgramPathOverride.back() != '/') gProgramPathOverride += '/';
}

std::string GetProgramPath() {
  {
    std::lock_guard lock(gProgramPathMutex);
    if (!gProgramPathOverride.empty()) return gProgramPathOverride;
  }
  try {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // A read error gives "", which makes GetLanguagePath and GetResourcesPath relative to the
    // current directory.
    if (ec) return {};
    return ProgramFolderOf(exe.string());
  } catch (...) {
    return {};
  }
}

void SetCurrentDirToProgram() {
  const std::string folder = GetProgramPath();
  if (!folder.empty() && chdir(folder.c_str()) != 0) {
    // Staying in the folder we were started in is the only sensible fallback.
  }
}

std::string GetLanguagePath() { return GetProgramPath() + "Language/"; }
std::string GetResourcesPath() { return GetProgramPath() + "Resources/"; }

void SetStartupErrorHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(gHandlerMutex);
  gStartupErrorHandler = std::move(handler);
}

void ShowStartupError(const std::string& text) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(gHandlerMutex);
    handler = gStartupErrorHandler;
  }
  try {
    // Without a handler the text goes to stderr; an exception thrown by the handler is swallowed.
    if (handler) handler(text);
    else std::fprintf(stderr, "%s\n", text.c_str());
  } catch (...) {
  }
}

bool IsRunFromArchive(bool showMessage) { return IsRunFromArchive(showMessage, GetProgramPath()); }

bool IsRunFromArchive(bool showMessage, const std::string& programFolder) {
  try {
    std::error_code ec;
    // An existing Language folder decides first, so an extracted copy under a path containing
    // ".zip/" still runs.
    if (fs::is_directory(programFolder + "Language", ec)) return false;
    if (programFolder.find(".zip/") == std::string::npos) return false;
    if (showMessage) ShowStartupError(kRunFromArchiveMessage);
    return true;
  } catch (...) {
    return false;
  }
}

std::string SpecialFolderPathFrom(int folderId, const std::string& home, const std::string& configHome,
                                  const std::string& dataHome, const std::string& userDirs) {
  // A relative or empty home gives "" for every id.
  if (home.empty() || home.front() != '/') return {};
  std::string h = home;
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  // base is "" for a home of "/", so appended parts give "/Desktop" rather than "//Desktop", while
  // CSIDL_PROFILE answers "/".
  const std::string base = h == "/" ? "" : h;
  const char* key = nullptr;
  const char* fallback = nullptr;
  switch (folderId) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: key = "XDG_DESKTOP_DIR", fallback = "/Desktop"; break;
    case CSIDL_PERSONAL: key = "XDG_DOCUMENTS_DIR", fallback = "/Documents"; break;
    case CSIDL_MYMUSIC: key = "XDG_MUSIC_DIR", fallback = "/Music"; break;
    case CSIDL_MYVIDEO: key = "XDG_VIDEOS_DIR", fallback = "/Videos"; break;
    case CSIDL_MYPICTURES: key = "XDG_PICTURES_DIR", fallback = "/Pictures"; break;
    case CSIDL_PROFILE: return h;
    case CSIDL_APPDATA: return (!configHome.empty() && configHome.front() == '/') ? configHome : base + "/.config";
    case CSIDL_LOCAL_APPDATA:
      return (!dataHome.empty() && dataHome.front() == '/') ? dataHome : base + "/.local/share";
    default: return {};
  }
  std::string path;
  // A found but disabled entry returns "" here rather than the fallback.
  if (UserDirEntry(userDirs, key, base, path)) return path;
  return base + fallback;
}

std::string GetSpecialFolderPath(int folderId) {
  try {
    std::string home = Getenv("HOME");
    if (home.empty()) {
      // An unset or empty HOME falls back to the password entry of the effective user.
      if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
    }
    const std::string configHome = Getenv("XDG_CONFIG_HOME");
    const std::string configFolder =
        (!configHome.empty() && configHome.front() == '/') ? configHome : home + "/.config";
    std::string userDirs;
    {
      // A missing file leaves userDirs empty, so every id takes its fallback folder.
      std::ifstream in(configFolder + "/user-dirs.dirs");
      std::ostringstream text;
      text << in.rdbuf();
      userDirs = text.str();
    }
    const std::string path = SpecialFolderPathFrom(folderId, home, configHome, Getenv("XDG_DATA_HOME"), userDirs);
    std::error_code ec;
    // Unlike SpecialFolderPathFrom, the answer is checked on disk; a folder that does not exist
    // gives "".
    if (path.empty() || !fs::is_directory(path, ec)) return {};
    return path;
  } catch (...) {
    return {};
  }
}

bool IsAdministrator(const std::vector<std::string>& rawDevices) { return IsAdministrator(rawDevices, geteuid()); }

bool IsAdministrator(const std::vector<std::string>& rawDevices, uid_t effectiveUid) {
  // Root passes at once; otherwise read access to any one device is enough.
  if (effectiveUid == 0) return true;
  for (const auto& device : rawDevices)
    if (!device.empty() && faccessat(AT_FDCWD, device.c_str(), R_OK, AT_EACCESS) == 0) return true;
  return false;
}
