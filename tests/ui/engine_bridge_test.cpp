// The Qt side of the engine's interfaces: the pump's throttle on a scripted clock, engine messages as
// message boxes, MIME captions, icon indexes; and how addresses are opened (as the invoking user under
// sudo, never through a shell).
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "ui/engine_bridge.h"
#include "foundation/ui/shell_open.h"
#include "foundation/ui/system_icons.h"
#include "tests/support/modal.h"

namespace {

// Arms a one-shot handler through testsupport::WhenModalOpens that records the box's icon when
// seenIcon is non-null and then clicks the given standard button. It must be armed before the call
// that shows the box, because that call blocks until the box closes, and the button must be one
// the box actually offers.
void Answer(QMessageBox::StandardButton button, QMessageBox::Icon* seenIcon = nullptr) {
  testsupport::WhenModalOpens<QMessageBox>(
      [button, seenIcon](QMessageBox* box) {
        if (seenIcon) *seenIcon = box->icon();
        box->button(button)->click();
      },
      5);
}

}  // namespace

class EngineBridgeTest : public QObject {
  Q_OBJECT
 private slots:
  // The clock lambda reads now by reference, so the test moves time just by assigning to it. The
  // trace is a run at 0, none at 19, a run at 20, and one run for the two calls at 100.
  void pumpRunsAtMostOncePerInterval() {
    int64_t now = 0;
    int runs = 0;
    // The arguments are the interval (20), the clock the pump reads, and the action it throttles.
    TThrottledPump pump(20, [&]() { return now; }, [&]() { ++runs; });
    pump();  // the first call always runs
    QCOMPARE(runs, 1);
    for (int i = 0; i < 1000; ++i) pump();  // a tight loop within the same millisecond
    QCOMPARE(runs, 1);
    // This is one short of the interval since the last run at 0, so the action must not run.
    now = 19;
    pump();
    QCOMPARE(runs, 1);
    // Exactly one interval later counts as due, so the boundary is inclusive.
    now = 20;
    pump();
    QCOMPARE(runs, 2);
    // A long gap still gives a single run, and the second call at 100 is throttled against that
    // new run.
    now = 100;
    pump();
    pump();
    QCOMPARE(runs, 3);
  }

  // Each Answer is armed just before the QtShowEngineMessage it answers. icon is never reset, so
  // the Question check after an error box would fail if the icon were left stale.
  void engineMessagesBecomeMessageBoxes() {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Answer(QMessageBox::Ok, &icon);
    QCOMPARE(QtShowEngineMessage(TMessageKind::mkError, "Read failed"), TMessageAnswer::maOk);
    QCOMPARE(icon, QMessageBox::Critical);
    Answer(QMessageBox::No, &icon);
    QCOMPARE(QtShowEngineMessage(TMessageKind::mkYesNo, "Remove?"), TMessageAnswer::maNo);
    QCOMPARE(icon, QMessageBox::Question);
    // For yes/no/cancel, both Cancel and Yes are mapped; the icon is not observed for these two.
    Answer(QMessageBox::Cancel);
    QCOMPARE(QtShowEngineMessage(TMessageKind::mkYesNoCancel, "Save?"), TMessageAnswer::maCancel);
    Answer(QMessageBox::Yes);
    QCOMPARE(QtShowEngineMessage(TMessageKind::mkYesNoCancel, "Save?"), TMessageAnswer::maYes);
    // Closing drives asks with OK and Cancel.
    for (const auto& [button, answer] : {std::pair{QMessageBox::Ok, TMessageAnswer::maOk},
                                         std::pair{QMessageBox::Cancel, TMessageAnswer::maCancel}}) {
      Answer(button, &icon);
      QCOMPARE(QtShowEngineMessage(TMessageKind::mkOkCancel, "Close?"), answer);
      QCOMPARE(icon, QMessageBox::Question);
    }
  }

  // The extension must include its leading dot: ".pdf" gives a caption, distinct from the one for
  // ".png", while an unknown extension, a bare "pdf" or a lone "." give an empty string.
  void captionsComeFromTheMimeDatabase() {
    QVERIFY(!MimeFileTypeCaption(".pdf").empty());
    QVERIFY(MimeFileTypeCaption(".pdf") != MimeFileTypeCaption(".png"));
    QVERIFY(MimeFileTypeCaption(".no-such-extension-here").empty());
    QVERIFY(MimeFileTypeCaption("pdf").empty());
    QVERIFY(MimeFileTypeCaption(".").empty());
  }

  // The shared icons are created before the hooks are installed, and every hook result is then
  // compared against SystemIcons().
  void installsTheHooks() {
    CreateSharedIcons();
    InstallQtEngineHooks();
    QVERIFY(PumpEventsHook);
    PumpEvents();
    QCOMPARE(EngineIcons.DeepAnalyse, SystemIcons().DeepAnalyse);
    // The file icon depends on the extension only, so "a.txt" and "b.txt" give the same index.
    QCOMPARE(OnGetFileIcon("a.txt", false), SystemIcons().GetFileIcon("b.txt", false));
    // A path that does not exist, with the flag set, gives the deleted-folder icon.
    QCOMPARE(OnGetFolderIconByFullPath("/nowhere", true), SystemIcons().FolderDeleted);
    QVERIFY(!OnGetFileTypeCaption(".jpg").empty());
  }

  // Columns are the effective uid, the sudo and pkexec uid strings (empty means unset), and the
  // expected result. Non-root never switches user, and root switches only to a non-zero numeric
  // uid.
  void decidesWhoOpens_data() {
    QTest::addColumn<int>("euid");
    QTest::addColumn<QString>("sudo");
    QTest::addColumn<QString>("pkexec");
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<int>("uid");
    QTest::newRow("plain user") << 1000 << "" << "" << false << 0;
    QTest::newRow("user with a stale SUDO_UID") << 1000 << "1001" << "" << false << 0;
    QTest::newRow("root under sudo") << 0 << "1000" << "" << true << 1000;
    QTest::newRow("root under pkexec") << 0 << "" << "1002" << true << 1002;
    QTest::newRow("root logged in") << 0 << "" << "" << false << 0;
    QTest::newRow("sudo from root") << 0 << "0" << "" << false << 0;
    QTest::newRow("garbage uid") << 0 << "10x0" << "" << false << 0;
  }
  void decidesWhoOpens() {
    QFETCH(int, euid);
    QFETCH(QString, sudo);
    QFETCH(QString, pkexec);
    QFETCH(bool, asUser);
    QFETCH(int, uid);
    // s and k keep the UTF-8 bytes alive through the call, because constData points into them;
    // empty strings are passed as nullptr.
    const QByteArray s = sudo.toUtf8(), k = pkexec.toUtf8();
    const TOpenAs as = DecideOpenAs(static_cast<uid_t>(euid), sudo.isEmpty() ? nullptr : s.constData(),
                                    pkexec.isEmpty() ? nullptr : k.constData());
    QCOMPARE(as.AsUser, asUser);
    // Uid is compared only when AsUser is expected; rows that expect false carry 0 there
    // unchecked.
    if (asUser) QCOMPARE(int(as.Uid), uid);
  }

  void targetsBecomeUrlsWithASchemeAndOneArgument() {
    QCOMPARE(OpenTargetUrl("https://example.org/help/a b.php"), QString("https://example.org/help/a%20b.php"));
    QCOMPARE(OpenTargetUrl("/tmp/some folder"), QString("file:///tmp/some%20folder"));
    QCOMPARE(OpenTargetUrl("   "), QString());
    // The shell characters stay inside the URL as ordinary path text.
    const QString tricky = OpenTargetUrl("/tmp/x; rm -rf ~");
    QVERIFY(tricky.startsWith("file:///"));
    // The command is a six-element argument list that starts with runuser and ends with the whole
    // URL as a single element.
    const QStringList command = OpenAsUserCommand("alice", tricky);
    QCOMPARE(command.size(), 6);
    QCOMPARE(command.first(), QString("runuser"));
    QCOMPARE(command.last(), tricky);  // one argument, no shell in between
  }
};

// QTEST_MAIN builds the QApplication that the message boxes and widgets need.
QTEST_MAIN(EngineBridgeTest)
#include "engine_bridge_test.moc"
