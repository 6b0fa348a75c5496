#pragma once
// Keyboard navigation of the owner-drawn list views: type-ahead search that selects the next item whose
// caption begins with the typed letters, and Left/Right movement that stays inside the focused item's
// group. The decisions are plain functions over the list's count, focus and captions; the clock is the
// caller's, so tests can script it.
#include <QString>
#include <cstdint>
#include <functional>

struct TKeyboardNavigation {
  QString Name;             // the search text typed so far, lower case
  int64_t LastAction = 0;   // milliseconds of the clock at the last key that went into Name
  bool HasLastAction = false;
};

inline constexpr int kTypeAheadPauseMs = 1000;

void InitKeyboardNavigation(TKeyboardNavigation& navigation);
// Escape empties the search text and forgets the last key.
void KeyboardNavigationKeyDown(int key, TKeyboardNavigation& navigation);
// A typed character at `nowMs`: updates the search text and returns the item to select and focus, or -1
// when nothing matches (the caller then leaves the selection and the character alone). `caption` gives
// an item's caption; `focused` is -1 without a focused item.
int KeyboardNavigationKeyPress(QChar character, TKeyboardNavigation& navigation, int count, int focused,
                               const std::function<QString(int)>& caption, int64_t nowMs);

// Left/Right in the icon-like styles. `before`/`after` give the neighbour of an item inside its group
// (-1 for none).
struct TArrowDecision {
  bool Handled = false;         // false: the key goes to the control unchanged
  int Target = -1;              // the item to focus; -1 with Handled: the key is consumed, nothing moves
  bool ClearSelection = false;  // deselect the focused item and clear the selection first
  bool SelectTarget = false;
};
TArrowDecision ListViewArrowKeyDown(int viewStyle, int key, bool shift, bool ctrl, bool alt, int count,
                                    int focused, const std::function<int(int)>& before,
                                    const std::function<int(int)>& after);

// Neighbours inside a group when items name their group through `groupOf` (-1: no group): the nearest
// item of the same group below or above. Without groups (or for an item of none) the plain neighbour.
int ItemBeforeInGroup(int item, int count, bool groupView, const std::function<int(int)>& groupOf);
int ItemAfterInGroup(int item, int count, const std::function<int(int)>& groupOf);
