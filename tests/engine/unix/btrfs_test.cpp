// The Btrfs reader over volumes made by mkfs.btrfs (tests/fixtures/btrfs/make_btrfs.sh): superblock fields
// against dump-super, the chunk map against dump-tree -t chunk, every tree node dump-tree lists read back by
// logical address (multi-device sets from each member, and with members left out), and the RAID description
// of a volume.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/drives.h"
#include "engine/core/sectors.h"
#include "engine/unix/btrfs.h"
#include "engine/volumes/detect.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"

namespace {

// One fixture volume; Members is also how many images the tests open, and std::max(1, Members)
// turns 0 into the single image, so the loops below treat single-image and multi-device volumes
// alike.
struct Volume {
  std::string Name;
  int Members;   // images: NAME.img for 0, NAME.K.img otherwise
  int MayLose;   // members that can be left out with every node still readable
};
const std::vector<Volume>& Volumes() {
  // Built once on first call; raid6 may lose 2 of its 4 members and raid10 only 1 of 4, which is
  // what the left-out test relies on.
  static const std::vector<Volume> v = {{"dup", 0, 0},    {"single", 0, 0}, {"n64k", 0, 0},
                                        {"raid1", 2, 1},  {"raid10", 4, 1}, {"raid5", 3, 1},
                                        {"raid6", 4, 2},  {"raid1c3", 3, 2}};
  return v;
}

std::string MemberStem(const Volume& v, int k) {
  // For example raid5 with k 2 gives "raid5.2", while dup gives "dup" for any k.
  return v.Members == 0 ? v.Name : v.Name + "." + std::to_string(k);
}

std::string ReadText(const std::string& path) {
  // Binary mode keeps the dump text byte for byte; a file that cannot be opened yields an empty
  // string, so the parsers below then find no rows.
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// "name value" fields of dump-super -f (the first occurrence of each name).
std::map<std::string, std::string> SuperFields(const std::string& stem) {
  std::map<std::string, std::string> out;
  std::istringstream in(ReadText(testsupport::FixtureSource("btrfs/" + stem + ".super")));
  std::string line;
  // Lines without at least two whitespace-separated tokens are skipped, and emplace never
  // replaces, which is how a later repeat of a name is ignored.
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string name, value;
    if (l >> name >> value) out.emplace(name, value);
  }
  return out;
}

std::string UuidText(const TUUID& u) {
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 lower-case form that dump-super
    // prints.
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[u[i] >> 4];
    s += hex[u[i] & 15];
  }
  return s;
}

// One CHUNK_ITEM of the dump, with its stripes kept in the order they are printed.
struct ChunkRow {
  int64_t Start = 0, Length = 0;
  std::string Type;
  int Stripes = 0, SubStripes = 0;
  std::vector<std::pair<int64_t, int64_t>> DevOffsets;  // (devid, offset)
};

std::vector<ChunkRow> ChunkRows(const std::string& name) {
  std::vector<ChunkRow> rows;
  std::istringstream in(ReadText(testsupport::FixtureSource("btrfs/" + name + ".chunk")));
  std::string line;
  // key captures the chunk's logical start; the other patterns read the length and type flags, the
  // stripe counts, and each stripe's devid and offset.
  const std::regex key(R"(CHUNK_ITEM (\d+)\))"), len(R"(length (\d+) .* type (\S+))"),
      stripes(R"(num_stripes (\d+) sub_stripes (\d+))"), stripe(R"(stripe \d+ devid (\d+) offset (\d+))");
  std::smatch m;
  while (std::getline(in, line)) {
    // Each CHUNK_ITEM line opens a row; lines before the first one are dropped, and later matches
    // fill in the last row.
    if (std::regex_search(line, m, key)) rows.push_back({std::stoll(m[1]), 0, "", 0, 0, {}});
    else if (rows.empty()) continue;
    else if (std::regex_search(line, m, len)) rows.back().Length = std::stoll(m[1]), rows.back().Type = m[2];
    else if (std::regex_search(line, m, stripes)) rows.back().Stripes = std::stoi(m[1]), rows.back().SubStripes = std::stoi(m[2]);
    else if (std::regex_search(line, m, stripe)) rows.back().DevOffsets.emplace_back(std::stoll(m[1]), std::stoll(m[2]));
  }
  return rows;
}

TRaidType ExpectedType(const std::string& type) {
  // The profile is the text after the last '|', so "METADATA|RAID1" gives "RAID1"; a type with no
  // '|' gives an empty profile and falls through to rtJbod.
  const std::string profile = type.substr(type.find('|') == std::string::npos ? type.size() : type.rfind('|') + 1);
  if (profile == "RAID0") return TRaidType::rt0;
  // DUP and RAID1C3/RAID1C4 are all mirrored copies, so the reader is expected to report them as
  // rt1.
  if (profile == "RAID1" || profile == "DUP" || profile == "RAID1C3" || profile == "RAID1C4") return TRaidType::rt1;
  if (profile == "RAID10") return TRaidType::rt10;
  if (profile == "RAID5") return TRaidType::rt5;
  if (profile == "RAID6") return TRaidType::rt6;
  return TRaidType::rtJbod;
}

// Logical addresses of every node and leaf dump-tree printed.
std::set<int64_t> NodeAddresses(const std::string& name) {
  std::set<int64_t> out;
  std::istringstream in(ReadText(testsupport::FixtureImage("btrfs/" + name + ".tree")));
  std::string line;
  // Matches lines starting "node N level" or "leaf N items"; the set drops duplicates and yields
  // addresses in ascending order.
  const std::regex node(R"(^(node|leaf) (\d+) (level|items))");
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, node)) out.insert(std::stoll(m[2]));
  return out;
}

class BtrfsTest : public ::testing::Test {
 protected:
  // Drives and the reader are shared engine state, so it is reset both before and after each test.
  void SetUp() override {
    testsupport::ResetReaderEngine();
    RegisterBtrfsReader();
  }
  void TearDown() override { testsupport::ResetReaderEngine(); }

  // Adds a drive over fixture image `stem` as the engine's probe would describe it; its number.
  int Open(const std::string& stem) {
    TDriveInfo d;
    d.Drive = testsupport::FixtureImage("btrfs/" + stem + ".img");
    d.BytesPerSector = 512;
    d.FileSystem = TFileSystem::fsBtrfs;
    // Drives.Add returns the new entry's index; a failing GetDriveInfo is reported but the test
    // goes on with the drive.
    const int n = Drives.Add(d, false);
    EXPECT_TRUE(BtrfsReader.GetDriveInfo(&Drives.List[static_cast<size_t>(n)])) << stem;
    return n;
  }
  PDriveInfo At(int n) { return &Drives.List[static_cast<size_t>(n)]; }

  // Reads every node of `name` through drive `n`; the addresses whose header does not name them.
  std::vector<int64_t> UnreadableNodes(int n, const std::string& name) {
    PDriveInfo d = At(n);
    // The chunk map must be complete before ReadLogical can map addresses on other stripes or
    // members.
    BtrfsReader.FillChunks(d);
    std::vector<int64_t> bad;
    std::vector<uint8_t> node(d->BtrfsInfo.NodeSize);
    for (int64_t address : NodeAddresses(name)) {
      // Zeroing before each read keeps bytes left from the previous node from passing the header
      // checks after a short read.
      std::fill(node.begin(), node.end(), 0);
      btrfs::NodeHeader h;
      const int64_t got = BtrfsReader.ReadLogical(d, address, static_cast<int64_t>(node.size()), node.data());
      // A node counts as unreadable on a short read, an unparsable header, a header naming another
      // logical address, or a filesystem UUID other than the volume's.
      if (got != static_cast<int64_t>(node.size()) || !btrfs::ParseHeader(node.data(), node.size(), 0, h) ||
          h.LogicalAddress != address || !btrfs::SameUUID(h.FSUUID, d->BtrfsInfo.UUID))
        bad.push_back(address);
    }
    return bad;
  }
};

TEST_F(BtrfsTest, SuperblockFieldsEqualDumpSuper) {
  std::vector<std::string> stems = {"copy1"};
  for (const Volume& v : Volumes())
    for (int k = 0; k < std::max(1, v.Members); ++k) stems.push_back(MemberStem(v, k));
  for (const std::string& stem : stems) {
    SCOPED_TRACE(stem);
    testsupport::ResetReaderEngine();
    const TDriveInfo& d = *At(Open(stem));
    auto f = SuperFields(stem);
    const TBtrfsInfo& b = d.BtrfsInfo;
    EXPECT_EQ(UuidText(b.UUID), f["fsid"]);
    EXPECT_EQ(b.Root, std::stoll(f["root"]));
    EXPECT_EQ(b.Chunck, std::stoll(f["chunk_root"]));
    EXPECT_EQ(b.TotalBytes, std::stoll(f["total_bytes"]));
    EXPECT_EQ(b.BytesUsed, std::stoll(f["bytes_used"]));
    EXPECT_EQ(b.DevCount, std::stoll(f["num_devices"]));
    EXPECT_EQ(b.SectorSize, std::stoul(f["sectorsize"]));
    EXPECT_EQ(b.NodeSize, std::stoul(f["nodesize"]));
    EXPECT_EQ(b.DevItem.ID, std::stoll(f["dev_item.devid"]));
    EXPECT_EQ(b.DevItem.TotalBytes, std::stoll(f["dev_item.total_bytes"]));
    EXPECT_EQ(b.DevItem.BytesUsed, std::stoll(f["dev_item.bytes_used"]));
    EXPECT_EQ(UuidText(b.DevItem.UUID), f["dev_item.uuid"]);
    EXPECT_EQ(UuidText(b.DevItem.FSUUID), f["dev_item.fsid"]);
    EXPECT_EQ(d.VolumeName, f["label"]);
    // The drive's size comes from its own device item, for example 128 MiB gives 134217728 / 512 =
    // 262144 sectors.
    EXPECT_EQ(d.SectorsCount, b.DevItem.TotalBytes / 512);
    EXPECT_EQ(d.aFreeSize, b.DevItem.TotalBytes - b.DevItem.BytesUsed);
    // After GetDriveInfo the map holds only the superblock's system chunks; ChunksFilled stays
    // false until FillChunks.
    EXPECT_FALSE(b.ChunksFilled);
    EXPECT_FALSE(b.Chunks.empty()) << "the system chunk array seeds the map";
  }
}

TEST_F(BtrfsTest, MainCopyZeroedIsReadFromCopy1) {
  TDriveInfo d;
  d.Drive = testsupport::FixtureImage("btrfs/copy1.img");
  d.BytesPerSector = 512;
  // No FileSystem is set here, so the reader itself has to recognise the image, with either flag
  // value.
  const int n = Drives.Add(d, false);
  EXPECT_TRUE(BtrfsReader.IsPartition(At(n), true));
  EXPECT_TRUE(BtrfsReader.IsPartition(At(n), false));
  ASSERT_TRUE(BtrfsReader.GetDriveInfo(At(n)));
  // The copy at 64 MiB says where it lies.
  EXPECT_EQ(SuperFields("copy1")["bytenr"], "67108864");
  EXPECT_EQ(At(n)->VolumeName, "KBTRFS");
  EXPECT_TRUE(UnreadableNodes(n, "dup").empty());
  // The hex viewer lists both copies of a 110 MiB volume, not the one at 256 GiB.
  TBtrfsStructure s;
  BtrfsReader.FillStructure(At(n), s);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].Name, "Main");
  // Addresses are in 512-byte sectors: 128 is byte 65536 and 131072 is byte 67108864, the 64 MiB
  // copy.
  EXPECT_EQ(s[0].Address, 128);
  EXPECT_EQ(s[1].Name, "Copy 1");
  EXPECT_EQ(s[1].Address, 131072);
}

TEST_F(BtrfsTest, ChunkMapEqualsDumpTree) {
  for (const Volume& v : Volumes()) {
    SCOPED_TRACE(v.Name);
    testsupport::ResetReaderEngine();
    std::vector<int> drives;
    for (int k = 0; k < std::max(1, v.Members); ++k) drives.push_back(Open(MemberStem(v, k)));
    // The first member's map, with the others in the list to name the stripes' drives.
    PDriveInfo d = At(drives[0]);
    BtrfsReader.FillChunks(d);
    EXPECT_TRUE(d->BtrfsInfo.ChunksFilled);
    const std::vector<ChunkRow> rows = ChunkRows(v.Name);
    const std::vector<TBtrfsChunk>& chunks = d->BtrfsInfo.Chunks;
    // Chunks must appear in the same order as the dump's rows for the index-by-index comparison.
    ASSERT_EQ(chunks.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(rows[i].Start);
      const TBtrfsChunk& c = chunks[i];
      EXPECT_EQ(c.AddressVirtual, rows[i].Start);
      EXPECT_EQ(c.Size, rows[i].Length);
      EXPECT_EQ(c.RaidType, ExpectedType(rows[i].Type)) << rows[i].Type;
      // Every chunk of these fixtures is expected to report a 64 KiB block size.
      EXPECT_EQ(c.BlockSize, 65536);
      // For RAID10 the group is the sub_stripes count, for example 2 of 4 stripes; other profiles
      // use num_stripes.
      EXPECT_EQ(c.DisksInGroup, c.RaidType == TRaidType::rt10 ? rows[i].SubStripes : rows[i].Stripes);
      ASSERT_EQ(c.Items.size(), rows[i].DevOffsets.size());
      for (size_t s = 0; s < c.Items.size(); ++s) {
        EXPECT_EQ(c.Items[s].DeviceID, rows[i].DevOffsets[s].first);
        EXPECT_EQ(c.Items[s].Offset, rows[i].DevOffsets[s].second);
        // Every stripe resolves to the drive that holds its device.
        const TRaidDisk disk = BtrfsReader.GetStripeDisk(d, c, s);
        const int expected = drives[static_cast<size_t>(c.Items[s].DeviceID - 1)];
        // A stripe on the queried drive itself is flagged IsParentDrive instead of carrying its
        // drive number.
        if (expected == drives[0]) EXPECT_TRUE(disk.IsParentDrive);
        else EXPECT_EQ(disk.DriveNumber, expected);
      }
    }
  }
}

TEST_F(BtrfsTest, EveryNodeReadsBackFromEveryMember) {
  for (const Volume& v : Volumes()) {
    // Each member takes a turn as the drive read through, with the others opened after it.
    for (int first = 0; first < std::max(1, v.Members); ++first) {
      SCOPED_TRACE(v.Name + " read from member " + std::to_string(first));
      testsupport::ResetReaderEngine();
      const int n = Open(MemberStem(v, first));
      for (int k = 0; k < v.Members; ++k)
        if (k != first) Open(MemberStem(v, k));
      EXPECT_EQ(UnreadableNodes(n, v.Name), std::vector<int64_t>{});
    }
  }
}

TEST_F(BtrfsTest, EveryNodeReadsBackWithMembersLeftOut) {
  for (const Volume& v : Volumes()) {
    if (v.MayLose == 0) continue;
    // Leave out the last members, and the members right after the one read.
    for (int shift = 0; shift < v.Members; ++shift) {
      std::set<int> lost;
      // The MayLose members after first, wrapping around: raid6 from member 3 leaves out {0, 1},
      // from member 0 leaves out {1, 2}.
      for (int j = 0; j < v.MayLose; ++j) lost.insert((shift + 1 + j) % v.Members);
      const int first = shift;
      SCOPED_TRACE(v.Name + " from member " + std::to_string(first) + ", " + std::to_string(lost.size()) + " lost");
      testsupport::ResetReaderEngine();
      const int n = Open(MemberStem(v, first));
      for (int k = 0; k < v.Members; ++k)
        if (k != first && lost.count(k) == 0) Open(MemberStem(v, k));
      EXPECT_EQ(UnreadableNodes(n, v.Name), std::vector<int64_t>{});
    }
  }
}

TEST_F(BtrfsTest, ChunkTreeNodesAreReadOnce) {
  const int n = Open("dup");
  // The counter is cleared so only this test's reads are counted; dup's chunk tree takes one node
  // read.
  BtrfsReader.ChunkNodeReads = 0;
  BtrfsReader.FillChunks(At(n));
  EXPECT_EQ(BtrfsReader.ChunkNodeReads, 1);
  BtrfsReader.FillChunks(At(n));
  EXPECT_EQ(BtrfsReader.ChunkNodeReads, 1) << "a filled map is not read again";
}

TEST_F(BtrfsTest, HasRaidInfoOfDupAndRaid1) {
  {
    const int n = Open("dup");
    ASSERT_TRUE(BtrfsReader.HasRaidInfo(At(n)));
    const TRaidInfo& r = At(n)->RaidInfo;
    EXPECT_EQ(r.RaidType, TRaidType::rt1);
    // Both DUP copies lie on the same drive, so each entry is the parent drive with Size 0.
    ASSERT_EQ(r.Disks.size(), 2u);
    for (const TRaidDisk& disk : r.Disks) {
      EXPECT_TRUE(disk.IsParentDrive);
      EXPECT_EQ(disk.Size, 0);
    }
    EXPECT_EQ(At(n)->DefaultRaidInfo.Disks, r.Disks);
    bool canEdit = true;
    EXPECT_TRUE(Drives.HasRaidInfo(At(n), canEdit));
    // Drives.HasRaidInfo reports the description but clears canEdit for this volume.
    EXPECT_FALSE(canEdit);
  }
  for (int first = 0; first < 2; ++first) {
    SCOPED_TRACE(first);
    testsupport::ResetReaderEngine();
    const int a = Open("raid1." + std::to_string(first));
    const int b = Open("raid1." + std::to_string(1 - first));
    ASSERT_TRUE(BtrfsReader.HasRaidInfo(At(a)));
    const TRaidInfo& r = At(a)->RaidInfo;
    EXPECT_EQ(r.RaidType, TRaidType::rt1);
    ASSERT_EQ(r.Disks.size(), 2u);
    // The order of the two entries is not assumed; the parent drive is picked out either way.
    const TRaidDisk& self = r.Disks[0].IsParentDrive ? r.Disks[0] : r.Disks[1];
    const TRaidDisk& other = r.Disks[0].IsParentDrive ? r.Disks[1] : r.Disks[0];
    EXPECT_TRUE(self.IsParentDrive);
    EXPECT_EQ(other.DriveNumber, b);
    EXPECT_EQ(other.Offset, 0);
    // 128 << 20 is 134217728 bytes, 128 MiB per member.
    EXPECT_EQ(other.Size, int64_t{128} << 20);
  }
  // A single-profile volume has one member entry.
  testsupport::ResetReaderEngine();
  EXPECT_FALSE(BtrfsReader.HasRaidInfo(At(Open("single"))));
}

TEST_F(BtrfsTest, DetectedByTheProbe) {
  for (const std::string stem : {"dup", "copy1", "raid5.1"}) {
    SCOPED_TRACE(stem);
    testsupport::ResetReaderEngine();
    TDriveInfo d;
    d.Drive = testsupport::FixtureImage("btrfs/" + stem + ".img");
    d.BytesPerSector = 512;
    const int n = Drives.Add(d, false);
    TByteDynArray buf(4096);
    // Eight 512-byte sectors from sector 128 are bytes 65536 to 69631, the main superblock's slot.
    ReadSectors(At(n), 128, 8, buf);
    // copy1's main superblock is zeroed, so the buffer test fails for it while the drive-level
    // check still accepts it.
    EXPECT_EQ(FileSystemReaderOf(TProbe::Btrfs).IsPartition(buf, 0), stem != "copy1");
    EXPECT_TRUE(FileSystemReaderOf(TProbe::Btrfs).IsPartitionOnDrive(At(n), true));
  }
}

}  // namespace
