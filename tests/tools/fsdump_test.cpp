// The fsdump tool as tests of readers use it: run on an image, parse its listing, read files back.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/carving_manifest.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"

namespace {

using testsupport::CommandResult;
using testsupport::RunFsdump;
using testsupport::ShellQuote;

// Every line of fsdump's output split at its tabs, whatever its number of columns.
std::vector<std::vector<std::string>> Lines(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : testsupport::SplitLines(out)) rows.push_back(testsupport::SplitTabs(line));
  return rows;
}

// An image of `mib` MiB with an MBR of two partitions of `sectors` sectors each whose contents no reader
// knows.
std::string MbrImage(int mib, uint32_t sectors) {
  const std::string path = testsupport::TempDir("fsdump") + "/mbr.img";
  std::vector<uint8_t> img(static_cast<size_t>(mib) << 20, 0);
  auto entry = [&](int slot, uint8_t type, uint32_t start, uint32_t count) {
    uint8_t* e = img.data() + 446 + 16 * slot;
    e[4] = type;
    for (int i = 0; i < 4; ++i) {
      e[8 + i] = static_cast<uint8_t>(start >> (8 * i));
      e[12 + i] = static_cast<uint8_t>(count >> (8 * i));
    }
  };
  entry(0, 0x83, 2048, sectors);
  entry(1, 0x07, 2048 + sectors, sectors);
  img[510] = 0x55;
  img[511] = 0xAA;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
  return path;
}

// The image is mounted as the program mounts it: partitions under the listing size (8 MiB) are no drives,
// so only the disk's root is listed then; listed volumes are analysed as the disk's sub-drives.
TEST(Fsdump, AnMbrImageWithoutKnownFileSystemsListsItsDrivesRoots) {
  const struct {
    int mib;
    uint32_t sectors;
    size_t roots;
  } cases[] = {{4, 2048, 1}, {24, 16384, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mib) + " MiB");
    CommandResult r = RunFsdump(ShellQuote(MbrImage(c.mib, c.sectors)));
    ASSERT_EQ(r.Status, 0);
    auto rows = Lines(r.Out);
    ASSERT_EQ(rows.size(), c.roots);
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), 7u);
      EXPECT_EQ(row[2], "/");
      EXPECT_EQ(row[3], "d");
      EXPECT_EQ(row[4], "live");
    }
    if (c.roots == 3) {
      EXPECT_NE(rows[1][1], rows[2][1]);
    }
  }
}

// What cannot be an image fails with the path and the reason, and lists nothing.
TEST(Fsdump, WhatIsNoImageFailsWithItsReason) {
  const std::string dir = testsupport::TempDir("fsdump-refused");
  testsupport::WriteWholeFile(dir + "/tiny.img", std::string(100, 'x'));
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {{dir + "/none.img", "not found"},
               {dir, "a folder, not a disk image"},
               {dir + "/tiny.img", "too small to be a disk image"}};
  for (const auto& c : cases) {
    const CommandResult r =
        testsupport::RunCommand(ShellQuote(testsupport::FsdumpPath()) + " " + ShellQuote(c.path) + " 2>&1");
    EXPECT_EQ(r.Status, 1) << c.path;
    EXPECT_EQ(r.Out, "fsdump: " + c.path + ": " + c.reason + "\n");
  }
  EXPECT_EQ(RunFsdump("").Status, 1);
}

TEST(Fsdump, CarvedFilesAreListedAndReadBack) {
  const std::string image = testsupport::FixtureImage("carving/carving.img");
  ASSERT_FALSE(image.empty());
  CommandResult plain = RunFsdump(ShellQuote(image));
  CommandResult r = RunFsdump(ShellQuote(image) + " --deep");
  ASSERT_EQ(plain.Status, 0);
  ASSERT_EQ(r.Status, 0);
  EXPECT_GT(Lines(r.Out).size(), Lines(plain.Out).size());  // without --deep nothing is carved
  std::string png;
  for (const auto& row : Lines(r.Out))
    if (row.size() == 7 && row[2].ends_with(".png") && row[3] == "f") png = row[0];
  ASSERT_FALSE(png.empty());
  CommandResult cat = RunFsdump(ShellQuote(image) + " --deep --cat " + png);
  ASSERT_EQ(cat.Status, 0);
  // The manifest of the fixture names the PNG file's hash.
  std::string expected;
  for (const testsupport::PlantedFile& p : testsupport::ReadCarvingManifest().files)
    if (p.name == "image.png") expected = p.sha256;
  EXPECT_EQ(testsupport::Sha256Hex(cat.Out), expected);
  EXPECT_EQ(RunFsdump(ShellQuote(image) + " --deep --cat 999999").Status, 1);
}

}  // namespace
