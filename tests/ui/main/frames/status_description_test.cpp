// What the status bar says about the selection: one case per describer, from snapshots (no widgets), then
// the grid filled from a description and a selection of 100,000 files timed.
#include <QElapsedTimer>
#include <QLabel>
#include <QtTest>
#include <list>

#include "foundation/format.h"
#include "foundation/language.h"
#include "ui/main/frames/status_bar.h"
#include "ui/main/frames/status_description.h"

namespace {
using Rows = std::vector<TStatusRow>;

// `R` makes a row with caption and value and no usage bar; `Bar` makes a usage-bar row with no
// value. Expected rows use the production formatters, so they match whatever format those produce.
TStatusRow R(const std::string& caption, const std::string& value = {}) { return {caption, value, 0, 0}; }
TStatusRow Bar(const std::string& caption, int64_t size, int64_t freeSize) { return {caption, {}, size, freeSize}; }
std::string Size(int64_t n) { return FormatSize(n); }
std::string Num(int64_t n) { return FormatNumber(n); }
std::string Date(TDateTime t) { return FormatFileDateTime(t, "ddddd t"); }

constexpr TDateTime kMonday = 45264.5;   // 4 December 2023, noon
// 0.75 later than `kMonday`, so every comparison puts it second.
constexpr TDateTime kTuesday = 45265.25;

// Expected rows repeat the fixed first sector (2048) and the sector count `size / 512` taken from
// here.
TStatusDrive Volume(const std::string& caption, int64_t size, int64_t freeSize, const std::string& system = "FAT16") {
  TStatusDrive d;
  d.Caption = caption;
  d.TypeCaption = "Volume";
  d.SystemName = system;
  d.Volume = true;
  d.Size = size;
  d.FreeSize = freeSize;
  d.FirstSector = 2048;
  d.SectorsCount = size / 512;
  return d;
}

// A physical disk with serial WD-123 and 512 bytes per sector. It has no free size and no file
// system.
TStatusDrive Disk(const std::string& caption, int64_t size) {
  TStatusDrive d;
  d.Caption = caption;
  d.TypeCaption = "Physical disk";
  d.Physical = true;
  d.Size = size;
  d.Serial = "WD-123";
  d.SectorsCount = size / 512;
  d.BytesPerSector = 512;
  return d;
}

// A created time of 0 is expected to be left out of the rows, as the table rows with a zero
// `created` show.
TStatusFile File(const std::string& name, int64_t size, TDateTime modified, TDateTime created = 0) {
  TStatusFile f;
  f.Name = name;
  f.TypeName = "JPEG image";
  f.Size = size;
  f.Modified = modified;
  f.Created = created;
  f.DriveNumber = 1;
  f.Location = "Computer\\Disk 1\\Photos";
  return f;
}

// A snapshot whose list selection is `files`, counting how often the selection is read.
struct Selection {
  int reads = 0;
  std::vector<TStatusFile> files;
  std::vector<TStatusDrive> drives;
  // `SelectedCount` becomes the larger of the two list sizes. The lambdas capture `this`, so a
  // `Selection` must outlive every snapshot it fills.
  void Into(TStatusSnapshot& s) {
    s.SelectedCount = static_cast<int64_t>(std::max(files.size(), drives.size()));
    s.SelectedFiles = [this] { ++reads; return files; };
    s.SelectedDrives = [this] { ++reads; return drives; };
  }
};

// Each row becomes "[caption|value|size|free]" on its own line, so a failed comparison prints the
// rows as text.
QString Show(const Rows& rows) {
  QStringList out;
  for (const TStatusRow& r : rows) {
    out << QString("[%1|%2|%3|%4]").arg(QString::fromStdString(r.Caption), QString::fromStdString(r.Value))
               .arg(r.Size).arg(r.FreeSize);
  }
  return out.join('\n');
}
}  // namespace

// `QTest` data columns of these types need the meta-type declarations.
Q_DECLARE_METATYPE(TStatusSnapshot)
Q_DECLARE_METATYPE(Rows)

class StatusDescriptionTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void describers_data();
  void describers();
  void largeSelectionIsCountedNotWalked();
  void hugeSelectionFillsTheGridQuickly();
  void foundFilesTexts();
  void captionsLeaveOutTheValuesPlace();
  void statusIcon_data();
  void statusIcon();

 private:
  // The snapshots of the table read their selection through these.
  std::list<Selection> selections;
};

void StatusDescriptionTest::initTestCase() {
  // Each text names its own entry, so a row shows which text it took.
  for (size_t i = 0; i < lang::StatusBar.size(); ++i) lang::StatusBar[i] = "SB" + std::to_string(i);
  // These five texts get a " %s", so the describer puts its value into the caption, e.g. "SB1 Disk
  // 1 Part 1".
  for (int i : {1, 2, 7, 8, 30}) lang::StatusBar[i] += " %s";
  for (size_t i = 0; i < lang::e_Raid.size(); ++i) lang::e_Raid[i] = "R" + std::to_string(i);
  lang::e_Drives[6] = "Disk";
  lang::e_General[6] = "Folder";
  lang::AnalyseProgress[1] = "Files found: %s";
}

// Each block changes one snapshot between rows. `newRow` takes a copy at that point, so later
// changes do not affect rows already added.
void StatusDescriptionTest::describers_data() {
  QTest::addColumn<TStatusSnapshot>("snapshot");
  QTest::addColumn<Rows>("expected");
  const int64_t gb = 1024LL * 1024 * 1024;

  {
    TStatusSnapshot s;
    s.Recovering = true;
    s.Analysing = true;
    s.View = TStatusView::SearchResults;
    QTest::newRow("recovering wins over everything") << s << Rows{R("SB3")};
  }
  {
    TStatusSnapshot s;
    s.View = TStatusView::SearchResults;
    // Text of only blanks counts as no text (SB6). " *.jpg " is trimmed before it goes into SB7.
    s.SearchText = "  ";
    s.ListCount = 1234;
    s.Analysing = true;  // search results are described even while analysing
    QTest::newRow("search without text") << s << Rows{R("SB6"), R("SB8 " + Num(1234))};
    s.SearchText = " *.jpg ";
    QTest::newRow("search with text") << s << Rows{R("SB7 *.jpg"), R("SB8 " + Num(1234))};
  }
  {
    TStatusSnapshot s;
    s.Analysing = true;
    s.CurrentDrive = Volume("Disk 1 Part 1", 10 * gb, 4 * gb);
    const Rows tail{R("SB11", "Volume"), R("SB12", Size(10 * gb)), Bar("SB13", 10 * gb, 4 * gb),
                    R("SB14", Size(4 * gb)), R("SB16", "FAT16")};
    // With nothing found yet, the second row is empty rather than missing. The drive rows follow
    // it.
    Rows none{R("SB1 Disk 1 Part 1"), R("")};
    none.insert(none.end(), tail.begin(), tail.end());
    QTest::newRow("analysing, nothing found yet") << s << none;
    s.FoundCount = 12345;
    Rows found{R("SB1 Disk 1 Part 1"), R("SB2 " + Num(12345))};
    found.insert(found.end(), tail.begin(), tail.end());
    QTest::newRow("analysing, files found") << s << found;
    s.CurrentDrive = Disk("Disk 1", 20 * gb);
    QTest::newRow("analysing a physical disk: no usage, no file system")
        << s << Rows{R("SB1 Disk 1"), R("SB2 " + Num(12345)), R("SB11", "Physical disk"), R("SB12", Size(20 * gb))};
    // While the progress window is showing, the description is empty.
    s.ProgressShowing = true;
    QTest::newRow("analysing behind the progress window") << s << Rows{};
  }
  {
    TStatusSnapshot s;
    QTest::newRow("nothing selected") << s << Rows{};
    s.Node = TStatusNode::Computer;
    s.NodeCaption = "Computer";
    s.Computer = {"host", "ann", "Debian GNU/Linux 12", "Test CPU 3000", 16 * gb};
    QTest::newRow("computer") << s
                              << Rows{R("Computer"), R("host"), R("SB9", "ann"), R("SB10", "Debian GNU/Linux 12"),
                                      R("SB41", "Test CPU 3000"), R("SB42", FormatSize(16 * gb, kSizeRounded))};
    // Empty names and zero memory are left out, leaving only the node caption and the host.
    s.Computer = {"host", "", "", "", 0};
    QTest::newRow("computer, unknown details left out") << s << Rows{R("Computer"), R("host")};
    s.Node = TStatusNode::Group;
    s.NodeCaption = "Hard disks";
    s.NodeChildCount = 3;
    QTest::newRow("group") << s << Rows{R("Hard disks"), R("SB29", Num(3))};
  }
  {
    TStatusSnapshot s;
    s.Node = TStatusNode::Drive;
    s.NodeDrive = Disk("Disk 1", 20 * gb);
    QTest::newRow("one physical disk")
        << s << Rows{R("Disk 1"), R("Physical disk"), R("SB12", Size(20 * gb)), R("SB15", "WD-123"),
                     R("SB18", Num(20 * gb / 512)), R("SB19", Num(512))};
    TStatusDrive& d = s.NodeDrive;
    d.Raid = true;
    d.RaidType = "RAID 5";
    d.RaidBlockOrder = "Left asymmetric";
    d.RaidBlockSize = "64 KB";
    d.RaidDisksInGroup = 3;
    // A RAID drive drops the serial. A rotation of 0 and an empty status give no rows.
    QTest::newRow("RAID: no serial, no zero rotation, no unknown status")
        << s << Rows{R("Disk 1"), R("Physical disk"), R("SB12", Size(20 * gb)), R("SB18", Num(20 * gb / 512)),
                     R("SB19", Num(512)), R("R17", "RAID 5"), R("R18", "Left asymmetric"), R("R19", "64 KB"),
                     R("R20", "3")};
    d.RaidRotateParity = 2;
    d.RaidStatus = "Degraded";
    QTest::newRow("RAID with rotation and status")
        << s << Rows{R("Disk 1"), R("Physical disk"), R("SB12", Size(20 * gb)), R("SB18", Num(20 * gb / 512)),
                     R("SB19", Num(512)), R("R17", "RAID 5"), R("R18", "Left asymmetric"), R("R19", "64 KB"),
                     R("R20", "3"), R("R22", "2"), R("R23", "Degraded")};
    s.NodeDrive = Volume("Part 1", 10 * gb, 4 * gb);
    s.NodeDrive.MountPath = "/media/p1";
    QTest::newRow("one volume")
        << s << Rows{R("Part 1"), R("Volume"), Bar("SB13", 10 * gb, 4 * gb), R("SB14", Size(4 * gb)),
                     R("SB12", Size(10 * gb)), R("SB16", "FAT16"), R("SB17", Num(2048)),
                     R("SB18", Num(10 * gb / 512)), R("SB43", "/media/p1")};
    // Free space larger than the size drops both the usage bar and the free-space row.
    s.NodeDrive.FreeSize = 11 * gb;  // more free than size: no usage bar
    s.NodeDrive.MountPath.clear();
    QTest::newRow("volume with impossible free space")
        << s << Rows{R("Part 1"), R("Volume"), R("SB12", Size(10 * gb)), R("SB16", "FAT16"), R("SB17", Num(2048)),
                     R("SB18", Num(10 * gb / 512))};
  }
  {
    TStatusSnapshot s;
    s.Node = TStatusNode::Computer;
    s.ListCount = 3;
    auto* sel = &selections.emplace_back();
    sel->drives = {Disk("Disk 1", 20 * gb), Volume("Part 1", 10 * gb, 4 * gb)};
    sel->Into(s);
    // A disk mixed with a volume gives only the count and an empty row.
    QTest::newRow("disk and volume: no totals") << s << Rows{R("SB30 " + Num(2)), R("")};
    auto* vols = &selections.emplace_back();
    vols->drives = {Volume("Part 1", 10 * gb, 4 * gb), Volume("Part 2", 6 * gb, 1 * gb)};
    vols->Into(s);
    QTest::newRow("two volumes: usage, free total, size total")
        << s << Rows{R("SB30 " + Num(2)), R("Volume"), Bar("SB33", 16 * gb, 5 * gb), R("SB34", Size(5 * gb)),
                     R("SB32", Size(16 * gb)), R("SB16", "FAT16")};
    auto* mixed = &selections.emplace_back();
    // -1 free makes the free total unknown, so the bar and the free row go. Two file systems mean
    // no file-system row.
    mixed->drives = {Volume("Part 1", 10 * gb, 4 * gb), Volume("Part 2", 6 * gb, -1, "NTFS")};
    mixed->Into(s);
    QTest::newRow("volumes with an unknown free space and two file systems")
        << s << Rows{R("SB30 " + Num(2)), R("Volume"), R("SB32", Size(16 * gb))};
  }
  {
    TStatusSnapshot s;
    s.Node = TStatusNode::File;
    s.NodeFile = File("Photos", 0, kMonday);
    s.NodeFile.Folder = true;
    s.NodeDeletedFolder = true;
    s.ListCount = 7;
    // The deleted flag picks SB24 for the SB22 row; otherwise it is SB23, as in the next row.
    QTest::newRow("deleted folder node")
        << s << Rows{R("Photos"), R("Folder"), R("SB20", Date(kMonday)), R("SB22", "SB24"), R("SB29", Num(7))};
    s.NodeFile.DiskIcon = true;
    s.NodeFile.Size = gb;
    s.NodeDeletedFolder = false;
    // With a disk icon, the type becomes the `e_Drives` text and the size is shown.
    QTest::newRow("folder with a disk icon shows its size")
        << s << Rows{R("Photos"), R("Disk"), R("SB20", Date(kMonday)), R("SB31", Size(gb)), R("SB22", "SB23"),
                     R("SB29", Num(7))};
  }
  {
    TStatusSnapshot s;
    s.Node = TStatusNode::File;
    s.ListCount = 10;
    auto* one = &selections.emplace_back();
    one->files = {File("a.jpg", 5000, kMonday, kTuesday)};
    one->files[0].Deleted = true;
    one->files[0].MountPath = "/media/p1/Photos/a.jpg";
    one->Into(s);
    const Rows inFolder{R("a.jpg"), R("JPEG image"), R("SB20", Date(kMonday)), R("SB21", Date(kTuesday)),
                        R("SB31", Size(5000)), R("SB22", "SB24"), R("SB43", "/media/p1/Photos/a.jpg")};
    QTest::newRow("one file in its folder: no location") << s << inFolder;
    s.View = TStatusView::SearchResults;
    Rows found = inFolder;
    // Only in the search-results view does a single file get its location row (SB37).
    found.push_back(R("SB37", "Computer\\Disk 1\\Photos"));
    QTest::newRow("one search result: its location") << s << found;
    s.View = TStatusView::Other;
    auto* same = &selections.emplace_back();
    same->files = {File("a.jpg", 100, kMonday), File("b.jpg", 200, kMonday)};
    same->Into(s);
    QTest::newRow("two files, same time shown once")
        << s << Rows{R("SB30 " + Num(2)), R("SB32 " + Size(300)), R("SB20", Date(kMonday))};
    auto* two = &selections.emplace_back();
    two->files = {File("b.jpg", 200, kTuesday, kTuesday), File("a.jpg", 100, kMonday, kTuesday)};
    two->Into(s);
    // The modified times are joined earliest first even though `b` with the later time is listed
    // first. The equal created times appear once.
    QTest::newRow("two files, times joined earliest first")
        << s << Rows{R("SB30 " + Num(2)), R("SB32 " + Size(300)),
                     R("SB20", Date(kMonday) + " - " + Date(kTuesday)), R("SB21", Date(kTuesday))};
    auto* withFolder = &selections.emplace_back();
    withFolder->files = {File("a.jpg", 100, 0), File("Sub", 0, 0)};
    withFolder->files[1].Folder = true;
    withFolder->Into(s);
    // One folder in the selection removes the size total and the dates.
    QTest::newRow("a folder among them: no total, no dates") << s << Rows{R("SB30 " + Num(2)), R("")};
  }
  {
    TStatusSnapshot s;
    s.Node = TStatusNode::Drive;
    s.View = TStatusView::SubDrives;
    s.ListCount = 3;
    auto* root = &selections.emplace_back();
    root->files = {File("Part 1", 0, 0)};
    root->files[0].RootDir = true;
    root->drives = {Volume("Part 1", 10 * gb, 4 * gb)};
    root->Into(s);
    // One selected root of a sub-drive is described as that drive, with the volume rows.
    s.SelectedCount = 1;
    QTest::newRow("sub-drive root: the drive")
        << s << Rows{R("Part 1"), R("Volume"), Bar("SB13", 10 * gb, 4 * gb), R("SB14", Size(4 * gb)),
                     R("SB12", Size(10 * gb)), R("SB16", "FAT16"), R("SB17", Num(2048)),
                     R("SB18", Num(10 * gb / 512))};
    auto* mix = &selections.emplace_back();
    mix->files = {File("Part 1", 0, 0), File("loose.bin", 10, 0)};
    mix->files[0].RootDir = true;
    mix->Into(s);
    QTest::newRow("sub-drives not all roots: the count") << s << Rows{R("SB30 " + Num(2))};
  }
}

void StatusDescriptionTest::describers() {
  QFETCH(TStatusSnapshot, snapshot);
  QFETCH(Rows, expected);
  // Comparing the `Show` text makes a failure print both row lists.
  QCOMPARE(Show(DescribeSelection(snapshot)), Show(expected));
}

// Up to a list of 1024, the selection is read once and described. At 1025 only the count is shown,
// from `SelectedCount`, without reading the selection again.
void StatusDescriptionTest::largeSelectionIsCountedNotWalked() {
  Selection sel;
  sel.files = {File("a.jpg", 100, kMonday), File("b.jpg", 200, kMonday)};
  TStatusSnapshot s;
  s.Node = TStatusNode::File;
  sel.Into(s);
  s.ListCount = 1024;
  QCOMPARE(DescribeSelection(s).size(), size_t(3));
  QCOMPARE(sel.reads, 1);
  s.ListCount = 1025;
  QCOMPARE(Show(DescribeSelection(s)), Show(Rows{R("SB30 " + Num(2))}));
  QCOMPARE(sel.reads, 1);
  // One selected item is always described, however long the list.
  sel.files.resize(1);
  sel.Into(s);
  // `Into` is called again so `SelectedCount` becomes 1.
  QCOMPARE(DescribeSelection(s).front().Caption, std::string("a.jpg"));
}

// Both counts are 100,000, above the 1024 limit, so `SelectedFiles` must never be called. The
// whole fill has to finish in under 100 ms.
void StatusDescriptionTest::hugeSelectionFillsTheGridQuickly() {
  TfrStatusBar bar;
  bar.resize(1400, 60);
  bar.show();
  int reads = 0;
  TStatusSnapshot s;
  s.Node = TStatusNode::File;
  s.ListCount = 100000;
  s.SelectedCount = 100000;
  s.SelectedFiles = [&] { ++reads; return std::vector<TStatusFile>(100000); };
  QElapsedTimer timer;
  timer.start();
  ApplyStatusRows(bar, DescribeSelection(s));
  const qint64 ms = timer.elapsed();
  qInfo("100,000 selected files: status bar filled in %lld ms", static_cast<long long>(ms));
  QCOMPARE(reads, 0);
  QVERIFY(ms < 100);
  QCOMPARE(bar.ItemsCount(), 1);
  QCOMPARE(bar.GetInfoRow(0).Caption->text(), QString::fromStdString("SB30 " + Num(100000)));
  // Updates are enabled again once the rows are in.
  QVERIFY(bar.pnMain->updatesEnabled());
  // A new description replaces the old rows.
  TStatusSnapshot recovering;
  recovering.Recovering = true;
  ApplyStatusRows(bar, DescribeSelection(recovering));
  QCOMPARE(bar.ItemsCount(), 1);
  QCOMPARE(bar.GetInfoRow(0).Caption->text(), QString("SB3"));
}

void StatusDescriptionTest::foundFilesTexts() {
  QCOMPARE(AnalyseProgressFoundText(1234567), "Files found: " + Num(1234567));
  // With none found, the row is empty.
  QCOMPARE(FoundFilesRow(0), TStatusRow{});
  QCOMPARE(FoundFilesRow(3).Caption, "SB2 " + Num(3));
}

// The texts are restored before any check, so a failure does not leave other slots with the
// changed texts.
void StatusDescriptionTest::captionsLeaveOutTheValuesPlace() {
  // The language texts mark where a value goes ("Size: %s"); the grid shows the value beside the caption.
  const std::string size = lang::StatusBar[12], used = lang::StatusBar[13];
  lang::StatusBar[12] = "Size: %s";
  lang::StatusBar[13] = "Used: %s";
  TStatusSnapshot s;
  s.Node = TStatusNode::Drive;
  s.NodeDrive = Volume("Part 1", 10LL << 30, 4LL << 30);
  const Rows rows = DescribeSelection(s);
  lang::StatusBar[12] = size;
  lang::StatusBar[13] = used;
  QStringList captions;
  for (const TStatusRow& r : rows) captions << QString::fromStdString(r.Caption);
  QVERIFY2(captions.contains("Size:") && captions.contains("Used:"), qPrintable(captions.join(" | ")));
  for (const QString& c : captions) QVERIFY2(!c.contains("%s"), qPrintable(c));
}

// In search results, the search icon (77) always wins. Otherwise one selected item gives its own
// image, even -1, and any other count gives the tree node's image.
void StatusDescriptionTest::statusIcon_data() {
  QTest::addColumn<bool>("searchResults");
  QTest::addColumn<qint64>("selectedItems");
  QTest::addColumn<int>("itemImage");
  QTest::addColumn<int>("nodeImage");
  QTest::addColumn<int>("expected");
  const int search = 77;
  QTest::newRow("search results, one item selected") << true << qint64(1) << 5 << 9 << search;
  QTest::newRow("search results, nothing selected") << true << qint64(0) << -1 << -1 << search;
  QTest::newRow("one item: its icon") << false << qint64(1) << 5 << 9 << 5;
  QTest::newRow("one item without icon") << false << qint64(1) << -1 << 9 << -1;
  QTest::newRow("two items: the tree node's") << false << qint64(2) << -1 << 9 << 9;
  QTest::newRow("no item: the tree node's") << false << qint64(0) << -1 << 9 << 9;
  QTest::newRow("nothing selected anywhere") << false << qint64(0) << -1 << -1 << -1;
}

void StatusDescriptionTest::statusIcon() {
  QFETCH(bool, searchResults);
  QFETCH(qint64, selectedItems);
  QFETCH(int, itemImage);
  QFETCH(int, nodeImage);
  QFETCH(int, expected);
  QCOMPARE(StatusIconIndex(searchResults, 77, selectedItems, itemImage, nodeImage), expected);
}

QTEST_MAIN(StatusDescriptionTest)
#include "status_description_test.moc"
