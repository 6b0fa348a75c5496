// The owner-drawn list view on a real model: only visible rows are asked for, even with a million rows;
// type-ahead on a scripted clock; Left/Right stay in their group; check boxes; groups and their headers;
// groups folded by a click on their header; usage bars cached per drive and width; column widths.
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QtTest>

#include "demo_model.h"
#include "foundation/language.h"
#include "foundation/ui/list_view.h"
#include "foundation/ui/system_icons.h"

class ListViewTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { CreateSharedIcons(); }

  void paintsOnlyVisibleRowsOfAMillion() {
    DemoModel model(1000000);
    TOwnerListView view;
    view.resize(600, 400);
    view.setModel(&model);
    for (TViewStyle style : {vsReport, vsIcon, vsSmallIcon, vsList, vsTile, vsThumbnail}) {
      view.SetViewStyle(style);
      model.calls = 0;
      model.maxRowAsked = -1;
      (void)view.grab();
      QVERIFY2(model.calls > 0 && model.calls < 5000, qPrintable(QString("style %1: %2 calls").arg(style).arg(model.calls)));
      QVERIFY(model.maxRowAsked < 2000);
    }
    // Scrolled to the end, the last row shows and is reachable.
    view.SetViewStyle(vsReport);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    model.maxRowAsked = -1;
    (void)view.grab();
    QCOMPARE(model.maxRowAsked, 999999);
    const QModelIndex last = model.index(999999, 0);
    QVERIFY(view.viewport()->rect().intersects(view.visualRect(last)));
    QCOMPARE(view.indexAt(view.visualRect(last).center()), last);
  }

  void aFoldedGroupOfAMillionCostsNothingToPaint() {
    DemoModel model(1000000, {1, 2});  // rows alternate between the groups
    TOwnerListView view;
    view.resize(600, 400);
    view.setModel(&model);
    view.SetViewStyle(vsIcon);
    view.AddListGroup(1, "Odd", true);
    view.AddListGroup(2, "Even", true);
    view.setCurrentIndex(model.index(2, 0));
    (void)view.grab();
    model.calls = 0;
    view.SetGroupCollapsed(1, true);
    QVERIFY2(model.calls < 5000, qPrintable(QString("%1 calls to fold").arg(model.calls)));
    QVERIFY(!view.currentIndex().isValid());
    QVERIFY(view.selectionModel()->selectedRows().isEmpty());
    model.calls = 0;
    (void)view.grab();
    QVERIFY2(model.calls > 0 && model.calls < 5000, qPrintable(QString("%1 calls to paint").arg(model.calls)));
    QCOMPARE(view.indexAt(view.visualRect(model.index(1, 0)).center()), model.index(1, 0));  // "Even" moved up
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    model.maxRowAsked = -1;
    (void)view.grab();
    QCOMPARE(model.maxRowAsked, 999999);
  }

  void typeAheadCyclesAndResetsAfterASecond() {
    DemoModel model(40);
    TOwnerListView view;
    view.resize(600, 400);
    view.setModel(&model);
    view.SetViewStyle(vsReport);
    int64_t now = 50000;
    view.SetClock([&]() { return now; });
    view.setCurrentIndex(model.index(0, 0));  // report0.jpg
    // Captions cycle through report, holiday, invoice, notes, scan, song, draft, budget.
    QTest::keyClick(&view, Qt::Key_S);
    QCOMPARE(view.currentIndex().row(), 4);  // scan4
    now += 100;
    QTest::keyClick(&view, Qt::Key_S);
    QCOMPARE(view.currentIndex().row(), 5);  // song5: the same letter goes on to the next
    now += 100;
    QTest::keyClick(&view, Qt::Key_S);
    QCOMPARE(view.currentIndex().row(), 12);  // scan12
    now += 100;
    QTest::keyClick(&view, Qt::Key_O);  // "so" within the pause: song13
    QCOMPARE(view.currentIndex().row(), 13);
    QCOMPARE(view.selectionModel()->selectedRows().size(), 1);
    now += 1000;  // a pause: "o" alone finds nothing, nothing moves
    QTest::keyClick(&view, Qt::Key_O);
    QCOMPARE(view.currentIndex().row(), 13);
    QCOMPARE(view.Navigation().Name, QString("o"));
    now += 1000;
    QTest::keyClick(&view, Qt::Key_B);  // budget15
    QCOMPARE(view.currentIndex().row(), 15);
    now += 50;
    QTest::keyClick(&view, Qt::Key_Escape);
    now += 50;
    QTest::keyClick(&view, Qt::Key_H);  // a new search right after Escape: holiday17
    QCOMPARE(view.currentIndex().row(), 17);
  }

  void leftAndRightStayInTheGroup() {
    DemoModel model(9, {10, 20, 10});  // rows 0,2,3,5,6,8 in group 10; 1,4,7 in group 20
    TOwnerListView view;
    view.resize(600, 400);
    view.setModel(&model);
    view.SetViewStyle(vsIcon);
    view.AddListGroup(10, "Ten", false);
    view.AddListGroup(20, "Twenty", false);
    view.setFocus();
    view.setCurrentIndex(model.index(6, 0));
    QTest::keyClick(&view, Qt::Key_Right);
    QCOMPARE(view.currentIndex().row(), 8);
    QTest::keyClick(&view, Qt::Key_Right);  // the group's last item: consumed, nothing moves
    QCOMPARE(view.currentIndex().row(), 8);
    view.setCurrentIndex(model.index(4, 0));
    QTest::keyClick(&view, Qt::Key_Left);
    QCOMPARE(view.currentIndex().row(), 1);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);  // extends the selection
    QCOMPARE(view.currentIndex().row(), 4);
    QCOMPARE(view.selectionModel()->selectedRows().size(), 2);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);  // focus only
    QCOMPARE(view.currentIndex().row(), 7);
    QVERIFY(!view.selectionModel()->isSelected(model.index(7, 0)));
    // Groups show in the order they were added, items by row inside them.
    QCOMPARE(view.RowOfVisual(0), 0);
    QCOMPARE(view.RowOfVisual(5), 8);
    QCOMPARE(view.RowOfVisual(6), 1);
    QVERIFY(view.visualRect(model.index(1, 0)).top() > view.visualRect(model.index(8, 0)).top());
  }

  void clickingAHeaderFoldsTheGroup() {
    // Rows 0,2,3,5,6,8 in group 10 (report0, invoice2, notes3, song5, draft6, report8), rows 1,4,7 in
    // group 20 (holiday1, scan4, budget7). Only group 10 folds.
    DemoModel model(9, {10, 20, 10});
    TOwnerListView view;
    view.resize(600, 500);
    view.setModel(&model);
    view.SetViewStyle(vsIcon);
    view.AddListGroup(10, "Ten", true);
    view.AddListGroup(20, "Twenty", false);
    view.setFocus();
    int64_t now = 50000;
    view.SetClock([&]() { return now; });
    auto headerCentre = [&](int section) { return view.Layout().HeaderRect(section).center(); };
    const QRect report0 = view.visualRect(model.index(0, 0));
    const int twentyTop = view.visualRect(model.index(1, 0)).top();
    QCOMPARE(view.Layout().HeaderRect(1).top(), view.Layout().FooterRect(0).bottom() + 1);  // after the blank footer
    view.selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.selectionModel()->setCurrentIndex(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, headerCentre(0));
    QVERIFY(view.Groups()[0].Collapsed);
    QVERIFY(view.visualRect(model.index(0, 0)).isEmpty());
    QVERIFY(view.indexAt(report0.center()) != model.index(0, 0));
    QVERIFY(view.visualRect(model.index(1, 0)).top() < twentyTop);  // the next group moved up
    // Its items left the selection and the focus; the other group's selection stays.
    QVERIFY(!view.selectionModel()->isSelected(model.index(0, 0)));
    QVERIFY(!view.selectionModel()->isSelected(model.index(2, 0)));
    QVERIFY(view.selectionModel()->isSelected(model.index(1, 0)));
    QVERIFY(!view.currentIndex().isValid());

    // A header that cannot fold ignores the click.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, headerCentre(1));
    QVERIFY(!view.Groups()[1].Collapsed);
    QVERIFY(!view.visualRect(model.index(4, 0)).isEmpty());

    // The keys visit only what shows: without focus Right takes the first shown item, not row 0.
    QTest::keyClick(&view, Qt::Key_Right);
    QCOMPARE(view.currentIndex().row(), 1);
    QTest::keyClick(&view, Qt::Key_End);
    QCOMPARE(view.currentIndex().row(), 7);
    QTest::keyClick(&view, Qt::Key_Home);
    QCOMPARE(view.currentIndex().row(), 1);
    QTest::keyClick(&view, Qt::Key_Up);  // nothing above in what shows
    QCOMPARE(view.currentIndex().row(), 1);
    QTest::keyClick(&view, Qt::Key_R);  // report0 and report8 are folded away: nothing found
    QCOMPARE(view.currentIndex().row(), 1);
    now += 2000;
    QTest::keyClick(&view, Qt::Key_S);
    QCOMPARE(view.currentIndex().row(), 4);  // scan4
    now += 100;
    QTest::keyClick(&view, Qt::Key_S);  // song5 is folded away: the search wraps back to scan4
    QCOMPARE(view.currentIndex().row(), 4);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);  // select all: what shows
    QCOMPARE(view.selectionModel()->selectedRows().size(), 3);
    // A rubber band over the folded header meets no item of it.
    view.selectionModel()->clearSelection();
    const QPoint end = view.visualRect(model.index(7, 0)).center();
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    QMouseEvent drag(QEvent::MouseMove, end, view.viewport()->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drag);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, end);
    QCOMPARE(view.selectionModel()->selectedRows().size(), 3);
    for (const QModelIndex& row : view.selectionModel()->selectedRows()) QCOMPARE(row.data(GroupIdRole).toInt(), 20);

    // A second click opens it again, with its items back in place and still unselected.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, headerCentre(0));
    QVERIFY(!view.Groups()[0].Collapsed);
    QCOMPARE(view.visualRect(model.index(0, 0)), report0);
    QVERIFY(!view.selectionModel()->isSelected(model.index(0, 0)));
    QTest::keyClick(&view, Qt::Key_Home);
    QCOMPARE(view.currentIndex().row(), 0);
  }

  void foldingRightAfterRowsWentAway() {
    // Groups 1, 2, 1, 2, 1, 2; the first row goes, and the group folds before the list laid itself out.
    QStandardItemModel model;
    for (int row = 0; row < 6; ++row) {
      auto* item = new QStandardItem(QString("item%1").arg(row));
      item->setData(row % 2 == 0 ? 1 : 2, GroupIdRole);
      model.appendRow(item);
    }
    TOwnerListView view;
    view.resize(600, 400);
    view.setModel(&model);
    view.AddListGroup(1, "One", true);
    view.AddListGroup(2, "Two", false);
    model.removeRows(0, 1);  // now groups 2, 1, 2, 1, 2
    view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.selectionModel()->select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.SetGroupCollapsed(1, true);
    QVERIFY(!view.selectionModel()->isSelected(model.index(1, 0)));  // in the folded group
    QVERIFY(view.selectionModel()->isSelected(model.index(2, 0)));
    QVERIFY(view.visualRect(model.index(3, 0)).isEmpty());
    QVERIFY(!view.visualRect(model.index(4, 0)).isEmpty());
  }

  void clickingTheBoxTogglesTheCheck() {
    DemoModel model(20);
    TOwnerListView view;
    view.resize(600, 400);
    view.setModel(&model);
    view.SetCheckBoxes(true);
    for (TViewStyle style : {vsReport, vsSmallIcon, vsTile, vsThumbnail}) {
      view.SetViewStyle(style);
      const QModelIndex item = model.index(3, 0);
      const QRect cell = view.visualRect(item);
      const bool before = item.data(Qt::CheckStateRole).toInt() == Qt::Checked;
      // Somewhere in the box: the thumbnail box is at the top-left corner, the others left of the icon.
      const QPoint box = style == vsThumbnail ? cell.topLeft() + QPoint(8, 8) : QPoint(-1, -1);
      QPoint target = box;
      if (style != vsThumbnail) {
        for (int x = cell.left(); x < cell.left() + 40 && target.x() < 0; ++x) {
          QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(x, cell.center().y()));
          if ((item.data(Qt::CheckStateRole).toInt() == Qt::Checked) != before) target = QPoint(x, cell.center().y());
        }
      } else {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box);
      }
      QVERIFY2((item.data(Qt::CheckStateRole).toInt() == Qt::Checked) != before, qPrintable(QString("style %1").arg(style)));
    }
    QCOMPARE(ListItemCheckBoxRect(vsThumbnail, QRect(10, 20, 100, 100), QRect(), 0), QRect(12, 22, 13, 13));
    // Left of an icon of 16 centred in a 20-pixel rectangle at x 30: the icon starts at 32.
    QCOMPARE(ListItemCheckBoxRect(vsReport, QRect(), QRect(30, 0, 20, 22), 16), QRect(17, 4, 13, 13));
  }

  void driveGroupsAndHeaders() {
    lang::e_Drives[0] = "Volumes";
    lang::e_General[10] = "Custom folders";
    TOwnerListView view;
    AddDriveGroups(&view, false);
    AddDriveGroups(&view, true);  // twice: still the eight groups once
    QCOMPARE(int(view.Groups().size()), 8);
    for (const TListGroup& g : view.Groups()) QVERIFY(g.Collapsible && !g.Collapsed && g.Footer == " ");
    QList<int> ids;
    for (const TListGroup& g : view.Groups()) ids << g.Id;
    QCOMPARE(ids, (QList<int>{3, 1, 2, 4, 5, 6, 7, 8}));
    UpdateDriveGroupHeaders(&view, {{4, 2}, {3, 1}});
    QCOMPARE(view.Groups()[3].Header, QString("Volumes (2)"));
    QCOMPARE(view.Groups()[0].Header, QString("Custom folders (1)"));
    UpdateDriveGroupHeaders(&view, {});
    QCOMPARE(view.Groups()[3].Header, QString("Volumes (0)"));
  }

  void usageBarsAreCachedPerDriveAndWidth() {
    TTileInfoDiskSizes cache;
    int asked = 0;
    auto usage = [&](int drive) {
      ++asked;
      TDriveUsage u;
      u.Physical = drive == 9;
      u.Size = 1000;
      u.Free = drive == 7 ? -1 : 400;
      return u;
    };
    const int bar = GetDriveUsageBar(cache, 1, 100, usage);
    QCOMPARE(bar, 0);
    QCOMPARE(cache[0].Bitmap.size(), QSize(100, 13));
    QCOMPARE(GetDriveUsageBar(cache, 1, 100, usage), 0);
    QCOMPARE(asked, 1);
    QCOMPARE(GetDriveUsageBar(cache, 1, 120, usage), 0);  // another width: rebuilt
    QCOMPARE(asked, 2);
    QCOMPARE(cache[0].Bitmap.width(), 120);
    QCOMPARE(GetDriveUsageBar(cache, 9, 100, usage), -1);  // a whole disk: no bar, never asked again
    QCOMPARE(GetDriveUsageBar(cache, 9, 100, usage), -1);
    QCOMPARE(GetDriveUsageBar(cache, 7, 100, usage), -1);  // free size unknown
    QCOMPARE(asked, 4);
    ClearTileInfoDiskSizes(cache);
    QVERIFY(cache.empty());
  }

  void columnWidthsAreNoticed() {
    DemoModel model(5);
    TOwnerListView view;
    view.setModel(&model);
    view.SetViewStyle(vsReport);
    std::vector<int> widths;
    GetListViewColumnsWidth(&view, widths);
    QCOMPARE(int(widths.size()), 3);
    QVERIFY(!ListViewColumnsWidthChanged(&view, widths));
    view.Header()->resizeSection(1, 77);
    QVERIFY(ListViewColumnsWidthChanged(&view, widths));
    QCOMPARE(widths[1], 77);
    QVERIFY(!ListViewColumnsWidthChanged(&view, widths));
    view.SetViewStyle(vsIcon);
    view.Header()->resizeSection(1, 80);
    QVERIFY(!ListViewColumnsWidthChanged(&view, widths));  // only in the details style
  }

  void rowsTakeTheModelsBoldFont() {
    // Two rows with the same caption, the first bold: in every style its label is drawn with more ink.
    QStandardItemModel model(2, 1);
    for (int r = 0; r < 2; ++r) model.setItem(r, 0, new QStandardItem("Lost and found"));
    QFont bold;
    bold.setBold(true);
    model.item(0, 0)->setFont(bold);
    TOwnerListView view;
    view.resize(500, 300);
    view.setModel(&model);
    auto ink = [&](const QImage& image, const QRect& area) {
      int dark = 0;
      for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
          if (qGray(image.pixel(x, y)) < 128) ++dark;
      return dark;
    };
    for (TViewStyle style : {vsReport, vsList, vsTile, vsIcon}) {
      view.SetViewStyle(style);
      const QImage image = view.viewport()->grab().toImage();
      const int boldInk = ink(image, view.visualRect(model.index(0, 0)));
      const int plainInk = ink(image, view.visualRect(model.index(1, 0)));
      QVERIFY2(plainInk > 0 && boldInk > plainInk, qPrintable(QString("style %1: %2 vs %3").arg(style).arg(boldInk).arg(plainInk)));
    }
  }

  void captionColours_data() {
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("colours");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("plain") << false << false << true << QColor(Qt::black);
    QTest::newRow("compressed: blue") << true << false << true << QColor(0, 0, 255);
    QTest::newRow("encrypted: green") << false << true << true << QColor(19, 146, 13);
    QTest::newRow("both: blue") << true << true << true << QColor(0, 0, 255);
    QTest::newRow("colours off") << true << true << false << QColor(Qt::black);
  }
  void captionColours() {
    QFETCH(bool, compressed);
    QFETCH(bool, encrypted);
    QFETCH(bool, colours);
    QFETCH(QColor, expected);
    QCOMPARE(CaptionColourFor(compressed, encrypted, colours, Qt::black), expected);
  }
};

QTEST_MAIN(ListViewTest)
#include "list_view_test.moc"
