// The RAID page of the Properties dialog: its rules without a window (rotate-parity stepping, separator
// lines, the commit over copies of the RAID description) and the page on fake array records.
#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <deque>

#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/raid/raid.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "ui/main/properties/properties_dialog.h"
#include "ui/main/properties/properties_raid.h"

using P = TPropertiesPage;

namespace {

// Looks a control up by object name among all of the dialog's descendants. qFatal stops the whole
// run, so a renamed or missing control fails at once with its name instead of crashing on a null
// pointer later.
template <class T>
T* W(QWidget* dialog, const char* name) {
  T* w = dialog->findChild<T*>(name);
  if (w == nullptr) qFatal("no control %s", name);
  return w;
}

// 64 MiB per member: 67,108,864 bytes, or 131,072 sectors of 512 bytes, as Member sets them.
constexpr qlonglong kMember = 64LL * 1024 * 1024;

// Builds a physical member record whose serial is "SER-" plus the caption, so "m1" gets "SER-m1".
// The page lists that serial in its second column.
TDriveInfo Member(const std::string& caption) {
  TDriveInfo d;
  d.Caption = caption;
  d.DriveTypes = TDriveTypes{TDriveType::dtPhysical};
  d.BytesPerSector = 512;
  d.SectorsCount = kMember / 512;
  d.Serial = "SER-" + caption;
  return d;
}

// A three-member md RAID 5, left-symmetric, 64 KiB chunks, members 0..2, as the engine detected it.
TRaidInfo Raid5() {
  TRaidInfo r;
  r.Manufacturer = TRaidManufacturer::rmUnknown;
  r.Status = TRaidStatus::rsGood;
  r.RaidType = TRaidType::rt5;
  r.BlockOrder = TRaidBlockOrder::rboLeftSynchronous;
  r.BlockSize = 65536;
  r.BytesPerSector = 512;
  // Member i refers to drive number i with offset 0 and the full member size. AddArray puts m0, m1
  // and m2 at list indices 0 to 2, so these numbers find those records.
  for (int i = 0; i < 3; ++i) r.Disks.push_back(TRaidDisk{false, i, 0, kMember});
  return r;
}

// Current and default descriptions start equal. This gives Reset and the status restore on an
// unchanged OK a detected state to go back to.
TDriveInfo Array(const TRaidInfo& r) {
  TDriveInfo d;
  d.Caption = "RAID 5";
  d.DriveTypes = TDriveTypes{TDriveType::dtRaid};
  d.BytesPerSector = 512;
  d.RaidInfo = r;
  d.DefaultRaidInfo = r;
  // The array's sector count comes from the engine's size for the description. The commit tests
  // compare against this same formula after a member size changes.
  d.SectorsCount = Raid.GetSize(r) / 512;
  d.DefaultSectorsCount = d.SectorsCount;
  d.DefaultBytesPerSector = 512;
  return d;
}

// A Properties request for the drive at this index of Drives.List.
TPropertiesInfo DriveInfo(int number) {
  TPropertiesInfo info;
  info.PropertiesObject = TPropertiesObject::poDrive;
  info.DriveNumber = number;
  return info;
}

// Replaces the global drive list with m0, m1 and m2 followed by the array, and returns the array's
// index, always 3. Each page test calls it first, so no records carry over from an earlier test.
int AddArray(const TDriveInfo& array) {
  Drives.List.clear();
  for (const char* m : {"m0", "m1", "m2"}) Drives.List.push_back(Member(m));
  Drives.List.push_back(array);
  return Drives.Count() - 1;
}

// Sends one key press and release to the widget, with optional modifiers such as Ctrl.
void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(w, key, mods); }

}  // namespace

class PropertiesRaidTest : public QObject {
  Q_OBJECT
  bool analysing_ = false;
  // Collects each text the page passes to the Warn hook. init clears it before every test.
  QStringList warnings_;

 private slots:
  // The expected texts taken from lang:: tables further down come from this language file, so the
  // run stops if it cannot be loaded. Default format settings give the number formatting that
  // FormatNumber is compared with later.
  void initTestCase() {
    QVERIFY(LoadLanguageFileFrom(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", "English"));
    SetFormatSettings(TFormatSettings{});
  }
  // Runs before every test and reinstalls the service hooks. GetDriveInfo does nothing, so the
  // page sees the records exactly as AddArray built them. GetSize is sectors times bytes per
  // sector.
  void init() {
    analysing_ = false;
    warnings_.clear();
    TPropertiesServices& s = PropertiesServices();
    s.IsAnalysing = [this] { return analysing_; };
    s.Warn = [this](const QString& text) { warnings_ << text; };
    s.GetDriveInfo = [](TDriveInfo*) {};
    s.GetSize = [](TDriveInfo* d) { return d->SectorsCount * d->BytesPerSector; };
  }
  // Clearing ShowRaidInfo matters: with a member editor left installed, actRaidEditInfo would be
  // enabled in the next test, while membersMoveWithCtrlArrowsAndOkWritesTheOrder expects it
  // disabled.
  void cleanup() {
    Drives.List.clear();
    PropertiesServices().ShowRaidInfo = nullptr;
  }

  // ---- Rules ----

  void rotateParityValue_data() {
    // Only a positive decimal that fits in an int, with the field enabled, gives a value. Every
    // other input gives 0.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("value");
    QTest::newRow("number") << "7" << true << 7;
    // A valid number still gives 0 when the field is disabled.
    QTest::newRow("disabled") << "7" << false << 0;
    QTest::newRow("none text") << "None" << true << 0;
    QTest::newRow("empty") << "" << true << 0;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("negative") << "-3" << true << 0;
    QTest::newRow("letters after digits") << "3a" << true << 0;
    // 4294967296 is 2^32, so it falls outside 32 bits and gives 0, not a wrapped value.
    QTest::newRow("beyond 32 bits") << "4294967296" << true << 0;
  }
  void rotateParityValue() {
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(int, value);
    QCOMPARE(RaidRotateParityValue(text.toStdString(), enabled), value);
  }

  // The third argument picks the large step: Ctrl+Up in rotateParityKeys also gives 11. Upward
  // from 0 gives 2 with the small step and 11 with the large one. Downward stops at 0: 5 minus the
  // large step gives 0, while 15 gives 5. INT_MAX does not wrap.
  void rotateParityStep() {
    QCOMPARE(RaidRotateParityStep(0, true, false), 2);
    QCOMPARE(RaidRotateParityStep(0, true, true), 11);
    QCOMPARE(RaidRotateParityStep(1, false, false), 0);
    QCOMPARE(RaidRotateParityStep(0, false, false), 0);
    QCOMPARE(RaidRotateParityStep(5, false, true), 0);
    QCOMPARE(RaidRotateParityStep(15, false, true), 5);
    QCOMPARE(RaidRotateParityStep(2147483647, true, true), 2147483647);
  }

  // Index 2 is the separator, whose value is -1. Picking it hands back the previous choice, 1.
  // Picking a real entry, in either direction, returns that entry's index.
  void separatorBringsBackThePreviousOrder() {
    const std::vector<TBlockOrderItem> items{{"a", 6}, {"b", 7}, {kBlockOrderSeparator, -1}, {"c", 8}};
    QCOMPARE(RaidBlockOrderChoice(items, 2, 1), 1);
    QCOMPARE(RaidBlockOrderChoice(items, 3, 1), 3);
    QCOMPARE(RaidBlockOrderChoice(items, 0, 3), 0);
  }

  // Expected status: unchanged with the status shown puts back the default's rsGood. Unchanged
  // without it keeps the record's rsBroken. Any change gives rsUnknown. The sector count is
  // recomputed only when a member size changes, not for an offset alone.
  void commitTable_data() {
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("statusShown");
    QTest::addColumn<qlonglong>("offset");
    QTest::addColumn<qlonglong>("size");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sectorsKept");
    QTest::newRow("nothing changed, status shown") << false << true << 0LL << kMember
                                                   << int(TRaidStatus::rsGood) << true;
    QTest::newRow("nothing changed, no status") << false << false << 0LL << kMember
                                                << int(TRaidStatus::rsBroken) << true;
    QTest::newRow("offset only") << true << true << 1048576LL << kMember << int(TRaidStatus::rsUnknown) << true;
    QTest::newRow("size changed") << true << true << 0LL << kMember / 2 << int(TRaidStatus::rsUnknown) << false;
  }
  void commitTable() {
    QFETCH(bool, changed);
    QFETCH(bool, statusShown);
    QFETCH(qlonglong, offset);
    QFETCH(qlonglong, size);
    QFETCH(int, status);
    QFETCH(bool, sectorsKept);
    TDriveInfo d = Array(Raid5());
    d.RaidInfo.Status = TRaidStatus::rsBroken;  // what the record holds now; the default says good
    // Kept so each row can tell whether the commit recomputed the size.
    const int64_t sectors = d.SectorsCount;
    TRaidPageChoice c;
    c.RaidType = TRaidType::rt5;
    c.BlockOrder = TRaidBlockOrder::rboLeftAsynchronous;
    c.BlockSize = 65536;
    c.RotateParityEnabled = true;
    c.RotateParity = 3;
    c.Disks = d.RaidInfo.Disks;
    c.Disks[1].Offset = offset;
    c.Disks[1].Size = size;
    c.Changed = changed;
    c.StatusShown = statusShown;
    // Both flags false, so no WSS or LVM segments are filled. Block order and rotate parity are
    // written in every row, whether or not Changed is set.
    CommitRaidChoice(c, d, false, false, Raid);
    QCOMPARE(int(d.RaidInfo.Status), status);
    QCOMPARE(d.RaidInfo.BlockOrder, TRaidBlockOrder::rboLeftAsynchronous);
    QCOMPARE(d.RaidInfo.RotateParity, 3);
    QCOMPARE(d.RaidInfo.Disks[1].Offset, offset);
    if (sectorsKept) {
      QCOMPARE(d.SectorsCount, sectors);
    } else {
      QVERIFY(d.SectorsCount != sectors);
      // Halving member 1 changes Raid.GetSize, so the new count must equal that size divided by
      // 512.
      QCOMPARE(d.SectorsCount, Raid.GetSize(d.RaidInfo) / 512);
    }
  }

  // BlockSize -1 is written as given. DisksInGroup and RotateParity stay as recorded because their
  // Enabled flags are left unset.
  void commitLeavesDisabledFieldsAndFillsSegments() {
    TDriveInfo d = Array(Raid5());
    d.RaidInfo.DisksInGroup = 4;
    d.RaidInfo.RotateParity = 9;
    d.WSSInfo.Segments.resize(2);
    d.WSSInfo.Segments[1].Raid.DisksInGroup = 5;
    TRaidPageChoice c;
    c.RaidType = TRaidType::rt0;
    c.BlockOrder = TRaidBlockOrder::rboNone;
    c.BlockSize = -1;
    c.Disks = d.RaidInfo.Disks;
    c.BytesPerSector = 4096;
    // The third argument true makes the commit copy the choice into every WSS segment as well.
    CommitRaidChoice(c, d, true, false, Raid);
    QCOMPARE(d.RaidInfo.BlockSize, -1);
    QCOMPARE(d.RaidInfo.DisksInGroup, 4);  // its list was disabled: kept
    QCOMPARE(d.RaidInfo.RotateParity, 9);
    QCOMPARE(d.RaidInfo.BytesPerSector, 4096);
    // Each segment takes type, block size and sector size, while segment 1 keeps its own
    // DisksInGroup of 5.
    for (const TWSSSegment& s : d.WSSInfo.Segments) {
      QCOMPARE(s.Raid.RaidType, TRaidType::rt0);
      QCOMPARE(s.Raid.BlockSize, -1);
      QCOMPARE(s.Raid.BytesPerSector, 4096);
    }
    QCOMPARE(d.WSSInfo.Segments[1].Raid.DisksInGroup, 5);

    // Fourth argument true fills LVM segments instead. Here DisksInGroup is enabled, so every
    // segment takes 2, and only segment 0 takes the member list.
    TDriveInfo l = Array(Raid5());
    l.LVMInfo.Segments.resize(3);
    c.DisksInGroupEnabled = true;
    c.DisksInGroup = 2;
    CommitRaidChoice(c, l, false, true, Raid);
    QCOMPARE(l.LVMInfo.Segments[0].Raid.Disks, l.RaidInfo.Disks);  // segment 0 takes the whole description
    QCOMPARE(l.LVMInfo.Segments[2].Raid.DisksInGroup, 2);
    QVERIFY(l.LVMInfo.Segments[2].Raid.Disks.empty());
  }

  // Expected letters: a middle row allows everything, the first row lacks Up, and the last row
  // lacks Down. With no selection or a read-only page only the menu stays. A WSS array allows
  // nothing, not even the menu.
  void memberActions_data() {
    QTest::addColumn<bool>("canEdit");
    QTest::addColumn<bool>("wss");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("allowed");  // menu, edit, up, down as m/e/u/d
    QTest::newRow("middle") << true << false << 1 << "meud";
    QTest::newRow("first") << true << false << 0 << "med";
    QTest::newRow("last") << true << false << 2 << "meu";
    QTest::newRow("nothing selected") << true << false << -1 << "m";
    QTest::newRow("read-only") << false << false << 1 << "m";
    QTest::newRow("storage spaces") << true << true << 1 << "";
  }
  void memberActions() {
    QFETCH(bool, canEdit);
    QFETCH(bool, wss);
    QFETCH(int, selected);
    QFETCH(QString, allowed);
    // The last argument is the member count, so rows 0 to 2 are valid.
    const TRaidMemberActions a = RaidMemberActionsFor(canEdit, wss, selected, 3);
    QString got;
    if (a.Menu) got += 'm';
    if (a.EditInfo) got += 'e';
    if (a.Up) got += 'u';
    if (a.Down) got += 'd';
    QCOMPARE(got, allowed);
  }

  // The third argument means upward. Moving past either end, or from index 7 outside the list,
  // returns -1 and leaves the list as it was. Moving index 0 down swaps entries 0 and 1 and
  // returns the new index, 1.
  void moveMember() {
    std::vector<TRaidDisk> disks{{false, 0, 0, 1}, {false, 1, 0, 1}, {false, 2, 0, 1}};
    QCOMPARE(RaidMoveMember(disks, 0, true), -1);
    QCOMPARE(RaidMoveMember(disks, 2, false), -1);
    QCOMPARE(RaidMoveMember(disks, 7, false), -1);
    QCOMPARE(RaidMoveMember(disks, 0, false), 1);
    QCOMPARE(disks[0].DriveNumber, 1);
    QCOMPARE(disks[1].DriveNumber, 0);
  }

  // Drive 0 is the array. Its volume list holds 99 and -1, which lie outside the six records.
  // Drive 4 is reached only through drive 1's SubDrives, which also loop back to 0 and 1.
  void correctionReachesTheArraysVolumes() {
    std::deque<TDriveInfo> drives(6);
    const TRaidInfo before = Raid5();
    TRaidInfo after = before;
    after.BlockOrder = TRaidBlockOrder::rboRightAsynchronous;
    after.Status = TRaidStatus::rsUnknown;
    drives[0].RaidInfo = before;  // the array
    drives[0].DriveTypes = TDriveTypes{TDriveType::dtRaid};
    drives[0].Volumes = {1, 2, 3, 99, -1};
    drives[0].SubDrives = {1};
    for (int n : {1, 2, 4}) {
      drives[n].DriveTypes = TDriveTypes{TDriveType::dtVolume, TDriveType::dtRaid};
      drives[n].RaidInfo = before;
      // The volumes' status differs from before's rsGood, yet drives 1 and 4 still take the new
      // description, so status takes no part in the match.
      drives[n].RaidInfo.Status = TRaidStatus::rsUnknown;
    }
    drives[2].RaidInfo.BlockSize = 32768;  // a volume read with a description of its own
    drives[3].DriveTypes = TDriveTypes{TDriveType::dtVolume};  // not read through the array
    drives[3].RaidInfo = before;
    drives[1].SubDrives = {4, 0, 1};  // found on the volume, and a loop back
    drives[5].DriveTypes = TDriveTypes{TDriveType::dtVolume, TDriveType::dtRaid};
    drives[5].RaidInfo = before;  // the same description, but not on this array
    // Only drives 1 and 4 change, so the count is 2. Drive 2 differs in block size, drive 3 is not
    // typed dtRaid, and drive 5 is not linked to the array.
    QCOMPARE(CarryRaidToVolumes(drives, 0, before, after, Raid), 2);
    for (int n : {1, 4}) {
      QCOMPARE(drives[n].RaidInfo.BlockOrder, TRaidBlockOrder::rboRightAsynchronous);
      QCOMPARE(drives[n].RaidInfo.Status, TRaidStatus::rsUnknown);
    }
    for (int n : {2, 3}) QCOMPARE(drives[n].RaidInfo.BlockOrder, TRaidBlockOrder::rboLeftSynchronous);
    QCOMPARE(drives[5].RaidInfo.BlockOrder, TRaidBlockOrder::rboLeftSynchronous);
    QCOMPARE(drives[0].RaidInfo.BlockOrder, TRaidBlockOrder::rboLeftSynchronous);  // the caller writes the array
    // An array index past the end, 6, or below zero, -1, changes nothing and gives 0.
    QCOMPARE(CarryRaidToVolumes(drives, 6, before, after, Raid), 0);
    QCOMPARE(CarryRaidToVolumes(drives, -1, before, after, Raid), 0);
  }

  // ---- The page ----

  void membersMoveWithCtrlArrowsAndOkWritesTheOrder() {
    const int a = AddArray(Array(Raid5()));
    TfProperties d(DriveInfo(a), true);
    d.show();
    auto* list = W<QTreeWidget>(&d, "lvRaidDrives");
    list->setCurrentItem(list->topLevelItem(0));
    QVERIFY(!W<QAction>(&d, "actRaidUp")->isEnabled());
    QVERIFY(W<QAction>(&d, "actRaidDown")->isEnabled());
    QVERIFY(!W<QAction>(&d, "actRaidEditInfo")->isEnabled());  // no member editor plugged in
    // Ctrl+Down moves m0 to row 1 and the selection follows it. Either change alone marks the
    // dialog changed.
    Key(list, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(list->topLevelItem(1)->text(0), QString("m0"));
    QCOMPARE(list->indexOfTopLevelItem(list->currentItem()), 1);
    QVERIFY(d.Changed());
    d.btnOkClick();
    // OK writes the new order, so drive numbers 0 and 1 are swapped. Because something changed,
    // the status becomes rsUnknown.
    QCOMPARE(Drives.List[a].RaidInfo.Disks[0].DriveNumber, 1);
    QCOMPARE(Drives.List[a].RaidInfo.Disks[1].DriveNumber, 0);
    QCOMPARE(Drives.List[a].RaidInfo.Status, TRaidStatus::rsUnknown);
  }

  // Runs twice, once changing only the offset and once also halving the size, and builds a fresh
  // array and dialog each time.
  void memberEditorOffsetKeepsSectorsSizeRecomputes() {
    for (bool sizeToo : {false, true}) {
      const int a = AddArray(Array(Raid5()));
      const int64_t sectors = Drives.List[a].SectorsCount;
      // Stands in for the member editor: it sets the offset to 1 MiB, halves the size when asked,
      // and returns true.
      PropertiesServices().ShowRaidInfo = [sizeToo](int64_t& offset, int64_t& size, int) {
        offset = 1048576;
        if (sizeToo) size = kMember / 2;
        return true;
      };
      TfProperties d(DriveInfo(a), true);
      d.show();
      auto* list = W<QTreeWidget>(&d, "lvRaidDrives");
      list->setCurrentItem(list->topLevelItem(2));
      QVERIFY(W<QAction>(&d, "actRaidEditInfo")->isEnabled());
      // Ctrl+O on the selected row opens the editor. Column 2 then shows the offset formatted as
      // FormatNumber formats it.
      Key(list, Qt::Key_O, Qt::ControlModifier);
      QCOMPARE(list->topLevelItem(2)->text(2), QString::fromStdString(FormatNumber(1048576)));
      d.btnOkClick();
      QCOMPARE(Drives.List[a].RaidInfo.Disks[2].Offset, 1048576);
      if (sizeToo)
        QCOMPARE(Drives.List[a].SectorsCount, Raid.GetSize(Drives.List[a].RaidInfo) / 512);
      else
        QCOMPARE(Drives.List[a].SectorsCount, sectors);
      // Ties the two cases together: the sector count differs after OK exactly when the size was
      // edited.
      QVERIFY(sizeToo == (Drives.List[a].SectorsCount != sectors));
    }
  }

  // A WSS array keeps the type and order choosers, but every member action is disabled and the
  // list has no context menu.
  void storageSpacesChoosersButNoMemberActions() {
    TDriveInfo array = Array(Raid5());
    array.DriveTypes.Include(TDriveType::dtWSS);
    array.WSSInfo.Segments.resize(2);
    const int a = AddArray(array);
    QVERIFY(TDrives::IsWSS(&Drives.List[a]));
    TfProperties d(DriveInfo(a), true);
    d.show();
    QVERIFY(!W<QComboBox>(&d, "cbRaidType")->isHidden());
    auto* list = W<QTreeWidget>(&d, "lvRaidDrives");
    list->setCurrentItem(list->topLevelItem(1));
    for (const char* name : {"actRaidUp", "actRaidDown", "actRaidEditInfo"}) QVERIFY(!W<QAction>(&d, name)->isEnabled());
    QCOMPARE(list->contextMenuPolicy(), Qt::NoContextMenu);
    auto* order = W<QComboBox>(&d, "cbRaidBlockOrder");
    // The order chosen on the page must reach each of the two WSS segments after OK.
    order->setCurrentIndex(order->findData(int(TRaidBlockOrder::rboRightAsynchronous)));
    d.btnOkClick();
    for (const TWSSSegment& s : Drives.List[a].WSSInfo.Segments)
      QCOMPARE(s.Raid.BlockOrder, TRaidBlockOrder::rboRightAsynchronous);
  }

  // An assembled array is a physical disk of its own: the sector size chosen on its physical-disk page
  // goes into its RAID description too.
  void physicalPagesSectorSizeGoesIntoTheDescription() {
    TDriveInfo array = Array(Raid5());
    array.DriveTypes = TDriveTypes{TDriveType::dtPhysical, TDriveType::dtRaid};
    // Zero in the description means a 4096 after OK can only have come from the physical-disk
    // page.
    array.RaidInfo.BytesPerSector = 0;
    const int a = AddArray(array);
    TfProperties d(DriveInfo(a), true);
    d.show();
    // Typed as physical, the array opens on the physical-disk page rather than the hard-drive
    // page.
    QVERIFY(d.ShownPages() == (std::vector<P>{P::tsPhysicalDrive, P::tsRaid, P::tsSystem}));
    auto* sector = W<QComboBox>(&d, "cbPhysicalBytesPerSector");
    const int at = sector->findData(4096);
    QVERIFY(at >= 0);
    sector->setCurrentIndex(at);
    d.btnOkClick();
    QCOMPARE(Drives.List[a].RaidInfo.BytesPerSector, 4096);
    QCOMPARE(Drives.List[a].BytesPerSector, 4096);
  }

  // Typed only dtRaid, the array opens with the hard-drive page first. The title is filled from
  // the array's caption, "RAID 5".
  void editablePageShowsTheDetectedParameters() {
    const int a = AddArray(Array(Raid5()));
    TfProperties d(DriveInfo(a), true);
    d.show();
    QVERIFY(d.ShownPages() == (std::vector<P>{P::tsHardDrive, P::tsRaid, P::tsSystem}));
    d.SetActivePage(P::tsRaid);
    QCOMPARE(d.windowTitle(), QString::fromStdString(FormatLanguageText(lang::s_Properties[62], {"RAID 5"})));
    auto* type = W<QComboBox>(&d, "cbRaidType");
    QVERIFY(!type->isHidden());
    QVERIFY(W<QLineEdit>(&d, "edRaidTypeReadOnly")->isHidden());
    QCOMPARE(type->currentData().toInt(), int(TRaidType::rt5));
    QCOMPARE(W<QComboBox>(&d, "cbRaidBlockOrder")->currentData().toInt(), int(TRaidBlockOrder::rboLeftSynchronous));
    QCOMPARE(W<QComboBox>(&d, "cbRaidBlockSize")->currentData().toInt(), 65536);
    // The parity group offset stays disabled for RAID 5. typeChangeRebuildsParityGroupOffsets
    // shows it enabled for rt50.
    QVERIFY(!W<QComboBox>(&d, "cbRaidParityGroupOffset")->isEnabled());
    QCOMPARE(W<QLineEdit>(&d, "edRaidRotateParity")->text(), QString::fromStdString(lang::e_Raid[8]));
    QCOMPARE(W<QLineEdit>(&d, "edRaidStatus")->text(), QString::fromStdString(Raid.GetStatus(TRaidStatus::rsGood)));
    QVERIFY(!W<QLineEdit>(&d, "edRaidStatus")->isHidden());  // no chooser stands in for it
    auto* list = W<QTreeWidget>(&d, "lvRaidDrives");
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->topLevelItem(1)->text(0), QString("m1"));
    QCOMPARE(list->topLevelItem(1)->text(1), QString("SER-m1"));
    // Opening the page and filling it from the record does not count as a change.
    QVERIFY(!d.Changed());
  }

  void readOnlyKinds() {
    TRaidInfo z = Raid5();
    z.Manufacturer = TRaidManufacturer::rmZFS;
    for (bool canEdit : {true, false}) {
      // Two read-only cases: an editable dialog over an rmZFS description, and a read-only dialog
      // over the md array.
      TDriveInfo array = Array(canEdit ? z : Raid5());
      array.RaidInfo.Status = TRaidStatus::rsBroken;  // an editable page would put the detected status back
      const int a = AddArray(array);
      TfProperties d(DriveInfo(a), canEdit);
      d.show();
      QVERIFY(W<QComboBox>(&d, "cbRaidType")->isHidden());
      QVERIFY(W<QLineEdit>(&d, "edRaidRotateParity")->isHidden());
      QVERIFY(!W<QLineEdit>(&d, "edRaidTypeReadOnly")->isHidden());
      // The read-only text shows the same type text that the hidden chooser holds.
      QCOMPARE(W<QLineEdit>(&d, "edRaidTypeReadOnly")->text(), W<QComboBox>(&d, "cbRaidType")->currentText());
      QVERIFY(!W<QLineEdit>(&d, "edRaidStatus")->isHidden());
      d.btnOkClick();
      QCOMPARE(Drives.List[a].RaidInfo.Status, TRaidStatus::rsBroken);
    }
  }

  // With rtAuto detected, it heads the type list at index 0, is selected, and appears at no other
  // index.
  void autoTypeFirst() {
    TRaidInfo r = Raid5();
    r.RaidType = TRaidType::rtAuto;
    r.BlockOrder = TRaidBlockOrder::rboNone;
    r.BlockSize = 0;
    const int a = AddArray(Array(r));
    TfProperties d(DriveInfo(a), true);
    d.show();
    auto* type = W<QComboBox>(&d, "cbRaidType");
    QCOMPARE(type->itemData(0).toInt(), int(TRaidType::rtAuto));
    QCOMPARE(type->currentIndex(), 0);
    for (int i = 1; i < type->count(); ++i) QVERIFY(type->itemData(i).toInt() != int(TRaidType::rtAuto));
  }

  void typeWithoutBlockSizesWritesMinusOne() {
    const int a = AddArray(Array(Raid5()));
    TfProperties d(DriveInfo(a), true);
    d.show();
    auto* type = W<QComboBox>(&d, "cbRaidType");
    int plain = -1;
    // Keeps the last type for which Raid.HasBlockSizes is false.
    for (int i = 0; i < type->count(); ++i)
      if (!Raid.HasBlockSizes(static_cast<TRaidType>(type->itemData(i).toInt()))) plain = i;
    QVERIFY(plain >= 0);
    type->setCurrentIndex(plain);
    auto* size = W<QComboBox>(&d, "cbRaidBlockSize");
    // Without block sizes, the size chooser is disabled and shows the same lang::e_Raid[8] text as
    // an unset rotate parity. OK then writes -1.
    QVERIFY(!size->isEnabled());
    QCOMPARE(size->currentText(), QString::fromStdString(lang::e_Raid[8]));
    QVERIFY(d.Changed());
    d.btnOkClick();
    QVERIFY(d.Written());
    QCOMPARE(Drives.List[a].RaidInfo.BlockSize, -1);
    QCOMPARE(Drives.List[a].RaidInfo.Status, TRaidStatus::rsUnknown);
    QCOMPARE(int(Drives.List[a].RaidInfo.RaidType), type->itemData(plain).toInt());
  }

  // Only rt50 enables the parity group offset here, with two entries. Going back to rt5 disables
  // it again, and OK writes a false offset even though entry 1 had been chosen.
  void typeChangeRebuildsParityGroupOffsets() {
    const int a = AddArray(Array(Raid5()));
    TfProperties d(DriveInfo(a), true);
    d.show();
    auto* type = W<QComboBox>(&d, "cbRaidType");
    auto* pgo = W<QComboBox>(&d, "cbRaidParityGroupOffset");
    QVERIFY(!pgo->isEnabled());
    type->setCurrentIndex(type->findData(int(TRaidType::rt50)));
    QVERIFY(pgo->isEnabled());
    QCOMPARE(pgo->count(), 2);
    pgo->setCurrentIndex(1);
    type->setCurrentIndex(type->findData(int(TRaidType::rt5)));
    QVERIFY(!pgo->isEnabled());
    d.btnOkClick();
    QVERIFY(!Drives.List[a].RaidInfo.ParityGroupOffset);
  }

  void separatorLineInTheChooser() {
    const int a = AddArray(Array(Raid5()));
    TfProperties d(DriveInfo(a), true);
    d.show();
    auto* order = W<QComboBox>(&d, "cbRaidBlockOrder");
    int separator = -1;
    for (int i = 1; i < order->count(); ++i)
      if (order->itemData(i).toInt() == -1) separator = i;
    QVERIFY(separator > 0);
    const int before = order->currentIndex();
    order->setCurrentIndex(separator);
    // As RaidBlockOrderChoice shows, choosing the separator puts back the previous index and marks
    // nothing changed.
    QCOMPARE(order->currentIndex(), before);
    QVERIFY(!d.Changed());
  }

  void rotateParityKeys() {
    const int a = AddArray(Array(Raid5()));
    TfProperties d(DriveInfo(a), true);
    d.show();
    auto* rotate = W<QLineEdit>(&d, "edRaidRotateParity");
    QVERIFY(rotate->isEnabled());
    const QString none = QString::fromStdString(lang::e_Raid[8]);
    // From the initial none text, Ctrl+Up gives 11, matching RaidRotateParityStep(0, true, true).
    // A plain Up from the none text gives 2.
    Key(rotate, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(rotate->text(), QString("11"));
    rotate->setText(none);
    Key(rotate, Qt::Key_Up);
    QCOMPARE(rotate->text(), QString("2"));
    rotate->setText("1");
    // Stepping down from 1 reaches 0, which the field shows as the none text.
    Key(rotate, Qt::Key_Down);
    QCOMPARE(rotate->text(), none);
    rotate->setText("4");
    rotate->setCursorPosition(1);
    // A letter is dropped, while a digit typed after the 4 at the cursor gives 42, which OK
    // writes.
    QTest::keyClicks(rotate, "x");
    QCOMPARE(rotate->text(), QString("4"));
    QTest::keyClicks(rotate, "2");
    QCOMPARE(rotate->text(), QString("42"));
    QVERIFY(d.Changed());
    d.btnOkClick();
    QCOMPARE(Drives.List[a].RaidInfo.RotateParity, 42);
  }

  void rotateParityArrowButtons() {
    const int a = AddArray(Array(Raid5()));
    TfProperties d(DriveInfo(a), true);
    d.show();
    auto* rotate = W<QLineEdit>(&d, "edRaidRotateParity");
    auto* up = W<QToolButton>(&d, "btnRaidRotateParityUp");
    auto* down = W<QToolButton>(&d, "btnRaidRotateParityDown");
    QVERIFY(up->isEnabled() && down->isEnabled());
    // The button steps go 2, 3, 2, 1 and then the none text, and OK writes that last state as 0.
    up->click();
    QCOMPARE(rotate->text(), QString("2"));
    QVERIFY(d.Changed());  // a step alone is a change: OK then leaves the status unknown
    up->click();
    down->click();
    down->click();
    QCOMPARE(rotate->text(), QString("1"));
    down->click();
    QCOMPARE(rotate->text(), QString::fromStdString(lang::e_Raid[8]));
    d.btnOkClick();
    QCOMPARE(Drives.List[a].RaidInfo.RotateParity, 0);
    QCOMPARE(Drives.List[a].RaidInfo.Status, TRaidStatus::rsUnknown);

    // A type without the setting disables the field and both buttons.
    TDriveInfo plain = Array(Raid5());
    // Setting the default type as well makes the page open as rt0, which has no rotate parity, so
    // the field and both buttons are disabled.
    plain.RaidInfo.RaidType = plain.DefaultRaidInfo.RaidType = TRaidType::rt0;
    const int b = AddArray(plain);
    TfProperties p(DriveInfo(b), true);
    p.show();
    QVERIFY(!W<QToolButton>(&p, "btnRaidRotateParityUp")->isEnabled());
    QVERIFY(!W<QToolButton>(&p, "btnRaidRotateParityDown")->isEnabled());
  }

  // An untouched page still writes on OK: the broken status goes back to the default's rsGood.
  void okWithoutChangeRestoresTheDetectedStatus() {
    TDriveInfo array = Array(Raid5());
    array.RaidInfo.Status = TRaidStatus::rsBroken;
    const int a = AddArray(array);
    TfProperties d(DriveInfo(a), true);
    d.show();
    d.btnOkClick();
    QCOMPARE(Drives.List[a].RaidInfo.Status, TRaidStatus::rsGood);
  }

  // Record and default differ only in block order, so the chooser first shows the record's
  // rboRightAsynchronous.
  void resetShowsTheDefaultDescription() {
    TDriveInfo array = Array(Raid5());
    array.RaidInfo.BlockOrder = TRaidBlockOrder::rboRightAsynchronous;
    const int a = AddArray(array);
    TfProperties d(DriveInfo(a), true);
    d.show();
    auto* order = W<QComboBox>(&d, "cbRaidBlockOrder");
    QCOMPARE(order->currentData().toInt(), int(TRaidBlockOrder::rboRightAsynchronous));
    d.SetActivePage(P::tsRaid);
    // Reset acts with the RAID page active and fills the chooser from the default description. OK
    // then writes rboLeftSynchronous.
    d.btnResetClick();
    QCOMPARE(order->currentData().toInt(), int(TRaidBlockOrder::rboLeftSynchronous));
    d.btnOkClick();
    QCOMPARE(Drives.List[a].RaidInfo.BlockOrder, TRaidBlockOrder::rboLeftSynchronous);
  }
};

QTEST_MAIN(PropertiesRaidTest)
#include "properties_raid_test.moc"
