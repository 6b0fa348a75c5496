// Arrays as drives of the list: the array drive record, the volumes found on an array (its own table, a
// stripe member's table, the whole array, nothing), the size and VMFS rules of a volume, adding arrays,
// captions, the member bookkeeping of drive removal and the block-order lists of the RAID wizard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/raid/raid.h"
#include "engine/volumes/detect.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/language.h"

namespace {

using T = TRaidType;
using O = TRaidBlockOrder;
using Bytes = std::vector<uint8_t>;

constexpr int64_t kSector = 512;

// Member disks of any size held in memory: only the sectors written are stored, every other reads as zeros.
class SparseDisks {
 public:
  // Installs the device reader into the global ContainerReaders and captures this. The fixture's
  // Reset replaces the readers in TearDown, so the lambda is dropped along with the object it
  // points at.
  SparseDisks() {
    ContainerReaders().Device = [this](const std::string& drive, uint64_t start, uint64_t count, void* buffer,
                                       uint32_t bytesPerSector) -> uint32_t {
      auto it = disks_.find(drive);
      // An unknown drive, a sector size other than 512, or a start at or past the disk's end reads
      // 0 bytes.
      if (it == disks_.end() || bytesPerSector != kSector || start >= it->second.Sectors) return 0;
      // Clamps the count to the disk's end: on a 40000-sector disk, 20 sectors at 39990 become 10
      // sectors, 5120 bytes.
      count = std::min<uint64_t>(count, it->second.Sectors - start);
      auto* out = static_cast<uint8_t*>(buffer);
      // The buffer is zeroed first so unwritten sectors read as zeros. Then lower_bound walks the
      // ordered map from the first stored sector at or after start and copies only the sectors
      // inside the range.
      std::memset(out, 0, count * kSector);
      for (auto s = it->second.Data.lower_bound(start); s != it->second.Data.end() && s->first < start + count; ++s)
        std::memcpy(out + (s->first - start) * kSector, s->second.data(), kSector);
      // Only reads that reach a known disk are counted, which lets a test check that a refused
      // volume caused no read at all.
      ++reads_;
      return static_cast<uint32_t>(count * kSector);
    };
  }
  // Adds a disk of `sectors` zero sectors to the drive list; its drive number.
  int Add(int64_t sectors) {
    // Names come from this object's own disk count, so they are unique within one SparseDisks. The
    // number returned is the drive list index, which also counts drives added by others.
    const std::string name = "sparse-disk-" + std::to_string(disks_.size());
    TDriveInfo d;
    d.Drive = name;
    d.Caption = name;
    d.DriveTypes = {TDriveType::dtPhysical};
    d.BytesPerSector = kSector;
    d.SectorsCount = sectors;
    // Creating the map entry records the size with no stored sectors, so the whole new disk reads
    // as zeros.
    disks_[name].Sectors = static_cast<uint64_t>(sectors);
    Drives.List.push_back(d);
    return Drives.Count() - 1;
  }
  // Writes `bytes` from sector `sector` of drive `drive`.
  void Write(int drive, int64_t sector, const Bytes& bytes) {
    // Finds the disk through the drive list's Drive name, so `drive` must be one added by this
    // object.
    Disk& disk = disks_[Drives.List[static_cast<size_t>(drive)].Drive];
    // Stores each 512-byte slice as its own sector and replaces what was there. A short last slice
    // is padded: 8 bytes give one sector holding those 8 bytes and 504 zeros.
    for (size_t at = 0; at < bytes.size(); at += kSector, ++sector) {
      Bytes& s = disk.Data[static_cast<uint64_t>(sector)];
      s.assign(kSector, 0);
      std::memcpy(s.data(), bytes.data() + at, std::min<size_t>(kSector, bytes.size() - at));
    }
  }
  int Reads() const { return reads_; }

 private:
  // One disk: its size in sectors and the written sectors, keyed by sector number.
  struct Disk {
    uint64_t Sectors = 0;
    std::map<uint64_t, Bytes> Data;
  };
  std::map<std::string, Disk> disks_;
  int reads_ = 0;
};

// An MBR with primary partitions of FAT16 type, given as (start, count).
Bytes Mbr(std::vector<std::pair<uint32_t, uint32_t>> partitions) {
  // Follows the classic MBR layout: entry p sits at byte 446 + 16p, its byte 4 holds the partition
  // type, and bytes 8 to 15 hold start and count as little-endian 32-bit values. Entries past the
  // fourth are ignored, and 0x55 0xAA close the sector.
  Bytes b(kSector, 0);
  for (size_t p = 0; p < partitions.size() && p < 4; ++p) {
    uint8_t* e = b.data() + 446 + 16 * p;
    e[4] = 0x06;
    for (int i = 0; i < 4; ++i) {
      e[8 + i] = static_cast<uint8_t>(partitions[p].first >> (8 * i));
      e[12 + i] = static_cast<uint8_t>(partitions[p].second >> (8 * i));
    }
  }
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

// An array of `n` members of `memberSectors` sectors, each member drive `first + i`.
TRaidInfo Describe(T type, O order, int n, int64_t memberSectors, int first = 0) {
  // ClearInfo resets every field first. Each member gets drive number first + i, offset 0 and a
  // size of memberSectors × 512 bytes, with a fixed 64 KiB block. UpdateDisksCount may adjust the
  // member list before GetSize fills in Size.
  TRaidInfo info;
  TRaid::ClearInfo(info);
  info.RaidType = type;
  info.BlockOrder = order;
  info.BlockSize = 65536;
  info.DisksInGroup = n;
  for (int i = 0; i < n; ++i) info.Disks.push_back({false, first + i, 0, memberSectors * kSector});
  Raid.UpdateDisksCount(info);
  info.Size = Raid.GetSize(info);
  return info;
}

class RaidDrivesTest : public ::testing::Test {
 protected:
  // English texts are loaded because the tests compare captions such as "Drive 0" and "Unknown".
  void SetUp() override {
    Reset();
    ASSERT_TRUE(testsupport::LoadEnglishTexts());
  }
  void TearDown() override { Reset(); }
  // Clears the drive list, files, readers, layers and every callback the tests set, so no hook
  // that captures a test's locals outlives the test. The RAID layers are installed again after the
  // layers are cleared.
  static void Reset() {
    Drives.Clear();
    Drives.OnAdded = nullptr;
    Drives.IsUpdating = false;
    Files.List.clear();
    ContainerReaders() = TContainerReaders();
    ContainerLayers() = TContainerLayers();
    InstallRaidLayers();
    ResetLastFailedRead();
    Raid.OnBeforeAddRaids = nullptr;
    Raid.OnRaidsAdded = nullptr;
    Folders.OnSetBusyCursor = nullptr;
  }
};

TEST_F(RaidDrivesTest, ArrayDriveRecord) {
  // Three members of 2048 sectors leave two members' worth of data: 2 × 2048 × 512 bytes.
  TRaidInfo info = Describe(T::rt5, O::rboLeftSynchronous, 3, 2048);
  // With Size 0 the record takes its size from GetSize, so 2 MiB over 4096-byte sectors gives 256
  // sectors.
  info.Size = 0;
  info.BytesPerSector = 4096;
  const TDriveInfo d = Raid.GetRaidPhysical(info);
  EXPECT_EQ(d.Caption, "RAID 5");
  EXPECT_EQ(d.Drive, "RAID 5");
  EXPECT_EQ(d.DriveTypes, (TDriveTypes{TDriveType::dtPhysical, TDriveType::dtRaid}));
  EXPECT_EQ(d.DriveIcon, EngineIcons.DiskNormal);
  EXPECT_EQ(d.FileSystem, TFileSystem::fsUnknown);
  EXPECT_EQ(d.FirstSector, 0);
  EXPECT_EQ(d.BytesPerSector, 4096);
  EXPECT_EQ(d.SectorsCount, Raid.GetSize(info) / 4096);
  EXPECT_EQ(d.SectorsCount, 2 * 2048 * 512 / 4096);
  EXPECT_EQ(d.DefaultSectorsCount, d.SectorsCount);
  EXPECT_EQ(d.DefaultBytesPerSector, 4096);
  EXPECT_EQ(d.RaidInfo.Disks, info.Disks);
  EXPECT_EQ(d.DefaultRaidInfo.Disks, info.Disks);

  // A set Size counts; no sector size means 512.
  info.Size = 1000 * 512 + 100;
  // 512100 bytes over the default 512-byte sectors give 1000 sectors; the 100 extra bytes are
  // dropped.
  info.BytesPerSector = 0;
  const TDriveInfo e = Raid.GetRaidPhysical(info);
  EXPECT_EQ(e.BytesPerSector, 512);
  EXPECT_EQ(e.SectorsCount, 1000);
}

TEST_F(RaidDrivesTest, VolumesOfEightMiBAndMoreAreProbed) {
  SparseDisks disks;
  disks.Add(40000);
  disks.Add(40000);
  // A RAID 1 of two 40000-sector members is itself 40000 sectors.
  TDriveInfo array = Raid.GetRaidPhysical(Describe(T::rt1, O::rboNone, 2, 40000));
  TDrivesInfo result;
  const int before = disks.Reads();
  // 16383 sectors is one sector short of 8 MiB at 512 bytes, so it is refused just like a negative
  // start.
  EXPECT_FALSE(Raid.AddSubDrive(&array, 100, 16383, result, false, "small"));
  EXPECT_FALSE(Raid.AddSubDrive(&array, -1, 20000, result, false, "negative"));
  EXPECT_EQ(disks.Reads(), before) << "nothing is read for a volume that is refused";
  EXPECT_TRUE(result.empty());

  // The whitespace-only caption counts as blank, and the index is 0 because result was still
  // empty.
  ASSERT_TRUE(Raid.AddSubDrive(&array, 100, 16384, result, false, "  "));
  EXPECT_GT(disks.Reads(), before);
  ASSERT_EQ(result.size(), 1u);
  const TDriveInfo& v = result[0];
  EXPECT_EQ(v.Caption, "Drive 0") << "a blank caption gives the volume's index";
  EXPECT_EQ(v.DriveTypes, (TDriveTypes{TDriveType::dtVolume, TDriveType::dtRaid}));
  EXPECT_EQ(v.FileSystem, TFileSystem::fsUnknown);
  EXPECT_EQ(v.FirstSector, 100);
  EXPECT_EQ(v.SectorsCount, 16384);
  EXPECT_EQ(v.BytesPerSector, 512);
  EXPECT_EQ(v.RaidInfo.Status, TRaidStatus::rsUnknown);
  EXPECT_EQ(v.RaidInfo.Disks, array.RaidInfo.Disks);
  EXPECT_EQ(v.DefaultFirstSector, 100);
  EXPECT_EQ(v.DefaultSectorsCount, 16384);
  EXPECT_TRUE(v.Drive.empty());

  // Each accepted volume is appended to `result`, so this one lands at index 1.
  ASSERT_TRUE(Raid.AddSubDrive(&array, 0, 20000, result, false, " Data "));
  EXPECT_EQ(result[1].Caption, " Data ") << "a caption is kept as it is";
  // The last argument requires a file system. These zero sectors hold none, so nothing is
  // appended.
  EXPECT_FALSE(Raid.AddSubDrive(&array, 0, 20000, result, true, "")) << "no file system, and one was required";
  EXPECT_EQ(result.size(), 2u);
}

TEST_F(RaidDrivesTest, OnlyVmfsCountsOneMiBIntoTheVolume) {
  // Keeps the registered VMFS reader so the end of the test can put it back.
  const TFileSystemReader saved = FileSystemReaderOf(TProbe::VMFS);
  // The VMFS probe becomes one that matches the eight bytes FAKEVMFS at the given offset, after
  // checking that they fit in the buffer.
  RegisterFileSystemReader(TProbe::VMFS, {[](const TByteDynArray& b, int64_t start) {
                                            return start >= 0 && static_cast<size_t>(start) + 8 <= b.size() &&
                                                   std::memcmp(b.data() + start, "FAKEVMFS", 8) == 0;
                                          },
                                          nullptr, nullptr, nullptr});
  SparseDisks disks;
  disks.Add(200000);
  disks.Add(200000);
  // RAID 1 reads from the first present member, so writing only member 0 is enough. 2048 sectors
  // is 1 MiB at 512 bytes, which places each write below 1 MiB into its volume.
  TDriveInfo array = Raid.GetRaidPhysical(Describe(T::rt1, O::rboNone, 2, 200000));
  // A VMFS header 1 MiB into the volume at 4096; the FAT boot sector of a real image 1 MiB into the one at
  // 40000, and at the start of the one at 80000.
  disks.Write(0, 4096 + 2048, Bytes{'F', 'A', 'K', 'E', 'V', 'M', 'F', 'S'});
  const std::string fat = testsupport::FixtureImage("fat/fat12.img");
  ASSERT_FALSE(fat.empty());
  const std::string image = testsupport::ReadWholeFile(fat);
  const Bytes boot(image.begin(), image.begin() + 512);
  // The same boot sector 1 MiB into a volume is not found, because only VMFS is looked for there.
  // At a volume's first sector it is found as FAT12.
  disks.Write(0, 40000 + 2048, boot);
  disks.Write(0, 80000, boot);

  TDrivesInfo result;
  ASSERT_TRUE(Raid.AddSubDrive(&array, 4096, 20000, result, true, ""));
  EXPECT_EQ(result.back().FileSystem, TFileSystem::fsVMFS);
  // Finding VMFS 1 MiB in does not move the volume's start to 6144.
  EXPECT_EQ(result.back().FirstSector, 4096) << "the volume starts where it was asked to";
  EXPECT_FALSE(Raid.AddSubDrive(&array, 40000, 20000, result, true, ""));
  ASSERT_TRUE(Raid.AddSubDrive(&array, 40000, 20000, result, false, ""));
  EXPECT_EQ(result.back().FileSystem, TFileSystem::fsUnknown);
  ASSERT_TRUE(Raid.AddSubDrive(&array, 80000, 20000, result, true, ""));
  EXPECT_EQ(result.back().FileSystem, TFileSystem::fsFAT12);
  RegisterFileSystemReader(TProbe::VMFS, saved);
}

// A RAID 0 of three members whose array reads no table, while its first member holds one (a partition at
// 2048 of 1,000,000 sectors): the volume lies at 6144 with 3,000,000 sectors of the array.
TEST_F(RaidDrivesTest, StripeSetTakesItsFirstMembersTable) {
  // Members of 1002048 sectors hold the 2048-sector gap plus the table's 1,000,000-sector
  // partition.
  TRaidInfo info = Describe(T::rt0, O::rboNone, 3, 1002048);
  const Bytes table = Mbr({{2048, 1000000}});
  // The RAID reader serves the table only at sector 0 of a drive described as RAID 1. The RAID 0
  // array itself therefore reads zeros, and the table is found only when the engine reads its
  // first member that way.
  ContainerReaders().Raid = [&table](PDriveInfo drive, int64_t start, int64_t count, void* buffer) -> uint32_t {
    std::memset(buffer, 0, static_cast<size_t>(count * kSector));
    if (drive->RaidInfo.RaidType == T::rt1 && start == 0) std::memcpy(buffer, table.data(), kSector);
    return static_cast<uint32_t>(count * kSector);
  };
  const TDrivesInfo found = Raid.FindDrives(info, false);
  ASSERT_EQ(found.size(), 1u);
  // The member's figures are scaled by the three data members: 2048 × 3 = 6144 and 1,000,000 × 3 =
  // 3,000,000.
  EXPECT_EQ(found[0].FirstSector, 6144);
  EXPECT_EQ(found[0].SectorsCount, 3000000);
  EXPECT_EQ(found[0].RaidInfo.RaidType, T::rt0) << "the volume reads through the array, not the member";

  // RAID 5 scales by its data members; RAID 10 has no such fallback.
  info = Describe(T::rt5, O::rboLeftSynchronous, 3, 1002048);
  const TDrivesInfo five = Raid.FindDrives(info, false);
  ASSERT_GE(five.size(), 1u);
  // A RAID 5 of three has two data members: 2048 × 2 = 4096 and 2,000,000 sectors.
  EXPECT_EQ(five[0].FirstSector, 4096);
  EXPECT_EQ(five[0].SectorsCount, 2000000);
  EXPECT_TRUE(Raid.FindDrives(Describe(T::rt10, O::rboNone, 4, 1002048), false).empty());
}

TEST_F(RaidDrivesTest, ArrayOfZerosHasOnlyUnallocatedSpace) {
  SparseDisks disks;
  for (int i = 0; i < 3; ++i) disks.Add(32768);
  // Three members of 32768 sectors, less one member's worth of parity, leave 65536 sectors of
  // data, all of them zero.
  const TRaidInfo info = Describe(T::rt5, O::rboLeftSynchronous, 3, 32768);
  EXPECT_TRUE(Raid.FindDrives(info, false).empty());
  // Passing true adds unallocated space; here that is one piece spanning the whole array.
  const TDrivesInfo spaces = Raid.FindDrives(info, true);
  ASSERT_EQ(spaces.size(), 1u);
  EXPECT_EQ(spaces[0].ReceivedType, TReceivedType::rtByUnallocatedSpace);
  EXPECT_EQ(spaces[0].FirstSector, 0);
  EXPECT_EQ(spaces[0].SectorsCount, 65536);
  EXPECT_TRUE(spaces[0].DriveTypes.Has(TDriveType::dtRaid));
}

// A partition the table starts at sector 0 spans the whole array, whatever size the table gives it.
TEST_F(RaidDrivesTest, PartitionFromSectorZeroSpansTheArray) {
  SparseDisks disks;
  disks.Add(40000);
  disks.Add(40000);
  // The first partition claims 100 sectors from 0 and the second starts at 20000. Both members
  // hold the table, so a read from either finds it.
  const Bytes table = Mbr({{0, 100}, {20000, 16384}});
  disks.Write(0, 0, table);
  disks.Write(1, 0, table);
  const TDrivesInfo found = Raid.FindDrives(Describe(T::rt1, O::rboNone, 2, 40000), false);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].FirstSector, 0);
  // 40000 is the size of the RAID 1 array, not the 100 sectors the table gives.
  EXPECT_EQ(found[0].SectorsCount, 40000);
  EXPECT_EQ(found[1].FirstSector, 20000);
  EXPECT_EQ(found[1].SectorsCount, 16384);
}

// Random members, with and without a table signature: whatever the table walk makes of them, the search
// ends soon and lists a bounded number of volumes.
TEST_F(RaidDrivesTest, RandomArraysEndSoon) {
  SparseDisks disks;
  // A fixed seed keeps the noise identical on every run. 2048 sectors of noise cover the first 1
  // MiB of each member.
  std::mt19937 random(7);
  for (int i = 0; i < 3; ++i) {
    disks.Add(100000);
    Bytes noise(512 * 2048);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    disks.Write(i, 0, noise);
  }
  for (bool signature : {false, true}) {
    // The second pass turns member 0's first sector into random bytes ending with the MBR
    // signature, so the table walk meets random partition entries.
    if (signature) {
      Bytes first(512);
      for (uint8_t& b : first) b = static_cast<uint8_t>(random());
      first[510] = 0x55;
      first[511] = 0xAA;
      disks.Write(0, 0, first);
    }
    for (T type : {T::rt0, T::rt5}) {
      const auto start = std::chrono::steady_clock::now();
      // The limits of 64 volumes and 20 seconds bound termination; they are not expected results.
      const TDrivesInfo found = Raid.FindDrives(Describe(type, O::rboLeftSynchronous, 3, 100000), true);
      EXPECT_LT(found.size(), 64u);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
  }
}

TEST_F(RaidDrivesTest, AddRaidsAddsArraysAndVolumesWhileTheListUpdates) {
  SparseDisks disks;
  // The two member disks take drive numbers 0 and 1, so the added arrays and volumes follow from
  // index 2.
  for (int i = 0; i < 2; ++i) disks.Add(40000);
  TRaidFound found;
  found.Info = Describe(T::rt1, O::rboNone, 2, 40000);
  TDrivesInfo volumes;
  TDriveInfo array = Raid.GetRaidPhysical(found.Info);
  // The found array carries one volume at 2048, so each added array brings two drives.
  ASSERT_TRUE(Raid.AddSubDrive(&array, 2048, 20000, volumes, false, ""));
  found.Drives = volumes;

  std::vector<std::string> events;
  Raid.OnBeforeAddRaids = [&] { events.push_back("before"); };
  Raid.OnRaidsAdded = [&](int32_t n) { events.push_back("added " + std::to_string(n)); };
  Folders.OnSetBusyCursor = [&](bool busy) { events.push_back(busy ? "busy" : "idle"); };
  // Records each added index together with whether the list was updating at that moment.
  Drives.OnAdded = [&](int32_t n) { events.push_back(std::string(Drives.IsUpdating ? "updating " : "") + std::to_string(n)); };
  TRaidFound broken = found;  // no RAID engine answer for this one: CreateRaidPhysical fails
  // The same array is added twice, and the result is the number of arrays added. The events show
  // one busy/idle pair around all four additions, each made while IsUpdating is set.
  const int32_t n = Raid.AddRaids({found, found});
  EXPECT_EQ(n, 2);
  EXPECT_EQ(events, (std::vector<std::string>{"before", "busy", "updating 2", "updating 3", "updating 4", "updating 5",
                                              "idle", "added 2"}));
  EXPECT_FALSE(Drives.IsUpdating);
  ASSERT_EQ(Drives.Count(), 6);
  // The array at index 2 lists the index of its volume, 3.
  EXPECT_EQ(Drives.List[2].Volumes, (std::vector<int32_t>{3}));
  // The added arrays are captioned by count, RAID 0 then RAID 1, although both are RAID 1.
  EXPECT_EQ(Drives.List[2].Caption, "RAID 0");
  EXPECT_EQ(Drives.List[4].Caption, "RAID 1");
  EXPECT_EQ(Drives.List[3].FirstSector, 2048);
  EXPECT_EQ(Drives.List[3].DefaultRaidInfo.Disks, found.Info.Disks);
  EXPECT_TRUE(Drives.IsRaidVolume(3));

  // With GetRaidPhysical cleared from the layers, the array record cannot be made. AddRaids
  // answers -1 and adds nothing, yet still pairs busy with idle.
  DriveLayers().GetRaidPhysical = nullptr;
  events.clear();
  EXPECT_EQ(Raid.AddRaids({broken}), -1);
  EXPECT_EQ(events, (std::vector<std::string>{"before", "busy", "idle", "added -1"}));
  EXPECT_EQ(Drives.Count(), 6);
}

TEST_F(RaidDrivesTest, CaptionsOfFoundVolumes) {
  TDriveInfo d;
  d.Caption = "Drive 0";
  d.BytesPerSector = 512;
  d.SectorsCount = 20000;
  // 20000 × 512 = 10,240,000 bytes, which is 9.77 MB after dividing by 1,048,576.
  EXPECT_EQ(Raid.GetDriveCaption(d, 5), "Drive 0 (9.77 MB)") << "no file system: no count either";
  d.FileSystem = TFileSystem::fsFAT16;
  // A count of -1 leaves the file count out; 1234 is printed with a thousands separator.
  EXPECT_EQ(Raid.GetDriveCaption(d, -1), "Drive 0 FAT16 (9.77 MB)");
  EXPECT_EQ(Raid.GetDriveCaption(d, 1234), "Drive 0 FAT16 (9.77 MB, 1,234 files in the root)");
  d.Caption.clear();
  // An empty caption leaves only the file system and the size.
  EXPECT_EQ(Raid.GetDriveCaption(d, 0), "FAT16 (9.77 MB, 0 files in the root)");
}

// Drives 0 to 4, drive 4 a RAID of drives 1 and 2.
TEST_F(RaidDrivesTest, DeletedMembersAreForgotten) {
  // Default drive records, which is enough for member bookkeeping.
  for (int i = 0; i < 5; ++i) Drives.List.emplace_back();
  Drives.List[4].DriveTypes = {TDriveType::dtPhysical, TDriveType::dtRaid};
  Drives.List[4].RaidInfo.Disks = {{false, 1, 0, 0}, {false, 2, 0, 0}};
  Drives.List[4].DefaultRaidInfo = Drives.List[4].RaidInfo;
  auto members = [](int drive) {
    std::vector<int32_t> m;
    for (const TRaidDisk& d : Drives.List[static_cast<size_t>(drive)].RaidInfo.Disks) m.push_back(d.DriveNumber);
    return m;
  };
  std::vector<int32_t> updated;
  // DriveDeleted is called before the drive is erased. A member naming drive 1 becomes -1, members
  // above it drop by one, and `updated` gets 3, the array's index once drive 1 is gone.
  Raid.DriveDeleted(1, updated);
  EXPECT_EQ(members(4), (std::vector<int32_t>{-1, 1}));
  EXPECT_EQ(updated, (std::vector<int32_t>{3}));
  EXPECT_EQ(Drives.List[4].DefaultRaidInfo.Disks[0].DriveNumber, 1) << "the default copy is left alone";
  // The array still has a present member, so it may not be deleted.
  EXPECT_FALSE(Raid.CanDriveBeDeleted(4));
  Drives.List.erase(Drives.List.begin() + 1);
  updated.clear();
  // Drive 1 is now the old drive 2, so the array's last member turns -1 and the array's index
  // moves from 3 to 2.
  Raid.DriveDeleted(1, updated);
  EXPECT_EQ(members(3), (std::vector<int32_t>{-1, -1}));
  EXPECT_EQ(updated, (std::vector<int32_t>{2}));
  Drives.List.erase(Drives.List.begin() + 1);
  // With every member at -1 the array may be deleted. An index past the list's end, or a negative
  // one, may not.
  EXPECT_TRUE(Raid.CanDriveBeDeleted(2));
  EXPECT_TRUE(Raid.CanDriveBeDeleted(0)) << "a drive without members";
  EXPECT_FALSE(Raid.CanDriveBeDeleted(3));
  EXPECT_FALSE(Raid.CanDriveBeDeleted(-1));
}

// The drive list's removal asks the RAID engine: members are renumbered in the array and its volume, and
// the array with its volume goes with its last member.
TEST_F(RaidDrivesTest, RemovingMemberDrivesThroughTheDriveList) {
  SparseDisks disks;
  for (int i = 0; i < 3; ++i) disks.Add(40000);
  TRaidFound found;
  found.Info = Describe(T::rt5, O::rboLeftSynchronous, 3, 40000);
  TDriveInfo array = Raid.GetRaidPhysical(found.Info);
  // The volume goes into found.Drives so that AddRaid adds it together with the array.
  ASSERT_TRUE(Raid.AddSubDrive(&array, 2048, 20000, found.Drives, false, ""));
  // The members take drive numbers 0 to 2. The test expects 3, with the array and its volume
  // appended as drives 3 and 4.
  ASSERT_EQ(Raid.AddRaid(found, Drives, false), 3);
  ASSERT_EQ(Drives.Count(), 5);
  auto members = [](int drive) {
    std::vector<int32_t> m;
    for (const TRaidDisk& d : Drives.List[static_cast<size_t>(drive)].RaidInfo.Disks) m.push_back(d.DriveNumber);
    return m;
  };
  // Deleting member 1 renumbers member 2 to 1 in both the array, now at 2, and its volume, now at
  // 3. The array's volume list follows the move.
  Drives.Delete(1);
  ASSERT_EQ(Drives.Count(), 4);
  EXPECT_EQ(members(2), (std::vector<int32_t>{0, -1, 1}));
  EXPECT_EQ(members(3), (std::vector<int32_t>{0, -1, 1}));
  EXPECT_EQ(Drives.List[2].Volumes, (std::vector<int32_t>{3}));
  Drives.Delete(0);
  EXPECT_EQ(members(1), (std::vector<int32_t>{-1, -1, 0}));
  // Drive 0 is now the only present member; removing it takes the array and its volume along.
  Drives.Delete(0);
  EXPECT_EQ(Drives.Count(), 0) << "the array and its volume went with the last member";
}

TEST_F(RaidDrivesTest, BlockOrderLists) {
  auto captions = [](const TBlockOrderItems& items) {
    std::vector<std::string> c;
    for (const TBlockOrderItem& i : items.Items) c.push_back(i.Caption);
    return c;
  };
  const std::string sep = kBlockOrderSeparator;
  // The RAID 60 list holds one detect-automatically entry, separators with Value -1, the five
  // ordinary orders, and a last group holding rboHP at index 8. Selection 0 is the first entry.
  const TBlockOrderItems rt60 = Raid.FillBlockOrders(Raid.GetBlockOrders(T::rt60, O::rboNone, false), O::rboNone, false, true);
  EXPECT_EQ(captions(rt60), (std::vector<std::string>{"Detect automatically", sep, "Left Synchronous", "Left Asynchronous",
                                                      "Right Synchronous", "Right Asynchronous", "Left Asynchronous QP",
                                                      sep, "Hewlett Packard"}));
  EXPECT_EQ(rt60.Selected, 0);
  EXPECT_EQ(rt60.Items[1].Value, -1);
  EXPECT_EQ(rt60.Items[8].Value, static_cast<int32_t>(O::rboHP));

  // A third argument of true turns the first entry into Unknown. Choosing rboHP sets Selected to
  // that entry's index.
  const TBlockOrderItems chosen = Raid.FillBlockOrders(Raid.GetBlockOrders(T::rt60, O::rboNone, false), O::rboHP, true, true);
  EXPECT_EQ(captions(chosen).front(), "Unknown") << "unknown replaces detect automatically";
  EXPECT_EQ(chosen.Items[static_cast<size_t>(chosen.Selected)].Caption, "Hewlett Packard");
  // With no orders the list holds only Unknown or only None, depending on the third argument.
  EXPECT_EQ(captions(Raid.FillBlockOrders({}, O::rboNone, true, true)), (std::vector<std::string>{"Unknown"}));
  EXPECT_EQ(captions(Raid.FillBlockOrders({}, O::rboNone, false, true)), (std::vector<std::string>{"None"}));
  // The RAID 6 list has three separators, each opening a group that starts with
  // rboLeftSynchronousQP, rboLeftSynchronous_QRight or rboHP.
  const TBlockOrderItems six = Raid.FillBlockOrders(Raid.GetBlockOrders(T::rt6, O::rboNone, false), O::rboAreca, false, false);
  int separators = 0;
  for (size_t i = 0; i < six.Items.size(); ++i)
    if (six.Items[i].Value == -1) {
      ++separators;
      EXPECT_TRUE(six.Items[i + 1].Value == static_cast<int32_t>(O::rboLeftSynchronousQP) ||
                  six.Items[i + 1].Value == static_cast<int32_t>(O::rboLeftSynchronous_QRight) ||
                  six.Items[i + 1].Value == static_cast<int32_t>(O::rboHP))
          << six.Items[i + 1].Caption;
    }
  EXPECT_EQ(separators, 3);
  EXPECT_EQ(six.Items[static_cast<size_t>(six.Selected)].Caption, "Areca");

  // The arrow keys step over separators; elsewhere the combo box moves by itself.
  EXPECT_EQ(TRaid::BlockOrdersKeyDown(rt60.Items, 2, TComboKey::Up), 0);
  // BlockOrdersKeyDown returns the index to jump to when the next item in the key's direction is a
  // separator, and -1 otherwise. So 2 Up skips separator 1 to land on 0, while 3 Up meets no
  // separator.
  EXPECT_EQ(TRaid::BlockOrdersKeyDown(rt60.Items, 3, TComboKey::Up), -1);
  // From 6, Down skips separator 7 and lands on 8; from 0, Down skips 1 and lands on 2.
  EXPECT_EQ(TRaid::BlockOrdersKeyDown(rt60.Items, 6, TComboKey::Down), 8);
  EXPECT_EQ(TRaid::BlockOrdersKeyDown(rt60.Items, 0, TComboKey::Down), 2);
  // The answer is -1 when no separator is next, at the list's end, for other keys, from 1 Up where
  // item 0 is no separator, and for an index past the end.
  EXPECT_EQ(TRaid::BlockOrdersKeyDown(rt60.Items, 5, TComboKey::Down), -1);
  EXPECT_EQ(TRaid::BlockOrdersKeyDown(rt60.Items, 8, TComboKey::Down), -1);
  EXPECT_EQ(TRaid::BlockOrdersKeyDown(rt60.Items, 2, TComboKey::Other), -1);
  EXPECT_EQ(TRaid::BlockOrdersKeyDown(rt60.Items, 1, TComboKey::Up), -1);
  EXPECT_EQ(TRaid::BlockOrdersKeyDown(rt60.Items, 40, TComboKey::Up), -1);
}

}  // namespace
