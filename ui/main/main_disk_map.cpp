// The tab strip and the disk map in the main window: their slots, how they are connected to the window
// and to the file list, and what the window does when the active tab changes (TabChanged): the disk map
// shows instead of the file list while the second tab is active and the list shows the drives.
#include <QAction>

#include "engine/core/view_category.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "ui/main/frames/disk_map.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/tab_control.h"
#include "ui/main/guarded.h"
#include "ui/main/main_dialogs.h"
#include "ui/main/main_routing.h"
#include "ui/main/main_window.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

void TabChanged(int tab) {
  Guarded([&] {
    TfMain* w = fMain;
    if (w == nullptr || w->frDiskManager == nullptr || w->frFileList == nullptr) return;
    if (tab < 0) tab = w->frTabControl != nullptr ? w->frTabControl->ActiveTab() : 0;
    // Which of the two views had the focus, before hiding one of them moves it away.
    const bool listFocused = w->frFileList->IsFocused();
    const bool mapFocused = w->frDiskManager->IsFocused();
    const bool showMap = ViewCategory == TViewCategory::vcDrives && tab == 1;
    w->frDiskManager->setVisible(showMap);
    w->frFileList->setVisible(!showMap);
    if (showMap) w->frDiskManager->RepaintFrame();
    if (listFocused || mapFocused) {
      if (showMap) w->frDiskManager->SetFocusEx();
      else w->frFileList->SetFocusEx();
    }
  });
}

void Connect(TfMain& window) {
  Guarded([&] {
    if (TfrTabControl* strip = window.frTabControl) {
      // Two tabs; their captions come with the language.
      if (strip->Count() == 0) strip->AddButtons({QString(), QString()});
      strip->OnActiveTabChanged = [](int tab) { TabChanged(tab); };
    }
    if (TfrDiskManager* map = window.frDiskManager) {
      TfMain* w = &window;
      map->Action = [w](const char* name) { return w->Action(name); };
      map->EngineerRaidWriteBlocksMenu = [](QMenu* parent) {
        if (MainDialogs().RaidWriteBlocksCreateMenu) MainDialogs().RaidWriteBlocksCreateMenu(parent);
      };
      map->OnDriveNumberChanged = [w](int n) {
        if (w->frFileList != nullptr) w->frFileList->SelectDrive(n);
      };
      if (TfrFileList* list = window.frFileList) {
        list->Host.DiskMapSelectDrive = [map, list](int n) { map->SelectDrive(list, n); };
        list->Host.DiskMapUpdateDrives = [map] { map->UpdateDrives(true, -1); };
      }
    }
  });
}

[[maybe_unused]] const bool kRegistered = [] {
  RegisterMainFrame(TMainFrame::mfTabControl, [](TfMain& window) -> QWidget* {
    auto* strip = new TfrTabControl(&window);
    window.frTabControl = strip;
    return strip;
  });
  RegisterMainFrame(TMainFrame::mfDiskManager, [](TfMain& window) -> QWidget* {
    auto* map = new TfrDiskManager(&window);
    window.frDiskManager = map;
    return map;
  });
  RegisterMainWindowConnector(Connect);

  TMainWindowHooks& h = MainWindowHooks();
  h.UpdateDiskMap = [](bool lockWindow, int selectDrive) {
    if (fMain != nullptr && fMain->frDiskManager != nullptr) fMain->frDiskManager->UpdateDrives(lockWindow, selectDrive);
  };
  h.TabChanged = [](int tab) { TabChanged(tab); };
  // The first show has filled the drive list: the rows are built once, without painting meanwhile.
  h.FirstShowFilled.push_back([](TfMain& window) {
    if (window.frDiskManager != nullptr) window.frDiskManager->UpdateDrives(true, -1);
  });
  h.ApplySettings.push_back([](TfMain& window, bool toForm) {
    if (window.frTabControl == nullptr) return;
    if (toForm) window.frTabControl->SetActiveTab(Settings.FileList.Tab);
    else Settings.FileList.Tab = window.frTabControl->ActiveTab();
  });

  TMainRoutingHooks& r = MainRoutingHooks();
  r.TabControlRenameButtons = [] {
    if (fMain != nullptr && fMain->frTabControl != nullptr)
      fMain->frTabControl->RenameButtons({Q(LanguageText("Menu", 74)), Q(LanguageText("Menu", 75))});
  };
  r.DiskManagerChangeLanguage = [] {
    if (fMain == nullptr || fMain->frDiskManager == nullptr) return;
    fMain->frDiskManager->ChangeLanguage();
    fMain->frDiskManager->UpdateDrives(true, -1);
  };
  r.TabControlAppMessage = [](QObject* receiver, QEvent* event, bool& handled) {
    if (fMain != nullptr && fMain->frTabControl != nullptr) fMain->frTabControl->AppMessage(receiver, event, handled);
  };
  r.DiskManagerAppMessage = [](QObject* receiver, QEvent* event, bool& handled) {
    if (fMain != nullptr && fMain->frDiskManager != nullptr)
      fMain->frDiskManager->AppMessage(receiver, event, handled);
  };
  return true;
}();

}  // namespace
