// The ReiserFS record parsers on crafted bytes: superblock checks, node heads, child pointers, item heads in
// both key formats, stat data in both layouts and directory items, each kept inside its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/unix/reiserfs.h"
#include "engine/unix/reiserfs_format.h"
#include "tests/engine/unix/reiserfs_test_support.h"

namespace {

using reisertest::PutLe;

// Lays out a 204-byte superblock with the fields the reader checks: block count at 0, root block
// 18 at 8, block size at 44, a signature of up to 12 bytes at 52, tree height at 68, bitmap count
// at 70 and format version at 72.
std::vector<uint8_t> SuperblockBytes(uint32_t blocks, uint32_t blockSize, uint16_t height, uint16_t bitmaps,
                                     uint16_t version, const std::vector<uint8_t>& signature) {
  std::vector<uint8_t> b(204, 0);
  PutLe(b, 0, blocks, 4);
  PutLe(b, 8, 18, 4);
  PutLe(b, 44, blockSize, 2);
  std::memcpy(b.data() + 52, signature.data(), std::min<size_t>(12, signature.size()));
  PutLe(b, 68, height, 2);
  PutLe(b, 70, bitmaps, 2);
  PutLe(b, 72, version, 2);
  // The label has leading spaces and bytes after its NUL, so getting "my label" back means the
  // reader trims the front and stops at the NUL.
  std::memcpy(b.data() + 100, "  my label\0junk", 15);
  return b;
}

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Each case builds one superblock and runs both detection paths over it, since they judge the
// signature differently.
TEST(ReiserFormat, SuperblockChecks) {
  struct Case {
    const char* name;
    uint32_t blocks, blockSize;
    uint16_t height, bitmaps, version;
    std::vector<uint8_t> signature;
    bool partition;  // IsPartition (signature to the first NUL)
    bool info;       // GetDriveInfo (all 12 bytes)
  } cases[] = {
      {"3.6", 2048, 4096, 3, 1, 2, Text("ReIsEr2Fs"), true, true},
      {"lower case", 2048, 4096, 3, 1, 2, Text("reiserfs"), true, true},
      {"behind other bytes", 2048, 4096, 3, 1, 2, Text("xyzReIsEr3Fs"), true, true},
      {"version 0", 2048, 4096, 3, 1, 0, Text("ReIsEr2Fs"), false, false},
      {"version 0 in lower case", 2048, 4096, 3, 1, 0, Text("reiserfs"), false, false},
      {"version 0 of format 3.5", 2048, 4096, 3, 1, 0, Text("ReIsErFs"), true, true},
      {"version 0 of format 3.5, relocated journal", 2048, 4096, 3, 1, 0, Text("ReIsEr3Fs"), true, true},
      {"no blocks", 0, 4096, 3, 1, 2, Text("ReIsEr2Fs"), false, false},
      {"no height", 2048, 4096, 0, 1, 2, Text("ReIsEr2Fs"), false, false},
      {"no bitmaps", 2048, 4096, 3, 0, 2, Text("ReIsEr2Fs"), false, false},
      {"block size 0", 2048, 0, 3, 1, 2, Text("ReIsEr2Fs"), false, false},
      {"block size 3000", 2048, 3000, 3, 1, 2, Text("ReIsEr2Fs"), false, false},
      {"block size 256", 2048, 256, 3, 1, 2, Text("ReIsEr2Fs"), false, false},
      {"block size 512", 2048, 512, 3, 1, 2, Text("ReIsEr2Fs"), true, true},
      {"other signature", 2048, 4096, 3, 1, 2, Text("ReIzErFs"), false, false},
      {"signature behind a NUL", 2048, 4096, 3, 1, 2, {'a', 0, 'R', 'E', 'I', 'S', 'E', 'R'}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's superblock fields come straight from the table, so a single changed field decides
    // each outcome.
    const std::vector<uint8_t> b = SuperblockBytes(c.blocks, c.blockSize, c.height, c.bitmaps, c.version, c.signature);
    // 100 zero bytes put the superblock at offset 100, so each check must read relative to the
    // offset it is given, not from the buffer's start.
    TByteDynArray buf(100, 0);
    buf.insert(buf.end(), b.begin(), b.end());
    EXPECT_EQ(ReiserFSReader.IsPartition(buf, 100), c.partition);
    TDriveInfo d;
    d.BytesPerSector = 512;
    EXPECT_EQ(ReiserFSReader.GetDriveInfo(&d, buf, 100), c.info);
    if (c.info) {
      EXPECT_EQ(d.ReiserFSInfo.RootBlock, 18u);
      // For the 3.6 case, 2048 blocks of 4096 bytes over 512-byte sectors give 16384 sectors.
      EXPECT_EQ(d.SectorsCount, int64_t{c.blocks} * c.blockSize / 512);
      // A format 3.5 superblock has no label: its object id map lies where a 3.6 one keeps it.
      EXPECT_EQ(d.VolumeName, c.version > 0 ? "my label" : "");
    }
  }
  // A superblock cut off by the buffer's end is no superblock.
  const std::vector<uint8_t> b = SuperblockBytes(2048, 4096, 3, 1, 2, Text("ReIsEr2Fs"));
  // Only the first 100 of the 204 superblock bytes are present at offset 0.
  EXPECT_FALSE(ReiserFSReader.IsPartition(TByteDynArray(b.begin(), b.begin() + 100), 0));
  // At offset 200 just 4 bytes remain, and a negative offset is refused as well.
  EXPECT_FALSE(ReiserFSReader.IsPartition(TByteDynArray(b.begin(), b.end()), 200));
  EXPECT_FALSE(ReiserFSReader.IsPartition(TByteDynArray(b.begin(), b.end()), -1));
}

// GetDriveInfo keeps a sector count the drive already has, while the cluster size still comes from
// the superblock.
TEST(ReiserFormat, KnownSectorCountIsKept) {
  const std::vector<uint8_t> b = SuperblockBytes(2048, 4096, 3, 1, 2, Text("ReIsEr2Fs"));
  TDriveInfo d;
  d.BytesPerSector = 512;
  d.SectorsCount = 12345;
  ASSERT_TRUE(ReiserFSReader.GetDriveInfo(&d, TByteDynArray(b.begin(), b.end()), 0));
  EXPECT_EQ(d.SectorsCount, 12345);
  // 4096-byte blocks over 512-byte sectors make 8 sectors per cluster.
  EXPECT_EQ(d.DefaultSectorsPerCluster, 8);
}

// A node head is the first 24 bytes of a block: level, item count and free space, with bytes 8
// through 23 required to be zero.
TEST(ReiserFormat, NodeHead) {
  struct Case {
    const char* name;
    uint16_t level, count, free;
    int dirtyByte;  // -1 none, else offset 8..23 made non-zero
    uint32_t blockSize;
    bool valid;
  } cases[] = {
      {"leaf", 1, 3, 100, -1, 4096, true},
      {"no items", 1, 0, 100, -1, 4096, false},
      {"count beyond the block", 1, 171, 100, -1, 4096, false},
      {"count 65535 without a block size", 1, 65535, 100, -1, 0, true},
      {"free space of a whole block", 1, 3, 4096, -1, 4096, false},
      {"byte 8 set", 1, 3, 100, 8, 4096, false},
      {"byte 23 set", 2, 3, 100, 23, 4096, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b(64, 0);
    PutLe(b, 0, c.level, 2);
    PutLe(b, 2, c.count, 2);
    PutLe(b, 4, c.free, 2);
    if (c.dirtyByte >= 0) b[static_cast<size_t>(c.dirtyByte)] = 1;
    // Level and count are checked in every case, so they come back even from a head judged
    // invalid.
    const reiserfs::NodeHead h = reiserfs::ReadNodeHead(b.data(), b.size(), 0, c.blockSize);
    EXPECT_EQ(h.Valid, c.valid);
    EXPECT_EQ(h.Level, c.level);
    EXPECT_EQ(h.Count, c.count);
  }
  // 20 bytes cannot hold the 24-byte head.
  std::vector<uint8_t> shortBuf(20, 0);
  EXPECT_FALSE(reiserfs::ReadNodeHead(shortBuf.data(), shortBuf.size(), 0, 0).Valid);
}

TEST(ReiserFormat, PointersTakeStaleOnesUpToTheFirstZero) {
  std::vector<uint8_t> b(512, 0);
  // Past the 24-byte head come the keys, 16 bytes each, then pointers of 8 bytes whose first 4
  // hold a block number.
  const size_t start = 24 + 16 * 2;  // two keys, three used pointers
  const uint32_t blocks[] = {7, 0, 9, 11, 12, 0, 13};
  for (size_t i = 0; i < 7; ++i) PutLe(b, start + 8 * i, blocks[i], 4);
  // Count 2 means three pointers in use (7, 0, 9): the zero among them is dropped, then the stale
  // 11 and 12 beyond them are kept until the zero in the sixth slot, so 13 is never read.
  EXPECT_EQ(reiserfs::ReadPointers(b.data(), b.size(), 0, 2), (std::vector<uint32_t>{7, 9, 11, 12}));
  // A count far beyond the block reads nothing outside it.
  EXPECT_TRUE(reiserfs::ReadPointers(b.data(), b.size(), 0, 65535).empty());
}

TEST(ReiserFormat, ItemHeadsInBothKeyFormats) {
  struct Case {
    bool oldKey;
    uint32_t type;  // what is stored: uniqueness (old) or the top nibble (new)
    reiserfs::ItemKind kind;
  } cases[] = {
      {true, 0, reiserfs::ItemKind::Stat},          {true, 0xFFFFFFFE, reiserfs::ItemKind::Indirect},
      {true, 0xFFFFFFFF, reiserfs::ItemKind::Direct}, {true, 500, reiserfs::ItemKind::Directory},
      {true, 7, reiserfs::ItemKind::Other},         {false, 0, reiserfs::ItemKind::Stat},
      {false, 1, reiserfs::ItemKind::Indirect},     {false, 2, reiserfs::ItemKind::Direct},
      {false, 3, reiserfs::ItemKind::Directory},    {false, 15, reiserfs::ItemKind::Other},
  };
  for (const Case& c : cases) {
    // A zeroed 24-byte node head, one 24-byte item head at offset 24 and one spare byte.
    std::vector<uint8_t> b(24 + 24 + 1, 0);
    // The item key starts with the parent id at 24 and the object id at 28.
    PutLe(b, 24, 5, 4);
    PutLe(b, 28, 77, 4);
    if (c.oldKey) {
      // An old key keeps its type as a 32-bit uniqueness at 36: 0 stat, 0xFFFFFFFE indirect,
      // 0xFFFFFFFF direct, 500 directory, anything else other.
      PutLe(b, 36, c.type, 4);
    } else {
      // A new key packs the type into the top 4 bits of one 64-bit value whose low bits hold the
      // offset, here 4097.
      PutLe(b, 32, uint64_t{c.type} << 60 | 4097, 8);
    }
    PutLe(b, 40, 2, 2);
    PutLe(b, 42, 44, 2);
    PutLe(b, 44, 4000, 2);
    // The version field at 46 selects which key format is decoded.
    PutLe(b, 46, c.oldKey ? 0 : 1, 2);
    const auto items = reiserfs::ReadItemHeads(b.data(), b.size(), 0, 1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Kind, c.kind) << c.oldKey << " " << c.type;
    EXPECT_EQ(items[0].ParentId, 5u);
    EXPECT_EQ(items[0].ObjectId, 77u);
    EXPECT_EQ(items[0].Length, 44);
    EXPECT_EQ(items[0].Location, 4000);
    // The item spans bytes 4000 to 4044, so it fits a 4096-byte block but not one of 4000.
    EXPECT_FALSE(reiserfs::IsItemInside(items[0], 4000));
    EXPECT_TRUE(reiserfs::IsItemInside(items[0], 4096));
  }
  // An item count of 65535 reads only the heads inside the buffer.
  std::vector<uint8_t> b(4096, 0);
  // (4096 - 24) / 24 leaves room for 169 whole heads after the node head.
  EXPECT_EQ(reiserfs::ReadItemHeads(b.data(), b.size(), 0, 65535).size(), 169u);
}

TEST(ReiserFormat, StatDataLayouts) {
  reiserfs::StatData sd;
  // The 44-byte layout carries a size past 32 bits: 123456789012 exceeds 2^32.
  ASSERT_TRUE(reiserfs::ReadStatData(reisertest::StatData(false, 123456789012, 1700000000).data(), 44, sd));
  EXPECT_EQ(sd.Type, reiserfs::ObjectType::Regular);
  EXPECT_EQ(sd.Size, 123456789012u);
  EXPECT_EQ(sd.Modified, 1700000000u);
  // In the 32-byte layout the one time value the helper takes shows up as both the accessed and
  // the changed time.
  ASSERT_TRUE(reiserfs::ReadStatData(reisertest::StatData(true, 4096, 1600000000, true).data(), 32, sd));
  EXPECT_EQ(sd.Type, reiserfs::ObjectType::Directory);
  EXPECT_EQ(sd.Size, 4096u);
  EXPECT_EQ(sd.Accessed, 1600000000u);
  EXPECT_EQ(sd.Changed, 1600000000u);
  ASSERT_TRUE(reiserfs::ReadStatData(reisertest::StatData(false, 9, 1, false, 10).data(), 44, sd));
  EXPECT_EQ(sd.Type, reiserfs::ObjectType::Other);  // a symbolic link
  // 20 bytes are too short for the 44-byte layout.
  EXPECT_FALSE(reiserfs::ReadStatData(reisertest::StatData(false, 9, 1).data(), 20, sd));
}

TEST(ReiserFormat, DirectoryItem) {
  const reisertest::Item it = reisertest::DirItem(1, 2, {{10, "a.txt"}, {11, "folder"}, {12, "x"}});
  // Entries come back in head order, each name cut from the body at its head's name location.
  const auto entries = reiserfs::ReadDirectoryItem(it.Body.data(), it.Body.size(), it.Count);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Name, "a.txt");
  EXPECT_EQ(entries[0].ObjectId, 10u);
  EXPECT_EQ(entries[1].Name, "folder");
  EXPECT_EQ(entries[2].Name, "x");
  // An entry count beyond the item reads the heads inside it only; a name location past its predecessor's
  // (a length of 0 or less) ends the entries.
  EXPECT_EQ(reiserfs::ReadDirectoryItem(it.Body.data(), it.Body.size(), 65535).size(), 3u);
  std::vector<uint8_t> broken = it.Body;
  PutLe(broken, 16 * 3 + 12, it.Body.size(), 2);
  // Only the first entry survives, so a bad location stops the reading rather than being skipped
  // over.
  EXPECT_EQ(reiserfs::ReadDirectoryItem(broken.data(), broken.size(), it.Count).size(), 1u);
}

TEST(ReiserFormat, JournalDescriptor) {
  std::vector<uint8_t> b(4096, 0);
  EXPECT_FALSE(reiserfs::IsJournalDescriptor(b.data(), b.size()));
  // A descriptor block is told by its magic 12 bytes before the block's end, here at 4084.
  std::memcpy(b.data() + 4096 - 12, "ReIsErLB", 8);
  EXPECT_TRUE(reiserfs::IsJournalDescriptor(b.data(), b.size()));
  // With a length of 8 there is no place 12 bytes from the end, so the check fails.
  EXPECT_FALSE(reiserfs::IsJournalDescriptor(b.data(), 8));
}

}  // namespace
