// The whole road on the exFAT fixtures: fsdump mounts each image, the engine detects and analyses it as the
// program does, and what it lists and reads equals what The Sleuth Kit's fls and icat said about the same
// image (saved beside it; normalisation in exfat_test_support.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/sectors.h"
#include "engine/windows/exfat.h"
#include "tests/engine/windows/exfat_test_support.h"
#include "tests/support/skips.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"

namespace {

using namespace exfattest;

using DumpRow = testsupport::FsdumpEntry;

const DumpRow* Find(const std::vector<DumpRow>& rows, const std::string& path) {
  for (const DumpRow& r : rows)
    if (r.Path == path) return &r;
  return nullptr;
}

class ExFatFsdump : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(testsupport::FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  }
  std::string Stem() const { return GetParam(); }
  std::string Image() const { return testsupport::FixtureImage("exfat/" + Stem() + ".img"); }
};

TEST_P(ExFatFsdump, ListingEqualsFls) {
  std::vector<DumpRow> ours = testsupport::FsdumpVolumeEntries(Image());
  std::vector<TskRow> tsk = SavedFls(Stem(), "fls");
  ASSERT_FALSE(tsk.empty());
  EXPECT_EQ(ours.size(), tsk.size());
  std::set<std::string> paths;
  for (const DumpRow& r : ours) EXPECT_TRUE(paths.insert(r.Path).second) << "listed twice: " << r.Path;
  for (const TskRow& t : tsk) {
    const DumpRow* o = Find(ours, t.Path);
    ASSERT_NE(o, nullptr) << "fsdump does not list " << t.Path;
    EXPECT_EQ(o->Folder, t.Folder) << t.Path;
    EXPECT_EQ(o->Deleted, t.Deleted) << t.Path;
    EXPECT_EQ(o->Size, t.Size) << t.Path;
    EXPECT_EQ(o->Modified / 2 * 2, TskUtc(t, Stem())) << t.Path;
  }
}

TEST_P(ExFatFsdump, DeletedEqualFlsD) {
  std::vector<DumpRow> ours = testsupport::FsdumpVolumeEntries(Image());
  std::vector<TskRow> tsk = SavedFls(Stem(), "fls-d");
  ASSERT_FALSE(tsk.empty());
  size_t deleted = 0;
  for (const DumpRow& r : ours) deleted += r.Deleted;
  EXPECT_EQ(deleted, tsk.size());
  for (const TskRow& t : tsk) {
    const DumpRow* o = Find(ours, t.Path);
    ASSERT_NE(o, nullptr) << "fsdump does not list " << t.Path;
    EXPECT_TRUE(o->Deleted) << t.Path;
    EXPECT_EQ(o->Size, t.Size) << t.Path;
  }
}

// The data of every live file, and of every deleted file whose clusters are consecutive (the stream
// extension says so; icat reads a deleted file's clusters that way too), equals icat's.
TEST_P(ExFatFsdump, CatEqualsIcat) {
  const std::string image = Image();
  std::vector<DumpRow> ours = testsupport::FsdumpVolumeEntries(image);
  // Which deleted files are contiguous: asked of the engine in this process.
  std::set<std::string> contiguous;
  {
    Files.List.clear();
    Drives.List.clear();
    CanAnalyse = true;
    TDriveInfo d;
    d.Drive = image;
    d.aFreeSize = -1;
    d.FileSystem = d.DefaultSystem = TFileSystem::fsExFAT;
    const int n = Drives.Add(d, false);
    TFileArray files;
    exFATReader.GetFiles(&Drives.List[static_cast<size_t>(n)], files, false, nullptr);
    std::map<int64_t, std::string> folderPath{{fcRootDir, ""}};
    for (int pass = 0; pass < 8; pass++)
      for (const TFile& f : files)
        if (f.FileInfo.blnFolder && folderPath.count(f.ParentCluster))
          folderPath[f.FileInfo.FirstCluster] = folderPath[f.ParentCluster] + f.FileInfo.strName + "/";
    for (const TFile& f : files)
      if (!f.FileInfo.blnFragmented && folderPath.count(f.ParentCluster))
        contiguous.insert(folderPath[f.ParentCluster] + f.FileInfo.strName);
    Drives.List.clear();
    CloseDevices();
  }
  std::vector<std::pair<const DumpRow*, IcatRow>> files;
  size_t deletedCompared = 0;
  for (const IcatRow& t : SavedIcat(Stem())) {
    const DumpRow* o = Find(ours, t.Path);
    ASSERT_NE(o, nullptr) << t.Path;
    if (o->Deleted && !contiguous.count(t.Path)) continue;
    // Of the many small files in "many" and "full" the first few.
    if ((t.Path.rfind("many/", 0) == 0 && t.Path > "many/file-03.txt") || (t.Path.rfind("full/", 0) == 0 && t.Path > "full/f03.txt"))
      continue;
    deletedCompared += o->Deleted;
    files.push_back({o, t});
  }
  ASSERT_FALSE(files.empty());
  const std::string dir = testsupport::TempDir("exfat-fsdump-cat-" + Stem());
  std::vector<int64_t> numbers;
  for (const auto& f : files) numbers.push_back(f.first->Number);
  const std::map<int64_t, std::string> cat = testsupport::FsdumpCatEach(image, numbers, 3, dir);
  for (const auto& [row, tsk] : files) {
    const std::string& bytes = cat.at(row->Number);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), tsk.Size) << row->Path;
    EXPECT_EQ(testsupport::Sha256Hex(bytes), tsk.Sha256) << row->Path;
  }
  EXPECT_GT(deletedCompared, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, ExFatFsdump, ::testing::Values("exfat4k", "exfat512", "exfat256k", "exfat4kn"));

}  // namespace
