// The ext reader on images written by mke2fs, debugfs and the kernel (tests/fixtures/ext/make_ext.sh),
// compared with what dumpe2fs, debugfs and The Sleuth Kit (istat, icat) recorded beside each image, and on
// copies damaged in test code.
#include "engine/unix/ext.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/file_data.h"
#include "engine/core/files.h"
#include "engine/core/readers.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "tests/engine/unix/ext_test_support.h"
#include "tests/support/files.h"
#include "tests/support/found_files.h"
#include "tests/support/fixtures.h"
#include "tests/support/sha256.h"
#include "tests/support/sleuthkit.h"

namespace {

namespace fs = std::filesystem;

// Checks the ext reader on fixture images against what dumpe2fs, istat, icat and debugfs recorded
// beside them: detected file system and geometry, where each group's data scan starts, every
// file's size and SHA-256, each file's block list and size on disk. Hand-set TDriveInfo geometries
// check inode and superblock-copy arithmetic with no image behind them. ExtDamaged writes patches
// into temporary copies of fixtures: a zeroed primary superblock, absurd or huge superblock
// fields, inode sizes past the mapped blocks, and a sparse tebibyte saved to a file or to a pipe
// with no reader. The engine's drive and file lists are global, so each test and each looped case
// calls ResetEngine before adding a drive.
struct Fixture {
  const char* name;
  TFileSystem fs;
};
// Lets gtest print a parameter by its fixture name instead of dumping the struct's bytes.
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

// The name selects both NAME.img and the tool outputs recorded beside it; three differently built
// images are all expected to be detected as ext4.
const Fixture kFixtures[] = {
    {"ext2", TFileSystem::fsExt2},      {"ext3", TFileSystem::fsExt3},
    {"ext4", TFileSystem::fsExt4},      {"ext4-no64", TFileSystem::fsExt4},
    {"ext4-noflex", TFileSystem::fsExt4}, {"kernel", TFileSystem::fsExt4},
};

using exttest::AddImageDrive;
using exttest::ResetEngine;
using testsupport::ReadFoundFile;

// "Name:   value" lines of dumpe2fs -h.
std::map<std::string, std::string> Dumpe2fs(const std::string& name) {
  // A line splits at its first colon, the value being what follows after spaces and tabs, so
  // "Block size:   4096" maps "Block size" to "4096"; a line ending at the colon maps to "", and a
  // repeated key keeps its last value.
  std::map<std::string, std::string> fields;
  for (const std::string& line : testsupport::SplitLines(
           testsupport::ReadWholeFile(testsupport::FixtureSource("ext/" + name + ".dumpe2fs")))) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t value = line.find_first_not_of(" \t", colon + 1);
    fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return fields;
}

// istat's "Direct Blocks:" list of each file, by inode.
std::map<int64_t, std::vector<int64_t>> IstatBlocks(const std::string& name) {
  std::map<int64_t, std::vector<int64_t>> result;
  int64_t inode = -1;
  bool inList = false;
  for (const std::string& line : testsupport::SplitLines(
           testsupport::ReadWholeFile(testsupport::FixtureSource("ext/" + name + ".istat")))) {
    if (line.rfind("== ", 0) == 0) {
      // The inode number is the last space-separated word of the "== " header line.
      inode = std::stoll(line.substr(line.find_last_of(' ') + 1));
      // Creates the entry even when istat lists no blocks, so the istat.count check in the
      // fragment test holds for empty files too.
      result[inode];
      inList = false;
    } else if (line == "Direct Blocks:") {
      inList = true;
    } else if (inList) {
      std::istringstream in(line);
      int64_t block = 0;
      bool any = false;
      // Reading stops at the first token that is not a number, so a line may contribute a few
      // blocks and then text.
      while (in >> block) {
        result[inode].push_back(block);
        any = true;
      }
      // The first line with no leading number closes the list, which keeps later sections of
      // istat's output out of it.
      if (!any) inList = false;
    }
  }
  return result;
}

// The data blocks debugfs listed for a file ("(0-99[u]):9472-9571" ranges), preallocated ones included.
std::map<std::string, int64_t> DebugfsAllocatedBlocks(const std::string& name) {
  // Sums the logical ranges per file: "(0-99[u]):9472-9571" adds 100 and "(5):123" adds 1; "[u]"
  // ranges count too, because the size-on-disk check counts preallocated blocks.
  std::map<std::string, int64_t> result;
  std::string file;
  const std::regex range(R"(\((\d+)(?:-(\d+))?(\[u\])?\):)");
  for (const std::string& line : testsupport::SplitLines(
           testsupport::ReadWholeFile(testsupport::FixtureSource("ext/" + name + ".debugfs")))) {
    if (line.rfind("== ", 0) == 0) {
      // The key is everything after "== "; the fragment test looks it up as "/" plus the manifest
      // path.
      file = line.substr(3);
      continue;
    }
    // Only lines that begin with "(" and contain "):" hold extent ranges; header and field lines
    // are skipped.
    if (line.find("):") == std::string::npos || line.rfind("(", 0) != 0) continue;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), range); it != std::sregex_iterator(); ++it) {
      const int64_t first = std::stoll((*it)[1]);
      const int64_t last = (*it)[2].matched ? std::stoll((*it)[2]) : first;
      result[file] += last - first + 1;
    }
  }
  return result;
}

// A file entry like those in the file list: cleared info for the drive, with FirstCluster holding
// the inode number the reader resolves.
TFile FileOf(int drive, int64_t inode, int64_t size) {
  TFile f;
  TFiles::ClearInfo(f.FileInfo, drive);
  f.FileInfo.blnFolder = false;
  f.FileInfo.FirstCluster = inode;
  f.FileInfo.aSize = size;
  return f;
}

// Both block lists drop their trailing zeros, so a list that ends in unmapped blocks compares
// equal to one that stops at the last mapped block.
std::vector<int64_t> WithoutTrailingZeros(std::vector<int64_t> v) {
  while (!v.empty() && v.back() == 0) v.pop_back();
  return v;
}

class ExtReader : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    ResetEngine();
    RegisterExtXReader();
    CanAnalyse = true;
    // A fixture image that cannot be found yields an empty path and the test stops here.
    image_ = testsupport::FixtureImage(std::string("ext/") + GetParam().name + ".img");
    ASSERT_FALSE(image_.empty());
  }
  void TearDown() override { ResetEngine(); }
  std::string image_;
};

TEST_P(ExtReader, DetectedAndGeometryEqualsDumpe2fs) {
  const int n = AddImageDrive(image_);
  TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
  EXPECT_EQ(d.FileSystem, GetParam().fs);
  ASSERT_TRUE(ExtXReader.GetDriveInfo(&d, true, false));
  // Missing keys are read through operator[], which yields "", so a field dumpe2fs left out
  // compares unequal to any number.
  auto h = Dumpe2fs(GetParam().name);
  const TExtXInfo& i = d.ExtXInfo;
  EXPECT_EQ(std::to_string(i.BlockSize), h["Block size"]);
  EXPECT_EQ(std::to_string(i.TotalInodeCount), h["Inode count"]);
  EXPECT_EQ(std::to_string(i.TotalBlockCount), h["Block count"]);
  EXPECT_EQ(std::to_string(i.FreeBlockCount), h["Free blocks"]);
  EXPECT_EQ(std::to_string(i.BlocksPerGroup), h["Blocks per group"]);
  EXPECT_EQ(std::to_string(i.InodesPerGroup), h["Inodes per group"]);
  EXPECT_EQ(std::to_string(i.InodeSize), h["Inode size"]);
  // When dumpe2fs prints no flex line the test expects 1, every group being its own flexible
  // group; likewise a 32-byte descriptor size and journal inode 0 are expected when those lines
  // are absent.
  EXPECT_EQ(std::to_string(i.FlexibleBlockGroupsSize), h.count("Flex block group size") ? h["Flex block group size"] : "1");
  EXPECT_EQ(std::to_string(i.GroupDescriptorsRecordSize),
            h.count("Group descriptor size") ? h["Group descriptor size"] : "32");
  EXPECT_EQ(std::to_string(i.Journal.Inode), h.count("Journal inode") ? h["Journal inode"] : "0");
  EXPECT_EQ(d.VolumeName, h["Filesystem volume name"]);
  // Sectors are 512 bytes: 65536 blocks of 4096 bytes give 524288 sectors.
  EXPECT_EQ(d.SectorsCount, i.TotalBlockCount * i.BlockSize / 512);
  // Rounds up so a partial last group counts: 100000 blocks at 32768 per group give 4 groups.
  const int64_t groups = (i.TotalBlockCount + i.BlocksPerGroup - 1) / i.BlocksPerGroup;
  ASSERT_EQ(static_cast<int64_t>(i.Groups.size()), groups);
  for (int64_t g = 0; g < groups; ++g) {
    SCOPED_TRACE(g);
    // Only the first group of each flexible group has its inode-table location set: with a flex
    // size of 16, groups 0, 16, 32 and so on.
    const bool leader = g % i.FlexibleBlockGroupsSize == 0;
    EXPECT_EQ(i.Groups[g].InodesLocation != 0, leader);
  }
}

// dumpe2fs's layout of one group: its blocks, the metadata blocks lying in it (whichever group they serve:
// a flexible group keeps its members' bitmaps and tables in its first group), its free-block count.
struct GroupLayout {
  int64_t first = 0, last = 0, free = 0;
  // A superblock copy, its descriptor copies and its reserved GDT blocks all raise this to their
  // last block.
  int64_t reservedEnd = -1;  // last block behind a superblock copy (descriptors, reserved blocks); -1 without
  std::vector<std::pair<int64_t, int64_t>> meta;
};

std::vector<GroupLayout> Dumpe2fsGroups(const std::string& name) {
  std::vector<GroupLayout> groups;
  // Ranges are collected from the whole file first and assigned to groups by block number later,
  // because a range is listed under the group it serves but may lie in another.
  std::vector<std::tuple<int64_t, int64_t, bool>> ranges;  // first, last, behind a superblock copy
  const std::regex head(R"(^Group \d+: \(Blocks (\d+)-(\d+)\))");
  const std::regex range(R"((superblock at|Group descriptors at|Reserved GDT blocks at|bitmap at|Inode table at) (\d+)(?:-(\d+))?)");
  // Only the first "N free blocks," line after a group header is taken; the two leading spaces
  // keep other free counts out.
  const std::regex free(R"(^  (\d+) free blocks,)");
  for (const std::string& line : testsupport::SplitLines(
           testsupport::ReadWholeFile(testsupport::FixtureSource("ext/" + name + ".groups")))) {
    std::smatch m;
    if (std::regex_search(line, m, head)) {
      groups.push_back({std::stoll(m[1]), std::stoll(m[2]), 0, -1, {}});
    } else if (!groups.empty() && std::regex_search(line, m, free)) {
      groups.back().free = std::stoll(m[1]);
    } else {
      for (auto it = std::sregex_iterator(line.begin(), line.end(), range); it != std::sregex_iterator(); ++it) {
        const int64_t a = std::stoll((*it)[2]);
        const std::string kind = (*it)[1];
        // "bitmap at" matches both the block and inode bitmap lines; those and inode tables are
        // flagged false, the superblock, descriptor and reserved GDT ranges true.
        ranges.emplace_back(a, (*it)[3].matched ? std::stoll((*it)[3]) : a, kind != "bitmap at" && kind != "Inode table at");
      }
    }
  }
  for (GroupLayout& g : groups)
    for (const auto& [a, b, copy] : ranges) {
      // A range is kept only if it lies wholly inside the group, so a range crossing a group
      // boundary belongs to none.
      if (a < g.first || b > g.last) continue;
      g.meta.emplace_back(a, b);
      if (copy) g.reservedEnd = std::max(g.reservedEnd, b);
    }
  return groups;
}

// The lost-folder scan of a group starts behind its superblock copy and the blocks kept for the descriptor
// table to grow, never behind a block that can hold data, and a group holding nothing but metadata is not
// scanned at all.
TEST_P(ExtReader, GroupScanCoversTheDataBlocksDumpe2fsLaysOut) {
  const int n = AddImageDrive(image_);
  TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
  ASSERT_TRUE(ExtXReader.GetDriveInfo(&d, true, false));
  const std::vector<GroupLayout> layout = Dumpe2fsGroups(GetParam().name);
  ASSERT_EQ(layout.size(), d.ExtXInfo.Groups.size());
  int whollyFree = 0;
  for (size_t g = 0; g < layout.size(); ++g) {
    SCOPED_TRACE(g);
    const GroupLayout& l = layout[g];
    const TExtXGroup& group = d.ExtXInfo.Groups[g];
    auto isMeta = [&](int64_t b) {
      return std::any_of(l.meta.begin(), l.meta.end(), [&](const auto& r) { return b >= r.first && b <= r.second; });
    };
    int64_t firstData = l.first;
    while (firstData <= l.last && isMeta(firstData)) ++firstData;
    // Starting later than that block would skip a block that can hold data.
    EXPECT_LE(group.DataLocation, firstData);
    // Starting at or before the last reserved block would scan superblock-copy and descriptor
    // blocks as data.
    EXPECT_GT(group.DataLocation, l.reservedEnd);
    int64_t metaBlocks = 0;
    for (const auto& r : l.meta) metaBlocks += r.second - r.first + 1;
    // A group is wholly free when its free count equals its size minus its metadata blocks, e.g.
    // 32768 blocks with 1040 metadata blocks and 31728 free; such a group must get no data bitmap
    // and so no scan.
    if (l.free == l.last - l.first + 1 - metaBlocks) {
      ++whollyFree;
      EXPECT_TRUE(group.DataBitmap.empty());
    }
  }
  // Only the ext4 fixture is required to contain such a group; on the others the check may never
  // run.
  if (std::string(GetParam().name) == "ext4") EXPECT_GT(whollyFree, 0);
}

TEST_P(ExtReader, EveryFileEqualsIcat) {
  const int n = AddImageDrive(image_);
  const auto rows = testsupport::ReadIcatManifest(testsupport::FixtureSource(std::string("ext/") + GetParam().name + ".icat"));
  // Guards against an empty or unreadable manifest, which would make the loop pass vacuously.
  ASSERT_GT(rows.size(), 100u);
  for (const testsupport::IcatManifestRow& row : rows) {
    SCOPED_TRACE(row.Path);
    const int64_t inode = std::stoll(row.Address);
    TExtX::TAnalyzedInode parsed;
    ASSERT_TRUE(ExtXReader.ReadInode(&Drives.List[static_cast<size_t>(n)], static_cast<uint32_t>(inode), parsed));
    EXPECT_EQ(parsed.Size, row.Size);
    // The data is read through the same path as a found file, with the manifest's size.
    const std::string data = ReadFoundFile(FileOf(n, inode, row.Size));
    EXPECT_EQ(static_cast<int64_t>(data.size()), row.Size);
    EXPECT_EQ(testsupport::Sha256Hex(data), row.Sha256);
  }
}

TEST_P(ExtReader, FragmentsEqualIstatAndSizeOnDiskCountsAllocatedBlocks) {
  const int n = AddImageDrive(image_);
  const TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
  // With 4096-byte blocks this is 8 sectors per block.
  const int64_t perBlock = d.ExtXInfo.BlockSize / 512;
  const auto rows = testsupport::ReadIcatManifest(testsupport::FixtureSource(std::string("ext/") + GetParam().name + ".icat"));
  const auto istat = IstatBlocks(GetParam().name);
  const auto debugfs = DebugfsAllocatedBlocks(GetParam().name);
  for (const testsupport::IcatManifestRow& row : rows) {
    SCOPED_TRACE(row.Path);
    const int64_t inode = std::stoll(row.Address);
    const TFile file = FileOf(n, inode, row.Size);
    TFileFragments fragments;
    ExtXReader.GetFileFragments(file, fragments);
    std::vector<int64_t> blocks;
    int64_t allocated = 0;
    for (const TFileFragment& f : fragments) {
      // Rounds a fragment's sectors up to whole blocks: 9 sectors at 8 per block give 2 blocks.
      const int64_t count = (f.SectorCount + perBlock - 1) / perBlock;
      // A negative first sector marks an unmapped fragment; each of its blocks is recorded as 0 to
      // line up with istat's zeros.
      for (int64_t k = 0; k < count; ++k) blocks.push_back(f.FirstSectorInDrive < 0 ? 0 : f.FirstSectorInDrive / perBlock + k);
    }
    ASSERT_TRUE(istat.count(inode));
    EXPECT_EQ(WithoutTrailingZeros(blocks), WithoutTrailingZeros(istat.at(inode)));
    // Counts istat's nonzero blocks, the fallback when debugfs names no ranges for the file.
    for (int64_t b : istat.at(inode)) allocated += b != 0 ? 1 : 0;
    // debugfs also names the preallocated (unwritten) blocks, which istat lists as zeros.
    auto it = debugfs.find("/" + row.Path);
    if (it != debugfs.end()) allocated = it->second;
    // Size on disk is whole allocated blocks: 3 blocks of 4096 bytes give 12288.
    EXPECT_EQ(ExtXReader.GetSizeOnDisk(file), allocated * d.ExtXInfo.BlockSize);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExtReader, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) {
                           // gtest test names allow only letters, digits and underscores, so
                           // "ext4-no64" becomes "ext4_no64".
                           std::string s = info.param.name;
                           for (char& c : s)
                             if (c == '-') c = '_';
                           return s;
                         });

// ---- Hand-set geometry ----

TDriveInfo Geometry(uint32_t blockSize, uint32_t blocksPerGroup, uint32_t inodesPerGroup, uint32_t flex) {
  // A drive with no image behind it: 64 groups, 256-byte inodes, 64-byte descriptors; every
  // group's locations stay zero until a test sets them.
  TDriveInfo d;
  d.BytesPerSector = 512;
  TExtXInfo& i = d.ExtXInfo;
  i.TotalInodeCount = inodesPerGroup * 64;
  i.TotalBlockCount = int64_t{blocksPerGroup} * 64;
  i.BlockSize = blockSize;
  i.BlocksPerGroup = blocksPerGroup;
  i.InodesPerGroup = inodesPerGroup;
  i.InodeSize = 256;
  i.FlexibleBlockGroupsSize = flex;
  i.GroupDescriptorsRecordSize = 64;
  i.Groups.resize(64);
  return d;
}

TEST(ExtGeometry, InodesOfAFlexibleGroupLieInOneTable) {
  TDriveInfo d = Geometry(4096, 32768, 8192, 16);
  // Table locations are in blocks: block 100 at 4096 bytes per block is sector 800.
  d.ExtXInfo.Groups[0].InodesLocation = 100;
  d.ExtXInfo.Groups[16].InodesLocation = 9000;
  struct Case {
    uint32_t inode;
    int64_t sector, offset;
  };
  const Case cases[] = {
      {1, 800, 0},
      {12, 800 + 5, 256},                  // index 11 of group 0's table
      {8193, 800 + 8192 * 256 / 512, 0},   // index 8192: group 1 belongs to group 0's flexible group
      {16 * 8192 + 1, 9000 * 8, 0},        // the next flexible group's table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inode);
    int64_t sector = 0, offset = 0;
    ASSERT_TRUE(ExtXReader.InodeLocation(&d, c.inode, sector, offset));
    EXPECT_EQ(sector, c.sector);
    EXPECT_EQ(offset, c.offset);
  }
  int64_t sector = 0, offset = 0;
  // Inode numbers start at 1, and 64 groups of 8192 inodes end at inode 524288, so both calls must
  // fail.
  EXPECT_FALSE(ExtXReader.InodeLocation(&d, 0, sector, offset));
  EXPECT_FALSE(ExtXReader.InodeLocation(&d, 64 * 8192 + 1, sector, offset));
}

TEST(ExtGeometry, SuperblockCopiesAndDescriptorTables) {
  TDriveInfo d = Geometry(4096, 32768, 8192, 16);
  TByteDynArray buf(2048, 0);
  // The superblock sits at byte 1024 of the buffer; these two bytes write its magic field at
  // offset 56.
  buf[1024 + 56] = 0x53;
  buf[1024 + 57] = 0xEF;
  buf[1024 + 90] = 3;  // s_block_group_nr
  bool copy = false;
  ExtXReader.GetFirstSectorFromSuperblock(&d, buf, 1024, copy);
  EXPECT_TRUE(copy);
  // Group 3 starts at block 3 × 32768 = 98304, which at 8 sectors per block is sector 786432.
  EXPECT_EQ(d.ExtXInfo.SuperBlockSector, 786432);
  // The descriptor table follows the superblock copy in the next block.
  EXPECT_EQ(ExtXReader.GetMainGroupDescriptorsLocation(&d), 3u * 32768 + 1);
  buf[1024 + 90] = 0;
  ExtXReader.GetFirstSectorFromSuperblock(&d, buf, 1024, copy);
  EXPECT_FALSE(copy);
  // The primary superblock at byte 1024 is sector 2; with 4096-byte blocks it shares block 0, so
  // descriptors start at block 1.
  EXPECT_EQ(d.ExtXInfo.SuperBlockSector, 2);
  EXPECT_EQ(ExtXReader.GetMainGroupDescriptorsLocation(&d), 1u);
  d.ExtXInfo.BlockSize = 1024;
  // With 1024-byte blocks the superblock fills block 1, pushing descriptors to block 2.
  EXPECT_EQ(ExtXReader.GetMainGroupDescriptorsLocation(&d), 2u);
  // On a 1 KiB-block volume group 1's copy lies one block into the group.
  d.ExtXInfo.BlocksPerGroup = 8192;
  buf[1024 + 90] = 1;
  ExtXReader.GetFirstSectorFromSuperblock(&d, buf, 1024, copy);
  // Group 1 starts at block 8192 plus the one-block offset, block 8193, which is sector 16386.
  EXPECT_EQ(d.ExtXInfo.SuperBlockSector, (8192 + 1) * 2);
  EXPECT_EQ(ExtXReader.GetMainGroupDescriptorsLocation(&d), 8194u);
}

// ---- Damaged copies of the fixtures ----

class ExtDamaged : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngine();
    RegisterExtXReader();
    CanAnalyse = true;
  }
  void TearDown() override { ResetEngine(); }
  // A writable copy of a fixture with `bytes` written at `offset`.
  std::string Patched(const std::string& name, const std::vector<std::pair<int64_t, std::string>>& patches) {
    // Each call copies into its own numbered temp directory, so cases in one test never patch the
    // same file twice.
    const std::string image = testsupport::FixtureImage("ext/" + name + ".img");
    const std::string copy = testsupport::TempDir("ext-" + name + "-" + std::to_string(++copies_)) + "/image";
    fs::copy_file(image, copy);
    // copy_file keeps the source's permissions, so write permission is added before the copy is
    // opened for writing.
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    // Patches are written in order, so a later patch overwrites an earlier one where they overlap.
    for (const auto& [offset, bytes] : patches) {
      f.seekp(offset);
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return copy;
  }
  static std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    // Little-endian, as ext stores its fields: 21 becomes the bytes 0x15 0 0 0.
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
  }
  int copies_ = 0;
};

TEST_F(ExtDamaged, PrimarySuperblockZeroedIsFoundThroughGroupOneCopy) {
  for (const char* name : {"ext2", "ext4"}) {
    SCOPED_TRACE(name);
    ResetEngine();
    // Zeroes bytes 1024 to 2047, the whole primary superblock.
    const std::string image = Patched(name, {{1024, std::string(1024, '\0')}});
    TDriveInfo probe;
    probe.Drive = image;
    probe.SectorsCount = static_cast<int64_t>(fs::file_size(image) / 512);
    const int n = Drives.Add(probe, false);
    TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
    // With no primary superblock the normal drive probe must fail.
    EXPECT_FALSE(Drives.GetInfo(&d, true, true, false));
    // Where a scan finds group 1's copy: 1 KiB blocks put it one block into the group.
    const auto h = Dumpe2fs(name);
    const int64_t blockSize = std::stoll(h.at("Block size"));
    // Group 1 starts at blocks-per-group × block size; on 1 KiB volumes block 0 lies before the
    // first group, adding 1024: 8192 × 1024 + 1024 = 8389632.
    const int64_t position = std::stoll(h.at("Blocks per group")) * blockSize + (blockSize == 1024 ? 1024 : 0);
    TByteDynArray buf(1024);
    std::ifstream(image, std::ios::binary).seekg(position).read(reinterpret_cast<char*>(buf.data()), 1024);
    ASSERT_TRUE(ExtXReader.IsPartition(buf, 0));
    ASSERT_TRUE(ExtXReader.GetDriveInfo(&d, buf, 0, true));
    d.FileSystem = ExtXReader.GetFileSystem(buf, 0);
    bool copy = false;
    ExtXReader.GetFirstSectorFromSuperblock(&d, buf, 0, copy);
    EXPECT_TRUE(copy);
    // The copy's own sector within the volume equals its byte position over 512, so the volume
    // starts at sector 0 of the image.
    EXPECT_EQ(position / 512 - d.ExtXInfo.SuperBlockSector, 0);
    // Sets the volume start from the copy so later reads are placed relative to it.
    d.FirstSector = position / 512 - d.ExtXInfo.SuperBlockSector;
    ASSERT_TRUE(ExtXReader.GetDriveInfo(&d, true, false));
    EXPECT_EQ(std::to_string(d.ExtXInfo.TotalBlockCount), h.at("Block count"));
    // The drive's files read through the copy's descriptor table.
    const auto rows = testsupport::ReadIcatManifest(testsupport::FixtureSource(std::string("ext/") + name + ".icat"));
    for (const auto& row : rows) {
      if (row.Path != "docs/notes/deep.txt") continue;
      EXPECT_EQ(testsupport::Sha256Hex(ReadFoundFile(FileOf(n, std::stoll(row.Address), row.Size))), row.Sha256);
    }
  }
}

TEST_F(ExtDamaged, AbsurdSuperblocksAreNotExt) {
  struct Case {
    const char* name;
    int64_t offset;
    std::string bytes;
  };
  // Each case writes a single superblock field (block-size shift, inode size, flexible-group
  // shift) to a value detection must reject.
  const Case cases[] = {
      {"2 GiB blocks", 1024 + 24, Le32(21)},
      {"inode size of 64", 1024 + 88, std::string("\x40\x00", 2)},
      {"flexible groups of 2^40", 1024 + 372, std::string("\x28", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEngine();
    const int n = AddImageDrive(Patched("ext4", {{c.offset, c.bytes}}));
    EXPECT_EQ(Drives.List[static_cast<size_t>(n)].FileSystem, TFileSystem::fsUnknown);
  }
}

TEST_F(ExtDamaged, HugeVolumesGetNoTableAndReadNothing) {
  // 2^34 blocks (the 64-bit high word 4), one inode per group to match: no group table, nothing read.
  const std::string image = Patched(
      "ext4", {{1024 + 4, Le32(0)}, {1024 + 336, Le32(4)}, {1024 + 0, Le32(1u << 22)}, {1024 + 40, Le32(1)}});
  TDriveInfo probe;
  probe.Drive = image;
  probe.FileSystem = TFileSystem::fsExt4;
  probe.SectorsCount = static_cast<int64_t>(fs::file_size(image) / 512);
  const int n = Drives.Add(probe, false);
  TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
  const auto start = std::chrono::steady_clock::now();
  // Drive info still succeeds, but no group table is built for that many groups and inode 2 cannot
  // be read; the 5-second limit shows nothing walks them.
  EXPECT_TRUE(ExtXReader.GetDriveInfo(&d, true, false));
  EXPECT_TRUE(d.ExtXInfo.Groups.empty());
  TExtX::TAnalyzedInode parsed;
  EXPECT_FALSE(ExtXReader.ReadInode(&d, 2, parsed));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ExtDamaged, ReadsOfARunAreFewAndCached) {
  const std::string image = testsupport::FixtureImage("ext/ext4.img");
  const int n = AddImageDrive(image);
  const auto rows = testsupport::ReadIcatManifest(testsupport::FixtureSource("ext/ext4.icat"));
  for (const auto& row : rows) {
    if (row.Path != "docs/notes/deep.txt") continue;
    // One extent of 83 blocks: one read for the whole file.
    std::vector<uint8_t> data;
    ExtXReader.GetFileData(&Drives.List[static_cast<size_t>(n)], data, FileOf(n, std::stoll(row.Address), row.Size), 0,
                           row.Size, 0);
    EXPECT_EQ(static_cast<int64_t>(data.size()), row.Size);
    // One read call covers the whole file because its blocks form one run.
    EXPECT_EQ(ExtXReader.LastReadCalls, 1);
    // The cached block list belongs to the inode just read.
    EXPECT_EQ(ExtXReader.LastDataBlocks().Inode, static_cast<uint32_t>(std::stoll(row.Address)));
    // From the end of the file: nothing.
    ExtXReader.GetFileData(&Drives.List[static_cast<size_t>(n)], data, FileOf(n, std::stoll(row.Address), row.Size),
                           row.Size, 100, 0);
    // A read starting at the file's size returns no bytes.
    EXPECT_TRUE(data.empty());
  }
}


// ---- Damaged and sparse sizes ----

TEST_F(ExtDamaged, SizesPastTheFilesReachReadUpToTheLastMappedBlockAndAreMarked) {
  struct Case {
    const char* name;
    const char* fixture;
    uint32_t inode;
    uint64_t size;
    int64_t expected;  // bytes read: whole blocks up to the last mapped one
  };
  const Case cases[] = {
      // 4 KiB blocks through extents: 16 TiB reach.
      {"extents, 2^60 over one block", "ext4", 32, uint64_t{1} << 60, 4096},
      // 1 KiB blocks through extents: 2^54 blocks once multiplied overflowed.
      {"extents, 2^64 - 1 over three 1 KiB blocks", "journal-ext4-1k", 13, UINT64_MAX, 3072},
      {"block map, 2^63 over one block", "ext2", 32, uint64_t{1} << 63, 1024},
      // 1 KiB blocks through a block map: 16 GiB reach.
      {"block map, 2^60 over one block", "ext2", 32, uint64_t{1} << 60, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEngine();
    const int original = AddImageDrive(testsupport::FixtureImage(std::string("ext/") + c.fixture + ".img"));
    ASSERT_TRUE(ExtXReader.GetDriveInfo(&Drives.List[static_cast<size_t>(original)], true, false));
    int64_t sector = 0, offset = 0;
    ASSERT_TRUE(ExtXReader.InodeLocation(&Drives.List[static_cast<size_t>(original)], c.inode, sector, offset));
    std::string sha;
    int64_t recorded = 0;
    for (const auto& row : testsupport::ReadIcatManifest(testsupport::FixtureSource(std::string("ext/") + c.fixture + ".icat")))
      if (std::stoll(row.Address) == c.inode) sha = row.Sha256, recorded = row.Size;
    ASSERT_FALSE(sha.empty());
    // The inode's byte position in the image, computed on the unpatched drive since patching
    // leaves the layout alone.
    const int64_t at = (Drives.List[static_cast<size_t>(original)].FirstSector + sector) * 512 + offset;
    ResetEngine();
    // Writes the size's low 32 bits at inode offset 4 and its high 32 bits at offset 108.
    const int n = AddImageDrive(Patched(c.fixture, {{at + 4, Le32(static_cast<uint32_t>(c.size))},
                                                    {at + 108, Le32(static_cast<uint32_t>(c.size >> 32))}}));
    ASSERT_TRUE(ExtXReader.GetDriveInfo(&Drives.List[static_cast<size_t>(n)], true, false));
    CanSaveFiles = true;
    const auto start = std::chrono::steady_clock::now();
    // Listed with the size it records, marked damaged.
    TFileArray files;
    GetDriveFiles(n, files, false, nullptr);
    const TFile* listed = nullptr;
    for (const TFile& f : files)
      if (f.FileInfo.FirstCluster == c.inode && !f.FileInfo.blnDeleted && !f.FileInfo.blnFolder && listed == nullptr)
        listed = &f;
    ASSERT_NE(listed, nullptr);
    // Sizes above INT64_MAX are capped: 2^63 and 2^64 − 1 both list as INT64_MAX.
    EXPECT_EQ(static_cast<uint64_t>(listed->FileInfo.aSize), std::min<uint64_t>(c.size, INT64_MAX));
    EXPECT_TRUE(listed->FileInfo.blnDamaged);
    // A listing outside the file list leaves the drive number to the caller.
    TFile own = *listed;
    own.FileInfo.aDriveNumber = n;
    listed = &own;
    // Read: the mapped blocks, nothing after them.
    const std::string data = ReadFoundFile(*listed);
    EXPECT_EQ(static_cast<int64_t>(data.size()), c.expected);
    // Only the recorded bytes are hashed; the rest of the last block is whatever the disk holds.
    EXPECT_EQ(testsupport::Sha256Hex(data.substr(0, static_cast<size_t>(recorded))), sha);
    std::vector<uint8_t> past;
    // Reading from the end of the mapped blocks returns nothing.
    ReadFileData(past, *listed, c.expected, 1 << 20, -1);
    EXPECT_TRUE(past.empty());
    TDataMap map;
    ASSERT_TRUE(ReaderFor(static_cast<int>(Drives.List[static_cast<size_t>(n)].FileSystem))->GetDataMap(*listed, map));
    EXPECT_TRUE(map.Damaged);
    EXPECT_EQ(map.End, c.expected);
    // Saved: the mapped blocks, the save reported short.
    const std::string target = testsupport::TempDir("ext-damaged-save") + "/file";
    const TSaveFileResult saved = SaveFile(*listed, target, -1, -1);
    EXPECT_FALSE(saved.Complete());
    EXPECT_EQ(saved.BytesWritten, c.expected);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(target)), c.expected);
    // Under a second even for a claimed size of 2^60 bytes or more, so nothing walks the unmapped
    // length.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
}

TEST_F(ExtDamaged, ASparseTebibyteSavesWithItsHoles) {
  // ext4's truncate to a larger size only raises the inode's size: hello.txt grown so to 1 TiB is the sparse
  // file `truncate -s 1T` leaves, one written block then a hole, within the 16 TiB extents reach.
  const int64_t tib = int64_t{1} << 40;
  const int original = AddImageDrive(testsupport::FixtureImage("ext/ext4.img"));
  ASSERT_TRUE(ExtXReader.GetDriveInfo(&Drives.List[static_cast<size_t>(original)], true, false));
  int64_t sector = 0, offset = 0;
  ASSERT_TRUE(ExtXReader.InodeLocation(&Drives.List[static_cast<size_t>(original)], 32, sector, offset));
  const std::string before = ReadFoundFile(FileOf(original, 32, 28));
  const int64_t at = (Drives.List[static_cast<size_t>(original)].FirstSector + sector) * 512 + offset;
  ResetEngine();
  // Low word 0 and high word 2^40 >> 32 = 256 make the size exactly 1 TiB.
  const int n = AddImageDrive(Patched("ext4", {{at + 4, Le32(0)}, {at + 108, Le32(static_cast<uint32_t>(tib >> 32))}}));
  TFile file = FileOf(n, 32, tib);
  TDataMap map;
  ASSERT_TRUE(ExtXReader.GetDataMap(file, map));
  EXPECT_FALSE(map.Damaged);
  EXPECT_EQ(map.End, tib);
  // One range covering the single written block, 0 to 4096; the rest of the tebibyte is hole.
  EXPECT_EQ(map.Ranges, (std::vector<TMappedRange>{{0, 4096}}));

  CanSaveFiles = true;
  const auto start = std::chrono::steady_clock::now();
  const std::string target = testsupport::TempDir("ext-sparse-save") + "/file";
  const TSaveFileResult saved = SaveFile(file, target, -1, -1);
  EXPECT_TRUE(saved.Complete());
  EXPECT_EQ(saved.BytesWritten, tib);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  struct stat st{};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, tib);
  // Fewer than 1 MiB of disk space used shows the save wrote holes rather than zeros.
  EXPECT_LT(int64_t{st.st_blocks} * 512, 1 << 20);
  // The data where the source maps it, zeros (holes) everywhere else.
  const int fd = open(target.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_DATA), 0);
  // The hole may start anywhere between the 28 data bytes and the block end, depending on the
  // target file system's granularity.
  const off_t hole = lseek(fd, 0, SEEK_HOLE);
  EXPECT_GE(hole, 28);
  EXPECT_LE(hole, 4096);
  // No data after the first hole: the rest of the file is sparse.
  EXPECT_EQ(lseek(fd, hole, SEEK_DATA), -1);
  std::string head(4096, '\0');
  EXPECT_EQ(pread(fd, head.data(), head.size(), 0), 4096);
  close(fd);
  EXPECT_EQ(head.substr(0, 28), before);
  // Past the data the first block reads as zeros.
  EXPECT_EQ(head.find_first_not_of('\0', 28), std::string::npos);
}

TEST_F(ExtDamaged, WritingASparseFileStopsWhenItsReaderIsGone) {
  // As `fsdump --cat` into a pipe whose reader has closed: the first write fails and the copy ends.
  const int64_t tib = int64_t{1} << 40;
  const int original = AddImageDrive(testsupport::FixtureImage("ext/ext4.img"));
  ASSERT_TRUE(ExtXReader.GetDriveInfo(&Drives.List[static_cast<size_t>(original)], true, false));
  int64_t sector = 0, offset = 0;
  ASSERT_TRUE(ExtXReader.InodeLocation(&Drives.List[static_cast<size_t>(original)], 32, sector, offset));
  const int64_t at = (Drives.List[static_cast<size_t>(original)].FirstSector + sector) * 512 + offset;
  ResetEngine();
  const int n = AddImageDrive(Patched("ext4", {{at + 4, Le32(0)}, {at + 108, Le32(static_cast<uint32_t>(tib >> 32))}}));
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  // With the read end closed, any write to the pipe fails.
  close(pipes[0]);
  struct sigaction ignore{}, old{};
  ignore.sa_handler = SIG_IGN;
  // SIGPIPE is ignored so the failed write returns EPIPE instead of ending the test process; the
  // old handler is restored right after.
  sigaction(SIGPIPE, &ignore, &old);
  CanSaveFiles = true;
  const auto start = std::chrono::steady_clock::now();
  const TSaveFileResult r = WriteFileData(FileOf(n, 32, tib), pipes[1], -1, tib);
  sigaction(SIGPIPE, &old, nullptr);
  close(pipes[1]);
  EXPECT_EQ(r.Error, EPIPE);
  // The first write fails, so no byte counts as written and the copy stops at once.
  EXPECT_EQ(r.BytesWritten, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
