#include "engine/core/drives.h"

#include <algorithm>
#include <cstring>

#include "engine/core/sectors.h"

TDrives Drives;

// ---- Storing and copying ----

int32_t TDrives::Add(TDriveInfo& drive, bool canAddToTreeView) {
  try {
    List.push_back(drive);
    const int32_t number = Count() - 1;
    if (canAddToTreeView && OnAdded) OnAdded(number);
    return number;
  } catch (...) {
    return -1;
  }
}

void TDrives::AllocateMemory(PDriveInfo) {}

void TDrives::ClearInfo(TDriveInfo& drive) { drive = TDriveInfo(); }

void TDrives::CopyInfo(const TDriveInfo& source, TDriveInfo& destination) {
  if (&source != &destination) destination = source;
  TDriveInfo& d = destination;
  d.Analysed = TAnalyseInformation::aiNone;
  d.FullAnalysed = TAnalyseInformation::aiNone;
  d.FileSystem = d.DefaultSystem;
  d.FirstSector = d.DefaultFirstSector;
  d.BytesPerSector = static_cast<int32_t>(d.DefaultBytesPerSector);
  d.SectorsCount = d.DefaultSectorsCount;
  const int64_t s = d.DefaultSectorsPerCluster;
  const int64_t blockSize = s * static_cast<int64_t>(d.BytesPerSector);
  switch (d.DefaultSystem) {
    case TFileSystem::fsFAT12:
    case TFileSystem::fsFAT16:
    case TFileSystem::fsFAT32:
      d.FATInfo.SectorsPerCluster = static_cast<int32_t>(s);
      break;
    case TFileSystem::fsExFAT:
      d.exFATInfo.SectorsPerCluster = static_cast<int32_t>(s);
      break;
    case TFileSystem::fsNTFS:
      d.NTFSInfo.SectorsPerCluster = static_cast<int32_t>(s);
      break;
    case TFileSystem::fsReFS:
      d.ReFSInfo.SectorsPerCluster = static_cast<int32_t>(s);
      break;
    case TFileSystem::fsAPFS:
      d.APFSInfo.BlockSize = static_cast<uint32_t>(blockSize);
      break;
    case TFileSystem::fsHFS:
      d.HFSInfo.BlockSize = static_cast<uint32_t>(blockSize);
      break;
    case TFileSystem::fsExt2:
    case TFileSystem::fsExt3:
    case TFileSystem::fsExt4:
      d.ExtXInfo.BlockSize = static_cast<uint32_t>(blockSize);
      break;
    case TFileSystem::fsXFS:
      d.XFSInfo.BlockSize = static_cast<uint32_t>(blockSize);
      break;
    case TFileSystem::fsReiserFS:
      d.ReiserFSInfo.BlockSize = static_cast<uint16_t>(blockSize);
      break;
    case TFileSystem::fsUFS1:
    case TFileSystem::fsUFS2:
      d.UFSInfo.BlockSize = static_cast<uint32_t>(blockSize);
      break;
    default:
      break;
  }
  d.ParentClusters.clear();
  d.FileFirstClusters.clear();
  d.SubDrives.clear();
}

void TDrives::CopySystemsInfo(const TDriveInfo& source, TDriveInfo& destination) {
  if (&source == &destination) return;
  destination.FATInfo = source.FATInfo;
  destination.exFATInfo = source.exFATInfo;
  destination.NTFSInfo = source.NTFSInfo;
  destination.ReFSInfo = source.ReFSInfo;
  destination.APFSInfo = source.APFSInfo;
  destination.HFSInfo = source.HFSInfo;
  destination.ExtXInfo = source.ExtXInfo;
  destination.XFSInfo = source.XFSInfo;
  destination.BtrfsInfo = source.BtrfsInfo;
  destination.ReiserFSInfo = source.ReiserFSInfo;
  destination.ZFSInfo = source.ZFSInfo;
  destination.UFSInfo = source.UFSInfo;
  destination.VMFSInfo = source.VMFSInfo;
  destination.HikvisionInfo = source.HikvisionInfo;
}

// ---- The list as a whole ----

void TDrives::Clear() {
  List.clear();
  UnallocatedCount = 0;
  VirtualPartitionsCount = 0;
  PhysicalRaidsCount = 0;
  PhysicalJbodsCount = 0;
  CloseReadDevice();
  FAllPhysicalDrivesByVolume.clear();
}

void TDrives::ClearDriveRAMs() { FDriveRAMs.clear(); }

int32_t TDrives::GetReallyCount() const {
  int32_t n = 0;
  for (const TDriveInfo& d : List)
    if (IsReally(&d)) ++n;
  return n;
}

bool TDrives::GetDriveRAM(const std::string& drive, uint64_t startingSector, uint64_t sectorCount, void* buffer,
                          uint32_t bytesPerSector) const {
  if (buffer == nullptr || bytesPerSector == 0) return false;
  for (const TDriveRAM& ram : FDriveRAMs) {
    if (ram.Drive != drive || ram.StartingSector > startingSector) continue;
    const uint64_t skip = startingSector - ram.StartingSector;
    if (sectorCount > ram.SectorCount || skip > ram.SectorCount - sectorCount) continue;
    const unsigned __int128 need = (static_cast<unsigned __int128>(skip) + sectorCount) * bytesPerSector;
    if (need > ram.Data.size()) continue;
    std::memcpy(buffer, ram.Data.data() + skip * bytesPerSector, static_cast<size_t>(sectorCount * bytesPerSector));
    return true;
  }
  return false;
}

// ---- Questions about one drive ----

namespace {
bool Has(const TDriveInfo* d, TDriveType t) { return d != nullptr && d->DriveTypes.Has(t); }
}  // namespace

bool TDrives::IsPhysical(const TDriveInfo* drive) { return Has(drive, TDriveType::dtPhysical); }
bool TDrives::IsRemovable(const TDriveInfo* drive) { return Has(drive, TDriveType::dtRemovable); }
bool TDrives::IsWSS(const TDriveInfo* drive) { return Has(drive, TDriveType::dtWSS); }
bool TDrives::IsLVM(const TDriveInfo* drive) { return Has(drive, TDriveType::dtLVM); }
bool TDrives::IsRaid(const TDriveInfo* drive) { return Has(drive, TDriveType::dtRaid); }
bool TDrives::IsXRaid(const TDriveInfo* drive) { return Has(drive, TDriveType::dtXRaid); }
bool TDrives::IsRaidZ(const TDriveInfo* drive) { return Has(drive, TDriveType::dtRaidZ); }
bool TDrives::IsMounted(const TDriveInfo* drive) { return Has(drive, TDriveType::dtMounted); }
bool TDrives::IsVM(const TDriveInfo* drive) { return Has(drive, TDriveType::dtVM); }
bool TDrives::IsHidden(const TDriveInfo* drive) { return Has(drive, TDriveType::dtHidden); }
bool TDrives::IsSubDrive(const TDriveInfo* drive) { return drive != nullptr && drive->IsSubDrive; }

bool TDrives::IsReally(const TDriveInfo* drive) {
  if (drive == nullptr || drive->IsSubDrive) return false;
  const TDriveTypes notReal{TDriveType::dtRaid,    TDriveType::dtXRaid,   TDriveType::dtRaidZ,
                            TDriveType::dtFound,   TDriveType::dtMounted, TDriveType::dtVirtual};
  return (drive->DriveTypes * notReal).Empty();
}

bool TDrives::IsFloppy(const TDriveInfo* drive) {
  return Has(drive, TDriveType::dtVolume) && (drive->DriveLetter == "A" || drive->DriveLetter == "B");
}

#define KESTROVA_BY_NUMBER(name, expr)                              \
  bool TDrives::name(int32_t number) const {                      \
    if (IsWrongNumber(number)) return false;                      \
    const TDriveInfo* d = &List[static_cast<size_t>(number)];     \
    return expr;                                                  \
  }

KESTROVA_BY_NUMBER(IsPhysical, IsPhysical(d))
KESTROVA_BY_NUMBER(IsVolume, Has(d, TDriveType::dtVolume))
KESTROVA_BY_NUMBER(IsRemovable, IsRemovable(d))
KESTROVA_BY_NUMBER(IsWSS, IsWSS(d))
KESTROVA_BY_NUMBER(IsLVM, IsLVM(d))
KESTROVA_BY_NUMBER(IsRaid, IsRaid(d))
KESTROVA_BY_NUMBER(IsXRaid, IsXRaid(d))
KESTROVA_BY_NUMBER(IsRaidZ, IsRaidZ(d))
KESTROVA_BY_NUMBER(IsFound, Has(d, TDriveType::dtFound))
KESTROVA_BY_NUMBER(IsMounted, IsMounted(d))
KESTROVA_BY_NUMBER(IsVirtual, Has(d, TDriveType::dtVirtual))
KESTROVA_BY_NUMBER(IsVM, IsVM(d))
KESTROVA_BY_NUMBER(IsHidden, IsHidden(d))
KESTROVA_BY_NUMBER(IsRaidPhysical, Has(d, TDriveType::dtPhysical) && Has(d, TDriveType::dtRaid))
KESTROVA_BY_NUMBER(IsRaidVolume, Has(d, TDriveType::dtVolume) && Has(d, TDriveType::dtRaid))
KESTROVA_BY_NUMBER(IsSubDrive, IsSubDrive(d))
KESTROVA_BY_NUMBER(IsReally, IsReally(d))
KESTROVA_BY_NUMBER(IsFloppy, IsFloppy(d))
KESTROVA_BY_NUMBER(CanBeAnalysed, d->FileSystem != TFileSystem::fsUnknown)
KESTROVA_BY_NUMBER(CanBeSaved, !IsRaidZ(d) && d->SectorsCount > 0)
#undef KESTROVA_BY_NUMBER

bool TDrives::IsParentDriveForSubDrive(int32_t parent, int32_t subDrive) const {
  if (IsWrongNumber(parent) || IsWrongNumber(subDrive)) return false;
  const auto& subs = List[static_cast<size_t>(parent)].SubDrives;
  return std::find(subs.begin(), subs.end(), subDrive) != subs.end();
}

bool TDrives::IsEmpty(int32_t number) const {
  if (IsWrongNumber(number)) return true;
  const TDriveInfo& d = List[static_cast<size_t>(number)];
  return d.ParentClusters.empty() && d.NTFSInfo.UnknownFirstClusterFiles.empty();
}

bool TDrives::CanCloseDisk(int32_t number) const {
  if (IsWrongNumber(number)) return false;
  const TDriveInfo* d = &List[static_cast<size_t>(number)];
  if (IsMounted(d)) return IsPhysical(d) || GetParentPhysicalDrives(number).empty();
  return Has(d, TDriveType::dtVirtual) || Has(d, TDriveType::dtFound) || IsRaidPhysical(number);
}

bool TDrives::CanFindPartitions(int32_t number) const {
  if (IsWrongNumber(number)) return false;
  const TDriveInfo* d = &List[static_cast<size_t>(number)];
  if (IsLVM(d)) return false;
  return IsPhysical(d) || !GetParentPhysicalDrives(number).empty();
}

bool TDrives::FilesHaveAttributes(TFileSystem fs) {
  switch (fs) {
    case TFileSystem::fsFAT12:
    case TFileSystem::fsFAT16:
    case TFileSystem::fsFAT32:
    case TFileSystem::fsExFAT:
    case TFileSystem::fsNTFS:
    case TFileSystem::fsReFS:
    case TFileSystem::fsBtrfs:
    case TFileSystem::fsZFS:
      return true;
    default:
      return false;
  }
}

// ---- Drive queries ----

int32_t TDrives::GetBytesPerSector(const TDriveInfo* drive) const {
  if (drive == nullptr) return 512;
  if (drive->BytesPerSector > 0) return drive->BytesPerSector;
  if (IsRaid(drive)) return drive->RaidInfo.BytesPerSector > 0 ? drive->RaidInfo.BytesPerSector : 512;
  if (IsPhysical(drive)) return 512;
  for (size_t i = 0; i < List.size(); ++i) {
    if (!IsPhysical(&List[i])) continue;
    for (int32_t v : List[i].Volumes)
      if (!IsWrongNumber(v) && &List[static_cast<size_t>(v)] == drive)
        return List[i].BytesPerSector > 0 ? List[i].BytesPerSector : 512;
  }
  return 512;
}

int32_t TDrives::GetBytesPerSector(int32_t number) const {
  return IsWrongNumber(number) ? 512 : GetBytesPerSector(&List[static_cast<size_t>(number)]);
}

std::vector<int32_t> TDrives::GetParentPhysicalDrives(int32_t number) const {
  std::vector<int32_t> result;
  for (int32_t i = 0; i < Count(); ++i) {
    const TDriveInfo& d = List[static_cast<size_t>(i)];
    if (!IsPhysical(&d)) continue;
    if (std::find(d.Volumes.begin(), d.Volumes.end(), number) != d.Volumes.end()) result.push_back(i);
  }
  return result;
}

PDrivesInfo TDrives::GetParentPhysicalDrives(const TDriveInfo* volumeInfo) {
  PDrivesInfo result;
  if (volumeInfo == nullptr) return result;
  for (TDriveInfo& d : List) {
    if (!IsPhysical(&d)) continue;
    for (int32_t v : d.Volumes) {
      if (!IsWrongNumber(v) && &List[static_cast<size_t>(v)] == volumeInfo) {
        result.push_back(&d);
        break;
      }
    }
  }
  return result;
}
