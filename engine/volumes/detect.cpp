/*
 * Works out which file system a drive or byte buffer holds. A fixed table, indexed by probe, holds
 * each reader's hooks, which readers install at static initialisation. IsPartition walks the table
 * in probe order, skipping probes that have no recogniser or that the filter rejects; the first
 * recogniser that accepts names the file system. ProbeDriveWindow reads a 136-sector window and,
 * at the drive's start, falls back to backup boot sectors, the drive's last sectors and Btrfs or
 * ZFS drive searches. TDrives::GetInfo runs a series of such windows and then asks the matched
 * reader's GetDriveInfo to fill the drive's record.
 */
#include "engine/volumes/detect.h"

#include <array>

#include "engine/core/drives.h"
#include "engine/core/sectors.h"
#include "foundation/buffers.h"

namespace {

// With 512-byte sectors the window is 69632 bytes, which still leaves 4096 bytes after the
// 65536-byte superblock offset of Btrfs, ReiserFS and UFS2.
constexpr int64_t kWindowSectors = 136;

std::array<TFileSystemReader, kProbeCount>& Registry() {
  // A function-local static is built on first use, so a registration made from another file's
  // static initialiser never finds the table unconstructed.
  static std::array<TFileSystemReader, kProbeCount> readers;
  return readers;
}

// Each probe maps to one file system; ExtX stands for ext2 and FAT for FAT12, and GetFileSystem or
// Admits deal with the other variants.
TFileSystem OwnFileSystem(TProbe probe) {
  switch (probe) {
    case TProbe::APFS: return TFileSystem::fsAPFS;
    case TProbe::HFS: return TFileSystem::fsHFS;
    case TProbe::ExtX: return TFileSystem::fsExt2;
    case TProbe::XFS: return TFileSystem::fsXFS;
    case TProbe::Btrfs: return TFileSystem::fsBtrfs;
    case TProbe::ReiserFS: return TFileSystem::fsReiserFS;
    case TProbe::ZFS: return TFileSystem::fsZFS;
    case TProbe::UFS1: return TFileSystem::fsUFS1;
    case TProbe::UFS2: return TFileSystem::fsUFS2;
    case TProbe::VMFS: return TFileSystem::fsVMFS;
    case TProbe::Hikvision: return TFileSystem::fsHikvisionFS;
    case TProbe::ReFS: return TFileSystem::fsReFS;
    case TProbe::exFAT: return TFileSystem::fsExFAT;
    case TProbe::NTFS: return TFileSystem::fsNTFS;
    case TProbe::FAT: return TFileSystem::fsFAT12;
  }
  return TFileSystem::fsUnknown;
}

// Whether the filter admits a probe: any variant of ext or FAT counts.
bool Admits(TFileSystems filter, TProbe probe) {
  // An empty filter admits every probe.
  if (filter.Empty()) return true;
  switch (probe) {
    case TProbe::ExtX:
      return filter.Has(TFileSystem::fsExt2) || filter.Has(TFileSystem::fsExt3) || filter.Has(TFileSystem::fsExt4);
    case TProbe::FAT:
      return filter.Has(TFileSystem::fsFAT12) || filter.Has(TFileSystem::fsFAT16) || filter.Has(TFileSystem::fsFAT32);
    default:
      return filter.Has(OwnFileSystem(probe));
  }
}

bool IsFAT(TFileSystem fs) {
  return fs == TFileSystem::fsFAT12 || fs == TFileSystem::fsFAT16 || fs == TFileSystem::fsFAT32;
}

}  // namespace

bool RegisterFileSystemReader(TProbe probe, TFileSystemReader reader) {
  // The enum value is the row index, so a later registration replaces an earlier one for the same
  // probe.
  Registry()[static_cast<size_t>(probe)] = std::move(reader);
  return true;
}

const TFileSystemReader& FileSystemReaderOf(TProbe probe) { return Registry()[static_cast<size_t>(probe)]; }

int ProbeOf(TFileSystem fs) {
  switch (fs) {
    case TFileSystem::fsFAT12:
    case TFileSystem::fsFAT16:
    case TFileSystem::fsFAT32:
      return static_cast<int>(TProbe::FAT);
    case TFileSystem::fsExt2:
    case TFileSystem::fsExt3:
    case TFileSystem::fsExt4:
      return static_cast<int>(TProbe::ExtX);
    case TFileSystem::fsUnknown:
      return -1;
    default:
      break;
  }
  // Any other file system belongs to the first probe whose own file system matches it.
  for (int p = 0; p < kProbeCount; ++p)
    if (OwnFileSystem(static_cast<TProbe>(p)) == fs) return p;
  return -1;
}

int64_t SuperblockOffset(TProbe probe, bool addSuperblockOffset, int32_t bytesPerSector) {
  switch (probe) {
    case TProbe::ExtX:
      if (addSuperblockOffset) return 1024;
      // Without the offset, the buffer starts at the sector that holds the superblock. With
      // 512-byte sectors, 1024 % 512 = 0; with 4096-byte sectors the superblock sits 1024 bytes
      // into the first sector.
      return bytesPerSector > 0 ? 1024 % bytesPerSector : 0;
    case TProbe::Btrfs:
    case TProbe::ReiserFS:
    case TProbe::UFS2:
      return addSuperblockOffset ? 65536 : 0;
    case TProbe::ZFS:
      return addSuperblockOffset ? 16384 : 0;
    case TProbe::UFS1:
      return addSuperblockOffset ? 8192 : 0;
    case TProbe::Hikvision:
      return addSuperblockOffset ? 512 : 0;
    default:
      return 0;
  }
}

bool IsPartition(const TByteDynArray& buffer, int64_t start, int32_t bytesPerSector, TFileSystem& fileSystem,
                 bool addSuperblockOffset, TFileSystems filter) {
  // A recogniser that throws ends the whole walk with false, and `fileSystem` stays untouched.
  try {
    for (int p = 0; p < kProbeCount; ++p) {
      const TProbe probe = static_cast<TProbe>(p);
      const TFileSystemReader& reader = Registry()[static_cast<size_t>(p)];
      if (!reader.IsPartition || !Admits(filter, probe)) continue;
      const int64_t at = start + SuperblockOffset(probe, addSuperblockOffset, bytesPerSector);
      if (!reader.IsPartition(buffer, at)) continue;
      // Without GetFileSystem, the probe's representative file system is reported.
      fileSystem = reader.GetFileSystem ? reader.GetFileSystem(buffer, at) : OwnFileSystem(probe);
      return true;
    }
  } catch (...) {
  }
  return false;
}

bool ProbeDriveWindow(PDriveInfo drive, int64_t sectorOffset, bool addSuperblockOffset, TFileSystems filter) {
  if (drive == nullptr) return false;
  try {
    const int32_t b = Drives.GetBytesPerSector(drive);
    TByteDynArray buffer;
    // A sector size of zero or less, or a failed allocation, means nothing is probed.
    if (b <= 0 || !SafeSetLength(buffer, kWindowSectors * b)) return false;
    ReadSectors(drive, drive->FirstSector + sectorOffset, kWindowSectors, buffer, true);
    TFileSystem fs = TFileSystem::fsUnknown;
    // Superblock offsets apply only at the drive's start; a window at a recorded superblock sector
    // already begins at that superblock.
    bool hit = IsPartition(buffer, 0, b, fs, sectorOffset == 0 && addSuperblockOffset, TFileSystems());
    // The fallbacks run only for the drive's start, in this order: the FAT backup boot sector at
    // sector 6, the exFAT backup at sector 12, then the drive's end.
    if (!hit && sectorOffset == 0) {
      TFileSystem candidate = TFileSystem::fsUnknown;
      // The variant must match as well, so another recogniser that accepts sector 6 does not
      // count.
      if (IsPartition(buffer, 6 * int64_t{b}, b, candidate, false, TFileSystems()) && IsFAT(candidate)) {
        hit = true;
      } else if (IsPartition(buffer, 12 * int64_t{b}, b, candidate, false, TFileSystems()) &&
                 candidate == TFileSystem::fsExFAT) {
        hit = true;
      } else {
        // The last four sectors, read over the start of the window. A drive of unknown or tiny size has
        // no end to read.
        if (drive->SectorsCount >= 4)
          ReadSectors(drive, drive->FirstSector + drive->SectorsCount - 4, 4, buffer, true);
        // After the re-read, sectors 0 to 3 of the buffer hold the drive's last four sectors.
        // Index 3 is the last sector and index 0 is the fourth from the end.
        if (drive->SectorsCount >= 4 && IsPartition(buffer, 3 * int64_t{b}, b, candidate, false, TFileSystems()) &&
            (candidate == TFileSystem::fsNTFS || candidate == TFileSystem::fsReFS)) {
          hit = true;
        } else if (drive->SectorsCount >= 4 && IsPartition(buffer, 0, b, candidate, false, TFileSystems()) &&
                   candidate == TFileSystem::fsHFS) {
          hit = true;
        } else if (const auto& btrfs = FileSystemReaderOf(TProbe::Btrfs).IsPartitionOnDrive;
                   btrfs && btrfs(drive, false)) {
          candidate = TFileSystem::fsBtrfs;
          hit = true;
        } else if (const auto& zfs = FileSystemReaderOf(TProbe::ZFS).IsPartitionOnDrive; zfs && zfs(drive, false)) {
          candidate = TFileSystem::fsZFS;
          hit = true;
        }
      }
      // `candidate` replaces `fs` only when one of the fallbacks succeeded.
      if (hit) fs = candidate;
    }
    // A hit is reported even when the filter rejects the file system; the filter only decides
    // whether FileSystem is written.
    if (hit && (filter.Empty() || filter.Has(fs))) drive->FileSystem = fs;
    return hit;
  } catch (...) {
    return false;
  }
}

bool TDrives::GetInfo(PDriveInfo drive, bool canGetFloppy, bool canGetIfAnalyzed, bool canFillClustersUsage) {
  if (drive == nullptr) return false;
  try {
    if (!canGetFloppy && IsFloppy(drive)) return false;
    // A drive that already has a BytesPerSector is treated as analysed and reported as a success.
    if (!canGetIfAnalyzed && drive->BytesPerSector != 0) return true;
    bool hit = ProbeDriveWindow(drive, 0, true, TFileSystems());
    const TFileSystems ext{TFileSystem::fsExt2, TFileSystem::fsExt3, TFileSystem::fsExt4};
    // The recorded superblock sectors come next, each probed with a filter that admits only its
    // own file system.
    if (!hit && drive->ExtXInfo.SuperBlockSector > 0)
      hit = ProbeDriveWindow(drive, drive->ExtXInfo.SuperBlockSector, false, ext);
    if (!hit && drive->ReiserFSInfo.SuperBlockSector > 0)
      hit = ProbeDriveWindow(drive, drive->ReiserFSInfo.SuperBlockSector, false, TFileSystems{TFileSystem::fsReiserFS});
    if (!hit && drive->XFSInfo.SuperBlockSector > 0)
      hit = ProbeDriveWindow(drive, drive->XFSInfo.SuperBlockSector, false, TFileSystems{TFileSystem::fsXFS});
    if (!hit && drive->UFSInfo.SuperBlockSector > 0)
      hit = ProbeDriveWindow(drive, drive->UFSInfo.SuperBlockSector, false,
                             TFileSystems{TFileSystem::fsUFS1, TFileSystem::fsUFS2});
    if (!hit) {
      const int32_t b = GetBytesPerSector(drive);
      // The VMFS window sits at byte 1 MiB; with 512-byte sectors that is sector 2048.
      if (b > 0) hit = ProbeDriveWindow(drive, 0x100000 / b, false, TFileSystems{TFileSystem::fsVMFS});
    }
    bool result = false;
    if (hit) {
      // ProbeOf maps variants such as ext4 or FAT32 back to their shared reader.
      const int probe = ProbeOf(drive->FileSystem);
      if (probe >= 0) {
        const TFileSystemReader& reader = FileSystemReaderOf(static_cast<TProbe>(probe));
        if (reader.GetDriveInfo) result = reader.GetDriveInfo(drive, canFillClustersUsage);
      }
    }
    // Fills the sector size when the reader did not set one, as long as the drive has sectors.
    if (drive->BytesPerSector <= 0 && drive->SectorsCount > 0) drive->BytesPerSector = GetBytesPerSector(drive);
    return result;
  } catch (...) {
    return false;
  }
}
