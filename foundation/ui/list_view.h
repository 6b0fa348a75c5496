#pragma once
// The owner-drawn list view of the file list, the recovery list and the drive lists: model/view, drawn
// item by item only where visible, so a million rows scroll as smoothly as ten. Six styles (large icons,
// details, small icons, list, tiles, thumbnails), its own check boxes, compressed and encrypted files in
// colour, deleted files with a mark on their thumbnails, drives as tiles with a usage bar, and groups with
// headers and counts; a collapsible group folds to its header when the header is clicked.
//
// The model describes each row through the roles below (column 0 carries the caption and the item's roles;
// columns 1 ... n are the sub-items shown in the details style and, by index, in the tiles).
#include <QAbstractItemView>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/ui/controls.h"
#include "foundation/ui/keyboard_navigation.h"
#include "foundation/ui/list_layout.h"

class QHeaderView;
class TImageList;

enum TListRole {
  ImageIndexRole = Qt::UserRole + 1,  // int: index into the shared image lists; -1 for none
  GroupIdRole,                        // int: the item's group
  CompressedRole,                     // bool
  EncryptedRole,                      // bool
  DeletedRole,                        // bool: a deleted file (mark on its thumbnail)
  DriveRootRole,                      // bool: the item stands for the root folder of a drive
  DriveNumberRole,                    // int
  DriveTotalRole,                     // qlonglong: the drive's size in bytes
  DriveFreeRole,                      // qlonglong: free bytes, -1 when unknown
  DrivePhysicalRole,                  // bool: a whole disk (no usage bar)
  ThumbnailRole,                      // QImage
  ThumbnailTextRole,                  // QString: a text shown as the thumbnail of a document
  ValidItemRole,                      // bool, false when the item's file or drive number is no longer valid
};

// The colours of file captions when colours are on: compressed wins over encrypted.
QColor CompressedColour();
QColor EncryptedColour();
// The caption colour of a file: with colours on, blue for compressed (also when encrypted), green for
// encrypted; otherwise `text`.
QColor CaptionColourFor(bool compressed, bool encrypted, bool colours, const QColor& text);

// One cached usage bar of a drive; a drive asked once without a bar stays without one until cleared.
struct TTileInfoDiskSize {
  int aDriveNumber = -1;
  bool HasBar = false;
  QImage Bitmap;
};
using TTileInfoDiskSizes = std::vector<TTileInfoDiskSize>;

struct TDriveUsage {
  bool Physical = false;
  int64_t Size = 0;
  int64_t Free = -1;
};
// The index of the drive's bar of `width` pixels in the cache, or -1. `usage` is asked only when the drive
// has no entry yet or its bar has another width.
int GetDriveUsageBar(TTileInfoDiskSizes& cache, int drive, int width, const std::function<TDriveUsage(int)>& usage);
void ClearTileInfoDiskSizes(TTileInfoDiskSizes& cache);

// The 13 x 13 check box of an item: at the top-left corner (inset 2) in the thumbnail and large-icon
// styles, else left of the icon centred in `iconRect`.
QRect ListItemCheckBoxRect(TViewStyle style, const QRect& itemRect, const QRect& iconRect, int iconWidth);

// Selection, hot and focus background of an item; returns whether the caption should take the
// highlight-text colour (never with this look, kept for callers that draw their own captions).
bool DrawListViewItemBackground(QPainter& painter, const QRect& rect, TItemStates state);
// The background colour an item's state gives (the base colour without one).
QColor ListItemBackgroundColour(TItemStates state, const QColor& base);

// A group of the list: its id, its text, the header shown ("text (count)" for the drive groups) and the
// footer line below its items (a blank, so that groups stand apart).
struct TListGroup {
  int Id = 0;
  QString Text;
  QString Header;
  bool Collapsible = false;
  bool Collapsed = false;
  QString Footer = QStringLiteral(" ");
};

class TOwnerListView : public QAbstractItemView {
 public:
  explicit TOwnerListView(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;

  void SetViewStyle(TViewStyle style);
  TViewStyle ViewStyle() const { return style_; }
  void SetCheckBoxes(bool on);
  bool CheckBoxes() const { return checkBoxes_; }
  // Compressed files in blue and encrypted ones in green.
  void SetColourFlag(bool on);
  void SetGreySubItems(bool on);
  // Which columns the tiles show as their second (type) and third (size) lines.
  void SetTileSubItems(int typeColumn, int sizeColumn);
  // Image lists of the small styles and of the large ones (default: the shared 16 and 48-pixel lists).
  void SetImageLists(const TImageList* small, const TImageList* large);

  // Groups: items carry their group in GroupIdRole; groups show in the order they were added. The list
  // style shows no groups.
  void AddListGroup(int id, const QString& header, bool collapsible);
  void ClearGroups();
  void SetGroupHeader(int id, const QString& header);
  // Folds a collapsible group to its header or opens it again (a click on the header does the same). Its
  // items are then not drawn, hit, selected nor visited by the keys; folding deselects them and takes the
  // focus from the one that had it, so that no command acts on items the user cannot see.
  void SetGroupCollapsed(int id, bool collapsed);
  const std::vector<TListGroup>& Groups() const { return groups_; }
  bool GroupView() const { return !groups_.empty() && style_ != vsList; }

  // Type-ahead on an injectable clock (milliseconds); the default is a steady clock.
  void SetClock(std::function<int64_t()> clockMs);
  TKeyboardNavigation& Navigation() { return navigation_; }

  QHeaderView* Header() const { return header_; }
  TTileInfoDiskSizes& UsageBars() { return usageBars_; }
  const TListLayout& Layout() const { return layout_; }
  int RowOfVisual(int visual) const;
  int VisualOfRow(int row) const;

  // QAbstractItemView
  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;
  void reset() override;
  void doItemsLayout() override;
  void keyboardSearch(const QString& search) override;
  void selectAll() override;

 protected:
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex& index) const override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void updateGeometries() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void Relayout();
  // Lays the known sections out again (after a group folded or opened) without asking the model.
  void ConfigureLayout();
  bool IsRowShown(int row) const;
  // The selection of whole rows from rows in ascending order.
  QItemSelection RowsSelection(const std::vector<int>& rows) const;
  void BuildGroupOrder();
  int GroupIndexOfRow(int row) const;
  QSize CellSize() const;
  int Before(int row) const;
  int After(int row) const;
  const TImageList& SmallList() const;
  const TImageList& LargeList() const;

  // Parts of an item in content coordinates.
  QRect IconRect(const QRect& cell) const;
  QRect LabelRect(const QRect& cell) const;
  TItemStates StateOf(const QModelIndex& index) const;
  void PaintItem(QPainter& painter, const QModelIndex& index, const QRect& cell);
  void DrawListViewItem(QPainter& painter, const QModelIndex& index, const QRect& cell, TItemStates state);
  void DrawListViewTileItem(QPainter& painter, const QModelIndex& index, const QRect& cell, TItemStates state);
  void DrawListViewIconItem(QPainter& painter, const QModelIndex& index, const QRect& cell, TItemStates state);
  void DrawItemThumbnail(QPainter& painter, const QModelIndex& index, const QRect& iconRect,
                         const QColor& background, bool shadow);
  void DrawCheckBox(QPainter& painter, const QModelIndex& index, const QRect& box);
  QColor CaptionColour(const QModelIndex& index) const;

  TViewStyle style_ = vsIcon;
  bool checkBoxes_ = false;
  bool colourFlag_ = true;
  bool greySubItems_ = false;
  int tileTypeColumn_ = 1;
  int tileSizeColumn_ = 2;
  const TImageList* small_ = nullptr;
  const TImageList* large_ = nullptr;
  std::vector<TListGroup> groups_;
  std::vector<int> visualToRow_;  // empty: visual order is row order
  std::vector<int> rowToVisual_;
  std::vector<int> sectionOfVisualGroup_;  // group index of each section
  std::vector<int> sectionCounts_;
  std::vector<bool> sectionHeaders_;
  TListLayout layout_;
  QHeaderView* header_ = nullptr;
  TKeyboardNavigation navigation_;
  std::function<int64_t()> clock_;
  TTileInfoDiskSizes usageBars_;
  QPersistentModelIndex hot_;
};

// Switches the view to the tile style.
void SetListViewTileView(TOwnerListView* view);
// Removes all groups and adds the eight drive groups in the order 3, 1, 2, 4, 5, 6, 7, 8 with their
// texts from the language tables.
void AddDriveGroups(TOwnerListView* view, bool collapsible);
// Sets every drive group's header to "text (count)"; `counts` by group id (missing ids count 0).
void UpdateDriveGroupHeaders(TOwnerListView* view, const std::vector<std::pair<int, int>>& counts);
// Column widths of the details style, in order.
void GetListViewColumnsWidth(const TOwnerListView* view, std::vector<int>& widths);
// In the details style, when `widths` covers every column: at the first column whose width differs, store
// the new width and return true.
bool ListViewColumnsWidthChanged(const TOwnerListView* view, std::vector<int>& widths);
