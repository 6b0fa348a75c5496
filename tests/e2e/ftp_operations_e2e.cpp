// The remote-folder page on a virtual display against pyftpdlib, changing files through the browser: F2 and
// typing rename a file in place, the Delete key and the real question remove a folder tree, Ctrl+S downloads
// two items into a local folder. The page with its history after the three is written to
// build/screens/ftp-operations.png.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>

#include "engine/core/hooks.h"
#include "foundation/language.h"
#include "tests/support/skips.h"
#include "tests/support/files.h"
#include "tests/support/ftp_server.h"
#include "tests/support/language.h"
#include "ui/engine_bridge.h"
#include "ui/output/ftp_client_frame.h"
#include "ui/output/ftp_select_dir_page.h"

namespace fs = std::filesystem;

namespace {

// Reads entry number entry of the "MasterFTPClient" texts. With a non-empty argument, it fills
// that argument into the text. This builds the exact strings the page shows.
QString Text(int entry, const std::string& argument = {}) {
  std::string text = LanguageText("MasterFTPClient", entry);
  if (!argument.empty()) text = FormatLanguageText(text, {argument});
  return QString::fromStdString(text);
}

// Returns the index of the first top-level row named name, or -1 when there is none.
int RowOf(const TfrmFTPClient& b, const QString& name) {
  for (int i = 0; i < b.lvFiles->topLevelItemCount(); ++i)
    if (b.lvFiles->topLevelItem(i)->text(0) == name) return i;
  return -1;
}

// Clicks the centre of the row's rectangle on the viewport. Passing Qt::ControlModifier adds the
// row to the selection instead of replacing it.
void ClickRow(TfrmFTPClient& b, int row, Qt::KeyboardModifiers modifiers = {}) {
  const QRect rect = b.lvFiles->visualItemRect(b.lvFiles->topLevelItem(row));
  QTest::mouseClick(b.lvFiles->viewport(), Qt::LeftButton, modifiers, rect.center());
}

}  // namespace

class FtpOperationsE2E : public QObject {
  Q_OBJECT

 private slots:
  void renameDeleteDownload() {
    if (!testsupport::FtpTestServer::RealAvailable()) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    QVERIFY(testsupport::LoadEnglishTexts());
    PumpEventsHook = MakeQtPumpEvents();
    const std::string pid = std::to_string(QCoreApplication::applicationPid());
    const fs::path root = fs::temp_directory_path() / ("kestrova-ftp-ops-e2e-" + pid);
    // local is the download target. It is created empty so the checks see only what Ctrl+S brings
    // in.
    const fs::path local = fs::temp_directory_path() / ("kestrova-ftp-ops-e2e-local-" + pid);
    fs::remove_all(root);
    fs::remove_all(local);
    fs::create_directories(local);
    testsupport::WriteWholeFile(root / "Old" / "2023" / "scan.png", std::string(4096, 's'));
    testsupport::WriteWholeFile(root / "Old" / "list.txt", "list");
    testsupport::WriteWholeFile(root / "Recovered" / "holiday.jpg", std::string(734003, 'j'));
    testsupport::WriteWholeFile(root / "Recovered" / "notes.txt", std::string(1536, 'n'));
    testsupport::WriteWholeFile(root / "draft.txt", std::string(1000, 'd'));
    testsupport::WriteWholeFile(root / "backup.zip", std::string(300000, 'z'));
    testsupport::FtpTestServer server = testsupport::FtpTestServer::Real(root.string(), "kes", "pw");
    QVERIFY(server.Port() > 0);

    TfrmFTPSelectDir page;
    page.setWindowTitle("Remote folder");
    page.resize(720, 460);
    page.SetServerName("127.0.0.1:" + std::to_string(server.Port()));
    page.SetUserName("kes");
    page.SetPassword("pw");
    page.SetRemoteDir("");
    page.SetPassiveMode(true);
    page.SetUseProxy(false);
    page.PrepareInfo();
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.Connect();
    QVERIFY(page.Connected());
    TfrmFTPClient& b = *page.Browser();
    // Key clicks sent later reach the list with the focus already on it.
    b.lvFiles->setFocus();

    // Rename in place: F2, type, Enter.
    int row = RowOf(b, "draft.txt");
    QVERIFY(row > 0);
    ClickRow(b, row);
    QTest::keyClick(b.lvFiles, Qt::Key_F2);
    QVERIFY(b.Editing());
    // The in-place editor is a QLineEdit placed as the item widget in column 0 of the current row.
    auto* editor = qobject_cast<QLineEdit*>(b.lvFiles->itemWidget(b.lvFiles->currentItem(), 0));
    QVERIFY(editor != nullptr);
    // Selecting everything makes the typed name replace "draft.txt" instead of being inserted into
    // it.
    editor->selectAll();
    QTest::keyClicks(editor, "final.txt");
    QTest::keyClick(editor, Qt::Key_Return);
    // Polls until the renamed row is listed and still selected.
    QTRY_VERIFY(RowOf(b, "final.txt") > 0 && b.lvFiles->topLevelItem(RowOf(b, "final.txt"))->isSelected());
    QVERIFY(!b.Editing());
    // The rename reached the server's disk, not only the list.
    QVERIFY(fs::exists(root / "final.txt"));

    // Delete a folder tree with the Delete key; the real question is answered with OK.
    row = RowOf(b, "Old");
    QVERIFY(row > 0);
    ClickRow(b, row);
    b.lvFiles->setFocus();
    QString asked;
    // The question box is modal, so keyClick on Delete does not return until the box closes. The
    // timer is queued first and fires inside the box's event loop. If no QMessageBox is active,
    // asked stays empty and the comparison below fails.
    QTimer::singleShot(300, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      asked = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    QTest::keyClick(b.lvFiles, Qt::Key_Delete);
    QCOMPARE(asked, Text(38, "Old"));
    // The whole tree, including Old/2023/scan.png, is gone from disk and from the list.
    QVERIFY(!fs::exists(root / "Old"));
    QVERIFY(RowOf(b, "Old") < 0);

    // Download a folder and a file with Ctrl+S into the chosen local folder.
    b.OnAskDownloadFolder = [&] { return QString::fromStdString(local.string()); };
    ClickRow(b, RowOf(b, "Recovered"));
    // The Ctrl-click keeps Recovered selected, so both items are downloaded.
    ClickRow(b, RowOf(b, "backup.zip"), Qt::ControlModifier);
    // The byte checks follow without any waiting, so the download must be finished when keyClick
    // returns.
    QTest::keyClick(b.lvFiles, Qt::Key_S, Qt::ControlModifier);
    // A folder is downloaded as a folder, with its files beneath local/Recovered.
    QCOMPARE(testsupport::ReadWholeFile(local / "Recovered" / "holiday.jpg"), std::string(734003, 'j'));
    QCOMPARE(testsupport::ReadWholeFile(local / "Recovered" / "notes.txt"), std::string(1536, 'n'));
    QCOMPARE(testsupport::ReadWholeFile(local / "backup.zip"), std::string(300000, 'z'));

    const QStringList history = b.HistoryTexts();
    for (const QString& line : {Text(26, "draft.txt"), Text(28), Text(39, "Old"), Text(40),
                                Text(44, "holiday.jpg"), Text(44, "backup.zip"), Text(50)})
      QVERIFY2(history.contains(line), qPrintable(line));
    // Entry 50 must be the final line of the history, after all three operations.
    QCOMPARE(history.last(), Text(50));
    // The browser's controls are usable again once the operations are done.
    QVERIFY(b.ControlsEnabled());

    const QString dir = QString(KESTROVA_SOURCE_DIR) + "/build/screens";
    QDir().mkpath(dir);
    // Taller history for the picture, so the three operations' lines show together.
    b.lvHistory->setFixedHeight(150);
    QTest::qWait(200);
    QVERIFY(page.grab().save(dir + "/ftp-operations.png"));

    page.Disconnect();
    PumpEventsHook = nullptr;
    fs::remove_all(root);
    fs::remove_all(local);
  }
};

QTEST_MAIN(FtpOperationsE2E)
#include "ftp_operations_e2e.moc"
