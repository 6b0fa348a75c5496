#include "engine/unix/btrfs_lzo.h"

#include <array>
#include <cstring>

namespace btrfs {
namespace {

// Reads the length extension of a literal run or match: every zero byte adds 255, the first non-zero byte
// ends it and is added too. False when the input ends first.
bool ReadExtension(const uint8_t* in, int64_t length, int64_t& ip, int64_t& value) {
  int64_t zeros = 0;
  while (ip < length && in[ip] == 0) {
    ++ip;
    ++zeros;
  }
  if (ip >= length) return false;
  value = zeros * 255 + in[ip++];
  return true;
}

int32_t S32(const uint8_t* data, size_t size, int64_t pos) {
  if (pos < 0 || static_cast<uint64_t>(pos) + 4 > size) return 0;
  const uint8_t* p = data + pos;
  return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24));
}

struct EndBytes {
  std::array<bool, 256> Has{};
  bool Any = false;
  void Add(uint8_t b) {
    Has[b] = true;
    Any = true;
  }
};

// The length of the segment whose header is at or after `p` (see the header comment), with `p` moved to the
// segment's data. The first header sits right after the total length; each later one follows the previous
// segment's end instruction, perhaps behind zero padding. The padding is not computed: a header preceded by
// zeros is recognised by the end instruction its length points to.
int64_t SegmentLength(const uint8_t* src, size_t size, int64_t& p, EndBytes& ends) {
  const int64_t n = static_cast<int64_t>(size);
  if (p <= 4) {
    const int64_t length = int64_t{S32(src, size, p)} - 3;
    p += 4;
    return length;
  }
  if (p + 1 < n && src[p] != 0 && src[p + 1] == 0) ends.Add(src[p]);
  const int64_t q = (p + 2 < n && src[p + 2] == 0) ? p + 3 : p + 2;
  int64_t length = int64_t{S32(src, size, q)} - 3;
  p = q + 4;
  if (q < n && src[q] == 0) {
    int64_t z = q;
    while (z < n && src[z] == 0) ++z;
    for (int64_t c = z; c >= q; --c) {
      const int64_t v = S32(src, size, c);
      if (v - 3 <= 0 || c + 4 > n) continue;
      const int64_t e = c + v + 1;
      if (e > n - 2 || src[e + 1] != 0 || !ends.Any || !ends.Has[src[e]]) continue;
      length = v - 3;
      p = c + 4;
      break;
    }
  }
  return length;
}

}  // namespace

int64_t LZO1XDecompressSegment(const uint8_t* in, int64_t inLength, uint8_t* out, int64_t capacity) {
  if (in == nullptr || out == nullptr || inLength <= 0 || capacity <= 0) return 0;
  int64_t ip = 0, op = 0;
  // After a literal run of 4 or more bytes (4), after a match with 1 to 3 trailing literals (that count), or
  // after a match without literals (0): it decides what an instruction below 16 means.
  int state = 0;
  int64_t length = 0, distance = 0, trailing = 0;

  auto copyLiterals = [&](int64_t count) {
    if (count > inLength - ip || count > capacity - op) return false;
    std::memcpy(out + op, in + ip, static_cast<size_t>(count));
    ip += count;
    op += count;
    return true;
  };
  // A match of `length` bytes `distance` back, cut to the room left; then its 0 to 3 trailing literals,
  // written while there is room. False when decoding must end.
  auto copyMatch = [&]() {
    if (distance <= 0 || distance > op) return false;
    const int64_t n = length < capacity - op ? length : capacity - op;
    // Byte by byte from lower to higher addresses: a distance below the length repeats the pattern.
    for (int64_t k = 0; k < n; ++k) out[op + k] = out[op - distance + k];
    op += n;
    if (trailing > inLength - ip) return false;
    for (int64_t k = 0; k < trailing; ++k, ++ip)
      if (op < capacity) out[op++] = in[ip];
    state = static_cast<int>(trailing);
    return true;
  };

  if (in[0] > 17) {
    const int64_t t = in[0] - 17;
    ip = 1;
    if (t < 4) {
      if (t > inLength - ip) return op;
      for (int64_t k = 0; k < t; ++k, ++ip)
        if (op < capacity) out[op++] = in[ip];
      state = static_cast<int>(t);
    } else {
      if (!copyLiterals(t)) return op;
      state = 4;
    }
  }

  while (ip < inLength && op < capacity) {
    const int64_t t = in[ip++];
    if (t < 16) {
      if (state == 0) {
        // A literal run of 3 or more bytes.
        int64_t run = t;
        if (t == 0) {
          int64_t extension = 0;
          if (!ReadExtension(in, inLength, ip, extension)) return op;
          run = 15 + extension;
        }
        if (!copyLiterals(run + 3)) return op;
        state = 4;
        continue;
      }
      if (ip >= inLength) return op;
      trailing = t & 3;
      if (state != 4) {
        // Two bytes from at most 1 KiB back, right after 1 to 3 literals.
        distance = 1 + (t >> 2) + (int64_t{in[ip++]} << 2);
        length = 2;
      } else {
        // Three bytes from 2 KiB to 3 KiB back, right after a longer literal run.
        distance = 1 + 0x800 + (t >> 2) + (int64_t{in[ip++]} << 2);
        length = 3;
      }
    } else if (t >= 64) {
      // M2: 3 to 8 bytes from at most 2 KiB back.
      if (ip >= inLength) return op;
      trailing = t & 3;
      distance = 1 + ((t >> 2) & 7) + (int64_t{in[ip++]} << 3);
      length = (t >> 5) + 1;
    } else if (t >= 32) {
      // M3: from at most 16 KiB back.
      length = (t & 31) + 2;
      if ((t & 31) == 0) {
        int64_t extension = 0;
        if (!ReadExtension(in, inLength, ip, extension)) return op;
        length = 2 + 31 + extension;
      }
      if (inLength - ip < 2) return op;
      const int64_t operand = in[ip] | (int64_t{in[ip + 1]} << 8);
      ip += 2;
      distance = 1 + (operand >> 2);
      trailing = operand & 3;
    } else {
      // M4: from 16 KiB to 48 KiB back; distance 16 KiB exactly is the end instruction, which a segment
      // handed over here does not hold: it ends decoding all the same.
      length = (t & 7) + 2;
      if ((t & 7) == 0) {
        int64_t extension = 0;
        if (!ReadExtension(in, inLength, ip, extension)) return op;
        length = 2 + 7 + extension;
      }
      if (inLength - ip < 2) return op;
      const int64_t operand = in[ip] | (int64_t{in[ip + 1]} << 8);
      ip += 2;
      distance = ((t & 8) << 11) + (operand >> 2);
      if (distance == 0) return op;
      distance += 0x4000;
      trailing = operand & 3;
    }
    if (!copyMatch()) return op;
  }
  return op;
}

int64_t LZODecompress(const uint8_t* source, size_t sourceLength, uint8_t* output, size_t outputLength) {
  if (source == nullptr || output == nullptr || sourceLength < 4) return 0;
  try {
    const int64_t n = static_cast<int64_t>(sourceLength);
    const int64_t capacity = static_cast<int64_t>(outputLength);
    if (int64_t{S32(source, sourceLength, 0)} > n) return 0;
    EndBytes ends;
    int64_t p = 4, w = 0;
    while (p >= 0 && p <= n - 4 && w >= 0 && w <= capacity - 1) {
      const int64_t length = SegmentLength(source, sourceLength, p, ends);
      if (length <= 0 || p + length > n) break;
      const int64_t written = LZO1XDecompressSegment(source + p, length, output + w, capacity - w);
      if (written <= 0) break;
      w += written;
      p += length;
    }
    return w;
  } catch (...) {
    return 0;
  }
}

int64_t LZODecompress(const TByteDynArray& source, TByteDynArray& output) {
  return LZODecompress(source.data(), source.size(), output.data(), output.size());
}

}  // namespace btrfs
