#pragma once
// The Find Lost Partitions dialog: the user picks a physical disk, a region of it and the file systems to
// look for; the engine's partition search runs inside the Find click (pumping events) and every partition
// it reports appears in a live list, from which the user opens one. What the dialog decides without a
// window (the boxes, the default file systems, the buttons) is kept in plain functions beside it.
#include <QDialog>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

#include "engine/core/drive_model.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TDrives;
class TfrDiskSize;

// One file-system check box: its object name, its fixed caption and what it stands for.
struct TFileSystemBox {
  const char* Name;
  const char* Caption;
  TFileSystems Members;
  bool CheckedAtCreation;
};
// The fourteen boxes, in the order of their four rows.
const std::array<TFileSystemBox, 14>& FileSystemBoxes();
inline constexpr int kFileSystemBoxesPerRow = 4;

// The file systems a search of `drive` starts with: for a physical disk those of its partition-table
// volumes, for another drive its own; FAT32, exFAT and NTFS when that gives nothing.
TFileSystems DefaultFindFileSystems(const TDrives& drives, int drive);

enum class TFindPartitionFrame { frOptions, frSearch, frResults };
// Find may start a search only with a file system ticked and a disk that has a size.
bool FindPartitionsFindEnabled(TFindPartitionFrame frame, TFileSystems systems, int64_t diskSize);

// The search the Find button runs; TDrives::Find of the drive list unless replaced (tests script it).
using TPartitionSearch = std::function<void(int32_t drive, int64_t firstSector, int64_t sectorsCount, TFileSystems)>;
TPartitionSearch& PartitionSearch();

class TfrmFindPartitionsOptions : public QWidget {
 public:
  explicit TfrmFindPartitionsOptions(QWidget* parent = nullptr);

  std::function<void()> OnDriveChanged;
  std::function<void(QObject* sender)> OnFileSystemsChanged;

  void PrepareInfo(int driveNumber);
  int DriveNumber() const { return FDriveNumber; }
  int64_t DiskSize() const { return FDiskSize; }
  TFileSystems FileSystems() const;
  void SetFileSystems(TFileSystems systems);
  int64_t FirstSector() const;
  int64_t SectorsCount() const;

 private:
  void DriveChange();

  TfrDiskSize* frDiskSize = nullptr;
  int FDriveNumber = -1;
  int64_t FDiskSize = 0;
  QGroupBox* gbPhysicalDrive;
  QComboBox* cbDrives;
  QGroupBox* gbSystem;
  std::array<QCheckBox*, 14> FBoxes{};
  QGroupBox* gbSize;
};

class TfrmFindPartitionsResults : public QWidget {
 public:
  explicit TfrmFindPartitionsResults(QWidget* parent = nullptr);

  // The row the user opened (double-click or Enter).
  std::function<void(int driveNumber)> OnLastFoundDriveNumberChange;

  void PrepareInfo();
  void ChangeSearchingStatus(bool status);
  // The drive number of the selected row, -1 for none.
  int SelectedDrive() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Found(int driveNumber);
  void Progress(double fraction);
  void Open();

  QTreeWidget* lvPartitions;
  QWidget* pnProgress;
  QProgressBar* pgMain;
  QLabel* lblProgress;
};

class TfFindPartitions : public QDialog {
  Q_OBJECT

 public:
  explicit TfFindPartitions(int driveNumber);

  int LastFoundDriveNumber() const { return FLastFoundDriveNumber; }
  TFindPartitionFrame Frame() const { return FFrame; }
  // Cancel, Esc and the window's close button: on a running search only after the user agreed to stop it.
  void reject() override;
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ChangeFrame(TFindPartitionFrame frame);
  void UpdateButtons();
  void FindClick();
  void CancelClick();
  void OpenFound(int driveNumber);
  bool ConfirmStop();

  TfrmFindPartitionsOptions* frmFindPartitionsOptions;
  TfrmFindPartitionsResults* frmFindPartitionsResults;
  QStackedWidget* pnFrames;
  QPushButton* btnHelp;
  QPushButton* btnFind;
  QPushButton* btnCancel;
  TFindPartitionFrame FFrame = TFindPartitionFrame::frOptions;
  int FDriveNumber = -1;
  int FLastFoundDriveNumber = -1;
  bool FPrepared = false;
};

// Opens the dialog for a drive (a disk, a volume on one, or -1) and returns the found drive the user
// opened, or -1. Found partitions that were not opened stay in the drive list.
int ShowFindPartitions(int driveNumber);
