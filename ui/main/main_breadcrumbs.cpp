// The breadcrumb bar in the main window: its slot, the path it shows for the selected node, and what it
// asks of the window (the places below a place, captions, going to a place or a typed path, refreshing).
// The bar keeps places as stable node ids; the window turns them back into nodes of the folder tree.
#include <QAction>
#include <QPointer>
#include <QTreeWidget>

#include "engine/core/file_paths.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/breadcrumb_elements.h"
#include "ui/main/folder_tree_view.h"
#include "ui/main/frames/breadcrumbs.h"
#include "ui/main/guarded.h"
#include "ui/main/main_routing.h"
#include "ui/main/main_window.h"
#include "ui/main/node_ids.h"

namespace {

const bool kBreadcrumbsRegistered = [] {
  RegisterMainFrame(TMainFrame::mfBreadcrumbs, [](TfMain& window) -> QWidget* {
    auto* frame = new TfrBreadcrumbs(&window);
    window.frBreadcrumbs = frame;
    return frame;
  });
  RegisterMainWindowConnector([](TfMain& window) { window.ConnectBreadcrumbs(); });
  return true;
}();

}  // namespace

void TfMain::ConnectBreadcrumbs() {
  Guarded([&] {
    TfrBreadcrumbs* bar = frBreadcrumbs;
    if (bar == nullptr) return;
    bar->OnGetChildElements = [this](TCrumbData data) { return BreadcrumbsGetChildElements(data); };
    bar->OnGetElementCaption = [this](TCrumbData data) { return BreadcrumbsGetElementCaption(data); };
    bar->OnGoToElement = [this](TCrumbData data) { BreadcrumbsGoToElement(data); };
    bar->OnGoToPath = [this](const std::string& path) { BreadcrumbsGoToPath(path); };
    bar->OnRefresh = [this] { BreadcrumbsRefresh(); };
    // The hooks outlive a window in tests: they reach the bar only while it exists.
    const QPointer<TfrBreadcrumbs> weak(bar);
    TMainRoutingHooks& h = MainRoutingHooks();
    h.BreadcrumbsAppMessage = [weak](QObject* receiver, QEvent* event, bool& handled) {
      if (weak) weak->AppMessage(receiver, event, handled);
    };
    h.BreadcrumbsUpdateLanguage = [weak] {
      if (weak) weak->UpdateLanguage();
    };
    h.BreadcrumbsDeleteFromHistory = [weak](uint64_t id) {
      if (weak) weak->DeleteFromHistory(id);
    };
    h.BreadcrumbsShowSearchResults = [weak](const std::string& caption, int imageIndex) {
      if (weak) weak->SetPath({TCrumbElement{caption, imageIndex, 0}}, caption, false);
    };
    MainWindowHooks().FirstShowFilled.push_back([weak](TfMain&) {
      if (!weak) return;
      weak->AssignImageList(&frGeneral().ilFiles16);
      weak->ClearHistory();
    });
  });
}

void TfMain::UpdateBreadcrumbPath() {
  Guarded([&] {
    ITreeView* tree = FolderTreeView();
    if (frBreadcrumbs == nullptr || tree == nullptr || NodeIds == nullptr) return;
    TTreeNode node = tree->Selected();
    if (node == nullptr) {
      frBreadcrumbs->SetPath({}, std::string(), false);
      return;
    }
    const TCrumbElements path = CrumbPathElements(*tree, node, [this](TTreeNode n) { return NodeIds->Id(n); });
    frBreadcrumbs->SetPath(path, GetTreeNodePath(Folders, node, false),
                           CrumbShowLastArrow(*tree, node, Folders.NodeCanBeAnalysed(node)));
  });
}

TCrumbElements TfMain::BreadcrumbsGetChildElements(TCrumbData data) const {
  try {
    const ITreeView* tree = FolderTreeView();
    if (tree == nullptr || NodeIds == nullptr) return {};
    TTreeNode node = nullptr;
    if (data != 0) {
      node = NodeIds->Node(data);
      if (node == nullptr) return {};
    }
    return CrumbChildElements(*tree, node, [this](TTreeNode n) { return NodeIds->Id(n); });
  } catch (...) {
    return {};
  }
}

std::string TfMain::BreadcrumbsGetElementCaption(TCrumbData data) const {
  try {
    TTreeNode node = NodeIds != nullptr && data != 0 ? NodeIds->Node(data) : nullptr;
    return node != nullptr && FolderTreeView() != nullptr ? FolderTreeView()->Caption(node) : std::string();
  } catch (...) {
    return {};
  }
}

void TfMain::BreadcrumbsGoToElement(TCrumbData data) {
  Guarded([&] {
    ITreeView* tree = FolderTreeView();
    TTreeNode node = data != 0 && NodeIds != nullptr ? NodeIds->Node(data) : nullptr;
    if (node == nullptr || tree == nullptr) return;
    const TTreeNodeWatch watch(tvFolders, node);
    tree->SetSelected(node);
    if (QTreeWidgetItem* item = TQtTreeView::Item(watch.Node())) tvFolders->scrollToItem(item);
    PumpEvents();
    // Selecting may have rebuilt the branch (an analysis on expansion): the node may be gone.
    node = watch.Node();
    if (node == nullptr) return;
    if (tree->Parent(node) != nullptr && tree->Data(node) >= 0) Folders.FillNodes(node, true);
    Analyse(tree->Data(node), false, true, false, node, false);
    SetFocusToFileList();
  });
}

void TfMain::BreadcrumbsGoToPath(const std::string& path) {
  Guarded([&] {
    GoToPath(path);
    SetFocusToFileList();
  });
}

void TfMain::BreadcrumbsRefresh() {
  Guarded([&] {
    if (QAction* refresh = Action("actRefresh")) refresh->trigger();
  });
}
