/*
 * Holds the recovery list rows as a vector of shown items (file number and icon index) beside a
 * set of the same numbers; add, delete, remove and clear update both, so duplicates are refused
 * and membership tests are quick. Names, types, sizes and flags are looked up in the global Files
 * table on every data() call, so a row whose number has become invalid shows nothing. Edits and
 * Sort change the rows without notifying views; the owner calls EndChange afterwards to reset
 * them. Sort builds one record per row with truncated text keys and writes the new order back.
 */
#include "ui/main/frames/recovery_list_model.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "foundation/ui/list_view.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

const TFileInfo* EntryOf(int n) {
  if (Files.IsWrongNumber(n)) return nullptr;
  return &Files.List[static_cast<size_t>(n)].FileInfo;
}

QString TypeOf(const TFileInfo& f) {
  // Folders get a fixed engine text as their type; files get the type Files derives from the name.
  return Q(f.blnFolder ? EngineText("e_General", 6) : Files.GetType(f.strName));
}

// One record of the ordering: the entry, whether it is a file, and its keys.
// Texts compare without regard to case first, then as they are.
struct TSortText {
  QString Text;
  void Set(const QString& text) { Text = text; }
};

struct TSortRecord {
  TShownItem Item;
  bool IsFile = false;
  TSortText Caption;
  TSortText Key;
  int64_t Size = 0;
};

int CompareText(const TSortText& a, const TSortText& b) {
  const int c = QString::compare(a.Text, b.Text, Qt::CaseInsensitive);
  // Example: "apple" and "Apple" are equal without regard to case, so the case-sensitive compare
  // decides and "Apple" comes first because 'A' has a lower code than 'a'.
  return c != 0 ? c : QString::compare(a.Text, b.Text, Qt::CaseSensitive);
}

}  // namespace

TRecoveryListModel::TRecoveryListModel(QObject* parent) : QAbstractTableModel(parent) {
  captions_ = {"Name", "Type", "Size"};
}

std::vector<int> TRecoveryListModel::FileNumbers() const {
  std::vector<int> out;
  out.reserve(items_.size());
  for (const TShownItem& item : items_) out.push_back(item.FileNumber);
  return out;
}

int TRecoveryListModel::RowOfFile(int fileNumber) const {
  // The set lookup answers a miss quickly before the linear scan for the row.
  if (!Contains(fileNumber)) return -1;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].FileNumber == fileNumber) return static_cast<int>(i);
  return -1;
}

int TRecoveryListModel::FileNumberAt(int row) const {
  if (row < 0 || row >= Count()) return -1;
  return items_[static_cast<size_t>(row)].FileNumber;
}

bool TRecoveryListModel::AddShownItem(int fileNumber, int imageIndex) {
  // Invalid numbers and numbers already in the list return false and add no row.
  if (Files.IsWrongNumber(fileNumber) || !numbers_.insert(fileNumber).second) return false;
  items_.push_back(TShownItem{fileNumber, imageIndex});
  return true;
}

void TRecoveryListModel::DeleteRows(std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  // Duplicates are removed after sorting so the same row is never erased twice; indexes outside
  // the list are skipped below.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // From the last to the first, so the earlier indexes stay right.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it < 0 || *it >= Count()) continue;
    numbers_.erase(items_[static_cast<size_t>(*it)].FileNumber);
    items_.erase(items_.begin() + *it);
  }
}

int TRecoveryListModel::RemoveIf(const std::function<bool(int fileNumber)>& remove) {
  const size_t before = items_.size();
  std::erase_if(items_, [&](const TShownItem& item) {
    if (!remove(item.FileNumber)) return false;
    // The set entry goes with the row, so a removed file can be added again later.
    numbers_.erase(item.FileNumber);
    return true;
  });
  // The count lets callers skip resetting the view when nothing was removed.
  return static_cast<int>(before - items_.size());
}

void TRecoveryListModel::Clear() {
  items_.clear();
  numbers_.clear();
}

void TRecoveryListModel::Sort(int sortIndex, int revers) {
  if (items_.empty()) return;
  std::vector<TSortRecord> records;
  records.reserve(items_.size());
  // The type of a file follows from its extension alone: asked once per extension.
  std::unordered_map<std::string, QString> types;
  for (const TShownItem& item : items_) {
    TSortRecord r;
    r.Item = item;
    if (const TFileInfo* f = EntryOf(item.FileNumber)) {
      r.IsFile = !f->blnFolder;
      // Captions are cut to kRecoveryListSortKeyLength characters, so names that agree up to that
      // length sort as equal and keep their prior relative order; an empty name sorts as a single
      // space.
      r.Caption.Set(f->strName.empty() ? QStringLiteral(" ") : Q(f->strName).left(kRecoveryListSortKeyLength));
      if (sortIndex == 1) {
        if (f->blnFolder) {
          r.Key.Set(TypeOf(*f).left(kRecoveryListSortKeyLength));
        } else {
          const size_t dot = f->strName.rfind('.');
          // The extension key includes the dot; a name without a dot shares the empty key with
          // every other such name.
          const std::string ext = dot == std::string::npos ? std::string() : f->strName.substr(dot);
          auto it = types.find(ext);
          if (it == types.end()) it = types.emplace(ext, TypeOf(*f).left(kRecoveryListSortKeyLength)).first;
          r.Key.Set(it->second);
        }
      }
      r.Size = f->aSize;
    } else {
      // An entry Files no longer knows sorts as a file with a blank caption.
      r.IsFile = true;
      r.Caption.Set(QStringLiteral(" "));
    }
    records.push_back(std::move(r));
  }
  const bool descending = revers < 0;
  auto less = [&](const TSortRecord& a, const TSortRecord& b) {
    // Folders (IsFile false) come before files; since descending reverses the whole result, files
    // come first in descending order.
    int c = int(a.IsFile) - int(b.IsFile);
    if (c == 0) {
      switch (sortIndex) {
        case 1:
          c = CompareText(a.Key, b.Key);
          if (c == 0) c = CompareText(a.Caption, b.Caption);
          break;
        case 2:
          // Equal sizes fall back to the caption, e.g. two 0-byte files are ordered by name.
          c = a.Size < b.Size ? -1 : (a.Size > b.Size ? 1 : 0);
          if (c == 0) c = CompareText(a.Caption, b.Caption);
          break;
        default: c = CompareText(a.Caption, b.Caption);
      }
    }
    return descending ? c > 0 : c < 0;
  };
  // The stable sort keeps rows whose keys compare equal in their current order.
  std::stable_sort(records.begin(), records.end(), less);
  // Only the order changes; the number set stays valid, and the caller must still call EndChange.
  for (size_t i = 0; i < records.size(); ++i) items_[i] = records[i].Item;
}

void TRecoveryListModel::EndChange() {
  // A full reset makes attached views re-read every row; it also clears their selection.
  beginResetModel();
  endResetModel();
}

void TRecoveryListModel::SetColumns(const QStringList& captions) {
  captions_ = captions;
  // Views repaint all header captions, e.g. after a language change.
  emit headerDataChanged(Qt::Horizontal, 0, kRecoveryListColumns - 1);
}

int TRecoveryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }
int TRecoveryListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kRecoveryListColumns;
}

QString TRecoveryListModel::Text(int fileNumber, int column) {
  const TFileInfo* f = EntryOf(fileNumber);
  if (f == nullptr) return QString();
  switch (column) {
    case 0: return Q(f->strName);
    case 1: return TypeOf(*f);
    // Folders show no size; files show the text Files gives for the size in KB.
    case 2: return f->blnFolder ? QString() : Q(Files.GetSizeInKB(fileNumber));
    default: return QString();
  }
}

QVariant TRecoveryListModel::data(const QModelIndex& index, int role) const {
  try {
    if (!index.isValid() || index.row() >= Count()) return QVariant();
    const TShownItem& item = items_[static_cast<size_t>(index.row())];
    const TFileInfo* f = EntryOf(item.FileNumber);
    // A row whose number Files rejects reports only that it is not valid.
    if (f == nullptr) return role == ValidItemRole ? QVariant(false) : QVariant();
    // Columns other than the name only provide display text; icons and flags come from column 0.
    if (index.column() > 0) return role == Qt::DisplayRole ? QVariant(Text(item.FileNumber, index.column())) : QVariant();
    switch (role) {
      case Qt::DisplayRole: return Text(item.FileNumber, 0);
      case Qt::UserRole: return item.FileNumber;
      case ImageIndexRole: return item.ImageIndex;
      case ValidItemRole: return true;
      // Compressed and encrypted marks are reported only while colour marking is on.
      case CompressedRole: return colours_ && f->Atributes.blnCompressed;
      case EncryptedRole: return colours_ && f->Atributes.blnEncrypted;
      case DeletedRole: return f->blnDeleted;
      default: return QVariant();
    }
  } catch (...) {
    return QVariant();
  }
}

QVariant TRecoveryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= captions_.size()) return QVariant();
  if (role == Qt::DisplayRole) return captions_[section];
  if (role == Qt::TextAlignmentRole)
    return section == 2 ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
  return QVariant();
}

Qt::ItemFlags TRecoveryListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Rows can be selected but are never editable or draggable.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
