// The remote-folder page on a virtual display against pyftpdlib: it logs in, lists the login folder, a
// double-click opens a folder and a folder inside it is chosen; the page, its history and the chosen
// folder are written to build/screens/ftp-browser.png (the login folder to ftp-browser-login.png).
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "engine/core/hooks.h"
#include "tests/support/skips.h"
#include "tests/support/files.h"
#include "tests/support/ftp_server.h"
#include "tests/support/language.h"
#include "ui/engine_bridge.h"
#include "ui/output/ftp_client_frame.h"
#include "ui/output/ftp_select_dir_page.h"

namespace fs = std::filesystem;

class FtpBrowserE2E : public QObject {
  Q_OBJECT

 private slots:
  // PumpEventsHook is set to a Qt event pump before the page connects and is reset to nullptr
  // before the test returns, so the hook does not outlive this test.
  void browseAndChoose() {
    if (!testsupport::FtpTestServer::RealAvailable()) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    QVERIFY(testsupport::LoadEnglishTexts());
    PumpEventsHook = MakeQtPumpEvents();
    // The process id in the folder name keeps test runs that happen at the same time from sharing
    // a server root.
    const fs::path root =
        fs::temp_directory_path() / ("kestrova-ftp-e2e-" + std::to_string(QCoreApplication::applicationPid()));
    // Clears anything an earlier run with the same process id left behind, so the listing holds
    // only the entries written below.
    fs::remove_all(root);
    testsupport::WriteWholeFile(root / "Recovered" / "2024" / "holiday.jpg", std::string(734003, 'j'));
    testsupport::WriteWholeFile(root / "Recovered" / "2024" / "notes.txt", std::string(1536, 'n'));
    testsupport::WriteWholeFile(root / "Recovered" / "report.pdf", std::string(2048, 'p'));
    // 5 * 1024 * 1024 + 512 is 5,242,880 + 512 = 5,243,392 bytes.
    testsupport::WriteWholeFile(root / "backup.zip", std::string(5 * 1024 * 1024 + 512, 'z'));
    testsupport::WriteWholeFile(root / "readme.txt", std::string(1000, 'r'));
    // Photos and Archive hold no file, so they are created directly.
    fs::create_directories(root / "Photos");
    fs::create_directories(root / "Archive");
    testsupport::FtpTestServer server = testsupport::FtpTestServer::Real(root.string(), "kes", "pw");
    // A port above zero is the check that the server came up.
    QVERIFY(server.Port() > 0);

    TfrmFTPSelectDir page;
    page.setWindowTitle("Remote folder");
    int updates = 0;
    // Counts every OnActionsUpdated call; the check after Connect needs at least one.
    page.OnActionsUpdated = [&] { ++updates; };
    page.resize(720, 460);
    page.SetServerName("127.0.0.1:" + std::to_string(server.Port()));
    page.SetUserName("kes");
    page.SetPassword("pw");
    // An empty remote folder leaves the browser in the login folder after it connects.
    page.SetRemoteDir("");
    page.SetPassiveMode(true);
    page.SetUseProxy(false);
    // Called after all the setters and before show and Connect.
    page.PrepareInfo();
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Handles pending events before the blocking Connect.
    QCoreApplication::processEvents();
    page.Connect();
    QVERIFY(page.Connected());
    QVERIFY(page.ControlsEnabled());
    QVERIFY(updates > 0);

    TfrmFTPClient& b = *page.Browser();
    // Gives the index of the first top-level row whose first column equals name, or -1.
    auto rowOf = [&](const QString& name) {
      for (int i = 0; i < b.lvFiles->topLevelItemCount(); ++i)
        if (b.lvFiles->topLevelItem(i)->text(0) == name) return i;
      return -1;
    };
    // Row 0 is always "..", so a real entry is found only at an index above zero.
    QCOMPARE(b.lvFiles->topLevelItem(0)->text(0), QString(".."));
    const QString dir = QString(KESTROVA_SOURCE_DIR) + "/build/screens";
    QDir().mkpath(dir);
    // Gives the page time to repaint before the grab.
    QTest::qWait(100);
    QVERIFY(page.grab().save(dir + "/ftp-browser-login.png"));
    const int recovered = rowOf("Recovered");
    QVERIFY(recovered > 0);
    // A real double-click on the folder's row.
    const QRect rect = b.lvFiles->visualItemRect(b.lvFiles->topLevelItem(recovered));
    QTest::mouseClick(b.lvFiles->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(b.lvFiles->viewport(), Qt::LeftButton, {}, rect.center());
    // Polls until the browser has moved into the folder.
    QTRY_COMPARE(b.CurrentDir(), std::string("/Recovered"));
    const int year = rowOf("2024");
    QVERIFY(year > 0);
    b.lvFiles->setCurrentItem(b.lvFiles->topLevelItem(year));
    // DestPath combines the current folder with the chosen row: "/Recovered" + "2024".
    QCOMPARE(page.DestPath(), std::string("/Recovered/2024"));
    QCOMPARE(b.edDestPath->text(), QString("/Recovered/2024"));
    QVERIFY(b.edDestPath->isVisible());
    QTest::qWait(200);

    QVERIFY(page.grab().save(dir + "/ftp-browser.png"));

    page.Disconnect();
    QVERIFY(!page.Connected());
    // The chosen path outlives the connection.
    QCOMPARE(page.DestPath(), std::string("/Recovered/2024"));
    PumpEventsHook = nullptr;
    fs::remove_all(root);
  }
};

QTEST_MAIN(FtpBrowserE2E)
#include "ftp_browser_e2e.moc"
