/*
 * Checks the virtual entries that the file list adds around what a reader found: a lost-and-found
 * folder with one sub-folder per missing parent, reader-chosen captions, the recycle bin icon, the
 * deep-analysis folder with its tree node, and renaming on a language change. Entries are added
 * between DoBeforeAnalyse and DoAfterAnalyse for one drive, and the virtual folders appear only
 * after DoAfterAnalyse. Under reads back a parent's children from the parent-cluster index of
 * drivelink.
 */
#include <gtest/gtest.h>

#include "tests/engine/core/files_fixture.h"

namespace {

using VirtualFolders = FileListTest;

// Resolves the list indexes that GetParentClusters stores for parent on the drive into pointers
// into Files.List.
std::vector<const TFile*> Under(int64_t parent, int drive = 0) {
  std::vector<const TFile*> r;
  for (int64_t n : drivelink::GetParentClusters(drive, parent)) r.push_back(&Files.List[n]);
  return r;
}

// The root, an added folder's cluster (100) and the system and unselected parents all count as
// found. So no virtual entry is added: the list keeps its four entries and FileFirstClusters stays
// empty.
TEST_F(VirtualFolders, FoundParentsGiveNoLostAndFoundFolder) {
  Files.DoBeforeAnalyse(0);
  Files.Add(FolderRecord(0, "A", 100), fcRootDir, true);
  Files.Add(FileRecord(0, "a", false, 1), 100, true);
  Files.Add(FileRecord(0, "sys", false, 2), fcNTFSSystemData, true);
  Files.Add(FileRecord(0, "u", false, 3), fcUnselected, true);
  Files.DoAfterAnalyse(0);
  EXPECT_EQ(Files.List.size(), 4u);
  EXPECT_TRUE(Drives.List[0].FileFirstClusters.empty());
}

// Eleven orphans under two missing parents make one lost-and-found folder under the root and two
// sub-folders in it. They are sorted ascending, 77 before 1234, and each is captioned with its
// cluster. They are deleted folders stamped with the current time, and the orphans then list under
// their own cluster.
TEST_F(VirtualFolders, OrphansGoIntoOneSubFolderPerMissingParentInAscendingOrder) {
  Files.DoBeforeAnalyse(0);
  for (int i = 0; i < 10; ++i) Files.Add(FileRecord(0, "o" + std::to_string(i), true, 10 + i), 1234, true);
  Files.Add(FileRecord(0, "p", true, 50), 77, true);
  const int found = Files.FoundCount;
  Files.DoAfterAnalyse(0);
  auto top = Under(fcRootDir);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_TRUE(TFiles::IsLostAndFound(top[0]->FileInfo));
  EXPECT_TRUE(top[0]->FileInfo.blnDeleted);
  EXPECT_EQ(top[0]->FileInfo.strName, "e_General#17");
  auto subs = Under(fcLostAndFound);
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0]->FileInfo.FirstCluster, 77);
  EXPECT_EQ(subs[0]->FileInfo.strName, "Folder 77");
  EXPECT_EQ(subs[1]->FileInfo.FirstCluster, 1234);
  EXPECT_EQ(subs[1]->FileInfo.strName, "Folder 1234");
  EXPECT_TRUE(subs[1]->FileInfo.blnDeleted && subs[1]->FileInfo.blnFolder);
  EXPECT_EQ(subs[1]->FileInfo.IconIndex, EngineIcons.FolderDeleted);
  EXPECT_GT(subs[1]->FileInfo.TimeStamp.dtCreated, 40000);  // now
  EXPECT_EQ(Under(1234).size(), 10u);  // the orphans appear inside the sub-folder
  EXPECT_EQ(Files.FoundCount, found);  // virtual folders are not counted
}

// The ZFS reader's hook names the folder for drive 1. Drive 0 has no such hook and drive 99 is not
// in the list, so both get the default caption.
TEST_F(VirtualFolders, ReadersNameTheirOwnLostAndFoundFolders) {
  TReaderOps zfs;
  zfs.GetLostAndFoundName = [](int, int64_t n, bool, std::string& name) {
    name = "object " + std::to_string(n);
    return true;
  };
  RegisterReader(static_cast<int>(TFileSystem::fsZFS), zfs);
  Drives.List[1].FileSystem = TFileSystem::fsZFS;
  EXPECT_EQ(Files.GetLostAndFoundName(1, 9, true), "object 9");
  EXPECT_EQ(Files.GetLostAndFoundName(0, 9, true), "Folder 9");
  EXPECT_EQ(Files.GetLostAndFoundName(99, 9, true), "Folder 9");  // wrong drive: the default caption
}

// Only the listed bin names count, and only for a folder whose parent is the root. A bin folder
// nested under cluster 5 keeps the normal folder icon after analysis.
TEST_F(VirtualFolders, RecycleBinIconOnlyDirectlyUnderTheRoot) {
  struct Case {
    const char* name;
    bool folder;
    int64_t parent;
    bool bin;
  } cases[] = {
      {"$Recycle.Bin", true, fcRootDir, true}, {"RECYCLER", true, fcRootDir, true},
      {"?ecycler", true, fcRootDir, true},     {".Trashes", true, fcRootDir, true},
      {".Trash-1000", true, fcRootDir, true},  {".trash", true, fcRootDir, false},
      {"$RECYCLE.BIN", true, 55, false},       {"$RECYCLE.BIN", false, fcRootDir, false},
      {"Recycled", true, fcRootDir, false},
  };
  for (const auto& c : cases) {
    TFile f;
    f.ParentCluster = c.parent;
    f.FileInfo = c.folder ? FolderRecord(0, c.name, 5) : FileRecord(0, c.name, false, 5);
    EXPECT_EQ(TFiles::IsRecycleBin(f, fcRootDir), c.bin) << c.name;
  }
  Files.DoBeforeAnalyse(0);
  Files.Add(FolderRecord(0, "$RECYCLE.BIN", 5), fcRootDir, true);
  Files.Add(FolderRecord(0, "$RECYCLE.BIN", 6), 5, true);
  Files.DoAfterAnalyse(0);
  EXPECT_EQ(Files.List[0].FileInfo.IconIndex, EngineIcons.RecycleBin);
  EXPECT_EQ(Files.List[1].FileInfo.IconIndex, EngineIcons.FolderNormal);
}

// The second AddDeepAnalyseDir finds the existing deep folder and does not add another entry.
TEST_F(VirtualFolders, DeepAnalysisFolderIsMadeOnceWithItsNode) {
  TMemoryTreeView tree;
  Folders.AssignTreeView(&tree);
  TTreeNode root = Folders.AddParent("disk", 0, fcRootDir, 1, nullptr);
  Files.OnGetIsMasterShowing = [] { return false; };
  Files.AddDeepAnalyseDir(0, true);
  Files.AddDeepAnalyseDir(0, true);
  int deepEntries = 0;
  for (const auto& f : Files.List) deepEntries += TFiles::IsDeepAnalyse(f.FileInfo);
  EXPECT_EQ(deepEntries, 1);
  // The root's placeholder stays first (sorted before found folders); the deep folder has a placeholder.
  TTreeNode deep = nullptr;
  // The placeholder child carries negative data, so the one child with data of 0 or more is the
  // deep folder's node.
  for (auto n : tree.Children(root))
    if (tree.Data(n) >= 0) deep = n;
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(tree.ImageIndex(deep), EngineIcons.DeepAnalyse);
  EXPECT_TRUE(Folders.NodeCanBeAnalysed(deep));
  EXPECT_EQ(tree.Selected(), deep);  // the second call selects the existing folder
}

// UpdateLanguage recaptions only the virtual entries. The system folder takes e_General[19] behind
// "$ ", and the lost-and-found folder takes [17]. The sub-folder takes [8] with its cluster, 42,
// in place of %s. The found folder and the orphan keep their own names, and the virtual entries
// stay after the found ones in the list.
TEST_F(VirtualFolders, LanguageChangeRenamesVirtualEntriesOnly) {
  Files.DoBeforeAnalyse(0);
  Files.Add(FolderRecord(0, "found", 100), fcRootDir, true);
  Files.Add(FileRecord(0, "orphan", true, 1), 42, true);
  Files.Add(FolderRecord(0, "sys", fcNTFSSystemData), fcRootDir, false);
  Files.DoAfterAnalyse(0);
  lang::e_General[17] = "Verloren";
  lang::e_General[19] = "System";
  lang::e_General[8] = "Ordner %s";
  Files.UpdateLanguage();
  std::vector<std::string> names;
  for (const auto& f : Files.List) names.push_back(f.FileInfo.strName);
  EXPECT_EQ(names, (std::vector<std::string>{"found", "orphan", "$ System", "Verloren", "Ordner 42"}));
}

}  // namespace
