// The main window's analyse command and its three status switches, the launcher of the analysis wizard
// and the callbacks lent to it, and the status bar's place in the window with its hooks.
#include <QApplication>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include "engine/core/analysis.h"
#include "engine/carving/carving.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/view_category.h"
#include "foundation/language.h"
#include "foundation/ui/list_view.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/system_icons.h"
#include "platform/qt/launcher_entry.h"
#include "platform/taskbar_progress.h"
#include "ui/main/analyse_command.h"
#include "ui/main/folder_tree_view.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/status_bar.h"
#include "ui/main/frames/status_description.h"
#include "ui/main/guarded.h"
#include "ui/main/main_window.h"
#include "ui/main/status_hint.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/deep_analyse_message.h"
#include "ui/main/wizard/file_types_logic.h"
#include "ui/main/wizard/master_choose_drive.h"
#include "ui/main/wizard/raid_params.h"
#include "ui/preview/preview_pane.h"

// Written back by the check box of the RAID notice in Analyse; once true the notice is skipped for
// every later RAID drive.
bool RaidNoticeOff = false;
// Called by RunRaidMaster with the drive number; while empty, RunRaidMaster only pauses the timer
// and updates the actions.
std::function<void(int driveNumber)> OnShowRaidMaster;

namespace {

// May be null; every caller checks before use.
ITreeView* Tree() { return Folders.TreeView(); }

// Calls the folders hook with false, and does nothing when no hook is set.
void Refresh() {
  if (MainWindowHooks().FoldersChange) MainWindowHooks().FoldersChange(false);
}

// Runs during static initialisation, before any window exists. The status hooks therefore fall
// back to setting the global flags directly while fMain is null.
[[maybe_unused]] const bool kRegistered = [] {
  RegisterMainFrame(TMainFrame::mfStatusBar, [](TfMain& window) -> QWidget* {
    auto* bar = new TfrStatusBar();
    window.frStatusBar = bar;
    return bar;
  });
  RegisterMainWindowConnector([](TfMain& window) { window.ConnectAnalyseCommand(); });
  TMainWindowHooks& h = MainWindowHooks();
  h.RunStartupWizard = [](TfMain& window) { window.RunAnalyseMaster(nullptr, false); };
  h.IsAnalyseMasterShowing = [] { return IsAnalyseMasterShowing(); };
  h.ChangeAnalysingStatus = [](int drive, bool status) {
    if (fMain) fMain->ChangeAnalysingStatus(drive, status);
    else CanAnalyse = status;
  };
  h.ChangeRecoveringStatus = [](bool status) {
    if (fMain) fMain->ChangeRecoveringStatus(status);
    else CanSaveFiles = status;
  };
  h.ChangeSearchingStatus = [](bool status) { CanSearchData = status; };
  // Opening a path analyses the drives on its way like any other open.
  h.Analyse = [](TTreeNode node) {
    // A call without window, node or tree is ignored; otherwise the node's file number is analysed
    // with no reopen, no selecting and no expanding.
    if (!fMain || !node || !Tree()) return;
    fMain->Analyse(Tree()->Data(node), false, false, false, node, false);
  };
  return true;
}();

}  // namespace

// The progress and pause callbacks capture the bar pointer directly. Only the language hook, which
// is kept in a list, holds a QPointer.
void TfMain::ConnectAnalyseCommand() {
  Guarded([&] {
    if (frStatusBar) {
      TfrStatusBar* bar = frStatusBar;
      OnAnalyseProgressChanged = [bar](double p) { bar->SetAnalyseProgress(p); };
      OnTimePause = [bar] { bar->TimePause(); };
      OnTimeContinue = [bar] { bar->TimeContinue(); };
      // Stop Analyse: the scan loops end at their next look at the flag.
      bar->OnStopAnalyse = [] { CanAnalyse = false; };
      bar->ChangeLanguage();
      // The hook list outlives the window.
      MainWindowHooks().LanguageChanged.push_back([guarded = QPointer<TfrStatusBar>(bar)] {
        if (guarded) guarded->ChangeLanguage();
      });
      bar->OnThumbnailsAbort = [](QObject*) {
        if (MainWindowHooks().AbortThumbnails) MainWindowHooks().AbortThumbnails();
      };
      if (frFileList) {
        frFileList->OnThumbnailStart = [bar] { bar->ThumbnailStart(); };
        frFileList->OnThumbnailStop = [bar] { bar->ThumbnailStop(); };
        frFileList->OnThumbnailProgress = [bar](double p) { bar->ThumbnailProgress(p); };
      }
    }
    // The analysis wizard's drive page preselects what the window shows selected.
    OnGetChooseDriveSelection = [this] {
      TChooseDriveSelection selection;
      selection.ListShowsDrives = ViewCategory == TViewCategory::vcDrives;
      if (frFileList)
        for (int64_t file : frFileList->GetSelectedFiles()) selection.SelectedListData.push_back(static_cast<int>(file));
      if (ITreeView* tv = Tree())
        if (TTreeNode selected = tv->Selected()) selection.SelectedTreeData = tv->Data(selected);
      return selection;
    };
    OnTaskbarProgressState = [](uint8_t state) { TaskbarProgress().SetState(state); };
    OnTaskbarProgressValue = [](int value) { TaskbarProgress().SetValue(value); };
    InstallLauncherEntrySender("kestrova.desktop");
    // The wizard's drive list follows the drive list; wrapped once every connector has set its handlers.
    QTimer::singleShot(0, this, [] {
      // The handler found now runs first and the wizard is told after it; an empty handler is
      // skipped rather than called.
      auto added = Drives.OnAdded;
      Drives.OnAdded = [added](int32_t n) {
        if (added) added(n);
        AnalyseMasterDriveAdded(n);
      };
      auto deleted = Drives.OnDeleted;
      Drives.OnDeleted = [deleted](int32_t n) {
        if (deleted) deleted(n);
        AnalyseMasterDriveDeleted(n);
      };
    });
  });
}

void TfMain::TimePause() {
  if (frStatusBar) frStatusBar->TimePause();
}

void TfMain::TimeContinue() {
  if (frStatusBar) frStatusBar->TimeContinue();
}

// Any exception from the wizard counts as a failed run. After the wizard closes, the status bar
// regains the progress hook, or the hook is cleared without a bar.
bool TfMain::RunAnalyseMaster(TTreeNode node, bool selectFullAnalyse) {
  bool result = false;
  TAnalyseChosenObject chosen;
  try {
    result = ShowAnalyseMaster(
        node, chosen, [this](const std::string& path) { return AddCustomFolderByPath(path); },
        [this] { WizardSelectMyComputer(); }, selectFullAnalyse);
  } catch (...) {
    result = false;
  }
  // The progress page had the progress hook while it ran.
  if (frStatusBar) {
    TfrStatusBar* bar = frStatusBar;
    OnAnalyseProgressChanged = [bar](double p) { bar->SetAnalyseProgress(p); };
  } else {
    OnAnalyseProgressChanged = nullptr;
  }
  Guarded([&] {
    ITreeView* tv = Tree();
    // Only a run started without a node moves the tree: to the chosen drive's root, which is
    // expanded, or to the chosen custom folder. A custom folder number outside CustomFolders is
    // ignored.
    if (result && !node && tv) {
      TTreeNode target = nullptr;
      if (chosen.aType == TAnalyseChosenType::actDrive) {
        target = Folders.GetRootNode(chosen.DriveNumber);
        if (target) tv->SetExpanded(target, true);
      } else if (chosen.CustomFolderNumber >= 0 &&
                 static_cast<size_t>(chosen.CustomFolderNumber) < Folders.CustomFolders.size()) {
        target = Folders.CustomFolders[static_cast<size_t>(chosen.CustomFolderNumber)].TN;
      }
      if (target) {
        tv->SetSelected(target);
        if (QTreeWidgetItem* item = TQtTreeView::Item(target)) tvFolders->scrollToItem(item);
      }
    }
    if (result) Refresh();
    // Runs whether the wizard succeeded or was cancelled, so the commands match the flags the run
    // left behind.
    CheckActionsEnabled();
  });
  return result;
}

void TfMain::RunRaidMaster(int driveNumber) {
  // The elapsed-time display is held for the whole RAID wizard.
  TimePause();
  Guarded([&] {
    // The RAID wizard plugs in here when it exists.
    if (OnShowRaidMaster) OnShowRaidMaster(driveNumber);
    CheckActionsEnabled();
  });
  TimeContinue();
}

void TfMain::Analyse(int fileIndex, bool isReopen, bool canSelectNode, bool canExpandNode, TTreeNode node,
                     bool canSelectFullAnalyse) {
  Guarded([&] {
    ITreeView* tv = Tree();
    if (!tv) return;
    // 1. The node.
    if (!node) {
      if (TTreeNode selected = tv->Selected())
        for (TTreeNode c = tv->FirstChild(selected); c && !node; c = tv->NextSibling(c))
          if (tv->Data(c) == fileIndex) node = c;
      if (!node) node = Folders.NodeOfFile(fileIndex);
    }
    if (!node) return;
    // 2. A folder of the file list.
    if (Files.IsWrongNumber(fileIndex) || !Files.List[static_cast<size_t>(fileIndex)].FileInfo.blnFolder) return;
    // 3. Its drive.
    const int drive = Files.List[static_cast<size_t>(fileIndex)].FileInfo.aDriveNumber;
    // 4. Analysed before: only shown.
    if (!isReopen && !Folders.NodeCanBeAnalysed(node)) {
      // Only a node with a parent and non-negative data is selected and filled; a top-level or
      // group node just shows the where bar.
      if (tv->Parent(node) && tv->Data(node) >= 0) {
        if (canSelectNode) tv->SetSelected(node);
        Folders.FillNodes(node, true);
      }
      ShowWhereBar(true);
      return;
    }
    // 5. A floppy without its medium.
    if (Drives.IsFloppy(drive) && !Drives.IsDiskIn(drive, true)) return;
    // 6. A RAID whose parameters are not all known goes to the RAID wizard.
    if (Drives.IsRaid(drive) && HasUndetectedRaidFields(Drives.List[static_cast<size_t>(drive)].RaidInfo)) {
      TimePause();
      // The check box writes its state into RaidNoticeOff, so ticking it stops the notice for
      // later drives.
      if (!RaidNoticeOff)
        ShowMessageWithCheckBox(QString::fromStdString(lang::Message[5]), QString::fromStdString(lang::e_Message[17]),
                                mbIconInformation, mbOK, RaidNoticeOff, false);
      TimeContinue();
      RunRaidMaster(drive);
      return;
    }
    // 7. The deep-analysis folder: the deep scan of the drive with the chosen file types.
    if (Files.IsDeepAnalyse(fileIndex)) {
      // The notice runs its own event loop, in which the drive can be analysed again or go away.
      const TTreeNodeWatch watch(tvFolders, node);
      TimePause();
      const bool confirmed = ShowDeepAnalyseMessage();
      TimeContinue();
      if (!confirmed) return;
      // After the notice the node is taken from the watch, or looked up again. The file must still
      // be a deep-analysis folder, or the scan does not start.
      node = watch.Node() ? watch.Node() : Folders.NodeOfFile(fileIndex);
      if (!node || Files.IsWrongNumber(fileIndex) || !Files.IsDeepAnalyse(fileIndex)) return;
      Folders.DeleteNil(node);
      tv->SetSelected(node);
      // The analysing status brackets the scan. The file-type filter is set only for its duration,
      // and exceptions are swallowed so both are always reset.
      ChangeAnalysingStatus(drive, true);
      AllFS.OnCanFileBeAdded = [this](const std::string& ext) { return DeepAnalyseCanFileBeAdded(ext); };
      try {
        DeepAnalyseDrive(drive);
      } catch (...) {
      }
      AllFS.OnCanFileBeAdded = nullptr;
      ChangeAnalysingStatus(drive, false);
      ShowWhereBar(true);
      return;
    }
    // 8. Everything else through the analysis wizard. The wizard's analysis rebuilds the drive's branch.
    const TTreeNodeWatch watch(tvFolders, node);
    if (RunAnalyseMaster(node, canSelectFullAnalyse)) {
      node = watch.Node() ? watch.Node() : Folders.NodeOfFile(fileIndex);
      if (!node) {
        ShowWhereBar(true);
        return;
      }
      // An already selected node is refreshed in place; otherwise selecting it (when allowed)
      // shows its new branch.
      if (tv->Selected() == node)
        Refresh();
      else if (canSelectNode)
        tv->SetSelected(node);
      if (canExpandNode) tv->SetExpanded(node, true);
    }
    ShowWhereBar(true);
  });
}

// Starting resets both found counters; stopping refreshes the view. The status bar, icon and hint
// are left alone while the wizard shows. processEvents then handles pending events, so the changes
// can paint even when a scan runs on this thread.
void TfMain::ChangeAnalysingStatus(int driveNumber, bool status) {
  Guarded([&] {
    CanAnalyse = status;
    if (status) {
      Files.FoundCount = 0;
      Folders.FoundCount = 0;
    } else if (!IsMasterShowing()) {
      actRefreshExecute();
    }
    if (!IsMasterShowing() && frStatusBar) {
      if (CanAnalyse) {
        // An invalid drive number gives icon -1.
        const int icon =
            Drives.IsWrongNumber(driveNumber) ? -1 : Drives.List[static_cast<size_t>(driveNumber)].DriveIcon;
        frStatusBar->StartAnalyse(icon);
      } else {
        frStatusBar->StopAnalyse();
      }
    }
    CheckActionsEnabled();
    if (!IsMasterShowing()) {
      UpdateStatusIcon();
      ChangeStatusHint(*this);
    }
    if (!IsMasterShowing() && !CanAnalyse && !CanSearchData) PreviewImageToStatusBar();
  });
  QApplication::processEvents();
}

void TfMain::ChangeRecoveringStatus(bool status) {
  Guarded([&] {
    // While the wizard shows, this returns before anything changes, so CanSaveFiles keeps its old
    // value.
    if (IsMasterShowing()) return;
    CanSaveFiles = status;
    if (CanSaveFiles && frStatusBar && !Drives.IsWrongNumber(Drives.Current))
      frStatusBar->ChangeIcon(Drives.List[static_cast<size_t>(Drives.Current)].DriveIcon);
    CheckActionsEnabled();
    UpdateStatusIcon();
    ChangeStatusHint(*this);
    if (!CanSaveFiles && !CanSearchData) PreviewImageToStatusBar();
  });
  QApplication::processEvents();
}

// The picture the preview shows goes to the status bar (its resolution) once the run that held it back ended.
void TfMain::PreviewImageToStatusBar() {
  // The frame may be missing or of another type, in which case the cast gives null and nothing is
  // sent.
  auto* pane = qobject_cast<TfrPreview*>(Frame(TMainFrame::mfPreview));
  if (pane != nullptr && frStatusBar != nullptr && pane->IsPreviewedImage()) frStatusBar->ImageReceived(pane->GetImage());
}

void TfMain::ChangeSearchingStatus(bool status) { CanSearchData = status; }

void TfMain::UpdateStatusIcon() {
  Guarded([&] {
    // The icon follows the selection only while no analysis or recovery runs; those runs set their
    // own drive icon.
    if (CanAnalyse || CanSaveFiles || !frStatusBar) return;
    int64_t selectedItems = 0;
    int itemImage = -1;
    if (frFileList != nullptr && frFileList->ListView() != nullptr && frFileList->ListView()->selectionModel()) {
      selectedItems = frFileList->SelectedCount();
      // The item image is read only for a single selected row; a row without an image role gives
      // -1.
      if (const int row = frFileList->SingleSelectedRow(); row >= 0) {
        const QVariant image = frFileList->Model()->index(row, 0).data(ImageIndexRole);
        itemImage = image.isValid() ? image.toInt() : -1;
      }
    }
    int nodeImage = -1;
    if (ITreeView* tv = Tree())
      if (TTreeNode selected = tv->Selected()) nodeImage = tv->ImageIndex(selected);
    frStatusBar->ChangeIcon(StatusIconIndex(ViewCategory == TViewCategory::vcSearchResults, SystemIcons().Search,
                                            selectedItems, itemImage, nodeImage));
  });
  QApplication::processEvents();
}

// Returns -1 for an empty path, a missing custom-folders group or any exception; otherwise the
// result of AddCustomFolder.
int TfMain::AddCustomFolderByPath(const std::string& path) {
  try {
    if (path.empty()) return -1;
    TTreeNode group = Folders.GetRootGroupNode(ndCustomFolders);
    if (!group) return -1;
    return Folders.AddCustomFolder(group, path, std::string(), -1);
  } catch (...) {
    return -1;
  }
}

void TfMain::WizardSelectMyComputer() {
  Guarded([&] {
    if (MainWindowHooks().SelectComputerNode) MainWindowHooks().SelectComputerNode(nullptr);
  });
}

// An exception counts as accepting the file, so a failing check does not exclude files from the
// deep scan.
bool TfMain::DeepAnalyseCanFileBeAdded(const std::string& ext) {
  try {
    return CanDeepAnalyseFileBeAdded(ext);
  } catch (...) {
    return true;
  }
}
