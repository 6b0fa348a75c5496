#pragma once
// The recovery wizard's page for saving into a ZIP archive: the archive path, whether the folder structure
// is kept, how characters names may not hold are replaced, the compression method, the split into volumes
// and a password. The wizard copies the path, method, volume size and password into the ZIP writer; the
// folder and name-repair choices go into the section Master_Recovery of the settings, the path into
// Master_ZIP.
#include <QLocale>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "output/zip_writer.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Bytes per unit of the unit list (bytes, KB, MB, GB); any other index counts as MB.
int64_t VolumeUnitFactor(int unitIndex);
// The volume size a typed text stands for in `locale`: the part before the first space, without the
// locale's thousands separators, read as a decimal number when it holds the locale's decimal separator
// (rounded after the unit's factor), else as a whole number; 0 when it is not a number.
int64_t ParseVolumeSize(const QString& text, int unitIndex, const QLocale& locale);
// The unit a typed text names by the word after its first space ("700 MB" -> MB), -1 when none.
int VolumeUnitOfText(const QString& text, const QStringList& unitNames);

class TfrmZIPOptions : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmZIPOptions(QWidget* parent = nullptr);

  // Texts, then the settings.
  void PrepareInfo();
  // true: the path, folder and name-repair controls take the settings; false: the settings take them.
  void ApplySettings(bool toForm);
  void ChangeLanguage();
  void SetFocusToPath();

  // The archive path as typed (not trimmed).
  std::string FileName() const;
  TCompressionMethod CompressionMethod() const;
  // Bytes per volume; 0 without volumes or when the size is not a number. The FAT32 preset is 0xFFF00000
  // bytes in every locale.
  int64_t VolumeSize() const;
  // The trimmed password when asked for, else empty.
  std::string Password() const;
  // The archive lies on the drive whose files are saved (the drive list's current drive).
  bool CurrentDriveForRecovery() const;

  void btnPathClick();
  void cbPasswordClick();
  void cbVolumesClick();
  void cbReplaceSymbolsClick();
  void SelectVolumeUnit();

  // The save dialog; returns the chosen file or an empty text. Tests replace it.
  std::function<QString(const QString& filter, const QString& start)> OnBrowseForFile;
  // Whether a target lies on drive `driveNumber` of the drive list. Tests replace it.
  std::function<bool(const std::string& target, int driveNumber)> OnIsTargetOnSourceDrive;
  // The locale sizes are typed in; the user's by default.
  QLocale Locale;

  QLabel* lblPath = nullptr;
  QLineEdit* edPath = nullptr;
  QPushButton* btnPath = nullptr;
  QCheckBox* cbRestoreFolders = nullptr;
  QCheckBox* cbReplaceSymbols = nullptr;
  QLineEdit* edUnknownSymbols = nullptr;
  QLabel* lblCompression = nullptr;
  QRadioButton* rbCompressionStore = nullptr;
  QRadioButton* rbCompressionFast = nullptr;
  QRadioButton* rbCompressionNormal = nullptr;
  QRadioButton* rbCompressionBest = nullptr;
  QCheckBox* cbVolumes = nullptr;
  QComboBox* cmbVolumes = nullptr;
  QComboBox* cmbVolumesType = nullptr;
  QCheckBox* cbPassword = nullptr;
  QLineEdit* edPassword = nullptr;

  // Index of the FAT32 preset in the volume list.
  static constexpr int kFAT32Preset = 5;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
