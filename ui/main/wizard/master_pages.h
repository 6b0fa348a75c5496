#pragma once
// Three pages of the analysis wizard: the welcome page with the start-up box, the progress page that shows
// the running analysis (bar, counters, elapsed and remaining time, search indicator, taskbar progress) and
// the finish page with the final counters.
#include <QDateTime>
#include <QWidget>

#include "ui/main/wizard/master_logic.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QTimer;
class TfrmSearchImage;

class TfrmMasterWelcome : public QWidget {
 public:
  explicit TfrmMasterWelcome(QWidget* parent = nullptr);
  void PrepareInfo();

  QLabel* imgMain = nullptr;
  QLabel* lblInfo = nullptr;
  QCheckBox* cbShowOnStartup = nullptr;

 private:
  void ApplyTexts();
};

// The three counter rows both pages show.
struct TMasterCounterRows {
  QWidget* pnInfo = nullptr;
  QWidget* pnDrives = nullptr;
  QWidget* pnFolders = nullptr;
  QWidget* pnFiles = nullptr;
  QLabel* lblDrivesFound = nullptr;
  QLabel* lblFoldersFound = nullptr;
  QLabel* lblFilesFound = nullptr;

  void Build(QWidget* parent);
  void Layout(bool showDrives);
  // Shows the counters with the three row formats.
  void Show(const TFoundCounters& counters, const std::string& drivesFormat, const std::string& foldersFormat,
            const std::string& filesFormat);
};

// The counters of an analysis of `driveNumber` as the engine has them now.
TFoundCounters CurrentFoundCounters(int driveNumber);

class TfrmMasterProgress : public QWidget {
 public:
  explicit TfrmMasterProgress(QWidget* parent = nullptr);

  void PrepareInfo(int driveNumber, bool showDrives);
  // The engine's progress hook: the reader's own fraction.
  void SetAnalyseProgress(double position);
  void CloseInfo();
  void TimePause();
  void TimeContinue();

  // The timers' work, callable directly.
  void RefreshBar();
  void RefreshTime();
  void RefreshCounters();

  // Milliseconds since the start, paused spans left out.
  qint64 ElapsedMs() const;
  double AnalysePosition() const { return FAnalysePosition; }

  QLabel* lblDrive = nullptr;
  QLabel* lblProgress = nullptr;
  QProgressBar* pbMain = nullptr;
  QLabel* lblSize = nullptr;
  QLabel* lblTimeElapsed = nullptr;
  QLabel* lblTimeRemaining = nullptr;
  TMasterCounterRows Rows;
  QTimer* tmrInfo = nullptr;
  QTimer* tmrTime = nullptr;
  QTimer* tmrProgress = nullptr;
  TfrmSearchImage* frmSearchImage = nullptr;

 private:
  void ResetCounters();

  int FDriveNumber = -1;
  QDateTime FStartTime;
  QDateTime FPausedTime;
  double FAnalysePosition = 0;
  bool FFull = false;
};

class TfrmMasterFinish : public QWidget {
 public:
  explicit TfrmMasterFinish(QWidget* parent = nullptr);
  void PrepareInfo(int driveNumber, bool showDrives);

  QLabel* lblInfo = nullptr;
  TMasterCounterRows Rows;
};
