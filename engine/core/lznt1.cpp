#include "engine/core/lznt1.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kChunkSize = 4096;

// Decodes one compressed chunk of `in` (without its header) into `out`, which has room for `room` bytes
// (at most one chunk). Returns the bytes written, or -1 when the chunk is corrupt. Stops quietly when
// `room` is reached: the caller asked for no more.
long DecodeChunk(const uint8_t* in, size_t inSize, uint8_t* out, size_t room) {
  size_t ip = 0, op = 0;
  while (ip < inSize && op < room) {
    const uint8_t flags = in[ip++];
    for (int bit = 0; bit < 8 && ip < inSize && op < room; ++bit) {
      if ((flags & (1u << bit)) == 0) {
        out[op++] = in[ip++];
        continue;
      }
      if (ip + 2 > inSize) return -1;  // a back-reference cut in half
      const uint16_t token = static_cast<uint16_t>(in[ip] | (in[ip + 1] << 8));
      ip += 2;
      if (op == 0) return -1;  // nothing to refer back to
      // The split between displacement and length moves with the position in the chunk: the
      // displacement gets just enough bits to reach the chunk's start (at least 4).
      unsigned lengthBits = 12;
      for (size_t p = op - 1; p >= 0x10; p >>= 1) --lengthBits;
      const size_t displacement = (token >> lengthBits) + 1u;
      size_t length = (token & ((1u << lengthBits) - 1u)) + 3u;
      if (displacement > op) return -1;
      length = std::min(length, room - op);
      // Overlapping copies repeat the bytes just written, so copy byte by byte.
      for (size_t k = 0; k < length; ++k, ++op) out[op] = out[op - displacement];
    }
  }
  return static_cast<long>(op);
}

}  // namespace

bool DecompressLZNT1(const uint8_t* source, size_t sourceSize, size_t expectedSize, TByteDynArray& output) {
  output.clear();
  if (source == nullptr && sourceSize != 0) return false;
  TByteDynArray out;
  if (!SafeSetLength(out, static_cast<int64_t>(expectedSize))) return false;
  size_t ip = 0, op = 0;
  try {
    while (op < expectedSize && ip + 2 <= sourceSize) {
      const uint16_t header = static_cast<uint16_t>(source[ip] | (source[ip + 1] << 8));
      if (header == 0) break;  // end of stream
      const size_t chunkSize = (header & 0x0FFFu) + 1u;
      ip += 2;
      if (chunkSize > sourceSize - ip) return false;  // chunk runs past the input
      const uint8_t* chunk = source + ip;
      const size_t room = std::min(kChunkSize, expectedSize - op);
      size_t produced;
      if ((header & 0x8000u) != 0) {
        long n = DecodeChunk(chunk, chunkSize, out.data() + op, room);
        if (n < 0) return false;
        produced = static_cast<size_t>(n);
      } else {
        // Stored chunk: its bytes are the output.
        produced = std::min(chunkSize, room);
        std::memcpy(out.data() + op, chunk, produced);
      }
      ip += chunkSize;
      op += produced;
      // A short chunk followed by another one stands for a full chunk whose tail is zero.
      const bool more = ip + 2 <= sourceSize && (source[ip] | source[ip + 1]) != 0;
      if (more && produced < room) op += room - produced;  // already zero
    }
  } catch (...) {
    return false;
  }
  out.resize(op);
  output = std::move(out);
  return true;
}
