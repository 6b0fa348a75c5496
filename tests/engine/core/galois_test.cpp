// GF(2^8) of the RAID 6 syndrome, checked against a plain shift-and-reduce multiplication.
#include <gtest/gtest.h>

#include "engine/core/galois.h"

namespace {

// Carry-less multiplication reduced by x^8 + x^4 + x^3 + x^2 + 1, one bit at a time.
int SlowMult(int a, int b) {
  int r = 0;
  while (b != 0) {
    if (b & 1) r ^= a;
    b >>= 1;
    a <<= 1;
    if (a & 0x100) a ^= 0x11D;
  }
  return r;
}

TEST(Galois, KnownValues) {
  EXPECT_EQ(GaloisMult(2, 128), 29);
  EXPECT_EQ(GaloisDiv(29, 2), 128);
  EXPECT_EQ(GaloisMult(0, 7), 0);
  EXPECT_EQ(GaloisDiv(0, 0), 0);
  EXPECT_EQ(GaloisDiv(5, 0), -1);
  EXPECT_EQ(GaloisPow2(8), 0x1D);
  EXPECT_EQ(GaloisPow2(0), 1);
  EXPECT_EQ(GaloisPow2(255), 1);
  EXPECT_EQ(GaloisPow2(-1), GaloisPow2(254));
  EXPECT_EQ(GaloisPow2(255 * 7 + 8), 0x1D);
}

TEST(Galois, AgreesWithShiftAndReduceOverTheWholeField) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      ASSERT_EQ(GaloisMult(a, b), SlowMult(a, b)) << a << " * " << b;
      if (b != 0) {
        ASSERT_EQ(GaloisDiv(SlowMult(a, b), b), a) << a << " * " << b << " / " << b;
      }
    }
  }
  // 2 generates the field: its powers 0..254 are every non-zero element once.
  int seen[256] = {};
  int p = 1;
  for (int n = 0; n < 255; ++n) {
    ASSERT_EQ(GaloisPow2(n), p) << n;
    ++seen[p];
    p = SlowMult(p, 2);
  }
  for (int v = 1; v < 256; ++v) EXPECT_EQ(seen[v], 1) << v;
}

TEST(Galois, ValuesOutsideTheFieldGiveZero) {
  EXPECT_EQ(GaloisMult(256, 3), 0);
  EXPECT_EQ(GaloisMult(3, -1), 0);
  EXPECT_EQ(GaloisDiv(300, 3), 0);
  EXPECT_EQ(GaloisDiv(3, 300), 0);
}

}  // namespace
