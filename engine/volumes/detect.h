#pragma once
// File-system detection: the fixed probe order over the readers' recognisers, and the window probe of a
// drive (its start, the backup boot sectors and superblocks, its end).
//
// Readers register what they offer with one line in their own source file, for example
//   static const bool kRegistered = RegisterFileSystemReader(TProbe::FAT,
//       {&TFAT::IsPartition, &TFAT::GetFileSystem, &TFAT::DescribeDrive});
// A probe whose reader has not registered answers "not mine". (The engine is a static library: a reader's
// object file, and with it its registration, is linked because the analysis dispatch calls into it.)
#include <cstdint>
#include <functional>

#include "engine/core/drive_model.h"

// The recognisers, in the order they are tried; the first that accepts names the file system.
enum class TProbe : uint8_t {
  APFS = 0,
  HFS = 1,  // HFS+ and HFSX
  ExtX = 2,
  XFS = 3,
  Btrfs = 4,
  ReiserFS = 5,
  ZFS = 6,
  UFS1 = 7,
  UFS2 = 8,
  VMFS = 9,
  Hikvision = 10,  // CCTV recorder format
  ReFS = 11,
  exFAT = 12,
  NTFS = 13,
  FAT = 14,
};
inline constexpr int kProbeCount = 15;

struct TFileSystemReader {
  // Whether a file system of this kind starts `start` bytes into the buffer (the superblock offset is
  // already added). Must check its own bounds.
  std::function<bool(const TByteDynArray& buffer, int64_t start)> IsPartition;
  // The variant at the same place (ext2/3/4, FAT12/16/32). Absent: the probe's own file system.
  std::function<TFileSystem(const TByteDynArray& buffer, int64_t start)> GetFileSystem;
  // Fills the drive's information record (and usually VolumeName, SectorsCount, BytesPerSector,
  // aFreeSize); its answer is GetInfo's.
  std::function<bool(PDriveInfo drive, bool canFillClustersUsage)> GetDriveInfo;
  // Btrfs and ZFS: searches the drive itself for a superblock or label (checkMain as the reader defines).
  std::function<bool(PDriveInfo drive, bool checkMain)> IsPartitionOnDrive;
  // Partition search: the size (and, where the header is not the volume's first sector, the start) of the
  // volume whose header the probe accepted at `start` of the buffer, read from `searched` at `sector`.
  // `record` is the found drive being built (FirstSector = sector, Drive and containers of `searched`);
  // with `addSuperblockOffset` the buffer starts at the volume's first sector, otherwise at the header's.
  // `copy` tells a backup copy of the header (which never stands for a volume already listed at that start).
  // Absent: the search finds no volume of this kind.
  std::function<bool(PDriveInfo searched, PDriveInfo record, const TByteDynArray& buffer, int64_t start,
                     int64_t sector, bool addSuperblockOffset, bool& copy)>
      FoundPartition;
  // Partition search: whether a header found at `firstSector` of `searched` is confirmed by the structure
  // it points at (NTFS: a file record where its file table should start). Asked only when the device
  // already lists volumes; absent: confirmed.
  std::function<bool(PDriveInfo searched, const TByteDynArray& buffer, int64_t start, int64_t firstSector)>
      ConfirmFoundPartition;
  // Partition search: whether a superblock at `sector` is a copy kept inside the listed volume (ReiserFS's
  // journal). Absent: never.
  std::function<bool(const TDriveInfo& listed, int64_t sector)> IsSuperBlockCopy;
};

// Installs (or, with an empty record, removes) the reader of one probe. Returns true so that it can
// initialise a static.
bool RegisterFileSystemReader(TProbe probe, TFileSystemReader reader);
const TFileSystemReader& FileSystemReaderOf(TProbe probe);

// The probe that recognises a file system (FAT12/16/32 → FAT, ext2/3/4 → ExtX); fsUnknown has none (-1).
int ProbeOf(TFileSystem fileSystem);

// Byte offset of a probe's superblock from the start of a file system, with and without superblock
// offsets (without, the buffer already starts at the superblock's sector).
int64_t SuperblockOffset(TProbe probe, bool addSuperblockOffset, int32_t bytesPerSector);

// The probe over a buffer: true and `fileSystem` set when a recogniser admitted by `filter` (empty = all)
// accepts the buffer at `start`; false and `fileSystem` unchanged otherwise.
bool IsPartition(const TByteDynArray& buffer, int64_t start, int32_t bytesPerSector, TFileSystem& fileSystem,
                 bool addSuperblockOffset, TFileSystems filter);

// One window probe of a drive at `sectorOffset` (relative to FirstSector). Exposed for tests; GetInfo
// (TDrives::GetInfo) runs the documented sequence of them.
bool ProbeDriveWindow(PDriveInfo drive, int64_t sectorOffset, bool addSuperblockOffset, TFileSystems filter);
