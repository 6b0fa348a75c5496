// Type-ahead search on a scripted clock and Left/Right decisions inside groups, without any widget.
#include <QtTest>

#include "foundation/ui/keyboard_navigation.h"

namespace {

// Five captions begin with "r" in some letter case (indices 1, 2, 3, 5, 6), so the tests can
// exercise both building a word and cycling through matches. alpha.txt and zeta are the only
// non-matches.
const QStringList kCaptions = {"alpha.txt", "report.doc", "readme", "Report.txt", "zeta", "rep.log", "rabbit"};

// The timestamp is passed in by the caller in milliseconds, so every pause is scripted rather than
// measured. Returns the index of the matching caption, or -1.
int Press(TKeyboardNavigation& nav, QChar ch, int focused, int64_t now) {
  return KeyboardNavigationKeyPress(ch, nav, kCaptions.size(), focused,
                                    [](int i) { return kCaptions.at(i); }, now);
}

}  // namespace

class KeyboardNavigationTest : public QObject {
  Q_OBJECT
 private slots:
  void typingQuicklyBuildsAWord() {
    TKeyboardNavigation nav;
    // The other tests use a default-constructed TKeyboardNavigation without this call.
    InitKeyboardNavigation(nav);
    QCOMPARE(Press(nav, 'r', 0, 10000), 1);  // report.doc after the focused alpha.txt
    QCOMPARE(Press(nav, 'e', 1, 10100), 1);  // "re": from the focused item on
    QCOMPARE(Press(nav, 'P', 1, 10200), 1);  // "rep", case ignored
    QCOMPARE(nav.Name, QString("rep"));
    // While "report" is typed, report.doc at index 1 keeps matching from the focused item on. At
    // "report.t" it fails on its "d", and the search moves on to Report.txt.
    QCOMPARE(Press(nav, 'o', 1, 10300), 1);
    QCOMPARE(Press(nav, 'r', 1, 10400), 1);
    QCOMPARE(Press(nav, 't', 1, 10500), 1);
    QCOMPARE(Press(nav, '.', 1, 10600), 1);
    QCOMPARE(Press(nav, 't', 1, 10700), 3);  // "report.t" finds Report.txt
  }

  // A key 999 ms after the previous one extends the word. At 1000 ms the earlier letters are
  // dropped and the new letter alone is searched.
  void pauseOfOneSecondStartsOver() {
    TKeyboardNavigation nav;
    QCOMPARE(Press(nav, 'r', 0, 5000), 1);
    QCOMPARE(Press(nav, 'e', 1, 5999), 1);  // 999 ms: still one word
    QCOMPARE(nav.Name, QString("re"));
    // "z" alone matches only zeta, at index 4.
    QCOMPARE(Press(nav, 'z', 1, 6999), 4);  // 1000 ms: a new search for "z"
    QCOMPARE(nav.Name, QString("z"));
  }

  // Repeating one letter does not build "rr". Each press moves to the next caption that starts
  // with it, after the focused one. The sequence skips zeta, matches "Report.txt" regardless of
  // case, and wraps from rabbit at 6 back to report.doc at 1.
  void sameLetterCyclesAndWraps() {
    TKeyboardNavigation nav;
    QList<int> seen;
    int focused = 0;
    for (int i = 0; i < 6; ++i) {
      focused = Press(nav, 'r', focused, 100 + i);  // fast repeats of one letter
      seen << focused;
    }
    QCOMPARE(seen, (QList<int>{1, 2, 3, 5, 6, 1}));
  }

  // Escape empties the typed word at once. The next key then starts a new search even though it
  // comes only 50 ms later.
  void escapeStartsANewSearchAtOnce() {
    TKeyboardNavigation nav;
    Press(nav, 'r', -1, 100);
    Press(nav, 'e', 1, 150);
    KeyboardNavigationKeyDown(Qt::Key_Escape, nav);
    QVERIFY(nav.Name.isEmpty());
    QCOMPARE(Press(nav, 'z', 1, 200), 4);
    QCOMPARE(nav.Name, QString("z"));
  }

  void noMatchLeavesThingsAlone() {
    TKeyboardNavigation nav;
    // "q" begins no caption, and an empty list has nothing to find; both return -1.
    QCOMPARE(Press(nav, 'q', 2, 100), -1);
    QCOMPARE(KeyboardNavigationKeyPress('a', nav, 0, -1, [](int) { return QString(); }, 100), -1);
  }

  // With no focused item (-1), the search starts at index 0, so "a" finds alpha.txt itself.
  void withoutFocusSearchesEverything() {
    TKeyboardNavigation nav;
    QCOMPARE(Press(nav, 'a', -1, 100), 0);
  }

  // A target of -1 means the focus does not move. In that case clear and select are not checked.
  void arrowDecisions_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");  // 1 shift, 2 ctrl, 4 alt
    QTest::addColumn<int>("focused");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<bool>("select");
    // Groups: items 0-2 in one group, 3-5 in another.
    QTest::newRow("right inside the group") << 0 << int(Qt::Key_Right) << 0 << 1 << true << 2 << true << true;
    // Right on the last item of a group is handled but goes nowhere, so the key does not escape to
    // the control.
    QTest::newRow("right at the group's end: consumed") << 0 << int(Qt::Key_Right) << 0 << 2 << true << -1 << false << false;
    QTest::newRow("left at the first item: consumed") << 0 << int(Qt::Key_Left) << 0 << 0 << true << -1 << false << false;
    // Shift adds the target to the selection without clearing it.
    QTest::newRow("shift extends") << 4 << int(Qt::Key_Right) << 1 << 3 << true << 4 << false << true;
    // Ctrl moves only the focus and leaves the selection untouched.
    QTest::newRow("ctrl moves the focus only") << 5 << int(Qt::Key_Right) << 2 << 3 << true << 4 << false << false;
    // With nothing focused, either arrow lands on item 0 and selects it.
    QTest::newRow("no focus: the first item") << 2 << int(Qt::Key_Left) << 0 << -1 << true << 0 << false << true;
    // In styles 1 and 3, and whenever Alt is held, Left and Right are not handled here and are
    // left to the control's own handling.
    QTest::newRow("details style: left to the control") << 1 << int(Qt::Key_Right) << 0 << 1 << false << -1 << false << false;
    QTest::newRow("list style: left to the control") << 3 << int(Qt::Key_Right) << 0 << 1 << false << -1 << false << false;
    QTest::newRow("alt: left to the control") << 0 << int(Qt::Key_Right) << 4 << 1 << false << -1 << false << false;
    QTest::newRow("other keys") << 0 << int(Qt::Key_Up) << 0 << 1 << false << -1 << false << false;
  }
  // The neighbour callbacks wrap ItemBeforeInGroup in group-view mode and ItemAfterInGroup over 6
  // items. Groups are items 0-2 and 3-5.
  void arrowDecisions() {
    QFETCH(int, style);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(int, focused);
    QFETCH(bool, handled);
    QFETCH(int, target);
    QFETCH(bool, clear);
    QFETCH(bool, select);
    auto groupOf = [](int i) { return i < 3 ? 0 : 1; };
    // The mods bits are turned into the shift, ctrl and alt flags.
    const TArrowDecision d = ListViewArrowKeyDown(
        style, key, mods & 1, mods & 2, mods & 4, 6, focused,
        [&](int i) { return ItemBeforeInGroup(i, 6, true, groupOf); }, [&](int i) { return ItemAfterInGroup(i, 6, groupOf); });
    QCOMPARE(d.Handled, handled);
    QCOMPARE(d.Target, target);
    if (target >= 0) {
      QCOMPARE(d.ClearSelection, clear);
      QCOMPARE(d.SelectTarget, select);
    }
  }

  // Neighbours are searched by group membership, not by position. After 0 (group A) comes 2,
  // skipping 1 in group B. Before 4 (group B) comes 1. Item 3 belongs to no group, so it takes its
  // plain neighbour 4.
  void neighboursInsideScatteredGroups() {
    // Groups need not be contiguous: 0 A, 1 B, 2 A, 3 none, 4 B.
    const int groups[] = {0, 1, 0, -1, 1};
    auto groupOf = [&](int i) { return groups[i]; };
    QCOMPARE(ItemAfterInGroup(0, 5, groupOf), 2);
    QCOMPARE(ItemAfterInGroup(2, 5, groupOf), -1);
    QCOMPARE(ItemBeforeInGroup(4, 5, true, groupOf), 1);
    QCOMPARE(ItemBeforeInGroup(4, 5, false, groupOf), 3);  // not in group view: the plain neighbour
    QCOMPARE(ItemAfterInGroup(3, 5, groupOf), 4);           // no group: the plain neighbour
    QCOMPARE(ItemAfterInGroup(4, 5, groupOf), -1);
  }
};

QTEST_MAIN(KeyboardNavigationTest)
#include "keyboard_navigation_test.moc"
