/*
 * Tests the folder tree on a TMemoryTreeView with a fake NTFS reader for drives 0 and 1. The
 * reader's AnalyseSystem adds Users/Docs/letter.txt and Temp and marks the drive fully analysed.
 * AnalyseNode runs the reader and fills nodes two levels deep. Folders not yet filled keep a
 * placeholder child, which NodeCanBeAnalysed reports. Further tests cover group node order and
 * deletion, node deletion events on Clear, and display paths and path lookups built from parent
 * clusters and drive letters.
 */
#include "engine/core/folders.h"

#include <gtest/gtest.h>

#include "engine/core/file_paths.h"
#include "tests/engine/core/files_fixture.h"

namespace {

// A fake reader that finds C:\Users\Docs\letter.txt and C:\Temp on the volume it analyses.
class FolderTreeTest : public FileListTest {
 protected:
  // SetTestDrive gives drives 0 and 1 the letters C and D. The paths below use these letters, not
  // the node captions.
  void SetUp() override {
    FileListTest::SetUp();
    Folders.AssignTreeView(&tree);
    TReaderOps ops;
    // Records are added parent first: Users (cluster 10) under the root, Docs (20) under 10,
    // letter.txt under 20, then Temp under the root.
    ops.AnalyseSystem = [](int d) {
      Files.Add(FolderRecord(d, "Users", 10), fcRootDir, true);
      Files.Add(FolderRecord(d, "Docs", 20), 10, true);
      Files.Add(FileRecord(d, "letter.txt", false, 30), 20, true);
      Files.Add(FolderRecord(d, "Temp", 40), fcRootDir, true);
      Drives.List[d].Analysed = TAnalyseInformation::aiFull;
    };
    RegisterReader(static_cast<int>(TFileSystem::fsNTFS), ops);
    for (int d : {0, 1}) Drives.List[d].FileSystem = TFileSystem::fsNTFS;
    drivelink::SetTestDrive(0, true, "C", {});
    drivelink::SetTestDrive(1, true, "D", {});
  }
  TTreeNode Child(TTreeNode parent, const std::string& caption) {
    for (auto n : tree.Children(parent))
      if (tree.Caption(n) == caption) return n;
    return nullptr;
  }
  // Looks an entry up by exact name and drive and returns -1 when none matches.
  int FileNumber(const std::string& name, int drive = 0) {
    for (size_t i = 0; i < Files.List.size(); ++i)
      if (Files.List[i].FileInfo.strName == name && Files.List[i].FileInfo.aDriveNumber == drive) return static_cast<int>(i);
    return -1;
  }
  TMemoryTreeView tree;
};

// AddParent gives the node one placeholder child so it can be expanded. AnalyseNode fills the
// root's folders and also their folders, so Users holds Docs at once while Docs itself is still
// unfilled.
TEST_F(FolderTreeTest, AnalysingANodeFillsTwoLevels) {
  TTreeNode root = Folders.AddParent("Local disk (C:)", 0, fcRootDir, 10, Folders.AddMyComputer());
  EXPECT_EQ(tree.ChildCount(root), 1);
  EXPECT_TRUE(Folders.NodeCanBeAnalysed(root));
  ASSERT_TRUE(Folders.AnalyseNode(root, false));
  EXPECT_FALSE(Folders.NodeCanBeAnalysed(root));
  TTreeNode users = Child(root, "Users");
  ASSERT_NE(users, nullptr);
  ASSERT_NE(Child(root, "Temp"), nullptr);
  // Users already holds Docs, which still waits to be filled.
  TTreeNode docs = Child(users, "Docs");
  ASSERT_NE(docs, nullptr);
  EXPECT_TRUE(Folders.NodeCanBeAnalysed(docs));
  EXPECT_EQ(tree.ChildCount(Child(root, "Temp")), 0);  // filled: it holds no folder
  // FillNodes on Users fills Docs. Holding no folder, Docs loses its placeholder and ends with no
  // child.
  Folders.FillNodes(users, true);
  EXPECT_FALSE(Folders.NodeCanBeAnalysed(docs));  // Docs holds no folder: the placeholder went
  EXPECT_EQ(tree.ChildCount(docs), 0);
}

// A second fill of an already filled drive node must recognise the existing children, so the node
// and entry counts stay the same.
TEST_F(FolderTreeTest, FillingTwiceAddsNothing) {
  TTreeNode root = Folders.AddParent("C", 0, fcRootDir, 10, nullptr);
  Folders.AnalyseNode(root, false);
  const int nodes = tree.NodeCount();
  const size_t entries = Folders.List.size();
  Folders.FillDriveNodes(root);
  EXPECT_EQ(tree.NodeCount(), nodes);
  EXPECT_EQ(Folders.List.size(), entries);
}

// The deep-analysis folder, captioned from e_General[18], has no carved files yet. FillNodes
// leaves its placeholder, and it can still be analysed.
TEST_F(FolderTreeTest, ADeepFolderWithoutCarvedFilesKeepsItsPlaceholder) {
  TTreeNode root = Folders.AddParent("C", 0, fcRootDir, 10, nullptr);
  Folders.AnalyseNode(root, false);
  Files.AddDeepAnalyseDir(0, true);
  TTreeNode deep = Child(root, "e_General#18");
  ASSERT_NE(deep, nullptr);
  Folders.FillNodes(root, false);
  EXPECT_TRUE(Folders.NodeCanBeAnalysed(deep));
}

// DeleteNil removes the root's placeholder, leaving the deep folder and a drive 2 node as its only
// children. The reader runs by hand after DoBeforeAnalyse. FillDriveNodes must still add Users
// although the root already has children, and a second fill adds nothing.
TEST_F(FolderTreeTest, FillingANodeWhoseChildrenAreOnlyDeepAndSubDriveNodes) {
  TTreeNode root = Folders.AddParent("C", 0, fcRootDir, 10, nullptr);
  Folders.DeleteNil(root);
  Files.AddDeepAnalyseDir(0, true);
  Folders.AddParent("partition", 2, fcRootDir, 10, root);
  Files.DoBeforeAnalyse(0);
  ReaderFor(static_cast<int>(TFileSystem::fsNTFS))->AnalyseSystem(0);
  Folders.FillDriveNodes(root);
  EXPECT_NE(Child(root, "Users"), nullptr);
  const int nodes = tree.NodeCount();
  Folders.FillDriveNodes(root);
  EXPECT_EQ(tree.NodeCount(), nodes);
}

// Groups are added as my computer, physical, RAID volumes, RAID physical drives. The top level,
// each group followed by a blank node, still puts the RAID groups first.
TEST_F(FolderTreeTest, GroupsOrderAndDeletion) {
  Folders.AddMyComputer();
  Folders.AddPhysicalDrives();
  Folders.AddRaidVolumes();
  Folders.AddRaidPhysicalDrives();
  EXPECT_EQ(Folders.AddMyComputer(), Folders.GetRootGroupNode(ndMyComputer));  // made once
  std::vector<int> data;
  for (auto n : tree.Children(nullptr)) data.push_back(tree.Data(n));
  EXPECT_EQ(data, (std::vector<int>{ndRaidMembers, ndBlank, ndRaidVolumes, ndBlank, ndMyComputer, ndBlank, ndPhysical, ndBlank}));
  TTreeNode computer = Folders.GetRootGroupNode(ndMyComputer);
  Folders.AddParent("C", 0, fcRootDir, 10, computer);
  // DeleteRootGroupNode keeps a group that has children. Removing physical takes its blank node
  // too, leaving 6 of the 8 top nodes.
  Folders.DeleteRootGroupNode(ndMyComputer);
  EXPECT_NE(Folders.GetRootGroupNode(ndMyComputer), nullptr);  // still has children
  Folders.DeleteRootGroupNode(ndPhysical);
  EXPECT_EQ(Folders.GetRootGroupNode(ndPhysical), nullptr);
  EXPECT_EQ(tree.Children(nullptr).size(), 6u);
}

// Clear with delete on an analysed drive fires OnBeforeNodeDeleted for the root and each
// descendant, then leaves no folder entry and no node.
TEST_F(FolderTreeTest, DeletedNodesFireForDescendantsAndClearTheirEntries) {
  TTreeNode root = Folders.AddParent("C", 0, fcRootDir, 10, nullptr);
  Folders.AnalyseNode(root, false);
  int fired = 0;
  Folders.OnBeforeNodeDeleted = [&](TTreeNode) { ++fired; };
  Files.Clear(0, true);
  EXPECT_GE(fired, 4);  // root, Users, Docs and Temp (with placeholders)
  EXPECT_TRUE(Folders.List.empty());
  EXPECT_EQ(tree.NodeCount(), 0);
}

// During a partition-recovery analysis AnalyseNode collapses the expanded node.
// OnShowAnalyseProgress is given a no-op handler for that path.
TEST_F(FolderTreeTest, PartitionRecoveryAnalysisCollapsesTheNodeFirst) {
  TTreeNode root = Folders.AddParent("C", 0, fcRootDir, 10, nullptr);
  tree.SetExpanded(root, true);
  PartRecAnalyseInfo.FullAnalyse = true;
  Folders.OnShowAnalyseProgress = [](int) {};
  Folders.AnalyseNode(root, true);
  EXPECT_FALSE(tree.Expanded(root));
  EXPECT_FALSE(Folders.NodeCanBeAnalysed(root));
}

// A default TFileFilter lets letter.txt through and the second filter does not. The same vectors
// are passed again, so an empty files shows that the call replaces their contents rather than
// appending.
TEST_F(FolderTreeTest, FilesInsideAFolderFollowTheFilter) {
  TTreeNode root = Folders.AddParent("C", 0, fcRootDir, 10, nullptr);
  Folders.AnalyseNode(root, false);
  std::vector<std::string> files, folders;
  Folders.GetFilesInside(FileNumber("Docs"), TFileFilter{}, files, folders);
  EXPECT_EQ(files, std::vector<std::string>{"letter.txt"});
  EXPECT_TRUE(folders.empty());
  Folders.GetFilesInside(FileNumber("Docs"), TFileFilter{true, false, false}, files, folders);
  EXPECT_TRUE(files.empty());
}

// ---- Display paths ----

TEST_F(FolderTreeTest, DisplayPathsOfFilesOnAVolume) {
  // A folder path is the drive letter followed by each folder from the root. An entry directly in
  // the root, like Temp, gives "C:/".
  TTreeNode root = Folders.AddParent("Local disk (C:)", 0, fcRootDir, 10, nullptr);
  Folders.AnalyseNode(root, false);
  const TFile& letter = Files.List[FileNumber("letter.txt")];
  EXPECT_EQ(GetFileFolderPath(Folders, letter), "C:/Users/Docs");
  EXPECT_EQ(GetFileFolderPath(Folders, Files.List[FileNumber("Temp")]), "C:/");
  // The shortcut through the selected node gives the same answer.
  tree.SetSelected(Child(Child(root, "Users"), "Docs"));
  EXPECT_EQ(GetFileFolderPath(Folders, letter), "C:/Users/Docs");
}

// The file is on drive 1 while drive 0's node is selected, so the selected-node shortcut must not
// apply and the path takes drive 1's letter D.
TEST_F(FolderTreeTest, TwoVolumesShareTheRootSentinel) {
  TTreeNode c = Folders.AddParent("C", 0, fcRootDir, 10, nullptr);
  Folders.AddParent("D", 1, fcRootDir, 10, nullptr);
  Files.Add(FileRecord(1, "d.txt", false, 7), fcRootDir, true);
  tree.SetSelected(c);
  EXPECT_EQ(GetFileFolderPath(Folders, Files.List.back()), "D:/");
}

// top hangs under fcUnselected, so its chain gives "top/mid" with no drive part. A parent never
// found (777) or a parent loop (600 and 601 holding each other) gives an empty path.
TEST_F(FolderTreeTest, BrokenPlaceholderAndCyclingChains) {
  Folders.AddParent("C", 0, fcRootDir, 10, nullptr);
  Files.Add(FolderRecord(0, "top", 500), fcUnselected, true);
  Files.Add(FolderRecord(0, "mid", 501), 500, true);
  Files.Add(FileRecord(0, "a", false, 1), 501, true);
  EXPECT_EQ(GetFileFolderPath(Folders, Files.List.back()), "top/mid");
  Files.Add(FileRecord(0, "b", false, 2), 777, true);  // folder 777 was never found
  EXPECT_EQ(GetFileFolderPath(Folders, Files.List.back()), "");
  // 600 -> 601 -> 600: a loop in the parent chain is as broken as a missing folder.
  Files.Add(FolderRecord(0, "x", 600), 601, true);
  Files.Add(FolderRecord(0, "y", 601), 600, true);
  Files.Add(FileRecord(0, "c", false, 3), 600, true);
  EXPECT_EQ(GetFileFolderPath(Folders, Files.List.back()), "");
}

// Drive 0 has no letter and lists drive 2 as its sub-drive. A file on drive 2 gets the captions of
// both drive nodes before its folders.
TEST_F(FolderTreeTest, FilesOnASubDriveGetTheParentDrivesPart) {
  drivelink::SetTestDrive(0, false, "", {2});
  drivelink::SetTestDrive(2, true, "", {});
  Folders.AddParent("Disk 1", 0, fcRootDir, 10, nullptr);
  Folders.AddParent("Partition 1", 2, fcRootDir, 10, Folders.GetRootNode(0));
  Files.Add(FolderRecord(2, "dir", 9), fcRootDir, true);
  Files.Add(FileRecord(2, "f", false, 3), 9, true);
  EXPECT_EQ(GetFileFolderPath(Folders, Files.List.back()), "Disk 1/Partition 1/dir");
}

// Backslashes are accepted like slashes, but names compare case-sensitively. A failed lookup sets
// n to -1, and a drive part with no folder is not found.
TEST_F(FolderTreeTest, FindFileNumberByPathIsExact) {
  TTreeNode root = Folders.AddParent("C", 0, fcRootDir, 10, nullptr);
  Folders.AnalyseNode(root, false);
  int n = -2;
  EXPECT_TRUE(FindFileNumberByPath(0, "C:/Users/Docs", n));
  EXPECT_EQ(n, FileNumber("Docs"));
  EXPECT_TRUE(FindFileNumberByPath(0, "C:\\Users\\Docs", n));
  EXPECT_FALSE(FindFileNumberByPath(0, "C:/users/docs", n));
  EXPECT_EQ(n, -1);
  EXPECT_FALSE(FindFileNumberByPath(0, "C:", n));
}

// A group node's path is its caption, here e_General[15]. The drive node's path uses the letter C,
// not its caption "Local disk".
TEST_F(FolderTreeTest, TreeNodePathsOfGroupsAndFolders) {
  TTreeNode computer = Folders.AddMyComputer();
  TTreeNode root = Folders.AddParent("Local disk", 0, fcRootDir, 10, computer);
  Folders.AnalyseNode(root, false);
  EXPECT_EQ(GetTreeNodePath(Folders, Child(Child(root, "Users"), "Docs"), false), "C:/Users/Docs");
  EXPECT_EQ(GetTreeNodePath(Folders, root, false), "C:/");
  EXPECT_EQ(GetTreeNodePath(Folders, computer, false), "e_General#15");
}

}  // namespace

// Analysing the drive again from one of its folders rebuilds the drive's nodes, that folder's among them:
// the fill that follows starts from the drive's root, never from the node that went away.
TEST_F(FolderTreeTest, AnalysingAgainFromAFolderFillsFromTheRoot) {
  // AnalyseNode on Docs rebuilds drive 0's nodes, so the old docs handle is not used after the
  // call, and every node is looked up again from the root.
  TTreeNode root = Folders.AddParent("C", 0, fcRootDir, 10, nullptr);
  ASSERT_TRUE(Folders.AnalyseNode(root, false));
  TTreeNode docs = Child(Child(root, "Users"), "Docs");
  ASSERT_NE(docs, nullptr);
  ASSERT_TRUE(Folders.NodeCanBeAnalysed(docs));
  EXPECT_TRUE(Folders.AnalyseNode(docs, false));
  TTreeNode users = Child(root, "Users");
  ASSERT_NE(users, nullptr);
  ASSERT_NE(Child(users, "Docs"), nullptr);
  ASSERT_NE(Child(root, "Temp"), nullptr);
}
