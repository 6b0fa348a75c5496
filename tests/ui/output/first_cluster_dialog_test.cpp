// The first-cluster chooser: the bytes it shows of each candidate on the FAT32 fixtures, the answers, the
// don't-show box that holds for one save, and its place as the FAT reader's hook.
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <fstream>
#include <functional>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/sectors.h"
#include "engine/windows/fat.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/modal.h"
#include "ui/output/first_cluster_dialog.h"
#include "output/save_to_folder.h"

namespace {

// Returns -1 when the image cannot be added as a drive, which lets the caller fail on QVERIFY.
// CanAnalyse is set before AnalyseSystem runs on the new drive.
int OpenFixture(const std::string& name) {
  const int n = testsupport::AddFatImageDrive(testsupport::FixtureImage("fat/" + name));
  if (n < 0) return -1;
  CanAnalyse = true;
  FATReader.AnalyseSystem(n);  // fills the volume's layout
  return n;
}

// Builds a deleted, non-folder entry that holds the given candidate clusters. FirstCluster is set
// to the last candidate, or to 0 when there are none, so the tests can see which candidate the
// dialog writes back.
TFileInfo Candidates(int drive, std::vector<int64_t> clusters, int64_t size) {
  TFileInfo f;
  TFiles::ClearInfo(f, drive);
  f.blnFolder = false;
  f.blnDeleted = true;
  f.strName = "photo.jpg";
  f.aSize = size;
  f.FirstClusters = clusters;
  f.FirstCluster = clusters.empty() ? 0 : clusters.back();
  return f;
}

}  // namespace

class FirstClusterDialogTest : public QObject {
  Q_OBJECT
 private slots:
  // The don't-show flag and the last result are globals that outlive a test, and
  // dontShowWithSaveAllHoldsUntilTheNextSave sets the flag, so both are reset before each test.
  void init() {
    DontShowChangeFirstCluster = false;
    LastChangeFirstClusterResult = 0;
  }
  // Clears the global file list and drive list and closes the devices the fixtures opened, so the
  // next image starts from nothing.
  void cleanup() {
    Files = TFiles{};
    Drives.List.clear();
    CloseDevices();
  }

  // Each row shows 8 bytes. Bytes outside the printable range 0x20 to 0x7E show as '.', so 0x00,
  // 0x7F and 0xFF become dots while 0x20 stays a space. Row 1 holds only the ninth byte, and row 2
  // lies beyond the data and is empty.
  void bytesAsHexAndText() {
    const TByteDynArray data{0x41, 0x00, 0x7F, 0x20, 0x7E, 0xFF, 0x30, 0x31, 0x5A};
    QCOMPARE(TfChangeFirstCluster::HexText(data, 0), QString("41 00 7F 20 7E FF 30 31"));
    QCOMPARE(TfChangeFirstCluster::CharText(data, 0), QString("A.. ~.01"));
    QCOMPARE(TfChangeFirstCluster::HexText(data, 1), QString("5A"));
    QCOMPARE(TfChangeFirstCluster::CharText(data, 1), QString("Z"));
    QCOMPARE(TfChangeFirstCluster::HexText(data, 2), QString());
  }

  // The row count is the smaller of the cluster size and the file size, divided by 8 and rounded
  // up. That gives 4096 / 8 = 512, 512 / 8 = 64, and 100 bytes give 12 full rows plus 4 bytes,
  // which makes 13. A cluster that cannot be read gives one row.
  void rowsFollowTheClusterAndTheFileSize_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("cluster");
    QTest::addColumn<int>("rows");
    QTest::newRow("4096-byte clusters, large file") << "fat32-4k.img" << qint64{1000000} << qint64{3} << 512;
    QTest::newRow("512-byte clusters, large file") << "fat32.img" << qint64{1000000} << qint64{3} << 64;
    QTest::newRow("a file of 100 bytes") << "fat32-4k.img" << qint64{100} << qint64{3} << 13;
    QTest::newRow("an unreadable candidate") << "fat32.img" << qint64{1000000} << qint64{0x0FFFFFF0} << 1;
  }
  void rowsFollowTheClusterAndTheFileSize() {
    QFETCH(QString, image);
    QFETCH(qint64, size);
    QFETCH(qint64, cluster);
    QFETCH(int, rows);
    const int drive = OpenFixture(image.toStdString());
    QVERIFY(drive >= 0);
    TFileInfo file = Candidates(drive, {cluster, 5}, size);
    TfChangeFirstCluster d;
    d.FillClusters(file, false);
    d.lbClusters->setCurrentRow(0);
    QCOMPARE(d.RowCount(), rows);
    QCOMPARE(d.dgData->rowCount(), rows);
    // The candidate is listed in upper-case hex padded to 12 digits, so cluster 3 shows as
    // "000000000003".
    QCOMPARE(d.lbClusters->item(0)->text(), QString("%1").arg(cluster, 12, 16, QChar('0')).toUpper());
    // After filling the list and selecting row 0, FirstCluster holds the first candidate, no
    // longer the 5 that Candidates put there.
    QCOMPARE(file.FirstCluster, int64_t{cluster});
    // What is shown is what the reader gives for that cluster.
    const TByteDynArray data = FATReader.GetClusterData(&Drives.List[drive], cluster, 512);
    // An unreadable candidate gives no data, so the cell check is skipped for it.
    if (!data.empty()) QCOMPARE(d.dgData->item(0, 0)->text(), TfChangeFirstCluster::HexText(data, 0));
  }

  // With one candidate or none, no dialog opens, and the stored last result (14) is returned
  // unchanged for both flag combinations.
  void oneCandidateNeverAsks() {
    LastChangeFirstClusterResult = 14;
    TFileInfo file = Candidates(-1, {7}, 10);
    QCOMPARE(ShowChangeFirstCluster(file, true, false), 14);
    TFileInfo none = Candidates(-1, {}, 10);
    QCOMPARE(ShowChangeFirstCluster(none, false, true), 14);
  }

  // The dialog opens on row 0 even though FirstCluster pointed at row 1. Cancel returns 2 and
  // still leaves FirstCluster at the candidate selected last (30). The result is remembered in
  // LastChangeFirstClusterResult.
  void cancelKeepsTheCandidateSelectedLast() {
    bool openedOnFirst = false;
    testsupport::WhenModalOpens<TfChangeFirstCluster>([&](TfChangeFirstCluster* d) {
      openedOnFirst = d->lbClusters->currentRow() == 0;
      QVERIFY(d->btnSaveAll->isVisible());
      d->lbClusters->setCurrentRow(2);
      d->btnCancel->click();
    });
    TFileInfo file = Candidates(-1, {10, 20, 30}, 10);
    file.FirstCluster = 20;
    QCOMPARE(ShowChangeFirstCluster(file, true, false), 2);
    QVERIFY(openedOnFirst);
    QCOMPARE(file.FirstCluster, int64_t{30});
    QCOMPARE(LastChangeFirstClusterResult, 2);
  }

  // Called with false, true: selecting row 1 and pressing OK returns 1 and writes 20 into
  // FirstCluster.
  void okTakesTheShownCandidate() {
    testsupport::WhenModalOpens<TfChangeFirstCluster>([](TfChangeFirstCluster* d) {
      QVERIFY(!d->btnSaveAll->isVisible());  // the preview's question: no Save All, no don't-show box
      QVERIFY(!d->cbDontShow->isVisible());
      d->lbClusters->setCurrentRow(1);
      d->btnOk->click();
    });
    TFileInfo file = Candidates(-1, {10, 20, 30}, 10);
    QCOMPARE(ShowChangeFirstCluster(file, false, true), 1);
    QCOMPARE(file.FirstCluster, int64_t{20});
  }

  // Save All with the box ticked returns 14 and sets the global flag. The second file then gets 14
  // without any dialog, so the handler counts one opening.
  void dontShowWithSaveAllHoldsUntilTheNextSave() {
    int shown = 0;
    testsupport::WhenModalOpens<TfChangeFirstCluster>([&](TfChangeFirstCluster* d) {
      ++shown;
      d->cbDontShow->setChecked(true);
      d->btnSaveAll->click();
    });
    TFileInfo a = Candidates(-1, {10, 20}, 10), b = Candidates(-1, {40, 50}, 10);
    QCOMPARE(ShowChangeFirstCluster(a, true, false), 14);
    QCOMPARE(ShowChangeFirstCluster(b, true, false), 14);  // no dialog
    QCOMPARE(shown, 1);
    QVERIFY(DontShowChangeFirstCluster);
    // A new pass of a save asks again.
    TSaveToFolder save;
    save.PrepareRecovery();
    QVERIFY(!DontShowChangeFirstCluster);
  }

  // The installed hook behaves like ShowChangeFirstCluster: with a single candidate it returns the
  // stored last result (1). It is cleared afterwards so other code does not call into the dialog.
  void installedAsTheFatReadersHook() {
    FATReader.OnShowChangeFirstClusterForm = nullptr;
    InstallFirstClusterChooser();
    QVERIFY(static_cast<bool>(FATReader.OnShowChangeFirstClusterForm));
    LastChangeFirstClusterResult = 1;
    TFileInfo file = Candidates(-1, {10}, 10);
    QCOMPARE(FATReader.OnShowChangeFirstClusterForm(file, true, false), 1);
    FATReader.OnShowChangeFirstClusterForm = nullptr;
  }
};

QTEST_MAIN(FirstClusterDialogTest)
#include "first_cluster_dialog_test.moc"
