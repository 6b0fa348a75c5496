// The input's first 8 bytes describe an array (type among RAID 0, 1 and 5, member count, block size, the
// members' size in sectors, which member is missing, whether unallocated space is asked for); the rest is
// the start of its members, cut into equal parts (every sector beyond reads as zeros). The volume search
// runs over it: the array's table, the stripe member's table, the whole-array probe, the unallocated spaces.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/sectors.h"
#include "engine/raid/raid.h"

namespace {

std::map<std::string, std::vector<uint8_t>>& Members() {
  static std::map<std::string, std::vector<uint8_t>> members;
  return members;
}
std::map<std::string, uint64_t>& MemberSectors() {
  static std::map<std::string, uint64_t> sectors;
  return sectors;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  static const TRaidType kTypes[] = {TRaidType::rt0, TRaidType::rt1, TRaidType::rt5, TRaidType::rt5};
  static const int32_t kBlockSizes[] = {512, 4096, 65536, 3000};
  TRaidInfo info;
  TRaid::ClearInfo(info);
  info.RaidType = kTypes[data[0] % 4];
  info.BlockOrder = info.RaidType == TRaidType::rt5 ? TRaidBlockOrder::rboLeftSynchronous : TRaidBlockOrder::rboNone;
  const int n = 2 + data[1] % 3;
  info.DisksInGroup = n;
  info.BlockSize = kBlockSizes[data[2] % 4];
  // Up to 2^24 sectors (8 GiB) per member: large enough for volumes found far into the array.
  const uint64_t sectors = (uint64_t{data[3]} << 16 | uint64_t{data[4]} << 8 | data[5]) + 1;
  const int missing = data[6] % 8 - 1;
  const bool addUnallocated = data[7] & 1;
  const size_t share = (size - 8) / static_cast<size_t>(n);

  Drives.List.clear();
  Members().clear();
  MemberSectors().clear();
  ContainerReaders().Device = [](const std::string& drive, uint64_t s, uint64_t c, void* buffer,
                                 uint32_t bps) -> uint32_t {
    auto it = Members().find(drive);
    if (it == Members().end() || bps != 512 || s >= MemberSectors()[drive]) return 0;
    c = std::min<uint64_t>(c, MemberSectors()[drive] - s);
    std::memset(buffer, 0, c * bps);
    const uint64_t offset = s * bps;
    if (offset < it->second.size())
      std::memcpy(buffer, it->second.data() + offset, std::min<uint64_t>(c * bps, it->second.size() - offset));
    return static_cast<uint32_t>(c * bps);
  };
  for (int i = 0; i < n; ++i) {
    const std::string name = "member-" + std::to_string(i);
    const uint8_t* part = data + 8 + share * static_cast<size_t>(i);
    Members()[name].assign(part, part + share);
    MemberSectors()[name] = sectors;
    TDriveInfo d;
    d.Drive = name;
    d.BytesPerSector = 512;
    d.SectorsCount = static_cast<int64_t>(sectors);
    Drives.List.push_back(d);
    info.Disks.push_back({false, i == missing ? -1 : i, 0, static_cast<int64_t>(sectors) * 512});
  }
  Raid.UpdateDisksCount(info);
  info.Size = Raid.GetSize(info);

  InstallRaidLayers();
  const TDrivesInfo volumes = Raid.FindDrives(info, addUnallocated);
  for (const TDriveInfo& v : volumes) (void)Raid.GetDriveCaption(v, 3);
  Drives.List.clear();
  return 0;
}
