// The whole road on the FAT fixtures: fsdump mounts each image, the engine detects and analyses it as the
// program does, and what it lists and reads equals what The Sleuth Kit's fls and icat say (after the
// normalisation described in fat_test_support.h; names keep their case, so the lower-case bits of short
// entries are compared too).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/windows/fat_test_support.h"
#include "tests/support/skips.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"

namespace {

using namespace fattest;

using DumpRow = testsupport::FsdumpEntry;

std::string UnixToText(int64_t seconds) {
  if (seconds == 0) return "0000-00-00 00:00:00";
  time_t t = static_cast<time_t>(seconds);
  struct tm tmv;
  gmtime_r(&t, &tmv);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
  return buf;
}

struct Fixture {
  const char* Image;
  size_t MinFiles;  // files compared with icat at least, so that an empty listing cannot pass
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.Image; }

class FatFsdump : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    if (!HaveTsk()) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
    if (!std::filesystem::exists(testsupport::FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  }
};

TEST_P(FatFsdump, ListingEqualsFls) {
  const std::string image = testsupport::FixtureImage(GetParam().Image);
  std::vector<DumpRow> ours = testsupport::FsdumpVolumeEntries(image);
  std::vector<TskRow> tsk = Fls(image);
  ASSERT_FALSE(tsk.empty());
  EXPECT_EQ(ours.size(), tsk.size());
  for (const TskRow& t : tsk) {
    const DumpRow* o = nullptr;
    for (const DumpRow& r : ours)
      if (SamePath(r.Path, t.Path)) o = &r;
    ASSERT_NE(o, nullptr) << "fsdump does not list " << t.Path;
    EXPECT_EQ(o->Folder, t.Folder) << t.Path;
    EXPECT_EQ(o->Deleted, t.Deleted) << t.Path;
    if (!t.Folder) EXPECT_EQ(o->Size, t.Size) << t.Path;
    EXPECT_EQ(UnixToText(o->Modified), t.Modified) << t.Path;
  }
}

TEST_P(FatFsdump, CatEqualsIcat) {
  const std::string image = testsupport::FixtureImage(GetParam().Image);
  std::vector<DumpRow> ours = testsupport::FsdumpVolumeEntries(image);
  std::vector<std::pair<const DumpRow*, int64_t>> files;  // fsdump row, inode
  std::vector<int64_t> inodes;
  for (const TskRow& t : Fls(image)) {
    // Every live file and every deleted one (the fixtures' deleted files all lie in free clusters); of the
    // seventy one-cluster files in "many" the first few.
    if (t.Folder || (t.Path.rfind("many/", 0) == 0 && t.Path > "many/file-03.txt")) continue;
    for (const DumpRow& r : ours)
      if (SamePath(r.Path, t.Path)) files.push_back({&r, t.Inode});
    inodes.push_back(t.Inode);
  }
  ASSERT_EQ(files.size(), inodes.size());
  std::map<int64_t, TByteDynArray> expected = IcatAll(image, inodes, "icat-fsdump");

  std::vector<int64_t> numbers;
  for (const auto& f : files) numbers.push_back(f.first->Number);
  const std::map<int64_t, std::string> cat =
      testsupport::FsdumpCatEach(image, numbers, 8, testsupport::TempDir("fsdump-cat"));
  for (const auto& [row, inode] : files) {
    const std::string& got = cat.at(row->Number);
    EXPECT_EQ(TByteDynArray(got.begin(), got.end()), expected[inode]) << row->Path;
  }
  EXPECT_GE(files.size(), GetParam().MinFiles);
}

INSTANTIATE_TEST_SUITE_P(Images, FatFsdump,
                         ::testing::Values(Fixture{"fat/fat12.img", 21}, Fixture{"fat/fat16.img", 21},
                                           Fixture{"fat/fat32.img", 21}, Fixture{"fat/fat32-4k.img", 21},
                                           Fixture{"fat/case.img", 9}),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           std::string name = std::filesystem::path(info.param.Image).stem().string();
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
