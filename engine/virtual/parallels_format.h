#pragma once
// Parallels disk images (.hdd/.hds): the 64-byte header, its checks and the walk of the allocation table into
// a run list. All integers are little-endian. The walk reads the image through a callback.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"

namespace parallels {

constexpr size_t kHeaderSize = 512;
constexpr int64_t kTableStart = 64;
constexpr int64_t kTableChunk = 131072;
constexpr uint32_t kMaxSectorsPerBlock = uint32_t{1} << 18;  // 128 MiB blocks
constexpr int64_t kMaxDiskSectors = int64_t{1} << 40;
constexpr size_t kMaxRuns = size_t{1} << 23;

struct Header {
  bool Extended = false;  // "WithouFreSpacExt": table entries count blocks, not sectors
  uint32_t Version = 0;
  uint32_t SectorsPerBlock = 0;
  uint32_t BlockCount = 0;
  int64_t DiskSectors = 0;
  uint32_t OffsetUnit = 0;  // sectors per unit of a table entry
};

// Decodes the first bytes of an image; false when there are fewer than 64 or neither signature is there
// (compared without regard to case).
bool DecodeHeader(const uint8_t* data, size_t size, Header& header);
// Whether the table can be walked: a block size and a disk size in bounds, no more table entries than the disk
// needs, and a table inside a file of `fileSize` bytes (-1 unknown: not checked).
bool IsUsableHeader(const Header& header, int64_t fileSize, std::string* why = nullptr);

using ReadFn = std::function<bool(int64_t offset, int64_t size, std::vector<uint8_t>& result)>;

// Walks the allocation table of a usable header into `grains`; entry 0 is a hole (the parent's data, else
// zeros). A chunk that cannot be read ends the list there. False when refused or past kMaxRuns (no runs).
bool BuildRuns(const Header& header, int64_t fileSize, const ReadFn& read, std::vector<TVMGrain>& grains,
               const std::function<void()>& pump = nullptr);

}  // namespace parallels
