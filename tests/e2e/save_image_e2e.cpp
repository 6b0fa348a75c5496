// One program run on a virtual display: the partitioned image partitions/mbr.img is mounted, its disk is
// chosen in the drives view and the Create Image button of the tool bar opens the save-image wizard. The
// folder route writes the whole disk into a .dsk file equal to the image; Back, a 600-sector region and the
// FTP route send that region to pyftpdlib, whose copy equals dd's copy of the region. Pictures of the seven
// pages go to build/screens/image-page-0.png ... image-page-6.png.
#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "output/image_writer.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/ftp_server.h"
#include "ui/main/dialogs/disk_size_frame.h"
#include "ui/main/frames/file_list.h"
#include "engine/core/folders.h"
#include "ui/output/ftp_client_frame.h"
#include "ui/output/ftp_upload_frame.h"
#include "ui/output/save_image_pages.h"
#include "ui/output/save_image_wizard.h"

namespace {

// cmp -s prints nothing and exits with status 0 only when both files exist and are identical, so a
// missing file also counts as different. Both paths are shell-quoted.
bool SameFiles(const std::string& a, const std::string& b) {
  return testsupport::RunCommand("cmp -s " + testsupport::ShellQuote(a) + " " + testsupport::ShellQuote(b)).Status == 0;
}

}  // namespace

// A single slot takes the wizard through both routes in one run, reading results from inside the
// modal handler.
class SaveImageE2E : public QObject {
  Q_OBJECT

 private slots:
  void bothRoutesFromTheCreateImageButton() {
    // The FTP route needs a real pyftpdlib server, so without it the test is skipped rather than
    // failed.
    if (!testsupport::FtpTestServer::RealAvailable()) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    e2e::TProgramHarness program("save-image", "[Master]\nShowOnStartup=0\n");
    const std::string image = testsupport::FixtureImage("partitions/mbr.img");
    QVERIFY(!image.empty());
    const std::string srv = program.Home + "/srv";
    std::filesystem::create_directories(srv);
    // The server serves `srv` as its root with user kes and password pw; a port of 0 or less means
    // it did not start.
    testsupport::FtpTestServer server = testsupport::FtpTestServer::Real(srv, "kes", "pw");
    QVERIFY(server.Port() > 0);

    QVERIFY(program.Start("dsk_file " + image));
    QVERIFY(program.WaitShown());
    fMain->resize(1180, 760);
    QTreeWidgetItem* mounted = nullptr;
    int disk = -1;
    int diskEntry = -1;
    // The wait first finds the first drive whose path is the image, then the child of the mounted
    // group whose file entry belongs to that drive. The failure message reports the counts so a
    // timeout shows which step was missing.
    QVERIFY2(e2e::WaitFor([&] {
               mounted = e2e::FindNodeByData(fMain->tvFolders, ndMounted);
               for (int d = 0; d < Drives.Count() && disk < 0; ++d)
                 if (Drives.List[static_cast<size_t>(d)].Drive == image) disk = d;
               for (int i = 0; mounted != nullptr && disk >= 0 && i < mounted->childCount(); ++i) {
                 const int entry = mounted->child(i)->data(0, TQtTreeView::kDataRole).toInt();
                 // Children whose data is not a valid file number are skipped before the entry's
                 // drive is read.
                 if (!Files.IsWrongNumber(entry) && Files.List[static_cast<size_t>(entry)].FileInfo.aDriveNumber == disk)
                   diskEntry = entry;
               }
               return diskEntry >= 0;
             }),
             qPrintable(QString("the image's disk shows under the mounted group (%1 drives, %2 children, disk %3)")
                            .arg(Drives.Count())
                            .arg(mounted ? mounted->childCount() : -1)
                            .arg(disk)));
    const int64_t sectors = Drives.List[static_cast<size_t>(disk)].SectorsCount;
    // With 512-byte sectors the drive's sector count must cover the whole image file, so the .dsk
    // checked later is the full disk.
    QCOMPARE(sectors * 512, static_cast<int64_t>(std::filesystem::file_size(image)));

    // The drives view of the mounted group, the disk's row selected.
    fMain->tvFolders->setCurrentItem(mounted);
    TFileListModel* model = fMain->frFileList->Model();
    QVERIFY2(e2e::WaitFor([&] { return model->RowOfFile(diskEntry) >= 0; }), "the disk is listed");
    QItemSelectionModel* selection = fMain->frFileList->ListView()->selectionModel();
    selection->clearSelection();
    selection->select(model->index(model->RowOfFile(diskEntry), 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    fMain->CheckActionsEnabled();
    QAction* create = fMain->Action("actCreateImage");
    QVERIFY(create != nullptr);
    // Enabling is waited for up to 5 seconds, in case it comes after the explicit recompute.
    QVERIFY2(e2e::WaitFor([&] { return create->isEnabled(); }, 5000), "Create Image is offered for the disk");
    // The button is taken from the image tool bar so that the mouse click goes through the real
    // tool button.
    auto* button = qobject_cast<QToolButton*>(fMain->tbImage->widgetForAction(create));
    QVERIFY(button != nullptr);

    const std::string dsk = program.Home + "/images/mbr.dsk";
    const std::string region = program.Home + "/region.bin";
    // dd copies 600 sectors starting at sector 2048, the same region set in the selector below, as
    // the expected contents of the uploaded file.
    testsupport::RunCommand("dd if=" + testsupport::ShellQuote(image) + " of=" + testsupport::ShellQuote(region) +
                            " bs=512 skip=2048 count=600 status=none");
    bool finished = false;
    QString failure;
    auto check = [&](bool ok, const char* what) {
      if (!ok && failure.isEmpty()) failure = what;
      return ok;
    };
    testsupport::WhenModalOpens<TfSaveImage>([&](TfSaveImage*) {
      TfSaveImage* w = SaveImageWizard();
      if (!check(w != nullptr && w->isVisible(), "the wizard opens")) return;
      // Pages are created during the run, so the hooks are attached in the page-created callback.
      w->OnPageCreated = [&, w](int page, QWidget* object) {
        if (page == saveimagepage::kDiskProcess) {
          auto* p = static_cast<TfrmSaveImageDiskProcess*>(object);
          // The page's own progress callback is kept and still called. The shared flag makes sure
          // one screenshot is taken, the first time the fraction passes 0.3.
          auto shown = p->Run.OnProgress;
          auto shot = std::make_shared<bool>(false);
          p->Run.OnProgress = [w, shown, shot](double f) {
            shown(f);
            if (!*shot && f > 0.3) {
              *shot = true;
              QTest::qWait(600);  // the progress shows on the page's 500 ms timer
              e2e::TProgramHarness::Screenshot("image-page-3", w);
            }
          };
        }
        if (page == saveimagepage::kDiskOptions) {
          // This machine's own disks are never asked about.
          static_cast<TfrmSaveImageDiskOptions*>(object)->OnIsTargetOnSourceDrive = [](const std::string&, int) {
            return false;
          };
        }
      };
      // The select page must list exactly one disk image, the drive chosen in the list.
      check(w->frmSaveImageSelect->DiskImages().size() == 1 &&
                w->frmSaveImageSelect->DiskImages()[0].DriveNumber == disk,
            "the selected disk is the one image");
      e2e::TProgramHarness::Screenshot("image-page-0", w);
      // ---- folder route: the whole disk ----
      w->btnNext->click();
      if (!check(w->ActivePage() == saveimagepage::kType, "the target kind follows")) return;
      w->frmSaveImageType->rbDisk->setChecked(true);
      e2e::TProgramHarness::Screenshot("image-page-1", w);
      w->btnNext->click();
      if (!check(w->ActivePage() == saveimagepage::kDiskOptions, "the folder options follow")) return;
      w->frmSaveImageDiskOptions->edPath->setText(QString::fromStdString(dsk));
      e2e::TProgramHarness::Screenshot("image-page-2", w);
      w->btnNext->click();
      if (!check(w->ActivePage() == saveimagepage::kDiskProcess, "the writing page follows")) return;
      // These checks run right after Next, so the writing must have ended by the time the click
      // returns.
      check(!w->frmSaveImageDiskProcess->IsWorking() && w->btnBack->isEnabled(), "the run ends");
      check(SameFiles(dsk, image), "the .dsk file equals the disk");
      // ---- Back, a region of 600 sectors, FTP route ----
      w->btnBack->click();
      if (!check(w->ActivePage() == saveimagepage::kSelect, "Back returns to the sources")) return;
      TfrDiskSize* frame = w->frmSaveImageSelect->frDiskSize;
      // Partial content from sector 2048 for 600 sectors. OnChanged is called by hand so that the
      // host is told of the new region.
      frame->SetFullData(false);
      frame->SetFirstSector(2048);
      frame->SetSectorsCount(600);
      frame->OnChanged();
      // The first Next leads from the sources to the target kind, where the FTP route is chosen
      // before the next Next.
      w->btnNext->click();
      w->frmSaveImageType->rbFTP->setChecked(true);
      w->btnNext->click();
      if (!check(w->ActivePage() == saveimagepage::kFTPOptions, "the FTP options follow")) return;
      TfrmSaveImageFTPOptions* o = w->frmSaveImageFTPOptions;
      // The server field takes host and port together.
      o->edServerName->setText(QString("127.0.0.1:%1").arg(server.Port()));
      o->edUserName->setText("kes");
      o->edPassword->setText("pw");
      o->edRemoteDir->setText("/");
      e2e::TProgramHarness::Screenshot("image-page-4", w);
      w->btnNext->click();
      if (!check(w->ActivePage() == saveimagepage::kFTPSelectDir, "the remote folder follows")) return;
      // The remote folder page has to connect to the server before Next is enabled.
      if (!check(e2e::WaitFor([w] { return w->frmSaveImageFTPSelectDir->Connected() && w->btnNext->isEnabled(); }),
                 "the browser connects"))
        return;
      // On this page Next must carry the language text for the upload caption rather than the
      // usual one.
      check(w->btnNext->text() == QString::fromStdString(LanguageText("e_Controls", 23)), "Next uploads");
      e2e::TProgramHarness::Screenshot("image-page-5", w);
      w->btnNext->click();
      if (!check(w->ActivePage() == saveimagepage::kFTPProcess, "the upload follows")) return;
      check(!w->frmSaveImageFTPProcess->IsWorking(), "the upload ends");
      e2e::TProgramHarness::Screenshot("image-page-6", w);
      // The upload lands in the server root under the default image file name for the disk.
      const std::string remote = srv + "/" + ImageDefaultFileName(disk);
      check(SameFiles(remote, region), "the server's copy equals the region");
      // The last Next closes the wizard, which the main test then waits for.
      w->btnNext->click();
      finished = true;
    });
    fMain->activateWindow();
    QTest::mouseClick(button, Qt::LeftButton);
    // Up to 120 seconds are allowed for the full-disk write and the upload together.
    QVERIFY(e2e::WaitFor([&] { return finished || !failure.isEmpty(); }, 120000));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(e2e::WaitFor([] { return SaveImageWizard() == nullptr; }));
    // After the run ended on the FTP route, the saved image type setting reads 1.
    QCOMPARE(Settings.DiskImage.Type, 1);
    QVERIFY(program.Close());
  }
};

QTEST_MAIN(SaveImageE2E)
#include "save_image_e2e.moc"
