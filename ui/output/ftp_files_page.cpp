/*
 * Builds a checkable tree of recovered files and folders that the upload will send, and keeps a
 * summary line and buttons in step with it. TFtpFilesModel stores nodes in one vector indexed by
 * id; each node keeps its parent id, its row and its child ids, and root ids sit in a separate
 * list. TfrmFTPFiles fills it: AddFiles reads the selection and filter from RecoveryMasterLink,
 * passes folders to AddFolder and files to AddFile, then prunes empty folders and sorts. Ticks and
 * renames go through the model's setData, which calls back into the page through OnChecked and
 * OnNewText. PrepareInfo empties the tree and resets the rename answer before a new fill.
 */
#include "ui/output/ftp_files_page.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPixmap>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "engine/core/analysis.h"
#include "foundation/filenames.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/ui/controls.h"
#include "foundation/ui/drawing.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/system_icons.h"
#include "output/recovery_master_link.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Lower-cases with the current locale, so name comparisons ignore letter case.
QString Folded(const std::string& text) { return QLocale().toLower(QString::fromStdString(text)); }

// Caches one QIcon per image-list index for the life of the process. A negative index gives no
// icon, and a picture that fails to load is cached as an empty icon, so the failed lookup is not
// repeated.
QIcon NodeIcon(int index) {
  static std::map<int, QIcon> cache;
  if (index < 0) return {};
  auto it = cache.find(index);
  if (it != cache.end()) return it->second;
  const QImage picture = ImageListIconToPicture(frGeneral().ilFiles20, index);
  QIcon icon = picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
  cache.emplace(index, icon);
  return icon;
}

// Any exception from the system icon lookup becomes -1, which NodeIcon shows as no icon.
int FileIcon(const std::string& name) {
  try {
    return SystemIcons().GetFileIcon(name, false);
  } catch (...) {
    return -1;
  }
}

int FolderIcon() {
  try {
    return SystemIcons().FolderNormal;
  } catch (...) {
    return -1;
  }
}

std::string Controls(int entry) { return LanguageText("e_Controls", entry); }

}  // namespace

// Exact equality is tested first and the locale fold second. For example, "Photo.JPG" and
// "photo.jpg" count as the same node name.
bool SameNodeName(const std::string& a, const std::string& b) { return a == b || Folded(a) == Folded(b); }

// Folders come before files. Within each group, names are compared case-insensitively and
// locale-aware, so a folder "b" sorts above a file "a".
bool FtpFilesNodeLess(const TUploadNodeData& a, const TUploadNodeData& b) {
  if (a.IsFolder != b.IsFolder) return a.IsFolder;
  return QString::localeAwareCompare(Folded(a.Name), Folded(b.Name)) < 0;
}

// ---- the model ----------------------------------------------------------------------------------------

TFtpFilesModel::TFtpFilesModel(QObject* parent) : QAbstractItemModel(parent) {}

// The reset makes views drop every index. Ids restart at 0 because nodes_ is emptied.
void TFtpFilesModel::Clear() {
  beginResetModel();
  nodes_.clear();
  roots_.clear();
  endResetModel();
}

// Parent -1 stands for the root list. A non-negative parent is indexed without a check, so callers
// must pass a live id.
std::vector<int>& TFtpFilesModel::ChildList(int parent) {
  return parent < 0 ? roots_ : nodes_[static_cast<size_t>(parent)].Children;
}

// Unlike ChildList, an id that is not a node gets a shared empty list.
const std::vector<int>& TFtpFilesModel::ChildrenOf(int parent) const {
  static const std::vector<int> kNone;
  if (parent < 0) return roots_;
  return IsNode(parent) ? nodes_[static_cast<size_t>(parent)].Children : kNone;
}

// IndexOf builds indexes from Row, so Row must be rewritten after any erase or reorder in this
// list.
void TFtpFilesModel::Renumber(int parent) {
  const std::vector<int>& list = ChildList(parent);
  for (size_t i = 0; i < list.size(); ++i) nodes_[static_cast<size_t>(list[i])].Row = static_cast<int>(i);
}

// An unknown parent falls back to the root. The node is appended at the end of its parent's list,
// and its id is its position in nodes_. For example, the first root node gets id 0 and row 0. The
// begin/endInsertRows pair lets attached views see the row.
int TFtpFilesModel::AddNode(int parent, const TUploadNodeData& data) {
  if (parent >= 0 && !IsNode(parent)) parent = -1;
  const int row = static_cast<int>(ChildrenOf(parent).size());
  beginInsertRows(parent < 0 ? QModelIndex() : IndexOf(parent), row, row);
  TNode node;
  node.Data = data;
  node.Parent = parent;
  node.Row = row;
  nodes_.push_back(std::move(node));
  const int id = static_cast<int>(nodes_.size()) - 1;
  ChildList(parent).push_back(id);
  endInsertRows();
  return id;
}

// The node is taken out of its parent's list, then it and all its descendants are marked not alive
// with an explicit stack instead of recursion. The entries stay in nodes_ so that every other id
// remains a valid index. Renumber closes the gap in the rows of the following siblings before
// views are told.
void TFtpFilesModel::DeleteNode(int id) {
  if (!IsNode(id)) return;
  const int parent = nodes_[static_cast<size_t>(id)].Parent;
  const int row = nodes_[static_cast<size_t>(id)].Row;
  beginRemoveRows(parent < 0 ? QModelIndex() : IndexOf(parent), row, row);
  std::vector<int>& list = ChildList(parent);
  list.erase(list.begin() + row);
  std::vector<int> pending{id};
  while (!pending.empty()) {
    const int n = pending.back();
    pending.pop_back();
    TNode& node = nodes_[static_cast<size_t>(n)];
    node.Alive = false;
    pending.insert(pending.end(), node.Children.begin(), node.Children.end());
    node.Children.clear();
  }
  Renumber(parent);
  endRemoveRows();
}

// A linear, case-insensitive search that returns the first match or -1. The node being renamed is
// among the candidates too.
int TFtpFilesModel::FindChildNode(const std::string& name, int parent) const {
  for (int id : ChildrenOf(parent))
    if (SameNodeName(nodes_[static_cast<size_t>(id)].Data.Name, name)) return id;
  return -1;
}

// Pre-order depth-first walk. Children are pushed in reverse so the first child is popped first.
// For example, roots A and B, with C under A, give A, C, B. Only nodes reachable from the roots
// appear, so deleted nodes never do.
std::vector<int> TFtpFilesModel::TreeOrder() const {
  std::vector<int> order;
  std::vector<int> pending(roots_.rbegin(), roots_.rend());
  while (!pending.empty()) {
    const int id = pending.back();
    pending.pop_back();
    order.push_back(id);
    const std::vector<int>& children = nodes_[static_cast<size_t>(id)].Children;
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return order;
}

// Counts the reachable nodes, not nodes_.size(), which still holds deleted entries.
int TFtpFilesModel::NodeCount() const { return static_cast<int>(TreeOrder().size()); }

// Persistent indexes are recorded as node ids before sorting and mapped back to new rows
// afterwards, so selection, current row and an open editor follow their nodes. stable_sort keeps
// equal keys in insertion order.
void TFtpFilesModel::SortTree() {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<int> ids;
  for (const QModelIndex& index : before) ids.push_back(NodeOf(index));
  auto less = [this](int a, int b) {
    return FtpFilesNodeLess(nodes_[static_cast<size_t>(a)].Data, nodes_[static_cast<size_t>(b)].Data);
  };
  // The walk starts at the root (-1). Only nodes that have children are pushed, since empty lists
  // need no sorting.
  std::vector<int> parents{-1};
  while (!parents.empty()) {
    const int p = parents.back();
    parents.pop_back();
    std::vector<int>& list = ChildList(p);
    std::stable_sort(list.begin(), list.end(), less);
    Renumber(p);
    for (int c : list)
      if (!nodes_[static_cast<size_t>(c)].Children.empty()) parents.push_back(c);
  }
  QModelIndexList after;
  for (int id : ids) after.push_back(IsNode(id) ? IndexOf(id) : QModelIndex());
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TFtpFilesModel::EmitChanged(int id) {
  const QModelIndex index = IndexOf(id);
  emit dataChanged(index, index);
}

// Writes the field directly instead of calling setData, so neither propagation nor OnChecked runs.
// Only nodes whose state actually changes emit dataChanged.
void TFtpFilesModel::SetAllChecked(bool checked) {
  for (int id : TreeOrder()) {
    if (nodes_[static_cast<size_t>(id)].Checked == checked) continue;
    nodes_[static_cast<size_t>(id)].Checked = checked;
    EmitChanged(id);
  }
}

// Goes through setData, so the tick spreads and OnChecked fires just as with a click in the view.
void TFtpFilesModel::SetCheckedByUser(int id, bool checked) {
  if (!IsNode(id)) return;
  setData(IndexOf(id), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void TFtpFilesModel::SetName(int id, const std::string& name) {
  if (!IsNode(id)) return;
  nodes_[static_cast<size_t>(id)].Data.Name = name;
  EmitChanged(id);
}

// The internal id carries the node id. A non-node, including the root marker -1, gives an invalid
// index, and parent() relies on this for top-level rows.
QModelIndex TFtpFilesModel::IndexOf(int id) const {
  if (!IsNode(id)) return {};
  return createIndex(nodes_[static_cast<size_t>(id)].Row, 0, static_cast<quintptr>(id));
}

// Indexes belonging to another model, or to a node that no longer exists, give -1.
int TFtpFilesModel::NodeOf(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return -1;
  const int id = static_cast<int>(index.internalId());
  return IsNode(id) ? id : -1;
}

// Flattens the tree in pre-order, so each parent is already in `place` when its children arrive.
// Parent becomes an index into the output vector. For example, A (id 3) with child C (id 5) gives
// tree[0] = A with Parent -1 and tree[1] = C with Parent 0.
TUploadTree TFtpFilesModel::UploadTree() const {
  TUploadTree tree;
  std::map<int, int> place;
  for (int id : TreeOrder()) {
    const TNode& node = nodes_[static_cast<size_t>(id)];
    TUploadNode out;
    out.Data = node.Data;
    out.Checked = node.Checked;
    out.Parent = node.Parent < 0 ? -1 : place.at(node.Parent);
    place[id] = static_cast<int>(tree.size());
    tree.push_back(std::move(out));
  }
  return tree;
}

// Only column 0 exists, and an invalid parent means the root list.
QModelIndex TFtpFilesModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const int p = parent.isValid() ? NodeOf(parent) : -1;
  if (parent.isValid() && p < 0) return {};
  const std::vector<int>& list = ChildrenOf(p);
  if (row >= static_cast<int>(list.size())) return {};
  return createIndex(row, 0, static_cast<quintptr>(list[static_cast<size_t>(row)]));
}

QModelIndex TFtpFilesModel::parent(const QModelIndex& child) const {
  const int id = NodeOf(child);
  if (id < 0) return {};
  return IndexOf(nodes_[static_cast<size_t>(id)].Parent);
}

// Only column 0 has children, and an index of another model has none.
int TFtpFilesModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  const int p = parent.isValid() ? NodeOf(parent) : -1;
  if (parent.isValid() && p < 0) return 0;
  return static_cast<int>(ChildrenOf(p).size());
}

int TFtpFilesModel::columnCount(const QModelIndex&) const { return 1; }

// Display and Edit both return the name, so the in-place editor opens with the current text.
QVariant TFtpFilesModel::data(const QModelIndex& index, int role) const {
  const int id = NodeOf(index);
  if (id < 0) return {};
  const TNode& node = nodes_[static_cast<size_t>(id)];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return Q(node.Data.Name);
    case Qt::DecorationRole:
      return NodeIcon(node.Data.ImageIndex);
    case Qt::CheckStateRole:
      return node.Checked ? Qt::Checked : Qt::Unchecked;
    default:
      return {};
  }
}

// For the check role, dataChanged is emitted only on a real change. For the edit role, a false
// answer from OnNewText makes the view keep the old name.
bool TFtpFilesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const int id = NodeOf(index);
  if (id < 0) return false;
  if (role == Qt::CheckStateRole) {
    const bool checked = value.toInt() == Qt::Checked;
    if (nodes_[static_cast<size_t>(id)].Checked != checked) {
      nodes_[static_cast<size_t>(id)].Checked = checked;
      EmitChanged(id);
    }
    // The tick the user gave spreads; the ticks the spreading gives do not spread again.
    if (!propagating_) {
      propagating_ = true;
      PropagateNodeCheck(this, index);
      propagating_ = false;
      if (OnChecked) OnChecked(id);
    }
    return true;
  }
  if (role == Qt::EditRole) {
    const std::string text = value.toString().toStdString();
    if (OnNewText && !OnNewText(id, text)) return false;
    SetName(id, text);
    return true;
  }
  return false;
}

// Items are editable only while Editable is set; ValidateButtons turns it on whenever a row has
// focus.
Qt::ItemFlags TFtpFilesModel::flags(const QModelIndex& index) const {
  if (NodeOf(index) < 0) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
  if (Editable) f |= Qt::ItemIsEditable;
  return f;
}

// ---- the page -----------------------------------------------------------------------------------------

namespace {

// Ends an in-place rename: the page sorts again once the editor has closed.
class TRenameDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
};

}  // namespace

// Builds the tree view, the info label with its toolbar, and the context menu. It then wires
// selection, expansion, editor-close and model callbacks to the page's update methods.
TfrmFTPFiles::TfrmFTPFiles(QWidget* parent) : QWidget(parent) {
  setObjectName("frmFTPFiles");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  model_ = new TFtpFilesModel(this);
  vstFiles = new QTreeView(this);
  vstFiles->setObjectName("vstFiles");
  vstFiles->setModel(model_);
  vstFiles->setHeaderHidden(true);
  vstFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Renaming starts on a click on an already selected row or on the platform's edit key.
  vstFiles->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  vstFiles->setIconSize(QSize(20, 20));
  vstFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  vstFiles->setItemDelegate(new TRenameDelegate(vstFiles));
  layout->addWidget(vstFiles, 1);

  auto* bottom = new QWidget(this);
  bottom->setObjectName("pnBottom");
  bottom->setFixedHeight(24);
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(0, 0, 0, 0);
  lblInfo = new QLabel(bottom);
  lblInfo->setObjectName("lblInfo");
  tbButtons = new QToolBar(bottom);
  tbButtons->setObjectName("tbButtons");
  tbButtons->setIconSize(QSize(16, 16));
  row->addWidget(lblInfo, 1);
  row->addWidget(tbButtons);
  layout->addWidget(bottom);

  // SP_CustomBase marks an action that gets no icon.
  auto makeAction = [this](const char* name, QStyle::StandardPixmap icon) {
    auto* a = new QAction(this);
    a->setObjectName(name);
    if (icon != QStyle::SP_CustomBase) a->setIcon(style()->standardIcon(icon));
    return a;
  };
  actSelectAll = makeAction("actSelectAll", QStyle::SP_DialogApplyButton);
  actClearSelection = makeAction("actClearSelection", QStyle::SP_DialogResetButton);
  actRename = makeAction("actRename", QStyle::SP_FileDialogDetailedView);
  miSelect = makeAction("miSelect", QStyle::SP_CustomBase);
  miExpandAll = makeAction("miExpandAll", QStyle::SP_CustomBase);
  miCollapseAll = makeAction("miCollapseAll", QStyle::SP_CustomBase);
  tbButtons->addAction(actSelectAll);
  tbButtons->addSeparator();
  tbButtons->addAction(actClearSelection);
  tbButtons->addSeparator();
  tbButtons->addAction(actRename);
  pmMain = new QMenu(this);
  pmMain->setObjectName("pmMain");
  pmMain->addAction(miSelect);
  pmMain->addSeparator();
  pmMain->addAction(actSelectAll);
  pmMain->addAction(actClearSelection);
  pmMain->addSeparator();
  pmMain->addAction(miExpandAll);
  pmMain->addAction(miCollapseAll);
  pmMain->addSeparator();
  pmMain->addAction(actRename);

  connect(actSelectAll, &QAction::triggered, this, [this] { SelectAll(); });
  connect(actClearSelection, &QAction::triggered, this, [this] { ClearSelection(); });
  connect(actRename, &QAction::triggered, this, [this] { actRenameExecute(); });
  connect(miSelect, &QAction::triggered, this, [this] { miSelectClick(); });
  connect(miExpandAll, &QAction::triggered, this, [this] { ExpandAll(); });
  connect(miCollapseAll, &QAction::triggered, this, [this] { CollapseAll(); });
  connect(vstFiles, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmMain->popup(vstFiles->viewport()->mapToGlobal(at)); });
  connect(vstFiles->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { ValidateButtons(); });
  connect(vstFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { ValidateButtons(); });
  connect(vstFiles, &QTreeView::expanded, this, [this] { ValidateButtons(); });
  connect(vstFiles, &QTreeView::collapsed, this, [this] { ValidateButtons(); });
  // closeEditor fires on both commit and cancel. Edited then re-sorts and scrolls to the current
  // node, which is the node that was just edited.
  connect(vstFiles->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
    const int node = model_->NodeOf(vstFiles->currentIndex());
    if (node >= 0) Edited(node);
  });
  // Runs from inside the model's setData, so exceptions are swallowed here instead of passing back
  // through the model.
  model_->OnChecked = [this](int) {
    try {
      vstFiles->viewport()->update();
      ValidateButtons();
      ValidateCounters();
    } catch (...) {
    }
  };
  model_->OnNewText = [this](int node, const std::string& text) { return NewText(node, text); };
  // The default warning is a message box. The callback can be swapped, for example by a test.
  OnWarning = [](const std::string& text) { ShowMessageBox(Q(text), mbIconWarning, mbOK); };
  ChangeLanguage();
  ValidateButtons();
  ValidateCounters();
}

// miSelect gets its text in ValidateButtons instead, because the text depends on the tick of the
// selected row.
void TfrmFTPFiles::ChangeLanguage() {
  actSelectAll->setText(Q(Controls(27)));
  actSelectAll->setToolTip(Q(Controls(27)));
  actClearSelection->setText(Q(Controls(28)));
  actClearSelection->setToolTip(Q(Controls(28)));
  miExpandAll->setText(Q(Controls(29)));
  miCollapseAll->setText(Q(Controls(30)));
  actRename->setText(Q(Controls(9)));
  actRename->setToolTip(Q(Controls(9)));
}

// Resets the duplicate-name answer so that a new visit asks again, then empties the tree.
void TfrmFTPFiles::PrepareInfo() {
  try {
    FRenameResult = TRenameResult::rrSkip;
    ChangeLanguage();
    model_->Clear();
    ValidateButtons();
    ValidateCounters();
  } catch (...) {
  }
}

void TfrmFTPFiles::Warn(const std::string& text) {
  try {
    if (OnWarning) OnWarning(text);
  } catch (...) {
  }
}

// Walks up to the root, prefixing each name with a backslash. A node "b" under "a" gives "\a\b\",
// and the root (-1) gives "\".
std::string TfrmFTPFiles::GetNodeDisplayPath(int node) const {
  std::string path;
  for (int n = node; model_->IsNode(n); n = model_->Node(n).Parent) path = model_->Node(n).Data.Name + "\\" + path;
  return "\\" + path;
}

// renameAnswer is shared across the whole run, so a "skip all" given for one invalid name holds
// for every later one. The sort and the auto-expand of a single root run in their own try block,
// so they still happen after a failed fill.
void TfrmFTPFiles::AddFiles(bool isMasterResults) {
  (void)isMasterResults;  // the file list gives no paths of its own here: files land at the top level
  try {
    TSelectedFiles selection;
    TFileFilter filter;
    RecoveryMasterLink.GetSelectedFiles(selection, filter);
    if (!selection.empty()) {
      // Loose files only enter when the filter accepts them. Folders always go through AddFolder,
      // which filters their contents.
      int renameAnswer = kNameGoOn;
      DontShowChangeFirstCluster = false;
      for (const TSelectedFile& e : selection) {
        if (RecoveryMasterLink.GetFileIsFolder(e.FileIndex)) {
          AddFolder(e.FileIndex, e.blnDeleted, filter, -1, renameAnswer);
        } else if (RecoveryMasterLink.IsFiltered(e.FileIndex, e.blnDeleted, filter)) {
          AddFile(e.FileIndex, -1, renameAnswer);
        }
      }
      RemoveEmptyFolders(filter);
    }
  } catch (...) {
  }
  try {
    model_->SortTree();
    if (model_->ChildrenOf(-1).size() == 1) vstFiles->expand(model_->IndexOf(model_->ChildrenOf(-1)[0]));
  } catch (...) {
  }
  ValidateButtons();
  ValidateCounters();
}

// An invalid name goes through CheckRecoveryName, which may change `name`. Any answer other than
// kNameGoOn drops the file, and after kNameSkipAll later invalid names are dropped without asking.
void TfrmFTPFiles::AddFile(int number, int parent, int& renameAnswer) {
  std::string name = RecoveryMasterLink.GetFileName(number);
  if (!IsValidFileName(name)) {
    if (renameAnswer == kNameSkipAll) return;
    renameAnswer = CheckRecoveryName(nullptr, name, false);
    if (renameAnswer != kNameGoOn) return;
  }
  AddFileNode(name, number, parent);
}

// A name that already exists in the same parent is resolved by FRenameResult. SkipAll drops the
// file. ReplaceAll adds it under its own name. RenameAll takes the first free numbered name. Any
// other state asks the user.
void TfrmFTPFiles::AddFileNode(std::string name, int number, int parent) {
  if (model_->FindChildNode(name, parent) >= 0) {
    if (FRenameResult == TRenameResult::rrSkipAll) return;
    if (FRenameResult != TRenameResult::rrReplaceAll) {
      const std::string own = name;
      // Each round proposes the first free numbered name; a typed name that is taken or unusable asks again.
      for (int round = 0; model_->FindChildNode(name, parent) >= 0; ++round) {
        std::string proposal;
        for (int k = 2;; ++k) {
          proposal = NumberedName(name, k);
          if (model_->FindChildNode(proposal, parent) < 0) break;
        }
        if (FRenameResult == TRenameResult::rrRenameAll) {
          name = proposal;
          break;
        }
        std::string typed = proposal;
        // Updates FRenameResult and `typed` with the user's choice.
        AskFileExists(name, GetNodeDisplayPath(parent), proposal, false, false, FRenameResult, typed);
        if (FRenameResult == TRenameResult::rrRename) {
          if (IsValidFileName(typed)) name = typed;
          else if (round > 100) return;
        } else if (FRenameResult == TRenameResult::rrRenameAll) {
          name = proposal;
          break;
        } else if (FRenameResult == TRenameResult::rrReplace || FRenameResult == TRenameResult::rrReplaceAll) {
          name = own;
          break;
        } else {
          return;
        }
      }
    }
  }
  TUploadNodeData data;
  data.IsFolder = false;
  data.FileNumber = number;
  // The icon comes from the recovered file's own name, not the renamed one.
  data.ImageIndex = FileIcon(RecoveryMasterLink.GetFileName(number));
  data.Name = name;
  data.Deleted = RecoveryMasterLink.GetFileDeleted(number);
  model_->AddNode(parent, data);
}

// Folder clashes are never asked about: "Docs" becomes "Docs (2)", or "Docs (3)" when both of
// those already exist.
int TfrmFTPFiles::AddFolderNode(const std::string& name, bool deleted, int parent) {
  std::string free = name;
  for (int k = 2; model_->FindChildNode(free, parent) >= 0; ++k) free = name + " (" + std::to_string(k) + ")";
  TUploadNodeData data;
  data.IsFolder = true;
  data.FileNumber = 0;
  data.ImageIndex = FolderIcon();
  data.Name = free;
  data.Deleted = deleted;
  return model_->AddNode(parent, data);
}

// Walks the folder breadth-first through its children. With the Folders setting off, no folder
// nodes are made and every accepted file lands at the root. The walk stops once CanSaveFiles turns
// false.
void TfrmFTPFiles::AddFolder(int number, bool deleted, const TFileFilter& filter, int parent, int& renameAnswer) {
  const bool folders = Settings.Master_Recovery.Folders;
  std::deque<TFolder> queue;
  TFolder top;
  top.aFileNumber = number;
  top.ParentNode = folders ? parent : -1;
  top.Name = RecoveryMasterLink.GetFileName(number);
  if (folders && !IsValidFileName(top.Name)) {
    if (renameAnswer == kNameSkipAll) return;
    renameAnswer = CheckRecoveryName(nullptr, top.Name, true);
    if (renameAnswer != kNameGoOn) return;
  }
  top.Deleted = deleted || RecoveryMasterLink.GetFileDeleted(number);
  // Remembered so that the deleted state of the chosen folder reaches every level below it, not
  // only its direct children.
  const bool chosenDeleted = top.Deleted;
  queue.push_back(top);
  // A damaged tree that loops, or two folders listing the same children: each folder is walked once.
  std::set<int> walked{number};
  while (CanSaveFiles && !queue.empty()) {
    // std::deque::push_back keeps references to existing elements, so `head` stays valid while
    // children are queued.
    TFolder& head = queue.front();
    try {
      if (folders) head.Node = AddFolderNode(head.Name, head.Deleted, head.ParentNode);
      const TInt64DynArray children = RecoveryMasterLink.GetParentClusters(
          RecoveryMasterLink.GetFileDriveNumber(head.aFileNumber), RecoveryMasterLink.GetFileFirstCluster(head.aFileNumber));
      for (int64_t c : children) {
        // Child numbers outside the int range cannot be file numbers here and are skipped.
        if (c < 0 || c > INT32_MAX) continue;
        const int child = static_cast<int>(c);
        if (RecoveryMasterLink.GetFileIsFolder(child)) {
          if (!walked.insert(child).second) continue;
          TFolder next;
          next.aFileNumber = child;
          next.ParentNode = head.Node;
          next.Name = RecoveryMasterLink.GetFileName(child);
          if (folders && !IsValidFileName(next.Name)) {
            // A subfolder with an invalid name that the user does not rename is skipped together
            // with everything beneath it.
            if (renameAnswer == kNameSkipAll) continue;
            renameAnswer = CheckRecoveryName(nullptr, next.Name, true);
            if (renameAnswer != kNameGoOn) continue;
          }
          // Everything below a chosen deleted folder counts as deleted.
          next.Deleted = chosenDeleted || RecoveryMasterLink.GetFileDeleted(child);
          queue.push_back(next);
        } else if (RecoveryMasterLink.IsFiltered(child, head.Deleted, filter)) {
          AddFile(child, folders ? head.Node : -1, renameAnswer);
        }
      }
    } catch (...) {
      // A failure inside one folder abandons that folder only.
    }
    queue.pop_front();
    // Lets pending events run between folders during a long walk.
    QCoreApplication::processEvents();
  }
}

// Nothing is removed when the filter shows both existing and deleted items. Otherwise each pass
// removes the first empty folder whose state the filter hides, and the loop repeats because a
// removal can empty its parent. For example, a hidden empty "b" inside an otherwise empty hidden
// "a" is removed first, then "a".
void TfrmFTPFiles::RemoveEmptyFolders(const TFileFilter& filter) {
  if (filter.Existing && filter.Deleted) return;
  for (;;) {
    int found = -1;
    for (int id : model_->TreeOrder()) {
      const TFtpFilesModel::TNode& node = model_->Node(id);
      if (!node.Data.IsFolder || !node.Children.empty()) continue;
      const bool hidden = node.Data.Deleted ? !filter.Deleted : !filter.Existing;
      if (hidden) {
        found = id;
        break;
      }
    }
    if (found < 0) return;
    model_->DeleteNode(found);
  }
}

// Does nothing on an empty tree. SetAllChecked skips propagation, since every node receives the
// same state anyway.
void TfrmFTPFiles::SetAll(bool checked) {
  try {
    if (model_->ChildrenOf(-1).empty()) return;
    model_->SetAllChecked(checked);
    vstFiles->viewport()->update();
    ValidateButtons();
    ValidateCounters();
  } catch (...) {
  }
}

// Every selected node gets the opposite of the tick on the first selected node in tree order. For
// example, if that node is ticked, all selected nodes are unticked. With no selection, only the
// focused node is toggled.
void TfrmFTPFiles::miSelectClick() {
  try {
    std::vector<int> selected;
    for (int id : model_->TreeOrder())
      if (vstFiles->selectionModel()->isSelected(model_->IndexOf(id))) selected.push_back(id);
    if (!selected.empty()) {
      const bool state = !model_->Node(selected.front()).Checked;
      for (int id : selected) model_->SetCheckedByUser(id, state);
    } else {
      const int focused = model_->NodeOf(vstFiles->currentIndex());
      if (focused >= 0) model_->SetCheckedByUser(focused, !model_->Node(focused).Checked);
    }
    vstFiles->viewport()->update();
    ValidateButtons();
    ValidateCounters();
  } catch (...) {
  }
}

void TfrmFTPFiles::ExpandAll() { vstFiles->expandAll(); ValidateButtons(); }
void TfrmFTPFiles::CollapseAll() { vstFiles->collapseAll(); ValidateButtons(); }

// Editable is set before edit() because flags() decides whether the editor opens at all.
void TfrmFTPFiles::actRenameExecute() {
  const QModelIndex current = vstFiles->currentIndex();
  if (model_->NodeOf(current) < 0) return;
  model_->Editable = true;
  vstFiles->setFocus();
  vstFiles->edit(current);
}

// Returning false rejects the typed name and keeps the old one. Entry 3 holds the folder message
// and entry 2 the file message.
bool TfrmFTPFiles::NewText(int node, const std::string& text) {
  try {
    if (!model_->IsNode(node)) return false;
    if (!IsValidFileName(text)) {
      Warn(InvalidFileNameMessage());
      return false;
    }
    // Another letter case of the node's own name counts as taken too.
    if (model_->FindChildNode(text, model_->Node(node).Parent) >= 0) {
      const int entry = model_->Node(node).Data.IsFolder ? 3 : 2;
      Warn(FormatLanguageText(LanguageText("MasterFTPFiles", entry), {text}));
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

void TfrmFTPFiles::Edited(int node) {
  try {
    model_->SortTree();
    vstFiles->scrollTo(model_->IndexOf(node));
  } catch (...) {
  }
}

// Makes one pass in tree order to find the first selected node and to see whether any node is
// ticked, unticked, expanded or collapsed, then sets the enabled states and the miSelect text from
// that.
void TfrmFTPFiles::ValidateButtons() {
  try {
    const QModelIndex current = vstFiles->currentIndex();
    const int focused = model_->NodeOf(current);
    const bool canRename = focused >= 0;
    actRename->setEnabled(canRename);
    model_->Editable = canRename;
    int firstSelected = -1;
    bool anyTicked = false, anyUnticked = false, anyExpanded = false, anyCollapsed = false;
    for (int id : model_->TreeOrder()) {
      const TFtpFilesModel::TNode& node = model_->Node(id);
      const QModelIndex index = model_->IndexOf(id);
      if (firstSelected < 0 && vstFiles->selectionModel()->isSelected(index)) firstSelected = id;
      (node.Checked ? anyTicked : anyUnticked) = true;
      if (!node.Children.empty()) (vstFiles->isExpanded(index) ? anyExpanded : anyCollapsed) = true;
    }
    // The menu text follows the first selected node, or the focused node when nothing is selected.
    // It offers to untick when that node is ticked.
    const bool ticked = firstSelected >= 0 ? model_->Node(firstSelected).Checked
                                           : (focused >= 0 && model_->Node(focused).Checked);
    miSelect->setText(Q(Controls(ticked ? 25 : 24)));
    actSelectAll->setEnabled(anyUnticked);
    actClearSelection->setEnabled(anyTicked);
    miExpandAll->setEnabled(anyCollapsed);
    miCollapseAll->setEnabled(anyExpanded);
    // Enabled when anything is selected, or when no row is selected but one has focus.
    miSelect->setEnabled((firstSelected < 0 && canRename) || firstSelected >= 0);
  } catch (...) {
  }
}

// Counts only ticked nodes. Folders add to the folder count but not to the size, and a file whose
// number RecoveryMasterLink reports as wrong is counted without size. The counters are zeroed
// before the loop, so each call starts from nothing.
void TfrmFTPFiles::ValidateCounters() {
  FAddedNodesCount = 0;
  FFolderCount = 0;
  FFileCount = 0;
  FTreeSize = 0;
  try {
    for (int id : model_->TreeOrder()) {
      const TFtpFilesModel::TNode& node = model_->Node(id);
      if (!node.Checked) continue;
      ++FAddedNodesCount;
      if (node.Data.IsFolder) {
        ++FFolderCount;
      } else {
        ++FFileCount;
        if (!RecoveryMasterLink.IsFileWrongNumber(node.Data.FileNumber))
          FTreeSize += RecoveryMasterLink.GetFileSize(node.Data.FileNumber);
      }
    }
    lblInfo->setText(Q(FormatLanguageText(LanguageText("MasterFTPFiles", 4),
                                          {FormatSize(FTreeSize, 0), FormatNumber(FFileCount), FormatNumber(FFolderCount)})));
  } catch (...) {
  }
}
