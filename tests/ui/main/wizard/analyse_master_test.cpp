// The analysis wizard driven page by page over a mounted disk image (tests/fixtures/wizard): page routing,
// buttons, presets of the analysis-type page, the run with its counters, closing while the analysis runs,
// and the deep-analysis notice's choice of file types.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/core/tree_view.h"
#include "foundation/language.h"
#include "foundation/ui/system_icons.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/language.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/deep_analyse_message.h"
#include "ui/main/wizard/master_analyse_type.h"
#include "ui/main/wizard/master_choose_drive.h"
#include "ui/main/wizard/master_pages.h"

class AnalyseMasterTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void withoutNodeTheWholeRoadRuns();
  void openedForANodeStartsOnTheAnalysisType();
  void closingBeforeARunReportsNothing();
  void closingWhileTheAnalysisRunsStopsItFirst();
  void noticeStoresTheChosenTypes();
  void noticeRefusesAGroupWithoutTypes();

 private:
  int MountFixture();
  TMemoryTreeView tree;
  int disk = -1;
  int fatVolume = -1;
};

void AnalyseMasterTest::initTestCase() {
  CreateSharedIcons();
  QVERIFY(testsupport::LoadEnglishTexts());
}

int AnalyseMasterTest::MountFixture() {
  const std::string image = testsupport::FixtureImage("wizard/wizard_disk.img");
  if (image.empty()) return -1;
  const int n = Mount(Drives, image, false);
  if (n < 0) return -1;
  TTreeNode group = Folders.AddMountedPartitions();
  Folders.AddParent(Drives.List[static_cast<size_t>(n)].Caption, n, fcRootDir, -1, group);
  for (int v : Drives.List[static_cast<size_t>(n)].Volumes) {
    Folders.AddParent(Drives.List[static_cast<size_t>(v)].Caption, v, fcRootDir, -1, group);
    if (Drives.List[static_cast<size_t>(v)].FileSystem == TFileSystem::fsFAT16) fatVolume = v;
  }
  return n;
}

void AnalyseMasterTest::init() {
  testsupport::ResetEngineForAnalysis(tree);
  PartRecAnalyseInfo = TPartRecAnalyseInfo{};
  fatVolume = -1;
  disk = MountFixture();
  QVERIFY(disk >= 0);
  QVERIFY(fatVolume >= 0);
  Drives.Current = fatVolume;
}

void AnalyseMasterTest::cleanup() {
  OnAnalyseStateChanged = nullptr;
  OnAnalyseProgressChanged = nullptr;
  OnShowMessage = nullptr;
  PumpEventsHook = nullptr;
  CanAnalyse = false;
  PartRecAnalyseInfo = TPartRecAnalyseInfo{};
  OnGetChooseDriveSelection = nullptr;
  Folders.AssignTreeView(nullptr);
  Files = TFiles{};
  Folders = TFolders{};
  Drives.Clear();
  Drives.FPhysicalDrives.clear();
  CloseReadDevice();
}

void AnalyseMasterTest::withoutNodeTheWholeRoadRuns() {
  int computerSelected = 0;
  TfAnalyseMaster w(nullptr, nullptr, [&computerSelected] { ++computerSelected; }, false);
  w.show();
  QCOMPARE(w.ActivePage(), int(mpWelcome));
  QVERIFY(!w.btnBack->isVisible());
  QCOMPARE(w.btnNext->text(), QString("Next >"));

  w.NextClick();
  QCOMPARE(w.ActivePage(), int(mpChooseDrive));
  TfrmMasterChooseDrive* choose = w.frmMasterChooseDrive;
  // The current drive is preselected; the image disk and its volume are listed.
  QVERIFY(choose->IsSelected());
  QCOMPARE(choose->ChosenObject().DriveNumber, fatVolume);
  const std::vector<int> entries = choose->EntryData();
  QVERIFY(std::find(entries.begin(), entries.end(), disk) != entries.end());
  QVERIFY(w.btnNext->isEnabled());
  choose->SelectDriveItem(disk);
  QCOMPARE(choose->ChosenObject().DriveNumber, disk);
  // An empty selection disables Next.
  choose->lvMain->clearSelection();
  QVERIFY(!w.btnNext->isEnabled());
  choose->SelectDriveItem(disk);
  QVERIFY(w.btnNext->isEnabled());

  w.NextClick();
  QCOMPARE(w.ActivePage(), int(mpAnalyseType));
  TfrmMasterAnalyseType* type = w.frmMasterAnalyseType;
  // A disk with a FAT volume: fast preselected; under full, FAT and the deep scan ticked.
  QVERIFY(type->rbFast->isChecked());
  QVERIFY(type->rbFast->isEnabled());
  QVERIFY(type->cbTypes[0]->isChecked());
  QVERIFY(!type->cbTypes[2]->isChecked());
  QVERIFY(type->cbDeep->isChecked());
  QVERIFY(!type->cbDeep->isEnabled());
  type->rbFull->setChecked(true);
  QVERIFY(type->cbDeep->isEnabled());
  // Full with nothing ticked may not go on.
  type->cbTypes[0]->setChecked(false);
  type->cbDeep->setChecked(false);
  QVERIFY(!w.btnNext->isEnabled());
  type->cbTypes[0]->setChecked(true);
  type->cbDeep->setChecked(true);
  QVERIFY(w.btnNext->isEnabled());

  w.NextClick();  // runs the analysis
  QCOMPARE(w.ActivePage(), int(mpFinish));
  QVERIFY(w.MasterResult());
  QCOMPARE(computerSelected, 1);
  QVERIFY(PartRecAnalyseInfo.FullAnalyse);
  QCOMPARE(w.btnNext->text(), QString("Finish"));
  QVERIFY(w.btnBack->isEnabled());
  QVERIFY(!w.btnClose->isEnabled());
  // Counters: the FAT folder and files, the carved photos and their folders.
  TfrmMasterFinish* finish = w.frmMasterFinish;
  QVERIFY(finish->Rows.pnDrives->isVisible());
  QVERIFY(finish->Rows.lblFilesFound->text().startsWith("Files: "));
  QVERIFY(Files.FoundCount - Folders.FoundCount >= 4);
  QCOMPARE(finish->Rows.lblFilesFound->text(), QString("Files: %1").arg(Files.FoundCount - Folders.FoundCount));
  int jpegs = 0;
  for (const TFile& f : Files.List)
    if (f.FileInfo.aDeepAnalyse && !f.FileInfo.blnFolder && f.FileInfo.strName.ends_with(".jpg")) ++jpegs;
  QCOMPARE(jpegs, 2);
  QCOMPARE(w.frmMasterProgress->pbMain->value(), 100);

  // Back from the finish page leads to the drive list for another run.
  w.BackClick();
  QCOMPARE(w.ActivePage(), int(mpChooseDrive));
  w.close();
  QCOMPARE(w.AnalyseObject().DriveNumber, disk);
}

void AnalyseMasterTest::openedForANodeStartsOnTheAnalysisType() {
  TTreeNode node = Folders.GetRootNode(fatVolume);
  QVERIFY(node);
  TfAnalyseMaster w(node, nullptr, nullptr, true);
  w.show();
  QCOMPARE(w.ActivePage(), int(mpAnalyseType));
  QVERIFY(!w.btnBack->isVisible());
  // The full analysis is preselected for the caller even though the volume's file system is known.
  QVERIFY(w.frmMasterAnalyseType->rbFull->isChecked());
  QVERIFY(w.frmMasterAnalyseType->rbFast->isEnabled());
  QCOMPARE(w.AnalyseObject().DriveNumber, fatVolume);
  w.frmMasterAnalyseType->rbFast->setChecked(true);
  w.NextClick();
  QCOMPARE(w.ActivePage(), int(mpFinish));
  QVERIFY(!w.btnBack->isEnabled());
  // A fast analysis of a volume shows no drives counter.
  QVERIFY(!w.frmMasterFinish->Rows.pnDrives->isVisible());
  QVERIFY(!w.frmMasterProgress->lblTimeElapsed->isVisibleTo(w.frmMasterProgress));
  bool found = false;
  for (const TFile& f : Files.List) found = found || f.FileInfo.strName == "hello.txt";
  QVERIFY(found);
  w.NextClick();  // Finish closes
  QVERIFY(!w.isVisible());
}

void AnalyseMasterTest::closingBeforeARunReportsNothing() {
  TAnalyseChosenObject chosen;
  chosen.DriveNumber = 7;
  QTimer::singleShot(0, [] {
    QVERIFY(IsAnalyseMasterShowing());
    // A second wizard is refused while one is open.
    TAnalyseChosenObject other;
    QVERIFY(!ShowAnalyseMaster(nullptr, other, nullptr, nullptr, false));
    AnalyseMaster()->close();
  });
  QVERIFY(!ShowAnalyseMaster(nullptr, chosen, nullptr, nullptr, false));
  QCOMPARE(chosen.DriveNumber, 0);
  QVERIFY(chosen.aType == TAnalyseChosenType::actDrive);
  QVERIFY(!IsAnalyseMasterShowing());
}

void AnalyseMasterTest::closingWhileTheAnalysisRunsStopsItFirst() {
  TAnalyseChosenObject chosen;
  bool closeAsked = false;
  bool stillOpenWhileRunning = false;
  // The user closes the window from inside the running analysis (the engine lets messages through).
  PumpEventsHook = [&] {
    TfAnalyseMaster* w = AnalyseMaster();
    if (!w || !w->IsRunning() || closeAsked) return;
    closeAsked = true;
    w->close();
    stillOpenWhileRunning = w->isVisible();
    QVERIFY(!CanAnalyse);
  };
  QTimer::singleShot(0, [this] {
    TfAnalyseMaster* w = AnalyseMaster();
    w->NextClick();
    w->frmMasterChooseDrive->SelectDriveItem(disk);
    w->NextClick();
    w->frmMasterAnalyseType->rbFull->setChecked(true);
    w->NextClick();
  });
  const bool ran = ShowAnalyseMaster(nullptr, chosen, nullptr, nullptr, false);
  QVERIFY(closeAsked);
  QVERIFY(stillOpenWhileRunning);
  QVERIFY(ran);
  QCOMPARE(chosen.DriveNumber, disk);
  QVERIFY(!IsAnalyseMasterShowing());
  // Stopped before the deep scan: no photos were carved.
  for (const TFile& f : Files.List) QVERIFY(!f.FileInfo.aDeepAnalyse || f.FileInfo.blnFolder);
}

void AnalyseMasterTest::noticeStoresTheChosenTypes() {
  const TMasterFile saved = DeepAnalyseFileTypes;
  bool ok = false;
  QTimer::singleShot(0, [] {
    TfDeepAnalyseMessage* n = DeepAnalyseMessage();
    QVERIFY(n);
    QVERIFY(IsDeepAnalyseMessageShowing());
    TfrmMasterFileTypes* types = n->frmMasterFileTypes;
    QVERIFY(types->rbAllFiles->isChecked());
    QVERIFY(!types->tvFileTypes->isEnabled());
    QVERIFY(!types->actSelectAll->isEnabled());
    types->rbFileTypes->setChecked(true);
    QVERIFY(types->tvFileTypes->isEnabled());
    QCOMPARE(types->tvFileTypes->topLevelItemCount(), 6);
    // Tick the JPEG row by clicking its box.
    for (int g = 0; g < types->tvFileTypes->topLevelItemCount(); ++g) {
      QTreeWidgetItem* group = types->tvFileTypes->topLevelItem(g);
      for (int t = 0; t < group->childCount(); ++t)
        if (group->child(t)->text(0).startsWith("JPEG")) group->child(t)->setCheckState(0, Qt::Checked);
    }
    // The last group is the videos, whatever the titles.
    QCOMPARE(types->tvFileTypes->topLevelItem(5)->text(0), QString("Videos"));
    // Ticking the type ticked its group.
    bool groupTicked = false;
    for (const auto& g : types->Tree()) groupTicked = groupTicked || (g.Title == "Images" && g.Ticked);
    QVERIFY(groupTicked);
    QVERIFY(types->actClearSelection->isEnabled());
    n->OkClick();
  });
  ok = ShowDeepAnalyseMessage();
  QVERIFY(ok);
  QVERIFY(DeepAnalyseFileTypes.FileChoice == TMasterFileChoice::fcTypes);
  QCOMPARE(DeepAnalyseFileTypes.FileTypes, (TStringDynArray{".JPG"}));
  QVERIFY(CanDeepAnalyseFileBeAdded(".jpg"));
  QVERIFY(!CanDeepAnalyseFileBeAdded(".png"));
  // A cancelled notice leaves the choice alone.
  QTimer::singleShot(0, [] { DeepAnalyseMessage()->reject(); });
  QVERIFY(!ShowDeepAnalyseMessage());
  QCOMPARE(DeepAnalyseFileTypes.FileTypes, (TStringDynArray{".JPG"}));
  DeepAnalyseFileTypes = saved;
}

void AnalyseMasterTest::noticeRefusesAGroupWithoutTypes() {
  TfDeepAnalyseMessage n;
  n.show();
  TfrmMasterFileTypes* types = n.frmMasterFileTypes;
  types->rbFileTypes->setChecked(true);
  types->SetNodeTicked(0, 0, true);
  types->SetNodeTicked(0, 0, false);  // the group stays ticked, no type is
  QVERIFY(types->Tree()[0].Ticked);
  QVERIFY(!types->IsFilesChosen());
  types->InvertSelection();
  QVERIFY(types->IsFilesChosen());
  types->ClearSelection();
  QVERIFY(!types->actClearSelection->isEnabled());
  QVERIFY(types->actSelectAll->isEnabled());
  // Back to all files: a choice again, and the tree is switched off.
  types->rbAllFiles->setChecked(true);
  QVERIFY(types->IsFilesChosen());
  QVERIFY(!types->tvFileTypes->isEnabled());
  QVERIFY(!types->actInvertSelection->isEnabled());
}

QTEST_MAIN(AnalyseMasterTest)
#include "analyse_master_test.moc"
