// The input is the start of a disk of 512-byte sectors whose size lets a found volume reach the 10 MiB a
// partition needs; reads beyond the input fail, as on a damaged disk. The partition search runs over the
// input's sectors for every file system, and one position is tried directly with and without superblock
// offsets.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/sectors.h"

namespace {
constexpr uint64_t kSector = 512;
constexpr int64_t kPaddingSectors = 20480 + 64;
const char* const kDrive = "/fuzz/partition-search-disk";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> disk(data, data + size);
  const int64_t inputSectors = static_cast<int64_t>((size + kSector - 1) / kSector);
  const int64_t sectors = inputSectors + kPaddingSectors;
  Drives.List.clear();
  Files.List.clear();
  Drives.FoundCount = 0;
  ResetLastFailedRead();
  ContainerReaders().Device = [&disk, inputSectors](const std::string& drive, uint64_t start, uint64_t count,
                                                    void* buffer, uint32_t bps) -> uint32_t {
    if (drive != kDrive || bps != kSector || start >= static_cast<uint64_t>(inputSectors)) return 0;
    const uint64_t n = std::min<uint64_t>(count, static_cast<uint64_t>(inputSectors) - start);
    std::memset(buffer, 0, n * kSector);
    std::memcpy(buffer, disk.data() + start * kSector, std::min<uint64_t>(n * kSector, disk.size() - start * kSector));
    return static_cast<uint32_t>(n * kSector);
  };
  TDriveInfo d;
  d.Drive = kDrive;
  d.DriveTypes = TDriveTypes{TDriveType::dtPhysical};
  d.BytesPerSector = static_cast<int32_t>(kSector);
  d.SectorsCount = sectors;
  const int n = Drives.Add(d, false);
  Drives.Find(n, 0, inputSectors, TFileSystems());
  TByteDynArray buffer(disk.begin(), disk.end());
  int64_t end = 0;
  Drives.TryFoundPartition(n, buffer, 0, 0, TFileSystems(), true, end);
  Drives.TryFoundPartition(n, buffer, 0, 0, TFileSystems(), false, end);
  ContainerReaders().Device = nullptr;
  Drives.List.clear();
  return 0;
}
