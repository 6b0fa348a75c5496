// The whole road on the ext fixtures: fsdump mounts each image, the engine detects and analyses it as the
// program does, and what it lists and reads equals what The Sleuth Kit recorded beside the image (fls -r -p,
// fls -r -d -p and the icat manifest, saved by tests/fixtures/ext/make_ext.sh).
//  - fls's virtual $OrphanFiles folder holds inodes that no name reaches: left out;
//  - symbolic links are files of size 0 here (their inodes are not read), "l/l" in fls;
//  - folder sizes are not compared;
//  - a file emptied on a mounted volume is listed with the older size its journal keeps, and reads as it was
//    where its blocks were not reused (N.journal, the manifest of such files, says where); fls and icat
//    give it size 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/skips.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"
#include "tests/support/sleuthkit.h"

namespace {

std::vector<testsupport::FlsEntry> SavedFls(const std::string& name, const char* ending) {
  std::vector<testsupport::FlsEntry> entries;
  for (testsupport::FlsEntry& e : testsupport::ParseFlsListing(
           testsupport::ReadWholeFile(testsupport::FixtureSource("ext/" + name + ending))))
    if (e.Path.rfind("$OrphanFiles", 0) != 0) entries.push_back(std::move(e));
  return entries;
}

// The files of N.journal by path: size, sha256, blocks intact, removed (else emptied and listed live).
struct JournalFile {
  int64_t Size = 0;
  std::string Sha256;
  bool Intact = false;
  bool Removed = false;
};
std::map<std::string, JournalFile> JournalManifest(const std::string& name) {
  std::map<std::string, JournalFile> files;
  const std::string path = testsupport::FixtureSource("ext/" + name + ".journal");
  if (!std::filesystem::exists(path)) return files;
  for (const std::string& line : testsupport::SplitLines(testsupport::ReadWholeFile(path))) {
    const auto f = testsupport::SplitTabs(line);
    if (f.size() == 6) files[f[5]] = {std::stoll(f[1]), f[2], f[3] == "intact", f[4] == "removed"};
  }
  return files;
}

class ExtFsdump : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(testsupport::FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
    image_ = testsupport::FixtureImage(std::string("ext/") + GetParam() + ".img");
    ASSERT_FALSE(image_.empty());
    entries_ = testsupport::FsdumpVolumeEntries(image_);
  }
  std::string image_;
  std::vector<testsupport::FsdumpEntry> entries_;
};

TEST_P(ExtFsdump, LiveTreeEqualsFls) {
  std::map<std::string, bool> tsk;  // path -> folder
  for (const testsupport::FlsEntry& e : SavedFls(GetParam(), ".fls"))
    if (!e.Deleted) tsk[e.Path] = e.MetaType == 'd';
  std::map<std::string, const testsupport::FsdumpEntry*> ours;
  for (const testsupport::FsdumpEntry& e : entries_)
    if (!e.Deleted) EXPECT_TRUE(ours.emplace(e.Path, &e).second) << "listed twice: " << e.Path;
  std::set<std::string> tskPaths, ourPaths;
  for (const auto& [path, folder] : tsk) tskPaths.insert(path);
  for (const auto& [path, entry] : ours) ourPaths.insert(path);
  // The journal fixtures hold a few files; the others the whole content tree.
  ASSERT_GT(tskPaths.size(), JournalManifest(GetParam()).empty() ? 100u : 5u);
  EXPECT_EQ(ourPaths, tskPaths);
  std::map<std::string, int64_t> sizes;
  for (const auto& row : testsupport::ReadIcatManifest(testsupport::FixtureSource(std::string("ext/") + GetParam() + ".icat")))
    sizes[row.Path] = row.Size;
  for (const testsupport::FlsEntry& e : SavedFls(GetParam(), ".fls")) {
    auto it = ours.find(e.Path);
    if (e.Deleted || it == ours.end()) continue;
    SCOPED_TRACE(e.Path);
    EXPECT_EQ(it->second->Folder, e.MetaType == 'd');
    if (e.MetaType == 'r') {
      const auto journal = JournalManifest(GetParam());
      auto emptied = journal.find(e.Path);
      EXPECT_EQ(it->second->Size, emptied != journal.end() ? emptied->second.Size : sizes.at(e.Path));
    } else if (e.MetaType == 'l') {
      EXPECT_EQ(it->second->Size, 0);
    }
  }
}

TEST_P(ExtFsdump, EveryDeletedNameOfFlsIsFound) {
  std::set<std::string> deleted;
  for (const testsupport::FsdumpEntry& e : entries_)
    if (e.Deleted) deleted.insert(e.Path);
  for (const testsupport::FlsEntry& e : SavedFls(GetParam(), ".fls-d")) EXPECT_TRUE(deleted.count(e.Path)) << e.Path;
}

TEST_P(ExtFsdump, CatEqualsIcat) {
  // Live entries first: a path that is also listed deleted is read through its live entry.
  std::map<std::string, int> numbers;
  for (const testsupport::FsdumpEntry& e : entries_)
    if (!e.Folder && e.Deleted && !numbers.count(e.Path)) numbers[e.Path] = e.Number;
  for (const testsupport::FsdumpEntry& e : entries_)
    if (!e.Folder && !e.Deleted) numbers[e.Path] = e.Number;
  // Each --cat analyses the image again: of the 120 small files of /many two stand for the rest (the reader
  // tests read every file of the manifest).
  std::vector<testsupport::IcatManifestRow> rows;
  for (auto& row : testsupport::ReadIcatManifest(testsupport::FixtureSource(std::string("ext/") + GetParam() + ".icat")))
    if (row.Path.rfind("many/", 0) != 0 || row.Path.find("-001.") != std::string::npos ||
        row.Path.find("-120.") != std::string::npos)
      rows.push_back(row);
  std::vector<int64_t> wanted;
  for (const auto& row : rows)
    if (numbers.count(row.Path)) wanted.push_back(numbers[row.Path]);
  const auto out = testsupport::FsdumpCatEach(image_, wanted, 4, testsupport::TempDir(std::string("ext-cat-") + GetParam()));
  const auto journal = JournalManifest(GetParam());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Path);
    ASSERT_TRUE(numbers.count(row.Path));
    auto emptied = journal.find(row.Path);
    if (emptied == journal.end()) {
      EXPECT_EQ(testsupport::Sha256Hex(out.at(numbers[row.Path])), row.Sha256);
    } else if (emptied->second.Intact) {
      EXPECT_EQ(testsupport::Sha256Hex(out.at(numbers[row.Path])), emptied->second.Sha256);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExtFsdump,
                         ::testing::Values("ext2", "ext3", "ext4", "ext4-no64", "ext4-noflex", "kernel", "journal-ext4-1k",
                                           "journal-ext4-4k", "journal-nocsum", "journal-ext3"),
                         [](const auto& info) {
                           std::string s = info.param;
                           for (char& c : s)
                             if (c == '-') c = '_';
                           return s;
                         });

// The files only the journal keeps the sizes of: listed with them, the removed ones deleted, and read as
// they were where their blocks were not reused.
class ExtFsdumpJournal : public ExtFsdump {};

TEST_P(ExtFsdumpJournal, RestoresSizesAndData) {
  const auto journal = JournalManifest(GetParam());
  ASSERT_EQ(journal.size(), 5u);
  std::vector<int64_t> wanted;
  std::map<std::string, int> numbers;
  for (const auto& [path, file] : journal) {
    SCOPED_TRACE(path);
    const testsupport::FsdumpEntry* found = nullptr;
    for (const testsupport::FsdumpEntry& e : entries_)
      if (e.Path == path && !e.Folder && e.Deleted == file.Removed) found = &e;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Size, file.Size);
    numbers[path] = found->Number;
    if (file.Intact) wanted.push_back(found->Number);
  }
  ASSERT_FALSE(wanted.empty());
  const auto out = testsupport::FsdumpCatEach(image_, wanted, 4,
                                              testsupport::TempDir(std::string("ext-journal-cat-") + GetParam()));
  for (const auto& [path, file] : journal) {
    if (file.Intact) {
      EXPECT_EQ(testsupport::Sha256Hex(out.at(numbers[path])), file.Sha256) << path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExtFsdumpJournal,
                         ::testing::Values("journal-ext4-1k", "journal-ext4-4k", "journal-nocsum", "journal-ext3"),
                         [](const auto& info) {
                           std::string s = info.param;
                           for (char& c : s)
                             if (c == '-') c = '_';
                           return s;
                         });

// The kernel removed the folder tree /a/b/c: its folders' blocks keep their names, which the lost-folder
// scan finds, each under its folder's inode.
TEST(ExtFsdumpKernel, RemovedFolderTreeIsFoundByTheScan) {
  if (!std::filesystem::exists(testsupport::FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  const auto entries = testsupport::FsdumpVolumeEntries(testsupport::FixtureImage("ext/kernel.img"));
  auto found = [&](const std::string& tail, bool folder) {
    for (const auto& e : entries)
      if (e.Deleted && e.Folder == folder && e.Path.size() >= tail.size() &&
          e.Path.compare(e.Path.size() - tail.size(), tail.size(), tail) == 0)
        return true;
    return false;
  };
  EXPECT_TRUE(found("b/c/leaf.txt", false));
  EXPECT_TRUE(found("b/note.txt", false));
  EXPECT_TRUE(found("b/c", true));
}

}  // namespace
