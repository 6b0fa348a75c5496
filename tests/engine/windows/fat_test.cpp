// The FAT reader on images made by mkfs.fat and mtools, compared with The Sleuth Kit (fls, icat, istat,
// fsstat) where it is installed, and on byte-patched copies for damage.
#include "engine/windows/fat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/file_data.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "tests/support/skips.h"
#include "tests/support/fixtures.h"
#include "tests/engine/windows/fat_test_support.h"

namespace {

using namespace fattest;

const char* const kImages[] = {"fat/fat12.img", "fat/fat16.img", "fat/fat32.img", "fat/fat32-4k.img"};

class FatReader : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngine();
    CanAnalyse = true;
    CanSaveFiles = true;
  }
  void TearDown() override {
    PumpEventsHook = nullptr;
    ResetEngine();
  }
};

// ---- Volume ----

TEST_F(FatReader, GeometryEqualsFsstat) {
  if (!HaveTsk()) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  for (const char* image : kImages) {
    SCOPED_TRACE(image);
    std::string path = testsupport::FixtureImage(image);
    int n = OpenImageDrive(path);
    ASSERT_GE(n, 0);
    TDriveInfo& d = Drives.List[n];
    ASSERT_TRUE(FATReader.GetDriveInfo(&d, true));
    TskGeometry g = Fsstat(path);
    EXPECT_EQ(d.BytesPerSector, g.SectorSize);
    EXPECT_EQ(int64_t{d.BytesPerSector} * d.FATInfo.SectorsPerCluster, g.ClusterSize);
    EXPECT_EQ(d.FATInfo.FATFirstSector, g.FatFirst);
    EXPECT_EQ(d.FATInfo.FATSize, g.FatSize);
    EXPECT_EQ(d.FATInfo.FATCount, g.FatCount);
    EXPECT_EQ(d.FATInfo.RootDirFirstSector, g.RootFirst);
    EXPECT_EQ(d.FATInfo.DataFirstSector, g.ClusterAreaFirst);
    EXPECT_EQ(FATReader.LastCluster(&d), g.LastCluster);
    EXPECT_EQ(d.VolumeName, g.Label);
    EXPECT_EQ(d.aFreeSize, g.FreeClusters * g.ClusterSize);
    EXPECT_FALSE(d.FATInfo.FATTable.empty());
  }
}

TEST_F(FatReader, ProbeAndVariant) {
  struct Case {
    const char* image;
    TFileSystem fs;
  } cases[] = {{"fat/fat12.img", TFileSystem::fsFAT12},
               {"fat/fat16.img", TFileSystem::fsFAT16},
               {"fat/fat32.img", TFileSystem::fsFAT32},
               {"fat/fat32-4k.img", TFileSystem::fsFAT32}};
  for (const Case& c : cases) {
    TByteDynArray boot = ReadFileBytes(testsupport::FixtureImage(c.image), 0, 512);
    EXPECT_TRUE(FATReader.IsPartition(boot, 0)) << c.image;
    EXPECT_EQ(FATReader.GetFileSystem(boot, 0), c.fs) << c.image;
    TByteDynArray shifted(512 * 7, 0);
    std::copy(boot.begin(), boot.end(), shifted.begin() + 512 * 6);
    EXPECT_TRUE(FATReader.IsPartition(shifted, 512 * 6));
    EXPECT_FALSE(FATReader.IsPartition(shifted, 0));
    EXPECT_FALSE(FATReader.IsPartition(shifted, -1));
  }
}

TEST_F(FatReader, DetectedByTheEngineProbe) {
  for (const char* image : kImages) {
    TDriveInfo d;
    d.Drive = testsupport::FixtureImage(image);
    d.aFreeSize = -1;
    ASSERT_TRUE(Drives.GetInfo(&d, false, true, true)) << image;
    EXPECT_EQ(d.FileSystem, std::string(image).find("32") != std::string::npos ? TFileSystem::fsFAT32
                            : std::string(image).find("16") != std::string::npos ? TFileSystem::fsFAT16
                                                                                 : TFileSystem::fsFAT12);
    EXPECT_GT(d.FATInfo.DataFirstSector, 0u);
    EXPECT_FALSE(d.VolumeName.empty());
  }
}

TEST_F(FatReader, LargerVolumeSectorsThanTheDrives) {
  // An image of a 4096-byte-sector volume read as 512-byte sectors (as an image is mounted): the boot
  // sector's counts become the drive's sectors, and the volume reads as with its own sector size.
  const std::string path = testsupport::FixtureImage("fat/fat32-4k.img");
  int native = OpenImageDrive(path);
  FATReader.AnalyseSystem(native);
  ASSERT_EQ(Drives.List[native].BytesPerSector, 4096);
  std::set<std::string> expected = Listing(native);
  const Row* deep = nullptr;
  std::vector<Row> nativeRows = Rows(native);
  for (const Row& r : nativeRows)
    if (r.Path == "docs/notes/deep.txt") deep = &r;
  ASSERT_NE(deep, nullptr);
  TFile nativeFile{deep->Parent, deep->Info};
  TByteDynArray nativeData;
  FATReader.GetFileData(&Drives.List[native], nativeData, nativeFile, 0, deep->Size, 0);
  ASSERT_EQ(nativeData.size(), 30000u);

  ResetEngine();
  TDriveInfo d;
  d.Drive = path;
  d.BytesPerSector = 512;
  d.SectorsCount = (int64_t{272} << 20) / 512;
  d.FileSystem = TFileSystem::fsFAT32;
  d.aFreeSize = -1;
  int n = Drives.Add(d, false);
  FATReader.AnalyseSystem(n);
  const TDriveInfo& small = Drives.List[n];
  EXPECT_EQ(small.BytesPerSector, 512);
  EXPECT_EQ(small.FATInfo.SectorsPerCluster, 8);
  EXPECT_EQ(small.FATInfo.FATFirstSector, 32u * 8);
  EXPECT_EQ(small.FATInfo.DataFirstSector, 168u * 8);
  EXPECT_EQ(Listing(n), expected);
  std::vector<Row> rows = Rows(n);
  for (const Row& r : rows)
    if (r.Path == "docs/notes/deep.txt") {
      TFile file{r.Parent, r.Info};
      TByteDynArray data;
      FATReader.GetFileData(&Drives.List[n], data, file, 0, r.Size, 0);
      EXPECT_EQ(data, nativeData);
    }
}

TEST_F(FatReader, ChainQueriesFollowTheTable) {
  int n = OpenImageDrive(testsupport::FixtureImage("fat/fat16.img"));
  TDriveInfo& d = Drives.List[n];
  ASSERT_TRUE(FATReader.GetDriveInfo(&d, true));
  EXPECT_TRUE(FATReader.IsClusterBad(&d, 0xFFF7));
  EXPECT_FALSE(FATReader.IsClusterBad(&d, 0xFFF8));
  EXPECT_TRUE(FATReader.IsClusterEOF(&d, 0xFFF8));
  EXPECT_TRUE(FATReader.IsClusterEOF(&d, 0xFFFF));
  EXPECT_FALSE(FATReader.IsClusterEOF(&d, 0x0005));
  // Cluster 2 is the first folder made (docs), one cluster long.
  EXPECT_EQ(FATReader.GetNextChainCluster(&d, 2), 0u);
  EXPECT_FALSE(FATReader.IsClusterFreeOrBad(&d, 2));
  EXPECT_TRUE(FATReader.IsClusterFreeOrBad(&d, 0));
  EXPECT_TRUE(FATReader.IsClusterFreeOrBad(&d, FATReader.LastCluster(&d) + 1));
  EXPECT_TRUE(FATReader.IsClusterFreeOrBad(&d, FATReader.LastCluster(&d)));  // end of an almost empty volume

  TDriveInfo other = d;
  other.FileSystem = TFileSystem::fsNTFS;
  EXPECT_FALSE(FATReader.IsClusterBad(&other, 0xFFF7));
  EXPECT_FALSE(FATReader.IsClusterEOF(&other, 0xFFFF));
}

TEST_F(FatReader, ZeroedBootSectorFallsBackToTheBackup) {
  std::string copy = PatchedCopy("fat/fat32.img", "zeroed-boot", [](std::fstream& f) {
    std::vector<char> zero(512, 0);
    f.seekp(0);
    f.write(zero.data(), zero.size());
  });
  int n = OpenImageDrive(copy, TFileSystem::fsFAT32);
  ASSERT_TRUE(FATReader.GetDriveInfo(&Drives.List[n], true));
  EXPECT_EQ(Drives.List[n].FATInfo.RootDirFirstCluster, 2u);
  FATReader.AnalyseSystem(n);
  EXPECT_EQ(Drives.List[n].Analysed, TAnalyseInformation::aiFull);
  std::set<std::string> damaged = Listing(n);

  ResetEngine();
  int intact = OpenImageDrive(testsupport::FixtureImage("fat/fat32.img"));
  FATReader.AnalyseSystem(intact);
  EXPECT_EQ(damaged, Listing(intact));

  // Met without a probe, the backup still names FAT32 (its 16-bit FAT size is 0).
  ResetEngine();
  n = OpenImageDrive(copy, TFileSystem::fsUnknown);
  ASSERT_EQ(Drives.List[n].FileSystem, TFileSystem::fsUnknown);
  ASSERT_TRUE(FATReader.GetDriveInfo(&Drives.List[n], true));
  EXPECT_EQ(Drives.List[n].FileSystem, TFileSystem::fsFAT32);
  EXPECT_EQ(Drives.List[n].FATInfo.RootDirFirstCluster, 2u);

  // Both copies gone: a clear failure, nothing listed.
  ResetEngine();
  std::string both = PatchedCopy("fat/fat32.img", "zeroed-both", [](std::fstream& f) {
    std::vector<char> zero(512, 0);
    f.seekp(0);
    f.write(zero.data(), zero.size());
    f.seekp(6 * 512);
    f.write(zero.data(), zero.size());
  });
  n = OpenImageDrive(both, TFileSystem::fsFAT32);
  EXPECT_FALSE(FATReader.GetDriveInfo(&Drives.List[n], true));
  FATReader.AnalyseSystem(n);
  EXPECT_EQ(Drives.List[n].Analysed, TAnalyseInformation::aiPartial);
  EXPECT_TRUE(Files.List.empty());
}

TEST_F(FatReader, OversizedFatIsNotLoaded) {
  // A 16-bit FAT size of 65,535 sectors claims 16 M entries for 8,192 clusters.
  std::string copy = PatchedCopy("fat/fat16.img", "huge-fat", [](std::fstream& f) {
    f.seekp(22);
    f.write("\xFF\xFF", 2);
  });
  int n = OpenImageDrive(copy, TFileSystem::fsFAT16);
  EXPECT_TRUE(FATReader.GetDriveInfo(&Drives.List[n], true));
  EXPECT_TRUE(Drives.List[n].FATInfo.FATTable.empty());
  EXPECT_EQ(FATReader.GetNextChainCluster(&Drives.List[n], 2), 0u);
}

// ---- Folders ----

TEST_F(FatReader, ListingEqualsFls) {
  if (!HaveTsk()) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  for (const char* image : kImages) {
    SCOPED_TRACE(image);
    ResetEngine();
    std::string path = testsupport::FixtureImage(image);
    int n = OpenImageDrive(path);
    FATReader.AnalyseSystem(n);
    EXPECT_EQ(Drives.List[n].Analysed, TAnalyseInformation::aiFull);
    std::vector<Row> ours = Rows(n);
    std::vector<TskRow> tsk = Fls(path);
    ASSERT_FALSE(tsk.empty());
    EXPECT_EQ(ours.size(), tsk.size());
    for (const TskRow& t : tsk) {
      const Row* o = FindRow(ours, t.Path);
      ASSERT_NE(o, nullptr) << "not found: " << t.Path;
      EXPECT_EQ(o->Folder, t.Folder) << t.Path;
      EXPECT_EQ(o->Deleted, t.Deleted) << t.Path;
      if (!t.Folder) EXPECT_EQ(o->Size, t.Size) << t.Path;
      EXPECT_EQ(FormatTime(o->Modified), t.Modified) << t.Path;
    }
  }
}

TEST_F(FatReader, NamesAttributesAndTimes) {
  int n = OpenImageDrive(testsupport::FixtureImage("fat/fat12.img"));
  FATReader.AnalyseSystem(n);
  std::vector<Row> rows = Rows(n);
  auto find = [&](const std::string& p) -> const Row& {
    static Row none;
    for (const Row& r : rows)
      if (r.Path == p) return r;
    ADD_FAILURE() << "missing " << p;
    return none;
  };
  // mtools writes names that fit 8.3 in lower case as upper-case bytes with the lower-case bits set.
  EXPECT_EQ(find("hello.txt").Size, 28);
  EXPECT_TRUE(find("hello.txt").Info.Atributes.blnReadOnly);
  EXPECT_FALSE(find("hello.txt").Info.Atributes.blnHidden);
  const TFileInfo& small = find("data/small.bin").Info;
  EXPECT_TRUE(small.Atributes.blnHidden && small.Atributes.blnSystem && small.Atributes.blnArchive);
  EXPECT_TRUE(find("names/Ünïcode Café.txt").Info.blnFolder == false);
  EXPECT_EQ(find("names/日本語 ファイル.txt").Size, 1500);
  EXPECT_EQ(find("names/A very long file name that needs several long-name entries to hold it.txt").Size, 2100);
  EXPECT_EQ(find("names/ÄÖÜ.TXT").Size, 1024);  // OEM bytes 8E 99 9A, no long name, no case bits
  // A deleted short name loses its first character; a deleted long name survives.
  EXPECT_TRUE(find("del/?one.txt").Deleted);
  EXPECT_TRUE(find("Root Deleted File.txt").Deleted);
  EXPECT_TRUE(find("del/?ub/Deleted Long Name.txt").Deleted);
  EXPECT_TRUE(find("emptydir").Folder);
  const Row& empty = find("data/empty.txt");
  EXPECT_FALSE(empty.Deleted);  // a live file of size 0 with first cluster 0 stays live
  EXPECT_EQ(empty.Info.FirstCluster, 0);
  // mtools stamps creation and modification alike; the access date has no time of day.
  const TFileInfo& hello = find("hello.txt").Info;
  EXPECT_GT(hello.TimeStamp.dtModified, 40000);
  EXPECT_NEAR(hello.TimeStamp.dtCreated, hello.TimeStamp.dtModified, 2.0 / 86400);
  EXPECT_EQ(hello.TimeStamp.dtAccessed, std::floor(hello.TimeStamp.dtAccessed));
  EXPECT_EQ(hello.TimeStamp.dtMetadataModified, 0);
  EXPECT_EQ(Drives.List[n].VolumeName, "KFAT12");
}

TEST_F(FatReader, RootOnlyListingShowsDeletedRootEntriesAsLive) {
  int n = OpenImageDrive(testsupport::FixtureImage("fat/fat16.img"));
  TFileArray result;
  FATReader.GetFiles(&Drives.List[n], result, true, nullptr);
  EXPECT_TRUE(Drives.List[n].FATInfo.FATTable.empty());  // a root-only listing loads no table
  std::set<std::string> names;
  for (const TFile& f : result) {
    EXPECT_EQ(f.ParentCluster, fcRootDir);
    EXPECT_FALSE(f.FileInfo.blnDeleted) << f.FileInfo.strName;
    EXPECT_EQ(f.FileInfo.aDriveNumber, -1);
    names.insert(f.FileInfo.strName);
  }
  EXPECT_TRUE(names.count("Root Deleted File.txt"));
  EXPECT_TRUE(names.count("docs"));
  EXPECT_FALSE(names.count("readme.md"));
  EXPECT_TRUE(Files.List.empty());
}

TEST_F(FatReader, FullListingMatchesAnalysisAndCanBeStopped) {
  int n = OpenImageDrive(testsupport::FixtureImage("fat/fat32.img"));
  TFileArray all;
  FATReader.GetFiles(&Drives.List[n], all, false, nullptr);
  FATReader.AnalyseSystem(n);
  ASSERT_EQ(all.size(), Files.List.size());
  for (size_t i = 0; i < all.size(); i++) {
    EXPECT_EQ(all[i].FileInfo.strName, Files.List[i].FileInfo.strName);
    EXPECT_EQ(all[i].ParentCluster, Files.List[i].ParentCluster);
    EXPECT_EQ(all[i].FileInfo.blnDeleted, Files.List[i].FileInfo.blnDeleted);
  }
  TFileArray some;
  int calls = 0;
  FATReader.GetFiles(&Drives.List[n], some, false, [&](const TFileArray& files, bool& canBreak) {
    EXPECT_EQ(files.size(), 1u);
    canBreak = ++calls == 3;
  });
  EXPECT_EQ(some.size(), 3u);
  EXPECT_EQ(calls, 3);
}

TEST_F(FatReader, CancellingLeavesThePartialResult) {
  int n = OpenImageDrive(testsupport::FixtureImage("fat/fat16.img"));
  int pumps = 0;
  PumpEventsHook = [&] {
    if (++pumps == 40) CanAnalyse = false;
  };
  FATReader.AnalyseSystem(n);
  EXPECT_EQ(Drives.List[n].Analysed, TAnalyseInformation::aiPartial);
  EXPECT_FALSE(Files.List.empty());
  ResetEngine();
  CanAnalyse = true;
  n = OpenImageDrive(testsupport::FixtureImage("fat/fat16.img"));
  PumpEventsHook = nullptr;
  FATReader.AnalyseSystem(n);
  EXPECT_GT(Files.List.size(), 20u);
}

TEST_F(FatReader, OrphanLongNamePartsAreDropped) {
  // "Long File Name Example.txt" has two long-name parts; the one met first on disk holds "e Example.txt".
  // Give it another checksum: only the part that matches the last one met remains.
  std::string image = "fat/fat16.img";
  std::string copy = PatchedCopy(image, "orphan-lfn", [&](std::fstream& f) {
    int64_t off = FindBytes(testsupport::FixtureImage(image), std::string("\x42" "e\0 \0E\0x\0a\0", 11));
    ASSERT_GT(off, 0);
    f.seekp(off + 13);
    f.put('\x01');
  });
  int n = OpenImageDrive(copy);
  FATReader.AnalyseSystem(n);
  std::set<std::string> names = Listing(n);
  EXPECT_TRUE(names.count("r Long File Nam")) << ::testing::PrintToString(names);
  EXPECT_FALSE(names.count("r Long File Name Example.txt"));
}

TEST_F(FatReader, FolderLoopsAreParsedOnce) {
  if (!HaveTsk()) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  // a/b/c points back at a/b: the folder that contains itself is read once and listed once.
  std::string image = "fat/fat16.img";
  TskPaths tsk = ClusterOfPaths(testsupport::FixtureImage(image), {"a", "a/b", "docs"});
  std::string copy = PatchedCopy(image, "self-loop", [&](std::fstream& f) {
    int64_t entry = FindShortEntry(testsupport::FixtureImage(image), tsk.Cluster.at("a/b"), "C          ");
    ASSERT_GT(entry, 0);
    f.seekp(entry + 26);
    uint16_t c = static_cast<uint16_t>(tsk.Cluster.at("a/b"));
    f.put(static_cast<char>(c & 0xFF));
    f.put(static_cast<char>(c >> 8));
  });
  int n = OpenImageDrive(copy);
  FATReader.AnalyseSystem(n);
  EXPECT_EQ(Drives.List[n].Analysed, TAnalyseInformation::aiFull);
  std::set<std::string> names = Listing(n);
  EXPECT_TRUE(names.count("d a/b"));
  EXPECT_FALSE(names.count("d a/b/c"));  // a folder whose first cluster is its parent's is refused
  EXPECT_FALSE(names.count("d a/b/c/d"));

  // Two folders naming each other: docs/notes -> docs and docs -> docs/notes.
  ResetEngine();
  std::string pair = PatchedCopy(image, "pair-loop", [&](std::fstream& f) {
    std::string src = testsupport::FixtureImage(image);
    // docs/notes -> a, and a/b/c -> docs: docs, a, a/b and back to docs.
    int64_t notes = FindShortEntry(src, tsk.Cluster.at("docs"), "NOTES      ");
    int64_t c = FindShortEntry(src, tsk.Cluster.at("a/b"), "C          ");
    ASSERT_GT(notes, 0);
    ASSERT_GT(c, 0);
    for (auto [entry, target] : {std::pair{notes, tsk.Cluster.at("a")}, std::pair{c, tsk.Cluster.at("docs")}}) {
      f.seekp(entry + 26);
      f.put(static_cast<char>(target & 0xFF));
      f.put(static_cast<char>(target >> 8));
    }
  });
  n = OpenImageDrive(pair);
  FATReader.AnalyseSystem(n);
  EXPECT_EQ(Drives.List[n].Analysed, TAnalyseInformation::aiFull);
  std::vector<Row> rows = Rows(n);
  std::map<std::string, int> count;
  for (const TFile& f : Files.List) count[f.FileInfo.strName + "@" + std::to_string(f.ParentCluster)]++;
  for (const auto& [key, times] : count) EXPECT_EQ(times, 1) << key;
}

TEST_F(FatReader, LoopingFolderChainEndsTheFolder) {
  if (!HaveTsk()) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  // The second cluster of a two-cluster folder links back to the first.
  std::string image = "fat/fat12.img";
  std::string src = testsupport::FixtureImage(image);
  TskPaths tsk = ClusterOfPaths(src, {"many"});
  uint32_t first = tsk.Cluster.at("many");
  int ref = OpenImageDrive(src);
  ASSERT_TRUE(FATReader.GetDriveInfo(&Drives.List[ref], true));
  uint32_t second = FATReader.GetNextChainCluster(&Drives.List[ref], first);
  ASSERT_GE(second, 2u) << "many must span two clusters";
  FATReader.AnalyseSystem(ref);
  std::set<std::string> intact = Listing(ref);
  std::string copy = PatchedCopy(image, "dir-chain-loop", [&](std::fstream& f) {
    for (int fatCopy = 0; fatCopy < 2; fatCopy++) SetFat12Entry(f, 512 + fatCopy * 9 * 512, second, first);
  });
  ResetEngine();
  int n = OpenImageDrive(copy);
  FATReader.AnalyseSystem(n);
  EXPECT_EQ(Drives.List[n].Analysed, TAnalyseInformation::aiFull);
  // The folder holds what its first two clusters hold (16 entries each, "." and ".." among them), once.
  std::set<std::string> looped = Listing(n), expected;
  for (const std::string& e : intact)
    if (e.rfind("r many/file-", 0) != 0 || e < "r many/file-31") expected.insert(e);
  EXPECT_EQ(looped, expected);
  EXPECT_EQ(Files.List.size(), looped.size());
}

TEST_F(FatReader, DeletedFat32FolderFoundAboveTheLowWord) {
  if (!HaveTsk()) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  // Windows clears the high word of a deleted FAT32 entry. Move a/b/c/d/e's cluster into the high range by
  // patching the entry and copying its cluster there: the folder is found at k = 1 and its file is read.
  std::string image = "fat/fat32.img";
  std::string src = testsupport::FixtureImage(image);
  TskPaths tsk = ClusterOfPaths(src, {"a/b/c/d/e", "a/b/c/d"});
  const uint32_t low = tsk.Cluster.at("a/b/c/d/e");
  const uint32_t high = low + 0x10000;
  std::string copy = PatchedCopy(image, "deleted-high-folder", [&](std::fstream& f) {
    TByteDynArray folder = ReadFileBytes(src, (1072 + low - 2) * 512, 512);
    f.seekp((1072 + int64_t{high} - 2) * 512);
    f.write(reinterpret_cast<const char*>(folder.data()), folder.size());
    std::vector<char> zero(512, 0);
    f.seekp((1072 + int64_t{low} - 2) * 512);
    f.write(zero.data(), zero.size());
    int64_t entry = FindShortEntry(src, tsk.Cluster.at("a/b/c/d"), "E          ");
    ASSERT_GT(entry, 0);
    f.seekp(entry);
    f.put('\xE5');
    f.seekp(entry + 20);
    f.write("\0\0", 2);
  });
  int n = OpenImageDrive(copy);
  FATReader.AnalyseSystem(n);
  bool seen = false;
  for (const TFile& file : Files.List)
    if (file.FileInfo.strName == "?") {
      seen = true;
      EXPECT_TRUE(file.FileInfo.blnDeleted);
      EXPECT_EQ(file.FileInfo.FirstCluster, high);
    }
  EXPECT_TRUE(seen);
  std::set<std::string> names = Listing(n);
  EXPECT_TRUE(names.count("r a/b/c/d/?/leaf.txt")) << ::testing::PrintToString(names);
}

// ---- File data ----

TEST_F(FatReader, DataEqualsIcat) {
  if (!HaveTsk()) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  for (const char* image : kImages) {
    SCOPED_TRACE(image);
    ResetEngine();
    std::string path = testsupport::FixtureImage(image);
    int n = OpenImageDrive(path);
    FATReader.AnalyseSystem(n);
    std::vector<Row> ours = Rows(n);
    std::vector<TskRow> files;
    std::vector<int64_t> inodes;
    for (const TskRow& t : Fls(path))
      // The seventy one-cluster files of "many" add nothing beyond the first few.
      if (!t.Folder && (t.Path.rfind("many/", 0) != 0 || t.Path <= "many/file-03.txt")) {
        files.push_back(t);
        inodes.push_back(t.Inode);
      }
    std::map<int64_t, TByteDynArray> expected = IcatAll(path, inodes, "icat");
    for (const TskRow& t : files) {
      const Row* o = FindRow(ours, t.Path);
      ASSERT_NE(o, nullptr) << t.Path;
      TFile file{o->Parent, o->Info};
      TByteDynArray data;
      FATReader.GetFileData(&Drives.List[n], data, file, 0, file.FileInfo.aSize, 0);
      EXPECT_EQ(data, expected[t.Inode]) << t.Path;
    }
    EXPECT_GT(files.size(), 20u);
  }
}

TEST_F(FatReader, PartialReadsAndFragments) {
  if (!HaveTsk()) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  std::string path = testsupport::FixtureImage("fat/fat16.img");
  int n = OpenImageDrive(path);
  FATReader.AnalyseSystem(n);
  std::vector<Row> ours = Rows(n);
  std::map<std::string, TskRow> tsk;
  for (const TskRow& t : Fls(path)) tsk[t.Path] = t;

  const Row* deep = FindRow(ours, "docs/notes/deep.txt");
  ASSERT_NE(deep, nullptr);
  TByteDynArray whole = Icat(path, tsk["docs/notes/deep.txt"].Inode);
  TFile file{deep->Parent, deep->Info};
  TByteDynArray part;
  FATReader.GetFileData(&Drives.List[n], part, file, 3000, 5000, 0);  // starts in the second 2 KiB cluster
  EXPECT_EQ(part, TByteDynArray(whole.begin() + 3000, whole.begin() + 8000));
  FATReader.GetFileData(&Drives.List[n], part, file, 29990, 100, 0);  // runs past the end
  EXPECT_EQ(part, TByteDynArray(whole.end() - 10, whole.end()));
  FATReader.GetFileData(&Drives.List[n], part, file, 30000, 100, 0);
  EXPECT_TRUE(part.empty());

  // split.bin filled the hole of a deleted file, then went on after three.bin: two runs, as istat lists.
  const Row* split = FindRow(ours, "frag/split.bin");
  ASSERT_NE(split, nullptr);
  TFile splitFile{split->Parent, split->Info};
  TFileFragments fragments;
  FATReader.GetFileFragments(splitFile, fragments);
  EXPECT_EQ(FragmentsText(fragments), FragmentsText(IstatRuns(path, tsk["frag/split.bin"].Inode)));
  EXPECT_EQ(fragments.size(), 2u);
  EXPECT_EQ(FATReader.GetSizeOnDisk(splitFile), 8 * 2048);

  const Row* empty = FindRow(ours, "data/empty.txt");
  ASSERT_NE(empty, nullptr);
  TFile emptyFile{empty->Parent, empty->Info};
  FATReader.GetFileFragments(emptyFile, fragments);
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0].SectorCount, 0);
  FATReader.GetFileData(&Drives.List[n], part, emptyFile, 0, 100, 0);
  EXPECT_TRUE(part.empty());
  TFile oneByte{empty->Parent, empty->Info};
  oneByte.FileInfo.aSize = 1;
  EXPECT_EQ(FATReader.GetSizeOnDisk(oneByte), 2048);
  oneByte.FileInfo.aDriveNumber = 99;
  EXPECT_EQ(FATReader.GetSizeOnDisk(oneByte), 1);
}

TEST_F(FatReader, BrokenChainsStayBounded) {
  if (!HaveTsk()) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  // deep.txt: its chain loops back to its first cluster, or points past the last cluster.
  std::string image = "fat/fat16.img";
  std::string src = testsupport::FixtureImage(image);
  TskPaths tsk = ClusterOfPaths(src, {"docs/notes/deep.txt"});
  const uint32_t first = tsk.Cluster.at("docs/notes/deep.txt");
  int ref = OpenImageDrive(src);
  FATReader.AnalyseSystem(ref);
  std::vector<Row> rows1 = Rows(ref);
  const Row* deepRow = FindRow(rows1, "docs/notes/deep.txt");
  ASSERT_NE(deepRow, nullptr);
  TFile original{deepRow->Parent, deepRow->Info};
  TByteDynArray intact;
  FATReader.GetFileData(&Drives.List[ref], intact, original, 0, original.FileInfo.aSize, 0);
  ASSERT_EQ(intact.size(), 30000u);

  for (uint16_t link : {static_cast<uint16_t>(first), static_cast<uint16_t>(0xFF00)}) {
    SCOPED_TRACE(link);
    ResetEngine();
    std::string copy = PatchedCopy(image, "chain-" + std::to_string(link), [&](std::fstream& f) {
      for (int fatCopy = 0; fatCopy < 2; fatCopy++) {
        f.seekp((4 + fatCopy * 32) * 512 + (first + 1) * 2);
        f.put(static_cast<char>(link & 0xFF));
        f.put(static_cast<char>(link >> 8));
      }
    });
    int n = OpenImageDrive(copy);
    FATReader.AnalyseSystem(n);
    std::vector<Row> rows2 = Rows(n);
    const Row* deep = FindRow(rows2, "docs/notes/deep.txt");
    ASSERT_NE(deep, nullptr);
    TFile file{deep->Parent, deep->Info};
    TByteDynArray data;
    FATReader.GetFileData(&Drives.List[n], data, file, 0, file.FileInfo.aSize, 0);
    // A loop is bounded by the file's size; a link past the volume ends the live file's chain after its
    // second cluster.
    const size_t expected = link == first ? 30000 : 4096;
    ASSERT_EQ(data.size(), expected);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4096, intact.begin()));
    TFileFragments fragments;
    FATReader.GetFileFragments(file, fragments);
    int64_t sectors = 0;
    for (const TFileFragment& fr : fragments) sectors += fr.SectorCount;
    EXPECT_EQ(sectors, static_cast<int64_t>((expected + 511) / 512));
  }
}

// A damaged entry whose size runs past its chain (100,000 bytes, which fls still lists, and 4 GiB on a
// 1.44 MB volume): a live file reads its chain and stops, as icat does; a deleted one ends at the volume's
// last cluster. Read in the chunks a save uses, both end at once instead of walking round the volume.
TEST_F(FatReader, SizePastTheChainStops) {
  if (!HaveTsk()) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  std::string image = "fat/fat12.img";
  std::string src = testsupport::FixtureImage(image);
  TskPaths tsk = ClusterOfPaths(src, {"hello.txt"});
  const int64_t hello = FindBytes(src, "HELLO   TXT");
  ASSERT_GT(hello, 0);
  TByteDynArray chain;  // what icat gives for the 100,000-byte entry
  for (uint32_t size : {100000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(size);
    ResetEngine();
    std::string copy = PatchedCopy(image, "huge-size-" + std::to_string(size), [&](std::fstream& f) {
      const char bytes[4] = {static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16),
                             static_cast<char>(size >> 24)};
      f.seekp(hello + 28);
      f.write(bytes, 4);
    });
    if (size == 100000u) chain = Icat(copy, tsk.Inode.at("hello.txt"));
    ASSERT_FALSE(chain.empty());
    int n = OpenImageDrive(copy);
    FATReader.AnalyseSystem(n);
    TDriveInfo& d = Drives.List[n];
    for (bool deleted : {false, true}) {
      SCOPED_TRACE(deleted ? "deleted" : "live");
      std::vector<Row> rows = Rows(n);
      const Row* row = FindRow(rows, "hello.txt");
      ASSERT_NE(row, nullptr);
      TFile file{row->Parent, row->Info};
      ASSERT_EQ(file.FileInfo.aSize, int64_t{size});
      file.FileInfo.blnDeleted = deleted;
      TByteDynArray all, part;
      for (int64_t pos = 0;; pos += static_cast<int64_t>(part.size())) {
        FATReader.GetFileData(&d, part, file, pos, 131072, 0);
        if (part.empty()) break;
        all.insert(all.end(), part.begin(), part.end());
      }
      const int64_t clusterBytes = int64_t{d.BytesPerSector} * d.FATInfo.SectorsPerCluster;
      if (!deleted) {
        EXPECT_EQ(all, chain);
      } else {
        // Free clusters from the first one on, up to the last of the volume at most.
        EXPECT_GT(static_cast<int64_t>(all.size()), clusterBytes);
        EXPECT_LE(static_cast<int64_t>(all.size()),
                  std::min<int64_t>(size, (int64_t{FATReader.LastCluster(&d)} - file.FileInfo.FirstCluster + 1) *
                                              clusterBytes));
      }
      TFileFragments fragments;
      FATReader.GetFileFragments(file, fragments);
      int64_t sectors = 0;
      for (const TFileFragment& fr : fragments) sectors += fr.SectorCount;
      EXPECT_EQ(std::min<int64_t>(sectors * d.BytesPerSector, size), static_cast<int64_t>(all.size()));
    }
  }
}

TEST_F(FatReader, UnreadableClustersEndTheData) {
  // The image ends in the middle of docs/notes/deep.txt: its data stops where the reads fail.
  if (!HaveTsk()) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  std::string image = "fat/fat16.img";
  std::string src = testsupport::FixtureImage(image);
  TskPaths tsk = ClusterOfPaths(src, {"docs/notes/deep.txt"});
  const uint32_t first = tsk.Cluster.at("docs/notes/deep.txt");
  const int64_t cut = (100 + (int64_t{first} - 2 + 3) * 4) * 512;  // after three of its clusters
  std::string copy = PatchedCopy(image, "truncated", [](std::fstream&) {});
  std::filesystem::resize_file(copy, cut);
  int n = OpenImageDrive(copy);
  FATReader.AnalyseSystem(n);
  std::vector<Row> rows = Rows(n);
  const Row* deep = FindRow(rows, "docs/notes/deep.txt");
  ASSERT_NE(deep, nullptr);
  TFile file{deep->Parent, deep->Info};
  TByteDynArray data;
  FATReader.GetFileData(&Drives.List[n], data, file, 0, file.FileInfo.aSize, 0);
  TByteDynArray whole = Icat(src, tsk.Inode.at("docs/notes/deep.txt"));
  ASSERT_EQ(whole.size(), 30000u);
  EXPECT_EQ(data, TByteDynArray(whole.begin(), whole.begin() + 3 * 2048));
}

TEST_F(FatReader, HighWordIsOnlyReadOnFat32) {
  // FAT12/16 entries use the bytes of the FAT32 high word for other things: a value there changes nothing.
  std::string image = "fat/fat16.img";
  std::string src = testsupport::FixtureImage(image);
  std::string copy = PatchedCopy(image, "fat16-high-word", [&](std::fstream& f) {
    int64_t hello = FindBytes(src, "HELLO   TXT");
    ASSERT_GT(hello, 0);
    f.seekp(hello + 20);
    f.write("\x07\x00", 2);
  });
  int n = OpenImageDrive(copy);
  FATReader.AnalyseSystem(n);
  std::vector<Row> rows = Rows(n);
  const Row* hello = FindRow(rows, "hello.txt");
  ASSERT_NE(hello, nullptr);
  EXPECT_FALSE(hello->Deleted);
  TFile file{hello->Parent, hello->Info};
  TByteDynArray data;
  FATReader.GetFileData(&Drives.List[n], data, file, 0, 100, 0);
  EXPECT_EQ(std::string(data.begin(), data.end()), "Hello from the FAT fixture.\n");
}

TEST_F(FatReader, DeletedDataContinuesThroughFreeClusters) {
  if (!HaveTsk()) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  // A deleted file's clusters are free: it reads on through the next free ones. Occupy the third cluster of
  // del/gone-big.bin: reading skips it and takes the next free cluster instead.
  std::string image = "fat/fat16.img";
  std::string src = testsupport::FixtureImage(image);
  TskPaths tsk = ClusterOfPaths(src, {"del/_one-big.bin"});
  const uint32_t first = tsk.Cluster.at("del/_one-big.bin");
  std::string copy = PatchedCopy(image, "occupied", [&](std::fstream& f) {
    for (int fatCopy = 0; fatCopy < 2; fatCopy++) {
      f.seekp((4 + fatCopy * 32) * 512 + (first + 2) * 2);
      f.write("\xFF\xFF", 2);
    }
  });
  int n = OpenImageDrive(copy);
  FATReader.AnalyseSystem(n);
  TDriveInfo& d = Drives.List[n];
  EXPECT_EQ(FATReader.GetNextRecoveryCluster(&d, first), first + 1);
  EXPECT_EQ(FATReader.GetNextRecoveryCluster(&d, first + 1), first + 3);
  std::vector<Row> rows3 = Rows(n);
  const Row* big = FindRow(rows3, "del/_one-big.bin");
  ASSERT_NE(big, nullptr);
  TFile file{big->Parent, big->Info};
  TFileFragments fragments;
  FATReader.GetFileFragments(file, fragments);
  ASSERT_EQ(fragments.size(), 2u);
  EXPECT_EQ(fragments[1].FirstSectorInFile, 8);
  // The last cluster of the volume ends a deleted file: the walk does not wrap round to the start.
  const uint32_t last = FATReader.LastCluster(&d);
  EXPECT_EQ(FATReader.GetNextRecoveryCluster(&d, last), 0u);
  // A live file ends with its chain.
  EXPECT_EQ(FATReader.GetNextRecoveryCluster(&d, first + 2, false), 0u);
  // Without a table the data is taken as contiguous, up to the last cluster.
  d.FATInfo.FATTable.clear();
  EXPECT_EQ(FATReader.GetNextRecoveryCluster(&d, first), first + 1);
  EXPECT_EQ(FATReader.GetNextRecoveryCluster(&d, first + 1), first + 2);
  EXPECT_EQ(FATReader.GetNextRecoveryCluster(&d, last, false), 0u);
}

TEST_F(FatReader, CandidateFirstClustersOfDeletedFat32Files) {
  if (!HaveTsk()) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  // photo.jpg was written at cluster 0x10123 behind a free cluster and deleted; Windows would have cleared
  // the high word of its first cluster, so clear it here.
  std::string image = "fat/fat32.img";
  std::string src = testsupport::FixtureImage(image);
  TskPaths tsk = ClusterOfPaths(src, {"high", "high/_hoto.jpg"});
  ASSERT_EQ(tsk.Cluster.at("high/_hoto.jpg"), 0x10123u);
  std::string copy = PatchedCopy(image, "high-word", [&](std::fstream& f) {
    int64_t entry = FindShortEntry(src, tsk.Cluster.at("high"), "\xE5HOTO   JPG");
    ASSERT_GT(entry, 0);
    f.seekp(entry + 20);
    f.write("\0\0", 2);
    // Cluster 0x0123 in use, so that only the high candidate can be the file's start.
    for (int fatCopy = 0; fatCopy < 2; fatCopy++) {
      f.seekp((32 + fatCopy * 520) * 512 + 0x123 * 4);
      f.write("\xFF\xFF\xFF\x0F", 4);
    }
  });
  int n = OpenImageDrive(copy);
  FATReader.AnalyseSystem(n);
  std::vector<Row> rows4 = Rows(n);
  const Row* photo = FindRow(rows4, "high/_hoto.jpg");
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->Info.FirstCluster, 0x0123);
  TByteDynArray expected = Icat(src, tsk.Inode.at("high/_hoto.jpg"));

  // By signature (.jpg has a header row): every matching cluster k × 65,536 above becomes a candidate.
  TFile file{photo->Parent, photo->Info};
  TByteDynArray data;
  FATReader.GetFileData(&Drives.List[n], data, file, 0, file.FileInfo.aSize, 0);
  EXPECT_TRUE(file.FileInfo.FirstClustersChanged);
  ASSERT_EQ(file.FileInfo.FirstClusters.size(), 1u);
  EXPECT_EQ(file.FileInfo.FirstClusters[0], 0x10123);
  EXPECT_EQ(file.FileInfo.FirstCluster, 0x10123);
  EXPECT_EQ(data, expected);
  // Runs once per record.
  file.FileInfo.FirstCluster = 0x0123;
  FATReader.ChangeFileFirstCluster(file.FileInfo);
  EXPECT_EQ(file.FileInfo.FirstCluster, 0x0123);

  // Read through the engine, the search's result stays in the file list's own record, so the next chunk
  // (a save, a preview) does not search again.
  RegisterFATReader();
  TFile* listed = nullptr;
  for (TFile& f : Files.List)
    if (f.FileInfo.aDriveNumber == n && f.FileInfo.blnDeleted && !f.FileInfo.blnFolder && f.FileInfo.FirstCluster == 0x0123)
      listed = &f;
  ASSERT_NE(listed, nullptr);
  ASSERT_FALSE(listed->FileInfo.FirstClustersChanged);
  TByteDynArray chunk;
  ReadFileData(chunk, *listed, 0, 512, -1);
  EXPECT_TRUE(listed->FileInfo.FirstClustersChanged);
  EXPECT_EQ(listed->FileInfo.FirstCluster, 0x10123);
  EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), expected.begin()));

  // Without a signature row: the first cluster whose predecessor is free or ends a chain and whose run is
  // free. Cluster 0x0123 is taken, so the search goes on to 0x10123.
  TFileInfo other = photo->Info;
  other.strName = "?HOTO.zzq";
  ASSERT_FALSE(FATReader.IsClusterFreeOrBad(&Drives.List[n], 0x0123));
  FATReader.ChangeFileFirstCluster(other);
  ASSERT_EQ(other.FirstClusters.size(), 1u);
  EXPECT_EQ(other.FirstCluster, 0x10123);

  // Not for live files, folders or other file systems.
  TFileInfo live = photo->Info;
  live.blnDeleted = false;
  FATReader.ChangeFileFirstCluster(live);
  EXPECT_FALSE(live.FirstClustersChanged);

  // The chooser reads a candidate's start: one whole cluster for 512 bytes.
  TByteDynArray start = FATReader.GetClusterData(&Drives.List[n], 0x10123, 512);
  ASSERT_EQ(start.size(), 512u);
  EXPECT_EQ(start[0], 0xFF);
  EXPECT_EQ(start[1], 0xD8);
  EXPECT_TRUE(FATReader.GetClusterData(&Drives.List[n], 0x10123, 0).empty());
  // A candidate outside the volume gives nothing, not a cluster of zeros.
  EXPECT_TRUE(FATReader.GetClusterData(&Drives.List[n], 0x0FFFFFF0, 512).empty());
}

TEST_F(FatReader, RegisteredWithTheEngine) {
  RegisterFATReader();
  for (TFileSystem fs : {TFileSystem::fsFAT12, TFileSystem::fsFAT16, TFileSystem::fsFAT32}) {
    const TReaderOps* ops = ReaderFor(static_cast<int>(fs));
    ASSERT_NE(ops, nullptr);
    EXPECT_TRUE(ops->AnalyseSystem && ops->GetFiles && ops->GetFileData && ops->GetFileFragments &&
                ops->GetSizeOnDisk && ops->ChangeFileFirstCluster && ops->ShowChangeFirstClusterForm);
  }
  int n = OpenImageDrive(testsupport::FixtureImage("fat/fat12.img"));
  ReaderFor(static_cast<int>(TFileSystem::fsFAT12))->AnalyseSystem(n);
  std::vector<Row> rows5 = Rows(n);
  const Row* hello = FindRow(rows5, "hello.txt");
  ASSERT_NE(hello, nullptr);
  TByteDynArray data;
  ReaderFor(static_cast<int>(TFileSystem::fsFAT12))->GetFileData(data, TFile{hello->Parent, hello->Info}, 0, 100, -1);
  EXPECT_EQ(std::string(data.begin(), data.end()), "Hello from the FAT fixture.\n");
}

TEST_F(FatReader, TheChooserHookLeavesItsPickInTheFile) {
  RegisterFATReader();
  FATReader.OnShowChangeFirstClusterForm = [](TFileInfo& f, bool dontShowSensitive, bool canChangePreview) {
    EXPECT_TRUE(dontShowSensitive);
    EXPECT_FALSE(canChangePreview);
    f.FirstCluster = f.FirstClusters[1];
    return 1;
  };
  TFile file;
  file.FileInfo.FirstClusters = TClusterList{0x1234, 0x11234};
  file.FileInfo.FirstCluster = 0x1234;
  EXPECT_EQ(ReaderFor(static_cast<int>(TFileSystem::fsFAT32))->ShowChangeFirstClusterForm(file, true, false), 1);
  EXPECT_EQ(file.FileInfo.FirstCluster, 0x11234);
  FATReader.OnShowChangeFirstClusterForm = nullptr;
  EXPECT_EQ(ReaderFor(static_cast<int>(TFileSystem::fsFAT32))->ShowChangeFirstClusterForm(file, true, false), 0);
}

}  // namespace
