// The recovery list offscreen on a fake engine: one row per file number, folders as rows, folders first
// ascending and files first descending, the sort button's steps, deleting and clearing with the enabled
// states that follow, the hex viewer refused for folders, a drive's entries removed with it while only
// carved entries go with its deep-analysis results, drops refused while recovering is not possible, the
// recovery wizard's recover-from-list source, and the settings round trip.
#include <QAction>
#include <QHeaderView>
#include <QMimeData>
#include <QToolButton>
#include <QtTest>
#include <filesystem>

#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "foundation/settings.h"
#include "foundation/ui/list_view.h"
#include "foundation/ui/system_icons.h"
#include "output/recovery_master_link.h"
#include "tests/support/fixtures.h"
#include "ui/main/frames/file_list_model.h"
#include "ui/main/frames/recovery_list.h"
#include "ui/main/main_dialogs.h"

namespace {

// Builds a file entry for `drive` with the given name, folder flag, size and deep-analysis flag,
// adds it to the root folder, and returns the number `Files.Add` gives back. The tests use that
// number to identify the entry.
int AddFile(int drive, const std::string& name, bool folder, int64_t size, bool deep = false) {
  // The static counter is never reset, so each call in any test gets the next first cluster (101,
  // 102, …). No two added entries share one.
  static int64_t cluster = 100;
  TFileInfo f;
  TFiles::ClearInfo(f, drive);
  f.strName = name;
  f.blnFolder = folder;
  f.aSize = size;
  f.aDeepAnalyse = deep;
  f.FirstCluster = ++cluster;
  return Files.Add(f, fcRootDir, false);
}

// Looks up each number from `Items()` in `Files.List`, in the order `Items()` returns them. The
// tests compare this against the sorted row order.
QStringList Names(TfrRecoveryList& list) {
  QStringList out;
  for (int n : list.Items()) out << QString::fromStdString(Files.List[static_cast<size_t>(n)].FileInfo.strName);
  return out;
}

// Each row becomes one range from column 0 to the last column. `ClearAndSelect` replaces any
// earlier selection instead of adding to it.
void SelectRows(TfrRecoveryList& list, std::initializer_list<int> rows) {
  QItemSelection selection;
  for (int r : rows) selection.select(list.Model()->index(r, 0), list.Model()->index(r, kRecoveryListColumns - 1));
  list.ListView()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

}  // namespace

// `init()` rebuilds the engine state before every slot, and the int fields hold the file numbers
// it added. The two actions are what the list finds by name through `Host.Action`.
class RecoveryListTest : public QObject {
  Q_OBJECT
  int zeta = -1, alpha = -1, docs = -1, big = -1, carved = -1, other = -1, photos = -1;
  // Tests turn `actRecovery` off to make the list refuse drops, and read `actRecoveryFromList` to
  // see whether the list enables it.
  QAction actRecovery{"Recover"};
  QAction actRecoveryFromList{"Recover from list"};

  // Any other action name gets `nullptr`. The file list selection is captured by value, so each
  // list returns the numbers given here. `CheckActionsEnabled` runs last so the actions match the
  // still-empty list before the test starts.
  void Connect(TfrRecoveryList& list, std::vector<int64_t> selection = {}) {
    list.Host.Action = [this](const char* name) -> QAction* {
      if (std::string(name) == "actRecovery") return &actRecovery;
      if (std::string(name) == "actRecoveryFromList") return &actRecoveryFromList;
      return nullptr;
    };
    list.Host.FileListSelection = [selection] { return selection; };
    list.CheckActionsEnabled();
  }

 private slots:
  // The shared icons must exist before a list is built, because rows carry icon indices (compared
  // in `sameFileTwiceKeepsOneRowAndFoldersAreRows`).
  void initTestCase() { CreateSharedIcons(); }

  // Clears files and folders and resets the drive links to two drives (0 and 1). Entry 6 of
  // `e_General` is the type text folder rows show; every other text comes back as "section#index".
  void init() {
    Files = TFiles{};
    Folders = TFolders{};
    drivelink::ResetForTests(2);
    OnGetEngineText = [](const std::string& section, int index) -> std::string {
      if (section == "e_General" && index == 6) return "File folder";
      return section + "#" + std::to_string(index);
    };
    Settings.RecoveryList = {};
    Settings.Main.EncryptedInColor = true;
    MainDialogs() = TMainDialogs{};
    // Seven entries; `carved` is the only deep-analysis one, and `docs` and `photos` are the only
    // folders.
    zeta = AddFile(0, "zeta.txt", false, 10);
    alpha = AddFile(0, "Alpha.jpg", false, 3000);
    docs = AddFile(0, "docs", true, 0);
    big = AddFile(0, "big.bin", false, 90000);
    carved = AddFile(0, "carved 1.jpg", false, 500, true);
    photos = AddFile(0, "photos", true, 0);
    other = AddFile(1, "other.txt", false, 7);
    // Both actions start enabled, so a test only needs to change the one it checks.
    actRecovery.setEnabled(true);
    actRecoveryFromList.setEnabled(true);
  }

  // 99999 and -1 are not valid file numbers and add nothing. The repeated `zeta` and `docs`,
  // within a call and across two calls, each keep a single row.
  void sameFileTwiceKeepsOneRowAndFoldersAreRows() {
    TfrRecoveryList list;
    Connect(list);
    // `zeta` comes first here, yet `docs` ends up in row 0, because folders sort first.
    list.AddFiles({zeta, docs, zeta, 99999, -1});
    list.AddFiles({zeta, docs});
    QCOMPARE(list.Count(), 2);
    QCOMPARE(Names(list), QStringList({"docs", "zeta.txt"}));
    QCOMPARE(list.Model()->index(0, 1).data().toString(), QString("File folder"));
    QCOMPARE(list.Model()->index(0, 2).data().toString(), QString());  // no size for folders
    QCOMPARE(list.Model()->index(0, 0).data(ImageIndexRole).toInt(), Files.List[docs].FileInfo.IconIndex);
    // Nothing was selected before: nothing is selected after.
    QVERIFY(list.SelectedRows().empty());
  }

  // Ascending puts folders first and then files, each by name. Descending reverses the whole
  // order, so files come first.
  void foldersFirstAscendingFilesFirstDescending() {
    TfrRecoveryList list;
    Connect(list);
    list.AddFiles({zeta, alpha, docs, big, photos});
    QCOMPARE(Names(list), QStringList({"docs", "photos", "Alpha.jpg", "big.bin", "zeta.txt"}));
    // false means descending: `lvSortRevers` 1 goes with ascending, as
    // `sortButtonStepsNameTypeSizeName` shows.
    list.SetSortDirection(false);
    QCOMPARE(Names(list), QStringList({"zeta.txt", "big.bin", "Alpha.jpg", "photos", "docs"}));
    QVERIFY(list.actSortDescending->isChecked());
    // A column click on the current column flips the direction; a new column starts ascending.
    list.ColumnClick(0);
    QCOMPARE(list.lvSortRevers, 1);
    // Column 2 sorts by size, ascending: `zeta` (10) < `Alpha` (3000) < `big` (90000). The folders
    // still lead.
    list.ColumnClick(2);
    QCOMPARE(list.lvSortIndex, 2);
    QCOMPARE(Names(list), QStringList({"docs", "photos", "zeta.txt", "Alpha.jpg", "big.bin"}));
    QVERIFY(list.actSortBySize->isChecked());
    QCOMPARE(list.tbtnSort->toolTip(), QString("Sort by: Size"));
  }

  // Both names are 513 characters and differ only in the last one, which lies beyond the 512 that
  // are compared.
  void longNamesOrderByTheirFirst512Characters() {
    const std::string stem(512, 'm');
    const int b = AddFile(0, stem + "b", false, 1);
    const int a = AddFile(0, stem + "a", false, 2);
    TfrRecoveryList list;
    Connect(list);
    list.AddFiles({b, a});
    // Equal within the cut: they keep the order they were added in.
    QCOMPARE(list.Items(), std::vector<int>({b, a}));
  }

  // From name descending (index 0, -1), each click moves to the next column in the order 1, 2, 0,
  // 1. Each click also switches the direction to ascending (+).
  void sortButtonStepsNameTypeSizeName() {
    TfrRecoveryList list;
    Connect(list);
    list.AddFiles({zeta, alpha, big});
    list.SetSortDirection(false);
    QStringList steps;
    for (int i = 0; i < 4; ++i) {
      list.tbtnSort->click();
      steps << QString::number(list.lvSortIndex) + (list.lvSortRevers == 1 ? "+" : "-");
      QVERIFY(list.actSortAscending->isChecked());
    }
    QCOMPARE(steps, QStringList({"1+", "2+", "0+", "1+"}));
    // Type: "bin" before "jpg" before "txt" as the engine names them.
    QCOMPARE(list.lvSortIndex, 1);
    // No row is lost while the sort is switched.
    QCOMPARE(Names(list).size(), 3);
  }

  // From style 0, five clicks visit 2, 3, 1, 4 and return to 0. The tooltip and the checked action
  // show that style 0 is large icons.
  void viewButtonCyclesTheStyles() {
    TfrRecoveryList list;
    Connect(list);
    list.ChangeListViewStyle(0);
    QList<int> seen;
    for (int i = 0; i < 5; ++i) {
      list.tbtnView->click();
      seen << list.lvStyle;
    }
    QCOMPARE(seen, QList<int>({2, 3, 1, 4, 0}));
    QCOMPARE(list.tbtnView->toolTip(), QString("View: Large icons"));
    QVERIFY(list.actViewLargeIcons->isChecked());
  }

  // Sorted rows are Alpha, big, zeta. Deleting zeta in row 2 leaves two rows, so the selection
  // moves to the new last row, 1.
  void deletingTheLastRowSelectsTheNewLastRow() {
    TfrRecoveryList list;
    Connect(list);
    list.AddFiles({zeta, alpha, big});
    SelectRows(list, {2});
    QVERIFY(list.actDelete->isEnabled());
    list.actDelete->trigger();
    QCOMPARE(Names(list), QStringList({"Alpha.jpg", "big.bin"}));
    QCOMPARE(list.SelectedRows(), std::vector<int>({1}));
    // Deleting the first of several keeps the remembered position.
    list.AddFiles({zeta, docs});
    SelectRows(list, {0, 1});
    list.actDelete->trigger();
    QCOMPARE(Names(list), QStringList({"big.bin", "zeta.txt"}));
    QCOMPARE(list.SelectedRows(), std::vector<int>({0}));
  }

  void deletingEveryRowDisablesTheCommands() {
    bool previewCleared = false;
    TfrRecoveryList list;
    Connect(list);
    // Both dialog hooks do nothing, so the test can check whether hex viewer and properties are
    // enabled without opening a dialog.
    MainDialogs().ShowHexViewer = [](const THexViewerInfo&, int64_t) {};
    MainDialogs().ShowProperties = [](const TPropertiesInfo&, bool) { return false; };
    // With the recovery list reported as the preview's source, emptying the list has to clear the
    // preview pane.
    list.Host.IsRecoveryListPreview = [] { return true; };
    list.Host.ClearPreview = [&] { previewCleared = true; };
    list.AddFiles({zeta, alpha});
    QVERIFY(actRecoveryFromList.isEnabled() && list.actClear->isEnabled() && list.tbtnRecovery->isEnabled());
    SelectRows(list, {0, 1});
    QVERIFY(list.actHexViewer->isEnabled() && list.actProperties->isEnabled() && list.actPreview->isEnabled());
    // The Delete key on the view removes the selected rows just as `actDelete` does.
    QTest::keyClick(list.ListView(), Qt::Key_Delete);
    QCOMPARE(list.Count(), 0);
    QVERIFY(previewCleared);
    QVERIFY(list.SelectedRows().empty());
    // The object name in the failure message tells which action stayed enabled.
    for (QAction* a : {list.actDelete, list.actClear, list.actPreview, list.actProperties, list.actHexViewer,
                       &actRecoveryFromList})
      QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
    QVERIFY(!list.tbtnRecovery->isEnabled());
    // An empty list takes no focus. Adding a row brings back `StrongFocus`.
    QCOMPARE(list.ListView()->focusPolicy(), Qt::NoFocus);
    // Clear after adding again empties the list the same way.
    list.AddFiles({big});
    QCOMPARE(list.ListView()->focusPolicy(), Qt::StrongFocus);
    list.actClear->trigger();
    QCOMPARE(list.Count(), 0);
    QVERIFY(!actRecoveryFromList.isEnabled());
  }

  // Row 0 is `docs`, because folders sort first. A folder turns off only the hex viewer; preview
  // and properties stay on for it.
  void hexViewerStaysDisabledForAFolder() {
    TfrRecoveryList list;
    Connect(list);
    int hex = 0, previews = 0, clears = 0;
    TPropertiesInfo shown;
    MainDialogs().ShowHexViewer = [&](const THexViewerInfo&, int64_t) { ++hex; };
    MainDialogs().ShowProperties = [&](const TPropertiesInfo& info, bool) {
      shown = info;
      return false;
    };
    list.Host.PreviewFile = [&](int) { ++previews; };
    list.Host.ClearPreview = [&] { ++clears; };
    list.AddFiles({docs, zeta});
    SelectRows(list, {0});
    QVERIFY(!list.actHexViewer->isEnabled());
    QVERIFY(list.actPreview->isEnabled() && list.actProperties->isEnabled());
    // Calling `HexViewer()` directly on a folder opens nothing either, as `hex` stays 0.
    list.HexViewer();
    list.actPreview->trigger();
    QCOMPARE(hex, 0);
    QCOMPARE(previews, 0);  // a folder only clears the pane
    QCOMPARE(clears, 1);
    list.actProperties->trigger();
    QCOMPARE(shown.FileNumber, docs);
    // A folder row is still shown as a file object, with its own file number.
    QVERIFY(shown.PropertiesObject == TPropertiesObject::poFile);
    SelectRows(list, {1});
    QVERIFY(list.actHexViewer->isEnabled());
    list.actHexViewer->trigger();
    list.actPreview->trigger();
    QCOMPARE(hex, 1);
    QCOMPARE(previews, 1);
  }

  // `ClearDeepFiles` takes out only the deep-analysis entries of the given drive. `ClearFiles`
  // takes out every entry of the drive, folders included.
  void driveRemovalAndDeepClearing() {
    TfrRecoveryList list;
    Connect(list);
    list.AddFiles({zeta, carved, other, docs});
    list.ClearDeepFiles(0);
    QCOMPARE(Names(list), QStringList({"docs", "other.txt", "zeta.txt"}));
    list.ClearDeepFiles(1);  // no carved entries there
    QCOMPARE(list.Count(), 3);
    // Drive 0 holds `docs` and `zeta`, so only drive 1's `other.txt` remains.
    list.ClearFiles(0);
    QCOMPARE(Names(list), QStringList({"other.txt"}));
    // Removed numbers may be added again.
    list.AddFiles({zeta});
    QCOMPARE(list.Count(), 2);
    list.ClearFiles(1);
    list.ClearFiles(0);
    QCOMPARE(list.Count(), 0);
    QVERIFY(!actRecoveryFromList.isEnabled());
  }

  // The file list reports `alpha` and `docs` as selected. A drop adds those, not the numbers
  // carried in the mime data.
  void dropsNeedTheRecoverCommand() {
    TfrRecoveryList list;
    Connect(list, {alpha, docs});
    // Gives the view a size so the event point (10, 10) lies inside its viewport.
    list.resize(300, 200);
    QMimeData ours;
    ours.setData(kFileNumbersMime, "1\n2\n");
    QMimeData foreign;
    foreign.setText("hello");
    // A drop counts only if both the drag-enter and the drop event end up accepted.
    auto drop = [&](QMimeData* mime) {
      QWidget* viewport = list.ListView()->viewport();
      QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &enter);
      QDropEvent event(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
      return enter.isAccepted() && event.isAccepted();
    };
    // With recovering disabled, even the list's own mime type is refused and no rows are added.
    actRecovery.setEnabled(false);
    QVERIFY(!list.CanDrop(&ours));
    QVERIFY(!drop(&ours));
    QCOMPARE(list.Count(), 0);
    actRecovery.setEnabled(true);
    // Data without the file-numbers type is refused even while recovering is possible.
    QVERIFY(!drop(&foreign));
    QCOMPARE(list.Count(), 0);
    QVERIFY(drop(&ours));
    // The drop adds the file list's selection.
    QCOMPARE(Names(list), QStringList({"docs", "Alpha.jpg"}));
  }

  // The wizard reads the rows through the `RecoveryListItems` hook. A folder row is passed on like
  // a file.
  void everyRowIsTheWizardsSource() {
    TfrRecoveryList list;
    Connect(list);
    list.AddFiles({zeta, docs, alpha});
    RecoverySelectionSource = TRecoverySelectionSource{};
    RecoverySelectionSource.RecoveryListItems = [&] { return list.Items(); };
    TSelectedFiles files;
    TFileFilter filter;
    FillSelectedFiles(TRecoverySender::rsRecoveryList, files, filter);
    std::vector<int> numbers;
    for (const auto& f : files) numbers.push_back(f.FileIndex);
    // Both sides are sorted, because the test checks which numbers arrive, not in what order.
    std::sort(numbers.begin(), numbers.end());
    std::vector<int> expected{zeta, docs, alpha};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(numbers, expected);
    // Reset because the hook captures the local `list` by reference, and it must not be called
    // after the list is gone.
    RecoverySelectionSource = TRecoverySelectionSource{};
  }

  // Loading a path that does not exist yields the defaults: style 3 (list view) sorted by name,
  // ascending.
  void settingsRoundTrip() {
    const std::string path = testsupport::TempDir("recovery-list-settings") + "/Settings.ini";
    TSettings defaults;
    // The environment passes a 1920×1080 screen and a language callback to the loader.
    LoadSettingsFile(path + ".missing", defaults, TSettingsEnvironment{1920, 1080, [] { return std::string("English"); }});
    QCOMPARE(defaults.RecoveryList.ViewStyle, 3);
    QCOMPARE(defaults.RecoveryList.SortRevers, 1);
    Settings.RecoveryList = defaults.RecoveryList;
    TfrRecoveryList list;
    Connect(list);
    list.ApplySettings(true);
    QCOMPARE(list.lvStyle, 3);
    QVERIFY(list.actViewList->isChecked() && list.actSortByName->isChecked() && list.actSortAscending->isChecked());
    // Style 1, column 0 at 321 pixels, then size descending: the first click on column 2 sorts
    // ascending and the second flips it to -1.
    list.ChangeListViewStyle(1);
    list.ListView()->Header()->resizeSection(0, 321);
    list.ColumnClick(2);
    list.ColumnClick(2);
    // false writes the list's state back into `Settings.RecoveryList`. `IsOn` is set by hand so
    // the file also carries a non-default flag.
    list.ApplySettings(false);
    Settings.RecoveryList.IsOn = true;
    SaveSettingsFile(path, Settings);
    TSettings read;
    LoadSettingsFile(path, read, TSettingsEnvironment{1920, 1080, [] { return std::string("English"); }});
    QCOMPARE(read.RecoveryList.ViewStyle, 1);
    QCOMPARE(read.RecoveryList.SortIndex, 2);
    QCOMPARE(read.RecoveryList.SortRevers, -1);
    QCOMPARE(read.RecoveryList.Column0Width, 321);
    QVERIFY(read.RecoveryList.IsOn);
    Settings.RecoveryList = read.RecoveryList;
    // A new list reads the loaded values and shows the same style, width and sort.
    TfrRecoveryList again;
    Connect(again);
    again.ApplySettings(true);
    QCOMPARE(again.lvStyle, 1);
    QCOMPARE(again.ListView()->Header()->sectionSize(0), 321);
    QVERIFY(again.actSortBySize->isChecked() && again.actSortDescending->isChecked());
    // Removes the whole temporary directory, not just the one file.
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
  }
};

QTEST_MAIN(RecoveryListTest)
#include "recovery_list_test.moc"
