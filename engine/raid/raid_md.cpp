// Linux md superblocks: version 0.90 (near the end of a member, 64 KiB aligned) and 1.x (1.0 near the end,
// 1.1 at the start, 1.2 4 KiB in), in either byte order. Every member's superblock describes the whole
// array; where they disagree (a member failed out keeps the superblock it had then) the one with the highest
// update count decides the array's parameters and which device holds which role.
#include <algorithm>
#include <cstring>

#include "engine/core/drives.h"
#include "engine/core/sectors.h"
#include "engine/raid/raid_autodetect.h"
#include "engine/volumes/partitions.h"
#include "foundation/buffers.h"

namespace {

constexpr uint32_t kMagic = 0xA92B4EFC;
constexpr size_t kSize090 = 4096;          // the whole 0.90 superblock
constexpr size_t kSize1 = 256;             // the fixed part of a 1.x superblock, before its role table
constexpr int64_t kStartProbeBytes = 8192;  // 1.1 and 1.2 superblocks with a full role table
constexpr int64_t kEndProbeBytes = 131072;
constexpr int32_t kDisks090 = 27;           // entries of the 0.90 device table

uint32_t U32(const TByteDynArray& b, size_t at, bool be) {
  const uint8_t* p = b.data() + at;
  return be ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
            : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}
uint64_t U64(const TByteDynArray& b, size_t at, bool be) {
  const uint64_t lo = U32(b, at + (be ? 4 : 0), be), hi = U32(b, at + (be ? 0 : 4), be);
  return hi << 32 | lo;
}
uint16_t U16(const TByteDynArray& b, size_t at, bool be) {
  const uint8_t* p = b.data() + at;
  return be ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

bool HasMagic(const TByteDynArray& b, size_t at, bool be) { return at + 8 <= b.size() && U32(b, at, be) == kMagic; }

// a x b for non-negative values, false when it does not fit.
bool Mul(uint64_t a, int64_t b, int64_t& r) {
  return a <= static_cast<uint64_t>(INT64_MAX) && b >= 0 && !__builtin_mul_overflow(static_cast<int64_t>(a), b, &r);
}

void MapTypeAndOrder(TRaidAutodetect::TLinuxRaid& r, uint32_t layout) {
  using T = TRaidType;
  using O = TRaidBlockOrder;
  switch (r.OndiskRaidType) {
    case -1: r.RaidType = T::rtJbod; break;
    case 0: r.RaidType = T::rt0; break;
    case 1: r.RaidType = T::rt1; break;
    case 4: r.RaidType = T::rt4; break;
    case 5: r.RaidType = T::rt5; break;
    case 6: r.RaidType = T::rt6; break;
    case 10: r.RaidType = r.TotalDisks == 4 && r.OndiskBlockOrder == 2 ? T::rt10 : T::rt1e; break;
    default: r.RaidType = T::rtAuto; break;
  }
  r.BlockOrder = O::rboNone;
  const int32_t a = r.OndiskBlockOrder;
  switch (r.RaidType) {
    case T::rt4: r.BlockOrder = O::rboRightParity; break;
    case T::rt5:
      if (a == 0) r.BlockOrder = O::rboLeftAsynchronous;
      else if (a == 1) r.BlockOrder = O::rboRightAsynchronous;
      else if (a == 3) r.BlockOrder = O::rboRightSynchronous;
      else if (a == 4) r.RaidType = T::rt4, r.BlockOrder = O::rboLeftParity;
      else if (a == 5) r.RaidType = T::rt4, r.BlockOrder = O::rboRightParity;
      else r.BlockOrder = O::rboLeftSynchronous;
      break;
    case T::rt6:
      switch (a) {
        case 0: r.BlockOrder = O::rboLeftAsynchronousP_Q; break;
        case 1: r.BlockOrder = O::rboRightAsynchronous; break;
        case 3: r.BlockOrder = O::rboRightSynchronous; break;
        case 16: r.BlockOrder = O::rboLeftAsynchronous_QRight; break;
        case 17: r.BlockOrder = O::rboRightAsynchronous_QRight; break;
        case 18: r.BlockOrder = O::rboLeftSynchronous_QRight; break;
        case 19: r.BlockOrder = O::rboRightSynchronous_QRight; break;
        case 20: r.BlockOrder = O::rboPLeft_QRight; break;
        default: r.BlockOrder = O::rboLeftSynchronousP_Q; break;
      }
      break;
    case T::rt1e:
      if (a != 1) r.BlockOrder = O::rboNear;
      else r.BlockOrder = ((layout >> 16) & 0xFF) == 1 ? O::rboInterleaved : O::rboFar;
      break;
    default: break;
  }
  r.DisksInGroup = r.RaidType == T::rt10 ? r.TotalDisks / 2 : r.TotalDisks;
}

std::string TrimmedName(const TByteDynArray& b, size_t at, size_t size) {
  std::string s(reinterpret_cast<const char*>(b.data() + at), size);
  s = s.substr(0, s.find('\0'));
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

bool TRaidAutodetect::ParseLinuxSuperblock(const TByteDynArray& b, size_t offset, bool be, int32_t driveNumber,
                                           int64_t memberStart, int32_t bytesPerSector, int64_t driveBytes,
                                           TLinuxInfo& info) {
  try {
    if (offset > b.size() || b.size() - offset < kSize1 || !HasMagic(b, offset, be) || bytesPerSector < 1 ||
        memberStart < 0)
      return false;
    const size_t o = offset;
    TLinuxRaid r;
    r.ByteOrder = be ? TByteOrder::boBigEndian : TByteOrder::boLittleEndian;
    r.MajorVersion = static_cast<int32_t>(U32(b, o + 4, be));
    TLinuxDisk d;
    d.DriveNumber = driveNumber;
    int64_t start = 0;
    if (!Mul(static_cast<uint64_t>(memberStart), bytesPerSector, start)) return false;
    uint32_t layout = 0;
    uint32_t chunk = 0;
    int64_t size = 0;
    if (r.MajorVersion == 0) {
      if (b.size() - o < kSize090) return false;
      // The first word of the identifier lies apart from the other three.
      r.UUID = GetUUID(b, static_cast<int64_t>(o + 20), !be).substr(0, 8) + "-" +
               GetUUID(b, static_cast<int64_t>(o + 52), !be).substr(0, 26);
      r.OndiskRaidType = static_cast<int32_t>(U32(b, o + 28, be));
      r.TotalDisks = static_cast<int32_t>(U32(b, o + 40, be));
      layout = U32(b, o + 256, be);
      chunk = U32(b, o + 260, be);
      r.BlockSizeBigEndian = static_cast<int32_t>(U32(b, o + 260, true));
      r.Events = U64(b, o + 156, be);
      d.Pos = static_cast<int32_t>(U32(b, o + 3968, be));
      if (!Mul(U32(b, o + 32, be), 1024, size)) return false;
      d.Offset = start;
      for (int32_t i = 0; i < kDisks090; ++i) {
        const size_t e = o + 512 + static_cast<size_t>(i) * 128;
        const uint32_t role = U32(b, e + 12, be), state = U32(b, e + 16, be);
        // Active and in sync, not faulty.
        const bool member = (state & 6u) == 6u && (state & 1u) == 0;
        r.RoleOfDevice.push_back(member && role < 0x7FFFFFFF ? static_cast<int32_t>(role) : -1);
      }
    } else {
      r.UUID = GetUUID(b, static_cast<int64_t>(o + 16), !be);
      r.Name = TrimmedName(b, o + 32, 32);
      r.OndiskRaidType = static_cast<int32_t>(U32(b, o + 72, be));
      layout = U32(b, o + 76, be);
      chunk = U32(b, o + 88, be);
      r.BlockSizeBigEndian = static_cast<int32_t>(U32(b, o + 88, true));
      r.TotalDisks = static_cast<int32_t>(U32(b, o + 92, be));
      r.Events = U64(b, o + 200, be);
      d.Pos = static_cast<int32_t>(std::min<uint32_t>(U32(b, o + 160, be), 0x7FFFFFFF));
      int64_t dataOffset = 0, sectors = 0, dataSectors = 0;
      if (!Mul(U64(b, o + 128, be), 512, dataOffset) || __builtin_add_overflow(dataOffset, start, &d.Offset))
        return false;
      if (!Mul(U64(b, o + 80, be), 512, sectors) || !Mul(U64(b, o + 136, be), 512, dataSectors)) return false;
      size = sectors;
      const uint64_t maxDev = std::min<uint64_t>(U32(b, o + 220, be), kMaxMembers);
      if (b.size() - o >= kSize1 + 2 * maxDev) {
        for (uint64_t i = 0; i < maxDev; ++i) {
          const uint16_t role = U16(b, o + kSize1 + 2 * i, be);
          // 0xFFFF spare, 0xFFFE faulty, 0xFFFD journal: no place in the layout.
          r.RoleOfDevice.push_back(role < 0xFFF0 ? role : -1);
        }
      }
      // RAID 0 and linear record their used size only in the data size.
      const int32_t level = r.OndiskRaidType;
      if (level == 0 || level == -1 || size <= 0) size = dataSectors;
    }
    if (r.TotalDisks <= 0) r.TotalDisks = 1;
    if (r.TotalDisks > kMaxMembers) return false;
    r.OndiskBlockOrder = static_cast<int32_t>(layout & 0xFF);
    MapTypeAndOrder(r, layout);
    // Roles outside the layout are no places either.
    for (int32_t& role : r.RoleOfDevice)
      if (role >= r.TotalDisks) role = -1;
    if (IsWrongBlockSize(chunk) && Raid.HasBlockSizes(r.RaidType)) {
      r.BlockSize = -1;
    } else if (r.MajorVersion == 0) {
      r.BlockSize = chunk > 0x7FFFFFFF ? -1 : static_cast<int32_t>(chunk);
    } else {
      r.BlockSize = chunk > (0x7FFFFFFFu / 512) ? -1 : static_cast<int32_t>(chunk * 512);
    }
    if (r.MajorVersion == 0 && (r.RaidType == TRaidType::rt0 || r.RaidType == TRaidType::rtJbod || size <= 0))
      size = driveBytes - d.Offset;
    if (size <= 0) return false;
    d.Size = size;
    d.RaidUUID = r.UUID;
    d.Events = r.Events;

    // The array: its first superblock, unless a fresher one of it comes along.
    auto same = std::find_if(info.Raids.begin(), info.Raids.end(), [&](const TLinuxRaid& x) { return x.UUID == r.UUID; });
    if (same == info.Raids.end()) info.Raids.push_back(r);
    else if (r.Events > same->Events) *same = r;

    for (const TLinuxDisk& x : info.Disks)
      if (x.DriveNumber == d.DriveNumber && x.Offset == d.Offset && x.Size == d.Size && x.Pos == d.Pos &&
          x.RaidUUID == d.RaidUUID)
        return true;
    if (r.BlockSize > 0) d.Size -= d.Size % r.BlockSize;
    info.Disks.push_back(d);
    return true;
  } catch (...) {
    return false;
  }
}

bool TRaidAutodetect::ProbeLinuxRegion(int32_t driveNumber, int64_t start, int64_t count, TLinuxInfo& info) {
  try {
    const TDriveInfo& drive = Drives.List[static_cast<size_t>(driveNumber)];
    const int64_t bps = Drives.GetBytesPerSector(driveNumber);
    if (bps < 1 || start < 0 || count <= 0) return false;
    const int64_t driveBytes = bps * std::max<int64_t>(drive.SectorsCount, 0);
    TDriveInfo copy = drive;
    const int64_t startSectors = (kStartProbeBytes + bps - 1) / bps;
    if (startSectors < count) {
      TByteDynArray buffer;
      if (SafeSetLength(buffer, startSectors * bps)) {
        ReadSectors(&copy, drive.FirstSector + start, startSectors, buffer);
        for (const size_t at : {size_t{0}, size_t{4096}})
          for (const bool be : {false, true})
            if (HasMagic(buffer, at, be)) {
              ParseLinuxSuperblock(buffer, at, be, driveNumber, start, static_cast<int32_t>(bps), driveBytes, info);
              return true;
            }
      }
    }
    const int64_t endSectors = kEndProbeBytes / bps;
    if (endSectors < 1 || endSectors >= count) return false;
    TByteDynArray buffer;
    if (!SafeSetLength(buffer, endSectors * bps)) return false;
    ReadSectors(&copy, drive.FirstSector + start + count - endSectors, endSectors, buffer);
    for (int64_t s = 0; s < endSectors; ++s)
      for (const bool be : {false, true})
        if (HasMagic(buffer, static_cast<size_t>(s * bps), be)) {
          ParseLinuxSuperblock(buffer, static_cast<size_t>(s * bps), be, driveNumber, start, static_cast<int32_t>(bps),
                               driveBytes, info);
          return true;
        }
  } catch (...) {
  }
  return false;
}

bool TRaidAutodetect::ReadLinuxSuperblocks(int32_t driveNumber, TLinuxInfo& info) {
  bool found = false;
  try {
    if (Drives.IsWrongNumber(driveNumber)) return false;
    TDriveInfo copy = Drives.List[static_cast<size_t>(driveNumber)];
    TPhysicalDrive layout;
    if (!PartitionsInfo.GetPhysicalDrive(&copy, layout)) return false;
    for (const TVolume& v : layout.Volumes)
      if (v.StartingSector <= static_cast<uint64_t>(INT64_MAX) && v.SectorCount <= static_cast<uint64_t>(INT64_MAX))
        found = ProbeLinuxRegion(driveNumber, static_cast<int64_t>(v.StartingSector),
                                 static_cast<int64_t>(v.SectorCount), info) ||
                found;
    const uint32_t bps = layout.DiskGeometry.BytesPerSector;
    if (bps != 0) found = ProbeLinuxRegion(driveNumber, 0, layout.DiskSize / bps, info) || found;
  } catch (...) {
  }
  return found;
}

bool TRaidAutodetect::ScanLinuxTailWindow(int32_t driveNumber, int64_t first, int64_t sectors, TLinuxInfo& info) {
  try {
    if (Drives.IsWrongNumber(driveNumber) || first < 0 || sectors <= 0) return false;
    const TDriveInfo& drive = Drives.List[static_cast<size_t>(driveNumber)];
    const int64_t bps = Drives.GetBytesPerSector(driveNumber);
    if (bps < 1 || sectors > INT64_MAX / bps) return false;
    // A superblock is decoded from at most this many bytes: a piece is read together with the sectors
    // after it, so one found near a piece's end is decoded as from the whole window.
    constexpr int64_t kSuperblockBytes = static_cast<int64_t>(std::max(kSize090, kSize1 + 2 * kMaxMembers));
    const int64_t piece = std::max<int64_t>(1, kTailPieceBytes / bps);
    const int64_t after = (kSuperblockBytes + bps - 1) / bps;
    TDriveInfo copy = drive;
    TByteDynArray buffer;
    for (int64_t end = sectors; end > 0;) {
      const int64_t begin = std::max<int64_t>(0, end - piece);
      const int64_t count = std::min(sectors, end + after) - begin;
      const size_t bytes = static_cast<size_t>(count * bps);
      // Sized to the piece (growing zero-fills only the new bytes), so the decoder sees the piece's bytes
      // and, for the last piece, ends where the window ends, as before.
      if (!SafeSetLength(buffer, static_cast<int64_t>(bytes))) return false;
      // What the read does not return (an unreadable area, the end of a short image) reads as zeros, as
      // it did when the window was one zero-filled read: no bytes of the previous piece stay behind.
      const size_t got = std::min<size_t>(ReadSectors(&copy, drive.FirstSector + first + begin, count, buffer), bytes);
      std::fill(buffer.begin() + static_cast<ptrdiff_t>(got), buffer.begin() + static_cast<ptrdiff_t>(bytes), uint8_t{0});
      for (int64_t s = end - 1; s >= begin; --s) {
        const size_t at = static_cast<size_t>((s - begin) * bps);
        for (const bool be : {false, true}) {
          if (at + 8 > bytes || U32(buffer, at, be) != kMagic) continue;
          ParseLinuxSuperblock(buffer, at, be, driveNumber, drive.FirstSector, static_cast<int32_t>(bps),
                               bps * std::max<int64_t>(drive.SectorsCount, 0), info);
          return true;
        }
      }
      end = begin;
    }
  } catch (...) {
  }
  return false;
}

void TRaidAutodetect::AddLinuxRaids(const TLinuxInfo& info, TRaidsInfo& result) {
  try {
    for (const TLinuxRaid& a : info.Raids) {
      std::vector<TLinuxDisk> members;
      for (const TLinuxDisk& d : info.Disks)
        if (d.RaidUUID == a.UUID) members.push_back(d);
      // Places from the freshest superblock's role table when it knows every member found; a device it
      // gives no role (spare, faulty, removed) is no member. Otherwise the device numbers stand.
      const bool useRoles =
          std::any_of(a.RoleOfDevice.begin(), a.RoleOfDevice.end(), [](int32_t r) { return r >= 0; }) &&
          std::all_of(members.begin(), members.end(), [&](const TLinuxDisk& d) {
            return d.Pos >= 0 && static_cast<size_t>(d.Pos) < a.RoleOfDevice.size();
          });
      if (useRoles) {
        std::vector<TLinuxDisk> placed;
        for (TLinuxDisk d : members) {
          d.Pos = a.RoleOfDevice[static_cast<size_t>(d.Pos)];
          if (d.Pos >= 0) placed.push_back(d);
        }
        members = std::move(placed);
      }
      // One member per place: the freshest superblock, the first met among equals.
      std::stable_sort(members.begin(), members.end(), [](const TLinuxDisk& x, const TLinuxDisk& y) {
        return x.Pos != y.Pos ? x.Pos < y.Pos : x.Events > y.Events;
      });
      members.erase(std::unique(members.begin(), members.end(),
                                [](const TLinuxDisk& x, const TLinuxDisk& y) { return x.Pos == y.Pos; }),
                    members.end());
      const size_t total = static_cast<size_t>(a.TotalDisks);
      std::vector<TRaidDisk> disks(total, TRaidDisk{false, -1, 0, 0});
      std::vector<bool> taken(total, false);
      std::vector<const TLinuxDisk*> homeless;
      for (const TLinuxDisk& d : members) {
        if (d.Pos >= 0 && static_cast<size_t>(d.Pos) < total) {
          disks[static_cast<size_t>(d.Pos)] = TRaidDisk{false, d.DriveNumber, d.Offset, d.Size};
          taken[static_cast<size_t>(d.Pos)] = true;
        } else {
          homeless.push_back(&d);
        }
      }
      // Device numbers beyond the layout fill the free places in order.
      for (size_t i = 0, h = 0; i < total && h < homeless.size(); ++i)
        if (!taken[i]) disks[i] = TRaidDisk{false, homeless[h]->DriveNumber, homeless[h]->Offset, homeless[h]->Size}, ++h;

      TRaidInfo r;
      TRaid::ClearInfo(r);
      r.Manufacturer = TRaidManufacturer::rmLinux;
      r.RaidType = a.RaidType;
      r.BlockOrder = a.BlockOrder;
      r.BlockSize = a.BlockSize;
      r.DisksInGroup = a.DisksInGroup;
      r.Name = a.Name;
      r.Disks = std::move(disks);
      r.Status = Raid.GetStatus(r);
      r.Size = Raid.GetSize(r);
      result.push_back(r);
      if (FFillEngineerInfo) {
        TEngineerItem e;
        e.ReceivedFunction = "Linux";
        e.ByteOrder = a.ByteOrder;
        e.OndiskRaidType = std::to_string(a.OndiskRaidType);
        e.OndiskBlockOrder = a.OndiskBlockOrder;
        e.RaidInfo = r;
        FEngineerItems.push_back(e);
      }
    }
  } catch (...) {
  }
}
