// LZNT1 decoder over arbitrary streams: the first two bytes choose the expected output size (up to 64 KiB,
// one NTFS compression unit), the rest is the compressed stream.
#include <cstddef>
#include <cstdint>

#include "engine/core/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t expected = (size_t{data[0]} | (size_t{data[1]} << 8)) + 1;
  TByteDynArray out;
  if (DecompressLZNT1(data + 2, size - 2, expected, out) && out.size() > expected) __builtin_trap();
  return 0;
}
