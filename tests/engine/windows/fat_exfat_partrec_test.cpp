// The FAT and exFAT partition-recovery hooks in a real scan (the registered rows of the hook table) over the
// disks of tests/fixtures/partrec (the committed FAT and exFAT volumes in MBR disks, fls and fsstat beside
// them) with their table, boot sectors and backup boot regions zeroed, and over hand-built disks for the
// learning rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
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
#include "tests/engine/windows/exfat_test_support.h"
#include "tests/engine/windows/fat_test_support.h"
#include "tests/support/drives.h"
#include "tests/support/files.h"
#include "engine/windows/exfat.h"
#include "engine/windows/exfat_format.h"
#include "tests/support/fixtures.h"
#include "tests/support/sha256.h"
#include "tests/support/sleuthkit.h"

namespace {

using A = TPartRecAnalyseType;
using F = TFileSystem;
constexpr int64_t kSector = 512;

// Starts of the volumes of fatexfat.img (make_fat_disks.sh).
constexpr int64_t kFat16 = 2048, kExfat256k = 34816, kExfat4k = 67584;

// One entry as both sides can give it: "d PATH" or "f PATH SIZE", "deleted " first for a deleted one.
std::string Entry(bool folder, bool deleted, const std::string& path, int64_t size) {
  return std::string(deleted ? "deleted " : "") + (folder ? "d " + path : "f " + path + " " + std::to_string(size));
}

// What fls saw on the volume at `start` of `disk` (volume label, bitmap, up-case and virtual entries left
// out; FAT short names as this reader writes them).
std::multiset<std::string> FlsEntries(const std::string& disk, int64_t start, bool withDeleted = true) {
  const std::string text =
      testsupport::ReadWholeFile(testsupport::FixtureSource("partrec/" + disk + "-" + std::to_string(start) + ".fls"));
  std::multiset<std::string> out;
  for (const testsupport::FlsEntry& e : testsupport::ParseFlsListing(text)) {
    if (e.Path.empty() || e.Path[0] == '$' || e.Path.find("(Volume Label Entry)") != std::string::npos) continue;
    if (e.Details.size() < 5 || (e.Deleted && !withDeleted)) continue;
    const bool folder = e.MetaType == 'd' || e.NameType == 'd';
    out.insert(Entry(folder, e.Deleted, e.Path, folder ? 0 : std::stoll(e.Details[4])));
  }
  return out;
}

// The entries listed on a drive, paths as the reader builds them; fls's spelling of a deleted FAT short
// name ('_' for the lost first letter) and of an OEM character ('^') is taken over where the paths match.
std::multiset<std::string> DriveEntries(int drive, const std::multiset<std::string>& expected, bool withDeleted = true) {
  std::multiset<std::string> out;
  for (const fattest::Row& r : fattest::Rows(drive)) {
    if (r.Deleted && !withDeleted) continue;
    std::string path = r.Path;
    for (std::string e : expected) {
      if (e.rfind("deleted ", 0) == 0) e = e.substr(8);
      if (e[0] != (r.Folder ? 'd' : 'f')) continue;
      std::string tskPath = e.substr(2);
      if (!r.Folder) tskPath = tskPath.substr(0, tskPath.rfind(' '));
      if (path != tskPath && fattest::SamePath(path, tskPath)) {
        path = tskPath;
        break;
      }
    }
    out.insert(Entry(r.Folder, r.Deleted, path, r.Folder ? 0 : r.Size));
  }
  return out;
}

// What one side lists and the other does not, for the failure message; empty when both agree.
std::string Differences(const std::multiset<std::string>& got, const std::multiset<std::string>& expected) {
  std::string out;
  for (const std::string& e : got)
    if (got.count(e) != expected.count(e)) out += "\n  listed " + std::to_string(got.count(e)) + "x, fls " + std::to_string(expected.count(e)) + "x: " + e;
  for (const std::string& e : expected)
    if (!got.count(e)) out += "\n  missing: " + e;
  return out;
}

std::map<std::string, std::string> Fsstat(const std::string& disk, int64_t start) {
  std::map<std::string, std::string> out;
  const std::string text =
      testsupport::ReadWholeFile(testsupport::FixtureSource("partrec/" + disk + "-" + std::to_string(start) + ".fsstat"));
  for (const std::string& line : testsupport::SplitLines(text)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t v = line.find_first_not_of(' ', colon + 1);
    out.emplace(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
  }
  return out;
}

class FatExFatPartRec : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetEngineForAnalysis(tree_);
    testsupport::ResetReaderEngine();
    CanAnalyse = true;
  }
  void TearDown() override {
    PartRecAnalyseInfo = TPartRecAnalyseInfo{};
    CanAnalyse = false;
    Folders.AssignTreeView(nullptr);
    Files = TFiles{};
    Folders = TFolders{};
    testsupport::ResetReaderEngine();
  }

  // A copy of fixture disk `disk` with the sectors of `zeroed` (first, count) zeroed, scanned for `kinds`;
  // returns the disk's drive number.
  int ScanCopy(const std::string& disk, const std::vector<std::pair<int64_t, int64_t>>& zeroed, TPartRecAnalyseTypes kinds,
               const std::string& name) {
    const std::string copy = fattest::PatchedCopy("partrec/" + disk + ".img", "fat-exfat-partrec-" + name, [&](std::fstream& f) {
      for (const auto& [first, count] : zeroed) {
        const std::string zeros(static_cast<size_t>(count * kSector), '\0');
        f.seekp(first * kSector);
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
      }
    });
    return ScanImage(copy, kinds);
  }
  int ScanImage(const std::string& image, TPartRecAnalyseTypes kinds) {
    const int disk = Mount(Drives, image, false);
    if (disk < 0) return disk;
    PartRecAnalyseInfo = {true, kinds};
    PartRecAnalyseDrive(disk);
    return disk;
  }
  // The sub-drives of `disk` of file system `fs` (any FAT variant for fsFAT16), by first sector.
  static std::map<int64_t, int> SubDrivesOf(int disk, F fs) {
    std::map<int64_t, int> out;
    for (int32_t s : Drives.List[static_cast<size_t>(disk)].SubDrives) {
      const TDriveInfo& d = Drives.List[static_cast<size_t>(s)];
      const bool fat = d.FileSystem == F::fsFAT12 || d.FileSystem == F::fsFAT16 || d.FileSystem == F::fsFAT32;
      if (d.FileSystem == fs || (fs == F::fsFAT16 && fat)) out[d.FirstSector] = s;
    }
    return out;
  }

  TMemoryTreeView tree_;
};

// ---- Boot sectors kept, table gone ----------------------------------------------------------------------

TEST_F(FatExFatPartRec, FoundVolumesAreAttachedAtTheirStartsWithWhatFlsLists) {
  const int disk = ScanCopy("fatexfat", {{0, 1}}, {A::atFAT, A::atExFAT}, "mbr");
  ASSERT_GE(disk, 0);
  const auto fat = SubDrivesOf(disk, F::fsFAT16);
  const auto exfat = SubDrivesOf(disk, F::fsExFAT);
  // One sub-drive per volume big enough to be found, at its start, attached once.
  ASSERT_EQ(fat.size(), 1u);
  ASSERT_TRUE(fat.count(kFat16));
  ASSERT_TRUE(exfat.count(kExfat256k));
  EXPECT_EQ(Drives.List[static_cast<size_t>(fat.at(kFat16))].SectorsCount, 32768);
  EXPECT_EQ(Drives.List[static_cast<size_t>(exfat.at(kExfat256k))].SectorsCount, 32768);
  EXPECT_TRUE(Drives.PartRecInfo.FoundDrives.empty());

  // Paths, kinds, deleted flags and sizes as fls gives them, each once: the exFAT volume's folders met by
  // the scan are live because its allocation bitmap holds their clusters.
  EXPECT_EQ(Differences(DriveEntries(exfat.at(kExfat256k), FlsEntries("fatexfat", kExfat256k)), FlsEntries("fatexfat", kExfat256k)), "");
  const auto fatExpected = FlsEntries("fatexfat", kFat16);
  EXPECT_EQ(Differences(DriveEntries(fat.at(kFat16), fatExpected), fatExpected), "");

  // The live files' bytes equal icat's (the deleted one's clusters were taken by nothing either).
  const int n = exfat.at(kExfat256k);
  const std::vector<fattest::Row> rows = fattest::Rows(n);
  for (const exfattest::IcatRow& want : exfattest::SavedIcat("exfat256k")) {
    SCOPED_TRACE(want.Path);
    const fattest::Row* row = fattest::FindRow(rows, want.Path);
    ASSERT_NE(row, nullptr);
    TFile file;
    file.FileInfo = row->Info;
    TByteDynArray bytes;
    exFATReader.GetFileData(&Drives.List[static_cast<size_t>(n)], bytes, file, 0, row->Size, 0);
    EXPECT_EQ(testsupport::Sha256Hex(std::span<const uint8_t>(bytes.data(), bytes.size())), want.Sha256);
  }
}

TEST_F(FatExFatPartRec, OnADiskAbove2GiBTheFat32VolumeIsAttachedWithWhatFlsLists) {
  // A disk above 2 GiB collects FAT32: the volume found at 1 MiB fills the collecting sub-drive.
  const int disk = ScanCopy("fat32big", {{0, 1}}, {A::atFAT}, "fat32");
  ASSERT_GE(disk, 0);
  EXPECT_EQ(Drives.PartRecInfo.DefaultFATSystem, F::fsFAT32);
  const auto fat = SubDrivesOf(disk, F::fsFAT16);
  ASSERT_EQ(fat.size(), 1u);
  ASSERT_TRUE(fat.count(2048));
  const TDriveInfo& d = Drives.List[static_cast<size_t>(fat.at(2048))];
  EXPECT_EQ(d.FileSystem, F::fsFAT32);
  EXPECT_EQ(d.SectorsCount, 67584);
  const auto expected = FlsEntries("fat32big", 2048);
  EXPECT_EQ(Differences(DriveEntries(fat.at(2048), expected), expected), "");
}

TEST_F(FatExFatPartRec, ASmallExFatVolumeIsLearnedFromItsRootAndFolders) {
  // The 8 MiB volume is below the size a found partition needs: the collecting sub-drive (from sector 0 of
  // the disk) finds its root by the label, bitmap and up-case entries and learns its clusters from two
  // folders, with or without its boot regions.
  for (bool wiped : {false, true}) {
    SCOPED_TRACE(wiped);
    std::vector<std::pair<int64_t, int64_t>> zeroed = {{0, 1}};
    if (wiped) zeroed.push_back({kExfat4k, 24});
    const int disk = ScanCopy("fatexfat", zeroed, {A::atExFAT}, wiped ? "4k-wiped" : "4k");
    ASSERT_GE(disk, 0);
    const auto exfat = SubDrivesOf(disk, F::fsExFAT);
    ASSERT_TRUE(exfat.count(0));
    const TDriveInfo& d = Drives.List[static_cast<size_t>(exfat.at(0))];
    auto fs = Fsstat("fatexfat", kExfat4k);
    EXPECT_EQ(d.exFATInfo.SectorsPerCluster, std::stoll(fs["Cluster Size"]) / kSector);
    EXPECT_EQ(d.exFATInfo.DataFirstSector, kExfat4k + exfattest::Range(fs["** Cluster Heap"]).first);
    EXPECT_EQ(d.exFATInfo.RootDirFirstSector, kExfat4k + exfattest::Range(fs["*** Root Directory"]).first);

    // Every entry once, with the flags fls gives, except the second cluster of /many: it lies elsewhere and
    // only the FAT, unknown here, leads there.
    std::multiset<std::string> expected;
    for (const std::string& e : FlsEntries("fatexfat", kExfat4k)) {
      const size_t at = e.find("many/file-");
      if (at != std::string::npos && std::stoi(e.substr(at + 10, 2)) >= 43) continue;
      expected.insert(e);
    }
    EXPECT_EQ(Differences(DriveEntries(exfat.at(0), expected), expected), "");
  }
}

// ---- Boot sectors wiped ---------------------------------------------------------------------------------

TEST_F(FatExFatPartRec, ExFatWithBothBootRegionsWipedIsLearnedAsFsstatDescribesIt) {
  // The table, both boot regions of the 256 KiB-cluster volume and the small volume after it gone: the root
  // is found by its volume entries, the cluster size from two folders, the heap from the root.
  const int disk = ScanCopy("fatexfat", {{0, 1}, {kExfat256k, 24}, {kExfat4k, 16384}}, {A::atExFAT}, "256k-wiped");
  ASSERT_GE(disk, 0);
  const auto exfat = SubDrivesOf(disk, F::fsExFAT);
  ASSERT_EQ(exfat.size(), 1u);
  ASSERT_TRUE(exfat.count(0));
  const TDriveInfo& d = Drives.List[static_cast<size_t>(exfat.at(0))];
  auto fs = Fsstat("fatexfat", kExfat256k);
  EXPECT_EQ(d.exFATInfo.SectorsPerCluster, std::stoll(fs["Cluster Size"]) / kSector);
  EXPECT_EQ(d.exFATInfo.DataFirstSector, kExfat256k + exfattest::Range(fs["** Cluster Heap"]).first);
  EXPECT_EQ(d.exFATInfo.RootDirFirstSector, kExfat256k + exfattest::Range(fs["*** Root Directory"]).first);
  EXPECT_EQ(Differences(DriveEntries(exfat.at(0), FlsEntries("fatexfat", kExfat256k)), FlsEntries("fatexfat", kExfat256k)), "");
}

TEST_F(FatExFatPartRec, Fat16WithItsBootSectorWipedIsLearnedAsFsstatDescribesIt) {
  const int disk = ScanCopy("fatexfat", {{0, 1}, {kFat16, 1}}, {A::atFAT}, "fat16-wiped");
  ASSERT_GE(disk, 0);
  const auto fat = SubDrivesOf(disk, F::fsFAT16);
  ASSERT_EQ(fat.size(), 1u);
  ASSERT_TRUE(fat.count(0));
  const TDriveInfo& d = Drives.List[static_cast<size_t>(fat.at(0))];
  auto fs = Fsstat("fatexfat", kFat16);
  EXPECT_EQ(d.FATInfo.SectorsPerCluster, std::stoll(fs["Cluster Size"]) / kSector);
  EXPECT_EQ(d.FATInfo.DataFirstSector, kFat16 + exfattest::Range(fs["** Cluster Area"]).first);
  EXPECT_EQ(d.FATInfo.RootDirFirstSector, kFat16 + exfattest::Range(fs["** Root Directory"]).first);
  EXPECT_EQ(d.FATInfo.RootDirMaxFiles, 512);
  // Every live file and folder with its path and size, once, except what lies in the second cluster of
  // /many: that cluster is elsewhere, holds no "." and ".." entries, and only the FAT, lost with the boot
  // sector, leads there.
  std::multiset<std::string> expected;
  for (const std::string& e : FlsEntries("fatexfat", kFat16, false)) {
    const size_t at = e.find("many/file-");
    if (at == std::string::npos || std::stoi(e.substr(at + 10, 2)) < 63) expected.insert(e);
  }
  EXPECT_EQ(Differences(DriveEntries(fat.at(0), expected, false), expected), "");
}

// ---- Hand-built disks -----------------------------------------------------------------------------------

// An exFAT folder start at `sector` of `disk`: a file set whose stream extension names `cluster`.
void PutFolderStart(std::string& disk, int64_t sector, const char16_t* name, uint32_t cluster) {
  char* e = disk.data() + sector * kSector;
  e[0] = static_cast<char>(0x85);
  e[1] = 2;
  e[4] = 0x20;
  e[32] = static_cast<char>(0xC0);
  e[32 + 1] = 1;
  e[32 + 3] = static_cast<char>(std::char_traits<char16_t>::length(name));
  std::memcpy(e + 32 + 20, &cluster, 4);
  const uint64_t size = 100;
  std::memcpy(e + 32 + 24, &size, 8);
  std::memcpy(e + 32 + 8, &size, 8);
  e[64] = static_cast<char>(0xC1);
  for (size_t i = 0; name[i] != 0 && i < 15; i++) std::memcpy(e + 64 + 2 + 2 * i, &name[i], 2);
}

std::string WriteDisk(const std::string& name, const std::string& bytes) {
  const std::string path = testsupport::TempDir("fat-exfat-partrec-" + name) + "/disk.img";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST_F(FatExFatPartRec, ExFatGeometryIsLearnedFromTwoFoldersWithoutARoot) {
  // Folders at sectors 50,000 and 50,128 whose first files start at clusters 500 and 508: 16 sectors per
  // cluster; each folder in the cluster before its first file puts the heap at 50,128 - 16 x 505 = 42,048,
  // and the root is taken at cluster 4, sector 42,080. Other pairs teach nothing.
  struct Case {
    const char* name;
    uint32_t secondCluster;
    int32_t spc;
    uint32_t dataFirst, rootSector;
  } cases[] = {
      {"q16", 508, 16, 42048, 42080},
      {"q64", 502, 64, 50128 - 64 * 499, 50128 - 64 * 499 + 128},
      {"same-cluster", 500, 0, 0, 0},
      {"no-power-of-two", 506, 0, 0, 0},  // 128 sectors over 6 clusters
      {"heap-before-disk", 501, 0, 0, 0},  // 128 sectors per cluster would put cluster 2 before sector 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string bytes(60000 * kSector, '\0');
    PutFolderStart(bytes, 50000, u"first", 500);
    PutFolderStart(bytes, 50128, u"second", c.secondCluster);
    const int disk = ScanImage(WriteDisk(c.name, bytes), {A::atExFAT});
    ASSERT_GE(disk, 0);
    int32_t spc = 0;
    uint32_t dataFirst = 0, rootSector = 0;
    for (int32_t s : Drives.List[static_cast<size_t>(disk)].SubDrives) {
      const TDriveInfo& d = Drives.List[static_cast<size_t>(s)];
      if (d.FileSystem != F::fsExFAT) continue;
      spc = d.exFATInfo.SectorsPerCluster;
      dataFirst = d.exFATInfo.DataFirstSector;
      rootSector = d.exFATInfo.RootDirFirstSector;
    }
    EXPECT_EQ(spc, c.spc);
    EXPECT_EQ(dataFirst, c.dataFirst);
    EXPECT_EQ(rootSector, c.rootSector);
    TearDown();
  }
}

TEST_F(FatExFatPartRec, AFolderOutsideEveryFoundVolumeAttachesNothing) {
  // The 256 KiB-cluster volume's boot sector is found, but a folder start before its heap and one off its
  // cluster grid belong to no found volume: only the volume's own first folder attaches it, once, and the
  // stray ones teach the collecting sub-drive nothing that outlives the attachment.
  std::string bytes = testsupport::ReadWholeFile(testsupport::FixtureImage("partrec/fatexfat.img"));
  std::memset(bytes.data(), 0, kSector);
  std::memset(bytes.data() + kExfat4k * kSector, 0, 16384 * kSector);
  PutFolderStart(bytes, kExfat256k + 2100, u"stray", 9);           // in the FAT, before the heap
  PutFolderStart(bytes, kExfat256k + 4096 + 2 * 512 + 100, u"odd", 9);  // inside the root's cluster
  // The same for FAT: a folder start whose "." entry names cluster 5, in the FAT16 volume's reserved sectors.
  char* dot = bytes.data() + (kFat16 + 2) * kSector;
  std::memcpy(dot, ".          \x10", 12);
  std::memcpy(dot + 32, "..         \x10", 12);
  dot[26] = 5;
  const int disk = ScanImage(WriteDisk("stray", bytes), {A::atFAT, A::atExFAT});
  ASSERT_GE(disk, 0);
  const auto exfat = SubDrivesOf(disk, F::fsExFAT);
  ASSERT_EQ(exfat.size(), 1u);
  ASSERT_TRUE(exfat.count(kExfat256k));
  EXPECT_EQ(Differences(DriveEntries(exfat.at(kExfat256k), FlsEntries("fatexfat", kExfat256k)), FlsEntries("fatexfat", kExfat256k)), "");
  const auto fat = SubDrivesOf(disk, F::fsFAT16);
  ASSERT_EQ(fat.size(), 1u);
  ASSERT_TRUE(fat.count(kFat16));
  const auto fatExpected = FlsEntries("fatexfat", kFat16);
  EXPECT_EQ(Differences(DriveEntries(fat.at(kFat16), fatExpected), fatExpected), "");
}


// ---- Extreme boot regions -------------------------------------------------------------------------------

TEST_F(FatExFatPartRec, ExtremeExFatBootRegionsEndCleanAndKeepSizesBounded) {
  // Boot regions with the largest values their fields hold, their checksum made right so that the scan takes
  // them: every sum and product of two fields is checked (the sanitizers stop the run otherwise), and what a
  // found volume records stays within 64 bits.
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> fields;  // boot sector offset, little-endian bytes
  };
  const std::string max64(8, '\xFF'), max32(4, '\xFF');
  const Case cases[] = {
      {"volume length 2^64 - 1, nothing in use", {{72, max64}, {112, std::string(1, '\0')}}},
      {"volume length 2^63", {{72, std::string(7, '\0') + "\x80"}}},
      {"FAT offset and length 2^32 - 1", {{80, max32}, {84, max32}}},
      {"cluster heap at 2^32 - 1, 2^32 - 1 clusters", {{88, max32}, {92, max32}}},
      {"root at cluster 2^32 - 1", {{96, max32}}},
      {"4 KiB sectors of 32 MiB clusters", {{108, "\x0C"}, {109, "\x0D"}}},
      {"every field at once",
       {{72, max64}, {80, max32}, {84, max32}, {88, max32}, {92, max32}, {96, max32}, {109, "\x19"}, {112, "\x00"}}},
  };
  const std::string fixture = testsupport::ReadWholeFile(testsupport::FixtureImage("partrec/fatexfat.img"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ResetEngineForAnalysis(tree_);
    testsupport::ResetReaderEngine();
    CanAnalyse = true;
    std::string bytes = fixture;
    std::memset(bytes.data(), 0, kSector);
    char* region = bytes.data() + kExfat256k * kSector;
    for (const auto& [offset, value] : c.fields) std::memcpy(region + offset, value.data(), value.size());
    // The region spans twelve of the volume's own sectors; its twelfth repeats the checksum.
    const int64_t bps = int64_t{1} << static_cast<uint8_t>(region[108]);
    const uint32_t sum = exfat::BootRegionChecksum(reinterpret_cast<const uint8_t*>(region), static_cast<size_t>(12 * bps),
                                                   0, static_cast<uint32_t>(bps));
    for (int64_t at = 11 * bps; at < 12 * bps; at += 4) std::memcpy(region + at, &sum, 4);
    const auto start = std::chrono::steady_clock::now();
    const int disk = ScanImage(WriteDisk("extreme", bytes), {A::atExFAT});
    ASSERT_GE(disk, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    for (const auto& [first, n] : SubDrivesOf(disk, F::fsExFAT)) {
      const TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
      EXPECT_GE(d.SectorsCount, 0);
      EXPECT_GE(d.aFreeSize, -1);
    }
  }
}

}  // namespace
