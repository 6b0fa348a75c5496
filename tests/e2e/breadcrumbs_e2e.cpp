// End to end on a real display: a FAT volume with the folders a/b/c/d/e is mounted from the command line
// and analysed; the user walks down to e. The breadcrumb bar shows the path; the drop-down of a crumb
// lists its subfolders with the next crumb of the path in bold; a tree path typed into the bar plus Enter
// goes there; a click on a crumb's text goes up to it. Narrowing the window hides crumbs from the root side
// and shows the overflow symbol. The keyboard reaches the crumbs through the window's key routing.
// Pictures (the whole window): build/screens/breadcrumbs-wide.png, breadcrumbs-dropdown.png,
// breadcrumbs-narrow.png and breadcrumbs-edit.png (edit mode with the path list open).
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QtTest>

#include "engine/core/folders.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/frames/breadcrumbs.h"
#include "ui/main/frames/file_list.h"

using namespace e2e;

namespace {

QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& name) {
  for (int i = 0; parent != nullptr && i < parent->childCount(); ++i)
    if (parent->child(i)->text(0).compare(name, Qt::CaseInsensitive) == 0) return parent->child(i);
  return nullptr;
}

bool ListShows(TfrFileList* list, const QString& name) {
  for (int r = 0; r < list->Model()->rowCount(); ++r)
    if (list->Model()->index(r, 0).data().toString().trimmed().compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// A picture of the window with `popups` drawn where they show over it.
void ShootWithPopups(const QString& name, std::initializer_list<QWidget*> popups) {
  QTest::qWait(200);
  QPixmap picture = fMain->grab();
  QPainter painter(&picture);
  const QPoint origin = fMain->mapToGlobal(QPoint(0, 0));
  for (QWidget* popup : popups)
    if (popup != nullptr && popup->isVisible())
      painter.drawPixmap(popup->mapToGlobal(QPoint(0, 0)) - origin, popup->grab());
  painter.end();
  const QString dir = QString(KESTROVA_SOURCE_DIR) + "/build/screens";
  QDir().mkpath(dir);
  picture.save(dir + "/" + name + ".png");
}

// The captions of the crumbs that show, leading crumb left out.
QStringList ShownCrumbs(TfrBreadcrumbs* bar) {
  QStringList out;
  for (int i = 1; i < bar->CrumbCount(); ++i)
    if (bar->Crumb(i)->isVisible()) out << QString::fromStdString(bar->Crumb(i)->Caption());
  return out;
}

int CrumbIndex(TfrBreadcrumbs* bar, const char* caption) {
  for (int i = 1; i < bar->CrumbCount(); ++i)
    if (bar->Crumb(i)->Caption() == caption) return i;
  return -1;
}

}  // namespace

class BreadcrumbsE2E : public QObject {
  Q_OBJECT
 private slots:
  void walkDropDownTypeAndClick() {
    TProgramHarness harness("breadcrumbs", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n");
    const std::string image = testsupport::FixtureImage("fat/fat16.img");
    QVERIFY(!image.empty());
    QVERIFY(harness.Start("dsk_file " + image));
    QVERIFY(harness.WaitShown());
    fMain->resize(1180, 760);
    fMain->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fMain));
    TfrFileList* list = fMain->frFileList;
    TfrBreadcrumbs* bar = fMain->frBreadcrumbs;
    QVERIFY(list != nullptr && bar != nullptr);
    QVERIFY(bar->isVisible());
    QTreeWidget* tree = fMain->tvFolders;
    QTreeWidgetItem* drive = nullptr;
    QVERIFY(WaitFor([&] {
      QTreeWidgetItem* mounted = FindNodeByData(tree, ndMounted);
      drive = mounted != nullptr && mounted->childCount() == 1 ? mounted->child(0) : nullptr;
      return drive != nullptr;
    }));
    QVERIFY(Folders.AnalyseNode(TQtTreeView::Node(drive), false));
    QVERIFY(WaitFor([&] { return ChildNamed(drive, "a") != nullptr; }));

    // Down the path a/b/c/d/e, one click per folder in the tree.
    auto click = [&](QTreeWidgetItem* target) {
      tree->scrollToItem(target);
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(target).center());
      QTest::qWait(30);
    };
    QTreeWidgetItem* item = drive;
    click(item);
    QVERIFY(WaitFor([&] { return tree->currentItem() == drive && ListShows(list, "a"); }));
    std::map<std::string, QTreeWidgetItem*> nodes;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
      item->setExpanded(true);
      QTreeWidgetItem* next = nullptr;
      QVERIFY2(WaitFor([&] { return (next = ChildNamed(item, name)) != nullptr; }), name);
      click(next);
      QVERIFY2(WaitFor([&] { return tree->currentItem() == next; }), name);
      item = next;
      nodes[name] = item;
    }
    QVERIFY(WaitFor([&] { return ListShows(list, "leaf.txt"); }));

    // The crumbs show the path from the root down to e (after the deferred rebuild).
    QVERIFY(WaitFor([&] { return !bar->Path().empty() && bar->Path().back().Caption == "e"; }, 5000));
    QStringList expected;
    for (QTreeWidgetItem* p = nodes["e"]; p != nullptr; p = p->parent()) expected.prepend(p->text(0));
    QCOMPARE(ShownCrumbs(bar), expected);
    QCOMPARE(bar->Crumb(0)->CrumbType(), TCrumbType::ctArrow);
    QVERIFY(QString::fromStdString(bar->EditPath()).endsWith("a/b/c/d/e"));
    QVERIFY(TProgramHarness::Screenshot("breadcrumbs-wide"));

    // The drop-down of c lists its subfolders, d (the next crumb) in bold.
    const int c = CrumbIndex(bar, "c");
    QVERIFY(c > 0);
    TfrBreadcrumb* crumbC = bar->Crumb(c);
    QTest::mousePress(crumbC, Qt::LeftButton, {}, QPoint(crumbC->width() - 5, crumbC->height() / 2));
    QVERIFY(WaitFor([&] { return bar->pmMain->isVisible(); }, 5000));
    QStringList items;
    QString bold;
    for (QAction* a : bar->pmMain->actions()) {
      items << a->text();
      if (a->font().bold()) bold = a->text();
    }
    QVERIFY2(items.contains("d"), qPrintable(items.join(",")));
    QCOMPARE(bold, QString("d"));
    QCOMPARE(items.size(), nodes["c"]->childCount());
    ShootWithPopups("breadcrumbs-dropdown", {bar->pmMain});
    bar->pmMain->close();
    QVERIFY(WaitFor([&] { return !bar->pmMain->isVisible(); }, 5000));

    // A tree path typed into the bar plus Enter goes there.
    const QString pathE = QString::fromStdString(bar->EditPath());
    const QString pathC = pathE.left(pathE.size() - QString("/d/e").size());
    QTest::mouseClick(bar->pnObjects, Qt::LeftButton, {}, QPoint(bar->pnObjects->width() - 20, 8));
    QVERIFY(bar->EditMode());
    QCOMPARE(bar->cbMain->currentText(), pathE);
    bar->cbMain->lineEdit()->selectAll();
    QTest::keyClicks(bar->cbMain->lineEdit(), pathC);
    QTest::keyClick(bar->cbMain->lineEdit(), Qt::Key_Return);
    QVERIFY(WaitFor([&] { return tree->currentItem() == nodes["c"] && ListShows(list, "d"); }));
    QVERIFY(!bar->EditMode());
    QVERIFY(WaitFor([&] { return bar->Path().back().Caption == "c"; }, 5000));

    // A click on a crumb's text goes up to it.
    const int a = CrumbIndex(bar, "a");
    QVERIFY(a > 0);
    QTest::mouseClick(bar->Crumb(a), Qt::LeftButton, {}, QPoint(4, bar->Crumb(a)->height() / 2));
    QVERIFY(WaitFor([&] { return tree->currentItem() == nodes["a"] && ListShows(list, "b"); }));
    QVERIFY(WaitFor([&] { return bar->Path().back().Caption == "a"; }, 5000));

    // Back down to e in the tree; the path list has kept every place shown.
    QVERIFY(bar->PathList().Entries().size() >= 3);
    click(nodes["e"]);
    QVERIFY(WaitFor([&] { return tree->currentItem() == nodes["e"] && ListShows(list, "leaf.txt"); }));
    QVERIFY(WaitFor([&] { return bar->Path().back().Caption == "e"; }, 5000));

    // Narrowed until the overflow symbol shows: crumbs hide from the root side, e stays. (At the window's
    // minimum width of 800 pixels this short path still just fits: the test lets the window go narrower.)
    const QSize minimum = fMain->minimumSize();
    fMain->setMinimumSize(300, minimum.height());
    for (int width = 900; width >= 300 && bar->Crumb(0)->CrumbType() != TCrumbType::ctBack; width -= 40) {
      fMain->resize(width, 760);
      QTest::qWait(60);
    }
    QCOMPARE(bar->Crumb(0)->CrumbType(), TCrumbType::ctBack);
    QVERIFY(!bar->Crumb(1)->isVisible());
    QVERIFY(bar->Crumb(bar->CrumbCount() - 1)->isVisible());
    QCOMPARE(ShownCrumbs(bar).last(), QString("e"));
    QVERIFY(TProgramHarness::Screenshot("breadcrumbs-narrow"));
    // Its drop-down lists the hidden places, deepest first, before the top level.
    bar->CrumbArrowDown(bar->Crumb(0));
    QVERIFY(WaitFor([&] { return bar->pmMain->isVisible(); }, 5000));
    int lastHidden = 1;
    while (lastHidden + 1 < bar->CrumbCount() && !bar->Crumb(lastHidden + 1)->isVisible()) ++lastHidden;
    QCOMPARE(bar->pmMain->actions().first()->text(),
             QString::fromStdString(bar->Crumb(lastHidden)->Caption()));
    bar->pmMain->close();
    QVERIFY(WaitFor([&] { return !bar->pmMain->isVisible(); }, 5000));

    // Edit mode with the path list open.
    fMain->setMinimumSize(minimum);
    fMain->resize(1180, 760);
    QTest::qWait(100);
    bar->sbDropDown->click();
    QVERIFY(bar->EditMode());
    QAbstractItemView* view = bar->cbMain->view();
    QVERIFY(WaitFor([&] { return view->isVisible(); }, 5000));
    QVERIFY(bar->cbMain->count() >= 3);
    QCOMPARE(bar->cbMain->itemText(0), pathE);
    ShootWithPopups("breadcrumbs-edit", {view->window()});
    // The arrow keys move through the list without going anywhere.
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::qWait(100);
    QCOMPARE(tree->currentItem(), nodes["e"]);
    QTest::keyClick(view, Qt::Key_Escape);
    QVERIFY(WaitFor([&] { return !view->isVisible(); }, 5000));
    QCOMPARE(bar->cbMain->currentText(), pathE);
    QTest::keyClick(bar->cbMain->lineEdit(), Qt::Key_Escape);
    QVERIFY(!bar->EditMode());

    // By keyboard, through the window's key routing: Shift+Tab from the tree enters the bar at its
    // leading crumb; Left wraps to e (no arrow: it has no subfolders) and on to d; Down opens d's
    // drop-down with e in bold; Enter on d goes there.
    auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
      QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : fMain, k, modifiers);
      QTest::qWait(30);
    };
    tree->setFocus();
    QVERIFY(WaitFor([&] { return tree->hasFocus(); }, 5000));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(WaitFor([&] { return bar->hasFocus(); }, 5000));
    QCOMPARE(bar->FocusedCrumb(), 0);
    QCOMPARE(bar->Crumb(0)->CrumbState(), TCrumbState::csHot);
    key(Qt::Key_Left);
    QCOMPARE(bar->FocusedCrumb(), bar->CrumbCount() - 1);
    QCOMPARE(bar->Crumb(bar->CrumbCount() - 1)->CrumbType(), TCrumbType::ctText);
    key(Qt::Key_Down);
    QTest::qWait(100);
    QVERIFY(!bar->pmMain->isVisible());
    key(Qt::Key_Left);
    QCOMPARE(bar->Crumb(bar->FocusedCrumb())->Caption(), std::string("d"));
    key(Qt::Key_Down);
    QVERIFY(WaitFor([&] { return bar->pmMain->isVisible(); }, 5000));
    QCOMPARE(bar->pmMain->actions().size(), 1);
    QCOMPARE(bar->pmMain->actions().first()->text(), QString("e"));
    QVERIFY(bar->pmMain->actions().first()->font().bold());
    bar->pmMain->close();
    QVERIFY(WaitFor([&] { return !bar->pmMain->isVisible(); }, 5000));
    QVERIFY(WaitFor([&] { return bar->hasFocus(); }, 5000));
    key(Qt::Key_Return);
    QVERIFY(WaitFor([&] { return tree->currentItem() == nodes["d"] && ListShows(list, "e"); }));

    harness.Close();
  }
};

QTEST_MAIN(BreadcrumbsE2E)
#include "breadcrumbs_e2e.moc"
