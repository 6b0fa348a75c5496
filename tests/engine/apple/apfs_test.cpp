// The APFS container layer on containers made by mkapfs and written by the Linux APFS module
// (tests/fixtures/apfs/make_apfs.sh), compared with what pstat and fsapfsinfo saw in them; on copies of
// them with patched superblocks (their checksums recomputed, so other readers would accept them too); and
// on small hand-built trees for the damage no tool writes.
#include "engine/apple/apfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/volumes/detect.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kBlock = 4096;

void ResetEngine() {
  Drives.List.clear();
  CloseDevices();
  ResetLastFailedRead();
  APFSReader.ClearVisitedSets();
}

int OpenImageDrive(const std::string& path, int64_t firstSector = 0, int64_t sectors = 0) {
  TDriveInfo d;
  d.Drive = path;
  d.DriveTypes = TDriveTypes{TDriveType::dtVolume};
  d.FileSystem = TFileSystem::fsAPFS;
  d.FirstSector = firstSector;
  d.SectorsCount = sectors;
  return Drives.Add(d, false);
}

std::string UUIDText(const TUUID& u) {
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < u.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[u[i] >> 4];
    s += hex[u[i] & 15];
  }
  return s;
}

// The first number after `label` in a saved oracle output.
int64_t OracleNumber(const std::string& text, const std::string& label) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(label + R"(\s*(\d+))"))) return -1;
  return std::stoll(m[1].str());
}

std::string Oracle(const std::string& name) {
  return testsupport::ReadWholeFile(testsupport::FixtureSource("apfs/" + name));
}

// A writable copy of an image with bytes patched into container blocks; each patched block's Fletcher-64
// checksum is written anew.
struct BlockPatch {
  int64_t Block;
  int64_t Offset;
  std::vector<uint8_t> Bytes;
};
std::string PatchedCopy(const std::string& image, const std::string& name, const std::vector<BlockPatch>& patches,
                        int64_t firstSector = 0) {
  const std::string copy = testsupport::TempDir(name) + "/" + fs::path(image).filename().string();
  {
    // The containers are mostly zeros: the copy leaves them as holes.
    std::ifstream in(image, std::ios::binary);
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(1 << 20), zeros(1 << 20);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
      const std::streamsize got = in.gcount();
      if (std::memcmp(chunk.data(), zeros.data(), static_cast<size_t>(got)) == 0)
        out.seekp(got, std::ios::cur);
      else
        out.write(chunk.data(), got);
    }
  }
  fs::resize_file(copy, fs::file_size(image));
  std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
  for (const BlockPatch& p : patches) {
    std::vector<uint8_t> block(kBlock);
    const int64_t at = firstSector * 512 + p.Block * kBlock;
    f.seekg(at);
    f.read(reinterpret_cast<char*>(block.data()), kBlock);
    std::memcpy(block.data() + p.Offset, p.Bytes.data(), p.Bytes.size());
    const uint64_t sum = apfs::Fletcher64(block.data(), block.size());
    std::memcpy(block.data(), &sum, 8);
    f.seekp(at);
    f.write(reinterpret_cast<const char*>(block.data()), kBlock);
  }
  return copy;
}

std::vector<uint8_t> U64(uint64_t v) {
  std::vector<uint8_t> b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

class ApfsContainer : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngine();
    RegisterAPFSReader();
    CanAnalyse = true;
    OnGetEngineText = [](const std::string& section, int index) -> std::string {
      if (section == "e_Drives" && index == 41) return "No volumes";
      if (section == "e_Drives" && index == 42) return "%d volumes";
      return {};
    };
  }
  void TearDown() override {
    OnGetEngineText = nullptr;
    PumpEventsHook = nullptr;
    CanAnalyse = true;
    ResetEngine();
  }
};

// ---- Real containers against pstat and fsapfsinfo ----

struct RealCase {
  const char* name;
  const char* oracle;  // stem of the saved oracle outputs
  const char* image;
  int64_t firstSector;
};

class ApfsReal : public ApfsContainer, public ::testing::WithParamInterface<RealCase> {};

TEST_P(ApfsReal, ContainerAndVolumeEqualTheOracles) {
  const RealCase& c = GetParam();
  const std::string pstat = Oracle(std::string(c.oracle) + ".pstat");
  const std::string info = Oracle(std::string(c.oracle) + ".fsapfsinfo");
  const std::string entries = Oracle(std::string(c.oracle) + ".entries");
  const int n = OpenImageDrive(testsupport::FixtureImage(c.image), c.firstSector, 1048576);
  TDriveInfo& d = Drives.List[n];
  ASSERT_TRUE(APFSReader.GetDriveInfo(&d));
  const TAPFSInfo& a = d.APFSInfo;
  EXPECT_FALSE(a.IsContainerBroken);
  EXPECT_EQ(a.BlockSize, OracleNumber(pstat, "Block Size:"));
  EXPECT_EQ(a.TotalBlockCount, OracleNumber(pstat, "Number of Blocks:"));
  EXPECT_NE(pstat.find("Container " + UUIDText(a.UUID) + "\n"), std::string::npos) << UUIDText(a.UUID);
  EXPECT_NE(info.find("Identifier\t\t\t: " + UUIDText(a.UUID)), std::string::npos);
  ASSERT_EQ(a.Volumes.size(), 1u);
  EXPECT_NE(info.find("Number of volumes\t\t: 1"), std::string::npos);
  const TAPFSVolume& v = a.Volumes[0];
  EXPECT_EQ(v.VolumeName, "KAPFS");
  EXPECT_NE(pstat.find("Name (Role): " + v.VolumeName + " "), std::string::npos);
  EXPECT_NE(info.find("Name\t\t\t\t: " + v.VolumeName), std::string::npos);
  EXPECT_NE(pstat.find("Volume " + UUIDText(v.UUID)), std::string::npos) << UUIDText(v.UUID);
  EXPECT_EQ(v.ID, OracleNumber(pstat, "APSB oid:"));
  EXPECT_EQ(v.SuperBlockSector * 512 / a.BlockSize, OracleNumber(pstat, "APSB Block Number:"));
  EXPECT_EQ(v.AllocBlockCount * a.BlockSize, OracleNumber(pstat, "Capacity Consumed:"));
  EXPECT_FALSE(v.Encrypted);
  // fsapfsinfo -E all lists every inode: regular files, and folders besides the root and private-dir.
  const auto count = [&](const std::string& mode) {
    int64_t k = 0;
    for (size_t at = entries.find(mode); at != std::string::npos; at = entries.find(mode, at + 1)) ++k;
    return k;
  };
  EXPECT_EQ(v.FilesCount, count("File mode\t\t: -"));
  EXPECT_EQ(v.FoldersCount, count("File mode\t\t: d") - 2);
  // The free size counts what the volumes have not allocated from the container's capacity.
  EXPECT_EQ(d.aFreeSize, OracleNumber(pstat, "Capacity Ceiling \\(Size\\):") - OracleNumber(pstat, "Capacity Consumed:"));
  // The copy taken is the newest: its transaction id is the one pstat reports.
  uint32_t blockSize = 0;
  const TAPFS::TChpDataAreas copies = APFSReader.CollectSuperblockCopies(&d, blockSize);
  ASSERT_FALSE(copies.empty());
  EXPECT_EQ(copies.front().ID, OracleNumber(pstat, "NX xid:"));
  EXPECT_EQ(copies.front().SectorNumber, 0);  // block 0 and the area's newest copy share it; block 0 is met first
  for (size_t i = 1; i < copies.size(); ++i) EXPECT_LT(copies[i].ID, copies[i - 1].ID);
  // The container's and the volume's object maps are object-map objects (type 11, physical).
  for (int64_t block : {a.MapID, v.MapID}) {
    TByteDynArray buf(512);
    ASSERT_EQ(ReadSectors(&d, d.FirstSector + APFSReader.BlockToSector(&d, block), 1, buf), 512u);
    apfs::ObjectHeader h;
    ASSERT_TRUE(apfs::ReadObjectHeader(buf.data(), buf.size(), 0, h));
    EXPECT_EQ(h.Type, apfs::kTypeObjectMap);
    EXPECT_TRUE(h.Storage.Has(apfs::TStorage::Physical));
  }
  EXPECT_EQ(APFSReader.GetContainerCaption(&d), "KAPFS");
}

TEST_P(ApfsReal, StructureMapEqualsTheSuperblocks) {
  const RealCase& c = GetParam();
  const int n = OpenImageDrive(testsupport::FixtureImage(c.image), c.firstSector, 1048576);
  TDriveInfo& d = Drives.List[n];
  ASSERT_TRUE(APFSReader.GetDriveInfo(&d));
  TAPFSStructure map;
  APFSReader.FillStructure(&d, map);
  EXPECT_EQ(map.Container.Superblock, 0);
  EXPECT_EQ(map.Container.ObjectMap, d.APFSInfo.MapID);
  EXPECT_EQ(map.Container.CheckpointDescriptor, 1);
  EXPECT_EQ(map.Container.CheckpointData, 65);
  ASSERT_EQ(map.Volumes.size(), 1u);
  const TAPFSVolumeStructure& v = map.Volumes[0];
  EXPECT_EQ(v.Superblock, OracleNumber(Oracle(std::string(c.oracle) + ".pstat"), "APSB Block Number:"));
  EXPECT_EQ(v.ObjectMap, d.APFSInfo.Volumes[0].MapID);
  EXPECT_GT(v.ExtentTree, 0);
  EXPECT_GT(v.SnapshotTree, 0);
  EXPECT_EQ(v.VolumeName, "KAPFS");
}

const RealCase kReal[] = {{"apfs", "apfs", "apfs/apfs.img", 0}, {"apfs_gpt", "apfs-gpt", "apfs/apfs-gpt.img", 2048}};
INSTANTIATE_TEST_SUITE_P(Fixtures, ApfsReal, ::testing::ValuesIn(kReal),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Derived copies of the container superblock ----

struct CopyCase {
  const char* name;
  std::vector<BlockPatch> patches;
  int64_t takenSector;  // sector of the copy the drive is opened from
  bool patchedUUID;     // whether the drive carries the UUID patched into block 0
  size_t volumes;
};

class ApfsCopies : public ApfsContainer, public ::testing::WithParamInterface<CopyCase> {};

// Block 0 gets the UUID 0xEE... in every case, so the test can tell which copy was taken.
TEST_P(ApfsCopies, TheNewestCopyWithVolumesIsTaken) {
  const CopyCase& c = GetParam();
  std::vector<BlockPatch> patches = c.patches;
  patches.push_back({0, 72, std::vector<uint8_t>(16, 0xEE)});
  const std::string image = PatchedCopy(testsupport::FixtureImage("apfs/apfs.img"), c.name, patches);
  const int n = OpenImageDrive(image);
  TDriveInfo& d = Drives.List[n];
  uint32_t blockSize = 0;
  const TAPFS::TChpDataAreas copies = APFSReader.CollectSuperblockCopies(&d, blockSize);
  ASSERT_TRUE(APFSReader.GetDriveInfo(&d));
  EXPECT_EQ(blockSize, kBlock);
  TUUID patched;
  patched.fill(0xEE);
  EXPECT_EQ(d.APFSInfo.UUID == patched, c.patchedUUID);
  EXPECT_EQ(d.APFSInfo.Volumes.size(), c.volumes);
  // The newest copy with volumes; the drive shows it through its UUID.
  bool found = false;
  for (const TAPFS::TChpDataArea& copy : copies) {
    if (copy.SectorNumber == c.takenSector) found = true;
    if (copy.SectorNumber == c.takenSector) break;
  }
  EXPECT_TRUE(found);
}

const CopyCase kCopies[] = {
    // Block 0 older than the area's newest copy (transaction 15 at block 30): the area copy wins.
    {"older_block0", {{0, 16, U64(2)}}, 240, false, 1},
    // Block 0 newer but listing no volume: passed over for the area's newest copy.
    {"newest_without_volumes", {{0, 16, U64(99)}, {0, 184, U64(0)}}, 240, false, 1},
    // Block 0 and the area's newest copy share transaction 15: block 0, met first, is kept.
    {"same_id_first_met", {}, 0, true, 1},
    // A volume-list entry the object map does not know is skipped; the known one still loads.
    {"unknown_volume_id", {{0, 184, U64(9999)}, {0, 192, U64(1026)}}, 0, true, 1},
};
INSTANTIATE_TEST_SUITE_P(Derived, ApfsCopies, ::testing::ValuesIn(kCopies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApfsContainer, ADescriptorAreaListedByATreeIsScanned) {
  // Block 0 (made older) points at a tree instead of its contiguous area: a root leaf at free block 6060
  // whose entries are runs (first block, count): the real area, a run far longer than the container and
  // a run beyond it. Only the container's blocks are read; the area's newest copy is found through it.
  std::vector<uint8_t> node(kBlock, 0);
  auto put = [&](size_t at, uint64_t v, size_t bytes) { std::memcpy(node.data() + at, &v, bytes); };
  put(24, 2, 1);  // type: root node
  put(32, 1 | 2, 2);
  put(36, 3, 4);
  put(42, 3 * 8, 2);  // table length: three variable-size slots
  const uint64_t runs[3][2] = {{1, 64}, {1, uint64_t{1} << 40}, {200000, 64}};
  for (int i = 0; i < 3; ++i) {
    const uint64_t slot = (uint64_t{8} << 16) | (uint64_t{16} * i);  // key offset, key length 8
    put(56 + 8 * i, slot, 4);
    put(56 + 8 * i + 4, (uint64_t{16} << 16) | (uint64_t{16} * (i + 1)), 4);  // value offset, length 16
    put(kBlock - 40 - 16 * (i + 1), runs[i][0], 8);
    put(kBlock - 40 - 16 * (i + 1) + 8, runs[i][1], 8);
  }
  std::vector<uint8_t> count(4);
  const uint32_t treeFlag = 0x80000000u | 1;
  std::memcpy(count.data(), &treeFlag, 4);
  const std::string image = PatchedCopy(testsupport::FixtureImage("apfs/apfs.img"), "area_tree",
                                        {{6060, 0, node}, {0, 104, count}, {0, 112, U64(6060)}, {0, 16, U64(14)}});
  const int n = OpenImageDrive(image);
  TDriveInfo& d = Drives.List[n];
  uint32_t blockSize = 0;
  const TAPFS::TChpDataAreas copies = APFSReader.CollectSuperblockCopies(&d, blockSize);
  ASSERT_EQ(copies.size(), 15u);
  EXPECT_EQ(copies.front().ID, 15);
  EXPECT_EQ(copies.front().SectorNumber, 30 * 8);
  ASSERT_TRUE(APFSReader.GetDriveInfo(&d));
  EXPECT_EQ(d.APFSInfo.Volumes.size(), 1u);
}

TEST_F(ApfsContainer, NoCopyWithVolumesTakesTheNewestThatParses) {
  // Every copy's volume list emptied: block 0 (transaction 15, met first) is taken, without volumes.
  std::vector<BlockPatch> patches = {{0, 184, U64(0)}, {0, 72, std::vector<uint8_t>(16, 0xEE)}};
  for (int64_t b = 2; b <= 30; b += 2) patches.push_back({b, 184, U64(0)});
  const int n = OpenImageDrive(PatchedCopy(testsupport::FixtureImage("apfs/apfs.img"), "no_volumes", patches));
  TDriveInfo& d = Drives.List[n];
  ASSERT_TRUE(APFSReader.GetDriveInfo(&d));
  EXPECT_TRUE(d.APFSInfo.Volumes.empty());
  EXPECT_EQ(d.APFSInfo.UUID[0], 0xEE);
  EXPECT_EQ(APFSReader.GetContainerCaption(&d), "No volumes");
  EXPECT_EQ(d.aFreeSize, d.SectorsCount * 512);
}

TEST_F(ApfsContainer, ALoneVolumeSuperblockIsABrokenContainerNeverReRead) {
  // The volume superblock alone at the start of a drive (its container superblock lost).
  const std::string image = testsupport::FixtureImage("apfs/apfs.img");
  std::vector<uint8_t> apsb(kBlock);
  {
    std::ifstream in(image, std::ios::binary);
    in.seekg(98313 * int64_t{kBlock});
    in.read(reinterpret_cast<char*>(apsb.data()), kBlock);
  }
  const std::string lone = testsupport::TempDir("lone") + "/lone.img";
  {
    std::ofstream out(lone, std::ios::binary);
    out.write(reinterpret_cast<const char*>(apsb.data()), kBlock);
  }
  const int n = OpenImageDrive(lone);
  TDriveInfo& d = Drives.List[n];
  ASSERT_TRUE(APFSReader.GetDriveInfo(&d));
  EXPECT_TRUE(d.APFSInfo.IsContainerBroken);
  EXPECT_EQ(d.APFSInfo.BlockSize, kBlock);
  ASSERT_EQ(d.APFSInfo.Volumes.size(), 1u);
  EXPECT_EQ(d.APFSInfo.TotalBlockCount, d.APFSInfo.Volumes[0].AllocBlockCount);
  EXPECT_EQ(d.APFSInfo.Volumes[0].SuperBlockSector, 0);
  EXPECT_EQ(d.APFSInfo.Volumes[0].VolumeName, "KAPFS");
  // Opened again, the broken container is taken as it is: nothing is read (the file is gone).
  fs::remove(lone);
  CloseDevices();
  ResetLastFailedRead();
  EXPECT_TRUE(APFSReader.GetDriveInfo(&d));
  EXPECT_EQ(d.APFSInfo.Volumes.size(), 1u);
  // Its structure map: no container part, its volume in place.
  TAPFSStructure map;
  d.Drive = image;
  d.FirstSector = 98313 * 8;
  APFSReader.FillStructure(&d, map);
  EXPECT_EQ(map.Container.ObjectMap, 0);
  EXPECT_EQ(map.Container.CheckpointDescriptor, 0);
  ASSERT_EQ(map.Volumes.size(), 1u);
  EXPECT_EQ(map.Volumes[0].Superblock, 0);
  EXPECT_GT(map.Volumes[0].ObjectMap, 0);
  EXPECT_EQ(map.Volumes[0].VolumeName, "KAPFS");
}

// ---- Buffers ----

// A container superblock of `blockSize`-byte blocks in a 4096-byte buffer.
TByteDynArray ContainerBuffer(uint32_t blockSize, uint8_t type = 1) {
  TByteDynArray b(4096);
  b[24] = type;
  std::memcpy(&b[32], "NXSB", 4);
  std::memcpy(&b[36], &blockSize, 4);
  const int64_t count = 100;
  std::memcpy(&b[40], &count, 8);
  return b;
}

TByteDynArray VolumeBuffer(int64_t alloc, int64_t map, int64_t root, uint64_t flags = 0) {
  TByteDynArray b(4096);
  b[24] = 13;
  std::memcpy(&b[32], "APSB", 4);
  std::memcpy(&b[88], &alloc, 8);
  std::memcpy(&b[128], &map, 8);
  std::memcpy(&b[136], &root, 8);
  std::memcpy(&b[264], &flags, 8);
  std::memcpy(&b[704], "Macintosh HD", 12);
  return b;
}

TEST_F(ApfsContainer, RecognisesContainersAndVolumesFromABuffer) {
  struct Case {
    const char* what;
    TByteDynArray buf;
    bool accepted;
    bool broken;
  };
  TByteDynArray both = ContainerBuffer(4096, 2);  // "NXSB" but the wrong type, over a valid volume
  const TByteDynArray volume = VolumeBuffer(10, 5, 6);
  std::memcpy(&both[0], &volume[0], 32);
  std::memcpy(&both[88], &volume[88], 4096 - 88);
  std::memcpy(&both[32], "APSB", 4);
  const Case cases[] = {
      {"container", ContainerBuffer(4096), true, false},
      {"wrong type", ContainerBuffer(4096, 2), false, false},
      {"block size 0", ContainerBuffer(0), false, false},
      {"block size not a sector multiple", ContainerBuffer(4100), false, false},
      {"block size beyond 64 KiB", ContainerBuffer(1 << 20), false, false},
      {"volume", VolumeBuffer(10, 5, 6), true, true},
      {"volume without root", VolumeBuffer(10, 5, 0), false, false},
      {"volume without map", VolumeBuffer(10, 0, 6), false, false},
      {"volume without blocks", VolumeBuffer(0, 5, 6), false, false},
      {"volume where a container type is wrong", both, true, true},
      {"short buffer", TByteDynArray(20), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(APFSReader.IsPartition(c.buf, 0), c.accepted);
    TDriveInfo d;
    d.BytesPerSector = 512;
    EXPECT_EQ(APFSReader.GetDriveInfo(&d, c.buf, 0), c.accepted);
    EXPECT_EQ(d.APFSInfo.IsContainerBroken, c.broken);
    if (c.broken) {
      EXPECT_EQ(d.APFSInfo.BlockSize, 4096u);
      EXPECT_EQ(d.APFSInfo.TotalBlockCount, 10);
      EXPECT_EQ(d.SectorsCount, 80);
    }
  }
  // Encryption is bit 3 of the volume flags.
  TAPFSVolume v;
  ASSERT_TRUE(APFSReader.ParseVolumeSuperblock(VolumeBuffer(10, 5, 6, 8), 0, 7, v));
  EXPECT_TRUE(v.Encrypted);
  EXPECT_EQ(v.SuperBlockSector, 7);
  EXPECT_EQ(v.VolumeName, "Macintosh HD");
  ASSERT_TRUE(APFSReader.ParseVolumeSuperblock(VolumeBuffer(10, 5, 6, 1), 0, 7, v));
  EXPECT_FALSE(v.Encrypted);
}

TEST_F(ApfsContainer, CaptionsAndUUIDs) {
  TDriveInfo d;
  EXPECT_EQ(APFSReader.GetContainerCaption(&d), "No volumes");
  d.APFSInfo.Volumes.resize(1);
  EXPECT_EQ(APFSReader.GetContainerCaption(&d), "1 volumes");
  d.APFSInfo.Volumes[0].VolumeName = "Data";
  EXPECT_EQ(APFSReader.GetContainerCaption(&d), "Data");
  d.APFSInfo.Volumes.resize(2);
  EXPECT_EQ(APFSReader.GetContainerCaption(&d), "2 volumes");
  EXPECT_EQ(DriveLayers().APFSContainerCaption(d), "2 volumes");

  const uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 3}, c[] = {1, 2}, zero[] = {0, 0};
  EXPECT_TRUE(TAPFS::IsSameUUID(a, b));
  EXPECT_FALSE(TAPFS::IsSameUUID(a, c));
  EXPECT_TRUE(TAPFS::IsSameUUID({}, {}));
  EXPECT_TRUE(TAPFS::IsEmptyUUID(zero));
  EXPECT_TRUE(TAPFS::IsEmptyUUID({}));
  EXPECT_FALSE(TAPFS::IsEmptyUUID(a));
}

TEST_F(ApfsContainer, StructureMapBlockOfAVolumeAtSector40968) {
  TDriveInfo d;
  d.Drive = testsupport::FixtureImage("apfs/apfs.img");
  d.BytesPerSector = 512;
  d.APFSInfo.BlockSize = 4096;
  TAPFSVolume v;
  v.SuperBlockSector = 40968;
  d.APFSInfo.Volumes = {v, v};
  d.APFSInfo.Volumes[1].SuperBlockSector = 98313 * 8;
  d.APFSInfo.Volumes[1].VolumeName = "KAPFS";
  TAPFSStructure map;
  APFSReader.FillStructure(&d, map);
  ASSERT_EQ(map.Volumes.size(), 2u);
  // Sector 40,968 holds no volume superblock in this image: its entry stays zero, in its place.
  EXPECT_EQ(map.Volumes[0].Superblock, 0);
  EXPECT_EQ(map.Volumes[0].VolumeName, "");
  EXPECT_EQ(map.Volumes[1].Superblock, 98313);
  // With a volume superblock there, the block is 40,968 × 512 ÷ 4096.
  const std::string image = PatchedCopy(d.Drive, "at40968", {});
  {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> apsb(kBlock);
    f.seekg(98313 * int64_t{kBlock});
    f.read(apsb.data(), kBlock);
    f.seekp(40968 * 512);
    f.write(apsb.data(), kBlock);
  }
  d.Drive = image;
  CloseDevices();
  APFSReader.FillStructure(&d, map);
  EXPECT_EQ(map.Volumes[0].Superblock, 5121);
}

// ---- Object maps and tree walks on hand-built nodes ----

// A drive of 64 blocks of 4096 bytes in a temporary file, filled node by node.
class ApfsTrees : public ApfsContainer {
 protected:
  void SetUp() override {
    ApfsContainer::SetUp();
    path_ = testsupport::TempDir("trees") + "/trees.img";
    image_.assign(64 * kBlock, 0);
  }
  // A node at `block`: type 2 (root, with tree information) or 3, `level`, entries of 16-byte keys and
  // values (fixed size) or of the given sizes.
  void Node(int64_t block, bool root, uint16_t level, const std::vector<std::pair<std::vector<uint8_t>,
            std::vector<uint8_t>>>& entries, bool physical = true, uint32_t subtype = 11) {
    uint8_t* b = image_.data() + block * kBlock;
    std::memset(b, 0, kBlock);
    b[24] = root ? 2 : 3;
    b[27] = 0x40;
    b[28] = static_cast<uint8_t>(subtype);
    uint16_t flags = 4 | (root ? 1 : 0) | (level == 0 ? 2 : 0);
    std::memcpy(b + 32, &flags, 2);
    std::memcpy(b + 34, &level, 2);
    const uint32_t count = static_cast<uint32_t>(entries.size());
    std::memcpy(b + 36, &count, 4);
    const uint16_t tocLength = static_cast<uint16_t>(4 * count);
    std::memcpy(b + 42, &tocLength, 2);
    const int64_t keyStart = 56 + tocLength;
    const int64_t valueEnd = root ? kBlock - 40 : kBlock;
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t k = static_cast<uint16_t>(16 * i), v = static_cast<uint16_t>(16 * (i + 1));
      std::memcpy(b + 56 + 4 * i, &k, 2);
      std::memcpy(b + 56 + 4 * i + 2, &v, 2);
      std::memcpy(b + keyStart + k, entries[i].first.data(), entries[i].first.size());
      std::memcpy(b + valueEnd - v, entries[i].second.data(), entries[i].second.size());
    }
    if (root) {
      const uint32_t treeFlags = physical ? 0x10 : 0, size = 16;
      std::memcpy(b + kBlock - 40, &treeFlags, 4);
      std::memcpy(b + kBlock - 32, &size, 4);
      std::memcpy(b + kBlock - 28, &size, 4);
    }
  }
  static std::vector<uint8_t> Key(uint64_t oid, uint64_t xid) {
    std::vector<uint8_t> k = U64(oid), x = U64(xid);
    k.insert(k.end(), x.begin(), x.end());
    return k;
  }
  static std::vector<uint8_t> MapValue(uint64_t address) {
    std::vector<uint8_t> v(8, 0), a = U64(address);
    v[5] = 0x10;  // size 4096
    v.insert(v.end(), a.begin(), a.end());
    return v;
  }
  static std::vector<uint8_t> Child(uint64_t block) {
    std::vector<uint8_t> v = U64(block);
    v.resize(16);
    return v;
  }
  int Open() {
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(image_.data()),
                                                 static_cast<std::streamsize>(image_.size()));
    TDriveInfo d;
    d.Drive = path_;
    d.BytesPerSector = 512;
    d.SectorsCount = 64 * 8;
    d.APFSInfo.BlockSize = kBlock;
    d.APFSInfo.TotalBlockCount = 64;
    return Drives.Add(d, false);
  }
  void ObjectMapObject(int64_t block, int64_t tree) {
    uint8_t* b = image_.data() + block * kBlock;
    b[24] = 11;
    b[27] = 0x40;
    std::memcpy(b + 48, &tree, 8);
  }
  std::string path_;
  std::vector<uint8_t> image_;
};

TEST_F(ApfsTrees, ObjectMapWithALoopIsReadOnceAndSorted) {
  // Root (level 2) → index (level 1) → two leaves; the index also points at itself and at the root.
  ObjectMapObject(1, 2);
  Node(2, true, 2, {{Key(0, 0), Child(3)}});
  Node(3, false, 1, {{Key(0, 0), Child(4)}, {Key(0, 0), Child(3)}, {Key(0, 0), Child(2)}, {Key(0, 0), Child(5)}});
  Node(4, false, 0, {{Key(1030, 9), MapValue(40)}, {Key(1026, 3), MapValue(41)}});
  Node(5, false, 0, {{Key(1026, 1), MapValue(42)}, {Key(1026, 7), MapValue(43)}});
  TDriveInfo& d = Drives.List[Open()];
  APFSReader.NodeReads = 0;
  const TAPFS::TMap map = APFSReader.ReadObjectMap(&d, 1);
  EXPECT_EQ(APFSReader.NodeReads, 4);
  ASSERT_EQ(map.size(), 4u);
  const TAPFS::TMap v = TAPFS::GetObjectVersions(1026, map);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].TransactionID, 1);
  EXPECT_EQ(v[1].TransactionID, 3);
  EXPECT_EQ(v[2].TransactionID, 7);
  EXPECT_EQ(v[2].Address, 43);
  EXPECT_EQ(v[2].Size, 4096u);
  EXPECT_TRUE(TAPFS::GetObjectVersions(1, map).empty());
  EXPECT_EQ(TAPFS::GetObjectVersions(1030, map).size(), 1u);
}

TEST_F(ApfsTrees, AVolumeIsReadFromItsNewestTranslation) {
  // The container map keeps two translations of volume 1026: the older superblock is a superseded state.
  const TByteDynArray container = ContainerBuffer(kBlock);
  std::memcpy(image_.data(), container.data(), container.size());
  const int64_t count = 64, map = 1, volume = 1026;
  std::memcpy(image_.data() + 40, &count, 8);
  std::memcpy(image_.data() + 160, &map, 8);
  std::memcpy(image_.data() + 184, &volume, 8);
  ObjectMapObject(1, 2);
  Node(2, true, 0, {{Key(1026, 1), MapValue(40)}, {Key(1026, 5), MapValue(41)}});
  for (int64_t b : {40, 41}) {
    const TByteDynArray v = VolumeBuffer(10, 5, 6);
    std::memcpy(image_.data() + b * kBlock, v.data(), v.size());
    std::memcpy(image_.data() + b * kBlock + 704, b == 40 ? "Old\0" : "New\0", 4);
  }
  const int n = Open();
  TDriveInfo& d = Drives.List[n];
  d.APFSInfo = TAPFSInfo();
  ASSERT_TRUE(APFSReader.GetDriveInfo(&d));
  ASSERT_EQ(d.APFSInfo.Volumes.size(), 1u);
  EXPECT_EQ(d.APFSInfo.Volumes[0].VolumeName, "New");
  EXPECT_EQ(d.APFSInfo.Volumes[0].SuperBlockSector, 41 * 8);
  EXPECT_EQ(APFSReader.GetContainerCaption(&d), "New");
}

TEST_F(ApfsTrees, ObjectMapTreeOutsideTheContainerIsEmpty) {
  Node(2, true, 0, {{Key(1026, 1), MapValue(40)}});
  for (int64_t tree : {int64_t{64}, int64_t{-1}, int64_t{2}}) {
    SCOPED_TRACE(tree);
    ObjectMapObject(1, tree);
    ResetEngine();
    TDriveInfo& d = Drives.List[Open()];
    EXPECT_EQ(APFSReader.ReadObjectMap(&d, 1).size(), tree == 2 ? 1u : 0u);
  }
  // A block that is not an object map gives no map either.
  ResetEngine();
  image_[1 * kBlock + 24] = 13;
  TDriveInfo& d = Drives.List[Open()];
  EXPECT_TRUE(APFSReader.ReadObjectMap(&d, 1).empty());
}

TEST_F(ApfsTrees, VirtualChildrenAreWalkedNewestFirstOlderOnesDeleted) {
  // A virtual tree: the root's child 500 has three versions in the map; the newest leaf also points back.
  Node(10, true, 1, {{Key(0, 0), Child(500)}, {Key(0, 0), Child(10)}}, false, 14);
  for (int64_t b : {20, 21, 22}) Node(b, false, 0, {{Key(1, 1), Child(0)}}, false, 14);
  const TAPFS::TMap map = {{10, 1, 10, 4096}, {500, 1, 20, 4096}, {500, 2, 21, 4096}, {500, 3, 22, 4096}};
  TDriveInfo& d = Drives.List[Open()];
  APFSReader.PushVisitedSet();
  std::vector<std::pair<int64_t, bool>> leaves;
  apfs::TreeInfo info;
  APFSReader.WalkTreeNode(&d, map, 10, false, 32, false, false, info, [&](const TAPFS::TLeaf& leaf) {
    leaves.emplace_back(leaf.Address, leaf.Deleted);
    EXPECT_EQ(leaf.Node.Entries.size(), 1u);
  });
  EXPECT_EQ(leaves, (std::vector<std::pair<int64_t, bool>>{{22, false}, {21, true}, {20, true}}));
  // The same walk again in the same visited set reads nothing twice.
  leaves.clear();
  APFSReader.WalkTreeNode(&d, map, 10, false, 32, false, false, info,
                          [&](const TAPFS::TLeaf& leaf) { leaves.emplace_back(leaf.Address, leaf.Deleted); });
  EXPECT_TRUE(leaves.empty());
}

TEST_F(ApfsTrees, PhysicalIndexPointingAtItselfOrItsParentIsReadOnce) {
  Node(10, true, 2, {{Key(0, 0), Child(11)}, {Key(0, 0), Child(10)}});
  Node(11, false, 1, {{Key(0, 0), Child(11)}, {Key(0, 0), Child(10)}, {Key(0, 0), Child(12)}});
  Node(12, false, 0, {{Key(1, 1), Child(0)}});
  TDriveInfo& d = Drives.List[Open()];
  APFSReader.NodeReads = 0;
  int leaves = 0;
  apfs::TreeInfo info;
  // Without a visited set of the caller's, the walk keeps one of its own.
  APFSReader.WalkTreeNode(&d, {}, 10, false, 32, false, false, info, [&](const TAPFS::TLeaf& leaf) {
    ++leaves;
    EXPECT_FALSE(leaf.Deleted);
  });
  EXPECT_EQ(leaves, 1);
  EXPECT_EQ(APFSReader.NodeReads, 3);
  EXPECT_TRUE(info.Flags.Has(apfs::TTreeFlag::Physical));
}

TEST_F(ApfsTrees, TableOfContentsAndEntriesStayInsideTheBlock) {
  Node(2, false, 0, {{Key(1, 1), MapValue(3)}, {Key(2, 1), MapValue(4)}, {Key(3, 1), MapValue(5)}});
  uint8_t* b = image_.data() + 2 * kBlock;
  // The node claims five entries; its table holds three slots, so only those are read.
  const uint32_t claimed = 5;
  std::memcpy(b + 36, &claimed, 4);
  // The second slot's value offset points before the keys' start: that entry is left out.
  const uint16_t far = 4090;
  std::memcpy(b + 56 + 4 + 2, &far, 2);
  apfs::TreeInfo info{{}, 16, 16};
  apfs::Node node;
  ASSERT_TRUE(apfs::ReadNode(b, kBlock, 32, info, node));
  ASSERT_EQ(node.Entries.size(), 2u);
  EXPECT_EQ(node.KeyAt(node.Entries[1]), 56 + 12 + 32);
  apfs::MapElement e;
  ASSERT_TRUE(apfs::ReadMapElement(b, kBlock, node, node.Entries[0], e));
  EXPECT_EQ(e.ObjectID, 1);
  // A non-root fixed-size node without a root read before has no sizes: nothing is decoded from it.
  apfs::TreeInfo none;
  ASSERT_TRUE(apfs::ReadNode(b, kBlock, 32, none, node));
  EXPECT_FALSE(apfs::ReadMapElement(b, kBlock, node, node.Entries[0], e));
  // A level at the limit, a wrong type, or a table running past the block end the node.
  EXPECT_FALSE(apfs::ReadNode(b, kBlock, 0, info, node));
  b[24] = 11;
  EXPECT_FALSE(apfs::ReadNode(b, kBlock, 32, info, node));
  b[24] = 3;
  const uint16_t huge = 0xFFFF;
  std::memcpy(b + 40, &huge, 2);
  EXPECT_FALSE(apfs::ReadNode(b, kBlock, 32, info, node));
}

// ---- Detection and the drive list ----

TEST_F(ApfsContainer, FsdumpListsTheContainerOfTheGptDiskWithItsVolumeName) {
  const std::string tool = testsupport::FsdumpPath();
  if (tool.empty() || !fs::exists(tool)) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  const testsupport::CommandResult r = testsupport::RunFsdump(
      testsupport::ShellQuote(testsupport::FixtureImage("apfs/apfs-gpt.img")) + " --drives");
  bool found = false;
  for (const std::string& line : testsupport::SplitLines(r.Out)) {
    const std::vector<std::string> cols = testsupport::SplitTabs(line);
    // The partition's drive; its analysis adds a sub-drive of its own at the same place.
    if (cols.size() >= 10 && cols[0] == "drive" && cols[5] == "2048" && cols[4] == "APFS" && !found) {
      found = true;
      EXPECT_NE(cols[9].find("KAPFS"), std::string::npos) << line;
      EXPECT_EQ(cols[7], "1048576") << line;
    }
  }
  EXPECT_TRUE(found) << r.Out;
}

}  // namespace
