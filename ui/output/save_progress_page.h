#pragma once
// The save-progress page of the recovery wizard: runs the size pass when the wizard leaves the target
// choice and the save pass when it leaves the save options, shows the percentage, the file being written
// and, at the end, how many files could not be saved. The walk itself is TSaveToFolder (no Qt).
#include <QWidget>
#include <cstdint>

#include "output/save_to_folder.h"

class QLabel;
class QProgressBar;
class QTimer;

class TfrmSaveProgress : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmSaveProgress(QWidget* parent = nullptr);

  // Texts, a fresh state, the bar and the taskbar at 0.
  void PrepareInfo();
  // The size pass (the wizard sets CanSaveFiles first).
  void PrepareRecovery(bool isMasterResults);
  // The save pass with the options of the settings.
  void Recovery(bool isMasterResults);
  // Clears the taskbar progress.
  void CloseInfo();
  // Bound by the wizard to the engine's save progress and size-added events.
  void SetRecoveryProgress(int64_t size);
  void AddRecoveryProgress(int64_t size);
  void ChangeLanguage();

  bool LargerThanFAT() const { return Save.LargerThanFAT; }
  int64_t RecoverySize() const { return Save.RecoverySize; }
  const TSaveCounts& Counts() const { return Save.Counts; }

  TSaveToFolder Save;

  QLabel* lblProgress = nullptr;
  QLabel* lblRecoveryFile = nullptr;
  QProgressBar* pbMain = nullptr;
  QTimer* tmrRecoveryHint = nullptr;

 private:
  void tmrRecoveryHintTimer();
};
