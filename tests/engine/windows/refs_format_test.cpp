// The ReFS decoders on hand-made buffers: the volume header's tests, the page test of both forms, the rows
// of a node with the stale rows in its free space, the used-range merge, the checkpoint's references, the
// container translation and the sorted sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/sectors.h"
#include "engine/windows/refs.h"
#include "engine/windows/refs_format.h"
#include "tests/support/drives.h"

namespace {

using namespace refs;

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int length) {
  for (int i = 0; i < length; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> Header(int64_t sectors, uint32_t bps, uint32_t spc, uint8_t major) {
  std::vector<uint8_t> b(512, 0);
  std::memcpy(b.data() + 3, "ReFS", 4);
  std::memcpy(b.data() + 16, "FSRS", 4);
  Put(b, 24, static_cast<uint64_t>(sectors), 8);
  Put(b, 32, bps, 4);
  Put(b, 36, spc, 4);
  b[40] = major;
  b[41] = major == 1 ? 2 : 4;
  return b;
}

TEST(ReFSFormat, VolumeHeaderTests) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    bool isPartition;
    bool accepted;  // by GetDriveInfo (buffer)
    int32_t spc;    // SectorsPerCluster stored
  };
  auto with = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  const std::vector<uint8_t> v3 = Header(32768, 512, 8, 3);
  const std::vector<Case> cases = {
      {"version 3", v3, true, true, 8},
      {"byte 7", with(v3, 7, 1), false, false, 0},
      {"byte 8", with(v3, 8, 1), false, false, 0},
      {"byte 9", with(v3, 9, 0x20), false, false, 0},
      {"byte 10", with(v3, 10, 1), false, false, 0},
      {"byte 11", with(v3, 11, 1), false, false, 0},
      {"byte 15", with(v3, 15, 1), false, false, 0},
      {"no signature", with(v3, 3, 'r'), false, false, 0},
      {"4096-byte sectors", Header(4096, 4096, 1, 3), true, true, 1},
      {"520-byte sectors", Header(4096, 520, 8, 3), false, false, 8},
      {"0-byte sectors", Header(4096, 0, 8, 3), false, false, 8},
      {"no sectors", Header(0, 512, 8, 3), false, false, 8},
      {"negative sectors", Header(-5, 512, 8, 3), false, false, 8},
      {"3 sectors per cluster", Header(32768, 512, 3, 3), true, false, 3},
      {"0 sectors per cluster", Header(32768, 512, 0, 3), true, false, 0},
      {"cluster of 128 KiB", Header(32768, 512, 256, 3), true, false, 256},
      {"64 KiB cluster", Header(32768, 512, 128, 3), true, true, 128},
      {"version 1, 512", Header(32768, 512, 128, 1), true, true, 32},
      {"version 1, 4096", Header(4096, 4096, 16, 1), true, true, 4},
      {"version 1, 0-byte sectors", Header(4096, 0, 16, 1), false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReFSReader.IsPartition(c.header, 0), c.isPartition);
    TDriveInfo d;  // no Drive: the superblock reads fail, the header's answer stands
    EXPECT_EQ(ReFSReader.GetDriveInfo(&d, c.header, 0), c.accepted);
    EXPECT_EQ(d.ReFSInfo.SectorsPerCluster, c.spc);
    if (HasSignature(c.header.data(), c.header.size(), 0)) {
      EXPECT_EQ(d.SectorsCount, static_cast<int64_t>(ReadIntFromBuffer(c.header, 24, 8, 1)));
      EXPECT_EQ(d.ReFSInfo.FSMajorVersion, c.header[40]);
    } else {
      EXPECT_EQ(d.SectorsCount, 0);
    }
  }
  // A header at an offset inside a larger buffer, and one cut off by the buffer's end.
  std::vector<uint8_t> two(1024, 0);
  std::copy(v3.begin(), v3.end(), two.begin() + 512);
  EXPECT_TRUE(ReFSReader.IsPartition(two, 512));
  EXPECT_FALSE(ReFSReader.IsPartition(two, 1024 - 20));
  EXPECT_FALSE(ReFSReader.IsPartition(two, -3));
}

TEST(ReFSFormat, PageTest) {
  std::vector<uint8_t> p(16384, 0);
  std::memcpy(p.data(), "MSB+", 4);
  Put(p, 32, 0x85, 8);
  Put(p, 72, 0x600, 8);
  PageIdentity id = CheckPage(3, p.data(), p.size(), 0, kTablePage, false);
  EXPECT_TRUE(id.Valid);
  EXPECT_EQ(id.Block, 0x85);
  EXPECT_EQ(id.Table, 0x600);
  EXPECT_FALSE(CheckPage(3, p.data(), p.size(), 0, kCheckpointPage, false).Valid);
  Put(p, 8, 1, 4);
  EXPECT_FALSE(CheckPage(3, p.data(), p.size(), 0, kTablePage, false).Valid);
  EXPECT_FALSE(CheckPage(3, p.data(), 79, 0, kTablePage, false).Valid);

  // Version 1: the block number decides; a recovery scan also wants 0 at +16, 1 at +32, 0 at +40.
  std::vector<uint8_t> q(16384, 0);
  Put(q, 0, 0x40, 8);
  Put(q, 24, 0x2, 8);
  EXPECT_TRUE(CheckPage(1, q.data(), q.size(), 0, "", false).Valid);
  EXPECT_FALSE(CheckPage(1, q.data(), q.size(), 0, "", true).Valid);
  Put(q, 32, 1, 8);
  id = CheckPage(1, q.data(), q.size(), 0, "", true);
  EXPECT_TRUE(id.Valid);
  EXPECT_EQ(id.Table, 2);
  Put(q, 0, 0, 8);
  EXPECT_FALSE(CheckPage(1, q.data(), q.size(), 0, "", false).Valid);

  EXPECT_EQ(PageHeaderSize(1), 48);
  EXPECT_EQ(PageHeaderSize(2), 80);
  EXPECT_EQ(PageSize(3, 4096), 16384);
  EXPECT_EQ(PageSize(3, 65536), 65536);
  EXPECT_EQ(PageSize(1, 65536), 16384);
  EXPECT_EQ(PageSize(3, 131072), 0);
  EXPECT_EQ(PageSize(3, 0), 0);
}

// A node whose index header lies at 0: data area from 0x20, key index at 0x200.
struct Node {
  std::vector<uint8_t> b = std::vector<uint8_t>(0x240, 0);
  std::vector<uint16_t> listed;
  Node() {
    Put(b, 0, 0x20, 4);
    Put(b, 16, 0x200, 4);
  }
  // A row of `size` bytes at `at`, its first bytes after the size set to `fill` (at most 0x10 of them, so a
  // row that claims more than the page overwrites nothing).
  void Row(size_t at, uint32_t size, uint8_t fill) {
    Put(b, at, size, 4);
    for (size_t i = 4; i < std::min<size_t>(size, 0x14); ++i) b[at + i] = fill;
  }
  void List(uint16_t at) {
    Put(b, 0x200 + 4 * listed.size(), at, 4);
    listed.push_back(at);
    Put(b, 20, listed.size(), 4);
  }
  std::vector<std::pair<int, bool>> Rows(int fixed = -1) const {  // (start byte fill, deleted)
    std::vector<TAnalysedValue> rows;
    ReadRows(b.data(), b.size(), 0, ReadIndexHeader(b.data(), b.size(), 0), rows, fixed);
    std::vector<std::pair<int, bool>> out;
    for (const TAnalysedValue& r : rows) out.emplace_back(r.Data.size() > 4 ? r.Data[4] : -1, r.Deleted);
    return out;
  }
};

TEST(ReFSFormat, RowsWithTheirGaps) {
  using R = std::vector<std::pair<int, bool>>;
  {
    SCOPED_TRACE("listed rows at 0x50 and 0x90, a stale row at 0xD0");
    Node n;
    n.Row(0x50, 0x40, 1);
    n.Row(0x90, 0x40, 2);
    n.Row(0xD0, 0x30, 3);
    n.List(0x90);
    n.List(0x50);
    EXPECT_EQ(n.Rows(), (R{{2, false}, {1, false}, {3, true}}));
    // the same stale row in the first gap (0x20-0x50) is found there, before the later gap
    Node m = n;
    m.Row(0x20, 0x30, 4);
    EXPECT_EQ(m.Rows(), (R{{2, false}, {1, false}, {4, true}, {3, true}}));
  }
  {
    SCOPED_TRACE("zeros between stale rows are skipped; a gap of zeros gives nothing");
    Node n;
    n.Row(0x50, 0x40, 1);
    n.List(0x50);
    n.Row(0xA0, 0x20, 2);
    n.Row(0x140, 0x20, 3);
    EXPECT_EQ(n.Rows(), (R{{1, false}, {2, true}, {3, true}}));
  }
  {
    SCOPED_TRACE("a stale row running past the page ends its gap");
    Node n;
    n.Row(0x50, 0x40, 1);
    n.List(0x50);
    n.Row(0xA0, 0x10000, 2);
    n.Row(0x140, 0x20, 3);
    n.Row(0x20, 0x20, 4);
    EXPECT_EQ(n.Rows(), (R{{1, false}, {4, true}}));
  }
  {
    SCOPED_TRACE("rows under 12 bytes are never kept, live or stale");
    Node n;
    n.Row(0x50, 8, 1);
    n.List(0x50);
    n.Row(0x90, 0x40, 2);
    n.List(0x90);
    n.Row(0xD0, 11, 3);  // stepped over: the row after it is still found
    n.Row(0xDB, 0x20, 4);
    EXPECT_EQ(n.Rows(), (R{{2, false}, {4, true}}));
  }
  {
    SCOPED_TRACE("a listed row of no size or past the page is left out");
    Node n;
    n.List(0x1F0);  // a row of no size inside the data area: zeros
    Put(n.b, 0x60, 0x7FFFFFFF, 4);
    n.List(0x60);
    n.Row(0x100, 0x20, 5);
    n.List(0x100);
    EXPECT_EQ(n.Rows(), (R{{5, false}}));
  }
  {
    SCOPED_TRACE("a key count beyond the page stops at the page's end");
    Node n;
    n.Row(0x50, 0x40, 1);
    n.List(0x50);
    Put(n.b, 20, 0xFFFFFFFF, 4);  // the other "entries" are zeros: offset 0, the header itself
    const R rows = n.Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), (std::pair<int, bool>{1, false}));
  }
  {
    SCOPED_TRACE("fixed 24-byte rows have no header; the free space is stepped in rows");
    Node n;
    n.b[0x50 + 4] = 7;
    n.List(0x50);
    n.b[0x68 + 4] = 8;  // stale: right after the listed row
    const R rows = n.Rows(24);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::pair<int, bool>{7, false}));
    EXPECT_EQ(rows[1], (std::pair<int, bool>{0, true}));  // 0x20..0x38 comes first, in gap order
  }
  {
    SCOPED_TRACE("an index header too close to the buffer's end is invalid");
    std::vector<uint8_t> b(48, 0);
    EXPECT_TRUE(ReadIndexHeader(b.data(), b.size(), 23).Valid);
    EXPECT_FALSE(ReadIndexHeader(b.data(), b.size(), 24).Valid);
  }
}

TEST(ReFSFormat, UsedRangesMerge) {
  struct Case {
    std::vector<TAnalysedRecord> add;
    std::vector<std::pair<int, int>> expected;  // start, end
  } cases[] = {
      {{{0x50, 0x40}, {0x90, 0x40}}, {{0x50, 0xD0}}},                 // touching ends merge
      {{{0x90, 0x40}, {0x50, 0x10}}, {{0x50, 0x60}, {0x90, 0xD0}}},   // apart, sorted
      {{{0x50, 0x80}, {0x60, 0x10}}, {{0x50, 0xD0}}},                 // contained adds nothing
      {{{0x50, 0x10}, {0x90, 0x10}, {0x40, 0x80}}, {{0x40, 0xC0}}},  // one range spanning two
      {{{0x50, 0x10}, {0x58, 0x20}}, {{0x50, 0x78}}},                 // overlap with the previous
  };
  for (const Case& c : cases) {
    std::vector<TAnalysedRecord> used;
    for (const TAnalysedRecord& r : c.add) AddUsedRange(used, r);
    std::vector<std::pair<int, int>> got;
    for (const TAnalysedRecord& r : used) got.emplace_back(r.Start, r.Start + r.Size);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(ReFSFormat, CheckpointReferences) {
  // Version 3: count at 80 + 64, offsets from 80 + 68; 20 references listed, only 13 are kept.
  std::vector<uint8_t> p(16384, 0);
  Put(p, 144, 20, 4);
  for (int i = 0; i < 20; ++i) {
    Put(p, 148 + 4 * static_cast<size_t>(i), 0x400 + 8 * static_cast<uint64_t>(i), 4);
    Put(p, 0x400 + 8 * static_cast<size_t>(i), 0x100 + static_cast<uint64_t>(i), 8);
  }
  Put(p, 148 + 4 * 3, 16384 - 8, 4);  // past page size - 9: skipped, the entry keeps its value
  TReFSCheckpoint c;
  SetPointer(c, 3, 77);
  EXPECT_TRUE(ReadCheckpointPointers(3, p.data(), p.size(), c));
  for (int i = 0; i < kPointerCount; ++i) EXPECT_EQ(GetPointer(c, i), i == 3 ? 77 : 0x100 + i) << i;
  EXPECT_EQ(GetPointer(c, 13), 0);
  static_assert(sizeof(c.Pointers) == 8 * kPointerCount);

  // Version 1: count at 48 + 40, offsets from 48 + 44; all zero blocks fail.
  std::vector<uint8_t> q(16384, 0);
  Put(q, 88, 2, 4);
  Put(q, 92, 0x200, 4);
  Put(q, 96, 0x208, 4);
  TReFSCheckpoint z;
  EXPECT_FALSE(ReadCheckpointPointers(1, q.data(), q.size(), z));
  Put(q, 0x208, 9, 8);
  EXPECT_TRUE(ReadCheckpointPointers(1, q.data(), q.size(), z));
  EXPECT_EQ(GetPointer(z, 1), 9);

  // The superblock's pair: its offset at header size + 32, at most page size - 17.
  struct Pair {
    int64_t offset;
    bool ok;
  } pairs[] = {{0x100, true}, {16384 - 17, true}, {16384 - 16, false}, {-1, false}};
  for (const Pair& x : pairs) {
    std::vector<uint8_t> s(16384, 0);
    Put(s, 80 + 32, static_cast<uint64_t>(x.offset), 4);
    if (x.ok) {
      Put(s, static_cast<size_t>(x.offset), 0x40, 8);
      Put(s, static_cast<size_t>(x.offset) + 8, 0x44, 8);
    }
    int64_t a = 0, b = 0;
    EXPECT_EQ(ReadCheckpointPair(3, s.data(), s.size(), a, b), x.ok) << x.offset;
    if (x.ok) {
      EXPECT_EQ(std::make_pair(a, b), std::make_pair(int64_t{0x40}, int64_t{0x44}));
    }
  }
}

TEST(ReFSFormat, ContainerTranslation) {
  TReFSContainerTable t;
  t.BandSize = 0x10000;
  EXPECT_EQ(TranslateBlock(t, 0x25000), 0x25000);  // no containers
  EXPECT_TRUE(AddContainer(t.Values, {1, 0x80000}));
  EXPECT_EQ(TranslateBlock(t, 0x25000), 0x85000);  // band 2, container 1
  EXPECT_EQ(TranslateBlock(t, 0x35000), 0x85000);  // band 3 belongs to container 1 too
  EXPECT_EQ(TranslateBlock(t, 0x45000), 0x45000);  // container 2 is unknown
  EXPECT_FALSE(AddContainer(t.Values, {1, 0x90000}));  // a known band keeps its first offset
  EXPECT_TRUE(AddContainer(t.Values, {0, 0}));
  ASSERT_EQ(t.Values.size(), 2u);
  EXPECT_EQ(t.Values[0].BandID, 0);
  EXPECT_EQ(TranslateBlock(t, 0x25000), 0x85000);
  EXPECT_EQ(TranslateBlock(t, 0x5000), 0x5000);
  TReFSContainerTable none;
  none.Values = t.Values;
  EXPECT_EQ(TranslateBlock(none, 0x25000), 0x25000);  // band size 0
}

TEST(ReFSFormat, SortedSets) {
  std::vector<int64_t> set;
  EXPECT_FALSE(FindOrAddBlock(9, set, false));
  EXPECT_TRUE(set.empty());
  for (int64_t v : {9, 3, 12, 3, 7}) FindOrAddBlock(v, set, true);
  EXPECT_EQ(set, (std::vector<int64_t>{3, 7, 9, 12}));
  EXPECT_TRUE(FindOrAddBlock(7, set, true));

  std::vector<TReFSObjectIDValue> ids;
  AddObjectID(ids, {false, 0x701, 40});
  AddObjectID(ids, {false, 0x600, 20});
  AddObjectID(ids, {true, 0x701, 50});   // a second block for one ID goes after the first
  AddObjectID(ids, {true, 0x701, 40});   // met again in the second pass: nothing added
  AddObjectID(ids, {false, 0x500, 10});
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[0].ID, 0x500);
  EXPECT_EQ(ids[1].ID, 0x600);
  EXPECT_EQ(ids[2].Block, 40);
  EXPECT_FALSE(ids[2].Deleted);
  EXPECT_EQ(ids[3].Block, 50);
  int64_t block = 0;
  EXPECT_TRUE(FindObjectBlock(ids, 0x701, block));
  EXPECT_EQ(block, 40);
  EXPECT_FALSE(FindObjectBlock(ids, 0x702, block));
}

}  // namespace
