// Gives the NTFS reader the modal progress window for numbering the many files a partition-recovery scan
// found without their MFT record numbers (the engine itself has no windows).
#include <QPointer>

#include "engine/windows/ntfs.h"
#include "foundation/ui/progress.h"
#include "ui/main/main_window.h"

namespace {

void ConnectNTFSResolveProgress(TfMain& window) {
  QPointer<TfMain> main(&window);
  NTFSReader.OnIsProgressShowing = [] { return IsProgressShowing(); };
  NTFSReader.OnShowProgress = [main](const std::string& header, const std::function<void()>& run,
                                     const std::function<void()>& cancel) {
    ShowProgress(main.data(), QString::fromStdString(header), run, cancel, nullptr);
  };
  NTFSReader.OnProgressPosition = [](double fraction) { SetProgressPosition(fraction); };
}

const bool kRegistered = [] {
  RegisterMainWindowConnector(ConnectNTFSResolveProgress);
  return true;
}();

}  // namespace
