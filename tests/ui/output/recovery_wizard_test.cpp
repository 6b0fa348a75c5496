// The recovery wizard driven offscreen over a real FAT image: the page machine, its checks and questions,
// the save of the selected files into a folder, stop, and pictures of every page in build/screens/.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QStackedWidget>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/file_data.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/tree_view.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/ui/system_icons.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/language.h"
#include "tests/support/modal.h"
#include "ui/output/finish_page.h"
#include "ui/output/recover_type_page.h"
#include "ui/output/recovery_command.h"
#include "output/recovery_master_link.h"
#include "ui/output/recovery_wizard.h"
#include "ui/output/save_options_page.h"
#include "ui/output/save_progress_page.h"
#include "ui/output/zip_options_page.h"
#include "ui/output/zip_progress_page.h"

namespace {

using testsupport::ReadWholeFile;

namespace fs = std::filesystem;

QString ScreensDir() {
  const QString dir = QString(KESTROVA_SOURCE_DIR) + "/build/screens";
  QDir().mkpath(dir);
  return dir;
}

void Shoot(QWidget* window, const QString& name) {
  QCoreApplication::processEvents();
  QVERIFY(window->grab().toImage().save(ScreensDir() + "/" + name + ".png"));
}

std::string FoundBytes(int number) {
  std::vector<uint8_t> data;
  const TFile& file = Files.List[static_cast<size_t>(number)];
  ReadFileData(data, file, 0, file.FileInfo.aSize, -1);
  return std::string(data.begin(), data.end());
}

bool SameName(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// The file number of a found entry by its name and its parent's name ("" for any), case ignored (the
// image keeps short names in upper case).
int FindFile(const std::string& name, const std::string& parent = "") {
  for (size_t i = 0; i < Files.List.size(); ++i) {
    const TFile& f = Files.List[i];
    if (!SameName(f.FileInfo.strName, name)) continue;
    if (parent.empty()) return static_cast<int>(i);
    for (size_t j = 0; j < Files.List.size(); ++j)
      if (Files.List[j].FileInfo.blnFolder && SameName(Files.List[j].FileInfo.strName, parent) &&
          Files.List[j].FileInfo.aDriveNumber == f.FileInfo.aDriveNumber &&
          Files.List[j].FileInfo.FirstCluster == f.ParentCluster)
        return static_cast<int>(i);
  }
  return -1;
}

// Presses OK on every message box that opens while it lives (the save reports files it could not write).
class TAnswerMessageBoxes {
 public:
  TAnswerMessageBoxes() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        ++Answered;
        box->accept();
      }
    });
    timer_.start();
  }
  int Answered = 0;

 private:
  QTimer timer_;
};

// Runs `step` once the wizard's modal loop (or the save inside it) lets events run.
void Later(std::function<void()> step, int ms = 0) { QTimer::singleShot(ms, qApp, std::move(step)); }

}  // namespace

class RecoveryWizardTest : public QObject {
  Q_OBJECT

  TMemoryTreeView tree_;
  int drive_ = -1;
  std::vector<int> selection_;
  bool searchResults_ = false;

 private slots:
  void initTestCase() {
    CreateSharedIcons();
    QVERIFY(testsupport::LoadEnglishTexts());

    // The FAT16 image as the program mounts an image without a partition table, analysed.
    const std::string image = testsupport::FixtureImage("fat/fat16.img");
    QVERIFY(!image.empty());
    struct stat st{};
    QCOMPARE(::stat(image.c_str(), &st), 0);
    TDriveInfo disk;
    TDrives::ClearInfo(disk);
    disk.Drive = image;
    disk.Caption = disk.VolumeName = "fat16.img";
    disk.DriveTypes = TDriveTypes{TDriveType::dtVolume, TDriveType::dtMounted};
    disk.BytesPerSector = 512;
    disk.SectorsCount = st.st_size / 512;
    Drives.GetInfo(&disk, true, true, false);
    disk.BytesPerSector = 512;
    Drives.List.push_back(disk);
    drive_ = Drives.Count() - 1;
    Drives.Current = drive_;
    Folders.AssignTreeView(&tree_);
    TTreeNode group = Folders.AddMountedPartitions();
    Folders.AddParent(disk.Caption, drive_, fcRootDir, -1, group);
    CanAnalyse = true;
    PartRecAnalyseInfo.FullAnalyse = false;
    QVERIFY(Folders.AnalyseNode(Folders.GetRootNode(drive_), false));
    QVERIFY(FindFile("hello.txt") >= 0);

    RecoverySelectionSource.FileListSelection = [this] { return selection_; };
    RecoverySelectionSource.FileListShowsSearchResults = [this] { return searchResults_; };
    RecoverySelectionSource.FileFilter = [] { return TFileFilter{}; };
    // Every chunk lets the wizard's buttons work, as the program's pump does.
    PumpEventsHook = [] { QCoreApplication::processEvents(); };
  }

  void init() {
    Settings = TSettings{};
    Settings.Master_Recovery.Folders = true;
    Settings.Master_Recovery.UnknownSymbols = "_";
    searchResults_ = false;
    selection_.clear();
  }

  // Target choice -> options -> saving -> finish, with a picture of each page; the chosen files and a
  // whole folder land in the target with the bytes the reader gives.
  void savesSelectionIntoFolder() {
    const std::string target = testsupport::TempDir("wizard-save") + "/out";
    Settings.Master_Recovery.Path = target;
    const int hello = FindFile("hello.txt");
    const int docs = FindFile("docs");
    QVERIFY(hello >= 0 && docs >= 0);
    selection_ = {hello, docs};

    TfRecoveryMaster wizard(TRecoverySender::rsFiles);
    std::vector<std::string> asked;
    wizard.OnConfirm = [&](const std::string& text, int) {
      asked.push_back(text);
      return true;
    };
    wizard.show();
    QCOMPARE(wizard.ActivePage(), wizardpage::kRecoverType);
    QVERIFY(wizard.btnBack->isHidden());
    QCOMPARE(wizard.btnNext->text(), QString("Next >"));
    QCOMPARE(wizard.lblHeading->text().toStdString(), lang::MasterRecoverType[0]);
    QVERIFY(wizard.frmCheckRecoverType->rbCreateZIP->isEnabled());
    QVERIFY(wizard.frmCheckRecoverType->rbUploadFTP->isEnabled());
    Shoot(&wizard, "recovery_wizard_0_target");

    wizard.btnNext->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kSaveOptions);
    QCOMPARE(wizard.btnNext->text(), QString("Start"));
    QCOMPARE(wizard.HelpPage(), std::string("rec_hard_disk.php"));
    QCOMPARE(wizard.frmSaveOptions->edPath->text().toStdString(), target);
    // The size pass totals the selection: the file and everything below the folder.
    QVERIFY(wizard.frmSaveProgress->RecoverySize() >= Files.List[static_cast<size_t>(hello)].FileInfo.aSize);
    Shoot(&wizard, "recovery_wizard_3_options");

    bool sawWorkingPage = false;
    Later([&] {
      // While saving: Next is Stop, Back and Close are off, and the window cannot be closed.
      sawWorkingPage = wizard.ActivePage() == wizardpage::kSaveProgress && wizard.btnNext->text() == "Cancel" &&
                       !wizard.btnBack->isEnabled() && !wizard.btnClose->isEnabled();
      wizard.close();
      sawWorkingPage = sawWorkingPage && wizard.isVisible();
      Shoot(&wizard, "recovery_wizard_4_saving");
    });
    wizard.btnNext->click();
    QVERIFY(sawWorkingPage);
    QCOMPARE(wizard.ActivePage(), wizardpage::kFinish);
    QCOMPARE(wizard.btnNext->text(), QString("Finish"));
    QVERIFY(!wizard.btnClose->isEnabled());
    QVERIFY(wizard.frmFinish->isVisible());
    QVERIFY(!wizard.pcMain->isVisible());
    QCOMPARE(wizard.lblComments->text(), QString("Press Finish to close the wizard or Back to go back."));
    Shoot(&wizard, "recovery_wizard_1_finish");
    QVERIFY(asked.empty());  // one drive in the list: no same-drive question

    auto name = [](int n) { return Files.List[static_cast<size_t>(n)].FileInfo.strName; };
    QVERIFY(!FoundBytes(hello).empty());
    QCOMPARE(ReadWholeFile(target + "/" + name(hello)), FoundBytes(hello));
    const int readme = FindFile("readme.md", "docs");
    const int deep = FindFile("deep.txt", "notes");
    QVERIFY(readme >= 0 && deep >= 0);
    const int notes = FindFile("notes", "docs");
    QCOMPARE(ReadWholeFile(target + "/" + name(docs) + "/" + name(readme)), FoundBytes(readme));
    QCOMPARE(ReadWholeFile(target + "/" + name(docs) + "/" + name(notes) + "/" + name(deep)), FoundBytes(deep));
    QVERIFY(Settings.Master_Recovery.Type == 0);

    // Back from the finish page returns to the target choice; Finish closes.
    wizard.btnBack->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kRecoverType);
    wizard.btnNext->click();
    wizard.btnBack->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kRecoverType);
    wizard.btnClose->click();
    QVERIFY(!wizard.isVisible());
  }

  // With Remember on, the target choice is passed at once; Back still shows it.
  void rememberedChoiceSkipsFirstPage() {
    Settings.Master_Recovery.Remember = true;
    Settings.Master_Recovery.Path = testsupport::TempDir("wizard-remember");
    selection_ = {FindFile("hello.txt")};
    TfRecoveryMaster wizard(TRecoverySender::rsFiles);
    wizard.show();
    QCOMPARE(wizard.ActivePage(), wizardpage::kSaveOptions);
    wizard.btnBack->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kRecoverType);
    QVERIFY(wizard.frmCheckRecoverType->cbRememberMyChoice->isChecked());
  }

  // With AutoClose on, reaching the finish page closes the wizard.
  void autoCloseAfterSave() {
    Settings.Master.AutoClose = true;
    const std::string target = testsupport::TempDir("wizard-autoclose");
    Settings.Master_Recovery.Path = target;
    const int hello = FindFile("hello.txt");
    selection_ = {hello};
    TfRecoveryMaster wizard(TRecoverySender::rsFiles);
    wizard.show();
    wizard.btnNext->click();
    wizard.btnNext->click();
    QVERIFY(!wizard.isVisible());
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
    QCOMPARE(ReadWholeFile(target + "/" + Files.List[static_cast<size_t>(hello)].FileInfo.strName), FoundBytes(hello));
  }

  // The same-drive question: asked for the file list (not for search results) and the tree, never for
  // the recovery list; Cancel keeps the options page.
  void sameDriveQuestion() {
    Settings.Master_Recovery.Path = testsupport::TempDir("wizard-samedrive");
    selection_ = {FindFile("hello.txt")};
    // A second drive in the list, so the question can apply at all.
    TDriveInfo other;
    TDrives::ClearInfo(other);
    other.Drive = "/dev/null-other";
    Drives.List.push_back(other);
    struct Case {
      TRecoverySender sender;
      bool searchResults;
      bool asked;
    };
    for (const Case& c : {Case{TRecoverySender::rsFiles, false, true}, Case{TRecoverySender::rsFiles, true, false},
                          Case{TRecoverySender::rsFolders, true, true},
                          Case{TRecoverySender::rsRecoveryList, false, false}}) {
      searchResults_ = c.searchResults;
      TfRecoveryMaster wizard(c.sender);
      int questions = 0;
      wizard.OnConfirm = [&](const std::string& text, int) {
        if (text == SameDriveQuestionText()) ++questions;
        return false;
      };
      wizard.show();
      wizard.btnNext->click();
      QCOMPARE(wizard.ActivePage(), wizardpage::kSaveOptions);
      wizard.frmSaveOptions->OnIsTargetOnSourceDrive = [&](const std::string&, int driveNumber) {
        return driveNumber == drive_;
      };
      Settings.Master_Recovery.Path.clear();
      wizard.btnNext->click();
      QCOMPARE(questions, c.asked ? 1 : 0);
      // Cancel keeps the page and commits nothing; without a question the save runs.
      QCOMPARE(wizard.ActivePage(), c.asked ? wizardpage::kSaveOptions : wizardpage::kFinish);
      QCOMPARE(Settings.Master_Recovery.Path.empty(), c.asked);
    }
    Drives.List.pop_back();
  }

  // A file over 4 GiB and a FAT target: the warning; Cancel keeps the options page.
  void largeFileOnFATQuestion() {
    TFileInfo big;
    TFiles::ClearInfo(big, drive_);
    big.blnFolder = false;
    big.strName = "huge.bin";
    big.aSize = int64_t{4294967296};
    big.FirstCluster = 999999;
    const int number = Files.Add(big, 123456789, false);
    QVERIFY(number >= 0);
    selection_ = {number};
    Settings.Master_Recovery.Path = testsupport::TempDir("wizard-fat");
    for (bool fat : {false, true}) {
      TAnswerMessageBoxes answer;
      TfRecoveryMaster wizard(TRecoverySender::rsFiles);
      int questions = 0;
      wizard.OnConfirm = [&](const std::string& text, int) {
        if (text == LargeFilesOnFATQuestionText()) ++questions;
        return false;
      };
      wizard.show();
      wizard.btnNext->click();
      QVERIFY(wizard.frmSaveProgress->LargerThanFAT());
      wizard.frmSaveOptions->OnIsTargetFAT = [fat](const std::string&) { return fat; };
      // The made-up entry has no data: its save ends at the first empty read.
      wizard.btnNext->click();
      QCOMPARE(questions, fat ? 1 : 0);
      QCOMPARE(wizard.ActivePage(), fat ? wizardpage::kSaveOptions : wizardpage::kFinish);
    }
  }

  // Stop while saving: the stop question; Cancel goes on, OK ends the save after its current chunk and
  // the finish page follows; files not started are not written.
  void stopWhileSaving() {
    const std::string target = testsupport::TempDir("wizard-stop") + "/out";
    Settings.Master_Recovery.Path = target;
    selection_ = {FindFile("many")};
    QVERIFY(selection_[0] >= 0);
    auto owner = std::make_unique<TfRecoveryMaster>(TRecoverySender::rsFiles);
    TfRecoveryMaster& wizard = *owner;
    int stops = 0;
    wizard.OnConfirm = [&](const std::string& text, int) {
      if (text != StopQuestionText()) return true;
      return ++stops == 2;  // the first answer is Cancel, the second OK
    };
    wizard.show();
    wizard.btnNext->click();
    int escapes = 0;
    std::function<void()> press = [&] {
      if (wizard.ActivePage() != wizardpage::kSaveProgress) return;
      if (escapes++ == 0) {
        // Escape is Stop while saving.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&wizard, &escape);
      } else {
        wizard.btnNext->click();
      }
      if (stops < 2) Later(press);
    };
    Later(press);
    wizard.btnNext->click();
    QCOMPARE(stops, 2);
    QCOMPARE(wizard.ActivePage(), wizardpage::kFinish);
    QVERIFY(!CanSaveFiles);
    int written = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file()) ++written;
    qInfo("files written before the stop: %d", written);
    QVERIFY2(written >= 1 && written < 70, "Cancel goes on, OK ends the save early");
    // A closed wizard leaves no handler of its own or of its pages behind.
    QVERIFY(OnSaveFileProgress && RecoveryMasterLink.OnGetSelectedFiles);
    owner.reset();
    QVERIFY(!OnSaveFileProgress);
    QVERIFY(!OnSaveFileSizeAdded);
    QVERIFY(!RecoveryMasterLink.OnGetSelectedFiles);
  }

  // Target choice -> ZIP options -> writing -> finish, with pictures of the two ZIP pages; the archive holds
  // the selection. A target that cannot be made is warned about and keeps the page; an existing archive is
  // asked about (Cancel keeps the page and the archive); a stop while the run works keeps the old archive,
  // leaves no temporary file, and the finish page says the archive was not written.
  void zipRouteWritesArchive() {
    if (!testsupport::ToolsInstalled({"zipinfo"})) KESTROVA_QSKIP_MISSING("unzip is not installed");
    const std::string dir = testsupport::TempDir("wizard-zip");
    const std::string archive = dir + "/found.zip";
    Settings.Master_ZIP.File = archive;
    Settings.Master_Recovery.Type = 1;
    const int hello = FindFile("hello.txt");
    const int docs = FindFile("docs");
    selection_ = {hello, docs};

    TfRecoveryMaster wizard(TRecoverySender::rsFiles);
    std::vector<std::string> asked, warned;
    bool answer = false;
    wizard.OnConfirm = [&](const std::string& text, int) {
      asked.push_back(text);
      return answer;
    };
    wizard.OnWarning = [&](const std::string& text) { warned.push_back(text); };
    wizard.show();
    QVERIFY(wizard.frmCheckRecoverType->rbCreateZIP->isChecked());
    wizard.btnNext->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kZIPOptions);
    QCOMPARE(wizard.btnNext->text(), QString("Start"));
    QCOMPARE(wizard.HelpPage(), std::string("rec_zip.php"));
    QCOMPARE(wizard.frmZIPOptions->edPath->text().toStdString(), archive);
    wizard.frmZIPOptions->cbPassword->click();
    wizard.frmZIPOptions->edPassword->setText("not shown");
    Shoot(&wizard, "recovery_wizard_5_zip_options");
    wizard.frmZIPOptions->cbPassword->click();

    wizard.frmZIPOptions->edPath->setText(QString::fromStdString(dir + "/no/such/folder/x.zip"));
    wizard.btnNext->click();
    QCOMPARE(warned, std::vector<std::string>{LanguageText("MasterZIPOptions", 14)});
    QCOMPARE(wizard.ActivePage(), wizardpage::kZIPOptions);
    wizard.frmZIPOptions->edPath->setText(QString::fromStdString(archive));

    bool sawWorkingPage = false;
    Later([&] {
      sawWorkingPage = wizard.ActivePage() == wizardpage::kZIPProgress && wizard.btnNext->text() == "Cancel" &&
                       !wizard.btnBack->isEnabled() && !wizard.btnClose->isEnabled();
      Shoot(&wizard, "recovery_wizard_6_zip_progress");
    });
    wizard.btnNext->click();
    QVERIFY(sawWorkingPage);
    QCOMPARE(wizard.ActivePage(), wizardpage::kFinish);
    QCOMPARE(wizard.lblComments->text(), QString("Press Finish to close the wizard or Back to go back."));
    QVERIFY(asked.empty());
    QCOMPARE(Settings.Master_ZIP.File, archive);
    auto name = [](int n) { return Files.List[static_cast<size_t>(n)].FileInfo.strName; };
    const std::string names = testsupport::CommandOutput("zipinfo -1 " + testsupport::ShellQuote(archive));
    QVERIFY2(names.find(name(hello) + "\n") != std::string::npos, names.c_str());
    QVERIFY(names.find(name(docs) + "/" + name(FindFile("readme.md", "docs")) + "\n") != std::string::npos);
    QCOMPARE(testsupport::CommandOutput("unzip -p " + testsupport::ShellQuote(archive) + " " + name(hello)),
             FoundBytes(hello));

    // Again onto the archive now there: the question; Cancel keeps the page and the archive.
    testsupport::WriteWholeFile(archive, "old archive");
    wizard.btnBack->click();
    wizard.btnNext->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kZIPOptions);
    wizard.btnNext->click();
    QCOMPARE(asked, std::vector<std::string>{LanguageText("MasterZIPOptions", 13)});
    QCOMPARE(wizard.ActivePage(), wizardpage::kZIPOptions);

    // OK, then Stop (answered OK) once the run has listed the selection: nothing is written.
    answer = true;
    bool stopped = false;
    testsupport::ScriptedUser user(
        [&] {
          if (stopped || wizard.ActivePage() != wizardpage::kZIPProgress || wizard.frmZIPProgress->Zip.TotalSize == 0)
            return;
          stopped = true;
          wizard.btnNext->click();
        },
        1);
    wizard.btnNext->click();
    QVERIFY(stopped);
    QCOMPARE(wizard.ActivePage(), wizardpage::kFinish);
    QCOMPARE(wizard.lblComments->text().toStdString(), LanguageText("MasterZIPProgress", 7));
    QCOMPARE(testsupport::ReadWholeFile(archive), std::string("old archive"));
    QCOMPARE(static_cast<int>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())), 1);
    Shoot(&wizard, "recovery_wizard_1_zip_stopped");
  }

  // One wizard at a time; the global pointer follows its life.
  void oneWizardAtATime() {
    QVERIFY(!IsRecoveryMasterShowing());
    bool secondReturned = false;
    bool showing = false;
    Later([&] {
      showing = IsRecoveryMasterShowing();
      ShowRecoveryMaster(TRecoverySender::rsFiles);  // returns at once
      secondReturned = true;
      RecoveryMaster()->btnClose->click();
    });
    ShowRecoveryMaster(TRecoverySender::rsFiles);
    QVERIFY(showing);
    QVERIFY(secondReturned);
    QVERIFY(RecoveryMaster() == nullptr);
    QVERIFY(!IsRecoveryMasterShowing());
  }

  // The main window's commands: the file list's selection when it has one, else the tree's folder; the
  // clock paused and the save flag raised while the wizard shows; nothing while a wizard shows already.
  void mainWindowCommands() {
    std::vector<std::string> events;
    OnTimePause = [&] { events.push_back("pause"); };
    OnTimeContinue = [&] { events.push_back("continue"); };
    struct Case {
      std::vector<int> selection;
      void (*command)();
      TRecoverySender expected;
    };
    const int hello = FindFile("hello.txt");
    for (const Case& c : {Case{{hello}, &RecoverFromMainWindow, TRecoverySender::rsFiles},
                          Case{{}, &RecoverFromMainWindow, TRecoverySender::rsFolders},
                          Case{{hello}, &RecoverFromFolderTree, TRecoverySender::rsFolders},
                          Case{{hello}, &RecoverFromRecoveryList, TRecoverySender::rsRecoveryList}}) {
      selection_ = c.selection;
      events.clear();
      CanSaveFiles = false;
      bool flagWhileOpen = false;
      TRecoverySender sender = TRecoverySender::rsFiles;
      Later([&] {
        TfRecoveryMaster* wizard = RecoveryMaster();
        QVERIFY(wizard != nullptr);
        sender = wizard->RecoverySender();
        flagWhileOpen = CanSaveFiles;
        events.push_back("open");
        // A second command meanwhile leaves the open wizard and its flag alone.
        RecoverFromMainWindow();
        flagWhileOpen = flagWhileOpen && CanSaveFiles;
        wizard->btnClose->click();
      });
      c.command();
      QCOMPARE(sender, c.expected);
      QVERIFY(flagWhileOpen);
      QVERIFY(!CanSaveFiles);
      QCOMPARE(events, (std::vector<std::string>{"pause", "open", "continue"}));
    }
    OnTimePause = nullptr;
    OnTimeContinue = nullptr;
  }
};

QTEST_MAIN(RecoveryWizardTest)
#include "recovery_wizard_test.moc"
