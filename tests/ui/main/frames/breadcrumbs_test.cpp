// The breadcrumb bar and its crumbs without a display: a crumb's drawing (pressed text one pixel down and
// right, the divider only while hot or pressed, data changed without a redraw) and its hit zones; the bar's
// last arrow, overflow symbol and drop-downs, its throttled rebuilds on a real timer, Escape in edit mode,
// the arrow keys in the open path list, and the keyboard road Tab, Right, Enter, Down.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <map>

#include "foundation/language.h"
#include "ui/main/frames/breadcrumb.h"
#include "ui/main/frames/breadcrumbs.h"

namespace {

// The first column (from the left) and row (from the top) with a dark pixel inside `width` columns.
QPoint FirstInk(const QImage& image, int width) {
  QPoint p(-1, -1);
  for (int x = 0; x < width && p.x() < 0; ++x)
    for (int y = 0; y < image.height(); ++y)
      if (qGray(image.pixel(x, y)) < 110) {
        p.setX(x);
        break;
      }
  for (int y = 0; y < image.height() && p.y() < 0; ++y)
    for (int x = 0; x < width; ++x)
      if (qGray(image.pixel(x, y)) < 110) {
        p.setY(y);
        break;
      }
  return p;
}

// The main window's key routing, in small: every key event is offered to the bar first.
class TRouting : public QObject {
 public:
  explicit TRouting(TfrBreadcrumbs* bar) : bar_(bar) { qApp->installEventFilter(this); }
  ~TRouting() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || bar_ == nullptr) return false;
    bool handled = false;
    bar_->AppMessage(watched, event, handled);
    return handled;
  }

 private:
  QPointer<TfrBreadcrumbs> bar_;
};

TCrumbElements Path(int depth) {
  TCrumbElements out;
  const char* names[] = {"Computer", "disk", "alpha", "beta", "gamma", "delta", "epsilon"};
  for (int i = 0; i < depth; ++i)
    out.push_back(TCrumbElement{names[i], -1, static_cast<TCrumbData>(i + 1)});
  return out;
}

QStringList MenuTexts(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions()) out << (a->isSeparator() ? "-" : a->text() + (a->font().bold() ? "!" : ""));
  return out;
}

void Key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  QTest::keyClick(target, key, modifiers);
  QTest::qWait(10);
}

}  // namespace

class BreadcrumbsTest : public QObject {
  Q_OBJECT

  // The bar in a window with a button before it in tab order; places are numbers.
  QWidget* window_ = nullptr;
  QPushButton* before_ = nullptr;
  TfrBreadcrumbs* bar_ = nullptr;
  int64_t now_ = 10000;
  std::vector<TCrumbData> went_;
  std::vector<std::string> typed_;
  int refreshes_ = 0;

  void MakeBar(int width) {
    window_ = new QWidget;
    auto* row = new QHBoxLayout(window_);
    before_ = new QPushButton("before", window_);
    row->addWidget(before_);
    bar_ = new TfrBreadcrumbs(window_);
    bar_->setFixedHeight(24);
    row->addWidget(bar_, 1);
    window_->resize(width, 40);
    bar_->NowMs = [this] { return now_; };
    bar_->OnGoToElement = [this](TCrumbData d) { went_.push_back(d); };
    bar_->OnGoToPath = [this](const std::string& p) { typed_.push_back(p); };
    bar_->OnRefresh = [this] { ++refreshes_; };
    bar_->OnGetChildElements = [](TCrumbData d) {
      // Below place n: "n.1" and "n.2"; n + 1 is the next place of the path when it is below n.
      TCrumbElements out;
      if (d == 0) return TCrumbElements{{"Computer", -1, 1}, {"Found", -1, 99}};
      out.push_back(TCrumbElement{std::to_string(d) + ".1", -1, d + 1});
      out.push_back(TCrumbElement{std::to_string(d) + ".2", -1, d + 100});
      return out;
    };
    bar_->OnGetElementCaption = [](TCrumbData d) { return "place " + std::to_string(d); };
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
  }

 private slots:
  void init() {
    for (std::string& t : lang::Menu) t.clear();
    now_ = 10000;
    went_.clear();
    typed_.clear();
    refreshes_ = 0;
  }

  void cleanup() {
    if (QApplication::activePopupWidget() != nullptr) QApplication::activePopupWidget()->close();
    delete window_;
    window_ = nullptr;
    bar_ = nullptr;
  }

  void crumbDrawsAndReports() {
    TfrBreadcrumb crumb;
    crumb.setFixedHeight(24);
    crumb.UpdateData("Documents", 3, 7, TCrumbType::ctTextArrow, 1000);
    const int natural = crumb.NaturalWidth();
    QCOMPARE(crumb.width(), natural);
    QCOMPARE(crumb.TextPartWidth(), natural - 14);
    QCOMPARE(crumb.Bitmap().size(), crumb.size());

    // Hot and pressed: the text moves one pixel right and down; the divider shows in both.
    crumb.SetCrumbState(TCrumbState::csNormal);
    const QImage normal = crumb.Bitmap().copy();
    crumb.SetCrumbState(TCrumbState::csHot);
    const QImage hot = crumb.Bitmap().copy();
    crumb.SetCrumbState(TCrumbState::csButtonPressed);
    const QImage pressed = crumb.Bitmap().copy();
    const QPoint inkHot = FirstInk(hot, crumb.TextPartWidth() - 1);
    const QPoint inkPressed = FirstInk(pressed, crumb.TextPartWidth() - 1);
    QVERIFY(inkHot.x() > 0 && inkHot.y() > 0);
    QCOMPARE(inkPressed, inkHot + QPoint(1, 1));
    const int divider = crumb.TextPartWidth();
    QCOMPARE(QColor(hot.pixel(divider, 12)), QColor(204, 232, 255));
    QCOMPARE(QColor(pressed.pixel(divider, 12)), QColor(153, 209, 255));
    QCOMPARE(QColor(hot.pixel(2, 2)), QColor(229, 243, 255));
    QVERIFY(QColor(normal.pixel(divider, 12)) != QColor(204, 232, 255));
    QCOMPARE(QColor(normal.pixel(2, 2)), crumb.palette().color(QPalette::Base));

    // The same caption and type with another place: the crumb stands for it without a redraw.
    const int draws = crumb.DrawCount();
    crumb.UpdateData("Documents", 4, 8, TCrumbType::ctTextArrow, 50);
    QCOMPARE(crumb.DrawCount(), draws);
    QCOMPARE(crumb.Data(), TCrumbData{8});
    QCOMPARE(crumb.width(), natural);  // only the limit changed: the width stays
    QCOMPARE(crumb.CrumbState(), TCrumbState::csButtonPressed);
    // The limit itself cuts the crumb.
    crumb.SetMaxWidth(40);
    QCOMPARE(crumb.width(), 40);

    // Presses: text part and arrow part; an arrow crumb reports every press as an arrow press.
    std::vector<std::string> events;
    crumb.OnButtonMouseDown = [&](TfrBreadcrumb*) { events.push_back("down"); };
    crumb.OnButtonMouseUp = [&](TfrBreadcrumb*) { events.push_back("up"); };
    crumb.OnArrowMouseDown = [&](TfrBreadcrumb*) { events.push_back("arrow"); };
    crumb.SetMaxWidth(1000);
    QTest::mousePress(&crumb, Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseRelease(&crumb, Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mousePress(&crumb, Qt::RightButton, {}, QPoint(crumb.width() - 3, 10));
    QTest::mouseRelease(&crumb, Qt::RightButton, {}, QPoint(crumb.width() - 3, 10));
    QCOMPARE(events, (std::vector<std::string>{"down", "up", "arrow"}));
    events.clear();
    crumb.UpdateData("a long caption that is ignored", 0, 0, TCrumbType::ctArrow, 1000);
    QCOMPARE(crumb.width(), 14);
    QCOMPARE(crumb.CrumbState(), TCrumbState::csNormal);
    for (int x : {0, 6, 13}) QTest::mousePress(&crumb, Qt::LeftButton, {}, QPoint(x, 10));
    QCOMPARE(events, (std::vector<std::string>{"arrow", "arrow", "arrow"}));
  }

  void lastArrowOverflowAndDropDowns() {
    MakeBar(900);
    // A node without children (or still to be analysed): the last crumb has no arrow and cannot drop down.
    bar_->SetPath(Path(4), "disk/alpha/beta", false);
    QCOMPARE(bar_->CrumbCount(), 5);
    QCOMPARE(bar_->Crumb(4)->CrumbType(), TCrumbType::ctText);
    QCOMPARE(bar_->Crumb(3)->CrumbType(), TCrumbType::ctTextArrow);
    QCOMPARE(bar_->Crumb(0)->CrumbType(), TCrumbType::ctArrow);
    QCOMPARE(bar_->Crumb(4)->Caption(), std::string("beta"));
    // The crumbs stand in a row after the icon, from the root down.
    for (int i = 1; i < 5; ++i)
      QCOMPARE(bar_->Crumb(i)->x(), bar_->Crumb(i - 1)->x() + bar_->Crumb(i - 1)->width());

    // A crumb's drop-down: its children, the next crumb of the path bold.
    QTest::mousePress(bar_->Crumb(2), Qt::LeftButton, {}, QPoint(bar_->Crumb(2)->width() - 4, 10));
    QTRY_VERIFY(bar_->pmMain->isVisible());
    QCOMPARE(MenuTexts(bar_->pmMain), (QStringList{"2.1!", "2.2"}));
    QCOMPARE(bar_->Crumb(2)->CrumbState(), TCrumbState::csArrowPressed);
    bar_->pmMain->actions().at(1)->trigger();
    bar_->pmMain->close();
    QTRY_VERIFY(!bar_->pmMain->isVisible());
    QCOMPARE(went_, (std::vector<TCrumbData>{102}));
    QCOMPARE(bar_->Crumb(2)->CrumbState(), TCrumbState::csNormal);
    // The press that closed it, within 100 ms, does not reopen it; a later one does.
    now_ += 50;
    bar_->CrumbArrowDown(bar_->Crumb(2));
    QVERIFY(!bar_->pmMain->isVisible());
    now_ += 100;
    bar_->CrumbArrowDown(bar_->Crumb(2));
    QTRY_VERIFY(bar_->pmMain->isVisible());
    bar_->pmMain->close();

    // A crumb's text goes to its place.
    went_.clear();
    QTest::mouseClick(bar_->Crumb(1), Qt::LeftButton, {}, QPoint(4, 10));
    QCOMPARE(went_, (std::vector<TCrumbData>{1}));

    // Narrowed: crumbs hide from the root side, the leading arrow becomes the overflow symbol whose
    // drop-down lists the hidden places deepest first, a separator, then the top level.
    now_ += 1000;
    bar_->SetPath(Path(7), "disk/alpha/beta/gamma/delta/epsilon", true);
    window_->resize(300, 40);
    QTRY_COMPARE(bar_->Crumb(0)->CrumbType(), TCrumbType::ctBack);
    QVERIFY(!bar_->Crumb(1)->isVisible());
    QVERIFY(bar_->Crumb(7)->isVisible());
    QStringList hidden;
    for (int i = 7; i >= 1; --i)
      if (!bar_->Crumb(i)->isVisible()) hidden << QString::fromStdString(bar_->Crumb(i)->Caption());
    now_ += 1000;
    bar_->CrumbArrowDown(bar_->Crumb(0));
    QTRY_VERIFY(bar_->pmMain->isVisible());
    const QStringList expected = hidden + QStringList{"-", "Computer!", "Found"};
    QCOMPARE(MenuTexts(bar_->pmMain), expected);
    bar_->pmMain->close();
    window_->resize(1200, 40);
    QTRY_COMPARE(bar_->Crumb(0)->CrumbType(), TCrumbType::ctArrow);
    QVERIFY(bar_->Crumb(1)->isVisible());
  }

  void rebuildsAreThrottled() {
    MakeBar(900);
    // Ten paths within 100 ms: the crumbs at once for the first, once more 200 ms after the second with
    // the tenth; the path list has all ten at once.
    for (int i = 0; i < 10; ++i) {
      TCrumbElements path{{"Computer", -1, 1}, {"place " + std::to_string(i), -1, static_cast<TCrumbData>(10 + i)}};
      bar_->SetPath(path, "p" + std::to_string(i), true);
      now_ += 10;
    }
    QCOMPARE(bar_->RebuildCount(), 1);
    QCOMPARE(bar_->Crumb(2)->Caption(), std::string("place 0"));
    QCOMPARE(bar_->PathList().Entries().size(), size_t{10});
    QCOMPARE(bar_->PathList().Entries().front().Text, std::string("p9"));
    QCOMPARE(bar_->cbMain->count(), 10);
    QVERIFY(bar_->tmrSetPath.isActive());
    QTRY_COMPARE_WITH_TIMEOUT(bar_->RebuildCount(), 2, 2000);
    QCOMPARE(bar_->Crumb(2)->Caption(), std::string("place 9"));
    QVERIFY(!bar_->tmrSetPath.isActive());
    // The refresh hint names the current place; Refresh asks the owner.
    QCOMPARE(bar_->sbRefresh->toolTip(), QString("Refresh place 9"));
    bar_->sbRefresh->click();
    QCOMPARE(refreshes_, 1);
    // Deleting a node takes its entry out of the list; a language change re-captions the rest.
    bar_->DeleteFromHistory(19);
    QCOMPARE(bar_->cbMain->count(), 9);
    bar_->UpdateLanguage();
    QCOMPARE(bar_->cbMain->itemText(0), QString("place 18"));
  }

  void escapeTwiceInEditMode() {
    MakeBar(700);
    now_ += 1000;
    bar_->SetPath(Path(3), "disk/alpha", true);
    // The drop-down button opens edit mode with the path list down.
    bar_->sbDropDown->click();
    QVERIFY(bar_->EditMode());
    QTRY_VERIFY(bar_->cbMain->view()->isVisible());
    bar_->cbMain->setEditText("typed over");
    QVERIFY(bar_->sbGoto->isVisibleTo(bar_) && !bar_->sbRefresh->isVisibleTo(bar_));
    QCOMPARE(bar_->sbGoto->toolTip(), QString("Go to typed over"));
    // Escape with the list open: the path comes back, edit mode stays.
    Key(bar_->cbMain->view(), Qt::Key_Escape);
    QTRY_VERIFY(!bar_->cbMain->view()->isVisible());
    QCOMPARE(bar_->cbMain->currentText(), QString("disk/alpha"));
    QVERIFY(bar_->EditMode());
    // Again: edit mode ends.
    Key(bar_->cbMain->lineEdit(), Qt::Key_Escape);
    QVERIFY(!bar_->EditMode());
    QVERIFY(bar_->pnMain->isVisibleTo(bar_));
    QVERIFY(typed_.empty() && went_.empty());

    // Enter goes to the typed path and leaves edit mode; clicking the icon opens edit mode again.
    QTest::mouseClick(bar_->pnObjects, Qt::LeftButton, {}, QPoint(bar_->pnObjects->width() - 30, 10));
    QVERIFY(bar_->EditMode());
    QCOMPARE(bar_->cbMain->currentText(), QString("disk/alpha"));
    bar_->cbMain->lineEdit()->selectAll();
    QTest::keyClicks(bar_->cbMain->lineEdit(), "Computer/elsewhere");
    Key(bar_->cbMain->lineEdit(), Qt::Key_Return);
    QCOMPARE(typed_, (std::vector<std::string>{"Computer/elsewhere"}));
    QVERIFY(!bar_->EditMode());
  }

  void arrowKeysInTheOpenListDoNotNavigate() {
    MakeBar(700);
    for (int depth = 2; depth <= 4; ++depth) {
      now_ += 1000;
      bar_->SetPath(Path(depth), "path " + std::to_string(depth), true);
    }
    QCOMPARE(bar_->cbMain->count(), 3);
    bar_->SetEditMode(true);
    // Down in the closed list opens it (and goes nowhere).
    Key(bar_->cbMain->lineEdit(), Qt::Key_Down);
    QTRY_VERIFY(bar_->cbMain->view()->isVisible());
    QAbstractItemView* view = bar_->cbMain->view();
    Key(view, Qt::Key_Down);
    Key(view, Qt::Key_Down);
    Key(view, Qt::Key_Up);
    QVERIFY(went_.empty());
    QVERIFY(view->isVisible());
    // A click on an entry goes there.
    now_ += 1000;
    const QRect entry = view->visualRect(view->model()->index(2, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, entry.center());
    QTRY_COMPARE(went_, (std::vector<TCrumbData>{2}));
    QVERIFY(!bar_->EditMode());
  }

  void keyboardTabRightEnterDown() {
    MakeBar(800);
    TRouting routing(bar_);
    now_ += 1000;
    bar_->SetPath(Path(3), "disk/alpha", true);
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    before_->setFocus();
    QTRY_VERIFY(before_->hasFocus());
    // Tab into the bar: the leading crumb lights up.
    Key(before_, Qt::Key_Tab);
    QTRY_VERIFY(bar_->hasFocus());
    QCOMPARE(bar_->FocusedCrumb(), 0);
    QCOMPARE(bar_->Crumb(0)->CrumbState(), TCrumbState::csHot);
    // Right moves along the visible crumbs and wraps; Left goes back round.
    Key(bar_, Qt::Key_Right);
    QCOMPARE(bar_->FocusedCrumb(), 1);
    QCOMPARE(bar_->Crumb(1)->CrumbState(), TCrumbState::csHot);
    QCOMPARE(bar_->Crumb(0)->CrumbState(), TCrumbState::csNormal);
    Key(bar_, Qt::Key_Right);
    Key(bar_, Qt::Key_Right);
    QCOMPARE(bar_->FocusedCrumb(), 3);
    Key(bar_, Qt::Key_Right);
    QCOMPARE(bar_->FocusedCrumb(), 0);
    Key(bar_, Qt::Key_Left);
    QCOMPARE(bar_->FocusedCrumb(), 3);
    Key(bar_, Qt::Key_Right);
    // Enter on the leading crumb opens edit mode; Escape comes back to the crumbs.
    Key(bar_, Qt::Key_Return);
    QVERIFY(bar_->EditMode());
    QTRY_VERIFY(bar_->cbMain->hasFocus());
    // Ctrl+A in the combo box selects the whole path.
    bar_->cbMain->lineEdit()->deselect();
    Key(bar_->cbMain->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(bar_->cbMain->lineEdit()->selectedText(), QString("disk/alpha"));
    Key(bar_->cbMain->lineEdit(), Qt::Key_Escape);
    QVERIFY(!bar_->EditMode());
    QTRY_VERIFY(bar_->hasFocus());
    // Down opens the focused crumb's drop-down.
    Key(bar_, Qt::Key_Right);
    Key(bar_, Qt::Key_Right);
    QCOMPARE(bar_->FocusedCrumb(), 2);
    Key(bar_, Qt::Key_Down);
    QTRY_VERIFY(bar_->pmMain->isVisible());
    QCOMPARE(bar_->PopupCrumb(), bar_->Crumb(2));
    QCOMPARE(MenuTexts(bar_->pmMain), (QStringList{"2.1!", "2.2"}));
    bar_->pmMain->close();
    QTRY_VERIFY(!bar_->pmMain->isVisible());
    // Enter on a place crumb goes there.
    went_.clear();
    Key(bar_, Qt::Key_Return);
    QCOMPARE(went_, (std::vector<TCrumbData>{2}));
    // The last crumb without an arrow does not drop down.
    now_ += 1000;
    bar_->SetPath(Path(3), "disk/alpha", false);
    while (bar_->FocusedCrumb() != 3) Key(bar_, Qt::Key_Right);
    Key(bar_, Qt::Key_Down);
    QTest::qWait(50);
    QVERIFY(!bar_->pmMain->isVisible());
    // Leaving the combo box for another control ends edit mode.
    bar_->SetEditMode(true);
    QTRY_VERIFY(bar_->cbMain->hasFocus());
    before_->setFocus();
    QTRY_VERIFY(!bar_->EditMode());
  }
};

QTEST_MAIN(BreadcrumbsTest)
#include "breadcrumbs_test.moc"
