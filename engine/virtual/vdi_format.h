#pragma once
// VirtualBox disk images (VDI): the 512-byte header, its checks and the walk of the block map into a run list.
// All integers are little-endian. The walk reads the image through a callback, so it runs alike over a host
// file, the content of a drive and a fuzzer's bytes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"

namespace vdi {

constexpr uint32_t kSignature = 0xBEDA107F;  // the word at byte 64
constexpr size_t kHeaderSize = 512;
constexpr uint32_t kUnallocated = 0xFFFFFFFF;  // the block is not stored: the parent's data, else zeros
constexpr uint32_t kZeroed = 0xFFFFFFFE;       // the block was discarded: it reads as zeros, whatever the parent
constexpr uint64_t kMaxDiskSize = uint64_t{1} << 49;  // 2^40 sectors
constexpr uint32_t kMaxBlockSize = uint32_t{1} << 28;
constexpr uint32_t kMaxBlockExtra = uint32_t{1} << 20;
constexpr size_t kMaxRuns = size_t{1} << 23;
constexpr int64_t kMapChunk = 256 * 512;  // the map is read in chunks of this many bytes, never whole

struct Header {
  uint32_t Signature = 0;
  uint32_t Version = 0;
  uint32_t ImageType = 0;  // 1 dynamic, 2 fixed, 3 undo, 4 differencing
  uint32_t ImageFlags = 0;
  std::string ImageDescription;
  uint32_t OffsetBlocks = 0;
  uint32_t OffsetData = 0;
  uint32_t SectorSize = 0;
  uint64_t DiskSize = 0;  // bytes
  uint32_t BlockSize = 0;
  uint32_t BlockExtraData = 0;  // bytes before each block's data inside its slot
  uint32_t BlocksInHDD = 0;
  uint32_t BlocksAllocated = 0;
  std::string UUID;      // this image, GUID text in braces, lower case; empty when all zeros
  std::string LinkUUID;  // the parent image; empty for a base image
  // Blocks of the virtual disk: ceil(DiskSize / BlockSize).
  uint64_t Blocks() const { return BlockSize == 0 ? 0 : (DiskSize + BlockSize - 1) / BlockSize; }
};

// Decodes the first 512 bytes of an image (fewer are taken as zeros past their end); false when there are
// fewer than 512 or the signature word is not there.
bool DecodeHeader(const uint8_t* data, size_t size, Header& header);
// Whether the block map can be walked: 512-byte sectors, a power-of-two block size of at least 512, a disk
// size and a block count in bounds, sector-aligned offsets, and a map that lies inside a file of `fileSize`
// bytes (-1 unknown: not checked). `why` names the first check that failed.
bool IsUsableHeader(const Header& header, int64_t fileSize, std::string* why = nullptr);

// Reads `size` bytes at `offset` of the image into `result` (zeros past its end); false when it cannot.
using ReadFn = std::function<bool(int64_t offset, int64_t size, std::vector<uint8_t>& result)>;

// Walks the block map of a usable header into `grains` (sorted, contiguous from 0, covering every block; the
// last block may reach past the disk's size). A chunk that cannot be read ends the list there. `pump` runs
// after every chunk. False when the header is refused or the list would exceed kMaxRuns (then no runs).
bool BuildRuns(const Header& header, int64_t fileSize, const ReadFn& read, std::vector<TVMGrain>& grains,
               const std::function<void()>& pump = nullptr);

}  // namespace vdi
