#pragma once
// The arithmetic behind the breadcrumb bar, without widgets: how wide a crumb is and which part of it a
// click hits, where its caption goes, which crumbs the bar hides when the row is too long and what the
// overflow drop-down then lists, when the crumbs are rebuilt (at most about once per 200 ms, always with
// the latest path) and the list of recently shown paths of the edit mode. The widgets show what these
// decide.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A place as the bar knows it: a stable node id (0: a place without a node, such as search results).
using TCrumbData = uint64_t;

// One place on a path.
struct TCrumbElement {
  std::string Caption;
  int ImageIndex = -1;
  TCrumbData Data = 0;
};
using TCrumbElements = std::vector<TCrumbElement>;

// What a crumb shows.
enum class TCrumbType { ctBack, ctArrow, ctText, ctTextArrow };
// How a crumb looks: normal, under the mouse or the keyboard focus, its text held down, its drop-down open.
enum class TCrumbState { csNormal, csHot, csButtonPressed, csArrowPressed };

namespace crumb {

// The arrow part at a crumb's right end and the room around its caption.
constexpr int kArrowWidth = 14;
constexpr int kTextPadding = 8;
constexpr int kTextMargin = 4;

bool HasText(TCrumbType type);
bool HasArrow(TCrumbType type);
// The width of the text part of a crumb `width` pixels wide (0 for a crumb without text).
int TextPartWidth(TCrumbType type, int width);
// The width a crumb takes: caption + padding, plus the arrow part, at most `maxWidth` (never negative).
int CrumbWidth(TCrumbType type, int captionWidth, int maxWidth);

enum class THit { hButton, hArrow };
// Which part a press at `x` hits: left of the text part's width the text, else the arrow (so a crumb
// without text always reports its arrow).
THit HitAt(TCrumbType type, int width, int x);

// Where a caption is drawn inside a text rectangle of `rectWidth` pixels: centred when it is at most the
// rectangle less the padding, else left-aligned between 4-pixel margins and cut with an ellipsis.
struct TTextPlacement {
  bool Centred = true;
  int Left = 0;   // the rectangle's left and width the text is laid into
  int Width = 0;
  bool Elided = false;  // the caption does not fit into Width and ends in "..."
};
TTextPlacement PlaceText(int captionWidth, int rectWidth);

// ---- The row of crumbs ----

// The room for the crumbs: the bar's crumb panel less the icon, the drop-down button and 16 pixels.
int AvailableWidth(int panelWidth, int iconWidth, int dropDownWidth);

struct TCrumbSlot {
  int MaxWidth = 0;
  int Width = 0;
  bool Visible = true;
};
struct TRowLayout {
  // Index 0 is the leading crumb, index i + 1 the path's element i.
  std::vector<TCrumbSlot> Crumbs;
  // The leading crumb: an arrow while every crumb shows, the overflow symbol once any is hidden.
  TCrumbType LeadingType = TCrumbType::ctArrow;
  bool AnyHidden() const { return LeadingType == TCrumbType::ctBack; }
};
// `naturalWidths[i]` is the width crumb i + 1 would take without a limit. The leading crumb takes its
// arrow; every other crumb gets the rest as its limit, and walking from the deepest crumb to the
// shallowest, a crumb shows only while the running remainder has not gone below zero: the first one
// that does not fit and every crumb before it are hidden. The deepest crumb always shows (cut if need be).
TRowLayout LayoutRow(int availableWidth, const std::vector<int>& naturalWidths);

// One item of a crumb's drop-down; a separator has no caption and IsSeparator set.
struct TMenuItem {
  std::string Caption;
  int ImageIndex = -1;
  TCrumbData Data = 0;
  bool IsSeparator = false;
  bool IsDefault = false;  // shown bold: the next crumb of the path
};
// The drop-down of crumb `crumbIndex`: for the overflow symbol the hidden crumbs deepest first and a
// separator, then the places below the crumb (`children`), the one that is the next crumb of the path
// (`nextData`, 0: none) as the default item. `path` is the shown path, `layout` its row.
std::vector<TMenuItem> CrumbMenu(int crumbIndex, const TCrumbElements& path, const TRowLayout& layout,
                                 const TCrumbElements& children);

// ---- Deferred rebuilds ----

// Rebuilds are throttled to one per 200 ms: a path that arrives while the timer is idle and at least
// 200 ms after the last rebuild is shown at once; otherwise it waits for the timer (started unless it
// runs already: a running timer is never restarted), which shows the latest path that arrived.
class TRebuildThrottle {
 public:
  static constexpr int64_t kIntervalMs = 200;
  enum class TAction { aRebuildNow, aStartTimer, aWait };
  // A new path at `nowMs`. aStartTimer: the caller starts its timer of kIntervalMs.
  TAction Request(int64_t nowMs);
  // The timer ran out: the caller stops it and rebuilds with the waiting path.
  void TimerFired() { timerRunning_ = false; }
  // A rebuild happened at `nowMs`.
  void Rebuilt(int64_t nowMs) {
    lastRebuildMs_ = nowMs;
    rebuiltOnce_ = true;
  }
  bool TimerRunning() const { return timerRunning_; }

 private:
  bool timerRunning_ = false;
  bool rebuiltOnce_ = false;
  int64_t lastRebuildMs_ = 0;
};

// ---- The path list of the edit mode ----

struct TPathEntry {
  std::string Text;
  int ImageIndex = -1;
  TCrumbData Data = 0;
};

// One entry per place, the most recent first, without a length limit.
class TPathList {
 public:
  const std::vector<TPathEntry>& Entries() const { return entries_; }
  // A path was shown: the entries of the same place and those without a place go, the path comes first.
  // Nothing for an empty path (no elements).
  void Shown(const std::string& editPath, const TCrumbElements& elements);
  // Every entry of `data` goes (its node is about to be deleted).
  void Delete(TCrumbData data);
  // Each entry's text becomes `caption` of its place, from the last to the first.
  void Recaption(const std::function<std::string(TCrumbData data)>& caption);
  void Clear() { entries_.clear(); }

 private:
  std::vector<TPathEntry> entries_;
};

// The leading crumb's focus moves with Left and Right among the visible crumbs, wrapping: the nearest
// visible one before (after) `focused`, or else the farthest visible one on the other side. `focused`
// when nothing else is visible.
int MoveFocus(const std::vector<bool>& visible, int focused, bool right);

}  // namespace crumb
