// The fsdump tool as tests of readers use it: run on an image, parse its listing, read files back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/sha256.h"

namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

ToolRun Fsdump(const std::string& args) {
  ToolRun r;
  const std::string command = std::string(KESTROVA_BINARY_DIR) + "/fsdump " + args + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 65536> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::vector<std::vector<std::string>> Lines(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::istringstream l(line);
    std::string c;
    while (std::getline(l, c, '\t')) cols.push_back(c);
    rows.push_back(cols);
  }
  return rows;
}

// A 4 MiB image with an MBR of two partitions whose contents no reader knows.
std::string MbrImage() {
  const std::string path = testsupport::TempDir("fsdump") + "/mbr.img";
  std::vector<uint8_t> img(4 << 20, 0);
  auto entry = [&](int slot, uint8_t type, uint32_t start, uint32_t count) {
    uint8_t* e = img.data() + 446 + 16 * slot;
    e[4] = type;
    for (int i = 0; i < 4; ++i) {
      e[8 + i] = static_cast<uint8_t>(start >> (8 * i));
      e[12 + i] = static_cast<uint8_t>(count >> (8 * i));
    }
  };
  entry(0, 0x83, 2048, 4096);
  entry(1, 0x07, 6144, 2048);
  img[510] = 0x55;
  img[511] = 0xAA;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
  return path;
}

TEST(Fsdump, AnMbrImageWithoutKnownFileSystemsListsItsDrivesRoots) {
  ToolRun r = Fsdump(MbrImage());
  ASSERT_EQ(r.status, 0);
  auto rows = Lines(r.out);
  ASSERT_EQ(rows.size(), 3u);  // the image and the two volumes analysed as its sub-drives
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 7u);
    EXPECT_EQ(row[2], "/");
    EXPECT_EQ(row[3], "d");
    EXPECT_EQ(row[4], "live");
  }
  EXPECT_NE(rows[1][1], rows[2][1]);
}

TEST(Fsdump, AMissingImageFails) {
  ToolRun r = Fsdump(testsupport::TempDir("fsdump-missing") + "/none.img");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(Fsdump("").status, 1);
}

TEST(Fsdump, CarvedFilesAreListedAndReadBack) {
  const std::string image = testsupport::FixtureImage("carving/carving.img");
  ASSERT_FALSE(image.empty());
  ToolRun plain = Fsdump(image);
  ToolRun r = Fsdump(image + " --deep");
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_GT(Lines(r.out).size(), Lines(plain.out).size());  // without --deep nothing is carved
  std::string png;
  for (const auto& row : Lines(r.out))
    if (row.size() == 7 && row[2].ends_with(".png") && row[3] == "f") png = row[0];
  ASSERT_FALSE(png.empty());
  ToolRun cat = Fsdump(image + " --deep --cat " + png);
  ASSERT_EQ(cat.status, 0);
  // The manifest of the fixture names the PNG file's hash.
  std::ifstream manifest(testsupport::FixtureSource("carving/carving.manifest"));
  std::string line, expected;
  while (std::getline(manifest, line))
    if (line.rfind("image.png\t", 0) == 0) expected = line.substr(line.rfind('\t') + 1);
  EXPECT_EQ(testsupport::Sha256Hex({reinterpret_cast<const uint8_t*>(cat.out.data()), cat.out.size()}), expected);
  EXPECT_EQ(Fsdump(image + " --deep --cat 999999").status, 1);
}

}  // namespace
