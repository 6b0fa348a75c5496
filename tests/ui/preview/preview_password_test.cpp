// The password prompt: its layout and texts, OK offered only while the box holds something (neither a click
// nor Enter closes an empty prompt), Cancel, Esc and the close box keep the caller's password, OK hands the
// typed one back, and the prompt hook answers in the dialog's place.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "tests/support/language.h"
#include "tests/support/modal.h"
#include "ui/preview/core/preview_password.h"
#include "ui/preview/preview_password_dialog.h"

using testsupport::WhenModalOpens;

class PreviewPasswordTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QVERIFY(testsupport::LoadEnglishTexts()); }
  void cleanup() { OnPreviewPasswordPrompt = nullptr; }

  void layoutAndTexts() {
    TfPreviewPasswordDialog d;
    QCOMPARE(d.size(), QSize(334, 126));
    QCOMPARE(d.windowTitle(), QString("Password"));
    QCOMPARE(d.lblCaption->text(), QString("Enter the password:"));
    QCOMPARE(d.lblCaption->pos(), QPoint(16, 16));
    QCOMPARE(d.edPassword->geometry(), QRect(16, 51, 294, 21));
    QCOMPARE(d.edPassword->echoMode(), QLineEdit::Password);
    QCOMPARE(d.btnOk->geometry(), QRect(146, 85, 75, 25));
    QCOMPARE(d.btnCancel->geometry(), QRect(235, 85, 75, 25));
    QCOMPARE(d.btnOk->text(), QString("OK"));
    QCOMPARE(d.btnCancel->text(), QString("Cancel"));
    QVERIFY(d.btnOk->isDefault());
  }

  void okOnlyWhileTheBoxHoldsText() {
    TfPreviewPasswordDialog d;
    QVERIFY(!d.btnOk->isEnabled());
    d.edPassword->setText("s");
    QVERIFY(d.btnOk->isEnabled());
    d.edPassword->clear();
    QVERIFY(!d.btnOk->isEnabled());
  }

  // Each way of closing the prompt, with what the caller's password becomes.
  void closing_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("after");
    QTest::newRow("OK") << "secret" << "ok" << true << "secret";
    QTest::newRow("Enter") << "p w" << "enter" << true << "p w";
    QTest::newRow("Cancel") << "typed" << "cancel" << false << "kept";
    QTest::newRow("Esc") << "typed" << "esc" << false << "kept";
    QTest::newRow("close box") << "typed" << "close" << false << "kept";
    // An empty box: neither Enter nor a click on the disabled OK closes it; Esc then does.
    QTest::newRow("Enter on empty") << "" << "enter-empty" << false << "kept";
  }
  void closing() {
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(bool, result);
    QFETCH(QString, after);
    bool stillOpen = false;
    WhenModalOpens<TfPreviewPasswordDialog>([&](TfPreviewPasswordDialog* d) {
      QTest::keyClicks(d->edPassword, typed);
      if (how == "ok") QTest::mouseClick(d->btnOk, Qt::LeftButton);
      else if (how == "enter") QTest::keyClick(d->edPassword, Qt::Key_Return);
      else if (how == "cancel") QTest::mouseClick(d->btnCancel, Qt::LeftButton);
      else if (how == "esc") QTest::keyClick(d->edPassword, Qt::Key_Escape);
      else if (how == "close") d->close();
      else {
        QTest::keyClick(d->edPassword, Qt::Key_Return);
        QTest::keyClick(d->edPassword, Qt::Key_Enter);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
        stillOpen = d->isVisible();
        QTest::keyClick(d->edPassword, Qt::Key_Escape);
      }
    });
    std::string password = "kept";
    QCOMPARE(ShowPreviewPasswordDialog(password), result);
    QCOMPARE(QString::fromStdString(password), after);
    if (how == "enter-empty") QVERIFY(stillOpen);
  }

  // The hook answers every prompt without a window: with a password, or cancelled.
  void theHookAnswersInsteadOfTheDialog() {
    std::string password = "old";
    OnPreviewPasswordPrompt = [](std::string& p) {
      p = "new";
      return true;
    };
    QVERIFY(ShowPreviewPasswordDialog(password));
    QCOMPARE(password, std::string("new"));
    OnPreviewPasswordPrompt = [](std::string& p) {
      p = "ignored";
      return false;
    };
    QVERIFY(!ShowPreviewPasswordDialog(password));
    QCOMPARE(password, std::string("new"));
    OnPreviewPasswordPrompt = nullptr;
    QVERIFY(!AnswerPreviewPasswordPrompt(password));
    QCOMPARE(password, std::string("new"));
  }
};

QTEST_MAIN(PreviewPasswordTest)
#include "preview_password_test.moc"
