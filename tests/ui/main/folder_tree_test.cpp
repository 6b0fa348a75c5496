// The folder tree's order and group captions over the in-memory tree: top-level groups in their fixed
// order whatever the order they were added in, and below a drive the deep-analysis folder, the
// lost-and-found folder, then names in natural order; volume roots by letter, letterless ones after.
#include <QtTest>

#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "tests/support/file_entries.h"
#include "ui/main/folder_tree.h"

namespace {

// A folder entry; the tree's nodes carry its number.
int AddEntry(int drive, const std::string& name, int64_t cluster, int64_t parent) {
  // Narrowed to int to serve as the node's data, so each node identifies its file entry by number.
  return static_cast<int>(testsupport::AddFileEntry(drive, name, true, cluster, parent));
}

// A sort of the in-memory tree's children with the control's order.
QStringList SortedCaptions(TMemoryTreeView& tree, TTreeNode parent) {
  std::vector<TTreeNode> nodes = tree.Children(parent);
  // A stable sort keeps nodes that compare equal in the order they were added; a negative result
  // puts a first.
  std::stable_sort(nodes.begin(), nodes.end(),
                   [&](TTreeNode a, TTreeNode b) { return FolderTreeCompare(tree, a, b) < 0; });
  QStringList out;
  for (TTreeNode n : nodes) out << QString::fromStdString(tree.Caption(n));
  return out;
}

}  // namespace

// Each test builds its own in-memory tree, so only the engine's file list and drive link need
// resetting between tests.
class FolderTreeTest : public QObject {
  Q_OBJECT
 private slots:
  // Clears the file entries of the previous test; the drive-link reset here leaves tests that need
  // drives to reset it with their own count.
  void init() {
    Files = TFiles{};
    drivelink::ResetForTests(0);
  }
  // Also drops the text hook, so the fake texts of the caption test never reach another test.
  void cleanup() {
    Files = TFiles{};
    OnGetEngineText = nullptr;
  }

  void topLevelGroupsInTheirFixedOrder() {
    TMemoryTreeView tree;
    // Captions are "g" plus the negated identifier, so the expected list names each group by it;
    // the adding order deliberately differs from the result.
    for (int id : {ndRaidMembers, ndMounted, ndMyComputer, ndRaidVolumes, ndFound, ndPhysical, ndCustomFolders})
      tree.AddChild(nullptr, "g" + std::to_string(-id), 0, id);
    QCOMPARE(SortedCaptions(tree, nullptr), QStringList({"g3", "g4", "g9", "g6", "g7", "g8", "g5"}));
  }

  void underADriveSpecialFoldersFirstThenNaturalNames() {
    TMemoryTreeView tree;
    TTreeNode drive = tree.AddChild(nullptr, "Drive", 0, AddEntry(0, "Drive", fcRootDir, fcUnselected));
    for (auto [name, cluster] : std::vector<std::pair<std::string, int64_t>>{
             {"folder10", 10}, {"Lost", fcLostAndFound}, {"folder2", 11}, {"Alpha", 12}, {"Deep", fcDeepAnalyse}})
      tree.AddChild(drive, name, 0, AddEntry(0, name, cluster, fcRootDir));
    // The placeholder is data, not a file entry, and must still come last among the drive's
    // children.
    tree.AddChild(drive, "zz placeholder", 0, ndPlaceholder);
    // Natural order puts folder2 before folder10, where plain string order would not.
    QCOMPARE(SortedCaptions(tree, drive),
             QStringList({"Deep", "Lost", "Alpha", "folder2", "folder10", "zz placeholder"}));
  }

  void lostAndFoundEntriesByFirstCluster() {
    TMemoryTreeView tree;
    TTreeNode lost = tree.AddChild(nullptr, "Lost", 0, AddEntry(0, "Lost", fcLostAndFound, fcRootDir));
    tree.AddChild(lost, "b", 0, AddEntry(0, "b", 300, fcLostAndFound));
    tree.AddChild(lost, "a", 0, AddEntry(0, "a", 900, fcLostAndFound));
    tree.AddChild(lost, "c", 0, AddEntry(0, "c", 40, fcLostAndFound));
    // Sorted by first cluster, 40, 300 then 900, whatever the names say.
    QCOMPARE(SortedCaptions(tree, lost), QStringList({"c", "b", "a"}));
  }

  void volumeRootsByLetterLetterlessAfter() {
    drivelink::ResetForTests(4);
    // Drives 0 and 3 have no letter; "/home" sorts before "/media/b", and Alpha (drive 3) comes
    // before Zulu (drive 0), against drive order.
    const char* letters[] = {"", "/media/b", "/home", ""};
    const char* captions[] = {"Zulu", "Media", "Home", "Alpha"};
    TMemoryTreeView tree;
    TTreeNode group = tree.AddChild(nullptr, "Computer", 0, ndMyComputer);
    for (int d = 0; d < 4; ++d) {
      Drives.List[d].DriveLetter = letters[d];
      Drives.List[d].Caption = captions[d];
      tree.AddChild(group, captions[d], 0, AddEntry(d, captions[d], fcRootDir, fcUnselected));
    }
    QCOMPARE(SortedCaptions(tree, group), QStringList({"Home", "Media", "Alpha", "Zulu"}));
  }

  void groupCaptionsFromTheLanguageTables() {
    // The hook echoes section and index, so each caption shows which language entry its group
    // reads.
    OnGetEngineText = [](const std::string& section, int index) { return section + "[" + std::to_string(index) + "]"; };
    TMemoryTreeView tree;
    TTreeNode physical = tree.AddChild(nullptr, "old", 0, ndPhysical);
    TTreeNode custom = tree.AddChild(nullptr, "old", 0, ndCustomFolders);
    TTreeNode computer = tree.AddChild(nullptr, "old", 0, ndMyComputer);
    UpdateGroupNodeCaptions(tree);
    QCOMPARE(tree.Caption(physical), std::string("e_Drives[1]"));
    QCOMPARE(tree.Caption(custom), std::string("e_General[10]"));
    QCOMPARE(tree.Caption(computer), std::string("e_General[15]"));
    // The blank node is not a group with a caption.
    QVERIFY(GroupNodeCaption(ndBlank).empty());
  }
};

QTEST_MAIN(FolderTreeTest)
#include "folder_tree_test.moc"
