// Linux md arrays found from their members' superblocks when the member images are mounted together
// (tests/fixtures/md: make_md.sh, make_md_fat.sh, make_md_meta.sh): fsdump --raid-info agrees with
// mdadm --examine of every member (level, layout, chunk, data offset, role); fsdump of the member images
// alone lists the array's FAT volume as fls did on the array the kernel delivered and reads every file as
// icat did, healthy and with one member image left out; the RAID 5 whose member was replaced reads right
// whether the failed member's image comes first, last or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/engine/windows/fat_test_support.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"
#include "tests/support/sleuthkit.h"

namespace {

using testsupport::FixtureImage;
using testsupport::FixtureSource;
using testsupport::ShellQuote;

bool HaveFsdump() { return std::filesystem::exists(testsupport::FsdumpPath()); }

// One line of arrays.txt, fat-arrays.txt or fat-meta-arrays.txt.
struct MdArray {
  std::string Name;
  std::string Type;   // TYPE:ORDER as fsdump --raid-info prints them
  int32_t Chunk = 0;
  int Images = 0;
  int64_t Start = 0;  // sector of the FAT volume; -1 for arrays without one
  int Failed = -1;    // image of the member that failed out; -1 none
};

std::vector<MdArray> ReadList(const std::string& file, bool fat) {
  std::vector<MdArray> arrays;
  const std::string path = FixtureSource("md/" + file);
  if (!std::filesystem::exists(path)) return arrays;
  for (const std::string& line : testsupport::SplitLines(testsupport::ReadWholeFile(path))) {
    const std::vector<std::string> c = testsupport::SplitTabs(line);
    if (c.size() < 5) continue;
    const std::vector<std::string> spec = testsupport::SplitTabs(std::regex_replace(c[1], std::regex(":"), "\t"));
    MdArray a{c[0], spec[0] + "\t" + spec[1], std::stoi(spec[2]), std::stoi(c[2]), fat ? 0 : -1, -1};
    if (file == "fat-arrays.txt" && c.size() >= 6) a.Start = std::stoll(c[5]);
    if (file == "fat-meta-arrays.txt" && c.size() >= 8) a.Start = std::stoll(c[5]), a.Failed = std::stoi(c[7]);
    arrays.push_back(a);
  }
  return arrays;
}

std::vector<MdArray> AllArrays() {
  std::vector<MdArray> all = ReadList("arrays.txt", false);
  for (const MdArray& a : ReadList("fat-arrays.txt", true)) all.push_back(a);
  for (const MdArray& a : ReadList("fat-meta-arrays.txt", true)) all.push_back(a);
  return all;
}

std::vector<MdArray> FatArrays() {
  std::vector<MdArray> fat;
  for (const MdArray& a : AllArrays())
    if (a.Start >= 0) fat.push_back(a);
  return fat;
}

std::string Image(const MdArray& a, int m) { return FixtureImage("md/" + a.Name + "." + std::to_string(m) + ".img"); }

// The images in `order` (indexes), quoted.
std::string Arguments(const MdArray& a, const std::vector<int>& order) {
  std::string args;
  for (const int m : order) args += " " + ShellQuote(Image(a, m));
  return args;
}

// What mdadm --examine says of one member.
struct Examined {
  int Level = -100;
  int64_t DataOffset = 0;  // bytes
  int32_t Chunk = 0;       // bytes, 0 without
  int Role = -1;
};
Examined Examine(const MdArray& a, int m) {
  const std::string text = testsupport::ReadWholeFile(FixtureSource("md/" + a.Name + "." + std::to_string(m) + ".examine.txt"));
  Examined e;
  std::smatch s;
  if (std::regex_search(text, s, std::regex("Raid Level : (\\w+)"))) {
    const std::string level = s[1];
    e.Level = level == "linear" ? -1 : std::stoi(level.substr(4));
  }
  if (std::regex_search(text, s, std::regex("Data Offset : (\\d+) sectors"))) e.DataOffset = std::stoll(s[1]) * 512;
  if (std::regex_search(text, s, std::regex("Chunk Size : (\\d+)K"))) e.Chunk = std::stoi(s[1]) * 1024;
  if (std::regex_search(text, s, std::regex("Device Role : Active device (\\d+)"))) e.Role = std::stoi(s[1]);
  // 0.90: the member's own row of the device table, "this  NUMBER  MAJOR  MINOR  ROLE  STATE".
  if (std::regex_search(text, s, std::regex("\\nthis +\\d+ +\\d+ +\\d+ +(\\d+) +active"))) e.Role = std::stoi(s[1]);
  return e;
}

// fsdump --raid-info of every member image: one array, every role's member where mdadm puts it.
TEST(MdAutodetect, RaidInfoAgreesWithMdadmExamine) {
  if (!HaveFsdump()) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  size_t checked = 0;
  for (const MdArray& a : AllArrays()) {
    SCOPED_TRACE(a.Name);
    std::vector<int> order;
    for (int m = 0; m < a.Images; ++m) order.push_back(m);
    const testsupport::CommandResult r = testsupport::RunFsdump("--raid-info --drives" + Arguments(a, order));
    ASSERT_EQ(r.Status, 0);
    std::vector<std::vector<std::string>> raids, members;
    std::map<std::string, std::string> driveOf;  // image file name -> its drive number
    for (const std::string& line : testsupport::SplitLines(r.Out)) {
      std::vector<std::string> c = testsupport::SplitTabs(line);
      if (!c.empty() && c[0] == "raid") raids.push_back(c);
      if (!c.empty() && c[0] == "member") members.push_back(c);
      if (c.size() == 10 && c[0] == "drive" && c[2] == "-1" && driveOf.count(c[9]) == 0) driveOf[c[9]] = c[1];
    }
    ASSERT_EQ(raids.size(), 1u);
    ASSERT_GE(raids[0].size(), 11u);
    EXPECT_EQ(raids[0][1], "Linux");
    EXPECT_EQ(raids[0][2], "le");
    EXPECT_EQ(raids[0][6], "rmLinux");
    EXPECT_EQ(raids[0][7] + "\t" + raids[0][8], a.Type);
    const Examined first = Examine(a, 0);
    EXPECT_EQ(raids[0][4], std::to_string(first.Level));
    if (first.Chunk > 0) {
      EXPECT_EQ(raids[0][9], std::to_string(first.Chunk));
    }
    int placed = 0;
    for (int m = 0; m < a.Images; ++m) {
      if (m == a.Failed) continue;
      const Examined e = Examine(a, m);
      ASSERT_GE(e.Role, 0) << "member " << m;
      ASSERT_LT(static_cast<size_t>(e.Role), members.size());
      const std::vector<std::string>& row = members[static_cast<size_t>(e.Role)];
      EXPECT_EQ(row[2], driveOf[a.Name + "." + std::to_string(m) + ".img"]) << "member " << m;
      EXPECT_EQ(row[3], std::to_string(e.DataOffset)) << "member " << m;
      ++placed;
    }
    EXPECT_EQ(static_cast<size_t>(placed), members.size());
    ++checked;
  }
  EXPECT_GE(checked, 24u);
}

// fsdump's listing entries below a drive's root.
std::vector<testsupport::FsdumpEntry> Listing(const std::string& args, int* status) {
  const testsupport::CommandResult r = testsupport::RunFsdump(args);
  *status = r.Status;
  std::vector<testsupport::FsdumpEntry> entries;
  for (const std::string& line : testsupport::SplitLines(r.Out)) {
    const std::vector<std::string> c = testsupport::SplitTabs(line);
    if (c.size() != 7 || c[2] == "/") continue;
    entries.push_back({std::stoi(c[0]), std::stoi(c[1]), c[2].substr(1), c[3] == "d", c[4] == "deleted",
                       std::stoll(c[5]), std::stoll(c[6])});
  }
  return entries;
}

// The images given: every one, or all but one.
struct Given {
  MdArray Array;
  std::vector<int> Order;
  std::string Label;
};
void PrintTo(const Given& g, std::ostream* os) { *os << g.Array.Name << " " << g.Label; }

std::vector<Given> Cases() {
  std::vector<Given> cases;
  for (const MdArray& a : FatArrays()) {
    std::vector<int> all;
    for (int m = 0; m < a.Images; ++m) all.push_back(m);
    cases.push_back({a, all, "all"});
    if (a.Failed >= 0) {
      // The failed member's image first, last, and not given.
      std::vector<int> first = {a.Failed}, last, without;
      for (int m : all)
        if (m != a.Failed) first.push_back(m), last.push_back(m), without.push_back(m);
      last.push_back(a.Failed);
      cases.push_back({a, first, "failed_first"});
      cases.push_back({a, last, "failed_last"});
      cases.push_back({a, without, "without_failed"});
      continue;
    }
    for (int lost = 0; lost < a.Images; ++lost) {
      std::vector<int> order;
      for (int m : all)
        if (m != lost) order.push_back(m);
      cases.push_back({a, order, "without_" + std::to_string(lost)});
    }
  }
  return cases;
}

class MdAutodetectFat : public ::testing::TestWithParam<Given> {};

TEST_P(MdAutodetectFat, ListingAndDataEqualTheSleuthKit) {
  if (!HaveFsdump()) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  const Given& g = GetParam();
  std::vector<testsupport::FlsEntry> tsk;
  for (testsupport::FlsEntry& e :
       testsupport::ParseFlsListing(testsupport::ReadWholeFile(FixtureSource("md/" + g.Array.Name + ".fls"))))
    if (e.Path.rfind("$", 0) != 0 && e.Path.find("(Volume Label Entry)") == std::string::npos) tsk.push_back(e);
  ASSERT_GE(tsk.size(), 10u);
  std::map<std::string, testsupport::IcatManifestRow> manifest;
  for (const auto& row : testsupport::ReadIcatManifest(FixtureSource("md/" + g.Array.Name + ".icat")))
    manifest[row.Path] = row;
  const std::string args = Arguments(g.Array, g.Order);
  int status = -1;
  const std::vector<testsupport::FsdumpEntry> ours = Listing(args, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ours.size(), tsk.size());
  std::vector<int64_t> numbers;
  std::map<int64_t, const testsupport::IcatManifestRow*> expected;
  for (const testsupport::FlsEntry& t : tsk) {
    const testsupport::FsdumpEntry* o = nullptr;
    for (const testsupport::FsdumpEntry& e : ours)
      if (fattest::SamePath(e.Path, t.Path)) o = &e;
    ASSERT_NE(o, nullptr) << "fsdump does not list " << t.Path;
    EXPECT_EQ(o->Folder, t.MetaType == 'd') << t.Path;
    EXPECT_EQ(o->Deleted, t.Deleted) << t.Path;
    if (t.Deleted || t.MetaType != 'r') continue;
    const auto row = manifest.find(t.Path);
    ASSERT_NE(row, manifest.end()) << t.Path;
    EXPECT_EQ(o->Size, row->second.Size) << t.Path;
    numbers.push_back(o->Number);
    expected[o->Number] = &row->second;
  }
  ASSERT_GE(numbers.size(), 5u);
  const std::map<int64_t, std::string> cat = testsupport::OutputForEach(
      ShellQuote(testsupport::FsdumpPath()) + args + " --cat", numbers, 4,
      testsupport::TempDir("md-autodetect-cat-" + g.Array.Name + "-" + g.Label));
  for (const auto& [number, row] : expected)
    EXPECT_EQ(testsupport::Sha256Hex(cat.at(number)), row->Sha256) << row->Path;
}

INSTANTIATE_TEST_SUITE_P(Md, MdAutodetectFat, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Given>& info) {
                           std::string name = info.param.Array.Name + "_" + info.param.Label;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// The arrays without a file system (arrays.txt, with the sha256 of the array as the kernel delivered it):
// the array found on the member images reads back whole, and again with member 0's image left out where
// the layout bears a loss.
struct RawArray {
  MdArray Array;
  int64_t Bytes = 0;
  std::string Sha256;
};
void PrintTo(const RawArray& r, std::ostream* os) { *os << r.Array.Name; }

std::vector<RawArray> RawArrays() {
  std::vector<RawArray> raw;
  const std::vector<MdArray> arrays = ReadList("arrays.txt", false);
  const std::vector<std::string> lines =
      testsupport::SplitLines(testsupport::ReadWholeFile(FixtureSource("md/arrays.txt")));
  for (const std::string& line : lines) {
    const std::vector<std::string> c = testsupport::SplitTabs(line);
    if (c.size() != 5) continue;
    for (const MdArray& a : arrays)
      if (a.Name == c[0]) raw.push_back({a, std::stoll(c[3]), c[4]});
  }
  return raw;
}

class MdAutodetectRaw : public ::testing::TestWithParam<RawArray> {};

TEST_P(MdAutodetectRaw, ArrayReadsAsTheKernelWroteIt) {
  if (!HaveFsdump()) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  const RawArray& raw = GetParam();
  const MdArray& a = raw.Array;
  const bool bearsLoss = a.Type.rfind("rt0\t", 0) != 0 && a.Type.rfind("rtJbod\t", 0) != 0;
  std::vector<std::vector<int>> givens = {{}};
  for (int m = 0; m < a.Images; ++m) givens.back().push_back(m);
  if (bearsLoss) givens.push_back(std::vector<int>(givens[0].begin() + 1, givens[0].end()));
  for (const std::vector<int>& order : givens) {
    SCOPED_TRACE(std::to_string(order.size()) + " images");
    const std::string args = Arguments(a, order);
    const testsupport::CommandResult info = testsupport::RunFsdump("--raid-info --drives" + args);
    ASSERT_EQ(info.Status, 0);
    std::string array;
    for (const std::string& line : testsupport::SplitLines(info.Out)) {
      const std::vector<std::string> c = testsupport::SplitTabs(line);
      if (c.size() == 10 && c[0] == "drive" && c[3] == "physical,raid") array = c[1];
    }
    ASSERT_FALSE(array.empty()) << "no array drive";
    const testsupport::CommandResult r = testsupport::RunFsdump("--read-drive " + array + args);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(static_cast<int64_t>(r.Out.size()), raw.Bytes);
    EXPECT_EQ(testsupport::Sha256Hex(r.Out), raw.Sha256);
  }
}

INSTANTIATE_TEST_SUITE_P(Md, MdAutodetectRaw, ::testing::ValuesIn(RawArrays()),
                         [](const ::testing::TestParamInfo<RawArray>& info) {
                           std::string name = info.param.Array.Name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
