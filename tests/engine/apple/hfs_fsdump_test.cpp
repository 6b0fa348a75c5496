// The whole road on the HFS+ fixtures: fsdump mounts each image as the program does, the engine detects
// and analyses it, and what it lists and reads equals fls and icat on the xorriso volume, and what the
// generator wrote (deleted files included) on the generated ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/apple/hfs_test_support.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"
#include "tests/support/sleuthkit.h"

namespace {

using testsupport::CommandOutput;
using testsupport::FsdumpPath;
using testsupport::ShellQuote;

struct Row {
  int Number = -1;
  bool Folder = false;
  bool Deleted = false;
  int64_t Size = 0;
};

// Path inside the volume (no leading "/") -> row.
std::map<std::string, Row> Dump(const std::string& image) {
  std::map<std::string, Row> rows;
  for (const testsupport::FsdumpEntry& e : testsupport::FsdumpVolumeEntries(image))
    rows[e.Path] = {e.Number, e.Folder, e.Deleted, e.Size};
  return rows;
}

std::string Cat(const std::string& image, int number) {
  return testsupport::RunFsdump(ShellQuote(image) + " --cat " + std::to_string(number)).Out;
}

class HfsFsdump : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  }
};

// The hybrid's Apple partition map gives the HFS+ volume 29 blocks of 2 KiB: under the size from which the
// program lists a partition as a drive (8 MiB), so the mounted hybrid is a disk without volumes.
TEST_F(HfsFsdump, APartitionUnderTheListingSizeIsNoDrive) {
  const std::vector<testsupport::FsdumpEntry> listing =
      testsupport::FsdumpListing(testsupport::FixtureImage("hfs/xorriso-apm.img"));
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0].Path, "/");
}

TEST_F(HfsFsdump, XorrisoVolumesEqualFlsAndIcat) {
  if (!testsupport::ToolsInstalled({"fls", "icat"})) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  struct Case {
    const char* image;
    const char* tskOptions;
  } cases[] = {{"hfs/xorriso.img", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const std::string image = testsupport::FixtureImage(c.image);
    const std::map<std::string, Row> ours = Dump(image);
    std::map<std::string, int64_t> tsk;  // path -> inode
    for (const testsupport::FlsEntry& e :
         testsupport::ParseFlsListing(CommandOutput(std::string("fls -r -p ") + c.tskOptions + ShellQuote(image)))) {
      if (e.Inode < 16 && e.Path[0] == '$') continue;  // the special files
      tsk[e.Path] = e.Inode;
    }
    ASSERT_FALSE(tsk.empty());
    std::set<std::string> a, b;
    for (const auto& [p, i] : tsk) a.insert(p);
    for (const auto& [p, r] : ours) b.insert(p);
    EXPECT_EQ(a, b);
    for (const auto& [path, inode] : tsk) {
      auto it = ours.find(path);
      if (it == ours.end() || it->second.Folder) continue;
      EXPECT_EQ(Cat(image, it->second.Number),
                CommandOutput(std::string("icat ") + c.tskOptions + ShellQuote(image) + " " + std::to_string(inode)))
          << path;
    }
  }
}

TEST_F(HfsFsdump, GeneratedVolumesEqualWhatWasWritten) {
  for (const char* name : {"journal", "hfsx", "special"}) {
    SCOPED_TRACE(name);
    const std::string image = testsupport::FixtureImage(std::string("hfs/") + name + ".img");
    const std::map<std::string, Row> ours = Dump(image);
    const std::vector<hfstest::ExpectedEntry> expected = hfstest::ReadExpect(name);
    for (const hfstest::ExpectedEntry& e : expected) {
      SCOPED_TRACE(e.Path);
      auto it = ours.find(e.Path);
      ASSERT_NE(it, ours.end());
      EXPECT_EQ(it->second.Deleted, e.Deleted);
      EXPECT_EQ(it->second.Folder, e.Folder);
      if (e.Folder) continue;
      EXPECT_EQ(it->second.Size, e.Size);
      const std::string data = Cat(image, it->second.Number);
      EXPECT_EQ(testsupport::Sha256Hex(data), e.Sha);
    }
    EXPECT_EQ(ours.size(), expected.size());
  }
}

}  // namespace
