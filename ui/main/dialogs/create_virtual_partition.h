#pragma once
// The Create Virtual Partition dialog: the user declares a region of a physical disk a partition of its
// own; the engine adds it to the drive list as a virtual volume, which is then analysed like any other.
#include <QDialog>

class QComboBox;
class QGroupBox;
class QPushButton;
class TfrDiskSize;

class TfCreateVirtualPartition : public QDialog {
  Q_OBJECT

 public:
  explicit TfCreateVirtualPartition(int driveNumber);

  int CreatedDriveNumber() const { return FCreatedDriveNumber; }
  int SelectedDriveNumber() const { return FSelectedDriveNumber; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void PrepareInfo();
  void DriveChange();
  void CreateClick();

  TfrDiskSize* frDiskSize = nullptr;
  int FDriveNumber = -1;
  int FSelectedDriveNumber = -1;
  int FCreatedDriveNumber = -1;
  bool FPrepared = false;
  QGroupBox* gbDrives;
  QComboBox* cbDrives;
  QGroupBox* gbSize;
  QPushButton* btnHelp;
  QPushButton* btnCreate;
  QPushButton* btnCancel;
};

// Opens the dialog for a drive (a disk, a volume on one, or -1); the new drive's number, or -1 when the
// user cancelled or nothing could be made.
int ShowCreateVirtualPartition(int driveNumber);
