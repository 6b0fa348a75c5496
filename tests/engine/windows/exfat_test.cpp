// The exFAT reader on the fixtures made by exfatprogs and exfat-fuse (make_exfat.sh) and on byte-patched
// copies of them: geometry against fsstat, the backup boot region, damaged entry sets, FAT chains (loops,
// freed and cut chains), file data and fragments against icat, size on disk and the root-only listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/windows/exfat.h"
#include "engine/windows/exfat_format.h"
#include "tests/engine/windows/exfat_test_support.h"
#include "tests/engine/windows/fat_test_support.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/fixtures.h"
#include "tests/support/sha256.h"

namespace {

using fattest::PatchedCopy;
using fattest::ReadFileBytes;
using fattest::ResetEngine;
using fattest::Row;
using fattest::Rows;

// Layout of exfat4k.img (checked against fsstat in Geometry).
constexpr int64_t kFat4k = 2048 * 512;  // byte offset of the FAT
constexpr int64_t kHeap4k = 4096;       // sector of cluster 2
constexpr int64_t kSpc4k = 8;

int64_t ClusterByte(uint32_t cluster) { return (kHeap4k + (int64_t{cluster} - 2) * kSpc4k) * 512; }

int OpenExFat(const std::string& path) {
  TDriveInfo d;
  d.Drive = path;
  d.aFreeSize = -1;
  d.FileSystem = TFileSystem::fsExFAT;
  d.DefaultSystem = TFileSystem::fsExFAT;
  return Drives.Add(d, false);
}

PDriveInfo DriveOf(int n) { return &Drives.List[static_cast<size_t>(n)]; }

void Put32(std::fstream& f, int64_t at, uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  f.seekp(at);
  f.write(reinterpret_cast<const char*>(b), 4);
}

void PutByte(std::fstream& f, int64_t at, uint8_t v) {
  f.seekp(at);
  f.write(reinterpret_cast<const char*>(&v), 1);
}

void Zero(std::fstream& f, int64_t at, int64_t count) {
  std::vector<char> z(static_cast<size_t>(count), 0);
  f.seekp(at);
  f.write(z.data(), count);
}

// Byte offset of the file entry of the set whose name starts with `name` (live or deleted).
int64_t SetOffset(const std::string& image, const std::u16string& name, bool deleted = false) {
  std::string needle(1, static_cast<char>(deleted ? 0x41 : 0xC1));
  needle += '\0';
  for (size_t i = 0; i < name.size() && i < 15; i++) {
    needle += static_cast<char>(name[i] & 0xFF);
    needle += static_cast<char>(name[i] >> 8);
  }
  const int64_t at = fattest::FindBytes(image, needle);
  return at < 0 ? -1 : at - 64;
}

std::string ImageOf(const std::string& stem) { return testsupport::FixtureImage("exfat/" + stem + ".img"); }

std::map<std::string, std::string> ListingOf(int n) {
  std::map<std::string, std::string> out;
  for (const Row& r : Rows(n))
    out[r.Path] = std::string(r.Folder ? "d " : "f ") + (r.Deleted ? "deleted " : "live ") + std::to_string(r.Size);
  return out;
}

std::string IcatSha(const std::string& stem, const std::string& path) {
  for (const exfattest::IcatRow& r : exfattest::SavedIcat(stem))
    if (r.Path == path) return r.Sha256;
  return "";
}

const TFile* FindFile(int n, const std::string& path) {
  std::vector<Row> rows = Rows(n);
  for (size_t i = 0, k = 0; i < Files.List.size(); i++) {
    if (Files.List[i].FileInfo.aDriveNumber != n) continue;
    if (rows[k++].Path == path) return &Files.List[i];
  }
  return nullptr;
}

class ExFatReader : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngine();
    CanAnalyse = true;
    CanSaveFiles = true;
  }
  void TearDown() override { ResetEngine(); }

  // Analyses an image into the file list; returns its drive number.
  int Analyse(const std::string& path) {
    const int n = OpenExFat(path);
    exFATReader.AnalyseSystem(n);
    return n;
  }
};

// ---- Volume ----

TEST_F(ExFatReader, GeometryEqualsFsstat) {
  for (const char* stem : {"exfat4k", "exfat512", "exfat256k", "exfat4kn"}) {
    SCOPED_TRACE(stem);
    const int n = OpenExFat(ImageOf(stem));
    PDriveInfo d = DriveOf(n);
    ASSERT_TRUE(exFATReader.GetDriveInfo(d));
    auto fs = exfattest::SavedFsstat(stem);
    const int64_t sectorSize = std::stoll(fs["Sector Size"]);
    EXPECT_EQ(d->BytesPerSector, sectorSize);
    EXPECT_EQ(d->exFATInfo.SectorsPerCluster, std::stoll(fs["Cluster Size"]) / sectorSize);
    EXPECT_EQ(d->exFATInfo.FATCount, std::stoi(fs["Number of FATs"]));
    auto fat = exfattest::Range(fs["* FAT 1"]);
    EXPECT_EQ(d->exFATInfo.FATFirstSector, fat.first);
    EXPECT_EQ(d->exFATInfo.FATSize, fat.second - fat.first + 1);
    EXPECT_EQ(d->exFATInfo.DataFirstSector, exfattest::Range(fs["** Cluster Heap"]).first);
    EXPECT_EQ(d->exFATInfo.RootDirFirstSector, exfattest::Range(fs["*** Root Directory"]).first);
    auto clusters = exfattest::Range(fs["Cluster Range"]);
    EXPECT_EQ(clusters.first, 2);
    EXPECT_EQ(d->exFATInfo.ClusterCount, clusters.second - 1);
    EXPECT_EQ(d->exFATInfo.RootDirFirstSector,
              d->exFATInfo.DataFirstSector + (d->exFATInfo.RootDirFirstCluster - 2) * d->exFATInfo.SectorsPerCluster);
    EXPECT_EQ(d->VolumeName, fs["Volume Label (from root directory)"]);
    EXPECT_EQ(d->SectorsCount * sectorSize, static_cast<int64_t>(std::filesystem::file_size(ImageOf(stem))));
    EXPECT_GT(d->aFreeSize, 0);
    EXPECT_LT(d->aFreeSize, d->SectorsCount * sectorSize);
  }
}

// The backup boot region 12 sectors on stands in for a damaged main one; a region whose checksum fails
// gives way to one whose checksum holds; with both gone the volume is refused.
TEST_F(ExFatReader, BackupBootRegion) {
  const std::string image = ImageOf("exfat4k");
  const std::map<std::string, std::string> intact = [&] {
    const int n = Analyse(image);
    auto l = ListingOf(n);
    ResetEngine();
    return l;
  }();
  ASSERT_GT(intact.size(), 100u);
  struct Case {
    const char* name;
    std::function<void(std::fstream&)> patch;
    bool readable;
    uint32_t rootCluster;
  } cases[] = {
      {"main region zeroed", [](std::fstream& f) { Zero(f, 0, 12 * 512); }, true, 5},
      {"main boot sector names another root", [](std::fstream& f) { Put32(f, 96, 6); }, true, 5},
      {"backup zeroed", [](std::fstream& f) { Zero(f, 12 * 512, 12 * 512); }, true, 5},
      {"both stale checksums: the main one is read",
       [](std::fstream& f) {
         Put32(f, 96, 6);
         Put32(f, 12 * 512 + 96, 6);
       },
       true, 6},
      {"both zeroed", [](std::fstream& f) { Zero(f, 0, 24 * 512); }, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEngine();
    const std::string copy = PatchedCopy("exfat/exfat4k.img", "exfat-boot", c.patch);
    const int n = OpenExFat(copy);
    EXPECT_EQ(exFATReader.GetDriveInfo(DriveOf(n)), c.readable);
    if (!c.readable) {
      exFATReader.AnalyseSystem(n);
      EXPECT_TRUE(Rows(n).empty());
      EXPECT_EQ(DriveOf(n)->Analysed, TAnalyseInformation::aiPartial);
      continue;
    }
    EXPECT_EQ(DriveOf(n)->exFATInfo.RootDirFirstCluster, c.rootCluster);
    EXPECT_EQ(DriveOf(n)->exFATInfo.DataFirstSector, kHeap4k);
    if (c.rootCluster == 5) {
      exFATReader.AnalyseSystem(n);
      EXPECT_EQ(ListingOf(n), intact);
      EXPECT_EQ(DriveOf(n)->Analysed, TAnalyseInformation::aiFull);
    }
  }
}

// A volume of 4096-byte sectors read through a drive of 512-byte sectors: its counts are turned into drive
// sectors, and its backup boot region is found 96 drive sectors in.
TEST_F(ExFatReader, LargerVolumeSectorsThanTheDrive) {
  const std::string image = ImageOf("exfat4kn");
  const std::map<std::string, std::string> native = [&] {
    const int n = Analyse(image);
    EXPECT_EQ(DriveOf(n)->BytesPerSector, 4096);
    auto l = ListingOf(n);
    ResetEngine();
    return l;
  }();
  ASSERT_EQ(native.size(), 5u);
  const std::string zeroed =
      PatchedCopy("exfat/exfat4kn.img", "exfat-4kn", [](std::fstream& f) { Zero(f, 0, 12 * 4096); });
  for (const std::string& path : {image, zeroed}) {
    SCOPED_TRACE(path);
    ResetEngine();
    TDriveInfo d;
    d.Drive = path;
    d.aFreeSize = -1;
    d.BytesPerSector = 512;
    d.FileSystem = d.DefaultSystem = TFileSystem::fsExFAT;
    const int n = Drives.Add(d, false);
    exFATReader.AnalyseSystem(n);
    const TexFATInfo& info = DriveOf(n)->exFATInfo;
    EXPECT_EQ(DriveOf(n)->BytesPerSector, 512);
    EXPECT_EQ(info.SectorsPerCluster, 8);
    EXPECT_EQ(info.FATFirstSector, 256u * 8);
    EXPECT_EQ(info.DataFirstSector, 512u * 8);
    EXPECT_EQ(info.RootDirFirstSector, 515u * 8);
    EXPECT_EQ(ListingOf(n), native);
    const TFile* big = FindFile(n, "docs/big.txt");
    ASSERT_NE(big, nullptr);
    TByteDynArray bytes;
    exFATReader.GetFileData(DriveOf(n), bytes, *big, 0, big->FileInfo.aSize, 0);
    EXPECT_EQ(testsupport::Sha256Hex(bytes), IcatSha("exfat4kn", "docs/big.txt"));
  }
  // A drive that has no sector size yet takes the volume's, also from the backup region.
  ResetEngine();
  const int n = Analyse(zeroed);
  EXPECT_EQ(DriveOf(n)->BytesPerSector, 4096);
  EXPECT_EQ(ListingOf(n), native);
}

// A FAT window read for one volume is not served to another whose drive record takes the same place.
TEST_F(ExFatReader, FatWindowBelongsToItsVolume) {
  const std::string image = ImageOf("exfat4k");
  const std::string copy = PatchedCopy("exfat/exfat4k.img", "exfat-window",
                                       [](std::fstream& f) { Put32(f, kFat4k + 4 * 1200, 1300); });
  int n = OpenExFat(image);
  ASSERT_TRUE(exFATReader.GetDriveInfo(DriveOf(n)));
  const TexFATInfo geometry = DriveOf(n)->exFATInfo;
  EXPECT_EQ(exFATReader.GetNextChainCluster(DriveOf(n), 1200), 1201u);  // free: the next cluster
  // The list is emptied and the copy takes the first place, described from what is already known.
  Drives.List.clear();
  CloseDevices();
  n = OpenExFat(copy);
  DriveOf(n)->BytesPerSector = 512;
  DriveOf(n)->exFATInfo = geometry;
  EXPECT_EQ(exFATReader.GetNextChainCluster(DriveOf(n), 1200), 1300u);
}

// ---- Entry sets ----

TEST_F(ExFatReader, DamagedEntrySets) {
  const std::string image = ImageOf("exfat4k");
  const int n0 = Analyse(image);
  const std::map<std::string, std::string> intact = ListingOf(n0);
  ResetEngine();
  const int64_t hello = SetOffset(image, u"hello.txt");
  const int64_t docs = SetOffset(image, u"docs");
  const int64_t goneToo = SetOffset(image, u"gone-too.txt", true);
  ASSERT_GT(hello, 0);
  ASSERT_GT(docs, 0);
  ASSERT_GT(goneToo, 0);

  struct Case {
    const char* name;
    std::function<void(std::fstream&)> patch;
    std::set<std::string> missing;  // paths no longer listed
    std::map<std::string, std::string> changed;
  } cases[] = {
      // The set checksum is not what decides: a set whose checksum fails is listed as it is.
      {"bad set checksum", [&](std::fstream& f) { PutByte(f, hello + 2, 0x5A); }, {}, {}},
      // A file entry that claims no secondary entries names nothing; the file before it keeps its own name,
      // size and cluster, and what was inside the lost folder has no way to be reached.
      {"secondary count 0",
       [&](std::fstream& f) { PutByte(f, docs + 1, 0); },
       {"docs", "docs/readme.md", "docs/notes", "docs/notes/deep.txt"},
       {}},
      {"name length 0", [&](std::fstream& f) { PutByte(f, hello + 32 + 3, 0); }, {"hello.txt"}, {}},
      // A name length beyond the characters stored ends at the first U+0000.
      {"name length too long", [&](std::fstream& f) { PutByte(f, hello + 32 + 3, 14); }, {}, {}},
      // A live set inside a folder found through a deleted entry is deleted as well.
      {"live set in a deleted folder",
       [&](std::fstream& f) {
         PutByte(f, goneToo, 0x85);
         PutByte(f, goneToo + 32, 0xC0);
         PutByte(f, goneToo + 64, 0xC1);
       },
       {},
       {}},
      // The root's volume entries come in any order: a volume GUID where the label was is a root too.
      {"volume GUID in place of the label", [&](std::fstream& f) { PutByte(f, ClusterByte(5), 0xA0); }, {}, {}},
      // A root whose first entry is none of them is not taken for the root.
      {"root starting with an unknown entry",
       [&](std::fstream& f) { PutByte(f, ClusterByte(5), 0x99); },
       [&] {
         std::set<std::string> all;
         for (const auto& [p, v] : intact) all.insert(p);
         return all;
       }(),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEngine();
    const std::string copy = PatchedCopy("exfat/exfat4k.img", "exfat-sets", c.patch);
    const int n = Analyse(copy);
    std::map<std::string, std::string> expected = intact;
    for (const std::string& p : c.missing) expected.erase(p);
    EXPECT_EQ(ListingOf(n), expected);
    if (const TFile* h = FindFile(n, "hello.txt")) {
      EXPECT_EQ(h->FileInfo.FirstCluster, 6);
      EXPECT_EQ(h->FileInfo.aSize, 30);
    }
  }
}

// A root whose label comes after the bitmap and up-case table, or that has no label entry at all (its
// entries moved up by one), lists what fls lists on the same image: every file.
TEST_F(ExFatReader, RootVolumeEntriesInAnyOrder) {
  if (!testsupport::ToolsInstalled({"fls"})) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  const std::string image = ImageOf("exfat4k");
  const int n0 = Analyse(image);
  const std::map<std::string, std::string> intact = ListingOf(n0);
  const std::string label = DriveOf(n0)->VolumeName;
  ResetEngine();
  std::vector<char> root(4096);
  {
    std::ifstream in(image, std::ios::binary);
    in.seekg(ClusterByte(5));
    in.read(root.data(), static_cast<std::streamsize>(root.size()));
  }
  ASSERT_EQ(static_cast<uint8_t>(root[0]), 0x83);
  struct Case {
    const char* name;
    std::vector<char> root;
    std::string label;
  };
  std::vector<char> last = root;  // label, bitmap, up-case -> bitmap, up-case, label
  std::rotate(last.begin(), last.begin() + 32, last.begin() + 96);
  std::vector<char> none(root.begin() + 32, root.end());  // the label entry taken out
  none.resize(root.size(), 0);
  const Case cases[] = {{"label last", last, label}, {"no label entry", none, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEngine();
    const std::string copy = PatchedCopy("exfat/exfat4k.img", "exfat-root-order", [&](std::fstream& f) {
      f.seekp(ClusterByte(5));
      f.write(c.root.data(), static_cast<std::streamsize>(c.root.size()));
    });
    const int n = Analyse(copy);
    EXPECT_EQ(ListingOf(n), intact);
    EXPECT_EQ(DriveOf(n)->VolumeName, c.label);
    std::set<std::string> ours, tsk;
    for (const auto& [path, v] : ListingOf(n)) ours.insert(path);
    const std::string out = testsupport::CommandOutput("fls -r -p " + testsupport::ShellQuote(copy));
    for (const testsupport::FlsEntry& e : testsupport::ParseFlsListing(out))
      if ((e.NameType == 'r' || e.NameType == 'd') && e.Path.rfind("$", 0) != 0 &&
          e.Path.find("(Volume Label Entry)") == std::string::npos)
        tsk.insert(e.Path);
    EXPECT_EQ(ours, tsk);
  }
}

// Up to ten unrecognised entries in a row are passed over inside a folder cluster; eleven end the folder.
TEST_F(ExFatReader, RunsOfUnrecognisedEntries) {
  const std::string image = ImageOf("exfat4k");
  const int64_t first = SetOffset(image, u"file-01.txt");
  ASSERT_GT(first, 0);
  for (int run : {10, 11}) {
    SCOPED_TRACE(run);
    ResetEngine();
    // From the fourth set (entry 9) on, `run` entries get a type no reader knows.
    const std::string copy = PatchedCopy("exfat/exfat4k.img", "exfat-unknown", [&](std::fstream& f) {
      for (int e = 9; e < 9 + run; e++) PutByte(f, first + 32 * e, 0x99);
    });
    const int n = Analyse(copy);
    int inMany = 0;
    for (const Row& r : Rows(n)) inMany += r.Path.rfind("many/", 0) == 0;
    // Ten: sets 4 to 7 are lost (the stream and names of set 7 follow an unreadable file entry); eleven: the
    // folder ends after set 3.
    EXPECT_EQ(inMany, run == 10 ? 66 : 3);
  }
}

// A consecutive folder is not read past the length its entry gives: the cluster after "full" belongs to
// "next".
TEST_F(ExFatReader, ConsecutiveFolderEndsAtItsLength) {
  const int n = Analyse(ImageOf("exfat4k"));
  int inFull = 0, inNext = 0;
  for (const Row& r : Rows(n)) {
    inFull += r.Path.rfind("full/", 0) == 0;
    inNext += r.Path.rfind("next/", 0) == 0;
  }
  EXPECT_EQ(inFull, 42);
  EXPECT_EQ(inNext, 1);
}

// A folder chain that loops back, or points at its own cluster, ends the folder; nothing is listed twice.
TEST_F(ExFatReader, LoopingFolderChains) {
  const std::string image = ImageOf("exfat4k");
  const int n0 = Analyse(image);
  const std::map<std::string, std::string> intact = ListingOf(n0);
  const TFile* many = FindFile(n0, "many");
  const TFile* full = FindFile(n0, "full");
  ASSERT_NE(many, nullptr);
  ASSERT_NE(full, nullptr);
  ASSERT_TRUE(many->FileInfo.blnFragmented);
  const uint32_t first = static_cast<uint32_t>(many->FileInfo.FirstCluster);
  const uint32_t second = exFATReader.GetNextChainCluster(DriveOf(n0), first);
  const uint32_t fullCluster = static_cast<uint32_t>(full->FileInfo.FirstCluster);
  const int64_t fullSet = SetOffset(image, u"full");
  ASSERT_GT(second, 1u);
  ASSERT_GT(fullSet, 0);
  ResetEngine();
  struct Case {
    const char* name;
    std::function<void(std::fstream&)> patch;
    bool sameListing;
  } cases[] = {
      {"many: second cluster back to the first", [&](std::fstream& f) { Put32(f, kFat4k + 4 * second, first); }, true},
      {"root onto itself", [&](std::fstream& f) { Put32(f, kFat4k + 4 * 5, 5); }, true},
      // "full" (one cluster filled to its last entry) made a chained folder of 64 KiB whose chain runs into the
      // full first cluster of "many" and back.
      {"full and many in a loop",
       [&](std::fstream& f) {
         PutByte(f, fullSet + 32 + 1, 0x01);
         Put32(f, fullSet + 32 + 24, 65536);
         Put32(f, kFat4k + 4 * fullCluster, first);
         Put32(f, kFat4k + 4 * first, fullCluster);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEngine();
    const std::string copy = PatchedCopy("exfat/exfat4k.img", "exfat-loop", c.patch);
    const int n = Analyse(copy);
    std::vector<Row> rows = Rows(n);
    std::map<std::string, int> seen;
    for (const Row& r : rows) seen[r.Path]++;
    for (const auto& [path, count] : seen) EXPECT_EQ(count, 1) << path;
    if (c.sameListing) {
      EXPECT_EQ(ListingOf(n), intact);
    }
    EXPECT_EQ(seen.count("full/f01.txt"), 1u);
  }
}

// ---- FAT chains ----

TEST_F(ExFatReader, ChainSteps) {
  // Clusters 1200.. lie in the free part of the heap.
  const std::string copy = PatchedCopy("exfat/exfat4k.img", "exfat-chain", [](std::fstream& f) {
    Put32(f, kFat4k + 4 * 1200, 0);           // free: the next cluster
    Put32(f, kFat4k + 4 * 1201, 0xFFFFFFFF);  // end of chain
    Put32(f, kFat4k + 4 * 1202, 0xFFFFFFF7);  // bad cluster
    Put32(f, kFat4k + 4 * 1203, 5000000);     // outside the heap
    Put32(f, kFat4k + 4 * 1204, 1);           // reserved
    Put32(f, kFat4k + 4 * 1205, 1300);
    Put32(f, kFat4k + 4 * 1537, 0);           // the last cluster, free: nothing follows it
  });
  const int n = OpenExFat(copy);
  PDriveInfo d = DriveOf(n);
  ASSERT_TRUE(exFATReader.GetDriveInfo(d));
  const uint64_t before = exFATReader.FATWindowLoads();
  struct Case {
    uint32_t cluster, next;
  } cases[] = {{1200, 1201}, {1201, 0}, {1202, 0}, {1203, 0}, {1204, 0}, {1205, 1300}, {1537, 0}, {0, 0}, {1, 0},
               {1538, 0}, {0xFFFFFFFF, 0}};
  for (const Case& c : cases) EXPECT_EQ(exFATReader.GetNextChainCluster(d, c.cluster), c.next) << c.cluster;
  // The volume's 1,538 entries lie in one window of 128 sectors: one read for all of them.
  EXPECT_EQ(exFATReader.FATWindowLoads() - before, 1u);
  EXPECT_TRUE(exFATReader.IsClusterBad(d, 0xFFFFFFF7));
  EXPECT_FALSE(exFATReader.IsClusterEOF(d, 0xFFFFFFF7));
  EXPECT_TRUE(exFATReader.IsClusterEOF(d, 0xFFFFFFFF));
}

// ---- File data ----

TEST_F(ExFatReader, FileDataOfChainsCutOrFreed) {
  const std::string image = ImageOf("exfat4k");
  const int n0 = Analyse(image);
  const TFile* split = FindFile(n0, "frag/split.bin");
  ASSERT_NE(split, nullptr);
  ASSERT_TRUE(split->FileInfo.blnFragmented);
  TByteDynArray whole;
  exFATReader.GetFileData(DriveOf(n0), whole, *split, 0, split->FileInfo.aSize, 0);
  EXPECT_EQ(testsupport::Sha256Hex(whole), IcatSha("exfat4k", "frag/split.bin"));
  const uint32_t c1 = static_cast<uint32_t>(split->FileInfo.FirstCluster);
  const uint32_t c2 = exFATReader.GetNextChainCluster(DriveOf(n0), c1);
  ASSERT_GT(c2, 1u);
  const TFile splitFile = *split;
  ResetEngine();

  {  // the chain ends after two clusters: the bytes read so far
    const std::string copy = PatchedCopy("exfat/exfat4k.img", "exfat-cut",
                                         [&](std::fstream& f) { Put32(f, kFat4k + 4 * c2, 0xFFFFFFFF); });
    const int n = OpenExFat(copy);
    ASSERT_TRUE(exFATReader.GetDriveInfo(DriveOf(n)));
    TFile f = splitFile;
    f.FileInfo.aDriveNumber = n;
    TByteDynArray got;
    exFATReader.GetFileData(DriveOf(n), got, f, 0, f.FileInfo.aSize, 0);
    EXPECT_EQ(got, TByteDynArray(whole.begin(), whole.begin() + 8192));
    TFileFragments fragments;
    exFATReader.GetFileFragments(f, fragments);
    int64_t sectors = 0;
    for (const TFileFragment& x : fragments) sectors += x.SectorCount;
    EXPECT_EQ(sectors, 16);
  }
  ResetEngine();
  {  // the chain freed (as a deleted fragmented file leaves it): consecutive clusters from the first
    std::vector<uint32_t> chain{c1};
    {
      const int n = OpenExFat(image);
      EXPECT_TRUE(exFATReader.GetDriveInfo(DriveOf(n)));
      while (chain.size() < 8) chain.push_back(exFATReader.GetNextChainCluster(DriveOf(n), chain.back()));
      ResetEngine();
    }
    const std::string copy = PatchedCopy("exfat/exfat4k.img", "exfat-freed", [&](std::fstream& f) {
      for (uint32_t c : chain) Put32(f, kFat4k + 4 * c, 0);
    });
    const int n = OpenExFat(copy);
    ASSERT_TRUE(exFATReader.GetDriveInfo(DriveOf(n)));
    TFile f = splitFile;
    f.FileInfo.aDriveNumber = n;
    TByteDynArray got;
    exFATReader.GetFileData(DriveOf(n), got, f, 0, f.FileInfo.aSize, 0);
    EXPECT_EQ(got, ReadFileBytes(copy, ClusterByte(c1), f.FileInfo.aSize));
    EXPECT_NE(got, whole) << "split.bin's clusters should not all be consecutive";
  }
}

// A deleted file whose clusters are consecutive is read from them whatever the FAT holds.
TEST_F(ExFatReader, DeletedContiguousFileIgnoresTheFat) {
  const std::string image = ImageOf("exfat4k");
  const int n0 = Analyse(image);
  const TFile* gone = FindFile(n0, "del/gone-big.bin");
  ASSERT_NE(gone, nullptr);
  ASSERT_TRUE(gone->FileInfo.blnDeleted);
  ASSERT_FALSE(gone->FileInfo.blnFragmented);
  const uint32_t c = static_cast<uint32_t>(gone->FileInfo.FirstCluster);
  TFile f = *gone;
  ResetEngine();
  const std::string copy = PatchedCopy("exfat/exfat4k.img", "exfat-gone", [&](std::fstream& s) {
    for (uint32_t i = 0; i < 4; i++) Put32(s, kFat4k + 4 * (c + i), i % 2 ? 0xFFFFFFF7 : 0xFFFFFFFF);
  });
  const int n = OpenExFat(copy);
  ASSERT_TRUE(exFATReader.GetDriveInfo(DriveOf(n)));
  f.FileInfo.aDriveNumber = n;
  TByteDynArray got;
  exFATReader.GetFileData(DriveOf(n), got, f, 0, f.FileInfo.aSize, 0);
  EXPECT_EQ(testsupport::Sha256Hex(got), IcatSha("exfat4k", "del/gone-big.bin"));
  // A window from the middle, across a cluster boundary.
  TByteDynArray part;
  exFATReader.GetFileData(DriveOf(n), part, f, 4000, 200, 0);
  EXPECT_EQ(part, TByteDynArray(got.begin() + 4000, got.begin() + 4200));
}

TEST_F(ExFatReader, FragmentsEqualTheDataRead) {
  for (const char* stem : {"exfat4k", "exfat512", "exfat256k", "exfat4kn"}) {
    SCOPED_TRACE(stem);
    ResetEngine();
    const std::string image = ImageOf(stem);
    const int n = Analyse(image);
    const int64_t bps = DriveOf(n)->BytesPerSector;
    int fragmentedSeen = 0;
    for (const exfattest::IcatRow& r : exfattest::SavedIcat(stem)) {
      const TFile* f = FindFile(n, r.Path);
      ASSERT_NE(f, nullptr) << r.Path << " " << Rows(n).size();
      if (f->FileInfo.blnDeleted && f->FileInfo.blnFragmented) continue;
      TFileFragments fragments;
      exFATReader.GetFileFragments(*f, fragments);
      TByteDynArray bytes;
      int64_t inFile = 0;
      for (const TFileFragment& x : fragments) {
        EXPECT_EQ(x.FirstSectorInFile, inFile) << r.Path;
        inFile += x.SectorCount;
        TByteDynArray piece = ReadFileBytes(image, x.FirstSectorInDrive * bps, x.SectorCount * bps);
        bytes.insert(bytes.end(), piece.begin(), piece.end());
      }
      EXPECT_EQ(inFile, (r.Size + bps - 1) / bps) << r.Path;
      bytes.resize(static_cast<size_t>(r.Size));
      EXPECT_EQ(testsupport::Sha256Hex(bytes), r.Sha256) << r.Path;
      fragmentedSeen += fragments.size() > 1;
    }
    if (std::string(stem) == "exfat4k") EXPECT_GE(fragmentedSeen, 1);
  }
}

TEST_F(ExFatReader, SizeOnDisk) {
  const int n = Analyse(ImageOf("exfat4k"));
  struct Case {
    const char* path;
    int64_t expected;
  } cases[] = {{"hello.txt", 4096}, {"frag/split.bin", 32768}, {"data/empty.txt", 0}, {"frag/one.bin", 12288}};
  for (const Case& c : cases) {
    const TFile* f = FindFile(n, c.path);
    ASSERT_NE(f, nullptr) << c.path;
    EXPECT_EQ(exFATReader.GetSizeOnDisk(*f), c.expected) << c.path;
  }
  TFile stray;
  stray.FileInfo.aDriveNumber = 99;
  stray.FileInfo.aSize = 1234;
  EXPECT_EQ(exFATReader.GetSizeOnDisk(stray), 1234);
}

// ---- Listing without analysis ----

TEST_F(ExFatReader, RootOnlyListingKeepsDeletedState) {
  const int n = OpenExFat(ImageOf("exfat4k"));
  TFileArray files;
  exFATReader.GetFiles(DriveOf(n), files, true, nullptr);
  std::map<std::string, bool> deleted;
  for (const TFile& f : files) {
    EXPECT_EQ(f.ParentCluster, fcRootDir) << f.FileInfo.strName;
    EXPECT_EQ(f.FileInfo.aDriveNumber, -1);
    deleted[f.FileInfo.strName] = f.FileInfo.blnDeleted;
  }
  EXPECT_EQ(deleted.size(), 13u);
  EXPECT_TRUE(deleted["Root Deleted File.txt"]);
  EXPECT_FALSE(deleted["hello.txt"]);
  EXPECT_TRUE(Files.List.empty());

  // Asked to stop, the listing ends after at most one more set.
  TFileArray some;
  int calls = 0;
  exFATReader.GetFiles(DriveOf(n), some, false, [&](const TFileArray&, bool& canBreak) { canBreak = ++calls == 3; });
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(some.size(), 3u);

  // The whole listing equals the analysis.
  TFileArray all;
  exFATReader.GetFiles(DriveOf(n), all, false, nullptr);
  exFATReader.AnalyseSystem(n);
  EXPECT_EQ(all.size(), Rows(n).size());
}

TEST_F(ExFatReader, StoppedAnalysisStaysPartial) {
  int pumps = 0;
  auto saved = PumpEventsHook;
  PumpEventsHook = [&] {
    if (++pumps == 40) CanAnalyse = false;
  };
  const int n = Analyse(ImageOf("exfat4k"));
  PumpEventsHook = saved;
  EXPECT_EQ(DriveOf(n)->Analysed, TAnalyseInformation::aiPartial);
  EXPECT_LT(Rows(n).size(), 100u);
}

}  // namespace
