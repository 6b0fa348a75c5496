// The ReiserFS reader on volumes built from the format: the walk (stale pointers, invalid heads, levels),
// names met before and after their objects, the journal's node copies, file data with tails and holes,
// GetFiles, cancelling, placement of a superblock copy, and crafted nodes that must end in bounded work.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "foundation/text.h"
#include "engine/unix/reiserfs.h"
#include "tests/engine/unix/reiserfs_test_support.h"

namespace {

using reisertest::DirItem;
using reisertest::Item;
using reisertest::Pointers;
using reisertest::StatData;
using reisertest::Volume;

constexpr uint32_t kBS = 4096;
constexpr uint32_t kT = 1700000000;

Item Stat(uint32_t parent, uint32_t object, bool folder, uint64_t size, bool old = false, int type = -1) {
  Item it;
  it.Parent = parent;
  it.Object = object;
  it.Type = reisertest::kStat;
  it.OldKey = old;
  it.Body = StatData(folder, size, kT, old, type);
  return it;
}

Item Data(uint32_t parent, uint32_t object, reisertest::Kind kind, std::vector<uint8_t> body, bool old = false) {
  Item it;
  it.Parent = parent;
  it.Object = object;
  it.Type = kind;
  it.OldKey = old;
  it.Body = std::move(body);
  it.Count = 0;
  return it;
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return b;
}

// A volume of two leaves under a root of level 2:
//   leaf 20: root folder (2) naming "docs" (5) and "big.bin" (6); docs' stat and directory item naming
//            "note.txt" (7); big.bin's stat and its indirect item of blocks 30, 31, 0 (a hole), 33
//   leaf 21: big.bin's 100-byte tail; note.txt's stat and its tail
// Data blocks 30, 31, 33 hold a pattern; `oldKeys` writes format 3.5 keys and old stat data.
Volume BasicVolume(bool oldKeys, std::vector<uint8_t>* bigContent = nullptr) {
  Volume v;
  v.Superblock(22, 3, 0, 0, oldKeys ? 0 : 2, oldKeys ? "ReIsErFs" : "ReIsEr2Fs");
  const std::vector<uint8_t> tail = Pattern(100, 9);
  const std::vector<uint8_t> note = Pattern(50, 77);
  std::vector<uint8_t> content(4 * kBS + 100, 0);
  for (uint32_t b : {30u, 31u, 33u}) {
    const std::vector<uint8_t> p = Pattern(kBS, static_cast<uint8_t>(b));
    std::memcpy(v.Block(b), p.data(), kBS);
    const size_t at = (b == 33 ? 3 : b - 30) * kBS;
    std::memcpy(content.data() + at, p.data(), kBS);
  }
  std::memcpy(content.data() + 4 * kBS, tail.data(), 100);
  if (bigContent != nullptr) *bigContent = content;
  v.Leaf(20, {Stat(1, 2, true, 0, oldKeys), DirItem(1, 2, {{5, "docs"}, {6, "big.bin"}}, oldKeys),
              Stat(2, 5, true, 0, oldKeys), DirItem(2, 5, {{7, "note.txt"}}, oldKeys),
              Stat(2, 6, false, content.size(), oldKeys),
              Data(2, 6, reisertest::kIndirect, Pointers({30, 31, 0, 33}), oldKeys)});
  v.Leaf(21, {Data(2, 6, reisertest::kDirect, tail, oldKeys), Stat(5, 7, false, 50, oldKeys),
              Data(5, 7, reisertest::kDirect, note, oldKeys)});
  v.Internal(22, 2, {20, 21});
  return v;
}

class ReiserReader : public reisertest::ReaderTest {
 protected:
  int OpenVolume(const Volume& v, const std::string& name) { return Open(v.Write(name)); }
  int Find(const std::map<std::string, std::vector<int>>& list, const std::string& path) {
    auto it = list.find(path);
    return it == list.end() || it->second.size() != 1 ? -1 : it->second.front();
  }
};

TEST_F(ReiserReader, BothKeyFormatsListAndReadAlike) {
  for (bool oldKeys : {false, true}) {
    SCOPED_TRACE(oldKeys ? "3.5 keys" : "3.6 keys");
    SetUp();
    std::vector<uint8_t> big;
    const int n = OpenVolume(BasicVolume(oldKeys, &big), oldKeys ? "reiser-basic35" : "reiser-basic36");
    const auto list = Analyse(n);
    std::vector<std::string> paths;
    for (const auto& [path, numbers] : list) paths.push_back(path);
    EXPECT_EQ(paths, (std::vector<std::string>{"big.bin", "docs", "docs/note.txt"}));
    const int b = Find(list, "big.bin");
    ASSERT_GE(b, 0);
    const TFileInfo& f = Files.List[static_cast<size_t>(b)].FileInfo;
    EXPECT_FALSE(f.blnFolder);
    EXPECT_EQ(f.aSize, static_cast<int64_t>(big.size()));
    EXPECT_EQ(f.FirstCluster, 6);
    EXPECT_EQ(f.FirstClusters.ToVector(), (std::vector<int64_t>{20, 21}));
    EXPECT_NEAR(f.TimeStamp.dtModified, kUnixEpochDateTime + kT / 86400.0, 1e-6);
    EXPECT_EQ(Read(b), big);
    EXPECT_TRUE(Files.List[static_cast<size_t>(Find(list, "docs"))].FileInfo.blnFolder);
    EXPECT_EQ(Read(Find(list, "docs/note.txt")), Pattern(50, 77));
    EXPECT_EQ(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiFull);
    EXPECT_EQ(Drives.List[static_cast<size_t>(n)].VolumeName, oldKeys ? "" : "BUILT");
    TearDown();
  }
}

TEST_F(ReiserReader, ReadsTailsHolesAndRanges) {
  std::vector<uint8_t> big;
  const int n = OpenVolume(BasicVolume(false, &big), "reiser-ranges");
  const auto list = Analyse(n);
  const int b = Find(list, "big.bin");
  ASSERT_GE(b, 0);
  struct Case {
    int64_t start, size;
  } cases[] = {{4 * kBS, 100},   {4 * kBS, 1000}, {3 * kBS + 4000, 200}, {2 * kBS, kBS},
               {100, 3 * kBS},   {0, 1},          {4 * kBS + 99, 1},     {kBS - 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const std::vector<uint8_t> got = Read(b, c.start, c.size);
    const int64_t want = std::min<int64_t>(c.size, static_cast<int64_t>(big.size()) - c.start);
    ASSERT_EQ(static_cast<int64_t>(got.size()), want);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), big.begin() + c.start));
  }
  EXPECT_TRUE(Read(b, static_cast<int64_t>(big.size()), 10).empty());
  // A sector delta of -1 (the RAID parameter search) reads the sector in front of each data block first.
  TByteDynArray shifted;
  ReiserFSReader.GetFileData(&Drives.List[static_cast<size_t>(n)], shifted, Files.List[static_cast<size_t>(b)], 0,
                             kBS, -1);
  ASSERT_EQ(shifted.size(), kBS);
  EXPECT_TRUE(std::all_of(shifted.begin(), shifted.begin() + 512, [](uint8_t c) { return c == 0; }));
  EXPECT_TRUE(std::equal(shifted.begin() + 512, shifted.end(), big.begin()));
  // Fragments: blocks 30 and 31 in one run, the hole, block 33; the tail has none.
  TFileFragments frags;
  ReiserFSReader.GetFileFragments(Files.List[static_cast<size_t>(b)], frags);
  ASSERT_EQ(frags.size(), 3u);
  EXPECT_EQ(frags[0].FirstSectorInDrive, 30 * 8);
  EXPECT_EQ(frags[0].SectorCount, 16);
  EXPECT_EQ(frags[1].FirstSectorInDrive, -1);
  EXPECT_EQ(frags[1].FirstSectorInFile, 16);
  EXPECT_EQ(frags[2].FirstSectorInDrive, 33 * 8);
  EXPECT_EQ(frags[2].SectorCount, 8);
  EXPECT_EQ(ReiserFSReader.GetSizeOnDisk(Files.List[static_cast<size_t>(b)]), 3 * kBS);
  EXPECT_EQ(ReiserFSReader.GetSizeOnDisk(Files.List[static_cast<size_t>(Find(list, "docs/note.txt"))]), 50);
}

TEST_F(ReiserReader, ThreeBlocksAndATailFromThreeBlocksIn) {
  Volume v;
  v.Superblock(20, 2);
  for (uint32_t b : {30u, 31u, 32u}) v.Fill(b, static_cast<uint8_t>(b));
  const std::vector<uint8_t> tail = Pattern(100, 3);
  v.Leaf(20, {DirItem(1, 2, {{6, "f.bin"}}), Stat(2, 6, false, 3 * kBS + 100),
              Data(2, 6, reisertest::kIndirect, Pointers({30, 31, 32})), Data(2, 6, reisertest::kDirect, tail)});
  const int n = OpenVolume(v, "reiser-tail");
  const auto list = Analyse(n);
  const int f = Find(list, "f.bin");
  ASSERT_GE(f, 0);
  EXPECT_EQ(Read(f, 3 * kBS, 100), tail);
  EXPECT_EQ(Read(f, 3 * kBS, 5000), tail);
}

TEST_F(ReiserReader, WalkEdgeCases) {
  struct Case {
    const char* name;
    std::function<void(Volume&)> build;
    std::vector<std::string> paths;
  } cases[] = {
      {"stale pointers behind the used ones are walked",
       [](Volume& v) { v.Internal(22, 2, {20, 21}, {23}); },
       {"big.bin", "docs", "docs/note.txt", "stale.txt"}},
      {"a leaf whose bytes 8 to 23 are not zero is still used",
       [](Volume& v) { v.Block(21)[12] = 0x55; },
       {"big.bin", "docs", "docs/note.txt"}},
      {"a child whose level is not below its parent's is not walked",
       [](Volume& v) { reisertest::PutLe(v.Bytes, 21 * kBS, 2, 2); },
       {"big.bin", "docs"}},
      {"a pointer to the node itself is walked once",
       [](Volume& v) { v.Internal(22, 2, {20, 22, 21}); },
       {"big.bin", "docs", "docs/note.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Volume v = BasicVolume(false);
    // Leaf 23 names a file of its own in the root (only reachable through a stale pointer).
    v.Leaf(23, {DirItem(1, 2, {{40, "stale.txt"}}), Stat(2, 40, false, 3),
                Data(2, 40, reisertest::kDirect, {'a', 'b', 'c'})});
    c.build(v);
    const auto list = Analyse(OpenVolume(v, std::string("reiser-walk-") + std::to_string(&c - cases)));
    std::vector<std::string> paths;
    for (const auto& [path, numbers] : list) paths.push_back(path);
    EXPECT_EQ(paths, c.paths);
    TearDown();
  }
}

TEST_F(ReiserReader, NamesBeforeAndAfterTheirObjects) {
  // Folder 9 was given a lower object id than its parent 12, so its key sorts before the directory item
  // that names it, and its file (key 9, 30) comes before that name as well.
  Volume v;
  v.Superblock(20, 2);
  v.Leaf(20, {DirItem(1, 2, {{12, "parent"}}), Stat(12, 9, true, 0), DirItem(12, 9, {{30, "late.txt"}}),
              Stat(9, 30, false, 2), Data(9, 30, reisertest::kDirect, {'h', 'i'}), Stat(2, 12, true, 0),
              DirItem(2, 12, {{9, "child"}})});
  const int n = OpenVolume(v, "reiser-late");
  const auto list = Analyse(n);
  std::vector<std::string> paths;
  for (const auto& [path, numbers] : list) paths.push_back(path);
  // Every one of them is in the live tree with its name, so none is taken for a removed file.
  EXPECT_EQ(paths, (std::vector<std::string>{"parent", "parent/child", "parent/child/late.txt"}));
  EXPECT_EQ(Read(Find(list, "parent/child/late.txt")), (std::vector<uint8_t>{'h', 'i'}));

  TFileArray listed;
  ReiserFSReader.GetFiles(&Drives.List[static_cast<size_t>(n)], listed, false, nullptr);
  EXPECT_EQ(listed.size(), 3u);
}

// A live tree with a journal of 8 blocks at 40: the journal holds an older copy of leaf 20 in which the
// root still named "gone.txt" (object 50, 2 blocks + tail) and "old-folder" (51), twice (two transactions),
// a copy of a leaf of no-stat objects named "plain.doc" and "nodot", and an old file whose object id a
// live file has now.
Volume JournalVolume() {
  Volume v = BasicVolume(false);
  v.Superblock(22, 3, 40, 8);
  const std::vector<Item> old = {Stat(1, 2, true, 0),
                                 DirItem(1, 2, {{5, "docs"}, {6, "big.bin"}, {50, "gone.txt"}, {51, "old-folder"}}),
                                 Stat(2, 5, true, 0),
                                 Stat(2, 50, false, 2 * kBS + 10),
                                 Data(2, 50, reisertest::kIndirect, Pointers({34, 35})),
                                 Data(2, 50, reisertest::kDirect, Pattern(10, 1)),
                                 Stat(2, 51, true, 0)};
  v.Leaf(41, old);
  v.Leaf(43, old);
  v.Leaf(45, {DirItem(2, 51, {{60, "plain.doc"}, {61, "nodot"}}), Data(51, 60, reisertest::kIndirect, Pointers({36})),
              Data(51, 60, reisertest::kDirect, Pattern(7, 2)), Data(51, 61, reisertest::kDirect, Pattern(3, 3))});
  // Object 7 (live docs/note.txt) once belonged to a file of the root that was removed, its id given again.
  v.Leaf(46, {DirItem(1, 2, {{7, "reused.txt"}}), Stat(2, 7, false, 5), Data(2, 7, reisertest::kDirect, Pattern(5, 200))});
  v.Fill(34, 0x34);
  v.Fill(35, 0x35);
  v.Fill(36, 0x36);
  // A block of the journal that is no node, and one whose item would leave the block.
  v.Fill(42, 0xEE);
  v.Leaf(44, {Stat(2, 70, false, 1)});
  reisertest::PutLe(v.Bytes, 44 * kBS + 24 + 20, kBS - 10, 2);
  return v;
}

TEST_F(ReiserReader, JournalCopiesGiveRemovedFilesOnce) {
  std::vector<double> progress;
  OnAnalyseProgressChanged = [&](double p) { progress.push_back(p); };
  const int n = OpenVolume(JournalVolume(), "reiser-journal");
  const auto list = Analyse(n);
  std::vector<std::string> paths;
  for (const auto& [path, numbers] : list) {
    paths.push_back(path);
    EXPECT_EQ(numbers.size(), 1u) << path;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"big.bin", "docs", "docs/note.txt", "gone.txt *", "old-folder *",
                                              "old-folder/nodot *", "old-folder/plain.doc *", "reused.txt *"}));
  // The two files of one object id keep their own data, read one after the other.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Read(Find(list, "reused.txt *")), Pattern(5, 200));
    EXPECT_EQ(Read(Find(list, "docs/note.txt")), Pattern(50, 77));
  }
  const TFileInfo& gone = Files.List[static_cast<size_t>(Find(list, "gone.txt *"))].FileInfo;
  EXPECT_EQ(gone.aSize, 2 * kBS + 10);
  std::vector<uint8_t> want(2 * kBS, 0x34);
  std::fill(want.begin() + kBS, want.end(), 0x35);
  const std::vector<uint8_t> tail = Pattern(10, 1);
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(Read(Find(list, "gone.txt *")), want);
  // No stat data: a name with a short extension makes a file sized by its blocks and tail, one without a
  // dot stays a folder.
  const TFileInfo& plain = Files.List[static_cast<size_t>(Find(list, "old-folder/plain.doc *"))].FileInfo;
  EXPECT_FALSE(plain.blnFolder);
  EXPECT_EQ(plain.aSize, kBS + 7);
  EXPECT_TRUE(Files.List[static_cast<size_t>(Find(list, "old-folder/nodot *"))].FileInfo.blnFolder);
  // Progress: the root's children up to 0.95, the journal's blocks up to 1.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 1);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_NE(std::find(progress.begin(), progress.end(), 0.95), progress.end());
}

TEST_F(ReiserReader, GetFilesListsTheLiveTreeOnly) {
  const int n = OpenVolume(JournalVolume(), "reiser-getfiles");
  struct Case {
    bool rootOnly;
    std::vector<std::string> names;
  } cases[] = {{false, {"big.bin", "docs", "note.txt"}}, {true, {"big.bin", "docs"}}};
  for (const Case& c : cases) {
    TFileArray result;
    int calls = 0;
    ReiserFSReader.GetFiles(&Drives.List[static_cast<size_t>(n)], result, c.rootOnly,
                            [&](const TFileArray& files, bool&) { calls += static_cast<int>(files.size()); });
    std::vector<std::string> names;
    for (const TFile& f : result) {
      names.push_back(f.FileInfo.strName);
      EXPECT_EQ(f.FileInfo.aDriveNumber, -1);
      EXPECT_FALSE(f.FileInfo.blnDeleted);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(calls, static_cast<int>(c.names.size()));
  }
  TFileArray result;
  ReiserFSReader.GetFiles(&Drives.List[static_cast<size_t>(n)], result, false,
                          [](const TFileArray&, bool& canBreak) { canBreak = true; });
  EXPECT_EQ(result.size(), 1u);
  EXPECT_TRUE(Files.List.empty());
}

TEST_F(ReiserReader, CancelledAnalysisKeepsLiveFilesAndAddsNoRemovedOnes) {
  const int n = OpenVolume(JournalVolume(), "reiser-cancel");
  int pumps = 0;
  PumpEventsHook = [&] {
    if (++pumps == 6) CanAnalyse = false;
  };
  const auto list = Analyse(n);
  for (const auto& [path, numbers] : list) EXPECT_EQ(path.find(" *"), std::string::npos) << path;
  EXPECT_EQ(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiPartial);
}

TEST_F(ReiserReader, ObjectsOtherThanFilesAndFolders) {
  Volume v;
  v.Superblock(20, 2);
  v.Leaf(20, {DirItem(1, 2, {{6, "link"}, {7, "fifo"}}), Stat(2, 6, false, 9, false, 10),
              Data(2, 6, reisertest::kDirect, {'t', 'a', 'r', 'g', 'e', 't'}), Stat(2, 7, false, 0, true, 1)});
  const auto list = Analyse(OpenVolume(v, "reiser-other"));
  for (const char* name : {"link", "fifo"}) {
    const int f = Find(list, name);
    ASSERT_GE(f, 0) << name;
    EXPECT_TRUE(Files.List[static_cast<size_t>(f)].FileInfo.blnFolder);
    EXPECT_EQ(Files.List[static_cast<size_t>(f)].FileInfo.aSize, 0);
  }
}

TEST_F(ReiserReader, CraftedNodesEndInBoundedWork) {
  struct Case {
    const char* name;
    std::function<void(Volume&)> build;
  } cases[] = {
      {"item count 65535", [](Volume& v) { reisertest::PutLe(v.Bytes, 20 * kBS + 2, 65535, 2); }},
      {"item past the block", [](Volume& v) { reisertest::PutLe(v.Bytes, 20 * kBS + 24 + 20, kBS - 4, 2); }},
      {"directory entry count 65535",
       [](Volume& v) { reisertest::PutLe(v.Bytes, 20 * kBS + 24 + 24 + 16, 65535, 2); }},
      {"pointer to the node itself", [](Volume& v) { v.Internal(22, 2, {22, 22, 20}); }},
      {"root level 1000", [](Volume& v) { reisertest::PutLe(v.Bytes, 22 * kBS, 1000, 2); }},
      {"every block a stale pointer",
       [](Volume& v) {
         std::vector<uint32_t> all;
         for (uint32_t b = 1; b < 400; ++b) all.push_back(b % 64 == 0 ? 1 : b);
         v.Internal(22, 2, {20, 21}, all);
       }},
      {"pointers beyond the volume", [](Volume& v) { v.Internal(22, 2, {20, 0xFFFFFFF0u, 21, 64}); }},
      {"indirect item of 900 entries", [](Volume& v) {
         std::vector<uint32_t> blocks(900, 30);
         v.Leaf(21, {Data(2, 6, reisertest::kIndirect, Pointers(blocks)), Stat(5, 7, false, 1u << 31)});
       }},
      {"journal of 4 billion blocks", [](Volume& v) { v.Superblock(22, 3, 40, 0xFFFFFFFFu); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Volume v = BasicVolume(false);
    c.build(v);
    const int n = OpenVolume(v, std::string("reiser-crafted-") + std::to_string(&c - cases));
    const auto start = std::chrono::steady_clock::now();
    const auto list = Analyse(n);
    for (const auto& [path, numbers] : list)
      for (int f : numbers) Read(f, 0, 1 << 20);
    EXPECT_LE(ReiserFSReader.NodeReads, 64);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    TearDown();
  }
}

TEST_F(ReiserReader, DriveChecks) {
  struct Case {
    const char* name;
    uint16_t version;
    int64_t sectors;  // of the drive, 0 = unknown
    bool ok;
  } cases[] = {{"3.6", 2, 0, true},
               {"version 0", 0, 0, false},
               {"drive as large as the volume", 2, 512, true},
               {"volume beyond the drive", 2, 511, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Volume v = BasicVolume(false);
    v.Superblock(22, 3, 0, 0, c.version);
    const int n = reisertest::AddReiserDrive(v.Write(std::string("reiser-drive-") + std::to_string(&c - cases)));
    Drives.List[static_cast<size_t>(n)].SectorsCount = c.sectors;
    EXPECT_EQ(ReiserFSReader.GetDriveInfo(&Drives.List[static_cast<size_t>(n)]), c.ok);
  }
}

TEST_F(ReiserReader, SuperblockCopyInTheJournal) {
  // A volume of 64 blocks whose journal starts at block 18 (sector 144) and runs 8 blocks.
  TDriveInfo known;
  known.BytesPerSector = 512;
  known.FirstSector = 1000;
  known.ReiserFSInfo.BlockSize = kBS;
  known.ReiserFSInfo.JournalBlock = 18;
  known.ReiserFSInfo.JournalSize = 8;
  struct Copy {
    int64_t sector;
    bool copy;
  } copies[] = {{1143, false}, {1144, true}, {1144 + 64, true}, {1145 + 64, false}};
  for (const Copy& c : copies) EXPECT_EQ(TReiserFS::IsSuperBlockCopy(&known, c.sector), c.copy) << c.sector;

  // The parent: the volume starts at sector 2048; its journal (block 18) holds a descriptor block, a
  // block of other data, a second descriptor block, then the superblock copy; an empty block is in front.
  Volume parent(1024);
  const uint32_t first = 2048 / 8;  // in blocks of the parent image
  const uint32_t journal = first + 18;
  for (uint32_t b : {journal, journal + 2}) std::memcpy(parent.Block(b) + kBS - 12, "ReIsErLB", 8);
  parent.Fill(journal + 1, 0x11);
  const int p = reisertest::AddReiserDrive(parent.Write("reiser-parent"));
  const int64_t copySector = int64_t{journal + 3} * 8;
  struct Case {
    const char* name;
    uint32_t journalBlock, journalSize;
    int64_t superSector;
    int64_t first, superBlockSector;
  } cases[] = {
      {"copy behind descriptor blocks", 18, 8, copySector, 2048, copySector - 2048},
      {"no journal", 0, 8, copySector, copySector - 128, 0},
      {"journal of one block", 18, 1, copySector, copySector - 128, 0},
      {"ordinary superblock", 18, 8, 2048 + 128, 2048, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDriveInfo found;
    found.BytesPerSector = 512;
    found.ReiserFSInfo.BlockSize = kBS;
    found.ReiserFSInfo.JournalBlock = c.journalBlock;
    found.ReiserFSInfo.JournalSize = c.journalSize;
    ReiserFSReader.GetFirstSectorFromSuperBlock(&Drives.List[static_cast<size_t>(p)], &found, c.superSector);
    EXPECT_EQ(found.FirstSector, c.first);
    EXPECT_EQ(found.ReiserFSInfo.SuperBlockSector, c.superBlockSector);
  }
}

}  // namespace
