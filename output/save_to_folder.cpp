/*
 * Saves the found files selected in the main window into a target folder through the recovery
 * link, in two passes over the same selection: PrepareRecovery totals the sizes and notes files
 * beyond FAT's limit, and Recovery writes. WalkSelection takes the selection and filter from the
 * link, sends folders to RecoverFolder's breadth-first walk and files to RecoverFile, which checks
 * the name and hands on to SaveFileToFolder for collisions and the write. Counts, RenameResult and
 * renameState_ carry the user's answers and the outcome across a pass, and PrepareInfo resets
 * them. The target checks follow: making folders without following links, whether extended
 * attributes are kept, and whether the target lies on the drive being read.
 */
#include "output/save_to_folder.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "foundation/filenames.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "platform/device.h"

// Shared with the first-cluster chooser; WalkSelection clears it at the start of every pass, so
// the chooser asks again each time.
bool DontShowChangeFirstCluster = false;
int LastChangeFirstClusterResult = 0;

namespace {

// In the size pass, any file above this size sets LargerThanFAT.
constexpr int64_t kLargestFATFile = 0xFFFFFFFFLL;
constexpr uint32_t kExFATMagic = 0x2011BAB0;

// Guards the installed question, because SetFileExistsQuestion may replace it while a save is
// asking.
std::mutex gQuestionMutex;
TFileExistsQuestion gFileExistsQuestion;

// Drops leading and trailing spaces, tabs and line breaks; a string made only of these becomes
// empty.
std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// Any lstat failure other than ENOENT, such as EACCES, counts as existing, so a path that cannot
// be checked is never taken as free. lstat does not follow a final link, so a dangling link counts
// as existing too.
bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// "a/b" + "c" without doubling separators; an empty part adds nothing.
std::string Join(const std::string& folder, const std::string& name) {
  if (name.empty()) return folder;
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The nearest existing folder of `path` (the path itself when it exists).
std::string ExistingAncestor(std::string path) {
  // Climbs through the parents until one exists. The 4096 cap and the root test end the climb, and
  // a relative path with no existing part ends at ".". Example: "/mnt/x/new/a" with only "/mnt/x"
  // present gives "/mnt/x".
  std::filesystem::path p(path);
  std::error_code ec;
  for (int i = 0; i < 4096 && !p.empty(); ++i) {
    if (std::filesystem::exists(p, ec)) return p.string();
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  return ".";
}

}  // namespace

// An empty function removes the question, and AskFileExists then returns without asking.
void SetFileExistsQuestion(TFileExistsQuestion question) {
  std::lock_guard lock(gQuestionMutex);
  gFileExistsQuestion = std::move(question);
}

// The question is copied under the lock and called outside it, so SetFileExistsQuestion is not
// blocked while the user answers. Answers are gathered in copies and written back only when the
// question returns normally: a throw, or no question at all, leaves `renameResult` and
// `resultName` as they were.
void AskFileExists(const std::string& name, const std::string& path, const std::string& newName, bool canReplace,
                   bool canResume, TRenameResult& renameResult, std::string& resultName) {
  TFileExistsQuestion question;
  {
    std::lock_guard lock(gQuestionMutex);
    question = gFileExistsQuestion;
  }
  if (!question) return;
  TRenameResult result = renameResult;
  std::string typed = resultName;
  try {
    question(name, path, newName, canReplace, canResume, result, typed);
  } catch (...) {
    return;
  }
  renameResult = result;
  resultName = typed;
}

// Splits at the last dot unless the dot is the first character. Example: "photo.jpg" with 2 gives
// "photo (2).jpg"; ".bashrc" with 3 gives ".bashrc (3)".
std::string NumberedName(const std::string& name, int k) {
  std::string stem = name, ext;
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) {  // a leading dot starts no extension
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  const std::string suffix = " (" + std::to_string(k) + ")";
  // The result stays within one directory entry: the stem gives way first.
  if (ext.size() + suffix.size() > kMaxFileNameBytes) ext.clear();
  const size_t room = kMaxFileNameBytes - ext.size() - suffix.size();
  // The stem is cut at a UTF-8 boundary, so no character is split when the name is shortened to
  // fit.
  if (stem.size() > room) stem = stem.substr(0, Utf8BoundaryAtOrBefore(stem, room));
  return stem + suffix + ext;
}

// Only the path is trimmed; the two switches are taken from the settings as they are.
TSaveToFolderOptions TSaveToFolderOptions::FromSettings() {
  TSaveToFolderOptions o;
  o.Path = Trimmed(Settings.Master_Recovery.Path);
  o.Folders = Settings.Master_Recovery.Folders;
  o.ADS = Settings.Master_Recovery.ADS;
  return o;
}

// ---- The walk ----------------------------------------------------------------------------------------

void TSaveToFolder::PrepareInfo() {
  // RecoverySize is left alone here; PrepareRecovery totals it anew.
  LargerThanFAT = false;
  RenameResult = TRenameResult::rrSkip;
  RecoveredSize = 0;
  CurrentRecoveringFile = -1;
  Counts = TSaveCounts{};
}

// Only RecoverySize and LargerThanFAT change in this pass, through RecoverFile's early return; no
// folder is made and no name is checked.
void TSaveToFolder::PrepareRecovery() {
  LargerThanFAT = false;
  RecoverySize = 0;
  WalkSelection(true);
}

void TSaveToFolder::Recovery(const TSaveToFolderOptions& options) {
  // The target's stream support is decided once per pass, from the trimmed path. Counts restart
  // but RenameResult does not, so an "All" answer from an earlier pass still holds until
  // PrepareInfo.
  options_ = options;
  options_.Path = Trimmed(options_.Path);
  TargetKeepsStreams = !options_.Path.empty() && FolderKeepsStreams(options_.Path);
  Counts = TSaveCounts{};
  WalkSelection(false);
}

double TSaveToFolder::Fraction() const {
  // With no expected size, for example when the size pass did not run, the fraction is 0. The
  // ratio is clamped, so an overrun shows 1. Example: 300 of 1200 bytes gives 0.25.
  if (RecoverySize <= 0) return 0;
  const double f = static_cast<double>(RecoveredSize) / static_cast<double>(RecoverySize);
  return f > 1 ? 1 : (f < 0 ? 0 : f);
}

double TSaveToFolder::AddRecoveredSize(int64_t size) {
  RecoveredSize += size;
  return Fraction();
}

// A throwing validator counts as skip, and any answer other than go on or skip all is folded into
// skip. A name that goes on but is still not valid is repaired with underscores, so the caller
// gets a usable name whatever the validator left in it.
int CheckRecoveryName(const TNameValidator& validator, std::string& name, bool isFolder) {
  int answer = kNameSkip;
  try {
    answer = validator ? validator(name, isFolder) : ValidateRecoveryFileName(name, isFolder);
  } catch (...) {
    answer = kNameSkip;
  }
  if (answer != kNameGoOn && answer != kNameSkipAll) answer = kNameSkip;
  if (answer == kNameGoOn && !IsValidFileName(name)) name = ReplaceInvalidFileNameChars(name, "_");
  return answer;
}

int TSaveToFolder::CheckName(std::string& name, bool isFolder) {
  return CheckRecoveryName(OnValidateName, name, isFolder);
}

bool TSaveToFolder::MakeFolder(const std::string& relativeFolder) {
  return MakeFolderBelow(options_.Path, relativeFolder);
}

// Each pass fetches the selection afresh. filter_ is reset first because GetSelectedFiles leaves
// its arguments unchanged when unbound. A selection of a single file shows that file as current at
// once; otherwise the value is -1 until RecoverFile sets it. Selected files that fail the filter
// are passed over without being counted.
void TSaveToFolder::WalkSelection(bool sizePass) {
  sizePass_ = sizePass;
  DontShowChangeFirstCluster = false;
  renameState_ = kNameGoOn;
  TSelectedFiles selection;
  filter_ = TFileFilter{};
  Link.GetSelectedFiles(selection, filter_);
  if (selection.empty()) return;
  if (!sizePass && !options_.Path.empty()) {
    std::error_code ec;
    // The target is created only in the save pass.
    std::filesystem::create_directories(options_.Path, ec);  // a failure shows as failed files
  }
  CurrentRecoveringFile =
      selection.size() == 1 && !Link.GetFileIsFolder(selection[0].FileIndex) ? selection[0].FileIndex : -1;
  for (const TSelectedFile& entry : selection) {
    if (Link.GetFileIsFolder(entry.FileIndex)) {
      RecoverFolder(entry.FileIndex, entry.blnDeleted);
    } else if (Link.IsFiltered(entry.FileIndex, entry.blnDeleted, filter_)) {
      RecoverFile(entry.FileIndex, std::string());
    }
    PumpEvents();
    // Events are pumped after each selected entry, and the walk ends as soon as CanSaveFiles is
    // cleared.
    if (!CanSaveFiles) break;
  }
}

void TSaveToFolder::RecoverFile(int fileNumber, const std::string& relativeFolder) {
  if (sizePass_) {
    const int64_t size = Link.GetFileSize(fileNumber);
    RecoverySize += size;
    if (size > kLargestFATFile) LargerThanFAT = true;
    return;
  }
  CurrentRecoveringFile = fileNumber;
  std::string name = Link.GetFileName(fileNumber);
  // An invalid name goes through CheckName unless an earlier skip all stands. The answer is kept
  // in renameState_ for the later names of the pass.
  if (!IsValidFileName(name)) {
    if (renameState_ == kNameSkipAll) {
      ++Counts.Skipped;
      return;
    }
    renameState_ = CheckName(name, false);
    if (renameState_ != kNameGoOn) {
      ++Counts.Skipped;
      return;
    }
  }
  SaveFileToFolder(fileNumber, name, relativeFolder);
}

void TSaveToFolder::SaveFileToFolder(int fileNumber, std::string name, const std::string& relativeFolder) {
  // With no target path, or when the folder below it cannot be made, the file counts as failed.
  if (options_.Path.empty() || !MakeFolder(relativeFolder)) {
    ++Counts.Failed;
    return;
  }
  const std::string folder = Join(options_.Path, relativeFolder);
  const std::string ownName = name;
  bool replace = false;
  // On a collision, skip all skips and replace all overwrites. Otherwise the first free "name (k)"
  // from k = 2 upward is proposed: rename all takes it silently, and any other answer asks the
  // question. The loop repeats until the chosen name is free.
  if (PathExists(Join(folder, name))) {
    if (RenameResult == TRenameResult::rrSkipAll) {
      ++Counts.Skipped;
      return;
    }
    if (RenameResult == TRenameResult::rrReplaceAll) {
      replace = true;
    } else {
      do {
        std::string candidate;
        for (int k = 2; k < 1000000; ++k) {
          candidate = NumberedName(name, k);
          if (!PathExists(Join(folder, candidate))) break;
        }
        if (RenameResult == TRenameResult::rrRenameAll) {
          name = candidate;
          continue;
        }
        std::string typed = candidate;
        // Replace is allowed and resume is not. A resume answer, or an unchanged rrSkip when no
        // question is installed, falls to the default branch and skips the file.
        AskFileExists(name, folder, candidate, true, false, RenameResult, typed);
        switch (RenameResult) {
          case TRenameResult::rrReplace:
          case TRenameResult::rrReplaceAll:
            // Replace goes back to the file's own name, so renaming and then answering replace
            // overwrites the original and not the proposed name.
            name = ownName;
            replace = true;
            break;
          case TRenameResult::rrRename:
            name = Trimmed(typed);
            if (!IsValidFileName(name)) name = ReplaceInvalidFileNameChars(name, "_");
            break;
          case TRenameResult::rrRenameAll:
            name = candidate;
            break;
          default:
            ++Counts.Skipped;
            return;
        }
      } while (!replace && PathExists(Join(folder, name)));
    }
  }
  const std::string target = Join(folder, name);
  // `replace` is passed on, so the link overwrites only after a replace answer; otherwise an
  // existing target makes the write fail.
  const TSaveFileResult r = Link.Recovery(fileNumber, target, replace);
  Counts.Bytes += r.BytesWritten;
  // A file is saved only when there is no error and every expected byte was written. Example: 4096
  // of 8192 bytes with no error counts as failed, or as stopped when cancelled.
  const bool whole = r.Error == 0 && r.BytesWritten == r.BytesExpected;
  if (whole) ++Counts.Saved;
  else if (r.Cancelled) ++Counts.Stopped;
  else ++Counts.Failed;
  // Named streams follow only a whole file, and only when the options ask and the target keeps
  // them; their result is not counted.
  if (whole && options_.ADS && TargetKeepsStreams) Link.RecoveryAllADS(fileNumber, target);
}

void TSaveToFolder::RecoverFolder(int folderNumber, bool deleted) {
  // Each queued folder carries its path relative to the target. Structure is made only in the save
  // pass with Folders set.
  const bool makeFolders = !sizePass_ && options_.Folders;
  std::deque<TFolder> queue;
  TFolder top{folderNumber, Link.GetFileName(folderNumber), deleted};
  // An invalid top name is checked only when structure is made; if it is refused, the whole
  // selected folder is dropped.
  if (makeFolders && !IsValidFileName(top.APath)) {
    if (renameState_ == kNameSkipAll) return;
    renameState_ = CheckName(top.APath, true);
    if (renameState_ != kNameGoOn) return;
  }
  queue.push_back(top);
  // Folders met twice (a damaged tree that loops, or two folders listing the same children) are walked once.
  std::set<int> walked{folderNumber};
  while (CanSaveFiles && !queue.empty()) {
    const TFolder head = queue.front();
    try {
      bool pending = true;
      // A folder that passes the folder filter is made at once. Otherwise it stays pending and is
      // made only when its first filtered file is saved, so a filtered-out folder leaves nothing
      // behind unless it holds files to save.
      if (Link.IsFiltered(head.ADeleted, false, filter_.Existing, filter_.Deleted)) {
        if (makeFolders) MakeFolder(head.APath);
        pending = false;
      }
      // The children come from the link's parent-cluster list, looked up by the folder's drive and
      // first cluster.
      const TInt64DynArray children =
          Link.GetParentClusters(Link.GetFileDriveNumber(head.AFileNumber), Link.GetFileFirstCluster(head.AFileNumber));
      for (int64_t c : children) {
        // Numbers outside the int range cannot be file numbers and are skipped.
        if (c < 0 || c > INT32_MAX) continue;
        const int child = static_cast<int>(c);
        if (Link.GetFileIsFolder(child)) {
          if (!walked.insert(child).second) continue;
          std::string name = Link.GetFileName(child);
          bool take = true;
          if (makeFolders && !IsValidFileName(name)) {
            if (renameState_ == kNameSkipAll) take = false;
            else {
              renameState_ = CheckName(name, true);
              take = renameState_ == kNameGoOn;
            }
          }
          // A subfolder whose name is refused is not queued, so none of its files are saved.
          // Without structure a subfolder keeps its parent's path unchanged.
          if (take) queue.push_back({child, makeFolders ? Join(head.APath, name) : head.APath, false});
        } else if (Link.IsFiltered(child, head.ADeleted, filter_)) {
          if (makeFolders && pending) {
            MakeFolder(head.APath);
            pending = false;
          }
          // Without Folders every file goes straight into the target. In the size pass RecoverFile
          // ignores the folder.
          RecoverFile(child, options_.Folders ? head.APath : std::string());
        }
        PumpEvents();
        if (!CanSaveFiles) break;
      }
    } catch (...) {
      // A failure inside one folder abandons that folder only.
    }
    // The head is popped after its children are queued, and also after listing it failed.
    queue.pop_front();
    PumpEvents();
  }
}

// ---- Target checks -----------------------------------------------------------------------------------

bool MakeFolderBelow(const std::string& root, const std::string& relative) {
  // The root is opened as a directory and is created with its parents only if that open fails.
  // Each component is made with mkdirat relative to the open parent, where an existing one is
  // fine. Empty parts from doubled or trailing slashes are skipped, and "." or ".." fails the
  // whole call. Example: "a//b/" makes "a" and then "a/b".
  if (root.empty()) return false;
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
  }
  size_t start = 0;
  bool ok = true;
  while (ok && start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part == "." || part == "..") {
      ok = false;
      break;
    }
    if (::mkdirat(dir, part.c_str(), 0755) != 0 && errno != EEXIST) {
      ok = false;
      break;
    }
    // A link in place of the folder is not followed: the open fails and so does everything below it.
    const int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    dir = next;
    ok = dir >= 0;
  }
  if (dir >= 0) ::close(dir);
  return ok;
}

bool FolderKeepsStreams(const std::string& folder) {
  // The file system is judged from the nearest existing folder, because the target may not exist
  // yet. FAT and exFAT are refused outright. Otherwise a getxattr probe decides: success, or any
  // error other than ENOTSUP (such as ENODATA for an absent attribute), means user attributes are
  // kept.
  const std::string path = ExistingAncestor(folder);
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) != 0) return false;
  if (static_cast<uint32_t>(fs.f_type) == MSDOS_SUPER_MAGIC || static_cast<uint32_t>(fs.f_type) == kExFATMagic)
    return false;
  if (::getxattr(path.c_str(), "user.kestrova.probe", nullptr, 0) >= 0) return true;
  return errno != ENOTSUP;
}

namespace {

// An unreadable file gives an empty line.
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The sysfs folder of a block device number, "" when the system does not know it.
std::string SysBlockFolder(const std::string& sysRoot, dev_t dev) {
  const std::string p = sysRoot + "/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  std::error_code ec;
  return std::filesystem::exists(p, ec) ? p : std::string();
}

// The whole disk of a partition's device number; the number itself otherwise.
dev_t WholeDisk(const std::string& sysRoot, dev_t dev) {
  // A partition's sysfs folder has a "partition" entry, and its parent folder is the whole disk,
  // whose "dev" file reads "major:minor". Example: 8:2 with a parent reading "8:0" gives 8:0. Any
  // missing piece returns the number unchanged.
  const std::string folder = SysBlockFolder(sysRoot, dev);
  std::error_code ec;
  if (folder.empty() || !std::filesystem::exists(folder + "/partition", ec)) return dev;
  const std::string parent = ReadLine(folder + "/../dev");
  unsigned ma = 0, mi = 0;
  if (std::sscanf(parent.c_str(), "%u:%u", &ma, &mi) != 2) return dev;
  return makedev(ma, mi);
}

// The backing file of a loop device (or of the loop device a partition lies on), "" for other devices.
std::string LoopBackingFile(const std::string& sysRoot, dev_t dev) {
  // The device itself is tried first and then its whole disk, so a partition of a loop device
  // finds the disk's backing file.
  for (dev_t d : {dev, WholeDisk(sysRoot, dev)}) {
    const std::string folder = SysBlockFolder(sysRoot, d);
    if (folder.empty()) continue;
    std::string file = ReadLine(folder + "/loop/backing_file");
    const std::string deleted = " (deleted)";
    if (file.size() > deleted.size() && file.compare(file.size() - deleted.size(), deleted.size(), deleted) == 0)
      file.clear();  // the image is gone; nothing of ours lies in it
    if (!file.empty()) return file;
  }
  return {};
}

// One device is the other, or a partition of it.
bool SameDisk(dev_t a, dev_t b, const std::string& sysRoot) {
  // Only one level of partitioning is checked, in either direction.
  if (a == b) return true;
  return WholeDisk(sysRoot, a) == b || WholeDisk(sysRoot, b) == a;
}

}  // namespace

bool IsTargetOnSource(const std::string& target, const std::string& sourcePath, const std::string& sysRoot) {
  struct stat source;
  // The source must be a block device or a regular image file; a missing source or anything else
  // gives false.
  if (sourcePath.empty() || ::stat(sourcePath.c_str(), &source) != 0) return false;
  const bool sourceIsDevice = S_ISBLK(source.st_mode);
  if (!sourceIsDevice && !S_ISREG(source.st_mode)) return false;
  struct stat where;
  if (::stat(ExistingAncestor(target).c_str(), &where) != 0) return false;
  // The walk starts at the device holding the target's nearest existing folder.
  dev_t dev = where.st_dev;
  // Loop devices stack: a file system on a loop device lies in its backing file, which lies on another
  // file system, and so on.
  for (int depth = 0; depth < 16; ++depth) {
    // In each round, a device source is compared with the current device. The walk then moves to
    // the loop backing file and ends with false at a device that has none. Example: a target on
    // loop0 backed by "/img/d.img", with that same file as the source, matches by device and inode
    // in the first round.
    if (sourceIsDevice && SameDisk(dev, source.st_rdev, sysRoot)) return true;
    const std::string backing = LoopBackingFile(sysRoot, dev);
    if (backing.empty()) return false;
    struct stat file;
    if (::stat(backing.c_str(), &file) != 0) return false;
    if (!sourceIsDevice && file.st_dev == source.st_dev && file.st_ino == source.st_ino) return true;
    // A backing file that is itself a block device is compared with the source device directly.
    if (sourceIsDevice && S_ISBLK(file.st_mode) && SameDisk(file.st_rdev, source.st_rdev, sysRoot)) return true;
    // The next round looks at the file system holding the backing file.
    dev = file.st_dev;
  }
  return false;
}

bool IsTargetOnSourceDrive(const std::string& target, int driveNumber) {
  // A wrong drive number, or any throw while resolving the drive, counts as not on the source. The
  // real "/sys" is used.
  try {
    if (Drives.IsWrongNumber(driveNumber)) return false;
    const std::string source = platform::ResolveDriveValue(Drives.List[static_cast<size_t>(driveNumber)].Drive);
    return IsTargetOnSource(target, source, "/sys");
  } catch (...) {
    return false;
  }
}
