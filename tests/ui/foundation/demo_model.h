/*
 * Serves a three-column table whose every cell is computed from its row number, so only the
 * optional check flags are stored. data() counts its calls and records the highest row asked,
 * which tests read back through the public fields. SetDrives turns the first rows into drive
 * entries with their own names, sizes, icons and drive roles. The thumbnails flag adds a generated
 * picture or a text preview to some file rows.
 */
#pragma once
// A list model for the list-view tests and the screenshot demo: rows are made up on demand, so it can
// hold a million of them, and it counts how often it is asked.
#include <QAbstractTableModel>
#include <QImage>
#include <QPainter>
#include <vector>

#include "foundation/ui/list_view.h"
#include "foundation/ui/system_icons.h"

class DemoModel : public QAbstractTableModel {
 public:
  // Check flags are kept only up to 100000 rows; larger models store none, so setData refuses
  // every row and every row reads Unchecked.
  explicit DemoModel(int rows, std::vector<int> groups = {}) : rows_(rows), groups_(std::move(groups)) {
    checks_.assign(static_cast<size_t>(rows > 100000 ? 0 : rows), false);
  }
  // The model is flat: any valid parent has no children.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 3; }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return QAbstractTableModel::flags(index) | Qt::ItemIsUserCheckable;
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal) return QVariant();
    // QStringList::value gives an empty string for a section past the three names.
    if (role == Qt::DisplayRole) return QStringList{"Name", "Type", "Size"}.value(section);
    if (role == Qt::TextAlignmentRole && section == 2) return int(Qt::AlignRight);
    return QVariant();
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    // This also rejects every row of a model too large to keep check flags.
    if (role != Qt::CheckStateRole || index.row() >= static_cast<int>(checks_.size())) return false;
    checks_[static_cast<size_t>(index.row())] = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {role});
    return true;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // data() is const, so these counters are mutable; they are updated on every call, whatever the
    // role or column.
    ++calls;
    maxRowAsked = std::max(maxRowAsked, index.row());
    const int row = index.row();
    const bool drive = row < drives_;
    // Columns 1 and 2 answer only DisplayRole. A file row's size is (row*37)%9000+1 KB, so row 3
    // shows "112 KB".
    if (index.column() > 0) {
      if (role != Qt::DisplayRole) return QVariant();
      if (index.column() == 1) return drive ? QVariant() : QVariant(QString(kTypes[row % 4]));
      if (drive) return QString("%1 GB free of 1000 GB").arg(row == 1 ? 600 : 150);
      return QString("%1 KB").arg((row * 37) % 9000 + 1);
    }
    switch (role) {
      case Qt::DisplayRole:
        // The letter is 'C'+row, so row 0 is "Volume C (NTFS)" and row 1 is "Volume D (ext4)".
        if (drive) return QString("Volume %1 (%2)").arg(QChar('C' + row)).arg(row == 0 ? "NTFS" : "ext4");
        // Row 9 picks kNames[1] and kExts[1], giving "holiday9.doc".
        return QString("%1%2.%3").arg(kNames[row % 8]).arg(row).arg(kExts[row % 4]);
      case Qt::CheckStateRole:
        return row < static_cast<int>(checks_.size()) && checks_[static_cast<size_t>(row)] ? Qt::Checked : Qt::Unchecked;
      // Drive 2 is removable and drives from 5 on are mounted. A file's icon follows its
      // extension, with the deleted flag on every row where row%3 is 2, the same rows DeletedRole
      // reports.
      case ImageIndexRole:
        if (drive) return row == 2 ? SystemIcons().DiskRemovable : (row >= 5 ? SystemIcons().DiskMounted : SystemIcons().DiskNormal);
        return SystemIcons().GetFileIcon(QString("x.%1").arg(kExts[row % 4]).toStdString(), row % 3 == 2);
      // The groups repeat in order, so row r takes groups_[r % size].
      case GroupIdRole: return groups_.empty() ? QVariant() : QVariant(groups_[static_cast<size_t>(row) % groups_.size()]);
      case CompressedRole: return row % 5 == 1;
      case EncryptedRole: return row % 5 == 1 || row % 5 == 3;
      case DeletedRole: return row % 3 == 2;
      case DriveRootRole: return drive;
      case DriveNumberRole: return row;
      case DriveTotalRole: return qlonglong(1000000000);
      case DriveFreeRole: return qlonglong(row == 1 ? 600000000 : 150000000);
      case DrivePhysicalRole: return row == 2;
      // With thumbnails on, file rows where row%4 is 0 get a picture and rows where it is 1 get
      // text.
      case ThumbnailRole:
        if (thumbnails && !drive && row % 4 == 0) return Thumbnail(row);
        return QVariant();
      case ThumbnailTextRole:
        if (thumbnails && !drive && row % 4 == 1) return QString("Minutes of the meeting held on Monday about the budget");
        return QVariant();
      default: return QVariant();
    }
  }
  // A 96x72 vertical gradient whose hue moves 47 degrees per row, with a yellow disc painted over
  // it.
  static QImage Thumbnail(int row) {
    QImage image(96, 72, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 72);
    sky.setColorAt(0, QColor::fromHsv((row * 47) % 360, 120, 250));
    sky.setColorAt(1, QColor::fromHsv((row * 47 + 60) % 360, 200, 140));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(250, 230, 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(60, 10, 20, 20);
    return image;
  }
  // This only sets the count and emits no model signal.
  void SetDrives(int drives) { drives_ = drives; }

  mutable long calls = 0;
  mutable int maxRowAsked = -1;
  // Off by default, so ThumbnailRole and ThumbnailTextRole stay empty.
  bool thumbnails = false;

 private:
  static constexpr const char* kNames[8] = {"report", "holiday", "invoice", "notes", "scan", "song", "draft", "budget"};
  static constexpr const char* kExts[4] = {"jpg", "doc", "txt", "mp3"};
  static constexpr const char* kTypes[4] = {"JPEG image", "Word document", "Plain text", "MP3 audio"};
  int rows_;
  int drives_ = 0;
  std::vector<int> groups_;
  std::vector<bool> checks_;
};
