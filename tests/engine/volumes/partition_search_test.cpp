// The partition search over a disk made by the real tools (tests/fixtures/partsearch), served from memory
// through the scripted device so that each test can damage its own copy or refuse reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"

namespace {

constexpr int64_t kSector = 512;
// Where the disk keeps its volumes, as mmls lists them; the search must report exactly these.
constexpr int64_t kFAT16 = 2048, kFAT32 = 38912, kNTFS = 110592, kExFAT = 137216, kHFS = 163840, kExt4 = 190464;
// The extended partition's tables, the 6 MiB volume after the last partition.
const int64_t kChain[] = {36864, 108544, 135168, 161792};
constexpr int64_t kSmallVolume = 217088;

struct Partition {
  int64_t Start = 0;
  int64_t Length = 0;
  std::string Description;
};

// The partitions (not the tables or gaps) of the saved mmls listing.
std::vector<Partition> MmlsPartitions() {
  std::ifstream in(testsupport::FixtureSource("partsearch/disk.mmls"));
  std::vector<Partition> result;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string index, slot;
    Partition p;
    int64_t end = 0;
    if (!(fields >> index >> slot >> p.Start >> end >> p.Length)) continue;
    if (slot.find(':') == std::string::npos || slot.find("---") != std::string::npos) continue;
    std::getline(fields, p.Description);
    result.push_back(p);
  }
  return result;
}

TFileSystem FileSystemAt(int64_t start) {
  const std::map<int64_t, TFileSystem> kinds = {
      {kFAT16, TFileSystem::fsFAT16}, {kFAT32, TFileSystem::fsFAT32}, {kNTFS, TFileSystem::fsNTFS},
      {kExFAT, TFileSystem::fsExFAT}, {kHFS, TFileSystem::fsHFS},     {kExt4, TFileSystem::fsExt4}};
  auto it = kinds.find(start);
  return it == kinds.end() ? TFileSystem::fsUnknown : it->second;
}

void PutLE(std::vector<uint8_t>& bytes, int64_t at, uint64_t value, int length) {
  for (int i = 0; i < length; ++i) bytes[static_cast<size_t>(at + i)] = static_cast<uint8_t>(value >> (8 * i));
}

// The fixture disk in memory as the engine's one device, added to the drive list as a whole disk.
class PartitionSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetReaderEngine();
    Drives.FoundCount = 0;
    const std::string image = testsupport::FixtureImage("partsearch/disk.img");
    disk_.assign(static_cast<size_t>(std::filesystem::file_size(image)), 0);
    std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(disk_.data()), static_cast<std::streamsize>(disk_.size()));
    ASSERT_EQ(disk_.size() % kSector, 0u);
    ASSERT_GT(disk_.size(), 0u);
    ContainerReaders().Device = [this](const std::string& drive, uint64_t start, uint64_t count, void* buffer,
                                       uint32_t bps) -> uint32_t {
      if (drive != kDrive || bps != kSector) return 0;
      ++reads_;
      if (refuse_ && refuse_(start, count)) return 0;
      const uint64_t sectors = disk_.size() / kSector;
      if (start >= sectors) return 0;
      const uint64_t n = std::min(count, sectors - start);
      std::memcpy(buffer, disk_.data() + start * kSector, n * kSector);
      return static_cast<uint32_t>(n * kSector);
    };
    OnGetEngineText = [](const std::string& section, int index) {
      return section == "e_Drives" && index == 21 ? std::string("Drive %s") : std::string();
    };
    Drives.OnFound = [this](int32_t n) { reports_.push_back(n); };
    Drives.OnFindProgressChanged = [this](double p) { progress_.push_back(p); };
  }
  void TearDown() override {
    ContainerReaders().Device = nullptr;
    OnGetEngineText = nullptr;
    PumpEventsHook = nullptr;
    Drives.OnFound = nullptr;
    Drives.OnFindProgressChanged = nullptr;
    Drives.CanSearch = false;
    testsupport::ResetReaderEngine();
    Drives.FoundCount = 0;
  }

  // The disk as a drive of the list (its number); grows the disk to `sectors` first when given.
  int AddDisk(int64_t sectors = 0) {
    if (sectors > 0) disk_.resize(static_cast<size_t>(sectors * kSector), 0);
    TDriveInfo d;
    d.Drive = kDrive;
    d.Caption = "disk";
    d.DriveTypes = TDriveTypes{TDriveType::dtPhysical};
    d.BytesPerSector = kSector;
    d.SectorsCount = static_cast<int64_t>(disk_.size()) / kSector;
    return Drives.Add(d, false);
  }
  int64_t DiskSectors() const { return static_cast<int64_t>(disk_.size()) / kSector; }
  void Zero(int64_t sector, int64_t count = 1) {
    std::fill_n(disk_.begin() + sector * kSector, count * kSector, 0);
  }
  // The found drives of the list: first sector -> drive number.
  std::map<int64_t, int> Found() const {
    std::map<int64_t, int> result;
    for (int i = 0; i < Drives.Count(); ++i)
      if (Drives.List[static_cast<size_t>(i)].DriveTypes.Has(TDriveType::dtFound))
        result[Drives.List[static_cast<size_t>(i)].FirstSector] = i;
    return result;
  }
  static std::set<int64_t> Starts(const std::map<int64_t, int>& found) {
    std::set<int64_t> s;
    for (const auto& [start, n] : found) s.insert(start);
    return s;
  }

  const std::string kDrive = "/memory/partsearch-disk";
  std::vector<uint8_t> disk_;
  std::function<bool(uint64_t start, uint64_t count)> refuse_;
  int reads_ = 0;
  std::vector<int32_t> reports_;
  std::vector<double> progress_;
};

TEST_F(PartitionSearch, DamagedDisksGiveBackEveryPartitionOnce) {
  const std::vector<Partition> listed = MmlsPartitions();
  ASSERT_EQ(listed.size(), 6u);
  struct Case {
    const char* name;
    bool zeroTable, zeroChain;
  } cases[] = {{"intact", false, false}, {"sector 0 zeroed", true, false}, {"chain zeroed too", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.zeroTable) Zero(0);
    if (c.zeroChain)
      for (int64_t s : kChain) Zero(s);
    const int disk = AddDisk();
    Drives.Find(disk, 0, DiskSectors(), TFileSystems());
    EXPECT_FALSE(Drives.CanSearch);

    const std::map<int64_t, int> found = Found();
    ASSERT_EQ(found.size(), listed.size());
    EXPECT_EQ(Drives.FoundCount, static_cast<int32_t>(listed.size()));
    EXPECT_EQ(Drives.Count(), 1 + static_cast<int>(listed.size()));
    for (const Partition& p : listed) {
      SCOPED_TRACE(p.Description);
      ASSERT_TRUE(found.count(p.Start));
      const TDriveInfo& d = Drives.List[static_cast<size_t>(found.at(p.Start))];
      EXPECT_EQ(d.FileSystem, FileSystemAt(p.Start));
      // The NTFS boot sector counts the volume without the backup boot sector after it.
      EXPECT_EQ(d.SectorsCount, d.FileSystem == TFileSystem::fsNTFS ? p.Length - 1 : p.Length);
      EXPECT_EQ(d.Drive, kDrive);
      EXPECT_TRUE(d.DriveTypes.Has(TDriveType::dtFound));
      EXPECT_TRUE(d.DriveTypes.Has(TDriveType::dtVolume));
      EXPECT_FALSE(d.DriveTypes.Has(TDriveType::dtPhysical));
      EXPECT_EQ(d.DefaultFirstSector, d.FirstSector);
      EXPECT_EQ(std::count(Drives.List[0].Volumes.begin(), Drives.List[0].Volumes.end(), found.at(p.Start)), 1);
      // Each pass that meets the volume reports it again with the drive it already has.
      EXPECT_GE(std::count(reports_.begin(), reports_.end(), found.at(p.Start)), 2);
    }
    for (int32_t n : reports_) EXPECT_TRUE(Drives.List[static_cast<size_t>(n)].DriveTypes.Has(TDriveType::dtFound));
    // The first volume of the run is the first found drive.
    const TDriveInfo& first = Drives.List[static_cast<size_t>(found.at(kFAT16))];
    EXPECT_EQ(first.Caption, "Drive 1 (KPSFAT16)");
    EXPECT_EQ(first.DriveLetter, "$0");
    EXPECT_EQ(Drives.List[static_cast<size_t>(found.at(kExt4))].DriveLetter, "$5");
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.back(), 0.0);
    EXPECT_GT(*std::max_element(progress_.begin(), progress_.end()), 0.99);
    TearDown();
  }
}

TEST_F(PartitionSearch, ASecondSearchReportsListedDrivesAndNumbersOn) {
  Zero(0);
  const int disk = AddDisk();
  Drives.Find(disk, 0, DiskSectors(), TFileSystems{TFileSystem::fsFAT16});
  ASSERT_EQ(Starts(Found()), (std::set<int64_t>{kFAT16}));
  reports_.clear();
  Drives.Find(disk, 0, DiskSectors(), TFileSystems{TFileSystem::fsFAT16, TFileSystem::fsNTFS});
  const std::map<int64_t, int> found = Found();
  ASSERT_EQ(Starts(found), (std::set<int64_t>{kFAT16, kNTFS}));
  EXPECT_GE(std::count(reports_.begin(), reports_.end(), found.at(kFAT16)), 1);
  EXPECT_EQ(Drives.List[static_cast<size_t>(found.at(kNTFS))].Caption, "Drive 2 (KPSNTFS)");
  EXPECT_EQ(Drives.List[static_cast<size_t>(found.at(kNTFS))].DriveLetter, "$1");
  EXPECT_EQ(Drives.FoundCount, 2);
}

TEST_F(PartitionSearch, RegionsFiltersAndBadHeaders) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    TFileSystems systems;
    int64_t first, count;  // count -1: to the disk's end
    std::set<int64_t> expected;
  } cases[] = {
      {"a region of no sectors", nullptr, TFileSystems(), 0, 0, {}},
      {"only NTFS: the ext4 superblock and the others are passed over", nullptr,
       TFileSystems{TFileSystem::fsNTFS}, 0, -1, {kNTFS}},
      {"only ext", nullptr, TFileSystems{TFileSystem::fsExt2, TFileSystem::fsExt3, TFileSystem::fsExt4}, 0, -1,
       {kExt4}},
      {"a FAT boot sector whose size runs past the disk",
       [](std::vector<uint8_t>& d) {
         PutLE(d, kFAT16 * kSector + 19, 0, 2);
         PutLE(d, kFAT16 * kSector + 32, static_cast<uint64_t>(d.size() / kSector) - kFAT16 + 1, 4);
       },
       TFileSystems(), 0, -1, {kFAT32, kNTFS, kExFAT, kHFS, kExt4}},
      // A window of the chain that starts inside the region may run past its end.
      {"a region that ends at the HFS+ volume", nullptr, TFileSystems(), kNTFS, kHFS - kNTFS,
       {kNTFS, kExFAT, kHFS}},
      {"a region after the last volume", nullptr, TFileSystems(), kExt4 + 24576, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Zero(0);
    if (c.damage) c.damage(disk_);
    const int disk = AddDisk();
    reads_ = 0;
    Drives.Find(disk, c.first, c.count < 0 ? DiskSectors() - c.first : c.count, c.systems);
    EXPECT_FALSE(Drives.CanSearch);
    EXPECT_EQ(Starts(Found()), c.expected);
    if (c.count == 0) {
      EXPECT_EQ(reads_, 0);
      EXPECT_TRUE(progress_.empty());
    }
    TearDown();
  }
}

// A boot sector is taken for an NTFS volume beside listed ones only when its file table holds a record.
TEST_F(PartitionSearch, NtfsBootSectorWithoutFileTableBesideListedVolumes) {
  const int64_t ntfsSectors = kExFAT - kNTFS;
  const int64_t copyAt = 240000;
  const int disk = AddDisk(copyAt + ntfsSectors + 2048);
  const std::vector<uint8_t> boot(disk_.begin() + kNTFS * kSector, disk_.begin() + (kNTFS + 1) * kSector);
  const int64_t fileTable = copyAt + int64_t{boot[13]} * static_cast<int64_t>(boot[48] | boot[49] << 8);
  bool ok = false;

  // Nothing listed on the device yet: nothing to tell it from, nothing read.
  reads_ = 0;
  EXPECT_EQ(Drives.FindKnownPartition(disk, boot, 0, copyAt, TFileSystem::fsNTFS, false, ok), -1);
  EXPECT_TRUE(ok);
  EXPECT_EQ(reads_, 0);

  Drives.Find(disk, 0, DiskSectors(), TFileSystems());
  ASSERT_EQ(Found().size(), 6u);
  // The NTFS volume copied to free space after the listed ones.
  std::copy_n(disk_.begin() + kNTFS * kSector, ntfsSectors * kSector, disk_.begin() + copyAt * kSector);
  ASSERT_EQ(std::memcmp(disk_.data() + fileTable * kSector, "FILE", 4), 0);
  EXPECT_EQ(Drives.FindKnownPartition(disk, boot, 0, copyAt, TFileSystem::fsNTFS, false, ok), -1);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Drives.FindKnownPartition(disk, boot, 0, kNTFS, TFileSystem::fsNTFS, false, ok), Found().at(kNTFS));
  EXPECT_TRUE(ok);
  Zero(fileTable);
  Drives.FindKnownPartition(disk, boot, 0, copyAt, TFileSystem::fsNTFS, false, ok);
  EXPECT_FALSE(ok);
  Drives.Find(disk, 0, DiskSectors(), TFileSystems{TFileSystem::fsNTFS});
  EXPECT_EQ(Found().size(), 6u);
  EXPECT_EQ(Found().count(copyAt), 0u);
}

// Headers that belong to listed volumes: backup boot sectors and copies are never volumes of their own.
TEST_F(PartitionSearch, CopiesOfListedVolumesAreIgnored) {
  Zero(0);
  const int disk = AddDisk();
  Drives.Find(disk, 0, DiskSectors(), TFileSystems());
  ASSERT_EQ(Found().size(), 6u);
  const std::vector<uint8_t> none(512, 0);
  struct Case {
    const char* name;
    int64_t first;
    TFileSystem fs;
    bool copy;
    bool ok;
  } cases[] = {
      {"FAT32 backup boot sector", kFAT32 + 6, TFileSystem::fsFAT32, false, false},
      {"FAT 31 sectors on", kFAT16 + 31, TFileSystem::fsFAT16, false, false},
      {"FAT 32 sectors on", kFAT16 + 32, TFileSystem::fsFAT16, false, true},
      {"exFAT backup boot region", kExFAT + 12, TFileSystem::fsExFAT, false, false},
      {"ext backup superblock at a listed start", kExt4, TFileSystem::fsExt4, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = !c.ok;
    EXPECT_EQ(Drives.FindKnownPartition(disk, none, 0, c.first, c.fs, c.copy, ok), -1);
    EXPECT_EQ(ok, c.ok);
  }
}

// A chunk that cannot be read is examined as zeros, not as the chunk before it: the ext4 superblock of the
// chunk before must not come back 128 sectors later as a second volume.
TEST_F(PartitionSearch, UnreadableChunkYieldsNoPhantom) {
  const int64_t afterSuperblock = kExt4 + 128;  // the ext4 superblock lies in the chunk starting at kExt4
  refuse_ = [&](uint64_t start, uint64_t) { return static_cast<int64_t>(start) == afterSuperblock; };
  Zero(0);
  const int disk = AddDisk();
  Drives.Find(disk, 0, DiskSectors(), TFileSystems());
  EXPECT_EQ(Starts(Found()), (std::set<int64_t>{kFAT16, kFAT32, kNTFS, kExFAT, kHFS, kExt4}));
}

TEST_F(PartitionSearch, ClearingTheFlagFromThePumpStopsWithinAChunk) {
  Zero(0);
  const int disk = AddDisk();
  int chunkReads = 0, readsWhenStopped = -1;
  bool everySector = false;
  Drives.OnFindProgressChanged = [&](double p) {
    progress_.push_back(p);
    everySector = true;
  };
  refuse_ = [&](uint64_t, uint64_t count) {
    if (everySector && count >= 128 && count <= 132) ++chunkReads;
    return false;
  };
  PumpEventsHook = [&] {
    if (chunkReads == 100 && readsWhenStopped < 0) {
      Drives.CanSearch = false;
      readsWhenStopped = chunkReads;
    }
  };
  Drives.Find(disk, 0, DiskSectors(), TFileSystems());
  EXPECT_EQ(chunkReads, readsWhenStopped);
  EXPECT_FALSE(Drives.CanSearch);
  ASSERT_FALSE(progress_.empty());
  EXPECT_EQ(progress_.back(), 0.0);
  EXPECT_LT(*std::max_element(progress_.begin(), progress_.end()), 0.1);
}

}  // namespace
