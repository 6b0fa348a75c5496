#pragma once
// The partition-recovery scan's table of reader hooks, one row per kind the scan can look for
// (TPartRecAnalyseType), beside the reader table of readers.h.
//
// The scan (engine/volumes/partition_recovery.cpp) reads every sector of a drive once and hands each block
// and each sector to the rows of the kinds the user chose. A reader fills its own row from a static
// registrar in its own source file, exactly as it registers its TReaderOps:
//
//   const bool kPartRecRegistered = [] {
//     TPartRecHooks hooks;
//     hooks.AnalyseForNewDrive = [](std::span<const uint8_t> buf, int64_t start, int drive, int64_t sector) {...};
//     hooks.AnalyseSector = [](std::span<const uint8_t> buf, int64_t start, int subDrive, int64_t sector, bool) {...};
//     RegisterPartRecHooks(TPartRecAnalyseType::atFAT, hooks);
//     return true;
//   }();
//
// A kind without a row, and an empty hook of a row, does nothing. engine/core never includes a reader.
//
// What a reader may use during the scan: Drives.PartRecInfo (MainDrive, Volumes, FoundDrives,
// DefaultFATSystem, LastNTFSFileIsSystem), Drives.PartRecAddSubdrive, Drives.PartRecApplyFoundDriveInfoToDrive
// and Drives.PartRecCheckSubDrivesForEnd (drives.h). The usual attach step of AnalyseForNewDrive: walk
// FoundDrives from the last entry to the first, take the first entry of the reader's file system whose end
// (FirstSector + SectorsCount) is not below the current device sector (the scanned drive's FirstSector +
// `sector`), add a sub-drive of that file system under MainDrive, apply the entry to it, analyse the new
// sub-drive with the reader's own analysis, and stop.
//
// Buffers are only valid during the call: the next block overwrites them. Drive numbers are indexes of the
// drive list; every sector number is 64-bit and passed on unchanged however large.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/analysis.h"

inline constexpr int kPartRecAnalyseTypeCount = 15;
static_assert(static_cast<int>(TPartRecAnalyseType::atDeep) == kPartRecAnalyseTypeCount - 1);
static_assert(static_cast<int>(TPartRecAnalyseType::atFAT) == 0 && static_cast<int>(TPartRecAnalyseType::atNTFS) == 2 &&
              static_cast<int>(TPartRecAnalyseType::atZFS) == 10 && static_cast<int>(TPartRecAnalyseType::atHikvision) == 13);

// Sectors per block of the scan.
inline constexpr int64_t kPartRecBlockSectors = 256;
// Sectors of the drive kept behind a block for the per-sector hooks (a header or an end pattern may reach
// past the block's last sector).
inline constexpr int64_t kPartRecLookaheadSectors = 16;

struct TPartRecHooks {
  // Once, before any sector is read: clear the reader's scan state. `mainDrive` is the drive being scanned.
  // Not called for atFAT, atExFAT and atNTFS: the engine opens their collecting sub-drives instead.
  std::function<void(int mainDrive)> DoBeforeAnalyse;

  // Once per scanned drive, before its first block (RAID-Z pools are scanned member by member).
  std::function<void(int innerDrive)> DoBeforeInnerDrive;

  // Once per block of kPartRecBlockSectors sectors, before its sectors are passed one by one. `block` is the
  // whole block (256 x the scanned drive's bytes per sector; zeros where the drive ends or a read failed),
  // `sector` the device sector of its first byte (the scanned drive's FirstSector + 256 x block number).
  // `mainDrive` is the drive asked for, `scannedDrive` the drive read (they differ only for a RAID-Z member).
  std::function<void(std::span<const uint8_t> block, int mainDrive, int scannedDrive, int64_t sector)> AnalyseSectors;

  // Once per sector, in the order of the kinds: `buf[start]` is the sector, followed in `buf` by the rest of
  // its block and up to kPartRecLookaheadSectors further sectors (zeros past the drive's end); `sector` is
  // its number in `scannedDrive`. A reader attaches here, as a sub-drive, a volume that covers the sector.
  // Deep analysis carves here.
  std::function<void(std::span<const uint8_t> buf, int64_t start, int scannedDrive, int64_t sector)> AnalyseForNewDrive;

  // FAT, exFAT, NTFS: once per sector for every sub-drive of the scanned drive that is still open
  // (CanBeAnalysed) and of this reader's file system. `sector` is the sector's position inside the sub-drive
  // (negative before its start). `canCheckNewDrive` is true only for the first NTFS sub-drive called for the
  // sector (always true for the others).
  std::function<void(std::span<const uint8_t> buf, int64_t start, int subDrive, int64_t sector, bool canCheckNewDrive)>
      AnalyseSector;

  // Once per scanned drive after its last examined sector (`lastSector`, relative to it), also when the scan
  // was cancelled. Deep analysis closes the file it is carving here.
  std::function<void(int mainDrive, int innerDrive, int64_t lastSector)> DoAfterInnerDrive;

  // Once, after the scan, by TDrives::PartRecDoAfterAnalyse in its order (ext and Btrfs before empty
  // sub-drives are deleted, the others after).
  std::function<void(int mainDrive)> DoAfterAnalyse;

  // NTFS: a collecting sub-drive was fitted to a partition-table entry; read its header. Empty: the engine
  // reads it through the detection registry (GetDriveInfo).
  std::function<void(int subDrive)> DriveAdded;
  // ext, UFS: the scan has passed the end of a sub-drive of this reader's file system.
  std::function<void(int subDrive)> DriveAnalysed;
  // NTFS: prepares a new sub-drive for its records, and places what is left of them after the scan.
  std::function<void(int drive)> DriveDoBeforeAnalyse;
  std::function<void(int drive)> DriveDoAfterAnalyse;

  // ZFS: the existing member drives of a RAID-Z pool drive, scanned instead of the pool; empty: the pool.
  std::function<std::vector<int>(int poolDrive)> ScanDrives;
};

// Installs a kind's row (an empty record removes it); a later registration replaces an earlier one.
// Returns true so that it can initialise a static.
bool RegisterPartRecHooks(TPartRecAnalyseType kind, const TPartRecHooks& hooks);
// The row of a kind; nullptr when nothing was registered.
const TPartRecHooks* PartRecHooksFor(TPartRecAnalyseType kind);
// The file systems a kind's new-partition test may report (FAT: FAT12/16/32; atDeep: none).
TFileSystems PartRecFileSystemsOf(TPartRecAnalyseType kind);
// The kind that looks for a file system; false for fsUnknown.
bool PartRecKindOf(TFileSystem fileSystem, TPartRecAnalyseType& kind);

// Tests: the whole table, to put back what a test replaced with fakes.
std::vector<TPartRecHooks> SavePartRecHooksForTests();
void RestorePartRecHooksForTests(const std::vector<TPartRecHooks>& saved);
void ClearPartRecHooksForTests();
