#pragma once
// The file manager's "Recover deleted files" command for disk images: a desktop entry in the user's
// applications folder that offers the program for the disk-image types (without making it their default
// program), and a small launcher beside it that starts the program with the "dsk_file <file>" command.
//
// The program folder's Explorer/ subfolder carries the two templates; without them the command is not
// offered at all. When the program runs as root on behalf of a user (sudo, pkexec), the files go to that
// user's applications folder and belong to that user; the files are never written through a symbolic link
// planted where they go, and no folder on the way is followed through one.
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

inline constexpr char kIntegrationEntryName[] = "kestrova-recover.desktop";
inline constexpr char kIntegrationLauncherName[] = "kestrova-recover";
inline constexpr char kIntegrationEntryTemplate[] = "kestrova-recover.desktop.in";
inline constexpr char kIntegrationLauncherTemplate[] = "kestrova-recover.in";

// Where the files go: an existing folder, then the folders below it (created when missing), each of which
// must be a real folder, not a link.
struct TIntegrationTarget {
  std::string Base;
  std::vector<std::string> Below;
  bool Chown = false;  // give what is created to Uid/Gid (running as root for a user)
  uid_t Uid = 0;
  gid_t Gid = 0;
  bool Valid() const { return !Base.empty() && Base.front() == '/'; }
  // The applications folder as a path (for messages and tests).
  std::string Folder() const;
};

// The decision from given inputs. As root with SUDO_UID or PKEXEC_UID naming another user: that user's
// home (`userHome`, from the password database) and .local/share/applications, owned by the user.
// Otherwise $XDG_DATA_HOME/applications when that is an absolute path, else $HOME/.local/share/applications.
TIntegrationTarget DecideIntegrationTarget(uid_t euid, const char* sudoUid, const char* pkexecUid, const char* home,
                                           const char* xdgDataHome);
// The same for this process (environment and password database).
TIntegrationTarget CurrentIntegrationTarget();

// The two templates are in `<programFolder>/Explorer/`.
bool IntegrationTemplatesPresent(const std::string& programFolder);
// The desktop entry is in the applications folder (a regular file, not a link).
bool IsIntegrationRegistered(const TIntegrationTarget& target);
// Writes the launcher (starting `programPath`) and the desktop entry from the templates; false on any
// failure (what was written before stays).
bool RegisterIntegration(const std::string& programFolder, const std::string& programPath,
                         const TIntegrationTarget& target);
// Removes the entry and the launcher (only regular files: a link planted there is left alone). True when
// neither is there afterwards.
bool UnregisterIntegration(const TIntegrationTarget& target);

// Text helpers, public for the tests: a value of a desktop entry's Exec key that runs `path` with one file
// argument; and `text` as one single-quoted shell word.
std::string DesktopExecQuoted(const std::string& path);
std::string ShellQuoted(const std::string& text);
// Replaces every "@NAME@" of `values` in `text`.
std::string FillTemplate(std::string text, const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace platform
