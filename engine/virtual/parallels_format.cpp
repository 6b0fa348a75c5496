/*
 * Decodes and bounds a Parallels image header and turns its block table into runs. BuildRuns
 * repeats IsUsableHeader itself, so it never walks an unchecked table.
 */
#include "engine/virtual/parallels_format.h"

#include <strings.h>

#include <algorithm>

#include "engine/core/sectors.h"
#include "engine/virtual/qemu_format.h"

namespace parallels {

namespace {

bool Refuse(std::string* why, const char* what) {
  if (why != nullptr) *why = what;
  return false;
}

}  // namespace

bool DecodeHeader(const uint8_t* data, size_t size, Header& h) {
  h = Header{};
  if (data == nullptr || size < static_cast<size_t>(kTableStart)) return false;
  const char* sig = reinterpret_cast<const char*>(data);
  // The 16-byte signature is compared ignoring case; the two texts mark the plain and the extended
  // layout.
  const bool plain = strncasecmp(sig, "WithoutFreeSpace", 16) == 0;
  h.Extended = strncasecmp(sig, "WithouFreSpacExt", 16) == 0;
  if (!plain && !h.Extended) return false;
  h.Version = static_cast<uint32_t>(ReadIntFromBuffer(data, size, 16, 4, 1));
  h.SectorsPerBlock = static_cast<uint32_t>(ReadIntFromBuffer(data, size, 28, 4, 1));
  h.BlockCount = static_cast<uint32_t>(ReadIntFromBuffer(data, size, 32, 4, 1));
  h.DiskSectors = static_cast<int64_t>(ReadIntFromBuffer(data, size, 36, 8, 1));
  // Extended entries count blocks, plain ones sectors: entry 5 at 2,048 sectors per block is
  // sector 10,240, versus sector 5.
  h.OffsetUnit = h.Extended ? h.SectorsPerBlock : 1;
  return true;
}

bool IsUsableHeader(const Header& h, int64_t fileSize, std::string* why) {
  if (h.SectorsPerBlock == 0 || h.SectorsPerBlock > kMaxSectorsPerBlock) return Refuse(why, "sectors per block");
  if (h.DiskSectors <= 0 || h.DiskSectors > kMaxDiskSectors) return Refuse(why, "disk size");
  // Blocks needed, rounded up: 4,097 sectors at 2,048 per block need 3. The table may be shorter,
  // never longer.
  const uint64_t needed = (static_cast<uint64_t>(h.DiskSectors) + h.SectorsPerBlock - 1) / h.SectorsPerBlock;
  if (h.BlockCount == 0 || h.BlockCount > needed) return Refuse(why, "block count");
  if (fileSize >= 0 && kTableStart + int64_t{h.BlockCount} * 4 > fileSize)
    return Refuse(why, "table past the end of the file");
  return true;
}

bool BuildRuns(const Header& h, int64_t fileSize, const ReadFn& read, std::vector<TVMGrain>& grains,
               const std::function<void()>& pump) {
  grains.clear();
  if (!IsUsableHeader(h, fileSize) || !read) return false;
  uint64_t left = h.BlockCount;
  std::vector<uint8_t> chunk;
  for (int64_t at = kTableStart; left > 0; at += kTableChunk) {
    const int64_t want = static_cast<int64_t>(std::min<uint64_t>(kTableChunk, left * 4));
    // A failed or short read ends the walk and still returns true with the runs so far.
    if (!read(at, want, chunk) || chunk.size() < static_cast<size_t>(want)) break;
    const uint64_t entries = static_cast<uint64_t>(want) / 4;
    for (uint64_t i = 0; i < entries; ++i) {
      const uint32_t entry = static_cast<uint32_t>(ReadIntFromBuffer(chunk.data(), chunk.size(),
                                                                      static_cast<int64_t>(i * 4), 4, 1));
      TVMGrain run;
      run.SectorCount = h.SectorsPerBlock;
      run.OffsetSector = entry == 0 ? kVMNotInFile : int64_t{entry} * h.OffsetUnit;
      // Past kMaxRuns, or when qcow::AddGrain refuses a run, the whole list is dropped.
      if (grains.size() >= kMaxRuns || !qcow::AddGrain(grains, run)) {
        grains.clear();
        return false;
      }
    }
    left -= entries;
    if (pump) pump();
  }
  return true;
}

}  // namespace parallels
