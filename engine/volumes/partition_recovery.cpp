// The partition-recovery scan and the drive list's bookkeeping during it. The scan reads the drive once and
// lets the chosen kinds' hooks (engine/core/partrec_hooks.h) look at every block and sector; the
// bookkeeping turns boot sectors and superblocks into candidates (PartRecInfo.FoundDrives), fits the
// collecting FAT, exFAT and NTFS sub-drives to partition-table entries, finishes sub-drives the scan has
// passed and tidies up afterwards.
#include "engine/volumes/partition_recovery.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/partrec_hooks.h"
#include "engine/core/sectors.h"
#include "engine/volumes/detect.h"
#include "foundation/buffers.h"

namespace {

using A = TPartRecAnalyseType;
using F = TFileSystem;

// A candidate smaller than this is no partition worth offering.
constexpr int64_t kMinimumBytes = 10485760;
// The collecting FAT sub-drive is FAT32 above this size.
constexpr int64_t kFAT16LargestBytes = 2147483648LL;

bool Chosen(A kind) { return PartRecAnalyseInfo.AnalyseTypes.Has(kind); }

// The hooks of a kind when it is chosen and registered.
const TPartRecHooks* ChosenHooks(A kind) { return Chosen(kind) ? PartRecHooksFor(kind) : nullptr; }

bool IsFAT(F fs) { return fs == F::fsFAT12 || fs == F::fsFAT16 || fs == F::fsFAT32; }

TDriveInfo* DriveOf(int number) {
  return Drives.IsWrongNumber(number) ? nullptr : &Drives.List[static_cast<size_t>(number)];
}

// The detection registry's row of a file system.
const TFileSystemReader* RegistryOf(F fs) {
  const int probe = ProbeOf(fs);
  return probe < 0 ? nullptr : &FileSystemReaderOf(static_cast<TProbe>(probe));
}

// Reads a drive record's header through the detection registry; false when there is no reader.
bool ReadHeader(TDriveInfo& drive, bool fillTable) {
  const TFileSystemReader* r = RegistryOf(drive.FileSystem);
  if (r == nullptr || !r->GetDriveInfo) return false;
  try {
    return r->GetDriveInfo(&drive, fillTable);
  } catch (...) {
    return false;
  }
}

void CopyContainers(const TDriveInfo& from, TDriveInfo& to) {
  to.WSSInfo = from.WSSInfo;
  to.LVMInfo = from.LVMInfo;
  to.VMInfo = from.VMInfo;
  to.RaidInfo = from.RaidInfo;
  to.DefaultRaidInfo = to.RaidInfo;
}

// A drive's sub-drives, or a FoundDrives entry, already stand at `firstSector` with this file system.
bool Taken(int drive, int64_t firstSector, F fs) {
  if (const TDriveInfo* d = DriveOf(drive))
    for (size_t i = d->SubDrives.size(); i-- > 0;)
      if (const TDriveInfo* k = DriveOf(d->SubDrives[i]); k && k->FirstSector == firstSector && k->FileSystem == fs)
        return true;
  const auto& found = Drives.PartRecInfo.FoundDrives;
  for (size_t i = found.size(); i-- > 0;)
    if (found[i].FirstSector == firstSector && found[i].FileSystem == fs) return true;
  return false;
}

// An NTFS boot sector at the end of a volume already known (sub-drive or candidate) is that volume's backup.
bool IsNTFSBackup(int drive, int64_t firstSector) {
  // mkntfs writes one sector fewer than the partition holds, the backup in the partition's last sector.
  auto ends = [firstSector](const TDriveInfo& v) {
    if (v.FileSystem != F::fsNTFS || v.SectorsCount <= 0 || firstSector < 0) return false;
    const int64_t from = firstSector - v.SectorsCount;
    return from == v.FirstSector || from + 1 == v.FirstSector;
  };
  if (const TDriveInfo* d = DriveOf(drive))
    for (int32_t s : d->SubDrives)
      if (const TDriveInfo* k = DriveOf(s); k && ends(*k)) return true;
  for (const TDriveInfo& f : Drives.PartRecInfo.FoundDrives)
    if (ends(f)) return true;
  return false;
}

uint64_t U(const TByteDynArray& buf, int64_t start, int64_t offset, int length) {
  return ReadIntFromBuffer(buf, start + offset, length, 1);
}

// The kind's row when registered (chosen or not): sub-drives of a kind's file system are served by it.
const TPartRecHooks* HooksOfFileSystem(F fs) {
  A kind;
  return PartRecKindOf(fs, kind) ? PartRecHooksFor(kind) : nullptr;
}

}  // namespace

// ---- Bookkeeping ---------------------------------------------------------------------------------------

void TDrives::PartRecClearInfo(int32_t driveNumber) {
  PartRecInfo.MainDrive = driveNumber;
  PartRecInfo.Volumes.clear();
  PartRecInfo.FoundDrives.clear();
  try {
    PartRecInfo.Volumes = GetPhysicalDriveVolumes(driveNumber, false);
    const int64_t size = GetSize(driveNumber, false);
    if (IsFloppy(driveNumber))
      PartRecInfo.DefaultFATSystem = F::fsFAT12;
    else
      PartRecInfo.DefaultFATSystem = size == 0 || size > kFAT16LargestBytes ? F::fsFAT32 : F::fsFAT16;
    PartRecInfo.LastNTFSFileIsSystem = false;
  } catch (...) {
  }
}

int32_t TDrives::PartRecAddSubdrive(int32_t parentDrive, TFileSystem fileSystem) {
  try {
    if (IsWrongNumber(parentDrive)) return -1;
    const int32_t n = AddSubdrive(parentDrive, List[static_cast<size_t>(parentDrive)].DriveIcon);
    if (IsWrongNumber(n)) return -1;
    const TDriveInfo& parent = List[static_cast<size_t>(parentDrive)];
    TDriveInfo& k = List[static_cast<size_t>(n)];
    k.FileSystem = fileSystem;
    k.DefaultSystem = fileSystem;
    k.DriveTypes = parent.DriveTypes - TDriveType::dtPhysical + TDriveType::dtVolume;
    CopyContainers(parent, k);
    Files.DoBeforeAnalyse(n);
    if (fileSystem == F::fsNTFS)
      if (const TPartRecHooks* h = PartRecHooksFor(A::atNTFS); h && h->DriveDoBeforeAnalyse) h->DriveDoBeforeAnalyse(n);
    return n;
  } catch (...) {
    return -1;
  }
}

void TDrives::PartRecApplyFoundDriveInfoToDrive(int32_t driveNumber, int32_t foundDriveNumber) {
  try {
    auto& found = PartRecInfo.FoundDrives;
    if (IsWrongNumber(driveNumber) || foundDriveNumber < 0 || static_cast<size_t>(foundDriveNumber) >= found.size())
      return;
    TDriveInfo& f = found[static_cast<size_t>(foundDriveNumber)];
    TDriveInfo& n = List[static_cast<size_t>(driveNumber)];
    n.FileSystem = f.FileSystem;
    n.FirstSector = f.FirstSector;
    n.BytesPerSector = f.BytesPerSector;
    n.SectorsCount = f.SectorsCount;
    n.aFreeSize = f.aFreeSize;
    n.VolumeName = f.VolumeName;
    n.WSSInfo = f.WSSInfo;
    n.LVMInfo = f.LVMInfo;
    n.VMInfo = f.VMInfo;
    n.RaidInfo = f.RaidInfo;
    CopySystemsInfo(f, n);
    n.DefaultSystem = n.FileSystem;
    n.DefaultFirstSector = n.FirstSector;
    n.DefaultBytesPerSector = n.BytesPerSector;
    n.DefaultSectorsCount = n.SectorsCount;
    const int64_t bps = n.BytesPerSector > 0 ? n.BytesPerSector : 0;
    auto blocks = [bps](int64_t blockSize) { return bps > 0 ? blockSize / bps : 0; };
    switch (n.FileSystem) {
      case F::fsFAT12: case F::fsFAT16: case F::fsFAT32: n.DefaultSectorsPerCluster = n.FATInfo.SectorsPerCluster; break;
      case F::fsExFAT: n.DefaultSectorsPerCluster = n.exFATInfo.SectorsPerCluster; break;
      case F::fsNTFS: n.DefaultSectorsPerCluster = n.NTFSInfo.SectorsPerCluster; break;
      case F::fsReFS: n.DefaultSectorsPerCluster = n.ReFSInfo.SectorsPerCluster; break;
      case F::fsAPFS: n.DefaultSectorsPerCluster = blocks(n.APFSInfo.BlockSize); break;
      case F::fsHFS: n.DefaultSectorsPerCluster = blocks(n.HFSInfo.BlockSize); break;
      case F::fsExt2: case F::fsExt3: case F::fsExt4: n.DefaultSectorsPerCluster = blocks(n.ExtXInfo.BlockSize); break;
      case F::fsXFS: n.DefaultSectorsPerCluster = blocks(n.XFSInfo.BlockSize); break;
      case F::fsReiserFS: n.DefaultSectorsPerCluster = blocks(n.ReiserFSInfo.BlockSize); break;
      case F::fsUFS1: case F::fsUFS2: n.DefaultSectorsPerCluster = blocks(n.UFSInfo.BlockSize); break;
      default: break;  // Btrfs, ZFS, VMFS and the recorder format keep theirs
    }
    n.CanBeAnalysed = true;
    found.erase(found.begin() + foundDriveNumber);
  } catch (...) {
  }
}

void TDrives::PartRecCheckForExistPartition(int32_t driveNumber, int64_t sectorNumber, const TByteDynArray&,
                                            int64_t) {
  try {
    if (IsWrongNumber(driveNumber) || sectorNumber == 0) return;
    // The table's entries are device sectors; the scan counts from the drive's start.
    const int64_t device = List[static_cast<size_t>(driveNumber)].FirstSector + sectorNumber;
    int32_t volume = -1;
    for (int32_t v : PartRecInfo.Volumes)
      if (!IsWrongNumber(v) && List[static_cast<size_t>(v)].FirstSector == device) {
        volume = v;
        break;
      }
    if (volume < 0) return;

    const F fatSystem = PartRecInfo.DefaultFATSystem;
    int32_t fat = -1, exfat = -1, ntfs = -1;
    for (int32_t s : List[static_cast<size_t>(driveNumber)].SubDrives) {
      if (fat >= 0 && exfat >= 0 && ntfs >= 0) break;
      // A sub-drive the scan has already passed sees no more sectors: fitted to this entry it would leave the
      // partition to a collecting sub-drive that knows nothing of where it starts.
      if (IsWrongNumber(s) || !IsEmpty(s) || !List[static_cast<size_t>(s)].CanBeAnalysed) continue;
      const F fs = List[static_cast<size_t>(s)].FileSystem;
      if (fs == fatSystem) fat = s;
      else if (fs == F::fsExFAT) exfat = s;
      else if (fs == F::fsNTFS) ntfs = s;
    }
    const struct {
      A Kind;
      F FileSystem;
      int32_t SubDrive;
    } kinds[] = {{A::atFAT, fatSystem, fat}, {A::atExFAT, F::fsExFAT, exfat}, {A::atNTFS, F::fsNTFS, ntfs}};
    for (const auto& k : kinds) {
      if (!Chosen(k.Kind)) continue;
      int32_t s = k.SubDrive;
      if (IsWrongNumber(s)) s = PartRecAddSubdrive(driveNumber, k.FileSystem);
      if (IsWrongNumber(s) || IsWrongNumber(volume)) continue;
      const TDriveInfo v = List[static_cast<size_t>(volume)];
      TDriveInfo& d = List[static_cast<size_t>(s)];
      d.FileSystem = k.FileSystem;
      d.DefaultSystem = k.FileSystem;
      CopyContainers(v, d);
      d.FirstSector = device;
      d.SectorsCount = v.SectorsCount;
      d.DefaultFirstSector = d.FirstSector;
      d.DefaultSectorsCount = d.SectorsCount;
      if (k.Kind == A::atNTFS) {
        if (const TPartRecHooks* h = PartRecHooksFor(A::atNTFS); h && h->DriveAdded) {
          h->DriveAdded(s);
          continue;
        }
      }
      ReadHeader(d, true);
      // The header read fills the kind's record; the sub-drive stays a drive of the kind it collects.
      if (!(k.Kind == A::atFAT ? IsFAT(d.FileSystem) : d.FileSystem == k.FileSystem)) d.FileSystem = k.FileSystem;
    }
  } catch (...) {
  }
}

void TDrives::PartRecCheckForNewPartition(int32_t driveNumber, int64_t sectorNumber, const TByteDynArray& buffer,
                                          int64_t start, TFileSystems systems) {
  try {
    if (IsWrongNumber(driveNumber) || start < 0) return;
    const TDriveInfo& d = List[static_cast<size_t>(driveNumber)];
    const int32_t b = GetBytesPerSector(&d);
    if (b <= 0) return;
    F fs = F::fsUnknown;
    if (!IsPartition(buffer, start, b, fs, false, systems)) return;
    A kind;
    if (!PartRecKindOf(fs, kind) || !Chosen(kind) || fs == F::fsHikvisionFS) return;

    // What is needed of the scanned drive is taken now: a reader's header read lets window messages run.
    const int64_t driveFirst = d.FirstSector;
    TDriveInfo x;
    x.Drive = d.Drive;
    x.DriveTypes = d.DriveTypes - TDriveType::dtPhysical + TDriveType::dtVolume;
    x.FileSystem = fs;
    x.FirstSector = d.FirstSector + sectorNumber;
    x.BytesPerSector = b;
    CopyContainers(d, x);

    switch (kind) {
      case A::atFAT: {
        if (Taken(driveNumber, x.FirstSector, fs) || Taken(driveNumber, x.FirstSector - 6, fs)) return;
        const uint64_t small = U(buffer, start, 19, 2), large = U(buffer, start, 32, 4);
        if ((small != 0) == (large != 0)) return;
        x.SectorsCount = static_cast<int64_t>(small + large);
        if (U(buffer, start, 11, 2) == 0 || U(buffer, start, 13, 1) == 0) return;
        if (!ReadHeader(x, true)) return;
        break;
      }
      case A::atExFAT: {
        if (Taken(driveNumber, x.FirstSector, fs) || Taken(driveNumber, x.FirstSector - 12, fs)) return;
        const uint64_t length = U(buffer, start, 72, 8);
        if (length > static_cast<uint64_t>(INT64_MAX)) return;
        x.SectorsCount = static_cast<int64_t>(length);
        if (U(buffer, start, 108, 1) == 0 || U(buffer, start, 109, 1) == 0) return;
        if (!ReadHeader(x, false)) return;
        break;
      }
      case A::atNTFS: {
        if (Taken(driveNumber, x.FirstSector, fs) || IsNTFSBackup(driveNumber, x.FirstSector)) return;
        const uint64_t sectors = U(buffer, start, 40, 8);
        if (sectors > static_cast<uint64_t>(INT64_MAX)) return;
        x.SectorsCount = static_cast<int64_t>(sectors);
        if (U(buffer, start, 11, 2) == 0 || U(buffer, start, 13, 1) == 0) return;
        ReadHeader(x, false);  // fills what it can; the boot sector alone decides
        break;
      }
      default: {
        const TFileSystemReader* r = RegistryOf(fs);
        if (r == nullptr || !r->FoundPartition) return;
        if (kind == A::atReiserFS && r->IsSuperBlockCopy) {
          for (int32_t s : d.SubDrives)
            if (const TDriveInfo* k = DriveOf(s); k && r->IsSuperBlockCopy(*k, x.FirstSector)) return;
          for (const TDriveInfo& f : PartRecInfo.FoundDrives)
            if (r->IsSuperBlockCopy(f, x.FirstSector)) return;
        }
        bool copy = false;
        if (!r->FoundPartition(&List[static_cast<size_t>(driveNumber)], &x, buffer, start, driveFirst + sectorNumber,
                               false, copy))
          return;
        if (x.FirstSector < driveFirst) return;
        if (Taken(driveNumber, x.FirstSector, fs)) return;
        const bool read = ReadHeader(x, false);
        if (kind == A::atAPFS && (!read || x.APFSInfo.Volumes.empty() || x.APFSInfo.IsContainerBroken)) return;
        if (kind == A::atZFS && !IsWrongNumber(PartRecInfo.MainDrive))
          for (int32_t s : List[static_cast<size_t>(PartRecInfo.MainDrive)].SubDrives)
            if (const TDriveInfo* k = DriveOf(s); k && k->FileSystem == F::fsZFS &&
                                                  k->ZFSInfo.Pool.PoolGuid == x.ZFSInfo.Pool.PoolGuid)
              return;
        break;
      }
    }
    // Sizes come from disk: compared without overflow.
    if (x.SectorsCount <= 0 || x.SectorsCount < (kMinimumBytes + b - 1) / b) return;
    x.FileSystem = fs;
    PartRecInfo.FoundDrives.push_back(std::move(x));
  } catch (...) {
  }
}

void TDrives::PartRecCheckSubDrivesForEnd(int64_t sectorNumber, bool deleteNTFSTruncated) {
  try {
    const int32_t m = PartRecInfo.MainDrive;
    if (IsWrongNumber(m)) return;
    const int64_t here = List[static_cast<size_t>(m)].FirstSector + sectorNumber;
    // Runs for every sector: the list is walked in place, each entry looked up afresh (a hook may add drives).
    for (size_t i = List[static_cast<size_t>(m)].SubDrives.size(); i-- > 0;) {
      if (IsWrongNumber(m)) return;
      const std::vector<int32_t>& subs = List[static_cast<size_t>(m)].SubDrives;
      if (i >= subs.size()) continue;
      TDriveInfo* k = DriveOf(subs[i]);
      if (k == nullptr || !k->CanBeAnalysed) continue;
      const bool finished = deleteNTFSTruncated ? k->FileSystem == F::fsNTFS && k->NTFSInfo.CanBeTruncated
                                                : k->SectorsCount < here - k->FirstSector;
      if (!finished) continue;
      const F fs = k->FileSystem;
      if (fs == F::fsExt2 || fs == F::fsExt3 || fs == F::fsExt4 || fs == F::fsUFS1 || fs == F::fsUFS2)
        if (const TPartRecHooks* h = HooksOfFileSystem(fs); h && h->DriveAnalysed) h->DriveAnalysed(subs[i]);
      if (IsWrongNumber(m) || i >= List[static_cast<size_t>(m)].SubDrives.size()) continue;
      if (TDriveInfo* again = DriveOf(List[static_cast<size_t>(m)].SubDrives[i])) again->CanBeAnalysed = false;
    }
    const struct {
      A Kind;
      F FileSystem;
    } kinds[] = {{A::atFAT, PartRecInfo.DefaultFATSystem}, {A::atExFAT, F::fsExFAT}, {A::atNTFS, F::fsNTFS}};
    for (const auto& c : kinds) {
      if (!Chosen(c.Kind) || IsWrongNumber(m)) continue;
      const TFileSystems systems = PartRecFileSystemsOf(c.Kind);
      bool open = false;
      for (int32_t s : List[static_cast<size_t>(m)].SubDrives)
        if (const TDriveInfo* k = DriveOf(s); k && k->CanBeAnalysed && systems.Has(k->FileSystem)) {
          open = true;
          break;
        }
      if (!open) PartRecAddSubdrive(m, c.FileSystem);
    }
  } catch (...) {
  }
}

void TDrives::PartRecDoAfterAnalyse(int32_t driveNumber) {
  auto after = [driveNumber](A kind) {
    try {
      if (const TPartRecHooks* h = ChosenHooks(kind); h && h->DoAfterAnalyse) h->DoAfterAnalyse(driveNumber);
    } catch (...) {
    }
  };
  try {
    after(A::atExtX);
    after(A::atBtrfs);
    if (IsWrongNumber(driveNumber)) return;
    std::vector<int32_t> empty;
    const std::vector<int32_t> subs = List[static_cast<size_t>(driveNumber)].SubDrives;
    for (size_t i = subs.size(); i-- > 0;)
      if (!IsWrongNumber(subs[i]) && IsEmpty(subs[i])) empty.push_back(subs[i]);
    if (!empty.empty()) Delete(empty);
    for (A kind : {A::atNTFS, A::atReFS, A::atAPFS, A::atHFS, A::atXFS, A::atReiserFS, A::atZFS, A::atUFS, A::atVMFS,
                   A::atHikvision})
      after(kind);
    if (IsWrongNumber(driveNumber)) return;
    const TPartRecHooks* ntfs = PartRecHooksFor(A::atNTFS);
    auto ntfsAfter = [ntfs](int drive) {
      if (ntfs && ntfs->DriveDoAfterAnalyse) ntfs->DriveDoAfterAnalyse(drive);
    };
    const TDriveInfo& d = List[static_cast<size_t>(driveNumber)];
    if (d.SubDrives.empty()) return;
    const TDriveInfo* only = d.SubDrives.size() == 1 ? DriveOf(d.SubDrives[0]) : nullptr;
    if (only && only->FileSystem == d.FileSystem && only->FirstSector == d.FirstSector &&
        only->BytesPerSector == d.BytesPerSector &&
        (only->SectorsCount < d.SectorsCount || only->SectorsCount <= d.SectorsCount + 1024)) {
      // The scanned volume found again: its files belong to the volume itself.
      const int32_t k = d.SubDrives[0];
      if (only->FileSystem == F::fsNTFS) ntfsAfter(driveNumber);
      Files.DoAfterAnalyse(k);
      if (IsWrongNumber(k) || IsWrongNumber(driveNumber)) return;
      CopySystemsInfo(List[static_cast<size_t>(k)], List[static_cast<size_t>(driveNumber)]);
      MoveFilesToDrive(k, driveNumber);
      return;
    }
    const std::vector<int32_t> left = d.SubDrives;
    for (int32_t k : left) {
      const TDriveInfo* s = DriveOf(k);
      if (s == nullptr) continue;
      if (s->FileSystem == F::fsNTFS) ntfsAfter(k);
      Files.DoAfterAnalyse(k);
    }
  } catch (...) {
  }
}

// ---- The scan --------------------------------------------------------------------------------------------

std::vector<int> GetPartRecScanDrives(int mainDrive) {
  if (Drives.IsRaidZ(mainDrive))
    if (const TPartRecHooks* h = PartRecHooksFor(A::atZFS); h && h->ScanDrives) {
      std::vector<int> members;
      try {
        for (int m : h->ScanDrives(mainDrive))
          if (!Drives.IsWrongNumber(m)) members.push_back(m);
      } catch (...) {
        members.clear();
      }
      if (!members.empty()) return members;
    }
  return {mainDrive};
}

void PartRecAnalyseInnerDrive(int mainDrive, int innerDrive, int64_t totalSectors, int64_t& scannedSectors) {
  TDriveInfo* inner = DriveOf(innerDrive);
  if (inner == nullptr) return;
  const int64_t count = inner->SectorsCount;
  const int64_t first = inner->FirstSector;
  const int64_t bps = Drives.GetBytesPerSector(inner);
  // Every sector is examined, the last partial block's too (a drive's tail holds backup boot sectors and
  // the end of its last volume); only a drive without sectors has nothing to scan.
  if (count < 1 || bps <= 0) return;

  // The chosen kinds' rows, in the order of the kinds.
  std::vector<const TPartRecHooks*> rows;
  TFileSystems sought;
  bool boundaries = false;
  for (int k = 0; k < kPartRecAnalyseTypeCount; ++k) {
    const A kind = static_cast<A>(k);
    if (!Chosen(kind)) continue;
    sought = sought + PartRecFileSystemsOf(kind);
    if (kind != A::atHikvision && kind != A::atDeep) boundaries = true;
    if (const TPartRecHooks* h = PartRecHooksFor(kind)) rows.push_back(h);
  }
  for (const TPartRecHooks* h : rows)
    if (h->DoBeforeInnerDrive) h->DoBeforeInnerDrive(innerDrive);

  // One window of a block and the sectors after it, reused for every block; the first sectors of the next
  // block are moved down instead of read again.
  const int64_t window = kPartRecBlockSectors + kPartRecLookaheadSectors;
  TByteDynArray buf;
  if (window > INT64_MAX / bps || !SafeSetLength(buf, window * bps)) return;
  // Reads sectors [from, from + n) of the drive into slot `slot`; whatever is not read reads as zeros, never
  // as an earlier block's bytes.
  auto fill = [&](int64_t slot, int64_t from, int64_t n) -> bool {
    uint8_t* out = buf.data() + slot * bps;
    const int64_t want = std::max<int64_t>(0, std::min(n, count - from));
    TDriveInfo* d = DriveOf(innerDrive);
    if (d == nullptr) return false;
    const uint64_t got = want > 0 ? ReadSectors(d, first + from, want, out, true) : 0;
    const uint64_t bytes = static_cast<uint64_t>(n * bps);
    if (got < bytes) std::memset(out + std::min(got, bytes), 0, static_cast<size_t>(bytes - std::min(got, bytes)));
    return true;
  };

  int64_t last = 0;
  try {
    int64_t held = window;  // sectors of the drive from `base` now in the window (zeros past the end count)
    bool ok = fill(0, 0, window);
    for (int64_t base = 0; ok && base < count; base += kPartRecBlockSectors) {
      const int64_t inBlock = std::min(kPartRecBlockSectors, count - base);
      const std::span<const uint8_t> whole(buf.data(), static_cast<size_t>(held * bps));
      const std::span<const uint8_t> block = whole.first(static_cast<size_t>(kPartRecBlockSectors * bps));
      for (const TPartRecHooks* h : rows)
        if (h->AnalyseSectors) h->AnalyseSectors(block, mainDrive, innerDrive, first + base);
      bool cancelled = false;
      for (int64_t j = 0; j < inBlock; ++j) {
        const int64_t s = base + j;
        const int64_t off = j * bps;
        last = s;
        if (boundaries) {
          Drives.PartRecCheckForExistPartition(innerDrive, s, buf, off);
          Drives.PartRecCheckForNewPartition(innerDrive, s, buf, off, sought);
          Drives.PartRecCheckSubDrivesForEnd(s, false);
        }
        for (const TPartRecHooks* h : rows)
          if (h->AnalyseForNewDrive) h->AnalyseForNewDrive(whole, off, innerDrive, s);
        // Open sub-drives of FAT, exFAT and NTFS see every sector; the list may grow meanwhile.
        bool firstNTFS = true;
        for (size_t i = 0;; ++i) {
          const TDriveInfo* d = DriveOf(innerDrive);
          if (d == nullptr || i >= d->SubDrives.size()) break;
          const int32_t k = d->SubDrives[i];
          const TDriveInfo* sub = DriveOf(k);
          if (sub == nullptr || !sub->CanBeAnalysed) continue;
          const F fs = sub->FileSystem;
          if (!IsFAT(fs) && fs != F::fsExFAT && fs != F::fsNTFS) continue;
          const int64_t relative = first + s - sub->FirstSector;
          bool canCheck = true;
          if (fs == F::fsNTFS) {
            canCheck = firstNTFS;
            firstNTFS = false;
          }
          if (const TPartRecHooks* h = HooksOfFileSystem(fs); h && h->AnalyseSector)
            h->AnalyseSector(whole, off, k, relative, canCheck);
        }
        PumpEvents();
        if (!CanAnalyse) {
          cancelled = true;
          break;
        }
      }
      if (cancelled) break;
      scannedSectors += inBlock;
      if (totalSectors > 0) AnalyseProgressChanged(static_cast<double>(scannedSectors) / static_cast<double>(totalSectors));
      PumpEvents();
      if (!CanAnalyse) break;
      // Keep what was read behind the block and read the next 256 sectors after it.
      const int64_t next = base + kPartRecBlockSectors;
      if (next >= count) break;
      const int64_t keep = held - kPartRecBlockSectors;
      std::memmove(buf.data(), buf.data() + kPartRecBlockSectors * bps, static_cast<size_t>(keep * bps));
      ok = fill(keep, next + keep, kPartRecBlockSectors);
      held = keep + kPartRecBlockSectors;
    }
  } catch (...) {
  }
  for (const TPartRecHooks* h : rows)
    try {
      if (h->DoAfterInnerDrive) h->DoAfterInnerDrive(mainDrive, innerDrive, last);
    } catch (...) {
    }
}

void PartRecAnalyseDrive(int driveNumber) {
  AnalyseProgressChanged(0);
  try {
    if (Drives.IsWrongNumber(driveNumber)) throw 0;
    Drives.PartRecClearInfo(driveNumber);
    Drives.List[static_cast<size_t>(driveNumber)].FullAnalysed = TAnalyseInformation::aiPartial;
    // Deep analysis first, then the kinds in their order.
    if (const TPartRecHooks* h = ChosenHooks(A::atDeep); h && h->DoBeforeAnalyse) h->DoBeforeAnalyse(driveNumber);
    for (int k = 0; k < kPartRecAnalyseTypeCount - 1; ++k) {
      const A kind = static_cast<A>(k);
      if (!Chosen(kind)) continue;
      if (kind == A::atFAT) Drives.PartRecAddSubdrive(driveNumber, Drives.PartRecInfo.DefaultFATSystem);
      else if (kind == A::atExFAT) Drives.PartRecAddSubdrive(driveNumber, F::fsExFAT);
      else if (kind == A::atNTFS) Drives.PartRecAddSubdrive(driveNumber, F::fsNTFS);
      else if (const TPartRecHooks* h = PartRecHooksFor(kind); h && h->DoBeforeAnalyse) h->DoBeforeAnalyse(driveNumber);
    }
    if (CanAnalyse) {
      const std::vector<int> scan = GetPartRecScanDrives(driveNumber);
      int64_t total = 0;
      for (int d : scan) {
        if (Drives.IsWrongNumber(d)) total = Drives.IsWrongNumber(driveNumber) ? 0 : Drives.List[static_cast<size_t>(driveNumber)].SectorsCount;
        else total += std::max<int64_t>(0, Drives.List[static_cast<size_t>(d)].SectorsCount);
      }
      int64_t scanned = 0;
      for (int d : scan) {
        if (Drives.IsWrongNumber(d)) continue;
        PartRecAnalyseInnerDrive(driveNumber, d, total, scanned);
        PumpEvents();
        if (!CanAnalyse) break;
      }
      if (CanAnalyse && !Drives.IsWrongNumber(driveNumber))
        Drives.List[static_cast<size_t>(driveNumber)].FullAnalysed = TAnalyseInformation::aiFull;
    }
  } catch (...) {
  }
  // The after-steps, exactly once in every outcome.
  try {
    AnalyseProgressChanged(1);
  } catch (...) {
  }
  try {
    Drives.PartRecDoAfterAnalyse(driveNumber);
  } catch (...) {
  }
  try {
    Drives.UpdateSubDrivesCaptions(driveNumber);
  } catch (...) {
  }
}

namespace {
[[maybe_unused]] const bool kInstalled = (PartRecAnalyseDriveHook = &PartRecAnalyseDrive, true);
}  // namespace
