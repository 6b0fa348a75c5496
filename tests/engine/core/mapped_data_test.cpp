// Sizes read from disk against what a file's blocks map: products that must not overflow, where a damaged
// size ends the data, and the mapped stretches a save copies.
#include "engine/core/mapped_data.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// MappedBytes stores count times size only when the product fits a signed 64-bit value; otherwise
// it returns false and leaves bytes untouched. SaturatedBytes clamps such a product to INT64_MAX
// instead.
TEST(MappedData, ProductsOfDiskValuesFitOrAreRefused) {
  int64_t bytes = -7;
  EXPECT_TRUE(MappedBytes(3, 1024, bytes));
  EXPECT_EQ(bytes, 3072);
  EXPECT_TRUE(MappedBytes(0, 65536, bytes));
  EXPECT_EQ(bytes, 0);
  // 2^54 blocks of 1 KiB: 2^64, one past what 64 bits hold.
  bytes = -7;
  EXPECT_FALSE(MappedBytes(uint64_t{1} << 54, 1024, bytes));
  EXPECT_EQ(bytes, -7);
  // 2^53 blocks of 1 KiB: 2^63, past the signed range.
  EXPECT_FALSE(MappedBytes(uint64_t{1} << 53, 1024, bytes));
  EXPECT_TRUE(MappedBytes((uint64_t{1} << 53) - 1, 1024, bytes));
  // (2^53 - 1) * 1024 is 2^63 - 1024, which is INT64_MAX - 1023.
  EXPECT_EQ(bytes, INT64_MAX - 1023);
  EXPECT_FALSE(MappedBytes(UINT64_MAX, UINT64_MAX, bytes));
  EXPECT_EQ(SaturatedBytes(uint64_t{1} << 32, 4096), uint64_t{1} << 44);
  EXPECT_EQ(SaturatedBytes(UINT64_MAX, 2), static_cast<uint64_t>(INT64_MAX));
  // 2^62 * 4 is 2^64, so it is clamped like the UINT64_MAX case.
  EXPECT_EQ(SaturatedBytes(uint64_t{1} << 62, 4), static_cast<uint64_t>(INT64_MAX));
}

// A recorded size up to the reach is kept even past the mapped blocks, as a sparse tail. Past the
// reach it counts as damaged, and the end falls back to the mapped end, but never beyond the
// recorded size. A negative size gives 0.
TEST(MappedData, ADamagedSizeEndsWithTheLastMappedBlock) {
  struct Case {
    const char* name;
    int64_t recorded;
    uint64_t reach;
    int64_t mappedEnd;
    int64_t end;
  };
  const uint64_t reach = uint64_t{1} << 44;
  const Case cases[] = {
      {"within reach, fully mapped", 28, reach, 4096, 28},
      {"within reach, a sparse tail", int64_t{1} << 40, reach, 4096, int64_t{1} << 40},
      {"at the reach exactly", int64_t{1} << 44, reach, 4096, int64_t{1} << 44},
      {"past the reach", int64_t{1} << 60, reach, 4096, 4096},
      {"past the reach, nothing mapped", int64_t{1} << 60, reach, 0, 0},
      {"past the reach, mapped past the size", (int64_t{1} << 44) + 10, reach, INT64_MAX, (int64_t{1} << 44) + 10},
      {"negative (a sign bit set on disk)", -1, reach, 4096, 0},
      {"empty", 0, reach, 4096, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DataEnd(c.recorded, c.reach, c.mappedEnd), c.end);
  }
  EXPECT_FALSE(IsDamagedSize(int64_t{1} << 44, reach));
  EXPECT_TRUE(IsDamagedSize((int64_t{1} << 44) + 1, reach));
  EXPECT_TRUE(IsDamagedSize(-1, reach));
}

TEST(MappedData, BytesBeforeAnEnd) {
  EXPECT_EQ(BytesBefore(0, 100, 4096), 100);
  // BytesBefore(start, length, end) counts the bytes of the stretch that lie before end, so from
  // 4000 only 96 bytes reach 4096. A start at or past the end, a negative start or a negative
  // length gives 0.
  EXPECT_EQ(BytesBefore(4000, 131072, 4096), 96);
  EXPECT_EQ(BytesBefore(4096, 100, 4096), 0);
  EXPECT_EQ(BytesBefore(-1, 100, 4096), 0);
  EXPECT_EQ(BytesBefore(0, -5, 4096), 0);
  // start + length would pass INT64_MAX, yet the one byte before the end is still counted.
  EXPECT_EQ(BytesBefore(INT64_MAX - 1, INT64_MAX, INT64_MAX), 1);
}

TEST(MappedData, StretchesJoinAndAreCutAtTheDataEnd) {
  TDataMap map;
  AddMappedRange(map, 0, 4096);
  AddMappedRange(map, 4096, 4096);        // continues the first
  AddMappedRange(map, 4096, 100);         // overlaps: damage, left out
  AddMappedRange(map, 1 << 20, 0);        // empty
  AddMappedRange(map, 1 << 20, 8192);
  AddMappedRange(map, INT64_MAX - 10, 100);  // would end past 64 bits
  // Only the first two adds and the 8192-byte one at 1 MiB survive, and the first two join into
  // one stretch.
  EXPECT_EQ(map.Ranges, (std::vector<TMappedRange>{{0, 8192}, {1 << 20, 8192}}));

  TDataMap sparse = map;
  FinishDataMap(sparse, int64_t{1} << 40, uint64_t{1} << 44);
  EXPECT_FALSE(sparse.Damaged);
  // 2^40 is within the reach, so the sparse size stands and both stretches stay.
  EXPECT_EQ(sparse.End, int64_t{1} << 40);
  EXPECT_EQ(sparse.Ranges.size(), 2u);

  TDataMap shortFile = map;
  FinishDataMap(shortFile, 5000, uint64_t{1} << 44);
  EXPECT_EQ(shortFile.End, 5000);
  // A 5000-byte size cuts the first stretch and drops the one at 1 MiB.
  EXPECT_EQ(shortFile.Ranges, (std::vector<TMappedRange>{{0, 5000}}));

  TDataMap damaged = map;
  FinishDataMap(damaged, int64_t{1} << 60, uint64_t{1} << 44);
  EXPECT_TRUE(damaged.Damaged);
  // Past the reach, the data ends where the last stretch ends, at 1 MiB + 8192.
  EXPECT_EQ(damaged.End, (1 << 20) + 8192);

  // Preallocated blocks after the last stretch still count as mapped.
  TDataMap preallocated = map;
  // The fourth argument gives a mapped end of 4 MiB, past the last stretch, and the damaged size
  // falls back to that instead.
  FinishDataMap(preallocated, int64_t{1} << 60, uint64_t{1} << 44, 4 << 20);
  EXPECT_EQ(preallocated.End, 4 << 20);
}

}  // namespace
