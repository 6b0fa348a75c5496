// fsdump --recover: the partition-recovery scan of an image instead of its analysis, and --drives beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/skips.h"
#include "tests/support/carving_manifest.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"
#include "tests/support/sleuthkit.h"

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
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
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
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  const std::string image = testsupport::FixtureImage("partsearch/disk.img");
  const auto r = RunFsdump(ShellQuote(image) + " --recover fat,exfat,ntfs --drives");
  ASSERT_EQ(r.Status, 0);
  // The disk, the six volumes of its table and the unallocated space behind them, as the mount lists them,
  // then the two FAT volumes, the NTFS volume and the exFAT volume the scan found again with their files; the
  // other collecting sub-drives, on which nothing was found, are gone.
  std::istringstream lines(r.Out);
  std::string line;
  std::vector<std::string> drives;
  while (std::getline(lines, line))
    if (line.rfind("drive\t", 0) == 0) drives.push_back(line);
  ASSERT_EQ(drives.size(), 12u);
  EXPECT_EQ(drives[0], "drive\t0\t-1\tphysical,mounted\t-\t0\t512\t237568\t-\tdisk.img");
  EXPECT_EQ(drives[1], "drive\t1\t0\tvolume,mounted\tFAT16\t2048\t512\t32768\t-\tKPSFAT16");
  EXPECT_EQ(drives[8], "drive\t8\t0\tvolume,mounted\tFAT16\t2048\t512\t32768\t-\tFound FAT partition 0 (KPSFAT16)");
  EXPECT_EQ(drives[9], "drive\t9\t0\tvolume,mounted\tFAT32\t38912\t512\t69632\t-\tFound FAT partition 1 (KPSFAT32)");
  EXPECT_EQ(drives[10], "drive\t10\t0\tvolume,mounted\tNTFS\t110592\t512\t24576\t-\tFound NTFS partition (KPSNTFS)");
  EXPECT_EQ(drives[11], "drive\t11\t0\tvolume,mounted\texFAT\t137216\t512\t24576\t-\tFound exFAT partition (KPSEXFAT)");
  for (const char* bad : {"--recover nothing", "--recover fat,", "--recover all,fat", "--recover fat --search fat"})
    EXPECT_EQ(RunFsdump(ShellQuote(image) + " " + bad).Status, 1) << bad;
}

// ---- FAT volumes found by the scan ----------------------------------------------------------------------

// A copy of the partition-search fixture with the given sectors zeroed.
std::string ZeroedFixture(const std::string& name, const std::vector<int64_t>& sectors) {
  const std::string path = testsupport::TempDir("fsdump-recover-" + name) + "/disk.img";
  std::filesystem::copy_file(testsupport::FixtureImage("partsearch/disk.img"), path,
                             std::filesystem::copy_options::overwrite_existing);
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  const std::string zero(kSector, '\0');
  for (int64_t s : sectors) {
    f.seekp(s * kSector);
    f.write(zero.data(), kSector);
  }
  return path;
}

// "d /path" and "f /path SIZE" of every user file fls lists on a volume of the fixture.
std::set<std::string> FlsFiles(int64_t start, const std::map<std::string, int64_t>& sizes) {
  std::ifstream in(testsupport::FixtureSource("partsearch/" + std::to_string(start) + ".fls"));
  std::stringstream text;
  text << in.rdbuf();
  std::set<std::string> files;
  for (const testsupport::FlsEntry& e : testsupport::ParseFlsListing(text.str())) {
    if (e.Path.empty() || e.Path[0] == '$' || e.Path.find("(Volume Label Entry)") != std::string::npos) continue;
    const auto size = sizes.find(e.Path);
    files.insert(e.NameType == 'd' ? "d /" + e.Path
                                   : "f /" + e.Path + " " + (size == sizes.end() ? "?" : std::to_string(size->second)));
  }
  return files;
}

struct RecoveredDrive {
  std::string FileSystem;
  int64_t First = 0;
  int64_t Sectors = 0;
  std::set<std::string> Files;  // as FlsFiles writes them; deleted ones marked "deleted "
};

// The drives of `fsdump --recover KINDS --drives` by number, with the files listed on each.
std::map<int, RecoveredDrive> Recover(const std::string& image, const std::string& kinds) {
  const auto r = RunFsdump(ShellQuote(image) + " --recover " + kinds + " --drives");
  EXPECT_EQ(r.Status, 0);
  std::map<int, RecoveredDrive> drives;
  for (const std::string& line : testsupport::SplitLines(r.Out)) {
    std::vector<std::string> f;
    std::stringstream cols(line);
    for (std::string c; std::getline(cols, c, '\t');) f.push_back(c);
    if (f.size() >= 8 && f[0] == "drive") {
      drives[std::stoi(f[1])] = {f[4], std::stoll(f[5]), std::stoll(f[7]), {}};
    } else if (f.size() >= 6 && f[0] != "drive" && f[2] != "/") {
      const std::string entry = (f[4] == "deleted" ? "deleted " : "") +
                                (f[3] == "d" ? "d " + f[2] : "f " + f[2] + " " + f[5]);
      drives[std::stoi(f[1])].Files.insert(entry);
    }
  }
  return drives;
}

const std::map<std::string, int64_t> kFixtureSizes = {
    {"hello.txt", 40}, {"docs/readme.md", 200}, {"docs/notes/deep.txt", 20000}, {"data/small.bin", 1024}};

TEST(FsdumpRecover, FatVolumesWhoseBootSectorsWereFoundAreAttachedWithTheirFiles) {
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  // The table gone, both boot sectors kept: each volume becomes one sub-drive at its start, listing what fls
  // lists, once; the volume's own files read back whole.
  const std::string image = ZeroedFixture("fat-attach", {0});
  const auto drives = Recover(image, "fat");
  std::map<int64_t, RecoveredDrive> byStart;
  for (const auto& [n, d] : drives)
    if (d.FileSystem.rfind("FAT", 0) == 0) byStart[d.First] = d;
  ASSERT_EQ(byStart.size(), 2u);
  for (const auto& [start, system, sectors] :
       std::vector<std::tuple<int64_t, std::string, int64_t>>{{2048, "FAT16", 32768}, {38912, "FAT32", 69632}}) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(byStart.count(start));
    EXPECT_EQ(byStart[start].FileSystem, system);
    EXPECT_EQ(byStart[start].Sectors, sectors);
    EXPECT_EQ(byStart[start].Files, FlsFiles(start, kFixtureSizes));
  }
  const auto cat = RunFsdump(ShellQuote(image) + " --recover fat --cat /docs/notes/deep.txt");
  ASSERT_EQ(cat.Status, 0);
  EXPECT_EQ(cat.Out.size(), 20000u);
  EXPECT_EQ(cat.Out.rfind("psearch", 0), 0u);
}

// A hand-built disk without any boot sector: a FAT16 root at sector 9,184 and two folders at sectors 10,000
// and 10,064 whose "." entries name clusters 100 and 108, which gives 8 sectors per cluster and the data area
// at sector 9,216. `dotCluster2` replaces the second folder's cluster to give other quotients.
std::string LearningDisk(const std::string& name, uint16_t dotCluster2) {
  std::string disk(12000 * kSector, '\0');
  auto entry = [&disk](int64_t sector, int index, const char* name11, uint8_t attr, uint16_t cluster, uint32_t size) {
    char* e = disk.data() + sector * kSector + index * 32;
    std::memcpy(e, name11, 11);
    e[11] = static_cast<char>(attr);
    e[26] = static_cast<char>(cluster & 0xFF);
    e[27] = static_cast<char>(cluster >> 8);
    for (int i = 0; i < 4; i++) e[28 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  entry(9184, 0, "ROOT    TXT", 0x20, 200, 5);
  entry(9184, 1, "SUBA       ", 0x10, 100, 0);
  entry(9184, 2, "SUBB       ", 0x10, 108, 0);
  entry(10000, 0, ".          ", 0x10, 100, 0);
  entry(10000, 1, "..         ", 0x10, 0, 0);
  entry(10000, 2, "A       TXT", 0x20, 300, 10);
  entry(10064, 0, ".          ", 0x10, dotCluster2, 0);
  entry(10064, 1, "..         ", 0x10, 0, 0);
  entry(10064, 2, "B       TXT", 0x20, 301, 20);
  const std::string path = testsupport::TempDir("fsdump-recover-" + name) + "/learn.img";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(disk.data(), static_cast<std::streamsize>(disk.size()));
  return path;
}

TEST(FsdumpRecover, FatGeometryIsLearnedFromTwoFoldersAndEachFolderParsedOnce) {
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  struct Case {
    const char* name;
    uint16_t dotCluster2;
    std::set<std::string> files;
  } cases[] = {
      // 64 sectors over 8 clusters: learned, the root read at data start - 32, every folder listed once.
      {"quotient8", 108, {"d /SUBA", "d /SUBB", "f /ROOT.TXT 5", "f /SUBA/A.TXT 10", "f /SUBB/B.TXT 20"}},
      // 64 sectors over 64 clusters (quotient 1) and over a quarter cluster: nothing learned, nothing listed.
      {"quotient1", 164, {}},
      {"same-cluster", 100, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> files;
    for (const auto& [n, d] : Recover(LearningDisk(c.name, c.dotCluster2), "fat"))
      files.insert(d.Files.begin(), d.Files.end());
    EXPECT_EQ(files, c.files);
  }
}

}  // namespace
