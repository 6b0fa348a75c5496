// The integer decoding every reader uses on on-disk structures: each 3-byte group of the input picks an
// offset, a length and a byte order, and the whole input is the buffer read from.
#include <cstddef>
#include <cstdint>

#include "engine/core/sectors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t sink = 0;
  for (size_t i = 0; i + 3 <= size; i += 3) {
    const int64_t offset = static_cast<int8_t>(data[i]) * 3;  // negative offsets too
    const int64_t length = data[i + 1] % 11 - 1;              // -1 .. 9
    const uint8_t order = data[i + 2] & 3;
    const uint64_t value = ReadIntFromBuffer(data, size, offset, length, order);
    const bool inside = offset >= 0 && length >= 1 && length <= 8 && static_cast<uint64_t>(offset + length) <= size;
    if (!inside && value != 0) __builtin_trap();
    if (inside && length < 8 && (value >> (8 * length)) != 0) __builtin_trap();
    sink ^= value ^ static_cast<uint64_t>(ReadSignedIntFromBuffer(data, size, offset, length));
    sink ^= GetFAT12Entry(data[i], data[i + 1], (data[i + 2] & 1) != 0);
  }
  return static_cast<int>(sink & 0);
}
