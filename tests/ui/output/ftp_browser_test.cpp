// The FTP browser and the remote-folder page: the size texts, row order and action rules, then the frame
// against pyftpdlib over a prepared folder (login, listing, folder changes by double-click, Enter, Backspace
// and the ".." row, DestPath, the history of a wrong password and of a RemoteDir that cannot be entered, a
// Disconnect in the middle of a long listing) and against a server that stops answering while the window
// keeps running its events.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QToolBar>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <utime.h>

#include "engine/core/hooks.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "tests/support/skips.h"
#include "tests/support/files.h"
#include "tests/support/ftp_server.h"
#include "tests/support/language.h"
#include "ui/output/ftp_browser_rules.h"
#include "ui/output/ftp_client_frame.h"
#include "ui/output/ftp_select_dir_page.h"

namespace fs = std::filesystem;
using testsupport::FtpTestServer;

namespace {

// History checks compare against the loaded English text for an entry of the "MasterFTPClient"
// section, not against fixed strings.
QString Text(int entry) { return QString::fromStdString(LanguageText("MasterFTPClient", entry)); }

// Collects the first-column text of every top-level row, in the order the list shows them.
QStringList Rows(const TfrmFTPClient& b) {
  QStringList out;
  for (int i = 0; i < b.lvFiles->topLevelItemCount(); ++i) out << b.lvFiles->topLevelItem(i)->text(0);
  return out;
}

// Matching is exact and case-sensitive. Returns nullptr when no row has that name.
QTreeWidgetItem* Row(const TfrmFTPClient& b, const QString& name) {
  for (int i = 0; i < b.lvFiles->topLevelItemCount(); ++i)
    if (b.lvFiles->topLevelItem(i)->text(0) == name) return b.lvFiles->topLevelItem(i);
  return nullptr;
}

int RowIndex(const TfrmFTPClient& b, const QString& name) {
  QTreeWidgetItem* item = Row(b, name);
  return item ? b.lvFiles->indexOfTopLevelItem(item) : -1;
}

// QVERIFY returns only from this helper, not from the test that called it. The selection is
// cleared first so that setting the current item leaves just the named row selected.
void Select(TfrmFTPClient& b, const QString& name) {
  QTreeWidgetItem* item = Row(b, name);
  QVERIFY(item != nullptr);
  b.lvFiles->clearSelection();
  b.lvFiles->setCurrentItem(item);
}

}  // namespace

class FtpBrowserTest : public QObject {
  Q_OBJECT
 private:
  // Temporary folder the real server serves. It stays empty when pyftpdlib is missing, and then
  // cleanupTestCase removes nothing.
  fs::path root_;
  // Null when no real server could be started, which makes the tests that need it skip.
  std::unique_ptr<FtpTestServer> server_;

  // Points the browser at the local server as user "kes", in passive mode with no proxy, with a 10
  // s timeout. Only the password and RemoteDir vary between tests.
  void Configure(TfrmFTPClient& b, const std::string& password = "pw", const std::string& remoteDir = {}) {
    b.SetServerName("127.0.0.1:" + std::to_string(server_->Port()));
    b.SetUserName("kes");
    b.SetPassword(password);
    b.SetRemoteDir(remoteDir);
    b.SetPassiveMode(true);
    b.SetUseProxy(false);
    b.SetProxyServerName("");
    b.SetProxyUserName("");
    b.SetProxyPassword("");
    b.clFtp.TimeoutMs = 10000;
  }

 private slots:
  // The locale is fixed so size texts use "." and ",". PumpEventsHook keeps Qt events running
  // while the FTP client waits. The file sizes 1536, 2048 and 1000 are chosen to give 1.5 KB, 2 KB
  // and 0.98 KB, and the 4000 files in "many" make a listing long enough to interrupt.
  void initTestCase() {
    QVERIFY(testsupport::LoadEnglishTexts());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    PumpEventsHook = [] { QCoreApplication::processEvents(); };
    if (!FtpTestServer::RealAvailable()) return;
    root_ = fs::temp_directory_path() / ("kestrova-ftp-browser-" + std::to_string(QCoreApplication::applicationPid()));
    fs::remove_all(root_);
    testsupport::WriteWholeFile(root_ / "b-small.txt", std::string(1536, 's'));
    testsupport::WriteWholeFile(root_ / "a-large.bin", std::string(2048, 'l'));
    testsupport::WriteWholeFile(root_ / "old.txt", std::string(1000, 'o'));
    testsupport::WriteWholeFile(root_ / "docs" / "inner" / "deep.txt", "deep");
    testsupport::WriteWholeFile(root_ / "docs" / "readme.md", "read me");
    fs::create_directories(root_ / "Zeta");
    for (int i = 0; i < 4000; ++i)
      testsupport::WriteWholeFile(root_ / "many" / ("a-rather-long-file-name-" + std::to_string(i) + ".txt"), "");
    // A time on 1 January 1980 shows no date.
    QDateTime local(QDate(1980, 1, 1), QTime(12, 0));
    // Both the access time and the modification time of old.txt are set to that local noon.
    utimbuf times{local.toSecsSinceEpoch(), local.toSecsSinceEpoch()};
    QCOMPARE(::utime((root_ / "old.txt").c_str(), &times), 0);
    server_ = std::make_unique<FtpTestServer>(FtpTestServer::Real(root_.string(), "kes", "pw"));
    QVERIFY(server_->Port() > 0);
  }

  void cleanupTestCase() {
    PumpEventsHook = nullptr;
    server_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Sizes are divided by 1024 and shown with at most two decimals, with trailing zeros dropped:
  // 1000 / 1024 = 0.977 gives "0.98", 10 / 1024 = 0.0098 gives "0.01", 1126 / 1024 = 1.0996 gives
  // "1.1", and 5 MiB + 512 bytes gives 5120.5, grouped as "5,120.5".
  void sizeTexts() {
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const std::pair<int64_t, const char*> cases[] = {
        {1536, "1.5 KB"}, {2048, "2 KB"}, {1000, "0.98 KB"}, {0, "0 KB"}, {1024 * 1024, "1,024 KB"},
        {10, "0.01 KB"},  {1126, "1.1 KB"}, {5 * 1024 * 1024 + 512, "5,120.5 KB"}};
    for (const auto& [size, text] : cases) QCOMPARE(FtpSizeText(size, en, "KB"), QString(text));
    // The locale's own separators.
    const QLocale de(QLocale::German, QLocale::Germany);
    QCOMPARE(FtpSizeText(1536, de, "KB"), QString("1,5 KB"));
    QCOMPARE(FtpSizeText(1024 * 1024, de, "KB"), QString("1.024 KB"));
  }

  // ".." comes first in every order. Ascending, folders come before files; descending, after them.
  // Column 0 compares names without case (alpha, Beta). Column 1 uses the fourth value and column
  // 2 the fifth. x and y tie at 5 in column 1 but swap when the order turns round, so ties are
  // broken by name, not left in input order by stable_sort.
  void sortOrder() {
    const TFtpSortItem up{true, true, "..", 0, 0}, fa{false, true, "alpha", 9, 3}, fb{false, true, "Beta", 1, 1},
        x{false, false, "x.txt", 5, 2}, y{false, false, "Y.txt", 5, 1}, z{false, false, "z.txt", 1, 9};
    struct Case {
      int Column, Revers;
      std::vector<const TFtpSortItem*> Expected;
    };
    const Case cases[] = {
        {0, 1, {&up, &fa, &fb, &x, &y, &z}},   {0, -1, {&up, &z, &y, &x, &fb, &fa}},
        {1, 1, {&up, &fb, &fa, &z, &x, &y}},   {1, -1, {&up, &y, &x, &z, &fa, &fb}},
        {2, 1, {&up, &fb, &fa, &y, &x, &z}},   {2, -1, {&up, &z, &x, &y, &fa, &fb}},
    };
    for (const Case& c : cases) {
      std::vector<const TFtpSortItem*> items = {&z, &fb, &x, &up, &y, &fa};
      std::stable_sort(items.begin(), items.end(), [&](const TFtpSortItem* a, const TFtpSortItem* b) {
        return FtpCompareItems(*a, *b, c.Column, c.Revers) < 0;
      });
      QStringList got, want;
      for (auto* i : items) got << i->Name;
      for (auto* i : c.Expected) want << i->Name;
      QCOMPARE(got, want);
    }
  }

  // With no current folder, a selected folder gets a leading "/". Without a selected folder the
  // current path comes back as is, trailing slash included, and "/" is not doubled. The folder
  // being left is the last path part, ignoring one trailing slash; the root and an empty path give
  // "".
  void destPathAndParentRules() {
    QCOMPARE(FtpDestPath("", true, "docs"), std::string("/docs"));
    QCOMPARE(FtpDestPath("", false, ""), std::string(""));
    QCOMPARE(FtpDestPath("/pub", true, "x"), std::string("/pub/x"));
    QCOMPARE(FtpDestPath("/", true, "x"), std::string("/x"));
    QCOMPARE(FtpDestPath("/pub/", false, ""), std::string("/pub/"));
    QCOMPARE(FtpFolderBeingLeft("/pub/inner"), std::string("inner"));
    QCOMPARE(FtpFolderBeingLeft("/pub/inner/"), std::string("inner"));
    QCOMPARE(FtpFolderBeingLeft("/"), std::string(""));
    QCOMPARE(FtpFolderBeingLeft(""), std::string(""));
  }

  // Refresh needs only the controls enabled, and NewDir needs them plus a connection. Save and
  // Delete are also off when First is true. Rename is on only with exactly one row selected.
  void actionRules() {
    struct Case {
      bool Controls, Connected;
      int Selected;
      bool First;
      TFtpActionStates Want;
    };
    const Case cases[] = {
        {false, true, 1, false, {false, false, false, false, false}},
        {true, true, 1, true, {true, false, true, false, false}},
        {true, true, 1, false, {true, true, true, true, true}},
        {true, true, 3, false, {true, true, true, true, false}},
        {true, true, 3, true, {true, false, true, false, false}},
        {true, false, 0, false, {true, false, false, false, false}},
    };
    for (const Case& c : cases) {
      const TFtpActionStates s = FtpActionStates(c.Controls, c.Connected, c.Selected, c.First);
      QCOMPARE(s.Refresh, c.Want.Refresh);
      QCOMPARE(s.Save, c.Want.Save);
      QCOMPARE(s.NewDir, c.Want.NewDir);
      QCOMPARE(s.Delete, c.Want.Delete);
      QCOMPARE(s.Rename, c.Want.Rename);
    }
  }

  // Controls stay disabled until Connect has logged in and listed the folder. The callback has to
  // fire at least once during that.
  void loginListAndBrowse() {
    if (!server_) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    TfrmFTPSelectDir page;
    TfrmFTPClient& b = *page.Browser();
    int updates = 0;
    page.OnActionsUpdated = [&] { ++updates; };
    page.resize(700, 450);
    page.show();
    page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    Configure(b);
    page.PrepareInfo();
    QVERIFY(!page.ControlsEnabled());
    page.Connect();
    QVERIFY(page.Connected());
    QVERIFY(page.ControlsEnabled());
    QVERIFY(updates > 0);
    // "..", the folders, then the files, each by name.
    QCOMPARE(Rows(b), QStringList({"..", "docs", "many", "Zeta", "a-large.bin", "b-small.txt", "old.txt"}));
    QCOMPARE(Row(b, "b-small.txt")->text(1), QString("1.5 KB"));
    QCOMPARE(Row(b, "a-large.bin")->text(1), QString("2 KB"));
    QCOMPARE(Row(b, "old.txt")->text(1), QString("0.98 KB"));
    QCOMPARE(Row(b, "docs")->text(1), QString());
    QCOMPARE(Row(b, "old.txt")->text(2), QString());  // 1 January 1980
    QVERIFY(!Row(b, "a-large.bin")->text(2).isEmpty());
    // Right after a listing the ".." row is selected, so of the row actions only Refresh is
    // enabled.
    QVERIFY(Row(b, "..")->isSelected());
    QVERIFY(b.actRefresh->isEnabled());
    QVERIFY(!b.actSave->isEnabled() && !b.actDelete->isEnabled() && !b.actRename->isEnabled());
    // No RemoteDir: the login folder is not read back, a folder picked there gives "/" and its name.
    QCOMPARE(page.DestPath(), std::string());
    QVERIFY(!b.edDestPath->isVisible());
    Select(b, "docs");
    QCOMPARE(page.DestPath(), std::string("/docs"));
    QVERIFY(b.edDestPath->isVisible());
    Select(b, "a-large.bin");
    QCOMPARE(page.DestPath(), std::string());
    // The host in the first line replaces the "%s" of entry 13 without its port, and entries 17
    // and 14 follow it.
    const QStringList history = b.HistoryTexts();
    QVERIFY(history.size() >= 3);
    QCOMPARE(history[0], Text(13).replace("%s", "127.0.0.1"));
    QCOMPARE(history[1], Text(17));
    QCOMPARE(history[2], Text(14));

    // Double-click a folder; Enter in the list opens the selected folder; Backspace goes up again.
    b.OpenItem(RowIndex(b, "docs"));
    QCOMPARE(b.CurrentDir(), std::string("/docs"));
    QCOMPARE(Rows(b), QStringList({"..", "inner", "readme.md"}));
    QCOMPARE(page.DestPath(), std::string("/docs"));
    Select(b, "inner");
    QCOMPARE(page.DestPath(), std::string("/docs/inner"));
    b.lvFiles->setFocus();
    QTest::keyClick(b.lvFiles, Qt::Key_Return);
    QCOMPARE(b.CurrentDir(), std::string("/docs/inner"));
    QTest::keyClick(b.lvFiles, Qt::Key_Backspace);
    QCOMPARE(b.CurrentDir(), std::string("/docs"));
    QVERIFY(Row(b, "inner")->isSelected());  // the folder just left
    QCOMPARE(page.DestPath(), std::string("/docs/inner"));
    // The ".." row sends CWD ".." and selects the folder left.
    b.OpenItem(0);
    QCOMPARE(b.CurrentDir(), std::string("/"));
    QVERIFY(Row(b, "docs")->isSelected());
    // Ctrl+A selects everything but the ".." row.
    QTest::keyClick(b.lvFiles, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(b.lvFiles->selectedItems().size(), b.lvFiles->topLevelItemCount() - 1);
    QVERIFY(!b.lvFiles->topLevelItem(0)->isSelected());
    // With the list focused, Next opens the selected folder and keeps the page.
    Select(b, "Zeta");
    b.lvFiles->setFocus();
    QVERIFY(b.lvFiles->hasFocus());
    // NextClick reports true when it opened the selected folder because the list had focus, so the
    // page stays. With focus on the toolbar it returns false.
    QVERIFY(page.NextClick());
    QCOMPARE(b.CurrentDir(), std::string("/Zeta"));
    QCOMPARE(Rows(b), QStringList({".."}));  // an empty folder lists only ".."
    QVERIFY(!b.actSave->isEnabled());
    b.tbButtons->setFocus();
    QVERIFY(!page.NextClick());

    // Descending by name: "..", the files, then the folders; a second click on another column sorts it up.
    b.OpenItem(0);
    b.SortByColumn(0);
    QCOMPARE(Rows(b), QStringList({"..", "old.txt", "b-small.txt", "a-large.bin", "Zeta", "many", "docs"}));
    // By size: the folders (whatever sizes their server gives them) before the files, and turned round.
    b.SortByColumn(1);
    QStringList rows = Rows(b);
    QCOMPARE(rows.mid(0, 1), QStringList({".."}));
    QCOMPARE(QSet<QString>(rows.begin() + 1, rows.begin() + 4), QSet<QString>({"docs", "many", "Zeta"}));
    QCOMPARE(rows.mid(4), QStringList({"old.txt", "b-small.txt", "a-large.bin"}));
    // Clicking the same column a second time turns that order round.
    b.SortByColumn(1);
    rows = Rows(b);
    QCOMPARE(rows.mid(0, 4), QStringList({"..", "a-large.bin", "b-small.txt", "old.txt"}));
    QCOMPARE(QSet<QString>(rows.begin() + 4, rows.end()), QSet<QString>({"docs", "many", "Zeta"}));

    // Leaving the page: the connection closes, the list empties, DestPath stays.
    Select(b, "docs");
    page.Disconnect();
    QVERIFY(!page.Connected());
    QCOMPARE(b.lvFiles->topLevelItemCount(), 0);
    QCOMPARE(page.DestPath(), std::string("/docs"));
    // Closing the connection ends the history with entries 57 and 58, in that order.
    QCOMPARE(b.HistoryTexts().mid(b.HistoryTexts().size() - 2), QStringList({Text(57), Text(58)}));
    // A new visit starts empty.
    page.PrepareInfo();
    QVERIFY(b.HistoryTexts().isEmpty());
    QCOMPARE(page.DestPath(), std::string());
  }

  // A given RemoteDir is entered at login, its contents are listed, DestPath reads it back, and
  // the history ends with entry 20.
  void remoteDirIsOpenedAndReadBack() {
    if (!server_) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    TfrmFTPClient b;
    Configure(b, "pw", "/docs/inner");
    b.PrepareInfo();
    b.Connect();
    QCOMPARE(b.CurrentDir(), std::string("/docs/inner"));
    QCOMPARE(Rows(b), QStringList({"..", "deep.txt"}));
    QCOMPARE(b.DestPath(), std::string("/docs/inner"));
    QCOMPARE(b.HistoryTexts().last(), Text(20));
  }

  // A wrong password leaves the browser unconnected, with the list and Refresh disabled and
  // history entry 15 last. The last OnActionsUpdated call already sees the controls disabled, and
  // no history line contains the password. A RemoteDir that cannot be entered still connects, logs
  // entry 19, leaves CurrentDir empty and lists the login folder.
  void badPasswordAndBadRemoteDir() {
    if (!server_) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    {
      TfrmFTPClient b;
      Configure(b, "wrong");
      bool lastEnabled = true;
      b.OnActionsUpdated = [&] { lastEnabled = b.ControlsEnabled(); };
      b.PrepareInfo();
      b.Connect();
      QVERIFY(!b.Connected());
      QVERIFY(!lastEnabled);
      QCOMPARE(b.HistoryTexts().last(), Text(15));
      QVERIFY(!b.actRefresh->isEnabled());
      QVERIFY(!b.lvFiles->isEnabled());
      for (const QString& line : b.HistoryTexts()) QVERIFY(!line.contains("wrong"));
    }
    {
      TfrmFTPClient b;
      Configure(b, "pw", "/no/such/folder");
      b.PrepareInfo();
      b.Connect();
      QVERIFY(b.Connected());
      QVERIFY(b.HistoryTexts().contains(Text(19)));
      QCOMPARE(b.CurrentDir(), std::string());
      QVERIFY(Rows(b).contains("docs"));  // the login folder instead
    }
  }

  void disconnectDuringALongListing() {
    if (!server_) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    TfrmFTPClient b;
    Configure(b, "pw", "/");
    b.PrepareInfo();
    b.Connect();
    QVERIFY(b.Connected());
    Select(b, "many");
    // The host's Back, pressed as soon as the listing has delivered its first rows.
    bool pressed = false;
    // Disconnect is called from inside the event pumping the client does during the listing, once
    // /many has delivered more than its ".." row. The ordinary hook is put back as soon as
    // OpenItem returns.
    PumpEventsHook = [&] {
      QCoreApplication::processEvents();
      if (!pressed && b.lvFiles->topLevelItemCount() > 1 && b.CurrentDir() == "/many") {
        pressed = true;
        b.Disconnect();
      }
    };
    b.OpenItem(RowIndex(b, "many"));
    PumpEventsHook = [] { QCoreApplication::processEvents(); };
    QVERIFY(pressed);
    QVERIFY(!b.Connected());
    QCOMPARE(b.lvFiles->topLevelItemCount(), 0);
    QVERIFY(b.HistoryTexts().contains(Text(57)));
    QVERIFY(b.HistoryTexts().contains(Text(58)));
    // Refresh stays available and connects again.
    QVERIFY(b.actRefresh->isEnabled());
    // After such a Disconnect, Refresh logs in again and lists the root, where "many" is a row
    // again.
    b.RefreshClick();
    QVERIFY(b.Connected());
    QVERIFY(Rows(b).contains("many"));
  }

  // The fake server accepts the login but never sends the listing. With an 800 ms timeout, Connect
  // must take at least 700 ms and end well before 8 s. The 20 ms timer ticking at least 10 times
  // shows the hook from initTestCase kept events running during the wait. No real server is
  // needed, so this test never skips.
  void silentServerKeepsTheWindowRunning() {
    FtpTestServer silent = FtpTestServer::Fake("silent");
    QVERIFY(silent.Port() > 0);
    TfrmFTPClient b;
    b.SetServerName("127.0.0.1:" + std::to_string(silent.Port()));
    b.SetUserName("u");
    b.SetPassword("p");
    b.clFtp.TimeoutMs = 800;
    b.show();
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    b.PrepareInfo();
    QElapsedTimer took;
    took.start();
    b.Connect();  // logs in, then the listing never comes
    QVERIFY(took.elapsed() >= 700);
    QVERIFY(took.elapsed() < 8000);
    QVERIFY(ticks >= 10);  // events kept running during the wait
    QVERIFY(!b.Connected());
    QCOMPARE(b.HistoryTexts().last(), Text(58));
  }

  // The fake server lists names holding slashes, CR/LF, "." or "..", and none of them may become a
  // row. The command log checked after Disconnect must hold no DELE, so a name like "x\r\nDELE y"
  // never reached the server as a command.
  void unsafeNamesNeverReachTheList() {
    FtpTestServer hostile = FtpTestServer::Fake("hostile");
    QVERIFY(hostile.Port() > 0);
    TfrmFTPClient b;
    b.SetServerName("127.0.0.1:" + std::to_string(hostile.Port()));
    b.SetUserName("u");
    b.SetPassword("p");
    b.PrepareInfo();
    b.Connect();
    QVERIFY(b.Connected());
    // "..", then the one ordinary name; "../x", "a/b", "x\r\nDELE y" and the rest are not rows.
    const QStringList rows = Rows(b);
    QCOMPARE(rows.first(), QString(".."));
    QVERIFY(rows.contains("ok.txt"));
    for (const QString& row : rows.mid(1)) {
      QVERIFY2(!row.contains('/') && !row.contains('\r') && !row.contains('\n') && row != "..", qPrintable(row));
      QVERIFY(row != ".");
    }
    b.Disconnect();
    for (const std::string& command : hostile.Commands()) QVERIFY2(command.find("DELE") == std::string::npos, command.c_str());
  }

  // The timer fires while Connect is waiting for the silent server and runs Disconnect inside that
  // wait. Connect must then return failed, with entry 15 last and the controls disabled.
  void disconnectEndsAConnectionStillBeingMade() {
    FtpTestServer mute = FtpTestServer::Fake("mute");
    QVERIFY(mute.Port() > 0);
    TfrmFTPClient b;
    b.SetServerName("127.0.0.1:" + std::to_string(mute.Port()));
    b.PrepareInfo();
    QTimer::singleShot(300, &b, [&] { b.Disconnect(); });  // the host's Back while the server is silent
    QElapsedTimer took;
    took.start();
    b.Connect();
    QVERIFY(took.elapsed() < 5000);  // not the 30-second wait
    QVERIFY(!b.Connected());
    QCOMPARE(b.HistoryTexts().last(), Text(15));
    QVERIFY(!b.ControlsEnabled());
  }

  // Surrounding spaces are trimmed from the server name, and port 21 is used when no port is
  // given. A proxy without a port keeps port 0. In "host:abc" the text after the colon is not a
  // number, so the whole text stays the server name. The proxy switch selects ptTransparent or
  // ptNone.
  void proxyTextsUseTheirOwnDefaultPort() {
    TfrmFTPClient b;
    b.SetServerName(" ftp.example.com ");
    b.SetProxyServerName("proxy.lan");
    QCOMPARE(b.clFtp.Server, std::string("ftp.example.com"));
    QCOMPARE(b.clFtp.Port, 21);
    QCOMPARE(b.clFtp.ProxyServer, std::string("proxy.lan"));
    QCOMPARE(b.clFtp.ProxyPort, 0);
    b.SetServerName("host:abc");
    QCOMPARE(b.clFtp.Server, std::string("host:abc"));
    QCOMPARE(b.clFtp.Port, 21);
    b.SetUseProxy(true);
    QVERIFY(b.clFtp.ProxyType == TFtpProxyType::ptTransparent);
    b.SetUseProxy(false);
    QVERIFY(b.clFtp.ProxyType == TFtpProxyType::ptNone);
  }
};

QTEST_MAIN(FtpBrowserTest)
#include "ftp_browser_test.moc"
