/*
 * Fills the page with one FTP browser frame and forwards the wizard's connection values and
 * commands to it through Guarded. Guarded skips the call when there is no browser and drops any
 * exception. The state queries read the browser directly and answer false or an empty path once it
 * is gone. The browser's action-update callback is routed to the page's own OnActionsUpdated. The
 * destructor detaches that callback and clears the pointer before deleting the browser.
 */
#include "ui/output/ftp_select_dir_page.h"

#include <QVBoxLayout>

#include "ui/output/ftp_client_frame.h"

namespace {

// Every call reaches the browser only when there is one, and nothing escapes to the wizard.
template <typename F>
void Guarded(TfrmFTPClient* browser, F&& f) {
  if (browser == nullptr) return;
  try {
    f(*browser);
  } catch (...) {
  }
}

}  // namespace

TfrmFTPSelectDir::TfrmFTPSelectDir(QWidget* parent) : QWidget(parent) {
  frmFTPClient = new TfrmFTPClient(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frmFTPClient);
  // The lambda captures this, so the destructor clears it before deleting the browser, keeping the
  // browser from calling into a page being destroyed.
  frmFTPClient->OnActionsUpdated = [this] { FTPClientActionsUpdated(); };
}

TfrmFTPSelectDir::~TfrmFTPSelectDir() {
  TfrmFTPClient* browser = frmFTPClient;
  frmFTPClient = nullptr;
  if (browser != nullptr) browser->OnActionsUpdated = nullptr;
  // Deleting the child removes it from the page's children, so the QWidget base does not delete it
  // again.
  delete browser;
}

void TfrmFTPSelectDir::FTPClientActionsUpdated() {
  // An empty handler is skipped, so the browser can report updates before the wizard has set one.
  if (OnActionsUpdated) OnActionsUpdated();
}

void TfrmFTPSelectDir::PrepareInfo() { Guarded(frmFTPClient, [](TfrmFTPClient& b) { b.PrepareInfo(); }); }
void TfrmFTPSelectDir::Connect() { Guarded(frmFTPClient, [](TfrmFTPClient& b) { b.Connect(); }); }
void TfrmFTPSelectDir::Disconnect() { Guarded(frmFTPClient, [](TfrmFTPClient& b) { b.Disconnect(); }); }
bool TfrmFTPSelectDir::NextClick() {
  bool result = false;
  // False when there is no browser or NextClick throws.
  Guarded(frmFTPClient, [&](TfrmFTPClient& b) { result = b.NextClick(); });
  return result;
}

void TfrmFTPSelectDir::SetServerName(const std::string& t) { Guarded(frmFTPClient, [&](TfrmFTPClient& b) { b.SetServerName(t); }); }
void TfrmFTPSelectDir::SetUserName(const std::string& t) { Guarded(frmFTPClient, [&](TfrmFTPClient& b) { b.SetUserName(t); }); }
void TfrmFTPSelectDir::SetPassword(const std::string& t) { Guarded(frmFTPClient, [&](TfrmFTPClient& b) { b.SetPassword(t); }); }
void TfrmFTPSelectDir::SetRemoteDir(const std::string& t) { Guarded(frmFTPClient, [&](TfrmFTPClient& b) { b.SetRemoteDir(t); }); }
void TfrmFTPSelectDir::SetPassiveMode(bool v) { Guarded(frmFTPClient, [&](TfrmFTPClient& b) { b.SetPassiveMode(v); }); }
void TfrmFTPSelectDir::SetUseProxy(bool v) { Guarded(frmFTPClient, [&](TfrmFTPClient& b) { b.SetUseProxy(v); }); }
void TfrmFTPSelectDir::SetProxyServerName(const std::string& t) {
  Guarded(frmFTPClient, [&](TfrmFTPClient& b) { b.SetProxyServerName(t); });
}
void TfrmFTPSelectDir::SetProxyUserName(const std::string& t) {
  Guarded(frmFTPClient, [&](TfrmFTPClient& b) { b.SetProxyUserName(t); });
}
void TfrmFTPSelectDir::SetProxyPassword(const std::string& t) {
  Guarded(frmFTPClient, [&](TfrmFTPClient& b) { b.SetProxyPassword(t); });
}

bool TfrmFTPSelectDir::Editing() const { return frmFTPClient != nullptr && frmFTPClient->Editing(); }
bool TfrmFTPSelectDir::Connected() const { return frmFTPClient != nullptr && frmFTPClient->Connected(); }
bool TfrmFTPSelectDir::ControlsEnabled() const { return frmFTPClient != nullptr && frmFTPClient->ControlsEnabled(); }
std::string TfrmFTPSelectDir::DestPath() const { return frmFTPClient != nullptr ? frmFTPClient->DestPath() : std::string(); }
