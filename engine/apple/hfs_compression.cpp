/*
 * Decodes files that HFS+ stores compressed. ReadDecmpfsHeader gives the type and uncompressed
 * size, the two block-table readers turn the head of a compressed resource fork into (offset,
 * length) pairs, and DecodeDecmpfsChunk sends each inline value or block to a plain copy,
 * InflateZlib or DecodeLZVN. Each decoder writes at most `limit` bytes and rejects input that
 * would read past its buffer. The LE and BE helpers read 0 for any field that does not fit, so a 0
 * only means something after the caller has checked the size.
 */
#include "engine/apple/hfs_compression.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace hfs {
namespace {

constexpr uint32_t kDecmpfsMagic = 0x636D7066;  // "fpmc" as a little-endian number
constexpr size_t kDecmpfsHeaderSize = 16;
// The resource map header of a resource fork and the 4-byte length in front of the resource's data.
constexpr size_t kResourceHeaderSize = 16;

// Reads from the highest byte down so that it ends up most significant; e.g. bytes 01 02 give
// 0x0201. The check is written as `length > size - offset` so that it cannot overflow.
uint64_t LE(const uint8_t* data, size_t size, size_t offset, size_t length) {
  if (offset > size || length > size - offset) return 0;
  uint64_t v = 0;
  for (size_t i = length; i-- > 0;) v = (v << 8) | data[offset + i];
  return v;
}

uint64_t BE(const uint8_t* data, size_t size, size_t offset, size_t length) {
  if (offset > size || length > size - offset) return 0;
  uint64_t v = 0;
  for (size_t i = 0; i < length; ++i) v = (v << 8) | data[offset + i];
  return v;
}

}  // namespace

// The header is reset first, so on false the caller sees Type 0 and Size 0. The type is taken as
// stored; rejecting unknown types is left to IsKnownDecmpfsType. Bytes 12 to 15 are not read.
bool ReadDecmpfsHeader(const uint8_t* data, size_t size, DecmpfsHeader& header) {
  header = DecmpfsHeader();
  if (data == nullptr || size < kDecmpfsHeaderSize || LE(data, size, 0, 4) != kDecmpfsMagic) return false;
  header.Type = static_cast<uint32_t>(LE(data, size, 4, 4));
  header.Size = LE(data, size, 8, 8);
  return true;
}

bool IsKnownDecmpfsType(uint32_t type) { return type == 1 || type == 3 || type == 4 || type == 7 || type == 8; }

bool IsResourceType(uint32_t type) { return type == 4 || type == 8; }

// Empty input succeeds only when nothing was asked for. The output is sized to `limit` up front (a
// failed allocation returns false instead of throwing) and trimmed afterwards to what inflate
// produced.
bool InflateZlib(const uint8_t* in, size_t inSize, size_t limit, std::vector<uint8_t>& out) {
  out.clear();
  if (in == nullptr || inSize == 0) return limit == 0;
  try {
    out.resize(limit);
  } catch (...) {
    return false;
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    out.clear();
    return false;
  }
  z.next_in = const_cast<Bytef*>(in);
  // zlib counts bytes in 32-bit fields, so sizes above 4 GiB are clamped rather than wrapped.
  z.avail_in = static_cast<uInt>(std::min<size_t>(inSize, UINT32_MAX));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(std::min<size_t>(limit, UINT32_MAX));
  int rc = Z_OK;
  while (rc == Z_OK && z.avail_out > 0) rc = inflate(&z, Z_NO_FLUSH);
  const size_t produced = limit - z.avail_out;
  inflateEnd(&z);
  out.resize(produced);
  // A full output buffer is success too: the caller asked for no more.
  return rc == Z_STREAM_END || produced == limit;
}

// Reserve rather than resize: `out` grows as bytes are decoded, so its size is both the write
// position and the window that matches copy from.
bool DecodeLZVN(const uint8_t* in, size_t inSize, size_t limit, std::vector<uint8_t>& out) {
  out.clear();
  if (in == nullptr) return false;
  try {
    out.reserve(limit);
  } catch (...) {
    return false;
  }
  size_t pos = 0;
  uint64_t distance = 0;  // the previous match distance, reused by the opcodes that carry none
  // Operand bytes past the end read as 0; the length check after the opcode is decoded rejects
  // such a cut-off instruction.
  auto byteAt = [&](size_t k) -> uint64_t { return pos + k < inSize ? in[pos + k] : 0; };
  while (pos < inSize && out.size() < limit) {
    const uint8_t op = in[pos];
    uint64_t literals = 0, match = 0;
    size_t opLength = 1;
    bool newDistance = false;
    uint64_t d = distance;
    if (op == 0x06) return true;                       // end of stream
    if (op == 0x0E || op == 0x16) {                    // no operation
      ++pos;
      continue;
    }
    if ((op >= 0x70 && op <= 0x7F) || (op >= 0xD0 && op <= 0xDF)) return false;  // undefined
    // These opcodes share one layout: the top two bits count literals and the next three give the
    // match length minus 3. E.g. 0x4A: 1 literal, a match of 4, and low bits 2 give a small
    // distance of 0x200 plus the next byte.
    if (op < 0xA0 || (op >= 0xC0 && op < 0xD0)) {
      const uint8_t low = op & 7;
      literals = op >> 6;
      match = ((op >> 3) & 7) + 3;
      if (low == 6) {                                  // previous distance
        if (op < 0x40) return false;                   // 0x1E .. 0x3E: undefined
      } else if (low == 7) {                           // large distance, two bytes
        opLength = 3;
        d = byteAt(1) | (byteAt(2) << 8);
        newDistance = true;
      } else {                                         // small distance
        opLength = 2;
        d = (uint64_t{low} << 8) | byteAt(1);
        newDistance = true;
      }
    } else if (op < 0xC0) {                            // medium distance: 101LLMMM DDDDDDMM DDDDDDDD
      // Two literal bits; a 5-bit match length (3 bits from the opcode, 2 from the next byte) plus
      // 3; and a 14-bit distance from the remaining bits.
      opLength = 3;
      literals = (op >> 3) & 3;
      match = (((op & 7) << 2) | (byteAt(1) & 3)) + 3;
      d = (byteAt(1) >> 2) | (byteAt(2) << 6);
      newDistance = true;
    } else if (op == 0xE0) {                           // many literals
      opLength = 2;
      literals = byteAt(1) + 16;
    } else if (op < 0xF0) {                            // a few literals
      literals = op & 0x0F;
    } else if (op == 0xF0) {                           // a long match at the previous distance
      opLength = 2;
      match = byteAt(1) + 16;
    } else {                                           // a short match at the previous distance
      match = op & 0x0F;
    }
    if (opLength > inSize - pos) return false;
    pos += opLength;
    if (literals > 0) {
      if (literals > inSize - pos) return false;
      // Literals are copied only up to `limit`, but `pos` steps over all of them, so any next
      // opcode is read from its right place.
      const size_t take = static_cast<size_t>(std::min<uint64_t>(literals, limit - out.size()));
      out.insert(out.end(), in + pos, in + pos + take);
      pos += static_cast<size_t>(literals);
    }
    if (match > 0) {
      // Opcodes with low bits 6, and 0xF0 to 0xFF, keep the last distance given. A distance of 0,
      // or one reaching before the first byte written, fails the stream.
      if (newDistance) distance = d;
      if (distance == 0 || distance > out.size()) return false;
      // Copied byte by byte so that a distance shorter than the match repeats bytes just written:
      // after "a", distance 1 and match 5 append five more.
      for (uint64_t k = 0; k < match && out.size() < limit; ++k) out.push_back(out[out.size() - distance]);
    }
  }
  // Input that ends without the end-of-stream opcode counts as success only when `limit` bytes
  // were produced.
  return out.size() >= limit;
}

// A stored chunk is copied, cut to `limit`. Type 1 is raw from the first byte, while a zlib or
// LZVN chunk marked as stored skips its one marker byte. Other types return false.
bool DecodeDecmpfsChunk(uint32_t type, const uint8_t* in, size_t inSize, size_t limit, std::vector<uint8_t>& out) {
  out.clear();
  if (in == nullptr || inSize == 0) return limit == 0;
  const bool zlib = type == 3 || type == 4;
  const bool lzvn = type == 7 || type == 8;
  const bool stored = type == 1 || (zlib && (in[0] & 0x0F) == 0x0F) || (lzvn && in[0] == 0x06);
  if (stored) {
    const size_t skip = type == 1 ? 0 : 1;
    const size_t take = std::min(limit, inSize - skip);
    out.assign(in + skip, in + skip + take);
    return true;
  }
  if (zlib) return InflateZlib(in, inSize, limit, out);
  if (lzvn) return DecodeLZVN(in, inSize, limit, out);
  return false;
}

// The big-endian words at 0 and 8 of the resource header give where the resource data starts and
// its length. Block offsets count from `table`, the count's position. E.g. dataOffset 256 puts the
// count at 260 and the entries at 264 and 272; two blocks need 280 bytes of head.
bool ReadZlibBlockTable(const uint8_t* head, size_t size, uint64_t maxBlocks, std::vector<CompressedBlock>& blocks,
                        size_t& needed) {
  blocks.clear();
  needed = 0;
  if (size < kResourceHeaderSize) {
    needed = kResourceHeaderSize;
    return false;
  }
  const uint64_t dataOffset = BE(head, size, 0, 4);
  const uint64_t dataLength = BE(head, size, 8, 4);
  // The resource's data: a 4-byte length, then a little-endian block count and (offset, length) pairs
  // counted from the count's position.
  const uint64_t table = dataOffset + 4;
  if (dataOffset < kResourceHeaderSize || table + 4 > UINT32_MAX) return false;
  if (table + 4 > size) {
    needed = static_cast<size_t>(table + 4);
    return false;
  }
  const uint64_t count = LE(head, size, table, 4);
  // The count is bounded by maxBlocks before `end` is derived, so the caller decides how large a
  // table (and `needed`) may get.
  if (count == 0 || count > maxBlocks) return false;
  const uint64_t end = table + 4 + 8 * count;
  if (end > size) {
    needed = static_cast<size_t>(end);
    return false;
  }
  const uint64_t resourceEnd = dataOffset + 4 + dataLength;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t offset = LE(head, size, table + 4 + 8 * i, 4);
    const uint64_t length = LE(head, size, table + 8 + 8 * i, 4);
    // Each block must be non-empty and end inside the resource's data as its length field gives
    // it.
    if (length == 0 || table + offset + length > resourceEnd) return false;
    blocks.push_back({table + offset, static_cast<uint32_t>(length)});
  }
  return true;
}

// The first offset is the table's own size in bytes, so tableBytes / 4 - 1 blocks follow. E.g. 12
// gives the offsets 12, o1 and o2, and two blocks [12, o1) and [o1, o2).
bool ReadLZVNBlockTable(const uint8_t* head, size_t size, uint64_t maxBlocks, std::vector<CompressedBlock>& blocks,
                        size_t& needed) {
  blocks.clear();
  needed = 0;
  if (size < 4) {
    needed = 4;
    return false;
  }
  const uint64_t tableBytes = LE(head, size, 0, 4);
  // At least 8, so that at least one block exists, and whole 4-byte offsets.
  if (tableBytes < 8 || tableBytes % 4 != 0) return false;
  const uint64_t count = tableBytes / 4 - 1;
  if (count > maxBlocks) return false;
  if (tableBytes > size) {
    needed = static_cast<size_t>(tableBytes);
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t from = LE(head, size, 4 * i, 4);
    const uint64_t to = LE(head, size, 4 * (i + 1), 4);
    // Offsets must lie after the table and strictly increase.
    if (from < tableBytes || to <= from) return false;
    blocks.push_back({from, static_cast<uint32_t>(to - from)});
  }
  return true;
}

}  // namespace hfs
