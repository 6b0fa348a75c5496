// The Create Virtual Partition dialog offscreen over a drive list of records: its defaults for a volume,
// a disk and no disk, the drive Create makes (and the number returned), the ways out that make nothing, and
// the region counted in the sectors of a 4096-byte-sector disk.
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include "engine/core/drives.h"
#include "foundation/ui/system_icons.h"
#include "tests/support/drives.h"
#include "tests/support/language.h"
#include "tests/support/modal.h"
#include "ui/main/dialogs/create_virtual_partition.h"
#include "ui/main/dialogs/disk_size_frame.h"
#include "ui/main/main_dialogs.h"

namespace {

// Adds a physical disk whose path is unique per caption and returns the number Drives.Add gives
// it. The dialog identifies disks by that number.
int AddDisk(const char* caption, int bytesPerSector, int64_t sectors) {
  TDriveInfo d;
  d.Drive = std::string("/memory/") + caption;
  d.Caption = caption;
  d.DriveTypes = TDriveTypes{TDriveType::dtPhysical};
  d.BytesPerSector = bytesPerSector;
  d.SectorsCount = sectors;
  return Drives.Add(d, false);
}

// The volume shares its disk's path and sector size and is listed in the disk's Volumes. That link
// is what lets the dialog find the parent disk from a volume number.
int AddVolume(int disk, int64_t first, int64_t count) {
  TDriveInfo v;
  v.Drive = Drives.List[static_cast<size_t>(disk)].Drive;
  v.Caption = "volume";
  v.DriveTypes = TDriveTypes{TDriveType::dtVolume};
  v.BytesPerSector = Drives.List[static_cast<size_t>(disk)].BytesPerSector;
  v.FileSystem = TFileSystem::fsNTFS;
  v.FirstSector = first;
  v.SectorsCount = count;
  const int n = Drives.Add(v, false);
  Drives.List[static_cast<size_t>(disk)].Volumes.push_back(n);
  return n;
}

// Looks a control up by object name. qFatal stops the run at once, so a renamed control fails
// loudly instead of as a null dereference.
template <class T>
T* Child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(name);
  if (c == nullptr) qFatal("no control %s", name);
  return c;
}

}  // namespace

class CreateVirtualPartitionTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void volumeGivesItsDiskAndRegion();
  void diskGivesPartialContentOverAllOfIt();
  void noDiskLeavesCreateDisabled();
  void createAddsAVirtualVolumeOfTheDisk();
  void waysOutMakeNothing();
  void regionCountsTheDisksOwnSectors();
};

// The shared icons must exist before any dialog is built, and the English texts give the expected
// window title.
void CreateVirtualPartitionTest::initTestCase() {
  CreateSharedIcons();
  QVERIFY(testsupport::LoadEnglishTexts());
}

// The engine is reset both before and after each test, so disks added by one test are not seen by
// the next.
void CreateVirtualPartitionTest::init() { testsupport::ResetReaderEngine(); }
void CreateVirtualPartitionTest::cleanup() { testsupport::ResetReaderEngine(); }

void CreateVirtualPartitionTest::volumeGivesItsDiskAndRegion() {
  // A first disk is added so the target is not the first entry. The combo must follow the drive
  // number, not default to the top item.
  AddDisk("first", 512, 100000);
  const int disk = AddDisk("disk", 512, 400000);
  const int volume = AddVolume(disk, 2048, 16384);
  // Opened with a volume's number, the dialog shows the parent disk and preselects the volume's
  // own sectors 2048 to 2048 + 16384 as a partial region.
  TfCreateVirtualPartition dialog(volume);
  dialog.show();
  QCOMPARE(Child<QComboBox>(&dialog, "cbDrives")->currentText(), QString("disk"));
  QCOMPARE(dialog.SelectedDriveNumber(), disk);
  auto* region = Child<TfrDiskSize>(&dialog, "frDiskSize");
  QVERIFY(!region->FullData());
  QCOMPARE(region->FirstSector(), int64_t{2048});
  QCOMPARE(region->SectorsCount(), int64_t{16384});
  QCOMPARE(dialog.windowTitle(), QString("Create Virtual Partition"));
  QVERIFY(Child<QPushButton>(&dialog, "btnCreate")->isEnabled());
}

void CreateVirtualPartitionTest::diskGivesPartialContentOverAllOfIt() {
  AddDisk("first", 512, 100000);
  const int disk = AddDisk("disk", 512, 400000);
  // Opened with a disk's number, the region still starts as partial content, from sector 0 over
  // all 400,000 sectors.
  TfCreateVirtualPartition dialog(disk);
  dialog.show();
  QCOMPARE(Child<QComboBox>(&dialog, "cbDrives")->currentText(), QString("disk"));
  auto* region = Child<TfrDiskSize>(&dialog, "frDiskSize");
  QVERIFY(!region->FullData());
  QCOMPARE(region->FirstSector(), int64_t{0});
  QCOMPARE(region->SectorsCount(), int64_t{400000});
}

void CreateVirtualPartitionTest::noDiskLeavesCreateDisabled() {
  // With -1 no drive is chosen: the combo is empty and neither Create nor the start field can be
  // used.
  TfCreateVirtualPartition dialog(-1);
  dialog.show();
  QCOMPARE(Child<QComboBox>(&dialog, "cbDrives")->count(), 0);
  QVERIFY(!Child<QPushButton>(&dialog, "btnCreate")->isEnabled());
  QVERIFY(!Child<QWidget>(&dialog, "edStart")->isEnabled());
}

void CreateVirtualPartitionTest::createAddsAVirtualVolumeOfTheDisk() {
  const int disk = AddDisk("disk", 512, 400000);
  const int volume = AddVolume(disk, 2048, 16384);
  // The new drive is appended, so its number must equal the count before creation.
  const int before = Drives.Count();
  testsupport::WhenModalOpens<TfCreateVirtualPartition>(
      [](TfCreateVirtualPartition* d) { QTest::mouseClick(Child<QPushButton>(d, "btnCreate"), Qt::LeftButton); });
  const int created = ShowCreateVirtualPartition(volume);
  QCOMPARE(created, before);
  QCOMPARE(Drives.Count(), before + 1);
  const TDriveInfo& v = Drives.List[static_cast<size_t>(created)];
  // The copy is a volume and virtual but not physical, even though it was made over a disk.
  QVERIFY(v.DriveTypes.Has(TDriveType::dtVolume));
  QVERIFY(v.DriveTypes.Has(TDriveType::dtVirtual));
  QVERIFY(!v.DriveTypes.Has(TDriveType::dtPhysical));
  QCOMPARE(v.FirstSector, int64_t{2048});
  QCOMPARE(v.SectorsCount, int64_t{16384});
  // The new virtual volume is also registered under its disk, as the last entry of Volumes.
  QCOMPARE(Drives.List[static_cast<size_t>(disk)].Volumes.back(), created);
  // The main window's table reaches the same dialog.
  QVERIFY(bool(MainDialogs().ShowCreateVirtualPartition));
}

void CreateVirtualPartitionTest::waysOutMakeNothing() {
  const int disk = AddDisk("disk", 512, 400000);
  const int before = Drives.Count();
  // There are three ways out: the Cancel button, the Escape key and closing the window. Each must
  // return -1 and leave the drive list untouched.
  const std::vector<std::function<void(TfCreateVirtualPartition*)>> ways = {
      [](TfCreateVirtualPartition* d) { QTest::mouseClick(Child<QPushButton>(d, "btnCancel"), Qt::LeftButton); },
      [](TfCreateVirtualPartition* d) { QTest::keyClick(d, Qt::Key_Escape); },
      [](TfCreateVirtualPartition* d) { d->close(); },
  };
  for (const auto& way : ways) {
    // The callback is armed again on every pass, since each call opens a fresh modal dialog.
    testsupport::WhenModalOpens<TfCreateVirtualPartition>(way);
    QCOMPARE(ShowCreateVirtualPartition(disk), -1);
    QCOMPARE(Drives.Count(), before);
    QVERIFY(Drives.List[static_cast<size_t>(disk)].Volumes.empty());
  }
}

void CreateVirtualPartitionTest::regionCountsTheDisksOwnSectors() {
  // 50,000 sectors of 4096 bytes: the whole disk is 50,000 of its sectors, not 400,000 sectors of 512.
  const int disk = AddDisk("4k", 4096, 50000);
  const int volume = AddVolume(disk, 256, 4096);
  testsupport::WhenModalOpens<TfCreateVirtualPartition>([](TfCreateVirtualPartition* d) {
    // The region works in the disk's 4096-byte sectors rather than a fixed 512.
    QCOMPARE(Child<TfrDiskSize>(d, "frDiskSize")->BytesPerSector(), int64_t{4096});
    QTest::mouseClick(Child<QPushButton>(d, "btnCreate"), Qt::LeftButton);
  });
  // The whole disk gives sectors 0 to 50,000. Counted in 512-byte sectors it would have come out
  // as 400,000.
  const int whole = ShowCreateVirtualPartition(disk);
  QVERIFY(!Drives.IsWrongNumber(whole));
  QCOMPARE(Drives.List[static_cast<size_t>(whole)].FirstSector, int64_t{0});
  QCOMPARE(Drives.List[static_cast<size_t>(whole)].SectorsCount, int64_t{50000});
  testsupport::WhenModalOpens<TfCreateVirtualPartition>(
      [](TfCreateVirtualPartition* d) { QTest::mouseClick(Child<QPushButton>(d, "btnCreate"), Qt::LeftButton); });
  // The volume's 256 and 4096 are kept as they are, in the disk's own 4K sectors, with no
  // rescaling.
  const int same = ShowCreateVirtualPartition(volume);
  QVERIFY(!Drives.IsWrongNumber(same));
  QCOMPARE(Drives.List[static_cast<size_t>(same)].FirstSector, int64_t{256});
  QCOMPARE(Drives.List[static_cast<size_t>(same)].SectorsCount, int64_t{4096});
}

QTEST_MAIN(CreateVirtualPartitionTest)
#include "create_virtual_partition_test.moc"
