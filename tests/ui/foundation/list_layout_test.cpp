// Grid geometry of the list view: cells, sections with headers and footers, folded groups, hit tests,
// neighbours, and the visible range of a list of a million items.
#include <QtTest>

#include "foundation/ui/list_layout.h"

class ListLayoutTest : public QObject {
  Q_OBJECT
 private slots:
  // The margin is 4 on each side, so 4 columns fit in 408. Item 5 sits at row 1, column 1, which
  // is (4 + 100, 4 + 90). Ten items fill 3 rows, giving a height of 4 + 270 + 4.
  void gridWithoutGroups() {
    TListLayout layout;
    layout.Configure(vsIcon, QSize(408, 300), QSize(100, 90), {10}, {false});
    QCOMPARE(layout.Columns(), 4);  // (408 - 8) / 100
    QCOMPARE(layout.ItemRect(0), QRect(4, 4, 100, 90));
    QCOMPARE(layout.ItemRect(5), QRect(104, 94, 100, 90));
    QCOMPARE(layout.ContentSize(), QSize(408, 4 + 3 * 90 + 4));
    QCOMPARE(layout.VisualAt(QPoint(150, 100)), 5);
    // (250, 200) lies in row 2, column 2, which would be item 10, but only items 0-9 exist. Item
    // 10 likewise gets an empty rect.
    QCOMPARE(layout.VisualAt(QPoint(250, 200)), -1);  // the third row holds 2 items
    QCOMPARE(layout.VisualAt(QPoint(2, 2)), -1);      // the margin
    QVERIFY(layout.ItemRect(10).isEmpty());
  }

  // The tile cells leave room for 2 columns in 548. Section 1 is empty, so section 2 starts at
  // item 3. The first item sits below its section's header. A point on a header belongs to the
  // header, not to any item.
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

  // Items are laid out as 0 1 2 / 3 4 in the first section and 5 6 7 / 8 in the second. Below
  // keeps the column and falls back to the last item of a shorter row. Above from row 0 of a
  // section goes to the previous section's last row in the same column.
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

  // Traced for icons: header at 4, item rows at 34 and 124, footer at 214. The folded header
  // follows at 234. The last header is at 264, its row at 294 and its footer at 384, and 384 + 20
  // + 4 gives 408. Item 11 is in column 2, so x is 4 + 200.
  void groupFootersAndFoldedGroups_data() {
    // Three groups of 5, 4 and 3 items in three columns (icons) or one (details), the middle one folded.
    QTest::addColumn<int>("style");
    QTest::addColumn<QSize>("viewport");
    QTest::addColumn<QSize>("cell");
    QTest::addColumn<QList<int>>("tops");         // of the three headers
    QTest::addColumn<QList<int>>("footerTops");   // -1: no footer (folded)
    QTest::addColumn<int>("contentHeight");
    QTest::addColumn<QRect>("lastItem");
    // Icons: header 30, two rows of 90, footer 20; a folded header alone; header, one row, footer.
    QTest::newRow("icons") << int(vsIcon) << QSize(308, 300) << QSize(100, 90) << QList<int>{4, 234, 264}
                           << QList<int>{214, -1, 384} << 408 << QRect(204, 294, 100, 90);
    // Details has no margin: header at 0, five rows of 22 from 30, footer at 140, folded header at
    // 160, last header at 190, rows from 220 (item 11 at 264) and footer at 286, ending at 306.
    QTest::newRow("details") << int(vsReport) << QSize(600, 300) << QSize(600, 22) << QList<int>{0, 160, 190}
                             << QList<int>{140, -1, 286} << 306 << QRect(0, 264, 600, 22);
  }
  void groupFootersAndFoldedGroups() {
    QFETCH(int, style);
    QFETCH(QSize, viewport);
    QFETCH(QSize, cell);
    QFETCH(QList<int>, tops);
    QFETCH(QList<int>, footerTops);
    QFETCH(int, contentHeight);
    QFETCH(QRect, lastItem);
    TListLayout layout;
    // The last vector gives the folded flag of each section.
    layout.Configure(TViewStyle(style), viewport, cell, {5, 4, 3}, {true, true, true}, {false, true, false});
    for (int s = 0; s < 3; ++s) {
      QCOMPARE(layout.HeaderRect(s).top(), tops[s]);
      QCOMPARE(layout.HeaderRect(s).height(), kGroupHeaderHeight);
      const QRect footer = layout.FooterRect(s);
      QCOMPARE(footer.isEmpty() ? -1 : footer.top(), footerTops[s]);
      if (!footer.isEmpty()) {
        QCOMPARE(footer.height(), kGroupFooterHeight);
        QCOMPARE(layout.VisualAt(footer.center()), -1);  // the blank line holds no item
        QCOMPARE(layout.HeaderAt(footer.center()), -1);
      }
    }
    QCOMPARE(layout.ContentSize().height(), contentHeight);
    QCOMPARE(layout.ItemRect(11), lastItem);
    QCOMPARE(layout.Sections()[1].Count, 4);  // folded, its items keep their places in the order
    QVERIFY(layout.Sections()[1].Collapsed);
    // Items 5-8 of the folded group have empty rects and are not shown, yet still report section
    // 1.
    for (int v = 5; v < 9; ++v) {
      QVERIFY(layout.ItemRect(v).isEmpty());
      QVERIFY(!layout.IsShown(v));
      QCOMPARE(layout.SectionOf(v), 1);
    }
    QVERIFY(layout.IsShown(4) && layout.IsShown(9));
    QCOMPARE(layout.HeaderAt(layout.HeaderRect(1).center()), 1);
    QCOMPARE(layout.VisualAt(layout.HeaderRect(1).center()), -1);
    QCOMPARE(layout.VisualAt(layout.ItemRect(9).center()), 9);
    QList<int> painted;
    // Painting the whole content visits only shown items, in order, skipping the folded 5-8.
    layout.ForEachIn(QRect(QPoint(0, 0), layout.ContentSize()), [&](int v) { painted << v; });
    QCOMPARE(painted, (QList<int>{0, 1, 2, 3, 4, 9, 10, 11}));
  }

  // A collapse flag is ignored for a section without a header. Its three items fill one row with
  // no footer, so the height is 4 + 90 + 4.
  void foldingNeedsAHeader() {
    TListLayout layout;
    layout.Configure(vsIcon, QSize(308, 300), QSize(100, 90), {3}, {false}, {true});
    QVERIFY(!layout.Sections()[0].Collapsed);
    QVERIFY(layout.IsShown(2));
    QVERIFY(layout.FooterRect(0).isEmpty());  // no group, no footer
    QCOMPARE(layout.ContentSize().height(), 4 + 90 + 4);
    layout.Configure(vsList, QSize(500, 96), QSize(240, 22), {3, 2}, {true, true}, {true, true});
    QVERIFY(layout.IsShown(4));  // the list style shows no groups, so nothing folds
    QCOMPARE(layout.LastShown(), 4);
  }

  // The columns are 0 1 2 / 3 4, then 5 6 7 / 8, then 9 10 11. From 4 in column 1, Below skips the
  // folded group to 10. Above from 11 in column 2 finds no column 2 in the last open row, so it
  // takes that row's last item, 4. Up and down from a folded item give -1, but next from one goes
  // on to 9.
  void navigationSkipsFoldedGroups_data() {
    QTest::addColumn<QList<bool>>("collapsed");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");
    // Groups of 5 (0-4), 4 (5-8) and 3 (9-11) items in three columns.
    const QList<bool> middle{false, true, false};
    QTest::newRow("down over a folded group, same column") << middle << "below" << 3 << 9;
    QTest::newRow("down from the shorter last row") << middle << "below" << 4 << 10;
    QTest::newRow("up over a folded group") << middle << "above" << 10 << 4;
    QTest::newRow("up to the last row's end") << middle << "above" << 11 << 4;
    QTest::newRow("up from a folded item") << middle << "above" << 6 << -1;
    QTest::newRow("down from a folded item") << middle << "below" << 5 << -1;
    QTest::newRow("next over a folded group") << middle << "next" << 4 << 9;
    QTest::newRow("previous over a folded group") << middle << "previous" << 9 << 4;
    QTest::newRow("next from a folded item") << middle << "next" << 6 << 9;
    QTest::newRow("next after the last") << middle << "next" << 11 << -1;
    QTest::newRow("first shown, all open") << QList<bool>{false, false, false} << "first" << 0 << 0;
    QTest::newRow("first shown, first folded") << QList<bool>{true, false, false} << "first" << 0 << 5;
    QTest::newRow("last shown, last folded") << QList<bool>{false, false, true} << "last" << 0 << 8;
    QTest::newRow("previous before the first shown") << QList<bool>{true, false, false} << "previous" << 5 << -1;
    QTest::newRow("up into a folded first group") << QList<bool>{true, false, false} << "above" << 5 << -1;
    QTest::newRow("first shown, all folded") << QList<bool>{true, true, true} << "first" << 0 << -1;
    QTest::newRow("last shown, all folded") << QList<bool>{true, true, true} << "last" << 0 << -1;
  }
  void navigationSkipsFoldedGroups() {
    QFETCH(QList<bool>, collapsed);
    QFETCH(QString, step);
    QFETCH(int, from);
    QFETCH(int, expected);
    TListLayout layout;
    // The QList column is copied into the std::vector<bool> that Configure takes.
    layout.Configure(vsIcon, QSize(308, 300), QSize(100, 90), {5, 4, 3}, {true, true, true},
                     std::vector<bool>(collapsed.begin(), collapsed.end()));
    // -2 is never returned by the layout, so an unknown step name shows up as a mismatch instead
    // of passing as -1.
    int got = -2;
    if (step == "below") got = layout.Below(from);
    if (step == "above") got = layout.Above(from);
    if (step == "next") got = layout.NextShown(from);
    if (step == "previous") got = layout.PreviousShown(from);
    if (step == "first") got = layout.FirstShown();
    if (step == "last") got = layout.LastShown();
    QCOMPARE(got, expected);
  }

  // In the list style, Columns() reports items per column: (96 - 8) / 22 = 4. Ten items therefore
  // flow down 3 columns of 4, 4 and 2. Item 5 sits in column 1, row 1.
  void listStyleFlowsInColumns() {
    TListLayout layout;
    layout.Configure(vsList, QSize(500, 96), QSize(240, 22), {10}, {true});
    QCOMPARE(layout.Columns(), 4);  // rows per column: (96 - 8) / 22
    QCOMPARE(layout.ItemRect(5), QRect(4 + 240, 4 + 22, 240, 22));
    QCOMPARE(layout.VisualAt(QPoint(4 + 240 + 5, 4 + 22 + 5)), 5);
    QCOMPARE(layout.ContentSize().width(), 8 + 3 * 240);
    QVERIFY(layout.HeaderRect(0).isEmpty());  // no groups in the list style
  }

  // With 22-pixel rows the content is 22,000,000 high. The view starts 5 pixels into row 500000
  // and is 440 high, so it reaches 440 pixels into the view. Rows 500000 to 500020 touch it, 21 in
  // all, and ForEachIn calls back only for those rows.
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
