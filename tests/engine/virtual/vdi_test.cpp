// VDI and Parallels disks made by qemu-img and qemu-io (tests/fixtures/vm/make_vm.sh vdi) read through fsdump as the
// mount-image wizard mounts them must read byte for byte as `qemu-img convert -O raw` reads them, and a
// conversion of mbr.img must list what mbr.img lists. Block maps and headers built here check the run list
// and the refusal of crafted headers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/virtual/parallels_format.h"
#include "engine/virtual/vdi_format.h"
#include "engine/virtual/virtualbox.h"
#include "engine/virtual/vm.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"

namespace fs = std::filesystem;

namespace {

using testsupport::FixtureImage;
using testsupport::ShellQuote;

// Each name needs a row in vdi.txt, or ReadsAsQemuImgConvertsIt fails its oracle lookup.
const char* const kImages[] = {"d.vdi", "d-static.vdi", "e.vdi", "z.vdi", "odd.vdi", "d.hds", "e.hds"};

// Reads vdi.txt as tab-separated rows of name, raw byte count and SHA-256 hex. Rows without
// exactly three columns are skipped.
std::map<std::string, std::pair<int64_t, std::string>> Oracles() {
  std::map<std::string, std::pair<int64_t, std::string>> result;
  for (const std::string& line :
       testsupport::SplitLines(testsupport::ReadWholeFile(testsupport::FixtureSource("vm/vdi/vdi.txt")))) {
    const std::vector<std::string> c = testsupport::SplitTabs(line);
    if (c.size() == 3) result[c[0]] = {std::stoll(c[1]), c[2]};
  }
  return result;
}

using Line = std::tuple<std::string, bool, bool, int64_t, int64_t>;
// Keeps only fsdump rows with seven tab-separated columns, as (path, is directory, deleted, size,
// time). The time of "/$ System data" is forced to 0 so that it never takes part in the
// comparison.
std::vector<Line> Lines(const std::string& arguments, int* status) {
  const testsupport::CommandResult r = testsupport::RunFsdump(arguments);
  *status = r.Status;
  std::vector<Line> lines;
  for (const std::string& line : testsupport::SplitLines(r.Out)) {
    const std::vector<std::string> c = testsupport::SplitTabs(line);
    if (c.size() != 7) continue;
    const int64_t time = c[2] == "/$ System data" ? 0 : std::stoll(c[6]);
    lines.emplace_back(c[2], c[3] == "d", c[4] == "deleted", std::stoll(c[5]), time);
  }
  return lines;
}

class VdiImageTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
  }
};

TEST_P(VdiImageTest, ReadsAsQemuImgConvertsIt) {
  const std::string name = GetParam();
  auto oracles = Oracles();
  ASSERT_TRUE(oracles.count(name)) << name;
  const std::string image = FixtureImage("vm/vdi/" + name);
  ASSERT_FALSE(image.empty());
  // Drive 0 must read as exactly as many bytes, with the same hash, as the qemu-img conversion
  // recorded in vdi.txt.
  const auto r = testsupport::RunFsdump(ShellQuote(image) + " --vm qemu --read-drive 0");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(static_cast<int64_t>(r.Out.size()), oracles[name].first);
  EXPECT_EQ(testsupport::Sha256Hex(r.Out), oracles[name].second);

  // Only these three images are compared against mbr.img's file listing.
  if (name != "d.vdi" && name != "d-static.vdi" && name != "d.hds") return;
  int rawStatus = 1, status = 1;
  const std::vector<Line> raw = Lines(ShellQuote(FixtureImage("partitions/mbr.img")), &rawStatus);
  const std::vector<Line> lines = Lines(ShellQuote(image) + " --vm qemu", &status);
  EXPECT_EQ(rawStatus, 0);
  EXPECT_EQ(status, 0);
  EXPECT_GT(raw.size(), 10u);
  // The listing through the image must match mbr.img's row for row: path, kind, deletion, size and
  // time.
  EXPECT_EQ(lines, raw);
}

INSTANTIATE_TEST_SUITE_P(Vdi, VdiImageTest, ::testing::ValuesIn(std::vector<std::string>(std::begin(kImages), std::end(kImages))),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Test names allow only letters, digits and '_', so "d-static.vdi"
                           // becomes "d_static_vdi".
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-' || c == '.') c = '_';
                           return name;
                         });

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Writes little-endian one byte at a time, so the layout does not depend on the host.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A dynamic VDI written from the format: 4 KiB blocks, the map at 512, the data at 4096.
std::vector<uint8_t> Image(const std::vector<uint32_t>& map, uint64_t diskSize = 0) {
  // The buffer reaches past the last block's data: 4096 + map.size() × 4096 bytes are needed, and
  // 4096 more are spare.
  std::vector<uint8_t> b(8192 + map.size() * 4096, 0);
  Put32(b, 64, vdi::kSignature);
  Put32(b, 68, 0x00010001);
  Put32(b, 72, 400);
  Put32(b, 76, 1);
  // The space padding tests the trimming: the decoded description is "a disk".
  std::memcpy(b.data() + 84, "  a disk  ", 10);
  Put32(b, 340, 512);
  Put32(b, 344, 4096);
  Put32(b, 360, 512);
  // With no size given, the disk is exactly the blocks: for {0, 1} that is 8192 bytes, as
  // HeaderFieldsAndIdentifiers expects.
  Put64(b, 368, diskSize != 0 ? diskSize : map.size() * 4096);
  Put32(b, 376, 4096);
  Put32(b, 384, static_cast<uint32_t>(map.size()));
  // Bytes 1..16 decode to {04030201-0605-0807-090a-0b0c0d0e0f10}, and the link bytes 0xA0.. follow
  // the same byte order.
  for (int i = 0; i < 16; ++i) b[392 + i] = static_cast<uint8_t>(i + 1);
  for (int i = 0; i < 16; ++i) b[424 + i] = static_cast<uint8_t>(0xA0 + i);
  for (size_t i = 0; i < map.size(); ++i) Put32(b, 512 + i * 4, map[i]);
  return b;
}

std::vector<TVMGrain> Runs(const std::vector<uint8_t>& b, bool* ok = nullptr) {
  vdi::Header h;
  EXPECT_TRUE(vdi::DecodeHeader(b.data(), b.size(), h));
  // Reads past the buffer's end come back as zeros and still report success, so only BuildRuns'
  // own checks can refuse.
  const vdi::ReadFn read = [&](int64_t offset, int64_t n, std::vector<uint8_t>& out) {
    out.assign(static_cast<size_t>(n), 0);
    if (offset < static_cast<int64_t>(b.size()))
      std::memcpy(out.data(), b.data() + offset, std::min<size_t>(static_cast<size_t>(n), b.size() - static_cast<size_t>(offset)));
    return true;
  };
  std::vector<TVMGrain> grains;
  const bool built = vdi::BuildRuns(h, static_cast<int64_t>(b.size()), read, grains);
  if (ok != nullptr) *ok = built;
  return grains;
}

using VdiRun = std::tuple<int64_t, int64_t, int64_t>;  // first sector, offset sector, count
std::vector<VdiRun> Simple(const std::vector<TVMGrain>& grains) {
  std::vector<VdiRun> r;
  for (const TVMGrain& g : grains) r.emplace_back(g.FirstSector, g.OffsetSector, g.SectorCount);
  return r;
}

TEST(VdiFormatTest, HeaderFieldsAndIdentifiers) {
  const std::vector<uint8_t> b = Image({0, 1});
  vdi::Header h;
  ASSERT_TRUE(vdi::DecodeHeader(b.data(), b.size(), h));
  EXPECT_EQ(h.ImageType, 1u);
  EXPECT_EQ(h.ImageDescription, "a disk");
  EXPECT_EQ(h.DiskSize, 8192u);
  EXPECT_EQ(h.UUID, "{04030201-0605-0807-090a-0b0c0d0e0f10}");
  EXPECT_EQ(h.LinkUUID, "{a3a2a1a0-a5a4-a7a6-a8a9-aaabacadaeaf}");
  EXPECT_FALSE(vdi::DecodeHeader(b.data(), 511, h));
  std::vector<uint8_t> other = b;
  other[64] = 0;
  EXPECT_FALSE(vdi::DecodeHeader(other.data(), other.size(), h));
}

TEST(VdiFormatTest, BlockMapsBecomeRuns) {
  // One 4096-byte block is 8 sectors, and the data area starts at sector 8.
  const int64_t data = 4096 / 512;
  struct Case {
    std::vector<uint32_t> Map;
    std::vector<VdiRun> Want;
  };
  const std::vector<Case> cases = {
      // In order: one run from the data area over the whole disk.
      {{0, 1, 2, 3}, {{0, data, 32}}},
      // Swapped: two runs in disk order.
      {{1, 0}, {{0, data + 8, 8}, {8, data, 8}}},
      // Not stored: the parent's data (else zeros); discarded: zeros whatever the parent.
      {{vdi::kUnallocated, vdi::kUnallocated, vdi::kZeroed, 0},
       {{0, kVMNotInFile, 16}, {16, kVMZeros, 8}, {24, data, 8}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Simple(Runs(Image(c.Map))), c.Want);
  // A size that is no multiple of the block: one more block, whose run reaches past the disk's end.
  EXPECT_EQ(Simple(Runs(Image({0, 1}, 4096 + 512))), (std::vector<VdiRun>{{0, data, 16}}));
}

TEST(VdiFormatTest, CraftedHeadersAreRefused) {
  struct Case {
    const char* Name;
    size_t At;
    int Width;
    uint64_t Value;
  };
  const std::vector<Case> cases = {
      {"sector size 4096", 360, 4, 4096},
      {"sector size 0", 360, 4, 0},
      {"disk size 0", 368, 8, 0},
      {"disk size 2^63", 368, 8, uint64_t{1} << 63},
      {"block size 0", 376, 4, 0},
      {"block size 256", 376, 4, 256},
      {"block size not a power of two", 376, 4, 6144},
      {"block size 2^31", 376, 4, uint64_t{1} << 31},
      {"block extra not sectors", 380, 4, 100},
      {"map inside the header", 340, 4, 0},
      {"map past the end", 340, 4, 0xFFFFFF00},
      {"data offset 0", 344, 4, 0},
      {"data offset not a sector", 344, 4, 4097},
      // 2^40 bytes of 512-byte blocks need a map of 8 GiB: far more than the file holds.
      {"block count past the file", 368, 8, uint64_t{1} << 40},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = Image({0, 1});
    // The block size is set to 512 first, so 2^40 bytes need 2^31 map entries.
    if (std::string(c.Name) == "block count past the file") Put32(b, 376, 512);
    if (c.Width == 4) Put32(b, c.At, static_cast<uint32_t>(c.Value));
    else Put64(b, c.At, c.Value);
    vdi::Header h;
    // Every crafted header still decodes. The refusal comes from IsUsableHeader and BuildRuns,
    // which must also leave no runs.
    ASSERT_TRUE(vdi::DecodeHeader(b.data(), b.size(), h)) << c.Name;
    EXPECT_FALSE(vdi::IsUsableHeader(h, static_cast<int64_t>(b.size()))) << c.Name;
    bool ok = true;
    EXPECT_TRUE(Runs(b, &ok).empty()) << c.Name;
    EXPECT_FALSE(ok) << c.Name;
  }
}

// A crafted VDI file mounts as a drive with no sectors: nothing is read, nothing crashes.
TEST(VdiFormatTest, CraftedFileMountsWithoutData) {
  const std::string dir = testsupport::TempDir("vdi-crafted");
  std::vector<uint8_t> b = Image({0, 1});
  // 6144 is not a power of two, the same refusal as in CraftedHeadersAreRefused.
  Put32(b, 376, 6144);
  testsupport::WriteWholeFile(dir + "/bad.vdi", std::string(b.begin(), b.end()));
  TVMFile file;
  VirtualBoxReader.ReadGrains(TVMFileName{true, dir + "/bad.vdi", nullptr}, &file);
  EXPECT_TRUE(file.Grains.empty());
  EXPECT_EQ(file.SectorCount, 0);
  std::string uuid, parent;
  uint64_t size = 0;
  // Identity and size come from the header alone, so they are still reported even though the
  // grains were refused.
  VirtualBoxReader.GetFileInfo(TVMFileName{true, dir + "/bad.vdi", nullptr}, uuid, parent, size);
  EXPECT_EQ(uuid, "{04030201-0605-0807-090a-0b0c0d0e0f10}");
  EXPECT_EQ(parent, "{a3a2a1a0-a5a4-a7a6-a8a9-aaabacadaeaf}");
  EXPECT_EQ(size, 8192u);
}

// A Parallels image written from the format: 8-sector blocks, the table at 64.
std::vector<uint8_t> Hdd(bool extended, const std::vector<uint32_t>& table, int64_t diskSectors = 0) {
  std::vector<uint8_t> b(4096, 0);
  // The signature picks the unit of the table entries: blocks for the extended one, sectors for
  // the other.
  std::memcpy(b.data(), extended ? "WithouFreSpacExt" : "withoutfreespace", 16);
  Put32(b, 16, 2);
  Put32(b, 28, 8);
  Put32(b, 32, static_cast<uint32_t>(table.size()));
  // By default the disk holds exactly the table's blocks: entries × 8 sectors.
  Put64(b, 36, static_cast<uint64_t>(diskSectors != 0 ? diskSectors : static_cast<int64_t>(table.size()) * 8));
  for (size_t i = 0; i < table.size(); ++i) Put32(b, 64 + i * 4, table[i]);
  return b;
}

std::vector<TVMGrain> HddRuns(const std::vector<uint8_t>& b, bool* ok = nullptr) {
  parallels::Header h;
  EXPECT_TRUE(parallels::DecodeHeader(b.data(), b.size(), h));
  const parallels::ReadFn read = [&](int64_t offset, int64_t n, std::vector<uint8_t>& out) {
    out.assign(static_cast<size_t>(n), 0);
    if (offset < static_cast<int64_t>(b.size()))
      std::memcpy(out.data(), b.data() + offset, std::min<size_t>(static_cast<size_t>(n), b.size() - static_cast<size_t>(offset)));
    return true;
  };
  std::vector<TVMGrain> grains;
  const bool built = parallels::BuildRuns(h, static_cast<int64_t>(b.size()), read, grains);
  if (ok != nullptr) *ok = built;
  return grains;
}

TEST(ParallelsFormatTest, TablesBecomeRunsInTheSignaturesUnit) {
  struct Case {
    bool Extended;
    std::vector<uint32_t> Table;
    std::vector<VdiRun> Want;
  };
  const std::vector<Case> cases = {
      // Entries in blocks: 1, 2 lie back to back from sector 8.
      {true, {1, 2, 0, 0}, {{0, 8, 16}, {16, kVMNotInFile, 16}}},
      {true, {2, 1}, {{0, 16, 8}, {8, 8, 8}}},
      // Entries in sectors (the signature in other letter case still counts).
      {false, {8, 16, 0}, {{0, 8, 16}, {16, kVMNotInFile, 8}}},
      {false, {16, 8}, {{0, 16, 8}, {8, 8, 8}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Simple(HddRuns(Hdd(c.Extended, c.Table))), c.Want);
}

TEST(ParallelsFormatTest, CraftedHeadersAreRefused) {
  struct Case {
    const char* Name;
    size_t At;
    int Width;
    uint64_t Value;
  };
  const std::vector<Case> cases = {
      {"sectors per block 0", 28, 4, 0},
      {"sectors per block 2^31", 28, 4, uint64_t{1} << 31},
      {"block count 0", 32, 4, 0},
      {"more blocks than the disk needs", 32, 4, 3},
      {"block count 2^32-1", 32, 4, 0xFFFFFFFF},
      {"disk size 0", 36, 8, 0},
      {"disk size negative", 36, 8, ~uint64_t{0}},
      {"disk size 2^62", 36, 8, uint64_t{1} << 62},
  };
  for (const Case& c : cases) {
    // Hdd(true, {1, 2}) describes 16 sectors, so a block count of 3 exceeds the 2 blocks the disk
    // needs.
    std::vector<uint8_t> b = Hdd(true, {1, 2});
    if (c.Width == 4) Put32(b, c.At, static_cast<uint32_t>(c.Value));
    else Put64(b, c.At, c.Value);
    bool ok = true;
    EXPECT_TRUE(HddRuns(b, &ok).empty()) << c.Name;
    EXPECT_FALSE(ok) << c.Name;
  }
  // A table past the end of the file: 2^20 blocks of 8 sectors in 4 KiB.
  std::vector<uint8_t> b = Hdd(true, {1, 2}, int64_t{8} << 20);
  Put32(b, 32, 1u << 20);
  bool ok = true;
  EXPECT_TRUE(HddRuns(b, &ok).empty());
  EXPECT_FALSE(ok);
  parallels::Header h;
  // 63 bytes is too short for a header, and "WithoutFreeSpacX" matches neither signature.
  EXPECT_FALSE(parallels::DecodeHeader(b.data(), 63, h));
  std::memcpy(b.data(), "WithoutFreeSpacX", 16);
  EXPECT_FALSE(parallels::DecodeHeader(b.data(), b.size(), h));
}

}  // namespace
