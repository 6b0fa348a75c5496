/*
 * Builds the pages of the save-image wizard. The source page keeps one TSaveDiskImage per valid
 * drive, and each row stores that entry's index, so the region frame can read and write the
 * selected entry. The type page stores its choice in Settings.DiskImage.Type. The folder page
 * checks the target through replaceable callbacks before any writing starts. The writing page runs
 * TImagesToFolder inside the call and lets a timer redraw the progress bar. Most entry points run
 * inside Swallow, so an exception ends the step quietly and leaves the wizard open.
 */
#include "ui/output/save_image_pages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/ui/folder_picker.h"
#include "foundation/ui/message_box.h"
#include "platform/device.h"
#include "ui/main/dialogs/disk_size_frame.h"
#include "ui/output/path_row.h"
#include "ui/output/recovery_wizard_rules.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }
std::string Fmt(const std::string& format, const std::vector<std::string>& args) {
  return FormatLanguageText(format, args);
}

int64_t TotalBytes(const TSaveDiskImages& images) {
  int64_t total = 0;
  for (const TSaveDiskImage& i : images) total += ImageBytes(i);
  return total;
}

// Examples: "/a/b.dsk" gives "/a", "/b.dsk" gives "/" because a slash at 0 keeps the root, and
// "b.dsk" gives "".
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash == 0 ? 1 : slash);
}

// Any exception thrown by f is dropped and the caller goes on as if f had returned.
template <typename T>
void Swallow(T&& f) {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

// ---- source list --------------------------------------------------------------------------------------

void TImageSourceList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) return;
  QTreeWidget::keyPressEvent(event);
}

void TImageSourceList::mousePressEvent(QMouseEvent* event) {
  if (itemAt(event->position().toPoint()) == nullptr) return;
  QTreeWidget::mousePressEvent(event);
}

void TImageSourceList::mouseDoubleClickEvent(QMouseEvent* event) {
  if (itemAt(event->position().toPoint()) == nullptr) return;
  QTreeWidget::mouseDoubleClickEvent(event);
}

void TImageSourceList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QTreeWidget::selectionChanged(selected, deselected);
  // A Ctrl+click on the last selected row would leave none: the current row stays selected instead.
  if (selectedItems().isEmpty() && currentItem() != nullptr) currentItem()->setSelected(true);
}

// ---- page 0: sources ----------------------------------------------------------------------------------

TfrmSaveImageSelect::TfrmSaveImageSelect(QWidget* parent) : QWidget(parent) {
  setObjectName("frmSaveImageSelect");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  lvMain = new TImageSourceList(this);
  lvMain->setObjectName("lvMain");
  lvMain->setRootIsDecorated(false);
  // The four columns are caption, drive type, first sector and image size; RefreshRow fills the
  // last two.
  lvMain->setColumnCount(4);
  lvMain->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvMain->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvMain->header()->setSectionsClickable(false);
  lvMain->setColumnWidth(0, 250);
  lvMain->setColumnWidth(1, 170);
  lvMain->setColumnWidth(2, 120);
  lvMain->setColumnWidth(3, 120);
  layout->addWidget(lvMain, 1);
  gbSize = new QGroupBox(this);
  gbSize->setObjectName("gbSize");
  auto* box = new QVBoxLayout(gbSize);
  box->setContentsMargins(14, 20, 14, 0);
  frDiskSize = new TfrDiskSize(gbSize);
  frDiskSize->setObjectName("frDiskSize");
  box->addWidget(frDiskSize);
  layout->addWidget(gbSize);
  // Edits made in the frame are written back to the selected entry; StoreRegion ignores them while
  // FLoading is set.
  frDiskSize->OnChanged = [this] { StoreRegion(); };
  // SelectedIndex prefers the current item, so a change of the current item alone can change which
  // region is shown, and both signals reload it.
  connect(lvMain, &QTreeWidget::itemSelectionChanged, this, [this] { LoadSelectedRegion(); });
  connect(lvMain, &QTreeWidget::currentItemChanged, this, [this] { LoadSelectedRegion(); });
}

void TfrmSaveImageSelect::ChangeLanguage() {
  lvMain->setHeaderLabels({Q(lang::s_SaveImage[3]), Q(lang::s_SaveImage[4]), Q(lang::s_SaveImage[5]),
                           Q(lang::s_SaveImage[6])});
  lvMain->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  lvMain->headerItem()->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
  gbSize->setTitle(Q(" " + lang::s_SaveImage[6] + " "));
}

void TfrmSaveImageSelect::PrepareInfo(const std::vector<int>& driveNumbers) {
  Swallow([&] {
    ChangeLanguage();
    // FLoading stops the clear and setCurrentItem calls below from reloading or storing a region
    // while the list is still half built.
    FLoading = true;
    FDiskImages.clear();
    lvMain->setUpdatesEnabled(false);
    lvMain->clear();
    const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
    for (int d : driveNumbers) {
      // Only valid drives get an entry and a row, so every stored index points into FDiskImages.
      if (Drives.IsWrongNumber(d)) continue;
      const TDriveInfo& drive = Drives.List[static_cast<size_t>(d)];
      // Each image starts as the whole disk: first sector 0 and all of its sectors.
      FDiskImages.push_back({d, 0, drive.SectorsCount});
      auto* item = new QTreeWidgetItem(lvMain);
      item->setText(0, Q(drive.Caption));
      // The row keeps its entry's index in UserRole, so lookups never depend on row order.
      item->setData(0, Qt::UserRole, static_cast<int>(FDiskImages.size() - 1));
      item->setText(1, Q(Drives.GetDriveTypeCaption(d)));
      item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
      item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
      for (int c = 1; c < 4; ++c) item->setForeground(c, grey);
      RefreshRow(static_cast<int>(FDiskImages.size() - 1));
    }
    lvMain->setUpdatesEnabled(true);
    if (lvMain->topLevelItemCount() > 0) {
      QTreeWidgetItem* first = lvMain->topLevelItem(0);
      lvMain->setCurrentItem(first);
      first->setSelected(true);
      lvMain->scrollToItem(first);
    }
    // The single load after FLoading is cleared shows the first row's region.
    frDiskSize->PrepareInfo(true);
    FLoading = false;
    LoadSelectedRegion();
  });
  // Also reset outside Swallow, so an exception thrown while loading cannot leave the page
  // ignoring the frame.
  FLoading = false;
}

// Takes the current item if it is selected, else the first selected item; gives -1 when there is
// none or when the stored index is out of range.
int TfrmSaveImageSelect::SelectedIndex() const {
  QTreeWidgetItem* item = lvMain->currentItem();
  if (item == nullptr || !item->isSelected()) {
    const auto selected = lvMain->selectedItems();
    item = selected.isEmpty() ? nullptr : selected.front();
  }
  if (item == nullptr) return -1;
  const int index = item->data(0, Qt::UserRole).toInt();
  return index >= 0 && index < static_cast<int>(FDiskImages.size()) ? index : -1;
}

void TfrmSaveImageSelect::RefreshRow(int index) {
  if (index < 0 || index >= static_cast<int>(FDiskImages.size())) return;
  const TSaveDiskImage& image = FDiskImages[static_cast<size_t>(index)];
  // Every row carrying this index is updated, not only the first one.
  for (int r = 0; r < lvMain->topLevelItemCount(); ++r) {
    QTreeWidgetItem* item = lvMain->topLevelItem(r);
    if (item->data(0, Qt::UserRole).toInt() != index) continue;
    item->setText(2, Q(FormatNumber(image.FirstSector)));
    // The size is bytes per sector times sector count, e.g. 512 × 2048 = 1,048,576 bytes.
    item->setText(3, Q(FormatDiskSize(Drives.GetBytesPerSector(image.DriveNumber) * image.SectorsCount)));
  }
}

void TfrmSaveImageSelect::LoadSelectedRegion() {
  // FLoading is held while the frame is filled, so its change events cannot store a mix of new and
  // old values, such as a new first sector with the old count.
  if (FLoading) return;
  FLoading = true;
  Swallow([&] {
    const int index = SelectedIndex();
    if (index >= 0) {
      const TSaveDiskImage& image = FDiskImages[static_cast<size_t>(index)];
      const int64_t sectors = Drives.List[static_cast<size_t>(image.DriveNumber)].SectorsCount;
      const int64_t bps = Drives.GetBytesPerSector(image.DriveNumber);
      // "Full data" is on only when the region starts at sector 0 and covers every sector of the
      // drive.
      frDiskSize->SetFullData(image.FirstSector == 0 && image.SectorsCount == sectors);
      frDiskSize->SetDiskSize(bps * sectors);
      frDiskSize->SetBytesPerSector(bps);
      frDiskSize->SetFirstSector(image.FirstSector);
      frDiskSize->SetSectorsCount(image.SectorsCount);
      frDiskSize->SetFrameEnabled(true);
    } else {
      // With no selection the frame is emptied and disabled; 512 is used only as a placeholder
      // sector size.
      frDiskSize->SetFullData(true);
      frDiskSize->SetDiskSize(0);
      frDiskSize->SetBytesPerSector(512);
      frDiskSize->SetFirstSector(0);
      frDiskSize->SetSectorsCount(0);
      frDiskSize->SetFrameEnabled(false);
    }
  });
  FLoading = false;
}

void TfrmSaveImageSelect::StoreRegion() {
  if (FLoading) return;
  Swallow([&] {
    const int index = SelectedIndex();
    // Without a selected entry the frame's values are dropped.
    if (index < 0) return;
    TSaveDiskImage& image = FDiskImages[static_cast<size_t>(index)];
    image.FirstSector = frDiskSize->FirstSector();
    image.SectorsCount = frDiskSize->SectorsCount();
    RefreshRow(index);
  });
}

// ---- page 1: target kind ------------------------------------------------------------------------------

TfrmSaveImageType::TfrmSaveImageType(QWidget* parent) : QWidget(parent) {
  setObjectName("frmSaveImageType");
  auto* layout = new QVBoxLayout(this);
  rbDisk = new QRadioButton(this);
  rbDisk->setObjectName("rbDisk");
  rbDisk->setChecked(true);
  rbFTP = new QRadioButton(this);
  rbFTP->setObjectName("rbFTP");
  lblDisksSelected = new QLabel(this);
  lblDisksSelected->setObjectName("lblDisksSelected");
  lblSpaceRequired = new QLabel(this);
  lblSpaceRequired->setObjectName("lblSpaceRequired");
  layout->addWidget(rbDisk);
  layout->addWidget(rbFTP);
  layout->addStretch(1);
  layout->addWidget(lblDisksSelected);
  layout->addWidget(lblSpaceRequired);
}

void TfrmSaveImageType::PrepareInfo(const TSaveDiskImages& images) {
  Swallow([&] {
    // Restores the last chosen kind before the texts are set.
    ApplySettings(true);
    rbDisk->setText(Q(lang::MasterRecoverType[2]));
    rbFTP->setText(Q(lang::MasterRecoverType[6]));
    lblDisksSelected->setText(Q(Fmt(lang::s_SaveImage[7], {FormatNumber(static_cast<int64_t>(images.size()))})));
    lblSpaceRequired->setText(Q(Fmt(lang::MasterSaveOptions[9], {FormatSize(TotalBytes(images), 0)})));
  });
}

void TfrmSaveImageType::ApplySettings(bool toForm) {
  if (toForm) {
    (Settings.DiskImage.Type == 1 ? rbFTP : rbDisk)->setChecked(true);
  } else {
    Settings.DiskImage.Type = GetSaveImageType() == TSaveImageType::sitFTP ? 1 : 0;
  }
}

TSaveImageType TfrmSaveImageType::GetSaveImageType() const {
  return rbFTP->isChecked() ? TSaveImageType::sitFTP : TSaveImageType::sitDisk;
}

// ---- page 2: folder options ---------------------------------------------------------------------------

std::string WithDskExtension(const std::string& path) {
  const auto slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = path.rfind('.');
  if (dot != std::string::npos && dot > nameStart) return path.substr(0, dot) + ".dsk";
  return path + ".dsk";
}

std::string ImageTargetFolder(const std::string& stored, const std::string& home) {
  // The stored default names a Windows drive; here it, and anything not absolute, means the home folder.
  if (stored.empty() || stored == "C:\\" || stored.front() != '/') return home;
  return stored;
}

TfrmSaveImageDiskOptions::TfrmSaveImageDiskOptions(QWidget* parent) : QWidget(parent) {
  setObjectName("frmSaveImageDiskOptions");
  auto* layout = new QVBoxLayout(this);
  AddPathRow(this, layout, lblPath, edPath, btnPath, [this] { btnPathClick(); }, [this] { UpdateFreeSpace(); }, 30);
  layout->addStretch(1);
  lblDisksSelected = new QLabel(this);
  lblDisksSelected->setObjectName("lblDisksSelected");
  lblSpaceRequired = new QLabel(this);
  lblSpaceRequired->setObjectName("lblSpaceRequired");
  lblSpaceAvailable = new QLabel(this);
  lblSpaceAvailable->setObjectName("lblSpaceAvailable");
  layout->addWidget(lblDisksSelected);
  layout->addWidget(lblSpaceRequired);
  layout->addWidget(lblSpaceAvailable);

  // The defaults show message boxes; a confirmation counts only when OK is pressed.
  OnConfirm = [](const std::string& text, int icon) { return ShowMessageBox(Q(text), icon, mbOKCancel) == idOK; };
  OnWarning = [](const std::string& text) { ShowMessageBox(Q(text), mbIconWarning, mbOK); };
  OnGetFreeSize = [](const std::string& folder) { return platform::FreeBytes(folder); };
  OnIsTargetFAT = [](const std::string& target) { return IsTargetFAT(target); };
  OnIsTargetOnSourceDrive = [](const std::string& target, int drive) { return IsTargetOnSourceDrive(target, drive); };
  OnBrowseForFolder = [this](const QString& caption, const QString& start) {
    return BrowseForFolder(this, caption, start, true);
  };
  OnBrowseForFile = [this](const QString& start) {
    // The dialog does not ask about overwriting; btnPathClick then adds ".dsk" to whatever name is
    // chosen.
    return QFileDialog::getSaveFileName(this, QString(), start, "Disk Images (DSK) (*.dsk)", nullptr,
                                        QFileDialog::DontConfirmOverwrite);
  };
}

void TfrmSaveImageDiskOptions::ChangeLanguage() {
  lblPath->setText(Q(lang::MasterSaveOptions[2]));
  btnPath->setToolTip(Q(lang::MasterSaveOptions[3]));
}

std::string TfrmSaveImageDiskOptions::DefaultPath(const TSaveDiskImages& images) const {
  const std::string folder = ImageTargetFolder(Settings.DiskImage.Path, S(QDir::homePath()));
  // Several images go into a folder, so only the folder is offered; a single image gets the
  // drive's default file name inside it.
  if (images.size() != 1) return folder;
  const std::string name = ImageDefaultFileName(images.front().DriveNumber);
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void TfrmSaveImageDiskOptions::PrepareInfo(const TSaveDiskImages& images) {
  Swallow([&] {
    ChangeLanguage();
    FMultipleImages = images.size() > 1;
    // Clearing the cached drive and marking the space unknown (-1) makes UpdateFreeSpace query the
    // system again, even when the target is on the same device as before.
    FLastSelectedDrive.clear();
    FSpaceAvailable = -1;
    FSpaceRequired = TotalBytes(images);
    edPath->setText(Q(DefaultPath(images)));
    // Runs the free-space check for the new path whether or not the row's change hook fired on
    // setText.
    UpdateFreeSpace();
    lblDisksSelected->setText(Q(Fmt(lang::s_SaveImage[7], {FormatNumber(static_cast<int64_t>(images.size()))})));
    lblSpaceRequired->setText(Q(Fmt(lang::MasterSaveOptions[9], {FormatSize(FSpaceRequired, 0)})));
  });
}

std::string TfrmSaveImageDiskOptions::GetPath() const { return S(edPath->text()); }

void TfrmSaveImageDiskOptions::UpdateFreeSpace() {
  try {
    const std::string target = S(edPath->text().trimmed());
    // What stands for the drive part: the device of the nearest existing folder; a relative path has none.
    const std::string drive = TargetStorageKey(target);
    // Next is enabled only when the target resolves to a storage key, that is, when it is an
    // absolute path.
    if (OnSetNextEnabled) OnSetNextEnabled(!drive.empty());
    if (target.empty() || drive.empty()) {
      FLastSelectedDrive.clear();
      lblSpaceAvailable->clear();
      return;
    }
    // The free space is queried once per device; editing the path within the same device keeps the
    // label and the value already shown.
    if (drive == FLastSelectedDrive) return;
    const int64_t free = OnGetFreeSize ? OnGetFreeSize(ExistingAncestor(target)) : -1;
    // Zero or a failed query counts as unknown: FSpaceAvailable becomes -1 and CanProcess skips
    // its space check.
    if (free > 0) {
      FLastSelectedDrive = drive;
      FSpaceAvailable = free;
      lblSpaceAvailable->setText(Q(Fmt(lang::MasterSaveOptions[10], {FormatSize(free, 0)})));
    } else {
      FLastSelectedDrive.clear();
      FSpaceAvailable = -1;
      lblSpaceAvailable->clear();
    }
  } catch (...) {
    // On an exception only the cache is cleared, so the next edit queries again; the labels keep
    // their text.
    FLastSelectedDrive.clear();
  }
}

void TfrmSaveImageDiskOptions::btnPathClick() {
  Swallow([&] {
    const std::string current = S(edPath->text().trimmed());
    // Several images need a folder and a single image needs a file; an empty result means the
    // dialog was cancelled and the path is kept.
    if (FMultipleImages) {
      if (!OnBrowseForFolder) return;
      const QString chosen = OnBrowseForFolder(Q(lang::MasterSaveOptions[7]), Q(current));
      if (!chosen.isEmpty()) edPath->setText(chosen);
    } else {
      if (!OnBrowseForFile) return;
      const QString chosen = OnBrowseForFile(Q(current));
      if (!chosen.isEmpty()) edPath->setText(Q(WithDskExtension(S(chosen))));
    }
  });
}

bool TfrmSaveImageDiskOptions::CanProcess(const TSaveDiskImages& images) {
  try {
    const std::string target = S(edPath->text().trimmed());
    // Checked only when the free space is known, e.g. 10 GB free against 12 GB required gives a
    // warning and refuses.
    if (FSpaceAvailable > 0 && FSpaceAvailable < FSpaceRequired) {
      if (OnWarning) OnWarning(lang::s_SaveImage[8] + "\n" + lang::s_SaveImage[9]);
      return false;
    }
    // Writing an image onto the disk it is read from may overwrite what is being saved.
    bool onSource = false;
    for (const TSaveDiskImage& i : images)
      if (!onSource && OnIsTargetOnSourceDrive) onSource = OnIsTargetOnSourceDrive(target, i.DriveNumber);
    // Without a confirm callback the question counts as refused.
    if (onSource && !(OnConfirm && OnConfirm(lang::e_Message[2] + "\n" + lang::e_Message[3], mbIconWarning)))
      return false;
    bool large = false;
    // A single image larger than kLargestFATImage is enough to ask about a FAT target.
    for (const TSaveDiskImage& i : images) large = large || ImageBytes(i) > kLargestFATImage;
    if (large && OnIsTargetFAT && OnIsTargetFAT(target) &&
        !(OnConfirm && OnConfirm(lang::e_Message[18] + "\n" + lang::e_Message[3], mbIconWarning)))
      return false;
    // For one image the folder part of the file is stored, e.g. "/home/u/img.dsk" stores
    // "/home/u"; for several images the target folder itself is stored.
    Settings.DiskImage.Path = FMultipleImages ? target : FolderOf(target);
    return true;
  } catch (...) {
    // An exception refuses the step, so writing does not start.
    return false;
  }
}

// ---- page 3: writing ----------------------------------------------------------------------------------

TfrmSaveImageDiskProcess::TfrmSaveImageDiskProcess(QWidget* parent) : QWidget(parent) {
  setObjectName("frmSaveImageDiskProcess");
  auto* layout = new QVBoxLayout(this);
  lblInfo = new QLabel(this);
  lblInfo->setObjectName("lblInfo");
  lblInfo->setWordWrap(true);
  lblProgress = new QLabel(this);
  lblProgress->setObjectName("lblProgress");
  pbMain = new QProgressBar(this);
  pbMain->setObjectName("pbMain");
  pbMain->setRange(0, 100);
  pbMain->setTextVisible(false);
  lblReport = new QLabel(this);
  lblReport->setObjectName("lblReport");
  lblReport->setWordWrap(true);
  layout->addWidget(lblInfo);
  layout->addWidget(lblProgress);
  layout->addWidget(pbMain);
  layout->addWidget(lblReport);
  layout->addStretch(1);
  tmrProgress = new QTimer(this);
  // Run only records the progress fraction; this timer redraws the bar every 500 ms, so frequent
  // callbacks cost little.
  tmrProgress->setInterval(500);
  connect(tmrProgress, &QTimer::timeout, this, [this] { tmrProgressTimer(); });
  Run.OnImageStarted = [this](const std::string& name) { lblInfo->setText(Q(Fmt(lang::s_SaveImage[10], {name}))); };
  Run.OnProgress = [this](double f) {
    SetProgress(f, false);
    // Pumping events inside the run is what lets the Stop button and Esc reach AbortActions while
    // Run.Run is still working.
    QCoreApplication::processEvents();
  };
}

void TfrmSaveImageDiskProcess::PrepareInfo() {
  // Cleared so that a stop left over from an earlier run does not end the next run at once.
  Run.FAborted = false;
  lblInfo->clear();
  lblReport->clear();
  ShowProgress(true);
}

void TfrmSaveImageDiskProcess::ShowProgress(bool visible) {
  lblProgress->setVisible(visible);
  pbMain->setVisible(visible);
  // Resets the bar to 0 and redraws it immediately, not on the next timer tick.
  SetProgress(0, true);
  Swallow([&] { SetTaskbarProgressState(visible ? 2 : 0); });
  // The timer runs only while the progress is shown.
  if (visible)
    tmrProgress->start();
  else
    tmrProgress->stop();
  QCoreApplication::processEvents();
}

void TfrmSaveImageDiskProcess::SetProgress(double fraction, bool now) {
  // Out-of-range values are pinned, e.g. 1.2 becomes 1.0 and -0.1 becomes 0.
  FProgress = std::clamp(fraction, 0.0, 1.0);
  if (now) tmrProgressTimer();
}

void TfrmSaveImageDiskProcess::tmrProgressTimer() {
  // With the maximum of 100, a fraction of 0.456 gives position 45; the percentage below truncates
  // the same way, so 0.999 shows 99.
  const int position = static_cast<int>(FProgress * pbMain->maximum());
  // Skips redrawing an unchanged position, but an empty label forces the first draw after the
  // label was cleared.
  if (position == pbMain->value() && !lblProgress->text().isEmpty()) return;
  pbMain->setValue(position);
  Swallow([&] { SetTaskbarProgressValue(position); });
  lblProgress->setText(Q(Fmt(lang::MasterSaveProgress[4], {std::to_string(static_cast<int>(FProgress * 100))})));
}

bool TfrmSaveImageDiskProcess::DoActions(const TSaveDiskImages& images, const std::string& path) {
  FWorking = true;
  bool ok = false;
  Swallow([&] {
    if (!images.empty())
      lblInfo->setText(Q(Fmt(lang::s_SaveImage[10], {ImageDefaultFileName(images.front().DriveNumber)})));
    // The images-count flag tells Run whether the path is a folder for several files or the name
    // of one file.
    ok = Run.Run(images, images.size() > 1, path);
  });
  // FWorking is cleared and the progress is hidden even when the run throws, because Swallow
  // catches the exception first.
  FWorking = false;
  ShowProgress(false);
  lblInfo->setText(Q(lang::s_SaveImage[11]));
  // What went wrong stays on the page: the images not written and the sectors written as zeros.
  QStringList report;
  const int failed = Run.FailedCount();
  if (failed > 0) report << Q(Fmt(lang::s_SaveImage[12], {FormatNumber(failed)}));
  const int64_t unreadable = Run.UnreadableCount();
  if (unreadable > 0) report << Q(Fmt(lang::s_SaveImage[13], {FormatNumber(unreadable)}));
  // When nothing failed the report is empty, which clears the label.
  lblReport->setText(report.join("\n"));
  return ok;
}

void TfrmSaveImageDiskProcess::AbortActions() {
  // The flag is read by Run between steps; pumping events lets a pending callback see it.
  Run.FAborted = true;
  QCoreApplication::processEvents();
}

// ---- page 4: FTP server -------------------------------------------------------------------------------

TfrmSaveImageFTPOptions::TfrmSaveImageFTPOptions(QWidget* parent) : TFTPServerOptionsPage(parent) {
  setObjectName("frmSaveImageFTPOptions");
}

bool TfrmSaveImageFTPOptions::CanProcess() {
  // Stores the page's values in the settings; any failure is ignored and the page always lets the
  // wizard go on.
  Swallow([&] { ApplySettings(false); });
  return true;
}
