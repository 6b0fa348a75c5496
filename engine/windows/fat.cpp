/*
 * Reads FAT12, FAT16 and FAT32 volumes for the engine. The boot sector is decoded into the drive
 * record's geometry. One FAT copy is loaded as a cluster table. Folders are walked from the root:
 * the fixed root area on FAT12/16, the root cluster chain on FAT32. Every named entry goes out
 * through the walk's Emit callback, and folder clusters queue for a later pass. File data follows
 * the table chain; deleted files, or any file without a table, go on at the next free cluster.
 * During a partition-recovery scan, folder-start sectors teach a sub-drive its cluster size and
 * data-area start, or are matched to boot sectors found earlier. The waiting and analysed cluster
 * lists are shared by every walk and are cleared at its start and end.
 */
#include "engine/windows/fat.h"

#include <algorithm>
#include <cstring>

#include "engine/core/analysis.h"
#include "engine/volumes/detect.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/partrec_hooks.h"
#include "engine/core/sectors.h"
#include "engine/carving/signatures.h"
#include "foundation/buffers.h"

// The one reader object behind every registered callback below. Its waiting and analysed cluster
// lists are therefore shared by whichever walk is running.
TFAT FATReader;

namespace {

// Parent number handed to Emit for entries of the root folder, whether fixed (FAT12/16) or a
// cluster chain (FAT32). Other entries get their folder's first cluster instead.
constexpr int64_t kRootParent = fcRootDir;  // parent number of the root folder's entries
// Bounds both the clusters followed in one folder chain and the entries read from a fixed root, so
// a damaged chain or root size cannot make a walk run on without end.
constexpr int kMaxDirClusters = 8193;       // clusters of one folder, entries of a FAT12/16 root
// Candidates are first + k × 65,536 for k from 0 to 512, each also stopped at LastCluster. For
// example, a 16-bit value 0x1234 gives 0x1234, 0x11234 and so on up to 0x2001234.
constexpr int kMaxHighWordTries = 513;      // candidates k × 65,536 above a 16-bit first cluster
constexpr uint32_t kHighWordStep = 65536;

// Any other file system gives None. That makes the bad and end-of-chain tests false, and FillTable
// counts one byte per entry.
fat::FatKind KindOf(const TDriveInfo* drive) {
  switch (drive->FileSystem) {
    case TFileSystem::fsFAT12: return fat::FatKind::Fat12;
    case TFileSystem::fsFAT16: return fat::FatKind::Fat16;
    case TFileSystem::fsFAT32: return fat::FatKind::Fat32;
    default: return fat::FatKind::None;
  }
}

// Bytes of one cluster, e.g. 512-byte sectors × 8 = 4096. It is 0 or less while the geometry is
// unknown, which callers check before dividing.
int64_t ClusterBytes(const TDriveInfo* drive) {
  return int64_t{drive->BytesPerSector} * drive->FATInfo.SectorsPerCluster;
}

// Volume sector of the first sector of `cluster`.
int64_t ClusterSector(const TDriveInfo* drive, uint32_t cluster) {
  // Cluster 2 is the first of the data area. With DataFirstSector 1000 and 4 sectors per cluster,
  // cluster 5 starts at 1000 + 3 × 4 = 1012. Callers add the drive's FirstSector to get a disk
  // sector.
  return int64_t{drive->FATInfo.DataFirstSector} + (int64_t{cluster} - 2) * drive->FATInfo.SectorsPerCluster;
}

// Sectors needed for `bytes`.
uint32_t SectorsFor(uint64_t bytes, uint32_t bytesPerSector) {
  // Rounds up: 16,384 bytes in 512-byte sectors are 32 sectors, and 16,400 bytes are 33.
  return static_cast<uint32_t>((bytes + bytesPerSector - 1) / bytesPerSector);
}

// The lower-case extension of a name with its dot, trimmed; empty when the name has none.
std::string LowerExtension(const std::string& name) {
  // The last dot counts, so "a.tar.gz" gives ".gz". Only ASCII capitals are lowered; the result
  // picks a carving signature in ChangeFileFirstCluster.
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = fat::TrimText(name.substr(dot));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return ext;
}

}  // namespace

// ---- Volume -------------------------------------------------------------------------------------------

bool TFAT::IsPartition(const TByteDynArray& buf, int64_t start) const {
  // A negative start is refused before the cast, which would otherwise turn it into a huge offset.
  return start >= 0 && fat::IsBootSector(buf.data(), buf.size(), static_cast<size_t>(start));
}

// The variant comes from the boot sector's own fields through DetectKind. A negative start, or
// anything DetectKind does not call FAT, is fsUnknown.
TFileSystem TFAT::GetFileSystem(const TByteDynArray& buf, int64_t start) const {
  if (start < 0) return TFileSystem::fsUnknown;
  switch (fat::DetectKind(buf.data(), buf.size(), static_cast<size_t>(start))) {
    case fat::FatKind::Fat12: return TFileSystem::fsFAT12;
    case fat::FatKind::Fat16: return TFileSystem::fsFAT16;
    case fat::FatKind::Fat32: return TFileSystem::fsFAT32;
    default: return TFileSystem::fsUnknown;
  }
}

// Tries the volume's first sector, then sector 6, the usual place of a FAT32 backup boot sector.
bool TFAT::GetDriveInfo(PDriveInfo drive, bool fillTable) {
  if (drive == nullptr) return false;
  if (ReadBootSector(drive, drive->FirstSector, fillTable)) return true;
  return ReadBootSector(drive, drive->FirstSector + 6, fillTable);
}

// Reads one sector of the drive's sector size, decodes it and fills FATInfo. Bytes per sector,
// sectors per cluster and sector count are taken from the boot sector only while the record still
// holds 0 for them; values already there are kept.
bool TFAT::ReadBootSector(PDriveInfo drive, int64_t sector, bool fillTable) {
  TByteDynArray buf;
  if (!SafeSetLength(buf, Drives.GetBytesPerSector(drive))) return false;
  if (ReadSectors(drive, sector, 1, buf) == 0) return false;
  fat::BootSector boot;
  if (!fat::DecodeBootSector(buf.data(), buf.size(), 0, boot)) return false;

  // A recovery scan fits its collecting sub-drive of the disk's default FAT variant to whatever FAT volume
  // a table entry holds: the boot sector decides the variant, or its folders would be read with the wrong
  // cluster width.
  if (IsPartRecAnalyse()) {
    // The whole sector buffer is passed with start 0, the same bytes DecodeBootSector accepted.
    const TFileSystem variant = GetFileSystem(buf, 0);
    if (variant == TFileSystem::fsFAT12 || variant == TFileSystem::fsFAT16 || variant == TFileSystem::fsFAT32)
      drive->FileSystem = variant;
  }
  TFATInfo& info = drive->FATInfo;
  // A record with no sector size takes the boot sector's, which then also becomes the default.
  if (drive->BytesPerSector == 0) {
    drive->BytesPerSector = boot.BytesPerSector;
    drive->DefaultBytesPerSector = boot.BytesPerSector;
  }
  if (drive->BytesPerSector <= 0) return false;
  // A volume formatted with larger sectors than the drive is read with (an image of a 4096-byte-sector
  // volume taken as 512-byte sectors): its sector counts are turned into the drive's sectors.
  const uint32_t bps = static_cast<uint32_t>(drive->BytesPerSector);
  // The scale from boot-sector sectors to drive sectors. A 4096-byte boot sector on a 512-byte
  // drive gives 8, and 4096 on 1024 gives 4. A boot sector smaller than the drive's sector, or not
  // a whole multiple of it, gives 1.
  const uint32_t ratio = boot.BytesPerSector > bps && boot.BytesPerSector % bps == 0 ? boot.BytesPerSector / bps : 1;
  if (info.SectorsPerCluster == 0) {
    // For example, 8 sectors per cluster of 4096 bytes become 64 sectors of 512 bytes.
    info.SectorsPerCluster = static_cast<int32_t>(boot.SectorsPerCluster * ratio);
    drive->DefaultSectorsPerCluster = info.SectorsPerCluster;
  }
  if (info.SectorsPerCluster <= 0) return false;
  if (drive->SectorsCount <= 0) {
    drive->SectorsCount = static_cast<int64_t>(boot.TotalSectors() * ratio);
    drive->DefaultSectorsCount = drive->SectorsCount;
  }
  // A volume with more clusters than a FAT32 table can number is refused.
  if (drive->SectorsCount / info.SectorsPerCluster > 0x0FFFFFF5) return false;

  // The 32-bit FAT size is used for FAT32, and for an unknown variant whose 16-bit size is 0;
  // otherwise the 16-bit size is used. Both are scaled to drive sectors.
  const uint64_t fatSize = uint64_t{drive->FileSystem == TFileSystem::fsFAT32 ||
                                            (drive->FileSystem == TFileSystem::fsUnknown && boot.FATSize16 == 0)
                                        ? boot.FATSize32
                                        : boot.FATSize16} * ratio;
  // Sectors of the fixed root area: 512 entries × 32 bytes in 512-byte sectors are 32 sectors,
  // times the ratio.
  const uint64_t rootSectors = uint64_t{SectorsFor(uint64_t{boot.RootEntries} * 32, boot.BytesPerSector)} * ratio;
  // Every sector number of the record is 32-bit: a volume whose areas do not fit is refused.
  if (fatSize > UINT32_MAX || uint64_t{boot.ReservedSectors} * ratio + fatSize * 2 + rootSectors > UINT32_MAX)
    return false;
  // The FAT copies start after the reserved sectors, counted in drive sectors.
  info.FATFirstSector = boot.ReservedSectors * ratio;
  info.FATCount = boot.FATCount();
  if (drive->FileSystem == TFileSystem::fsUnknown) {
    // A boot sector met without a probe (its backup, a found volume): a 16-bit FAT size of 0 is FAT32,
    // otherwise the cluster count decides.
    TFileSystem fs = TFileSystem::fsFAT32;
    if (boot.FATSize16 != 0) {
      int64_t clusters = fat::CountClusters(static_cast<uint64_t>(drive->SectorsCount), info.FATFirstSector,
                                            info.FATCount, static_cast<uint32_t>(fatSize), boot.RootEntries, bps,
                                            static_cast<uint32_t>(info.SectorsPerCluster));
      // The cluster-count rule of FAT: fewer than 4085 clusters is FAT12, otherwise FAT16 (this
      // branch is never FAT32).
      fs = clusters >= 4085 ? TFileSystem::fsFAT16 : TFileSystem::fsFAT12;
    }
    drive->FileSystem = fs;
    drive->DefaultSystem = fs;
  }
  // The check above keeps this within 32 bits.
  info.FATSize = static_cast<uint32_t>(fatSize);
  // On FAT32 the data area follows the FAT copies directly, and the root is an ordinary cluster.
  // With 32 reserved sectors and two 1000-sector copies, data starts at 2032, and root cluster 2
  // starts there too.
  if (drive->FileSystem == TFileSystem::fsFAT32) {
    info.RootDirFirstCluster = boot.RootCluster;
    info.RootDirMaxFiles = 0;
    info.DataFirstSector = info.FATFirstSector + info.FATSize * static_cast<uint32_t>(info.FATCount);
    info.RootDirFirstSector =
        info.DataFirstSector + (info.RootDirFirstCluster - 2) * static_cast<uint32_t>(info.SectorsPerCluster);
  } else {
    // On FAT12/16 the root is a fixed area after the FAT copies, and cluster 0 marks that there is
    // no root cluster. A 1-sector reserve with two 9-sector copies puts the root at 19; 224
    // entries take 14 sectors, so data starts at 33.
    info.RootDirFirstCluster = 0;
    info.RootDirFirstSector = info.FATFirstSector + info.FATSize * static_cast<uint32_t>(info.FATCount);
    info.RootDirMaxFiles = boot.RootEntries;
    info.DataFirstSector = info.RootDirFirstSector + static_cast<uint32_t>(rootSectors);
  }
  // This runs only after the geometry is set, because the root-folder label is read from
  // RootDirFirstSector.
  if (drive->VolumeName.empty()) ReadVolumeLabel(drive, buf);
  // A negative aFreeSize means unknown. It is counted once here, from the table loaded just before
  // when there is one.
  if (fillTable && info.FATTable.empty()) FillTable(drive, info.FATTable, 0);
  if (drive->aFreeSize < 0) drive->aFreeSize = GetFATFreeSize(drive);
  return true;
}

// Reads FAT copy `fatNumber` and decodes it into `table` with n + 2 entries, where n is the
// volume's sectors divided by the cluster size and 2 covers the reserved entries 0 and 1. On any
// failure the table stays empty, as it was cleared first.
void TFAT::FillTable(PDriveInfo drive, std::vector<uint32_t>& table, int fatNumber) {
  table.clear();
  const TFATInfo& info = drive->FATInfo;
  const fat::FatKind kind = KindOf(drive);
  if (info.SectorsPerCluster <= 0 || drive->BytesPerSector <= 0 || fatNumber < 0) return;
  const int64_t n = drive->SectorsCount / info.SectorsPerCluster;
  const int64_t copyBytes = int64_t{info.FATSize} * drive->BytesPerSector;
  // Entries the copy holds: 1.5, 2 or 4 bytes each (1 for an unknown variant).
  const int64_t entries = kind == fat::FatKind::Fat12   ? copyBytes * 2 / 3
                          : kind == fat::FatKind::Fat16 ? copyBytes / 2
                          : kind == fat::FatKind::Fat32 ? copyBytes / 4
                                                        : copyBytes;
  // A copy declaring more than 64 entries per possible cluster is not loaded. This bounds the
  // buffer that a FAT size field can make this allocate.
  if (n <= 0 || copyBytes <= 0 || entries > 64 * n) return;
  std::vector<uint32_t> result;
  TByteDynArray bytes;
  if (!SafeSetLength(result, n + 2) || !SafeSetLength(bytes, copyBytes)) return;
  // The copies lie back to back, so copy k starts k FAT sizes after the first.
  const int64_t first = drive->FirstSector + info.FATFirstSector + int64_t{info.FATSize} * fatNumber;
  const uint32_t got = ReadSectors(drive, first, info.FATSize, bytes);
  PumpEvents();
  if (got == 0) return;  // an unreadable copy leaves no table rather than an all-free one
  // Decoded in slices so that pending messages run between them.
  constexpr size_t kSlice = 1 << 16;
  // Slices of 65,536 entries: a table of 1,000,002 entries is decoded in 16 slices.
  for (size_t from = 0; from < result.size(); from += kSlice) {
    fat::DecodeFatEntries(bytes.data(), got, kind, result, from, from + kSlice);
    PumpEvents();
  }
  // The caller's table is replaced only once decoding is complete, so it is never seen
  // half-filled.
  table.swap(result);
}

// The bad-cluster value depends on the variant, so the same number can be bad on FAT16 and an
// ordinary link on FAT32.
bool TFAT::IsClusterBad(const TDriveInfo* drive, uint32_t value) const {
  fat::FatKind kind = KindOf(drive);
  return kind != fat::FatKind::None && value == fat::BadClusterValue(kind);
}

// Values above the bad mark end a chain, e.g. 0xFFF8 to 0xFFFF on FAT16.
bool TFAT::IsClusterEOF(const TDriveInfo* drive, uint32_t value) const {
  fat::FatKind kind = KindOf(drive);
  return kind != fat::FatKind::None && value > fat::BadClusterValue(kind);
}

// The highest usable cluster number: the smallest of the data-area bound, the FAT copy's entry
// count and the FAT32 limit. It returns 1 (no usable cluster) without geometry. With 100,000
// sectors, data at 2032 and 8 sectors per cluster it gives 97,968 / 8 + 1 = 12,247.
uint32_t TFAT::LastCluster(const TDriveInfo* drive) const {
  const TFATInfo& info = drive->FATInfo;
  if (info.SectorsPerCluster <= 0 || drive->SectorsCount <= int64_t{info.DataFirstSector}) return 1;
  int64_t last = (drive->SectorsCount - info.DataFirstSector) / info.SectorsPerCluster + 1;
  // Clusters the FAT copy has no entry for cannot be allocated.
  const int64_t copyBytes = int64_t{info.FATSize} * drive->BytesPerSector;
  fat::FatKind kind = KindOf(drive);
  // An unknown variant yields last + 1, so the minimum below keeps `last` unchanged.
  int64_t entries = kind == fat::FatKind::Fat12   ? copyBytes * 2 / 3
                    : kind == fat::FatKind::Fat16 ? copyBytes / 2
                    : kind == fat::FatKind::Fat32 ? copyBytes / 4
                                                  : last + 1;
  // A volume whose geometry was learned from its folders has no known table: the data area alone bounds it.
  if (info.FATSize > 0) last = std::min(last, entries - 1);
  // The highest cluster number a FAT32 table can address.
  last = std::min<int64_t>(last, 0x0FFFFFF6);
  return last < 2 ? 1 : static_cast<uint32_t>(last);
}

// Returns 0 for end of chain, bad, free (0 falls under < 2), reserved or out-of-range values, and
// for a cluster the table has no entry for. Callers treat 0 as "no next cluster".
uint32_t TFAT::GetNextChainCluster(const TDriveInfo* drive, uint32_t cluster) const {
  const std::vector<uint32_t>& table = drive->FATInfo.FATTable;
  if (table.empty() || cluster >= table.size()) return 0;
  uint32_t value = table[cluster];
  fat::FatKind kind = KindOf(drive);
  if (kind != fat::FatKind::None && value >= fat::BadClusterValue(kind)) return 0;
  // A link to a reserved cluster or past the last one is damage: the chain ends there.
  if (value < 2 || value > LastCluster(drive)) return 0;
  return value;
}

// Without a loaded table, and outside the volume's clusters, every cluster counts as free.
// ReadDirEntry relies on this to judge whether a live-looking entry is deleted.
bool TFAT::IsClusterFreeOrBad(const TDriveInfo* drive, uint32_t cluster) const {
  const std::vector<uint32_t>& table = drive->FATInfo.FATTable;
  if (table.empty() || cluster >= table.size() || cluster < 2 || cluster > LastCluster(drive)) return true;
  uint32_t value = table[cluster];
  return value == 0 || value == fat::BadClusterValue(KindOf(drive));
}

int64_t TFAT::GetFATFreeSize(PDriveInfo drive) {
  // A drive the system has mounted would report its own free space by drive letter; here volumes carry no
  // drive letter, so the table is always counted.
  std::vector<uint32_t> loaded;
  // The loaded table is used when there is one; otherwise a temporary copy is read and dropped
  // again, leaving the record's table untouched.
  const std::vector<uint32_t>* table = &drive->FATInfo.FATTable;
  if (table->empty()) {
    FillTable(drive, loaded, 0);
    table = &loaded;
  }
  if (table->empty()) return -1;
  // Free clusters of the data area, counted exactly: the table is longer than the volume's clusters.
  const uint32_t last = std::min<uint64_t>(LastCluster(drive), table->size() - 1);
  // The count is bounded by both LastCluster and the table's length, since the table holds n + 2
  // entries and n is the whole volume's sector count, not just the data area's.
  int64_t freeClusters = 0;
  for (uint32_t c = 2; c <= last; c++)
    if ((*table)[c] == 0) freeClusters++;
  return freeClusters * ClusterBytes(drive);
}

// The root folder's label wins over the boot sector's; false leaves VolumeName as it was.
bool TFAT::ReadVolumeLabel(PDriveInfo drive, const TByteDynArray& boot) {
  std::string label = GetRootDirLabel(drive);
  if (label.empty()) label = GetBootSectorLabel(drive, boot);
  if (label.empty()) return false;
  drive->VolumeName = label;
  return true;
}

// Reads only the first sector of the root (for FAT32 that is the root cluster's first sector) and
// looks only at the entry at offset 0. Anything but a short entry gives an empty label.
std::string TFAT::GetRootDirLabel(PDriveInfo drive) {
  TByteDynArray buf;
  if (drive->BytesPerSector <= 0 || !SafeSetLength(buf, drive->BytesPerSector)) return {};
  if (ReadSectors(drive, drive->FirstSector + drive->FATInfo.RootDirFirstSector, 1, buf) == 0) return {};
  fat::DirEntry entry;
  if (!fat::ParseDirEntry(buf.data(), buf.size(), 0, true, entry) || entry.Kind != fat::EntryKind::Short) return {};
  return entry.Name;
}

// The boot sector is decoded again from the same buffer, and the label field is picked by the
// variant.
std::string TFAT::GetBootSectorLabel(const TDriveInfo* drive, const TByteDynArray& boot) const {
  fat::BootSector decoded;
  if (!fat::DecodeBootSector(boot.data(), boot.size(), 0, decoded)) return {};
  return fat::BootSectorLabel(decoded, KindOf(drive));
}

// ---- Folders ------------------------------------------------------------------------------------------

bool TFAT::ReadCluster(PDriveInfo drive, uint32_t cluster, TByteDynArray& buf, int incDataSector) {
  // The buffer is resized only when its size differs, so repeated calls for one folder reuse it.
  // `incDataSector` shifts the start by that many sectors.
  if (cluster < 2 || cluster > LastCluster(drive)) return false;
  const int64_t bytes = ClusterBytes(drive);
  if (bytes <= 0) return false;
  if (static_cast<int64_t>(buf.size()) != bytes && !SafeSetLength(buf, bytes)) return false;
  const int64_t sector = drive->FirstSector + ClusterSector(drive, cluster) + incDataSector;
  return ReadSectors(drive, sector, drive->FATInfo.SectorsPerCluster, buf) != 0;
}

// Empties the waiting queue, its lookup set and the analysed set; walks call this before and after
// running.
void TFAT::ClearClusterLists() {
  FWaitingClusters.clear();
  FWaitingSet.clear();
  FAnalysedClusters.clear();
}

// A cluster already analysed or already waiting is dropped. The "." entry of a folder points at
// the folder being walked, which is still waiting at that time, so it is not queued again.
// FWaitingSet mirrors FWaitingClusters for lookup.
void TFAT::QueueDirCluster(const TDriveInfo* drive, uint32_t cluster) {
  if (cluster < 2 || cluster > LastCluster(drive)) return;
  if (FAnalysedClusters.count(cluster) || FWaitingSet.count(cluster)) return;
  FWaitingClusters.push_back(cluster);
  FWaitingSet.insert(cluster);
}

// Removes the cluster from the queue when it is waiting (a linear search of the vector), then
// records it so QueueDirCluster turns it away later.
void TFAT::SetClusterAnalysed(uint32_t cluster) {
  if (FWaitingSet.erase(cluster)) {
    auto it = std::find(FWaitingClusters.begin(), FWaitingClusters.end(), cluster);
    if (it != FWaitingClusters.end()) FWaitingClusters.erase(it);
  }
  FAnalysedClusters.insert(cluster);
}

// Only deleted FAT32 folders whose first cluster fits 16 bits are searched. The first candidate
// whose first sector passes IsFolderStart becomes FirstCluster. True means nothing needed fixing
// or a candidate was found; false keeps the folder out of the queue.
bool TFAT::FixDeletedFolderCluster(PDriveInfo drive, TFileInfo& info) {
  if (!info.blnDeleted || !info.blnFolder || drive->FileSystem != TFileSystem::fsFAT32 ||
      info.FirstCluster >= 0x10000)
    return true;
  if (info.FirstCluster < 2) return false;
  TByteDynArray sector;
  if (drive->BytesPerSector <= 0 || !SafeSetLength(sector, drive->BytesPerSector)) return false;
  const uint32_t last = LastCluster(drive);
  // k = 0 tries the stored value itself. The CanAnalyse check applies only from k = 1, so that
  // first read always happens.
  for (int k = 0; k < kMaxHighWordTries; k++) {
    const int64_t candidate = info.FirstCluster + int64_t{k} * kHighWordStep;
    if (candidate > last || (k > 0 && !CanAnalyse)) return false;
    if (ReadSectors(drive, drive->FirstSector + ClusterSector(drive, static_cast<uint32_t>(candidate)), 1,
                    sector) == 0)
      return false;
    if (fat::IsFolderStart(sector.data(), sector.size(), 0)) {
      info.FirstCluster = candidate;
      return true;
    }
    PumpEvents();
  }
  return false;
}

// Parses the 32-byte entry at `offset` into `info`. Long-name parts pile up in `longName` until
// the short entry that follows them takes them as its name. The result is the parser's; `empty`
// reports an all-zero entry.
bool TFAT::ReadDirEntry(TWalk& walk, const TByteDynArray& buf, size_t offset, TFileInfo& info,
                        std::vector<fat::LongNamePart>& longName, bool& empty) {
  PDriveInfo drive = walk.Drive;
  TFiles::ClearInfo(info, -1);
  fat::DirEntry entry;
  const bool result = fat::ParseDirEntry(buf.data(), buf.size(), offset, false, entry);
  empty = entry.AllZero;
  // A long-name part fills no info, so its name stays empty and callers emit nothing for it.
  if (entry.Kind == fat::EntryKind::LongPart) {
    longName.push_back({entry.LongPart, entry.Checksum});
    return result;
  }
  if (entry.Kind == fat::EntryKind::Short) {
    info.blnFolder = (entry.Attributes & fat::kAttrFolder) != 0;
    info.Atributes.blnReadOnly = (entry.Attributes & fat::kAttrReadOnly) != 0;
    info.Atributes.blnHidden = (entry.Attributes & fat::kAttrHidden) != 0;
    info.Atributes.blnSystem = (entry.Attributes & fat::kAttrSystem) != 0;
    info.Atributes.blnArchive = (entry.Attributes & fat::kAttrArchive) != 0;
    // Only FAT32 keeps the high word of the first cluster; FAT12/16 use those bytes for other things.
    info.FirstCluster = drive->FileSystem == TFileSystem::fsFAT32 ? entry.FirstCluster : entry.FirstCluster & 0xFFFF;
    info.aSize = entry.Size;
    info.DefaultSize = entry.Size;
    // A volume recovered without its boot sector has no table to ask: only the entry's own mark counts.
    const bool tableKnown = !(IsPartRecAnalyse() && drive->FATInfo.FATTable.empty());
    // Folders store size 0, so they count as deleted only by their own mark. A non-empty file is
    // also taken as deleted when its first cluster is free or bad in the table.
    info.blnDeleted = entry.Deleted || (tableKnown && entry.Size > 0 &&
                                        IsClusterFreeOrBad(drive, static_cast<uint32_t>(info.FirstCluster)));
    info.strName = entry.Name;
    info.TimeStamp.dtCreated = entry.Created;
    info.TimeStamp.dtModified = entry.Modified;
    info.TimeStamp.dtAccessed = entry.Accessed;
    // The long name replaces the short one only when assembly yields text.
    if (!longName.empty()) {
      std::string name = fat::AssembleLongName(longName);
      if (!name.empty()) info.strName = name;
    }
  }
  // Parts met before anything but a file's own short entry belong to nothing.
  longName.clear();
  // Only named folder entries of a queueing walk are queued, and never an all-zero one.
  // FixDeletedFolderCluster may rewrite FirstCluster first, or keep the folder out.
  if (walk.Queue && result && !info.strName.empty() && !empty && info.blnFolder &&
      FixDeletedFolderCluster(drive, info))
    QueueDirCluster(drive, static_cast<uint32_t>(info.FirstCluster));
  PumpEvents();
  return result;
}

// Outside root mode, this is the codec's folder-start test. A root has no "." entries, so root
// mode only asks that each of the first two entries has a first cluster within the volume's sector
// count over the cluster size, unless its attribute byte 11 marks a long-name part.
bool TFAT::IsDirClusterStart(const TDriveInfo* drive, const TByteDynArray& buf, size_t offset,
                             bool rootMode) const {
  if (!rootMode) return fat::IsFolderStart(buf.data(), buf.size(), offset);
  if (drive->FATInfo.SectorsPerCluster <= 0) return false;
  const int64_t n = drive->SectorsCount / drive->FATInfo.SectorsPerCluster;
  for (size_t e = 0; e < 2; e++) {
    size_t at = offset + e * fat::kDirEntrySize;
    // The order of this test keeps the subtraction from wrapping when `at` lies past the buffer.
    if (at > buf.size() || buf.size() - at < fat::kDirEntrySize) return false;
    uint64_t cluster = fat::ReadLE(buf.data(), buf.size(), at + 26, 2);
    // On FAT32 the high word at offset 20 adds 65,536 per unit: low 0x0010 and high 0x0002 give
    // 131,088.
    if (drive->FileSystem == TFileSystem::fsFAT32) cluster += fat::ReadLE(buf.data(), buf.size(), at + 20, 2) * 65536;
    if (static_cast<int64_t>(cluster) > n && buf[at + 11] != fat::kAttrLongName) return false;
  }
  return true;
}

// Walks one folder from `firstCluster` along the table. The bytes already at `offset` in `buf`
// stand for its first cluster when they cover it. Each named entry goes to walk.Emit; a false
// answer from Emit or a cleared CanAnalyse sets walk.Stopped.
void TFAT::AnalyseDirCluster(TWalk& walk, const TByteDynArray& buf, size_t offset, uint32_t firstCluster) {
  PDriveInfo drive = walk.Drive;
  const TFATInfo& info = drive->FATInfo;
  // Cluster 0 never counts as root, even though FAT12/16 store 0 as RootDirFirstCluster; recovery
  // calls with cluster 0 for a folder of unknown cluster.
  const bool isRoot = firstCluster != 0 && firstCluster == info.RootDirFirstCluster;
  if (!IsDirClusterStart(drive, buf, offset, isRoot)) return;
  // LearnGeometry answers true outside recovery and once the geometry is known. Otherwise the
  // sector was recorded, or has just been walked by the learned drive, and this walk stops.
  if (!LearnGeometry(buf, offset, walk.DriveNumber, walk.Sector)) return;
  const int64_t clusterBytes = ClusterBytes(drive);
  TByteDynArray cluster;
  if (clusterBytes <= 0 || !SafeSetLength(cluster, clusterBytes)) return;
  const size_t given = offset < buf.size() ? buf.size() - offset : 0;
  const size_t copied = std::min<size_t>(given, cluster.size());
  if (copied > 0) std::memcpy(cluster.data(), buf.data() + offset, copied);
  // The first cluster is reread from disk unless the given bytes hold all of it. For example, a
  // 512-byte scan sector with 4096-byte clusters is not enough.
  const bool haveFirst = copied == cluster.size();
  const int64_t parent = isRoot ? kRootParent : int64_t{firstCluster};
  const size_t bps = static_cast<size_t>(drive->BytesPerSector);
  const size_t perSector = bps / fat::kDirEntrySize;

  std::vector<fat::LongNamePart> longName;
  std::unordered_set<uint32_t> seen;  // a chain that loops back ends the folder
  uint32_t c = firstCluster;
  for (int step = 0; step < kMaxDirClusters; step++) {
    if (!seen.insert(c).second) return;
    // Only the first pass may use the copied bytes; every later cluster of the chain is read.
    if (!(c == firstCluster && step == 0 && haveFirst) && !ReadCluster(drive, c, cluster)) return;
    bool lastEmpty = false;
    // Entries per sector come from the drive's sector size: 512 / 32 = 16.
    for (size_t s = 0; s < cluster.size() / bps; s++) {
      for (size_t e = 0; e < perSector; e++) {
        TFileInfo entry;
        bool empty = false;
        const bool ok = ReadDirEntry(walk, cluster, s * bps + e * fat::kDirEntrySize, entry, longName, empty);
        lastEmpty = empty;
        // A failed entry among the first two of a non-root folder's first sector does not end that
        // sector. Any other failure drops the rest of the sector and goes on with the next.
        if (ok && !entry.strName.empty()) {
          if (!walk.Emit(entry, parent)) {
            walk.Stopped = true;
            return;
          }
        } else if (!ok && !(step == 0 && s == 0 && e < 2 && !isRoot)) {
          break;  // the rest of this sector is not trusted
        }
        if (!CanAnalyse) {
          walk.Stopped = true;
          return;
        }
      }
      // `lastEmpty` holds the last entry handled in this sector; when that one was all zero, the
      // folder ends here.
      if (lastEmpty) return;
    }
    // A chain end, or a link to itself, ends the folder. Longer loops are caught by `seen`.
    uint32_t next = GetNextChainCluster(drive, c);
    if (next == 0 || next == c) return;
    c = next;
  }
}

// Walks the FAT32 root from RootDirFirstCluster. When queueing, the root is then marked analysed,
// so later references to it are not walked again.
void TFAT::AnalyseRootCluster(TWalk& walk) {
  PDriveInfo drive = walk.Drive;
  const uint32_t root = drive->FATInfo.RootDirFirstCluster;
  TByteDynArray buf;
  if (!ReadCluster(drive, root, buf)) return;
  AnalyseDirCluster(walk, buf, 0, root);
  if (walk.Queue) SetClusterAnalysed(root);
}

// Reads the whole fixed root so that ParseFixedRoot finds its bytes complete and does not read
// them a second time.
void TFAT::AnalyseFixedRoot(TWalk& walk) {
  PDriveInfo drive = walk.Drive;
  const TFATInfo& info = drive->FATInfo;
  if (info.RootDirMaxFiles == 0 || drive->BytesPerSector <= 0) return;
  const uint32_t sectors = SectorsFor(uint64_t{info.RootDirMaxFiles} * 32, static_cast<uint32_t>(drive->BytesPerSector));
  TByteDynArray buf;
  if (!SafeSetLength(buf, int64_t{sectors} * drive->BytesPerSector)) return;
  if (ReadSectors(drive, drive->FirstSector + info.RootDirFirstSector, sectors, buf) == 0) return;
  ParseFixedRoot(walk, buf, 0);
}

// Parses a fixed root from `offset` in `buf`. When the bytes given are fewer than the root area (a
// scan sector, say), the area is read from disk instead. Unlike cluster folders, the first failing
// entry ends the root.
void TFAT::ParseFixedRoot(TWalk& walk, const TByteDynArray& buf, size_t offset) {
  PDriveInfo drive = walk.Drive;
  const TFATInfo& info = drive->FATInfo;
  if (info.RootDirMaxFiles == 0 || drive->BytesPerSector <= 0) return;
  if (!IsDirClusterStart(drive, buf, offset, true)) return;
  const uint32_t sectors = SectorsFor(uint64_t{info.RootDirMaxFiles} * 32, static_cast<uint32_t>(drive->BytesPerSector));
  TByteDynArray root;
  if (!SafeSetLength(root, int64_t{sectors} * drive->BytesPerSector)) return;
  const size_t given = offset < buf.size() ? buf.size() - offset : 0;
  // For example, 512 entries need 16,384 bytes, so a single 512-byte sector given here leads to a
  // read.
  if (given < root.size()) {
    if (ReadSectors(drive, drive->FirstSector + info.RootDirFirstSector, sectors, root) == 0) return;
  } else {
    std::memcpy(root.data(), buf.data() + offset, root.size());
  }
  std::vector<fat::LongNamePart> longName;
  const uint32_t count = std::min<uint32_t>(info.RootDirMaxFiles, kMaxDirClusters);
  for (uint32_t j = 0; j < count; j++) {
    TFileInfo entry;
    bool empty = false;
    if (!ReadDirEntry(walk, root, size_t{j} * fat::kDirEntrySize, entry, longName, empty)) return;
    if (!entry.strName.empty() && !walk.Emit(entry, kRootParent)) {
      walk.Stopped = true;
      return;
    }
    if (!CanAnalyse) {
      walk.Stopped = true;
      return;
    }
  }
}

// Takes clusters from the front of the queue; each walk may append more. A cluster is marked
// analysed even when it cannot be read, so the loop always advances.
void TFAT::AnalyseWaitingClusters(TWalk& walk, bool reportProgress) {
  if (FWaitingClusters.empty()) return;
  TByteDynArray buf;
  double progress = 0;
  while (!FWaitingClusters.empty()) {
    const uint32_t c = FWaitingClusters.front();
    if (ReadCluster(walk.Drive, c, buf)) AnalyseDirCluster(walk, buf, 0, c);
    SetClusterAnalysed(c);
    if (walk.Stopped) return;
    // Each step closes the remaining gap by 1 over the clusters still waiting, so progress never
    // falls as the queue grows. From 0 with 4 left it becomes 0.25; with 6 left next it becomes
    // 0.25 + 0.75 / 6 = 0.375.
    progress = FWaitingClusters.empty() ? 1 : progress + (1 - progress) / static_cast<double>(FWaitingClusters.size());
    if (reportProgress) AnalyseProgressChanged(progress);
    PumpEvents();
    if (!CanAnalyse) return;
  }
}

// Full analysis into the shared Files list. The drive stays aiPartial when its boot sector cannot
// be read or the walk is cancelled, and becomes aiFull only after the whole queue is done.
void TFAT::AnalyseSystem(int driveNumber) {
  if (Drives.IsWrongNumber(driveNumber)) return;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  AnalyseProgressChanged(0);
  drive->Analysed = TAnalyseInformation::aiPartial;
  ClearClusterLists();
  if (!GetDriveInfo(drive, true)) return;
  TWalk walk;
  walk.Drive = drive;
  walk.DriveNumber = driveNumber;
  walk.Queue = true;
  walk.Emit = [driveNumber](TFileInfo& info, int64_t parent) {
    info.aDriveNumber = driveNumber;
    Files.Add(info, parent, true);
    return true;
  };
  if (drive->FileSystem == TFileSystem::fsFAT32) AnalyseRootCluster(walk);
  else AnalyseFixedRoot(walk);
  if (CanAnalyse) {
    AnalyseWaitingClusters(walk, true);
    if (CanAnalyse) {
      drive->Analysed = TAnalyseInformation::aiFull;
      AnalyseProgressChanged(1);
    }
  }
  ClearClusterLists();
}

// Collects files into `result` instead of the Files list, handing each to `onGotten` as it is
// found. An answer of canBreak makes Emit return false, which stops the walk. Root-only mode loads
// no table and queues nothing.
void TFAT::GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten) {
  if (drive == nullptr || !GetDriveInfo(drive, !rootDirOnly)) return;
  ClearClusterLists();
  TWalk walk;
  walk.Drive = drive;
  walk.Queue = !rootDirOnly;
  walk.RootOnly = rootDirOnly;
  // Collected files carry drive number -1. Without a loaded table IsClusterFreeOrBad calls every
  // cluster free, which would mark every non-empty root file deleted; the root-only listing clears
  // that mark.
  walk.Emit = [&result, &onGotten, rootDirOnly](TFileInfo& info, int64_t parent) {
    TFile file;
    file.ParentCluster = parent;
    file.FileInfo = info;
    file.FileInfo.aDriveNumber = -1;
    if (rootDirOnly) file.FileInfo.blnDeleted = false;
    result.push_back(file);
    bool canBreak = false;
    if (onGotten) onGotten(TFileArray{file}, canBreak);
    return !canBreak;
  };
  if (drive->FileSystem == TFileSystem::fsFAT32) {
    const uint32_t root = drive->FATInfo.RootDirFirstCluster;
    TByteDynArray buf;
    if (ReadCluster(drive, root, buf)) AnalyseDirCluster(walk, buf, 0, root);
    if (!rootDirOnly) SetClusterAnalysed(root);
  } else {
    AnalyseFixedRoot(walk);
  }
  if (!walk.Stopped && CanAnalyse && !rootDirOnly) AnalyseWaitingClusters(walk, false);
  ClearClusterLists();
}

// ---- Partition recovery ---------------------------------------------------------------------------

namespace {
// The cluster sizes, in sectors, that LearnGeometry accepts.
constexpr int64_t kLearnQuotients[] = {2, 4, 8, 16, 32, 64, 128};

bool IsFATSystem(TFileSystem fs) {
  return fs == TFileSystem::fsFAT12 || fs == TFileSystem::fsFAT16 || fs == TFileSystem::fsFAT32;
}

// The scan's bytes from `start` on, at most `limit` of them, as the folder walk takes them.
TByteDynArray CopyFrom(std::span<const uint8_t> buf, int64_t start, int64_t limit) {
  // The bytes from `start`, at most `limit` of them. With a 512-byte buffer, start 100 and limit
  // 4096 it returns 412 bytes; a start outside the buffer or a limit of 0 or less gives none.
  TByteDynArray out;
  if (start < 0 || static_cast<uint64_t>(start) >= buf.size() || limit <= 0) return out;
  const size_t n = static_cast<size_t>(std::min<int64_t>(limit, static_cast<int64_t>(buf.size() - start)));
  out.assign(buf.begin() + start, buf.begin() + start + static_cast<std::ptrdiff_t>(n));
  return out;
}
}  // namespace

// A walk for a recovery sub-drive. It does not queue (folders are reached through scanned sectors
// or a learned drive), and entries go straight to the Files list under that drive.
TFAT::TWalk TFAT::PartRecWalk(int driveNumber) {
  TWalk walk;
  walk.Drive = &Drives.List[static_cast<size_t>(driveNumber)];
  walk.DriveNumber = driveNumber;
  walk.Queue = false;
  walk.Emit = [driveNumber](TFileInfo& info, int64_t parent) {
    info.aDriveNumber = driveNumber;
    Files.Add(info, parent, true);
    return true;
  };
  return walk;
}

// For a recovery sub-drive without a cluster size, each folder-start sector is recorded with the
// cluster its "." entry names. Two of them, sectors S1, S2 with clusters b1, b2, give q = (S2 −
// S1) / (b2 − b1) sectors per cluster and a data start of S2 − q × (b2 − 2). Sector 10,000 at
// cluster 100 and sector 10,400 at cluster 150 give q = 8 and data at 9,216.
bool TFAT::LearnGeometry(const TByteDynArray& buf, size_t offset, int driveNumber, int64_t sector) {
  if (!IsPartRecAnalyse() || Drives.IsWrongNumber(driveNumber)) return true;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  TFATInfo& info = drive->FATInfo;
  if (info.SectorsPerCluster > 0) return true;
  // The sector must fit the 32-bit LastSector, and the "." entry must lie inside the buffer.
  if (sector < 0 || sector > int64_t{UINT32_MAX} || offset + 32 > buf.size()) return false;
  info.WaitingSectors.push_back(sector);
  const uint32_t b = static_cast<uint32_t>(fat::ReadLE(buf.data(), buf.size(), offset + 26, 2) +
                                           fat::ReadLE(buf.data(), buf.size(), offset + 20, 2) * 65536);
  if (b < 2) return false;
  if (info.LastSector != 0) {
    const uint32_t d = b - info.LastCluster;
    // The same cluster seen twice gives no distance to divide by.
    if (d == 0) return false;
    const int64_t diff = sector - int64_t{info.LastSector};
    if (diff > 0 && diff % d == 0) {
      const int64_t q = diff / d;
      const int64_t dataFirst = sector - q * (int64_t{b} - 2);
      const bool fat32 = drive->FileSystem == TFileSystem::fsFAT32;
      // A crafted "." entry may put the data area before the volume or past its end: that teaches nothing.
      const bool inside = dataFirst >= (fat32 ? 0 : 32) && (drive->SectorsCount <= 0 || dataFirst < drive->SectorsCount);
      // FAT12/16 need 32 sectors before the data area for the root assumed below.
      if (inside && std::find(std::begin(kLearnQuotients), std::end(kLearnQuotients), q) != std::end(kLearnQuotients)) {
        info.SectorsPerCluster = static_cast<int32_t>(q);
        info.DataFirstSector = static_cast<uint32_t>(dataFirst);
        if (fat32) {
          info.RootDirFirstSector = info.DataFirstSector;
          info.RootDirFirstCluster = 2;
        } else {
          // An assumed root of 512 entries takes 16 KiB, i.e. 32 sectors of 512 bytes right before
          // the data area.
          info.RootDirFirstSector = info.DataFirstSector - 32;
          info.RootDirMaxFiles = 512;
        }
        AnalyseLearnedDrive(driveNumber);
        // The learned drive has parsed this sector among the waiting ones, with its own cluster: the caller
        // must not parse it a second time as a folder of unknown cluster.
        return false;
      }
    }
  }
  // Without a usable pair, this sector becomes the reference for the next one.
  info.LastSector = static_cast<uint32_t>(sector);
  info.LastCluster = b;
  return false;
}

// Walks a recovery sub-drive's root with its current geometry, as a cluster on FAT32 or as the
// fixed area otherwise.
void TFAT::AnalyseRoot(int driveNumber) {
  TWalk walk = PartRecWalk(driveNumber);
  if (walk.Drive->FileSystem == TFileSystem::fsFAT32) {
    const uint32_t root = walk.Drive->FATInfo.RootDirFirstCluster;
    TByteDynArray buf;
    if (ReadCluster(walk.Drive, root, buf)) AnalyseDirCluster(walk, buf, 0, root);
  } else {
    AnalyseFixedRoot(walk);
  }
}

// Walks the root, then reads each recorded sector that lies on a cluster start of the learned
// geometry as that cluster. With data at 9,216 and 8 sectors per cluster, sector 10,000 is cluster
// 100. The root's own sector is skipped, since AnalyseRoot has already walked it.
void TFAT::AnalyseLearnedDrive(int driveNumber) {
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  AnalyseRoot(driveNumber);
  // The list is moved out and emptied first. Walks started here find the cluster size set, so
  // LearnGeometry records nothing more while it is being read.
  const std::vector<int64_t> waiting = std::move(drive->FATInfo.WaitingSectors);
  drive->FATInfo.WaitingSectors.clear();
  TByteDynArray buf;
  for (int64_t e : waiting) {
    if (!CanAnalyse) break;
    drive = &Drives.List[static_cast<size_t>(driveNumber)];
    const TFATInfo& info = drive->FATInfo;
    if (e == int64_t{info.RootDirFirstSector} || e < int64_t{info.DataFirstSector} ||
        (e - info.DataFirstSector) % info.SectorsPerCluster != 0)
      continue;
    const int64_t c = (e - info.DataFirstSector) / info.SectorsPerCluster + 2;
    if (c > UINT32_MAX || !ReadCluster(drive, static_cast<uint32_t>(c), buf)) continue;
    TWalk walk = PartRecWalk(driveNumber);
    AnalyseDirCluster(walk, buf, 0, static_cast<uint32_t>(c));
    PumpEvents();
  }
}

// Takes each scanned sector of a recovery sub-drive. Without geometry only folder starts go on,
// with cluster 0, so that LearnGeometry sees them. With geometry only the root sector or a
// cluster's first sector is walked, with its cluster number.
void TFAT::PartRecAnalyseSector(std::span<const uint8_t> buf, int64_t start, int driveNumber, int64_t sector) {
  if (Drives.IsWrongNumber(driveNumber) || sector < 0 || start < 0) return;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  const TFATInfo& info = drive->FATInfo;
  if (info.SectorsPerCluster <= 0) {
    // Most sectors are no folder start: turned away before anything is copied.
    if (!fat::IsFolderStart(buf.data(), buf.size(), static_cast<size_t>(start))) return;
    // At most one sector is copied, 512 bytes when the drive has no sector size yet.
    TByteDynArray sectorBytes = CopyFrom(buf, start, drive->BytesPerSector > 0 ? drive->BytesPerSector : 512);
    TWalk walk = PartRecWalk(driveNumber);
    walk.Sector = sector;
    AnalyseDirCluster(walk, sectorBytes, 0, 0);
    return;
  }
  const bool isRootSector = sector == int64_t{info.RootDirFirstSector};
  const bool clusterStart = sector >= int64_t{info.DataFirstSector} &&
                            (sector - info.DataFirstSector) % info.SectorsPerCluster == 0;
  if (!isRootSector && !clusterStart) return;
  TWalk walk = PartRecWalk(driveNumber);
  walk.Sector = sector;
  if (drive->FileSystem != TFileSystem::fsFAT32 && isRootSector) {
    // Copies up to the root area's size; ParseFixedRoot reads the rest from disk when the scan
    // buffer holds less.
    TByteDynArray root = CopyFrom(buf, start, int64_t{info.RootDirMaxFiles} * fat::kDirEntrySize);
    ParseFixedRoot(walk, root, 0);
    return;
  }
  const int64_t c = (sector - info.DataFirstSector) / info.SectorsPerCluster + 2;
  if (c > UINT32_MAX) return;
  // The FAT32 root sector is walked without the folder-start test, since a root has no "."
  // entries.
  if (!isRootSector && !fat::IsFolderStart(buf.data(), buf.size(), static_cast<size_t>(start))) return;
  TByteDynArray cluster = CopyFrom(buf, start, ClusterBytes(drive));
  AnalyseDirCluster(walk, cluster, 0, static_cast<uint32_t>(c));
}

// Matches a folder-start sector against boot sectors found earlier in the scan. `a` is the disk
// sector, and `low` is the low 16 bits of the "." entry's cluster.
void TFAT::PartRecAnalyseForNewDrive(std::span<const uint8_t> buf, int64_t start, int driveNumber, int64_t sector) {
  if (Drives.PartRecInfo.FoundDrives.empty() || Drives.IsWrongNumber(driveNumber) || start < 0) return;
  if (!fat::IsFolderStart(buf.data(), buf.size(), static_cast<size_t>(start))) return;
  const int64_t a = sector + Drives.List[static_cast<size_t>(driveNumber)].FirstSector;
  const uint32_t low = static_cast<uint32_t>(buf[static_cast<size_t>(start) + 26]) |
                       static_cast<uint32_t>(buf[static_cast<size_t>(start) + 27]) << 8;
  auto& found = Drives.PartRecInfo.FoundDrives;
  int match = -1;
  // Newest found volume first. The cluster that `a` would be in each volume is compared modulo
  // 65,536 with `low`. With FirstSector 2048, data at 4000 and 8 sectors per cluster, a = 6832
  // gives 784 / 8 + 2 = 100.
  for (int i = static_cast<int>(found.size()) - 1; i >= 0 && match < 0; i--) {
    const TDriveInfo& f = found[static_cast<size_t>(i)];
    const int64_t spc = f.FATInfo.SectorsPerCluster;
    if (!IsFATSystem(f.FileSystem) || spc <= 0) continue;
    const int64_t rel = a - f.FirstSector - int64_t{f.FATInfo.DataFirstSector};
    if (rel < 0 || a > f.FirstSector + f.SectorsCount || rel % spc != 0) continue;
    if (static_cast<uint32_t>((rel / spc + 2) % 65536) == low) match = i;
  }
  if (match < 0) return;
  const TFileSystem fs = found[static_cast<size_t>(match)].FileSystem;
  int target = -1;
  for (int32_t s : Drives.List[static_cast<size_t>(driveNumber)].SubDrives)
    if (!Drives.IsWrongNumber(s) && Drives.IsEmpty(s) && Drives.List[static_cast<size_t>(s)].FileSystem == fs) {
      target = s;
      break;
    }
  // An empty sub-drive of the same system is reused; otherwise one of the default FAT system is
  // added under the main drive. PartRecApplyFoundDriveInfoToDrive is then handed the target and
  // the match.
  if (target < 0) target = Drives.PartRecAddSubdrive(Drives.PartRecInfo.MainDrive, Drives.PartRecInfo.DefaultFATSystem);
  if (Drives.IsWrongNumber(target)) return;
  Drives.PartRecApplyFoundDriveInfoToDrive(target, match);
  PDriveInfo drive = &Drives.List[static_cast<size_t>(target)];
  // The boot sector was found: its table tells live files from deleted ones and leads along folder chains.
  if (drive->FATInfo.FATTable.empty()) FillTable(drive, drive->FATInfo.FATTable, 0);
  // The root is walked only when the record gives it a sector.
  if (drive->FATInfo.RootDirFirstSector != 0) AnalyseRoot(target);
}

// ---- File data ----------------------------------------------------------------------------------------

uint32_t TFAT::GetNextRecoveryCluster(const TDriveInfo* drive, uint32_t cluster, bool deleted) {
  // The table's chain wins. For example, a deleted file at cluster 100 whose cluster 101 is in use
  // and 102 is free goes on at 102.
  const uint32_t next = GetNextChainCluster(drive, cluster);
  if (next != 0) return next;
  const std::vector<uint32_t>& table = drive->FATInfo.FATTable;
  // A live file ends with its chain, whatever its size says: what follows belongs to nothing or to others.
  if (!deleted && !table.empty()) return 0;
  // A deleted file (or any file without a table) goes on at the next free cluster; it ends at the volume's
  // last cluster instead of wrapping round to the start.
  const uint32_t last = LastCluster(drive);
  // `a >= 2` also ends the loop if `a` wraps past the largest 32-bit value to 0.
  for (uint32_t a = cluster + 1; a >= 2 && a <= last; ++a) {
    if (table.empty() || a >= table.size() || table[a] == 0) return a;
    // Every 1024 clusters, pending messages run, and the search ends when neither analysis nor
    // saving may go on.
    if ((a & 1023) == 0) {
      PumpEvents();
      if (!CanAnalyse && !CanSaveFiles) return 0;
    }
  }
  return 0;
}

// Reads `size` bytes from `start` of a file's data. The first cluster may be replaced first by
// ChangeFileFirstCluster, and a first cluster outside 2..LastCluster gives no data.
// ReadClusterChain follows GetNextRecoveryCluster with the file's deleted state.
void TFAT::GetFileData(PDriveInfo drive, TByteDynArray& result, TFile& file, int64_t start, int64_t size,
                       int incDataSector) {
  result.clear();
  if (drive == nullptr) return;
  ChangeFileFirstCluster(file.FileInfo);
  const uint32_t last = LastCluster(drive);
  const uint32_t firstCluster = file.FileInfo.FirstCluster < 2 || file.FileInfo.FirstCluster > last
                                    ? 0
                                    : static_cast<uint32_t>(file.FileInfo.FirstCluster);
  if (firstCluster == 0) return;
  const bool deleted = file.FileInfo.blnDeleted;
  TChainRead read;
  read.Drive = drive;
  read.FirstCluster = firstCluster;
  read.Size = file.FileInfo.aSize;
  read.Mode = deleted ? 1 : 0;
  read.ClusterBytes = ClusterBytes(drive);
  read.SectorsPerCluster = drive->FATInfo.SectorsPerCluster;
  // Clusters 2..last are last − 1 clusters, the most any chain on this volume can hold.
  read.MaxClusters = int64_t{last} - 1;
  read.IncDataSector = incDataSector;
  read.Next = [this, drive, deleted](uint32_t c) { return GetNextRecoveryCluster(drive, c, deleted); };
  read.Sector = [drive](uint32_t c) { return drive->FirstSector + ClusterSector(drive, c); };
  ReadClusterChain(read, FCursor, start, size, result);
}

// Reads enough clusters for `sizeInBytes`, following links as for a deleted file. For example,
// 10,000 bytes with 4096-byte clusters read 3 clusters, 12,288 bytes, not trimmed to the size
// asked for.
TByteDynArray TFAT::GetClusterData(PDriveInfo drive, int64_t cluster, int64_t sizeInBytes) {
  TByteDynArray result;
  if (drive == nullptr || sizeInBytes <= 0 || cluster < 2 || cluster > 0xFFFFFFFF) return result;
  const int64_t clusterBytes = ClusterBytes(drive);
  if (clusterBytes <= 0) return result;
  const int64_t n = (sizeInBytes + clusterBytes - 1) / clusterBytes;
  if (!SafeSetLength(result, n * clusterBytes)) return result;
  TByteDynArray buf;
  uint32_t c = static_cast<uint32_t>(cluster);
  int64_t read = 0;
  for (int64_t i = 0; i < n && c != 0; i++) {
    if (!ReadCluster(drive, c, buf)) break;
    std::memcpy(result.data() + i * clusterBytes, buf.data(), static_cast<size_t>(clusterBytes));
    read = i + 1;
    c = GetNextRecoveryCluster(drive, c, true);
    PumpEvents();
  }
  // Only what was read: clusters that could not be read are not shown as zeros.
  result.resize(static_cast<size_t>(read * clusterBytes));
  return result;
}

// Lists a file's runs of consecutive clusters as fragments: start sector (volume-relative), the
// file's sectors before it, and the sector count. A 20,000-byte file (40 sectors of 512, 8 per
// cluster) on clusters 10, 11, 12, 20, 21 gives 24 sectors from cluster 10 and 16 from cluster 20.
void TFAT::GetFileFragments(TFile& file, TFileFragments& result) {
  result.clear();
  if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
  const int64_t spc = drive->FATInfo.SectorsPerCluster;
  const int64_t bps = drive->BytesPerSector;
  if (spc <= 0 || bps <= 0) return;
  ChangeFileFirstCluster(file.FileInfo);
  const int64_t sectors = (std::max<int64_t>(file.FileInfo.aSize, 0) + bps - 1) / bps;
  uint32_t c = file.FileInfo.FirstCluster < 0 || file.FileInfo.FirstCluster > 0xFFFFFFFF
                   ? 0
                   : static_cast<uint32_t>(file.FileInfo.FirstCluster);
  // `previous` is the cluster before `c`; a gap to `c` starts a new fragment.
  int64_t previous = 0;
  int64_t before = 0;  // sectors of the file before cluster c
  int64_t run = 0;
  const bool deleted = file.FileInfo.blnDeleted;
  // No file has more clusters than the volume: that bounds a looping chain.
  for (int64_t step = 0; step < LastCluster(drive); ++step) {
    if (result.empty() || int64_t{c} != previous + 1) {  // the first cluster always starts a fragment
      result.push_back({ClusterSector(drive, c), before, 0});
      run = 0;
    }
    // The last cluster counts only the sectors the size still needs.
    if (before + spc >= sectors) {
      result.back().SectorCount = run + (sectors - before);
      return;
    }
    run += spc;
    result.back().SectorCount = run;
    const uint32_t next = GetNextRecoveryCluster(drive, c, deleted);
    PumpEvents();
    if (next == 0) return;  // the chain, or the volume, ends before the size does
    before += spc;
    previous = c;
    c = next;
  }
}

// The size rounded up to whole clusters: 5,000 bytes with 4096-byte clusters take 8,192. Without
// geometry, or for a size of 0 or less, the stored size is returned.
int64_t TFAT::GetSizeOnDisk(const TFile& file) const {
  const int64_t size = file.FileInfo.aSize;
  if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return size;
  const TDriveInfo& drive = Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
  const int64_t clusterBytes = ClusterBytes(&drive);
  if (drive.BytesPerSector <= 0 || drive.FATInfo.SectorsPerCluster <= 0 || size <= 0) return size;
  return (size + clusterBytes - 1) / clusterBytes * clusterBytes;
}

// For a deleted, non-folder FAT32 file with a first cluster that fits 16 bits, searches candidates
// first + k × 65,536, once per record. With a signature for the extension, every candidate whose
// first sector matches is kept. Without one, the first candidate is taken whose preceding cluster
// is free or marked 0x0FFFFFF7 or above, and which starts a free run long enough for the file.
void TFAT::ChangeFileFirstCluster(TFileInfo& info) {
  if (!info.blnDeleted || info.blnFolder || info.aDeepAnalyse || info.FirstClustersChanged) return;
  if (Drives.IsWrongNumber(info.aDriveNumber)) return;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(info.aDriveNumber)];
  if (drive->FileSystem != TFileSystem::fsFAT32 || info.FirstCluster > 0xFFFF || info.FirstCluster < 0 ||
      info.aSize <= 0)
    return;
  info.FirstClusters.clear();
  // The flag is set before searching, so even a search that finds nothing is not repeated.
  info.FirstClustersChanged = true;
  const int64_t clusterBytes = ClusterBytes(drive);
  if (clusterBytes <= 0) return;

  const TSignature* signature = nullptr;
  const std::string ext = LowerExtension(info.strName);
  if (!ext.empty())
    for (const TSignature& row : Signatures)
      if (row.Ext == ext) {
        signature = &row;
        break;
      }

  const int64_t clusters = (info.aSize + clusterBytes - 1) / clusterBytes;
  const int64_t first = info.FirstCluster;
  const uint32_t last = LastCluster(drive);
  const std::vector<uint32_t>& table = drive->FATInfo.FATTable;
  TByteDynArray sector;
  // Without a sector buffer, a signature search cannot run, and the record keeps no candidates.
  if (signature && (drive->BytesPerSector <= 0 || !SafeSetLength(sector, drive->BytesPerSector))) return;
  for (int k = 0; k < kMaxHighWordTries; k++) {
    const int64_t x = first + int64_t{k} * kHighWordStep;
    if (x > last) break;
    bool found = false;
    if (signature == nullptr) {
      // A candidate at cluster 0 has no cluster before it and is not taken here.
      const int64_t before = x - 1;
      if (before >= 0 && before < static_cast<int64_t>(table.size()) &&
          (table[before] == 0 || table[before] >= 0x0FFFFFF7)) {
        found = true;
        // For example, a 10,000-byte file in 4096-byte clusters needs clusters x to x + 2 all
        // free. Clusters past the table's end are not looked at.
        for (int64_t i = x; i < x + clusters && i < static_cast<int64_t>(table.size()); i++)
          if (table[i] != 0) {
            found = false;
            break;
          }
      }
    } else if (x >= 2) {
      if (ReadSectors(drive, drive->FirstSector + ClusterSector(drive, static_cast<uint32_t>(x)), 1, sector) == 0)
        break;
      found = SignatureMatches(signature->Data, sector, 0);
    }
    if (found) {
      info.FirstClusters.push_back(x);
      // The first candidate found stays the file's first cluster; later matches only add to the
      // list.
      info.FirstCluster = info.FirstClusters[0];
      if (signature == nullptr) break;
    }
    PumpEvents();
  }
}

// ---- Registration -------------------------------------------------------------------------------------

void RegisterFATReader() {
  // One set of callbacks, all routed to FATReader, registered under each of the three FAT
  // variants.
  TReaderOps ops;
  ops.Name = "FAT";
  ops.AnalyseSystem = [](int driveNumber) { FATReader.AnalyseSystem(driveNumber); };
  ops.GetFiles = [](int driveNumber, TFileArray& result, bool rootOnly, const TOnFilesGotten& onGotten) {
    if (Drives.IsWrongNumber(driveNumber)) return;
    FATReader.GetFiles(&Drives.List[static_cast<size_t>(driveNumber)], result, rootOnly, onGotten);
  };
  // The engine hands over its own records (the file list's, or the copy a save works on): the first-cluster
  // search is kept in the record it was made for, so that it runs once per record and not once per chunk.
  // No caller passes an object that was defined const.
  ops.GetFileData = [](std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size, int) {
    result.clear();
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    FATReader.GetFileData(&Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)], result,
                          const_cast<TFile&>(file), start, size, 0);
  };
  ops.GetFileFragments = [](const TFile& file, TFileFragments& result) {
    FATReader.GetFileFragments(const_cast<TFile&>(file), result);
  };
  ops.GetSizeOnDisk = [](const TFile& file) { return FATReader.GetSizeOnDisk(file); };
  ops.ChangeFileFirstCluster = [](TFileInfo& info) { FATReader.ChangeFileFirstCluster(info); };
  ops.ShowChangeFirstClusterForm = [](TFile& file, bool dontShowSensitive, bool canChangePreview) {
    if (!FATReader.OnShowChangeFirstClusterForm) return 0;
    return FATReader.OnShowChangeFirstClusterForm(file.FileInfo, dontShowSensitive, canChangePreview);
  };
  for (TFileSystem fs : {TFileSystem::fsFAT12, TFileSystem::fsFAT16, TFileSystem::fsFAT32})
    RegisterReader(static_cast<int>(fs), ops);
}

namespace {
// Runs the registration during static initialisation of this file.
const bool kRegistered = (RegisterFATReader(), true);
TFileSystemReader FATProbe() {
  TFileSystemReader probe;
  probe.IsPartition = [](const TByteDynArray& buffer, int64_t start) { return FATReader.IsPartition(buffer, start); };
  probe.GetFileSystem = [](const TByteDynArray& buffer, int64_t start) {
    return FATReader.GetFileSystem(buffer, start);
  };
  probe.GetDriveInfo = [](PDriveInfo drive, bool canFillClustersUsage) {
    return FATReader.GetDriveInfo(drive, canFillClustersUsage);
  };
  // A boot sector found by the partition search: the 16-bit count, else the 32-bit one.
  probe.FoundPartition = [](PDriveInfo, PDriveInfo record, const TByteDynArray& buffer, int64_t start, int64_t,
                            bool, bool&) {
    // Offsets 19 and 32 hold the 16-bit and 32-bit total sector counts. The sum gives whichever is
    // set while the other is 0.
    record->SectorsCount = static_cast<int64_t>(ReadIntFromBuffer(buffer, start + 19, 2, 1) +
                                                ReadIntFromBuffer(buffer, start + 32, 4, 1));
    return true;
  };
  return probe;
}
const bool kProbeRegistered = RegisterFileSystemReader(TProbe::FAT, FATProbe());
// Recovery hooks for FAT sub-drives. The final flag of AnalyseSector is not passed on.
const bool kPartRecRegistered = [] {
  TPartRecHooks hooks;
  hooks.AnalyseForNewDrive = [](std::span<const uint8_t> buf, int64_t start, int drive, int64_t sector) {
    FATReader.PartRecAnalyseForNewDrive(buf, start, drive, sector);
  };
  hooks.AnalyseSector = [](std::span<const uint8_t> buf, int64_t start, int subDrive, int64_t sector, bool) {
    FATReader.PartRecAnalyseSector(buf, start, subDrive, sector);
  };
  return RegisterPartRecHooks(TPartRecAnalyseType::atFAT, hooks);
}();
}  // namespace
