/*
 * Fills the page with one upload frame and forwards each wizard call to it through Relay. Relay
 * does nothing when the frame pointer is null and drops any exception the frame throws. The
 * getters therefore start from a default (false or an empty string), which stays whenever the
 * frame is missing or fails. The destructor clears the pointer before deleting the frame, so a
 * relay reached during that deletion returns early.
 */
#include "ui/output/ftp_finish_page.h"

#include <QVBoxLayout>

#include "ui/output/ftp_upload_frame.h"

namespace {

// Runs f on the frame by reference. Results travel out through the lambda's captured variables,
// and a throw leaves those at whatever they held before.
template <typename F>
void Relay(TfrmFTPUpload* frame, F&& f) {
  if (frame == nullptr) return;
  try {
    f(*frame);
  } catch (...) {
  }
}

}  // namespace

TfrmFTPFinish::TfrmFTPFinish(QWidget* parent) : QWidget(parent) {
  setObjectName("frmFTPFinish");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  frmFTPUpload = new TfrmFTPUpload(this);
  layout->addWidget(frmFTPUpload);
}

TfrmFTPFinish::~TfrmFTPFinish() {
  TfrmFTPUpload* frame = frmFTPUpload;
  frmFTPUpload = nullptr;
  // Deleting a child widget removes it from this page's children, so the QWidget base does not
  // delete it a second time.
  delete frame;
}

void TfrmFTPFinish::SetServerName(const std::string& t) { Relay(frmFTPUpload, [&](TfrmFTPUpload& f) { f.SetServerName(t); }); }
void TfrmFTPFinish::SetUserName(const std::string& t) { Relay(frmFTPUpload, [&](TfrmFTPUpload& f) { f.SetUserName(t); }); }
void TfrmFTPFinish::SetPassword(const std::string& t) { Relay(frmFTPUpload, [&](TfrmFTPUpload& f) { f.SetPassword(t); }); }
void TfrmFTPFinish::SetPassiveMode(bool v) { Relay(frmFTPUpload, [&](TfrmFTPUpload& f) { f.SetPassiveMode(v); }); }
void TfrmFTPFinish::SetUseProxy(bool v) { Relay(frmFTPUpload, [&](TfrmFTPUpload& f) { f.SetUseProxy(v); }); }
void TfrmFTPFinish::SetProxyServerName(const std::string& t) {
  Relay(frmFTPUpload, [&](TfrmFTPUpload& f) { f.SetProxyServerName(t); });
}
void TfrmFTPFinish::SetProxyUserName(const std::string& t) {
  Relay(frmFTPUpload, [&](TfrmFTPUpload& f) { f.SetProxyUserName(t); });
}
void TfrmFTPFinish::SetProxyPassword(const std::string& t) {
  Relay(frmFTPUpload, [&](TfrmFTPUpload& f) { f.SetProxyPassword(t); });
}

std::string TfrmFTPFinish::RemoteDir() const {
  std::string dir;
  Relay(frmFTPUpload, [&](TfrmFTPUpload& f) { dir = f.RemoteDir(); });
  return dir;
}
void TfrmFTPFinish::SetRemoteDir(const std::string& t) { Relay(frmFTPUpload, [&](TfrmFTPUpload& f) { f.SetRemoteDir(t); }); }

void TfrmFTPFinish::PrepareInfo(bool showAutoClose) {
  Relay(frmFTPUpload, [&](TfrmFTPUpload& f) { f.PrepareInfo(showAutoClose); });
}
void TfrmFTPFinish::TimeReset() { Relay(frmFTPUpload, [](TfrmFTPUpload& f) { f.TimeReset(); }); }

bool TfrmFTPFinish::DoActions(const TUploadTree& tree, int64_t sizeToUpload) {
  bool result = false;
  // False also when there is no frame or the upload throws before returning.
  Relay(frmFTPUpload, [&](TfrmFTPUpload& f) { result = f.UploadFiles(tree, sizeToUpload); });
  return result;
}

void TfrmFTPFinish::AbortActions() { Relay(frmFTPUpload, [](TfrmFTPUpload& f) { f.AbortActions(); }); }

bool TfrmFTPFinish::IsWorking() const {
  bool working = false;
  Relay(frmFTPUpload, [&](TfrmFTPUpload& f) { working = f.IsWorking(); });
  return working;
}
