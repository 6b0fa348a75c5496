// Carves an arbitrary byte image: the first byte picks the sector size, the rest is the region.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine/carving/carving_scan.h"
#include "engine/carving/signatures.h"

// Carves the input after its first byte, which picks one of six sector sizes. The scanner is reset
// for that size, then CarveRegion pulls sectors through the reader lambda, and each carved file
// reaches a callback that traps on a bad size or a negative first sector. The same bytes then go
// to the signature and icon-size checks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint32_t kSizes[] = {16, 512, 520, 1024, 2048, 4096};
  uint32_t bps = kSizes[data[0] % 6];
  std::span<const uint8_t> image(data + 1, size - 1);

  TCarvingScanner scanner;
  if (!scanner.Reset(bps)) return 0;
  int64_t total = 0;
  scanner.OnFileAdded = [&](const TCarvedFile& f) {
    if (f.Size <= 0 || f.Size > kMaxCarvedFileSize || f.FirstSector < 0) __builtin_trap();
    total += f.Number;
  };
  // Rounds up so a partial last sector is still scanned: 1000 bytes at 512 gives 2 sectors.
  int64_t sectors = static_cast<int64_t>((image.size() + bps - 1) / bps);
  CarveRegion(scanner, sectors, [&](int64_t first, int64_t count, uint8_t* out) -> uint64_t {
    uint64_t from = static_cast<uint64_t>(first) * bps;
    uint64_t want = static_cast<uint64_t>(count) * bps;
    if (from >= image.size()) return 0;
    // The last read may be short: from byte 512 of a 1000-byte image it copies 488 bytes.
    uint64_t got = std::min<uint64_t>(want, image.size() - from);
    std::memcpy(out, image.data() + from, got);
    return got;
  });

  bool found = false, same = false;
  TFileSignatures::CheckFileSignature("x.jpg", image, 0, found, same);
  TFileSignatures::CheckFileSignature("x.dll.mui", image, 3, found, same);
  (void)TFileSignatures::GetFileExtBySignature(image);
  int64_t iconSize = 0;
  (void)GetIconFileSize(image, 0, iconSize);
  return 0;
}
