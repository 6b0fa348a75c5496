// The progress window driven like a user would: the worker runs inside it, a second window refuses to
// open, Cancel asks first and only a confirmed Cancel stops the worker; the bar and its hint; the search
// indicator's clock.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "foundation/language.h"
#include "foundation/ui/progress.h"
#include "foundation/ui/system_icons.h"
#include "tests/support/modal.h"

namespace {

// Lets events run until `done` or about five seconds have passed.
void PumpUntil(const std::function<bool()>& done) {
  // The five-second limit keeps a condition that never comes true from hanging the test. Each pass
  // runs pending events for up to 5 ms and then sleeps 1 ms.
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

}  // namespace

class ProgressTest : public QObject {
  Q_OBJECT
 private slots:
  // These two language entries are read by the progress code: the Cancel question's text and the
  // Cancel button's caption that the tests compare against.
  void initTestCase() {
    lang::e_Message[4] = "Stop the operation?";
    lang::e_Controls[1] = "Cancel";
  }

  // The bar position clamps the fraction to 0..1, scales it to 0..100 and truncates, so 0.426
  // gives 42. NaN counts as 0, and the hint is the position followed by a percent sign.
  void barPositionAndHint_data() {
    QTest::addColumn<double>("fraction");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("hint");
    QTest::newRow("above 1") << 1.5 << 100 << "100%";
    QTest::newRow("below 0") << -0.2 << 0 << "0%";
    QTest::newRow("truncated") << 0.426 << 42 << "42%";
    QTest::newRow("nan") << std::nan("") << 0 << "0%";
  }
  void barPositionAndHint() {
    QFETCH(double, fraction);
    QFETCH(int, position);
    QFETCH(QString, hint);
    QCOMPARE(ProgressBarPosition(fraction), position);
    QCOMPARE(ProgressBarHint(fraction), hint);
  }

  void runsTheWorkerAndShowsProgress() {
    // No window is open yet, so the position call has no effect and nothing shows.
    SetProgressPosition(0.5);  // no window: nothing happens
    QVERIFY(!IsProgressShowing());
    bool ran = false;
    bool secondRan = false;
    int barSeen = -1;
    QString hintSeen;
    QString caption;
    // ShowProgress runs the worker while its window is open. The later arguments (cancel routine
    // and info provider) are left empty here.
    ShowProgress(nullptr, "Saving", [&]() {
      ran = true;
      QVERIFY(IsProgressShowing());
      caption = ProgressWindow()->btnCancel->text();
      SetProgressPosition(0.426);
      // 0.429 also truncates to 42, so the bar does not move and the hint read below is still the
      // one set for 0.426.
      SetProgressPosition(0.429);  // same position: the hint stays
      barSeen = ProgressWindow()->pgMain->value();
      hintSeen = ProgressWindow()->pgMain->toolTip();
      // A second progress window cannot open while one shows: this call returns without running
      // its worker.
      ShowProgress(nullptr, "Second", [&]() { secondRan = true; }, {}, {});  // returns at once
    }, {}, {});
    QVERIFY(ran);
    QVERIFY(!secondRan);
    QCOMPARE(barSeen, 42);
    QCOMPARE(hintSeen, QString("42%"));
    QCOMPARE(caption, QString("Cancel"));
    QVERIFY(!IsProgressShowing());
    // Once ShowProgress returns, the window is gone and ProgressWindow() is null again.
    QVERIFY(ProgressWindow() == nullptr);
  }

  void cancelAsksFirst() {
    bool stop = false;
    int cancelCalls = 0;
    int questions = 0;
    bool stillOpenAfterNo = false;
    // The third argument is the worker, the fourth the cancel routine and the fifth the info-line
    // provider.
    ShowProgress(nullptr, "Working",
                 [&]() {
                   // Escape: the question comes; answering Cancel keeps the worker going.
                   testsupport::WhenModalOpens<QMessageBox>(
                       [&](QMessageBox* box) {
                         ++questions;
                         QCOMPARE(box->text(), QString("Stop the operation?"));
                         box->button(QMessageBox::Cancel)->click();
                       },
                       5);
                   // Escape raises the confirmation; the handler answers Cancel, so the cancel
                   // routine does not run and the window stays open.
                   QTest::keyClick(ProgressWindow(), Qt::Key_Escape);
                   stillOpenAfterNo = IsProgressShowing() && cancelCalls == 0;
                   // The Cancel button, confirmed: the cancel routine runs and the worker notices.
                   testsupport::WhenModalOpens<QMessageBox>(
                       [&](QMessageBox* box) {
                         ++questions;
                         box->button(QMessageBox::Ok)->click();
                       },
                       5);
                   // This time the confirmation is answered with OK, so the cancel routine runs
                   // and sets stop.
                   ProgressWindow()->btnCancel->click();
                   // The worker keeps events running until the cancel routine has set stop, then
                   // returns, which closes the window.
                   PumpUntil([&]() { return stop; });
                 },
                 [&]() {
                   ++cancelCalls;
                   stop = true;
                 },
                 {});
    QCOMPARE(questions, 2);
    QVERIFY(stillOpenAfterNo);
    QCOMPARE(cancelCalls, 1);
    QVERIFY(!IsProgressShowing());
  }

  void infoLineStaysHiddenUntilItHasText() {
    int calls = 0;
    bool hiddenWhileEmpty = false;
    bool visibleAfterText = false;
    bool stillVisibleWhenEmptyAgain = false;
    // The provider is called repeatedly while events run. It returns text only on its third call,
    // so the label is checked before, during and after that call.
    ShowProgress(nullptr, "Info",
                 [&]() {
                   PumpUntil([&]() { return calls >= 2; });
                   hiddenWhileEmpty = !ProgressWindow()->lblInfo->isVisible();
                   PumpUntil([&]() { return calls >= 3; });
                   visibleAfterText = ProgressWindow()->lblInfo->isVisible() &&
                                      ProgressWindow()->lblInfo->text() == "file 3";
                   PumpUntil([&]() { return calls >= 4; });
                   // Once shown, the info line is not hidden again when the text turns empty.
                   stillVisibleWhenEmptyAgain = ProgressWindow()->lblInfo->isVisible();
                 },
                 {}, [&]() {
                   ++calls;
                   return calls == 3 ? QString("file 3") : QString();
                 });
    QVERIFY(hiddenWhileEmpty);
    QVERIFY(visibleAfterText);
    QVERIFY(stillVisibleWhenEmptyAgain);
  }

  void failingWorkerClosesTheWindow() {
    // An exception from the worker does not escape ShowProgress; the window still closes.
    ShowProgress(nullptr, "Fails", []() { throw std::runtime_error("boom"); }, {}, {});
    QVERIFY(!IsProgressShowing());
  }

  // A tick is due once elapsed times speed reaches 100: speed 2 makes 50 ms due and 49 ms not. A
  // speed of zero or below counts as 1.
  void searchIndicatorClock_data() {
    QTest::addColumn<qlonglong>("elapsed");
    QTest::addColumn<double>("speed");
    QTest::addColumn<bool>("due");
    QTest::newRow("speed 1, 99 ms") << 99LL << 1.0 << false;
    QTest::newRow("speed 1, 100 ms") << 100LL << 1.0 << true;
    QTest::newRow("speed 2, 50 ms") << 50LL << 2.0 << true;
    QTest::newRow("speed 2, 49 ms") << 49LL << 2.0 << false;
    QTest::newRow("speed 0 counts as 1") << 99LL << 0.0 << false;
    QTest::newRow("speed -3 counts as 1") << 100LL << -3.0 << true;
  }
  void searchIndicatorClock() {
    QFETCH(qlonglong, elapsed);
    QFETCH(double, speed);
    QFETCH(bool, due);
    QCOMPARE(SearchImageDue(elapsed, speed), due);
  }

  void searchIndicatorCirclesAndSharesItsAngle() {
    // Both points lie 8 pixels from (8, 8): angle 0 gives (16, 8) and angle pi/2 gives (8, 16).
    QCOMPARE(SearchIconOffset(0), QPoint(16, 8));
    QCOMPARE(SearchIconOffset(M_PI / 2), QPoint(8, 16));
    CreateSharedIcons();
    TfrmSearchImage a, b;
    QCOMPARE(a.size(), QSize(60, 48));
    a.SetIconIndex(SystemIcons().DiskNormal);
    a.SetSpeed(0);
    QCOMPARE(a.Speed(), 1.0);
    a.SetSpeed(2);
    // SearchImageAngle is shared by every indicator. Across the three ticks below, the two that
    // are due move it by 0.24 in total: a's at 50 ms with speed 2 and b's at 100 ms with speed 1.
    const double before = SearchImageAngle;
    QVERIFY(!a.Tick(49));
    QVERIFY(a.Tick(50));
    QVERIFY(b.Tick(100));
    QVERIFY(qAbs(SearchImageAngle - (before + 0.24)) < 1e-9);
    a.SetMoving(true);
    QVERIFY(a.Moving());
    a.SetMoving(false);
    QVERIFY(!a.Moving());
  }
};

QTEST_MAIN(ProgressTest)
#include "progress_test.moc"
