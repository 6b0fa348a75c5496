#include "engine/core/file_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <optional>

#include "engine/core/analysis.h"
#include "engine/core/datetime.h"
#include "engine/core/drive_link.h"
#include "engine/core/hooks.h"
#include "foundation/text.h"

std::function<void(double)> OnSaveStreamProgress;

namespace {

constexpr int kSaveAllCandidates = 14;
constexpr size_t kMaxNameBytes = 255;
// Extended attribute values larger than this go to a sibling file (ext4 takes one block at most).
constexpr int64_t kMaxXattrValue = 65536;

const TReaderOps* OpsFor(const TFile& file) {
  if (file.FileInfo.aDeepAnalyse) return CarvingReader();
  if (drivelink::IsWrongDrive(file.FileInfo.aDriveNumber)) return nullptr;
  return ReaderFor(drivelink::FileSystemOf(file.FileInfo.aDriveNumber));
}

bool IsFat32(const TFile& file) {
  return drivelink::FileSystemOf(file.FileInfo.aDriveNumber) == static_cast<int>(TFileSystem::fsFAT32);
}

std::string FileNamePart(const std::string& path) {
  auto pos = path.rfind('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string FolderPart(const std::string& path) {
  auto pos = path.rfind('/');
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

// Splits "photo.jpg" into "photo" and ".jpg"; a leading dot does not start an extension.
void SplitExtension(const std::string& name, std::string& stem, std::string& ext) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    stem = name;
    ext.clear();
  } else {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
}

// Shortens the file name of `path` to fit one directory entry, keeping its extension; true when it did.
bool ShortenName(std::string& path) {
  std::string name = FileNamePart(path);
  if (name.size() <= kMaxNameBytes) return false;
  std::string stem, ext;
  SplitExtension(name, stem, ext);
  if (ext.size() > 32) {
    stem = name;
    ext.clear();
  }
  stem = stem.substr(0, Utf8BoundaryAtOrBefore(stem, kMaxNameBytes - ext.size()));
  path = FolderPart(path) + stem + ext;
  return true;
}

// "stem (n)ext" for the first n >= `first` whose path is free.
std::string NextFreeName(const std::string& path, int first) {
  std::string stem, ext;
  SplitExtension(FileNamePart(path), stem, ext);
  const std::string folder = FolderPart(path);
  for (int n = first; n < first + 100000; ++n) {
    std::string suffix = " (" + std::to_string(n) + ")";
    std::string s = stem.substr(0, Utf8BoundaryAtOrBefore(stem, kMaxNameBytes - std::min(kMaxNameBytes, ext.size() + suffix.size())));
    std::string candidate = folder + s + suffix + ext;
    struct stat st;
    if (lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
  }
  return {};
}

// Writes everything or reports the errno; `written` counts what reached the file either way.
bool WriteAll(int fd, const uint8_t* data, size_t size, int64_t& written, int& error) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (n == 0) {
      error = EIO;
      return false;
    }
    data += n;
    written += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

timespec TimeOf(TDateTime value) {
  timespec ts{};
  std::optional<double> unix = DateTimeToUnix(value);
  if (!unix) {
    ts.tv_nsec = UTIME_OMIT;
    return ts;
  }
  double whole = std::floor(*unix);
  ts.tv_sec = static_cast<time_t>(whole);
  ts.tv_nsec = static_cast<long>(std::llround((*unix - whole) * 1e9));
  if (ts.tv_nsec >= 1000000000) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000;
  }
  return ts;
}

// Sets the target's access and modification times (Linux keeps no settable creation time).
void SetTimes(int fd, const TFileInfo& f) {
  timespec times[2] = {TimeOf(f.TimeStamp.dtAccessed), TimeOf(f.TimeStamp.dtModified)};
  futimens(fd, times);
}

// Stream names come from the disk: no separators, NUL or control characters, bounded length.
std::string SafeStreamName(const std::string& name) {
  std::string r;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    r += (u < 0x20 || u == 0x7F || c == '/' || c == '\\') ? '_' : c;
  }
  return r.substr(0, Utf8BoundaryAtOrBefore(r, 200));
}

// One stretch of what a save writes: data read through the reader, or a hole that is not read.
struct TSaveSpan {
  int64_t Start = 0;
  int64_t Length = 0;
  bool Hole = false;
};

// The stretches of the first `size` bytes of a file's main data: its mapped stretches and the holes between
// them, up to where its data ends; one data stretch when the reader has no map.
std::vector<TSaveSpan> SaveSpans(const TFile& file, int streamNumber, int64_t size) {
  std::vector<TSaveSpan> spans;
  TDataMap map;
  const TReaderOps* ops = OpsFor(file);
  bool mapped = false;
  if (streamNumber == -1 && ops && ops->GetDataMap) {
    try {
      mapped = ops->GetDataMap(file, map);
    } catch (...) {
      mapped = false;
    }
  }
  if (!mapped) {
    if (size > 0) spans.push_back({0, size, false});
    return spans;
  }
  const int64_t end = std::min(size, map.End);
  int64_t at = 0;
  for (const TMappedRange& r : map.Ranges) {
    if (r.Start >= end) break;
    if (r.Start < at) continue;
    if (r.Start > at) spans.push_back({at, r.Start - at, true});
    const int64_t length = std::min(r.Length, end - r.Start);
    spans.push_back({r.Start, length, false});
    at = r.Start + length;
  }
  if (at < end) spans.push_back({at, end - at, true});
  return spans;
}

// Whether holes can be left unwritten in `fd`: a regular file, which reads zeros where nothing was written.
bool CanSeekOverHoles(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lseek(fd, 0, SEEK_CUR) >= 0;
}

// Copies `size` bytes of copy k of `copies` to `fd` in chunks; true when the save must stop (a write
// failed or the user cancelled). Holes of a sparse file are not read: the target seeks over them where it
// can (the saved file is sparse too), else gets zeros. A file whose data ends before `size` (a damaged
// size) is written up to that end, which leaves the save short.
bool CopyData(const TFile& copy, int fd, const std::string& target, int streamNumber, int64_t size, int k, int copies,
              TSaveFileResult& result) {
  bool stop = false;
  std::vector<uint8_t> chunk;
  const bool seekable = CanSeekOverHoles(fd);
  bool seekedLast = false;
  auto progress = [&](int64_t got, int64_t position) {
    if (streamNumber == -1) {
      if (OnSaveFileProgress) OnSaveFileProgress(got);
    } else if (OnSaveStreamProgress && size > 0) {
      OnSaveStreamProgress(static_cast<double>(static_cast<int64_t>(k) * size + position) /
                           static_cast<double>(static_cast<int64_t>(copies) * size));
    }
    PumpEvents();
    if (!CanSaveFiles) {
      result.Cancelled = true;
      stop = true;
    }
  };
  auto fail = [&](int error) {
    result.Error = error;
    result.ErrorPath = target;
    stop = true;
  };
  for (const TSaveSpan& span : SaveSpans(copy, streamNumber, size)) {
    if (stop) break;
    const int64_t spanEnd = span.Start + span.Length;
    if (span.Hole && seekable) {
      if (lseek(fd, span.Length, SEEK_CUR) < 0) {
        fail(errno);
        break;
      }
      seekedLast = true;
      result.BytesWritten += span.Length;
      progress(span.Length, spanEnd);
      continue;
    }
    int64_t position = span.Start;
    bool shortRead = false;
    while (!stop && position < spanEnd) {
      const int64_t want = std::min<int64_t>(spanEnd - position, kSaveChunkSize);
      int64_t got = want;
      if (span.Hole) {
        chunk.assign(static_cast<size_t>(want), 0);
      } else {
        chunk.clear();
        ReadFileData(chunk, copy, position, want, streamNumber);
        got = std::min<int64_t>(static_cast<int64_t>(chunk.size()), want);
        if (got <= 0) {
          shortRead = true;
          break;
        }
      }
      int error = 0;
      int64_t written = 0;
      const bool ok = WriteAll(fd, chunk.data(), static_cast<size_t>(got), written, error);
      result.BytesWritten += written;
      if (!ok) {
        fail(error);
        break;
      }
      seekedLast = false;
      position += got;
      progress(got, position);
    }
    if (shortRead) break;
  }
  // A file that ends in a hole gets its length from the offset the last seek left.
  if (seekedLast && !stop) {
    const off_t length = lseek(fd, 0, SEEK_CUR);
    struct stat st;
    if (length < 0 || fstat(fd, &st) != 0 || (st.st_size < length && ftruncate(fd, length) != 0)) fail(errno);
  }
  return stop;
}

}  // namespace

void GetDriveFiles(int driveNumber, TFileArray& result, bool rootFolderOnly, const TOnFilesGotten& onFilesGotten) {
  result.clear();
  if (drivelink::IsWrongDrive(driveNumber)) return;
  const TReaderOps* ops = ReaderFor(drivelink::FileSystemOf(driveNumber));
  if (!ops || !ops->GetFiles) return;
  try {
    ops->GetFiles(driveNumber, result, rootFolderOnly, onFilesGotten);
  } catch (...) {
  }
}

void ReadFileData(std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size, int streamNumber) {
  const TReaderOps* ops = OpsFor(file);
  if (!ops || !ops->GetFileData) return;
  const int fs = drivelink::FileSystemOf(file.FileInfo.aDriveNumber);
  const bool streams = !file.FileInfo.aDeepAnalyse &&
                       (fs == static_cast<int>(TFileSystem::fsNTFS) || fs == static_cast<int>(TFileSystem::fsReFS));
  try {
    ops->GetFileData(result, file, start, size, streams ? streamNumber : -1);
  } catch (...) {
    result.clear();
  }
}

void GetFileFragments(const TFile& file, TFileFragments& result) {
  result.clear();
  const TReaderOps* ops = OpsFor(file);
  if (!ops || !ops->GetFileFragments) return;
  try {
    ops->GetFileFragments(file, result);
  } catch (...) {
    result.clear();
  }
}

TSaveFileResult SaveFile(const TFile& file, const std::string& path, int streamNumber, int64_t size,
                         bool replaceExisting) {
  TSaveFileResult result;
  if (size == -1) size = file.FileInfo.aSize;
  if (size < 0) size = 0;

  // Copies: one per candidate first cluster of a deleted FAT32 file, when the user asks for all of them.
  TFile work = file;
  int copies = 1;
  const TReaderOps* ops = OpsFor(file);
  if (IsFat32(file) && file.FileInfo.blnDeleted && !file.FileInfo.aDeepAnalyse && ops && ops->ChangeFileFirstCluster) {
    try {
      ops->ChangeFileFirstCluster(work.FileInfo);
      int answer = 2;
      if (work.FileInfo.FirstClusters.size() > 1 && ops->ShowChangeFirstClusterForm)
        answer = ops->ShowChangeFirstClusterForm(work, true, false);
      if (answer == kSaveAllCandidates) copies = static_cast<int>(work.FileInfo.FirstClusters.size());
    } catch (...) {
      copies = 1;
    }
    if (copies < 1) copies = 1;
  }
  if (copies > 1 && OnSaveFileSizeAdded) OnSaveFileSizeAdded(static_cast<int64_t>(copies - 1) * size);
  result.BytesExpected = size == 0 ? 0 : size * copies;

  bool stop = false;
  for (int k = 0; k < copies && !stop; ++k) {
    TFile copy = work;
    // Every candidate in order when all are asked for, whichever one the chooser showed last.
    if (copies > 1) copy.FileInfo.FirstCluster = work.FileInfo.FirstClusters[k];
    std::string target = path;
    bool derived = k >= 1;
    if (ShortenName(target)) derived = true;
    if (k >= 1) {
      target = NextFreeName(target, k + 1);
    } else if (derived) {
      struct stat st;
      if (lstat(target.c_str(), &st) == 0) target = NextFreeName(target, 2);
    }
    std::error_code ec;
    if (!FolderPart(target).empty()) std::filesystem::create_directories(FolderPart(target), ec);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (derived || !replaceExisting ? O_EXCL : O_TRUNC);
    int fd = target.empty() ? -1 : ::open(target.c_str(), flags, 0644);
    if (fd < 0) {
      result.Error = target.empty() ? EEXIST : errno;
      result.ErrorPath = target;
      break;
    }
    result.Targets.push_back(target);
    if (size == 0) stop = true;  // an empty file: the first target only
    if (!stop && CopyData(copy, fd, target, streamNumber, size, k, copies, result)) stop = true;
    if (streamNumber == -1) SetTimes(fd, file.FileInfo);
    if (::close(fd) != 0 && result.Error == 0) {
      result.Error = errno;
      result.ErrorPath = target;
      stop = true;
    }
  }
  if (ops && ops->ClearMemory && drivelink::FileSystemOf(file.FileInfo.aDriveNumber) == static_cast<int>(TFileSystem::fsNTFS)) {
    try {
      ops->ClearMemory();
    } catch (...) {
    }
  }
  return result;
}

TSaveFileResult WriteFileData(const TFile& file, int fd, int streamNumber, int64_t size) {
  TSaveFileResult result;
  if (size < 0) size = 0;
  result.BytesExpected = size;
  CopyData(file, fd, "", streamNumber, size, 0, 1, result);
  return result;
}

TSaveFileResult SaveFileStreams(const TFile& file, const std::string& path) {
  TSaveFileResult total;
  const TReaderOps* ops = OpsFor(file);
  if (!ops || !ops->FillADS) return total;
  TADSDynArray streams;
  try {
    ops->FillADS(file, streams);
  } catch (...) {
    return total;
  }
  for (size_t i = 0; i < streams.size(); ++i) {
    const TADS& s = streams[i];
    if (s.IsSystem || s.Name.empty()) continue;
    const std::string name = SafeStreamName(s.Name);
    const int64_t size = std::max<int64_t>(s.aSize, 0);
    total.BytesExpected += size;
    // Small streams become extended attributes of the target.
    if (size <= kMaxXattrValue) {
      std::vector<uint8_t> data, chunk;
      while (static_cast<int64_t>(data.size()) < size) {
        chunk.clear();
        ReadFileData(chunk, file, static_cast<int64_t>(data.size()), size - static_cast<int64_t>(data.size()),
                     static_cast<int>(i));
        if (chunk.empty()) break;
        size_t take = std::min(chunk.size(), static_cast<size_t>(size) - data.size());
        data.insert(data.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take));
      }
      const std::string attr = "user." + name;
      if (::lsetxattr(path.c_str(), attr.c_str(), data.data(), data.size(), 0) == 0) {
        total.BytesWritten += static_cast<int64_t>(data.size());
        total.Targets.push_back(path + " [" + attr + "]");
        continue;
      }
    }
    // Otherwise a sibling file, never replacing one that exists.
    std::string sibling = path + "_" + name;
    struct stat st;
    if (lstat(sibling.c_str(), &st) == 0) sibling = NextFreeName(sibling, 2);
    TSaveFileResult one = SaveFile(file, sibling, static_cast<int>(i), size);
    total.BytesWritten += one.BytesWritten;
    total.Targets.insert(total.Targets.end(), one.Targets.begin(), one.Targets.end());
    if (one.Cancelled) {
      total.Cancelled = true;
      break;
    }
    if (one.Error && !total.Error) {
      total.Error = one.Error;
      total.ErrorPath = one.ErrorPath;
    }
  }
  return total;
}
