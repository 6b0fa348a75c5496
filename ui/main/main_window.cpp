/*
 * Builds the main window from frames that other units register before it exists: a static registry
 * holds one factory per frame slot, an optional folder-tree factory and a list of window
 * connectors. The constructor lays out the panels, calls each factory into its slot (an empty
 * placeholder takes any slot whose factory is missing, throws or returns null), hooks the engine
 * to the window and then runs every connector. The first show fills the drives and the folder
 * tree, and after the splash's remaining time restores the settings and starts a focus timer.
 * Timers throttle geometry saves and run queued commands; closing asks, stops running work and
 * saves the settings, and the destructor detaches the engine's hooks from the window.
 */
#include "ui/main/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/carving/signatures.h"
#include "engine/raid/raid.h"
#include "engine/core/system_info.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/ui/language_menu.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/progress.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/command_channel.h"
#include "ui/main/folder_tree_view.h"
#include "ui/main/guarded.h"
#include "ui/main/node_ids.h"
#include "ui/main/splash.h"
#include "ui/main/wizard/master_choose_drive.h"

// The destructor clears this only while it still points to that window, so a newer window's
// pointer is left alone.
TfMain* fMain = nullptr;

// The wizards' own answers (their headers cannot share one unit: each has its own next-button captions).
bool IsAnalyseMasterShowing();
// IsMasterShowing calls these two only when MainWindowHooks leaves the matching entry empty.
bool IsRecoveryMasterShowing();

namespace {

// frames is indexed by a TMainFrame value, and an empty entry gives that slot a placeholder; an
// empty folderTree gives a plain QTreeWidget; connectors run in the order they were registered, at
// the end of FormCreate.
struct TRegistry {
  std::array<TMainFrameFactory, kMainFrameCount> frames;
  std::function<QTreeWidget*(TfMain&)> folderTree;
  std::vector<std::function<void(TfMain&)>> connectors;
};

// A function-local static is built on its first call, so registrations made from static
// initialisers in other units find it ready whatever order those units are initialised in.
TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

// Colours of the flat scheme shared by the panels.
constexpr char kPanelColour[] = "#f5f6f7";
// Used for the one-pixel line under the address bar.
constexpr char kLineColour[] = "#d9d9d9";

// An empty stand-in for a frame whose unit has not plugged in.
QWidget* MakePlaceholder(TMainFrame slot, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(MainFrameName(slot));
  switch (slot) {
    case TMainFrame::mfTabControl: frame->setFixedHeight(28); break;
    case TMainFrame::mfNavigation: frame->setFixedSize(72, 24); break;
    case TMainFrame::mfBreadcrumbs: frame->setFixedHeight(24); break;
    case TMainFrame::mfStatusBar: frame->setFixedHeight(24); break;
    default: break;
  }
  return frame;
}

}  // namespace

// The array is indexed by the enumerator's value, so it must list the names in TMainFrame's order;
// a value outside the range gives an empty name.
const char* MainFrameName(TMainFrame slot) {
  static const char* const names[kMainFrameCount] = {"frTabControl", "frFileList",   "frDiskManager",
                                                      "frNavigation", "frBreadcrumbs", "frPreview",
                                                      "frRecoveryList", "frStatusBar"};
  const int i = static_cast<int>(slot);
  return i >= 0 && i < kMainFrameCount ? names[i] : "";
}

// An out-of-range slot is ignored, and a second registration for the same slot replaces the first.
// CreateLayout is the only place that reads these factories, so a later registration takes effect
// only through SetFrame.
void RegisterMainFrame(TMainFrame slot, TMainFrameFactory factory) {
  const int i = static_cast<int>(slot);
  if (i >= 0 && i < kMainFrameCount) Registry().frames[static_cast<size_t>(i)] = std::move(factory);
}

// Only one tree factory is kept; a later registration replaces the earlier one.
void RegisterFolderTree(std::function<QTreeWidget*(TfMain&)> factory) { Registry().folderTree = std::move(factory); }

// Connectors accumulate: registering the same function twice makes it run twice.
void RegisterMainWindowConnector(std::function<void(TfMain&)> connect) {
  Registry().connectors.push_back(std::move(connect));
}

// One shared instance for all units; units append to its lists or set its entries from their
// connectors, and the window calls only the entries that are set.
TMainWindowHooks& MainWindowHooks() {
  static TMainWindowHooks hooks;
  return hooks;
}

// ---- Creation ----

TfMain::TfMain(std::string commandLine, QWidget* parent) : QMainWindow(parent), commandLine_(std::move(commandLine)) {
  setObjectName("fMain");
  setWindowTitle(kProgramTitle);
  setMinimumSize(800, 600);
  // Everything is built in the constructor, so frames, engine hooks and connectors are all in
  // place before the first showEvent.
  FormCreate();
}

TfMain::~TfMain() {
  if (fMain == this) fMain = nullptr;
  Guarded([&] {
    // Freed in its own guard, so an exception here does not stop the engine from being detached
    // below.
    if (miLanguage != nullptr) FreeLanguageMenu(miLanguage, LanguageMenu);
  });
  // The engine must not reach into widgets that are going away, nor keep their nodes.
  if (Folders.TreeView() == treeView_.get()) {
    Folders.AssignTreeView(nullptr);
    for (TFolder& folder : Folders.List) folder.TN = nullptr;
    for (TCustomFolder& folder : Folders.CustomFolders) folder.TN = nullptr;
  }
  // Nor call handlers of a window that is gone.
  Drives.OnBeforeFill = nullptr;
  Drives.OnAdded = nullptr;
  Drives.OnBeforeDeleted = nullptr;
  Drives.OnDeleted = nullptr;
  Drives.OnShowMounted = nullptr;
  Drives.OnChangedToPhysical = nullptr;
  Drives.OnPartRecDriveCaptionChanged = nullptr;
  Files.OnAdded = nullptr;
  Raid.OnBeforeAddRaids = nullptr;
  Raid.OnRaidsAdded = nullptr;
  Files.OnBeforeCleared = nullptr;
  Files.OnBeforeDeepCleared = nullptr;
  Files.OnRefreshFileList = nullptr;
  Files.OnGetIsMasterShowing = nullptr;
  Folders.OnBeforeNodeDeleted = nullptr;
  Folders.OnShowAnalyseProgress = nullptr;
  Folders.OnGetIsAnalyseProgressShowing = nullptr;
  OnGetChooseDriveSelection = nullptr;
  // The window owns NodeIds; the navigation callbacks test it against null and so do nothing once
  // it is gone.
  delete NodeIds;
  NodeIds = nullptr;
  // The status bar's clock and progress go with the window.
  if (frStatusBar != nullptr) {
    OnAnalyseProgressChanged = nullptr;
    OnTimePause = nullptr;
    OnTimeContinue = nullptr;
  }
}

void TfMain::FormCreate() {
  SetCurrentDirToProgram();
  FLoading = true;
  FUpdating = false;
  FRefreshing = false;

  // Each handler stops its own timer first, so each timer fires once per start: autoplay after 100
  // ms, the position save after 300 ms, the focus after 300 ms and the Where bar after 1000 ms.
  tmrAutoPlay = new QTimer(this);
  tmrAutoPlay->setInterval(100);
  tmrSetWindowPos = new QTimer(this);
  tmrSetWindowPos->setInterval(300);
  tmrSetFocusOnShow = new QTimer(this);
  tmrSetFocusOnShow->setInterval(300);
  tmrShowWhere = new QTimer(this);
  tmrShowWhere->setInterval(1000);
  connect(tmrAutoPlay, &QTimer::timeout, this, [this] { tmrAutoPlayTimer(); });
  connect(tmrSetWindowPos, &QTimer::timeout, this, [this] { tmrSetWindowPosTimer(); });
  connect(tmrSetFocusOnShow, &QTimer::timeout, this, [this] { tmrSetFocusOnShowTimer(); });
  connect(tmrShowWhere, &QTimer::timeout, this, [this] { tmrShowWhereTimer(); });

  // Separate guarded steps: an exception while building the layout does not skip the reset of the
  // busy flags, the engine hooks or the connectors.
  Guarded([&] { CreateLayout(); });
  Guarded([&] {
    ShowWhereBar(false);
    CanAnalyse = false;
    CanSaveFiles = false;
    CanSearchData = false;
    IsFolderTreeBusy = false;
    IsFileListBusy = false;
    FFunctionWorking = false;
    FCanBeTerminated = false;
    FileFilter = TFileFilter{};
    tbRaid->hide();
    // This must follow CreateLayout, which creates the treeView_ that ConnectEngine hands to
    // Folders.
    ConnectEngine();
  });
  // Connectors run after the layout and the engine hooks exist, so they find their frames and the
  // window's pointers set. Each one runs in its own guard, so one that fails leaves the others
  // connected.
  for (const auto& connectWindow : Registry().connectors) Guarded([&] { connectWindow(*this); });
  ConnectRouting();
}

// A single column from top to bottom: the tool bar band, the address bar, a one-pixel line, the
// horizontal splitter (tree, centre, right panels) and then the status bar.
void TfMain::CreateLayout() {
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  setCentralWidget(central);

  // The language menu sits under View (the menus are made with the actions).
  miLanguage = new QMenu(this);
  miLanguage->setObjectName("miLanguage");
  miNavigation = new QMenu(this);
  miNavigation->setObjectName("miNavigation");

  // Tool bar band.
  pnPanels = new QWidget(central);
  pnPanels->setObjectName("pnPanels");
  pnPanels->setAutoFillBackground(true);
  pnPanels->setStyleSheet(QString("#pnPanels { background: %1; }").arg(kPanelColour));
  auto* band = new QHBoxLayout(pnPanels);
  band->setContentsMargins(4, 2, 4, 2);
  band->setSpacing(2);
  // Each bar gets 32-pixel icons, cannot be moved, and is added from left to right; the stretch
  // after the last bar keeps them packed to the left.
  auto makeBar = [&](const char* name) {
    auto* bar = new QToolBar(pnPanels);
    bar->setObjectName(name);
    bar->setIconSize(QSize(32, 32));
    bar->setMovable(false);
    band->addWidget(bar);
    return bar;
  };
  tbRaid = makeBar("tbRaid");
  tbStandardButtons = makeBar("tbStandardButtons");
  tbFindFile = makeBar("tbFindFile");
  tbImage = makeBar("tbImage");
  tbWhere = makeBar("tbWhere");
  band->addStretch(1);
  column->addWidget(pnPanels);

  // Address bar: navigation on the left, breadcrumbs filling the rest, small buttons on the right.
  pnAddressBar = new QWidget(central);
  pnAddressBar->setObjectName("pnAddressBar");
  pnAddressBar->setStyleSheet(QString("#pnAddressBar { background: %1; }").arg(kPanelColour));
  auto* address = new QHBoxLayout(pnAddressBar);
  address->setContentsMargins(0, 0, 0, 0);
  address->setSpacing(0);
  column->addWidget(pnAddressBar);
  auto* shTop = new QFrame(central);
  shTop->setObjectName("shTop");
  shTop->setFixedHeight(1);
  shTop->setStyleSheet(QString("background: %1;").arg(kLineColour));
  column->addWidget(shTop);

  // Main area: tree | centre | right panels.
  pnMain = new QSplitter(Qt::Horizontal, central);
  pnMain->setObjectName("pnMain");
  // With collapsing off, dragging a handle stops at the panels' 130-pixel minimum widths instead
  // of hiding a panel.
  pnMain->setChildrenCollapsible(false);
  column->addWidget(pnMain, 1);

  pnLeft = new QWidget(pnMain);
  pnLeft->setObjectName("pnLeft");
  pnLeft->setMinimumWidth(130);
  auto* left = new QVBoxLayout(pnLeft);
  left->setContentsMargins(0, 0, 0, 0);
  // Whichever widget is used, it is reparented into the left panel and given one column with no
  // header; treeView_ wraps it with the 20-pixel folder images, and that wrapper is what the
  // engine builds nodes through.
  tvFolders = Registry().folderTree ? Registry().folderTree(*this) : nullptr;
  if (tvFolders == nullptr) tvFolders = new QTreeWidget(pnLeft);
  tvFolders->setParent(pnLeft);
  tvFolders->setObjectName("tvFolders");
  tvFolders->setHeaderHidden(true);
  tvFolders->setColumnCount(1);
  tvFolders->setIconSize(QSize(20, 20));
  tvFolders->setFrameShape(QFrame::NoFrame);
  left->addWidget(tvFolders);
  treeView_ = std::make_unique<TQtTreeView>(tvFolders, &frGeneral().ilFolders20);

  pnCenter = new QWidget(pnMain);
  pnCenter->setObjectName("pnCenter");
  pnCenter->setMinimumWidth(130);
  auto* centre = new QVBoxLayout(pnCenter);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->setSpacing(0);

  pnRight = new QWidget(pnMain);
  pnRight->setObjectName("pnRight");
  pnRight->setMinimumWidth(130);
  auto* right = new QVBoxLayout(pnRight);
  right->setContentsMargins(0, 0, 0, 0);
  pnRightFrames = new QSplitter(Qt::Vertical, pnRight);
  pnRightFrames->setObjectName("pnRightFrames");
  pnRightFrames->setHandleWidth(3);
  pnRightFrames->setChildrenCollapsible(false);
  right->addWidget(pnRightFrames);
  pnMain->addWidget(pnLeft);
  pnMain->addWidget(pnCenter);
  pnMain->addWidget(pnRight);
  // Only the centre grows or shrinks when the window is resized; the tree and the right panels
  // keep their widths.
  pnMain->setStretchFactor(0, 0);
  pnMain->setStretchFactor(1, 1);
  pnMain->setStretchFactor(2, 0);

  // The frames, created in their documented order, each into its place.
  auto create = [&](TMainFrame slot) -> QWidget* {
    // The factory runs in a guard, so one that throws or returns null gives the slot a placeholder
    // and sets its placeholders_ flag. The factories in other units also set the window's frXxx
    // pointer, so that pointer stays null for a placeholder.
    QWidget* frame = nullptr;
    const auto& factory = Registry().frames[static_cast<size_t>(slot)];
    if (factory) Guarded([&] { frame = factory(*this); });
    placeholders_[static_cast<size_t>(slot)] = frame == nullptr;
    if (frame == nullptr) frame = MakePlaceholder(slot, central);
    slots_[static_cast<size_t>(slot)] = frame;
    return frame;
  };
  auto layoutFor = [&](TMainFrame slot, QWidget* parent, int l, int t, int r, int b) {
    // Each slot gets its own box, kept in slotLayouts_, so SetFrame can later swap the widget in
    // place. The margins are left, top, right, bottom: for example the tab strip gets a 12-pixel
    // gap below it, and the breadcrumbs keep 47 pixels free on the right.
    auto* box = new QVBoxLayout();
    box->setContentsMargins(l, t, r, b);
    box->setSpacing(0);
    slotLayouts_[static_cast<size_t>(slot)] = box;
    QWidget* frame = create(slot);
    frame->setParent(parent);
    box->addWidget(frame);
    return box;
  };
  centre->addLayout(layoutFor(TMainFrame::mfTabControl, pnCenter, 0, 0, 0, 12));
  centre->addLayout(layoutFor(TMainFrame::mfFileList, pnCenter, 0, 0, 0, 0), 1);
  centre->addLayout(layoutFor(TMainFrame::mfDiskManager, pnCenter, 0, 0, 0, 0), 1);
  // Only one of the file list and the disk map shows at a time; the file list comes first.
  Frame(TMainFrame::mfDiskManager)->hide();
  address->addLayout(layoutFor(TMainFrame::mfNavigation, pnAddressBar, 8, 6, 0, 6));
  address->addLayout(layoutFor(TMainFrame::mfBreadcrumbs, pnAddressBar, 4, 5, 47, 5), 1);
  tbButtons = new QToolBar(pnAddressBar);
  tbButtons->setObjectName("tbButtons");
  address->addWidget(tbButtons);
  // A splitter holds widgets rather than layouts, so the preview slot's box is placed inside its
  // own widget.
  auto* previewBox = new QWidget(pnRightFrames);
  previewBox->setObjectName("pnPreview");
  previewBox->setLayout(layoutFor(TMainFrame::mfPreview, previewBox, 0, 0, 0, 0));
  pnRecoveryList = new QWidget(pnRightFrames);
  pnRecoveryList->setObjectName("pnRecoveryList");
  pnRecoveryList->setMinimumHeight(150);
  pnRecoveryList->setLayout(layoutFor(TMainFrame::mfRecoveryList, pnRecoveryList, 0, 0, 0, 0));
  pnRightFrames->addWidget(previewBox);
  pnRightFrames->addWidget(pnRecoveryList);
  connect(pnRightFrames, &QSplitter::splitterMoved, this, [this] {
    // The recovery list keeps the height the user gave it.
    Settings.RecoveryList.Height = pnRecoveryList->height();
  });
  column->addLayout(layoutFor(TMainFrame::mfStatusBar, central, 0, 0, 0, 0));

  // Tab goes from the breadcrumbs straight to the folder tree.
  setTabOrder(Frame(TMainFrame::mfBreadcrumbs), tvFolders);
  // NoFocus applies to the frame widgets themselves; their children keep their own focus policies.
  for (TMainFrame slot : {TMainFrame::mfPreview, TMainFrame::mfRecoveryList, TMainFrame::mfStatusBar})
    Frame(slot)->setFocusPolicy(Qt::NoFocus);
  // A frame that has not plugged in leaves no empty band: its stand-in is hidden (the right panel's
  // panes follow the preview and recovery-list commands).
  for (TMainFrame slot : {TMainFrame::mfTabControl, TMainFrame::mfNavigation, TMainFrame::mfBreadcrumbs})
    if (IsPlaceholder(slot)) Frame(slot)->hide();
  CreateActions();
  CreateMenus();
  LayoutRightPanels();
}

bool TfMain::IsPlaceholder(TMainFrame slot) const {
  const int i = static_cast<int>(slot);
  return i >= 0 && i < kMainFrameCount && placeholders_[static_cast<size_t>(i)];
}

QWidget* TfMain::Frame(TMainFrame slot) const {
  const int i = static_cast<int>(slot);
  return i >= 0 && i < kMainFrameCount ? slots_[static_cast<size_t>(i)] : nullptr;
}

// Swaps a slot's widget after the layout is built. Nothing happens for a null frame, an
// out-of-range slot, the same frame again, or a slot that has no box. The new frame takes the old
// one's parent. For example, a hidden navigation placeholder that is replaced makes the new frame
// visible, while the disk map's frame keeps the old widget's hidden state. replaceWidget returns
// the old layout item, which is deleted here, and then the old widget is deleted.
void TfMain::SetFrame(TMainFrame slot, QWidget* frame) {
  const int i = static_cast<int>(slot);
  if (frame == nullptr || i < 0 || i >= kMainFrameCount) return;
  QWidget* old = slots_[static_cast<size_t>(i)];
  QVBoxLayout* box = slotLayouts_[static_cast<size_t>(i)];
  if (old == frame || box == nullptr) return;
  frame->setParent(old != nullptr ? old->parentWidget() : this);
  const bool wasPlaceholder = placeholders_[static_cast<size_t>(i)];
  placeholders_[static_cast<size_t>(i)] = false;
  if (old != nullptr) {
    // A stand-in was hidden only for being empty; the disk map keeps its place behind the file list.
    frame->setVisible(wasPlaceholder && slot != TMainFrame::mfDiskManager ? true : !old->isHidden());
    delete box->replaceWidget(old, frame);
    delete old;
  } else {
    box->addWidget(frame);
  }
  slots_[static_cast<size_t>(i)] = frame;
  // Only the right panel's two panes depend on LayoutRightPanels, so only those slots redo it.
  if (slot == TMainFrame::mfPreview || slot == TMainFrame::mfRecoveryList) LayoutRightPanels();
}

void TfMain::ConnectEngine() {
  // Events are pumped after the partitions are filled, so the window keeps repainting while the
  // drives are enumerated.
  Drives.OnBeforeFill = [](TDrives& list) {
    FillPartitions(list);
    PumpEvents();
  };
  Drives.OnAdded = [this](int32_t n) { DrivesAdded(n); };
  Drives.OnPartRecDriveCaptionChanged = [](int32_t n, const std::string& caption) {
    Folders.PartRecChangeDriveCaption(n, caption);
  };
  Files.OnGetIsMasterShowing = [this] { return IsMasterShowing(); };
  // From here on the engine builds folder nodes through this window's tree view; the destructor
  // undoes this.
  Folders.AssignTreeView(treeView_.get());
  Folders.OnGetIsAnalyseProgressShowing = [] { return IsProgressShowing(); };
  Folders.OnGetSpecialFolderPath = [](int csidl) { return GetSpecialFolderPath(csidl); };
  // A registered hook decides what happens when analysis starts or stops; without one, only the
  // CanAnalyse flag follows.
  OnAnalyseStateChanged = [](int driveNumber, bool analysing) {
    if (MainWindowHooks().ChangeAnalysingStatus) MainWindowHooks().ChangeAnalysingStatus(driveNumber, analysing);
    else CanAnalyse = analysing;
  };
}

// ---- First show ----

void TfMain::showEvent(QShowEvent* event) {
  // The base class runs first. firstShowStarted_ makes FormShow run only on the first show, so
  // later shows, such as a restore from minimised, skip it.
  QMainWindow::showEvent(event);
  if (firstShowStarted_) return;
  firstShowStarted_ = true;
  FormShow();
}

void TfMain::FormShow() {
  ApplyWindowLook();
  Guarded([&] {
    Guarded([&] {
      // The language menu has its own nested guard, so a failure there does not stop the drives
      // and the tree from being filled.
      BuildLanguageMenu(miLanguage, LanguageMenu, GetLanguagePath(),
                        [this](const std::string& language) { return ApplyLanguage(language); });
    });
    PumpEvents();
    // The order matters: system information first, then the drives, then the My Computer node that
    // the selection below relies on.
    StoreSystemInfo(ReadSystemInfo());
    FillDrives();
    Folders.AddMyComputer();
    PumpEvents();
    // Warm the icon cache with the carved file types, so the first listing does not stall on it.
    for (const TMasterFileType& type : SignatureFileTypes) {
      std::string ext = type.Ext;
      // For example, an Ext of "jpg" is looked up as ".jpg", ".png" stays as it is, and an empty
      // Ext is skipped.
      if (!ext.empty() && ext[0] != '.') ext.insert(ext.begin(), '.');
      SystemIcons().GetFileIcon(ext, false);
    }
    // Cleared before the FoldersChange and FirstShowFilled hooks run, so those see loading as
    // finished.
    FLoading = false;
    if (MainWindowHooks().FoldersChange) MainWindowHooks().FoldersChange(false);
    for (const auto& filled : MainWindowHooks().FirstShowFilled) Guarded([&] { filled(*this); });
    // A command-line argument is handled as a queued command: the autoplay timer reads it through
    // the dsk_file and path_ prefixes.
    if (!commandLine_.empty()) {
      FAutoplayLetter = commandLine_;
      if (!tmrAutoPlay->isActive()) tmrAutoPlay->start();
    }
    TTreeNode selected = treeView_->Selected();
    // When nothing is selected, or the selection is not the My Computer node, that node is
    // selected, through the hook if one is set.
    if (selected == nullptr || treeView_->Data(selected) != ndMyComputer) {
      if (MainWindowHooks().SelectComputerNode) MainWindowHooks().SelectComputerNode(nullptr);
      else treeView_->SetSelected(Folders.GetRootGroupNode(ndMyComputer));
    }
    // The command channel starts last, once the tree and the drives are ready for the commands it
    // delivers.
    if (CommandChannel() != nullptr) CommandChannel()->Start([this] { WMCommandEvent(); });
  });
  // Cleared again outside the guard, so an exception inside it still leaves loading off.
  FLoading = false;
  // The splash stays at least its minimum time; the window stays responsive meanwhile.
  const int64_t wait = SplashRemainingMs();
  // For example, with 400 ms of splash time left, FinishFirstShow runs 400 ms later while the
  // event loop keeps running; with none left, it runs at once.
  if (wait > 0) QTimer::singleShot(static_cast<int>(wait), this, [this] { FinishFirstShow(); });
  else FinishFirstShow();
}

// Settings are applied after the splash closes, and firstShowDone_ is set only after that;
// moveEvent and resizeEvent start the save timer only once it is true.
void TfMain::FinishFirstShow() {
  Guarded([&] {
    CloseSplash();
    PumpEvents();
    ApplySettings(true);
    CheckActionsEnabled();
  });
  firstShowDone_ = true;
  tmrSetFocusOnShow->start();
}

void TfMain::FillDrives() {
  Guarded([&] { Drives.Fill(); });
}

// The file list gets the focus through the hook if one is set, otherwise through its slot's
// widget. The startup wizard runs only when the setting asks for it and no command is waiting in
// FAutoplayLetter.
void TfMain::tmrSetFocusOnShowTimer() {
  tmrSetFocusOnShow->stop();
  Guarded([&] {
    if (MainWindowHooks().SetFocusToFileList) MainWindowHooks().SetFocusToFileList();
    else if (QWidget* list = Frame(TMainFrame::mfFileList)) list->setFocus();
    if (Settings.Master.ShowOnStartup && FAutoplayLetter.empty()) {
      if (MainWindowHooks().RunStartupWizard) MainWindowHooks().RunStartupWizard(*this);
      ShowWhereBar(true);
    }
  });
}

bool TfMain::ApplyLanguage(const std::string& language) { return ChangeLanguage(language); }

// ---- Settings and layout ----

void TfMain::ApplySettings(bool toForm) {
  // With toForm true the stored settings go into the window; with false the window's state goes
  // into Settings.
  Guarded([&] {
    if (toForm) {
      const TSettings::TMain& m = Settings.Main;
      // A zero or negative stored size means there is no saved rectangle, and the window keeps its
      // own geometry.
      if (m.Width > 0 && m.Height > 0) setGeometry(m.Left, m.Top, m.Width, m.Height);
      if (m.Maximize) showMaximized();
      if (QAction* community = Action("actCommunity")) community->setVisible(true);
      // The bars and panes through their commands, so that the commands show their state; the panes
      // before the panels' widths, which a hidden panel would not take.
      SetToolBarShown("actFindFileBar", tbFindFile, m.FindFileBar);
      SetToolBarShown("actImageBar", tbImage, m.ImageBar);
      FShowPreview = Settings.Preview.IsOn;
      FShowRecoveryList = Settings.RecoveryList.IsOn;
      LayoutRightPanels();
      // For example, with sizes 200, 600 and 300 (total 1100), a TreeWidth of 100 and a
      // RightPanelsWidth of 250: the tree gets 130, the right panels 250 and the centre max(130,
      // 1100 - 130 - 250) = 720.
      QList<int> widths = pnMain->sizes();
      if (widths.size() == 3) {
        const int total = widths[0] + widths[1] + widths[2];
        const int tree = std::max(130, m.TreeWidth);
        const int rightPanels = std::max(130, m.RightPanelsWidth);
        pnMain->setSizes({tree, std::max(130, total - tree - rightPanels), rightPanels});
      }

    } else {
      const QList<int> widths = pnMain->sizes();
      if (widths.size() == 3) {
        // Widths are read only from visible panels, because a hidden panel reports no width worth
        // storing and would overwrite the saved one.
        if (pnLeft->isVisible()) Settings.Main.TreeWidth = widths[0];
        if (pnRight->isVisible()) Settings.Main.RightPanelsWidth = widths[2];
      }
      Settings.Main.FindFileBar = Action("actFindFileBar")->isChecked();
      Settings.Main.ImageBar = Action("actImageBar")->isChecked();
      Settings.Preview.IsOn = FShowPreview;
      Settings.RecoveryList.IsOn = FShowRecoveryList;
    }
    // The units' hooks run after the window's own part, each in its own guard; the recovery list's
    // settings are applied through one of them.
    for (const auto& apply : MainWindowHooks().ApplySettings) Guarded([&] { apply(*this, toForm); });
  });
  PumpEvents();
}

void TfMain::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // The timer is not restarted while it runs, so a burst of moves or resizes is saved once, 300 ms
  // after its first event.
  if (isVisible() && firstShowDone_ && !tmrSetWindowPos->isActive()) tmrSetWindowPos->start();
}

void TfMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (isVisible() && firstShowDone_ && !tmrSetWindowPos->isActive()) tmrSetWindowPos->start();
}

void TfMain::tmrSetWindowPosTimer() {
  tmrSetWindowPos->stop();
  // Maximize is always stored; the rectangle is stored only for a normal window.
  Settings.Main.Maximize = isMaximized();
  // A maximised or minimised window keeps the last normal rectangle.
  if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) return;
  const QRect r = geometry();
  Settings.Main.Left = r.x();
  Settings.Main.Top = r.y();
  Settings.Main.Width = r.width();
  Settings.Main.Height = r.height();
}

// Hiding covers both actions and the bar. Showing happens at most once: it needs the action not
// yet visible and a valid current drive with a quick or full analysis. It then shows the actions,
// and after a one-second timer the bar follows the stored setting.
void TfMain::ShowWhereBar(bool show) {
  Guarded([&] {
    QAction* where = Action("actWhere");
    QAction* whereBar = Action("actWhereBar");
    if (!show) {
      whereBar->setVisible(false);
      where->setVisible(false);
      tbWhere->hide();
      return;
    }
    // Offered once a drive has been analysed since the program started.
    if (whereBar->isVisible() || Drives.IsWrongNumber(Drives.Current)) return;
    const TDriveInfo& d = Drives.List[static_cast<size_t>(Drives.Current)];
    if (d.Analysed == TAnalyseInformation::aiNone && d.FullAnalysed == TAnalyseInformation::aiNone) return;
    where->setVisible(true);
    whereBar->setVisible(true);
    // The caption is replaced only when a translation exists.
    if (!lang::Menu[77].empty()) where->setText(QString::fromStdString(lang::Menu[77]));
    if (!tmrShowWhere->isActive()) tmrShowWhere->start();
  });
}

void TfMain::tmrShowWhereTimer() {
  tmrShowWhere->stop();
  Guarded([&] { SetWhereBarShown(Settings.Main.WhereBar); });
}

// An exception counts as no wizard showing.
bool TfMain::IsMasterShowing() const {
  try {
    const TMainWindowHooks& h = MainWindowHooks();
    const bool analysis = h.IsAnalyseMasterShowing ? h.IsAnalyseMasterShowing() : IsAnalyseMasterShowing();
    return analysis || (h.IsRecoveryMasterShowing ? h.IsRecoveryMasterShowing() : IsRecoveryMasterShowing());
  } catch (...) {
    return false;
  }
}

// ---- Commands ----

void TfMain::BringMainWindowToFront() {
  // Without a window manager's help a restore is the only way to the front; raising covers the rest.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

// The window is brought to the front even while work runs. Without a channel, or with nothing to
// take, the command is empty and the autoplay timer does nothing.
void TfMain::WMCommandEvent() {
  Guarded([&] {
    BringMainWindowToFront();
    // While work runs, the command waits in the queue; the next signal takes the oldest.
    if (CanAnalyse || CanSaveFiles) return;
    std::string command;
    if (CommandChannel() == nullptr || !CommandChannel()->TakeCommand(command)) command.clear();
    FAutoplayLetter = command;
    if (!tmrAutoPlay->isActive()) tmrAutoPlay->start();
  });
}

// Compares the prefix letter by letter, ignoring ASCII case, and requires the command to be
// strictly longer than the prefix, so a bare prefix gives false. For example, "DSK_FILE disk.img"
// with the prefix "dsk_file " gives "disk.img".
bool CommandArgument(const std::string& command, const std::string& prefix, std::string& argument) {
  argument.clear();
  if (command.size() <= prefix.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(command[i]) != lower(prefix[i])) return false;
  argument = command.substr(prefix.size());
  return true;
}

bool TfMain::GetCommandArgument(const std::string& prefix, std::string& argument) const {
  return CommandArgument(FAutoplayLetter, prefix, argument);
}

void TfMain::tmrAutoPlayTimer() {
  tmrAutoPlay->stop();
  Guarded([&] {
    std::string argument;
    // dsk_file is checked first. path_ is followed only while no wizard shows, and any other
    // command is ignored.
    if (GetCommandArgument("dsk_file ", argument)) Mount(Drives, argument, true);
    else if (GetCommandArgument("path_", argument) && !IsMasterShowing()) GoToPath(argument);
  });
}

// ---- Closing ----

void TfMain::CloseWithoutAsking() {
  // The flag skips the question in FormCloseQuery.
  closeWithoutAsking_ = true;
  close();
}

void TfMain::closeEvent(QCloseEvent* event) {
  // After a completed close, later close events are accepted without asking again or running
  // FormClose a second time.
  if (closed_) {
    event->accept();
    return;
  }
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  closed_ = true;
  event->accept();
}

// The clock is paused before the question and resumed only when the user cancels. An exception
// refuses the close.
bool TfMain::FormCloseQuery() {
  try {
    if (OnTimePause) OnTimePause();
    bool canClose = true;
    if (!Settings.Main.DontAskOnClose && !closeWithoutAsking_) {
      const int result = ShowMessageWithCheckBox(QString::fromStdString(lang::e_Message[16]),
                                                 QString::fromStdString(lang::e_Message[17]), mbIconQuestion,
                                                 mbOKCancel, Settings.Main.DontAskOnClose, true);
      canClose = result == idOK;
    }
    if (!canClose && OnTimeContinue) OnTimeContinue();
    return canClose;
  } catch (...) {
    return false;
  }
}

// Each kind of work is stopped in its own guard, in this order: analysis, recovery, search,
// thumbnails, preview and then the command channel. The busy flags are cleared even when no hook
// is set.
void TfMain::FormClose() {
  const TMainWindowHooks& h = MainWindowHooks();
  Guarded([&] {
    if (CanAnalyse) {
      if (h.ChangeAnalysingStatus) h.ChangeAnalysingStatus(Drives.Current, false);
      CanAnalyse = false;
    }
  });
  Guarded([&] {
    if (h.ChangeRecoveringStatus) h.ChangeRecoveringStatus(false);
    CanSaveFiles = false;
  });
  Guarded([&] {
    if (h.ChangeSearchingStatus) h.ChangeSearchingStatus(false);
    CanSearchData = false;
  });
  Guarded([&] {
    if (h.AbortThumbnails) h.AbortThumbnails();
  });
  Guarded([&] {
    if (h.StopPreview) h.StopPreview();
  });
  Guarded([&] {
    if (CommandChannel() != nullptr) CommandChannel()->Close();
  });
  // A position change still waiting for its timer is stored now. A window closed before its layout was
  // restored has nothing of the user's to write back: the loaded layout stays.
  if (tmrSetWindowPos->isActive()) tmrSetWindowPosTimer();
  if (firstShowDone_) ApplySettings(false);
  // Saved in its own guard after the window's values have been copied into Settings.
  Guarded([&] { SaveSettings(); });
}
