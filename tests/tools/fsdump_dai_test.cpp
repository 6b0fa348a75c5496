// fsdump --save-dai: the analysis of a FAT, NTFS, exFAT and HFS+ image saved into an analysis file, read to
// its trailer by the independent Python decoder (tests/fixtures/dai/dai.py): one drive record, and one file
// record per listed entry with the listing's drive, kind, state and name. A save that cannot be written
// fails with exit 1 and keeps the earlier file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CommandResult;
using testsupport::FsdumpPath;
using testsupport::RunCommand;
using testsupport::RunFsdump;
using testsupport::ShellQuote;
using testsupport::SplitLines;

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) out.push_back(line.substr(at, tab - at));
  out.push_back(line.substr(at));
  return out;
}

class FsdumpDai : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!fs::exists(FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
    if (!testsupport::ToolsInstalled({"python3"})) KESTROVA_SKIP_MISSING() << "python3 is not installed";
  }
};

TEST_P(FsdumpDai, PythonDecoderReadsTheListedEntries) {
  const std::string image = testsupport::FixtureImage(GetParam());
  const std::string dir = testsupport::TempDir(std::string("fsdump-dai-") + fs::path(GetParam()).stem().string());
  const std::string file = dir + "/analysis.dai";
  const CommandResult saved = RunFsdump(ShellQuote(image) + " --save-dai " + ShellQuote(file));
  ASSERT_EQ(saved.Status, 0);
  const CommandResult decoded =
      RunCommand("python3 " + ShellQuote(testsupport::FixtureSource("dai/dai.py")) + " decode " + ShellQuote(file));
  ASSERT_EQ(decoded.Status, 0) << decoded.Out;

  std::vector<std::vector<std::string>> listing, records;
  for (const std::string& line : SplitLines(saved.Out))
    if (Fields(line).size() == 7) listing.push_back(Fields(line));
  std::vector<std::string> lines = SplitLines(decoded.Out);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "thumbnails 0");
  EXPECT_EQ(lines[1], "drives 1");
  EXPECT_EQ(Fields(lines[2]).at(3), "aiFull");
  EXPECT_EQ(lines[3], "files " + std::to_string(listing.size()));
  EXPECT_EQ(lines.back(), "trailer");
  for (const std::string& line : lines)
    if (line.rfind("file\t", 0) == 0) records.push_back(Fields(line));
  ASSERT_EQ(records.size(), listing.size());
  ASSERT_GT(listing.size(), 5u);
  for (size_t i = 0; i < listing.size(); ++i) {
    const std::vector<std::string>& l = listing[i];
    const std::vector<std::string>& r = records[i];
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[1], l[0]);
    EXPECT_EQ(r[2], l[1]) << l[2];
    EXPECT_EQ(r[3], l[3]) << l[2];
    EXPECT_EQ(r[4], l[4]) << l[2];
    // The listing's path ends with the entry's name; the root's path is "/" whatever its name.
    if (l[2] != "/") {
      EXPECT_EQ(r[5], l[2].substr(l[2].rfind('/') + 1));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Images, FsdumpDai,
                         ::testing::Values("fat/fat16.img", "ntfs/ntfs4k.img", "exfat/exfat4k.img", "hfs/hfsx.img"),
                         [](const auto& info) { return fs::path(info.param).stem().string(); });

TEST(FsdumpDaiFailure, AnUnwritableTargetFailsAndKeepsTheEarlierFile) {
  if (!fs::exists(FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  const std::string image = testsupport::FixtureImage("fat/fat12.img");
  const std::string dir = testsupport::TempDir("fsdump-dai-failure");
  EXPECT_EQ(RunFsdump(ShellQuote(image) + " --save-dai " + ShellQuote(dir + "/no/such/folder.dai")).Status, 1);
  // A target that is a folder: the finished file cannot take its name, and the folder stays as it was.
  fs::create_directory(dir + "/taken.dai");
  testsupport::WriteWholeFile(dir + "/taken.dai/inside", "kept");
  EXPECT_EQ(RunFsdump(ShellQuote(image) + " --save-dai " + ShellQuote(dir + "/taken.dai")).Status, 1);
  EXPECT_EQ(testsupport::ReadWholeFile(dir + "/taken.dai/inside"), "kept");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"taken.dai"});
}

}  // namespace
