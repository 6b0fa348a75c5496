// The Btrfs LZO decoder over arbitrary extents: the first three bytes choose the decoded size (1 byte to 128 KiB,
// the output is sized exactly so, as the reader sizes it), the rest is the extent. Where liblzo2 is installed,
// every segment of the extent (found by the kernel's padding rule) that liblzo2's safe decoder decodes without
// error must give the same bytes through our segment decoder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/unix/btrfs_lzo.h"

#ifdef KESTROVA_HAVE_LZO2
#include <lzo1x.h>

namespace {

void CompareSegment(const uint8_t* segment, size_t length) {
  static const bool ready = lzo_init() == LZO_E_OK;
  if (!ready || length < 3) return;
  // A Btrfs segment decodes to one page; the room beyond lets liblzo2 finish longer raw streams. Kept between
  // runs: sizing and clearing them each time would cost more than the decoding.
  constexpr size_t kCapacity = 64 * 1024;
  static std::vector<uint8_t> theirs(kCapacity), ours(kCapacity);
  lzo_uint theirLength = kCapacity;
  if (lzo1x_decompress_safe(segment, length, theirs.data(), &theirLength, nullptr) != LZO_E_OK) return;
  // Ours is given the stream without its 3-byte end instruction, as the framing hands it over.
  const int64_t n = btrfs::LZO1XDecompressSegment(segment, static_cast<int64_t>(length) - 3, ours.data(),
                                                  static_cast<int64_t>(kCapacity));
  if (n != static_cast<int64_t>(theirLength) || std::memcmp(ours.data(), theirs.data(), theirLength) != 0)
    __builtin_trap();
}

void CompareSegments(const uint8_t* extent, size_t size) {
  if (size < 4) return;
  size_t pos = 4;
  for (int k = 0; k < 64 && pos + 4 <= size; ++k) {
    if (4096 - pos % 4096 < 4) pos += 4096 - pos % 4096;
    if (pos + 4 > size) return;
    uint32_t length = 0;
    std::memcpy(&length, extent + pos, 4);
    pos += 4;
    if (length == 0 || length > size - pos) return;
    CompareSegment(extent + pos, length);
    pos += length;
  }
}

}  // namespace
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t decoded = (size_t{data[0]} | (size_t{data[1]} << 8) | (static_cast<size_t>(data[2] & 1) << 16)) + 1;
  const uint8_t* extent = data + 3;
  const size_t length = size - 3;
  std::vector<uint8_t> output(decoded);
  const int64_t written = btrfs::LZODecompress(extent, length, output.data(), output.size());
  if (written < 0 || static_cast<size_t>(written) > decoded) __builtin_trap();
#ifdef KESTROVA_HAVE_LZO2
  CompareSegments(extent, length);
  // The whole input as one raw segment too (streams liblzo2 accepts are rare in framed inputs).
  CompareSegment(extent, length);
#endif
  return 0;
}
