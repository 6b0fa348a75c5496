// The main window's actions: the action table as the window creates it, and the handlers on a window over
// mounted fixture images, with the dialogs of other units replaced by recording entries.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QMessageBox>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <map>
#include <set>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/view_category.h"
#include "foundation/paths.h"
#include "ui/engine_bridge.h"
#include "foundation/settings.h"
#include "tests/support/file_entries.h"
#include "tests/support/fixtures.h"
#include "tests/support/modal.h"
#include "ui/main/folder_tree_view.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/main_dialogs.h"
#include "ui/main/main_window.h"
#include "ui/main/startup.h"
#include "ui/output/recovery_wizard.h"

namespace {

// Every question that opens is recorded and answered: OK (or Yes), else Cancel (or No).
struct TQuestions {
  // The answerer's lambda captures this and writes to Texts. Texts is declared before Answerer, so
  // it is constructed first and destroyed last, and it exists whenever a box is answered.
  explicit TQuestions(QMessageBox::StandardButton button)
      : Answerer([this, button](QMessageBox* box) {
          // The text is recorded before the box is answered, so tests can check both how many
          // questions opened and their wording, even when they cancel.
          Texts.push_back(box->text().toStdString());
          // The questions offer OK and Cancel.
          if (QAbstractButton* b = box->button(button)) b->click();
          else box->reject();
        }) {}
  // Holds the main text of each question in the order the boxes opened. Tests compare its size
  // with 1 to prove that a command asked exactly once.
  std::vector<std::string> Texts;
  // The tests wrap a TQuestions in a block to limit which triggers its answer applies to. A later
  // instance with another button then answers the triggers after the block.
  testsupport::ModalAnswerer<QMessageBox> Answerer;
};


// Scans Files.List linearly for the first entry that is the root directory of `drive`. It returns
// that entry's index, or -1 if the drive has no root entry. ShowDrives uses it to find each
// drive's row in the drives view.
int RootOf(int drive) {
  for (size_t i = 0; i < Files.List.size(); ++i)
    if (Files.List[i].FileInfo.aDriveNumber == drive && TFiles::IsRootDir(Files.List[i].FileInfo))
      return static_cast<int>(i);
  return -1;
}

}  // namespace

// All handler tests share one window, which MakeWindow creates on first use and keeps across test
// functions. Mounted images also persist, because MountImage reuses a drive already mounted from
// the same path.
class MainActionsTest : public QObject {
  Q_OBJECT

  std::string folder_;
  // MakeWindow also stores this pointer in the global fMain. cleanupTestCase closes and deletes
  // it.
  TfMain* window_ = nullptr;

  // Looks up an action of the shared window by registry name, so MakeWindow must have run first.
  QAction* A(const char* name) { return window_->Action(name); }

  // Returns at once on later calls, so every test can start with it whatever the test order. The
  // first call waits up to 20 seconds for the first show to complete.
  void MakeWindow() {
    if (window_ != nullptr) return;
    window_ = new TfMain();
    fMain = window_;
    window_->show();
    // On failure, QVERIFY only returns from this helper. The calling test goes on, but it is
    // already marked failed.
    QVERIFY(QTest::qWaitFor([&] { return window_->FirstShowDone(); }, 20000));
  }

  // The fixture images mounted (each once); their drive numbers.
  int MountImage(const char* relative) {
    // Each drive's Drive field is compared verbatim with this fixture path, so the same file
    // reached under another spelling would not be matched.
    const std::string path = testsupport::FixtureImage(relative);
    // The tests mount fat16.img and fat12.img again and again. Returning the existing drive number
    // keeps Drives from growing with each test.
    for (int d = 0; d < Drives.Count(); ++d)
      if (Drives.List[static_cast<size_t>(d)].Drive == path) return d;
    const int before = Drives.Count();
    // The return value of Mount is not used here. The 50 ms qWait processes pending events so the
    // window reacts to the new drive before the count is read.
    Mount(Drives, path, true);
    QTest::qWait(50);
    // For example, with 2 drives before and 3 after, the result is 2. If a mount fails and the
    // count stays at 2, the result is -1, which callers reject.
    return Drives.Count() > before ? Drives.Count() - 1 : -1;
  }

  // Shows the drives view with the drives of `drives` selected.
  void ShowDrives(const std::vector<int>& drives) {
    // Switches the tree to the computer node so the list shows drives. The short wait lets the
    // list refresh before rows are looked up.
    window_->SelectComputerNode(-1);
    QTest::qWait(20);
    QItemSelectionModel* selection = window_->frFileList->ListView()->selectionModel();
    // The selection is cleared first, so an empty `drives` leaves nothing selected, which the
    // close-disk and create-image tests rely on.
    selection->clearSelection();
    for (int d : drives) {
      const int row = window_->frFileList->Model()->RowOfFile(RootOf(d));
      QVERIFY(row >= 0);
      // Select combined with Rows adds whole rows without dropping earlier ones, so several drives
      // end up selected together.
      selection->select(window_->frFileList->Model()->index(row, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Recomputes the enabled and visible states from the new selection, so a test can read them or
    // call a handler right away.
    window_->CheckActionsEnabled();
  }

  // Shows the root folder of `drive`, analysed, with the items `files` selected.
  void ShowRoot(int drive, const std::vector<int>& files) {
    // A root is analysed only when NodeCanBeAnalysed allows it, so later calls on an already
    // analysed drive skip the analysis.
    TTreeNode node = Folders.GetDriveRootNode(drive);
    QVERIFY(node != nullptr);
    if (Folders.NodeCanBeAnalysed(node)) QVERIFY(Folders.AnalyseNode(node, false));
    // The handle is fetched again, so the tree selection uses the node the folders hold after any
    // analysis.
    node = Folders.GetDriveRootNode(drive);
    window_->FolderTreeView()->SetSelected(node);
    // The list is rebuilt for the new folder before rows are looked up. Otherwise RowOfFile would
    // search the previous list.
    window_->RefreshFileListAndSelect(-1);
    QItemSelectionModel* selection = window_->frFileList->ListView()->selectionModel();
    selection->clearSelection();
    for (int n : files) {
      // Each value in `files` is an index into Files.List and is translated to a model row here.
      // An entry not shown in this folder fails the row check.
      const int row = window_->frFileList->Model()->RowOfFile(n);
      QVERIFY(row >= 0);
      selection->select(window_->frFileList->Model()->index(row, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    window_->CheckActionsEnabled();
  }

 private slots:
  // Builds a separate program folder holding an empty root, a copy of the language files and a
  // settings file. The program path is overridden and Settings.ini removed before LoadSettings, so
  // loading never picks up a file left by an earlier run.
  void initTestCase() {
    folder_ = testsupport::TempDir("main-actions") + "/";
    std::filesystem::create_directories(folder_ + "root");
    std::filesystem::copy(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", folder_ + "Language",
                          std::filesystem::copy_options::recursive);
    SetProgramPathOverride(folder_);
    InstallQtEngineHooks();
    ApplySystemRoot(folder_ + "root");
    // The registry test destroys its own window. Without this line, closing the last window would
    // quit the application.
    QApplication::setQuitOnLastWindowClosed(false);
    std::filesystem::remove(folder_ + "Settings.ini");
    LoadSettings();
    // Both settings are changed after loading and before any window is made, so they hold for
    // every window the tests create.
    Settings.Main.DontAskOnClose = true;
    Settings.Master.ShowOnStartup = false;
  }

  // Runs before each test, so dialog entries one test installs never reach the next. An empty
  // entry is the starting point the About test checks.
  void init() { MainDialogs() = TMainDialogs{}; }

  // Only the shared window is deleted here. The registry test's window is a local variable and
  // goes at the end of its own scope.
  void cleanupTestCase() {
    if (window_ != nullptr) {
      window_->close();
      delete window_;
    }
  }

  // The table as the window creates it, before any rule ran.
  void registry() {
    // A separate stack window, never shown and never waited on.
    TfMain window;
    // Each key is the expected "category" property of the actions listed under it; the empty key
    // means an empty category. The lists sum to 13+6+5+4+6+10+9+5+1+5+3+8 = 75.
    const std::map<std::string, std::vector<std::string>> categories = {
        {"Main", {"actMaster", "actRecovery", "actFoldersRecovery", "actAddToRecoveryList", "actRecoveryFromList",
                  "actOpen", "actReopen", "actFoldersReopen", "actStopAnalyse", "actSaveAnalysisInfo",
                  "actLoadAnalysisInfo", "actAddCustomFolder", "actRaidConstructor"}},
        {"Disk", {"actFindPartitions", "actFoldersFindPartitions", "actCreateVirtualPartition",
                  "actFoldersCreateVirtualPartition", "actCloseDisk", "actFoldersCloseDisk"}},
        {"Image", {"actCreateImage", "actMountImage", "actUnmountImage", "actFoldersCreateImage",
                   "actFoldersMountImage"}},
        {"Edit", {"actSelectAll", "actInvertSelection", "actFindFile", "actFoundFileLocation"}},
        {"View", {"actViewThumbnails", "actViewLargeIcons", "actViewIcons", "actViewList", "actViewDetails",
                  "actViewTile"}},
        {"Sort", {"actSortByName", "actSortByType", "actSortBySize", "actSortByFreeSize", "actSortByFileSystem",
                  "actSortByStatus", "actSortByModified", "actSortByCreated", "actSortAscending",
                  "actSortDescending"}},
        {"Filter", {"actFilterExisting", "actFilterDeleted", "actFilterAllFiles", "actFilterArchive",
                    "actFilterAudio", "actFilterDatabase", "actFilterDocument", "actFilterImage", "actFilterVideo"}},
        {"Panels", {"actFindFileBar", "actImageBar", "actWhereBar", "actPreview", "actRecoveryList"}},
        {"Navigate", {"actRefresh"}},
        {"Help", {"actHelp", "actFeedback", "actCommunity", "actWhere", "actAbout"}},
        {"Engineer", {"actEngineerRaidWriteBlocks", "actEngineerRaidReadBlocks", "actEngineerRaidsInfo"}},
        {"", {"actExpand", "actProperties", "actFoldersProperties", "actHexViewer", "actFoldersHexViewer", "actExit",
              "actSettings", "actPreviewFullScreen"}},
    };
    // Any action missing from this map must have no shortcut at all.
    const std::map<std::string, QKeySequence> shortcuts = {
        {"actMaster", QKeySequence("Ctrl+M")},          {"actRecovery", QKeySequence("Ctrl+R")},
        {"actRecoveryFromList", QKeySequence("Ctrl+Alt+R")}, {"actHexViewer", QKeySequence("Ctrl+H")},
        {"actFindPartitions", QKeySequence("Ctrl+P")},  {"actCreateVirtualPartition", QKeySequence("Ctrl+N")},
        {"actSelectAll", QKeySequence("Ctrl+A")},       {"actFindFile", QKeySequence("Ctrl+F")},
        {"actProperties", QKeySequence("Alt+Return")},  {"actExit", QKeySequence("Alt+F4")},
        {"actHelp", QKeySequence("F1")}};
    // The enabled state is compared only for visible actions, so a hidden action may be in any
    // state.
    const std::set<std::string> disabled = {"actRecovery", "actFoldersRecovery", "actFindPartitions",
                                            "actUnmountImage", "actSaveAnalysisInfo"};
    // Every action not named here must start unchecked.
    const std::set<std::string> checked = {"actSortAscending", "actFilterExisting", "actFilterDeleted",
                                           "actFilterAllFiles"};
    // Hidden from the start: the file location, and the Where command and bar until a drive is analysed.
    // Recovery from list shows with the recovery list only.
    const std::set<std::string> hidden = {"actFoundFileLocation", "actWhere", "actWhereBar", "actRecoveryFromList"};

    int count = 0;
    for (const auto& [category, names] : categories) {
      for (const std::string& name : names) {
        ++count;
        QAction* a = window.Action(name.c_str());
        QVERIFY2(a != nullptr, name.c_str());
        // The lookup by object name must return the very action Action() returns, so each action's
        // objectName equals its registry name.
        QCOMPARE(window.findChild<QAction*>(QString::fromStdString(name)), a);
        QCOMPARE(a->property("category").toString().toStdString(), category);
        const auto shortcut = shortcuts.find(name);
        QCOMPARE(a->shortcut(), shortcut == shortcuts.end() ? QKeySequence() : shortcut->second);
        // Any action that has a shortcut must use the window-wide context.
        if (!a->shortcut().isEmpty()) QCOMPARE(a->shortcutContext(), Qt::WindowShortcut);
        QVERIFY2(a->isVisible() == !hidden.count(name), name.c_str());
        if (a->isVisible()) QVERIFY2(a->isEnabled() == !disabled.count(name), name.c_str());
        QVERIFY2(a->isChecked() == (checked.count(name) > 0), name.c_str());
      }
    }
    QCOMPARE(count, 75);
    // Besides the 75 listed names, no other direct child action of the window may start with
    // "act".
    QCOMPARE(window.findChildren<QAction*>(QRegularExpression("^act"), Qt::FindDirectChildrenOnly).size(), 75);
    // The radio groups: view styles, sort columns, sort direction.
    QVERIFY(window.Action("actViewTile")->actionGroup() == window.Action("actViewList")->actionGroup());
    QVERIFY(window.Action("actSortByName")->actionGroup() == window.Action("actSortByCreated")->actionGroup());
    QVERIFY(window.Action("actSortAscending")->actionGroup() == window.Action("actSortDescending")->actionGroup());
    // The sort direction and the sort column sit in different groups, so picking a direction never
    // competes with the column choice.
    QVERIFY(window.Action("actSortAscending")->actionGroup() != window.Action("actSortByName")->actionGroup());
    // The five menus with the language menu under View, the bars in their order.
    QStringList menus;
    // m->menu() is dereferenced, so each menu-bar action must carry a menu.
    for (QAction* m : window.menuBar()->actions()) menus << m->menu()->objectName();
    QCOMPARE(menus, QStringList({"miFile", "miEdit", "miView", "miService", "miHelp"}));
    QVERIFY(window.miView->actions().contains(window.miLanguage->menuAction()));
    QVERIFY(window.miView->actions().contains(window.miNavigation->menuAction()));
    // The toolbars and the panels menu are compared as whole ordered lists, so adding, dropping or
    // reordering an entry fails the test.
    QCOMPARE(window.tbStandardButtons->actions(), QList<QAction*>({window.Action("actMaster"), window.Action("actRecovery")}));
    QCOMPARE(window.tbImage->actions(), QList<QAction*>({window.Action("actCreateImage"), window.Action("actMountImage"),
                                                        window.Action("actUnmountImage")}));
    QCOMPARE(window.pmPanels->actions(), QList<QAction*>({window.Action("actFindFileBar"), window.Action("actImageBar"),
                                                          window.Action("actWhereBar")}));
    // Unmount is a tool button only.
    for (QMenu* menu : window.findChildren<QMenu*>())
      QVERIFY(!menu->actions().contains(window.Action("actUnmountImage")));
  }

  // After init every dialog entry is empty, and CheckActionsEnabled keeps About and Community
  // disabled. Setting the About entry and rerunning the check enables About.
  void anEmptyEntryKeepsItsCommandDisabled() {
    MakeWindow();
    window_->CheckActionsEnabled();
    QVERIFY(!A("actAbout")->isEnabled());
    QVERIFY(!A("actCommunity")->isEnabled());
    int shown = 0;
    // The recording entry takes the dialog's place. Triggering About must call it exactly once.
    MainDialogs().ShowAbout = [&] { ++shown; };
    window_->CheckActionsEnabled();
    QVERIFY(A("actAbout")->isEnabled());
    A("actAbout")->trigger();
    QCOMPARE(shown, 1);
    // Content and Feedback need no dialog of another unit.
    QVERIFY(A("actHelp")->isEnabled() && A("actFeedback")->isEnabled());
  }

  // With nothing selected, no question opens. With two drives selected, exactly one question
  // covers both, and Cancel leaves the drive count unchanged.
  void closeDiskAsksOnceForSeveralDrives() {
    MakeWindow();
    const int a = MountImage("fat/fat16.img");
    const int b = MountImage("fat/fat12.img");
    QVERIFY(a >= 0 && b >= 0);
    ShowDrives({});
    {
      TQuestions questions(QMessageBox::Cancel);
      window_->actCloseDiskExecute();
      // The wait gives a queued box time to open before the test checks that none did.
      QTest::qWait(50);
      QVERIFY(questions.Texts.empty());
    }
    ShowDrives({a, b});
    const int count = Drives.Count();
    TQuestions questions(QMessageBox::Cancel);
    window_->actCloseDiskExecute();
    QCOMPARE(questions.Texts.size(), size_t(1));
    // The text is compared with the language table entry rather than literal wording.
    QCOMPARE(questions.Texts.front(), lang::e_Message[12]);
    QCOMPARE(Drives.Count(), count);
  }

  // Unmount acts on the drive whose root is shown with no item selected. Cancel keeps the drive,
  // and Ok removes it.
  void unmountClosesTheShownImageAfterAsking() {
    MakeWindow();
    const int image = MountImage("fat/fat12.img");
    QVERIFY(image >= 0);
    ShowRoot(image, {});
    QVERIFY(A("actUnmountImage")->isEnabled());
    const int count = Drives.Count();
    {
      TQuestions questions(QMessageBox::Cancel);
      A("actUnmountImage")->trigger();
      QCOMPARE(questions.Texts.size(), size_t(1));
      QCOMPARE(Drives.Count(), count);
    }
    TQuestions questions(QMessageBox::Ok);
    A("actUnmountImage")->trigger();
    QCOMPARE(questions.Texts.size(), size_t(1));
    QVERIFY(Drives.Count() < count);
  }

  // With no drive selected, the save-image entry must not be called. With one selected, it
  // receives exactly that drive in its list.
  void createImageNeedsADrive() {
    MakeWindow();
    const int image = MountImage("fat/fat16.img");
    std::vector<std::vector<int>> opened;
    MainDialogs().ShowSaveImage = [&](const std::vector<int>& drives) { opened.push_back(drives); };
    ShowDrives({});
    window_->actCreateImageExecute();
    QVERIFY(opened.empty());
    ShowDrives({image});
    window_->actCreateImageExecute();
    QCOMPARE(opened, (std::vector<std::vector<int>>{{image}}));
  }

  // A selected item makes recovery report rsFiles. With no selection, it reports rsFolders, and
  // the folders command reports rsFolders too.
  void recoveryTakesTheSelectionElseTheFolder() {
    MakeWindow();
    const int image = MountImage("fat/fat16.img");
    ShowRoot(image, {});
    const int hello = testsupport::FindFileEntry(image, fcRootDir, "hello.txt");
    QVERIFY(hello >= 0);
    std::vector<TRecoverySender> senders;
    // While the recovery master is visible, this records its sender, checks that CanSaveFiles is
    // set and closes the master, which ends each trigger below.
    testsupport::ScriptedUser user(
        [&] {
          if (TfRecoveryMaster* w = RecoveryMaster(); w != nullptr && w->isVisible()) {
            senders.push_back(w->RecoverySender());
            QVERIFY(CanSaveFiles);
            w->btnClose->click();
          }
        },
        20);
    ShowRoot(image, {hello});
    QVERIFY(A("actRecovery")->isEnabled());
    A("actRecovery")->trigger();
    ShowRoot(image, {});
    QVERIFY(A("actRecovery")->isEnabled());
    A("actRecovery")->trigger();
    A("actFoldersRecovery")->trigger();
    QCOMPARE(senders, (std::vector<TRecoverySender>{TRecoverySender::rsFiles, TRecoverySender::rsFolders,
                                                    TRecoverySender::rsFolders}));
    // Once each master has closed, the save flag must be cleared again.
    QVERIFY(!CanSaveFiles);
    // Recovery from list: only while the recovery list shows, also by its shortcut.
    QVERIFY(!window_->FShowRecoveryList);
    QVERIFY(!A("actRecoveryFromList")->isVisible());
    window_->activateWindow();
    // The window is activated first so the window-wide shortcut can fire.
    QTest::keyClick(window_, Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    window_->actRecoveryFromListExecute();
    QTest::qWait(100);
    QCOMPARE(senders.size(), size_t(3));
  }

  // While either work flag is set, the reopen handlers must open no modal window. Each flag is set
  // only around its own pair of calls and then reset, so each is tested alone.
  void nothingReopensWhileWorkRuns() {
    MakeWindow();
    const int image = MountImage("fat/fat16.img");
    ShowRoot(image, {});
    int modals = 0;
    testsupport::ScriptedUser user(
        [&] {
          if (QWidget* w = QApplication::activeModalWidget()) {
            ++modals;
            w->close();
          }
        },
        20);
    for (bool* flag : {&CanAnalyse, &CanSaveFiles}) {
      *flag = true;
      window_->actReopenExecute();
      window_->actFoldersReopenExecute();
      *flag = false;
    }
    // Waits so any queued dialog would open and be counted before the count is checked.
    QTest::qWait(60);
    QCOMPARE(modals, 0);
  }

  // FRefreshing is a re-entry guard: while it is set, Refresh must not reset the model. A normal
  // refresh must leave it cleared afterwards.
  void aRefreshInsideARefreshIsIgnored() {
    MakeWindow();
    const int image = MountImage("fat/fat16.img");
    ShowRoot(image, {});
    int resets = 0;
    // A model reset counts as proof that the list was rebuilt. The connection is removed at the
    // end because the lambda captures a local.
    const auto connection = connect(window_->frFileList->Model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    window_->FRefreshing = true;
    A("actRefresh")->trigger();
    QCOMPARE(resets, 0);
    window_->FRefreshing = false;
    A("actRefresh")->trigger();
    QVERIFY(resets > 0);
    QVERIFY(!window_->FRefreshing);
    disconnect(connection);
  }

  void hexViewerShowsDrivesAndFilesNotFolders() {
    MakeWindow();
    const int image = MountImage("fat/fat16.img");
    ShowRoot(image, {});
    const int hello = testsupport::FindFileEntry(image, fcRootDir, "hello.txt");
    const int docs = testsupport::FindFileEntry(image, fcRootDir, "docs");
    QVERIFY(hello >= 0 && docs >= 0);
    std::vector<THexViewerInfo> opened;
    // Every opening must start at offset 0.
    MainDialogs().ShowHexViewer = [&](const THexViewerInfo& info, int64_t offset) {
      QCOMPARE(offset, int64_t(0));
      opened.push_back(info);
    };
    ShowRoot(image, {docs});
    // With the folder selected, the command is disabled, and calling the handler directly must
    // still open nothing.
    QVERIFY(!A("actHexViewer")->isEnabled());
    window_->actHexViewerExecute();
    QVERIFY(opened.empty());
    ShowRoot(image, {hello});
    QVERIFY(A("actHexViewer")->isEnabled());
    A("actHexViewer")->trigger();
    QCOMPARE(opened.size(), size_t(1));
    // The file request is matched by name against the listed entry and by the image's drive
    // number.
    QVERIFY(opened.back().HexViewerObject == THexViewerObject::hvoFile);
    QCOMPARE(opened.back().aFile.FileInfo.strName, Files.List[static_cast<size_t>(hello)].FileInfo.strName);
    QCOMPARE(opened.back().DriveNumber, image);
    // No item: the drive of the tree's root node.
    ShowRoot(image, {});
    A("actHexViewer")->trigger();
    QCOMPARE(opened.size(), size_t(2));
    QVERIFY(opened.back().HexViewerObject == THexViewerObject::hvoDrive);
    QCOMPARE(opened.back().DriveNumber, image);
  }

  // Both panes are turned off first, so the test starts from a hidden right panel whatever earlier
  // tests left. Both frames are then replaced by labels.
  void panesShareTheRightPanel() {
    MakeWindow();
    if (window_->FShowPreview) window_->actPreviewExecute();
    if (window_->FShowRecoveryList) window_->actRecoveryListExecute();
    window_->SetFrame(TMainFrame::mfPreview, new QLabel("preview"));
    window_->SetFrame(TMainFrame::mfRecoveryList, new QLabel("recovery list"));
    window_->CheckActionsEnabled();
    QVERIFY(A("actPreview")->isEnabled() && A("actRecoveryList")->isEnabled());
    QVERIFY(!window_->pnRight->isVisible());
    // Visibility is checked on the container SetFrame placed the label in, not on the label
    // itself.
    QWidget* preview = window_->Frame(TMainFrame::mfPreview)->parentWidget();
    A("actPreview")->trigger();
    QVERIFY(window_->pnRight->isVisible() && preview->isVisible() && !window_->pnRecoveryList->isVisible());
    QVERIFY(A("actPreview")->isChecked());
    A("actRecoveryList")->trigger();
    QVERIFY(preview->isVisible() && window_->pnRecoveryList->isVisible());
    // Showing the recovery list also reveals the recovery-from-list command, and hiding it hides
    // the command again.
    QVERIFY(A("actRecoveryFromList")->isVisible());
    // The tooltip alternates between two menu entries, depending on whether the list is showing.
    QCOMPARE(A("actRecoveryList")->toolTip().toStdString(), lang::Menu[30]);
    // Without the preview the recovery list has the whole panel.
    A("actPreview")->trigger();
    QVERIFY(!preview->isVisible() && window_->pnRecoveryList->isVisible() && window_->pnRight->isVisible());
    A("actRecoveryList")->trigger();
    QVERIFY(!window_->pnRight->isVisible());
    QVERIFY(!A("actRecoveryFromList")->isVisible());
    QCOMPARE(A("actRecoveryList")->toolTip().toStdString(), lang::Menu[29]);
  }

  // Picking one type clears All files and checks the filter button. Picking All files clears the
  // type and unchecks the button.
  void allFilesAfterImagesShowsEveryType() {
    MakeWindow();
    A("actFilterImage")->trigger();
    QVERIFY(window_->FileFilter.Image && !window_->FileFilter.AllFiles);
    QVERIFY(A("actFilterImage")->isChecked() && !A("actFilterAllFiles")->isChecked());
    QVERIFY(window_->tbtnFilter->isChecked());
    A("actFilterAllFiles")->trigger();
    QVERIFY(!window_->FileFilter.Image && window_->FileFilter.AllFiles);
    QVERIFY(!A("actFilterImage")->isChecked() && A("actFilterAllFiles")->isChecked());
    QVERIFY(!window_->tbtnFilter->isChecked());
    // The filter button brings back everything only from a narrower filter.
    A("actFilterDeleted")->trigger();
    QVERIFY(!window_->FileFilter.Deleted && window_->tbtnFilter->isChecked());
    window_->tbtnFilterClick();
    QVERIFY(window_->FileFilter.Deleted && A("actFilterDeleted")->isChecked() && !window_->tbtnFilter->isChecked());
  }

  // Each guide entry returns wtFolders. The bar follows Settings.Main.WhereBar as the entry leaves
  // it, and the tree selection must not move.
  void whereGuideAnsweringFoldersOnlyMendsTheBar() {
    MakeWindow();
    const int image = MountImage("fat/fat16.img");
    ShowRoot(image, {});
    TTreeNode before = window_->FolderTreeView()->Selected();
    MainDialogs().ShowWhere = [](const TWhereCallbacks& callbacks) {
      // The bar is expected to show afterwards, so on this analysed image GetFullAnalyse yields
      // true here.
      Settings.Main.WhereBar = callbacks.GetFullAnalyse();
      return TWhereType::wtFolders;
    };
    window_->actWhereExecute();
    QVERIFY(!window_->tbWhere->isHidden() && A("actWhereBar")->isChecked());
    QCOMPARE(window_->FolderTreeView()->Selected(), before);
    MainDialogs().ShowWhere = [](const TWhereCallbacks&) {
      Settings.Main.WhereBar = false;
      return TWhereType::wtFolders;
    };
    window_->actWhereExecute();
    QVERIFY(window_->tbWhere->isHidden() && !A("actWhereBar")->isChecked());
    QCOMPARE(window_->FolderTreeView()->Selected(), before);
  }

  // A throwing dialog entry must not leave FUpdating set. The action starts disabled, so it is
  // enabled by hand to reach the handler.
  void bracketsCloseAfterAFailure() {
    MakeWindow();
    const int image = MountImage("fat/fat16.img");
    ShowRoot(image, {});
    MainDialogs().ShowFindPartitions = [](int) -> int { throw std::runtime_error("dialog failed"); };
    A("actFindPartitions")->setEnabled(true);
    A("actFindPartitions")->trigger();
    QVERIFY(!window_->FUpdating);
    // A mount that fails leaves no busy cursor, no update lock and no updating flag.
    MainDialogs().ShowMountImage = [] { return std::vector<std::string>{"/nonexistent/disk.img"}; };
    const int count = Drives.Count();
    TQuestions questions(QMessageBox::Ok);
    window_->actMountImageExecute();
    QCOMPARE(Drives.Count(), count);
    QVERIFY(!window_->FUpdating);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(window_->updatesEnabled());
  }

  // Setting CanAnalyse by hand makes the stop command visible. Cancel keeps the flag, while Ok
  // clears it and hides the command again.
  void stopAnalyseAsksFirst() {
    MakeWindow();
    CanAnalyse = true;
    window_->CheckActionsEnabled();
    QVERIFY(A("actStopAnalyse")->isVisible());
    {
      TQuestions questions(QMessageBox::Cancel);
      A("actStopAnalyse")->trigger();
      // Exactly one question opens, carrying that language entry's text.
      QCOMPARE(questions.Texts, std::vector<std::string>{lang::e_Message[4]});
      QVERIFY(CanAnalyse);
    }
    TQuestions questions(QMessageBox::Ok);
    A("actStopAnalyse")->trigger();
    QVERIFY(!CanAnalyse);
    QVERIFY(!A("actStopAnalyse")->isVisible());
  }

  // Sort index 3 checks free size in the drives view, where status is hidden, and status in a
  // folder view. Index 4 checks modified.
  void sortIndexChecksTheVisibleTwin() {
    MakeWindow();
    const int image = MountImage("fat/fat16.img");
    ShowDrives({});
    window_->CheckSortActionBySortIndex(3);
    QVERIFY(A("actSortByFreeSize")->isChecked() && !A("actSortByStatus")->isVisible());
    ShowRoot(image, {});
    window_->CheckSortActionBySortIndex(3);
    QVERIFY(A("actSortByStatus")->isChecked() && !A("actSortByFreeSize")->isChecked());
    window_->CheckSortActionBySortIndex(4);
    QVERIFY(A("actSortByModified")->isChecked());
  }
};

// QTEST_MAIN creates the QApplication and runs the private slots in declaration order. The moc
// include is needed because a Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(MainActionsTest)
#include "main_actions_test.moc"
