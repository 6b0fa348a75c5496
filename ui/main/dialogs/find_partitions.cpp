/*
 * Builds the partition-search dialog. An options page (physical disk, file-system boxes, sector
 * range) and a results page share one stacked widget, and the dialog moves between three frames
 * through ChangeFrame. Find reads the options and switches to the search frame, which sets
 * Drives.CanSearch and hooks Drives.OnFound and Drives.OnFindProgressChanged to the results page.
 * It then runs PartitionSearch() inside the click handler and lands on the results frame when that
 * returns. Closing, cancelling or opening a found row clears Drives.CanSearch so a running search
 * stops at its next poll, and ShowFindPartitions keeps at most one dialog open through gOpen.
 */
#include "ui/main/dialogs/find_partitions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/links.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/dialogs/disk_size_frame.h"
#include "ui/main/main_dialogs.h"

namespace {

// Item data role under which each result row keeps its drive number in column 0; Found matches on
// it to update a row instead of adding a second one.
constexpr int kRoleDrive = Qt::UserRole + 1;

// A language entry, or the form's English where the language leaves it empty.
QString Text(const std::string& entry, const char* english) {
  return QString::fromStdString(entry.empty() ? std::string(english) : entry);
}
// Group-box titles get one space on each side of the text.
QString Blanked(const std::string& entry, const char* english) { return " " + Text(entry, english) + " "; }

// Lets pending paint and input events run; the search is called synchronously on the GUI thread,
// so without this the page switch and progress panel would not appear until it returns.
void Pump() { QCoreApplication::processEvents(); }

// Runs f and swallows any exception, so a throw in a slot or callback never escapes into Qt's
// event loop.
template <class F>
void Guard(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

// The dialog currently shown by ShowFindPartitions, null otherwise; a second call while it is set
// returns -1 at once.
TfFindPartitions* gOpen = nullptr;

}  // namespace

// ---- Decisions ----

const std::array<TFileSystemBox, 14>& FileSystemBoxes() {
  using F = TFileSystem;
  // Built once on first call. A box can stand for several file systems: ticking FAT searches FAT16
  // and FAT32, Ext2/3/4 all three Ext versions, UFS both versions. Only FAT, exFAT and NTFS start
  // ticked.
  static const std::array<TFileSystemBox, 14> boxes = {{
      {"cbFAT", "FAT", {F::fsFAT16, F::fsFAT32}, true},
      {"cbExFAT", "exFAT", {F::fsExFAT}, true},
      {"cbNTFS", "NTFS", {F::fsNTFS}, true},
      {"cbReFS", "ReFS", {F::fsReFS}, false},
      {"cbAPFS", "APFS", {F::fsAPFS}, false},
      {"cbHFS", "HFS+", {F::fsHFS}, false},
      {"cbExtX", "Ext2/3/4", {F::fsExt2, F::fsExt3, F::fsExt4}, false},
      {"cbXFS", "XFS", {F::fsXFS}, false},
      {"cbBtrfs", "Btrfs", {F::fsBtrfs}, false},
      {"cbReiserFS", "ReiserFS", {F::fsReiserFS}, false},
      {"cbZFS", "ZFS", {F::fsZFS}, false},
      {"cbUFS", "UFS", {F::fsUFS1, F::fsUFS2}, false},
      {"cbVMFS", "VMFS", {F::fsVMFS}, false},
      {"cbHikvision", "HikvisionFS", {F::fsHikvisionFS}, false},
  }};
  return boxes;
}

// Example: a physical disk whose volumes hold NTFS and an unrecognised file system gives {NTFS}; a
// wrong drive number, or a disk with only unknown volumes, falls back to FAT32, exFAT and NTFS.
TFileSystems DefaultFindFileSystems(const TDrives& drives, int drive) {
  TFileSystems result;
  if (!drives.IsWrongNumber(drive)) {
    if (drives.IsPhysical(drive)) {
      for (int32_t v : drives.GetPhysicalDriveVolumes(drive, false))
        if (!drives.IsWrongNumber(v)) result.Include(drives.List[static_cast<size_t>(v)].FileSystem);
    } else {
      result.Include(drives.List[static_cast<size_t>(drive)].FileSystem);
    }
    // The unknown file system has no box, so it is dropped before the empty test.
    result.Exclude(TFileSystem::fsUnknown);
  }
  if (result.Empty()) result = {TFileSystem::fsFAT32, TFileSystem::fsExFAT, TFileSystem::fsNTFS};
  return result;
}

// In the search frame Find stays disabled; in the results frame it serves as Back and is always
// enabled.
bool FindPartitionsFindEnabled(TFindPartitionFrame frame, TFileSystems systems, int64_t diskSize) {
  switch (frame) {
    case TFindPartitionFrame::frOptions:
      return !systems.Empty() && diskSize > 0;
    case TFindPartitionFrame::frSearch:
      return false;
    case TFindPartitionFrame::frResults:
      return true;
  }
  return false;
}

TPartitionSearch& PartitionSearch() {
  // Held in a function-local static and returned by reference, so assigning to PartitionSearch()
  // replaces the search for every later Find click; FindClick skips the call when it has been
  // emptied.
  static TPartitionSearch search = [](int32_t drive, int64_t first, int64_t count, TFileSystems systems) {
    Drives.Find(drive, first, count, systems);
  };
  return search;
}

// ---- Options ----

TfrmFindPartitionsOptions::TfrmFindPartitionsOptions(QWidget* parent) : QWidget(parent) {
  setObjectName("frmFindPartitionsOptions");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  gbPhysicalDrive = new QGroupBox(this);
  gbPhysicalDrive->setObjectName("gbPhysicalDrive");
  cbDrives = new QComboBox(gbPhysicalDrive);
  cbDrives->setObjectName("cbDrives");
  cbDrives->setMaxVisibleItems(14);
  (new QVBoxLayout(gbPhysicalDrive))->addWidget(cbDrives);
  layout->addWidget(gbPhysicalDrive);

  gbSystem = new QGroupBox(this);
  gbSystem->setObjectName("gbSystem");
  auto* grid = new QGridLayout(gbSystem);
  // FBoxes and FileSystemBoxes() both hold 14 entries, so index i ties each check box to its entry
  // for FileSystems and SetFileSystems. With four boxes per row, index 5 (HFS+) sits in row 1,
  // column 1.
  for (size_t i = 0; i < FBoxes.size(); ++i) {
    const TFileSystemBox& b = FileSystemBoxes()[i];
    QCheckBox* box = new QCheckBox(b.Caption, gbSystem);
    box->setObjectName(b.Name);
    box->setChecked(b.CheckedAtCreation);
    grid->addWidget(box, static_cast<int>(i) / kFileSystemBoxesPerRow, static_cast<int>(i) % kFileSystemBoxesPerRow);
    // clicked fires only on user clicks, not on setChecked, so SetFileSystems does not trigger
    // OnFileSystemsChanged.
    QObject::connect(box, &QCheckBox::clicked, this, [this, box] {
      Guard([&] {
        if (OnFileSystemsChanged) OnFileSystemsChanged(box);
      });
    });
    FBoxes[i] = box;
  }
  layout->addWidget(gbSystem);

  gbSize = new QGroupBox(this);
  gbSize->setObjectName("gbSize");
  auto* sizeLayout = new QVBoxLayout(gbSize);
  sizeLayout->setContentsMargins(14, 20, 4, 3);
  frDiskSize = new TfrDiskSize;
  frDiskSize->setObjectName("frDiskSize");
  sizeLayout->addWidget(frDiskSize);
  layout->addWidget(gbSize, 1);

  // Connected last, once the boxes and frDiskSize exist, since DriveChange touches both.
  QObject::connect(cbDrives, &QComboBox::currentIndexChanged, this, [this] { Guard([&] { DriveChange(); }); });
}

TFileSystems TfrmFindPartitionsOptions::FileSystems() const {
  TFileSystems result;
  // Example: FAT and NTFS ticked give {fsFAT16, fsFAT32, fsNTFS}; a ticked box counts even while
  // disabled.
  for (size_t i = 0; i < FBoxes.size(); ++i)
    if (FBoxes[i]->isChecked()) result = result + FileSystemBoxes()[i].Members;
  return result;
}

void TfrmFindPartitionsOptions::SetFileSystems(TFileSystems systems) {
  // A box is ticked when the set shares any member with it, so {fsFAT32} alone ticks FAT; boxes
  // sharing nothing are cleared.
  for (size_t i = 0; i < FBoxes.size(); ++i) FBoxes[i]->setChecked(!(systems * FileSystemBoxes()[i].Members).Empty());
}

int64_t TfrmFindPartitionsOptions::FirstSector() const { return frDiskSize ? frDiskSize->FirstSector() : 0; }
int64_t TfrmFindPartitionsOptions::SectorsCount() const { return frDiskSize ? frDiskSize->SectorsCount() : 0; }

void TfrmFindPartitionsOptions::PrepareInfo(int driveNumber) {
  gbPhysicalDrive->setTitle(Blanked(lang::s_FindPartitions[3], "Choose Drive"));
  gbSystem->setTitle(Blanked(lang::s_FindPartitions[2], "System types"));
  gbSize->setTitle(Blanked(lang::s_FindPartitions[1], "Size"));

  // For a volume, the combo shows its first parent physical disk, and volumeCase later narrows the
  // sector range to the volume.
  int chosen = driveNumber;
  bool volumeCase = false;
  if (!Drives.IsWrongNumber(driveNumber) && !Drives.IsPhysical(driveNumber)) {
    const std::vector<int32_t> parents = Drives.GetParentPhysicalDrives(driveNumber);
    if (!parents.empty()) {
      chosen = parents.front();
      volumeCase = true;
    }
  }
  // Asks Drives to refresh the passed drive's entry before its sector range is read below.
  if (!Drives.IsWrongNumber(driveNumber))
    Drives.GetInfo(&Drives.List[static_cast<size_t>(driveNumber)], true, false, false);

  {
    // Blocks currentIndexChanged while the combo is refilled so DriveChange does not run for every
    // add; it is called once explicitly afterwards.
    const QSignalBlocker block(cbDrives);
    cbDrives->clear();
    int select = -1;
    // Only physical, non-hidden drives are offered, each item carrying its drive number as data.
    // If the chosen disk is not among them the first item is selected, and an empty combo gets
    // index -1.
    for (int n = 0; n < Drives.Count(); ++n) {
      if (!Drives.IsPhysical(n) || Drives.IsHidden(n)) continue;
      if (n == chosen) select = cbDrives->count();
      cbDrives->addItem(QString::fromStdString(Drives.List[static_cast<size_t>(n)].Caption), n);
    }
    cbDrives->setCurrentIndex(select >= 0 ? select : (cbDrives->count() > 0 ? 0 : -1));
  }
  frDiskSize->PrepareInfo(!volumeCase);
  // DriveChange sets FDriveNumber, which the default file systems below come from, so for a passed
  // volume the defaults are those of its whole disk.
  DriveChange();
  SetFileSystems(DefaultFindFileSystems(Drives, FDriveNumber));
  // Applied after DriveChange has given frDiskSize the disk's size and sector size, so the
  // volume's start and length are set on the disk just chosen.
  if (volumeCase) {
    const TDriveInfo& volume = Drives.List[static_cast<size_t>(driveNumber)];
    frDiskSize->SetFirstSector(volume.FirstSector);
    frDiskSize->SetSectorsCount(volume.SectorsCount);
  }
}

void TfrmFindPartitionsOptions::DriveChange() {
  // Reads the drive number stored in the item, not the combo index; no selection gives -1.
  FDriveNumber = cbDrives->currentIndex() < 0 ? -1 : cbDrives->currentData().toInt();
  FDiskSize = Drives.IsWrongNumber(FDriveNumber) ? 0 : Drives.GetSize(FDriveNumber, false);
  // Without a size (no valid drive, or size 0) the boxes are disabled, and OnDriveChanged lets the
  // dialog disable Find as well.
  for (QCheckBox* box : FBoxes) box->setEnabled(FDiskSize > 0);
  frDiskSize->SetDiskSize(FDiskSize);
  // 512 bytes per sector is used when there is no valid drive.
  frDiskSize->SetBytesPerSector(Drives.IsWrongNumber(FDriveNumber) ? 512 : Drives.GetBytesPerSector(FDriveNumber));
  if (OnDriveChanged) OnDriveChanged();
}

// ---- Results ----

TfrmFindPartitionsResults::TfrmFindPartitionsResults(QWidget* parent) : QWidget(parent) {
  setObjectName("frmFindPartitionsResults");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  lvPartitions = new QTreeWidget(this);
  lvPartitions->setObjectName("lvPartitions");
  lvPartitions->setRootIsDecorated(false);
  lvPartitions->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvPartitions->setSelectionMode(QAbstractItemView::SingleSelection);
  lvPartitions->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvPartitions->setIconSize(QSize(20, 20));
  lvPartitions->setColumnCount(3);
  lvPartitions->setColumnWidth(0, 160);
  lvPartitions->setColumnWidth(1, 80);
  lvPartitions->setColumnWidth(2, 80);
  lvPartitions->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  // Key presses arrive at the list itself and mouse clicks at its viewport, so the filter is
  // installed on both.
  lvPartitions->installEventFilter(this);
  layout->addWidget(lvPartitions, 1);

  pnProgress = new QWidget(this);
  pnProgress->setObjectName("pnProgress");
  auto* progress = new QHBoxLayout(pnProgress);
  progress->setContentsMargins(0, 4, 0, 0);
  pgMain = new QProgressBar(pnProgress);
  pgMain->setObjectName("pgMain");
  pgMain->setRange(0, 100);
  pgMain->setValue(0);
  pgMain->setTextVisible(false);
  lblProgress = new QLabel("0%", pnProgress);
  lblProgress->setObjectName("lblProgress");
  lblProgress->setMinimumWidth(40);
  lblProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  progress->addWidget(pgMain, 1);
  progress->addWidget(lblProgress);
  pnProgress->setVisible(false);
  layout->addWidget(pnProgress);

  lvPartitions->viewport()->installEventFilter(this);
}

void TfrmFindPartitionsResults::PrepareInfo() {
  lvPartitions->setHeaderLabels({Text(lang::s_FindPartitions[4], "Name"), Text(lang::s_FindPartitions[5], "System"),
                                 Text(lang::s_FindPartitions[7], "Size")});
  // Keeps the Size header right-aligned like its cells once the header texts are set.
  lvPartitions->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
}

void TfrmFindPartitionsResults::ChangeSearchingStatus(bool status) {
  // Set while searching and cleared otherwise; a running search stops at its next poll once the
  // flag is cleared.
  Drives.CanSearch = status;
  if (status) {
    lvPartitions->clear();
    pgMain->setValue(0);
    lblProgress->setText("0%");
    SetTaskbarProgressValue(0);
    // Found drives and progress fractions reach the page only through these hooks, set for the
    // searching frame alone; both are removed when it ends so no callback reaches the page
    // afterwards.
    Drives.OnFound = [this](int32_t n) { Guard([&] { Found(n); }); };
    Drives.OnFindProgressChanged = [this](double f) { Guard([&] { Progress(f); }); };
  } else {
    Drives.OnFound = nullptr;
    Drives.OnFindProgressChanged = nullptr;
  }
  SetTaskbarProgressState(status ? 2 : 0);
  pnProgress->setVisible(status);
  // Paints the cleared list and the shown or hidden progress panel before the search takes over
  // the thread.
  Pump();
}

// A drive reported twice updates its existing row rather than adding another; painting is paused
// only while a row is added, and a new row is scrolled into view.
void TfrmFindPartitionsResults::Found(int driveNumber) {
  if (Drives.IsWrongNumber(driveNumber)) return;
  QTreeWidgetItem* row = nullptr;
  for (int i = 0; i < lvPartitions->topLevelItemCount() && row == nullptr; ++i)
    if (lvPartitions->topLevelItem(i)->data(0, kRoleDrive).toInt() == driveNumber) row = lvPartitions->topLevelItem(i);
  const bool added = row == nullptr;
  if (added) {
    lvPartitions->setUpdatesEnabled(false);
    row = new QTreeWidgetItem(lvPartitions);
  }
  const TDriveInfo& d = Drives.List[static_cast<size_t>(driveNumber)];
  row->setText(0, QString::fromStdString(d.Caption));
  row->setText(1, QString::fromStdString(Drives.GetSystemNameBySystem(driveNumber, true)));
  row->setText(2, QString::fromStdString(FormatSize(Drives.GetSize(driveNumber, false))));
  row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  // A null image leaves the row without an icon.
  const QImage icon = frGeneral().ilFiles20.Image(d.DriveIcon);
  row->setIcon(0, icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)));
  row->setData(0, kRoleDrive, driveNumber);
  if (added) {
    lvPartitions->setUpdatesEnabled(true);
    lvPartitions->scrollToItem(row);
  }
}

void TfrmFindPartitionsResults::Progress(double fraction) {
  // Clamps into 0..1; the negated test also maps NaN to 0. Example: 0.456 gives 45 (truncated),
  // 1.7 gives 100.
  if (fraction > 1) fraction = 1;
  if (!(fraction >= 0)) fraction = 0;
  const int position = static_cast<int>(fraction * 100);
  // Bar, taskbar and label are only touched when their value changes, since the search may report
  // far more often than once per percent.
  if (position != pgMain->value()) {
    pgMain->setValue(position);
    SetTaskbarProgressValue(position);
  }
  const QString label = QString("%1%").arg(position);
  if (lblProgress->text() != label) lblProgress->setText(label);
}

int TfrmFindPartitionsResults::SelectedDrive() const {
  const QList<QTreeWidgetItem*> selected = lvPartitions->selectedItems();
  // Falls back to the current item when nothing is selected; -1 when the list has neither.
  QTreeWidgetItem* row = selected.isEmpty() ? lvPartitions->currentItem() : selected.front();
  return row == nullptr ? -1 : row->data(0, kRoleDrive).toInt();
}

void TfrmFindPartitionsResults::Open() {
  // May pass -1, in which case OpenFound only stops a running search.
  if (OnLastFoundDriveNumberChange) OnLastFoundDriveNumberChange(SelectedDrive());
}

bool TfrmFindPartitionsResults::eventFilter(QObject* watched, QEvent* event) {
  // A double-click on a row opens it, taken from the event itself: the view's own signal also wants the
  // press before it on the same row, which it does not always see once the page has changed.
  if (watched == lvPartitions->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      if (QTreeWidgetItem* row = lvPartitions->itemAt(mouse->position().toPoint())) {
        lvPartitions->setCurrentItem(row);
        Guard([&] { Open(); });
      }
      // A left double-click is consumed even off any row, so the view never handles it itself.
      return true;
    }
  }
  // Enter in the list opens the row; it must not reach the dialog's default button.
  if (watched == lvPartitions && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Guard([&] { Open(); });
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Dialog ----

TfFindPartitions::TfFindPartitions(int driveNumber) : FDriveNumber(driveNumber) {
  setObjectName("fFindPartitions");
  setWindowTitle(Text(lang::s_FindPartitions[0], "Find Lost Partitions"));
  resize(560, 480);
  auto* layout = new QVBoxLayout(this);
  // frOptions shows the options page; both frSearch and frResults show the results page.
  pnFrames = new QStackedWidget(this);
  pnFrames->setObjectName("pnFrames");
  frmFindPartitionsOptions = new TfrmFindPartitionsOptions(pnFrames);
  frmFindPartitionsResults = new TfrmFindPartitionsResults(pnFrames);
  pnFrames->addWidget(frmFindPartitionsOptions);
  pnFrames->addWidget(frmFindPartitionsResults);
  layout->addWidget(pnFrames, 1);

  auto* buttons = new QHBoxLayout;
  btnHelp = new QPushButton(Text(lang::e_Controls[2], "Help"), this);
  btnHelp->setObjectName("btnHelp");
  btnHelp->setAutoDefault(false);
  btnFind = new QPushButton(this);
  btnFind->setObjectName("btnFind");
  // Find is the default button while Help and Cancel have autoDefault off, so Enter outside the
  // result list presses Find.
  btnFind->setDefault(true);
  btnCancel = new QPushButton(this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setAutoDefault(false);
  buttons->addWidget(btnHelp);
  buttons->addStretch(1);
  buttons->addWidget(btnFind);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);

  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  QObject::connect(help, &QShortcut::activated, this, [] { Guard([] { ShowHelpTopic("using_find_partitions.php"); }); });
  QObject::connect(btnHelp, &QPushButton::clicked, this,
                   [] { Guard([] { ShowHelpTopic("using_find_partitions.php"); }); });
  QObject::connect(btnFind, &QPushButton::clicked, this, [this] { Guard([&] { FindClick(); }); });
  QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  // The options page only signals changes; the dialog recomputes Find's state itself.
  frmFindPartitionsOptions->OnDriveChanged = [this] { UpdateButtons(); };
  frmFindPartitionsOptions->OnFileSystemsChanged = [this](QObject*) { UpdateButtons(); };
  // A row opened on the results page goes to OpenFound, which stops a search and accepts.
  frmFindPartitionsResults->OnLastFoundDriveNumberChange = [this](int n) { OpenFound(n); };
}

void TfFindPartitions::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Setup runs on the first show only; later shows keep the current frame and list.
  if (FPrepared) return;
  FPrepared = true;
  Guard([&] {
    FLastFoundDriveNumber = -1;
    ChangeFrame(TFindPartitionFrame::frOptions);
    frmFindPartitionsOptions->PrepareInfo(FDriveNumber);
    frmFindPartitionsResults->PrepareInfo();
    UpdateButtons();
    if (btnFind->isEnabled()) btnFind->setFocus();
  });
}

void TfFindPartitions::ChangeFrame(TFindPartitionFrame frame) {
  FFrame = frame;
  pnFrames->setCurrentWidget(frame == TFindPartitionFrame::frOptions
                                 ? static_cast<QWidget*>(frmFindPartitionsOptions)
                                 : static_cast<QWidget*>(frmFindPartitionsResults));
  // Only frSearch marks the results page as searching, so switching to any other frame stops the
  // search and unhooks its callbacks.
  frmFindPartitionsResults->ChangeSearchingStatus(frame == TFindPartitionFrame::frSearch);
  // On the results frame Cancel reads Close, and focus goes there.
  if (frame == TFindPartitionFrame::frResults && btnCancel->isEnabled()) btnCancel->setFocus();
  UpdateButtons();
  Pump();
}

void TfFindPartitions::UpdateButtons() {
  btnFind->setEnabled(FindPartitionsFindEnabled(FFrame, frmFindPartitionsOptions->FileSystems(),
                                                frmFindPartitionsOptions->DiskSize()));
  // During a search the button texts stay as they were; Find is only disabled.
  if (FFrame == TFindPartitionFrame::frResults) {
    btnFind->setText(Text(lang::e_Controls[17], "Back"));
    btnCancel->setText(Text(lang::e_Controls[11], "Close"));
  } else if (FFrame == TFindPartitionFrame::frOptions) {
    btnFind->setText(Text(lang::e_Controls[15], "Find"));
    btnCancel->setText(Text(lang::e_Controls[1], "Cancel"));
  }
}

void TfFindPartitions::FindClick() {
  switch (FFrame) {
    case TFindPartitionFrame::frOptions: {
      // The options are read before the frame changes and handed to the search as values.
      const int drive = frmFindPartitionsOptions->DriveNumber();
      const int64_t first = frmFindPartitionsOptions->FirstSector();
      const int64_t count = frmFindPartitionsOptions->SectorsCount();
      const TFileSystems systems = frmFindPartitionsOptions->FileSystems();
      ChangeFrame(TFindPartitionFrame::frSearch);
      // Runs synchronously inside the click; an exception from it is dropped so the dialog still
      // reaches the results frame.
      try {
        if (PartitionSearch()) PartitionSearch()(drive, first, count, systems);
      } catch (...) {
      }
      // Whether the search finished, was stopped or threw, its list stays on screen as the results
      // frame.
      ChangeFrame(TFindPartitionFrame::frResults);
      break;
    }
    case TFindPartitionFrame::frResults:
      // Back returns to the options with the same choices; the list is cleared only when the next
      // search starts.
      ChangeFrame(TFindPartitionFrame::frOptions);
      break;
    case TFindPartitionFrame::frSearch:
      break;
  }
}

bool TfFindPartitions::ConfirmStop() {
  // Outside the searching frame nothing runs, so closing needs no question.
  if (FFrame != TFindPartitionFrame::frSearch) return true;
  return ShowMessageBox(Text(lang::e_Message[4], "Do you want to stop the current operation?"), mbIconQuestion,
                        mbOKCancel) == idOK;
}

void TfFindPartitions::reject() {
  try {
    if (!ConfirmStop()) return;
    // Clears the flag and pumps events so a running search can see it before the dialog closes.
    Drives.CanSearch = false;
    Pump();
    QDialog::reject();
  } catch (...) {
  }
}

void TfFindPartitions::OpenFound(int driveNumber) {
  try {
    // The question is asked only while searching; a refusal keeps both the dialog and the search
    // running.
    if (Drives.CanSearch && !ConfirmStop()) return;
    Drives.CanSearch = false;
    Pump();
    // With -1 (no row) the search is stopped but the dialog stays open.
    if (driveNumber < 0) return;
    // The result is set only here, so a dialog closed any other way returns -1.
    FLastFoundDriveNumber = driveNumber;
    accept();
  } catch (...) {
  }
}

void TfFindPartitions::done(int result) {
  // The search (if one runs) stops at its next poll; the click that started it returns before exec() does.
  Guard([&] { ChangeFrame(TFindPartitionFrame::frOptions); });
  QDialog::done(result);
}

int ShowFindPartitions(int driveNumber) {
  // Only one dialog at a time: a nested call returns -1 without showing anything.
  if (gOpen != nullptr) return -1;
  int result = -1;
  TfFindPartitions* dialog = nullptr;
  try {
    dialog = new TfFindPartitions(driveNumber);
    gOpen = dialog;
    // Restores the saved position before exec; it is saved again after, even when exec threw.
    RestoreOrSaveFormPosition(dialog, true);
    dialog->exec();
    result = dialog->LastFoundDriveNumber();
  } catch (...) {
    result = -1;
  }
  if (dialog != nullptr) {
    Guard([&] { RestoreOrSaveFormPosition(dialog, false); });
    delete dialog;
  }
  gOpen = nullptr;
  // Clears the search flag and hooks again even if construction failed, so the drive list keeps no
  // callback into the deleted page.
  Drives.CanSearch = false;
  Drives.OnFound = nullptr;
  Drives.OnFindProgressChanged = nullptr;
  return result;
}

namespace {

// Runs during static initialisation and plugs ShowFindPartitions into the main dialogs table; the
// value itself is never read.
const bool kRegistered = [] {
  MainDialogs().ShowFindPartitions = [](int drive) { return ShowFindPartitions(drive); };
  return true;
}();

}  // namespace
