// Linux md arrays made by the kernel (tests/fixtures/md/make_md.sh) read through fsdump --read-raid: the
// array must come out byte for byte as the kernel delivered it, healthy, with every member its redundancy
// bears lost, and from members of 4096-byte sectors; an array without redundancy missing a member fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"

namespace {

using testsupport::FixtureImage;
using testsupport::FixtureSource;
using testsupport::ShellQuote;

struct MdArray {
  std::string Name;
  std::string Spec;  // TYPE:ORDER:CHUNK:OFFSET:SIZE
  int Members = 0;
  int64_t Bytes = 0;
  std::string Sha256;
  std::vector<std::string> Images;
};

// The arrays of arrays.txt; their member images are unpacked by Unpack.
std::vector<MdArray> Arrays() {
  std::vector<MdArray> arrays;
  for (const std::string& line :
       testsupport::SplitLines(testsupport::ReadWholeFile(FixtureSource("md/arrays.txt")))) {
    const std::vector<std::string> cols = testsupport::SplitTabs(line);
    if (cols.size() != 5) continue;
    arrays.push_back({cols[0], cols[1], std::stoi(cols[2]), std::stoll(cols[3]), cols[4], {}});
  }
  return arrays;
}

void Unpack(MdArray& a) {
  for (int m = 0; m < a.Members; ++m) a.Images.push_back(FixtureImage("md/" + a.Name + "." + std::to_string(m) + ".img"));
}

// fsdump --read-raid over the array's members, those in `lost` given as missing.
testsupport::CommandResult ReadRaid(const MdArray& a, const std::vector<int>& lost, const std::string& extra = "") {
  std::string args = "--raid " + ShellQuote(a.Spec) + " --read-raid " + extra;
  for (int m = 0; m < a.Members; ++m) {
    bool missing = false;
    for (int l : lost) missing = missing || l == m;
    args += " " + (missing ? std::string("missing") : ShellQuote(a.Images[static_cast<size_t>(m)]));
  }
  return testsupport::RunFsdump(args);
}

// How many members the array's layout may lose and still read whole.
int Redundancy(const std::string& spec) {
  const std::string type = spec.substr(0, spec.find(':'));
  if (type == "rt6") return 2;
  if (type == "rt0" || type == "rtJbod") return 0;
  return 1;
}

std::string Lost(const std::vector<int>& lost) {
  std::string text = " without";
  for (int m : lost) text += " " + std::to_string(m);
  return text;
}

// One test per array, so that each runs (and times out) on its own.
class MdArrayTest : public ::testing::TestWithParam<MdArray> {
 protected:
  void SetUp() override {
    if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
    array_ = GetParam();
    Unpack(array_);
  }
  MdArray array_;
};

TEST_P(MdArrayTest, ReadsAsTheKernelWroteIt) {
  const MdArray& a = array_;
  for (const std::string extra : {"", "--sector-size 4096"}) {
    const auto r = ReadRaid(a, {}, extra);
    EXPECT_EQ(r.Status, 0) << extra;
    EXPECT_EQ(static_cast<int64_t>(r.Out.size()), a.Bytes) << extra;
    EXPECT_EQ(testsupport::Sha256Hex(r.Out), a.Sha256) << extra;
  }
  // Every loss the layout bears is rebuilt; one more member lost fails.
  const int redundancy = Redundancy(a.Spec);
  std::vector<std::vector<int>> losses;
  for (int x = 0; x < a.Members && redundancy > 0; ++x) {
    losses.push_back({x});
    if (redundancy > 1)
      for (int y = x + 1; y < a.Members; ++y) losses.push_back({x, y});
  }
  for (const auto& lost : losses) {
    const auto r = ReadRaid(a, lost);
    EXPECT_EQ(r.Status, 0) << Lost(lost);
    EXPECT_EQ(testsupport::Sha256Hex(r.Out), a.Sha256) << Lost(lost);
  }
  if (redundancy == 0) {
    for (int m = 0; m < a.Members; ++m) EXPECT_EQ(ReadRaid(a, {m}).Status, 1) << Lost({m});
    // Without SIZE a missing member counts as large as the others: its span is missing, not left out.
    MdArray noSize = a;
    noSize.Spec = a.Spec.substr(0, a.Spec.rfind(':'));
    EXPECT_EQ(ReadRaid(noSize, {a.Members - 1}).Status, 1) << "no SIZE," << Lost({a.Members - 1});
  }
}

INSTANTIATE_TEST_SUITE_P(Md, MdArrayTest, ::testing::ValuesIn(Arrays()),
                         [](const ::testing::TestParamInfo<MdArray>& info) {
                           std::string name = info.param.Name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST(MdFsdumpTest, ReadDriveGivesAnImageBackAndBadDescriptionsAreRefused) {
  if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
  const std::vector<MdArray> arrays = Arrays();
  ASSERT_EQ(arrays.size(), 21u);
  const std::string image = FixtureImage("md/" + arrays.front().Name + ".0.img");
  const auto r = testsupport::RunFsdump(ShellQuote(image) + " --read-drive 0");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, testsupport::ReadWholeFile(image));
  EXPECT_EQ(testsupport::RunFsdump(ShellQuote(image) + " --read-drive 7").Status, 1);
  for (const char* spec : {"rt9:rboNone:65536", "rt5:rboSideways:65536", "rt5:rboLeftSynchronous", "rt5:rboNone:x",
                           "rt5:rboLeftSynchronous:65536:1:2:3"}) {
    const auto bad = testsupport::RunFsdump(std::string("--raid ") + spec + " --read-raid " + ShellQuote(image));
    EXPECT_EQ(bad.Status, 1) << spec;
    EXPECT_TRUE(bad.Out.empty()) << spec;
  }
}

}  // namespace
