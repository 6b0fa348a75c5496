// QCOW and QCOW2 images made by qemu-img and qemu-io (tests/fixtures/vm/make_vm.sh) from the partitions
// fixture mbr.img, read through fsdump as the mount-image wizard mounts them: every image must read byte for
// byte as `qemu-img convert -O raw` read it, and list what the raw disk lists; the backing chain reads through
// its layers, and without its middle layer reads its holes as zeros; damaged headers leave a raw image or read
// as holes. The folder listing and a qcow2 found inside another drive are checked on the engine itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/sectors.h"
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

struct QemuImage {
  std::string Name;
  int64_t Bytes = 0;
  std::string Sha256;
};

void PrintTo(const QemuImage& image, std::ostream* os) { *os << image.Name; }

std::vector<QemuImage> Images() {
  std::vector<QemuImage> images;
  for (const std::string& line :
       testsupport::SplitLines(testsupport::ReadWholeFile(testsupport::FixtureSource("vm/images.txt")))) {
    const std::vector<std::string> cols = testsupport::SplitTabs(line);
    if (cols.size() == 3) images.push_back({cols[0], std::stoll(cols[1]), cols[2]});
  }
  return images;
}

std::map<std::string, QemuImage> ImagesByName() {
  std::map<std::string, QemuImage> byName;
  for (const QemuImage& i : Images()) byName[i.Name] = i;
  return byName;
}

const char* const kChain[] = {"base.qcow2", "mid.qcow2", "top.qcow2"};

// Every image unpacked into the one fixture folder (a chain's layers name each other by file name).
std::string Unpack(const std::string& name) {
  for (const QemuImage& i : Images())
    if (i.Name.find('.') != std::string::npos) FixtureImage("vm/" + i.Name);
  return FixtureImage("vm/" + name);
}

testsupport::CommandResult ReadDrive(const std::string& image) {
  return testsupport::RunFsdump(ShellQuote(image) + " --vm qemu --read-drive 0");
}

// Columns 3-7 of a listing: path, kind, state, size, time.
using Line = std::tuple<std::string, bool, bool, int64_t, int64_t>;
std::vector<Line> Lines(const std::string& arguments, int* status) {
  const testsupport::CommandResult r = testsupport::RunFsdump(arguments);
  *status = r.Status;
  std::vector<Line> lines;
  for (const std::string& line : testsupport::SplitLines(r.Out)) {
    const std::vector<std::string> c = testsupport::SplitTabs(line);
    if (c.size() != 7) continue;
    // A virtual folder's time is the time it was made: the moment of the analysis.
    const int64_t time = c[2] == "/$ System data" ? 0 : std::stoll(c[6]);
    lines.emplace_back(c[2], c[3] == "d", c[4] == "deleted", std::stoll(c[5]), time);
  }
  return lines;
}

class QemuImageTest : public ::testing::TestWithParam<QemuImage> {
 protected:
  void SetUp() override {
    if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
  }
};

TEST_P(QemuImageTest, ReadsAsQemuReadsIt) {
  const QemuImage& want = GetParam();
  const std::string image = Unpack(want.Name);
  ASSERT_FALSE(image.empty());
  const auto r = ReadDrive(image);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(static_cast<int64_t>(r.Out.size()), want.Bytes);
  EXPECT_EQ(testsupport::Sha256Hex(r.Out), want.Sha256);
  // A conversion of the raw disk lists what the raw disk lists.
  if (want.Sha256 != ImagesByName()["base.qcow2"].Sha256) return;
  int rawStatus = 1, status = 1;
  const std::vector<Line> raw = Lines(ShellQuote(FixtureImage("partitions/mbr.img")), &rawStatus);
  const std::vector<Line> lines = Lines(ShellQuote(image) + " --vm qemu", &status);
  EXPECT_EQ(rawStatus, 0);
  EXPECT_EQ(status, 0);
  EXPECT_GT(raw.size(), 10u);
  EXPECT_EQ(lines, raw);
}

std::vector<QemuImage> Conversions() {
  std::vector<QemuImage> all = Images();
  std::erase_if(all, [](const QemuImage& i) { return i.Name.find('.') == std::string::npos; });
  return all;
}

INSTANTIATE_TEST_SUITE_P(Qemu, QemuImageTest, ::testing::ValuesIn(Conversions()),
                         [](const ::testing::TestParamInfo<QemuImage>& info) {
                           std::string name = info.param.Name;
                           for (char& c : name)
                             if (c == '-' || c == '.') c = '_';
                           return name;
                         });

TEST(QemuChainTest, LayersShowThroughAndAMissingLayerReadsAsZeros) {
  if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
  const std::string top = Unpack("top.qcow2");
  const auto r = ReadDrive(top);
  ASSERT_EQ(r.Status, 0);
  ASSERT_EQ(r.Out.size(), 96u << 20);
  auto range = [&](int64_t at, int64_t size) { return r.Out.substr(static_cast<size_t>(at), static_cast<size_t>(size)); };
  EXPECT_EQ(range(34 << 20, 65536), std::string(65536, '\xb2'));            // top's own data
  EXPECT_EQ(range((34 << 20) + 65536, 65536), std::string(65536, '\xa1'));  // mid's, under a hole of top
  EXPECT_EQ(range(40 << 20, 65536), std::string(65536, '\0'));              // write -z over mid's data
  EXPECT_EQ(range((40 << 20) + 65536, 65536), std::string(65536, '\xa3'));
  EXPECT_EQ(range(76864 << 10, 65536), std::string(65536, '\0'));           // write -z over base's data

  // Without mid.qcow2 in the folder the chain stops at top: its holes are zeros, and nothing fails.
  const std::string dir = testsupport::TempDir("qemu-no-mid");
  fs::copy_file(top, dir + "/top.qcow2");
  fs::copy_file(Unpack("base.qcow2"), dir + "/base.qcow2");
  const auto alone = ReadDrive(dir + "/top.qcow2");
  EXPECT_EQ(alone.Status, 0);
  EXPECT_EQ(testsupport::Sha256Hex(alone.Out), ImagesByName()["top-without-mid"].Sha256);
  int status = 1;
  Lines(ShellQuote(dir + "/top.qcow2") + " --vm qemu", &status);
  EXPECT_EQ(status, 0);
}

TEST(QemuFolderTest, ListsEveryDiskOnceWithItsParents) {
  if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
  const std::string dir = testsupport::TempDir("qemu-folder");
  for (const QemuImage& i : Conversions()) fs::copy_file(Unpack(i.Name), dir + "/" + i.Name);
  fs::create_directories(dir + "/other");
  const std::pair<const char*, TVMFileType> others[] = {{"d.vmdk", TVMFileType::vftVMDK_Hosted},
      {"d.vdi", TVMFileType::vftVDI}, {"d.vhd", TVMFileType::vftVHD}, {"d.vhdx", TVMFileType::vftVHDX},
      {"d.hds", TVMFileType::vftHDD}};
  for (const auto& [name, type] : others) fs::copy_file(FixtureImage(std::string("vm/other/") + name), dir + "/other/" + name);
  testsupport::WriteWholeFile(dir + "/notes.txt", "not a disk");

  const TVMMountFiles files = VM.GetFiles(dir, TVMType::vtQemu);
  ASSERT_EQ(files.size(), Conversions().size() + 5);
  std::map<std::string, const TVMMountFile*> byName;
  for (const TVMMountFile& f : files) {
    const std::string name = fs::relative(f.Path, dir).string();
    EXPECT_TRUE(byName.emplace(name, &f).second) << name << " listed twice";
  }
  for (const auto& [name, type] : others) {
    ASSERT_TRUE(byName.count(std::string("other/") + name)) << name;
    EXPECT_EQ(VM.GetFileType(TVMFileName{true, byName[std::string("other/") + name]->Path, nullptr}), type) << name;
  }
  auto parentOf = [&](const std::string& name) -> std::string {
    const TVMMountFile* f = byName[name];
    if (f == nullptr || f->ParentNumber < 0) return "";
    return fs::path(files[static_cast<size_t>(f->ParentNumber)].Path).filename().string();
  };
  EXPECT_EQ(parentOf("top.qcow2"), "mid.qcow2");
  EXPECT_EQ(parentOf("mid.qcow2"), "base.qcow2");
  EXPECT_EQ(parentOf("base.qcow2"), "");
  EXPECT_EQ(parentOf("d-v3-64k.qcow2"), "");
  EXPECT_EQ(byName["top.qcow2"]->ParentPath, dir + "/mid.qcow2");
  for (const QemuImage& i : Conversions()) EXPECT_EQ(byName[i.Name]->Size, 96u << 20) << i.Name;
  EXPECT_EQ(TVM::GetDiskName(*byName["d-v2-4k.qcow2"]), "d-v2-4k");
}

TEST(QemuContentTest, AnImageInsideAnotherDriveBecomesAVirtualDisk) {
  if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
  const std::string image = Unpack("d-v3-64k.qcow2");
  InstallVMLayers();
  TDrives list;
  TDriveInfo holder;
  holder.Drive = image;
  holder.DriveTypes = TDriveTypes{TDriveType::dtVolume};
  holder.BytesPerSector = 512;
  holder.SectorsCount = static_cast<int64_t>(fs::file_size(image) / 512);
  list.List.push_back(holder);
  VM.CheckDrives(list, false);
  ASSERT_TRUE(list.List[0].DriveTypes.Has(TDriveType::dtVM));
  EXPECT_EQ(list.List[0].VMInfo.Snapshots.size(), 1u);
  EXPECT_EQ(list.List[0].SectorsCount, 196608);
  EXPECT_TRUE(list.List[0].DriveTypes.Has(TDriveType::dtPhysical));  // its partition table made it a disk
  EXPECT_GE(list.List[0].Volumes.size(), 7u);
  const std::vector<uint8_t> mbr = testsupport::ReadWholeFileBytes(FixtureImage("partitions/mbr.img"));
  for (int64_t sector : {int64_t{0}, int64_t{2048}, int64_t{196607}}) {
    std::vector<uint8_t> buffer(512);
    ASSERT_EQ(ReadSectors(&list.List[0], sector, 1, buffer.data()), 512u) << sector;
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), mbr.begin() + sector * 512)) << sector;
  }
  // A volume found on it reads its sectors from the same image.
  const TDriveInfo& volume = list.List[static_cast<size_t>(list.List[0].Volumes.front())];
  std::vector<uint8_t> boot(512);
  TDriveInfo copy = volume;
  ASSERT_EQ(ReadSectors(&copy, copy.FirstSector, 1, boot.data()), 512u);
  EXPECT_TRUE(std::equal(boot.begin(), boot.end(), mbr.begin() + copy.FirstSector * 512));
  // A second pass changes nothing.
  const size_t drives = list.List.size();
  VM.CheckDrives(list, false);
  EXPECT_EQ(list.List.size(), drives);
  EXPECT_EQ(list.List[0].VMInfo.Snapshots.size(), 1u);
}

// A copy of a real image with bytes changed; fsdump reads it as the wizard would mount it.
struct Crafted {
  const char* Name;
  const char* From;
  std::vector<std::pair<size_t, std::vector<uint8_t>>> Changes;  // empty change list + Cut: truncated
  size_t Cut = 0;
  bool Raw = false;  // the header is refused: the file reads as the raw image it is
};

std::vector<uint8_t> Be(uint64_t v, int n) {
  std::vector<uint8_t> b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
  return b;
}

TEST(QemuDamageTest, CraftedHeadersAreRefusedOrReadAsHoles) {
  if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
  const std::vector<uint8_t> v3 = testsupport::ReadWholeFileBytes(Unpack("d-v3-64k.qcow2"));
  const size_t l1 = static_cast<size_t>(ReadIntFromBuffer(v3, 40, 8, 0));
  const std::vector<Crafted> cases = {
      {"cluster-bits-0.qcow2", "d-v3-64k.qcow2", {{20, Be(0, 4)}}, 0, true},
      {"cluster-bits-31.qcow2", "d-v3-64k.qcow2", {{20, Be(31, 4)}}, 0, true},
      {"l1-size-2-31.qcow2", "d-v3-64k.qcow2", {{36, Be(1ull << 31, 4)}}, 0, true},
      {"backing-length.qcow2", "d-v3-64k.qcow2", {{8, Be(512, 8)}, {16, Be(0xFFFFFFFF, 4)}}, 0, true},
      {"qcow-cluster-bits-0.qcow", "d.qcow", {{32, Be(0, 1)}}, 0, true},
      {"qcow-cluster-bits-31.qcow", "d.qcow", {{32, Be(31, 1)}}, 0, true},
      {"l2-at-header.qcow2", "d-v3-64k.qcow2", {{l1, Be(1ull << 63, 8)}}, 0, false},
      {"truncated.qcow2", "d-v3-64k.qcow2", {}, 300000, false},
      {"truncated-l1.qcow2", "d-v3-64k.qcow2", {}, 4096, false},
      {"qcow-truncated.qcow", "d.qcow", {}, 100000, false},
  };
  const std::string dir = testsupport::TempDir("qemu-damage");
  for (const Crafted& c : cases) {
    std::vector<uint8_t> bytes = testsupport::ReadWholeFileBytes(Unpack(c.From));
    for (const auto& [at, value] : c.Changes) std::copy(value.begin(), value.end(), bytes.begin() + static_cast<long>(at));
    if (c.Cut > 0) bytes.resize(c.Cut);
    const std::string path = dir + "/" + c.Name;
    testsupport::WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
    const auto r = ReadDrive(path);
    if (c.Raw) {
      EXPECT_EQ(r.Status, 0) << c.Name;
      EXPECT_TRUE(r.Out == std::string(bytes.begin(), bytes.end())) << c.Name;
      continue;
    }
    // Read as the virtual disk, whatever is missing or damaged reading as zeros.
    EXPECT_EQ(r.Status, 0) << c.Name;
    EXPECT_EQ(r.Out.size(), 96u << 20) << c.Name;
    const bool allZeros = std::string(c.Name) == "l2-at-header.qcow2" || (c.Cut > 0 && c.Cut < 65536);
    if (allZeros) {
      EXPECT_TRUE(r.Out == std::string(96u << 20, '\0')) << c.Name;
    }
  }
}

}  // namespace
