#include "output/image_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "engine/core/drives.h"
#include "engine/core/sectors.h"
#include "platform/device.h"

namespace {

// The most a drive's sector may hold here; anything larger is a damaged record, not a disk.
constexpr int64_t kMaxSectorBytes = 65536;

class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }
  // Closes now and tells whether the close reported an error (a delayed write failure shows here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Writes at the file position, which the caller set to the block's own offset: every block is written
// whole (a short write goes on with the rest), so the position always stays the block's end. Sequential
// write() measured markedly faster than pwrite() on the same files here.
bool WriteAll(int fd, const uint8_t* data, int64_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

bool ReadAll(int fd, uint8_t* data, int64_t size, int64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, data, static_cast<size_t>(size), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= n;
    offset += n;
  }
  return true;
}

// A region this writer can copy: a valid drive, a sane sector size and offsets that cannot overflow.
bool ValidImage(const TSaveDiskImage& image, int64_t& bytesPerSector) {
  if (Drives.IsWrongNumber(image.DriveNumber)) return false;
  bytesPerSector = Drives.GetBytesPerSector(image.DriveNumber);
  const int64_t limit = std::numeric_limits<int64_t>::max() / kMaxSectorBytes / 4;
  return bytesPerSector > 0 && bytesPerSector <= kMaxSectorBytes && image.FirstSector >= 0 &&
         image.SectorsCount >= 0 && image.FirstSector <= limit && image.SectorsCount <= limit;
}

// Whether the open target is the very file the drive is read from (an image imaged onto itself).
bool IsSourceFile(int fd, int driveNumber) {
  struct stat target{};
  if (::fstat(fd, &target) != 0) return true;
  const std::string source = platform::ResolveDriveValue(Drives.List[static_cast<size_t>(driveNumber)].Drive);
  struct stat st{};
  if (source.empty() || ::stat(source.c_str(), &st) != 0) return false;
  return st.st_dev == target.st_dev && st.st_ino == target.st_ino;
}

// The source of a region that the engine would read straight from its device or image file: no reader of
// the caller's, no scripted device, no container or virtual-disk layer and no copy held in memory. Such a
// region is copied inside the kernel, which spares each block the trip through a buffer of ours (read
// copies it out of the page cache, write back in). Any other drive gets an invalid handle.
platform::TDeviceHandle DirectSource(const TSaveDiskImage& image, bool hasReader) {
  if (hasReader || ContainerReaders().Device) return {};
  const TDriveInfo& drive = Drives.List[static_cast<size_t>(image.DriveNumber)];
  for (const TDriveType t : {TDriveType::dtVM, TDriveType::dtXRaid, TDriveType::dtWSS, TDriveType::dtLVM,
                             TDriveType::dtRaid})
    if (drive.DriveTypes.Has(t)) return {};
  for (const TDriveRAM& ram : Drives.FDriveRAMs)
    if (ram.Drive == drive.Drive) return {};
  const std::string path = platform::ResolveDriveValue(drive.Drive);
  return path.empty() ? platform::TDeviceHandle() : platform::TDeviceHandle::OpenForReading(path);
}

std::string FolderPart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string JoinName(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// One plain component: no separator, no NUL, not "." or "..".
bool UsableName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

int64_t ImageBytes(const TSaveDiskImage& image) {
  int64_t s = 0;
  return ValidImage(image, s) ? s * image.SectorsCount : 0;
}

std::string ImageDefaultFileName(int driveNumber) { return TFtpUpload::GetImageFileName(driveNumber); }

int64_t ImageFileSize(const std::string& file) {
  struct stat st{};
  if (file.empty() || ::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

uint32_t TImageWriter::Read(const TSaveDiskImage& image, int64_t sector, int64_t count, void* buffer) {
  try {
    if (Reader) return Reader(sector, count, buffer);
    TDriveInfo& drive = Drives.List[static_cast<size_t>(image.DriveNumber)];
    return ReadSectors(&drive, drive.FirstSector + sector, count, buffer, true);
  } catch (...) {
    return 0;
  }
}

bool TImageWriter::CanResume(const TSaveDiskImage& image, const std::string& file) {
  try {
    int64_t s = 0;
    if (!ValidImage(image, s)) return false;
    const int64_t size = ImageFileSize(file);
    if (size < s || size >= s * image.SectorsCount) return false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    TFd guard(fd);
    std::vector<uint8_t> fromFile(static_cast<size_t>(s)), fromDrive(static_cast<size_t>(s));
    auto same = [&](int64_t k) {
      return ReadAll(fd, fromFile.data(), s, k * s) &&
             Read(image, image.FirstSector + k, 1, fromDrive.data()) == static_cast<uint32_t>(s) &&
             fromFile == fromDrive;
    };
    const int64_t whole = size / s;
    return same(0) && (whole < 2 || same(whole - 1));
  } catch (...) {
    return false;
  }
}

TImageWriteResult TImageWriter::Write(const TSaveDiskImage& image, const std::string& file, bool resume) {
  TImageWriteResult r;
  try {
    int64_t s = 0;
    if (!ValidImage(image, s)) {
      r.Error = "not a region of a drive";
      return r;
    }
    // The target is never reached through a link, and only a regular file is written: a device or a pipe
    // of the same name is refused rather than written or waited on.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
      r.Error = std::string("cannot open: ") + std::strerror(errno);
      return r;
    }
    TFd out(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      r.Error = "not a regular file";
      return r;
    }
    if (IsSourceFile(fd, image.DriveNumber)) {
      r.Error = "the target is the image being read";
      return r;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

    int64_t skip = 0;
    if (resume) {
      skip = std::min<int64_t>(static_cast<int64_t>(st.st_size) / s, image.SectorsCount);
    }
    // A partial last sector of an old copy is cut off, so the file never holds bytes of another run past
    // what this run wrote.
    if (::ftruncate(fd, skip * s) != 0) {
      r.Error = std::string("cannot truncate: ") + std::strerror(errno);
      return r;
    }
    r.Skipped = skip;
    if (::lseek(fd, skip * s, SEEK_SET) != skip * s) {
      r.Error = std::string("cannot seek: ") + std::strerror(errno);
      return r;
    }

    const int64_t count = image.SectorsCount - skip;
    std::vector<uint8_t> buffer(static_cast<size_t>(s * kImageBlockSectors));
    // Where the drive's sectors lie in its file; read once, as events run between blocks.
    const int64_t driveFirst = Drives.List[static_cast<size_t>(image.DriveNumber)].FirstSector;
    const int64_t driveSectors = Drives.List[static_cast<size_t>(image.DriveNumber)].SectorsCount;
    platform::TDeviceHandle direct = DirectSource(image, static_cast<bool>(Reader));
    for (int64_t done = 0; done < count;) {
      const int64_t n = std::min<int64_t>(kImageBlockSectors, count - done);
      const int64_t sector = image.FirstSector + skip + done;
      const int64_t want = n * s;
      // Inside the drive's known sectors the block is copied by the kernel. A block that does not come
      // whole (a read error, the end of the file) is written again from its start through the engine's
      // read below, with its sector-by-sector retry and zeros; the kernel copy is not tried again, so a
      // failing disk is read only the engine's way from there on.
      bool copied = false;
      const __int128 from = static_cast<__int128>(driveFirst) + sector;
      const __int128 driveEnd = static_cast<__int128>(driveFirst) + driveSectors;
      if (direct.Valid() && driveSectors > 0 && from >= 0 && from + n <= driveEnd &&
          (from + n) * s <= std::numeric_limits<int64_t>::max()) {
        copied = direct.CopyTo(fd, static_cast<uint64_t>(from * s), static_cast<size_t>(want)) == want;
        if (!copied) {
          direct.Close();
          const int64_t blockStart = (skip + done) * s;
          if (::lseek(fd, blockStart, SEEK_SET) != blockStart) {
            r.Error = std::string("cannot seek: ") + std::strerror(errno);
            return r;
          }
        }
      }
      if (!copied) {
        const int64_t got = std::min<int64_t>(Read(image, sector, n, buffer.data()), want);
        if (got < want) {
          // A short block is read again sector by sector; what still cannot be read becomes zeros so that
          // every later sector stays at its own offset.
          for (int64_t k = got / s; k < n; ++k) {
            uint8_t* at = buffer.data() + k * s;
            if (Read(image, sector + k, 1, at) != static_cast<uint32_t>(s)) {
              std::memset(at, 0, static_cast<size_t>(s));
              ++r.Unreadable;
            }
          }
        }
        if (!WriteAll(fd, buffer.data(), want)) {
          r.Error = std::string("write failed: ") + std::strerror(errno);
          return r;
        }
      }
      done += n;
      r.Written = done;
      if (OnBlock) OnBlock((skip + done) * s);
      if (Aborted && Aborted() && done < count) {
        r.Stopped = true;
        if (!out.Close()) r.Error = std::string("close failed: ") + std::strerror(errno);
        return r;
      }
    }
    if (!out.Close()) {
      r.Error = std::string("close failed: ") + std::strerror(errno);
      return r;
    }
    r.Ok = true;
  } catch (const std::exception& e) {
    r.Ok = false;
    r.Error = e.what();
  } catch (...) {
    r.Ok = false;
    r.Error = "failed";
  }
  return r;
}

bool TImagesToFolder::ResolveCollision(const TSaveDiskImage& image, const std::string& folder, std::string& name,
                                       TRenameResult& r, bool& resume) {
  resume = false;
  const std::string given = Trimmed(name);
  name = given;
  if (r == TRenameResult::rrReplaceAll) return true;
  if (!FileExists(JoinName(folder, name))) return true;
  if (r == TRenameResult::rrSkipAll) return false;
  if (r == TRenameResult::rrResumeAll) {
    resume = Writer.CanResume(image, JoinName(folder, name));
    return resume;
  }
  // A bounded number of rounds: a question that keeps answering with taken names ends as a skip.
  for (int round = 0; round < 1000; ++round) {
    const std::string base = name;
    std::string suggestion;
    for (int k = 2; k < 100000; ++k) {
      suggestion = Trimmed(NumberedName(base, k));
      if (!FileExists(JoinName(folder, suggestion))) break;
    }
    if (r != TRenameResult::rrRenameAll) {
      if (FAborted) return false;
      const bool canResume = Writer.CanResume(image, JoinName(folder, base));
      TRenameResult answer = TRenameResult::rrSkip;
      std::string typed;
      if (OnFileExists)
        OnFileExists(base, folder, suggestion, true, canResume, answer, typed);
      else
        AskFileExists(base, folder, suggestion, true, canResume, answer, typed);
      r = answer;
      switch (answer) {
        case TRenameResult::rrReplace:
        case TRenameResult::rrReplaceAll:
          name = given;
          return true;
        case TRenameResult::rrResume:
        case TRenameResult::rrResumeAll:
          // Resume only what was offered; otherwise the copy is written afresh under its name.
          name = given;
          resume = canResume;
          if (!canResume && answer == TRenameResult::rrResumeAll) return false;
          return true;
        case TRenameResult::rrRename:
          name = Trimmed(typed);
          break;
        case TRenameResult::rrRenameAll:
          name = suggestion;
          break;
        default:
          return false;
      }
    } else {
      name = suggestion;
    }
    if (!UsableName(name)) return false;
    if (!FileExists(JoinName(folder, name))) return true;
  }
  return false;
}

bool TImagesToFolder::Run(const TSaveDiskImages& images, bool several, const std::string& path) {
  outcomes_.clear();
  TRenameResult r = TRenameResult::rrSkip;
  int64_t total = 0;
  for (const TSaveDiskImage& i : images) total += ImageBytes(i);
  int64_t doneBytes = 0;
  bool ok = true;
  for (const TSaveDiskImage& image : images) {
    if (FAborted) break;
    TImageOutcome outcome;
    const int64_t size = ImageBytes(image);
    try {
      std::string folder, name;
      const std::string target = Trimmed(path);
      if (several) {
        folder = target;
        name = ImageDefaultFileName(image.DriveNumber);
      } else {
        folder = FolderPart(target);
        name = target.substr(folder.empty() ? 0 : target.rfind('/') + 1);
      }
      bool resume = false;
      if (folder.empty() || folder.front() != '/' || !UsableName(Trimmed(name))) {
        outcome.Result.Error = "not an absolute path to a file";
        ok = false;
      } else if (!ResolveCollision(image, folder, name, r, resume)) {
        outcome.Skipped = true;
      } else if (!MakeFolderBelow(folder, "")) {
        outcome.Result.Error = "cannot create the folder";
        ok = false;
      } else {
        outcome.FileName = JoinName(folder, name);
        if (OnImageStarted) OnImageStarted(name);
        const int64_t base = doneBytes;
        Writer.OnBlock = [&](int64_t inFile) {
          if (OnProgress && total > 0) OnProgress(static_cast<double>(base + inFile) / static_cast<double>(total));
        };
        Writer.Aborted = [this] { return FAborted; };
        outcome.Result = Writer.Write(image, outcome.FileName, resume);
        if (!outcome.Result.Ok && !outcome.Result.Stopped) ok = false;
      }
    } catch (...) {
      ok = false;
    }
    outcomes_.push_back(outcome);
    doneBytes += size;
  }
  if (FAborted) ok = false;
  return ok;
}

int TImagesToFolder::FailedCount() const {
  return static_cast<int>(std::count_if(outcomes_.begin(), outcomes_.end(), [](const TImageOutcome& o) {
    return !o.Skipped && !o.Result.Ok && !o.Result.Stopped;
  }));
}

int64_t TImagesToFolder::UnreadableCount() const {
  int64_t n = 0;
  for (const TImageOutcome& o : outcomes_) n += o.Result.Unreadable;
  return n;
}
