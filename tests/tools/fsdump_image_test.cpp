// fsdump --image: the image drive's sectors written by the program's image writer equal dd's copy of the
// same region (cmp), a cut copy continues with --resume, and what cannot be resumed or written fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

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

// Returns the final output line, or an empty string when there are no lines, so a missing summary
// fails the comparison instead of reading past an empty vector.
std::string LastLine(const std::string& out) {
  const auto lines = SplitLines(out);
  return lines.empty() ? std::string() : lines.back();
}

// Copies `count` 512-byte sectors from sector `first` of the image into dd.bin with dd, then
// compares them byte for byte with cmp -s; a failing dd or any difference, including a length
// difference, gives false; dd.bin is overwritten on each call.
bool SameAsDd(const std::string& image, const std::string& copy, long long first, long long count,
              const std::string& dir) {
  const std::string ref = dir + "/dd.bin";
  if (RunCommand("dd if=" + ShellQuote(image) + " of=" + ShellQuote(ref) + " bs=512 skip=" + std::to_string(first) +
                 " count=" + std::to_string(count) + " status=none")
          .Status != 0)
    return false;
  return RunCommand("cmp -s " + ShellQuote(copy) + " " + ShellQuote(ref)).Status == 0;
}

TEST(FsdumpImage, RegionsEqualDdAndACutCopyResumes) {
  if (!fs::exists(FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  const std::string image = testsupport::FixtureImage("partitions/mbr.img");
  ASSERT_FALSE(image.empty());
  const std::string dir = testsupport::TempDir("fsdump-image");
  // The image size in whole 512-byte sectors, rounded down; the first run must image all of them
  // and report that count.
  const long long sectors = static_cast<long long>(fs::file_size(image) / 512);
  const std::string out = dir + "/out.dsk";

  CommandResult r = RunFsdump(ShellQuote(image) + " --image " + ShellQuote(out));
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(LastLine(r.Out), "imaged " + std::to_string(sectors) + " sectors, 0 unreadable");
  EXPECT_TRUE(SameAsDd(image, out, 0, sectors, dir));

  // This run reuses out.dsk, and SameAsDd then expects exactly the 600 sectors from 2048, so the
  // earlier whole-disk copy must have been replaced, not written into.
  r = RunFsdump(ShellQuote(image) + " --image " + ShellQuote(out) + " --first 2048 --count 600");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(LastLine(r.Out), "imaged 600 sectors, 0 unreadable");
  EXPECT_TRUE(SameAsDd(image, out, 2048, 600, dir));

  // Cut to 1,000 sectors and resumed: only the rest is read and written.
  ASSERT_EQ(::truncate(out.c_str(), 1000 * 512), 0);
  // Of the 1,500 sectors asked for, 1,000 are already in the cut file, so 1,500 - 1,000 = 500 are
  // read, sectors 3,048 to 3,547 of the image, and the whole file must still equal dd's 1,500
  // sectors from 2,048.
  r = RunFsdump(ShellQuote(image) + " --image " + ShellQuote(out) + " --first 2048 --count 1500 --resume");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(LastLine(r.Out), "imaged 500 sectors, 0 unreadable");
  EXPECT_TRUE(SameAsDd(image, out, 2048, 1500, dir));
  // A complete copy cannot be resumed.
  EXPECT_EQ(RunFsdump(ShellQuote(image) + " --image " + ShellQuote(out) + " --first 2048 --count 1500 --resume").Status, 1);
}

TEST(FsdumpImage, BadRegionsAndTargetsFail) {
  if (!fs::exists(FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  const std::string image = testsupport::FixtureImage("partitions/mbr.img");
  ASSERT_FALSE(image.empty());
  const std::string dir = testsupport::TempDir("fsdump-image-bad");
  const long long sectors = static_cast<long long>(fs::file_size(image) / 512);
  const std::string q = ShellQuote(image);
  // Sectors run from 0 to sectors - 1, so a first sector of sectors + 1 lies past the end.
  EXPECT_EQ(RunFsdump(q + " --image " + ShellQuote(dir + "/a.dsk") + " --first " + std::to_string(sectors + 1)).Status, 1);
  // A first sector of 10 plus `sectors` sectors ends 10 sectors beyond the image.
  EXPECT_EQ(RunFsdump(q + " --image " + ShellQuote(dir + "/a.dsk") + " --first 10 --count " + std::to_string(sectors)).Status, 1);
  EXPECT_EQ(RunFsdump(q + " --image " + ShellQuote(dir + "/a.dsk") + " --count -3").Status, 1);
  // The target's folders do not exist and must not be created.
  EXPECT_EQ(RunFsdump(q + " --image " + ShellQuote(dir + "/no/such/folder/a.dsk")).Status, 1);
  // The link points at a file that does not exist; the run must fail without following it, so
  // nothing may appear at the victim path.
  fs::create_symlink(dir + "/victim", dir + "/link.dsk");
  EXPECT_EQ(RunFsdump(q + " --image " + ShellQuote(dir + "/link.dsk")).Status, 1);
  EXPECT_FALSE(fs::exists(dir + "/victim"));
}

}  // namespace
