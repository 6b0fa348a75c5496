// previewdump's hex viewer search on real FAT images: drives and found files, texts and hex bytes, both
// ways, F3 through every hit. Where the hits lie comes from tools that know nothing of the program: grep's
// byte offsets on the image, and The Sleuth Kit's istat (sectors) and icat (bytes) of the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sleuthkit.h"

namespace {

using testsupport::CommandOutput;
using testsupport::CommandResult;
using testsupport::RunCommand;
using testsupport::ShellQuote;

std::string PreviewdumpPath() { return std::string(KESTROVA_BINARY_DIR) + "/previewdump"; }

CommandResult Previewdump(const std::string& image, const std::string& arguments) {
  return RunCommand(ShellQuote(PreviewdumpPath()) + " " + ShellQuote(image) + " " + arguments + " 2>/dev/null");
}

// The drive fsdump lists the volume's root on.
int RootDrive(const std::string& image) {
  for (const auto& e : testsupport::FsdumpListing(image))
    if (e.Path == "/") return e.Drive;
  return -1;
}

int FileNumber(const std::string& image, const std::string& path) {
  for (const auto& e : testsupport::FsdumpListing(image))
    if (e.Path == path) return e.Number;
  return -1;
}

std::string FlsInode(const std::string& image, const std::string& path) {
  for (const auto& e : testsupport::ParseFlsListing(CommandOutput("fls -r -p " + ShellQuote(image))))
    if (e.Path == path) return e.Address;
  return {};
}

// The image byte istat places byte `offset` of file `inode` at (512-byte sectors).
int64_t IstatByte(const std::string& image, const std::string& inode, int64_t offset) {
  const std::string out = CommandOutput("istat " + ShellQuote(image) + " " + inode);
  const size_t at = out.find("Sectors:");
  if (at == std::string::npos || offset < 0) return -1;
  std::istringstream sectors(out.substr(at + 8));
  std::vector<int64_t> list;
  for (int64_t s = 0; sectors >> s;) list.push_back(s);
  const auto index = static_cast<size_t>(offset / 512);
  return index < list.size() ? list[index] * 512 + offset % 512 : -1;
}

int64_t IcatOffset(const std::string& image, const std::string& inode, const std::string& needle) {
  const std::string data = CommandOutput("icat " + ShellQuote(image) + " " + inode);
  const size_t at = data.find(needle);
  return at == std::string::npos ? -1 : static_cast<int64_t>(at);
}

// "found START LENGTH" per hit of grep -boa -F (its matches do not overlap, as F3 from each hit), then the
// search that found nothing more.
std::string GrepHits(const std::string& image, const std::string& needle, int64_t length, bool backward) {
  std::vector<std::string> lines;
  for (const std::string& line :
       testsupport::SplitLines(CommandOutput("grep -boa -F " + ShellQuote(needle) + " " + ShellQuote(image))))
    lines.push_back("found\t" + line.substr(0, line.find(':')) + "\t" + std::to_string(length));
  if (backward) std::reverse(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out + "not-found\n";
}

class PreviewdumpSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    fat16_ = testsupport::FixtureImage("fat/fat16.img");
    wide_ = testsupport::FixtureImage("fat/hexsearch.img");
    ASSERT_FALSE(fat16_.empty());
    ASSERT_FALSE(wide_.empty());
  }
  std::string fat16_, wide_;
};

// The deleted del/gone.txt's marker on the drive, by text and by hex bytes, from the start and backward
// from a later sector: at the sector istat lists for it.
TEST_F(PreviewdumpSearch, DriveSearchFindsTheDeletedMarkerWhereIstatPutsIt) {
  const std::string inode = FlsInode(fat16_, "del/_one.txt");
  ASSERT_FALSE(inode.empty());
  const int64_t at = IstatByte(fat16_, inode, IcatOffset(fat16_, inode, "MARKER-GONE-0001"));
  ASSERT_GT(at, 0);
  const int drive = RootDrive(fat16_);
  ASSERT_GE(drive, 0);
  const std::string expected = "found\t" + std::to_string(at) + "\t16\n";
  const std::string d = "--drive " + std::to_string(drive) + " ";
  for (const std::string& args :
       {d + "--find marker-gone-0001", d + "--find MARKER-GONE-0001 --case",
        d + "--find-hex 4D41524B45522D474F4E452D30303031", d + "--find-hex 4d41524b45522d474f4e452d30303031 --backward --sector 1000",
        d + "--find MARKER-GONE-0001 --backward --sector 597"}) {
    SCOPED_TRACE(args);
    const CommandResult r = Previewdump(fat16_, args);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, expected);
  }
  // Forward from a sector after it, and backward from its own sector: not there.
  for (const std::string& args :
       {d + "--find MARKER-GONE-0001 --sector 597", d + "--find-hex 4D41524B45522D474F4E452D30303031 --backward --sector 596"}) {
    SCOPED_TRACE(args);
    const CommandResult r = Previewdump(fat16_, args);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, "not-found\n");
  }
}

// F3 from each hit walks through every match grep finds, forward and backward.
TEST_F(PreviewdumpSearch, FindNextWalksThroughEveryMatchGrepFinds) {
  const int drive = RootDrive(fat16_);
  ASSERT_GE(drive, 0);
  for (bool backward : {false, true}) {
    SCOPED_TRACE(backward ? "backward" : "forward");
    const std::string from = backward ? " --backward --sector 40000" : "";
    CommandResult r = Previewdump(fat16_, "--drive " + std::to_string(drive) + " --find MARKER-GONE --case --all" + from);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, GrepHits(fat16_, "MARKER-GONE", 11, backward));
    r = Previewdump(fat16_, "--drive " + std::to_string(drive) + " --find-hex 4D41524B4552 --all" + from);
    EXPECT_EQ(r.Out, GrepHits(fat16_, "MARKER", 6, backward));
  }
}

// The UTF-16LE marker is found in "Unicode (UTF-16)"; in the hex viewer's own encoding the same text is
// its ANSI copy in another file.
TEST_F(PreviewdumpSearch, EncodingDecidesWhatTheTextIs) {
  const int drive = RootDrive(wide_);
  ASSERT_GE(drive, 0);
  const std::string wideInode = FlsInode(wide_, "notes/wide.txt");
  const std::string plainInode = FlsInode(wide_, "plain.txt");
  const std::string utf16("M\0A\0R\0K\0E\0R\0-\0W\0I\0D\0E\0-\0" "0\0" "0\0" "0\0" "3\0", 32);
  const int64_t wide = IstatByte(wide_, wideInode, IcatOffset(wide_, wideInode, utf16));
  const int64_t plain = IstatByte(wide_, plainInode, IcatOffset(wide_, plainInode, "MARKER-WIDE-0003"));
  ASSERT_GT(wide, 0);
  ASSERT_GT(plain, 0);
  const std::string d = "--drive " + std::to_string(drive) + " --find MARKER-WIDE-0003";
  EXPECT_EQ(Previewdump(wide_, d + " --encoding 'Unicode (UTF-16)'").Out, "found\t" + std::to_string(wide) + "\t32\n");
  EXPECT_EQ(Previewdump(wide_, d).Out, "found\t" + std::to_string(plain) + "\t16\n");
  EXPECT_EQ(Previewdump(wide_, d + " --encoding 'Unicode (UTF-16 Big Endian)'").Out, "not-found\n");
  const CommandResult bad = Previewdump(wide_, d + " --encoding 'No such encoding'");
  EXPECT_EQ(bad.Status, 1);
}

// A found file is searched over its own bytes: hits count from its start (as icat reads it), another
// file's marker is not found, nor the zeros of its last sector after its 700 bytes.
TEST_F(PreviewdumpSearch, FoundFileIsSearchedOverItsOwnBytes) {
  const int narrow = FileNumber(wide_, "/notes/narrow.txt");
  ASSERT_GE(narrow, 0);
  const std::string inode = FlsInode(wide_, "notes/narrow.txt");
  const int64_t own = IcatOffset(wide_, inode, "MARKER-NARROW-0004");
  ASSERT_GE(own, 0);
  const std::string f = "--file " + std::to_string(narrow);
  EXPECT_EQ(Previewdump(wide_, f + " --find MARKER-NARROW-0004").Out, "found\t" + std::to_string(own) + "\t18\n");
  EXPECT_EQ(Previewdump(wide_, f + " --find MARKER-WIDE-0003").Out, "not-found\n");
  EXPECT_EQ(Previewdump(wide_, f + " --find-hex 00").Out, "not-found\n");
  EXPECT_EQ(Previewdump(wide_, f + " --find-hex 7878 --backward --sector 2").Out, "found\t698\t2\n");
}

TEST_F(PreviewdumpSearch, BadRequests) {
  const int drive = RootDrive(fat16_);
  const std::string d = "--drive " + std::to_string(drive);
  // Hex digits that do not convert find nothing; the object is there, so the exit status is 0.
  CommandResult r = Previewdump(fat16_, d + " --find-hex 4G");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "not-found\n");
  EXPECT_EQ(Previewdump(fat16_, d + " --find-hex 4D41524B45522D474F4E452D30303031 --backward").Out, "not-found\n");
  // No such drive or file: exit 1. Search options without a search, a drive without one: usage.
  EXPECT_EQ(Previewdump(fat16_, "--drive 99 --find x").Status, 1);
  EXPECT_EQ(Previewdump(fat16_, "--file 99999 --find x").Status, 1);
  EXPECT_EQ(Previewdump(fat16_, d).Status, 1);
  EXPECT_EQ(Previewdump(fat16_, "--file 0 --backward").Status, 1);
  EXPECT_EQ(Previewdump(fat16_, d + " --file 0 --find x").Status, 1);
}

}  // namespace
