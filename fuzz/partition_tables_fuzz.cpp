// The input is a whole small disk of 512-byte sectors (its first byte also picks a larger sector size
// now and then); every partition-table reader runs over it with a clock that moves on each call.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/volumes/partition_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> disk(data, data + size);
  ptable::Source src;
  src.bytesPerSector = (size > 0 && data[0] == 0xF4) ? 4096 : 512;
  src.sectorsCount = static_cast<int64_t>(size / src.bytesPerSector);
  src.read = [&disk, &src](uint64_t sector, uint64_t count, uint8_t* out) -> uint32_t {
    const uint64_t total = disk.size() / src.bytesPerSector;
    if (sector >= total) return 0;
    const uint64_t n = std::min<uint64_t>(count, total - sector) * src.bytesPerSector;
    std::memcpy(out, disk.data() + sector * src.bytesPerSector, n);
    return static_cast<uint32_t>(n);
  };
  int64_t clock = 0;
  src.nowMs = [&clock] { return clock += 3; };
  src.isFileSystemSector = [](const std::vector<uint8_t>& s) { return s.size() > 3 && s[3] == 'N'; };
  (void)ptable::GetVolumes(src);
  const ptable::StyleInfo style = ptable::DetectPartitionStyle(src);
  std::vector<ptable::Volume> out;
  ptable::ReadMBRVolumes(src, out);
  ptable::ReadAPMVolumes(src, style.apmBlockSize ? style.apmBlockSize : 512, 64, out);
  ptable::ReadIPStorVolumes(src, out);
  return 0;
}
