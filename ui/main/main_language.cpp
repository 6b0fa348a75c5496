// The main window's language change, its application event filter (key and wheel routing, Tab out of
// the disk map), the handlers of the engine events that keep the lists and histories consistent when
// drives, files or tree nodes go away, and the window's look.
#include <QApplication>
#include <QKeyEvent>
#include <QTreeWidget>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "foundation/paths.h"
#include "foundation/ui/drawing.h"
#include "ui/main/folder_tree.h"
#include "ui/main/folder_tree_view.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/navigation.h"
#include "ui/main/guarded.h"
#include "ui/main/main_routing.h"
#include "ui/main/main_window.h"
#include "ui/main/node_ids.h"

namespace {

constexpr char kDiskMapRowGridProperty[] = "kestrovaDiskMapRowGrid";

void Run(const std::function<void()>& hook) {
  if (hook) hook();
}

void Run(const std::function<void(int)>& hook, int n) {
  if (hook) hook(n);
}

bool IsRoutedEvent(const QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
      return true;
    default:
      return false;
  }
}

}  // namespace

TMainRoutingHooks& MainRoutingHooks() {
  static TMainRoutingHooks hooks;
  return hooks;
}

void MarkDiskMapRowGrid(QWidget* grid, bool isRowGrid) {
  if (grid != nullptr) grid->setProperty(kDiskMapRowGridProperty, isRowGrid);
}

bool IsDiskMapRowGrid(const QWidget* widget) {
  return widget != nullptr && widget->property(kDiskMapRowGridProperty).toBool();
}

// ---- Wiring ----

void TfMain::ConnectRouting() {
  Guarded([&] {
    NodeIds = new TNodeIds(tvFolders);
    Drives.OnBeforeDeleted = [this](int32_t n) { DrivesBeforeDeleted(n); };
    Files.OnBeforeCleared = [this](int n) { FilesBeforeCleared(n); };
    Files.OnBeforeDeepCleared = [this](int n) { FilesBeforeDeepCleared(n); };
    // After the handler the window had already (the file list forgets its folder first).
    auto previous = Folders.OnBeforeNodeDeleted;
    Folders.OnBeforeNodeDeleted = [this, previous](TTreeNode node) {
      if (previous) previous(node);
      FoldersBeforeNodeDeleted(node);
    };
    qApp->installEventFilter(new TAppMessageFilter(this));
  });
}

// ---- Language ----

bool TfMain::ChangeLanguage(const std::string& language) {
  bool loaded = false;
  Guarded([&] {
    loaded = ApplyLanguageFiles(GetLanguagePath(), language, [this] {
      try {
        // The engine's captions: drives, virtual folders, tree nodes.
        Drives.UpdateLanguage();
        Files.UpdateLanguage();
        Folders.UpdateLanguage();
        // Commands, menus and the texts that belong to no command.
        ChangeActionTexts();
        // The tree's groups.
        if (FolderTreeView() != nullptr) UpdateGroupNodeCaptions(*FolderTreeView());
        // The list in the new language, the same folder and item, and no new place in the history.
        if (frNavigation != nullptr) frNavigation->Processing() = true;
        try {
          const int selected = frFileList != nullptr ? frFileList->GetSelected() : -1;
          FoldersChange(false);
          if (selected >= 0 && frFileList != nullptr) frFileList->SelectItem(selected);
        } catch (...) {
        }
        if (frNavigation != nullptr) frNavigation->Processing() = false;
        const TMainRoutingHooks& h = MainRoutingHooks();
        Run(h.TabControlRenameButtons);
        if (frFileList != nullptr) {
          frFileList->RenameColumns();
          frFileList->ChangeViewStyle(frFileList->ViewStyle);
        }
        Run(h.DiskManagerChangeLanguage);
        if (frNavigation != nullptr) {
          frNavigation->ChangeLanguage();
          frNavigation->UpdateLanguage();
        }
        Run(h.BreadcrumbsUpdateLanguage);
        Run(h.PreviewChangeLanguage);
        Run(h.RecoveryListChangeLanguage);
        // The status bar and every other window that follows the language.
        for (const auto& renew : MainWindowHooks().LanguageChanged) Guarded([&] { renew(); });
      } catch (...) {
      }
    });
  });
  return loaded;
}

// ---- Engine events ----

void TfMain::DrivesBeforeDeleted(int n) {
  Guarded([&] {
    // The analysis of a drive that goes stops; a sub-drive of it going leaves the analysis running.
    if (!CanAnalyse || n != Drives.Current || Drives.IsSubDrive(n)) return;
    if (MainWindowHooks().ChangeAnalysingStatus) MainWindowHooks().ChangeAnalysingStatus(Drives.Current, false);
    else CanAnalyse = false;
  });
}

void TfMain::FilesBeforeCleared(int n) {
  Guarded([&] {
    Run(MainRoutingHooks().RecoveryListClearFiles, n);
    if (n == Drives.Current && frFileList != nullptr) frFileList->Clear();
  });
}

void TfMain::FilesBeforeDeepCleared(int n) {
  Guarded([&] { Run(MainRoutingHooks().RecoveryListClearDeepFiles, n); });
}

void TfMain::FoldersBeforeNodeDeleted(TTreeNode node) {
  Guarded([&] {
    if (NodeIds == nullptr) return;
    // A node without an id was never visited: no history holds it.
    const uint64_t id = NodeIds->Find(node);
    if (id == 0) return;
    if (frNavigation != nullptr) frNavigation->DeleteFromHistory(id);
    if (MainRoutingHooks().BreadcrumbsDeleteFromHistory) MainRoutingHooks().BreadcrumbsDeleteFromHistory(id);
    NodeIds->Forget(id);
  });
}

// ---- Look ----

void TfMain::ApplyWindowLook() {
  Guarded([&] {
    QFont f = font();
    SetDefaultUIFont(f);
    setFont(f);
    const QString panel("background: #f5f6f7;");
    pnPanels->setStyleSheet("#pnPanels { " + panel + " }");
    pnAddressBar->setStyleSheet("#pnAddressBar { " + panel + " }");
    if (auto* line = findChild<QWidget*>("shTop")) line->setStyleSheet("background: #d9d9d9;");
    // Root buttons, whole-row selection and hover tracking, as the desktop's trees show them.
    tvFolders->setRootIsDecorated(true);
    tvFolders->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvFolders->setMouseTracking(true);
    tvFolders->viewport()->setAttribute(Qt::WA_Hover, true);
  });
}

// ---- Key routing ----

TAppMessageFilter::TAppMessageFilter(TfMain* window) : QObject(window), window_(window) {}

bool TAppMessageFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event == nullptr || !IsRoutedEvent(event)) return false;
  // An event that climbs from a child to its parents is offered once, at its first receiver.
  // (A later event may reuse the address of an earlier one: the time stamp tells them apart.)
  const quint64 stamp = static_cast<const QInputEvent*>(event)->timestamp();
  if (event == lastEvent_ && stamp == lastStamp_ && lastReceiver_ != nullptr && watched != lastReceiver_) {
    auto* from = qobject_cast<QWidget*>(lastReceiver_.data());
    auto* to = qobject_cast<QWidget*>(watched);
    if (from != nullptr && to != nullptr && to->isAncestorOf(from)) return false;
  }
  lastEvent_ = event;
  lastStamp_ = stamp;
  lastReceiver_ = watched;
  bool handled = false;
  try {
    const TMainRoutingHooks& h = MainRoutingHooks();
    auto step = [&](const TAppMessageStep& s) {
      if (s) s(watched, event, handled);
    };
    step(h.WhereAppMessage);
    step(h.PreviewFullWindowAppMessage);
    step(h.HexViewerAppMessage);
    if (window_ != nullptr && window_->isActiveWindow()) {
      if (window_->frTabControl != nullptr && !window_->IsPlaceholder(TMainFrame::mfTabControl) &&
          window_->Frame(TMainFrame::mfTabControl)->isVisible())
        step(h.TabControlAppMessage);
      if (!window_->IsPlaceholder(TMainFrame::mfDiskManager)) step(h.DiskManagerAppMessage);
    }
    if (window_ != nullptr && !window_->IsPlaceholder(TMainFrame::mfBreadcrumbs)) step(h.BreadcrumbsAppMessage);
    if (window_ != nullptr && !window_->IsPlaceholder(TMainFrame::mfPreview)) step(h.PreviewAppMessage);
    // Tab in another window (a dialog over the main window) is that window's own.
    if (!handled && event->type() == QEvent::KeyPress && window_ != nullptr && window_->isActiveWindow()) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
      QWidget* active = window_->focusWidget();
      if (tab && IsDiskMapRowGrid(active)) {
        const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        handled = LeaveDiskMap(active, forward);
      }
    }
  } catch (...) {
  }
  return handled;
}

bool TAppMessageFilter::LeaveDiskMap(QWidget* from, bool forward) {
  if (from == nullptr) return false;
  QWidget* w = from;
  // The focus chain is a ring: once round it is enough.
  for (int steps = 0; steps < 100000; ++steps) {
    w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    if (w == nullptr || w == from) return false;
    if (w->window() != from->window() || !w->isVisible() || !w->isEnabled()) continue;
    if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || w->focusProxy() != nullptr) continue;
    if (IsDiskMapRowGrid(w)) continue;
    w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  return false;
}
