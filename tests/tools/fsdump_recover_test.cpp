// fsdump --recover: the partition-recovery scan of an image instead of its analysis, and --drives beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/carving_manifest.h"
#include "tests/support/commands.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"

namespace {

using testsupport::RunFsdump;
using testsupport::ShellQuote;

constexpr int64_t kSector = 512;

// A 999-sector image (three whole blocks of the scan and 231 sectors after them) holding the carving
// fixture's JPEG photo at sector 800, in the part a scan of whole blocks alone never looked at.
std::string TailImage(testsupport::PlantedFile& photo) {
  const testsupport::CarvingManifest m = testsupport::ReadCarvingManifest();
  const auto it = std::find_if(m.files.begin(), m.files.end(), [](const auto& f) { return f.ext == ".jpg"; });
  if (it == m.files.end()) return "";
  photo = *it;
  std::string bytes(static_cast<size_t>(photo.size), '\0');
  std::ifstream in(testsupport::FixtureImage("carving/carving.img"), std::ios::binary);
  in.seekg(photo.first * kSector);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::string image(999 * kSector, '\0');
  image.replace(800 * kSector, bytes.size(), bytes);
  const std::string path = testsupport::TempDir("fsdump-recover-tail") + "/tail.img";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(image.data(), static_cast<std::streamsize>(image.size()));
  return path;
}

TEST(FsdumpRecover, TheLastSectorsOfAnImageAreCarvedToo) {
  if (testsupport::FsdumpPath().empty()) GTEST_SKIP() << "fsdump not built";
  testsupport::PlantedFile photo;
  const std::string image = TailImage(photo);
  ASSERT_FALSE(image.empty());
  const std::string path = "/Deep analysis/JPG File (.jpg)/File 00001.jpg";
  for (const char* kinds : {"deep", "fat,exfat,ntfs,deep", "all"}) {
    const auto r = RunFsdump(ShellQuote(image) + " --recover " + kinds);
    ASSERT_EQ(r.Status, 0) << kinds;
    std::istringstream lines(r.Out);
    std::string line;
    int carved = 0;
    while (std::getline(lines, line)) {
      if (line.find("\t/Deep analysis/") == std::string::npos || line.find("\tf\t") == std::string::npos) continue;
      ++carved;
      EXPECT_NE(line.find("\t" + path + "\tf\tlive\t" + std::to_string(photo.carved) + "\t"), std::string::npos) << line;
    }
    EXPECT_EQ(carved, 1) << kinds;
  }
  const auto cat = RunFsdump(ShellQuote(image) + " --recover deep --cat " + ShellQuote(path));
  ASSERT_EQ(cat.Status, 0);
  EXPECT_EQ(testsupport::Sha256Hex(cat.Out), photo.sha256);
  // Without deep analysis nothing is carved.
  const auto none = RunFsdump(ShellQuote(image) + " --recover fat");
  ASSERT_EQ(none.Status, 0);
  EXPECT_EQ(none.Out.find("/Deep analysis"), std::string::npos);
}

TEST(FsdumpRecover, DrivesAreListedAndWrongKindsRefused) {
  if (testsupport::FsdumpPath().empty()) GTEST_SKIP() << "fsdump not built";
  const std::string image = testsupport::FixtureImage("partsearch/disk.img");
  const auto r = RunFsdump(ShellQuote(image) + " --recover fat,exfat,ntfs --drives");
  ASSERT_EQ(r.Status, 0);
  // The disk, the six volumes of its table and the unallocated space behind them, as the mount lists them;
  // the collecting sub-drives, on which nothing was found, are gone.
  std::istringstream lines(r.Out);
  std::string line;
  std::vector<std::string> drives;
  while (std::getline(lines, line))
    if (line.rfind("drive\t", 0) == 0) drives.push_back(line);
  ASSERT_EQ(drives.size(), 8u);
  EXPECT_EQ(drives[0], "drive\t0\t-1\tphysical,mounted\t-\t0\t512\t237568\t-\tdisk.img");
  EXPECT_EQ(drives[1], "drive\t1\t0\tvolume,mounted\tFAT16\t2048\t512\t32768\t-\tKPSFAT16");
  for (const char* bad : {"--recover nothing", "--recover fat,", "--recover all,fat", "--recover fat --search fat"})
    EXPECT_EQ(RunFsdump(ShellQuote(image) + " " + bad).Status, 1) << bad;
}

}  // namespace
