// End to end on a real display: an MBR disk image (two primaries and an extended chain of logical
// volumes) is mounted from the command line; Ctrl+Tab switches the centre area to the disk map; the
// image's row holds one box per volume, as wide as the share formula makes it, and the FAT16 box at
// sector 2048 carries its file system's green triangle (probed on the screenshot); a click on a box
// selects that volume in the file list and a selection in the list selects the box; Tab leaves the map in
// one step; the second tab is still active after a restart. Screenshots: disk-map.png, tab-strip.png.
#include <QImage>
#include <QScrollArea>
#include <QtTest>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/view_category.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/frames/disk_map.h"
#include "ui/main/frames/disk_map_layout.h"
#include "ui/main/frames/disk_map_row.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/tab_control.h"
#include "ui/main/main_routing.h"

using namespace e2e;

namespace {

TfrDiskManagerDrive* RowOf(int drive) {
  if (fMain == nullptr || fMain->frDiskManager == nullptr) return nullptr;
  for (TfrDiskManagerDrive* row : fMain->frDiskManager->PhysicalDrives)
    if (row->ParentDriveNumber() == drive) return row;
  return nullptr;
}

// The grid and column showing `drive` in a row.
bool FindCell(TfrDiskManagerDrive* row, int drive, TDiskMapGrid*& grid, int& column) {
  for (const TLine& line : row->Lines)
    for (size_t c = 1; c < line.Cells.size(); ++c)
      if (line.Cells[c].aDriveNumber == drive) {
        grid = line.DrawGrid;
        column = static_cast<int>(c);
        return true;
      }
  return false;
}

int64_t Bytes(int n) {
  const TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
  return d.SectorsCount * d.BytesPerSector;
}

}  // namespace

class DiskMapE2E : public QObject {
  Q_OBJECT
 private slots:
  void mapOfAnMbrImage();
};

void DiskMapE2E::mapOfAnMbrImage() {
  TProgramHarness harness("disk-map", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\nTab=0\n");
  const std::string image = testsupport::FixtureImage("partitions/mbr.img");
  QVERIFY(!image.empty());
  QVERIFY(harness.Start("dsk_file " + image));
  QVERIFY(harness.WaitShown());
  fMain->resize(1180, 720);
  fMain->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(fMain));
  TfrFileList* list = fMain->frFileList;
  TfrDiskManager* map = fMain->frDiskManager;
  TfrTabControl* strip = fMain->frTabControl;
  QVERIFY(list != nullptr && map != nullptr && strip != nullptr);

  // The mounted disk and its FAT16 partition at sector 2048, both in the file list's drive view.
  int disk = -1, fat = -1, ext4 = -1;
  QVERIFY2(WaitFor([&] {
             for (int n = 0; n < Drives.Count(); ++n) {
               const TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
               if (TDrives::IsPhysical(&d) && TDrives::IsMounted(&d)) disk = n;
               if (!TDrives::IsPhysical(&d) && d.FirstSector == 2048 && d.FileSystem == TFileSystem::fsFAT16) fat = n;
               if (!TDrives::IsPhysical(&d) && d.FirstSector == 18432) ext4 = n;
             }
             return disk >= 0 && fat >= 0 && ext4 >= 0 && ViewCategory == TViewCategory::vcDrives &&
                    list->Model()->RowOfFile(RootFileOfDrive(fat)) >= 0 && RowOf(disk) != nullptr;
           }),
           "the image, its partitions and its row of the map");

  // The strip shows two tabs, the file list first; Ctrl+Tab, wherever the focus is, shows the map.
  QCOMPARE(strip->Count(), 2);
  QCOMPARE(strip->Button(0).Caption, QString::fromStdString(LanguageText("Menu", 74)));
  QCOMPARE(strip->Button(1).Caption, QString::fromStdString(LanguageText("Menu", 75)));
  QCOMPARE(strip->ActiveTab(), 0);
  QVERIFY(list->isVisible() && !map->isVisible());
  list->SetFocusEx();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
  QVERIFY2(WaitFor([&] { return map->isVisible() && !list->isVisible(); }, 5000), "Ctrl+Tab shows the disk map");
  QCOMPARE(strip->ActiveTab(), 1);

  // One box per visible volume of the image, widths by the share formula on every line.
  TfrDiskManagerDrive* row = RowOf(disk);
  QVERIFY(row != nullptr);
  QCOMPARE(row->ParentDriveName(), QString::fromStdString(FormatLanguageText(LanguageText("DiskManager", 1), {"0"})));
  int volumes = 0;
  for (int v : Drives.GetPhysicalDriveVolumes(disk, false))
    if (!Drives.IsHidden(v)) ++volumes;
  QVERIFY(volumes >= 8);
  int boxes = 0;
  for (const TLine& line : row->Lines) {
    boxes += static_cast<int>(line.Cells.size()) - 1;
    std::vector<int64_t> sizes;
    for (size_t c = 1; c < line.Cells.size(); ++c) sizes.push_back(Bytes(line.Cells[c].aDriveNumber));
    QCOMPARE(line.DrawGrid->ColWidths, ColumnWidths(line.DrawGrid->width(), ComputeCellShares(Bytes(disk), sizes)));
  }
  QCOMPARE(boxes, volumes);
  TDiskMapGrid* grid = nullptr;
  int column = -1;
  QVERIFY(FindCell(row, fat, grid, column));

  // The FAT16 box's triangle, on the screenshot.
  QTest::qWait(200);
  QVERIFY(TProgramHarness::Screenshot("disk-map"));
  const QImage shot(QString(KESTROVA_SOURCE_DIR) + "/build/screens/disk-map.png");
  QVERIFY(!shot.isNull());
  const QRect cell = grid->CellRect(column);
  const QPoint corner(cell.left() + cell.width() - 8, kDiskMapLineHeight - 8);
  for (const QPoint inside : {corner + QPoint(-2, -2), corner + QPoint(-6, -2), corner + QPoint(-2, -6)}) {
    const QPoint at = grid->mapTo(fMain, inside);
    QVERIFY2(QColor(shot.pixel(at)) == QColor(87, 157, 28),
             qPrintable(QString("pixel at %1,%2 is %3").arg(at.x()).arg(at.y()).arg(QColor(shot.pixel(at)).name())));
  }
  // Its corner pixel is the triangle's light outline.
  QCOMPARE(QColor(shot.pixel(grid->mapTo(fMain, corner))), QColor(252, 252, 252));

  // A click on the FAT16 box selects the partition in the file list.
  QTest::mouseClick(grid, Qt::LeftButton, {}, cell.center());
  QVERIFY2(WaitFor([&] { return list->GetSelected() == RootFileOfDrive(fat); }, 5000), "the list follows the map");
  QCOMPARE(row->SelectedVolume(), fat);
  // A selection in the list selects the box.
  list->SelectItem(RootFileOfDrive(ext4));
  QVERIFY2(WaitFor([&] { return row->SelectedVolume() == ext4; }, 5000), "the map follows the list");
  QVERIFY(list->GetSelected() == RootFileOfDrive(ext4));

  // Tab leaves the map in one step, wherever in its rows the focus is.
  TDiskMapGrid* ext4Grid = nullptr;
  QVERIFY(FindCell(row, ext4, ext4Grid, column));
  ext4Grid->setFocus();
  QVERIFY(WaitFor([&] { return QApplication::focusWidget() == ext4Grid; }, 5000));
  QTest::keyClick(ext4Grid, Qt::Key_Tab);
  QVERIFY(WaitFor([&] { return QApplication::focusWidget() != ext4Grid; }, 5000));
  QWidget* now = QApplication::focusWidget();
  QVERIFY(now != nullptr);
  QVERIFY2(!IsDiskMapRowGrid(now) && !map->isAncestorOf(now), qPrintable(now->objectName()));

  // The strip with the second tab active, for the eye.
  QVERIFY(TProgramHarness::Screenshot("tab-strip", strip));

  // The second tab stays active after a restart.
  QVERIFY(harness.Close(true));
  harness.Finish();
  QVERIFY2(harness.SettingsText().find("Tab=1") != std::string::npos, "the active tab is saved");
  Settings = TSettings{};
  QVERIFY(harness.Start());
  QVERIFY(harness.WaitShown());
  QCOMPARE(Settings.FileList.Tab, 1);
  QVERIFY(WaitFor([] { return fMain->frTabControl->ActiveTab() == 1; }, 5000));
  QVERIFY2(WaitFor([] { return fMain->frDiskManager->isVisible() && !fMain->frFileList->isVisible(); }, 5000),
           "the disk map shows at once");
  QVERIFY(harness.Close(true));
  harness.Finish();
}

QTEST_MAIN(DiskMapE2E)
#include "disk_map_e2e.moc"
