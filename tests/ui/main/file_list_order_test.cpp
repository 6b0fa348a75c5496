// Order of the file list's rows: natural names, the special folders first, folders before files, the
// tie-breaks of every column, lost-and-found entries by cluster, the drive kinds, and the same order from
// the direct comparison and from the key path of large lists. Needs no display.
#include <QtTest>
#include <random>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "tests/support/file_entries.h"
#include "ui/main/frames/file_list_order.h"

namespace {

// Defaults put every entry on drive 0 under parent 5 with cluster 100, so rows differ only in what
// each test sets.
int64_t AddEntry(const std::string& name, bool folder, int64_t cluster = 100, int64_t parent = 5, int drive = 0) {
  return testsupport::AddFileEntry(drive, name, folder, cluster, parent);
}

// Casts to size_t without a check, so callers pass only numbers of entries that exist.
TFileInfo& Info(int64_t n) { return Files.List[static_cast<size_t>(n)].FileInfo; }

std::vector<std::string> Names(const std::vector<int64_t>& rows) {
  std::vector<std::string> out;
  // Wrong numbers print as "?", so lists holding -1 or 99 can still be joined and compared.
  for (int64_t n : rows) out.push_back(Files.IsWrongNumber(static_cast<int>(n)) ? std::string("?") : Info(n).strName.str());
  return out;
}

// Joins names with commas so a whole order can be checked with one QCOMPARE.
QString Joined(const std::vector<std::string>& names) {
  QStringList l;
  for (const auto& n : names) l << QString::fromStdString(n);
  return l.join(",");
}

}  // namespace

class FileListOrderTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    Files = TFiles{};
    Drives.List.clear();
    // The status column sorts by these texts ("Deleted" before "Good"), and folders get "File
    // folder" as their type. Any other request returns "section#index".
    OnGetEngineText = [](const std::string& section, int index) -> std::string {
      if (section == "e_Files" && index == 0) return "Good";
      if (section == "e_Files" && index == 1) return "Deleted";
      if (section == "e_General" && index == 6) return "File folder";
      return section + "#" + std::to_string(index);
    };
    // The type column sorts by these captions. ".bin" and files with no extension get an empty
    // caption.
    OnGetFileTypeCaption = [](const std::string& ext) -> std::string {
      if (ext == ".jpg" || ext == ".JPG") return "JPEG image";
      if (ext == ".txt") return "Plain text";
      if (ext == ".doc") return "word document";
      return {};
    };
  }
  // Clears the hooks so their lambdas are not called after the test ends.
  void cleanup() {
    OnGetEngineText = nullptr;
    OnGetFileTypeCaption = nullptr;
    Files = TFiles{};
    Drives.List.clear();
  }

  void naturalCompare_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("2 before 10") << "file2" << "file10" << -1;
    QTest::newRow("case ignored") << "Report.TXT" << "report.txt" << 0;
    QTest::newRow("letters before later letters") << "apple" << "Banana" << -1;
    QTest::newRow("leading zeros same value") << "x01" << "x1" << 0;
    QTest::newRow("prefix first") << "abc" << "abcd" << -1;
    // The first number has 21 digits, more than an int64 can hold, yet it still compares by value
    // and comes after 99.
    QTest::newRow("long numbers by value") << "v123456789012345678901" << "v99" << 1;
    QTest::newRow("accented case ignored") << "Élan" << "élan" << 0;
    QTest::newRow("digits before letters") << "1a" << "a1" << -1;
    QTest::newRow("number then text") << "img10b" << "img10a" << 1;
    QTest::newRow("empty first") << "" << "a" << -1;
  }
  // Each pair is checked in both orders. The result is reduced to -1, 0 or 1 with (r > 0) - (r <
  // 0), and swapping the arguments must flip the sign.
  void naturalCompare() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int r = NaturalCompare(a.toStdString(), b.toStdString());
    QCOMPARE((r > 0) - (r < 0), sign);
    const int back = NaturalCompare(b.toStdString(), a.toStdString());
    QCOMPARE((back > 0) - (back < 0), -sign);
  }

  void damagedUtf8IsOrderedConsistently() {
    // Explicit lengths keep the bytes exact. bad1 holds a 0xFF byte and bad2 ends on a lone lead
    // byte. Comparing must still give 0 for equal input and opposite signs when the arguments are
    // swapped.
    const std::string bad1("a\xff" "b", 3), bad2("a\xc3", 2);
    QCOMPARE(NaturalCompare(bad1, bad1), 0);
    QVERIFY(NaturalCompare(bad1, bad2) == -NaturalCompare(bad2, bad1));
    // Case folding also covers non-ASCII letters here: "ÄBC" equals "äbc".
    QCOMPARE(CaselessCompare("ÄBC", "äbc"), 0);
  }

  void specialFoldersLeadAscendingAndTrailDescending() {
    std::vector<int64_t> rows;
    rows.push_back(AddEntry("b.txt", false));
    rows.push_back(AddEntry("Zeta", true));
    rows.push_back(AddEntry("Lost", true, fcLostAndFound));
    rows.push_back(AddEntry("a10.txt", false));
    rows.push_back(AddEntry("alpha", true));
    rows.push_back(AddEntry("Deep", true, fcDeepAnalyse));
    rows.push_back(AddEntry("a2.txt", false));
    TFileSortState state;
    OrderFiles(rows, state);
    // In ascending order Deep comes before Lost, then the folders by name ignoring case (alpha
    // before Zeta), then the files in natural order (a2 before a10).
    QCOMPARE(Joined(Names(rows)), QString("Deep,Lost,alpha,Zeta,a2.txt,a10.txt,b.txt"));
    // A SortRevers of -1 is descending. It reverses the whole list, including the special folders,
    // which then come last.
    state.SortRevers = -1;
    OrderFiles(rows, state);
    QCOMPARE(Joined(Names(rows)), QString("b.txt,a10.txt,a2.txt,Zeta,alpha,Lost,Deep"));
  }

  void columnTieBreaks() {
    std::vector<int64_t> rows;
    const int64_t c = AddEntry("c.jpg", false), a = AddEntry("a.txt", false), b = AddEntry("B.doc", false),
                  d = AddEntry("d.jpg", false);
    // c, a and d tie on size 10, while B is 5. Modified times tie at 2 for c and a. Only c has a
    // creation time.
    Info(c).aSize = 10;
    Info(a).aSize = 10;
    Info(b).aSize = 5;
    Info(d).aSize = 10;
    Info(c).TimeStamp.dtModified = 2;
    Info(a).TimeStamp.dtModified = 2;
    Info(b).TimeStamp.dtModified = 3;
    Info(d).TimeStamp.dtModified = 1;
    Info(c).TimeStamp.dtCreated = 7;
    // Only B is deleted, so it comes first on the status column, because "Deleted" sorts before
    // "Good".
    Info(b).blnDeleted = true;
    rows = {c, a, b, d};
    struct Case {
      int column;
      int revers;
      const char* expected;
    };
    const Case cases[] = {
        {2, 1, "B.doc,a.txt,c.jpg,d.jpg"},   // equal sizes by name
        {2, -1, "d.jpg,c.jpg,a.txt,B.doc"},
        {4, 1, "d.jpg,a.txt,c.jpg,B.doc"},   // equal times by name
        {5, 1, "a.txt,B.doc,d.jpg,c.jpg"},   // created: zeros by name, then 7
        {3, 1, "B.doc,a.txt,c.jpg,d.jpg"},   // "Deleted" before "Good", then names
        {1, 1, "c.jpg,d.jpg,a.txt,B.doc"},   // JPEG image, Plain text, word document; equal types keep order
        {0, 1, "a.txt,B.doc,c.jpg,d.jpg"},
    };
    for (const Case& k : cases) {
      // Every case starts from the same input order c, a, b, d. This matters for the type column,
      // where c and d are both "JPEG image" and keep their input order.
      std::vector<int64_t> r = {c, a, b, d};
      TFileSortState state;
      state.SortIndex = k.column;
      state.SortRevers = k.revers;
      OrderFiles(r, state);
      QVERIFY2(Joined(Names(r)) == k.expected,
               qPrintable(QString("column %1 dir %2: %3").arg(k.column).arg(k.revers).arg(Joined(Names(r)))));
    }
    // Equal types keep their earlier relative order in both directions.
    std::vector<int64_t> r = {d, c};
    TFileSortState byType;
    byType.SortIndex = 1;
    OrderFiles(r, byType);
    QCOMPARE(Joined(Names(r)), QString("d.jpg,c.jpg"));
  }

  // On the status column, y (deleted) would come before x. Once AllFilesDeleted counts every row
  // as deleted, the statuses tie and the names decide.
  void deletedFolderCountsEveryRowDeleted() {
    const int64_t x = AddEntry("x", false), y = AddEntry("y", false);
    Info(y).blnDeleted = true;
    TFileSortState state;
    state.SortIndex = 3;
    std::vector<int64_t> rows = {x, y};
    OrderFiles(rows, state);
    QCOMPARE(Joined(Names(rows)), QString("y,x"));
    state.AllFilesDeleted = true;
    rows = {x, y};
    OrderFiles(rows, state);
    QCOMPARE(Joined(Names(rows)), QString("x,y"));  // both deleted: by name
  }

  void lostAndFoundEntriesByFirstCluster() {
    // Children of the lost-and-found folder sort by first cluster (10, 30, 50), which gives c, b,
    // a whatever their names are. Descending reverses this.
    std::vector<int64_t> rows = {AddEntry("b", false, 30, fcLostAndFound), AddEntry("a", false, 50, fcLostAndFound),
                                 AddEntry("c", false, 10, fcLostAndFound)};
    TFileSortState state;
    OrderFiles(rows, state);
    QCOMPARE(Joined(Names(rows)), QString("c,b,a"));
    state.SortRevers = -1;
    OrderFiles(rows, state);
    QCOMPARE(Joined(Names(rows)), QString("a,b,c"));
  }

  void wrongNumbersGoLast() {
    const int64_t a = AddEntry("a", false);
    // 99 and -1 are not valid entries. In both directions the one valid row must come first.
    std::vector<int64_t> rows = {99, a, -1};
    for (int revers : {1, -1}) {
      TFileSortState state;
      state.SortRevers = revers;
      OrderFiles(rows, state);
      QCOMPARE(rows.front(), a);
    }
  }

  void largeListOrdersLikeTheComparison() {
    // Above the threshold the key path runs; it must give exactly the order of the direct comparison.
    std::mt19937 random(7);
    // The stems mix case variants, a non-ASCII first letter and punctuation. The extensions
    // include an upper-case one and none at all.
    const char* stems[] = {"Photo", "photo", "IMG_", "notes", "Ärger", "zeta", "a-b", "ab"};
    const char* exts[] = {".jpg", ".JPG", ".txt", ".doc", ".bin", ""};
    std::vector<int64_t> rows;
    for (int i = 0; i < 1300; ++i) {
      const bool folder = random() % 10 == 0;
      std::string name = std::string(stems[random() % 8]) + std::to_string(random() % 40);
      if (!folder) name += exts[random() % 6];
      int64_t cluster = 100 + i;
      // Entries 17 and 300 become the two special folders and are forced to be folders.
      if (i == 17) cluster = fcDeepAnalyse;
      if (i == 300) cluster = fcLostAndFound;
      const int64_t n = AddEntry(name, folder || i == 17 || i == 300, cluster);
      // Sizes of 0–4 and times of 0–3 create many ties, so every tie-break rule is exercised on
      // the key path.
      Info(n).aSize = random() % 5;
      Info(n).blnDeleted = random() % 3 == 0;
      Info(n).TimeStamp.dtModified = random() % 4;
      Info(n).TimeStamp.dtCreated = random() % 4;
      rows.push_back(n);
    }
    // The list must be larger than kLargeListThreshold, or OrderFiles would never choose the key
    // path.
    QVERIFY(rows.size() > kLargeListThreshold);
    for (int column = 0; column <= 5; ++column)
      for (int revers : {1, -1}) {
        TFileSortState state;
        state.SortIndex = column;
        state.SortRevers = revers;
        std::vector<int64_t> byComparison = rows, byKeys = rows, chosen = rows;
        OrderFilesByComparison(byComparison, state);
        OrderFilesByKeys(byKeys, state);
        OrderFiles(chosen, state);
        QVERIFY2(byComparison == byKeys, qPrintable(QString("column %1 direction %2").arg(column).arg(revers)));
        QVERIFY(chosen == byKeys);
        // Each adjacent pair must also satisfy CompareFiles, so the chosen order is sorted by the
        // comparison itself.
        for (size_t i = 1; i < chosen.size(); ++i) QVERIFY(CompareFiles(chosen[i - 1], chosen[i], state) <= 0);
      }
  }

  void drivesByKindThenLetterOrCaption() {
    struct D {
      const char* caption;
      TDriveTypes types;
      const char* letter;
    };
    const D drives[] = {
        {"mounted.img", TDriveTypes{TDriveType::dtMounted}, ""},
        {"Disk 1", TDriveTypes{TDriveType::dtPhysical}, ""},
        {"USB stick", TDriveTypes{TDriveType::dtVolume, TDriveType::dtRemovable}, "/media/usb"},
        {"Data", TDriveTypes{TDriveType::dtVolume}, ""},
        {"Home", TDriveTypes{TDriveType::dtVolume}, "/home"},
        {"Found NTFS", TDriveTypes{TDriveType::dtVolume, TDriveType::dtFound}, ""},
        {"Root", TDriveTypes{TDriveType::dtVolume}, "/"},
    };
    std::vector<int64_t> rows;
    for (const D& d : drives) {
      TDriveInfo info;
      TDrives::ClearInfo(info);
      info.Caption = d.caption;
      info.DriveTypes = d.types;
      info.DriveLetter = d.letter;
      Drives.List.push_back(info);
      // Each caption gets a drive-root entry on the drive just appended, Drives.Count() - 1.
      const int64_t n = AddEntry(d.caption, true, fcRootDir, fcUnselected, Drives.Count() - 1);
      rows.push_back(n);
    }
    TFileSortState state;
    OrderFiles(rows, state);
    // Ascending: the plain volumes (Root, Home, Data), then the removable volume, the physical
    // disk, the found volume and the mounted image. Descending is the exact reverse.
    QCOMPARE(Joined(Names(rows)), QString("Root,Home,Data,USB stick,Disk 1,Found NTFS,mounted.img"));
    state.SortRevers = -1;
    OrderFiles(rows, state);
    QCOMPARE(Joined(Names(rows)), QString("mounted.img,Found NTFS,Disk 1,USB stick,Data,Home,Root"));
  }

  void subDrivesByDriveNumber() {
    std::vector<int64_t> rows;
    for (const char* caption : {"Zed", "Alpha", "Mid"}) {
      TDriveInfo info;
      TDrives::ClearInfo(info);
      info.Caption = caption;
      info.DriveTypes = TDriveTypes{TDriveType::dtVolume};
      info.IsSubDrive = true;
      Drives.List.push_back(info);
      // Each row is inserted at the front, so the input reads Mid, Alpha, Zed. The expected result
      // is drive order 0, 1, 2, whatever the captions say.
      rows.insert(rows.begin(), AddEntry(caption, true, fcRootDir, fcUnselected, Drives.Count() - 1));
    }
    TFileSortState state;
    OrderFiles(rows, state);
    QCOMPARE(Joined(Names(rows)), QString("Zed,Alpha,Mid"));
  }

  void viewStyleCycle_data() {
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("cycle");
    // File-like categories cycle 0→2→3→1→4→5→0. The drives category visits only 0, 2, 1 and 4.
    QTest::newRow("files") << int(TViewCategory::vcFiles) << "0,2,3,1,4,5,0";
    QTest::newRow("search results") << int(TViewCategory::vcSearchResults) << "0,2,3,1,4,5,0";
    QTest::newRow("sub-drives") << int(TViewCategory::vcSubDrives) << "0,2,3,1,4,5,0";
    QTest::newRow("drives") << int(TViewCategory::vcDrives) << "0,2,1,4,0";
  }
  void viewStyleCycle() {
    QFETCH(int, category);
    QFETCH(QString, cycle);
    QStringList seen{"0"};
    int style = 0;
    do {
      style = NextViewStyle(style, static_cast<TViewCategory>(category));
      seen << QString::number(style);
    } while (style != 0 && seen.size() < 10);
    QCOMPARE(seen.join(","), cycle);
    // Styles outside the cycle, -1 and 9, come back unchanged.
    QCOMPARE(NextViewStyle(-1, TViewCategory::vcFiles), -1);
    QCOMPARE(NextViewStyle(9, TViewCategory::vcFiles), 9);
  }
};

QTEST_MAIN(FileListOrderTest)
#include "file_list_order_test.moc"
