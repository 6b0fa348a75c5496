// The NTFS reader's part in the partition-recovery scan. Every 512 bytes of every scanned sector are tried as
// a file record of each open NTFS sub-drive, so that files survive when no MFT can be located. Record numbers
// are learned from the metadata files' fixed numbers and from folders' index roots and carried on to the
// records that follow; a metadata record found exactly where a volume whose boot sector the scan met keeps
// it attaches that volume, which is then analysed as usual. After the scan the files still without a number
// get one from the remembered (number, position) pairs and join the file list.
//
// Sector numbers are relative to the sub-drive the record was offered to, as the scan gives them.
#include <algorithm>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/partrec_hooks.h"
#include "engine/core/sectors.h"
#include "engine/windows/ntfs.h"
#include "foundation/buffers.h"

namespace {

constexpr int64_t kPart = 512;
// A record further than this from the last record of known number takes no number from it.
constexpr int64_t kDeriveSectors = 1024;
// Record bytes copied out of the scan's window at least.
constexpr int64_t kLargestCommonRecord = 4096;
// The language entry of the resolution's progress window.
constexpr int kResolvingText = 20;

TDriveInfo* DriveOf(int number) {
  return Drives.IsWrongNumber(number) ? nullptr : &Drives.List[static_cast<size_t>(number)];
}

int64_t SectorSizeOf(const TDriveInfo* d) { return d == nullptr ? 0 : Drives.GetBytesPerSector(d); }

// The byte position of (sector, offset), or false when it leaves int64 (sector numbers come from the scan
// and from disk data).
bool BytePosition(int64_t sector, int32_t offset, int64_t bps, int64_t& out) {
  int64_t bytes = 0;
  if (__builtin_mul_overflow(sector, bps, &bytes) || __builtin_add_overflow(bytes, offset, &out)) return false;
  return true;
}

bool HasRecordSignature(const TByteDynArray& buf, size_t at) {
  if (at + 4 > buf.size()) return false;
  const uint8_t* p = buf.data() + at;
  return (p[0] == 'F' && p[1] == 'I' && p[2] == 'L' && p[3] == 'E') ||
         (p[0] == 'B' && p[1] == 'A' && p[2] == 'A' && p[3] == 'D');
}

}  // namespace

// ---- Numbers ------------------------------------------------------------------------------------------------

bool TNTFS::GetSystemFileMFTNumber(const std::string& name, int64_t& number) {
  static const char* const kNames[] = {"$MFT",    "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", ".",
                                       "$Bitmap", "$Boot",    "$BadClus", "$Secure", "$UpCase",  "$Extend"};
  for (int64_t i = 0; i < static_cast<int64_t>(std::size(kNames)); ++i)
    if (name == kNames[i]) {
      number = i;
      return true;
    }
  return false;
}

bool TNTFS::DeriveMFTNumber(int64_t anchorNumber, int64_t anchorSector, int32_t anchorOffset, int64_t sector,
                            int32_t offset, int64_t bytesPerSector, int64_t recordSize, int64_t& number) {
  if (anchorNumber < 0 || bytesPerSector <= 0 || recordSize <= 0) return false;
  int64_t from = 0, to = 0, distance = 0;
  if (!BytePosition(anchorSector, anchorOffset, bytesPerSector, from) || !BytePosition(sector, offset, bytesPerSector, to))
    return false;
  if (__builtin_sub_overflow(to, from, &distance) || distance < 0) return false;
  return !__builtin_add_overflow(anchorNumber, distance / recordSize, &number);
}

bool TNTFS::SetSystemFileMFTNumber(TFile& file) {
  int64_t number = -1;
  if (file.ParentCluster != 5 || !GetSystemFileMFTNumber(file.FileInfo.strName, number)) return false;
  file.FileInfo.FirstCluster = number;
  return true;
}

void TNTFS::AddPartRecMFT(PDriveInfo drive, int64_t number, int64_t sector, int32_t offset) {
  if (drive == nullptr || number < 0 || sector < 0) return;
  auto& pairs = drive->NTFSInfo.PartRecMFTStructure;
  const auto at = std::lower_bound(pairs.begin(), pairs.end(), number,
                                   [](const TPartRecMFT& p, int64_t n) { return p.MFTNumber < n; });
  if (at != pairs.end() && at->MFTNumber == number) return;
  pairs.insert(at, TPartRecMFT{number, sector, offset});
}

void TNTFS::PartRecFixMFTNumber(TFile& file, int64_t sectorNumber, int32_t offsetInSector) {
  TDriveInfo* drive = DriveOf(file.FileInfo.aDriveNumber);
  if (drive == nullptr) return;
  TNTFSInfo& info = drive->NTFSInfo;
  if (SetSystemFileMFTNumber(file) || file.FileInfo.FirstCluster >= 0) {
    info.LastMFTNumber = file.FileInfo.FirstCluster;
    LastSector = sectorNumber;
    LastOffset = offsetInSector;
    AddPartRecMFT(drive, file.FileInfo.FirstCluster, sectorNumber, offsetInSector);
    return;
  }
  int64_t number = -1;
  if (info.LastMFTNumber >= 0 && sectorNumber - LastSector < kDeriveSectors &&
      DeriveMFTNumber(info.LastMFTNumber, LastSector, LastOffset, sectorNumber, offsetInSector, SectorSizeOf(drive),
                      info.MFTRecordSize, number)) {
    file.FileInfo.FirstCluster = number;
    file.FileInfo.FirstClusterInfo = TFirstClusterInfo::fciUnknown;
  }
}

bool TNTFS::GetMFTNumberBySector(TUnknownFirstClusterFile& file) {
  const TDriveInfo* drive = DriveOf(file.aDriveNumber);
  if (drive == nullptr) return false;
  const int64_t bps = SectorSizeOf(drive);
  int64_t here = 0;
  if (bps <= 0 || !BytePosition(file.FirstSector, file.OffsetInSector, bps, here)) return false;
  const TPartRecMFT* anchor = nullptr;
  for (const TPartRecMFT& p : drive->NTFSInfo.PartRecMFTStructure) {
    int64_t at = 0;
    if (!BytePosition(p.SectorNumber, p.OffsetInSector, bps, at) || at > here) break;
    if (p.SectorNumber > 0) anchor = &p;
  }
  int64_t number = -1;
  if (anchor == nullptr || !DeriveMFTNumber(anchor->MFTNumber, anchor->SectorNumber, anchor->OffsetInSector,
                                            file.FirstSector, file.OffsetInSector, bps, drive->NTFSInfo.MFTRecordSize,
                                            number))
    return false;
  file.FirstCluster = number;
  file.FirstClusterInfo = TFirstClusterInfo::fciUnknown;
  return true;
}

// ---- Found volumes ------------------------------------------------------------------------------------------

bool TNTFS::IsSystemFileRunStart(const std::string& name, int64_t& number) {
  const bool system = GetSystemFileMFTNumber(name, number);
  const bool result = system && !Drives.PartRecInfo.LastNTFSFileIsSystem;
  Drives.PartRecInfo.LastNTFSFileIsSystem = system;
  return result;
}

bool TNTFS::PartRecCheckNewDrive(const TByteDynArray& buf, int64_t start, int driveNumber, int64_t sectorNumber,
                                 int32_t offsetInSector, const std::string& name) {
  try {
    auto& found = Drives.PartRecInfo.FoundDrives;
    int64_t number = -1;
    if (found.empty() || !IsSystemFileRunStart(name, number)) return false;
    TDriveInfo* d = DriveOf(driveNumber);
    if (d == nullptr) return false;
    const int64_t bps = SectorSizeOf(d);
    int64_t absolute = 0, here = 0;
    if (__builtin_add_overflow(sectorNumber, d->FirstSector, &absolute) ||
        !BytePosition(absolute, offsetInSector, bps, here))
      return false;
    // Compared in bytes: with records smaller than a sector several share the sector of the match.
    int match = -1;
    for (size_t k = 0; k < found.size(); ++k) {
      const TDriveInfo& f = found[k];
      const int64_t fbps = SectorSizeOf(&f);
      int64_t mft = 0, recordBytes = 0, at = 0;
      if (f.FileSystem != d->FileSystem || fbps != bps || f.NTFSInfo.MFTRecordSize <= 0) continue;
      if (__builtin_add_overflow(f.FirstSector, f.NTFSInfo.MFTFirstSector, &mft) || !BytePosition(mft, 0, fbps, at) ||
          __builtin_mul_overflow(number, static_cast<int64_t>(f.NTFSInfo.MFTRecordSize), &recordBytes) ||
          __builtin_add_overflow(at, recordBytes, &at))
        continue;
      if (at == here) {
        match = static_cast<int>(k);
        break;
      }
    }
    if (match < 0) return false;

    const int32_t main = Drives.PartRecInfo.MainDrive;
    if (Drives.IsWrongNumber(main)) return false;
    const TFileSystem fs = found[static_cast<size_t>(match)].FileSystem;
    int32_t chosen = -1;
    for (int32_t s : Drives.List[static_cast<size_t>(main)].SubDrives)
      if (const TDriveInfo* k = DriveOf(s); k && Drives.IsEmpty(s) && k->FileSystem == fs) {
        chosen = s;
        break;
      }
    bool result = false;
    if (chosen >= 0) {
      Drives.PartRecApplyFoundDriveInfoToDrive(chosen, match);
      if (chosen == driveNumber) {
        const TDriveInfo* moved = DriveOf(driveNumber);
        if (moved != nullptr) {
          AnalyseRecord(buf, start, driveNumber, -1, absolute - moved->FirstSector, offsetInSector, false);
          result = true;
        }
      }
    } else {
      chosen = Drives.PartRecAddSubdrive(main, TFileSystem::fsNTFS);
      if (Drives.IsWrongNumber(chosen)) return false;
      Drives.PartRecApplyFoundDriveInfoToDrive(chosen, match);
    }
    if (TDriveInfo* c = DriveOf(chosen)) c->NTFSInfo.CanBeTruncated = false;
    Drives.PartRecCheckSubDrivesForEnd(sectorNumber, true);
    PartRecDriveAdded(chosen);
    return result;
  } catch (...) {
    return false;
  }
}

void TNTFS::PartRecDriveAdded(int driveNumber) {
  try {
    TDriveInfo* drive = DriveOf(driveNumber);
    if (drive == nullptr) return;
    GetDriveInfo(drive, true, false);
    AnalyseMFTRecords(driveNumber, false);
    if (CanAnalyse) ScanLogFile(driveNumber);
  } catch (...) {
  }
}

// ---- The scan ---------------------------------------------------------------------------------------------

void TNTFS::PartRecAnalyseSector(const TByteDynArray& buf, int64_t start, int driveNumber, int64_t sectorNumber,
                                 bool canCheckNewDrive) {
  try {
    const TDriveInfo* drive = DriveOf(driveNumber);
    if (drive == nullptr || start < 0) return;
    const int64_t parts = std::max<int64_t>(1, SectorSizeOf(drive) / kPart);
    for (int64_t b = 0; b < parts; ++b) {
      const int64_t at = start + kPart * b;
      if (at >= static_cast<int64_t>(buf.size())) break;
      // Most sectors hold no record: only a signed one is copied out of the scan's window and parsed.
      if (!HasRecordSignature(buf, static_cast<size_t>(at))) continue;
      drive = DriveOf(driveNumber);
      if (drive == nullptr) return;
      // What a record of this drive or of a found volume attached by it may need (4 KiB records on a drive
      // that still assumes 1 KiB ones).
      const int64_t rs = std::max<int64_t>(drive->NTFSInfo.MFTRecordSize, kLargestCommonRecord);
      const size_t n = static_cast<size_t>(std::min<int64_t>(rs, static_cast<int64_t>(buf.size()) - at));
      const TByteDynArray record(buf.begin() + at, buf.begin() + at + static_cast<int64_t>(n));
      AnalyseRecord(record, 0, driveNumber, -1, sectorNumber, static_cast<int32_t>(kPart * b), canCheckNewDrive);
    }
  } catch (...) {
  }
}

// ---- After the scan ---------------------------------------------------------------------------------------

void TNTFS::StopResolving() { CanAnalyse = false; }

void TNTFS::PrepareUnknownFirstClusterFiles(int parentDrive) {
  const TDriveInfo* parent = DriveOf(parentDrive);
  if (parent == nullptr || parent->SubDrives.empty()) return;
  UFCFDriveNumber = parentDrive;
  TotalUFCF = 0;
  for (int32_t s : parent->SubDrives)
    if (const TDriveInfo* k = DriveOf(s); k && k->FileSystem == TFileSystem::fsNTFS)
      TotalUFCF += static_cast<int64_t>(k->NTFSInfo.UnknownFirstClusterFiles.size());
  if (TotalUFCF == 0) return;
  const bool showing = OnIsProgressShowing && OnIsProgressShowing();
  if (showing || TotalUFCF < kResolveWithProgress || !OnShowProgress) {
    ResolveUnknownFirstClusterFiles();
    return;
  }
  OnShowProgress(EngineText("e_General", kResolvingText), [this] { ResolveUnknownFirstClusterFiles(); },
                 [this] { StopResolving(); });
}

void TNTFS::ResolveUnknownFirstClusterFiles() {
  auto position = [this](int64_t done) {
    if (OnProgressPosition && TotalUFCF > 0) OnProgressPosition(static_cast<double>(done) / static_cast<double>(TotalUFCF));
  };
  try {
    const TDriveInfo* parent = DriveOf(UFCFDriveNumber);
    if (parent == nullptr) return;
    const std::vector<int32_t> subs = parent->SubDrives;
    int64_t done = 0;
    bool stopped = false;
    for (int32_t s : subs) {
      if (stopped) break;
      TDriveInfo* k = DriveOf(s);
      if (k == nullptr || k->FileSystem != TFileSystem::fsNTFS || k->NTFSInfo.UnknownFirstClusterFiles.empty()) continue;
      // Taken out of the drive: adding files may move the drive list's records.
      std::vector<TUnknownFirstClusterFile> list = std::move(k->NTFSInfo.UnknownFirstClusterFiles);
      k->NTFSInfo.UnknownFirstClusterFiles.clear();
      for (size_t i = 0; i < list.size(); ++i) {
        TUnknownFirstClusterFile& u = list[i];
        if (!GetMFTNumberBySector(u)) u.FirstCluster = -12;
        TFile entry;
        TFiles::ClearInfo(entry.FileInfo, -1);
        TFileInfo& f = entry.FileInfo;
        f.blnFolder = u.blnFolder;
        f.blnDeleted = u.blnDeleted;
        f.FirstCluster = u.FirstCluster;
        f.FirstSector = u.FirstSector;
        f.OffsetInSector = u.OffsetInSector;
        f.aSize = u.aSize;
        f.DataStartingSector = u.DataStartingSector;
        f.strName = u.strName;
        f.Atributes = u.Atributes;
        f.FirstClusterInfo = u.FirstClusterInfo;
        f.TimeStamp = u.TimeStamp;
        f.aDriveNumber = s;
        entry.ParentCluster = u.ParentCluster;
        PlaceSystemFile(entry);
        bool memoryFull = false;
        Files.Add(entry.FileInfo, entry.ParentCluster, memoryFull, false);
        if (memoryFull) break;  // the rest of this drive's list is dropped
        position(done + static_cast<int64_t>(i) + 1);
        PumpEvents();
        if (!CanAnalyse) {
          stopped = true;
          break;
        }
      }
      done += static_cast<int64_t>(list.size());
      position(done);
    }
  } catch (...) {
  }
}

void TNTFS::PartRecDoAfterAnalyse(int parentDrive) {
  try {
    PrepareUnknownFirstClusterFiles(parentDrive);
  } catch (...) {
  }
}

void TNTFS::PartRecChangeVolumeName(PDriveInfo drive) {
  try {
    if (drive == nullptr || !drive->VolumeName.empty()) return;
    const int64_t bps = SectorSizeOf(drive);
    const int64_t rs = drive->NTFSInfo.MFTRecordSize;
    if (bps <= 0 || rs <= 0 || rs > 65536) return;
    // Record 3 of an MFT that starts contiguously, found in bytes (a record may be smaller than a sector).
    int64_t mft = 0, sector = 0;
    if (__builtin_add_overflow(drive->FirstSector, drive->NTFSInfo.MFTFirstSector, &mft) ||
        __builtin_add_overflow(mft, 3 * rs / bps, &sector))
      return;
    const int64_t offset = 3 * rs % bps;
    const int64_t count = (offset + rs + bps - 1) / bps;
    TByteDynArray buf;
    if (!SafeSetLength(buf, count * bps)) return;
    std::fill(buf.begin(), buf.end(), 0);
    if (ReadSectors(drive, sector, count, buf, true) == 0) return;
    TFileArray files;
    bool haveMainRecord = false;
    std::string volumeName;
    AnalyseMFTRecord(drive, buf, offset, false, files, haveMainRecord, volumeName, -1, -1, 0, false);
    for (const TFile& f : files)
      if (f.FileInfo.strName == "$Volume") {
        drive->VolumeName = volumeName;
        return;
      }
  } catch (...) {
  }
}

// ---- Registration -----------------------------------------------------------------------------------------

void RegisterNTFSPartRecHooks() {
  TPartRecHooks hooks;
  hooks.AnalyseSector = [](std::span<const uint8_t> buf, int64_t start, int subDrive, int64_t sector, bool canCheck) {
    // The reader parses records out of byte arrays; only signed records are copied (see PartRecAnalyseSector).
    const TDriveInfo* d = DriveOf(subDrive);
    if (d == nullptr || start < 0 || static_cast<size_t>(start) >= buf.size()) return;
    const int64_t bps = std::max<int64_t>(SectorSizeOf(d), kPart);
    const int64_t rs = std::max<int64_t>(d->NTFSInfo.MFTRecordSize, kLargestCommonRecord);
    // The sector and what a record starting in its last part may still need of the following bytes.
    const size_t take = static_cast<size_t>(std::min<int64_t>(bps + rs, static_cast<int64_t>(buf.size()) - start));
    bool any = false;
    for (int64_t b = 0; b < bps / kPart && !any; ++b) {
      const size_t at = static_cast<size_t>(start + kPart * b);
      if (at + 4 <= buf.size() && ((buf[at] == 'F' && buf[at + 1] == 'I' && buf[at + 2] == 'L' && buf[at + 3] == 'E') ||
                                   (buf[at] == 'B' && buf[at + 1] == 'A' && buf[at + 2] == 'A' && buf[at + 3] == 'D')))
        any = true;
    }
    if (!any) return;
    const TByteDynArray copy(buf.begin() + start, buf.begin() + start + static_cast<int64_t>(take));
    NTFSReader.PartRecAnalyseSector(copy, 0, subDrive, sector, canCheck);
  };
  hooks.DriveAdded = [](int subDrive) { NTFSReader.PartRecDriveAdded(subDrive); };
  hooks.DoAfterAnalyse = [](int mainDrive) { NTFSReader.PartRecDoAfterAnalyse(mainDrive); };
  hooks.DriveDoBeforeAnalyse = [](int drive) { NTFSReader.DoBeforeAnalyse(DriveOf(drive)); };
  hooks.DriveDoAfterAnalyse = [](int drive) { NTFSReader.DoAfterAnalyse(DriveOf(drive)); };
  RegisterPartRecHooks(TPartRecAnalyseType::atNTFS, hooks);
}
