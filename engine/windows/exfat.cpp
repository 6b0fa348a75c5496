#include "engine/windows/exfat.h"

#include <algorithm>
#include <cstring>

#include "engine/core/analysis.h"
#include "engine/volumes/detect.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/partrec_hooks.h"
#include "engine/core/sectors.h"
#include "foundation/buffers.h"

TexFAT exFATReader;

namespace {

constexpr int kMaxDirClusters = 8193;    // clusters of one folder walk
constexpr int kMaxUnrecognised = 10;     // unrecognised entries in a row that a folder cluster tolerates
constexpr int64_t kFATWindowSectors = 128;

int64_t ClusterBytes(const TDriveInfo* drive) {
  return int64_t{drive->BytesPerSector} * drive->exFATInfo.SectorsPerCluster;
}

// Volume sector of the first sector of `cluster`.
int64_t ClusterSector(const TDriveInfo* drive, uint32_t cluster) {
  return int64_t{drive->exFATInfo.DataFirstSector} + (int64_t{cluster} - 2) * drive->exFATInfo.SectorsPerCluster;
}

// Whether `cluster` lies in the cluster heap.
bool InHeap(const TDriveInfo* drive, uint64_t cluster) {
  return cluster >= 2 && cluster <= uint64_t{drive->exFATInfo.ClusterCount} + 1;
}

// Directory sectors a sub-drive without geometry keeps for later: a hostile disk full of sectors that look
// like folder starts must not grow the list without end.
constexpr size_t kMaxWaitingSectors = 1 << 20;

uint32_t ClusterOf(int64_t firstCluster) {
  return firstCluster < 0 || firstCluster > 0xFFFFFFFF ? 0 : static_cast<uint32_t>(firstCluster);
}

}  // namespace

// ---- Volume -------------------------------------------------------------------------------------------

bool TexFAT::IsPartition(const TByteDynArray& buf, int64_t start) const {
  return start >= 0 && exfat::IsBootSector(buf.data(), buf.size(), static_cast<size_t>(start));
}

bool TexFAT::GetDriveInfo(PDriveInfo drive) {
  if (drive == nullptr) return false;
  // The volume is (re)described: FAT entries read before may be stale.
  if (FLastFATTable.Drive == drive) FLastFATTable = TLastFATTable{};
  // The backup region lies 12 volume sectors on; a volume of larger sectors than the drive's puts it
  // further in drive sectors.
  const int32_t bps = Drives.GetBytesPerSector(drive);
  std::vector<int64_t> backups;
  for (int64_t k = 1; k * bps <= 4096 && bps > 0; k *= 2) backups.push_back(drive->FirstSector + exfat::kBackupBootOffset * k);
  // A region whose checksum holds is preferred, the main one first; without one the sectors themselves
  // decide, as a volume written by a tool that leaves the checksum stale still reads.
  for (bool checksum : {true, false}) {
    if (ReadBootSector(drive, drive->FirstSector, checksum)) return true;
    for (int64_t sector : backups)
      if (ReadBootSector(drive, sector, checksum)) return true;
  }
  return false;
}

bool TexFAT::ReadBootSector(PDriveInfo drive, int64_t sector, bool requireChecksum) {
  const int32_t driveBps = Drives.GetBytesPerSector(drive);
  TByteDynArray buf;
  if (driveBps <= 0 || !SafeSetLength(buf, driveBps)) return false;
  if (ReadSectors(drive, sector, 1, buf) == 0) return false;
  exfat::BootSector boot;
  if (!exfat::DecodeBootSector(buf.data(), buf.size(), 0, boot)) return false;
  const uint32_t volumeBps = boot.BytesPerSector();
  // Sectors are read in the drive's unit; the volume's own sectors may be larger (a volume of 4096-byte
  // sectors in an image read as 512-byte sectors counts eight drive sectors per volume sector). Smaller
  // volume sectors than the drive's cannot be addressed.
  const uint32_t unit = static_cast<uint32_t>(driveBps);
  if (volumeBps < unit || volumeBps % unit != 0) return false;
  // A backup probe only stands for the volume whose sector size puts it there.
  if (sector != drive->FirstSector && sector != drive->FirstSector + int64_t{exfat::kBackupBootOffset} * (volumeBps / unit))
    return false;
  if (requireChecksum) {
    TByteDynArray region;
    const int64_t sectors = int64_t{exfat::kBootRegionSectors} * (volumeBps / unit);
    if (!SafeSetLength(region, sectors * unit) || ReadSectors(drive, sector, sectors, region) < region.size())
      return false;
    if (!exfat::IsBootRegionValid(region.data(), region.size(), 0, volumeBps)) return false;
  }
  // The record counts in the drive's sectors from here on: the volume's when the drive has no size yet.
  const int32_t bps = drive->BytesPerSector > 0 ? drive->BytesPerSector : static_cast<int32_t>(volumeBps);
  if (volumeBps < static_cast<uint32_t>(bps) || volumeBps % static_cast<uint32_t>(bps) != 0) return false;
  const uint32_t ratio = volumeBps / static_cast<uint32_t>(bps);
  const uint64_t spc = uint64_t{boot.SectorsPerCluster()} * ratio;
  const uint64_t fatFirst = uint64_t{boot.FATOffset} * ratio, fatSize = uint64_t{boot.FATLength} * ratio;
  const uint64_t dataFirst = uint64_t{boot.ClusterHeapOffset} * ratio;
  if (boot.RootCluster < 2) return false;
  const uint64_t rootFirst = dataFirst + (uint64_t{boot.RootCluster} - 2) * spc;
  // Every sector number of the record is 32-bit: a volume whose areas do not fit is refused.
  if (spc > INT32_MAX || fatFirst > UINT32_MAX || fatSize > UINT32_MAX || dataFirst > UINT32_MAX ||
      rootFirst > UINT32_MAX)
    return false;

  TexFATInfo& info = drive->exFATInfo;
  if (drive->BytesPerSector == 0) {
    drive->BytesPerSector = static_cast<int32_t>(volumeBps);
    drive->DefaultBytesPerSector = volumeBps;
  }
  if (info.SectorsPerCluster == 0) {
    info.SectorsPerCluster = static_cast<int32_t>(spc);
    drive->DefaultSectorsPerCluster = info.SectorsPerCluster;
  }
  if (info.SectorsPerCluster <= 0) return false;
  if (drive->SectorsCount <= 0) {
    const uint64_t total = boot.VolumeLength * ratio;
    drive->SectorsCount = total > INT64_MAX / 2 ? INT64_MAX / 2 : static_cast<int64_t>(total);
    drive->DefaultSectorsCount = drive->SectorsCount;
  }
  info.FATFirstSector = static_cast<uint32_t>(fatFirst);
  info.FATSize = static_cast<uint32_t>(fatSize);
  info.DataFirstSector = static_cast<uint32_t>(dataFirst);
  info.ClusterCount = boot.ClusterCount;
  info.RootDirFirstCluster = boot.RootCluster;
  info.RootDirFirstSector =
      static_cast<uint32_t>(info.DataFirstSector + (uint64_t{boot.RootCluster} - 2) * info.SectorsPerCluster);
  info.FATCount = boot.FATCount();
  if (drive->FileSystem == TFileSystem::fsUnknown) {
    drive->FileSystem = TFileSystem::fsExFAT;
    drive->DefaultSystem = TFileSystem::fsExFAT;
  }
  if (drive->VolumeName.empty()) drive->VolumeName = GetVolumeLabel(drive);
  if (drive->aFreeSize < 0) drive->aFreeSize = GetExFATFreeSize(drive, boot);
  return true;
}

int64_t TexFAT::GetExFATFreeSize(const TDriveInfo* drive, const exfat::BootSector& boot) const {
  // A volume the system has mounted would report its own free space by drive letter; volumes here carry
  // none, so the boot sector's percentage decides.
  if (boot.PercentInUse > 100 || drive->SectorsCount <= 0) return -1;
  // The sector count comes from the boot sector's volume length: the product is bounded, not overflowed.
  const double freeBytes = static_cast<double>(drive->SectorsCount) * (1.0 - boot.PercentInUse / 100.0) *
                           static_cast<double>(std::max(drive->BytesPerSector, 0));
  return freeBytes >= 0x1p62 ? int64_t{1} << 62 : static_cast<int64_t>(freeBytes);
}

std::string TexFAT::GetVolumeLabel(PDriveInfo drive) {
  TByteDynArray buf;
  if (drive->BytesPerSector <= 0 || !SafeSetLength(buf, drive->BytesPerSector)) return {};
  if (ReadSectors(drive, drive->FirstSector + drive->exFATInfo.RootDirFirstSector, 1, buf) == 0) return {};
  return exfat::VolumeLabel(buf.data(), buf.size(), 0);
}

bool TexFAT::IsClusterBad(const TDriveInfo*, uint32_t value) const { return value == exfat::kBadCluster; }

bool TexFAT::IsClusterEOF(const TDriveInfo*, uint32_t value) const { return value > exfat::kBadCluster; }

bool TexFAT::LoadFATWindow(PDriveInfo drive, uint32_t cluster) {
  TLastFATTable& w = FLastFATTable;
  const int64_t fatStart = drive->FirstSector + drive->exFATInfo.FATFirstSector;
  if (w.Drive == drive && w.Source == drive->Drive && w.FATSector == fatStart && cluster >= w.StartingCluster && cluster - w.StartingCluster < w.Data.size()) return true;
  const int64_t bps = drive->BytesPerSector;
  if (bps < 4) return false;
  const int64_t fatSector = int64_t{cluster} * 4 / bps;
  TByteDynArray bytes;
  std::vector<uint32_t> data;
  if (!SafeSetLength(bytes, kFATWindowSectors * bps) || !SafeSetLengthAllowed(32 * bps, sizeof(uint32_t)))
    return false;
  const uint32_t got = ReadSectors(drive, fatStart + fatSector,
                                   kFATWindowSectors, bytes);
  FFATWindowLoads++;
  PumpEvents();
  if (got < 4) {
    w = TLastFATTable{};  // an unreadable window answers nothing
    return false;
  }
  data.resize(got / 4);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint32_t>(exfat::ReadLE(bytes.data(), got, 4 * i, 4));
  w.Drive = drive;
  w.Source = drive->Drive;
  w.FATSector = fatStart;
  w.StartingCluster = static_cast<uint32_t>(bps * fatSector / 4);
  w.Data.swap(data);
  return cluster - w.StartingCluster < w.Data.size();
}

uint32_t TexFAT::GetNextChainCluster(PDriveInfo drive, uint32_t cluster) {
  if (drive == nullptr || !InHeap(drive, cluster)) return 0;
  // A volume recovered without its boot sector has no FAT to ask: its clusters are taken as consecutive, as
  // a freed entry is.
  if (drive->exFATInfo.FATSize == 0) return InHeap(drive, uint64_t{cluster} + 1) ? cluster + 1 : 0;
  if (!LoadFATWindow(drive, cluster)) return 0;
  const uint32_t value = FLastFATTable.Data[cluster - FLastFATTable.StartingCluster];
  // A freed entry (a deleted file's) is read as a step to the next cluster.
  if (value == 0) return InHeap(drive, uint64_t{cluster} + 1) ? cluster + 1 : 0;
  if (value >= exfat::kBadCluster || !InHeap(drive, value)) return 0;
  return value;
}

void TexFAT::DoBeforeAnalyse() {
  FAnalysedClusterList.clear();
  FAnalysedClusters.clear();
  FWaitingClusters.clear();
  FWaitingSet.clear();
}

void TexFAT::DoAfterAnalyse() { DoBeforeAnalyse(); }

// ---- Entry sets and analysis ----------------------------------------------------------------------------

bool TexFAT::ReadCluster(PDriveInfo drive, uint32_t cluster, TByteDynArray& buf) {
  if (!InHeap(drive, cluster)) return false;
  const int64_t bytes = ClusterBytes(drive);
  if (bytes <= 0) return false;
  if (static_cast<int64_t>(buf.size()) != bytes && !SafeSetLength(buf, bytes)) return false;
  return ReadSectors(drive, drive->FirstSector + ClusterSector(drive, cluster), drive->exFATInfo.SectorsPerCluster,
                     buf) != 0;
}

void TexFAT::QueueDirCluster(const TDriveInfo* drive, const TWaitingCluster& folder) {
  if (!InHeap(drive, folder.Cluster)) return;
  if (FAnalysedClusters.count(folder.Cluster) || FWaitingSet.count(folder.Cluster)) return;
  FWaitingClusters.push_back(folder);
  FWaitingSet.insert(folder.Cluster);
}

void TexFAT::SetClusterAnalysed(uint32_t cluster) {
  if (FWaitingSet.erase(cluster)) {
    auto it = std::find_if(FWaitingClusters.begin(), FWaitingClusters.end(),
                           [cluster](const TWaitingCluster& w) { return w.Cluster == cluster; });
    if (it != FWaitingClusters.end()) FWaitingClusters.erase(it);
  }
  if (FAnalysedClusters.insert(cluster).second) FAnalysedClusterList.push_back(cluster);
}

bool TexFAT::AddSet(TWalk& walk, exfat::EntrySet& set, int64_t parent) {
  // A name never holds U+0000: what follows one (a name length longer than the name) is not part of it.
  std::u16string chars = set.Name;
  if (size_t zero = chars.find(u'\0'); zero != std::u16string::npos) chars.resize(zero);
  const std::string name = exfat::TrimText(exfat::Utf16ToUtf8(chars));
  if (name.empty()) return true;
  TFileInfo info;
  TFiles::ClearInfo(info, walk.DriveNumber);
  info.blnDeleted = set.Deleted;
  info.blnFolder = set.IsFolder();
  info.Atributes.blnReadOnly = (set.Attributes & exfat::kAttrReadOnly) != 0;
  info.Atributes.blnHidden = (set.Attributes & exfat::kAttrHidden) != 0;
  info.Atributes.blnSystem = (set.Attributes & exfat::kAttrSystem) != 0;
  info.Atributes.blnArchive = (set.Attributes & exfat::kAttrArchive) != 0;
  info.blnFragmented = !set.NoFatChain;
  info.FirstCluster = set.FirstCluster;
  info.aSize = set.DataLength > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(set.DataLength);
  info.strName = name;
  info.TimeStamp.dtCreated = set.Created;
  info.TimeStamp.dtModified = set.Modified;
  info.TimeStamp.dtAccessed = set.Accessed;
  if ((walk.Queue || walk.Folders != nullptr) && info.blnFolder) {
    TWaitingCluster folder;
    folder.Cluster = set.FirstCluster;
    folder.Fragmented = !set.NoFatChain;
    folder.Deleted = set.Deleted;
    const int64_t clusterBytes = ClusterBytes(walk.Drive);
    if (clusterBytes > 0 && set.DataLength > 0)
      folder.MaxClusters = static_cast<uint32_t>(
          std::min<uint64_t>((set.DataLength - 1) / static_cast<uint64_t>(clusterBytes) + 1, kMaxDirClusters));
    if (walk.Queue) QueueDirCluster(walk.Drive, folder);
    if (walk.Folders != nullptr && InHeap(walk.Drive, folder.Cluster)) walk.Folders->emplace(folder.Cluster, folder);
  }
  return walk.Emit(info, parent);
}

void TexFAT::AnalyseDirCluster(TWalk& walk, const TByteDynArray& buf, size_t offset, bool follow, bool deleted,
                               uint32_t firstCluster, uint32_t maxClusters) {
  PDriveInfo drive = walk.Drive;
  bool isRoot = false;
  if (walk.Sector >= 0 && IsPartRecAnalyse() && FindRoot(walk.DriveNumber, drive, buf, offset, walk.Sector)) {
    isRoot = true;
  } else {
    isRoot = firstCluster != 0 && firstCluster == drive->exFATInfo.RootDirFirstCluster;
    if (!exfat::IsDirClusterStart(buf.data(), buf.size(), offset, isRoot)) return;
  }
  if (walk.Sector >= 0 && !LearnGeometry(buf, offset, walk.DriveNumber, walk.Sector)) return;
  if (firstCluster == 0) return;
  const int64_t parent = isRoot ? fcRootDir : int64_t{firstCluster};
  const int64_t clusterBytes = ClusterBytes(drive);
  TByteDynArray cluster;
  if (clusterBytes <= 0 || !SafeSetLength(cluster, clusterBytes)) return;
  const size_t given = offset < buf.size() ? buf.size() - offset : 0;
  const size_t copied = std::min<size_t>(given, cluster.size());
  if (copied > 0) std::memcpy(cluster.data(), buf.data() + offset, copied);
  const bool haveFirst = copied == cluster.size();

  exfat::SetAssembler sets;
  // A folder ends at its last cluster, its first all-zero entry, a run of unreadable entries or the end of
  // its chain; one whose entry tells its length is not read past it, since the cluster after a
  // consecutive folder belongs to something else. A chain that loops back ends too.
  const int limit = maxClusters > 0 ? static_cast<int>(std::min<uint32_t>(maxClusters, kMaxDirClusters)) : kMaxDirClusters;
  std::unordered_set<uint32_t> seen;
  uint32_t c = firstCluster;
  bool done = false;
  for (int step = 0; step < limit && !done; step++) {
    if (!seen.insert(c).second) break;
    if (!(step == 0 && haveFirst) && !ReadCluster(drive, c, cluster)) break;
    if (walk.Parsed != nullptr) walk.Parsed->insert(c);
    int unrecognised = 0;
    for (size_t at = 0; at + exfat::kEntrySize <= cluster.size(); at += exfat::kEntrySize) {
      bool empty = false;
      if (exfat::ParseDirEntry(cluster.data(), cluster.size(), at, deleted, sets, empty)) {
        unrecognised = 0;
        if (sets.Pending.size() > 1) {
          exfat::EntrySet oldest = std::move(sets.Pending.front());
          sets.Pending.erase(sets.Pending.begin());
          if (!AddSet(walk, oldest, parent)) {
            walk.Stopped = true;
            return;
          }
        }
      } else if (empty || ++unrecognised > kMaxUnrecognised) {
        done = true;
        break;
      }
      PumpEvents();
      if (!CanAnalyse) {
        done = true;
        break;
      }
    }
    if (done) break;
    if (follow) {
      const uint32_t next = GetNextChainCluster(drive, c);
      if (next == 0 || next == c) break;
      c = next;
    } else {
      if (!InHeap(drive, uint64_t{c} + 1)) break;
      c++;
    }
  }
  for (exfat::EntrySet& s : sets.Pending)
    if (!AddSet(walk, s, parent)) {
      walk.Stopped = true;
      return;
    }
}

void TexFAT::AnalyseRootCluster(TWalk& walk) {
  PDriveInfo drive = walk.Drive;
  const uint32_t root = drive->exFATInfo.RootDirFirstCluster;
  TByteDynArray buf;
  if (ReadCluster(drive, root, buf)) AnalyseDirCluster(walk, buf, 0, true, false, root, 0);
  if (walk.Queue) SetClusterAnalysed(root);
}

void TexFAT::AnalyseWaitingClusters(TWalk& walk, bool reportProgress) {
  TByteDynArray buf;
  double progress = 0;
  while (!FWaitingClusters.empty()) {
    const TWaitingCluster w = FWaitingClusters.front();
    if (ReadCluster(walk.Drive, w.Cluster, buf))
      AnalyseDirCluster(walk, buf, 0, w.Fragmented, w.Deleted, w.Cluster, w.MaxClusters);
    SetClusterAnalysed(w.Cluster);
    if (walk.Stopped) return;
    progress = FWaitingClusters.empty() ? 1 : progress + (1 - progress) / static_cast<double>(FWaitingClusters.size());
    if (reportProgress) AnalyseProgressChanged(progress);
    PumpEvents();
    if (!CanAnalyse) return;
  }
}

void TexFAT::AnalyseSystem(int driveNumber) {
  if (Drives.IsWrongNumber(driveNumber)) return;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  AnalyseProgressChanged(0);
  drive->Analysed = TAnalyseInformation::aiPartial;
  if (!GetDriveInfo(drive)) return;
  DoBeforeAnalyse();
  TWalk walk;
  walk.Drive = drive;
  walk.DriveNumber = driveNumber;
  walk.Queue = true;
  walk.Emit = [](TFileInfo& info, int64_t parent) {
    Files.Add(info, parent, true);
    return true;
  };
  AnalyseRootCluster(walk);
  if (CanAnalyse) AnalyseWaitingClusters(walk, true);
  DoAfterAnalyse();
  if (CanAnalyse) {
    drive->Analysed = TAnalyseInformation::aiFull;
    AnalyseProgressChanged(1);
  }
}

void TexFAT::GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten) {
  if (drive == nullptr || !GetDriveInfo(drive)) return;
  DoBeforeAnalyse();
  TWalk walk;
  walk.Drive = drive;
  walk.DriveNumber = -1;
  walk.Queue = !rootDirOnly;
  walk.Emit = [&result, &onGotten](TFileInfo& info, int64_t parent) {
    TFile file;
    file.ParentCluster = parent;
    file.FileInfo = info;
    file.FileInfo.aDriveNumber = -1;
    result.push_back(file);
    bool canBreak = false;
    if (onGotten) onGotten(TFileArray{file}, canBreak);
    return !canBreak;
  };
  const uint32_t root = drive->exFATInfo.RootDirFirstCluster;
  TByteDynArray buf;
  if (ReadCluster(drive, root, buf)) AnalyseDirCluster(walk, buf, 0, true, false, root, 0);
  if (!walk.Stopped && CanAnalyse && !rootDirOnly) {
    SetClusterAnalysed(root);
    AnalyseWaitingClusters(walk, false);
  }
  DoAfterAnalyse();
}

// ---- File data ----------------------------------------------------------------------------------------

uint32_t TexFAT::NextFileCluster(PDriveInfo drive, uint32_t cluster, bool fragmented) {
  if (fragmented) return GetNextChainCluster(drive, cluster);
  return InHeap(drive, uint64_t{cluster} + 1) ? cluster + 1 : 0;
}

void TexFAT::GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                         int incDataSector) {
  result.clear();
  if (drive == nullptr) return;
  const uint32_t first = ClusterOf(file.FileInfo.FirstCluster);
  if (!InHeap(drive, first)) return;
  const bool fragmented = file.FileInfo.blnFragmented;
  TChainRead read;
  read.Drive = drive;
  read.FirstCluster = first;
  read.Size = file.FileInfo.aSize;
  read.Mode = fragmented ? 0 : 2;
  read.ClusterBytes = ClusterBytes(drive);
  read.SectorsPerCluster = drive->exFATInfo.SectorsPerCluster;
  // A file has no more clusters than the heap, whatever its size says; that also bounds a looping chain.
  read.MaxClusters = int64_t{drive->exFATInfo.ClusterCount};
  read.IncDataSector = incDataSector;
  read.Next = [this, drive, fragmented](uint32_t c) { return NextFileCluster(drive, c, fragmented); };
  read.Sector = [drive](uint32_t c) { return drive->FirstSector + ClusterSector(drive, c); };
  ReadClusterChain(read, FCursor, start, size, result);
}

void TexFAT::GetFileFragments(const TFile& file, TFileFragments& result) {
  result.clear();
  if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
  const int64_t spc = drive->exFATInfo.SectorsPerCluster;
  const int64_t bps = drive->BytesPerSector;
  if (spc <= 0 || bps <= 0) return;
  const int64_t sectors = (std::max<int64_t>(file.FileInfo.aSize, 0) + bps - 1) / bps;
  uint32_t c = ClusterOf(file.FileInfo.FirstCluster);
  if (!InHeap(drive, c)) return;
  int64_t before = 0;  // sectors of the file before cluster c
  uint32_t previous = 0;
  for (uint64_t step = 0; step <= drive->exFATInfo.ClusterCount; step++) {
    if (result.empty() || c != previous + 1) result.push_back({ClusterSector(drive, c), before, 0});
    if (before + spc >= sectors) {
      result.back().SectorCount += sectors - before;
      return;
    }
    result.back().SectorCount += spc;
    before += spc;
    const uint32_t next = NextFileCluster(drive, c, file.FileInfo.blnFragmented);
    PumpEvents();
    if (next == 0) return;  // the chain ends: the last cluster is already counted
    previous = c;
    c = next;
  }
}

int64_t TexFAT::GetSizeOnDisk(const TFile& file) const {
  const int64_t size = file.FileInfo.aSize;
  if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return size;
  const TDriveInfo& drive = Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
  const int64_t clusterBytes = ClusterBytes(&drive);
  if (drive.BytesPerSector <= 0 || drive.exFATInfo.SectorsPerCluster <= 0 || size <= 0) return size;
  if (size > INT64_MAX - clusterBytes) return size;
  return (size + clusterBytes - 1) / clusterBytes * clusterBytes;
}

// ---- Partition recovery -------------------------------------------------------------------------------

namespace {

// The bytes of `buf` from `start`, at most `limit` of them.
TByteDynArray CopyFrom(std::span<const uint8_t> buf, int64_t start, int64_t limit) {
  TByteDynArray out;
  if (start < 0 || static_cast<uint64_t>(start) >= buf.size() || limit <= 0) return out;
  const size_t n = static_cast<size_t>(std::min<int64_t>(limit, static_cast<int64_t>(buf.size() - start)));
  out.assign(buf.begin() + start, buf.begin() + start + static_cast<std::ptrdiff_t>(n));
  return out;
}

bool IsLearnQuotient(int64_t q) { return q >= 2 && q <= 65536 && (q & (q - 1)) == 0; }

}  // namespace

void TexFAT::PartRecBeforeScan() {
  FFoundRoots.clear();
  FPartRecParsed.clear();
  FPartRecFolders.clear();
  FBitmap = TBitmapSector{};
}

TexFAT::TWalk TexFAT::PartRecWalk(int driveNumber) {
  TWalk walk;
  walk.Drive = &Drives.List[static_cast<size_t>(driveNumber)];
  walk.DriveNumber = driveNumber;
  walk.Queue = false;
  walk.Emit = [](TFileInfo& info, int64_t parent) {
    Files.Add(info, parent, true);
    return true;
  };
  walk.Parsed = &FPartRecParsed[driveNumber];
  walk.Folders = &FPartRecFolders[driveNumber];
  return walk;
}

void TexFAT::PartRecForget(int driveNumber) {
  FFoundRoots.erase(driveNumber);
  FPartRecParsed[driveNumber].clear();
  FPartRecFolders[driveNumber].clear();
  if (FBitmap.DriveNumber == driveNumber) FBitmap = TBitmapSector{};
}

void TexFAT::PartRecParseFolder(int driveNumber, const TByteDynArray& buf, uint32_t cluster, int64_t sector) {
  bool deleted = ScannedFolderDeleted(driveNumber, cluster);
  bool follow = false;
  uint32_t maxClusters = 0;
  const auto& folders = FPartRecFolders[driveNumber];
  if (auto it = folders.find(cluster); it != folders.end()) {
    follow = it->second.Fragmented;
    maxClusters = it->second.MaxClusters;
    deleted = deleted || it->second.Deleted;
  }
  TWalk walk = PartRecWalk(driveNumber);
  walk.Sector = sector;
  AnalyseDirCluster(walk, buf, 0, follow, deleted, cluster, maxClusters);
}

bool TexFAT::FindRoot(int driveNumber, PDriveInfo drive, const TByteDynArray& buf, size_t offset, int64_t sector) {
  TexFATInfo& info = drive->exFATInfo;
  if (info.RootDirFirstSector != 0 || sector <= 0 || sector > int64_t{UINT32_MAX}) return false;
  exfat::RootVolumeEntries root;
  if (!exfat::ReadRootVolumeEntries(buf.data(), buf.size(), offset, root) || !root.ReservedZero) return false;
  info.RootDirFirstSector = static_cast<uint32_t>(sector);
  // The live folders the root lists (as far as its first 32 KiB reach, read once).
  TFoundRoot& found = FFoundRoots[driveNumber];
  found = TFoundRoot{};
  found.Sector = info.RootDirFirstSector;
  found.Entries = root;
  TByteDynArray bytes;
  const int64_t bps = drive->BytesPerSector > 0 ? drive->BytesPerSector : 512;
  const int64_t sectors = std::max<int64_t>(1, 32768 / bps);
  if (SafeSetLength(bytes, sectors * bps)) {
    const uint32_t got = ReadSectors(drive, drive->FirstSector + sector, sectors, bytes);
    for (size_t at = 0; at + 2 * exfat::kEntrySize <= got; at += exfat::kEntrySize) {
      if (bytes[at] == 0) break;
      const bool folder = (exfat::ReadLE(bytes.data(), got, at + 4, 2) & exfat::kAttrFolder) != 0;
      if (bytes[at] != exfat::kTypeFile || !folder || bytes[at + exfat::kEntrySize] != exfat::kTypeStream) continue;
      const uint32_t c = static_cast<uint32_t>(exfat::ReadLE(bytes.data(), got, at + exfat::kEntrySize + 20, 4));
      if (c >= 2) found.Folders.insert(c);
    }
  }
  // Formatters put the root right after the up-case table; how many clusters that takes is known only
  // once the cluster size is (LearnGeometry).
  if (root.Upcase && root.UpcaseCluster >= 2 && root.UpcaseCluster < UINT32_MAX)
    info.RootDirFirstCluster = root.UpcaseCluster + 1;
  return true;
}

bool TexFAT::LearnGeometry(const TByteDynArray& buf, size_t offset, int driveNumber, int64_t sector) {
  if (!IsPartRecAnalyse() || Drives.IsWrongNumber(driveNumber)) return true;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  TexFATInfo& info = drive->exFATInfo;
  if (info.SectorsPerCluster > 0) return true;
  if (sector < 0 || sector > int64_t{UINT32_MAX} || offset > buf.size() || buf.size() - offset < 2 * exfat::kEntrySize)
    return false;
  if (info.WaitingSectors.size() < kMaxWaitingSectors) info.WaitingSectors.push_back(sector);
  // Only a file's stream extension names a cluster that follows its folder: the root's bitmap entry
  // (cluster 2) says nothing about where the root lies, and pairing it with a folder gives false sizes.
  const uint8_t type = buf[offset + exfat::kEntrySize];
  const uint32_t b = type == exfat::kTypeStream || type == exfat::kTypeStreamDeleted
                         ? static_cast<uint32_t>(exfat::ReadLE(buf.data(), buf.size(), offset + exfat::kEntrySize + 20, 4))
                         : 0;
  if (b < 2) return false;
  // Sets the learned geometry and reads what waited for it; false when it lies outside the drive.
  auto learn = [&](int64_t q, int64_t dataFirst, int64_t rootCluster) {
    // A crafted entry may put the cluster heap before the boot regions or past the drive's end: that
    // teaches nothing.
    const int64_t count = drive->SectorsCount;
    if (dataFirst < 2 * exfat::kBootRegionSectors || dataFirst > int64_t{UINT32_MAX} || (count > 0 && dataFirst >= count))
      return false;
    info.SectorsPerCluster = static_cast<int32_t>(q);
    info.DataFirstSector = static_cast<uint32_t>(dataFirst);
    if (rootCluster >= 2) {
      info.RootDirFirstCluster = static_cast<uint32_t>(rootCluster);
    } else if (info.RootDirFirstSector != 0 && info.RootDirFirstSector >= dataFirst &&
               (info.RootDirFirstSector - dataFirst) % q == 0) {
      info.RootDirFirstCluster = static_cast<uint32_t>((info.RootDirFirstSector - dataFirst) / q + 2);
    } else {
      info.RootDirFirstCluster = 4;
      info.RootDirFirstSector = static_cast<uint32_t>(std::min<int64_t>(dataFirst + 2 * q, UINT32_MAX));
    }
    // Without a boot sector the heap reaches to the drive's end.
    const int64_t clusters = count > dataFirst ? (count - dataFirst) / q : 0;
    info.ClusterCount = static_cast<uint32_t>(std::min<int64_t>(clusters, UINT32_MAX - 16));
    AnalyseLearnedDrive(driveNumber);
    return true;
  };
  // With the root found, the folders it lists tell the cluster size: the pair rule below assumes every
  // folder's first file in the cluster after it, which the files of an exfatprogs volume written folder
  // by folder do not keep.
  if (info.RootDirFirstSector != 0 && FFoundRoots.count(driveNumber) && !FFoundRoots[driveNumber].Folders.empty()) {
    int64_t dataFirst = 0, rootCluster = 0;
    const int64_t q = LearnFromRoot(driveNumber, dataFirst, rootCluster);
    // The learned drive has parsed this sector among the waiting ones, with its own cluster: the caller
    // must not parse it a second time as a folder of unknown cluster.
    if (q > 0 && learn(q, dataFirst, rootCluster)) return false;
    return false;
  }
  if (info.LastSector != 0 && b != info.LastCluster) {
    const int64_t d = static_cast<uint32_t>(b - info.LastCluster);
    const int64_t diff = sector - int64_t{info.LastSector};
    const int64_t q = diff > 0 && diff % d == 0 ? diff / d : 0;
    // The folder is taken to lie in the cluster just before the one its first file starts in.
    if (IsLearnQuotient(q) && b >= 3 && learn(q, sector - q * (int64_t{b} - 3), 0)) return false;
  }
  info.LastSector = static_cast<uint32_t>(sector);
  info.LastCluster = b;
  return false;
}

int64_t TexFAT::LearnFromRoot(int driveNumber, int64_t& dataFirst, int64_t& rootCluster) {
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  TFoundRoot& root = FFoundRoots[driveNumber];
  const std::vector<int64_t>& waiting = drive->exFATInfo.WaitingSectors;
  const int64_t bps = drive->BytesPerSector > 0 ? drive->BytesPerSector : 512;
  // Two folders of the root must agree (one when it lists only one).
  const size_t need = std::min<size_t>(2, root.Folders.size());
  int64_t best = 0;
  size_t bestCount = 0;
  for (int shift = 16; shift >= 1; shift--) {
    const int64_t q = int64_t{1} << shift;
    const uint64_t clusterBytes = static_cast<uint64_t>(q * bps);
    auto end = [clusterBytes](uint32_t first, uint64_t length) {
      return first < 2 ? uint64_t{0} : uint64_t{first} + (length + clusterBytes - 1) / clusterBytes;
    };
    // Formatters put the root right after the bitmap and the up-case table.
    const exfat::RootVolumeEntries& v = root.Entries;
    const uint64_t after = std::max(v.Upcase ? end(v.UpcaseCluster, v.UpcaseLength) : 0,
                                    v.Bitmap ? end(v.BitmapCluster, v.BitmapLength) : 0);
    if (after < 2 || after > UINT32_MAX) continue;
    const int64_t first = int64_t{root.Sector} - q * (static_cast<int64_t>(after) - 2);
    if (first < 2 * exfat::kBootRegionSectors) continue;
    std::unordered_set<uint32_t>& matched = root.Matched[static_cast<size_t>(shift)];
    for (size_t i = root.Evaluated; i < waiting.size(); i++) {
      const int64_t s = waiting[i];
      if (s <= first || (s - first) % q != 0) continue;
      const int64_t c = (s - first) / q + 2;
      if (c <= UINT32_MAX && root.Folders.count(static_cast<uint32_t>(c))) matched.insert(static_cast<uint32_t>(c));
    }
    if (matched.size() < need || matched.size() <= bestCount || root.Rejected[static_cast<size_t>(shift)]) continue;
    // Small clusters put many sectors on the clusters of a root's folders by chance: every folder the root
    // lists must then start with a folder's entries (or hold none).
    bool sound = true;
    TByteDynArray sector;
    size_t checked = 0;
    for (uint32_t f : root.Folders) {
      if (checked++ >= 32 || !sound) break;
      const int64_t at = first + q * (int64_t{f} - 2);
      if (drive->SectorsCount > 0 && at >= drive->SectorsCount) {
        sound = false;
        break;
      }
      if (!SafeSetLength(sector, bps) || ReadSectors(drive, drive->FirstSector + at, 1, sector) == 0) continue;
      sound = sector[0] == 0 || exfat::IsDirClusterStart(sector.data(), sector.size(), 0, false);
    }
    if (!sound) {
      root.Rejected[static_cast<size_t>(shift)] = true;
      continue;
    }
    {
      best = q;
      bestCount = matched.size();
      dataFirst = first;
      rootCluster = static_cast<int64_t>(after);
    }
  }
  root.Evaluated = waiting.size();
  return best;
}

void TexFAT::PartRecRoot(int driveNumber) {
  TWalk walk = PartRecWalk(driveNumber);
  AnalyseRootCluster(walk);
}

void TexFAT::AnalyseLearnedDrive(int driveNumber) {
  PartRecForget(driveNumber);
  PartRecRoot(driveNumber);
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  const std::vector<int64_t> waiting = std::move(drive->exFATInfo.WaitingSectors);
  drive->exFATInfo.WaitingSectors.clear();
  TByteDynArray buf;
  for (int64_t e : waiting) {
    if (!CanAnalyse) break;
    drive = &Drives.List[static_cast<size_t>(driveNumber)];
    const TexFATInfo& info = drive->exFATInfo;
    if (e == int64_t{info.RootDirFirstSector} || e < int64_t{info.DataFirstSector} ||
        (e - info.DataFirstSector) % info.SectorsPerCluster != 0)
      continue;
    const int64_t c = (e - info.DataFirstSector) / info.SectorsPerCluster + 2;
    if (c > UINT32_MAX || FPartRecParsed[driveNumber].count(static_cast<uint32_t>(c)) ||
        !ReadCluster(drive, static_cast<uint32_t>(c), buf))
      continue;
    PartRecParseFolder(driveNumber, buf, static_cast<uint32_t>(c), -1);
    PumpEvents();
  }
}

bool TexFAT::ScannedFolderDeleted(int driveNumber, uint32_t cluster) {
  if (Drives.IsWrongNumber(driveNumber)) return true;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  const TexFATInfo& info = drive->exFATInfo;
  const int64_t bps = drive->BytesPerSector;
  if (info.SectorsPerCluster <= 0 || bps <= 0 || info.RootDirFirstSector == 0 || cluster < 2) return true;
  TBitmapSector& m = FBitmap;
  if (m.DriveNumber != driveNumber || m.Source != drive->Drive || m.FirstSector != drive->FirstSector ||
      m.RootDirFirstSector != info.RootDirFirstSector) {
    // Another volume: find its allocation bitmap through the root's volume entries.
    m = TBitmapSector{};
    m.DriveNumber = driveNumber;
    m.Source = drive->Drive;
    m.FirstSector = drive->FirstSector;
    m.RootDirFirstSector = info.RootDirFirstSector;
    TByteDynArray root;
    exfat::RootVolumeEntries v;
    if (SafeSetLength(root, bps) && ReadSectors(drive, drive->FirstSector + info.RootDirFirstSector, 1, root) != 0 &&
        exfat::ReadRootVolumeEntries(root.data(), root.size(), 0, v) && v.Bitmap && InHeap(drive, v.BitmapCluster)) {
      m.BitmapSector = ClusterSector(drive, v.BitmapCluster);
      m.BitmapBytes = v.BitmapLength;
    }
  }
  if (m.BitmapSector < 0) return true;
  const uint64_t bit = uint64_t{cluster} - 2;
  const uint64_t byte = bit / 8;
  if (byte >= m.BitmapBytes) return true;
  const int64_t sector = m.BitmapSector + static_cast<int64_t>(byte / static_cast<uint64_t>(bps));
  if (m.Loaded != sector) {
    m.Loaded = -1;
    if (!SafeSetLength(m.Bytes, bps) || ReadSectors(drive, drive->FirstSector + sector, 1, m.Bytes) == 0) return true;
    m.Loaded = sector;
  }
  // A folder whose cluster the volume still counts as used is live; one in free space was deleted, and so
  // is everything in it.
  return ((m.Bytes[byte % static_cast<uint64_t>(bps)] >> (bit % 8)) & 1) == 0;
}

void TexFAT::PartRecAnalyseSector(std::span<const uint8_t> buf, int64_t start, int driveNumber, int64_t sector) {
  if (Drives.IsWrongNumber(driveNumber) || sector < 0 || start < 0 || static_cast<uint64_t>(start) >= buf.size()) return;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  const TexFATInfo& info = drive->exFATInfo;
  const size_t at = static_cast<size_t>(start);
  const int64_t bps = drive->BytesPerSector > 0 ? drive->BytesPerSector : 512;
  if (info.SectorsPerCluster <= 0) {
    // Most sectors are no folder start: turned away before anything is copied.
    if (!exfat::IsDirClusterStart(buf.data(), buf.size(), at, false) &&
        !(info.RootDirFirstSector == 0 && exfat::IsDirClusterStart(buf.data(), buf.size(), at, true)))
      return;
    const TByteDynArray bytes = CopyFrom(buf, start, bps);
    TWalk walk = PartRecWalk(driveNumber);
    walk.Sector = sector;
    AnalyseDirCluster(walk, bytes, 0, false, true, 0, 0);
    return;
  }
  const bool isRootSector = sector == int64_t{info.RootDirFirstSector};
  if (!isRootSector && !exfat::IsDirClusterStart(buf.data(), buf.size(), at, false)) return;
  if (sector < int64_t{info.DataFirstSector} || (sector - info.DataFirstSector) % info.SectorsPerCluster != 0) return;
  const int64_t c = (sector - info.DataFirstSector) / info.SectorsPerCluster + 2;
  if (c > UINT32_MAX || !InHeap(drive, static_cast<uint64_t>(c))) return;
  // A folder read on from an earlier cluster (or from the root) has been listed already.
  auto parsed = FPartRecParsed.find(driveNumber);
  if (parsed != FPartRecParsed.end() && parsed->second.count(static_cast<uint32_t>(c))) return;
  PartRecParseFolder(driveNumber, CopyFrom(buf, start, ClusterBytes(drive)), static_cast<uint32_t>(c), sector);
}

void TexFAT::PartRecAnalyseForNewDrive(std::span<const uint8_t> buf, int64_t start, int driveNumber, int64_t sector) {
  if (Drives.PartRecInfo.FoundDrives.empty() || Drives.IsWrongNumber(driveNumber) || start < 0) return;
  if (!exfat::IsDirClusterStart(buf.data(), buf.size(), static_cast<size_t>(start), false)) return;
  const int64_t a = sector + Drives.List[static_cast<size_t>(driveNumber)].FirstSector;
  auto& found = Drives.PartRecInfo.FoundDrives;
  int match = -1;
  for (int i = static_cast<int>(found.size()) - 1; i >= 0 && match < 0; i--) {
    const TDriveInfo& f = found[static_cast<size_t>(i)];
    const int64_t spc = f.exFATInfo.SectorsPerCluster;
    if (f.FileSystem != TFileSystem::fsExFAT || spc <= 0) continue;
    const int64_t rel = a - f.FirstSector - int64_t{f.exFATInfo.DataFirstSector};
    if (rel >= 0 && a <= f.FirstSector + f.SectorsCount && rel % spc == 0) match = i;
  }
  if (match < 0) return;
  int target = -1;
  for (int32_t s : Drives.List[static_cast<size_t>(driveNumber)].SubDrives)
    if (!Drives.IsWrongNumber(s) && Drives.IsEmpty(s) && Drives.List[static_cast<size_t>(s)].FileSystem == TFileSystem::fsExFAT) {
      target = s;
      break;
    }
  if (target < 0) target = Drives.PartRecAddSubdrive(Drives.PartRecInfo.MainDrive, Drives.PartRecInfo.DefaultFATSystem);
  if (Drives.IsWrongNumber(target)) return;
  Drives.PartRecApplyFoundDriveInfoToDrive(target, match);
  PartRecForget(target);
  if (Drives.List[static_cast<size_t>(target)].exFATInfo.RootDirFirstSector != 0) PartRecRoot(target);
}

// ---- Registration -------------------------------------------------------------------------------------

void RegisterExFATReader() {
  TFileSystemReader probe;
  probe.IsPartition = [](const TByteDynArray& buffer, int64_t start) { return exFATReader.IsPartition(buffer, start); };
  probe.GetDriveInfo = [](PDriveInfo drive, bool) { return exFATReader.GetDriveInfo(drive); };
  // A boot sector found by the partition search: the volume length.
  probe.FoundPartition = [](PDriveInfo, PDriveInfo record, const TByteDynArray& buffer, int64_t start, int64_t,
                            bool, bool&) {
    const uint64_t length = ReadIntFromBuffer(buffer, start + 72, 8, 1);
    if (length > static_cast<uint64_t>(INT64_MAX)) return false;
    record->SectorsCount = static_cast<int64_t>(length);
    return true;
  };
  RegisterFileSystemReader(TProbe::exFAT, probe);
  TReaderOps ops;
  ops.Name = "exFAT";
  ops.AnalyseSystem = [](int driveNumber) { exFATReader.AnalyseSystem(driveNumber); };
  ops.GetFiles = [](int driveNumber, TFileArray& result, bool rootOnly, const TOnFilesGotten& onGotten) {
    if (Drives.IsWrongNumber(driveNumber)) return;
    exFATReader.GetFiles(&Drives.List[static_cast<size_t>(driveNumber)], result, rootOnly, onGotten);
  };
  ops.GetFileData = [](std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size, int) {
    result.clear();
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    exFATReader.GetFileData(&Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)], result, file, start,
                            size, 0);
  };
  ops.GetFileFragments = [](const TFile& file, TFileFragments& result) { exFATReader.GetFileFragments(file, result); };
  ops.GetSizeOnDisk = [](const TFile& file) { return exFATReader.GetSizeOnDisk(file); };
  RegisterReader(static_cast<int>(TFileSystem::fsExFAT), ops);
}

namespace {
const bool kRegistered = (RegisterExFATReader(), true);
const bool kPartRecRegistered = [] {
  TPartRecHooks hooks;
  hooks.DoBeforeInnerDrive = [](int) { exFATReader.PartRecBeforeScan(); };
  hooks.AnalyseForNewDrive = [](std::span<const uint8_t> buf, int64_t start, int drive, int64_t sector) {
    exFATReader.PartRecAnalyseForNewDrive(buf, start, drive, sector);
  };
  hooks.AnalyseSector = [](std::span<const uint8_t> buf, int64_t start, int subDrive, int64_t sector, bool) {
    exFATReader.PartRecAnalyseSector(buf, start, subDrive, sector);
  };
  return RegisterPartRecHooks(TPartRecAnalyseType::atExFAT, hooks);
}();
}  // namespace
