// The enabling rules of the main window's commands, decided from snapshots without a window.
#include <QTest>
#include <map>
#include <optional>

#include "engine/core/folders.h"
#include "ui/main/action_rules.h"

namespace {

// Builds the base drive used by every other helper: valid, plain, able to find partitions and able
// to be saved. Analysed, Physical, Mounted and the other flags keep their defaults, so each case
// sets only the flags it checks.
TActionDrive Volume() {
  TActionDrive d;
  d.Valid = true;
  d.Plain = true;
  d.CanFindPartitions = true;
  d.CanBeSaved = true;
  return d;
}

// Same as Volume() with only Physical added. The "physical disk's root" case puts it on the node
// to show that recovery depends on the node's drive.
TActionDrive PhysicalDisk() {
  TActionDrive d = Volume();
  d.Physical = true;
  return d;
}

// A valid folder that is also the root directory of the given drive. The drive is taken by value,
// so later edits to the caller's drive do not reach the item.
TActionFile Root(TActionDrive drive) {
  TActionFile f;
  f.Valid = f.Folder = f.RootDir = true;
  f.Drive = drive;
  return f;
}

// A valid folder that is not a root directory. The subfolder and custom folder cases use it so
// that the RootDir rule does not apply.
TActionFile Folder(TActionDrive drive) {
  TActionFile f;
  f.Valid = f.Folder = true;
  f.Drive = drive;
  return f;
}

// Only Valid is set, so Folder and RootDir stay false and the rules treat the item as a plain
// file. Example: "one file" expects Open hidden and full-screen preview shown.
TActionFile File(TActionDrive drive) {
  TActionFile f;
  f.Valid = true;
  f.Drive = drive;
  return f;
}

// The list shows the files of an analysed volume's root, which is selected in the tree.
TActionSnapshot VolumeFolderShown() {
  // Analysed is set before Root(volume) copies the drive, so both Node.Drive and Current are
  // analysed. Count is left at its default, so the list has entries but none is selected.
  TActionSnapshot s;
  TActionDrive volume = Volume();
  volume.Analysed = true;
  s.Category = TViewCategory::vcFiles;
  s.HasNode = true;
  s.NodeData = 7;
  s.Node = Root(volume);
  s.Current = volume;
  s.ListEmpty = false;
  s.AnyDriveAnalysed = true;
  s.SearchScopeNotEmpty = true;
  return s;
}

// The drives view: the computer node is selected.
TActionSnapshot DrivesShown() {
  // No Node is set and Current is an unanalysed Volume(). The group node is described only by
  // NodeData and the category.
  TActionSnapshot s;
  s.Category = TViewCategory::vcDrives;
  s.HasNode = true;
  s.NodeData = ndMyComputer;
  s.Current = Volume();
  s.ListEmpty = false;
  return s;
}

// Takes the snapshot by value, so the base builders can be reused. SelectedDrivesCanBeSaved is
// copied from the item's drive, so a case that needs a different value must override it
// afterwards, as "unsaveable" does.
TActionSnapshot WithItems(TActionSnapshot s, int count, TActionFile item) {
  s.Count = count;
  s.Item = item;
  s.SelectedDrivesCanBeSaved = item.Drive.CanBeSaved;
  return s;
}

using TKey = std::pair<std::string, TActionProperty>;

// The value each property ends with.
std::map<TKey, TActionChange> Final(const std::vector<TActionChange>& changes) {
  // Later changes for the same action and property replace earlier ones. If a rule sets
  // actHexViewer enabled and a later rule disables it, the map keeps false, which is the state the
  // window ends with.
  std::map<TKey, TActionChange> out;
  for (const TActionChange& c : changes) out[{c.Action, c.Property}] = c;
  return out;
}

// Short aliases that keep the expectation tables readable. rules() prints any property other than
// V as "enabled".
constexpr auto V = TActionProperty::apVisible;
constexpr auto E = TActionProperty::apEnabled;

// One expected final value. Only the listed pairs are checked, so properties a row does not list
// may take any value.
struct TExpect {
  const char* Action;
  TActionProperty Property;
  bool Value;
};

}  // namespace

// Registers both types with Qt's metatype system so QTest data columns can hold them.
Q_DECLARE_METATYPE(TActionSnapshot)
Q_DECLARE_METATYPE(std::vector<TExpect>)

class ActionRulesTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row pairs a snapshot with the final values that DecideActionStates must produce for it.
  // Rows built from an earlier one copy it and change a single field, so that field alone explains
  // the different outcome.
  void rules_data() {
    QTest::addColumn<TActionSnapshot>("snapshot");
    QTest::addColumn<std::vector<TExpect>>("expected");

    // A file of the shown volume is selected while CanAnalyse is set. The two calls to
    // VolumeFolderShown() build equal snapshots, so the item's drive matches Current.
    TActionSnapshot analysing = WithItems(VolumeFolderShown(), 1, File(VolumeFolderShown().Current));
    analysing.CanAnalyse = true;
    // The drive is made mounted and closable, so the row shows that Unmount and Close Disk stay
    // off even when the drive itself would allow them.
    analysing.Item.Drive.Mounted = analysing.Current.Mounted = true;
    analysing.Current.CanCloseDisk = true;
    QTest::newRow("during an analysis the drive commands are unavailable") << analysing << std::vector<TExpect>{
        {"actStopAnalyse", V, true},          {"actMaster", E, false},          {"actReopen", V, false},
        {"actFoldersReopen", V, false},       {"actFindPartitions", E, false},  {"actFoldersFindPartitions", V, false},
        {"actCreateImage", E, false},         {"actFoldersCreateImage", V, false}, {"actMountImage", E, false},
        {"actFoldersMountImage", V, false},   {"actUnmountImage", E, false},    {"actCloseDisk", V, false},
        {"actFoldersCloseDisk", V, false},    {"actHexViewer", E, false},       {"actFoldersHexViewer", V, false},
        {"actCreateVirtualPartition", E, false}, {"actFoldersCreateVirtualPartition", E, false},
        {"actAddCustomFolder", E, false},
        // These follow their own rules.
        {"actRecovery", E, true},             {"actProperties", E, true},       {"actFindFile", E, true}};
    // Only AnalyseMasterShowing differs from "analysing". The expected result flips actMaster back
    // to enabled while everything else is still blocked.
    TActionSnapshot wizardOpen = analysing;
    wizardOpen.AnalyseMasterShowing = true;
    QTest::newRow("the wizard's own analysis leaves Master available") << wizardOpen << std::vector<TExpect>{
        {"actMaster", E, true}};
    // The same exception as the wizard case, triggered by ProgressShowing instead.
    TActionSnapshot progressOpen = analysing;
    progressOpen.ProgressShowing = true;
    QTest::newRow("so does the progress window") << progressOpen << std::vector<TExpect>{{"actMaster", E, true}};
    // A save on the analysed root, with no analysis running. Stop Analyse stays hidden and Add
    // Custom Folder stays enabled, unlike the analysing row.
    TActionSnapshot saving = VolumeFolderShown();
    saving.CanSaveFiles = true;
    QTest::newRow("a save blocks reopening and the drive commands, not Master") << saving << std::vector<TExpect>{
        {"actReopen", V, false}, {"actMaster", E, true}, {"actMountImage", E, false}, {"actStopAnalyse", V, false},
        {"actAddCustomFolder", E, true}};

    // The computer node in the drives view with no item selected: Properties is available but
    // Recovery is not. The mount command is shown in the folders menu.
    QTest::newRow("computer node, no item: no recovery, properties") << DrivesShown() << std::vector<TExpect>{
        {"actRecovery", E, false}, {"actFoldersRecovery", E, false}, {"actProperties", E, true},
        {"actFoldersProperties", E, true}, {"actAddToRecoveryList", V, false}, {"actFoldersMountImage", V, true}};
    // A default snapshot with no node, no category and no items. Mount Image stays enabled because
    // it does not need a selection.
    TActionSnapshot noNode;
    QTest::newRow("nothing selected anywhere") << noNode << std::vector<TExpect>{
        {"actRecovery", E, false}, {"actProperties", E, false}, {"actCreateVirtualPartition", E, false},
        {"actFoldersMountImage", V, false}, {"actMountImage", E, true}};

    // Only the node's drive is physical; Current is still the analysed volume. This shows that
    // recovery looks at the node.
    TActionSnapshot disk = VolumeFolderShown();
    disk.Node = Root(PhysicalDisk());
    QTest::newRow("a physical disk's root: no recovery") << disk << std::vector<TExpect>{{"actRecovery", E, false}};
    QTest::newRow("a volume's root with files: recovery") << VolumeFolderShown() << std::vector<TExpect>{
        {"actRecovery", E, true}, {"actFoldersRecovery", E, true}};
    // Same root as the enabled case but with ListEmpty set, which alone turns Recovery off.
    TActionSnapshot emptyRoot = VolumeFolderShown();
    emptyRoot.ListEmpty = true;
    QTest::newRow("a volume's root with an empty list: no recovery") << emptyRoot << std::vector<TExpect>{
        {"actRecovery", E, false}};

    TActionSnapshot custom = VolumeFolderShown();
    custom.Node = Folder(Volume());
    custom.NodeIsCustomFolder = true;
    custom.NodeCanBeAnalysed = true;
    QTest::newRow("a custom folder never analysed: no recovery") << custom << std::vector<TExpect>{
        {"actRecovery", E, false}};
    custom.NodeCanBeAnalysed = false;
    QTest::newRow("the custom folder once analysed: recovery") << custom << std::vector<TExpect>{
        {"actRecovery", E, true}};
    // A non-custom folder keeps Recovery enabled even though NodeCanBeAnalysed is true, so that
    // flag matters only for custom folders.
    TActionSnapshot subfolder = VolumeFolderShown();
    subfolder.Node = Folder(Volume());
    subfolder.NodeCanBeAnalysed = true;
    QTest::newRow("any other folder: recovery") << subfolder << std::vector<TExpect>{{"actRecovery", E, true}};

    // In the drives view the selected item is a drive root. Recovery and Add to Recovery List stay
    // off.
    TActionSnapshot itemsUnderGroup = WithItems(DrivesShown(), 1, Root(Volume()));
    QTest::newRow("items of a group node's list: no recovery") << itemsUnderGroup << std::vector<TExpect>{
        {"actRecovery", E, false}, {"actAddToRecoveryList", V, false}};
    // Same group node and selection count, but the category is search results and the item is a
    // file. Recovery turns on and Found File Location is shown.
    TActionSnapshot results = WithItems(DrivesShown(), 1, File(Volume()));
    results.Category = TViewCategory::vcSearchResults;
    QTest::newRow("search results under a group node: recovery") << results << std::vector<TExpect>{
        {"actRecovery", E, true}, {"actAddToRecoveryList", V, true}, {"actFoundFileLocation", V, true},
        {"actPreviewFullScreen", V, false}};

    // With a count of 2, every single-item command is hidden or disabled, whatever the item is.
    const TActionSnapshot two = WithItems(VolumeFolderShown(), 2, Folder(Volume()));
    QTest::newRow("two items") << two << std::vector<TExpect>{
        {"actProperties", E, false}, {"actFoldersProperties", E, false}, {"actOpen", V, false},
        {"actPreviewFullScreen", V, false}, {"actHexViewer", E, false}, {"actReopen", V, false},
        {"actFoundFileLocation", V, false}};
    const TActionSnapshot oneFolder = WithItems(VolumeFolderShown(), 1, Folder(Volume()));
    QTest::newRow("one folder") << oneFolder << std::vector<TExpect>{
        {"actOpen", V, true}, {"actPreviewFullScreen", V, false}, {"actHexViewer", E, false},
        {"actProperties", E, true}};
    const TActionSnapshot oneFile = WithItems(VolumeFolderShown(), 1, File(Volume()));
    QTest::newRow("one file") << oneFile << std::vector<TExpect>{
        {"actOpen", V, false}, {"actPreviewFullScreen", V, true}, {"actHexViewer", E, true}};
    // Only the node's drive is changed. Plain is cleared together with RaidZ so the snapshot holds
    // a combination the program can produce.
    TActionSnapshot raidZRoot = VolumeFolderShown();
    raidZRoot.Node.Drive.RaidZ = true;
    raidZRoot.Node.Drive.Plain = false;  // a RAID-Z volume is never plain
    QTest::newRow("no hex view of a RAID-Z volume") << raidZRoot << std::vector<TExpect>{
        {"actHexViewer", E, false}, {"actFoldersHexViewer", V, false}, {"actFoldersCreateImage", V, false},
        {"actFoldersCreateVirtualPartition", V, false}};
    // The positive counterpart of the RAID-Z row: the analysed, plain volume root shows the folder
    // drive commands. Close Disk stays hidden because CanCloseDisk is false.
    QTest::newRow("a volume's root in the tree") << VolumeFolderShown() << std::vector<TExpect>{
        {"actHexViewer", E, true}, {"actFoldersHexViewer", V, true}, {"actFoldersCreateImage", V, true},
        {"actFoldersFindPartitions", V, true}, {"actFoldersCreateVirtualPartition", V, true},
        {"actFoldersCloseDisk", V, false}, {"actReopen", V, true}, {"actFoldersReopen", V, true},
        {"actCreateImage", E, true}, {"actFindPartitions", E, true}, {"actSaveAnalysisInfo", E, true}};

    // The drives view with nothing selected. Create Virtual Partition is both shown and enabled,
    // while the commands that need a selected drive are off.
    QTest::newRow("drives view, nothing selected") << DrivesShown() << std::vector<TExpect>{
        {"actCreateVirtualPartition", V, true}, {"actCreateVirtualPartition", E, true},
        {"actFindPartitions", E, false},        {"actUnmountImage", E, false},
        {"actCloseDisk", V, false},             {"actCreateImage", E, false}};
    // A mounted, closable volume selected as a drive root turns on Unmount, Close Disk, Find
    // Partitions and Create Image.
    TActionDrive mounted = Volume();
    mounted.Mounted = mounted.CanCloseDisk = true;
    QTest::newRow("drives view, a mounted image selected") << WithItems(DrivesShown(), 1, Root(mounted))
                                                           << std::vector<TExpect>{
                                                                  {"actUnmountImage", E, true},
                                                                  {"actCloseDisk", V, true},
                                                                  {"actFindPartitions", E, true},
                                                                  {"actCreateImage", E, true}};
    // Clearing Plain alone hides Create Virtual Partition for the selected drive.
    TActionDrive lvm = Volume();
    lvm.Plain = false;
    QTest::newRow("drives view, an LVM volume selected") << WithItems(DrivesShown(), 1, Root(lvm))
                                                         << std::vector<TExpect>{
                                                                {"actCreateVirtualPartition", V, false}};
    // WithItems copied true from Volume(), so the flag is cleared afterwards. Create Image must
    // then be disabled even though the item itself can be saved.
    TActionSnapshot unsaveable = WithItems(DrivesShown(), 2, Root(Volume()));
    unsaveable.SelectedDrivesCanBeSaved = false;
    QTest::newRow("drives view, a drive that cannot be imaged among the selection")
        << unsaveable << std::vector<TExpect>{{"actCreateImage", E, false}};

    TActionDrive subDrive = Volume();
    subDrive.SubDrive = subDrive.Analysed = true;
    TActionSnapshot subRoot = VolumeFolderShown();
    subRoot.Node = Root(subDrive);
    QTest::newRow("a sub-drive's root, analysed: no reopen") << subRoot << std::vector<TExpect>{
        {"actReopen", V, false}, {"actFoldersReopen", V, false}};
    subRoot.Node.Drive.Analysed = false;
    QTest::newRow("a sub-drive's root, not analysed: no reopen") << subRoot << std::vector<TExpect>{
        {"actReopen", V, false}, {"actFoldersReopen", V, false}};
    TActionSnapshot deep = VolumeFolderShown();
    deep.Node.RootDir = false;
    deep.Node.DeepAnalyse = true;
    QTest::newRow("the deep-analysis folder of a drive not fully analysed: no reopen")
        << deep << std::vector<TExpect>{{"actReopen", V, false}};
    deep.Node.Drive.FullAnalysed = true;
    QTest::newRow("the deep-analysis folder of a fully analysed drive: reopen")
        << deep << std::vector<TExpect>{{"actReopen", V, true}, {"actFoldersReopen", V, true}};

    TActionSnapshot engineer = WithItems(DrivesShown(), 1, Root(PhysicalDisk()));
    engineer.EngineerMode = true;
    QTest::newRow("engineer mode, a physical disk") << engineer << std::vector<TExpect>{
        {"actEngineerRaidWriteBlocks", V, true}, {"actEngineerRaidReadBlocks", V, false},
        {"actEngineerRaidsInfo", V, false}};
    engineer.Item.Drive.Raid = true;
    QTest::newRow("engineer mode, an assembled RAID") << engineer << std::vector<TExpect>{
        {"actEngineerRaidWriteBlocks", V, false}, {"actEngineerRaidReadBlocks", V, true}};
    // With no item selected, only the RAIDs info command is shown.
    TActionSnapshot engineerNone = DrivesShown();
    engineerNone.EngineerMode = true;
    QTest::newRow("engineer mode, nothing selected") << engineerNone << std::vector<TExpect>{
        {"actEngineerRaidsInfo", V, true}, {"actEngineerRaidWriteBlocks", V, false}};
    // Reuses the RAID snapshot with the mode off. All three engineer commands are hidden even
    // though the drive would qualify.
    engineer.EngineerMode = false;
    QTest::newRow("no engineer mode") << engineer << std::vector<TExpect>{
        {"actEngineerRaidWriteBlocks", V, false}, {"actEngineerRaidReadBlocks", V, false},
        {"actEngineerRaidsInfo", V, false}};

    // Both flags are cleared together. Find File and Save Analysis Info are disabled.
    TActionSnapshot noScope = VolumeFolderShown();
    noScope.SearchScopeNotEmpty = false;
    noScope.AnyDriveAnalysed = false;
    QTest::newRow("nothing to search, nothing analysed") << noScope << std::vector<TExpect>{
        {"actFindFile", E, false}, {"actSaveAnalysisInfo", E, false}};
    TActionSnapshot unbuilt = VolumeFolderShown();
    // A false entry keeps only that command disabled. actFoldersProperties is absent from the map,
    // so it still follows its rule and ends enabled even though actProperties does not.
    unbuilt.Available = {{"actProperties", false}, {"actAbout", false}, {"actSettings", true}};
    QTest::newRow("a command whose dialog is missing stays disabled") << unbuilt << std::vector<TExpect>{
        {"actProperties", E, false}, {"actAbout", E, false}, {"actFoldersProperties", E, true},
        {"actSettings", E, true}};
    // A true entry does not enable a command. With two items the rules still disable Properties
    // and Hex Viewer.
    TActionSnapshot built = WithItems(VolumeFolderShown(), 2, File(Volume()));
    built.Available = {{"actProperties", true}, {"actHexViewer", true}};
    QTest::newRow("a command whose dialog is there follows its rule") << built << std::vector<TExpect>{
        {"actProperties", E, false}, {"actHexViewer", E, false}};
    QTest::newRow("the RAID constructor is never offered") << VolumeFolderShown() << std::vector<TExpect>{
        {"actRaidConstructor", V, false}, {"actRaidConstructor", E, false}};
  }

  void rules() {
    QFETCH(TActionSnapshot, snapshot);
    QFETCH(std::vector<TExpect>, expected);
    // Only final values are compared, so repeated settings within one run do not affect the
    // outcome.
    const auto result = Final(DecideActionStates(snapshot));
    for (const TExpect& e : expected) {
      const auto it = result.find({e.Action, e.Property});
      // A missing pair fails with the action's name as the message; the value check follows only
      // after that.
      QVERIFY2(it != result.end(), e.Action);
      QVERIFY2(it->second.Value == e.Value, qPrintable(QString("%1 %2 should be %3")
                                                           .arg(e.Action)
                                                           .arg(e.Property == V ? "visible" : "enabled")
                                                           .arg(e.Value)));
    }
  }

  // Properties are set in the documented order; two rules repeat a value an earlier one set.
  void orderAndRepeatedValues() {
    // Consecutive changes to the same action are merged into one entry. An action that came back
    // after other actions would appear twice and fail the comparison.
    const std::vector<TActionChange> changes = DecideActionStates(VolumeFolderShown());
    std::vector<std::string> order;
    for (const TActionChange& c : changes)
      if (order.empty() || order.back() != c.Action) order.push_back(c.Action);
    const std::vector<std::string> expected = {
        "actOpen", "actReopen", "actFoldersReopen", "actStopAnalyse", "actRaidConstructor", "actMaster",
        "actRecovery", "actFoldersRecovery", "actAddToRecoveryList", "actProperties", "actFoldersProperties",
        "actSaveAnalysisInfo", "actFindPartitions", "actFoldersFindPartitions", "actCreateVirtualPartition",
        "actFoldersCreateVirtualPartition", "actCreateImage", "actFoldersCreateImage", "actMountImage",
        "actFoldersMountImage", "actUnmountImage", "actCloseDisk", "actFoldersCloseDisk", "actFindFile",
        "actAddCustomFolder", "actHexViewer", "actFoldersHexViewer", "actFoundFileLocation",
        "actPreviewFullScreen", "actEngineerRaidWriteBlocks", "actEngineerRaidReadBlocks", "actEngineerRaidsInfo"};
    QCOMPARE(order, expected);
    for (const TActionSnapshot& s : {VolumeFolderShown(), DrivesShown(), WithItems(DrivesShown(), 2, File(Volume()))}) {
      const auto result = Final(DecideActionStates(s));
      QCOMPARE(result.at({"actFoldersProperties", E}).Value, result.at({"actProperties", E}).Value);
      // Add to Recovery List is visible only when Recovery is enabled and at least one item is
      // selected.
      QCOMPARE(result.at({"actAddToRecoveryList", V}).Value, result.at({"actRecovery", E}).Value && s.Count > 0);
    }
  }

  void foundFileLocationNamesFolderOrFile() {
    TActionSnapshot s = WithItems(DrivesShown(), 1, Folder(Volume()));
    s.Category = TViewCategory::vcSearchResults;
    // Under search results, the caption entry is 80 for a folder and 81 for a file. In the files
    // view no caption change is emitted.
    QCOMPARE(Final(DecideActionStates(s)).at({"actFoundFileLocation", TActionProperty::apCaption}).CaptionEntry, 80);
    s.Item = File(Volume());
    QCOMPARE(Final(DecideActionStates(s)).at({"actFoundFileLocation", TActionProperty::apCaption}).CaptionEntry, 81);
    s.Category = TViewCategory::vcFiles;
    QVERIFY(Final(DecideActionStates(s)).count({"actFoundFileLocation", TActionProperty::apCaption}) == 0);
  }

  void sortColumns() {
    // Columns 3 and 4 map to different actions depending on the flag. The values 6 and -1 give an
    // empty name, which marks them as out of range.
    QCOMPARE(SortActionOfColumn(3, true), std::string("actSortByFreeSize"));
    QCOMPARE(SortActionOfColumn(3, false), std::string("actSortByStatus"));
    QCOMPARE(SortActionOfColumn(4, true), std::string("actSortByFileSystem"));
    QCOMPARE(SortActionOfColumn(4, false), std::string("actSortByModified"));
    QCOMPARE(SortActionOfColumn(0, true), std::string("actSortByName"));
    QCOMPARE(SortActionOfColumn(5, false), std::string("actSortByCreated"));
    QVERIFY(SortActionOfColumn(6, false).empty());
    QVERIFY(SortActionOfColumn(-1, true).empty());
  }
};

// QTEST_MAIN creates the application and runs each private slot. The moc include is needed because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ActionRulesTest)
#include "action_rules_test.moc"
