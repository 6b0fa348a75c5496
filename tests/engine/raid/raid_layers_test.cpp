// The RAID services the engine core offers to readers that may not include the RAID engine (the pool and
// recorder readers): each entry of DriveLayers() answers as the engine does once the engine is installed,
// and is empty (the caller's neutral answer) before.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/raid/raid.h"
#include "engine/raid/raid_autodetect.h"
#include "engine/virtual/vm.h"
#include "tests/support/fixtures.h"

namespace {

using T = TRaidType;
using O = TRaidBlockOrder;
using S = TRaidStatus;

// Other tests replace the layers with their own: these tests need the real ones.
void InstallEngine() {
  ContainerReaders() = TContainerReaders();
  DriveLayers() = TDriveLayers();
  InstallRaidLayers();
  InstallRaidAutodetect();
  InstallVMLayers();
}

class RaidLayers : public ::testing::Test {
 protected:
  void SetUp() override {
    Drives.Clear();
    InstallEngine();
    // Four members of 1 MiB, present as drives 0 to 3.
    for (int i = 0; i < 4; ++i) {
      TDriveInfo d;
      d.Drive = "member-" + std::to_string(i);
      d.DriveTypes = {TDriveType::dtPhysical};
      d.BytesPerSector = 512;
      d.SectorsCount = 2048;
      Drives.List.push_back(d);
    }
  }
  void TearDown() override {
    Drives.Clear();
    InstallEngine();
    RaidAutodetect.Clear();
  }
};

struct Described {
  const char* Name;
  T Type;
  O Order;
  int32_t BlockSize;
  int32_t Members;
  int32_t DisksInGroup;
  std::vector<int> Missing;  // member positions given as -1
  S Status;
  int64_t Size;  // usable bytes; 0: only compared with the engine
  bool Undetected;
};

TRaidInfo Describe(const Described& c) {
  TRaidInfo info;
  info.RaidType = c.Type;
  info.BlockOrder = c.Order;
  info.BlockSize = c.BlockSize;
  info.DisksInGroup = c.DisksInGroup;
  info.BytesPerSector = 512;
  for (int i = 0; i < c.Members; ++i) info.Disks.push_back({false, i, 0, 1 << 20});
  for (const int m : c.Missing) info.Disks[static_cast<size_t>(m)].DriveNumber = -1;
  return info;
}

TEST_F(RaidLayers, EachEntryAnswersAsTheEngine) {
  constexpr int64_t kMiB = 1 << 20;
  const std::vector<Described> cases = {
      {"rt1 whole", T::rt1, O::rboNone, 0, 2, 2, {}, S::rsGood, kMiB, false},
      {"rt1 without 0", T::rt1, O::rboNone, 0, 2, 2, {0}, S::rsRecoverable, kMiB, false},
      {"rt1 without both", T::rt1, O::rboNone, 0, 2, 2, {0, 1}, S::rsBroken, 0, false},
      {"rt5 whole", T::rt5, O::rboLeftSynchronous, 65536, 3, 3, {}, S::rsGood, 2 * kMiB, false},
      {"rt5 without 1", T::rt5, O::rboLeftSynchronous, 65536, 3, 3, {1}, S::rsRecoverable, 2 * kMiB, false},
      {"rt5 without 1 and 2", T::rt5, O::rboLeftSynchronous, 65536, 3, 3, {1, 2}, S::rsBroken, 2 * kMiB, false},
      {"rt5 no block size", T::rt5, O::rboLeftSynchronous, 0, 3, 3, {}, S::rsGood, 2 * kMiB, true},
      {"rt10 whole", T::rt10, O::rboNone, 65536, 4, 2, {}, S::rsGood, 2 * kMiB, false},
      {"rt10 one of each mirror", T::rt10, O::rboNone, 65536, 4, 2, {0, 3}, S::rsRecoverable, 2 * kMiB, false},
      {"rt10 a whole mirror", T::rt10, O::rboNone, 65536, 4, 2, {2, 3}, S::rsBroken, 2 * kMiB, false},
      {"type unknown", T::rtAuto, O::rboNone, 0, 3, 3, {}, S::rsGood, 0, true},
  };
  const TDriveLayers& layers = DriveLayers();
  ASSERT_TRUE(layers.RaidGetSize && layers.RaidGetStatus && layers.RaidDisksInGroup && layers.RaidHasUndetectedFields);
  for (const Described& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRaidInfo info = Describe(c);
    EXPECT_EQ(layers.RaidGetStatus(info), c.Status);
    EXPECT_EQ(layers.RaidGetStatus(info), Raid.GetStatus(info));
    EXPECT_EQ(layers.RaidGetSize(info), Raid.GetSize(info));
    if (c.Size > 0) EXPECT_EQ(layers.RaidGetSize(info), c.Size);
    EXPECT_EQ(layers.RaidHasUndetectedFields(info), c.Undetected);
    EXPECT_EQ(layers.RaidDisksInGroup(c.Type, c.Members), Raid.GetDisksInGroup(c.Type, c.Members));
  }
  // Mirrors of stripes: every divisor of the member count from 2 up to half of it.
  EXPECT_EQ(layers.RaidDisksInGroup(T::rt10, 12), (std::vector<int32_t>{2, 3, 4, 6}));
  EXPECT_EQ(layers.RaidDisksInGroup(T::rt5, 5), (std::vector<int32_t>{5}));
}

TEST_F(RaidLayers, AnArrayAnotherReaderFoundIsRecordedByTheDetector) {
  RaidAutodetect.Clear();
  TRaidInfo info = Describe({"rt5", T::rt5, O::rboLeftSynchronous, 65536, 3, 3, {}, S::rsGood, 0, false});
  info.Manufacturer = TRaidManufacturer::rmWindows;
  TRaidEngineerItem item;
  item.ReceivedFunction = "Windows Storage Spaces";
  item.RaidInfo = info;
  ASSERT_TRUE(DriveLayers().RaidAddAutodetected);
  DriveLayers().RaidAddAutodetected(info, item);
  EXPECT_TRUE(RaidAutodetect.FAutodetectedVendors.Has(TRaidManufacturer::rmWindows));
  EXPECT_FALSE(RaidAutodetect.FAutodetectedVendors.Has(TRaidManufacturer::rmLinux));
  ASSERT_EQ(RaidAutodetect.FEngineerItems.size(), 1u);
  EXPECT_EQ(RaidAutodetect.FEngineerItems[0].ReceivedFunction, "Windows Storage Spaces");
  EXPECT_EQ(RaidAutodetect.FEngineerItems[0].RaidInfo.Disks.size(), 3u);
  // Once the engineer information is complete, only the manufacturer is recorded.
  RaidAutodetect.FFillEngineerInfo = false;
  info.Manufacturer = TRaidManufacturer::rmLinux;
  DriveLayers().RaidAddAutodetected(info, item);
  EXPECT_TRUE(RaidAutodetect.FAutodetectedVendors.Has(TRaidManufacturer::rmLinux));
  EXPECT_EQ(RaidAutodetect.FEngineerItems.size(), 1u);
}

TEST_F(RaidLayers, WithoutTheEngineEveryEntryIsEmpty) {
  DriveLayers() = TDriveLayers();
  const TDriveLayers& layers = DriveLayers();
  EXPECT_FALSE(layers.RaidGetSize);
  EXPECT_FALSE(layers.RaidGetStatus);
  EXPECT_FALSE(layers.RaidDisksInGroup);
  EXPECT_FALSE(layers.RaidHasUndetectedFields);
  EXPECT_FALSE(layers.RaidFindDrives);
  EXPECT_FALSE(layers.RaidAddAutodetected);
  // Left for the LVM reader: the RAID engine does not install it.
  InstallEngine();
  EXPECT_FALSE(DriveLayers().IsDriveLVM2);
}

// The md RAID 5 of make_md_fat.sh, detected from its mounted members: the array's volumes through the entry
// are the engine's, the FAT16 partition at sector 2048 among them.
TEST_F(RaidLayers, FindDrivesOnAnMdArrayGivesTheEnginesVolumes) {
  Drives.Clear();
  Drives.FPhysicalDrives.clear();
  std::vector<std::string> members;
  for (int m = 0; m < 3; ++m) members.push_back(testsupport::FixtureImage("md/fat-r5." + std::to_string(m) + ".img"));
  ASSERT_TRUE(Mount(Drives, members));
  int array = -1;
  for (int n = 0; n < Drives.Count() && array < 0; ++n)
    if (Drives.IsRaidPhysical(n)) array = n;
  ASSERT_GE(array, 0);
  TDriveInfo& drive = Drives.List[static_cast<size_t>(array)];
  ASSERT_TRUE(DriveLayers().RaidFindDrives);
  const TDrivesInfo ours = DriveLayers().RaidFindDrives(&drive, false);
  const TDrivesInfo engine = Raid.FindDrives(&drive, false);
  ASSERT_EQ(ours.size(), engine.size());
  ASSERT_FALSE(ours.empty());
  bool fat = false;
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].FirstSector, engine[i].FirstSector);
    EXPECT_EQ(ours[i].SectorsCount, engine[i].SectorsCount);
    EXPECT_EQ(ours[i].FileSystem, engine[i].FileSystem);
    fat = fat || (ours[i].FirstSector == 2048 && ours[i].FileSystem == TFileSystem::fsFAT16);
  }
  EXPECT_TRUE(fat);
  // Unallocated space is added when asked.
  EXPECT_GE(DriveLayers().RaidFindDrives(&drive, true).size(), ours.size());
  Drives.Clear();
  CloseReadDevice();
}

}  // namespace
