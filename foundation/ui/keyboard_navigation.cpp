/*
 * Type-ahead search and arrow-key decisions for lists, kept free of widgets. Captions, groups and
 * neighbours come in as callbacks, and the navigation record carries the typed text and the time
 * of the last key between calls.
 */
#include "foundation/ui/keyboard_navigation.h"

#include <Qt>

void InitKeyboardNavigation(TKeyboardNavigation& navigation) {
  navigation.LastAction = 0;
  navigation.HasLastAction = false;
}

void KeyboardNavigationKeyDown(int key, TKeyboardNavigation& navigation) {
  if (key != Qt::Key_Escape) return;
  navigation.Name.clear();
  InitKeyboardNavigation(navigation);
}

int KeyboardNavigationKeyPress(QChar character, TKeyboardNavigation& navigation, int count, int focused,
                               const std::function<QString(int)>& caption, int64_t nowMs) {
  if (count <= 0 || !caption) return -1;
  const QString ch = QString(character).toLower();
  // Retyping the same single character leaves Name unchanged, so repeated presses cycle through
  // matches. Another character within the pause extends Name, and after the pause it starts a new
  // one.
  if (navigation.Name != ch) {
    if (!navigation.HasLastAction || nowMs - navigation.LastAction >= kTypeAheadPauseMs)
      navigation.Name = ch;
    else
      navigation.Name += ch;
  }
  navigation.LastAction = nowMs;
  navigation.HasLastAction = true;

  const QString& name = navigation.Name;
  auto matches = [&](int item) { return caption(item).left(name.size()).toLower() == name; };
  auto search = [&](int first, int last) {
    if (first < 0 || last < 0 || first >= count || last >= count) return -1;
    for (int i = first; i <= last; ++i)
      if (matches(i)) return i;
    return -1;
  };
  if (focused < 0 || focused >= count) return search(0, count - 1);
  int found = -1;
  // A single character searches from the item after the focus, and a longer prefix from the
  // focused item itself, so the focus stays put while it still matches. E.g. with captions Apple,
  // Avocado and Banana and Apple focused, "a" moves to Avocado, and "a" again wraps to Apple.
  if (name.size() == 1) {
    found = search(focused + 1, count - 1);
    if (found < 0) found = search(0, focused);
  } else {
    found = search(focused, count - 1);
    if (found < 0) found = search(0, focused - 1);
  }
  return found;
}

TArrowDecision ListViewArrowKeyDown(int viewStyle, int key, bool shift, bool ctrl, bool alt, int count,
                                    int focused, const std::function<int(int)>& before,
                                    const std::function<int(int)>& after) {
  TArrowDecision decision;
  if (alt || viewStyle == 1 || viewStyle == 3 || count <= 0 || (key != Qt::Key_Left && key != Qt::Key_Right))
    return decision;
  // Handled is set before the neighbour is checked, so an edge item still claims the key without a
  // new target.
  decision.Handled = true;
  if (focused >= 0 && focused < count) {
    const int target = key == Qt::Key_Left ? (before ? before(focused) : focused - 1)
                                           : (after ? after(focused) : focused + 1);
    if (target < 0 || target >= count) return decision;
    decision.Target = target;
    decision.ClearSelection = !shift && !ctrl;
  } else {
    decision.Target = 0;
  }
  decision.SelectTarget = !ctrl;
  return decision;
}

int ItemBeforeInGroup(int item, int count, bool groupView, const std::function<int(int)>& groupOf) {
  if (item <= 0 || item >= count) return -1;
  const int group = groupOf ? groupOf(item) : -1;
  // Outside group view, or for an item without a group, the answer is the plain previous index.
  if (!groupView || group < 0) return item - 1;
  for (int i = item - 1; i >= 0; --i)
    if (groupOf(i) == group) return i;
  return -1;
}

int ItemAfterInGroup(int item, int count, const std::function<int(int)>& groupOf) {
  if (item < 0 || item >= count - 1) return -1;
  const int group = groupOf ? groupOf(item) : -1;
  if (group < 0) return item + 1;
  for (int i = item + 1; i < count; ++i)
    if (groupOf(i) == group) return i;
  return -1;
}
