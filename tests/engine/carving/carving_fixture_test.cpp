// Deep analysis of a disk holding real files made by real tools (tests/fixtures/carving/make_carving.sh):
// every planted file of a carved type must come back with its type, first sector, size rule and bytes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/carving/carving_scan.h"
#include "engine/carving/signatures.h"
#include "tests/support/carving_manifest.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/sha256.h"

namespace {

TEST(CarvingFixture, EveryPlantedFileIsCarvedWithItsTypeStartSizeAndBytes) {
  const testsupport::CarvingManifest manifest = testsupport::ReadCarvingManifest();
  const int64_t diskSectors = manifest.diskSectors;
  const std::vector<testsupport::PlantedFile>& planted = manifest.files;
  ASSERT_FALSE(planted.empty());
  std::string path = testsupport::FixtureImage("carving/carving.img");
  ASSERT_FALSE(path.empty());
  auto image = testsupport::ReadWholeFileBytes(path);
  ASSERT_EQ(static_cast<int64_t>(image.size()), diskSectors * 512);

  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  TCarvingScanner scanner;
  ASSERT_TRUE(scanner.Reset(512));
  std::map<int64_t, TCarvedFile> carved;
  scanner.OnFileAdded = [&](const TCarvedFile& f) { carved[f.FirstSector] = f; };
  auto result = CarveRegion(scanner, diskSectors, [&](int64_t first, int64_t count, uint8_t* out) -> uint64_t {
    ssize_t got = pread(fd, out, static_cast<size_t>(count * 512), static_cast<off_t>(first * 512));
    return got > 0 ? static_cast<uint64_t>(got) : 0;
  });
  close(fd);
  EXPECT_TRUE(result.Completed);
  EXPECT_EQ(result.LastSector, diskSectors - 1);

  size_t expectedFiles = 0;
  for (const auto& p : planted) {
    SCOPED_TRACE(p.name);
    auto it = carved.find(p.first);
    if (p.ext == "-") {
      EXPECT_EQ(it, carved.end()) << "no file may start at " << p.first;
      continue;
    }
    ++expectedFiles;
    ASSERT_NE(it, carved.end()) << "nothing carved at sector " << p.first;
    EXPECT_EQ(Signatures[it->second.TypeRow].Ext, p.ext);
    EXPECT_EQ(it->second.Size, p.carved);
    // The planted bytes come first; what the size rule adds behind them is what followed on the disk.
    size_t from = static_cast<size_t>(p.first * 512);
    ASSERT_LE(from + static_cast<size_t>(p.carved), image.size());
    EXPECT_EQ(testsupport::Sha256Hex(std::span<const uint8_t>(image).subspan(from, static_cast<size_t>(p.size))),
              p.sha256);
  }
  EXPECT_EQ(carved.size(), expectedFiles) << "a file was carved where none was planted";
}

}  // namespace
