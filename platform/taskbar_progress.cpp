/*
 * Keeps the launcher entry's progress and passes each real change to the installed sender. The
 * state and value setters both build the next look from the current one, and repeats are skipped.
 */
#include "platform/taskbar_progress.h"

#include <algorithm>

void TTaskbarProgress::Changed(const TLauncherEntryProgress& next) {
  if (next == current_) return;
  current_ = next;
  if (!Send) return;
  try {
    Send(current_);
  } catch (...) {
  }
}

void TTaskbarProgress::SetState(uint8_t state) {
  TLauncherEntryProgress next = current_;
  next.Visible = state != tpsNone;
  if (!next.Visible) next.Progress = 0;
  Changed(next);
}

void TTaskbarProgress::SetValue(int value) {
  TLauncherEntryProgress next = current_;
  // For example, 150 is clamped to 100 and gives 1.0, while 37 gives 0.37.
  next.Progress = std::clamp(value, 0, 100) / 100.0;
  Changed(next);
}

TTaskbarProgress& TaskbarProgress() {
  static TTaskbarProgress progress;
  return progress;
}
