/*
 * Decodes ext superblocks, group descriptors, inodes, extent nodes and directory blocks from
 * caller buffers, each field read little-endian through Le, which gives 0 for anything outside the
 * buffer, after Fits has checked that the whole structure lies inside it. Small helpers derive the
 * volume geometry from a decoded superblock, and IsUsable combines them into the detection test.
 * CollectRuns sizes a block budget from the inode and hands it to a RunWalker, which walks the
 * block map or extent tree, asks the BlockReader for each indirect block or node, and appends
 * merged runs. ParseDirectoryBlock steps through live records at their minimal length so that
 * deleted records in their slack come out too.
 */
#include "engine/unix/ext_format.h"

#include <algorithm>
#include <unordered_set>

#include "engine/core/mapped_data.h"
#include "foundation/text.h"

namespace ext {

namespace {

// Bytes are combined from the highest offset down, so bytes 53 EF give 0xEF53; a field outside the
// buffer reads as 0 rather than failing.
uint64_t Le(const uint8_t* data, size_t size, int64_t offset, int length) {
  if (offset < 0 || static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) > size) return 0;
  uint64_t v = 0;
  for (int i = length - 1; i >= 0; --i) v = (v << 8) | data[static_cast<size_t>(offset) + static_cast<size_t>(i)];
  return v;
}

// Offset and length are checked for sign before the unsigned sum, so a negative offset can never
// wrap into range.
bool Fits(size_t size, int64_t offset, int64_t length) {
  return offset >= 0 && length >= 0 && static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) <= size;
}

}  // namespace

bool ReadSuperblock(const uint8_t* data, size_t size, int64_t offset, Superblock& sb) {
  if (data == nullptr || !Fits(size, offset, kSuperblockSize)) return false;
  const uint8_t* p = data + offset;
  const size_t n = kSuperblockSize;
  // Checked before the record is cleared: the partition search asks at every sector.
  if (Le(p, n, 56, 2) != kSignature) return false;
  // Cleared only after the signature test, so a rejected buffer leaves the caller's record
  // untouched.
  sb = Superblock();
  sb.Signature = static_cast<uint16_t>(Le(p, n, 56, 2));
  sb.InodesCount = static_cast<uint32_t>(Le(p, n, 0, 4));
  sb.LogBlockSize = static_cast<uint32_t>(Le(p, n, 24, 4));
  sb.BlocksPerGroup = static_cast<uint32_t>(Le(p, n, 32, 4));
  sb.ClustersPerGroup = static_cast<uint32_t>(Le(p, n, 36, 4));
  sb.InodesPerGroup = static_cast<uint32_t>(Le(p, n, 40, 4));
  sb.MountTime = static_cast<uint32_t>(Le(p, n, 44, 4));
  sb.RevLevel = static_cast<uint32_t>(Le(p, n, 76, 4));
  sb.InodeSizeField = static_cast<uint16_t>(Le(p, n, 88, 2));
  sb.BlockGroupNr = static_cast<uint16_t>(Le(p, n, 90, 2));
  sb.FeatureCompat = static_cast<uint32_t>(Le(p, n, 92, 4));
  sb.FeatureIncompat = static_cast<uint32_t>(Le(p, n, 96, 4));
  // Both name fields lie inside the 1024 bytes Fits has checked, so these raw reads stay in the
  // buffer.
  sb.VolumeName = BytesToStr(TTextEncoding::teUTF8, p + 120, 16);
  sb.LastMounted = BytesToStr(TTextEncoding::teUTF8, p + 136, 64);
  sb.JournalInode = static_cast<uint32_t>(Le(p, n, 224, 4));
  sb.DescSizeField = static_cast<uint16_t>(Le(p, n, 254, 2));
  sb.LogGroupsPerFlex = static_cast<uint8_t>(Le(p, n, 372, 1));
  sb.ReservedGdtBlocks = static_cast<uint16_t>(Le(p, n, 206, 2));
  sb.BlocksCount = Le(p, n, 4, 4);
  sb.FreeBlocksCount = Le(p, n, 12, 4);
  // Without the 64-bit feature the high words at 336 and 344 are ignored, whatever they hold.
  if (sb.FeatureIncompat & kIncompat64Bit) {
    sb.BlocksCount |= Le(p, n, 336, 4) << 32;
    sb.FreeBlocksCount |= Le(p, n, 344, 4) << 32;
  }
  return true;
}

uint32_t BlockSizeOf(const Superblock& sb) {
  // The limit 6 keeps the result within 64 KiB (1024 << 6 = 65536); for example, 2 gives 4096.
  if (sb.LogBlockSize > 6) return 0;
  return kMinBlockSize << sb.LogBlockSize;
}

uint16_t InodeSizeOf(const Superblock& sb) { return sb.RevLevel == 0 ? 128 : sb.InodeSizeField; }

uint16_t DescriptorSizeOf(const Superblock& sb) {
  if ((sb.FeatureIncompat & kIncompat64Bit) == 0 || sb.DescSizeField == 0) return 32;
  return sb.DescSizeField;
}

uint32_t FlexSizeOf(const Superblock& sb) {
  if ((sb.FeatureIncompat & kIncompatFlexBg) == 0) return 1;
  // An exponent above 31 would shift past the width of uint32_t, so 0 is returned and IsUsable
  // rejects it.
  if (sb.LogGroupsPerFlex > kMaxLogGroupsPerFlex) return 0;
  return uint32_t{1} << sb.LogGroupsPerFlex;
}

uint64_t GroupCountOf(const Superblock& sb) {
  if (sb.BlocksPerGroup == 0) return 0;
  // Rounds up: 10000 blocks at 8192 per group gives 1 + 1 = 2 groups.
  return sb.BlocksCount / sb.BlocksPerGroup + (sb.BlocksCount % sb.BlocksPerGroup != 0 ? 1 : 0);
}

bool InodesExtendedAttributesOf(const Superblock& sb) {
  return (sb.FeatureIncompat & kIncompatEaInode) != 0 && (sb.FeatureIncompat & kIncompatDirData) == 0;
}

TFileSystem FileSystemOf(const Superblock& sb) {
  // Any ext4-only feature wins over the journal flag, so a journaled volume with extents is
  // reported as ext4.
  if ((sb.FeatureIncompat & (kIncompatExtents | kIncompatFlexBg)) != 0 || InodesExtendedAttributesOf(sb))
    return TFileSystem::fsExt4;
  if (sb.FeatureCompat & kCompatHasJournal) return TFileSystem::fsExt3;
  return TFileSystem::fsExt2;
}

bool IsUsable(const Superblock& sb) {
  if (sb.Signature != kSignature) return false;
  const uint32_t blockSize = BlockSizeOf(sb);
  if (blockSize == 0) return false;
  if (sb.InodesCount == 0 || sb.BlocksPerGroup == 0 || sb.ClustersPerGroup == 0 || sb.InodesPerGroup == 0)
    return false;
  const uint16_t inodeSize = InodeSizeOf(sb);
  if (inodeSize < 128 || inodeSize > blockSize) return false;
  if (FlexSizeOf(sb) == 0) return false;
  if (sb.BlocksCount == 0) return false;
  // The group count must be one the volume can hold: every group has its share of the inodes (as the
  // kernel requires before it mounts a volume), and the descriptors fit in the volume's blocks.
  const uint64_t groups = GroupCountOf(sb);
  // Capping groups at 2^32 keeps the product with the 32-bit inodes-per-group inside 64 bits; for
  // example, 2 groups of 2048 inodes need InodesCount 4096.
  if (groups > (uint64_t{1} << 32) || groups * uint64_t{sb.InodesPerGroup} != sb.InodesCount) return false;
  // The descriptor table must take fewer blocks than the volume has: 2 groups × 32 bytes / 4096 is
  // 0, which passes any non-zero BlocksCount.
  if (groups * DescriptorSizeOf(sb) / blockSize >= sb.BlocksCount) return false;
  return true;
}

bool HasSuperBlockCopy(uint64_t group) {
  if (group <= 1) return true;
  for (uint64_t base : {3u, 5u, 7u}) {
    uint64_t p = base;
    while (p < group) p *= base;
    if (p == group) return true;
  }
  return false;
}

bool ReadGroupDescriptor(const uint8_t* data, size_t size, int64_t offset, uint16_t descSize, GroupDescriptor& gd) {
  if (data == nullptr || descSize < 32 || !Fits(size, offset, descSize)) return false;
  const uint8_t* p = data + offset;
  gd = GroupDescriptor();
  gd.BlockBitmap = Le(p, descSize, 0, 4);
  gd.InodeBitmap = Le(p, descSize, 4, 4);
  gd.InodeTable = Le(p, descSize, 8, 4);
  gd.FreeBlocks = static_cast<uint32_t>(Le(p, descSize, 12, 2));
  gd.UsedDirs = static_cast<uint32_t>(Le(p, descSize, 16, 2));
  // The high halves exist only in descriptors of 44 bytes or more; the used-directories high word
  // at 48 needs 50 bytes, and Le gives 0 when it lies past descSize.
  if (descSize >= 44) {
    gd.BlockBitmap |= Le(p, descSize, 32, 4) << 32;
    gd.InodeBitmap |= Le(p, descSize, 36, 4) << 32;
    gd.InodeTable |= Le(p, descSize, 40, 4) << 32;
    gd.UsedDirs += static_cast<uint32_t>(Le(p, descSize, 48, 2)) << 16;
  }
  return true;
}

bool ReadInode(const uint8_t* data, size_t size, int64_t offset, uint32_t inodeSize, Inode& inode) {
  if (data == nullptr || inodeSize < 128 || !Fits(size, offset, inodeSize)) return false;
  const uint8_t* p = data + offset;
  inode = Inode();
  inode.Mode = static_cast<uint16_t>(Le(p, inodeSize, 0, 2));
  inode.Size = Le(p, inodeSize, 4, 4);
  if (inodeSize > 108) inode.Size |= Le(p, inodeSize, 108, 4) << 32;
  inode.AccessTime = static_cast<uint32_t>(Le(p, inodeSize, 8, 4));
  inode.ChangeTime = static_cast<uint32_t>(Le(p, inodeSize, 12, 4));
  inode.ModifyTime = static_cast<uint32_t>(Le(p, inodeSize, 16, 4));
  inode.Flags = static_cast<uint32_t>(Le(p, inodeSize, 32, 4));
  // The 60 bytes of i_block are copied raw, to be read later as pointers or as an extent root.
  std::copy(p + 40, p + 100, inode.Block);
  return true;
}

TFileType FileTypeOfMode(uint16_t mode) {
  // Only bits 13-15 are kept: mode 0x41ED masks to 0x4000 and shifts to 4, a folder. A FIFO
  // (0x1000) masks to 0 and comes out unknown.
  switch ((mode & 0xE000) >> 12) {
    case 2: return TFileType::ftCharacterDevice;
    case 4: return TFileType::ftDirectory;
    case 6: return TFileType::ftBlockDevice;
    case 8: return TFileType::ftRegularFile;
    case 10: return TFileType::ftSymbolicLink;
    case 12: return TFileType::ftSocket;
    default: return TFileType::ftUnknown;
  }
}

TFileType FileTypeOfDirectoryType(uint8_t type) {
  switch (type) {
    case 1: return TFileType::ftRegularFile;
    case 2: return TFileType::ftDirectory;
    case 3: return TFileType::ftCharacterDevice;
    case 4: return TFileType::ftBlockDevice;
    case 5: return TFileType::ftFIFO;
    case 6: return TFileType::ftSocket;
    case 7: return TFileType::ftSymbolicLink;
    default: return TFileType::ftUnknown;
  }
}

bool UsesExtents(const Inode& inode) { return (inode.Flags & 0x80000) != 0 && (inode.Flags & 0x100000) == 0; }

bool ReadExtentHeader(const uint8_t* data, size_t size, int64_t offset, ExtentHeader& header) {
  // The 12-byte header must fit and carry the magic before any entry is trusted.
  if (data == nullptr || !Fits(size, offset, kExtentEntrySize)) return false;
  if (Le(data, size, offset, 2) != kExtentMagic) return false;
  header.Entries = static_cast<uint16_t>(Le(data, size, offset + 2, 2));
  header.Depth = static_cast<uint16_t>(Le(data, size, offset + 6, 2));
  return header.Depth <= kMaxExtentDepth;
}

bool ReadExtentIndex(const uint8_t* data, size_t size, int64_t offset, int index, uint64_t& child) {
  // The header fills the first 12 bytes, so entry 0 starts at offset + 12.
  const int64_t at = offset + kExtentEntrySize * (int64_t{index} + 1);
  if (data == nullptr || index < 0 || !Fits(size, at, kExtentEntrySize)) return false;
  // The child block is 48-bit: 32 low bits at +4, 16 high bits at +8.
  child = Le(data, size, at + 4, 4) | (Le(data, size, at + 8, 2) << 32);
  return true;
}

bool ReadExtentLeaf(const uint8_t* data, size_t size, int64_t offset, int index, ExtentLeaf& leaf) {
  const int64_t at = offset + kExtentEntrySize * (int64_t{index} + 1);
  if (data == nullptr || index < 0 || !Fits(size, at, kExtentEntrySize)) return false;
  leaf.Block = static_cast<uint32_t>(Le(data, size, at, 4));
  const uint32_t len = static_cast<uint32_t>(Le(data, size, at + 4, 2));
  // A length above 32768 marks an unwritten extent whose real count is the excess: 32770 gives 2
  // unwritten blocks, while exactly 32768 is 32768 written ones.
  leaf.Unwritten = len > kUnwrittenLengthBase;
  leaf.Count = leaf.Unwritten ? len - kUnwrittenLengthBase : len;
  // The physical start keeps its 16 high bits at +6 and its 32 low bits at +8.
  leaf.Start = (Le(data, size, at + 6, 2) << 32) | Le(data, size, at + 8, 4);
  return true;
}

// ---- Runs ----

namespace {

// Holds the state of one CollectRuns call: the block budget still to cover (remaining_), the
// logical blocks appended so far, the indirect blocks and nodes already followed, and one read
// buffer per tree level.
class RunWalker {
 public:
  RunWalker(const RunGeometry& g, const BlockReader& read, DataBlocks& runs, uint64_t remaining)
      : g_(g), read_(read), runs_(runs), remaining_(remaining) {
    // Six buffers cover depths 0 to kMaxExtentDepth.
    buffers_.resize(kMaxExtentDepth + 1);
  }

  // Appends `count` blocks from `start` (0: a hole) at the end of the runs, growing the last run where
  // they continue it.
  void Add(uint64_t start, uint64_t count, uint64_t allocated = 0) {
    if (count == 0) return;
    if (!runs_.empty()) {
      DataBlock& last = runs_.back();
      // Two holes merge only when both are plain, or both are allocated and the new one continues
      // the old one's allocation: {0, 3, 100} followed by Add(0, 2, 103) becomes {0, 5, 100}.
      if (start == 0 && last.Start == 0 &&
          (allocated == 0 ? last.Allocated == 0
                          : last.Allocated != 0 && static_cast<uint64_t>(last.Allocated + last.Count) == allocated)) {
        last.Count += static_cast<int64_t>(count);
        logical_ += count;
        return;
      }
      // Data merges when the new blocks start where the last run ends physically.
      if (start != 0 && last.Start != 0 && static_cast<uint64_t>(last.Start + last.Count) == start) {
        last.Count += static_cast<int64_t>(count);
        logical_ += count;
        return;
      }
    }
    runs_.push_back({static_cast<int64_t>(start), static_cast<int64_t>(count), static_cast<int64_t>(allocated)});
    logical_ += count;
  }

  // The classic map: 12 direct pointers, then single, double and triple indirect blocks.
  void WalkBlockMap(const Inode& inode) {
    // The direct pointers are the first 48 bytes of i_block. A zero pointer becomes a one-block
    // hole; a pointer past the volume ends the walk.
    for (int i = 0; i < 12; ++i) {
      if (!TakePointer(Le(inode.Block, 60, 4 * i, 4))) return;
    }
    for (int level = 1; level <= 3; ++level) {
      if (remaining_ < 1) return;
      // The single, double and triple indirect pointers sit at bytes 48, 52 and 56.
      if (!WalkIndirect(Le(inode.Block, 60, 48 + 4 * (level - 1), 4), level)) return;
    }
  }

  // Whether the tree was walked to its end.
  bool WalkExtents(const Inode& inode) { return WalkExtentNode(inode.Block, sizeof inode.Block, kMaxExtentDepth + 1); }

  uint64_t Logical() const { return logical_; }

 private:
  // One data pointer: false ends the walk.
  bool TakePointer(uint64_t p) {
    // Once the budget is spent, or a pointer lies past the volume, the walk stops.
    if (remaining_ < 1 || p >= g_.TotalBlocks) return false;
    Add(p, 1);
    --remaining_;
    return true;
  }

  uint64_t PointersPerBlock() const { return g_.BlockSize / 4; }

  // Whether the level was taken whole (the walk goes on after it).
  bool WalkIndirect(uint64_t pointer, int level) {
    if (remaining_ < 1) return false;
    if (pointer == 0) {
      uint64_t span = 1;
      // A missing tree at this level is a hole of p^level blocks, capped so the product cannot
      // overflow. With 4096-byte blocks, p is 1024, so a level-2 hole spans 1048576 blocks,
      // trimmed to the remaining budget.
      for (int i = 0; i < level; ++i) span = std::min<uint64_t>(span * PointersPerBlock(), UINT64_MAX / 65536);
      const uint64_t hole = std::min(remaining_, span);
      Add(0, hole);
      remaining_ -= hole;
      return true;
    }
    // A block already followed ends the walk, which keeps a looping map from running without end.
    if (pointer >= g_.TotalBlocks || !visited_.insert(pointer).second) return false;
    // Each level has its own buffer, so reading a child does not overwrite the parent block still
    // being scanned.
    std::vector<uint8_t>& block = buffers_[static_cast<size_t>(level)];
    block.assign(g_.BlockSize, 0);
    // A failed read leaves zeros, which the loop below turns into holes.
    if (!read_(pointer, block)) std::fill(block.begin(), block.end(), 0);
    const uint64_t n = PointersPerBlock();
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t p = Le(block.data(), block.size(), static_cast<int64_t>(4 * i), 4);
      if (level == 1) {
        if (!TakePointer(p)) return false;
      } else if (!WalkIndirect(p, level - 1)) {
        return false;
      }
    }
    return true;
  }

  // Whether the walk goes on after this node.
  bool WalkExtentNode(const uint8_t* node, size_t size, int parentDepth) {
    ExtentHeader h;
    // The root is called with a parent depth of 6, and every child must lie strictly shallower
    // than its parent, so the recursion is at most six levels deep.
    if (!ReadExtentHeader(node, size, 0, h) || h.Depth >= parentDepth) return false;
    if (h.Depth > 0) {
      for (int i = 0; i < h.Entries; ++i) {
        // A spent budget counts as a walk finished normally.
        if (remaining_ < 1) return true;
        uint64_t child = 0;
        if (!ReadExtentIndex(node, size, 0, i, child)) return false;
        if (child >= g_.TotalBlocks || !visited_.insert(child).second) return false;
        // Children of a node at depth d use buffer d - 1, so the nodes on the path from the root
        // each keep their own buffer.
        std::vector<uint8_t>& block = buffers_[h.Depth - 1];
        block.assign(g_.BlockSize, 0);
        if (!read_(child, block)) std::fill(block.begin(), block.end(), 0);
        if (!WalkExtentNode(block.data(), block.size(), h.Depth)) return false;
      }
      return true;
    }
    // An empty leaf maps nothing, so the whole remaining budget becomes one hole.
    if (h.Entries == 0) {
      Add(0, remaining_);
      remaining_ = 0;
      return true;
    }
    for (int i = 0; i < h.Entries; ++i) {
      if (remaining_ < 1) return true;
      ExtentLeaf e;
      if (!ReadExtentLeaf(node, size, 0, i, e)) return false;
      // Only written extents must lie inside the volume; an unwritten extent's start only feeds
      // Allocated, and an out-of-range one is kept as 0.
      if (!e.Unwritten && e.Start >= g_.TotalBlocks) return false;
      // A gap before the extent's first logical block is a hole: with 10 blocks appended and the
      // extent starting at block 14, 4 hole blocks are added.
      if (e.Block > logical_) Add(0, e.Block - logical_);
      if (e.Unwritten) {
        Add(0, e.Count, e.Start != 0 && e.Start < g_.TotalBlocks ? e.Start : 0);
      } else {
        Add(e.Start, e.Count);
      }
      // The budget is reduced saturating, so it never wraps below zero.
      remaining_ -= std::min<uint64_t>(remaining_, e.Count);
    }
    return true;
  }

  const RunGeometry& g_;
  const BlockReader& read_;
  DataBlocks& runs_;
  uint64_t remaining_;
  uint64_t logical_ = 0;
  std::unordered_set<uint64_t> visited_;
  std::vector<std::vector<uint8_t>> buffers_;  // one per level, so that a parent's block stays intact
};

}  // namespace

uint64_t FileReach(const Inode& inode, uint32_t blockSize) {
  // Block sizes outside 1 to 64 KiB reach nothing.
  if (blockSize < kMinBlockSize || blockSize > kMaxBlockSize) return 0;
  // Extent trees address 2^32 logical blocks. For a block map with 1024-byte blocks, p is 256,
  // giving 12 + 256 + 65536 + 16777216 blocks.
  if (UsesExtents(inode)) return SaturatedBytes(uint64_t{1} << 32, blockSize);
  const uint64_t p = blockSize / 4;
  return SaturatedBytes(12 + p + p * p + p * p * p, blockSize);
}

void CollectRuns(const Inode& inode, const RunGeometry& geometry, const BlockReader& read, DataBlocks& runs) {
  runs.clear();
  if (geometry.BlockSize < kMinBlockSize || geometry.BlockSize > kMaxBlockSize || !read) return;
  const uint64_t reach = FileReach(inode, geometry.BlockSize);
  // A size past the reach is clipped to it and marked damaged.
  const bool damaged = inode.Size > reach;
  const uint64_t size = std::min(inode.Size, reach);
  // The block budget rounds up: 5000 bytes in 4096-byte blocks gives 2 blocks.
  const uint64_t blocks = size / geometry.BlockSize + (size % geometry.BlockSize != 0 ? 1 : 0);
  if (blocks == 0) return;
  RunWalker walker(geometry, read, runs, blocks);
  if (UsesExtents(inode)) {
    // Blocks past the last extent, up to the size, were never written: a file truncated to a larger size.
    // A walk that a damaged node ended reads short instead.
    if (walker.WalkExtents(inode) && walker.Logical() < blocks && !damaged) walker.Add(0, blocks - walker.Logical());
  } else {
    // The block-map walk gets no trailing hole here; a sparse tail already comes out as holes from
    // zero pointers.
    walker.WalkBlockMap(inode);
  }
  // A damaged size's data ends with its last mapped block: the holes after it are the damage.
  if (damaged)
    while (!runs.empty() && runs.back().Start == 0 && runs.back().Allocated == 0) runs.pop_back();
}

// ---- Directory blocks ----

bool IsDirectoryBlockStart(const uint8_t* data, size_t size, int64_t offset) {
  // Only the "." length, name length, type, name and padding bytes are compared; the inode fields
  // and the ".." record length can hold anything.
  if (data == nullptr || !Fits(size, offset, 24)) return false;
  const uint8_t* p = data + offset;
  return p[4] == 0x0C && p[5] == 0 && p[6] == 1 && p[7] == 2 && p[8] == '.' && p[9] == 0 && p[10] == 0 &&
         p[11] == 0 && p[18] == 2 && p[19] == 2 && p[20] == '.' && p[21] == '.' && p[22] == 0 && p[23] == 0;
}

// p walks the buffer while liveEnd marks the end of the current live record's rec_len; records met
// before liveEnd lie in slack and are taken as deleted.
bool ParseDirectoryBlock(const uint8_t* data, size_t size, int64_t offset, bool first, bool requireStart,
                         DirectoryEntries& entries, int64_t& consumed, const std::function<bool()>& canGoOn) {
  consumed = 0;
  if (data == nullptr || offset < 0) return false;
  if (first && requireStart && !IsDirectoryBlockStart(data, size, offset)) return false;
  const int64_t end = static_cast<int64_t>(size);
  int64_t p = offset;
  int64_t liveEnd = 0;
  bool firstRecord = true;
  while (true) {
    // Too few bytes are left for a record header, so the buffer ends in the middle of one.
    if (end - p < 6) return false;
    const bool gap = p < liveEnd;
    // In a hashed directory's first block the rest of ".." holds the index root (a zero word, then its
    // length 8): index data, not deleted entries.
    if (gap && first && p == offset + 24 && Le(data, size, p, 4) == 0 && Le(data, size, p + 5, 1) == 8) {
      p = liveEnd;
      if (p >= end) return true;
      continue;
    }
    const uint32_t nameLen = static_cast<uint32_t>(Le(data, size, p + 6, 1));
    // The minimal record length rounds 8 + name length up to 4: a 5-byte name gives 13, rounded to
    // 16.
    int64_t m = nameLen == 0 ? 0 : ((8 + int64_t{nameLen} + 3) / 4) * 4;
    uint32_t inode = 0;
    if (gap) {
      // A slack record that would run past the buffer is not read; m 0 skips the rest of the slack
      // instead.
      if (p + m > end) m = 0;
    } else {
      const int64_t recLen = static_cast<int64_t>(Le(data, size, p + 4, 2));
      // A zero rec_len would never advance, so the block is refused.
      if (recLen == 0) return false;
      liveEnd = p + recLen;
    }
    if (m != 0) {
      if (p + m > end) return false;
      inode = static_cast<uint32_t>(Le(data, size, p, 4));
      int64_t nameBytes = nameLen;
      if (gap) {
        // A deleted name is clipped to its slack and ends at the first NUL, and its step becomes 8
        // + that name length, unrounded, so the search resumes just after it.
        nameBytes = std::max<int64_t>(0, std::min<int64_t>(nameBytes, liveEnd - (p + 8)));
        const uint8_t* name = data + p + 8;
        const uint8_t* nul = std::find(name, name + nameBytes, 0);
        if (nul != name + nameBytes) {
          nameBytes = nul - name;
          m = 8 + nameBytes;
        }
      }
      if (nameBytes >= 1) {
        const std::string name = BytesToStr(TTextEncoding::teUTF8, data + p + 8, static_cast<size_t>(nameBytes));
        // A "." anywhere but the first record of a directory's first buffer means this is not a
        // directory block.
        if (name == "." && !(first && firstRecord)) return false;
        if (!name.empty()) {
          DirectoryEntry e;
          e.Inode = inode;
          // A live record of inode 0 is a slot left free when its entry was removed.
          e.Deleted = gap || inode == 0;
          e.FileType = FileTypeOfDirectoryType(static_cast<uint8_t>(Le(data, size, p + 7, 1)));
          e.FileName = name;
          entries.push_back(std::move(e));
        }
      }
    } else {
      // A nameless record gives no step of its own, so the walk jumps to the end of the live
      // record.
      p = std::max(p, liveEnd);
    }
    // A record that would cross the end of its live record ends the slack search there, and its
    // bytes are not counted in consumed.
    if (p + m > liveEnd) {
      p = liveEnd;
    } else {
      p += m;
      consumed += m;
    }
    firstRecord = false;
    if (canGoOn && !canGoOn()) return false;
    // Reaching or passing the buffer's end is success.
    if (p >= end) return true;
  }
}

}  // namespace ext
