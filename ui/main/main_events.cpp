// What the main window does on the engine's events, how it fills the file list for the node selected in
// the folder tree, and the timers that defer work: the re-entry of the folder change, the content refresh
// during a deep scan and device arrival. The file list frame and the folder-tree control plug into the
// window from here.
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/view_category.h"
#include "engine/raid/raid.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/ui/list_view.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/progress.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/frames/status_description.h"
#include "ui/main/device_arrival.h"
#include "ui/main/folder_tree.h"
#include "ui/main/folder_tree_view.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/guarded.h"
#include "ui/main/main_dialogs.h"
#include "ui/main/main_window.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/preview_main.h"

namespace {

// Starts the timer only when it is idle, because QTimer::start on a running timer restarts its
// interval. A burst of calls therefore keeps the first deadline: ten added files within the 10 s
// refresh interval still give one refresh, 10 s after the first.
void Enable(QTimer* timer) {
  if (timer && !timer->isActive()) timer->start();
}

bool ValidFile(int n) { return !Files.IsWrongNumber(n); }
// Gives -1 for a number the file list rejects, so callers can compare it with a drive number
// without checking validity first.
int DriveOfFile(int n) { return ValidFile(n) ? Files.List[static_cast<size_t>(n)].FileInfo.aDriveNumber : -1; }

bool AskOkCancel(const std::string& text) {
  return ShowMessageBox(QString::fromStdString(text), mbIconQuestion, mbOKCancel) == idOK;
}

// Goes through the window hook when one is set; without it only the global flag changes, and the
// drive number is not used.
void SetAnalysing(int drive, bool on) {
  if (MainWindowHooks().ChangeAnalysingStatus) MainWindowHooks().ChangeAnalysingStatus(drive, on);
  else CanAnalyse = on;
}

void SetSearching(bool on) {
  if (MainWindowHooks().ChangeSearchingStatus) MainWindowHooks().ChangeSearchingStatus(on);
  else CanSearchData = on;
}

// Counts of the drives listed per drive group, for the group headers.
std::vector<std::pair<int, int>> DriveGroupCounts() {
  // Each entry pairs a view group with the number of drives in it, kept in first-seen order by the
  // linear search. Root dirs on drives in groups 2, 2, 5 give {(2,2),(5,1)}. Sub-drives and hidden
  // drives are not counted.
  std::vector<std::pair<int, int>> counts;
  for (size_t n = 0; n < Files.List.size(); ++n) {
    const TFileInfo& f = Files.List[n].FileInfo;
    if (!TFiles::IsRootDir(f) || Drives.IsWrongNumber(f.aDriveNumber) || Drives.IsSubDrive(f.aDriveNumber) ||
        Drives.IsHidden(f.aDriveNumber))
      continue;
    const int group = Drives.GetViewGroup(f.aDriveNumber);
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == group; });
    if (it == counts.end()) counts.emplace_back(group, 1);
    else ++it->second;
  }
  return counts;
}

// The file-list slot of the main window holds the file list frame.
const bool kFileListRegistered = [] {
  // Runs at static initialisation. The factory stores the frame in window.frFileList before
  // returning it, so ConnectFileList, registered just below, finds it there.
  RegisterMainFrame(TMainFrame::mfFileList, [](TfMain& window) -> QWidget* {
    auto* list = new TfrFileList(&window);
    window.frFileList = list;
    return list;
  });
  RegisterMainWindowConnector([](TfMain& window) { window.ConnectFileList(); });
  return true;
}();

// The preview engine that makes the file list's thumbnails and the details of the Properties dialog: the
// preview pane's once it is there, else a hidden one of the window's own.
TfrPreview_main* PreviewEngineOf(TfMain& window) {
  // Looks the pane up by object name. A hidden engine made here is parented to the window, so Qt
  // deletes it with the window.
  auto* engine = window.findChild<TfrPreview_main*>("frPreview_main");
  if (engine == nullptr) {
    engine = new TfrPreview_main(&window);
    engine->hide();
  }
  return engine;
}

}  // namespace

// ---- Wiring ----

void TfMain::ConnectFileList() {
  // 50 ms between re-entry checks. With the 20-tick limit in tmrtvFoldersChangedTimer, a running
  // fill is given up after about 1 s.
  tmrtvFoldersChanged = new QTimer(this);
  tmrtvFoldersChanged->setInterval(50);
  tmrContentAnalyseRefresh = new QTimer(this);
  // 10000 ms: the deferred content refresh during a deep scan, armed by FilesAdded.
  tmrContentAnalyseRefresh->setInterval(10000);
  connect(tmrtvFoldersChanged, &QTimer::timeout, this, [this] { tmrtvFoldersChangedTimer(); });
  connect(tmrContentAnalyseRefresh, &QTimer::timeout, this, [this] { tmrContentAnalyseRefreshTimer(); });

  Drives.OnAdded = [this](int32_t n) { DrivesAdded(n); };
  Drives.OnDeleted = [this](int32_t n) { DrivesDeleted(n); };
  Drives.OnShowMounted = [this](int32_t n) { DrivesShowMounted(n); };
  Drives.OnChangedToPhysical = [this](int32_t n) { DrivesChangedToPhysical(n); };
  Files.OnAdded = [this](int n) { FilesAdded(n); };
  Raid.OnBeforeAddRaids = [this] { BeforeAddRaids(); };
  Raid.OnRaidsAdded = [this](int32_t n) { RaidsAdded(n); };
  Folders.OnShowAnalyseProgress = [this](int n) { RunAnalyseWithProgress(n); };
  // The handler already installed is kept and called after FSelectedFolder is cleared, so no later
  // fill reads a deleted node.
  auto previousNodeDeleted = Folders.OnBeforeNodeDeleted;
  Folders.OnBeforeNodeDeleted = [this, previousNodeDeleted](TTreeNode node) {
    if (node == FSelectedFolder) FSelectedFolder = nullptr;
    if (previousNodeDeleted) previousNodeDeleted(node);
  };

  TMainWindowHooks& hooks = MainWindowHooks();
  // These hooks go through the global fMain and check it for null, so they do nothing when no main
  // window exists.
  hooks.FoldersChange = [](bool showError) {
    if (fMain) fMain->FoldersChange(showError);
  };
  hooks.SelectComputerNode = [](TTreeNode node) {
    // A null node becomes -1, which SelectComputerNode reads as keeping the file list's current
    // selection.
    if (fMain && fMain->FolderTreeView()) fMain->SelectComputerNode(node ? fMain->FolderTreeView()->Data(node) : -1);
  };
  hooks.SetFocusToFileList = [] {
    if (fMain) fMain->SetFocusToFileList();
  };
  hooks.AbortThumbnails = [] {
    if (fMain && fMain->frFileList) fMain->frFileList->AbortThumbnails();
  };

  if (TQtTreeView* tree = FolderTreeView()) {
    // The tree sorts with FolderTreeCompare, and a negative result means a comes before b.
    tree->SetSortOrder([tree](TTreeNode a, TTreeNode b) { return FolderTreeCompare(*tree, a, b) < 0; });
    FolderTreeControl = new TFolderTreeControl(tvFolders, tree, this);
    TFolderTreeControl::THost& host = FolderTreeControl->Host;
    host.FoldersChange = [this](bool showError) { FoldersChange(showError); };
    host.Analyse = [this](int data, bool isReopen, bool canSelectNode, bool canExpandNode, TTreeNode node,
                          bool canSelectFullAnalyse) {
      // Groups hold drives, which are analysed one by one when they are opened.
      if (!node || data < 0) return;
      Analyse(data, isReopen, canSelectNode, canExpandNode, node, canSelectFullAnalyse);
    };
    // Answering OK means the running analysis should stop.
    host.AskStopAnalysis = [] { return AskOkCancel(LanguageText("Message", 2)); };
    host.ChangeAnalysingStatus = [](int drive, bool on) { SetAnalysing(drive, on); };
    host.ChangeSearchingStatus = [](bool on) { SetSearching(on); };
    host.RefreshFileListAndSelect = [this](int data) { RefreshFileListAndSelect(data); };
    host.IsCustomFoldersNodeSelected = [this] { return IsCustomFoldersNodeSelected(); };
    host.Action = [this](const char* name) { return Action(name); };
  }
  // The cursor is restored only when an override is set, so a false without a matching true
  // changes nothing.
  Folders.OnSetBusyCursor = [](bool busy) {
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
  };
  hooks.CheckActionsEnabled = [] {
    if (fMain) fMain->CheckActionsEnabled();
  };

  if (TfrFileList* list = frFileList) {
    list->ViewStyle = -1;
    list->OnGetFileFilter = [this] { return FileFilter; };
    list->OnCanShowAddCustomFolder = [this] { return IsCustomFoldersNodeSelected(); };
    list->OnViewCategoryChanged = [this](TViewCategory category) { ViewCategoryChanged(category); };
    // The QPointer turns null if the preview engine is destroyed. The lambdas then report no
    // thumbnail and empty details instead of touching a deleted object.
    QPointer<TfrPreview_main> preview(PreviewEngineOf(*this));
    list->OnGetThumbnail = [preview](int n, bool& aborted) {
      // Cleared before every request, so a stale abort flag from an earlier call is never
      // returned.
      aborted = false;
      return preview && PaneGetThumbnail(PreviewLink, preview->Thumbnails(), n, aborted);
    };
    list->OnThumbnailAbort = [preview] {
      if (preview) preview->Thumbnails().AbortThumbnail();
    };
    OnGetPreviewDetails = [preview](TDetails& details, int n) {
      details = preview ? preview->Thumbnails().GetDetails(n) : TDetails{};
    };
    list->Host.Refreshing = [this] { return FRefreshing; };
    list->Host.CanBeTerminated = [this] { return FCanBeTerminated; };
    list->Host.RefreshFileListAndSelect = [this](int n) { RefreshFileListAndSelect(n); };
    list->Host.Action = [this](const char* name) { return Action(name); };
    list->Host.CheckActionsEnabled = [this] { CheckActionsEnabled(); };
    list->Host.CheckSortActionBySortIndex = [this](int index) { CheckSortActionBySortIndex(index); };
    list->Host.SortDirectionChanged = [this](bool ascending) { SortDirectionChanged(ascending); };
    list->Host.ViewStyleChanged = [this](int style) { ViewStyleChanged(style); };
    list->Host.CategoryActionsChanged = [this](bool driveGroup) { CategoryActionsChanged(driveGroup); };
    list->Host.EngineerRaidWriteBlocksMenu = [](QMenu* parent) {
      if (MainDialogs().RaidWriteBlocksCreateMenu) MainDialogs().RaidWriteBlocksCreateMenu(parent);
    };
    list->Host.ChangePreview = [] {
      if (OnChangePreview) OnChangePreview();
    };
    list->Host.ChangeSearchingStatus = [](bool on) { SetSearching(on); };
    Files.OnRefreshFileList = [list] { list->OnRefreshFileList(); };
  }

  // New devices are handed to Drives.DeviceInserted, with CanAnalyse read at arrival time. The
  // udev source is parented to the window and goes with it.
  DeviceArrival = new TDeviceArrival([] { return CanAnalyse; }, [] { Drives.DeviceInserted(); }, this);
  auto* arrivals = new TUdevDeviceArrivals;
  arrivals->setParent(this);
  DeviceArrival->Watch(*arrivals);
}

// ---- Drive and file events ----

void TfMain::DrivesAdded(int n) {
  Guarded([&] {
    // Hidden drives and numbers the drive list rejects get no node. The disk map is redrawn only
    // outside loading and updating, and not for sub-drives.
    if (Drives.IsWrongNumber(n) || Drives.IsHidden(n)) return;
    if (!FLoading && !FUpdating && !Drives.IsUpdating && !Drives.IsSubDrive(n) && MainWindowHooks().UpdateDiskMap)
      MainWindowHooks().UpdateDiskMap(false, -1);
    ITreeView* tree = FolderTreeView();
    if (!tree) return;
    const TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
    // An empty tree means this is the first drive, so the custom folders root and its default
    // folders are created ahead of it.
    if (!tree->First()) {
      TTreeNode custom = Folders.AddCustomFoldersRoot();
      Folders.AddDefaultCustomFolders(custom);
      SystemIcons().UpdateFolderList();
      if (custom) tree->SetExpanded(custom, true);
    }
    TTreeNode group = nullptr;
    TTreeNode parent = nullptr;
    // The first matching kind decides the place, in this order: sub-drive under its parent drive,
    // RAID volume, RAID physical, mounted, found, then other volumes and physical drives. A volume
    // the system did not report goes with the found partitions. A drive of none of these kinds
    // gets no node.
    if (Drives.IsSubDrive(n)) parent = Folders.GetSubDriveParentNode(n);
    else if (Drives.IsRaidVolume(n)) group = Folders.AddRaidVolumes();
    else if (Drives.IsRaidPhysical(n)) group = Folders.AddRaidPhysicalDrives();
    else if (Drives.IsMounted(n)) group = Folders.AddMountedPartitions();
    else if (Drives.IsFound(n) || (Drives.IsVolume(n) && d.ReceivedType != TReceivedType::rtBySystem &&
                                   d.ReceivedType != TReceivedType::rtBySystemAndMBR))
      group = Folders.AddFoundPartitions();
    else if (Drives.IsVolume(n)) group = Folders.AddMyComputer();
    else if (Drives.IsPhysical(n)) group = Folders.AddPhysicalDrives();
    if (group) parent = group;
    TTreeNode added = parent ? Folders.AddParent(d.Caption, n, fcRootDir, d.DriveIcon, parent) : nullptr;
    if (group) tree->SetExpanded(group, true);
    // Reacts only when a node was really added under a group while no update is held back. While
    // the wizard shows, only the list is refreshed. Otherwise a new mounted drive is selected in
    // the computer list, while others only bring the computer node forward.
    if (!FUpdating && group && added) {
      const int groupId = tree->Data(group);
      const bool wizard = IsMasterShowing();
      if (groupId == ndMounted) {
        if (wizard) RefreshFileListAndSelect(-1);
        else SelectComputerNode(tree->Data(added));
      } else if (groupId == ndFound) {
        if (wizard) RefreshFileListAndSelect(-1);
        else SelectComputerNode(-1);
      } else if (!FLoading) {
        if (CanAnalyse || wizard) RefreshFileListAndSelect(-1);
        else SelectComputerNode(-1);
      }
    }
  });
}

void TfMain::DrivesChangedToPhysical(int n) {
  Guarded([&] {
    TTreeNode root = Folders.GetDriveRootNode(n);
    // Only a drive that has a root node that can still be analysed is moved under the physical
    // drives group.
    if (!root || !Folders.NodeCanBeAnalysed(root) || Drives.IsWrongNumber(n)) return;
    const TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
    TTreeNode group = Folders.AddPhysicalDrives();
    Folders.UpdateParent(d.Caption, n, d.DriveIcon, group);
    if (FolderTreeView() && group) FolderTreeView()->SetExpanded(group, true);
  });
}

void TfMain::DrivesDeleted(int n) {
  Guarded([&] {
    // Skipped while the drive list is updating.
    if (Drives.IsUpdating) return;
    if (!FLoading && MainWindowHooks().UpdateDiskMap) MainWindowHooks().UpdateDiskMap(false, -1);
    ITreeView* tree = FolderTreeView();
    // Without a tree selection the computer node is shown. In the drives view the list is
    // refilled, keeping the selected drive if it is still listed.
    if (!tree || !tree->Selected()) SelectComputerNode(-1);
    else if (ViewCategory == TViewCategory::vcDrives && frFileList)
      RefreshFileListAndSelect(frFileList->GetSelected());
    if (frFileList) frFileList->DriveDeleted(n);
  });
}

void TfMain::DrivesShowMounted(int n) {
  Guarded([&] {
    ITreeView* tree = FolderTreeView();
    if (!tree) return;
    // The first root folder of drive n that sits under a parent node is selected in the computer
    // list; the loop stops there.
    for (const TFolder& folder : Folders.List) {
      if (!ValidFile(folder.Id) || !folder.TN) continue;
      const TFileInfo& f = Files.List[static_cast<size_t>(folder.Id)].FileInfo;
      if (f.aDriveNumber != n || !TFiles::IsRootDir(f) || !tree->Parent(folder.TN)) continue;
      SelectComputerNode(tree->Data(folder.TN));
      return;
    }
  });
}

void TfMain::FilesAdded(int f) {
  Guarded([&] {
    // Only files from a deep scan matter, and only when the file view shows their folder. That
    // means the same drive, and the file's parent cluster equals the folder's first cluster.
    if (!ValidFile(f) || !Files.List[static_cast<size_t>(f)].FileInfo.aDeepAnalyse) return;
    ITreeView* tree = FolderTreeView();
    if (IsMasterShowing() || ViewCategory != TViewCategory::vcFiles || !tree || !tree->Selected() || !frFileList) return;
    const int shown = tree->Data(tree->Selected());
    if (!ValidFile(shown)) return;
    const TFile& folder = Files.List[static_cast<size_t>(shown)];
    const TFile& file = Files.List[static_cast<size_t>(f)];
    if (folder.FileInfo.aDriveNumber != file.FileInfo.aDriveNumber || file.ParentCluster != folder.FileInfo.FirstCluster)
      return;
    // The deep-analysis folder takes each file directly. Any other folder is refilled later in one
    // pass by the content timer.
    if (folder.FileInfo.FirstCluster == fcDeepAnalyse) frFileList->AddFileToList(f, true);
    else Enable(tmrContentAnalyseRefresh);
  });
}

void TfMain::BeforeAddRaids() {
  Guarded([&] {
    // FAddingRaids marks this cursor as the window's own, so RaidsAdded restores exactly this one.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FAddingRaids = true;
    FUpdating = true;
  });
}

void TfMain::RaidsAdded(int n) {
  Guarded([&] {
    EndUpdating();
    // Only the cursor this window set goes: AddRaids brackets its own busy cursor as well.
    if (FAddingRaids && QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
    FAddingRaids = false;
    // The drive list changed while updates were held back, so the map is rebuilt once for all arrays.
    if (MainWindowHooks().UpdateDiskMap) MainWindowHooks().UpdateDiskMap(true, -1);
    // While an analysis or a file save runs, the selection is left alone. Otherwise the new array
    // is selected in the computer list.
    if (CanAnalyse || CanSaveFiles) return;
    SelectComputerNode(-1);
    if (frFileList) frFileList->SelectDrive(n);
  });
}

void TfMain::RunAnalyseWithProgress(int n) {
  // The progress callback is swapped only for this run. Exceptions are swallowed so the previous
  // callback is always put back.
  auto previous = OnAnalyseProgressChanged;
  try {
    OnAnalyseProgressChanged = [](double position) { SetProgressPosition(position); };
    // Stored in a member because the run lambda reads it when ShowProgress starts the work.
    // Cancelling only clears CanAnalyse, which the analysis is left to notice.
    FAnalysingDriveNumber = n;
    ShowProgress(
        this, QString::fromStdString(LanguageText("AnalyseProgress", 0)), [this] { AnalyseDrive(FAnalysingDriveNumber); },
        [] { CanAnalyse = false; },
        [] { return QString::fromStdString(AnalyseProgressFoundText(Files.FoundCount)); });
  } catch (...) {
  }
  OnAnalyseProgressChanged = previous;
}

// ---- The file list for the selected node ----

void TfMain::FoldersChange(bool showErrorMessage) {
  // FFunctionWorking is cleared here too, so the next call after loading, updating, the progress
  // window or the wizard is not taken for a re-entry.
  if (FLoading || Drives.IsUpdating || IsProgressShowing() || IsMasterShowing()) {
    FFunctionWorking = false;
    return;
  }
  // The history learns the place at once, also when the fill itself has to wait.
  UpdateNavigationPath();
  UpdateBreadcrumbPath();
  if (FFunctionWorking) {
    // A fill runs further down the stack: ask it to stop and come back once it has.
    FCanBeTerminated = true;
    // The new wait starts from zero, so it gets the full 20 ticks.
    foldersChangedWaits_ = 0;
    Enable(tmrtvFoldersChanged);
    return;
  }
  FFunctionWorking = true;
  FCanBeTerminated = false;
  // Clears FFunctionWorking on every way out, including the early returns and an exception
  // swallowed below.
  struct TDone {
    TfMain* window;
    ~TDone() { window->FFunctionWorking = false; }
  } done{this};
  try {
    ITreeView* tree = FolderTreeView();
    TfrFileList* list = frFileList;
    if (!tree || !list) return;
    TTreeNode node = tree->Selected();
    if (!node) CheckActionsEnabled();
    if (node) {
      const int data = tree->Data(node);
      // The question comes up only when an analysis runs and the new node is a group (data < 0) or
      // lies on another drive. Cancelling resumes the timing and reselects the old folder with
      // tree signals blocked, so the reselection does not start another change.
      if (showErrorMessage && !IsMasterShowing() && CanAnalyse && (data < 0 || DriveOfFile(data) != Drives.Current)) {
        if (OnTimePause) OnTimePause();
        const bool stop = AskOkCancel(LanguageText("Message", 2));
        if (!stop) {
          if (OnTimeContinue) OnTimeContinue();
          if (FSelectedFolder) {
            const QSignalBlocker quiet(tvFolders);
            tree->SetSelected(FSelectedFolder);
          }
          return;
        }
        SetAnalysing(Drives.Current, false);
        PumpEvents();
      }
      if (CanSearchData) {
        SetSearching(false);
        PumpEvents();
      }
      if (data >= 0 && ValidFile(data)) Drives.Current = DriveOfFile(data);
      // Re-read because the events pumped above may have changed the selection.
      node = tree->Selected();
    }
    if (node) {
      PumpEvents();
      // A newer change that arrived while events were pumped sets FCanBeTerminated. This fill then
      // stops and leaves the work to the re-entry timer.
      if (FCanBeTerminated) return;
      int previous = -1;
      if (node != FSelectedFolder) {
        // The data of the folder left behind is passed to the fill as previous. While updating it
        // stays -1.
        if (!FUpdating && FSelectedFolder) previous = tree->Data(FSelectedFolder);
        FSelectedFolder = node;
      }
      PumpEvents();
      if (FCanBeTerminated || !FSelectedFolder) return;
      node = FSelectedFolder;
      const int d = tree->Data(node);
      // A pending deep-scan refresh is dropped because the list is about to be refilled anyway.
      tmrContentAnalyseRefresh->stop();
      list->EndDragEx();
      list->BeginUpdateEx();
      list->Clear();
      // The custom folders root lists its folders. Group nodes (data < 0) list drives under group
      // headers. The root of a drive with sub-drives lists the sub-drives. Any other node lists
      // its files, flagged when its icon is the deleted-folder one.
      if (d == ndCustomFolders) {
        list->ChangeViewCategory(TViewCategory::vcFiles);
        list->AddCustomFoldersToList();
      } else if (d < 0) {
        list->ChangeViewCategory(TViewCategory::vcDrives);
        UpdateDriveGroupHeaders(list->ListView(), DriveGroupCounts());
        list->AddDrivesToList(previous);
      } else if (Files.IsRootDir(d) && Drives.HasSubDrives(DriveOfFile(d))) {
        list->ChangeViewCategory(TViewCategory::vcSubDrives);
        list->AddSubDrivesToList(d, previous);
      } else {
        list->ChangeViewCategory(TViewCategory::vcFiles);
        list->AddFilesToList(d, previous, tree->ImageIndex(node) == SystemIcons().FolderDeleted);
      }
      list->EndUpdateEx();
      PumpEvents();
      // Returning here skips the action and preview update; the re-entered change does them.
      if (FCanBeTerminated) return;
    }
    CheckActionsEnabled();
    if (OnChangePreview) OnChangePreview();
  } catch (...) {
  }
}

void TfMain::tmrtvFoldersChangedTimer() {
  Guarded([&] {
    ++foldersChangedWaits_;
    // Trace: a fill that ends at tick 3 lets tick 3 run the change again. One that is still
    // running at tick 21 is forced off, and the change runs anyway.
    if (foldersChangedWaits_ > 20) FFunctionWorking = false;  // the running fill is given up after about 1 s
    else if (FFunctionWorking) return;                       // wait for the next tick
    tmrtvFoldersChanged->stop();
    FoldersChange(true);
  });
}

void TfMain::tmrContentAnalyseRefreshTimer() {
  // Stopped before refreshing, so each tick gives a single refresh until FilesAdded arms the timer
  // again.
  tmrContentAnalyseRefresh->stop();
  Guarded([&] {
    actRefreshExecute();
  });
}

// ---- Shared routines of the file list ----

void TfMain::SelectComputerNode(int data) {
  Guarded([&] {
    ITreeView* tree = FolderTreeView();
    TTreeNode computer = Folders.GetRootGroupNode(ndMyComputer);
    if (!tree || !computer) return;
    // -1 keeps the item the file list has selected now.
    if (data < 0 && frFileList) data = frFileList->GetSelected();
    // Selecting the node that is already selected changes nothing, so the list is refilled
    // directly, without the analysis question.
    if (tree->Selected() == computer) {
      FoldersChange(false);
    } else {
      tree->SetSelected(computer);
      if (QTreeWidgetItem* item = TQtTreeView::Item(computer)) tvFolders->scrollToItem(item);
    }
    PumpEvents();
    // The item is selected and focused only if the refilled list contains it.
    if (data >= 0 && frFileList && frFileList->Model()->rowCount() > 0 &&
        frFileList->Model()->RowOfFile(data) >= 0) {
      frFileList->SelectItem(data);
      SetFocusToFileList();
    }
  });
}

void TfMain::RefreshFileListAndSelect(int data) {
  Guarded([&] {
    // false: refilling never asks to stop a running analysis.
    FoldersChange(false);
    PumpEvents();
    if (data >= 0 && frFileList && frFileList->Model()->RowOfFile(data) >= 0) {
      frFileList->SelectItem(data);
      SetFocusToFileList();
    }
  });
}

void TfMain::SetFocusToFileList() {
  Guarded([&] {
    // When the file list is hidden, focus goes to the disk manager frame if that is visible.
    if (frFileList && frFileList->isVisible()) frFileList->SetFocusEx();
    else if (QWidget* map = Frame(TMainFrame::mfDiskManager); map && map->isVisible()) map->setFocus();
  });
}

void TfMain::ApplyFileFilter() {
  Guarded([&] {
    ApplyFileFilterState();
    // The selection is read before the refresh, because the refresh with -1 may lose it. It is put
    // back once events have been pumped.
    const int selected = frFileList ? frFileList->GetSelected() : -1;
    RefreshFileListAndSelect(-1);
    PumpEvents();
    if (frFileList) frFileList->SelectItem(selected);
  });
}

void TfMain::tbtnViewClick() {
  if (frFileList) frFileList->SetNextViewStyle();
}
