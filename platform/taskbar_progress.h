#pragma once
// The progress shown on the program's launcher entry (the taskbar button of the desktop): its state and
// value as the program sets them, turned into what the desktop's launcher-entry signal carries. Sending
// is left to a sender installed at start-up; without one nothing is sent.
#include <cstdint>
#include <functional>

// Taskbar progress states.
inline constexpr uint8_t tpsNone = 0, tpsIndeterminate = 1, tpsNormal = 2, tpsError = 3, tpsPaused = 4;

// What the launcher entry shows: whether a bar is drawn and its fraction (0 to 1).
struct TLauncherEntryProgress {
  bool Visible = false;
  double Progress = 0;
  bool operator==(const TLauncherEntryProgress&) const = default;
};

class TTaskbarProgress {
 public:
  // Every state but none shows the bar (the launcher entry knows no colours for error or pause).
  void SetState(uint8_t state);
  // 0 to 100, held within that range.
  void SetValue(int value);
  const TLauncherEntryProgress& Current() const { return current_; }

  // Gets the entry's new look whenever it changes.
  std::function<void(const TLauncherEntryProgress&)> Send;

 private:
  void Changed(const TLauncherEntryProgress& next);
  TLauncherEntryProgress current_;
};

TTaskbarProgress& TaskbarProgress();
