/*
 * Widget-free layout arithmetic for the breadcrumb bar. The crumb widget calls the per-crumb
 * functions (HasText, HasArrow, TextPartWidth, CrumbWidth, HitAt, PlaceText) while it sizes,
 * paints and hit-tests itself. The bar calls the row functions: AvailableWidth and LayoutRow to
 * decide widths and visibility, CrumbMenu to build a drop-down from that layout, and MoveFocus for
 * the arrow keys. TRebuildThrottle keeps timer state between calls; its caller must report every
 * rebuild with Rebuilt and every timeout with TimerFired. TPathList keeps the recent-path entries
 * that the bar mirrors into its combo box.
 */
#include "ui/main/frames/breadcrumb_layout.h"

#include <algorithm>

namespace crumb {

bool HasText(TCrumbType type) { return type == TCrumbType::ctText || type == TCrumbType::ctTextArrow; }

// True for every type except ctText, which includes the two arrow-only types ctBack and ctArrow.
bool HasArrow(TCrumbType type) { return type != TCrumbType::ctText; }

// Negative widths clamp to 0. For ctTextArrow, an 82-pixel crumb has a 68-pixel text part.
int TextPartWidth(TCrumbType type, int width) {
  switch (type) {
    case TCrumbType::ctText: return std::max(0, width);
    case TCrumbType::ctTextArrow: return std::max(0, width - kArrowWidth);
    default: return 0;
  }
}

// For example, ctTextArrow with a 60-pixel caption gives 60 + 8 + 14 = 82, and ctArrow or ctBack
// gives 14.
int CrumbWidth(TCrumbType type, int captionWidth, int maxWidth) {
  int w = 0;
  if (HasText(type)) w = std::max(0, captionWidth) + kTextPadding;
  if (HasArrow(type)) w += kArrowWidth;
  return std::max(0, std::min(w, maxWidth));
}

THit HitAt(TCrumbType type, int width, int x) {
  // A press exactly at the text part's width already counts as the arrow: on an 82-pixel
  // ctTextArrow crumb, x 0..67 is the text.
  return x < TextPartWidth(type, width) ? THit::hButton : THit::hArrow;
}

TTextPlacement PlaceText(int captionWidth, int rectWidth) {
  TTextPlacement p;
  // A caption that fits within the rectangle less 8 pixels is centred over the whole rectangle;
  // for example, a 60-pixel caption in 68 pixels.
  if (captionWidth <= rectWidth - kTextPadding) {
    p.Centred = true;
    p.Left = 0;
    p.Width = std::max(0, rectWidth);
    return p;
  }
  p.Centred = false;
  p.Left = kTextMargin;
  p.Width = std::max(0, rectWidth - 2 * kTextMargin);
  // For example, a 62-pixel caption in a 68-pixel rectangle gets Left 4, Width 60 and Elided true.
  p.Elided = captionWidth > p.Width;
  return p;
}

int AvailableWidth(int panelWidth, int iconWidth, int dropDownWidth) {
  // For example, a 400-pixel panel with a 24-pixel icon and an 18-pixel drop-down gives 342. The
  // result can be negative.
  return panelWidth - iconWidth - dropDownWidth - 16;
}

// Trace: available 100 with natural widths {50, 40, 30}. The leading crumb takes 14, so w = 86.
// Crumb 3 takes 30 (remainder 56) and crumb 2 takes 40 (remainder 16). Crumb 1 takes 50, the
// remainder drops to -34, so crumb 1 is hidden and the leading crumb becomes ctBack.
TRowLayout LayoutRow(int availableWidth, const std::vector<int>& naturalWidths) {
  TRowLayout row;
  row.Crumbs.resize(naturalWidths.size() + 1);
  int w = availableWidth;
  TCrumbSlot& lead = row.Crumbs[0];
  lead.MaxWidth = w;
  // Sized as an arrow even if it later turns into ctBack; both types are 14 pixels wide.
  lead.Width = CrumbWidth(TCrumbType::ctArrow, 0, w);
  w -= lead.Width;
  bool hidden = false;
  if (row.Crumbs.size() >= 2) {
    int remainder = w;
    bool overflowed = false;
    // The loop starts at index 1 or higher, so the unsigned index ends the loop when it steps down
    // to 0.
    for (size_t i = row.Crumbs.size() - 1; i >= 1; --i) {
      TCrumbSlot& slot = row.Crumbs[i];
      slot.MaxWidth = w;
      // Every crumb's limit is the room after the leading crumb, not the running remainder, so the
      // deepest crumb can use all of it.
      slot.Width = std::max(0, std::min(naturalWidths[i - 1], w));
      remainder -= slot.Width;
      // Once set, overflowed stays true, so every shallower crumb is hidden as well.
      if (remainder < 0) overflowed = true;
      slot.Visible = !overflowed;
      hidden = hidden || overflowed;
    }
  }
  row.LeadingType = hidden ? TCrumbType::ctBack : TCrumbType::ctArrow;
  return row;
}

std::vector<TMenuItem> CrumbMenu(int crumbIndex, const TCrumbElements& path, const TRowLayout& layout,
                                 const TCrumbElements& children) {
  std::vector<TMenuItem> items;
  if (crumbIndex < 0) return items;
  if (crumbIndex == 0 && layout.LeadingType == TCrumbType::ctBack && layout.Crumbs.size() >= 2) {
    // Each hidden crumb goes to the top, so the deepest hidden place comes first.
    for (size_t i = 1; i < layout.Crumbs.size() && !layout.Crumbs[i].Visible && i - 1 < path.size(); ++i) {
      const TCrumbElement& e = path[i - 1];
      items.insert(items.begin(), TMenuItem{e.Caption, e.ImageIndex, e.Data, false, false});
    }
    items.push_back(TMenuItem{std::string(), -1, 0, true, false});
  }
  // The next crumb of the path is element crumbIndex (crumb i + 1 shows element i).
  const size_t nextIndex = static_cast<size_t>(crumbIndex);
  // Crumb i shows element i - 1, so its next element is path[i]. For the deepest crumb that index
  // lies past the end and gives 0, so no item is default. Places with Data 0 are never marked
  // default.
  const TCrumbData next = nextIndex < path.size() ? path[nextIndex].Data : 0;
  for (const TCrumbElement& c : children)
    items.push_back(TMenuItem{c.Caption, c.ImageIndex, c.Data, false, next != 0 && c.Data == next});
  return items;
}

// Trace: the first call rebuilds at once. After Rebuilt(1000), a request at 1100 starts the timer
// and one at 1150 waits. After TimerFired and Rebuilt(1300), a request at 1350 starts the timer
// again, because 50 ms is less than 200. aRebuildNow records nothing until the caller calls
// Rebuilt.
TRebuildThrottle::TAction TRebuildThrottle::Request(int64_t nowMs) {
  if (!timerRunning_ && (!rebuiltOnce_ || nowMs - lastRebuildMs_ >= kIntervalMs)) return TAction::aRebuildNow;
  if (timerRunning_) return TAction::aWait;
  timerRunning_ = true;
  return TAction::aStartTimer;
}

void TPathList::Shown(const std::string& editPath, const TCrumbElements& elements) {
  if (elements.empty()) return;
  const TCrumbElement& last = elements.back();
  // Removes older entries without a place and entries of the same place. The new entry is added
  // even when its Data is 0, and it stays until the next Shown.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const TPathEntry& e) { return e.Data == 0 || e.Data == last.Data; }),
                 entries_.end());
  entries_.insert(entries_.begin(), TPathEntry{editPath, last.ImageIndex, last.Data});
}

void TPathList::Delete(TCrumbData data) {
  // Walks backwards so that erasing an entry does not shift the entries still to be visited.
  for (size_t i = entries_.size(); i-- > 0;)
    if (entries_[i].Data == data) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
}

void TPathList::Recaption(const std::function<std::string(TCrumbData data)>& caption) {
  // An unset callback leaves every text as it is.
  if (!caption) return;
  for (size_t i = entries_.size(); i-- > 0;) entries_[i].Text = caption(entries_[i].Data);
}

// For example, with visible {t, f, t, t}: moving right from 3 finds nothing after it and wraps to
// 0, and moving left from 0 wraps to 3. Starting from -1 and moving right, the scan begins at 0.
int MoveFocus(const std::vector<bool>& visible, int focused, bool right) {
  const int n = static_cast<int>(visible.size());
  auto shown = [&](int i) { return i >= 0 && i < n && visible[static_cast<size_t>(i)]; };
  if (right) {
    for (int i = focused + 1; i < n; ++i)
      if (shown(i)) return i;
    for (int i = 0; i < focused; ++i)
      if (shown(i)) return i;
  } else {
    for (int i = focused - 1; i >= 0; --i)
      if (shown(i)) return i;
    for (int i = n - 1; i > focused; --i)
      if (shown(i)) return i;
  }
  return focused;
}

}  // namespace crumb
