// One program run on a virtual display: an image is mounted and analysed, files and a folder are selected
// in the file list, and the recovery wizard saves them into a folder through its pages; pictures of every
// page go to build/screens/.
#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "foundation/settings.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/file_entries.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/master_pages.h"
#include "ui/output/recovery_wizard.h"
#include "ui/output/save_options_page.h"

class RecoveryE2E : public QObject {
  Q_OBJECT

 private slots:
  void selectAndSave() {
    e2e::TProgramHarness program("recovery", "[Master]\nShowOnStartup=0\n");
    const std::string image = testsupport::FixtureImage("fat/fat16.img");
    QVERIFY(!image.empty());
    QVERIFY(program.Start("dsk_file " + image));
    QVERIFY(program.WaitShown());
    QVERIFY(fMain->frFileList != nullptr);

    // The mounted image: analyse its volume and show its root folder in the file list.
    QTreeWidgetItem* volume = nullptr;
    QVERIFY(e2e::WaitFor([&] {
      QTreeWidgetItem* mounted = e2e::FindNodeByData(fMain->tvFolders, ndMounted);
      volume = mounted != nullptr && mounted->childCount() == 1 ? mounted->child(0) : nullptr;
      return volume != nullptr;
    }));
    const int drive = Drives.Count() - 1;
    QVERIFY(drive >= 0);
    // Opening the volume's node analyses it through the analysis wizard: the scripted user starts the
    // analysis and finishes.
    e2e::TAnalysisWizardUser wizardUser;
    volume->setExpanded(true);
    wizardUser.Stop();
    QVERIFY(e2e::WaitFor([&] {
      return Drives.List[static_cast<size_t>(drive)].Analysed != TAnalyseInformation::aiNone &&
             !Folders.NodeCanBeAnalysed(TQtTreeView::Node(volume));
    }));
    fMain->tvFolders->setCurrentItem(volume);
    const int hello = testsupport::FindFileEntry(drive, fcRootDir, "hello.txt");
    const int docs = testsupport::FindFileEntry(drive, fcRootDir, "docs");
    QVERIFY(hello >= 0 && docs >= 0);
    TFileListModel* model = fMain->frFileList->Model();
    QVERIFY(e2e::WaitFor([&] { return model->RowOfFile(hello) >= 0 && model->RowOfFile(docs) >= 0; }));

    // Select the file and the folder in the list, as the user does with Ctrl held.
    QItemSelectionModel* selection = fMain->frFileList->ListView()->selectionModel();
    selection->clearSelection();
    for (int n : {hello, docs})
      selection->select(model->index(model->RowOfFile(n), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    e2e::TProgramHarness::Screenshot("recovery_e2e_selected");

    const std::string target = program.Home + "/Recovered";
    bool finished = false;
    QString failure;
    auto check = [&](bool ok, const char* what) {
      if (!ok && failure.isEmpty()) failure = what;
      return ok;
    };
    testsupport::WhenModalOpens<TfRecoveryMaster>([&](TfRecoveryMaster*) {
      TfRecoveryMaster* wizard = RecoveryMaster();
      if (!check(wizard != nullptr && wizard->isVisible(), "the wizard opens")) return;
      check(wizard->RecoverySender() == TRecoverySender::rsFiles, "the file list's selection is recovered");
      e2e::TProgramHarness::Screenshot("recovery_e2e_0_target", wizard);
      wizard->btnNext->click();
      if (!check(wizard->ActivePage() == wizardpage::kSaveOptions, "the options page follows")) return;
      wizard->frmSaveOptions->edPath->setText(QString::fromStdString(target));
      e2e::TProgramHarness::Screenshot("recovery_e2e_3_options", wizard);
      QTimer::singleShot(0, [&, wizard] {
        check(wizard->ActivePage() == wizardpage::kSaveProgress, "the save shows its progress page");
        e2e::TProgramHarness::Screenshot("recovery_e2e_4_saving", wizard);
      });
      wizard->btnNext->click();
      if (!check(wizard->ActivePage() == wizardpage::kFinish, "the finish page follows the save")) return;
      e2e::TProgramHarness::Screenshot("recovery_e2e_1_finish", wizard);
      wizard->btnNext->click();
      finished = true;
    });
    // The user presses Ctrl+R.
    fMain->CheckActionsEnabled();
    QVERIFY(fMain->Action("actRecovery")->isEnabled());
    fMain->activateWindow();
    if (!QTest::qWaitForWindowActive(fMain, 3000)) QApplication::setActiveWindow(fMain);
    QTest::keyClick(fMain->frFileList->ListView(), Qt::Key_R, Qt::ControlModifier);
    QVERIFY(e2e::WaitFor([&] { return finished || !failure.isEmpty(); }));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(finished);
    QVERIFY(RecoveryMaster() == nullptr);

    // The file and the folder's tree are in the target with the bytes the reader gives.
    auto name = [](int n) { return Files.List[static_cast<size_t>(n)].FileInfo.strName; };
    QVERIFY(!testsupport::ReadFoundFile(hello).empty());
    QCOMPARE(e2e::ReadText(target + "/" + name(hello)), testsupport::ReadFoundFile(hello));
    const int readme =
        testsupport::FindFileEntry(drive, Files.List[static_cast<size_t>(docs)].FileInfo.FirstCluster, "readme.md");
    QVERIFY(readme >= 0);
    QCOMPARE(e2e::ReadText(target + "/" + name(docs) + "/" + name(readme)), testsupport::ReadFoundFile(readme));
    QCOMPARE(Settings.Master_Recovery.Path, target);

    QVERIFY(program.Close(true));
    program.Finish();
  }
};

QTEST_MAIN(RecoveryE2E)
#include "recovery_e2e.moc"
