// The UFS decoders on buffers built here from the on-disk format: superblocks of both layouts in both byte
// orders with the bounds this reader accepts, the UFS1 group stagger, inode fields, and directory blocks with
// the deleted entries packed into the spare tail of live records.
#include "engine/unix/ufs_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ufs;

namespace {

// Writes the low n bytes of v in either byte order and grows b when the field ends past it. For
// example, 0x1234 with n = 2 is 34 12 little-endian and 12 34 big-endian.
void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int n, bool littleEndian) {
  if (b.size() < at + n) b.resize(at + n);
  for (int i = 0; i < n; ++i) {
    const int shift = littleEndian ? 8 * i : 8 * (n - 1 - i);
    b[at + i] = static_cast<uint8_t>(v >> shift);
  }
}

// The defaults give 8 fragments a block and 4 groups of 4096 fragments over 3 × 4096 + 1000 =
// 13288 fragments, so the last group is partial and 4 groups exactly cover the volume. Mask and
// Offset set the UFS1 stagger, which Offset 0 turns off.
struct Geometry {
  uint32_t BlockSize = 8192, FragmentSize = 1024, Groups = 4, InodesPerGroup = 256, PerGroup = 4096;
  int64_t Total = 3 * 4096 + 1000;
  uint32_t Mask = 0xFFFFFFFF, Offset = 0;
};

// A superblock of one layout and byte order.
std::vector<uint8_t> SuperblockBytes(bool ufs2, bool le, const Geometry& g = Geometry()) {
  // Fields common to both layouts: superblock, group descriptor and inode offsets 16, 24 and 32,
  // stagger offset and mask, group count, block and fragment sizes, and fragments per block. The
  // layouts differ in where the total, the free counts and the name go.
  std::vector<uint8_t> b(static_cast<size_t>(kSuperblockSize), 0);
  Put(b, 8, 16, 4, le);
  Put(b, 12, 24, 4, le);
  Put(b, 16, 32, 4, le);
  Put(b, 24, g.Offset, 4, le);
  Put(b, 28, g.Mask, 4, le);
  Put(b, 44, g.Groups, 4, le);
  Put(b, 48, g.BlockSize, 4, le);
  Put(b, 52, g.FragmentSize, 4, le);
  // With a fragment size of 0 the per-block count is written as 8 instead of dividing by zero.
  Put(b, 56, g.FragmentSize ? g.BlockSize / g.FragmentSize : 8, 4, le);
  Put(b, 124, 2, 4, le);
  Put(b, 184, g.InodesPerGroup, 4, le);
  Put(b, 188, g.PerGroup, 4, le);
  // The path is longer than 32 bytes, so the check below shows the whole path is read back rather
  // than a 32-byte prefix.
  const std::string mount = "/mnt/some/where/beyond/thirty-two/bytes";
  std::copy(mount.begin(), mount.end(), b.begin() + 212);
  if (ufs2) {
    const std::string name = "VOL";
    std::copy(name.begin(), name.end(), b.begin() + 680);
    Put(b, 1016, 700, 8, le);
    Put(b, 1024, 900, 8, le);
    Put(b, 1080, static_cast<uint64_t>(g.Total), 8, le);
  } else {
    Put(b, 36, static_cast<uint64_t>(g.Total), 4, le);
    Put(b, 196, 700, 4, le);
    Put(b, 200, 900, 4, le);
  }
  // The magic decides the layout: a read asking for the other layout, or reading in the other byte
  // order, rejects the block.
  Put(b, 1372, ufs2 ? kUFS2Magic : kUFS1Magic, 4, le);
  return b;
}

TEST(UfsFormat, SuperblockInEitherLayoutAndByteOrder) {
  // Each of the four layout and byte-order pairs must parse only under its own pair.
  for (bool ufs2 : {false, true})
    for (bool le : {true, false}) {
      SCOPED_TRACE(std::string(ufs2 ? "UFS2 " : "UFS1 ") + (le ? "le" : "be"));
      const auto b = SuperblockBytes(ufs2, le);
      Superblock sb;
      ASSERT_TRUE(ReadSuperblock(b.data(), b.size(), 0, ufs2, le, 512, sb));
      EXPECT_FALSE(ReadSuperblock(b.data(), b.size(), 0, !ufs2, le, 512, sb));
      EXPECT_FALSE(ReadSuperblock(b.data(), b.size(), 0, ufs2, !le, 512, sb));
      // Reads again so sb holds an accepted parse, whatever the two rejected calls left in it.
      ASSERT_TRUE(ReadSuperblock(b.data(), b.size(), 0, ufs2, le, 512, sb));
      EXPECT_TRUE(IsSaneSuperblock(sb));
      TUFSInfo info;
      FillInfo(sb, info);
      EXPECT_EQ(info.ByteOrder, le ? TByteOrder::boLittleEndian : TByteOrder::boBigEndian);
      // The info's BlockSize is the 1024-byte fragment, and FragCount is the 8192 / 1024 = 8
      // fragments per block.
      EXPECT_EQ(info.BlockSize, 1024u);
      EXPECT_EQ(info.FragCount, 8u);
      EXPECT_EQ(info.TotalBlocks, 3 * 4096 + 1000);
      EXPECT_EQ(info.TotalGroups, 4u);
      EXPECT_EQ(info.OffsetSuperblock, 16u);
      EXPECT_EQ(info.OffsetGroupDescriptor, 24u);
      EXPECT_EQ(info.OffsetInodes, 32u);
      EXPECT_EQ(info.Path, "/mnt/some/where/beyond/thirty-two/bytes");
      EXPECT_EQ(sb.FreeBlocks, 700);
      EXPECT_EQ(sb.FreeInodes, 900);
      EXPECT_EQ(sb.VolumeName, ufs2 ? "VOL" : "");
      EXPECT_TRUE(IsSaneInfo(info, ufs2));
      // Too short a span reads nothing.
      EXPECT_FALSE(ReadSuperblock(b.data(), b.size() - 1, 0, ufs2, le, 512, sb));
    }
}

TEST(UfsFormat, Ufs1FragmentSizeZeroTakesSectorsPerFragment) {
  Geometry g;
  // A UFS1 fragment size of 0 still parses as sane, with the fragment size taken from the 512-byte
  // sector size passed in.
  g.FragmentSize = 0;
  const auto b = SuperblockBytes(false, true, g);
  Superblock sb;
  ASSERT_TRUE(ReadSuperblock(b.data(), b.size(), 0, false, true, 512, sb));
  EXPECT_EQ(sb.FragmentSize, 1024u);  // 2 sectors per fragment
  EXPECT_TRUE(IsSaneSuperblock(sb));
}

// ReadSuperblock accepts every geometry here; only IsSaneSuperblock judges the bounds, in both
// layouts.
TEST(UfsFormat, GeometryBounds) {
  struct Case {
    const char* what;
    Geometry g;
    bool sane;
  };
  // Returns a default Geometry altered by one lambda, so each case states only what it changes.
  auto with = [](auto change) {
    Geometry g;
    change(g);
    return g;
  };
  // Worked bounds: 65536 / 8192 = 8 fragments a block, and 4 × 512 fragments fill 4 groups. 8192 /
  // 512 = 16 fragments a block is too many. 3 groups of 4096 hold 12288 < 13288 fragments. 4095 is
  // not a multiple of 8. 65544 group fragments need more bitmap bits than the 65536 of one
  // 8192-byte block.
  const Case cases[] = {
      {"the test volume", Geometry(), true},
      {"64 KiB blocks of 8 KiB", with([](Geometry& g) { g.BlockSize = 65536; g.FragmentSize = 8192; g.PerGroup = 512; g.Total = 4 * 512; }), true},
      {"fragment size 0", with([](Geometry& g) { g.FragmentSize = 0; g.BlockSize = 0; }), false},
      {"fragment size 2^31", with([](Geometry& g) { g.FragmentSize = 0x80000000u; }), false},
      {"fragments of 256 bytes", with([](Geometry& g) { g.FragmentSize = 256; g.BlockSize = 2048; }), false},
      {"16 fragments a block", with([](Geometry& g) { g.FragmentSize = 512; }), false},
      {"block of 128 KiB", with([](Geometry& g) { g.BlockSize = 131072; g.FragmentSize = 16384; }), false},
      {"block not a power of two", with([](Geometry& g) { g.BlockSize = 12288; }), false},
      {"group count 2^32 - 1", with([](Geometry& g) { g.Groups = 0xFFFFFFFFu; }), false},
      {"groups short of the volume", with([](Geometry& g) { g.Groups = 3; }), false},
      {"no groups", with([](Geometry& g) { g.Groups = 0; }), false},
      {"fragments per group not whole blocks", with([](Geometry& g) { g.PerGroup = 4095; }), false},
      {"group bitmap beyond a block", with([](Geometry& g) { g.PerGroup = 8192 * 8 + 8; g.Total = 4 * g.PerGroup; }), false},
      {"inode table beyond its group", with([](Geometry& g) { g.InodesPerGroup = 40000; }), false},
      {"no inodes", with([](Geometry& g) { g.InodesPerGroup = 0; }), false},
      {"stagger pushes the table out", with([](Geometry& g) { g.Mask = 0xFFFFFFF0u; g.Offset = 2000; }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool ufs2 : {false, true}) {
      const auto b = SuperblockBytes(ufs2, true, c.g);
      Superblock sb;
      ASSERT_TRUE(ReadSuperblock(b.data(), b.size(), 0, ufs2, true, 512, sb));
      // UFS2 is never staggered.
      const bool want = c.sane || (ufs2 && std::string(c.what) == "stagger pushes the table out");
      EXPECT_EQ(IsSaneSuperblock(sb), want) << (ufs2 ? "UFS2" : "UFS1");
    }
  }
}

TEST(UfsFormat, Ufs1StaggerFollowsTheLowestMaskBit) {
  // OffsetCycle is the mask's lowest set bit, with 1 for a zero mask, so 0xFFFFFFF0 gives 16.
  EXPECT_EQ(OffsetCycle(0xFFFFFFF0u), 16u);
  EXPECT_EQ(OffsetCycle(0xFFFFFFFFu), 1u);
  EXPECT_EQ(OffsetCycle(0), 1u);
  EXPECT_EQ(OffsetCycle(0x80000000u), 0x80000000u);
  TUFSInfo info;
  info.BlocksPerGroup = 4096;
  info.BaseOffsetDelta = 32;
  info.BaseOffsetCycle = OffsetCycle(0xFFFFFFF0u);
  // The UFS1 stagger is (group mod cycle) × delta: group 16 gives 0, group 17 gives 1 × 32, and
  // group 15 gives 15 × 32 = 480. GroupStart adds it to group × BlocksPerGroup.
  EXPECT_EQ(GroupStagger(info, false, 16), 0);
  EXPECT_EQ(GroupStagger(info, false, 17), 32);
  EXPECT_EQ(GroupStagger(info, false, 15), 15 * 32);
  EXPECT_EQ(GroupStart(info, false, 17), 17 * 4096 + 32);
  EXPECT_EQ(GroupStart(info, true, 17), 17 * 4096);  // UFS2: never staggered
}

TEST(UfsFormat, InodeFieldsOfBothLayouts) {
  for (bool le : {true, false}) {
    // A 128-byte UFS1 inode: mode at 0, an 8-byte size at 8, and access, modify, modify-nanosecond
    // and change times at 16 to 32. Twelve 4-byte direct pointers start at 40 and the indirect
    // ones at 88, so Indirect[2] sits at 96.
    std::vector<uint8_t> one(128, 0);
    Put(one, 0, 0100644, 2, le);
    Put(one, 8, 5000, 8, le);
    Put(one, 16, 100, 4, le);
    Put(one, 24, 200, 4, le);
    Put(one, 28, 2500000, 4, le);
    Put(one, 32, 300, 4, le);
    Put(one, 40, 77, 4, le);
    Put(one, 40 + 11 * 4, 88, 4, le);
    Put(one, 96, 99, 4, le);
    Inode in;
    ASSERT_TRUE(ReadInode(one.data(), one.size(), 0, false, le, in));
    EXPECT_EQ(in.Type(), 4);
    EXPECT_EQ(in.Size, 5000);
    EXPECT_EQ(in.CreatedSeconds, 300);  // the change time
    EXPECT_EQ(in.ModifiedSeconds, 200);
    EXPECT_EQ(in.ModifiedNanos, 2500000u);
    EXPECT_EQ(in.AccessedSeconds, 100);
    EXPECT_EQ(in.Direct[0], 77u);
    EXPECT_EQ(in.Direct[11], 88u);
    EXPECT_EQ(in.Indirect[2], 99u);
    // One byte short of an inode fails.
    EXPECT_FALSE(ReadInode(one.data(), 127, 0, false, le, in));

    // A 256-byte UFS2 inode with 8-byte fields: size at 16, modify time at 40, birth time at 56
    // with its nanoseconds at 76, direct pointers from 112, and indirect ones from 112 + 12 × 8 =
    // 208. Values above 32 bits show that all 8 bytes are read, and reusing in shows the second
    // read overwrites the first.
    std::vector<uint8_t> two(256, 0);
    Put(two, 0, 040755, 2, le);
    Put(two, 16, 0x123456789, 8, le);
    Put(two, 40, 0x100000000, 8, le);
    Put(two, 48, 5, 8, le);
    Put(two, 56, 400, 8, le);
    Put(two, 76, 9, 4, le);
    Put(two, 112, 0x1234567890, 8, le);
    Put(two, 208, 1234, 8, le);
    ASSERT_TRUE(ReadInode(two.data(), two.size(), 0, true, le, in));
    EXPECT_EQ(in.Type(), 2);
    EXPECT_EQ(in.Size, 0x123456789);
    EXPECT_EQ(in.ModifiedSeconds, 0x100000000);
    EXPECT_EQ(in.CreatedSeconds, 400);  // the birth time
    EXPECT_EQ(in.CreatedNanos, 9u);
    EXPECT_EQ(in.Direct[0], 0x1234567890u);
    EXPECT_EQ(in.Indirect[0], 1234u);
  }
}

// Directory records as a FreeBSD kernel leaves them.
struct Record {
  uint32_t Inode;
  // Length is the record length, which may exceed the name's entry size and leave a tail that
  // holds deleted records.
  uint16_t Length;
  uint8_t Type;
  std::string Name;
  int NameLength = -1;  // the length byte when it differs from the name
};

// Writes each record at its offset into a zeroed chunk: inode at 0, 2-byte length at 4, type at 6,
// name length at 7, and the name from 8. Records may sit inside a live record's tail, and later
// ones overwrite earlier bytes.
std::vector<uint8_t> Block(const std::vector<std::pair<size_t, Record>>& records, bool le, size_t size = 512) {
  std::vector<uint8_t> b(size, 0);
  for (const auto& [at, r] : records) {
    Put(b, at, r.Inode, 4, le);
    Put(b, at + 4, r.Length, 2, le);
    b[at + 6] = r.Type;
    b[at + 7] = static_cast<uint8_t>(r.NameLength >= 0 ? r.NameLength : static_cast<int>(r.Name.size()));
    std::copy(r.Name.begin(), r.Name.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 8));
  }
  return b;
}

// Renders entries as "name:inode" with "*" for deleted ones, each followed by a space, so a whole
// listing compares as one string.
std::string Describe(const DirectoryEntries& entries) {
  std::string s;
  for (const DirectoryEntry& e : entries)
    s += e.FileName + ":" + std::to_string(e.Inode) + (e.Deleted ? "*" : "") + " ";
  return s;
}

TEST(UfsFormat, DirectoryBlocks) {
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, Record>> records;
    // first asks for a first directory block and check for strict validation; result is the
    // parse's return value, and entries is what it listed, kept even when it returns false.
    bool first, check;
    bool result;
    std::string entries;
  };
  // GetEntrySize(4) = 16, so abcd's 40-byte record leaves bytes 16 to 40 for "gone". With a
  // 28-byte record the tail ends at 28, so "longname", starting at 16 + 8, is cut to 4 bytes. A
  // length byte of 20 for "ab" still puts the next record at 16 + GetEntrySize(2) = 28.
  const Case cases[] = {
      {"a first block: dot, dot-dot, a file",
       {{0, {2, 12, 4, "."}}, {12, {2, 12, 4, ".."}}, {24, {5, 488, 8, "file"}}}, true, true, true,
       ".:2 ..:2 file:5 "},
      {"a live abcd of 40 bytes holds a deleted entry at its byte 16",
       {{0, {7, 40, 8, "abcd"}}, {16, {8, 24, 8, "gone"}}, {40, {9, 472, 8, "next"}}}, false, false, true,
       "abcd:7 gone:8* next:9 "},
      {"a deleted name running past the next live entry is cut there",
       {{0, {7, 28, 8, "abcd"}}, {16, {8, 24, 8, "longname"}}, {28, {9, 484, 8, "next"}}}, false, false, true,
       "abcd:7 long:8* next:9 "},
      {"two deleted entries in one tail",
       {{0, {7, 60, 8, "abcd"}}, {16, {8, 16, 8, "gone"}}, {32, {10, 28, 4, "gone2"}}, {60, {9, 452, 8, "next"}}},
       false, false, true, "abcd:7 gone:8* gone2:10* next:9 "},
      {"a length byte larger than the name: the next record at the name's aligned end",
       {{0, {7, 60, 8, "abcd"}}, {16, {8, 16, 8, "ab", 20}}, {28, {11, 32, 8, "xy"}}, {60, {9, 452, 8, "next"}}},
       false, false, true, "abcd:7 ab:8* xy:11* next:9 "},
      {"a first record of a chunk freed by its inode number",
       {{0, {0, 16, 8, "freed"}}, {16, {9, 496, 8, "next"}}}, false, false, true, "freed:0* next:9 "},
      {"a record length of 0 ends the block", {{0, {7, 16, 8, "abcd"}}, {16, {8, 0, 8, "zero"}}}, false, false,
       false, "abcd:7 "},
      {"a dot after the first record ends the block", {{0, {7, 16, 8, "abcd"}}, {16, {8, 496, 4, "."}}}, false,
       false, false, "abcd:7 "},
      {"a dot first where a first block is not expected", {{0, {7, 512, 4, "."}}}, false, false, false, ""},
      {"the pattern is required with check", {{0, {7, 16, 8, "abcd"}}, {16, {9, 496, 8, "next"}}}, true, true,
       false, ""},
      {"without the pattern a checked block needs an exact first record",
       {{0, {7, 16, 8, "abcd"}}, {16, {9, 496, 8, "next"}}}, false, true, true, "abcd:7 next:9 "},
      {"a checked block whose first record has spare room fails",
       {{0, {7, 32, 8, "abcd"}}, {32, {9, 480, 8, "next"}}}, false, true, false, ""},
      {"a record length beyond the block", {{0, {7, 16, 8, "abcd"}}, {16, {9, 4000, 8, "next"}}}, false, false,
       true, "abcd:7 next:9 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case must give the same result and entries in both byte orders.
    for (bool le : {true, false}) {
      const auto b = Block(c.records, le);
      DirectoryEntries entries;
      int64_t consumed = 0;
      EXPECT_EQ(ParseDirectoryBlock(b.data(), b.size(), 0, le, c.first, c.check, entries, consumed), c.result);
      EXPECT_EQ(Describe(entries), c.entries);
    }
  }
  // The big-endian first block matches the pattern with its record length stored big-endian only.
  const auto be = Block({{0, {2, 12, 4, "."}}, {12, {2, 500, 4, ".."}}}, false);
  EXPECT_TRUE(MatchesFirstBlockPattern(be.data(), be.size(), 0, false));
  EXPECT_FALSE(MatchesFirstBlockPattern(be.data(), be.size(), 0, true));
  EXPECT_FALSE(MatchesFirstBlockPattern(be.data(), 23, 0, false));
}

TEST(UfsFormat, EntrySizes) {
  // The size is 8 + (n + 1) rounded up to 4, with 0 for an empty name: 1 and 3 give 12, 4 gives
  // 16, and 255 gives 264.
  EXPECT_EQ(GetEntrySize(0), 0);
  EXPECT_EQ(GetEntrySize(1), 12);
  EXPECT_EQ(GetEntrySize(3), 12);
  EXPECT_EQ(GetEntrySize(4), 16);
  EXPECT_EQ(GetEntrySize(255), 264);
  // Directory type bytes 4, 8, 10 and 14 map to their file types, and an unlisted one such as 3
  // maps to ftUnknown.
  EXPECT_EQ(DirTypeToFileType(4), TFileType::ftDirectory);
  EXPECT_EQ(DirTypeToFileType(8), TFileType::ftRegularFile);
  EXPECT_EQ(DirTypeToFileType(10), TFileType::ftSymbolicLink);
  EXPECT_EQ(DirTypeToFileType(14), TFileType::ftDuplicate);
  EXPECT_EQ(DirTypeToFileType(3), TFileType::ftUnknown);
}

}  // namespace
