// The Properties dialog on fake drive records: the entry (one dialog, the clock), page sets and captions,
// the width rule, the drive, physical-disk and system pages, Reset and the commit on OK.
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>
#include <stdexcept>

#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/system_info.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "tests/support/modal.h"
#include "ui/main/properties/properties_dialog.h"

using P = TPropertiesPage;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Looks up a child control by its object name. A missing name aborts the whole run through qFatal
// rather than handing a null pointer to the caller, so a renamed control stops every test that
// uses it.
template <class T>
T* W(QWidget* dialog, const char* name) {
  T* w = dialog->findChild<T*>(name);
  if (w == nullptr) qFatal("no control %s", name);
  return w;
}
QString Text(QWidget* d, const char* name) { return W<QLineEdit>(d, name)->text(); }
// Uses isHidden rather than isVisible. A control on a tab that is not current still counts as
// shown, unless the page itself hid it.
bool Shown(QWidget* d, const char* name) { return !W<QWidget>(d, name)->isHidden(); }

// A physical disk of 196,608 sectors of 512 bytes (96 MiB). Its defaults equal its current values,
// so Reset changes nothing until a test alters the record. The serial is read back by
// physicalDiskPages; severalParentDisks passes an empty one.
TDriveInfo Disk(const std::string& caption, const std::string& serial = "S123") {
  TDriveInfo d;
  d.Caption = caption;
  d.VolumeName = caption;
  d.DriveTypes = TDriveTypes{TDriveType::dtPhysical};
  d.BytesPerSector = 512;
  d.SectorsCount = 196608;
  d.Serial = serial;
  d.DefaultBytesPerSector = 512;
  d.DefaultSectorsCount = 196608;
  return d;
}

// A FAT16 partition at sector 2048 of 16,384 sectors, as the engine found it (its defaults the same).
TDriveInfo Volume(const std::string& caption) {
  TDriveInfo d;
  d.Caption = caption;
  d.VolumeName = caption;
  d.DriveTypes = TDriveTypes{TDriveType::dtVolume};
  d.FileSystem = TFileSystem::fsFAT16;
  d.FirstSector = 2048;
  d.SectorsCount = 16384;
  d.BytesPerSector = 512;
  d.FATInfo.SectorsPerCluster = 4;
  // 4 MiB free out of the 16,384 × 512 = 8 MiB volume. The cluster is 4 × 512 = 2,048 bytes.
  d.aFreeSize = 4 * 1024 * 1024;
  d.DefaultSystem = TFileSystem::fsFAT16;
  d.DefaultFirstSector = 2048;
  d.DefaultSectorsCount = 16384;
  d.DefaultBytesPerSector = 512;
  d.DefaultSectorsPerCluster = 4;
  return d;
}

// Appends to the process-wide drive list and returns the new index. That index is what DriveInfo
// requests and the disks' Volumes lists refer to.
int Add(const TDriveInfo& d) {
  Drives.List.push_back(d);
  return Drives.Count() - 1;
}

// A request for the drive page of one list entry, chosen by index.
TPropertiesInfo DriveInfo(int number) {
  TPropertiesInfo info;
  info.PropertiesObject = TPropertiesObject::poDrive;
  info.DriveNumber = number;
  return info;
}

// A page of a later kind, standing in for the file, RAID, details and streams pages.
class StubPage : public TPropertiesPageBase {
 public:
  // Captures the caption, the pages to append and whether Commit should throw. The dialog
  // reference goes to the base class as dialog_.
  StubPage(TfProperties& dialog, QString caption, std::vector<P> append, bool failCommit)
      : TPropertiesPageBase(dialog), caption_(std::move(caption)), append_(std::move(append)), fail_(failCommit) {}
  QWidget* Widget() override { return &widget_; }
  // Sets the caption first and then appends the follow-on pages. This lets a test check that
  // filling one page can grow the page set, as the file page does with details and streams.
  void Fill() override {
    dialog_.AddCaption(caption_);
    for (P p : append_) dialog_.AppendPage(p);
  }
  // Throws when built to fail, so a test can check that nothing reaches the records after a page
  // fails half-way through OK. Otherwise it writes nothing.
  void Commit(TPropertiesCommit& commit) override {
    if (fail_) throw std::runtime_error("commit failed half-way");
    (void)commit;
  }

 private:
  // The stub's empty page body, owned by the stub and returned by Widget.
  QWidget widget_;
  QString caption_;
  std::vector<P> append_;
  bool fail_;
};

// The factory lambda captures everything by value because it outlives this call. cleanup
// unregisters it by registering nullptr for the same kind.
void RegisterStub(P kind, const QString& caption, std::vector<P> append = {}, bool failCommit = false) {
  RegisterPropertiesPage(kind, [=](TfProperties& d) {
    return std::make_unique<StubPage>(d, caption, append, failCommit);
  });
}

}  // namespace

// Runs the dialog against fake drive records and replaced hooks. The members record what the
// dialog did to the clock and which warnings it raised.
class PropertiesDialogTest : public QObject {
  Q_OBJECT
  int pauses_ = 0;
  int continues_ = 0;
  // The clock hooks push "pause" and "continue" here in call order, so tests can check both the
  // count and the sequence.
  std::vector<std::string> clock_;
  // Texts passed to the Warn service, one entry per warning.
  QStringList warnings_;
  // Returned by the IsAnalysing service. Tests set it to simulate an analysis running while the
  // dialog is open.
  bool analysing_ = false;

 private slots:
  // Runs once for the whole class. The language file supplies every caption compared below. The
  // grouped numbers the tests expect, such as "2,048", rely on the default format settings.
  void initTestCase() {
    QVERIFY(LoadLanguageFileFrom(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", "English"));
    SetFormatSettings(TFormatSettings{});
    // Fixed system values that systemPage reads back from its labels and boxes.
    TSystemInfo info;
    info.sComputerName = "workstation";
    info.sUserName = "alice";
    info.sOSName = "Debian GNU/Linux 12 (bookworm)";
    StoreSystemInfo(info);
  }

  // Drives, the clock hooks and the services are global. Each is reset before every test so one
  // test's records, counters or analysis flag cannot leak into the next.
  void init() {
    Drives.List.clear();
    pauses_ = continues_ = 0;
    clock_.clear();
    warnings_.clear();
    analysing_ = false;
    OnTimePause = [this] {
      ++pauses_;
      clock_.push_back("pause");
    };
    OnTimeContinue = [this] {
      ++continues_;
      clock_.push_back("continue");
    };
    // GetDriveInfo does nothing, so the dialog never refreshes the fake records behind a test's
    // back. GetSize is sectors × bytes per sector, for example 16,384 × 512 = 8,388,608.
    TPropertiesServices& s = PropertiesServices();
    s.IsAnalysing = [this] { return analysing_; };
    s.Warn = [this](const QString& text) { warnings_ << text; };
    s.ShowHelp = nullptr;
    s.GetDriveInfo = [](TDriveInfo*) {};
    s.GetSize = [](TDriveInfo* d) { return d->SectorsCount * d->BytesPerSector; };
  }

  // The hooks capture this, so they are cleared after each test. Re-registering nullptr for the
  // four later page kinds removes any stubs, so later tests see the default page sets.
  void cleanup() {
    Drives.List.clear();
    OnTimePause = nullptr;
    OnTimeContinue = nullptr;
    for (P p : {P::tsFile, P::tsRaid, P::tsDetails, P::tsADS}) RegisterPropertiesPage(p, nullptr);
  }

  // ---- Entry ----

  void okWritesAndPausesTheClockOnce() {
    // Runs the dialog through ShowProperties with its modal loop. The callback passed to
    // WhenModalOpens does the clicking while the loop is running.
    const int disk = Add(Disk("Disk 0"));
    const int vol = Add(Volume("Vol A"));
    Drives.List[disk].Volumes = {vol};
    bool second = true;
    // -1 marks that the callback never ran.
    int pausesInside = -1;
    testsupport::WhenModalOpens<TfProperties>([&](TfProperties* d) {
      pausesInside = pauses_;
      // A second dialog is refused at once, without touching the clock.
      second = ShowProperties(DriveInfo(vol), true);
      QVERIFY(PropertiesDialog() == d);
      // The text uses a grouping comma. The commit parses it as 2,049.
      W<QLineEdit>(d, "edHardFirstSector")->setText("2,049");
      d->OkButton()->click();
    });
    // The outer call returns true because OK wrote a change. Only then are the values the callback
    // captured checked.
    QVERIFY(ShowProperties(DriveInfo(vol), true));
    QVERIFY(!second);
    QCOMPARE(pausesInside, 1);
    // Exactly one pause and one continue, so the refused nested call added neither.
    QVERIFY(clock_ == (std::vector<std::string>{"pause", "continue"}));
    QCOMPARE(Drives.List[vol].FirstSector, int64_t{2049});
    QVERIFY(PropertiesDialog() == nullptr);
  }

  // Three failing requests. A drive number of -1, a file number that matches no file, and object
  // kind 9, which is outside the listed kinds.
  void failuresCloseCancelledWithTheClockResumed_data() {
    QTest::addColumn<int>("object");
    QTest::addColumn<int>("number");
    QTest::newRow("drive missing") << static_cast<int>(TPropertiesObject::poDrive) << -1;
    QTest::newRow("file number wrong") << static_cast<int>(TPropertiesObject::poFile) << 12345;
    QTest::newRow("unknown kind") << 9 << 0;
  }
  // Each failing request must still pause and then resume the clock, return false and leave no
  // open dialog behind.
  void failuresCloseCancelledWithTheClockResumed() {
    QFETCH(int, object);
    QFETCH(int, number);
    Add(Volume("Vol A"));
    TPropertiesInfo info;
    info.PropertiesObject = static_cast<TPropertiesObject>(object);
    info.DriveNumber = number;
    // Both numbers are set, so each row fails on the field its own kind reads.
    info.FileNumber = number;
    QVERIFY(!ShowProperties(info, true));
    QVERIFY(clock_ == (std::vector<std::string>{"pause", "continue"}));
    QVERIFY(PropertiesDialog() == nullptr);
  }

  // Two runs on one volume. The first opens read-only (second argument false), the second is
  // editable but cancelled. Neither may return true or change the record.
  void cancelAndReadOnlyReturnFalse() {
    const int vol = Add(Volume("Vol A"));
    const TDriveInfo before = Drives.List[vol];
    // Without editing the twins show the values and OK acts as Cancel.
    testsupport::WhenModalOpens<TfProperties>([&](TfProperties* d) {
      QVERIFY(!Shown(d, "edHardFirstSector"));
      QVERIFY(Shown(d, "edHardFirstSectorReadOnly"));
      QVERIFY(!Shown(d, "cbHardFileSystem"));
      QCOMPARE(Text(d, "edHardFileSystemReadOnly"), QString("FAT16"));
      QCOMPARE(Text(d, "edHardSectorsPerClusterReadOnly"), QString("4"));
      QVERIFY(!Shown(d, "cbHardSectorsPerCluster"));
      QVERIFY(d->ResetButton()->isHidden());
      // Text typed into the hidden editable twin. In read-only mode OK still returns false and
      // this value is not written.
      W<QLineEdit>(d, "edHardFirstSector")->setText("7");
      d->OkButton()->click();
    });
    QVERIFY(!ShowProperties(DriveInfo(vol), false));
    QCOMPARE(Drives.List[vol].FirstSector, before.FirstSector);
    testsupport::WhenModalOpens<TfProperties>([&](TfProperties* d) {
      W<QLineEdit>(d, "edHardFirstSector")->setText("7");
      d->CancelButton()->click();
    });
    QVERIFY(!ShowProperties(DriveInfo(vol), true));
    QCOMPARE(Drives.List[vol].FirstSector, before.FirstSector);
    // Two ShowProperties calls, each pausing and resuming the clock exactly once.
    QCOMPARE(pauses_, 2);
    QCOMPARE(continues_, 2);
  }

  // ---- Pages, captions, width ----

  void volumeOnDiskWithRaidPagesAndCaptions() {
    // A RAID volume on a disk. The page order is drive, RAID, physical disk, system, with the RAID
    // page coming from a stub.
    RegisterStub(P::tsRaid, "RAID caption");
    const int disk = Add(Disk("Disk 0"));
    TDriveInfo v = Volume("Vol R");
    v.DriveTypes.Include(TDriveType::dtRaid);
    const int vol = Add(v);
    Drives.List[disk].Volumes = {vol};
    TfProperties d(DriveInfo(vol), true);
    d.show();
    QVERIFY(d.ShownPages() == (std::vector<P>{P::tsHardDrive, P::tsRaid, P::tsPhysicalDrive, P::tsSystem}));
    QTabWidget* tabs = d.PageControl();
    QCOMPARE(tabs->count(), 4);
    // Tab texts come from the language tables, or the fixed "RAID". The window title instead
    // follows the caption the active page set during Fill.
    QCOMPARE(tabs->tabText(0), Q(lang::s_Properties[1]));
    QCOMPARE(tabs->tabText(1), QString("RAID"));
    QCOMPARE(tabs->tabText(2), Q(lang::s_Properties[48]));
    QCOMPARE(tabs->tabText(3), Q(lang::s_Properties[47]));
    const QStringList titles{"Properties of Vol R", "RAID caption", "Properties of Disk 0", "System properties"};
    for (int i = 0; i < 4; ++i) {
      tabs->setCurrentIndex(i);
      QCOMPARE(d.windowTitle(), titles[i]);
      // Reset is enabled on every page except the system page, at index 3.
      QCOMPARE(d.ResetButton()->isEnabled(), i != 3);
    }
    // Going back to the first tab restores its own caption, not the last one set.
    tabs->setCurrentIndex(0);
    QCOMPARE(d.windowTitle(), titles[0]);
  }

  // A disk opens on its own page plus the system page. The tab is captioned with the entry the
  // drive page uses.
  void physicalDiskPages() {
    const int disk = Add(Disk("Disk 0"));
    const int vol = Add(Volume("Vol A"));
    Drives.List[disk].Volumes = {vol};
    TDriveInfo hidden = Volume("Hidden");
    hidden.DriveTypes.Include(TDriveType::dtHidden);
    // The hidden volume is listed under the disk but must not appear in the volumes list below.
    Drives.List[disk].Volumes.push_back(Add(hidden));
    TfProperties d(DriveInfo(disk), true);
    d.show();
    QVERIFY(d.ShownPages() == (std::vector<P>{P::tsPhysicalDrive, P::tsSystem}));
    QCOMPARE(d.PageControl()->tabText(0), Q(lang::s_Properties[1]));
    QCOMPARE(d.windowTitle(), QString("Properties of Disk 0"));
    QCOMPARE(Text(&d, "edPhysicalSectorsCount"), QString("196,608"));
    QCOMPARE(W<QComboBox>(&d, "cbPhysicalBytesPerSector")->currentText(), QString("512"));
    QCOMPARE(Text(&d, "edPhysicalSerialNumber"), QString("S123"));
    QVERIFY(Shown(&d, "edPhysicalName"));
    QVERIFY(!Shown(&d, "cbPhysicalName"));
    auto* volumes = W<QTreeWidget>(&d, "lvPhysicalDrives");
    QCOMPARE(volumes->topLevelItemCount(), 1);
    QCOMPARE(volumes->topLevelItem(0)->text(0), QString("Vol A"));
    // 16,384 × 512 = 8,388,608 bytes, formatted the same way the dialog formats it.
    QCOMPARE(volumes->topLevelItem(0)->text(1), Q(FormatSize(16384 * 512)));
  }

  void streamsPageWidensTheWindow() {
    // The file stub appends details and streams during its own Fill. The page list therefore grows
    // while the dialog is being filled.
    RegisterStub(P::tsFile, "File caption", {P::tsDetails, P::tsADS});
    RegisterStub(P::tsDetails, "Details caption");
    RegisterStub(P::tsADS, "Streams caption");
    TPropertiesInfo info;
    info.PropertiesObject = TPropertiesObject::poFileByBuffer;
    TfProperties d(info, true);
    d.show();
    QVERIFY(d.ShownPages() == (std::vector<P>{P::tsFile, P::tsDetails, P::tsADS}));
    const int normal = d.DefaultFormWidth();
    QCOMPARE(d.width(), normal);
    d.SetActivePage(P::tsADS);
    // Only the streams page sets the fixed wider width. Every other page returns the window to the
    // default width.
    QCOMPARE(d.width(), kStreamsPageWidth);
    QCOMPARE(d.windowTitle(), QString("Streams caption"));
    QVERIFY(!d.ResetButton()->isEnabled());
    d.SetActivePage(P::tsDetails);
    QCOMPARE(d.width(), normal);
    d.SetActivePage(P::tsFile);
    QCOMPARE(d.width(), normal);
    QVERIFY(!d.ResetButton()->isEnabled());  // a file given by its record has nothing to reset
  }

  void systemPage() {
    // The mounted image disk and the found volume are added so the test can check that both are
    // left out of the system lists.
    const int disk = Add(Disk("Disk 0"));
    const int vol = Add(Volume("Vol A"));
    Drives.List[disk].Volumes = {vol};
    TDriveInfo mounted = Disk("Image");
    mounted.DriveTypes.Include(TDriveType::dtMounted);
    Add(mounted);
    TDriveInfo found = Volume("Found");
    found.DriveTypes.Include(TDriveType::dtFound);
    Add(found);
    TPropertiesInfo info;
    info.PropertiesObject = TPropertiesObject::poSystem;
    TfProperties d(info, true);
    d.show();
    QVERIFY(d.ShownPages() == (std::vector<P>{P::tsSystem}));
    QCOMPARE(d.windowTitle(), QString("System properties"));
    QCOMPARE(W<QLabel>(&d, "lblSystemName")->text(), QString("Debian GNU/Linux 12 (bookworm)"));
    QCOMPARE(Text(&d, "edSystemComputer"), QString("workstation"));
    QCOMPARE(Text(&d, "edSystemUser"), QString("alice"));
    QVERIFY(d.ResetButton()->isHidden());
    auto* volumes = W<QTreeWidget>(&d, "lvSystemDrives");
    auto* disks = W<QTreeWidget>(&d, "lvSystemPhysicalDrives");
    QCOMPARE(volumes->topLevelItemCount(), 1);
    QCOMPARE(volumes->topLevelItem(0)->text(0), QString("Vol A"));
    QCOMPARE(disks->topLevelItemCount(), 1);  // not the mounted image
    QCOMPARE(disks->topLevelItem(0)->text(0), QString("Disk 0"));
    // The volumes list starts shown and the disks list hidden.
    QVERIFY(!volumes->isHidden() && disks->isHidden());
    QCOMPARE(W<QLabel>(&d, "lblSystemDrivesCaption")->text(), Q(lang::s_Properties[29]));
    // A column width set on the volumes list must carry over to the disks list when the link
    // switches between them.
    volumes->setColumnWidth(0, 177);
    emit W<QLabel>(&d, "lblSystemPhysicalDrives")->linkActivated("disks");
    QVERIFY(volumes->isHidden() && !disks->isHidden());
    QCOMPARE(disks->columnWidth(0), 177);
    // The caption above the list switches along with the list, from entry 29 to entry 30.
    QCOMPARE(W<QLabel>(&d, "lblSystemDrivesCaption")->text(), Q(lang::s_Properties[30]));
    emit W<QLabel>(&d, "lblSystemDrives")->linkActivated("volumes");
    QVERIFY(!volumes->isHidden() && disks->isHidden());
    // The value boxes take the page's background and no frame.
    auto* computer = W<QLineEdit>(&d, "edSystemComputer");
    QVERIFY(!computer->hasFrame());
    QCOMPARE(computer->palette().color(QPalette::Base).alpha(), 0);
    QVERIFY(computer->isReadOnly());
  }

  // ---- The drive page ----

  void drivePageValues() {
    const int vol = Add(Volume("Vol A"));
    TfProperties d(DriveInfo(vol), true);
    d.show();
    // Focus starts on the name box. The help button passes this fixed topic to ShowHelp.
    QCOMPARE(d.focusWidget(), W<QWidget>(&d, "edHardName"));
    std::string topic;
    PropertiesServices().ShowHelp = [&](const std::string& t) { topic = t; };
    W<QPushButton>(&d, "btnHelp")->click();
    QCOMPARE(topic, std::string("using_properties.php"));
    QCOMPARE(W<QPushButton>(&d, "btnHelp")->text(), Q(lang::e_Controls[2]));
    QCOMPARE(d.ResetButton()->text(), Q(lang::e_Controls[14]));
    QCOMPARE(W<QComboBox>(&d, "cbHardFileSystem")->currentText(), QString("FAT16"));
    // 19 entries for a known file system. With an unknown one the list gains an extra first entry,
    // as the next test shows.
    QCOMPARE(W<QComboBox>(&d, "cbHardFileSystem")->count(), 19);
    QCOMPARE(Text(&d, "edHardFirstSector"), QString("2,048"));
    QCOMPARE(Text(&d, "edHardSectorsCount"), QString("16,384"));
    QCOMPARE(W<QComboBox>(&d, "cbHardBytesPerSector")->currentText(), QString("512"));
    QCOMPARE(W<QComboBox>(&d, "cbHardSectorsPerCluster")->currentText(), QString("4"));
    // 4 sectors per cluster × 512 bytes = 2,048.
    QCOMPARE(Text(&d, "edHardClusterSize"), Q(FormatSizeWithBytes(2048)));
    QCOMPARE(Text(&d, "edHardSize"), Q(FormatSizeWithBytes(16384 * 512)));
    QCOMPARE(Text(&d, "edHardFree"), Q(FormatSizeWithBytes(4 * 1024 * 1024)));
    QVERIFY(Shown(&d, "imgHardUsed"));
    QVERIFY(!Shown(&d, "edHardUsed"));
    QCOMPARE(W<QLabel>(&d, "lblHardSectorsPerCluster")->text(), Q(lang::s_Properties[17]));
    // Filling the boxes does not count as a user edit.
    QVERIFY(!d.Changed());
    // Choosing a block-based file system renames the cluster rows.
    auto* fs = W<QComboBox>(&d, "cbHardFileSystem");
    fs->setCurrentIndex(fs->findData(static_cast<int>(TFileSystem::fsExt4)));
    QCOMPARE(W<QLabel>(&d, "lblHardSectorsPerCluster")->text(), Q(lang::s_Properties[60]));
    QCOMPARE(W<QLabel>(&d, "lblHardClusterSize")->text(), Q(lang::s_Properties[61]));
  }

  // An unknown file system is shown as the "unknown" text at index 0 of a 20-entry list. Sectors
  // per cluster reads 0 at index 0, even though the FAT info holds 4.
  void unknownFileSystem() {
    TDriveInfo v = Volume("Raw");
    v.FileSystem = TFileSystem::fsUnknown;
    const int vol = Add(v);
    TfProperties d(DriveInfo(vol), true);
    d.show();
    auto* fs = W<QComboBox>(&d, "cbHardFileSystem");
    QCOMPARE(fs->count(), 20);
    QCOMPARE(fs->currentIndex(), 0);
    QCOMPARE(fs->currentText(), Q(lang::s_Properties[4]));
    auto* spc = W<QComboBox>(&d, "cbHardSectorsPerCluster");
    QCOMPARE(spc->currentIndex(), 0);
    QCOMPARE(spc->currentText(), QString("0"));
    QCOMPARE(spc->count(), 18);
    QVERIFY(Shown(&d, "lblHardSectorsPerCluster"));
  }

  void lvmDriveWithoutFileSystem() {
    const int disk = Add(Disk("Disk 0"));
    TDriveInfo v = Volume("lv_home");
    v.FileSystem = TFileSystem::fsUnknown;
    // Replaces the volume type entirely with LVM. The disk still lists the volume, yet no
    // physical-disk page appears.
    v.DriveTypes = TDriveTypes{TDriveType::dtLVM};
    const int vol = Add(v);
    Drives.List[disk].Volumes = {vol};
    TfProperties d(DriveInfo(vol), true);
    d.show();
    // No physical-disk page for a volume of a volume group, and no cluster rows.
    QVERIFY(d.ShownPages() == (std::vector<P>{P::tsHardDrive, P::tsSystem}));
    for (const char* name : {"lblHardSectorsPerCluster", "cbHardSectorsPerCluster", "edHardSectorsPerClusterReadOnly",
                             "lblHardClusterSize", "edHardClusterSize"})
      QVERIFY2(!Shown(&d, name), name);
  }

  // A free size of -1 stands for unknown. Free and used both show the "unknown" text, and the
  // usage picture gives way to the text box.
  void negativeFreeSize() {
    TDriveInfo v = Volume("Vol A");
    v.aFreeSize = -1;
    const int vol = Add(v);
    TfProperties d(DriveInfo(vol), true);
    d.show();
    QCOMPARE(Text(&d, "edHardFree"), Q(lang::s_Properties[4]));
    QVERIFY(!Shown(&d, "imgHardUsed"));
    QVERIFY(Shown(&d, "edHardUsed"));
    QCOMPARE(Text(&d, "edHardUsed"), Q(lang::s_Properties[4]));
  }

  // An ext4 volume with 4,096-byte blocks but 0 bytes per sector. The combo shows 0 at index 0 in
  // a three-entry list.
  void bytesPerSectorZeroAndOdd() {
    TDriveInfo zero = Volume("Zero");
    zero.FileSystem = TFileSystem::fsExt4;
    zero.ExtXInfo.BlockSize = 4096;
    zero.BytesPerSector = 0;
    const int z = Add(zero);
    {
      TfProperties d(DriveInfo(z), true);
      d.show();
      auto* bps = W<QComboBox>(&d, "cbHardBytesPerSector");
      QCOMPARE(bps->currentIndex(), 0);
      QCOMPARE(bps->currentText(), QString("0"));
      QCOMPARE(bps->count(), 3);
      // No division by zero: the block shows 0 sectors.
      QCOMPARE(W<QComboBox>(&d, "cbHardSectorsPerCluster")->currentText(), QString("0"));
    }
    // A 2,048-byte sector size shows at index 2 of three entries. The cluster is 4 × 2,048 = 8,192
    // bytes.
    TDriveInfo odd = Volume("Optical");
    odd.BytesPerSector = 2048;
    const int o = Add(odd);
    TfProperties d(DriveInfo(o), true);
    d.show();
    auto* bps = W<QComboBox>(&d, "cbHardBytesPerSector");
    QCOMPARE(bps->count(), 3);
    QCOMPARE(bps->currentIndex(), 2);
    QCOMPARE(bps->currentText(), QString("2,048"));
    QCOMPARE(Text(&d, "edHardClusterSize"), Q(FormatSizeWithBytes(4 * 2048)));
  }

  // Letters, minus and the grouping comma are refused by the key filter. Neither the programmatic
  // clear nor the refused keys mark the dialog changed; only accepted digits do.
  void keyFilterOfTheNumberBoxes() {
    const int vol = Add(Volume("Vol A"));
    TfProperties d(DriveInfo(vol), true);
    d.show();
    auto* first = W<QLineEdit>(&d, "edHardFirstSector");
    first->setFocus();
    first->clear();
    QTest::keyClicks(first, "ab-,x");
    QCOMPARE(first->text(), QString());
    QVERIFY(!d.Changed());
    // The letters between the digits are dropped, leaving 2049. Backspace passes the filter and
    // removes the last digit.
    QTest::keyClicks(first, "2a0b49");
    QCOMPARE(first->text(), QString("2049"));
    QVERIFY(d.Changed());
    QTest::keyClick(first, Qt::Key_Backspace);
    QCOMPARE(first->text(), QString("204"));
  }

  // One volume listed under two disks. The second disk has 1,000 sectors of 4,096 bytes and no
  // serial.
  void severalParentDisks() {
    const int a = Add(Disk("Disk 0", "AAA"));
    TDriveInfo second = Disk("Disk 1", "");
    second.SectorsCount = 1000;
    second.BytesPerSector = 4096;
    const int b = Add(second);
    TDriveInfo v = Volume("Span");
    const int vol = Add(v);
    Drives.List[a].Volumes = {vol};
    Drives.List[b].Volumes = {vol};
    TfProperties d(DriveInfo(vol), true);
    d.show();
    QVERIFY(d.ShownPages() == (std::vector<P>{P::tsHardDrive, P::tsPhysicalDrive, P::tsSystem}));
    auto* names = W<QComboBox>(&d, "cbPhysicalName");
    QVERIFY(Shown(&d, "cbPhysicalName"));
    QVERIFY(!Shown(&d, "edPhysicalName"));
    // With two parent disks the name becomes a combo of both. The size and sector boxes fall back
    // to their read-only twins.
    QCOMPARE(names->count(), 2);
    // Several disks cannot be edited through one set of boxes.
    QVERIFY(!Shown(&d, "edPhysicalSectorsCount"));
    QVERIFY(Shown(&d, "edPhysicalSectorsCountReadOnly"));
    QCOMPARE(Text(&d, "edPhysicalSerialNumber"), QString("AAA"));
    names->setCurrentIndex(1);
    QCOMPARE(Text(&d, "edPhysicalName"), QString("Disk 1"));
    QCOMPARE(Text(&d, "edPhysicalSectorsCountReadOnly"), QString("1,000"));
    QCOMPARE(Text(&d, "edPhysicalBytesPerSectorReadOnly"), QString("4,096"));
    // 1,000 × 4,096 = 4,096,000 bytes. The empty serial shows the "unknown" text.
    QCOMPARE(Text(&d, "edPhysicalSize"), Q(FormatSizeWithBytes(4096000)));
    QCOMPARE(Text(&d, "edPhysicalSerialNumber"), Q(lang::s_Properties[4]));
    // Only the shared volume is listed, whichever disk is selected.
    QCOMPARE(W<QTreeWidget>(&d, "lvPhysicalDrives")->topLevelItemCount(), 1);
  }

  // ---- Reset and commit ----

  void resetDuringAnalysisOnlyWarns() {
    const int vol = Add(Volume("Vol A"));
    TfProperties d(DriveInfo(vol), true);
    d.show();
    // setText alone does not mark the dialog changed, so SetChanged is called explicitly. That
    // lets OK be tested with a pending change.
    W<QLineEdit>(&d, "edHardFirstSector")->setText("99");
    d.SetChanged();
    analysing_ = true;
    // During an analysis Reset only warns, with entry 49, and leaves the edited box as it was.
    d.btnResetClick();
    QCOMPARE(warnings_, QStringList{Q(lang::s_Properties[49])});
    QCOMPARE(Text(&d, "edHardFirstSector"), QString("99"));
    // OK with a change while the analysis runs: the same warning, the dialog stays and nothing is written.
    d.btnOkClick();
    QCOMPARE(warnings_.size(), 2);
    QVERIFY(d.isVisible());
    QCOMPARE(Drives.List[vol].FirstSector, int64_t{2048});
    analysing_ = false;
    // Once the analysis ends, the same OK accepts and writes 99.
    d.btnOkClick();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(Drives.List[vol].FirstSector, int64_t{99});
  }

  // Keeps the analysis flag on throughout. A dialog with no change closes without a warning. A
  // file-system combo choice and a clipboard paste each count as a change, and each raises one
  // more warning.
  void everyKindOfEditCountsDuringAnalysis() {
    const int vol = Add(Volume("Vol A"));
    analysing_ = true;
    {
      TfProperties d(DriveInfo(vol), true);
      d.show();
      QVERIFY(!d.Changed());
      // Nothing changed: OK goes through even while an analysis runs.
      d.btnOkClick();
      QCOMPARE(d.result(), int(QDialog::Accepted));
      QVERIFY(warnings_.isEmpty());
    }
    {
      TfProperties d(DriveInfo(vol), true);
      d.show();
      auto* fs = W<QComboBox>(&d, "cbHardFileSystem");
      fs->setCurrentIndex(fs->findData(static_cast<int>(TFileSystem::fsFAT32)));
      d.btnOkClick();
      QCOMPARE(warnings_.size(), 1);
      QCOMPARE(Drives.List[vol].FileSystem, TFileSystem::fsFAT16);
    }
    {
      TfProperties d(DriveInfo(vol), true);
      d.show();
      auto* count = W<QLineEdit>(&d, "edHardSectorsCount");
      // Pasting replaces the whole selected text, so the box holds exactly 12.
      QApplication::clipboard()->setText("12");
      count->selectAll();
      count->paste();
      QCOMPARE(count->text(), QString("12"));
      d.btnOkClick();
      QCOMPARE(warnings_.size(), 2);
      QCOMPARE(Drives.List[vol].SectorsCount, int64_t{16384});
    }
  }

  // The commit must write the geometry fields while leaving the parent cluster list with its
  // storage and its three entries. lists keeps that storage's address for the later comparison.
  void commitWritesTheGeometryOnly() {
    TDriveInfo v = Volume("Vol A");
    v.ParentClusters.push_back(TParentClusterInfo{2, {10, 11, 12}});
    v.FATInfo.SectorsPerCluster = 4;
    const int vol = Add(v);
    const TParentClusterInfo* lists = Drives.List[vol].ParentClusters.data();
    TfProperties d(DriveInfo(vol), true);
    d.show();
    // The grouped text is parsed as 4,096 sectors.
    W<QLineEdit>(&d, "edHardFirstSector")->setText("4,096");
    auto* spc = W<QComboBox>(&d, "cbHardSectorsPerCluster");
    spc->setCurrentIndex(spc->findData(QVariant::fromValue<qlonglong>(8)));
    d.btnOkClick();
    QVERIFY(d.Written());
    QCOMPARE(Drives.List[vol].FirstSector, int64_t{4096});
    QCOMPARE(Drives.List[vol].FATInfo.SectorsPerCluster, 8);
    // The record's lists are the same storage: a suspended analysis may point into them.
    QVERIFY(Drives.List[vol].ParentClusters.data() == lists);
    QCOMPARE(Drives.List[vol].ParentClusters.front().Files.size(), size_t{3});
  }

  void resetThenCancelOrOk() {
    // The record starts with values that differ from its defaults. The loop runs once ending with
    // Cancel and once with OK.
    TDriveInfo v = Volume("Vol A");
    // What the user committed earlier: another start, size and file system.
    v.FirstSector = 2049;
    v.SectorsCount = 100;
    v.FileSystem = TFileSystem::fsFAT32;
    v.FATInfo.SectorsPerCluster = 8;
    const int vol = Add(v);
    const int disk = Add(Disk("Disk 0"));
    Drives.List[disk].Volumes = {vol};
    // The disk's 5 sectors differ from its 196,608 default, so Reset on the physical page has
    // something to restore.
    Drives.List[disk].SectorsCount = 5;
    for (bool ok : {false, true}) {
      TfProperties d(DriveInfo(vol), true);
      d.show();
      QCOMPARE(Text(&d, "edHardFirstSector"), QString("2,049"));
      d.btnResetClick();
      QVERIFY(warnings_.isEmpty());
      // The boxes show the defaults; the records keep their values until OK.
      QCOMPARE(Text(&d, "edHardFirstSector"), QString("2,048"));
      QCOMPARE(Text(&d, "edHardSectorsCount"), QString("16,384"));
      QCOMPARE(W<QComboBox>(&d, "cbHardFileSystem")->currentText(), QString("FAT16"));
      QCOMPARE(W<QComboBox>(&d, "cbHardSectorsPerCluster")->currentText(), QString("4"));
      QCOMPARE(Drives.List[vol].FirstSector, int64_t{2049});
      QCOMPARE(Drives.List[vol].FileSystem, TFileSystem::fsFAT32);
      QCOMPARE(Drives.List[vol].FATInfo.SectorsPerCluster, 8);
      d.SetActivePage(P::tsPhysicalDrive);
      d.btnResetClick();
      QVERIFY(d.ActivePage() == P::tsPhysicalDrive);  // Reset keeps the page
      QCOMPARE(Text(&d, "edPhysicalSectorsCount"), QString("196,608"));
      QCOMPARE(Drives.List[disk].SectorsCount, int64_t{5});
      if (ok)
        d.btnOkClick();
      else
        d.reject();
      QCOMPARE(d.result(), int(ok ? QDialog::Accepted : QDialog::Rejected));
      QCOMPARE(d.Written(), ok);
      // Cancel keeps every earlier value. OK writes the defaults of both the volume and its disk,
      // so resets made on two pages land in a single commit.
      QCOMPARE(Drives.List[vol].FirstSector, int64_t{ok ? 2048 : 2049});
      QCOMPARE(Drives.List[vol].SectorsCount, int64_t{ok ? 16384 : 100});
      QCOMPARE(Drives.List[vol].FileSystem, ok ? TFileSystem::fsFAT16 : TFileSystem::fsFAT32);
      QCOMPARE(Drives.List[vol].FATInfo.SectorsPerCluster, ok ? 4 : 8);
      QCOMPARE(Drives.List[disk].SectorsCount, int64_t{ok ? 196608 : 5});
    }
  }

  // ext4 with 4,096-byte blocks and 512-byte sectors shows 4,096 / 512 = 8 sectors per block.
  void commitUsesTheNewSectorSizeForBlocks() {
    TDriveInfo v = Volume("ext");
    v.FileSystem = TFileSystem::fsExt4;
    v.ExtXInfo.BlockSize = 4096;
    const int vol = Add(v);
    TfProperties d(DriveInfo(vol), true);
    d.show();
    auto* bps = W<QComboBox>(&d, "cbHardBytesPerSector");
    auto* spc = W<QComboBox>(&d, "cbHardSectorsPerCluster");
    QCOMPARE(spc->currentText(), QString("8"));
    // Switching the sector size to 4,096 and then picking 2 sectors gives 2 × 4,096 = 8,192 in the
    // cluster-size box.
    bps->setCurrentIndex(bps->findData(QVariant::fromValue<qlonglong>(4096)));
    spc->setCurrentIndex(spc->findData(QVariant::fromValue<qlonglong>(2)));
    QCOMPARE(Text(&d, "edHardClusterSize"), Q(FormatSizeWithBytes(8192)));
    QVERIFY(d.Changed());
    d.btnOkClick();
    // The block size is what the cluster-size box showed: 2 sectors of the new 4,096 bytes.
    QCOMPARE(Drives.List[vol].ExtXInfo.BlockSize, uint32_t{8192});
    QCOMPARE(Drives.List[vol].BytesPerSector, 4096);
  }

  // An empty box and a 20-digit number, which is larger than the signed 64-bit maximum of 19
  // digits, are both skipped by the commit. OK still accepts and the old values stay.
  void unparsableNumbersAreNotCommitted() {
    const int vol = Add(Volume("Vol A"));
    TfProperties d(DriveInfo(vol), true);
    d.show();
    W<QLineEdit>(&d, "edHardFirstSector")->setText("");
    W<QLineEdit>(&d, "edHardSectorsCount")->setText("99999999999999999999");
    d.btnOkClick();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(Drives.List[vol].FirstSector, int64_t{2048});
    QCOMPARE(Drives.List[vol].SectorsCount, int64_t{16384});
  }

  // A RAID volume with no parent disk, so there is no physical page. Its RAID stub throws from
  // Commit.
  void failedCommitWritesNothing() {
    RegisterStub(P::tsRaid, "RAID caption", {}, true);
    TDriveInfo v = Volume("Vol R");
    v.DriveTypes.Include(TDriveType::dtRaid);
    const int vol = Add(v);
    TfProperties d(DriveInfo(vol), true);
    d.show();
    QVERIFY(d.ShownPages() == (std::vector<P>{P::tsHardDrive, P::tsRaid, P::tsSystem}));
    W<QLineEdit>(&d, "edHardFirstSector")->setText("4096");
    // The drive page commits first, then the RAID page fails: the dialog closes cancelled and the drive
    // record is as it was.
    d.btnOkClick();
    // The failed commit closes the dialog as rejected, and Written stays false.
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(!d.Written());
    QCOMPARE(Drives.List[vol].FirstSector, int64_t{2048});
  }

  void callerOwnedRecordAndVolumes() {
    // A record outside the drive list (as the RAID windows pass one), with the volumes given by the caller.
    TDriveInfo disk = Disk("Array");
    TDriveInfo vol = Volume("Given");
    TPropertiesInfo info;
    info.PropertiesObject = TPropertiesObject::poDrive;
    info.DriveInfo = &disk;
    // The volumes list is built from these caller-supplied pointers, not from any Volumes list of
    // the drive list.
    info.PhysicalVolumes = {&vol};
    TfProperties d(info, true);
    d.show();
    QCOMPARE(W<QTreeWidget>(&d, "lvPhysicalDrives")->topLevelItem(0)->text(0), QString("Given"));
    W<QLineEdit>(&d, "edPhysicalSectorsCount")->setText("1,024");
    auto* bps = W<QComboBox>(&d, "cbPhysicalBytesPerSector");
    bps->setCurrentIndex(bps->findData(QVariant::fromValue<qlonglong>(4096)));
    d.btnOkClick();
    // The commit writes into the caller's local record through the pointer given in the request.
    QCOMPARE(disk.SectorsCount, int64_t{1024});
    QCOMPARE(disk.BytesPerSector, 4096);
  }
};

// Generates the test program's main, which runs every private slot in turn, with init before and
// cleanup after each.
QTEST_MAIN(PropertiesDialogTest)
#include "properties_dialog_test.moc"
