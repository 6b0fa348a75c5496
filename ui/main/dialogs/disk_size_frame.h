#pragma once
// The disk-region selector frame that the Find Lost Partitions dialog, the Create Virtual Partition dialog
// and the save-image source page embed in their " Size " group box: "Full Data" or "Partial Content" with
// a start and a size in a chosen unit and a two-handle slider over the disk. It holds no drive: the host
// writes the disk's size and sector size and reads back the first sector and the sector count. The rules
// live in TDiskRegion; this frame only shows its state and hands it the user's input.
#include <QWidget>
#include <cstdint>
#include <functional>

#include "ui/main/dialogs/disk_region.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrDiskSize : public QWidget {
 public:
  explicit TfrDiskSize(QWidget* parent = nullptr);

  // Raised after the user changed the region (and by PrepareInfo); never by a property write.
  std::function<void()> OnChanged;

  void PrepareInfo(bool fullDataByDefault);
  void SetFrameEnabled(bool enabled);

  int64_t DiskSize() const { return region_.DiskSize(); }
  void SetDiskSize(int64_t bytes);
  int64_t BytesPerSector() const { return region_.BytesPerSector(); }
  void SetBytesPerSector(int64_t bytes);
  int64_t FirstSector() const { return region_.FirstSector(); }
  void SetFirstSector(int64_t sector);
  int64_t SectorsCount() const { return region_.SectorsCount(); }
  void SetSectorsCount(int64_t count);
  bool FullData() const { return region_.FullData(); }
  void SetFullData(bool fullData);

  const TDiskRegion& Region() const { return region_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayOut();
  void Show();
  void ApplyTexts();
  bool FilterKey(QKeyEvent* event) const;

  TDiskRegion region_;
  // Set while the frame writes the region's state into its controls, so that those writes do not come
  // back as the user's edits.
  bool showing_ = false;

  QRadioButton* rbFullData;
  QRadioButton* rbPartialContent;
  QComboBox* cmbUnits;
  QLabel* lblStart;
  QLineEdit* edStart;
  QLabel* lblSize;
  QLineEdit* edSize;
  QFrame* tbSize;
  QPushButton* btnSizeLeft;
  QPushButton* btnSizeRight;
  QWidget* pnSize;
  QLabel* lblStartData;
  QLabel* lblEndData;
};
