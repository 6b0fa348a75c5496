// Feeds arbitrary bytes to the exFAT boot-region decoders and to the entry-set parser, as a folder walk
// feeds it: every 32-byte entry in turn, live and as inside a deleted folder, with the completed sets
// turned into names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/windows/exfat_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace exfat;
  // The main boot region at 0 and its backup 12 sectors on, for 512- and 4096-byte sectors.
  for (size_t start : {size_t{0}, size_t{12 * 512}, size_t{12 * 4096}}) {
    BootSector boot;
    if (DecodeBootSector(data, size, start, boot)) (void)IsBootRegionValid(data, size, start, boot.BytesPerSector());
    (void)IsBootRegionValid(data, size, start, 512);
  }
  (void)VolumeLabel(data, size, 0);
  for (bool deleted : {false, true}) {
    SetAssembler sets;
    size_t names = 0;
    for (size_t off = 0; off < size; off += kEntrySize) {
      (void)IsDirClusterStart(data, size, off, false);
      (void)IsDirClusterStart(data, size, off, true);
      bool empty = false;
      if (ParseDirEntry(data, size, off, deleted, sets, empty) && sets.Pending.size() > 1) {
        names += TrimText(Utf16ToUtf8(sets.Pending.front().Name)).size();
        sets.Pending.erase(sets.Pending.begin());
      }
    }
    for (const EntrySet& s : sets.Pending) names += Utf16ToUtf8(s.Name).size();
    (void)names;
  }
  if (size >= 7) {
    const uint32_t ts = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t{data[3]} << 24);
    (void)DecodeTimestamp(ts, data[4], data[5]);
    (void)DecodeTimestamp(ts, data[6], data[4] | 0x80);
  }
  return 0;
}
