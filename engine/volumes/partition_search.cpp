// The quick search for lost partitions: within a region of one drive, boot sectors and superblocks are
// turned into found drives of the drive list. Three passes, cheapest first: the entries of the drive's
// partition table, the chain of volumes that follow one another from the region's start, and every sector.
// The readers say through their registry entries how big a volume is and where it starts (detect.h).
#include <algorithm>
#include <cstdlib>

#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/volumes/detect.h"
#include "engine/volumes/partitions.h"
#include "foundation/buffers.h"
#include "foundation/language.h"

namespace {

// 64 KiB of superblock offset plus a few sectors, at 512 bytes per sector.
constexpr int64_t kProbeSectors = 136;
constexpr int64_t kVMFSHeaderBytes = 1048576;
// Pass 2 reads windows of 256 blocks of 256 sectors after each find.
constexpr int64_t kBlockSectors = 256;
constexpr int64_t kBlocksPerWindow = 256;
// Pass 3 reads 128 sectors a time (1 on a floppy).
constexpr int64_t kChunkSectors = 128;
// Headers that lie near the end of a sector (HFS+ keeps its volume header 1024 bytes into the volume) are
// read whole when the chunk's last sectors are examined: each read takes this many bytes beyond the chunk
// where the drive has them.
constexpr int64_t kChunkTailBytes = 2048;
constexpr int64_t kMinimumBytes = 10485760;

bool IsFAT(TFileSystem fs) {
  return fs == TFileSystem::fsFAT12 || fs == TFileSystem::fsFAT16 || fs == TFileSystem::fsFAT32;
}

const TFileSystemReader* ReaderOf(TFileSystem fs) {
  const int probe = ProbeOf(fs);
  return probe < 0 ? nullptr : &FileSystemReaderOf(static_cast<TProbe>(probe));
}

void ReportProgress(TDrives& drives, double fraction) {
  if (drives.OnFindProgressChanged) drives.OnFindProgressChanged(std::clamp(fraction, 0.0, 1.0));
}

}  // namespace

void TDrives::Find(int32_t driveNumber, int64_t firstSector, int64_t sectorsCount, TFileSystems systems) {
  if (sectorsCount <= 0 || IsWrongNumber(driveNumber)) return;
  CanSearch = true;
  try {
    FindAtPartitionTable(driveNumber, firstSector, sectorsCount, systems);
    if (CanSearch) FindFollowingPartitions(driveNumber, firstSector, sectorsCount, systems);
    if (CanSearch) FindInEverySector(driveNumber, firstSector, sectorsCount, systems);
  } catch (...) {
  }
  try {
    ReportProgress(*this, 0);
  } catch (...) {
  }
  CanSearch = false;
}

void TDrives::FindAtPartitionTable(int32_t driveNumber, int64_t firstSector, int64_t sectorsCount,
                                   TFileSystems systems) {
  try {
    if (IsWrongNumber(driveNumber)) return;
    PDriveInfo d = &List[static_cast<size_t>(driveNumber)];
    const int32_t b = GetBytesPerSector(d);
    if (b <= 0) return;
    const int64_t regionEnd = firstSector + sectorsCount;
    for (const TVolume& v : PartitionsInfo.GetVolumes(d)) {
      if (!CanSearch) return;
      if (v.StartingSector > static_cast<uint64_t>(INT64_MAX / 2) || v.SectorCount > static_cast<uint64_t>(INT64_MAX / 2))
        continue;
      // The table counts from the drive's first sector; the search from the device's.
      const int64_t start = d->FirstSector + static_cast<int64_t>(v.StartingSector);
      const int64_t count = static_cast<int64_t>(v.SectorCount);
      if ((firstSector >= 0 && start < firstSector) || start + count > regionEnd) continue;
      TByteDynArray buffer;
      if (!SafeSetLength(buffer, kProbeSectors * b)) return;
      int64_t end = 0;
      ReadSectors(d, start, kProbeSectors, buffer);
      if (!TryFoundPartition(driveNumber, buffer, 0, start, systems, true, end)) {
        // A VMFS volume keeps its header 1 MiB into the partition.
        std::fill(buffer.begin(), buffer.end(), 0);
        const int64_t header = start + kVMFSHeaderBytes / b;
        ReadSectors(d, header, kProbeSectors, buffer);
        TryFoundPartition(driveNumber, buffer, 0, header, systems, true, end);
      }
      PumpEvents();
      d = &List[static_cast<size_t>(driveNumber)];
    }
  } catch (...) {
  }
}

void TDrives::FindFollowingPartitions(int32_t driveNumber, int64_t firstSector, int64_t sectorsCount,
                                      TFileSystems systems) {
  try {
    if (IsWrongNumber(driveNumber)) return;
    const int32_t b = GetBytesPerSector(&List[static_cast<size_t>(driveNumber)]);
    TByteDynArray buffer;
    if (b <= 0 || !SafeSetLength(buffer, kBlockSectors * b)) return;
    const int64_t regionEnd = firstSector + sectorsCount;
    int64_t p = firstSector;
    while (p <= regionEnd && CanSearch) {
      int64_t next = -1;  // where the next window starts; -1: the pass ends
      for (int64_t i = 0; i < kBlocksPerWindow && next < 0; ++i) {
        const int64_t blockStart = p + kBlockSectors * i;
        std::fill(buffer.begin(), buffer.end(), 0);
        if (ReadSectors(&List[static_cast<size_t>(driveNumber)], blockStart, kBlockSectors, buffer) == 0) return;
        bool found = false;
        for (int64_t j = 0; j < kBlockSectors && !found; ++j) {
          int64_t end = 0;
          found = TryFoundPartition(driveNumber, buffer, j * b, blockStart + j, systems, false, end);
          PumpEvents();
          if (!CanSearch) return;
          if (found) {
            if (end <= p) return;
            next = end;
          }
        }
      }
      if (next < 0) return;  // a window without a find
      p = next;
    }
  } catch (...) {
  }
}

void TDrives::FindInEverySector(int32_t driveNumber, int64_t firstSector, int64_t sectorsCount,
                                TFileSystems systems) {
  try {
    if (IsWrongNumber(driveNumber) || sectorsCount <= 0) return;
    const int32_t b = GetBytesPerSector(&List[static_cast<size_t>(driveNumber)]);
    if (b <= 0) return;
    const int64_t chunk = IsFloppy(&List[static_cast<size_t>(driveNumber)]) ? 1 : kChunkSectors;
    const int64_t tail = (kChunkTailBytes + b - 1) / b;
    TByteDynArray buffer;
    if (!SafeSetLength(buffer, (chunk + tail) * b)) return;
    const int64_t chunks = std::max<int64_t>(1, sectorsCount / chunk);
    int64_t examined = 0;
    for (int64_t k = 0; examined < sectorsCount; ++k) {
      const int64_t chunkStart = firstSector + k * chunk;
      PDriveInfo d = &List[static_cast<size_t>(driveNumber)];
      const int64_t driveEnd = d->FirstSector + d->SectorsCount;
      const bool withTail = d->SectorsCount > 0 && chunkStart + chunk + tail <= driveEnd;
      const uint32_t got = ReadSectors(d, chunkStart, withTail ? chunk + tail : chunk, buffer);
      // What was not read must read as nothing: what an earlier chunk left in the buffer would come back as
      // phantom volumes here.
      std::fill(buffer.begin() + std::min<size_t>(got, buffer.size()), buffer.end(), 0);
      for (int64_t j = 0; j < chunk && examined < sectorsCount; ++j, ++examined) {
        int64_t end = 0;
        TryFoundPartition(driveNumber, buffer, j * b, chunkStart + j, systems, false, end);
        ReportProgress(*this, static_cast<double>(k) / static_cast<double>(chunks));
        PumpEvents();
        if (!CanSearch) return;
      }
    }
  } catch (...) {
  }
}

bool TDrives::TryFoundPartition(int32_t driveNumber, const TByteDynArray& buffer, int64_t start, int64_t sector,
                                TFileSystems systems, bool addSuperblockOffset, int64_t& end) {
  end = 0;
  try {
    if (IsWrongNumber(driveNumber)) return false;
    PDriveInfo d = &List[static_cast<size_t>(driveNumber)];
    const int32_t b = GetBytesPerSector(d);
    if (b <= 0) return false;
    TFileSystem fs = TFileSystem::fsUnknown;
    if (!IsPartition(buffer, start, b, fs, addSuperblockOffset, TFileSystems())) return false;
    if (!systems.Empty() && !systems.Has(fs)) return false;
    const TFileSystemReader* reader = ReaderOf(fs);
    if (reader == nullptr || !reader->FoundPartition) return false;

    TDriveInfo record;
    record.Caption = FormatLanguageText(EngineText("e_Drives", 21), {std::to_string(FoundCount + 1)});
    record.Drive = d->Drive;
    record.DriveLetter = "$" + std::to_string(FoundCount);
    record.DriveTypes = d->DriveTypes;
    record.DriveTypes.Exclude(TDriveType::dtPhysical).Include(TDriveType::dtVolume).Include(TDriveType::dtFound);
    record.FileSystem = fs;
    record.DefaultSystem = fs;
    record.FirstSector = sector;
    record.DefaultFirstSector = sector;
    record.WSSInfo = d->WSSInfo;
    record.LVMInfo = d->LVMInfo;
    record.VMInfo = d->VMInfo;
    record.RaidInfo = d->RaidInfo;
    record.DefaultRaidInfo = d->DefaultRaidInfo;
    record.ZFSInfo = d->ZFSInfo;
    record.VMFSInfo = d->VMFSInfo;
    record.DriveIcon = record.DriveTypes.Has(TDriveType::dtRemovable) ? DriveIcons().DiskRemovable
                                                                      : EngineIcons.DiskMounted;
    AllocateMemory(&record);
    bool copy = false;
    if (!reader->FoundPartition(d, &record, buffer, start, sector, addSuperblockOffset, copy)) return false;

    // Only whole volumes of a useful size inside the drive; overflow-safe, as the sizes come from disk.
    if (record.FirstSector < 0 || record.SectorsCount <= 0 || d->SectorsCount <= 0) return false;
    if (record.SectorsCount > d->SectorsCount || record.FirstSector > d->SectorsCount - record.SectorsCount) return false;
    if (record.SectorsCount < (kMinimumBytes + b - 1) / b) return false;

    bool ok = false;
    int32_t n = FindKnownPartition(driveNumber, buffer, start, record.FirstSector, fs, copy, ok);
    if (!ok) return false;
    if (n < 0) {
      if (!GetInfo(&record, true, false, false)) return false;
      if (!record.VolumeName.empty()) record.Caption = record.Caption + " (" + record.VolumeName + ")";
      record.DefaultFirstSector = record.FirstSector;
      n = Add(record, true);
      if (n < 0) return false;
      List[static_cast<size_t>(driveNumber)].Volumes.push_back(n);
      ++FoundCount;
    }
    if (record.SectorsCount > 0) end = record.FirstSector + record.SectorsCount;
    if (OnFound) OnFound(n);
    return true;
  } catch (...) {
    end = 0;
    return false;
  }
}

int32_t TDrives::FindKnownPartition(int32_t driveNumber, const TByteDynArray& buffer, int64_t start,
                                    int64_t firstSector, TFileSystem fileSystem, bool copy, bool& ok) {
  ok = false;
  try {
    if (List.empty()) {
      ok = true;
      return -1;
    }
    if (IsWrongNumber(driveNumber)) return -1;
    const std::string device = List[static_cast<size_t>(driveNumber)].Drive;
    const TFileSystemReader* reader = ReaderOf(fileSystem);
    bool confirmed = false;  // the NTFS check reads the disk: once per position is enough
    for (int32_t i = 0; i < Count(); ++i) {
      const TDriveInfo& l = List[static_cast<size_t>(i)];
      if (l.Drive != device || IsPhysical(&l) || l.FileSystem == TFileSystem::fsUnknown) continue;
      if (l.FirstSector == firstSector) {
        if (copy) return -1;
        ok = true;
        return i;
      }
      if (IsFAT(fileSystem)) {
        // The FAT32 backup boot sector and its neighbours in the reserved area.
        if (std::llabs(l.FirstSector - firstSector) < 32) return -1;
      } else if (fileSystem == TFileSystem::fsExFAT) {
        if (l.FirstSector == firstSector - 12) return -1;  // the backup boot region
      } else if (fileSystem == TFileSystem::fsNTFS) {
        if (l.FirstSector + l.SectorsCount - 1 == firstSector) return -1;  // the backup boot sector
        if (!confirmed) {
          PDriveInfo d = &List[static_cast<size_t>(driveNumber)];
          if (reader == nullptr || (reader->ConfirmFoundPartition &&
                                    !reader->ConfirmFoundPartition(d, buffer, start, firstSector)))
            return -1;
          confirmed = true;
        }
      } else if (fileSystem == TFileSystem::fsReiserFS) {
        const int32_t lb = GetBytesPerSector(&l);
        if (lb > 0 && firstSector == l.FirstSector + 65536 / lb) return -1;
        if (reader != nullptr && reader->IsSuperBlockCopy && reader->IsSuperBlockCopy(l, firstSector)) return -1;
      }
    }
    ok = true;
    return -1;
  } catch (...) {
    ok = false;
    return -1;
  }
}
