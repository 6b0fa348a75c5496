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

// The window's map and strip while they still fill their slots (a test may put a stand-in there).
TfrDiskManager* MapOf(const TfMain* w) {
  return w != nullptr && w->frDiskManager != nullptr &&
                 static_cast<const void*>(w->Frame(TMainFrame::mfDiskManager)) == static_cast<const void*>(w->frDiskManager)
             ? w->frDiskManager
             : nullptr;
}
TfrTabControl* StripOf(const TfMain* w) {
  return w != nullptr && w->frTabControl != nullptr &&
                 static_cast<const void*>(w->Frame(TMainFrame::mfTabControl)) == static_cast<const void*>(w->frTabControl)
             ? w->frTabControl
             : nullptr;
}

void TabChanged(int tab) {
  Guarded([&] {
    TfMain* w = fMain;
    TfrDiskManager* map = MapOf(w);
    if (map == nullptr || w->frFileList == nullptr) return;
    if (tab < 0) tab = StripOf(w) != nullptr ? StripOf(w)->ActiveTab() : 0;
    // Which of the two views had the focus, before hiding one of them moves it away.
    const bool listFocused = w->frFileList->IsFocused();
    const bool mapFocused = map->IsFocused();
    const bool showMap = ViewCategory == TViewCategory::vcDrives && tab == 1;
    map->setVisible(showMap);
    w->frFileList->setVisible(!showMap);
    if (showMap) map->RepaintFrame();
    if (listFocused || mapFocused) {
      if (showMap) map->SetFocusEx();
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
        list->Host.DiskMapSelectDrive = [w, list](int n) {
          if (TfrDiskManager* m = MapOf(w)) m->SelectDrive(list, n);
        };
        list->Host.DiskMapUpdateDrives = [w] {
          if (TfrDiskManager* m = MapOf(w)) m->UpdateDrives(true, -1);
        };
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
    if (TfrDiskManager* map = MapOf(fMain)) map->UpdateDrives(lockWindow, selectDrive);
  };
  h.TabChanged = [](int tab) { TabChanged(tab); };
  // The first show has filled the drive list: the rows are built once, without painting meanwhile.
  h.FirstShowFilled.push_back([](TfMain& window) {
    if (TfrDiskManager* map = MapOf(&window)) map->UpdateDrives(true, -1);
  });
  h.ApplySettings.push_back([](TfMain& window, bool toForm) {
    TfrTabControl* strip = StripOf(&window);
    if (strip == nullptr) return;
    if (toForm) strip->SetActiveTab(Settings.FileList.Tab);
    else Settings.FileList.Tab = strip->ActiveTab();
  });

  TMainRoutingHooks& r = MainRoutingHooks();
  r.TabControlRenameButtons = [] {
    if (TfrTabControl* strip = StripOf(fMain))
      strip->RenameButtons({Q(LanguageText("Menu", 74)), Q(LanguageText("Menu", 75))});
  };
  r.DiskManagerChangeLanguage = [] {
    TfrDiskManager* map = MapOf(fMain);
    if (map == nullptr) return;
    map->ChangeLanguage();
    map->UpdateDrives(true, -1);
  };
  r.TabControlAppMessage = [](QObject* receiver, QEvent* event, bool& handled) {
    if (TfrTabControl* strip = StripOf(fMain)) strip->AppMessage(receiver, event, handled);
  };
  r.DiskManagerAppMessage = [](QObject* receiver, QEvent* event, bool& handled) {
    if (TfrDiskManager* map = MapOf(fMain)) map->AppMessage(receiver, event, handled);
  };
  return true;
}();

}  // namespace
