#pragma once
// The analysis wizard's page that chooses between the fast analysis and the full one (with the file
// systems to look for and the deep scan).
#include <QWidget>
#include <array>
#include <functional>

#include "ui/main/wizard/master_logic.h"

class QCheckBox;
class QLabel;
class QRadioButton;

class TfrmMasterAnalyseType : public QWidget {
 public:
  explicit TfrmMasterAnalyseType(QWidget* parent = nullptr);

  void PrepareInfo(int driveNumber, bool selectFullAnalyse);
  TPartRecAnalyseInfo PartRecAnalyseInfo() const;

  std::function<void(QObject* sender, bool enabled)> OnSetNextEnabled;

  QLabel* lblDisk = nullptr;
  QRadioButton* rbFast = nullptr;
  QRadioButton* rbFull = nullptr;
  std::array<QCheckBox*, kAnalyseTypeBoxCount> cbTypes{};  // in the layout order of the boxes
  QCheckBox* cbDeep = nullptr;
  QLabel* lblInfo = nullptr;

 private:
  void ApplyTexts();
  void SetDefaultChoices();
  void UpdateControls();
  void CheckNextEnabled();
  TPartRecAnalyseTypes Ticked() const;

  int FDriveNumber = -1;
};
