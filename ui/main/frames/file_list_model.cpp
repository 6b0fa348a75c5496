/*
 * Serves the rows of the file list to Qt views in one of two modes. In virtual mode each row is
 * only a file number in shown_, and every text, flag and thumbnail is read from the global Files
 * list when a view asks. Otherwise each row is a prepared TFileListRow in rows_, which carries its
 * own caption, sub-item texts and drive figures. SetVirtualMode and Clear reset the model, so
 * views drop their rows before the other container is read. Decoded thumbnails are cached by file
 * number, and RowChanged drops a row's cached image.
 */
#include "ui/main/frames/file_list_model.h"

#include <QFont>
#include <QMimeData>
#include <string_view>

#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "foundation/format.h"
#include "foundation/ui/list_view.h"

namespace {

// Passes the length explicitly, so the view needs no terminating zero.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// An entry's name as text, however the record stores it.
QString NameText(const TFileInfo& f) { return Q(std::string_view(f.strName.data(), f.strName.size())); }

// Deep-analysis and lost-and-found folders are painted bold, and their type, state and date
// columns are left blank.
bool IsSpecialFolder(const TFileInfo& f) { return TFiles::IsDeepAnalyse(f) || TFiles::IsLostAndFound(f); }

// Yields null for a negative number, one beyond int range, or one the list rejects, so callers can
// treat stale numbers as missing rows.
const TFileInfo* EntryOf(int64_t n) {
  if (n < 0 || n > INT32_MAX || Files.IsWrongNumber(static_cast<int>(n))) return nullptr;
  return &Files.List[static_cast<size_t>(n)].FileInfo;
}

}  // namespace

TFileListModel::TFileListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Resets only on a real change, because rowCount switches between shown_ and rows_.
void TFileListModel::SetVirtualMode(bool on) {
  if (virtual_ == on) return;
  beginResetModel();
  virtual_ = on;
  endResetModel();
}

void TFileListModel::RowsReset() {
  beginResetModel();
  thumbnails_.clear();
  endResetModel();
}

// In virtual mode the cached thumbnail is dropped so the next paint decodes the current image;
// every column is repainted.
void TFileListModel::RowChanged(int row) {
  if (row < 0 || row >= rowCount()) return;
  if (virtual_) thumbnails_.remove(shown_[static_cast<size_t>(row)]);
  emit dataChanged(index(row, 0), index(row, kFileListColumns - 1));
}

// shrink_to_fit releases the memory of a long search result rather than keeping its capacity.
void TFileListModel::Clear() {
  beginResetModel();
  shown_.clear();
  shown_.shrink_to_fit();
  rows_.clear();
  thumbnails_.clear();
  allFilesDeleted_ = false;
  endResetModel();
}

// Out-of-range rows give -1, the same value callers get for "no file".
int64_t TFileListModel::FileNumberAt(int row) const {
  if (row < 0) return -1;
  if (virtual_) return static_cast<size_t>(row) < shown_.size() ? shown_[static_cast<size_t>(row)] : -1;
  return static_cast<size_t>(row) < rows_.size() ? rows_[static_cast<size_t>(row)].Number : -1;
}

// Linear scan over all rows; the first matching row wins.
int TFileListModel::RowOfFile(int64_t fileNumber) const {
  const int count = rowCount();
  for (int i = 0; i < count; ++i)
    if (FileNumberAt(i) == fileNumber) return i;
  return -1;
}

// right_ is padded with false (or cut) to the caption count, so headerData can index any section
// that has a caption.
void TFileListModel::SetColumns(const QStringList& captions, const std::vector<bool>& rightAligned) {
  captions_ = captions;
  right_ = rightAligned;
  right_.resize(static_cast<size_t>(captions_.size()), false);
  emit headerDataChanged(Qt::Horizontal, 0, kFileListColumns - 1);
}

int TFileListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(virtual_ ? shown_.size() : rows_.size());
}

int TFileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kFileListColumns; }

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList TFileListModel::mimeTypes() const { return {QString(kFileNumbersMime)}; }

// Only column-0 indexes are used, so a whole selected row adds its number once; numbers are joined
// by newlines.
QMimeData* TFileListModel::mimeData(const QModelIndexList& indexes) const {
  QStringList numbers;
  std::vector<int> seen;
  for (const QModelIndex& i : indexes) {
    if (i.column() != 0) continue;
    const int64_t n = FileNumberAt(i.row());
    if (n >= 0) numbers << QString::number(n);
  }
  auto* mime = new QMimeData;
  mime->setData(kFileNumbersMime, numbers.join('\n').toUtf8());
  return mime;
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= captions_.size()) return QVariant();
  if (role == Qt::DisplayRole) return captions_[section];
  if (role == Qt::TextAlignmentRole)
    return int((right_[static_cast<size_t>(section)] ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return QVariant();
}

// Any exception from the engine while reading an entry yields an empty value instead of escaping
// into Qt's painting.
QVariant TFileListModel::data(const QModelIndex& index, int role) const {
  try {
    if (!index.isValid() || index.row() >= rowCount()) return QVariant();
    if (virtual_) return FileData(shown_[static_cast<size_t>(index.row())], index.column(), role);
    return RowData(rows_[static_cast<size_t>(index.row())], index.column(), role);
  } catch (...) {
    return QVariant();
  }
}

// Shared by painting and, being static, by callers that need a row's text without a view.
QString TFileListModel::FileText(int64_t n, int column, bool allFilesDeleted) {
  const TFileInfo* f = EntryOf(n);
  if (!f) return QString();
  const bool special = IsSpecialFolder(*f);
  auto type = [&]() { return special ? QString() : Q(f->blnFolder ? EngineText("e_General", 6) : Files.GetType(f->strName)); };
  switch (column) {
    case 0: return special ? NameText(*f) + "    " : NameText(*f);
    case 1:
    case kTileTypeColumn: return type();
    case 2: return Q(Files.GetSizeInKB(static_cast<int>(n)));
    // Picks the engine's deleted text (index 1) when the whole listing or this entry is deleted,
    // else index 0.
    case 3: return special ? QString() : Q(EngineText("e_Files", allFilesDeleted || f->blnDeleted ? 1 : 0));
    case 4: return special ? QString() : Q(FormatFileDateTime(f->TimeStamp.dtModified, "ddddd t"));
    case 5: return special ? QString() : Q(FormatFileDateTime(f->TimeStamp.dtCreated, "ddddd t"));
    case kTileSizeColumn: return f->blnFolder ? QString() : Q(FormatSize(f->aSize, 0));
    default: return QString();
  }
}

// Columns after the first answer only DisplayRole; icon, flags, font and thumbnail are all served
// on column 0.
QVariant TFileListModel::FileData(int64_t n, int column, int role) const {
  const TFileInfo* f = EntryOf(n);
  if (!f) return role == ValidItemRole ? QVariant(false) : QVariant();
  if (column > 0) return role == Qt::DisplayRole ? QVariant(FileText(n, column, allFilesDeleted_)) : QVariant();
  switch (role) {
    case Qt::DisplayRole: return FileText(n, 0, allFilesDeleted_);
    case ImageIndexRole: return f->IconIndex;
    case ValidItemRole: return true;
    case DeletedRole: return allFilesDeleted_ || f->blnDeleted;
    // The compressed and encrypted flags are reported only when colours_ is on.
    case CompressedRole: return colours_ && f->Atributes.blnCompressed;
    case EncryptedRole: return colours_ && f->Atributes.blnEncrypted;
    // Virtual rows are never drive roots; drive rows come from rows_.
    case DriveRootRole: return false;
    case Qt::FontRole:
      if (IsSpecialFolder(*f)) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return QVariant();
    case ThumbnailRole: {
      const QImage image = Thumbnail(n);
      return image.isNull() ? QVariant() : QVariant(image);
    }
    case ThumbnailTextRole: {
      // The text is shown only after a thumbnail was received without an image.
      if (!f->Thumbnail.Received || f->Thumbnail.HasImage()) return QVariant();
      const std::string text = f->Thumbnail.Text();
      return text.empty() ? QVariant() : QVariant(Q(text));
    }
    default: return QVariant();
  }
}

// A failed decode is not cached, so it is tried again on every request.
QImage TFileListModel::Thumbnail(int64_t n) const {
  if (QImage* cached = thumbnails_.object(n)) return *cached;
  const TFileInfo* f = EntryOf(n);
  if (!f || !f->Thumbnail.HasImage()) return QImage();
  const std::vector<uint8_t>& bytes = f->Thumbnail.Data.get()->Image;
  QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "JPEG");
  if (image.isNull()) return image;
  thumbnails_.insert(n, new QImage(image));
  return image;
}

QVariant TFileListModel::RowData(const TFileListRow& row, int column, int role) const {
  if (column > 0) {
    // SubItems[column - 1] holds the text of each column after the first: column 3 reads
    // SubItems[2]. Columns above 7 have none.
    if (role != Qt::DisplayRole || column > 7) return QVariant();
    return row.SubItems[static_cast<size_t>(column - 1)];
  }
  switch (role) {
    case Qt::DisplayRole: return row.Caption;
    case ImageIndexRole: return row.Image;
    case ValidItemRole: return EntryOf(row.Number) != nullptr;
    // A group of 0 or less means the row has no group.
    case GroupIdRole: return row.Group > 0 ? QVariant(row.Group) : QVariant();
    case DriveRootRole: return row.DriveRoot;
    case DriveNumberRole: return row.Drive;
    case DriveTotalRole: return row.Total;
    case DriveFreeRole: return row.Free;
    case DrivePhysicalRole: return row.Physical;
    case Qt::FontRole:
      if (row.Bold) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return QVariant();
    default: return QVariant();
  }
}
