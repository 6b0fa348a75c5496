// VHD and VHDX disks made by qemu-img, and differencing children gen_vhd.py made of qemu-img disks
// (tests/fixtures/vm/make_vm.sh), read through fsdump as the mount-image wizard mounts them: each must read
// byte for byte as vhdimount serves it (and, where qemu reads it right, as `qemu-img convert -O raw` does), a
// child as the overlay its generator computed, and a conversion of mbr.img must list what mbr.img lists.
// Patched copies check the header and region-table fallbacks and that crafted sizes leave the file a raw
// image.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/sectors.h"
#include "engine/virtual/hyperv.h"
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

const char* const kImages[] = {"d.vhd",  "d-fixed.vhd", "d-1m.vhdx",   "d.vhdx",     "d-fixed.vhdx",
                               "parent.vhd", "child.vhd", "parent.vhdx", "child.avhdx"};

struct Digest {
  int64_t Bytes = 0;
  std::string Sha256;
};

// NAME -> READER -> what that reader served.
std::map<std::string, std::map<std::string, Digest>> Oracles() {
  std::map<std::string, std::map<std::string, Digest>> result;
  for (const std::string& line : testsupport::SplitLines(
           testsupport::ReadWholeFile(testsupport::FixtureSource("vm/hyperv/hyperv.txt")))) {
    const std::vector<std::string> c = testsupport::SplitTabs(line);
    if (c.size() == 4) result[c[0]][c[1]] = {std::stoll(c[2]), c[3]};
  }
  return result;
}

// Every image unpacked into the one fixture folder (children find their parents beside them).
std::string Unpack(const std::string& name) {
  for (const char* image : kImages) FixtureImage(std::string("vm/hyperv/") + image);
  return FixtureImage("vm/hyperv/" + name);
}

testsupport::CommandResult ReadDrive(const std::string& image) {
  return testsupport::RunFsdump(ShellQuote(image) + " --vm hyperv --read-drive 0");
}

using Line = std::tuple<std::string, bool, bool, int64_t, int64_t>;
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

class HyperVImageTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
  }
};

TEST_P(HyperVImageTest, ReadsAsVhdimountServesIt) {
  const std::string name = GetParam();
  auto oracles = Oracles();
  ASSERT_TRUE(oracles.count(name)) << name;
  const std::string image = Unpack(name);
  ASSERT_FALSE(image.empty());
  const auto r = ReadDrive(image);
  EXPECT_EQ(r.Status, 0);
  const bool child = name.rfind("child.", 0) == 0;
  const Digest want = child ? oracles[name]["overlay"] : oracles[name]["vhdimount"];
  EXPECT_EQ(static_cast<int64_t>(r.Out.size()), want.Bytes);
  EXPECT_EQ(testsupport::Sha256Hex(r.Out), want.Sha256);
  // qemu reads its own fixed VHD with the footer as the disk's last sector; every other disk it reads alike.
  if (!child && name != "d-fixed.vhd") {
    EXPECT_EQ(testsupport::Sha256Hex(r.Out), oracles[name]["qemu-img"].Sha256);
  }
  // vhdimount follows a VHD child's bitmaps as the overlay does.
  if (name == "child.vhd") {
    EXPECT_EQ(want.Sha256, oracles[name]["vhdimount"].Sha256);
  }

  // A conversion of mbr.img lists what mbr.img lists.
  if (name.rfind("d", 0) != 0) return;
  int rawStatus = 1, status = 1;
  const std::vector<Line> raw = Lines(ShellQuote(FixtureImage("partitions/mbr.img")), &rawStatus);
  const std::vector<Line> lines = Lines(ShellQuote(image) + " --vm hyperv", &status);
  EXPECT_EQ(rawStatus, 0);
  EXPECT_EQ(status, 0);
  EXPECT_GT(raw.size(), 10u);
  EXPECT_EQ(lines, raw);
}

INSTANTIATE_TEST_SUITE_P(HyperV, HyperVImageTest, ::testing::ValuesIn(std::vector<std::string>(std::begin(kImages), std::end(kImages))),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-' || c == '.') c = '_';
                           return name;
                         });

std::string Sector(char tag, int64_t n) {
  char text[16];
  std::snprintf(text, sizeof(text), "%c%08lld ", tag, static_cast<long long>(n));
  std::string s;
  while (s.size() < 512) s += text;
  return s.substr(0, 512);
}

TEST(HyperVChildTest, BlockStatesAndBitmapsChooseBetweenChildParentAndZeros) {
  if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
  struct Case {
    const char* Image;
    int64_t Sector;
    char Want;  // 'C' the child's sector, 'P' the parent's, 0 zeros
  };
  const std::vector<Case> cases = {
      // VHD, 2 MiB blocks; in the first block's bitmap the first sector of a byte is its highest bit.
      {"child.vhd", 0, 'P'}, {"child.vhd", 7, 'C'},      // 0x01
      {"child.vhd", 8, 'P'}, {"child.vhd", 12, 'C'},     // 0x0F
      {"child.vhd", 16, 'P'}, {"child.vhd", 23, 'P'},    // 0x00
      {"child.vhd", 24, 'P'}, {"child.vhd", 25, 'C'},    // 0x7F
      {"child.vhd", 32, 'C'},                            // 0xFF
      {"child.vhd", 4096, 'P'},                          // block 1 is not stored
      {"child.vhd", 8192, 'C'},                          // block 2 stored, bitmap full
      {"child.vhd", 12288, 'P'},                         // block 3 stored, bitmap empty
      // VHDX, 1 MiB blocks; in its sector bitmap the first sector of a byte is its lowest bit.
      {"child.avhdx", 0, 'C'},                           // state 6
      {"child.avhdx", 2048, 'C'}, {"child.avhdx", 2049, 'P'},  // state 7, 0x01
      {"child.avhdx", 2048 + 8, 'P'}, {"child.avhdx", 2048 + 15, 'C'},  // 0x80
      {"child.avhdx", 2048 + 16, 'P'},                   // 0x00
      {"child.avhdx", 4096, 0}, {"child.avhdx", 6143, 0},  // state 2: zeros over the parent's data
      {"child.avhdx", 6144, 'P'},                        // state 3
      {"child.avhdx", 8192, 'P'},                        // state 0 over stored data
      {"child.avhdx", 10240 + 80, 'C'}, {"child.avhdx", 10240 + 84, 'P'},  // state 7, 0xEF
      {"child.avhdx", 12288, 'C'},                       // state 6
      {"child.avhdx", 14336, 0},                         // never written: qemu-img made it a zero block
  };
  std::map<std::string, std::string> disks;
  for (const char* image : {"child.vhd", "child.avhdx"}) {
    const auto r = ReadDrive(Unpack(image));
    ASSERT_EQ(r.Status, 0) << image;
    ASSERT_EQ(r.Out.size(), 8u << 20) << image;
    disks[image] = r.Out;
  }
  for (const Case& c : cases) {
    const std::string got = disks[c.Image].substr(static_cast<size_t>(c.Sector * 512), 512);
    const std::string want = c.Want == 0 ? std::string(512, '\0') : Sector(c.Want, c.Sector);
    EXPECT_EQ(got.substr(0, 10), want.substr(0, 10)) << c.Image << " sector " << c.Sector;
  }
  // Without its parent a child's holes read as zeros.
  const std::string dir = testsupport::TempDir("hyperv-orphan");
  fs::copy_file(Unpack("child.avhdx"), dir + "/child.avhdx");
  const auto alone = ReadDrive(dir + "/child.avhdx");
  EXPECT_EQ(alone.Status, 0);
  ASSERT_EQ(alone.Out.size(), 8u << 20);
  EXPECT_EQ(alone.Out.substr(0, 10), Sector('C', 0).substr(0, 10));
  EXPECT_EQ(alone.Out.substr(6144 * 512, 512), std::string(512, '\0'));
}

TEST(HyperVFolderTest, ListsTheDisksWithTheirParents) {
  if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
  const std::string dir = testsupport::TempDir("hyperv-folder");
  for (const char* image : kImages) fs::copy_file(Unpack(image), dir + "/" + image);
  fs::create_directories(dir + "/other");
  fs::copy_file(FixtureImage("vm/d-v3-64k.qcow2"), dir + "/other/d.qcow2");
  testsupport::WriteWholeFile(dir + "/notes.txt", "not a disk");
  testsupport::WriteWholeFile(dir + "/other/empty.vhd", "");

  const TVMMountFiles files = VM.GetFiles(dir, TVMType::vtHyperV);
  std::map<std::string, const TVMMountFile*> byName;
  for (const TVMMountFile& f : files) byName[fs::relative(f.Path, dir).string()] = &f;
  // Every VHD and VHDX, the empty one too (its type is its name); never the QCOW2 disk.
  EXPECT_EQ(files.size(), std::size(kImages) + 1);
  EXPECT_FALSE(byName.count("other/d.qcow2"));
  auto parentOf = [&](const std::string& name) -> std::string {
    const TVMMountFile* f = byName[name];
    if (f == nullptr || f->ParentNumber < 0) return "";
    return fs::path(files[static_cast<size_t>(f->ParentNumber)].Path).filename().string();
  };
  EXPECT_EQ(parentOf("child.vhd"), "parent.vhd");
  EXPECT_EQ(parentOf("child.avhdx"), "parent.vhdx");
  for (const char* image : {"d.vhd", "d-fixed.vhd", "d.vhdx", "parent.vhd", "parent.vhdx"}) EXPECT_EQ(parentOf(image), "") << image;
  // The VHD child names its parent by identifier; the VHDX child by its locator's relative path, whose folders
  // are dropped, and by the parent's data write GUID.
  ASSERT_TRUE(byName.count("child.vhd") && byName.count("parent.vhd") && byName.count("child.avhdx"));
  EXPECT_EQ(byName["child.vhd"]->ParentUUID, byName["parent.vhd"]->UUID);
  EXPECT_EQ(byName["child.vhd"]->ParentPath, "");
  EXPECT_EQ(byName["child.avhdx"]->ParentPath, dir + "/parent.vhdx");
  EXPECT_EQ(byName["child.avhdx"]->ParentUUID, byName["parent.vhdx"]->UUID);
  EXPECT_FALSE(byName["parent.vhdx"]->UUID.empty());
  EXPECT_EQ(byName["d.vhd"]->Size, 100687872u);  // qemu rounds a dynamic VHD up to whole CHS cylinders
  EXPECT_EQ(byName["d-fixed.vhd"]->Size, 96u << 20);
  EXPECT_EQ(byName["d-1m.vhdx"]->Size, 96u << 20);
  EXPECT_EQ(byName["child.avhdx"]->Size, 8u << 20);
  EXPECT_EQ(byName["other/empty.vhd"]->Size, 0u);
}

// ---- Patched copies ----

std::vector<uint8_t> Le(uint64_t v, int n) {
  std::vector<uint8_t> b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}
std::vector<uint8_t> Be(uint64_t v, int n) {
  std::vector<uint8_t> b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
  return b;
}

// Where the file parameters item of a VHDX lies in the file.
size_t FileParametersAt(const std::vector<uint8_t>& file) {
  hyperv::VhdxHeader h;
  const bool ok = hyperv::ReadVhdxHeader(
      [&](int64_t offset, int64_t size, std::vector<uint8_t>& out) {
        out.assign(static_cast<size_t>(size), 0);
        for (int64_t i = 0; i < size && offset + i < static_cast<int64_t>(file.size()); ++i)
          out[static_cast<size_t>(i)] = file[static_cast<size_t>(offset + i)];
        return true;
      },
      h);
  EXPECT_TRUE(ok);
  const size_t meta = static_cast<size_t>(h.MetadataOffset);
  const uint64_t count = ReadIntFromBuffer(file.data(), file.size(), static_cast<int64_t>(meta) + 10, 2, 1);
  const std::vector<uint8_t> guid = {0x37, 0x67, 0xa1, 0xca, 0x36, 0xfa, 0x43, 0x4d,
                                     0xb3, 0xb6, 0x33, 0xf0, 0xaa, 0x44, 0xe7, 0x6b};
  for (uint64_t i = 0; i < count; ++i) {
    const size_t e = meta + 32 + 32 * i;
    if (std::equal(guid.begin(), guid.end(), file.begin() + static_cast<long>(e)))
      return meta + static_cast<size_t>(ReadIntFromBuffer(file.data(), file.size(), static_cast<int64_t>(e) + 16, 4, 1));
  }
  ADD_FAILURE() << "no file parameters item";
  return 0;
}

struct Patched {
  const char* Name;
  const char* From;
  std::vector<std::pair<size_t, std::vector<uint8_t>>> Changes;
  size_t Cut = 0;
  enum { Same, Raw, Any } Want = Same;  // reads as the unpatched disk, as the raw file, or just ends cleanly
};

TEST(HyperVDamageTest, FallbacksAndCraftedValuesEndCleanly) {
  if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
  const std::vector<uint8_t> vhdx = testsupport::ReadWholeFileBytes(Unpack("parent.vhdx"));
  const std::vector<uint8_t> vhd = testsupport::ReadWholeFileBytes(Unpack("parent.vhd"));
  const size_t parameters = FileParametersAt(vhdx);
  const size_t dynamic = static_cast<size_t>(ReadIntFromBuffer(vhd.data(), vhd.size(), 16, 8, 0));
  const size_t footer = vhd.size() - 512;
  const std::vector<uint8_t> bad = {'x', 'x', 'x', 'x'};
  // The region table's metadata entry: the second of qemu's two.
  auto regionLength = [&](size_t table) {
    for (size_t e = table + 16; e < table + 16 + 32 * 2; e += 32)
      if (vhdx[e] == 0x06 && vhdx[e + 1] == 0xa2) return e + 24;
    ADD_FAILURE() << "no metadata region entry";
    return table;
  };
  const std::vector<Patched> cases = {
      {"header-1.vhdx", "parent.vhdx", {{65536, bad}}},
      {"header-2.vhdx", "parent.vhdx", {{131072, bad}}},
      {"headers.vhdx", "parent.vhdx", {{65536, bad}, {131072, bad}}, 0, Patched::Raw},
      {"region-1.vhdx", "parent.vhdx", {{196608, bad}}},
      {"regions.vhdx", "parent.vhdx", {{196608, bad}, {262144, bad}}, 0, Patched::Raw},
      {"block-1.vhdx", "parent.vhdx", {{parameters, Le(1, 4)}}, 0, Patched::Raw},
      {"block-2-31.vhdx", "parent.vhdx", {{parameters, Le(1ull << 31, 4)}}, 0, Patched::Raw},
      {"block-3m.vhdx", "parent.vhdx", {{parameters, Le(3u << 20, 4)}}, 0, Patched::Raw},
      {"metadata-1g.vhdx", "parent.vhdx", {{regionLength(196608), Le(1u << 30, 4)}}, 0, Patched::Raw},
      {"truncated.vhdx", "parent.vhdx", {}, 5u << 20, Patched::Any},
      {"block-1.vhd", "parent.vhd", {{dynamic + 32, Be(1, 4)}}, 0, Patched::Raw},
      {"block-2-31.vhd", "parent.vhd", {{dynamic + 32, Be(1ull << 31, 4)}}, 0, Patched::Raw},
      {"entries.vhd", "parent.vhd", {{dynamic + 28, Be(0xFFFFFFFF, 4)}}, 0, Patched::Raw},
      {"table-past-end.vhd", "parent.vhd", {{dynamic + 16, Be(vhd.size(), 8)}}, 0, Patched::Raw},
      // The footer at the end is lost: the copy at the start serves.
      {"footer.vhd", "parent.vhd", {{footer, bad}}},
      {"truncated.vhd", "parent.vhd", {}, 3u << 20, Patched::Any},
  };
  const std::string dir = testsupport::TempDir("hyperv-damage");
  const auto oracles = Oracles();
  for (const Patched& c : cases) {
    std::vector<uint8_t> bytes = std::string(c.From) == "parent.vhd" ? vhd : vhdx;
    for (const auto& [at, value] : c.Changes) std::copy(value.begin(), value.end(), bytes.begin() + static_cast<long>(at));
    if (c.Cut > 0) bytes.resize(c.Cut);
    const std::string path = dir + "/" + c.Name;
    testsupport::WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
    const auto start = std::chrono::steady_clock::now();
    const auto r = ReadDrive(path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60) << c.Name;  // a hang guard only
    if (c.Want == Patched::Same) {
      EXPECT_EQ(r.Status, 0) << c.Name;
      EXPECT_EQ(testsupport::Sha256Hex(r.Out), oracles.at(c.From).at("vhdimount").Sha256) << c.Name;
    } else if (c.Want == Patched::Raw) {
      EXPECT_EQ(r.Status, 0) << c.Name;
      EXPECT_TRUE(r.Out == std::string(bytes.begin(), bytes.end())) << c.Name;
    } else {
      EXPECT_TRUE(r.Status == 0 || r.Status == 1) << c.Name << " " << r.Status;
    }
  }
}

TEST(HyperVDamageTest, HigherSequenceNumberChoosesTheHeader) {
  if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
  const std::vector<uint8_t> original = testsupport::ReadWholeFileBytes(Unpack("parent.vhdx"));
  const std::vector<uint8_t> one(16, 0x11), two(16, 0x22);
  struct Case {
    uint64_t First, Second;
    const char* Want;
  };
  const Case cases[] = {
      {5, 9, "{22222222-2222-2222-2222-222222222222}"},
      {9, 5, "{11111111-1111-1111-1111-111111111111}"},
      {7, 7, "{11111111-1111-1111-1111-111111111111}"},
      {0x8000000000000000ull, 1, "{11111111-1111-1111-1111-111111111111}"},  // compared unsigned
  };
  const std::string dir = testsupport::TempDir("hyperv-sequence");
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = original;
    const auto put = [&](size_t at, const std::vector<uint8_t>& v) { std::copy(v.begin(), v.end(), bytes.begin() + static_cast<long>(at)); };
    put(65536 + 8, Le(c.First, 8));
    put(65536 + 32, one);
    put(131072 + 8, Le(c.Second, 8));
    put(131072 + 32, two);
    const std::string path = dir + "/d.vhdx";
    testsupport::WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
    std::string uuid, parentUUID, parentPath;
    uint64_t size = 0;
    HyperVReader.GetFileInfo(TVMFileName{true, path, nullptr}, TVMFileType::vftVHDX, uuid, parentUUID, parentPath, size);
    EXPECT_EQ(uuid, c.Want) << c.First << " " << c.Second;
    EXPECT_EQ(size, 8u << 20);
  }
}

}  // namespace
