// The JBD2 decoders and the journal walk over journals built here in memory: tag sizes for every feature
// combination, descriptor tags, pending targets, commit blocks, the end after zero blocks, the bound on the
// blocks scanned, crafted superblocks and descriptors, and inode-table blocks across flexible groups.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/unix/ext_journal.h"
#include "tests/engine/unix/ext_journal_support.h"

namespace {

using namespace ext::jbd2;

using extjournaltest::Journal;
using extjournaltest::PutBe16;
using extjournaltest::PutBe32;

TEST(ExtJournalFormat, TagSizesFollowTheFeatures) {
  struct Case {
    uint32_t incompat;
    int size;
  };
  // 0x20 is a later feature (fast commits) that does not change the tags.
  for (const Case& c : {Case{0, 8}, Case{kIncompat64Bit, 12}, Case{kIncompatCsumV3, 16},
                        Case{kIncompatCsumV3 | kIncompat64Bit, 16}, Case{0x30, 16}, Case{kIncompatCsumV2, 10},
                        Case{kIncompatCsumV2 | kIncompat64Bit, 14}}) {
    SCOPED_TRACE(c.incompat);
    EXPECT_EQ(TagSize(FeaturesOf(c.incompat)), c.size);
  }
}

TEST(ExtJournalFormat, SuperblockNeedsTheSignatureAndASuperblockType) {
  Journal j(4096, kIncompat64Bit | kIncompatCsumV3, 32768);
  Superblock sb;
  ASSERT_TRUE(ReadSuperblock(j.Blocks[0].data(), j.Blocks[0].size(), sb));
  EXPECT_EQ(sb.BlockSize, 4096u);
  EXPECT_EQ(sb.MaxLen, 32768u);
  EXPECT_EQ(sb.FeatureIncompat, kIncompat64Bit | kIncompatCsumV3);
  std::vector<uint8_t> b = j.Blocks[0];
  PutBe32(b, 4, kSuperblockV1);
  EXPECT_TRUE(ReadSuperblock(b.data(), b.size(), sb));
  PutBe32(b, 4, kDescriptorBlock);
  EXPECT_FALSE(ReadSuperblock(b.data(), b.size(), sb));
  b = j.Blocks[0];
  b[0] = 0xC1;
  EXPECT_FALSE(ReadSuperblock(b.data(), b.size(), sb));
  EXPECT_FALSE(ReadSuperblock(j.Blocks[0].data(), 1023, sb));
}

TEST(ExtJournalFormat, SixtyFourBitTagsAreTwelveBytesAndTwentyEightWithTheirUuid) {
  Journal j(1024, kIncompat64Bit);
  j.Descriptor({0x100000005ull, 6, 0x200000007ull});
  std::vector<uint64_t> targets;
  ParseDescriptorBlock(j.Blocks[1].data(), 1024, FeaturesOf(kIncompat64Bit), targets);
  EXPECT_EQ(targets, (std::vector<uint64_t>{0x100000005ull, 6, 0x200000007ull}));
  // The first tag (no same-UUID flag) takes 12 + 16 bytes: the second starts at 12 + 28.
  EXPECT_EQ(j.Blocks[1][12 + 28 + 3], 6);
  EXPECT_EQ(j.Blocks[1][12 + 28 + 12 + 3], 7);
  // Without the 64-bit feature the high words are not read and tags are 8 bytes.
  Journal narrow(1024, 0);
  narrow.Descriptor({5, 6, 7});
  targets.clear();
  ParseDescriptorBlock(narrow.Blocks[1].data(), 1024, FeaturesOf(0), targets);
  EXPECT_EQ(targets, (std::vector<uint64_t>{5, 6, 7}));
  EXPECT_EQ(narrow.Blocks[1][12 + 24 + 3], 6);
}

TEST(ExtJournalFormat, ChecksumV2TagsAreSizedAsJbd2Does) {
  for (uint32_t incompat : {kIncompatCsumV2, kIncompatCsumV2 | kIncompat64Bit}) {
    SCOPED_TRACE(incompat);
    Journal j(1024, incompat);
    j.Descriptor({11, 12, 13, 14});
    std::vector<uint64_t> targets;
    ParseDescriptorBlock(j.Blocks[1].data(), 1024, FeaturesOf(incompat), targets);
    EXPECT_EQ(targets, (std::vector<uint64_t>{11, 12, 13, 14}));
  }
}

TEST(ExtJournalFormat, TagsNeverRunPastTheBlock) {
  struct Case {
    const char* name;
    uint32_t incompat;
    size_t most;  // tags the block can hold
  };
  // Every tag has the same-UUID flag and none the last-tag flag: the walk ends where the block does
  // (in front of the 4-byte checksum tail with a checksum feature).
  for (const Case& c : {Case{"8-byte tags", 0, (1024 - 12) / 8}, Case{"12-byte tags", kIncompat64Bit, (1024 - 12) / 12},
                        Case{"16-byte tags", kIncompatCsumV3 | kIncompat64Bit, (1024 - 12 - 4) / 16},
                        Case{"14-byte tags", kIncompatCsumV2 | kIncompat64Bit, (1024 - 12 - 4) / 14}}) {
    SCOPED_TRACE(c.name);
    const Features f = FeaturesOf(c.incompat);
    std::vector<uint8_t> b(1024, 0);
    Journal::Header(b, kDescriptorBlock);
    for (size_t at = kHeaderSize; at + 4 <= b.size(); at += static_cast<size_t>(TagSize(f))) {
      PutBe32(b, at, 0x0A0B0C0D);
      if (f.CsumV3) {
        if (at + 8 <= b.size()) PutBe32(b, at + 4, kFlagSameUuid);
      } else if (at + 8 <= b.size()) {
        PutBe16(b, at + 6, kFlagSameUuid);
      }
    }
    std::vector<uint64_t> targets;
    ParseDescriptorBlock(b.data(), b.size(), f, targets);
    EXPECT_EQ(targets.size(), c.most);
    // A block of 0xFF: no same-UUID flag, so each tag is followed by a UUID; still bounded by the block.
    std::vector<uint8_t> ff(1024, 0xFF);
    targets.clear();
    ParseDescriptorBlock(ff.data(), ff.size(), f, targets);
    EXPECT_EQ(targets.size(), 1u);  // 0xFF flags carry the last-tag flag
  }
}

TEST(ExtJournalFormat, CopiesFollowTheirDescriptorInOrder) {
  Journal j(1024, kIncompat64Bit | kIncompatCsumV3);
  j.Descriptor({100, 200, 300});
  j.Data(0xA1);
  j.Data(0xA2);
  j.Data(0xA3);
  j.Commit();
  j.Data(0xEE);  // outside any transaction: passed over
  j.Descriptor({400});
  j.Data(0xB1);
  j.Commit();
  EXPECT_EQ(j.Scan(), (std::vector<Journal::Copy>{{2, 100, 0xA1}, {3, 200, 0xA2}, {4, 300, 0xA3}, {8, 400, 0xB1}}));
}

TEST(ExtJournalFormat, ACommitBlockEmptiesThePendingTargets) {
  Journal j(1024, 0);
  j.Descriptor({100, 200, 300});
  j.Data(0xA1);
  j.Commit();    // before 200 and 300 were used up
  j.Data(0xCC);  // not a copy of 200
  j.Descriptor({500});
  j.Data(0xB1);
  EXPECT_EQ(j.Scan(), (std::vector<Journal::Copy>{{2, 100, 0xA1}, {6, 500, 0xB1}}));
}

TEST(ExtJournalFormat, SixteenZeroBlocksEndTheScan) {
  Journal j(1024, kIncompat64Bit);
  j.Descriptor({100});
  j.Data(0xA1);
  j.Commit();
  j.Zeros(15);
  j.Descriptor({200});  // fifteen zeros do not end it
  j.Data(0xA2);
  j.Commit();
  j.Zeros(16);
  j.Descriptor({300});  // sixteen do, though more transactions follow
  j.Data(0xA3);
  j.Commit();
  ScanResult r;
  EXPECT_EQ(j.Scan(&r), (std::vector<Journal::Copy>{{2, 100, 0xA1}, {20, 200, 0xA2}}));
  EXPECT_TRUE(r.EndedByZeros);
  EXPECT_EQ(r.LastBlock, 22u + 15u);
  // An all-zero copy uses up its target (and counts as a zero block).
  Journal z(1024, 0);
  z.Descriptor({100, 200});
  z.Zeros(1);
  z.Data(0xA2);
  EXPECT_EQ(z.Scan(), (std::vector<Journal::Copy>{{2, 100, 0}, {3, 200, 0xA2}}));
}

TEST(ExtJournalFormat, FlagsThirtyReadSixteenByteTags) {
  Journal j(4096, 0x30);
  j.Descriptor({7001, 7002});
  j.Data(0xA1);
  j.Data(0xA2);
  j.Commit();
  EXPECT_EQ(j.Scan(), (std::vector<Journal::Copy>{{2, 7001, 0xA1}, {3, 7002, 0xA2}}));
}

TEST(ExtJournalFormat, AHundredThousandBlockJournalIsScannedToBlock32767) {
  // Built on demand: a transaction of one copy every three blocks, 100,000 blocks of 1 KiB.
  Journal j(1024, 0, 100000);
  const Superblock sb = j.Super();
  const uint64_t length = ScanLength(sb, int64_t{100000} * 1024);
  EXPECT_EQ(length, 32768u);
  uint64_t highest = 0;
  uint64_t calls = 0;
  const PieceReader read = [&](uint64_t first, uint64_t count, std::vector<uint8_t>& buffer) {
    ++calls;
    highest = std::max(highest, first + count - 1);
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t b = first + i;
      std::vector<uint8_t> block(1024, static_cast<uint8_t>(0x40 + b % 7));
      if (b % 3 == 1) {
        Journal::Header(block, kDescriptorBlock);
        std::fill(block.begin() + kHeaderSize, block.end(), 0);
        PutBe32(block, kHeaderSize, static_cast<uint32_t>(b));
        PutBe16(block, kHeaderSize + 6, kFlagLastTag);
      } else if (b % 3 == 0) {
        Journal::Header(block, 2);
      }
      std::memcpy(buffer.data() + i * 1024, block.data(), 1024);
    }
    return static_cast<size_t>(count * 1024);
  };
  uint64_t copies = 0;
  const ScanResult r = ScanJournal(sb, length, 1 << 20, read,
                                   [&](uint64_t j, const uint8_t*, size_t, uint64_t target) {
                                     EXPECT_EQ(target + 1, j);
                                     ++copies;
                                   },
                                   nullptr);
  EXPECT_EQ(highest, 32767u);
  EXPECT_EQ(r.LastBlock, 32767u);
  EXPECT_EQ(copies, 32767u / 3);
  // Read in pieces of 1 MiB, not block by block.
  EXPECT_EQ(calls, 32u);
  // The journal inode's size bounds the scan as well.
  EXPECT_EQ(ScanLength(sb, 5000 * 1024 + 100), 5000u);
}

TEST(ExtJournalFormat, CraftedSuperblocksEndTheScanAtOnce) {
  for (uint32_t blockSize : {0u, 512u, 65537u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(blockSize);
    Superblock sb;
    sb.BlockType = kSuperblockV2;
    sb.BlockSize = blockSize;
    sb.MaxLen = 0xFFFFFFFF;
    EXPECT_EQ(ScanLength(sb, INT64_MAX), 0u);
    int calls = 0;
    const ScanResult r = ScanJournal(
        sb, 1000, 1 << 20,
        [&](uint64_t, uint64_t, std::vector<uint8_t>&) -> size_t {
          ++calls;
          return 0;
        },
        nullptr, nullptr);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(r.LastBlock, 0u);
  }
  // A 64 KiB block size is accepted.
  Superblock sb;
  sb.BlockSize = 65536;
  sb.MaxLen = 10;
  EXPECT_EQ(ScanLength(sb, int64_t{1} << 30), 10u);
}

TEST(ExtJournalFormat, DescriptorsWithoutALastTagStayBounded) {
  // Every block a descriptor of 0xFF-filled tags without the last-tag flag: each yields at most what the block
  // holds, and the next descriptor (a JBD2 block) empties the list again.
  Journal j(1024, kIncompat64Bit);
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> b(1024, 0xFF);
    Journal::Header(b, kDescriptorBlock);
    for (size_t at = kHeaderSize; at + 12 <= b.size(); at += 12) PutBe16(b, at + 6, kFlagSameUuid);
    j.Blocks.push_back(b);
  }
  const auto start = std::chrono::steady_clock::now();
  ScanResult r;
  EXPECT_TRUE(j.Scan(&r).empty());
  EXPECT_EQ(r.LastBlock, 200u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ExtJournalFormat, CancellingEndsTheScan) {
  Journal j(1024, 0);
  for (int i = 0; i < 50; ++i) j.Data(0x11);
  const Superblock sb = j.Super();
  uint64_t seen = 0;
  const ScanResult r = ScanJournal(
      sb, ScanLength(sb, j.Bytes()), 4096,
      [&](uint64_t first, uint64_t count, std::vector<uint8_t>& buffer) {
        for (uint64_t i = 0; i < count; ++i) std::memcpy(buffer.data() + i * 1024, j.Blocks[first + i].data(), 1024);
        return static_cast<size_t>(count * 1024);
      },
      nullptr, [&](uint64_t block) { return ++seen, block < 10; });
  EXPECT_TRUE(r.Cancelled);
  EXPECT_EQ(seen, 10u);
}

TEST(ExtJournalFormat, InodeTableBlocksAcrossAFlexibleGroup) {
  // 16 groups per flexible group, 2048 inodes of 256 bytes per group, 4 KiB blocks: a group's table is 128
  // blocks, and the tables of groups 16..31 start at group 16's.
  TExtXInfo info;
  info.BlockSize = 4096;
  info.BlocksPerGroup = 32768;
  info.InodesPerGroup = 2048;
  info.InodeSize = 256;
  info.FlexibleBlockGroupsSize = 16;
  info.Groups.resize(32);
  info.Groups[0].InodesLocation = 1000;
  info.Groups[16].InodesLocation = 16 * 32768 + 1000;
  struct Case {
    const char* name;
    uint64_t block;
    uint64_t firstInode;
  };
  for (const Case& c : {
           Case{"first block of the first table", 1000, 1},
           Case{"second block", 1001, 17},
           Case{"first block of the 5th group's table", 1000 + 4 * 128, 4 * 2048 + 1},
           Case{"a block inside the 5th group's table", 1000 + 4 * 128 + 3, 4 * 2048 + 3 * 16 + 1},
           Case{"last block of the flexible group's tables", 1000 + 16 * 128 - 1, 16 * 2048 - 15},
           Case{"behind the tables", 1000 + 16 * 128, 0},
           Case{"in front of the tables", 999, 0},
           Case{"second flexible group", 16 * 32768 + 1000 + 128, 16 * 2048 + 2048 + 1},
           Case{"beyond the group table", 32ull * 32768 + 5, 0},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstInodeOfTableBlock(c.block, info), c.firstInode);
  }
}

}  // namespace
