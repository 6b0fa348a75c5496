// End to end on a real display: the status bar describes what is selected in the real window. The MBR
// fixture is dropped onto the file list; the computer node shows the user, the system and the processor
// written into the fake system root; its first FAT16 partition shows its usage bar, free space, size and
// file system; two entries of its ext4 partition with different times show the range of their times, and
// one selected file gives the status bar its icon; a deep scan of the carving fixture shows the found-files
// counter rising while it runs. Each is written to build/screens/status-*.png.
#include <QLabel>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <algorithm>
#include <fstream>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/system_info.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/ui/drawing.h"
#include "foundation/ui/list_view.h"
#include "foundation/ui/system_icons.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/file_list_model.h"
#include "ui/main/frames/status_bar.h"
#include "ui/main/frames/status_description.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/deep_analyse_message.h"
#include "ui/main/wizard/master_analyse_type.h"
#include "ui/main/wizard/master_pages.h"

using namespace e2e;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

TfrStatusBar* Bar() { return fMain->frStatusBar; }

// Every filled row of the grid as "caption|value", for comparisons and failure messages.
QStringList Grid() {
  QStringList rows;
  for (int n = 0; n < Bar()->ItemsCount(); ++n) {
    const TfrStatusBar::TRow r = Bar()->GetInfoRow(n);
    rows << (r.Caption ? r.Caption->text() : QString()) + "|" + (r.Value ? r.Value->text() : QString());
  }
  return rows;
}

bool GridHasValue(const QString& value) {
  for (const QString& row : Grid())
    if (row.section('|', 1) == value) return true;
  return false;
}

bool GridContains(const QString& text) { return Grid().join("\n").contains(text); }

// The tree node of the root folder of the image's volume that starts at `firstSector`.
QTreeWidgetItem* VolumeNode(QTreeWidget* tree, const std::string& image, int64_t firstSector) {
  QTreeWidgetItem* found = nullptr;
  ForEachNode(tree, [&](QTreeWidgetItem* item) {
    const int data = item->data(0, TQtTreeView::kDataRole).toInt();
    if (found != nullptr || Files.IsWrongNumber(data) || !Files.IsRootDir(data)) return;
    const int drive = Files.List[static_cast<size_t>(data)].FileInfo.aDriveNumber;
    if (Drives.IsWrongNumber(drive)) return;
    const TDriveInfo& d = Drives.List[static_cast<size_t>(drive)];
    if (d.Drive == image && d.FirstSector == firstSector && !Drives.IsPhysical(drive)) found = item;
  });
  return found;
}

int DriveOf(QTreeWidgetItem* node) {
  return Files.List[static_cast<size_t>(node->data(0, TQtTreeView::kDataRole).toInt())].FileInfo.aDriveNumber;
}

// Opens the node as the user does (expanding it runs the analysis wizard, whose pages the scripted user
// steps through with a fast scan) and selects it.
bool AnalyseAndSelect(QTreeWidget* tree, QTreeWidgetItem* node) {
  const int drive = DriveOf(node);
  testsupport::ScriptedUser wizardUser(
      [] {
        TfAnalyseMaster* w = AnalyseMaster();
        if (!w || !w->isVisible() || w->IsRunning()) return;
        if (w->ActivePage() == mpAnalyseType) w->frmMasterAnalyseType->rbFast->setChecked(true);
        if (w->ActivePage() == mpAnalyseType || w->ActivePage() == mpFinish) w->NextClick();
      },
      50);
  node->setExpanded(true);
  const bool analysed = WaitFor(
      [&] {
        return Drives.List[static_cast<size_t>(drive)].Analysed != TAnalyseInformation::aiNone &&
               AnalyseMaster() == nullptr && !CanAnalyse;
      },
      60000);
  wizardUser.Stop();
  tree->setCurrentItem(node);
  return analysed;
}

}  // namespace

class StatusDescriptionE2E : public QObject {
  Q_OBJECT
 private slots:
  void describesTheSelectionAndTheRunningScan();
};

void StatusDescriptionE2E::describesTheSelectionAndTheRunningScan() {
  TProgramHarness harness("status-description", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n");
  // The system the computer node describes comes from the fake system root.
  std::filesystem::create_directories(harness.SystemRoot + "/etc");
  std::filesystem::create_directories(harness.SystemRoot + "/proc");
  std::ofstream(harness.SystemRoot + "/etc/os-release") << "NAME=\"Kestrova Test Linux\"\n"
                                                         << "PRETTY_NAME=\"Kestrova Test Linux 9 (e2e)\"\n";
  std::ofstream(harness.SystemRoot + "/proc/cpuinfo") << "processor\t: 0\n"
                                                        << "model name\t: Kestrova E2E CPU @ 3.21GHz\n\n";
  QVERIFY(harness.Start());
  QVERIFY(harness.WaitShown());
  fMain->resize(1280, 760);
  fMain->activateWindow();
  TfrFileList* list = fMain->frFileList;
  QTreeWidget* tree = fMain->tvFolders;
  list->AskQuestion = [](const QString&) { return true; };

  // The computer node: its caption, the computer's name, the user, the system, the processor and memory.
  QTreeWidgetItem* computer = FindNodeByData(tree, ndMyComputer);
  QVERIFY(computer != nullptr);
  tree->setCurrentItem(computer);
  list->ListView()->clearSelection();
  QVERIFY2(WaitFor([&] { return GridContains("Kestrova E2E CPU @ 3.21GHz"); }, 10000), qPrintable(Grid().join("\n")));
  QVERIFY2(GridContains("Kestrova Test Linux 9 (e2e)"), qPrintable(Grid().join("\n")));
  QVERIFY2(GridContains(Q(GetLocalUserName())), qPrintable(Grid().join("\n")));
  const QString memory = Q(FormatSize(static_cast<int64_t>(SystemInfo.iRamSize), kSizeRounded));
  QVERIFY2(GridContains(memory), qPrintable(Grid().join("\n")));
  QTest::qWait(100);
  QVERIFY(TProgramHarness::Screenshot("status-computer"));

  // The MBR image and its first FAT16 partition.
  const std::string image = testsupport::FixtureImage("partitions/mbr.img");
  QVERIFY(!image.empty());
  list->DropFiles({Q(image)});
  QTreeWidgetItem* fat = nullptr;
  QVERIFY(WaitFor([&] { return (fat = VolumeNode(tree, image, 2048)) != nullptr; }));
  const int fatDrive = DriveOf(fat);
  QCOMPARE(Drives.List[static_cast<size_t>(fatDrive)].FileSystem, TFileSystem::fsFAT16);
  QVERIFY(AnalyseAndSelect(tree, fat));
  list->ListView()->clearSelection();
  const TDriveInfo& fatInfo = Drives.List[static_cast<size_t>(fatDrive)];
  const int64_t size = Drives.GetSize(fatDrive, false);
  QVERIFY(fatInfo.aFreeSize > 0 && fatInfo.aFreeSize < size);
  QVERIFY2(WaitFor([&] { return GridHasValue(Q(FormatSize(fatInfo.aFreeSize))); }, 10000),
           qPrintable(Grid().join("\n")));
  QVERIFY2(GridHasValue(Q(FormatSize(size))), qPrintable(Grid().join("\n")));
  QVERIFY2(GridHasValue(Q(Drives.GetSystemNameBySystem(fatDrive, true))), qPrintable(Grid().join("\n")));
  bool usageBar = false;
  for (int n = 0; n < Bar()->ItemsCount(); ++n)
    if (QLabel* bar = Bar()->GetInfoRow(n).UsageBar; bar != nullptr && bar->isVisible()) usageBar = true;
  QVERIFY(usageBar);
  QTest::qWait(100);
  QVERIFY(TProgramHarness::Screenshot("status-drive"));

  // Two entries of the ext4 partition, lost+found (made by mke2fs at its fixed time) and hello.txt (copied
  // with its own time): the modified times as a range.
  QTreeWidgetItem* ext4 = VolumeNode(tree, image, 18432);
  QVERIFY(ext4 != nullptr);
  QVERIFY(AnalyseAndSelect(tree, ext4));
  QVERIFY(WaitFor([&] { return RowNamed(list, "lost+found") >= 0 && RowNamed(list, "hello.txt") >= 0; }));
  const int lostRow = RowNamed(list, "lost+found"), helloRow = RowNamed(list, "hello.txt");
  const int64_t lost = list->Model()->FileNumberAt(lostRow), hello = list->Model()->FileNumberAt(helloRow);
  TDateTime early = Files.List[static_cast<size_t>(lost)].FileInfo.TimeStamp.dtModified;
  TDateTime late = Files.List[static_cast<size_t>(hello)].FileInfo.TimeStamp.dtModified;
  if (late < early) std::swap(early, late);
  const QString earlyText = Q(FormatFileDateTime(early, "ddddd t")), lateText = Q(FormatFileDateTime(late, "ddddd t"));
  QVERIFY2(!earlyText.isEmpty() && earlyText != lateText, qPrintable(earlyText + " / " + lateText));
  // One selected file gives the status bar its icon.
  list->ListView()->setFocus();
  list->SelectItem(static_cast<int>(hello));
  QVERIFY(WaitFor([&] { return GridHasValue(Q(FormatSize(Files.List[static_cast<size_t>(hello)].FileInfo.aSize))); }));
  const int helloIcon = list->Model()->index(helloRow, 0).data(ImageIndexRole).toInt();
  QVERIFY(helloIcon >= 0);
  const QImage expectedIcon = ImageListIconToPicture(frGeneral().ilFiles48, helloIcon);
  QVERIFY(WaitFor([&] { return Bar()->imgIcon->pixmap().toImage() == expectedIcon; }, 5000));
  auto* selection = list->ListView()->selectionModel();
  selection->select(list->Model()->index(lostRow, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const QString range = earlyText + " - " + lateText;
  QVERIFY2(WaitFor([&] { return GridHasValue(range); }, 10000), qPrintable(range + "\n" + Grid().join("\n")));
  QVERIFY2(GridContains(Q(FormatLanguageText(lang::StatusBar[30], {FormatNumber(2)}))), qPrintable(Grid().join("\n")));
  QTest::qWait(100);
  QVERIFY(TProgramHarness::Screenshot("status-files"));

  // A deep scan of the carving fixture: the grid names the drive and counts the files found as it runs.
  const std::string carving = testsupport::FixtureImage("carving/carving.img");
  QVERIFY(!carving.empty());
  const int disk = Mount(Drives, carving, true);
  QVERIFY(disk >= 0);
  QVERIFY(WaitFor([&] { return Folders.GetRootNode(disk) != nullptr; }));
  {
    testsupport::ScriptedUser fastScan(
        [] {
          TfAnalyseMaster* w = AnalyseMaster();
          if (!w || !w->isVisible() || w->IsRunning()) return;
          if (w->ActivePage() == mpAnalyseType) w->frmMasterAnalyseType->rbFast->setChecked(true);
          if (w->ActivePage() == mpAnalyseType || w->ActivePage() == mpFinish) w->NextClick();
        },
        50);
    fMain->Analyse(fMain->FolderTreeView()->Data(Folders.GetRootNode(disk)), false, true, true, nullptr, false);
  }
  QVERIFY(!CanAnalyse);
  Files.AddDeepAnalyseDir(disk, true);
  int deepFolder = -1;
  for (size_t i = 0; i < Files.List.size(); ++i)
    if (Files.List[i].FileInfo.aDriveNumber == disk && Files.IsDeepAnalyse(Files.List[i].FileInfo)) deepFolder = int(i);
  QVERIFY(deepFolder >= 0);
  testsupport::ScriptedUser notice(
      [] {
        if (TfDeepAnalyseMessage* n = DeepAnalyseMessage(); n && n->isVisible()) n->OkClick();
      },
      50);
  const QString analysing = Q(FormatLanguageText(lang::StatusBar[1], {Drives.List[static_cast<size_t>(disk)].Caption}));
  // Each new count is given the time the hint timer needs to write it, so every step can be seen.
  std::vector<int64_t> shown;
  bool shot = false, nameSeen = false;
  const auto pump = PumpEventsHook;
  PumpEventsHook = [&] {
    if (pump) pump();
    if (!Bar()->Analysing() || Bar()->ItemsCount() < 2) return;
    if (Bar()->GetInfoRow(0).Caption->text() == analysing) nameSeen = true;
    const int64_t found = Files.FoundCount;
    if (found <= 0 || (!shown.empty() && shown.back() >= found)) return;
    const QString counter = Q(FoundFilesRow(found).Caption);
    if (WaitFor([&] { return Bar()->GetInfoRow(1).Caption->text() == counter; }, 2000)) shown.push_back(found);
    if (!shot && shown.size() >= 3) shot = TProgramHarness::Screenshot("status-analysing");
  };
  fMain->Analyse(deepFolder, false, true, false, nullptr, false);
  PumpEventsHook = pump;
  notice.Stop();
  QVERIFY(!CanAnalyse);
  QVERIFY(nameSeen);
  QVERIFY2(shown.size() >= 3, qPrintable(QString::number(shown.size())));
  QVERIFY(std::is_sorted(shown.begin(), shown.end()));
  QVERIFY(shot);
  harness.Close();
}

QTEST_MAIN(StatusDescriptionE2E)
#include "status_description_e2e.moc"
