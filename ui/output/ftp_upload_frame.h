#pragma once
// The upload frame: shows a run of the FTP upload (found files of the FTP files page, or disk regions of
// the save-image wizard) as a log of what happened (icon, text, time), a progress bar with its percentage,
// the transfer speed, and the box that lets the recovery wizard close itself after a complete success. The
// run itself is TFtpUpload; the frame only shows what it reports. Every log line and piece of data lets
// pending events run, so the host's Stop reaches AbortActions in the middle of a run.
#include <QWidget>
#include <cstdint>
#include <string>

#include "output/ftp_upload.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QTreeWidget;

class TfrmFTPUpload : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmFTPUpload(QWidget* parent = nullptr);
  ~TfrmFTPUpload() override;

  void SetServerName(const std::string& text) { Upload.SetServerName(text); }
  void SetUserName(const std::string& text) { Upload.SetUserName(text); }
  void SetPassword(const std::string& text) { Upload.SetPassword(text); }
  void SetPassiveMode(bool passive) { Upload.SetPassiveMode(passive); }
  void SetUseProxy(bool use) { Upload.SetUseProxy(use); }
  void SetProxyServerName(const std::string& text) { Upload.SetProxyServerName(text); }
  void SetProxyUserName(const std::string& text) { Upload.SetProxyUserName(text); }
  void SetProxyPassword(const std::string& text) { Upload.SetProxyPassword(text); }
  const std::string& RemoteDir() const { return Upload.RemoteDir; }
  void SetRemoteDir(const std::string& text) { Upload.RemoteDir = text; }

  // Resets before a run; the auto-close box is shown (with the AutoClose setting) only when asked, and once
  // hidden it stays hidden for the life of the frame.
  void PrepareInfo(bool showAutoClose);
  bool UploadFiles(const TUploadTree& tree, int64_t sizeToUpload);
  bool UploadDiskImages(const TSaveDiskImages& images);
  void AbortActions() { Upload.AbortActions(); }
  bool IsWorking() const { return Upload.IsWorking(); }
  void TimeReset() { Upload.TimeReset(); }
  void ChangeLanguage();

  QLabel* lblProgress = nullptr;
  QLabel* lblProgressValue = nullptr;
  QLabel* lblSpeed = nullptr;
  QProgressBar* pbMain = nullptr;
  QLabel* lblUploadingLog = nullptr;
  QTreeWidget* lvLog = nullptr;
  QWidget* pnAutoClose = nullptr;
  QCheckBox* cbAutoClose = nullptr;

 private:
  void cbAutoCloseClick();
  void AddLogRow(const TFtpLogLine& line);
  void ShowProgress(bool visible);
  void SetPosition(int percent);
  bool Finish(bool result);

  TFtpUpload Upload;
  bool autoCloseHidden_ = false;
};
