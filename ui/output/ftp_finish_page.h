#pragma once
// The last page of the recovery wizard's FTP route: one upload frame filling the page, with the wizard's
// calls relayed to it (connection values, preparation, the run over the files page's tree, the stop and the
// state). The page has no controls or texts of its own. Every call answers false or empty when there is no
// frame, and no error of the frame gets past it.
#include <QWidget>
#include <cstdint>
#include <string>

#include "output/ftp_upload.h"

class TfrmFTPUpload;

class TfrmFTPFinish : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmFTPFinish(QWidget* parent = nullptr);
  ~TfrmFTPFinish() override;

  void SetServerName(const std::string& text);
  void SetUserName(const std::string& text);
  void SetPassword(const std::string& text);
  void SetPassiveMode(bool passive);
  void SetUseProxy(bool use);
  void SetProxyServerName(const std::string& text);
  void SetProxyUserName(const std::string& text);
  void SetProxyPassword(const std::string& text);
  std::string RemoteDir() const;
  void SetRemoteDir(const std::string& text);

  void PrepareInfo(bool showAutoClose);
  void TimeReset();
  bool DoActions(const TUploadTree& tree, int64_t sizeToUpload);
  void AbortActions();
  bool IsWorking() const;

  TfrmFTPUpload* Frame() const { return frmFTPUpload; }

 private:
  TfrmFTPUpload* frmFTPUpload = nullptr;
};
