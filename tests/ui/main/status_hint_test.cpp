// The status bar follows the selection in the main window: selecting drives in the file list describes
// them in the grid, a group node in the tree describes the group.
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTest>
#include <filesystem>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/enumerate.h"
#include "engine/core/folders.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "tests/support/fixtures.h"
#include "ui/engine_bridge.h"
#include "ui/main/folder_tree_view.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/file_list_model.h"
#include "ui/main/frames/status_bar.h"
#include "ui/main/frames/status_description.h"
#include "ui/main/main_window.h"
#include "ui/main/startup.h"

// Qt Test runs these slots in declaration order over one main window and one engine state, so
// later slots see the drive mounted by the first one and the status bar it left behind.
class StatusHintTest : public QObject {
  Q_OBJECT

  std::string folder_;
  // Created in initTestCase, also published through the global fMain, and deleted in
  // cleanupTestCase.
  TfMain* window_ = nullptr;

  // Row 0 of the status bar carries the name being described; row 1 carries the second line, such
  // as the drive type or the found-files counter.
  QString Row(int n) const { return window_->frStatusBar->GetInfoRow(n).Caption->text(); }

 private slots:
  void initTestCase() {
    // The trailing slash lets the later paths be formed by plain concatenation.
    folder_ = testsupport::TempDir("status-hint") + "/";
    std::filesystem::create_directories(folder_ + "root");
    // The language files are copied next to the program path that is overridden just below.
    std::filesystem::copy(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", folder_ + "Language",
                          std::filesystem::copy_options::recursive);
    SetProgramPathOverride(folder_);
    InstallQtEngineHooks();
    ApplySystemRoot(folder_ + "root");
    QApplication::setQuitOnLastWindowClosed(false);
    // Removing the settings file means LoadSettings cannot pick up values left from an earlier
    // run.
    std::filesystem::remove(folder_ + "Settings.ini");
    LoadSettings();
    // Without these, closing could ask for confirmation and the wizard could open at startup,
    // either of which would wait for input.
    Settings.Main.DontAskOnClose = true;
    Settings.Master.ShowOnStartup = false;
    window_ = new TfMain();
    fMain = window_;
    window_->show();
    // The slots need a fully shown window, so this waits up to 20 s for the first show to finish.
    QVERIFY(QTest::qWaitFor([&] { return window_->FirstShowDone(); }, 20000));
  }

  void cleanupTestCase() {
    window_->close();
    delete window_;
  }

  void selectedDriveIsDescribed() {
    QVERIFY(window_->frFileList && window_->frStatusBar);
    // The 50 ms wait lets queued events from the mount run before the tree is read.
    Mount(Drives, testsupport::FixtureImage("fat/fat16.img"), true);
    QTest::qWait(50);
    TQtTreeView* tree = window_->FolderTreeView();
    // The first tree node is expected to be the computer node, whose list shows the drives.
    TTreeNode computer = tree->First();
    QVERIFY(computer != nullptr);
    QCOMPARE(tree->Data(computer), ndMyComputer);
    tree->SetSelected(computer);
    TfrFileList* list = window_->frFileList;
    // The list fills through the event loop, so the test polls for rows instead of reading them at
    // once.
    QVERIFY(QTest::qWaitFor([&] { return list->Model()->rowCount() > 0; }, 5000));
    // The row is mapped to a file number and then to that file's drive number, so the expected
    // caption comes from the engine and not from the view.
    const int row = list->Model()->rowCount() - 1;
    const int64_t file = list->Model()->FileNumberAt(row);
    const int drive = Files.List[static_cast<size_t>(file)].FileInfo.aDriveNumber;
    list->ListView()->selectionModel()->select(list->Model()->index(row, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The computer node was described before; the selected drive replaces it.
    const std::string caption = Drives.List[static_cast<size_t>(drive)].Caption;
    // On timeout, the message shows the caption actually shown.
    QVERIFY2(QTest::qWaitFor([&] { return Row(0).toStdString() == caption; }, 3000), qPrintable(Row(0)));
    QCOMPARE(Row(1).toStdString(), Drives.GetDriveTypeCaption(drive));
  }

  // While a drive is analysed the grid names it and counts the files found, the counter rising in place.
  void analysisCountsFoundFiles() {
    const int drive = Drives.Count() - 1;
    Drives.Current = drive;
    // With CanAnalyse set and no files counted, row 0 shows the analysing text and row 1 stays
    // empty.
    Files.FoundCount = 0;
    CanAnalyse = true;
    const QString analysing =
        QString::fromStdString(FormatLanguageText(lang::StatusBar[1], {Drives.List[static_cast<size_t>(drive)].Caption}));
    // An empty language string would leave the analysing text without the wording, so the test
    // first confirms it has content.
    QVERIFY(!lang::StatusBar[1].empty());
    QVERIFY(QTest::qWaitFor([&] { return Row(0) == analysing; }, 3000));
    QCOMPARE(Row(1), QString());
    // Only the counter changes, so row 1 must update while row 0 keeps the analysing text.
    Files.FoundCount = 1234;
    const QString counter = QString::fromStdString(FoundFilesRow(1234).Caption);
    QVERIFY(QTest::qWaitFor([&] { return Row(1) == counter; }, 3000));
    QCOMPARE(Row(0), analysing);
    // Ending the analysis must replace the analysing text; the count is reset so later slots start
    // from zero.
    CanAnalyse = false;
    Files.FoundCount = 0;
    QVERIFY(QTest::qWaitFor([&] { return Row(0) != analysing; }, 3000));
  }

  // A tree node chosen while nothing is selected in the list is described once the list has been filled
  // for it, although the list's selection stayed empty.
  void treeNodeWithoutListSelectionIsDescribed() {
    TQtTreeView* tree = window_->FolderTreeView();
    TfrFileList* list = window_->frFileList;
    TTreeNode computer = tree->First();
    tree->SetSelected(computer);
    // With the list selection empty, the description can come only from the tree node.
    list->ListView()->clearSelection();
    // Waiting for the computer node first ensures the next change is caused by selecting the
    // group.
    QVERIFY(QTest::qWaitFor([&] { return Row(0).toStdString() == tree->Caption(computer); }, 3000));
    TTreeNode mounted = Folders.GetRootGroupNode(ndMounted);
    QVERIFY(mounted != nullptr);
    tree->SetSelected(mounted);
    const std::string caption = tree->Caption(mounted);
    QVERIFY2(QTest::qWaitFor([&] { return Row(0).toStdString() == caption; }, 3000), qPrintable(Row(0)));
    QVERIFY(list->ListView()->selectionModel()->selectedRows().isEmpty());
    // The group's child count, formatted by FormatNumber, must appear in the second row.
    QVERIFY(Row(1).contains(QString::fromStdString(FormatNumber(tree->ChildCount(mounted)))));
  }
};

// QTEST_MAIN builds the QApplication that the widgets need and then runs the slots.
QTEST_MAIN(StatusHintTest)
#include "status_hint_test.moc"
