/*
 * Builds the two FTP option pages of the recovery route and copies their values between the
 * controls and the global Settings. Each PrepareInfo sets the texts and then loads the settings
 * into the controls, inside Swallow. An exception in either step is dropped, and the page keeps
 * what it had filled so far. ApplySettings(false) writes the controls back. The shared server page
 * creates both group boxes and keeps the proxy fields enabled only while cbUseProxy is ticked;
 * TfrmFTPOptions adds its keyboard order and initial focus.
 */
#include "ui/output/ftp_options_pages.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "foundation/language.h"
#include "foundation/settings.h"
#include "ui/output/replacement_char_field.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
// Both conversions use UTF-8, so names and passwords keep characters beyond ASCII between the
// controls and the settings.
std::string S(const QString& text) { return text.toStdString(); }

template <typename F>
void Swallow(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

// ---- page 7: upload options ---------------------------------------------------------------------------

TfrmFTPRecoveryOptions::TfrmFTPRecoveryOptions(QWidget* parent) : QWidget(parent) {
  setObjectName("frmFTPRecoveryOptions");
  auto* layout = new QVBoxLayout(this);
  // The shared helper creates the three name-option controls and sets the member pointers. It has
  // to run before the connect below, which needs cbReplaceSymbols.
  AddNameOptionRows(this, layout, cbRestoreFolders, cbReplaceSymbols, edUnknownSymbols);
  layout->addStretch(1);
  // toggled also fires when ApplySettings changes the box from code, so loading settings re-runs
  // the click handler; a load that leaves the box unchanged does not.
  connect(cbReplaceSymbols, &QCheckBox::toggled, this, [this] { cbReplaceSymbolsClick(); });
  // Gives the controls their captions at construction, before any PrepareInfo.
  ChangeLanguage();
}

void TfrmFTPRecoveryOptions::ChangeLanguage() {
  cbRestoreFolders->setText(Q(LanguageText("MasterFTPRecoveryOptions", 3)));
  cbReplaceSymbols->setText(Q(LanguageText("MasterFTPRecoveryOptions", 4)));
}

void TfrmFTPRecoveryOptions::PrepareInfo() {
  Swallow([&] {
    ChangeLanguage();
    ApplySettings(true);
  });
}

void TfrmFTPRecoveryOptions::ApplySettings(bool toForm) {
  auto& recovery = Settings.Master_Recovery;
  if (toForm) {
    cbRestoreFolders->setChecked(recovery.Folders);
    cbReplaceSymbols->setChecked(recovery.CanReplaceSymbols);
    edUnknownSymbols->setText(FirstCharacter(Q(recovery.UnknownSymbols)));
    // Set here directly because toggled fires only on a change, so a box already in the loaded
    // state would not update the field.
    edUnknownSymbols->setEnabled(cbReplaceSymbols->isChecked());
  } else {
    recovery.Folders = cbRestoreFolders->isChecked();
    recovery.CanReplaceSymbols = cbReplaceSymbols->isChecked();
    // Stored as typed, so an empty field stores an empty string.
    recovery.UnknownSymbols = S(edUnknownSymbols->text());
  }
}

void TfrmFTPRecoveryOptions::cbReplaceSymbolsClick() {
  ReplaceSymbolsClick(this, cbReplaceSymbols, edUnknownSymbols);
}

bool TfrmFTPRecoveryOptions::eventFilter(QObject* watched, QEvent* event) {
  // Only events of the replacement field go to the shared filter. A true answer means it consumed
  // the event; everything else falls through to the default handling.
  if (watched == edUnknownSymbols && FilterReplacementCharKey(edUnknownSymbols, event)) return true;
  return QWidget::eventFilter(watched, event);
}

// ---- the server page of both wizards -------------------------------------------------------------------

TFTPServerOptionsPage::TFTPServerOptionsPage(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  // Creates a label and a line edit owned by the group box and names both. The label becomes the
  // edit's buddy, so its mnemonic moves focus to the edit, and the password fields get masked
  // input.
  auto field = [](QWidget* owner, QLabel*& label, QLineEdit*& edit, const char* labelName, const char* editName,
                  bool secret) {
    label = new QLabel(owner);
    label->setObjectName(labelName);
    edit = new QLineEdit(owner);
    edit->setObjectName(editName);
    label->setBuddy(edit);
    if (secret) edit->setEchoMode(QLineEdit::Password);
  };
  // Made in the order the save-image page's keyboard follows (the fields, then the boxes beside them); the
  // recovery page sets an order of its own.
  gbFTP = new QGroupBox(this);
  gbFTP->setObjectName("gbFTP");
  auto* ftp = new QGridLayout(gbFTP);
  field(gbFTP, lblServerName, edServerName, "lblServerName", "edServerName", false);
  field(gbFTP, lblUserName, edUserName, "lblUserName", "edUserName", false);
  field(gbFTP, lblPassword, edPassword, "lblPassword", "edPassword", true);
  field(gbFTP, lblRemoteDir, edRemoteDir, "lblRemoteDir", "edRemoteDir", false);
  cbPassiveMode = new QCheckBox(gbFTP);
  cbPassiveMode->setObjectName("cbPassiveMode");
  // Passive mode starts ticked, before ApplySettings loads the stored choice.
  cbPassiveMode->setChecked(true);
  cbRememberPassword = new QCheckBox(gbFTP);
  cbRememberPassword->setObjectName("cbRememberPassword");
  ftp->addWidget(lblServerName, 0, 0);
  ftp->addWidget(edServerName, 0, 1);
  ftp->addWidget(cbPassiveMode, 0, 2);
  ftp->addWidget(lblUserName, 1, 0);
  ftp->addWidget(edUserName, 1, 1);
  ftp->addWidget(lblPassword, 2, 0);
  ftp->addWidget(edPassword, 2, 1);
  ftp->addWidget(cbRememberPassword, 2, 2);
  ftp->addWidget(lblRemoteDir, 3, 0);
  ftp->addWidget(edRemoteDir, 3, 1);
  // Only the edit column stretches; the labels in column 0 and the tick boxes in column 2 keep
  // their natural width.
  ftp->setColumnStretch(1, 1);
  layout->addWidget(gbFTP);

  gbProxy = new QGroupBox(this);
  gbProxy->setObjectName("gbProxy");
  auto* proxy = new QGridLayout(gbProxy);
  cbUseProxy = new QCheckBox(gbProxy);
  cbUseProxy->setObjectName("cbUseProxy");
  field(gbProxy, lblProxyServerName, edProxyServerName, "lblProxyServerName", "edProxyServerName", false);
  field(gbProxy, lblProxyUserName, edProxyUserName, "lblProxyUserName", "edProxyUserName", false);
  field(gbProxy, lblProxyPassword, edProxyPassword, "lblProxyPassword", "edProxyPassword", true);
  cbProxyRememberPassword = new QCheckBox(gbProxy);
  cbProxyRememberPassword->setObjectName("cbProxyRememberPassword");
  proxy->addWidget(cbUseProxy, 0, 0, 1, 3);
  proxy->addWidget(lblProxyServerName, 1, 0);
  proxy->addWidget(edProxyServerName, 1, 1);
  proxy->addWidget(lblProxyUserName, 2, 0);
  proxy->addWidget(edProxyUserName, 2, 1);
  proxy->addWidget(lblProxyPassword, 3, 0);
  proxy->addWidget(edProxyPassword, 3, 1);
  proxy->addWidget(cbProxyRememberPassword, 3, 2);
  proxy->setColumnStretch(1, 1);
  layout->addWidget(gbProxy);
  layout->addStretch(1);

  connect(cbUseProxy, &QCheckBox::toggled, this, [this] { cbUseProxyClick(); });
  // A new check box starts unticked and no toggled is emitted for that, so this call disables the
  // proxy fields from the start.
  cbUseProxyClick();
}

void TFTPServerOptionsPage::ChangeLanguage() {
  // Looks up an entry in the MasterFTPOptions section. The proxy labels reuse entries 3, 5, 6 and
  // 7, so both groups show the same words.
  auto t = [](int entry) { return Q(LanguageText("MasterFTPOptions", entry)); };
  gbFTP->setTitle(" " + t(2) + " ");
  lblServerName->setText(t(3));
  cbPassiveMode->setText(t(4));
  lblUserName->setText(t(5));
  lblPassword->setText(t(6));
  cbRememberPassword->setText(t(7));
  lblRemoteDir->setText(t(8));
  gbProxy->setTitle(" " + t(9) + " ");
  cbUseProxy->setText(t(10));
  lblProxyServerName->setText(t(3));
  lblProxyUserName->setText(t(5));
  lblProxyPassword->setText(t(6));
  cbProxyRememberPassword->setText(t(7));
}

void TFTPServerOptionsPage::PrepareInfo() {
  Swallow([&] {
    ChangeLanguage();
    ApplySettings(true);
  });
}

void TFTPServerOptionsPage::ApplySettings(bool toForm) {
  auto& ftp = Settings.Master_FTP;
  auto& proxy = Settings.Master_FTP_Proxy;
  if (toForm) {
    edServerName->setText(Q(ftp.ServerName));
    edUserName->setText(Q(ftp.UserName));
    edPassword->setText(Q(ftp.Password));
    cbRememberPassword->setChecked(ftp.RememberPassword);
    edRemoteDir->setText(Q(ftp.RemoteDir));
    cbPassiveMode->setChecked(ftp.PassiveMode);
    cbUseProxy->setChecked(proxy.Use);
    edProxyServerName->setText(Q(proxy.ServerName));
    edProxyUserName->setText(Q(proxy.UserName));
    edProxyPassword->setText(Q(proxy.Password));
    cbProxyRememberPassword->setChecked(proxy.RememberPassword);
    // Re-applies the enabled state for the loaded proxy.Use whether or not setChecked emitted
    // toggled.
    cbUseProxyClick();
  } else {
    ftp.ServerName = S(edServerName->text());
    ftp.UserName = S(edUserName->text());
    // RememberPassword is stored first because the next line reads it to decide between keeping
    // the typed password and storing an empty string.
    ftp.RememberPassword = cbRememberPassword->isChecked();
    // A password is kept only when the user asks; otherwise it serves this run and is stored empty.
    ftp.Password = ftp.RememberPassword ? S(edPassword->text()) : std::string();
    ftp.RemoteDir = S(edRemoteDir->text());
    ftp.PassiveMode = cbPassiveMode->isChecked();
    proxy.Use = cbUseProxy->isChecked();
    proxy.ServerName = S(edProxyServerName->text());
    proxy.UserName = S(edProxyUserName->text());
    // Same order for the proxy: the remember flag is stored before the password it governs.
    proxy.RememberPassword = cbProxyRememberPassword->isChecked();
    proxy.Password = proxy.RememberPassword ? S(edProxyPassword->text()) : std::string();
  }
}

void TFTPServerOptionsPage::cbUseProxyClick() {
  const bool on = cbUseProxy->isChecked();
  // cbUseProxy itself and the group box stay enabled, so the user can always tick the box to turn
  // these fields back on.
  for (QWidget* w : std::initializer_list<QWidget*>{lblProxyServerName, lblProxyUserName, lblProxyPassword,
                                                    edProxyServerName, edProxyUserName, edProxyPassword,
                                                    cbProxyRememberPassword})
    w->setEnabled(on);
}

// The getters read the live controls, not Settings, so they return edits not yet written back by
// ApplySettings(false).
std::string TFTPServerOptionsPage::ServerName() const { return S(edServerName->text()); }
std::string TFTPServerOptionsPage::UserName() const { return S(edUserName->text()); }
std::string TFTPServerOptionsPage::Password() const { return S(edPassword->text()); }
std::string TFTPServerOptionsPage::RemoteDir() const { return S(edRemoteDir->text()); }
bool TFTPServerOptionsPage::PassiveMode() const { return cbPassiveMode->isChecked(); }
bool TFTPServerOptionsPage::UseProxy() const { return cbUseProxy->isChecked(); }
std::string TFTPServerOptionsPage::ProxyServerName() const { return S(edProxyServerName->text()); }
std::string TFTPServerOptionsPage::ProxyUserName() const { return S(edProxyUserName->text()); }
std::string TFTPServerOptionsPage::ProxyPassword() const { return S(edProxyPassword->text()); }

// ---- page 9: server ------------------------------------------------------------------------------------

TfrmFTPOptions::TfrmFTPOptions(QWidget* parent) : TFTPServerOptionsPage(parent) {
  setObjectName("frmFTPOptions");
  // Keyboard order: server, passive mode, user, password, remote folder, remember password; then the proxy.
  QWidget::setTabOrder(edServerName, cbPassiveMode);
  QWidget::setTabOrder(cbPassiveMode, edUserName);
  QWidget::setTabOrder(edUserName, edPassword);
  QWidget::setTabOrder(edPassword, edRemoteDir);
  QWidget::setTabOrder(edRemoteDir, cbRememberPassword);
  QWidget::setTabOrder(cbRememberPassword, cbUseProxy);
  QWidget::setTabOrder(cbUseProxy, edProxyServerName);
  QWidget::setTabOrder(edProxyServerName, edProxyUserName);
  QWidget::setTabOrder(edProxyUserName, edProxyPassword);
  QWidget::setTabOrder(edProxyPassword, cbProxyRememberPassword);
  // The base constructor sets no captions, so this call names the controls before the first
  // PrepareInfo.
  ChangeLanguage();
}

// Puts keyboard focus on the server name field.
void TfrmFTPOptions::ShowInfo() { edServerName->setFocus(); }
