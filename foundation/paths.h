#pragma once
// The program's folders and a few questions about its environment. Everything the program ships with
// lives beside its executable: language files in Language/, outside libraries in Resources/ and
// Settings.ini in the program folder itself. Folders are returned with a trailing "/".
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// The folder part of an executable's path, with its trailing "/" ("/" for an executable in the root).
// Empty when the path names no folder.
std::string ProgramFolderOf(const std::string& executablePath);

// The running executable's folder (from /proc/self/exe); empty when it cannot be read.
std::string GetProgramPath();
// Makes GetProgramPath answer `folder` (with its trailing "/") instead; empty restores the executable's
// folder. Tests that run the program's start-up inside their own process point it at a temporary folder.
void SetProgramPathOverride(const std::string& folder);
// Makes the program folder the current directory (nothing happens when it is unknown).
void SetCurrentDirToProgram();
std::string GetLanguagePath();   // program folder + "Language/"
std::string GetResourcesPath();  // program folder + "Resources/"

// The fixed text of the run-from-archive guard: it is shown before any language file can be read.
extern const char* const kRunFromArchiveMessage;

// Where start-up errors that come before any window go; the user interface installs a message box.
// The default writes the text to stderr.
void SetStartupErrorHandler(std::function<void(const std::string&)> handler);
void ShowStartupError(const std::string& text);

// True when the program runs from inside an archive opened in place: its Language folder is missing
// and the program folder's path contains ".zip/" (lower case only). With `showMessage` the guard's
// message is shown through the start-up error handler. Failures answer false.
bool IsRunFromArchive(bool showMessage);
bool IsRunFromArchive(bool showMessage, const std::string& programFolder);

// Shell folder ids (the CSIDL values) that have a place on this system.
enum TSpecialFolder : int {
  CSIDL_DESKTOP = 0x00,
  CSIDL_PERSONAL = 0x05,  // documents
  CSIDL_MYMUSIC = 0x0d,
  CSIDL_MYVIDEO = 0x0e,
  CSIDL_DESKTOPDIRECTORY = 0x10,
  CSIDL_APPDATA = 0x1a,
  CSIDL_LOCAL_APPDATA = 0x1c,
  CSIDL_MYPICTURES = 0x27,
  CSIDL_PROFILE = 0x28,
};

// The user's folder for a shell folder id, from the XDG user directories ($XDG_CONFIG_HOME/user-dirs.dirs,
// with the usual defaults below the home folder); empty for an unknown id, a disabled entry or a folder
// that does not exist. No trailing "/".
std::string GetSpecialFolderPath(int folderId);
// The same decision from given inputs: the home folder, the XDG config folder (empty: home/.config), the
// XDG data folder (empty: home/.local/share) and the text of user-dirs.dirs. Existence is not checked.
std::string SpecialFolderPathFrom(int folderId, const std::string& home, const std::string& configHome,
                                  const std::string& dataHome, const std::string& userDirs);

// Whether the process may read disks: it runs as root (effective uid 0) or can read at least one of the
// given raw devices (the whole-disk nodes of the drive catalog).
bool IsAdministrator(const std::vector<std::string>& rawDevices);
bool IsAdministrator(const std::vector<std::string>& rawDevices, uid_t effectiveUid);
