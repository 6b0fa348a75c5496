#pragma once
// The main window's handlers and commands end quietly when a step throws: what ran before stays done, and
// nothing reaches the user but the messages the commands show themselves.
#include <utility>

template <typename F>
void Guarded(F&& step) {
  try {
    std::forward<F>(step)();
  } catch (...) {
  }
}
