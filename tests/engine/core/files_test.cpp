/*
 * Add copies a TFileInfo into Files.List, files its number under drive and parent cluster in the
 * drivelink index, and updates counters and events. The first tests check what Add refuses and
 * when it merges an equal record instead of adding one. The second fixture builds a small tree
 * over three drives. It checks that Clear, ClearDeep and ClearUnselected remove runs of entries.
 * Every number stored elsewhere then drops by the count removed below it: tree node data, folder
 * entries, custom folders and the parent index.
 */
#include "engine/core/files.h"

#include <gtest/gtest.h>

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/folders.h"
#include "tests/engine/core/files_fixture.h"

namespace {

// Fields are set before the call to show that ClearInfo overwrites what a record held, not only
// fills a fresh one.
TEST_F(FileListTest, ClearInfoGivesTheDocumentedDefaults) {
  TFileInfo f;
  f.blnFolder = false;
  f.strName = "x";
  f.FirstClusters.push_back(7);
  f.aSize = 5;
  f.IconIndex = 3;
  TFiles::ClearInfo(f, 2);
  EXPECT_TRUE(f.blnFolder);
  EXPECT_FALSE(f.blnDeleted);
  EXPECT_EQ(f.aDriveNumber, 2);
  EXPECT_EQ(f.InnerDriveNumber, -1);
  EXPECT_EQ(f.FirstCluster, 0);
  EXPECT_EQ(f.FirstSector, -1);
  EXPECT_EQ(f.DataStartingSector, -1);
  EXPECT_EQ(f.FirstClusterInfo, TFirstClusterInfo::fciNormal);
  EXPECT_TRUE(f.FirstClusters.empty());
  EXPECT_TRUE(f.blnChecked);
  EXPECT_EQ(f.IconIndex, -1);
  EXPECT_EQ(f.aSize, 0);
  EXPECT_TRUE(f.strName.empty());
  EXPECT_FALSE(f.Thumbnail.HasImage());
  EXPECT_EQ(f.TimeStamp, TTimeStamp{});
}

// Add returns the new number 0, passes it to OnAdded and records it in the parent index under
// drive 0, parent cluster 7.
TEST_F(FileListTest, AddStoresACopyAndRegistersTheParent) {
  std::vector<int> added;
  Files.OnAdded = [&](int n) { added.push_back(n); };
  TFileInfo f = FileRecord(0, "a.txt", false, 100);
  f.aSize = 300;
  f.DefaultSize = 5;
  f.FirstClusters.push_back(42);
  int n = Files.Add(f, 7, true);
  ASSERT_EQ(n, 0);
  f.FirstClusters[0] = 1;  // the entry's list is its own
  EXPECT_EQ(Files.List[0].FileInfo.FirstClusters[0], 42);
  // Add takes DefaultSize from aSize: the record's 5 becomes 300.
  EXPECT_EQ(Files.List[0].FileInfo.DefaultSize, 300);
  EXPECT_EQ(Files.List[0].ParentCluster, 7);
  EXPECT_EQ(added, std::vector<int>{0});
  EXPECT_EQ(drivelink::GetParentClusters(0, 7), std::vector<int64_t>{0});
  EXPECT_EQ(Files.FoundCount, 1);
  EXPECT_EQ(Files.List[0].FileInfo.IconIndex, -1);  // files keep -1 until UpdateIcon
}

// A folder gets its IconIndex on Add, chosen by its deleted flag, whereas a file keeps -1.
TEST_F(FileListTest, FolderIconAndCounting) {
  TFileInfo live = FolderRecord(0, "d", 100);
  TFileInfo gone = FolderRecord(0, "e", 101);
  gone.blnDeleted = true;
  Files.Add(live, fcRootDir, true);
  Files.Add(gone, fcRootDir, false);
  EXPECT_EQ(Files.List[0].FileInfo.IconIndex, EngineIcons.FolderNormal);
  EXPECT_EQ(Files.List[1].FileInfo.IconIndex, EngineIcons.FolderDeleted);
  EXPECT_EQ(Files.FoundCount, 1);
  EXPECT_EQ(Folders.FoundCount, 1);
}

// A folder whose own cluster equals its parent cluster would contain itself. Add returns -1 before
// storing it or firing OnAdded.
TEST_F(FileListTest, AFolderThatWouldHoldItselfIsRefused) {
  int events = 0;
  Files.OnAdded = [&](int) { ++events; };
  EXPECT_EQ(Files.Add(FolderRecord(0, "loop", 9), 9, true), -1);
  EXPECT_TRUE(Files.List.empty());
  EXPECT_EQ(events, 0);
  // A file may carry its parent's number as its own cluster.
  EXPECT_EQ(Files.Add(FileRecord(0, "f", false, 9), 9, true), 0);
}

// When OnCanBeAdded returns false, Add returns -1. The refused record takes no number, so the next
// one gets 0.
TEST_F(FileListTest, VetoRefusesTheEntry) {
  Files.OnCanBeAdded = [](const TFileInfo& f) { return f.strName != "no"; };
  EXPECT_EQ(Files.Add(FileRecord(0, "no", false, 1), fcRootDir, true), -1);
  EXPECT_EQ(Files.Add(FileRecord(0, "yes", false, 1), fcRootDir, true), 0);
}

// With MemoryLimitEntries at 1 the second Add fails and sets the ramFull out-parameter. The list
// and the parent index both stay at one entry, with no half-added record.
TEST_F(FileListTest, MemoryExhaustionLeavesListAndIndexUnchanged) {
  Files.MemoryLimitEntries = 1;
  bool ramFull = false;
  EXPECT_EQ(Files.Add(FileRecord(0, "a", false, 1), fcRootDir, ramFull, true), 0);
  EXPECT_FALSE(ramFull);
  EXPECT_EQ(Files.Add(FileRecord(0, "b", false, 2), fcRootDir, ramFull, true), -1);
  EXPECT_TRUE(ramFull);
  EXPECT_EQ(Files.List.size(), 1u);
  EXPECT_EQ(drivelink::GetParentClusters(0, fcRootDir).size(), 1u);
}

// Merge rules: outside a partition-recovery analysis nothing merges; during one, an equal sibling does.
TEST_F(FileListTest, MergeOnlyDuringPartitionRecovery) {
  // Both records share name, drive and parent 3, and the first has cluster 5. A case varies only
  // the second record's cluster and the two data sectors.
  struct Case {
    bool partRec;
    int64_t secondCluster;
    int64_t firstDataSector;
    int64_t secondDataSector;
    bool merges;
  } cases[] = {
      {false, 5, -1, -1, false},   // same record twice, normal analysis: two entries
      {true, 5, -1, -1, true},     // same record during a scan: merged
      {true, 6, 800, 800, true},   // other cluster but the same data sector
      {true, 6, 800, 900, false},  // other cluster, other data sector
      {true, 6, 800, -1, false},   // other cluster, the new one has no data sector
  };
  // ResetAll per case gives each pair an empty list and index, so na is 0 every time.
  for (const auto& c : cases) {
    ResetAll();
    PartRecAnalyseInfo.FullAnalyse = c.partRec;
    TFileInfo a = FileRecord(0, "same.bin", false, 5);
    a.DataStartingSector = c.firstDataSector;
    TFileInfo b = FileRecord(0, "same.bin", false, c.secondCluster);
    b.DataStartingSector = c.secondDataSector;
    int na = Files.Add(a, 3, true);
    int nb = Files.Add(b, 3, true);
    EXPECT_EQ(nb == na, c.merges) << c.partRec << " " << c.secondCluster << " " << c.secondDataSector;
    EXPECT_EQ(Files.List.size(), c.merges ? 1u : 2u);
  }
  PartRecAnalyseInfo.FullAnalyse = false;
}

// GetAddedNumber finds the earlier entry only when name (exact case), folder flag, parent cluster
// and drive all match. Each of the first four lines changes one of these.
TEST_F(FileListTest, MergeNeedsTheSameNameFolderFlagAndParent) {
  PartRecAnalyseInfo.FullAnalyse = true;
  Files.Add(FileRecord(0, "Name", false, 5), 3, true);
  EXPECT_EQ(Files.GetAddedNumber(FileRecord(0, "name", false, 5), 3), -1);  // case-sensitive
  EXPECT_EQ(Files.GetAddedNumber(FolderRecord(0, "Name", 5), 3), -1);
  EXPECT_EQ(Files.GetAddedNumber(FileRecord(0, "Name", false, 5), 4), -1);
  EXPECT_EQ(Files.GetAddedNumber(FileRecord(1, "Name", false, 5), 3), -1);
  EXPECT_TRUE(Files.IsAdded(FileRecord(0, "Name", false, 5), 3));
  PartRecAnalyseInfo.FullAnalyse = false;
}

// File 0 is a folder whose cluster is fcLostAndFound. Its parent being the root does not make it
// the root. Number 1 is past the one-entry list, so it counts as a wrong number.
TEST_F(FileListTest, PredicatesOnNumbers) {
  Files.Add(FolderRecord(0, "x", fcLostAndFound), fcRootDir, false);
  EXPECT_TRUE(Files.IsLostAndFound(0));
  EXPECT_FALSE(Files.IsLostAndFound(-1));
  EXPECT_FALSE(Files.IsLostAndFound(1));
  EXPECT_FALSE(Files.IsRootDir(0));
  EXPECT_TRUE(Files.IsWrongNumber(1));
  EXPECT_FALSE(Files.IsWrongNumber(0));
}

// RightName returns the 1-based position of a forbidden character, or 0 when there is none.
// Characters are tried in a fixed order, so in "a|b\c" the backslash at 4 is reported, not the bar
// at 2.
TEST(FileListNames, RightNameFindsForbiddenCharactersInTheirOrder) {
  EXPECT_EQ(TFiles::RightName(""), 0);
  EXPECT_EQ(TFiles::RightName("plain.txt"), 0);
  EXPECT_EQ(TFiles::RightName("a|b\\c"), 4);  // the backslash is tried first
  EXPECT_EQ(TFiles::RightName("ab?"), 3);
  EXPECT_EQ(TFiles::RightName("\xC3\xA9:"), 2);  // positions count characters, not bytes
}

}  // namespace

namespace {

// A small tree on drive 0 (root entry from the folder tree, two folders, files) and one file on drive 1.
class FileListClearTest : public FileListTest {
 protected:
  // Numbers 0 and 1 are the root entries AddParent makes for drives 0 and 1, and Add then gives 2
  // to 7. Drive 2 has an entry but no root entry or node. FillDriveNodes gives disk0's node
  // children for A and B.
  void SetUp() override {
    FileListTest::SetUp();
    tree = std::make_unique<TMemoryTreeView>();
    Folders.AssignTreeView(tree.get());
    root0 = Folders.AddParent("disk0", 0, fcRootDir, 1, nullptr);
    Folders.AddParent("disk1", 1, fcRootDir, 1, nullptr);  // file 1
    Files.Add(FolderRecord(0, "A", 100), fcRootDir, true);  // 2
    Files.Add(FileRecord(0, "a1", false, 7), 100, true);    // 3
    Files.Add(FileRecord(1, "other", false, 8), fcRootDir, true);  // 4
    Files.Add(FolderRecord(0, "B", 200), fcRootDir, true);  // 5
    Files.Add(FileRecord(0, "b1", false, 9), 200, true);    // 6
    Files.Add(FileRecord(2, "two", false, 10), fcRootDir, true);  // 7
    Folders.FillDriveNodes(root0);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> r;
    for (const auto& f : Files.List) r.push_back(f.FileInfo.strName);
    return r;
  }
  std::unique_ptr<TMemoryTreeView> tree;
  TTreeNode root0 = nullptr;
};

// Clear(0, false) removes drive 0's entries 2, 3, 5 and 6 but keeps its root entry 0.
// OnBeforeCleared gets drive 0, so before becomes 100. The drive's analysis state and parent
// clusters are reset.
TEST_F(FileListClearTest, ClearKeepsTheRootEntryAndRenumbersTheRest) {
  Drives.List[0].Analysed = TAnalyseInformation::aiFull;
  int before = 0;
  Files.OnBeforeCleared = [&](int d) { before = d + 100; };
  Files.Clear(0, false);
  EXPECT_EQ(before, 100);
  EXPECT_EQ(Names(), (std::vector<std::string>{"disk0", "disk1", "other", "two"}));
  EXPECT_EQ(Drives.List[0].Analysed, TAnalyseInformation::aiNone);
  EXPECT_TRUE(Drives.List[0].ParentClusters.empty());
  // Numbers above the removed runs dropped: "other" was 4, now 2; "two" was 7, now 3.
  EXPECT_EQ(drivelink::GetParentClusters(1, fcRootDir), std::vector<int64_t>{2});
  EXPECT_EQ(drivelink::GetParentClusters(2, fcRootDir), std::vector<int64_t>{3});
  // The drive's node lost its children; its entry and number stayed.
  EXPECT_EQ(tree->ChildCount(root0), 0);
  EXPECT_EQ(tree->Data(root0), 0);
  EXPECT_EQ(Folders.List.size(), 2u);
}

// With the delete flag the root entry and the drive go as well. Later drive numbers drop by one:
// disk1 and other become drive 0, and two becomes drive 1.
TEST_F(FileListClearTest, ClearWithDeleteRemovesTheDriveAndLowersLaterDrives) {
  Files.Clear(0, true);
  EXPECT_EQ(Names(), (std::vector<std::string>{"disk1", "other", "two"}));
  EXPECT_EQ(Files.List[0].FileInfo.aDriveNumber, 0);  // drive 1 became 0
  EXPECT_EQ(Files.List[2].FileInfo.aDriveNumber, 1);
  EXPECT_EQ(tree->Children(nullptr).size(), 1u);
  EXPECT_EQ(tree->Data(tree->First()), 0);  // disk1's node now names file 0
}

// The custom folder names 7 ("two"), and node B holds 5. Two removed entries lie below each, so
// they should end at 5 and 3.
TEST_F(FileListClearTest, RenumberingReachesTreeNodesFolderEntriesAndCustomFolders) {
  TCustomFolder cf;
  cf.FileIndex = 7;
  Folders.CustomFolders.push_back(cf);
  TTreeNode nodeB = nullptr;
  for (auto n : tree->Children(root0))
    if (tree->Caption(n) == "B") nodeB = n;
  ASSERT_NE(nodeB, nullptr);
  ASSERT_EQ(tree->Data(nodeB), 5);
  // Remove drive 1's only entry ("other", number 4) and its root entry (number 1).
  Files.Clear(1, true);
  EXPECT_EQ(tree->Data(nodeB), 3);
  EXPECT_EQ(Folders.CustomFolders[0].FileIndex, 5);
  // Every folder entry's Id still matches its node's data after the shift.
  for (const auto& fe : Folders.List) EXPECT_EQ(tree->Data(fe.TN), fe.Id);
  EXPECT_EQ(drivelink::GetParentClusters(0, 200), std::vector<int64_t>{4});  // b1: 6 -> 4
}

// AddDeepAnalyseDir appends the deep-analysis folder as entry 8. A type folder under fcDeepAnalyse
// and a carved file under that type make 11 entries. ClearDeep drops those two and keeps entry 8
// and its folder entry.
TEST_F(FileListClearTest, ClearDeepKeepsTheDeepAnalysisFolder) {
  Files.AddDeepAnalyseDir(0, false);
  const int deep = static_cast<int>(Files.List.size()) - 1;
  ASSERT_TRUE(Files.IsDeepAnalyse(deep));
  // The type folder's cluster is fcDeepTypeBase - 3, and the carved file lists that cluster as its
  // parent.
  TFileInfo type = FolderRecord(0, "jpg", fcDeepTypeBase - 3);
  type.aDeepAnalyse = true;
  Files.Add(type, fcDeepAnalyse, false);
  TFileInfo carved = FileRecord(0, "f1.jpg", true, 5000);
  carved.aDeepAnalyse = true;
  Files.Add(carved, fcDeepTypeBase - 3, false);
  ASSERT_EQ(Files.List.size(), 11u);
  Files.ClearDeep(0);
  EXPECT_EQ(Files.List.size(), 9u);
  EXPECT_TRUE(Files.IsDeepAnalyse(deep));
  EXPECT_TRUE(Folders.HasDeepAnalyseFolder(0));
}

// Of drive 0 only the entry AddParent made goes; the analysed entries and the other drives'
// entries stay.
TEST_F(FileListClearTest, ClearUnselectedRemovesTheTreeEntriesOnly) {
  Files.ClearUnselected(0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"disk1", "A", "a1", "other", "B", "b1", "two"}));
}

}  // namespace
