// The input's first byte chooses the sector size (odd: 4096 bytes, even: 512); the rest is the start of a disk
// of such sectors, which runs 64 sectors past it where every read fails as on a damaged disk. The
// partition-recovery scan looks for NTFS only: boot sectors become candidates, file records found anywhere are
// numbered, a metadata record where a candidate keeps its MFT attaches that volume (read as in an analysis),
// and the files left without numbers are resolved afterwards.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/sectors.h"
#include "engine/volumes/partition_recovery.h"

namespace {
constexpr int64_t kUnreadableSectors = 64;
const char* const kDrive = "/fuzz/ntfs-partrec-disk";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 2 * 1024 * 1024) return 0;
  const uint64_t bps = (data[0] & 1) ? 4096 : 512;
  const std::vector<uint8_t> disk(data + 1, data + size);
  const int64_t inputSectors = static_cast<int64_t>((disk.size() + bps - 1) / bps);
  Drives.List.clear();
  Files.List.clear();
  Files.FoundCount = 0;
  ResetLastFailedRead();
  ContainerReaders().Device = [&disk, inputSectors, bps](const std::string& drive, uint64_t start, uint64_t count,
                                                         void* buffer, uint32_t sectorSize) -> uint32_t {
    if (drive != kDrive || sectorSize != bps || start >= static_cast<uint64_t>(inputSectors)) return 0;
    const uint64_t n = std::min<uint64_t>(count, static_cast<uint64_t>(inputSectors) - start);
    std::memset(buffer, 0, n * bps);
    std::memcpy(buffer, disk.data() + start * bps, std::min<uint64_t>(n * bps, disk.size() - start * bps));
    return static_cast<uint32_t>(n * bps);
  };
  TDriveInfo d;
  d.Drive = kDrive;
  d.DriveTypes = TDriveTypes{TDriveType::dtPhysical};
  d.BytesPerSector = static_cast<int32_t>(bps);
  d.SectorsCount = inputSectors + kUnreadableSectors;
  const int n = Drives.Add(d, false);
  PartRecAnalyseInfo = {true, {TPartRecAnalyseType::atNTFS}};
  CanAnalyse = true;
  PartRecAnalyseDrive(n);
  PartRecAnalyseInfo = TPartRecAnalyseInfo{};
  CanAnalyse = false;
  ContainerReaders().Device = nullptr;
  Drives.List.clear();
  Files.List.clear();
  return 0;
}
