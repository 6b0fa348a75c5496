/*
 * Turns multiplication, division and powers of two in GF(2^8) into sums of logs modulo 255, read
 * back through an antilog table built once in a function-local static.
 */
#include "engine/core/galois.h"

#include <array>
#include <cstddef>

namespace {

struct TGaloisTables {
  std::array<uint8_t, 256> Log{};
  std::array<uint8_t, 256> ILog{};
  TGaloisTables() {
    int32_t v = 1;
    for (int32_t i = 0; i < 256; ++i) {
      Log[static_cast<std::size_t>(v)] = static_cast<uint8_t>(i % 255);
      ILog[static_cast<std::size_t>(i)] = static_cast<uint8_t>(v);
      v *= 2;
      // Doubling past 255 reduces by the polynomial: 128 * 2 = 256, and 256 XOR 0x11D = 29.
      if (v >= 256) v = (v ^ 0x11D) % 256;
    }
  }
};

const TGaloisTables& Tables() {
  static const TGaloisTables tables;
  return tables;
}

}  // namespace

int32_t GaloisMult(int32_t a, int32_t b) {
  if (a <= 0 || b <= 0 || a > 255 || b > 255) return 0;
  const TGaloisTables& t = Tables();
  return t.ILog[(t.Log[static_cast<std::size_t>(a)] + t.Log[static_cast<std::size_t>(b)]) % 255];
}

int32_t GaloisDiv(int32_t a, int32_t b) {
  if (a == 0) return 0;
  if (b == 0) return -1;
  if (a < 0 || b < 0 || a > 255 || b > 255) return 0;
  const TGaloisTables& t = Tables();
  return t.ILog[(t.Log[static_cast<std::size_t>(a)] + 255 - t.Log[static_cast<std::size_t>(b)]) % 255];
}

int32_t GaloisPow2(int64_t n) {
  // Keeps the exponent in 0..254 for a negative n: n = -1 gives 254.
  const int64_t e = ((n % 255) + 255) % 255;
  return Tables().ILog[static_cast<std::size_t>(e)];
}
