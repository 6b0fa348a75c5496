// The disk map over scripted drive lists: groups and their headers, mounted images numbered per rebuild,
// the legend (hidden drives' file systems included), an empty list, selection traffic with the file list
// (no echo, -1 once on empty space), stacked lines, the disk's own selection, row-to-row keys, Delete only
// while Close disk shows, clipped texts' tool tips, and the tab strip's events and drawing.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include "engine/core/drives.h"
#include "foundation/language.h"
#include "foundation/ui/system_icons.h"
#include "tests/support/language.h"
#include "ui/main/frames/disk_map.h"
#include "ui/main/frames/disk_map_row.h"
#include "ui/main/frames/tab_control.h"

namespace {

using enum TDriveType;

int Add(TDriveTypes types, const std::string& caption, TFileSystem fs = TFileSystem::fsUnknown, int64_t first = 0,
        int64_t sectors = 0, const std::string& device = "0") {
  TDriveInfo d;
  d.DriveTypes = types;
  d.Caption = caption;
  d.FileSystem = fs;
  d.FirstSector = first;
  d.SectorsCount = sectors;
  d.BytesPerSector = 512;
  d.Drive = device;
  Drives.List.push_back(d);
  return Drives.Count() - 1;
}

void AddVolume(int disk, int volume) { Drives.List[static_cast<size_t>(disk)].Volumes.push_back(volume); }

QStringList Headers(const TfrDiskManager& map) {
  QStringList out;
  for (TfrDiskManagerDrive* row : map.PhysicalDrives) out << row->Header();
  return out;
}

QStringList LegendCaptions(const TfrDiskManager& map) {
  QStringList out;
  for (const auto& l : map.FLegends) out << l.Caption->text();
  return out;
}

// The grid's cell centre, in grid coordinates.
QPoint CellCentre(TDiskMapGrid* grid, int column) { return grid->CellRect(column).center(); }

}  // namespace

class DiskMapTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    CreateSharedIcons();
    QVERIFY(testsupport::LoadEnglishTexts());
  }

  void init() {
    Drives.List.clear();
    map = new TfrDiskManager();
    map->resize(900, 600);
    map->OnDriveNumberChanged = [this](int n) { raised.push_back(n); };
    raised.clear();
  }

  void cleanup() {
    delete map;
    map = nullptr;
    Drives.List.clear();
  }

  void emptyListGivesOnlyTheUnallocatedEntry() {
    map->UpdateDrives(false, -1);
    QVERIFY(map->PhysicalDrives.empty());
    QCOMPARE(LegendCaptions(*map), QStringList{QString::fromStdString(lang::DiskManager[2])});
    QVERIFY(raised.empty());
  }

  void groupsHeadersAndNames() {
    const int disk = Add({dtPhysical}, "Disk caption", TFileSystem::fsUnknown, 0, 200000, "0");
    const int fat = Add({dtVolume}, "FAT volume", TFileSystem::fsFAT32, 2048, 100000, "0");
    AddVolume(disk, fat);
    const int image1 = Add({dtPhysical, dtMounted}, "first.img", TFileSystem::fsUnknown, 0, 1000, "/i/first.img");
    const int image2 = Add({dtPhysical, dtMounted}, "second.img", TFileSystem::fsUnknown, 0, 1000, "/i/second.img");
    const int raid = Add({dtRaid}, "RAID 5 volume", TFileSystem::fsExt4, 0, 5000, "raid");
    const int hiddenDisk = Add({dtPhysical, dtHidden}, "hidden", TFileSystem::fsUnknown, 0, 10, "9");
    const int hiddenBtrfs = Add({dtVolume, dtHidden}, "hidden btrfs", TFileSystem::fsBtrfs, 0, 10, "9");
    AddVolume(hiddenDisk, hiddenBtrfs);
    // The member-disk group's only drive is hidden: that group shows nothing, not even its header.
    Add({dtPhysical, dtRaid, dtHidden}, "hidden member", TFileSystem::fsUnknown, 0, 10, "8");
    map->UpdateDrives(false, -1);
    std::vector<int> rows;
    for (TfrDiskManagerDrive* row : map->PhysicalDrives) rows.push_back(row->ParentDriveNumber());
    QCOMPARE(rows, (std::vector<int>{raid, disk, image1, image2}));
    QCOMPARE(Headers(*map), (QStringList{QString::fromStdString(lang::e_Raid[1]),
                                         QString::fromStdString(lang::e_Drives[1]), QString(), QString()}));
    // The first row of a group shows its header, the others the separator line instead.
    QVERIFY(!map->PhysicalDrives[1]->HeaderLabel()->isHidden() && map->PhysicalDrives[1]->TopLine()->isHidden());
    QVERIFY(map->PhysicalDrives[2]->HeaderLabel()->isHidden() && !map->PhysicalDrives[2]->TopLine()->isHidden());
    QCOMPARE(map->PhysicalDrives[1]->ParentDriveName(), QString("Disk 0"));
    QCOMPARE(map->PhysicalDrives[2]->ParentDriveName(), QString("Mounted image 0"));
    QCOMPARE(map->PhysicalDrives[3]->ParentDriveName(), QString("Mounted image 1"));
    QVERIFY(map->PhysicalDrives[0]->ParentDriveName().isEmpty());  // not physical: its caption shows
    // The numbering starts again on every rebuild.
    map->UpdateDrives(true, -1);
    QCOMPARE(map->PhysicalDrives[2]->ParentDriveName(), QString("Mounted image 0"));
    QCOMPARE(map->MountedDrivesCount(), 2);
    // The legend names the hidden Btrfs volume's file system too.
    QCOMPARE(LegendCaptions(*map),
             (QStringList{"FAT", "Ext2/3/4", "Btrfs", QString::fromStdString(lang::DiskManager[2])}));
  }

  void onlyHiddenDrivesGiveNoRowsButTheirLegend() {
    Add({dtPhysical, dtHidden}, "hidden", TFileSystem::fsUnknown, 0, 10, "9");
    Add({dtVolume, dtHidden}, "hidden ntfs", TFileSystem::fsNTFS, 0, 10, "9");
    map->UpdateDrives(false, -1);
    QVERIFY(map->PhysicalDrives.empty());
    QCOMPARE(LegendCaptions(*map), (QStringList{"NTFS", QString::fromStdString(lang::DiskManager[2])}));
  }

  void selectionReachesTheFileListWithoutEcho() {
    const int disk = Add({dtPhysical}, "disk", TFileSystem::fsUnknown, 0, 100000, "0");
    const int a = Add({dtVolume}, "A", TFileSystem::fsFAT16, 2048, 30000, "0");
    const int b = Add({dtVolume}, "B", TFileSystem::fsNTFS, 40000, 50000, "0");
    AddVolume(disk, a);
    AddVolume(disk, b);
    const int other = Add({dtPhysical}, "other", TFileSystem::fsUnknown, 0, 1000, "1");
    map->show();
    map->UpdateDrives(false, b);  // a rebuild selects without raising
    QVERIFY(raised.empty());
    TfrDiskManagerDrive* row = map->PhysicalDrives[0];
    QCOMPARE(row->SelectedVolume(), b);
    // The file list selects a drive: the map follows, silently.
    QObject fileList;
    map->SelectDrive(&fileList, a);
    QVERIFY(raised.empty());
    QCOMPARE(row->SelectedVolume(), a);
    QCOMPARE(row->Lines[0].DrawGrid->Col(), 1);
    // A number no row holds clears every row.
    map->SelectDrive(&fileList, 999);
    QCOMPARE(row->SelectedVolume(), -1);
    QCOMPARE(row->Lines[0].DrawGrid->Col(), -1);
    QVERIFY(raised.empty());
    // A click on a box: the file list hears of it once.
    TDiskMapGrid* grid = row->Lines[0].DrawGrid;
    QTest::mouseClick(grid, Qt::LeftButton, {}, CellCentre(grid, 2));
    QCOMPARE(raised, std::vector<int>{b});
    QCOMPARE(map->PhysicalDrives[1]->SelectedVolume(), -1);
    // The disk itself: column 0 current; every other row loses its selection.
    QTest::mouseClick(map->PhysicalDrives[1]->Lines[0].DrawGrid, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(raised, (std::vector<int>{b, other}));
    QCOMPARE(row->SelectedVolume(), -1);
    // Empty space below the rows: -1, once.
    raised.clear();
    QWidget* space = map->ScrollBox()->widget();
    QTest::mouseClick(space, Qt::LeftButton, {}, QPoint(10, space->height() - 5));
    QCOMPARE(raised, std::vector<int>{-1});
    QCOMPARE(map->PhysicalDrives[1]->SelectedVolume(), -1);
  }

  void overlappingVolumesStackAndTheDiskSelectsEveryLine() {
    const int disk = Add({dtPhysical}, "disk", TFileSystem::fsUnknown, 0, 100000, "0");
    const int a = Add({dtVolume}, "A", TFileSystem::fsFAT16, 2048, 50000, "0");
    const int lost = Add({dtVolume, dtFound}, "found inside A", TFileSystem::fsNTFS, 10000, 5000, "0");
    const int c = Add({dtVolume}, "C", TFileSystem::fsExt4, 60000, 30000, "0");
    AddVolume(disk, a);
    AddVolume(disk, lost);
    AddVolume(disk, c);
    map->show();
    map->UpdateDrives(false, -1);
    TfrDiskManagerDrive* row = map->PhysicalDrives[0];
    QCOMPARE(static_cast<int>(row->Lines.size()), 2);
    QCOMPARE(row->Lines[0].Cells.size(), size_t(3));
    QCOMPARE(row->Lines[1].Cells[1].aDriveNumber, lost);
    QCOMPARE(row->Lines[1].Cells[0].aDriveNumber, disk);
    // Header (first row: top margin 2) plus two lines.
    QCOMPARE(row->height(), 2 * 74 + 2 + 16 + 8);
    // Widths by the share formula; each line's widths add up to the grid's width.
    for (const TLine& line : row->Lines) {
      int sum = 0;
      for (int w : line.DrawGrid->ColWidths) sum += w;
      QCOMPARE(sum, line.DrawGrid->width());
    }
    const std::vector<double> shares = ComputeCellShares(100000LL * 512, {50000LL * 512, 30000LL * 512});
    QCOMPARE(row->Lines[0].DrawGrid->ColWidths[1],
             static_cast<int>((row->Lines[0].DrawGrid->width() - 160) * shares[0]));
    QCOMPARE(row->Lines[1].DrawGrid->ColWidths[1], row->Lines[1].DrawGrid->width() - 160);
    // Selecting the disk makes column 0 current on every line.
    map->SelectDrive(map, disk);
    QCOMPARE(row->Lines[0].DrawGrid->Col(), 0);
    QCOMPARE(row->Lines[1].DrawGrid->Col(), 0);
    row->SetIsFocused(true);
    QCOMPARE(row->DiskState(), 3);
    row->SetIsFocused(false);
    QCOMPARE(row->DiskState(), 5);
    // A disk without volumes: one line, column 0 as wide as the grid.
    Drives.List[static_cast<size_t>(disk)].Volumes.clear();
    map->UpdateDrives(false, -1);
    row = map->PhysicalDrives[0];
    QCOMPARE(static_cast<int>(row->Lines.size()), 1);
    QCOMPARE(row->Lines[0].DrawGrid->ColWidths, std::vector<int>{row->Lines[0].DrawGrid->width()});
  }

  void keysMoveBetweenCellsAndRows() {
    const int d1 = Add({dtPhysical}, "d1", TFileSystem::fsUnknown, 0, 1000, "0");
    const int v1 = Add({dtVolume}, "v1", TFileSystem::fsFAT16, 0, 500, "0");
    AddVolume(d1, v1);
    const int d2 = Add({dtPhysical}, "d2", TFileSystem::fsUnknown, 0, 1000, "1");
    const int v2 = Add({dtVolume}, "v2", TFileSystem::fsNTFS, 0, 500, "1");
    AddVolume(d2, v2);
    map->show();
    map->UpdateDrives(false, v1);
    TDiskMapGrid* first = map->PhysicalDrives[0]->Lines[0].DrawGrid;
    // Down from the last line: the next row's first line, its first volume.
    QTest::keyClick(first, Qt::Key_Down);
    QVERIFY(map->PhysicalDrives[0]->SelectTimer().isActive());
    QTRY_COMPARE(raised, std::vector<int>{v2});
    QCOMPARE(map->PhysicalDrives[1]->Lines[0].DrawGrid->Col(), 1);
    QCOMPARE(map->PhysicalDrives[0]->SelectedVolume(), -1);
    // Left to the disk, then Up from the disk: the previous row, its disk cell.
    TDiskMapGrid* second = map->PhysicalDrives[1]->Lines[0].DrawGrid;
    QTest::keyClick(second, Qt::Key_Left);
    QTRY_COMPARE(raised, (std::vector<int>{v2, d2}));
    QTest::keyClick(second, Qt::Key_Up);
    QTRY_COMPARE(raised, (std::vector<int>{v2, d2, d1}));
    // Up from the first row: nothing.
    QTest::keyClick(first, Qt::Key_Up);
    QTest::qWait(20);
    QCOMPARE(raised.size(), size_t(3));
  }

  void deleteOnlyWhileCloseDiskShows() {
    const int d = Add({dtPhysical, dtMounted}, "img", TFileSystem::fsUnknown, 0, 1000, "/x.img");
    QAction close("Close disk");
    int closed = 0;
    connect(&close, &QAction::triggered, [&] { ++closed; });
    map->Action = [&](const char* name) { return std::string(name) == "actCloseDisk" ? &close : nullptr; };
    map->show();
    map->UpdateDrives(false, d);
    TDiskMapGrid* grid = map->PhysicalDrives[0]->Lines[0].DrawGrid;
    close.setVisible(false);
    QTest::keyClick(grid, Qt::Key_Delete);
    QTest::qWait(20);
    QCOMPARE(closed, 0);
    close.setVisible(true);
    QTest::keyClick(grid, Qt::Key_Delete);
    QTRY_COMPARE(closed, 1);
    // The row's popup offers the window's drive commands.
    QVERIFY(map->PhysicalDrives[0]->PopupMenu()->actions().contains(&close));
  }

  void clippedTextsHaveHints() {
    const int disk = Add({dtPhysical}, "disk", TFileSystem::fsUnknown, 0, 100000, "0");
    const int v = Add({dtVolume}, "A volume caption far too long to fit into its narrow box",
                      TFileSystem::fsFAT16, 0, 1000, "0");
    const int w = Add({dtVolume}, "W", TFileSystem::fsNTFS, 2000, 98000, "0");
    AddVolume(disk, v);
    AddVolume(disk, w);
    map->resize(420, 300);
    map->show();
    map->UpdateDrives(false, -1);
    TfrDiskManagerDrive* row = map->PhysicalDrives[0];
    TDiskMapGrid* grid = row->Lines[0].DrawGrid;
    grid->grab();  // paint once: the hints are registered while drawing
    QPoint at;
    const QRect box = grid->CellRect(1);
    QCOMPARE(row->GetHint(grid, box.topLeft() + QPoint(32, 12), at), QString::fromStdString(Drives.List[v].Caption));
    QCOMPARE(at, grid->mapToGlobal(box.topLeft() + QPoint(30 - 3, 10 - 3)));
    // A short text that fits registers nothing.
    QVERIFY(row->GetHint(grid, grid->CellRect(2).topLeft() + QPoint(32, 12), at).isEmpty());
    // Wide enough, redrawn: no hint any more.
    Drives.List[static_cast<size_t>(v)].Caption = "short";
    map->resize(1400, 300);
    QTRY_VERIFY(grid->width() > 1000);
    grid->grab();
    QVERIFY(row->GetHint(grid, grid->CellRect(1).topLeft() + QPoint(32, 12), at).isEmpty());
  }

  void wheelOverTheRowsScrollsOneStep() {
    for (int i = 0; i < 12; ++i) Add({dtPhysical}, "disk", TFileSystem::fsUnknown, 0, 1000, std::to_string(i));
    map->resize(600, 300);
    map->show();
    map->UpdateDrives(false, -1);
    QTRY_VERIFY(map->ScrollBox()->verticalScrollBar()->maximum() > 0);
    QScrollBar* bar = map->ScrollBox()->verticalScrollBar();
    TDiskMapGrid* grid = map->PhysicalDrives[1]->Lines[0].DrawGrid;
    auto wheel = [&](int delta) {
      QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
      bool handled = false;
      map->AppMessage(grid, &e, handled);
      return handled;
    };
    QVERIFY(wheel(-120));
    QCOMPARE(bar->value(), bar->singleStep());
    QVERIFY(wheel(-120));
    QVERIFY(wheel(120));
    QCOMPARE(bar->value(), bar->singleStep());
    // Keys are not the map's.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    bool handled = false;
    map->AppMessage(grid, &key, handled);
    QVERIFY(!handled);
  }

  void tabStripEvents() {
    TfrTabControl strip;
    std::vector<int> changes;
    strip.OnActiveTabChanged = [&](int t) { changes.push_back(t); };
    strip.AddButtons({"Files", "Disk Map"});
    QCOMPARE(strip.Count(), 2);
    QCOMPARE(strip.ActiveTab(), -1);
    // With no active tab every tab has its bottom, right side and top line.
    for (int i = 0; i < 2; ++i) {
      const QImage& b = strip.Button(i).Bitmap;
      QCOMPARE(QColor(b.pixel(5, b.height() - 1)), QColor(217, 217, 217));
      QCOMPARE(QColor(b.pixel(b.width() - 1, 10)), QColor(217, 217, 217));
      QCOMPARE(QColor(b.pixel(5, 2)), QColor(217, 217, 217));
    }
    strip.SetActiveTab(1);
    strip.SetActiveTab(1);  // the same value raises again
    strip.SetActiveTab(-1);
    strip.SetActiveTab(2);  // past the end: nothing
    QCOMPARE(changes, (std::vector<int>{1, 1}));
    // The active tab opens downwards: no bottom line.
    const QImage& active = strip.Button(1).Bitmap;
    QCOMPARE(QColor(active.pixel(5, active.height() - 1)), palette().color(QPalette::Base));
    // Ctrl+Tab cycles from the last tab to the first, Ctrl+Shift+Tab back.
    bool handled = false;
    QKeyEvent ctrlTab(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
    strip.AppMessage(nullptr, &ctrlTab, handled);
    QVERIFY(handled);
    QKeyEvent ctrlShiftTab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    strip.AppMessage(nullptr, &ctrlShiftTab, handled);
    QCOMPARE(changes, (std::vector<int>{1, 1, 0, 1}));
    // Left and Right while the strip is not focused are not the strip's.
    handled = false;
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    strip.AppMessage(nullptr, &left, handled);
    QVERIFY(!handled);
    // Focused: Right on the last tab is swallowed without an event; Left moves.
    strip.show();
    QVERIFY(QTest::qWaitForWindowActive(&strip));
    strip.Panel()->setFocus();
    QTRY_VERIFY(strip.IsStripFocused());
    QVERIFY(strip.ShowFocus());
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    strip.AppMessage(nullptr, &right, handled);
    QVERIFY(handled);
    QCOMPARE(changes.size(), size_t(4));
    strip.AppMessage(nullptr, &left, handled);
    QCOMPARE(changes.back(), 0);
    // Keyboard focus shows the dotted rectangle on the active tab; a click hides it.
    const QImage& focused = strip.Button(0).Bitmap;
    QCOMPARE(QColor(focused.pixel(3, 2)), QColor(0, 0, 0));
    // Clicking the active tab raises nothing; clicking the other does.
    changes.clear();
    strip.TabClick(0);
    QVERIFY(changes.empty());
    strip.TabClick(1);
    QCOMPARE(changes, std::vector<int>{1});
    QVERIFY(!strip.ShowFocus());
    QVERIFY(QColor(strip.Button(1).Bitmap.pixel(3, 2)) != QColor(0, 0, 0));
    // Renaming with a longer caption widens the tab; fewer captions leave the rest.
    const int before = strip.Button(0).Bitmap.width();
    const QString second = strip.Button(1).Caption;
    strip.RenameButtons({"A much longer caption"});
    QVERIFY(strip.Button(0).Bitmap.width() > before);
    QCOMPARE(strip.Button(0).Image->width(), strip.Button(0).Bitmap.width());
    QCOMPARE(strip.Button(1).Caption, second);
  }

 private:
  QPalette palette() const { return QWidget().palette(); }
  TfrDiskManager* map = nullptr;
  std::vector<int> raised;
};

QTEST_MAIN(DiskMapTest)
#include "disk_map_test.moc"
