// The input is cut into 4 KiB pieces, each the superblock area of one member drive; every piece is decoded
// in both byte orders as if found at its drive's start, then the arrays are assembled from what was found
// (the role tables, the freshest superblock's choice, the member list with its missing places).
#include <cstdint>
#include <vector>

#include "engine/raid/raid_autodetect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kPiece = 4096;
  TRaidAutodetect detector;
  TRaidAutodetect::TLinuxInfo info;
  int32_t drive = 0;
  for (size_t at = 0; at < size && drive < 16; at += kPiece, ++drive) {
    const size_t n = size - at < kPiece ? size - at : kPiece;
    const TByteDynArray piece(data + at, data + at + n);
    for (const bool be : {false, true})
      detector.ParseLinuxSuperblock(piece, 0, be, drive, drive * 8, 512, int64_t{16} << 20, info);
  }
  TRaidsInfo arrays;
  detector.AddLinuxRaids(info, arrays);
  return 0;
}
