// Decisions of the analysis wizard, the deep-analysis file-type choice and the time estimate, without any
// window.
#include <QtTest>

#include "engine/carving/signatures.h"
#include "ui/main/frames/time_remaining.h"
#include "ui/main/wizard/file_types_logic.h"
#include "ui/main/wizard/master_logic.h"

using A = TPartRecAnalyseType;
using FS = TFileSystem;

// Tests pure wizard and file-type functions; the slots that change the globals
// AnalyseProgressBase, AnalyseProgressWeight or DeepAnalyseFileTypes set them back before they
// return.
class MasterLogicTest : public QObject {
  Q_OBJECT
 private slots:
  void remainingTime();
  void estimateInterval();
  void clampProgress();
  void analyseTypePresets();
  void analyseTypeChoice();
  void everyFileSystemHasABox();
  void drivesCounter();
  void foundCounters();
  void pageButtons();
  void backPages();
  void driveOrder();
  void hintTimer();
  void fileTypeFilter();
  void fileTypeTreeOrder();
  void fileTypeTicks();
  void fileTypeInvert();
  void fileTypeChoice();
};

// The cases fit remaining = |elapsed| / 1000 × (1 − position) / position, truncated; for example
// 60 s at 0.25 gives 60 × 0.75 / 0.25 = 180, and 1.5 s at 0.4 gives 2.25, shown as 2.
void MasterLogicTest::remainingTime() {
  struct Case {
    double elapsedMs, position;
    int64_t remaining;
    const char* shown;
  } cases[] = {
      {60000, 0.5, 60, "0:01:00"},
      {60000, 0.25, 180, "0:03:00"},
      {100000, 0.1, 900, "0:15:00"},
      {100000, 0.01, 9900, "2:45:00"},
      {5000, 0.0005, -1, nullptr},  // below 0.001: no estimate yet
      {5000, 0.001, 4995, "1:23:15"},
      {5000, 1.0, 0, "0:00:00"},
      {-60000, 0.5, 60, "0:01:00"},  // the clock's difference is taken as a distance
      {1500, 0.4, 2, "0:00:02"},     // 2.25 s truncated
  };
  for (const Case& c : cases) {
    const int64_t r = RemainingSeconds(c.elapsedMs, c.position);
    QCOMPARE(r, c.remaining);
    if (c.shown) {
      // Example: 4995 s splits into 1 h, 4995 / 60 % 60 = 23 min and 15 s, which gives "1:23:15".
      const int64_t h = r / 3600, m = r / 60 % 60, s = r % 60;
      QCOMPARE(QString::asprintf("%d:%.2d:%.2d", int(h), int(m), int(s)), QString(c.shown));
    }
  }
}

// The cases fit whole hundreds of remaining seconds times 1000 ms, held between 1000 and 5000; for
// example 299 → 2 → 2000, 60 → 1000 (minimum) and 9900 → 5000 (maximum).
void MasterLogicTest::estimateInterval() {
  const std::pair<int64_t, int> cases[] = {{0, 1000},   {60, 1000},   {199, 1000}, {200, 2000},
                                            {299, 2000}, {499, 4000},  {500, 5000}, {9900, 5000}};
  for (auto [remaining, ms] : cases) QCOMPARE(EstimateIntervalMs(remaining), ms);
}

void MasterLogicTest::clampProgress() {
  QCOMPARE(ClampProgress(-0.5), 0.0);
  QCOMPARE(ClampProgress(1.7), 1.0);
  QCOMPARE(ClampProgress(0.25), 0.25);
  // NaN is clamped to 0 rather than passed on to the bar.
  QCOMPARE(ClampProgress(std::nan("")), 0.0);
  // A volume analysed as a part of a whole disk moves the bar within its share.
  AnalyseProgressBase = 0.5;
  AnalyseProgressWeight = 0.25;
  // 0.5 + 0.25 × 0.5 = 0.625; for input 9 the combined 0.5 + 0.25 × 9 = 2.75 is clamped to 1.0, so
  // clamping applies to the result.
  QCOMPARE(AnalyseProgressPosition(0.5), 0.625);
  QCOMPARE(AnalyseProgressPosition(9), 1.0);
  // Base 0 and weight 1 leave positions unchanged for the code that runs later.
  AnalyseProgressBase = 0;
  AnalyseProgressWeight = 1;
}

void MasterLogicTest::analyseTypePresets() {
  // The set expected whenever no volume's file system is recognised.
  const TPartRecAnalyseTypes windows{A::atFAT, A::atExFAT, A::atNTFS, A::atReFS, A::atDeep};
  struct Case {
    const char* name;
    bool physical;
    std::vector<FS> volumes;
    FS own;
    TAnalyseTypePreset expected;
  } cases[] = {
      {"disk with NTFS and exFAT", true, {FS::fsNTFS, FS::fsExFAT, FS::fsUnknown}, FS::fsUnknown,
       {true, true, {A::atNTFS, A::atExFAT, A::atDeep}}},
      {"disk with nothing recognised", true, {FS::fsUnknown, FS::fsUnknown}, FS::fsUnknown, {true, true, windows}},
      {"disk without volumes", true, {}, FS::fsUnknown, {true, true, windows}},
      {"disk with FAT16 and ext3", true, {FS::fsFAT16, FS::fsExt3}, FS::fsUnknown,
       {true, true, {A::atFAT, A::atExtX, A::atDeep}}},
      {"ext4 volume", false, {}, FS::fsExt4, {true, true, {A::atExtX, A::atDeep}}},
      {"UFS2 volume", false, {}, FS::fsUFS2, {true, true, {A::atUFS, A::atDeep}}},
      {"unrecognised partition", false, {}, FS::fsUnknown, {false, false, windows}},
  };
  // The cases show recognised volumes mapped to their types plus atDeep in volume order, with
  // unknown volumes skipped; the unrecognised partition is the only case whose two flags are
  // false.
  for (const Case& c : cases) {
    const TAnalyseTypePreset p = AnalyseTypePreset(c.physical, c.volumes, c.own);
    QVERIFY2(p == c.expected, c.name);
  }
}

void MasterLogicTest::analyseTypeChoice() {
  const TPartRecAnalyseTypes ticks{A::atFAT, A::atDeep};
  // The fast analysis keeps the ticks on the page but hands over nothing.
  TPartRecAnalyseInfo fast = AnalyseTypeChoice(false, ticks);
  QVERIFY(!fast.FullAnalyse);
  QVERIFY(fast.AnalyseTypes.Empty());
  TPartRecAnalyseInfo full = AnalyseTypeChoice(true, ticks);
  QVERIFY(full.FullAnalyse);
  QVERIFY(full.AnalyseTypes == ticks);
  // Fast may always go on; full needs at least one tick, and atDeep alone is enough.
  QVERIFY(AnalyseTypeNextAllowed(false, {}));
  QVERIFY(!AnalyseTypeNextAllowed(true, {}));
  QVERIFY(AnalyseTypeNextAllowed(true, {A::atDeep}));
}

void MasterLogicTest::everyFileSystemHasABox() {
  // Each known file system maps to one of the fourteen boxes.
  TPartRecAnalyseTypes boxes;
  // Gathers the types of all fourteen boxes; atDeep is not among them because it has its own box.
  for (int i = 0; i < kAnalyseTypeBoxCount; ++i) boxes.Include(AnalyseTypeOfBox(i));
  QCOMPARE(boxes.Has(A::atDeep), false);
  // Value 0 is skipped; fsUnknown is checked separately below and maps to no type.
  for (int f = 1; f < kFileSystemCount; ++f) {
    auto t = AnalyseTypeForFileSystem(static_cast<FS>(f));
    QVERIFY(t.has_value());
    QVERIFY(boxes.Has(*t));
  }
  QVERIFY(!AnalyseTypeForFileSystem(FS::fsUnknown).has_value());
  // Box indexes 0 and 13 are the first and last of the fourteen.
  QCOMPARE(QString(AnalyseTypeBoxCaption(0)), QString("FAT (Windows, macOS, Linux, Android)"));
  QCOMPARE(QString(AnalyseTypeBoxCaption(13)), QString("HikvisionFS (Hikvision DVR)"));
}

void MasterLogicTest::drivesCounter() {
  // Full with only atDeep hides the counter when the second argument is true; adding atFAT shows
  // it. A fast analysis shows it only when the second argument is true.
  QVERIFY(!IsDrivesCounterShown({true, {A::atDeep}}, true));
  QVERIFY(IsDrivesCounterShown({true, {A::atDeep, A::atFAT}}, false));
  QVERIFY(IsDrivesCounterShown({false, {}}, true));
  QVERIFY(!IsDrivesCounterShown({false, {}}, false));
}

void MasterLogicTest::foundCounters() {
  // filesFound counts folders too.
  QVERIFY((MasterFoundCounters(0, 0, true, 3) == TFoundCounters{0, 0, 0}));
  // The third counter is files minus folders: 10 − 4 = 6.
  QVERIFY((MasterFoundCounters(10, 4, true, 0) == TFoundCounters{1, 4, 6}));
  QVERIFY((MasterFoundCounters(10, 4, true, 2) == TFoundCounters{2, 4, 6}));
  QVERIFY((MasterFoundCounters(0, 0, false, 0) == TFoundCounters{1, 0, 0}));
}

void MasterLogicTest::pageButtons() {
  using N = TMasterNextCaption;
  struct Case {
    int page;
    bool hasNode, selected;
    TMasterButtons expected;
  } cases[] = {
      {mpWelcome, false, false, {false, true, true, true, N::ncNext, false}},
      {mpChooseDrive, false, false, {true, true, false, true, N::ncNext, false}},
      {mpChooseDrive, false, true, {true, true, true, true, N::ncNext, false}},
      {mpAnalyseType, false, true, {true, true, true, true, N::ncNext, false}},
      {mpAnalyseType, true, false, {false, true, true, true, N::ncNext, false}},
      {mpProgress, false, true, {true, false, true, false, N::ncCancel, true}},
      {mpFinish, false, true, {true, true, true, false, N::ncFinish, false}},
      {mpFinish, true, false, {true, false, true, false, N::ncFinish, false}},
  };
  // Each case compares the whole button struct, so a change to any single field fails.
  for (const Case& c : cases) QVERIFY(MasterButtonsForPage(c.page, c.hasNode, c.selected) == c.expected);
  QCOMPARE(MasterHelpTopic(mpWelcome), std::string("master_introduction.php"));
  QCOMPARE(MasterHelpTopic(mpAnalyseType), std::string("master_analyse_type.php"));
  // The progress page has no help topic.
  QVERIFY(MasterHelpTopic(mpProgress).empty());
}

void MasterLogicTest::backPages() {
  QCOMPARE(MasterBackPage(mpChooseDrive), int(mpWelcome));
  QCOMPARE(MasterBackPage(mpAnalyseType), int(mpChooseDrive));
  QCOMPARE(MasterBackPage(mpFinish), int(mpChooseDrive));
  // -1 means the progress page has no page to go back to.
  QCOMPARE(MasterBackPage(mpProgress), -1);
}

void MasterLogicTest::driveOrder() {
  auto vol = [](const char* letter, const char* caption, bool removable = false) {
    TDriveSortKey k;
    k.IsVolume = true;
    k.Letter = letter;
    k.Caption = caption;
    k.IsRemovableOrFloppy = removable;
    return k;
  };
  auto disk = [](const char* caption, bool mounted = false, bool found = false) {
    TDriveSortKey k;
    k.Caption = caption;
    k.IsMounted = mounted;
    k.IsFound = found;
    return k;
  };
  TDriveSortKey custom;
  custom.IsCustomFolder = true;
  custom.Caption = "Pictures";
  std::vector<TDriveSortKey> keys = {vol("", "data"),      vol("/media/usb", "USB", true), disk("Disk 2"),
                                     disk("image.img", true), vol("/home", "home"),         custom,
                                     disk("Found 1", false, true), vol("/", "root"),        disk("disk 1")};
  // stable_sort keeps keys that compare equal in their input order.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const TDriveSortKey& a, const TDriveSortKey& b) { return CompareDriveEntries(a, b) < 0; });
  QStringList order;
  for (const auto& k : keys) order << QString::fromStdString(k.Caption);
  // Expected order: the custom folder, the mounted image, the found disk, the other disks by
  // caption ignoring case, the removable volume, the volumes by letter, and the volume without a
  // letter last.
  QCOMPARE(order, (QStringList{"Pictures", "image.img", "Found 1", "disk 1", "Disk 2", "USB", "root", "home", "data"}));
  TDriveSortKey wrong = disk("zzz");
  wrong.ValidDrive = false;
  // A key marked invalid compares equal to any other, so it neither moves nor displaces other
  // entries.
  QCOMPARE(CompareDriveEntries(wrong, disk("aaa")), 0);
}

void MasterLogicTest::hintTimer() {
  // The cases show the timer on when the first or second flag is set and both the third and fourth
  // are clear.
  QVERIFY(AnalyseHintTimerEnabled(true, false, false, false));
  QVERIFY(AnalyseHintTimerEnabled(false, true, false, false));
  QVERIFY(!AnalyseHintTimerEnabled(true, false, true, false));
  QVERIFY(!AnalyseHintTimerEnabled(true, false, false, true));
  QVERIFY(!AnalyseHintTimerEnabled(false, false, false, false));
}

void MasterLogicTest::fileTypeFilter() {
  TMasterFile all;
  TMasterFile jpg{TMasterFileChoice::fcTypes, {".JPG"}};
  struct Case {
    const TMasterFile* choice;
    const char* ext;
    bool passes;
  } cases[] = {
      {&all, ".jpg", true}, {&all, ".xyz", true}, {&jpg, ".jpg", true}, {&jpg, ".JPG", true},
      {&jpg, ".png", false}, {&jpg, ".jpeg", false}, {&jpg, ".mp4", false},  // no row in the list
  };
  for (const Case& c : cases) QCOMPARE(CanFileBeAdded(*c.choice, c.ext), c.passes);
  // The global choice is saved and restored so other slots see it unchanged.
  const TMasterFile saved = DeepAnalyseFileTypes;
  QVERIFY(CanDeepAnalyseFileBeAdded(".png"));
  DeepAnalyseFileTypes = jpg;
  QVERIFY(!CanDeepAnalyseFileBeAdded(".png"));
  QVERIFY(CanDeepAnalyseFileBeAdded(".jpg"));
  DeepAnalyseFileTypes = saved;
}

namespace {
TFileTypeTree EnglishTree() {
  // The titles are passed in group order; the last one names the videos group.
  return BuildFileTypeTree(SignatureFileTypes, {"Archives", "Audio files", "Databases", "Documents", "Images", "Videos"});
}
int GroupOf(const TFileTypeTree& t, const char* title) {
  for (size_t g = 0; g < t.size(); ++g)
    if (t[g].Title == title) return static_cast<int>(g);
  return -1;
}
}  // namespace

void MasterLogicTest::fileTypeTreeOrder() {
  TFileTypeTree tree = EnglishTree();
  QCOMPARE(int(tree.size()), 6);
  size_t rows = 0;
  for (const auto& g : tree) rows += g.Types.size();
  // Six groups holding 41 type rows in all.
  QCOMPARE(int(rows), 41);
  QStringList titles;
  for (const auto& g : tree) titles << QString::fromStdString(g.Title);
  QCOMPARE(titles, (QStringList{"Archives", "Audio files", "Databases", "Documents", "Images", "Videos"}));
  // The last group stays last whatever its title; the rest sort by title.
  tree = BuildFileTypeTree(SignatureFileTypes, {"Zip", "Ton", "Daten", "Dokumente", "Bilder", "Aaa Videos"});
  titles.clear();
  for (const auto& g : tree) titles << QString::fromStdString(g.Title);
  QCOMPARE(titles, (QStringList{"Bilder", "Daten", "Dokumente", "Ton", "Zip", "Aaa Videos"}));
  // Types sort by caption.
  const auto& images = tree[0].Types;
  for (size_t i = 1; i < images.size(); ++i)
    QVERIFY(QString::fromStdString(images[i - 1].Caption).toLower() <= QString::fromStdString(images[i].Caption).toLower());
}

void MasterLogicTest::fileTypeTicks() {
  TFileTypeTree tree = EnglishTree();
  const size_t img = static_cast<size_t>(GroupOf(tree, "Images"));
  // Ticking a type ticks its group; unticking it leaves the group ticked.
  SetTypeTicked(tree, img, 0, true);
  QVERIFY(tree[img].Ticked);
  SetTypeTicked(tree, img, 0, false);
  // Unticking the only ticked type leaves the group ticked.
  QVERIFY(tree[img].Ticked);
  // A ticked group without a ticked type is no choice.
  QVERIFY(!IsFilesChosen(false, tree));
  QVERIFY(IsFilesChosen(true, tree));
  // Unticking the group unticks all its types; ticking it ticks them.
  SetGroupTicked(tree, img, true);
  for (const auto& t : tree[img].Types) QVERIFY(t.Ticked);
  SetGroupTicked(tree, img, false);
  for (const auto& t : tree[img].Types) QVERIFY(!t.Ticked);
  QVERIFY(!AnyTicked(tree));
  SetAllTicked(tree, true);
  QVERIFY(!AnyUnticked(tree));
  // Out-of-range indexes change nothing.
  SetTypeTicked(tree, 99, 0, false);
  SetTypeTicked(tree, img, 999, false);
  QVERIFY(!AnyUnticked(tree));
}

void MasterLogicTest::fileTypeInvert() {
  TFileTypeTree tree = EnglishTree();
  const size_t img = static_cast<size_t>(GroupOf(tree, "Images"));
  const size_t vid = static_cast<size_t>(GroupOf(tree, "Videos"));
  SetGroupTicked(tree, img, true);  // group and all types ticked
  // Inversion works on every group: the fully ticked images become fully unticked, and the fully
  // unticked videos become fully ticked.
  InvertTicks(tree);
  QVERIFY(!tree[img].Ticked);
  for (const auto& t : tree[img].Types) QVERIFY(!t.Ticked);
  // An unticked group with all types unticked ends with everything ticked.
  QVERIFY(tree[vid].Ticked);
  for (const auto& t : tree[vid].Types) QVERIFY(t.Ticked);
}

void MasterLogicTest::fileTypeChoice() {
  TFileTypeTree tree = EnglishTree();
  const size_t img = static_cast<size_t>(GroupOf(tree, "Images"));
  size_t jpg = 0;
  for (size_t t = 0; t < tree[img].Types.size(); ++t)
    if (SignatureFileTypes[static_cast<size_t>(tree[img].Types[t].Row)].Ext == ".JPG") jpg = t;
  SetTypeTicked(tree, img, jpg, true);
  TMasterFile choice = FileTypeChoice(false, tree, SignatureFileTypes);
  QVERIFY(choice.FileChoice == TMasterFileChoice::fcTypes);
  QCOMPARE(choice.FileTypes, (TStringDynArray{".JPG"}));
  QVERIFY(CanFileBeAdded(choice, ".jpg"));
  QVERIFY(!CanFileBeAdded(choice, ".png"));
  // With the first argument true the result is fcAll with no type list, whatever the tree holds.
  TMasterFile all = FileTypeChoice(true, tree, SignatureFileTypes);
  QVERIFY(all.FileChoice == TMasterFileChoice::fcAll);
  QVERIFY(all.FileTypes.empty());
}

QTEST_MAIN(MasterLogicTest)
#include "master_logic_test.moc"
