#include "foundation/buffers.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t GiB = uint64_t{1} << 30;

class SafeSetLengthTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = InstalledMemory(); }
  void TearDown() override { SetInstalledMemory(saved_); }
  uint64_t saved_ = 0;
};

struct LimitCase {
  uint64_t ram;
  int64_t count;
  std::size_t elementSize;
  bool allowed;
};

TEST_F(SafeSetLengthTest, LimitsByCountAndInstalledMemory) {
  const LimitCase cases[] = {
      // Memory not known yet: only the 2^32 element limit.
      {0, int64_t{1} << 32, 1, true},
      {0, (int64_t{1} << 32) + 1, 1, false},
      {0, -1, 1, false},
      // The count limit holds whatever the memory.
      {64 * GiB, (int64_t{1} << 32) + 1, 1, false},
      // 4 GiB installed: half of it in bytes.
      {4 * GiB, int64_t{1} << 31, 1, true},
      {4 * GiB, (int64_t{1} << 31) + 1, 1, false},
      // Wider elements count with their byte size.
      {4 * GiB, int64_t{1} << 28, 8, true},
      {4 * GiB, (int64_t{1} << 28) + 1, 8, false},
      {4 * GiB, int64_t{1} << 31, 8, false},
      {4 * GiB, int64_t{1} << 29, 4, true},
      {4 * GiB, (int64_t{1} << 29) + 1, 4, false},
      // Exactly 1 GiB: the memory test is skipped.
      {GiB, 900'000'000, 1, true},
      // Half of an odd memory figure keeps its fraction.
      {GiB + 1, int64_t{1} << 29, 1, true},
      {GiB + 1, (int64_t{1} << 29) + 1, 1, false},
  };
  for (const auto& c : cases) {
    SetInstalledMemory(c.ram);
    EXPECT_EQ(SafeSetLengthAllowed(c.count, c.elementSize), c.allowed)
        << "ram " << c.ram << " count " << c.count << " width " << c.elementSize;
  }
}

template <typename Array>
void CheckResizeRules() {
  Array a = {1, 2, 3, 4};
  EXPECT_TRUE(SafeSetLength(a, 2));
  EXPECT_EQ(a, (Array{1, 2}));
  EXPECT_TRUE(SafeSetLength(a, 5));
  EXPECT_EQ(a, (Array{1, 2, 0, 0, 0}));
  EXPECT_FALSE(SafeSetLength(a, -1));
  EXPECT_EQ(a, (Array{1, 2, 0, 0, 0}));
  EXPECT_FALSE(SafeSetLength(a, (int64_t{1} << 32) + 1));
  EXPECT_EQ(a.size(), 5u);
  SetInstalledMemory(2 * GiB);
  EXPECT_FALSE(SafeSetLength(a, int64_t{1} << 31));
  EXPECT_EQ(a, (Array{1, 2, 0, 0, 0}));
  EXPECT_TRUE(SafeSetLength(a, 0));
  EXPECT_TRUE(a.empty());
  SetInstalledMemory(0);
}

TEST_F(SafeSetLengthTest, ResizesKeepsPrefixZeroFillsAndRefusesUnchanged) {
  SetInstalledMemory(0);
  CheckResizeRules<TByteDynArray>();
  CheckResizeRules<TLongWordDynArray>();
  CheckResizeRules<TInt64DynArray>();
}

}  // namespace
