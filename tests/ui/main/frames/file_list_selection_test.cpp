// The file list's selection read from its ranges: the count, the single selected row and file, and the
// selected files agree with Qt's own row-by-row reading of the selection for selections of every shape,
// on a folder large enough to be ordered through keys; a column click keeps a single selection and drops
// a selection of every row.
#include <QItemSelectionModel>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "foundation/settings.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/frames/file_list.h"

namespace {

// Every case runs on this many rows; the every-row case and the column-click test expect the
// selected count to equal it.
constexpr int kFiles = 1500;

// Starts from a cleared record, sets name, folder flag and first cluster, and returns the number
// Files.Add gives, which init keeps as the folder to list.
int AddFile(const std::string& name, bool folder, int64_t parent, int64_t cluster) {
  TFileInfo f;
  TFiles::ClearInfo(f, 0);
  f.strName = name;
  f.blnFolder = folder;
  f.FirstCluster = cluster;
  return Files.Add(f, parent, false);
}

// What Qt's selection model says, row by row: the selected rows in row order.
std::vector<int> RowsByQt(const TfrFileList& list) {
  std::vector<int> rows;
  // selectedRows reports only rows whose every column is selected, in the order of the selection's
  // ranges, hence the sort below.
  for (const QModelIndex& i : list.ListView()->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace

class FileListSelectionTest : public QObject {
  Q_OBJECT
  int root = -1;

 private slots:
  void initTestCase() { CreateSharedIcons(); }

  // Globals are reset before each test: one drive, fully analysed and current, and default list
  // settings apart from view style and sort direction.
  void init() {
    Files = TFiles{};
    Folders = TFolders{};
    drivelink::ResetForTests(1);
    Drives.List[0].Analysed = TAnalyseInformation::aiFull;
    Drives.Current = 0;
    CanAnalyse = CanSaveFiles = CanSearchData = false;
    PumpEventsHook = nullptr;
    Settings.FileList = {};
    Settings.FileList.ViewStyle = 1;
    Settings.FileList.SortRevers = 1;
    ViewCategory = TViewCategory::vcFiles;
    root = AddFile("Volume", true, fcUnselected, fcRootDir);
    for (int i = 0; i < kFiles; ++i)
      AddFile("file" + std::to_string((i * 7919) % kFiles) + ".txt", false, fcRootDir, 100 + i);
  }
  void cleanup() {
    Files = TFiles{};
    drivelink::ResetForTests(0);
  }

  void selectionsOfEveryShapeReadLikeTheSelectionModel() {
    TfrFileList list;
    list.ChangeViewCategory(TViewCategory::vcFiles);
    list.AddFilesToList(root, -1, false);
    QCOMPARE(list.Model()->rowCount(), kFiles);
    QItemSelectionModel* selection = list.ListView()->selectionModel();
    const int lastColumn = list.Model()->columnCount() - 1;
    // A range from column 0 to the last column of each row, so a plain Select of it covers whole
    // rows.
    auto rows = [&](int first, int last) {
      return QItemSelection(list.Model()->index(first, 0), list.Model()->index(last, lastColumn));
    };
    // Rows widens a single index to its whole row.
    const auto whole = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    struct Case {
      const char* name;
      std::function<void()> select;
    };
    const std::vector<Case> cases = {
        {"nothing", [] {}},
        {"every row", [&] { list.ListView()->selectAll(); }},
        {"one row", [&] { selection->select(list.Model()->index(7, 0), whole); }},
        {"first and last row", [&] {
           selection->select(list.Model()->index(0, 0), whole);
           selection->select(list.Model()->index(kFiles - 1, 0), whole);
         }},
        {"overlapping and touching ranges, out of order", [&] {
           selection->select(rows(40, 60), QItemSelectionModel::Select);
           selection->select(rows(2, 5), QItemSelectionModel::Select);
           selection->select(rows(4, 9), QItemSelectionModel::Select);
           selection->select(rows(10, 12), QItemSelectionModel::Select);
         }},
        {"every row but two", [&] {
           list.ListView()->selectAll();
           // Deselecting rows 5 and 900 from a full selection leaves kFiles - 2 rows, split into
           // three ranges.
           selection->select(list.Model()->index(5, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
           selection->select(list.Model()->index(900, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
         }},
        {"a toggled row inside a range", [&] {
           selection->select(rows(20, 30), QItemSelectionModel::Select);
           // Toggling row 25 cuts the range 20 to 30 in two, leaving ten rows.
           selection->select(list.Model()->index(25, 0), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
         }},
        {"single cells, which are no whole rows", [&] {
           // Cells that fill no row, so Qt reports no rows and the list must count zero.
           selection->select(list.Model()->index(3, 0), QItemSelectionModel::Select);
           selection->select(list.Model()->index(4, 2), QItemSelectionModel::Select);
         }},
        {"a whole row made of two cell ranges", [&] {
           // Row 8 is covered by two cell ranges that together span every column, so Qt counts it
           // as one selected row.
           selection->select(QItemSelection(list.Model()->index(8, 0), list.Model()->index(8, 2)),
                             QItemSelectionModel::Select);
           selection->select(QItemSelection(list.Model()->index(8, 3), list.Model()->index(8, lastColumn)),
                             QItemSelectionModel::Select);
         }},
    };
    for (const Case& c : cases) {
      selection->clearSelection();
      c.select();
      const std::vector<int> expected = RowsByQt(list);
      QVERIFY2(list.SelectedCount() == static_cast<int>(expected.size()), c.name);
      // Only a single selected row has a row and a file number; zero rows or several give -1 for
      // both.
      QVERIFY2(list.SingleSelectedRow() == (expected.size() == 1 ? expected.front() : -1), c.name);
      const int single = expected.size() == 1 ? static_cast<int>(list.Model()->FileNumberAt(expected.front())) : -1;
      QVERIFY2(list.GetSelected() == single, c.name);
      std::vector<int64_t> files;
      for (int row : expected) files.push_back(list.Model()->FileNumberAt(row));
      QVERIFY2(list.GetSelectedFiles() == files, c.name);
    }
  }

  void columnClickKeepsOneSelectedFileAndDropsAllRows() {
    TfrFileList list;
    list.ChangeViewCategory(TViewCategory::vcFiles);
    list.AddFilesToList(root, -1, false);
    // Row 100's file is selected and then a column is clicked; the same file must stay the only
    // selection wherever its row moves.
    const int file = static_cast<int>(list.Model()->FileNumberAt(100));
    list.SelectItem(file);
    list.ChangeSort(0);
    QCOMPARE(list.GetSelected(), file);
    QCOMPARE(list.SelectedCount(), 1);
    QVERIFY(list.Model()->FileNumberAt(list.SingleSelectedRow()) == file);
    list.ListView()->selectAll();
    QCOMPARE(list.SelectedCount(), kFiles);
    // With every row selected, the same column click clears the selection altogether.
    list.ChangeSort(0);
    QCOMPARE(list.SelectedCount(), 0);
    QCOMPARE(list.GetSelected(), -1);
  }
};

QTEST_MAIN(FileListSelectionTest)
#include "file_list_selection_test.moc"
