/*
 * Builds a ZIP archive of the found files selected in the main window, optionally split into
 * numbered volumes, reading their data through the recovery link and writing it with libarchive.
 * Recovery runs WalkSelection twice. The size pass totals TotalSize to choose a volume size for a
 * FAT target; the listing pass turns the selection into entries_, checking every name and keeping
 * archive paths unique regardless of case through addedFiles_ and addedFolders_. Compress then
 * writes the entries in order through TVolumeSink, which holds the bytes in temporary files and
 * gives them their real names only after the whole archive succeeded. Stop clears CanSaveFiles,
 * which every loop checks.
 */
#include "output/zip_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <deque>
#include <filesystem>
#include <random>
#include <set>

#include "engine/core/analysis.h"
#include "engine/core/hooks.h"
#include "foundation/filenames.h"
#include "foundation/text.h"
#include "platform/device.h"

namespace {

// Both the size of each read from the link and libarchive's block size.
constexpr int64_t kChunk = 131072;
// The highest volume number looked at when old volumes are removed.
constexpr int kMaxVolumes = 999;

std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// Archive paths always use "/"; an empty part adds nothing.
std::string JoinArchive(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  return folder + "/" + name;
}

// Uses lstat, so a dangling link still counts as present.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The folder part of a file path ("" when it has none).
std::string FolderOf(const std::string& path) {
  // Example: "/tmp/a.zip" gives "/tmp", "/a.zip" gives "/", and "a.zip" gives "".
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The nearest existing folder of `path` (the path itself when it is one); "." for a relative path whose
// folders do not exist yet.
std::string NearestFolder(const std::string& path) {
  // An empty path starts at the current folder. A part that exists only as a file is climbed past
  // until a real directory is found.
  std::filesystem::path p(path.empty() ? std::string(".") : path);
  std::error_code ec;
  for (int i = 0; i < 4096 && !p.empty(); ++i) {
    if (std::filesystem::is_directory(p, ec)) return p.string();
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  return ".";
}

// Writes the archive's bytes into temporary files beside the target, one per volume, each at most the
// volume size; renames them to their real names when the archive is complete, removes them otherwise.
class TVolumeSink {
 public:
  // A volume size of 0 or less writes a single file named fileName; otherwise the volumes are
  // fileName.001, .002 and so on.
  TVolumeSink(std::string fileName, int64_t volumeSize) : fileName_(std::move(fileName)), volumeSize_(volumeSize) {}
  // A sink destroyed without a successful Commit removes its temporary files, so a failed or
  // stopped archive leaves no partial file.
  ~TVolumeSink() { Discard(); }

  // The errno of the first failed write, sync, close, rename or create, and 0 while all went well.
  int Error = 0;

  // After a failure or a stop the rest of the archive is dropped: libarchive still finishes and frees its
  // state normally, and nothing more reaches the disk.
  void Abandon() { abandoned_ = true; }
  bool Abandoned() const { return abandoned_ || Error != 0; }

  // A new volume is opened whenever none is open or the current one is full, and no write goes
  // past the room left. Example: volume size 100 with 30 used and 120 bytes arriving puts 70 here
  // and 50 in the next volume. EINTR retries, and a zero-byte write is treated as EIO.
  bool Write(const uint8_t* data, size_t size) {
    // Once abandoned, bytes are accepted and dropped.
    if (Abandoned()) return true;
    while (size > 0) {
      if (fd_ < 0 || (volumeSize_ > 0 && inVolume_ >= volumeSize_)) {
        if (!NextVolume()) return false;
      }
      size_t n = size;
      if (volumeSize_ > 0) n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), volumeSize_ - inVolume_));
      const ssize_t w = ::write(fd_, data, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        Error = errno;
        return false;
      }
      if (w == 0) {
        Error = EIO;
        return false;
      }
      data += w;
      size -= static_cast<size_t>(w);
      inVolume_ += w;
    }
    return true;
  }

  // Flushes and closes the last volume, then gives every temporary file its real name and removes the
  // volumes of an older archive of the same name that this one does not replace.
  bool Commit() {
    if (fd_ < 0 && temps_.empty() && !NextVolume()) return false;  // an empty archive still has a file
    // Earlier volumes were synced and closed by NextVolume; this finishes the last one before any
    // rename.
    if (!CloseCurrent()) return false;
    for (size_t i = 0; i < temps_.size(); ++i) {
      const std::string target = volumeSize_ > 0 ? ZipVolumeName(fileName_, static_cast<int>(i + 1)) : fileName_;
      // When a rename fails, the names not yet given stay temporary and Discard removes them;
      // names already renamed were cleared and are skipped.
      if (::rename(temps_[i].c_str(), target.c_str()) != 0) {
        Error = errno;
        return false;
      }
      temps_[i].clear();
    }
    // Volumes of an older archive numbered beyond this one's last are removed, stopping at the
    // first gap. Example: writing 3 volumes over an older 5 removes .004 and .005.
    if (volumeSize_ > 0)
      for (int i = static_cast<int>(temps_.size()) + 1; i <= kMaxVolumes; ++i) {
        const std::string stale = ZipVolumeName(fileName_, i);
        if (!Exists(stale)) break;
        ::unlink(stale.c_str());
      }
    temps_.clear();
    return true;
  }

  // Removes every temporary file written so far.
  void Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    for (const std::string& t : temps_)
      if (!t.empty()) ::unlink(t.c_str());
    temps_.clear();
  }

 private:
  std::string fileName_;
  int64_t volumeSize_;
  int fd_ = -1;
  int64_t inVolume_ = 0;
  bool abandoned_ = false;
  std::vector<std::string> temps_;

  bool CloseCurrent() {
    if (fd_ < 0) return true;
    // EINVAL means the file cannot be synced, and it does not count as an error.
    const bool synced = ::fdatasync(fd_) == 0 || errno == EINVAL;
    if (!synced) Error = errno;
    const bool closed = ::close(fd_) == 0;
    if (!closed && Error == 0) Error = errno;
    fd_ = -1;
    return synced && closed;
  }

  bool NextVolume() {
    if (!CloseCurrent()) return false;
    // The number of volumes is capped at ten times kMaxVolumes; going past it fails with EFBIG.
    if (volumeSize_ > 0 && static_cast<int>(temps_.size()) >= kMaxVolumes * 10) {
      Error = EFBIG;
      return false;
    }
    const std::string real =
        volumeSize_ > 0 ? ZipVolumeName(fileName_, static_cast<int>(temps_.size() + 1)) : fileName_;
    // A temporary name is the real name, ".tmp" and six random letters or digits. O_EXCL with
    // O_NOFOLLOW only ever creates a new file and never goes through a link. A taken name is
    // retried up to 100 times.
    static std::mt19937_64 random{std::random_device{}()};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string temp = real + ".tmp";
      for (int i = 0; i < 6; ++i) temp.push_back(kLetters[random() % (sizeof(kLetters) - 1)]);
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) {
        fd_ = fd;
        inVolume_ = 0;
        temps_.push_back(temp);
        return true;
      }
      if (errno != EEXIST) {
        Error = errno;
        return false;
      }
    }
    Error = EEXIST;
    return false;
  }
};

// Always reports the whole buffer as written so that libarchive carries on; Compress's check
// notices a sink failure through sink.Error instead.
la_ssize_t SinkWrite(struct archive*, void* data, const void* buffer, size_t length) {
  static_cast<TVolumeSink*>(data)->Write(static_cast<const uint8_t*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

// The sink closes its files itself, in Commit or Discard.
int SinkClose(struct archive*, void*) { return ARCHIVE_OK; }

// The C.UTF-8 character type, for folding letters beyond ASCII whatever the program's locale is.
locale_t FoldLocale() {
  // Made once. When the system lacks C.UTF-8 it is null, and FoldArchivePath then lowers ASCII
  // only.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

// Store gives -1, which Compress turns into stored entries; an unknown method gets the normal
// level.
int DeflateLevel(TCompressionMethod method) {
  switch (method) {
    case TCompressionMethod::cmStore:
      return -1;
    case TCompressionMethod::cmFast:
      return 1;
    case TCompressionMethod::cmBest:
      return 9;
    case TCompressionMethod::cmNormal:
    default:
      return 5;
  }
}

// Acts only when the archive is larger than one FAT32 volume and the target is FAT: no splitting,
// or volumes above kFAT32VolumeSize, become that size. A smaller chosen size is kept.
int64_t LimitVolumeSizeForFAT32(int64_t totalSize, int64_t volumeSize, bool targetIsFAT) {
  if (totalSize > kFAT32VolumeSize && targetIsFAT && (volumeSize <= 0 || volumeSize > kFAT32VolumeSize))
    return kFAT32VolumeSize;
  return volumeSize;
}

// Example: "a.zip" with 7 gives "a.zip.007"; from 1000 on the number has four digits.
std::string ZipVolumeName(const std::string& fileName, int index) {
  char suffix[16];
  std::snprintf(suffix, sizeof(suffix), ".%03d", index);
  return fileName + suffix;
}

// With volumes, the first volume's name is the one tested. An existing name reports both Exists
// and Creatable. Otherwise the name is created exclusively and removed again to prove it can be
// made, and EEXIST from a race also counts as creatable. A blank name reports neither.
TZipTargetCheck CheckZipTarget(const std::string& fileName, int64_t volumeSize) {
  TZipTargetCheck check;
  if (Trimmed(fileName).empty()) return check;
  const std::string name = volumeSize > 0 ? ZipVolumeName(fileName, 1) : fileName;
  if (Exists(name)) {
    check.Exists = true;
    check.Creatable = true;
    return check;
  }
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(name.c_str());
    check.Creatable = true;
  } else {
    check.Creatable = errno == EEXIST;
  }
  return check;
}

// Lowers a path so that archive names compare regardless of case: ASCII directly, and other
// characters by decoding the UTF-8 sequence and lowering the code point. Example: "Ä/Read.TXT"
// becomes "ä/read.txt".
std::string FoldArchivePath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  const locale_t loc = FoldLocale();
  for (size_t i = 0; i < path.size();) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      ++i;
      continue;
    }
    // One UTF-8 sequence; a malformed byte is kept as it is.
    const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    uint32_t cp = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : c & 0x1F;
    // A sequence cut off by the end of the string, or a continuation byte met on its own (length
    // 1), is copied byte by byte.
    bool ok = length > 1 && i + static_cast<size_t>(length) <= path.size();
    for (int k = 1; ok && k < length; ++k) {
      const auto d = static_cast<unsigned char>(path[i + static_cast<size_t>(k)]);
      ok = (d & 0xC0) == 0x80;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (loc != static_cast<locale_t>(nullptr)) cp = static_cast<uint32_t>(towlower_l(static_cast<wint_t>(cp), loc));
    AppendUtf8(out, cp);
    i += static_cast<size_t>(length);
  }
  return out;
}

// Every part between slashes must pass IsValidFileName, and one refused part refuses the whole
// path.
bool IsSafeArchivePath(const std::string& path) {
  if (path.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('/', start);
    const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!IsValidFileName(part)) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// ---- The passes --------------------------------------------------------------------------------------

void TZipWriter::PrepareInfo() {
  // The name sets are cleared as well, so names from an earlier archive do not count as taken.
  TotalSize = 0;
  UsedVolumeSize = 0;
  RenameResult = TRenameResult::rrSkip;
  Step = TZipStep::rsList;
  Result = TZipResult::zrNone;
  Counts = TZipCounts{};
  Error.clear();
  entries_.clear();
  addedFiles_.clear();
  addedFolders_.clear();
}

// Only clears the flag; the walks and Compress notice it at their next check.
void TZipWriter::Stop() { CanSaveFiles = false; }

int TZipWriter::CheckName(std::string& name, bool isFolder) {
  return CheckRecoveryName(OnValidateName, name, isFolder);
}

// Without structure every file lands at the archive root, so names must be unique across all
// folders.
std::string TZipWriter::ArchivePath(const std::string& path, const std::string& name) const {
  return Folders ? JoinArchive(path, name) : name;
}

// Files and folder entries share one name space, and both are compared regardless of case.
bool TZipWriter::IsArchiveNameAdded(const std::string& path, const std::string& name) const {
  const std::string folded = FoldArchivePath(ArchivePath(path, name));
  return addedFiles_.count(folded) > 0 || addedFolders_.count(folded) > 0;
}

// A free name is recorded and accepted. On a clash, skip all refuses. Otherwise the first free
// "name (k)" is proposed: rename all takes it silently, and any other answer asks the question,
// with replace not offered. Only rename and rename all go on, and the loop repeats until the
// chosen name is free.
bool TZipWriter::MakeUniqueArchiveName(const std::string& path, std::string& name) {
  if (IsArchiveNameAdded(path, name)) {
    if (RenameResult == TRenameResult::rrSkipAll) return false;
    do {
      std::string candidate;
      for (int k = 2; k < 1000000; ++k) {
        candidate = NumberedName(name, k);
        if (!IsArchiveNameAdded(path, candidate)) break;
      }
      if (RenameResult == TRenameResult::rrRenameAll) {
        name = candidate;
        continue;
      }
      std::string typed = candidate;
      // RenameResult is set to skip before asking, so with no question installed a clash is
      // skipped and a replace left from before cannot slip through.
      RenameResult = TRenameResult::rrSkip;
      AskFileExists(name, Folders ? path : std::string(), candidate, false, false, RenameResult, typed);
      switch (RenameResult) {
        case TRenameResult::rrRename:
          name = Trimmed(typed);
          if (!IsValidFileName(name)) name = ReplaceInvalidFileNameChars(name, "_");
          break;
        case TRenameResult::rrRenameAll:
          name = candidate;
          break;
        default:
          return false;
      }
    } while (IsArchiveNameAdded(path, name));
  }
  // The name is claimed while listing, so a later file of the same name in this pass clashes with
  // it.
  addedFiles_.insert(FoldArchivePath(ArchivePath(path, name)));
  return true;
}

void TZipWriter::AddFoundFile(const std::string& path, int fileNumber) {
  if (sizePass_) {
    // Size pass: negative sizes count as zero, and no name is checked.
    TotalSize += std::max<int64_t>(0, Link.GetFileSize(fileNumber));
    return;
  }
  std::string name = Link.GetFileName(fileNumber);
  if (!IsValidFileName(name)) {
    if (nameState_ == kNameSkipAll) {
      ++Counts.Skipped;
      return;
    }
    nameState_ = CheckName(name, false);
    if (nameState_ != kNameGoOn) {
      ++Counts.Skipped;
      return;
    }
  }
  if (!MakeUniqueArchiveName(path, name)) {
    ++Counts.Skipped;
    return;
  }
  const std::string archivePath = ArchivePath(path, name);
  // Every component was checked on its way in; a path that is still not plain is refused, not written.
  if (!IsSafeArchivePath(archivePath)) {
    ++Counts.Skipped;
    return;
  }
  // Only the entry is listed here; the data is read later by Compress.
  entries_.push_back({false, archivePath, fileNumber});
}

void TZipWriter::AddFolderEntry(const std::string& path) {
  // An empty or unplain path adds no folder entry.
  if (path.empty() || !IsSafeArchivePath(path)) return;
  // Two selected folders of one name share their entry.
  if (!addedFolders_.insert(FoldArchivePath(path)).second) return;
  entries_.push_back({true, path, -1});
}

void TZipWriter::AddFolderTree(const std::string& path, int folderNumber, bool deleted) {
  struct TFolder {
    int FileNumber;
    std::string Path;  // below `path`, starting with the selected folder's own name
    bool Deleted;
  };
  // Lists entries breadth first from the selected folder, whose own name starts every path. A
  // folder that passes the folder filter gets its own entry when structure is kept.
  const bool makeFolders = !sizePass_ && Folders;
  TFolder top{folderNumber, Link.GetFileName(folderNumber), deleted};
  if (makeFolders && !IsValidFileName(top.Path)) {
    if (nameState_ == kNameSkipAll) return;
    nameState_ = CheckName(top.Path, true);
    if (nameState_ != kNameGoOn) return;
  }
  std::deque<TFolder> queue{top};
  // Folders met twice (a damaged tree that loops, or two folders listing the same children) are walked once.
  std::set<int> walked{folderNumber};
  while (CanSaveFiles && !queue.empty()) {
    const TFolder head = queue.front();
    try {
      if (makeFolders && Link.IsFiltered(head.Deleted, false, filter_.Existing, filter_.Deleted))
        AddFolderEntry(JoinArchive(path, head.Path));
      const TInt64DynArray children =
          Link.GetParentClusters(Link.GetFileDriveNumber(head.FileNumber), Link.GetFileFirstCluster(head.FileNumber));
      for (int64_t c : children) {
        // Events are pumped before each child, so a stop is seen even inside a large folder.
        PumpEvents();
        if (!CanSaveFiles) break;
        // Numbers outside the int range cannot be file numbers and are skipped.
        if (c < 0 || c > INT32_MAX) continue;
        const int child = static_cast<int>(c);
        if (Link.GetFileIsFolder(child)) {
          if (!walked.insert(child).second) continue;
          std::string name = Link.GetFileName(child);
          if (makeFolders && !IsValidFileName(name)) {
            // A subfolder whose name is refused is not walked, so none of its files are listed.
            if (nameState_ == kNameSkipAll) continue;
            nameState_ = CheckName(name, true);
            if (nameState_ != kNameGoOn) continue;
          }
          // Without structure the path is carried along unchanged, and AddFoundFile receives an
          // empty folder.
          queue.push_back({child, Folders ? JoinArchive(head.Path, name) : head.Path, false});
        } else if (Link.IsFiltered(child, head.Deleted, filter_)) {
          AddFoundFile(Folders ? JoinArchive(path, head.Path) : std::string(), child);
        }
      }
    } catch (...) {
      // A failure while listing one folder drops that folder only.
    }
    queue.pop_front();
  }
}

void TZipWriter::WalkSelection(bool sizePass, bool isMasterResults) {
  // Each pass fetches the selection afresh, with filter_ reset first because an unbound selection
  // leaves it untouched.
  sizePass_ = sizePass;
  DontShowChangeFirstCluster = false;
  nameState_ = kNameGoOn;
  TSelectedFiles selection;
  filter_ = TFileFilter{};
  Link.GetSelectedFiles(selection, filter_);
  for (const TSelectedFile& item : selection) {
    if (Link.GetFileIsFolder(item.FileIndex)) {
      AddFolderTree(std::string(), item.FileIndex, item.blnDeleted);
    } else if (Link.IsFiltered(item.FileIndex, item.blnDeleted, filter_)) {
      std::string path;
      // In the listing pass, with isMasterResults and Folders set, a selected single file is
      // placed under the folder path the link reports for it.
      if (!sizePass && isMasterResults && Folders) {
        // The folder path the file list shows, one repaired component at a time.
        const std::string shown = Link.GetFilePath(item.FileIndex);
        size_t start = 0;
        // Both "/" and "\" separate parts. Empty, "." and ".." parts are dropped, and the rest are
        // repaired. Example: "/Docs/./Old/" gives "Docs/Old".
        while (start <= shown.size()) {
          size_t end = shown.find_first_of("/\\", start);
          if (end == std::string::npos) end = shown.size();
          const std::string part = shown.substr(start, end - start);
          if (!part.empty() && part != "." && part != "..")
            path = JoinArchive(path, IsValidFileName(part) ? part : ReplaceInvalidFileNameChars(part, "_"));
          start = end + 1;
        }
      }
      AddFoundFile(path, item.FileIndex);
    }
  }
}

TZipResult TZipWriter::Recovery(bool isMasterResults) {
  // Each step is announced and events are pumped, so the page can redraw between the long passes.
  auto step = [this](TZipStep s) {
    Step = s;
    if (OnStep) OnStep(s);
    PumpEvents();
  };
  auto finish = [this](TZipResult r) {
    // finish clears CanSaveFiles on every way out, so the run reads as over.
    Result = r;
    CanSaveFiles = false;
    return r;
  };
  try {
    // Counts and the name sets are cleared here too, so a run without PrepareInfo still starts
    // fresh; RenameResult is not reset.
    CanSaveFiles = true;
    Counts = TZipCounts{};
    entries_.clear();
    addedFiles_.clear();
    addedFolders_.clear();
    Error.clear();
    TotalSize = 0;
    step(TZipStep::rsList);
    WalkSelection(true, isMasterResults);
    bool fat = false;
    try {
      // FAT is judged from the nearest existing folder of the archive name, because that folder
      // may not exist yet; a throwing check counts as not FAT.
      const std::string folder = NearestFolder(FolderOf(Trimmed(FileName)));
      fat = OnIsTargetFAT ? OnIsTargetFAT(folder) : platform::VolumeFileSystemName(folder) == "FAT";
    } catch (...) {
      fat = false;
    }
    UsedVolumeSize = LimitVolumeSizeForFAT32(TotalSize, VolumeSize, fat);
    PumpEvents();
    if (!CanSaveFiles) return finish(TZipResult::zrStopped);
    WalkSelection(false, isMasterResults);
    PumpEvents();
    // Both passes only list entries, so a stop up to here leaves no file.
    if (!CanSaveFiles) return finish(TZipResult::zrStopped);  // nothing written yet
    step(TZipStep::rsCompress);
    // A Compress failure with CanSaveFiles still set is a failure; with it cleared, it is a stop.
    if (!Compress()) return finish(CanSaveFiles ? TZipResult::zrFailed : TZipResult::zrStopped);
    return finish(TZipResult::zrWritten);
  } catch (...) {
    // Any throw ends as a failure with a general message, unless a more specific one was already
    // set.
    if (Error.empty()) Error = "unexpected failure";
    return finish(TZipResult::zrFailed);
  }
}

bool TZipWriter::Compress() {
  const std::string fileName = Trimmed(FileName);
  // A name that is empty or ends in "/" names no file.
  if (fileName.empty() || fileName.back() == '/') {
    Error = "no archive name";
    return false;
  }
  // The archive's folder is made before the sink creates its first temporary file there.
  ForceFileFolder(fileName);
  TVolumeSink sink(fileName, UsedVolumeSize);
  struct archive* a = archive_write_new();
  if (a == nullptr) {
    Error = "out of memory";
    return false;
  }
  const std::string password = Trimmed(Password);
  const int level = DeflateLevel(CompressionMethod);
  // Example: cmFast gives "zip:compression=deflate,zip:compression-level=1".
  std::string options = level < 0 ? "zip:compression=store"
                                   : "zip:compression=deflate,zip:compression-level=" + std::to_string(level);
  // Names are UTF-8 whatever the program's locale: the entries say so.
  options += ",zip:hdrcharset=UTF-8";
  // With a password, traditional ZIP encryption is requested.
  if (!password.empty()) options += ",zip:encryption=traditional";
  // A write error is recorded by the sink, which then drops the rest; libarchive's own errors end the run too.
  bool failed = false;
  // Records libarchive's message for the first failed call only. failed stays set once any call or
  // the sink has failed, and from then on every check returns false.
  auto check = [&](bool done) {
    if (!done && Error.empty()) {
      const char* message = archive_error_string(a);
      Error = message != nullptr ? message : "the archive could not be written";
    }
    failed = failed || !done || sink.Error != 0;
    return !failed;
  };
  // Setting bytes_in_last_block to 1 keeps libarchive from padding the last block.
  check(archive_write_set_format_zip(a) == ARCHIVE_OK && archive_write_set_options(a, options.c_str()) == ARCHIVE_OK &&
        (password.empty() || archive_write_set_passphrase(a, password.c_str()) == ARCHIVE_OK) &&
        archive_write_set_bytes_per_block(a, static_cast<int>(kChunk)) == ARCHIVE_OK &&
        archive_write_set_bytes_in_last_block(a, 1) == ARCHIVE_OK &&
        archive_write_open2(a, &sink, nullptr, SinkWrite, SinkClose, nullptr) == ARCHIVE_OK);

  // The total is summed from the listed entries only, so progress covers exactly the data to be
  // read.
  int64_t total = 0;
  for (const TEntry& e : entries_)
    if (!e.Folder) total += std::max<int64_t>(0, Link.GetFileSize(e.FileNumber));
  int64_t done = 0;
  auto progress = [&] {
    // With nothing to read, progress reports done.
    if (OnProgress)
      OnProgress(total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0) : 1.0);
    PumpEvents();
  };
  std::vector<uint8_t> zeros;
  struct archive_entry* entry = archive_entry_new();
  for (size_t i = 0; !failed && CanSaveFiles && i < entries_.size(); ++i) {
    const TEntry& e = entries_[i];
    // A single entry object is reused; clearing it drops the previous file's fields, including its
    // time.
    archive_entry_clear(entry);
    archive_entry_set_pathname_utf8(entry, e.Path.c_str());
    const int64_t size = e.Folder ? 0 : std::max<int64_t>(0, Link.GetFileSize(e.FileNumber));
    archive_entry_set_filetype(entry, e.Folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, e.Folder ? 0755 : 0644);
    archive_entry_set_size(entry, size);
    // The entry carries the found file's modification time (1980 in the archive when it has none).
    const int64_t modified = e.Folder ? 0 : Link.GetFileModified(e.FileNumber);
    if (modified > 0) archive_entry_set_mtime(entry, static_cast<time_t>(modified), 0);
    if (!check(archive_write_header(a, entry) == ARCHIVE_OK)) break;
    bool whole = true;
    // The file is read in kChunk pieces, and a reader handing back more than asked is cut to the
    // request. Once a read comes back empty, the rest is written as zeros without asking again.
    // Example: for a 300000-byte file whose second read fails, 131072 bytes of data are written,
    // followed by zero pieces of 131072 and 37856.
    for (int64_t pos = 0; !failed && CanSaveFiles && pos < size;) {
      const int64_t want = std::min(kChunk, size - pos);
      TByteDynArray data;
      if (whole) data = Link.GetFileData(e.FileNumber, pos, want);
      if (static_cast<int64_t>(data.size()) > want) data.resize(static_cast<size_t>(want));
      if (data.empty()) {
        // The reader gave nothing more: the entry keeps its size with zeros, and the file counts as failed.
        whole = false;
        zeros.assign(static_cast<size_t>(want), 0);
        check(archive_write_data(a, zeros.data(), zeros.size()) == static_cast<la_ssize_t>(zeros.size()));
        pos += want;
      } else {
        check(archive_write_data(a, data.data(), data.size()) == static_cast<la_ssize_t>(data.size()));
        pos += static_cast<int64_t>(data.size());
        Counts.Bytes += static_cast<int64_t>(data.size());
      }
      done += want;
      progress();
    }
    const bool stopped = !CanSaveFiles;
    // After a failure or a stop the sink drops further bytes, but the entry is still finished
    // below.
    if (failed || stopped) sink.Abandon();
    // Finishing the entry also frees its compressor, after a failure or a stop too.
    if (!check(archive_write_finish_entry(a) == ARCHIVE_OK) || stopped) break;
    // A file padded with zeros counts as failed, not added.
    if (e.Folder) ++Counts.Folders;
    else if (whole) ++Counts.Added;
    else ++Counts.Failed;
  }
  archive_entry_free(entry);
  const bool complete = !failed && CanSaveFiles;
  // An incomplete archive is abandoned before close, so its closing bytes never reach a file.
  if (!complete) sink.Abandon();
  check(archive_write_close(a) == ARCHIVE_OK);
  archive_write_free(a);
  // Only a complete archive with no failure, including none from close, is committed, and progress
  // is then shown at 1.
  if (complete && !failed && sink.Commit()) {
    done = total;
    progress();
    return true;
  }
  // The sink's error text replaces the message only when the user did not stop.
  if (sink.Error != 0 && CanSaveFiles) Error = std::strerror(sink.Error);
  // Removes every temporary volume of the failed or stopped archive.
  sink.Discard();
  return false;
}
