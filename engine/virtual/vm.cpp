#include "engine/virtual/vm.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <strings.h>

#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/hooks.h"
#include "engine/core/sector_lock.h"
#include "engine/core/sectors.h"
#include "engine/virtual/hyperv.h"
#include "engine/virtual/parallels.h"
#include "engine/virtual/virtualbox.h"
#include "engine/virtual/qemu.h"
#include "engine/virtual/vmware.h"
#include "foundation/buffers.h"

TVM VM;

namespace {

constexpr int64_t kSector = 512;
// A chain longer than this is taken for damage: its older parents are not read.
constexpr int kMaxChain = 1024;
// Content images are read from their drive in pieces of this many bytes.
constexpr int64_t kContentPiece = 4 << 20;

bool SamePathNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The drive whose raw sectors hold a content image: the record kept when it became a virtual disk, else the
// drive itself while it is being checked.
PDriveInfo ContentDrive(PDriveInfo drive) {
  if (drive == nullptr) return nullptr;
  if (drive->VMInfo.Content) return drive->VMInfo.Content.get();
  return drive->DriveTypes.Has(TDriveType::dtVM) ? nullptr : drive;
}

}  // namespace

void TVM::PrepareInfo() {
  std::lock_guard<std::recursive_mutex> guard(SectorReadLock());
  FLastHandle.Close();
  FLastFileName.clear();
  FLastOpened = false;
}

void TVM::CloseInfo() { PrepareInfo(); }

// ---- Image bytes ----

bool TVM::OpenHostFile(const std::string& path) {
  if (!FLastOpened || path != FLastFileName) {
    FLastHandle.Close();
    FLastFileName = path;
    FLastOpened = true;
    // Sources are opened for reading only; a failed open stays failed until another image is read.
    FLastHandle = platform::TDeviceHandle::OpenForReading(path);
  }
  return FLastHandle.Valid();
}

int64_t TVM::FileSize(const TVMFileName& file) {
  std::lock_guard<std::recursive_mutex> guard(SectorReadLock());
  try {
    if (file.IsMounted) return OpenHostFile(file.Path) ? FLastHandle.Size() : -1;
    PDriveInfo raw = ContentDrive(file.DriveInfo);
    if (raw == nullptr || raw->SectorsCount <= 0) return -1;
    return raw->SectorsCount * Drives.GetBytesPerSector(raw);
  } catch (...) {
    return -1;
  }
}

int64_t TVM::ReadFileBytes(const TVMFileName& file, int64_t offset, int64_t size, uint8_t* out) {
  if (out == nullptr || size <= 0 || offset < 0) return -1;
  std::memset(out, 0, static_cast<size_t>(size));
  if (file.IsMounted) {
    if (!OpenHostFile(file.Path)) return -1;
    const int64_t got = FLastHandle.ReadAt(static_cast<uint64_t>(offset), out, static_cast<size_t>(size));
    return got < 0 ? -1 : got;
  }
  PDriveInfo raw = ContentDrive(file.DriveInfo);
  if (raw == nullptr) return -1;
  const int64_t bps = Drives.GetBytesPerSector(raw);
  if (bps <= 0) return -1;
  TByteDynArray piece;
  int64_t done = 0;
  while (done < size) {
    const int64_t at = offset + done;
    const int64_t first = at / bps, skip = at % bps;
    const int64_t want = std::min(size - done, kContentPiece);
    const int64_t sectors = (skip + want + bps - 1) / bps;
    if (!SafeSetLength(piece, sectors * bps)) break;
    const uint32_t got = ::ReadSectors(raw, raw->FirstSector + first, sectors, piece.data(), true);
    if (static_cast<int64_t>(got) <= skip) break;
    const int64_t n = std::min<int64_t>(want, static_cast<int64_t>(got) - skip);
    std::memcpy(out + done, piece.data() + skip, static_cast<size_t>(n));
    done += n;
    if (n < want) break;
  }
  return done > 0 ? done : -1;
}

bool TVM::ReadFileData(const TVMFileName& file, int64_t offset, int64_t size, TByteDynArray& result) {
  std::lock_guard<std::recursive_mutex> guard(SectorReadLock());
  result.clear();
  try {
    if (size <= 0 || offset < 0) return false;
    if (!SafeSetLength(result, size)) return false;
    if (ReadFileBytes(file, offset, size, result.data()) < 0) {
      result.clear();
      return false;
    }
    return true;
  } catch (...) {
    result.clear();
    return false;
  }
}

// ---- Run lists and snapshots ----

void TVM::ReadGrains(const TVMFileName& fileName, TVMFile* file) {
  if (file == nullptr) return;
  try {
    const TVMFileType type = GetFileType(fileName);
    if (type == TVMFileType::vftQCOW || type == TVMFileType::vftQCOW2) QemuReader.ReadGrains(fileName, file, type);
    if (type == TVMFileType::vftVHD || type == TVMFileType::vftVHDX) HyperVReader.ReadGrains(fileName, file, type);
    if (type == TVMFileType::vftVMDK_Hosted || type == TVMFileType::vftVMDK_Server ||
        type == TVMFileType::vftVMDK_SeSparse)
      VMwareReader.ReadGrains(fileName, file, type);
    if (type == TVMFileType::vftVDI) VirtualBoxReader.ReadGrains(fileName, file);
    if (type == TVMFileType::vftHDD) ParallelsReader.ReadGrains(fileName, file);
    // The readers of the other formats are not part of the program yet: their files get no runs.
  } catch (...) {
  }
}

bool TVM::IsFileExists(const TDriveInfo* drive, const TVMSnapshot& snapshot) const {
  if (drive == nullptr) return false;
  for (const TVMFile& f : snapshot.Files)
    for (const TVMSnapshot& s : drive->VMInfo.Snapshots)
      for (const TVMFile& g : s.Files)
        if (SamePathNoCase(f.Path, g.Path)) return true;
  return false;
}

int32_t TVM::ReadSnapshot(const TVMFileName& fileName, PDriveInfo drive) {
  std::lock_guard<std::recursive_mutex> guard(SectorReadLock());
  int32_t result = -1;
  if (drive == nullptr) return -1;
  try {
    // The chain is followed by a loop, not by recursion, so that a long chain costs no stack.
    TVMFileName name = fileName;
    int32_t child = -1;
    for (int depth = 0; depth < kMaxChain; ++depth) {
      TVMSnapshot snapshot;
      if (GetFileType(name) == TVMFileType::vftVMDK_Split) {
        // A descriptor's snapshot is the files of its extents, in line order.
        if (!VMwareReader.ReadSplitFiles(name, snapshot)) break;
      } else {
        TVMFile file;
        file.Path = name.IsMounted ? name.Path : std::string();
        ReadGrains(name, &file);
        snapshot.Files.push_back(std::move(file));
      }
      // A file already in the chain ends it: no repeats and no cycles.
      if (IsFileExists(drive, snapshot)) break;
      drive->VMInfo.Snapshots.push_back(std::move(snapshot));
      const int32_t index = static_cast<int32_t>(drive->VMInfo.Snapshots.size()) - 1;
      if (child >= 0) drive->VMInfo.Snapshots[static_cast<size_t>(child)].ParentSnapshot = index;
      else result = index;
      if (!name.IsMounted) break;  // a drive's content has no listed parents
      const std::string parent = GetParentFile(name.Path);
      if (parent.empty()) break;
      child = index;
      name = TVMFileName{true, parent, fileName.DriveInfo};
    }
  } catch (...) {
  }
  return result;
}

// ---- Reading sectors ----

int64_t TVM::FindGrain(const TVMFile& file, int64_t e) {
  const std::vector<TVMGrain>& g = file.Grains;
  auto contains = [&](int64_t i) { return g[static_cast<size_t>(i)].FirstSector <= e &&
                                          e - g[static_cast<size_t>(i)].FirstSector < g[static_cast<size_t>(i)].SectorCount; };
  if (FLastVMFile == &file && FLastGrainNumber >= 0 && FLastGrainNumber < static_cast<int64_t>(g.size()) &&
      contains(FLastGrainNumber))
    return FLastGrainNumber;
  int64_t lo = 0, hi = static_cast<int64_t>(g.size()) - 1;
  while (lo <= hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    const TVMGrain& m = g[static_cast<size_t>(mid)];
    if (m.FirstSector + m.SectorCount <= e) lo = mid + 1;
    else if (m.FirstSector > e) hi = mid - 1;
    else {
      FLastVMFile = &file;
      FLastGrainNumber = mid;
      return mid;
    }
  }
  return -1;
}

bool TVM::ReadDeflated(const TVMFileName& name, const TVMGrain& grain, int64_t within, int64_t n, uint8_t* out) {
  const int64_t clusterBytes = grain.SectorCount * kSector;
  const bool cached = FInflatedOffset == grain.CompressedOffset && FInflatedFile == name.Path &&
                      FInflatedDrive == (name.IsMounted ? nullptr : name.DriveInfo) &&
                      static_cast<int64_t>(FInflated.size()) == clusterBytes;
  if (!cached) {
    FInflatedOffset = -1;
    TByteDynArray packed;
    if (grain.CompressedSize <= 0 || !ReadFileData(name, grain.CompressedOffset, grain.CompressedSize, packed))
      return false;
    TByteDynArray cluster;
    if (!SafeSetLength(cluster, clusterBytes)) return false;
    const bool inflated =
        grain.CompressionType >= vmdk::kGrainMarkerZlib
            ? vmdk::InflateGrainMarker(packed.data(), packed.size(), cluster,
                                       grain.CompressionType == vmdk::kGrainMarkerZlib)
            : qcow::InflateCluster(packed.data(), packed.size(), grain.CompressionType, cluster);
    if (!inflated) return false;
    FInflated = std::move(cluster);
    FInflatedFile = name.Path;
    FInflatedDrive = name.IsMounted ? nullptr : name.DriveInfo;
    FInflatedOffset = grain.CompressedOffset;
  }
  std::memcpy(out, FInflated.data() + within * kSector, static_cast<size_t>(n * kSector));
  return true;
}

bool TVM::ReadGrainRun(PDriveInfo drive, int32_t index, const TVMFile& file, const TVMGrain& grain, int64_t sector,
                       int64_t n, uint8_t* out, int depth) {
  const int64_t a = sector - file.FirstSector - grain.FirstSector;  // position inside the run
  const size_t bytes = static_cast<size_t>(n * kSector);
  const TVMFileName name{!file.Path.empty(), file.Path, file.Path.empty() ? ContentDrive(drive) : drive};
  if (grain.OffsetSector == kVMZeros) {
    std::memset(out, 0, bytes);
  } else if (grain.OffsetSector == kVMNotInFile) {
    std::memset(out, 0, bytes);
    const int32_t parent = drive->VMInfo.Snapshots[static_cast<size_t>(index)].ParentSnapshot;
    // Parents always come after their child; anything else would be a loop.
    if (parent > index) ReadSnapshotSectors(drive, sector, n, parent, out, depth + 1);
  } else if (grain.OffsetSector == kVMDeflated) {
    // A cluster that does not inflate reads as zeros.
    if (!ReadDeflated(name, grain, a, n, out)) std::memset(out, 0, bytes);
  } else if (grain.OffsetSector >= 0) {
    // Past the image's end, or unreadable: zeros for what is missing.
    if (ReadFileBytes(name, (grain.OffsetSector + a) * kSector, n * kSector, out) < 0) std::memset(out, 0, bytes);
  } else {
    std::memset(out, 0, bytes);
  }
  return true;
}

int64_t TVM::ReadSnapshotSectors(PDriveInfo drive, int64_t start, int64_t count, int32_t index, uint8_t* out,
                                 int depth) {
  const std::vector<TVMSnapshot>& snapshots = drive->VMInfo.Snapshots;
  if (count <= 0 || index < 0 || index >= static_cast<int32_t>(snapshots.size()) || depth > kMaxChain) return 0;
  int64_t done = 0;
  const TVMSnapshot& snapshot = snapshots[static_cast<size_t>(index)];
  while (done < count) {
    const int64_t sector = start + done;
    const TVMFile* file = nullptr;
    for (const TVMFile& f : snapshot.Files)
      if (f.FirstSector <= sector && sector - f.FirstSector < f.SectorCount) {
        file = &f;
        break;
      }
    if (file == nullptr) break;
    int64_t i = FindGrain(*file, sector - file->FirstSector);
    if (i < 0) break;
    const int64_t spanEnd = file->FirstSector + file->SectorCount;
    bool progressed = false;
    for (; i < static_cast<int64_t>(file->Grains.size()) && done < count; ++i) {
      const TVMGrain& g = file->Grains[static_cast<size_t>(i)];
      const int64_t at = start + done;
      if (at >= spanEnd) break;
      const int64_t a = at - file->FirstSector - g.FirstSector;
      if (a < 0 || a >= g.SectorCount) break;  // a list that breaks its rules ends the read
      const int64_t n = std::min({count - done, g.SectorCount - a, spanEnd - at});
      ReadGrainRun(drive, index, *file, g, at, n, out + done * kSector, depth);
      done += n;
      progressed = true;
      PumpEvents();
    }
    if (!progressed) break;
  }
  return done;
}

uint32_t TVM::ReadSectors(PDriveInfo drive, int64_t startingSector, int64_t sectorCount, void* buffer) {
  std::lock_guard<std::recursive_mutex> guard(SectorReadLock());
  try {
    if (drive == nullptr || buffer == nullptr || sectorCount <= 0 || startingSector < 0) return 0;
    if (sectorCount > static_cast<int64_t>(UINT32_MAX) / kSector) return 0;
    const int64_t done = ReadSnapshotSectors(drive, startingSector, sectorCount, 0, static_cast<uint8_t*>(buffer), 0);
    return static_cast<uint32_t>(done * kSector);
  } catch (...) {
    return 0;
  }
}

// ---- Drives ----

void TVM::CheckDrive(const std::string& fileName, TDriveInfo& drive) {
  std::lock_guard<std::recursive_mutex> guard(SectorReadLock());
  try {
    const TVMMountFile* entry = nullptr;
    for (const TVMMountFile& m : FMountFiles)
      if (m.Path == fileName) {
        entry = &m;
        break;
      }
    if (entry == nullptr || entry->IsSimpleDSK) return;
    const int32_t a = ReadSnapshot(TVMFileName{true, fileName, &drive}, &drive);
    if (a < 0 || a >= static_cast<int32_t>(drive.VMInfo.Snapshots.size())) return;
    int64_t sectors = 0;
    for (const TVMFile& f : drive.VMInfo.Snapshots[static_cast<size_t>(a)].Files) sectors += f.SectorCount;
    // A header its reader refused gives a disk of no sectors: the file stays the raw image it is.
    if (sectors <= 0) {
      drive.VMInfo = TVMInfo{};
      return;
    }
    drive.DriveTypes.Include(TDriveType::dtVM);
    drive.SectorsCount = sectors;
    drive.BytesPerSector = kSector;
  } catch (...) {
  }
}

void TVM::CheckLogicalDrive(TDrives& drives, int32_t number, bool canAddToTreeView) {
  TDriveInfo& d = drives.List[static_cast<size_t>(number)];
  // A drive that is already a virtual disk (or a volume of one) stays as it is.
  if (d.DriveTypes.Has(TDriveType::dtVM)) return;
  // The image is read from the drive's raw sectors: a record of the drive as it is now, before it becomes a
  // virtual disk whose sectors are the image's.
  auto raw = std::make_shared<TDriveInfo>();
  raw->Drive = d.Drive;
  raw->Caption = d.Caption;
  raw->DriveTypes = d.DriveTypes;
  raw->FirstSector = d.FirstSector;
  raw->BytesPerSector = d.BytesPerSector;
  raw->SectorsCount = d.SectorsCount;
  raw->WSSInfo = d.WSSInfo;
  raw->LVMInfo = d.LVMInfo;
  raw->RaidInfo = d.RaidInfo;
  const TVMFileName name{false, std::string(), raw.get()};
  if (GetFileType(name) == TVMFileType::vftNone) return;
  TDriveInfo probe;
  probe.VMInfo.Content = raw;
  if (ReadSnapshot(name, &probe) < 0 || probe.VMInfo.Snapshots.front().Files.front().SectorCount <= 0) return;
  // Virtual sectors are numbered from 0 and counted in 512 bytes, whatever the holder's sectors are.
  d.VMInfo = probe.VMInfo;
  d.DriveTypes.Include(TDriveType::dtVM);
  if (drives.IsLVM(number)) d.LVMInfo.IsVMOnLVM = true;
  int64_t sectors = 0;
  for (const TVMFile& f : d.VMInfo.Snapshots.front().Files) sectors += f.SectorCount;
  d.FirstSector = 0;
  d.BytesPerSector = kSector;
  d.SectorsCount = sectors;
  d.DefaultFirstSector = 0;
  d.DefaultBytesPerSector = kSector;
  d.DefaultSectorsCount = sectors;
  if (UpdateLogicalDriveToPhysical(drives, number, canAddToTreeView)) return;
  // No partition table in the virtual disk: it is one volume, whose file system is the image's, not the
  // one (if any) the holder's own sectors showed.
  TDriveInfo& volume = drives.List[static_cast<size_t>(number)];
  volume.FileSystem = TFileSystem::fsUnknown;
  drives.GetInfo(&volume, true, true, false);
  TDrives::SetDefaultInfo(volume);
}

void TVM::CheckDrives(TDrives& drives, bool canAddToTreeView) {
  std::lock_guard<std::recursive_mutex> guard(SectorReadLock());
  try {
    for (int32_t n = 0; n < drives.Count(); ++n) {
      if (drives.IsPhysical(n)) continue;
      CheckLogicalDrive(drives, n, canAddToTreeView);
    }
  } catch (...) {
  }
}

void InstallVMLayers() {
  ContainerReaders().VM = [](PDriveInfo drive, int64_t startingSector, int64_t sectorCount, void* buffer) {
    return VM.ReadSectors(drive, startingSector, sectorCount, buffer);
  };
  ContainerLayers().VMCheckDrive = [](const std::string& fileName, TDriveInfo& drive) { VM.CheckDrive(fileName, drive); };
  ContainerLayers().VMCheckDrives = [](TDrives& drives, bool canAdd) { VM.CheckDrives(drives, canAdd); };
}

namespace {
const bool kInstalled = (InstallVMLayers(), true);
}  // namespace
