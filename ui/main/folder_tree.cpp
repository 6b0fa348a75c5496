/*
 * Orders, names and drives the folder tree's nodes. FolderTreeCompare and the group captions read
 * node data through ITreeView: a negative value is a group id, and any other is a file number that
 * is checked against Files before use. TFolderTreeControl filters the QTreeWidget's key, mouse and
 * context-menu events and its expand and current-item signals, and turns them into calls on its
 * Host hooks. restoring_ marks the control's own changes to expansion and selection, so the
 * expansion and selection handlers ignore the signals those changes emit. TFolderTreeDelegate
 * draws each node from the same data, read from an item role.
 */
#include "ui/main/folder_tree.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/view_category.h"
#include "foundation/ui/controls.h"
#include "ui/main/folder_tree_view.h"
#include "ui/main/frames/file_list_order.h"

namespace {

// Returns -1, 0 or 1; callers take differences in 64 bits, so subtracting two ints cannot
// overflow.
int Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// FileOf indexes the list without a check, so every caller here tests ValidFile first.
bool ValidFile(int data) { return !Files.IsWrongNumber(data); }
const TFile& FileOf(int data) { return Files.List[static_cast<size_t>(data)]; }

// Whether the node's entry is drawn bold: the deep-analysis and the lost-and-found folders.
bool IsBoldEntry(int data) {
  return ValidFile(data) && (TFiles::IsDeepAnalyse(FileOf(data).FileInfo) || TFiles::IsLostAndFound(FileOf(data).FileInfo));
}

// Orders two root-folder drives, and 0 leaves the order to the captions. Two sub-drives go by
// drive number. With two volumes, one with a letter comes before one without (that case gives -1);
// two lettered volumes go by letter and two unlettered ones by caption. Any other pair compares
// equal.
int CompareRootDrives(int dA, int dB) {
  const TDriveInfo& a = Drives.List[static_cast<size_t>(dA)];
  const TDriveInfo& b = Drives.List[static_cast<size_t>(dB)];
  if (a.IsSubDrive && b.IsSubDrive) return Sign(static_cast<int64_t>(dA) - dB);
  if (Drives.IsVolume(dA) && Drives.IsVolume(dB)) {
    const bool letterA = !a.DriveLetter.empty(), letterB = !b.DriveLetter.empty();
    if (letterA && letterB) return NaturalCompare(a.DriveLetter, b.DriveLetter);
    if (!letterA && !letterB) return NaturalCompare(a.Caption, b.Caption);
    return letterA ? -1 : 1;
  }
  return 0;
}

// Rank of a top-level group; groups not listed come after those listed.
int GroupRank(int id) {
  // FolderTreeCompare gives a top-level node with non-negative data rank 8, so drives follow even
  // the unlisted groups at rank 7.
  static const int order[] = {ndCustomFolders, ndMyComputer, ndPhysical, ndFound, ndMounted, ndRaidVolumes, ndRaidMembers};
  for (int i = 0; i < 7; ++i)
    if (order[i] == id) return i;
  return 7;
}

}  // namespace

int FolderTreeCompare(const ITreeView& tree, TTreeNode node1, TTreeNode node2) {
  try {
    const int d1 = tree.Data(node1), d2 = tree.Data(node2);
    const std::string c1 = tree.Caption(node1), c2 = tree.Caption(node2);
    // Ranks apply only when both nodes are top-level; nodes below go on to the file rules.
    if (!tree.Parent(node1) && !tree.Parent(node2)) {
      const int r1 = d1 < 0 ? GroupRank(d1) : 8, r2 = d2 < 0 ? GroupRank(d2) : 8;
      if (r1 != r2) return r1 < r2 ? -1 : 1;
      // Two groups of the same rank can only be two unlisted ones, and the id nearer zero comes
      // first: -10 against -12 gives Sign(-2) = -1.
      if (d1 < 0 && d2 < 0) return Sign(static_cast<int64_t>(d2) - d1);
      // Two top-level drives, both at rank 8, go by caption.
      return NaturalCompare(c1, c2);
    }
    int result = 0;
    // Nodes whose data is not a valid file number go straight to the caption comparison.
    if (ValidFile(d1) && ValidFile(d2)) {
      const TFile& f1 = FileOf(d1);
      const TFile& f2 = FileOf(d2);
      const bool deep1 = TFiles::IsDeepAnalyse(f1.FileInfo), deep2 = TFiles::IsDeepAnalyse(f2.FileInfo);
      const bool lost1 = TFiles::IsLostAndFound(f1.FileInfo), lost2 = TFiles::IsLostAndFound(f2.FileInfo);
      // The deep-analysis folder sorts before any sibling, then the lost-and-found folder.
      if (deep1 != deep2) return deep1 ? -1 : 1;
      if (lost1 != lost2) return lost1 ? -1 : 1;
      // Entries whose parent is the lost-and-found folder sort by first cluster among themselves
      // and after any sibling that is not in it. Equal clusters fall through to the next rules.
      const bool in1 = f1.ParentCluster == fcLostAndFound, in2 = f2.ParentCluster == fcLostAndFound;
      if (in1 && in2 && f1.FileInfo.FirstCluster != f2.FileInfo.FirstCluster)
        result = f1.FileInfo.FirstCluster < f2.FileInfo.FirstCluster ? -1 : 1;
      else if (in1 != in2) return in1 ? 1 : -1;
      // Two root folders on valid drives are ordered by CompareRootDrives, and a 0 from it leaves
      // the decision to the captions.
      if (result == 0 && TFiles::IsRootDir(f1.FileInfo) && TFiles::IsRootDir(f2.FileInfo) &&
          !Drives.IsWrongNumber(f1.FileInfo.aDriveNumber) && !Drives.IsWrongNumber(f2.FileInfo.aDriveNumber))
        result = CompareRootDrives(f1.FileInfo.aDriveNumber, f2.FileInfo.aDriveNumber);
    }
    // Natural order of the captions breaks every tie still open.
    if (result == 0) result = NaturalCompare(c1, c2);
    return result;
  } catch (...) {
    // An exception makes the pair compare equal instead of escaping into the sort.
    return 0;
  }
}

// Captions come from EngineText; any id not listed gives an empty string.
std::string GroupNodeCaption(int groupId) {
  switch (groupId) {
    case ndPhysical: return EngineText("e_Drives", 1);
    case ndRaidVolumes: return EngineText("e_Raid", 1);
    case ndMounted: return EngineText("e_Drives", 3);
    case ndFound: return EngineText("e_Drives", 2);
    case ndRaidMembers: return EngineText("e_Raid", 0);
    case ndMyComputer: return EngineText("e_General", 15);
    case ndCustomFolders: return EngineText("e_General", 10);
    default: return {};
  }
}

void UpdateGroupNodeCaptions(ITreeView& tree) {
  try {
    // Only top-level nodes are visited. A node whose id has no caption keeps its own, but every
    // one has its children re-sorted. An exception ends the loop where it happens, and later nodes
    // stay unchanged.
    for (TTreeNode n = tree.First(); n; n = tree.NextSibling(n)) {
      const std::string caption = GroupNodeCaption(tree.Data(n));
      if (!caption.empty()) tree.SetCaption(n, caption);
      tree.SortChildren(n);
    }
  } catch (...) {
  }
}

// ---- The control ----

TFolderTreeControl::TFolderTreeControl(QTreeWidget* tree, ITreeView* view, QObject* parent)
    : QObject(parent), tree_(tree), view_(view) {
  // Keyboard navigation is set up even without a tree, because KeyDown uses it in every case.
  InitKeyboardNavigation(FKbrdNav);
  if (!tree_) return;
  // The delegate gets the tree as its QObject parent, which deletes it.
  tree_->setItemDelegate(new TFolderTreeDelegate(tree_));
  tree_->setContextMenuPolicy(Qt::DefaultContextMenu);
  // Keys reach the tree widget and mouse and context-menu events reach its viewport, so both need
  // the filter.
  tree_->installEventFilter(this);
  tree_->viewport()->installEventFilter(this);
  // The signal passes current first; the lambda swaps them into SelectionChanged's order.
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) { SelectionChanged(Node(previous), Node(current)); });
  // An expansion the control makes itself while restoring_ is set is not handled as a user's
  // expansion.
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    if (restoring_) return;
    Expanding(Node(item));
  });
  // A collapse between a press and its release disarms single-click expansion, so that release
  // does not reopen the node.
  connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem*) { FCanExpand = false; });
}

// A node handle is the item pointer itself, so both casts need no lookup and a null item is a null
// node.
QTreeWidgetItem* TFolderTreeControl::Item(TTreeNode node) const { return reinterpret_cast<QTreeWidgetItem*>(node); }
TTreeNode TFolderTreeControl::Node(QTreeWidgetItem* item) const { return reinterpret_cast<TTreeNode>(item); }

// Null when the tree is gone or no item is at that point.
TTreeNode TFolderTreeControl::NodeAt(const QPoint& viewportPos) const {
  return tree_ ? Node(tree_->itemAt(viewportPos)) : nullptr;
}

// Every node ends in Host.Analyse with expansion requested. A node the folders engine still has to
// analyse is closed again first. If a different drive is being analysed, that analysis is stopped
// only when the user agrees.
void TFolderTreeControl::Expanding(TTreeNode node) {
  try {
    if (!node || !view_) return;
    const int data = view_->Data(node);
    if (Folders.NodeCanBeAnalysed(node)) {
      // The placeholder child stays hidden: the node opens once its analysis has made its children.
      restoring_ = true;
      if (QTreeWidgetItem* item = Item(node)) item->setExpanded(false);
      restoring_ = false;
      // A stop is only needed for a valid file on a drive other than the one being analysed.
      if (CanAnalyse && ValidFile(data) && FileOf(data).FileInfo.aDriveNumber != Drives.Current) {
        // The question and the pause let the running analysis go on, which may rebuild this branch.
        const TTreeNodeWatch watch(tree_, node);
        // Cancel leaves the node closed and the running analysis going.
        if (!Host.AskStopAnalysis || !Host.AskStopAnalysis()) return;
        if (Host.ChangeAnalysingStatus) Host.ChangeAnalysingStatus(Drives.Current, false);
        // While events run, the node may be rebuilt or deleted. It is found again through the
        // watch, and the expansion is given up when it is gone.
        PumpEvents();
        if (tree_) node = watch.Node();
        if (!node) return;
      }
    }
    // data was read before any pause. The call asks to expand the node without reopening it,
    // selecting it or selecting a full analysis.
    if (Host.Analyse) Host.Analyse(data, false, false, true, node, false);
  } catch (...) {
  }
}

void TFolderTreeControl::SelectionChanged(TTreeNode previous, TTreeNode current) {
  try {
    // setCurrentItem below emits currentItemChanged again, and restoring_ makes that nested call
    // return at once.
    if (restoring_ || !view_) return;
    if (current && view_->Data(current) == ndBlank) {
      // The blank node is never selected: the keyboard steps over it, the mouse leaves the selection.
      QTreeWidgetItem* target = nullptr;
      // With the keyboard, the direction of the move decides. If the blank node lies before the
      // previous node, the user moved up and the item above it is chosen; otherwise the item
      // below.
      if (FLastKey && previous && tree_) {
        const QModelIndex blank = tree_->indexFromItem(Item(current));
        const QModelIndex before = tree_->indexFromItem(Item(previous));
        target = IsTreeNodeBefore(blank, before) ? tree_->itemAbove(Item(current)) : tree_->itemBelow(Item(current));
      } else if (previous) {
        target = Item(previous);
      }
      restoring_ = true;
      if (tree_) tree_->setCurrentItem(target);
      restoring_ = false;
      // The file list is refilled only when the selection ended on a node other than the one
      // before.
      if (target && Node(target) != previous && Host.FoldersChange) Host.FoldersChange(true);
      return;
    }
    // Any other new current node refills the file list; a cleared selection does not.
    if (current && Host.FoldersChange) Host.FoldersChange(true);
  } catch (...) {
    // An exception must not leave restoring_ set, or every later selection and expansion would be
    // ignored.
    restoring_ = false;
  }
}

// Opens the released node only if the press armed FCanExpand and no collapse has cleared it since.
// The node must also be the selected one, and closed with children.
void TFolderTreeControl::MouseUp(TTreeNode underMouse) {
  if (!FCanExpand || !underMouse || !view_ || underMouse != view_->Selected()) return;
  if (QTreeWidgetItem* item = Item(underMouse); item && !item->isExpanded() && item->childCount() > 0)
    item->setExpanded(true);
}

// Selects the node under the mouse so the commands act on it, then builds a fresh menu from the
// host's actions in a fixed order, skipping any the host does not supply. Returns null for no node
// or the blank node; the menu it returns may be empty.
QMenu* TFolderTreeControl::PreparePopup(TTreeNode underMouse) {
  try {
    if (!underMouse || !view_ || view_->Data(underMouse) == ndBlank) return nullptr;
    if (view_->Selected() != underMouse) view_->SetSelected(underMouse);
    auto action = [&](const char* name) { return Host.Action ? Host.Action(name) : nullptr; };
    if (QAction* expand = action("actExpand")) {
      const bool children = view_->ChildCount(underMouse) > 0;
      expand->setEnabled(children);
      // The text index is 1 for an open node with children and 0 otherwise.
      expand->setText(QString::fromStdString(EngineText("Main", children && view_->Expanded(underMouse) ? 1 : 0)));
    }
    // The previous menu is deleted before a new one is made. popup_ is a QPointer, so a menu
    // already destroyed with the tree is null here.
    delete popup_;
    popup_ = new QMenu(tree_);
    // This is read after the selection change above, so the host's check sees the node under the
    // mouse.
    const bool customSelected = Host.IsCustomFoldersNodeSelected ? Host.IsCustomFoldersNodeSelected()
                                                                 : view_->Data(underMouse) == ndCustomFolders;
    for (const char* name : {"actExpand", "actFoldersReopen", "actStopAnalyse", "actFoldersRecovery",
                             "actRaidConstructor", "actAddCustomFolder", "actFoldersCreateImage", "actFoldersMountImage",
                             "actFoldersFindPartitions", "actFoldersCreateVirtualPartition", "actFoldersCloseDisk",
                             "actFoldersHexViewer", "actFoldersProperties"}) {
      QAction* a = action(name);
      if (!a) continue;
      // Add Custom Folder appears only on the custom-folders node, and only while no analysis
      // runs.
      if (std::string(name) == "actAddCustomFolder" && !(customSelected && !CanAnalyse)) continue;
      popup_->addAction(a);
      // Expand is the menu's default action.
      if (std::string(name) == "actExpand") popup_->setDefaultAction(a);
    }
    return popup_;
  } catch (...) {
    return nullptr;
  }
}

// Every key marks the next selection change as keyboard-made, for the blank-node stepping in
// SelectionChanged, and feeds keyboard navigation. Returns true for Enter on a selected node and
// for Escape in every case.
bool TFolderTreeControl::KeyDown(int key, Qt::KeyboardModifiers modifiers) {
  FLastKey = true;
  KeyboardNavigationKeyDown(key, FKbrdNav);
  try {
    TTreeNode selected = view_ ? view_->Selected() : nullptr;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && selected) {
      if (modifiers & Qt::AltModifier) {
        // Alt+Enter arrives here because the filter accepted its ShortcutOverride.
        if (QAction* a = Host.Action ? Host.Action("actFoldersProperties") : nullptr) a->trigger();
        return true;
      }
      // While search results are shown, the list is first refilled for the selected node.
      if (ViewCategory == TViewCategory::vcSearchResults && Host.FoldersChange) Host.FoldersChange(true);
      // Enter analyses the selected node without expanding it.
      if (Host.Analyse) Host.Analyse(view_->Data(selected), false, false, false, selected, false);
      return true;
    }
    if (key == Qt::Key_Escape) {
      // Escape stops the analysis if one runs, otherwise the search. Events then run so the search
      // loop can see the change.
      if (CanAnalyse) {
        if (QAction* a = Host.Action ? Host.Action("actStopAnalyse") : nullptr) a->trigger();
      } else if (CanSearchData) {
        if (Host.ChangeSearchingStatus) Host.ChangeSearchingStatus(false);
        PumpEvents();
      }
      return true;
    }
  } catch (...) {
  }
  return false;
}

bool TFolderTreeControl::eventFilter(QObject* watched, QEvent* event) {
  // Only input matters here; other events also arrive while the tree is being destroyed, when it must
  // not be touched.
  switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::ContextMenu: break;
    default: return false;
  }
  // tree_ is a QPointer and is null once the tree is destroyed.
  if (!tree_) return false;
  try {
    if (watched == tree_ && event->type() == QEvent::ShortcutOverride) {
      // Alt+Enter in the tree shows the node's properties, not the list item's (the window's shortcut).
      auto* key = static_cast<QKeyEvent*>(event);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::AltModifier))
        event->accept();
      return false;
    }
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (KeyDown(key->key(), key->modifiers())) return true;
      // Characters are swallowed: the tree has no type-ahead search of its own.
      const QString text = key->text();
      // Printable characters without Ctrl or Alt are swallowed; combinations with either still
      // pass to shortcuts.
      if (!text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return true;
      return false;
    }
    if (watched == tree_->viewport()) {
      switch (event->type()) {
        case QEvent::MouseButtonPress: {
          // A press arms single-click expansion and marks the selection change it may cause as
          // mouse-made.
          FCanExpand = true;
          FLastKey = false;
          auto* mouse = static_cast<QMouseEvent*>(event);
          const TTreeNode under = NodeAt(mouse->position().toPoint());
          if (under && view_ && view_->Data(under) == ndBlank) return true;  // a click on the blank node does nothing
          // A left click on the already selected node while search results are shown refreshes the
          // file list through the host, with -1 as the file number.
          if (mouse->button() == Qt::LeftButton && ViewCategory == TViewCategory::vcSearchResults && under &&
              view_ && under == view_->Selected()) {
            if (Host.RefreshFileListAndSelect) Host.RefreshFileListAndSelect(-1);
            if ((CanAnalyse || CanSaveFiles) && Host.ChangeHint) Host.ChangeHint();
          }
          // The press is not consumed, so the widget still selects and toggles as usual.
          return false;
        }
        case QEvent::MouseButtonRelease: {
          auto* mouse = static_cast<QMouseEvent*>(event);
          if (mouse->button() == Qt::LeftButton) {
            const TTreeNode under = NodeAt(mouse->position().toPoint());
            // The node is taken at the release point now. The queued call makes MouseUp run after
            // the widget has handled this release.
            QMetaObject::invokeMethod(this, [this, under] { MouseUp(under); }, Qt::QueuedConnection);
          }
          return false;
        }
        case QEvent::ContextMenu: {
          auto* menuEvent = static_cast<QContextMenuEvent*>(event);
          if (QMenu* menu = PreparePopup(NodeAt(menuEvent->pos())); menu && !menu->isEmpty())
            menu->popup(menuEvent->globalPos());
          // The event is consumed even when no menu shows, so the widget never handles it itself.
          return true;
        }
        default: break;
      }
    }
  } catch (...) {
  }
  return false;
}

// ---- Drawing ----

namespace {
// The tree adapter keeps a node's data in this item role.
constexpr int kNodeDataRole = Qt::UserRole + 1;
// 0 when the item has no data in that role.
int NodeData(const QModelIndex& index) {
  const QVariant v = index.data(kNodeDataRole);
  return v.isValid() ? v.toInt() : 0;
}
}  // namespace

void TFolderTreeDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // Setting bold in the style option, rather than only when painting, makes sizing and drawing
  // both use the bold font.
  if (IsBoldEntry(NodeData(index))) option->font.setBold(true);
}

void TFolderTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The delegate draws nothing for the blank node, not even its selection background.
  if (NodeData(index) == ndBlank) return;
  QStyledItemDelegate::paint(painter, option, index);
}
