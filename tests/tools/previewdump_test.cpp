// previewdump: the preview engine run without a window on a found file of an analysed image; what it
// fetched compared with The Sleuth Kit's icat of the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sleuthkit.h"

namespace {

using testsupport::CommandResult;
using testsupport::RunCommand;
using testsupport::ShellQuote;

std::string PreviewdumpPath() { return std::string(KESTROVA_BINARY_DIR) + "/previewdump"; }

// previewdump's lines as key -> value (the first value of each key).
std::map<std::string, std::string> Keys(const std::string& out) {
  std::map<std::string, std::string> keys;
  for (const std::string& line : testsupport::SplitLines(out)) {
    const std::vector<std::string> cols = testsupport::SplitTabs(line);
    if (cols.size() >= 2) keys.emplace(cols[0], cols[1]);
  }
  return keys;
}

class Previewdump : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(PreviewdumpPath())) GTEST_SKIP() << "previewdump is not built";
  }
};

// A picture and a text file of the gallery volume: shown (by the hex view while the picture and text
// viewers are stand-ins that pass every file on), not truncated, and fetched whole as icat reads them.
TEST_F(Previewdump, GalleryFilesAreFetchedAsIcatReadsThem) {
  if (!testsupport::ToolsInstalled({"fls", "icat"})) GTEST_SKIP() << "The Sleuth Kit is not installed";
  const std::string image = testsupport::FixtureImage("fat/gallery.img");
  std::map<std::string, int> numbers;
  for (const auto& e : testsupport::FsdumpListing(image)) numbers[e.Path] = e.Number;
  std::map<std::string, std::string> inodes;
  for (const auto& e : testsupport::ParseFlsListing(testsupport::CommandOutput("fls -r -p " + ShellQuote(image))))
    inodes["/" + e.Path] = e.Address;
  const struct {
    const char* path;
    const char* type;
  } cases[] = {{"/beach.png", "hex"}, {"/Holiday/night.png", "hex"}, {"/captions.txt", "hex"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(numbers.count(c.path) && inodes.count(c.path));
    const std::string icat = testsupport::CommandOutput("icat " + ShellQuote(image) + " " + inodes[c.path]);
    ASSERT_FALSE(icat.empty());
    const CommandResult r = RunCommand(ShellQuote(PreviewdumpPath()) + " " + ShellQuote(image) + " --file " +
                                       std::to_string(numbers[c.path]) + " 2>/dev/null");
    ASSERT_EQ(r.Status, 0);
    const auto keys = Keys(r.Out);
    EXPECT_EQ(keys.at("type"), c.type);
    EXPECT_EQ(keys.at("truncated"), "0");
    EXPECT_EQ(keys.at("fetched"), std::to_string(icat.size()));
  }
}

// Wrong numbers and wrong arguments: exit 1 with a message, nothing on standard output.
TEST_F(Previewdump, RefusesWhatItCannotShow) {
  const std::string image = ShellQuote(testsupport::FixtureImage("fat/gallery.img"));
  for (const std::string& args : {image + " --file 9999", image + " --file -1", image + " --file x", image,
                                  std::string("--file 1"), ShellQuote("/nonexistent/disk.img") + " --file 1"}) {
    SCOPED_TRACE(args);
    const CommandResult r = RunCommand(ShellQuote(PreviewdumpPath()) + " " + args + " 2>&1 >/dev/null");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out.rfind("previewdump: ", 0), 0u) << r.Out;
  }
}

}  // namespace
