// Path commands: from a path typed or sent by a later instance to the folder-tree node it names.
#include <QRegularExpression>
#include <QString>
#include <QTreeWidget>

#include "engine/core/drives.h"
#include "engine/core/file_paths.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "foundation/language.h"
#include "foundation/ui/message_box.h"
#include "ui/main/folder_tree_view.h"
#include "ui/main/main_window.h"

namespace {

QString Upper(const std::string& text) { return QString::fromStdString(text).toUpper(); }

QString PathPart(TTreeNode node) {
  bool isFile = false;
  return Upper(GetTreeNodePathPart(Folders, node, isFile, false));
}

bool IsDelimiter(QChar c) { return c == u'\\' || c == u'/'; }

// The length of `part` when `path` begins with it as a whole component; 0 otherwise.
qsizetype PrefixLength(const QString& path, const QString& part) {
  if (part.isEmpty() || !path.startsWith(part)) return 0;
  if (path.size() == part.size() || IsDelimiter(path[part.size()]) || IsDelimiter(part.back())) return part.size();
  return 0;
}

void AnalyseForPath(TTreeNode node) {
  if (MainWindowHooks().Analyse) {
    MainWindowHooks().Analyse(node);
    return;
  }
  if (!Folders.NodeCanBeAnalysed(node) || Folders.TreeView() == nullptr) return;
  // A folder of a drive already analysed only waits to be filled; anything else is analysed (in the
  // progress window when there is one).
  const int data = Folders.TreeView()->Data(node);
  if (!Files.IsWrongNumber(data)) {
    const int drive = Files.List[static_cast<size_t>(data)].FileInfo.aDriveNumber;
    if (!Drives.IsWrongNumber(drive) &&
        Drives.List[static_cast<size_t>(drive)].Analysed != TAnalyseInformation::aiNone &&
        !TFiles::IsRootDir(Files.List[static_cast<size_t>(data)].FileInfo)) {
      Folders.FillDriveNodes(node);
      return;
    }
  }
  Folders.AnalyseNode(node, static_cast<bool>(Folders.OnShowAnalyseProgress));
}

}  // namespace

TTreeNode FindTreeNodeByPath(const std::string& text) {
  try {
    ITreeView* tv = Folders.TreeView();
    const QString path = Upper(text);
    if (tv == nullptr || path.isEmpty()) return nullptr;
    // The first component is a drive's path part, which may itself hold delimiters (a mount point): the
    // longest part the path begins with wins, top-level nodes before the other folders.
    TTreeNode node = nullptr;
    qsizetype used = 0;
    for (TTreeNode n = tv->First(); n != nullptr; n = tv->NextSibling(n)) {
      const qsizetype length = PrefixLength(path, PathPart(n));
      if (length > used) {
        node = n;
        used = length;
      }
    }
    if (node == nullptr) {
      for (const TFolder& folder : Folders.List) {
        if (folder.TN == nullptr) continue;
        const qsizetype length = PrefixLength(path, PathPart(folder.TN));
        if (length > used) {
          node = folder.TN;
          used = length;
        }
      }
    }
    if (node == nullptr) return nullptr;
    QStringList rest = path.mid(used).split(QRegularExpression(R"([\\/])"), Qt::SkipEmptyParts);
    for (const QString& component : rest) {
      AnalyseForPath(node);
      if (tv->ChildCount(node) == 0 || Folders.NodeCanBeAnalysed(node)) return nullptr;
      TTreeNode next = nullptr;
      for (TTreeNode child = tv->FirstChild(node); child != nullptr; child = tv->NextSibling(child))
        if (PathPart(child) == component) {
          next = child;
          break;
        }
      if (next == nullptr) return nullptr;
      node = next;
    }
    return node;
  } catch (...) {
    return nullptr;
  }
}

void GoToPath(const std::string& path) {
  QTreeWidget* tree = fMain != nullptr ? fMain->tvFolders : nullptr;
  const bool updates = tree != nullptr && tree->updatesEnabled();
  try {
    if (tree != nullptr) tree->setUpdatesEnabled(false);
    TTreeNode node = FindTreeNodeByPath(path);
    ITreeView* tv = Folders.TreeView();
    if (node == nullptr || tv == nullptr) {
      if (tree != nullptr) tree->setUpdatesEnabled(updates);
      ShowMessageBox(QString::fromStdString(FormatLanguageText(lang::Message[3], {path})), mbIconWarning, mbOK);
      return;
    }
    if (tv->Selected() == node) {
      if (MainWindowHooks().FoldersChange) MainWindowHooks().FoldersChange(true);
    } else {
      for (TTreeNode p = tv->Parent(node); p != nullptr; p = tv->Parent(p)) tv->SetExpanded(p, true);
      tv->SetSelected(node);
      if (tree != nullptr) tree->scrollToItem(TQtTreeView::Item(node));
    }
    if (tree != nullptr) tree->setUpdatesEnabled(updates);
    PumpEvents();
    if (Folders.NodeCanBeAnalysed(node)) AnalyseForPath(node);
  } catch (...) {
    if (tree != nullptr) tree->setUpdatesEnabled(updates);
  }
}
