// The input's first 40 bytes describe an array (type, order, members, group, block size, rotation, member
// offsets and sizes, which members are missing, the request); the rest is the members' contents, cut into
// equal parts. The mapping, the status and the read with its rebuilds run over it.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/sectors.h"
#include "engine/raid/raid.h"

namespace {

// Reads bytes most significant first, and each byte past the end reads as zero, so a short input
// still fills every field; e.g. Next(2) over the single byte 0x12 gives 0x1200.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint64_t Next(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | (pos < size ? data[pos++] : 0);
    return v;
  }
};

// The Device lambda captures nothing, so it reaches the members' contents through this static map,
// which is emptied at the start of each input.
std::map<std::string, std::vector<uint8_t>>& Members() {
  static std::map<std::string, std::vector<uint8_t>> members;
  return members;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  TRaidInfo info;
  TRaid::ClearInfo(info);
  info.RaidType = static_cast<TRaidType>(in.Next(1) % 19);
  info.BlockOrder = static_cast<TRaidBlockOrder>(in.Next(1) % 23);
  info.Manufacturer = static_cast<TRaidManufacturer>(in.Next(1) % 26);
  const int n = static_cast<int>(in.Next(1) % 13);
  // Gives a value from -1 to 6.
  info.DisksInGroup = static_cast<int32_t>(in.Next(1) % 8) - 1;
  // Beside the usual sizes, the table holds zero, a size that is not a power of two and a negative
  // size.
  static const int32_t kBlockSizes[] = {0, 256, 512, 1024, 4096, 65536, 3000, -512};
  info.BlockSize = kBlockSizes[in.Next(1) % 8];
  info.RotateParity = static_cast<int32_t>(in.Next(1) % 6);
  info.RotateFirstParity = static_cast<int32_t>(in.Next(1) % 4);
  const uint8_t flags = static_cast<uint8_t>(in.Next(1));
  info.ParityGroupOffset = flags & 1;
  info.ParityQAbsoluteDiskNumbers = flags & 2;
  info.ByteOrder = (flags & 4) ? TRaidByteOrder::rbo4ByteReverse : TRaidByteOrder::rboStandard;
  const bool largeSectors = flags & 8;
  info.UnraidDiskNumber = static_cast<int32_t>(in.Next(1) % 14) - 1;
  // Bit i set marks member i as missing (DriveNumber -1) for the first 12 members.
  const uint16_t missing = static_cast<uint16_t>(in.Next(2));
  // Gives 0, 512, 1024 or 1536 plus 0 or 1, e.g. 1025; member i's offset is this value times i %
  // 3.
  const int64_t offsetUnit = static_cast<int64_t>(in.Next(1) % 4) * 512 + static_cast<int64_t>(in.Next(1) % 2);
  const int64_t sizeWord = static_cast<int64_t>(in.Next(4));
  const int64_t start = static_cast<int64_t>(in.Next(4)) - 16;
  // Gives a value from -8 to 591.
  const int64_t count = static_cast<int64_t>(in.Next(2) % 600) - 8;
  const uint32_t bytesPerSector = (flags & 16) ? 4096 : 512;
  // The fields take 24 bytes, but the members' contents always start at byte 40, or at the end of
  // a shorter input.
  in.pos = std::min<size_t>(size, 40);

  Drives.List.clear();
  Members().clear();
  // Serves reads by member name and returns the bytes copied. For example, a 1000-byte member with
  // s = 1, c = 2 and bps = 512 gives min(1024, 488) = 488 bytes.
  ContainerReaders().Device = [](const std::string& drive, uint64_t s, uint64_t c, void* buffer,
                                 uint32_t bps) -> uint32_t {
    auto it = Members().find(drive);
    if (it == Members().end() || bps == 0 || s > (1ull << 40)) return 0;
    const uint64_t offset = s * bps;
    if (offset >= it->second.size()) return 0;
    const uint64_t got = std::min<uint64_t>(c * bps, it->second.size() - offset);
    std::memcpy(buffer, it->second.data() + offset, got);
    return static_cast<uint32_t>(got);
  };
  // The leftover bytes are ignored: 1003 bytes split over 4 members gives 250 bytes each, and the
  // last 3 bytes are dropped.
  const size_t share = n > 0 ? (size - in.pos) / static_cast<size_t>(n) : 0;
  for (int i = 0; i < n; ++i) {
    const std::string name = "member-" + std::to_string(i);
    Members()[name].assign(data + in.pos + share * static_cast<size_t>(i), data + in.pos + share * static_cast<size_t>(i + 1));
    TDriveInfo d;
    d.Drive = name;
    d.BytesPerSector = largeSectors && i % 2 == 1 ? 4096 : 512;
    // Rounds down, so a member shorter than one sector has no sectors.
    d.SectorsCount = static_cast<int64_t>(share) / d.BytesPerSector;
    Drives.List.push_back(d);
    TRaidDisk disk;
    disk.DriveNumber = (missing >> i) & 1 ? -1 : i;
    disk.Offset = offsetUnit * (i % 3);
    // sizeWord is never negative, so the size ranges from -1000 to 198999.
    disk.Size = (sizeWord >> (i % 4)) % 200000 - 1000;
    info.Disks.push_back(disk);
  }

  InstallRaidLayers();
  (void)Raid.GetReadBlocks(info, start, count, static_cast<int32_t>(bytesPerSector));
  (void)Raid.GetStatus(info);
  (void)Raid.GetSize(info);
  (void)Raid.GetDiskSize(info);
  // Normalised on a copy, so the read below uses the layout as decoded.
  TRaidInfo normalised = info;
  (void)Raid.UpdateDisksCount(normalised);
  if (count > 0) {
    // The read's sector size comes from flag 16, independent of the members' own sector sizes.
    std::vector<uint8_t> buffer(static_cast<size_t>(count) * bytesPerSector);
    (void)Raid.ReadSectors(nullptr, info, start, count, buffer.data(), bytesPerSector);
  }
  // Empties the drive list so that the next input starts without members.
  Drives.List.clear();
  return 0;
}
