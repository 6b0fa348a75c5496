// The ext decoders on hand-made structures: superblock limits and variants, descriptors, inode types, the
// block-map and extent walks (holes, unwritten extents, damaged and looping trees), directory starts.
#include "engine/unix/ext_format.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace ext {
void PrintTo(const DataBlock& r, std::ostream* os) { *os << "{" << r.Start << "," << r.Count << "," << r.Allocated << "}"; }
}  // namespace ext

namespace {

using ext::DataBlock;
using ext::DataBlocks;

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i, v >>= 8) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v);
}

// A superblock of a sound 1 KiB-block volume, changed by `patch`.
std::vector<uint8_t> SuperblockBytes(const std::function<void(std::vector<uint8_t>&)>& patch = nullptr) {
  std::vector<uint8_t> b(2048, 0);
  const size_t s = 1024;
  Put(b, s + 0, 2048, 4);      // inodes
  Put(b, s + 4, 16384, 4);     // blocks
  Put(b, s + 12, 1000, 4);     // free blocks
  Put(b, s + 24, 0, 4);        // 1 KiB blocks
  Put(b, s + 32, 8192, 4);     // blocks per group
  Put(b, s + 36, 8192, 4);     // clusters per group
  Put(b, s + 40, 1024, 4);     // inodes per group
  Put(b, s + 56, 0xEF53, 2);
  Put(b, s + 76, 1, 4);        // dynamic revision
  Put(b, s + 88, 256, 2);      // inode size
  if (patch) patch(b);
  return b;
}

bool Usable(const std::vector<uint8_t>& b) {
  ext::Superblock sb;
  return ext::ReadSuperblock(b.data(), b.size(), 1024, sb) && ext::IsUsable(sb);
}

TEST(ExtFormat, SuperblockLimits) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> patch;
    bool usable;
  };
  const Case cases[] = {
      {"sound", nullptr, true},
      {"no signature", [](auto& b) { Put(b, 1024 + 56, 0xEF52, 2); }, false},
      {"clusters per group 0", [](auto& b) { Put(b, 1024 + 36, 0, 4); }, false},
      {"inodes per group 0", [](auto& b) { Put(b, 1024 + 40, 0, 4); }, false},
      {"64 KiB blocks", [](auto& b) { Put(b, 1024 + 24, 6, 4); Put(b, 1024 + 88, 256, 2); }, true},
      {"128 KiB blocks", [](auto& b) { Put(b, 1024 + 24, 7, 4); }, false},
      {"2 GiB blocks", [](auto& b) { Put(b, 1024 + 24, 21, 4); }, false},
      {"block size exponent 22", [](auto& b) { Put(b, 1024 + 24, 22, 4); }, false},
      {"inode size 64", [](auto& b) { Put(b, 1024 + 88, 64, 2); }, false},
      {"inode size above the block", [](auto& b) { Put(b, 1024 + 88, 2048, 2); }, false},
      {"revision 0 ignores the field", [](auto& b) { Put(b, 1024 + 76, 0, 4); Put(b, 1024 + 88, 7, 2); }, true},
      {"flex exponent 31", [](auto& b) { Put(b, 1024 + 96, 0x200, 4); Put(b, 1024 + 372, 31, 1); }, true},
      {"flex exponent 32", [](auto& b) { Put(b, 1024 + 96, 0x200, 4); Put(b, 1024 + 372, 32, 1); }, false},
      {"flex exponent ignored without flex_bg", [](auto& b) { Put(b, 1024 + 372, 200, 1); }, true},
      // 16,384 groups of one block, each with 1024 inodes, on a volume of 2048 inodes.
      {"groups the volume cannot hold", [](auto& b) { Put(b, 1024 + 32, 1, 4); }, false},
      {"a block count far beyond the inode count", [](auto& b) { Put(b, 1024 + 4, 0xFFFFFFFF, 4); }, false},
      {"a last group of a few blocks", [](auto& b) { Put(b, 1024 + 4, 16390, 4); Put(b, 1024 + 0, 3072, 4); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Usable(SuperblockBytes(c.patch)), c.usable);
  }
  // A superblock that does not fit in the buffer is not read at all.
  const std::vector<uint8_t> b = SuperblockBytes();
  ext::Superblock sb;
  EXPECT_FALSE(ext::ReadSuperblock(b.data(), 2047, 1024, sb));
  EXPECT_FALSE(ext::ReadSuperblock(b.data(), b.size(), -1, sb));
}

TEST(ExtFormat, VariantsAndFeatureDerivedFields) {
  struct Case {
    uint32_t compat, incompat;
    TFileSystem fs;
    bool attributes;
  };
  const Case cases[] = {
      {0, 0, TFileSystem::fsExt2, false},       {0x4, 0, TFileSystem::fsExt3, false},
      {0x4, 0x40, TFileSystem::fsExt4, false},  {0, 0x200, TFileSystem::fsExt4, false},
      {0, 0x400, TFileSystem::fsExt4, true},    {0x4, 0xC00, TFileSystem::fsExt3, false},
      {0, 0xC00, TFileSystem::fsExt2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.incompat);
    std::vector<uint8_t> b = SuperblockBytes([&](auto& v) {
      Put(v, 1024 + 92, c.compat, 4);
      Put(v, 1024 + 96, c.incompat, 4);
    });
    ext::Superblock sb;
    ASSERT_TRUE(ext::ReadSuperblock(b.data(), b.size(), 1024, sb));
    EXPECT_EQ(ext::FileSystemOf(sb), c.fs);
    EXPECT_EQ(ext::InodesExtendedAttributesOf(sb), c.attributes);
  }
  // 64-bit: counts combine their words; a descriptor size of 0 means 32.
  std::vector<uint8_t> b = SuperblockBytes([](auto& v) {
    Put(v, 1024 + 96, 0x80, 4);
    Put(v, 1024 + 336, 2, 4);
    Put(v, 1024 + 344, 1, 4);
  });
  ext::Superblock sb;
  ASSERT_TRUE(ext::ReadSuperblock(b.data(), b.size(), 1024, sb));
  EXPECT_EQ(sb.BlocksCount, (uint64_t{2} << 32) + 16384);
  EXPECT_EQ(sb.FreeBlocksCount, (uint64_t{1} << 32) + 1000);
  EXPECT_EQ(ext::DescriptorSizeOf(sb), 32);
  Put(b, 1024 + 254, 64, 2);
  ASSERT_TRUE(ext::ReadSuperblock(b.data(), b.size(), 1024, sb));
  EXPECT_EQ(ext::DescriptorSizeOf(sb), 64);
  // Without the feature the high words and the descriptor size are not read.
  Put(b, 1024 + 96, 0, 4);
  ASSERT_TRUE(ext::ReadSuperblock(b.data(), b.size(), 1024, sb));
  EXPECT_EQ(sb.BlocksCount, 16384u);
  EXPECT_EQ(ext::DescriptorSizeOf(sb), 32);
}

TEST(ExtFormat, SuperblockCopyGroups) {
  std::vector<uint64_t> copies;
  for (uint64_t g = 0; g < 100; ++g)
    if (ext::HasSuperBlockCopy(g)) copies.push_back(g);
  EXPECT_EQ(copies, (std::vector<uint64_t>{0, 1, 3, 5, 7, 9, 25, 27, 49, 81}));
}

TEST(ExtFormat, GroupDescriptorHighWordsOnlyInLongDescriptors) {
  std::vector<uint8_t> d(64, 0);
  Put(d, 0, 100, 4);
  Put(d, 4, 101, 4);
  Put(d, 8, 102, 4);
  Put(d, 12, 7, 2);
  Put(d, 16, 3, 2);
  Put(d, 32, 1, 4);
  Put(d, 36, 2, 4);
  Put(d, 40, 3, 4);
  Put(d, 48, 1, 2);
  ext::GroupDescriptor gd;
  ASSERT_TRUE(ext::ReadGroupDescriptor(d.data(), d.size(), 0, 32, gd));
  EXPECT_EQ(gd.InodeTable, 102u);
  EXPECT_EQ(gd.UsedDirs, 3u);
  ASSERT_TRUE(ext::ReadGroupDescriptor(d.data(), d.size(), 0, 64, gd));
  EXPECT_EQ(gd.BlockBitmap, (uint64_t{1} << 32) + 100);
  EXPECT_EQ(gd.InodeBitmap, (uint64_t{2} << 32) + 101);
  EXPECT_EQ(gd.InodeTable, (uint64_t{3} << 32) + 102);
  EXPECT_EQ(gd.FreeBlocks, 7u);
  EXPECT_EQ(gd.UsedDirs, 65536u + 3);
  EXPECT_FALSE(ext::ReadGroupDescriptor(d.data(), d.size(), 1, 64, gd));
}

TEST(ExtFormat, InodeTypes) {
  const std::pair<uint16_t, ext::TFileType> cases[] = {
      {0x1000, ext::TFileType::ftUnknown},  // FIFO
      {0x2000, ext::TFileType::ftCharacterDevice},
      {0x41ED, ext::TFileType::ftDirectory},
      {0x6000, ext::TFileType::ftBlockDevice},
      {0x81A4, ext::TFileType::ftRegularFile},
      {0xA1FF, ext::TFileType::ftSymbolicLink},
      {0xC000, ext::TFileType::ftSocket},
  };
  for (const auto& [mode, type] : cases) EXPECT_EQ(ext::FileTypeOfMode(mode), type) << mode;
  EXPECT_EQ(ext::FileTypeOfDirectoryType(9), ext::TFileType::ftUnknown);
  EXPECT_EQ(ext::FileTypeOfDirectoryType(7), ext::TFileType::ftSymbolicLink);
}

// ---- Run walks ----

constexpr uint32_t kBlock = 4096;

// A volume of blocks held in memory; unknown blocks read as failures (zeros).
struct MemoryVolume {
  std::map<uint64_t, std::vector<uint8_t>> blocks;
  int reads = 0;
  std::vector<uint8_t>& Block(uint64_t n) {
    auto& b = blocks[n];
    b.resize(kBlock, 0);
    return b;
  }
  ext::BlockReader Reader() {
    return [this](uint64_t n, std::vector<uint8_t>& buffer) {
      ++reads;
      auto it = blocks.find(n);
      if (it == blocks.end()) return false;
      std::copy(it->second.begin(), it->second.end(), buffer.begin());
      return true;
    };
  }
};

ext::Inode MapInode(uint64_t size, std::vector<uint32_t> pointers) {
  ext::Inode inode;
  inode.Mode = 0x81A4;
  inode.Size = size;
  pointers.resize(15, 0);
  for (int i = 0; i < 15; ++i)
    for (int k = 0; k < 4; ++k) inode.Block[4 * i + k] = static_cast<uint8_t>(pointers[i] >> (8 * k));
  return inode;
}

void PutHeader(uint8_t* node, uint16_t entries, uint16_t depth) {
  node[0] = 0x0A;
  node[1] = 0xF3;
  node[2] = static_cast<uint8_t>(entries);
  node[3] = static_cast<uint8_t>(entries >> 8);
  node[6] = static_cast<uint8_t>(depth);
  node[7] = static_cast<uint8_t>(depth >> 8);
}
void PutLeaf(uint8_t* node, int i, uint32_t logical, uint16_t len, uint64_t start) {
  uint8_t* e = node + 12 * (i + 1);
  for (int k = 0; k < 4; ++k) e[k] = static_cast<uint8_t>(logical >> (8 * k));
  e[4] = static_cast<uint8_t>(len);
  e[5] = static_cast<uint8_t>(len >> 8);
  e[6] = static_cast<uint8_t>(start >> 32);
  e[7] = static_cast<uint8_t>(start >> 40);
  for (int k = 0; k < 4; ++k) e[8 + k] = static_cast<uint8_t>(start >> (8 * k));
}
void PutIndex(uint8_t* node, int i, uint64_t child) {
  uint8_t* e = node + 12 * (i + 1);
  for (int k = 0; k < 4; ++k) e[4 + k] = static_cast<uint8_t>(child >> (8 * k));
  e[8] = static_cast<uint8_t>(child >> 32);
  e[9] = static_cast<uint8_t>(child >> 40);
}

ext::Inode ExtentInode(uint64_t size) {
  ext::Inode inode;
  inode.Mode = 0x81A4;
  inode.Size = size;
  inode.Flags = ext::kInodeFlagExtents;
  return inode;
}

DataBlocks Walk(const ext::Inode& inode, MemoryVolume& volume, uint64_t totalBlocks = 100000) {
  DataBlocks runs;
  ext::CollectRuns(inode, {kBlock, totalBlocks}, volume.Reader(), runs);
  return runs;
}


TEST(ExtRuns, BlockMaps) {
  struct Case {
    const char* name;
    uint64_t size;
    std::vector<uint32_t> pointers;
    DataBlocks expected;
  };
  const Case cases[] = {
      // 10,000 bytes take three blocks: the fourth pointer is not read.
      {"10,000-byte file", 10000, {500, 501, 700, 900}, {{500, 2}, {700, 1}}},
      {"holes among direct pointers", 5 * kBlock, {10, 0, 0, 11, 12}, {{10, 1}, {0, 2}, {11, 2}}},
      {"pointer equal to the volume's size ends the walk", 3 * kBlock, {10, 100000, 12}, {{10, 1}}},
      // All 12 direct pointers and the single indirect pointer 0: one hole run.
      {"only holes", 20 * kBlock, {}, {{0, 20}}},
      {"empty file", 0, {10}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryVolume v;
    EXPECT_EQ(Walk(MapInode(c.size, c.pointers), v), c.expected);
  }
}

TEST(ExtRuns, IndirectLevels) {
  MemoryVolume v;
  // Single indirect block 50: pointers 60, 61, then 0 (a hole) and 70.
  auto& single = v.Block(50);
  Put(single, 0, 60, 4);
  Put(single, 4, 61, 4);
  Put(single, 12, 70, 4);
  std::vector<uint32_t> direct(12, 0);
  direct.push_back(50);
  EXPECT_EQ(Walk(MapInode((12 + 4) * uint64_t{kBlock}, direct), v), (DataBlocks{{0, 12}, {60, 2}, {0, 1}, {70, 1}}));
  // A zero double-indirect pointer stands for 1024 × 1024 blocks of hole, cut at the file's end; the triple
  // indirect block after it is read.
  auto& triple = v.Block(80);
  Put(triple, 0, 81, 4);
  auto& dbl = v.Block(81);
  Put(dbl, 0, 82, 4);
  auto& leaf = v.Block(82);
  Put(leaf, 0, 90, 4);
  const uint64_t before = 12 + 1024 + 1024 * 1024;
  std::vector<uint32_t> sparse(12, 0);
  sparse.push_back(0);
  sparse.push_back(0);
  sparse.push_back(80);
  EXPECT_EQ(Walk(MapInode((before + 1) * kBlock, sparse), v), (DataBlocks{{0, static_cast<int64_t>(before)}, {90, 1}}));
}

TEST(ExtRuns, DamagedBlockMapsEndInBoundedTime) {
  MemoryVolume v;
  // A single indirect block whose pointers all name itself, and a triple indirect block whose every pointer
  // names one double indirect block: each block is followed once.
  auto& self = v.Block(50);
  for (uint32_t i = 0; i < kBlock / 4; ++i) Put(self, 4 * i, 50, 4);
  std::vector<uint32_t> p(12, 0);
  p.push_back(51);
  p.push_back(0);
  p.push_back(52);
  auto& single = v.Block(51);
  for (uint32_t i = 0; i < kBlock / 4; ++i) Put(single, 4 * i, 0, 4);
  auto& triple = v.Block(52);
  for (uint32_t i = 0; i < kBlock / 4; ++i) Put(triple, 4 * i, 50, 4);
  // 1 TiB: within what a map of 4 KiB blocks can address, so the size is not itself damage.
  const DataBlocks runs = Walk(MapInode(uint64_t{1} << 40, p), v);
  EXPECT_LT(v.reads, 10);
  ASSERT_FALSE(runs.empty());
  // A pointer beyond the volume ends the walk.
  MemoryVolume w;
  auto& far = w.Block(50);
  Put(far, 0, 60, 4);
  Put(far, 4, 200000, 4);
  std::vector<uint32_t> q(12, 0);
  q.push_back(50);
  EXPECT_EQ(Walk(MapInode(20 * uint64_t{kBlock}, q), w), (DataBlocks{{0, 12}, {60, 1}}));
}

TEST(ExtRuns, ExtentLeaves) {
  struct Extent {
    uint32_t logical;
    uint16_t len;
    uint64_t start;
  };
  struct Case {
    const char* name;
    uint64_t size;
    std::vector<Extent> extents;
    DataBlocks expected;
  };
  const Case cases[] = {
      {"a gap between extents is a hole", 11 * kBlock, {{0, 2, 300}, {10, 1, 500}}, {{300, 2}, {0, 8}, {500, 1}}},
      {"adjacent extents merge", 5 * kBlock, {{0, 2, 300}, {2, 3, 302}}, {{300, 5}}},
      // ee_len 32769: one unwritten block, read as zeros but allocated.
      {"unwritten extent", 3 * kBlock, {{0, 1, 300}, {1, 32769, 301}, {2, 1, 302}}, {{300, 1}, {0, 1, 301}, {302, 1}}},
      {"no entries: the whole file is a hole", 7 * kBlock, {}, {{0, 7}}},
      {"blocks past the last extent are a hole", 6 * kBlock, {{0, 2, 300}}, {{300, 2}, {0, 4}}},
      {"start beyond the volume ends the walk", 6 * kBlock, {{0, 2, 300}, {2, 1, 100000}}, {{300, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryVolume v;
    ext::Inode inode = ExtentInode(c.size);
    PutHeader(inode.Block, static_cast<uint16_t>(c.extents.size()), 0);
    for (size_t i = 0; i < c.extents.size(); ++i)
      PutLeaf(inode.Block, static_cast<int>(i), c.extents[i].logical, c.extents[i].len, c.extents[i].start);
    EXPECT_EQ(Walk(inode, v), c.expected);
  }
}

TEST(ExtRuns, ExtentTrees) {
  MemoryVolume v;
  // Root of depth 1 with two leaves.
  ext::Inode inode = ExtentInode(6 * kBlock);
  PutHeader(inode.Block, 2, 1);
  PutIndex(inode.Block, 0, 40);
  PutIndex(inode.Block, 1, 41);
  PutHeader(v.Block(40).data(), 1, 0);
  PutLeaf(v.Block(40).data(), 0, 0, 3, 1000);
  PutHeader(v.Block(41).data(), 1, 0);
  PutLeaf(v.Block(41).data(), 0, 3, 3, 2000);
  EXPECT_EQ(Walk(inode, v), (DataBlocks{{1000, 3}, {2000, 3}}));

  // eh_depth 6 in the root: no runs.
  ext::Inode deep = ExtentInode(6 * kBlock);
  PutHeader(deep.Block, 1, 6);
  PutIndex(deep.Block, 0, 40);
  EXPECT_TRUE(Walk(deep, v).empty());

  // A node that names itself as its child: its depth does not fall, the walk stops.
  ext::Inode self = ExtentInode(6 * kBlock);
  PutHeader(self.Block, 1, 2);
  PutIndex(self.Block, 0, 50);
  PutHeader(v.Block(50).data(), 1, 1);
  PutIndex(v.Block(50).data(), 0, 50);
  EXPECT_TRUE(Walk(self, v).empty());

  // Index entries that all name one child: it is walked once.
  MemoryVolume w;
  ext::Inode shared = ExtentInode(uint64_t{1} << 40);
  PutHeader(shared.Block, 4, 2);
  for (int i = 0; i < 4; ++i) PutIndex(shared.Block, i, 60);
  auto& mid = w.Block(60);
  PutHeader(mid.data(), 340, 1);
  for (int i = 0; i < 340; ++i) PutIndex(mid.data(), i, 61);
  PutHeader(w.Block(61).data(), 1, 0);
  PutLeaf(w.Block(61).data(), 0, 0, 1, 7);
  const DataBlocks runs = Walk(shared, w);
  EXPECT_EQ(w.reads, 2);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0], (DataBlock{7, 1, 0}));

  // A child beyond the volume ends the walk.
  ext::Inode far = ExtentInode(6 * kBlock);
  PutHeader(far.Block, 1, 1);
  PutIndex(far.Block, 0, 100000);
  EXPECT_TRUE(Walk(far, v).empty());
}

TEST(ExtFormat, DirectoryStartPattern) {
  std::vector<uint8_t> b(24, 0);
  const uint8_t pattern[24] = {11, 0, 0, 0, 12, 0, 1, 2, '.', 0, 0, 0, 2, 0, 0, 0, 0xF4, 0x0F, 2, 2, '.', '.', 0, 0};
  std::copy(pattern, pattern + 24, b.begin());
  EXPECT_TRUE(ext::IsDirectoryBlockStart(b.data(), b.size(), 0));
  // A ".." record without a file type (volumes without the filetype feature).
  b[19] = 0;
  EXPECT_FALSE(ext::IsDirectoryBlockStart(b.data(), b.size(), 0));
  EXPECT_FALSE(ext::IsDirectoryBlockStart(b.data(), 23, 0));
}

}  // namespace
