// One program run on a virtual display: fat/fat16.img is mounted and analysed, its folder docs is selected
// in the file list, and Ctrl+R opens the recovery wizard. The FTP route is taken page by page (upload
// options, files tree, server with user and password typed, the remote folder chosen in the browser, the
// upload) against pyftpdlib; with auto-close on, the wizard closes itself after the upload, and the server's
// folder then holds the same tree and bytes as tsk_recover's copy of the folder. The password typed without
// "remember" served the run and reached neither the settings nor Settings.ini. Pictures of the pages go to
// build/screens/ftp-page-7.png ... ftp-page-11.png.
#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "foundation/settings.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/file_entries.h"
#include "tests/support/fixtures.h"
#include "tests/support/ftp_server.h"
#include "tests/support/modal.h"
#include "tests/support/sleuthkit.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/master_pages.h"
#include "ui/output/ftp_client_frame.h"
#include "ui/output/ftp_files_page.h"
#include "ui/output/ftp_finish_page.h"
#include "ui/output/ftp_options_pages.h"
#include "ui/output/ftp_select_dir_page.h"
#include "ui/output/ftp_upload_frame.h"
#include "ui/output/recover_type_page.h"
#include "ui/output/recovery_wizard.h"

namespace fs = std::filesystem;

class FtpRecoveryE2E : public QObject {
  Q_OBJECT

 private slots:
  void uploadsFolderThroughTheWizard() {
    if (!testsupport::FtpTestServer::RealAvailable()) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    if (!testsupport::ToolsInstalled({"tsk_recover", "fls"})) KESTROVA_QSKIP_MISSING("The Sleuth Kit is not installed");
    e2e::TProgramHarness program("ftp-recovery", "[Master]\nShowOnStartup=0\nAutoClose=1\n");
    const std::string image = testsupport::FixtureImage("fat/fat16.img");
    QVERIFY(!image.empty());
    const std::string srv = program.Home + "/srv";
    fs::create_directories(srv + "/incoming");
    fs::create_directories(srv + "/other");
    const std::string password = "Typed-Only-9f3";
    testsupport::FtpTestServer server = testsupport::FtpTestServer::Real(srv, "kes", password);
    QVERIFY(server.Port() > 0);

    QVERIFY(program.Start("dsk_file " + image));
    QVERIFY(program.WaitShown());

    // The mounted image: its volume analysed through the analysis wizard, its root shown in the list.
    QTreeWidgetItem* volume = nullptr;
    QVERIFY(e2e::WaitFor([&] {
      QTreeWidgetItem* mounted = e2e::FindNodeByData(fMain->tvFolders, ndMounted);
      volume = mounted != nullptr && mounted->childCount() == 1 ? mounted->child(0) : nullptr;
      return volume != nullptr;
    }));
    const int drive = Drives.Count() - 1;
    e2e::TAnalysisWizardUser wizardUser;
    volume->setExpanded(true);
    wizardUser.Stop();
    QVERIFY(e2e::WaitFor([&] {
      return Drives.List[static_cast<size_t>(drive)].Analysed != TAnalyseInformation::aiNone &&
             !Folders.NodeCanBeAnalysed(TQtTreeView::Node(volume));
    }));
    fMain->tvFolders->setCurrentItem(volume);
    const int docs = testsupport::FindFileEntry(drive, fcRootDir, "docs");
    QVERIFY(docs >= 0);
    TFileListModel* model = fMain->frFileList->Model();
    QVERIFY(e2e::WaitFor([&] { return model->RowOfFile(docs) >= 0; }));
    QItemSelectionModel* selection = fMain->frFileList->ListView()->selectionModel();
    selection->clearSelection();
    selection->select(model->index(model->RowOfFile(docs), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    bool finished = false;
    int uploadShots = 0;
    QString failure;
    auto check = [&](bool ok, const char* what) {
      if (!ok && failure.isEmpty()) failure = what;
      return ok;
    };
    auto walk = [&]() {
      TfRecoveryMaster* w = RecoveryMaster();
      if (!check(w != nullptr && w->isVisible(), "the wizard opens")) return;
        w->resize(760, 520);
      QTest::qWaitForWindowExposed(w);
      QTest::qWait(50);
      // The upload page: a picture each time a line reaches its log, the last one showing the run's end.
      w->OnPageCreated = [&, w](int page, QWidget* object) {
        if (page != wizardpage::kFTPFinish) return;
        TfrmFTPUpload* frame = static_cast<TfrmFTPFinish*>(object)->Frame();
        QObject::connect(frame->lvLog->model(), &QAbstractItemModel::rowsInserted, frame, [&, w] {
          ++uploadShots;
          e2e::TProgramHarness::Screenshot("ftp-page-11", w);
        });
      };
      check(w->frmCheckRecoverType->rbUploadFTP->isEnabled(), "FTP can be chosen");
      // On the round box: the button's row is wider than what takes clicks.
      QTest::mouseClick(w->frmCheckRecoverType->rbUploadFTP, Qt::LeftButton, {},
                        QPoint(8, w->frmCheckRecoverType->rbUploadFTP->height() / 2));
      if (!check(w->frmCheckRecoverType->RecoverType() == TRecoverType::rtUploadFTP, "FTP is chosen")) return;
      w->btnNext->click();
      if (!check(w->ActivePage() == wizardpage::kFTPRecoveryOptions, "the upload options follow")) return;
      check(w->frmFTPRecoveryOptions->cbRestoreFolders->isChecked(), "folders are kept by default");
      e2e::TProgramHarness::Screenshot("ftp-page-7", w);
      w->btnNext->click();
      if (!check(w->ActivePage() == wizardpage::kFTPFiles, "the files tree follows")) return;
      TfrmFTPFiles* files = w->frmFTPFiles;
      check(files->ExistSelection() && files->FolderCount() >= 1, "the folder fills the tree");
      files->ExpandAll();
      e2e::TProgramHarness::Screenshot("ftp-page-8", w);
      w->btnNext->click();
      if (!check(w->ActivePage() == wizardpage::kFTPOptions, "the server page follows")) return;
      TfrmFTPOptions* o = w->frmFTPOptions;
      o->edServerName->setFocus();
      QTest::keyClicks(o->edServerName, QString("127.0.0.1:%1").arg(server.Port()));
      QTest::keyClicks(o->edUserName, "kes");
      QTest::keyClicks(o->edPassword, QString::fromStdString(password));
      o->cbRememberPassword->setChecked(false);
      o->edRemoteDir->clear();
      e2e::TProgramHarness::Screenshot("ftp-page-9", w);
      w->btnNext->click();
      if (!check(w->ActivePage() == wizardpage::kFTPSelectDir, "the remote folder page follows")) return;
      if (!check(e2e::WaitFor([w] { return w->frmFTPSelectDir->Connected() && w->btnNext->isEnabled(); }),
                 "the browser logs in with the typed password"))
        return;
      // The user clicks the folder that receives the upload.
      TfrmFTPClient* b = w->frmFTPSelectDir->Browser();
      QTreeWidgetItem* incoming = nullptr;
      for (int i = 0; i < b->lvFiles->topLevelItemCount(); ++i)
        if (b->lvFiles->topLevelItem(i)->text(0) == "incoming") incoming = b->lvFiles->topLevelItem(i);
      if (!check(incoming != nullptr, "the server's folders are listed")) return;
      QTest::mouseClick(b->lvFiles->viewport(), Qt::LeftButton, {}, b->lvFiles->visualItemRect(incoming).center());
      if (!check(w->frmFTPSelectDir->DestPath() == "/incoming", "the clicked folder is the destination")) return;
      QTest::qWait(100);
      e2e::TProgramHarness::Screenshot("ftp-page-10", w);
      check(Settings.Master_FTP.Password.empty(), "a password not remembered is not stored");
      // A real click on Upload (the button takes the focus from the list, so the folder is not opened).
      QTest::mouseClick(w->btnNext, Qt::LeftButton);
      finished = true;
    };
    testsupport::WhenModalOpens<TfRecoveryMaster>([&](TfRecoveryMaster*) {
      walk();
      // A step that failed leaves the wizard open: close it so that the test can report.
      if (!failure.isEmpty() && RecoveryMaster() != nullptr) RecoveryMaster()->done(QDialog::Rejected);
    });
    fMain->CheckActionsEnabled();
    QVERIFY(fMain->Action("actRecovery")->isEnabled());
    fMain->activateWindow();
    if (!QTest::qWaitForWindowActive(fMain, 3000)) QApplication::setActiveWindow(fMain);
    QTest::keyClick(fMain->frFileList->ListView(), Qt::Key_R, Qt::ControlModifier);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(finished);
    // Auto-close: the wizard closed itself after the upload succeeded.
    QVERIFY(e2e::WaitFor([] { return RecoveryMaster() == nullptr; }));
    QVERIFY(uploadShots > 0);

    // The server's copy equals The Sleuth Kit's copy of the folder.
    std::string inode;
    for (const testsupport::FlsEntry& e :
         testsupport::ParseFlsListing(testsupport::RunCommand("fls " + testsupport::ShellQuote(image)).Out))
      if (e.NameType == 'd' && e.MetaType == 'd' && !e.Deleted && e.Path == "docs") inode = e.Address;
    QVERIFY(!inode.empty());
    const std::string tsk = program.Home + "/tsk";
    testsupport::RunCommand("tsk_recover -a -d " + inode + " " + testsupport::ShellQuote(image) + " " +
                            testsupport::ShellQuote(tsk));
    const std::string uploaded = srv + "/incoming/" + Files.List[static_cast<size_t>(docs)].FileInfo.strName;
    QVERIFY(fs::is_directory(uploaded));
    const auto diff = testsupport::RunCommand("diff -r " + testsupport::ShellQuote(tsk) + " " +
                                              testsupport::ShellQuote(uploaded) + " 2>&1");
    QVERIFY2(diff.Status == 0, diff.Out.c_str());
    QVERIFY(!fs::is_empty(uploaded));

    QVERIFY(program.Close(true));
    program.Finish();
    QVERIFY(program.SettingsText().find(password) == std::string::npos);
  }
};

QTEST_MAIN(FtpRecoveryE2E)
#include "ftp_recovery_e2e.moc"
