#pragma once
// The recovery wizard's page for saving into a folder: the target folder, the options of the save
// (recreate the folder structure, write named streams, replace characters that names may not hold), the
// space the selection needs and the free space where it goes. It also answers the wizard's two questions
// about the target: is it on the drive the files come from, and is it a FAT drive. The choices live in
// the section Master_Recovery of the settings, from which the save reads them.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmSaveOptions : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmSaveOptions(QWidget* parent = nullptr);

  // Texts, the space the selection needs, then the settings.
  void PrepareInfo(int64_t spaceRequired);
  // true: the controls take the settings (an empty folder becomes the suggested one); false: the settings
  // take the controls (the folder trimmed).
  void ApplySettings(bool toForm);
  void ChangeLanguage();

  // The target folder lies on the drive whose files are saved (the drive list's current drive).
  bool CurrentDriveForRecovery() const;
  // The target folder lies on a FAT12, FAT16 or FAT32 file system.
  bool DriveFAT() const;

  void btnPathClick();
  void edPathChange();
  void cbReplaceSymbolsClick();

  // The storage the shown free space belongs to; empty when none is shown.
  std::string LastSelectedDrive;
  // Free bytes where a folder goes; -1 when unknown. Tests replace it.
  std::function<int64_t(const std::string& folder)> OnGetFreeSize;
  // The folder chooser; returns the chosen folder or an empty text. Tests replace it.
  std::function<QString(const QString& caption, const QString& start)> OnBrowseForFolder;
  // Whether a target folder lies on drive `driveNumber` of the drive list. Tests replace it.
  std::function<bool(const std::string& target, int driveNumber)> OnIsTargetOnSourceDrive;
  // Whether a target folder lies on a FAT file system. Tests replace it.
  std::function<bool(const std::string& target)> OnIsTargetFAT;
  // How many times the free space was looked up (the lookup runs only when the storage changes).
  int FreeSizeLookups = 0;

  QLabel* lblPath = nullptr;
  QLineEdit* edPath = nullptr;
  QPushButton* btnPath = nullptr;
  QCheckBox* cbRestoreFolders = nullptr;
  QCheckBox* cbRecoveryADS = nullptr;
  QCheckBox* cbReplaceSymbols = nullptr;
  QLineEdit* edUnknownSymbols = nullptr;
  QLabel* lblSpaceRequired = nullptr;
  QLabel* lblSpaceAvailable = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
