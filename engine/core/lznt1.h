#pragma once
// LZNT1 decompression (the compression of NTFS files). Output is bounded by the size the caller expects,
// so a hostile stream can never make it allocate or write more; corrupt input fails cleanly.
#include <cstddef>
#include <cstdint>

#include "foundation/buffers.h"

// Decompresses `source` into `output`, producing at most `expectedSize` bytes. Chunks are 4096 bytes of
// output each; a compressed chunk that yields fewer is padded with zeros when another chunk follows, as
// NTFS stores them. Decoding ends at the end-of-stream marker (a zero chunk header), at the end of the
// input, or when `expectedSize` bytes exist. Returns false (output empty) when the stream is corrupt
// before that point or `expectedSize` cannot be allocated; true otherwise, with output.size() the
// number of bytes produced.
bool DecompressLZNT1(const uint8_t* source, size_t sourceSize, size_t expectedSize, TByteDynArray& output);
inline bool DecompressLZNT1(const TByteDynArray& source, size_t expectedSize, TByteDynArray& output) {
  return DecompressLZNT1(source.data(), source.size(), expectedSize, output);
}
