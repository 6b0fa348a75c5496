// Hover texts of found files: a folder's name lines cut after 80 (folders) and 60 (files) characters with
// "...", a drive root's free space, size and file system, a file's type, size, location and state, and no
// text for the two virtual folders or a wrong number.
#include <QtTest>
#include <string>
#include <vector>

#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "tests/support/language.h"
#include "ui/main/file_hints.h"

namespace {

int AddFile(int drive, const std::string& name, bool folder, int64_t parent, int64_t first, bool deleted = false,
            int64_t size = 0) {
  TFileInfo info;
  TFiles::ClearInfo(info, drive);
  info.strName = name;
  info.blnFolder = folder;
  info.blnDeleted = deleted;
  info.FirstCluster = first;
  info.aSize = size;
  return Files.Add(info, parent, false);
}

// One row of the names-line table: a label printed if the row fails, the names in list order, the
// limit in characters, and the exact line expected.
struct TNamesCase {
  const char* what;
  std::vector<std::string> names;
  size_t limit;
  std::string expected;
};

}  // namespace

class FileHintsTest : public QObject {
  Q_OBJECT
 private slots:
  // Loads the English texts once, so captions such as "Folders:" and "Status: Deleted" match the
  // literals compared below.
  void initTestCase() { QVERIFY(testsupport::LoadEnglishTexts()); }

  // Gives each test fresh global file and folder tables and a reset drive link, and clears both
  // hooks so no earlier test's callback runs.
  void init() {
    Files = TFiles{};
    Folders = TFolders{};
    drivelink::ResetForTests(1);
    PumpEventsHook = nullptr;
    OnGetFileLocation = nullptr;
  }
  // The location hook is cleared because searchResultWithLocation's lambda captures a local by
  // reference, which no longer exists after that test returns.
  void cleanup() {
    OnGetFileLocation = nullptr;
    Files = TFiles{};
    drivelink::ResetForTests(0);
  }

  // Worked count for "one past the limit": "Folders: " is 9, the forty x and a comma bring it to
  // 50, and a blank, 29 y and a comma bring it to 81. The name that passes 80 is still kept, "..."
  // follows it, and "z" is dropped. The "first name alone passes" row shows the first name is kept
  // even when it is longer than the limit.
  void namesLineTable() {
    const std::string forty(40, 'x');
    const TNamesCase cases[] = {
        {"no names, no line", {}, 80, ""},
        {"short list keeps every name", {"a", "b", "c"}, 80, "Folders: a, b, c"},
        // "Folders:" (8) + " " + 40 + "," = 50, then + " " + 28 + "," = 80: exactly at the limit.
        {"exactly at the limit", {forty, std::string(28, 'y')}, 80, "Folders: " + forty + ", " + std::string(28, 'y')},
        {"one past the limit", {forty, std::string(29, 'y'), "z"}, 80,
         "Folders: " + forty + ", " + std::string(29, 'y') + "..."},
        {"the first name alone passes", {std::string(90, 'q'), "r"}, 80, "Folders: " + std::string(90, 'q') + "..."},
        {"characters, not bytes", {std::string(35, 'a'), "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}, 60,
         "Folders: " + std::string(35, 'a') + ", \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
    };
    // c.what is the failure message, so a broken row names itself.
    for (const TNamesCase& c : cases) QVERIFY2(HintNamesLine("Folders:", c.names, c.limit) == c.expected, c.what);
  }

  void folderLinesAreCut() {
    AddFile(0, "Volume", true, fcUnselected, fcRootDir);
    // Holiday's first cluster is 50. The sub-folders and pictures below pass 50 as their parent,
    // which is that cluster and not Holiday's file number.
    const int holiday = AddFile(0, "Holiday", true, fcRootDir, 50);
    // Twelve sub-folders of 11 characters, 13 with blank and comma: the sixth passes 80 characters.
    for (int i = 0; i < 12; ++i) AddFile(0, "Subfolder " + std::string(1, static_cast<char>('a' + i)), true, 50, 100 + i);
    // "Files:" is 6 characters, and each " pictureN.png," adds 14. The fourth name brings the line
    // to 62, which passes the files limit of 60, so picture3.png is the last name shown before
    // "...".
    for (int i = 0; i < 9; ++i) AddFile(0, "picture" + std::to_string(i) + ".png", false, 50, 200 + i);
    // A creation time is set only on Holiday, which is why its hint starts with a Created line and
    // Small's hint has none.
    Files.List[holiday].FileInfo.TimeStamp.dtCreated = 46000.5;
    OnGetFileLocation = [](std::string& text, const TFile&) { text = "/media/GALLERY"; };
    // The second argument turns on the Location line, which the hook fills in. Small's call below
    // passes false and gets no location.
    const std::string hint = GetFileHintText(holiday, true, true, false);
    const QStringList lines = QString::fromStdString(hint).split('\n');
    // The line order is fixed: Created, Location, Folders, Files.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0].toStdString(), "Created: " + FormatFileDateTime(46000.5, "c"));
    QCOMPARE(lines[1], QString("Location: /media/GALLERY"));
    QCOMPARE(lines[2], QString("Folders: Subfolder a, Subfolder b, Subfolder c, Subfolder d, Subfolder e,"
                               " Subfolder f..."));
    QCOMPARE(lines[3], QString("Files: picture0.png, picture1.png, picture2.png, picture3.png..."));
    // Without the location, and a folder of few names keeps them all.
    const int small = AddFile(0, "Small", true, fcRootDir, 60);
    AddFile(0, "a.txt", false, 60, 300);
    AddFile(0, "Inner", true, 60, 301);
    // Only the two name lines remain, because the location is off and no creation time was
    // assigned to Small.
    QCOMPARE(GetFileHintText(small, false, true, false), std::string("Folders: Inner\nFiles: a.txt"));
  }

  // An entry with parent fcUnselected and cluster fcRootDir stands for the drive itself, so its
  // hint shows the drive's figures instead of file lines.
  void driveRootLines() {
    TDriveInfo& d = Drives.List[0];
    // Size is 512 bytes × 2880 sectors = 1474560 bytes, the number passed to FormatDiskSize below.
    d.BytesPerSector = 512;
    d.SectorsCount = 2880;
    d.aFreeSize = 700 * 1024;
    d.FileSystem = TFileSystem::fsFAT12;
    const int root = AddFile(0, "GALLERY", true, fcUnselected, fcRootDir);
    QCOMPARE(GetFileHintText(root, true, true, false),
             "Free space: " + FormatDiskSize(700 * 1024) + "\nSize: " + FormatDiskSize(1474560) + "\nFile system: FAT12");
    // Unknown free space and file system leave their lines out.
    d.aFreeSize = -1;
    d.FileSystem = TFileSystem::fsUnknown;
    QCOMPARE(GetFileHintText(root, false, false, false), "Size: " + FormatDiskSize(1474560));
  }

  void searchResultWithLocation() {
    AddFile(0, "GALLERY", true, fcUnselected, fcRootDir);
    // This file is marked deleted, with a size of 2048.
    const int lost = AddFile(0, "deleted picture.png", false, fcRootDir, 70, true, 2048);
    const int good = AddFile(0, "beach.png", false, fcRootDir, 71, false, 5000);
    std::string askedFor;
    // The hook records which file it was asked about, so the test can check it receives the
    // hovered file.
    OnGetFileLocation = [&](std::string& text, const TFile& f) {
      askedFor = f.FileInfo.strName;
      text = "/media/GALLERY";
    };
    // The expected type comes from Files.GetType itself, so the test does not depend on any
    // particular type caption.
    const std::string type = Files.GetType("deleted picture.png");
    QCOMPARE(GetFileHintText(lost, true, true, false),
             "Type: " + type + "\nSize: " + FormatSize(2048) + "\nLocation: /media/GALLERY\nStatus: Deleted");
    QCOMPARE(askedFor, std::string("deleted picture.png"));
    // Out of a folder shown as deleted, a good file reads as deleted; no location outside search results.
    QCOMPARE(GetFileHintText(good, false, true, true),
             "Type: " + Files.GetType("beach.png") + "\nSize: " + FormatSize(5000) + "\nStatus: Deleted");
    QCOMPARE(GetFileHintText(good, false, false, false),
             "Type: " + Files.GetType("beach.png") + "\nSize: " + FormatSize(5000));
  }

  // The two virtual folders (clusters fcDeepAnalyse and fcLostAndFound) get no hint. Neither does
  // -1, nor 99, which lies beyond the three entries added here.
  void noHint() {
    AddFile(0, "GALLERY", true, fcUnselected, fcRootDir);
    const int deep = AddFile(0, "Deep", true, fcRootDir, fcDeepAnalyse);
    const int lost = AddFile(0, "Lost", true, fcRootDir, fcLostAndFound);
    QVERIFY(GetFileHintText(deep, true, true, false).empty());
    QVERIFY(GetFileHintText(lost, true, true, false).empty());
    QVERIFY(GetFileHintText(-1, true, true, false).empty());
    QVERIFY(GetFileHintText(99, true, true, false).empty());
  }
};

QTEST_MAIN(FileHintsTest)
#include "file_hints_test.moc"
