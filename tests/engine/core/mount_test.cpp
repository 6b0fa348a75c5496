// Mounting image files as drives, and removing drives with everything that depends on them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/volumes/detect.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Each test starts with an empty global Drives list and no physical drives. Texts and message
// boxes are answered by lambdas that record every message, and every file-system reader is
// unregistered. TearDown puts the saved readers back and clears the lists, hooks, container layers
// and cached read device, so no test sees another's drives.
class MountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Drives.Clear();
    Drives.FPhysicalDrives.clear();
    // Only the texts these tests use are supplied; the %s and %d in them are filled by the
    // mounting code, as the expected messages show.
    OnGetEngineText = [](const std::string& section, int index) -> std::string {
      if (section == "e_Message" && index == 8) return "The file %s is empty";
      if (section == "e_Message" && index == 15) return "%s is already mounted";
      if (section == "e_Drives" && index == 16) return "Local Disk %d";
      if (section == "e_Drives" && index == 23) return "Unallocated %d";
      return "";
    };
    OnShowMessage = [this](TMessageKind, const std::string& text) {
      messages.push_back(text);
      return TMessageAnswer::maOk;
    };
    dir = testsupport::TempDir("mount");
    // Counts below do not depend on which readers have registered.
    for (int p = 0; p < kProbeCount; ++p) {
      // Each reader is saved before an empty one replaces it, so a test that needs a file system
      // can put its saved reader back.
      readers[p] = FileSystemReaderOf(static_cast<TProbe>(p));
      RegisterFileSystemReader(static_cast<TProbe>(p), {});
    }
  }
  void TearDown() override {
    for (int p = 0; p < kProbeCount; ++p) RegisterFileSystemReader(static_cast<TProbe>(p), readers[p]);
    Drives.Clear();
    Drives.FPhysicalDrives.clear();
    Drives.OnAdded = nullptr;
    Drives.OnShowMounted = nullptr;
    Drives.OnDeleted = nullptr;
    Drives.OnBeforeDeleted = nullptr;
    // Container layers installed by a test are replaced by a default-constructed set.
    ContainerLayers() = TContainerLayers();
    OnGetEngineText = nullptr;
    OnShowMessage = nullptr;
    CloseReadDevice();
  }
  // Creates a file of the given size under the test folder and returns its path; resize_file fills
  // it with zeros.
  std::string Sized(const std::string& name, uintmax_t size) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
    return path;
  }
  const TDriveInfo& D(int32_t n) { return Drives.List[static_cast<size_t>(n)]; }
  std::vector<std::string> messages;
  std::string dir;
  TFileSystemReader readers[kProbeCount];
};

TEST_F(MountTest, ImageWithATableBecomesADiskWithVolumes) {
  const std::string image = testsupport::FixtureImage("partitions/mbr.img");
  std::vector<int32_t> announced;
  Drives.OnAdded = [&](int32_t n) { announced.push_back(n); };
  // The image takes number 0, but its volumes 1 to 8 are announced first and the image itself
  // last.
  const int32_t n = Mount(Drives, image, true);
  ASSERT_EQ(n, 0);
  EXPECT_TRUE(Drives.IsPhysical(n));
  EXPECT_TRUE(Drives.IsMounted(n));
  EXPECT_EQ(D(n).Caption, "mbr.img");
  EXPECT_EQ(D(n).VolumeName, "mbr.img");
  // 196608 sectors of 512 bytes make the image 96 MiB.
  EXPECT_EQ(D(n).SectorsCount, 196608);
  EXPECT_EQ(D(n).DefaultSectorsCount, 196608);
  // Seven table volumes of 8 MiB or more and the unallocated tail, announced before the image.
  ASSERT_EQ(D(n).Volumes.size(), 8u);
  ASSERT_EQ(announced.size(), 9u);
  EXPECT_EQ(announced.back(), n);
  EXPECT_EQ(announced.front(), 1);
  ASSERT_EQ(Drives.FPhysicalDrives.size(), 1u);
  EXPECT_EQ(Drives.FPhysicalDrives[0].Drive, image);
  // An image file is not a numbered disk, so its DriveNumber is -1.
  EXPECT_EQ(Drives.FPhysicalDrives[0].DriveNumber, -1);
  for (int32_t v : D(n).Volumes) {
    EXPECT_TRUE(Drives.IsMounted(v));
    EXPECT_TRUE(Drives.IsVolume(v));
    EXPECT_FALSE(Drives.IsPhysical(v));
    EXPECT_EQ(D(v).Drive, image);
  }
  // The first volume reads its FAT boot sector through the image.
  TByteDynArray sector(512);
  ASSERT_EQ(ReadSectors(&Drives.List[1], D(1).FirstSector, 1, sector), 512u);
  // Offset 43 of a FAT12/16 boot sector is the volume label field, and the fixture's first
  // partition carries KMBRP1 there.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sector.data()) + 43, 6), "KMBRP1");
  EXPECT_TRUE(messages.empty());
}

TEST_F(MountTest, ImageWithAFileSystemAndNoTableIsOneVolume) {
  // Only the FAT reader is put back. The assertion stops the test when the saved reader's
  // IsPartition is empty.
  RegisterFileSystemReader(TProbe::FAT, readers[static_cast<int>(TProbe::FAT)]);
  ASSERT_TRUE(FileSystemReaderOf(TProbe::FAT).IsPartition) << "no FAT reader registered";
  const int32_t n = Mount(Drives, testsupport::FixtureImage("fat/fat16.img"), true);
  ASSERT_EQ(n, 0);
  EXPECT_TRUE(Drives.IsVolume(n));
  EXPECT_FALSE(Drives.IsPhysical(n));
  EXPECT_EQ(D(n).FileSystem, TFileSystem::fsFAT16);
  EXPECT_EQ(D(n).DefaultSystem, TFileSystem::fsFAT16);
  EXPECT_EQ(Drives.Count(), 1);
  EXPECT_TRUE(Drives.FPhysicalDrives.empty());
}

TEST_F(MountTest, AFileSystemsOwnSectorSizeCountsTheSectors) {
  RegisterFileSystemReader(TProbe::NTFS, readers[static_cast<int>(TProbe::NTFS)]);
  ASSERT_TRUE(FileSystemReaderOf(TProbe::NTFS).IsPartition) << "no NTFS reader registered";
  // NTFS made with 4096-byte sectors, and with 512-byte ones: both 24 MiB and 8 MiB images are one volume
  // whose sector count is the image's size in the volume's own sectors.
  struct Case {
    const char* image;
    int32_t bytesPerSector;
    // 24 * 256 is 24 MiB in 4096-byte sectors, and 8 * 2048 is 8 MiB in 512-byte sectors.
    int64_t sectors;
  } cases[] = {{"ntfs/ntfs4k.img", 4096, 24 * 256}, {"ntfs/ntfs512.img", 512, 8 * 2048}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    // The list is emptied each round so the image again becomes drive 0.
    Drives.Clear();
    const int32_t n = Mount(Drives, testsupport::FixtureImage(c.image), true);
    ASSERT_EQ(n, 0);
    EXPECT_EQ(D(n).FileSystem, TFileSystem::fsNTFS);
    EXPECT_EQ(D(n).BytesPerSector, c.bytesPerSector);
    EXPECT_EQ(D(n).SectorsCount, c.sectors);
    EXPECT_EQ(D(n).DefaultSectorsCount, c.sectors);
  }
}

TEST_F(MountTest, RefusalsAndNames) {
  // What cannot be an image is refused with its path and the reason, and nothing is mounted.
  fs::create_directories(dir + "/folder.img");
  const struct {
    std::string path;
    std::string message;
  } refused[] = {
      {dir + "/missing.img", dir + "/missing.img: not found"},
      {"", ": not found"},
      {dir + "/folder.img", dir + "/folder.img: a folder, not a disk image"},
      {"/dev/null", "/dev/null: not a disk image"},
      {Sized("tiny.img", 511), dir + "/tiny.img: too small to be a disk image"},
      {Sized("empty.img", 0), "The file empty.img is empty"},
  };
  // Each refusal returns -1, shows exactly one message and adds no drive. An empty path is
  // reported as not found, and an empty file gets the OnGetEngineText message with only its file
  // name.
  for (const auto& r : refused) {
    messages.clear();
    EXPECT_EQ(Mount(Drives, r.path, true), -1) << r.path;
    EXPECT_EQ(messages, std::vector<std::string>{r.message});
    EXPECT_EQ(Drives.Count(), 0);
  }
  EXPECT_EQ(Mount(Drives, Sized("sector.img", 512), true), 0) << "one sector is enough";
  Drives.Clear();
  messages.clear();

  const int32_t a = Mount(Drives, Sized("disk1.dsk", 1 << 20), true);
  ASSERT_GE(a, 0);
  // Here the caption drops the .dsk extension. The second file, whose name differs only in the
  // extension's case, keeps its full name.
  EXPECT_EQ(D(a).Caption, "disk1");
  EXPECT_EQ(D(a).DriveLetter, "disk1");
  EXPECT_EQ(D(a).SectorsCount, 2048);
  EXPECT_EQ(D(a).BytesPerSector, 512);
  const int32_t b = Mount(Drives, Sized("disk1.DSK", 1 << 20), true);
  ASSERT_GE(b, 0);
  EXPECT_EQ(D(b).Caption, "disk1.DSK");

  int32_t shown = -1;
  Drives.OnShowMounted = [&](int32_t n) { shown = n; };
  const int32_t count = Drives.Count();
  // Mounting the first path again returns -1, passes the existing drive number to OnShowMounted
  // and adds nothing.
  EXPECT_EQ(Mount(Drives, dir + "/disk1.dsk", true), -1);
  EXPECT_EQ(shown, a);
  EXPECT_EQ(Drives.Count(), count);
  EXPECT_EQ(messages.back(), "disk1.dsk is already mounted");
}

TEST_F(MountTest, BatchMountRerunsContainerDetectionOnlyWithServiceInfo) {
  int runs = 0;
  bool updatingSeen = false, canAddSeen = false;
  std::vector<int32_t> asked;
  ContainerLayers().RaidHasServiceInfo = [&](const std::vector<int32_t>& drives) {
    asked = drives;
    return true;
  };
  ContainerLayers().RaidAutodetect = [&](TDrives& list, bool canAdd) {
    ++runs;
    updatingSeen = list.IsUpdating;
    canAddSeen = canAdd;
    EXPECT_FALSE(Drives.FDriveRAMs.empty());
  };
  // The batch overload returns true even though one path is missing. Detection runs once, after
  // RaidHasServiceInfo is asked about drives 0 and 1, with the list marked as updating and adding
  // allowed. The RAM copies present during detection are gone afterwards.
  EXPECT_TRUE(Mount(Drives, {Sized("m1.img", 1 << 20), Sized("m2.img", 1 << 20), dir + "/none.img"}));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(updatingSeen);
  EXPECT_TRUE(canAddSeen);
  EXPECT_FALSE(Drives.IsUpdating);
  EXPECT_TRUE(Drives.FDriveRAMs.empty());
  EXPECT_EQ(asked, (std::vector<int32_t>{0, 1}));
  // Mounted one by one, nothing is re-detected.
  Mount(Drives, Sized("m3.img", 1 << 20), true);
  EXPECT_EQ(runs, 1);
  // With no drive reporting service info, a batch mount does not rerun detection either.
  ContainerLayers().RaidHasServiceInfo = [](const std::vector<int32_t>&) { return false; };
  EXPECT_TRUE(Mount(Drives, std::vector<std::string>{Sized("m4.img", 1 << 20)}));
  EXPECT_EQ(runs, 1);
}

// ---- Removal ----

TDriveInfo Record(const std::string& caption, TDriveTypes types) {
  TDriveInfo d;
  d.Caption = caption;
  d.Drive = "/nonexistent/" + caption;
  d.DriveTypes = types;
  return d;
}

int32_t AddRecord(const std::string& caption, TDriveTypes types) {
  TDriveInfo d = Record(caption, types);
  return Drives.Add(d, false);
}

TEST_F(MountTest, DeletingAMountedImageTakesItsVolumes) {
  const std::string image = testsupport::FixtureImage("partitions/mbr.img");
  AddRecord("other", {TDriveType::dtVolume});
  const int32_t n = Mount(Drives, image, false);
  // other takes number 0, so the image is 1 and its eight volumes follow, making ten drives.
  ASSERT_EQ(n, 1);
  ASSERT_EQ(Drives.Count(), 10);
  std::vector<int32_t> deleted, before;
  Drives.OnDeleted = [&](int32_t k) { deleted.push_back(k); };
  Drives.OnBeforeDeleted = [&](int32_t k) { before.push_back(k); };
  Drives.Delete(n);
  EXPECT_EQ(Drives.Count(), 1);
  EXPECT_EQ(D(0).Caption, "other");
  // Each removal moves the next record down into number 1, so all nine OnDeleted calls report 1.
  EXPECT_EQ(deleted, std::vector<int32_t>(9, 1));
  EXPECT_EQ(before.size(), 9u);
}

TEST_F(MountTest, DeletingRenumbersEveryReference) {
  for (int i = 0; i < 7; ++i) AddRecord("d" + std::to_string(i), {TDriveType::dtVolume});
  Drives.List[0].Volumes = {2, 3, 4, 6};
  Drives.List[1].SubDrives = {3, 5};
  std::vector<int32_t> queue{5, 3, 6}, updated{4, 3};
  // Deleting 3 drops every reference to it and moves higher numbers down by one. Volumes {2,3,4,6}
  // become {2,3,5}, SubDrives {3,5} become {4}, the queue {5,3,6} becomes {4,5} and updated {4,3}
  // becomes {3}.
  Drives.DeleteDrive(3, queue, updated);
  EXPECT_EQ(Drives.Count(), 6);
  EXPECT_EQ(D(3).Caption, "d4");
  EXPECT_EQ(D(0).Volumes, (std::vector<int32_t>{2, 3, 5}));
  EXPECT_EQ(D(1).SubDrives, (std::vector<int32_t>{4}));
  EXPECT_EQ(queue, (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(updated, (std::vector<int32_t>{3}));
}

TEST_F(MountTest, FoundDrivesGoWithTheirDiskUnlessTheyHaveTheirOwn) {
  AddRecord("disk", {TDriveType::dtPhysical});
  for (const char* name : {"f1", "f2", "f3", "f3-child"}) {
    TDriveInfo f = Record(name, {TDriveType::dtVolume, TDriveType::dtFound});
    f.IsSubDrive = true;
    Drives.Add(f, false);
  }
  // The disk owns f1, f2 and f3 as sub-drives, and f3 owns f3-child.
  Drives.List[0].SubDrives = {1, 2, 3};
  Drives.List[3].SubDrives = {4};
  std::vector<int32_t> deleted, before;
  Drives.OnDeleted = [&](int32_t k) { deleted.push_back(k); };
  Drives.OnBeforeDeleted = [&](int32_t k) { before.push_back(k); };
  Drives.Delete(0);
  // f1, f2 and the disk go. f3 stays because it has a sub-drive of its own, and its child moves
  // from number 4 to 1.
  ASSERT_EQ(Drives.Count(), 2);
  EXPECT_EQ(D(0).Caption, "f3");
  EXPECT_EQ(D(0).SubDrives, (std::vector<int32_t>{1}));
  EXPECT_EQ(deleted, (std::vector<int32_t>{0})) << "sub-drives fire no OnDeleted";
  // OnBeforeDeleted fires for the disk and for both removed sub-drives.
  EXPECT_EQ(before.size(), 3u);
}

// A RAID layer over the drive model's own member lists: members of a deleted drive become -1, later
// members move down, and an array without members may go.
void InstallRaidLayer() {
  // Runs for each deleted drive with the number it had. Members pointing at it become -1, higher
  // members move down one, and each touched array's number after the removal goes into updated.
  ContainerLayers().RaidDriveDeleted = [](int32_t deleted, std::vector<int32_t>& updated) {
    for (int32_t i = 0; i < Drives.Count(); ++i) {
      TDriveInfo& d = Drives.List[static_cast<size_t>(i)];
      if (!TDrives::IsRaid(&d) || i == deleted) continue;
      bool touched = false;
      for (TRaidDisk& m : d.RaidInfo.Disks) {
        if (m.DriveNumber == deleted) {
          m.DriveNumber = -1;
          touched = true;
        } else if (m.DriveNumber > deleted) {
          --m.DriveNumber;
        }
      }
      // An array above the deleted drive moves down, so array 2 is reported as 1 when drive 0
      // goes.
      if (touched) updated.push_back(i > deleted ? i - 1 : i);
    }
  };
  // An array may be deleted only when none of its members still points at a drive.
  ContainerLayers().RaidCanDriveBeDeleted = [](int32_t drive) {
    for (const TRaidDisk& m : Drives.List[static_cast<size_t>(drive)].RaidInfo.Disks)
      if (m.DriveNumber >= 0) return false;
    return true;
  };
}

TEST_F(MountTest, ArrayWithoutMembersGoesWithTheLast) {
  InstallRaidLayer();
  auto build = [&] {
    Drives.Clear();
    AddRecord("m0", {TDriveType::dtPhysical});
    AddRecord("m1", {TDriveType::dtPhysical});
    TDriveInfo raid = Record("raid", {TDriveType::dtPhysical, TDriveType::dtRaid});
    raid.RaidInfo.Disks.resize(2);
    raid.RaidInfo.Disks[0].DriveNumber = 0;
    raid.RaidInfo.Disks[1].DriveNumber = 1;
    Drives.Add(raid, false);
  };
  build();
  // Deleting both members leaves the array with no member, so it goes too.
  Drives.Delete(std::vector<int32_t>{0, 1});
  EXPECT_EQ(Drives.Count(), 0);
  build();
  // Deleting only m0 keeps the array, now number 1, with its first member -1 and m1 renumbered
  // from 1 to 0.
  Drives.Delete(0);
  ASSERT_EQ(Drives.Count(), 2);
  EXPECT_EQ(D(1).Caption, "raid");
  EXPECT_EQ(D(1).RaidInfo.Disks[0].DriveNumber, -1);
  EXPECT_EQ(D(1).RaidInfo.Disks[1].DriveNumber, 0);
}

}  // namespace
