// fsdump --load-dai: the analysis of the FAT, NTFS, exFAT and HFS+ fixtures saved into an analysis file and
// loaded onto a fresh mount of the same image gives the same listing (paths, kinds, states, sizes, times)
// and saves the same bytes for every file as analysing the image; a damaged file fails the load with exit 1.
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

// Number plus columns 3 to 7 of each listing line: the drive column may differ, nothing else.
std::vector<std::string> Listing(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(out)) {
    std::vector<std::string> f = Fields(line);
    if (f.size() != 7) continue;
    lines.push_back(f[0] + "\t" + f[2] + "\t" + f[3] + "\t" + f[4] + "\t" + f[5] + "\t" + f[6]);
  }
  return lines;
}

class FsdumpDaiLoad : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!fs::exists(FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  }
};

TEST_P(FsdumpDaiLoad, ARoundTripListsAndReadsWhatTheAnalysisFound) {
  const std::string image = ShellQuote(testsupport::FixtureImage(GetParam()));
  const std::string dir = testsupport::TempDir(std::string("fsdump-dai-load-") + fs::path(GetParam()).stem().string());
  const std::string file = ShellQuote(dir + "/analysis.dai");
  const CommandResult saved = RunFsdump(image + " --save-dai " + file);
  ASSERT_EQ(saved.Status, 0);
  const CommandResult loaded = RunFsdump(image + " --load-dai " + file);
  ASSERT_EQ(loaded.Status, 0);
  const std::vector<std::string> analysed = Listing(saved.Out);
  ASSERT_GT(analysed.size(), 5u);
  EXPECT_EQ(Listing(loaded.Out), analysed);
  // Every file's bytes through the recovery's read path: --save of the loaded analysis writes the same tree
  // with the same contents as --save of the analysis itself.
  const std::string direct = dir + "/direct", viaFile = dir + "/loaded";
  const CommandResult savedDirect = RunFsdump(image + " --save " + ShellQuote(direct));
  const CommandResult savedLoaded = RunFsdump(image + " --load-dai " + file + " --save " + ShellQuote(viaFile));
  ASSERT_EQ(savedDirect.Status, 0);
  ASSERT_EQ(savedLoaded.Status, 0);
  EXPECT_EQ(SplitLines(savedLoaded.Out).back(), SplitLines(savedDirect.Out).back());
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(direct)) {
    const fs::path relative = fs::relative(e.path(), direct);
    ASSERT_TRUE(fs::exists(fs::path(viaFile) / relative)) << relative;
    if (!e.is_regular_file()) continue;
    ++files;
    EXPECT_TRUE(testsupport::ReadWholeFile(e.path()) == testsupport::ReadWholeFile(fs::path(viaFile) / relative))
        << relative;
  }
  EXPECT_GT(files, 0);
}

INSTANTIATE_TEST_SUITE_P(Images, FsdumpDaiLoad,
                         ::testing::Values("fat/fat16.img", "ntfs/ntfs4k.img", "exfat/exfat4k.img", "hfs/hfsx.img"),
                         [](const auto& info) { return fs::path(info.param).stem().string(); });

TEST(FsdumpDaiLoadFailure, ADamagedOrMissingFileFailsTheLoad) {
  if (!fs::exists(FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  const std::string image = ShellQuote(testsupport::FixtureImage("fat/fat12.img"));
  const std::string dir = testsupport::TempDir("fsdump-dai-load-failure");
  ASSERT_EQ(RunFsdump(image + " --save-dai " + ShellQuote(dir + "/good.dai")).Status, 0);
  std::string bytes = testsupport::ReadWholeFile(dir + "/good.dai");
  testsupport::WriteWholeFile(dir + "/cut.dai", bytes.substr(0, bytes.size() - 2));
  bytes[7] = 5;
  testsupport::WriteWholeFile(dir + "/v5.dai", bytes);
  EXPECT_EQ(RunFsdump(image + " --load-dai " + ShellQuote(dir + "/cut.dai")).Status, 1);
  EXPECT_EQ(RunFsdump(image + " --load-dai " + ShellQuote(dir + "/v5.dai")).Status, 1);
  EXPECT_EQ(RunFsdump(image + " --load-dai " + ShellQuote(dir + "/none.dai")).Status, 1);
}

}  // namespace
