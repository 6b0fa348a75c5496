// fsdump --save: every found file written the way a recovery to a folder writes it, compared with what
// The Sleuth Kit's tsk_recover writes from the same FAT image and with the files planted in the carving
// fixture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/windows/fat_test_support.h"
#include "tests/support/skips.h"
#include "tests/support/carving_manifest.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FsdumpPath;
using testsupport::ReadWholeFileBytes;
using testsupport::RunFsdump;
using testsupport::ShellQuote;

// Regular files below `root`, by path relative to it.
std::map<std::string, fs::path> FilesBelow(const fs::path& root) {
  std::map<std::string, fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = e.path();
  return files;
}

// Numbers from a "saved N files, M failed, B bytes" line; `found` stays false when the last line
// is not one.
struct Summary {
  bool found = false;
  long long saved = 0, failed = 0, bytes = 0;
};

// Only the final line is tested, and regex_match needs the whole line to match, so an earlier
// summary or extra text on the line leaves `found` false; empty output does too.
Summary LastLine(const std::string& out) {
  Summary s;
  std::istringstream in(out);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  std::smatch m;
  if (std::regex_match(last, m, std::regex(R"(saved (\d+) files, (\d+) failed, (\d+) bytes)"))) {
    s.found = true;
    s.saved = std::stoll(m[1]);
    s.failed = std::stoll(m[2]);
    s.bytes = std::stoll(m[3]);
  }
  return s;
}

// Each parameter names a FAT fixture image; the test is skipped when fsdump is not built or
// tsk_recover is not installed.
class FsdumpSaveFat : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!fs::exists(FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
    if (!testsupport::ToolsInstalled({"tsk_recover"})) KESTROVA_SKIP_MISSING() << "tsk_recover is not installed";
  }
};

TEST_P(FsdumpSaveFat, EveryFileTskRecoverWritesIsSavedWithEqualBytes) {
  const std::string image = testsupport::FixtureImage(std::string("fat/") + GetParam() + ".img");
  const fs::path dir = testsupport::TempDir(std::string("fsdump-save-") + GetParam());
  const fs::path ours = dir / "ours", theirs = dir / "tsk";
  // Both folders are emptied first so that files left by an earlier run are not counted or
  // compared.
  fs::remove_all(ours);
  fs::remove_all(theirs);

  const std::string out = RunFsdump(ShellQuote(image) + " --save " + ShellQuote(ours.string())).Out;
  const Summary summary = LastLine(out);
  // On failure the last 400 characters of the output are shown, or all of it when it is shorter.
  ASSERT_TRUE(summary.found) << out.substr(out.size() > 400 ? out.size() - 400 : 0);
  // tsk_recover -e writes allocated and unallocated files alike; its exit status is not checked,
  // and the size check below catches an empty result.
  testsupport::RunCommand("tsk_recover -e " + ShellQuote(image) + " " + ShellQuote(theirs.string()) +
                          " >/dev/null 2>&1");
  const auto tsk = FilesBelow(theirs);
  // More than 50 files keeps the comparison below from passing on a near-empty tree.
  ASSERT_GT(tsk.size(), 50u);

  // One folder per drive, the tree below it.
  std::vector<fs::path> drives;
  for (const auto& e : fs::directory_iterator(ours)) drives.push_back(e.path());
  // A single FAT image gives exactly one drive folder.
  ASSERT_EQ(drives.size(), 1u);
  ASSERT_TRUE(fs::is_directory(drives[0]));
  const auto saved = FilesBelow(drives[0]);

  long long bytes = 0;
  // The reported byte total must equal the sizes of the saved files as they lie on disk.
  for (const auto& [rel, path] : saved) bytes += static_cast<long long>(fs::file_size(path));
  EXPECT_EQ(summary.saved, static_cast<long long>(saved.size()));
  EXPECT_EQ(summary.failed, 0);
  EXPECT_EQ(summary.bytes, bytes);

  // Each file tsk_recover wrote needs a saved file whose path fattest::SamePath accepts, with the
  // last such one taken, and equal bytes; saved files that tsk_recover did not write are not
  // checked.
  for (const auto& [rel, path] : tsk) {
    SCOPED_TRACE(rel);
    const fs::path* match = nullptr;
    for (const auto& [ourRel, ourPath] : saved)
      if (fattest::SamePath(ourRel, rel)) match = &ourPath;
    ASSERT_NE(match, nullptr) << "not saved";
    EXPECT_EQ(ReadWholeFileBytes(*match), ReadWholeFileBytes(path));
  }
}

// Test names may hold only letters, digits and underscores, so "fat32-4k" becomes "fat32_4k".
INSTANTIATE_TEST_SUITE_P(Fixtures, FsdumpSaveFat, ::testing::Values("fat12", "fat16", "fat32", "fat32-4k"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

TEST(FsdumpSave, EveryPlantedFileOfTheCarvingFixtureIsSaved) {
  if (!fs::exists(FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  const std::string image = testsupport::FixtureImage("carving/carving.img");
  const fs::path dir = testsupport::TempDir("fsdump-save-carving");
  fs::remove_all(dir / "out");
  // --deep turns on carving, so the planted files are found and saved.
  const std::string out = RunFsdump(ShellQuote(image) + " --deep --save " + ShellQuote((dir / "out").string())).Out;
  const Summary summary = LastLine(out);
  ASSERT_TRUE(summary.found);
  EXPECT_EQ(summary.failed, 0);

  // Saved files by size, then by the hash of their first bytes.
  std::vector<std::vector<uint8_t>> saved;
  // Saved files are kept as bytes only; their paths are not compared with the manifest.
  for (const auto& [rel, path] : FilesBelow(dir / "out")) saved.push_back(ReadWholeFileBytes(path));
  EXPECT_EQ(summary.saved, static_cast<long long>(saved.size()));

  int planted = 0;
  for (const testsupport::PlantedFile& p : testsupport::ReadCarvingManifest().files) {
    // Manifest entries with the extension "-" are skipped and not counted as planted.
    if (p.ext == "-") continue;
    ++planted;
    SCOPED_TRACE(p.name);
    bool found = false;
    // A saved file matches when its length is the carved length and the SHA-256 of its first
    // p.size bytes is the planted file's hash; the length test comes first, so `first` is only
    // taken on a file of the carved length, which may exceed the planted size.
    for (const auto& bytes : saved)
      if (static_cast<int64_t>(bytes.size()) == p.carved &&
          testsupport::Sha256Hex(std::span<const uint8_t>(bytes).first(static_cast<size_t>(p.size))) == p.sha256)
        found = true;
    EXPECT_TRUE(found) << "not among the saved files";
  }
  // More than ten planted files proves the manifest was read and the loop checked something.
  EXPECT_GT(planted, 10);
}

TEST(FsdumpSave, AnUnwritableTargetCountsEveryFileAsFailed) {
  if (!fs::exists(FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  const std::string image = testsupport::FixtureImage("fat/fat12.img");
  const fs::path dir = testsupport::TempDir("fsdump-save-unwritable");
  // The target is a plain file: no folder can be made in it, so nothing is saved and nothing is claimed.
  const fs::path target = dir / "plain";
  // Writes a one-byte regular file where the output folder would go.
  std::ofstream(target) << "x";
  const Summary summary =
      LastLine(RunFsdump(ShellQuote(image) + " --save " + ShellQuote(target.string())).Out);
  ASSERT_TRUE(summary.found);
  EXPECT_EQ(summary.saved, 0);
  // Every found file of the FAT12 image counts as failed, more than 50, while nothing counts as
  // saved.
  EXPECT_GT(summary.failed, 50);
  EXPECT_EQ(summary.bytes, 0);
}

}  // namespace
