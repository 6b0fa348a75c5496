// The upload frame against pyftpdlib: a file run's log rows (text, kind icon, time), the percentage and bar
// reaching 100, the speed label emptied after the run, the texts of the frame, the auto-close box showing
// the setting and storing a click, hidden for good once a host asks so; a refused login shows its one line.
// The frame after the run is written to build/screens/ftp-upload.png.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "engine/core/hooks.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "output/recovery_master_link.h"
#include "tests/support/skips.h"
#include "tests/support/files.h"
#include "tests/support/ftp_server.h"
#include "tests/support/language.h"
#include "ui/output/ftp_upload_frame.h"

namespace fs = std::filesystem;
using testsupport::FtpTestServer;

namespace {
// Looks up a MasterFTPClient text; the tests call replace("%s", name) on it to build the log rows
// they expect.
QString Text(int entry) { return QString::fromStdString(LanguageText("MasterFTPClient", entry)); }
}  // namespace

// One pyftpdlib server and one served folder serve every test; files_ holds the data the link
// hooks hand to the frame, keyed by file number.
class FtpUploadFrameTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(testsupport::LoadEnglishTexts());
    // Skipping here returns before saved_ and server_ are set, and cleanupTestCase relies on that.
    if (!FtpTestServer::RealAvailable()) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    // The process id keeps parallel runs out of each other's folders.
    root_ = fs::temp_directory_path() / ("kestrova-upload-frame-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    server_ = std::make_unique<FtpTestServer>(FtpTestServer::Real(root_.string(), "kes", "pw"));
    QVERIFY(server_->Port() > 0);
    saved_ = RecoveryMasterLink;
    // std::map operator[] inserts an empty entry for an unknown number, so such a file reads as
    // size 0.
    RecoveryMasterLink.OnGetFileSize = [this](int n) { return static_cast<int64_t>(files_[n].size()); };
    RecoveryMasterLink.OnGetFileData = [this](int n, int64_t start, int64_t size) {
      const std::string& d = files_[n];
      TByteDynArray out;
      // A start at or past the end gives no bytes. The count is clipped to what is left, so start
      // 199990 with size 65536 on the 200000-byte file takes 10 bytes.
      if (start < 0 || static_cast<size_t>(start) >= d.size()) return out;
      const size_t take = std::min(static_cast<size_t>(size), d.size() - static_cast<size_t>(start));
      out.assign(d.begin() + start, d.begin() + start + static_cast<std::ptrdiff_t>(take));
      return out;
    };
    // The frame pumps events during the transfer, so valueChanged reaches the lambda below while
    // the run is still going.
    PumpEventsHook = [] { QCoreApplication::processEvents(); };
  }
  void cleanupTestCase() {
    PumpEventsHook = nullptr;
    // The link is restored only if it was saved; after a skip, saved_ still holds a default link.
    if (server_) RecoveryMasterLink = saved_;
    server_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  void runShowsItsLogAndProgress() {
    // The 200000-byte file gives the bar several steps; the total passed to UploadFiles below is
    // 200000 + 3 = 200003.
    files_ = {{1, std::string(200000, 'a')}, {2, "bee"}};
    TfrmFTPUpload frame;
    frame.resize(700, 400);
    frame.show();
    Configure(frame, "pw");
    // The setting is set before PrepareInfo(true) so the box can show it checked.
    Settings.Master.AutoClose = true;
    frame.PrepareInfo(true);
    QVERIFY(frame.pnAutoClose->isVisibleTo(&frame));
    QVERIFY(frame.cbAutoClose->isChecked());
    QCOMPARE(frame.lblProgress->text(), QString::fromStdString(LanguageText("MasterFTPFinalAction", 3)));
    QCOMPARE(frame.lvLog->headerItem()->text(0), QString::fromStdString(LanguageText("MasterFTPFinalAction", 5)));
    QCOMPARE(frame.lvLog->headerItem()->text(1), QString::fromStdString(LanguageText("MasterFTPFinalAction", 6)));
    QCOMPARE(frame.lblProgressValue->text(), QString("0%"));
    QSignalSpy bar(frame.pbMain, &QProgressBar::valueChanged);
    QStringList percents;
    // The label text is recorded at every bar change, because the bar is back at 0 after the run
    // and 100% can only be seen during it.
    connect(frame.pbMain, &QProgressBar::valueChanged, this,
            [&](int) { percents << frame.lblProgressValue->text(); });

    // F sits at index 0 and a.bin names it as parent. b.txt keeps the default Parent, and the
    // check below finds it in the served root.
    TUploadTree tree;
    TUploadNode folder;
    folder.Data.IsFolder = true;
    folder.Data.Name = "F";
    tree.push_back(folder);
    TUploadNode a;
    a.Data.Name = "a.bin";
    a.Data.FileNumber = 1;
    a.Parent = 0;
    tree.push_back(a);
    TUploadNode b;
    b.Data.Name = "b.txt";
    b.Data.FileNumber = 2;
    tree.push_back(b);
    QVERIFY(frame.UploadFiles(tree, 200003));
    QVERIFY(!frame.IsWorking());
    QCOMPARE(testsupport::ReadWholeFile(root_ / "F" / "a.bin"), files_[1]);
    QCOMPARE(testsupport::ReadWholeFile(root_ / "b.txt"), files_[2]);

    QStringList rows;
    for (int i = 0; i < frame.lvLog->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = frame.lvLog->topLevelItem(i);
      rows << item->text(0);
      QVERIFY(!item->icon(0).isNull());
      QVERIFY(!item->text(1).isEmpty());
    }
    // The expected rows are one for folder F, two for each file in tree order, and a last row.
    QCOMPARE(rows, QStringList({Text(23).replace("%s", "F"), Text(52).replace("%s", "a.bin"), Text(53),
                                Text(52).replace("%s", "b.txt"), Text(53), Text(55)}));
    QVERIFY(percents.contains("100%"));
    QCOMPARE(frame.pbMain->value(), 0);
    QVERIFY(frame.pbMain->isHidden());
    QVERIFY(frame.lblSpeed->text().isEmpty());
    QCOMPARE(frame.lblProgress->text(), QString::fromStdString(LanguageText("s_SaveImage", 11)));
    const QString screens = QString(KESTROVA_SOURCE_DIR) + "/build/screens";
    QDir().mkpath(screens);
    QVERIFY(frame.grab().save(screens + "/ftp-upload.png"));

    // The box was checked from the setting, so this click stores false.
    frame.cbAutoClose->click();
    QVERIFY(!Settings.Master.AutoClose);
    // PrepareInfo(false) hides the box and empties the log. The PrepareInfo(true) that follows
    // shows the box stays hidden.
    frame.PrepareInfo(false);
    QVERIFY(!frame.pnAutoClose->isVisibleTo(&frame));
    QCOMPARE(frame.lvLog->topLevelItemCount(), 0);
    frame.PrepareInfo(true);
    QVERIFY(!frame.pnAutoClose->isVisibleTo(&frame));  // hidden for the life of the frame
  }

  void refusedLoginShowsOneErrorLine() {
    files_ = {{1, "x"}};
    TfrmFTPUpload frame;
    Configure(frame, "wrong");
    frame.PrepareInfo(false);
    TUploadNode a;
    a.Data.Name = "x.txt";
    a.Data.FileNumber = 1;
    // A refused login makes UploadFiles return false and leaves a single log row, which must not
    // echo the typed password.
    QVERIFY(!frame.UploadFiles({a}, 1));
    QCOMPARE(frame.lvLog->topLevelItemCount(), 1);
    QCOMPARE(frame.lvLog->topLevelItem(0)->text(0), Text(15));
    QVERIFY(!frame.lvLog->topLevelItem(0)->text(0).contains("wrong"));
  }

 private:
  // Points the frame at the local server as kes, in passive mode, without a proxy, uploading into
  // the served root.
  void Configure(TfrmFTPUpload& frame, const std::string& password) {
    frame.SetServerName("127.0.0.1:" + std::to_string(server_->Port()));
    frame.SetUserName("kes");
    frame.SetPassword(password);
    frame.SetPassiveMode(true);
    frame.SetUseProxy(false);
    frame.SetRemoteDir("/");
  }

  fs::path root_;
  std::unique_ptr<FtpTestServer> server_;
  TRecoveryMasterLink saved_;
  std::map<int, std::string> files_;
};

QTEST_MAIN(FtpUploadFrameTest)
#include "ftp_upload_frame_test.moc"
