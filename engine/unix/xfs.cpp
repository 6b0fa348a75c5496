/*
 * Reads XFS volumes for the engine. It recognizes the superblock, fills the drive's XFSInfo and
 * turns block and inode numbers into sectors. It then walks the directory tree from the root inode
 * and replays directory copies found in the log as deleted entries. Each inode's data fork
 * (inline, extent or B-tree form) becomes an extent list sorted by file block, and file data,
 * fragments, data maps and size on disk all come from a one-entry extent cache keyed on drive and
 * inode. GetDriveInfo must succeed before a walk, and DoBeforeAnalyse and DoAfterAnalyse reset the
 * shared visited-block and visited-folder sets around each pass.
 */
#include "engine/unix/xfs.h"

#include <algorithm>
#include <cstring>

#include "engine/core/analysis.h"
#include "engine/volumes/detect.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/mapped_data.h"
#include "engine/core/sectors.h"
#include "foundation/buffers.h"

// The single reader that every registered callback forwards to, so its extent cache, visited sets
// and added-record map are shared by all of them.
TXFS XFSReader;

namespace {

// Extent B-trees of real volumes are a handful of levels deep; a deeper root is damage.
constexpr int kMaxBTreeLevel = 16;
// File data is read in runs of at most this many bytes.
constexpr int64_t kDataRun = 128 * 1024;

// Prefers the sector size stored on the drive and asks Drives only when that value is zero or
// negative.
int32_t SectorSize(const TDriveInfo* drive) {
  return drive->BytesPerSector > 0 ? drive->BytesPerSector : Drives.GetBytesPerSector(drive);
}

// The extent that maps file block `fileBlock` in a list ordered by FileBlock; nullptr for a hole.
const xfs::Extent* FindExtent(const xfs::Extents& extents, int64_t fileBlock) {
  // upper_bound finds the first extent starting after fileBlock, so the extent before it is the
  // last one starting at or before it. E.g. extents at file blocks 0 (count 4) and 10: block 6
  // lands after the first, 6 < 0 + 4 fails, and the result is a hole.
  auto it = std::upper_bound(extents.begin(), extents.end(), fileBlock,
                             [](int64_t v, const xfs::Extent& e) { return v < e.FileBlock; });
  if (it == extents.begin()) return nullptr;
  --it;
  return fileBlock < it->FileBlock + int64_t{it->Count} ? &*it : nullptr;
}

// The first extent that begins after `fileBlock`; nullptr when none does.
const xfs::Extent* NextExtent(const xfs::Extents& extents, int64_t fileBlock) {
  // The same search as FindExtent, used to find where a hole ends.
  auto it = std::upper_bound(extents.begin(), extents.end(), fileBlock,
                             [](int64_t v, const xfs::Extent& e) { return v < e.FileBlock; });
  return it == extents.end() ? nullptr : &*it;
}

void SortByFileBlock(xfs::Extents& extents) {
  // Stable, so extents with equal FileBlock keep the order they were read in; FindExtent and
  // NextExtent need this ascending order for their binary search.
  std::stable_sort(extents.begin(), extents.end(),
                   [](const xfs::Extent& a, const xfs::Extent& b) { return a.FileBlock < b.FileBlock; });
}

}  // namespace

// ---- Superblock and addresses ---------------------------------------------------------------------------

bool TXFS::IsPartition(const TByteDynArray& buf, int64_t start) {
  // Recognition is left entirely to the superblock check of the xfs helpers.
  return xfs::IsSuperblock(buf.data(), buf.size(), start);
}

bool TXFS::IsSystemFilled(const TDriveInfo* drive) {
  // A drive without a sector size counts as undescribed even when XFSInfo holds values.
  if (drive == nullptr || drive->BytesPerSector == 0) return false;
  const TXFSInfo& i = drive->XFSInfo;
  // Every geometry field used by the address conversions must be non-zero, since they multiply and
  // divide by them; IsSaneInfo adds the helpers' own range checks.
  return i.BlockSize != 0 && i.AGSize != 0 && i.AGCount != 0 && i.InodeSize != 0 && i.InodesPerBlock != 0 &&
         i.DirectoryBlocks != 0 && i.BlockRelativePart != 0 && i.InodeRelativePart != 0 && i.TotalBlockCount > 0 &&
         xfs::IsSaneInfo(i);
}

// Parses the superblock at buf[start] and fills the drive from it; any failure, an exception
// included, returns false.
bool TXFS::GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start) {
  if (drive == nullptr) return false;
  try {
    xfs::Superblock sb;
    if (!xfs::ReadSuperblock(buf.data(), buf.size(), start, sb)) return false;
    // The sector size is filled before the sanity checks because IsSystemFilled rejects a drive
    // without one and the sector count below divides by it.
    if (drive->BytesPerSector < 1) {
      drive->BytesPerSector = Drives.GetBytesPerSector(drive);
      drive->DefaultBytesPerSector = drive->BytesPerSector;
    }
    if (!xfs::IsSaneSuperblock(sb)) return false;
    TXFSInfo& info = drive->XFSInfo;
    xfs::FillInfo(sb, info);
    if (!IsSystemFilled(drive)) return false;
    // Volume size in bytes, computed unsigned: e.g. 4096-byte blocks times 262144 blocks is 1 GiB,
    // which gives 2097152 sectors of 512 bytes.
    const uint64_t bytes = uint64_t{info.BlockSize} * static_cast<uint64_t>(info.TotalBlockCount);
    // The superblock's size is used only when the drive has no sector count of its own.
    if (drive->SectorsCount < 1) {
      drive->SectorsCount = static_cast<int64_t>(bytes / static_cast<uint64_t>(drive->BytesPerSector));
      drive->DefaultSectorsCount = drive->SectorsCount;
    }
    // Free space is taken only when the superblock lies at the volume's first sector and its free
    // count is not above the total.
    if (info.SuperBlockSector == 0 && info.FreeBlockCount <= info.TotalBlockCount)
      drive->aFreeSize = int64_t{info.BlockSize} * info.FreeBlockCount;
    drive->VolumeName = sb.Name;
    return true;
  } catch (...) {
    return false;
  }
}

// Rereads the superblock from FirstSector + SuperBlockSector and parses it with the overload
// above.
bool TXFS::GetDriveInfo(PDriveInfo drive) {
  if (drive == nullptr) return false;
  try {
    const int32_t b = Drives.GetBytesPerSector(drive);
    TByteDynArray buf;
    // At least 512 bytes are read, rounded up to whole sectors: with 256-byte sectors that is 2,
    // with 512 or 4096 it is 1.
    if (b <= 0 || !SafeSetLength(buf, std::max<int64_t>(b, 512))) return false;
    const int64_t count = (static_cast<int64_t>(buf.size()) + b - 1) / b;
    TByteDynArray sectors;
    if (!SafeSetLength(sectors, count * b)) return false;
    // A ReadSectors result of 0 is taken as a failed read.
    if (ReadSectors(drive, drive->FirstSector + drive->XFSInfo.SuperBlockSector, count, sectors) == 0) return false;
    return GetDriveInfo(drive, sectors, 0);
  } catch (...) {
    return false;
  }
}

// Given a superblock found superBlockSector sectors into the parent, works out where its volume
// begins. The free-space header after it names its allocation group, and that group's byte offset
// tells how far back the volume's start lies.
void TXFS::GetFirstSectorFromSuperBlock(const TDriveInfo* parent, PDriveInfo drive, int64_t superBlockSector,
                                        bool& superBlockCopy) {
  // Defaults: the volume begins at the found superblock, and these values stay if any later check
  // fails.
  superBlockCopy = false;
  if (parent == nullptr || drive == nullptr) return;
  drive->FirstSector = parent->FirstSector + superBlockSector;
  drive->XFSInfo.SuperBlockSector = 0;
  try {
    const int32_t b = SectorSize(drive);
    const TXFSInfo& info = drive->XFSInfo;
    if (b <= 0 || info.AGCount == 0) return;
    // The free-space header follows the superblock in the group's next file-system sector, which may be
    // larger than the drive's sectors: its size is in the superblock.
    TDriveInfo reader = *parent;
    TByteDynArray sb;
    // Reads go through a copy of the parent, so offsets count from the parent's first sector and
    // drive is not touched.
    if (!ReadVolumeBytes(&reader, superBlockSector * b, 512, sb)) return;
    // The file-system sector size, 2 bytes at offset 102, is used only if it is a power of two
    // between 512 and the block size; otherwise the drive's sector size is used.
    uint32_t fsSector = static_cast<uint32_t>(ReadIntFromBuffer(sb, 102, 2, 0));
    if (fsSector < 512 || (fsSector & (fsSector - 1)) != 0 || fsSector > info.BlockSize) fsSector = static_cast<uint32_t>(b);
    TByteDynArray agf;
    if (!ReadVolumeBytes(&reader, superBlockSector * b + fsSector, 512, agf)) return;
    // Without the free-space header's magic the group number is not read and the defaults stay.
    if (ReadIntFromBuffer(agf, 0, 4, 0) != xfs::kAGFMagic) return;
    const uint64_t group = ReadIntFromBuffer(agf, 8, 4, 0);
    // A group number at or above AGCount is rejected.
    if (group >= info.AGCount) return;
    // Bytes from the volume start to this group: e.g. group 2 of 16384-block groups with 4096-byte
    // blocks is 134217728 bytes, 262144 sectors of 512.
    const uint64_t back = group * info.AGSize * info.BlockSize;
    // Rejected when the distance is not a whole number of sectors or would put the start before
    // the parent's first sector.
    if (back % static_cast<uint64_t>(b) != 0 || back / static_cast<uint64_t>(b) > static_cast<uint64_t>(superBlockSector))
      return;
    const int64_t backSectors = static_cast<int64_t>(back / static_cast<uint64_t>(b));
    drive->FirstSector = parent->FirstSector + superBlockSector - backSectors;
    drive->XFSInfo.SuperBlockSector = backSectors;
    // Only a superblock in a later group sets superBlockCopy; group 0 holds the primary one.
    superBlockCopy = group > 0;
  } catch (...) {
  }
}

// BlockToLinear maps the block number to a linear block index, which is scaled to bytes and
// divided into drive sectors. E.g. linear block 100 with 4096-byte blocks and 512-byte sectors is
// sector 800, counted from the drive's FirstSector.
bool TXFS::BlockNumberToSectorNumber(const TDriveInfo* drive, int64_t block, int64_t& sector) {
  if (drive == nullptr || block < 0) return false;
  const int32_t b = SectorSize(drive);
  uint64_t linear = 0;
  if (b <= 0 || !xfs::BlockToLinear(drive->XFSInfo, static_cast<uint64_t>(block), linear)) return false;
  sector = static_cast<int64_t>(linear * drive->XFSInfo.BlockSize / static_cast<uint64_t>(b));
  return true;
}

// Finds where an inode lies: the sector holding its start, its offset in that sector and how many
// sectors cover InodeSize bytes from there. E.g. offset 256, 512-byte inode, 512-byte sectors:
// (256 + 512 + 511) / 512 = 2 sectors.
bool TXFS::InodeNumberToSectorNumber(const TDriveInfo* drive, int64_t inode, uint32_t& group, int64_t& relativeInode,
                                     int64_t& sector, int32_t& sectorCount, int32_t& offset) {
  if (drive == nullptr || inode < 0) return false;
  const int32_t b = SectorSize(drive);
  uint64_t relative = 0, position = 0;
  if (b <= 0 || !xfs::InodePosition(drive->XFSInfo, static_cast<uint64_t>(inode), group, relative, position))
    return false;
  relativeInode = static_cast<int64_t>(relative);
  sector = static_cast<int64_t>(position / static_cast<uint64_t>(b));
  offset = static_cast<int32_t>(position % static_cast<uint64_t>(b));
  sectorCount = (offset + drive->XFSInfo.InodeSize + b - 1) / b;
  return true;
}

// Resets per-pass state: the inode counter used for progress, the blocks and folders already read,
// and the count of tree and directory block reads.
void TXFS::DoBeforeAnalyse() {
  FAnalysedInodeCount = 0;
  FAnalysedBlocks.clear();
  FReadFolders.clear();
  WalkBlockReads = 0;
}

// WalkBlockReads is left as it is, so it still holds the count of the finished pass.
void TXFS::DoAfterAnalyse() {
  FAnalysedInodeCount = 0;
  FAnalysedBlocks.clear();
  FReadFolders.clear();
}

// True only the first time a block is met in a pass, so each directory block is parsed once even
// when several extents or log copies point to it.
bool TXFS::MarkBlock(int64_t block) { return FAnalysedBlocks.insert(block).second; }

// Reads length bytes starting at a byte offset from the drive's first sector, shifted by
// incDataSector sectors. Aligned whole-sector requests read straight into out; others read the
// covering sectors and copy the slice. E.g. offset 700, length 100, 512-byte sectors: sector 1,
// within 188, one sector read.
bool TXFS::ReadVolumeBytes(PDriveInfo drive, int64_t offset, int64_t length, TByteDynArray& out, int incDataSector) {
  out.clear();
  if (drive == nullptr || offset < 0 || length <= 0 || !SafeSetLength(out, length)) return false;
  const int32_t b = SectorSize(drive);
  if (b <= 0) return false;
  const int64_t first = offset / b;
  const int64_t within = offset % b;
  const int64_t count = (within + length + b - 1) / b;
  if (within == 0 && length == count * b)
    return ReadSectors(drive, drive->FirstSector + first + incDataSector, count, out) > 0;
  TByteDynArray sectors;
  if (!SafeSetLength(sectors, count * b)) return false;
  const bool ok = ReadSectors(drive, drive->FirstSector + first + incDataSector, count, sectors) > 0;
  std::memcpy(out.data(), sectors.data() + within, static_cast<size_t>(length));
  return ok;
}

// ---- Inodes and extents ------------------------------------------------------------------------------------

void TXFS::WalkBTree(PDriveInfo drive, int64_t block, int bound, std::unordered_set<int64_t>& visited,
                     TExtents& out) {
  // Stops at the extent limit or on a block already visited, which ends loops in a damaged tree.
  if (out.size() >= xfs::kMaxFileExtents || !visited.insert(block).second) return;
  int64_t sector = 0;
  if (!BlockNumberToSectorNumber(drive, block, sector)) return;
  // A node of the extent tree is one file-system block, whatever the directory block size.
  TByteDynArray node;
  const int32_t b = SectorSize(drive);
  // A tree node is one file-system block, read whole.
  ReadVolumeBytes(drive, sector * b, drive->XFSInfo.BlockSize, node);
  ++WalkBlockReads;
  PumpEvents();
  xfs::BTreeBlockHeader h;
  // bound is the parent's level and a child must lie strictly lower, so levels fall on every step
  // and recursion is no deeper than the root's level.
  if (!xfs::ReadBTreeBlockHeader(node.data(), node.size(), h) || h.Level >= bound) return;
  if (h.Level > 0) {
    // An interior node holds child block pointers after its header, looked for in the rest of the
    // block; a leaf holds extent records.
    for (int64_t child : xfs::ReadBTreePointers(node.data(), node.size(), h.HeaderSize, h.RecordCount,
                                                static_cast<int64_t>(node.size()) - h.HeaderSize))
      WalkBTree(drive, child, h.Level, visited, out);
  } else if (h.RecordCount > 0) {
    xfs::ReadExtents(node.data(), node.size(), h.HeaderSize, h.RecordCount, drive->XFSInfo, out);
  }
}

// Turns an inode's data fork into an extent list sorted by file block. Extent form is a plain
// array of DataExtentCount records; B-tree form is a root with a 2-byte level and a 2-byte record
// count, then pointers to tree blocks on disk. Any other format gives an empty list.
TXFS::TExtents TXFS::LoadForkExtents(PDriveInfo drive, const TInodeCore& core, const uint8_t* fork, size_t forkSize) {
  TExtents out;
  if (drive == nullptr || fork == nullptr) return out;
  try {
    if (core.DataForkFormat == TInodeFormat::XFS_DINODE_FMT_EXTENTS) {
      // The unsigned count is clamped before it is made signed.
      const int64_t count = static_cast<int64_t>(std::min<uint64_t>(core.DataExtentCount, INT64_MAX));
      xfs::ReadExtents(fork, forkSize, 0, count, drive->XFSInfo, out);
    } else if (core.DataForkFormat == TInodeFormat::XFS_DINODE_FMT_BTREE && forkSize >= 4) {
      const int level = static_cast<int>(ReadIntFromBuffer(fork, forkSize, 0, 2, 0));
      const int64_t records = static_cast<int64_t>(ReadIntFromBuffer(fork, forkSize, 2, 2, 0));
      // A root level outside 1 to kMaxBTreeLevel is treated as damage and yields no extents.
      if (level < 1 || level > kMaxBTreeLevel) return out;
      std::unordered_set<int64_t> visited;
      for (int64_t child : xfs::ReadBTreePointers(fork, forkSize, 4, records, static_cast<int64_t>(forkSize) - 4))
        WalkBTree(drive, child, level, visited, out);
    }
    // Leaves are read in pointer order; sorting keeps FindExtent's binary search valid whatever
    // order they gave.
    SortByFileBlock(out);
  } catch (...) {
  }
  return out;
}

// Reads one inode into core and, for a directory when wantEntries is set, its entries.
// typeFromEntry fills the type when the inode gives none, and for such a regular file with zero
// size the size becomes the sum of its mapped extents if computeSize is set.
bool TXFS::ReadInode(PDriveInfo drive, int64_t inode, TInodeCore& core, TFileEntries& entries,
                     TFileType typeFromEntry, bool wantEntries, bool computeSize) {
  entries.clear();
  core = TInodeCore();
  // Inode 0 and negative numbers are rejected.
  if (drive == nullptr || inode <= 0) return false;
  try {
    const TXFSInfo& info = drive->XFSInfo;
    uint32_t group = 0;
    uint64_t relative = 0, position = 0;
    if (!xfs::InodePosition(info, static_cast<uint64_t>(inode), group, relative, position)) return false;
    TByteDynArray buf;
    ReadVolumeBytes(drive, static_cast<int64_t>(position), info.InodeSize, buf);
    int64_t offset = 0;
    if (!xfs::ReadInodeCore(buf.data(), buf.size(), offset, core, false)) return false;
    // A version 3 inode names itself; bytes that name another inode are not this inode (a freed chunk
    // whose blocks now hold something else).
    if (core.Version >= 3 && core.InodeNumber != inode) return false;
    // The sector holding the inode's start, kept for callers.
    core.SectorNumber = static_cast<int64_t>(position / static_cast<uint64_t>(SectorSize(drive)));
    const uint8_t* fork = buf.data() + core.CoreSize;
    // The data fork begins right after the core and runs for DataForkSize bytes of the inode.
    const size_t forkSize = static_cast<size_t>(xfs::DataForkSize(core, info.InodeSize));
    if (core.FileType == TFileType::ftUnknown) {
      core.FileType = typeFromEntry;
      if (core.Size == 0 && core.FileType == TFileType::ftRegularFile && computeSize) {
        int64_t bytes = 0;
        for (const TExtent& e : LoadForkExtents(drive, core, fork, forkSize))
          if (e.Block > 0) bytes += int64_t{e.Count} * info.BlockSize;
        core.Size = bytes;
      }
    }
    // Non-directories and directories not to be entered end here with their core only.
    if (core.FileType != TFileType::ftDirectory || !wantEntries) return true;
    switch (core.DataForkFormat) {
      case TInodeFormat::XFS_DINODE_FMT_LOCAL:
        // Short-form entries are stored inside the inode's own fork.
        xfs::ReadShortFormEntries(fork, forkSize, info.FlagInodeTypeInDir, entries);
        break;
      case TInodeFormat::XFS_DINODE_FMT_EXTENTS:
      case TInodeFormat::XFS_DINODE_FMT_BTREE:
        AnalyseDirectoryExtents(drive, LoadForkExtents(drive, core, fork, forkSize), entries);
        break;
      default:
        break;
    }
    return true;
  } catch (...) {
    return false;
  }
}

// Reads directory data blocks through a directory's extents and appends their entries. A directory
// block spans DirectoryBlocks file-system blocks, and only file blocks below the leaf offset are
// parsed.
void TXFS::AnalyseDirectoryExtents(PDriveInfo drive, const TExtents& extents, TFileEntries& entries) {
  if (drive == nullptr) return;
  try {
    const TXFSInfo& info = drive->XFSInfo;
    const int32_t b = SectorSize(drive);
    const int64_t perBlock = info.DirectoryBlocks;
    const int64_t blockSize = info.BlockSize;
    if (b <= 0 || perBlock <= 0 || blockSize <= 0) return;
    // The first file block of the leaf section; data blocks lie below it.
    const int64_t dataEnd = static_cast<int64_t>(xfs::kDirLeafOffset / static_cast<uint64_t>(blockSize));
    // Passed by reference to every block's parse, so a value set while parsing one block is seen
    // by the next.
    int64_t directoryInode = 0;
    TByteDynArray block;
    for (const TExtent& e : extents) {
      if (e.Block <= 0) continue;
      for (int64_t j = 0; j < e.Count; ++j) {
        const int64_t fileBlock = e.FileBlock + j;
        // Extents are sorted, so once a file block reaches the leaf section the rest of this
        // extent does too.
        if (fileBlock >= dataEnd) break;
        // A directory block begins at a multiple of its length in the directory; the rest are its parts.
        if (fileBlock % perBlock != 0) continue;
        int64_t sector = 0;
        // A block that maps to no sector ends this extent.
        if (!BlockNumberToSectorNumber(drive, e.Block + j, sector)) break;
        // Marked before reading, so the same directory block reached again through another inode
        // or a log copy is skipped.
        if (!MarkBlock(e.Block + j)) continue;
        // The whole directory block lies in this extent and is read at once. E.g. DirectoryBlocks
        // 4, extent of 6 blocks: j 0 fits (4 <= 6), j 4 does not (8 > 6).
        if (j + perBlock <= e.Count) {
          ReadVolumeBytes(drive, sector * b, perBlock * blockSize, block);
        } else {
          // The directory block goes on in another extent: gather it block by block.
          if (!SafeSetLength(block, perBlock * blockSize)) return;
          // Pieces that no extent maps stay zero.
          std::fill(block.begin(), block.end(), 0);
          TByteDynArray part;
          for (int64_t k = 0; k < perBlock; ++k) {
            // Each piece is looked up by its file block, since the following blocks may sit in
            // another extent at another disk address.
            const TExtent* p = FindExtent(extents, fileBlock + k);
            int64_t s = 0;
            if (p == nullptr || p->Block <= 0 || !BlockNumberToSectorNumber(drive, p->Block + (fileBlock + k - p->FileBlock), s))
              continue;
            if (ReadVolumeBytes(drive, s * b, blockSize, part))
              std::memcpy(block.data() + k * blockSize, part.data(), static_cast<size_t>(blockSize));
          }
        }
        ++WalkBlockReads;
        xfs::ReadDirectoryBlockEntries(block.data(), block.size(), info.FlagInodeTypeInDir, directoryInode, entries);
        PumpEvents();
        // Stops when analysis is cancelled.
        if (!CanAnalyse) return;
      }
    }
  } catch (...) {
  }
}

// Returns the extents of the file's inode, whose number FirstCluster holds, reusing
// FLastDataExtents when drive, drive number, first sector and inode match the last call. The entry
// is reset before loading, so a failed load is cached too, with Loaded false.
const TXFS::TLastDataExtents& TXFS::LoadFileExtents(PDriveInfo drive, const TFile& file) {
  TLastDataExtents& c = FLastDataExtents;
  const int64_t inode = file.FileInfo.FirstCluster;
  if (drive != nullptr && c.DriveInfo == drive && c.Drive == drive->Drive && c.FirstSector == drive->FirstSector &&
      c.Inode == inode)
    return c;
  c = TLastDataExtents();
  c.Inode = inode;
  if (drive == nullptr) return c;
  c.DriveInfo = drive;
  c.Drive = drive->Drive;
  c.FirstSector = drive->FirstSector;
  try {
    // A file list loaded from an analysis file may come before the volume was described.
    if (!IsSystemFilled(drive) && !GetDriveInfo(drive)) return c;
    const TXFSInfo& info = drive->XFSInfo;
    uint32_t group = 0;
    uint64_t relative = 0, position = 0;
    if (inode <= 0 || !xfs::InodePosition(info, static_cast<uint64_t>(inode), group, relative, position)) return c;
    TByteDynArray buf;
    ReadVolumeBytes(drive, static_cast<int64_t>(position), info.InodeSize, buf);
    int64_t offset = 0;
    TInodeCore core;
    if (!xfs::ReadInodeCore(buf.data(), buf.size(), offset, core, false)) return c;
    if (core.Version >= 3 && core.InodeNumber != inode) return c;
    // Only extent and B-tree forks map data blocks; inline and other forms leave Loaded false.
    if (core.DataForkFormat != TInodeFormat::XFS_DINODE_FMT_EXTENTS &&
        core.DataForkFormat != TInodeFormat::XFS_DINODE_FMT_BTREE)
      return c;
    c.Extents = LoadForkExtents(drive, core, buf.data() + core.CoreSize,
                                static_cast<size_t>(xfs::DataForkSize(core, info.InodeSize)));
    c.Loaded = true;
  } catch (...) {
  }
  return c;
}

// ---- File data ------------------------------------------------------------------------------------------------

void TXFS::GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                       int incDataSector) {
  // Fills result with up to size bytes of the file from start, clipped to the file's size; holes
  // and unwritten extents are skipped, and an exception empties result.
  result.clear();
  const int64_t fileSize = file.FileInfo.aSize;
  if (drive == nullptr || fileSize <= 0 || start < 0 || size <= 0 || start >= fileSize) return;
  try {
    const TLastDataExtents& c = LoadFileExtents(drive, file);
    if (!c.Loaded) return;
    const int64_t blockSize = drive->XFSInfo.BlockSize;
    const int32_t b = SectorSize(drive);
    if (blockSize <= 0 || b <= 0) return;
    // end is clipped to the file size: e.g. file of 10000 bytes, start 8000, size 5000 gives end
    // 10000, so 2000 bytes.
    const int64_t end = std::min(fileSize, start + std::min(size, fileSize - start));
    if (!SafeSetLength(result, end - start)) return;
    TByteDynArray run;
    for (int64_t pos = start; pos < end;) {
      const int64_t fileBlock = pos / blockSize;
      const int64_t within = pos % blockSize;
      const xfs::Extent* e = FindExtent(c.Extents, fileBlock);
      if (e == nullptr || e->Block <= 0 || e->Unwritten) {
        // A hole or a preallocated range: zeros up to the next extent.
        const xfs::Extent* next = e == nullptr ? NextExtent(c.Extents, fileBlock) : nullptr;
        // An unmapped or unwritten extent is skipped to its end; a gap is skipped to the next
        // extent's start, or to end when none follows. The max with pos + 1 makes every turn move
        // forward.
        int64_t stop = e != nullptr ? (e->FileBlock + e->Count) * blockSize
                                    : (next != nullptr ? next->FileBlock * blockSize : end);
        pos = std::min(end, std::max(stop, pos + 1));
        continue;
      }
      // A run of blocks of this extent that lie one after another on the volume.
      const int64_t first = e->Block + (fileBlock - e->FileBlock);
      // Blocks to read: no more than remain in the extent, nor more than cover the bytes left,
      // with kDataRun as the cap. E.g. 4096-byte blocks, within 1000, 200000 bytes left:
      // min(201000, 131072) rounds to 32 blocks.
      int64_t blocks = std::min<int64_t>(e->FileBlock + e->Count - fileBlock,
                                         (std::min(end - pos + within, kDataRun) + blockSize - 1) / blockSize);
      blocks = std::max<int64_t>(blocks, 1);
      int64_t sector = 0, lastSector = 0;
      // A block that maps to no sector is passed over, and reading goes on from the next file
      // block.
      if (!BlockNumberToSectorNumber(drive, first, sector)) {
        pos = std::min(end, (fileBlock + 1) * blockSize);
        continue;
      }
      // A run of several blocks is read at once only if its last block's sector lies exactly where
      // a contiguous run would put it; otherwise one block is read this turn.
      if (blocks > 1 && (!BlockNumberToSectorNumber(drive, first + blocks - 1, lastSector) ||
                         lastSector - sector != (blocks - 1) * blockSize / b))
        blocks = 1;
      // Bytes taken: from within to the run's end, clipped at end.
      const int64_t take = std::min(blocks * blockSize - within, end - pos);
      // A failed read copies nothing, and pos moves on all the same.
      if (ReadVolumeBytes(drive, sector * b + within, take, run, incDataSector))
        std::memcpy(result.data() + (pos - start), run.data(), static_cast<size_t>(take));
      pos += take;
      PumpEvents();
    }
  } catch (...) {
    result.clear();
  }
}

// Builds the file's byte map: each extent's file-byte range is added when it has a disk address
// and is not unwritten. mappedEnd covers every extent, so FinishDataMap receives the furthest byte
// any extent describes.
bool TXFS::GetDataMap(const TFile& file, TDataMap& result) {
  result = TDataMap();
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return false;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    const TLastDataExtents& c = LoadFileExtents(drive, file);
    const uint64_t blockSize = drive->XFSInfo.BlockSize;
    if (!c.Loaded || blockSize == 0) return false;
    int64_t mappedEnd = 0;
    for (const TExtent& e : c.Extents) {
      int64_t at = 0, bytes = 0;
      // MappedBytes multiplies with an overflow check; an extent whose start, length or end would
      // overflow int64 is skipped.
      if (e.FileBlock < 0 || !MappedBytes(static_cast<uint64_t>(e.FileBlock), blockSize, at) ||
          !MappedBytes(e.Count, blockSize, bytes) || bytes > INT64_MAX - at)
        continue;
      int64_t sector = 0;
      if (e.Block > 0 && !e.Unwritten && BlockNumberToSectorNumber(drive, e.Block, sector)) AddMappedRange(result, at, bytes);
      mappedEnd = std::max(mappedEnd, at + bytes);
    }
    FinishDataMap(result, file.FileInfo.aSize, INT64_MAX, mappedEnd);
    return true;
  } catch (...) {
    result = TDataMap();
    return false;
  }
}

// Lists the file's sectors in file order as fragments of disk sector (or -1), file-sector index
// and sector count, up to the file size rounded up to sectors. Gaps and unmapped extents get
// sector -1, and sectors left past the last extent are added as -1 when extents loaded.
void TXFS::GetFileFragments(const TFile& file, TFileFragments& result) {
  result.clear();
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    const TLastDataExtents& c = LoadFileExtents(drive, file);
    const int32_t b = SectorSize(drive);
    const int64_t blockSize = drive->XFSInfo.BlockSize;
    if (b <= 0 || blockSize <= 0) return;
    // Sectors in the file, rounded up: e.g. 1300 bytes with 512-byte sectors is 2 + 1 = 3.
    const int64_t total = file.FileInfo.aSize / b + (file.FileInfo.aSize % b > 0 ? 1 : 0);
    int64_t counted = 0;
    int64_t nextBlock = 0;
    auto add = [&](int64_t sector, int64_t sectors) {
      // Each fragment is clipped to what remains, so the fragments never sum past the file's
      // sector count.
      const int64_t n = std::min(sectors, total - counted);
      if (n <= 0) return;
      result.push_back(TFileFragment{sector, counted, n});
      counted += n;
    };
    for (const TExtent& e : c.Extents) {
      if (counted >= total) break;
      if (e.FileBlock < nextBlock) continue;  // overlaps one listed already: damage
      // The gap before this extent: e.g. expected block 2, extent at 5, 4096-byte blocks, 512-byte
      // sectors: 24 hole sectors.
      if (e.FileBlock > nextBlock) add(-1, (e.FileBlock - nextBlock) * blockSize / b);
      int64_t sector = -1;
      // Only the extent's first block is mapped; its other sectors are taken to follow it on the
      // volume.
      if (e.Block <= 0 || !BlockNumberToSectorNumber(drive, e.Block, sector)) sector = -1;
      add(sector, int64_t{e.Count} * blockSize / b);
      nextBlock = e.FileBlock + e.Count;
    }
    if (c.Loaded) add(-1, total - counted);
  } catch (...) {
    result.clear();
  }
}

// Sums whole blocks of the extents that have a disk address; a bad drive number returns the
// logical size instead.
int64_t TXFS::GetSizeOnDisk(const TFile& file) {
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return file.FileInfo.aSize;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    int64_t total = 0;
    for (const TExtent& e : LoadFileExtents(drive, file).Extents) {
      int64_t sector = 0;
      if (e.Block > 0 && BlockNumberToSectorNumber(drive, e.Block, sector))
        total += int64_t{e.Count} * drive->XFSInfo.BlockSize;
    }
    return total;
  } catch (...) {
    return 0;
  }
}

// ---- Analysis and listing ---------------------------------------------------------------------------------

namespace {

// Deeper folders than this are not entered (real trees are far shallower).
constexpr size_t kMaxWalkDepth = 2048;

std::string RecordKey(int64_t parent, const TFileInfo& f) {
  return std::to_string(parent) + '/' + std::to_string(f.FirstCluster) + (f.blnFolder ? "/d/" : "/f/") + f.strName;
}

}  // namespace

// Adds one walked record to Files unless the same parent, inode, kind and name is known, first
// from FAddedRecords and, when the drive had files before the pass, from Files itself. Progress
// covers 0 to 0.6, as inodes analysed over allocated inodes; the log pass covers 0.6 to 1.
void TXFS::AddRecord(int driveNumber, TFile& record, bool progress) {
  TFileInfo& f = record.FileInfo;
  if (f.strName.empty()) return;
  const std::string key = RecordKey(record.ParentCluster, f);
  auto found = FAddedRecords.find(key);
  int existing = found != FAddedRecords.end() ? found->second : -1;
  if (existing < 0 && !FDriveWasEmpty) existing = Files.GetAddedNumber(f, record.ParentCluster);
  if (existing >= 0 && !Files.IsWrongNumber(existing)) {
    // The same file met again (a log copy of a folder that still names it): keep the first record, with the
    // first size that is known.
    TFileInfo& e = Files.List[static_cast<size_t>(existing)].FileInfo;
    if (e.aSize <= 0 && f.aSize > 0) {
      e.aSize = f.aSize;
      e.FirstCluster = f.FirstCluster;
    }
    return;
  }
  const int number = Files.Add(f, record.ParentCluster, true);
  // Only records Files accepted are remembered; a negative number is not stored.
  if (number >= 0) FAddedRecords.emplace(key, number);
  const TDriveInfo& drive = Drives.List[static_cast<size_t>(driveNumber)];
  if (progress && drive.XFSInfo.AllocatedInodes > 0)
    AnalyseProgressChanged(
        0.6 * std::min(1.0, static_cast<double>(FAnalysedInodeCount) / static_cast<double>(drive.XFSInfo.AllocatedInodes)));
}

// Walks depth-first from one entry with an explicit stack, so deep trees don't grow the call
// stack. Each record goes to sink before its folder's frame is pushed, and a false from sink ends
// the walk. FReadFolders is shared by all walks of a pass, so a folder reached again is listed but
// not entered.
void TXFS::WalkEntry(PDriveInfo drive, int recordDrive, const TFileEntry& start, int64_t parent, bool deleted,
                     bool computeSize, bool rootDirOnly, const TRecordSink& sink) {
  // One folder being listed: its inode, whether it came through a deleted entry, its entries and
  // the index of the next to visit.
  struct Frame {
    int64_t Inode = 0;
    bool Deleted = false;
    TFileEntries Entries;
    size_t Next = 0;
  };
  std::vector<Frame> stack;
  std::unordered_set<int64_t>& read = FReadFolders;
  const int64_t root = drive->XFSInfo.RootInode;
  // One entry: its record, and its folder frame when it is a folder to enter. False stops the walk.
  auto visit = [&](const TFileEntry& e, int64_t parentInode, bool deletedFlag) -> bool {
    ++FAnalysedInodeCount;
    TFile record;
    TFiles::ClearInfo(record.FileInfo, recordDrive);
    TFileInfo& f = record.FileInfo;
    // Children of the root are parented to fcRootDir rather than the root's inode number.
    record.ParentCluster = parentInode == root ? fcRootDir : parentInode;
    f.FirstCluster = e.Inode;
    f.strName = e.FileName;
    f.blnFolder = e.FileType == TFileType::ftDirectory;
    f.blnDeleted = deletedFlag || e.Deleted;
    // Only the starting root has an empty name; with rootDirOnly only it is entered.
    const bool isRoot = e.Inode == root && e.FileName.empty();
    // Entered only when allowed, under the depth cap and not yet read in this pass.
    const bool enter = (!rootDirOnly || isRoot) && stack.size() < kMaxWalkDepth && !read.count(e.Inode);
    TInodeCore core;
    TFileEntries entries;
    if (ReadInode(drive, e.Inode, core, entries, e.FileType, enter, computeSize)) {
      f.blnFolder = core.FileType == TFileType::ftDirectory;
      // A negative size is stored as 0 and marks the file damaged.
      if (!f.blnFolder) f.aSize = std::max<int64_t>(0, core.Size);
      f.blnDamaged = !f.blnFolder && core.Size < 0;
      f.TimeStamp.dtCreated = core.dtCreated;
      f.TimeStamp.dtModified = core.dtModified;
      f.TimeStamp.dtAccessed = core.dtAccessed;
      if (f.blnFolder && enter) read.insert(e.Inode);
    } else {
      // An inode that can't be read, or names another inode, marks the entry deleted and drops its
      // listing.
      f.blnDeleted = true;
      entries.clear();
    }
    const bool go = sink(record);
    // The frame is pushed only after sink accepted the record.
    if (go && !entries.empty()) stack.push_back(Frame{e.Inode, deletedFlag, std::move(entries), 0});
    return go;
  };
  if (!visit(start, parent, deleted)) return;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.Next >= top.Entries.size()) {
      stack.pop_back();
      continue;
    }
    // Copied out, with from and flag, before visit, which may push a frame onto stack.
    const TFileEntry e = top.Entries[top.Next++];
    const int64_t from = top.Inode;
    const bool flag = top.Deleted;  // a live entry below a deleted folder stays live
    if (!visit(e, from, flag)) return;
    PumpEvents();
    if (!CanAnalyse) return;
  }
}

// Full analysis: describe the volume, walk the tree from the root, then replay the log's directory
// copies as deleted entries. The drive is marked partial first and full only if not cancelled.
// FAddedRecords spans both phases, so log entries already met in the tree are skipped.
void TXFS::AnalyseSystem(int driveNumber) {
  try {
    AnalyseProgressChanged(0);
    if (Drives.IsWrongNumber(driveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
    drive->Analysed = TAnalyseInformation::aiPartial;
    if (!GetDriveInfo(drive)) return;
    DoBeforeAnalyse();
    // When the drive starts empty, AddRecord looks only in FAddedRecords and skips the search of
    // Files.
    FDriveWasEmpty = Drives.IsEmpty(driveNumber);
    FAddedRecords.clear();
    TFileEntry root;
    root.Inode = drive->XFSInfo.RootInode;
    WalkEntry(drive, driveNumber, root, root.Inode, false, true, false, [&](TFile& r) {
      AddRecord(driveNumber, r, true);
      return true;
    });
    if (CanAnalyse) AnalyseLog(driveNumber, true);
    DoAfterAnalyse();
    FAddedRecords.clear();
    if (CanAnalyse) {
      drive->Analysed = TAnalyseInformation::aiFull;
      AnalyseProgressChanged(1);
    }
  } catch (...) {
    DoAfterAnalyse();
    FAddedRecords.clear();
  }
}

// Lists files without adding them to Files: each record goes to result and to onGotten one at a
// time, and canBreak stops the walk. Sizes are not computed from extents here.
void TXFS::GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten) {
  if (drive == nullptr) return;
  try {
    if (!GetDriveInfo(drive)) return;
    DoBeforeAnalyse();
    TFileEntry root;
    root.Inode = drive->XFSInfo.RootInode;
    WalkEntry(drive, -1, root, root.Inode, false, false, rootDirOnly, [&](TFile& r) {
      // The root's own record, with its empty name, is dropped, as are records below the root when
      // rootDirOnly is set.
      if (r.FileInfo.strName.empty() || (rootDirOnly && r.ParentCluster != fcRootDir)) return true;
      result.push_back(r);
      bool canBreak = false;
      if (onGotten) onGotten(TFileArray{r}, canBreak);
      return !canBreak;
    });
    DoAfterAnalyse();
  } catch (...) {
    DoAfterAnalyse();
  }
}

// ---- The log --------------------------------------------------------------------------------------------------

bool TXFS::ReadLogRecord(PDriveInfo drive, int64_t& position, xfs::LogRecordHeader& header, TByteDynArray& data) {
  // Reads the log record at position, in bytes from the log's start, fills header and data, and
  // moves position past the record. False when the log can't be located, the header doesn't fit,
  // or a read or header parse fails.
  data.clear();
  if (drive == nullptr || position < 0) return false;
  const TXFSInfo& info = drive->XFSInfo;
  int64_t logSector = 0;
  const int32_t b = SectorSize(drive);
  if (b <= 0 || !BlockNumberToSectorNumber(drive, info.JournalBlock, logSector)) return false;
  const int64_t logStart = logSector * b;
  // The log spans JournalSize blocks from its first block.
  const int64_t logEnd = logStart + int64_t{info.JournalSize} * info.BlockSize;
  if (logStart + position + xfs::kLogBlock > logEnd) return false;
  // The first header block tells how many follow; read as many as a record can have (8 per 256 KiB buffer).
  TByteDynArray head;
  const int64_t headBytes = std::min<int64_t>(8 * xfs::kLogBlock, logEnd - logStart - position);
  if (!ReadVolumeBytes(drive, logStart + position, headBytes, head)) return false;
  if (!xfs::ReadLogRecordHeader(head.data(), head.size(), header)) return false;
  const int64_t dataAt = position + int64_t{header.HeaderBlocks} * xfs::kLogBlock;
  // Data is capped by the header's length, kMaxLogRecordData and the log's end, and read in whole
  // log blocks.
  const int64_t length = std::min<int64_t>({int64_t{header.Length}, xfs::kMaxLogRecordData, logEnd - logStart - dataAt});
  if (length > 0 && !ReadVolumeBytes(drive, logStart + dataAt, (length + xfs::kLogBlock - 1) / xfs::kLogBlock * xfs::kLogBlock, data))
    return false;
  if (length > 0) data.resize(static_cast<size_t>(length));
  xfs::RestoreCycleWords(header, data.data(), data.size());
  // Records lie end to end in whole blocks; a capped record still advances by its full length.
  position = dataAt + (int64_t{header.Length} + xfs::kLogBlock - 1) / xfs::kLogBlock * xfs::kLogBlock;
  return true;
}

// Scans one record's data as log operations and collects directory listings from two item kinds:
// logged directory inodes (inline entries, extent lists or B-tree roots, resolved against the
// disk) and logged buffers that begin a directory block. Each listing carries its directory's
// inode, and an operation header that doesn't fit ends the scan.
TXFS::TDirectoryEntries TXFS::AnalyseLogData(PDriveInfo drive, const TByteDynArray& data, bool littleEndian) {
  TDirectoryEntries result;
  if (drive == nullptr) return result;
  const TXFSInfo& info = drive->XFSInfo;
  const uint8_t* d = data.data();
  const size_t size = data.size();
  int64_t offset = 0;
  // The next region of an item: its operation's data span, or false when no operation header fits.
  auto region = [&](int64_t& at, int64_t& length) {
    // An operation header is 12 bytes; its data follows at once and the next header comes after
    // the data.
    if (!xfs::ReadLogOperationHeader(d, size, offset, length)) return false;
    at = offset + 12;
    offset = at + length;
    return true;
  };
  try {
    while (static_cast<uint64_t>(offset) + 12 <= size) {
      int64_t at = 0, length = 0;
      if (!region(at, length)) break;
      // Too short to hold the 2-byte item type.
      if (length < 2) continue;
      // The record header's byte order decides how the item type is read.
      const uint64_t type = ReadIntFromBuffer(d + at, static_cast<size_t>(length), 0, 2, littleEndian ? 1 : 0);
      if (type == xfs::kLogInodeItem) {
        xfs::InodeLogFormat format;
        if (!xfs::ReadInodeLogFormat(d + at, static_cast<size_t>(length), littleEndian, format)) continue;
        TInodeCore core;
        bool haveCore = false;
        TFileEntries entries;
        // The regions follow in the order of their bits; only the data fork's are read here.
        std::vector<uint32_t> kinds;
        for (uint32_t bit : {xfs::kLogCore, xfs::kLogInlineData, xfs::kLogExtents, xfs::kLogBTreeRoot})
          if (format.Fields & bit) kinds.push_back(bit);
        // Region 0 was the format itself; regions 1 onward map to kinds in bit order, and any
        // extra region gets kind 0 and is skipped.
        for (int r = 1; r < format.Size; ++r) {
          int64_t rat = 0, rlen = 0;
          // A missing region means the item runs past the data, and the listings so far are
          // returned.
          if (!region(rat, rlen)) return result;
          const uint32_t kind = static_cast<size_t>(r - 1) < kinds.size() ? kinds[static_cast<size_t>(r - 1)] : 0;
          const uint8_t* span = d + rat;
          const size_t spanSize = static_cast<size_t>(rlen);
          if (kind == xfs::kLogCore) {
            int64_t coreOffset = 0;
            haveCore = xfs::ReadInodeCore(span, spanSize, coreOffset, core, littleEndian);
          } else if (haveCore && core.FileType == TFileType::ftDirectory) {
            if (kind == xfs::kLogInlineData) {
              xfs::ReadShortFormEntries(span, spanSize, info.FlagInodeTypeInDir, entries);
            } else if (kind == xfs::kLogExtents) {
              // An extent region holds bare 16-byte records, so a copy of the core is given extent
              // form and a count from the region length: e.g. 48 bytes is 3 extents.
              TInodeCore forkCore = core;
              forkCore.DataForkFormat = TInodeFormat::XFS_DINODE_FMT_EXTENTS;
              forkCore.DataExtentCount = static_cast<uint64_t>(rlen / 16);
              AnalyseDirectoryExtents(drive, LoadForkExtents(drive, forkCore, span, spanSize), entries);
            } else if (kind == xfs::kLogBTreeRoot) {
              // The log keeps the root as the kernel holds it in memory: a B-tree block with its full header.
              // A root in the inode's own form (level and count only) is read as such.
              xfs::BTreeBlockHeader h;
              TExtents extents;
              if (xfs::ReadBTreeBlockHeader(span, spanSize, h)) {
                if (h.Level >= 1 && h.Level <= kMaxBTreeLevel) {
                  std::unordered_set<int64_t> visited;
                  for (int64_t child : xfs::ReadBTreePointers(span, spanSize, h.HeaderSize, h.RecordCount,
                                                              static_cast<int64_t>(spanSize) - h.HeaderSize))
                    WalkBTree(drive, child, h.Level, visited, extents);
                  SortByFileBlock(extents);
                }
              } else {
                TInodeCore forkCore = core;
                forkCore.DataForkFormat = TInodeFormat::XFS_DINODE_FMT_BTREE;
                extents = LoadForkExtents(drive, forkCore, span, spanSize);
              }
              AnalyseDirectoryExtents(drive, extents, entries);
            }
          }
        }
        // Inode 0 and values beyond int64 are dropped.
        if (!entries.empty() && format.Inode > 0 && format.Inode <= static_cast<uint64_t>(INT64_MAX))
          result.push_back(TDirectoryEntry{0, static_cast<int64_t>(format.Inode), std::move(entries)});
      } else if (type == xfs::kLogBufferItem) {
        // A buffer item's region count is 2 bytes at offset 2, the format counting as region 0.
        const int regions = static_cast<int>(ReadIntFromBuffer(d + at, static_cast<size_t>(length), 2, 2, littleEndian ? 1 : 0));
        for (int r = 1; r < regions; ++r) {
          int64_t rat = 0, rlen = 0;
          if (!region(rat, rlen)) return result;
          int headerSize = 0;
          // Only a region that begins a directory block can be read; one from its middle has no header.
          if (xfs::GetDirectoryBlockKind(d + rat, static_cast<size_t>(rlen), headerSize) == 0) continue;
          // whole tells the parser the region is a full directory block.
          const bool whole = rlen == int64_t{info.DirectoryBlocks} * info.BlockSize;
          int64_t directory = 0;
          TFileEntries entries;
          xfs::ReadDirectoryBlockEntries(d + rat, static_cast<size_t>(rlen), info.FlagInodeTypeInDir, directory,
                                         entries, whole);
          if (!entries.empty() && directory > 0) result.push_back(TDirectoryEntry{0, directory, std::move(entries)});
        }
      }
      PumpEvents();
    }
  } catch (...) {
  }
  return result;
}

// Walks the log from its start, record by record, and for each directory listing walks every entry
// not yet listed, as deleted, with sizes computed. Progress goes from 0.6 to 1 by position in the
// log; the walk stops at the log's end, at the first unreadable record, or on cancel.
void TXFS::AnalyseLog(int driveNumber, bool progress) {
  if (Drives.IsWrongNumber(driveNumber)) return;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  const TXFSInfo& info = drive->XFSInfo;
  // Nothing to do when the volume describes no log.
  if (info.JournalBlock <= 0 || info.JournalSize == 0) return;
  try {
    const int64_t logBytes = int64_t{info.JournalSize} * info.BlockSize;
    int64_t position = 0;
    xfs::LogRecordHeader header;
    TByteDynArray data;
    while (ReadLogRecord(drive, position, header, data)) {
      for (TDirectoryEntry& dir : AnalyseLogData(drive, data, header.LittleEndian)) {
        // Listings of the root are parented to fcRootDir, as in the tree walk.
        const int64_t parent = dir.Inode == info.RootInode ? fcRootDir : dir.Inode;
        for (const TFileEntry& e : dir.Entries) {
          // Copies repeat what the tree or an earlier copy gave: an entry listed already is not read again.
          TFileInfo probe;
          probe.FirstCluster = e.Inode;
          probe.blnFolder = e.FileType == TFileType::ftDirectory;
          probe.strName = e.FileName;
          if (FAddedRecords.count(RecordKey(parent, probe))) continue;
          // Walked as deleted; WalkEntry carries the flag to every entry below.
          WalkEntry(drive, driveNumber, e, dir.Inode, true, true, false, [&](TFile& r) {
            AddRecord(driveNumber, r, false);
            return true;
          });
          PumpEvents();
          if (!CanAnalyse) return;
        }
      }
      // position can pass the log size after the last record, whose length is rounded up to whole
      // blocks.
      if (position >= logBytes) break;
      if (progress) AnalyseProgressChanged(0.6 + 0.4 * static_cast<double>(position) / static_cast<double>(logBytes));
      PumpEvents();
      if (!CanAnalyse) return;
    }
  } catch (...) {
  }
}

// ---- Registration ---------------------------------------------------------------------------------------------

void RegisterXFSReader() {
  // Binds the shared reader to the engine's callbacks; each looks up the drive by number and does
  // nothing for a bad one.
  TReaderOps ops;
  ops.Name = "XFS";
  ops.AnalyseSystem = [](int driveNumber) { XFSReader.AnalyseSystem(driveNumber); };
  ops.GetFiles = [](int driveNumber, TFileArray& result, bool rootOnly, const TOnFilesGotten& onGotten) {
    if (Drives.IsWrongNumber(driveNumber)) return;
    XFSReader.GetFiles(&Drives.List[static_cast<size_t>(driveNumber)], result, rootOnly, onGotten);
  };
  ops.GetFileData = [](std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size, int) {
    result.clear();
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    // The engine's last argument is not passed on; reads start at the drive's own first sector.
    XFSReader.GetFileData(&Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)], result, file, start, size, 0);
  };
  ops.GetFileFragments = [](const TFile& file, TFileFragments& result) { XFSReader.GetFileFragments(file, result); };
  ops.GetDataMap = [](const TFile& file, TDataMap& result) { return XFSReader.GetDataMap(file, result); };
  ops.GetSizeOnDisk = [](const TFile& file) { return XFSReader.GetSizeOnDisk(file); };
  RegisterReader(static_cast<int>(TFileSystem::fsXFS), ops);
  TFileSystemReader probe;
  probe.IsPartition = [](const TByteDynArray& buf, int64_t start) { return XFSReader.IsPartition(buf, start); };
  // The probe's flag is ignored, and describing always rereads the superblock from disk.
  probe.GetDriveInfo = [](PDriveInfo drive, bool) { return XFSReader.GetDriveInfo(drive); };
  RegisterFileSystemReader(TProbe::XFS, probe);
}

namespace {
// Registration runs when this unit's statics are initialized.
const bool kRegistered = (RegisterXFSReader(), true);
}  // namespace
