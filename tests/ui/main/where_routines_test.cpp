// The main window's routines behind the "Where Are My Files" guide over an engine filled by hand: the
// lost-and-found and deep-analysis folders of the current drive, or of any drive while the current one was
// never analysed; the drive root the full analysis reopens; the choices selecting and expanding nodes; and
// the guide's four questions.
#include <QtTest>

#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/tree_view.h"
#include "tests/support/file_entries.h"
#include "ui/main/folder_tree.h"
#include "ui/main/where_routines.h"

namespace {

// Three drives; each may get a root node and, below it, a lost-and-found and a deep-analysis folder.
struct TFakeEngine {
  TMemoryTreeView tree;
  TTreeNode root[3] = {};
  TTreeNode lost[3] = {};
  TTreeNode deep[3] = {};

  TFakeEngine() {
    Files = TFiles{};
    Folders = TFolders{};
    drivelink::ResetForTests(3);
    Folders.AssignTreeView(&tree);
    Drives.Current = 0;
  }
  ~TFakeEngine() {
    Folders = TFolders{};
    Files = TFiles{};
  }

  TTreeNode Add(TTreeNode parent, int drive, const std::string& name, int64_t cluster, int64_t parentCluster) {
    const int n = static_cast<int>(testsupport::AddFileEntry(drive, name, true, cluster, parentCluster));
    Folders.Add(parent, n);
    return Folders.List.back().TN;
  }
  void Root(int d) { root[d] = Add(nullptr, d, "Drive" + std::to_string(d), fcRootDir, fcUnselected); }
  void Lost(int d) { lost[d] = Add(root[d], d, "Lost", fcLostAndFound, fcRootDir); }
  void Deep(int d, bool notYetScanned) {
    deep[d] = Add(root[d], d, "Deep", fcDeepAnalyse, fcRootDir);
    if (notYetScanned) tree.AddChild(deep[d], "", 0, ndPlaceholder);
  }
  void Analysed(int d) { Drives.List[d].Analysed = TAnalyseInformation::aiFull; }
};

}  // namespace

class WhereRoutinesTest : public QObject {
  Q_OBJECT
 private slots:
  void specialFoldersOfTheCurrentDriveFirst() {
    TFakeEngine e;
    for (int d = 0; d < 3; ++d) e.Root(d);
    e.Lost(1);
    e.Lost(2);
    e.Deep(2, false);
    Drives.Current = 2;
    QCOMPARE(FindLostAndFoundNode(), e.lost[2]);
    QCOMPARE(FindDeepAnalysisNode(), e.deep[2]);
  }

  void otherDrivesOnlyWhileTheCurrentOneWasNeverAnalysed() {
    TFakeEngine e;
    for (int d = 0; d < 3; ++d) e.Root(d);
    e.Lost(2);
    e.Lost(1);
    e.Deep(2, false);
    // Drive 0 never analysed: the first other drive in drive order that has the folder.
    QCOMPARE(FindLostAndFoundNode(), e.lost[1]);
    QCOMPARE(FindDeepAnalysisNode(), e.deep[2]);
    QVERIFY(WhereGetLostAndFound());
    // Analysed and without such folders: none, whatever the other drives hold.
    e.Analysed(0);
    QVERIFY(FindLostAndFoundNode() == nullptr);
    QVERIFY(FindDeepAnalysisNode() == nullptr);
    QVERIFY(!WhereGetLostAndFound());
  }

  void noCurrentDriveLooksEverywhere() {
    TFakeEngine e;
    e.Root(0);
    e.Root(1);
    e.Lost(1);
    Drives.Current = -1;
    QCOMPARE(FindLostAndFoundNode(), e.lost[1]);
    QCOMPARE(FindCurrentDriveRootNode(), e.root[0]);
  }

  void currentDriveRoot() {
    TFakeEngine e;
    e.Root(1);
    e.Root(2);
    Drives.Current = 2;
    QCOMPARE(FindCurrentDriveRootNode(), e.root[2]);
    // A drive without a root node, never analysed: the first drive that has one.
    Drives.Current = 0;
    QCOMPARE(FindCurrentDriveRootNode(), e.root[1]);
    // Analysed but without a root node: none.
    e.Analysed(0);
    QVERIFY(FindCurrentDriveRootNode() == nullptr);
  }

  void choicesSelectAndExpand() {
    TFakeEngine e;
    e.Root(0);
    e.Lost(0);
    e.Deep(0, true);
    SelectLostAndFoundNode();
    QCOMPARE(e.tree.Selected(), e.lost[0]);
    SelectDeepAnalysisNode();
    QCOMPARE(e.tree.Selected(), e.deep[0]);
    QVERIFY(e.tree.Expanded(e.deep[0]));
    // A deep-analysis folder that was scanned already is selected, not expanded.
    TFakeEngine scanned;
    scanned.Root(0);
    scanned.Deep(0, false);
    SelectDeepAnalysisNode();
    QCOMPARE(scanned.tree.Selected(), scanned.deep[0]);
    QVERIFY(!scanned.tree.Expanded(scanned.deep[0]));
    // Nothing to select: the selection stays.
    TFakeEngine empty;
    empty.Root(0);
    empty.tree.SetSelected(empty.root[0]);
    SelectLostAndFoundNode();
    SelectDeepAnalysisNode();
    QCOMPARE(empty.tree.Selected(), empty.root[0]);
  }

  void fullAnalysisReopensTheRootUnlessBusy() {
    TFakeEngine e;
    e.Root(0);
    e.Root(1);
    Drives.Current = 1;
    std::vector<int> reopened;
    auto reopen = [&](int file) { reopened.push_back(file); };
    ReopenFullAnalysis(false, reopen);
    QCOMPARE(e.tree.Selected(), e.root[1]);
    QCOMPARE(reopened, std::vector<int>({e.tree.Data(e.root[1])}));
    // While an analysis or a recovery runs the root is selected but nothing starts.
    e.tree.SetSelected(nullptr);
    ReopenFullAnalysis(true, reopen);
    QCOMPARE(e.tree.Selected(), e.root[1]);
    QCOMPARE(reopened.size(), size_t(1));
    // No drive root at all: nothing.
    TFakeEngine none;
    ReopenFullAnalysis(false, reopen);
    QVERIFY(none.tree.Selected() == nullptr);
    QCOMPARE(reopened.size(), size_t(1));
  }

  void fixedAnswers() {
    TFakeEngine e;
    QVERIFY(WhereGetFullAnalyse());
    QVERIFY(!WhereGetDeepAnalyse());
    QVERIFY(!WhereGetLostAndFound());
  }
};

QTEST_MAIN(WhereRoutinesTest)
#include "where_routines_test.moc"
