// Grid geometry of the list view: cells, sections with headers, hit tests, neighbours, and the visible
// range of a list of a million items.
#include <QtTest>

#include "foundation/ui/list_layout.h"

class ListLayoutTest : public QObject {
  Q_OBJECT
 private slots:
  void gridWithoutGroups() {
    TListLayout layout;
    layout.Configure(vsIcon, QSize(408, 300), QSize(100, 90), {10}, {false});
    QCOMPARE(layout.Columns(), 4);  // (408 - 8) / 100
    QCOMPARE(layout.ItemRect(0), QRect(4, 4, 100, 90));
    QCOMPARE(layout.ItemRect(5), QRect(104, 94, 100, 90));
    QCOMPARE(layout.ContentSize(), QSize(408, 4 + 3 * 90 + 4));
    QCOMPARE(layout.VisualAt(QPoint(150, 100)), 5);
    QCOMPARE(layout.VisualAt(QPoint(250, 200)), -1);  // the third row holds 2 items
    QCOMPARE(layout.VisualAt(QPoint(2, 2)), -1);      // the margin
    QVERIFY(layout.ItemRect(10).isEmpty());
  }

  void sectionsWithHeaders() {
    TListLayout layout;
    layout.Configure(vsTile, QSize(548, 400), QSize(270, 62), {3, 0, 2}, {true, true, true});
    QCOMPARE(layout.Columns(), 2);
    const auto& s = layout.Sections();
    QCOMPARE(int(s.size()), 3);
    QCOMPARE(s[0].Top, 4);
    QCOMPARE(layout.ItemRect(0).top(), 4 + kGroupHeaderHeight);
    QCOMPARE(s[2].First, 3);
    QCOMPARE(layout.SectionOf(3), 2);
    QCOMPARE(layout.SectionOf(2), 0);
    const QRect header = layout.HeaderRect(2);
    QCOMPARE(layout.HeaderAt(header.center()), 2);
    QCOMPARE(layout.VisualAt(header.center()), -1);
    QCOMPARE(layout.VisualAt(layout.ItemRect(4).center()), 4);
  }

  void neighboursCrossSections() {
    TListLayout layout;
    layout.Configure(vsIcon, QSize(308, 300), QSize(100, 90), {5, 4}, {true, true});  // 3 columns
    QCOMPARE(layout.Below(1), 4);
    QCOMPARE(layout.Below(2), 4);  // the shorter last row: its last item
    QCOMPARE(layout.Below(4), 6);  // into the next section, same column
    QCOMPARE(layout.Above(6), 4);
    QCOMPARE(layout.Above(5), 3);  // last row of the previous section, column 0
    QCOMPARE(layout.Above(0), -1);
    QCOMPARE(layout.Below(8), -1);
  }

  void listStyleFlowsInColumns() {
    TListLayout layout;
    layout.Configure(vsList, QSize(500, 96), QSize(240, 22), {10}, {true});
    QCOMPARE(layout.Columns(), 4);  // rows per column: (96 - 8) / 22
    QCOMPARE(layout.ItemRect(5), QRect(4 + 240, 4 + 22, 240, 22));
    QCOMPARE(layout.VisualAt(QPoint(4 + 240 + 5, 4 + 22 + 5)), 5);
    QCOMPARE(layout.ContentSize().width(), 8 + 3 * 240);
    QVERIFY(layout.HeaderRect(0).isEmpty());  // no groups in the list style
  }

  void visibleRangeOfAMillionItems() {
    TListLayout layout;
    layout.Configure(vsReport, QSize(600, 440), QSize(600, 22), {1000000}, {false});
    QCOMPARE(layout.ContentSize().height(), 22000000);
    int first = -1, calls = 0;
    const QRect view(0, 22 * 500000 + 5, 600, 440);
    layout.ForEachIn(view, [&](int v) {
      if (first < 0) first = v;
      ++calls;
    });
    QCOMPARE(first, 500000);
    QCOMPARE(calls, 21);  // only the rows that show
    QCOMPARE(layout.VisualAt(QPoint(10, 22 * 999999 + 1)), 999999);
  }
};

QTEST_MAIN(ListLayoutTest)
#include "list_layout_test.moc"
