#pragma once
// The recovery wizard's remote-folder page: one FTP browser filling the page, the server settings passed
// through to it, and its state reported to the wizard. The browser's DestPath is the folder that receives
// the upload.
#include <QWidget>
#include <functional>
#include <string>

class TfrmFTPClient;

class TfrmFTPSelectDir : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmFTPSelectDir(QWidget* parent = nullptr);
  ~TfrmFTPSelectDir() override;

  void PrepareInfo();
  void Connect();
  void Disconnect();
  bool NextClick();

  void SetServerName(const std::string& text);
  void SetUserName(const std::string& text);
  void SetPassword(const std::string& text);
  void SetRemoteDir(const std::string& text);
  void SetPassiveMode(bool passive);
  void SetUseProxy(bool useProxy);
  void SetProxyServerName(const std::string& text);
  void SetProxyUserName(const std::string& text);
  void SetProxyPassword(const std::string& text);

  bool Editing() const;
  bool Connected() const;
  bool ControlsEnabled() const;
  std::string DestPath() const;

  // The wizard's handler, called whenever the browser has updated its action states.
  std::function<void()> OnActionsUpdated;

  TfrmFTPClient* Browser() const { return frmFTPClient; }

 private:
  void FTPClientActionsUpdated();
  TfrmFTPClient* frmFTPClient = nullptr;
};
