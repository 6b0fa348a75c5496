// Connects the recovery wizard to the main window when the window is created: where the wizard's
// selection comes from (the file list's selected items, the folder tree's selected node, the window's file
// filter) and whether a wizard shows.
#include <QPointer>

#include "engine/core/folders.h"
#include "engine/core/tree_view.h"
#include "engine/core/view_category.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/main_window.h"
#include "output/recovery_master_link.h"
#include "ui/output/recovery_wizard.h"

namespace {

void ConnectRecovery(TfMain& window) {
  QPointer<TfMain> main(&window);
  MainWindowHooks().IsRecoveryMasterShowing = [] { return IsRecoveryMasterShowing(); };
  RecoverySelectionSource.FileListSelection = [main] {
    std::vector<int> numbers;
    // Drive listings hold drives, not found files.
    if (main.isNull() || main->frFileList == nullptr || IsDriveCategory(ViewCategory)) return numbers;
    for (int64_t n : main->frFileList->GetSelectedFiles())
      if (n >= 0 && n <= INT32_MAX) numbers.push_back(static_cast<int>(n));
    return numbers;
  };
  RecoverySelectionSource.FileListShowsSearchResults = [] {
    return ViewCategory == TViewCategory::vcSearchResults;
  };
  RecoverySelectionSource.FolderTreeSelection = [](int& fileNumber, int& imageIndex) {
    ITreeView* tree = Folders.TreeView();
    if (tree == nullptr) return false;
    const TTreeNode node = tree->Selected();
    if (node == nullptr) return false;
    fileNumber = tree->Data(node);
    imageIndex = tree->ImageIndex(node);
    return true;
  };
  RecoverySelectionSource.FileFilter = [main] { return main.isNull() ? TFileFilter{} : main->FileFilter; };
}

const bool kRegistered = [] {
  RegisterMainWindowConnector(ConnectRecovery);
  return true;
}();

}  // namespace
