// The navigation frame in the main window: its slot, and what it asks of the window (captions of the
// places, whether Up is possible, where the drop-down opens, going to a place and going up). The frame
// keeps places as stable node ids; the window turns them back into nodes of the folder tree.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTreeWidget>

#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "ui/main/folder_tree_view.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/navigation.h"
#include "ui/main/guarded.h"
#include "ui/main/main_window.h"
#include "ui/main/node_ids.h"

namespace {

const bool kNavigationRegistered = [] {
  RegisterMainFrame(TMainFrame::mfNavigation, [](TfMain& window) -> QWidget* {
    auto* frame = new TfrNavigation(&window);
    window.frNavigation = frame;
    return frame;
  });
  RegisterMainWindowConnector([](TfMain& window) { window.ConnectNavigation(); });
  return true;
}();

}  // namespace

void TfMain::ConnectNavigation() {
  Guarded([&] {
    TfrNavigation* nav = frNavigation;
    if (nav == nullptr) return;
    // The keys work wherever the focus is in the window.
    addActions({nav->actBack, nav->actForward, nav->actUp});
    nav->OnGoToElement = [this](TNavData id) {
      if (NodeIds != nullptr) NavigationGoToElement(NodeIds->Node(id));
    };
    nav->OnGoUp = [this] { NavigationGoUp(); };
    nav->OnGetUpEnabled = [this](std::string& caption) { return NavigationGetUpEnabled(caption); };
    nav->OnGetElementCaption = [this](TNavData id) { return NavigationGetElementCaption(id); };
    nav->OnGetPopupPosition = [this] { return NavigationGetPopupPosition(); };
    nav->ChangeLanguage();
    nav->AttachMainMenu(miNavigation);
    nav->ClearHistory();
    if (frFileList != nullptr) frFileList->OnBackClicked = [nav] { nav->BackClicked(); };
  });
}

void TfMain::UpdateNavigationPath() {
  Guarded([&] {
    ITreeView* tree = FolderTreeView();
    if (frNavigation == nullptr || tree == nullptr || NodeIds == nullptr) return;
    TTreeNode node = tree->Selected();
    if (node != nullptr) frNavigation->SetPath(tree->Caption(node), NodeIds->Id(node));
    // Up follows the selection even when the place was already current.
    frNavigation->UpdateNavButtons();
  });
}

std::string TfMain::NavigationGetElementCaption(uint64_t element) const {
  try {
    TTreeNode node = NodeIds != nullptr ? NodeIds->Node(element) : nullptr;
    return node != nullptr && FolderTreeView() != nullptr ? FolderTreeView()->Caption(node) : std::string();
  } catch (...) {
    return {};
  }
}

bool TfMain::NavigationGetUpEnabled(std::string& caption) const {
  caption.clear();
  try {
    const ITreeView* tree = FolderTreeView();
    TTreeNode node = tree != nullptr ? tree->Selected() : nullptr;
    TTreeNode parent = node != nullptr ? tree->Parent(node) : nullptr;
    if (parent == nullptr) return false;
    caption = tree->Caption(parent);
    return true;
  } catch (...) {
    return false;
  }
}

QPoint TfMain::NavigationGetPopupPosition() const {
  return pnAddressBar != nullptr ? pnAddressBar->mapToGlobal(pnAddressBar->rect().bottomLeft()) : QPoint();
}

void TfMain::NavigationGoToElement(TTreeNode node) {
  Guarded([&] {
    ITreeView* tree = FolderTreeView();
    if (node == nullptr || tree == nullptr) return;
    if (tree->Selected() == node) {
      // Back from search results to the folder they were found from: shown again. (By the node itself,
      // not by its path: the path of a group node leads nowhere and would only bring a not-found message.)
      FoldersChange(true);
      if (Folders.NodeCanBeAnalysed(node)) Analyse(tree->Data(node), false, true, false, node, false);
    } else {
      const TTreeNodeWatch watch(tvFolders, node);
      tree->SetSelected(node);
      if (QTreeWidgetItem* item = TQtTreeView::Item(watch.Node())) tvFolders->scrollToItem(item);
      PumpEvents();
      node = watch.Node();
      if (node == nullptr) return;
      if (tree->Parent(node) != nullptr && tree->Data(node) >= 0) Folders.FillNodes(node, true);
      Analyse(tree->Data(node), false, true, false, node, false);
    }
    SetFocusToFileList();
  });
}

void TfMain::NavigationGoUp() {
  Guarded([&] {
    ITreeView* tree = FolderTreeView();
    TTreeNode node = tree != nullptr ? tree->Selected() : nullptr;
    TTreeNode parent = node != nullptr ? tree->Parent(node) : nullptr;
    if (parent == nullptr) return;
    tree->SetSelected(parent);
    if (QTreeWidgetItem* item = TQtTreeView::Item(parent)) tvFolders->scrollToItem(item);
  });
}
