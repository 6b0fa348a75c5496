// The breadcrumb bar's arithmetic without widgets: crumb widths, hit zones and caption placement; which
// crumbs the row hides at several widths and what the overflow drop-down lists; the rebuild throttle on
// an injected clock; the path list's order and deletion; the folder tree's elements for the bar.
#include <QTest>
#include <map>

#include "engine/core/folders.h"
#include "ui/main/breadcrumb_elements.h"
#include "ui/main/frames/breadcrumb_layout.h"

using namespace crumb;

namespace {

TCrumbElements Path(std::initializer_list<const char*> captions) {
  TCrumbElements out;
  TCrumbData id = 1;
  for (const char* c : captions) out.push_back(TCrumbElement{c, static_cast<int>(id), id++});
  return out;
}

std::vector<std::string> Captions(const std::vector<TMenuItem>& items) {
  std::vector<std::string> out;
  for (const TMenuItem& i : items) out.push_back(i.IsSeparator ? "-" : i.Caption + (i.IsDefault ? "!" : ""));
  return out;
}

}  // namespace

class BreadcrumbLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void crumbWidthsAndHitZones() {
    struct Case {
      TCrumbType type;
      int caption, maxWidth, width, textPart;
    } cases[] = {
        {TCrumbType::ctTextArrow, 40, 1000, 40 + 8 + 14, 40 + 8},
        {TCrumbType::ctText, 40, 1000, 48, 48},
        {TCrumbType::ctArrow, 40, 1000, 14, 0},  // the caption does not count
        {TCrumbType::ctBack, 0, 1000, 14, 0},
        {TCrumbType::ctTextArrow, 200, 60, 60, 46},  // cut by the limit
        {TCrumbType::ctText, 10, -5, 0, 0},           // never negative
    };
    for (const Case& c : cases) {
      const int w = CrumbWidth(c.type, c.caption, c.maxWidth);
      QCOMPARE(w, c.width);
      QCOMPARE(TextPartWidth(c.type, w), c.textPart);
    }
    // Text part and arrow part of a 62-pixel text-and-arrow crumb: the arrow is the last 14 pixels.
    QCOMPARE(HitAt(TCrumbType::ctTextArrow, 62, 0), THit::hButton);
    QCOMPARE(HitAt(TCrumbType::ctTextArrow, 62, 47), THit::hButton);
    QCOMPARE(HitAt(TCrumbType::ctTextArrow, 62, 48), THit::hArrow);
    QCOMPARE(HitAt(TCrumbType::ctTextArrow, 62, 61), THit::hArrow);
    QCOMPARE(HitAt(TCrumbType::ctText, 48, 47), THit::hButton);
    // Arrow and overflow crumbs report every press as an arrow press.
    for (int x : {0, 7, 13}) {
      QCOMPARE(HitAt(TCrumbType::ctArrow, 14, x), THit::hArrow);
      QCOMPARE(HitAt(TCrumbType::ctBack, 14, x), THit::hArrow);
    }
  }

  void captionPlacement() {
    // Narrower than the rectangle less 8: centred over the whole rectangle.
    TTextPlacement p = PlaceText(40, 48);
    QVERIFY(p.Centred && !p.Elided);
    QCOMPARE(p.Left, 0);
    QCOMPARE(p.Width, 48);
    // One pixel more: left-aligned between 4-pixel margins, and then too wide for them: an ellipsis.
    p = PlaceText(41, 48);
    QVERIFY(!p.Centred && p.Elided);
    QCOMPARE(p.Left, 4);
    QCOMPARE(p.Width, 40);
    // Wider than the room: cut with an ellipsis.
    p = PlaceText(120, 48);
    QVERIFY(!p.Centred && p.Elided);
    QCOMPARE(p.Width, 40);
  }

  void rowLayoutAtSeveralWidths() {
    // Crumbs of 60, 50, 40 and 30 pixels after the 14-pixel leading arrow.
    const std::vector<int> natural{60, 50, 40, 30};
    struct Case {
      int available;
      std::vector<bool> visible;  // crumbs 1..4
      std::vector<int> widths;
      TCrumbType leading;
    } cases[] = {
        {300, {true, true, true, true}, {60, 50, 40, 30}, TCrumbType::ctArrow},
        {194, {true, true, true, true}, {60, 50, 40, 30}, TCrumbType::ctArrow},  // exactly fits
        {193, {false, true, true, true}, {60, 50, 40, 30}, TCrumbType::ctBack},  // the root goes first
        {133, {false, false, true, true}, {60, 50, 40, 30}, TCrumbType::ctBack},
        {60, {false, false, false, true}, {46, 46, 40, 30}, TCrumbType::ctBack},
        // Too narrow even for the deepest crumb: it stays, cut to the room.
        {34, {false, false, false, true}, {20, 20, 20, 20}, TCrumbType::ctBack},
    };
    for (const Case& c : cases) {
      const TRowLayout row = LayoutRow(c.available, natural);
      QCOMPARE(row.Crumbs.size(), size_t{5});
      QCOMPARE(row.Crumbs[0].Width, 14);
      QVERIFY(row.Crumbs[0].Visible);
      QCOMPARE(row.LeadingType, c.leading);
      for (size_t i = 0; i < 4; ++i) {
        QCOMPARE(row.Crumbs[i + 1].Visible, c.visible[i]);
        QCOMPARE(row.Crumbs[i + 1].Width, c.widths[i]);
        QCOMPARE(row.Crumbs[i + 1].MaxWidth, c.available - 14);
      }
    }
    // No path: the leading arrow alone.
    const TRowLayout empty = LayoutRow(100, {});
    QCOMPARE(empty.Crumbs.size(), size_t{1});
    QCOMPARE(empty.LeadingType, TCrumbType::ctArrow);
    QCOMPARE(AvailableWidth(300, 24, 18), 300 - 24 - 18 - 16);
  }

  void overflowMenuListsHiddenDeepestFirst() {
    const TCrumbElements path = Path({"Computer", "disk", "a", "b", "c"});
    const TRowLayout row = LayoutRow(150, {80, 50, 30, 30, 30});
    // a, b, c fit (90 of 136); disk does not, so Computer and disk hide.
    QVERIFY(!row.Crumbs[1].Visible && !row.Crumbs[2].Visible && row.Crumbs[3].Visible);
    const TCrumbElements top{{"Computer", 1, 1}, {"Found", 9, 9}};
    const std::vector<TMenuItem> menu = CrumbMenu(0, path, row, top);
    // Hidden crumbs deepest first, a separator, then the top-level places with the path's own bold.
    QCOMPARE(Captions(menu), (std::vector<std::string>{"disk", "Computer", "-", "Computer!", "Found"}));
    QCOMPARE(menu[0].Data, TCrumbData{2});
    // A crumb's own drop-down: its children, the next crumb of the path bold; none bold after the last.
    const TCrumbElements childrenOfA{{"b", 4, 4}, {"x", 7, 7}};
    QCOMPARE(Captions(CrumbMenu(3, path, row, childrenOfA)), (std::vector<std::string>{"b!", "x"}));
    const TCrumbElements childrenOfC{{"d", 8, 8}};
    QCOMPARE(Captions(CrumbMenu(5, path, row, childrenOfC)), (std::vector<std::string>{"d"}));
    // The leading arrow while everything fits lists only the top level.
    const TRowLayout wide = LayoutRow(1000, {80, 40, 30, 30, 30});
    QCOMPARE(Captions(CrumbMenu(0, path, wide, top)), (std::vector<std::string>{"Computer!", "Found"}));
  }

  void throttleOnAnInjectedClock() {
    // Ten paths within 100 ms: the first rebuilds at once, the second starts the timer, the rest wait
    // for it; its tick 200 ms after the second shows the tenth.
    TRebuildThrottle t;
    using A = TRebuildThrottle::TAction;
    int rebuildsNow = 0, timerStarts = 0, waits = 0;
    int64_t timerAt = -1;
    for (int i = 0; i < 10; ++i) {
      const int64_t now = 1000 + i * 10;
      switch (t.Request(now)) {
        case A::aRebuildNow:
          ++rebuildsNow;
          t.Rebuilt(now);
          break;
        case A::aStartTimer:
          ++timerStarts;
          timerAt = now + TRebuildThrottle::kIntervalMs;
          break;
        case A::aWait: ++waits; break;
      }
    }
    QCOMPARE(rebuildsNow, 1);
    QCOMPARE(timerStarts, 1);
    QCOMPARE(waits, 8);
    QCOMPARE(timerAt, int64_t{1010 + 200});  // not restarted by the later paths
    t.TimerFired();
    t.Rebuilt(timerAt);
    QVERIFY(!t.TimerRunning());
    // Soon after that rebuild a path waits again; 200 ms later one shows at once.
    QCOMPARE(t.Request(timerAt + 50), A::aStartTimer);
    t.TimerFired();
    t.Rebuilt(timerAt + 250);
    QCOMPARE(t.Request(timerAt + 450), A::aRebuildNow);
  }

  void pathListOrderAndDeletion() {
    TPathList list;
    const TCrumbElements a{{"disk", 1, 10}, {"A", 2, 11}};
    const TCrumbElements b{{"disk", 1, 10}, {"B", 3, 12}};
    list.Shown("disk/A", a);
    list.Shown("disk/B", b);
    list.Shown("disk/A", a);
    // Visiting A, B, A: two entries, A first.
    QCOMPARE(list.Entries().size(), size_t{2});
    QCOMPARE(list.Entries()[0].Text, std::string("disk/A"));
    QCOMPARE(list.Entries()[0].Data, TCrumbData{11});
    QCOMPARE(list.Entries()[0].ImageIndex, 2);
    QCOMPARE(list.Entries()[1].Text, std::string("disk/B"));
    // Search results (no node) stand first until the next path replaces them.
    list.Shown("Search in disk", {{"Search in disk", 5, 0}});
    QCOMPARE(list.Entries().size(), size_t{3});
    QCOMPARE(list.Entries()[0].Data, TCrumbData{0});
    list.Shown("disk/B", b);
    QCOMPARE(list.Entries().size(), size_t{2});
    QCOMPARE(list.Entries()[0].Text, std::string("disk/B"));
    // An empty path changes nothing; deleting node A removes its entry.
    list.Shown("", {});
    QCOMPARE(list.Entries().size(), size_t{2});
    list.Delete(11);
    QCOMPARE(list.Entries().size(), size_t{1});
    QCOMPARE(list.Entries()[0].Data, TCrumbData{12});
    list.Recaption([](TCrumbData d) { return "place " + std::to_string(d); });
    QCOMPARE(list.Entries()[0].Text, std::string("place 12"));
  }

  void focusMovesAmongVisibleCrumbsAndWraps() {
    const std::vector<bool> visible{true, false, false, true, true};
    QCOMPARE(MoveFocus(visible, 0, true), 3);
    QCOMPARE(MoveFocus(visible, 3, true), 4);
    QCOMPARE(MoveFocus(visible, 4, true), 0);   // wraps to the first visible
    QCOMPARE(MoveFocus(visible, 0, false), 4);  // wraps to the last visible
    QCOMPARE(MoveFocus(visible, 3, false), 0);
    QCOMPARE(MoveFocus({true}, 0, true), 0);
  }

  void treeElementsForTheBar() {
    TMemoryTreeView tree;
    TTreeNode blank = tree.AddChild(nullptr, "", -1, ndBlank);
    TTreeNode computer = tree.AddChild(nullptr, "Computer", 3, ndMyComputer);
    TTreeNode stray = tree.AddChild(nullptr, "", -1, ndPlaceholder);
    TTreeNode found = tree.AddChild(nullptr, "Found", 4, ndFound);
    TTreeNode disk = tree.AddChild(computer, "disk", 5, 0);
    TTreeNode pending = tree.AddChild(disk, "", -1, ndPlaceholder);
    Q_UNUSED(blank);
    Q_UNUSED(stray);
    std::map<TTreeNode, TCrumbData> ids;
    const TCrumbIdOf idOf = [&](TTreeNode n) {
      auto [it, added] = ids.emplace(n, ids.size() + 1);
      return it->second;
    };
    // The root level: the groups in tree order, never the blank node or a placeholder.
    const TCrumbElements top = CrumbChildElements(tree, nullptr, idOf);
    QCOMPARE(top.size(), size_t{2});
    QCOMPARE(top[0].Caption, std::string("Computer"));
    QCOMPARE(top[0].ImageIndex, 3);
    QCOMPARE(top[1].Caption, std::string("Found"));
    QCOMPARE(top[1].Data, idOf(found));
    // A node's children are listed as they are.
    QCOMPARE(CrumbChildElements(tree, computer, idOf).size(), size_t{1});
    // The path runs from the root down.
    const TCrumbElements path = CrumbPathElements(tree, disk, idOf);
    QCOMPARE(path.size(), size_t{2});
    QCOMPARE(path[0].Caption, std::string("Computer"));
    QCOMPARE(path[1].Data, idOf(disk));
    QVERIFY(CrumbPathElements(tree, nullptr, idOf).empty());
    // The last arrow: only with children whose contents are known.
    QVERIFY(!CrumbShowLastArrow(tree, disk, true));  // still to be analysed (placeholder child)
    QVERIFY(CrumbShowLastArrow(tree, disk, false));
    tree.Delete(pending);
    QVERIFY(!CrumbShowLastArrow(tree, disk, false));  // no children
    QVERIFY(!CrumbShowLastArrow(tree, nullptr, false));
  }
};

QTEST_MAIN(BreadcrumbLayoutTest)
#include "breadcrumb_layout_test.moc"
