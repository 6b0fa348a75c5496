// The main window's language change, key routing and engine-event handlers without a display. A pseudo
// language pair is made from the English files (every text prefixed); after the switch every menu,
// command, tree group, column and status-bar caption carries the prefix, the list shows the same folder
// and item, and the history neither grows nor moves. Removing drives and nodes keeps the analysis and
// the histories consistent; key events pass the routing steps in their order.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/enumerate.h"
#include "foundation/language.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/ui/drawing.h"
#include "tests/support/file_entries.h"
#include "tests/support/fixtures.h"
#include "ui/engine_bridge.h"
#include "ui/main/folder_tree.h"
#include "ui/main/folder_tree_view.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/navigation.h"
#include "ui/main/frames/status_bar.h"
#include "ui/main/main_actions.h"
#include "ui/main/main_routing.h"
#include "ui/main/main_window.h"
#include "ui/main/node_ids.h"
#include "ui/main/startup.h"

namespace {

const std::string kPrefix = "ǷS ";

// Every value of a language file prefixed; references to other entries stay references.
void WritePseudo(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (!line.empty() && line[0] != '[' && line[0] != ';' && eq != std::string::npos && eq + 1 < line.size() &&
        line[eq + 1] != '@')
      line = line.substr(0, eq + 1) + kPrefix + line.substr(eq + 1);
    out << line << "\n";
  }
}

bool Prefixed(const QString& text) { return text.startsWith(QString::fromStdString(kPrefix)); }

// Every text of the window that follows the language, by a name of its own.
std::map<std::string, QString> WindowTexts(TfMain& w) {
  std::map<std::string, QString> out;
  for (int i = 0; i < MainActionCount(); ++i) {
    const TMainActionSpec& spec = MainActionSpecs()[i];
    QAction* a = w.Action(spec.Name);
    out[std::string(spec.Name) + ".caption"] = a->text();
    out[std::string(spec.Name) + ".hint"] = a->toolTip();
  }
  for (QMenu* m : w.menuBar()->findChildren<QMenu*>()) out["menu." + m->objectName().toStdString()] = m->title();
  for (QMenu* m : {w.miLanguage, w.miNavigation}) out["menu." + m->objectName().toStdString()] = m->title();
  for (QAction* a : {w.frNavigation->actBack, w.frNavigation->actForward, w.frNavigation->actUp})
    out[a->objectName().toStdString()] = a->text();
  out["imgRecent"] = w.frNavigation->imgRecent->toolTip();
  ITreeView& tv = *w.FolderTreeView();
  for (TTreeNode n = tv.First(); n != nullptr; n = tv.NextSibling(n))
    out["group." + std::to_string(tv.Data(n))] = QString::fromStdString(tv.Caption(n));
  TFileListModel* model = w.frFileList->Model();
  for (int c = 0; c < model->columnCount(); ++c)
    out["column." + std::to_string(c)] = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  out["status.progress"] = w.frStatusBar->lblProgress->text();
  out["status.remaining"] = w.frStatusBar->lblTimeRemainingCaption->text();
  out["status.thumbnails"] = w.frStatusBar->lblThumbnails->text();
  out["tbtnFilter"] = w.tbtnFilter->toolTip();
  return out;
}

std::vector<TNavData> HistoryData(const TfrNavigation& nav) {
  std::vector<TNavData> out;
  for (const TNavElement& e : nav.History().Elements()) out.push_back(e.Data);
  return out;
}

}  // namespace

class MainLanguageTest : public QObject {
  Q_OBJECT

  std::string folder_;
  TfMain* window_ = nullptr;
  int drive_ = -1;

  void Select(TTreeNode node) {
    window_->FolderTreeView()->SetSelected(node);
    QTest::qWait(20);
  }

  TTreeNode ChildNamed(TTreeNode parent, const std::string& name) {
    ITreeView& tv = *window_->FolderTreeView();
    for (TTreeNode c = tv.FirstChild(parent); c != nullptr; c = tv.NextSibling(c))
      if (tv.Caption(c) == name) return c;
    return nullptr;
  }

 private slots:
  void initTestCase() {
    folder_ = testsupport::TempDir("main-language") + "/";
    std::filesystem::create_directories(folder_ + "root");
    std::filesystem::copy(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", folder_ + "Language",
                          std::filesystem::copy_options::recursive);
    WritePseudo(folder_ + "Language/English.lng", folder_ + "Language/Pseudo.lng");
    WritePseudo(folder_ + "Language/Common/English.lng", folder_ + "Language/Common/Pseudo.lng");
    SetProgramPathOverride(folder_);
    InstallQtEngineHooks();
    ApplySystemRoot(folder_ + "root");
    QApplication::setQuitOnLastWindowClosed(false);
    std::filesystem::remove(folder_ + "Settings.ini");
    LoadSettings();
    Settings.Main.DontAskOnClose = true;
    Settings.Master.ShowOnStartup = false;
    window_ = new TfMain();
    fMain = window_;
    window_->show();
    QVERIFY(QTest::qWaitFor([&] { return window_->FirstShowDone(); }, 20000));
    QVERIFY(window_->frNavigation != nullptr && window_->frFileList != nullptr && window_->frStatusBar != nullptr);
    drive_ = Mount(Drives, testsupport::FixtureImage("fat/fat16.img"), true);
    QVERIFY(drive_ >= 0);
    TTreeNode root = Folders.GetDriveRootNode(drive_);
    QVERIFY(root != nullptr);
    QVERIFY(Folders.AnalyseNode(root, false));
  }

  void cleanupTestCase() {
    delete window_;
    window_ = nullptr;
  }

  // The look set at the first show: the interface font, the panels' colour, the tree's root buttons,
  // whole rows and hover tracking.
  void windowLook() {
    QFont expected = QApplication::font();
    SetDefaultUIFont(expected);
    QCOMPARE(window_->font().family(), expected.family());
    QVERIFY(window_->pnPanels->styleSheet().contains("#f5f6f7"));
    QVERIFY(window_->pnAddressBar->styleSheet().contains("#f5f6f7"));
    QVERIFY(window_->tvFolders->rootIsDecorated());
    QCOMPARE(window_->tvFolders->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(window_->tvFolders->hasMouseTracking());
    // The navigation frame sits at the left of the address bar with its submenu attached.
    QVERIFY(window_->pnAddressBar->isAncestorOf(window_->frNavigation));
    QCOMPARE(window_->frNavigation->MainMenuParentItem(), window_->miNavigation);
    QCOMPARE(window_->miNavigation->actions().value(0), window_->frNavigation->actBack);
  }

  void languageSwitchRenamesEverythingAndKeepsThePlace() {
    ITreeView& tv = *window_->FolderTreeView();
    TfrNavigation& nav = *window_->frNavigation;
    Select(Folders.GetDriveRootNode(drive_));
    nav.ClearHistory();
    // Visits: the computer, the drive, its folder a, a/b; back once to a, an item of a selected.
    Select(Folders.GetRootGroupNode(ndMyComputer));
    TTreeNode root = Folders.GetDriveRootNode(drive_);
    Select(root);
    TTreeNode a = ChildNamed(root, "A");
    if (a == nullptr) a = ChildNamed(root, "a");
    QVERIFY(a != nullptr);
    Select(a);
    Folders.FillNodes(a, true);
    TTreeNode b = tv.FirstChild(a);
    QVERIFY(b != nullptr);
    Select(b);
    QCOMPARE(nav.History().Count(), 4);
    nav.actBack->trigger();
    QTest::qWait(20);
    QCOMPARE(tv.Selected(), a);
    QCOMPARE(nav.History().Current(), 2);
    const int item = static_cast<int>(window_->frFileList->Model()->FileNumberAt(0));
    QVERIFY(item >= 0);
    window_->frFileList->SelectItem(item);
    const std::vector<TNavData> history = HistoryData(nav);

    // A missing language changes nothing.
    const std::map<std::string, QString> english = WindowTexts(*window_);
    QCOMPARE(english.at("menu.miFile"), QString("File"));
    QVERIFY(!window_->ChangeLanguage("Missing"));
    QVERIFY(WindowTexts(*window_) == english);

    QVERIFY(window_->ChangeLanguage("Pseudo"));
    const std::map<std::string, QString> pseudo = WindowTexts(*window_);
    QStringList wrong;
    for (const auto& [name, text] : pseudo) {
      // Fixed English: the engineer's commands, and hints without an entry of their own; the guide's
      // command takes its caption only while it is offered.
      const bool hint = name.size() > 5 && name.compare(name.size() - 5, 5, ".hint") == 0;
      const TMainActionSpec* spec = FindMainActionSpec(name.substr(0, name.rfind('.')).c_str());
      // (Columns beyond the shown ones and the bar's own overflow menu have no text at all.)
      if (english.at(name).isEmpty() || name.rfind("actEngineer", 0) == 0 || name == "actWhere.caption" ||
          (hint && spec != nullptr && spec->HintText.Section == nullptr))
        continue;
      if (name.rfind("group.", 0) == 0 && GroupNodeCaption(std::stoi(name.substr(6))).empty()) continue;
      if (!Prefixed(text)) wrong << QString::fromStdString(name) + "=" + text;
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    QCOMPARE(pseudo.at("actAbout.caption"), QString::fromStdString(kPrefix + "About Kestrova"));
    // The same place and item, the history unchanged.
    QCOMPARE(tv.Selected(), a);
    QCOMPARE(window_->frFileList->GetSelected(), item);
    QCOMPARE(HistoryData(nav), history);
    QCOMPARE(nav.History().Current(), 2);
    // The popup sort submenu of the list carries its own entry.
    window_->frFileList->ListView()->selectionModel()->clearSelection();
    QMenu* popup = window_->frFileList->PreparePopup();
    QMenu* sort = popup != nullptr ? popup->findChild<QMenu*>("miSort") : nullptr;
    QVERIFY(sort != nullptr);
    QCOMPARE(sort->title(), QString::fromStdString(lang::Menu[37]));
    // Back to English.
    QVERIFY(window_->ChangeLanguage("English"));
    QCOMPARE(window_->miFile->title(), QString("File"));
  }

  void removedDriveStopsItsAnalysisOnly() {
    std::vector<std::pair<int, bool>> calls;
    auto saved = MainWindowHooks().ChangeAnalysingStatus;
    MainWindowHooks().ChangeAnalysingStatus = [&](int d, bool on) {
      calls.emplace_back(d, on);
      CanAnalyse = on;
    };
    const auto drives = Drives.List;
    const int current = Drives.Current;
    Drives.List.resize(3);
    Drives.List[0].IsSubDrive = false;
    Drives.List[1].IsSubDrive = false;
    Drives.List[2].IsSubDrive = true;
    struct Case {
      bool Analysing;
      int Current, Removed;
      bool Stops;
    } cases[] = {
        {true, 0, 0, true},    // the drive being analysed
        {true, 0, 1, false},   // another drive
        {true, 2, 2, false},   // a sub-drive being analysed: the analysis of its parent goes on
        {false, 0, 0, false},  // nothing runs
    };
    for (const Case& c : cases) {
      calls.clear();
      CanAnalyse = c.Analysing;
      Drives.Current = c.Current;
      window_->DrivesBeforeDeleted(c.Removed);
      QCOMPARE(calls.size(), size_t(c.Stops ? 1 : 0));
      if (c.Stops) QCOMPARE(calls.front(), std::make_pair(c.Current, false));
      QCOMPARE(CanAnalyse, c.Analysing && !c.Stops);
    }
    Drives.List = drives;
    Drives.Current = current;
    CanAnalyse = false;
    MainWindowHooks().ChangeAnalysingStatus = saved;
  }

  void clearedFilesLeaveTheLists() {
    std::vector<std::string> seen;
    MainRoutingHooks().RecoveryListClearFiles = [&](int d) { seen.push_back("files " + std::to_string(d)); };
    MainRoutingHooks().RecoveryListClearDeepFiles = [&](int d) { seen.push_back("deep " + std::to_string(d)); };
    window_->SelectComputerNode(-1);
    QTest::qWait(20);
    QVERIFY(window_->frFileList->Model()->rowCount() > 0);
    Drives.Current = drive_ + 1;  // another drive is current: the list stays
    window_->FilesBeforeCleared(drive_);
    QVERIFY(window_->frFileList->Model()->rowCount() > 0);
    Drives.Current = drive_;
    window_->FilesBeforeCleared(drive_);
    QCOMPARE(window_->frFileList->Model()->rowCount(), 0);
    window_->FilesBeforeDeepCleared(drive_);
    QCOMPARE(seen, (std::vector<std::string>{"files " + std::to_string(drive_), "files " + std::to_string(drive_),
                                             "deep " + std::to_string(drive_)}));
    // The engine's own calls reach them.
    seen.clear();
    Files.ClearDeep(drive_);
    QCOMPARE(seen, std::vector<std::string>{"deep " + std::to_string(drive_)});
    MainRoutingHooks() = TMainRoutingHooks{};
    window_->SelectComputerNode(-1);
  }

  // Runs last: it removes the image.
  void deletedNodesLeaveBothHistoriesAndTheAnalysisStops() {
    ITreeView& tv = *window_->FolderTreeView();
    TfrNavigation& nav = *window_->frNavigation;
    Select(Folders.GetDriveRootNode(drive_));
    nav.ClearHistory();
    std::vector<uint64_t> crumbs;
    MainRoutingHooks().BreadcrumbsDeleteFromHistory = [&](uint64_t id) { crumbs.push_back(id); };
    TTreeNode computer = Folders.GetRootGroupNode(ndMyComputer);
    TTreeNode root = Folders.GetDriveRootNode(drive_);
    Select(computer);
    Select(root);
    TTreeNode folder = tv.FirstChild(root);
    while (folder != nullptr && tv.Data(folder) < 0) folder = tv.NextSibling(folder);
    QVERIFY(folder != nullptr);
    Select(folder);
    Select(computer);
    const uint64_t computerId = window_->NodeIds->Find(computer);
    const uint64_t rootId = window_->NodeIds->Find(root);
    const uint64_t folderId = window_->NodeIds->Find(folder);
    QVERIFY(computerId != 0 && rootId != 0 && folderId != 0);
    QCOMPARE(HistoryData(nav), (std::vector<TNavData>{computerId, rootId, folderId, computerId}));
    // The image goes while it is analysed: the analysis stops, its places leave both histories and the
    // two visits of the computer merge.
    std::vector<std::pair<int, bool>> calls;
    MainWindowHooks().ChangeAnalysingStatus = [&](int d, bool on) {
      calls.emplace_back(d, on);
      CanAnalyse = on;
    };
    CanAnalyse = true;
    Drives.Current = drive_;
    Drives.Delete(drive_);
    QVERIFY(!CanAnalyse);
    QCOMPARE(calls.size(), size_t{1});
    QCOMPARE(calls.front().first, drive_);
    QCOMPARE(HistoryData(nav), std::vector<TNavData>{computerId});
    QCOMPARE(nav.History().Current(), 0);
    QVERIFY(std::find(crumbs.begin(), crumbs.end(), rootId) != crumbs.end());
    QVERIFY(std::find(crumbs.begin(), crumbs.end(), folderId) != crumbs.end());
    QVERIFY(std::find(crumbs.begin(), crumbs.end(), computerId) == crumbs.end());
    // Ids of gone nodes resolve to nothing, even where a new node took the old address.
    QVERIFY(window_->NodeIds->Node(rootId) == nullptr);
    QVERIFY(window_->NodeIds->Node(folderId) == nullptr);
    QCOMPARE(window_->NodeIds->Node(computerId), computer);
    MainWindowHooks().ChangeAnalysingStatus = nullptr;
    MainRoutingHooks() = TMainRoutingHooks{};
  }

  void keyEventsPassTheStepsInOrder() {
    std::vector<std::string> order;
    auto step = [&](const char* name, bool handles) -> TAppMessageStep {
      return [&order, name, handles](QObject*, QEvent* e, bool& handled) {
        if (e->type() != QEvent::KeyPress) return;
        order.push_back(std::string(name) + (handled ? "+" : ""));
        if (handles) handled = true;
      };
    };
    TMainRoutingHooks& h = MainRoutingHooks();
    h.WhereAppMessage = step("where", false);
    h.PreviewFullWindowAppMessage = step("full", false);
    h.HexViewerAppMessage = step("hex", true);
    h.TabControlAppMessage = step("tabs", false);
    h.DiskManagerAppMessage = step("map", false);
    h.BreadcrumbsAppMessage = step("crumbs", false);
    h.PreviewAppMessage = step("preview", false);
    // Stand-ins of the frames that route keys.
    auto* map = new QWidget;
    window_->SetFrame(TMainFrame::mfDiskManager, map);
    window_->SetFrame(TMainFrame::mfBreadcrumbs, new QLineEdit);
    window_->SetFrame(TMainFrame::mfPreview, new QLabel("preview"));
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    QWidget* target = window_->frFileList->ListView();
    target->setFocus();
    bool reached = false;
    struct TWatch : QObject {
      bool* Reached;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) *Reached = true;
        return false;
      }
    } watch;
    watch.Reached = &reached;
    target->installEventFilter(&watch);
    QTest::keyClick(target, Qt::Key_F7);
    // The tab strip shows (the list shows the drives): its step runs; a handled event stops at the filter.
    QCOMPARE(order, (std::vector<std::string>{"where", "full", "hex", "tabs+", "map+", "crumbs+", "preview+"}));
    // A hidden tab strip's step is skipped.
    order.clear();
    window_->Frame(TMainFrame::mfTabControl)->hide();
    QTest::keyClick(target, Qt::Key_F7);
    QCOMPARE(order, (std::vector<std::string>{"where", "full", "hex", "map+", "crumbs+", "preview+"}));
    window_->Frame(TMainFrame::mfTabControl)->show();
    QVERIFY(!reached);
    target->removeEventFilter(&watch);
    MainRoutingHooks() = TMainRoutingHooks{};
  }
};

QTEST_MAIN(MainLanguageTest)
#include "main_language_test.moc"
