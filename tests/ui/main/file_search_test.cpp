// The file search on a fake engine: the scope of each kind of selected node (and its check-only answer
// for Find File's enabling), a folder reached twice tested once, the hits shown once at the end, a search
// cancelled after hits showing neither list nor box, and the box of a search that found nothing.
#include <QtTest>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/folders.h"
#include "foundation/language.h"
#include "tests/support/language.h"
#include "ui/main/dialogs/find_criteria.h"
#include "ui/main/file_search.h"

namespace {

class TFakeEngine : public TFileSearchEngine {
 public:
  std::vector<TFileInfo> files;
  std::map<std::pair<int, int64_t>, std::vector<int64_t>> children;
  bool hasNode = false;
  int nodeData = 0;
  std::string nodeCaption;
  std::vector<int> customFolders;
  std::set<int> analysed;
  std::map<int, std::vector<int>> subDrives;
  std::vector<int64_t> found;
  int pumps = 0;
  std::function<void()> onPump;

  // A file or folder on `drive` under folder identifier `parent`; its number.
  int64_t Add(const std::string& name, int drive, int64_t parent, bool folder = false, int64_t firstCluster = 0) {
    TFileInfo f;
    TFiles::ClearInfo(f, drive);
    f.strName = name;
    f.blnFolder = folder;
    f.FirstCluster = firstCluster;
    files.push_back(f);
    const int64_t n = static_cast<int64_t>(files.size()) - 1;
    if (parent != fcUnselected) children[{drive, parent}].push_back(n);
    return n;
  }
  int64_t AddRoot(int drive) { return Add("Drive " + std::to_string(drive), drive, fcUnselected, true, fcRootDir); }
  void Select(int data, const std::string& caption = {}) {
    hasNode = true;
    nodeData = data;
    nodeCaption = caption;
  }

  bool SelectedNode(int& data) const override {
    data = nodeData;
    return hasNode;
  }
  std::string SelectedNodeCaption() const override { return nodeCaption; }
  std::vector<int> CustomFolderNodes() const override { return customFolders; }
  int64_t FileCount() const override { return static_cast<int64_t>(files.size()); }
  const TFileInfo* FileInfo(int64_t file) const override {
    return file >= 0 && file < FileCount() ? &files[static_cast<size_t>(file)] : nullptr;
  }
  void AppendChildren(int drive, int64_t parent, std::vector<int64_t>& items) const override {
    auto it = children.find({drive, parent});
    if (it != children.end()) items.insert(items.end(), it->second.begin(), it->second.end());
  }
  bool DriveAnalysed(int drive) const override { return analysed.count(drive) > 0; }
  std::vector<int> SubDrives(int drive) const override {
    auto it = subDrives.find(drive);
    return it == subDrives.end() ? std::vector<int>{} : it->second;
  }
  void FileFound(int64_t file) override { found.push_back(file); }
  void PumpEvents() override {
    ++pumps;
    if (onPump) onPump();
  }
  int64_t NumberOf(const TFileInfo& f) const { return &f - files.data(); }
};

class TFakeHost : public TFileSearchHost {
 public:
  std::vector<std::string> calls;
  std::vector<int64_t> shown;
  bool showed = false;
  std::string caption, boxText, boxTitle, windowText;
  int boxes = 0;
  std::function<void()> cancel;

  void ChangeSearchingStatus(bool searching) override {
    CanSearchData = searching;
    calls.push_back(searching ? "searching" : "idle");
  }
  void BeginResults() override { calls.push_back("begin"); }
  void ShowSearchCaption(const std::string& text) override { caption = text; }
  void ShowSearchWindow(const std::string& text, const std::function<void()>& run,
                        const std::function<void()>& onCancel) override {
    windowText = text;
    cancel = onCancel;
    calls.push_back("window");
    run();
    cancel = nullptr;
  }
  void ShowResults(const std::vector<int64_t>& files) override {
    showed = true;
    shown = files;
  }
  void EndResults() override { calls.push_back("end"); }
  void ShowNothingFound(const std::string& text, const std::string& title) override {
    ++boxes;
    boxText = text;
    boxTitle = title;
  }
};

// Drive 0 with a sub-drive 1 that lists the folder "Holiday" of drive 0 a second time:
//   root 0: Holiday (folder 10: harbour.png, notes.txt), beach.png, captions.txt
//   root of sub-drive 1: Holiday again, night.png
struct TTwoDrives {
  TFakeEngine e;
  int64_t root0, holiday, beach, captions, harbour, notes, root1, night;
  TTwoDrives() {
    root0 = e.AddRoot(0);
    holiday = e.Add("Holiday", 0, fcRootDir, true, 10);
    beach = e.Add("beach.png", 0, fcRootDir);
    captions = e.Add("captions.txt", 0, fcRootDir);
    harbour = e.Add("harbour.png", 0, 10);
    notes = e.Add("notes.txt", 0, 10);
    root1 = e.AddRoot(1);
    e.children[{1, fcRootDir}].push_back(holiday);
    night = e.Add("night.png", 1, fcRootDir);
    e.analysed = {0};
    e.subDrives[0] = {1};
  }
};

std::function<bool(const TFileInfo&)> NameEndsWith(const std::string& end) {
  return [end](const TFileInfo& f) {
    return f.strName.size() >= end.size() && f.strName.compare(f.strName.size() - end.size(), end.size(), end) == 0;
  };
}

}  // namespace

class FileSearchTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QVERIFY(testsupport::LoadEnglishTexts()); }
  void init() { CanSearchData = false; }

  void scopeByNode() {
    TTwoDrives d;
    std::vector<int64_t> items;
    // No node, a group or the placeholder: every drive's root folder's children, in list order.
    GetSearchScope(d.e, items, false);
    QCOMPARE(items, (std::vector<int64_t>{d.holiday, d.beach, d.captions, d.holiday, d.night}));
    for (int group : {ndMyComputer, ndPhysical, ndMounted, ndPlaceholder}) {
      d.e.Select(group);
      GetSearchScope(d.e, items, false);
      QCOMPARE(items.size(), size_t{5});
    }
    const int64_t unselected = d.e.Add("placeholder", 0, fcUnselected, true, fcUnselected);
    d.e.Select(static_cast<int>(unselected));
    GetSearchScope(d.e, items, false);
    QCOMPARE(items.size(), size_t{5});
    // A drive's root: its children, then those of its sub-drives' roots.
    d.e.Select(static_cast<int>(d.root0));
    GetSearchScope(d.e, items, false);
    QCOMPARE(items, (std::vector<int64_t>{d.holiday, d.beach, d.captions, d.holiday, d.night}));
    // A folder: its children only.
    d.e.Select(static_cast<int>(d.holiday));
    GetSearchScope(d.e, items, false);
    QCOMPARE(items, (std::vector<int64_t>{d.harbour, d.notes}));
    // The custom-folders group: the children of each custom folder.
    d.e.customFolders = {static_cast<int>(d.holiday), static_cast<int>(d.root1)};
    d.e.Select(ndCustomFolders);
    GetSearchScope(d.e, items, false);
    QCOMPARE(items, (std::vector<int64_t>{d.harbour, d.notes, d.holiday, d.night}));
  }

  void scopeCheckOnly() {
    TTwoDrives d;
    std::vector<int64_t> items;
    // It stops at the first root folder with children.
    GetSearchScope(d.e, items, true);
    QCOMPARE(items, (std::vector<int64_t>{d.holiday, d.beach, d.captions}));
    // A node of an analysed drive gives one placeholder; of a drive never analysed, nothing.
    d.e.Select(static_cast<int>(d.holiday));
    GetSearchScope(d.e, items, true);
    QCOMPARE(items.size(), size_t{1});
    d.e.Select(static_cast<int>(d.root1));
    GetSearchScope(d.e, items, true);
    QVERIFY(items.empty());
    // Roots without children (nothing analysed) and an empty custom-folders group: nothing to search.
    TFakeEngine empty;
    empty.AddRoot(0);
    GetSearchScope(empty, items, true);
    QVERIFY(items.empty());
    empty.Select(ndCustomFolders);
    GetSearchScope(empty, items, true);
    QVERIFY(items.empty());
  }

  void folderReachedTwiceIsTestedOnce() {
    TTwoDrives d;
    d.e.Select(static_cast<int>(d.root0), "GALLERY");
    std::map<int64_t, int> tested;
    std::vector<int64_t> results;
    CanSearchData = true;
    const auto png = NameEndsWith(".png");
    QCOMPARE(FileSearchStep(d.e,
                            [&](const TFileInfo& f) {
                              ++tested[d.e.NumberOf(f)];
                              return png(f);
                            },
                            results),
             TSearchStepResult::ssDone);
    QCOMPARE(tested[d.holiday], 1);
    QCOMPARE(tested.size(), size_t{6});  // Holiday, beach, captions, harbour, notes, night
    QCOMPARE(results, (std::vector<int64_t>{d.beach, d.night, d.harbour}));
    QCOMPARE(d.e.found, results);
    QVERIFY(d.e.pumps > 0);
  }

  void searchShowsHitsOnce() {
    TTwoDrives d;
    d.e.Select(static_cast<int>(d.root0), "GALLERY");
    FilledData = TFilledData{};
    FilledData.Text = "*.png";
    TFakeHost host;
    RunFileSearch(d.e, host, NameEndsWith(".png"));
    QCOMPARE(host.calls, (std::vector<std::string>{"searching", "begin", "window", "idle", "end"}));
    QVERIFY(host.showed);
    QCOMPARE(host.shown.size(), size_t{3});
    QCOMPARE(host.windowText, std::string("*.png"));
    QCOMPARE(host.caption, std::string("Search results in GALLERY"));
    QCOMPARE(host.boxes, 0);
    QVERIFY(!CanSearchData);
  }

  void cancelAfterHitsShowsNothing() {
    // A folder of 1,000 pictures: Cancel is pressed at a message pump after the first hits.
    TFakeEngine e;
    e.AddRoot(0);
    for (int i = 0; i < 1000; ++i) e.Add("p" + std::to_string(i) + ".png", 0, fcRootDir);
    TFakeHost host;
    int hitsWhenCancelled = -1;
    e.onPump = [&] {
      if (host.cancel && e.found.size() >= 150 && hitsWhenCancelled < 0) {
        hitsWhenCancelled = static_cast<int>(e.found.size());
        host.cancel();
      }
    };
    FilledData = TFilledData{};
    FilledData.Text = ".png";
    RunFileSearch(e, host, NameEndsWith(".png"));
    QVERIFY(hitsWhenCancelled > 0);
    QVERIFY(e.found.size() < 1000);  // stopped at once
    QVERIFY(!host.showed);
    QCOMPARE(host.boxes, 0);
    QVERIFY(!CanSearchData);
    QCOMPARE(host.calls.back(), std::string("end"));
  }

  void nothingFoundShowsTheBox() {
    TTwoDrives d;
    FilledData = TFilledData{};
    FilledData.Text = "zebra";
    // A group selected: the scope is the computer.
    d.e.Select(ndMyComputer, "This computer");
    TFakeHost host;
    RunFileSearch(d.e, host, [](const TFileInfo&) { return false; });
    QVERIFY(host.showed && host.shown.empty());  // the emptied list is filled with nothing
    QCOMPARE(host.boxes, 1);
    QCOMPARE(host.boxText, FormatLanguageText(LanguageText("Message", 0), {"zebra"}));
    QCOMPARE(host.boxText, std::string("No files matching \"zebra\" were found."));
    QCOMPARE(host.boxTitle, FormatLanguageText(LanguageText("Message", 1), {LanguageText("e_General", 15)}));
    // A folder selected: its caption.
    d.e.Select(static_cast<int>(d.holiday), "Holiday");
    TFakeHost second;
    RunFileSearch(d.e, second, [](const TFileInfo&) { return false; });
    QCOMPARE(second.boxTitle, std::string("Search in Holiday"));
    // An empty scope ends the walk early: the list stays empty, and nothing was found.
    d.e.Select(static_cast<int>(d.notes), "notes.txt");
    TFakeHost third;
    RunFileSearch(d.e, third, [](const TFileInfo&) { return true; });
    QVERIFY(!third.showed);
    QCOMPARE(third.boxes, 1);
  }

  void emptyListSearchesNothing() {
    TFakeEngine e;
    TFakeHost host;
    CanSearchData = true;  // a search still running is stopped first
    RunFileSearch(e, host, [](const TFileInfo&) { return true; });
    QCOMPARE(host.calls, (std::vector<std::string>{"idle"}));
    QVERIFY(!CanSearchData);
  }

  void visitedSet() {
    TVisitedSet set(4);
    QVERIFY(!set.AddVisitedFile(2));
    QVERIFY(set.AddVisitedFile(2));
    QVERIFY(!set.AddVisitedFile(0));
    QVERIFY(set.AddVisitedFile(4));   // outside the list
    QVERIFY(set.AddVisitedFile(-1));
  }
};

QTEST_MAIN(FileSearchTest)
#include "file_search_test.moc"
