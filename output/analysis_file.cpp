/*
 * Saves the drive and file lists of an analysis to a file and merges such a file back into the
 * live lists. Saving creates a temporary file beside the target, streams the header, the drive
 * section, the file section and the trailer through an encoder into it, then syncs it and renames
 * it over the target. Loading opens a regular file, serves the decoder from a 1 MiB window, and
 * merges each drive record into the live list. Each drive's old and new numbers are recorded in
 * FDrivesAdded; that list then directs the file records, the sub-drive numbers, the tree refresh
 * and the result message. Save and Load clear that list and the file count before the run and
 * again after the message.
 */
#include "output/analysis_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <array>
#include <filesystem>

#include "engine/core/analysis.h"
#include "engine/core/datetime.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "foundation/filenames.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "output/analysis_file_format.h"

TSaveAnalysisInfo SaveAnalysisInfo;
// True from the moment DoLoad has opened the file until the added drives are finished; Load's
// exception path also resets it.
bool IsAnalysisInfoLoading = false;

namespace {

// Looks up the language string at this index and falls back to the built-in text when that string
// is empty.
std::string Text(int index, const char* fallback) {
  const std::string& t = lang::s_SaveAnalysisInfo[static_cast<size_t>(index)];
  return t.empty() ? fallback : t;
}

// Writes every byte, going on after interrupted and partial writes; false on the first error or a write
// that makes no progress (a full disk, a file-size limit).
bool WriteAll(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void TSaveAnalysisInfo::AddDriveAdded(int oldNumber, int newNumber, bool replaced) {
  // Passing -1 as the new number keeps the old one, so a saved drive is recorded with its own
  // index twice.
  FDrivesAdded.push_back({oldNumber, newNumber == -1 ? oldNumber : newNumber, replaced});
}

std::string TSaveAnalysisInfo::GetProgressInfo() const {
  if (FFilesAdded <= 0) return {};
  return FormatLanguageText(Text(12, "Files added: %s"), {FormatNumber(FFilesAdded)});
}

std::string TSaveAnalysisInfo::DefaultFileName(const std::string& fileExt, TDateTime date) {
  const std::string day = ReplaceInvalidFileNameChars(FormatFileDateTime(date, "ddddd"), "_");
  return "Kestrova (" + day + ")." + fileExt;
}

std::string TSaveAnalysisInfo::GetDefaultFileName(const std::string& fileExt) const {
  return DefaultFileName(fileExt, NowAsDateTime());
}

std::string TSaveAnalysisInfo::ResultText(bool isLoad, bool& success) const {
  // Success needs both a good result and at least one recorded drive, so a save with no analysed
  // drive is reported as a failure.
  success = FOperationResult && !FDrivesAdded.empty();
  if (success) {
    std::string text = isLoad ? Text(8, "The analysis information has been loaded.") + "\n" +
                                    Text(9, "The following drives were added:")
                              : Text(6, "The analysis information has been saved.");
    text += "\n";
    for (const TDriveAdded& d : FDrivesAdded)
      if (!FDrives.IsWrongNumber(d.NewNumber))
        text += "\n" + FDrives.List[static_cast<size_t>(d.NewNumber)].Caption;
    return text;
  }
  // A cancelled run sets FCanAbort and gets no message at all.
  if (FCanAbort) return {};
  if (!isLoad) return Text(7, "The analysis information could not be saved.");
  std::string text = Text(10, "The analysis information could not be loaded.");
  if (FIncorrectVersion) text += "\n" + Text(11, "The file is not an analysis information file or is damaged.");
  return text;
}

void TSaveAnalysisInfo::ShowResult(bool isLoad) {
  bool success = false;
  const std::string text = ResultText(isLoad, success);
  if (text.empty()) return;
  // OnShowResult receives the text and whether it reports a failure; without it the engine shows
  // an information or a warning.
  if (OnShowResult) OnShowResult(text, !success);
  else ShowEngineMessage(success ? TMessageKind::mkInformation : TMessageKind::mkWarning, text);
}

bool TSaveAnalysisInfo::OpenDataFile(bool forWriting) {
  FFileStart = FBufStart = 0;
  FBuf.clear();
  FForWriting = forWriting;
  if (!forWriting) {
    // O_NONBLOCK: a FIFO given as the file must not hold the program up in open(); anything but a regular
    // file is refused.
    FFileSize = 0;
    FFileHandle = ::open(FFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    // A failed fstat or a file that is not regular closes the handle, and FFileSize stays 0.
    if (FFileHandle >= 0 && (::fstat(FFileHandle, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(FFileHandle);
      FFileHandle = -1;
    }
    if (FFileHandle >= 0) FFileSize = static_cast<uint64_t>(st.st_size);
    return FFileHandle >= 0;
  }
  // A fresh name beside the target, so that the rename at the end stays inside one file system and an
  // existing target is untouched until then.
  const std::filesystem::path target(FFileName);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  // Up to 100 names of the form ".<name>.<pid>.<attempt>.tmp" are tried, e.g.
  // "/x/.a.dai.42.0.tmp". O_EXCL makes a taken name fail with EEXIST and moves on to the next one.
  // O_NOFOLLOW refuses a link at the name, and any other error stops the search.
  for (int attempt = 0; attempt < 100 && FFileHandle < 0; ++attempt) {
    FTempName = (folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                           std::to_string(attempt) + ".tmp"))
                    .string();
    FFileHandle = ::open(FTempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (FFileHandle < 0 && errno != EEXIST) break;
  }
  if (FFileHandle < 0) FTempName.clear();
  return FFileHandle >= 0;
}

bool TSaveAnalysisInfo::WriteBuffer(const uint8_t* data, size_t count) {
  return FFileHandle >= 0 && WriteAll(FFileHandle, data, count);
}

bool TSaveAnalysisInfo::CloseDataFile(bool flush) {
  bool ok = FFileHandle >= 0;
  if (FForWriting && FFileHandle >= 0) {
    if (flush && !FBuf.empty()) ok = WriteBuffer(FBuf.data(), FBuf.size());
    // A close without flush leaves ok false, so the temporary file is removed and the target is
    // never renamed over.
    ok = ok && flush && ::fsync(FFileHandle) == 0;
    // close runs even after an earlier failure, and the failure is kept.
    ok = ::close(FFileHandle) == 0 && ok;
    // The rename happens only after the data is synced, so the target is replaced whole or not at
    // all.
    ok = ok && ::rename(FTempName.c_str(), FFileName.c_str()) == 0;
    if (!ok) ::unlink(FTempName.c_str());
  } else if (FFileHandle >= 0) {
    ::close(FFileHandle);
  }
  // Every path resets the handle, the names and the window, whether the file was read or written.
  FFileHandle = -1;
  FFileName.clear();
  FTempName.clear();
  FBuf.clear();
  FFileStart = FBufStart = 0;
  return ok;
}

bool TSaveAnalysisInfo::Save(const std::string& fileName, bool canSaveThumbnails) {
  FDrivesAdded.clear();
  FFilesAdded = 0;
  FFileName = fileName;
  FCanSaveThumbnails = canSaveThumbnails;
  FOperationResult = false;
  FError.clear();
  // When OnShowProgress is set, DoSave runs only if that callback invokes run; cancel and info
  // feed the progress display.
  const std::function<void()> run = [this] { DoSave(); };
  const std::function<void()> cancel = [this] { AbortOperation(); };
  const std::function<std::string()> info = [this] { return GetProgressInfo(); };
  try {
    if (OnShowProgress) OnShowProgress(Text(4, "Saving the analysis information..."), run, cancel, info);
    else run();
  } catch (...) {
    FOperationResult = false;
    if (FFileHandle >= 0) CloseDataFile(false);
  }
  ShowResult(false);
  const bool result = FOperationResult;
  FDrivesAdded.clear();
  FFilesAdded = 0;
  return result;
}

void TSaveAnalysisInfo::DoSave() {
  FOperationResult = false;
  FCanAbort = false;
  if (!OpenDataFile(true)) {
    // errno still holds the open failure here.
    FError = "cannot create a file beside " + FFileName + ": " + std::strerror(errno);
    return;
  }
  dai::TEncoder e;
  // The encoder's output goes straight to the temporary file; FBuf is not used while writing.
  e.OnFlush = [this](const uint8_t* data, size_t size) { return WriteBuffer(data, size); };
  // Each step pumps events, and encoding stops once FCanAbort is set.
  e.OnStep = [this] {
    PumpEvents();
    return !FCanAbort;
  };
  auto writeDrives = [&] {
    if (!e.Raw(dai::kSectionTag)) return false;
    int32_t count = 0;
    // This count must match the records written below, so both places skip a drive with neither
    // kind of analysis.
    for (const TDriveInfo& d : FDrives.List)
      if (d.Analysed != TAnalyseInformation::aiNone || d.FullAnalysed != TAnalyseInformation::aiNone) ++count;
    if (!e.Step() || !e.Int(count, 4)) return false;
    for (size_t n = 0; n < FDrives.List.size(); ++n) {
      const TDriveInfo& d = FDrives.List[n];
      if (d.Analysed == TAnalyseInformation::aiNone && d.FullAnalysed == TAnalyseInformation::aiNone) continue;
      // Each record starts with the drive's index in the list, which a later load uses to remap
      // the files' drive numbers.
      if (!e.Int(static_cast<int32_t>(n), 4) || !dai::DriveRecordLayout(e, d) || !e.Step()) return false;
      AddDriveAdded(static_cast<int>(n), -1, false);
    }
    return true;
  };
  auto writeFiles = [&] {
    const size_t n = FFiles.List.size();
    if (!e.Raw(dai::kSectionTag) || !e.Int(static_cast<uint32_t>(n), 4)) return false;
    for (size_t i = 0; i < n; ++i) {
      if (!dai::FileRecordLayout(e, FFiles.List[i], FCanSaveThumbnails) || !e.Step()) return false;
      ++FFilesAdded;
      // Reports the progress as the fraction i/n; n is above zero inside the loop.
      if (OnProgressPosition) OnProgressPosition(static_cast<double>(i) / static_cast<double>(n));
    }
    return true;
  };
  // The && chain stops at the first failed section and writes nothing after it.
  const bool written = dai::WriteHeader(e, FCanSaveThumbnails) && e.Step() && writeDrives() && writeFiles() &&
                       e.Raw(dai::kTrailer) && e.Flush();
  if (written && CloseDataFile(true)) {
    FOperationResult = true;
    return;
  }
  // errno is captured before CloseDataFile's calls can change it.
  const int error = errno;
  CloseDataFile(false);
  switch (e.Stopped()) {
    case dai::TEncoder::TStop::Cancelled: FError = "cancelled"; break;
    case dai::TEncoder::TStop::TooLong: FError = "a text or list is too long for the analysis file"; break;
    default: FError = std::string("writing failed: ") + std::strerror(error); break;
  }
}

// ---- Loading ----------------------------------------------------------------------------------------

namespace {

constexpr size_t kWindowSize = 1048576;

// pread keeps no file position, so every read names its own offset; n == 0 means the file ended
// early.
bool ReadAllAt(int fd, uint8_t* data, size_t count, uint64_t offset) {
  while (count > 0) {
    const ssize_t n = ::pread(fd, data, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

bool TSaveAnalysisInfo::ReadBuffer(uint8_t* data, size_t count) {
  // An empty request succeeds even without an open file.
  if (count == 0) return true;
  // A request past the recorded size is refused before any read; the subtraction form keeps
  // FFileStart + count from overflowing.
  if (FFileHandle < 0 || FFileStart > FFileSize || count > FFileSize - FFileStart) return false;
  // For example, with the window at 0..1048576, FFileStart at 1048570 and count at 10, the window
  // is refilled from 1048570 with min(1 MiB, bytes left).
  if (FFileStart + count > FBufStart + FBuf.size()) {
    // Refill from the read position: one read per MiB however small the fields are.
    size_t chunk = count >= kWindowSize ? count : kWindowSize;
    // Clipping to the bytes left still leaves at least count, which was checked above.
    if (chunk > FFileSize - FFileStart) chunk = static_cast<size_t>(FFileSize - FFileStart);
    // The window is emptied and moved before the read, so a failed read leaves no stale bytes that
    // could be served later.
    FBuf.clear();
    FBufStart = FFileStart;
    std::vector<uint8_t> window(chunk);
    if (!ReadAllAt(FFileHandle, window.data(), chunk, FBufStart)) return false;
    FBuf = std::move(window);
  }
  const size_t at = static_cast<size_t>(FFileStart - FBufStart);
  if (FBuf.size() - at < count) return false;
  std::memcpy(data, FBuf.data() + at, count);
  FFileStart += count;
  return true;
}

std::vector<int> TSaveAnalysisInfo::GetAddedDriveNumbers() const {
  std::vector<int> numbers;
  // Drives that were dropped during the merge carry -1 and are left out.
  for (const TDriveAdded& d : FDrivesAdded)
    if (d.NewNumber >= 0) numbers.push_back(d.NewNumber);
  return numbers;
}

bool TSaveAnalysisInfo::Load(const std::string& fileName, bool withThumbnailsOnly) {
  FDrivesAdded.clear();
  FFilesAdded = 0;
  FFileName = fileName;
  FWithThumbnailsOnly = withThumbnailsOnly;
  FOperationResult = false;
  FError.clear();
  const std::function<void()> run = [this] { DoLoad(); };
  const std::function<void()> cancel = [this] { AbortOperation(); };
  const std::function<std::string()> info = [this] { return GetProgressInfo(); };
  try {
    if (OnShowProgress) OnShowProgress(Text(5, "Loading the analysis information..."), run, cancel, info);
    else run();
  } catch (...) {
    FOperationResult = false;
    IsAnalysisInfoLoading = false;
    if (FFileHandle >= 0) CloseDataFile(false);
  }
  ShowResult(true);
  const bool result = FOperationResult;
  FDrivesAdded.clear();
  FFilesAdded = 0;
  return result;
}

void TSaveAnalysisInfo::DoLoad() {
  FOperationResult = false;
  FIncorrectVersion = false;
  FCanAbort = false;
  if (!OpenDataFile(false)) {
    FError = "cannot open " + FFileName;
    return;
  }
  IsAnalysisInfoLoading = true;
  PartRecAnalyseInfo.FullAnalyse = true;
  dai::TStreamDecoder d;
  d.OnRead = [this](uint8_t* data, size_t size) { return ReadBuffer(data, size); };
  // Reports the bytes left to the decoder, or 0 when the position lies past the end.
  d.OnLeft = [this] { return FFileStart <= FFileSize ? FFileSize - FFileStart : uint64_t{0}; };
  d.OnStep = [this] {
    PumpEvents();
    return !FCanAbort;
  };
  bool ok = false;
  try {
    uint8_t version = 0;
    bool withThumbnails = false;
    std::array<uint8_t, 23> reserved{};
    // The header order is the signature, a version byte equal to kVersion, the thumbnail flag and
    // 23 reserved bytes, then a step.
    if (!d.Expect(dai::kSignature)) {
      FError = "not an analysis file";
    } else if (!d.Int(version, 1) || version != dai::kVersion) {
      FIncorrectVersion = true;
      FError = "version " + std::to_string(version) + " is not supported";
    } else if (!d.Bool(withThumbnails) || (FWithThumbnailsOnly && !withThumbnails)) {
      FIncorrectVersion = true;
      FError = "the file holds no thumbnails";
    } else if (!d.Raw(reserved.data(), reserved.size()) || !d.Step()) {
      FError = "the file ends in its header";
    } else if (!ReadDrives(d)) {
      if (FError.empty()) FError = "the drive section is damaged";
    } else if (!ReadFiles(d, withThumbnails)) {
      if (FError.empty()) FError = "the file section is damaged";
    } else if (!d.Expect(dai::kTrailer)) {
      FError = "the trailer is missing";
    } else {
      ok = true;
    }
  } catch (...) {
    ok = false;
    FError = "the load failed";
  }
  // A cancel overrides any other error text.
  if (FCanAbort) FError = "cancelled";
  // This runs on failure too, so drives merged before the damage still get their tree nodes and
  // events.
  FinishAddedDrives();
  if (ok && OnLoaded) OnLoaded(GetAddedDriveNumbers());
  IsAnalysisInfoLoading = false;
  CloseDataFile(false);
  FOperationResult = ok;
}

bool TSaveAnalysisInfo::ReadDrives(dai::TStreamDecoder& d) {
  int32_t count = 0;
  if (!d.Expect(dai::kSectionTag) || !d.Int(count, 4)) return false;
  // Each drive record takes well over one byte: a count beyond the bytes left is damage, refused at once.
  if (count > 0 && static_cast<uint64_t>(count) > d.Left()) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t oldNumber = 0;
    TDriveInfo drive;
    TDrives::ClearInfo(drive);
    const bool read = d.Int(oldNumber, 4) && dai::DriveRecordLayout(d, drive) && d.Step();
    if (!read) {
      // Sub-drive numbers are remapped on every exit, so drives merged before the damage point at
      // new numbers.
      RemapSubDrives();
      return false;
    }
    MergeDrive(drive, oldNumber);
    if (!d.Step()) {
      RemapSubDrives();
      return false;
    }
  }
  RemapSubDrives();
  return true;
}

bool TSaveAnalysisInfo::IsTaken(int number) const {
  for (const TDriveAdded& a : FDrivesAdded)
    if (a.NewNumber == number) return true;
  return false;
}

bool TSaveAnalysisInfo::IsSameDrive(const TDriveInfo& s, int number) const {
  if (FDrives.IsWrongNumber(number)) return false;
  const TDriveInfo& l = FDrives.List[static_cast<size_t>(number)];
  // The device path is not compared: a drive matches on its volume name, serial, types, partition
  // type and default geometry.
  return l.VolumeName == s.VolumeName && l.Serial == s.Serial && l.DriveTypes.Bits() == s.DriveTypes.Bits() &&
         l.PartitionType.Bits() == s.PartitionType.Bits() && l.DefaultSystem == s.DefaultSystem &&
         l.DefaultFirstSector == s.DefaultFirstSector && l.DefaultBytesPerSector == s.DefaultBytesPerSector &&
         l.DefaultSectorsCount == s.DefaultSectorsCount && l.DefaultSectorsPerCluster == s.DefaultSectorsPerCluster;
}

int TSaveAnalysisInfo::FindSameDrive(const TDriveInfo& drive, int oldNumber) const {
  // The drive's old index is preferred when it is free and identical. Otherwise the first other
  // free identical drive is taken, provided both are sub-drives or neither is.
  if (!FDrives.IsWrongNumber(oldNumber) && !IsTaken(oldNumber) && IsSameDrive(drive, oldNumber)) return oldNumber;
  for (int i = 0; i < FDrives.Count(); ++i) {
    if (i == oldNumber || IsTaken(i) || !IsSameDrive(drive, i)) continue;
    if (TDrives::IsSubDrive(&FDrives.List[static_cast<size_t>(i)]) != TDrives::IsSubDrive(&drive)) continue;
    return i;
  }
  return -1;
}

bool TSaveAnalysisInfo::CanAddDrive(const TDriveInfo& drive, int oldNumber) const {
  // A sub-drive is added only when a drive added earlier in this load lists its old number; the
  // SubDrives lists still hold old numbers until RemapSubDrives runs.
  if (TDrives::IsSubDrive(&drive)) {
    for (const TDriveAdded& a : FDrivesAdded) {
      if (FDrives.IsWrongNumber(a.NewNumber)) continue;
      const auto& subs = FDrives.List[static_cast<size_t>(a.NewNumber)].SubDrives;
      if (std::find(subs.begin(), subs.end(), oldNumber) != subs.end()) return true;
    }
    return false;
  }
  return drive.DriveTypes.Has(TDriveType::dtFound) || drive.DriveTypes.Has(TDriveType::dtMounted) ||
         drive.DriveTypes.Has(TDriveType::dtVirtual);
}

// Live fields of the list entry are kept: the device path, the letter, the LVM info, the
// virtual-disk content and the RAID disks. The file's record then replaces the entry.
void TSaveAnalysisInfo::ReplaceDrive(TDriveInfo& drive, int number) {
  TDriveInfo& l = FDrives.List[static_cast<size_t>(number)];
  drive.Drive = l.Drive;
  drive.DriveLetter = l.DriveLetter;
  drive.LVMInfo = l.LVMInfo;
  // The live record of the drive that holds a virtual disk's image: the file cannot carry it.
  drive.VMInfo.Content = l.VMInfo.Content;
  drive.RaidInfo.Disks = l.RaidInfo.Disks;
  // The file records rebuild the parent index as they are added.
  drive.ParentClusters.clear();
  l = std::move(drive);
}

namespace {

// Whether two virtual-disk layouts map every sector the same way (the file keeps the runs, not the holder).
bool SameVMLayout(const TVMInfo& a, const TVMInfo& b) {
  // Snapshots, files and grains are compared in order, so the same runs listed in another order
  // count as different.
  if (a.Snapshots.size() != b.Snapshots.size()) return false;
  for (size_t s = 0; s < a.Snapshots.size(); ++s) {
    const TVMSnapshot &x = a.Snapshots[s], &y = b.Snapshots[s];
    if (x.ParentSnapshot != y.ParentSnapshot || x.Files.size() != y.Files.size()) return false;
    for (size_t f = 0; f < x.Files.size(); ++f) {
      const TVMFile &p = x.Files[f], &q = y.Files[f];
      if (p.Path != q.Path || p.FirstSector != q.FirstSector || p.SectorCount != q.SectorCount ||
          p.Grains.size() != q.Grains.size())
        return false;
      for (size_t g = 0; g < p.Grains.size(); ++g)
        if (p.Grains[g].FirstSector != q.Grains[g].FirstSector || p.Grains[g].OffsetSector != q.Grains[g].OffsetSector ||
            p.Grains[g].SectorCount != q.Grains[g].SectorCount)
          return false;
    }
  }
  return true;
}

}  // namespace

std::shared_ptr<TDriveInfo> TSaveAnalysisInfo::LiveContent(const TDriveInfo& drive) const {
  if (!drive.DriveTypes.Has(TDriveType::dtVM) || drive.VMInfo.Snapshots.empty()) return nullptr;
  for (const TDriveInfo& l : FDrives.List)
    if (l.VMInfo.Content && l.DriveTypes.Has(TDriveType::dtVM) && SameVMLayout(l.VMInfo, drive.VMInfo))
      return l.VMInfo.Content;
  return nullptr;
}

int TSaveAnalysisInfo::DeleteSubdrives(int number) {
  // Every number recorded earlier in this load follows each deletion, so that an entry never points at
  // another drive afterwards; an entry whose drive goes drops its file records.
  int kept = number;
  const TDriveEvent previous = FDrives.OnBeforeDeleted;
  // The earlier handler runs first. This lambda refers to locals by reference, so the earlier
  // handler is put back on both the normal and the exception path.
  FDrives.OnBeforeDeleted = [&](int32_t n) {
    if (previous) previous(n);
    for (TDriveAdded& a : FDrivesAdded) {
      if (a.NewNumber == n) a.NewNumber = -1;
      else if (a.NewNumber > n) --a.NewNumber;
    }
    if (kept == n) kept = -1;
    else if (kept > n) --kept;
  };
  try {
    FDrives.DeleteSubdrives(number);
  } catch (...) {
    FDrives.OnBeforeDeleted = previous;
    throw;
  }
  FDrives.OnBeforeDeleted = previous;
  return kept;
}

void TSaveAnalysisInfo::MergeDrive(TDriveInfo& drive, int oldNumber) {
  const int same = FindSameDrive(drive, oldNumber);
  if (same >= 0) {
    // The deletion moves the matched drive down by the sub-drives listed before it.
    const int number = DeleteSubdrives(same);
    // The matched drive was deleted with its sub-drives, so this record is dropped and its files
    // are skipped later.
    if (number < 0) return;
    // The drive's files are cleared before the record replaces it, so only the loaded file records
    // remain.
    FFiles.Clear(number, false);
    ReplaceDrive(drive, number);
    // Marked as replaced, so FinishAddedDrives raises no OnAdded for it.
    AddDriveAdded(oldNumber, number, true);
    return;
  }
  if (!CanAddDrive(drive, oldNumber)) return;
  // The device path is only followed when it still names a regular file or a block device; anything else
  // (gone, a FIFO, a socket) leaves the drive in the list but unreadable.
  struct stat st {};
  if (!drive.Drive.empty() &&
      (::stat(drive.Drive.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))))
    drive.Drive.clear();
  // A virtual disk found inside another drive (a volume found on one, say) reads its image through the
  // live record of that drive, which the file cannot carry: without it, it would read the holder's own
  // sectors as the disk's.
  drive.VMInfo.Content = LiveContent(drive);
  drive.ParentClusters.clear();
  const int number = FDrives.Add(drive, false);
  // A failed Add is not recorded, and ReadFiles then skips that drive's files.
  if (number >= 0) AddDriveAdded(oldNumber, number, false);
}

void TSaveAnalysisInfo::RemapSubDrives() {
  for (const TDriveAdded& owner : FDrivesAdded) {
    if (FDrives.IsWrongNumber(owner.NewNumber)) continue;
    // Each old number is swapped for its new one; a number that is not found, or whose drive was
    // dropped, is left unchanged.
    for (int32_t& sub : FDrives.List[static_cast<size_t>(owner.NewNumber)].SubDrives) {
      for (const TDriveAdded& a : FDrivesAdded) {
        if (a.OldNumber == sub) {
          if (a.NewNumber >= 0) sub = a.NewNumber;
          break;
        }
      }
    }
  }
}

bool TSaveAnalysisInfo::ReadFiles(dai::TStreamDecoder& d, bool withThumbnails) {
  int32_t count = 0;
  if (!d.Expect(dai::kSectionTag) || !d.Int(count, 4)) return false;
  // A file record takes at least 100 bytes; refuse a count the file cannot hold.
  if (count > 0 && static_cast<uint64_t>(count) > d.Left()) return false;
  for (int32_t i = 0; i < count; ++i) {
    TFile file;
    TFiles::ClearInfo(file.FileInfo, 0);
    if (!dai::FileRecordLayout(d, file, withThumbnails)) return false;
    if (OnProgressPosition) OnProgressPosition(static_cast<double>(i) / static_cast<double>(count));
    if (!d.Step()) return false;
    TFileInfo& f = file.FileInfo;
    if (TFiles::IsRootDir(f)) continue;  // the merged drive keeps its own root folder
    const auto entry = std::find_if(FDrivesAdded.begin(), FDrivesAdded.end(),
                                    [&](const TDriveAdded& a) { return a.OldNumber == f.aDriveNumber; });
    // Files of drives that were not merged are dropped.
    if (entry == FDrivesAdded.end() || entry->NewNumber < 0) continue;
    f.aDriveNumber = entry->NewNumber;
    const int number = FFiles.Add(f, file.ParentCluster, true);
    AddDeepAnalysePlaceholder(number);
    ++FFilesAdded;
  }
  if (OnProgressPosition) OnProgressPosition(1.0);
  return true;
}

void TSaveAnalysisInfo::AddDeepAnalysePlaceholder(int fileNumber) {
  // A placeholder is added only for a deep-analysed file on a drive with no full analysis, when
  // the last folder is this file and has a tree node.
  if (!FFiles.IsDeepAnalyse(fileNumber)) return;
  const int drive = FFiles.List[static_cast<size_t>(fileNumber)].FileInfo.aDriveNumber;
  if (FDrives.IsWrongNumber(drive) ||
      FDrives.List[static_cast<size_t>(drive)].FullAnalysed != TAnalyseInformation::aiNone)
    return;
  if (!Folders.List.empty() && Folders.List.back().Id == fileNumber && Folders.List.back().TN)
    Folders.AddNil(Folders.List.back().TN);
}

void TSaveAnalysisInfo::FinishAddedDrives() {
  // Exceptions are swallowed, so DoLoad still clears its flag and closes the file.
  try {
    for (const TDriveAdded& a : FDrivesAdded) {
      if (a.NewNumber < 0) continue;
      // Only newly added drives raise OnAdded; replaced ones are already in the list.
      if (!a.Replaced && FDrives.OnAdded) FDrives.OnAdded(a.NewNumber);
      if (TTreeNode node = Folders.GetDriveRootNode(a.NewNumber)) Folders.FillDriveNodes(node);
      PumpEvents();
    }
  } catch (...) {
  }
}
