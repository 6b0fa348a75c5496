#pragma once
// The rows of the recovery list: found files and folders collected from anywhere for one recovery run.
// A row is a number of the global file list and the icon it had when it was added; its texts are read
// from the engine only when it is painted. A number is listed at most once (a hash set keeps adding
// linear), and the order is folders first under the chosen column and direction.
#include <QAbstractTableModel>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

struct TShownItem {
  int FileNumber = -1;
  int ImageIndex = -1;
};

// Columns: 0 name, 1 type, 2 size (the tile's two lines are columns 1 and 2).
inline constexpr int kRecoveryListColumns = 3;
// Texts take part in the order with at most this many characters.
inline constexpr int kRecoveryListSortKeyLength = 512;

class TRecoveryListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TRecoveryListModel(QObject* parent = nullptr);

  const std::vector<TShownItem>& ShownItems() const { return items_; }
  std::vector<int> FileNumbers() const;
  int Count() const { return static_cast<int>(items_.size()); }
  bool Contains(int fileNumber) const { return numbers_.count(fileNumber) != 0; }
  int RowOfFile(int fileNumber) const;
  int FileNumberAt(int row) const;

  // Appends one entry unless its number is wrong or already listed; the views are told by EndChange.
  bool AddShownItem(int fileNumber, int imageIndex);
  // Removes the rows of `rows` (any order, duplicates and rows out of range ignored).
  void DeleteRows(std::vector<int> rows);
  // Removes every entry for which `remove` holds.
  int RemoveIf(const std::function<bool(int fileNumber)>& remove);
  void Clear();
  // Orders the rows: folders before files ascending, everything reversed descending (`revers` below 0);
  // column 0 by name, 1 by type then name, 2 by size then name.
  void Sort(int sortIndex, int revers);
  // Tells the views that the rows were replaced.
  void EndChange();

  void SetColours(bool on) { colours_ = on; }
  void SetColumns(const QStringList& captions);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The text of an entry's column as the list shows it; empty for a wrong number.
  static QString Text(int fileNumber, int column);

 private:
  std::vector<TShownItem> items_;
  std::unordered_set<int> numbers_;
  QStringList captions_;
  bool colours_ = true;
};
