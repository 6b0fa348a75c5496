/*
 * Implements the history's edits, jumps and drop-down range, the button texts built from the
 * language's Menu entries, and the time check of the reopen guard. elements_ is kept oldest first,
 * with current_ as an index into it that is -1 only while the history is empty; each edit below
 * restores that.
 */
#include "ui/main/frames/navigation_history.h"

#include <algorithm>

#include "foundation/language.h"

bool TNavigationHistory::SetPath(const std::string& caption, TNavData data) {
  if (Processing) return false;
  if (current_ >= 0 && current_ < Count() && elements_[static_cast<size_t>(current_)].Data == data) return false;
  // The forward part is cut off. With places A, B, C and current 0, a visit of D keeps A and
  // appends D at index 1.
  if (current_ < Count() - 1) elements_.resize(static_cast<size_t>(current_ + 1));
  // The check keeps two neighbouring elements from naming the same place.
  if (elements_.empty() || elements_.back().Data != data) elements_.push_back({caption, data});
  current_ = Count() - 1;
  return true;
}

void TNavigationHistory::DeleteFromHistory(TNavData data) {
  auto removeAt = [&](int i) {
    elements_.erase(elements_.begin() + i);
    // Removing at or before the current index moves current_ down by one, so it stays on the same
    // place.
    if (i <= current_) --current_;
  };
  // Example: with places A, B, A at current 2, deleting B leaves A, A at current 1. The neighbours
  // then merge, leaving a single A at current 0.
  int i = Count() - 1;
  while (i >= 0) {
    if (i >= Count() || elements_[static_cast<size_t>(i)].Data != data) {
      --i;
      continue;
    }
    removeAt(i);
    // Two visits of one place that now stand side by side become one.
    if (i > 0 && i < Count() && elements_[static_cast<size_t>(i)].Data == elements_[static_cast<size_t>(i - 1)].Data) {
      removeAt(i);
      i -= 2;
    } else {
      --i;
    }
  }
  // Deleting the current place itself can leave current_ at -1; it then points at the first
  // remaining place.
  if (elements_.empty()) current_ = -1;
  else if (current_ < 0) current_ = 0;
}

void TNavigationHistory::Clear() {
  elements_.clear();
  current_ = -1;
}

bool TNavigationHistory::Jump(int index, const std::function<void(TNavData)>& goTo) {
  if (Processing) return false;
  // Processing is set before goTo, so any SetPath or Jump that goTo causes is ignored. An
  // exception from goTo is swallowed, and the index stays moved.
  Processing = true;
  bool moved = false;
  try {
    if (index >= 0 && index < Count() && goTo) {
      current_ = index;
      moved = true;
      goTo(elements_[static_cast<size_t>(index)].Data);
    }
  } catch (...) {
  }
  Processing = false;
  return moved;
}

std::vector<int> TNavigationHistory::MenuIndexes() const {
  std::vector<int> out;
  // Example: current 3 of 5 places gives 4, 3, 2, 1, 0.
  for (int i = current_ + kMenuSide; i >= current_ - kMenuSide; --i)
    if (i >= 0 && i < Count()) out.push_back(i);
  return out;
}

void TNavigationHistory::Recaption(const std::function<std::string(TNavData)>& caption) {
  if (!caption) return;
  for (TNavElement& e : elements_) e.Caption = caption(e.Data);
}

TNavTexts NavigationTexts(const TNavigationHistory& history, const std::string& upCaption) {
  TNavTexts t;
  const int current = history.Current();
  const TNavElements& e = history.Elements();
  // Back names the previous place through Menu entry 42 and uses the plain entry 41 at the first
  // place or with an empty history. Forward does the same with 44 and 43.
  t.Back = current < 1 ? lang::Menu[41] : FormatLanguageText(lang::Menu[42], {e[static_cast<size_t>(current - 1)].Caption});
  t.Forward = current >= 0 && current + 1 < history.Count()
                  ? FormatLanguageText(lang::Menu[44], {e[static_cast<size_t>(current + 1)].Caption})
                  : lang::Menu[43];
  auto trimmed = [](const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
  };
  // A caption of only blanks counts as no parent; a non-blank caption is passed on untrimmed.
  t.Up = trimmed(upCaption).empty() ? lang::Menu[46] : FormatLanguageText(lang::Menu[47], {upCaption});
  return t;
}

std::string NavigationHint(const std::string& text, const std::string& shortcut) {
  return shortcut.empty() ? text : FormatLanguageText("%s (%s)", {text, shortcut});
}

bool TPopupReopenGuard::CanOpen() const {
  if (!lastPopupSelf_) return true;
  const int64_t now = nowMs_ ? nowMs_() : 0;
  // Strictly more than kGuardMs must have passed: after a close at 1000, a check at 1100 fails and
  // one at 1101 passes. Without a clock, now is 0.
  return now - closedAtMs_ > kGuardMs;
}
