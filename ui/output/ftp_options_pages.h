#pragma once
// The two option pages of the recovery wizard's FTP route. The upload options page says how files are
// named and arranged on the server (folder structure rebuilt, characters names may not hold replaced by a
// chosen one); the server page asks for the server, the login, the remote folder, passive mode and an
// optional proxy. Both fill themselves from the settings and store the page's choices back; the save-image
// wizard's FTP page is the same server page.
//
// Passwords are masked, and reach the settings only while their remember box is ticked; the typed value
// still serves the current run through the page's properties.
#include <QWidget>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

class TfrmFTPRecoveryOptions : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmFTPRecoveryOptions(QWidget* parent = nullptr);
  void PrepareInfo();
  // true: the page takes the settings; false: the settings take the page's choices.
  void ApplySettings(bool toForm);
  void ChangeLanguage();
  void cbReplaceSymbolsClick();

  QCheckBox* cbRestoreFolders = nullptr;
  QCheckBox* cbReplaceSymbols = nullptr;
  QLineEdit* edUnknownSymbols = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The server page both wizards show: the FTP server, the login, the remote folder, passive mode and an
// optional proxy, kept in Master_FTP and Master_FTP_Proxy. The recovery wizard's page (TfrmFTPOptions) and
// the save-image wizard's (TfrmSaveImageFTPOptions) add only what their wizards ask of them.
class TFTPServerOptionsPage : public QWidget {
  Q_OBJECT
 public:
  void PrepareInfo();
  // true: the page takes the settings; false: the settings take the page's choices.
  void ApplySettings(bool toForm);
  void ChangeLanguage();
  void cbUseProxyClick();

  // The controls' values as typed (untrimmed).
  std::string ServerName() const;
  std::string UserName() const;
  std::string Password() const;
  std::string RemoteDir() const;
  bool PassiveMode() const;
  bool UseProxy() const;
  std::string ProxyServerName() const;
  std::string ProxyUserName() const;
  std::string ProxyPassword() const;

  QGroupBox* gbFTP = nullptr;
  QLabel* lblServerName = nullptr;
  QLineEdit* edServerName = nullptr;
  QCheckBox* cbPassiveMode = nullptr;
  QLabel* lblUserName = nullptr;
  QLineEdit* edUserName = nullptr;
  QLabel* lblPassword = nullptr;
  QLineEdit* edPassword = nullptr;
  QLabel* lblRemoteDir = nullptr;
  QLineEdit* edRemoteDir = nullptr;
  QCheckBox* cbRememberPassword = nullptr;
  QGroupBox* gbProxy = nullptr;
  QCheckBox* cbUseProxy = nullptr;
  QLabel* lblProxyServerName = nullptr;
  QLineEdit* edProxyServerName = nullptr;
  QLabel* lblProxyUserName = nullptr;
  QLineEdit* edProxyUserName = nullptr;
  QLabel* lblProxyPassword = nullptr;
  QLineEdit* edProxyPassword = nullptr;
  QCheckBox* cbProxyRememberPassword = nullptr;

 protected:
  explicit TFTPServerOptionsPage(QWidget* parent);
};

class TfrmFTPOptions : public TFTPServerOptionsPage {
  Q_OBJECT
 public:
  explicit TfrmFTPOptions(QWidget* parent = nullptr);
  void ShowInfo();
};
