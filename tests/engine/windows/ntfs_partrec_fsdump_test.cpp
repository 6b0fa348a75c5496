// The whole road of an NTFS partition recovery: fsdump --recover ntfs --drives on copies of the disks of
// tests/fixtures/partrec (make_ntfs_disks.sh) whose partition table is zeroed, the 4096-byte disk mounted
// with --sector-size 4096. The volume comes back as one sub-drive at its start, listed and read as fls and
// icat saw it (metadata files, fls's $OrphanFiles and stream lines left out as in ntfs_partrec_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"
#include "tests/support/sleuthkit.h"

namespace {

using testsupport::RunFsdump;
using testsupport::ShellQuote;

struct Disk {
  const char* Stem;
  int SectorSize;
  int64_t Start;
  int64_t Sectors;  // the volume's sectors as its boot sector gives them (one fewer than the partition)
};

class NTFSPartRecFsdump : public ::testing::TestWithParam<Disk> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(testsupport::FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
    const Disk& d = GetParam();
    const std::string dir = testsupport::TempDir(std::string("ntfs-partrec-fsdump-") + d.Stem);
    copy_ = dir + "/" + d.Stem + ".img";
    std::filesystem::copy_file(testsupport::FixtureImage(std::string("partrec/") + d.Stem + ".img"), copy_,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::fstream f(copy_, std::ios::in | std::ios::out | std::ios::binary);
    const std::string zeros(512, '\0');
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  std::string Args(const std::string& more) const {
    const Disk& d = GetParam();
    return ShellQuote(copy_) + " --recover ntfs" +
           (d.SectorSize != 512 ? " --sector-size " + std::to_string(d.SectorSize) : std::string()) + more;
  }
  std::string copy_;
};

TEST_P(NTFSPartRecFsdump, TheVolumeIsFoundListedAndReadAsFlsAndIcatSawIt) {
  const Disk& disk = GetParam();
  const auto r = RunFsdump(Args(" --drives"));
  ASSERT_EQ(r.Status, 0);

  // One NTFS drive: the volume at its start with its sectors and name.
  std::istringstream lines(r.Out);
  std::string line;
  int volumeDrive = -1, ntfsDrives = 0;
  std::multiset<std::string> listed;
  std::map<std::string, int> numbers;
  std::vector<std::vector<std::string>> entries;
  while (std::getline(lines, line)) {
    std::vector<std::string> c;
    std::istringstream cols(line);
    std::string col;
    while (std::getline(cols, col, '\t')) c.push_back(col);
    if (c.size() >= 10 && c[0] == "drive" && c[4] == "NTFS") {
      ++ntfsDrives;
      EXPECT_EQ(c[5], std::to_string(disk.Start)) << line;
      EXPECT_EQ(c[6], std::to_string(disk.SectorSize)) << line;
      EXPECT_EQ(c[7], std::to_string(disk.Sectors)) << line;
      EXPECT_NE(c[9].find(disk.Stem), std::string::npos) << line;
      volumeDrive = std::stoi(c[1]);
    } else if (c.size() == 7 && c[0] != "drive") {
      entries.push_back(c);
    }
  }
  ASSERT_EQ(ntfsDrives, 1);
  for (const auto& c : entries) {
    if (std::stoi(c[1]) != volumeDrive || c[2] == "/" || c[2].rfind("/$", 0) == 0) continue;
    const std::string path = c[2].substr(1);
    listed.insert(std::string(c[4] == "deleted" ? "deleted " : "") + c[3] + " " + path + (c[3] == "f" ? " " + c[5] : ""));
    if (c[3] == "f") numbers[path] = std::stoi(c[0]);
  }

  std::map<std::string, int64_t> sizes;
  const auto icat = testsupport::ReadIcatManifest(testsupport::FixtureSource(std::string("partrec/") + disk.Stem + ".icat"));
  for (const auto& i : icat) sizes[i.Address] = i.Size;
  std::multiset<std::string> want;
  const std::string fls = testsupport::ReadWholeFile(testsupport::FixtureSource(std::string("partrec/") + disk.Stem + ".fls"));
  for (const auto& e : testsupport::ParseFlsListing(fls)) {
    if (e.Path.empty() || e.Path[0] == '$' || e.Path.find(':') != std::string::npos) continue;
    const bool folder = e.MetaType == 'd' || e.NameType == 'd';
    want.insert(std::string(e.Deleted ? "deleted " : "") + (folder ? "d " : "f ") + e.Path +
                (folder ? "" : " " + std::to_string(sizes[e.Address])));
  }
  EXPECT_EQ(listed, want);
  // Every deleted entry of fls -d is listed deleted.
  const std::string flsD = testsupport::ReadWholeFile(testsupport::FixtureSource(std::string("partrec/") + disk.Stem + ".fls-d"));
  for (const auto& e : testsupport::ParseFlsListing(flsD)) {
    if (e.Path.rfind("$OrphanFiles", 0) == 0) continue;
    bool found = false;
    for (const std::string& l : listed) found = found || l.rfind("deleted " + std::string(e.MetaType == 'd' ? "d " : "f ") + e.Path, 0) == 0;
    EXPECT_TRUE(found) << e.Path;
  }

  // --cat of every file's unnamed data stream equals icat's bytes.
  for (const auto& i : icat) {
    if (i.Path.empty() || i.Path[0] == '$' || i.Path.find(':') != std::string::npos || i.Address.find("-128-") == std::string::npos)
      continue;
    SCOPED_TRACE(i.Path);
    ASSERT_TRUE(numbers.count(i.Path));
    const auto cat = RunFsdump(Args(" --cat " + std::to_string(numbers[i.Path])));
    ASSERT_EQ(cat.Status, 0);
    EXPECT_EQ(static_cast<int64_t>(cat.Out.size()), i.Size);
    EXPECT_EQ(testsupport::Sha256Hex(cat.Out), i.Sha256);
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, NTFSPartRecFsdump,
                         ::testing::Values(Disk{"ntfsdisk512", 512, 2048, 24575}, Disk{"ntfsdisk4k", 4096, 256, 3071}),
                         [](const auto& info) { return std::string(info.param.Stem); });

}  // namespace
