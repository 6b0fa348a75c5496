// End to end on a real display: the analysis wizard opens at start-up, the scripted user mounts a disk
// image (tests/fixtures/wizard: a FAT volume and two photos in the gap behind it), picks it, chooses a full
// analysis with the deep scan, and the partition-recovery scan lists the FAT files and carves the photos as it
// reads the disk. Then the
// deep-analysis notice of another disk, with only JPEG chosen, carves only JPEGs. Every page is written
// to build/screens/.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <set>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/view_category.h"
#include "tests/e2e/program_harness.h"
#include "foundation/ui/progress.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/status_bar.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/deep_analyse_message.h"
#include "ui/main/wizard/master_analyse_type.h"
#include "ui/main/wizard/master_choose_drive.h"
#include "ui/main/wizard/master_pages.h"

namespace {

// Names of the files found on `drive` and its sub-drives: listed ones and carved ones apart.
void FilesOf(int drive, std::multiset<std::string>& listed, std::multiset<std::string>& carvedExt) {
  std::set<int> drives{drive};
  for (int s : Drives.List[static_cast<size_t>(drive)].SubDrives) drives.insert(s);
  for (const TFile& f : Files.List) {
    if (f.FileInfo.blnFolder || !drives.count(f.FileInfo.aDriveNumber)) continue;
    if (f.FileInfo.aDeepAnalyse) {
      const auto dot = f.FileInfo.strName.rfind('.');
      carvedExt.insert(dot == std::string::npos ? "" : f.FileInfo.strName.substr(dot));
    } else {
      listed.insert(f.FileInfo.strName);
    }
  }
}

}  // namespace

class AnalysisWizardE2e : public QObject {
  Q_OBJECT
 private slots:
  void startupWizardAnalysesAndCarvesThenTheNoticeFiltersTypes();
};

void AnalysisWizardE2e::startupWizardAnalysesAndCarvesThenTheNoticeFiltersTypes() {
  e2e::TProgramHarness harness("analysis-wizard", "[Master]\nShowOnStartup=1\n");
  const std::string image = testsupport::FixtureImage("wizard/wizard_disk.img");
  QVERIFY(!image.empty());

  // The scripted user, driven from the engine's message pump and a timer, since the wizard runs modally.
  int step = 0;
  bool acting = false;
  int disk = -1;
  QString progressFiles;
  int progressBar = -1;
  bool progressShot = false;
  bool laterShot = false;
  auto act = [&] {
    TfAnalyseMaster* w = AnalyseMaster();
    if (!w || !w->isVisible() || acting) return;
    if (w->IsRunning()) {
      // While the analysis runs: once something was found, the progress page shows it.
      if (!progressShot && Files.FoundCount > 0 && w->ActivePage() == mpProgress) {
        progressShot = true;
        w->frmMasterProgress->RefreshCounters();
        w->frmMasterProgress->RefreshBar();
        progressFiles = w->frmMasterProgress->Rows.lblFilesFound->text();
        progressBar = w->frmMasterProgress->pbMain->value();
        e2e::TProgramHarness::Screenshot("wizard_4_progress", w);
      } else if (progressShot && !laterShot && w->frmMasterProgress->AnalysePosition() >= 0.5) {
        // Once more, further into the run.
        laterShot = true;
        w->frmMasterProgress->RefreshCounters();
        w->frmMasterProgress->RefreshBar();
        e2e::TProgramHarness::Screenshot("wizard_4_progress", w);
      }
      return;
    }
    acting = true;
    if (step == 0 && w->ActivePage() == mpWelcome) {
      e2e::TProgramHarness::Screenshot("wizard_1_welcome", w);
      // The user mounts the image (what the drive list's Mount Image command does).
      disk = Mount(Drives, image, true);
      step = 1;
      w->NextClick();
    } else if (step == 1 && w->ActivePage() == mpChooseDrive) {
      w->frmMasterChooseDrive->SelectDriveItem(disk);
      e2e::TProgramHarness::Screenshot("wizard_2_choose_drive", w);
      step = 2;
      w->NextClick();
    } else if (step == 2 && w->ActivePage() == mpAnalyseType) {
      TfrmMasterAnalyseType* type = w->frmMasterAnalyseType;
      type->rbFull->setChecked(true);
      type->cbTypes[0]->setChecked(true);  // FAT
      type->cbDeep->setChecked(true);
      e2e::TProgramHarness::Screenshot("wizard_3_analysis_type", w);
      step = 3;
      acting = false;
      w->NextClick();  // the analysis runs inside
      acting = true;
    } else if (step == 3 && w->ActivePage() == mpFinish) {
      e2e::TProgramHarness::Screenshot("wizard_5_finish", w);
      step = 4;
      w->NextClick();  // Finish
    }
    acting = false;
  };
  testsupport::ScriptedUser driver(act, 50);

  QVERIFY(harness.Start());
  QVERIFY(harness.WaitShown());
  const auto pump = PumpEventsHook;
  PumpEventsHook = [&pump, &act] {
    if (pump) pump();
    act();
  };
  QVERIFY(e2e::WaitFor([&] { return step == 4 && !AnalyseMaster(); }, 120000));
  driver.Stop();
  QVERIFY(disk >= 0);
  QVERIFY(progressShot);
  QVERIFY(progressFiles.contains(QRegularExpression("[1-9]")));
  QVERIFY(progressBar >= 0);

  // The tree and the file list: the FAT volume's files and the two photos carved from the gap.
  std::multiset<std::string> listed, carved;
  FilesOf(disk, listed, carved);
  QVERIFY(listed.count("hello.txt") == 1);
  QVERIFY(listed.count("notes.txt") == 1);
  QCOMPARE(carved, (std::multiset<std::string>{".jpg", ".jpg"}));
  QTreeWidget* tree = fMain->tvFolders;
  QTreeWidgetItem* root = e2e::FindNodeByData(tree, Folders.List.empty() ? -1 : [&] {
    for (const TFolder& f : Folders.List)
      if (!Files.IsWrongNumber(f.Id) && Files.List[static_cast<size_t>(f.Id)].FileInfo.aDriveNumber == disk &&
          Files.IsRootDir(Files.List[static_cast<size_t>(f.Id)].FileInfo))
        return f.Id;
    return -1;
  }());
  QVERIFY(root);
  // Opening the found volume fills its folders.
  for (int sub : Drives.List[static_cast<size_t>(disk)].SubDrives)
    if (TTreeNode node = Folders.GetRootNode(sub)) Folders.FillDriveNodes(node);
  QStringList captions;
  e2e::ForEachNode(tree, [&](QTreeWidgetItem* item) { captions << item->text(0); });
  QVERIFY2(captions.contains(QString::fromStdString(lang::e_General[18])), qPrintable(captions.join(", ")));
  QVERIFY2(captions.contains("docs"), qPrintable(captions.join(", ")));
  e2e::TProgramHarness::Screenshot("wizard_6_main_window");

  // The deep-analysis folder of a disk with many file types, with only JPEG chosen in the notice.
  const std::string many = testsupport::FixtureImage("carving/carving.img");
  const int other = Mount(Drives, many, true);
  QVERIFY(other >= 0);
  QVERIFY(e2e::WaitFor([&] { return Folders.GetRootNode(other) != nullptr; }));
  // Opened from the tree, it goes through the wizard: the user picks a fast scan. Then its deep-analysis
  // folder waits to be opened, as saved analysis information brings it back.
  testsupport::ScriptedUser fastScan([&] {
    TfAnalyseMaster* w = AnalyseMaster();
    if (!w || !w->isVisible() || w->IsRunning()) return;
    if (w->ActivePage() == mpAnalyseType) w->frmMasterAnalyseType->rbFast->setChecked(true);
    if (w->ActivePage() == mpAnalyseType || w->ActivePage() == mpFinish) w->NextClick();
  }, 50);
  const int otherRoot = fMain->FolderTreeView()->Data(Folders.GetRootNode(other));
  fMain->Analyse(otherRoot, false, true, true, nullptr, false);
  fastScan.Stop();
  QVERIFY(!Folders.NodeCanBeAnalysed(Folders.GetRootNode(other)));
  QVERIFY(!CanAnalyse);
  Files.AddDeepAnalyseDir(other, true);
  int deepFolder = -1;
  for (size_t i = 0; i < Files.List.size(); ++i)
    if (Files.List[i].FileInfo.aDriveNumber == other && Files.IsDeepAnalyse(Files.List[i].FileInfo)) deepFolder = int(i);
  QVERIFY(deepFolder >= 0);
  bool noticeShot = false;
  testsupport::ScriptedUser noticeDriver([&] {
    TfDeepAnalyseMessage* n = DeepAnalyseMessage();
    if (!n || !n->isVisible() || noticeShot) return;
    noticeShot = true;
    TfrmMasterFileTypes* types = n->frmMasterFileTypes;
    types->rbFileTypes->setChecked(true);
    types->tvFileTypes->expandAll();
    for (int g = 0; g < types->tvFileTypes->topLevelItemCount(); ++g) {
      QTreeWidgetItem* group = types->tvFileTypes->topLevelItem(g);
      for (int t = 0; t < group->childCount(); ++t)
        if (group->child(t)->text(0).startsWith("JPEG")) {
          group->child(t)->setCheckState(0, Qt::Checked);
          types->tvFileTypes->scrollToItem(group->child(t));
        }
    }
    e2e::TProgramHarness::Screenshot("wizard_7_deep_analysis_notice", n);
    n->OkClick();
  }, 50);
  // The status bar shows the running deep scan.
  bool statusShot = false;
  PumpEventsHook = [&pump, &statusShot] {
    if (pump) pump();
    TfrStatusBar* bar = fMain->frStatusBar;
    if (statusShot || !bar || !bar->Analysing() || bar->AnalysePosition() < 0.3) return;
    statusShot = bar->pnStatus->isVisible() && bar->frmSearchImage->isVisible();
    e2e::TProgramHarness::Screenshot("wizard_9_status_bar_analysing");
  };
  fMain->Analyse(deepFolder, false, true, false, nullptr, false);
  noticeDriver.Stop();
  QVERIFY(noticeShot);
  QVERIFY(statusShot);
  QVERIFY(!fMain->frStatusBar->Analysing());
  std::multiset<std::string> otherListed, otherCarved;
  FilesOf(other, otherListed, otherCarved);
  QCOMPARE(otherCarved, (std::multiset<std::string>{".jpg", ".jpg"}));
  QVERIFY(!CanAnalyse);
  e2e::TProgramHarness::Screenshot("wizard_8_main_window_after_notice");

  // Declined, the notice starts nothing.
  int volume = -1;
  for (int v : Drives.List[static_cast<size_t>(disk)].Volumes)
    if (Folders.GetRootNode(v)) volume = v;
  QVERIFY(volume >= 0);
  Files.AddDeepAnalyseDir(volume, true);
  int volumeDeep = -1;
  for (size_t i = 0; i < Files.List.size(); ++i)
    if (Files.List[i].FileInfo.aDriveNumber == volume && Files.IsDeepAnalyse(Files.List[i].FileInfo)) volumeDeep = int(i);
  QVERIFY(volumeDeep >= 0);
  const size_t before = Files.List.size();
  bool declined = false;
  testsupport::ScriptedUser decline([&] {
    if (TfDeepAnalyseMessage* n = DeepAnalyseMessage(); n && n->isVisible() && !declined) {
      declined = true;
      n->btnCancel->click();
    }
  }, 50);
  bool analysingSeen = false;
  PumpEventsHook = [&pump, &analysingSeen] {
    if (pump) pump();
    analysingSeen = analysingSeen || CanAnalyse;
  };
  fMain->Analyse(volumeDeep, false, true, false, nullptr, false);
  decline.Stop();
  QVERIFY(declined);
  QVERIFY(!analysingSeen);
  QVERIFY(!CanAnalyse);
  QCOMPARE(Files.List.size(), before);

  // Opened from the window with a disk selected in the drive list, the wizard's drive page starts on it.
  TTreeNode mounted = Folders.GetRootGroupNode(ndMounted);
  QVERIFY(mounted);
  fMain->FolderTreeView()->SetSelected(mounted);
  QVERIFY(e2e::WaitFor([&] { return ViewCategory == TViewCategory::vcDrives && fMain->frFileList->Model()->rowCount() > 0; }));
  QVERIFY(Drives.Current != disk);  // so that the current drive cannot pass for the preselection
  fMain->frFileList->SelectDrive(disk);
  QCOMPARE(fMain->frFileList->GetSelectedFiles().size(), size_t(1));
  int preselected = -2;
  testsupport::ScriptedUser chooser([&] {
    TfAnalyseMaster* w = AnalyseMaster();
    if (!w || !w->isVisible() || preselected != -2) return;
    if (w->ActivePage() == mpWelcome) {
      w->NextClick();
    } else if (w->ActivePage() == mpChooseDrive) {
      preselected = w->frmMasterChooseDrive->ChosenObject().DriveNumber;
      w->btnClose->click();
    }
  }, 50);
  QVERIFY(!fMain->RunAnalyseMaster(nullptr, false));
  chooser.Stop();
  QCOMPARE(preselected, disk);

  PumpEventsHook = pump;
  harness.Close(true);
}

QTEST_MAIN(AnalysisWizardE2e)
#include "analysis_wizard_e2e.moc"
