// End to end on a real display: a FAT volume with the folders a/b/c/d/e is mounted from the command line
// and analysed; the user walks down to e, opens the "Last pages" drop-down (and closes it with a second
// press on its button, which does not reopen it), goes back and forward with Alt+Left and Alt+Right and
// up with Alt+Up; View > Language switches to a pseudo language at run time, and the window shows the
// same folder with every caption in the new language and the same history. Tab and Shift+Tab leave a
// stand-in of the disk map's rows in one step. Pictures: build/screens/history-menu.png and
// build/screens/language-switched.png.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "foundation/language.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/navigation.h"
#include "ui/main/main_routing.h"

using namespace e2e;

namespace {

const std::string kPrefix = "ǷS ";

// Every value of a language file prefixed; references to other entries stay references.
void WritePseudo(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (!line.empty() && line[0] != '[' && line[0] != ';' && eq != std::string::npos && eq + 1 < line.size() &&
        line[eq + 1] != '@')
      line = line.substr(0, eq + 1) + kPrefix + line.substr(eq + 1);
    out << line << "\n";
  }
}

QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& name) {
  for (int i = 0; parent != nullptr && i < parent->childCount(); ++i)
    if (parent->child(i)->text(0).compare(name, Qt::CaseInsensitive) == 0) return parent->child(i);
  return nullptr;
}

bool ListShows(TfrFileList* list, const QString& name) { return e2e::RowNamed(list, name, Qt::CaseInsensitive) >= 0; }

// A picture of the window with `menus` open over it, drawn where they show.
void ShootWithMenus(const QString& name, std::initializer_list<QMenu*> menus) {
  e2e::TProgramHarness::ScreenshotWithMenus(name, menus);
}

// The key as the window system delivers it to the focused control.
void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : fMain;
  QTest::keyClick(target, key, modifiers);
  QTest::qWait(30);
}

}  // namespace

class LanguageHistoryE2E : public QObject {
  Q_OBJECT
 private slots:
  void walkSwitchAndTab() {
    TProgramHarness harness("language-history", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n");
    WritePseudo(harness.ProgramFolder + "Language/English.lng", harness.ProgramFolder + "Language/Pseudo.lng");
    WritePseudo(harness.ProgramFolder + "Language/Common/English.lng",
                harness.ProgramFolder + "Language/Common/Pseudo.lng");
    const std::string image = testsupport::FixtureImage("fat/fat16.img");
    QVERIFY(!image.empty());
    QVERIFY(harness.Start("dsk_file " + image));
    QVERIFY(harness.WaitShown());
    fMain->resize(1180, 760);
    fMain->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fMain));
    TfrFileList* list = fMain->frFileList;
    TfrNavigation* nav = fMain->frNavigation;
    QVERIFY(list != nullptr && nav != nullptr);
    QVERIFY(nav->isVisible());
    QTreeWidget* tree = fMain->tvFolders;
    QTreeWidgetItem* drive = nullptr;
    QVERIFY(WaitFor([&] {
      QTreeWidgetItem* mounted = FindNodeByData(tree, ndMounted);
      drive = mounted != nullptr && mounted->childCount() == 1 ? mounted->child(0) : nullptr;
      return drive != nullptr;
    }));
    QVERIFY(Folders.AnalyseNode(TQtTreeView::Node(drive), false));
    QVERIFY(WaitFor([&] { return ChildNamed(drive, "a") != nullptr; }));

    // Down the path a/b/c/d/e, one click per folder.
    QTreeWidgetItem* item = drive;
    auto click = [&](QTreeWidgetItem* target) {
      tree->scrollToItem(target);
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(target).center());
      QTest::qWait(30);
    };
    click(item);
    QVERIFY(WaitFor([&] { return tree->currentItem() == drive && ListShows(list, "a"); }));
    std::vector<QTreeWidgetItem*> path{drive};
    for (const char* name : {"a", "b", "c", "d", "e"}) {
      item->setExpanded(true);
      QTreeWidgetItem* next = nullptr;
      QVERIFY2(WaitFor([&] { return (next = ChildNamed(item, name)) != nullptr; }), name);
      click(next);
      QVERIFY2(WaitFor([&] { return tree->currentItem() == next; }), name);
      item = next;
      path.push_back(item);
    }
    QVERIFY(WaitFor([&] { return ListShows(list, "leaf.txt"); }));
    const int visits = nav->History().Count();
    QVERIFY2(visits >= 6, qPrintable(QString::number(visits)));
    QCOMPARE(nav->History().Current(), visits - 1);
    QVERIFY(nav->imgBack->isEnabled() && !nav->imgForward->isEnabled() && nav->imgUp->isEnabled());
    QVERIFY(nav->imgUp->toolTip().contains("d"));

    // "Last pages": the drop-down opens under the address bar, newest first, the current place checked.
    QTest::mousePress(nav->imgRecent, Qt::LeftButton);
    QVERIFY(WaitFor([&] { return nav->pmMain->isVisible(); }, 5000));
    QCOMPARE(nav->pmMain->actions().first()->text(), QString("e"));
    QVERIFY(nav->pmMain->actions().first()->isChecked());
    ShootWithMenus("history-menu", {nav->pmMain});
    // A press on its own button closes it and does not open it again.
    const QPoint button = nav->imgRecent->mapToGlobal(nav->imgRecent->rect().center());
    QTest::mousePress(nav->pmMain, Qt::LeftButton, {}, nav->pmMain->mapFromGlobal(button));
    QTest::mouseRelease(nav->pmMain, Qt::LeftButton, {}, nav->pmMain->mapFromGlobal(button));
    QVERIFY(WaitFor([&] { return !nav->pmMain->isVisible(); }, 5000));
    QTest::mousePress(nav->imgRecent, Qt::LeftButton);  // the same click, if the window system passes it on
    QTest::mouseRelease(nav->imgRecent, Qt::LeftButton);
    QTest::qWait(50);
    QVERIFY(!nav->pmMain->isVisible());

    // Alt+Left twice: back to c; Alt+Right: forward to d; Alt+Up: up to c, which drops the way forward.
    list->SetFocusEx();
    Key(Qt::Key_Left, Qt::AltModifier);
    QVERIFY(WaitFor([&] { return tree->currentItem() == path[4]; }));
    Key(Qt::Key_Left, Qt::AltModifier);
    QVERIFY(WaitFor([&] { return tree->currentItem() == path[3] && ListShows(list, "d"); }));
    QCOMPARE(nav->History().Current(), visits - 3);
    QVERIFY(nav->imgForward->isEnabled());
    Key(Qt::Key_Right, Qt::AltModifier);
    QVERIFY(WaitFor([&] { return tree->currentItem() == path[4] && ListShows(list, "e"); }));
    QCOMPARE(nav->History().Current(), visits - 2);
    QCOMPARE(nav->History().Count(), visits);
    Key(Qt::Key_Up, Qt::AltModifier);
    QVERIFY(WaitFor([&] { return tree->currentItem() == path[3]; }));
    // ... a, b, c, d, c: e is gone from the history.
    QCOMPARE(nav->History().Count(), visits);
    QCOMPARE(nav->History().Current(), visits - 1);
    QCOMPARE(nav->History().Elements().back().Caption, std::string("c"));
    QCOMPARE(nav->History().Elements()[static_cast<size_t>(visits - 2)].Caption, std::string("d"));
    QVERIFY(!nav->imgForward->isEnabled());
    // Backspace in the list goes back, like Back.
    list->SetFocusEx();
    Key(Qt::Key_Backspace);
    QVERIFY(WaitFor([&] { return tree->currentItem() == path[4]; }));

    // View > Language > Pseudo, by the menus.
    const std::vector<TNavData> before = [&] {
      std::vector<TNavData> out;
      for (const TNavElement& e : nav->History().Elements()) out.push_back(e.Data);
      return out;
    }();
    const int current = nav->History().Current();
    fMain->menuBar()->setActiveAction(fMain->miView->menuAction());
    QVERIFY(WaitFor([] { return fMain->miView->isVisible(); }, 5000));
    fMain->miView->setActiveAction(fMain->miLanguage->menuAction());
    QVERIFY(WaitFor([] { return fMain->miLanguage->isVisible(); }, 5000));
    QAction* pseudo = nullptr;
    for (QAction* a : fMain->miLanguage->actions())
      if (a->data().toString() == "Pseudo") pseudo = a;
    QVERIFY(pseudo != nullptr);
    QTest::mouseClick(fMain->miLanguage, Qt::LeftButton, {}, fMain->miLanguage->actionGeometry(pseudo).center());
    QVERIFY(WaitFor([] { return fMain->miFile->title().startsWith(QString::fromStdString(kPrefix)); }));
    QVERIFY(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000));
    for (QMenu* m : {fMain->miEdit, fMain->miView, fMain->miNavigation, fMain->miLanguage, fMain->miHelp})
      QVERIFY2(m->title().startsWith(QString::fromStdString(kPrefix)), qPrintable(m->title()));
    QVERIFY(nav->actBack->text().startsWith(QString::fromStdString(kPrefix)));
    QVERIFY(list->Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().startsWith(
        QString::fromStdString(kPrefix)));
    QVERIFY(fMain->frStatusBar != nullptr);
    // The same folder, the same history.
    QCOMPARE(tree->currentItem(), path[4]);
    QVERIFY(ListShows(list, "e"));
    std::vector<TNavData> after;
    for (const TNavElement& e : nav->History().Elements()) after.push_back(e.Data);
    QCOMPARE(after, before);
    QCOMPARE(nav->History().Current(), current);
    QTest::qWait(100);
    QVERIFY(TProgramHarness::Screenshot("language-switched"));
    // Back still walks the same places.
    Key(Qt::Key_Left, Qt::AltModifier);
    QVERIFY(WaitFor([&] { return tree->currentItem() == path[3]; }));

    // Tab and Shift+Tab leave the disk map's rows in one step (a stand-in of three row grids).
    auto* map = new QWidget;
    auto* rows = new QVBoxLayout(map);
    std::vector<QTableWidget*> grids;
    for (int i = 0; i < 3; ++i) {
      auto* grid = new QTableWidget(1, 4, map);
      grid->setObjectName(QString("row%1").arg(i));
      MarkDiskMapRowGrid(grid);
      rows->addWidget(grid);
      grids.push_back(grid);
    }
    fMain->SetFrame(TMainFrame::mfDiskManager, map);
    fMain->Frame(TMainFrame::mfFileList)->hide();
    map->show();
    QTest::qWait(50);
    // Where plain focus chain walking would land outside the rows, both ways.
    auto outside = [&](QWidget* from, bool forward) {
      QWidget* w = from;
      do w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
      while (w != from && (IsDiskMapRowGrid(w) || !w->isVisible() || !w->isEnabled() ||
                           (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || w->focusProxy() != nullptr));
      return w;
    };
    grids[1]->setFocus(Qt::OtherFocusReason);
    QVERIFY(WaitFor([&] { return QApplication::focusWidget() == grids[1]; }, 5000));
    Key(Qt::Key_Tab);
    QWidget* afterTab = QApplication::focusWidget();
    QVERIFY2(afterTab != nullptr && !IsDiskMapRowGrid(afterTab) && !map->isAncestorOf(afterTab),
             afterTab != nullptr ? afterTab->metaObject()->className() : "none");
    QCOMPARE(afterTab, outside(grids[2], true));
    grids[1]->setFocus(Qt::OtherFocusReason);
    QVERIFY(WaitFor([&] { return QApplication::focusWidget() == grids[1]; }, 5000));
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    QWidget* afterBacktab = QApplication::focusWidget();
    QVERIFY(afterBacktab != nullptr && !IsDiskMapRowGrid(afterBacktab) && !map->isAncestorOf(afterBacktab));
    QCOMPARE(afterBacktab, outside(grids[0], false));
    // Elsewhere Tab does what it always does.
    QTest::keyClick(afterBacktab, Qt::Key_Tab);
    QTest::qWait(30);
    QVERIFY(QApplication::focusWidget() != afterBacktab);

    harness.Close();
  }
};

QTEST_MAIN(LanguageHistoryE2E)
#include "language_history_e2e.moc"
