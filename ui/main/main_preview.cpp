// The preview pane in the main window: its slot above the recovery list, what it asks of the window, the
// window's ChangePreview (the engine's OnChangePreview hook), the full-window command, the first-cluster
// button, the status bar's picture, the recovery list's preview entries, the key routing and the language.
#include <QAction>
#include <QItemSelectionModel>
#include <QPointer>

#include "engine/core/analysis.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "foundation/ui/list_view.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/recovery_list.h"
#include "ui/main/frames/recovery_list_model.h"
#include "ui/main/frames/status_bar.h"
#include "ui/main/guarded.h"
#include "ui/main/main_dialogs.h"
#include "ui/main/main_routing.h"
#include "ui/main/main_window.h"
#include "ui/output/first_cluster_dialog.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/preview_full_window.h"
#include "ui/preview/preview_pane.h"

namespace {

bool Busy() { return CanAnalyse || CanSaveFiles || CanSearchData; }

// The one selected file of the file list; -1 unless exactly one item is selected.
int SingleSelectedFile(const TfMain& window) {
  return window.frFileList == nullptr ? -1 : window.frFileList->GetSelected();
}

int RecoveryListSelectedFile(const TfMain& window) {
  TfrRecoveryList* list = window.frRecoveryList;
  if (list == nullptr || list->ListView() == nullptr || list->ListView()->selectionModel() == nullptr) return -1;
  const QModelIndexList rows = list->ListView()->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : list->Model()->FileNumberAt(rows.front().row());
}

// The file list's selection goes to the pane: one selected file is shown (while the pane is on), anything
// else clears it. The status bar's icon follows the selection when nothing runs.
void ChangePreview(TfMain& window, TfrPreview* pane) {
  const bool idle = !Busy();
  bool iconUpdated = false;
  Guarded([&] {
    const int n = SingleSelectedFile(window);
    if (n >= 0 && !Files.IsWrongNumber(n) && !Files.List[static_cast<size_t>(n)].FileInfo.blnFolder) {
      if (window.frStatusBar != nullptr) window.frStatusBar->FPhotoIndex = PreviewLink.GetFileIconIndex(n);
      if (idle) {
        window.UpdateStatusIcon();
        iconUpdated = true;
      }
      if (window.FShowPreview && pane != nullptr) pane->PreviewFile(n, false);
    } else if (pane != nullptr) {
      pane->ClearPreview();
    }
  });
  PumpEvents();
  if (idle && !iconUpdated) window.UpdateStatusIcon();
}

void ConnectPreview(TfMain& window) {
  TfrPreview* pane = window.frPreview;
  if (pane == nullptr) return;
  QPointer<TfMain> main(&window);
  QPointer<TfrPreview> frame(pane);

  TPreviewPaneHost& host = PreviewPaneHost();
  host.Action = [main](const char* name) -> QAction* { return main.isNull() ? nullptr : main->Action(name); };
  host.ShowPreviewFullScreen = [main](int n, bool recoveryList) {
    if (main.isNull()) return;
    main->TimePause();
    Guarded([&] {
      if (MainDialogs().ShowPreviewFullWindow) MainDialogs().ShowPreviewFullWindow(n, recoveryList);
    });
    main->TimeContinue();
  };
  host.ShowChangeFirstCluster = [main](int n) {
    if (main.isNull() || Files.IsWrongNumber(n)) return;
    main->TimePause();
    Guarded([&] { ShowChangeFirstCluster(Files.List[static_cast<size_t>(n)].FileInfo, false, true); });
    main->TimeContinue();
  };
  host.SelectedItemIconIndex = [main](bool isRecoveryList) {
    if (main.isNull()) return -1;
    const int n = isRecoveryList ? RecoveryListSelectedFile(*main) : SingleSelectedFile(*main);
    return n < 0 || Files.IsWrongNumber(n) ? -1 : PreviewLink.GetFileIconIndex(n);
  };

  // The full window: the main pane is told first (a playing video lets go of its output).
  MainDialogs().ShowPreviewFullWindow = [frame](int n, bool recoveryList) {
    if (!frame.isNull()) frame->BeforeFullScreen();
    ShowPreviewFullWindow(n, recoveryList);
  };

  OnChangePreview = [main, frame] {
    if (!main.isNull()) ChangePreview(*main, frame.data());
  };
  if (TfrStatusBar* bar = window.frStatusBar) {
    QPointer<TfrStatusBar> status(bar);
    pane->OnImageReceived = [status](const QImage& image) {
      if (!status.isNull()) status->ImageReceived(image);
    };
  }

  if (TfrRecoveryList* list = window.frRecoveryList) {
    list->Host.IsRecoveryListPreview = [frame] { return !frame.isNull() && frame->IsRecoveryListPreview(); };
    list->Host.ClearPreview = [frame] {
      if (!frame.isNull()) frame->ClearPreview();
    };
    list->Host.PreviewFile = [main, frame](int n) {
      if (main.isNull() || frame.isNull()) return;
      if (!main->FShowPreview)
        if (QAction* a = main->Action("actPreview")) a->trigger();
      frame->PreviewFile(n, true);
    };
  }

  TMainRoutingHooks& routing = MainRoutingHooks();
  routing.PreviewFullWindowAppMessage = [](QObject* receiver, QEvent* event, bool& handled) {
    PreviewFullWindowAppMessage(receiver, event, handled);
  };
  routing.PreviewAppMessage = [frame](QObject* receiver, QEvent* event, bool& handled) {
    if (!frame.isNull() && frame->isVisible()) frame->AppMessage(receiver, event, handled);
  };
  routing.PreviewChangeLanguage = [frame] {
    if (!frame.isNull()) frame->ChangeLanguage();
  };
  routing.PreviewChangeLanguage();

  TMainWindowHooks& hooks = MainWindowHooks();
  hooks.FirstShowFilled.push_back([frame](TfMain&) {
    if (!frame.isNull()) frame->ClearPreview();
  });
  // A selection change still on its way while the window closes must not start a new fetch.
  hooks.StopPreview = [frame] {
    if (!frame.isNull()) frame->StopPreviews();
  };
}

const bool kPreviewRegistered = [] {
  RegisterMainFrame(TMainFrame::mfPreview, [](TfMain& window) -> QWidget* {
    auto* pane = new TfrPreview(&window);
    window.frPreview = pane;
    return pane;
  });
  RegisterMainWindowConnector(ConnectPreview);
  return true;
}();

}  // namespace
