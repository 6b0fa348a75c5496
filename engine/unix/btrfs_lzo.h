#pragma once
// The LZO decoder of Btrfs compressed extents (compression type 2). Btrfs cuts the data into pages and
// compresses each one separately with LZO1X; the extent is a total length, then per page a 4-byte length and
// that page's LZO1X stream (ending with the 3-byte end instruction 0x11 0x00 0x00). A length never crosses a
// 4096-byte boundary: the writer pads with zeros up to it. Every length is little-endian and read as a
// signed 32-bit value.
//
// Both functions write only inside the output they are given and read only inside their input, whatever the
// input holds; neither allocates beyond a 256-entry flag table nor throws.
#include <cstddef>
#include <cstdint>

#include "foundation/buffers.h"

namespace btrfs {

// Decodes one segment's LZO1X stream (without its end instruction) into `destination`, which has room for
// `capacity` bytes; the bytes written. Decoding ends, with what was written so far, when the input ends, when
// an instruction or its operands would pass the input's end, when a literal run would pass the input's or the
// output's end (the run is not copied) or when a match reaches before the destination's start; a match longer
// than the room left is cut to that room.
int64_t LZO1XDecompressSegment(const uint8_t* source, int64_t sourceLength, uint8_t* destination, int64_t capacity);

// Decodes a whole extent into `output`, whose size the caller chose (the extent's decoded size) and which is
// never resized; the bytes written from its start. Bytes not written keep what they held. Nothing at all when
// the stored total length exceeds the bytes given.
int64_t LZODecompress(const uint8_t* source, size_t sourceLength, uint8_t* output, size_t outputLength);
int64_t LZODecompress(const TByteDynArray& source, TByteDynArray& output);

}  // namespace btrfs
