/*
 * Shows the program's drives, sub-drives, folder contents, custom folders or search results in one
 * owner-drawn list view and turns its selection, keys, mouse, tool tips, popup menu and file drops
 * into calls on the host callbacks and named main-window actions. Drive rows are built once into
 * the model's own row list, while file listings only keep file numbers (virtual mode) that the
 * model reads from the global Files and Drives tables. Selection changes are delayed by a timer
 * and reported once by SelectionChangedNow. Sort column, direction, view style and column widths
 * are kept per category (drives or files) in Settings. Thumbnails are made by a timer-started loop
 * that pumps events and can be aborted by a flag.
 */
#include "ui/main/frames/file_list.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/system_icons.h"

namespace {

// Wraps engine strings for Qt; Text looks up entry `index` of a language section such as
// "e_Files".
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Text(const char* section, int index) { return Q(EngineText(section, index)); }

// Enabling a timer that already runs does not restart it.
void Enable(QTimer& timer) {
  if (!timer.isActive()) timer.start();
}

// Checks the 64-bit range before the int cast, so a negative number or one above INT32_MAX fails
// here instead of being truncated and then accepted by IsWrongNumber.
bool ValidFile(int64_t n) { return n >= 0 && n <= INT32_MAX && !Files.IsWrongNumber(static_cast<int>(n)); }
// Does no bounds check of its own; every caller first passes the number through ValidFile or
// IsWrongNumber.
const TFileInfo& Entry(int64_t n) { return Files.List[static_cast<size_t>(n)].FileInfo; }

// Only -1 is kept as descending; every other stored value, 0 or a corrupt one included, becomes 1
// (ascending), e.g. 0 -> 1, 7 -> 1.
int StoredRevers(int value) { return value == -1 ? -1 : 1; }

}  // namespace

TfrFileList::TfrFileList(QWidget* parent) : QWidget(parent) {
  setObjectName("frFileList");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  lvFiles = new TOwnerListView(this);
  lvFiles->setObjectName("lvFiles");
  lvFiles->setFrameShape(QFrame::NoFrame);
  model_ = new TFileListModel(this);
  lvFiles->setModel(model_);
  // Gives the view the small and large icon lists it draws row images from.
  lvFiles->SetImageLists(&frGeneral().ilFiles20, &frGeneral().ilFiles48);
  lvFiles->SetGreySubItems(true);
  lvFiles->SetTileSubItems(kTileTypeColumn, kTileSizeColumn);
  lvFiles->SetColourFlag(Settings.Main.EncryptedInColor);
  lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Dragging out is allowed in principle but stays switched off until AddFilesToList or
  // AddFileToList lists files; Clear switches it off again.
  lvFiles->setDragDropMode(QAbstractItemView::DragOnly);
  lvFiles->setDragEnabled(false);
  // The view and its viewport refuse drops, so dropped files arrive at this widget's
  // dragEnterEvent and dropEvent instead.
  lvFiles->setAcceptDrops(false);
  lvFiles->viewport()->setAcceptDrops(false);
  lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(lvFiles);
  setAcceptDrops(true);

  // An overlay label shown by UpdateEmptyFolderText only while the model has no rows; the text set
  // here is replaced there before it is shown.
  stEmptyFolder = new QLabel(this);
  stEmptyFolder->setObjectName("stEmptyFolder");
  stEmptyFolder->setText("This folder is empty");
  stEmptyFolder->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  stEmptyFolder->setWordWrap(true);
  // Uses the disabled text colour so the empty-folder message reads as grey.
  QPalette grey = stEmptyFolder->palette();
  grey.setColor(QPalette::WindowText, palette().color(QPalette::Disabled, QPalette::Text));
  stEmptyFolder->setPalette(grey);
  stEmptyFolder->setContextMenuPolicy(Qt::CustomContextMenu);
  stEmptyFolder->hide();

  // Selection reports wait 300 ms, thumbnail creation starts 300 ms after a request, and the
  // progress display appears only if creation still runs after 500 ms.
  tmrOnChanged.setInterval(300);
  tmrThumbnails.setInterval(300);
  tmrShowThumbnailsProgress.setInterval(500);
  connect(&tmrOnChanged, &QTimer::timeout, this, [this] { SelectionChangedNow(); });
  connect(&tmrThumbnails, &QTimer::timeout, this, [this] { ThumbnailTimerTick(); });
  connect(&tmrShowThumbnailsProgress, &QTimer::timeout, this, [this] { ThumbnailProgressTimerTick(); });
  // Every selection change goes through ListViewChanged; because Enable does not restart a running
  // timer, a burst of changes is reported once, 300 ms after the first of them, not after the
  // last.
  connect(lvFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { ListViewChanged(); });
  connect(lvFiles, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) { DoubleClicked(i); });
  connect(lvFiles->Header(), &QHeaderView::sectionClicked, this, [this](int column) { ChangeSort(column); });
  // The same popup is offered over the empty-folder label, so a right click there still reaches
  // the view and sort submenus.
  connect(lvFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ShowPopup(lvFiles->mapToGlobal(p)); });
  connect(stEmptyFolder, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { ShowPopup(stEmptyFolder->mapToGlobal(p)); });
  // The view's filter handles keys and focus loss; the viewport's filter records the mouse press
  // point and answers tool tip requests.
  lvFiles->installEventFilter(this);
  lvFiles->viewport()->installEventFilter(this);

  // The default confirmation used by DropFiles; only OK counts as yes, and since it is a public
  // member it can be replaced.
  AskQuestion = [](const QString& text) { return ShowMessageBox(text, mbIconQuestion, mbOKCancel) == idOK; };
  GetListViewColumnsWidth(lvFiles, FColumnsWidth);
}

TfrFileList::~TfrFileList() {
  // Sets the abort flag so a CreateThumbnails loop still running under PumpEvents stops at its
  // next check.
  FThumbnails.CanAbort = true;
  ClearTileInfoDiskSizes(lvFiles->UsageBars());
}

// ---- Helpers ----

TFileFilter TfrFileList::CurrentFilter() const {
  // An exception thrown by the filter callback is swallowed and the default filter is used, the
  // same as when no callback is set.
  if (OnGetFileFilter) {
    try {
      return OnGetFileFilter();
    } catch (...) {
    }
  }
  return TFileFilter{};
}

// Bundles the current sort column, direction and deleted-files mode for OrderFiles and
// CompareFiles.
TFileSortState TfrFileList::SortState() const {
  TFileSortState s;
  s.SortIndex = FilesSortIndex;
  s.SortRevers = FilesSortRevers;
  s.AllFilesDeleted = FAllFilesDeleted;
  return s;
}

// Returns null both when the host has no Action callback and when it has no action of that name,
// so every caller must test the result.
QAction* ActionOf(const TfrFileList::THost& host, const char* name) { return host.Action ? host.Action(name) : nullptr; }

void TfrFileList::TriggerAction(const char* name) {
  // A disabled or missing action is ignored, so keys and double clicks cannot run an action the
  // main window has switched off.
  if (QAction* a = ActionOf(Host, name); a && a->isEnabled()) a->trigger();
}
bool TfrFileList::ActionVisible(const char* name) {
  QAction* a = ActionOf(Host, name);
  return a && a->isVisible();
}
bool TfrFileList::ActionEnabled(const char* name) {
  QAction* a = ActionOf(Host, name);
  return a && a->isEnabled();
}

void TfrFileList::FreeDiskSizes() { ClearTileInfoDiskSizes(lvFiles->UsageBars()); }

void TfrFileList::SetSortArrow() {
  lvFiles->Header()->setSortIndicatorShown(true);
  // Direction 1 draws the ascending arrow; any other value, normally -1, draws the descending one.
  lvFiles->Header()->setSortIndicator(FilesSortIndex, FilesSortRevers == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TfrFileList::ShowHeaderColumns() {
  // Drive categories have 5 columns and all others 6, matching the caption counts RenameColumns
  // sets; columns past that count are hidden.
  const int shown = IsDriveCategory(ViewCategory) ? 5 : 6;
  for (int i = 0; i < kFileListColumns; ++i) lvFiles->Header()->setSectionHidden(i, i >= shown);
}

// ---- Listing ----

void TfrFileList::SetVirtualMode(bool value) {
  model_->SetVirtualMode(value);
  // When style 4 is current the view's tile style is set again after the model changes mode.
  if (ViewStyle == 4) lvFiles->SetViewStyle(vsTile);
}

void TfrFileList::Clear() {
  try {
    FAllFilesDeleted = false;
    model_->Clear();
    stEmptyFolder->hide();
    lvFiles->setDragEnabled(false);
    AbortThumbnails();
    // Resets the thumbnail progress so the next run reports from zero.
    FThumbnails.LastProgress = 0;
  } catch (...) {
  }
}

void TfrFileList::ChangeViewCategory(TViewCategory newCategory) {
  try {
    // ViewStyle is -1 only before the first category has been applied, and then there is nothing
    // of the old category to save.
    if (ViewStyle != -1) {
      // Switching to the category already shown does nothing once a category is set.
      if (newCategory == ViewCategory) return;
      if (IsDriveCategory(ViewCategory)) {
        Settings.FileListDisks.SortIndex = FilesSortIndex;
        Settings.FileListDisks.SortRevers = FilesSortRevers;
        Settings.FileListDisks.ViewStyle = ViewStyle;
      } else {
        Settings.FileList.SortIndex = FilesSortIndex;
        Settings.FileList.SortRevers = FilesSortRevers;
        Settings.FileList.ViewStyle = ViewStyle;
      }
      // Column widths are saved only while the detailed report view is shown, since other styles
      // do not size the header.
      if (lvFiles->ViewStyle() == vsReport) ApplyColumnsWidth(false);
    }
    // Cleared before ChangeViewStyle runs, so that call does not see style 1 and overwrite the new
    // category's saved widths with the old category's header.
    ViewStyle = -1;
    ViewCategory = newCategory;
    if (newCategory == TViewCategory::vcDrives) {
      // Drive groups are built once and kept; every other category shows no groups.
      if (lvFiles->Groups().empty()) AddDriveGroups(lvFiles, false);
    } else {
      lvFiles->ClearGroups();
    }
    const bool driveGroup = IsDriveCategory(newCategory);
    ShowHeaderColumns();
    if (driveGroup) {
      FilesSortIndex = Settings.FileListDisks.SortIndex;
      FilesSortRevers = StoredRevers(Settings.FileListDisks.SortRevers);
      ChangeViewStyle(Settings.FileListDisks.ViewStyle);
    } else {
      FilesSortIndex = Settings.FileList.SortIndex;
      FilesSortRevers = StoredRevers(Settings.FileList.SortRevers);
      ChangeViewStyle(Settings.FileList.ViewStyle);
    }
    RenameColumns();
    // Lets the host switch its actions between the drive set and the file set before the sort
    // action is checked.
    if (Host.CategoryActionsChanged) Host.CategoryActionsChanged(driveGroup);
    if (Host.CheckSortActionBySortIndex) Host.CheckSortActionBySortIndex(FilesSortIndex);
    if (lvFiles->ViewStyle() == vsReport) ApplyColumnsWidth(true);
    SetSortArrow();
    if (OnViewCategoryChanged) OnViewCategoryChanged(ViewCategory);
  } catch (...) {
  }
}

void TfrFileList::RenameColumns() {
  try {
    // The three shared columns come first; the third is right-aligned in both layouts.
    QStringList captions{Text("e_Files", 11), Text("e_Files", 12), Text("e_Files", 13)};
    std::vector<bool> right{false, false, true};
    if (IsDriveCategory(ViewCategory)) {
      // Drive views add two columns, the first of them right-aligned; file views add three
      // left-aligned ones, giving 5 and 6 columns as in ShowHeaderColumns.
      captions << Text("e_Drives", 28) << Text("e_Drives", 29);
      right.insert(right.end(), {true, false});
    } else {
      captions << Text("e_Files", 14) << Text("e_Files", 15) << Text("e_Files", 16);
      right.insert(right.end(), {false, false, false});
    }
    model_->SetColumns(captions, right);
  } catch (...) {
  }
}

void TfrFileList::AddDriveToList(int fileNumber) {
  try {
    // Builds one non-virtual row; a root-directory entry becomes a drive row, any other entry a
    // folder or deep-analysis row.
    if (Files.IsWrongNumber(fileNumber)) return;
    const TFileInfo& f = Entry(fileNumber);
    TFileListRow row;
    row.Number = fileNumber;
    if (TFiles::IsRootDir(f)) {
      const int drive = f.aDriveNumber;
      // Invalid or hidden drives get no row at all.
      if (Drives.IsWrongNumber(drive) || Drives.IsHidden(drive)) return;
      const TDriveInfo& d = Drives.List[static_cast<size_t>(drive)];
      row.Caption = Q(d.Caption);
      row.Image = d.DriveIcon;
      row.DriveRoot = true;
      row.Drive = drive;
      row.SubItems[0] = Q(Drives.GetDriveTypeCaption(drive));
      const int64_t size = Drives.GetSize(drive, false);
      // A size of zero or below leaves the size cell blank.
      if (size > 0) row.SubItems[1] = Q(FormatDiskSize(size));
      const bool volume = Drives.IsVolume(drive);
      // Free space is shown only for volumes whose free size is known (0 or more); -1 means
      // unknown.
      if (volume && d.aFreeSize >= 0) row.SubItems[2] = Q(FormatDiskSize(d.aFreeSize));
      QString system;
      // Floppies show a file system only when a sector size is set, physical disks show their
      // partition style and other drives their file system name.
      if (Drives.IsFloppy(drive)) system = d.BytesPerSector != 0 ? Q(Drives.GetSystemNameBySystem(drive, false)) : QString();
      else if (Drives.IsPhysical(drive)) system = Q(Drives.GetPhysicalPartitionStyle(drive));
      else system = Q(Drives.GetSystemNameBySystem(drive, true));
      row.SubItems[3] = system;
      // Builds the second tile line: with a size text "500 GB" and system "NTFS" it reads "500 GB
      // [NTFS]"; with no system the trailing space is trimmed to "500 GB".
      QString second = system.isEmpty() ? QString() : QString("[%1]").arg(system);
      if (size > 0) second = QString("%1 %2").arg(Q(FormatDiskSize(size)), second).trimmed();
      row.SubItems[6] = second;
      row.Group = Drives.GetViewGroup(drive);
      row.Total = size;
      // Free is -1 for anything that is not a volume, so no free-space bar is drawn for it.
      row.Free = volume ? d.aFreeSize : -1;
      row.Physical = Drives.IsPhysical(drive);
    } else {
      const bool deep = TFiles::IsDeepAnalyse(f);
      // Deep-analysis entries get four trailing spaces and bold text; an empty name becomes one
      // space so the row still has a caption.
      row.Caption = deep ? Q(f.strName) + "    " : (f.strName.empty() ? QString(" ") : Q(f.strName));
      row.Image = deep ? SystemIcons().DeepAnalyse : SystemIcons().FolderNormal;
      if (!deep) row.SubItems[0] = row.SubItems[5] = Text("e_General", 6);
      row.Bold = deep;
    }
    // Only appends to the row list; the caller must call RowsReset before the view sees the new
    // rows.
    model_->Rows().push_back(row);
  } catch (...) {
  }
}

void TfrFileList::AddDrivesToList(int canSelectItemIndex) {
  try {
    SetVirtualMode(false);
    model_->Rows().clear();
    if (Files.List.empty()) {
      model_->RowsReset();
      return;
    }
    FreeDiskSizes();
    for (size_t n = 0; n < Files.List.size(); ++n) {
      const TFileInfo& f = Files.List[n].FileInfo;
      // Only top-level drives are listed here; sub-drives appear through AddSubDrivesToList.
      if (!TFiles::IsRootDir(f) || Drives.IsSubDrive(f.aDriveNumber)) continue;
      AddDriveToList(static_cast<int>(n));
      // When the work is stopped, the rows added so far are still published so the model and view
      // agree.
      if (Terminated()) {
        model_->RowsReset();
        return;
      }
    }
    model_->RowsReset();
    // Sorts first and then lets SetFocusToFirstItem place the current row, which it does only if
    // the sort left nothing selected.
    AlphaSort(true, canSelectItemIndex);
    SetFocusToFirstItem();
  } catch (...) {
  }
}

void TfrFileList::AddSubDrivesToList(int fileIndex, int canSelectItemIndex) {
  try {
    if (Files.List.empty() || Files.IsWrongNumber(fileIndex)) return;
    // The entry's drive is the parent whose sub-drives are listed.
    const int parent = Entry(fileIndex).aDriveNumber;
    if (Drives.IsWrongNumber(parent)) return;
    SetVirtualMode(false);
    FreeDiskSizes();
    model_->Rows().clear();
    const std::vector<int32_t>& subDrives = Drives.List[static_cast<size_t>(parent)].SubDrives;
    for (size_t n = 0; n < Files.List.size(); ++n) {
      const TFileInfo& f = Files.List[n].FileInfo;
      // Lists the parent's deep-analysis entries and the root entries of those sub-drives that
      // appear in the parent's SubDrives list.
      if (TFiles::IsDeepAnalyse(f) && f.aDriveNumber == parent) {
        AddDriveToList(static_cast<int>(n));
      } else if (TFiles::IsRootDir(f) && Drives.IsSubDrive(f.aDriveNumber)) {
        if (std::find(subDrives.begin(), subDrives.end(), f.aDriveNumber) != subDrives.end())
          AddDriveToList(static_cast<int>(n));
        if (Terminated()) {
          model_->RowsReset();
          return;
        }
      }
    }
    model_->RowsReset();
    AlphaSort(true, -1);
    SetFocusToFirstItem();
    // Selects the requested entry after the unsorted-selection pass; an invalid number just leaves
    // the selection cleared.
    SelectItem(canSelectItemIndex);
  } catch (...) {
  }
}

void TfrFileList::AddFilesToList(int fileIndex, int canSelectItemIndex, bool allFilesDeleted) {
  bool busy = false;
  // Undoes only the busy state this call set, and the override cursor is restored only when the
  // folder tree is not busy as well.
  auto restoreCursor = [&]() {
    if (!busy) return;
    IsFileListBusy = false;
    if (!IsFileListBusy && !IsFolderTreeBusy) QApplication::restoreOverrideCursor();
    busy = false;
  };
  try {
    // Any running thumbnail pass belongs to the previous folder and is stopped before the list
    // changes.
    AbortThumbnails();
    lvFiles->setDragEnabled(true);
    FAllFilesDeleted = allFilesDeleted;
    model_->SetAllFilesDeleted(allFilesDeleted);
    std::vector<int64_t>& shown = model_->ShownItems();
    shown.clear();
    if (!Files.IsWrongNumber(fileIndex)) {
      const TFileInfo& folder = Entry(fileIndex);
      // The folder's children are found through its drive and first cluster; each child still has
      // to pass the number check and the current filter.
      const TInt64DynArray children = Drives.GetParentClusters(folder.aDriveNumber, folder.FirstCluster);
      const TFileFilter filter = CurrentFilter();
      shown.reserve(children.size());
      for (int64_t child : children) {
        if (!ValidFile(child) || !Files.IsFiltered(static_cast<int>(child), allFilesDeleted, filter)) continue;
        Files.UpdateIcon(static_cast<int>(child));
        shown.push_back(child);
      }
    }
    // An empty result still switches to virtual mode and resets the model, so the old rows vanish
    // and the empty-folder message appears.
    if (shown.empty()) {
      SetVirtualMode(true);
      model_->RowsReset();
      UpdateEmptyFolderText();
      return;
    }
    // More than 512 entries shows a wait cursor and pumps events so it is drawn before the sort.
    if (shown.size() > 512) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      IsFileListBusy = true;
      busy = true;
      PumpEvents();
    }
    SetVirtualMode(true);
    model_->RowsReset();
    AlphaSort(false, -1);
    SetFocusToFirstItem();
    // When the work is stopped during the sort, thumbnails and the requested selection are skipped
    // but the cursor is still restored.
    if (Terminated()) {
      restoreCursor();
      PumpEvents();
      return;
    }
    UpdateEmptyFolderText();
    StartThumbnails(true);
    restoreCursor();
    PumpEvents();
    SelectItem(canSelectItemIndex);
    // With nothing selected the list is scrolled to its first row.
    if (model_->rowCount() > 0 && SelectedCount() == 0) lvFiles->scrollToTop();
  } catch (...) {
    restoreCursor();
  }
}

void TfrFileList::AddFileToList(int fileNumber, bool canSort) {
  try {
    lvFiles->setDragEnabled(true);
    // Taken before RowsReset, which drops the view's selection, so it can be restored afterwards.
    const int selected = GetSelected();
    model_->ShownItems().push_back(fileNumber);
    Files.UpdateIcon(fileNumber);
    SetVirtualMode(true);
    model_->RowsReset();
    UpdateEmptyFolderText();
    StartThumbnails(false);
    if (!canSort) {
      SelectItem(selected);
      return;
    }
    // Skips the sort only for a non-folder deep-analysis entry added to a files listing that is
    // sorted by name in ascending order.
    const bool appendOnly = FilesSortRevers == 1 && FilesSortIndex == 0 && ViewCategory == TViewCategory::vcFiles &&
                            !Files.IsWrongNumber(fileNumber) && !Entry(fileNumber).blnFolder &&
                            Entry(fileNumber).aDeepAnalyse;
    if (appendOnly) SelectItem(selected);
    else AlphaSort(true, selected);
  } catch (...) {
  }
}

void TfrFileList::AddCustomFoldersToList() {
  try {
    Clear();
    // Each folder is added without sorting and the list is sorted once at the end, instead of once
    // per folder.
    for (const TCustomFolder& cf : Folders.CustomFolders) AddFileToList(cf.FileIndex, false);
    AlphaSort(true, -1);
    SetFocusToFirstItem();
  } catch (...) {
  }
}

void TfrFileList::AddFindFilesToList(const std::vector<int64_t>& files) {
  try {
    // Search results replace the whole shown list rather than being appended.
    model_->ShownItems() = files;
    SetVirtualMode(true);
    model_->RowsReset();
    UpdateEmptyFolderText();
    AlphaSort(true, -1);
    StartThumbnails(true);
  } catch (...) {
  }
}

void TfrFileList::UpdateEmptyFolderText() {
  try {
    if (model_->rowCount() > 0) {
      stEmptyFolder->hide();
      return;
    }
    QString text;
    const int current = Drives.Current;
    // The message depends on whether the current drive has had any kind of analysis.
    const bool analysed =
        !Drives.IsWrongNumber(current) &&
        (Drives.List[static_cast<size_t>(current)].Analysed != TAnalyseInformation::aiNone ||
         Drives.List[static_cast<size_t>(current)].FullAnalysed != TAnalyseInformation::aiNone);
    if (analysed) {
      const TFileFilter filter = CurrentFilter();
      text = Text("Main", 5);
      // The extra line is added only when the filter hides existing or deleted files, so it
      // applies only when something may be filtered out.
      if (!(filter.Existing && filter.Deleted))
        text += "\r\n" + Q(FormatLanguageText(EngineText("Main", 6), {EngineText("Main", 2), EngineText("Menu", 48)}));
    } else {
      text = Text("Main", 13) + "\r\n" + Text("Main", 14);
    }
    stEmptyFolder->setText(text);
    // The label is at least 40 pixels high: a text 20 pixels high gives 40, one 50 pixels high
    // gives 58.
    stEmptyFolder->setGeometry(0, 24, width(), std::max(40, stEmptyFolder->sizeHint().height() + 8));
    stEmptyFolder->show();
    stEmptyFolder->raise();
  } catch (...) {
  }
}

void TfrFileList::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Keeps the empty-folder label as wide as the widget, using the same height rule as
  // UpdateEmptyFolderText.
  if (stEmptyFolder) stEmptyFolder->setGeometry(0, 24, width(), std::max(40, stEmptyFolder->sizeHint().height() + 8));
}

// ---- Selection ----

namespace {

// The selected rows as sorted, disjoint intervals of rows (first, last). The list selects whole rows, and
// every row of its model is selectable, so a range over all columns selects its rows; any other range
// (none is made here) is read row by row from the selection model.
std::vector<std::pair<int, int>> SelectedIntervals(const QItemSelectionModel* selection) {
  std::vector<std::pair<int, int>> out;
  const QAbstractItemModel* model = selection->model();
  if (!model) return out;
  const int lastColumn = model->columnCount() - 1;
  const QItemSelection ranges = selection->selection();
  // True also when there are no ranges, which then gives an empty list.
  const bool wholeRows = std::all_of(ranges.begin(), ranges.end(), [lastColumn](const QItemSelectionRange& r) {
    return !r.parent().isValid() && r.left() == 0 && r.right() == lastColumn;
  });
  if (wholeRows) {
    for (const QItemSelectionRange& r : ranges) out.emplace_back(r.top(), r.bottom());
  } else {
    for (const QModelIndex& i : selection->selectedRows()) out.emplace_back(i.row(), i.row());
  }
  // Sorting and then merging joins overlapping or touching intervals: (5,5), (2,4), (8,9) become
  // (2,5) and (8,9); the 64-bit sum keeps last + 1 from overflowing at INT_MAX.
  std::sort(out.begin(), out.end());
  std::vector<std::pair<int, int>> merged;
  for (const auto& [first, last] : out) {
    if (!merged.empty() && int64_t{first} <= int64_t{merged.back().second} + 1)
      merged.back().second = std::max(merged.back().second, last);
    else
      merged.emplace_back(first, last);
  }
  return merged;
}

}  // namespace

int TfrFileList::SelectedCount() const {
  int64_t count = 0;
  // Each interval counts last - first + 1 rows, summed in 64 bits and limited to INT32_MAX.
  for (const auto& [first, last] : SelectedIntervals(lvFiles->selectionModel())) count += int64_t{last} - first + 1;
  return static_cast<int>(std::min<int64_t>(count, INT32_MAX));
}

int TfrFileList::SingleSelectedRow() const {
  const std::vector<std::pair<int, int>> rows = SelectedIntervals(lvFiles->selectionModel());
  // A row number only for exactly one interval of one row: (3,3) gives 3, while (3,4) or two
  // intervals give -1.
  return rows.size() == 1 && rows.front().first == rows.front().second ? rows.front().first : -1;
}

int TfrFileList::GetSelected() const {
  const int row = SingleSelectedRow();
  if (row < 0) return -1;
  const int64_t n = model_->FileNumberAt(row);
  // -1 when the row's file number is negative or does not fit in an int.
  return n >= 0 && n <= INT32_MAX ? static_cast<int>(n) : -1;
}

std::vector<int64_t> TfrFileList::GetSelectedFiles() const {
  std::vector<int64_t> out;
  for (const auto& [first, last] : SelectedIntervals(lvFiles->selectionModel()))
    for (int row = first; row <= last; ++row) out.push_back(model_->FileNumberAt(row));
  return out;
}

void TfrFileList::SelectItem(int fileIndex) {
  try {
    QItemSelectionModel* sel = lvFiles->selectionModel();
    if (sel->hasSelection()) sel->clearSelection();
    // Forgets the last reported selection, so the next SelectionChangedNow reports any selection
    // made here, even of the same file as before.
    FSelectedFileIndex = -1;
    FSelectedCount = 0;
    if (model_->rowCount() == 0 || Files.IsWrongNumber(fileIndex)) return;
    const int row = model_->RowOfFile(fileIndex);
    if (row < 0) return;
    const QModelIndex index = model_->index(row, 0);
    // Makes the row current and its only selected row, and then scrolls it into view.
    sel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    lvFiles->scrollTo(index, QAbstractItemView::EnsureVisible);
  } catch (...) {
  }
}

void TfrFileList::SelectDrive(int driveNumber) {
  try {
    // Works only while drives are listed; an invalid drive number just clears the selection.
    if (model_->rowCount() == 0 || ViewCategory != TViewCategory::vcDrives) return;
    QItemSelectionModel* sel = lvFiles->selectionModel();
    if (Drives.IsWrongNumber(driveNumber)) {
      sel->clearSelection();
      return;
    }
    for (int row = 0; row < model_->rowCount(); ++row) {
      const int64_t n = model_->FileNumberAt(row);
      // Picks the first row whose root-directory entry belongs to the drive; other rows are
      // skipped.
      if (!ValidFile(n) || !TFiles::IsRootDir(Entry(n)) || Entry(n).aDriveNumber != driveNumber) continue;
      sel->clearSelection();
      const QModelIndex index = model_->index(row, 0);
      sel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      lvFiles->scrollTo(index);
      return;
    }
  } catch (...) {
  }
}

void TfrFileList::SetFocusToFirstItem() {
  try {
    const int count = model_->rowCount();
    // Does nothing when the list is empty or something is already selected.
    if (count == 0 || lvFiles->selectionModel()->hasSelection()) return;
    int target = 0;
    const QVariant group0 = model_->index(0, 0).data(GroupIdRole);
    // When rows are grouped, the current row becomes the first row of the lowest group id: groups
    // 3, 1, 2 on rows 0 to 2 give row 1.
    if (group0.isValid() && group0.toInt() > 0) {
      int best = 1000;
      for (int row = 0; row < count; ++row) {
        const QVariant g = model_->index(row, 0).data(GroupIdRole);
        if (g.isValid() && g.toInt() < best) {
          best = g.toInt();
          target = row;
        }
      }
    }
    // NoUpdate moves only the current index, so nothing gets selected and no selection report is
    // started.
    lvFiles->selectionModel()->setCurrentIndex(model_->index(target, 0), QItemSelectionModel::NoUpdate);
    // Hides the focus mark until a selection change or focus loss sets the flag again.
    FCanDrawFocus = false;
  } catch (...) {
  }
}

bool TfrFileList::IsFocused() const { return lvFiles->hasFocus(); }
void TfrFileList::SetFocusEx() {
  if (lvFiles->isVisible()) lvFiles->setFocus();
}

void TfrFileList::BeginUpdateEx() {
  // Calls can nest; only the outermost Begin/End pair switches painting off and on, and the final
  // End repaints the viewport.
  if (updateDepth_++ == 0) lvFiles->setUpdatesEnabled(false);
}
void TfrFileList::EndUpdateEx() {
  // An End without a matching Begin is ignored instead of making the depth negative.
  if (updateDepth_ > 0 && --updateDepth_ == 0) {
    lvFiles->setUpdatesEnabled(true);
    lvFiles->viewport()->update();
  }
}

void TfrFileList::EndDragEx() {
  // A drag of the list view ends with its own event loop; nothing is left running here.
}

void TfrFileList::OnRefreshFileList() {
  // The host rebuilds the list and selects the file that was selected before, or -1 when zero or
  // several rows were selected.
  if (Host.RefreshFileListAndSelect) Host.RefreshFileListAndSelect(GetSelected());
}

void TfrFileList::DriveDeleted(int) { FreeDiskSizes(); }

void TfrFileList::ListViewChanged() {
  try {
    // During a host refresh the change is reported at once; otherwise it waits for the debounce
    // timer.
    if (Host.Refreshing && Host.Refreshing()) SelectionChangedNow();
    else Enable(tmrOnChanged);
    if (Host.CheckActionsEnabled) Host.CheckActionsEnabled();
    FCanDrawFocus = true;
  } catch (...) {
  }
}

void TfrFileList::SelectionChangedNow() {
  // Blocks a nested run while one is still in progress, for example when a host callback changes
  // the selection again.
  if (FPreviewChanging) return;
  FPreviewChanging = true;
  try {
    tmrOnChanged.stop();
    const int s = GetSelected();
    const int count = SelectedCount();
    // Host callbacks run only when the selected file or the selected count differs from the last
    // report.
    if (!(s == FSelectedFileIndex && count == FSelectedCount)) {
      FSelectedFileIndex = s;
      FSelectedCount = count;
      if (ViewCategory == TViewCategory::vcDrives && Host.DiskMapSelectDrive) {
        const int64_t n = model_->FileNumberAt(SingleSelectedRow());
        // The disk map is given a drive only when exactly one valid row is selected; otherwise -1
        // clears its choice.
        Host.DiskMapSelectDrive(count == 1 && ValidFile(n) ? Entry(n).aDriveNumber : -1);
      }
      // The hint is updated for search results, or when no analysis, saving or searching is
      // running.
      if ((ViewCategory == TViewCategory::vcSearchResults || (!CanAnalyse && !CanSaveFiles && !CanSearchData)) &&
          Host.ChangeHint)
        Host.ChangeHint();
      if (Host.ChangePreview) Host.ChangePreview();
    }
  } catch (...) {
  }
  FPreviewChanging = false;
}

// ---- Sorting and view styles ----

void TfrFileList::AlphaSort(bool canInvalidate, int canSelectFileNumber) {
  try {
    // With -1 the file that is selected now is kept selected after the sort.
    if (canSelectFileNumber < 0) canSelectFileNumber = GetSelected();
    if (model_->VirtualMode()) {
      // Virtual mode sorts the file-number list itself; otherwise the built rows are stably
      // sorted, so equal rows keep their order.
      OrderFiles(model_->ShownItems(), SortState());
    } else {
      std::vector<TFileListRow>& rows = model_->Rows();
      const TFileSortState state = SortState();
      std::stable_sort(rows.begin(), rows.end(), [&](const TFileListRow& a, const TFileListRow& b) {
        return CompareFiles(a.Number, b.Number, state) < 0;
      });
    }
    model_->RowsReset();
    if (canInvalidate) lvFiles->viewport()->update();
    // With nothing to select, the selection and current index are cleared and the list goes back
    // to its top.
    if (canSelectFileNumber < 0) {
      lvFiles->selectionModel()->clearSelection();
      lvFiles->selectionModel()->clearCurrentIndex();
      if (model_->rowCount() > 0) lvFiles->scrollToTop();
    } else {
      SelectItem(canSelectFileNumber);
    }
    SetSortArrow();
  } catch (...) {
  }
}

void TfrFileList::ChangeSort(int column) {
  try {
    // Clicks on columns beyond those shown are ignored.
    if (column < 0 || column >= model_->ShownColumns()) return;
    if (column == FilesSortIndex) {
      // A click on the sorted column flips the direction between 1 and -1; a new column always
      // starts ascending.
      FilesSortRevers = -FilesSortRevers;
    } else {
      FilesSortIndex = column;
      FilesSortRevers = 1;
      if (Host.CheckSortActionBySortIndex) Host.CheckSortActionBySortIndex(column);
    }
    AlphaSort(true, -1);
    if (Host.SortDirectionChanged) Host.SortDirectionChanged(FilesSortRevers == 1);
  } catch (...) {
  }
}

void TfrFileList::ChangeViewStyle(int newStyle) {
  try {
    // Leaving style 1 first saves its column widths into the current category's settings.
    if (ViewStyle == 1) ApplyColumnsWidth(false);
    ViewStyle = newStyle;
    // Only styles 0 to 5 reach the view; any other value is just stored.
    if (newStyle >= 0 && newStyle <= 5) {
      lvFiles->SetViewStyle(static_cast<TViewStyle>(newStyle));
      if (newStyle == 1) ApplyColumnsWidth(true);
      // Style 5 starts thumbnails unless a data search runs; every other style stops them.
      if (newStyle == 5 && !CanSearchData) StartThumbnails(true);
      if (Host.ViewStyleChanged) Host.ViewStyleChanged(newStyle);
    }
    SetSortArrow();
    if (newStyle != 5) AbortThumbnails();
  } catch (...) {
  }
}

void TfrFileList::SetNextViewStyle() {
  const int next = NextViewStyle(ViewStyle, ViewCategory);
  // The style is changed only when NextViewStyle gives a different one for this category.
  if (next != ViewStyle) ChangeViewStyle(next);
}

void TfrFileList::ApplyColumnsWidth(bool toListView) {
  try {
    QHeaderView* header = lvFiles->Header();
    const bool drives = IsDriveCategory(ViewCategory);
    // Points at the current category's saved widths, 5 for drives and 6 for files, so one loop can
    // copy in either direction.
    int* widths[6];
    int count;
    if (drives) {
      auto& s = Settings.FileListDisks;
      int* w[] = {&s.Column0Width, &s.Column1Width, &s.Column2Width, &s.Column3Width, &s.Column4Width};
      std::copy(std::begin(w), std::end(w), widths);
      count = 5;
    } else {
      auto& s = Settings.FileList;
      int* w[] = {&s.Column0Width, &s.Column1Width, &s.Column2Width, &s.Column3Width, &s.Column4Width, &s.Column5Width};
      std::copy(std::begin(w), std::end(w), widths);
      count = 6;
    }
    // Never reaches past the header's own column count.
    for (int i = 0; i < count && i < header->count(); ++i) {
      if (toListView) {
        // A saved width of zero or less leaves that column's width as it is.
        if (*widths[i] > 0) header->resizeSection(i, *widths[i]);
      } else {
        *widths[i] = header->sectionSize(i);
      }
    }
  } catch (...) {
  }
}

// ---- Thumbnails ----

void TfrFileList::StartThumbnails(bool showProgress) {
  // Only style 5 makes thumbnails; the real work starts at the next timer tick.
  if (ViewStyle != 5) return;
  FThumbnails.ShowProgress = showProgress;
  FThumbnails.LastProgress = 0;
  int count = 0;
  // Folders are not counted, so the progress fraction covers files only.
  for (int64_t n : model_->ShownItems())
    if (ValidFile(n) && !Entry(n).blnFolder) ++count;
  FThumbnails.FilesCount = count;
  if (showProgress && OnThumbnailProgress) OnThumbnailProgress(0);
  Enable(tmrThumbnails);
}

void TfrFileList::ThumbnailTimerTick() {
  // A tick while a pass still runs aborts that pass; the timer is left running, so the next tick
  // after the loop has ended starts a fresh pass over the current rows.
  if (FThumbnails.Creating) {
    AbortThumbnails();
    return;
  }
  tmrThumbnails.stop();
  CreateThumbnails();
}

void TfrFileList::ThumbnailProgressTimerTick() {
  tmrShowThumbnailsProgress.stop();
  // The progress display appears only when a pass has run for 500 ms and has not been aborted.
  if (FThumbnails.Creating && !FThumbnails.CanAbort && OnThumbnailStart) OnThumbnailStart();
}

void TfrFileList::CreateThumbnails() {
  if (!OnGetThumbnail) return;
  // Tracks whether this widget is destroyed while PumpEvents runs callbacks.
  QPointer<TfrFileList> self(this);
  FThumbnails.CanAbort = false;
  FThumbnails.Creating = true;
  if (FThumbnails.ShowProgress) Enable(tmrShowThumbnailsProgress);
  int counted = 0;
  try {
    for (int i = 0; i < model_->rowCount() && !FThumbnails.CanAbort; ++i) {
      const int64_t n = model_->FileNumberAt(i);
      bool aborted = false;
      const int number = n >= 0 && n <= INT32_MAX ? static_cast<int>(n) : -1;
      // A true result means a thumbnail was made, and only that row is repainted.
      if (OnGetThumbnail(number, aborted)) model_->RowChanged(i);
      // On an abort reported by the callback the timer is started again to retry later, and the
      // stop notification is not sent.
      if (aborted) {
        Enable(tmrThumbnails);
        FThumbnails.Creating = false;
        return;
      }
      if (FThumbnails.ShowProgress) {
        if (ValidFile(n) && !Entry(n).blnFolder) ++counted;
        if (OnThumbnailProgress && FThumbnails.FilesCount > 0) {
          // Reports only rising fractions: 3 of 12 counted files give 0.25, and a value at or
          // below the last one is not sent.
          const double x = static_cast<double>(counted) / FThumbnails.FilesCount;
          if (x > FThumbnails.LastProgress) {
            FThumbnails.LastProgress = x;
            OnThumbnailProgress(x);
          }
        }
      }
      PumpEvents();
      // The widget was deleted during PumpEvents, so no member may be touched after this.
      if (!self) return;
    }
  } catch (...) {
  }
  FThumbnails.Creating = false;
  if (OnThumbnailStop) OnThumbnailStop();
}

void TfrFileList::AbortThumbnails() {
  // Raises the flag that the CreateThumbnails loop checks before each row.
  FThumbnails.CanAbort = true;
  if (OnThumbnailAbort) OnThumbnailAbort();
  if (OnThumbnailStop) OnThumbnailStop();
}

// ---- Keys, mouse, hints, popup menus ----

bool TfrFileList::eventFilter(QObject* watched, QEvent* event) {
  try {
    // A true result from KeyDown consumes the key; false leaves it to the list view.
    if (watched == lvFiles && event->type() == QEvent::KeyPress) return KeyDown(static_cast<QKeyEvent*>(event));
    if (watched == lvFiles && event->type() == QEvent::FocusOut) FCanDrawFocus = true;
    if (watched == lvFiles->viewport() && event->type() == QEvent::MouseButtonPress)
      FMousePos = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (watched == lvFiles->viewport() && event->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(event);
      const QModelIndex index = lvFiles->indexAt(help->pos());
      const int64_t n = index.isValid() ? model_->FileNumberAt(index.row()) : -1;
      // Outside a valid file the tip is hidden and the event is consumed, so the view shows no
      // default tip.
      if (!ValidFile(n)) {
        QToolTip::hideText();
        FHintFileIndex = -1;
        return true;
      }
      // The text is asked for again only when the mouse is over another file or the tip has gone,
      // and it stays up for 1000 ms.
      if (n != FHintFileIndex || !QToolTip::isVisible()) {
        FHintFileIndex = static_cast<int>(n);
        const QString text = Host.FileHintText
                                 ? Host.FileHintText(FHintFileIndex, ViewCategory == TViewCategory::vcSearchResults,
                                                     FAllFilesDeleted)
                                 : QString();
        if (text.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), text, lvFiles->viewport(), QRect(), 1000);
      }
      return true;
    }
  } catch (...) {
  }
  return QWidget::eventFilter(watched, event);
}

bool TfrFileList::KeyDown(QKeyEvent* event) {
  const int key = event->key();
  const bool alt = event->modifiers() & Qt::AltModifier;
  switch (key) {
    case Qt::Key_Backspace:
      if (OnBackClicked) OnBackClicked();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // Alt+Enter opens the properties whatever is selected.
      if (alt) {
        TriggerAction("actProperties");
        return true;
      }
      const int row = SingleSelectedRow();
      // Plain Enter acts only on exactly one valid selected row: a folder is opened, a file is
      // shown full screen.
      if (row < 0) return true;
      const int64_t n = model_->FileNumberAt(row);
      if (!ValidFile(n)) return true;
      TriggerAction(Entry(n).blnFolder ? "actOpen" : "actPreviewFullScreen");
      return true;
    }
    case Qt::Key_Escape:
      // The navigation handler sees Escape first; then a running analysis or data search is
      // stopped.
      KeyboardNavigationKeyDown(key, lvFiles->Navigation());
      if (CanAnalyse) {
        TriggerAction("actStopAnalyse");
      } else if (CanSearchData) {
        if (Host.ChangeSearchingStatus) Host.ChangeSearchingStatus(false);
        PumpEvents();
      }
      return true;
    case Qt::Key_Delete:
      // Delete closes a disk only while the close action is visible, and does nothing else.
      if (ActionVisible("actCloseDisk")) TriggerAction("actCloseDisk");
      return true;
    case Qt::Key_F5:
      TriggerAction("actRefresh");
      return true;
    default:
      return false;  // arrows, type-ahead and the rest: the list view's own handling
  }
}

void TfrFileList::DoubleClicked(const QModelIndex& index) {
  try {
    // Ignored when nothing is selected.
    if (SelectedCount() == 0) return;
    if (ViewCategory == TViewCategory::vcDrives) {
      const QModelIndex under = lvFiles->indexAt(FMousePos);
      // In the drive view the press point must be over a selected row, so a double click on empty
      // space does nothing.
      if (!under.isValid() || !lvFiles->selectionModel()->isRowSelected(under.row(), QModelIndex())) return;
    }
    // Uses the clicked row, or else the first selected row.
    const int64_t n = model_->FileNumberAt(
        index.isValid() ? index.row() : lvFiles->selectionModel()->selectedRows().front().row());
    if (!ValidFile(n)) return;
    // Folders are opened; files start recovery.
    TriggerAction(Entry(n).blnFolder ? "actOpen" : "actRecovery");
  } catch (...) {
  }
}

QMenu* TfrFileList::PreparePopup() {
  // The menu is rebuilt each time, and the old one is deleted first.
  delete popup_;
  popup_ = new QMenu(this);
  const int n = SelectedCount();
  // Adds an action only when the host has one of that name and the condition holds; n is the
  // selected row count.
  auto add = [&](const char* name, bool visible) {
    QAction* a = ActionOf(Host, name);
    if (a && visible) popup_->addAction(a);
  };
  const bool drives = IsDriveCategory(ViewCategory);
  if (!drives) {
    add("actOpen", true);
    add("actReopen", ActionVisible("actReopen") && n == 1);
    add("actStopAnalyse", ActionVisible("actStopAnalyse") && n == 0);
    popup_->addSeparator();
    add("actRecovery", n > 0);
    add("actAddToRecoveryList", true);
    popup_->addSeparator();
    add("actAddCustomFolder", n == 0 && OnCanShowAddCustomFolder && OnCanShowAddCustomFolder());
  } else {
    add("actOpen", true);
    add("actReopen", ActionVisible("actReopen") && n == 1);
    add("actRaidConstructor", ActionVisible("miFoldersRaidRecovery") && n == 0);
    popup_->addSeparator();
    add("actCreateImage", ActionEnabled("actCreateImage"));
    add("actMountImage", n == 0);
    popup_->addSeparator();
    add("actFindPartitions", n == 1);
    add("actCreateVirtualPartition", ActionVisible("actCreateVirtualPartition") && n == 1);
    add("actCloseDisk", ActionVisible("actCloseDisk") && n == 1);
    // Engineer mode: the RAID test tools.
    if (QAction* write = ActionOf(Host, "actEngineerRaidWriteBlocks"); write && write->isVisible()) {
      popup_->addSeparator();
      QMenu* tests = popup_->addMenu(write->text());
      tests->setObjectName("miEngineerRaidWriteBlocks");
      tests->setEnabled(write->isEnabled());
      if (Host.EngineerRaidWriteBlocksMenu) Host.EngineerRaidWriteBlocksMenu(tests);
    }
    add("actEngineerRaidReadBlocks", ActionVisible("actEngineerRaidReadBlocks"));
    add("actEngineerRaidsInfo", ActionVisible("actEngineerRaidsInfo"));
  }
  popup_->addSeparator();
  // With nothing selected the menu gains the view and sort submenus and the refresh action.
  if (n == 0) {
    QMenu* view = popup_->addMenu(Text("Main", 2));
    view->setObjectName(drives ? "miView2" : "miView");
    const char* styles[] = {"actViewThumbnails", "actViewLargeIcons", "actViewIcons", "actViewList", "actViewDetails",
                            "actViewTile"};
    for (const char* s : styles) {
      // The drive view offers neither thumbnail nor list style.
      if (drives && (std::string(s) == "actViewThumbnails" || std::string(s) == "actViewList")) continue;
      if (QAction* a = ActionOf(Host, s)) view->addAction(a);
    }
    QMenu* sort = popup_->addMenu(Text("Menu", 37));
    sort->setObjectName(drives ? "miSort2" : "miSort");
    for (const char* s : {"actSortByName", "actSortByType", "actSortBySize", "actSortByFreeSize", "actSortByFileSystem",
                          "actSortByStatus", "actSortByModified", "actSortByCreated"})
      if (QAction* a = ActionOf(Host, s); a && a->isVisible()) sort->addAction(a);
    sort->addSeparator();
    for (const char* s : {"actSortAscending", "actSortDescending"})
      if (QAction* a = ActionOf(Host, s)) sort->addAction(a);
    add("actRefresh", true);
  }
  popup_->addSeparator();
  add("actHexViewer", ActionEnabled("actHexViewer") && n == 1);
  popup_->addSeparator();
  if (!drives) {
    add("actPreviewFullScreen", true);
    add("actFoundFileLocation", true);
  }
  add(drives ? "actProperties" : "actProperties", true);
  return popup_;
}

void TfrFileList::ShowPopup(const QPoint& pos) {
  try {
    QMenu* menu = PreparePopup();
    // An empty menu is not shown.
    if (menu && !menu->isEmpty()) menu->popup(pos);
  } catch (...) {
  }
}

// ---- Dropped image files ----

void TfrFileList::dragEnterEvent(QDragEnterEvent* event) {
  // Any drag carrying URLs is accepted; non-local ones are dropped later in dropEvent.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrFileList::dropEvent(QDropEvent* event) {
  QStringList paths;
  // Only local files are kept; other URLs are ignored.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  event->acceptProposedAction();
  DropFiles(paths);
}

void TfrFileList::DropFiles(const QStringList& paths) {
  // Marks the drive table as updating while the mount runs; the flag is cleared below even when
  // the mount throws.
  Drives.IsUpdating = true;
  bool mounted = false;
  try {
    auto hasExtension = [](const QString& p) { return !QFileInfo(p).suffix().isEmpty(); };
    // One file needs an extension and a confirmation that names it; several files need one general
    // confirmation, and those without an extension are left out.
    if (paths.size() == 1) {
      if (hasExtension(paths.front()) && AskQuestion &&
          AskQuestion(QString::fromStdString(
              FormatLanguageText(EngineText("e_Message", 13), {QFileInfo(paths.front()).fileName().toStdString()})))) {
        mounted = Mount(Drives, std::vector<std::string>{paths.front().toStdString()});
      }
    } else if (paths.size() > 1) {
      if (AskQuestion && AskQuestion(Text("e_Message", 14))) {
        std::vector<std::string> names;
        for (const QString& p : paths)
          if (hasExtension(p)) names.push_back(p.toStdString());
        if (!names.empty()) mounted = Mount(Drives, names);
      }
    }
  } catch (...) {
  }
  Drives.IsUpdating = false;
  try {
    // After a mount the disk map is rebuilt and the list refreshed with the last Files entry
    // selected.
    if (mounted) {
      if (Host.DiskMapUpdateDrives) Host.DiskMapUpdateDrives();
      if (Host.RefreshFileListAndSelect && !Files.List.empty())
        Host.RefreshFileListAndSelect(static_cast<int>(Files.List.size()) - 1);
    }
  } catch (...) {
  }
}
