// The input is the start of a disk of 512-byte sectors; the drive runs 300 sectors past it, where every read
// fails as on a damaged disk. The partition-recovery scan runs over the whole drive for every kind, with the
// readers' own hooks and the drive list's bookkeeping (candidates, collecting sub-drives, the after-steps).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/partrec_hooks.h"
#include "engine/core/sectors.h"
#include "engine/volumes/partition_recovery.h"

namespace {
constexpr uint64_t kSector = 512;
constexpr int64_t kUnreadableSectors = 300;
const char* const kDrive = "/fuzz/partition-recovery-disk";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4 * 1024 * 1024) return 0;
  const std::vector<uint8_t> disk(data, data + size);
  const int64_t inputSectors = static_cast<int64_t>((size + kSector - 1) / kSector);
  Drives.List.clear();
  Files.List.clear();
  Files.FoundCount = 0;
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
  d.SectorsCount = inputSectors + kUnreadableSectors;
  const int n = Drives.Add(d, false);
  TPartRecAnalyseTypes all;
  for (int k = 0; k < kPartRecAnalyseTypeCount; ++k) all.Include(static_cast<TPartRecAnalyseType>(k));
  PartRecAnalyseInfo = {true, all};
  CanAnalyse = true;
  PartRecAnalyseDrive(n);
  PartRecAnalyseInfo = TPartRecAnalyseInfo{};
  CanAnalyse = false;
  ContainerReaders().Device = nullptr;
  Drives.List.clear();
  Files.List.clear();
  return 0;
}
