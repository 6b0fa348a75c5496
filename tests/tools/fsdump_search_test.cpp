// fsdump --search on copies of the partition-search fixture whose tables are gone: the partitions mmls
// lists on the intact disk come back, and each found drive lists what The Sleuth Kit's fls lists there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/skips.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sleuthkit.h"

namespace {

using testsupport::RunFsdump;
using testsupport::ShellQuote;

// One "found" line of --search: the drive it was given, its file system, first sector, sector
// count and caption.
struct Found {
  int Drive = -1;
  std::string FileSystem;
  int64_t First = 0;
  int64_t Count = 0;
  std::string Caption;
};

// A copy of the fixture disk with `sectors` zeroed.
std::string DamagedCopy(const std::string& name, const std::vector<int64_t>& sectors) {
  const std::string path = testsupport::TempDir("fsdump-search-" + name) + "/disk.img";
  std::filesystem::copy_file(testsupport::FixtureImage("partsearch/disk.img"), path);
  // copy_file gives the copy the fixture's permissions, so owner write is added before the file is
  // opened for writing.
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  const std::string zeros(512, '\0');
  // Sector s is zeroed at bytes s * 512 to s * 512 + 511; for example, sector 36,864 covers bytes
  // 18,874,368 to 18,874,879.
  for (int64_t s : sectors) {
    f.seekp(s * 512);
    f.write(zeros.data(), 512);
  }
  return path;
}

// mmls rows of partitions: start -> length.
std::map<int64_t, int64_t> MmlsPartitions() {
  std::ifstream in(testsupport::FixtureSource("partsearch/disk.mmls"));
  std::map<int64_t, int64_t> result;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string index, slot;
    int64_t start = 0, end = 0, length = 0;
    if (!(fields >> index >> slot >> start >> end >> length)) continue;
    if (slot.find(':') != std::string::npos && slot.find("---") == std::string::npos) result[start] = length;
  }
  return result;
}

// What a reader and fls both list: the user's files and folders, without the names The Sleuth Kit makes
// up ($MBR, $OrphanFiles, volume labels) or the file systems' own metadata files.
std::set<std::string> FlsUserPaths(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::set<std::string> paths;
  for (const testsupport::FlsEntry& e : testsupport::ParseFlsListing(text.str())) {
    if (e.Path.empty() || e.Path[0] == '$' || e.Path.find("(Volume Label Entry)") != std::string::npos ||
        e.Path.find(':') != std::string::npos || e.Path == "lost+found")
      continue;
    paths.insert(std::string(e.NameType == 'd' ? "d " : "f ") + e.Path);
  }
  return paths;
}

TEST(FsdumpSearch, DamagedDisksListTheirPartitionsAndFiles) {
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  const std::map<int64_t, int64_t> listed = MmlsPartitions();
  ASSERT_EQ(listed.size(), 6u);
  const std::map<int64_t, std::string> kinds = {{2048, "FAT16"}, {38912, "FAT32"}, {110592, "NTFS"},
                                                {137216, "exFAT"}, {163840, "HFS+"}, {190464, "Ext4"}};
  struct Case {
    const char* name;
    std::vector<int64_t> zeroed;
  } cases[] = {{"table", {0}}, {"chain", {0, 36864, 108544, 135168, 161792}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = RunFsdump(ShellQuote(DamagedCopy(c.name, c.zeroed)) + " --search all");
    ASSERT_EQ(r.Status, 0);
    std::map<int64_t, Found> found;  // by first sector
    std::map<int, int64_t> driveStart;
    std::map<int, std::set<std::string>> listing;
    for (const std::string& line : testsupport::SplitLines(r.Out)) {
      const std::vector<std::string> f = testsupport::SplitTabs(line);
      // A found line has six tab-separated fields: "found", drive, file system, first sector,
      // count and caption.
      if (f.size() == 6 && f[0] == "found") {
        const Found x{std::stoi(f[1]), f[2], std::stoll(f[3]), std::stoll(f[4]), f[5]};
        // A later pass reports a partition again with the drive it already has.
        if (found.count(x.First)) EXPECT_EQ(found[x.First].Drive, x.Drive);
        found[x.First] = x;
        driveStart[x.Drive] = x.First;
      } else if (f.size() == 7 && f[2] != "/" && f[2].rfind("/$ System data", 0) != 0 && f[2] != "/lost+found") {
        listing[std::stoi(f[1])].insert((f[3] == "d" ? "d " : "f ") + f[2].substr(1));
      }
    }
    // Every mmls partition must be found once by start, and driveStart's size shows each was given
    // its own drive.
    ASSERT_EQ(found.size(), listed.size());
    EXPECT_EQ(driveStart.size(), listed.size());
    for (const auto& [start, length] : listed) {
      SCOPED_TRACE(start);
      ASSERT_TRUE(found.count(start));
      const Found& x = found[start];
      EXPECT_EQ(x.FileSystem, kinds.at(start));
      // An NTFS volume is reported one sector shorter than mmls's length; the other file systems
      // must match it exactly.
      EXPECT_EQ(x.Count, x.FileSystem == "NTFS" ? length - 1 : length);
      EXPECT_EQ(listing[x.Drive], FlsUserPaths(testsupport::FixtureSource("partsearch/" + std::to_string(start) + ".fls")));
    }
    // The FAT16 volume at 2,048 is drive 1, and its caption carries the volume label.
    EXPECT_EQ(found[2048].Caption, "Drive 1 (KPSFAT16)");
  }
}

// Each kinds list limits which file systems are reported: "refs" is accepted and finds nothing,
// while "deep", an empty item, "all" with others, and an unknown name exit with 1 and report
// nothing.
TEST(FsdumpSearch, KindsChooseTheFileSystems) {
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  const std::string disk = DamagedCopy("kinds", {0});
  struct Case {
    const char* kinds;
    int status;
    std::set<std::string> systems;
  } cases[] = {{"fat", 0, {"FAT16", "FAT32"}},
               {"ntfs,hfs", 0, {"NTFS", "HFS+"}},
               {"refs", 0, {}},
               {"deep", 1, {}},
               {"fat,,ntfs", 1, {}},
               {"all,fat", 1, {}},
               {"bogus", 1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kinds);
    // The kinds list is quoted, so "fat,,ntfs" reaches fsdump as one argument.
    const auto r = RunFsdump(ShellQuote(disk) + " --search " + ShellQuote(c.kinds));
    EXPECT_EQ(r.Status, c.status);
    std::set<std::string> systems;
    for (const std::string& line : testsupport::SplitLines(r.Out)) {
      const std::vector<std::string> f = testsupport::SplitTabs(line);
      if (f.size() == 6 && f[0] == "found") systems.insert(f[2]);
    }
    EXPECT_EQ(systems, c.systems);
  }
}

}  // namespace
