/*
 * Builds the Create Virtual Partition dialog and its entry point. ShowCreateVirtualPartition
 * creates the dialog, and its first show runs PrepareInfo. PrepareInfo replaces a volume with its
 * parent disk, lists the visible physical disks and passes the chosen disk's size and sector size
 * to the TfrDiskSize frame, which holds the region. Create reads the region's first sector and
 * count, passes them to Drives.CreateVirtual and returns its result through the dialog. Only one
 * dialog is open at a time, tracked through gOpen, and the entry point is put into MainDialogs()
 * during static initialisation.
 */
#include "ui/main/dialogs/create_virtual_partition.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "foundation/language.h"
#include "foundation/links.h"
#include "foundation/ui/message_box.h"
#include "ui/main/dialogs/disk_size_frame.h"
#include "ui/main/main_dialogs.h"

namespace {

// Falls back to the English text when the language leaves the entry empty.
QString Text(const std::string& entry, const char* english) {
  return QString::fromStdString(entry.empty() ? std::string(english) : entry);
}

// Runs a handler and drops any exception it throws, so no exception leaves a slot or the help
// shortcut.
template <class F>
void Guard(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

// The dialog being shown, or null; while it is set, a new call to ShowCreateVirtualPartition
// returns -1 at once.
TfCreateVirtualPartition* gOpen = nullptr;

}  // namespace

TfCreateVirtualPartition::TfCreateVirtualPartition(int driveNumber) : FDriveNumber(driveNumber) {
  setObjectName("fCreateVirtualPartition");
  setWindowTitle(Text(lang::s_CreateVirtual[0], "Create Virtual Partition"));
  resize(560, 300);
  auto* layout = new QVBoxLayout(this);
  gbDrives = new QGroupBox(" " + Text(lang::s_CreateVirtual[1], "Choose Drive") + " ", this);
  gbDrives->setObjectName("gbDrives");
  cbDrives = new QComboBox(gbDrives);
  cbDrives->setObjectName("cbDrives");
  cbDrives->setMaxVisibleItems(14);
  (new QVBoxLayout(gbDrives))->addWidget(cbDrives);
  layout->addWidget(gbDrives);
  gbSize = new QGroupBox(" " + Text(lang::s_CreateVirtual[2], "Size") + " ", this);
  gbSize->setObjectName("gbSize");
  auto* sizeLayout = new QVBoxLayout(gbSize);
  sizeLayout->setContentsMargins(14, 20, 4, 3);
  frDiskSize = new TfrDiskSize;
  frDiskSize->setObjectName("frDiskSize");
  sizeLayout->addWidget(frDiskSize);
  layout->addWidget(gbSize, 1);

  auto* buttons = new QHBoxLayout;
  btnHelp = new QPushButton(Text(lang::e_Controls[2], "Help"), this);
  btnHelp->setObjectName("btnHelp");
  btnHelp->setAutoDefault(false);
  btnCreate = new QPushButton(Text(lang::e_Controls[13], "Create"), this);
  btnCreate->setObjectName("btnCreate");
  btnCreate->setDefault(true);
  btnCancel = new QPushButton(Text(lang::e_Controls[11], "Close"), this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setAutoDefault(false);
  buttons->addWidget(btnHelp);
  buttons->addStretch(1);
  buttons->addWidget(btnCreate);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);

  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  // F1 and the Help button open the same help topic.
  QObject::connect(help, &QShortcut::activated, this, [] { Guard([] { ShowHelpTopic(""); }); });
  QObject::connect(btnHelp, &QPushButton::clicked, this, [] { Guard([] { ShowHelpTopic(""); }); });
  QObject::connect(btnCreate, &QPushButton::clicked, this, [this] { Guard([&] { CreateClick(); }); });
  QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  // Item data holds the drive number, so DriveChange reads the drive from the current item, not
  // from its row.
  QObject::connect(cbDrives, &QComboBox::currentIndexChanged, this, [this] { Guard([&] { DriveChange(); }); });
}

void TfCreateVirtualPartition::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The list is filled on the first show only, so a later hide and show keeps the user's choice.
  if (FPrepared) return;
  FPrepared = true;
  Guard([&] { PrepareInfo(); });
}

void TfCreateVirtualPartition::PrepareInfo() {
  FCreatedDriveNumber = -1;
  const int given = FDriveNumber;
  bool volumeCase = false;
  // A volume (a valid, non-physical drive) is replaced by its first parent disk, and volumeCase
  // records that the volume's own extent is preselected further down.
  if (!Drives.IsWrongNumber(given) && !Drives.IsPhysical(given)) {
    const std::vector<int32_t> parents = Drives.GetParentPhysicalDrives(given);
    if (!parents.empty()) {
      FDriveNumber = parents.front();
      volumeCase = true;
    }
  }
  if (!Drives.IsWrongNumber(FDriveNumber))
    Drives.GetInfo(&Drives.List[static_cast<size_t>(FDriveNumber)], true, false, false);
  {
    // Signals are blocked while the combo box is cleared and refilled, so DriveChange does not run
    // for each passing index; it is called once below instead.
    const QSignalBlocker block(cbDrives);
    cbDrives->clear();
    int select = -1;
    for (int n = 0; n < Drives.Count(); ++n) {
      // Only physical, non-hidden drives are offered. The given disk's row is remembered; when the
      // disk is not listed the first row is taken, or none on an empty list.
      if (!Drives.IsPhysical(n) || Drives.IsHidden(n)) continue;
      if (n == FDriveNumber) select = cbDrives->count();
      cbDrives->addItem(QString::fromStdString(Drives.List[static_cast<size_t>(n)].Caption), n);
    }
    cbDrives->setCurrentIndex(select >= 0 ? select : (cbDrives->count() > 0 ? 0 : -1));
  }
  // Starts the frame in partial-content mode with its first unit, before DriveChange gives it a
  // disk.
  frDiskSize->PrepareInfo(false);
  DriveChange();
  // Must follow DriveChange, because assigning a disk size or sector size resets the region to the
  // whole disk. The start is written first, which shortens the whole-disk size to fit, and then
  // the exact count.
  if (volumeCase) {
    const TDriveInfo& volume = Drives.List[static_cast<size_t>(given)];
    frDiskSize->SetFirstSector(volume.FirstSector);
    frDiskSize->SetSectorsCount(volume.SectorsCount);
  }
  cbDrives->setFocus();
}

void TfCreateVirtualPartition::DriveChange() {
  // -1 when nothing is selected; that wrong number gives a size of 0, which disables Create.
  FSelectedDriveNumber = cbDrives->currentIndex() < 0 ? -1 : cbDrives->currentData().toInt();
  const int64_t size = Drives.IsWrongNumber(FSelectedDriveNumber) ? 0 : Drives.GetSize(FSelectedDriveNumber, false);
  frDiskSize->SetDiskSize(size);
  // The region is counted in the disk's own sectors, the unit the engine reads the new drive in: at a fixed
  // 512 bytes a 4096-byte-sector disk would get a partition eight times too far and too long.
  frDiskSize->SetBytesPerSector(Drives.GetBytesPerSector(FSelectedDriveNumber));
  btnCreate->setEnabled(size > 0);
}

void TfCreateVirtualPartition::CreateClick() {
  // Create is disabled and pending events are processed, so the disabled button is painted and
  // cannot take a second click while CreateVirtual runs.
  btnCreate->setEnabled(false);
  QCoreApplication::processEvents();
  const int64_t first = frDiskSize->FirstSector();
  const int64_t count = frDiskSize->SectorsCount();
  // The dialog is accepted whatever CreateVirtual returns, so a -1 from it reaches the caller as
  // the result.
  FCreatedDriveNumber = Drives.CreateVirtual(FSelectedDriveNumber, first, count);
  accept();
}

int ShowCreateVirtualPartition(int driveNumber) {
  // Only one dialog at a time: a call while one is open returns -1 without showing anything.
  if (gOpen != nullptr) return -1;
  int result = -1;
  TfCreateVirtualPartition* dialog = nullptr;
  try {
    dialog = new TfCreateVirtualPartition(driveNumber);
    gOpen = dialog;
    // The position is restored before exec and saved after it, even when exec throws. The dialog
    // has no parent, so it is deleted here.
    RestoreOrSaveFormPosition(dialog, true);
    if (dialog->exec() == QDialog::Accepted) result = dialog->CreatedDriveNumber();
  } catch (...) {
    result = -1;
  }
  if (dialog != nullptr) {
    Guard([&] { RestoreOrSaveFormPosition(dialog, false); });
    delete dialog;
  }
  gOpen = nullptr;
  return result;
}

namespace {

// Runs during static initialisation and puts the entry point into MainDialogs().
const bool kRegistered = [] {
  MainDialogs().ShowCreateVirtualPartition = [](int drive) { return ShowCreateVirtualPartition(drive); };
  return true;
}();

}  // namespace
