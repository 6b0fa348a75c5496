#pragma once
// The ZIP page of the recovery wizard that works: it lists the entries (showing their count), then writes
// the archive (showing the percentage), and at the end says what happened. The writer is TZipWriter (no Qt).
#include <QWidget>
#include <functional>
#include <string>

#include "output/zip_writer.h"

class QLabel;
class QProgressBar;
class QTimer;

class TfrmZIPProgress : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmZIPProgress(QWidget* parent = nullptr);

  // Copied from the options page by the wizard before PrepareInfo.
  std::string FileName;
  TCompressionMethod CompressionMethod = TCompressionMethod::cmNormal;
  int64_t VolumeSize = 0;
  std::string Password;

  // A fresh run: nothing counted, the bar at 0, the listing step.
  void PrepareInfo();
  // The whole run with the folder choice of the settings; returns how it ended.
  TZipResult Recovery(bool isMasterResults);
  // Stops the run (before the compression nothing is written).
  void Stop();
  void ChangeLanguage();

  // What the run did, in one line for the finish page: empty when the archive was written completely.
  std::string OutcomeText() const;

  // A comment line for the wizard's header (the compression step announces itself).
  std::function<void(QWidget* sender, const QString& text)> OnSetComments;

  TZipWriter Zip;

  QLabel* lblProgress = nullptr;
  QProgressBar* pbMain = nullptr;
  QTimer* tmrList = nullptr;

 private:
  int lastPosition_ = -1;
  void SetStep(TZipStep step);
  void SetProgress(double fraction);
  void ShowAddedCount();
};
