// The UFS reader on the fixtures of tests/fixtures/ufs (makefs UFS1 and gen_ufs2.py UFS2, both byte orders,
// deletions made as a FreeBSD kernel makes them), compared with what The Sleuth Kit's icat read from them;
// the big-endian twins against their little-endian ones; the deleted entries, the folder only the group scan
// finds, the sparse file; detection, superblock copies, the group scan's miss limit; and damaged copies that
// must end in bounded time.
#include "engine/unix/ufs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/file_data.h"
#include "engine/core/files.h"
#include "engine/core/sectors.h"
#include "engine/volumes/detect.h"
#include "tests/engine/unix/ufs_test_support.h"
#include "tests/support/found_files.h"
#include "tests/support/sha256.h"

namespace {

using ufstest::Image;
using ufstest::Images;
using ufstest::IsUfs2;

TFile FileOf(int drive, int64_t inode, int64_t size) {
  TFile f;
  TFiles::ClearInfo(f.FileInfo, drive);
  f.FileInfo.blnFolder = false;
  f.FileInfo.FirstCluster = inode;
  f.FileInfo.aSize = size;
  return f;
}

class UfsReader : public ufstest::ReaderTest {};

bool Deleted(const std::string& key) { return key.size() > 2 && key.compare(key.size() - 2, 2, " *") == 0; }

TEST_F(UfsReader, DetectionFindsTheLayoutAndByteOrder) {
  for (const std::string& stem : Images()) {
    SCOPED_TRACE(stem);
    TDriveInfo d;
    d.Drive = Image(stem);
    d.BytesPerSector = 512;
    ASSERT_TRUE(Drives.GetInfo(&d, true, true, false));
    EXPECT_EQ(d.FileSystem, IsUfs2(stem) ? TFileSystem::fsUFS2 : TFileSystem::fsUFS1);
    const bool le = stem.find("-le") != std::string::npos;
    EXPECT_EQ(d.UFSInfo.ByteOrder, le ? TByteOrder::boLittleEndian : TByteOrder::boBigEndian);
    EXPECT_EQ(d.UFSInfo.SuperBlockSector, (IsUfs2(stem) ? 65536 : 8192) / 512);
    EXPECT_EQ(d.SectorsCount, d.UFSInfo.TotalBlocks * d.UFSInfo.BlockSize / 512);
    EXPECT_GT(d.aFreeSize, 0);
    if (IsUfs2(stem)) {
      EXPECT_EQ(d.VolumeName, "KUFS2");
    }
    TUFSStructure groups;
    UFSReader.FillStructure(&d, groups);
    ASSERT_EQ(groups.size(), d.UFSInfo.TotalGroups);
    EXPECT_EQ(groups[0].SuperBlock * d.UFSInfo.BlockSize, IsUfs2(stem) ? 65536 : 8192);
    EXPECT_EQ(groups.back().Offset, int64_t{d.UFSInfo.TotalGroups - 1} * d.UFSInfo.BlocksPerGroup);
  }
  TDriveInfo none;
  TUFSStructure empty{{1, 2, 3, 4}};
  UFSReader.FillStructure(&none, empty);
  EXPECT_TRUE(empty.empty());
}

TEST_F(UfsReader, EveryFileReadsAsIcatReadIt) {
  for (const std::string& stem : Images()) {
    SCOPED_TRACE(stem);
    const int n = Open(stem);
    int files = 0;
    for (const auto& row : ufstest::Icat(stem)) {
      const int64_t inode = std::stoll(row.Address);
      EXPECT_EQ(testsupport::Sha256Hex(testsupport::ReadFoundFile(FileOf(n, inode, row.Size))), row.Sha256) << row.Path;
      ++files;
    }
    EXPECT_GT(files, 120);
  }
}

TEST_F(UfsReader, ReadsFromInsideAFragmentStopAtTheFileEnd) {
  const int n = Open("ufs1-16k-le");
  int64_t inode = 0, size = 0;
  for (const auto& row : ufstest::Icat("ufs1-16k-le"))
    if (row.Path == "docs/notes/deep.txt") inode = std::stoll(row.Address), size = row.Size;
  ASSERT_GT(inode, 0);
  TFile f = FileOf(n, inode, size);
  const std::string whole = testsupport::ReadFoundFile(f);
  ASSERT_EQ(static_cast<int64_t>(whole.size()), size);
  std::vector<uint8_t> part;
  ReadFileData(part, f, size - 100, 4096, -1);
  EXPECT_EQ(std::string(part.begin(), part.end()), whole.substr(static_cast<size_t>(size) - 100));
  ReadFileData(part, f, 5000, 10, -1);
  EXPECT_EQ(std::string(part.begin(), part.end()), whole.substr(5000, 10));
  ReadFileData(part, f, size, 10, -1);
  EXPECT_TRUE(part.empty());
  // One sector subtracted from every fragment read: the bytes one sector back.
  TByteDynArray shifted;
  UFSReader.GetFileData(&Drives.List[static_cast<size_t>(n)], shifted, f, 512, 512, -1);
  EXPECT_EQ(std::string(shifted.begin(), shifted.end()), whole.substr(0, 512));
  // A file of 3 fragments and 100 bytes, read from its fourth fragment: the 100 bytes.
  const int64_t fragment = Drives.List[static_cast<size_t>(n)].UFSInfo.BlockSize;
  TFile small = FileOf(n, inode, 3 * fragment + 100);
  TByteDynArray tail;
  UFSReader.GetFileData(&Drives.List[static_cast<size_t>(n)], tail, small, 3 * fragment, 4096, 0);
  EXPECT_EQ(std::string(tail.begin(), tail.end()), whole.substr(static_cast<size_t>(3 * fragment), 100));
}

// The single-indirect pointer of /sparse.bin was zeroed (and its blocks freed): the file keeps its size, reads
// zeros over that range and its data again from the double-indirect range on.
TEST_F(UfsReader, AZeroIndirectPointerIsAHoleTheFileGoesOnAfter) {
  for (const std::string stem : {"ufs1-8k-le", "ufs1-8k-be"}) {
    SCOPED_TRACE(stem);
    const int n = Open(stem);
    int64_t inode = 0, size = 0;
    std::string sha;
    for (const auto& row : ufstest::Icat(stem))
      if (row.Path == "sparse.bin") inode = std::stoll(row.Address), size = row.Size, sha = row.Sha256;
    ASSERT_GT(inode, 0);
    ASSERT_EQ(size, 16 * 1024 * 1024 + 200 * 1024 + 777);
    TFile f = FileOf(n, inode, size);
    const std::string data = testsupport::ReadFoundFile(f);
    EXPECT_EQ(testsupport::Sha256Hex(data), sha);
    const int64_t direct = 12 * 8192, single = 2048 * 8192;
    EXPECT_EQ(data.substr(0, 15), "SPARSE 00000000");
    EXPECT_EQ(data.find_first_not_of('\0', direct), static_cast<size_t>(direct + single));
    EXPECT_EQ(data.substr(static_cast<size_t>(direct + single), 15), "SPARSE 00016480");
    TFileFragments frags;
    UFSReader.GetFileFragments(f, frags);
    ASSERT_GE(frags.size(), 3u);
    EXPECT_EQ(frags[0].FirstSectorInFile, 0);
    bool hole = false;
    int64_t sectors = 0;
    for (const TFileFragment& g : frags) {
      EXPECT_EQ(g.FirstSectorInFile, sectors);
      if (g.FirstSectorInDrive == -1) {
        hole = true;
        EXPECT_EQ(g.FirstSectorInFile, direct / 512);
        EXPECT_EQ(g.SectorCount, single / 512);
      }
      sectors += g.SectorCount;
    }
    EXPECT_TRUE(hole);
    EXPECT_EQ(sectors, (size + 511) / 512);
    EXPECT_EQ(UFSReader.GetSizeOnDisk(f), (size + 1023) / 1024 * 1024 - single);
  }
}

TEST_F(UfsReader, BigEndianTwinsListAndReadAsTheirLittleEndianOnes) {
  for (const std::string base : {"ufs1-8k", "ufs1-16k", "ufs1-32k", "ufs2"}) {
    SCOPED_TRACE(base);
    std::map<std::string, std::pair<int64_t, std::string>> sides[2];
    for (int side = 0; side < 2; ++side) {
      testsupport::ResetReaderEngine();
      const int n = ufstest::AddUfsDrive(Image(base + (side == 0 ? "-le" : "-be")), base == std::string("ufs2"));
      const auto listing = Analyse(n);
      for (const auto& [path, numbers] : listing) {
        const TFile& f = Files.List[static_cast<size_t>(numbers.front())];
        std::string sha;
        if (!f.FileInfo.blnFolder && f.FileInfo.aSize > 0 && f.FileInfo.aSize < 1024 * 1024)
          sha = testsupport::Sha256Hex(testsupport::ReadFoundFile(f));
        sides[side][path] = {f.FileInfo.blnFolder ? -1 : f.FileInfo.aSize, sha};
      }
    }
    EXPECT_GT(sides[0].size(), 140u);
    EXPECT_EQ(sides[0], sides[1]);
  }
}

TEST_F(UfsReader, DeletedEntriesAndTheFolderOnlyTheScanFinds) {
  for (const std::string& stem : Images()) {
    SCOPED_TRACE(stem);
    const int n = ufstest::AddUfsDrive(Image(stem), IsUfs2(stem));
    const auto listing = Analyse(n);
    auto one = [&](const std::string& key) -> const TFileInfo* {
      auto it = listing.find(key);
      if (it == listing.end()) {
        ADD_FAILURE() << "not listed: " << key;
        return nullptr;
      }
      return &Files.List[static_cast<size_t>(it->second.front())].FileInfo;
    };
    // The name was removed, its inode left: size and data come back.
    if (const TFileInfo* f = one("del/gone.txt *")) {
      EXPECT_EQ(f->aSize, 17 + 4383);
      EXPECT_GT(f->FirstCluster, 0);
      EXPECT_EQ(testsupport::ReadFoundFile(Files.List[static_cast<size_t>(listing.at("del/gone.txt *").front())]).substr(0, 16),
                "MARKER-GONE-0001");
    }
    // Removed and freed: the name alone.
    if (const TFileInfo* f = one("del/gone-big.bin *")) {
      EXPECT_EQ(f->FirstCluster, 0);
      EXPECT_EQ(f->aSize, 0);
    }
    // The folder's name removed and its inode freed: its name stays, its block is found by the scan and
    // its files are listed deleted under its inode number.
    EXPECT_TRUE(listing.count("del/sub *"));
    int scanned = 0;
    for (const auto& [path, numbers] : listing) {
      for (int number : numbers) {
        const TFile& f = Files.List[static_cast<size_t>(number)];
        if (f.FileInfo.strName != "gone-too.txt" && f.FileInfo.strName != "also-gone.txt") continue;
        EXPECT_TRUE(f.FileInfo.blnDeleted);
        EXPECT_GT(f.ParentCluster, 2);
        EXPECT_GT(f.FileInfo.aSize, 900);
        EXPECT_EQ(testsupport::ReadFoundFile(f).substr(0, 14), "MARKER-GONE-00");
        ++scanned;
      }
    }
    EXPECT_EQ(scanned, 2);
    // The first name of a chunk of /many freed by its inode number.
    int freed = 0;
    for (const auto& [path, numbers] : listing)
      if (path.rfind("many/", 0) == 0 && Deleted(path)) ++freed;
    EXPECT_EQ(freed, 1);
    // Every live name once.
    for (const auto& [path, numbers] : listing) {
      if (Deleted(path)) continue;
      EXPECT_EQ(numbers.size(), 1u) << path;
    }
    EXPECT_EQ(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiFull);
  }
}

// A folder moved away leaves its old name in the spare tail of a record: the folder's files are listed
// under its live name, whichever folder the walk reaches first, and the old name is a deleted folder.
TEST_F(UfsReader, AMovedFolderIsListedUnderItsLiveName) {
  int64_t del = 0, notes = 0;
  for (const testsupport::FlsEntry& e : ufstest::Fls("ufs2-le")) {
    if (e.Path == "del") del = e.Inode;
    if (e.Path == "docs/notes") notes = e.Inode;
  }
  ASSERT_GT(del, 0);
  ASSERT_GT(notes, 0);
  const int probe = Open("ufs2-le");
  PDriveInfo d = &Drives.List[static_cast<size_t>(probe)];
  TUFS::TAnalyzedInode folder;
  ASSERT_TRUE(UFSReader.ReadInode(d, del, true, true, folder));
  const int64_t block = folder.DataBlocks.front().Start * d->UFSInfo.BlockSize;
  const std::string bytes = testsupport::ReadWholeFile(Image("ufs2-le")).substr(static_cast<size_t>(block), 512);
  // "kept.txt" (20 bytes) runs to the chunk's end, the removed "sub" (12 bytes) in its tail: the old name
  // goes behind that.
  const size_t kept = bytes.find("kept.txt");
  ASSERT_NE(kept, std::string::npos);
  const size_t at = kept - 8 + 32;
  ASSERT_EQ(bytes.substr(at, 16), std::string(16, '\0'));
  std::vector<uint8_t> record = ufstest::Bytes(static_cast<uint64_t>(notes), 4, true);
  for (uint8_t b : std::vector<uint8_t>{16, 0, 4, 5, 'n', 'o', 't', 'e', 's', 0, 0, 0}) record.push_back(b);
  testsupport::ResetReaderEngine();
  const int n = ufstest::AddUfsDrive(ufstest::PatchedCopy("ufs2-le", "ufs-moved", {{block + static_cast<int64_t>(at), record}}), true);
  const auto listing = Analyse(n);
  EXPECT_TRUE(listing.count("docs/notes/deep.txt"));
  EXPECT_TRUE(listing.count("del/notes *"));
  for (const auto& [path, numbers] : listing) EXPECT_EQ(path.rfind("del/notes/", 0), std::string::npos) << path;
}

TEST_F(UfsReader, GetFilesListsTheTreeWithoutTheFileList) {
  const int n = Open("ufs2-le");
  TFileArray all, root;
  UFSReader.GetFiles(&Drives.List[static_cast<size_t>(n)], all, false, nullptr);
  UFSReader.GetFiles(&Drives.List[static_cast<size_t>(n)], root, true, nullptr);
  EXPECT_TRUE(Files.List.empty());
  EXPECT_GT(all.size(), 140u);
  std::vector<std::string> names;
  for (const TFile& f : root) {
    EXPECT_EQ(f.ParentCluster, fcRootDir);
    EXPECT_EQ(f.FileInfo.aDriveNumber, -1);
    names.push_back(f.FileInfo.strName);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "data", "del", "docs", "emptydir", "hello.txt", "link-to-hello",
                                             "many", "Ünïcødé"}));
  bool deleted = false;
  for (const TFile& f : all) deleted |= f.FileInfo.strName == "gone.txt" && f.FileInfo.blnDeleted;
  EXPECT_TRUE(deleted);
  // The callback stops the listing.
  TFileArray some;
  int calls = 0;
  UFSReader.GetFiles(&Drives.List[static_cast<size_t>(n)], some, false, [&](const TFileArray&, bool& stop) {
    stop = ++calls == 5;
  });
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(some.size(), 5u);
}

TEST_F(UfsReader, ASuperblockCopyPlacesTheVolumeAtItsStart) {
  // The last group's copy: group 3 of the UFS2 volume, group 1 of the makefs one.
  for (const std::string& stem : {std::string("ufs2-le"), std::string("ufs1-8k-be")}) {
    SCOPED_TRACE(stem);
    const int n = Open(stem);
    const TDriveInfo& parent = Drives.List[static_cast<size_t>(n)];
    const TUFSInfo info = parent.UFSInfo;
    const bool ufs2 = IsUfs2(stem);
    ASSERT_EQ(info.TotalGroups, ufs2 ? 4u : 2u);
    const int64_t group = info.TotalGroups - 1;
    const int64_t copy = (ufs::GroupStart(info, ufs2, group) + info.OffsetSuperblock) * info.BlockSize / 512;
    TDriveInfo found;
    found.FileSystem = parent.FileSystem;
    found.BytesPerSector = 512;
    found.UFSInfo = info;
    bool isCopy = false;
    UFSReader.GetFirstSectorFromSuperblock(&parent, &found, copy, isCopy);
    EXPECT_TRUE(isCopy);
    EXPECT_EQ(found.FirstSector, 0);
    EXPECT_EQ(found.UFSInfo.SuperBlockSector, copy);
    // The primary superblock.
    UFSReader.GetFirstSectorFromSuperblock(&parent, &found, (ufs2 ? 65536 : 8192) / 512, isCopy);
    EXPECT_FALSE(isCopy);
    EXPECT_EQ(found.FirstSector, 0);
    EXPECT_EQ(found.UFSInfo.SuperBlockSector, (ufs2 ? 65536 : 8192) / 512);
    // A superblock with no group header behind it is taken as a primary one.
    UFSReader.GetFirstSectorFromSuperblock(&parent, &found, 1000, isCopy);
    EXPECT_FALSE(isCopy);
    EXPECT_EQ(found.FirstSector, 1000 - (ufs2 ? 128 : 16));
  }
}

TEST(UfsScan, MissLimitSharesAboutAQuarterMillionCandidates) {
  const std::pair<int64_t, int64_t> cases[] = {{1, 262144}, {4, 65536}, {1000, 262}, {262144, 1}, {300000, 0}};
  for (const auto& [groups, limit] : cases) EXPECT_EQ(TUFS::ScanMissLimit(groups), limit) << groups;
}

// A scan over a group the tree touched gives up after the miss limit of consecutive empty candidates: a
// volume of zeros whose one group is marked touched.
TEST_F(UfsReader, AGroupScanStopsAfterItsMissLimit) {
  const std::string path = testsupport::TempDir("ufs-zeros") + "/zeros.img";
  { std::ofstream(path, std::ios::binary); }
  std::filesystem::resize_file(path, 4 << 20);
  TDriveInfo z;
  z.Drive = path;
  z.FileSystem = TFileSystem::fsUFS1;
  z.BytesPerSector = 512;
  z.SectorsCount = 8192;
  TUFSInfo& info = z.UFSInfo;
  info.BlockSize = 1024;
  info.FragCount = 8;
  info.TotalGroups = 1;
  info.BlocksPerGroup = 4096;
  info.TotalBlocks = 4096;
  info.InodesPerGroup = 64;
  info.OffsetSuperblock = 16;
  info.OffsetGroupDescriptor = 24;
  info.OffsetInodes = 32;
  const int n = Drives.Add(z, false);
  ASSERT_TRUE(TUFS::IsSystemFilled(&Drives.List[static_cast<size_t>(n)]));
  for (const auto& [groupsToScan, limit] : std::vector<std::pair<int64_t, int64_t>>{{1000, 262}, {20000, 13}, {1, 262144}}) {
    UFSReader.DoBeforeAnalyse();
    UFSReader.SetBlocksAnalysed(&Drives.List[static_cast<size_t>(n)], {{100, 1}}, true);
    UFSReader.ScanGroup(n, 0, groupsToScan, 0);
    // Every candidate is one fragment read; the group ends at the limit or at its end.
    EXPECT_EQ(UFSReader.FragmentReads, std::min<int64_t>(limit + 1, 4096 - 39 - 1)) << groupsToScan;
  }
  UFSReader.DoAfterAnalyse();
}

TEST_F(UfsReader, CancellingStopsTheAnalysisPartial) {
  const int n = ufstest::AddUfsDrive(Image("ufs2-le"), true);
  int pumps = 0;
  PumpEventsHook = [&] {
    if (++pumps == 2) CanAnalyse = false;
  };
  UFSReader.AnalyseSystem(n);
  EXPECT_EQ(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiPartial);
  EXPECT_GT(Files.List.size(), 0u);
  EXPECT_LT(Files.List.size(), 30u);
}

TEST_F(UfsReader, ProgressRisesFromZeroToOne) {
  const int n = ufstest::AddUfsDrive(Image("ufs1-16k-le"), false);
  std::vector<double> seen;
  OnAnalyseProgressChanged = [&](double v) { seen.push_back(v); };
  UFSReader.AnalyseSystem(n);
  ASSERT_GT(seen.size(), 10u);
  EXPECT_EQ(seen.front(), 0.0);
  EXPECT_EQ(seen.back(), 1.0);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i] + 1e-9, seen[i - 1]);
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double v) { return v > 0 && v <= 0.25; }));
}

// Damaged copies of the little-endian UFS2 fixture: each analysis ends quickly with what can be read.
TEST_F(UfsReader, CraftedImagesEndInBoundedTime) {
  const int64_t sb = 65536;
  // Where things are in the fixture, from its own structures.
  const int probe = Open("ufs2-le");
  PDriveInfo d = &Drives.List[static_cast<size_t>(probe)];
  const TUFSInfo info = d->UFSInfo;
  TUFS::TAnalyzedInode root, deep;
  ASSERT_TRUE(UFSReader.ReadInode(d, 2, true, true, root));
  const int64_t rootBlock = root.DataBlocks.front().Start * info.BlockSize;
  int64_t deepInode = 0;
  for (const auto& row : ufstest::Icat("ufs2-le"))
    if (row.Path == "docs/notes/deep.txt") deepInode = std::stoll(row.Address);
  int64_t deepAt = 0;
  ASSERT_TRUE(ufs::InodePosition(info, true, deepInode, deepAt));
  const int64_t ownBlock = deepAt / info.BlockSize;  // the fragment that holds the inode itself
  // The volume's last block is free: a pointer block there whose every pointer names that block.
  const int64_t free = info.TotalBlocks - info.FragCount;
  std::vector<uint8_t> selfBlock;
  for (uint32_t i = 0; i < info.BlockSize * info.FragCount / 8; ++i) {
    const auto p = ufstest::Bytes(static_cast<uint64_t>(free), 8, true);
    selfBlock.insert(selfBlock.end(), p.begin(), p.end());
  }
  using ufstest::Bytes;
  struct Case {
    const char* what;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> patches;
    bool described;
    size_t atMost;  // entries listed at most
  };
  const Case cases[] = {
      {"fragment size 0", {{sb + 52, Bytes(0, 4, true)}}, false, 0},
      {"fragment size 2^31", {{sb + 52, Bytes(0x80000000u, 4, true)}}, false, 0},
      {"group count 2^32 - 1", {{sb + 44, Bytes(0xFFFFFFFFu, 4, true)}}, false, 0},
      {"a record length of 0 after dot-dot", {{rootBlock + 24 + 4, Bytes(0, 2, true)}}, true, 200},
      {"an indirect pointer to the inode's own block", {{deepAt + 208, Bytes(static_cast<uint64_t>(ownBlock), 8, true)}},
       true, 400},
      {"a double-indirect block naming itself",
       {{free * info.BlockSize, selfBlock}, {deepAt + 216, Bytes(static_cast<uint64_t>(free), 8, true)},
        {deepAt + 224, Bytes(static_cast<uint64_t>(free), 8, true)}, {deepAt + 16, Bytes(uint64_t{1} << 40, 8, true)}},
       true, 400},
      {"an absurd file size with every pointer a hole",
       {{deepAt + 16, Bytes(uint64_t{1} << 62, 8, true)}, {deepAt + 208, std::vector<uint8_t>(24, 0)}}, true, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ResetReaderEngine();
    const std::string copy = ufstest::PatchedCopy("ufs2-le", "ufs-crafted", c.patches);
    const int n = ufstest::AddUfsDrive(copy, true);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(UFSReader.GetDriveInfo(&Drives.List[static_cast<size_t>(n)]), c.described);
    UFSReader.AnalyseSystem(n);
    for (size_t i = 0; i < Files.List.size() && i < 400; ++i) {
      TFileFragments frags;
      UFSReader.GetFileFragments(Files.List[i], frags);
      TByteDynArray head;
      UFSReader.GetFileData(&Drives.List[static_cast<size_t>(n)], head, Files.List[i], 0, 65536, 0);
    }
    EXPECT_LE(Files.List.size(), c.atMost);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  }
}


// ---- Damaged sizes ----

TEST_F(UfsReader, SizesPastThePointerTreesReachReadUpToTheLastMappedBlockAndAreMarked) {
  // hello.txt (one block pointer) with its size field set past what 12 direct pointers and the three
  // indirect trees address, in either byte order and both layouts.
  for (const std::string stem : {"ufs1-8k-le", "ufs1-8k-be", "ufs1-32k-le", "ufs2-le", "ufs2-be"}) {
    for (const uint64_t size : {uint64_t{1} << 60, uint64_t{1} << 62}) {
      SCOPED_TRACE(stem + " " + std::to_string(size));
      testsupport::ResetReaderEngine();
      RegisterUFSReader();
      const bool ufs2 = IsUfs2(stem);
      int64_t inode = 0;
      for (const auto& row : ufstest::Icat(stem))
        if (row.Path == "hello.txt") inode = std::stoll(row.Address);
      ASSERT_GT(inode, 0);
      const int original = Open(stem);
      const TDriveInfo& d = Drives.List[static_cast<size_t>(original)];
      const int64_t block = int64_t{d.UFSInfo.BlockSize} * d.UFSInfo.FragCount;
      int64_t position = 0;
      ASSERT_TRUE(ufs::InodePosition(d.UFSInfo, ufs2, inode, position));
      const bool le = stem.find("-le") != std::string::npos;
      const std::string before = testsupport::ReadFoundFile(FileOf(original, inode, 28));
      ASSERT_EQ(before.size(), 28u);
      testsupport::ResetReaderEngine();
      RegisterUFSReader();
      const std::string copy =
          ufstest::PatchedCopy(stem, "ufs-damaged-size", {{position + (ufs2 ? 16 : 8), ufstest::Bytes(size, 8, le)}});
      const int n = ufstest::AddUfsDrive(copy, ufs2);
      ASSERT_TRUE(UFSReader.GetDriveInfo(&Drives.List[static_cast<size_t>(n)]));
      CanSaveFiles = true;
      const auto start = std::chrono::steady_clock::now();
      const auto files = Analyse(n);
      ASSERT_TRUE(files.count("hello.txt"));
      const TFile& listed = Files.List[static_cast<size_t>(files.at("hello.txt").front())];
      EXPECT_EQ(static_cast<uint64_t>(listed.FileInfo.aSize), size);
      EXPECT_TRUE(listed.FileInfo.blnDamaged);
      const std::string data = testsupport::ReadFoundFile(listed);
      EXPECT_EQ(static_cast<int64_t>(data.size()), block);
      EXPECT_EQ(data.substr(0, 28), before);
      const std::string target = testsupport::TempDir("ufs-damaged-save") + "/hello.txt";
      const TSaveFileResult saved = SaveFile(listed, target, -1, -1);
      EXPECT_FALSE(saved.Complete());
      EXPECT_EQ(saved.BytesWritten, block);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
      // The untouched files around it are not marked.
      EXPECT_FALSE(Files.List[static_cast<size_t>(files.at("docs/readme.md").front())].FileInfo.blnDamaged);
    }
  }
}

}  // namespace
