#pragma once
// The rows of the file list. Folder listings, custom folders and search results are a plain array of file
// numbers whose texts are read from the global file list only when a row is painted, so a folder of a
// million entries costs eight bytes a row. Drives and sub-drives are a few rows whose texts are taken
// once when they are listed.
#include <QAbstractTableModel>
#include <QCache>
#include <QImage>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

// Columns of the model: 0 the caption, 1 ... 5 the sub-items of the details style, 6 and 7 the two text
// lines of the tile style. The header shows the first five (drives) or six (files).
inline constexpr int kFileListColumns = 8;
inline constexpr int kTileTypeColumn = 6;
inline constexpr int kTileSizeColumn = 7;

// A row of the drive group, with its texts as they were when it was listed.
struct TFileListRow {
  int64_t Number = -1;  // file number (a drive row: its root folder)
  QString Caption;
  int Image = -1;
  std::array<QString, 7> SubItems;
  int Group = 0;  // 0: no group
  bool DriveRoot = false;
  int Drive = -1;
  qlonglong Total = 0;
  qlonglong Free = -1;
  bool Physical = false;
  bool Bold = false;
};

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TFileListModel(QObject* parent = nullptr);

  // Virtual mode: rows are ShownItems(); otherwise the drive-group rows.
  bool VirtualMode() const { return virtual_; }
  void SetVirtualMode(bool on);
  std::vector<int64_t>& ShownItems() { return shown_; }
  const std::vector<int64_t>& ShownItems() const { return shown_; }
  std::vector<TFileListRow>& Rows() { return rows_; }
  // Tells the views that the rows were replaced.
  void RowsReset();
  // Tells the views that one row's content changed (a thumbnail arrived).
  void RowChanged(int row);
  void Clear();

  int64_t FileNumberAt(int row) const;
  int RowOfFile(int64_t fileNumber) const;

  void SetAllFilesDeleted(bool on) { allFilesDeleted_ = on; }
  bool AllFilesDeleted() const { return allFilesDeleted_; }
  void SetColours(bool on) { colours_ = on; }
  // Header captions (and right alignment) of the shown columns.
  void SetColumns(const QStringList& captions, const std::vector<bool>& rightAligned);
  int ShownColumns() const { return static_cast<int>(captions_.size()); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

  // The text of a virtual row's column as the list shows it; empty for a wrong number.
  static QString FileText(int64_t fileNumber, int column, bool allFilesDeleted);

 private:
  QVariant FileData(int64_t n, int column, int role) const;
  QVariant RowData(const TFileListRow& row, int column, int role) const;
  QImage Thumbnail(int64_t n) const;

  bool virtual_ = true;
  bool allFilesDeleted_ = false;
  bool colours_ = true;
  std::vector<int64_t> shown_;
  std::vector<TFileListRow> rows_;
  QStringList captions_;
  std::vector<bool> right_;
  mutable QCache<int64_t, QImage> thumbnails_{200};
};

// The drag-and-drop format of file-list rows: the file numbers, as text, one per line.
inline constexpr char kFileNumbersMime[] = "application/x-kestrova-file-numbers";
