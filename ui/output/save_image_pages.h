#pragma once
// The pages of the save-image wizard: the source list with the region of each image (page 0), the target
// kind (1), the folder options (2), the writing page (3) and the FTP server options (4), which are the
// recovery wizard's server page with the wizard's own check. The remote folder (5) and the upload (6) are the
// FTP browser and upload frames. The copying itself is TImagesToFolder (output/, no Qt); these pages show it
// and ask its questions.
#include <QTreeWidget>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "output/image_writer.h"
#include "ui/output/ftp_options_pages.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class TfrDiskSize;

enum class TSaveImageType { sitDisk, sitFTP };

// The source list: a click into empty space never clears the selection and Space never toggles a row, so
// the list always keeps a selected row once it has one.
class TImageSourceList : public QTreeWidget {
  Q_OBJECT
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
};

class TfrmSaveImageSelect : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmSaveImageSelect(QWidget* parent = nullptr);

  void PrepareInfo(const std::vector<int>& driveNumbers);
  const TSaveDiskImages& DiskImages() const { return FDiskImages; }
  void ChangeLanguage();

  TImageSourceList* lvMain = nullptr;
  QGroupBox* gbSize = nullptr;
  TfrDiskSize* frDiskSize = nullptr;

 private:
  void RefreshRow(int index);
  void LoadSelectedRegion();
  void StoreRegion();
  int SelectedIndex() const;

  TSaveDiskImages FDiskImages;
  // Set while the page writes into the region frame, so its change events are not taken as the user's.
  bool FLoading = false;
};

class TfrmSaveImageType : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmSaveImageType(QWidget* parent = nullptr);
  void PrepareInfo(const TSaveDiskImages& images);
  void ApplySettings(bool toForm);
  TSaveImageType GetSaveImageType() const;

  QRadioButton* rbDisk = nullptr;
  QRadioButton* rbFTP = nullptr;
  QLabel* lblDisksSelected = nullptr;
  QLabel* lblSpaceRequired = nullptr;
};

class TfrmSaveImageDiskOptions : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmSaveImageDiskOptions(QWidget* parent = nullptr);
  void PrepareInfo(const TSaveDiskImages& images);
  bool CanProcess(const TSaveDiskImages& images);
  std::string GetPath() const;
  void ChangeLanguage();

  // Tells the wizard whether Next may be pressed (an absolute target).
  std::function<void(bool enabled)> OnSetNextEnabled;
  // Questions and warnings (message boxes by default): OK gives true.
  std::function<bool(const std::string& text, int icon)> OnConfirm;
  std::function<void(const std::string& text)> OnWarning;
  // What the page asks the system; tests replace them.
  std::function<int64_t(const std::string& folder)> OnGetFreeSize;
  std::function<bool(const std::string& target)> OnIsTargetFAT;
  std::function<bool(const std::string& target, int driveNumber)> OnIsTargetOnSourceDrive;
  std::function<QString(const QString& caption, const QString& start)> OnBrowseForFolder;
  std::function<QString(const QString& start)> OnBrowseForFile;

  QLabel* lblPath = nullptr;
  QLineEdit* edPath = nullptr;
  QPushButton* btnPath = nullptr;
  QLabel* lblDisksSelected = nullptr;
  QLabel* lblSpaceRequired = nullptr;
  QLabel* lblSpaceAvailable = nullptr;

  int64_t SpaceAvailable() const { return FSpaceAvailable; }
  int64_t SpaceRequired() const { return FSpaceRequired; }

 private:
  void UpdateFreeSpace();
  void btnPathClick();
  std::string DefaultPath(const TSaveDiskImages& images) const;

  bool FMultipleImages = false;
  std::string FLastSelectedDrive;
  int64_t FSpaceAvailable = -1;
  int64_t FSpaceRequired = 0;
};

// The chosen file name gets the extension ".dsk": from a last "." that is not its first character on,
// the name is replaced; otherwise ".dsk" is appended.
std::string WithDskExtension(const std::string& path);
// The folder images go to when the stored one is the old default "C:\", empty or not absolute.
std::string ImageTargetFolder(const std::string& stored, const std::string& home);

class TfrmSaveImageDiskProcess : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmSaveImageDiskProcess(QWidget* parent = nullptr);
  void PrepareInfo();
  // Writes all images; returns when done or stopped. True when every image not skipped was written.
  bool DoActions(const TSaveDiskImages& images, const std::string& path);
  void AbortActions();
  bool IsWorking() const { return FWorking; }
  double Progress() const { return FProgress; }

  TImagesToFolder Run;

  QLabel* lblInfo = nullptr;
  QLabel* lblProgress = nullptr;
  QProgressBar* pbMain = nullptr;
  QLabel* lblReport = nullptr;
  QTimer* tmrProgress = nullptr;

 private:
  void ShowProgress(bool visible);
  void SetProgress(double fraction, bool now);
  void tmrProgressTimer();

  bool FWorking = false;
  double FProgress = 0;
};

class TfrmSaveImageFTPOptions : public TFTPServerOptionsPage {
  Q_OBJECT
 public:
  explicit TfrmSaveImageFTPOptions(QWidget* parent = nullptr);
  // Stores the page's choices; an empty server is not refused here.
  bool CanProcess();
};
