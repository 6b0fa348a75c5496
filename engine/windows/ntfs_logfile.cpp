// The journal scan of the NTFS reader: reads $LogFile (MFT record 2) through the ordinary file-data path,
// keeps the log records that carry or change whole file-record images, replays them, and lists the files
// whose only remaining record is such an image.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/windows/ntfs.h"
#include "foundation/buffers.h"

namespace {

constexpr int64_t kLogFileRecord = 2;
// Redo bytes one scan keeps at most (records and images together): the journal is normally 64 MiB or less,
// and what lies beyond this is dropped rather than letting a damaged volume take the memory.
constexpr int64_t kLogKeepBudget = int64_t{512} * 1024 * 1024;

TFile LogFileEntry(int64_t size) {
  TFile f;
  TFiles::ClearInfo(f.FileInfo, -1);
  f.FileInfo.blnFolder = false;
  f.FileInfo.blnDeleted = false;
  f.FileInfo.FirstCluster = kLogFileRecord;
  f.FileInfo.aSize = size;
  return f;
}

}  // namespace

// The data size $LogFile's own record gives: the journal is never read past it, whatever a restart area says.
int64_t TNTFS::LogFileDataSize(PDriveInfo drive) {
  TNTFSStream stream;
  int64_t sector = 0;
  if (!CollectStream(drive, LogFileEntry(0), -1, stream, sector)) return 0;
  return std::max<int64_t>(stream.Size, 0);
}

void TNTFS::ReadLogPages(PDriveInfo drive, int64_t firstPage, TByteDynArray& buf, bool& shortRead, int64_t pageCount) {
  buf.clear();
  shortRead = true;
  const TNTFSLogInfo& info = drive->NTFSInfo.LogInfo;
  const int64_t pageSize = info.PageSize;
  if (pageSize <= 0 || firstPage < 0 || pageCount <= 0 || firstPage > INT64_MAX / pageSize) return;
  const int64_t want = pageSize * pageCount;
  GetFileData(drive, buf, LogFileEntry(info.FileSize), pageSize * firstPage, want, -1, 0);
  shortRead = static_cast<int64_t>(buf.size()) < want;
  for (size_t at = 0; at + static_cast<size_t>(pageSize) <= buf.size(); at += static_cast<size_t>(pageSize))
    ntfs::ApplyLogPageFixups(buf.data(), buf.size(), at, info.PageSize);
}

bool TNTFS::ReadLogRestartArea(PDriveInfo drive) {
  TNTFSLogInfo& info = drive->NTFSInfo.LogInfo;
  info = {ntfs::kDefaultLogFileSize, ntfs::kDefaultLogPageSize, ntfs::kDefaultLogPageDataOffset};
  const int64_t realSize = LogFileDataSize(drive);
  if (realSize <= 0) return false;
  info.FileSize = std::min(info.FileSize, realSize);
  TByteDynArray buf;
  bool shortRead = false;
  ReadLogPages(drive, 0, buf, shortRead, 2);
  bool found = false;
  for (size_t start : {size_t{0}, size_t{ntfs::kDefaultLogPageSize}}) {
    TNTFSLogInfo parsed = info;
    if (ntfs::ParseRestartPage(buf.data(), buf.size(), start, parsed)) {
      info = parsed;
      found = true;
      break;
    }
  }
  info.FileSize = std::min(info.FileSize, realSize);
  ClearMemory();  // the cached stream was sized for the default journal size
  return found;
}

void TNTFS::ReadLogRecords(PDriveInfo drive, TLogRecords& records, TLogFiles& images) {
  records.clear();
  images.clear();
  const int64_t pageSize = drive->NTFSInfo.LogInfo.PageSize;
  if (pageSize <= 0) return;
  int64_t page = 2;  // after the two restart pages
  int64_t p = 0;
  int64_t budget = kLogKeepBudget;
  TByteDynArray buf;
  for (int reads = 1;; ++reads) {
    bool shortRead = false;
    ReadLogPages(drive, page, buf, shortRead, ntfs::kLogPagesPerRead);
    ntfs::ParseLogRecordsInBuffer(buf, page, p, drive->NTFSInfo.LogInfo, drive->NTFSInfo.MFTRecordSize, records, images,
                                  budget);
    if (p < pageSize) break;  // not one page further: the rest cannot be read any better
    page += p / pageSize;
    p = p % pageSize - p % 8;
    PumpEvents();
    if (!CanAnalyse) return;
    if (reads >= ntfs::kMaxLogReads || shortRead) break;
  }
  ntfs::SetLogFileRanges(images);
}

void TNTFS::ReplayLogFileImages(PDriveInfo drive, TLogRecords& records, TLogFiles& images) {
  auto byPosition = [](const TLogRecord& a, const TLogRecord& b) { return a.FilePos < b.FilePos; };
  if (!std::is_sorted(records.begin(), records.end(), byPosition))
    std::stable_sort(records.begin(), records.end(), byPosition);
  const ntfs::TLogReplay replay(records, drive->NTFSInfo.MFTRecordSize);
  replay.ReplayLogFileImages(images, [] {
    PumpEvents();
    return CanAnalyse;
  });
}

bool TNTFS::IsLogFileDuplicate(const TFile& entry) {
  const TFileInfo& e = entry.FileInfo;
  PDriveInfo drive = NTFSDriveOf(entry);
  if (drive == nullptr) return false;
  const int64_t cluster = int64_t{GetSectorsPerCluster(drive)} * Drives.GetBytesPerSector(drive);
  for (int64_t n : Drives.GetParentClusters(e.aDriveNumber, entry.ParentCluster)) {
    if (n < 0 || static_cast<uint64_t>(n) >= Files.List.size()) continue;
    const TFileInfo& o = Files.List[static_cast<size_t>(n)].FileInfo;
    if (o.blnFolder != e.blnFolder || o.strName != e.strName) continue;
    if (e.aSize == 0) return true;
    const int64_t difference = o.aSize > e.aSize ? o.aSize - e.aSize : e.aSize - o.aSize;
    if (difference >= 0 && difference < cluster) return true;
  }
  return false;
}

void TNTFS::AddLogFileImage(int driveNumber, const TLogFile& image) {
  if (Drives.IsWrongNumber(driveNumber)) return;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  TFileArray files;
  bool haveMainRecord = false;
  std::string volumeName;
  AnalyseMFTRecord(drive, image.LogRecord.RedoBuf, 0, true, files, haveMainRecord, volumeName, -1, -1, 0, false);
  if (haveMainRecord || files.empty()) return;
  auto& images = drive->NTFSInfo.LogMFTs;
  // A JournalPosition of 0 means "read from the MFT": the first image goes at index 1.
  if (images.empty()) images.emplace_back();
  images.push_back(image.LogRecord.RedoBuf);
  TFile& entry = files.front();
  entry.FileInfo.aDriveNumber = driveNumber;
  entry.FileInfo.blnDeleted = true;
  PlaceSystemFile(entry);
  if (IsLogFileDuplicate(entry)) return;
  entry.FileInfo.JournalPosition = static_cast<int64_t>(images.size() - 1);
  // Only files are listed: a folder rebuilt from the journal has no record number its children could
  // name, and no data of its own to recover.
  if (!entry.FileInfo.blnFolder) Files.Add(entry.FileInfo, entry.ParentCluster, true);
}

void TNTFS::AddLogFileImages(int driveNumber, TLogFiles& images) {
  for (const TLogFile& image : images) {
    AddLogFileImage(driveNumber, image);
    PumpEvents();
    if (!CanAnalyse) return;
  }
}

void TNTFS::ScanLogFile(int driveNumber) {
  if (Drives.IsWrongNumber(driveNumber)) return;
  try {
    PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
    if (drive->NTFSInfo.MFTRecordSize <= 0 || !ReadLogRestartArea(drive)) return;
    TLogRecords records;
    TLogFiles images;
    if (CanAnalyse) ReadLogRecords(drive, records, images);
    if (CanAnalyse) ReplayLogFileImages(drive, records, images);
    records.clear();
    if (CanAnalyse) AddLogFileImages(driveNumber, images);
  } catch (...) {
  }
  ClearMemory();
}
