// The Find Lost Partitions dialog offscreen over a drive list of records (no device is read): its defaults
// for a volume, an empty disk and no disk, the Find button's rule, and a scripted search that reports
// partitions, pumps events and lets the user open a row or stop while it runs.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "foundation/format.h"
#include "foundation/ui/system_icons.h"
#include "tests/support/drives.h"
#include "tests/support/language.h"
#include "tests/support/modal.h"
#include "ui/main/dialogs/disk_size_frame.h"
#include "ui/main/dialogs/find_partitions.h"
#include "ui/main/main_dialogs.h"

namespace {

// Builds a physical-disk record with no device behind it (a path under /memory/) and returns the
// number Drives.Add gives it, so the dialog can be opened over it without reading anything.
int AddDisk(const char* caption, int bytesPerSector, int64_t sectors) {
  TDriveInfo d;
  d.Drive = std::string("/memory/") + caption;
  d.Caption = caption;
  d.DriveTypes = TDriveTypes{TDriveType::dtPhysical};
  d.BytesPerSector = bytesPerSector;
  d.SectorsCount = sectors;
  return Drives.Add(d, false);
}

// Makes a volume record that takes its parent's path and sector size and adds it to the parent's
// Volumes list, which is how the dialog finds a disk's volumes; `found` adds dtFound, the flag the
// search's results carry.
int AddVolume(int disk, TFileSystem fs, int64_t first, int64_t count, bool found = false) {
  const TDriveInfo& parent = Drives.List[static_cast<size_t>(disk)];
  TDriveInfo v;
  v.Drive = parent.Drive;
  // The caption is numbered from Drives.Count() before the add, so with two drives listed the new
  // one is "Volume 2" or "Found 2".
  v.Caption = found ? "Found " + std::to_string(Drives.Count()) : "Volume " + std::to_string(Drives.Count());
  v.DriveTypes = found ? TDriveTypes{TDriveType::dtVolume, TDriveType::dtFound} : TDriveTypes{TDriveType::dtVolume};
  v.BytesPerSector = parent.BytesPerSector;
  v.FileSystem = fs;
  v.FirstSector = first;
  v.SectorsCount = count;
  const int n = Drives.Add(v, false);
  // The parent is looked up again here rather than through `parent`, which was taken before
  // Drives.Add grew the list.
  Drives.List[static_cast<size_t>(disk)].Volumes.push_back(n);
  return n;
}

// qFatal ends the whole run when a named control is absent, so a renamed control fails at once
// instead of through a null pointer.
template <class T>
T* Child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(name);
  if (c == nullptr) qFatal("no control %s", name);
  return c;
}

// Captions of the ticked boxes in FileSystemBoxes() order, the order every expected list below is
// written in.
std::vector<QString> Checked(QWidget* dialog) {
  std::vector<QString> out;
  for (const TFileSystemBox& b : FileSystemBoxes())
    if (Child<QCheckBox>(dialog, b.Name)->isChecked()) out.push_back(b.Caption);
  return out;
}

// Double-clicks the row of a drive in the results list.
void DoubleClickRow(QWidget* dialog, int drive) {
  // Rows are matched on the drive number kept under Qt::UserRole + 1 in column 0; the double-click
  // goes to the viewport at the centre of the row's rectangle, where a user's click would land.
  auto* list = Child<QTreeWidget>(dialog, "lvPartitions");
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = list->topLevelItem(i);
    if (row->data(0, Qt::UserRole + 1).toInt() != drive) continue;
    list->setCurrentItem(row);
    const QRect r = list->visualItemRect(row);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    return;
  }
  qFatal("no row for drive %d", drive);
}

// One recorded call of the partition search; the -1 defaults mark fields never filled.
struct SearchCall {
  int Drive = -1;
  int64_t First = -1;
  int64_t Count = -1;
  TFileSystems Systems;
};

}  // namespace

class FindPartitionsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void volumeChoosesItsDiskRegionAndSystems();
  void diskWithoutVolumesSearchesFatExfatNtfsEverywhere();
  void findNeedsABoxAndADisk();
  void duplicateReportIsOneRefreshedRow();
  void backKeepsTheOptions();
  void cancelAfterSearchReturnsNothingButKeepsDrives();
  void doubleClickDuringSearchAsksFirst();
  void enterOnARowOpensIt();
  void regionCountsTheDisksOwnSectors();
  void tableEntriesOpenTheDialog();

 private:
  // The scripted search: records its arguments, then runs `script` once per step (step number given)
  // with events pumped, while CanSearch stays set, at most `steps` times.
  void Script(int steps, std::function<void(int step)> script);
  // One entry per call of the scripted search; init() empties it.
  std::vector<SearchCall> calls;
  // Set when the script loop finds CanSearch cleared before its steps ran out, i.e. the dialog
  // stopped the search.
  bool stoppedEarly = false;
};

// The texts compared below ("Find", "Back", "25%") are the English ones, so they must be loaded
// before any dialog is built.
void FindPartitionsTest::initTestCase() {
  CreateSharedIcons();
  QVERIFY(testsupport::LoadEnglishTexts());
}

// Each test then builds its own drives from an empty list.
void FindPartitionsTest::init() {
  testsupport::ResetReaderEngine();
  calls.clear();
  stoppedEarly = false;
}

void FindPartitionsTest::cleanup() {
  // Puts the real engine search back, so a script from one test never answers the next test's
  // Find.
  PartitionSearch() = [](int32_t drive, int64_t first, int64_t count, TFileSystems systems) {
    Drives.Find(drive, first, count, systems);
  };
  Drives.CanSearch = false;
  testsupport::ResetReaderEngine();
}

// The search runs inside the Find click, so when mouseClick returns every step has run and the
// test can compare the outcome directly.
void FindPartitionsTest::Script(int steps, std::function<void(int step)> script) {
  PartitionSearch() = [this, steps, script](int32_t drive, int64_t first, int64_t count, TFileSystems systems) {
    calls.push_back({drive, first, count, systems});
    for (int step = 0; step < steps; ++step) {
      // CanSearch is checked before each step: a dialog that stops the search clears it, and the
      // loop then ends early.
      if (!Drives.CanSearch) {
        stoppedEarly = true;
        return;
      }
      script(step);
      // Pumping events between steps lets the dialog repaint, take clicks and show modal questions
      // as it would during a real search.
      QCoreApplication::processEvents();
    }
  };
}

// The disk holds NTFS, FAT32 and a volume with no system; exFAT, ticked by default on an empty
// disk, is expected unticked here.
void FindPartitionsTest::volumeChoosesItsDiskRegionAndSystems() {
  AddDisk("other", 512, 100000);
  const int disk = AddDisk("disk", 512, 400000);
  const int ntfs = AddVolume(disk, TFileSystem::fsNTFS, 2048, 16384);
  AddVolume(disk, TFileSystem::fsFAT32, 18432, 16384);
  AddVolume(disk, TFileSystem::fsUnknown, 34816, 16384);
  TfFindPartitions dialog(ntfs);
  dialog.show();
  auto* drives = Child<QComboBox>(&dialog, "cbDrives");
  // Two entries: only the two physical disks, none of the three volumes.
  QCOMPARE(drives->count(), 2);
  QCOMPARE(drives->currentText(), QString("disk"));
  auto* region = Child<TfrDiskSize>(&dialog, "frDiskSize");
  QVERIFY(!region->FullData());
  QCOMPARE(region->FirstSector(), int64_t{2048});
  QCOMPARE(region->SectorsCount(), int64_t{16384});
  QCOMPARE(Checked(&dialog), (std::vector<QString>{"FAT", "NTFS"}));
  QVERIFY(Child<QPushButton>(&dialog, "btnFind")->isEnabled());
  QCOMPARE(Child<QPushButton>(&dialog, "btnFind")->text(), QString("Find"));
  QCOMPARE(dialog.windowTitle(), QString("Find Lost Partitions"));
}

// No volumes: the region is the whole disk, sector 0 for all 300000 sectors, and the three default
// boxes are ticked.
void FindPartitionsTest::diskWithoutVolumesSearchesFatExfatNtfsEverywhere() {
  AddDisk("first", 512, 100000);
  const int disk = AddDisk("empty", 512, 300000);
  TfFindPartitions dialog(disk);
  dialog.show();
  QCOMPARE(Child<QComboBox>(&dialog, "cbDrives")->currentText(), QString("empty"));
  auto* region = Child<TfrDiskSize>(&dialog, "frDiskSize");
  QVERIFY(region->FullData());
  QCOMPARE(region->FirstSector(), int64_t{0});
  QCOMPARE(region->SectorsCount(), int64_t{300000});
  QCOMPARE(Checked(&dialog), (std::vector<QString>{"FAT", "exFAT", "NTFS"}));

  // A number outside the list chooses the first disk.
  TfFindPartitions other(77);
  other.show();
  QCOMPARE(Child<QComboBox>(&other, "cbDrives")->currentText(), QString("first"));
}

// Every ticked box is unticked by clicking; Find is enabled exactly while at least one box is
// ticked, whichever box it is.
void FindPartitionsTest::findNeedsABoxAndADisk() {
  const int disk = AddDisk("disk", 512, 100000);
  {
    TfFindPartitions dialog(disk);
    dialog.show();
    auto* find = Child<QPushButton>(&dialog, "btnFind");
    QVERIFY(find->isEnabled());
    for (const TFileSystemBox& b : FileSystemBoxes()) {
      auto* box = Child<QCheckBox>(&dialog, b.Name);
      if (box->isChecked()) QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, box->height() / 2));
    }
    QVERIFY(Checked(&dialog).empty());
    QVERIFY(!find->isEnabled());
    auto* hfs = Child<QCheckBox>(&dialog, "cbHFS");
    QTest::mouseClick(hfs, Qt::LeftButton, Qt::NoModifier, QPoint(5, hfs->height() / 2));
    QVERIFY(find->isEnabled());
  }
  // No disk in the list: nothing to choose, nothing enabled.
  testsupport::ResetReaderEngine();
  // -1 after the reset names no drive and the list is empty, so the combo stays empty and all
  // options stay disabled.
  TfFindPartitions dialog(-1);
  dialog.show();
  QCOMPARE(Child<QComboBox>(&dialog, "cbDrives")->count(), 0);
  QVERIFY(!Child<QPushButton>(&dialog, "btnFind")->isEnabled());
  QVERIFY(!Child<QCheckBox>(&dialog, "cbNTFS")->isEnabled());
  QVERIFY(!Child<QWidget>(&dialog, "rbFullData")->isEnabled());
}

// Step 1 reports the first drive a second time after changing its caption: the list keeps two rows
// and row 0 shows the new caption.
void FindPartitionsTest::duplicateReportIsOneRefreshedRow() {
  const int disk = AddDisk("disk", 512, 400000);
  int first = -1, second = -1;
  QString labelDuringSearch, overOne;
  bool progressShown = false;
  TfFindPartitions dialog(disk);
  dialog.show();
  Script(4, [&](int step) {
    if (step == 0) {
      first = AddVolume(disk, TFileSystem::fsNTFS, 2048, 40960, true);
      Drives.OnFound(first);
      Drives.OnFindProgressChanged(0.25);
      labelDuringSearch = Child<QLabel>(&dialog, "lblProgress")->text();
      progressShown = Child<QWidget>(&dialog, "pnProgress")->isVisible();
    } else if (step == 1) {
      second = AddVolume(disk, TFileSystem::fsFAT32, 60000, 40960, true);
      Drives.OnFound(second);
      // The same partition again, with a caption the engine has refreshed meanwhile.
      Drives.List[static_cast<size_t>(first)].Caption = "Found again";
      Drives.OnFound(first);
      // A progress of 1.7 is shown as "100%", so the label never goes past the whole.
      Drives.OnFindProgressChanged(1.7);
      overOne = Child<QLabel>(&dialog, "lblProgress")->text();
    }
  });
  QTest::mouseClick(Child<QPushButton>(&dialog, "btnFind"), Qt::LeftButton);
  QCOMPARE(calls.size(), size_t{1});
  QCOMPARE(calls[0].Drive, disk);
  QCOMPARE(calls[0].First, int64_t{0});
  QCOMPARE(calls[0].Count, int64_t{400000});
  // Three ticked boxes give four systems: the FAT box stands for both FAT16 and FAT32.
  QCOMPARE(calls[0].Systems, (TFileSystems{TFileSystem::fsFAT16, TFileSystem::fsFAT32, TFileSystem::fsExFAT,
                                           TFileSystem::fsNTFS}));
  QCOMPARE(labelDuringSearch, QString("25%"));
  QCOMPARE(overOne, QString("100%"));
  QVERIFY(progressShown);
  auto* list = Child<QTreeWidget>(&dialog, "lvPartitions");
  QCOMPARE(list->topLevelItemCount(), 2);
  QCOMPARE(list->topLevelItem(0)->text(0), QString("Found again"));
  QCOMPARE(list->topLevelItem(0)->text(1), QString("NTFS"));
  // The size column is 40960 sectors × 512 bytes = 20971520 bytes, in FormatSize's form.
  QCOMPARE(list->topLevelItem(0)->text(2), QString::fromStdString(FormatSize(40960LL * 512)));
  QCOMPARE(list->topLevelItem(1)->data(0, Qt::UserRole + 1).toInt(), second);
  QCOMPARE(dialog.Frame(), TFindPartitionFrame::frResults);
  QVERIFY(!Child<QWidget>(&dialog, "pnProgress")->isVisible());
  QCOMPARE(Child<QPushButton>(&dialog, "btnFind")->text(), QString("Back"));
  QCOMPARE(Child<QPushButton>(&dialog, "btnCancel")->text(), QString("Close"));
  // After the search the dialog has cleared CanSearch and unhooked OnFound, so later engine
  // reports cannot reach it.
  QVERIFY(!Drives.CanSearch);
  QVERIFY(!Drives.OnFound);
}

// The volume's exFAT and the UFS box clicked by hand must both survive Back and feed the second
// search.
void FindPartitionsTest::backKeepsTheOptions() {
  AddDisk("first", 512, 100000);
  const int disk = AddDisk("disk", 512, 400000);
  const int volume = AddVolume(disk, TFileSystem::fsExFAT, 4096, 8192);
  Script(1, [](int) {});
  TfFindPartitions dialog(volume);
  dialog.show();
  auto* ufs = Child<QCheckBox>(&dialog, "cbUFS");
  QTest::mouseClick(ufs, Qt::LeftButton, Qt::NoModifier, QPoint(5, ufs->height() / 2));
  auto* find = Child<QPushButton>(&dialog, "btnFind");
  QTest::mouseClick(find, Qt::LeftButton);
  QCOMPARE(dialog.Frame(), TFindPartitionFrame::frResults);
  // The one UFS box gives both fsUFS1 and fsUFS2.
  QCOMPARE(calls.back().Systems, (TFileSystems{TFileSystem::fsExFAT, TFileSystem::fsUFS1, TFileSystem::fsUFS2}));
  QCOMPARE(calls.back().First, int64_t{4096});
  QCOMPARE(calls.back().Count, int64_t{8192});
  QTest::mouseClick(find, Qt::LeftButton);  // Back
  QCOMPARE(dialog.Frame(), TFindPartitionFrame::frOptions);
  QCOMPARE(find->text(), QString("Find"));
  QCOMPARE(Child<QComboBox>(&dialog, "cbDrives")->currentText(), QString("disk"));
  QCOMPARE(Checked(&dialog), (std::vector<QString>{"exFAT", "UFS"}));
  auto* region = Child<TfrDiskSize>(&dialog, "frDiskSize");
  QCOMPARE(region->FirstSector(), int64_t{4096});
  QCOMPARE(region->SectorsCount(), int64_t{8192});
  // A second search runs over the same options.
  QTest::mouseClick(find, Qt::LeftButton);
  QCOMPARE(calls.size(), size_t{2});
  QCOMPARE(calls[1].Systems, calls[0].Systems);
}

// Closing after a search returns -1, yet the drive found during it stays in Drives; it is the one
// added right after `before` was counted.
void FindPartitionsTest::cancelAfterSearchReturnsNothingButKeepsDrives() {
  const int disk = AddDisk("disk", 512, 400000);
  Script(2, [&](int step) {
    if (step == 0) Drives.OnFound(AddVolume(disk, TFileSystem::fsNTFS, 2048, 40960, true));
  });
  const int before = Drives.Count();
  testsupport::WhenModalOpens<TfFindPartitions>([](TfFindPartitions* d) {
    QTest::mouseClick(Child<QPushButton>(d, "btnFind"), Qt::LeftButton);
    QCOMPARE(Child<QTreeWidget>(d, "lvPartitions")->topLevelItemCount(), 1);
    QTest::mouseClick(Child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
  });
  QCOMPARE(ShowFindPartitions(disk), -1);
  QCOMPARE(Drives.Count(), before + 1);
  QVERIFY(Drives.IsFound(before));
  // Esc on the options page closes as well.
  testsupport::WhenModalOpens<TfFindPartitions>([](TfFindPartitions* d) { QTest::keyClick(d, Qt::Key_Escape); });
  QCOMPARE(ShowFindPartitions(disk), -1);
}

// Each question box is answered with `answer`: Cancel first, so the search goes on, then OK, which
// ends it with the double-clicked drive as the result.
void FindPartitionsTest::doubleClickDuringSearchAsksFirst() {
  const int disk = AddDisk("disk", 512, 400000);
  int found = -1;
  int questions = 0;
  bool stillOpenAfterCancel = false;
  QMessageBox::StandardButton answer = QMessageBox::Cancel;
  testsupport::ModalAnswerer<QMessageBox> user([&](QMessageBox* box) {
    ++questions;
    box->button(answer)->click();
  });
  TfFindPartitions* shown = nullptr;
  // 50 steps is only headroom: after the OK at step 2 the CanSearch check before step 3 ends the
  // loop and sets stoppedEarly.
  Script(50, [&](int step) {
    if (step == 0) {
      found = AddVolume(disk, TFileSystem::fsNTFS, 2048, 40960, true);
      Drives.OnFound(found);
    } else if (step == 1) {
      DoubleClickRow(shown, found);  // answered Cancel: the search goes on
      stillOpenAfterCancel = shown->isVisible() && Drives.CanSearch;
    } else if (step == 2) {
      answer = QMessageBox::Ok;
      DoubleClickRow(shown, found);  // answered OK: the search stops, the drive is returned
    }
  });
  testsupport::WhenModalOpens<TfFindPartitions>([&](TfFindPartitions* d) {
    shown = d;
    QTest::mouseClick(Child<QPushButton>(d, "btnFind"), Qt::LeftButton);
  });
  const int opened = ShowFindPartitions(disk);
  QCOMPARE(opened, found);
  // Two double-clicks during the search, two questions.
  QCOMPARE(questions, 2);
  QVERIFY(stillOpenAfterCancel);
  QVERIFY(stoppedEarly);
  QVERIFY(!Drives.CanSearch);
}

// Both drives are reported in one step; row 1 is the second reported, the NTFS drive, which Return
// opens.
void FindPartitionsTest::enterOnARowOpensIt() {
  const int disk = AddDisk("disk", 512, 400000);
  int found = -1;
  // `found` is captured by reference, so the second opening's search adds two more drives and
  // moves `found` to the new NTFS drive, with found - 1 its new FAT32 neighbour.
  Script(1, [&](int) {
    AddVolume(disk, TFileSystem::fsFAT32, 1000, 40960, true);
    found = AddVolume(disk, TFileSystem::fsNTFS, 50000, 40960, true);
    Drives.OnFound(found - 1);
    Drives.OnFound(found);
  });
  testsupport::WhenModalOpens<TfFindPartitions>([&](TfFindPartitions* d) {
    QTest::mouseClick(Child<QPushButton>(d, "btnFind"), Qt::LeftButton);
    auto* list = Child<QTreeWidget>(d, "lvPartitions");
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(1));
    QTest::keyClick(list, Qt::Key_Return);
  });
  const int opened = ShowFindPartitions(disk);
  QCOMPARE(opened, found);
  // A double-click once the search has ended opens the row without a question.
  testsupport::WhenModalOpens<TfFindPartitions>([&](TfFindPartitions* d) {
    QTest::mouseClick(Child<QPushButton>(d, "btnFind"), Qt::LeftButton);
    DoubleClickRow(d, found - 1);
  });
  const int clicked = ShowFindPartitions(disk);
  QCOMPARE(clicked, found - 1);
}

// On a 4096-byte disk the region and the search count the disk's own sectors: 0 and 50000, not
// 50000 × 8 of 512 bytes.
void FindPartitionsTest::regionCountsTheDisksOwnSectors() {
  const int disk = AddDisk("4k", 4096, 50000);
  const int volume = AddVolume(disk, TFileSystem::fsNTFS, 256, 4096);
  Script(1, [](int) {});
  {
    TfFindPartitions dialog(disk);
    dialog.show();
    QCOMPARE(Child<TfrDiskSize>(&dialog, "frDiskSize")->BytesPerSector(), int64_t{4096});
    QTest::mouseClick(Child<QPushButton>(&dialog, "btnFind"), Qt::LeftButton);
    QCOMPARE(calls.back().First, int64_t{0});
    QCOMPARE(calls.back().Count, int64_t{50000});
  }
  TfFindPartitions dialog(volume);
  dialog.show();
  QTest::mouseClick(Child<QPushButton>(&dialog, "btnFind"), Qt::LeftButton);
  QCOMPARE(calls.back().First, int64_t{256});
  QCOMPARE(calls.back().Count, int64_t{4096});
}

// The main dialogs' entry for the search reaches this dialog, and both menu actions that open it
// are reported as available.
void FindPartitionsTest::tableEntriesOpenTheDialog() {
  QVERIFY(bool(MainDialogs().ShowFindPartitions));
  const int disk = AddDisk("disk", 512, 400000);
  testsupport::WhenModalOpens<TfFindPartitions>([](TfFindPartitions* d) { d->reject(); });
  QCOMPARE(MainDialogs().ShowFindPartitions(disk), -1);
  for (const auto& [action, available] : DialogActionsAvailability())
    if (action == "actFindPartitions" || action == "actFoldersFindPartitions") QVERIFY(available);
}

QTEST_MAIN(FindPartitionsTest)
#include "find_partitions_test.moc"
