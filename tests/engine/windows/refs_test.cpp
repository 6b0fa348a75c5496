// The ReFS reader on the volumes gen_refs.py wrote (no Linux tool makes ReFS; the generator writes the format
// forward and records where it put everything in a manifest): geometry, checkpoint references, container
// bands, object-ID table and label against the manifest, on both forms, both sector sizes and both cluster
// sizes; damaged copies (primary header, superblock, container tables); the backup-header start; crafted
// trees that must end in bounded time; and fsdump's drive list and partition search.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/sectors.h"
#include "engine/windows/refs.h"
#include "engine/windows/refs_format.h"
#include "tests/support/commands.h"
#include "tests/support/drives.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"

namespace {

namespace fs = std::filesystem;

struct Manifest {
  int Form = 0;
  int64_t Sectors = 0;
  int32_t BytesPerSector = 0;
  int32_t SectorsPerCluster = 0;
  int Major = 0, Minor = 0;
  std::vector<int64_t> Pointers;
  int64_t BandSize = 0;
  std::vector<TReFSContainerValue> Bands;
  std::vector<TReFSObjectIDValue> Objects;
  std::string Label;
  int64_t FreeSize = 0;
  std::multimap<std::string, int64_t> Physical;  // structure map: name -> physical block
};

Manifest ReadManifest(const std::string& stem) {
  Manifest m;
  std::ifstream in(testsupport::FixtureSource("refs/" + stem + ".img.manifest"));
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = testsupport::SplitTabs(line);
    if (f.empty()) continue;
    const std::string& k = f[0];
    if (k == "form") m.Form = std::stoi(f[1]);
    else if (k == "sectors") m.Sectors = std::stoll(f[1]);
    else if (k == "bytes_per_sector") m.BytesPerSector = std::stoi(f[1]);
    else if (k == "sectors_per_cluster") m.SectorsPerCluster = std::stoi(f[1]);
    else if (k == "version") m.Major = std::stoi(f[1]), m.Minor = std::stoi(f[2]);
    else if (k == "pointers")
      for (size_t i = 1; i < f.size(); ++i) m.Pointers.push_back(std::stoll(f[i]));
    else if (k == "band_size") m.BandSize = std::stoll(f[1]);
    else if (k == "band") m.Bands.push_back({std::stoll(f[1]), std::stoll(f[2])});
    else if (k == "object") m.Objects.push_back({f[3] == "deleted", std::stoll(f[1], nullptr, 16), std::stoll(f[2])});
    else if (k == "label") m.Label = f.size() > 1 ? f[1] : "";
    else if (k == "free_size") m.FreeSize = std::stoll(f[1]);
    else if (k == "map") m.Physical.emplace(f[1], std::stoll(f[3]));
  }
  return m;
}

const char* const kImages[] = {"refs3-512-4k", "refs3-4k-4k", "refs3-512-64k", "refs3-4k-64k", "refs1-512",
                               "refs1-4k"};

// A drive over a volume image whose size (in its own sectors) is known, as the drive list has it.
int AddVolume(const std::string& path, int32_t bytesPerSector) {
  TDriveInfo d;
  d.Drive = path;
  d.FileSystem = TFileSystem::fsReFS;
  d.DefaultSystem = TFileSystem::fsReFS;
  d.BytesPerSector = bytesPerSector;
  d.SectorsCount = static_cast<int64_t>(fs::file_size(path)) / bytesPerSector;
  return Drives.Add(d, false);
}

PDriveInfo DriveOf(int n) { return &Drives.List[static_cast<size_t>(n)]; }

std::string Copy(const std::string& stem, const std::string& name) {
  const std::string path = testsupport::TempDir("refs-" + name) + "/" + stem + ".img";
  fs::copy_file(testsupport::FixtureImage("refs/" + stem + ".img"), path);
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  return path;
}

void Zero(const std::string& path, int64_t offset, int64_t length) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  const std::string zeros(static_cast<size_t>(length), '\0');
  f.seekp(offset);
  f.write(zeros.data(), length);
}

int64_t ClusterBytes(const Manifest& m) { return int64_t{m.SectorsPerCluster} * m.BytesPerSector; }

void ExpectTables(const TDriveInfo& d, const Manifest& m) {
  EXPECT_EQ(d.SectorsCount, m.Sectors);
  EXPECT_EQ(d.BytesPerSector, m.BytesPerSector);
  EXPECT_EQ(d.ReFSInfo.SectorsPerCluster, m.SectorsPerCluster);
  EXPECT_EQ(d.ReFSInfo.FSMajorVersion, m.Major);
  EXPECT_EQ(d.ReFSInfo.FSMinorVersion, m.Minor);
  ASSERT_EQ(m.Pointers.size(), 13u);
  for (int i = 0; i < refs::kPointerCount; ++i)
    EXPECT_EQ(refs::GetPointer(d.ReFSInfo.Checkpoint, i), m.Pointers[static_cast<size_t>(i)]) << "pointer " << i;
  EXPECT_EQ(d.ReFSInfo.ContainerTable.BandSize, m.BandSize);
  ASSERT_EQ(d.ReFSInfo.ContainerTable.Values.size(), m.Bands.size());
  for (size_t i = 0; i < m.Bands.size(); ++i) {
    EXPECT_EQ(d.ReFSInfo.ContainerTable.Values[i].BandID, m.Bands[i].BandID);
    EXPECT_EQ(d.ReFSInfo.ContainerTable.Values[i].Offset, m.Bands[i].Offset);
  }
  ASSERT_EQ(d.ReFSInfo.ObjectIDTable.size(), m.Objects.size());
  for (size_t i = 0; i < m.Objects.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.ReFSInfo.ObjectIDTable[i].ID, m.Objects[i].ID);
    EXPECT_EQ(d.ReFSInfo.ObjectIDTable[i].Block, m.Objects[i].Block);
    EXPECT_EQ(d.ReFSInfo.ObjectIDTable[i].Deleted, m.Objects[i].Deleted);
  }
  EXPECT_EQ(d.VolumeName, m.Label);
  EXPECT_EQ(d.aFreeSize, m.FreeSize);
}

class ReFSImage : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { testsupport::ResetReaderEngine(); }
  void TearDown() override { testsupport::ResetReaderEngine(); }
  std::string Stem() const { return GetParam(); }
};

TEST_P(ReFSImage, DriveInfoEqualsManifest) {
  const Manifest m = ReadManifest(Stem());
  ASSERT_GT(m.Sectors, 0);
  const int n = AddVolume(testsupport::FixtureImage("refs/" + Stem() + ".img"), m.BytesPerSector);
  ASSERT_GE(n, 0);
  ASSERT_TRUE(ReFSReader.GetDriveInfo(DriveOf(n)));
  EXPECT_FALSE(DriveOf(n)->ReFSInfo.IsVolumeHeaderCopy);
  ExpectTables(*DriveOf(n), m);
  // The object-ID table's root is an index node over two leaves, with an older leaf still listed in its
  // free space: that one comes last, flagged.
  TReFS::TPointers pages;
  ReFSReader.CollectLeafPages(DriveOf(n), m.Pointers[0], false, false, pages, 255);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_FALSE(pages[0].Deleted);
  EXPECT_FALSE(pages[1].Deleted);
  EXPECT_TRUE(pages[2].Deleted);
  // A limit of 0 takes the root itself.
  pages.clear();
  ReFSReader.CollectLeafPages(DriveOf(n), m.Pointers[0], false, true, pages, 0);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].Deleted);
}

TEST_P(ReFSImage, PrimaryHeaderDestroyed) {
  const Manifest m = ReadManifest(Stem());
  const std::string path = Copy(Stem(), "header");
  Zero(path, 0, m.BytesPerSector);
  const int n = AddVolume(path, m.BytesPerSector);
  ASSERT_TRUE(ReFSReader.GetDriveInfo(DriveOf(n)));
  EXPECT_TRUE(DriveOf(n)->ReFSInfo.IsVolumeHeaderCopy);
  ExpectTables(*DriveOf(n), m);
  // Later calls read the last sector directly.
  EXPECT_TRUE(ReFSReader.GetDriveInfo(DriveOf(n)));
  EXPECT_TRUE(DriveOf(n)->ReFSInfo.IsVolumeHeaderCopy);
  // Without the copy as well, the drive is not ReFS and the flag ends cleared.
  Zero(path, (m.Sectors - 1) * m.BytesPerSector, m.BytesPerSector);
  CloseDevices();
  DriveOf(n)->ReFSInfo.IsVolumeHeaderCopy = false;
  EXPECT_FALSE(ReFSReader.GetDriveInfo(DriveOf(n)));
  EXPECT_FALSE(DriveOf(n)->ReFSInfo.IsVolumeHeaderCopy);
}

TEST_P(ReFSImage, SuperblockCopiesAtTheEnd) {
  const Manifest m = ReadManifest(Stem());
  const std::string path = Copy(Stem(), "superblock");
  const int64_t cluster = ClusterBytes(m);
  Zero(path, 30 * cluster, cluster);
  int n = AddVolume(path, m.BytesPerSector);
  ASSERT_TRUE(ReFSReader.GetDriveInfo(DriveOf(n)));
  ExpectTables(*DriveOf(n), m);
  // 3 clusters from the end gone too: the one 2 clusters from the end.
  Zero(path, m.Sectors * m.BytesPerSector - 3 * cluster, cluster);
  testsupport::ResetReaderEngine();
  n = AddVolume(path, m.BytesPerSector);
  ASSERT_TRUE(ReFSReader.GetDriveInfo(DriveOf(n)));
  ExpectTables(*DriveOf(n), m);
  // None left: the header still makes it ReFS, but nothing else is known.
  Zero(path, m.Sectors * m.BytesPerSector - 2 * cluster, cluster);
  testsupport::ResetReaderEngine();
  n = AddVolume(path, m.BytesPerSector);
  EXPECT_TRUE(ReFSReader.GetDriveInfo(DriveOf(n)));
  EXPECT_TRUE(DriveOf(n)->ReFSInfo.ObjectIDTable.empty());
  EXPECT_EQ(refs::GetPointer(DriveOf(n)->ReFSInfo.Checkpoint, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Generated, ReFSImage, ::testing::ValuesIn(kImages));

TEST(ReFSDamage, ContainerTables) {
  testsupport::ResetReaderEngine();
  for (const char* stem : {"refs3-512-4k", "refs3-4k-64k"}) {
    SCOPED_TRACE(stem);
    const Manifest m = ReadManifest(stem);
    const std::string path = Copy(stem, std::string("containers-") + stem);
    const int64_t cluster = ClusterBytes(m);
    // The first copy gone: the second gives the same table.
    Zero(path, m.Physical.find("container")->second * cluster, cluster);
    int n = AddVolume(path, m.BytesPerSector);
    ASSERT_TRUE(ReFSReader.GetDriveInfo(DriveOf(n)));
    ExpectTables(*DriveOf(n), m);
    // Both gone: still ReFS, but blocks cannot be placed, so no object-ID table and no label are read.
    Zero(path, m.Physical.find("container copy")->second * cluster, cluster);
    testsupport::ResetReaderEngine();
    n = AddVolume(path, m.BytesPerSector);
    EXPECT_TRUE(ReFSReader.GetDriveInfo(DriveOf(n)));
    EXPECT_TRUE(DriveOf(n)->ReFSInfo.ContainerTable.Values.empty());
    EXPECT_TRUE(DriveOf(n)->ReFSInfo.ObjectIDTable.empty());
    EXPECT_EQ(DriveOf(n)->VolumeName, "");
    EXPECT_EQ(refs::GetPointer(DriveOf(n)->ReFSInfo.Checkpoint, 0), m.Pointers[0]);
    testsupport::ResetReaderEngine();
  }
}

// Container rows are read in order: the first row's band size is the table's, and a row repeating a known
// container is ignored. The rows of refs3-512-4k's container page: index header at 80 + 0x28, rows of 176
// bytes from 0x20 after it, the key at +0x10 of each.
TEST(ReFSDamage, ContainerRowsAfterTheFirst) {
  testsupport::ResetReaderEngine();
  const Manifest m = ReadManifest("refs3-512-4k");
  const std::string path = Copy("refs3-512-4k", "container-rows");
  const int64_t cluster = ClusterBytes(m);
  for (const char* copy : {"container", "container copy"}) {
    const int64_t key = m.Physical.find(copy)->second * cluster + 80 + 0x28 + 0x20 + 0x10;
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    auto put = [&](int64_t at, int64_t v) {
      f.seekp(at);
      for (int i = 0; i < 8; ++i) f.put(static_cast<char>(v >> (8 * i)));
    };
    put(key + 176 + 152, 999);        // row 1: another band size
    put(key + 3 * 176, 1);            // row 3: container 1 again
    put(key + 3 * 176 + 144, 0x123);  // with another offset
  }
  const int n = AddVolume(path, m.BytesPerSector);
  ASSERT_TRUE(ReFSReader.GetDriveInfo(DriveOf(n)));
  const TReFSContainerTable& t = DriveOf(n)->ReFSInfo.ContainerTable;
  EXPECT_EQ(t.BandSize, m.BandSize);
  ASSERT_EQ(t.Values.size(), m.Bands.size() - 1);
  EXPECT_EQ(t.Values[1].BandID, 1);
  EXPECT_EQ(t.Values[1].Offset, m.Bands[1].Offset);
  EXPECT_EQ(TReFS::TranslateBlock(DriveOf(n), 2 * m.BandSize + 5), m.BandSize + 5);
  EXPECT_EQ(DriveOf(n)->VolumeName, m.Label);
  testsupport::ResetReaderEngine();
}

// A container row of no size under a key count of 2^32 - 1 ends the page's rows at once.
TEST(ReFSDamage, ContainerRowOfNoSize) {
  testsupport::ResetReaderEngine();
  const Manifest m = ReadManifest("refs3-512-4k");
  const std::string path = Copy("refs3-512-4k", "container-size");
  const int64_t cluster = ClusterBytes(m);
  for (const char* copy : {"container", "container copy"}) {
    const int64_t header = m.Physical.find(copy)->second * cluster + 80 + 0x28;
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(header + 20);
    f.write("\xff\xff\xff\xff", 4);
    f.seekp(header + 0x20);
    f.write("\0\0\0\0", 4);
  }
  const int n = AddVolume(path, m.BytesPerSector);
  ASSERT_TRUE(ReFSReader.GetDriveInfo(DriveOf(n)));
  ASSERT_EQ(DriveOf(n)->ReFSInfo.ContainerTable.Values.size(), 1u);
  EXPECT_EQ(DriveOf(n)->ReFSInfo.ContainerTable.Values[0].BandID, 0);
  testsupport::ResetReaderEngine();
}

TEST(ReFSDamage, LabelFromTheCopyWhenTheVolumeTableHasNone) {
  testsupport::ResetReaderEngine();
  // refs3-4k-4k keeps an empty label row in 0x500; its label comes from 0x501.
  const Manifest m = ReadManifest("refs3-4k-4k");
  ASSERT_EQ(m.Label, "Données");
  const int n = AddVolume(testsupport::FixtureImage("refs/refs3-4k-4k.img"), m.BytesPerSector);
  ASSERT_TRUE(ReFSReader.GetDriveInfo(DriveOf(n)));
  EXPECT_EQ(DriveOf(n)->VolumeName, "Données");
  int64_t block = 0;
  ASSERT_TRUE(TReFS::FindObjectBlock(DriveOf(n), refs::kVolumeInfoID, block));
  testsupport::ResetReaderEngine();
}

// The backup header at sector 1,000,063 of a volume of 1,000,000 sectors points at sector 64, where the
// primary header with the same count makes it the volume's start.
TEST(ReFSVolume, FirstSectorFromTheBackupHeader) {
  testsupport::ResetReaderEngine();
  const std::string path = testsupport::TempDir("refs-first") + "/disk.img";
  auto header = [](int64_t sectors) {
    std::string b(512, '\0');
    b.replace(3, 4, "ReFS");
    for (int i = 0; i < 8; ++i) b[24 + static_cast<size_t>(i)] = static_cast<char>(sectors >> (8 * i));
    b[33] = 2;  // 512
    b[36] = 8;
    b[40] = 3;
    return b;
  };
  {
    std::ofstream f(path, std::ios::binary);
    f.seekp(64 * 512);
    f << header(1000000);
    f.seekp(int64_t{1000063} * 512);
    f << header(1000000);
  }
  struct Case {
    int64_t primaryCount;
    int64_t sector;
    int64_t expected;
  } cases[] = {{1000000, 1000063, 64}, {999999, 1000063, 1000063}, {1000000, 999999, 999999}};
  for (const Case& c : cases) {
    {
      std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(64 * 512);
      f << header(c.primaryCount);
    }
    CloseDevices();
    TDriveInfo parent;
    parent.Drive = path;
    parent.BytesPerSector = 512;
    parent.SectorsCount = 1000064;
    TDriveInfo found;
    found.FirstSector = c.sector;
    found.SectorsCount = 1000000;
    ReFSReader.GetFirstSector(&parent, &found, c.sector);
    EXPECT_EQ(found.FirstSector, c.expected) << c.primaryCount << " " << c.sector;
  }
}

// A crafted version-1 tree: a root of level 3 whose 300 rows all name one node of level 2, whose rows all
// name one node of level 1 with 300 leaves, and a node that names itself. Each index node is read once, so
// the walk ends at once with the 300 leaves (not 300 x 300 x 300).
TEST(ReFSVolume, CraftedTreesEndInBoundedTime) {
  testsupport::ResetReaderEngine();
  const std::string path = testsupport::TempDir("refs-tree") + "/tree.img";
  constexpr int64_t kPage = 16384;
  std::vector<uint8_t> img(static_cast<size_t>(kPage * 64), 0);
  auto put = [&](int64_t at, uint64_t v, int length) {
    for (int i = 0; i < length; ++i) img[static_cast<size_t>(at + i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  // Page `block`: 48-byte header, index root of 8 bytes, index header at 56, rows of 32 bytes whose value (at
  // +16) names `child`, key index at the page's end.
  auto node = [&](int64_t block, uint8_t level, int rows, int64_t child) {
    const int64_t p = block * kPage;
    put(p, static_cast<uint64_t>(block), 8);
    put(p + 48, 8, 4);
    const int64_t h = p + 56;
    const int64_t keys = kPage - 56 - 4 * rows;
    put(h, 0x20, 4);
    img[static_cast<size_t>(h + 12)] = level;
    put(h + 16, static_cast<uint64_t>(keys), 4);
    put(h + 20, static_cast<uint64_t>(rows), 4);
    for (int i = 0; i < rows; ++i) {
      const int64_t r = 0x20 + 32 * i;
      put(h + r, 32, 4);
      put(h + r + 4, 0x10, 2);
      put(h + r + 6, 8, 2);
      put(h + r + 10, 0x10, 2);
      put(h + r + 12, 8, 2);
      put(h + r + 16, static_cast<uint64_t>(child == 0 ? 100 + i : child), 8);
      put(h + keys + 4 * i, static_cast<uint64_t>(r), 4);
    }
  };
  node(2, 3, 300, 3);
  node(3, 2, 300, 4);
  node(4, 1, 300, 0);
  node(5, 2, 300, 5);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), static_cast<long>(img.size()));
  TDriveInfo d;
  d.Drive = path;
  d.BytesPerSector = 512;
  d.SectorsCount = static_cast<int64_t>(img.size()) / 512;
  d.ReFSInfo.FSMajorVersion = 1;
  d.ReFSInfo.SectorsPerCluster = 32;
  TReFS::TPointers pages;
  ReFSReader.CollectLeafPages(&d, 2, false, false, pages, 255);
  ASSERT_EQ(pages.size(), 300u);
  EXPECT_EQ(pages.front().Block, 100);
  EXPECT_EQ(pages.back().Block, 399);
  pages.clear();
  ReFSReader.CollectLeafPages(&d, 5, false, false, pages, 255);  // level 2 naming itself: not below its level
  EXPECT_TRUE(pages.empty());
  // Level 1 adds its children unread, and skips a child of 0.
  put(4 * kPage + 56 + 0x20 + 16, 0, 8);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), static_cast<long>(img.size()));
  CloseDevices();
  pages.clear();
  ReFSReader.CollectLeafPages(&d, 4, false, false, pages, 255);
  ASSERT_EQ(pages.size(), 299u);
  EXPECT_EQ(pages.front().Block, 101);
}

// ---- fsdump ------------------------------------------------------------------------------------------------

TEST(ReFSFsdump, DrivesListTheVolume) {
  if (!fs::exists(testsupport::FsdumpPath())) GTEST_SKIP() << "fsdump is not built";
  for (const char* stem : kImages) {
    SCOPED_TRACE(stem);
    const Manifest m = ReadManifest(stem);
    const auto r = testsupport::RunFsdump(testsupport::ShellQuote(testsupport::FixtureImage(std::string("refs/") + stem + ".img")) +
                                          " --drives");
    EXPECT_EQ(r.Status, 0);
    int lines = 0;
    for (const std::string& line : testsupport::SplitLines(r.Out)) {
      const std::vector<std::string> f = testsupport::SplitTabs(line);
      if (f.size() < 10 || f[0] != "drive") continue;
      ++lines;
      EXPECT_EQ(f[4], "ReFS");
      EXPECT_EQ(f[5], "0");
      EXPECT_EQ(f[6], std::to_string(m.BytesPerSector));
      EXPECT_EQ(f[7], std::to_string(m.Sectors));
    }
    EXPECT_EQ(lines, 1);
  }
}

// The volume inside a disk without a partition table, 1 MiB in: found once, at its start; its backup header
// in its last sector adds nothing.
TEST(ReFSFsdump, SearchFindsTheVolumeOnce) {
  if (!fs::exists(testsupport::FsdumpPath())) GTEST_SKIP() << "fsdump is not built";
  const Manifest m = ReadManifest("refs3-512-4k");
  const std::string disk = testsupport::TempDir("refs-search") + "/disk.img";
  {
    std::ifstream in(testsupport::FixtureImage("refs/refs3-512-4k.img"), std::ios::binary);
    std::ofstream out(disk, std::ios::binary);
    out << std::string(2048 * 512, '\0') << in.rdbuf() << std::string(2048 * 512, '\0');
  }
  const auto r = testsupport::RunFsdump(testsupport::ShellQuote(disk) + " --search refs");
  ASSERT_EQ(r.Status, 0);
  std::set<std::string> drives;
  int found = 0;
  for (const std::string& line : testsupport::SplitLines(r.Out)) {
    const std::vector<std::string> f = testsupport::SplitTabs(line);
    if (f.size() != 6 || f[0] != "found") continue;
    ++found;
    drives.insert(f[1]);
    EXPECT_EQ(f[2], "ReFS");
    EXPECT_EQ(f[3], "2048");
    EXPECT_EQ(f[4], std::to_string(m.Sectors));
    EXPECT_NE(f[5].find(m.Label), std::string::npos) << f[5];
  }
  EXPECT_GE(found, 1);
  EXPECT_EQ(drives.size(), 1u);
}

}  // namespace
