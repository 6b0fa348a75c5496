// VMware disks made by qemu-img, hand-written descriptors and the COWD and seSparse extents gen_vmdk.py wrote
// (tests/fixtures/vm/make_vm.sh), read through fsdump as the mount-image wizard mounts them: each must read
// byte for byte as `qemu-img convert -O raw` does, a conversion of mbr.img must list what mbr.img lists, and
// vmdkinfo must name the disk type the descriptor does. Descriptors that name devices or files outside their
// folder are neither listed nor read, whichever machine kind walks the folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/virtual/vm.h"
#include "engine/virtual/vmdk_format.h"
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

// Every file of the fixture folder: children and descriptors find their parents and extents beside them.
const char* const kFiles[] = {"mono.vmdk", "split.vmdk", "split-s001.vmdk", "flat.vmdk", "flat-flat.vmdk",
                              "splitflat.vmdk", "splitflat-f001.vmdk", "stream.vmdk", "child.vmdk",
                              "schild.vmdk", "schild-s001.vmdk", "zchild.vmdk", "offset.vmdk",
                              "offset-flat.vmdk", "vmfs.vmdk", "vmfs-flat.vmdk", "cowd.vmdk",
                              "cowd-delta.vmdk", "sebase.vmdk", "se.vmdk", "se-sesparse.vmdk"};
// The disks read as drives; the other names in kFiles are their extents and parts.
const char* const kDisks[] = {"mono.vmdk",   "split.vmdk",  "flat.vmdk", "splitflat.vmdk", "stream.vmdk",
                              "child.vmdk",  "schild.vmdk", "zchild.vmdk", "offset.vmdk", "vmfs.vmdk",
                              "cowd.vmdk",   "sebase.vmdk", "se.vmdk"};

struct Digest {
  int64_t Bytes = 0;
  std::string Sha256;
};

// Each line with exactly three tab-separated columns gives a disk's name, its raw size in bytes
// and the SHA-256 of its conversion. Lines of any other shape are skipped, and a repeated name
// keeps its last line.
std::map<std::string, Digest> Oracles() {
  std::map<std::string, Digest> result;
  for (const std::string& line : testsupport::SplitLines(
           testsupport::ReadWholeFile(testsupport::FixtureSource("vm/vmdk/vmdk.txt")))) {
    const std::vector<std::string> c = testsupport::SplitTabs(line);
    if (c.size() == 3) result[c[0]] = {std::stoll(c[1]), c[2]};
  }
  return result;
}

// Unpacks a disk with what it reads: its own parts (NAME-*.vmdk) and its parent's.
std::string Unpack(const std::string& name) {
  // Children whose unallocated sectors come from a parent. The parent and its parts must sit in
  // the same folder, as the comment on kFiles requires.
  static const std::map<std::string, std::string> kParents = {
      {"child.vmdk", "mono.vmdk"}, {"zchild.vmdk", "mono.vmdk"}, {"schild.vmdk", "split.vmdk"}, {"se.vmdk", "sebase.vmdk"}};
  auto withParts = [](const std::string& disk) {
    // Dropping ".vmdk" and adding "-" turns "se.vmdk" into "se-". That prefix matches
    // se-sesparse.vmdk but not sebase.vmdk; likewise "flat-" matches flat-flat.vmdk.
    const std::string stem = disk.substr(0, disk.size() - 5) + "-";
    for (const char* f : kFiles)
      if (std::string(f).rfind(stem, 0) == 0) FixtureImage(std::string("vm/vmdk/") + f);
    // The parts are unpacked only for their side effect; the disk's own path is what the caller
    // reads.
    return FixtureImage("vm/vmdk/" + disk);
  };
  if (kParents.count(name)) withParts(kParents.at(name));
  return withParts(name);
}

using Line = std::tuple<std::string, bool, bool, int64_t, int64_t>;
// Keeps fsdump lines with exactly seven tab columns: path, directory flag, deleted flag, size and
// time. The "/$ System data" entry takes time 0, so its time never enters the comparison. `status`
// must be non-null.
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

// Test parameter names may hold only letters, digits and underscores, so "mono.vmdk" becomes
// "mono_vmdk".
std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (c == '-' || c == '.') c = '_';
  return name;
}

class VmdkImageTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
  }
};

TEST_P(VmdkImageTest, ReadsAsQemuImgConvertsIt) {
  const std::string name = GetParam();
  auto oracles = Oracles();
  ASSERT_TRUE(oracles.count(name)) << name;
  const std::string image = Unpack(name);
  ASSERT_FALSE(image.empty());
  // With "--read-drive 0" fsdump writes the drive's raw bytes to its output. Both the byte count
  // and the hash must match what the oracle file records.
  const auto r = testsupport::RunFsdump(ShellQuote(image) + " --vm vmware --read-drive 0");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(static_cast<int64_t>(r.Out.size()), oracles[name].Bytes);
  EXPECT_EQ(testsupport::Sha256Hex(r.Out), oracles[name].Sha256);

  // Whole conversions of mbr.img list what mbr.img lists.
  static const char* const kWhole[] = {"mono.vmdk", "split.vmdk", "flat.vmdk", "splitflat.vmdk", "stream.vmdk"};
  if (std::none_of(std::begin(kWhole), std::end(kWhole), [&](const char* w) { return name == w; })) return;
  int rawStatus = 1, status = 1;
  // The raw image's listing is the reference. Requiring more than ten entries keeps two empty or
  // failed listings from passing as equal.
  const std::vector<Line> raw = Lines(ShellQuote(FixtureImage("partitions/mbr.img")), &rawStatus);
  const std::vector<Line> lines = Lines(ShellQuote(image) + " --vm vmware", &status);
  EXPECT_EQ(rawStatus, 0);
  EXPECT_EQ(status, 0);
  EXPECT_GT(raw.size(), 10u);
  EXPECT_EQ(lines, raw);
}

INSTANTIATE_TEST_SUITE_P(VMware, VmdkImageTest,
                         ::testing::ValuesIn(std::vector<std::string>(std::begin(kDisks), std::end(kDisks))), TestName);

TEST(VmdkImageInfoTest, VmdkinfoNamesTheDiskTypeTheDescriptorDoes) {
  if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
  const std::map<std::string, std::string> kTypes = {
      {"monolithicSparse", "Monolithic sparse"}, {"twoGbMaxExtentSparse", "2GB extent sparse"},
      {"monolithicFlat", "Monolithic flat"},     {"twoGbMaxExtentFlat", "2GB extent flat"},
      {"streamOptimized", "Stream optimized"}};
  int checked = 0;
  for (const char* disk : {"mono", "split", "flat", "splitflat", "stream", "child", "schild", "zchild", "sebase"}) {
    const std::string image = Unpack(std::string(disk) + ".vmdk");
    // The descriptor: the file itself, or the text a sparse file embeds.
    const std::vector<uint8_t> bytes = testsupport::ReadWholeFileBytes(image);
    std::string text;
    vmdk::HostedHeader h;
    // A sparse disk starts with a hosted header and carries its descriptor inside. Any other disk
    // is a text descriptor read as a whole.
    if (vmdk::DecodeHostedHeader(bytes.data(), bytes.size(), h)) {
      const vmdk::ReadFn read = [&](int64_t offset, int64_t size, std::vector<uint8_t>& out) {
        out.assign(static_cast<size_t>(size), 0);
        if (offset < static_cast<int64_t>(bytes.size()))
          std::copy_n(bytes.begin() + offset, std::min<int64_t>(size, static_cast<int64_t>(bytes.size()) - offset),
                      out.begin());
        return true;
      };
      text = vmdk::ReadEmbeddedDescriptor(h, static_cast<int64_t>(bytes.size()), read);
    } else {
      text.assign(bytes.begin(), bytes.end());
    }
    const vmdk::Descriptor d = vmdk::ParseDescriptor(vmdk::SplitLines(text));
    ASSERT_TRUE(kTypes.count(d.CreateType)) << disk << ": " << d.CreateType;
    const std::string info =
        testsupport::ReadWholeFile(testsupport::FixtureSource(std::string("vm/vmdk/") + disk + ".vmdkinfo.txt"));
    // The descriptor's createType must map to the "Disk type:" line of the stored vmdkinfo output,
    // written with three tabs.
    EXPECT_NE(info.find("Disk type:\t\t\t" + kTypes.at(d.CreateType) + "\n"), std::string::npos) << disk << "\n" << info;
    ++checked;
  }
  // Nine disks, so every one of them reached the check.
  EXPECT_EQ(checked, 9);
}

// ---- Descriptors that name what they may not ----

class VmdkUnsafeTest : public ::testing::Test {
 protected:
  // Outside the machine folder lies 1 MiB of 0xAB; inside it, 1 MiB of 0x11 for good.vmdk. Each
  // descriptor's single 2048-sector extent covers exactly 1 MiB.
  void SetUp() override {
    root_ = testsupport::TempDir("vmdk-unsafe");
    folder_ = root_ + "/machine";
    fs::create_directories(folder_);
    // 1 MiB a descriptor must never reach, and the same bytes inside the folder for the one allowed disk.
    outside_ = std::string(1 << 20, '\xAB');
    testsupport::WriteWholeFile(root_ + "/outside.img", outside_);
    testsupport::WriteWholeFile(folder_ + "/good-flat.vmdk", std::string(1 << 20, '\x11'));
    Descriptor("good.vmdk", "good-flat.vmdk");
    Descriptor("dev.vmdk", "/dev/sda");
    Descriptor("escape.vmdk", "../../outside.img");
    Descriptor("up.vmdk", "../outside.img");
    Descriptor("physical.vmdk", "\\\\.\\PhysicalDrive0");
    Descriptor("absolute.vmdk", root_ + "/outside.img");
    // The link's name lies inside the folder but its target does not, so a check on the path text
    // alone would let it through.
    fs::create_symlink(root_ + "/outside.img", folder_ + "/link-flat.vmdk");
    Descriptor("link.vmdk", "link-flat.vmdk");
  }
  void Descriptor(const std::string& name, const std::string& extent) {
    testsupport::WriteWholeFile(folder_ + "/" + name,
                                "# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n"
                                "createType=\"monolithicFlat\"\n\n# Extent description\nRW 2048 FLAT \"" +
                                    extent + "\" 0\n\n# The Disk Data Base\n#DDB\n");
  }
  std::string root_, folder_, outside_;
};

TEST_F(VmdkUnsafeTest, DescriptorsNamingDevicesOrFilesOutsideAreNeitherListedNorRead) {
  const char* const kBad[] = {"dev.vmdk", "escape.vmdk", "up.vmdk", "physical.vmdk", "absolute.vmdk", "link.vmdk"};
  for (TVMType kind : {TVMType::vtVMware, TVMType::vtQemu}) {
    // Only good.vmdk must appear among these descriptors, whether the folder is walked as VMware
    // or as Qemu.
    const TVMMountFiles files = VM.GetFiles(folder_, kind);
    auto listed = [&](const std::string& name) {
      return std::any_of(files.begin(), files.end(), [&](const TVMMountFile& m) { return m.Path == folder_ + "/" + name; });
    };
    EXPECT_TRUE(listed("good.vmdk")) << static_cast<int>(kind);
    for (const char* bad : kBad) EXPECT_FALSE(listed(bad)) << bad << " " << static_cast<int>(kind);
  }
  for (const char* kind : {"vmware", "qemu"}) {
    const auto good = testsupport::RunFsdump(ShellQuote(folder_ + "/good.vmdk") + " --vm " + kind + " --read-drive 0");
    EXPECT_EQ(good.Status, 0) << kind;
    // The allowed disk reads as exactly its flat file, 1 MiB of 0x11.
    EXPECT_EQ(good.Out, std::string(1 << 20, '\x11')) << kind;
    for (const char* bad : kBad) {
      const auto r = testsupport::RunFsdump(ShellQuote(folder_ + "/" + bad) + " --vm " + kind + " --read-drive 0");
      // The descriptor stays the few bytes of text it is (too small to mount): nothing of the device or file.
      EXPECT_NE(r.Status, 0) << bad << " " << kind;
      // Any four 0xAB bytes in the output would be data from outside the folder.
      EXPECT_EQ(r.Out.find("\xAB\xAB\xAB\xAB"), std::string::npos) << bad << " " << kind;
    }
  }
}

TEST_F(VmdkUnsafeTest, AParentHintOutsideTheFolderLinksNoParent) {
  // The parent outside the folder exists, so a refusal of that hint cannot come from a missing
  // file.
  testsupport::WriteWholeFile(root_ + "/parent.vmdk", "# Disk DescriptorFile\n");
  for (const char* hint : {"../parent.vmdk", "/dev/sda", "good.vmdk"}) {
    // child.vmdk is rewritten in each round, with only its parent hint changed.
    testsupport::WriteWholeFile(folder_ + "/child.vmdk",
                                std::string("# Disk DescriptorFile\nversion=1\ncreateType=\"monolithicFlat\"\n"
                                            "parentFileNameHint=\"") + hint +
                                    "\"\n# Extent description\nRW 2048 FLAT \"good-flat.vmdk\" 0\n");
    const TVMMountFiles files = VM.GetFiles(folder_, TVMType::vtVMware);
    const auto child = std::find_if(files.begin(), files.end(), [&](const TVMMountFile& m) {
      return m.Path == folder_ + "/child.vmdk";
    });
    ASSERT_NE(child, files.end()) << hint;
    if (std::string(hint) == "good.vmdk") {
      // A hint naming a file in the folder resolves to its full path and to its index in the
      // returned list.
      EXPECT_EQ(child->ParentPath, folder_ + "/good.vmdk");
      ASSERT_GE(child->ParentNumber, 0);
      EXPECT_EQ(files[static_cast<size_t>(child->ParentNumber)].Path, folder_ + "/good.vmdk");
    } else {
      EXPECT_EQ(child->ParentPath, "") << hint;
      EXPECT_EQ(child->ParentNumber, -1) << hint;
    }
  }
}

}  // namespace
