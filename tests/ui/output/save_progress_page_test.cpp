// The save-progress page: the bar and its percentage only move forward, and a save that could not write
// every file says so instead of ending on a full bar.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>
#include <filesystem>

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/readers.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "tests/support/fixtures.h"
#include "ui/output/save_progress_page.h"

class SaveProgressPageTest : public QObject {
  Q_OBJECT
 private slots:
  // The progress and warning checks compare literal English texts, so the English language file
  // must load before any page is built.
  void initTestCase() { QVERIFY(LoadLanguageFileFrom(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", "English")); }

  // Traces the bar against an expected size: with RecoverySize 1000, a progress of 5 is 0.5% and
  // the test expects 0, and 500 gives 50.
  void progressOnlyMovesForward() {
    TfrmSaveProgress page;
    page.PrepareInfo();
    QCOMPARE(page.pbMain->value(), 0);
    QCOMPARE(page.lblProgress->text(), QString("0% complete"));
    page.Save.RecoverySize = 1000;
    page.SetRecoveryProgress(5);
    QCOMPARE(page.pbMain->value(), 0);
    QCOMPARE(page.lblProgress->text(), QString("0% complete"));
    page.SetRecoveryProgress(500);
    QCOMPARE(page.pbMain->value(), 50);
    QCOMPARE(page.lblProgress->text(), QString("50% complete"));
    // More candidates of one file add to the expected size: the fraction drops, the bar does not.
    page.AddRecoveryProgress(1000);
    page.SetRecoveryProgress(100);
    QCOMPARE(page.pbMain->value(), 50);
    // 5000 is past any expected size reached here, and the test expects the bar to stop at 100
    // rather than overrun.
    page.SetRecoveryProgress(5000);
    QCOMPARE(page.pbMain->value(), 100);
    QCOMPARE(page.lblProgress->text(), QString("100% complete"));
  }

  // Sets up one drive with a registered reader and two 10-byte root files; the reader returns
  // nothing for cluster 666, so the save ends with one file saved and one failed.
  void failedFilesAreShown() {
    drivelink::ResetForTests(1);
    Files = TFiles{};
    Drives.List[0].FileSystem = TFileSystem::fsHikvisionFS;
    TReaderOps ops;
    // Appends at most `size` bytes and never past the file's aSize, so a 10-byte file read in any
    // chunk size yields exactly 10 bytes.
    ops.GetFileData = [](std::vector<uint8_t>& out, const TFile& f, int64_t start, int64_t size, int) {
      if (f.FileInfo.FirstCluster == 666) return;  // unreadable
      const int64_t n = std::min(size, f.FileInfo.aSize - start);
      for (int64_t i = 0; i < n; ++i) out.push_back('x');
    };
    RegisterReader(static_cast<int>(TFileSystem::fsHikvisionFS), ops);
    auto add = [](const char* name, int64_t cluster) {
      TFileInfo f;
      TFiles::ClearInfo(f, 0);
      f.blnFolder = false;
      f.strName = name;
      f.FirstCluster = cluster;
      f.aSize = 10;
      return Files.Add(f, fcRootDir, false);
    };
    const int good = add("good.txt", 5), bad = add("bad.txt", 666);
    // Both files go out through the selection hook with a default filter, so nothing is filtered
    // away.
    RecoveryMasterLink.OnGetSelectedFiles = [&](TSelectedFiles& s, TFileFilter& f) {
      s = {{good, false}, {bad, false}};
      f = TFileFilter{};
    };
    const std::string target = testsupport::TempDir("progress-failed") + "/target";
    Settings.Master_Recovery.Path = target;
    Settings.Master_Recovery.Folders = true;
    Settings.Master_Recovery.ADS = false;

    QString warning;
    // The failure warning is modal and would block Recovery, so a 10 ms poll finds the active
    // message box, records its text and accepts it, letting the run finish.
    auto* timer = new QTimer(this);
    timer->setInterval(10);
    connect(timer, &QTimer::timeout, this, [&, timer] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        timer->stop();
        warning = box->text();
        box->accept();
      }
    });
    timer->start();
    TfrmSaveProgress page;
    // Saving is allowed only for the duration of the run and switched off again, so later tests do
    // not start with it set.
    CanSaveFiles = true;
    page.PrepareInfo();
    page.PrepareRecovery(false);
    // Two selected files of 10 bytes each give an expected size of 20.
    QCOMPARE(page.RecoverySize(), int64_t{20});
    page.Recovery(false);
    page.CloseInfo();
    CanSaveFiles = false;
    RecoveryMasterLink.OnGetSelectedFiles = nullptr;
    QCOMPARE(page.Counts().Saved, 1);
    QCOMPARE(page.Counts().Failed, 1);
    QCOMPARE(warning, QString("The operation could not be completed."));
    // The label must end on the failure text instead of a completed percentage.
    QCOMPARE(page.lblProgress->text(), warning);
    QVERIFY(std::filesystem::exists(target + "/good.txt"));
    // Globals are cleared so the registered files and drive do not leak into other tests.
    Files = TFiles{};
    Drives.List.clear();
  }
};

QTEST_MAIN(SaveProgressPageTest)
#include "save_progress_page_test.moc"
