// The status bar's description of the selection in the main window: the window's state is read into a
// snapshot (the engine's lists, the folder tree, the file list) and described; the file list and the folder
// tree ask for it after every change of selection.
#include <QItemSelectionModel>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/file_paths.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/system_info.h"
#include "engine/core/view_category.h"
#include "engine/raid/raid.h"
#include "foundation/ui/progress.h"
#include "ui/main/dialogs/find_criteria.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/folder_tree.h"
#include "ui/main/folder_tree_view.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/file_list_model.h"
#include "ui/main/frames/status_bar.h"
#include "ui/main/frames/status_description.h"
#include "ui/main/guarded.h"
#include "ui/main/main_window.h"
#include "ui/main/status_hint.h"

namespace {

TStatusDrive DriveFacts(int number) {
  TStatusDrive d;
  if (Drives.IsWrongNumber(number)) return d;
  TDriveInfo* info = &Drives.List[static_cast<size_t>(number)];
  d.Caption = info->Caption;
  d.TypeCaption = Drives.GetDriveTypeCaption(number);
  d.Physical = Drives.IsPhysical(number);
  d.Volume = !d.Physical;
  d.Raid = Drives.IsRaid(number);
  d.Size = Drives.GetSize(number, false);
  d.FreeSize = info->aFreeSize;
  d.Serial = info->Serial;
  d.SectorsCount = info->SectorsCount;
  d.BytesPerSector = Drives.GetBytesPerSector(number);
  d.FirstSector = info->FirstSector;
  if (!d.Physical) d.SystemName = Drives.GetSystemNameBySystem(number, true);
  d.MountPath = TDrives::GetMountPath(info);
  if (d.Raid) {
    const TRaidInfo& r = info->RaidInfo;
    d.RaidType = Raid.GetType(r.RaidType, true, true);
    if (Raid.HasBlockOrders(r.RaidType)) d.RaidBlockOrder = Raid.GetBlockOrderForProperties(r.RaidType, r.BlockOrder);
    if (Raid.HasBlockSizes(r.RaidType)) d.RaidBlockSize = Raid.GetBlockSize(r, true);
    if (Raid.HasDisksInGroup(r.RaidType)) d.RaidDisksInGroup = r.DisksInGroup;
    if (Raid.HasRotateParity(r.RaidType)) d.RaidRotateParity = r.RotateParity;
    if (r.Status != TRaidStatus::rsUnknown) d.RaidStatus = Raid.GetStatus(r.Status);
  }
  return d;
}

// The parent folder's path in the tree, for a search result.
std::string LocationOf(const TFile& file) {
  for (const TFolder& folder : Folders.List) {
    if (folder.TN == nullptr || Files.IsWrongNumber(folder.Id)) continue;
    const TFileInfo& parent = Files.List[static_cast<size_t>(folder.Id)].FileInfo;
    if (parent.FirstCluster == file.ParentCluster && parent.aDriveNumber == file.FileInfo.aDriveNumber)
      return GetTreeNodePath(Folders, folder.TN, false);
  }
  return {};
}

TStatusFile FileFacts(int number, bool withLocation) {
  TStatusFile f;
  if (Files.IsWrongNumber(number)) return f;
  const TFile& file = Files.List[static_cast<size_t>(number)];
  const TFileInfo& i = file.FileInfo;
  f.Name = i.strName;
  f.Folder = i.blnFolder;
  f.Deleted = i.blnDeleted;
  f.DiskIcon = i.IconIndex >= 0 && (i.IconIndex == SystemIcons().DiskNormal || i.IconIndex == SystemIcons().DiskDeleted);
  f.RootDir = TFiles::IsRootDir(i);
  f.DriveNumber = i.aDriveNumber;
  f.Modified = i.TimeStamp.dtModified;
  f.Created = i.TimeStamp.dtCreated;
  f.Size = i.aSize;
  if (!f.Folder && !f.DiskIcon) f.TypeName = Files.GetType(i.strName);
  if (withLocation) f.Location = LocationOf(file);
  return f;
}

TStatusSnapshot TakeStatusSnapshot(TfMain& window) {
  TStatusSnapshot s;
  s.Recovering = CanSaveFiles;
  s.Analysing = CanAnalyse;
  s.ProgressShowing = IsProgressShowing();
  s.View = ViewCategory == TViewCategory::vcSearchResults ? TStatusView::SearchResults
           : ViewCategory == TViewCategory::vcSubDrives   ? TStatusView::SubDrives
                                                          : TStatusView::Other;
  s.SearchText = GetFindText();
  s.CurrentDrive = DriveFacts(Drives.Current);
  s.FoundCount = Files.FoundCount;
  TfrFileList* list = window.frFileList;
  s.ListCount = list ? list->Model()->rowCount() : 0;
  s.SelectedCount = list ? list->SelectedCount() : 0;
  if (const ITreeView* tree = window.FolderTreeView(); tree != nullptr && tree->Selected() != nullptr) {
    TTreeNode node = tree->Selected();
    const int data = tree->Data(node);
    s.NodeCaption = tree->Caption(node);
    s.NodeDeletedFolder = tree->ImageIndex(node) == SystemIcons().FolderDeleted;
    if (data == ndMyComputer) {
      s.Node = TStatusNode::Computer;
      s.Computer = {SystemInfo.sComputerName, SystemInfo.sUserName, SystemInfo.sOSName, SystemInfo.sCPUName,
                    static_cast<int64_t>(SystemInfo.iRamSize)};
    } else if (data == ndCustomFolders) {
      s.Node = TStatusNode::CustomFolders;
      s.NodeChildCount = tree->ChildCount(node);
    } else if (data < 0) {
      s.Node = TStatusNode::Group;
      s.NodeChildCount = tree->ChildCount(node);
    } else if (Files.IsRootDir(data)) {
      s.Node = TStatusNode::Drive;
      s.NodeDrive = DriveFacts(Drives.Current);
    } else {
      s.Node = TStatusNode::File;
      s.NodeFile = FileFacts(data, s.View == TStatusView::SearchResults);
    }
  }
  const bool search = s.View == TStatusView::SearchResults;
  s.SelectedFiles = [list, search] {
    std::vector<TStatusFile> out;
    if (list) for (int64_t n : list->GetSelectedFiles()) out.push_back(FileFacts(static_cast<int>(n), search));
    return out;
  };
  s.SelectedDrives = [list] {
    std::vector<TStatusDrive> out;
    if (!list) return out;
    for (int64_t n : list->GetSelectedFiles()) {
      if (Files.IsWrongNumber(static_cast<int>(n))) continue;
      out.push_back(DriveFacts(Files.List[static_cast<size_t>(n)].FileInfo.aDriveNumber));
    }
    return out;
  };
  return s;
}

}  // namespace

void ChangeStatusHint(TfMain& window) {
  if (window.frStatusBar == nullptr) return;
  Guarded([&] { ApplyStatusRows(*window.frStatusBar, DescribeSelection(TakeStatusSnapshot(window))); });
}

namespace {

void ConnectStatusHint(TfMain& window) {
  QPointer<TfMain> main(&window);
  auto hint = [main] {
    if (main) ChangeStatusHint(*main);
  };
  if (window.frFileList != nullptr) window.frFileList->Host.ChangeHint = hint;
  if (window.FolderTreeControl != nullptr) window.FolderTreeControl->Host.ChangeHint = hint;
  // A new tree node or new list content without a change of the list's selection (the computer node,
  // a group, a folder with nothing selected in it) is described too: once, after the list settled. As
  // with the list's own selection changes, a running analysis or recovery keeps its description.
  auto* settled = new QTimer(&window);
  settled->setObjectName("tmrStatusHintSettled");
  settled->setSingleShot(true);
  settled->setInterval(0);
  QObject::connect(settled, &QTimer::timeout, &window, [hint] {
    if (ViewCategory == TViewCategory::vcSearchResults || (!CanAnalyse && !CanSaveFiles && !CanSearchData)) hint();
  });
  auto later = [settled] { settled->start(); };
  if (window.frFileList != nullptr && window.frFileList->Model() != nullptr) {
    QAbstractItemModel* model = window.frFileList->Model();
    QObject::connect(model, &QAbstractItemModel::modelReset, settled, later);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, settled, later);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, settled, later);
  }
  if (window.tvFolders != nullptr)
    QObject::connect(window.tvFolders, &QTreeWidget::currentItemChanged, settled, later);
  // Every 400 ms: a new description when an analysis or a recovery started or ended, and, while a drive
  // is analysed, the found-files counter rewritten in place (the rest of the grid stays as it is).
  auto* timer = new QTimer(&window);
  timer->setObjectName("tmrStatusHint");
  timer->setInterval(400);
  QObject::connect(timer, &QTimer::timeout, &window, [main, analysing = false, recovering = false]() mutable {
    if (!main || main->frStatusBar == nullptr) return;
    Guarded([&] {
      if (analysing != CanAnalyse || recovering != CanSaveFiles) {
        analysing = CanAnalyse;
        recovering = CanSaveFiles;
        ChangeStatusHint(*main);
        return;
      }
      if (CanAnalyse && !CanSaveFiles && ViewCategory != TViewCategory::vcSearchResults && !IsProgressShowing() &&
          main->frStatusBar->ItemsCount() > 1) {
        const TStatusRow row = FoundFilesRow(Files.FoundCount);
        main->frStatusBar->ReplaceInfo(1, QString::fromStdString(row.Caption), {}, 0, 0);
      }
    });
  });
  timer->start();
}

const bool kRegistered = [] {
  RegisterMainWindowConnector([](TfMain& window) { Guarded([&] { ConnectStatusHint(window); }); });
  return true;
}();
}  // namespace
