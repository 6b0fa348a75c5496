// The navigation frame without a display: its buttons follow the history, hints name the places and
// the keys, the drop-down and the main-menu submenu list at most 19 places, Backspace goes back or up,
// the drop-down's closing click does not reopen it, and a language change re-captions the places.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <map>

#include "foundation/language.h"
#include "ui/main/frames/navigation.h"

namespace {

// The owner: places are numbers, captions "place N"; the parent of the selection is scripted.
struct TOwner {
  std::vector<TNavData> Went;
  int Ups = 0;
  std::string Parent;
  std::string Prefix = "place ";
  void Connect(TfrNavigation& nav) {
    nav.OnGoToElement = [this](TNavData d) { Went.push_back(d); };
    nav.OnGoUp = [this] { ++Ups; };
    nav.OnGetUpEnabled = [this](std::string& caption) {
      caption = Parent;
      return !Parent.empty();
    };
    nav.OnGetElementCaption = [this](TNavData d) { return Prefix + std::to_string(d); };
    nav.OnGetPopupPosition = [] { return QPoint(10, 10); };
    nav.OnGetSearchResultsShown = [] { return false; };
  }
};

void Visit(TfrNavigation& nav, int from, int to) {
  for (int i = from; i <= to; ++i) nav.SetPath("place " + std::to_string(i), static_cast<TNavData>(i));
}

QStringList Captions(QMenu* menu, bool afterSeparator) {
  QStringList out;
  bool on = !afterSeparator;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) {
      on = true;
      continue;
    }
    if (on) out << a->text() + (a->isChecked() ? "*" : "") + (a->font().bold() ? "!" : "");
  }
  return out;
}

}  // namespace

class NavigationTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    for (std::string& t : lang::Menu) t.clear();
    lang::Menu[41] = "Back";
    lang::Menu[42] = "Back to %s";
    lang::Menu[43] = "Forward";
    lang::Menu[44] = "Forward to %s";
    lang::Menu[45] = "Last pages";
    lang::Menu[46] = "Up";
    lang::Menu[47] = "Up to %s";
  }

  void buttonsAndHintsFollowTheHistory() {
    TfrNavigation nav;
    TOwner owner;
    owner.Connect(nav);
    nav.ClearHistory();
    QVERIFY(!nav.actBack->isEnabled() && !nav.actForward->isEnabled() && !nav.actUp->isEnabled());
    QVERIFY(!nav.imgRecent->isEnabled());
    const QString altLeft = QKeySequence("Alt+Left").toString(QKeySequence::NativeText);
    QCOMPARE(nav.imgBack->toolTip(), "Back (" + altLeft + ")");
    QCOMPARE(nav.actBack->shortcut(), QKeySequence("Alt+Left"));
    QCOMPARE(nav.actForward->shortcut(), QKeySequence("Alt+Right"));
    QCOMPARE(nav.actUp->shortcut(), QKeySequence("Alt+Up"));

    Visit(nav, 1, 1);
    QVERIFY(!nav.actBack->isEnabled() && !nav.imgRecent->isEnabled());
    owner.Parent = "Mounted";
    Visit(nav, 2, 3);
    QVERIFY(nav.actBack->isEnabled() && nav.imgBack->isEnabled() && !nav.actForward->isEnabled());
    QVERIFY(nav.imgRecent->isEnabled() && nav.actUp->isEnabled() && nav.imgUp->isEnabled());
    QCOMPARE(nav.imgBack->toolTip(), "Back to place 2 (" + altLeft + ")");
    QCOMPARE(nav.imgUp->toolTip(),
             "Up to Mounted (" + QKeySequence("Alt+Up").toString(QKeySequence::NativeText) + ")");

    // Back and Forward send the owner to the place and move the buttons.
    nav.actBack->trigger();
    QCOMPARE(owner.Went, std::vector<TNavData>{2});
    QVERIFY(nav.actForward->isEnabled());
    QCOMPARE(nav.imgForward->toolTip(),
             "Forward to place 3 (" + QKeySequence("Alt+Right").toString(QKeySequence::NativeText) + ")");
    nav.actForward->trigger();
    QCOMPARE(owner.Went.back(), TNavData{3});
    // Up asks the owner and leaves the history alone.
    nav.actUp->trigger();
    QCOMPARE(owner.Ups, 1);
    QCOMPARE(nav.History().Count(), 3);
    // Up names the parent only when there is one.
    owner.Parent.clear();
    nav.UpdateNavButtons();
    QVERIFY(!nav.actUp->isEnabled());
    QCOMPARE(nav.imgUp->toolTip(), "Up (" + QKeySequence("Alt+Up").toString(QKeySequence::NativeText) + ")");
    // A press on a disabled button does nothing.
    QTest::mousePress(nav.imgUp, Qt::LeftButton);
    QCOMPARE(owner.Ups, 1);
    // A press on an enabled one acts at once.
    QTest::mousePress(nav.imgBack, Qt::LeftButton);
    QTest::mouseRelease(nav.imgBack, Qt::LeftButton);
    QCOMPARE(owner.Went.back(), TNavData{2});
  }

  void backspaceGoesBackElseUp() {
    TfrNavigation nav;
    TOwner owner;
    owner.Connect(nav);
    owner.Parent = "Computer";
    Visit(nav, 1, 1);
    nav.BackClicked();  // nothing before: up
    QCOMPARE(owner.Ups, 1);
    QVERIFY(owner.Went.empty());
    Visit(nav, 2, 2);
    nav.BackClicked();
    QCOMPARE(owner.Went, std::vector<TNavData>{1});
    QCOMPARE(owner.Ups, 1);
    owner.Parent.clear();
    nav.BackClicked();  // neither
    QCOMPARE(owner.Ups, 1);
    QCOMPARE(owner.Went.size(), size_t{1});
  }

  void dropDownAndSubmenuListNineteenPlaces() {
    TfrNavigation nav;
    TOwner owner;
    owner.Connect(nav);
    QMenu submenu;
    nav.AttachMainMenu(&submenu);
    QCOMPARE(submenu.actions().size(), 4);
    QCOMPARE(submenu.actions()[0], nav.actBack);
    QCOMPARE(submenu.actions()[1], nav.actForward);
    QCOMPARE(submenu.actions()[2], nav.actUp);
    QVERIFY(submenu.actions()[3]->isSeparator());
    Visit(nav, 1, 30);
    // Back to place 20: places 29 down to 11, newest first, place 20 checked and bold.
    for (int i = 0; i < 10; ++i) nav.actBack->trigger();
    QCOMPARE(nav.History().Current(), 19);
    QStringList expected;
    for (int i = 29; i >= 11; --i) expected << QString("place %1").arg(i) + (i == 20 ? "*!" : "");
    QCOMPARE(Captions(nav.pmMain, false), expected);
    QCOMPARE(Captions(&submenu, true), expected);
    QCOMPARE(nav.pmMain->defaultAction()->text(), QString("place 20"));
    // An item jumps to its place.
    nav.pmMain->actions()[0]->trigger();
    QCOMPARE(owner.Went.back(), TNavData{29});
    QCOMPARE(nav.History().Current(), 28);
    QCOMPARE(Captions(&submenu, true).size(), 11);
    // The submenu keeps its commands when the history is cleared.
    nav.ClearHistory();
    QCOMPARE(submenu.actions().size(), 4);
    QVERIFY(nav.pmMain->isEmpty());
  }

  void closingClickDoesNotReopenTheDropDown() {
    TfrNavigation nav;
    TOwner owner;
    owner.Connect(nav);
    int64_t now = 0;
    nav.NowMs = [&] { return now; };
    Visit(nav, 1, 5);
    nav.show();
    nav.RecentPressed();
    QVERIFY(nav.pmMain->isVisible());
    now = 1000;
    nav.pmMain->hide();  // closed by the press on its own button...
    QVERIFY(!nav.pmMain->isVisible());
    nav.RecentPressed();  // ...which then reaches the button
    QVERIFY(!nav.pmMain->isVisible());
    now = 1101;
    nav.RecentPressed();  // a later click
    QVERIFY(nav.pmMain->isVisible());
    now = 2000;
    nav.pmMain->hide();
    // The guard's own timer ends it as well.
    QVERIFY(QTest::qWaitFor([&] { return !nav.tmrPopupClosed.isActive(); }, 2000));
    nav.RecentPressed();
    QVERIFY(nav.pmMain->isVisible());
    nav.pmMain->hide();
    // Without a place for it, the drop-down does not open.
    nav.OnGetPopupPosition = nullptr;
    QTest::qWait(150);
    nav.RecentPressed();
    QVERIFY(!nav.pmMain->isVisible());
  }

  void languageChangeRecaptionsPlaces() {
    TfrNavigation nav;
    TOwner owner;
    owner.Connect(nav);
    Visit(nav, 1, 4);
    nav.actBack->trigger();
    lang::Menu[41] = "xx Back";
    lang::Menu[43] = "xx Forward";
    lang::Menu[45] = "xx Last pages";
    lang::Menu[46] = "xx Up";
    lang::Menu[42] = "xx Back to %s";
    owner.Prefix = "xx place ";
    nav.ChangeLanguage();
    nav.UpdateLanguage();
    QCOMPARE(nav.actBack->text(), QString("xx Back"));
    QCOMPARE(nav.actForward->text(), QString("xx Forward"));
    QCOMPARE(nav.actUp->text(), QString("xx Up"));
    QCOMPARE(nav.imgRecent->toolTip(), QString("xx Last pages"));
    QCOMPARE(nav.History().Current(), 2);
    QCOMPARE(Captions(nav.pmMain, false),
             QStringList({"xx place 4", "xx place 3*!", "xx place 2", "xx place 1"}));
    QVERIFY(nav.imgBack->toolTip().startsWith("xx Back to xx place 2"));
  }
};

QTEST_MAIN(NavigationTest)
#include "navigation_test.moc"
