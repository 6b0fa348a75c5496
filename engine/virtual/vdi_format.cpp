/*
 * Decodes the 512-byte VDI header and checks it against the bounds the run list needs. It then
 * walks the block map chunk by chunk into runs, one per block of BlockSize/512 sectors, which
 * qcow::AddGrain merges with contiguous neighbours. BuildRuns repeats IsUsableHeader with the file
 * size, so it refuses a header even when the caller skipped the check.
 */
#include "engine/virtual/vdi_format.h"

#include <algorithm>

#include "engine/core/sectors.h"
#include "engine/virtual/qemu_format.h"
#include "engine/virtual/vm.h"
#include "foundation/buffers.h"

namespace vdi {

namespace {

constexpr int64_t kSector = 512;

bool Refuse(std::string* why, const char* what) {
  if (why != nullptr) *why = what;
  return false;
}

bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

bool DecodeHeader(const uint8_t* data, size_t size, Header& h) {
  h = Header{};
  if (data == nullptr || size < kHeaderSize) return false;
  // Little-endian 32-bit field at byte `at`.
  auto u32 = [&](int64_t at) { return static_cast<uint32_t>(ReadIntFromBuffer(data, size, at, 4, 1)); };
  h.Signature = u32(64);
  if (h.Signature != kSignature) return false;
  h.Version = u32(68);
  h.ImageType = u32(76);
  h.ImageFlags = u32(80);
  // The description is the 256 bytes at 84, cut at the first NUL and trimmed of whitespace at both
  // ends; blank text gives an empty string.
  std::string text(reinterpret_cast<const char*>(data + 84), 256);
  text.resize(std::min(text.find('\0'), text.size()));
  const size_t first = text.find_first_not_of(" \t\r\n");
  const size_t last = text.find_last_not_of(" \t\r\n");
  h.ImageDescription = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  h.OffsetBlocks = u32(340);
  h.OffsetData = u32(344);
  h.SectorSize = u32(360);
  h.DiskSize = ReadIntFromBuffer(data, size, 368, 8, 1);
  h.BlockSize = u32(376);
  h.BlockExtraData = u32(380);
  h.BlocksInHDD = u32(384);
  h.BlocksAllocated = u32(388);
  // TVM::GetUUID takes a byte array, so the header is copied into one.
  const TByteDynArray bytes(data, data + kHeaderSize);
  h.UUID = TVM::GetUUID(bytes, 392);
  h.LinkUUID = TVM::GetUUID(bytes, 424);
  return true;
}

bool IsUsableHeader(const Header& h, int64_t fileSize, std::string* why) {
  if (h.Signature != kSignature) return Refuse(why, "signature");
  // The run lists count 512-byte sectors; no tool writes VDI images with other sectors.
  if (h.SectorSize != kSector) return Refuse(why, "sector size");
  if (h.DiskSize == 0 || h.DiskSize > kMaxDiskSize) return Refuse(why, "disk size");
  if (h.BlockSize < kSector || h.BlockSize > kMaxBlockSize || !IsPowerOfTwo(h.BlockSize))
    return Refuse(why, "block size");
  // Extra data that is a multiple of 512 keeps each block's data start sector-aligned.
  if (h.BlockExtraData > kMaxBlockExtra || h.BlockExtraData % kSector != 0) return Refuse(why, "block extra data");
  if (h.OffsetBlocks < kHeaderSize) return Refuse(why, "block map offset");
  if (h.OffsetData == 0 || h.OffsetData % kSector != 0) return Refuse(why, "data offset");
  const uint64_t blocks = h.Blocks();
  // Every block must have a slot number below the two special values.
  if (blocks >= kZeroed) return Refuse(why, "block count");
  // For example, a map at byte 512 with 100 blocks needs bytes up to 912.
  if (fileSize >= 0 && uint64_t{h.OffsetBlocks} + blocks * 4 > static_cast<uint64_t>(fileSize))
    return Refuse(why, "block map past the end of the file");
  return true;
}

bool BuildRuns(const Header& h, int64_t fileSize, const ReadFn& read, std::vector<TVMGrain>& grains,
               const std::function<void()>& pump) {
  grains.clear();
  if (!IsUsableHeader(h, fileSize) || !read) return false;
  const int64_t perBlock = h.BlockSize / kSector;
  const int64_t slot = (int64_t{h.BlockSize} + h.BlockExtraData) / kSector;
  // Data begins at OffsetData plus one block's extra data, counted in sectors.
  const int64_t dataStart = (int64_t{h.OffsetData} + h.BlockExtraData) / kSector;
  uint64_t left = h.Blocks();
  std::vector<uint8_t> chunk;
  for (int64_t at = h.OffsetBlocks; left > 0; at += kMapChunk) {
    const int64_t want = static_cast<int64_t>(std::min<uint64_t>(kMapChunk, left * 4));
    // A chunk that cannot be read, or reads short, ends the list there, and the call still returns
    // true.
    if (!read(at, want, chunk) || chunk.size() < static_cast<size_t>(want)) break;
    // A full chunk is 131072 bytes, which is 32768 entries; the last one holds only the entries
    // left.
    const uint64_t entries = static_cast<uint64_t>(want) / 4;
    for (uint64_t i = 0; i < entries; ++i) {
      const uint32_t entry = static_cast<uint32_t>(ReadIntFromBuffer(chunk.data(), chunk.size(),
                                                                      static_cast<int64_t>(i * 4), 4, 1));
      TVMGrain run;
      run.SectorCount = perBlock;
      if (entry == kUnallocated)
        run.OffsetSector = kVMNotInFile;
      else if (entry == kZeroed)
        run.OffsetSector = kVMZeros;
      else
        run.OffsetSector = int64_t{entry} * slot + dataStart;
      // The cap is checked before each append, and any failure clears the list.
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

}  // namespace vdi
