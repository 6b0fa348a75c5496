// End to end on a real display: a disk made by the real tools (tests/fixtures/partsearch) whose partition
// table is zeroed is mounted at start-up. Ctrl+P opens Find Lost Partitions for it, the engine's search
// lists the lost partitions, and opening the FAT16 one selects it in the main window; Ctrl+N then opens
// Create Virtual Partition over that volume's region and the new drive is selected. The analysis wizard's
// drive page opens both dialogs too. The dialogs are written to build/screens/.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/view_category.h"
#include "ui/main/folder_tree_view.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/dialogs/create_virtual_partition.h"
#include "ui/main/dialogs/disk_size_frame.h"
#include "ui/main/dialogs/find_partitions.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/master_choose_drive.h"
#include "ui/main/wizard/master_pages.h"

namespace {

constexpr int64_t kFAT16 = 2048;

template <class T>
T* Child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(name);
  if (c == nullptr) qFatal("no control %s", name);
  return c;
}

// The drive of a found row in the dialog's list that starts at `first`; nullptr when there is none.
QTreeWidgetItem* RowAt(QWidget* dialog, int64_t first) {
  auto* list = Child<QTreeWidget>(dialog, "lvPartitions");
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const int n = list->topLevelItem(i)->data(0, Qt::UserRole + 1).toInt();
    if (!Drives.IsWrongNumber(n) && Drives.List[static_cast<size_t>(n)].FirstSector == first) return list->topLevelItem(i);
  }
  return nullptr;
}

// Searches with the dialog's options and opens the row at `first` with Enter; false when it was not found.
bool SearchAndOpen(TfFindPartitions* d, int64_t first, const char* optionsShot, const char* resultsShot) {
  if (optionsShot) e2e::TProgramHarness::Screenshot(optionsShot, d);
  QTest::mouseClick(Child<QPushButton>(d, "btnFind"), Qt::LeftButton);
  if (resultsShot) e2e::TProgramHarness::Screenshot(resultsShot, d);
  QTreeWidgetItem* row = RowAt(d, first);
  if (row == nullptr) {
    d->reject();
    return false;
  }
  auto* list = Child<QTreeWidget>(d, "lvPartitions");
  list->setFocus();
  list->setCurrentItem(row);
  QTest::keyClick(list, Qt::Key_Return);
  return true;
}

// The drive of the one item selected in the main window's drives list; -1 otherwise.
int SelectedDrive() {
  const std::vector<int64_t> items = fMain->frFileList->GetSelectedFiles();
  if (ViewCategory != TViewCategory::vcDrives || items.size() != 1 || Files.IsWrongNumber(items.front())) return -1;
  return Files.List[static_cast<size_t>(items.front())].FileInfo.aDriveNumber;
}

}  // namespace

class FindPartitionsE2E : public QObject {
  Q_OBJECT
 private slots:
  void findAndCreateFromTheWindowAndTheWizard();
};

void FindPartitionsE2E::findAndCreateFromTheWindowAndTheWizard() {
  e2e::TProgramHarness program("find-partitions", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n");
  // The fixture disk with its partition table (sector 0) zeroed.
  const std::string image = testsupport::TempDir("find-partitions-e2e") + "/lost.img";
  std::filesystem::copy_file(testsupport::FixtureImage("partsearch/disk.img"), image);
  std::filesystem::permissions(image, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  {
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    const std::string zeros(512, '\0');
    f.write(zeros.data(), 512);
  }
  QVERIFY(program.Start("dsk_file " + image));
  QVERIFY(program.WaitShown());
  fMain->resize(1100, 720);
  fMain->activateWindow();
  int disk = -1;
  QVERIFY(e2e::WaitFor([&] {
    for (int n = 0; n < Drives.Count(); ++n)
      if (Drives.IsPhysical(n) && Drives.List[static_cast<size_t>(n)].Drive == image) disk = n;
    return disk >= 0;
  }));
  // The disk chosen in the drives list, as the user picks it.
  TTreeNode mounted = Folders.GetRootGroupNode(ndMounted);
  QVERIFY(mounted);
  fMain->FolderTreeView()->SetSelected(mounted);
  QVERIFY(e2e::WaitFor([&] { return ViewCategory == TViewCategory::vcDrives && fMain->frFileList->Model()->rowCount() > 0; }));
  fMain->frFileList->SelectDrive(disk);
  QCOMPARE(SelectedDrive(), disk);
  QAction* find = fMain->Action("actFindPartitions");
  QAction* create = fMain->Action("actCreateVirtualPartition");
  QVERIFY(e2e::WaitFor([&] { return find->isEnabled(); }, 10000));
  QCOMPARE(find->shortcut(), QKeySequence("Ctrl+P"));
  QCOMPARE(create->shortcut(), QKeySequence("Ctrl+N"));

  // ---- Ctrl+P: the search finds the lost partitions; the FAT16 one is opened and selected ----
  bool acting = false;
  bool opened = false;
  std::vector<QString> checked;
  int64_t regionCount = -1;
  int rows = -1;
  testsupport::ModalAnswerer<TfFindPartitions> findUser([&](TfFindPartitions* d) {
    if (acting || !d->isVisible()) return;
    acting = true;
    for (const TFileSystemBox& b : FileSystemBoxes())
      if (Child<QCheckBox>(d, b.Name)->isChecked()) checked.push_back(b.Caption);
    regionCount = Child<TfrDiskSize>(d, "frDiskSize")->SectorsCount();
    // The disk's defaults and the two other kinds the fixture holds.
    Child<QCheckBox>(d, "cbHFS")->click();
    Child<QCheckBox>(d, "cbExtX")->click();
    e2e::TProgramHarness::Screenshot("find-partitions-options", d);
    QTest::mouseClick(Child<QPushButton>(d, "btnFind"), Qt::LeftButton);
    e2e::TProgramHarness::Screenshot("find-partitions-results", d);
    rows = Child<QTreeWidget>(d, "lvPartitions")->topLevelItemCount();
    QTest::mouseClick(Child<QPushButton>(d, "btnFind"), Qt::LeftButton);  // Back: the options as they were
    opened = Child<QCheckBox>(d, "cbHFS")->isChecked() && SearchAndOpen(d, kFAT16, nullptr, nullptr);
    acting = false;
  });
  fMain->activateWindow();
  QVERIFY(e2e::WaitFor([] { return QApplication::activeWindow() == fMain; }, 10000));
  QTest::keyClick(fMain, Qt::Key_P, Qt::ControlModifier);
  QVERIFY(e2e::WaitFor([&] { return opened && QApplication::activeModalWidget() == nullptr; }, 120000));
  findUser.Stop();
  QCOMPARE(checked, (std::vector<QString>{"FAT", "exFAT", "NTFS"}));
  QCOMPARE(regionCount, int64_t{237568});
  QCOMPARE(rows, 6);
  int fat = -1;
  for (int n = 0; n < Drives.Count(); ++n)
    if (Drives.IsFound(n) && Drives.List[static_cast<size_t>(n)].FirstSector == kFAT16) fat = n;
  QVERIFY(fat >= 0);
  QVERIFY2(e2e::WaitFor([&] { return SelectedDrive() == fat; }, 10000), "the opened partition is selected");
  e2e::TProgramHarness::Screenshot("find-partitions-selected");

  // ---- Ctrl+N over the selected found volume: its region on its disk becomes a virtual partition ----
  int64_t first = -1, count = -1;
  QString diskCaption;
  bool created = false;
  testsupport::ModalAnswerer<TfCreateVirtualPartition> createUser([&](TfCreateVirtualPartition* d) {
    if (acting || !d->isVisible()) return;
    acting = true;
    first = Child<TfrDiskSize>(d, "frDiskSize")->FirstSector();
    count = Child<TfrDiskSize>(d, "frDiskSize")->SectorsCount();
    diskCaption = Child<QComboBox>(d, "cbDrives")->currentText();
    e2e::TProgramHarness::Screenshot("virtual-partition", d);
    QTest::mouseClick(Child<QPushButton>(d, "btnCreate"), Qt::LeftButton);
    created = true;
    acting = false;
  });
  const int before = Drives.Count();
  QVERIFY(e2e::WaitFor([&] { return create->isEnabled() && create->isVisible(); }, 10000));
  // Without a window manager nothing gives the window the focus back once the dialog has gone.
  fMain->activateWindow();
  QVERIFY(e2e::WaitFor([] { return QApplication::activeWindow() == fMain; }, 10000));
  QTest::keyClick(fMain, Qt::Key_N, Qt::ControlModifier);
  QVERIFY(e2e::WaitFor([&] { return created && QApplication::activeModalWidget() == nullptr; }, 30000));
  createUser.Stop();
  QCOMPARE(first, kFAT16);
  QCOMPARE(count, Drives.List[static_cast<size_t>(fat)].SectorsCount);
  QCOMPARE(diskCaption, QString::fromStdString(Drives.List[static_cast<size_t>(disk)].Caption));
  QCOMPARE(Drives.Count(), before + 1);
  const int virtualDrive = before;
  QVERIFY(Drives.IsVirtual(virtualDrive));
  QCOMPARE(Drives.List[static_cast<size_t>(virtualDrive)].FileSystem, TFileSystem::fsFAT16);
  QVERIFY2(e2e::WaitFor([&] { return SelectedDrive() == virtualDrive; }, 10000), "the new drive is selected");

  // ---- The analysis wizard's drive page: both commands are offered and open the dialogs ----
  int wizardStep = 0;
  int pageFound = -1;
  bool wizardActing = false;
  testsupport::ModalAnswerer<TfFindPartitions> pageFindUser([&](TfFindPartitions* d) {
    if (wizardActing || !d->isVisible()) return;
    wizardActing = true;
    SearchAndOpen(d, 110592, nullptr, nullptr);  // the NTFS volume this time
    wizardActing = false;
  });
  testsupport::ModalAnswerer<TfCreateVirtualPartition> pageCreateUser([&](TfCreateVirtualPartition* d) {
    if (!d->isVisible()) return;
    QTest::keyClick(d, Qt::Key_Escape);  // closing makes nothing
  });
  const int beforeWizard = Drives.Count();
  auto master = [&] {
    TfAnalyseMaster* w = AnalyseMaster();
    if (w == nullptr || !w->isVisible() || acting || QApplication::activeModalWidget() != w) return;
    acting = true;
    if (wizardStep == 0 && w->ActivePage() == mpWelcome) {
      w->NextClick();
    } else if (wizardStep == 0 && w->ActivePage() != mpChooseDrive) {
      w->BackClick();
    } else if (wizardStep == 0) {
      wizardStep = 1;
      TfrmMasterChooseDrive* page = w->frmMasterChooseDrive;
      page->SelectDriveItem(disk);
      page->UpdateActions();
      if (page->actFindPartitions->isEnabled() && page->actCreateVirtualPartition->isEnabled()) {
        wizardStep = 2;
        page->actCreateVirtualPartition->trigger();
        page->actFindPartitions->trigger();
        pageFound = page->ChosenObject().DriveNumber;
        e2e::TProgramHarness::Screenshot("find-partitions-wizard-page", w);
      } else {
        wizardStep = -1;
      }
      w->close();
    }
    acting = false;
  };
  testsupport::ScriptedUser wizardUser(master, 50);
  fMain->activateWindow();
  QVERIFY(e2e::WaitFor([] { return QApplication::activeWindow() == fMain; }, 10000));
  QTimer::singleShot(0, fMain, [] { fMain->Action("actMaster")->trigger(); });
  QVERIFY(e2e::WaitFor([&] { return (wizardStep == 2 || wizardStep == -1) && QApplication::activeModalWidget() == nullptr; },
                       120000));
  wizardUser.Stop();
  pageFindUser.Stop();
  pageCreateUser.Stop();
  QCOMPARE(wizardStep, 2);
  QCOMPARE(Drives.Count(), beforeWizard);  // the NTFS volume was found already; Esc created nothing
  QVERIFY(!Drives.IsWrongNumber(pageFound));
  QCOMPARE(Drives.List[static_cast<size_t>(pageFound)].FirstSector, int64_t{110592});
  QVERIFY(Drives.IsFound(pageFound));

  program.Close();
}

QTEST_MAIN(FindPartitionsE2E)
#include "find_partitions_e2e.moc"
