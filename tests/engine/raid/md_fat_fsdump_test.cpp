// FAT volumes on Linux md arrays made by the kernel (tests/fixtures/md/make_md_fat.sh), read through
// fsdump --raid: the array is added to the drive list with the volumes found on it and analysed, healthy and
// with any one member missing (one test each), and what it lists and reads equals what The Sleuth Kit saw on
// the array as the kernel delivered it (fls -r -p -o START and the icat manifest; names compared as in
// fat_test_support.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

struct FatArray {
  std::string Name;
  std::string Spec;  // TYPE:ORDER:CHUNK:OFFSET:SIZE
  int Members = 0;
  int64_t Bytes = 0;
  int64_t Start = 0;  // sector of the FAT volume in the array
  int Lost = -1;      // the member given as missing; -1 none
};

void PrintTo(const FatArray& a, std::ostream* os) { *os << a.Name << " without " << a.Lost; }

// Every array of fat-arrays.txt whole, then without each of its members in turn.
std::vector<FatArray> Arrays() {
  std::vector<FatArray> arrays;
  for (const std::string& line :
       testsupport::SplitLines(testsupport::ReadWholeFile(FixtureSource("md/fat-arrays.txt")))) {
    const std::vector<std::string> cols = testsupport::SplitTabs(line);
    if (cols.size() != 6) continue;
    const FatArray a{cols[0], cols[1], std::stoi(cols[2]), std::stoll(cols[3]), std::stoll(cols[5])};
    for (int lost = -1; lost < a.Members; ++lost) {
      arrays.push_back(a);
      arrays.back().Lost = lost;
    }
  }
  return arrays;
}

// fls's entries of the array's FAT volume without its virtual entries and the volume label.
std::vector<testsupport::FlsEntry> SavedFls(const std::string& name) {
  std::vector<testsupport::FlsEntry> entries;
  for (testsupport::FlsEntry& e :
       testsupport::ParseFlsListing(testsupport::ReadWholeFile(FixtureSource("md/" + name + ".fls"))))
    if (e.Path.rfind("$", 0) != 0 && e.Path.find("(Volume Label Entry)") == std::string::npos)
      entries.push_back(std::move(e));
  return entries;
}

// fsdump's arguments for the array with member `lost` (-1: none) given as missing; the members are unpacked.
std::string RaidArguments(const FatArray& a, int lost) {
  std::string args = "--raid " + ShellQuote(a.Spec);
  for (int m = 0; m < a.Members; ++m)
    args += " " + (m == lost ? std::string("missing")
                             : ShellQuote(FixtureImage("md/" + a.Name + "." + std::to_string(m) + ".img")));
  return args;
}

class MdFatFsdump : public ::testing::TestWithParam<FatArray> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(testsupport::FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
    array_ = GetParam();
  }
  std::string Arguments(int lost) const { return RaidArguments(array_, lost); }
  // The listing's entries below a drive's root, paths without the leading "/".
  std::vector<testsupport::FsdumpEntry> Listing(int lost, int* status) const {
    const testsupport::CommandResult r = testsupport::RunFsdump(Arguments(lost));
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
  FatArray array_;
};

// The same listing as fls, and every live file's data as icat's.
TEST_P(MdFatFsdump, ListingAndDataEqualTheSleuthKit) {
  const std::vector<testsupport::FlsEntry> tsk = SavedFls(array_.Name);
  ASSERT_GE(tsk.size(), 10u);
  std::map<std::string, testsupport::IcatManifestRow> manifest;
  for (const auto& row : testsupport::ReadIcatManifest(FixtureSource("md/" + array_.Name + ".icat")))
    manifest[row.Path] = row;
  const int lost = array_.Lost;
  int status = -1;
  const std::vector<testsupport::FsdumpEntry> ours = Listing(lost, &status);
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
      ShellQuote(testsupport::FsdumpPath()) + " " + Arguments(lost) + " --cat", numbers, 4,
      testsupport::TempDir("md-fat-cat-" + array_.Name + "-" + std::to_string(lost)));
  for (const auto& [number, row] : expected)
    EXPECT_EQ(testsupport::Sha256Hex(cat.at(number)), row->Sha256) << row->Path;
}

INSTANTIATE_TEST_SUITE_P(Md, MdFatFsdump, ::testing::ValuesIn(Arrays()),
                         [](const ::testing::TestParamInfo<FatArray>& info) {
                           std::string name = info.param.Name;
                           if (info.param.Lost >= 0) name += "_without_" + std::to_string(info.param.Lost);
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// --drives: the array drive, its FAT volume where the table (or the array itself) puts it, and the volume's
// sub-drive that the analysis made.
TEST(MdFatDrives, ShowTheArrayAndItsVolume) {
  if (!std::filesystem::exists(testsupport::FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  size_t arrays = 0;
  for (const FatArray& a : Arrays()) {
    if (a.Lost >= 0) continue;
    ++arrays;
    SCOPED_TRACE(a.Name);
    const testsupport::CommandResult r = testsupport::RunFsdump(RaidArguments(a, -1) + " --drives");
    ASSERT_EQ(r.Status, 0);
    std::vector<std::vector<std::string>> drives;
    for (const std::string& line : testsupport::SplitLines(r.Out)) {
      std::vector<std::string> c = testsupport::SplitTabs(line);
      if (!c.empty() && c[0] == "drive") drives.push_back(std::move(c));
    }
    // After the members' image drives: the array, its volume and the volume's sub-drive, in that order.
    size_t at = 0;
    while (at < drives.size() && drives[at][3] != "physical,raid") ++at;
    ASSERT_EQ(drives.size(), at + 3);
    const auto& array = drives[at];
    const auto& volume = drives[at + 1];
    const auto& sub = drives[at + 2];
    ASSERT_EQ(array.size(), 10u);
    ASSERT_EQ(volume.size(), 10u);
    ASSERT_EQ(sub.size(), 10u);
    EXPECT_EQ(array[2], "-1");
    EXPECT_EQ(array[5], "0");
    EXPECT_EQ(array[6], "512");
    EXPECT_EQ(array[7], std::to_string(a.Bytes / 512));
    EXPECT_EQ(array[9], "RAID 0");
    EXPECT_EQ(volume[2], array[1]);
    EXPECT_EQ(volume[3], "volume,raid");
    EXPECT_EQ(volume[4], "FAT16");
    EXPECT_EQ(volume[5], std::to_string(a.Start));
    EXPECT_EQ(volume[7], a.Start == 0 ? std::to_string(a.Bytes / 512) : "20480");
    const std::string type = a.Spec.rfind("rt1:", 0) == 0 ? "RAID 1" : "RAID 5";
    EXPECT_EQ(volume[9], type + ": partition 0 (KMDFAT)");
    EXPECT_EQ(sub[2], array[1]) << "the analysis adds the volume as a sub-drive of the array";
    EXPECT_EQ(sub[3], "volume,raid");
    EXPECT_EQ(sub[4], "FAT16");
    EXPECT_EQ(sub[5], volume[5]);
    EXPECT_EQ(sub[7], volume[7]);
  }
  EXPECT_EQ(arrays, 3u);
}

}  // namespace
