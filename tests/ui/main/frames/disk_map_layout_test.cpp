// The decisions behind the disk map and the tab strip, without a display: volume shares and column widths,
// ordering and stacking of volumes on lines, the arrow-key table of a row, the file-system colours and
// legend, the rows' groups, and what keys do to the tab strip.
#include <QtTest>
#include <numeric>
#include <random>

#include "engine/core/drives.h"
#include "ui/main/frames/disk_map_layout.h"

Q_DECLARE_METATYPE(TRowMove)

namespace {

TDriveInfo Drive(TDriveTypes types, TFileSystem fs = TFileSystem::fsUnknown, std::vector<int32_t> volumes = {}) {
  TDriveInfo d;
  d.DriveTypes = types;
  d.FileSystem = fs;
  d.Volumes = std::move(volumes);
  return d;
}

std::vector<int> DrivesOf(const std::vector<TItem>& line) {
  std::vector<int> out;
  for (const TItem& i : line) out.push_back(i.aDriveNumber);
  return out;
}

}  // namespace

class DiskMapLayoutTest : public QObject {
  Q_OBJECT
 private slots:
  void sharesAverageSizeAndEqualShare() {
    // One volume always fills its line, whatever its size.
    QCOMPARE(ComputeCellShares(1000, {1000}), std::vector<double>{1.0});
    QCOMPARE(ComputeCellShares(1000, {10}), std::vector<double>{1.0});
    // (Sk/D + 1/m) / 2: 0.75 and 0.25 of the disk give 0.625 and 0.375 (already adding up to 1).
    std::vector<double> s = ComputeCellShares(100, {75, 25});
    QVERIFY(qFuzzyCompare(s[0], 0.625) && qFuzzyCompare(s[1], 0.375));
    // Volumes covering 0.1 and 0.3 of the disk: raw 0.3 and 0.4, scaled to 3/7 and 4/7.
    s = ComputeCellShares(1000, {100, 300});
    QVERIFY(qFuzzyCompare(s[0], 3.0 / 7) && qFuzzyCompare(s[1], 4.0 / 7));
    // A disk of size 0 (unknown) gives every volume the same share.
    s = ComputeCellShares(0, {5, 500, 50000});
    for (double v : s) QVERIFY(qFuzzyCompare(v, 1.0 / 3));
    QVERIFY(ComputeCellShares(1000, {}).empty());
  }

  void widthsAddUpToTheGrid() {
    QCOMPARE(ColumnWidths(900, {}), std::vector<int>{900});  // the disk alone takes the whole line
    QCOMPARE(ColumnWidths(1000, {0.3, 0.3, 0.4}), (std::vector<int>{160, 252, 252, 336}));
    QCOMPARE(ColumnWidths(1000, {1.0}), (std::vector<int>{160, 840}));
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
      const int width = 170 + static_cast<int>(random() % 2000);
      std::vector<int64_t> sizes(1 + random() % 9);
      for (auto& v : sizes) v = 1 + random() % 1000000;
      const std::vector<int> w = ColumnWidths(width, ComputeCellShares(4000000, sizes));
      QCOMPARE(static_cast<int>(w.size()), static_cast<int>(sizes.size()) + 1);
      QCOMPARE(std::accumulate(w.begin(), w.end(), 0), width);
      QCOMPARE(w[0], 160);
    }
  }

  void overlappingVolumesGoToFurtherLines() {
    // 1 [0,100), 2 [50,150) overlaps 1, 3 [100,200) touches 1's end, 4 [120,130) overlaps 3 and 2.
    const TItems items = {{1, 0, 100}, {2, 50, 100}, {3, 100, 100}, {4, 120, 10}};
    const auto lines = DistributeItemsToLines(items);
    QCOMPARE(static_cast<int>(lines.size()), 3);
    QCOMPARE(DrivesOf(lines[0]), (std::vector<int>{1, 3}));
    QCOMPARE(DrivesOf(lines[1]), (std::vector<int>{2}));
    QCOMPARE(DrivesOf(lines[2]), (std::vector<int>{4}));
    // No volume: one empty line (the disk cell alone).
    const auto none = DistributeItemsToLines({});
    QCOMPARE(static_cast<int>(none.size()), 1);
    QVERIFY(none[0].empty());
    // A size from a damaged table that runs past the end of the number range never lets anything follow.
    const auto huge = DistributeItemsToLines({{1, 10, INT64_MAX}, {2, 20, 5}});
    QCOMPARE(static_cast<int>(huge.size()), 2);
  }

  void volumesOfOneDeviceStandInStartOrder() {
    // Devices: 1, 2, 3 on "a", 4 on "b".
    auto device = [](int n) { return n == 4 ? 'b' : 'a'; };
    auto same = [&](int x, int y) { return device(x) == device(y); };
    TItems items;
    InsertVolumeItem(items, {1, 500, 10}, same);
    InsertVolumeItem(items, {4, 100, 10}, same);  // another device: appended, its start does not matter
    InsertVolumeItem(items, {2, 50, 10}, same);   // stops at the other device's item
    QCOMPARE(DrivesOf(items), (std::vector<int>{1, 4, 2}));
    TItems one;
    InsertVolumeItem(one, {1, 500, 10}, same);
    InsertVolumeItem(one, {2, 50, 10}, same);
    InsertVolumeItem(one, {3, 200, 10}, same);
    InsertVolumeItem(one, {5, 200, 10}, same);  // equal start: after the one already there
    QCOMPARE(DrivesOf(one), (std::vector<int>{2, 3, 5, 1}));
  }

  void arrowKeysOfARow_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<std::vector<int>>("counts");
    QTest::addColumn<TRowMove>("expected");
    using K = TRowKey;
    const std::vector<int> two = {3, 2};  // line 0: disk + 2 volumes; line 1: disk + 1 volume
    auto sel = [](int l, int c) { return TRowMove{TRowMove::mkSelect, l, c, false, false}; };
    auto row = [](bool down, bool first) { return TRowMove{TRowMove::mkNextRow, -1, -1, down, first}; };
    const TRowMove none{};
    QTest::newRow("left on the disk") << int(K::rkLeft) << 1 << 0 << two << none;
    QTest::newRow("left without a cell") << int(K::rkLeft) << 0 << -1 << two << none;
    QTest::newRow("left to the previous volume") << int(K::rkLeft) << 0 << 2 << two << sel(0, 1);
    QTest::newRow("left from a line's first volume") << int(K::rkLeft) << 1 << 1 << two << sel(0, 2);
    QTest::newRow("left from the first volume") << int(K::rkLeft) << 0 << 1 << two << sel(0, 0);
    QTest::newRow("right from the disk of any line") << int(K::rkRight) << 1 << 0 << two << sel(0, 1);
    QTest::newRow("right from a line's end") << int(K::rkRight) << 0 << 2 << two << sel(1, 1);
    QTest::newRow("right from the last line's end") << int(K::rkRight) << 1 << 1 << two << none;
    QTest::newRow("right to the next volume") << int(K::rkRight) << 0 << 1 << two << sel(0, 2);
    QTest::newRow("right on a disk without volumes") << int(K::rkRight) << 0 << 0 << std::vector<int>{1} << none;
    QTest::newRow("up from the disk") << int(K::rkUp) << 1 << 0 << two << row(false, true);
    QTest::newRow("up to the line above") << int(K::rkUp) << 1 << 1 << two << sel(0, 1);
    QTest::newRow("up from the first line") << int(K::rkUp) << 0 << 2 << two << row(false, false);
    QTest::newRow("down from the disk") << int(K::rkDown) << 0 << 0 << two << row(true, true);
    QTest::newRow("down from the last line") << int(K::rkDown) << 1 << 1 << two << row(true, false);
    QTest::newRow("down to the line below") << int(K::rkDown) << 0 << 2 << two << sel(1, 1);
  }
  void arrowKeysOfARow() {
    QFETCH(int, key);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(std::vector<int>, counts);
    QFETCH(TRowMove, expected);
    const TRowMove got = DiskMapRowKeyMove(static_cast<TRowKey>(key), line, column, counts);
    QVERIFY2(got == expected, qPrintable(QString("kind %1 line %2 column %3 down %4 first %5")
                                             .arg(got.Kind)
                                             .arg(got.Line)
                                             .arg(got.Column)
                                             .arg(got.Down)
                                             .arg(got.SelectFirstCell)));
  }

  void fileSystemColours() {
    using enum TFileSystem;
    QCOMPARE(*FileSystemTriangleColor(fsFAT16, TReceivedType::rtByMBR), (TRgb{87, 157, 28}));
    QCOMPARE(*FileSystemTriangleColor(fsFAT32, TReceivedType::rtBySystem), (TRgb{87, 157, 28}));
    QCOMPARE(*FileSystemTriangleColor(fsNTFS, TReceivedType::rtByMBR), (TRgb{0, 131, 255}));
    QCOMPARE(*FileSystemTriangleColor(fsUFS2, TReceivedType::rtByMBR), (TRgb{255, 0, 0}));
    QCOMPARE(*FileSystemTriangleColor(fsUnknown, TReceivedType::rtByUnallocatedSpace), (TRgb{170, 170, 170}));
    QVERIFY(!FileSystemTriangleColor(fsUnknown, TReceivedType::rtByMBR).has_value());
    // Every legend entry's colour is the triangle colour of its file systems.
    for (const TLegendEntry& e : LegendEntries())
      for (TFileSystem fs : e.FileSystems) QCOMPARE(*FileSystemTriangleColor(fs, TReceivedType::rtByMBR), e.Color);
  }

  void legendShowsPresentFileSystemsAndUnallocated() {
    using enum TFileSystem;
    QCOMPARE(static_cast<int>(LegendEntries().size()), 15);
    QCOMPARE(LegendEntriesFor({}), std::vector<int>{14});
    QCOMPARE(LegendEntriesFor({fsUnknown}), std::vector<int>{14});
    // Legend order, not the order the drives name them; one entry for the three FAT kinds.
    QCOMPARE(LegendEntriesFor({fsNTFS, fsFAT32, fsFAT12, fsExt3}), (std::vector<int>{0, 2, 6, 14}));
  }

  void rowsStandInFourGroups() {
    using enum TDriveType;
    TDrives drives;
    drives.List.push_back(Drive({dtPhysical}, TFileSystem::fsUnknown, {1}));   // 0 disk
    drives.List.push_back(Drive({dtVolume}, TFileSystem::fsNTFS));              // 1 its volume
    drives.List.push_back(Drive({dtRaid}));                                     // 2 RAID volume of nothing
    drives.List.push_back(Drive({dtPhysical, dtRaid}));                         // 3 RAID member disk
    drives.List.push_back(Drive({dtVolume}));                                   // 4 volume of no disk
    drives.List.push_back(Drive({dtPhysical, dtHidden}));                       // 5 hidden disk
    drives.List.push_back(Drive({dtPhysical, dtMounted}));                      // 6 mounted image
    TDriveInfo sub = Drive({dtVolume});
    sub.IsSubDrive = true;
    drives.List.push_back(sub);  // 7 a sub-drive: no row of its own
    drives.List.push_back(Drive({dtRaid}));  // 8 RAID volume on disk 0
    drives.List[0].Volumes.push_back(8);
    const std::vector<int> groups = {2, -1, 1, 0, 3, -1, 2, -1, -1};
    for (int n = 0; n < drives.Count(); ++n) QCOMPARE(DiskMapGroupOf(drives, n), groups[static_cast<size_t>(n)]);
    QCOMPARE(DiskMapGroupOf(drives, 99), -1);
    std::vector<int> order;
    std::vector<bool> first;
    for (const TDiskMapRowPlan& p : PlanDiskMapRows(drives)) {
      order.push_back(p.DriveNumber);
      first.push_back(p.FirstOfGroup);
    }
    QCOMPARE(order, (std::vector<int>{3, 2, 0, 6, 4}));
    QCOMPARE(first, (std::vector<bool>{true, true, true, false, true}));
    QVERIFY(PlanDiskMapRows(TDrives{}).empty());
  }

  void tabStripKeys() {
    // Ctrl+Tab anywhere, cycling; Ctrl+Shift+Tab backwards.
    TTabStripKeyResult r = TabStripKey(TTabKey::tkTab, true, false, false, 1, 2);
    QVERIFY(r.Handled);
    QCOMPARE(CyclicTab(r.CyclicTo, 2), 0);
    r = TabStripKey(TTabKey::tkTab, true, true, false, 0, 2);
    QCOMPARE(CyclicTab(r.CyclicTo, 2), 1);
    QCOMPARE(CyclicTab(0, 0), -1);
    // Tab alone is not the strip's.
    QVERIFY(!TabStripKey(TTabKey::tkTab, false, false, true, 0, 2).Handled);
    // Left and Right only while the strip has the focus; at the ends they are swallowed.
    QVERIFY(!TabStripKey(TTabKey::tkLeft, false, false, false, 1, 2).Handled);
    r = TabStripKey(TTabKey::tkLeft, false, false, true, 0, 2);
    QVERIFY(r.Handled && r.SetTab == -1);
    r = TabStripKey(TTabKey::tkRight, false, false, true, 1, 2);
    QVERIFY(r.Handled && r.SetTab == -1);
    QCOMPARE(TabStripKey(TTabKey::tkLeft, false, false, true, 1, 2).SetTab, 0);
    QCOMPARE(TabStripKey(TTabKey::tkRight, false, false, true, 0, 2).SetTab, 1);
    QVERIFY(!TabStripKey(TTabKey::tkOther, true, true, true, 0, 2).Handled);
  }
};

QTEST_MAIN(DiskMapLayoutTest)
#include "disk_map_layout_test.moc"
