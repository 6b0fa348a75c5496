// One program run on a virtual display and a restart: the ways a user reaches the main window's commands.
// A FAT volume image is mounted from the command line; Master on the tool bar opens the analysis wizard,
// which analyses it (the commands that would disturb the analysis are unavailable meanwhile); Recovery on
// the tool bar, Recovery in the file list's popup, a double-click on a file and Recovery in the folder
// tree's popup each open the recovery wizard, which saves into a folder of its own; Unmount Image on the
// image bar asks first and removes the image; the bars switched off in View > Panels stay off after the
// program is started again. The menus, popups and the tool bar band are written to build/screens/.
//
// Every modal window is answered by a scripted user, and a watchdog closes any window left on screen past
// its step's limit, so a command that hangs fails its step with a message instead of stalling the run.
#include <QAction>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <filesystem>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "foundation/settings.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/file_entries.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/master_choose_drive.h"
#include "ui/main/wizard/master_pages.h"
#include "ui/output/recovery_wizard.h"
#include "ui/output/save_options_page.h"

namespace {

constexpr int kStepMs = 60000;

QString Describe(QWidget* w) {
  QString text = QString("%1 \"%2\"").arg(w->metaObject()->className(), w->windowTitle());
  if (auto* box = qobject_cast<QMessageBox*>(w)) text += ": " + box->text();
  return text;
}

// Closes a modal window (or popup menu) that stays on screen longer than `limitMs` and records it: a
// command that waits for an answer nobody scripted fails the step that caused it rather than the run.
class TModalWatchdog {
 public:
  explicit TModalWatchdog(int limitMs = kStepMs)
      : limitMs_(limitMs), user_([this] { Look(); }, 250) {}
  QString Failure() const { return failure_; }
  void Reset() {
    failure_.clear();
    seen_ = nullptr;
  }

 private:
  void Look() {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr) w = QApplication::activePopupWidget();
    if (w != seen_) {
      seen_ = w;
      clock_.start();
      return;
    }
    if (w == nullptr || clock_.elapsed() < limitMs_) return;
    if (failure_.isEmpty()) failure_ = "left waiting on screen: " + Describe(w);
    clock_.start();
    // Stop running work first (as a termination does), so that a wizard in a working page can close.
    CanAnalyse = false;
    CanSaveFiles = false;
    if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
    else w->close();
  }

  int limitMs_;
  QPointer<QWidget> seen_;
  QElapsedTimer clock_;
  QString failure_;
  testsupport::ScriptedUser user_;
};

// The centre of a list row in the list view's viewport, scrolled into view.
QPoint RowCentre(TfrFileList* list, int64_t file) {
  const int row = list->Model()->RowOfFile(file);
  if (row < 0) return {};
  const QModelIndex index = list->Model()->index(row, 0);
  list->ListView()->scrollTo(index);
  return list->ListView()->visualRect(index).center();
}

QPoint NodeCentre(QTreeWidget* tree, QTreeWidgetItem* item) {
  tree->scrollToItem(item);
  return tree->visualItemRect(item).center();
}

// A right click as the window system delivers it: the press (which selects in an item view), the
// context-menu event, the release.
void RightClick(QWidget* viewport, QPoint pos) {
  QTest::mousePress(viewport, Qt::RightButton, {}, pos);
  QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
  QApplication::sendEvent(viewport, &event);
  QTest::mouseRelease(viewport, Qt::RightButton, {}, pos);
}

// The popup menu on screen, once it shows.
QMenu* WaitPopup() {
  QMenu* menu = nullptr;
  e2e::WaitFor([&] {
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu != nullptr && menu->isVisible();
  }, 5000);
  return menu;
}

// A picture of the window with `menus` open over it (a submenu after its parent), drawn where they show.
void ShootMenu(const QString& name, std::initializer_list<QMenu*> menus) {
  e2e::TProgramHarness::ScreenshotWithMenus(name, menus);
}

void ClosePopups() {
  for (int i = 0; i < 5 && QApplication::activePopupWidget() != nullptr; ++i) {
    QApplication::activePopupWidget()->close();
    QTest::qWait(20);
  }
}

// Clicks `action` in a menu on screen; false when it is not in the menu or not available.
bool ClickInMenu(QMenu* menu, QAction* action, QString& why) {
  if (menu == nullptr) {
    why = "no popup menu showed";
    return false;
  }
  if (!menu->actions().contains(action)) {
    why = QString("\"%1\" is not in the menu").arg(action->text());
    return false;
  }
  if (!action->isVisible() || !action->isEnabled()) {
    why = QString("\"%1\" is not available in the menu").arg(action->text());
    return false;
  }
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  return true;
}

// A tool bar's button of `action`.
QWidget* ToolButton(QToolBar* bar, QAction* action) { return bar != nullptr ? bar->widgetForAction(action) : nullptr; }

// Drives the recovery wizard while it lives: the folder target, `target` on the options page, the save,
// the finish page. Records which selection the wizard took and what went wrong.
class TRecoveryUser {
 public:
  TRecoveryUser(std::string target, QString shots)
      : target_(std::move(target)),
        shots_(std::move(shots)),
        answerer_([this](TfRecoveryMaster* w) { Act(w); }, 20) {}

  bool Opened = false;
  bool Finished = false;
  TRecoverySender Sender = TRecoverySender::rsFiles;
  QString Failure;

 private:
  void Act(TfRecoveryMaster* wizard) {
    if (Opened || !wizard->isVisible()) return;  // once; the save pumps events into here again
    Opened = true;
    Sender = wizard->RecoverySender();
    auto fail = [&](const char* what) {
      Failure = QString("%1 (page %2)").arg(what).arg(wizard->ActivePage());
      static_cast<QDialog*>(wizard)->reject();
    };
    if (wizard->ActivePage() != wizardpage::kRecoverType) return fail("the wizard opens on its target page");
    e2e::TProgramHarness::Screenshot(shots_ + "_0_target", wizard);
    wizard->btnNext->click();
    if (wizard->ActivePage() != wizardpage::kSaveOptions) return fail("the options page follows");
    wizard->frmSaveOptions->edPath->setText(QString::fromStdString(target_));
    wizard->btnNext->click();  // the save runs inside
    if (wizard->ActivePage() != wizardpage::kFinish) return fail("the finish page follows the save");
    e2e::TProgramHarness::Screenshot(shots_ + "_1_finish", wizard);
    wizard->btnNext->click();
    Finished = true;
  }

  std::string target_;
  QString shots_;
  testsupport::ModalAnswerer<TfRecoveryMaster> answerer_;
};

// Every file below `folder` by its name (the last one of equal names wins).
std::map<std::string, std::string> SavedFiles(const std::string& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) out[it->path().filename().string()] = e2e::ReadText(it->path().string());
  return out;
}

QString Names(const std::map<std::string, std::string>& files) {
  QStringList names;
  for (const auto& [name, bytes] : files) names << QString::fromStdString(name);
  return names.join(", ");
}

}  // namespace

class MainActionsE2E : public QObject {
  Q_OBJECT

 private slots:
  void waysIntoTheCommands();
};

void MainActionsE2E::waysIntoTheCommands() {
  e2e::TProgramHarness program("main-actions",
                               "[Master]\nShowOnStartup=0\n[Main]\nFindFileBar=1\nImageBar=1\nWhereBar=1\n"
                               "[FileList]\nViewStyle=1\n");
  const std::string image = testsupport::FixtureImage("fat/fat16.img");
  QVERIFY(!image.empty());
  QVERIFY(program.Start("dsk_file " + image));
  QVERIFY(program.WaitShown());
  fMain->resize(1180, 760);
  fMain->activateWindow();
  TModalWatchdog watchdog;
  TfrFileList* list = fMain->frFileList;
  QVERIFY(list != nullptr);
  QTreeWidget* tree = fMain->tvFolders;
  QTreeWidgetItem* volume = nullptr;
  QVERIFY2(e2e::WaitFor([&] {
             QTreeWidgetItem* mounted = e2e::FindNodeByData(tree, ndMounted);
             volume = mounted != nullptr && mounted->childCount() == 1 ? mounted->child(0) : nullptr;
             return volume != nullptr;
           }),
           "the image of the command line shows under the mounted group");
  const int drive = Drives.Count() - 1;
  QVERIFY(Drives.IsMounted(drive));
  const int rootFile = volume->data(0, TQtTreeView::kDataRole).toInt();
  auto action = [](const char* name) {
    QAction* a = fMain->Action(name);
    if (a == nullptr) qFatal("no action %s", name);
    return a;
  };

  // The menus and the tool bar band, as the user first sees them.
  e2e::TProgramHarness::Screenshot("main-toolbar", fMain->pnPanels);
  const std::pair<QMenu*, const char*> menus[] = {{fMain->miFile, "menu-file"},
                                                  {fMain->miEdit, "menu-edit"},
                                                  {fMain->miView, "menu-view"},
                                                  {fMain->miService, "menu-service"},
                                                  {fMain->miHelp, "menu-help"}};
  for (const auto& [menu, name] : menus) {
    fMain->menuBar()->setActiveAction(menu->menuAction());
    QVERIFY2(e2e::WaitFor([m = menu] { return m->isVisible(); }, 5000), name);
    ShootMenu(name, {menu});
    ClosePopups();
  }
  QVERIFY(e2e::WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000));

  // ---- Master on the tool bar: the analysis wizard analyses the image ----
  // While the analysis runs, the commands that would disturb it are unavailable: a look at every step
  // of the engine's message pump.
  struct TRule {
    const char* Action;
    bool Visible;  // checks visibility, else enabled state
    bool Expected;
  };
  const TRule duringAnalysis[] = {
      {"actStopAnalyse", true, true},      {"actMaster", false, true},  // the wizard itself shows
      {"actReopen", true, false},          {"actFoldersReopen", true, false},
      {"actFindPartitions", false, false}, {"actFoldersFindPartitions", true, false},
      {"actCreateImage", false, false},    {"actFoldersCreateImage", true, false},
      {"actMountImage", false, false},     {"actFoldersMountImage", true, false},
      {"actUnmountImage", false, false},   {"actCloseDisk", true, false},
      {"actFoldersCloseDisk", true, false}, {"actHexViewer", false, false},
      {"actFoldersHexViewer", true, false}};
  QStringList wrongDuringAnalysis;
  bool analysisLooked = false;
  int wizardStep = 0;
  bool acting = false;
  auto master = [&] {
    TfAnalyseMaster* w = AnalyseMaster();
    if (w == nullptr || !w->isVisible() || acting) return;
    if (w->IsRunning()) {
      if (!analysisLooked && CanAnalyse) {
        analysisLooked = true;
        for (const TRule& rule : duringAnalysis) {
          QAction* a = fMain->Action(rule.Action);
          const bool value = rule.Visible ? a->isVisible() : a->isEnabled();
          if (value != rule.Expected)
            wrongDuringAnalysis << QString("%1 %2 %3").arg(rule.Action, rule.Visible ? "visible" : "enabled",
                                                           value ? "true" : "false");
        }
        e2e::TProgramHarness::Screenshot("main-actions_analysing");
      }
      return;
    }
    acting = true;
    if (wizardStep == 0 && w->ActivePage() == mpWelcome) {
      e2e::TProgramHarness::Screenshot("main-actions_master_welcome", w);
      wizardStep = 1;
      w->NextClick();
    } else if (wizardStep == 1 && w->ActivePage() == mpChooseDrive) {
      w->frmMasterChooseDrive->SelectDriveItem(drive);
      wizardStep = 2;
      w->NextClick();
    } else if (wizardStep == 2 && w->ActivePage() == mpAnalyseType) {
      wizardStep = 3;
      acting = false;
      w->NextClick();  // the analysis runs inside
      acting = true;
    } else if (wizardStep == 3 && w->ActivePage() == mpFinish) {
      wizardStep = 4;
      w->NextClick();
    }
    acting = false;
  };
  testsupport::ScriptedUser masterUser(master, 50);
  const auto pump = PumpEventsHook;
  PumpEventsHook = [&pump, &master] {
    if (pump) pump();
    master();
  };
  QWidget* masterButton = ToolButton(fMain->tbStandardButtons, action("actMaster"));
  QVERIFY2(masterButton != nullptr && masterButton->isVisible(), "Master is on the tool bar");
  QTest::mouseClick(masterButton, Qt::LeftButton);
  QVERIFY2(e2e::WaitFor([&] { return wizardStep == 4 && AnalyseMaster() == nullptr; }, kStepMs),
           qPrintable(QString("the analysis wizard from Master stopped at step %1 %2")
                          .arg(wizardStep)
                          .arg(watchdog.Failure())));
  masterUser.Stop();
  PumpEventsHook = pump;
  QVERIFY2(analysisLooked, "the analysis was seen running");
  QVERIFY2(wrongDuringAnalysis.isEmpty(), qPrintable("during the analysis: " + wrongDuringAnalysis.join("; ")));
  QVERIFY(!CanAnalyse);
  QVERIFY(Drives.List[static_cast<size_t>(drive)].Analysed != TAnalyseInformation::aiNone);

  // The user clicks the volume in the tree: its root folder is listed.
  QVERIFY(e2e::WaitFor([&] { return e2e::FindNodeByData(tree, rootFile) != nullptr; }));
  volume = e2e::FindNodeByData(tree, rootFile);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, NodeCentre(tree, volume));
  auto entry = [&](int parent, const char* name) {
    const int64_t cluster = parent < 0 ? fcRootDir : Files.List[static_cast<size_t>(parent)].FileInfo.FirstCluster;
    return testsupport::FindFileEntry(drive, cluster, name);
  };
  const int hello = entry(-1, "hello.txt");
  const int gone = entry(-1, "Root Deleted File.txt");  // a deleted file, what users come for
  const int docs = entry(-1, "docs");
  const int readme = docs >= 0 ? entry(docs, "readme.md") : -1;
  const int notes = docs >= 0 ? entry(docs, "notes") : -1;
  const int deep = notes >= 0 ? entry(notes, "deep.txt") : -1;
  QVERIFY(hello >= 0 && gone >= 0 && readme >= 0 && deep >= 0);
  QVERIFY(Files.List[static_cast<size_t>(gone)].FileInfo.blnDeleted);
  QVERIFY2(e2e::WaitFor([&] {
             return ViewCategory == TViewCategory::vcFiles && list->Model()->RowOfFile(hello) >= 0 &&
                    list->Model()->RowOfFile(docs) >= 0 && list->Model()->RowOfFile(gone) >= 0;
           }),
           "a click on the volume lists its root folder");
  QWidget* listArea = list->ListView()->viewport();
  auto clickFile = [&](int64_t file) {
    QTest::mouseClick(listArea, Qt::LeftButton, {}, RowCentre(list, file));
    return e2e::WaitFor([&] {
      const std::vector<int64_t> selected = list->GetSelectedFiles();
      return selected.size() == 1 && selected.front() == file && action("actRecovery")->isEnabled();
    }, 5000);
  };

  // ---- Recovery: every way in opens the wizard, which saves what the reader gives ----
  auto bytes = [](int n) { return testsupport::ReadFoundFile(n); };
  struct TWay {
    const char* Name;
    std::function<bool(QString& why)> Do;  // selects and acts as the user does
    TRecoverySender Sender;
    std::vector<int> Saved;  // files expected in the target (by name, anywhere below it)
  };
  const TWay ways[] = {
      {"toolbar",
       [&](QString& why) {
         if (!clickFile(hello)) return (why = "a click selects hello.txt", false);
         QWidget* button = ToolButton(fMain->tbStandardButtons, action("actRecovery"));
         if (button == nullptr || !button->isVisible()) return (why = "Recovery is on the tool bar", false);
         QTest::mouseClick(button, Qt::LeftButton);
         return true;
       },
       TRecoverySender::rsFiles,
       {hello}},
      {"list-popup",
       [&](QString& why) {
         if (!clickFile(docs)) return (why = "a click selects the docs folder", false);
         RightClick(listArea, RowCentre(list, docs));
         QMenu* menu = WaitPopup();
         if (menu != nullptr) ShootMenu("menu-list", {menu});
         const bool clicked = ClickInMenu(menu, action("actRecovery"), why);
         ClosePopups();
         return clicked;
       },
       TRecoverySender::rsFiles,
       {readme, deep}},
      {"double-click",
       [&](QString& why) {
         list->ListView()->clearSelection();
         const QPoint at = RowCentre(list, gone);
         if (at.isNull()) return (why = "the deleted file is listed", false);
         // A double-click as the window system delivers it: press, release, double-click, release.
         QTest::mouseClick(listArea, Qt::LeftButton, {}, at);
         QTest::mouseDClick(listArea, Qt::LeftButton, {}, at);
         QTest::mouseRelease(listArea, Qt::LeftButton, {}, at);
         return true;
       },
       TRecoverySender::rsFiles,
       {gone}},
      {"tree-popup",
       [&](QString& why) {
         if (!volume->isExpanded()) volume->setExpanded(true);
         QTreeWidgetItem* folder = e2e::FindNodeByData(tree, docs);
         if (folder == nullptr) return (why = "docs shows in the tree", false);
         RightClick(tree->viewport(), NodeCentre(tree, folder));
         QMenu* menu = WaitPopup();
         if (menu != nullptr) ShootMenu("menu-tree", {menu});
         const bool clicked = ClickInMenu(menu, action("actFoldersRecovery"), why);
         ClosePopups();
         return clicked;
       },
       TRecoverySender::rsFolders,
       {readme, deep}},
  };
  for (const TWay& way : ways) {
    watchdog.Reset();
    const std::string target = program.Home + "/Recovered-" + way.Name;
    TRecoveryUser user(target, QString("main-actions_recovery_%1").arg(way.Name));
    QString why;
    const bool done = way.Do(why);
    QVERIFY2(done, qPrintable(QString("%1: %2").arg(way.Name, why)));
    QVERIFY2(e2e::WaitFor([&] { return user.Finished || !user.Failure.isEmpty() || !watchdog.Failure().isEmpty(); },
                          user.Opened ? kStepMs : 5000),
             qPrintable(QString("%1: the recovery wizard %2").arg(way.Name, user.Opened ? "did not finish" : "did not open")));
    QVERIFY2(user.Failure.isEmpty(), qPrintable(QString("%1: %2").arg(way.Name, user.Failure)));
    QVERIFY2(watchdog.Failure().isEmpty(), qPrintable(QString("%1: %2").arg(way.Name, watchdog.Failure())));
    QVERIFY2(e2e::WaitFor([] { return RecoveryMaster() == nullptr && !CanSaveFiles; }, 5000),
             qPrintable(QString("%1: the wizard closed and the save status dropped").arg(way.Name)));
    QVERIFY2(user.Sender == way.Sender, way.Name);
    const std::map<std::string, std::string> saved = SavedFiles(target);
    for (int n : way.Saved) {
      const std::string name = Files.List[static_cast<size_t>(n)].FileInfo.strName;
      const auto it = saved.find(name);
      QVERIFY2(it != saved.end(), qPrintable(QString("%1: %2 saved; the target holds %3")
                                                 .arg(way.Name, QString::fromStdString(name), Names(saved))));
      QVERIFY(!bytes(n).empty());
      QVERIFY2(it->second == bytes(n), qPrintable(QString("%1: %2 has the reader's bytes")
                                                     .arg(way.Name, QString::fromStdString(name))));
    }
  }

  // ---- Unmount Image on the image bar: asked first; declined keeps the image, accepted removes it ----
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, NodeCentre(tree, volume));
  QVERIFY2(e2e::WaitFor([&] { return Drives.Current == drive && action("actUnmountImage")->isEnabled(); }, 5000),
           "Unmount Image is available with the image's folder shown");
  QWidget* unmount = ToolButton(fMain->tbImage, action("actUnmountImage"));
  QVERIFY2(unmount != nullptr && unmount->isVisible(), "Unmount Image is on the image bar");
  const QString caption = QString::fromStdString(Drives.List[static_cast<size_t>(drive)].Caption);
  for (const bool confirm : {false, true}) {
    watchdog.Reset();
    QString question;
    QMessageBox::StandardButtons buttons;
    testsupport::ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
      if (!question.isEmpty()) return;
      question = box->text();
      buttons = box->standardButtons();
      e2e::TProgramHarness::Screenshot(confirm ? "main-actions_unmount_question" : "main-actions_unmount_declined",
                                       box);
      QAbstractButton* button = box->button(confirm ? QMessageBox::Ok : QMessageBox::Cancel);
      if (button != nullptr) button->click();
      else box->reject();
    });
    QTest::mouseClick(unmount, Qt::LeftButton);
    QVERIFY2(e2e::WaitFor([&] { return !question.isEmpty() && QApplication::activeModalWidget() == nullptr; }, 5000),
             qPrintable("Unmount Image asks first " + watchdog.Failure()));
    answer.Stop();
    QVERIFY2(question.contains(caption), qPrintable(question));
    QVERIFY2(buttons == (QMessageBox::Ok | QMessageBox::Cancel), "the question offers OK and Cancel");
    if (!confirm) {
      QVERIFY2(Drives.Count() == drive + 1 && Drives.IsMounted(drive), "declined, the image stays");
      QVERIFY(e2e::FindNodeByData(tree, rootFile) != nullptr);
    }
  }
  QVERIFY2(e2e::WaitFor([&] {
             QTreeWidgetItem* mounted = e2e::FindNodeByData(tree, ndMounted);
             return Drives.Count() == drive && (mounted == nullptr || mounted->childCount() == 0);
           }, 5000),
           "accepted, the image is gone from the drives and the tree");
  e2e::TProgramHarness::Screenshot("main-actions_unmounted");

  // ---- View > Panels: the bars switched off there stay off after a restart ----
  // The where bar is offered since the analysis.
  QVERIFY2(e2e::WaitFor([] {
             return fMain->tbFindFile->isVisible() && fMain->tbImage->isVisible() && fMain->tbWhere->isVisible();
           }, 5000),
           "the three bars show");
  QVERIFY(action("actFindFileBar")->isChecked() && action("actImageBar")->isChecked() &&
          action("actWhereBar")->isChecked());
  for (const char* name : {"actFindFileBar", "actImageBar", "actWhereBar"}) {
    fMain->menuBar()->setActiveAction(fMain->miView->menuAction());
    QVERIFY2(e2e::WaitFor([] { return fMain->miView->isVisible(); }, 5000), "View opens");
    QTest::mouseClick(fMain->miView, Qt::LeftButton, {},
                      fMain->miView->actionGeometry(fMain->miPanels->menuAction()).center());
    QVERIFY2(e2e::WaitFor([] { return fMain->miPanels->isVisible(); }, 5000), "View > Panels opens");
    if (std::string(name) == "actFindFileBar") ShootMenu("menu-view-panels", {fMain->miView, fMain->miPanels});
    QString why;
    QVERIFY2(ClickInMenu(fMain->miPanels, action(name), why), qPrintable(why));
    QVERIFY(e2e::WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000));
    QVERIFY2(!action(name)->isChecked(), name);
  }
  QVERIFY(!fMain->tbFindFile->isVisible() && !fMain->tbImage->isVisible() && !fMain->tbWhere->isVisible());
  e2e::TProgramHarness::Screenshot("main-actions_bars_off", fMain->pnPanels);

  QVERIFY2(program.Close(true), "closing asks");
  program.Finish();
  const std::string saved = program.SettingsText();
  for (const char* line : {"FindFileBar=0", "ImageBar=0", "WhereBar=0"})
    QVERIFY2(saved.find(line) != std::string::npos, line);

  // Started again from Settings.ini alone.
  Settings = TSettings{};
  QVERIFY(program.Start());
  QVERIFY(program.WaitShown());
  QVERIFY2(!action("actFindFileBar")->isChecked() && !action("actImageBar")->isChecked(),
           "the bar commands show the bars off");
  QVERIFY2(!fMain->tbFindFile->isVisible() && !fMain->tbImage->isVisible() && !fMain->tbWhere->isVisible(),
           "the bars stay off after a restart");
  QVERIFY(!Settings.Main.WhereBar);
  QVERIFY(fMain->tbStandardButtons->isVisible());
  e2e::TProgramHarness::Screenshot("main-actions_restarted");
  QVERIFY(program.Close(true));
  program.Finish();
}

QTEST_MAIN(MainActionsE2E)
#include "main_actions_e2e.moc"
