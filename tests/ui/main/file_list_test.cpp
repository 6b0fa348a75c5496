// The file list frame offscreen: what a folder listing shows (deleted rows, special folders, the
// empty-folder texts), the drives view, the selection debounce, keys, the view styles per category, the
// thumbnail pass, appended carved files, column clicks and dropped image files.
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QtTest>

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "foundation/settings.h"
#include "foundation/ui/system_icons.h"
#include "tests/support/fixtures.h"
#include "ui/main/frames/file_list.h"

namespace {

// Folders get size 0 and files get 1000 plus their cluster, so every file has a distinct nonzero
// size.
int AddFile(int drive, const std::string& name, bool folder, int64_t parent, int64_t cluster, bool deleted = false) {
  TFileInfo f;
  TFiles::ClearInfo(f, drive);
  f.strName = name;
  f.blnFolder = folder;
  f.blnDeleted = deleted;
  f.FirstCluster = cluster;
  f.aSize = folder ? 0 : 1000 + cluster;
  return Files.Add(f, parent, false);
}

QString Cell(TfrFileList& list, int row, int column) {
  return list.Model()->index(row, column).data(Qt::DisplayRole).toString();
}

QStringList Captions(TfrFileList& list) {
  QStringList out;
  // Captions are trimmed because special-folder rows carry trailing blanks, as the first listing
  // test checks.
  for (int r = 0; r < list.Model()->rowCount(); ++r) out << Cell(list, r, 0).trimmed();
  return out;
}

// Hands out one QAction per name, creating it on first request, and records each triggered name in
// order. It owns the actions and deletes them when it goes out of scope, so it must outlive any
// list that holds them.
struct Recorder {
  QStringList triggered;
  std::map<std::string, QAction*> actions;
  QAction* Get(const char* name) {
    auto it = actions.find(name);
    if (it != actions.end()) return it->second;
    auto* a = new QAction(QString(name));
    a->setObjectName(name);
    QObject::connect(a, &QAction::triggered, [this, n = std::string(name)] { triggered << QString::fromStdString(n); });
    actions[name] = a;
    return a;
  }
  ~Recorder() {
    for (auto& [n, a] : actions) delete a;
  }
};

}  // namespace

class FileListTest : public QObject {
  Q_OBJECT
  int root = -1;
  // These fields hold the file numbers that init assigns, so every test can refer to the same
  // tree.
  int deep = -1, lost = -1, docs = -1, a10 = -1, a2 = -1, gone = -1, sub = -1;

 private slots:
  // The shared icons are created once for the whole run; the image-index checks below need them.
  void initTestCase() { CreateSharedIcons(); }

  // Each test starts with two drives. Drive 0 is fully analysed and current, and every Can flag is
  // off.
  void init() {
    Files = TFiles{};
    Folders = TFolders{};
    drivelink::ResetForTests(2);
    Drives.List[0].Caption = "Volume one";
    Drives.List[0].Analysed = TAnalyseInformation::aiFull;
    Drives.Current = 0;
    CanAnalyse = CanSaveFiles = CanSearchData = false;
    PumpEventsHook = nullptr;
    OnGetEngineText = [](const std::string& section, int index) -> std::string {
      if (section == "e_Files" && index == 0) return "Good";
      if (section == "e_Files" && index == 1) return "Deleted";
      if (section == "e_General" && index == 6) return "File folder";
      // The format string lets the empty-folder text show how its two "%s" are filled in.
      if (section == "Main" && index == 6) return "Filter hides some: %s > %s";
      return section + "#" + std::to_string(index);
    };
    Settings.FileList = {};
    // Each category has its own settings block: files open in style 1 and drives in style 4, both
    // ascending.
    Settings.FileList.ViewStyle = 1;
    Settings.FileList.SortRevers = 1;
    Settings.FileListDisks = {};
    Settings.FileListDisks.ViewStyle = 4;
    Settings.FileListDisks.SortRevers = 1;
    ViewCategory = TViewCategory::vcFiles;
    root = AddFile(0, "Volume one", true, fcUnselected, fcRootDir);
    // docs has cluster 20. inner.txt below is added with parent 20, so it sits inside docs and is
    // not a row of the root listing.
    docs = AddFile(0, "docs", true, fcRootDir, 20);
    a10 = AddFile(0, "a10.txt", false, fcRootDir, 30);
    gone = AddFile(0, "gone.txt", false, fcRootDir, 31, true);
    a2 = AddFile(0, "a2.txt", false, fcRootDir, 32);
    lost = AddFile(0, "Lost files", true, fcRootDir, fcLostAndFound);
    deep = AddFile(0, "Deep scan", true, fcRootDir, fcDeepAnalyse);
    sub = AddFile(0, "inner.txt", false, 20, 40);
  }
  void cleanup() {
    OnGetEngineText = nullptr;
    Files = TFiles{};
    drivelink::ResetForTests(0);
  }

  void folderListingShowsRowsInOrderWithStatusAndSpecialFolders() {
    TfrFileList list;
    list.ChangeViewCategory(TViewCategory::vcFiles);
    list.AddFilesToList(root, -1, false);
    // The root lists Deep scan first, then Lost files, then docs, then the files in natural order
    // (a2 before a10).
    QCOMPARE(Captions(list), QStringList({"Deep scan", "Lost files", "docs", "a2.txt", "a10.txt", "gone.txt"}));
    // Folder listings use the virtual model; the drives view below does not.
    QVERIFY(list.Model()->VirtualMode());
    // Special folders: four trailing blanks, bold, and no type, status or times.
    QCOMPARE(Cell(list, 0, 0), QString("Deep scan    "));
    QVERIFY(list.Model()->index(0, 0).data(Qt::FontRole).value<QFont>().bold());
    // Columns 1, 3, 4 and 5 are empty for a special folder; the size column is not checked here.
    for (int column : {1, 3, 4, 5}) QVERIFY(Cell(list, 0, column).isEmpty());
    QVERIFY(!list.Model()->index(2, 0).data(Qt::FontRole).isValid());
    QCOMPARE(Cell(list, 2, 1), QString("File folder"));
    QCOMPARE(Cell(list, 2, 3), QString("Good"));
    QCOMPARE(Cell(list, 5, 3), QString("Deleted"));
    // Only the deleted row, row 5, carries DeletedRole. It still gets an icon index of 0 or more.
    QVERIFY(list.Model()->index(5, 0).data(DeletedRole).toBool());
    QVERIFY(!list.Model()->index(4, 0).data(DeletedRole).toBool());
    QVERIFY(list.Model()->index(5, 0).data(ImageIndexRole).toInt() >= 0);
    QVERIFY(list.EmptyFolderLabel()->isHidden());
    QVERIFY(list.ListView()->dragEnabled());
    // Every row of a deleted folder counts as deleted.
    list.Clear();
    // The third argument marks the listed folder as deleted, so every row after the two special
    // folders shows "Deleted".
    list.AddFilesToList(root, -1, true);
    for (int r = 2; r < list.Model()->rowCount(); ++r) QCOMPARE(Cell(list, r, 3), QString("Deleted"));
    // The header shows six columns for files.
    QVERIFY(!list.ListView()->Header()->isSectionHidden(5));
    QVERIFY(list.ListView()->Header()->isSectionHidden(6));
  }

  void emptyFolderTexts() {
    TfrFileList list;
    list.resize(400, 300);
    list.ChangeViewCategory(TViewCategory::vcFiles);
    TFileFilter onlyExisting;
    onlyExisting.Deleted = false;
    // The filter hides deleted entries; the trash folder below relies on this.
    list.OnGetFileFilter = [&] { return onlyExisting; };
    const int empty = AddFile(0, "emptydir", true, fcRootDir, 50);
    list.AddFilesToList(empty, -1, false);
    QVERIFY(!list.EmptyFolderLabel()->isHidden());
    // The first line is Main#5. The second is the filter format with its two "%s" filled by Main#2
    // and Menu#48, and the two lines are joined with "\r\n".
    QCOMPARE(list.EmptyFolderLabel()->text(), QString("Main#5\r\nFilter hides some: Main#2 > Menu#48"));
    // A folder whose every child is hidden by the filter.
    const int onlyDeleted = AddFile(0, "trash", true, fcRootDir, 60);
    // The only child of trash is deleted, so the filter hides it. The listing has 0 rows and shows
    // the label.
    AddFile(0, "x.txt", false, 60, 61, true);
    list.Clear();
    list.AddFilesToList(onlyDeleted, -1, false);
    QVERIFY(!list.EmptyFolderLabel()->isHidden());
    QCOMPARE(list.Model()->rowCount(), 0);
    // A drive never analysed.
    Drives.List[0].Analysed = TAnalyseInformation::aiNone;
    list.Clear();
    list.AddFilesToList(empty, -1, false);
    QCOMPARE(list.EmptyFolderLabel()->text(), QString("Main#13\r\nMain#14"));
    // Rows hide the text.
    list.Clear();
    list.AddFilesToList(root, -1, false);
    QVERIFY(list.EmptyFolderLabel()->isHidden());
  }

  void goingUpSelectsTheFolderLeft() {
    TfrFileList list;
    list.ChangeViewCategory(TViewCategory::vcFiles);
    // The second argument is the file to select. Coming up out of docs selects docs in the root
    // listing.
    list.AddFilesToList(root, docs, false);
    QCOMPARE(list.GetSelected(), docs);
  }

  void selectionReachesThePreviewOncePerBurstAndOnlyOnChange() {
    TfrFileList list;
    int previews = 0;
    list.Host.ChangePreview = [&] { ++previews; };
    list.ChangeViewCategory(TViewCategory::vcFiles);
    list.AddFilesToList(root, -1, false);
    QCOMPARE(list.SelectionTimer().interval(), 300);
    // Two selections in a row only restart the 300 ms timer. No preview happens until the handler
    // runs.
    list.ListView()->selectionModel()->select(list.Model()->index(3, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list.ListView()->selectionModel()->select(list.Model()->index(4, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QVERIFY(list.SelectionTimer().isActive());
    QCOMPARE(previews, 0);
    // Calling the handler directly reports the change once and stops the timer. Calling it again
    // with the same selection reports nothing.
    list.SelectionChangedNow();
    QCOMPARE(previews, 1);
    QVERIFY(!list.SelectionTimer().isActive());
    list.SelectionChangedNow();  // nothing changed
    QCOMPARE(previews, 1);
    // After SelectItem the next change always reaches the preview, even for the same row.
    list.SelectItem(static_cast<int>(list.Model()->FileNumberAt(4)));
    list.SelectionChangedNow();
    QCOMPARE(previews, 2);
    // While the main window refreshes, the handler runs at once.
    list.Host.Refreshing = [] { return true; };
    list.ListView()->selectionModel()->select(list.Model()->index(2, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(previews, 3);
  }

  void keysRunTheirCommands() {
    TfrFileList list;
    Recorder actions;
    list.Host.Action = [&](const char* name) { return actions.Get(name); };
    int back = 0;
    list.OnBackClicked = [&] { ++back; };
    list.ChangeViewCategory(TViewCategory::vcFiles);
    list.AddFilesToList(root, -1, false);
    list.SelectItem(docs);
    // Return on the folder docs triggers actOpen. Return on the file a2 triggers
    // actPreviewFullScreen, and Alt+Return triggers actProperties.
    QTest::keyClick(list.ListView(), Qt::Key_Return);
    list.SelectItem(a2);
    QTest::keyClick(list.ListView(), Qt::Key_Return);
    QTest::keyClick(list.ListView(), Qt::Key_Return, Qt::AltModifier);
    QTest::keyClick(list.ListView(), Qt::Key_F5);
    // Backspace calls OnBackClicked instead of an action, so back ends at 1.
    QTest::keyClick(list.ListView(), Qt::Key_Backspace);
    // Delete triggers actCloseDisk only while that action is visible. The first Delete records
    // nothing.
    actions.Get("actCloseDisk")->setVisible(false);
    QTest::keyClick(list.ListView(), Qt::Key_Delete);
    actions.Get("actCloseDisk")->setVisible(true);
    QTest::keyClick(list.ListView(), Qt::Key_Delete);
    // Escape triggers actStopAnalyse only while CanAnalyse is true.
    CanAnalyse = true;
    QTest::keyClick(list.ListView(), Qt::Key_Escape);
    CanAnalyse = false;
    QCOMPARE(actions.triggered, QStringList({"actOpen", "actPreviewFullScreen", "actProperties", "actRefresh",
                                             "actCloseDisk", "actStopAnalyse"}));
    QCOMPARE(back, 1);
  }

  void drivesViewListsVisibleDrivesInGroupsWithTheirColumns() {
    // Drive 0: a volume with free space; 1: a hidden drive; 2: a physical disk; 3: a sub-drive.
    drivelink::ResetForTests(4);
    Drives.List[0].Caption = "Volume one";
    Drives.List[0].aFreeSize = -5;
    Drives.List[1].Caption = "Hidden";
    Drives.List[1].DriveTypes.Include(TDriveType::dtHidden);
    Drives.List[2].Caption = "Disk";
    Drives.List[2].DriveTypes = TDriveTypes{TDriveType::dtPhysical};
    Drives.List[3].Caption = "Part";
    Drives.List[3].IsSubDrive = true;
    AddFile(1, "Hidden", true, fcUnselected, fcRootDir);
    AddFile(2, "Disk", true, fcUnselected, fcRootDir);
    AddFile(3, "Part", true, fcUnselected, fcRootDir);
    TfrFileList list;
    int categoryEvents = 0;
    list.OnViewCategoryChanged = [&](TViewCategory c) {
      ++categoryEvents;
      QCOMPARE(c, TViewCategory::vcDrives);
    };
    // Changing the category fires OnViewCategoryChanged once and loads style 4 from
    // Settings.FileListDisks.
    list.ChangeViewCategory(TViewCategory::vcDrives);
    QCOMPARE(categoryEvents, 1);
    QCOMPARE(list.ViewStyle, 4);
    list.AddDrivesToList(-1);
    QVERIFY(!list.Model()->VirtualMode());
    // The hidden drive and the sub-drive "Part" are left out, so only drives 0 and 2 are listed.
    QCOMPARE(Captions(list), QStringList({"Volume one", "Disk"}));
    QVERIFY(list.ListView()->GroupView());
    QVERIFY(list.Model()->index(0, 0).data(DriveRootRole).toBool());
    // Each drive row's group is Drives.GetViewGroup of its drive.
    QCOMPARE(list.Model()->index(0, 0).data(GroupIdRole).toInt(), Drives.GetViewGroup(0));
    QVERIFY(Cell(list, 0, 2).isEmpty());  // size unknown
    QVERIFY(Cell(list, 0, 3).isEmpty());  // negative free space
    // Row 1 is the physical disk, drive 2. Its column 4 shows the partition style.
    QCOMPARE(Cell(list, 1, 4), QString::fromStdString(Drives.GetPhysicalPartitionStyle(2)));
    QVERIFY(list.ListView()->Header()->isSectionHidden(5));
    // Focus (not selection) goes to the first row of the smallest group.
    QVERIFY(!list.ListView()->selectionModel()->hasSelection());
    QVERIFY(list.ListView()->currentIndex().isValid());
    // Selecting a drive row tells the disk map.
    int mapDrive = -7;
    list.Host.DiskMapSelectDrive = [&](int d) { mapDrive = d; };
    list.SelectDrive(2);
    list.SelectionChangedNow();
    QCOMPARE(mapDrive, 2);
    // Drive 99 has no row, so nothing is selected and the disk map is told -1.
    list.SelectDrive(99);
    list.SelectionChangedNow();
    QCOMPARE(mapDrive, -1);
    // The view-style cycle of the drives view skips list and thumbnails.
    QList<int> seen;
    // Starting from style 4, the drives cycle visits 0, 2, 1 and back to 4.
    for (int i = 0; i < 4; ++i) {
      list.SetNextViewStyle();
      seen << list.ViewStyle;
    }
    QCOMPARE(seen, QList<int>({0, 2, 1, 4}));
  }

  void subDrivesWithTheDeepAnalysisFolder() {
    drivelink::ResetForTests(3);
    // Only drive 0's SubDrives list counts. Drive 1 is a sub-drive too but is not listed under
    // drive 0, so it does not appear.
    Drives.List[0].SubDrives = {2};
    Drives.List[1].IsSubDrive = true;  // another drive's sub-drive
    Drives.List[2].IsSubDrive = true;
    Drives.List[2].Caption = "Partition";
    AddFile(1, "Other", true, fcUnselected, fcRootDir);
    AddFile(2, "Partition", true, fcUnselected, fcRootDir);
    TfrFileList list;
    list.ChangeViewCategory(TViewCategory::vcSubDrives);
    list.AddSubDrivesToList(root, -1);
    // The Deep scan folder comes first. Its type column is empty.
    QCOMPARE(Captions(list), QStringList({"Deep scan", "Partition"}));
    QVERIFY(Cell(list, 0, 1).isEmpty());
  }

  void categoriesKeepTheirOwnSortAndStyle() {
    TfrFileList list;
    Settings.FileList.ViewStyle = 2;
    list.ChangeViewCategory(TViewCategory::vcFiles);
    QCOMPARE(list.ViewStyle, 2);
    // Clicking a new column sorts ascending (1); clicking the same column again flips it to
    // descending (-1).
    list.ChangeSort(2);
    QCOMPARE(list.FilesSortIndex, 2);
    QCOMPARE(list.FilesSortRevers, 1);
    list.ChangeSort(2);
    QCOMPARE(list.FilesSortRevers, -1);
    list.ChangeViewStyle(5);
    // Leaving files stores style 5, column 2 and direction -1 in Settings.FileList. The drives
    // category then loads its own settings: style 4 and column 0.
    list.ChangeViewCategory(TViewCategory::vcDrives);
    QCOMPARE(list.ViewStyle, 4);
    QCOMPARE(list.FilesSortIndex, 0);
    QCOMPARE(Settings.FileList.ViewStyle, 5);
    QCOMPARE(Settings.FileList.SortIndex, 2);
    QCOMPARE(Settings.FileList.SortRevers, -1);
    // Coming back to files restores style 5 and the descending direction.
    list.ChangeViewCategory(TViewCategory::vcFiles);
    QCOMPARE(list.ViewStyle, 5);
    QCOMPARE(list.FilesSortRevers, -1);
    // A stored direction other than -1 reads as ascending.
    Settings.FileListDisks.SortRevers = 7;
    list.ChangeViewCategory(TViewCategory::vcSubDrives);
    QCOMPARE(list.FilesSortRevers, 1);
  }

  void columnClicksSortAndKeepTheSingleSelection() {
    TfrFileList list;
    bool ascending = false;
    int sortAction = -1;
    list.Host.SortDirectionChanged = [&](bool a) { ascending = a; };
    list.Host.CheckSortActionBySortIndex = [&](int c) { sortAction = c; };
    list.ChangeViewCategory(TViewCategory::vcFiles);
    list.AddFilesToList(root, a10, false);
    // Column 0 is already the sort column, so this click makes it descending. The Host hears
    // false, and gone.txt moves to the top.
    list.ChangeSort(0);
    QVERIFY(!ascending);
    QCOMPARE(Captions(list).first(), QString("gone.txt"));
    QCOMPARE(list.GetSelected(), a10);
    // A new column starts ascending and checks its sort action. a10 stays selected through both
    // re-sorts.
    list.ChangeSort(2);
    QVERIFY(ascending);
    QCOMPARE(sortAction, 2);
    QCOMPARE(list.GetSelected(), a10);
  }

  void carvedFilesAppendUnderTheDefaultOrder() {
    TfrFileList list;
    list.ChangeViewCategory(TViewCategory::vcFiles);
    list.AddFilesToList(deep, -1, false);
    TFileInfo carved;
    TFiles::ClearInfo(carved, 0);
    carved.blnFolder = false;
    carved.aDeepAnalyse = true;
    carved.strName = "0001.jpg";
    // Carved files are added under fcDeepAnalyse with aDeepAnalyse set.
    const int c1 = Files.Add(carved, fcDeepAnalyse, false);
    carved.strName = "0000.jpg";
    const int c2 = Files.Add(carved, fcDeepAnalyse, false);
    list.AddFileToList(c1, true);
    list.AddFileToList(c2, true);
    // Under the default order each added file is appended, so 0001 stays ahead of 0000.
    QCOMPARE(Captions(list), QStringList({"0001.jpg", "0000.jpg"}));  // appended, not sorted
    list.SelectItem(c1);
    // Once the user sorts, here descending by name, new files go to their sorted place and the
    // selection is kept.
    list.ChangeSort(0);  // descending: sorted again from now on
    carved.strName = "0002.jpg";
    const int c3 = Files.Add(carved, fcDeepAnalyse, false);
    list.AddFileToList(c3, true);
    QCOMPARE(Captions(list), QStringList({"0002.jpg", "0001.jpg", "0000.jpg"}));
    QCOMPARE(list.GetSelected(), c1);
  }

  void thumbnailPassAsksEveryRowAndReportsProgressForward() {
    TfrFileList list;
    std::vector<int> asked;
    std::vector<double> progress;
    int starts = 0, stops = 0, aborts = 0;
    list.OnGetThumbnail = [&](int n, bool& aborted) {
      aborted = false;
      asked.push_back(n);
      // Only non-folder rows produce a thumbnail.
      return !Files.IsWrongNumber(n) && !Files.List[n].FileInfo.blnFolder;
    };
    list.OnThumbnailProgress = [&](double x) { progress.push_back(x); };
    list.OnThumbnailStart = [&] { ++starts; };
    list.OnThumbnailStop = [&] { ++stops; };
    list.OnThumbnailAbort = [&] { ++aborts; };
    Settings.FileList.ViewStyle = 5;
    list.ChangeViewCategory(TViewCategory::vcFiles);
    list.AddFilesToList(root, -1, false);
    QVERIFY(list.ThumbnailTimer().isActive());
    // FilesCount counts the three file rows, a2, a10 and gone; the four folder rows are not
    // counted.
    QCOMPARE(list.ThumbnailState().FilesCount, 3);
    QCOMPARE(progress.back(), 0.0);  // a pass with progress starts at 0
    progress.clear();
    // One tick asks every row, ends the pass and stops the timer. Progress rises strictly and
    // reaches 1.0.
    list.ThumbnailTimerTick();
    QCOMPARE(static_cast<int>(asked.size()), list.Model()->rowCount());
    QVERIFY(!list.ThumbnailState().Creating);
    QVERIFY(!list.ThumbnailTimer().isActive());
    for (size_t i = 1; i < progress.size(); ++i) QVERIFY(progress[i] > progress[i - 1]);
    QCOMPARE(progress.back(), 1.0);
    // A pass that ended before 500 ms never shows the progress.
    list.ThumbnailProgressTimerTick();
    QCOMPARE(starts, 0);
    // A busy preview makes the pass yield and retry.
    asked.clear();
    // When a row reports aborted, the tick asks only that one row and leaves the timer running so
    // it can retry.
    list.OnGetThumbnail = [&](int n, bool& aborted) {
      asked.push_back(n);
      aborted = true;
      return false;
    };
    list.ThumbnailTimerTick();
    QCOMPARE(asked.size(), size_t(1));
    QVERIFY(list.ThumbnailTimer().isActive());
    // Leaving the thumbnail style stops the pass.
    const int stopsBefore = stops;
    // Switching to style 1 fires the stop and abort callbacks and leaves CanAbort set.
    list.ChangeViewStyle(1);
    QVERIFY(stops > stopsBefore);
    QVERIFY(aborts > 0);
    QVERIFY(list.ThumbnailState().CanAbort);
    // During a file search the thumbnail style does not start a pass.
    list.ThumbnailTimer().stop();
    // While CanSearchData is true, choosing the thumbnail style does not start the timer.
    CanSearchData = true;
    list.ChangeViewStyle(5);
    QVERIFY(!list.ThumbnailTimer().isActive());
    CanSearchData = false;
  }

  void popupMenuFollowsTheSelection() {
    TfrFileList list;
    Recorder actions;
    list.Host.Action = [&](const char* name) { return actions.Get(name); };
    list.OnCanShowAddCustomFolder = [] { return true; };
    list.ChangeViewCategory(TViewCategory::vcFiles);
    list.AddFilesToList(root, -1, false);
    auto has = [&](QMenu* m, const char* name) { return m->actions().contains(actions.Get(name)); };
    // With nothing selected the menu has actAddCustomFolder and actRefresh but not actRecovery.
    // Selecting a file swaps these.
    QMenu* menu = list.PreparePopup();
    QVERIFY(!has(menu, "actRecovery"));
    QVERIFY(has(menu, "actAddCustomFolder"));
    QVERIFY(has(menu, "actRefresh"));
    list.SelectItem(a2);
    menu = list.PreparePopup();
    QVERIFY(has(menu, "actRecovery"));
    QVERIFY(!has(menu, "actAddCustomFolder"));
    QVERIFY(!has(menu, "actRefresh"));
  }

  void droppedImagesAreMountedAfterTheQuestion() {
    const std::string image = testsupport::FixtureImage("fat/fat12.img");
    QVERIFY(!image.empty());
    TfrFileList list;
    QStringList questions;
    bool answer = false;
    list.AskQuestion = [&](const QString& q) {
      questions << q;
      return answer;
    };
    int refreshedWith = -2;
    list.Host.RefreshFileListAndSelect = [&](int n) { refreshedWith = n; };
    const int drivesBefore = Drives.Count();
    // A dropped file with no extension raises no question.
    list.DropFiles({"/tmp/no-extension"});
    QVERIFY(questions.isEmpty());
    list.DropFiles({QString::fromStdString(image)});
    QCOMPARE(questions.size(), 1);
    // Answering no mounts nothing, so the drive count is unchanged.
    QCOMPARE(Drives.Count(), drivesBefore);  // Cancel
    answer = true;
    // This drop holds the image and a file with no extension, yet the question count rises by only
    // one.
    list.DropFiles({QString::fromStdString(image), "/tmp/no-extension"});
    QCOMPARE(questions.size(), 2);
    QVERIFY(Drives.Count() > drivesBefore);
    QVERIFY(!Drives.IsUpdating);
    // After mounting, the list is refreshed to select the last file entry, and Drives.IsUpdating
    // is false again.
    QCOMPARE(refreshedWith, static_cast<int>(Files.List.size()) - 1);
  }
};

QTEST_MAIN(FileListTest)
#include "file_list_test.moc"
