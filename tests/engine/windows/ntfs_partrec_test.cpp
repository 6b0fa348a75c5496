// The NTFS partition-recovery hooks in a real scan (the registered row of the hook table) over the disks of
// tests/fixtures/partrec made by make_ntfs_disks.sh (mkntfs and ntfs-3g volumes at 1 MiB of MBR disks of
// 512- and 4096-byte sectors, fls and icat of the volumes beside them), with their table, boot sectors and
// first MFT records zeroed; and the numbering rules on record buffers taken from the same disk.
//
// fls and the program are brought to one form as in the NTFS fsdump tests: metadata files (names starting
// with "$", which the program gathers in its "$ System data" folder) and fls's $OrphanFiles are left out,
// stream lines of fls are skipped, folder sizes are not compared; a file's size is icat's size of its
// unnamed data stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/tree_view.h"
#include "engine/volumes/partition_recovery.h"
#include "engine/windows/ntfs.h"
#include "tests/engine/windows/fat_test_support.h"
#include "tests/support/drives.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/sha256.h"
#include "tests/support/sleuthkit.h"

namespace {

using A = TPartRecAnalyseType;
using F = TFileSystem;

struct Disk {
  const char* Stem;
  int64_t SectorSize;
  int64_t Start;        // the volume's first sector
  int64_t Sectors;      // the partition's sectors (the backup boot sector is its last)
  int64_t MFTCluster;   // the MFT's first cluster (fsstat); clusters are one sector on both disks
  int64_t RecordSize;
};
const Disk kDisk512{"ntfsdisk512", 512, 2048, 24576, 32, 1024};
const Disk kDisk4k{"ntfsdisk4k", 4096, 256, 3072, 0, 4096};

struct Expected {
  bool Folder = false;
  bool Deleted = false;
  int64_t Number = -1;  // the MFT number fls gives
  int64_t Size = 0;
};

// fls's entries of a volume by path, and icat's rows.
std::map<std::string, Expected> FlsEntries(const std::string& stem) {
  std::map<std::string, int64_t> sizes;
  for (const auto& r : testsupport::ReadIcatManifest(testsupport::FixtureSource("partrec/" + stem + ".icat")))
    sizes[r.Address] = r.Size;
  std::map<std::string, Expected> out;
  const std::string text = testsupport::ReadWholeFile(testsupport::FixtureSource("partrec/" + stem + ".fls"));
  for (const testsupport::FlsEntry& e : testsupport::ParseFlsListing(text)) {
    if (e.Path.empty() || e.Path[0] == '$' || e.Path.find(':') != std::string::npos) continue;
    Expected x;
    x.Folder = e.MetaType == 'd' || e.NameType == 'd';
    x.Deleted = e.Deleted;
    x.Number = e.Inode;
    x.Size = x.Folder ? 0 : sizes[e.Address];
    out[e.Path] = x;
  }
  return out;
}

std::string Describe(const std::string& path, const Expected& e) {
  return std::string(e.Deleted ? "deleted " : "") + (e.Folder ? "d " : "f ") + path +
         (e.Folder ? "" : " " + std::to_string(e.Size));
}

// Entries both sides list differently, for the failure message; empty when they agree.
std::string Differences(const std::multimap<std::string, Expected>& got, const std::map<std::string, Expected>& want) {
  std::multiset<std::string> a, b;
  for (const auto& [p, e] : got) a.insert(Describe(p, e));
  for (const auto& [p, e] : want) b.insert(Describe(p, e));
  std::string out;
  for (const std::string& s : a)
    if (a.count(s) != b.count(s)) out += "\n  listed " + std::to_string(a.count(s)) + "x, fls " + std::to_string(b.count(s)) + "x: " + s;
  for (const std::string& s : b)
    if (!a.count(s)) out += "\n  missing: " + s;
  return out;
}

bool IsMetadata(const fattest::Row& r) {
  return r.Info.FirstCluster == fcNTFSSystemData || r.Parent == fcNTFSSystemData ||
         (!r.Info.strName.empty() && r.Info.strName[0] == '$');
}

// The lost-and-found folder and the folders it holds in place of parents no record was found for.
bool IsPlaceholder(const fattest::Row& r) {
  return r.Info.FirstCluster == fcLostAndFound || r.Parent == fcLostAndFound;
}

// The drive's entries by path, metadata files left out.
std::multimap<std::string, Expected> DriveEntries(int drive) {
  std::multimap<std::string, Expected> out;
  for (const fattest::Row& r : fattest::Rows(drive)) {
    if (IsMetadata(r) || IsPlaceholder(r)) continue;
    out.emplace(r.Path, Expected{r.Folder, r.Deleted, r.Info.FirstCluster, r.Folder ? 0 : r.Size});
  }
  return out;
}

class NTFSPartRec : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetEngineForAnalysis(tree_);
    testsupport::ResetReaderEngine();
    CanAnalyse = true;
  }
  void TearDown() override {
    PartRecAnalyseInfo = TPartRecAnalyseInfo{};
    CanAnalyse = false;
    PumpEventsHook = nullptr;
    NTFSReader.OnIsProgressShowing = nullptr;
    NTFSReader.OnShowProgress = nullptr;
    NTFSReader.OnProgressPosition = nullptr;
    Files.MemoryLimitEntries = 0;
    Folders.AssignTreeView(nullptr);
    Files = TFiles{};
    Folders = TFolders{};
    testsupport::ResetReaderEngine();
  }

  // A copy of the disk with the byte ranges (first sector, sectors) zeroed, mounted with the disk's sector
  // size and scanned for NTFS; returns the disk's drive.
  int ScanCopy(const Disk& disk, const std::vector<std::pair<int64_t, int64_t>>& zeroed, const std::string& name) {
    const std::string copy =
        fattest::PatchedCopy(std::string("partrec/") + disk.Stem + ".img", "ntfs-partrec-" + name, [&](std::fstream& f) {
          for (const auto& [first, count] : zeroed) {
            const std::string zeros(static_cast<size_t>(count * disk.SectorSize), '\0');
            f.seekp(first * disk.SectorSize);
            f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
          }
        });
    const int d = Mount(Drives, copy, false);
    if (d < 0) return d;
    TDriveInfo& info = Drives.List[static_cast<size_t>(d)];
    info.BytesPerSector = info.DefaultBytesPerSector = static_cast<int32_t>(disk.SectorSize);
    info.SectorsCount = info.DefaultSectorsCount = static_cast<int64_t>(std::filesystem::file_size(copy)) / disk.SectorSize;
    PartRecAnalyseInfo = {true, {A::atNTFS}};
    PartRecAnalyseDrive(d);
    return d;
  }
  static std::vector<int> NTFSSubDrives(int disk) {
    std::vector<int> out;
    for (int32_t s : Drives.List[static_cast<size_t>(disk)].SubDrives)
      if (Drives.List[static_cast<size_t>(s)].FileSystem == F::fsNTFS) out.push_back(s);
    return out;
  }
  // Every unnamed data stream icat read (live and deleted files) equals what the reader reads of the row
  // with that path.
  static void ExpectDataEqualsIcat(int drive, const std::string& stem) {
    const std::vector<fattest::Row> rows = fattest::Rows(drive);
    int compared = 0;
    for (const auto& want : testsupport::ReadIcatManifest(testsupport::FixtureSource("partrec/" + stem + ".icat"))) {
      if (want.Path.empty() || want.Path[0] == '$' || want.Path.find(':') != std::string::npos ||
          want.Address.find("-128-") == std::string::npos)
        continue;
      SCOPED_TRACE(want.Path);
      const fattest::Row* row = fattest::FindRow(rows, want.Path);
      ASSERT_NE(row, nullptr);
      TFile file;
      file.FileInfo = row->Info;
      TByteDynArray bytes;
      NTFSReader.GetFileData(&Drives.List[static_cast<size_t>(drive)], bytes, file, 0, row->Size, -1, 0);
      bytes.resize(std::min<size_t>(bytes.size(), static_cast<size_t>(row->Size)));
      EXPECT_EQ(testsupport::Sha256Hex(std::span<const uint8_t>(bytes.data(), bytes.size())), want.Sha256);
      ++compared;
    }
    EXPECT_GE(compared, 8);
  }

  TMemoryTreeView tree_;
};

// ---- Table gone, boot sectors kept -----------------------------------------------------------------------

class NTFSPartRecDisks : public NTFSPartRec, public ::testing::WithParamInterface<Disk> {};

TEST_P(NTFSPartRecDisks, FoundVolumeIsAttachedAtItsMFTAndListsWhatFlsLists) {
  const Disk& disk = GetParam();
  const int d = ScanCopy(disk, {{0, 1}}, std::string("mbr-") + disk.Stem);
  ASSERT_GE(d, 0);
  const std::vector<int> subs = NTFSSubDrives(d);
  ASSERT_EQ(subs.size(), 1u);
  const TDriveInfo& v = Drives.List[static_cast<size_t>(subs[0])];
  EXPECT_EQ(v.FirstSector, disk.Start);
  EXPECT_EQ(v.BytesPerSector, disk.SectorSize);
  EXPECT_EQ(v.NTFSInfo.MFTRecordSize, disk.RecordSize);
  EXPECT_FALSE(v.NTFSInfo.CanBeTruncated);
  EXPECT_EQ(v.VolumeName, disk.Stem);
  EXPECT_TRUE(Drives.PartRecInfo.FoundDrives.empty());

  // Each entry once (the records met again by the scan after the attach take the same numbers), with the
  // numbers, kinds, deleted flags and sizes fls gives.
  const auto want = FlsEntries(disk.Stem);
  const auto got = DriveEntries(subs[0]);
  EXPECT_EQ(Differences(got, want), "");
  for (const auto& [path, e] : got) {
    if (want.count(path)) {
      EXPECT_EQ(e.Number, want.at(path).Number) << path;
    }
  }
  ExpectDataEqualsIcat(subs[0], disk.Stem);
}

INSTANTIATE_TEST_SUITE_P(Disks, NTFSPartRecDisks, ::testing::Values(kDisk512, kDisk4k),
                         [](const auto& info) { return std::string(info.param.Stem); });

// ---- Boot sectors gone --------------------------------------------------------------------------------------

TEST_F(NTFSPartRec, WithoutBootSectorsEveryRecordIsListedWithItsNumberDerived) {
  // The table still names the partition: the collecting sub-drive is fitted to it, finds no boot sector and
  // collects the records the scan meets, numbering them from the metadata files and folders.
  const Disk& disk = kDisk512;
  const int d = ScanCopy(disk, {{disk.Start, 1}, {disk.Start + disk.Sectors - 1, 1}}, "boot");
  ASSERT_GE(d, 0);
  const std::vector<int> subs = NTFSSubDrives(d);
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(Drives.List[static_cast<size_t>(subs[0])].FirstSector, disk.Start);
  const auto want = FlsEntries(disk.Stem);
  const auto got = DriveEntries(subs[0]);
  EXPECT_EQ(Differences(got, want), "");
  int derived = 0;
  for (const fattest::Row& r : fattest::Rows(subs[0])) {
    if (IsMetadata(r) || !want.count(r.Path)) continue;
    EXPECT_EQ(r.Info.FirstCluster, want.at(r.Path).Number) << r.Path;
    if (r.Info.FirstClusterInfo == TFirstClusterInfo::fciUnknown) ++derived;
  }
  EXPECT_GT(derived, 5);  // files take derived numbers; folders have their own from their index roots
  ExpectDataEqualsIcat(subs[0], disk.Stem);
}

TEST_F(NTFSPartRec, RecordsBeforeEveryAnchorKeepNoNumberUnderTheirParent) {
  // The first 16 records (the metadata files and the root) are gone as well: numbers come from folders'
  // index roots only; hello.txt (64), before the first folder (docs, 65), and $Extend's children stay at -12.
  // With the boot sectors and the root's index gone, the cluster size is unknown: frag.bin, whose names lie
  // in an extension record that only its non-resident attribute list names, is not found, and only resident
  // data is compared.
  const Disk& disk = kDisk512;
  const int64_t mft = disk.Start + disk.MFTCluster;
  const int d = ScanCopy(disk, {{disk.Start, 1}, {disk.Start + disk.Sectors - 1, 1}, {mft, 16 * 2}}, "records");
  ASSERT_GE(d, 0);
  const std::vector<int> subs = NTFSSubDrives(d);
  ASSERT_EQ(subs.size(), 1u);
  auto want = FlsEntries(disk.Stem);
  want.erase("frag.bin");
  EXPECT_EQ(Differences(DriveEntries(subs[0]), want), "");
  std::map<std::string, int64_t> numbers;
  std::map<std::string, int64_t> parents;
  for (const fattest::Row& r : fattest::Rows(subs[0])) {
    numbers[r.Info.strName] = r.Info.FirstCluster;
    parents[r.Info.strName] = r.Parent;
  }
  const struct {
    const char* Name;
    int64_t Number;
    int64_t Parent;
  } cases[] = {{"hello.txt", -12, fcRootDir}, {"$Quota", -12, 11}, {"$ObjId", -12, 11}, {"$Reparse", -12, 11},
               {"docs", 65, fcRootDir},     {"readme.md", 66, 65}, {"deep.txt", 68, 67}, {"gone.txt", 72, 71},
               {"gone-too.txt", 75, 74},    {"kept.txt", 76, 71}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(numbers.count(c.Name));
    EXPECT_EQ(numbers[c.Name], c.Number);
    EXPECT_EQ(parents[c.Name], c.Parent);
  }
  const std::vector<fattest::Row> rows = fattest::Rows(subs[0]);
  for (const char* path : {"hello.txt", "docs/readme.md"}) {
    SCOPED_TRACE(path);
    const fattest::Row* row = fattest::FindRow(rows, path);
    ASSERT_NE(row, nullptr);
    TFile file;
    file.FileInfo = row->Info;
    TByteDynArray bytes;
    NTFSReader.GetFileData(&Drives.List[static_cast<size_t>(subs[0])], bytes, file, 0, row->Size, -1, 0);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), row->Size);
  }
}

// ---- Record buffers -------------------------------------------------------------------------------------------

// A scan state over the 512-byte disk (so that reads find real sectors) with one collecting NTFS sub-drive,
// and the disk's own records to offer it.
class NTFSPartRecBuffers : public NTFSPartRec {
 protected:
  void SetUp() override {
    NTFSPartRec::SetUp();
    image_ = testsupport::FixtureImage("partrec/ntfsdisk512.img");
    main_ = Mount(Drives, image_, false);
    ASSERT_GE(main_, 0);
    PartRecAnalyseInfo = {true, {A::atNTFS}};
    Drives.PartRecClearInfo(main_);
    sub_ = Drives.PartRecAddSubdrive(main_, F::fsNTFS);
    ASSERT_GE(sub_, 0);
  }
  // MFT record `n` of the 512-byte disk's volume.
  TByteDynArray Record(int64_t n) const {
    return fattest::ReadFileBytes(image_, (kDisk512.Start + kDisk512.MFTCluster) * 512 + n * 1024, 1024);
  }
  // A sector of `bytesPerSector` bytes holding the records at the byte offsets given.
  static TByteDynArray Sector(int64_t bytesPerSector, const std::vector<std::pair<size_t, TByteDynArray>>& records) {
    TByteDynArray s(static_cast<size_t>(bytesPerSector) + 1024, 0);
    for (const auto& [at, r] : records) std::copy(r.begin(), r.end(), s.begin() + static_cast<int64_t>(at));
    return s;
  }
  TDriveInfo& Sub() { return Drives.List[static_cast<size_t>(sub_)]; }
  // The file-list entry named `name` of the sub-drive; nullptr when there is none.
  static const TFileInfo* Listed(const std::string& name) {
    for (const TFile& f : Files.List)
      if (f.FileInfo.strName == name) return &f.FileInfo;
    return nullptr;
  }

  std::string image_;
  int main_ = -1;
  int sub_ = -1;
};

TEST(NTFSPartRecNumbers, DerivedInBytesFromTheAnchor) {
  const struct {
    int64_t Anchor, AnchorSector;
    int32_t AnchorOffset;
    int64_t Sector;
    int32_t Offset;
    int64_t Bps, RecordSize;
    bool Ok;
    int64_t Number;
  } cases[] = {
      {3, 100, 0, 110, 0, 512, 1024, true, 8},       // 3 + 10 div 2
      {3, 100, 0, 111, 0, 512, 1024, true, 8},       // the second half of record 8
      {0, 100, 0, 100, 1024, 4096, 1024, true, 1},   // records smaller than a sector: counted by offset
      {0, 100, 1024, 101, 0, 4096, 1024, true, 3},
      {10, 50, 0, 52, 0, 4096, 4096, true, 12},
      {10, 50, 0, 52, 2048, 512, 1024, true, 13},
      {3, 100, 2048, 100, 0, 4096, 1024, false, 0},  // before the anchor
      {3, 100, 0, 90, 0, 512, 1024, false, 0},
      {3, 100, 0, 110, 0, 512, 0, false, 0},         // no record size
      {3, INT64_MAX / 2, 0, INT64_MAX / 2 + 10, 0, 512, 1024, false, 0},  // positions beyond int64
  };
  for (const auto& c : cases) {
    int64_t n = -1;
    SCOPED_TRACE(std::to_string(c.Sector) + "+" + std::to_string(c.Offset));
    EXPECT_EQ(TNTFS::DeriveMFTNumber(c.Anchor, c.AnchorSector, c.AnchorOffset, c.Sector, c.Offset, c.Bps, c.RecordSize, n), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(n, c.Number);
    }
  }
  int64_t n = -1;
  EXPECT_TRUE(TNTFS::GetSystemFileMFTNumber("$UpCase", n));
  EXPECT_EQ(n, 10);
  EXPECT_FALSE(TNTFS::GetSystemFileMFTNumber("$upcase", n));
}

TEST_F(NTFSPartRecBuffers, ARecordTenSectorsAfterVolumeTakesNumberEightAndOneFarAfterWaitsForTheResolution) {
  // 1024-byte records on 512-byte sectors: $Volume (3) at sector 100 makes hello.txt at 110 number 8.
  NTFSReader.PartRecAnalyseSector(Sector(512, {{0, Record(3)}}), 0, sub_, 100, false);
  NTFSReader.PartRecAnalyseSector(Sector(512, {{0, Record(64)}}), 0, sub_, 110, false);
  NTFSReader.PartRecAnalyseSector(Sector(512, {{0, Record(66)}}), 0, sub_, 2100, false);
  const TFileInfo* hello = Listed("hello.txt");
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(hello->FirstCluster, 8);
  EXPECT_EQ(hello->FirstClusterInfo, TFirstClusterInfo::fciUnknown);
  EXPECT_EQ(Listed("readme.md"), nullptr);
  ASSERT_EQ(Sub().NTFSInfo.UnknownFirstClusterFiles.size(), 1u);
  ASSERT_EQ(Sub().NTFSInfo.PartRecMFTStructure.size(), 1u);
  EXPECT_EQ(Sub().NTFSInfo.PartRecMFTStructure[0].MFTNumber, 3);

  NTFSReader.PartRecDoAfterAnalyse(main_);
  const TFileInfo* readme = Listed("readme.md");
  ASSERT_NE(readme, nullptr);
  EXPECT_EQ(readme->FirstCluster, 3 + 2000 / 2);
  EXPECT_EQ(readme->FirstClusterInfo, TFirstClusterInfo::fciUnknown);
  EXPECT_TRUE(Sub().NTFSInfo.UnknownFirstClusterFiles.empty());
}

TEST_F(NTFSPartRecBuffers, A4096ByteSectorIsReadAsEightPartsAndSmallRecordsAreCountedInBytes) {
  // Records of 1024 bytes on 4096-byte sectors (record size / sector size = 0): $Volume (3) at offset 0,
  // then three records in the same sector and one in the next.
  Sub().BytesPerSector = 4096;
  // (A number derived as 5 would be the root's, which is never listed: offset 2048 stays empty.)
  NTFSReader.PartRecAnalyseSector(Sector(4096, {{0, Record(3)}, {1024, Record(64)}, {3072, Record(68)}}), 0, sub_, 100,
                                  false);
  NTFSReader.PartRecAnalyseSector(Sector(4096, {{0, Record(70)}, {2048, Record(76)}}), 0, sub_, 101, false);
  const struct {
    const char* Name;
    int64_t Number;
  } cases[] = {{"hello.txt", 4}, {"deep.txt", 6}, {"small.bin", 7}, {"kept.txt", 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TFileInfo* f = Listed(c.Name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->FirstCluster, c.Number);
    EXPECT_EQ(f->FirstSector, c.Name == std::string("small.bin") || c.Name == std::string("kept.txt") ? 101 : 100);
  }
  EXPECT_EQ(Listed("kept.txt")->OffsetInSector, 2048);

  // A record far from the anchor waits for the resolution, which counts from the pair in bytes too.
  NTFSReader.PartRecAnalyseSector(Sector(4096, {{3072, Record(72)}}), 0, sub_, 5000, false);
  ASSERT_EQ(Sub().NTFSInfo.UnknownFirstClusterFiles.size(), 1u);
  NTFSReader.PartRecDoAfterAnalyse(main_);
  ASSERT_NE(Listed("gone.txt"), nullptr);
  EXPECT_EQ(Listed("gone.txt")->FirstCluster, 3 + (4900 * 4096 + 3072) / 1024);
}

TEST_F(NTFSPartRecBuffers, OnlyTheFirstMetadataRecordOfARunLooksForAFoundVolume) {
  // Two volumes the scan found: the first keeps MFT record 1 at sector 5002, the second record 2 at 5006.
  auto found = [](int64_t first) {
    TDriveInfo f;
    f.FileSystem = F::fsNTFS;
    f.FirstSector = first;
    f.BytesPerSector = 512;
    f.SectorsCount = 30000;
    f.NTFSInfo.MFTRecordSize = 1024;
    f.NTFSInfo.MFTFirstSector = 0;
    return f;
  };
  Drives.PartRecInfo.FoundDrives = {found(5000), found(5002)};
  // "$MFTMirr" where the first volume keeps record 1: the collecting sub-drive (still empty) becomes it.
  NTFSReader.PartRecAnalyseSector(Sector(512, {{0, Record(1)}}), 0, sub_, 5002, true);
  EXPECT_EQ(Sub().FirstSector, 5000);
  EXPECT_FALSE(Sub().NTFSInfo.CanBeTruncated);
  ASSERT_EQ(Drives.PartRecInfo.FoundDrives.size(), 1u);
  // "$LogFile" right after, where the second volume keeps record 2: not the first of the run.
  NTFSReader.PartRecAnalyseSector(Sector(512, {{0, Record(2)}}), 0, sub_, 6, true);
  EXPECT_EQ(Drives.PartRecInfo.FoundDrives.size(), 1u);
  EXPECT_EQ(NTFSSubDrives(main_).size(), 1u);
  // After a record of another file the run starts again: the second volume gets a sub-drive of its own
  // (the first one is no longer empty).
  NTFSReader.PartRecAnalyseSector(Sector(512, {{0, Record(64)}}), 0, sub_, 7, true);
  NTFSReader.PartRecAnalyseSector(Sector(512, {{0, Record(2)}}), 0, sub_, 6, true);
  EXPECT_TRUE(Drives.PartRecInfo.FoundDrives.empty());
  const std::vector<int> subs = NTFSSubDrives(main_);
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(Drives.List[static_cast<size_t>(subs[1])].FirstSector, 5002);
}

TEST_F(NTFSPartRecBuffers, VolumeNameComesFromRecordThreeOnlyWhenItIsVolume) {
  const struct {
    int64_t MFTFirstSector;  // where record 3 is then read
    const char* Before;
    const char* After;
  } cases[] = {
      {kDisk512.MFTCluster, "", "ntfsdisk512"},
      {kDisk512.MFTCluster + (64 - 3) * 2, "", ""},  // record 3 read there is hello.txt
      {kDisk512.MFTCluster, "kept", "kept"},         // a name already known stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.MFTFirstSector);
    Sub().FirstSector = kDisk512.Start;
    Sub().NTFSInfo.MFTFirstSector = c.MFTFirstSector;
    Sub().VolumeName = c.Before;
    NTFSReader.PartRecChangeVolumeName(&Sub());
    EXPECT_EQ(Sub().VolumeName, c.After);
  }
}

// ---- The resolution ---------------------------------------------------------------------------------------------

class NTFSPartRecResolution : public NTFSPartRecBuffers {
 protected:
  // `count` files without a number on the sub-drive (no pairs: each ends at -12).
  void AddUnknown(int drive, int count) {
    auto& list = Drives.List[static_cast<size_t>(drive)].NTFSInfo.UnknownFirstClusterFiles;
    for (int i = 0; i < count; ++i) {
      TUnknownFirstClusterFile u;
      u.aDriveNumber = drive;
      u.ParentCluster = 5;
      u.FirstCluster = -1;
      u.FirstSector = 1000 + i;
      u.strName = "file" + std::to_string(i) + ".txt";
      list.push_back(u);
    }
  }
  // The window the user interface would open: it runs the resolution at once and records what it was given.
  void FakeWindow() {
    NTFSReader.OnIsProgressShowing = [] { return false; };
    NTFSReader.OnShowProgress = [this](const std::string& header, const std::function<void()>& run,
                                       const std::function<void()>& cancel) {
      ++shown_;
      header_ = header;
      cancel_ = cancel;
      run();
    };
    NTFSReader.OnProgressPosition = [this](double f) { last_ = f; };
  }
  int shown_ = 0;
  std::string header_;
  std::function<void()> cancel_;
  double last_ = -1;
};

TEST_F(NTFSPartRecResolution, SixtyThousandFilesOpenTheProgressWindowWhoseCancelLeavesTheRestOut) {
  PartRecAnalyseInfo.FullAnalyse = false;  // the file list's duplicate test is not what is measured here
  FakeWindow();
  AddUnknown(sub_, 60000);
  int pumped = 0;
  PumpEventsHook = [&] {
    if (++pumped == 1000 && cancel_) cancel_();
  };
  NTFSReader.PartRecDoAfterAnalyse(main_);
  EXPECT_EQ(shown_, 1);
  EXPECT_EQ(header_, EngineText("e_General", 20));
  EXPECT_EQ(Files.List.size(), 1000u);
  EXPECT_FALSE(CanAnalyse);
  EXPECT_TRUE(Sub().NTFSInfo.UnknownFirstClusterFiles.empty());
  EXPECT_NEAR(last_, 60000.0 / 60000.0, 1e-9);
  for (const TFile& f : Files.List) {
    EXPECT_EQ(f.FileInfo.FirstCluster, -12);
    EXPECT_EQ(f.ParentCluster, fcRootDir);
  }
}

TEST_F(NTFSPartRecResolution, FewerFilesOrAWindowAlreadyOpenResolveAtOnce) {
  PartRecAnalyseInfo.FullAnalyse = false;
  const struct {
    int Count;
    bool Showing;
  } cases[] = {{49999, false}, {50000, true}, {3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Count);
    Files.List.clear();
    shown_ = 0;
    FakeWindow();
    NTFSReader.OnIsProgressShowing = [&] { return c.Showing; };
    AddUnknown(sub_, c.Count);
    NTFSReader.PartRecDoAfterAnalyse(main_);
    EXPECT_EQ(shown_, 0);
    EXPECT_EQ(Files.List.size(), static_cast<size_t>(c.Count));
  }
}

TEST_F(NTFSPartRecResolution, AFullFileListStopsOnlyThatSubDrive) {
  PartRecAnalyseInfo.FullAnalyse = false;
  const int second = Drives.PartRecAddSubdrive(main_, F::fsNTFS);
  ASSERT_GE(second, 0);
  AddUnknown(sub_, 10);
  AddUnknown(second, 4);
  // Room for 6 entries: the first drive's list stops at its seventh file, the second drive still adds until
  // the list answers "memory full" again.
  Files.MemoryLimitEntries = 6;
  NTFSReader.PartRecDoAfterAnalyse(main_);
  EXPECT_EQ(Files.List.size(), 6u);
  for (const TFile& f : Files.List) EXPECT_EQ(f.FileInfo.aDriveNumber, sub_);
  EXPECT_TRUE(Sub().NTFSInfo.UnknownFirstClusterFiles.empty());
  EXPECT_TRUE(Drives.List[static_cast<size_t>(second)].NTFSInfo.UnknownFirstClusterFiles.empty());
  Files.MemoryLimitEntries = 8;
  AddUnknown(sub_, 1);
  AddUnknown(second, 4);
  NTFSReader.PartRecDoAfterAnalyse(main_);
  EXPECT_EQ(Files.List.size(), 8u);
}

}  // namespace
