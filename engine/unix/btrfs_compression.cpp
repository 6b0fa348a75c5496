#include "engine/unix/btrfs_compression.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <memory>

#include "engine/unix/btrfs_lzo.h"

namespace btrfs {
namespace {

int64_t Inflate(const uint8_t* in, size_t size, TByteDynArray& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = Z_OK;
  // What inflate wrote before a damaged part is kept: it is the file's data up to there.
  while (rc == Z_OK && z.avail_out > 0) rc = inflate(&z, Z_NO_FLUSH);
  const int64_t produced = static_cast<int64_t>(out.size() - z.avail_out);
  inflateEnd(&z);
  return produced;
}

struct FreeDCtx {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

int64_t Unzstd(const uint8_t* in, size_t size, TByteDynArray& out) {
  // One decoding context per thread, reset for every extent.
  thread_local std::unique_ptr<ZSTD_DCtx, FreeDCtx> context(ZSTD_createDCtx());
  ZSTD_DCtx* c = context.get();
  if (c == nullptr) return 0;
  ZSTD_DCtx_reset(c, ZSTD_reset_session_and_parameters);
  // Btrfs writes windows of at most 128 KiB; a frame asking for more than 1 MiB is not from Btrfs and would
  // only make the decoder allocate.
  ZSTD_DCtx_setParameter(c, ZSTD_d_windowLogMax, 20);
  ZSTD_inBuffer input{in, size, 0};
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  while (output.pos < output.size) {
    const size_t before = output.pos + input.pos;
    const size_t rc = ZSTD_decompressStream(c, &output, &input);
    if (ZSTD_isError(rc) || rc == 0 || output.pos + input.pos == before) break;
  }
  return static_cast<int64_t>(output.pos);
}

}  // namespace

int64_t DecodeExtentData(uint8_t compression, const uint8_t* data, size_t size, int64_t decodedSize, int64_t limit,
                         TByteDynArray& out) {
  out.clear();
  if (decodedSize <= 0 || decodedSize > limit || compression < kCompressionZlib || compression > kCompressionZstd)
    return -1;
  if (!SafeSetLength(out, decodedSize)) return -1;
  if (data == nullptr || size == 0) return 0;
  try {
    switch (compression) {
      case kCompressionZlib: return Inflate(data, size, out);
      case kCompressionLZO: return LZODecompress(data, size, out.data(), out.size());
      default: return Unzstd(data, size, out);
    }
  } catch (...) {
    std::fill(out.begin(), out.end(), 0);
    return 0;
  }
}

}  // namespace btrfs
