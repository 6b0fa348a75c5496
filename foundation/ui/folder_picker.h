#pragma once
// The folder picker of the options pages. It refuses folders that cannot take the files being saved:
// the root of a mounted file system (where a drive's root would be), folders on network file systems,
// on read-only or optical mounts, and on kernel pseudo file systems. The mount table is read from a
// mountinfo file given as a parameter, so tests never look at this machine's own mounts.
#include <QString>
#include <string>
#include <vector>

class QWidget;

inline constexpr char kSelfMountInfo[] = "/proc/self/mountinfo";

// One line of a mountinfo file.
struct TMountEntry {
  std::string MountPoint;    // unescaped (\040 and friends decoded)
  std::string FileSystem;    // e.g. "ext4", "nfs4", "fuse.sshfs"
  bool ReadOnly = false;     // "ro" in the mount's or the super block's options
};

// Parses mountinfo text; malformed lines are skipped.
std::vector<TMountEntry> ParseMountInfo(const std::string& text);

// Why a folder is refused, or fkAcceptable.
enum TFolderKind {
  fkAcceptable,
  fkEmpty,        // no path, or not an absolute path
  fkMountRoot,    // the root of a mounted file system
  fkNetwork,
  fkReadOnly,     // read-only or optical mount
  fkPseudo,       // proc, sysfs and the like
  fkUnknown,      // mount table unreadable or no mount holds the path
};

// The decision over a parsed mount table (the mount holding the path is the longest matching mount
// point, the last listed winning among equals).
TFolderKind ClassifyFolder(const std::string& path, const std::vector<TMountEntry>& mounts);
bool IsAcceptableFolder(const std::string& path, const std::string& mountInfoPath = kSelfMountInfo);

// A modal folder chooser (folders only, no new-folder button). Its OK button is disabled while the
// selection is refused. Returns the chosen folder, or an empty text on cancel or refusal.
QString BrowseForFolder(QWidget* parent = nullptr, const std::string& mountInfoPath = kSelfMountInfo);
// The same with a caption, a folder to start in (the nearest existing one is shown) and, when asked, a
// button that makes a new folder.
QString BrowseForFolder(QWidget* parent, const QString& caption, const QString& startFolder, bool canCreateFolder,
                        const std::string& mountInfoPath = kSelfMountInfo);

// A modal folder chooser for folders that are only read (a virtual machine's folder): any existing folder
// may be chosen, also the root of a mount or a folder on read-only or network media, which the chooser
// above refuses because nothing can be saved there. Returns the folder, or an empty text on cancel.
QString BrowseForFolderToRead(QWidget* parent, const QString& caption, const QString& startFolder);
