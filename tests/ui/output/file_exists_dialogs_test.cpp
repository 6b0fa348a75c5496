// The file-exists and rename dialogs driven like a user would: a timer finds the open dialog, types and
// presses its buttons; the answers, the layout without the replace and resume buttons, and the automatic
// replacement the rename dialog switches on.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "foundation/filenames.h"
#include "foundation/settings.h"
#include "tests/support/modal.h"
#include "ui/output/file_exists_dialogs.h"

// Registering TRenameResult as a meta type lets the data table of fileExistsAnswers hold it in a
// column.
Q_DECLARE_METATYPE(TRenameResult)

class FileExistsDialogsTest : public QObject {
  Q_OBJECT
  // When the dialog opens, Rename is pressed with `text`; the warning it gives is accepted, and 20 ms later
  // whether the dialog stayed open is noted before it is skipped.
  template <class Dialog>
  static void RenameExpectingWarning(const char* text, bool& warned, bool& stillOpen) {
    // The inner handler for the warning is registered before Rename is clicked, because the click
    // opens the warning at once and the handler must already be waiting. The 20 ms timer runs only
    // after the warning is accepted, so the dialog's own reaction to the refused name is over
    // before its visibility is read and Skip closes it.
    testsupport::WhenModalOpens<Dialog>([text, &warned, &stillOpen](Dialog* d) {
      d->edNewFileName->setText(text);
      testsupport::WhenModalOpens<QMessageBox>([&warned, &stillOpen, d](QMessageBox* box) {
        warned = true;
        box->accept();
        QTimer::singleShot(20, d, [&stillOpen, d] {
          stillOpen = d->isVisible();
          d->btnSkip->click();
        });
      });
      d->btnRename->click();
    });
  }

 private slots:
  // Each test starts from empty recovery settings, so a test that switches on automatic
  // replacement cannot leave CanReplaceSymbols or UnknownSymbols set for the tests after it.
  void init() { Settings.Master_Recovery = {}; }

  // Each row names a button by its object name, or "escape" or "close", with the answer it must
  // produce. Escape counts as Cancel, but the close box counts as Skip.
  void fileExistsAnswers_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<TRenameResult>("expected");
    QTest::newRow("replace") << "btnReplace" << TRenameResult::rrReplace;
    QTest::newRow("replace all") << "btnReplaceAll" << TRenameResult::rrReplaceAll;
    QTest::newRow("skip") << "btnSkip" << TRenameResult::rrSkip;
    QTest::newRow("skip all") << "btnSkipAll" << TRenameResult::rrSkipAll;
    QTest::newRow("resume") << "btnResume" << TRenameResult::rrResume;
    QTest::newRow("resume all") << "btnResumeAll" << TRenameResult::rrResumeAll;
    QTest::newRow("rename") << "btnRename" << TRenameResult::rrRename;
    QTest::newRow("rename all") << "btnRenameAll" << TRenameResult::rrRenameAll;
    QTest::newRow("cancel") << "btnCancel" << TRenameResult::rrCancel;
    QTest::newRow("escape") << "escape" << TRenameResult::rrCancel;
    QTest::newRow("close box") << "close" << TRenameResult::rrSkip;
  }
  void fileExistsAnswers() {
    QFETCH(QString, action);
    QFETCH(TRenameResult, expected);
    testsupport::WhenModalOpens<TfFileExists>([action](TfFileExists* d) {
      // The surrounding spaces are there on purpose: every row expects the plain "typed.txt" back,
      // so the name is trimmed and returned whatever button ended the dialog, Cancel and Skip
      // included.
      d->edNewFileName->setText("  typed.txt ");
      if (action == "escape") QTest::keyClick(d, Qt::Key_Escape);
      else if (action == "close") d->close();
      else d->findChild<QPushButton*>(action)->click();
    });
    TRenameResult result = TRenameResult::rrRenameAll;  // the run's last answer does not show
    std::string name;
    // Both flags are true, so the Replace and Resume panels are shown and every button in the data
    // table can be found.
    ShowFileExists("report.txt", "/data", "report (2).txt", true, true, result, name);
    QCOMPARE(result, expected);
    QCOMPARE(name, std::string("typed.txt"));
  }

  // Hiding a panel takes 122 px off the dialog each time: 524 - 402 = 122 without Resume, and 402
  // - 280 = 122 without Replace as well. Without Replace, Skip moves to x 0, so the Replace panel
  // had filled the first 122 px.
  void hiddenPanelsNarrowTheDialog_data() {
    QTest::addColumn<bool>("canReplace");
    QTest::addColumn<bool>("canResume");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("skipX");
    QTest::newRow("all") << true << true << 524 << 122;
    QTest::newRow("save to folder") << true << false << 402 << 122;
    QTest::newRow("zip") << false << false << 280 << 0;
  }
  void hiddenPanelsNarrowTheDialog() {
    QFETCH(bool, canReplace);
    QFETCH(bool, canResume);
    QFETCH(int, width);
    QFETCH(int, skipX);
    TfFileExists d;
    d.SetInfo("a.txt", "/data", "a (2).txt", canReplace, canResume);
    QCOMPARE(d.width(), width);
    QCOMPARE(d.pnReplace->isVisibleTo(&d), canReplace);
    QCOMPARE(d.pnResume->isVisibleTo(&d), canResume);
    QCOMPARE(d.pnSkip->x(), skipX);
    // When Resume is shown it sits directly after Skip, with no gap between the two panels.
    if (canResume) QCOMPARE(d.pnResume->x(), skipX + d.pnSkip->width());
    // Rename stays at the right end, inside the dialog.
    QCOMPARE(d.pnRename->x() + d.pnRename->width(), d.pnButtons->width());
    QVERIFY(d.pnButtons->x() + d.pnButtons->width() <= width);
  }

  // Trailing slashes are removed ("/data//" gives "/data"), but a lone root slash stays, and an
  // empty folder stays empty.
  void folderText() {
    QCOMPARE(TfFileExists::FolderText("/data//"), std::string("/data"));
    QCOMPARE(TfFileExists::FolderText("/data"), std::string("/data"));
    QCOMPARE(TfFileExists::FolderText("/"), std::string("/"));
    QCOMPARE(TfFileExists::FolderText(""), std::string());
  }

  // Only the base of the proposed name is selected, so typing replaces "report (2)" and keeps
  // ".txt".
  void proposedNameIsSelectedWithoutItsExtension() {
    QString selected;
    testsupport::WhenModalOpens<TfFileExists>([&](TfFileExists* d) {
      selected = d->edNewFileName->selectedText();
      d->btnSkip->click();
    });
    TRenameResult result = TRenameResult::rrSkip;
    std::string name;
    ShowFileExists("report.txt", "/data", "report (2).txt", true, false, result, name);
    QCOMPARE(selected, QString("report (2)"));
  }

  // A name made only of spaces counts as empty once trimmed. The warning appears, the dialog stays
  // open, and the Skip pressed afterwards overwrites the starting rrReplace with rrSkip.
  void anEmptyNewNameIsRefused() {
    bool warned = false, stillOpen = false;
    RenameExpectingWarning<TfFileExists>("   ", warned, stillOpen);
    TRenameResult result = TRenameResult::rrReplace;
    std::string name;
    ShowFileExists("a.txt", "/data", "a (2).txt", true, false, result, name);
    QVERIFY(warned);
    QVERIFY(stillOpen);
    QCOMPARE(result, TRenameResult::rrSkip);
  }

  // keyClicks sends each character as a keystroke, and the field drops '*', '?' and ':' while they
  // are typed, so only "abcd" remains.
  void typedForbiddenCharactersAreRefused() {
    TfFileExists d;
    d.edNewFileName->clear();
    QTest::keyClicks(d.edNewFileName, "a*b?c:d");
    QCOMPARE(d.edNewFileName->text(), QString("abcd"));
  }

  // The numbers are the codes ShowRename returns for each action. Escape gives the same code as
  // Skip here, unlike the file-exists dialog, and the close box gives a code of its own.
  void renameResults_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");
    QTest::newRow("skip") << "btnSkip" << 7;
    QTest::newRow("skip all") << "btnSkipAll" << 13;
    QTest::newRow("escape") << "escape" << 7;
    QTest::newRow("close box") << "close" << 2;
    QTest::newRow("rename") << "btnRename" << 1;
  }
  void renameResults() {
    QFETCH(QString, action);
    QFETCH(int, expected);
    QString shownOld;
    testsupport::WhenModalOpens<TfRename>([&](TfRename* d) {
      // The old-name field shows the name that was passed in, forbidden character and all.
      shownOld = d->edOldFileName->text();
      d->edNewFileName->setText("fine.txt");
      if (action == "escape") QTest::keyClick(d, Qt::Key_Escape);
      else if (action == "close") d->close();
      else d->findChild<QPushButton*>(action)->click();
    });
    std::string name = "bad?.txt";
    QCOMPARE(ShowRename(false, name), expected);
    QCOMPARE(shownOld, QString("bad?.txt"));
    QCOMPARE(name, std::string("fine.txt"));  // the field's text, whatever the answer
  }

  // The dialog opens with the first forbidden character selected. Even though the run ends with
  // Skip, the name comes back without its leading and trailing spaces.
  void renameOpensOnTheForbiddenCharacter() {
    QString selected;
    testsupport::WhenModalOpens<TfRename>([&](TfRename* d) {
      selected = d->edNewFileName->selectedText();
      d->btnSkip->click();
    });
    std::string name = "  folder:name ";
    ShowRename(true, name);
    QCOMPARE(selected, QString(":"));
    QCOMPARE(name, std::string("folder:name"));
  }

  // With the replace box left unchecked, a name that still holds ':' is refused with a warning and
  // the dialog stays open. Skip then returns 7, and the replace setting stays off.
  void aForbiddenNameWithoutReplacementIsRefused() {
    bool warned = false, stillOpen = false;
    RenameExpectingWarning<TfRename>("a:b", warned, stillOpen);
    std::string name = "a:b";
    QCOMPARE(ShowRename(false, name), 7);
    QVERIFY(warned);
    QVERIFY(stillOpen);
    QVERIFY(!Settings.Master_Recovery.CanReplaceSymbols);
  }

  // Ticking the box enables the replacement field. That field refuses forbidden characters and
  // holds a single character. Rename then swaps every forbidden character: "a:b:c.txt" becomes
  // "a#b#c.txt". The choice is also stored in Settings.Master_Recovery.
  void replacementSwitchesOnAutomaticReplacement() {
    testsupport::WhenModalOpens<TfRename>([](TfRename* d) {
      d->cbReplaceSymbols->setChecked(true);
      QVERIFY(d->edUnknownSymbols->isEnabled());
      d->edUnknownSymbols->setFocus();
      QTest::keyClick(d->edUnknownSymbols, '*');  // refused
      QTest::keyClick(d->edUnknownSymbols, '#');  // becomes the one character
      QCOMPARE(d->edUnknownSymbols->text(), QString("#"));
      d->edNewFileName->setText("a:b:c.txt");
      d->btnRename->click();
    });
    std::string name = "a:b:c.txt";
    QCOMPARE(ShowRename(false, name), 1);
    QCOMPARE(name, std::string("a#b#c.txt"));
    QVERIFY(Settings.Master_Recovery.CanReplaceSymbols);
    QCOMPARE(Settings.Master_Recovery.UnknownSymbols, std::string("#"));

    // From now on names are repaired without asking.
    InstallRecoveryDialogs();
    std::string later = "x?y.txt";
    QCOMPARE(ValidateRecoveryFileName(later, false), kNameGoOn);
    QCOMPARE(later, std::string("x#y.txt"));
    // The installed hooks are cleared again so the tests that follow do not run through them.
    SetRenameDialog(nullptr);
    SetFileExistsQuestion(nullptr);
  }

  // Rename with the replacement box ticked but no replacement character is refused without any
  // message box: the dialog is still visible straight after the click. Skip All then returns 13,
  // leaves the name unchanged and leaves the setting off.
  void anEmptyReplacementKeepsTheDialogOpen() {
    bool stillOpen = false;
    testsupport::WhenModalOpens<TfRename>([&](TfRename* d) {
      d->cbReplaceSymbols->setChecked(true);
      d->edUnknownSymbols->clear();
      d->edNewFileName->setText("a:b");
      d->btnRename->click();
      stillOpen = d->isVisible();
      d->btnSkipAll->click();
    });
    std::string name = "a:b";
    QCOMPARE(ShowRename(false, name), 13);
    QVERIFY(stillOpen);
    QCOMPARE(name, std::string("a:b"));
    QVERIFY(!Settings.Master_Recovery.CanReplaceSymbols);
  }
};

QTEST_MAIN(FileExistsDialogsTest)
#include "file_exists_dialogs_test.moc"
