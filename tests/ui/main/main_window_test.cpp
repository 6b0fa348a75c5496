// The main window without a display: frame slots, the folder tree's view, command parsing, closing.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QSplitter>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/file_paths.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/tree_view.h"
#include "engine/raid/raid.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "tests/support/fixtures.h"
#include "tests/support/modal.h"
#include "ui/main/command_channel.h"
#include "ui/main/folder_tree_view.h"
#include "ui/main/frames/status_bar.h"
#include "ui/main/main_window.h"
#include "ui/main/startup.h"

namespace {

// Answers every message box that opens while it lives with OK and keeps their texts.
struct TBoxAnswerer {
  // Texts of the answered boxes, in the order they opened, so a test can check both how many boxes
  // appeared and their exact wording.
  std::vector<std::string> Texts;
  // The handler runs once for each QMessageBox that opens while this member lives and closes the
  // box by clicking OK. The lambda captures this, so a copy of the struct would still push texts
  // into the original's Texts.
  testsupport::ModalAnswerer<QMessageBox> Answerer{[this](QMessageBox* box) {
    Texts.push_back(box->text().toStdString());
    box->button(QMessageBox::Ok)->click();
  }};
};

// The structure of a tree as text: caption, data, image and expanded flag of every node, indented.
std::string Dump(const ITreeView& tv) {
  std::string out;
  // A std::function is used instead of a plain lambda so that walk can call itself. Each line
  // holds two spaces per level of depth, the caption, the data, image/selected index, and " +"
  // when the node is expanded.
  std::function<void(TTreeNode, int)> walk = [&](TTreeNode n, int depth) {
    // Siblings are followed through NextSibling until null, and each node's children are written
    // before its next sibling, so the text is a depth-first preorder listing that also shows
    // sibling order.
    for (; n != nullptr; n = tv.NextSibling(n)) {
      out += std::string(static_cast<size_t>(depth) * 2, ' ') + tv.Caption(n) + " " + std::to_string(tv.Data(n)) +
             " " + std::to_string(tv.ImageIndex(n)) + "/" + std::to_string(tv.SelectedIndex(n)) +
             (tv.Expanded(n) ? " +" : "") + "\n";
      walk(tv.FirstChild(n), depth + 1);
    }
  };
  // Starts at the first top-level node; a tree with no nodes gives an empty string.
  walk(tv.First(), 0);
  return out;
}

// The same edits on any tree view; returns the node that ends up selected.
TTreeNode Script(ITreeView& tv) {
  // A null parent makes a top-level node. The third argument is the image index and the fourth is
  // the node's data, both of which Dump prints.
  TTreeNode computer = tv.AddChild(nullptr, "Computer", 3, ndMyComputer);
  TTreeNode mounted = tv.AddChild(nullptr, "Mounted", 10, ndMounted);
  // Custom is anchored before Computer, and Blank is inserted with no anchor, so top-level
  // insertion is covered in both forms.
  TTreeNode custom = tv.InsertBefore(computer, "Custom", 1, ndCustomFolders);
  tv.InsertBefore(nullptr, "Blank", -1, ndBlank);
  // beta is added before Alpha, with different letter case, so the later SortChildren(mounted)
  // shows that both views order names the same way.
  TTreeNode b = tv.AddChild(mounted, "beta.img", 10, 4);
  TTreeNode a = tv.AddChild(mounted, "Alpha.img", 10, 2);
  tv.AddChild(mounted, "group", 5, ndFound);
  // Gives b a child only so that DeleteChildren further down has something to remove.
  tv.AddChild(b, "placeholder", -1, ndPlaceholder);
  TTreeNode folder = tv.AddChild(a, "Folder", 8, 7);
  tv.AddChild(folder, "Inner", 8, 9);
  tv.SetExpanded(mounted, true);
  tv.SetExpanded(a, true);
  // Folder is selected before the sorts and deletions, so the returned selection shows it survives
  // them in both views.
  tv.SetSelected(folder);
  tv.SortChildren(mounted);
  tv.SetCaption(custom, "Custom folders");
  // Image and selected index are set to different values so Dump's "image/selected" field would
  // reveal a view that mixes them up.
  tv.SetImageIndex(computer, 4);
  tv.SetSelectedIndex(computer, 6);
  tv.SetData(b, 5);
  tv.DeleteChildren(b);
  // A node with its own child, deleted at once, checks that Delete removes a whole subtree in both
  // views.
  TTreeNode gone = tv.AddChild(computer, "gone", 1, 1);
  tv.AddChild(gone, "child", 1, 1);
  tv.Delete(gone);
  // A null parent sorts the top-level nodes.
  tv.SortChildren(nullptr);
  return tv.Selected();
}

}  // namespace

// The slots run in the order declared, with init before each one. Global state is shared across
// them (Settings, Drives, Files, Folders, fMain, MainWindowHooks and the registered frames), so
// tests put back what they change.
class MainWindowTest : public QObject {
  Q_OBJECT

  std::string folder_;

  // A window in a program folder of its own over an empty system, shown and settled.
  TfMain* MakeWindow() {
    auto* window = new TfMain();
    // Sets the global fMain so code that reaches the main window through it finds this one.
    fMain = window;
    window->show();
    // QVERIFY returns from its enclosing function on failure, which must return void. The
    // immediately called lambda gives it one, and the window is returned either way. The wait
    // lasts up to 20 seconds for the first show to finish.
    [&] { QVERIFY(QTest::qWaitFor([&] { return window->FirstShowDone(); }, 20000)); }();
    return window;
  }

  // Closes the window; a confirmation box is answered with `button` after ticking its box when `tick`.
  bool CloseAnswering(TfMain* window, QMessageBox::StandardButton button, bool tick, bool& asked) {
    // Cleared first, so a close that shows no box leaves it false.
    asked = false;
    // The answerer exists only for the duration of close(), so it handles just the confirmation
    // box. With tick set, the box must have a check box.
    const testsupport::ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
      asked = true;
      if (tick) box->checkBox()->setChecked(true);
      box->button(button)->click();
    });
    // True when the window actually closed; false when cancelling the box kept it open.
    return window->close();
  }

 private slots:
  void initTestCase() {
    // Each run gets a temporary program folder. The language resources are copied there so
    // language loading, as ApplyLanguage uses further down, finds its files.
    folder_ = testsupport::TempDir("main-window") + "/";
    std::filesystem::create_directories(folder_ + "root");
    std::filesystem::copy(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", folder_ + "Language",
                          std::filesystem::copy_options::recursive);
    // Pointing the program path at folder_ makes Settings.ini load from and save to this folder,
    // where the tests look for it.
    SetProgramPathOverride(folder_);
    ApplySystemRoot(folder_ + "root");
    // Each test closes its window, and this keeps the last closed window from ending the
    // application while later tests still create windows.
    QApplication::setQuitOnLastWindowClosed(false);
  }

  void init() {
    // The settings file is removed before loading, so each test starts from default settings and
    // can tell whether closing wrote the file.
    std::filesystem::remove(folder_ + "Settings.ini");
    LoadSettings();
    // Clears any hook a previous test installed, since the hooks object is global.
    MainWindowHooks() = TMainWindowHooks{};
  }

  void treeViewBehavesLikeTheEngineModel() {
    TMemoryTreeView memory;
    TTreeNode memorySelected = Script(memory);
    QTreeWidget widget;
    TQtTreeView qt(&widget, nullptr);
    TTreeNode qtSelected = Script(qt);
    // The in-memory view and the QTreeWidget-backed view must give the same structure text after
    // the same edits.
    QCOMPARE(Dump(qt), Dump(memory));
    QCOMPARE(qt.Caption(qtSelected), memory.Caption(memorySelected));
    QCOMPARE(qt.Caption(qtSelected), std::string("Folder"));
    // Item maps a node to its widget item; the selected node must also be the widget's current
    // item.
    QCOMPARE(widget.currentItem(), TQtTreeView::Item(qtSelected));
    // Edges: no node.
    QCOMPARE(qt.Caption(nullptr), std::string());
    QCOMPARE(qt.Data(nullptr), 0);
    QCOMPARE(qt.ChildCount(nullptr), 0);
    QVERIFY(qt.Parent(nullptr) == nullptr && qt.FirstChild(nullptr) == nullptr && qt.NextSibling(nullptr) == nullptr);
    // A null node clears the selection.
    qt.SetSelected(nullptr);
    QVERIFY(qt.Selected() == nullptr);
  }

  void treeViewSortKeepsExpandedAndCurrentNodes() {
    QTreeWidget widget;
    TQtTreeView tv(&widget, nullptr);
    TTreeNode group = tv.AddChild(nullptr, "group", 0, ndMounted);
    TTreeNode z = tv.AddChild(group, "z", 0, 3);
    TTreeNode y = tv.AddChild(group, "y", 0, 2);
    TTreeNode inner = tv.AddChild(z, "inner", 0, 4);
    tv.AddChild(inner, "deep", 0, 5);
    tv.SetExpanded(group, true);
    tv.SetExpanded(z, true);
    tv.SetExpanded(inner, true);
    tv.SetSelected(inner);
    // With the default order, y moves ahead of z while z keeps its expanded subtree.
    tv.SortChildren(group);
    QCOMPARE(tv.FirstChild(group), y);
    QVERIFY(tv.Expanded(z) && tv.Expanded(inner));
    // The current node lies two levels below a moved child and is still current after the sort.
    QCOMPARE(tv.Selected(), inner);
    // A comparison of the tree's own.
    tv.SetSortOrder([&](TTreeNode a, TTreeNode b) { return tv.Caption(a) > tv.Caption(b); });
    tv.SortChildren(group);
    QCOMPARE(tv.FirstChild(group), z);
  }

  void commandArguments() {
    struct Case {
      std::string command, prefix;
      bool found;
      std::string argument;
    } cases[] = {
        {"dsk_file /a.img", "dsk_file ", true, "/a.img"},
        {"DSK_FILE /a.img", "dsk_file ", true, "/a.img"},
        {"Dsk_File  two", "dsk_file ", true, " two"},
        {"dsk_file ", "dsk_file ", false, ""},
        {"dsk_file", "dsk_file ", false, ""},
        {"PATH_C:\\x", "path_", true, "C:\\x"},
        {"path_", "path_", false, ""},
        {"", "path_", false, ""},
        {"xpath_a", "path_", false, ""},
    };
    // The prefix is matched only at the start and without regard to case. The argument is the rest
    // of the command, untrimmed, so "Dsk_File  two" gives " two". An empty rest counts as not
    // found.
    for (const Case& c : cases) {
      // Starting from "old" shows that the output is cleared even when nothing is found.
      std::string argument = "old";
      QCOMPARE(CommandArgument(c.command, c.prefix, argument), c.found);
      QCOMPARE(argument, c.argument);
    }
  }

  void imageCommandsBecomeAbsolute() {
    struct Case {
      std::string command, current, expected;
    } cases[] = {
        {"dsk_file disk.img", "/home/u", "dsk_file /home/u/disk.img"},
        {"DSK_FILE ../x/disk.img", "/home/u", "DSK_FILE /home/x/disk.img"},
        {"dsk_file /abs.img", "/home/u", "dsk_file /abs.img"},
        {"dsk_file ", "/home/u", "dsk_file "},
        {"path_relative", "/home/u", "path_relative"},
        {"", "/home/u", ""},
        {"dsk_file disk.img", "", "dsk_file disk.img"},
    };
    // Only dsk_file commands are rewritten, keeping their own letter case, and ".." is resolved:
    // "/home/u" with "../x/disk.img" gives "/home/x/disk.img". Absolute paths, empty arguments,
    // path_ commands and an empty current folder are left as they are.
    for (const Case& c : cases) QCOMPARE(AbsoluteCommand(c.command, c.current), c.expected);
  }

  void framesFillTheirSlots() {
    // Connectors stay registered for the life of the process: this one touches nothing of this test's.
    static int connected = 0;
    // Reset by hand because a function-local static keeps its value across calls.
    connected = 0;
    // The preview pane is a real frame: switched off, so that the right-hand panel starts hidden.
    Settings.Preview.IsOn = false;
    // Replaces the file list for every window made after this; the label is parented to the
    // window.
    RegisterMainFrame(TMainFrame::mfFileList, [](TfMain& window) {
      auto* list = new QLabel("file list", &window);
      list->setObjectName("customFileList");
      return list;
    });
    // A frame that does not plug in (its factory gives nothing) leaves a stand-in.
    RegisterMainFrame(TMainFrame::mfBreadcrumbs, [](TfMain&) -> QWidget* { return nullptr; });
    RegisterMainWindowConnector([](TfMain& window) {
      // Counts only when the status bar already exists, so a count of 1 shows the connector ran
      // once, after the frames were created.
      if (window.Frame(TMainFrame::mfStatusBar) != nullptr) ++connected;
    });
    std::unique_ptr<TfMain> window(MakeWindow());
    QCOMPARE(connected, 1);
    QCOMPARE(window->Frame(TMainFrame::mfFileList)->objectName(), QString("customFileList"));
    // Each of these slots holds a widget whose object name is MainFrameName of the slot, including
    // the breadcrumbs slot whose factory returned null.
    for (TMainFrame slot : {TMainFrame::mfTabControl, TMainFrame::mfDiskManager, TMainFrame::mfNavigation,
                            TMainFrame::mfBreadcrumbs, TMainFrame::mfPreview, TMainFrame::mfRecoveryList})
      QCOMPARE(window->Frame(slot)->objectName(), QString(MainFrameName(slot)));
    // The typed pointer stays null when the slot holds a widget from a registered factory; the
    // status bar's typed pointer and its slot are the same widget.
    QVERIFY(window->frFileList == nullptr);
    QVERIFY(window->frStatusBar != nullptr);
    QCOMPARE(window->Frame(TMainFrame::mfStatusBar), static_cast<QWidget*>(window->frStatusBar));
    // Only one of the file list and the disk map shows at a time.
    QVERIFY(window->Frame(TMainFrame::mfFileList)->isVisible());
    QVERIFY(!window->Frame(TMainFrame::mfDiskManager)->isVisible());
    QVERIFY(window->pnCenter->isAncestorOf(window->Frame(TMainFrame::mfTabControl)));
    QVERIFY(window->pnAddressBar->isAncestorOf(window->Frame(TMainFrame::mfBreadcrumbs)));
    QVERIFY(window->pnRecoveryList->isAncestorOf(window->Frame(TMainFrame::mfRecoveryList)));

    // A frame put in later takes the placeholder's place and visibility.
    QPointer<QWidget> placeholder = window->Frame(TMainFrame::mfDiskManager);
    auto* map = new QLabel("disk map");
    window->SetFrame(TMainFrame::mfDiskManager, map);
    QVERIFY(placeholder.isNull());
    QCOMPARE(window->Frame(TMainFrame::mfDiskManager), map);
    QVERIFY(window->pnCenter->isAncestorOf(map));
    // Hidden like the placeholder it replaced, because the file list is the one showing.
    QVERIFY(map->isHidden());
    // A stand-in is hidden; the frame that takes its place shows in its pane.
    QVERIFY(window->Frame(TMainFrame::mfBreadcrumbs)->isHidden());
    // The right panel is hidden because the preview setting was switched off above.
    QVERIFY(!window->pnRight->isVisible());
    auto* preview = new QLabel("preview");
    window->SetFrame(TMainFrame::mfPreview, preview);
    // The preview widget is not hidden itself; what keeps it from view is its panel, until
    // actPreview is triggered.
    QVERIFY(!preview->isHidden());
    window->Action("actPreview")->trigger();
    QVERIFY(preview->isVisible() && window->pnRight->isVisible());

    // The computer group is there even with no drive, and selected.
    TTreeNode selected = window->FolderTreeView()->Selected();
    QVERIFY(selected != nullptr);
    QCOMPARE(window->FolderTreeView()->Data(selected), ndMyComputer);
    QCOMPARE(Drives.Count(), 0);
    // An empty factory unregisters the file list, so later tests get the default one again.
    RegisterMainFrame(TMainFrame::mfFileList, {});
    // No answerer is active here, so close must not ask.
    Settings.Main.DontAskOnClose = true;
    window->close();
  }

  void closeAsksUnlessTurnedOff() {
    int paused = 0, continued = 0;
    std::unique_ptr<TfMain> window(MakeWindow());
    // Pause and continue are counted to show the clock stops for the question and restarts after a
    // cancel.
    OnTimePause = [&] { ++paused; };  // in place of the status bar's clock
    OnTimeContinue = [&] { ++continued; };
    bool asked = false;
    // Ticking the box and cancelling stores nothing and keeps the window.
    QVERIFY(!CloseAnswering(window.get(), QMessageBox::Cancel, true, asked));
    QVERIFY(asked);
    QVERIFY(window->isVisible());
    QVERIFY(!Settings.Main.DontAskOnClose);
    QCOMPARE(paused, 1);
    QCOMPARE(continued, 1);
    // init removed the file and nothing has been saved since.
    QVERIFY(!std::filesystem::exists(folder_ + "Settings.ini"));
    // OK with the box ticked closes and stores it.
    QVERIFY(CloseAnswering(window.get(), QMessageBox::Ok, true, asked));
    QVERIFY(asked);
    QVERIFY(Settings.Main.DontAskOnClose);
    // Still one: closing after OK does not restart the clock.
    QCOMPARE(continued, 1);
    QVERIFY(std::ifstream(folder_ + "Settings.ini").good());
    // Destroys the closed window before the next one is made.
    window.reset();
    // From now on closing never asks.
    window.reset(MakeWindow());
    // Cancel would keep the window if a box appeared; true together with asked false shows no box
    // was shown.
    QVERIFY(CloseAnswering(window.get(), QMessageBox::Cancel, false, asked));
    QVERIFY(!asked);
    // Cleared so these global callbacks do not outlive the locals they capture.
    OnTimePause = nullptr;
    OnTimeContinue = nullptr;
  }

  void closingStopsAnalysisBeforeSaving() {
    Settings.Main.DontAskOnClose = true;
    std::unique_ptr<TfMain> window(MakeWindow());
    std::vector<std::string> steps;
    MainWindowHooks().ChangeAnalysingStatus = [&](int drive, bool analysing) {
      // Each analysis step records whether Settings.ini exists yet, so the expected step without "
      // after saving" proves analysis stopped before the settings were written.
      steps.push_back("analysis " + std::to_string(drive) + (analysing ? " on" : " off") +
                      (std::filesystem::exists(folder_ + "Settings.ini") ? " after saving" : ""));
    };
    MainWindowHooks().ChangeRecoveringStatus = [&](bool on) { steps.push_back(on ? "recovery on" : "recovery off"); };
    MainWindowHooks().ChangeSearchingStatus = [&](bool on) { steps.push_back(on ? "search on" : "search off"); };
    MainWindowHooks().AbortThumbnails = [&] { steps.push_back("thumbnails"); };
    // No current drive, which is why the step reads "analysis -1 off".
    Drives.Current = -1;
    CanAnalyse = true;
    CanSaveFiles = true;
    QVERIFY(window->close());
    // The exact order is checked: analysis, then recovery, then search, then thumbnails.
    QCOMPARE(steps, (std::vector<std::string>{"analysis -1 off", "recovery off", "search off", "thumbnails"}));
    // All three work flags are clear after closing, including CanSearchData, which this test never
    // set.
    QVERIFY(!CanAnalyse && !CanSaveFiles && !CanSearchData);
    QVERIFY(std::filesystem::exists(folder_ + "Settings.ini"));
  }

  void pathCommandsOpenFoldersAndAnalyseOnTheWay() {
    Settings.Main.DontAskOnClose = true;
    std::unique_ptr<TfMain> window(MakeWindow());
    const std::string image = testsupport::FixtureImage("fat/fat12.img");
    // Mount returns a negative value on failure. The new drive must appear as the only child of
    // the mounted group.
    QVERIFY(Mount(Drives, image, true) >= 0);
    ITreeView& tv = *window->FolderTreeView();
    TTreeNode group = Folders.GetRootGroupNode(ndMounted);
    QVERIFY(group != nullptr && tv.ChildCount(group) == 1);
    TTreeNode drive = tv.FirstChild(group);
    // A mounted image's root stands in paths by its name, as a volume by its letter.
    bool isFile = false;
    const std::string caption = GetTreeNodePathPart(Folders, drive, isFile, false);
    QCOMPARE(caption, std::string("fat12.img:"));
    // Still analysable before GoToPath; false afterwards shows the path walk analysed the drive.
    QVERIFY(Folders.NodeCanBeAnalysed(drive));

    // Catches any "not found" box; an empty list afterwards means the path was found.
    TBoxAnswerer boxes;
    // Components are compared without regard to case; the drive is analysed on the way.
    GoToPath(caption + "\\docs\\Notes");
    QVERIFY(boxes.Texts.empty());
    QVERIFY(!Folders.NodeCanBeAnalysed(drive));
    TTreeNode selected = tv.Selected();
    // The path asked for "Notes", but the node's own caption "notes" is what gets selected.
    QCOMPARE(tv.Caption(selected), std::string("notes"));
    QCOMPARE(tv.Caption(tv.Parent(selected)), std::string("docs"));
    QVERIFY(tv.Expanded(tv.Parent(selected)));
    QCOMPARE(FindTreeNodeByPath(caption), drive);
    // A trailing separator, either kind of slash and either letter case all reach the same node.
    QCOMPARE(FindTreeNodeByPath(caption + "/DATA/"), FindTreeNodeByPath(caption + "\\data"));
    QVERIFY(FindTreeNodeByPath(caption + "/DATA") != nullptr);

    // Paths that lead nowhere leave the selection and say so.
    for (const std::string& path : std::vector<std::string>{caption + "\\NOPE", "\\DOCS", "nothing", caption + "x"}) {
      boxes.Texts.clear();
      GoToPath(path);
      QCOMPARE(tv.Selected(), selected);
      QCOMPARE(boxes.Texts.size(), size_t{1});
      // Exactly one box per failed path, with the path quoted as it was given.
      QCOMPARE(boxes.Texts[0], "The path \"" + path + "\" was not found.");
    }
    window->close();
    window.reset();
    // The next windows start from an empty drive list.
    Drives.List.clear();
    Files.List.clear();
    Folders.List.clear();
  }

  // Adding reconstructed arrays holds the window's updates with a busy cursor, rebuilds the disk map once
  // afterwards and leaves the cursor as it was; while an analysis runs nothing else changes.
  void addingRaidsHoldsUpdatesAndRebuildsTheMapOnce() {
    Settings.Main.DontAskOnClose = true;
    std::unique_ptr<TfMain> window(MakeWindow());
    std::vector<std::string> steps;
    // Records the map rebuild's arguments and whether window updates were still held at that
    // moment.
    MainWindowHooks().UpdateDiskMap = [&](bool lockWindow, int selectDrive) {
      steps.push_back("map " + std::to_string(lockWindow) + " " + std::to_string(selectDrive) +
                      (window->FUpdating ? " updating" : ""));
    };
    // The original handler is kept and called, so the real cursor change still happens; the record
    // shows the cursor state just before each call.
    auto busy = Folders.OnSetBusyCursor;
    Folders.OnSetBusyCursor = [&](bool on) {
      steps.push_back(std::string(on ? "busy" : "idle") + (window->FUpdating ? " updating" : "") +
                      (QApplication::overrideCursor() != nullptr ? " cursor" : ""));
      busy(on);
    };
    // The same steps are expected whether or not an analysis runs.
    for (const bool analysing : {false, true}) {
      steps.clear();
      CanAnalyse = analysing;
      // An empty list of arrays adds nothing and returns -1.
      QCOMPARE(Raid.AddRaids({}), -1);
      // Busy and idle both happen while updates are held and the cursor is set. The map is rebuilt
      // once, after updates are released.
      QCOMPARE(steps, (std::vector<std::string>{"busy updating cursor", "idle updating cursor", "map 1 -1"}));
      QVERIFY(!window->FUpdating);
      QVERIFY(QApplication::overrideCursor() == nullptr);
    }
    CanAnalyse = false;
    // Puts the original handler back, since Folders is global.
    Folders.OnSetBusyCursor = busy;
    window->close();
    window.reset();
    // Destroying the window leaves both Raid callbacks empty.
    QVERIFY(!Raid.OnBeforeAddRaids && !Raid.OnRaidsAdded);
  }

  void commandsWaitWhileWorkRunsAndComeInOrder() {
    Settings.Main.DontAskOnClose = true;
    std::unique_ptr<TfMain> window(MakeWindow());
    const std::string folder = testsupport::TempDir("main-window-channel") + "/kestrova";
    // The channel folder is prepared for the effective user before the channel opens in it.
    QVERIFY(platform::PreparePrivateFolder(folder, geteuid()));
    auto channel = std::make_unique<platform::TInstanceChannel>();
    // Being first, this process receives the commands the later Send calls deliver.
    QCOMPARE(channel->Open(folder), platform::TInstanceRole::irFirst);
    auto* commands = new TCommandChannel(std::move(channel));
    SetCommandChannel(commands);
    int signalled = 0;
    // The callback runs once per received command and passes it to the window as its command
    // event.
    commands->Start([&] {
      ++signalled;
      window->WMCommandEvent();
    });
    const std::string before = window->FAutoplayLetter;
    CanAnalyse = true;
    QVERIFY(platform::TInstanceChannel::Send(folder, "dsk_file /missing/first.img", 2000));
    QVERIFY(platform::TInstanceChannel::Send(folder, "dsk_file /missing/second.img", 2000));
    // Both commands arrived, but with analysis running they are still pending and FAutoplayLetter
    // is unchanged.
    QVERIFY(QTest::qWaitFor([&] { return signalled == 2; }, 20000));
    // While an analysis runs the commands wait.
    QCOMPARE(window->FAutoplayLetter, before);
    QCOMPARE(commands->Pending(), size_t{2});
    CanAnalyse = false;
    // A running save blocks too: the empty command also waits, making three pending.
    CanSaveFiles = true;
    QVERIFY(platform::TInstanceChannel::Send(folder, "", 2000));
    QVERIFY(QTest::qWaitFor([&] { return signalled == 3; }, 20000));
    QCOMPARE(commands->Pending(), size_t{3});
    CanSaveFiles = false;
    // Each later signal takes the oldest.
    window->WMCommandEvent();
    QCOMPARE(window->FAutoplayLetter, std::string("dsk_file /missing/first.img"));
    window->WMCommandEvent();
    QCOMPARE(window->FAutoplayLetter, std::string("dsk_file /missing/second.img"));
    // The autoplay timer runs the command; the images do not exist, so no drive gets mounted.
    QVERIFY(QTest::qWaitFor([&] { return !window->tmrAutoPlay->isActive(); }, 20000));
    QCOMPARE(Drives.Count(), 0);
    window->close();
    // Closing the window closes the channel; the test unregisters and deletes the channel itself.
    QVERIFY(!commands->IsOpen());
    SetCommandChannel(nullptr);
    delete commands;
  }

  void pathCommandDroppedWhileAWizardShows() {
    Settings.Main.DontAskOnClose = true;
    std::unique_ptr<TfMain> window(MakeWindow());
    TBoxAnswerer boxes;
    for (bool analysisWizard : {true, false}) {
      // The flag is captured by copy, so each hook keeps the value of its own pass.
      MainWindowHooks().IsAnalyseMasterShowing = [=] { return analysisWizard; };
      MainWindowHooks().IsRecoveryMasterShowing = [=] { return !analysisWizard; };
      window->FAutoplayLetter = "path_nowhere";
      window->tmrAutoPlay->start();
      QVERIFY(QTest::qWaitFor([&] { return !window->tmrAutoPlay->isActive(); }, 20000));
      // A short wait gives any box time to open before checking there was none.
      QTest::qWait(50);
      QVERIFY(boxes.Texts.empty());
    }
    // With no wizard the path is looked for (and not found here).
    MainWindowHooks() = TMainWindowHooks{};
    // The hooks are cleared, so no wizard reports showing, and path_nowhere is looked for and
    // fails with one box.
    window->tmrAutoPlay->start();
    QVERIFY(QTest::qWaitFor([&] { return boxes.Texts.size() == 1; }, 20000));
    window->close();
  }

  void layoutWrittenBackOnClose() {
    Settings.Main.DontAskOnClose = true;
    Settings.Main.TreeWidth = 220;
    Settings.Main.RightPanelsWidth = 240;
    Settings.Preview.IsOn = true;
    Settings.RecoveryList.IsOn = false;
    // A real preview frame fills the right pane; it is unregistered right after, so only this
    // window uses it.
    RegisterMainFrame(TMainFrame::mfPreview, [](TfMain& window) { return new QLabel("preview", &window); });
    std::unique_ptr<TfMain> window(MakeWindow());
    RegisterMainFrame(TMainFrame::mfPreview, {});
    // Splitter index 0 is the tree and index 2 the right panels, both sized from settings.
    QCOMPARE(window->pnMain->sizes().at(0), 220);
    QCOMPARE(window->pnMain->sizes().at(2), 240);
    QVERIFY(!window->pnRecoveryList->isVisible());
    // The tree grows to 300 while the middle shrinks by 60, and the right panels stay at 240.
    window->pnMain->setSizes({300, window->pnMain->sizes().at(1) - 60, 240});
    QVERIFY(window->close());
    TSettings written;
    // Reading into a separate TSettings checks the file itself, not the global Settings.
    LoadSettingsFile(folder_ + "Settings.ini", written, {});
    QCOMPARE(written.Main.TreeWidth, 300);
    QCOMPARE(written.Main.RightPanelsWidth, 240);
    QVERIFY(written.Preview.IsOn);
    QVERIFY(!written.RecoveryList.IsOn);
  }

  // A language change renews the virtual folders of the file list, not only the tree's captions.
  void languageChangeRenamesVirtualFolders() {
    Settings.Main.DontAskOnClose = true;
    std::unique_ptr<TfMain> window(MakeWindow());
    TFileInfo lost;
    TFiles::ClearInfo(lost, 0);
    // fcLostAndFound marks the entry as a virtual folder; its name is not the English caption, so
    // a rename can be seen.
    lost.FirstCluster = fcLostAndFound;
    lost.strName = "from another language";
    Files.List.push_back({fcRootDir, lost});
    // True only if the English language files, copied in initTestCase, were applied.
    QVERIFY(window->ApplyLanguage("English"));
    QCOMPARE(Files.List.back().FileInfo.strName, std::string("Lost and found"));
    // Removes the added entry, since Files is global.
    Files.List.erase(Files.List.end() - 1, Files.List.end());
    QVERIFY(window->close());
  }
};

// Creates the QApplication and runs the slots. The .moc include is needed because a Q_OBJECT class
// is defined in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
