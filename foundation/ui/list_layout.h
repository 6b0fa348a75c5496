#pragma once
// Geometry of the owner-drawn list view, computed arithmetically so that a list of millions of items costs
// nothing per item: items sit in sections (one per shown group, or one without a header), each section a
// grid of equal cells. A group's section is its header, its items and a blank footer line; a collapsed
// group shows its header alone, and its items keep their visual positions but have no cell, so they are
// neither drawn, hit nor visited. Everything here is in content coordinates (before scrolling).
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <vector>

// View styles of the lists; 5 is the file list's thumbnail style.
enum TViewStyle { vsIcon = 0, vsReport = 1, vsSmallIcon = 2, vsList = 3, vsTile = 4, vsThumbnail = 5 };

// Cell size of each style (the report style's width is that of its columns).
QSize CellSizeOf(TViewStyle style);
inline constexpr int kGroupHeaderHeight = 30;
inline constexpr int kGroupFooterHeight = 20;  // the footer of one blank: a line of text
inline constexpr int kListMargin = 4;

struct TLayoutSection {
  bool HasHeader = false;
  int First = 0;  // first visual position
  int Count = 0;  // items of the section, also when collapsed
  int Top = 0;    // y of the header (or of the first row without a header)
  bool Collapsed = false;  // only a section with a header collapses
};

class TListLayout {
 public:
  // `sectionCounts`: items per section in visual order; `headers` tells whether each has a header.
  // `collapsed` tells which sections show their header alone (ignored for sections without one).
  // The list style flows in columns of `viewport.height()`; the others in rows of `viewport.width()`.
  void Configure(TViewStyle style, QSize viewport, QSize cell, const std::vector<int>& sectionCounts,
                 const std::vector<bool>& headers, const std::vector<bool>& collapsed = {});

  TViewStyle Style() const { return style_; }
  int Count() const { return count_; }
  int Columns() const { return columns_; }  // cells per row (rows per column in the list style)
  QSize ContentSize() const { return content_; }
  const std::vector<TLayoutSection>& Sections() const { return sections_; }

  // The cell of a visual position; empty outside and for the items of a collapsed section.
  QRect ItemRect(int visual) const;
  QRect HeaderRect(int section) const;
  // The blank line below a group's items; empty for a section without a header and a collapsed one.
  QRect FooterRect(int section) const;
  // Whether a visual position has a cell (exists and is not in a collapsed section).
  bool IsShown(int visual) const;
  // The first and last shown positions, -1 when none shows; the next and previous shown ones in visual
  // order, -1 at the ends.
  int FirstShown() const;
  int LastShown() const;
  int NextShown(int visual) const;
  int PreviousShown(int visual) const;
  // The visual position under a point, or -1.
  int VisualAt(QPoint point) const;
  // The section whose header is under a point, or -1.
  int HeaderAt(QPoint point) const;
  int SectionOf(int visual) const;
  // Calls `each` for every visual position whose cell meets `area`, in order.
  void ForEachIn(const QRect& area, const std::function<void(int visual)>& each) const;
  // Visual positions of the neighbours in the grid: one row up or down (the same column where it exists,
  // crossing into the next or previous shown section), -1 at the ends and for a position that is not shown.
  int Above(int visual) const;
  int Below(int visual) const;

 private:
  // Rows of cells a section shows (none when collapsed).
  int RowsIn(const TLayoutSection& s) const {
    return columns_ > 0 && !s.Collapsed ? (s.Count + columns_ - 1) / columns_ : 0;
  }
  bool Shows(const TLayoutSection& s) const { return s.Count > 0 && !s.Collapsed; }
  int ItemsTop(const TLayoutSection& s) const { return s.Top + (s.HasHeader ? kGroupHeaderHeight : 0); }

  TViewStyle style_ = vsIcon;
  QSize viewport_;
  QSize cell_{1, 1};
  int columns_ = 1;
  int count_ = 0;
  QSize content_;
  std::vector<TLayoutSection> sections_;
};
