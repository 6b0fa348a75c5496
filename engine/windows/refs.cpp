/*
 * Reads a ReFS volume: it parses the volume header into the drive record, finds a superblock and
 * its checkpoint, and from the checkpoint's table pointers reads the container table (version 3),
 * the object-ID table, the volume label and the free size. Every table is a tree of pages that
 * CollectLeafPages flattens into a list of leaf blocks, which each reader then decodes with the
 * refs helpers. The steps share drive->ReFSInfo and must run in order: Checkpoint is filled before
 * any table is read, and ContainerTable before any translated read, because an empty table makes
 * TranslateBlock return the block unchanged. The object-ID table must exist before the label
 * lookup. The reader registers itself with a static initialiser at the end.
 */
#include "engine/windows/refs.h"

#include <algorithm>
#include <limits>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/readers.h"
#include "engine/core/sectors.h"
#include "engine/volumes/detect.h"
#include "foundation/buffers.h"
#include "foundation/text.h"

// The single reader instance that the registered probe lambdas call into.
TReFS ReFSReader;

namespace {

// Passed as the first limit of every tree walk; each level must be below its parent's, so a walk
// is at most this deep.
constexpr int kLevelLimit = 255;
constexpr int64_t kFreeSizeUnitV1 = 64 * 1024 * 1024;  // one large-allocator row stands for 64 MiB

// Slot `index` of the checkpoint's pointer array, or 0 for an index out of range; callers treat a
// block of 0 or less as absent.
int64_t Pointer(const TDriveInfo* drive, int index) { return refs::GetPointer(drive->ReFSInfo.Checkpoint, index); }

// Major version 2 or higher selects the later layout: translated blocks, a container table and
// copy trees.
bool IsV3(const TDriveInfo* drive) { return drive->ReFSInfo.FSMajorVersion > 1; }

int64_t ClusterBytes(const TDriveInfo* drive) {
  // Widened to 64 bits before multiplying, e.g. 8 sectors of 512 bytes gives 4096.
  return int64_t{drive->ReFSInfo.SectorsPerCluster} * drive->BytesPerSector;
}

}  // namespace

// ---- Volume -----------------------------------------------------------------------------------------------

bool TReFS::IsPartition(const TByteDynArray& buf, int64_t start) const {
  try {
    // A header that throws while being decoded counts as no header, so the partition search goes
    // on.
    return refs::IsVolumeHeader(buf.data(), buf.size(), start);
  } catch (...) {
    return false;
  }
}

bool TReFS::GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start) {
  if (drive == nullptr) return false;
  // Set once the geometry passes; from then on an exception in the table reads still reports
  // success.
  bool accepted = false;
  try {
    refs::VolumeHeader h;
    if (!refs::DecodeVolumeHeader(buf.data(), buf.size(), start, h)) return false;
    TReFSInfo& info = drive->ReFSInfo;
    drive->SectorsCount = h.SectorsCount;
    drive->BytesPerSector = h.BytesPerSector;
    info.FSMajorVersion = h.MajorVersion;
    info.FSMinorVersion = h.MinorVersion;
    // Up to version 1 the cluster follows from the sector size; a sector size of 0 gives none.
    if (h.MajorVersion >= 2 || h.BytesPerSector > 0) info.SectorsPerCluster = refs::SectorsPerCluster(h);
    if (!refs::IsUsableGeometry(h)) return false;
    accepted = true;
    // The scratch record only needs geometry for GetFirstSector's comparison, so its tables are
    // never read.
    if (drive == &FTmpDriveInfo) return true;
    // A volume without a readable superblock keeps its geometry but gets no tables.
    if (!FindSuperblock(drive)) return true;
    // The copy pointer is tried only when the primary container table yields no entries. Without
    // either, the object-ID and label reads are skipped, since their translated reads need the
    // table.
    if (IsV3(drive)) {
      if (!ReadContainerTable(drive, Pointer(drive, refs::kContainerPointer)) &&
          !ReadContainerTable(drive, Pointer(drive, refs::kContainerCopyPointer)))
        return true;
    } else {
      // Version 1 has no container table; its free size comes from the large-allocator tree
      // instead.
      ReadFreeSizeV1(drive);
    }
    // The label is found through the object-ID table, so this read has to come first.
    ReadObjectIDTable(drive);
    ReadVolumeLabel(drive);
    return true;
  } catch (...) {
    return accepted;
  }
}

bool TReFS::GetDriveInfo(PDriveInfo drive) {
  if (drive == nullptr) return false;
  try {
    const int32_t b = Drives.GetBytesPerSector(drive);
    TByteDynArray buf;
    // Two sectors are read, so the buffer is twice the drive's sector size.
    if (b <= 0 || !SafeSetLength(buf, 2 * int64_t{b})) return false;
    // Kept before parsing, because a parse overwrites SectorsCount and the backup is located by
    // the earlier count.
    const int64_t countBefore = drive->SectorsCount;
    // A record already known to rely on its backup header does not retry the primary.
    if (!drive->ReFSInfo.IsVolumeHeaderCopy) {
      std::fill(buf.begin(), buf.end(), uint8_t{0});
      if (ReadSectors(drive, drive->FirstSector, 2, buf) > 0 && GetDriveInfo(drive, buf, 0)) return true;
    }
    // Without a sector count there is no last sector to look at.
    if (countBefore <= 0) return false;
    std::fill(buf.begin(), buf.end(), uint8_t{0});
    if (ReadSectors(drive, drive->FirstSector + countBefore - 1, 2, buf) == 0) return false;
    // Set before the parse and cleared when it fails, so the record keeps the flag only when the
    // backup was accepted.
    drive->ReFSInfo.IsVolumeHeaderCopy = true;
    if (GetDriveInfo(drive, buf, 0)) return true;
    drive->ReFSInfo.IsVolumeHeaderCopy = false;
    return false;
  } catch (...) {
    return false;
  }
}

void TReFS::GetFirstSector(PDriveInfo parent, PDriveInfo drive, int64_t sector) {
  if (parent == nullptr || drive == nullptr) return;
  try {
    // A header found at a sector below the volume's count cannot be a backup, since the primary
    // would lie at or before sector 0.
    if (drive->SectorsCount <= 0 || sector < drive->SectorsCount) return;
    // Sector holding the volume's first sector when `sector` is its last one; e.g. a count of 1000
    // and a header at sector 5999 give start 5000.
    const int64_t start = sector + 1 - drive->SectorsCount;
    if (start <= 0) return;
    const int32_t b = Drives.GetBytesPerSector(parent);
    TByteDynArray buf;
    if (b <= 0 || !SafeSetLength(buf, b)) return;
    if (ReadSectors(parent, start, 1, buf) == 0) return;
    // The scratch record is reset so that fields from an earlier candidate do not survive; its
    // address also makes GetDriveInfo skip the table reads.
    FTmpDriveInfo = TDriveInfo();
    // The candidate is accepted only when its own header gives the same sector count as the
    // backup.
    if (GetDriveInfo(&FTmpDriveInfo, buf, 0) && FTmpDriveInfo.SectorsCount == drive->SectorsCount)
      drive->FirstSector = start;
  } catch (...) {
  }
}

// ---- Superblock and checkpoint ----------------------------------------------------------------------------

bool TReFS::FindSuperblock(PDriveInfo drive) {
  try {
    const int64_t spc = drive->ReFSInfo.SectorsPerCluster;
    const int64_t count = drive->SectorsCount;
    if (spc <= 0 || count <= 0) return false;
    // Candidate volume sectors: cluster 30, then 3 and 2 clusters before the end; e.g. 8 sectors
    // per cluster and 100000 sectors give 240, 99976 and 99984. The first candidate whose primary
    // or secondary checkpoint reads wins.
    for (int64_t sector : {30 * spc, count - 3 * spc, count - 2 * spc}) {
      // On a very small volume the tail candidates go negative and are skipped.
      if (sector < 0) continue;
      int64_t primary = 0, secondary = 0;
      if (!ReadSuperblock(drive, sector, primary, secondary)) continue;
      if (ReadCheckpoint(drive, primary) || ReadCheckpoint(drive, secondary)) return true;
    }
  } catch (...) {
  }
  return false;
}

bool TReFS::ReadSuperblock(PDriveInfo drive, int64_t sector, int64_t& primary, int64_t& secondary) {
  try {
    const int64_t pageSize = PageSize(drive);
    const int32_t b = Drives.GetBytesPerSector(drive);
    TByteDynArray page;
    if (pageSize <= 0 || b <= 0 || sector < 0 || !SafeSetLength(page, pageSize)) return false;
    std::fill(page.begin(), page.end(), uint8_t{0});
    // `sector` is already a volume sector, so it is not translated. The read's result is not
    // checked: the zero-filled page then fails the page test below.
    ReadSectors(drive, drive->FirstSector + sector, pageSize / b, page);
    const uint8_t major = drive->ReFSInfo.FSMajorVersion;
    if (!CheckPage(major, page, 0, refs::kSuperblockPage).Valid) return false;
    return refs::ReadCheckpointPair(major, page.data(), page.size(), primary, secondary);
  } catch (...) {
    return false;
  }
}

bool TReFS::ReadCheckpoint(PDriveInfo drive, int64_t block) {
  try {
    TByteDynArray page;
    // Raw: the checkpoint is read before any container table exists, so its block is used as it
    // stands.
    if (block <= 0 || !ReadPage(drive, block, true, page)) return false;
    const uint8_t major = drive->ReFSInfo.FSMajorVersion;
    if (!CheckPage(major, page, 0, refs::kCheckpointPage).Valid) return false;
    // Fills drive->ReFSInfo.Checkpoint, which every later table read takes its root blocks from.
    return refs::ReadCheckpointPointers(major, page.data(), page.size(), drive->ReFSInfo.Checkpoint);
  } catch (...) {
    return false;
  }
}

void TReFS::ReadFreeSizeV1(PDriveInfo drive) {
  try {
    TByteDynArray page;
    // Read raw, like the checkpoint.
    const int64_t root = Pointer(drive, refs::kLargeAllocatorPointerV1);
    if (root <= 0 || !ReadPage(drive, root, true, page)) return;
    if (!CheckPage(drive->ReFSInfo.FSMajorVersion, page, 0, refs::kTablePage).Valid) return;
    TAnalysedValues rows;
    if (!ReadPageRows(drive->ReFSInfo.FSMajorVersion, page, rows)) return;
    // Each live row adds its 4-byte field at value offset 28, counted in 64 MiB units.
    int64_t sum = 0;
    for (const TAnalysedValue& row : rows)
      if (!row.Deleted) sum += static_cast<int64_t>(refs::RowValueInt(row, 28, 4));  // at most 5,000 x 2^32
    // Done in 128 bits so the volume size and the product cannot overflow. A sum larger than the
    // volume leaves aFreeSize unchanged; e.g. a sum of 10 gives 640 MiB.
    const __int128 bytes = static_cast<__int128>(drive->SectorsCount) * drive->BytesPerSector;
    if (static_cast<__int128>(sum) * kFreeSizeUnitV1 <= bytes) drive->aFreeSize = sum * kFreeSizeUnitV1;
  } catch (...) {
  }
}

// ---- Pages ------------------------------------------------------------------------------------------------

int64_t TReFS::PageSize(const TDriveInfo* drive) {
  // A sector size of 0 gives page size 0, which makes every page read fail.
  if (drive == nullptr || drive->BytesPerSector <= 0) return 0;
  return refs::PageSize(drive->ReFSInfo.FSMajorVersion, ClusterBytes(drive));
}

int64_t TReFS::TranslateBlock(const TDriveInfo* drive, int64_t block) {
  // Returns the block unchanged while the container table is empty.
  return refs::TranslateBlock(drive->ReFSInfo.ContainerTable, block);
}

int64_t TReFS::BlockToSector(const TDriveInfo* drive, int64_t block, bool raw) {
  if (drive == nullptr) return 0;
  const int64_t spc = drive->ReFSInfo.SectorsPerCluster;
  // Version 1 and raw reads use the block as a cluster number directly; e.g. block 100 with 8
  // sectors per cluster gives sector 800.
  const int64_t physical = (raw || !IsV3(drive)) ? block : TranslateBlock(drive, block);
  // A negative block or a product that would overflow gives 0, which ReadPage treats as failure.
  if (spc <= 0 || physical < 0 || physical > std::numeric_limits<int64_t>::max() / spc) return 0;
  return physical * spc;
}

bool TReFS::ReadPage(PDriveInfo drive, int64_t block, bool raw, TByteDynArray& buffer) {
  try {
    const int64_t pageSize = PageSize(drive);
    const int32_t b = Drives.GetBytesPerSector(drive);
    if (pageSize <= 0 || b <= 0 || !SafeSetLength(buffer, pageSize)) {
      // Cleared on failure so that the caller's page test sees an empty buffer and fails, rather
      // than testing a previous page.
      buffer.clear();
      return false;
    }
    // Zero-filled so that a short read leaves zeros, not bytes of the page read before.
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    // Block 0 is the volume header's cluster and a failed computation gives 0: neither is a page worth reading.
    const int64_t sector = BlockToSector(drive, block, raw);
    // Also refuses a FirstSector so large that adding the page's sector would overflow.
    if (block <= 0 || sector <= 0 || drive->FirstSector > std::numeric_limits<int64_t>::max() - sector) return false;
    return ReadSectors(drive, drive->FirstSector + sector, pageSize / b, buffer) > 0;
  } catch (...) {
    return false;
  }
}

refs::PageIdentity TReFS::CheckPage(uint8_t majorVersion, const TByteDynArray& buffer, int64_t offset,
                                    std::string_view signature) {
  // Whether the version-1 header test is strict comes from IsPartRecAnalyse().
  return refs::CheckPage(majorVersion, buffer.data(), buffer.size(), offset, signature, IsPartRecAnalyse());
}

bool TReFS::ReadPageRows(uint8_t majorVersion, const TByteDynArray& page, TAnalysedValues& rows,
                         refs::IndexHeader* header) {
  rows.clear();
  // The index root starts right after the page header and the index header right after the root,
  // offset by the root's own size field.
  const int64_t rootAt = PageHeaderSize(majorVersion);
  const refs::IndexRoot root = refs::ReadIndexRoot(page.data(), page.size(), rootAt);
  const int64_t headerAt = rootAt + root.Size;
  const refs::IndexHeader h = refs::ReadIndexHeader(page.data(), page.size(), headerAt);
  if (header != nullptr) *header = h;
  if (!h.Valid) return false;
  // -1: each row's length comes from its own size field instead of a fixed size.
  refs::ReadRows(page.data(), page.size(), headerAt, h, rows, -1);
  return true;
}

void TReFS::CollectLeafPages(PDriveInfo drive, int64_t block, bool raw, bool deleted, TPointers& pages, int limit) {
  try {
    // A fresh visited set for each walk, so separate trees never block each other's nodes.
    TInt64DynArray visited;
    CollectLeafPagesInner(drive, block, raw, deleted, pages, limit, visited);
  } catch (...) {
  }
}

void TReFS::CollectLeafPagesInner(PDriveInfo drive, int64_t block, bool raw, bool deleted, TPointers& pages,
                                  int limit, TInt64DynArray& visited) {
  // Collection stops at kMaxLeafPages, however many children are still listed.
  if (pages.size() >= kMaxLeafPages) return;
  TByteDynArray page;
  // The result is not checked: an unread page stays empty or zeroed and fails the test below.
  ReadPage(drive, block, raw, page);
  const uint8_t major = drive->ReFSInfo.FSMajorVersion;
  if (!CheckPage(major, page, 0, refs::kTablePage).Valid) return;
  // A limit of 0 or less makes the page a leaf without reading its index header.
  if (limit <= 0) {
    pages.push_back({deleted, block});
    return;
  }
  TAnalysedValues rows;
  refs::IndexHeader h;
  const int64_t rootAt = PageHeaderSize(major);
  h = refs::ReadIndexHeader(page.data(), page.size(),
                            rootAt + refs::ReadIndexRoot(page.data(), page.size(), rootAt).Size);
  // The caller's level is passed down as `limit`, so every child must be strictly lower than its
  // parent. This bounds the depth and turns back a child claiming a level at or above its
  // parent's.
  if (!h.Valid || h.Level >= limit) return;
  // A root at level 0 is itself the only leaf.
  if (h.Level == 0) {
    pages.push_back({deleted, block});
    return;
  }
  // An index node is read once per walk: trees share no nodes, so a second visit is a crafted loop or a
  // node listed twice, and reading it again would multiply the work.
  if (FindOrAddBlock(block, visited, true)) return;
  ReadPageRows(major, page, rows);
  // The page buffer is released before recursing, so only the rows stay alive at each level.
  page = TByteDynArray();
  for (const TAnalysedValue& row : rows) {
    if (pages.size() >= kMaxLeafPages) return;
    // A child's block is the first 8 bytes of the row's value.
    const int64_t child = static_cast<int64_t>(refs::RowValueInt(row, 0, 8));
    if (child <= 0) continue;
    // A deleted row marks everything under it as deleted.
    const bool flag = deleted || row.Deleted;
    // Children of a level-1 node are leaves and are listed without being read here.
    if (h.Level == 1)
      pages.push_back({flag, child});
    else
      CollectLeafPagesInner(drive, child, raw, flag, pages, h.Level, visited);
  }
}

// ---- Tables -----------------------------------------------------------------------------------------------

bool TReFS::ReadContainerTable(PDriveInfo drive, int64_t block) {
  TReFSContainerTable& table = drive->ReFSInfo.ContainerTable;
  // Reset first, so that a failed read leaves an empty table and translated reads fall back to raw
  // blocks.
  table = TReFSContainerTable();
  try {
    if (block <= 0) return false;
    uint64_t used = 0;
    TPointers pages;
    // Container pages are physical blocks and must be read raw, since the table that would
    // translate them is being built.
    CollectLeafPages(drive, block, true, false, pages, kLevelLimit);
    const uint8_t major = drive->ReFSInfo.FSMajorVersion;
    // The key's field offsets depend on the cluster size: 144/152 for 4096-byte clusters, 208/216
    // otherwise.
    const bool smallCluster = ClusterBytes(drive) == 4096;
    TByteDynArray page;
    for (const TPointer& leaf : pages) {
      ReadPage(drive, leaf.Block, true, page);
      if (!CheckPage(major, page, 0, refs::kTablePage).Valid) continue;
      const int64_t rootAt = PageHeaderSize(major);
      const int64_t headerAt = rootAt + refs::ReadIndexRoot(page.data(), page.size(), rootAt).Size;
      const refs::IndexHeader h = refs::ReadIndexHeader(page.data(), page.size(), headerAt);
      // Only leaves holding keys are decoded.
      if (!h.Valid || h.Level != 0 || h.KeyCount == 0) continue;
      // Rows one after the other from the data area, as many as the key index counts.
      int64_t pos = headerAt + h.DataStart;
      const int64_t size = static_cast<int64_t>(page.size());
      // Rows are walked from the data area for as many as KeyCount, ending early if the position
      // leaves the page.
      for (uint32_t n = 0; n < h.KeyCount && pos >= 0 && pos < size; ++n) {
        const refs::RowHeader r = refs::ReadRowHeader(page.data(), page.size(), pos);
        const int64_t k = pos + r.KeyOffset;
        if (k < size) {
          auto at = [&](int64_t off) {
            return static_cast<int64_t>(ReadIntFromBuffer(page.data(), page.size(), k + off, 8, 1));
          };
          // The field at key offset 32 is summed as used clusters, from rows of live leaves only.
          if (!leaf.Deleted) used += static_cast<uint64_t>(at(32));
          const int64_t offset = at(smallCluster ? 144 : 208);
          const int64_t bandSize = at(smallCluster ? 152 : 216);
          // The first band size met is kept for the whole table.
          if (table.BandSize < 1) table.BandSize = bandSize;
          // The entry is keyed by the band ID at key offset 0; AddContainer drops a later row with
          // an ID already present.
          refs::AddContainer(table.Values, TReFSContainerValue{at(0), offset});
        }
        // A row of no size would hold the walk in place for the whole count.
        if (r.Size <= 0) break;
        // Moves to the next row, which starts where this row's size field ends.
        pos += r.Size;
      }
    }
    if (table.Values.empty()) return false;
    // Free size equals (sector count - used clusters × sectors per cluster) × bytes per sector, in
    // 128 bits. For example, 1000000 sectors, 10000 used clusters and 8 sectors per cluster leave
    // 920000 free sectors. If the used space is more than the volume, aFreeSize is not changed.
    const __int128 usedSectors = static_cast<__int128>(used) * drive->ReFSInfo.SectorsPerCluster;
    if (usedSectors <= drive->SectorsCount)
      drive->aFreeSize = static_cast<int64_t>((drive->SectorsCount - usedSectors) * drive->BytesPerSector);
    return true;
  } catch (...) {
    // Entries gathered before an exception still count as a table.
    return !table.Values.empty();
  }
}

void TReFS::ReadObjectIDTree(PDriveInfo drive, int64_t root) {
  if (root <= 0) return;
  TPointers pages;
  // Read with translation: this tree's blocks are logical.
  CollectLeafPages(drive, root, false, false, pages, kLevelLimit);
  const uint8_t major = drive->ReFSInfo.FSMajorVersion;
  TByteDynArray page;
  TAnalysedValues rows;
  // Pass 0 takes only live rows of live leaves, pass 1 takes all of them. AddObjectID puts each
  // entry after earlier ones with the same ID, so FindObjectBlock returns a live block ahead of a
  // deleted one.
  for (int pass = 0; pass < 2; ++pass) {
    const bool all = pass == 1;
    for (const TPointer& leaf : pages) {
      if (!all && leaf.Deleted) continue;
      ReadPage(drive, leaf.Block, false, page);
      if (!CheckPage(major, page, 0, refs::kTablePage).Valid) continue;
      // A leaf with an invalid index header ends the current pass; the next pass still starts.
      if (!ReadPageRows(major, page, rows)) break;
      for (const TAnalysedValue& row : rows) {
        if (!all && row.Deleted) continue;
        TReFSObjectIDValue v;
        // The ID is the 8 bytes at key offset 8. The block is at value offset 32 in version 3 and
        // at offset 0 in version 1.
        v.ID = static_cast<int64_t>(refs::RowKeyInt(row, 8, 8));
        v.Block = static_cast<int64_t>(refs::RowValueInt(row, major > 1 ? 32 : 0, 8));
        // Marks the entry deleted only when its leaf is; a deleted row in a live leaf keeps
        // Deleted false.
        v.Deleted = leaf.Deleted;
        // Entries with a block of 0 or less are dropped; an ID and block pair already stored is
        // not added again.
        if (v.Block > 0) refs::AddObjectID(drive->ReFSInfo.ObjectIDTable, v);
      }
    }
  }
}

void TReFS::ReadObjectIDTable(PDriveInfo drive) {
  try {
    // Both trees merge into one table, so it is cleared once before either is read.
    drive->ReFSInfo.ObjectIDTable.clear();
    ReadObjectIDTree(drive, Pointer(drive, refs::kObjectIDPointer));
    // Only version 3 has a copy of the object-ID tree.
    if (IsV3(drive)) ReadObjectIDTree(drive, Pointer(drive, refs::kObjectIDCopyPointer));
  } catch (...) {
  }
}

bool TReFS::FindObjectBlock(const TDriveInfo* drive, int64_t id, int64_t& block) {
  // A null drive or an ID not in the table gives false and leaves `block` unchanged.
  return drive != nullptr && refs::FindObjectBlock(drive->ReFSInfo.ObjectIDTable, id, block);
}

bool TReFS::ReadLabelFrom(PDriveInfo drive, int64_t block) {
  // Cleared first, so a label search that fails leaves the name empty.
  drive->VolumeName.clear();
  TPointers pages;
  CollectLeafPages(drive, block, false, false, pages, kLevelLimit);
  const uint8_t major = drive->ReFSInfo.FSMajorVersion;
  TByteDynArray page;
  TAnalysedValues rows;
  for (const TPointer& leaf : pages) {
    ReadPage(drive, leaf.Block, false, page);
    if (!CheckPage(major, page, 0, refs::kTablePage).Valid) continue;
    // An invalid index header on a leaf ends the search with no label.
    if (!ReadPageRows(major, page, rows)) return false;
    for (const TAnalysedValue& row : rows) {
      // Only the row whose key type equals kLabelRowKey holds the label.
      if (refs::RowKeyType(row) != refs::kLabelRowKey) continue;
      const std::span<const uint8_t> value = refs::RowValue(row);
      // The label value is decoded as UTF-16LE.
      drive->VolumeName = BytesToStr(TTextEncoding::teUTF16LE, value.data(), value.size());
      // An empty label keeps the search going through later rows and leaves.
      if (!drive->VolumeName.empty()) return true;
    }
  }
  return false;
}

void TReFS::ReadVolumeLabel(PDriveInfo drive) {
  try {
    int64_t block = 0;
    // The copy's object ID is tried only when the primary yields no label.
    if (FindObjectBlock(drive, refs::kVolumeInfoID, block) && ReadLabelFrom(drive, block)) return;
    if (FindObjectBlock(drive, refs::kVolumeInfoCopyID, block)) ReadLabelFrom(drive, block);
  } catch (...) {
  }
}

// ---- Registration -----------------------------------------------------------------------------------------

void RegisterReFSReader() {
  TFileSystemReader probe;
  probe.IsPartition = [](const TByteDynArray& buffer, int64_t start) { return ReFSReader.IsPartition(buffer, start); };
  probe.GetDriveInfo = [](PDriveInfo drive, bool) { return ReFSReader.GetDriveInfo(drive); };
  // A header found by the partition search; a backup header moves the volume's start back to where its
  // primary header confirms it, and is then only a copy of a volume that may be listed already.
  probe.FoundPartition = [](PDriveInfo searched, PDriveInfo record, const TByteDynArray& buffer, int64_t start,
                            int64_t sector, bool addSuperblockOffset, bool& copy) {
    // A header that fails to parse rejects the candidate.
    if (!ReFSReader.GetDriveInfo(record, buffer, start)) return false;
    // Without the superblock offset, the header may be the backup. GetFirstSector then moves the
    // start to the confirmed primary, and `copy` reports that FirstSector no longer equals the
    // sector where the header was found.
    if (!addSuperblockOffset) {
      ReFSReader.GetFirstSector(searched, record, sector);
      copy = record->FirstSector != sector;
    }
    return true;
  };
  RegisterFileSystemReader(TProbe::ReFS, probe);
  TReaderOps ops;
  ops.Name = "ReFS";
  // The reader is registered under the index of fsReFS.
  RegisterReader(static_cast<int>(TFileSystem::fsReFS), ops);
}

namespace {
// The comma expression runs the registration during static initialisation and stores true.
const bool kRegistered = (RegisterReFSReader(), true);
}  // namespace
