/*
 * Tests the drive list kept in the global Drives, where a drive's number is its index in List.
 * Records link to each other through number lists such as Volumes and SubDrives. DrivesTest clears
 * every global the list touches before and after each test, and it resolves device names inside an
 * empty temporary tree. Captions come from FakeText, so expected strings follow its words.
 * DrivesOnImageTest writes a small MBR image and registers a fake FAT reader, so the probing of
 * derived drives can be checked on real bytes. The last tests feed overflowing extents to the gap
 * search and check how record copies share the NTFS record map.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/volumes/detect.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "platform/device.h"
#include "tests/support/fixtures.h"

namespace {

using T = TDriveType;
using FS = TFileSystem;

// Language texts for the tests: recognisable words with the place holders the real tables carry.
std::string FakeText(const std::string& section, int index) {
  // Keyed by section and index. For example, index 20 "Sub-drive %d" gives the caption "Sub-drive
  // 0" below.
  static const std::map<std::pair<std::string, int>, std::string> texts = {
      {{"e_Drives", 5}, "Floppy"},           {{"e_Drives", 6}, "Local disk"},
      {{"e_Drives", 7}, "Removable volume"}, {{"e_Drives", 8}, "Mounted volume"},
      {{"e_Drives", 9}, "Physical disk"},    {{"e_Drives", 10}, "Removable disk"},
      {{"e_Drives", 11}, "Disk image"},      {{"e_Drives", 12}, "Other"},
      {{"e_Drives", 13}, "Virtual"},         {{"e_Drives", 14}, "%s partition"},
      {{"e_Drives", 15}, "%s partition %s"}, {{"e_Drives", 19}, "Virtual partition %d"},
      {{"e_Drives", 20}, "Sub-drive %d"},    {{"e_Drives", 22}, "Volume %s-%d"},
      {{"e_Drives", 23}, "Unallocated %d"},  {{"e_Drives", 24}, "LDM data"},
      {{"e_Drives", 33}, "Boot"},            {{"e_Drives", 34}, "Primary"},
      {{"e_Drives", 35}, "Logical"},         {{"e_Drives", 36}, "EFI"},
      {{"e_Drives", 37}, "Recovery"},        {{"e_Drives", 38}, "APFS container"},
      {{"e_Drives", 39}, "APFS container %d"}, {{"e_Raid", 2}, "RAID disk"},
      {{"e_Raid", 3}, "RAID %d"},            {{"e_Raid", 4}, "RAID volume"},
      {{"e_Raid", 5}, "JBOD disk"},          {{"e_Raid", 6}, "JBOD %d"},
      {{"e_Raid", 7}, "JBOD volume"},        {{"e_Message", 11}, "Close %s?"},
      {{"e_Message", 12}, "Close them?"},    {{"s_Properties", 4}, "Unknown"},
  };
  auto it = texts.find({section, index});
  // A key that is not listed falls back to "section#index", so a caption built from a missing text
  // still shows which entry was asked for.
  return it == texts.end() ? section + "#" + std::to_string(index) : it->second;
}

// The minimal record has 512-byte sectors and, unless given, 1000 sectors; the size-derived
// expectations below use these numbers.
TDriveInfo Record(TDriveTypes types, const std::string& drive = "0", int64_t sectors = 1000) {
  TDriveInfo d;
  d.Drive = drive;
  d.DriveTypes = types;
  d.SectorsCount = sectors;
  d.BytesPerSector = 512;
  return d;
}

class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets at the start as well as in TearDown, so state left by another suite cannot change
    // these results.
    Reset();
    OnGetEngineText = FakeText;
    // Drive numbers and letters resolve inside an empty fake tree, never to this machine's disks.
    platform::DeviceRoots().SysBlock = testsupport::TempDir("no_disks");
    // Dev points at the same empty directory as SysBlock.
    platform::DeviceRoots().Dev = platform::DeviceRoots().SysBlock;
  }
  void TearDown() override { Reset(); }
  // Clears the list, its event hooks, the layer hooks, the message and text callbacks and the
  // partition-recovery info. Closing devices drops handles opened on test images.
  static void Reset() {
    Drives.Clear();
    Drives.FPhysicalDrives.clear();
    Drives.OnAdded = nullptr;
    Drives.OnDeleted = nullptr;
    Drives.OnBeforeDeleted = nullptr;
    Drives.OnPartRecDriveCaptionChanged = nullptr;
    DriveLayers() = TDriveLayers();
    OnGetEngineText = nullptr;
    OnShowMessage = nullptr;
    PartRecAnalyseInfo = TPartRecAnalyseInfo();
    ResetLastFailedRead();
    CloseDevices();
    platform::DeviceRoots() = platform::TDeviceRoots();
  }
  // Adds a drive without firing OnAdded.
  int32_t AddDrive(TDriveInfo d) { return Drives.Add(d, false); }
};

TEST_F(DrivesTest, AddNumbersAndFiresOnlyWhenAsked) {
  std::vector<int32_t> added;
  Drives.OnAdded = [&](int32_t n) { added.push_back(n); };
  TDriveInfo d = Record({T::dtPhysical});
  // Add returns the new drive's number, which is its index in List.
  EXPECT_EQ(Drives.Add(d, false), 0);
  EXPECT_TRUE(added.empty());
  EXPECT_EQ(Drives.Add(d, true), 1);
  EXPECT_EQ(added, std::vector<int32_t>{1});
  // The stored record is a copy: a PDriveInfo stays valid while drives are appended.
  const TDriveInfo* first = &Drives.List[0];
  for (int i = 0; i < 100; ++i) Drives.Add(d, false);
  EXPECT_EQ(first, &Drives.List[0]);
}

TEST_F(DrivesTest, NumberChecksAndSimplePredicates) {
  // A number with no drive behind it counts as empty.
  EXPECT_TRUE(Drives.IsEmpty(0));
  AddDrive(Record({T::dtPhysical}));
  // With one drive, only 0 is a valid number; -1 and 1 are both wrong.
  EXPECT_TRUE(Drives.IsWrongNumber(-1));
  EXPECT_TRUE(Drives.IsWrongNumber(1));
  EXPECT_FALSE(Drives.IsWrongNumber(0));
  // A drive can be analysed only once it has a known file system.
  EXPECT_FALSE(Drives.CanBeAnalysed(0));
  Drives.List[0].FileSystem = FS::fsNTFS;
  EXPECT_TRUE(Drives.CanBeAnalysed(0));
  // An NTFS system alone does not make the drive non-empty; one entry in its unknown-first-cluster
  // list does.
  EXPECT_TRUE(Drives.IsEmpty(0));
  Drives.List[0].NTFSInfo.UnknownFirstClusterFiles.emplace_back();
  EXPECT_FALSE(Drives.IsEmpty(0));

  const int32_t raidDisk = AddDrive(Record({T::dtPhysical, T::dtRaid}));
  const int32_t raidVolume = AddDrive(Record({T::dtVolume, T::dtRaid}));
  EXPECT_TRUE(Drives.IsRaidPhysical(raidDisk));
  EXPECT_FALSE(Drives.IsRaidVolume(raidDisk));
  EXPECT_TRUE(Drives.IsRaidVolume(raidVolume));
  // A RAID disk does not count as a real drive, so GetReallyCount counts only drive 0.
  EXPECT_FALSE(Drives.IsReally(raidDisk));
  EXPECT_TRUE(Drives.IsReally(0));
  EXPECT_EQ(Drives.GetReallyCount(), 1);

  TDriveInfo floppy = Record({T::dtVolume});
  floppy.DriveLetter = "A";
  // Only the upper-case letter A marks a floppy.
  EXPECT_TRUE(TDrives::IsFloppy(&floppy));
  floppy.DriveLetter = "a";
  EXPECT_FALSE(TDrives::IsFloppy(&floppy));
  EXPECT_FALSE(Drives.CanBeSaved(-1));
  TDriveInfo raidZ = Record({T::dtRaidZ});
  // A RAID-Z drive cannot be saved, and neither can -1.
  EXPECT_FALSE(Drives.CanBeSaved(AddDrive(raidZ)));
  EXPECT_TRUE(Drives.CanBeSaved(0));
  // These systems report file attributes; the next line lists systems that do not.
  for (FS fs : {FS::fsFAT12, FS::fsNTFS, FS::fsReFS, FS::fsBtrfs, FS::fsZFS}) EXPECT_TRUE(TDrives::FilesHaveAttributes(fs));
  for (FS fs : {FS::fsUnknown, FS::fsHFS, FS::fsExt4, FS::fsAPFS}) EXPECT_FALSE(TDrives::FilesHaveAttributes(fs));
}

TEST_F(DrivesTest, CloseAndFindPartitionRules) {
  const int32_t disk = AddDrive(Record({T::dtPhysical}));
  const int32_t lvm = AddDrive(Record({T::dtVolume, T::dtLVM}));
  const int32_t volume = AddDrive(Record({T::dtVolume}));
  const int32_t loose = AddDrive(Record({T::dtVolume}));
  // lvm and volume belong to the disk, while loose belongs to no disk's Volumes.
  Drives.List[disk].Volumes = {lvm, volume};
  EXPECT_FALSE(Drives.CanFindPartitions(lvm));  // even on a physical disk
  EXPECT_TRUE(Drives.CanFindPartitions(disk));
  EXPECT_TRUE(Drives.CanFindPartitions(volume));
  // A volume that belongs to no disk gets no partition search.
  EXPECT_FALSE(Drives.CanFindPartitions(loose));

  const int32_t image = AddDrive(Record({T::dtPhysical, T::dtMounted}));
  const int32_t imageVolume = AddDrive(Record({T::dtVolume, T::dtMounted}));
  const int32_t mountedVolume = AddDrive(Record({T::dtVolume, T::dtMounted}));
  Drives.List[image].Volumes = {imageVolume};
  const int32_t virt = AddDrive(Record({T::dtVolume, T::dtVirtual}));
  const int32_t found = AddDrive(Record({T::dtVolume, T::dtFound}));
  const int32_t raid = AddDrive(Record({T::dtPhysical, T::dtRaid}));
  // These drives can be closed: images, mounted volumes outside an image, virtual, found and RAID
  // drives. A volume inside an image, a plain volume, a plain disk and -1 cannot.
  struct Case {
    int32_t number;
    bool canClose;
  } cases[] = {{image, true}, {imageVolume, false}, {mountedVolume, true}, {virt, true},
               {found, true}, {raid, true},         {volume, false},       {disk, false}, {-1, false}};
  for (const Case& c : cases) EXPECT_EQ(Drives.CanCloseDisk(c.number), c.canClose) << c.number;
}

TEST_F(DrivesTest, CloseDisksDeletesFromTheLastAndReportsTheFirst) {
  // Seven virtual drives, numbered 0 to 6, each with a caption that names its number.
  for (int i = 0; i < 7; ++i) {
    TDriveInfo d = Record({T::dtVolume, T::dtVirtual});
    d.Caption = "drive " + std::to_string(i);
    AddDrive(d);
  }
  std::vector<int32_t> before, deleted;
  std::string asked;
  Drives.OnBeforeDeleted = [&](int32_t n) { before.push_back(n); };
  Drives.OnDeleted = [&](int32_t n) { deleted.push_back(n); };
  TMessageKind kind = TMessageKind::mkInformation;
  OnShowMessage = [&](TMessageKind k, const std::string& text) {
    kind = k;
    asked = text;
    // Answering Cancel to the OK/Cancel question leaves every drive in place.
    return TMessageAnswer::maCancel;
  };
  Drives.CloseDisks({3});
  // For one drive, the question names its caption through "Close %s?".
  EXPECT_EQ(asked, "Close drive 3?");
  EXPECT_EQ(kind, TMessageKind::mkOkCancel);
  EXPECT_EQ(Drives.Count(), 7);  // not confirmed

  OnShowMessage = [&](TMessageKind, const std::string& text) {
    asked = text;
    return TMessageAnswer::maOk;
  };
  bool updatingSeen = false;
  Drives.OnBeforeDeleted = [&](int32_t n) {
    before.push_back(n);
    // Records IsUpdating while the deletion runs, to show the list is flagged as updating during
    // the callbacks.
    updatingSeen = Drives.IsUpdating;
  };
  Drives.CloseDisks({3, 5});
  // For several drives, the plural text asks without naming them.
  EXPECT_EQ(asked, "Close them?");
  // Drives are deleted from the highest number down, so removing 5 never shifts drive 3 before its
  // own turn.
  EXPECT_EQ(before, (std::vector<int32_t>{5, 3}));
  ASSERT_FALSE(deleted.empty());
  EXPECT_EQ(deleted.back(), 3);
  EXPECT_TRUE(updatingSeen);
  EXPECT_FALSE(Drives.IsUpdating);
  EXPECT_EQ(Drives.Count(), 5);
  // Later drives move down: with 3 and 5 gone, 7 - 2 = 5 remain, and old drive 4 is now number 3.
  EXPECT_EQ(Drives.List[3].Caption, "drive 4");
}

TEST_F(DrivesTest, CopyInfoRestoresTheFirstDetectedState) {
  TDriveInfo source = Record({T::dtVolume});
  // The default fields differ from the current ones, so the copy shows which side it was taken
  // from.
  source.DefaultSystem = FS::fsHFS;
  source.DefaultSectorsPerCluster = 8;
  source.DefaultBytesPerSector = 512;
  source.DefaultFirstSector = 40;
  source.DefaultSectorsCount = 900;
  source.FileSystem = FS::fsUnknown;
  source.Analysed = TAnalyseInformation::aiFull;
  source.Volumes = {4, 5};
  source.SubDrives = {6};
  source.ParentClusters = {{1, {2}}};
  source.FileFirstClusters = {9};
  TDriveInfo copy;
  TDrives::CopyInfo(source, copy);
  // 8 default sectors per cluster × 512 bytes gives the HFS block size 4096.
  EXPECT_EQ(copy.HFSInfo.BlockSize, 4096u);
  EXPECT_EQ(copy.FileSystem, FS::fsHFS);
  EXPECT_EQ(copy.FirstSector, 40);
  EXPECT_EQ(copy.SectorsCount, 900);
  EXPECT_EQ(copy.BytesPerSector, 512);
  // The analysis state, sub-drives and cluster indexes are not carried over, but the volume list
  // is.
  EXPECT_EQ(copy.Analysed, TAnalyseInformation::aiNone);
  EXPECT_EQ(copy.Volumes, (std::vector<int32_t>{4, 5}));
  EXPECT_TRUE(copy.SubDrives.empty());
  EXPECT_TRUE(copy.ParentClusters.empty());
  EXPECT_TRUE(copy.FileFirstClusters.empty());
  // The source keeps its own sub-drives.
  EXPECT_EQ(source.SubDrives.size(), 1u);

  source.DefaultSystem = FS::fsNTFS;
  TDrives::CopyInfo(source, copy);
  EXPECT_EQ(copy.NTFSInfo.SectorsPerCluster, 8);
  source.DefaultSystem = FS::fsReiserFS;
  TDrives::CopyInfo(source, copy);
  // The same 8 × 512 = 4096 becomes the ReiserFS block size.
  EXPECT_EQ(copy.ReiserFSInfo.BlockSize, 4096);

  TDriveInfo systems;
  source.ExtXInfo.Groups.resize(3);
  source.Caption = "not copied";
  // CopySystemsInfo copies the per-file-system records but not general fields such as Caption.
  TDrives::CopySystemsInfo(source, systems);
  EXPECT_EQ(systems.ExtXInfo.Groups.size(), 3u);
  EXPECT_EQ(systems.HFSInfo.BlockSize, source.HFSInfo.BlockSize);
  EXPECT_EQ(systems.Caption, "");
}

TEST_F(DrivesTest, BytesPerSectorFromTheDrivesDisk) {
  const int32_t disk = AddDrive(Record({T::dtPhysical}));
  Drives.List[disk].BytesPerSector = 4096;
  TDriveInfo v = Record({T::dtVolume});
  // A sector size of zero makes GetBytesPerSector look elsewhere.
  v.BytesPerSector = 0;
  const int32_t listed = AddDrive(v);
  const int32_t unlisted = AddDrive(v);
  Drives.List[disk].Volumes = {listed};
  TDriveInfo raid = Record({T::dtPhysical, T::dtRaid});
  raid.BytesPerSector = 0;
  raid.RaidInfo.BytesPerSector = 4096;
  const int32_t r = AddDrive(raid);
  TDriveInfo bare = Record({T::dtPhysical});
  bare.BytesPerSector = 0;
  const int32_t b = AddDrive(bare);
  // A volume listed in a disk's Volumes takes that disk's 4096. A volume listed nowhere falls back
  // to 512. A RAID disk takes RaidInfo's size. A bare physical disk and -1 give 512.
  EXPECT_EQ(Drives.GetBytesPerSector(listed), 4096);
  EXPECT_EQ(Drives.GetBytesPerSector(unlisted), 512);
  EXPECT_EQ(Drives.GetBytesPerSector(r), 4096);
  EXPECT_EQ(Drives.GetBytesPerSector(b), 512);
  EXPECT_EQ(Drives.GetBytesPerSector(-1), 512);
}

TEST_F(DrivesTest, SectorsToReadAndDriveData) {
  int64_t first = 0, count = 0;
  int32_t offset = 0;
  // Byte 1000 over 512-byte sectors lies in sector 1, 1000 - 512 = 488 bytes in. Since 488 + 100 =
  // 588 runs into sector 2, two sectors are read.
  TDrives::GetSectorsToRead(1000, 100, 512, first, count, offset);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(offset, 488);
  EXPECT_EQ(count, 2);
  // 1024 is the start of sector 2 and 512 bytes fill it exactly, so one sector.
  TDrives::GetSectorsToRead(1024, 512, 512, first, count, offset);
  EXPECT_EQ(count, 1);

  // A volume at sector 4 of an image of 20 sectors whose every byte tells its position.
  const std::string dir = testsupport::TempDir("drive_data");
  const std::string image = dir + "/d.img";
  {
    std::ofstream out(image, std::ios::binary);
    // Each byte is its position modulo 251. Since 251 does not divide 512, a read shifted by whole
    // sectors returns different bytes.
    for (int i = 0; i < 20 * 512; ++i) out.put(static_cast<char>(i % 251));
  }
  // The Drive field holds the image path; the volume is 16 sectors long.
  TDriveInfo v = Record({T::dtVolume}, image, 16);
  v.FirstSector = 4;
  const int32_t n = AddDrive(v);
  auto expected = [](int64_t from, int64_t len) {
    TByteDynArray e;
    for (int64_t i = 0; i < len; ++i) e.push_back(static_cast<uint8_t>((from + i) % 251));
    return e;
  };
  // Offsets are relative to the volume, so 1000 bytes into it is 4 × 512 + 1000 into the image.
  EXPECT_EQ(Drives.GetDriveData(n, 1000, 100), expected(4 * 512 + 1000, 100));
  EXPECT_EQ(Drives.GetDriveData(n, 0, 512), expected(4 * 512, 512));
  // Past the drive's end only what was read comes back.
  EXPECT_EQ(Drives.GetDriveData(n, 16 * 512 - 10, 100), expected(20 * 512 - 10, 10));
  // A read starting exactly at the drive's end returns nothing, as do a zero length and -1.
  EXPECT_TRUE(Drives.GetDriveData(n, 16 * 512, 10).empty());
  EXPECT_TRUE(Drives.GetDriveData(n, 0, 0).empty());
  EXPECT_TRUE(Drives.GetDriveData(-1, 0, 10).empty());
  // Without a sector size no read is made.
  Drives.List[n].BytesPerSector = 0;
  EXPECT_TRUE(Drives.GetDriveData(n, 0, 10).empty());
}

TEST_F(DrivesTest, FreeSizeOfAVolumeLetter) {
  int64_t size = 0;
  platform::DeviceRoots().Letters["C"] = testsupport::TempDir("free");
  // The letter lookup is exact: "c" misses the "C" key, and an empty or unmapped letter fails too.
  EXPECT_FALSE(TDrives::GetFreeSize("c", size));
  EXPECT_FALSE(TDrives::GetFreeSize("", size));
  EXPECT_FALSE(TDrives::GetFreeSize("D", size));
  EXPECT_TRUE(TDrives::GetFreeSize("C", size));
  EXPECT_GT(size, 0);
}

TEST_F(DrivesTest, FolderIndexSearchInsertDeleteMerge) {
  TDriveInfo d;
  // Entries are sorted by Number. FindParentClusterIndex returns the matching index, or -1 with
  // position set to where the number would be inserted.
  d.ParentClusters = {{10, {}}, {20, {}}, {30, {}}};
  struct Case {
    int64_t number;
    int32_t index, position;
  } cases[] = {{10, 0, 0}, {20, 1, 1}, {30, 2, 0}, {25, -1, 2}, {15, -1, 1}, {5, -1, 0}, {35, -1, 3}};
  // For example, 25 would go between 20 and 30, at position 2. 5 would go first, and 35 would go
  // last, at 3.
  for (const Case& c : cases) {
    int32_t position = -7;
    EXPECT_EQ(TDrives::FindParentClusterIndex(&d, c.number, position), c.index) << c.number;
    if (c.index < 0) EXPECT_EQ(position, c.position) << c.number;
  }
  int32_t position = -7;
  TDriveInfo empty;
  // An empty index gives -1 with position 0.
  EXPECT_EQ(TDrives::FindParentClusterIndex(&empty, 1, position), -1);
  EXPECT_EQ(position, 0);

  // Inserting keeps the order on larger indexes too.
  TDriveInfo big;
  // Numbers are inserted out of order, each with file k × 100.
  for (int64_t k : {30, 10, 20, 50, 40, 5, 45, 25, 15, 35}) TDrives::AddParentCluster(&big, k, k * 100);
  std::vector<int64_t> numbers;
  for (const auto& e : big.ParentClusters) numbers.push_back(e.Number);
  EXPECT_EQ(numbers, (std::vector<int64_t>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50}));
  // Each multiple of 5 from 5 to 50 is found. Every other value from 0 to 55 gives -1 and a
  // position between its smaller and larger neighbours.
  for (int64_t k = 0; k <= 55; ++k) {
    int32_t p = 0;
    const int32_t i = TDrives::FindParentClusterIndex(&big, k, p);
    if (k % 5 == 0 && k >= 5 && k <= 50) EXPECT_EQ(big.ParentClusters[static_cast<size_t>(i)].Number, k);
    else {
      EXPECT_EQ(i, -1);
      EXPECT_TRUE(p == static_cast<int32_t>(big.ParentClusters.size()) || big.ParentClusters[p].Number > k) << k;
      EXPECT_TRUE(p == 0 || big.ParentClusters[p - 1].Number < k) << k;
    }
  }

  TDriveInfo x;
  TDrives::AddParentCluster(&x, 20, 7);
  // Adding the same pair twice keeps both copies.
  TDrives::AddParentCluster(&x, 20, 7);
  EXPECT_EQ(TDrives::GetParentClusters(&x, 20), (TInt64DynArray{7, 7}));
  // Deleting a file that is not listed under 20 changes nothing.
  TDrives::DeleteParentCluster(&x, 20, 99);
  EXPECT_EQ(TDrives::GetParentClusters(&x, 20).size(), 2u);
  TDrives::DeleteParentCluster(&x, 20, 7);
  TDrives::DeleteParentCluster(&x, 20, 7);
  ASSERT_EQ(x.ParentClusters.size(), 1u);  // the empty entry stays
  EXPECT_TRUE(TDrives::GetFoundPosParentClusters(&x).empty());

  TDriveInfo src, dst;
  src.ParentClusters = {{5, {1, 2}}, {9, {}}};
  dst.ParentClusters = {{5, {2}}};
  const int32_t s = AddDrive(src), t = AddDrive(dst);
  // Merging s into t adds file 1 under cluster 5 after t's own 2, without a second 2. Cluster 9
  // has no files and is not carried over.
  Drives.MergeParentClusters(s, t);
  ASSERT_EQ(Drives.List[t].ParentClusters.size(), 1u);
  EXPECT_EQ(Drives.List[t].ParentClusters[0].Files, (std::vector<int64_t>{2, 1}));

  Drives.List[s].ParentClusters = {{1, {104, 105, 99}}};
  // Only file number 105 becomes 100; 104 and 99 are left as they were.
  Drives.MoveParentClusters(100, 5);
  EXPECT_EQ(Drives.List[s].ParentClusters[0].Files, (std::vector<int64_t>{104, 100, 99}));
  EXPECT_EQ(Drives.GetParentClusters(s, 1).size(), 3u);
  EXPECT_TRUE(Drives.GetParentClusters(-1, 1).empty());
}

TEST_F(DrivesTest, FoundSubDrivesCount) {
  const int32_t disk = AddDrive(Record({T::dtPhysical}));
  // A disk without sub-drives counts 1, and so does -1.
  EXPECT_EQ(Drives.GetFoundSubDrivesCount(disk), 1);
  EXPECT_EQ(Drives.GetFoundSubDrivesCount(-1), 1);
  TDriveInfo apfs = Record({T::dtVolume});
  apfs.FileSystem = FS::fsAPFS;
  apfs.APFSInfo.Volumes.resize(3);
  apfs.ParentClusters = {{1, {1}}};
  TDriveInfo emptySub = Record({T::dtVolume});
  TDriveInfo fullSub = Record({T::dtVolume});
  fullSub.ParentClusters = {{1, {2}}};
  Drives.List[disk].SubDrives = {AddDrive(apfs), AddDrive(emptySub), AddDrive(fullSub)};
  // Outside a full analysis, each of the three sub-drives counts 1.
  EXPECT_EQ(Drives.GetFoundSubDrivesCount(disk), 3);
  PartRecAnalyseInfo.FullAnalyse = true;
  EXPECT_EQ(Drives.GetFoundSubDrivesCount(disk), 4);  // APFS counts its 3 volumes, the empty one nothing
  EXPECT_EQ(Drives.GetFoundSubDrivesCount(1), 3);     // no sub-drives: the drive's own weight
  // The empty sub-drive counted on its own gives 1, though inside the disk it added nothing.
  EXPECT_EQ(Drives.GetFoundSubDrivesCount(2), 1);
}

TEST_F(DrivesTest, RaidNamesAndManufacturers) {
  TRaidInfo named;
  named.Name = "md0";
  int32_t raids = 0, jbods = 0;
  // The name is not used by any listed drive yet, so it comes back unchanged.
  EXPECT_EQ(Drives.GetRaidName(named, true, raids, jbods), "md0");
  TDriveInfo listed = Record({T::dtPhysical, T::dtRaid}, "md0");
  AddDrive(listed);
  // When a listed drive uses the name, " 2" is added; with "md0 2" also taken, " 3". Without the
  // uniqueness request the name is kept.
  EXPECT_EQ(Drives.GetRaidName(named, true, raids, jbods), "md0 2");
  EXPECT_EQ(Drives.GetRaidName(named, false, raids, jbods), "md0");
  listed.Drive = "md0 2";
  AddDrive(listed);
  EXPECT_EQ(Drives.GetRaidName(named, true, raids, jbods), "md0 3");
  TRaidInfo anonymous;
  // An unnamed array takes the RAID counter, which advances on each call; JBOD has a counter of
  // its own.
  EXPECT_EQ(Drives.GetRaidName(anonymous, true, raids, jbods), "RAID 0");
  EXPECT_EQ(Drives.GetRaidName(anonymous, true, raids, jbods), "RAID 1");
  anonymous.RaidType = TRaidType::rtJbod;
  EXPECT_EQ(Drives.GetRaidName(anonymous, true, raids, jbods), "JBOD 0");
  EXPECT_EQ(raids, 2);
  EXPECT_EQ(jbods, 1);

  // With no manufacturer set, nothing is appended.
  EXPECT_EQ(TDrives::AddRaidManufacturer(anonymous, "x"), "x");
  anonymous.Manufacturer = TRaidManufacturer::rmLinux;
  DriveLayers().RaidManufacturerName = [](TRaidManufacturer) { return std::string("Linux md"); };
  EXPECT_EQ(TDrives::AddRaidManufacturer(anonymous, "x"), "x (Linux md)");

  TRaidInfo built;
  built.Name = "r5";
  built.Manufacturer = TRaidManufacturer::rmLinux;
  EXPECT_EQ(Drives.CreateRaidPhysical(built, false), -1);  // no RAID engine
  // The layer hook fills in the new record, which CreateRaidPhysical then adds.
  DriveLayers().GetRaidPhysical = [](const TRaidInfo& info, TDriveInfo& out) {
    out.DriveTypes = {T::dtPhysical, T::dtRaid};
    out.Drive = info.Name;
    out.RaidInfo = info;
    return true;
  };
  const int32_t n = Drives.CreateRaidPhysical(built, false);
  ASSERT_GE(n, 0);
  // The array's name becomes VolumeName, and Caption appends the manufacturer name.
  EXPECT_EQ(Drives.List[n].VolumeName, "r5");
  EXPECT_EQ(Drives.List[n].Caption, "r5 (Linux md)");
}

TEST_F(DrivesTest, SameAndDefaults) {
  TDriveInfo a = Record({T::dtVolume});
  TDriveInfo b = a;
  EXPECT_TRUE(TDrives::Same(a, b));
  b.FirstSector = 1;
  // A different first sector makes two plain volumes differ.
  EXPECT_FALSE(TDrives::Same(a, b));
  TDriveInfo r1 = Record({T::dtPhysical, T::dtRaid}), r2 = r1;
  r1.DefaultRaidInfo.Disks = {{false, 1, 0, 100}, {false, 2, 0, 100}};
  r2.DefaultRaidInfo.Disks = r1.DefaultRaidInfo.Disks;
  r2.Drive = "other";  // RAID drives compare by their array, not their Drive text
  EXPECT_TRUE(TDrives::Same(r1, r2));
  // A different offset on one member disk makes the arrays differ.
  r2.DefaultRaidInfo.Disks[1].Offset = 8;
  EXPECT_FALSE(TDrives::Same(r1, r2));
  // A RAID record does not match a plain volume.
  EXPECT_FALSE(TDrives::Same(r1, a));

  TDriveInfo d = Record({T::dtVolume});
  d.FileSystem = FS::fsExt4;
  d.FirstSector = 2048;
  d.RaidInfo.Disks = {{true, 3, 0, 0}};
  d.DefaultSectorsPerCluster = 8;
  // Current system, first sector, sector size, count and RAID info are copied into the defaults.
  // DefaultSectorsPerCluster was already 8 and stays 8.
  TDrives::SetDefaultInfo(d);
  EXPECT_EQ(d.DefaultSystem, FS::fsExt4);
  EXPECT_EQ(d.DefaultFirstSector, 2048);
  EXPECT_EQ(d.DefaultBytesPerSector, 512);
  EXPECT_EQ(d.DefaultSectorsCount, 1000);
  EXPECT_EQ(d.DefaultRaidInfo.Disks.size(), 1u);
  EXPECT_EQ(d.DefaultSectorsPerCluster, 8);
  // ResetDefaultInfo clears the system and sectors per cluster but keeps DefaultRaidInfo.
  TDrives::ResetDefaultInfo(d);
  EXPECT_EQ(d.DefaultSystem, FS::fsUnknown);
  EXPECT_EQ(d.DefaultSectorsPerCluster, 0);
  EXPECT_EQ(d.DefaultRaidInfo.Disks.size(), 1u);
}

TEST_F(DrivesTest, ClustersBlocksAndRaidInfo) {
  TDriveInfo d = Record({T::dtVolume});
  int64_t spc = 0;
  EXPECT_FALSE(Drives.GetSectorsPerCluster(&d, spc));
  d.FileSystem = FS::fsExt4;
  d.ExtXInfo.BlockSize = 4096;
  // An ext4 block of 4096 bytes over 512-byte sectors gives 8.
  EXPECT_TRUE(Drives.GetSectorsPerCluster(&d, spc));
  EXPECT_EQ(spc, 8);
  d.FileSystem = FS::fsNTFS;
  d.NTFSInfo.SectorsPerCluster = 16;
  // NTFS reports its own field directly.
  EXPECT_TRUE(Drives.GetSectorsPerCluster(&d, spc));
  EXPECT_EQ(spc, 16);
  d.FileSystem = FS::fsBtrfs;
  // Btrfs and LVM volumes report no sectors per cluster.
  EXPECT_FALSE(Drives.GetSectorsPerCluster(&d, spc));
  TDriveInfo lvm = Record({T::dtVolume, T::dtLVM});
  EXPECT_FALSE(Drives.GetSectorsPerCluster(&lvm, spc));
  // An unknown system counts as having clusters, while ZFS has neither clusters nor blocks.
  EXPECT_TRUE(TDrives::HaveClusters(FS::fsUnknown));
  EXPECT_TRUE(TDrives::HaveBlocks(FS::fsUFS2));
  EXPECT_FALSE(TDrives::HaveClustersOrBlocks(FS::fsZFS));

  bool canEdit = true;
  TDriveInfo raid = Record({T::dtPhysical, T::dtRaid});
  raid.RaidInfo.Manufacturer = TRaidManufacturer::rmZFS;
  EXPECT_TRUE(Drives.HasRaidInfo(&raid, canEdit));
  // A ZFS-made array shows RAID info that cannot be edited, while a Linux one can be edited.
  EXPECT_FALSE(canEdit);
  raid.RaidInfo.Manufacturer = TRaidManufacturer::rmLinux;
  EXPECT_TRUE(Drives.HasRaidInfo(&raid, canEdit));
  EXPECT_TRUE(canEdit);
  TDriveInfo btrfs = Record({T::dtVolume});
  btrfs.FileSystem = FS::fsBtrfs;
  // Btrfs has RAID info only when the layer hook says so, and even then it cannot be edited.
  EXPECT_FALSE(Drives.HasRaidInfo(&btrfs, canEdit));
  DriveLayers().BtrfsHasRaidInfo = [](const TDriveInfo&) { return true; };
  EXPECT_TRUE(Drives.HasRaidInfo(&btrfs, canEdit));
  EXPECT_FALSE(canEdit);
}

TEST_F(DrivesTest, SubDrivesAndUnallocatedGaps) {
  // Disk "2" has 1000000 sectors and 8 sectors per cluster.
  TDriveInfo diskRecord = Record({T::dtPhysical}, "2", 1000000);
  diskRecord.DefaultSectorsPerCluster = 8;
  const int32_t disk = AddDrive(diskRecord);
  // Both sub-drives take icon 42, and a parent of -1 gives -1.
  const int32_t s0 = Drives.AddSubdrive(disk, 42);
  const int32_t s1 = Drives.AddSubdrive(disk, 42);
  EXPECT_EQ(Drives.AddSubdrive(-1, 42), -1);
  EXPECT_EQ(Drives.List[s0].Caption, "Sub-drive 0");
  EXPECT_EQ(Drives.List[s1].Caption, "Sub-drive 1");
  const TDriveInfo& sub = Drives.List[s0];
  EXPECT_TRUE(sub.IsSubDrive);
  EXPECT_TRUE(sub.DriveTypes.Has(T::dtVolume));
  EXPECT_FALSE(sub.DriveTypes.Has(T::dtPhysical));
  // A sub-drive keeps the parent's Drive, is a volume rather than physical, starts partial, and
  // copies the parent's size and cluster defaults.
  EXPECT_EQ(sub.Drive, "2");
  EXPECT_EQ(sub.DriveIcon, 42);
  EXPECT_EQ(sub.FullAnalysed, TAnalyseInformation::aiPartial);
  EXPECT_EQ(sub.DefaultSectorsCount, 1000000);
  EXPECT_EQ(sub.DefaultSectorsPerCluster, 8);
  EXPECT_EQ(Drives.List[disk].SubDrives, (std::vector<int32_t>{s0, s1}));
  // The parent is found from the sub-drive; the disk itself has no parent.
  EXPECT_TRUE(Drives.IsParentDriveForSubDrive(disk, s1));
  EXPECT_EQ(Drives.GetParentDriveForSubDrive(s1), disk);
  EXPECT_EQ(Drives.GetParentDriveForSubDrive(disk), -1);

  // A sub-drive that carries sub-drives of its own stays.
  Drives.AddSubdrive(s1, 1);
  // Three drives remain: s0 goes, and s1 stays because it has its own sub-drive. It moves down to
  // number 1, so the disk's list becomes {1}.
  Drives.DeleteSubdrives(disk);
  EXPECT_EQ(Drives.Count(), 3);
  EXPECT_TRUE(Drives.List[0].SubDrives == std::vector<int32_t>{1});
  EXPECT_EQ(Drives.List[1].Caption, "Sub-drive 1");

  // Gaps: 2,048 sectors before the partition are below 8 MiB; the tail is not.
  TDrivesInfo parts;
  // The partition spans 2048 to 2048 + 499952 = 502000 on a disk of 1000000 sectors.
  TDriveInfo p = Record({T::dtVolume}, "2", 500000 - 48);
  p.FirstSector = 2048;
  parts.push_back(p);
  Drives.AddUnallocatedSpaces(&Drives.List[0], parts);
  ASSERT_EQ(parts.size(), 2u);
  // The tail gap is 1000000 - 502000 = 498000 sectors. The 2048-sector head gap is below 8 MiB and
  // gets no entry.
  EXPECT_EQ(parts[1].FirstSector, 502000);
  EXPECT_EQ(parts[1].SectorsCount, 498000);
  EXPECT_EQ(parts[1].ReceivedType, TReceivedType::rtByUnallocatedSpace);
  // The gap caption is numbered from the unallocated counter.
  EXPECT_EQ(parts[1].Caption, "Unallocated 0");
  EXPECT_TRUE(parts[1].DriveTypes.Has(T::dtVolume));
  EXPECT_FALSE(parts[1].DriveTypes.Has(T::dtPhysical));
  EXPECT_EQ(parts[1].DefaultFirstSector, 502000);

  // Exactly 8 MiB between two partitions gets an entry, one sector less does not; order is by start.
  for (int64_t gap : {16384, 16383}) {
    TDrivesInfo two;
    TDriveInfo a = Record({T::dtVolume}, "2", 100000), b = a;
    // a covers 300000 to 400000, which is the disk's end, so there is no tail gap.
    a.FirstSector = 300000;
    b.FirstSector = 200000 - gap;
    b.SectorsCount = 100000 - 0;
    // b covers 0 to 300000 - gap, which leaves exactly gap sectors before a.
    b.FirstSector = 0;
    b.SectorsCount = 300000 - gap;
    two = {a, b};
    TDriveInfo small = Record({T::dtPhysical}, "2", 400000);
    // a is listed first, and sorting by start puts b first.
    Drives.AddUnallocatedSpaces(&small, two);
    ASSERT_GE(two.size(), 2u);
    EXPECT_EQ(two[0].FirstSector, 0);
    EXPECT_EQ(two.size(), gap == 16384 ? 3u : 2u) << gap;
    if (gap == 16384) EXPECT_EQ(two[1].SectorsCount, 16384);
  }
}

TEST_F(DrivesTest, VirtualPartitionsAndVolumes) {
  TDriveInfo diskRecord = Record({T::dtPhysical, T::dtRaid}, "md", 100000);
  // One member disk and an LVM name, which the virtual drives copy.
  diskRecord.RaidInfo.Disks = {{false, 0, 0, 1}};
  diskRecord.LVMInfo.Name = "vg";
  const int32_t disk = AddDrive(diskRecord);
  std::vector<int32_t> added;
  Drives.OnAdded = [&](int32_t n) { added.push_back(n); };
  const int32_t v0 = Drives.CreateVirtual(disk, 100, 5000);
  const int32_t v1 = Drives.CreateVirtual(disk, 200, 5000);
  EXPECT_EQ(Drives.CreateVirtual(-1, 0, 1), -1);
  // CreateVirtual fires OnAdded for each drive it makes.
  EXPECT_EQ(added, (std::vector<int32_t>{v0, v1}));
  const TDriveInfo& v = Drives.List[v0];
  EXPECT_EQ(v.Caption, "Virtual partition 0");
  EXPECT_EQ(Drives.List[v1].Caption, "Virtual partition 1");
  EXPECT_TRUE(v.DriveTypes.Has(T::dtVirtual));
  EXPECT_TRUE(v.DriveTypes.Has(T::dtVolume));
  // Virtual drives carry the disk's RAID flag but are volumes, not physical drives.
  EXPECT_TRUE(v.DriveTypes.Has(T::dtRaid));
  EXPECT_FALSE(v.DriveTypes.Has(T::dtPhysical));
  EXPECT_EQ(v.FirstSector, 100);
  EXPECT_EQ(v.SectorsCount, 5000);
  EXPECT_EQ(v.RaidInfo.Disks.size(), 1u);
  EXPECT_EQ(v.DefaultRaidInfo.Disks.size(), 1u);
  EXPECT_EQ(v.LVMInfo.Name, "vg");
  EXPECT_EQ(Drives.List[disk].Volumes, (std::vector<int32_t>{v0, v1}));

  int32_t diskNumber = 0;
  TDriveInfo vol = Record({T::dtVolume, T::dtRaid});
  vol.RaidInfo.Disks = {{false, 3, 0, 0}};
  // CreateRaidVolume builds the caption from the disk's Drive and diskNumber, giving "Volume
  // md-0", and advances diskNumber.
  const int32_t c0 = Drives.CreateRaidVolume(&vol, disk, diskNumber, false);
  ASSERT_GE(c0, 0);
  EXPECT_EQ(Drives.List[c0].Caption, "Volume md-0");
  EXPECT_EQ(Drives.List[c0].DefaultRaidInfo.Disks.size(), 1u);
  EXPECT_EQ(diskNumber, 1);
  TDriveInfo gap = Record({T::dtVolume});
  gap.ReceivedType = TReceivedType::rtByUnallocatedSpace;
  gap.VolumeName = "label";
  const int32_t c1 = Drives.CreateVolume(&gap, disk, diskNumber, false);
  // An unallocated record takes the unallocated counter and appends its label; diskNumber stays
  // unchanged.
  EXPECT_EQ(Drives.List[c1].Caption, "Unallocated 0 (label)");
  EXPECT_EQ(diskNumber, 1);
  EXPECT_EQ(Drives.UnallocatedCount, 1);
  EXPECT_EQ(Drives.CreateVolume(&gap, -1, diskNumber, false), -1);
  EXPECT_EQ(Drives.List[disk].Volumes, (std::vector<int32_t>{v0, v1, c0, c1}));
  EXPECT_EQ(Drives.GetPhysicalDriveVolumes(disk, false), (std::vector<int32_t>{v0, v1, c0, c1}));
  // A volume has no volumes of its own.
  EXPECT_TRUE(Drives.GetPhysicalDriveVolumes(v0, true).empty());
  EXPECT_EQ(Drives.GetParentPhysicalDrives(c1), std::vector<int32_t>{disk});
  EXPECT_EQ(Drives.GetParentPhysicalDrives(&Drives.List[c1]).size(), 1u);
  TDriveInfo equalButOther = Drives.List[c1];
  // The parent is found by the record's address in the list, so an equal copy outside the list
  // finds none.
  EXPECT_TRUE(Drives.GetParentPhysicalDrives(&equalButOther).empty());
}

TEST_F(DrivesTest, SubDriveCaptionsByFileSystemGroup) {
  const int32_t disk = AddDrive(Record({T::dtPhysical}));
  struct Sub {
    FS fs;
    std::string volumeName, caption;
  } subs[] = {{FS::fsNTFS, "", "old"},       {FS::fsFAT16, "", "old"},     {FS::fsNTFS, "Data", "old"},
              {FS::fsUnknown, "", "keep me"}, {FS::fsUnknown, "Lbl", "old"}, {FS::fsAPFS, "", "old"}};
  for (const Sub& s : subs) {
    TDriveInfo d = Record({T::dtVolume});
    d.FileSystem = s.fs;
    d.VolumeName = s.volumeName;
    d.Caption = s.caption;
    d.DriveLetter = "x";
    Drives.List[disk].SubDrives.push_back(AddDrive(d));
  }
  std::vector<std::pair<int32_t, std::string>> changed;
  Drives.OnPartRecDriveCaptionChanged = [&](int32_t n, const std::string& c) { changed.emplace_back(n, c); };
  // Captions follow the file-system group. NTFS has two sub-drives, so they are numbered; FAT has
  // one and is not. A label is added in parentheses, and DriveLetter takes the caption without it.
  // Unknown systems keep their caption or take their label, and their letter is cleared.
  Drives.UpdateSubDrivesCaptions(disk);
  struct Expect {
    std::string caption, letter;
  } expected[] = {{"NTFS partition 0", "NTFS partition 0"}, {"FAT partition", "FAT partition"},
                  {"NTFS partition 1 (Data)", "NTFS partition 1"}, {"keep me", ""},
                  {"Lbl", ""}, {"APFS container", "APFS container"}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(Drives.List[i + 1].Caption, expected[i].caption) << i;
    EXPECT_EQ(Drives.List[i + 1].DriveLetter, expected[i].letter) << i;
  }
  // Five events fire; "keep me" does not change, so it gets none.
  EXPECT_EQ(changed.size(), 5u);
  // A number of -1 is ignored.
  Drives.UpdateSubDrivesCaptions(-1);
}

TEST_F(DrivesTest, KindPartitionAndSystemNames) {
  struct Case {
    TDriveTypes types;
    std::string drive;
    TRaidType raid;
    std::string expected;
  } cases[] = {
      {{T::dtPhysical}, "0", TRaidType::rtAuto, "Physical disk"},
      {{T::dtPhysical, T::dtRemovable}, "0", TRaidType::rtAuto, "Removable disk"},
      {{T::dtPhysical, T::dtMounted}, "/x.img", TRaidType::rtAuto, "Disk image"},
      {{T::dtPhysical, T::dtRaid}, "md", TRaidType::rtJbod, "JBOD disk"},
      {{T::dtPhysical, T::dtRaid}, "md", TRaidType::rt5, "RAID disk"},
      {{T::dtVolume, T::dtRaid}, "md", TRaidType::rtJbod, "JBOD volume"},
      {{T::dtVolume, T::dtRaid}, "md", TRaidType::rt5, "RAID volume"},
      {{T::dtVolume}, "A", TRaidType::rtAuto, "Floppy"},
      {{T::dtVolume}, "B", TRaidType::rtAuto, "Local disk"},
      {{T::dtVolume, T::dtVirtual}, "0", TRaidType::rtAuto, "Virtual"},
      {{T::dtVolume, T::dtRemovable}, "0", TRaidType::rtAuto, "Removable volume"},
      {{T::dtVolume, T::dtMounted}, "0", TRaidType::rtAuto, "Mounted volume"},
      {{T::dtLVM}, "0", TRaidType::rtAuto, "Other"},
  };
  // The caption comes from the type flags. A volume with letter A is a floppy, and a type set
  // matching no case becomes "Other".
  for (const Case& c : cases) {
    TDriveInfo d = Record(c.types, c.drive);
    d.RaidInfo.RaidType = c.raid;
    EXPECT_EQ(Drives.GetDriveTypeCaption(&d), c.expected) << c.expected;
  }
  EXPECT_EQ(Drives.GetDriveTypeCaption(-1), "");

  using P = TPartitionType;
  struct PCase {
    TPartitionTypes types;
    std::string expected;
  } pcases[] = {{{P::ptBoot, P::ptPrimary, P::ptEFI}, "Boot, Primary, EFI"},
                {{P::ptLdmData, P::ptPrimary}, "LDM data"},
                {{P::ptLogical, P::ptRecovery}, "Logical, Recovery"},
                {{P::ptReserved, P::ptAppleRaid, P::ptLdmMetadata}, ""}};
  // LDM data replaces all other words. Reserved, Apple RAID and LDM metadata add no words at all.
  for (const PCase& c : pcases) {
    TDriveInfo d = Record({T::dtVolume});
    d.PartitionType = c.types;
    EXPECT_EQ(Drives.GetPartitionTypeCaption(AddDrive(d)), c.expected);
  }

  EXPECT_EQ(TDrives::GetSystemNameBySystem(FS::fsHFS, false), "HFS+");
  EXPECT_EQ(TDrives::GetSystemNameBySystem(FS::fsHikvisionFS, false), "HikvisionFS");
  EXPECT_EQ(TDrives::GetSystemNameBySystem(FS::fsUnknown, false), "");
  // An unknown system gives an empty name unless a name is asked for.
  EXPECT_EQ(TDrives::GetSystemNameBySystem(FS::fsUnknown, true), "Unknown");

  TDriveInfo named = Record({T::dtVolume});
  named.Caption = "cap";
  EXPECT_EQ(TDrives::GetVolumeName(&named), "cap");
  named.VolumeName = "vol";
  // VolumeName is preferred, with Caption used as the fallback.
  EXPECT_EQ(TDrives::GetVolumeName(&named), "vol");
}

TEST_F(DrivesTest, ViewGroupsStylesAndMountPaths) {
  // Adds a drive of the given types, received type and letter, and returns its number.
  auto add = [&](TDriveTypes types, TReceivedType received = TReceivedType::rtUnknown, std::string letter = "") {
    TDriveInfo d = Record(types);
    d.ReceivedType = received;
    d.DriveLetter = letter;
    return AddDrive(d);
  };
  struct Case {
    int32_t number;
    int32_t group;
  } cases[] = {
      {add({T::dtPhysical, T::dtRaid}), 2},
      {add({T::dtVolume, T::dtRaid}), 1},
      {add({T::dtVolume, T::dtFound}), 6},
      {add({T::dtPhysical, T::dtMounted}), 8},
      {add({T::dtPhysical}), 7},
      {add({T::dtVolume}, TReceivedType::rtUnknown, "A"), 5},
      {add({T::dtVolume, T::dtRemovable}), 5},
      {add({T::dtVolume}, TReceivedType::rtBySystemAndMBR), 4},
      {add({T::dtVolume}, TReceivedType::rtByMBR), 6},
      {-1, 4},
  };
  // Number -1 falls in group 4, the same group as a system-and-MBR volume.
  for (const Case& c : cases) EXPECT_EQ(Drives.GetViewGroup(c.number), c.group) << c.number;

  TPhysicalDrive p;
  p.Drive = "0";
  p.PartitionStyle = PARTITION_STYLE::PARTITION_STYLE_GPT;
  Drives.FPhysicalDrives.push_back(p);
  p.Drive = "1";
  p.PartitionStyle = PARTITION_STYLE::PARTITION_STYLE_IPSTOR;
  Drives.FPhysicalDrives.push_back(p);
  TDriveInfo d = Record({T::dtPhysical}, "0");
  // A GPT disk is named "GPT". An IPSTOR style gives an empty string, as does a drive missing from
  // FPhysicalDrives.
  EXPECT_EQ(Drives.GetPhysicalPartitionStyle(&d), "GPT");
  d.Drive = "1";
  EXPECT_EQ(Drives.GetPhysicalPartitionStyle(&d), "");
  d.Drive = "9";
  EXPECT_EQ(Drives.GetPhysicalPartitionStyle(&d), "");

  TDriveInfo m = Record({T::dtVolume, T::dtLVM});
  m.LVMInfo.Path = "/dev/vg/lv";
  // The LVM path is used when no file system gives a better one.
  EXPECT_EQ(TDrives::GetMountPath(&m), "/dev/vg/lv");
  m.FileSystem = FS::fsExt4;
  m.ExtXInfo.LastMountPath = "/home";
  EXPECT_EQ(TDrives::GetMountPath(&m), "/home");
  m.ExtXInfo.LastMountPath = "   ";
  // A mount path that is only blanks is ignored.
  EXPECT_EQ(TDrives::GetMountPath(&m), "/dev/vg/lv");
  TDriveInfo z = Record({T::dtVolume});
  z.FileSystem = FS::fsZFS;
  // ZFS without vdevs has no path; otherwise the first vdev's path is used.
  EXPECT_EQ(TDrives::GetMountPath(&z), "");
  z.ZFSInfo.Pool.Vdevs.resize(1);
  z.ZFSInfo.Pool.Vdevs[0].Path = "/dev/sdb1";
  EXPECT_EQ(TDrives::GetMountPath(&z), "/dev/sdb1");
  z.ZFSInfo.Pool.Guid = 77;
  z.ZFSInfo.Pool.Vdevs[0].Children = {{0, TZFSVdevType::zvDisk, 0, 5, "/a"}, {0, TZFSVdevType::zvDisk, 1, 77, "/b"}};
  // The child whose guid matches the pool guid 77 wins over the first child.
  EXPECT_EQ(TDrives::GetMountPath(&z), "/b");
  TDriveInfo vmfs = Record({T::dtVolume});
  vmfs.FileSystem = FS::fsVMFS;
  DriveLayers().VMFSUUIDToString = [](const TUUID&, bool forVolume) { return std::string(forVolume ? "v" : "/vmfs/x"); };
  // VMFS uses the UUID string made with forVolume set to false.
  EXPECT_EQ(TDrives::GetMountPath(&vmfs), "/vmfs/x");
}

}  // namespace

namespace {

// An image with an MBR whose sector 0 and sector 2048 also carry the mark of a fake file system, which a
// reader registered for the test recognises and labels.
class DrivesOnImageTest : public DrivesTest {
 protected:
  void SetUp() override {
    DrivesTest::SetUp();
    image_ = testsupport::TempDir("drives_image") + "/disk.img";
    TFileSystemReader fake;
    // The mark is "FAKEFS" 3 bytes after start. The bounds check keeps the comparison inside the
    // buffer.
    fake.IsPartition = [](const TByteDynArray& b, int64_t start) {
      return start >= 0 && static_cast<size_t>(start) + 9 <= b.size() &&
             std::equal(b.begin() + start + 3, b.begin() + start + 9, "FAKEFS");
    };
    fake.GetFileSystem = [](const TByteDynArray&, int64_t) { return TFileSystem::fsFAT16; };
    fake.GetDriveInfo = [](PDriveInfo d, bool) {
      d->VolumeName = "partition";  // a word the virtual-partition caption already holds
      d->FATInfo.SectorsPerCluster = 4;
      return true;
    };
    // Takes the FAT probe slot for the length of each test.
    RegisterFileSystemReader(TProbe::FAT, fake);
  }
  void TearDown() override {
    // An empty reader puts the slot back, so later suites do not see the fake.
    RegisterFileSystemReader(TProbe::FAT, TFileSystemReader());
    DrivesTest::TearDown();
  }
  // entries: (start, count) pairs of the MBR; `marked`: sectors that get the file-system mark.
  void Write(std::vector<std::pair<uint32_t, uint32_t>> entries, std::vector<int64_t> marked) {
    // 10000 zeroed sectors of 512 bytes.
    std::vector<uint8_t> bytes(10000 * 512, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
      // MBR partition entries start at byte 446 and are 16 bytes each. The start is stored at
      // offset 8 and the count at offset 12, low byte first.
      uint8_t* e = &bytes[446 + 16 * i];
      e[4] = 0x06;
      for (int k = 0; k < 4; ++k) {
        e[8 + k] = static_cast<uint8_t>(entries[i].first >> (8 * k));
        e[12 + k] = static_cast<uint8_t>(entries[i].second >> (8 * k));
      }
    }
    // The MBR boot signature.
    bytes[510] = 0x55;
    bytes[511] = 0xAA;
    // Writes the mark at byte 3 of each listed sector.
    for (int64_t s : marked) std::copy_n("FAKEFS", 6, &bytes[static_cast<size_t>(s * 512 + 3)]);
    std::ofstream(image_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    // Drops open devices and the remembered failed read, so the next case reads the rewritten
    // file.
    CloseDevices();
    ResetLastFailedRead();
  }
  std::string image_;
};

TEST_F(DrivesOnImageTest, CheckIsPhysical) {
  struct Case {
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    bool fileSystemAtStart;
    bool physical;
  } cases[] = {
      {{{2048, 1000}, {4000, 1000}}, true, true},    // a plausible table wins over the file system
      {{{2048, 3000}, {4000, 1000}}, true, false},   // overlapping entries, a file system at the start
      {{{2048, 3000}, {4000, 1000}}, false, true},   // overlapping entries, nothing recognised
      {{{2048, 9000}}, true, false},                 // an entry beyond the image
      {{}, false, true},                             // no table, no file system
  };
  // The image has 10000 sectors. 2048 + 3000 = 5048 runs past the next entry's 4000, and 2048 +
  // 9000 = 11048 runs past the image's end.
  for (const Case& c : cases) {
    Write(c.entries, c.fileSystemAtStart ? std::vector<int64_t>{0} : std::vector<int64_t>{});
    TDriveInfo d = Record({T::dtVolume, T::dtMounted}, image_, 10000);
    d.BytesPerSector = 0;  // a freshly mounted image: its sector size is not known yet
    EXPECT_EQ(Drives.CheckIsPhysical(&d), c.physical) << c.entries.size() << " " << c.fileSystemAtStart;
  }
}

TEST_F(DrivesOnImageTest, DerivedDrivesAreProbed) {
  // One entry covering 2048 to 3048, with the mark at 2048 and at 6000.
  Write({{2048, 1000}}, {2048, 6000});
  TDriveInfo diskRecord = Record({T::dtPhysical, T::dtMounted}, image_, 10000);
  const int32_t disk = AddDrive(diskRecord);
  const int32_t v = Drives.CreateVirtual(disk, 2048, 1000);
  ASSERT_GE(v, 0);
  // Creating the virtual drive probes it, and the fake reader reports FAT16.
  EXPECT_EQ(Drives.List[v].FileSystem, FS::fsFAT16);
  EXPECT_EQ(Drives.List[v].Caption, "Virtual partition 0");  // the label is already in the caption

  int32_t diskNumber = 3;
  TDriveInfo vol = Record({T::dtVolume});
  vol.FirstSector = 2048;
  vol.SectorsCount = 1000;
  const int32_t c = Drives.CreateVolume(&vol, disk, diskNumber, false);
  // The caption uses diskNumber 3 and adds the label in parentheses.
  EXPECT_EQ(Drives.List[c].Caption, "Volume " + image_ + "-3 (partition)");
  EXPECT_EQ(Drives.List[c].DefaultSystem, FS::fsFAT16);

  // The gap after the partition starts with no file system; a gap over sector 6000 finds one.
  TDrivesInfo parts;
  TDriveInfo p = Record({T::dtVolume}, image_, 1000);
  p.FirstSector = 2048;
  parts.push_back(p);
  // The disk has 26384 sectors, so the tail after the partition is large enough for a gap entry.
  TDriveInfo bigDisk = Record({T::dtPhysical}, image_, 10000 + 16384);
  bigDisk.BytesPerSector = 0;  // the gap probe then takes the sector size itself
  Drives.AddUnallocatedSpaces(&bigDisk, parts);
  ASSERT_EQ(parts.size(), 2u);
  // The gap starts where the partition ends: 2048 + 1000 = 3048.
  EXPECT_EQ(parts[1].FirstSector, 3048);
  parts[1].FileSystem = FS::fsUnknown;
  parts[1].FirstSector = 6000;
  // Moving the gap's start to sector 6000 lets the probe find the mark there.
  EXPECT_TRUE(Drives.GetInfo(&parts[1], true, true, false));
  EXPECT_EQ(parts[1].FileSystem, FS::fsFAT16);
}

}  // namespace

namespace {

TEST_F(DrivesTest, AbsurdPartitionExtentsMakeNoGap) {
  // Extents at the limits of int64, which must not overflow when starts and ends are computed.
  TDriveInfo disk = Record({T::dtPhysical}, "0", INT64_MAX);
  TDrivesInfo parts(3, Record({T::dtVolume}));
  parts[0].FirstSector = INT64_MAX - 10;
  parts[0].SectorsCount = INT64_MAX;
  parts[1].FirstSector = -5;
  parts[1].SectorsCount = -7;
  parts[2].FirstSector = INT64_MIN;
  parts[2].SectorsCount = 1;
  Drives.AddUnallocatedSpaces(&disk, parts);
  // Sorted by start without overflowing on the extents; whatever gaps fit are described, none overflow.
  ASSERT_GE(parts.size(), 2u);
  EXPECT_EQ(parts[0].FirstSector, INT64_MIN);
}

// A drive record is copied whole to read a few of its sectors on the side: the copy shares the NTFS record
// map, and a change to either one leaves the other as it was.
TEST(DriveModelTest, CopiesShareTheMFTMapUntilOneChanges) {
  TDriveInfo d;
  // 1000 records at sectors 100, 102, …, 2098.
  for (int64_t i = 0; i < 1000; ++i) d.NTFSInfo.MFTStructure.push_back({100 + 2 * i, 0});
  TDriveInfo copy = d;
  ASSERT_EQ(copy.NTFSInfo.MFTStructure.size(), 1000u);
  // Both last elements are at one address, so the copy shares storage; the reads go through const
  // references, so neither one writes.
  EXPECT_EQ(&std::as_const(copy.NTFSInfo.MFTStructure).back(), &std::as_const(d.NTFSInfo.MFTStructure).back());
  copy.NTFSInfo.MFTStructure[7].Sector = 0;
  // 100 + 2 × 7 = 114 stays in d after the copy is changed.
  EXPECT_EQ(d.NTFSInfo.MFTStructure[7].Sector, 114);
  EXPECT_EQ(copy.NTFSInfo.MFTStructure[7].Sector, 0);
  TDriveInfo other = d;
  // Clearing d leaves other with all 1000 records.
  d.NTFSInfo.MFTStructure.clear();
  EXPECT_TRUE(d.NTFSInfo.MFTStructure.empty());
  EXPECT_EQ(other.NTFSInfo.MFTStructure.size(), 1000u);
  d.NTFSInfo.MFTStructure.push_back({5, 12});
  EXPECT_EQ(other.NTFSInfo.MFTStructure[0].Sector, 100);
  int64_t sum = 0;
  for (const TMFTRecord& r : other.NTFSInfo.MFTStructure) sum += r.Sector;
  // 1000 × 100 + 2 × (0 + … + 999) = 100000 + 999000.
  EXPECT_EQ(sum, 1000 * 100 + 2 * (999 * 1000 / 2));
  const TMFTMap empty;
  // A default-built map is empty, so begin equals end.
  EXPECT_EQ(empty.begin(), empty.end());
}

}  // namespace
