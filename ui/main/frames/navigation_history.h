#pragma once
// The navigation history behind Back, Forward and "Last pages": the visited places, oldest first, and the
// current one. Plain data, no widgets: the navigation frame shows what this decides. A place is a caption
// and a stable node id (TNavData); the history never looks inside an id, it only compares them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A stable id of a folder-tree node (0: none). Ids are never reused, so an id of a node that has gone
// never names another node.
using TNavData = uint64_t;

struct TNavElement {
  std::string Caption;
  TNavData Data = 0;
};
using TNavElements = std::vector<TNavElement>;

class TNavigationHistory {
 public:
  // How many places the drop-down lists on each side of the current one.
  static constexpr int kMenuSide = 9;

  const TNavElements& Elements() const { return elements_; }
  int Current() const { return current_; }
  int Count() const { return static_cast<int>(elements_.size()); }

  // Set while a jump is under way (and while the window rebuilds its view after a language change):
  // visits and further jumps are ignored meanwhile.
  bool Processing = false;

  // Records a visit; ignored while Processing. The forward part is dropped and the place appended, except
  // for a visit of the place that is current already, which changes nothing (a refresh of the current
  // place after going back keeps the way forward). True when the history changed.
  bool SetPath(const std::string& caption, TNavData data);
  // Forgets every visit of `data`; two visits of one place that become neighbours merge into one.
  void DeleteFromHistory(TNavData data);
  void Clear();

  bool CanBack() const { return current_ > 0; }
  bool CanForward() const { return current_ >= 0 && current_ < Count() - 1; }
  // "Last pages" has something to offer.
  bool CanShowRecent() const { return Count() > 1; }
  // Where Back goes: the current place itself while search results are shown (back to the folder), else
  // the one before.
  int BackIndex(bool searchResultsShown) const { return searchResultsShown ? current_ : current_ - 1; }
  int ForwardIndex() const { return current_ + 1; }

  // A jump to `index`: ignored while Processing, for an index outside the history or without `goTo`.
  // Otherwise the index becomes current and `goTo` is called with its place while Processing is set;
  // Processing is cleared afterwards in every case. True when the current index moved there.
  bool Jump(int index, const std::function<void(TNavData data)>& goTo);

  // The places of the drop-down, newest first: current + 9 down to current - 9, those that exist.
  std::vector<int> MenuIndexes() const;
  // Replaces every caption by `caption` of its place (after a language change); order and current stay.
  void Recaption(const std::function<std::string(TNavData data)>& caption);

 private:
  TNavElements elements_;
  int current_ = -1;
};

// The texts of the three buttons, from the Menu entries of the interface language file.
struct TNavTexts {
  std::string Back;
  std::string Forward;
  std::string Up;
};
// `upCaption` is the parent's caption from the window (empty when there is no parent).
TNavTexts NavigationTexts(const TNavigationHistory& history, const std::string& upCaption);
// A button's hint: the text and the shortcut, "%s (%s)"; the text alone without a shortcut.
std::string NavigationHint(const std::string& text, const std::string& shortcut);

// Keeps the click that closes the history drop-down over its own button from opening it again: after a
// close, the drop-down may reopen only once more than 100 ms have passed or the guard's timer has run out.
class TPopupReopenGuard {
 public:
  static constexpr int64_t kGuardMs = 100;
  // `nowMs` gives a monotonic time in milliseconds.
  explicit TPopupReopenGuard(std::function<int64_t()> nowMs) : nowMs_(std::move(nowMs)) {}
  bool CanOpen() const;
  void Opened() { lastPopupSelf_ = true; }
  void Closed() { closedAtMs_ = nowMs_ ? nowMs_() : 0; }
  // The timer's tick, 100 ms after the close.
  void TimerTick() { lastPopupSelf_ = false; }
  bool LastPopupSelf() const { return lastPopupSelf_; }

 private:
  std::function<int64_t()> nowMs_;
  bool lastPopupSelf_ = false;
  int64_t closedAtMs_ = 0;
};
