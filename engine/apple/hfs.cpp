/*
 * Reads HFS+ volumes for the engine's reader registry. It decodes the volume header into the
 * drive's HFSInfo, maps fork byte ranges to sectors through extent lists, lists files from the
 * catalog B-tree and from catalog nodes left in the journal, and reads file data, decompressing
 * decmpfs-compressed files. GetDriveInfo must fill HFSInfo before any fork is read. AnalyseSystem
 * and GetFiles walk the catalog first and scan the journal second, treating journal finds as
 * deleted. LoadFileExtents caches the last file's extents and decoded chunk in FLastFileExtents,
 * which the data, fragment and size calls share; registration runs at static initialization.
 */
#include "engine/apple/hfs.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "engine/core/analysis.h"
#include "engine/volumes/detect.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "foundation/buffers.h"

// The one instance that the registered callbacks forward to; its cache and its scratch drive
// record are shared by every call.
THFS HFSReader;

namespace {

// The journal is read in batches of this many sectors into one buffer of 256 × the sector size.
constexpr int64_t kJournalReadSectors = 256;
// A file's extents beyond this many come from a damaged extents-overflow file, not from a real volume.
constexpr size_t kMaxFileExtents = 1 << 20;

// Falls back to asking Drives when the drive record has no sector size yet; callers treat a result
// of 0 or less as unusable.
int32_t SectorSize(const TDriveInfo* drive) {
  return drive->BytesPerSector > 0 ? drive->BytesPerSector : Drives.GetBytesPerSector(drive);
}

// An empty string counts as blank, and so does a name made only of spaces and control bytes; bytes
// above 127 count as non-blank because of the unsigned cast.
bool IsBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// Allocation blocks are powers of two from 512 bytes to 1 MiB; anything else is damage, refused before
// it sizes anything.
bool IsValidBlockSize(uint32_t blockSize) {
  // 4096 passes; 3072 fails the power-of-two test because 3072 & 3071 is 2048; 256 is below the
  // minimum.
  return blockSize >= 512 && blockSize <= (1u << 20) && (blockSize & (blockSize - 1)) == 0;
}

// The most read from a fork with one call.
constexpr int64_t kMaxForkRead = 1 << 20;
// A block table longer than this belongs to no real file (it would describe 512 GiB).
constexpr size_t kMaxBlockTableBytes = 64 << 20;
// An inline compressed value never stands for more than this.
constexpr uint64_t kMaxInlinePlain = 64 << 20;

// The attribute name whose record holds a compressed file's header and, for inline types, its
// data.
const std::u16string kDecmpfsName = u"com.apple.decmpfs";

}  // namespace

// ---- Volume header ----------------------------------------------------------------------------------

bool THFS::IsPartition(const TByteDynArray& buf, int64_t start) {
  try {
    // The partition search asks at every sector: settle the common case before building a header.
    if (!hfs::IsHFSSignature(buf.data(), buf.size(), start)) return false;
    // Probing into FTmpDriveInfo makes GetDriveInfo return after its header checks, before it
    // sizes the drive or reads the journal, the special-file extents or the catalog.
    return GetDriveInfo(&FTmpDriveInfo, buf, start, false);
  } catch (...) {
    return false;
  }
}

// LoadFileExtents rereads the header when either value is 0.
bool THFS::IsSystemFilled(const TDriveInfo* drive) {
  return drive != nullptr && drive->HFSInfo.BlockSize != 0 && drive->HFSInfo.TotalBlocks != 0;
}

void THFS::CopyHFSInfo(const TDriveInfo& source, TDriveInfo& target) { target.HFSInfo = source.HFSInfo; }

// Multiplies before dividing, in 64 bits: block 10, with 4096-byte blocks and 512-byte sectors, is
// sector 80 counted from the volume's start.
int64_t THFS::BlockToSector(const TDriveInfo* drive, uint32_t block) const {
  const int32_t b = SectorSize(drive);
  if (b <= 0) return 0;
  return static_cast<int64_t>(uint64_t{block} * drive->HFSInfo.BlockSize / static_cast<uint64_t>(b));
}

// Keeps extents in order up to the first empty slot (start or count 0), or up to the first extent
// whose end passes the drive's sector count, dropping that extent and every one after it. With
// 1000 sectors, 4096-byte blocks and 512-byte sectors, an extent of 10 blocks at block 120 ends at
// sector 1040 and is cut. When the sector count is unknown, the size test is skipped.
THFSFileExtents THFS::ReadForkExtents(const TDriveInfo* drive, const hfs::ForkRecord& fork) const {
  THFSFileExtents result;
  const int32_t b = SectorSize(drive);
  for (const THFSFileExtent& e : fork.Extents) {
    if (e.Start == 0 || e.Count == 0 || b <= 0) break;
    const uint64_t end = (uint64_t{e.Start} + e.Count) * drive->HFSInfo.BlockSize / static_cast<uint64_t>(b);
    if (drive->SectorsCount > 0 && end > static_cast<uint64_t>(drive->SectorsCount)) break;
    result.push_back(e);
  }
  return result;
}

bool THFS::GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start, bool /*additionalCheck*/) {
  if (drive == nullptr) return false;
  try {
    // A drive with no sector size yet takes the one Drives reports, which the checks below need.
    if (drive->BytesPerSector <= 0) {
      drive->BytesPerSector = Drives.GetBytesPerSector(drive);
      drive->DefaultBytesPerSector = drive->BytesPerSector;
    }
    hfs::VolumeHeader h;
    if (!hfs::ReadVolumeHeader(buf.data(), buf.size(), start, h)) return false;
    if (!IsValidBlockSize(h.BlockSize)) return false;
    THFSInfo& info = drive->HFSInfo;
    info.BlockSize = h.BlockSize;
    info.TotalBlocks = h.TotalBlocks;
    info.FilesCount = h.FileCount;
    info.FoldersCount = h.FolderCount;
    info.Journal.Info = h.JournalInfoBlock;
    info.CreateDate = hfs::HFSDateToDateTime(h.CreateDate);
    const int32_t b = drive->BytesPerSector;
    if (h.BlockSize == 0 || h.TotalBlocks == 0 || b <= 0 || h.BlockSize % static_cast<uint32_t>(b) != 0) return false;
    // While IsPartRecAnalyse() holds, a header describing more than 2^48 bytes (256 TiB) is
    // refused; the product is formed in double, so a large block count cannot overflow it.
    if (IsPartRecAnalyse() && h.TotalBlocks / 1048576.0 * h.BlockSize > 268435456.0) return false;
    if (drive == &FTmpDriveInfo) return true;

    const int64_t volumeSectors = static_cast<int64_t>(uint64_t{h.TotalBlocks} * h.BlockSize / static_cast<uint64_t>(b));
    // An unknown size takes the header's: 1000 blocks of 4096 bytes on 512-byte sectors give 8000
    // sectors. A header read from the alternate copy, on a record that starts at 0 but is longer
    // than the volume, places the volume at the record's end: 10000 sectors become FirstSector
    // 2000 with 8000 sectors.
    if (drive->SectorsCount <= 0) {
      drive->SectorsCount = volumeSectors;
      drive->DefaultSectorsCount = volumeSectors;
    } else if (info.IsVolumeHeaderCopy && drive->FirstSector == 0 && drive->SectorsCount > volumeSectors) {
      drive->FirstSector = drive->SectorsCount - volumeSectors;
      drive->SectorsCount = volumeSectors;
      drive->DefaultSectorsCount = volumeSectors;
    }
    // Free space is set only when the free block count does not exceed the total.
    if (h.FreeBlocks <= h.TotalBlocks) drive->aFreeSize = static_cast<int64_t>(uint64_t{h.FreeBlocks} * h.BlockSize);
    // The order matters. The journal lookup needs BlockSize (set above) for BlockToSector and
    // SectorsCount for its range check. ReadForkExtents needs SectorsCount. GetVolumeName reads
    // the catalog through the Catalog extents filled just before it.
    GetJournalLocation(drive, info.Journal.Info, info.Journal.Start, info.Journal.Size);
    info.SystemFiles.Extents = ReadForkExtents(drive, h.Extents);
    info.SystemFiles.Catalog = ReadForkExtents(drive, h.Catalog);
    info.SystemFiles.Allocation = ReadForkExtents(drive, h.Allocation);
    info.SystemFiles.Startup = ReadForkExtents(drive, h.Startup);
    info.SystemFiles.Attributes = ReadForkExtents(drive, h.Attributes);
    if (drive->VolumeName.empty()) drive->VolumeName = GetVolumeName(drive);
    return true;
  } catch (...) {
    return false;
  }
}

bool THFS::GetDriveInfo(PDriveInfo drive) {
  if (drive == nullptr) return false;
  try {
    const int32_t b = Drives.GetBytesPerSector(drive);
    TByteDynArray buf;
    if (b <= 0 || !SafeSetLength(buf, 3 * int64_t{b})) return false;
    // The primary header is tried first, unless this drive is already known to be located through
    // its alternate copy.
    if (!drive->HFSInfo.IsVolumeHeaderCopy) {
      if (ReadSectors(drive, drive->FirstSector, 3, buf) > 0 && GetDriveInfo(drive, buf, 0, false)) return true;
    }
    // The alternate header lies 1024 bytes before the volume's end, whatever the sector size: read the
    // sectors around it, without reading past the drive.
    if (drive->SectorsCount <= 0) return false;
    // With 1000 sectors of 512 bytes, the alternate header is at byte 510976, sectors 996 to 998
    // are read, and the header sits 1024 bytes into buf. With 100 sectors of 4096 bytes, only
    // sector 99 is read, and the header sits at 3072.
    const int64_t alternate = drive->SectorsCount * b - 1024;
    const int64_t sector = std::max<int64_t>(0, (alternate - 1024) / b);
    const int64_t count = std::min<int64_t>(3, drive->SectorsCount - sector);
    // Cleared so that any part the read does not fill holds zeros instead of the primary sectors
    // read before.
    std::fill(buf.begin(), buf.end(), 0);
    if (count <= 0 || ReadSectors(drive, drive->FirstSector + sector, count, buf) == 0) return false;
    // Set before parsing because GetDriveInfo's relocation of FirstSector depends on it, and
    // cleared again when the copy does not parse.
    drive->HFSInfo.IsVolumeHeaderCopy = true;
    // The header's position in buf, less kVolumeHeaderOffset, is passed as the start, matching the
    // primary read, which passes 0 for a buffer that begins at the volume's first sector.
    if (GetDriveInfo(drive, buf, alternate - sector * b - hfs::kVolumeHeaderOffset, false)) return true;
    drive->HFSInfo.IsVolumeHeaderCopy = false;
    return false;
  } catch (...) {
    return false;
  }
}

// Takes the sector where the partition search found a header and accepts it as the volume start
// when the catalog's first node, read from there, is a header node. Otherwise, when the sector
// lies far enough past the volume's length, it is taken as found near the volume's end: the start
// is moved back by the volume's length and the catalog is checked again.
bool THFS::GetDriveFirstSector(PDriveInfo drive, int64_t sector) {
  if (drive == nullptr) return false;
  try {
    auto catalogHeader = [&]() {
      TByteDynArray node = ReadForkData(drive, drive->HFSInfo.SystemFiles.Catalog, 0, 512);
      hfs::NodeDescriptor d;
      return node.size() >= 512 && hfs::ReadNodeDescriptor(node.data(), node.size(), 0, d) &&
             d.Kind == hfs::kNodeKindHeader;
    };
    drive->FirstSector = sector;
    if (catalogHeader()) return true;
    const int32_t b = SectorSize(drive);
    if (b > 0 && sector - drive->SectorsCount + 2 > 0) {
      drive->FirstSector = sector + 1024 / b + 2 - drive->SectorsCount;
      drive->HFSInfo.IsVolumeHeaderCopy = true;
      return catalogHeader();
    }
    // On failure, FirstSector is left at the found sector.
    drive->FirstSector = sector;
    return false;
  } catch (...) {
    return false;
  }
}

// Reads the journal info block and takes the 8-byte byte offset at its byte 36. It then reads the
// sector holding that offset and accepts the journal only when the 32-bit words at bytes 0 and 4
// equal the two constants and the 8-byte size at byte 24 is nonzero and fits int64. An offset of
// 1,052,672 with 512-byte sectors reads sector 2056.
bool THFS::GetJournalLocation(PDriveInfo drive, uint32_t infoBlock, int64_t& start, int64_t& size) {
  start = 0;
  size = 0;
  if (drive == nullptr || infoBlock == 0) return false;
  try {
    const int32_t b = SectorSize(drive);
    TByteDynArray buf;
    if (b <= 0 || !SafeSetLength(buf, b)) return false;
    if (ReadSectors(drive, drive->FirstSector + BlockToSector(drive, infoBlock), 1, buf) == 0) return false;
    const uint64_t offset = ReadIntFromBuffer(buf, 36, 8, 0);
    const uint64_t sector = offset / static_cast<uint64_t>(b);
    if (drive->SectorsCount <= 0 || sector >= static_cast<uint64_t>(drive->SectorsCount)) return false;
    std::fill(buf.begin(), buf.end(), 0);
    if (ReadSectors(drive, drive->FirstSector + static_cast<int64_t>(sector), 1, buf) == 0) return false;
    const uint64_t journalSize = ReadIntFromBuffer(buf, 24, 8, 1);
    if (ReadIntFromBuffer(buf, 0, 4, 1) != 0x4A4E4C78 || ReadIntFromBuffer(buf, 4, 4, 1) != 0x12345678 ||
        journalSize == 0 || journalSize > static_cast<uint64_t>(INT64_MAX))
      return false;
    start = static_cast<int64_t>(offset);
    size = static_cast<int64_t>(journalSize);
    return true;
  } catch (...) {
    // Both outputs are reset so that an exception leaves no partial location behind.
    start = size = 0;
    return false;
  }
}

// Lays the extents end to end as fork positions and copies [start, start + size) out of them, at
// most 1 MiB per read. Extents with start block 0 contribute zeros without a read. When the
// extents end before the range does, the result is shorter than size, which callers compare with
// what they asked for. incDataSector shifts every sector read.
TByteDynArray THFS::ReadForkData(PDriveInfo drive, const THFSFileExtents& extents, int64_t start, int64_t size,
                                 int incDataSector) {
  TByteDynArray result;
  if (drive == nullptr || start < 0 || size <= 0) return result;
  try {
    const uint64_t blockSize = drive->HFSInfo.BlockSize;
    const int64_t b = SectorSize(drive);
    // The block size must be valid and a multiple of the sector size, so that each block maps to
    // whole sectors.
    if (!IsValidBlockSize(drive->HFSInfo.BlockSize) || b <= 0 || blockSize % static_cast<uint64_t>(b) != 0)
      return result;
    const uint64_t end = static_cast<uint64_t>(start) + static_cast<uint64_t>(size);
    uint64_t pos = static_cast<uint64_t>(start);
    uint64_t extentStart = 0;  // fork position of the extent in hand
    TByteDynArray buf;
    for (const THFSFileExtent& e : extents) {
      // With extents {block 100, 2 blocks} and {block 500, 3 blocks} of 4096 bytes, fork bytes 0
      // to 8191 lie in the first extent and 8192 to 20479 in the second. Reading 4000 bytes from
      // 6000 therefore takes 2192 bytes from the first extent and 1808 from the second.
      const uint64_t extentEnd = extentStart + uint64_t{e.Count} * blockSize;
      while (pos >= extentStart && pos < extentEnd && pos < end) {
        const uint64_t take = std::min({end - pos, extentEnd - pos, static_cast<uint64_t>(kMaxForkRead)});
        const size_t at = result.size();
        result.resize(at + static_cast<size_t>(take), 0);
        if (e.Start != 0) {
          // Only the sectors that hold the wanted bytes.
          const uint64_t address = uint64_t{e.Start} * blockSize + (pos - extentStart);
          // For the first piece of that example, address 415600 on 512-byte sectors spans sectors
          // 811 to 815 (count 5), and the copy skips the first 368 bytes.
          const uint64_t first = address / static_cast<uint64_t>(b);
          const uint64_t count = (address + take - 1) / static_cast<uint64_t>(b) - first + 1;
          // When the buffer cannot be sized, this piece stays zero-filled and the loop goes on.
          if (SafeSetLength(buf, static_cast<int64_t>(count) * b)) {
            std::fill(buf.begin(), buf.end(), 0);
            ReadSectors(drive, drive->FirstSector + static_cast<int64_t>(first) + incDataSector,
                        static_cast<int64_t>(count), buf);
            const size_t skip = static_cast<size_t>(address % static_cast<uint64_t>(b));
            std::copy_n(buf.begin() + static_cast<std::ptrdiff_t>(skip), take, result.begin() + static_cast<std::ptrdiff_t>(at));
          }
        }
        pos += take;
        PumpEvents();
      }
      extentStart = extentEnd;
      if (pos >= end || pos < extentStart) break;  // done, or the extents skip over the wanted position
    }
  } catch (...) {
  }
  return result;
}

// ---- Catalog B-tree -----------------------------------------------------------------------------------

bool THFS::ReadHeaderNode(PDriveInfo drive, hfs::HeaderRecord& header) {
  // The header node is node 0, and its first 512 bytes hold the descriptor and the header record.
  TByteDynArray node = ReadForkData(drive, drive->HFSInfo.SystemFiles.Catalog, 0, 512);
  hfs::NodeDescriptor d;
  return node.size() >= 512 && hfs::ReadNodeDescriptor(node.data(), node.size(), 0, d) &&
         d.Kind == hfs::kNodeKindHeader &&
         hfs::ReadHeaderRecord(node.data(), node.size(), hfs::kNodeDescriptorSize, header);
}

bool THFS::ReadCatalogHeader(PDriveInfo drive, uint16_t& nodeSize, bool& bigKeys) {
  // These defaults stay in the outputs when the header cannot be read, and callers go on with
  // them.
  nodeSize = 8192;
  bigKeys = true;
  if (drive == nullptr) return false;
  try {
    hfs::HeaderRecord h;
    if (!ReadHeaderNode(drive, h)) return false;
    nodeSize = h.NodeSize;
    bigKeys = h.BigKeys;
    return true;
  } catch (...) {
    return false;
  }
}

// Walks the catalog depth-first from node, collecting leaf records into entries and threads and
// hard links into links. A node is accepted only when its height is one less than its parent's, so
// with TreeDepth 3 the root must have height 3 and the leaves height 1, which bounds the recursion
// depth.
void THFS::WalkCatalogNode(PDriveInfo drive, const hfs::HeaderRecord& header, uint32_t node, int expectedHeight,
                           bool progress, TFileArray& entries, TThreadRecords& threads, std::vector<bool>& visited,
                           hfs::HardLinks& links) {
  if (node == 0) return;
  PumpEvents();
  if (!CanAnalyse) return;
  // A node reached again through another index record has been read already: a crafted tree whose index
  // nodes share children would otherwise be walked an exponential number of times.
  if (node < visited.size() && visited[node]) return;
  const TByteDynArray bytes =
      ReadForkData(drive, drive->HFSInfo.SystemFiles.Catalog, int64_t{node} * header.NodeSize, header.NodeSize);
  ++LastWalkNodeReads;
  hfs::NodeDescriptor d;
  if (bytes.empty() || !hfs::ReadNodeDescriptor(bytes.data(), bytes.size(), 0, d)) return;
  if (d.Height + 1 != expectedHeight) return;
  if (node >= visited.size()) visited.resize(node + 1, false);
  // Marked only after the height check, so a node refused on one path can still be taken from a
  // path where its height fits.
  visited[node] = true;
  if (d.Height < 2) {
    // Records are parsed from just after the descriptor up to the offset table, which takes 2
    // bytes per record at the node's end; an 8192-byte node with 10 records leaves NodeSize − 20 −
    // the descriptor size.
    hfs::ParseLeafRecords(node, bytes.data(), bytes.size(), hfs::kNodeDescriptorSize,
                          int64_t{header.NodeSize} - 2 * int64_t{d.RecordCount} - hfs::kNodeDescriptorSize,
                          d.RecordCount, header.BigKeys, entries, threads, false, &links);
    const double total = static_cast<double>(drive->HFSInfo.FilesCount) + drive->HFSInfo.FoldersCount;
    if (progress && OnAnalyseProgressChanged && total != 0) {
      // The catalog walk uses 0 to 0.6 of the progress range and the journal scan 0.6 to 1: 300
      // entries out of 1000 files and folders report 0.18.
      AnalyseProgressChanged(0.6 * std::min(1.0, static_cast<double>(entries.size()) / total));
      PumpEvents();
    }
    return;
  }
  for (uint32_t child : hfs::ReadIndexPointers(bytes.data(), bytes.size(), hfs::kNodeDescriptorSize, d.RecordCount,
                                               header.BigKeys)) {
    WalkCatalogNode(drive, header, child, d.Height, progress, entries, threads, visited, links);
    PumpEvents();
    if (!CanAnalyse) break;
  }
}

// Hard links are resolved before compressed sizes are applied, because ResolveLinks copies the
// compression flag and catalog number of the node file, and ApplyCompressedSizes looks those up.
void THFS::WalkCatalog(PDriveInfo drive, bool progress, TFileArray& entries, TThreadRecords& threads) {
  entries.clear();
  threads.clear();
  LastWalkNodeReads = 0;
  if (drive == nullptr) return;
  try {
    hfs::HeaderRecord h;
    if (!ReadHeaderNode(drive, h)) return;
    std::vector<bool> visited;
    hfs::HardLinks links;
    // Only the low byte of TreeDepth is used, so the expected height is at most 256.
    WalkCatalogNode(drive, h, h.RootNode, (h.TreeDepth & 0xFF) + 1, progress, entries, threads, visited, links);
    ResolveLinks(entries, links);
    ApplyCompressedSizes(drive, entries);
  } catch (...) {
  }
}

// Follows the first child at each level down to the leftmost leaf, and returns the root folder
// record's name only if that leaf holds the record.
std::string THFS::GetVolumeName(PDriveInfo drive) {
  if (drive == nullptr) return {};
  try {
    hfs::HeaderRecord h;
    if (!ReadHeaderNode(drive, h)) return {};
    uint32_t node = h.RootNode;
    int expected = (h.TreeDepth & 0xFF) + 1;
    while (node != 0) {
      const TByteDynArray bytes =
          ReadForkData(drive, drive->HFSInfo.SystemFiles.Catalog, int64_t{node} * h.NodeSize, h.NodeSize);
      hfs::NodeDescriptor d;
      if (bytes.empty() || !hfs::ReadNodeDescriptor(bytes.data(), bytes.size(), 0, d)) return {};
      if (d.Height + 1 != expected) return {};
      if (d.Height < 2) {
        TFileArray entries;
        TThreadRecords threads;
        hfs::ParseLeafRecords(node, bytes.data(), bytes.size(), hfs::kNodeDescriptorSize,
                              int64_t{h.NodeSize} - 2 * int64_t{d.RecordCount} - hfs::kNodeDescriptorSize,
                              d.RecordCount, h.BigKeys, entries, threads, false);
        for (const TFile& f : entries)
          if (f.FileInfo.FirstCluster == hfs::kRootFolderID) return f.FileInfo.strName;
        return {};
      }
      const std::vector<uint32_t> children =
          hfs::ReadIndexPointers(bytes.data(), bytes.size(), hfs::kNodeDescriptorSize, d.RecordCount, h.BigKeys);
      if (children.empty()) return {};
      node = children.front();
      expected = d.Height;  // heights fall by one per level, which bounds the descent
    }
  } catch (...) {
  }
  return {};
}

// ---- Analysis -------------------------------------------------------------------------------------------

void THFS::ScanJournal(PDriveInfo drive, bool progress, TFileArray& entries, TThreadRecords& threads) {
  entries.clear();
  threads.clear();
  if (drive == nullptr) return;
  try {
    const THFSJournal& j = drive->HFSInfo.Journal;
    const int32_t b = SectorSize(drive);
    TByteDynArray buf;
    if (j.Start <= 0 || j.Size <= 0 || b <= 0 || !SafeSetLength(buf, kJournalReadSectors * b)) return;
    uint16_t nodeSize = 8192;
    bool bigKeys = true;
    ReadCatalogHeader(drive, nodeSize, bigKeys);
    // A journal of 8 MiB at byte 1,048,576 on 512-byte sectors gives first 2048 and n 16384, read
    // as 64 batches of 256 sectors.
    const int64_t first = j.Start / b;
    const int64_t n = j.Size / b;
    size_t valid = 0;
    for (int64_t i = 0; i < n; ++i) {
      if (i % kJournalReadSectors == 0) {
        // Only the journal's own sectors are read, so that a journal near the volume's end is read whole.
        const int64_t count = std::min(kJournalReadSectors, n - i);
        std::fill(buf.begin(), buf.end(), 0);
        if (ReadSectors(drive, drive->FirstSector + first + i, count, buf) == 0) break;
        // valid limits parsing to the bytes read in this batch, so a node that starts near a
        // batch's end is parsed only as far as the batch reaches.
        valid = static_cast<size_t>(count * b);
      }
      // The journal's first sector is never parsed.
      if (i != 0) {
        const int64_t at = (i % kJournalReadSectors) * b;
        hfs::NodeDescriptor d;
        if (hfs::ReadNodeDescriptor(buf.data(), valid, at, d) && d.Kind == hfs::kNodeKindLeaf && d.Height == 1 &&
            d.RecordCount != 0) {
          // first + i, the sector counted from the volume's start, is passed where the catalog
          // walk passes a node number.
          hfs::ParseLeafRecords(first + i, buf.data(), valid, at + hfs::kNodeDescriptorSize,
                                int64_t{nodeSize} - 2 * int64_t{d.RecordCount} - hfs::kNodeDescriptorSize,
                                d.RecordCount, bigKeys, entries, threads, true);
        }
      }
      if (i % kJournalReadSectors == 0) {
        if (progress && OnAnalyseProgressChanged)
          AnalyseProgressChanged(0.6 + 0.4 * std::min(1.0, static_cast<double>(i) / static_cast<double>(n)));
        PumpEvents();
        if (!CanAnalyse) return;
      }
    }
    // Walked from the end so that erasing an element does not shift the ones still to visit.
    for (size_t k = threads.size(); k-- > 0;)
      if (hfs::ApplyThreadName(threads[k], entries)) threads.erase(threads.begin() + static_cast<std::ptrdiff_t>(k));
    ApplyCompressedSizes(drive, entries);
    // An entry from the journal has no catalog node to reread, so FirstClusters[0] moves to
    // JournalPosition and FirstClusters is emptied; LoadFileExtents reads an entry with empty
    // FirstClusters straight from that sector.
    for (TFile& f : entries) {
      if (f.FileInfo.FirstClusters.empty()) continue;
      f.FileInfo.JournalPosition = f.FileInfo.FirstClusters[0];
      f.FileInfo.FirstClusters.clear();
    }
  } catch (...) {
  }
}

// A live entry is always added. A deleted one is matched against the entries already listed under
// the same parent by catalog id and name. A live match drops it. A deleted match takes its size if
// the match has none, and, only while the match has no clusters, its journal position (preferred)
// or its clusters. With no match, it is added.
void THFS::AddCatalogFile(TFile& f) {
  if (!f.FileInfo.blnDeleted) {
    Files.Add(f.FileInfo, f.ParentCluster, true);
    return;
  }
  const std::vector<int64_t> siblings = drivelink::GetParentClusters(f.FileInfo.aDriveNumber, f.ParentCluster);
  for (int64_t n : siblings) {
    if (Files.IsWrongNumber(static_cast<int>(n))) continue;
    TFileInfo& e = Files.List[static_cast<size_t>(n)].FileInfo;
    if (e.FirstCluster != f.FileInfo.FirstCluster || e.strName != f.FileInfo.strName) continue;
    if (!e.blnDeleted) return;  // the entry still exists
    if (e.aSize <= 0) e.aSize = f.FileInfo.aSize;
    if (!e.FirstClusters.empty() || f.FileInfo.aSize <= 0) return;
    if (f.FileInfo.JournalPosition > 0) {
      e.aSize = f.FileInfo.aSize;
      e.JournalPosition = f.FileInfo.JournalPosition;
    } else if (e.JournalPosition <= 0) {
      e.aSize = f.FileInfo.aSize;
      e.FirstClusters = f.FileInfo.FirstClusters;
    }
    return;
  }
  Files.Add(f.FileInfo, f.ParentCluster, true);
}

void THFS::AddFoundEntries(int driveNumber, bool deleted, TFileArray& entries, const TThreadRecords& threads) {
  // Records left in a node's free space are deleted records, even in the live tree. They go after the
  // live entries, so that a stale copy of a record that still exists (a node split leaves such copies) is
  // merged into it instead of being listed beside it.
  for (const bool slackPass : {false, true}) {
    for (TFile& f : entries) {
      if (f.FileInfo.blnDeleted != slackPass) continue;
      if (f.FileInfo.strName.empty() || f.FileInfo.FirstCluster == hfs::kRootFolderID) continue;
      f.ParentCluster = RootParent(f.ParentCluster);
      f.FileInfo.blnDeleted = deleted || slackPass;
      f.FileInfo.aDriveNumber = driveNumber;
      AddCatalogFile(f);
      PumpEvents();
      if (!CanAnalyse) return;
    }
  }
  // Thread records still unmatched become deleted entries named from the record; t is cleared
  // once, and each record overwrites its parent, id, folder flag and name.
  if (threads.empty()) return;
  TFile t;
  TFiles::ClearInfo(t.FileInfo, driveNumber);
  t.FileInfo.blnDeleted = true;
  for (const TThreadRecord& r : threads) {
    if (r.ID == hfs::kRootFolderID || IsBlank(r.Name)) continue;
    t.ParentCluster = RootParent(r.ParentID);
    t.FileInfo.FirstCluster = r.ID;
    t.FileInfo.blnFolder = r.Folder;
    t.FileInfo.strName = r.Name;
    AddCatalogFile(t);
    PumpEvents();
    if (!CanAnalyse) return;
  }
}

// Marks the drive partial, adds catalog entries as live and journal entries as deleted, and marks
// the drive full only when neither stage was cancelled. Each stage's arrays live in their own
// block and are freed before the next stage.
void THFS::AnalyseSystem(int driveNumber) {
  try {
    AnalyseProgressChanged(0);
    if (Drives.IsWrongNumber(driveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
    drive->Analysed = TAnalyseInformation::aiPartial;
    if (!GetDriveInfo(drive)) return;
    {
      TFileArray entries;
      TThreadRecords threads;
      WalkCatalog(drive, true, entries, threads);
      AddFoundEntries(driveNumber, false, entries, threads);
    }
    if (CanAnalyse) {
      TFileArray entries;
      TThreadRecords threads;
      ScanJournal(drive, true, entries, threads);
      AddFoundEntries(driveNumber, true, entries, threads);
    }
    if (CanAnalyse) {
      drive->Analysed = TAnalyseInformation::aiFull;
      AnalyseProgressChanged(1);
    }
  } catch (...) {
  }
}

// Lists the same two sources as AnalyseSystem, but into result and onGotten instead of the global
// list. A deleted entry equal to one already in result in parent, id, folder flag and name is
// skipped, which means scanning all of result for each deleted entry. canBreak, set by onGotten,
// is checked only between stages.
void THFS::GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten) {
  if (drive == nullptr) return;
  try {
    if (!GetDriveInfo(drive)) return;
    bool canBreak = false;
    auto addResult = [&](const TFile& f) {
      if (f.FileInfo.strName.empty() || (rootDirOnly && f.ParentCluster != fcRootDir)) return;
      if (f.FileInfo.blnDeleted) {
        for (const TFile& r : result)
          if (r.ParentCluster == f.ParentCluster && r.FileInfo.FirstCluster == f.FileInfo.FirstCluster &&
              r.FileInfo.blnFolder == f.FileInfo.blnFolder && r.FileInfo.strName == f.FileInfo.strName)
            return;
      }
      result.push_back(f);
      if (onGotten) onGotten(TFileArray{f}, canBreak);
    };
    auto list = [&](TFileArray& entries, const TThreadRecords& threads, bool deleted) {
      for (const bool slackPass : {false, true}) {
        for (TFile& f : entries) {
          if (f.FileInfo.blnDeleted != slackPass) continue;
          if (f.FileInfo.strName.empty() || f.FileInfo.FirstCluster == hfs::kRootFolderID) continue;
          f.ParentCluster = RootParent(f.ParentCluster);
          f.FileInfo.blnDeleted = deleted || slackPass;
          addResult(f);
          PumpEvents();
        }
      }
      if (!CanAnalyse || canBreak) return;
      for (const TThreadRecord& r : threads) {
        if (r.ID == hfs::kRootFolderID || IsBlank(r.Name)) continue;
        TFile t;
        // Entries made from thread records carry drive number −1.
        TFiles::ClearInfo(t.FileInfo, -1);
        t.FileInfo.blnDeleted = true;
        t.ParentCluster = RootParent(r.ParentID);
        t.FileInfo.FirstCluster = r.ID;
        t.FileInfo.blnFolder = r.Folder;
        t.FileInfo.strName = r.Name;
        addResult(t);
      }
    };
    TFileArray entries;
    TThreadRecords threads;
    WalkCatalog(drive, false, entries, threads);
    list(entries, threads, false);
    if (CanAnalyse && !canBreak) {
      // ScanJournal clears entries and threads first, so the catalog's arrays can be reused here.
      ScanJournal(drive, false, entries, threads);
      list(entries, threads, true);
    }
  } catch (...) {
  }
}

// ---- File data --------------------------------------------------------------------------------------------

bool THFS::ReadTreeHeader(PDriveInfo drive, const THFSFileExtents& file, hfs::HeaderRecord& header) {
  // A special file with no extents fails before any read.
  if (file.empty()) return false;
  TByteDynArray head = ReadForkData(drive, file, 0, 512);
  hfs::NodeDescriptor d;
  return head.size() >= 512 && hfs::ReadNodeDescriptor(head.data(), head.size(), 0, d) &&
         d.Kind == hfs::kNodeKindHeader && hfs::ReadHeaderRecord(head.data(), head.size(), hfs::kNodeDescriptorSize, header);
}

// Visits every leaf of a special file's B-tree from left to right, using an explicit stack:
// children are pushed in reverse so the leftmost is popped first. A node read shorter than
// NodeSize, or at the wrong height, is skipped without being marked; each accepted node is visited
// once.
template <class F>
void THFS::WalkTreeLeaves(PDriveInfo drive, const THFSFileExtents& file, F&& leaf) {
  hfs::HeaderRecord h;
  if (!ReadTreeHeader(drive, file, h)) return;
  // Each node is read once, and heights must fall by one per level, which bounds the walk.
  std::unordered_set<uint32_t> visited;
  std::vector<std::pair<uint32_t, int>> pending{{h.RootNode, (h.TreeDepth & 0xFF) + 1}};
  while (!pending.empty()) {
    const auto [node, expected] = pending.back();
    pending.pop_back();
    if (node == 0 || visited.count(node)) continue;
    const TByteDynArray bytes = ReadForkData(drive, file, int64_t{node} * h.NodeSize, h.NodeSize);
    hfs::NodeDescriptor d;
    if (bytes.size() < h.NodeSize || !hfs::ReadNodeDescriptor(bytes.data(), bytes.size(), 0, d) ||
        d.Height + 1 != expected)
      continue;
    visited.insert(node);
    if (d.Height < 2) {
      leaf(bytes, d, h);
    } else {
      const std::vector<uint32_t> children =
          hfs::ReadIndexPointers(bytes.data(), bytes.size(), hfs::kNodeDescriptorSize, d.RecordCount, h.BigKeys);
      for (auto it = children.rbegin(); it != children.rend(); ++it) pending.emplace_back(*it, d.Height);
    }
    PumpEvents();
  }
}

// Gathers this fork's overflow records, keyed by starting block (the callers pass fork type 0 for
// data and 0xFF for resource), then chains them: after eight extents totalling 1200 blocks, the
// record starting at block 1200 comes next. A record with fewer than kExtentsPerRecord usable
// extents ends the fork. A taken record is erased so it cannot be used twice, and emplace keeps
// the first of duplicate start blocks.
void THFS::AppendOverflowExtents(PDriveInfo drive, uint32_t cnid, uint8_t forkType, THFSFileExtents& extents) {
  // Every record of the fork, by the logical block where it begins.
  std::map<uint32_t, hfs::ExtentsRecord> records;
  WalkTreeLeaves(drive, drive->HFSInfo.SystemFiles.Extents,
                 [&](const TByteDynArray& bytes, const hfs::NodeDescriptor& d, const hfs::HeaderRecord& h) {
                   for (const hfs::ExtentsRecord& r :
                        hfs::ParseExtentsLeaf(bytes.data(), bytes.size(), d.RecordCount, h.BigKeys))
                     if (r.FileID == cnid && r.ForkType == forkType) records.emplace(r.StartBlock, r);
                 });
  // Follow the records in the fork's order: each one must begin where the extents so far end.
  uint64_t next = 0;
  for (const THFSFileExtent& e : extents) next += e.Count;
  // The cap is tested once per record, so the list can pass kMaxFileExtents by at most one record.
  while (extents.size() < kMaxFileExtents) {
    auto it = records.find(static_cast<uint32_t>(next));
    // A next block beyond 32 bits cannot be a record key, so the chain ends there.
    if (next > UINT32_MAX || it == records.end()) break;
    hfs::ForkRecord fork;
    std::copy(std::begin(it->second.Extents), std::end(it->second.Extents), fork.Extents);
    records.erase(it);
    const THFSFileExtents more = ReadForkExtents(drive, fork);
    if (more.empty()) break;
    for (const THFSFileExtent& e : more) next += e.Count;
    extents.insert(extents.end(), more.begin(), more.end());
    if (more.size() < static_cast<size_t>(hfs::kExtentsPerRecord)) break;
  }
}

// Descends the attributes B-tree toward the key (cnid, decmpfs name, start block 0). In each index
// node it follows the child of the last record not above that key, or of the first record when all
// are above it. In the leaf it returns the value of the type 0x10 record with that id and name.
// Each level must be one lower than the last, which bounds the loop.
bool THFS::FindCompressionAttribute(PDriveInfo drive, uint32_t cnid, TByteDynArray& value) {
  value.clear();
  const THFSFileExtents& file = drive->HFSInfo.SystemFiles.Attributes;
  hfs::HeaderRecord h;
  if (!ReadTreeHeader(drive, file, h)) return false;
  // Down the tree by key: in an index node, the last record whose key is not above the wanted one.
  uint32_t node = h.RootNode;
  int expected = (h.TreeDepth & 0xFF) + 1;
  while (node != 0) {
    const TByteDynArray bytes = ReadForkData(drive, file, int64_t{node} * h.NodeSize, h.NodeSize);
    hfs::NodeDescriptor d;
    if (bytes.size() < h.NodeSize || !hfs::ReadNodeDescriptor(bytes.data(), bytes.size(), 0, d) ||
        d.Height + 1 != expected)
      return false;
    const std::vector<hfs::AttributeRecord> records =
        hfs::ParseAttributeNode(bytes.data(), bytes.size(), d.RecordCount, d.Height >= 2);
    if (d.Height < 2) {
      for (const hfs::AttributeRecord& r : records)
        if (r.FileID == cnid && r.Name == kDecmpfsName && r.Type == 0x10) {
          value.assign(bytes.begin() + r.ValueOffset, bytes.begin() + r.ValueOffset + r.ValueLength);
          return true;
        }
      return false;
    }
    uint32_t child = records.empty() ? 0 : records.front().Child;
    for (const hfs::AttributeRecord& r : records)
      if (hfs::CompareAttributeKeys(r.FileID, r.Name, r.StartBlock, cnid, kDecmpfsName, 0) <= 0) child = r.Child;
    node = child;
    expected = d.Height;
  }
  return false;
}

void THFS::ApplyCompressedSizes(PDriveInfo drive, TFileArray& entries) {
  // The attribute walk is skipped entirely when no entry is compressed.
  if (std::none_of(entries.begin(), entries.end(), [](const TFile& f) { return f.FileInfo.Atributes.blnCompressed; }))
    return;
  // One walk of the attributes file gives every compressed file's real size.
  std::map<uint32_t, uint64_t> sizes;
  // Each file id maps to the size in its decmpfs header, and later records replace earlier ones.
  WalkTreeLeaves(drive, drive->HFSInfo.SystemFiles.Attributes,
                 [&](const TByteDynArray& bytes, const hfs::NodeDescriptor& d, const hfs::HeaderRecord&) {
                   for (const hfs::AttributeRecord& r :
                        hfs::ParseAttributeNode(bytes.data(), bytes.size(), d.RecordCount, false)) {
                     hfs::DecmpfsHeader header;
                     if (r.Type == 0x10 && r.Name == kDecmpfsName &&
                         hfs::ReadDecmpfsHeader(bytes.data() + r.ValueOffset, r.ValueLength, header))
                       sizes[r.FileID] = header.Size;
                   }
                 });
  for (TFile& f : entries) {
    if (!f.FileInfo.Atributes.blnCompressed) continue;
    // A hard link's compression is its node file's.
    const uint32_t cnid = static_cast<uint32_t>(f.FileInfo.FirstClusters.size() >= 3 ? f.FileInfo.FirstClusters[2]
                                                                                    : f.FileInfo.FirstCluster);
    auto it = sizes.find(cnid);
    // A size above INT64_MAX is not applied, and the entry keeps its catalog size.
    if (it != sizes.end() && it->second <= static_cast<uint64_t>(INT64_MAX))
      f.FileInfo.aSize = static_cast<int64_t>(it->second);
  }
}

// Finds the private folder among the root folder's children by name and indexes the live files in
// it by name. For each link it fetches the file named "iNode" plus the link's inode number, such
// as iNode1234. The link entry then takes that file's size and compression flag, and a
// three-element FirstClusters that LoadFileExtents and ApplyCompressedSizes treat as a link. If
// several folders match, the last one wins.
void THFS::ResolveLinks(TFileArray& entries, const hfs::HardLinks& links) {
  if (links.empty()) return;
  int64_t privateFolder = -1;
  for (const TFile& f : entries)
    if (f.FileInfo.blnFolder && f.ParentCluster == hfs::kRootFolderID && f.FileInfo.strName == hfs::kPrivateFolderName)
      privateFolder = f.FileInfo.FirstCluster;
  if (privateFolder < 0) return;
  std::map<std::string, size_t> nodes;
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].FileInfo.blnFolder && entries[i].ParentCluster == privateFolder && !entries[i].FileInfo.blnDeleted)
      nodes.emplace(entries[i].FileInfo.strName, i);
  for (const hfs::HardLink& link : links) {
    auto it = nodes.find("iNode" + std::to_string(link.Inode));
    if (link.Entry >= entries.size() || it == nodes.end()) continue;
    const TFileInfo& node = entries[it->second].FileInfo;
    TFileInfo& f = entries[link.Entry].FileInfo;
    if (node.FirstClusters.empty() || f.FirstClusters.empty()) continue;
    // FirstClusters of a link: its own catalog node, then the node file's catalog node and number.
    f.FirstClusters = {f.FirstClusters[0], node.FirstClusters[0], node.FirstCluster};
    f.aSize = node.aSize;
    f.Atributes.blnCompressed = node.Atributes.blnCompressed;
  }
}

// Returns a reference into FLastFileExtents, so the next call replaces what it refers to;
// GetFileData and GetFileFragments copy it. The cache holds while the drive record, its Drive, its
// FirstSector and its catalog extents, the catalog id and the record position all stay the same;
// any change clears every field, including the decoded chunk.
const THFSFileExtents& THFS::LoadFileExtents(PDriveInfo drive, const TFile& file) {
  TLastFileExtents& c = FLastFileExtents;
  try {
    // A file list loaded from an analysis file comes without the volume's special-file extents.
    if (drive != nullptr && !IsSystemFilled(drive)) GetDriveInfo(drive);
    // A hard link reads the record of the node file it points at.
    const auto& at = file.FileInfo.FirstClusters;
    const bool link = at.size() >= 3;
    const int64_t cnid = link ? at[2] : file.FileInfo.FirstCluster;
    // A link reads its node file's catalog node. Other entries read their own catalog node, or,
    // when FirstClusters is empty, the journal sector stored by ScanJournal.
    const int64_t position = link ? at[1] : at.empty() ? file.FileInfo.JournalPosition : at[0];
    const bool sameDrive = drive == c.DriveInfo && drive != nullptr && drive->Drive == c.Drive &&
                           drive->FirstSector == c.FirstSector && drive->HFSInfo.SystemFiles.Catalog.size() ==
                           c.Catalog.size() &&
                           std::equal(c.Catalog.begin(), c.Catalog.end(), drive->HFSInfo.SystemFiles.Catalog.begin(),
                                      [](const THFSFileExtent& a, const THFSFileExtent& b) {
                                        return a.Start == b.Start && a.Count == b.Count;
                                      });
    if (sameDrive && cnid == c.FileID && position == c.Position) return c.Extents;
    c.FileID = cnid;
    c.Position = position;
    c.Extents.clear();
    c.ResourceExtents.clear();
    c.Compressed = false;
    c.Header = hfs::DecmpfsHeader();
    c.Inline.clear();
    c.Blocks.clear();
    c.PlainIndex = -1;
    c.Plain.clear();
    if (drive == nullptr) {
      c.DriveInfo = nullptr;
      return c.Extents;
    }
    if (!sameDrive) {
      c.DriveInfo = drive;
      c.Drive = drive->Drive;
      c.FirstSector = drive->FirstSector;
      c.Catalog = drive->HFSInfo.SystemFiles.Catalog;
      // The catalog header is reread only when the drive changes; a failed read leaves the
      // defaults.
      ReadCatalogHeader(drive, c.CatalogFileNodeSize, c.CatalogFileBigKeysMask);
    }
    if (position <= 0) return c.Extents;
    TByteDynArray node;
    if (at.empty()) {
      const int32_t b = SectorSize(drive);
      if (b <= 0 || !SafeSetLength(node, c.CatalogFileNodeSize)) return c.Extents;
      // A journal entry's node is read straight from its sector, CatalogFileNodeSize / b sectors
      // of it: 16 for 8192-byte nodes on 512-byte sectors.
      if (ReadSectors(drive, drive->FirstSector + position, c.CatalogFileNodeSize / b, node) == 0) return c.Extents;
    } else {
      // Only the low 32 bits of the position serve as the node number.
      const int64_t number = static_cast<uint32_t>(position);
      node = ReadForkData(drive, drive->HFSInfo.SystemFiles.Catalog, number * c.CatalogFileNodeSize,
                          c.CatalogFileNodeSize);
    }
    hfs::FileRecord record;
    if (!hfs::FindFileRecord(node.data(), node.size(), hfs::kNodeDescriptorSize, c.CatalogFileBigKeysMask,
                             static_cast<uint32_t>(cnid), record))
      return c.Extents;
    c.Extents = ReadForkExtents(drive, record.Data);
    // A fork with all eight extents in use may go on in the extents-overflow file; without those records
    // the file's later blocks would silently read as missing.
    if (c.Extents.size() == static_cast<size_t>(hfs::kExtentsPerRecord))
      AppendOverflowExtents(drive, static_cast<uint32_t>(cnid), 0, c.Extents);
    // The file is treated as compressed only when its attribute is found and its header decodes;
    // otherwise the data fork's extents are used as they are.
    if (record.Compressed()) {
      TByteDynArray value;
      if (FindCompressionAttribute(drive, static_cast<uint32_t>(cnid), value) &&
          hfs::ReadDecmpfsHeader(value.data(), value.size(), c.Header)) {
        c.Compressed = true;
        // The attribute's bytes after its first 16 are kept as the inline payload, and the
        // resource fork's extents, with their overflow records, as the block source.
        c.Inline.assign(value.begin() + 16, value.end());
        c.ResourceExtents = ReadForkExtents(drive, record.Resource);
        if (c.ResourceExtents.size() == static_cast<size_t>(hfs::kExtentsPerRecord))
          AppendOverflowExtents(drive, static_cast<uint32_t>(cnid), 0xFF, c.ResourceExtents);
      }
    }
  } catch (...) {
  }
  return c.Extents;
}

// Keeps one decoded chunk in c.Plain under c.PlainIndex and decodes only when a different index is
// asked for. Inline types decode the whole payload as chunk 0, limited to the header's size or 64
// MiB. Resource types read the block table once into c.Blocks, then each chunk from its offset and
// length in the resource fork. A failed decode leaves nothing cached.
bool THFS::DecodeChunk(PDriveInfo drive, TLastFileExtents& c, int64_t index) {
  if (c.PlainIndex == index) return true;
  c.PlainIndex = -1;
  c.Plain.clear();
  const uint32_t type = c.Header.Type;
  const uint64_t total = c.Header.Size;
  if (!hfs::IsResourceType(type)) {
    const size_t limit = static_cast<size_t>(std::min(total, kMaxInlinePlain));
    if (!hfs::DecodeDecmpfsChunk(type, c.Inline.data(), c.Inline.size(), limit, c.Plain)) return false;
    c.PlainIndex = 0;
    return true;
  }
  if (c.Blocks.empty()) {
    // The table is read as far as it says it reaches (a resource map first, for zlib).
    const uint64_t maxBlocks = total / hfs::kCompressedBlockSize + 1;
    size_t want = 4096;
    for (int step = 0; step < 3; ++step) {
      const TByteDynArray head = ReadForkData(drive, c.ResourceExtents, 0, static_cast<int64_t>(want));
      size_t needed = 0;
      const bool ok = type == 4 ? hfs::ReadZlibBlockTable(head.data(), head.size(), maxBlocks, c.Blocks, needed)
                                : hfs::ReadLZVNBlockTable(head.data(), head.size(), maxBlocks, c.Blocks, needed);
      if (ok || needed <= head.size() || needed > kMaxBlockTableBytes) break;
      want = needed;
    }
    if (c.Blocks.empty()) return false;
  }
  if (index < 0 || static_cast<uint64_t>(index) >= c.Blocks.size()) return false;
  const hfs::CompressedBlock& block = c.Blocks[static_cast<size_t>(index)];
  const TByteDynArray packed =
      ReadForkData(drive, c.ResourceExtents, static_cast<int64_t>(block.Offset), block.Length);
  if (packed.size() != block.Length) return false;
  const uint64_t first = static_cast<uint64_t>(index) * hfs::kCompressedBlockSize;
  // The last chunk decodes only what remains of the size: with a size of 2.5 chunks, chunk 2 is
  // limited to half a chunk.
  const size_t limit = static_cast<size_t>(std::min(hfs::kCompressedBlockSize, total - first));
  if (!hfs::DecodeDecmpfsChunk(type, packed.data(), packed.size(), limit, c.Plain)) {
    c.Plain.clear();
    return false;
  }
  c.PlainIndex = index;
  return true;
}

// Clips the range to the uncompressed size and walks the chunks it covers, copying the overlap of
// each decoded chunk. With chunk size C, a start of C + 10 and a size of 2C read chunks 1 to 3,
// from byte 10 of chunk 1 to byte 10 of chunk 3. An inline type is one chunk of the whole size,
// and a size of 0 returns before the division.
void THFS::ReadCompressedData(PDriveInfo drive, TLastFileExtents& c, int64_t start, int64_t size,
                              TByteDynArray& result) {
  result.clear();
  const uint64_t total = c.Header.Size;
  if (!hfs::IsKnownDecmpfsType(c.Header.Type) || start < 0 || size <= 0 || static_cast<uint64_t>(start) >= total)
    return;
  const uint64_t end = std::min(total, static_cast<uint64_t>(start) + static_cast<uint64_t>(size));
  const uint64_t chunk = hfs::IsResourceType(c.Header.Type) ? hfs::kCompressedBlockSize : total;
  for (uint64_t index = static_cast<uint64_t>(start) / chunk; index * chunk < end; ++index) {
    if (!DecodeChunk(drive, c, static_cast<int64_t>(index))) return;
    const uint64_t first = index * chunk;
    const uint64_t from = std::max<uint64_t>(first, static_cast<uint64_t>(start)) - first;
    const uint64_t to = std::min<uint64_t>(end - first, c.Plain.size());
    if (to > from) result.insert(result.end(), c.Plain.begin() + static_cast<std::ptrdiff_t>(from),
                                 c.Plain.begin() + static_cast<std::ptrdiff_t>(to));
    if (c.Plain.size() < std::min(chunk, total - first)) return;  // a chunk that decoded short ends the data
    PumpEvents();
  }
}

void THFS::GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                       int incDataSector) {
  result.clear();
  // Nothing is read for a file whose size is 0 or less.
  if (drive == nullptr || file.FileInfo.aSize <= 0) return;
  try {
    const THFSFileExtents extents = LoadFileExtents(drive, file);
    // The compressed path does not use incDataSector.
    if (FLastFileExtents.Compressed) {
      ReadCompressedData(drive, FLastFileExtents, start, size, result);
      return;
    }
    result = ReadForkData(drive, extents, start, size, incDataSector);
  } catch (...) {
    result.clear();
  }
}

// Maps each extent to a fragment whose length is clipped so that the fragments add up to the file
// size in whole sectors. A 5000-byte file on 512-byte sectors needs 10, so a first extent of 2
// blocks of 4096 bytes gives 10 sectors and later extents give 0. Drive positions come from
// BlockToSector and are not offset by FirstSector.
void THFS::GetFileFragments(const TFile& file, TFileFragments& result) {
  result.clear();
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    const THFSFileExtents extents = LoadFileExtents(drive, file);
    const int32_t b = SectorSize(drive);
    if (extents.empty() || b <= 0) return;
    const int64_t total = file.FileInfo.aSize / b + (file.FileInfo.aSize % b > 0 ? 1 : 0);
    int64_t counted = 0;
    for (const THFSFileExtent& e : extents) {
      TFileFragment f;
      f.FirstSectorInDrive = BlockToSector(drive, e.Start);
      f.FirstSectorInFile = counted;
      f.SectorCount = std::max<int64_t>(
          0, std::min<int64_t>(static_cast<int64_t>(uint64_t{e.Count} * drive->HFSInfo.BlockSize / b), total - counted));
      counted += f.SectorCount;
      result.push_back(f);
    }
  } catch (...) {
    result.clear();
  }
}

// Sums the whole allocated blocks of the extents LoadFileExtents returns, skipping holes; a bad
// drive number returns the logical size, and an exception returns 0.
int64_t THFS::GetSizeOnDisk(const TFile& file) {
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return file.FileInfo.aSize;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    int64_t total = 0;
    for (const THFSFileExtent& e : LoadFileExtents(drive, file))
      if (e.Start != 0) total += static_cast<int64_t>(uint64_t{e.Count} * drive->HFSInfo.BlockSize);
    return total;
  } catch (...) {
    return 0;
  }
}

// ---- Structure map ----------------------------------------------------------------------------------------

void THFS::FillStructure(const TDriveInfo* drive, THFSStructure& value) {
  try {
    value.SystemFiles.clear();
    value.VolumeHeaders.clear();
    if (drive == nullptr) return;
    const int32_t b = SectorSize(drive);
    if (b <= 0) return;
    // The alternate header's sector: 1024 bytes before the volume's end (sector count - 2 for 512-byte sectors).
    value.VolumeHeaders = {hfs::kVolumeHeaderOffset / b, (drive->SectorsCount * b - hfs::kVolumeHeaderOffset) / b};
    auto add = [&](int64_t id, uint32_t block) {
      auto it = std::upper_bound(value.SystemFiles.begin(), value.SystemFiles.end(), block,
                                 [](uint32_t v, const THFSSystemFileOffset& o) { return v < o.Block; });
      value.SystemFiles.insert(it, THFSSystemFileOffset{id, block});
    };
    const THFSSystemFileExtents& s = drive->HFSInfo.SystemFiles;
    const std::pair<int64_t, const THFSFileExtents*> files[] = {{hfs::kExtentsFileID, &s.Extents},
                                                               {hfs::kCatalogFileID, &s.Catalog},
                                                               {hfs::kAllocationFileID, &s.Allocation},
                                                               {hfs::kStartupFileID, &s.Startup},
                                                               {hfs::kAttributesFileID, &s.Attributes}};
    for (const auto& [id, extents] : files)
      if (!extents->empty()) add(id, extents->front().Start);
    const THFSJournal& j = drive->HFSInfo.Journal;
    if (j.Start > 0 && drive->HFSInfo.BlockSize > 0)
      add(hfs::kJournalID, static_cast<uint32_t>(j.Start / drive->HFSInfo.BlockSize));
  } catch (...) {
  }
}

// ---- Registration -------------------------------------------------------------------------------------------

void RegisterHFSReader() {
  TReaderOps ops;
  ops.Name = "HFS+";
  ops.AnalyseSystem = [](int driveNumber) { HFSReader.AnalyseSystem(driveNumber); };
  ops.GetFiles = [](int driveNumber, TFileArray& result, bool rootOnly, const TOnFilesGotten& onGotten) {
    if (Drives.IsWrongNumber(driveNumber)) return;
    HFSReader.GetFiles(&Drives.List[static_cast<size_t>(driveNumber)], result, rootOnly, onGotten);
  };
  // This callback always reads with an incDataSector of 0.
  ops.GetFileData = [](std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size, int) {
    result.clear();
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    HFSReader.GetFileData(&Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)], result, file, start, size, 0);
  };
  ops.GetFileFragments = [](const TFile& file, TFileFragments& result) { HFSReader.GetFileFragments(file, result); };
  ops.GetSizeOnDisk = [](const TFile& file) { return HFSReader.GetSizeOnDisk(file); };
  RegisterReader(static_cast<int>(TFileSystem::fsHFS), ops);
  TFileSystemReader probe;
  probe.IsPartition = [](const TByteDynArray& buf, int64_t start) { return HFSReader.IsPartition(buf, start); };
  probe.GetDriveInfo = [](PDriveInfo drive, bool) { return HFSReader.GetDriveInfo(drive); };
  // A volume header found by the partition search: the header gives the size, and the catalog tells the
  // volume's own header from the alternate one at its end.
  probe.FoundPartition = [](PDriveInfo, PDriveInfo record, const TByteDynArray& buffer, int64_t start,
                            int64_t sector, bool, bool&) {
    // The found record is filled from the header and then placed by GetDriveFirstSector; both must
    // succeed.
    return HFSReader.GetDriveInfo(record, buffer, start, true) && HFSReader.GetDriveFirstSector(record, sector);
  };
  RegisterFileSystemReader(TProbe::HFS, probe);
  RegisterHFSPartRecHooks();
}

namespace {
// Calls RegisterHFSReader during static initialization; the bool only holds the comma expression's
// result.
const bool kRegistered = (RegisterHFSReader(), true);
}  // namespace
