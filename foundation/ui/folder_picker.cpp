/*
 * Decides from a mountinfo table whether a folder may take saved files, and builds folder dialogs
 * on that decision. ParseMountInfo turns the text into TMountEntry records. ClassifyFolder picks
 * the longest mount point holding the normalised path and maps its file system and read-only flag
 * to a TFolderKind. IsAcceptableFolder reads the file and chains both steps on each call. The
 * saving dialog runs that check on each selection change, on accept, and once more after it
 * closes.
 */
#include "foundation/ui/folder_picker.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// mountinfo writes space, tab, newline and backslash as three-digit octal escapes.
std::string Unescape(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash is decoded only when three octal digits follow, e.g. \040 becomes a space; any
    // other backslash is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// Options are compared whole, so "ro" matches neither "rw" nor an option that only begins with
// "ro".
bool HasOption(const std::string& options, const std::string& wanted) {
  std::stringstream in(options);
  std::string option;
  while (std::getline(in, option, ','))
    if (option == wanted) return true;
  return false;
}

const std::set<std::string>& NetworkFileSystems() {
  static const std::set<std::string> kinds = {
      "nfs",        "nfs4",          "cifs",      "smb3",       "smbfs",          "ncpfs",      "afs",
      "ceph",       "glusterfs",     "9p",        "lustre",     "gfs2",           "ocfs2",      "davfs",
      "coda",       "fuse.sshfs",    "fuse.rclone", "fuse.s3fs", "fuse.glusterfs", "fuse.davfs2", "fuse.gvfsd-fuse",
  };
  return kinds;
}

const std::set<std::string>& OpticalFileSystems() {
  static const std::set<std::string> kinds = {"iso9660"};
  return kinds;
}

const std::set<std::string>& PseudoFileSystems() {
  static const std::set<std::string> kinds = {
      "proc",     "sysfs",     "devpts",  "cgroup", "cgroup2",     "debugfs",    "tracefs", "securityfs",
      "pstore",   "bpf",       "configfs", "fusectl", "mqueue",    "binfmt_misc", "autofs", "efivarfs",
      "rpc_pipefs", "nsfs",    "devtmpfs", "hugetlbfs", "selinuxfs",
  };
  return kinds;
}

// True when `mount` is `path` or an ancestor folder of it (both normalised, no trailing slash but "/").
bool MountHolds(const std::string& mount, const std::string& path) {
  if (mount == "/") return true;
  if (path.compare(0, mount.size(), mount) != 0) return false;
  // The boundary check lets "/mnt/a" hold "/mnt/a/b" but not "/mnt/ab".
  return path.size() == mount.size() || path[mount.size()] == '/';
}

std::string Normalise(const std::string& path) {
  // The normalising is lexical only: "." and ".." are folded without resolving links. The trailing
  // slash that lexically_normal keeps, as in "/a/b/", is then stripped so paths compare equal to
  // mount points.
  std::string out = std::filesystem::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

std::vector<TMountEntry> ParseMountInfo(const std::string& text) {
  std::vector<TMountEntry> mounts;
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // id parent major:minor root mount-point options [optional fields...] - fstype source super-options
    std::stringstream in(line);
    std::vector<std::string> fields;
    std::string field;
    while (in >> field) fields.push_back(field);
    // The lone "-" separates the variable run of optional fields from the file-system type. A line
    // is kept only with at least six fields before the separator and the type after it.
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 2) continue;
    TMountEntry entry;
    entry.MountPoint = Normalise(Unescape(fields[4]));
    entry.FileSystem = *(dash + 1);
    // Super options are the third field after the separator; when they are absent, only the mount
    // options decide read-only.
    const std::string superOptions = (fields.end() - dash >= 4) ? *(dash + 3) : std::string();
    entry.ReadOnly = HasOption(fields[5], "ro") || HasOption(superOptions, "ro");
    // Mount points that normalise to an empty or relative path are dropped, because MountHolds
    // assumes absolute paths.
    if (entry.MountPoint.empty() || entry.MountPoint[0] != '/') continue;
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

TFolderKind ClassifyFolder(const std::string& path, const std::vector<TMountEntry>& mounts) {
  if (path.empty() || path[0] != '/') return fkEmpty;
  const std::string folder = Normalise(path);
  const TMountEntry* holder = nullptr;
  // With ">=" a later entry at the same mount point replaces an earlier one, and the longest mount
  // point wins; e.g. with "/" and "/home" listed, "/home/user" is held by "/home".
  for (const TMountEntry& mount : mounts)
    if (MountHolds(mount.MountPoint, folder) && (!holder || mount.MountPoint.size() >= holder->MountPoint.size()))
      holder = &mount;
  if (!holder) return fkUnknown;
  // The order of checks settles overlaps: a mount root is refused before its type is looked at,
  // and a read-only network mount counts as fkNetwork.
  if (holder->MountPoint == folder) return fkMountRoot;
  if (NetworkFileSystems().count(holder->FileSystem)) return fkNetwork;
  if (PseudoFileSystems().count(holder->FileSystem)) return fkPseudo;
  if (holder->ReadOnly || OpticalFileSystems().count(holder->FileSystem)) return fkReadOnly;
  return fkAcceptable;
}

bool IsAcceptableFolder(const std::string& path, const std::string& mountInfoPath) {
  try {
    if (path.empty()) return false;
    // An unreadable mount table refuses every folder rather than allowing it.
    std::ifstream in(mountInfoPath);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    return ClassifyFolder(path, ParseMountInfo(text.str())) == fkAcceptable;
  } catch (...) {
    return false;
  }
}

namespace {

// Refuses to close on a folder that cannot take saved files, and greys its OK button meanwhile.
class TFolderDialog : public QFileDialog {
 public:
  TFolderDialog(QWidget* parent, std::string mountInfoPath, bool canCreateFolder = false)
      : QFileDialog(parent), mountInfoPath_(std::move(mountInfoPath)) {
    setFileMode(QFileDialog::Directory);
    // The Qt-drawn dialog is used so its button box exists as a child widget for UpdateOk; without
    // canCreateFolder its model is read-only.
    QFileDialog::Options options = QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog;
    if (!canCreateFolder) options |= QFileDialog::ReadOnly;
    setOptions(options);
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) { UpdateOk(path); });
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString& path) { UpdateOk(path); });
  }

  void accept() override {
    const QStringList chosen = selectedFiles();
    // The check is repeated here instead of relying on the button state; on refusal the button is
    // refreshed and the dialog stays open.
    if (chosen.isEmpty() || !IsAcceptableFolder(chosen.first().toStdString(), mountInfoPath_)) {
      if (!chosen.isEmpty()) UpdateOk(chosen.first());
      return;
    }
    QFileDialog::accept();
  }

 private:
  void UpdateOk(const QString& path) {
    // Nothing changes when no button box or Open button is found.
    if (auto* buttons = findChild<QDialogButtonBox*>())
      if (QPushButton* ok = buttons->button(QDialogButtonBox::Open))
        ok->setEnabled(IsAcceptableFolder(path.toStdString(), mountInfoPath_));
  }

  std::string mountInfoPath_;
};

}  // namespace

QString BrowseForFolder(QWidget* parent, const std::string& mountInfoPath) {
  return BrowseForFolder(parent, QString(), QString(), false, mountInfoPath);
}

QString BrowseForFolder(QWidget* parent, const QString& caption, const QString& startFolder, bool canCreateFolder,
                        const std::string& mountInfoPath) {
  TFolderDialog dialog(parent, mountInfoPath, canCreateFolder);
  if (!caption.isEmpty()) dialog.setWindowTitle(caption);
  if (!startFolder.isEmpty()) dialog.setDirectory(startFolder);
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return QString();
  const QString path = chosen.first();
  // Paths over 4096 bytes in UTF-8 are refused, and the folder is checked once more after the
  // dialog has closed.
  if (path.toUtf8().size() > 4096 || !IsAcceptableFolder(path.toStdString(), mountInfoPath)) return QString();
  return path;
}

QString BrowseForFolderToRead(QWidget* parent, const QString& caption, const QString& startFolder) {
  QFileDialog dialog(parent);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
  if (!caption.isEmpty()) dialog.setWindowTitle(caption);
  if (!startFolder.isEmpty()) dialog.setDirectory(startFolder);
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return QString();
  const QString path = chosen.first();
  // Only existence as a folder is checked; no mount rules apply.
  if (path.toUtf8().size() > 4096 || !QFileInfo(path).isDir()) return QString();
  return path;
}
