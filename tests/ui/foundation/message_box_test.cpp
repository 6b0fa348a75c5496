// Message boxes driven like a user would: a timer finds the open box, sets its check box and presses a
// button. Also the code tables and the memory of dialog positions.
#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "foundation/ui/message_box.h"
#include "tests/support/modal.h"

namespace {

// Schedules, through testsupport::WhenModalOpens, a handler for the next QMessageBox and returns
// at once. It must be called before the blocking Show call it answers. A negative tick leaves the
// check box alone, as for boxes shown without one; 0 clears it and any other value ticks it, then
// the given button is clicked.
void Answer(QMessageBox::StandardButton button, int tick) {
  testsupport::WhenModalOpens<QMessageBox>([button, tick](QMessageBox* box) {
    if (tick >= 0) box->checkBox()->setChecked(tick != 0);
    box->button(button)->click();
  });
}

}  // namespace

class MessageBoxTest : public QObject {
  Q_OBJECT
 private slots:
  void mapsCodes() {
    // Each button code maps to its QMessageBox::StandardButtons set; the cases below cover the
    // five multi-button codes and one unknown code.
    QCOMPARE(MessageButtonsForCode(mbOKCancel), QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(MessageButtonsForCode(mbAbortRetryIgnore), QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
    QCOMPARE(MessageButtonsForCode(mbYesNoCancel), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(MessageButtonsForCode(mbYesNo), QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(MessageButtonsForCode(mbRetryCancel), QMessageBox::Retry | QMessageBox::Cancel);
    // An unrecognised code, here 99, falls back to a box with OK alone.
    QCOMPARE(MessageButtonsForCode(99), QMessageBox::StandardButtons(QMessageBox::Ok));
    // The icon codes 16, 32, 48 and 64 map to Critical, Question, Warning and Information; 0 gives
    // no icon.
    QCOMPARE(MessageIconForCode(16), QMessageBox::Critical);
    QCOMPARE(MessageIconForCode(32), QMessageBox::Question);
    QCOMPARE(MessageIconForCode(48), QMessageBox::Warning);
    QCOMPARE(MessageIconForCode(64), QMessageBox::Information);
    QCOMPARE(MessageIconForCode(0), QMessageBox::NoIcon);
    QCOMPARE(MessageResultForButton(QMessageBox::Yes), idYes);
    // A result without a pressed button reads as Cancel.
    QCOMPARE(MessageResultForButton(QMessageBox::NoButton), idCancel);
  }

  void questionReturnsOkOrCancel() {
    Answer(QMessageBox::Ok, -1);
    QCOMPARE(ShowMessageBox("Go on?", mbIconQuestion, mbOKCancel), idOK);
    Answer(QMessageBox::Cancel, -1);
    QCOMPARE(ShowMessageBox("Go on?", mbIconQuestion, mbOKCancel), idCancel);
    // Escape is pressed instead of a button, and the title is checked on the way; the same
    // OK/Cancel box then reports Cancel.
    testsupport::WhenModalOpens<QMessageBox>([](QMessageBox* box) {
      QCOMPARE(box->windowTitle(), QString("Kestrova 2.6"));
      QTest::keyClick(box, Qt::Key_Escape);
    });
    QCOMPARE(ShowMessageBox("Go on?", mbIconQuestion, mbOKCancel), idCancel);
  }

  // With the last argument true, the ticked box is written back only when the result is OK, so the
  // first round leaves dontAsk false.
  void checkBoxIsStoredOnOkOnly() {
    bool dontAsk = false;
    Answer(QMessageBox::Cancel, 1);  // ticked, then Cancel: unchanged
    QCOMPARE(ShowMessageWithCheckBox("Exit?", "Do not ask again", mbIconQuestion, mbOKCancel, dontAsk, true), idCancel);
    QCOMPARE(dontAsk, false);
    Answer(QMessageBox::Ok, 1);  // ticked, then OK: stored
    QCOMPARE(ShowMessageWithCheckBox("Exit?", "Do not ask again", mbIconQuestion, mbOKCancel, dontAsk, true), idOK);
    QCOMPARE(dontAsk, true);
  }

  // With the flag false, the box's state is written back even though Cancel closed the dialog.
  void checkBoxIsStoredWhateverTheButtonWithoutTheFlag() {
    bool dontShow = false;
    Answer(QMessageBox::Cancel, 1);
    ShowMessageWithCheckBox("Note", "Do not show again", mbIconInformation, mbOKCancel, dontShow, false);
    QCOMPARE(dontShow, true);
  }

  // The check box must open already ticked when the passed state is true, and carry the given text
  // as its caption.
  void checkBoxStartsFromTheCurrentState() {
    bool state = true;
    testsupport::WhenModalOpens<QMessageBox>([](QMessageBox* box) {
      QVERIFY(box->checkBox()->isChecked());
      QCOMPARE(box->checkBox()->text(), QString("Again"));
      box->button(QMessageBox::Ok)->click();
    });
    ShowMessageWithCheckBox("Note", "Again", mbIconInformation, mbOK, state, true);
    QCOMPARE(state, true);
  }

  // The state after the dialog: with onlyOnOk the box's value replaces current only on idOK, so
  // idYes keeps current (true). Without the flag the box's value (false) is taken for any result.
  void decidesTheStoredState_data() {
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("box");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("onlyOnOk");
    QTest::addColumn<bool>("expected");
    QTest::newRow("ok stores") << false << true << idOK << true << true;
    QTest::newRow("cancel keeps") << false << true << idCancel << true << false;
    QTest::newRow("yes keeps under flag") << true << false << idYes << true << true;
    QTest::newRow("no flag: any result stores") << true << false << idNo << false << false;
  }
  void decidesTheStoredState() {
    QFETCH(bool, current);
    QFETCH(bool, box);
    QFETCH(int, result);
    QFETCH(bool, onlyOnOk);
    QFETCH(bool, expected);
    QCOMPARE(CheckStateAfterDialog(current, box, result, onlyOnOk), expected);
  }

  // Centring truncates halves: x = 100 + (800 - 300) / 2 = 350, y = 50 + (600 - 201) / 2 = 50 +
  // 199 = 249. A form larger than the main window gives (200 - 401) / 2 = -100 and (100 - 301) / 2
  // = -100, truncated toward zero.
  void centresWithTruncation_data() {
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QSize>("form");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("plain") << QRect(100, 50, 800, 600) << QSize(300, 201) << QPoint(350, 249);
    QTest::newRow("larger than main: negative offsets") << QRect(0, 0, 200, 100) << QSize(401, 301) << QPoint(-100, -100);
  }
  void centresWithTruncation() {
    QFETCH(QRect, main);
    QFETCH(QSize, form);
    QFETCH(QPoint, expected);
    QCOMPARE(CentredOver(main, form), expected);
  }

  // The position store is shared by every test, so it is cleared first. Restoring (true) a name
  // not yet saved centres the widget over the main window's frame. Saving (false) records the
  // position under the object name, and a later restore moves the widget back there.
  void dialogPositionsAreRememberedByName() {
    FormPositions().Clear();
    QMainWindow main;
    main.setGeometry(100, 100, 800, 600);
    SetMainWindow(&main);
    QWidget dialog;
    dialog.setObjectName("fDialog");
    dialog.resize(200, 100);
    RestoreOrSaveFormPosition(&dialog, true);  // first time: centred over the main window
    QCOMPARE(dialog.pos(), CentredOver(main.frameGeometry(), dialog.frameGeometry().size()));
    dialog.move(10, 20);
    RestoreOrSaveFormPosition(&dialog, false);
    QWidget other;
    other.setObjectName("fOther");
    other.move(500, 500);
    RestoreOrSaveFormPosition(&other, false);
    dialog.move(0, 0);
    RestoreOrSaveFormPosition(&dialog, true);
    QCOMPARE(dialog.pos(), QPoint(10, 20));
    // Two named widgets give two entries; saving the same name again adds none.
    QCOMPARE(FormPositions().Count(), 2);
    QWidget unnamed;
    // A widget without an object name and a null widget are both ignored, so the count stays at 2.
    RestoreOrSaveFormPosition(&unnamed, false);
    RestoreOrSaveFormPosition(nullptr, true);
    QCOMPARE(FormPositions().Count(), 2);
    // The main window is a local and dies at the end of the test, so it is unregistered before
    // that.
    SetMainWindow(nullptr);
  }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
