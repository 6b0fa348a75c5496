// The whole road on the UFS fixtures: fsdump mounts each image, the engine detects and analyses it as the
// program does, and what it lists and reads equals what The Sleuth Kit recorded beside the image (fls -r -p
// and the icat manifest, saved by tests/fixtures/ufs/make_ufs.sh).
//  - fls's virtual $OrphanFiles folder is left out; the folder only the group scan finds is listed by the
//    engine under "Lost and found" (its name's inode was freed), which fls does not show;
//  - symbolic links are files of size 0 here (their inodes are not read), "l/l" in fls;
//  - folder sizes are not compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/unix/ufs_test_support.h"
#include "tests/support/skips.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"

namespace {

class UfsFsdump : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(testsupport::FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
    image_ = ufstest::Image(GetParam());
    ASSERT_FALSE(image_.empty());
    for (testsupport::FsdumpEntry& e : testsupport::FsdumpVolumeEntries(image_))
      if (e.Path.rfind("Lost and found", 0) != 0) entries_.push_back(std::move(e));
  }
  std::string image_;
  std::vector<testsupport::FsdumpEntry> entries_;
};

TEST_P(UfsFsdump, LiveTreeEqualsFls) {
  std::map<std::string, char> tsk;  // path -> fls's metadata type
  for (const testsupport::FlsEntry& e : ufstest::Fls(GetParam()))
    if (!e.Deleted) tsk[e.Path] = e.MetaType;
  std::map<std::string, const testsupport::FsdumpEntry*> ours;
  for (const testsupport::FsdumpEntry& e : entries_) {
    if (e.Deleted) continue;
    EXPECT_TRUE(ours.emplace(e.Path, &e).second) << "listed twice: " << e.Path;
  }
  std::set<std::string> tskPaths, ourPaths;
  for (const auto& [path, type] : tsk) tskPaths.insert(path);
  for (const auto& [path, entry] : ours) ourPaths.insert(path);
  ASSERT_GT(tskPaths.size(), 130u);
  EXPECT_EQ(ourPaths, tskPaths);
  std::map<std::string, int64_t> sizes;
  for (const auto& row : ufstest::Icat(GetParam())) sizes[row.Path] = row.Size;
  for (const auto& [path, type] : tsk) {
    auto it = ours.find(path);
    if (it == ours.end()) continue;
    SCOPED_TRACE(path);
    EXPECT_EQ(it->second->Folder, type == 'd');
    if (type == 'r') {
      EXPECT_EQ(it->second->Size, sizes.at(path));
    } else if (type == 'l') {
      EXPECT_EQ(it->second->Size, 0);
    }
  }
}

TEST_P(UfsFsdump, EveryDeletedNameOfFlsIsListedDeleted) {
  std::set<std::string> deleted;
  for (const testsupport::FsdumpEntry& e : entries_)
    if (e.Deleted) deleted.insert(e.Path);
  int names = 0;
  for (const testsupport::FlsEntry& e : ufstest::Fls(GetParam())) {
    if (!e.Deleted) continue;
    EXPECT_TRUE(deleted.count(e.Path)) << e.Path;
    ++names;
  }
  EXPECT_EQ(names, 4);
}

TEST_P(UfsFsdump, CatEqualsIcat) {
  // Live entries first: a path that is also listed deleted is read through its live entry.
  std::map<std::string, int> numbers;
  for (const testsupport::FsdumpEntry& e : entries_)
    if (!e.Folder && e.Deleted && !numbers.count(e.Path)) numbers[e.Path] = e.Number;
  for (const testsupport::FsdumpEntry& e : entries_)
    if (!e.Folder && !e.Deleted) numbers[e.Path] = e.Number;
  // Each --cat analyses the image again: of the 120 small files of /many two stand for the rest (the reader
  // tests read every file of the manifest).
  std::vector<testsupport::IcatManifestRow> rows;
  for (auto& row : ufstest::Icat(GetParam()))
    if (row.Path.rfind("many/", 0) != 0 || row.Path.find("-001.") != std::string::npos ||
        row.Path.find("-120.") != std::string::npos)
      rows.push_back(row);
  std::vector<int64_t> wanted;
  for (const auto& row : rows)
    if (numbers.count(row.Path)) wanted.push_back(numbers[row.Path]);
  const auto out = testsupport::FsdumpCatEach(image_, wanted, 4, testsupport::TempDir("ufs-cat-" + GetParam()));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Path);
    ASSERT_TRUE(numbers.count(row.Path));
    EXPECT_EQ(testsupport::Sha256Hex(out.at(numbers[row.Path])), row.Sha256);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, UfsFsdump, ::testing::ValuesIn(ufstest::Images()), [](const auto& info) {
  std::string s = info.param;
  for (char& c : s)
    if (c == '-') c = '_';
  return s;
});

}  // namespace
