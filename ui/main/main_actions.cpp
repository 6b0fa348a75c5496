// The main window's actions: their creation from the action table, the menus, tool bars and popups that
// offer them, their texts in the current language, the enabling rules applied to them, and every handler.
#include "ui/main/main_actions.h"

#include <cstring>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/file_paths.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/view_category.h"
#include "foundation/language.h"
#include "foundation/links.h"
#include "foundation/settings.h"
#include "foundation/ui/folder_picker.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/progress.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/action_rules.h"
#include "ui/main/folder_tree_view.h"
#include "ui/main/frames/recovery_list.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/guarded.h"
#include "ui/main/main_dialogs.h"
#include "ui/main/main_window.h"
#include "ui/main/where_routines.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/file_search.h"
#include "ui/output/recovery_command.h"
#include "ui/preview/preview_pane.h"

namespace {

using THandler = void (TfMain::*)();
// Pairs a main action's name with the member function that runs it. CreateActions compares each
// spec's Name against these names, so a row only takes effect when its name matches a spec
// exactly.
struct THandlerRow {
  const char* Name;
  THandler Handler;
};
// Built from the KESTROVA_MAIN_ACTIONS list: each entry becomes its own name as a string plus a
// pointer to the method with "Execute" appended. For example, an entry actOpen yields {"actOpen",
// &TfMain::actOpenExecute}.
const THandlerRow kHandlers[] = {
#define KESTROVA_HANDLER_ROW(name) {#name, &TfMain::name##Execute},
    KESTROVA_MAIN_ACTIONS(KESTROVA_HANDLER_ROW)
#undef KESTROVA_HANDLER_ROW
};

// Converts engine and language strings, which are std::string, to Qt text. It is used wherever
// such a string reaches a widget.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The text of a language entry, or `fallback` while the entry is empty (no language loaded yet).
QString Text(const TActionText& text, const char* fallback) {
  // A null Section counts the same as an empty entry, so the fallback shows. Hard-coded captions
  // therefore appear until a language supplies its own text.
  const std::string t = text.Section != nullptr ? LanguageText(text.Section, text.Index) : std::string();
  return t.empty() ? QString::fromUtf8(fallback) : Q(t);
}

// Unlike Text there is no fallback here: an empty language entry gives an empty caption.
// CheckActionsEnabled uses this for the captions it switches.
QString MenuText(int index) { return Q(LanguageText("Menu", index)); }

// A command that is not offered does not run by its key either.
class THiddenShortcutFilter : public QObject {
 public:
  using QObject::QObject;
  // Returning true consumes the Shortcut event, so a hidden action never emits triggered from its
  // key. All other events, including shortcuts of visible actions, pass on unchanged.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Shortcut)
      if (auto* action = qobject_cast<QAction*>(watched); action != nullptr && !action->isVisible()) return true;
    return false;
  }
};

// "Name|*.ext|Other|*.*" as a file dialog's filter.
QString FileDialogFilter(const std::string& text) {
  // Parts are read in name/pattern pairs, and an odd trailing part is dropped. Semicolons become
  // spaces because Qt separates patterns with spaces, and "*.*" becomes "*". For example, "Data
  // Analysis Information|*.dai|All Files|*.*" gives "Data Analysis Information (*.dai);;All Files
  // (*)".
  const QStringList parts = Q(text).split('|');
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString pattern = parts[i + 1];
    pattern.replace(';', ' ');
    if (pattern == "*.*") pattern = "*";
    filters << QString("%1 (%2)").arg(parts[i], pattern);
  }
  return filters.join(";;");
}

// The range test comes before the cast to int, so 64-bit numbers and negative values are rejected
// first. Negative values include node data for group nodes. Only then is the engine's own check
// asked.
bool ValidFile(int64_t n) { return n >= 0 && n <= INT32_MAX && !Files.IsWrongNumber(static_cast<int>(n)); }
// Indexes Files.List without a check of its own; every caller here tests ValidFile first.
const TFileInfo& Info(int64_t n) { return Files.List[static_cast<size_t>(n)].FileInfo; }
// Gives -1 for an invalid file number, which the Drives checks further down treat as a wrong
// drive.
int DriveOf(int64_t n) { return ValidFile(n) ? Info(n).aDriveNumber : -1; }

// For a wrong drive number the default TActionDrive is returned with Valid unset, and no flag is
// read. A fully analysed drive also counts as Analysed, so the rules see Analysed whenever
// FullAnalysed is set.
TActionDrive DriveFacts(int n) {
  TActionDrive d;
  if (Drives.IsWrongNumber(n)) return d;
  const TDriveInfo& info = Drives.List[static_cast<size_t>(n)];
  d.Valid = true;
  d.FullAnalysed = info.FullAnalysed != TAnalyseInformation::aiNone;
  d.Analysed = info.Analysed != TAnalyseInformation::aiNone || d.FullAnalysed;
  d.SubDrive = Drives.IsSubDrive(n);
  d.Physical = Drives.IsPhysical(n);
  d.Mounted = Drives.IsMounted(n);
  d.Raid = Drives.IsRaid(n);
  d.RaidZ = Drives.IsRaidZ(n);
  // A drive counts as plain only when it is not virtual, not LVM and not RAID-Z.
  d.Plain = !Drives.IsVirtual(n) && !Drives.IsLVM(n) && !d.RaidZ;
  d.CanFindPartitions = Drives.CanFindPartitions(n);
  d.CanBeSaved = Drives.CanBeSaved(n);
  d.CanCloseDisk = Drives.CanCloseDisk(n);
  return d;
}

// Facts of one list item or tree node for the enabling rules. The drive facts are taken from the
// drive that holds the file, not from the current drive.
TActionFile FileFacts(int64_t n) {
  TActionFile f;
  if (!ValidFile(n)) return f;
  const TFileInfo& info = Info(n);
  f.Valid = true;
  f.Folder = info.blnFolder;
  f.RootDir = TFiles::IsRootDir(info);
  f.DeepAnalyse = TFiles::IsDeepAnalyse(info);
  f.Drive = DriveFacts(info.aDriveNumber);
  return f;
}

// Node data in the closed range ndPhysical..ndMyComputer marks a grouping node, not a file.
// SearchScopeCaption uses this to pick the generic caption.
bool IsGroupNodeData(int data) { return data >= ndPhysical && data <= ndMyComputer; }

// The disk map follows the drive commands.
void UpdateDiskMapAfterCommand(bool lockWindow, int selectDrive) {
  // The hook may be unset, and then the drive commands simply leave the disk map as it is.
  if (MainWindowHooks().UpdateDiskMap) MainWindowHooks().UpdateDiskMap(lockWindow, selectDrive);
}

}  // namespace

// ---- Creation ----

QAction* TfMain::Action(const char* name) const {
  // A null name is looked up as an empty string. An unknown name gives nullptr, which most callers
  // test before use.
  const auto it = actions_.find(name != nullptr ? name : "");
  return it == actions_.end() ? nullptr : it->second;
}

// Creates one QAction per spec, in table order, and stores it under its name. One filter object is
// shared by all actions and owned by the window. Group numbers of 3 or more share one QActionGroup
// per number, created on first use; lower numbers stay ungrouped. Each action whose name appears
// in kHandlers runs its handler inside Guarded. Actions without a row get no handler at all.
void TfMain::CreateActions() {
  auto* hiddenFilter = new THiddenShortcutFilter(this);
  std::map<int, QActionGroup*> groups;
  for (int i = 0; i < MainActionCount(); ++i) {
    const TMainActionSpec& spec = MainActionSpecs()[i];
    auto* a = new QAction(QString::fromUtf8(spec.Caption), this);
    a->setObjectName(spec.Name);
    a->setProperty("category", QString::fromUtf8(spec.Category));
    // An empty hint falls back to the caption, so every action has a tool tip before any language
    // is loaded.
    a->setToolTip(QString::fromUtf8(*spec.Hint ? spec.Hint : spec.Caption));
    if (*spec.Shortcut) {
      a->setShortcut(QKeySequence(QString::fromUtf8(spec.Shortcut)));
      a->setShortcutContext(Qt::WindowShortcut);
    }
    if (*spec.Icon) a->setIcon(QIcon::fromTheme(QString::fromUtf8(spec.Icon)));
    a->setCheckable(spec.Checkable);
    a->setChecked(spec.Checked);
    // Groups numbered below 3 get no QActionGroup, so their checkable actions toggle on their own.
    if (spec.Group >= 3) {
      QActionGroup*& group = groups[spec.Group];
      if (group == nullptr) {
        group = new QActionGroup(this);
        // A sort column whose action is hidden leaves none checked.
        group->setExclusionPolicy(spec.Group == 4 ? QActionGroup::ExclusionPolicy::ExclusiveOptional
                                                  : QActionGroup::ExclusionPolicy::Exclusive);
      }
      group->addAction(a);
    }
    a->setEnabled(spec.Enabled);
    a->setVisible(spec.Visible);
    // Without this filter, the window-wide shortcut of an action hidden by the rules would still
    // run it.
    a->installEventFilter(hiddenFilter);
    addAction(a);  // the shortcuts work anywhere in the window
    // This is a linear search of the whole table for each spec. A name listed twice in kHandlers
    // would connect the action twice and run both handlers.
    for (const THandlerRow& row : kHandlers)
      if (std::string(row.Name) == spec.Name) {
        const THandler handler = row.Handler;
        // The handler pointer is captured by value, since the loop's row goes out of scope once
        // the loop ends.
        connect(a, &QAction::triggered, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
      }
    // Action() reads this map. A duplicate spec name would replace the earlier entry, though that
    // QAction stays parented to the window.
    actions_[spec.Name] = a;
  }
}

// Menus and submenus are made with empty titles, which ChangeActionTexts fills at the end. In each
// name list a nullptr adds a separator, and a name without an action is skipped silently.
// miNavigation and miLanguage are attached here as they stand, so they must already exist. Several
// menus share the same QAction objects, so checks and enabling shown in one place show in all.
void TfMain::CreateMenus() {
  QMenuBar* bar = menuBar();
  auto menu = [&](QMenu* parent, const char* name) {
    // A null parent puts the menu on the menu bar; otherwise it becomes a submenu of the parent.
    QMenu* m = parent != nullptr ? parent->addMenu(QString()) : bar->addMenu(QString());
    m->setObjectName(name);
    return m;
  };
  auto add = [&](QMenu* m, std::initializer_list<const char*> names) {
    for (const char* name : names) {
      // Separators are added even when the neighbouring names have no action.
      if (name == nullptr) m->addSeparator();
      else if (QAction* a = Action(name)) m->addAction(a);
    }
  };
  miFile = menu(nullptr, "miFile");
  add(miFile, {"actOpen", "actReopen", "actStopAnalyse", nullptr, "actMaster", "actRecovery", "actAddToRecoveryList",
               "actRecoveryFromList", nullptr, "actSaveAnalysisInfo", "actLoadAnalysisInfo", nullptr, "actHexViewer",
               "actPreviewFullScreen", "actProperties", nullptr, "actExit"});
  miEdit = menu(nullptr, "miEdit");
  add(miEdit, {"actSelectAll", "actInvertSelection", nullptr, "actFindFile", "actFoundFileLocation"});
  miView = menu(nullptr, "miView");
  miPanels = menu(miView, "miPanels");
  add(miPanels, {"actFindFileBar", "actImageBar", "actWhereBar", nullptr, "actPreview", "actRecoveryList"});
  miView->addSeparator();
  add(miView, {"actViewThumbnails", "actViewLargeIcons", "actViewIcons", "actViewList", "actViewDetails",
               "actViewTile", nullptr});
  miSort = menu(miView, "miSort");
  add(miSort, {"actSortByName", "actSortByType", "actSortBySize", "actSortByFreeSize", "actSortByFileSystem",
               "actSortByStatus", "actSortByModified", "actSortByCreated", nullptr, "actSortAscending",
               "actSortDescending"});
  // miNavigation is reused rather than built here; its own entries come from elsewhere.
  miView->addMenu(miNavigation);
  miView->addSeparator();
  miFilter = menu(miView, "miFilter");
  add(miFilter, {"actFilterExisting", "actFilterDeleted", nullptr, "actFilterAllFiles", "actFilterArchive",
                 "actFilterAudio", "actFilterDatabase", "actFilterDocument", "actFilterImage", "actFilterVideo"});
  miView->addMenu(miLanguage);
  miView->addSeparator();
  add(miView, {"actRefresh"});
  miService = menu(nullptr, "miService");
  add(miService, {"actRaidConstructor", nullptr, "actCreateImage", "actMountImage", nullptr, "actFindPartitions",
                  "actCreateVirtualPartition", "actCloseDisk", nullptr, "actAddCustomFolder", nullptr,
                  "actSettings"});
  miHelp = menu(nullptr, "miHelp");
  add(miHelp, {"actHelp", "actFeedback", "actCommunity", "actWhere", nullptr, "actAbout"});

  // The tool bars of the band, in their fixed order, and the band's popup.
  auto fill = [&](QToolBar* toolBar, std::initializer_list<const char*> names) {
    // Text beside the icon gives the band's buttons their captions.
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (const char* name : names)
      if (QAction* a = Action(name)) toolBar->addAction(a);
  };
  fill(tbRaid, {"actRaidConstructor"});
  fill(tbStandardButtons, {"actMaster", "actRecovery"});
  fill(tbFindFile, {"actFindFile"});
  fill(tbImage, {"actCreateImage", "actMountImage", "actUnmountImage"});
  fill(tbWhere, {"actWhere"});
  // The find-file and image bars start hidden, while the other bars keep whatever visibility they
  // already have.
  tbFindFile->hide();
  tbImage->hide();
  pmPanels = new QMenu(this);
  pmPanels->setObjectName("pmPanels");
  add(pmPanels, {"actFindFileBar", "actImageBar", "actWhereBar"});
  // Right-clicking the empty band or any of its bars opens the same popup, which offers the three
  // bar toggles.
  pnPanels->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(pnPanels, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { pmPanels->popup(pnPanels->mapToGlobal(pos)); });
  for (QToolBar* toolBar : {tbRaid, tbStandardButtons, tbFindFile, tbImage, tbWhere}) {
    toolBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolBar, &QWidget::customContextMenuRequested, this,
            [this, toolBar](const QPoint& pos) { pmPanels->popup(toolBar->mapToGlobal(pos)); });
  }

  // The address bar's buttons: the filter and the view style with their drop-downs, and the help.
  pmFilter = new QMenu(this);
  pmFilter->setObjectName("pmFilter");
  add(pmFilter, {"actFilterExisting", "actFilterDeleted", nullptr, "actFilterAllFiles", "actFilterArchive",
                 "actFilterAudio", "actFilterDatabase", "actFilterDocument", "actFilterImage", "actFilterVideo"});
  pmView = new QMenu(this);
  pmView->setObjectName("pmView");
  add(pmView, {"actViewThumbnails", "actViewLargeIcons", "actViewIcons", "actViewList", "actViewDetails",
               "actViewTile"});
  // With MenuButtonPopup, the main part of the button emits clicked while its arrow opens the
  // drop-down.
  auto button = [&](const char* name, const char* icon, QMenu* dropDown) {
    auto* b = new QToolButton(tbButtons);
    b->setObjectName(name);
    b->setIcon(QIcon::fromTheme(icon));
    b->setAutoRaise(true);
    if (dropDown != nullptr) {
      b->setMenu(dropDown);
      b->setPopupMode(QToolButton::MenuButtonPopup);
    }
    tbButtons->addWidget(b);
    return b;
  };
  // Checkable so that its pressed look can show an active filter; ApplyFileFilterState sets that
  // state.
  tbtnFilter = button("tbtnFilter", "preferences-other", pmFilter);
  tbtnFilter->setCheckable(true);
  // Wrapped in Guarded like the action handlers.
  connect(tbtnFilter, &QToolButton::clicked, this, [this] { Guarded([&] { tbtnFilterClick(); }); });
  tbtnView = button("tbtnView", "view-restore", pmView);
  connect(tbtnView, &QToolButton::clicked, this, [this] { Guarded([&] { tbtnViewClick(); }); });
  tbtnHelp = button("tbtnHelp", "help-contents", nullptr);
  // The help button triggers the same action as the Help menu item.
  tbtnHelp->setDefaultAction(Action("actHelp"));
  tbtnHelp->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Called last so that the menus and tool tips created above have their texts before they are
  // first shown.
  ChangeActionTexts();
}

void TfMain::ArrangeToolBars() {
  // The band keeps the order RAID, standard buttons, find file, image, where whichever bar shows again.
  auto* band = qobject_cast<QHBoxLayout*>(pnPanels->layout());
  // Without a horizontal layout on the band there is nothing to reorder.
  if (band == nullptr) return;
  int position = 0;
  // Positions count all five bars, hidden ones included, so each bar keeps slots 0 to 4. For
  // example, if tbImage sits at index 1, it is removed and inserted again at 3. A bar not yet in
  // the layout has index -1 and is simply inserted.
  for (QToolBar* toolBar : {tbRaid, tbStandardButtons, tbFindFile, tbImage, tbWhere}) {
    if (band->indexOf(toolBar) != position) {
      band->removeWidget(toolBar);
      band->insertWidget(position, toolBar);
    }
    ++position;
  }
}

// ---- Texts ----

void TfMain::ChangeActionTexts() {
  // Each action takes the current language's caption and hint, falling back to the built-in
  // caption or hint when an entry is empty.
  for (int i = 0; i < MainActionCount(); ++i) {
    const TMainActionSpec& spec = MainActionSpecs()[i];
    QAction* a = Action(spec.Name);
    if (a == nullptr) continue;
    // The guide's command takes its caption only while it is offered (ShowWhereBar gives it then).
    if (std::strcmp(spec.Name, "actWhere") != 0 || a->isVisible()) a->setText(Text(spec.CaptionText, spec.Caption));
    a->setToolTip(Text(spec.HintText, *spec.Hint ? spec.Hint : spec.Caption));
  }
  // Menu entry 30 is used while the list is shown and entry 29 otherwise, matching the tool tip
  // that LayoutRightPanels sets.
  if (QAction* a = Action("actRecoveryList")) a->setToolTip(Text({"Menu", FShowRecoveryList ? 30 : 29}, "Show Recovery list"));
  // Only a loaded Menu[64] replaces the About caption set by the loop. It is formatted with the
  // program's name as its single argument.
  if (QAction* a = Action("actAbout"); a && !lang::Menu[64].empty())
    a->setText(Q(FormatLanguageText(lang::Menu[64], {"Kestrova"})));
  // Each menu is paired with its Menu entry. The english array is parallel to this one, same order
  // and ten items each, and gives the fallback titles. Menus not yet created are skipped.
  const std::pair<QMenu*, int> menus[] = {{miFile, 0},      {miEdit, 15},   {miView, 22},     {miPanels, 23},
                                          {miSort, 37},     {miNavigation, 40}, {miFilter, 48}, {miLanguage, 50},
                                          {miService, 51},  {miHelp, 59}};
  const char* const english[] = {"File", "Edit", "View", "Panels", "Sort", "Navigation", "Filter", "Language",
                                 "Service", "Help"};
  for (size_t i = 0; i < std::size(menus); ++i)
    if (menus[i].first != nullptr) menus[i].first->setTitle(Text({"Menu", menus[i].second}, english[i]));
  if (tbtnFilter != nullptr) tbtnFilter->setToolTip(Text({"Menu", 48}, "Filter"));
  // Rebuilds the view button's tool tip in the new language from the current view style.
  if (frFileList != nullptr) ViewStyleChanged(frFileList->ViewStyle);
}

// ---- Enabling rules ----

bool TfMain::IsCustomFoldersNodeSelected() const {
  // Always false while CanAnalyse is set. Any exception from the tree also gives false, so an
  // enabling check never stops here.
  try {
    const ITreeView* tree = FolderTreeView();
    return !CanAnalyse && tree != nullptr && tree->Selected() != nullptr &&
           tree->Data(tree->Selected()) == ndCustomFolders;
  } catch (...) {
    return false;
  }
}

// Builds a throwaway search engine only to ask how many items the current scope holds. This runs
// on every snapshot, and any exception counts as an empty scope.
bool TfMain::SearchScopeNotEmpty() const {
  try {
    TGlobalFileSearchEngine engine(false);
    std::vector<int64_t> items;
    GetSearchScope(engine, items, true);
    return !items.empty();
  } catch (...) {
    return false;
  }
}

namespace {
// The recovery list while it fills its slot (a test may have put another widget there).
TfrRecoveryList* RecoveryListFrame(const TfMain& window) {
  // qobject_cast gives nullptr when the slot holds a different widget type, so callers test the
  // result.
  return qobject_cast<TfrRecoveryList*>(window.Frame(TMainFrame::mfRecoveryList));
}

}  // namespace

// Gathers everything DecideActionStates needs into one plain struct, so the rules never touch
// widgets themselves. Item facts come from the first selected item only. Count carries the size of
// the selection.
TActionSnapshot TfMain::TakeActionSnapshot() const {
  TActionSnapshot s;
  const TMainWindowHooks& h = MainWindowHooks();
  s.CanAnalyse = CanAnalyse;
  s.CanSaveFiles = CanSaveFiles;
  // A hook, when set, replaces the window's own answer about the analysis wizard.
  s.AnalyseMasterShowing = h.IsAnalyseMasterShowing ? h.IsAnalyseMasterShowing() : IsAnalyseMasterShowing();
  s.ProgressShowing = IsProgressShowing();
  s.Category = ViewCategory;
  if (frFileList != nullptr) {
    const std::vector<int64_t> selected = frFileList->GetSelectedFiles();
    s.Count = static_cast<int>(selected.size());
    if (!selected.empty()) s.Item = FileFacts(selected.front());
    s.ListEmpty = frFileList->Model()->rowCount() == 0;
    // Starts true only for a non-empty selection, then ANDs in each item's drive. For example,
    // three items where the second lies on a drive that cannot be saved give false. An invalid
    // item asks about drive -1.
    s.SelectedDrivesCanBeSaved = !selected.empty();
    for (int64_t n : selected) s.SelectedDrivesCanBeSaved = s.SelectedDrivesCanBeSaved && Drives.CanBeSaved(DriveOf(n));
  }
  s.RecoveryListShown = FShowRecoveryList;
  if (const ITreeView* tree = FolderTreeView(); tree != nullptr && tree->Selected() != nullptr) {
    TTreeNode node = tree->Selected();
    s.HasNode = true;
    s.NodeData = tree->Data(node);
    // Group nodes carry negative data, so their Node facts stay invalid.
    s.Node = FileFacts(s.NodeData);
    for (const TCustomFolder& folder : Folders.CustomFolders)
      if (folder.TN == node) s.NodeIsCustomFolder = true;
    s.NodeCanBeAnalysed = Folders.NodeCanBeAnalysed(node);
  }
  s.Current = DriveFacts(Drives.Current);
  // The loop stops at the first analysed drive, since one is enough.
  for (int n = 0; n < Drives.Count() && !s.AnyDriveAnalysed; ++n) s.AnyDriveAnalysed = DriveFacts(n).Analysed;
  s.SearchScopeNotEmpty = SearchScopeNotEmpty();
  s.EngineerMode = Settings.Main.EngineerMode;
  // Availability reported by the dialogs comes first; the three pane entries below override
  // theirs.
  for (const auto& [name, available] : DialogActionsAvailability()) s.Available[name] = available;
  // The panes exist only once their frames plugged in.
  s.Available["actPreview"] = !IsPlaceholder(TMainFrame::mfPreview);
  s.Available["actRecoveryList"] = !IsPlaceholder(TMainFrame::mfRecoveryList);
  // Recovering from the list needs rows in it.
  s.Available["actRecoveryFromList"] =
      !IsPlaceholder(TMainFrame::mfRecoveryList) && RecoveryListFrame(*this) != nullptr &&
      RecoveryListFrame(*this)->Count() > 0;
  return s;
}

// Applies only the changes the rules return; names without an action are skipped. Any exception
// ends the pass silently, which can leave some actions updated and others not. Captions come from
// MenuText, with no English fallback.
void TfMain::CheckActionsEnabled() {
  try {
    for (const TActionChange& change : DecideActionStates(TakeActionSnapshot())) {
      QAction* a = Action(change.Action.c_str());
      if (a == nullptr) continue;
      switch (change.Property) {
        case TActionProperty::apVisible: a->setVisible(change.Value); break;
        case TActionProperty::apEnabled: a->setEnabled(change.Value); break;
        case TActionProperty::apCaption: a->setText(MenuText(change.CaptionEntry)); break;
      }
    }
  } catch (...) {
  }
}

// Sort columns 3 and 4 each belong to two actions, a drive one and a file one, as the sort
// handlers below show. SortActionOfColumn is told whether the drive action of that column is
// visible. If the chosen action is hidden, the group's current check is cleared, so no sort action
// shows checked.
void TfMain::CheckSortActionBySortIndex(int index) {
  Guarded([&] {
    const std::string name = SortActionOfColumn(index, index == 3   ? Action("actSortByFreeSize")->isVisible()
                                                       : index == 4 ? Action("actSortByFileSystem")->isVisible()
                                                                    : false);
    QAction* a = Action(name.c_str());
    if (a != nullptr && a->isVisible()) {
      a->setChecked(true);
    } else if (a != nullptr && a->actionGroup() != nullptr) {
      if (QAction* checked = a->actionGroup()->checkedAction()) checked->setChecked(false);
    }
  });
}

void TfMain::CategoryActionsChanged(bool driveGroup) {
  Guarded([&] {
    // In the drive group, free size and file system sorting appear, while status, dates, list and
    // thumbnails disappear; otherwise the reverse.
    for (const char* name : {"actSortByFreeSize", "actSortByFileSystem"}) Action(name)->setVisible(driveGroup);
    for (const char* name : {"actSortByStatus", "actSortByModified", "actSortByCreated", "actViewList",
                             "actViewThumbnails"})
      Action(name)->setVisible(!driveGroup);
  });
}

void TfMain::SortDirectionChanged(bool ascending) {
  // Ascending is checked for true and descending for false.
  Guarded([&] { Action(ascending ? "actSortAscending" : "actSortDescending")->setChecked(true); });
}

// The style number is the same one the view handlers pass to ChangeViewStyle: 0 large icons, 1
// details, 2 icons, 3 list, 4 tile, 5 thumbnails. Numbers outside 0..5 are ignored.
void TfMain::ViewStyleChanged(int style) {
  Guarded([&] {
    static const char* const kStyles[] = {"actViewLargeIcons", "actViewDetails", "actViewIcons",
                                          "actViewList",       "actViewTile",    "actViewThumbnails"};
    if (style < 0 || style > 5) return;
    QAction* a = Action(kStyles[style]);
    a->setChecked(true);
    if (tbtnView != nullptr) {
      const std::string format = LanguageText("Menu", 69);
      // Menu entry 69 formats the tool tip around the style's caption; without that entry the
      // caption alone is used.
      tbtnView->setToolTip(format.empty() ? a->text() : Q(FormatLanguageText(format, {a->text().toStdString()})));
    }
  });
}

void TfMain::ViewCategoryChanged(TViewCategory category) {
  Guarded([&] {
    // A FilesSortRevers of 1 means ascending, the same value that SetSortDirection stores.
    if (frFileList != nullptr) SortDirectionChanged(frFileList->FilesSortRevers == 1);
    // The filter applies to file views only, so both the button and the Filter submenu are hidden
    // in the drives view.
    const bool filter = category != TViewCategory::vcDrives;
    if (tbtnFilter != nullptr) tbtnFilter->setVisible(filter);
    if (miFilter != nullptr) miFilter->menuAction()->setVisible(filter);
    if (MainWindowHooks().TabChanged) MainWindowHooks().TabChanged(-1);
    // The tab control is shown only in the drives view, and only once its frame has been plugged
    // in.
    if (!IsPlaceholder(TMainFrame::mfTabControl))
      Frame(TMainFrame::mfTabControl)->setVisible(category == TViewCategory::vcDrives);
  });
}

// The button toggles itself on every click. When no filter is active (existing, deleted and all
// files all on), ApplyFileFilterState only sets the checks again, which undoes that toggle.
// Otherwise the filter is reset to a default TFileFilter and applied.
void TfMain::tbtnFilterClick() {
  if (FileFilter.Existing && FileFilter.Deleted && FileFilter.AllFiles) {
    ApplyFileFilterState();
    return;
  }
  FileFilter = TFileFilter{};
  ApplyFileFilter();
}

// AllFiles is derived, never set directly: it is true exactly when no type flag is on. For
// example, turning Image on makes AllFiles false, which checks the button.
void TfMain::ApplyFileFilterState() {
  FileFilter.AllFiles = !(FileFilter.Archive || FileFilter.Audio || FileFilter.Database || FileFilter.Document ||
                          FileFilter.Image || FileFilter.Video);
  const std::pair<const char*, bool> states[] = {
      {"actFilterExisting", FileFilter.Existing}, {"actFilterDeleted", FileFilter.Deleted},
      {"actFilterAllFiles", FileFilter.AllFiles}, {"actFilterArchive", FileFilter.Archive},
      {"actFilterAudio", FileFilter.Audio},       {"actFilterDatabase", FileFilter.Database},
      {"actFilterDocument", FileFilter.Document}, {"actFilterImage", FileFilter.Image},
      {"actFilterVideo", FileFilter.Video}};
  for (const auto& [name, on] : states)
    if (QAction* a = Action(name)) a->setChecked(on);
  if (tbtnFilter != nullptr)
    tbtnFilter->setChecked(!FileFilter.Existing || !FileFilter.Deleted || !FileFilter.AllFiles);
}

// ---- Panels ----

void TfMain::SetToolBarShown(const char* actionName, QToolBar* toolBar, bool shown) {
  // The action is kept in step with the bar, so calls from code and not only from the toggle also
  // update the check.
  if (QAction* a = Action(actionName)) a->setChecked(shown);
  toolBar->setVisible(shown);
  // A bar shown again goes back to its fixed slot in the band.
  ArrangeToolBars();
}

void TfMain::SetWhereBarShown(bool shown) {
  SetToolBarShown("actWhereBar", tbWhere, shown);
  // The choice is stored in the settings, and actWhereExecute reads it back after the guide
  // closes.
  Settings.Main.WhereBar = shown;
}

void TfMain::LayoutRightPanels() {
  // A pane shows only when it is switched on and its frame is plugged in. The right side shows if
  // either pane does.
  const bool preview = FShowPreview && !IsPlaceholder(TMainFrame::mfPreview);
  const bool list = FShowRecoveryList && !IsPlaceholder(TMainFrame::mfRecoveryList);
  Frame(TMainFrame::mfPreview)->parentWidget()->setVisible(preview);
  pnRecoveryList->setVisible(list);
  pnRight->setVisible(preview || list);
  if (preview && list) {
    const int height = pnRightFrames->height();
    // The list's height is the stored height, clamped between 150 and the window height less 153,
    // never below 150. For example, with height 600 and a stored 100, rows is 150 and the preview
    // gets 447. With a stored 500 the limit is 447, so rows is 447 and the preview gets 150.
    const int rows = std::clamp(Settings.RecoveryList.Height, 150, std::max(150, height - 150 - 3));
    pnRightFrames->setSizes({std::max(0, height - rows - 3), rows});
  }
  if (QAction* a = Action("actPreview")) a->setChecked(FShowPreview);
  if (QAction* a = Action("actRecoveryList")) {
    a->setChecked(FShowRecoveryList);
    a->setToolTip(Text({"Menu", FShowRecoveryList ? 30 : 29}, FShowRecoveryList ? "Hide Recovery list"
                                                                                 : "Show Recovery list"));
  }
  // Recovering from the list is offered only while the list is shown.
  if (QAction* a = Action("actRecoveryFromList")) a->setVisible(FShowRecoveryList);
}

// ---- Handlers: file and edit commands ----

namespace {

// The selected list items (file numbers), in list order.
std::vector<int64_t> SelectedItems(const TfMain& window) {
  // An empty result when there is no file list lets callers treat that case like an empty
  // selection.
  return window.frFileList != nullptr ? window.frFileList->GetSelectedFiles() : std::vector<int64_t>{};
}

// Gives ndBlank when there is no tree or no selected node. The optional out-parameter receives the
// node, or nullptr.
int SelectedNodeData(const TfMain& window, TTreeNode* node = nullptr) {
  const ITreeView* tree = window.FolderTreeView();
  TTreeNode selected = tree != nullptr ? tree->Selected() : nullptr;
  if (node != nullptr) *node = selected;
  return selected != nullptr ? tree->Data(selected) : ndBlank;
}

void SetBusyCursor(bool busy) {
  // The hook may be unset; then the cursor stays as it is.
  if (Folders.OnSetBusyCursor) Folders.OnSetBusyCursor(busy);
}

// Pauses the status bar's clock while a modal window is open, also when it fails.
template <class F>
void WithClockPaused(TfMain& window, F&& run) {
  // The clock resumes after Guarded returns, whether or not the call succeeded.
  window.TimePause();
  Guarded(run);
  window.TimeContinue();
}

}  // namespace

// Acts only on a single selected folder. In search results it goes to the folder's full path: the
// parent path, with a delimiter added unless one ends it, and then the folder's name.
void TfMain::actOpenExecute() {
  const std::vector<int64_t> items = SelectedItems(*this);
  if (items.size() != 1 || !ValidFile(items.front()) || !Info(items.front()).blnFolder) return;
  const int n = static_cast<int>(items.front());
  if (ViewCategory == TViewCategory::vcSearchResults) {
    std::string path = GetFileFolderPath(Folders, Files.List[static_cast<size_t>(n)]);
    if (path.empty() || path.back() != kDisplayPathDelimiter) path += kDisplayPathDelimiter;
    GoToPath(path + Info(n).strName);
    return;
  }
  TTreeNode node = nullptr;
  const int data = SelectedNodeData(*this, &node);
  // For a selected non-top-level tree node with file data, its child nodes are filled before the
  // folder is analysed.
  if (node != nullptr && FolderTreeView()->Parent(node) != nullptr && data >= 0) Folders.FillNodes(node, true);
  Analyse(n, false, true, false, nullptr, false);
}

// Does nothing while analysis or file saving runs. The target is the single selected item, or the
// tree node's data when nothing is selected. A multiple selection leaves -1 and returns.
void TfMain::actReopenExecute() {
  if (CanAnalyse || CanSaveFiles) return;
  const std::vector<int64_t> items = SelectedItems(*this);
  int64_t target = -1;
  if (items.size() == 1) target = items.front();
  else if (items.empty()) target = SelectedNodeData(*this);
  if (!ValidFile(target)) return;
  Analyse(static_cast<int>(target), true, true, false, nullptr, false);
}

// The selected tree node and its expanded state go to Analyse. Group nodes fail ValidFile and do
// nothing.
void TfMain::actFoldersReopenExecute() {
  if (CanAnalyse || CanSaveFiles) return;
  TTreeNode node = nullptr;
  const int data = SelectedNodeData(*this, &node);
  if (node == nullptr || !ValidFile(data)) return;
  Analyse(data, true, true, FolderTreeView()->Expanded(node), node, false);
}

// The clock is paused before asking. On OK, analysis of the current drive is stopped and pending
// events are processed, and the clock is not resumed here. On cancel it is resumed.
void TfMain::actStopAnalyseExecute() {
  TimePause();
  if (ShowMessageBox(Q(lang::e_Message[4]), mbIconQuestion, mbOKCancel) == idOK) {
    ChangeAnalysingStatus(Drives.Current, false);
    PumpEvents();
  } else {
    TimeContinue();
  }
}

void TfMain::actMasterExecute() {
  RunAnalyseMaster(nullptr, false);
  // After the wizard the Where bar is shown, which also gives the guide's command its caption.
  ShowWhereBar(true);
}

void TfMain::actRecoveryExecute() { RecoverFromMainWindow(); }
void TfMain::actFoldersRecoveryExecute() { RecoverFromFolderTree(); }

// Needs the dialog hook and at least one selected item. The list is opened afterwards only when
// hidden, since its handler toggles it.
void TfMain::actAddToRecoveryListExecute() {
  if (!MainDialogs().AddToRecoveryList) return;
  const std::vector<int64_t> items = SelectedItems(*this);
  if (items.empty()) return;
  MainDialogs().AddToRecoveryList(items);
  if (!FShowRecoveryList) actRecoveryListExecute();
}

void TfMain::actRecoveryFromListExecute() {
  // Runs only while the recovery list is shown.
  if (!FShowRecoveryList) return;
  RecoverFromRecoveryList();
}

// The suggested name comes from the hook with the "dai" extension. If the chosen name has no
// suffix, ".dai" is appended: "scan" becomes "scan.dai", while "scan.bak" is kept as it is.
void TfMain::actSaveAnalysisInfoExecute() {
  const TMainDialogs& d = MainDialogs();
  if (!d.SaveAnalysisInfo) return;
  const QString start = d.AnalysisInfoDefaultFileName ? Q(d.AnalysisInfoDefaultFileName("dai")) : QString();
  QString name = QFileDialog::getSaveFileName(this, Action("actSaveAnalysisInfo")->text(), start,
                                              FileDialogFilter(lang::s_SaveAnalysisInfo[2].empty()
                                                                   ? "Data Analysis Information|*.dai"
                                                                   : lang::s_SaveAnalysisInfo[2]));
  if (name.isEmpty()) return;
  if (QFileInfo(name).suffix().isEmpty()) name += ".dai";
  d.SaveAnalysisInfo(name.toStdString());
}

void TfMain::actLoadAnalysisInfoExecute() {
  const TMainDialogs& d = MainDialogs();
  if (!d.LoadAnalysisInfo) return;
  const QString name = QFileDialog::getOpenFileName(
      this, Action("actLoadAnalysisInfo")->text(), QString(),
      FileDialogFilter(lang::s_SaveAnalysisInfo[3].empty() ? "Data Analysis Information|*.dai|All Files|*.*"
                                                           : lang::s_SaveAnalysisInfo[3]));
  // Only a successful load refreshes the list and the enabling of the actions.
  if (name.isEmpty() || !d.LoadAnalysisInfo(name.toStdString())) return;
  RefreshFileListAndSelect(-1);
  CheckActionsEnabled();
}

// Uses the first selected item, and falls back to the tree version when nothing is selected.
void TfMain::actHexViewerExecute() {
  const std::vector<int64_t> items = SelectedItems(*this);
  if (items.empty()) {
    actFoldersHexViewerExecute();
    return;
  }
  const int64_t n = items.front();
  if (!MainDialogs().ShowHexViewer || !ValidFile(n) || Drives.IsWrongNumber(DriveOf(n))) return;
  THexViewerInfo info;
  info.DriveNumber = DriveOf(n);
  // A drive's root shows the whole drive, a file shows its own bytes with its folder path, and any
  // other folder returns.
  if (TFiles::IsRootDir(Info(n))) {
    info.HexViewerObject = THexViewerObject::hvoDrive;
  } else if (!Info(n).blnFolder) {
    info.HexViewerObject = THexViewerObject::hvoFile;
    info.aFile = Files.List[static_cast<size_t>(n)];
    info.Location = GetFileFolderPath(Folders, info.aFile);
  } else {
    return;  // a folder that is not a drive's root has no bytes of its own to show
  }
  WithClockPaused(*this, [&] { MainDialogs().ShowHexViewer(info, 0); });
}

// Only a root node qualifies, and the viewer opens Drives.Current, not the drive looked up from
// the node's data.
void TfMain::actFoldersHexViewerExecute() {
  const int data = SelectedNodeData(*this);
  if (!MainDialogs().ShowHexViewer || !ValidFile(data) || !TFiles::IsRootDir(Info(data)) ||
      Drives.IsWrongNumber(Drives.Current))
    return;
  THexViewerInfo info;
  info.HexViewerObject = THexViewerObject::hvoDrive;
  info.DriveNumber = Drives.Current;
  WithClockPaused(*this, [&] { MainDialogs().ShowHexViewer(info, 0); });
}

void TfMain::actPreviewFullScreenExecute() {
  // Only in the files view, and only for a single selected item that is not a folder.
  if (ViewCategory != TViewCategory::vcFiles || !MainDialogs().ShowPreviewFullWindow) return;
  const std::vector<int64_t> items = SelectedItems(*this);
  if (items.size() != 1 || !ValidFile(items.front()) || Info(items.front()).blnFolder) return;
  WithClockPaused(*this, [&] { MainDialogs().ShowPreviewFullWindow(static_cast<int>(items.front()), false); });
}

// Uses the first selected item, and falls back to the tree version when nothing is selected.
void TfMain::actPropertiesExecute() {
  const std::vector<int64_t> items = SelectedItems(*this);
  if (items.empty()) {
    actFoldersPropertiesExecute();
    return;
  }
  const int64_t n = items.front();
  if (!MainDialogs().ShowProperties || !ValidFile(n) || Drives.IsWrongNumber(DriveOf(n))) return;
  TPropertiesInfo info;
  info.DriveNumber = DriveOf(n);
  if (TFiles::IsRootDir(Info(n))) {
    info.PropertiesObject = TPropertiesObject::poDrive;
  } else {
    info.PropertiesObject = TPropertiesObject::poFile;
    info.FileNumber = static_cast<int>(n);
    TTreeNode node = nullptr;
    SelectedNodeData(*this, &node);
    // The deleted flag also takes the selected tree node's icon into account: showing a deleted
    // folder marks the file as deleted.
    info.IsFileDeleted = Info(n).blnDeleted ||
                         (node != nullptr && FolderTreeView()->ImageIndex(node) == SystemIcons().FolderDeleted);
    info.Location = GetFilePathByNumber(Folders, info.FileNumber);
  }
  // The dialog pauses and resumes the elapsed-time clock itself.
  bool changed = false;
  Guarded([&] { changed = MainDialogs().ShowProperties(info, true); });
  // The list is refreshed, keeping the selected item, only when the dialog reports a change.
  if (!changed) return;
  const int selected = frFileList != nullptr ? frFileList->GetSelected() : -1;
  RefreshFileListAndSelect(selected);
}

void TfMain::actFoldersPropertiesExecute() {
  TTreeNode node = nullptr;
  const int data = SelectedNodeData(*this, &node);
  // Drives.Current must be a valid drive even for system properties.
  if (!MainDialogs().ShowProperties || node == nullptr || Drives.IsWrongNumber(Drives.Current)) return;
  TPropertiesInfo info;
  info.DriveNumber = Drives.Current;
  // Negative node data, such as group nodes, opens system properties. A positive but invalid
  // number opens nothing.
  if (data < 0) {
    info.PropertiesObject = TPropertiesObject::poSystem;
  } else if (!ValidFile(data)) {
    return;
  } else if (TFiles::IsRootDir(Info(data))) {
    info.PropertiesObject = TPropertiesObject::poDrive;
  } else {
    info.PropertiesObject = TPropertiesObject::poFile;
    info.FileNumber = data;
    info.IsFileDeleted = Info(data).blnDeleted || FolderTreeView()->ImageIndex(node) == SystemIcons().FolderDeleted;
    info.Location = GetFilePathByNumber(Folders, data);
  }
  Guarded([&] { MainDialogs().ShowProperties(info, true); });
}

void TfMain::actExitExecute() { close(); }

// Otherwise the file list selects all and takes the focus.
void TfMain::actSelectAllExecute() {
  // While the recovery list has the focus, its rows are meant.
  if (TfrRecoveryList* list = RecoveryListFrame(*this); list != nullptr && list->ListView()->hasFocus()) {
    list->ListView()->selectAll();
    return;
  }
  if (frFileList == nullptr) return;
  frFileList->ListView()->selectAll();
  frFileList->SetFocusEx();
}

// Toggling whole rows over the full range flips every row. For example, with five rows and rows 1
// and 3 selected, rows 0, 2 and 4 end up selected.
void TfMain::actInvertSelectionExecute() {
  if (frFileList == nullptr) return;
  QAbstractItemModel* model = frFileList->ListView()->model();
  const int rows = model->rowCount();
  // An empty model has no valid indexes to form a range, so it returns early.
  if (rows == 0) return;
  const QItemSelection all(model->index(0, 0), model->index(rows - 1, 0));
  frFileList->ListView()->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

std::string TfMain::SearchScopeCaption() const {
  const ITreeView* tree = FolderTreeView();
  TTreeNode node = tree != nullptr ? tree->Selected() : nullptr;
  // Without a node, or for a grouping node, the generic scope text e_General[15] is shown instead
  // of a caption.
  if (node == nullptr || IsGroupNodeData(tree->Data(node))) return lang::e_General[15];
  return tree->Caption(node);
}

// The clock is resumed before the search starts. Only a result of 1 starts the search; any other
// result does nothing.
void TfMain::actFindFileExecute() {
  const TMainDialogs& d = MainDialogs();
  if (!d.ShowFind || !d.RunFileSearch) return;
  TimePause();
  int result = 0;
  Guarded([&] { result = d.ShowFind(SearchScopeCaption()); });
  TimeContinue();
  if (result == 1) d.RunFileSearch();
}

// Goes to the folder holding the found file. The events are processed first so that the folder's
// list is filled before the file is selected in it.
void TfMain::actFoundFileLocationExecute() {
  if (ViewCategory != TViewCategory::vcSearchResults || frFileList == nullptr) return;
  const std::vector<int64_t> items = SelectedItems(*this);
  if (items.size() != 1 || !ValidFile(items.front())) return;
  const int n = static_cast<int>(items.front());
  GoToPath(GetFileFolderPath(Folders, Files.List[static_cast<size_t>(n)]));
  PumpEvents();
  frFileList->SelectItem(n);
  frFileList->SetFocusEx();
}

// ---- Handlers: view, sort, filter, panels ----

void TfMain::actViewLargeIconsExecute() { if (frFileList) frFileList->ChangeViewStyle(0); }
void TfMain::actViewDetailsExecute() { if (frFileList) frFileList->ChangeViewStyle(1); }
void TfMain::actViewIconsExecute() { if (frFileList) frFileList->ChangeViewStyle(2); }
void TfMain::actViewListExecute() { if (frFileList) frFileList->ChangeViewStyle(3); }
void TfMain::actViewTileExecute() { if (frFileList) frFileList->ChangeViewStyle(4); }
void TfMain::actViewThumbnailsExecute() { if (frFileList) frFileList->ChangeViewStyle(5); }
// Sort columns: 0 name, 1 type, 2 size. Columns 3 and 4 are shared, and CategoryActionsChanged
// shows only one action of each pair at a time.
void TfMain::actSortByNameExecute() { if (frFileList) frFileList->ChangeSort(0); }
void TfMain::actSortByTypeExecute() { if (frFileList) frFileList->ChangeSort(1); }
void TfMain::actSortBySizeExecute() { if (frFileList) frFileList->ChangeSort(2); }
// Column 3 is free size in the drives view and status elsewhere.
void TfMain::actSortByFreeSizeExecute() { if (frFileList) frFileList->ChangeSort(3); }
void TfMain::actSortByStatusExecute() { if (frFileList) frFileList->ChangeSort(3); }
// Column 4 is file system in the drives view and modified date elsewhere.
void TfMain::actSortByFileSystemExecute() { if (frFileList) frFileList->ChangeSort(4); }
void TfMain::actSortByModifiedExecute() { if (frFileList) frFileList->ChangeSort(4); }
void TfMain::actSortByCreatedExecute() { if (frFileList) frFileList->ChangeSort(5); }

// Stores 1 for ascending and -1 for descending, then re-sorts the list. The menu checks follow
// even when there is no file list.
void TfMain::SetSortDirection(int revers) {
  if (frFileList != nullptr) {
    frFileList->FilesSortRevers = revers;
    frFileList->AlphaSort(true, -1);
  }
  SortDirectionChanged(revers == 1);
}
void TfMain::actSortAscendingExecute() { SetSortDirection(1); }
void TfMain::actSortDescendingExecute() { SetSortDirection(-1); }

// Each filter action flips its own flag and then applies the whole filter.
void TfMain::actFilterExistingExecute() { FileFilter.Existing = !FileFilter.Existing; ApplyFileFilter(); }
void TfMain::actFilterDeletedExecute() { FileFilter.Deleted = !FileFilter.Deleted; ApplyFileFilter(); }
// Clears all type flags while keeping the existing and deleted choices.
void TfMain::actFilterAllFilesExecute() {
  const bool existing = FileFilter.Existing, deleted = FileFilter.Deleted;
  FileFilter = TFileFilter{};
  FileFilter.Existing = existing;
  FileFilter.Deleted = deleted;
  ApplyFileFilter();
}
void TfMain::actFilterArchiveExecute() { FileFilter.Archive = !FileFilter.Archive; ApplyFileFilter(); }
void TfMain::actFilterAudioExecute() { FileFilter.Audio = !FileFilter.Audio; ApplyFileFilter(); }
void TfMain::actFilterDatabaseExecute() { FileFilter.Database = !FileFilter.Database; ApplyFileFilter(); }
void TfMain::actFilterDocumentExecute() { FileFilter.Document = !FileFilter.Document; ApplyFileFilter(); }
void TfMain::actFilterImageExecute() { FileFilter.Image = !FileFilter.Image; ApplyFileFilter(); }
void TfMain::actFilterVideoExecute() { FileFilter.Video = !FileFilter.Video; ApplyFileFilter(); }

// The bar toggles: the action's checked state (already flipped by the trigger) decides.
void TfMain::actFindFileBarExecute() { SetToolBarShown("actFindFileBar", tbFindFile, Action("actFindFileBar")->isChecked()); }
// The image bar follows its action's new check, as the find-file bar does.
void TfMain::actImageBarExecute() { SetToolBarShown("actImageBar", tbImage, Action("actImageBar")->isChecked()); }
// Goes through SetWhereBarShown so the choice is also stored in the settings.
void TfMain::actWhereBarExecute() { SetWhereBarShown(Action("actWhereBar")->isChecked()); }

// The pane's visibility is set before its content changes.
void TfMain::actPreviewExecute() {
  FShowPreview = !FShowPreview;
  LayoutRightPanels();
  auto* pane = qobject_cast<TfrPreview*>(Frame(TMainFrame::mfPreview));
  if (FShowPreview) {
    // A file sent from the recovery list stays; otherwise the file list's selection fills the pane.
    if (OnChangePreview && !(pane != nullptr && pane->IsRecoveryListPreview())) OnChangePreview();
  } else if (pane != nullptr) {
    pane->ClearPreview();
  }
}

// A toggle: each call flips the recovery list's visibility, and LayoutRightPanels then resizes the
// right side.
void TfMain::actRecoveryListExecute() {
  FShowRecoveryList = !FShowRecoveryList;
  LayoutRightPanels();
}

void TfMain::actRefreshExecute() {
  // FRefreshing blocks a second refresh from starting while one is still running.
  if (FRefreshing) return;
  if (ViewCategory == TViewCategory::vcSearchResults) {
    // In search results the search is run again instead of reloading folders.
    ChangeSearchingStatus(false);
    if (MainDialogs().RunFileSearch) MainDialogs().RunFileSearch();
    UpdateDiskMapAfterCommand(true, -1);
    return;
  }
  FRefreshing = true;
  setUpdatesEnabled(false);
  // The selected item is remembered and chosen again after the folders reload. Painting stays off
  // during the reload, and both it and the flag are restored even if the reload fails.
  Guarded([&] {
    const int selected = frFileList != nullptr ? frFileList->GetSelected() : -1;
    FoldersChange(true);
    if (selected >= 0 && frFileList != nullptr) frFileList->SelectItem(selected);
  });
  setUpdatesEnabled(true);
  FRefreshing = false;
  UpdateDiskMapAfterCommand(true, -1);
}

// ---- Handlers: service and help ----

void TfMain::actRaidConstructorExecute() { RunRaidMaster(-1); }

namespace {

// The drive a partition dialog works on: the selected drive in the drives view (-1 for none), else the
// current drive.
int PartitionDialogDrive(const TfMain& window) {
  // In the drives view the first selected item's drive is used, or -1 with nothing selected; in
  // other views, the current drive.
  if (ViewCategory != TViewCategory::vcDrives) return Drives.Current;
  const std::vector<int64_t> items = SelectedItems(window);
  return items.empty() ? -1 : DriveOf(items.front());
}

// Drives of the selected items (drives view) or the current drive, each passing `keep`.
std::vector<int32_t> CommandDrives(const TfMain& window, bool (TDrives::*keep)(int32_t) const) {
  std::vector<int32_t> out;
  if (ViewCategory == TViewCategory::vcDrives) {
    for (int64_t n : SelectedItems(window)) {
      const int d = DriveOf(n);
      if ((Drives.*keep)(d) && std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
    }
  } else if ((Drives.*keep)(Drives.Current)) {
    out.push_back(Drives.Current);
  }
  return out;
}

}  // namespace

// The dialog returns a drive number. A valid number selects that drive under the computer node.
// Find updates the disk map whatever the result and refreshes the list when it returns no drive,
// while create updates the map with the new drive selected. FUpdating stays set until EndUpdating,
// after any failure too.
void TfMain::RunPartitionDialog(int drive, bool find) {
  const TMainDialogs& d = MainDialogs();
  const auto& dialog = find ? d.ShowFindPartitions : d.ShowCreateVirtualPartition;
  if (!dialog) return;
  FUpdating = true;
  Guarded([&] {
    int result = -1;
    WithClockPaused(*this, [&] { result = dialog(drive); });
    if (find) UpdateDiskMapAfterCommand(true, -1);
    if (!Drives.IsWrongNumber(result)) {
      SelectComputerNode(-1);
      if (frFileList != nullptr) frFileList->SelectDrive(result);
      if (!find) UpdateDiskMapAfterCommand(true, result);
    } else if (find) {
      RefreshFileListAndSelect(-1);
    }
  });
  EndUpdating();
}

void TfMain::actFindPartitionsExecute() { RunPartitionDialog(PartitionDialogDrive(*this), true); }
void TfMain::actCreateVirtualPartitionExecute() { RunPartitionDialog(PartitionDialogDrive(*this), false); }

void TfMain::actFoldersFindPartitionsExecute() {
  const int data = SelectedNodeData(*this);
  // The drive is taken from the selected tree node; a grouping node does nothing.
  if (ValidFile(data)) RunPartitionDialog(DriveOf(data), true);
}

void TfMain::actFoldersCreateVirtualPartitionExecute() {
  const int data = SelectedNodeData(*this);
  // As with finding, the node's drive is used; a grouping node does nothing.
  if (ValidFile(data)) RunPartitionDialog(DriveOf(data), false);
}

void TfMain::actCloseDiskExecute() {
  // Only drives that can be closed are collected; with none, nothing happens.
  const std::vector<int32_t> drives = CommandDrives(*this, &TDrives::CanCloseDisk);
  if (drives.empty()) return;
  // Painting stays off while the disks close, and comes back on even if closing fails.
  setUpdatesEnabled(false);
  Guarded([&] { Drives.CloseDisks(drives); });
  setUpdatesEnabled(true);
}

void TfMain::actFoldersCloseDiskExecute() {
  const int data = SelectedNodeData(*this);
  // Closes the drive of the selected tree node, if that drive can be closed.
  if (!ValidFile(data) || !Drives.CanCloseDisk(DriveOf(data))) return;
  Drives.CloseDisks({DriveOf(data)});
}

void TfMain::actUnmountImageExecute() {
  // Only mounted drives are unmounted.
  const std::vector<int32_t> drives = CommandDrives(*this, &TDrives::IsMounted);
  if (!drives.empty()) Drives.CloseDisks(drives);
}

// In the drives view, the drives of all selected items with a valid drive; otherwise the current
// drive.
void TfMain::actCreateImageExecute() {
  if (!MainDialogs().ShowSaveImage) return;
  std::vector<int> drives;
  if (ViewCategory == TViewCategory::vcDrives) {
    for (int64_t n : SelectedItems(*this))
      if (!Drives.IsWrongNumber(DriveOf(n))) drives.push_back(DriveOf(n));
  } else if (!Drives.IsWrongNumber(Drives.Current)) {
    drives.push_back(Drives.Current);
  }
  if (drives.empty()) return;
  WithClockPaused(*this, [&] { MainDialogs().ShowSaveImage(drives); });
}

void TfMain::actFoldersCreateImageExecute() {
  const int data = SelectedNodeData(*this);
  // Saves an image of the drive that holds the selected tree node.
  if (!MainDialogs().ShowSaveImage || !ValidFile(data) || Drives.IsWrongNumber(DriveOf(data))) return;
  WithClockPaused(*this, [&] { MainDialogs().ShowSaveImage({DriveOf(data)}); });
}

void TfMain::actMountImageExecute() {
  if (!MainDialogs().ShowMountImage) return;
  std::vector<std::string> names;
  WithClockPaused(*this, [&] { names = MainDialogs().ShowMountImage(); });
  // An empty list of names, such as a cancelled dialog, mounts nothing.
  if (names.empty()) return;
  SetBusyCursor(true);
  FUpdating = true;
  setUpdatesEnabled(false);
  Guarded([&] {
    // Only a successful mount selects a drive: the last one in the list, under the computer node.
    // The cursor, painting and updating state are restored afterwards, also on failure.
    if (!Mount(Drives, names)) return;
    SelectComputerNode(-1);
    if (frFileList != nullptr) frFileList->SelectDrive(Drives.Count() - 1);
    UpdateDiskMapAfterCommand(true, -1);
  });
  setUpdatesEnabled(true);
  EndUpdating();
  SetBusyCursor(false);
}

void TfMain::actFoldersMountImageExecute() { actMountImageExecute(); }

void TfMain::actAddCustomFolderExecute() {
  const QString path = BrowseForFolder(this);
  if (path.isEmpty()) return;
  const int index = AddCustomFolderByPath(path.toStdString());
  // Stops when the folder was not added, or while CanAnalyse is set; in that case the folder stays
  // added but is not shown.
  if (index < 0 || static_cast<size_t>(index) >= Folders.CustomFolders.size() || CanAnalyse) return;
  ITreeView* tree = FolderTreeView();
  TTreeNode group = Folders.GetRootGroupNode(ndCustomFolders);
  if (tree == nullptr || group == nullptr) return;
  // If the custom folders group is already selected, the list is refreshed; otherwise the group is
  // selected and scrolled into view.
  if (tree->Selected() == group) {
    RefreshFileListAndSelect(-1);
  } else {
    tree->SetSelected(group);
    if (QTreeWidgetItem* item = TQtTreeView::Item(group)) tvFolders->scrollToItem(item);
  }
  PumpEvents();
  // The index is checked again, since processing the events may change the custom folders.
  if (frFileList != nullptr && static_cast<size_t>(index) < Folders.CustomFolders.size()) {
    frFileList->SelectItem(Folders.CustomFolders[static_cast<size_t>(index)].FileIndex);
    frFileList->SetFocusEx();
  }
}

void TfMain::actSettingsExecute() {
  if (!MainDialogs().ShowSettings) return;
  bool changed = false;
  WithClockPaused(*this, [&] { changed = MainDialogs().ShowSettings(); });
  // Changed settings refresh the preview through OnChangePreview, when one is set.
  if (changed && OnChangePreview) OnChangePreview();
}

void TfMain::actHelpExecute() { ShowHelpTopic(std::string()); }
void TfMain::actFeedbackExecute() { ShellOpen(GetSupportURL()); }

void TfMain::actCommunityExecute() {
  if (MainDialogs().ShowCommunity) WithClockPaused(*this, [&] { MainDialogs().ShowCommunity(); });
}

void TfMain::actAboutExecute() {
  if (MainDialogs().ShowAbout) WithClockPaused(*this, [&] { MainDialogs().ShowAbout(); });
}

void TfMain::actWhereExecute() {
  if (!MainDialogs().ShowWhere) return;
  TWhereCallbacks callbacks;
  callbacks.GetLostAndFound = [] { return WhereGetLostAndFound(); };
  callbacks.GetFullAnalyse = [] { return WhereGetFullAnalyse(); };
  callbacks.GetDeepAnalyse = [] { return WhereGetDeepAnalyse(); };
  // The guide offers file search only while the find action is enabled and no data search is
  // running.
  callbacks.GetFindFile = [this] { return Action("actFindFile")->isEnabled() && !CanSearchData; };
  TWhereType answer = TWhereType::wtFolders;
  WithClockPaused(*this, [&] { answer = MainDialogs().ShowWhere(callbacks); });
  // The guide may have changed the setting behind the bar.
  SetWhereBarShown(Settings.Main.WhereBar);
  switch (answer) {
    case TWhereType::wtLostAndFound: SelectLostAndFoundNode(); break;
    case TWhereType::wtFullAnalyse:
      // Passes whether the window is busy analysing or saving, and a callback that analyses a file
      // with its last flag set.
      ReopenFullAnalysis(CanAnalyse || CanSaveFiles,
                         [this](int file) { Analyse(file, true, true, false, nullptr, true); });
      break;
    case TWhereType::wtDeepAnalyse: SelectDeepAnalysisNode(); break;
    case TWhereType::wtFindFile: actFindFileExecute(); break;
    case TWhereType::wtFolders: break;
  }
}

// ---- Handlers: engineer tools and the tree ----

void TfMain::actEngineerRaidWriteBlocksExecute() {
  // The parent of the write-test submenu; its items act.
}

void TfMain::actEngineerRaidReadBlocksExecute() {
  // The drive of the single selected item, or -1 when none or several are selected.
  if (!MainDialogs().RaidReadBlocks) return;
  const std::vector<int64_t> items = SelectedItems(*this);
  MainDialogs().RaidReadBlocks(items.size() == 1 ? DriveOf(items.front()) : -1);
}

void TfMain::actEngineerRaidsInfoExecute() {
  if (MainDialogs().RaidShowInfo) MainDialogs().RaidShowInfo();
}

// Toggles the selected node's expanded state; nodes without children are left alone.
void TfMain::actExpandExecute() {
  ITreeView* tree = FolderTreeView();
  TTreeNode node = tree != nullptr ? tree->Selected() : nullptr;
  if (node == nullptr || tree->ChildCount(node) == 0) return;
  tree->SetExpanded(node, !tree->Expanded(node));
}
