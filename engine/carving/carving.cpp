#include "engine/carving/carving.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/partrec_hooks.h"
#include "engine/core/readers.h"
#include "engine/core/sectors.h"
#include "engine/carving/signatures.h"
#include "foundation/buffers.h"
#include "foundation/paths.h"
#include "platform/device.h"

TAllFS AllFS;

namespace {

TDriveInfo* DriveOf(int number) {
  return Drives.IsWrongNumber(number) ? nullptr : &Drives.List[static_cast<size_t>(number)];
}

// The drive whose sectors hold a carved file: the member drive of a partition-recovery scan, else its own.
int DataDriveOf(const TFile& file) {
  if (!Drives.IsWrongNumber(file.FileInfo.InnerDriveNumber)) return file.FileInfo.InnerDriveNumber;
  if (!Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return file.FileInfo.aDriveNumber;
  return -1;
}

std::string WordForFile() { return EngineText("e_General", 5); }

// Name of a carved-type folder: the system's caption of the type, without characters names cannot hold,
// followed by the extension unless the caption is the generic one built from that word.
std::string TypeFolderName(const std::string& ext) {
  std::string caption = Files.GetType(ext);
  bool generic = !WordForFile().empty() && caption.rfind(WordForFile() + " \"", 0) == 0;
  std::string name;
  for (char c : caption)
    if (!std::strchr("\\/:*?\"<>|", c)) name += c;
  if (!generic) name += " (" + ext + ")";
  return name;
}

[[maybe_unused]] const bool kRegistered = (RegisterAllFSReader(), true);

// Deep analysis riding along the partition-recovery scan: the scan hands over every sector it reads.
bool DeepScanReady = false;
[[maybe_unused]] const bool kPartRecRegistered = [] {
  TPartRecHooks hooks;
  hooks.DoBeforeAnalyse = [](int mainDrive) { DeepScanReady = AllFS.DoBeforeDeepAnalyse(mainDrive); };
  hooks.DoBeforeInnerDrive = [](int innerDrive) {
    if (!DeepScanReady) return;
    AllFS.DoBeforeInnerDriveAnalyse(innerDrive);
    // A RAID-Z member is a region of its own: a RIFF length is checked against the member's size.
    if (!Drives.IsWrongNumber(innerDrive))
      AllFS.DeepAnalyseInfo.Scanner.SetRegionSectors(Drives.List[static_cast<size_t>(innerDrive)].SectorsCount);
  };
  hooks.AnalyseForNewDrive = [](std::span<const uint8_t> buf, int64_t start, int, int64_t sector) {
    if (DeepScanReady) AllFS.DeepAnalyseSystem(buf, start, sector);
  };
  // The file being carved ends with the last sector examined, also when the scan was stopped: what the
  // scan found up to then is kept. Carved files stay on the main drive, each member's files marked with
  // that member: the record is cleared for the main drive, not for the member just scanned.
  hooks.DoAfterInnerDrive = [](int mainDrive, int, int64_t lastSector) {
    if (!DeepScanReady) return;
    auto& scanner = AllFS.DeepAnalyseInfo.Scanner;
    const auto canContinue = scanner.CanContinue;
    scanner.CanContinue = nullptr;
    AllFS.DoAfterDeepAnalyse(mainDrive, lastSector);
    scanner.CanContinue = canContinue;
  };
  return RegisterPartRecHooks(TPartRecAnalyseType::atDeep, hooks);
}();

}  // namespace

void RegisterAllFSReader() {
  TReaderOps ops;
  ops.Name = "Deep analysis";
  ops.GetFileData = [](std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size, int) {
    AllFS.GetFileData(result, file, start, size);
  };
  ops.GetSizeOnDisk = [](const TFile& file) { return AllFS.GetSizeOnDisk(file); };
  RegisterCarvingReader(ops);
}

std::string CarvedFileName(int number, const std::string& ext) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%05d", number);
  return WordForFile() + " " + digits + ext;
}

TAllFS::TAllFS() {
  auto& scanner = DeepAnalyseInfo.Scanner;
  scanner.CanContinue = [] { return CanAnalyse; };
  scanner.Pump = [] { PumpEvents(); };
  scanner.OnCanFileBeAdded = [this](const std::string& ext) { return !OnCanFileBeAdded || OnCanFileBeAdded(ext); };
  scanner.OnFileAdded = [this](const TCarvedFile& f) { AddCarvedFile(f); };
}

bool TAllFS::DoBeforeDeepAnalyse(int driveNumber) {
  try {
    if (Signatures.empty()) return false;
    TDriveInfo* drive = DriveOf(driveNumber);
    if (!drive) return false;
    FParentDrive = driveNumber;
    FBytesPerSector = Drives.GetBytesPerSector(driveNumber);
    drive->FullAnalysed = TAnalyseInformation::aiPartial;
    if (!IsPartRecAnalyse()) Files.AddDeepAnalyseDir(driveNumber, false);
    drive = DriveOf(driveNumber);
    if (!drive || drive->SectorsCount < 1) return false;
    if (FBytesPerSector <= 0 || !DeepAnalyseInfo.Scanner.Reset(static_cast<uint32_t>(FBytesPerSector))) return false;
    DeepAnalyseInfo.Scanner.SetRegionSectors(drive->SectorsCount);
    DeepAnalyseInfo.RootDirAdded = false;
    TFiles::ClearInfo(DeepAnalyseInfo.aFileInfo, driveNumber);
    return true;
  } catch (...) {
    return false;
  }
}

void TAllFS::DoBeforeInnerDriveAnalyse(int innerDriveNumber) {
  DeepAnalyseInfo.aFileInfo.InnerDriveNumber = innerDriveNumber;
}

void TAllFS::DeepAnalyseSystem(std::span<const uint8_t> buf, int64_t start, int64_t sectorNumber) {
  if (start < 0) return;
  try {
    DeepAnalyseInfo.Scanner.ScanSector(buf, static_cast<size_t>(start), sectorNumber);
  } catch (...) {
  }
}

void TAllFS::DoAfterDeepAnalyse(int driveNumber, int64_t lastSectorNumber) {
  try {
    DeepAnalyseInfo.Scanner.Finish(lastSectorNumber);
  } catch (...) {
  }
  TFiles::ClearInfo(DeepAnalyseInfo.aFileInfo, driveNumber);
}

void TAllFS::AddCarvedFile(const TCarvedFile& carved) {
  TFileInfo& info = DeepAnalyseInfo.aFileInfo;
  const std::string& ext = Signatures[static_cast<size_t>(carved.TypeRow)].Ext;
  info.blnFolder = false;
  info.aDeepAnalyse = true;
  info.FirstCluster = carved.FirstSector;
  info.aSize = carved.Size;
  info.DefaultSize = carved.Size;
  info.strName = CarvedFileName(carved.Number, ext);
  const int64_t typeFolder = fcDeepTypeBase - carved.TypeRow;
  Files.Add(info, typeFolder, true);
  if (!DeepAnalyseInfo.RootDirAdded) {
    DeepAnalyseInfo.RootDirAdded = true;
    Files.AddDeepAnalyseDir(info.aDriveNumber, true);
  }
  if (carved.Number == 1) {
    TFileInfo folder = info;
    folder.blnFolder = true;
    folder.blnDeleted = false;
    folder.aDeepAnalyse = true;
    folder.aSize = 0;
    folder.DefaultSize = 0;
    folder.strName = TypeFolderName(ext);
    folder.FirstCluster = typeFolder;
    Files.Add(folder, fcDeepAnalyse, true);
  }
}

void TAllFS::GetFileData(std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size) {
  result.clear();
  try {
    const int64_t length = file.FileInfo.aSize;
    if (length <= 0 || start < 0 || size <= 0 || start >= length) return;
    const int number = DataDriveOf(file);
    TDriveInfo* drive = DriveOf(number);
    if (!drive) return;
    const int64_t bps = Drives.GetBytesPerSector(number);
    if (bps <= 0) return;
    const int64_t want = std::min(size, length - start);
    const int64_t sectors = (length + bps - 1) / bps;
    const int64_t chunkSectors = 128;
    TByteDynArray chunk;
    if (!SafeSetLength(chunk, chunkSectors * bps)) return;
    for (int64_t k = start / (chunkSectors * bps); k * chunkSectors < sectors; ++k) {
      const int64_t count = std::min(chunkSectors, sectors - k * chunkSectors);
      const int64_t bytes = count * bps;
      uint32_t got = ReadSectors(drive, drive->FirstSector + file.FileInfo.FirstCluster + k * chunkSectors, count,
                                 chunk.data());
      // What could not be read comes back as zeros, never as bytes of an earlier read.
      if (got < bytes) std::memset(chunk.data() + got, 0, static_cast<size_t>(bytes - got));
      const int64_t chunkStart = k * chunkSectors * bps;
      const int64_t from = std::max<int64_t>(start - chunkStart, 0);
      const int64_t take = std::min(bytes - from, want - static_cast<int64_t>(result.size()));
      result.insert(result.end(), chunk.begin() + from, chunk.begin() + from + take);
      PumpEvents();
      if (static_cast<int64_t>(result.size()) >= want) break;
      drive = DriveOf(number);
      if (!drive) break;
    }
  } catch (...) {
    result.clear();
  }
}

int64_t TAllFS::GetSizeOnDisk(const TFile& file) {
  const int number = DataDriveOf(file);
  if (number < 0) return 0;
  const int64_t bps = Drives.GetBytesPerSector(number);
  if (bps <= 0 || file.FileInfo.aSize <= 0) return 0;
  return (file.FileInfo.aSize + bps - 1) / bps * bps;
}

void DeepAnalyseDrive(int driveNumber) {
  try {
    Files.ClearDeep(driveNumber);
    if (!AllFS.DoBeforeDeepAnalyse(driveNumber)) return;
    PartRecAnalyseInfo.FullAnalyse = false;
    // The record as it is now: the scan lets window messages run, and a handler may remove the drive,
    // so nothing of the list's own record is used after it.
    const TDriveInfo* listed = DriveOf(driveNumber);
    if (!listed) return;
    const TDriveInfo drive = *listed;
    const int64_t sectors = drive.SectorsCount;
    // Once the drive has left the list its number may name another drive: the scan stops there.
    auto stillListed = [&drive, driveNumber] {
      const TDriveInfo* d = DriveOf(driveNumber);
      return d != nullptr && TDrives::Same(*d, drive);
    };

    auto& scanner = AllFS.DeepAnalyseInfo.Scanner;
    const auto canContinue = scanner.CanContinue;
    scanner.CanContinue = [&] { return (!canContinue || canContinue()) && stillListed(); };
    TCarvingRegionResult result;
    try {
      result = CarveRegion(
          scanner, sectors,
          [driveNumber, &stillListed](int64_t first, int64_t count, uint8_t* out) -> uint64_t {
            TDriveInfo* d = DriveOf(driveNumber);
            return stillListed() ? ReadSectors(d, d->FirstSector + first, count, out) : 0;
          },
          [](double fraction) { AnalyseProgressChanged(fraction); });
    } catch (...) {
    }
    scanner.CanContinue = canContinue;
    if (!stillListed()) {
      AnalyseProgressChanged(0);
      return;
    }

    // Nothing found and no right to read the drive's device or image: most likely the reason, so say so.
    const std::string source = platform::ResolveDriveValue(drive.Drive);
    auto nothingFound = [&source] {
      if (Files.FoundCount == 0 && !IsAdministrator({source}))
        ShowEngineMessage(TMessageKind::mkWarning, EngineText("e_Message", 7));
    };
    if (!result.Completed) {
      // Cancelled: the file being carved is left out.
      nothingFound();
      AnalyseProgressChanged(0);
      return;
    }
    AllFS.DoAfterDeepAnalyse(driveNumber, result.LastSector);
    nothingFound();
    AnalyseProgressChanged(0);
    if (CanAnalyse)
      if (TDriveInfo* d = DriveOf(driveNumber)) d->FullAnalysed = TAnalyseInformation::aiFull;
  } catch (...) {
  }
}
