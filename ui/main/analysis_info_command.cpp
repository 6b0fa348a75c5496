// Connects Save and Load Analysis Information to the main window when the window is created: the proposed file
// name, and the save and the load under the modal progress window with its result in a message box.
#include <QPointer>

#include "foundation/ui/message_box.h"
#include "foundation/ui/progress.h"
#include "output/analysis_file.h"
#include "ui/main/main_dialogs.h"
#include "ui/main/main_window.h"

namespace {

void ConnectAnalysisInfo(TfMain& window) {
  QPointer<TfMain> main(&window);
  SaveAnalysisInfo.OnShowProgress = [main](const std::string& header, const std::function<void()>& run,
                                           const std::function<void()>& cancel,
                                           const std::function<std::string()>& info) {
    ShowProgress(main.data(), QString::fromStdString(header), run, cancel,
                 [info] { return QString::fromStdString(info()); });
  };
  SaveAnalysisInfo.OnProgressPosition = [](double fraction) { SetProgressPosition(fraction); };
  SaveAnalysisInfo.OnShowResult = [](const std::string& text, bool warning) {
    ShowMessageBox(QString::fromStdString(text), warning ? mbIconWarning : mbIconInformation, mbOK);
  };
  MainDialogs().AnalysisInfoDefaultFileName = [](const std::string& extension) {
    return SaveAnalysisInfo.GetDefaultFileName(extension);
  };
  MainDialogs().SaveAnalysisInfo = [](const std::string& fileName) { return SaveAnalysisInfo.Save(fileName, false); };
  // The command refreshes the file list itself after a complete load.
  MainDialogs().LoadAnalysisInfo = [](const std::string& fileName) { return SaveAnalysisInfo.Load(fileName, false); };
}

const bool kRegistered = [] {
  RegisterMainWindowConnector(ConnectAnalysisInfo);
  return true;
}();

}  // namespace
