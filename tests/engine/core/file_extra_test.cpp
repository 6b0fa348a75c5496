// The rarely set members of a found file (candidate first clusters, journal position, first data sector,
// the drive of a carved file's sectors, the thumbnail) live outside the record behind one pointer. These
// tests hold that they still behave as plain members of the record: every copy and assignment carries them,
// a record that sets none has no extra, and the file list keeps them through additions and erasing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/engine/core/files_fixture.h"

namespace {

bool HasExtra(const TFileInfo& f) { return f.Thumbnail.Data.Extra() != nullptr; }

struct TMember {
  const char* name;
  std::function<void(TFileInfo&)> set;          // sets a value other than the default
  std::function<bool(const TFileInfo&)> isSet;  // the value set
  std::function<bool(const TFileInfo&)> isDefault;
};

std::vector<TMember> Members() {
  return {
      {"JournalPosition", [](TFileInfo& f) { f.JournalPosition = 77; },
       [](const TFileInfo& f) { return f.JournalPosition == 77; },
       [](const TFileInfo& f) { return f.JournalPosition == 0; }},
      {"DataStartingSector", [](TFileInfo& f) { f.DataStartingSector = 0; },  // 0 is a value, -1 the default
       [](const TFileInfo& f) { return f.DataStartingSector == 0; },
       [](const TFileInfo& f) { return f.DataStartingSector == -1; }},
      {"InnerDriveNumber", [](TFileInfo& f) { f.InnerDriveNumber = 3; },
       [](const TFileInfo& f) { return f.InnerDriveNumber == 3; },
       [](const TFileInfo& f) { return f.InnerDriveNumber == -1; }},
      {"FirstClusters", [](TFileInfo& f) { f.FirstClusters = TClusterList{5, 6, INT64_MAX}; },
       [](const TFileInfo& f) { return f.FirstClusters == TClusterList{5, 6, INT64_MAX}; },
       [](const TFileInfo& f) { return f.FirstClusters.empty() && f.FirstClusters.begin() == nullptr; }},
      {"Thumbnail", [](TFileInfo& f) { f.Thumbnail.Data.make().Text = "64 x 48"; },
       [](const TFileInfo& f) { return f.Thumbnail.Text() == "64 x 48"; },
       [](const TFileInfo& f) { return !f.Thumbnail.Data && f.Thumbnail.Text().empty(); }},
  };
}

TFileInfo Plain() { return FileRecord(0, "a.txt", false, 42); }

TEST(FileExtra, EachMemberMakesTheExtraAndItsDefaultDropsIt) {
  TFileInfo f = Plain();
  EXPECT_FALSE(HasExtra(f));
  for (const TMember& m : Members()) EXPECT_TRUE(m.isDefault(f)) << m.name;

  for (const TMember& m : Members()) {
    SCOPED_TRACE(m.name);
    TFileInfo g = Plain();
    m.set(g);
    EXPECT_TRUE(HasExtra(g));
    EXPECT_TRUE(m.isSet(g));
    for (const TMember& other : Members())
      if (std::string(other.name) != m.name) {
        EXPECT_TRUE(other.isDefault(g)) << other.name;
      }
    // The record around it is untouched.
    EXPECT_EQ(g.FirstCluster, 42);
    EXPECT_EQ(g.strName, "a.txt");
    EXPECT_FALSE(g.blnFolder);
  }

  // Back to the defaults, one by one: the extra goes with the last.
  TFileInfo g = Plain();
  for (const TMember& m : Members()) m.set(g);
  g.JournalPosition = 0;
  g.DataStartingSector = -1;
  g.InnerDriveNumber = -1;
  g.FirstClusters.clear();
  EXPECT_TRUE(HasExtra(g));
  g.Thumbnail.Data.reset();
  EXPECT_FALSE(HasExtra(g));
  // Writing a default into a record without an extra makes none.
  g.JournalPosition = 0;
  g.FirstClusters = std::vector<int64_t>{};
  EXPECT_FALSE(HasExtra(g));
}

TEST(FileExtra, CopiesAndAssignmentsCarryEveryMember) {
  TFileInfo full = Plain();
  for (const TMember& m : Members()) m.set(full);

  TFileInfo copy = full;  // copy construction
  TFileInfo assigned = Plain();
  assigned = full;        // copy assignment into a record without an extra
  TFileInfo overwritten = Plain();
  overwritten.JournalPosition = 5;
  overwritten.FirstClusters = TClusterList{1};
  overwritten = full;     // into a record with one
  TFileInfo moved = TFileInfo(full);
  TFileInfo moveAssigned = Plain();
  moveAssigned = TFileInfo(full);
  for (const TFileInfo* f : {&copy, &assigned, &overwritten, &moved, &moveAssigned})
    for (const TMember& m : Members()) EXPECT_TRUE(m.isSet(*f)) << m.name;

  // Each copy has its own: changing one leaves the others.
  copy.FirstClusters[1] = 99;
  copy.JournalPosition = 1;
  copy.Thumbnail.Data.get()->Text = "changed";
  for (const TMember& m : Members()) EXPECT_TRUE(m.isSet(full)) << m.name;

  // Assigning a plain record clears them all and drops the extra.
  overwritten = Plain();
  for (const TMember& m : Members()) EXPECT_TRUE(m.isDefault(overwritten)) << m.name;
  EXPECT_FALSE(HasExtra(overwritten));
  TFiles::ClearInfo(full, 0);
  EXPECT_FALSE(HasExtra(full));
}

TEST(FileExtra, AssigningTheThumbnailKeepsTheOtherMembers) {
  TFileInfo f = Plain();
  for (const TMember& m : Members()) m.set(f);
  f.Thumbnail.Received = true;
  f.Thumbnail = TThumbnail{};  // as a refresh of thumbnails does
  EXPECT_FALSE(f.Thumbnail.Received);
  EXPECT_FALSE(f.Thumbnail.Data);
  for (const TMember& m : Members())
    if (std::string(m.name) != "Thumbnail") {
      EXPECT_TRUE(m.isSet(f)) << m.name;
    }

  TThumbnail t;
  t.Data.make().Image = {0xFF, 0xD8};
  f.Thumbnail = t;
  EXPECT_TRUE(f.Thumbnail.HasImage());
  EXPECT_EQ(f.JournalPosition, 77);
  EXPECT_TRUE(t.Data.Extra()->FirstClusters.empty());  // the thumbnail's source gained nothing
}

TEST(FileExtra, FirstClustersReadAndWriteLikeAList) {
  TFileInfo f = Plain();
  f.FirstClusters.push_back(10);
  f.FirstClusters.push_back(20);
  ASSERT_EQ(f.FirstClusters.size(), 2u);
  EXPECT_EQ(f.FirstClusters[0], 10);
  EXPECT_EQ(f.FirstClusters.back(), 20);
  f.FirstClusters[0] = 11;
  f.FirstClusters.resize(3);
  EXPECT_EQ(f.FirstClusters.ToVector(), (std::vector<int64_t>{11, 20, 0}));
  int64_t sum = 0;
  for (int64_t c : std::as_const(f).FirstClusters) sum += c;
  EXPECT_EQ(sum, 31);
  const TClusterList list = f.FirstClusters;
  EXPECT_EQ(list.ToVector(), f.FirstClusters.ToVector());
  f.FirstClusters = {7};
  EXPECT_EQ(f.FirstClusters.ToVector(), std::vector<int64_t>{7});
  f.FirstClusters = f.FirstClusters;  // self-assignment keeps the values
  EXPECT_EQ(f.FirstClusters.ToVector(), std::vector<int64_t>{7});
  f.FirstClusters.resize(0);
  EXPECT_FALSE(HasExtra(f));
}

TEST_F(FileListTest, TheListKeepsEveryMemberThroughAddAndErase) {
  // Every third entry sets the rare members (with values of its own); erasing from the middle moves the
  // later entries down over records with and without an extra.
  std::vector<int> numbers;
  for (int i = 0; i < 30; ++i) {
    TFileInfo f = FileRecord(0, "f" + std::to_string(i), false, 100 + i);
    if (i % 3 == 0) {
      f.JournalPosition = i + 1;
      f.FirstClusters = TClusterList{i, i + 1};
      f.DataStartingSector = 1000 + i;
    }
    numbers.push_back(Files.Add(f, fcRootDir, true));
  }
  auto check = [](const TFileInfo& f, int i) {
    const bool set = i % 3 == 0;
    EXPECT_EQ(f.strName, "f" + std::to_string(i));
    EXPECT_EQ(f.JournalPosition, set ? i + 1 : 0) << i;
    EXPECT_EQ(f.DataStartingSector, set ? 1000 + i : -1) << i;
    const std::vector<int64_t> clusters = set ? std::vector<int64_t>{i, i + 1} : std::vector<int64_t>{};
    EXPECT_EQ(f.FirstClusters.ToVector(), clusters) << i;
    EXPECT_EQ(HasExtra(f), set) << i;
  };
  for (int i = 0; i < 30; ++i) check(Files.List[static_cast<size_t>(numbers[i])].FileInfo, i);
  Files.List.erase(Files.List.begin() + 4, Files.List.begin() + 8);  // entries 4..7 go
  ASSERT_EQ(Files.List.size(), 26u);
  for (size_t k = 0; k < Files.List.size(); ++k) check(Files.List[k].FileInfo, k < 4 ? static_cast<int>(k) : static_cast<int>(k) + 4);
}

}  // namespace
