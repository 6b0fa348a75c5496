// The save-image wizard offscreen: the source list keeps a selected row and each image's own region, the
// target kind follows its setting, the folder options check the target (relative path, free space, the
// disk being imaged, FAT), the folder route writes files equal to dd's copy of each region, reports
// unreadable sectors on its page, asks before a stop on Esc, and Back after a run keeps the regions.
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "output/image_writer.h"
#include "tests/support/commands.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/language.h"
#include "ui/main/dialogs/disk_size_frame.h"
#include "ui/main/main_dialogs.h"
#include "ui/output/save_image_pages.h"
#include "ui/output/save_image_wizard.h"

namespace fs = std::filesystem;

namespace {

// Sizes the buffer from the file system and then fills it with one binary read, so a file whose
// size cannot be found reads as an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  std::string data(static_cast<size_t>(fs::file_size(path, ec)), '\0');
  if (ec) return std::string();
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
}

// Runs dd with 512-byte blocks, skipping first blocks and copying count blocks, then returns the
// output file's bytes; for first 100 and count 600 that is bytes 51200 up to 358400, which is
// 307200 bytes.
std::string DdRegion(const std::string& image, int64_t first, int64_t count, const std::string& out) {
  testsupport::RunCommand("dd if=" + testsupport::ShellQuote(image) + " of=" + testsupport::ShellQuote(out) +
                          " bs=512 skip=" + std::to_string(first) + " count=" + std::to_string(count) + " status=none");
  return ReadWhole(out);
}

// Fetches a loaded language text by section and entry as a QString, so captions are compared with
// the texts the widgets use rather than with literal strings.
QString T(const std::string& section, int entry) { return QString::fromStdString(LanguageText(section, entry)); }

}  // namespace

// Qt Test runs each private slot as a test, with init before each one; a_ and b_ are the drive
// indices that init adds for every test.
class SaveImageWizardTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // English texts are loaded once, so every LanguageText and T lookup in later tests has real
    // strings to compare.
    QVERIFY(testsupport::LoadEnglishTexts());
    image_ = testsupport::FixtureImage("partitions/mbr.img");
    QVERIFY(!image_.empty());
    // Each call of the hook drains the pending Qt events; cleanupTestCase clears it again.
    PumpEventsHook = [] { QCoreApplication::processEvents(); };
  }
  void init() {
    // Each test starts from a reset engine and default settings, with a fresh temporary folder and
    // two drives that both read the same fixture image.
    testsupport::ResetReaderEngine();
    Settings = TSettings{};
    dir_ = testsupport::TempDir("save-image-wizard");
    a_ = AddDrive("Disk 1 (mbr.img)");
    b_ = AddDrive("Disk 2 (mbr.img)");
  }
  void cleanupTestCase() {
    PumpEventsHook = nullptr;
    testsupport::ResetReaderEngine();
  }

  void sourceListKeepsASelectedRowAndEachRegion() {
    TfrmSaveImageSelect page;
    page.resize(700, 400);
    page.show();
    // With two images, the first row starts selected, and the size frame shows its whole disk.
    page.PrepareInfo({a_, b_});
    QCOMPARE(page.lvMain->topLevelItemCount(), 2);
    QCOMPARE(page.lvMain->headerItem()->text(2), T("s_SaveImage", 5));
    QVERIFY(page.lvMain->topLevelItem(0)->isSelected());
    QVERIFY(page.frDiskSize->FullData());
    QCOMPARE(page.frDiskSize->SectorsCount(), Sectors());
    // A region on the second row, as the user sets it.
    page.lvMain->setCurrentItem(page.lvMain->topLevelItem(1));
    page.frDiskSize->SetFullData(false);
    page.frDiskSize->SetFirstSector(100);
    page.frDiskSize->SetSectorsCount(600);
    // OnChanged is called by hand so the frame's values are written into the current row's image
    // before the checks that follow.
    page.frDiskSize->OnChanged();
    QCOMPARE(page.DiskImages()[1].FirstSector, int64_t{100});
    QCOMPARE(page.DiskImages()[1].SectorsCount, int64_t{600});
    // Column 2 of the row shows the region's first sector.
    QCOMPARE(page.lvMain->topLevelItem(1)->text(2), QString("100"));
    // The first row shows its own whole disk; back on the second, its region.
    page.lvMain->setCurrentItem(page.lvMain->topLevelItem(0));
    QVERIFY(page.frDiskSize->FullData());
    QCOMPARE(page.DiskImages()[0].SectorsCount, Sectors());
    page.lvMain->setCurrentItem(page.lvMain->topLevelItem(1));
    QVERIFY(!page.frDiskSize->FullData());
    QCOMPARE(page.frDiskSize->FirstSector(), int64_t{100});
    // A click below the last row and Space keep the selection and the region.
    QWidget* viewport = page.lvMain->viewport();
    // The point 5 pixels above the bottom of the viewport lies below both rows of the 400-pixel
    // page, so the click hits no row.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(20, viewport->height() - 5));
    QVERIFY(page.lvMain->topLevelItem(1)->isSelected());
    // Ctrl+Space would toggle the current row in a plain Qt item view; here the row must stay
    // selected.
    QTest::keyClick(page.lvMain, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(page.lvMain->topLevelItem(1)->isSelected());
    QCOMPARE(page.frDiskSize->FirstSector(), int64_t{100});
    // Ctrl+click on the only selected row leaves it selected.
    const QRect row = page.lvMain->visualItemRect(page.lvMain->topLevelItem(1));
    // Ctrl+click would deselect the row in a plain Qt view; the page must keep at least one row
    // selected.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, row.center());
    QVERIFY(!page.lvMain->selectedItems().isEmpty());
  }

  void typePageFollowsItsSetting() {
    const struct {
      int Stored;
      bool Ftp;
    } cases[] = {{1, true}, {0, false}, {7, false}};
    for (const auto& c : cases) {
      Settings.DiskImage.Type = c.Stored;
      TfrmSaveImageType page;
      page.PrepareInfo({{a_, 0, 600}, {b_, 0, 10}});
      QCOMPARE(page.rbFTP->isChecked(), c.Ftp);
      QCOMPARE(page.GetSaveImageType() == TSaveImageType::sitFTP, c.Ftp);
      page.ApplySettings(false);
      QCOMPARE(Settings.DiskImage.Type, c.Ftp ? 1 : 0);
    }
    TfrmSaveImageType page;
    page.PrepareInfo({{a_, 0, 600}, {b_, 0, 10}});
    // The label ends with the number of images passed in, here 2.
    QVERIFY(page.lblDisksSelected->text().endsWith("2"));
  }

  void folderOptionsCheckTheTarget() {
    // The last extension is replaced or .dsk is appended; ".hidden" counts as having no extension,
    // and the dot in the folder "x.y" is not taken as one.
    QCOMPARE(WithDskExtension("/x/img.raw"), std::string("/x/img.dsk"));
    QCOMPARE(WithDskExtension("/x/img"), std::string("/x/img.dsk"));
    QCOMPARE(WithDskExtension("/x.y/.hidden"), std::string("/x.y/.hidden.dsk"));
    // A stored "C:\" or an empty path falls back to the home folder given, while an absolute
    // folder is kept.
    QCOMPARE(ImageTargetFolder("C:\\", "/home/u"), std::string("/home/u"));
    QCOMPARE(ImageTargetFolder("", "/home/u"), std::string("/home/u"));
    QCOMPARE(ImageTargetFolder("/srv/images", "/home/u"), std::string("/srv/images"));

    TfrmSaveImageDiskOptions page;
    bool next = false;
    std::vector<std::string> asked, warned;
    bool answer = true, fat = false, onSource = false;
    // 1 << 40 bytes is 1 TiB, which is enough free space for any image in these checks.
    int64_t free = 1LL << 40;
    // The callbacks stand in for system queries and dialogs; they capture the locals by reference,
    // so the test can change free, fat, onSource and answer between calls.
    page.OnSetNextEnabled = [&](bool e) { next = e; };
    page.OnConfirm = [&](const std::string& text, int) {
      asked.push_back(text);
      return answer;
    };
    page.OnWarning = [&](const std::string& text) { warned.push_back(text); };
    page.OnGetFreeSize = [&](const std::string&) { return free; };
    page.OnIsTargetFAT = [&](const std::string&) { return fat; };
    page.OnIsTargetOnSourceDrive = [&](const std::string&, int) { return onSource; };

    // One image: the stored folder joined with the default name; the default folder is the home folder.
    Settings.DiskImage.Path = "C:\\";
    const TSaveDiskImages one{{a_, 0, 600}};
    page.PrepareInfo(one);
    QCOMPARE(page.edPath->text(), QDir::homePath() + "/Disk 1 (mbr.img).dsk");
    QVERIFY(next);
    // A relative path turns Next off at once, through OnSetNextEnabled.
    page.edPath->setText("relative/x.dsk");
    QVERIFY(!next);
    page.edPath->setText(QString::fromStdString(dir_ + "/new/one.dsk"));
    QVERIFY(next);
    QVERIFY(page.CanProcess(one));
    // An accepted target saves its folder into the settings, which is why PrepareInfo for several
    // images then shows dir_/new.
    QCOMPARE(Settings.DiskImage.Path, dir_ + "/new");

    // Several images: a folder. Not enough space: a warning and the page stays.
    const TSaveDiskImages several{{a_, 0, Sectors()}, {b_, 0, Sectors()}};
    // 1000 bytes cannot hold two whole copies of the image, so CanProcess warns once and refuses.
    free = 1000;
    page.PrepareInfo(several);
    QCOMPARE(page.edPath->text(), QString::fromStdString(dir_ + "/new"));
    QVERIFY(!page.CanProcess(several));
    QCOMPARE(warned.size(), size_t{1});
    free = 1LL << 40;
    page.PrepareInfo(several);
    // The disk being imaged: asked, Cancel keeps the page.
    onSource = true;
    // answer was left false, so the question about the disk being imaged is declined and the page
    // stays.
    answer = false;
    QVERIFY(!page.CanProcess(several));
    // The question joins two message texts with a newline.
    QCOMPARE(asked.back(), LanguageText("e_Message", 2) + "\n" + LanguageText("e_Message", 3));
    onSource = false;
    // FAT target: asked only for an image over 4 GiB.
    fat = true;
    asked.clear();
    QVERIFY(page.CanProcess(several));
    QVERIFY(asked.empty());
    // 5 << 30 bytes over 512 gives 10485760 sectors (5 GiB, above the 4 GiB FAT limit); the drive
    // grows too, so the region fits inside it.
    Drives.List[static_cast<size_t>(a_)].SectorsCount = (5LL << 30) / 512;
    const TSaveDiskImages large{{a_, 0, (5LL << 30) / 512}};
    page.PrepareInfo(large);
    page.edPath->setText(QString::fromStdString(dir_ + "/big.dsk"));
    // answer is still false, so the FAT question is asked once and declined; the next call, with
    // answer true, passes.
    QVERIFY(!page.CanProcess(large));
    QCOMPARE(asked.size(), size_t{1});
    answer = true;
    QVERIFY(page.CanProcess(large));
  }

  void folderRouteWritesTheRegionsAndBackKeepsThem() {
    Settings.DiskImage.Path = dir_ + "/out";
    TfSaveImage wizard({a_, b_});
    // Each page is handed to Quiet as it is created, so the options page asks nothing of the
    // system.
    wizard.OnPageCreated = [this](int page, QWidget* object) { Quiet(page, object); };
    wizard.show();
    QCOMPARE(wizard.ActivePage(), 0);
    QVERIFY(!wizard.btnBack->isVisible());
    // Pages are 0 select, 1 type, 2 folder options and 3 progress; Back is hidden on the first
    // page.
    QCOMPARE(wizard.btnNext->text(), T("e_Controls", 18) + " >");
    SetRegion(wizard, 1, 100, 600);
    wizard.btnNext->click();
    QCOMPARE(wizard.ActivePage(), 1);
    wizard.frmSaveImageType->rbDisk->setChecked(true);
    wizard.btnNext->click();
    QCOMPARE(wizard.ActivePage(), 2);
    QCOMPARE(wizard.btnNext->text(), T("e_Controls", 21));
    // Next on the options page runs the writing inside the click, which is why page 3 shows it
    // already finished.
    wizard.btnNext->click();
    QCOMPARE(wizard.ActivePage(), 3);
    QVERIFY(!wizard.frmSaveImageDiskProcess->IsWorking());
    // After a run, Next shows a different caption, Back is enabled and Close stays disabled.
    QCOMPARE(wizard.btnNext->text(), T("e_Controls", 19));
    QVERIFY(wizard.btnBack->isEnabled());
    QVERIFY(!wizard.btnClose->isEnabled());
    QCOMPARE(wizard.frmSaveImageDiskProcess->lblInfo->text(), T("s_SaveImage", 11));
    // Disk 1 was left whole and must equal the image; Disk 2 must equal dd's copy of sectors 100
    // through 699.
    QVERIFY(ReadWhole(dir_ + "/out/Disk 1 (mbr.img).dsk") == ReadWhole(image_));
    QVERIFY(ReadWhole(dir_ + "/out/Disk 2 (mbr.img).dsk") == DdRegion(image_, 100, 600, dir_ + "/dd.bin"));
    // Choosing the disk route stores Type 0.
    QCOMPARE(Settings.DiskImage.Type, 0);
    // Back returns to page 0 with the regions as they were.
    wizard.btnBack->click();
    QCOMPARE(wizard.ActivePage(), 0);
    QCOMPARE(wizard.frmSaveImageSelect->DiskImages()[1].FirstSector, int64_t{100});
    QCOMPARE(wizard.frmSaveImageSelect->DiskImages()[1].SectorsCount, int64_t{600});
    // Two Nexts go from page 0 through 1 to 2 without starting another run; Back from 2 then lands
    // on 1.
    wizard.btnNext->click();
    wizard.btnNext->click();
    QCOMPARE(wizard.ActivePage(), 2);
    wizard.btnBack->click();
    QCOMPARE(wizard.ActivePage(), 1);
  }

  void unreadableSectorsAreReportedOnThePage() {
    TfSaveImage wizard({a_});
    wizard.OnPageCreated = [this](int page, QWidget* object) {
      Quiet(page, object);
      if (page == saveimagepage::kDiskProcess) {
        auto* p = static_cast<TfrmSaveImageDiskProcess*>(object);
        // The reader is replaced before the run starts; it returns 0 for sectors 256 to 511 and
        // reads every other sector from the drive, offset by the drive's first sector.
        p->Run.Writer.Reader = [this](int64_t sector, int64_t count, void* buffer) -> uint32_t {
          if (sector >= 256 && sector < 512) return 0;  // the second block cannot be read at all
          TDriveInfo& d = Drives.List[static_cast<size_t>(a_)];
          return ReadSectors(&d, d.FirstSector + sector, count, buffer);
        };
      }
    };
    wizard.show();
    SetRegion(wizard, 0, 0, 1000);
    wizard.btnNext->click();
    wizard.btnNext->click();
    wizard.frmSaveImageDiskOptions->edPath->setText(QString::fromStdString(dir_ + "/bad.dsk"));
    wizard.btnNext->click();
    QCOMPARE(wizard.ActivePage(), 3);
    QVERIFY(wizard.frmSaveImageDiskProcess->lblReport->text().contains(
        QString::fromStdString(FormatLanguageText(LanguageText("s_SaveImage", 13), {"256"}))));
    std::string expected = DdRegion(image_, 0, 1000, dir_ + "/dd.bin");
    // The unreadable sectors are expected as zeros in the file, at bytes 131072 up to 262144.
    std::fill(expected.begin() + 256 * 512, expected.begin() + 512 * 512, '\0');
    QVERIFY(ReadWhole(dir_ + "/bad.dsk") == expected);
  }

  void escapeWhileWritingAsksBeforeStopping() {
    TfSaveImage wizard({a_});
    // The first Esc gets Cancel and the run goes on; the second gets OK and the run stops.
    std::vector<bool> answers = {false, true};
    int asked = 0;
    wizard.OnConfirmStop = [&](const std::string& text) {
      // QCOMPARE returns from the function it sits in, so it is wrapped in a void lambda; that
      // lets the outer lambda still return a bool.
      [&] { QCOMPARE(QString::fromStdString(text), T("e_Message", 4)); }();
      return answers[static_cast<size_t>(asked++)];
    };
    int blocks = 0;
    wizard.OnPageCreated = [&](int page, QWidget* object) {
      Quiet(page, object);
      if (page != saveimagepage::kDiskProcess) return;
      auto* p = static_cast<TfrmSaveImageDiskProcess*>(object);
      // The page's own progress handler is kept and called after the count, so the progress
      // display still updates.
      auto shown = p->Run.OnProgress;
      p->Run.OnProgress = [&, shown](double f) {
        // Esc after the first block (Cancel: the run goes on), again after the fifth (OK: it stops).
        ++blocks;
        if (blocks == 1 || blocks == 5) QTest::keyClick(&wizard, Qt::Key_Escape);
        shown(f);
      };
    };
    wizard.show();
    wizard.btnNext->click();
    wizard.btnNext->click();
    wizard.frmSaveImageDiskOptions->edPath->setText(QString::fromStdString(dir_ + "/stopped.dsk"));
    wizard.btnNext->click();
    QCOMPARE(asked, 2);
    QCOMPARE(blocks, 5);
    // Five blocks were written before the stop; 5 × 256 × 512 is 655360 bytes, which makes each
    // block 256 sectors.
    QCOMPARE(fs::file_size(dir_ + "/stopped.dsk"), uintmax_t{5 * 256 * 512});
    QCOMPARE(wizard.ActivePage(), 3);
  }

  void onlyOneWizardAndOnlyDrives() {
    int inner = 0;
    bool nested = false;
    // The zero-delay timer fires while ShowSaveImage below is still running, so it sees the open
    // wizard.
    QTimer::singleShot(0, [&] {
      TfSaveImage* open = SaveImageWizard();
      if (open == nullptr) return;
      ShowSaveImage({a_});  // returns at once: one wizard at a time
      nested = SaveImageWizard() == open;
      ++inner;
      // Closing the first wizard ends the outer ShowSaveImage call.
      open->btnClose->click();
    });
    // -1 and 99 are not drive indices and are dropped, leaving a_ for the wizard.
    ShowSaveImage({-1, a_, 99});
    QCOMPARE(inner, 1);
    QVERIFY(nested);
    QVERIFY(SaveImageWizard() == nullptr);
    // Only numbers that are not drives: nothing opens.
    QTimer::singleShot(0, [&] { ++inner; });
    // With no valid drive, nothing opens; the timer only fires during the processEvents call.
    ShowSaveImage({-1, 42});
    QCoreApplication::processEvents();
    QVERIFY(SaveImageWizard() == nullptr);
    // The main dialogs must have a ShowSaveImage entry set.
    QVERIFY(bool(MainDialogs().ShowSaveImage));
  }

  void ftpOptionsStoreAPasswordOnlyWhenAsked() {
    Settings.Master_FTP.PassiveMode = true;
    TfrmSaveImageFTPOptions page;
    page.PrepareInfo();
    QVERIFY(page.cbPassiveMode->isChecked());
    // The proxy field follows cbUseProxy, and it keeps its text while disabled.
    QVERIFY(!page.edProxyServerName->isEnabled());
    page.edServerName->setText("");
    page.edPassword->setText("secret");
    page.edRemoteDir->setText(" /in ");
    page.cbUseProxy->setChecked(true);
    QVERIFY(page.edProxyServerName->isEnabled());
    page.edProxyServerName->setText("proxy:8021");
    page.cbUseProxy->setChecked(false);
    QVERIFY(!page.edProxyServerName->isEnabled());
    QCOMPARE(page.edProxyServerName->text(), QString("proxy:8021"));
    QVERIFY(page.CanProcess());  // an empty server passes
    QCOMPARE(page.Password(), std::string("secret"));
    // The remote folder is returned as typed, spaces included.
    QCOMPARE(page.RemoteDir(), std::string(" /in "));
    QVERIFY(!page.UseProxy());
    // The password is saved to the settings only by a CanProcess call made while
    // cbRememberPassword is checked.
    QVERIFY(Settings.Master_FTP.Password.empty());
    page.cbRememberPassword->setChecked(true);
    QVERIFY(page.CanProcess());
    QCOMPARE(Settings.Master_FTP.Password, std::string("secret"));
    QCOMPARE(page.gbFTP->title(), " " + T("MasterFTPOptions", 2) + " ");
  }

 private:
  int AddDrive(const std::string& caption) {
    TDriveInfo d;
    TDrives::ClearInfo(d);
    d.Drive = image_;
    d.Caption = caption;
    d.BytesPerSector = 512;
    // The sector count is the file size divided by 512, with any remainder dropped.
    d.SectorsCount = static_cast<int64_t>(fs::file_size(image_)) / 512;
    Drives.List.push_back(d);
    return Drives.Count() - 1;
  }
  int64_t Sectors() const { return static_cast<int64_t>(fs::file_size(image_)) / 512; }

  // The folder options page of a test asks nothing of the system.
  void Quiet(int page, QWidget* object) {
    if (page != saveimagepage::kDiskOptions) return;
    auto* p = static_cast<TfrmSaveImageDiskOptions*>(object);
    // Confirm always answers OK, and the source-drive and FAT checks always answer no;
    // OnGetFreeSize is left as it is, so free space is still asked of the page's own handler.
    p->OnConfirm = [](const std::string&, int) { return true; };
    p->OnWarning = [](const std::string&) {};
    p->OnIsTargetOnSourceDrive = [](const std::string&, int) { return false; };
    p->OnIsTargetFAT = [](const std::string&) { return false; };
  }

  // The region is set with the same steps as in the list test, and OnChanged commits it to the row
  // that was chosen.
  static void SetRegion(TfSaveImage& wizard, int row, int64_t first, int64_t count) {
    TfrmSaveImageSelect* page = wizard.frmSaveImageSelect;
    page->lvMain->setCurrentItem(page->lvMain->topLevelItem(row));
    page->frDiskSize->SetFullData(false);
    page->frDiskSize->SetFirstSector(first);
    page->frDiskSize->SetSectorsCount(count);
    page->frDiskSize->OnChanged();
  }

  std::string image_, dir_;
  // Both indices stay -1 until init adds the drives.
  int a_ = -1, b_ = -1;
};

QTEST_MAIN(SaveImageWizardTest)
#include "save_image_wizard_test.moc"
