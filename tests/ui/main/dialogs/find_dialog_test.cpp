// The Find File dialog, the search window and the About box offscreen: Find stores the settings and the
// criteria while Cancel and closing change neither, a second dialog is refused, the advanced part's
// heights and enabling rules; the search window's header, its Cancel on Esc and Enter, and that it stays
// while the search runs and closes when it returns; the About box's texts, links and kept position.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

#include "foundation/format.h"
#include "foundation/links.h"
#include "foundation/settings.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/system_icons.h"
#include "tests/support/language.h"
#include "tests/support/modal.h"
#include "ui/main/dialogs/about_box.h"
#include "ui/main/dialogs/find_dialog.h"
#include "ui/main/dialogs/search_progress.h"

using testsupport::WhenModalOpens;

class FindDialogTest : public QObject {
  Q_OBJECT
 private slots:
  // English texts are loaded once, so the title, button and header checks compare against English
  // strings. The shared icons are created before any dialog is built.
  void initTestCase() {
    QVERIFY(testsupport::LoadEnglishTexts());
    CreateSharedIcons();
  }
  // Each test starts from default Find settings with hidden and system files on, and from an empty
  // FilledData. The Cancel checks compare against this known state.
  void init() {
    Settings.Find = TSettings::TFind{};
    Settings.Find.HiddenFiles = Settings.Find.SystemFiles = true;
    FilledData = TFilledData{};
  }

  // The callback runs while the modal dialog is open. Results are copied into locals and checked
  // after ShowFind returns, because a QCOMPARE inside the lambda would only leave the lambda.
  void findStoresSettingsAndCriteria() {
    QString title;
    bool focused = false;
    int heightBefore = 0, heightAfter = 0;
    WhenModalOpens<TfFind>([&](TfFind* d) {
      title = d->windowTitle();
      focused = d->focusWidget() == d->cmbText || d->focusWidget() == d->cmbText->lineEdit();
      heightBefore = d->height();
      // The spaces around the text are trimmed; Settings.Find.Text and FilledData.Text both come
      // out as "*.png".
      d->cmbText->setEditText("  *.png ");
      d->cbCaseSensitive->setChecked(true);
      // Opening the advanced part raises the height from 165 to 470, which heightBefore and
      // heightAfter record.
      d->btnAdvanced->click();
      heightAfter = d->height();
      d->cbSize->setChecked(true);
      d->rbtnSpecifySize->setChecked(true);
      // Index 1 is stored as SizeAtLeast 1 in the settings and as SizeSpecify 1, "at most", in the
      // criteria.
      d->cmbAtLeast->setCurrentIndex(1);
      // 250 is stored as SizeSpecify in the settings and as SizeValue 250 (in KB) in the criteria.
      d->udSize->setValue(250);
      d->cbDate->setChecked(true);
      d->cmbCreated->setCurrentIndex(1);
      d->rbtnSpecifyDate->setChecked(true);
      d->dtpFrom->setDate(QDate(2026, 3, 4));
      d->dtpTo->setDate(QDate(2026, 3, 6));
      // Unchecking this sets both HiddenFiles and FilledData.Hidden to false; System stays true,
      // as set in init.
      d->cbHidden->setChecked(false);
      d->btnFind->click();
    });
    // ShowFind returns 1 when Find was pressed. The Cancel, close and refused cases below expect
    // 2.
    QCOMPARE(ShowFind("GALLERY"), 1);
    QCOMPARE(title, QString("Find File in GALLERY"));
    QVERIFY(focused);
    QCOMPARE(heightBefore, 165);
    QCOMPARE(heightAfter, 470);
    const TSettings::TFind& f = Settings.Find;
    QCOMPARE(f.Text, std::string("*.png"));
    QVERIFY(f.Advanced && f.CaseSensitive && !f.WholeWords && !f.HiddenFiles && f.SystemFiles && f.BySize && f.ByDate);
    // The "specify" radio buttons are stored as 3 for both SizeType and DateType.
    QCOMPARE(f.SizeType, 3);
    QCOMPARE(f.SizeAtLeast, 1);
    QCOMPARE(f.SizeSpecify, 250);
    QCOMPARE(f.DateCreated, 1);
    QCOMPARE(f.DateType, 3);
    QCOMPARE(FilledData.Text, std::string("*.png"));
    QCOMPARE(FilledData.UpperText, std::string("*.PNG"));
    QVERIFY(FilledData.CaseSensitive && FilledData.Advanced && !FilledData.Hidden && FilledData.System);
    QVERIFY(FilledData.Size && FilledData.SizeType == TSizeType::stSpecify && FilledData.SizeSpecify == 1);
    QCOMPARE(FilledData.SizeValue, int64_t{250});
    QVERIFY(FilledData.Date && FilledData.DateCreated == 1 && FilledData.DateType == TDateType::dtSpecify);
    // The expected dates are encoded at midnight, as FilledData gets them from the date pickers.
    TDateTime from = 0, to = 0;
    TryEncodeDateTime(2026, 3, 4, 0, 0, 0, 0, from);
    TryEncodeDateTime(2026, 3, 6, 0, 0, 0, 0, to);
    QCOMPARE(FilledData.DateFrom, from);
    QCOMPARE(FilledData.DateTo, to);
    QCOMPARE(GetFindText(), std::string("*.png"));

    // Reopened, the dialog shows what the last Find stored; Cancel then changes nothing.
    const TSettings::TFind stored = Settings.Find;
    const std::string text = FilledData.Text;
    bool restored = false;
    // The dialog is rebuilt from Settings.Find, except for the dates: dtpFrom shows today's date,
    // not the 4 March that was chosen.
    WhenModalOpens<TfFind>([&](TfFind* d) {
      restored = d->cmbText->currentText() == "*.png" && d->Advanced() && d->gbSize->isVisible() &&
                 d->rbtnSpecifySize->isChecked() && d->cmbAtLeast->isEnabled() && d->udSize->value() == 250 &&
                 d->rbtnSpecifyDate->isChecked() && d->dtpFrom->isEnabled() &&
                 d->dtpFrom->date() == QDate::currentDate() &&  // the dates are not kept
                 !d->cbHidden->isChecked() && d->cbCaseSensitive->isChecked();
      d->cmbText->setEditText("other");
      d->cbWholeWords->setChecked(true);
      d->btnCancel->click();
    });
    // Cancel returns 2 and leaves both Settings.Find and FilledData as the last Find stored them.
    QCOMPARE(ShowFind("GALLERY"), 2);
    QVERIFY(restored);
    QVERIFY(Settings.Find == stored);
    QCOMPARE(FilledData.Text, text);
    // Closing the window is a cancel too.
    WhenModalOpens<TfFind>([](TfFind* d) {
      // Text typed before closing must not be stored either; Settings.Find is compared with
      // `stored` once more.
      d->cmbText->setEditText("third");
      d->close();
    });
    QCOMPARE(ShowFind("GALLERY"), 2);
    QVERIFY(Settings.Find == stored);
  }

  // Return in the combo's line edit works as the Find button: the result is 1 and the text is
  // stored.
  void enterPressesFind() {
    WhenModalOpens<TfFind>([](TfFind* d) {
      d->cmbText->setEditText("beach");
      QTest::keyClick(d->cmbText->lineEdit(), Qt::Key_Return);
    });
    QCOMPARE(ShowFind("x"), 1);
    QCOMPARE(FilledData.Text, std::string("beach"));
  }

  void secondDialogIsRefused() {
    int inner = -1;
    WhenModalOpens<TfFind>([&](TfFind* d) {
      // A nested ShowFind while one dialog is open returns 2 at once, without opening a second
      // dialog.
      inner = ShowFind("again");
      d->btnCancel->click();
    });
    QCOMPARE(ShowFind("first"), 2);
    QCOMPARE(inner, 2);
    // Once the dialog is closed, FindDialog() no longer returns it.
    QVERIFY(FindDialog() == nullptr);
  }

  // The dialog is built directly here, without ShowFind, so the layout and enabling rules can be
  // driven through its members.
  void advancedPartAndEnabling() {
    TfFind d;
    // MinHeight and MaxHeight are the closed and open heights that SetAdvanced switches between.
    QCOMPARE(d.MinHeight, 165);
    QCOMPARE(d.MaxHeight, 470);
    QCOMPARE(d.btnAdvanced->text(), QString("Advanced >>"));
    d.SetAdvanced(true);
    QCOMPARE(d.height(), 470);
    QCOMPARE(d.btnAdvanced->text(), QString("Advanced <<"));
    QVERIFY(!d.gbProperties->isHidden() && !d.gbSize->isHidden() && !d.gbDate->isHidden());
    d.SetAdvanced(false);
    QCOMPARE(d.height(), 165);
    QVERIFY(d.gbProperties->isHidden() && d.gbSize->isHidden() && d.gbDate->isHidden());
    // Start: the size and date controls other than their boxes are off.
    QVERIFY(!d.rbtnSmall->isEnabled() && !d.cmbAtLeast->isEnabled() && !d.udSize->isEnabled());
    QVERIFY(!d.cmbCreated->isEnabled() && !d.rbtnLastWeek->isEnabled() && !d.dtpFrom->isEnabled() && !d.lblTo->isEnabled());
    d.cbSize->setChecked(true);
    QVERIFY(d.rbtnBig->isEnabled() && !d.cmbAtLeast->isEnabled());
    d.rbtnSpecifySize->setChecked(true);
    QVERIFY(d.cmbAtLeast->isEnabled() && d.udSize->isEnabled());
    d.cbSize->setChecked(false);
    QVERIFY(!d.rbtnBig->isEnabled() && !d.cmbAtLeast->isEnabled());
    d.cbDate->setChecked(true);
    QVERIFY(d.cmbCreated->isEnabled() && d.rbtnLastYear->isEnabled() && !d.dtpTo->isEnabled());
    d.rbtnSpecifyDate->setChecked(true);
    QVERIFY(d.dtpFrom->isEnabled() && d.dtpTo->isEnabled() && d.lblFrom->isEnabled() && d.lblTo->isEnabled());
    // The size box takes digits only, up to 32767.
    d.cbSize->setChecked(true);
    // The spin box's inner line edit is looked up by the name "edSize" so that real keys can be
    // typed into it.
    auto* edSize = d.udSize->findChild<QLineEdit*>("edSize");
    QVERIFY(edSize != nullptr);
    edSize->selectAll();
    // selectAll makes the typing replace the old value. The 'x' is refused, so "4x2" becomes 42.
    QTest::keyClicks(edSize, "4x2");
    QCOMPARE(d.udSize->value(), 42);
    // Values above 32767 are clamped, not refused.
    d.udSize->setValue(99999);
    QCOMPARE(d.udSize->value(), 32767);
    QCOMPARE(d.GetSizeType(), TSizeType::stSpecify);
    QCOMPARE(d.GetDateType(), TDateType::dtSpecify);
    d.rbtnBig->setChecked(true);
    d.rbtnLastMonth->setChecked(true);
    QCOMPARE(d.GetSizeType(), TSizeType::stBig);
    QCOMPARE(d.GetDateType(), TDateType::dtLastMonth);
  }

  // The header trims the text: blank text gives plain "Search", otherwise the trimmed text is
  // quoted.
  void searchWindowHeaderAndCancel() {
    TfSearchProgress blank;
    blank.SetSearchText("   ");
    QCOMPARE(blank.lblHeader->text(), QString("Search"));
    blank.SetSearchText(" *.png ");
    QCOMPARE(blank.lblHeader->text(), QString("Search for \"*.png\""));
    QCOMPARE(blank.size(), QSize(320, 110));
    QVERIFY(blank.btnCancel->isDefault());

    // The run code sees the window showing; Esc and Enter reach Cancel; closing it from outside is refused
    // while the search runs; it closes when the search returns.
    int cancels = 0;
    bool shownDuringRun = false, stayedOpen = false;
    // The third argument runs while the window is shown. Esc, Return and close() each call the
    // cancel callback, so `cancels` reaches 3, and the window stays open while Running().
    ShowSearchProgress(nullptr, "beach", [&] {
      TfSearchProgress* w = SearchProgressWindow();
      shownDuringRun = w != nullptr && w->isVisible() && w->Running();
      QTest::keyClick(w, Qt::Key_Escape);
      QTest::keyClick(w, Qt::Key_Return);
      w->close();
      QCoreApplication::processEvents();
      stayedOpen = SearchProgressWindow() == w && w->isVisible();
    }, [&] { ++cancels; });
    QVERIFY(shownDuringRun);
    QCOMPARE(cancels, 3);
    QVERIFY(stayedOpen);
    QVERIFY(SearchProgressWindow() == nullptr);
    // A failing search still closes the window.
    ShowSearchProgress(nullptr, "x", [] { throw std::runtime_error("broken"); }, nullptr);
    // The thrown error must not escape ShowSearchProgress, since this check runs right after it. A
    // null cancel callback is accepted too.
    QVERIFY(SearchProgressWindow() == nullptr);
  }

  void aboutBox() {
    std::vector<std::string> opened;
    // The hook records each target in place of opening it. It is reset to nullptr after the clicks
    // so that later code is unaffected.
    SetShellOpenHook([&](const std::string& target) { opened.push_back(target); });
    TfAbout box;
    QCOMPARE(box.windowTitle(), QString("About Kestrova"));
    QCOMPARE(box.lblVersion->text(), QString("Version 2.6"));
    QCOMPARE(box.btnOk->text(), QString("OK"));
    QCOMPARE(box.width(), 374);
    QCOMPARE(box.imgMain->pixmap().size(), QSize(374, 170));
    // The information panel starts right below the 170-pixel-high image.
    QVERIFY(box.pnInformation->y() == 170);
    QVERIFY(box.btnOk->geometry().bottom() < box.height());
    box.show();
    QTest::mouseClick(box.lblWeb, Qt::LeftButton);
    QTest::mouseClick(box.lblSupport, Qt::LeftButton);
    QCOMPARE(opened, (std::vector<std::string>{GetSiteLink(), GetSupportURL()}));
    // Hovering underlines the link label and leaving removes the underline; plain Enter and Leave
    // events stand in for the mouse.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(box.lblWeb, &enter);
    QVERIFY(box.lblWeb->font().underline());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(box.lblWeb, &leave);
    QVERIFY(!box.lblWeb->font().underline());
    box.hide();
    SetShellOpenHook(nullptr);

    // Opened again in the same run, the box comes back where it was closed.
    QPoint movedTo;
    // The box is moved and closed with OK; the next ShowAbout in the same run must open it at that
    // moved position.
    WhenModalOpens<TfAbout>([&](TfAbout* b) {
      b->move(b->pos() + QPoint(37, 23));
      movedTo = b->pos();
      b->btnOk->click();
    });
    ShowAbout();
    QPoint reopenedAt;
    WhenModalOpens<TfAbout>([&](TfAbout* b) {
      reopenedAt = b->pos();
      b->btnOk->click();
    });
    ShowAbout();
    // The reopened box stands where the first one was left, not at a default place.
    QCOMPARE(reopenedAt, movedTo);
  }
};

QTEST_MAIN(FindDialogTest)
#include "find_dialog_test.moc"
