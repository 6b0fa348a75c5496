#pragma once
// The main window `TfMain` (the one instance `fMain`): the frame of the whole user interface. It lays out
// the folder tree and the frames, connects them, the engine's events and the global hooks when it is
// created, fills the drive list and restores its layout when it is first shown, runs the commands of the
// command line and of later instances, and saves the layout and Settings.ini when it closes.
//
// The frames and much of the behaviour come from other units of the user interface, which plug in here
// without this unit knowing them:
//  - a frame unit registers a factory for its slot (RegisterMainFrame); the window creates it in place
//    of the slot's placeholder and the factory sets the typed field (fMain->frFileList, ...). A slot
//    without a factory holds an empty placeholder and its typed field stays null. SetFrame replaces the
//    widget of a slot later.
//  - the folder-tree control may give its own QTreeWidget (RegisterFolderTree); the engine's folder tree
//    drives it through TQtTreeView either way.
//  - MainWindowHooks() holds the entries the window calls (analysis wizard, status switches, file list
//    routines); an empty entry is skipped or has the neutral default named beside it.
//  - connectors (RegisterMainWindowConnector) run at the end of the window's creation, after its own
//    wiring, and may replace any engine event or global hook it set.
// Registrations are made from static initialisers of the plugging units (the UI library is linked whole)
// or by any code before the window is created.
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files.h"
#include "engine/core/tree_view.h"
#include "engine/core/view_category.h"
#include "foundation/language.h"
#include "ui/main/frames/breadcrumb_layout.h"
#include "ui/main/main_actions.h"

class QAction;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;
class QHBoxLayout;
class TQtTreeView;

class TfrTabControl;
class TfrFileList;
class TfrDiskManager;
class TfrNavigation;
class TfrBreadcrumbs;
class TfrPreview;
class TfrRecoveryList;
class TfrStatusBar;

class TfMain;
class TNodeIds;
struct TActionSnapshot;
class TDeviceArrival;
class TFolderTreeControl;

// The frame slots, in the order the window creates them.
enum class TMainFrame : int {
  mfTabControl,
  mfFileList,
  mfDiskManager,
  mfNavigation,
  mfBreadcrumbs,
  mfPreview,
  mfRecoveryList,
  mfStatusBar,
};
inline constexpr int kMainFrameCount = 8;

// Object names of the placeholders and of the slots' containers (tests find them by these).
const char* MainFrameName(TMainFrame slot);

using TMainFrameFactory = std::function<QWidget*(TfMain& window)>;
void RegisterMainFrame(TMainFrame slot, TMainFrameFactory factory);
void RegisterFolderTree(std::function<QTreeWidget*(TfMain& window)> factory);
void RegisterMainWindowConnector(std::function<void(TfMain& window)> connect);

// What the window calls in other units. Entries may stay empty.
struct TMainWindowHooks {
  // The analysis wizard started from the first show (ShowOnStartup on and no command arrived). Empty:
  // nothing opens.
  std::function<void(TfMain& window)> RunStartupWizard;
  // Whether the analysis wizard or the recovery wizard is showing. Empty: the wizards' own answers.
  std::function<bool()> IsAnalyseMasterShowing;
  std::function<bool()> IsRecoveryMasterShowing;
  // The status switches. Empty: the flag alone is set or cleared.
  std::function<void(int driveNumber, bool analysing)> ChangeAnalysingStatus;
  std::function<void(bool recovering)> ChangeRecoveringStatus;
  std::function<void(bool searching)> ChangeSearchingStatus;
  // Analyses the drive or folder of a node so that its children exist (path commands): the analyse
  // command. Empty (windowless tests): TFolders.AnalyseNode with the progress window.
  std::function<void(TTreeNode node)> Analyse;
  // Refills the file list for the selected node.
  std::function<void(bool showErrorMessage)> FoldersChange;
  // Shows the drive list with the drive of `data` selected (nil: none). Empty: the computer node is
  // selected.
  std::function<void(TTreeNode node)> SelectComputerNode;
  // Puts the keyboard focus into the file list. Empty: the file-list slot's widget takes it.
  std::function<void()> SetFocusToFileList;
  // Stops the making of thumbnails.
  std::function<void()> AbortThumbnails;
  // Stops a preview in progress (the window is closing).
  std::function<void()> StopPreview;
  // Runs after the first show has filled the drive list (the frames redraw from it).
  std::vector<std::function<void(TfMain& window)>> FirstShowFilled;
  // Texts of every window after the language changed.
  std::vector<std::function<void()>> LanguageChanged;
  // Layout settings of the frames: to the form (true) or back into the settings (false).
  std::vector<std::function<void(TfMain& window, bool toForm)>> ApplySettings;
  // Recomputes which commands of the window are available. Empty: nothing to recompute.
  std::function<void()> CheckActionsEnabled;
  // The disk map rebuilds its rows from the drive list (`lockWindow`: without painting meanwhile) and
  // selects drive `selectDrive` (-1: none). Empty: there is no disk map.
  std::function<void(bool lockWindow, int selectDrive)> UpdateDiskMap;
  // The tab strip's tab `tab` is active (-1: the active one, after the view category changed): the disk
  // map or the file list shows. Empty: the file list stays.
  std::function<void(int tab)> TabChanged;
};
TMainWindowHooks& MainWindowHooks();

class TfMain : public QMainWindow {
  Q_OBJECT

 public:
  // Creates and connects everything (hidden); `commandLine` is the program's first argument, run once
  // the window was first shown.
  explicit TfMain(std::string commandLine = {}, QWidget* parent = nullptr);
  ~TfMain() override;

  // ---- Frames ----
  TfrTabControl* frTabControl = nullptr;
  TfrFileList* frFileList = nullptr;
  TfrDiskManager* frDiskManager = nullptr;
  TfrNavigation* frNavigation = nullptr;
  TfrBreadcrumbs* frBreadcrumbs = nullptr;
  TfrPreview* frPreview = nullptr;
  TfrRecoveryList* frRecoveryList = nullptr;
  TfrStatusBar* frStatusBar = nullptr;
  // The widget that fills a slot now: the frame or its placeholder.
  QWidget* Frame(TMainFrame slot) const;
  // Puts `frame` into the slot, replacing and deleting what filled it. The typed field is the caller's.
  void SetFrame(TMainFrame slot, QWidget* frame);

  // ---- Folder tree ----
  QTreeWidget* tvFolders = nullptr;
  TQtTreeView* FolderTreeView() const { return treeView_.get(); }

  // ---- Panels, menus, tool bars ----
  QWidget* pnPanels = nullptr;
  QToolBar* tbRaid = nullptr;
  QToolBar* tbStandardButtons = nullptr;
  QToolBar* tbFindFile = nullptr;
  QToolBar* tbImage = nullptr;
  QToolBar* tbWhere = nullptr;
  QWidget* pnAddressBar = nullptr;
  QToolBar* tbButtons = nullptr;
  QSplitter* pnMain = nullptr;
  QWidget* pnLeft = nullptr;
  QWidget* pnCenter = nullptr;
  QWidget* pnRight = nullptr;
  QSplitter* pnRightFrames = nullptr;
  QWidget* pnRecoveryList = nullptr;
  QMenu* miLanguage = nullptr;
  QMenu* miNavigation = nullptr;

  // ---- Timers ----
  QTimer* tmrAutoPlay = nullptr;        // 100 ms: runs the pending command
  QTimer* tmrSetWindowPos = nullptr;    // 300 ms: stores the window position
  QTimer* tmrSetFocusOnShow = nullptr;  // 300 ms after the first show
  QTimer* tmrShowWhere = nullptr;       // 1000 ms

  // ---- State ----
  TFileFilter FileFilter;
  bool FLoading = true;
  bool FUpdating = false;
  bool FRefreshing = false;
  bool FFunctionWorking = false;
  bool FCanBeTerminated = false;
  bool FShowPreview = false;
  bool FShowRecoveryList = false;
  // The pending command; it keeps its text after it ran, so the start-up check knows one arrived.
  std::string FAutoplayLetter;
  TLanguageMenu LanguageMenu;

  // A later instance signalled a command: bring the window to the front and, unless an analysis or a
  // recovery runs, take the oldest waiting command and run it 100 ms later.
  void WMCommandEvent();
  // True when FAutoplayLetter is longer than `prefix` and starts with it (ASCII case ignored).
  bool GetCommandArgument(const std::string& prefix, std::string& argument) const;
  void ApplySettings(bool toForm);
  void ShowWhereBar(bool show);
  bool IsMasterShowing() const;
  // Drive-list fill of the first show.
  void FillDrives();
  // Applies a language: loads its files and renews the texts. True when the interface file loaded.
  bool ApplyLanguage(const std::string& language);
  // Ends the program without the close confirmation (termination signals).
  void CloseWithoutAsking();
  bool FirstShowDone() const { return firstShowDone_; }
  // True while the slot still holds the empty stand-in of a frame that has not plugged in.
  bool IsPlaceholder(TMainFrame slot) const;

  // ---- Actions, menus and tool bars (main_actions.cpp) ----
  // The action of that object name; nullptr for an unknown name.
  QAction* Action(const char* name) const;
  QMenu* miFile = nullptr;
  QMenu* miEdit = nullptr;
  QMenu* miView = nullptr;
  QMenu* miPanels = nullptr;
  QMenu* miSort = nullptr;
  QMenu* miFilter = nullptr;
  QMenu* miService = nullptr;
  QMenu* miHelp = nullptr;
  QMenu* pmPanels = nullptr;
  QMenu* pmFilter = nullptr;
  QMenu* pmView = nullptr;
  QToolButton* tbtnFilter = nullptr;
  QToolButton* tbtnView = nullptr;
  QToolButton* tbtnHelp = nullptr;
  // Sets which commands are available (enabled, visible, a caption) from the selection, the view, the
  // status flags and the drives concerned.
  void CheckActionsEnabled();
  TActionSnapshot TakeActionSnapshot() const;
  // Checks the sort command of list column `index`; none when that command is hidden.
  void CheckSortActionBySortIndex(int index);
  // No analysis runs and the custom-folders group is selected in the tree.
  bool IsCustomFoldersNodeSelected() const;
  // What the file list reports: the sort and view commands of its column group, the sort direction, the
  // view style and the category shown.
  void CategoryActionsChanged(bool driveGroup);
  void SortDirectionChanged(bool ascending);
  void ViewStyleChanged(int style);
  void ViewCategoryChanged(TViewCategory category);
  // The filter button: back to existing and deleted files of every type when a narrower filter is set.
  void tbtnFilterClick();
  // Keeps the order of the tool bars in their band after one is shown again.
  void ArrangeToolBars();
  // The captions and hints of the commands and the menu titles in the current language.
  void ChangeActionTexts();
  // The caption of the search scope: the selected node's, or the whole computer's.
  std::string SearchScopeCaption() const;
  // The handlers, one per action: `actOpenExecute` for `actOpen`.
#define KESTROVA_DECLARE_ACTION_HANDLER(name) void name##Execute();
  KESTROVA_MAIN_ACTIONS(KESTROVA_DECLARE_ACTION_HANDLER)
#undef KESTROVA_DECLARE_ACTION_HANDLER

  // ---- Engine events and what the file list shows (main_events.cpp) ----
  TTreeNode FSelectedFolder = nullptr;  // the node the file list was last filled for
  int FAnalysingDriveNumber = -1;
  QTimer* tmrtvFoldersChanged = nullptr;       // 50 ms: retries a folder change, at most 20 waits
  QTimer* tmrContentAnalyseRefresh = nullptr;  // 10000 ms: refreshes the list during a deep scan
  TDeviceArrival* DeviceArrival = nullptr;     // device arrival and its two timers
  TFolderTreeControl* FolderTreeControl = nullptr;
  void FoldersChange(bool showErrorMessage);
  void RefreshFileListAndSelect(int data);
  void SelectComputerNode(int data);
  void SetFocusToFileList();
  void ApplyFileFilter();
  void EndUpdating() { FUpdating = false; }
  void tbtnViewClick();
  void DrivesDeleted(int driveNumber);
  void DrivesShowMounted(int driveNumber);
  void DrivesChangedToPhysical(int driveNumber);
  void FilesAdded(int fileNumber);
  // Around the addition of reconstructed RAID arrays: the busy cursor and held-back updates, then one
  // disk-map rebuild and, unless work runs, the first new array selected in the list.
  void BeforeAddRaids();
  void RaidsAdded(int driveNumber);
  bool FAddingRaids = false;
  void RunAnalyseWithProgress(int driveNumber);
  void tmrtvFoldersChangedTimer();
  void tmrContentAnalyseRefreshTimer();
  void ConnectFileList();

  // ---- Analyse command and status switches (analyse_command.cpp) ----
  // Shows, analyses through the wizard, hands to the RAID wizard or deep-scans the folder `fileIndex`.
  void Analyse(int fileIndex, bool isReopen, bool canSelectNode, bool canExpandNode, TTreeNode node,
               bool canSelectFullAnalyse);
  void ChangeAnalysingStatus(int driveNumber, bool status);
  void ChangeRecoveringStatus(bool status);
  void ChangeSearchingStatus(bool status);
  void UpdateStatusIcon();
  void PreviewImageToStatusBar();
  // The analysis wizard for `node` (nullptr: from its welcome page); true when an analysis ran.
  bool RunAnalyseMaster(TTreeNode node, bool selectFullAnalyse);
  void RunRaidMaster(int driveNumber);
  int AddCustomFolderByPath(const std::string& path);
  void WizardSelectMyComputer();
  bool DeepAnalyseCanFileBeAdded(const std::string& ext);
  // The elapsed-time clock of the status bar, stopped while a modal window is open.
  void TimePause();
  void TimeContinue();
  void ConnectAnalyseCommand();

  // ---- Language change, key routing, engine events and navigation (main_language.cpp,
  // main_navigation.cpp) ----
  // Switches the window and its frames to `language`; false, and no text changed, when its interface
  // file is missing.
  bool ChangeLanguage(const std::string& language);
  // Fonts, colours and tree look, once at the first show.
  void ApplyWindowLook();
  void DrivesBeforeDeleted(int driveNumber);
  void FilesBeforeCleared(int driveNumber);
  void FilesBeforeDeepCleared(int driveNumber);
  void FoldersBeforeNodeDeleted(TTreeNode node);
  // Stable ids of the tree's nodes for the histories.
  TNodeIds* NodeIds = nullptr;
  // Tells the navigation frame the selected node (FoldersChange).
  void UpdateNavigationPath();
  // What the navigation frame asks of the window.
  std::string NavigationGetElementCaption(uint64_t element) const;
  bool NavigationGetUpEnabled(std::string& caption) const;
  QPoint NavigationGetPopupPosition() const;
  void NavigationGoToElement(TTreeNode node);
  void NavigationGoUp();
  void ConnectNavigation();
  // The breadcrumb bar (main_breadcrumbs.cpp): the path of the selected node, and what the bar asks.
  void UpdateBreadcrumbPath();
  TCrumbElements BreadcrumbsGetChildElements(TCrumbData data) const;
  std::string BreadcrumbsGetElementCaption(TCrumbData data) const;
  void BreadcrumbsGoToElement(TCrumbData data);
  void BreadcrumbsGoToPath(const std::string& path);
  void BreadcrumbsRefresh();
  void ConnectBreadcrumbs();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormCreate();
  void CreateLayout();
  void ConnectEngine();
  // The language-change, key-routing and engine-event handlers (main_language.cpp).
  void ConnectRouting();
  void FormShow();
  void FinishFirstShow();
  bool FormCloseQuery();
  void FormClose();
  void tmrAutoPlayTimer();
  void tmrSetWindowPosTimer();
  void tmrSetFocusOnShowTimer();
  void tmrShowWhereTimer();
  void BringMainWindowToFront();
  // An added drive: its node under its group, then the selection (main_events.cpp).
  void DrivesAdded(int driveNumber);
  int foldersChangedWaits_ = 0;
  // Actions (main_actions.cpp).
  void CreateActions();
  void CreateMenus();
  void ApplyFileFilterState();
  void SetToolBarShown(const char* actionName, QToolBar* toolBar, bool shown);
  void SetWhereBarShown(bool shown);
  void LayoutRightPanels();
  void SetSortDirection(int revers);
  void RunPartitionDialog(int drive, bool find);
  bool SearchScopeNotEmpty() const;
  std::map<std::string, QAction*> actions_;
  std::array<bool, kMainFrameCount> placeholders_{};

  std::array<QWidget*, kMainFrameCount> slots_{};
  std::array<QVBoxLayout*, kMainFrameCount> slotLayouts_{};
  std::unique_ptr<TQtTreeView> treeView_;
  std::string commandLine_;
  bool firstShowStarted_ = false;
  bool firstShowDone_ = false;
  bool closeWithoutAsking_ = false;
  bool closed_ = false;
};

extern TfMain* fMain;

// The argument of a command: true when `command` is longer than `prefix` and starts with it (ASCII case
// ignored); `argument` is the rest.
bool CommandArgument(const std::string& command, const std::string& prefix, std::string& argument);

// Path commands: the node of a tree path such as "/media/disk/folder" or "C:\folder" (components split at
// "\"), analysing drives on the way; nullptr when the path leads nowhere.
TTreeNode FindTreeNodeByPath(const std::string& path);
// Selects the node of a path (analysing what is needed), or shows the not-found message.
void GoToPath(const std::string& path);
