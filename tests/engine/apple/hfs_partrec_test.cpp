// fsdump --recover hfs: HFS+ volumes found by the partition-recovery scan on disks whose partition map, volume
// headers or catalog header node are gone, compared with fls/icat on the intact image (oracles committed
// beside the images) or with what the generator wrote (.expect).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/partrec_hooks.h"
#include "engine/core/sectors.h"
#include "engine/core/tree_view.h"
#include "engine/volumes/partition_recovery.h"
#include "tests/engine/apple/hfs_test_support.h"
#include "tests/support/skips.h"
#include "tests/support/drives.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"
#include "tests/support/sleuthkit.h"

namespace {

using testsupport::RunFsdump;
using testsupport::ShellQuote;

constexpr int64_t kSector = 512;
constexpr int64_t kBigVolumeSectors = 3072 * 4096 / kSector;  // the generator's 12 MiB volumes

struct Drive {
  std::string FileSystem;
  int64_t First = 0;
  int64_t Sectors = 0;
  std::multiset<std::string> Files;  // "live|deleted d|f /path SIZE"
};

// The drives of `fsdump IMAGE --recover hfs --drives` by number, each with the entries listed on it.
std::map<int, Drive> Recover(const std::string& image) {
  const auto r = RunFsdump(ShellQuote(image) + " --recover hfs --drives");
  EXPECT_EQ(r.Status, 0);
  std::map<int, Drive> drives;
  for (const std::string& line : testsupport::SplitLines(r.Out)) {
    const std::vector<std::string> f = testsupport::SplitTabs(line);
    if (f.size() >= 8 && f[0] == "drive") {
      drives[std::stoi(f[1])] = {f[4], std::stoll(f[5]), std::stoll(f[7]), {}};
    } else if (f.size() >= 6 && f[0] != "drive" && f[2] != "/") {
      drives[std::stoi(f[1])].Files.insert(f[4] + " " + f[3] + " " + f[2] + " " + f[5]);
    }
  }
  return drives;
}

// The HFS+ sub-drives of the disk (drive 0) by first sector.
std::map<int64_t, Drive> HfsByStart(const std::map<int, Drive>& drives) {
  std::map<int64_t, Drive> result;
  for (const auto& [n, d] : drives)
    if (n != 0 && d.FileSystem == "HFS+") result[d.First] = d;
  return result;
}

std::string Fixture(const std::string& relative) {
  return testsupport::ReadWholeFile(testsupport::FixtureImage(relative));
}

// A disk image of `sectors` zero sectors with the given pieces written at their sectors.
std::string Disk(const std::string& name, int64_t sectors, const std::vector<std::pair<int64_t, std::string>>& pieces,
                 const std::function<void(std::string&)>& change = {}) {
  std::string disk(static_cast<size_t>(sectors * kSector), '\0');
  for (const auto& [at, bytes] : pieces) disk.replace(static_cast<size_t>(at * kSector), bytes.size(), bytes);
  if (change) change(disk);
  const std::string path = testsupport::TempDir("hfs-partrec-" + name) + "/disk.img";
  testsupport::WriteWholeFile(path, disk);
  return path;
}

uint32_t BE32(const std::string& b, size_t at) {
  return (uint32_t{static_cast<uint8_t>(b[at])} << 24) | (uint32_t{static_cast<uint8_t>(b[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(b[at + 2])} << 8) | uint32_t{static_cast<uint8_t>(b[at + 3])};
}

// What the generator's .expect says the volume lists, as Recover writes it.
std::multiset<std::string> Expected(const std::string& stem) {
  std::multiset<std::string> files;
  for (const hfstest::ExpectedEntry& e : hfstest::ReadExpect(stem))
    files.insert(std::string(e.Deleted ? "deleted" : "live") + (e.Folder ? " d /" : " f /") + e.Path + " " +
                 std::to_string(e.Folder ? 0 : e.Size));
  return files;
}

// Every file of the .expect with data reads back, through the scan, as the generator wrote it.
void ExpectDataOf(const std::string& image, const std::string& stem, const std::set<std::string>& skip = {}) {
  for (const hfstest::ExpectedEntry& e : hfstest::ReadExpect(stem)) {
    if (e.Folder || e.Size == 0 || skip.count(e.Path)) continue;
    const auto cat = RunFsdump(ShellQuote(image) + " --recover hfs --cat " + ShellQuote("/" + e.Path));
    EXPECT_EQ(cat.Status, 0) << e.Path;
    EXPECT_EQ(testsupport::Sha256Hex(cat.Out), e.Sha) << e.Path;
  }
}

// What fls lists on the intact volume, with icat's sizes, as Recover writes it (all live); and icat's sha256s.
std::multiset<std::string> FlsOracle(const std::string& stem, std::map<std::string, std::string>& shas) {
  std::map<std::string, int64_t> sizes;
  for (const std::string& line :
       testsupport::SplitLines(testsupport::ReadWholeFile(testsupport::FixtureSource("hfs/" + stem + ".icat")))) {
    const std::vector<std::string> f = testsupport::SplitTabs(line);
    if (f.size() < 3) continue;
    sizes[f[0]] = std::stoll(f[1]);
    shas["/" + f[0]] = f[2];
  }
  std::multiset<std::string> files;
  const std::string text = testsupport::ReadWholeFile(testsupport::FixtureSource("hfs/" + stem + ".fls"));
  for (const testsupport::FlsEntry& e : testsupport::ParseFlsListing(text)) {
    if (e.Path.empty() || e.Path[0] == '$') continue;
    files.insert(e.NameType == 'd' ? "live d /" + e.Path + " 0"
                                   : "live f /" + e.Path + " " + std::to_string(sizes.count(e.Path) ? sizes[e.Path] : -1));
  }
  return files;
}

int64_t StartOf(const std::string& stem) {
  return std::stoll(testsupport::ReadWholeFile(testsupport::FixtureSource("hfs/" + stem + ".start")));
}

TEST(HfsPartRec, AVolumeInAPartitionNoMapListsBecomesOneSubDriveListingWhatFlsLists) {
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  // The Mac map (sectors 0 to 63) zeroed: the volume, grown past 10 MiB, is found by the engine's search;
  // its header copies (the scan's own find, the alternate header at its end) add nothing.
  const std::string mac = Fixture("hfs/mac-grown.img");
  const std::string image = Disk("mac", static_cast<int64_t>(mac.size()) / kSector, {{0, mac}},
                                 [](std::string& d) { std::memset(d.data(), 0, 64 * kSector); });
  const auto hfs = HfsByStart(Recover(image));
  const int64_t start = StartOf("mac-grown");
  ASSERT_EQ(hfs.size(), 1u);
  ASSERT_TRUE(hfs.count(start));
  std::map<std::string, std::string> shas;
  EXPECT_EQ(hfs.at(start).Files, FlsOracle("mac-grown", shas));
  EXPECT_EQ(hfs.at(start).Sectors * kSector, (29 + 5200) * 2048);
  for (const auto& [path, sha] : shas) {
    const auto cat = RunFsdump(ShellQuote(image) + " --recover hfs --cat " + ShellQuote(path));
    EXPECT_EQ(cat.Status, 0) << path;
    EXPECT_EQ(testsupport::Sha256Hex(cat.Out), sha) << path;
  }
}

TEST(HfsPartRec, ASmallVolumeComesBackAsTheVolumeForLostNodesAtItsOwnStart) {
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  // xorriso's volume is far under the 10 MiB asked of a partition, and has no journal: only its catalog
  // nodes and its header are found. The volume made for the nodes takes that header's start and geometry, so
  // that its catalog and file data are read from the volume itself.
  const std::string apm = Fixture("hfs/xorriso-apm.img");
  const std::string image = Disk("xorriso", static_cast<int64_t>(apm.size()) / kSector, {{0, apm}},
                                 [](std::string& d) { std::memset(d.data(), 0, 4 * 2048); });
  const auto hfs = HfsByStart(Recover(image));
  const int64_t start = StartOf("xorriso-apm");
  ASSERT_EQ(hfs.size(), 1u);
  ASSERT_TRUE(hfs.count(start)) << hfs.begin()->first;
  std::map<std::string, std::string> shas;
  EXPECT_EQ(hfs.at(start).Files, FlsOracle("xorriso-apm", shas));
  for (const auto& [path, sha] : shas) {
    const auto cat = RunFsdump(ShellQuote(image) + " --recover hfs --cat " + ShellQuote(path));
    EXPECT_EQ(cat.Status, 0) << path;
    EXPECT_EQ(testsupport::Sha256Hex(cat.Out), sha) << path;
  }
}

TEST(HfsPartRec, AJournaledVolumeListsItsCatalogAndJournalOnceEach) {
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  // The live catalog's leaf met by the scan adds nothing; the journal's copies give the deleted entries.
  const std::string image =
      Disk("bigjournal", 2048 + kBigVolumeSectors + 2048, {{2048, Fixture("hfs/bigjournal.img")}});
  const auto hfs = HfsByStart(Recover(image));
  ASSERT_EQ(hfs.size(), 1u);
  ASSERT_TRUE(hfs.count(2048));
  EXPECT_EQ(hfs.at(2048).Sectors, kBigVolumeSectors);
  EXPECT_EQ(hfs.at(2048).Files, Expected("bigjournal"));
  ExpectDataOf(image, "bigjournal");
}

TEST(HfsPartRec, HeaderInfoBlockAndJournalHeaderMakeTheVolumeInEveryOrder) {
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  // The catalog header node destroyed: the engine's search refuses the header, the journal places the volume
  // where the info block says it begins, and the journal's nodes give its entries, deleted, read from the
  // node's sector in the volume.
  for (const char* stem : {"bigjournal-jhdr-last", "bigjournal-jib-last", "bigjournal-vh-last"}) {
    SCOPED_TRACE(stem);
    const std::string image =
        Disk(stem, 2048 + kBigVolumeSectors + 2048, {{2048, Fixture(std::string("hfs/") + stem + ".img")}});
    const auto hfs = HfsByStart(Recover(image));
    ASSERT_EQ(hfs.size(), 1u);
    ASSERT_TRUE(hfs.count(2048)) << hfs.begin()->first;
    EXPECT_EQ(hfs.at(2048).Sectors, kBigVolumeSectors);
    EXPECT_EQ(hfs.at(2048).Files, Expected(stem));
    ExpectDataOf(image, stem);
  }
}

TEST(HfsPartRec, NodesOfAVolumeWithoutHeadersGetAVolumeOfFourKiBBlocks) {
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  // Both volume headers zeroed and, in every leaf, the name of hello.txt's record: the nodes make one volume
  // over the disk, read in 4096-byte blocks (right here, where the volume begins at the disk's start), whose
  // entries are all deleted; hello.txt is named from its thread record.
  std::string volume = Fixture("hfs/bigjournal.img");
  std::memset(volume.data() + 1024, 0, 512);
  std::memset(volume.data() + volume.size() - 1024, 0, 512);
  // The key of hello.txt's record: key length 24, parent 2, 9 characters; its thread record holds the same
  // name after a zero word instead.
  const std::u16string name = u"hello.txt";
  std::string key = std::string("\x00\x18\x00\x00\x00\x02\x00\x09", 8);
  for (char16_t c : name) key += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  int blanked = 0;
  for (size_t at = volume.find(key); at != std::string::npos; at = volume.find(key, at + 1), ++blanked)
    volume[at + 7] = '\0';
  ASSERT_EQ(blanked, 3);  // the live leaf and the journal's two copies
  const std::string image = Disk("noheaders", kBigVolumeSectors + 2048, {{0, volume}});
  const auto hfs = HfsByStart(Recover(image));
  ASSERT_EQ(hfs.size(), 1u);
  ASSERT_TRUE(hfs.count(0));
  EXPECT_EQ(hfs.at(0).Sectors, kBigVolumeSectors + 2048);
  std::multiset<std::string> all;
  for (const hfstest::ExpectedEntry& e : hfstest::ReadExpect("bigjournal"))
    all.insert(std::string("deleted") + (e.Folder ? " d /" : " f /") + e.Path + " " + std::to_string(e.Folder ? 0 : e.Size));
  EXPECT_EQ(hfs.at(0).Files, all);
  // frag.bin's last two extents are in the extents-overflow file, which only a header locates.
  ExpectDataOf(image, "bigjournal", {"frag.bin"});
}

// Where the volume at `at` keeps its journal info block: from the header 1024 bytes before `end` when
// `alternate`, else from the one after the start.
size_t InfoBlockOf(const std::string& disk, size_t volume, size_t end, bool alternate) {
  const size_t header = alternate ? end - 1024 : volume + 1024;
  return volume + size_t{BE32(disk, header + 12)} * BE32(disk, header + 40);
}

TEST(HfsPartRec, WhatIsNotAJournalOrIsAListedVolumeIsIgnored) {
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  // The layout whose only header is the alternate one: without its journal the volume is not placed at its
  // start (its nodes go to a volume over the whole disk instead).
  const std::string vhLast = Fixture("hfs/bigjournal-vh-last.img");
  const size_t v = 2048 * kSector, end = v + vhLast.size();
  const struct {
    const char* Name;
    std::function<void(std::string&)> Change;
    bool Placed;
  } cases[] = {
      {"as written", [](std::string&) {}, true},
      {"info flags 3", [&](std::string& d) { d[InfoBlockOf(d, v, end, true) + 3] = 3; }, false},
      {"device signature", [&](std::string& d) { d[InfoBlockOf(d, v, end, true) + 20] = 1; }, false},
      {"big-endian journal header",
       [&](std::string& d) {
         const size_t info = InfoBlockOf(d, v, end, true);
         uint64_t offset = 0;
         for (int i = 0; i < 8; ++i) offset = (offset << 8) | static_cast<uint8_t>(d[info + 36 + i]);
         const size_t h = v + offset;
         for (size_t word : {h, h + 4}) std::swap(d[word], d[word + 3]), std::swap(d[word + 1], d[word + 2]);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string image = Disk("ignored", 2048 + kBigVolumeSectors + 2048, {{2048, vhLast}}, c.Change);
    const auto hfs = HfsByStart(Recover(image));
    EXPECT_EQ(hfs.count(2048), c.Placed ? 1u : 0u);
  }

  // A second volume whose header has the creation date of a volume already listed is a copy of it.
  const std::string intact = Fixture("hfs/bigjournal.img");
  const int64_t second = 2048 + kBigVolumeSectors + 2048;
  for (const bool sameDate : {true, false}) {
    SCOPED_TRACE(sameDate);
    const std::string image = Disk("copy", second + kBigVolumeSectors + 2048, {{2048, intact}, {second, vhLast}},
                                   [&](std::string& d) {
                                     if (!sameDate) d[static_cast<size_t>(second * kSector) + vhLast.size() - 1024 + 19] ^= 1;
                                   });
    const auto hfs = HfsByStart(Recover(image));
    EXPECT_EQ(hfs.count(2048), 1u);
    EXPECT_EQ(hfs.count(second), sameDate ? 0u : 1u);
  }
}

TEST(HfsPartRec, CraftedJournalsAndNodesEndCleanly) {
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  // The first 104 KiB of a volume whose catalog header is gone (header, catalog, info block, journal), on a
  // disk far smaller than the 12 MiB its header claims. Layout as gen_hfs.py writes it: 4 KiB blocks, the
  // info block in block 8, the journal from block 9, its two leaf copies 4.5 KiB and 16.5 KiB into it.
  const std::string volume = Fixture("hfs/bigjournal-jhdr-last.img").substr(0, 104 * 1024);
  const size_t info = 8 * 4096, journal = 9 * 4096, older = journal + 512 + 4096, newer = older + 8192 + 4096;
  auto put = [](std::string& d, size_t at, uint64_t v, int n, bool big) {
    for (int i = 0; i < n; ++i) d[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * (big ? n - 1 - i : i)));
  };
  const struct {
    const char* Name;
    std::function<void(std::string&)> Change;
  } cases[] = {
      {"as written", [](std::string&) {}},
      {"journal offset past the disk", [&](std::string& d) { put(d, info + 36, 0x7FFFFFFFFFFFFE00ULL, 8, true); }},
      {"journal size past the disk", [&](std::string& d) { put(d, info + 44, 0x7FFFFFFFFFFFFE00ULL, 8, true); }},
      {"journal header size past the disk", [&](std::string& d) { put(d, journal + 24, 0x7FFFFFFFFFFFFE00ULL, 8, false); }},
      {"record counts past the node",
       [&](std::string& d) {
         put(d, older + 10, 0xFFFF, 2, true);
         put(d, newer + 10, 2000, 2, true);
       }},
      {"key length past the node", [&](std::string& d) { put(d, older + 14, 0xFFFF, 2, true); }},
      {"info block in the disk's first sector", [&](std::string& d) { d.replace(0, 52, d.substr(info, 52)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string disk = volume;
    c.Change(disk);
    const std::string path = testsupport::TempDir("hfs-partrec-crafted") + "/disk.img";
    testsupport::WriteWholeFile(path, disk);
    const auto r = RunFsdump(ShellQuote(path) + " --recover hfs --drives");
    EXPECT_EQ(r.Status, 0);
    EXPECT_NE(r.Out.find("drive\t0\t"), std::string::npos);
  }
}

TEST(HfsPartRec, ACancelledScanStillGivesItsNodesTheirVolume) {
  // xorriso's APM disk, map zeroed, scanned from memory; the scan is stopped at sector 300, after the volume's
  // header (234) and its catalog leaf (244) and before its alternate header (346). The final steps still run
  // whole: the volume for the lost node is made at the header's start and its catalog read, and the stop
  // request stands afterwards.
  std::string disk = Fixture("hfs/xorriso-apm.img");
  std::memset(disk.data(), 0, 4 * 2048);
  const std::vector<TPartRecHooks> saved = SavePartRecHooksForTests();
  TMemoryTreeView tree;
  testsupport::ResetEngineForAnalysis(tree);
  testsupport::ResetReaderEngine();
  ContainerReaders().Device = [&disk](const std::string& drive, uint64_t start, uint64_t count, void* buffer,
                                      uint32_t bps) -> uint32_t {
    const uint64_t sectors = disk.size() / kSector;
    if (drive != "/memory/xorriso" || bps != kSector || start >= sectors) return 0;
    const uint64_t n = std::min(count, sectors - start);
    std::memcpy(buffer, disk.data() + start * kSector, n * kSector);
    return static_cast<uint32_t>(n * kSector);
  };
  // A row of a kind before HFS+ in the scan's order asks for the stop.
  TPartRecHooks stop;
  stop.AnalyseForNewDrive = [](std::span<const uint8_t>, int64_t, int, int64_t sector) {
    if (sector == 300) CanAnalyse = false;
  };
  RegisterPartRecHooks(TPartRecAnalyseType::atReFS, stop);
  TDriveInfo d;
  d.Drive = "/memory/xorriso";
  d.Caption = "xorriso";
  d.DriveTypes = {TDriveType::dtPhysical};
  d.BytesPerSector = kSector;
  d.SectorsCount = static_cast<int64_t>(disk.size()) / kSector;
  const int drive = Drives.Add(d, false);
  PartRecAnalyseInfo = {true, {TPartRecAnalyseType::atReFS, TPartRecAnalyseType::atHFS}};
  CanAnalyse = true;
  PartRecAnalyseDrive(drive);
  EXPECT_FALSE(CanAnalyse);

  std::vector<int> hfs;
  for (int32_t sub : Drives.List[static_cast<size_t>(drive)].SubDrives)
    if (Drives.List[static_cast<size_t>(sub)].FileSystem == TFileSystem::fsHFS) hfs.push_back(sub);
  ASSERT_EQ(hfs.size(), 1u);
  EXPECT_EQ(Drives.List[static_cast<size_t>(hfs[0])].FirstSector, StartOf("xorriso-apm"));
  std::set<std::string> names;
  for (const TFile& f : Files.List)
    if (f.FileInfo.aDriveNumber == hfs[0] && !f.FileInfo.blnDeleted) names.insert(f.FileInfo.strName);
  for (const char* name : {"hello.txt", "deep.txt", "readme.md", "small.bin", "notes", "emptydir"})
    EXPECT_TRUE(names.count(name)) << name;

  RestorePartRecHooksForTests(saved);
  ContainerReaders().Device = nullptr;
  PartRecAnalyseInfo = TPartRecAnalyseInfo{};
  CanAnalyse = false;
  Folders.AssignTreeView(nullptr);
  Files = TFiles{};
  Folders = TFolders{};
  testsupport::ResetReaderEngine();
}

}  // namespace
