// The APFS file-system layer: leaf records, listing assembly and file data on hand-built leaves, and the whole
// road on the containers written by the Linux APFS module (tests/fixtures/apfs/make_apfs.sh), where fsdump's
// listing and bytes are compared with what fls and icat saved beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/apple/apfs.h"
#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "foundation/text.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"
#include "tests/support/sleuthkit.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kBlock = 4096;
using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, size_t at, uint64_t v, int n) {
  if (b.size() < at + n) b.resize(at + n, 0);
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes RecordKey(uint64_t oid, uint8_t type) {
  Bytes k;
  Put(k, 0, (static_cast<uint64_t>(type) << 60) | oid, 8);
  return k;
}

// An inode value: parent, times, mode and the extended fields (type, data).
Bytes InodeValue(uint64_t parent, uint16_t mode, const std::vector<std::pair<uint8_t, Bytes>>& fields,
                 int64_t created = 0, int64_t modified = 0) {
  Bytes v(92, 0);
  Put(v, 0, parent, 8);
  Put(v, 16, static_cast<uint64_t>(created), 8);
  Put(v, 24, static_cast<uint64_t>(modified), 8);
  Put(v, 80, mode, 2);
  Put(v, 92, fields.size(), 2);
  Put(v, 94, 0, 2);
  size_t at = 96;
  for (const auto& [type, data] : fields) {
    Put(v, at, type, 1);
    Put(v, at + 2, data.size(), 2);
    at += 4;
  }
  for (const auto& f : fields) {
    v.insert(v.end(), f.second.begin(), f.second.end());
    v.resize((v.size() + 7) / 8 * 8, 0);
  }
  return v;
}

Bytes Text(const std::string& s, bool zero = true) {
  Bytes b(s.begin(), s.end());
  if (zero) b.push_back(0);
  return b;
}

Bytes DataStream(uint64_t size) {
  Bytes b;
  Put(b, 0, size, 8);
  Put(b, 32, 0, 8);
  return b;
}

Bytes DirKey(uint64_t parent, const std::string& name, uint32_t hash = 0) {
  Bytes k = RecordKey(parent, 9);
  Put(k, 8, (hash << 10) | static_cast<uint32_t>(name.size() + 1), 4);
  Bytes n = Text(name);
  k.insert(k.end(), n.begin(), n.end());
  return k;
}

Bytes DirValue(uint64_t file, uint16_t type, int64_t added = 0) {
  Bytes v;
  Put(v, 0, file, 8);
  Put(v, 8, static_cast<uint64_t>(added), 8);
  Put(v, 16, type, 2);
  return v;
}

Bytes ExtentKey(uint64_t oid, uint64_t offset) {
  Bytes k = RecordKey(oid, 8);
  Put(k, 8, offset, 8);
  return k;
}

Bytes ExtentValue(uint64_t length, uint64_t block) {
  Bytes v;
  Put(v, 0, length | (uint64_t{0x20} << 56), 8);  // flag bits above the length are ignored
  Put(v, 8, block, 8);
  Put(v, 16, 0, 8);
  return v;
}

using Entries = std::vector<std::pair<Bytes, Bytes>>;

// A file-system root leaf (variable-size entries) filling one block.
Bytes Leaf(const Entries& entries, uint8_t type = 2) {
  Bytes b(kBlock, 0);
  b[24] = type;
  b[28] = 14;
  const uint16_t flags = (type == 2 ? 1 : 0) | 2;
  Put(b, 32, flags, 2);
  Put(b, 36, entries.size(), 4);
  const uint16_t tocLength = static_cast<uint16_t>(8 * entries.size());
  Put(b, 42, tocLength, 2);
  const size_t keyStart = 56 + tocLength;
  const size_t valueEnd = type == 2 ? kBlock - 40 : kBlock;
  size_t k = 0, v = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Bytes& key = entries[i].first;
    const Bytes& value = entries[i].second;
    v += value.size();
    Put(b, 56 + 8 * i, k, 2);
    Put(b, 56 + 8 * i + 2, key.size(), 2);
    Put(b, 56 + 8 * i + 4, v, 2);
    Put(b, 56 + 8 * i + 6, value.size(), 2);
    std::memcpy(b.data() + keyStart + k, key.data(), key.size());
    std::memcpy(b.data() + valueEnd - v, value.data(), value.size());
    k += key.size();
  }
  if (type == 2) {
    Put(b, kBlock - 40, 0, 4);
    Put(b, kBlock - 36, kBlock, 4);
  }
  return b;
}

TAPFS::TLists Parse(const Bytes& leaf, bool rootOnly = false, bool deleted = false) {
  apfs::TreeInfo info;
  apfs::Node node;
  EXPECT_TRUE(apfs::ReadNode(leaf.data(), leaf.size(), 32, info, node));
  TAPFS::TLists lists;
  APFSReader.ParseLeafRecords(7, rootOnly, leaf, node, deleted, false, lists);
  return lists;
}

class ApfsRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    Drives.List.clear();
    Files.List.clear();
    CloseDevices();
    RegisterAPFSReader();
    CanAnalyse = true;
    PumpEventsHook = nullptr;
    OnGetEngineText = [](const std::string& section, int index) -> std::string {
      if (section == "e_Drives" && index == 21) return "Volume %d";
      return {};
    };
  }
  void TearDown() override {
    Drives.List.clear();
    Files.List.clear();
    CloseDevices();
    OnGetEngineText = nullptr;
    PumpEventsHook = nullptr;
    CanAnalyse = true;
  }
};

TEST_F(ApfsRecords, InodesKeepFoldersAndFilesWithNameSizeAndTimes) {
  const Entries entries = {
      // Name of 5 bytes: the size field starts 8 bytes after the name's start.
      {RecordKey(20, 3), InodeValue(2, 0x81A4, {{4, Text("a.txt", false)}, {8, DataStream(10000)}}, 1600000, -1)},
      {RecordKey(21, 3), InodeValue(2, 0x41ED, {{4, Text("dir")}})},
      {RecordKey(22, 3), InodeValue(2, 0xA1FF, {{4, Text("link")}})},  // symbolic link: dropped
      {RecordKey(0, 3), InodeValue(2, 0x81A4, {{4, Text("zero")}})},   // object id 0: skipped
  };
  const TAPFS::TLists lists = Parse(Leaf(entries));
  ASSERT_EQ(lists.Files.size(), 2u);
  const TFileInfo& a = lists.Files[0].FileInfo;
  EXPECT_EQ(a.strName, "a.txt");
  EXPECT_EQ(a.aSize, 10000);
  EXPECT_FALSE(a.blnFolder);
  EXPECT_EQ(a.FirstCluster, 20);
  EXPECT_EQ(lists.Files[0].ParentCluster, 2);
  EXPECT_DOUBLE_EQ(a.TimeStamp.dtCreated, kUnixEpochDateTime + 2.0 / 86400000.0);
  EXPECT_EQ(a.TimeStamp.dtModified, 0);
  EXPECT_TRUE(lists.Files[1].FileInfo.blnFolder);
  EXPECT_EQ(lists.Files[1].FileInfo.strName, "dir");
}

TEST_F(ApfsRecords, ExtendedFieldsThatDoNotFitGiveNoNameOrSize) {
  Bytes value = InodeValue(2, 0x81A4, {{4, Text("name")}, {8, DataStream(5)}});
  Put(value, 92, 200, 2);  // more headers than the value holds: no field is used
  const TAPFS::TLists lists = Parse(Leaf({{RecordKey(30, 3), value}}));
  ASSERT_EQ(lists.Files.size(), 1u);
  EXPECT_EQ(lists.Files[0].FileInfo.strName, "");
  EXPECT_EQ(lists.Files[0].FileInfo.aSize, 0);
}

TEST_F(ApfsRecords, DirectoryRecordsAndTheirEdgeCases) {
  const Entries entries = {
      {DirKey(2, "kept.txt", 0x3FFFFF), DirValue(40, 8, 1600000)},  // hash bits above the 10-bit length
      {DirKey(2, "photo-dead.jpg"), DirValue(41, 8)},
      {DirKey(2, "sym"), DirValue(42, 10)},
      {DirKey(2, ""), DirValue(43, 8)},
      {DirKey(24, "second-name.txt"), DirValue(40, 8)},  // a hard link: the first met keeps the id
      {DirKey(24, "sub"), DirValue(44, 4)},
  };
  const TAPFS::TLists lists = Parse(Leaf(entries));
  ASSERT_EQ(lists.DirEntries.size(), 2u);
  EXPECT_EQ(lists.DirEntries[0].ID, 40);
  EXPECT_EQ(lists.DirEntries[0].Name, "kept.txt");
  EXPECT_EQ(lists.DirEntries[0].ParentID, 2);
  EXPECT_DOUBLE_EQ(lists.DirEntries[0].dtAdded, kUnixEpochDateTime + 2.0 / 86400000.0);
  EXPECT_EQ(lists.DirEntries[1].ID, 44);
  EXPECT_EQ(lists.DirEntries[1].FileType, TAPFS::TFileType::ftDirectory);
  // Root only: directory records of other directories and inodes outside the root are dropped.
  const Entries rootOnly = {{DirKey(24, "sub"), DirValue(44, 4)},
                            {RecordKey(50, 3), InodeValue(3, 0x81A4, {{4, Text("p")}})},
                            {RecordKey(51, 3), InodeValue(2, 0x81A4, {{4, Text("r")}})}};
  const TAPFS::TLists r = Parse(Leaf(rootOnly), true);
  EXPECT_TRUE(r.DirEntries.empty());
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_EQ(r.Files[0].FileInfo.strName, "r");
}

TEST_F(ApfsRecords, ExtentLeavesAreKeptOncePerLeafInTheOrderMet) {
  const Entries entries = {{ExtentKey(60, 0), ExtentValue(4096, 10)}, {ExtentKey(60, 4096), ExtentValue(4096, 11)}};
  TAPFS::TLists lists = Parse(Leaf(entries));
  ASSERT_EQ(lists.Extents.size(), 1u);
  EXPECT_EQ(lists.Extents[0].Blocks, std::vector<int64_t>({7}));
  TAPFS::AddFileExtent(TAPFS::TFileExtent{false, 60, {9}}, lists.Extents);
  TAPFS::AddFileExtent(TAPFS::TFileExtent{false, 60, {7}}, lists.Extents);
  TAPFS::AddFileExtent(TAPFS::TFileExtent{false, 5, {3}}, lists.Extents);
  ASSERT_EQ(lists.Extents.size(), 2u);
  EXPECT_EQ(lists.Extents[0].ID, 5);
  EXPECT_EQ(lists.Extents[1].Blocks, std::vector<int64_t>({7, 9}));
}

TEST_F(ApfsRecords, NumbersAreDriveWideAndVolumeNamesFallBack) {
  TDriveInfo d;
  d.APFSInfo.BlockSize = kBlock;
  d.APFSInfo.Volumes.resize(2);
  d.APFSInfo.Volumes[0].VolumeName = "First";
  EXPECT_EQ(APFSReader.GetNewID(&d, 0, 2, true), 0);
  EXPECT_EQ(APFSReader.GetNewID(&d, 0, 40, true), 1);
  EXPECT_EQ(APFSReader.GetNewID(&d, 1, 2, true), 2);  // the second volume's root: the next number, not 0
  EXPECT_EQ(APFSReader.GetNewID(&d, 0, 2, false), 0);
  EXPECT_EQ(APFSReader.GetNewID(&d, 1, 40, false), -1);
  size_t volume = 9;
  int64_t object = 0;
  ASSERT_TRUE(APFSReader.FindFileObject(&d, 2, volume, object));
  EXPECT_EQ(volume, 1u);
  EXPECT_EQ(object, 2);
  EXPECT_EQ(APFSReader.VolumeFolderName(&d, 0), "First");
  EXPECT_EQ(APFSReader.VolumeFolderName(&d, 1), "Volume 1");
}

TEST_F(ApfsRecords, TrashFolders) {
  struct Case {
    const char* name;
    bool folder, deleted;
    int64_t parent;
    bool trash;
  } cases[] = {{".Trashes", true, false, 2, true},   {".Trashes", true, true, 2, false},
               {".Trashes", false, false, 2, false}, {".Trash", true, false, 30, true},
               {"$RECYCLE.BIN", true, false, 30, true}, {"Trash", true, false, 30, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFile f;
    f.FileInfo.strName = c.name;
    f.FileInfo.blnFolder = c.folder;
    f.FileInfo.blnDeleted = c.deleted;
    f.ParentCluster = c.parent;
    EXPECT_EQ(TAPFS::IsTrashFolder(f), c.trash);
  }
}

TEST_F(ApfsRecords, RenumberingDropsBlankNamesAndTheRootAndPlacesThePrivateDirectory) {
  TDriveInfo d;
  d.APFSInfo.Volumes.resize(1);
  TFileArray files(4);
  files[0].FileInfo.strName = "  ";
  files[0].FileInfo.FirstCluster = 20;
  files[1].FileInfo.strName = "root";
  files[1].FileInfo.FirstCluster = 2;
  files[2].FileInfo.strName = "private-dir";
  files[2].FileInfo.FirstCluster = 3;
  files[2].ParentCluster = 1;
  files[3].FileInfo.strName = "a";
  files[3].FileInfo.FirstCluster = 20;
  files[3].ParentCluster = 2;
  APFSReader.RenumberFiles(&d, 0, files);
  ASSERT_EQ(files.size(), 2u);
  const int64_t root = APFSReader.GetNewID(&d, 0, 2, false);
  EXPECT_EQ(files[0].FileInfo.FirstCluster, APFSReader.GetNewID(&d, 0, 3, false));
  EXPECT_EQ(files[0].ParentCluster, root);
  EXPECT_EQ(files[1].ParentCluster, root);
  EXPECT_EQ(files[1].FileInfo.FirstCluster, APFSReader.GetNewID(&d, 0, 20, false));
}

// ---- File data on a hand-built drive ----

class ApfsData : public ApfsRecords {
 protected:
  void SetUp() override {
    ApfsRecords::SetUp();
    path_ = testsupport::TempDir("apfs-data") + "/data.img";
    image_.assign(64 * kBlock, 0);
    // Every data block b holds bytes (b * 7 + i) & 0xFF.
    for (size_t b = 20; b < 64; ++b)
      for (size_t i = 0; i < kBlock; ++i) image_[b * kBlock + i] = static_cast<uint8_t>(b * 7 + i);
  }
  void Block(int64_t at, const Bytes& b) { std::memcpy(image_.data() + at * kBlock, b.data(), b.size()); }
  // The drive, with object 50 of volume 0 numbered 0; returns the file record of that object.
  TFile Open(int64_t size, std::vector<int64_t> leaves) {
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(image_.data()),
                                                 static_cast<std::streamsize>(image_.size()));
    TDriveInfo d;
    d.Drive = path_;
    d.BytesPerSector = 512;
    d.SectorsCount = 64 * 8;
    d.FileSystem = TFileSystem::fsAPFS;
    d.APFSInfo.BlockSize = kBlock;
    d.APFSInfo.TotalBlockCount = 64;
    d.APFSInfo.Volumes.resize(1);
    d.APFSInfo.Volumes[0].IDs = {{50, 0}};
    const int n = Drives.Add(d, false);
    TFile f;
    TFiles::ClearInfo(f.FileInfo, n);
    f.FileInfo.blnFolder = false;
    f.FileInfo.FirstCluster = 0;
    f.FileInfo.aSize = size;
    f.FileInfo.FirstClusters = leaves;
    return f;
  }
  TByteDynArray Read(const TFile& f, int64_t start, int64_t size) {
    TByteDynArray out;
    APFSReader.GetFileData(&Drives.List[static_cast<size_t>(f.FileInfo.aDriveNumber)], out, f, start, size, 0);
    return out;
  }
  uint8_t Expected(int64_t block, int64_t offset) const { return static_cast<uint8_t>(block * 7 + offset); }
  std::string path_;
  Bytes image_;
};

TEST_F(ApfsData, HolesAreFilledBeforeEveryGap) {
  struct Case {
    std::vector<TAPFS::TExtent> in;
    std::vector<TAPFS::TExtent> out;
  } cases[] = {
      {{{0, 20, 1}, {16384, 21, 1}, {65536, 22, 1}},
       {{0, 20, 1}, {4096, 0, 3}, {16384, 21, 1}, {20480, 0, 11}, {65536, 22, 1}}},
      {{{8192, 20, 1}}, {{0, 0, 2}, {8192, 20, 1}}},
      {{{0, 20, 3}}, {{0, 20, 3}}},
      {{}, {}},
  };
  for (auto& c : cases) {
    TAPFS::TExtents e = c.in;
    TAPFS::FillHoles(e, kBlock);
    ASSERT_EQ(e.size(), c.out.size());
    for (size_t i = 0; i < e.size(); ++i) {
      EXPECT_EQ(e[i].FileOffset, c.out[i].FileOffset) << i;
      EXPECT_EQ(e[i].Block, c.out[i].Block) << i;
      EXPECT_EQ(e[i].Count, c.out[i].Count) << i;
    }
  }
}

TEST_F(ApfsData, ReadsFromTheStartAndFromTheMiddle) {
  Block(1, Leaf({{ExtentKey(50, 0), ExtentValue(3 * kBlock, 30)}}));
  const TFile f = Open(10000, {1});
  const TByteDynArray all = Read(f, 0, 131072);
  ASSERT_EQ(all.size(), 10000u);
  for (int64_t i = 0; i < 10000; ++i) ASSERT_EQ(all[i], Expected(30 + i / kBlock, i % kBlock)) << i;
  const TByteDynArray tail = Read(f, 5000, 131072);
  ASSERT_EQ(tail.size(), 5000u);
  EXPECT_EQ(tail[0], Expected(31, 904));
  EXPECT_EQ(tail[4999], Expected(32, 1807));
  // A short request ends at the block boundary.
  EXPECT_EQ(Read(f, 0, 100).size(), 4096u);
  EXPECT_TRUE(Read(f, 10000, 10).empty());
}

TEST_F(ApfsData, SparseFileHolesReadAsZerosAndShowAtSectorZero) {
  Block(1, Leaf({{ExtentKey(50, 0), ExtentValue(4096, 20)},
                 {ExtentKey(50, 16384), ExtentValue(4096, 21)},
                 {ExtentKey(50, 65536), ExtentValue(4096, 22)},
                 {ExtentKey(51, 4096), ExtentValue(4096, 23)}}));  // another file's extent
  const TFile f = Open(65536 + 4096, {1});
  const TByteDynArray data = Read(f, 0, 1 << 20);
  ASSERT_EQ(data.size(), 69632u);
  EXPECT_EQ(data[0], Expected(20, 0));
  for (int64_t i = 4096; i < 16384; ++i) ASSERT_EQ(data[i], 0) << i;
  EXPECT_EQ(data[16384], Expected(21, 0));
  EXPECT_EQ(data[65536], Expected(22, 0));
  TFileFragments frags;
  APFSReader.GetFileFragments(f, frags);
  ASSERT_EQ(frags.size(), 5u);
  EXPECT_EQ(frags[1].FirstSectorInDrive, 0);
  EXPECT_EQ(frags[1].FirstSectorInFile, 8);
  EXPECT_EQ(frags[1].SectorCount, 24);
  EXPECT_EQ(frags[4].FirstSectorInDrive, 22 * 8);
  EXPECT_EQ(APFSReader.GetSizeOnDisk(f), 3 * 4096);
}

TEST_F(ApfsData, AFirstExtentAt8192LeavesAHoleAtTheStart) {
  Block(1, Leaf({{ExtentKey(50, 8192), ExtentValue(4096, 25)}}));
  const TFile f = Open(12288, {1});
  const TByteDynArray data = Read(f, 0, 12288);
  ASSERT_EQ(data.size(), 12288u);
  for (int64_t i = 0; i < 8192; ++i) ASSERT_EQ(data[i], 0) << i;
  EXPECT_EQ(data[8192], Expected(25, 0));
}

TEST_F(ApfsData, TheLeafListedFirstWinsAndSizeZeroGivesNothing) {
  Block(1, Leaf({{ExtentKey(50, 0), ExtentValue(4096, 26)}}));
  Block(2, Leaf({{ExtentKey(50, 0), ExtentValue(4096, 27)}, {ExtentKey(50, 4096), ExtentValue(4096, 28)}}));
  Block(3, Bytes(kBlock, 0));  // no node: gives nothing
  const TFile f = Open(8192, {3, 1, 2});
  const TByteDynArray data = Read(f, 0, 8192);
  ASSERT_EQ(data.size(), 8192u);
  EXPECT_EQ(data[0], Expected(26, 0));
  EXPECT_EQ(data[4096], Expected(28, 0));
  TFile empty = f;
  empty.FileInfo.aSize = 0;
  EXPECT_TRUE(Read(empty, 0, 100).empty());
  // A number no volume has: no data, no fragments, nothing on disk.
  TFile unknown = f;
  unknown.FileInfo.FirstCluster = 77;
  EXPECT_TRUE(Read(unknown, 0, 100).empty());
  EXPECT_EQ(APFSReader.GetSizeOnDisk(unknown), 0);
}

// A cancelled analysis leaves the drive partly analysed; the next one starts afresh and lists everything.
TEST_F(ApfsRecords, ACancelledAnalysisIsPartialAndTheNextStartsAfresh) {
  TDriveInfo d;
  d.Drive = testsupport::FixtureImage("apfs/apfs.img");
  d.DriveTypes = TDriveTypes{TDriveType::dtVolume};
  d.FileSystem = TFileSystem::fsAPFS;
  const int n = Drives.Add(d, false);
  int pumps = 0;
  PumpEventsHook = [&] {
    if (++pumps == 40) CanAnalyse = false;
  };
  APFSReader.AnalyseSystem(n);
  EXPECT_EQ(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiPartial);
  EXPECT_EQ(APFSReader.FAnalyseCurrent, 0);
  PumpEventsHook = nullptr;
  CanAnalyse = true;
  Files.List.clear();
  std::vector<double> progress;
  OnAnalyseProgressChanged = [&](double p) { progress.push_back(p); };
  APFSReader.AnalyseSystem(n);
  OnAnalyseProgressChanged = nullptr;
  EXPECT_EQ(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiFull);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.0);
  int files = 0, deleted = 0;
  for (const TFile& f : Files.List) {
    if (f.FileInfo.aDriveNumber != n) continue;
    files += !f.FileInfo.blnFolder;
    deleted += f.FileInfo.blnDeleted;
  }
  EXPECT_EQ(files, 9);  // 8 live files and the deleted one
  EXPECT_EQ(deleted, 2);
}

// A copy of the fixture whose volume object map also holds an older version of the root (transaction 5)
// pointing at a left-over leaf: what only that version reaches is deleted and comes after the live files.
TEST_F(ApfsRecords, AnOlderRootVersionGivesDeletedFilesAfterTheCurrentOnes) {
  const std::string copy = testsupport::TempDir("apfs-older-root") + "/older.img";
  fs::copy_file(testsupport::FixtureImage("apfs/apfs.img"), copy, fs::copy_options::overwrite_existing);
  {
    // The volume's object-map leaf (block 98315): 4 fixed-size entries, room in its table for more.
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    Bytes leaf(kBlock);
    f.seekg(98315 * int64_t{kBlock});
    f.read(reinterpret_cast<char*>(leaf.data()), kBlock);
    ASSERT_EQ(leaf[36], 4);
    Put(leaf, 36, 5, 4);
    const size_t toc = 56, keys = 56 + 448, valueEnd = kBlock - 40;
    Put(leaf, toc + 16, 64, 2);
    Put(leaf, toc + 18, 80, 2);
    Put(leaf, keys + 64, 1027, 8);  // the root's object id
    Put(leaf, keys + 72, 5, 8);
    Put(leaf, valueEnd - 80, 0, 4);
    Put(leaf, valueEnd - 76, kBlock, 4);
    Put(leaf, valueEnd - 72, 98317, 8);  // a leaf the current tree no longer reaches
    Put(leaf, 0, apfs::Fletcher64(leaf.data(), leaf.size()), 8);
    f.seekp(98315 * int64_t{kBlock});
    f.write(reinterpret_cast<const char*>(leaf.data()), kBlock);
  }
  TDriveInfo d;
  d.Drive = copy;
  d.DriveTypes = TDriveTypes{TDriveType::dtVolume};
  d.FileSystem = TFileSystem::fsAPFS;
  const int n = Drives.Add(d, false);
  APFSReader.AnalyseSystem(n);
  int lastLive = -1, firstDeleted = -1;
  std::set<std::string> names;
  for (size_t i = 0; i < Files.List.size(); ++i) {
    const TFileInfo& f = Files.List[i].FileInfo;
    if (f.aDriveNumber != n) continue;
    if (!f.blnDeleted) {
      lastLive = static_cast<int>(i);
      EXPECT_TRUE(names.insert(f.strName + "/" + std::to_string(Files.List[i].ParentCluster)).second) << f.strName;
    } else if (firstDeleted < 0) {
      firstDeleted = static_cast<int>(i);
    }
  }
  ASSERT_GE(firstDeleted, 0);
  EXPECT_LT(lastLive, firstDeleted);
  bool gone = false;
  for (const TFile& f : Files.List)
    if (f.FileInfo.strName == "gone-too.txt") {
      gone = true;
      EXPECT_TRUE(f.FileInfo.blnDeleted);
      EXPECT_EQ(f.FileInfo.aSize, 917);
    }
  EXPECT_TRUE(gone);
  fs::remove(copy);
}

// ---- Images derived from the fixture ----

// Blocks of a copy of the fixture, read and written in place; every object written gets its checksum.
class DerivedImage {
 public:
  explicit DerivedImage(const std::string& name) {
    path_ = testsupport::TempDir("apfs-derived") + "/" + name + ".img";
    fs::copy_file(testsupport::FixtureImage("apfs/apfs.img"), path_, fs::copy_options::overwrite_existing);
    file_.open(path_, std::ios::in | std::ios::out | std::ios::binary);
  }
  ~DerivedImage() {
    file_.close();
    fs::remove(path_);
  }
  Bytes Read(int64_t block) {
    Bytes b(kBlock);
    file_.seekg(block * int64_t{kBlock});
    file_.read(reinterpret_cast<char*>(b.data()), kBlock);
    return b;
  }
  void Write(int64_t block, Bytes b, bool checksum = true) {
    if (checksum) Put(b, 0, apfs::Fletcher64(b.data(), b.size()), 8);
    file_.seekp(block * int64_t{kBlock});
    file_.write(reinterpret_cast<const char*>(b.data()), kBlock);
    file_.flush();
  }
  // Adds (oid, xid) -> block to the object-map root leaf at `at` (fixed-size entries), in key order.
  void InsertMapEntry(int64_t at, uint64_t oid, uint64_t xid, uint64_t block) {
    Bytes leaf = Read(at);
    ASSERT_EQ(leaf[32] & 7, 7) << "not a fixed-size root leaf";
    const uint32_t count = Get(leaf, 36, 4);
    const size_t keyStart = 56 + Get(leaf, 42, 2), valueEnd = kBlock - 40;
    const uint32_t freeOffset = Get(leaf, 44, 2), freeLength = Get(leaf, 46, 2);
    ASSERT_GE(freeLength, 32u);
    ASSERT_GE(Get(leaf, 42, 2), 4 * (count + 1));
    const uint32_t valueOffset = static_cast<uint32_t>(valueEnd - (keyStart + freeOffset + freeLength)) + 16;
    Put(leaf, keyStart + freeOffset, oid, 8);
    Put(leaf, keyStart + freeOffset + 8, xid, 8);
    Put(leaf, valueEnd - valueOffset, 0, 4);
    Put(leaf, valueEnd - valueOffset + 4, kBlock, 4);
    Put(leaf, valueEnd - valueOffset + 8, block, 8);
    uint32_t slot = 0;
    while (slot < count) {
      const size_t key = keyStart + Get(leaf, 56 + 4 * slot, 2);
      const uint64_t o = Get(leaf, key, 8), x = Get(leaf, key + 8, 8);
      if (o > oid || (o == oid && x > xid)) break;
      ++slot;
    }
    std::memmove(leaf.data() + 56 + 4 * (slot + 1), leaf.data() + 56 + 4 * slot, 4 * (count - slot));
    Put(leaf, 56 + 4 * slot, freeOffset, 2);
    Put(leaf, 56 + 4 * slot + 2, valueOffset, 2);
    Put(leaf, 36, count + 1, 4);
    Put(leaf, 44, freeOffset + 16, 2);
    Put(leaf, 46, freeLength - 32, 2);
    Put(leaf, valueEnd + 24, Get(leaf, valueEnd + 24, 8) + 1, 8);  // the tree's key count
    Write(at, leaf);
  }
  static uint64_t Get(const Bytes& b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = n; i-- > 0;) v = (v << 8) | b[at + i];
    return v;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::fstream file_;
};

// The fixture's layout (make_apfs.sh's recipe): container object map tree, the volume superblock, the
// volume's object-map tree, and the file-system tree's current nodes (root and three leaves).
constexpr int64_t kContainerMapTree = 98311;
constexpr int64_t kVolumeSuperblock = 98313;
constexpr int64_t kVolumeMapTree = 98315;
constexpr int64_t kCurrentNodes[] = {98316, 98333, 98343, 98344};
// Leaf 1126 as transaction 9 left it: it still holds /del/sub (31) and /del/sub/gone-too.txt (32).
constexpr int64_t kOlderLeaf = 98317;
constexpr int64_t kFreeBlock = 60000;  // zero in the fixture, far below the block pass's reach

int AnalyseImage(const std::string& path) {
  TDriveInfo d;
  d.Drive = path;
  d.DriveTypes = TDriveTypes{TDriveType::dtVolume};
  d.FileSystem = TFileSystem::fsAPFS;
  const int n = Drives.Add(d, false);
  APFSReader.AnalyseSystem(n);
  return n;
}

// Every left-over file-system node is wiped, so only the object map can lead to older records; with a
// second version of leaf 1126 in the map (its transaction-9 copy moved out of the block pass's reach), its
// records no newer version holds are listed deleted after every live entry, and its live records are not
// listed twice. Without that map entry nothing deleted is found: the records come from the map alone.
TEST_F(ApfsRecords, AnOlderLeafVersionInTheVolumeMapGivesDeletedFilesAfterTheLiveOnes) {
  for (const bool withOlderVersion : {false, true}) {
    SCOPED_TRACE(withOlderVersion ? "older version mapped" : "no older version");
    Files.List.clear();
    Drives.List.clear();
    CloseDevices();  // the open-device cache would keep reading the last case's image
    DerivedImage image(withOlderVersion ? "older-leaf" : "no-older-leaf");
    const Bytes older = image.Read(kOlderLeaf);
    ASSERT_EQ(DerivedImage::Get(older, 8, 8), 1126u);
    ASSERT_EQ(DerivedImage::Get(older, 16, 8), 9u);
    for (int64_t block = 0; block < 131072; ++block) {
      const Bytes b = image.Read(block);
      apfs::ObjectHeader h;
      if (!apfs::ReadObjectHeader(b.data(), b.size(), 0, h) || h.Subtype != apfs::kSubtypeFileSystemTree) continue;
      if (std::find(std::begin(kCurrentNodes), std::end(kCurrentNodes), block) != std::end(kCurrentNodes)) continue;
      image.Write(block, Bytes(kBlock, 0), false);
    }
    if (withOlderVersion) {
      image.Write(kFreeBlock, older);  // a virtual object: its checksum does not depend on where it lies
      image.InsertMapEntry(kVolumeMapTree, 1126, 9, kFreeBlock);
    }
    const int n = AnalyseImage(image.Path());
    ASSERT_EQ(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiFull);
    int lastLive = -1, firstDeleted = -1;
    std::set<std::string> live;
    std::map<std::string, const TFile*> deleted;
    for (size_t i = 0; i < Files.List.size(); ++i) {
      const TFile& f = Files.List[i];
      if (f.FileInfo.aDriveNumber != n) continue;
      const std::string key = f.FileInfo.strName + "/" + std::to_string(f.ParentCluster);
      if (!f.FileInfo.blnDeleted) {
        lastLive = static_cast<int>(i);
        EXPECT_TRUE(live.insert(key).second) << key;
      } else {
        if (firstDeleted < 0) firstDeleted = static_cast<int>(i);
        deleted[f.FileInfo.strName] = &f;
      }
    }
    EXPECT_EQ(live.size(), 16u);  // volume folder, private directory, 6 folders, 8 files
    if (!withOlderVersion) {
      EXPECT_TRUE(deleted.empty());
      continue;
    }
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_LT(lastLive, firstDeleted);
    ASSERT_EQ(deleted.count("sub"), 1u);
    EXPECT_TRUE(deleted["sub"]->FileInfo.blnFolder);
    ASSERT_EQ(deleted.count("gone-too.txt"), 1u);
    const TFile& gone = *deleted["gone-too.txt"];
    EXPECT_EQ(gone.ParentCluster, deleted["sub"]->FileInfo.FirstCluster);
    EXPECT_EQ(gone.FileInfo.aSize, 917);
    TByteDynArray bytes;
    APFSReader.GetFileData(&Drives.List[static_cast<size_t>(n)], bytes, gone, 0, 1 << 20, 0);
    ASSERT_EQ(bytes.size(), 917u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 17), "MARKER-GONE-0002 ");
  }
}

// A second volume: a copy of the volume superblock under a new object id, index and name, mapped in the
// container's object map and added to the container's volume list (in every copy of the container
// superblock). Both volumes share one tree, so each lists the same root entries under its own folder; the
// second root gets the next free number, and a volume without a name is called "Volume 1".
TEST_F(ApfsRecords, ASecondVolumeIsNumberedAfterTheFirstAndNamedWhenItHasNoName) {
  struct Case {
    const char* name;
    const char* folder;
  } cases[] = {{"Second", "Second"}, {"", "Volume 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Files.List.clear();
    Drives.List.clear();
    CloseDevices();  // the open-device cache would keep reading the last case's image
    DerivedImage image(*c.name ? "named-volume" : "unnamed-volume");
    constexpr uint64_t kNewVolume = 1200;
    Bytes volume = image.Read(kVolumeSuperblock);
    ASSERT_EQ(std::string(volume.begin() + 32, volume.begin() + 36), "APSB");
    Put(volume, 8, kNewVolume, 8);
    Put(volume, 36, 1, 4);  // its index in the container
    volume[240 + 15] ^= 0x5A;  // a UUID of its own
    std::fill(volume.begin() + 704, volume.begin() + 704 + 256, 0);
    std::memcpy(volume.data() + 704, c.name, std::strlen(c.name));
    image.Write(kFreeBlock, volume);
    image.InsertMapEntry(kContainerMapTree, kNewVolume, 15, kFreeBlock);
    int copies = 0;
    for (int64_t block = 0; block <= 64; ++block) {
      Bytes sb = image.Read(block);
      if (std::string(sb.begin() + 32, sb.begin() + 36) != "NXSB") continue;
      Put(sb, 180, 2, 4);  // volumes allowed
      Put(sb, 184 + 8, kNewVolume, 8);
      image.Write(block, sb);
      ++copies;
    }
    ASSERT_GE(copies, 2);
    const int n = AnalyseImage(image.Path());
    const TDriveInfo& drive = Drives.List[static_cast<size_t>(n)];
    ASSERT_EQ(drive.APFSInfo.Volumes.size(), 2u);
    std::vector<const TFile*> folders;
    for (const TFile& f : Files.List)
      if (f.FileInfo.aDriveNumber == n && f.ParentCluster == fcRootDir) folders.push_back(&f);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0]->FileInfo.strName, "KAPFS");
    EXPECT_EQ(folders[0]->FileInfo.FirstCluster, 0);
    EXPECT_EQ(folders[1]->FileInfo.strName, c.folder);
    const int64_t secondRoot = folders[1]->FileInfo.FirstCluster;
    EXPECT_GT(secondRoot, 0);
    std::map<std::string, const TFile*> children[2];
    for (const TFile& f : Files.List)
      for (int v = 0; v < 2; ++v)
        if (f.FileInfo.aDriveNumber == n && f.ParentCluster == folders[v]->FileInfo.FirstCluster &&
            !f.FileInfo.blnDeleted)
          children[v][f.FileInfo.strName] = &f;
    EXPECT_EQ(children[0].size(), 8u);  // the root's 7 entries and the private directory
    ASSERT_EQ(children[1].size(), children[0].size());
    for (const auto& [name, f] : children[0]) {
      ASSERT_EQ(children[1].count(name), 1u) << name;
      // The second volume is numbered after everything the first one's tree gave.
      EXPECT_LT(f->FileInfo.FirstCluster, secondRoot) << name;
      EXPECT_GT(children[1][name]->FileInfo.FirstCluster, secondRoot) << name;
    }
    // Each volume's number leads to its own object: both copies of hello.txt read the same bytes.
    TByteDynArray first, second;
    APFSReader.GetFileData(&Drives.List[static_cast<size_t>(n)], first, *children[0]["hello.txt"], 0, 1 << 20, 0);
    APFSReader.GetFileData(&Drives.List[static_cast<size_t>(n)], second, *children[1]["hello.txt"], 0, 1 << 20, 0);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
  }
}

// Listing without the global list: the volume folder first, then the root's entries; a listener can stop it.
TEST_F(ApfsRecords, GetFilesListsTheRootAndStopsWhenAsked) {
  TDriveInfo d;
  d.Drive = testsupport::FixtureImage("apfs/apfs.img");
  d.DriveTypes = TDriveTypes{TDriveType::dtVolume};
  d.FileSystem = TFileSystem::fsAPFS;
  const int n = Drives.Add(d, false);
  TFileArray all;
  APFSReader.GetFiles(&Drives.List[static_cast<size_t>(n)], all, true, nullptr);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0].FileInfo.strName, "KAPFS");
  EXPECT_EQ(all[0].ParentCluster, fcRootDir);
  std::set<std::string> names;
  for (size_t i = 1; i < all.size(); ++i) {
    EXPECT_EQ(all[i].ParentCluster, all[0].FileInfo.FirstCluster) << all[i].FileInfo.strName;
    names.insert(all[i].FileInfo.strName);
  }
  // The private directory's parent is 1, not the root: root-only leaves it out.
  EXPECT_EQ(names, (std::set<std::string>{"big", "data", "del", "docs", "emptydir", "hello.txt",
                                          "sparse.bin"}));
  EXPECT_TRUE(Files.List.empty());
  TFileArray some;
  int calls = 0;
  APFSReader.GetFiles(&Drives.List[static_cast<size_t>(n)], some, false, [&](const TFileArray&, bool& canBreak) {
    ++calls;
    canBreak = true;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(some.size(), 2u);  // the volume folder and the one entry
}

// ---- The block pass on hand-built leaves ----

class ApfsLeafScan : public ApfsRecords {
 protected:
  void SetUp() override {
    ApfsRecords::SetUp();
    path_ = testsupport::TempDir("apfs-leaf-scan") + "/scan.img";
    fs::remove(path_);
  }
  void TearDown() override {
    APFSReader.ClearVisitedSets();
    fs::remove(path_);
    ApfsRecords::TearDown();
  }
  // A left-over file-system leaf (a non-root node, as the block pass looks for) at `block`.
  void PutLeaf(int64_t block, const Entries& entries) {
    Bytes b = Leaf(entries, 3);
    Put(b, 8, 1100, 8);
    Put(b, 0, apfs::Fletcher64(b.data(), b.size()), 8);
    std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) f.open(path_, std::ios::out | std::ios::binary);
    f.seekp(block * int64_t{kBlock});
    f.write(reinterpret_cast<const char*>(b.data()), kBlock);
  }
  // The drive (a sparse file of `blocks` blocks) with `volumes` volumes whose trees visited block 1.
  int Open(int64_t blocks, size_t volumes) {
    fs::resize_file(path_, static_cast<uintmax_t>(blocks) * kBlock);
    TDriveInfo d;
    d.Drive = path_;
    d.BytesPerSector = 512;
    d.SectorsCount = blocks * 8;
    d.FileSystem = TFileSystem::fsAPFS;
    d.APFSInfo.BlockSize = kBlock;
    d.APFSInfo.TotalBlockCount = blocks;
    d.APFSInfo.Volumes.resize(volumes);
    for (size_t v = 0; v < volumes; ++v) {
      d.APFSInfo.Volumes[v].AllocBlockCount = blocks;
      d.APFSInfo.Volumes[v].VolumeName = "V" + std::to_string(v);
    }
    const int n = Drives.Add(d, false);
    APFSReader.ClearVisitedSets();
    for (size_t v = 0; v < volumes; ++v) {
      APFSReader.PushVisitedSet();
      APFSReader.IsBlockAnalysed(1, true);
    }
    return n;
  }
  // Lists one volume's live tree as the tree pass does: its folder, then the leaf's records.
  void ListVolume(int n, size_t volume, const Entries& entries) {
    APFSReader.AddVolumeFolder(n, volume, false);
    TAPFS::TLists lists = Parse(Leaf(entries));
    APFSReader.AddVolumeFiles(n, volume, lists);
  }
  const TFile* Find(int n, const std::string& name, bool deleted) const {
    const TFile* found = nullptr;
    for (const TFile& f : Files.List)
      if (f.FileInfo.aDriveNumber == n && f.FileInfo.strName == name && f.FileInfo.blnDeleted == deleted) {
        EXPECT_EQ(found, nullptr) << name << " listed twice";
        found = &f;
      }
    return found;
  }
  std::string path_;
};

// Both volumes number their objects from the same ids. A left-over leaf met while scanning volume 0 whose
// folder is listed in volume 1 puts its unlisted files under volume 1's folder, not under the folder that
// has the same id in volume 0.
TEST_F(ApfsLeafScan, ALeafOfTheOtherVolumeGivesItsFilesThatVolumesFolders) {
  struct Case {
    const char* folderInLeaf;
    size_t expectedVolume;
  } cases[] = {{"dir", 1}, {"other", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folderInLeaf);
    Files.List.clear();
    Drives.List.clear();
    CloseDevices();
    fs::remove(path_);
    PutLeaf(5, {{RecordKey(20, 3), InodeValue(2, 0x41ED, {{4, Text(c.folderInLeaf)}})},
                {RecordKey(40, 3), InodeValue(20, 0x81A4, {{4, Text("lost.txt")}, {8, DataStream(300)}})}});
    const int n = Open(64, 2);
    ListVolume(n, 0, {{RecordKey(20, 3), InodeValue(2, 0x41ED, {{4, Text("other")}})}});
    ListVolume(n, 1, {{RecordKey(20, 3), InodeValue(2, 0x41ED, {{4, Text("dir")}})}});
    APFSReader.ScanVolumeLeaves(n, 0);
    const TFile* folder = Find(n, c.folderInLeaf, false);
    ASSERT_NE(folder, nullptr);
    PDriveInfo drive = &Drives.List[static_cast<size_t>(n)];
    EXPECT_EQ(folder->FileInfo.FirstCluster, APFSReader.GetNewID(drive, c.expectedVolume, 20, false));
    const TFile* lost = Find(n, "lost.txt", true);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->ParentCluster, folder->FileInfo.FirstCluster);
    EXPECT_EQ(lost->FileInfo.aSize, 300);
    EXPECT_EQ(lost->FileInfo.FirstCluster, APFSReader.GetNewID(drive, c.expectedVolume, 40, false));
    EXPECT_EQ(Find(n, c.folderInLeaf, true), nullptr);  // the listed folder is not added again
  }
}

// After 8,192 blocks in a row without a usable leaf, only the first block of each 32-block chunk is tested
// until a leaf is found again; the 8,192nd block itself is still tested.
TEST_F(ApfsLeafScan, AfterManyMissesOnlyEachChunksFirstBlockIsTested) {
  struct Case {
    std::vector<int64_t> leaves;
    std::set<int64_t> found;
  } cases[] = {{{8191}, {8191}}, {{8197, 8224, 8226}, {8224, 8226}}, {{100, 8197}, {100, 8197}}};
  for (const Case& c : cases) {
    Files.List.clear();
    Drives.List.clear();
    CloseDevices();
    fs::remove(path_);
    for (int64_t block : c.leaves)
      PutLeaf(block, {{RecordKey(50 + block, 3),
                       InodeValue(2, 0x81A4, {{4, Text("at-" + std::to_string(block))}, {8, DataStream(1)}})}});
    const int n = Open(8256, 1);
    APFSReader.ScanVolumeLeaves(n, 0);
    std::set<int64_t> found;
    for (const TFile& f : Files.List)
      if (f.FileInfo.aDriveNumber == n && f.FileInfo.blnDeleted) found.insert(std::stoll(f.FileInfo.strName.substr(3)));
    EXPECT_EQ(found, c.found) << c.leaves.front();
  }
}

// Directory entries that named no file pile up over many leaves; past 8,192 they are listed as orphans and
// the list starts again, so none is lost or listed twice, and a file's own entry never becomes an orphan.
TEST_F(ApfsLeafScan, OrphanEntriesPastTheListCapAreAllListedOnce) {
  constexpr int kLeaves = 113, kOrphansPerLeaf = 80;
  for (int leaf = 0; leaf < kLeaves; ++leaf) {
    const int64_t file = 100000 + leaf;
    const std::string name = "f" + std::to_string(leaf);
    Entries entries = {{RecordKey(file, 3), InodeValue(2, 0x81A4, {{4, Text(name)}, {8, DataStream(1)}})},
                       {DirKey(2, name), DirValue(file, 8)}};
    for (int i = 0; i < kOrphansPerLeaf; ++i) {
      const int64_t id = 200000 + leaf * kOrphansPerLeaf + i;
      entries.push_back({DirKey(2, "o" + std::to_string(id)), DirValue(id, 8)});
    }
    PutLeaf(10 + leaf, entries);
  }
  const int n = Open(160, 1);
  APFSReader.ScanVolumeLeaves(n, 0);
  std::set<std::string> orphans;
  int files = 0;
  for (const TFile& f : Files.List) {
    if (f.FileInfo.aDriveNumber != n) continue;
    EXPECT_TRUE(f.FileInfo.blnDeleted) << f.FileInfo.strName;
    if (f.FileInfo.strName[0] == 'o') {
      EXPECT_TRUE(orphans.insert(f.FileInfo.strName).second) << f.FileInfo.strName;
    } else if (f.FileInfo.strName[0] == 'f') {
      ++files;
      EXPECT_EQ(f.FileInfo.aSize, 1) << f.FileInfo.strName;
    } else {
      ADD_FAILURE() << f.FileInfo.strName;
    }
  }
  EXPECT_EQ(files, kLeaves);
  EXPECT_EQ(orphans.size(), static_cast<size_t>(kLeaves * kOrphansPerLeaf));
}

// ---- The fixtures, through fsdump ----

struct Fixture {
  const char* image;
  const char* oracle;
};
const Fixture kFixtures[] = {{"apfs/apfs.img", "apfs/apfs"}, {"apfs/apfs-gpt.img", "apfs/apfs-gpt"}};

class ApfsFsdump : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    if (!fs::exists(testsupport::FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  }
};

int64_t FlsTime(const std::string& text) {  // "2026-12-15 02:28:20 (UTC)"
  std::tm tm{};
  if (strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr) return -1;
  return static_cast<int64_t>(timegm(&tm));
}

// Below the volume folder "KAPFS": what fls lists less the symbolic link and a hard link's second name;
// the private directory is ours alone (fls leaves it out).
TEST_P(ApfsFsdump, ListingEqualsFls) {
  std::map<std::string, testsupport::FsdumpEntry> ours;
  for (const testsupport::FsdumpEntry& e : testsupport::FsdumpVolumeEntries(testsupport::FixtureImage(GetParam().image))) {
    ASSERT_EQ(e.Path.rfind("KAPFS", 0), 0u) << e.Path;
    if (e.Deleted) continue;  // fls lists the live tree only
    if (e.Path == "KAPFS" || e.Path == "KAPFS/private-dir") continue;
    ours[e.Path.substr(6)] = e;
  }
  const std::string fls = testsupport::ReadWholeFile(testsupport::FixtureSource(std::string(GetParam().oracle) + ".fls-l"));
  std::map<int64_t, std::vector<std::string>> names;  // inode -> its paths
  size_t expected = 0;
  for (const testsupport::FlsEntry& e : testsupport::ParseFlsListing(fls)) {
    if (e.NameType == 'l') {
      EXPECT_EQ(ours.count(e.Path), 0u) << e.Path;
      continue;
    }
    names[e.Inode].push_back(e.Path);
    if (names[e.Inode].size() > 1) continue;
    ++expected;
    ASSERT_GE(e.Details.size(), 5u) << e.Path;
    // A hard link is listed under one of its names.
    const std::string* path = nullptr;
    for (const auto& [p, _] : ours)
      if (p == e.Path) path = &p;
    if (path == nullptr) continue;  // checked below with the file's other names
    const testsupport::FsdumpEntry& o = ours[e.Path];
    EXPECT_EQ(o.Folder, e.NameType == 'd') << e.Path;
    if (!o.Folder) EXPECT_EQ(o.Size, std::stoll(e.Details[4])) << e.Path;
    EXPECT_LE(std::llabs(o.Modified - FlsTime(e.Details[0])), 1) << e.Path;
  }
  EXPECT_EQ(ours.size(), expected);
  for (const auto& [inode, paths] : names) {
    int found = 0;
    for (const std::string& p : paths) found += static_cast<int>(ours.count(p));
    EXPECT_EQ(found, 1) << paths.front();
  }
}

TEST_P(ApfsFsdump, EveryFileReadsAsIcatReadIt) {
  const std::string image = testsupport::FixtureImage(GetParam().image);
  std::map<std::string, int> numbers;
  for (const testsupport::FsdumpEntry& e : testsupport::FsdumpVolumeEntries(image))
    if (!e.Folder && !e.Deleted) numbers[e.Path.substr(6)] = e.Number;
  int checked = 0;
  for (const testsupport::IcatManifestRow& row :
       testsupport::ReadIcatManifest(testsupport::FixtureSource(std::string(GetParam().oracle) + ".icat"))) {
    auto it = numbers.find(row.Path);
    if (it == numbers.end()) continue;  // a hard link's other name
    const std::string bytes =
        testsupport::RunFsdump(testsupport::ShellQuote(image) + " --cat " + std::to_string(it->second)).Out;
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), row.Size) << row.Path;
    EXPECT_EQ(testsupport::Sha256Hex(bytes), row.Sha256) << row.Path;
    ++checked;
  }
  EXPECT_EQ(checked, 8);
}

TEST_P(ApfsFsdump, TheSparseFileShowsItsHoleAtSectorZero) {
  const std::string image = testsupport::FixtureImage(GetParam().image);
  const testsupport::CommandResult r =
      testsupport::RunFsdump(testsupport::ShellQuote(image) + " --frags /KAPFS/sparse.bin");
  int64_t holes = 0, sectors = 0;
  for (const std::string& line : testsupport::SplitLines(r.Out)) {
    const std::vector<std::string> cols = testsupport::SplitTabs(line);
    ASSERT_EQ(cols.size(), 2u) << line;
    if (cols[0] == "0") ++holes;
    sectors += std::stoll(cols[1]);
  }
  EXPECT_GE(holes, 1) << r.Out;
  EXPECT_EQ(sectors, (262921 + 511) / 512) << r.Out;
}

// /del/sub and /del/sub/gone-too.txt (17 + 900 bytes) survive in leaves the current tree no longer reaches;
// /del/gone.txt lies only in a node's free space, which is not read; no live file comes twice.
TEST_P(ApfsFsdump, DeletedFilesComeFromLeftOverLeaves) {
  const std::string image = testsupport::FixtureImage(GetParam().image);
  std::map<std::string, testsupport::FsdumpEntry> deleted;
  std::set<std::string> live;
  for (const testsupport::FsdumpEntry& e : testsupport::FsdumpVolumeEntries(image)) {
    if (e.Deleted) deleted[e.Path] = e;
    else EXPECT_TRUE(live.insert(e.Path).second) << e.Path;
    EXPECT_EQ(e.Path.find("-dead"), std::string::npos) << e.Path;
  }
  for (const auto& [p, _] : deleted) EXPECT_EQ(live.count(p), 0u) << p;
  ASSERT_EQ(deleted.size(), 2u);
  ASSERT_EQ(deleted.count("KAPFS/del/sub"), 1u);
  EXPECT_TRUE(deleted["KAPFS/del/sub"].Folder);
  const testsupport::FsdumpEntry& gone = deleted["KAPFS/del/sub/gone-too.txt"];
  EXPECT_EQ(gone.Size, 917);
  const std::string bytes =
      testsupport::RunFsdump(testsupport::ShellQuote(image) + " --cat " + std::to_string(gone.Number)).Out;
  ASSERT_EQ(bytes.size(), 917u);
  EXPECT_EQ(bytes.rfind("MARKER-GONE-0002 ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ApfsFsdump, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& i) {
                           return std::string(i.param.image).find("gpt") != std::string::npos ? "Gpt" : "Plain";
                         });

}  // namespace
