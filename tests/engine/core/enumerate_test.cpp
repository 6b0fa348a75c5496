// The drive list built from a fake computer: a sysfs block folder and a device folder whose disks are the
// MBR and GPT fixture images, and a mountinfo file naming two of their partitions. Never this machine's
// own disks.
#include "engine/core/enumerate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "engine/volumes/detect.h"
#include "engine/core/drives.h"
#include "engine/core/file_paths.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/volumes/partitions.h"
#include "engine/core/sectors.h"
#include "engine/core/tree_view.h"
#include "foundation/language.h"
#include "platform/device.h"
#include "tests/support/drives.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// One line of a fake sysfs or proc file.
void Write(const fs::path& p, const std::string& text) { testsupport::WriteWholeFile(p, text + "\n"); }

std::string EngineTexts(const std::string& section, int index) {
  if (section == "e_Drives") {
    switch (index) {
      case 6: return "Local Disk";
      case 7: return "Removable Disk";
      case 16: return "Local Disk %d";
      case 17: return "Removable Disk %d";
      case 18: return "Disk %d";
      case 23: return "Unallocated %d";
      case 32: return "System %d";
      case 40: return "APFS %d %s";
    }
  }
  if (section == "e_Message") {
    if (index == 8) return "The file %s is empty";
    if (index == 15) return "%s is already mounted";
  }
  return "?";
}

// A fake computer: sda = the MBR image (fixed, with a model), sdb = the GPT image (removable, no model),
// loop0 that the catalog skips; /dev/sda1 mounted at /mnt/data, /dev/sdb3 at /media/usb.
class FakeComputer : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::TempDir("fake-computer");
    const fs::path sys = fs::path(root_) / "sys/block", dev = fs::path(root_) / "dev";
    fs::create_directories(dev);
    struct Disk {
      const char* name;
      const char* image;
      const char* removable;
      const char* model;
    } disks[] = {{"sda", "partitions/mbr.img", "0", "KESTROVA DISK A"}, {"sdb", "partitions/gpt.img", "1", ""}};
    for (const Disk& d : disks) {
      const std::string image = testsupport::FixtureImage(d.image);
      fs::create_symlink(image, dev / d.name);
      Write(sys / d.name / "size", std::to_string(fs::file_size(image) / 512));
      Write(sys / d.name / "removable", d.removable);
      Write(sys / d.name / "queue/logical_block_size", "512");
      if (*d.model) Write(sys / d.name / "device/model", d.model);
      if (*d.model) Write(sys / d.name / "device/serial", "  SN-0001  ");
    }
    Write(sys / "sda/sda1/partition", "1");
    Write(sys / "sda/sda1/start", "2048");
    Write(sys / "sda/sda1/size", "16384");
    Write(sys / "sdb/sdb3/partition", "3");
    Write(sys / "sdb/sdb3/start", "51200");
    Write(sys / "sdb/sdb3/size", "32768");
    Write(sys / "loop0/size", "100");
    Write(fs::path(root_) / "mountinfo",
          "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
          "36 1 8:1 / /mnt/data rw,relatime shared:1 - vfat /dev/sda1 rw\n"
          "37 1 8:1 / /mnt/data\\040copy rw,relatime shared:1 - vfat /dev/sda1 rw\n"
          "38 1 8:19 / /media/usb rw,relatime shared:2 - exfat /dev/sdb3 rw\n"
          "39 1 0:40 / /net rw - nfs4 server:/export rw");
    saved_ = platform::DeviceRoots();
    platform::DeviceRoots().SysBlock = sys.string();
    platform::DeviceRoots().Dev = dev.string();
    EnumerationRoots().MountInfo = (fs::path(root_) / "mountinfo").string();
    OnGetEngineText = EngineTexts;
    Drives.Clear();
    Drives.FPhysicalDrives.clear();
    Drives.OnAdded = nullptr;
    // The structure of the list is checked without the readers' answers; tests that want a reader
    // put it back.
    for (int p = 0; p < kProbeCount; ++p) {
      readers_[p] = FileSystemReaderOf(static_cast<TProbe>(p));
      RegisterFileSystemReader(static_cast<TProbe>(p), {});
    }
  }
  void TearDown() override {
    for (int p = 0; p < kProbeCount; ++p) RegisterFileSystemReader(static_cast<TProbe>(p), readers_[p]);
    Drives.Clear();
    Drives.FPhysicalDrives.clear();
    Drives.ClearDriveRAMs();
    Drives.OnAdded = nullptr;
    Drives.OnShowMounted = nullptr;
    platform::DeviceRoots() = saved_;
    EnumerationRoots() = TEnumerationRoots();
    ContainerLayers() = TContainerLayers();
    OnGetEngineText = nullptr;
    OnShowMessage = nullptr;
    CloseReadDevice();
    ResetLastFailedRead();
  }
  const TDriveInfo& D(int32_t n) { return Drives.List[static_cast<size_t>(n)]; }
  int32_t Find(const std::string& drive, int64_t firstSector) {
    for (int32_t i = 0; i < Drives.Count(); ++i)
      if (D(i).Drive == drive && D(i).FirstSector == firstSector && !Drives.IsPhysical(i)) return i;
    return -1;
  }
  std::string root_;
  platform::TDeviceRoots saved_;
  TFileSystemReader readers_[kProbeCount];
};

TEST_F(FakeComputer, PhysicalDisksFromTheCatalog) {
  TPhysicalDrives disks = PartitionsInfo.GetPhysicalDrives();
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(disks[0].Drive, "0");
  EXPECT_EQ(disks[0].DriveNumber, 0);
  EXPECT_EQ(disks[0].PartitionStyle, PARTITION_STYLE::PARTITION_STYLE_MBR);
  EXPECT_EQ(disks[0].Volumes.size(), 8u);
  EXPECT_EQ(disks[0].DiskSize, 96 * 1024 * 1024);
  EXPECT_EQ(disks[0].DiskGeometry.BytesPerSector, 512u);
  EXPECT_EQ(disks[0].DiskGeometry.MediaType, 12u);
  EXPECT_EQ(disks[1].PartitionStyle, PARTITION_STYLE::PARTITION_STYLE_GPT);
  EXPECT_EQ(disks[1].Volumes.size(), 5u);
  EXPECT_EQ(disks[1].DiskGeometry.MediaType, 11u);
}

TEST_F(FakeComputer, FillBuildsDisksVolumesGapsAndCaptions) {
  std::vector<int32_t> announced;
  Drives.OnAdded = [&](int32_t n) { announced.push_back(n); };
  size_t cachedWhileDetecting = 0;
  ContainerLayers().RaidAutodetect = [&](TDrives& list, bool canAdd) {
    EXPECT_FALSE(canAdd);
    EXPECT_EQ(&list, &Drives);
    cachedWhileDetecting = Drives.FDriveRAMs.size();
  };
  Drives.Fill();
  EXPECT_GT(cachedWhileDetecting, 0u);
  EXPECT_TRUE(Drives.FDriveRAMs.empty()) << "the RAM cache lives only during container detection";
  ASSERT_EQ(Drives.Count(), 16);
  ASSERT_EQ(announced.size(), 16u);
  EXPECT_EQ(announced.front(), 0);

  // Mounted volumes come first, re-filed onto the partition they lie on.
  EXPECT_EQ(D(0).Drive, "0");
  EXPECT_EQ(D(0).FirstSector, 2048);
  EXPECT_EQ(D(0).SectorsCount, 16384);
  EXPECT_EQ(D(0).ReceivedType, TReceivedType::rtBySystemAndMBR);
  EXPECT_EQ(D(0).Caption, "Local Disk (/mnt/data)");
  EXPECT_EQ(D(0).FileSystem, TFileSystem::fsFAT16);
  EXPECT_TRUE(D(0).PartitionType.Has(TPartitionType::ptBoot));
  EXPECT_TRUE(D(0).PartitionType.Has(TPartitionType::ptPrimary));
  EXPECT_EQ(D(1).Drive, "1");
  EXPECT_EQ(D(1).FirstSector, 51200);
  EXPECT_TRUE(D(1).DriveTypes.Has(TDriveType::dtRemovable));
  EXPECT_EQ(D(1).Caption, "Removable Disk (/media/usb)");
  EXPECT_EQ(D(1).ReceivedType, TReceivedType::rtBySystemAndMBR);

  // Disk 0's table: the mounted partition once, the 4 MiB logical volume not at all, type bytes as file
  // systems where no reader recognised one, numbered captions from 0, and the unallocated tail.
  EXPECT_EQ(Find("0", 55296), -1);
  const int32_t ntfs = Find("0", 100352);
  ASSERT_GE(ntfs, 0);
  EXPECT_EQ(D(ntfs).FileSystem, TFileSystem::fsNTFS);
  EXPECT_EQ(D(ntfs).ReceivedType, TReceivedType::rtByMBR);
  EXPECT_EQ(D(Find("0", 118784)).FileSystem, TFileSystem::fsFAT32);
  EXPECT_EQ(D(Find("0", 18432)).Caption, "Local Disk 0");
  EXPECT_TRUE(D(Find("0", 36864)).PartitionType.Has(TPartitionType::ptLogical));
  const int32_t tail = Find("0", 153600);
  ASSERT_GE(tail, 0);
  EXPECT_EQ(D(tail).ReceivedType, TReceivedType::rtByUnallocatedSpace);
  EXPECT_EQ(D(tail).SectorsCount, 196608 - 153600);
  EXPECT_EQ(D(tail).Caption, "Unallocated 0");

  // Disk 1 (removable GPT): the reserved partition is not listed as a volume (its area counts as
  // unallocated), the rest are numbered removable volumes.
  ASSERT_GE(Find("1", 18432), 0);
  EXPECT_EQ(D(Find("1", 18432)).ReceivedType, TReceivedType::rtByUnallocatedSpace);
  const int32_t efi = Find("1", 2048);
  ASSERT_GE(efi, 0);
  EXPECT_TRUE(D(efi).PartitionType.Has(TPartitionType::ptEFI));
  EXPECT_TRUE(D(efi).DriveTypes.Has(TDriveType::dtRemovable));
  EXPECT_EQ(D(efi).Caption, "Removable Disk 0");
  EXPECT_GE(Find("1", 116736), 0);

  // The disks come last, with their volumes.
  const TDriveInfo& disk0 = D(14);
  const TDriveInfo& disk1 = D(15);
  EXPECT_TRUE(Drives.IsPhysical(14));
  EXPECT_EQ(disk0.Caption, "KESTROVA DISK A");
  EXPECT_EQ(disk0.Serial, "SN-0001");
  EXPECT_EQ(disk0.DriveLetter, "0");
  EXPECT_EQ(disk0.SectorsCount, 196608);
  EXPECT_EQ(disk0.Volumes.size(), 8u);  // the mounted one, six table volumes, the tail
  EXPECT_EQ(disk0.Volumes.front(), 0);
  EXPECT_EQ(disk1.VolumeName, "Disk 1");
  EXPECT_EQ(disk1.Caption.rfind("Disk 1 (", 0), 0u) << disk1.Caption;
  EXPECT_TRUE(disk1.DriveTypes.Has(TDriveType::dtRemovable));
  EXPECT_EQ(disk1.Volumes.size(), 6u);
  for (int32_t v : disk0.Volumes) EXPECT_EQ(D(v).Drive, "0");
}

TEST_F(FakeComputer, FileSystemAtTheStartOfAnUnallocatedArea) {
  // A recogniser of the tail's FAT16 boot sector (label at 43) that reports the file system's size.
  TFileSystemReader tail;
  tail.IsPartition = [](const TByteDynArray& b, int64_t start) {
    return start >= 0 && static_cast<size_t>(start) + 48 <= b.size() &&
           std::string(reinterpret_cast<const char*>(b.data()) + start + 43, 5) == "KTAIL";
  };
  tail.GetFileSystem = [](const TByteDynArray&, int64_t) { return TFileSystem::fsFAT16; };
  tail.GetDriveInfo = [](PDriveInfo d, bool) {
    d->SectorsCount = 16384;
    return true;
  };
  RegisterFileSystemReader(TProbe::FAT, tail);
  Drives.Fill();
  // The 21 MiB tail of disk 0 starts with an 8 MiB FAT16 file system: a FAT volume, then the rest.
  const int32_t fat = Find("0", 153600);
  ASSERT_GE(fat, 0);
  EXPECT_EQ(D(fat).FileSystem, TFileSystem::fsFAT16);
  EXPECT_EQ(D(fat).ReceivedType, TReceivedType::rtByMBR);
  EXPECT_EQ(D(fat).SectorsCount, 16384);
  const int32_t rest = Find("0", 153600 + 16384);
  ASSERT_GE(rest, 0);
  EXPECT_EQ(D(rest).ReceivedType, TReceivedType::rtByUnallocatedSpace);
  EXPECT_EQ(D(rest).SectorsCount, 196608 - 153600 - 16384);
}

TEST_F(FakeComputer, MountedVolumesReadTheirDisk) {
  Drives.Fill();
  // The re-filed volume reads its partition through disk 0: the FAT boot sector of the fixture.
  TByteDynArray sector(512);
  ASSERT_EQ(ReadSectors(&Drives.List[0], Drives.List[0].FirstSector, 1, sector), 512u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sector.data()) + 43, 6), "KMBRP1");
}

TEST_F(FakeComputer, DeviceArrivalAddsOnlyNewDisks) {
  Drives.Fill();
  const int32_t before = Drives.Count();
  Drives.DeviceInserted();
  EXPECT_EQ(Drives.Count(), before) << "nothing new arrived";

  // A third disk arrives: an MBR image with two partitions.
  const std::string image = testsupport::TempDir("arrival") + "/two.img";
  {
    std::ofstream(image, std::ios::binary).put('\0');
    fs::resize_file(image, 48 << 20);
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    unsigned char mbr[512] = {};
    auto entry = [&](int i, uint32_t start, uint32_t count) {
      unsigned char* e = mbr + 446 + 16 * i;
      e[4] = 0x83;
      for (int k = 0; k < 4; ++k) e[8 + k] = static_cast<unsigned char>(start >> (8 * k));
      for (int k = 0; k < 4; ++k) e[12 + k] = static_cast<unsigned char>(count >> (8 * k));
    };
    entry(0, 2048, 40960);
    entry(1, 43008, 40960);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    f.write(reinterpret_cast<char*>(mbr), 512);
  }
  const fs::path sys = platform::DeviceRoots().SysBlock;
  fs::create_symlink(image, fs::path(platform::DeviceRoots().Dev) / "sdc");
  Write(sys / "sdc/size", std::to_string(48 * 2048));
  std::vector<int32_t> announced;
  Drives.OnAdded = [&](int32_t n) { announced.push_back(n); };
  Drives.DeviceInserted();
  ASSERT_EQ(Drives.Count(), before + 3);
  EXPECT_EQ(announced.size(), 3u);
  const TDriveInfo& disk = Drives.List.back();
  EXPECT_TRUE(TDrives::IsPhysical(&disk));
  EXPECT_EQ(disk.Drive, "2");
  ASSERT_EQ(disk.Volumes.size(), 2u);
  EXPECT_EQ(D(disk.Volumes[0]).FirstSector, 2048);
  EXPECT_EQ(D(disk.Volumes[1]).FirstSector, 43008);
  EXPECT_TRUE(Drives.FDriveRAMs.empty());
  // The new disk joins the live catalog of disks, once.
  ASSERT_EQ(Drives.FPhysicalDrives.size(), 3u);
  EXPECT_EQ(Drives.FPhysicalDrives.back().Drive, "2");
  EXPECT_EQ(Drives.FPhysicalDrives.back().Volumes.size(), 2u);
  Drives.DeviceInserted();
  EXPECT_EQ(Drives.FPhysicalDrives.size(), 3u);
}

TEST_F(FakeComputer, UnallocatedAreasAroundListedDrives) {
  TPhysicalDrive disk;
  disk.Drive = "7";
  disk.DriveNumber = 7;
  disk.DiskGeometry.BytesPerSector = 512;
  disk.DiskSize = int64_t{1000000} * 512;
  Drives.FPhysicalDrives.push_back(disk);
  TDriveInfo part;
  part.Drive = "7";
  part.FirstSector = 2048;
  part.SectorsCount = 499952;
  Drives.Add(part, false);
  TPhysicalDriveByVolume lettered{7, 700000, 100000};
  Drives.FAllPhysicalDrivesByVolume.push_back(lettered);
  auto areas = GetUnallocatedAreas(Drives, disk, 0);
  ASSERT_EQ(areas.size(), 3u);
  EXPECT_EQ(areas[0].StartingSector, 0);
  EXPECT_EQ(areas[0].SectorsCount, 2048);
  EXPECT_EQ(areas[1].StartingSector, 502000);
  EXPECT_EQ(areas[1].SectorsCount, 198000);
  EXPECT_EQ(areas[2].StartingSector, 800000);
  EXPECT_EQ(areas[2].SectorsCount, 200000);
}

TEST_F(FakeComputer, PartitionSizesAtTheListingThreshold) {
  // 8 MiB exactly is listed, 4 MiB is not (sector size 512).
  TPhysicalDrive disk;
  disk.Drive = "/nonexistent/kestrova-disk.img";
  disk.DriveNumber = -1;
  disk.DiskGeometry.BytesPerSector = 512;
  disk.PartitionStyle = PARTITION_STYLE::PARTITION_STYLE_MBR;
  TVolume eight, four;
  eight.StartingSector = 2048;
  eight.SectorCount = 16384;
  four.StartingSector = 20480;
  four.SectorCount = 8192;
  disk.Volumes = {eight, four};
  FillDriveByMBR(Drives, disk, TDriveTypes{TDriveType::dtPhysical}, false, nullptr);
  ASSERT_EQ(Drives.Count(), 1);
  EXPECT_EQ(D(0).FirstSector, 2048);
  EXPECT_TRUE(D(0).DriveTypes.Has(TDriveType::dtVolume));
  EXPECT_FALSE(D(0).DriveTypes.Has(TDriveType::dtPhysical));
}

TEST_F(FakeComputer, RamCacheServesWholeRegionsOnly) {
  Drives.FPhysicalDrives = PartitionsInfo.GetPhysicalDrives();
  FillDriveRAMs(Drives);
  ASSERT_FALSE(Drives.FDriveRAMs.empty());
  uint8_t buffer[11 * 512];
  EXPECT_TRUE(Drives.GetDriveRAM("0", 0, 11, buffer, 512));
  EXPECT_FALSE(Drives.GetDriveRAM("0", 10, 11, buffer, 512)) << "sectors 10 to 20 straddle the cached 0 to 15";
  // A region is added once.
  const size_t n = Drives.FDriveRAMs.size();
  AddDriveRAM("0", 5, 16, 512);
  EXPECT_EQ(Drives.FDriveRAMs.size(), n);
  // An unreadable region is not kept.
  AddDriveRAM("/nonexistent/kestrova.img", 0, 16, 512);
  EXPECT_EQ(Drives.FDriveRAMs.size(), n);
  Drives.ClearDriveRAMs();
}

TEST(FileSystemByPartitionID, TypeBytes) {
  struct Case {
    uint8_t id;
    TFileSystem fs;
  } cases[] = {{0x01, TFileSystem::fsFAT12}, {0x11, TFileSystem::fsFAT12}, {0x06, TFileSystem::fsFAT16},
               {0x0E, TFileSystem::fsFAT16}, {0x1E, TFileSystem::fsFAT16}, {0x0B, TFileSystem::fsFAT32},
               {0x1C, TFileSystem::fsFAT32}, {0x07, TFileSystem::fsNTFS},  {0x83, TFileSystem::fsUnknown},
               {0x00, TFileSystem::fsUnknown}};
  for (const Case& c : cases) EXPECT_EQ(FileSystemByPartitionID(c.id), c.fs) << int(c.id);
}

}  // namespace

namespace {

TEST_F(FakeComputer, DriveHoldingATableBecomesADisk) {
  const std::string image = testsupport::FixtureImage("partitions/gpt.img");
  TDriveInfo holder;
  holder.Drive = image;
  holder.Caption = "volume with a table";
  holder.DriveTypes = TDriveTypes{TDriveType::dtVolume, TDriveType::dtLVM};
  holder.LVMInfo.IsVMOnLVM = true;  // reads go to the image itself
  holder.BytesPerSector = 512;
  holder.SectorsCount = 163840;
  TDriveInfo parent;
  parent.DriveTypes = TDriveTypes{TDriveType::dtPhysical};
  const int32_t p = Drives.Add(parent, false);
  const int32_t n = Drives.Add(holder, false);
  Drives.List[static_cast<size_t>(p)].Volumes = {n};
  int32_t changed = -1;
  Drives.OnChangedToPhysical = [&](int32_t k) { changed = k; };
  ASSERT_TRUE(UpdateLogicalDriveToPhysical(Drives, n, true));
  Drives.OnChangedToPhysical = nullptr;
  EXPECT_EQ(changed, n);
  EXPECT_TRUE(Drives.IsPhysical(n));
  EXPECT_FALSE(Drives.IsVolume(n));
  EXPECT_TRUE(D(p).Volumes.empty());
  ASSERT_EQ(Drives.FPhysicalDrives.size(), 1u);
  // EFI, basic data, Linux, recovery, and the reserved partition's area and the tail as unallocated.
  ASSERT_EQ(D(n).Volumes.size(), 6u);
  for (int32_t v : D(n).Volumes) {
    EXPECT_TRUE(Drives.IsVolume(v));
    EXPECT_TRUE(D(v).DriveTypes.Has(TDriveType::dtLVM)) << "volumes read through the same container";
    EXPECT_FALSE(Drives.IsPhysical(v));
  }
  EXPECT_FALSE(UpdateLogicalDriveToPhysical(Drives, 99, true));
}

}  // namespace

namespace {

// The fake computer with the program's readers and its shipped English texts.
class FakeComputerAsShipped : public FakeComputer {
 protected:
  void SetUp() override {
    FakeComputer::SetUp();
    for (int p = 0; p < kProbeCount; ++p) RegisterFileSystemReader(static_cast<TProbe>(p), readers_[p]);
    ASSERT_TRUE(FileSystemReaderOf(TProbe::FAT).IsPartition) << "no FAT reader registered";
    OnGetEngineText = nullptr;
    ASSERT_TRUE(LoadLanguageFileFrom(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", "English"));
  }
};

TEST_F(FakeComputerAsShipped, EveryDiskAndPartitionHasItsOwnCaption) {
  // The GPT disk removable (its partitions numbered as removable disks) and fixed (its recovery
  // partition a numbered system partition).
  for (const char* removable : {"1", "0"}) {
    SCOPED_TRACE(std::string("removable ") + removable);
    Write(fs::path(platform::DeviceRoots().SysBlock) / "sdb/removable", removable);
    Drives.Fill();
    ASSERT_GT(Drives.Count(), 10);
    std::set<std::string> captions;
    for (int32_t i = 0; i < Drives.Count(); ++i) {
      const TDriveInfo& d = D(i);
      EXPECT_TRUE(captions.insert(d.Caption).second) << "caption met twice: " << d.Caption;
      // Without a name of its own, a caption tells the drive apart by a number (or the mount point).
      if (d.VolumeName.empty() && d.MountPoint.empty()) {
        EXPECT_NE(d.Caption.find_first_of("0123456789"), std::string::npos) << d.Caption;
      }
    }
    // The FAT32 partition without a file system, the GPT recovery partition, the GPT reserved area.
    const int32_t fat32 = Find("0", 118784), recovery = Find("1", 100352), reserved = Find("1", 18432);
    ASSERT_GE(fat32, 0);
    ASSERT_GE(recovery, 0);
    ASSERT_GE(reserved, 0);
    EXPECT_EQ(D(fat32).Caption.rfind("Local disk ", 0), 0u);
    if (*removable == '1') {
      EXPECT_EQ(D(recovery).Caption.rfind("Removable disk ", 0), 0u);
    } else {
      EXPECT_EQ(D(recovery).Caption, "System partition 0");
    }
    EXPECT_EQ(D(reserved).Caption, "Unallocated space 0");
    const TDriveInfo& unnamed = D(Drives.Count() - 1);
    EXPECT_EQ(unnamed.Caption.rfind("Disk 1 (", 0), 0u) << unnamed.Caption;
  }
}

TEST_F(FakeComputerAsShipped, CustomFolderOnAMountedVolumeIsFoundAndLinked) {
  // /dev/loop0 (a FAT16 image, on no listed disk) mounted on a folder of ours.
  const fs::path dev = platform::DeviceRoots().Dev;
  fs::copy_file(testsupport::FixtureImage("fat/fat16.img"), dev / "loop0");
  Write(fs::path(platform::DeviceRoots().SysBlock) / "loop0/size", std::to_string(fs::file_size(dev / "loop0") / 512));
  const std::string mount = root_ + "/home/me";
  fs::create_directories(mount);
  std::ofstream(EnumerationRoots().MountInfo, std::ios::app) << "40 1 7:0 / " << mount << " rw - vfat /dev/loop0 rw\n";
  TMemoryTreeView tree;
  testsupport::ResetEngineForAnalysis(tree);
  Drives.Fill();
  const int32_t volume = Drives.GetNumberByPath(mount + "/docs");
  ASSERT_GE(volume, 0);
  EXPECT_EQ(D(volume).MountPoint, mount);
  EXPECT_EQ(D(volume).FileSystem, TFileSystem::fsFAT16);
  EXPECT_EQ(Drives.GetNumberByPath(mount + "x/docs"), -1) << "a mount point holds only the paths below it";
  int64_t free = 0;
  EXPECT_TRUE(TDrives::GetFreeSize(mount, free));
  EXPECT_GT(free, 0);
  EXPECT_FALSE(TDrives::GetFreeSize(root_, free)) << "not the mount point of a listed volume";

  // The Documents folder lies on the volume: it gets its node before the analysis ...
  Folders.AddParent(D(volume).Caption, volume, fcRootDir, -1, Folders.AddMyComputer());
  Folders.OnGetSpecialFolderPath = [&](int id) { return id == 5 ? mount + "/docs" : std::string(); };
  Folders.AddDefaultCustomFolders(Folders.AddCustomFoldersRoot());
  ASSERT_EQ(Folders.CustomFolders.size(), 1u);
  const TCustomFolder& documents = Folders.CustomFolders[0];
  ASSERT_NE(documents.TN, nullptr);
  ASSERT_EQ(documents.FileIndex, tree.Data(documents.TN));
  EXPECT_EQ(Files.List[static_cast<size_t>(documents.FileIndex)].FileInfo.FirstCluster, fcCustomFolder);

  // ... and is tied to the found folder after it, listing that folder's contents.
  ASSERT_TRUE(Folders.AnalyseNode(Folders.GetRootNode(volume), false));
  int docs = -1;
  ASSERT_TRUE(FindFileNumberByPath(volume, "/docs", docs));
  EXPECT_EQ(Files.List[static_cast<size_t>(documents.FileIndex)].FileInfo.FirstCluster,
            Files.List[static_cast<size_t>(docs)].FileInfo.FirstCluster);
  std::vector<std::string> shown;
  for (TTreeNode child : tree.Children(documents.TN)) shown.push_back(tree.Caption(child));
  EXPECT_EQ(shown, std::vector<std::string>{"notes"});
  Folders.AssignTreeView(nullptr);
  Files = TFiles{};
  Folders = TFolders{};
  OnAnalyseStateChanged = nullptr;
}

TEST_F(FakeComputer, CustomFolderWithoutANodeIsTiedToNoEntry) {
  Drives.Fill();
  Files = TFiles{};
  Folders = TFolders{};
  // An unrelated entry last in the file list: a folder without a node must not take it for its own.
  TFileInfo other;
  TFiles::ClearInfo(other, 0);
  other.FirstCluster = 1234;
  Files.List.push_back({fcRootDir, other});
  ASSERT_EQ(Folders.AddCustomFolder(nullptr, "/mnt/data/docs", "Docs", -1), 0);
  EXPECT_EQ(Folders.CustomFolders[0].FileIndex, -1);
  EXPECT_EQ(Folders.CustomFolders[0].TN, nullptr);
  EXPECT_EQ(Files.List.size(), 1u);
  Files = TFiles{};
  Folders = TFolders{};
}

}  // namespace
