// Btrfs decoders over crafted bytes: superblock bounds, chunk items and the chunk map, node headers, keys,
// pointers, leaf items and item data; and crafted volumes (a chunk tree pointing at itself, absurd counts)
// read through the reader in bounded time.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/raid/raid.h"
#include "engine/unix/btrfs.h"
#include "engine/unix/btrfs_format.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"

namespace {

using btrfs::kMagic;

// Writes the low `width` bytes of v into b at pos, least significant byte first. For example,
// Put(b, 0, 0x0102, 2) sets b[0] = 0x02 and b[1] = 0x01. Builders use it for every multi-byte
// field of the crafted structures.
void Put(std::vector<uint8_t>& b, size_t pos, uint64_t v, int width) {
  // Grows the buffer when the field would run past its end, keeping the bytes already there and
  // zero-filling the rest. Callers can therefore write without sizing the buffer first.
  if (b.size() < pos + static_cast<size_t>(width)) b.resize(pos + static_cast<size_t>(width));
  // Every width used here is at most 8, so the largest shift is 56 bits, which stays within the
  // 64-bit value.
  for (int i = 0; i < width; ++i) b[pos + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Builds a zeroed superblock that carries only the magic and the sector, node and leaf sizes. Each
// test sets any further fields it needs, such as the chunk array, root and device item.
std::vector<uint8_t> MakeSuper(uint32_t sectorSize, uint32_t nodeSize, uint32_t leafSize) {
  std::vector<uint8_t> b(btrfs::kSuperblockSize, 0);
  Put(b, 64, kMagic, 8);
  Put(b, 144, sectorSize, 4);
  Put(b, 148, nodeSize, 4);
  Put(b, 152, leafSize, 4);
  return b;
}

// The table expects the following. A node size of 0 falls back to the leaf size, but both being 0
// is refused. A sector size of 0, 100, 1000 or 131072 is refused. A node size smaller than the
// sector, at 131072, 12288 or 0x80000000 is refused. 512/4096 and 65536/65536 are accepted.
TEST(BtrfsFormat, SuperblockBounds) {
  struct Case {
    uint32_t Sector, Node, Leaf;
    bool Accepted;
  } cases[] = {
      {4096, 16384, 16384, true}, {4096, 0, 16384, true},  {4096, 0, 0, false},      {0, 16384, 0, false},
      {100, 16384, 0, false},     {1000, 16384, 0, false}, {512, 4096, 0, true},     {65536, 65536, 0, true},
      {131072, 16384, 0, false},  {4096, 2048, 0, false},  {4096, 131072, 0, false}, {4096, 12288, 0, false},
      {4096, 0x80000000u, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Sector) + "/" + std::to_string(c.Node) + "/" + std::to_string(c.Leaf));
    const auto b = MakeSuper(c.Sector, c.Node, c.Leaf);
    // IsSuperblock and ParseSuperblock are checked against the same expectation, so the quick test
    // and the full parse must agree on every case.
    EXPECT_EQ(btrfs::IsSuperblock(b.data(), b.size(), 0), c.Accepted);
    btrfs::Superblock sb;
    EXPECT_EQ(btrfs::ParseSuperblock(b.data(), b.size(), 0, sb), c.Accepted);
    // When accepted, NodeSize is the node field, or the leaf field if the node field is 0. For
    // example, {4096, 0, 16384} yields 16384.
    if (c.Accepted) EXPECT_EQ(sb.NodeSize, c.Node != 0 ? c.Node : c.Leaf);
  }
  // The signature, and a copy cut short by the end of the buffer.
  auto b = MakeSuper(4096, 16384, 0);
  // The same bytes, but with a length of only 700, must be refused because the copy is cut short.
  EXPECT_FALSE(btrfs::IsSuperblock(b.data(), 700, 0));
  // A negative offset into the buffer is refused.
  EXPECT_FALSE(btrfs::IsSuperblock(b.data(), b.size(), -1));
  // Changing the first magic byte alone is enough to make the signature check fail.
  b[64] = 'X';
  EXPECT_FALSE(btrfs::IsSuperblock(b.data(), b.size(), 0));
}

// The device item has its ID at 0, total bytes at 8 and sector size at 32. With the sector size
// still 0 it is refused, and the expectation at 73 shows that ID was not filled in by the refused
// call.
TEST(BtrfsFormat, DevItemNeedsASectorSize) {
  std::vector<uint8_t> b(98, 0);
  Put(b, 0, 7, 8);
  Put(b, 8, 1 << 20, 8);
  TBtrfsDevItem item;
  EXPECT_FALSE(btrfs::ParseDevItem(b.data(), b.size(), 0, item));
  EXPECT_EQ(item.ID, 0);
  Put(b, 32, 4096, 4);
  ASSERT_TRUE(btrfs::ParseDevItem(b.data(), b.size(), 0, item));
  EXPECT_EQ(item.ID, 7);
  EXPECT_EQ(item.TotalBytes, 1 << 20);
  // One byte short of the 98 built here is refused, so 98 bytes is the smallest device item
  // accepted.
  EXPECT_FALSE(btrfs::ParseDevItem(b.data(), 97, 0, item));
}

// A chunk item with `stripes` stripes on devices 1, 2, … at offsets 1 MiB apart.
std::vector<uint8_t> ChunkItem(uint64_t length, uint64_t type, uint16_t stripes, uint16_t subStripes = 1,
                               uint64_t stripeLen = 65536) {
  // The chunk item is a 48-byte header followed by 32 bytes per stripe. The header holds the
  // length at 0, the stripe length at 16, the type bits at 24, 4096 at 40 (read back as
  // MinimalIO), and the stripe and sub-stripe counts at 44 and 46.
  std::vector<uint8_t> b(48 + 32 * stripes, 0);
  Put(b, 0, length, 8);
  Put(b, 16, stripeLen, 8);
  Put(b, 24, type, 8);
  Put(b, 40, 4096, 4);
  Put(b, 44, stripes, 2);
  Put(b, 46, subStripes, 2);
  for (uint16_t i = 0; i < stripes; ++i) {
    // Stripe i goes on device i+1 at (i+1) MiB. For example, stripe 1 is device 2 at offset 2 MiB,
    // and its first UUID byte is 0xA1.
    Put(b, 48 + 32 * i, i + 1u, 8);
    Put(b, 56 + 32 * i, (i + 1u) << 20, 8);
    // Giving each stripe a distinct first UUID byte lets tests tell the stripes apart.
    // ParityRotationOfRaid5And6 gives its member drives the same 0xA0 + device - 1 values.
    b[64 + 32 * i] = static_cast<uint8_t>(0xA0 + i);
  }
  return b;
}

// The cases map type bits to a RAID type and group size. No profile bit, or 2048 alone, gives
// JBOD. 8 gives RAID0 and 16 or 32 give RAID1 with two disks. 512 and 1024 give RAID1 of 3 and 4.
// 64 gives RAID10 grouped by its sub-stripes. 128 and 256 give RAID5 and RAID6. A bit above 32
// leaves 16's profile as RAID1.
TEST(BtrfsFormat, ProfilesAndChunkItems) {
  struct Case {
    uint64_t Type;
    uint16_t Stripes, Sub;
    TRaidType Raid;
    int DisksInGroup;
  } cases[] = {
      {1, 1, 1, TRaidType::rtJbod, 1},          {2 | 32, 2, 1, TRaidType::rt1, 2},
      {1 | 8, 3, 1, TRaidType::rt0, 3},         {1 | 16, 2, 1, TRaidType::rt1, 2},
      {1 | 64, 4, 2, TRaidType::rt10, 2},       {1 | 128, 3, 1, TRaidType::rt5, 3},
      {4 | 256, 4, 1, TRaidType::rt6, 4},       {1 | 512, 3, 1, TRaidType::rt1, 3},
      {1 | 1024, 4, 1, TRaidType::rt1, 4},      {1 | 2048, 1, 1, TRaidType::rtJbod, 1},
      {(uint64_t{1} << 32) | 16, 2, 1, TRaidType::rt1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Type);
    const auto b = ChunkItem(8 << 20, c.Type, c.Stripes, c.Sub);
    TBtrfsChunk chunk;
    // The item is parsed from offset 0 with the whole buffer available, at logical 1 GiB, with a
    // volume size of 0.
    ASSERT_TRUE(btrfs::ParseChunkItem(b.data(), b.size(), 0, static_cast<int64_t>(b.size()), 1 << 30, 0, chunk));
    EXPECT_EQ(chunk.RaidType, c.Raid);
    EXPECT_EQ(chunk.DisksInGroup, c.DisksInGroup);
    EXPECT_EQ(chunk.AddressVirtual, 1 << 30);
    EXPECT_EQ(chunk.Size, 8 << 20);
    EXPECT_EQ(chunk.MinimalIO, 4096u);
    ASSERT_EQ(chunk.Items.size(), c.Stripes);
    EXPECT_EQ(chunk.Items.back().DeviceID, c.Stripes);
    // The last stripe's offset is the stripe count in MiB. For example, 3 stripes put the last one
    // at 3 MiB.
    EXPECT_EQ(chunk.Items.back().Offset, int64_t{c.Stripes} << 20);
    EXPECT_EQ(chunk.Items.back().DeviceUUID[0], 0xA0 + c.Stripes - 1);
  }
}

// Each case must be refused. An Available of -1 stands for the full buffer length, and a
// VolumeBytes of 0 is used by every case that is not about the volume.
TEST(BtrfsFormat, ChunkItemsRefused) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    int64_t Available;
    int64_t Logical;
    int64_t VolumeBytes;
  };
  auto many = ChunkItem(8 << 20, 1, 2);
  // The stripe count is patched to three while the buffer holds only two stripes, which is 112
  // bytes where three stripes would need 144.
  Put(many, 44, 3, 2);  // three stripes claimed, two present
  // Worked numbers for several cases follow. "More stripes than the bytes left" allows only 112
  // bytes for a three-stripe item. "Length past the largest address" adds 2^62 to 2^62, reaching
  // 2^63. "Negative length" reads all-ones as -1. "Stripe past the volume" places stripes at 1 MiB
  // and 2 MiB on a 1.5 MiB volume. "Item cut short" is one byte under the 48-byte header.
  const std::vector<Case> cases = {
      {"no stripe", ChunkItem(8 << 20, 1, 0), -1, 1 << 20, 0},
      {"more stripes than the item holds", many, -1, 1 << 20, 0},
      {"more stripes than the bytes left", ChunkItem(8 << 20, 1, 3), 48 + 64, 1 << 20, 0},
      {"zero length", ChunkItem(0, 1, 1), -1, 1 << 20, 0},
      {"length past the largest address", ChunkItem(uint64_t{1} << 62, 1, 1), -1, int64_t{1} << 62, 0},
      {"negative length", ChunkItem(~uint64_t{0}, 1, 1), -1, 1 << 20, 0},
      {"stripe unit not a power of two", ChunkItem(8 << 20, 1, 1, 1, 65535), -1, 1 << 20, 0},
      {"stripe unit too large", ChunkItem(8 << 20, 1, 1, 1, uint64_t{1} << 31), -1, 1 << 20, 0},
      {"RAID10 without sub-stripes", ChunkItem(8 << 20, 64, 4, 0), -1, 1 << 20, 0},
      {"RAID10 of 3 in pairs", ChunkItem(8 << 20, 64, 3, 2), -1, 1 << 20, 0},
      {"longer than the volume", ChunkItem(8 << 20, 1, 1), -1, 1 << 20, 4 << 20},
      {"stripe past the volume", ChunkItem(1 << 20, 1, 2), -1, 1 << 20, 3 << 19},
      {"item cut short", std::vector<uint8_t>(47, 0), -1, 1 << 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TBtrfsChunk chunk;
    const int64_t available = c.Available < 0 ? static_cast<int64_t>(c.Bytes.size()) : c.Available;
    EXPECT_FALSE(btrfs::ParseChunkItem(c.Bytes.data(), c.Bytes.size(), 0, available, c.Logical, c.VolumeBytes, chunk));
  }
}

// AddChunk inserts in address order and refuses a chunk that overlaps any existing one. Chunks
// that merely touch, where one's end equals another's start, are allowed.
TEST(BtrfsFormat, AddChunkKeepsTheMapSortedWithoutOverlap) {
  auto chunk = [](int64_t start, int64_t size) {
    TBtrfsChunk c;
    c.AddressVirtual = start;
    c.Size = size;
    return c;
  };
  std::vector<TBtrfsChunk> map;
  // The first chunk covers 1000..1100. For example, {1149, 10} overlaps 1100..1150, and {850, 51}
  // ends at 901, inside 900..1000.
  EXPECT_TRUE(btrfs::AddChunk(map, chunk(1000, 100)));
  struct Case {
    int64_t Start, Size;
    bool Added;
  } cases[] = {
      {1100, 50, true},   // starts exactly where the last ends
      {1149, 10, false},  // one byte before that end
      {1000, 500, false}, // same start, larger
      {900, 100, true},   // ends exactly where the first begins
      {850, 51, false},   // ends one byte into the next
      {2000, 10, true},   {1500, 10, true},
  };
  // The chunks at 2000 and 1500 are added out of order, so the check at 186 shows that insertion
  // sorts them rather than appending.
  for (const Case& c : cases) EXPECT_EQ(btrfs::AddChunk(map, chunk(c.Start, c.Size)), c.Added) << c.Start;
  std::vector<int64_t> starts;
  for (const TBtrfsChunk& c : map) starts.push_back(c.AddressVirtual);
  EXPECT_EQ(starts, (std::vector<int64_t>{900, 1000, 1100, 1500, 2000}));
}

// The system chunk array starts at 811 in the superblock. Each entry is a 17-byte key (object ID,
// type, offset) followed by a chunk item, and the array's byte length is stored at 160.
TEST(BtrfsFormat, SystemChunkArrayOfTwoChunks) {
  auto b = MakeSuper(4096, 16384, 0);
  size_t pos = 811;
  auto add = [&](uint8_t type, uint64_t offset, const std::vector<uint8_t>& item) {
    Put(b, pos, 256, 8);
    b[pos + 8] = type;
    Put(b, pos + 9, offset, 8);
    std::memcpy(b.data() + pos + 17, item.data(), item.size());
    pos += 17 + item.size();
  };
  add(228, 1 << 20, ChunkItem(4 << 20, 2, 1));
  // This entry is expected to be skipped, leaving two chunks out of three entries.
  add(228, 0, ChunkItem(4 << 20, 2, 1));  // key offset 0: not a chunk
  add(228, 22 << 20, ChunkItem(8 << 20, 2 | 32, 2));
  // The array length is the number of bytes written since 811, counting all three entries.
  Put(b, 160, pos - 811, 4);
  btrfs::Superblock sb;
  ASSERT_TRUE(btrfs::ParseSuperblock(b.data(), b.size(), 0, sb));
  // The vector is pre-sized to 3, so the expected size of 2 shows that ReadSystemChunkArray
  // replaces the contents rather than appending to them.
  std::vector<TBtrfsChunk> chunks(3);
  btrfs::ReadSystemChunkArray(b.data(), b.size(), 0, sb, chunks);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].Items.size(), 1u);
  EXPECT_EQ(chunks[1].Items.size(), 2u);
  EXPECT_EQ(chunks[1].RaidType, TRaidType::rt1);
  // An array size that cuts the last entry drops it.
  Put(b, 160, pos - 811 - 1, 4);
  btrfs::ParseSuperblock(b.data(), b.size(), 0, sb);
  btrfs::ReadSystemChunkArray(b.data(), b.size(), 0, sb, chunks);
  EXPECT_EQ(chunks.size(), 1u);
}

// ---- Nodes and items ----

// A leaf of `nodeSize` bytes holding `items` (type, data), data packed from the end as mkfs does.
std::vector<uint8_t> Leaf(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& items, size_t nodeSize = 16384) {
  // The leaf header holds its logical address at 48, its owner at 88 and nritems at 96. The level
  // byte at 100 stays 0, marking a leaf.
  std::vector<uint8_t> b(nodeSize, 0);
  Put(b, 48, 0x400000, 8);
  Put(b, 88, 5, 8);
  Put(b, 96, items.size(), 4);
  // Item data offsets count from the end of the 101-byte header. Data is packed downward from the
  // node's end: in a 16384-byte node, a single 40-byte item gets offset 16243 and occupies bytes
  // 16344..16384.
  size_t end = nodeSize - 101;
  for (size_t i = 0; i < items.size(); ++i) {
    const size_t h = 101 + 25 * i;
    Put(b, h, 256 + i, 8);
    b[h + 8] = items[i].first;
    Put(b, h + 9, 300 + i, 8);
    end -= items[i].second.size();
    // Each 25-byte item header is a 17-byte key, then the data offset at 17 and the data size at
    // 21.
    Put(b, h + 17, end, 4);
    Put(b, h + 21, items[i].second.size(), 4);
    std::memcpy(b.data() + 101 + end, items[i].second.data(), items[i].second.size());
  }
  return b;
}

// Builds an internal node at level 1 with two 33-byte key pointers starting at 101. Each pointer
// is a 17-byte key followed by the child's logical address at 17.
TEST(BtrfsFormat, HeaderKeysAndPointers) {
  std::vector<uint8_t> b(16384, 0);
  Put(b, 48, 0x1234000, 8);
  Put(b, 88, 3, 8);
  Put(b, 96, 2, 4);
  b[100] = 1;
  for (int i = 0; i < 2; ++i) {
    Put(b, 101 + 33 * i, 10 + i, 8);
    b[101 + 33 * i + 8] = 132;
    Put(b, 101 + 33 * i + 17, 0x5000000 + 0x4000 * i, 8);
  }
  btrfs::NodeHeader h;
  ASSERT_TRUE(btrfs::ParseHeader(b.data(), b.size(), 0, h));
  EXPECT_EQ(h.LogicalAddress, 0x1234000);
  EXPECT_EQ(h.Owner, 3);
  EXPECT_EQ(h.Level, 1);
  // A 100-byte buffer is one short of the 101-byte header and must be refused.
  EXPECT_FALSE(btrfs::ParseHeader(b.data(), 100, 0, h));
  btrfs::Key k;
  // Only 16 bytes remain at this offset, one short of a 17-byte key.
  EXPECT_FALSE(btrfs::ParseKey(b.data(), b.size(), static_cast<int64_t>(b.size()) - 16, k));
  btrfs::Pointers p;
  // The header is parsed again so that h holds the full node's fields after the refused call at
  // 256.
  btrfs::ParseHeader(b.data(), b.size(), 0, h);
  btrfs::ParseKeyPointers(b.data(), b.size(), h, p);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[1].K.ObjectID, 11);
  EXPECT_EQ(p[1].LogicalAddress, 0x5004000);
  // nritems 2^32 - 1: the pointers end with the buffer.
  h.ItemCount = 0xFFFFFFFFu;
  btrfs::ParseKeyPointers(b.data(), b.size(), h, p);
  EXPECT_EQ(p.size(), (16384 - 101) / 33);
  // A leaf has no pointers.
  h.Level = 0;
  btrfs::ParseKeyPointers(b.data(), b.size(), h, p);
  EXPECT_TRUE(p.empty());
}

// ParseItems keeps the items parsed before the first bad one. In every case, the 40-byte data of
// the first item must come through intact.
TEST(BtrfsFormat, LeafItemsEndAtTheFirstBadOne) {
  const std::vector<uint8_t> data(40, 7);
  struct Case {
    const char* What;
    std::vector<uint8_t> Node;
    size_t Count;
  };
  auto zeroSize = Leaf({{1, data}, {1, data}, {1, data}});
  // Zeroes the second item's size, so only the first item survives.
  Put(zeroSize, 101 + 25 + 21, 0, 4);
  auto pastEnd = Leaf({{1, data}, {1, data}});
  // Moves the second item's data to offset 16263. Its 40 bytes would then end at 16404, 20 bytes
  // past the buffer.
  Put(pastEnd, 101 + 25 + 17, 16384 - 101 - 20, 4);
  auto many = Leaf({{1, data}, {1, data}});
  // Headers after the second are all zeros. The expectation of 2 shows that parsing stops at the
  // third, zero-size item instead of running through 2^32 - 1 entries.
  Put(many, 96, 0xFFFFFFFFu, 4);
  // In a 128 KiB buffer, an item whose data ends past 64 KiB from the node's start.
  auto past64k = Leaf({{1, data}, {1, data}}, 131072);
  // In a 128 KiB node, Leaf packs data near the end, beyond 64 KiB. The first item is therefore
  // moved to offset 1000, and its data copied there, so that only the second item tests the limit.
  Put(past64k, 101 + 17, 1000, 4);
  std::memcpy(past64k.data() + 101 + 1000, data.data(), data.size());
  // 101 + 65396 = 65497, so the 40 bytes end at 65537, one past 64 KiB, and the item is refused.
  Put(past64k, 101 + 25 + 17, 65536 - 101 - 39, 4);
  auto at64k = Leaf({{1, data}, {1, data}}, 131072);
  Put(at64k, 101 + 17, 1000, 4);
  std::memcpy(at64k.data() + 101 + 1000, data.data(), data.size());
  // Offset 65395 makes the data end at exactly 65536, and this item is kept.
  Put(at64k, 101 + 25 + 17, 65536 - 101 - 40, 4);
  const std::vector<Case> cases = {
      {"all good", Leaf({{1, data}, {12, data}, {84, data}}), 3},
      {"an item of size 0", zeroSize, 1},
      {"data past the buffer", pastEnd, 1},
      {"nritems 2^32 - 1", many, 2},
      {"data past 64 KiB", past64k, 1},
      {"data ending at 64 KiB", at64k, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    btrfs::NodeHeader h;
    ASSERT_TRUE(btrfs::ParseHeader(c.Node.data(), c.Node.size(), 0, h));
    btrfs::Items items;
    // The time bound checks that a huge nritems does not drive a loop over all 2^32 - 1 entries.
    const auto start = std::chrono::steady_clock::now();
    btrfs::ParseItems(c.Node.data(), c.Node.size(), 0, h, items);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(items.size(), c.Count);
    if (!items.empty()) EXPECT_EQ(items[0].Data, data);
  }
}

// Builds a 160-byte inode item with size at 16, mode at 52, flags at 64 and a time value at 136.
// ModifyTime is expected to come from that time value as a positive number.
std::vector<uint8_t> Inode(uint32_t mode, uint64_t flags, uint64_t size = 1234) {
  std::vector<uint8_t> b(160, 0);
  Put(b, 16, size, 8);
  Put(b, 52, mode, 4);
  Put(b, 64, flags, 8);
  Put(b, 136, 1704164645, 8);
  return b;
}

// The key's object ID is expected back as ObjectID or ParentID, and the key offset as ParentID for
// inode refs.
btrfs::Item ItemOf(uint8_t type, std::vector<uint8_t> data, int64_t objectId = 257, int64_t offset = 256) {
  btrfs::Item i;
  i.K = {objectId, type, offset};
  i.Data = std::move(data);
  return i;
}

// A regular file and a directory parse. A symbolic link (0120777) and a FIFO mode (010644) are
// refused. Flag 4 sets ReadOnly and flag 2048 sets Compressed, but 2048 together with 4096 (6144)
// is expected to be not compressed.
TEST(BtrfsFormat, InodeSummaries) {
  struct Case {
    uint32_t Mode;
    uint64_t Flags;
    bool Valid, Folder, ReadOnly, Compressed;
  } cases[] = {
      {0100644, 0, true, false, false, false},   {040755, 0, true, true, false, false},
      {0120777, 0, false, false, false, false},  {010644, 0, false, false, false, false},
      {0100644, 2048, true, false, false, true}, {0100644, 4, true, false, true, false},
      {0100644, 6144, true, false, false, false}, {0100644, 2048 | 4, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Mode) + " " + std::to_string(c.Flags));
    btrfs::InodeInfo info;
    EXPECT_EQ(btrfs::ParseInodeInfo(ItemOf(1, Inode(c.Mode, c.Flags)), info), c.Valid);
    if (!c.Valid) continue;
    EXPECT_EQ(info.ObjectID, 257);
    EXPECT_EQ(info.IsFolder, c.Folder);
    EXPECT_EQ(info.ReadOnly, c.ReadOnly);
    EXPECT_EQ(info.Compressed, c.Compressed);
    EXPECT_EQ(info.Size, 1234);
    EXPECT_GT(info.ModifyTime, 0);
  }
  btrfs::InodeInfo info;
  auto shortInode = Inode(0100644, 0);
  // One byte short of the 160-byte inode is refused.
  shortInode.resize(159);
  EXPECT_FALSE(btrfs::ParseInodeInfo(ItemOf(1, shortInode), info));
}

// Builds a directory item. It has the location key's object ID at 0 and type at 8, the name length
// at 27, the file type at 29, and the name after the 30-byte header.
std::vector<uint8_t> DirItemData(uint8_t locationType, uint8_t fileType, const std::string& name, uint16_t nameLen) {
  std::vector<uint8_t> b(30, 0);
  Put(b, 0, 300, 8);
  b[8] = locationType;
  Put(b, 27, nameLen, 2);
  b[29] = fileType;
  b.insert(b.end(), name.begin(), name.end());
  return b;
}

// Owner 5 of the node header is expected as SubVolumeID. The location object ID 300 becomes
// ObjectID, and the item key's object ID 257 becomes ParentID.
TEST(BtrfsFormat, ReferencesAndDirectoryItems) {
  btrfs::NodeHeader h;
  h.Owner = 5;
  struct Case {
    const char* What;
    std::vector<uint8_t> Data;
    bool Valid;
    btrfs::TFileType Type;
    std::string Name;
  };
  // File types 1, 2 and 7 map to file, directory and symbolic link, while 9 is refused. A location
  // of type 132 is refused. A name length of 200 with only 3 bytes present yields those 3 bytes. A
  // 12-byte item with no room for the header is refused.
  const std::vector<Case> cases = {
      {"file", DirItemData(1, 1, "a.txt", 5), true, btrfs::TFileType::ftRegularFile, "a.txt"},
      {"folder", DirItemData(1, 2, "dir", 3), true, btrfs::TFileType::ftDirectory, "dir"},
      {"symbolic link", DirItemData(1, 7, "ln", 2), true, btrfs::TFileType::ftSymbolicLink, "ln"},
      {"subvolume entry", DirItemData(132, 2, "subvol", 6), false, {}, ""},
      {"unknown type", DirItemData(1, 9, "x", 1), false, {}, ""},
      {"empty name", DirItemData(1, 1, "", 0), false, {}, ""},
      {"name longer than the item", DirItemData(1, 1, "abc", 200), true, btrfs::TFileType::ftRegularFile, "abc"},
      {"cut before the name", std::vector<uint8_t>(12, 0), false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    btrfs::DirItem d;
    EXPECT_EQ(btrfs::ParseDirItem(h, ItemOf(84, c.Data), d), c.Valid);
    if (!c.Valid) continue;
    EXPECT_EQ(d.SubVolumeID, 5);
    EXPECT_EQ(d.ObjectID, 300);
    EXPECT_EQ(d.ParentID, 257);
    EXPECT_EQ(d.FileType, c.Type);
    EXPECT_EQ(d.Name, c.Name);
  }
  // The inode ref has its name length at 8 and the name after 10 bytes. ObjectID comes from the
  // key's object ID (258) and ParentID from the key's offset (256).
  std::vector<uint8_t> ref(10, 0);
  Put(ref, 8, 5, 2);
  ref.insert(ref.end(), {'h', 'e', 'l', 'l', 'o'});
  btrfs::InodeRef r;
  ASSERT_TRUE(btrfs::ParseInodeRef(ItemOf(12, ref, 258, 256), r));
  EXPECT_EQ(r.ObjectID, 258);
  EXPECT_EQ(r.ParentID, 256);
  EXPECT_EQ(r.Name, "hello");
  // A ref whose name length is 0 is refused.
  EXPECT_FALSE(btrfs::ParseInodeRef(ItemOf(12, std::vector<uint8_t>(10, 0)), r));

  // The root ref carries 256 at 0, expected back as SubtreeID, and the name length at 16 with the
  // name from 18. A fresh SubVolume is expected to have Added false.
  std::vector<uint8_t> rootRef(18, 0);
  Put(rootRef, 0, 256, 8);
  Put(rootRef, 16, 6, 2);
  rootRef.insert(rootRef.end(), {'s', 'u', 'b', 'v', 'o', 'l'});
  btrfs::SubVolume s;
  ASSERT_TRUE(btrfs::ParseRootRef(ItemOf(156, rootRef), s));
  EXPECT_EQ(s.SubtreeID, 256);
  EXPECT_EQ(s.Name, "subvol");
  EXPECT_FALSE(s.Added);

  // The root item is a directory inode, extended to 239 bytes, with the root node address at 176.
  // A 100-byte item is refused.
  auto root = Inode(040755, 0);
  root.resize(239, 0);
  Put(root, 176, 0x1C00000, 8);
  int64_t rootNode = 0;
  ASSERT_TRUE(btrfs::ParseRootItem(ItemOf(132, root), rootNode));
  EXPECT_EQ(rootNode, 0x1C00000);
  EXPECT_FALSE(btrfs::ParseRootItem(ItemOf(132, std::vector<uint8_t>(100, 0)), rootNode));
}

// The file extent header is 21 bytes, with 8 bytes at 8 read as FileSize, compression at 16 and
// the extent type at 20. Type 0 is inline: any bytes after 21 are the inline data, and none at all
// gives an empty InlineData.
TEST(BtrfsFormat, ExtentData) {
  std::vector<uint8_t> inlineData(21, 0);
  Put(inlineData, 8, 17, 8);
  btrfs::Extent e;
  ASSERT_TRUE(btrfs::ParseExtentData(ItemOf(108, inlineData), e));
  EXPECT_TRUE(e.InlineData.empty());
  EXPECT_EQ(e.FileSize, 17);
  inlineData.insert(inlineData.end(), {'h', 'i'});
  // The compression byte is set to 2 and read back unchanged as Compression.
  inlineData[16] = 2;
  ASSERT_TRUE(btrfs::ParseExtentData(ItemOf(108, inlineData), e));
  EXPECT_EQ(e.InlineData, (std::vector<uint8_t>{'h', 'i'}));
  EXPECT_EQ(e.Compression, 2);

  // For type 1, the fields are the disk address at 21, the extent size at 29, the extent offset at
  // 37, and at 45 the count that becomes FileSize. FileSize therefore comes from a different field
  // than in the inline case (4096 here, not 17).
  std::vector<uint8_t> regular(53, 0);
  regular[20] = 1;
  Put(regular, 21, 0x1500000, 8);
  Put(regular, 29, 8192, 8);
  Put(regular, 37, 4096, 8);
  Put(regular, 45, 4096, 8);
  ASSERT_TRUE(btrfs::ParseExtentData(ItemOf(108, regular), e));
  EXPECT_EQ(e.AType, 1);
  EXPECT_EQ(e.VirtualAddress, 0x1500000);
  EXPECT_EQ(e.ExtentSize, 8192);
  EXPECT_EQ(e.ExtentOffset, 4096);
  EXPECT_EQ(e.FileSize, 4096);
  // A regular extent one byte under 53, or a header under 21 bytes, is refused.
  regular.resize(52);
  EXPECT_FALSE(btrfs::ParseExtentData(ItemOf(108, regular), e));
  EXPECT_FALSE(btrfs::ParseExtentData(ItemOf(108, std::vector<uint8_t>(20, 0)), e));
}

// ---- Crafted volumes read through the reader ----

class BtrfsCraftedTest : public ::testing::Test {
 protected:
  // The engine is reset before registering the reader and again in TearDown, so that drives added
  // by one test never reach the next.
  void SetUp() override {
    testsupport::ResetReaderEngine();
    RegisterBtrfsReader();
  }
  void TearDown() override { testsupport::ResetReaderEngine(); }

  // An image of `imageMiB` MiB: superblock at 64 KiB whose system chunk maps logical 1 MiB onwards
  // (`chunkMiB` MiB) onto the same device bytes, the node `node` at byte 1 MiB as the chunk tree's root, the
  // root tree at logical `root`, and `more` (device offset, bytes) written as well.
  int Volume(const std::string& name, const std::vector<uint8_t>& node, int64_t root = 0,
             const std::vector<std::pair<int64_t, std::vector<uint8_t>>>& more = {}, int64_t imageMiB = 4,
             int64_t chunkMiB = 2) {
    // The image is written to a temp file. Its superblock at 64 KiB describes one 4096-sector
    // device of imageMiB MiB and a system chunk mapping logical 1 MiB onward onto device byte 1
    // MiB.
    auto sb = MakeSuper(4096, 16384, 0);
    Put(sb, 32, 0x4242424242424242ULL, 8);  // fsid (the first half)
    Put(sb, 80, static_cast<uint64_t>(root), 8);  // root
    Put(sb, 88, 1 << 20, 8);           // chunk_root
    Put(sb, 112, static_cast<uint64_t>(imageMiB) << 20, 8);  // total_bytes
    Put(sb, 136, 1, 8);                // num_devices
    Put(sb, 201, 1, 8);                // devid
    Put(sb, 201 + 8, static_cast<uint64_t>(imageMiB) << 20, 8);  // device total_bytes
    Put(sb, 201 + 32, 4096, 4);        // device sector_size
    // The single array entry uses key offset 1 MiB, the chunk's logical start.
    Put(sb, 811, 256, 8);
    sb[811 + 8] = 228;
    Put(sb, 811 + 9, 1 << 20, 8);
    auto chunk = ChunkItem(static_cast<uint64_t>(chunkMiB) << 20, 2, 1);
    // The stripe is overwritten to device 1 at 1 MiB, so logical x maps to device byte x.
    Put(chunk, 48, 1, 8);
    Put(chunk, 56, 1 << 20, 8);
    // Clears the stripe's 16 UUID bytes that ChunkItem had filled with 0xA0.
    std::memset(chunk.data() + 64, 0, 16);
    std::memcpy(sb.data() + 811 + 17, chunk.data(), chunk.size());
    // The array length is one key plus one single-stripe chunk item: 17 + 80 bytes.
    Put(sb, 160, 17 + chunk.size(), 4);
    std::vector<uint8_t> image(static_cast<size_t>(imageMiB) << 20, 0);
    std::memcpy(image.data() + 65536, sb.data(), sb.size());
    // The node copy is clipped to the image. A 3 MiB pattern exactly fills the 4 MiB image from 1
    // MiB onward.
    std::memcpy(image.data() + (1 << 20), node.data(), std::min<size_t>(node.size(), image.size() - (1 << 20)));
    // Entries of `more` are placed by device offset. Because of the identity mapping, this is also
    // their logical address.
    for (const auto& [offset, bytes] : more) std::memcpy(image.data() + offset, bytes.data(), bytes.size());
    const std::string path = testsupport::TempDir("btrfs-crafted") + "/" + name + ".img";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    TDriveInfo d;
    d.Drive = path;
    d.BytesPerSector = 512;
    d.FileSystem = TFileSystem::fsBtrfs;
    // The drive is registered by path, and GetDriveInfo must read the superblock successfully
    // before the index is returned.
    const int n = Drives.Add(d, false);
    EXPECT_TRUE(BtrfsReader.GetDriveInfo(&Drives.List[static_cast<size_t>(n)]));
    return n;
  }
};

// The chunk tree root at logical 1 MiB names its own address in every one of its 493 pointer
// slots. The read count of 1 shows the node is read once rather than re-entered. Whatever the
// level or count, the only chunk left is the system chunk.
TEST_F(BtrfsCraftedTest, ChunkTreePointingAtItselfEnds) {
  struct Case {
    const char* What;
    uint8_t Level;
    uint32_t Count;
  } cases[] = {{"root pointing at itself", 1, 1}, {"nritems 2^32 - 1 all at itself", 1, 0xFFFFFFFFu},
               {"level 200", 200, 1}, {"leaf of nritems 2^32 - 1", 0, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case resets the engine, because every case registers a new volume under the same name.
    testsupport::ResetReaderEngine();
    std::vector<uint8_t> node(16384, 0);
    Put(node, 48, 1 << 20, 8);
    Put(node, 96, c.Count, 4);
    node[100] = c.Level;
    // Fills each slot while a whole 33-byte pointer still fits, which gives 493 slots.
    for (size_t i = 0; 101 + 33 * (i + 1) <= node.size(); ++i) Put(node, 101 + 33 * i + 17, 1 << 20, 8);
    const int n = Volume("self", node);
    PDriveInfo d = &Drives.List[static_cast<size_t>(n)];
    // The counter is zeroed just before FillChunks, so it counts only that call's reads.
    BtrfsReader.ChunkNodeReads = 0;
    const auto start = std::chrono::steady_clock::now();
    BtrfsReader.FillChunks(d);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(BtrfsReader.ChunkNodeReads, 1);
    EXPECT_TRUE(d->BtrfsInfo.ChunksFilled);
    EXPECT_EQ(d->BtrfsInfo.Chunks.size(), 1u) << "only the system chunk";
  }
}

// A 3 MiB pattern fills device bytes 1..4 MiB. The 2 MiB chunk maps logical 1..3 MiB onto the
// first two of those MiB, leaving the last MiB outside every chunk.
TEST_F(BtrfsCraftedTest, LogicalReadsAcrossChunksAndGaps) {
  std::vector<uint8_t> pattern(3 << 20);
  // The i / 4096 term changes the pattern from page to page, so a read landing on the wrong page
  // shows up as a mismatch.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  const int n = Volume("pattern", pattern);
  PDriveInfo d = &Drives.List[static_cast<size_t>(n)];
  // Logical x of the chunk is device byte x (the chunk maps 1 MiB onto 1 MiB).
  auto expect = [&](int64_t address, size_t count, size_t got) {
    // Filling with 0xEE makes any byte the read left untouched visible.
    std::vector<uint8_t> out(count, 0xEE);
    EXPECT_EQ(BtrfsReader.ReadLogical(d, address, static_cast<int64_t>(count), out.data()), static_cast<int64_t>(got))
        << address;
    // Compares only the bytes that were returned, at logical addresses from 1 MiB on, against the
    // pattern at address - 1 MiB.
    for (size_t i = 0; i < got; ++i)
      if (out[i] != pattern[static_cast<size_t>(address) - (1 << 20) + i] && address + static_cast<int64_t>(i) >= (1 << 20)) {
        ADD_FAILURE() << "byte " << i << " of " << address;
        break;
      }
  };
  expect(1 << 20, 16384, 16384);
  expect((1 << 20) + 777, 5000, 5000);
  // Past the chunk's end: only the mapped part.
  expect((3 << 20) - 1000, 4096, 1000);
  // Outside every chunk, after it: nothing.
  std::vector<uint8_t> out(4096);
  EXPECT_EQ(BtrfsReader.ReadLogical(d, 3 << 20, 4096, out.data()), 0);
  // Before the first chunk: the drive's own bytes, then the chunk.
  EXPECT_EQ(BtrfsReader.ReadLogical(d, (1 << 20) - 512, 1024, out.data()), 1024);
  EXPECT_EQ(out[512], pattern[0]);
  // The bytes before a block 4096 into its chunk; none at the chunk's start.
  EXPECT_EQ(BtrfsReader.ReadLogical(d, (1 << 20) + 4096, 1024, out.data(), -512), 1024);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 1024),
            std::vector<uint8_t>(pattern.begin() + 4096 - 512, pattern.begin() + 4096 + 512));
  // At the chunk's start there is nothing before it within the chunk, so the read begins at the
  // chunk's first byte.
  EXPECT_EQ(BtrfsReader.ReadLogical(d, 1 << 20, 1024, out.data(), -512), 1024);
  EXPECT_EQ(out[0], pattern[0]);
  // A chunk right after it (logical 3 MiB onto device byte 64 KiB, the superblock) and one after a gap.
  TBtrfsChunk next = d->BtrfsInfo.Chunks[0];
  next.AddressVirtual = 3 << 20;
  next.Size = 1 << 20;
  next.Items[0].Offset = 65536;
  ASSERT_TRUE(btrfs::AddChunk(d->BtrfsInfo.Chunks, next));
  next.AddressVirtual = 5 << 20;
  ASSERT_TRUE(btrfs::AddChunk(d->BtrfsInfo.Chunks, next));
  // A 200-byte range centred on 3 MiB spans the two adjacent chunks and maps in two pieces.
  EXPECT_EQ(BtrfsReader.MapLogical(d, (3 << 20) - 100, 200).size(), 2u);
  std::vector<uint8_t> across(200, 0xEE);
  ASSERT_EQ(BtrfsReader.ReadLogical(d, (3 << 20) - 100, 200, across.data()), 200);
  // The first 100 bytes are the last 100 of the first chunk: pattern index 2 MiB - 100, which is
  // logical 3 MiB - 100.
  EXPECT_TRUE(std::equal(across.begin(), across.begin() + 100, pattern.end() - (1 << 20) - 100));
  // Byte 100 + 64 is byte 64 of the second chunk, where the superblock's magic begins.
  EXPECT_EQ(across[100 + 64], 0x5F) << "the signature of the superblock the second chunk starts at";
  // The range runs into the gap after the second chunk: the first part only, the rest left as it was.
  std::fill(across.begin(), across.end(), 0xEE);
  // Starting 100 bytes before 4 MiB, only the end of the second chunk is mapped. The read stops at
  // the gap and returns 100.
  EXPECT_EQ(BtrfsReader.ReadLogical(d, (4 << 20) - 100, 200, across.data()), 100);
  EXPECT_EQ(across[150], 0xEE);
}

// Member drives share the filesystem UUID and carry device IDs 1..4, with UUID first bytes 0xA0..,
// matching ChunkItem's stripes. The drive being read is device 9, so no stripe resolves to it.
TEST_F(BtrfsCraftedTest, ParityRotationOfRaid5And6) {
  // Member drives of devices 1 .. 4 of one file system, and the drive read (device 9).
  TUUID fsid{};
  fsid[0] = 0x42;
  int numbers[5] = {};
  for (int dev = 1; dev <= 4; ++dev) {
    TDriveInfo m;
    m.Drive = "member" + std::to_string(dev);
    m.BtrfsInfo.UUID = fsid;
    m.BtrfsInfo.DevItem.ID = dev;
    m.BtrfsInfo.DevItem.UUID[0] = static_cast<uint8_t>(0xA0 + dev - 1);
    numbers[dev] = Drives.Add(m, false);
  }
  TDriveInfo self;
  self.BtrfsInfo.UUID = fsid;
  self.BtrfsInfo.DevItem.ID = 9;
  self.BtrfsInfo.SectorSize = 4096;
  struct Case {
    uint64_t Type;
    uint16_t Stripes;
    std::vector<int> Devices;
  } cases[] = {{128, 3, {3, 1, 2}}, {256, 4, {3, 4, 1, 2}}, {8, 3, {1, 2, 3}}};
  // The expected disk orders are 3,1,2 for RAID5 of three and 3,4,1,2 for RAID6 of four. RAID0
  // keeps stripe order 1,2,3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Type);
    const auto b = ChunkItem(6 << 20, c.Type, c.Stripes);
    TBtrfsChunk chunk;
    ASSERT_TRUE(btrfs::ParseChunkItem(b.data(), b.size(), 0, static_cast<int64_t>(b.size()), 1 << 20, 0, chunk));
    TRaidInfo r;
    BtrfsReader.ChunkToRaidInfo(&self, chunk, r);
    std::vector<int> got, want;
    for (const TRaidDisk& disk : r.Disks) got.push_back(disk.DriveNumber);
    for (int dev : c.Devices) want.push_back(numbers[dev]);
    EXPECT_EQ(got, want);
    EXPECT_EQ(r.BytesPerSector, 4096);
    // The RAID size is the chunk length times the stripe count. For example, 6 MiB times 3 stripes
    // gives 18 MiB.
    EXPECT_EQ(r.Size, int64_t{6 << 20} * c.Stripes);
    TRaidInfo reset;
    TRaid::ClearInfo(reset);
    // RAID0 keeps the block order that ClearInfo sets, while RAID5 and RAID6 are expected to use
    // right-synchronous order.
    EXPECT_EQ(r.BlockOrder, c.Type == 8 ? reset.BlockOrder : TRaidBlockOrder::rboRightSynchronous);
  }
  // A stripe whose device is in no drive is a missing member.
  const auto b = ChunkItem(6 << 20, 16, 2);
  TBtrfsChunk chunk;
  ASSERT_TRUE(btrfs::ParseChunkItem(b.data(), b.size(), 0, static_cast<int64_t>(b.size()), 1 << 20, 0, chunk));
  // Device 2 still exists among the members, so the miss shows that the stripe's UUID must match
  // as well as its device ID.
  chunk.Items[1].DeviceUUID[0] = 0x11;
  EXPECT_EQ(BtrfsReader.GetStripeDisk(&self, chunk, 1).DriveNumber, -1);
  EXPECT_FALSE(BtrfsReader.GetStripeDisk(&self, chunk, 1).IsParentDrive);
}

}  // namespace

namespace {

// An empty leaf with its own address, the chunk tree's node of the crafted volumes.
std::vector<uint8_t> EmptyLeaf(int64_t address) {
  // The leaf stores 0x4242424242424242 at 32, the same value the superblock holds at 32. It has no
  // items and stays at level 0.
  std::vector<uint8_t> node(16384, 0);
  Put(node, 32, 0x4242424242424242ULL, 8);
  Put(node, 48, static_cast<uint64_t>(address), 8);
  return node;
}

// A ROOT_ITEM of tree `tree` whose root node is `rootNode`.
std::vector<uint8_t> RootItem(int64_t rootNode) {
  // Mode 040755 sits at 52 of the embedded inode, and the root node address at 176.
  std::vector<uint8_t> b(239, 0);
  Put(b, 52, 040755, 4);
  Put(b, 176, static_cast<uint64_t>(rootNode), 8);
  return b;
}

// Both leaves are placed at logical and device 1 MiB + 16 KiB as the root tree. Analysis must
// finish within the time limit, reach aiFull and keep its node reads bounded.
TEST_F(BtrfsCraftedTest, AnalysisOfCraftedLeavesEnds) {
  const int64_t rootAt = (1 << 20) + 16384;
  // Two ROOT_ITEMs name this leaf as their root, once under object ID 5 and once under 1, as set
  // at 663 and 664.
  auto selfRoots = Leaf({{132, RootItem(rootAt)}, {132, RootItem(rootAt)}, {1, std::vector<uint8_t>(160, 0)}});
  Put(selfRoots, 48, rootAt, 8);
  Put(selfRoots, 101, 5, 8);        // ROOT_ITEM of the top-level tree, naming this very leaf
  Put(selfRoots, 101 + 25, 1, 8);   // and of the root tree itself
  auto pastNode = Leaf({{1, std::vector<uint8_t>(160, 0)}, {12, std::vector<uint8_t>(20, 0)}});
  Put(pastNode, 48, rootAt, 8);
  Put(pastNode, 96, 0xFFFFFFFFu, 4);
  // nritems is 2^32 - 1, and the second item's data offset points nearly 4 GiB past the node.
  Put(pastNode, 101 + 25 + 17, 0xFFFFFFF0u, 4);  // the second item's data far past the node
  struct Case {
    const char* What;
    std::vector<uint8_t> Leaf;
  } cases[] = {{"root items naming their own tree", selfRoots}, {"items past the node", pastNode}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    testsupport::ResetReaderEngine();
    // CanAnalyse is set before the volume is built, so AnalyseSystem runs a full analysis.
    CanAnalyse = true;
    const int n = Volume("leaves", EmptyLeaf(1 << 20), rootAt, {{rootAt, c.Leaf}});
    const auto start = std::chrono::steady_clock::now();
    BtrfsReader.AnalyseSystem(n);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The limit of 3 + 128 allows one read per tree naming the leaf plus one scan read for each 16
    // KiB position in the 2 MiB chunk (128 positions).
    EXPECT_EQ(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiFull);
    // The walk reads the leaf once per tree naming it; the scan stops at the end of the 2 MiB chunk.
    EXPECT_LE(BtrfsReader.AnalysisNodeReads, 3 + 128);
  }
}

// Analysis of an 8 MiB image with a 6 MiB chunk gives 384 node positions of 16 KiB. Only the first
// two hold leaves.
TEST_F(BtrfsCraftedTest, ChunkScanEndsAfter256Misses) {
  // A 6 MiB chunk of 384 node positions: the chunk tree's leaf, the root tree's empty leaf, then nothing.
  const int64_t rootAt = (1 << 20) + 16384;
  CanAnalyse = true;
  const int n = Volume("misses", EmptyLeaf(1 << 20), rootAt, {{rootAt, EmptyLeaf(rootAt)}}, 8, 6);
  BtrfsReader.AnalyseSystem(n);
  // 258 reads means the root leaf is read once by the walk. The scan then reads the chunk tree's
  // leaf and the root leaf's position, and stops after 256 empty positions instead of visiting all
  // 382.
  EXPECT_EQ(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiFull);
  // The root leaf by the walk; the scan: the chunk tree's leaf, the root leaf passed over, 256 misses.
  EXPECT_EQ(BtrfsReader.AnalysisNodeReads, 1 + 1 + 256);
}

}  // namespace
