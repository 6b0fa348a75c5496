/*
 * Draws the rows under rootIndex as cells of a TListLayout in six styles, optionally sorted into
 * collapsible groups, as a QAbstractItemView. Relayout reads each row's GroupIdRole,
 * counting-sorts the rows into visual order kept in visualToRow_ and rowToVisual_, and hands one
 * count per non-empty group to the layout. ConfigureLayout adds the collapsed flags and scroll
 * ranges. Painting, hit tests, cursor moves and rubber-band selection turn model rows into visual
 * positions through those maps, which are identical when empty; model changes only schedule a
 * layout, which paintEvent and SetGroupCollapsed run first. Tile-style drive rows keep usage-bar
 * pictures in usageBars_, emptied whenever the model, style or size changes.
 */
#include "foundation/ui/list_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "foundation/language.h"
#include "foundation/ui/drawing.h"
#include "foundation/ui/image_list.h"
#include "foundation/ui/system_icons.h"

namespace {

// Side of the square picture made for a row that has thumbnail text but no thumbnail.
constexpr int kThumbnailTextSize = 114;
// Height of each text line of a tile.
constexpr int kLineHeight = 16;

QColor GreyText() { return QColor(109, 109, 109); }
QColor GroupHeaderColour() { return QColor(30, 57, 145); }

}  // namespace

// Both colours are given in BGR order and converted.
QColor CompressedColour() { return ColorFromBGR(0xFF0000); }
QColor EncryptedColour() { return ColorFromBGR(0x0D9213); }

// With colours on, compressed wins over encrypted; with them off, or for neither, the text colour
// is returned.
QColor CaptionColourFor(bool compressed, bool encrypted, bool colours, const QColor& text) {
  if (colours && compressed) return CompressedColour();
  if (colours && encrypted) return EncryptedColour();
  return text;
}

// Finds the cache entry of `drive` by a linear search. A cached entry without a bar returns -1 at
// once, so a drive that got no bar is not asked again until the cache is cleared; a bar of another
// width is dropped and drawn again. A new drive gets an entry without a bar before anything is
// asked, so a failed first try is also remembered.
int GetDriveUsageBar(TTileInfoDiskSizes& cache, int drive, int width, const std::function<TDriveUsage(int)>& usage) {
  int index = -1;
  for (size_t i = 0; i < cache.size(); ++i)
    if (cache[i].aDriveNumber == drive) {
      index = static_cast<int>(i);
      break;
    }
  if (index >= 0) {
    TTileInfoDiskSize& entry = cache[static_cast<size_t>(index)];
    if (!entry.HasBar) return -1;
    if (entry.Bitmap.width() == width) return index;
    entry.HasBar = false;
    entry.Bitmap = QImage();
  } else {
    cache.push_back(TTileInfoDiskSize{drive, false, QImage()});
    index = static_cast<int>(cache.size()) - 1;
  }
  // With no callback or no width, the entry stays barless and later calls return -1 without
  // asking.
  if (!usage || width <= 0) return -1;
  const TDriveUsage u = usage(drive);
  // Physical drives, an unknown free size (-1) and a free size above the total get no bar.
  if (u.Physical || u.Free < 0 || u.Free > u.Size) return -1;
  TTileInfoDiskSize& entry = cache[static_cast<size_t>(index)];
  QString text;
  DrawUsageBar(&entry.Bitmap, width, u.Size, u.Free, text);
  // An empty picture counts as no bar.
  entry.HasBar = !entry.Bitmap.isNull();
  return entry.HasBar ? index : -1;
}

void ClearTileInfoDiskSizes(TTileInfoDiskSizes& cache) { cache.clear(); }

// Icon and thumbnail styles put the 13-pixel box in the cell's top-left corner. The other styles
// put it 15 pixels left of the icon image, which is centred in its rect, and centre it vertically.
// With an icon rect at x 20, 20 wide, and 16-pixel images, the image starts at 22 and the box at
// 7.
QRect ListItemCheckBoxRect(TViewStyle style, const QRect& itemRect, const QRect& iconRect, int iconWidth) {
  if (style == vsThumbnail || style == vsIcon) return QRect(itemRect.left() + 2, itemRect.top() + 2, 13, 13);
  const int x = iconRect.left() + (iconRect.width() - iconWidth) / 2;
  const int top = iconRect.top() + (iconRect.height() - 13) / 2;
  return QRect(x - 15, top, 13, 13);
}

namespace {

enum TThemeState { tsNone = 0, tsHot = 2, tsSelected = 3, tsSelectedNoFocus = 5, tsHotSelected = 6 };

// Order decides: a selected item without focus (grayed) shows as such even when hot, and a
// selected item that is hot or focused comes next.
TThemeState ThemeStateOf(TItemStates state) {
  if ((state & isSelected) && (state & isGrayed)) return tsSelectedNoFocus;
  if ((state & isSelected) && (state & (isHot | isFocused))) return tsHotSelected;
  if (state & isSelected) return tsSelected;
  if (state & isHot) return tsHot;
  return tsNone;
}

}  // namespace

QColor ListItemBackgroundColour(TItemStates state, const QColor& base) {
  switch (ThemeStateOf(state)) {
    case tsSelectedNoFocus: return QColor(217, 217, 217);
    case tsHotSelected: return QColor(204, 232, 255);
    case tsSelected: return QColor(204, 232, 255);
    case tsHot: return QColor(229, 243, 255);
    default: return base;
  }
}

// Themed states are filled, and a hot-selected one also gets a focus frame; an unselected focused
// item gets the frame alone. The result is always false.
bool DrawListViewItemBackground(QPainter& painter, const QRect& rect, TItemStates state) {
  const TThemeState theme = ThemeStateOf(state);
  if (theme != tsNone) {
    painter.fillRect(rect, ListItemBackgroundColour(state, Qt::white));
    if (theme == tsHotSelected) {
      painter.setPen(FocusFrameColor());
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
  } else if (state & isFocused) {
    painter.setPen(FocusFrameColor());
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
  }
  return false;
}

// Whole rows are selected and mouse tracking feeds the hot item. The header is hidden except in
// the report style and relayouts the view when a column is resized, because a report cell is as
// wide as the header.
TOwnerListView::TOwnerListView(QWidget* parent) : QAbstractItemView(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setMouseTracking(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  header_ = new QHeaderView(Qt::Horizontal, this);
  header_->setSectionsMovable(false);
  header_->setStretchLastSection(false);
  header_->setDefaultSectionSize(150);
  header_->setHighlightSections(false);
  header_->hide();
  connect(header_, &QHeaderView::sectionResized, this, [this]() {
    Relayout();
    viewport()->update();
  });
  // The timer is shared, so every copy of the clock keeps it alive.
  auto steady = std::make_shared<QElapsedTimer>();
  steady->start();
  // Offset so that the first key is never within a pause of the clock's start.
  clock_ = [steady]() { return static_cast<int64_t>(steady->elapsed()) + 1000000; };
  InitKeyboardNavigation(navigation_);
}

void TOwnerListView::setModel(QAbstractItemModel* model) {
  // The header reads its columns from the same model.
  QAbstractItemView::setModel(model);
  header_->setModel(model);
  ClearTileInfoDiskSizes(usageBars_);
  Relayout();
}

void TOwnerListView::SetViewStyle(TViewStyle style) {
  // An unknown style falls back to the icon style.
  if (style < vsIcon || style > vsThumbnail) style = vsIcon;
  style_ = style;
  header_->setVisible(style == vsReport);
  ClearTileInfoDiskSizes(usageBars_);
  Relayout();
  viewport()->update();
}

void TOwnerListView::SetCheckBoxes(bool on) {
  checkBoxes_ = on;
  viewport()->update();
}

void TOwnerListView::SetColourFlag(bool on) {
  colourFlag_ = on;
  viewport()->update();
}

void TOwnerListView::SetGreySubItems(bool on) {
  greySubItems_ = on;
  viewport()->update();
}

void TOwnerListView::SetTileSubItems(int typeColumn, int sizeColumn) {
  tileTypeColumn_ = typeColumn;
  tileSizeColumn_ = sizeColumn;
  viewport()->update();
}

void TOwnerListView::SetImageLists(const TImageList* small, const TImageList* large) {
  small_ = small;
  large_ = large;
  viewport()->update();
}

const TImageList& TOwnerListView::SmallList() const { return small_ ? *small_ : frGeneral().ilFiles16; }
const TImageList& TOwnerListView::LargeList() const { return large_ ? *large_ : frGeneral().ilFiles48; }

// A group whose id is already present is ignored. Text keeps the caption given here, while Header
// is what is drawn and may be replaced later.
void TOwnerListView::AddListGroup(int id, const QString& header, bool collapsible) {
  for (const TListGroup& g : groups_)
    if (g.Id == id) return;
  TListGroup group;
  group.Id = id;
  group.Text = header;
  group.Header = header;
  group.Collapsible = collapsible;
  groups_.push_back(group);
  Relayout();
  viewport()->update();
}

void TOwnerListView::SetGroupCollapsed(int id, bool collapsed) {
  auto found = std::find_if(groups_.begin(), groups_.end(), [id](const TListGroup& g) { return g.Id == id; });
  // Nothing happens for an unknown id, a group that cannot fold, or no change.
  if (found == groups_.end() || !found->Collapsible || found->Collapsed == collapsed) return;
  // The rows of the group must be today's: rows added or removed since the last layout move them.
  executeDelayedItemsLayout();
  found->Collapsed = collapsed;
  const int group = static_cast<int>(found - groups_.begin());
  // A group without rows has no section, so there is nothing to deselect.
  const auto inSections = std::find(sectionOfVisualGroup_.begin(), sectionOfVisualGroup_.end(), group);
  if (collapsed && GroupView() && model() && selectionModel() && inSections != sectionOfVisualGroup_.end()) {
    const int section = static_cast<int>(inSections - sectionOfVisualGroup_.begin());
    // A row is in the group when its visual position falls in the group's section.
    auto inGroup = [&](int row) { return layout_.SectionOf(VisualOfRow(row)) == section; };
    const QModelIndex current = currentIndex();
    // The current index leaves a folding group, so focus never rests on a hidden item.
    if (current.isValid() && inGroup(current.row())) selectionModel()->clearCurrentIndex();
    // Walk the selection rather than the group, which may hold most of a million rows.
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
      for (int row = range.top(); row <= range.bottom(); ++row)
        if (inGroup(row)) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    // Selection ranges may share rows, and duplicates would split RowsSelection's runs.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (!rows.empty())
      selectionModel()->select(RowsSelection(rows), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  }
  // The hovered item may have just been hidden.
  hot_ = QPersistentModelIndex();
  // Only the collapsed flags change, so the visual order stays and Relayout is not needed.
  ConfigureLayout();
  viewport()->update();
}

void TOwnerListView::ClearGroups() {
  groups_.clear();
  Relayout();
  viewport()->update();
}

// Only the drawn text changes; header heights are fixed, so no layout is needed.
void TOwnerListView::SetGroupHeader(int id, const QString& header) {
  for (TListGroup& g : groups_)
    if (g.Id == id) g.Header = header;
  viewport()->update();
}

void TOwnerListView::SetClock(std::function<int64_t()> clockMs) {
  // An empty function is ignored, keeping the previous clock.
  if (clockMs) clock_ = std::move(clockMs);
}

QSize TOwnerListView::CellSize() const {
  QSize cell = CellSizeOf(style_);
  // A report row is as wide as the header's columns but no narrower than the viewport.
  if (style_ == vsReport) cell.setWidth(std::max(header_->length(), viewport()->width()));
  return cell;
}

void TOwnerListView::BuildGroupOrder() {
  // With both maps empty, rows and visual positions are the same.
  visualToRow_.clear();
  rowToVisual_.clear();
  sectionOfVisualGroup_.clear();
}

void TOwnerListView::Relayout() {
  BuildGroupOrder();
  const int rows = model() ? model()->rowCount(rootIndex()) : 0;
  std::vector<int> counts;
  std::vector<bool> headers;
  if (GroupView() && rows > 0) {
    // Counting sort of the rows by their group's position; rows of no known group come last, headerless.
    const int groupCount = static_cast<int>(groups_.size());
    // Bucket groupCount collects rows whose id is missing or unknown.
    std::vector<int> groupOfRow(static_cast<size_t>(rows));
    std::vector<int> perGroup(static_cast<size_t>(groupCount) + 1, 0);
    for (int row = 0; row < rows; ++row) {
      // Group ids are read from column 0, and each row searches groups_ linearly.
      const QVariant id = model()->index(row, 0, rootIndex()).data(GroupIdRole);
      int g = groupCount;
      if (id.isValid()) {
        const int value = id.toInt();
        for (int i = 0; i < groupCount; ++i)
          if (groups_[static_cast<size_t>(i)].Id == value) {
            g = i;
            break;
          }
      }
      groupOfRow[static_cast<size_t>(row)] = g;
      ++perGroup[static_cast<size_t>(g)];
    }
    std::vector<int> start(perGroup.size(), 0);
    // Each group's first visual position is the sum of the counts before it. With groups A and B
    // and rows in A, B, A and none, the counts are 2, 1, 1 and the starts 0, 2, 3, so rows 0, 1,
    // 2, 3 land at 0, 2, 1, 3.
    for (size_t g = 1; g < perGroup.size(); ++g) start[g] = start[g - 1] + perGroup[g - 1];
    visualToRow_.assign(static_cast<size_t>(rows), 0);
    rowToVisual_.assign(static_cast<size_t>(rows), 0);
    for (int row = 0; row < rows; ++row) {
      // Rows keep their model order inside a group because they are placed in row order.
      const int v = start[static_cast<size_t>(groupOfRow[static_cast<size_t>(row)])]++;
      visualToRow_[static_cast<size_t>(v)] = row;
      rowToVisual_[static_cast<size_t>(row)] = v;
    }
    for (size_t g = 0; g < perGroup.size(); ++g) {
      if (perGroup[g] == 0) continue;  // empty groups are not shown
      // Sections need not match groups one to one; sectionOfVisualGroup_ maps each section back to
      // its group, with -1 for the headerless rest.
      counts.push_back(perGroup[g]);
      headers.push_back(static_cast<int>(g) < groupCount);
      sectionOfVisualGroup_.push_back(static_cast<int>(g) < groupCount ? static_cast<int>(g) : -1);
    }
  } else {
    // Without groups there is one headerless section of every row, and the maps stay empty.
    counts.push_back(rows);
    headers.push_back(false);
    sectionOfVisualGroup_.push_back(-1);
  }
  sectionCounts_ = std::move(counts);
  sectionHeaders_ = std::move(headers);
  ConfigureLayout();
}

// Reads the group behind each section, so it needs the sections built by Relayout; a section
// without a group never folds.
void TOwnerListView::ConfigureLayout() {
  std::vector<bool> collapsed(sectionOfVisualGroup_.size(), false);
  for (size_t s = 0; s < sectionOfVisualGroup_.size(); ++s) {
    const int group = sectionOfVisualGroup_[s];
    if (group >= 0 && group < static_cast<int>(groups_.size())) {
      const TListGroup& g = groups_[static_cast<size_t>(group)];
      collapsed[s] = g.Collapsible && g.Collapsed;
    }
  }
  layout_.Configure(style_, viewport()->size(), CellSize(), sectionCounts_, sectionHeaders_, collapsed);
  // The content size may have changed, so the scroll ranges follow.
  updateGeometries();
}

bool TOwnerListView::IsRowShown(int row) const { return layout_.IsShown(VisualOfRow(row)); }

// Expects sorted rows and turns each run of consecutive rows into one range spanning all columns;
// rows 2, 3, 4, 7 give [2..4] and [7..7].
QItemSelection TOwnerListView::RowsSelection(const std::vector<int>& rows) const {
  QItemSelection selection;
  if (!model()) return selection;
  const int lastColumn = std::max(0, model()->columnCount(rootIndex()) - 1);
  for (size_t i = 0; i < rows.size();) {
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    selection.append(QItemSelectionRange(model()->index(rows[i], 0, rootIndex()),
                                         model()->index(rows[j], lastColumn, rootIndex())));
    i = j + 1;
  }
  return selection;
}

// A position out of range gives -1.
int TOwnerListView::RowOfVisual(int visual) const {
  if (visual < 0) return -1;
  if (visualToRow_.empty()) return visual < layout_.Count() ? visual : -1;
  return visual < static_cast<int>(visualToRow_.size()) ? visualToRow_[static_cast<size_t>(visual)] : -1;
}

int TOwnerListView::VisualOfRow(int row) const {
  if (row < 0) return -1;
  if (rowToVisual_.empty()) return row < layout_.Count() ? row : -1;
  return row < static_cast<int>(rowToVisual_.size()) ? rowToVisual_[static_cast<size_t>(row)] : -1;
}

int TOwnerListView::GroupIndexOfRow(int row) const {
  const int section = layout_.SectionOf(VisualOfRow(row));
  if (section < 0 || section >= static_cast<int>(sectionOfVisualGroup_.size())) return -1;
  return sectionOfVisualGroup_[static_cast<size_t>(section)];
}

// Returns the row before `row` in its group's visual order, or -1 at the group's start. Without
// group view, or for a row of no group, it is simply the previous row.
int TOwnerListView::Before(int row) const {
  const int count = layout_.Count();
  if (row <= 0 || row >= count) return -1;
  if (!GroupView() || GroupIndexOfRow(row) < 0) return row - 1;
  const int v = VisualOfRow(row);
  const int section = layout_.SectionOf(v);
  return layout_.SectionOf(v - 1) == section ? RowOfVisual(v - 1) : -1;
}

// In group view the last row may still have a neighbour in visual order, hence the wider bound;
// the neighbour must share the section.
int TOwnerListView::After(int row) const {
  const int count = layout_.Count();
  if (row < 0 || row >= count - 1 + (GroupView() ? 1 : 0)) return -1;
  if (!GroupView() || GroupIndexOfRow(row) < 0) return row + 1 < count ? row + 1 : -1;
  const int v = VisualOfRow(row);
  const int section = layout_.SectionOf(v);
  return layout_.SectionOf(v + 1) == section ? RowOfVisual(v + 1) : -1;
}

void TOwnerListView::reset() {
  // Cached bars and the hovered item belong to the old model.
  QAbstractItemView::reset();
  ClearTileInfoDiskSizes(usageBars_);
  hot_ = QPersistentModelIndex();
  Relayout();
}

void TOwnerListView::doItemsLayout() {
  // executeDelayedItemsLayout ends up here, so scheduled layouts rebuild the maps.
  Relayout();
  QAbstractItemView::doItemsLayout();
}

// Left empty so the base class's own type-ahead does not run.
void TOwnerListView::keyboardSearch(const QString&) {
  // Type-ahead is done in keyPressEvent, with the list's own rules.
}

void TOwnerListView::selectAll() {
  const auto& sections = layout_.Sections();
  const bool anyCollapsed =
      std::any_of(sections.begin(), sections.end(), [](const TLayoutSection& s) { return s.Collapsed; });
  // Without folded groups, or when the mode cannot select many rows, the base class's selection is
  // used.
  if (!anyCollapsed || !model() || !selectionModel() ||
      (selectionMode() != ExtendedSelection && selectionMode() != MultiSelection))
    return QAbstractItemView::selectAll();
  // Only what shows: the items of folded groups stay out of the selection.
  std::vector<int> rows;
  for (const TLayoutSection& s : sections)
    if (!s.Collapsed)
      for (int v = s.First; v < s.First + s.Count; ++v) rows.push_back(RowOfVisual(v));
  // Visual order differs from row order, and RowsSelection needs sorted rows.
  std::sort(rows.begin(), rows.end());
  selectionModel()->select(RowsSelection(rows), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QRect TOwnerListView::visualRect(const QModelIndex& index) const {
  // Only direct children of the root have cells, and hidden items get an empty rect.
  if (!index.isValid() || index.parent() != rootIndex()) return QRect();
  QRect cell = layout_.ItemRect(VisualOfRow(index.row()));
  if (cell.isEmpty()) return QRect();
  return cell.translated(-horizontalOffset(), -verticalOffset());
}

// Vertical movement follows the hint; an already visible cell under EnsureVisible leaves the view
// alone.
void TOwnerListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  const QRect cell = layout_.ItemRect(VisualOfRow(index.row()));
  if (cell.isEmpty()) return;
  const QRect view(horizontalOffset(), verticalOffset(), viewport()->width(), viewport()->height());
  if (hint == EnsureVisible && view.contains(cell)) return;
  int y = verticalOffset();
  int x = horizontalOffset();
  // A cell spanning y 400 to 421 in a 300-high view at 0 lies below it, so y = 421 - 300 + 1 = 122
  // puts its bottom on the last line.
  if (hint == PositionAtTop || (hint == EnsureVisible && cell.top() < view.top()))
    y = cell.top();
  else if (hint == PositionAtBottom || (hint == EnsureVisible && cell.bottom() > view.bottom()))
    y = cell.bottom() - viewport()->height() + 1;
  else if (hint == PositionAtCenter)
    y = cell.center().y() - viewport()->height() / 2;
  // Horizontal movement ignores the hint, and a cell wider than the view keeps its left edge in
  // view.
  if (cell.left() < view.left())
    x = cell.left();
  else if (cell.right() > view.right())
    x = std::min(cell.left(), cell.right() - viewport()->width() + 1);
  verticalScrollBar()->setValue(y);
  horizontalScrollBar()->setValue(x);
}

QModelIndex TOwnerListView::indexAt(const QPoint& point) const {
  if (!model()) return QModelIndex();
  // Viewport points are moved to content coordinates first.
  const int row = RowOfVisual(layout_.VisualAt(point + QPoint(horizontalOffset(), verticalOffset())));
  return row >= 0 ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

QModelIndex TOwnerListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
  if (!model() || layout_.Count() == 0) return QModelIndex();
  const QModelIndex current = currentIndex();
  const int count = layout_.Count();
  // An item of a folded group counts as no focus: the keys start again from the first item that shows.
  int v = current.isValid() ? VisualOfRow(current.row()) : -1;
  if (v < 0 || !layout_.IsShown(v)) {
    const int first = layout_.FirstShown();
    return first >= 0 ? model()->index(RowOfVisual(first), 0, rootIndex()) : QModelIndex();
  }
  int target = v;
  switch (cursorAction) {
    case MoveUp: target = layout_.Above(v); break;
    case MoveDown: target = layout_.Below(v); break;
    case MoveLeft:
      // The list style moves by a whole column, because Columns holds rows per column; the report
      // style does not move sideways, and the others step to the previous or next shown position.
      target = style_ == vsList ? v - layout_.Columns() : (style_ == vsReport ? v : layout_.PreviousShown(v));
      break;
    case MoveRight:
      target = style_ == vsList ? v + layout_.Columns() : (style_ == vsReport ? v : layout_.NextShown(v));
      // Right past the last column lands on the last item, while Left before the first column is
      // rejected below.
      if (style_ == vsList && target >= count) target = count - 1;
      break;
    case MoveHome: target = layout_.FirstShown(); break;
    case MoveEnd: target = layout_.LastShown(); break;
    case MovePageUp:
    case MovePageDown: {
      const QRect cell = layout_.ItemRect(v);
      // A page is the viewport less one cell, and the cursor steps a row at a time until it has
      // covered that; 300 pixels with 22-pixel cells give a step of 278, which is 13 rows.
      const int step = std::max(cell.height(), viewport()->height() - cell.height());
      int candidate = v;
      for (int moved = 0; moved < step; moved += std::max(1, cell.height())) {
        const int next = cursorAction == MovePageUp ? layout_.Above(candidate) : layout_.Below(candidate);
        if (next < 0) break;
        candidate = next;
      }
      target = candidate;
      break;
    }
    default: break;
  }
  // Any move off the list or onto a hidden position keeps the current item.
  if (target < 0 || target >= count || !layout_.IsShown(target)) target = v;
  return model()->index(RowOfVisual(target), 0, rootIndex());
}

int TOwnerListView::horizontalOffset() const { return horizontalScrollBar()->value(); }
int TOwnerListView::verticalOffset() const { return verticalScrollBar()->value(); }

bool TOwnerListView::isIndexHidden(const QModelIndex& index) const {
  // Items of folded groups count as hidden for the base class.
  return index.isValid() && index.parent() == rootIndex() && !IsRowShown(index.row());
}

void TOwnerListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  if (!model() || !selectionModel()) return;
  // The rubber band arrives in viewport coordinates.
  const QRect area = rect.normalized().translated(horizontalOffset(), verticalOffset());
  std::vector<int> rows;
  layout_.ForEachIn(area, [&](int visual) {
    // ForEachIn may yield whole list-style columns, so each cell is tested against the area.
    if (layout_.ItemRect(visual).intersects(area)) rows.push_back(RowOfVisual(visual));
  });
  std::sort(rows.begin(), rows.end());
  selectionModel()->select(RowsSelection(rows), command);
}

QRegion TOwnerListView::visualRegionForSelection(const QItemSelection&) const {
  // Repainting the visible part is cheaper than measuring a selection of a million rows.
  return QRegion(viewport()->rect());
}

void TOwnerListView::updateGeometries() {
  // The report header takes a strip above the viewport through the margins and scrolls with the
  // content.
  const int headerHeight = style_ == vsReport ? header_->sizeHint().height() : 0;
  setViewportMargins(0, headerHeight, 0, 0);
  if (style_ == vsReport) {
    const QRect vg = viewport()->geometry();
    header_->setGeometry(vg.left(), vg.top() - headerHeight, vg.width(), headerHeight);
    header_->setOffset(horizontalOffset());
  }
  const QSize content = layout_.ContentSize();
  verticalScrollBar()->setRange(0, std::max(0, content.height() - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(std::max(1, CellSize().height()));
  horizontalScrollBar()->setRange(0, std::max(0, content.width() - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  // In the list style one scroll step is one column.
  horizontalScrollBar()->setSingleStep(style_ == vsList ? CellSize().width() : 20);
  QAbstractItemView::updateGeometries();
}

void TOwnerListView::scrollContentsBy(int dx, int dy) {
  if (style_ == vsReport) header_->setOffset(horizontalOffset());
  // Moves the drawn pixels instead of repainting them, and keeps the report header aligned.
  viewport()->scroll(dx, dy);
}

void TOwnerListView::resizeEvent(QResizeEvent* event) {
  QAbstractItemView::resizeEvent(event);
  // Bars are drawn for a width and the layout depends on the viewport, so both start again.
  ClearTileInfoDiskSizes(usageBars_);
  Relayout();
}

void TOwnerListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsInserted(parent, start, end);
  // The layout is scheduled rather than run, so a burst of changes relayouts once.
  scheduleDelayedItemsLayout();
}

void TOwnerListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
  scheduleDelayedItemsLayout();
}

void TOwnerListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
  // A changed group id, or a change of unnamed roles, can move rows between sections.
  if (GroupView() && (roles.isEmpty() || roles.contains(GroupIdRole))) scheduleDelayedItemsLayout();
  viewport()->update();
}

TItemStates TOwnerListView::StateOf(const QModelIndex& index) const {
  TItemStates state;
  if (selectionModel() && selectionModel()->isSelected(index)) state |= isSelected;
  // Without focus every item counts as grayed, so a selected item shows as selected without focus.
  if (!hasFocus()) state |= isGrayed;
  if (hot_.isValid() && hot_ == index) state |= isHot;
  if (hasFocus() && currentIndex() == index) state |= isFocused;
  return state;
}

QRect TOwnerListView::IconRect(const QRect& cell) const {
  // With check boxes, the non-icon styles move the icon right to make room: 18 pixels in the
  // report and list styles, 15 in the small-icon and tile styles.
  const int shift = checkBoxes_ && (style_ == vsSmallIcon || style_ == vsTile || style_ == vsList || style_ == vsReport)
                        ? (style_ == vsReport || style_ == vsList ? 18 : 15)
                        : 0;
  switch (style_) {
    case vsIcon: return QRect(cell.left() + 2, cell.top() + 4, cell.width() - 4, 52);
    case vsThumbnail: return QRect(cell.left() + 2, cell.top() + 2, cell.width() - 4, 120);
    case vsTile: return QRect(cell.left() + 2 + shift, cell.top() + 2, 52, cell.height() - 4);
    case vsSmallIcon:
    case vsList:
    case vsReport: return QRect(cell.left() + 2 + shift, cell.top(), 20, cell.height());
  }
  return cell;
}

QRect TOwnerListView::LabelRect(const QRect& cell) const {
  const QRect icon = IconRect(cell);
  switch (style_) {
    case vsIcon: return QRect(cell.left() + 2, icon.bottom() + 3, cell.width() - 4, cell.bottom() - icon.bottom() - 3);
    case vsThumbnail: return QRect(cell.left() + 2, icon.bottom() + 3, cell.width() - 4, cell.bottom() - icon.bottom() - 3);
    case vsTile: return QRect(icon.right() + 5, cell.top() + 2, cell.right() - icon.right() - 6, cell.height() - 4);
    case vsSmallIcon:
    case vsList: return QRect(icon.right() + 3, cell.top(), cell.right() - icon.right() - 4, cell.height());
    case vsReport: {
      // The report label is kept to the first column; a 200-pixel column with the icon ending at
      // 22 leaves 200 - 22 - 4 = 174.
      const int column0 = header_->count() > 0 ? header_->sectionSize(0) : cell.width();
      return QRect(icon.right() + 3, cell.top(), std::max(0, cell.left() + column0 - icon.right() - 4), cell.height());
    }
  }
  return cell;
}

QColor TOwnerListView::CaptionColour(const QModelIndex& index) const {
  return CaptionColourFor(index.data(CompressedRole).toBool(), index.data(EncryptedRole).toBool(), colourFlag_,
                          palette().color(QPalette::Text));
}

void TOwnerListView::DrawCheckBox(QPainter& painter, const QModelIndex& index, const QRect& box) {
  const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  frGeneral().DrawCheckBoxImage(painter, box.left(), box.top(), checked, isEnabled());
}

void TOwnerListView::PaintItem(QPainter& painter, const QModelIndex& index, const QRect& cell) {
  const TItemStates state = StateOf(index);
  // Non-report cells are inset a pixel so neighbouring backgrounds do not touch, while report rows
  // fill their width.
  const QRect item = style_ == vsReport ? cell : cell.adjusted(1, 1, -1, -1);
  DrawListViewItemBackground(painter, item, state);
  painter.save();
  // A row may ask for its own font (the special folders of the file list are bold).
  if (const QVariant font = index.data(Qt::FontRole); font.canConvert<QFont>()) {
    QFont f = painter.font();
    // Only the bold flag is taken from the row's font.
    f.setBold(font.value<QFont>().bold());
    painter.setFont(f);
  }
  switch (style_) {
    case vsTile: DrawListViewTileItem(painter, index, cell, state); break;
    case vsIcon:
    case vsThumbnail: DrawListViewIconItem(painter, index, cell, state); break;
    default: DrawListViewItem(painter, index, cell, state); break;
  }
  painter.restore();
}

void TOwnerListView::DrawListViewItem(QPainter& painter, const QModelIndex& index, const QRect& cell, TItemStates) {
  const TImageList& list = SmallList();
  const QRect icon = IconRect(cell);
  const int image = index.data(ImageIndexRole).isValid() ? index.data(ImageIndexRole).toInt() : -1;
  // A row without ImageIndexRole draws no icon; the image is centred in the icon rect.
  if (image >= 0)
    list.Draw(painter, icon.left() + (icon.width() - list.Width()) / 2, icon.top() + (icon.height() - list.Height()) / 2,
              image);
  if (checkBoxes_) DrawCheckBox(painter, index, ListItemCheckBoxRect(style_, cell, icon, list.Width()));
  const QString caption = index.data(Qt::DisplayRole).toString().trimmed();
  const QRect label = LabelRect(cell).adjusted(2, 0, -2, 0);
  if (!caption.isEmpty() && label.width() > 0) {
    painter.setPen(CaptionColour(index));
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(caption, Qt::ElideRight, label.width()));
  }
  if (style_ != vsReport || !model()) return;
  const int columns = header_->count();
  if (columns < 2) return;
  painter.setPen(greySubItems_ ? GreyText() : CaptionColour(index));
  // Sub-item columns follow the header's sections: column i + 1 starts 6 pixels past the sum of
  // the earlier section sizes and is 14 narrower than its section. Sections of 200 and 100 put
  // column 1 at 206 pixels, 86 wide.
  int left = cell.left() + 6;
  for (int i = 0; i + 1 < columns; ++i) {
    left += header_->sectionSize(i);
    const int width = header_->sectionSize(i + 1) - 14;
    if (width <= 0) continue;
    const QString text = model()->index(index.row(), i + 1, rootIndex()).data(Qt::DisplayRole).toString().trimmed();
    if (text.isEmpty()) continue;
    const QVariant align = model()->headerData(i + 1, Qt::Horizontal, Qt::TextAlignmentRole);
    // Only the horizontal part of the header's alignment is used.
    const Qt::Alignment horizontal =
        align.isValid() ? (Qt::Alignment(align.toInt()) & Qt::AlignHorizontal_Mask) : Qt::AlignLeft;
    painter.drawText(QRect(left, cell.top(), width, cell.height()), horizontal | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, width));
  }
}

void TOwnerListView::DrawListViewTileItem(QPainter& painter, const QModelIndex& index, const QRect& cell, TItemStates) {
  const TImageList& list = LargeList();
  const QRect icon = IconRect(cell);
  const int image = index.data(ImageIndexRole).isValid() ? index.data(ImageIndexRole).toInt() : -1;
  if (image >= 0)
    list.Draw(painter, icon.left() + (icon.width() - list.Width()) / 2, icon.top() + (icon.height() - list.Height()) / 2,
              image);
  if (checkBoxes_) DrawCheckBox(painter, index, ListItemCheckBoxRect(style_, cell, icon, list.Width()));
  // A row marked invalid shows its icon and box but no text.
  if (index.data(ValidItemRole).isValid() && !index.data(ValidItemRole).toBool()) return;
  const QRect label = LabelRect(cell).adjusted(2, 0, -5, 0);
  if (label.width() <= 0) return;
  auto subItem = [&](int column) {
    if (!model() || column < 1 || column >= model()->columnCount(rootIndex())) return QString();
    return model()->index(index.row(), column, rootIndex()).data(Qt::DisplayRole).toString().trimmed();
  };
  const QString caption = index.data(Qt::DisplayRole).toString().trimmed();
  const bool driveRoot = index.data(DriveRootRole).toBool();
  int bar = -1;
  // Drive roots get a usage bar in place of the type line.
  if (driveRoot) {
    const QModelIndex item = index;
    // The usage callback reads the drive's roles from a copy of the index and ignores the drive
    // number it is given.
    bar = GetDriveUsageBar(usageBars_, index.data(DriveNumberRole).toInt(), label.width(), [item](int) {
      TDriveUsage usage;
      usage.Physical = item.data(DrivePhysicalRole).toBool();
      usage.Size = item.data(DriveTotalRole).toLongLong();
      usage.Free = item.data(DriveFreeRole).isValid() ? item.data(DriveFreeRole).toLongLong() : -1;
      return usage;
    });
  }
  const QString type = driveRoot ? QString() : subItem(tileTypeColumn_);
  const QString size = subItem(tileSizeColumn_);
  const bool second = bar >= 0 || !type.isEmpty();
  // Lines are counted to centre the block of caption, bar or type, and size; three lines make 48
  // pixels, so a 58-pixel label starts them 5 pixels down.
  const int lines = 1 + (second ? 1 : 0) + (size.isEmpty() ? 0 : 1);
  int y = label.top() + (label.height() - lines * kLineHeight) / 2;
  const QFontMetrics metrics = painter.fontMetrics();
  // Drive roots ignore the compressed and encrypted colours.
  painter.setPen(!driveRoot ? CaptionColour(index) : palette().color(QPalette::Text));
  painter.drawText(QRect(label.left(), y, label.width(), kLineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(caption, Qt::ElideRight, label.width()));
  y += kLineHeight;
  painter.setPen(GreyText());
  if (bar >= 0) {
    const QImage& bitmap = usageBars_[static_cast<size_t>(bar)].Bitmap;
    painter.drawImage(label.left(), y + (kLineHeight - bitmap.height()) / 2, bitmap);
    y += kLineHeight;
  } else if (!type.isEmpty()) {
    painter.drawText(QRect(label.left(), y, label.width(), kLineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(type, Qt::ElideRight, label.width()));
    y += kLineHeight;
  }
  if (!size.isEmpty())
    painter.drawText(QRect(label.left(), y, label.width(), kLineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     size);
}

// Tries the row's thumbnail first, then a square card showing its thumbnail text, then the large
// icon list's image centred in the rect.
void TOwnerListView::DrawItemThumbnail(QPainter& painter, const QModelIndex& index, const QRect& iconRect,
                                       const QColor& background, bool shadow) {
  QImage picture = index.data(ThumbnailRole).value<QImage>();
  if (picture.isNull()) {
    const QString text = index.data(ThumbnailTextRole).toString();
    if (!text.isEmpty()) {
      picture = QImage(kThumbnailTextSize, kThumbnailTextSize, QImage::Format_ARGB32_Premultiplied);
      picture.fill(GetLightShadeColor(palette().color(QPalette::Base)));
      QPainter p(&picture);
      p.setFont(font());
      p.setPen(GetDimTextColor(palette().color(QPalette::Text)));
      p.drawText(picture.rect().adjusted(6, 6, -6, -6), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }
  }
  if (picture.isNull()) {
    const int image = index.data(ImageIndexRole).isValid() ? index.data(ImageIndexRole).toInt() : -1;
    const TImageList& list = LargeList();
    list.Draw(painter, iconRect.left() + (iconRect.width() - list.Width()) / 2,
              iconRect.top() + (iconRect.height() - list.Height()) / 2, image);
    return;
  }
  // A picture larger than its room is shown smaller; thumbnails are normally made to fit.
  if (picture.width() > iconRect.width() - 4 || picture.height() > iconRect.height() - 4)
    picture = picture.scaled(std::max(1, iconRect.width() - 4), std::max(1, iconRect.height() - 4), Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
  // The picture is centred in the icon rect.
  const int x = iconRect.left() + (iconRect.width() - picture.width()) / 2;
  const int y = iconRect.top() + (iconRect.height() - picture.height()) / 2;
  // The shadow frame reaches 1 pixel left of and above the picture, and 3 pixels right of and
  // below it.
  if (shadow) DrawThumbnailShadow(painter, QRect(x - 1, y - 1, picture.width() + 4, picture.height() + 4), background);
  painter.drawImage(x, y, picture);
  // Deleted items get the large list's deleted mark over the picture's bottom-left corner.
  if (index.data(DeletedRole).toBool())
    frGeneral().ilFiles48.Draw(painter, x - 8, y + picture.height() - 2 - frGeneral().ilFiles48.Height(),
                               SystemIcons().Deleted);
}

void TOwnerListView::DrawListViewIconItem(QPainter& painter, const QModelIndex& index, const QRect& cell,
                                          TItemStates state) {
  // A row marked invalid draws nothing.
  if (index.data(ValidItemRole).isValid() && !index.data(ValidItemRole).toBool()) return;
  const QRect icon = IconRect(cell);
  DrawItemThumbnail(painter, index, icon, ListItemBackgroundColour(state, palette().color(QPalette::Base)), true);
  // Icon and thumbnail styles share the top-left box placement, matching the hit test in
  // mousePressEvent.
  if (checkBoxes_) DrawCheckBox(painter, index, ListItemCheckBoxRect(vsThumbnail, cell, icon, 0));
  const QString caption = index.data(Qt::DisplayRole).toString().trimmed();
  const QRect label = LabelRect(cell);
  if (caption.isEmpty() || label.width() <= 0) return;
  painter.setPen(CaptionColour(index));
  // Two lines at most, the second cut with an ellipsis.
  const QFontMetrics metrics = painter.fontMetrics();
  QString shown = caption;
  // A caption too tall for the label is cut to roughly the lines that fit times the width, less a
  // third of a line, so the wrapped text has room for the ellipsis.
  if (metrics.boundingRect(label, Qt::AlignHCenter | Qt::TextWordWrap, caption).height() > label.height()) {
    const int room = std::max(1, label.height() / metrics.lineSpacing()) * label.width();
    shown = metrics.elidedText(caption, Qt::ElideRight, room - label.width() / 3);
  }
  painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere, shown);
}

void TOwnerListView::paintEvent(QPaintEvent* event) {
  // Pending layouts run first, so the maps match the model about to be read.
  executeDelayedItemsLayout();
  QPainter painter(viewport());
  painter.fillRect(event->rect(), palette().color(QPalette::Base));
  if (!model()) return;
  const QPoint offset(horizontalOffset(), verticalOffset());
  const QRect area = event->rect().translated(offset);
  // Drawing happens in content coordinates.
  painter.translate(-offset);
  const auto& sections = layout_.Sections();
  for (size_t s = 0; s < sections.size(); ++s) {
    const QRect header = layout_.HeaderRect(static_cast<int>(s));
    // Sections without a header, and those whose header and footer both lie outside the area, are
    // skipped.
    if (header.isEmpty() || !(header | layout_.FooterRect(static_cast<int>(s))).intersects(area)) continue;
    const int group = sectionOfVisualGroup_[s];
    if (group < 0) continue;
    painter.setPen(GroupHeaderColour());
    QFont bold = font();
    bold.setPointSizeF(font().pointSizeF() * 1.1);
    painter.setFont(bold);
    const TListGroup& g = groups_[static_cast<size_t>(group)];
    const QRect textRect = header.adjusted(6, 0, 0, -6);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, g.Header);
    // A light rule runs from 8 pixels after the text to the header's end, stopping short of the
    // fold button when there is one.
    const int after = textRect.left() + painter.fontMetrics().horizontalAdvance(g.Header) + 8;
    const int lineY = textRect.center().y() + 1;
    const int lineEnd = header.right() - (g.Collapsible ? 26 : 4);
    painter.setPen(QColor(226, 226, 226));
    if (after < lineEnd) painter.drawLine(after, lineY, lineEnd, lineY);
    painter.setFont(font());
    if (g.Collapsible) {
      // The fold button: a chevron pointing up while open, down while folded.
      const QPoint c(header.right() - 13, lineY);
      const int d = g.Collapsed ? 1 : -1;
      painter.save();
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(QColor(90, 90, 90), 1.5));
      painter.drawPolyline(QPolygon({c + QPoint(-4, -2 * d), c + QPoint(0, 2 * d), c + QPoint(4, -2 * d)}));
      painter.restore();
    }
    const QRect footer = layout_.FooterRect(static_cast<int>(s));
    if (!footer.isEmpty() && footer.intersects(area))
      painter.drawText(footer.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, g.Footer);
  }
  // Items of folded sections have no cell, so ForEachIn never yields them.
  layout_.ForEachIn(area, [&](int visual) {
    const QModelIndex index = model()->index(RowOfVisual(visual), 0, rootIndex());
    if (!index.isValid()) return;
    PaintItem(painter, index, layout_.ItemRect(visual));
  });
}

// Every key first goes to the type-ahead state, so Escape can empty it.
void TOwnerListView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  KeyboardNavigationKeyDown(key, navigation_);
  if (!model()) return QAbstractItemView::keyPressEvent(event);
  const Qt::KeyboardModifiers mods = event->modifiers();
  // In the report style Left and Right scroll by 20 pixels unless Alt is held.
  if ((key == Qt::Key_Left || key == Qt::Key_Right) && style_ == vsReport && !(mods & Qt::AltModifier)) {
    horizontalScrollBar()->setValue(horizontalOffset() + (key == Qt::Key_Left ? -20 : 20));
    event->accept();
    return;
  }
  // An item of a folded group counts as no focus, and no key lands on one.
  const int focused = currentIndex().isValid() && IsRowShown(currentIndex().row()) ? currentIndex().row() : -1;
  // Before and After work on model rows, so the focused value and the returned Target are rows.
  const TArrowDecision arrow = ListViewArrowKeyDown(
      style_, key, mods & Qt::ShiftModifier, mods & Qt::ControlModifier, mods & Qt::AltModifier, layout_.Count(), focused,
      [this](int row) { return Before(row); }, [this](int row) { return After(row); });
  if (arrow.Handled) {
    // A target in a folded group is replaced by the first shown item; a Target of -1 means the key
    // is consumed and nothing moves.
    const int targetRow = arrow.Target >= 0 && !IsRowShown(arrow.Target) ? RowOfVisual(layout_.FirstShown()) : arrow.Target;
    if (targetRow >= 0) {
      const QModelIndex target = model()->index(targetRow, 0, rootIndex());
      if (arrow.ClearSelection) selectionModel()->clearSelection();
      selectionModel()->setCurrentIndex(target, arrow.SelectTarget ? QItemSelectionModel::Select | QItemSelectionModel::Rows
                                                                   : QItemSelectionModel::NoUpdate);
      scrollTo(target);
      viewport()->update();
    }
    event->accept();
    return;
  }
  const QString text = event->text();
  // Type-ahead takes one printable character without Ctrl, Alt or Meta. Rows of folded groups give
  // an empty caption, so they never match.
  if (text.size() == 1 && text.at(0).isPrint() && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    const int found = KeyboardNavigationKeyPress(
        text.at(0), navigation_, layout_.Count(), focused,
        [this](int row) {
          return IsRowShown(row) ? model()->index(row, 0, rootIndex()).data(Qt::DisplayRole).toString() : QString();
        },
        clock_());
    if (found >= 0) {
      const QModelIndex target = model()->index(found, 0, rootIndex());
      // In the multi-row modes the old selection is cleared before the found row becomes the only
      // selected one.
      if (selectionMode() == ExtendedSelection || selectionMode() == MultiSelection) selectionModel()->clearSelection();
      selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      scrollTo(target);
      viewport()->update();
      event->accept();
      return;
    }
  }
  QAbstractItemView::keyPressEvent(event);
}

void TOwnerListView::mousePressEvent(QMouseEvent* event) {
  // A left click anywhere in the header of a foldable group toggles it; clicks on other headers
  // fall through.
  if (event->button() == Qt::LeftButton && GroupView()) {
    const int section = layout_.HeaderAt(event->position().toPoint() + QPoint(horizontalOffset(), verticalOffset()));
    const int group = section >= 0 && section < static_cast<int>(sectionOfVisualGroup_.size())
                          ? sectionOfVisualGroup_[static_cast<size_t>(section)]
                          : -1;
    if (group >= 0 && groups_[static_cast<size_t>(group)].Collapsible) {
      const TListGroup& g = groups_[static_cast<size_t>(group)];
      SetGroupCollapsed(g.Id, !g.Collapsed);
      event->accept();
      return;
    }
  }
  const QModelIndex index = indexAt(event->position().toPoint());
  // A left click inside a checkable row's box flips its check state instead of selecting, and the
  // box is found the same way it is drawn.
  if (checkBoxes_ && index.isValid() && event->button() == Qt::LeftButton && (index.flags() & Qt::ItemIsUserCheckable)) {
    const QRect cell = layout_.ItemRect(VisualOfRow(index.row()));
    const QRect icon = IconRect(cell);
    // Tile boxes sit beside large icons, and boxes in the other styles beside small ones.
    const int iconWidth = (style_ == vsTile ? LargeList() : SmallList()).Width();
    const QRect box = ListItemCheckBoxRect(style_ == vsIcon ? vsThumbnail : style_, cell, icon, iconWidth);
    if (box.contains(event->position().toPoint() + QPoint(horizontalOffset(), verticalOffset()))) {
      const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
      model()->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
      viewport()->update();
      event->accept();
      return;
    }
  }
  QAbstractItemView::mousePressEvent(event);
}

void TOwnerListView::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  // The hot item is repainted only when it changes.
  if (QPersistentModelIndex(index) != hot_) {
    hot_ = index;
    viewport()->update();
  }
  QAbstractItemView::mouseMoveEvent(event);
}

void TOwnerListView::leaveEvent(QEvent* event) {
  // Leaving the view drops the hovered item.
  if (hot_.isValid()) {
    hot_ = QPersistentModelIndex();
    viewport()->update();
  }
  QAbstractItemView::leaveEvent(event);
}

void SetListViewTileView(TOwnerListView* view) {
  if (view) view->SetViewStyle(vsTile);
}

// Replaces all groups with eight fixed ones; Relayout orders sections by position in groups_, so
// this array's order is the order shown.
void AddDriveGroups(TOwnerListView* view, bool collapsible) {
  if (!view) return;
  view->ClearGroups();
  struct Group {
    int Id;
    const std::string* Text;
  };
  const Group groups[] = {
      {3, &lang::e_General[10]}, {1, &lang::e_Raid[1]},   {2, &lang::e_Raid[0]},   {4, &lang::e_Drives[0]},
      {5, &lang::e_Drives[4]},   {6, &lang::e_Drives[2]}, {7, &lang::e_Drives[1]}, {8, &lang::e_Drives[3]},
  };
  for (const Group& g : groups) view->AddListGroup(g.Id, QString::fromStdString(*g.Text), collapsible);
}

void UpdateDriveGroupHeaders(TOwnerListView* view, const std::vector<std::pair<int, int>>& counts) {
  if (!view) return;
  for (const TListGroup& group : view->Groups()) {
    // Only group ids 1 to 8 are renamed. Every pair for an id is summed and an id without pairs
    // gets 0, so pairs (4, 2) and (4, 1) give "Text (3)".
    if (group.Id < 1 || group.Id > 8) continue;
    int count = 0;
    for (const auto& [id, n] : counts)
      if (id == group.Id) count += n;
    view->SetGroupHeader(group.Id, QString("%1 (%2)").arg(group.Text).arg(count));
  }
}

void GetListViewColumnsWidth(const TOwnerListView* view, std::vector<int>& widths) {
  widths.clear();
  if (!view) return;
  // Holds one width per header section, in section order.
  for (int i = 0; i < view->Header()->count(); ++i) widths.push_back(view->Header()->sectionSize(i));
}

bool ListViewColumnsWidthChanged(const TOwnerListView* view, std::vector<int>& widths) {
  // Works only in the report style, and only when `widths` has an entry for each column.
  if (!view || view->ViewStyle() != vsReport) return false;
  const int columns = view->Header()->count();
  if (columns < 1 || static_cast<int>(widths.size()) < columns) return false;
  for (int i = 0; i < columns; ++i) {
    const int width = view->Header()->sectionSize(i);
    // Only the first differing width is copied before returning true, so later differences wait
    // for another call.
    if (widths[static_cast<size_t>(i)] != width) {
      widths[static_cast<size_t>(i)] = width;
      return true;
    }
  }
  return false;
}
