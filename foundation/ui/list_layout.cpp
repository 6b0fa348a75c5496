/*
 * Configure turns the section counts into records of first position, count, header and collapsed
 * flags and top, and computes the content size. Every later query is arithmetic over those records
 * and the cell size, using binary searches by First or Top because both grow with the section
 * index. In the list style columns_ holds rows per column, and items flow down then across. In the
 * other styles it holds cells per row, and items flow across then down inside each section, below
 * its header; collapsed sections keep their positions but get no rows.
 */
#include "foundation/ui/list_layout.h"

#include <algorithm>

// Report cells get width 0 here and are widened by the caller; the last return covers values
// outside the enum.
QSize CellSizeOf(TViewStyle style) {
  switch (style) {
    case vsIcon: return QSize(100, 90);
    case vsReport: return QSize(0, 22);
    case vsSmallIcon: return QSize(220, 22);
    case vsList: return QSize(240, 22);
    case vsTile: return QSize(270, 62);
    case vsThumbnail: return QSize(136, 156);
  }
  return QSize(100, 90);
}

void TListLayout::Configure(TViewStyle style, QSize viewport, QSize cell, const std::vector<int>& sectionCounts,
                            const std::vector<bool>& headers, const std::vector<bool>& collapsed) {
  style_ = style;
  viewport_ = viewport;
  // Each side is at least one pixel, so the divisions below never divide by zero.
  cell_ = QSize(std::max(1, cell.width()), std::max(1, cell.height()));
  sections_.clear();
  count_ = 0;
  if (style == vsList) {
    // A viewport 230 high with 22-pixel cells gives (230 - 8) / 22 = 10 rows per column, and even
    // a tiny viewport gets at least one.
    columns_ = std::max(1, (viewport.height() - 2 * kListMargin) / cell_.height());
  } else if (style == vsReport) {
    columns_ = 1;
  } else {
    // A width of 420 with 100-pixel icon cells gives (420 - 8) / 100 = 4 cells per row.
    columns_ = std::max(1, (viewport.width() - 2 * kListMargin) / cell_.width());
  }
  int y = style == vsReport ? 0 : kListMargin;
  for (size_t i = 0; i < sectionCounts.size(); ++i) {
    TLayoutSection s;
    // The list style never shows headers, and a section past the end of `headers` has none.
    s.HasHeader = style != vsList && i < headers.size() && headers[i];
    s.First = count_;
    s.Count = std::max(0, sectionCounts[i]);
    s.Top = y;
    s.Collapsed = s.HasHeader && i < collapsed.size() && collapsed[i];
    count_ += s.Count;
    // The next section starts below this one's rows and, for an open group, its footer. With Top
    // 4, a header and 10 items in rows of 4 with 90-pixel cells, that is 4 + 30 + 3 × 90 + 20 =
    // 324. In the list style y stays put, so every section shares one Top.
    if (style != vsList)
      y = ItemsTop(s) + RowsIn(s) * cell_.height() + (s.HasHeader && !s.Collapsed ? kGroupFooterHeight : 0);
    sections_.push_back(s);
  }
  if (style == vsList) {
    // Columns needed, rounded up: 25 items at 10 rows per column take 3 columns, 8 + 3 × 240 = 728
    // pixels wide.
    const int columns = (count_ + columns_ - 1) / columns_;
    content_ = QSize(kListMargin * 2 + columns * cell_.width(), viewport.height());
  } else {
    // The report width is the cell's, which the caller widens to its columns; the other styles add
    // a margin at the bottom.
    const int width = style == vsReport ? cell_.width() : kListMargin * 2 + columns_ * cell_.width();
    content_ = QSize(width, y + (style == vsReport ? 0 : kListMargin));
  }
}

int TListLayout::SectionOf(int visual) const {
  if (visual < 0 || visual >= count_ || sections_.empty()) return -1;
  // Sections are ordered by First; find the last one starting at or before `visual` that holds it.
  auto it = std::upper_bound(sections_.begin(), sections_.end(), visual,
                             [](int v, const TLayoutSection& s) { return v < s.First; });
  // Steps back from the first section that starts after `visual`. An empty section shares its
  // First with the next one and is passed over, while a non-empty one that ends before `visual`
  // ends the search. With sections (0, 3) and (3, 2), visual 4 makes upper_bound reach the end;
  // the step back lands on the second section, and 4 < 5 gives section 1.
  while (it != sections_.begin()) {
    --it;
    if (visual < it->First + it->Count) return static_cast<int>(it - sections_.begin());
    if (it->Count > 0) break;
  }
  return -1;
}

QRect TListLayout::ItemRect(int visual) const {
  const int section = SectionOf(visual);
  if (section < 0) return QRect();
  const TLayoutSection& s = sections_[static_cast<size_t>(section)];
  // Items of a collapsed section have no cell, so they are neither drawn nor hit.
  if (s.Collapsed) return QRect();
  const int i = visual - s.First;
  // Column-major order: with 10 rows per column, i = 23 sits in column 2, row 3.
  if (style_ == vsList)
    return QRect(kListMargin + (i / columns_) * cell_.width(), kListMargin + (i % columns_) * cell_.height(),
                 cell_.width(), cell_.height());
  const int left = style_ == vsReport ? 0 : kListMargin;
  // Row-major order: with 4 cells per row, i = 6 sits in row 1, column 2.
  return QRect(left + (i % columns_) * cell_.width(), ItemsTop(s) + (i / columns_) * cell_.height(), cell_.width(),
               cell_.height());
}

QRect TListLayout::HeaderRect(int section) const {
  if (section < 0 || section >= static_cast<int>(sections_.size())) return QRect();
  const TLayoutSection& s = sections_[static_cast<size_t>(section)];
  if (!s.HasHeader) return QRect();
  // The report header spans at least the viewport; the other styles keep the margins on both
  // sides.
  const int width = style_ == vsReport ? std::max(cell_.width(), viewport_.width()) : viewport_.width() - 2 * kListMargin;
  return QRect(style_ == vsReport ? 0 : kListMargin, s.Top, std::max(1, width), kGroupHeaderHeight);
}

QRect TListLayout::FooterRect(int section) const {
  const QRect header = HeaderRect(section);
  if (header.isEmpty()) return QRect();
  const TLayoutSection& s = sections_[static_cast<size_t>(section)];
  if (s.Collapsed) return QRect();
  // The footer sits right below the section's last row, aligned with its header.
  return QRect(header.left(), ItemsTop(s) + RowsIn(s) * cell_.height(), header.width(), kGroupFooterHeight);
}

bool TListLayout::IsShown(int visual) const {
  const int section = SectionOf(visual);
  return section >= 0 && !sections_[static_cast<size_t>(section)].Collapsed;
}

int TListLayout::NextShown(int visual) const {
  // Starts one past `visual` (0 for -1) and walks forward, skipping empty and collapsed sections
  // and jumping to the First of the next one that shows. With a collapsed (0, 3) before (3, 2),
  // NextShown(-1) passes section 0 and returns 3.
  int v = std::max(0, visual + 1);
  if (visual >= count_ || v >= count_) return -1;
  for (int section = SectionOf(v); section >= 0 && section < static_cast<int>(sections_.size()); ++section) {
    const TLayoutSection& s = sections_[static_cast<size_t>(section)];
    if (!Shows(s)) continue;
    v = std::max(v, s.First);
    if (v < s.First + s.Count) return v;
  }
  return -1;
}

int TListLayout::PreviousShown(int visual) const {
  // Mirrors NextShown: it starts one before `visual` but no later than the last position, so
  // LastShown's count_ starts at count_ - 1. It then walks back to the last item of earlier shown
  // sections.
  int v = std::min(count_ - 1, visual - 1);
  if (visual <= 0 || v < 0) return -1;
  for (int section = SectionOf(v); section >= 0; --section) {
    const TLayoutSection& s = sections_[static_cast<size_t>(section)];
    if (!Shows(s)) continue;
    v = std::min(v, s.First + s.Count - 1);
    if (v >= s.First) return v;
  }
  return -1;
}

int TListLayout::FirstShown() const { return NextShown(-1); }
int TListLayout::LastShown() const { return PreviousShown(count_); }

namespace {

// Index of the last section whose Top is at or above y.
int SectionAtY(const std::vector<TLayoutSection>& sections, int y) {
  // Tops never decrease, so a binary search finds the section; a y above the first Top, inside the
  // top margin, gives -1.
  auto it = std::upper_bound(sections.begin(), sections.end(), y,
                             [](int value, const TLayoutSection& s) { return value < s.Top; });
  if (it == sections.begin()) return -1;
  return static_cast<int>(it - sections.begin()) - 1;
}

}  // namespace

int TListLayout::VisualAt(QPoint point) const {
  if (count_ == 0) return -1;
  // The column comes from x and the row from y, giving visual = column × rows per column + row; a
  // point below the last row or past the last item gives -1.
  if (style_ == vsList) {
    const int x = point.x() - kListMargin;
    const int y = point.y() - kListMargin;
    if (x < 0 || y < 0) return -1;
    const int row = y / cell_.height();
    if (row >= columns_) return -1;
    const int visual = (x / cell_.width()) * columns_ + row;
    return visual < count_ ? visual : -1;
  }
  const int section = SectionAtY(sections_, point.y());
  if (section < 0) return -1;
  const TLayoutSection& s = sections_[static_cast<size_t>(section)];
  // Inside the header y turns negative, and inside the footer or a collapsed section the row
  // reaches RowsIn, so both give -1.
  const int y = point.y() - ItemsTop(s);
  const int x = point.x() - (style_ == vsReport ? 0 : kListMargin);
  if (y < 0 || x < 0) return -1;
  const int row = y / cell_.height();
  const int column = x / cell_.width();
  if (column >= columns_ || row >= RowsIn(s)) return -1;
  const int i = row * columns_ + column;
  // A point in the empty part of a short last row gives -1.
  return i < s.Count ? s.First + i : -1;
}

int TListLayout::HeaderAt(QPoint point) const {
  if (style_ == vsList) return -1;
  const int section = SectionAtY(sections_, point.y());
  if (section < 0) return -1;
  return HeaderRect(section).contains(point) ? section : -1;
}

void TListLayout::ForEachIn(const QRect& area, const std::function<void(int)>& each) const {
  if (count_ == 0 || !each) return;
  if (style_ == vsList) {
    // The list style visits whole columns, from the first to the last that meets the area, so
    // callers that need an exact hit test each cell. A left edge inside the margin still counts as
    // column 0.
    const int firstColumn = std::max(0, (area.left() - kListMargin) / cell_.width());
    const int lastColumn = std::max(0, (area.right() - kListMargin) / cell_.width());
    const int first = firstColumn * columns_;
    const int last = std::min(count_ - 1, (lastColumn + 1) * columns_ - 1);
    for (int v = first; v <= last; ++v) each(v);
    return;
  }
  // Starts at the section holding the area's top, or the first one when the top lies in the
  // margin, and stops at the first section that begins below the area.
  int section = std::max(0, SectionAtY(sections_, area.top()));
  for (; section < static_cast<int>(sections_.size()); ++section) {
    const TLayoutSection& s = sections_[static_cast<size_t>(section)];
    if (s.Top > area.bottom()) break;
    if (!Shows(s)) continue;
    const int top = ItemsTop(s);
    const int rows = RowsIn(s);
    // Rows are clamped to the section's own, so a range reaching past either end is cut to the
    // rows that exist.
    const int firstRow = std::clamp((area.top() - top) / cell_.height(), 0, rows);
    const int lastRow = std::clamp((area.bottom() - top) / cell_.height(), -1, rows - 1);
    for (int row = firstRow; row <= lastRow; ++row)
      for (int column = 0; column < columns_; ++column) {
        const int i = row * columns_ + column;
        // A short last row ends early.
        if (i >= s.Count) break;
        each(s.First + i);
      }
  }
}

int TListLayout::Above(int visual) const {
  const int section = SectionOf(visual);
  if (section < 0 || sections_[static_cast<size_t>(section)].Collapsed) return -1;
  // In the list style one up is the previous position, which may sit at the bottom of the previous
  // column.
  if (style_ == vsList) return visual > 0 ? visual - 1 : -1;
  const TLayoutSection& s = sections_[static_cast<size_t>(section)];
  const int i = visual - s.First;
  // Outside the first row, the cell right above is the answer.
  if (i >= columns_) return visual - columns_;
  // Into the previous shown section: its last row, same column where it exists.
  for (int p = section - 1; p >= 0; --p) {
    const TLayoutSection& prev = sections_[static_cast<size_t>(p)];
    if (!Shows(prev)) continue;
    const int lastRowStart = (RowsIn(prev) - 1) * columns_;
    // A previous section of 10 items in rows of 4 has its last row starting at 8; from column 3
    // that would be 11, cut to 9, its last item.
    return prev.First + std::min(prev.Count - 1, lastRowStart + i % columns_);
  }
  return -1;
}

int TListLayout::Below(int visual) const {
  const int section = SectionOf(visual);
  if (section < 0 || sections_[static_cast<size_t>(section)].Collapsed) return -1;
  // In the list style one down is the next position.
  if (style_ == vsList) return visual + 1 < count_ ? visual + 1 : -1;
  const TLayoutSection& s = sections_[static_cast<size_t>(section)];
  const int i = visual - s.First;
  // A full cell right below exists.
  if (i + columns_ < s.Count) return visual + columns_;
  // With 10 items in rows of 4, i = 6 has no cell below (10), but row 1 is not the last, so the
  // last item, 9, is taken.
  if ((i / columns_) < RowsIn(s) - 1) return s.First + s.Count - 1;  // a shorter last row
  for (size_t n = static_cast<size_t>(section) + 1; n < sections_.size(); ++n) {
    const TLayoutSection& next = sections_[n];
    if (!Shows(next)) continue;
    // Goes to the first row of the next shown section, in the same column or to its last item when
    // that row is shorter.
    return next.First + std::min(next.Count - 1, i % columns_);
  }
  return -1;
}
