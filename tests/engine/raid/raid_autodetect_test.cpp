// The metadata detection: manufacturer captions, the block-size test, identifiers, the md level and layout
// tables over superblocks the kernel wrote (tests/fixtures/md), where on a drive a superblock is looked for
// (region starts and ends, the tail window and its size limit), the superblock of a member found twice, and
// the detection run over mounted member images: the array added as an autodetected drive, the vendor set,
// the service-information test and the removal of autodetected drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/sectors.h"
#include "engine/raid/raid.h"
#include "engine/raid/raid_autodetect.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/language.h"

namespace {

using T = TRaidType;
using O = TRaidBlockOrder;
using Bytes = std::vector<uint8_t>;

constexpr int64_t kSector = 512;

// `size` bytes from `offset` of an unpacked fixture image.
Bytes ImageBytes(const std::string& fixture, int64_t offset, size_t size) {
  Bytes b(size, 0);
  std::ifstream f(testsupport::FixtureImage(fixture), std::ios::binary);
  f.seekg(offset);
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(size));
  return b;
}

// The 1.2 superblock of a fixture member (4 KiB from the member's start), 4 KiB of it.
Bytes Superblock12(const std::string& member) { return ImageBytes("md/" + member + ".img", 4096, 4096); }

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Member disks of any size held in memory: only the sectors written are stored, every other reads as zeros.
class SparseDisks {
 public:
  SparseDisks() {
    ContainerReaders().Device = [this](const std::string& drive, uint64_t start, uint64_t count, void* buffer,
                                       uint32_t bytesPerSector) -> uint32_t {
      auto it = disks_.find(drive);
      if (it == disks_.end() || bytesPerSector != kSector || start >= it->second.Sectors) return 0;
      count = std::min<uint64_t>(count, it->second.Sectors - start);
      auto* out = static_cast<uint8_t*>(buffer);
      std::memset(out, 0, count * kSector);
      for (auto s = it->second.Data.lower_bound(start); s != it->second.Data.end() && s->first < start + count; ++s)
        std::memcpy(out + (s->first - start) * kSector, s->second.data(), kSector);
      return static_cast<uint32_t>(count * kSector);
    };
  }
  int Add(int64_t sectors) {
    const std::string name = "md-disk-" + std::to_string(disks_.size());
    TDriveInfo d;
    d.Drive = name;
    d.Caption = name;
    d.DriveTypes = {TDriveType::dtPhysical};
    d.BytesPerSector = kSector;
    d.SectorsCount = sectors;
    disks_[name].Sectors = static_cast<uint64_t>(sectors);
    Drives.List.push_back(d);
    return Drives.Count() - 1;
  }
  void Write(int drive, int64_t sector, const Bytes& bytes) {
    Disk& disk = disks_[Drives.List[static_cast<size_t>(drive)].Drive];
    for (size_t at = 0; at < bytes.size(); at += kSector, ++sector) {
      Bytes& s = disk.Data[static_cast<uint64_t>(sector)];
      s.assign(kSector, 0);
      std::memcpy(s.data(), bytes.data() + at, std::min<size_t>(kSector, bytes.size() - at));
    }
  }

 private:
  struct Disk {
    uint64_t Sectors = 0;
    std::map<uint64_t, Bytes> Data;
  };
  std::map<std::string, Disk> disks_;
};

class RaidAutodetectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    ASSERT_TRUE(testsupport::LoadEnglishTexts());
  }
  void TearDown() override { Reset(); }
  static void Reset() {
    CloseDevices();
    Drives.Clear();
    Drives.OnAdded = nullptr;
    Drives.IsUpdating = false;
    Files.List.clear();
    ContainerReaders() = TContainerReaders();
    ContainerLayers() = TContainerLayers();
    InstallRaidLayers();
    InstallRaidAutodetect();
    ResetLastFailedRead();
    RaidAutodetect.Clear();
  }
};

TEST(RaidAutodetectTables, ManufacturerCaptions) {
  const std::vector<std::pair<TRaidManufacturer, std::string>> cases = {
      {TRaidManufacturer::rmUnknown, ""},          {TRaidManufacturer::rmLinux, "Linux"},
      {TRaidManufacturer::rmWindows, "Microsoft"}, {TRaidManufacturer::rmPromise, "Promise Technology"},
      {TRaidManufacturer::rmVinum, "GEOM Vinum"},  {TRaidManufacturer::rmZFS, "ZFS"},
      {TRaidManufacturer::rmLSILogic, "LSI Logic"}, {TRaidManufacturer::rmNvidia, "NVidia"}};
  for (const auto& [m, caption] : cases) EXPECT_EQ(TRaidAutodetect::GetName(m), caption);
  EXPECT_EQ(TRaidAutodetect::GetName(static_cast<TRaidManufacturer>(200)), "");
}

TEST(RaidAutodetectTables, BlockSizeIsAPowerOfTwoUpTo2MiB) {
  const std::vector<std::pair<uint32_t, bool>> cases = {
      {0, true},      {1, false},       {2, false},       {3, true},          {512, false},     {65536, false},
      {65537, true},  {2097152, false}, {4194304, true},  {0x80000000u, true}, {0xFFFFFFFFu, true}};
  for (const auto& [value, wrong] : cases) EXPECT_EQ(TRaidAutodetect::IsWrongBlockSize(value), wrong) << value;
}

TEST(RaidAutodetectTables, IdentifierText) {
  TByteDynArray b(16);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(TRaidAutodetect::GetUUID(b, 0, true), "03020100-07060504-0b0a0908-0f0e0d0c");
  EXPECT_EQ(TRaidAutodetect::GetUUID(b, 0, false), "00010203-04050607-08090a0b-0c0d0e0f");
  // What was built before a word beyond the buffer stands.
  EXPECT_EQ(TRaidAutodetect::GetUUID(b, 6, false), "06070809-0a0b0c0d");
  EXPECT_EQ(TRaidAutodetect::GetUUID(b, -4, false), "");
}

// Level and layout as the kernel wrote them, some with the member count or layout changed.
struct LayoutCase {
  std::string Member;
  int32_t RaidDisks = 0;   // 0: as written
  int32_t Layout = -1;     // -1: as written
  int32_t Level = -100;    // -100: as written
  T Type;
  O Order;
  int32_t DisksInGroup;
};

TEST(RaidAutodetectTables, LevelAndLayoutOfKernelSuperblocks) {
  const std::vector<LayoutCase> cases = {
      {"r10-n2x4.0", 0, -1, -100, T::rt10, O::rboNone, 2},      // 0x102 on 4
      {"r10-n2x4.0", 6, -1, -100, T::rt1e, O::rboNear, 6},      // 0x102 on 6
      {"r10-n2x3.0", 0, -1, -100, T::rt1e, O::rboNear, 3},      // 0x102 on 3
      {"r10-f2x3.0", 0, -1, -100, T::rt1e, O::rboFar, 3},       // 0x201
      {"r10-o2x3.0", 0, -1, -100, T::rt1e, O::rboInterleaved, 3},  // 0x10201
      {"r5-ls.0", 0, -1, -100, T::rt5, O::rboLeftSynchronous, 4},
      {"r5-la.0", 0, -1, -100, T::rt5, O::rboLeftAsynchronous, 4},
      {"r5-rs.0", 0, -1, -100, T::rt5, O::rboRightSynchronous, 4},
      {"r5-ra.0", 0, -1, -100, T::rt5, O::rboRightAsynchronous, 4},
      {"r5-ls.0", 0, 4, -100, T::rt4, O::rboLeftParity, 4},     // parity first
      {"r5-ls.0", 0, 5, -100, T::rt4, O::rboRightParity, 4},    // parity last
      {"r5-ls.0", 0, 9, -100, T::rt5, O::rboLeftSynchronous, 4},
      {"r4.0", 0, -1, -100, T::rt4, O::rboRightParity, 3},
      {"r6-18.0", 0, -1, -100, T::rt6, O::rboLeftSynchronous_QRight, 5},
      {"r6-2.0", 0, -1, -100, T::rt6, O::rboLeftSynchronousP_Q, 5},
      {"r6-20.0", 0, -1, -100, T::rt6, O::rboPLeft_QRight, 5},
      {"r0.0", 0, -1, -100, T::rt0, O::rboNone, 3},
      {"linear.0", 0, -1, -100, T::rtJbod, O::rboNone, 2},
      {"r1.0", 0, -1, -100, T::rt1, O::rboNone, 2},
      {"r1.0", 0, -1, 7, T::rtAuto, O::rboNone, 2},             // an unknown level is still reported
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.Member + " disks " + std::to_string(c.RaidDisks) + " layout " + std::to_string(c.Layout));
    Bytes sb = Superblock12(c.Member);
    if (c.RaidDisks > 0) Put32(sb, 92, static_cast<uint32_t>(c.RaidDisks));
    if (c.Layout >= 0) Put32(sb, 76, static_cast<uint32_t>(c.Layout));
    if (c.Level != -100) Put32(sb, 72, static_cast<uint32_t>(c.Level));
    TRaidAutodetect::TLinuxInfo info;
    TRaidAutodetect detector;
    ASSERT_TRUE(detector.ParseLinuxSuperblock(sb, 0, false, 0, 0, 512, 16 << 20, info));
    ASSERT_EQ(info.Raids.size(), 1u);
    EXPECT_EQ(info.Raids[0].RaidType, c.Type);
    EXPECT_EQ(info.Raids[0].BlockOrder, c.Order);
    EXPECT_EQ(info.Raids[0].DisksInGroup, c.DisksInGroup);
    EXPECT_EQ(info.Raids[0].MajorVersion, 1);
  }
}

// Chunk and sizes of a 1.x superblock: the chunk counts 512-byte sectors whatever the drive's sector size,
// a chunk that is not a power of two up to 2 MiB is unknown (-1), RAID 0 and linear members are their data
// size, and the member's data starts data_offset sectors into its region.
TEST(RaidAutodetectTables, ChunkAndMemberOfA1xSuperblock) {
  struct Case {
    std::string Member;
    uint32_t Chunk;  // 0: as written
    int32_t BytesPerSector;
    int64_t RegionStart;
    int32_t BlockSize;
    int64_t Offset;
    int64_t Size;
  };
  const std::vector<Case> cases = {
      {"r5-ls.0", 0, 512, 0, 65536, 1048576, 4194304},
      {"r5-ls.0", 0, 4096, 0, 65536, 1048576, 4194304},
      {"r5-ls.0", 0, 512, 2048, 65536, 2097152, 4194304},
      {"r5-ls.0", 0, 4096, 16, 65536, 1048576 + 65536, 4194304},
      {"r5-ls.0", 3, 512, 0, -1, 1048576, 4194304},
      {"r5-ls.0", 1u << 13, 512, 0, 4194304, 1048576, 4194304},  // 4 MiB
      {"r0.0", 0, 512, 0, 65536, 1048576, 15728640},             // data size, not the used size
      {"linear.0", 0, 512, 0, 65536, 1048576, 15728640},
      {"r1.0", 0, 512, 0, 0, 1048576, 4194304},                  // RAID 1 has no chunk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Member + " chunk " + std::to_string(c.Chunk) + " sector " + std::to_string(c.BytesPerSector));
    Bytes sb = Superblock12(c.Member);
    if (c.Chunk != 0) Put32(sb, 88, c.Chunk);
    TRaidAutodetect::TLinuxInfo info;
    TRaidAutodetect detector;
    ASSERT_TRUE(detector.ParseLinuxSuperblock(sb, 0, false, 3, c.RegionStart, c.BytesPerSector, 16 << 20, info));
    ASSERT_EQ(info.Raids.size(), 1u);
    ASSERT_EQ(info.Disks.size(), 1u);
    EXPECT_EQ(info.Raids[0].BlockSize, c.BlockSize);
    EXPECT_EQ(info.Disks[0].DriveNumber, 3);
    EXPECT_EQ(info.Disks[0].Offset, c.Offset);
    EXPECT_EQ(info.Disks[0].Size, c.Size);
  }
}

// Superblocks that cannot describe an array add nothing: cut short, absurd member counts, a data offset
// that overflows, the signature alone.
TEST(RaidAutodetectTables, UnusableSuperblocksAddNothing) {
  const Bytes good = Superblock12("r5-ls.0");
  std::vector<std::pair<std::string, Bytes>> cases;
  cases.emplace_back("cut", Bytes(good.begin(), good.begin() + 200));
  Bytes many = good;
  Put32(many, 92, 100000);
  cases.emplace_back("members", many);
  Bytes offset = good;
  Put32(offset, 128 + 4, 0x7FFFFFFF);
  cases.emplace_back("offset", offset);
  Bytes signature(4096, 0);
  Put32(signature, 0, 0xA92B4EFC);
  Put32(signature, 4, 1);
  cases.emplace_back("signature", signature);
  for (const auto& [name, sb] : cases) {
    TRaidAutodetect::TLinuxInfo info;
    TRaidAutodetect detector;
    EXPECT_FALSE(detector.ParseLinuxSuperblock(sb, 0, false, 0, 0, 512, 16 << 20, info)) << name;
    EXPECT_TRUE(info.Disks.empty()) << name;
  }
}

// Where on a drive a superblock is found: a region's first 8 KiB, its last 128 KiB, and the tail window of
// the drive's last 32,768 sectors (the whole drive when it is smaller), never on a drive of 2^30 sectors
// or more.
TEST_F(RaidAutodetectTest, TailWindowAndRegionProbes) {
  struct Case {
    int64_t Sectors;
    int64_t At;  // sector where the 4 KiB of a kernel-written 1.2 superblock are put
    bool Found;
  };
  const int64_t kLimit = TRaidAutodetect::kTailLimit;
  const std::vector<Case> cases = {
      {32768, 1000, true},              // tail window = the whole drive
      {20000, 100, true},               // smaller than the window: it starts at the drive's start
      {kLimit - 1, kLimit - 20000, true},  // tail only
      {kLimit - 1, kLimit - 40000, false},  // before the window
      {kLimit, kLimit - 20000, false},  // too big for a tail window
      {kLimit, kLimit - 100, true},     // the region's end probe still looks
      {kLimit, 0, true},                // a 1.1 position at the region's start
      {kLimit + 5, 8, true},            // a 1.2 position
  };
  const Bytes sb = Superblock12("r5-ls.1");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Sectors) + " sectors, superblock at " + std::to_string(c.At));
    Reset();
    SparseDisks disks;
    const int blank = disks.Add(c.Sectors);
    const int drive = disks.Add(c.Sectors);
    disks.Write(drive, c.At, sb);
    EXPECT_FALSE(RaidAutodetect.DisksHaveServiceInfo({blank}));
    EXPECT_EQ(RaidAutodetect.DisksHaveServiceInfo({drive}), c.Found);
    EXPECT_EQ(RaidAutodetect.DisksHaveServiceInfo({blank, drive}), c.Found);
  }
}

// The tail window is read from its end in pieces; a superblock is decoded from the bytes the whole window
// would have given it: one across a piece boundary whole, one cut by the window's end cut there, the last
// of two in the window, one on an image shorter than its drive (zeros past the image's end), and one before
// an unreadable end of the drive (which no longer hides it: only the pieces that cannot be read are zeros).
TEST_F(RaidAutodetectTest, TailWindowReadInPiecesDecodesAsTheWholeWindow) {
  const int64_t kDrive = 40000, kWindow = TRaidAutodetect::kTailSectors, kPiece = TRaidAutodetect::kTailPieceBytes / kSector;
  struct Case {
    const char* Name;
    std::vector<std::pair<int64_t, std::string>> Superblocks;  // sector, fixture member
    int64_t Readable;     // sectors the device holds (the drive says kDrive)
    int64_t Unreadable;   // reads touching this sector or later fail; kDrive = none
    int64_t Expected;     // the superblock decoded, -1 = none
  };
  const std::vector<Case> cases = {
      {"across a piece boundary", {{kDrive - kPiece - 4, "r5-ls.1"}}, kDrive, kDrive, 0},
      {"cut by the window's end", {{kDrive - 1, "r5-ls.1"}}, kDrive, kDrive, 0},
      {"the later of two", {{kDrive - 20000, "r1.0"}, {kDrive - kPiece - 3, "r5-ls.1"}}, kDrive, kDrive, 1},
      {"the later of two, far apart", {{kDrive - 20000, "r5-ls.1"}, {kDrive - 2, "r1.0"}}, kDrive, kDrive, 1},
      {"short image", {{29000, "r5-ls.1"}}, 30000, kDrive, 0},
      {"short image, cut by its end", {{29998, "r5-ls.1"}}, 30000, kDrive, 0},
      {"unreadable end", {{kDrive - 5000, "r5-ls.1"}}, kDrive, kDrive - 1000, 0},
      {"in the unreadable end", {{kDrive - 500, "r5-ls.1"}}, kDrive, kDrive - 1000, -1},
      {"before the window", {{kDrive - kWindow - 8, "r5-ls.1"}}, kDrive, kDrive, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Reset();
    SparseDisks disks;
    const int drive = disks.Add(c.Readable);
    Drives.List[static_cast<size_t>(drive)].SectorsCount = kDrive;
    // The window as one buffer: what the device holds, zeros past its end.
    Bytes window(static_cast<size_t>(kWindow * kSector), 0);
    for (const auto& [sector, member] : c.Superblocks) {
      Bytes sb = Superblock12(member);
      sb.resize(static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(4096, (c.Readable - sector) * kSector))));
      disks.Write(drive, sector, sb);
      const int64_t at = (sector - (kDrive - kWindow)) * kSector;
      if (at >= 0) std::copy(sb.begin(), std::min(sb.end(), sb.begin() + (static_cast<int64_t>(window.size()) - at)), window.begin() + at);
    }
    auto device = ContainerReaders().Device;
    ContainerReaders().Device = [&](const std::string& d, uint64_t start, uint64_t count, void* buffer, uint32_t bps) {
      return start + count > static_cast<uint64_t>(c.Unreadable) ? 0u : device(d, start, count, buffer, bps);
    };

    TRaidAutodetect::TLinuxInfo got, want;
    EXPECT_EQ(RaidAutodetect.ScanLinuxTailWindow(drive, kDrive - kWindow, kWindow, got), c.Expected >= 0);
    if (c.Expected < 0) {
      EXPECT_TRUE(got.Disks.empty());
      continue;
    }
    const int64_t sector = c.Superblocks[static_cast<size_t>(c.Expected)].first;
    TByteDynArray whole(window.begin(), window.end());
    ASSERT_TRUE(RaidAutodetect.ParseLinuxSuperblock(whole, static_cast<size_t>((sector - (kDrive - kWindow)) * kSector),
                                                    false, drive, 0, kSector, kDrive * kSector, want));
    ASSERT_EQ(got.Disks.size(), 1u);
    ASSERT_EQ(got.Raids.size(), 1u);
    EXPECT_EQ(got.Disks[0].RaidUUID, want.Disks[0].RaidUUID);
    EXPECT_EQ(got.Disks[0].Offset, want.Disks[0].Offset);
    EXPECT_EQ(got.Disks[0].Size, want.Disks[0].Size);
    EXPECT_EQ(got.Disks[0].Pos, want.Disks[0].Pos);
    EXPECT_EQ(got.Raids[0].RoleOfDevice, want.Raids[0].RoleOfDevice);
    EXPECT_EQ(got.Raids[0].TotalDisks, want.Raids[0].TotalDisks);
    EXPECT_EQ(got.Raids[0].BlockSize, want.Raids[0].BlockSize);
    EXPECT_EQ(got.Raids[0].Events, want.Raids[0].Events);
    // Through the whole drive pass as well.
    EXPECT_TRUE(RaidAutodetect.DisksHaveServiceInfo({drive}));
  }
}

// A member at the end of a partition that ends where the disk ends is met twice, by the partition's end
// probe and by the whole disk's; the member keeps the partition's place.
TEST_F(RaidAutodetectTest, MemberFoundByPartitionAndDiskKeepsThePartition) {
  SparseDisks disks;
  const int64_t sectors = 65536;
  const int drive = disks.Add(sectors);
  Bytes mbr(kSector, 0);
  uint8_t* e = mbr.data() + 446;
  e[4] = 0xFD;  // Linux RAID autodetect
  Put32(mbr, 446 + 8, 2048);
  Put32(mbr, 446 + 12, static_cast<uint32_t>(sectors - 2048));
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  disks.Write(drive, 0, mbr);
  // A 1.0-style position: 8 KiB before the end of both regions.
  disks.Write(drive, sectors - 16, Superblock12("r1.0"));
  TRaidAutodetect::TLinuxInfo info;
  EXPECT_TRUE(RaidAutodetect.ReadLinuxSuperblocks(drive, info));
  ASSERT_EQ(info.Disks.size(), 2u);
  TRaidsInfo arrays;
  RaidAutodetect.AddLinuxRaids(info, arrays);
  ASSERT_EQ(arrays.size(), 1u);
  ASSERT_EQ(arrays[0].Disks.size(), 2u);
  EXPECT_EQ(arrays[0].Disks[0].DriveNumber, drive);
  EXPECT_EQ(arrays[0].Disks[0].Offset, 2048 * kSector + 1048576);
  EXPECT_EQ(arrays[0].Disks[1].DriveNumber, -1);
  EXPECT_EQ(arrays[0].Manufacturer, TRaidManufacturer::rmLinux);
}

// Member images mounted together: the array goes into the list as an autodetected drive with its volume,
// the vendor set is {Linux}, each member carries service information and a blank image none, and removing
// the autodetected drives leaves the images.
TEST_F(RaidAutodetectTest, MountedMembersGiveAnAutodetectedArray) {
  const std::string blankPath = testsupport::TempDir("md-autodetect") + "/blank.img";
  testsupport::WriteWholeFile(blankPath, std::string(4 << 20, '\0'));
  std::vector<std::string> files = {blankPath};
  for (int m = 0; m < 3; ++m) files.push_back(testsupport::FixtureImage("md/fat-r5." + std::to_string(m) + ".img"));
  ASSERT_TRUE(Mount(Drives, files));
  std::map<std::string, int> image;
  int array = -1;
  for (int n = 0; n < Drives.Count(); ++n) {
    const TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
    if (Drives.IsRaidPhysical(n)) {
      EXPECT_EQ(array, -1) << "one array";
      array = n;
      EXPECT_EQ(d.ReceivedType, TReceivedType::rtAutodetected);
    } else if (!Drives.IsRaid(n) && image.count(d.Drive) == 0) {
      image[d.Drive] = n;
    }
  }
  ASSERT_GE(array, 0);
  const TRaidInfo& info = Drives.List[static_cast<size_t>(array)].RaidInfo;
  EXPECT_EQ(info.RaidType, T::rt5);
  EXPECT_EQ(info.BlockOrder, O::rboLeftSynchronous);
  EXPECT_EQ(info.BlockSize, 65536);
  EXPECT_EQ(info.Name, "(none):fat-r5");
  ASSERT_EQ(info.Disks.size(), 3u);
  for (int m = 0; m < 3; ++m) {
    EXPECT_EQ(info.Disks[static_cast<size_t>(m)].DriveNumber, image[files[static_cast<size_t>(m) + 1]]);
    EXPECT_EQ(info.Disks[static_cast<size_t>(m)].Offset, 1048576);
  }
  EXPECT_EQ(RaidAutodetect.FAutodetectedVendors, TRaidManufacturers({TRaidManufacturer::rmLinux}));
  ASSERT_EQ(RaidAutodetect.FEngineerItems.size(), 1u);
  EXPECT_EQ(RaidAutodetect.FEngineerItems[0].ReceivedFunction, "Linux");
  EXPECT_EQ(RaidAutodetect.FEngineerItems[0].OndiskRaidType, "5");
  EXPECT_EQ(RaidAutodetect.FEngineerItems[0].OndiskBlockOrder, 2);
  EXPECT_FALSE(RaidAutodetect.FFillEngineerInfo);

  EXPECT_FALSE(RaidAutodetect.DisksHaveServiceInfo({image[blankPath]}));
  for (int m = 1; m <= 3; ++m) EXPECT_TRUE(RaidAutodetect.DisksHaveServiceInfo({image[files[static_cast<size_t>(m)]]}));
  EXPECT_EQ(RaidAutodetect.FEngineerItems.size(), 1u) << "no items after the full run";

  const int before = Drives.Count();
  RaidAutodetect.ClearDrives();
  EXPECT_LT(Drives.Count(), before);
  for (int n = 0; n < Drives.Count(); ++n) {
    EXPECT_NE(Drives.List[static_cast<size_t>(n)].ReceivedType, TReceivedType::rtAutodetected);
    EXPECT_FALSE(Drives.IsRaid(n));
  }
  for (const std::string& f : files) {
    const bool kept = std::any_of(Drives.List.begin(), Drives.List.end(), [&](const TDriveInfo& d) { return d.Drive == f; });
    EXPECT_TRUE(kept) << f;
  }
}

// A blank image adds no array and leaves the vendor set empty.
TEST_F(RaidAutodetectTest, BlankImageAddsNothing) {
  const std::string blankPath = testsupport::TempDir("md-autodetect-blank") + "/blank.img";
  testsupport::WriteWholeFile(blankPath, std::string(20 << 20, '\0'));
  Mount(Drives, std::vector<std::string>{blankPath});
  RaidAutodetect.Autodetect(Drives, false);
  for (int n = 0; n < Drives.Count(); ++n) EXPECT_FALSE(Drives.IsRaid(n));
  EXPECT_TRUE(RaidAutodetect.FAutodetectedVendors.Empty());
  EXPECT_TRUE(RaidAutodetect.FEngineerItems.empty());
}

// A 0.90 superblock the kernel wrote, turned into the one a big-endian machine writes (every 32-bit word
// byte-swapped, the update count's two halves exchanged), reads as the original, and is found on a drive.
TEST_F(RaidAutodetectTest, BigEndian090ReadsAsItsLittleEndianOriginal) {
  const int64_t kImage = 16 << 20;
  const int64_t at = (kImage & ~int64_t{65535}) - 65536;  // the 0.90 place
  const Bytes le = ImageBytes("md/fat-m090-r5.0.img", at, 4096);
  ASSERT_EQ(le[0], 0xFC);
  Bytes be(le.size());
  for (size_t w = 0; w < le.size() / 4; ++w) {
    const size_t from = (w == 39 ? 40 : w == 40 ? 39 : w) * 4;
    for (int i = 0; i < 4; ++i) be[w * 4 + i] = le[from + 3 - i];
  }
  ASSERT_EQ(be[0], 0xA9);
  ASSERT_EQ(be[3], 0xFC);
  TRaidAutodetect detector;
  TRaidAutodetect::TLinuxInfo a, b;
  ASSERT_TRUE(detector.ParseLinuxSuperblock(le, 0, false, 0, 0, 512, kImage, a));
  ASSERT_TRUE(detector.ParseLinuxSuperblock(be, 0, true, 0, 0, 512, kImage, b));
  EXPECT_FALSE(detector.ParseLinuxSuperblock(be, 0, false, 0, 0, 512, kImage, b));
  ASSERT_EQ(a.Raids.size(), 1u);
  ASSERT_EQ(b.Raids.size(), 1u);
  EXPECT_EQ(a.Raids[0].ByteOrder, TByteOrder::boLittleEndian);
  EXPECT_EQ(b.Raids[0].ByteOrder, TByteOrder::boBigEndian);
  for (const auto* r : {&a.Raids[0], &b.Raids[0]}) {
    EXPECT_EQ(r->MajorVersion, 0);
    EXPECT_EQ(r->RaidType, T::rt5);
    EXPECT_EQ(r->BlockOrder, O::rboLeftSynchronous);
    EXPECT_EQ(r->BlockSize, 65536);
    EXPECT_EQ(r->TotalDisks, 3);
    EXPECT_EQ(r->Events, 20u);  // mdadm --examine: Events : 20
    EXPECT_EQ(r->Name, "");
  }
  EXPECT_EQ(a.Raids[0].UUID, b.Raids[0].UUID);
  EXPECT_EQ(a.Raids[0].UUID.size(), 35u);
  EXPECT_EQ(a.Raids[0].RoleOfDevice, b.Raids[0].RoleOfDevice);
  ASSERT_GE(a.Raids[0].RoleOfDevice.size(), 3u);
  EXPECT_EQ(a.Raids[0].RoleOfDevice[2], 2);
  ASSERT_EQ(b.Disks.size(), 1u);
  EXPECT_EQ(b.Disks[0].Offset, 0);
  EXPECT_EQ(b.Disks[0].Size, 6291456);  // the used size, 6 MiB

  SparseDisks disks;
  const int drive = disks.Add(kImage / kSector);
  disks.Write(drive, at / kSector, be);
  TRaidsInfo arrays;
  EXPECT_TRUE(RaidAutodetect.DetectRaids(arrays, false, -1));
  ASSERT_EQ(arrays.size(), 1u);
  EXPECT_EQ(arrays[0].RaidType, T::rt5);
  ASSERT_EQ(arrays[0].Disks.size(), 3u);
  EXPECT_EQ(arrays[0].Disks[0].DriveNumber, drive);
  EXPECT_EQ(arrays[0].Disks[1].DriveNumber, -1);
  EXPECT_EQ(arrays[0].Status, TRaidStatus::rsBroken) << "two of three members are missing";
  ASSERT_EQ(RaidAutodetect.FEngineerItems.size(), 1u);
  EXPECT_EQ(RaidAutodetect.FEngineerItems[0].ByteOrder, TByteOrder::boBigEndian);
}

// The member of a RAID 5 that failed out keeps its superblock claiming role 1; the fresher superblocks of
// the others give that role to the replacement, whichever is met first.
TEST_F(RaidAutodetectTest, ReplacedMemberGivesWayToTheFresherSuperblocks) {
  std::vector<Bytes> sb;
  SparseDisks disks;  // drives 0 to 3, for the status
  for (int m = 0; m < 4; ++m) {
    sb.push_back(Superblock12("fat-repl-r5." + std::to_string(m)));
    disks.Add(32768);
  }
  for (const std::vector<int>& order : std::vector<std::vector<int>>{{1, 0, 2, 3}, {0, 2, 3, 1}, {3, 1, 2, 0}}) {
    TRaidAutodetect detector;
    detector.FFillEngineerInfo = false;
    TRaidAutodetect::TLinuxInfo info;
    for (const int m : order) ASSERT_TRUE(detector.ParseLinuxSuperblock(sb[static_cast<size_t>(m)], 0, false, m, 0, 512, 16 << 20, info));
    TRaidsInfo arrays;
    detector.AddLinuxRaids(info, arrays);
    ASSERT_EQ(arrays.size(), 1u);
    ASSERT_EQ(arrays[0].Disks.size(), 3u);
    EXPECT_EQ(arrays[0].Disks[0].DriveNumber, 0);
    EXPECT_EQ(arrays[0].Disks[1].DriveNumber, 3) << "the replacement holds role 1";
    EXPECT_EQ(arrays[0].Disks[2].DriveNumber, 2);
    EXPECT_EQ(arrays[0].Status, TRaidStatus::rsGood);
  }
}

}  // namespace
