// The RAID engine over arrays held in memory: the catalogue, the golden block layouts, the GF(2^8) facts,
// and reading with members lost (XOR, Q-only and P+Q rebuilds, and what cannot be rebuilt).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/raid/raid.h"

namespace {

using T = TRaidType;
using O = TRaidBlockOrder;
using Bytes = std::vector<uint8_t>;

// The stripe block of the arrays described below; the rebuild tests use small ones to stay quick.
int64_t kChunk = 65536;
// Shared by Describe, Where and the helpers below. UseChunk keeps the two values in step: 128
// sectors for 64 KiB, 8 for 4096.
int64_t kSectorsPerChunk = kChunk / 512;
// SetUp sets 64 KiB again after tests that shrink the chunk. Describe's default member size of 16
// chunks is evaluated at each call, so it follows the current chunk.
void UseChunk(int64_t bytes) {
  kChunk = bytes;
  kSectorsPerChunk = bytes / 512;
}

// Member disks held in memory, served to the sector reader by their Drive value.
class MemoryDisks {
 public:
  MemoryDisks() {
    // Unlike the sparse reader, this reader accepts any sector size and turns start into a byte
    // offset using the size the caller asks for.
    ContainerReaders().Device = [this](const std::string& drive, uint64_t start, uint64_t count, void* buffer,
                                       uint32_t bytesPerSector) -> uint32_t {
      auto it = disks_.find(drive);
      if (it == disks_.end()) return 0;
      const uint64_t offset = start * bytesPerSector;
      // A start at or past the end reads 0 bytes. A range running off the end is cut, so the count
      // comes back short and the rest of the buffer is left untouched.
      if (offset >= it->second.size()) return 0;
      const uint64_t n = std::min<uint64_t>(count * bytesPerSector, it->second.size() - offset);
      std::memcpy(buffer, it->second.data() + offset, n);
      // Counts successful reads only.
      ++reads_;
      return static_cast<uint32_t>(n);
    };
  }
  // Adds a disk to the drive list; returns its drive number.
  int Add(Bytes bytes, int32_t bytesPerSector = 512) {
    const std::string name = "mem-disk-" + std::to_string(disks_.size());
    TDriveInfo d;
    d.Drive = name;
    d.DriveTypes = {TDriveType::dtPhysical};
    d.BytesPerSector = bytesPerSector;
    // The sector count is truncated, so 10000 bytes at 4096 bytes a sector give 2 sectors.
    d.SectorsCount = static_cast<int64_t>(bytes.size()) / bytesPerSector;
    disks_[name] = std::move(bytes);
    Drives.List.push_back(d);
    return Drives.Count() - 1;
  }
  // Looks the disk up by drive name; a drive not added by this object yields a new empty disk.
  Bytes& Of(int drive) { return disks_[Drives.List[static_cast<size_t>(drive)].Drive]; }
  int Reads() const { return reads_; }

 private:
  std::map<std::string, Bytes> disks_;
  int reads_ = 0;
};

class RaidTest : public ::testing::Test {
 protected:
  // Reset comes first, so every test starts from an empty drive list and member i can be drive i.
  void SetUp() override {
    Reset();
    UseChunk(65536);
  }
  void TearDown() override { Reset(); }
  // Clears drives, sector readers and the last failed read, installs the RAID layers again, and
  // drops the text hook set by the language test.
  static void Reset() {
    Drives.Clear();
    ContainerReaders() = TContainerReaders();
    InstallRaidLayers();
    ResetLastFailedRead();
    OnGetEngineText = nullptr;
  }
};

// A description of `n` members of `memberSize` bytes each; members get drive numbers 0 .. n-1 (which the
// tests add or leave absent).
TRaidInfo Describe(T type, O order, int n, int64_t memberSize = 16 * kChunk, int disksInGroup = 0) {
  // A disksInGroup of 0 makes one group of all n members.
  TRaidInfo info;
  TRaid::ClearInfo(info);
  info.RaidType = type;
  info.BlockOrder = order;
  info.BlockSize = static_cast<int32_t>(kChunk);
  info.DisksInGroup = disksInGroup > 0 ? disksInGroup : n;
  for (int i = 0; i < n; ++i) info.Disks.push_back({false, i, 0, memberSize});
  return info;
}

// Works on a copy; -1 is the drive number that marks a member as missing.
TRaidInfo WithMissing(TRaidInfo info, std::initializer_list<int> members) {
  for (int m : members) info.Disks[static_cast<size_t>(m)].DriveNumber = -1;
  return info;
}

// Registers `n` blank drives so that every member of a description is present.
void AddBlankDrives(int n) {
  // Blank drives have no bytes behind them. They only make drive numbers 0 to n-1 exist, for tests
  // that map blocks or judge status without reading.
  for (int i = 0; i < n; ++i) {
    TDriveInfo d;
    d.Drive = "blank-" + std::to_string(i);
    Drives.List.push_back(d);
  }
}

// The member and member row of data block d.
std::pair<int, int64_t> Where(const TRaidInfo& info, int64_t d) {
  // Maps one sector at the start of data block d and reads the member and row from the result. In
  // a RAID 0 of three with 128-sector chunks, block 3 is sector 384, on member 0, row 1. Returns
  // -1, -1 when nothing maps.
  const auto blocks = Raid.GetReadBlocks(info, d * kSectorsPerChunk, 1, 512);
  if (blocks.empty()) return {-1, -1};
  return {blocks[0].DiskIndex, blocks[0].StartingSector / kSectorsPerChunk};
}

// Rows of the layout as text, "D0 D1 D2 P Q | ...": data blocks where the mapping puts them, P and Q where a
// row with a lost data member finds its parity, S for the cell that holds neither (a spare).
std::string Layout(const TRaidInfo& info, int dataPerRow, int rows) {
  const size_t n = info.Disks.size();
  // Every cell starts as S, so a cell holding neither data nor parity stays a spare.
  std::vector<std::vector<std::string>> grid(static_cast<size_t>(rows), std::vector<std::string>(n, "S"));
  for (int64_t d = 0; d < int64_t{dataPerRow} * rows; ++d) {
    auto [member, row] = Where(info, d);
    // A block that falls outside the requested rows is reported in the text instead of being
    // written out of range.
    if (member < 0 || row < 0 || row >= rows) return "unmapped D" + std::to_string(d);
    grid[static_cast<size_t>(row)][static_cast<size_t>(member)] = "D" + std::to_string(d);
    // Parity is looked up once per row, at its first data block: that block's member is dropped,
    // and the lost mapping names where P and Q are read from.
    if (d % dataPerRow != 0) continue;
    const TRaidInfo lost = WithMissing(info, {member});
    const auto blocks = Raid.GetReadBlocks(lost, d * kSectorsPerChunk, 1, 512);
    if (blocks.empty()) return "no row for D" + std::to_string(d);
    if (blocks[0].DrivePosParityP >= 0) grid[static_cast<size_t>(row)][static_cast<size_t>(blocks[0].DrivePosParityP)] = "P";
    if (blocks[0].DrivePosParityQ >= 0) grid[static_cast<size_t>(row)][static_cast<size_t>(blocks[0].DrivePosParityQ)] = "Q";
  }
  // Rows are joined with " | " and cells with spaces, matching the expected strings.
  std::string out;
  for (int r = 0; r < rows; ++r) {
    if (r > 0) out += " | ";
    for (size_t m = 0; m < n; ++m) out += (m > 0 ? " " : "") + grid[static_cast<size_t>(r)][m];
  }
  return out;
}

// ---- Catalogue ----------------------------------------------------------------------------------------

TEST_F(RaidTest, TypesBlockSizesAndOrders) {
  // The list runs from rtAuto to rtJbod, 16 entries. When the current type is rtRaidz2, it is
  // appended as a 17th.
  const TRaidTypes all = Raid.GetTypes(T::rt5);
  ASSERT_EQ(all.size(), 16u);
  EXPECT_EQ(all.front(), T::rtAuto);
  EXPECT_EQ(all.back(), T::rtJbod);
  const TRaidTypes withZ = Raid.GetTypes(T::rtRaidz2);
  ASSERT_EQ(withZ.size(), 17u);
  EXPECT_EQ(withZ[15], T::rtJbod);
  EXPECT_EQ(withZ[16], T::rtRaidz2);

  // The extra size 3000 is appended after the fixed list, while 256, smaller than all of them,
  // goes first.
  const TIntegerDynArray sizes = Raid.GetAllBlockSizes(T::rt5, false, 3000);
  EXPECT_EQ(sizes, (TIntegerDynArray{512, 16384, 32768, 65536, 131072, 262144, 524288, 1048576, 3000}));
  EXPECT_EQ(Raid.GetAllBlockSizes(T::rt5, false, 256).front(), 256);
  // The mirror gets an empty list, and -1 adds no extra size to the RAID 50 list.
  EXPECT_TRUE(Raid.GetAllBlockSizes(T::rt1, true, 4096).empty());
  EXPECT_EQ(Raid.GetAllBlockSizes(T::rt50, true, -1),
            (TIntegerDynArray{8192, 16384, 32768, 65536, 131072, 262144, 524288, 1048576, 2097152}));

  // RAID 0 is offered only the order it was given.
  EXPECT_EQ(Raid.GetBlockOrders(T::rt0, O::rboLeftAsynchronous, false), TRaidBlockOrders{O::rboLeftAsynchronous});
  EXPECT_EQ(Raid.GetBlockOrders(T::rt0, O::rboNone, true), TRaidBlockOrders{O::rboNone});
  // Counts the orders from the first up to rboAreca that RAID 6 offers: 15, without
  // rboRightSynchronousQP.
  const TRaidBlockOrders six = Raid.GetBlockOrders(T::rt6, O::rboNone, false);
  int count = 0;
  for (int o = 0; o <= static_cast<int>(O::rboAreca); ++o) count += six.Has(static_cast<O>(o)) ? 1 : 0;
  EXPECT_EQ(count, 15);
  EXPECT_FALSE(six.Has(O::rboRightSynchronousQP));

  // Group sizes offered for each type and member count, as the engine lists them.
  EXPECT_EQ(Raid.GetDisksInGroup(T::rt10, 5), (TIntegerDynArray{3}));
  EXPECT_EQ(Raid.GetDisksInGroup(T::rt10, 6), (TIntegerDynArray{2, 3}));
  EXPECT_EQ(Raid.GetDisksInGroup(T::rt50, 7), (TIntegerDynArray{4}));
  EXPECT_EQ(Raid.GetDisksInGroup(T::rt60, 8), (TIntegerDynArray{4}));
  EXPECT_EQ(Raid.GetType(T::rt6, false, true), "RAID 6 (Dual parity)");
  EXPECT_EQ(Raid.GetType(T::rt4, false, true), "RAID 4");
  EXPECT_EQ(Raid.GetBlockOrder(O::rboLeftSynchronousP_Q), "Left Synchronous P+Q");
}

TEST_F(RaidTest, LanguageTextsNameTheUnsetValues) {
  // The hook returns section#index, so each expectation names which text entry the value reads.
  OnGetEngineText = [](const std::string& section, int index) { return section + "#" + std::to_string(index); };
  EXPECT_EQ(Raid.GetType(T::rtAuto, true, false), "e_Raid#9");
  EXPECT_EQ(Raid.GetType(T::rtAuto, false, false), "e_Raid#10");
  EXPECT_EQ(Raid.GetBlockOrder(O::rboNone), "e_Raid#8");
  EXPECT_EQ(Raid.GetBlockOrderForProperties(T::rt5, O::rboNone), "e_Raid#9");
  EXPECT_EQ(Raid.GetBlockOrderForProperties(T::rt0, O::rboNone), "e_Raid#8");
  EXPECT_EQ(Raid.GetStatus(TRaidStatus::rsBroken), "e_Raid#14");
  EXPECT_EQ(Raid.GetByteOrder(TRaidByteOrder::rbo4ByteReverse), "e_Raid#33");
}

TEST_F(RaidTest, SizesOfArraysAndMembers) {
  // The RAID 5 size is the smallest known member size times the data members, 2 × 1000. The
  // missing member's size of 0 is not taken as the smallest.
  TRaidInfo r5 = Describe(T::rt5, O::rboLeftSynchronous, 3);
  r5.Disks = {{false, 0, 0, 1000}, {false, 1, 0, 1200}, {false, -1, 0, 0}};
  EXPECT_EQ(Raid.GetSize(r5), 2000);

  AddBlankDrives(3);
  // Blank drives now list drive 1.
  TRaidInfo r1 = Describe(T::rt1, O::rboNone, 2);
  r1.Disks = {{false, -1, 0, 5000}, {false, 1, 0, 7000}};
  // The mirror is 7000, the present member's size, not the 5000 of missing member 0.
  EXPECT_EQ(Raid.GetSize(r1), 7000);

  struct Case {
    T type;
    int n, k;
    int64_t size, disk;
  } cases[] = {
      {T::rt0, 4, 0, 4000, 1000},  {T::rt6, 5, 0, 3000, 1000}, {T::rt1e, 3, 0, 1500, 1000},
      {T::rt10, 4, 2, 2000, 1000}, {T::rt50, 6, 3, 4000, 1000}, {T::rt60, 8, 4, 4000, 1000},
      {T::rt01, 4, 2, 2000, 1000},
  };
  // The cases: rt0 gives 4 × 1000; rt6 keeps 5 − 2 = 3 data members; rt1e gives 3 × 1000 / 2; rt10
  // and rt01 give half of 4; rt50 is two groups of three with two data members each, 4; rt60 is
  // two groups of four with two each, 4.
  for (const Case& c : cases) {
    TRaidInfo info = Describe(c.type, O::rboNone, c.n, 1000, c.k);
    // Describe turns 0 into n, so the group size is cleared again for the types given none.
    if (c.k == 0) info.DisksInGroup = 0;
    EXPECT_EQ(Raid.GetSize(info), c.size) << RaidTypeCodeName(c.type);
    info.Size = c.size;
    // GetDiskSize reverses GetSize and gives back 1000 from each array size.
    EXPECT_EQ(Raid.GetDiskSize(info), c.disk) << RaidTypeCodeName(c.type);
  }
  TRaidInfo jbod = Describe(T::rtJbod, O::rboNone, 3);
  jbod.Disks = {{false, 0, 0, 100}, {false, -1, 0, -5}, {false, 2, 0, 300}};
  // JBOD sums the member sizes and leaves out the negative one: 100 + 300.
  EXPECT_EQ(Raid.GetSize(jbod), 400);
  TRaidInfo unraid = Describe(T::rtUnraid, O::rboNone, 3, 700);
  unraid.UnraidDiskNumber = 5;
  // A disk number of 5 with three members gives size 0.
  EXPECT_EQ(Raid.GetSize(unraid), 0);
}

TEST_F(RaidTest, StatusFromMissingMembers) {
  // Eight blank drives, so every member of every case is present unless marked -1.
  AddBlankDrives(8);
  struct Case {
    T type;
    int n, k;
    std::vector<int> missing;
    TRaidStatus expected;
  } cases[] = {
      {T::rt5, 4, 4, {}, TRaidStatus::rsGood},
      {T::rt5, 4, 4, {2}, TRaidStatus::rsRecoverable},
      {T::rt5, 4, 4, {1, 2}, TRaidStatus::rsBroken},
      {T::rt50, 6, 3, {0, 4}, TRaidStatus::rsRecoverable},
      {T::rt50, 6, 3, {0, 1}, TRaidStatus::rsBroken},
      {T::rt6, 5, 5, {0, 4}, TRaidStatus::rsRecoverable},
      {T::rt6, 5, 5, {0, 1, 4}, TRaidStatus::rsBroken},
      {T::rt0, 2, 2, {1}, TRaidStatus::rsBroken},
      {T::rt1, 3, 3, {0, 1}, TRaidStatus::rsRecoverable},
      {T::rt10, 4, 2, {0, 2}, TRaidStatus::rsRecoverable},
      {T::rt10, 4, 2, {0, 1}, TRaidStatus::rsBroken},
      {T::rt01, 4, 2, {0, 3}, TRaidStatus::rsRecoverable},
      {T::rt01, 4, 2, {0, 2}, TRaidStatus::rsBroken},
      {T::rt1e, 3, 3, {1}, TRaidStatus::rsRecoverable},
      {T::rt1e, 3, 3, {0, 1}, TRaidStatus::rsBroken},
  };
  // RAID 50 of two groups of three survives one loss in each group (0 and 4) but not two in one
  // group (0 and 1). RAID 6 survives two losses, and RAID 10 in pairs {0,1}, {2,3} survives 0 and
  // 2 but not a whole pair.
  for (const Case& c : cases) {
    TRaidInfo info = Describe(c.type, O::rboNear, c.n, 16 * kChunk, c.k);
    for (int m : c.missing) info.Disks[static_cast<size_t>(m)].DriveNumber = -1;
    EXPECT_EQ(Raid.GetStatus(info), c.expected) << RaidTypeCodeName(c.type) << " missing " << c.missing.size();
  }
  TRaidInfo none;
  // A default description has no members: its status is unknown, and it counts as broken.
  EXPECT_EQ(Raid.GetStatus(none), TRaidStatus::rsUnknown);
  EXPECT_TRUE(Raid.IsRaidBroken(none));
}

TEST_F(RaidTest, NormalisingComparingAndClearing) {
  TRaidInfo info = Describe(T::rt60, O::rboLeftAsynchronous, 5);
  info.DisksInGroup = 0;
  // Five RAID 60 members with no group size grow to eight in groups of four, the three added
  // marked -1. A second call changes nothing and returns false.
  EXPECT_TRUE(Raid.UpdateDisksCount(info));
  EXPECT_EQ(info.Disks.size(), 8u);
  EXPECT_EQ(info.DisksInGroup, 4);
  EXPECT_EQ(info.Disks[7].DriveNumber, -1);
  EXPECT_FALSE(Raid.UpdateDisksCount(info));

  TRaidInfo a = Describe(T::rt5, O::rboLeftSynchronous, 3), b = a;
  b.BytesPerSector = 4096;
  b.ParityQAbsoluteDiskNumbers = true;
  b.Disks[1].IsParentDrive = true;
  // Same ignores the sector size, the Q numbering flag and the parent flag, but a member offset
  // makes the descriptions differ.
  EXPECT_TRUE(Raid.Same(a, b));
  b.Disks[2].Offset = 512;
  EXPECT_FALSE(Raid.Same(a, b));

  TRaid::ClearInfo(a);
  EXPECT_EQ(a.BytesPerSector, 512);
  EXPECT_EQ(a.ByteOrder, TRaidByteOrder::rboStandard);
  EXPECT_TRUE(a.Disks.empty());
  EXPECT_EQ(a.RaidType, T::rtAuto);
  EXPECT_EQ(a.Size, 0);
}

// ---- Block mapping ------------------------------------------------------------------------------------

struct LayoutCase {
  T type;
  O order;
  int n;
  int dataPerRow;
  int rows;
  const char* expected;
};

TEST_F(RaidTest, GoldenLayouts) {
  // Five blank drives cover the widest layout. To read a row: left synchronous RAID 5 of four puts
  // row 1's parity on member 2 and starts its data right after it, wrapping, so D3 is on 3 and D4,
  // D5 are on 0 and 1.
  AddBlankDrives(5);
  const LayoutCase cases[] = {
      {T::rt5, O::rboLeftSynchronous, 4, 3, 4, "D0 D1 D2 P | D4 D5 P D3 | D8 P D6 D7 | P D9 D10 D11"},
      {T::rt5, O::rboLeftAsynchronous, 4, 3, 4, "D0 D1 D2 P | D3 D4 P D5 | D6 P D7 D8 | P D9 D10 D11"},
      {T::rt5, O::rboRightSynchronous, 4, 3, 4, "P D0 D1 D2 | D5 P D3 D4 | D7 D8 P D6 | D9 D10 D11 P"},
      {T::rt5, O::rboRightAsynchronous, 4, 3, 4, "P D0 D1 D2 | D3 P D4 D5 | D6 D7 P D8 | D9 D10 D11 P"},
      {T::rt6, O::rboLeftSynchronous, 5, 3, 3, "D0 D1 D2 P Q | D4 D5 P Q D3 | D8 P Q D6 D7"},
      {T::rt6, O::rboLeftAsynchronous, 5, 3, 3, "D0 D1 D2 P Q | D3 D4 P Q D5 | D6 P Q D7 D8"},
      {T::rt6, O::rboLeftSynchronousQP, 5, 3, 3, "D0 D1 D2 Q P | D4 D5 Q P D3 | D8 Q P D6 D7"},
      {T::rt6, O::rboLeftAsynchronousQP, 5, 3, 3, "D0 D1 D2 Q P | D3 D4 Q P D5 | D6 Q P D7 D8"},
      {T::rt6, O::rboRightSynchronous, 5, 3, 3, "P Q D0 D1 D2 | D5 P Q D3 D4 | D7 D8 P Q D6"},
      {T::rt6, O::rboRightAsynchronous, 5, 3, 3, "P Q D0 D1 D2 | D3 P Q D4 D5 | D6 D7 P Q D8"},
      {T::rt6, O::rboLeftSynchronousP_Q, 5, 3, 3, "Q D0 D1 D2 P | D3 D4 D5 P Q | D7 D8 P Q D6"},
      {T::rt6, O::rboLeftSynchronous_QRight, 5, 3, 3, "D0 D1 D2 P Q | D4 D5 P D3 Q | D8 P D6 D7 Q"},
      {T::rt6, O::rboRightSynchronous_QRight, 5, 3, 3, "P D0 D1 D2 Q | D5 P D3 D4 Q | D7 D8 P D6 Q"},
      {T::rt6, O::rboPLeft_QRight, 5, 3, 3, "P D0 D1 D2 Q | P D3 D4 D5 Q | P D6 D7 D8 Q"},
      {T::rt6, O::rboAreca, 5, 3, 3, "D0 D1 D2 P Q | D5 P Q D3 D4 | Q D6 D7 D8 P"},
      {T::rt5ee, O::rboLeftSynchronous, 5, 3, 3, "D0 D1 D2 S P | D4 D5 S P D3 | D8 S P D6 D7"},
      {T::rt5ee, O::rboLeftAsynchronous, 5, 3, 3, "D0 D1 D2 S P | D3 D4 S P D5 | D6 S P D7 D8"},
      {T::rt5ee, O::rboRightSynchronous, 5, 3, 3, "P S D0 D1 D2 | D5 P S D3 D4 | D7 D8 P S D6"},
      {T::rt5ee, O::rboRightAsynchronous, 5, 3, 3, "P S D0 D1 D2 | D3 P S D4 D5 | D6 D7 P S D8"},
      // Linux md's RAID 6 layouts 0, 1, 16 and 17 as the kernel places them.
      {T::rt6, O::rboLeftAsynchronousP_Q, 5, 3, 3, "Q D0 D1 D2 P | D3 D4 D5 P Q | D6 D7 P Q D8"},
      {T::rt6, O::rboLeftAsynchronous_QRight, 5, 3, 3, "D0 D1 D2 P Q | D3 D4 P D5 Q | D6 P D7 D8 Q"},
      {T::rt6, O::rboRightAsynchronous_QRight, 5, 3, 3, "P D0 D1 D2 Q | D3 P D4 D5 Q | D6 D7 P D8 Q"},
      {T::rt4, O::rboLeftParity, 4, 3, 2, "P D0 D1 D2 | P D3 D4 D5"},
      {T::rt4, O::rboRightParity, 4, 3, 2, "D0 D1 D2 P | D3 D4 D5 P"},
  };
  for (const LayoutCase& c : cases)
    EXPECT_EQ(Layout(Describe(c.type, c.order, c.n), c.dataPerRow, c.rows), c.expected)
        << RaidTypeCodeName(c.type) << " " << RaidBlockOrderCodeName(c.order);
}

TEST_F(RaidTest, StripesMirrorsAndSpans) {
  AddBlankDrives(4);
  // RAID 0 of three members: a request across a block boundary gives two blocks.
  const auto r0 = Raid.GetReadBlocks(Describe(T::rt0, O::rboNone, 3), 100, 100, 512);
  // With 128 sectors a chunk, sectors 100 to 127 are the last 28 of block 0 on member 0, and 128
  // to 199 the first 72 of block 1 on member 1.
  ASSERT_EQ(r0.size(), 2u);
  EXPECT_EQ(r0[0].DiskIndex, 0);
  EXPECT_EQ(r0[0].StartingSector, 100);
  EXPECT_EQ(r0[0].SectorCount, 28);
  EXPECT_EQ(r0[1].DiskIndex, 1);
  EXPECT_EQ(r0[1].StartingSector, 0);
  EXPECT_EQ(r0[1].SectorCount, 72);
  EXPECT_EQ(Where(Describe(T::rt0, O::rboNone, 3), 3), std::make_pair(0, int64_t{1}));

  // RAID 5 placements and a parity that stays put for 16 rows.
  const TRaidInfo la = Describe(T::rt5, O::rboLeftAsynchronous, 4);
  // Left asynchronous row 1 has parity on member 2 and data in member order, so D3 is on 0 and D5
  // skips to 3. Left synchronous starts row 1's data after its parity, so D3 is on 3 and D4 on 0.
  EXPECT_EQ(Where(la, 0).first, 0);
  EXPECT_EQ(Where(la, 3).first, 0);
  EXPECT_EQ(Where(la, 5).first, 3);
  const TRaidInfo ls = Describe(T::rt5, O::rboLeftSynchronous, 4);
  EXPECT_EQ(Where(ls, 3).first, 3);
  EXPECT_EQ(Where(ls, 4).first, 0);
  TRaidInfo runs = la;
  // RotateParity 16 keeps the parity column for 16 rows: row 15 still has it on 3, row 16 on 2.
  // Block 45 is row 15's first, on 0; block 50 is row 16's third, on 3, since 2 holds parity.
  runs.RotateParity = 16;
  EXPECT_EQ(Raid.GetParityCol50(15, O::rboLeftAsynchronous, 1, 0, 4, 16, 0, false), 3);
  EXPECT_EQ(Raid.GetParityCol50(16, O::rboLeftAsynchronous, 1, 0, 4, 16, 0, false), 2);
  EXPECT_EQ(Where(runs, 15 * 3).first, 0);
  EXPECT_EQ(Where(runs, 16 * 3 + 2).first, 3);

  // RAID 10 of two mirror pairs, and the mirror's second member standing in.
  const TRaidInfo r10 = Describe(T::rt10, O::rboNone, 4, 16 * kChunk, 2);
  // Groups of 2 form the pairs {0,1} and {2,3}, and blocks alternate between pairs: D0 on 0, D1 on
  // 2, D2 on 0 in row 1. With 0 missing, D0 is read from 1.
  EXPECT_EQ(Where(r10, 0), std::make_pair(0, int64_t{0}));
  EXPECT_EQ(Where(r10, 1), std::make_pair(2, int64_t{0}));
  EXPECT_EQ(Where(r10, 2), std::make_pair(0, int64_t{1}));
  EXPECT_EQ(Where(WithMissing(r10, {0}), 0).first, 1);

  // RAID 1: the first present member.
  const auto r1 = Raid.GetReadBlocks(WithMissing(Describe(T::rt1, O::rboNone, 3), {0, 1}), 5, 7, 512);
  // With members 0 and 1 missing, the whole request goes to member 2 at the same sectors.
  ASSERT_EQ(r1.size(), 1u);
  EXPECT_EQ(r1[0].DataBlockNumber, 2);
  EXPECT_EQ(r1[0].StartingSector, 5);
  EXPECT_EQ(r1[0].SectorCount, 7);

  // JBOD of 1 MiB, nothing and 2 MiB.
  TRaidInfo jbod = Describe(T::rtJbod, O::rboNone, 3);
  // 1 MiB is 2048 sectors, so sector 2048 passes the empty member and starts member 2. The array
  // ends at 6144 sectors, so 6144 maps nothing and 6000 to 6999 maps one clipped block.
  jbod.Disks[0].Size = 1 << 20;
  jbod.Disks[1].Size = 0;
  jbod.Disks[2].Size = 2 << 20;
  EXPECT_EQ(Raid.GetReadBlocks(jbod, 2047, 1, 512)[0].DiskIndex, 0);
  const auto span = Raid.GetReadBlocks(jbod, 2048, 1, 512);
  EXPECT_EQ(span[0].DiskIndex, 2);
  EXPECT_EQ(span[0].StartingSector, 0);
  EXPECT_TRUE(Raid.GetReadBlocks(jbod, 6144, 1, 512).empty());
  EXPECT_EQ(Raid.GetReadBlocks(jbod, 6000, 1000, 512).size(), 1u);
}

TEST_F(RaidTest, RaidOneECopies) {
  // Each case is read from a three-member RAID 1E; dropping the first copy's member must lead to
  // the second copy.
  AddBlankDrives(3);
  // Each case: data block, first copy (member, row), second copy (member, row).
  struct Case {
    O order;
    int64_t d;
    int first, firstRow, second, secondRow;
  } cases[] = {
      {O::rboNear, 0, 0, 0, 1, 0},        {O::rboNear, 1, 2, 0, 0, 1},        {O::rboNear, 4, 2, 2, 0, 3},
      {O::rboInterleaved, 0, 0, 0, 1, 1}, {O::rboInterleaved, 2, 2, 0, 0, 1}, {O::rboInterleaved, 4, 1, 2, 2, 3},
      {O::rboFar, 2, 2, 0, 0, 0},         {O::rboFar, 4, 1, 1, 2, 1},
  };
  for (const Case& c : cases) {
    const TRaidInfo info = Describe(T::rt1e, c.order, 3);
    EXPECT_EQ(Where(info, c.d), std::make_pair(c.first, int64_t{c.firstRow})) << RaidBlockOrderCodeName(c.order);
    const TRaidInfo lost = WithMissing(info, {c.first});
    const auto blocks = Raid.GetReadBlocks(lost, c.d * kSectorsPerChunk, 1, 512);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].DiskIndex, c.second);
    EXPECT_EQ(blocks[0].StartingSector / kSectorsPerChunk, c.secondRow);
    // Far copies begin halfway into the member.
    EXPECT_EQ(blocks[0].Offset, c.order == O::rboFar ? 8 * kChunk : 0);
  }
}

TEST_F(RaidTest, ImpossibleDescriptionsMapNothing) {
  // Every description in this test is one the engine cannot map. A 256-byte block is below the
  // sector size; also rejected are a mirror order for RAID 5, a RAID 4 order for RAID 6, an
  // unknown type, a negative start, no members, and groups of 9 in four members.
  AddBlankDrives(4);
  TRaidInfo tiny = Describe(T::rt5, O::rboLeftSynchronous, 3);
  tiny.BlockSize = 256;
  EXPECT_TRUE(Raid.GetReadBlocks(tiny, 0, 8, 512).empty());
  EXPECT_TRUE(Raid.GetReadBlocks(Describe(T::rt5, O::rboNear, 3), 0, 8, 512).empty());
  EXPECT_TRUE(Raid.GetReadBlocks(Describe(T::rt6, O::rboLeftParity, 4), 0, 8, 512).empty());
  EXPECT_TRUE(Raid.GetReadBlocks(Describe(T::rtAuto, O::rboNone, 3), 0, 8, 512).empty());
  EXPECT_TRUE(Raid.GetReadBlocks(Describe(T::rt0, O::rboNone, 3), -5, 8, 512).empty());
  EXPECT_TRUE(Raid.GetReadBlocks(Describe(T::rt0, O::rboNone, 0), 0, 8, 512).empty());
  TRaidInfo wide = Describe(T::rt50, O::rboLeftSynchronous, 4, 16 * kChunk, 9);  // groups larger than the array
  EXPECT_TRUE(Raid.GetReadBlocks(wide, 0, 8, 512).empty());
  // A request far beyond any array is mapped without overflow, and a huge one is cut at the block limit.
  EXPECT_NO_FATAL_FAILURE(Raid.GetReadBlocks(Describe(T::rt6, O::rboAreca, 5), INT64_MAX - 10, 5, 512));
  // The call at INT64_MAX − 10 is checked only for returning.
  TRaidInfo small = Describe(T::rt0, O::rboNone, 2);
  small.BlockSize = 512;
  // 512-byte blocks make one block per sector, so a request of INT64_MAX / 2 sectors is cut to
  // kMaxMappedBlocks.
  EXPECT_EQ(Raid.GetReadBlocks(small, 0, INT64_MAX / 2, 512).size(), TRaid::kMaxMappedBlocks);
  // A block at or past the end of its member is marked.
  TRaidInfo shortMembers = Describe(T::rt0, O::rboNone, 2, 2 * kChunk);
  // With two-chunk members, block 2 is member 0, row 1, sector 128. Block 4 would be row 2, past
  // the member's end, so its StartingSector is -1.
  EXPECT_EQ(Raid.GetReadBlocks(shortMembers, 2 * kSectorsPerChunk, 1, 512)[0].StartingSector, kSectorsPerChunk);
  EXPECT_EQ(Raid.GetReadBlocks(shortMembers, 4 * kSectorsPerChunk, 1, 512)[0].StartingSector, -1);
  // A row that lost more members than its parity bears has nothing to rebuild from.
  const auto lost = Raid.GetReadBlocks(WithMissing(Describe(T::rt5, O::rboLeftSynchronous, 3), {1, 2}),
                                       kSectorsPerChunk, 1, 512);
  // Two of three RAID 5 members are lost: member 1 is unreadable and no rebuild source remains, so
  // every parity list is empty.
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_TRUE(lost[0].ParityData.empty());
  EXPECT_TRUE(lost[0].ParityP.empty());
  EXPECT_TRUE(lost[0].ParityQ.empty());
}

// ---- GF(2^8) and reading ------------------------------------------------------------------------------

TEST_F(RaidTest, GaloisFieldFacts) {
  // 128 × 2 overflows the byte and reduces to 29 (0x1D), as with the field polynomial 0x11D;
  // division takes it back.
  EXPECT_EQ(Raid.GaloisMult(2, 128), 29);
  EXPECT_EQ(Raid.GaloisDiv(29, 2), 128);
  EXPECT_EQ(Raid.GaloisMult(0, 7), 0);
  // 0 divided by 0 gives 0, and a nonzero value divided by 0 gives -1.
  EXPECT_EQ(Raid.GaloisDiv(0, 0), 0);
  EXPECT_EQ(Raid.GaloisDiv(5, 0), -1);
  // Division by 0x53 undoes multiplication by it for every nonzero byte.
  for (int a = 1; a < 256; ++a) ASSERT_EQ(Raid.GaloisDiv(Raid.GaloisMult(a, 0x53), 0x53), a);
  uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  // Each whole 4-byte group is reversed; the two trailing bytes stay as they are.
  TRaid::Reverse4Bytes(bytes, sizeof bytes);
  EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{4, 3, 2, 1, 5, 6}));
}

// A dual-parity row made by hand: data 0x11 0x22 0x33, P = 0x00, Q = 0x99 (weights 1, 2, 4). Every member and
// every pair of members lost reads the same data back.
TEST_F(RaidTest, DualParityRowByHand) {
  MemoryDisks disks;
  // P = 0x11 ⊕ 0x22 ⊕ 0x33 = 0x00 and Q = 1·0x11 ⊕ 2·0x22 ⊕ 4·0x33 = 0x11 ⊕ 0x44 ⊕ 0xCC = 0x99.
  const uint8_t contents[] = {0x11, 0x22, 0x33, 0x00, 0x99};  // D0 D1 D2 P Q in row 0
  for (uint8_t v : contents) disks.Add(Bytes(kChunk, v));
  const TRaidInfo info = Describe(T::rt6, O::rboLeftSynchronous, 5, kChunk);
  const Bytes expected = [] {
    Bytes e;
    for (uint8_t v : {0x11, 0x22, 0x33}) e.insert(e.end(), kChunk, v);
    return e;
  }();
  // The empty loss, five single losses and ten pairs make 16 reads.
  std::vector<std::vector<int>> losses = {{}};
  for (int a = 0; a < 5; ++a) {
    losses.push_back({a});
    for (int b = a + 1; b < 5; ++b) losses.push_back({a, b});
  }
  for (const auto& loss : losses) {
    TRaidInfo lost = info;
    for (int m : loss) lost.Disks[static_cast<size_t>(m)].DriveNumber = -1;
    // The 0xEE fill exposes any byte the read failed to write.
    Bytes out(expected.size(), 0xEE);
    EXPECT_EQ(Raid.ReadSectors(nullptr, lost, 0, 3 * kSectorsPerChunk, out.data(), 512), expected.size());
    EXPECT_TRUE(out == expected) << "lost " << loss.size() << " first " << (loss.empty() ? -1 : loss[0]);
    // A read that was rebuilt does not report missing data.
    EXPECT_FALSE(Raid.FLastDriveNil);
  }
  // Three members lost: zeros, reported as missing data.
  Bytes out(expected.size(), 0xEE);
  // Losing D0, D1 and P leaves Q as the only parity for two data blocks. Both read as zeros, D2
  // reads normally, and the byte count stays whole.
  EXPECT_EQ(Raid.ReadSectors(nullptr, WithMissing(info, {0, 1, 3}), 0, 3 * kSectorsPerChunk, out.data(), 512),
            expected.size());
  EXPECT_TRUE(Raid.FLastDriveNil);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[kChunk], 0);
  EXPECT_EQ(out[2 * kChunk], 0x33);
}

// Fills members so that they hold `rows` rows of the array, data block d filled from Fill(d, i), parity
// computed with the Q weight `weight(member, row P, row Q)`.
uint8_t Fill(int64_t d, int64_t i) { return static_cast<uint8_t>(d * 37 + i * 11 + (i >> 9) * 5 + 1); }

template <typename Weight>
Bytes Encode(MemoryDisks& disks, const TRaidInfo& info, int dataPerRow, int rows, Weight weight) {
  const size_t n = info.Disks.size();
  Bytes logical;
  // Each member gets rows × chunk zero bytes before data and parity are placed.
  std::vector<Bytes> members(n, Bytes(static_cast<size_t>(rows * kChunk), 0));
  for (int r = 0; r < rows; ++r) {
    int64_t p = -1, q = -1;
    std::vector<int64_t> dataMembers;
    for (int j = 0; j < dataPerRow; ++j) {
      const int64_t d = int64_t{r} * dataPerRow + j;
      // Where must put d on row r; the EXPECT catches a wrong layout before any read is made.
      const auto [member, row] = Where(info, d);
      EXPECT_EQ(row, r);
      for (int64_t i = 0; i < kChunk; ++i) {
        members[static_cast<size_t>(member)][static_cast<size_t>(r * kChunk + i)] = Fill(d, i);
        logical.push_back(Fill(d, i));
      }
      dataMembers.push_back(member);
      // As in Layout, the parity positions come from mapping the row's first block with its member
      // dropped.
      if (j == 0) {
        const auto blocks = Raid.GetReadBlocks(WithMissing(info, {member}), d * kSectorsPerChunk, 1, 512);
        p = blocks[0].DrivePosParityP;
        q = blocks[0].DrivePosParityQ;
      }
    }
    // A data member's Q factor is 2 raised to its weight in GF(2^8): weights 0, 1, 2 give 1, 2, 4.
    std::vector<int> g;
    for (int64_t m : dataMembers) {
      g.push_back(1);
      for (int e = 0; e < weight(m, p, q); ++e) g.back() = Raid.GaloisMult(g.back(), 2);
    }
    // P is the XOR of the row's data bytes, and Q is the XOR of each byte multiplied by its
    // factor.
    for (int64_t i = 0; i < kChunk; ++i) {
      uint8_t pv = 0, qv = 0;
      for (size_t j = 0; j < dataMembers.size(); ++j) {
        const uint8_t v = members[static_cast<size_t>(dataMembers[j])][static_cast<size_t>(r * kChunk + i)];
        pv ^= v;
        qv ^= static_cast<uint8_t>(Raid.GaloisMult(g[j], v));
      }
      // Layouts without Q (RAID 4 and 5) leave q at -1, so only P is written.
      if (p >= 0) members[static_cast<size_t>(p)][static_cast<size_t>(r * kChunk + i)] = pv;
      if (q >= 0) members[static_cast<size_t>(q)][static_cast<size_t>(r * kChunk + i)] = qv;
    }
  }
  // Members are added in order to a drive list emptied by the fixture, so member m becomes drive
  // m, as Describe assumes.
  for (size_t m = 0; m < n; ++m) disks.Add(members[m]);
  return logical;
}

// Linux md weights a row's data from the member after Q, wrapping, passing over P and Q.
int MdWeight(int64_t member, int64_t p, int64_t q, int64_t n) {
  // Walks from the member after Q, wrapping, and counts only data members. With n = 5, Q on 0 and
  // P on 4, member 1 weighs 0, member 2 weighs 1 and member 3 weighs 2; P or Q itself gives -1.
  int w = 0;
  for (int64_t j = 1; j <= n; ++j) {
    const int64_t m = (q + j) % n;
    if (m == member) return w;
    if (m != p && m != q) ++w;
  }
  return -1;
}

// Reads the whole array with every single member and every pair lost; returns how many losses read wrong.
int WrongReadsUnderLoss(const TRaidInfo& info, const Bytes& expected, int maxLost) {
  // Single losses always, pairs only when maxLost > 1; the read with no loss is not among them.
  const int n = static_cast<int>(info.Disks.size());
  std::vector<std::vector<int>> losses;
  for (int a = 0; a < n; ++a) {
    losses.push_back({a});
    if (maxLost > 1)
      for (int b = a + 1; b < n; ++b) losses.push_back({a, b});
  }
  int wrong = 0;
  for (const auto& loss : losses) {
    TRaidInfo lost = info;
    for (int m : loss) lost.Disks[static_cast<size_t>(m)].DriveNumber = -1;
    Bytes out(expected.size());
    // Reads the whole array in one call.
    const uint32_t got = Raid.ReadSectors(nullptr, lost, 0, static_cast<int64_t>(expected.size() / 512), out.data(), 512);
    // A short count, wrong bytes or a missing-data report each count as one wrong read.
    if (got != expected.size() || out != expected || Raid.FLastDriveNil) ++wrong;
  }
  return wrong;
}

struct RebuildCase {
  T type;
  O order;
  int n;
  TRaidManufacturer manufacturer;
};

TEST_F(RaidTest, RebuildsEveryLossTheParityBears) {
  // Small 4096-byte chunks keep these whole-array reads quick.
  UseChunk(4096);
  const RebuildCase cases[] = {
      {T::rt5, O::rboLeftSynchronous, 3, TRaidManufacturer::rmLinux},
      {T::rt5, O::rboRightAsynchronous, 4, TRaidManufacturer::rmLinux},
      {T::rt4, O::rboRightParity, 4, TRaidManufacturer::rmLinux},
      {T::rt6, O::rboLeftSynchronousP_Q, 5, TRaidManufacturer::rmLinux},
      {T::rt6, O::rboLeftAsynchronousP_Q, 5, TRaidManufacturer::rmLinux},
      {T::rt6, O::rboRightAsynchronous, 5, TRaidManufacturer::rmUnknown},
      {T::rt6, O::rboRightSynchronous, 6, TRaidManufacturer::rmLinux},
      {T::rt6, O::rboLeftSynchronous_QRight, 5, TRaidManufacturer::rmLinux},
      {T::rt6, O::rboRightSynchronous_QRight, 5, TRaidManufacturer::rmLinux},
      {T::rt6, O::rboLeftAsynchronous_QRight, 5, TRaidManufacturer::rmLinux},
      {T::rt6, O::rboPLeft_QRight, 5, TRaidManufacturer::rmLinux},
  };
  for (const RebuildCase& c : cases) {
    Reset();
    MemoryDisks disks;
    // Member size 0 here, replaced below once rows is known.
    TRaidInfo info = Describe(c.type, c.order, c.n, 0);
    info.Manufacturer = c.manufacturer;
    const bool dual = c.type == T::rt6;
    const int dataPerRow = c.n - (dual ? 2 : 1);
    // 2n rows make each layout's rotation come round twice.
    const int rows = 2 * c.n;
    // Each member holds exactly `rows` chunks.
    for (auto& d : info.Disks) d.Size = rows * kChunk;
    // Every case is encoded with md weights, including the one marked rmUnknown.
    const Bytes expected =
        Encode(disks, info, dataPerRow, rows, [&](int64_t m, int64_t p, int64_t q) { return MdWeight(m, p, q, c.n); });
    EXPECT_EQ(WrongReadsUnderLoss(info, expected, dual ? 2 : 1), 0)
        << RaidTypeCodeName(c.type) << " " << RaidBlockOrderCodeName(c.order);
  }
}

// Another maker's dual-parity array keeps the rotation-order weights; md's layout 0 array read that way
// rebuilds wrong bytes where the rotation does not start after Q, and right ones with md's weights.
TEST_F(RaidTest, QWeightsFollowTheMaker) {
  UseChunk(4096);
  MemoryDisks disks;
  TRaidInfo info = Describe(T::rt6, O::rboLeftAsynchronousP_Q, 5, 10 * kChunk);
  const Bytes expected =
      Encode(disks, info, 3, 10, [](int64_t m, int64_t p, int64_t q) { return MdWeight(m, p, q, 5); });
  // With rmLinux every loss reads back correctly.
  info.Manufacturer = TRaidManufacturer::rmLinux;
  EXPECT_EQ(WrongReadsUnderLoss(info, expected, 2), 0);
  // With rmAreca, at least one loss rebuilds wrong bytes.
  info.Manufacturer = TRaidManufacturer::rmAreca;
  EXPECT_GT(WrongReadsUnderLoss(info, expected, 2), 0);

  // Weights by each member's own position in the row.
  Reset();
  // Reset emptied the drive list and the readers, so these disks take drives 0 to 4 and their
  // reader replaces the first object's.
  MemoryDisks absolute;
  TRaidInfo own = Describe(T::rt6, O::rboLeftSynchronous, 5, 10 * kChunk);
  // The weight is the member's own index, so member m gets the factor 2^m.
  own.ParityQAbsoluteDiskNumbers = true;
  own.Manufacturer = TRaidManufacturer::rmDDF;
  const Bytes ownExpected = Encode(absolute, own, 3, 10, [](int64_t m, int64_t, int64_t) { return static_cast<int>(m); });
  EXPECT_EQ(WrongReadsUnderLoss(own, ownExpected, 2), 0);
}

TEST_F(RaidTest, WhatCannotBeReadIsReported) {
  MemoryDisks disks;
  // Members are filled with 0x40, 0x41 and 0x42.
  for (int i = 0; i < 3; ++i) disks.Add(Bytes(4 * kChunk, static_cast<uint8_t>(0x40 + i)));
  Bytes out(6 * kChunk, 0xEE);
  // RAID 0 with a member missing: its blocks are zeros, the byte count is whole, the loss is reported.
  const TRaidInfo r0 = WithMissing(Describe(T::rt0, O::rboNone, 3, 4 * kChunk), {1});
  // Three blocks come back: D0 as 0x40, D1 from the missing member as zeros, D2 as 0x42.
  EXPECT_EQ(Raid.ReadSectors(nullptr, r0, 0, 3 * kSectorsPerChunk, out.data(), 512), 3 * kChunk);
  EXPECT_TRUE(Raid.FLastDriveNil);
  EXPECT_EQ(out[0], 0x40);
  EXPECT_EQ(out[kChunk], 0);
  EXPECT_EQ(out[2 * kChunk], 0x42);

  // RAID 5 with two members missing: the lost blocks are zeros, the others read.
  const TRaidInfo r5 = WithMissing(Describe(T::rt5, O::rboLeftAsynchronous, 3, 4 * kChunk), {1, 2});
  // Left asynchronous row 0 puts D0 on 0 and D1 on 1. With 1 and 2 lost, D1 cannot be rebuilt and
  // reads as zeros.
  std::fill(out.begin(), out.end(), 0xEE);
  EXPECT_EQ(Raid.ReadSectors(nullptr, r5, 0, 2 * kSectorsPerChunk, out.data(), 512), 2 * kChunk);
  EXPECT_TRUE(Raid.FLastDriveNil);
  EXPECT_EQ(out[0], 0x40);
  EXPECT_EQ(out[kChunk], 0);

  // A block beyond its member's data reads as zeros, not as the bytes in front of the member's data.
  TRaidInfo beyond = Describe(T::rt0, O::rboNone, 3, kChunk);
  // One-chunk members start one chunk in. Block 3 is row 1 of member 0, past its one chunk of
  // data, so it reads zeros although the disk holds 0x40 bytes there.
  for (auto& d : beyond.Disks) d.Offset = kChunk;
  std::fill(out.begin(), out.end(), 0xEE);
  EXPECT_EQ(Raid.ReadSectors(nullptr, beyond, 3 * kSectorsPerChunk, kSectorsPerChunk, out.data(), 512), kChunk);
  EXPECT_TRUE(Raid.FLastDriveNil);
  EXPECT_EQ(out[0], 0);

  // A member read that comes back short.
  TRaidInfo past = Describe(T::rt0, O::rboNone, 3, 0);
  // Member size 0 leaves the data unbounded. Block 12 is row 4 of member 0, byte 4 × chunk, which
  // is the disk's end, so the device read returns 0 bytes.
  std::fill(out.begin(), out.end(), 0xEE);
  EXPECT_EQ(Raid.ReadSectors(nullptr, past, 12 * kSectorsPerChunk, kSectorsPerChunk, out.data(), 512), kChunk);
  EXPECT_TRUE(Raid.FLastDriveNil);
  EXPECT_EQ(out[0], 0);

  // A healthy read clears the report; the 4-byte word order is applied to what was read.
  TRaidInfo healthy = Describe(T::rt0, O::rboNone, 3, 4 * kChunk);
  // The bytes 1, 2, 0x40, 0x40 reversed within the word give 0x40, 0x40, 2, 1.
  disks.Of(0)[0] = 1;
  disks.Of(0)[1] = 2;
  healthy.ByteOrder = TRaidByteOrder::rbo4ByteReverse;
  EXPECT_EQ(Raid.ReadSectors(nullptr, healthy, 0, 1, out.data(), 512), 512u);
  EXPECT_FALSE(Raid.FLastDriveNil);
  EXPECT_EQ(out[3], 1);
  EXPECT_EQ(out[2], 2);
  EXPECT_EQ(out[0], 0x40);

  // Nothing mapped.
  EXPECT_EQ(Raid.ReadSectors(nullptr, Describe(T::rtAuto, O::rboNone, 3), 0, 1, out.data(), 512), 0u);
  // rtAuto maps nothing: 0 bytes are read and the missing-data report is set.
  EXPECT_TRUE(Raid.FLastDriveNil);
}

TEST_F(RaidTest, MembersWithLargerSectors) {
  MemoryDisks disks;
  // Each member gets its own pattern, so misplaced bytes show.
  Bytes a(8 * kChunk), b(8 * kChunk);
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<uint8_t>(i * 7 + 3);
    b[i] = static_cast<uint8_t>(i * 5 + 1);
  }
  // The members use 4096-byte sectors while the array is read in 512-byte sectors.
  disks.Add(a, 4096);
  disks.Add(b, 4096);
  TRaidInfo info = Describe(T::rt0, O::rboNone, 2, 7 * kChunk);
  info.Disks[0].Offset = kChunk + 1536;  // not a whole 4096-byte sector
  info.Disks[1].Offset = kChunk;
  // Array sectors 100 .. 299 of 512 bytes: 28 from member 0, 128 from member 1, 44 from member 0's row 1.
  Bytes out(200 * 512);
  EXPECT_EQ(Raid.ReadSectors(nullptr, info, 100, 200, out.data(), 512), out.size());
  EXPECT_FALSE(Raid.FLastDriveNil);
  const size_t off0 = kChunk + 1536;
  // Member 0's data starts off0 bytes in, and array sector 100 is 100 × 512 bytes into its row 0.
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 28 * 512, a.begin() + static_cast<long>(off0 + 100 * 512)));
  // Member 1's row 0 starts at its offset, one chunk in.
  EXPECT_TRUE(std::equal(out.begin() + 28 * 512, out.begin() + 156 * 512, b.begin() + kChunk));
  // Array sector 256 is row 1 of member 0, one chunk after off0.
  EXPECT_TRUE(std::equal(out.begin() + 156 * 512, out.end(), a.begin() + static_cast<long>(off0 + kChunk)));
}

// The engine's sector reader hands an array drive to the RAID reader; an array that names itself among its
// members reads nothing instead of recursing forever.
TEST_F(RaidTest, ArrayDrivesReadThroughTheEngine) {
  MemoryDisks disks;
  for (int i = 0; i < 3; ++i) disks.Add(Bytes(4 * kChunk, static_cast<uint8_t>(0x10 + i)));
  TDriveInfo array;
  array.Drive = "array";
  array.DriveTypes = {TDriveType::dtPhysical, TDriveType::dtRaid};
  array.RaidInfo = Describe(T::rt0, O::rboNone, 3, 4 * kChunk);
  array.BytesPerSector = 512;
  // 12 chunks: three members of four chunks each.
  array.SectorsCount = 12 * kSectorsPerChunk;
  Drives.List.push_back(array);
  Bytes out(2 * kChunk);
  // The engine's ReadSectors sees dtRaid and passes the drive to the RAID reader. From sector 128,
  // two chunks cover blocks 1 and 2, on members 1 and 2.
  EXPECT_EQ(ReadSectors(&Drives.List.back(), kSectorsPerChunk, 2 * kSectorsPerChunk, out.data()), out.size());
  EXPECT_EQ(out[0], 0x11);
  EXPECT_EQ(out[kChunk], 0x12);

  // Member 0 now names the array's own drive number.
  Drives.List.back().RaidInfo.Disks[0].DriveNumber = Drives.Count() - 1;
  EXPECT_NO_FATAL_FAILURE(ReadSectors(&Drives.List.back(), 0, 2 * kSectorsPerChunk, out.data()));
  // The RAID reader still returns the whole byte count and reports missing data for the member
  // that names the array itself.
  EXPECT_EQ(Raid.ReadSectors(&Drives.List.back(), Drives.List.back().RaidInfo, 0, 2 * kSectorsPerChunk, out.data(), 512),
            out.size());
  EXPECT_TRUE(Raid.FLastDriveNil);
}

}  // namespace
