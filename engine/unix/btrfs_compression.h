#pragma once
// The decoders of Btrfs compressed extents: zlib (type 1), LZO (type 2, btrfs_lzo.h) and zstd (type 3). The
// decoded size comes from the extent item and bounds the output; nothing stored inside the compressed data
// (zstd frame sizes, LZO segment lengths) is trusted to size anything.
#include <cstddef>
#include <cstdint>

#include "foundation/buffers.h"

namespace btrfs {

// The kernel compresses at most 128 KiB of file data into one extent, and stores no more than that.
constexpr int64_t kMaxCompressedExtent = int64_t{128} * 1024;

constexpr uint8_t kCompressionNone = 0;
constexpr uint8_t kCompressionZlib = 1;
constexpr uint8_t kCompressionLZO = 2;
constexpr uint8_t kCompressionZstd = 3;

// Decodes the `size` bytes at `data`, compressed with `compression`, into `out`, which becomes
// `decodedSize` bytes long; what cannot be decoded (a damaged or truncated stream) stays zero. Returns the
// bytes decoded, or -1 (and `out` empty) when the decoded size is not from 1 to `limit`, the compression is
// unknown or the memory is not there.
int64_t DecodeExtentData(uint8_t compression, const uint8_t* data, size_t size, int64_t decodedSize, int64_t limit,
                         TByteDynArray& out);

}  // namespace btrfs
