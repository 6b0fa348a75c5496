// The recovery list in the main window: its slot, what it asks of the window, the window's add command,
// the recovery wizard's recover-from-list source, the language change, the cleanup when a drive's found
// files go, and its settings.
#include <QAction>
#include <QPointer>
#include <QToolButton>

#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "foundation/language.h"
#include "output/recovery_master_link.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/recovery_list.h"
#include "ui/main/guarded.h"
#include "ui/main/main_dialogs.h"
#include "ui/main/main_routing.h"
#include "ui/main/main_window.h"

namespace {

// Reads an entry of the "Menu" language texts; when that entry has no text, the given English
// literal is used instead, so the control does not end up blank.
QString MenuText(int index, const char* fallback) {
  const std::string text = LanguageText("Menu", index);
  return text.empty() ? QString::fromUtf8(fallback) : QString::fromStdString(text);
}

// Connects the recovery list to the window through host callbacks and routing hooks. Each callback
// holds a QPointer to the window or the frame, so once that object is destroyed it does nothing or
// returns an empty result.
void ConnectRecoveryList(TfMain& window) {
  TfrRecoveryList* list = window.frRecoveryList;
  if (list == nullptr) return;
  QPointer<TfMain> main(&window);
  QPointer<TfrRecoveryList> frame(list);
  list->Host.Action = [main](const char* name) -> QAction* { return main.isNull() ? nullptr : main->Action(name); };
  list->Host.FileListSelection = [main] {
    return main.isNull() || main->frFileList == nullptr ? std::vector<int64_t>{} : main->frFileList->GetSelectedFiles();
  };
  // The text comes from the engine's OnGetFileLocation hook; with no hook set, or a number Files
  // rejects, the result is empty.
  list->Host.FileLocation = [](int n) {
    std::string text;
    if (OnGetFileLocation && !Files.IsWrongNumber(n)) OnGetFileLocation(text, Files.List[static_cast<size_t>(n)]);
    return text;
  };
  MainDialogs().AddToRecoveryList = [frame](const std::vector<int64_t>& files) {
    if (!frame.isNull()) frame->AddFiles(files);
  };
  RecoverySelectionSource.RecoveryListItems = [frame] {
    return frame.isNull() ? std::vector<int>{} : frame->Items();
  };
  TMainRoutingHooks& hooks = MainRoutingHooks();
  hooks.RecoveryListClearFiles = [frame](int drive) {
    if (!frame.isNull()) frame->ClearFiles(drive);
  };
  hooks.RecoveryListClearDeepFiles = [frame](int drive) {
    if (!frame.isNull()) frame->ClearDeepFiles(drive);
  };
  hooks.RecoveryListChangeLanguage = [frame] {
    if (frame.isNull()) return;
    frame->sbtnClose->setToolTip(MenuText(30, "Hide Recovery list"));
    frame->actHexViewer->setText(MenuText(73, "Hex Viewer"));
    frame->ChangeLanguage();
  };
  // Run once at connect time, so the texts are in the current language before any language change.
  hooks.RecoveryListChangeLanguage();
  // Appended to the window's list, so ApplySettings runs it after the window's own settings, in
  // both directions.
  MainWindowHooks().ApplySettings.push_back([frame](TfMain&, bool toForm) {
    if (!frame.isNull()) frame->ApplySettings(toForm);
  });
  // Runs after all the host callbacks are set, so the initial sort and the action states can use
  // them.
  list->actSortAscending->trigger();
  list->CheckActionsEnabled();
}

// Runs at static initialisation: CreateLayout later calls the factory to fill the recovery-list
// slot, and FormCreate calls the connector after the layout is built.
const bool kRecoveryListRegistered = [] {
  RegisterMainFrame(TMainFrame::mfRecoveryList, [](TfMain& window) -> QWidget* {
    auto* frame = new TfrRecoveryList(&window);
    window.frRecoveryList = frame;
    return frame;
  });
  RegisterMainWindowConnector(ConnectRecoveryList);
  return true;
}();

}  // namespace
