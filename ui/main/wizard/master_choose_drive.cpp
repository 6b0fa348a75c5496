/*
 * Builds the wizard page that lists custom folders and drives under bold group rows and reports
 * the entry the user picks. Each row keeps its number, its group and a group-row flag in item data
 * roles. Group 3 holds custom folders, whose numbers index Folders.CustomFolders; in the other
 * groups numbers index Drives.List. PrepareInfo fills the list, preselects from
 * OnGetChooseDriveSelection and ends with UpdateActions, which enables the popup commands and
 * tells OnSetNextEnabled whether an entry is selected. FUpdating is raised around rebuilds so that
 * selection changes made by the code do not run UpdateActions.
 */
#include "ui/main/wizard/master_choose_drive.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "foundation/format.h"
#include "foundation/ui/folder_picker.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/main_dialogs.h"
#include "ui/main/wizard/master_texts.h"
#include "ui/main/wizard/raid_params.h"

using mastertext::Q;

std::function<TChooseDriveSelection()> OnGetChooseDriveSelection;

namespace {
// Item data roles, all stored on column 0: the entry's number, its group number, and whether the
// row is a group header.
constexpr int kRoleNumber = Qt::UserRole;
constexpr int kRoleGroup = Qt::UserRole + 1;
constexpr int kRoleIsGroup = Qt::UserRole + 2;

// A null item counts as not a group row.
bool IsGroupItem(const QTreeWidgetItem* item) { return item && item->data(0, kRoleIsGroup).toBool(); }

// A negative icon index yields an empty icon.
QIcon SharedIcon(int index) {
  if (index < 0) return {};
  return QIcon(QPixmap::fromImage(frGeneral().ilFiles16.Image(index)));
}

// Header title for each group number in kChooseDriveGroups; any other number gets an empty title.
std::string GroupTitle(int group) {
  switch (group) {
    case 3: return lang::e_General[10];
    case 1: return lang::e_Raid[1];
    case 2: return lang::e_Raid[0];
    case 4: return lang::e_Drives[0];
    case 5: return lang::e_Drives[4];
    case 6: return lang::e_Drives[2];
    case 7: return lang::e_Drives[1];
    case 8: return lang::e_Drives[3];
    default: return {};
  }
}

// A custom folder's key carries only its shown text. A number outside Drives.List leaves
// ValidDrive false, which CompareDriveEntries treats as equal to anything. Otherwise the flags,
// letter and caption come from the drive list.
TDriveSortKey SortKeyOf(const QTreeWidgetItem* item) {
  TDriveSortKey key;
  const int n = item->data(0, kRoleNumber).toInt();
  key.IsCustomFolder = item->data(0, kRoleGroup).toInt() == 3;
  key.Caption = item->text(0).toStdString();
  if (key.IsCustomFolder) return key;
  key.ValidDrive = !Drives.IsWrongNumber(n);
  if (!key.ValidDrive) return key;
  const TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
  key.IsVolume = Drives.IsVolume(n);
  key.IsMounted = Drives.IsMounted(n);
  key.IsFound = Drives.IsFound(n);
  key.IsRemovableOrFloppy = Drives.IsRemovable(n) || Drives.IsFloppy(n);
  key.Letter = d.DriveLetter;
  key.Caption = d.Caption;
  return key;
}
}  // namespace

TfrmMasterChooseDrive::TfrmMasterChooseDrive(QWidget* parent) : QWidget(parent) {
  // Raised while the widgets are built so that early selection signals do not reach UpdateActions.
  FUpdating = true;
  setObjectName("frmMasterChooseDrive");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  lvMain = new QTreeWidget(this);
  lvMain->setObjectName("lvMain");
  lvMain->setColumnCount(5);
  lvMain->setRootIsDecorated(false);
  lvMain->setItemsExpandable(false);
  lvMain->setSelectionMode(QAbstractItemView::SingleSelection);
  lvMain->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvMain->setContextMenuPolicy(Qt::CustomContextMenu);
  lvMain->setIconSize(QSize(16, 16));
  // Header clicks do nothing; row order comes only from SortItems.
  lvMain->header()->setSectionsClickable(false);
  const int widths[] = {200, 160, 90, 90, 110};
  for (int i = 0; i < 5; ++i) lvMain->setColumnWidth(i, widths[i]);
  col->addWidget(lvMain, 1);
  auto* pnButtons = new QWidget(this);
  pnButtons->setFixedHeight(16);
  auto* row = new QHBoxLayout(pnButtons);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  lblOptions = new QLabel("Options", pnButtons);
  lblOptions->setCursor(Qt::PointingHandCursor);
  QFont f = lblOptions->font();
  f.setUnderline(true);
  lblOptions->setFont(f);
  lblOptions->setStyleSheet("color: palette(link);");
  // The label acts as a link: clicks on it reach eventFilter, which opens the popup.
  lblOptions->installEventFilter(this);
  row->addWidget(lblOptions);
  col->addWidget(pnButtons);

  pmMain = new QMenu(this);
  actCreateImage = new QAction("Create Image", this);
  actMountImage = new QAction("Mount Image", this);
  actFindPartitions = new QAction("Find Partitions", this);
  actCreateVirtualPartition = new QAction("Create Virtual Partition", this);
  actCloseDisk = new QAction("Close Disk", this);
  actAddCustomFolder = new QAction("Add Custom Folder", this);
  pmMain->addAction(actCreateImage);
  pmMain->addAction(actMountImage);
  pmMain->addSeparator();
  pmMain->addAction(actFindPartitions);
  pmMain->addAction(actCreateVirtualPartition);
  pmMain->addAction(actCloseDisk);
  pmMain->addSeparator();
  pmMain->addAction(actAddCustomFolder);
  connect(actFindPartitions, &QAction::triggered, this, [this] { FindPartitionsExecute(); });
  connect(actCreateVirtualPartition, &QAction::triggered, this, [this] { CreateVirtualPartitionExecute(); });
  connect(actCreateImage, &QAction::triggered, this, [this] { CreateImageExecute(); });
  connect(actMountImage, &QAction::triggered, this, [this] { MountImageExecute(); });
  connect(actCloseDisk, &QAction::triggered, this, [this] { CloseDiskExecute(); });
  connect(actAddCustomFolder, &QAction::triggered, this, [this] { AddCustomFolderExecute(); });

  connect(lvMain, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { pmMain->exec(lvMain->viewport()->mapToGlobal(p)); });
  connect(lvMain, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (!FUpdating) UpdateActions();
  });
  connect(lvMain, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    // Only a double click on the selected entry goes on.
    if (IsSelected() && item && !IsGroupItem(item) && item->isSelected() && OnNextClick) OnNextClick(this);
  });

  // One header row per group, in display order. With only the enabled flag it cannot be selected,
  // and it spans every column; empty groups are hidden later.
  for (int g : kChooseDriveGroups) {
    auto* item = new QTreeWidgetItem(lvMain);
    item->setData(0, kRoleIsGroup, true);
    item->setData(0, kRoleGroup, g);
    item->setFlags(Qt::ItemIsEnabled);
    item->setFirstColumnSpanned(true);
    QFont bold = item->font(0);
    bold.setBold(true);
    item->setFont(0, bold);
    item->setExpanded(true);
  }
  FUpdating = false;
}

// Linear search over the header rows; returns nullptr for a group number that has no row.
QTreeWidgetItem* TfrmMasterChooseDrive::GroupItem(int group) const {
  for (int i = 0; i < lvMain->topLevelItemCount(); ++i)
    if (lvMain->topLevelItem(i)->data(0, kRoleGroup).toInt() == group) return lvMain->topLevelItem(i);
  return nullptr;
}

void TfrmMasterChooseDrive::ApplyTexts() {
  actFindPartitions->setText(Q(lang::Menu[11]));
  actCreateVirtualPartition->setText(Q(lang::Menu[72]));
  actCreateImage->setText(Q(lang::Menu[52]));
  actMountImage->setText(Q(lang::Menu[54]));
  actCloseDisk->setText(Q(lang::e_Controls[34]));
  actAddCustomFolder->setText(Q(lang::e_Controls[33]));
  lblOptions->setText(Q(lang::e_Controls[32]));
  lvMain->setHeaderLabels({Q(lang::e_Files[11]), Q(lang::e_Files[12]), Q(lang::e_Files[13]), Q(lang::e_Drives[28]),
                           Q(lang::e_Drives[29])});
  lvMain->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  lvMain->headerItem()->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
}

// Out-of-range folder numbers are ignored; column 1 shows a fixed type text for every custom
// folder.
void TfrmMasterChooseDrive::AddCustomFolderItem(int n) {
  if (n < 0 || static_cast<size_t>(n) >= Folders.CustomFolders.size()) return;
  const TCustomFolder& cf = Folders.CustomFolders[static_cast<size_t>(n)];
  QTreeWidgetItem* group = GroupItem(3);
  if (!group) return;
  auto* item = new QTreeWidgetItem(group);
  item->setText(0, Q(cf.Caption));
  item->setIcon(0, SharedIcon(cf.IconIndex));
  item->setText(1, Q(lang::e_General[6]));
  item->setData(0, kRoleNumber, n);
  item->setData(0, kRoleGroup, 3);
}

// Invalid and hidden drives are skipped, as are RAID drives with undetected fields. A drive whose
// view group has no header row is dropped as well.
void TfrmMasterChooseDrive::AddDriveItem(int d) {
  if (Drives.IsWrongNumber(d) || Drives.IsHidden(d)) return;
  const TDriveInfo& info = Drives.List[static_cast<size_t>(d)];
  if (Drives.IsRaid(d) && HasUndetectedRaidFields(info.RaidInfo)) return;
  const int g = Drives.GetViewGroup(d);
  QTreeWidgetItem* group = GroupItem(g);
  if (!group) return;
  auto* item = new QTreeWidgetItem(group);
  item->setText(0, Q(info.Caption));
  item->setIcon(0, SharedIcon(info.DriveIcon));
  item->setData(0, kRoleNumber, d);
  item->setData(0, kRoleGroup, g);
  item->setText(1, Q(Drives.GetDriveTypeCaption(d)));
  const int64_t size = Drives.GetSize(d, false);
  // Size appears only when positive; free space only for volumes whose free size is known (not
  // negative).
  if (size > 0) item->setText(2, Q(FormatDiskSize(size)));
  if (Drives.IsVolume(d) && info.aFreeSize >= 0) item->setText(3, Q(FormatDiskSize(info.aFreeSize)));
  std::string fs;
  // File-system column: a floppy without a sector size is blank, a physical disk shows its
  // partition style, anything else shows its file-system name.
  if (Drives.IsFloppy(d))
    fs = info.BytesPerSector != 0 ? Drives.GetSystemNameBySystem(d, false) : std::string();
  else if (Drives.IsPhysical(d))
    fs = Drives.GetPhysicalPartitionStyle(d);
  else
    fs = Drives.GetSystemNameBySystem(d, false);
  item->setText(4, Q(fs));
  item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
  // The detail columns are drawn in the disabled text colour so the caption stands out.
  const QBrush grey = palette().brush(QPalette::Disabled, QPalette::Text);
  for (int c = 1; c < 5; ++c) item->setForeground(c, grey);
}

// Titles each group with its entry count, as in "title (3)", and hides groups that have no
// entries.
void TfrmMasterChooseDrive::UpdateDriveGroupHeaders() {
  for (int i = 0; i < lvMain->topLevelItemCount(); ++i) {
    QTreeWidgetItem* g = lvMain->topLevelItem(i);
    g->setText(0, QString("%1 (%2)").arg(Q(GroupTitle(g->data(0, kRoleGroup).toInt()))).arg(g->childCount()));
    g->setHidden(g->childCount() == 0);
    g->setExpanded(true);
  }
}

void TfrmMasterChooseDrive::SortItems() {
  lvMain->setUpdatesEnabled(false);
  // Saved and restored rather than cleared, because FillList calls this with FUpdating already
  // raised.
  const bool was = FUpdating;
  FUpdating = true;
  // Taking the entries out to reorder them drops the selection: keep it.
  QTreeWidgetItem* selected = nullptr;
  for (QTreeWidgetItem* s : lvMain->selectedItems())
    if (!IsGroupItem(s)) selected = s;
  for (int i = 0; i < lvMain->topLevelItemCount(); ++i) {
    QTreeWidgetItem* g = lvMain->topLevelItem(i);
    QList<QTreeWidgetItem*> kids = g->takeChildren();
    std::vector<std::pair<TDriveSortKey, QTreeWidgetItem*>> keyed;
    for (QTreeWidgetItem* k : kids) keyed.push_back({SortKeyOf(k), k});
    // A stable sort keeps the current order wherever CompareDriveEntries returns 0, for example
    // between invalid drives.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return CompareDriveEntries(a.first, b.first) < 0; });
    for (auto& [key, item] : keyed) g->addChild(item);
    g->setExpanded(true);
  }
  if (selected) SelectItem(selected);
  FUpdating = was;
  lvMain->setUpdatesEnabled(true);
}

// The header rows stay; only their children are deleted and rebuilt. Custom folders are added
// first, then every drive that is not a sub-drive.
void TfrmMasterChooseDrive::FillList() {
  const bool was = FUpdating;
  FUpdating = true;
  lvMain->setUpdatesEnabled(false);
  for (int i = 0; i < lvMain->topLevelItemCount(); ++i) qDeleteAll(lvMain->topLevelItem(i)->takeChildren());
  for (size_t n = 0; n < Folders.CustomFolders.size(); ++n) AddCustomFolderItem(static_cast<int>(n));
  for (int d = 0; d < Drives.Count(); ++d)
    if (!Drives.IsSubDrive(d)) AddDriveItem(d);
  // Counts are set before sorting, which moves rows only within their group.
  UpdateDriveGroupHeaders();
  // Re-enabled here because SortItems disables and re-enables updates itself.
  lvMain->setUpdatesEnabled(true);
  SortItems();
  FUpdating = was;
}

// For example, custom folder 0 becomes -1 and folder 2 becomes -3, while drive numbers stay zero
// or above, so the two kinds cannot collide.
std::vector<int> TfrmMasterChooseDrive::EntryData() const {
  std::vector<int> out;
  for (int i = 0; i < lvMain->topLevelItemCount(); ++i) {
    QTreeWidgetItem* g = lvMain->topLevelItem(i);
    const bool custom = g->data(0, kRoleGroup).toInt() == 3;
    for (int k = 0; k < g->childCount(); ++k) {
      const int n = g->child(k)->data(0, kRoleNumber).toInt();
      out.push_back(custom ? -1 - n : n);
    }
  }
  return out;
}

bool TfrmMasterChooseDrive::IsSelected() const {
  for (QTreeWidgetItem* item : lvMain->selectedItems())
    if (!IsGroupItem(item)) return true;
  return false;
}

// With no entry selected the result is a drive with number -1. For a custom folder, DriveNumber is
// the drive of the folder's file, or -1 when that file number is invalid.
TAnalyseChosenObject TfrmMasterChooseDrive::ChosenObject() const {
  TAnalyseChosenObject o;
  o.aType = TAnalyseChosenType::actDrive;
  o.DriveNumber = -1;
  QTreeWidgetItem* item = nullptr;
  for (QTreeWidgetItem* s : lvMain->selectedItems())
    if (!IsGroupItem(s)) item = s;
  if (!item) return o;
  const int n = item->data(0, kRoleNumber).toInt();
  if (item->data(0, kRoleGroup).toInt() == 3) {
    o.aType = TAnalyseChosenType::actCustomFolder;
    o.CustomFolderNumber = n;
    if (n >= 0 && static_cast<size_t>(n) < Folders.CustomFolders.size()) {
      const int fileIndex = Folders.CustomFolders[static_cast<size_t>(n)].FileIndex;
      if (!Files.IsWrongNumber(fileIndex)) o.DriveNumber = Files.List[static_cast<size_t>(fileIndex)].FileInfo.aDriveNumber;
    }
    return o;
  }
  o.DriveNumber = n;
  return o;
}

// Clears first so that only this row stays selected, then makes it current and scrolls it into
// view.
void TfrmMasterChooseDrive::SelectItem(QTreeWidgetItem* item) {
  if (!item) return;
  lvMain->clearSelection();
  lvMain->setCurrentItem(item);
  item->setSelected(true);
  lvMain->scrollToItem(item);
}

// Sub-drives have no rows of their own, so a sub-drive is mapped to its parent. The custom group
// is skipped because folder numbers can equal drive numbers. When no row matches, the selection is
// left as it was.
void TfrmMasterChooseDrive::SelectDriveItem(int drive) {
  const int parent = Drives.GetParentDriveForSubDrive(drive);
  if (!Drives.IsWrongNumber(parent)) drive = parent;
  for (int i = 0; i < lvMain->topLevelItemCount(); ++i) {
    QTreeWidgetItem* g = lvMain->topLevelItem(i);
    if (g->data(0, kRoleGroup).toInt() == 3) continue;
    for (int k = 0; k < g->childCount(); ++k)
      if (g->child(k)->data(0, kRoleNumber).toInt() == drive) return SelectItem(g->child(k));
  }
}

void TfrmMasterChooseDrive::SelectCustomFolderItem(int number) {
  QTreeWidgetItem* g = GroupItem(3);
  if (!g) return;
  for (int k = 0; k < g->childCount(); ++k)
    if (g->child(k)->data(0, kRoleNumber).toInt() == number) return SelectItem(g->child(k));
}

// Picks the first non-floppy volume in drive-list order, or the current drive when there is none.
void TfrmMasterChooseDrive::SelectFirstVolume() {
  for (int d = 0; d < Drives.Count(); ++d)
    if (Drives.IsVolume(d) && !Drives.IsFloppy(d)) return SelectDriveItem(d);
  SelectDriveItem(Drives.Current);
}

void TfrmMasterChooseDrive::UpdateActions() {
  try {
    const TAnalyseChosenObject o = ChosenObject();
    const bool haveDrives = Drives.Count() > 0;
    const bool isDrive = o.aType == TAnalyseChosenType::actDrive && !Drives.IsWrongNumber(o.DriveNumber);
    actAddCustomFolder->setEnabled(haveDrives);
    // Each command needs at least one drive and a set dialog callback.
    actCreateVirtualPartition->setEnabled(haveDrives && bool(MainDialogs().ShowCreateVirtualPartition));
    actFindPartitions->setEnabled(haveDrives && bool(MainDialogs().ShowFindPartitions));
    // Without a selection there is no drive to image: -1 must never reach the image wizard.
    actCreateImage->setEnabled(isDrive && !Drives.IsMounted(o.DriveNumber) && bool(MainDialogs().ShowSaveImage));
    // Mounting needs neither a selection nor any drives.
    actMountImage->setEnabled(bool(MainDialogs().ShowMountImage));
    actCloseDisk->setEnabled(isDrive && Drives.CanCloseDisk(o.DriveNumber));
    // Next follows whether a non-group row is selected.
    if (OnSetNextEnabled) OnSetNextEnabled(this, IsSelected());
  } catch (...) {
  }
}

void TfrmMasterChooseDrive::PrepareInfo() {
  // Held through the fill and the preselection so that none of the selection changes runs
  // UpdateActions; it runs once at the end.
  FUpdating = true;
  try {
    ApplyTexts();
    FillList();
    const TChooseDriveSelection sel = OnGetChooseDriveSelection ? OnGetChooseDriveSelection() : TChooseDriveSelection{};
    // Maps a file number to the custom folder whose FileIndex it is, or -1 when it is none.
    auto customOfFile = [](int file) -> int {
      for (size_t n = 0; n < Folders.CustomFolders.size(); ++n)
        if (Folders.CustomFolders[n].FileIndex == file) return static_cast<int>(n);
      return -1;
    };
    // When the file list shows drives, a single selected entry selects its file's drive; otherwise
    // the first volume is selected.
    if (sel.ListShowsDrives) {
      if (sel.SelectedListData.size() == 1 && !Files.IsWrongNumber(sel.SelectedListData[0]))
        SelectDriveItem(Files.List[static_cast<size_t>(sel.SelectedListData[0])].FileInfo.aDriveNumber);
      else
        SelectFirstVolume();
    } else if (sel.SelectedListData.size() == 1 && Files.IsCustomFolder(sel.SelectedListData[0]) &&
               customOfFile(sel.SelectedListData[0]) >= 0) {
      SelectCustomFolderItem(customOfFile(sel.SelectedListData[0]));
    } else if (sel.SelectedTreeData >= 0 && Files.IsCustomFolder(sel.SelectedTreeData) &&
               customOfFile(sel.SelectedTreeData) >= 0) {
      SelectCustomFolderItem(customOfFile(sel.SelectedTreeData));
    } else {
      SelectDriveItem(Drives.Current);
    }
  } catch (...) {
  }
  FUpdating = false;
  UpdateActions();
}

// Ignored while FUpdating is set, as during FindPartitionsExecute, which rebuilds the list itself
// once its dialog closes.
void TfrmMasterChooseDrive::DriveAdded(int) {
  if (FUpdating) return;
  FillList();
}

// The removed drive may have been the selected one, so the list is rebuilt and the first volume is
// reselected.
void TfrmMasterChooseDrive::DriveDeleted(int) {
  FillList();
  SelectFirstVolume();
}

bool TfrmMasterChooseDrive::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lblOptions && event->type() == QEvent::MouseButtonPress) {
    // The click that closed the popup must not open it again.
    if (FLastPopupClosedTime.isValid() && FLastPopupClosedTime.msecsTo(QDateTime::currentDateTimeUtc()) <= 500)
      return true;
    UpdateActions();
    // Opens below the label. exec blocks until the popup closes, and the close time is recorded
    // after it returns.
    pmMain->exec(lblOptions->mapToGlobal(QPoint(0, lblOptions->height())));
    FLastPopupClosedTime = QDateTime::currentDateTimeUtc();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmMasterChooseDrive::FindPartitionsExecute() {
  if (!MainDialogs().ShowFindPartitions) return;
  const int before = Drives.Count();
  // Keeps DriveAdded from rebuilding the list while the dialog runs.
  FUpdating = true;
  int found = -1;
  try {
    found = MainDialogs().ShowFindPartitions(ChosenObject().DriveNumber);
  } catch (...) {
  }
  FUpdating = false;
  // When the count changed, the list is rebuilt and the dialog's result is selected, or else the
  // drive numbered by the old count; with 5 drives before, that is drive 5.
  if (Drives.Count() != before) {
    FillList();
    UpdateActions();
    SelectDriveItem(found >= 0 ? found : before);
  } else if (!Drives.IsWrongNumber(found)) {
    SelectDriveItem(found);
  }
}

void TfrmMasterChooseDrive::CreateVirtualPartitionExecute() {
  if (!MainDialogs().ShowCreateVirtualPartition) return;
  const int d = MainDialogs().ShowCreateVirtualPartition(ChosenObject().DriveNumber);
  if (!Drives.IsWrongNumber(d)) SelectDriveItem(d);
}

void TfrmMasterChooseDrive::CreateImageExecute() {
  const TAnalyseChosenObject o = ChosenObject();
  // Repeats the enabling rule, so -1 or a custom folder never reaches the save dialog.
  if (o.aType != TAnalyseChosenType::actDrive || Drives.IsWrongNumber(o.DriveNumber)) return;
  if (MainDialogs().ShowSaveImage) MainDialogs().ShowSaveImage({o.DriveNumber});
}

void TfrmMasterChooseDrive::MountImageExecute() {
  if (!MainDialogs().ShowMountImage) return;
  const int before = Drives.Count();
  const std::vector<std::string> names = MainDialogs().ShowMountImage();
  if (!names.empty()) Mount(Drives, names);
  // When drives were added, the drive numbered by the old count is selected.
  if (Drives.Count() > before) SelectDriveItem(before);
}

void TfrmMasterChooseDrive::CloseDiskExecute() {
  const TAnalyseChosenObject o = ChosenObject();
  if (o.aType != TAnalyseChosenType::actDrive || !Drives.CanCloseDisk(o.DriveNumber)) return;
  Drives.CloseDisks({o.DriveNumber});
}

void TfrmMasterChooseDrive::AddCustomFolderExecute() {
  const QString path = BrowseForFolder(this);
  // OnAddCustomFolder returns the new folder's number; a negative value means nothing was added
  // and the list is left as it is.
  if (path.isEmpty() || !OnAddCustomFolder) return;
  const int n = OnAddCustomFolder(path.toStdString());
  if (n < 0) return;
  FillList();
  SelectCustomFolderItem(n);
}
