// The navigation history as plain data: visits, jumps, forgetting places, the drop-down's window of
// places, captions after a language change, the button texts and the drop-down's reopen guard.
#include <QTest>
#include <string>
#include <vector>

#include "foundation/language.h"
#include "ui/main/frames/navigation_history.h"

namespace {

// Places are named by one letter; the id is the letter's code.
TNavData Id(char c) { return static_cast<TNavData>(c); }

// The history as "A B [C] D" (the current place in brackets).
std::string Show(const TNavigationHistory& h) {
  std::string out;
  for (int i = 0; i < h.Count(); ++i) {
    const std::string c = h.Elements()[static_cast<size_t>(i)].Caption;
    if (!out.empty()) out += ' ';
    out += i == h.Current() ? "[" + c + "]" : c;
  }
  return out;
}

void Visit(TNavigationHistory& h, const std::string& places) {
  for (char c : places) h.SetPath(std::string(1, c), Id(c));
}

// Jumps like the frame does, recording where the window was sent.
std::vector<TNavData> sent;
bool JumpTo(TNavigationHistory& h, int index) {
  return h.Jump(index, [](TNavData d) { sent.push_back(d); });
}

}  // namespace

class NavigationHistoryTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    sent.clear();
    for (std::string& t : lang::Menu) t.clear();
  }

  // Every edge of the history, as a script of steps and the history that results.
  void scriptedHistories() {
    struct Step {
      char Op;  // v visit, b back, f forward, s back with search results shown, d delete, j jump to index
      std::string Arg;
    };
    struct Case {
      const char* Name;
      std::vector<Step> Steps;
      std::string Expected;
      bool CanBack, CanForward;
    };
    const Case cases[] = {
        {"back twice then a new place drops the forward part", {{'v', "ABC"}, {'b', ""}, {'b', ""}, {'v', "D"}},
         "A [D]", true, false},
        {"a visit of the current place adds nothing", {{'v', "ABB"}}, "A [B]", true, false},
        {"the same place may come back later", {{'v', "ABA"}}, "A B [A]", true, false},
        {"a refresh of the current place after Back keeps the way forward", {{'v', "ABC"}, {'b', ""}, {'v', "B"}},
         "A [B] C", true, true},
        {"forward after back", {{'v', "ABC"}, {'b', ""}, {'b', ""}, {'f', ""}}, "A [B] C", true, true},
        {"back from search results stays on the place", {{'v', "AB"}, {'s', ""}}, "A [B]", true, false},
        {"back from search results on the first place", {{'v', "A"}, {'s', ""}}, "[A]", false, false},
        {"back on the first place goes nowhere", {{'v', "A"}, {'b', ""}}, "[A]", false, false},
        {"forward on the last place goes nowhere", {{'v', "AB"}, {'f', ""}}, "A [B]", true, false},
        {"a jump outside the history is ignored", {{'v', "AB"}, {'j', "5"}, {'j', "-1"}}, "A [B]", true, false},
        {"deleting a middle place merges the visits it separated", {{'v', "ABAC"}, {'d', "B"}}, "A [C]", true, false},
        {"deleting the current place moves the current one back", {{'v', "ABC"}, {'d', "C"}}, "A [B]", true, false},
        {"deleting a place before the current one", {{'v', "ABCD"}, {'b', ""}, {'d', "A"}}, "B [C] D", true, true},
        {"deleting the only place empties the history", {{'v', "A"}, {'d', "A"}}, "", false, false},
        {"deleting the first and current place keeps a current one", {{'v', "AB"}, {'b', ""}, {'d', "A"}}, "[B]",
         false, false},
        {"deleting a place never visited", {{'v', "AB"}, {'d', "Z"}}, "A [B]", true, false},
        {"deleting every visit of a place", {{'v', "ABACA"}, {'d', "A"}}, "B [C]", true, false},
    };
    for (const Case& c : cases) {
      TNavigationHistory h;
      for (const Step& s : c.Steps) {
        switch (s.Op) {
          case 'v': Visit(h, s.Arg); break;
          case 'b': JumpTo(h, h.BackIndex(false)); break;
          case 's': JumpTo(h, h.BackIndex(true)); break;
          case 'f': JumpTo(h, h.ForwardIndex()); break;
          case 'd': h.DeleteFromHistory(Id(s.Arg[0])); break;
          case 'j': JumpTo(h, std::stoi(s.Arg)); break;
        }
      }
      QVERIFY2(Show(h) == c.Expected, (std::string(c.Name) + ": " + Show(h)).c_str());
      QVERIFY2(h.CanBack() == c.CanBack, c.Name);
      QVERIFY2(h.CanForward() == c.CanForward, c.Name);
      QVERIFY2(h.CanShowRecent() == (h.Count() > 1), c.Name);
    }
  }

  void jumpsSendTheWindowAndIgnoreVisitsMeanwhile() {
    TNavigationHistory h;
    Visit(h, "ABC");
    // The window selects the place it is sent to, which reports a visit: ignored during the jump.
    QVERIFY(h.Jump(0, [&](TNavData d) {
      sent.push_back(d);
      QVERIFY(h.Processing);
      QVERIFY(!h.SetPath("A", Id('A')));
      QVERIFY(!h.Jump(2, [](TNavData) {}));  // no jump inside a jump
    }));
    QVERIFY(!h.Processing);
    QCOMPARE(sent, std::vector<TNavData>{Id('A')});
    QCOMPARE(Show(h), std::string("[A] B C"));
    // Without a window to go to nothing moves.
    QVERIFY(!h.Jump(1, {}));
    QCOMPARE(h.Current(), 0);
    // A failing window leaves the jump done and the guard down.
    QVERIFY(h.Jump(2, [](TNavData) { throw 1; }));
    QVERIFY(!h.Processing);
    QCOMPARE(h.Current(), 2);
    // While the window rebuilds its view (language change) visits are ignored too.
    h.Processing = true;
    QVERIFY(!h.SetPath("D", Id('D')));
    h.Processing = false;
    QCOMPARE(Show(h), std::string("A B [C]"));
    h.Clear();
    QCOMPARE(h.Current(), -1);
    QVERIFY(!h.CanBack() && !h.CanForward() && !h.CanShowRecent());
  }

  // The drop-down lists the current place and up to nine on each side, newest first.
  void menuWindowOfNineteenPlaces() {
    struct Case {
      int Count, Current;
      std::vector<int> Expected;
    } cases[] = {
        {0, -1, {}},
        {1, 0, {0}},
        {3, 1, {2, 1, 0}},
        {30, 29, {29, 28, 27, 26, 25, 24, 23, 22, 21, 20}},
        {30, 0, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {30, 15, {24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6}},
    };
    for (const Case& c : cases) {
      TNavigationHistory h;
      for (int i = 0; i < c.Count; ++i) h.SetPath(std::to_string(i), static_cast<TNavData>(i + 1));
      if (c.Count > 0) JumpTo(h, c.Current);
      QCOMPARE(h.Current(), c.Current);
      QCOMPARE(h.MenuIndexes(), c.Expected);
      QVERIFY(h.MenuIndexes().size() <= 19);
    }
  }

  void recaptionKeepsOrderAndCurrent() {
    TNavigationHistory h;
    Visit(h, "ABCA");
    JumpTo(h, 1);
    h.Recaption([](TNavData d) { return "x-" + std::string(1, static_cast<char>(d)); });
    QCOMPARE(Show(h), std::string("x-A [x-B] x-C x-A"));
    QCOMPARE(h.Elements()[2].Data, Id('C'));
  }

  void buttonTexts() {
    lang::Menu[41] = "Back";
    lang::Menu[42] = "Back to %s";
    lang::Menu[43] = "Forward";
    lang::Menu[44] = "Forward to %s";
    lang::Menu[46] = "Up";
    lang::Menu[47] = "Up to %s";
    TNavigationHistory h;
    TNavTexts t = NavigationTexts(h, "");
    QCOMPARE(t.Back, std::string("Back"));
    QCOMPARE(t.Forward, std::string("Forward"));
    QCOMPARE(t.Up, std::string("Up"));
    Visit(h, "ABC");
    JumpTo(h, 1);
    t = NavigationTexts(h, "Mounted");
    QCOMPARE(t.Back, std::string("Back to A"));
    QCOMPARE(t.Forward, std::string("Forward to C"));
    QCOMPARE(t.Up, std::string("Up to Mounted"));
    // A blank parent caption is no parent to name.
    QCOMPARE(NavigationTexts(h, "  ").Up, std::string("Up"));
    QCOMPARE(NavigationHint("Back to A", "Alt+Left"), std::string("Back to A (Alt+Left)"));
    QCOMPARE(NavigationHint("Up", ""), std::string("Up"));
    // A caption holding a format character is shown as it is.
    QCOMPARE(NavigationHint("100%s", "Alt+Up"), std::string("100%s (Alt+Up)"));
  }

  // The click that closes the drop-down over its own button does not reopen it.
  void reopenGuardOnAnInjectedClock() {
    int64_t now = 1000;
    TPopupReopenGuard guard([&] { return now; });
    QVERIFY(guard.CanOpen());
    guard.Opened();
    now = 5000;
    guard.Closed();
    QVERIFY(!guard.CanOpen());  // the closing click itself
    now += 100;
    QVERIFY(!guard.CanOpen());  // at most 100 ms: still the same click
    now += 1;
    QVERIFY(guard.CanOpen());  // a later click opens it again
    // The timer's tick ends the guard whatever the clock says.
    guard.Opened();
    guard.Closed();
    QVERIFY(!guard.CanOpen());
    guard.TimerTick();
    QVERIFY(guard.CanOpen());
    QVERIFY(!guard.LastPopupSelf());
  }
};

QTEST_MAIN(NavigationHistoryTest)
#include "navigation_history_test.moc"
