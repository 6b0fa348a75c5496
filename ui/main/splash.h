#pragma once
// The splash window: shown by the start-up before the settings load, freed by the main window's first
// show once it has been up for at least kSplashMinimumMs.
#include <cstdint>

class QWidget;

inline constexpr int64_t kSplashMinimumMs = 1000;

// Creates, shows and paints the splash at once and records the time it appeared.
void ShowSplash();
// The splash window, nullptr once freed (or never shown).
QWidget* SplashWindow();
// Milliseconds still to wait before the splash may go; 0 when there is none or its time is up.
int64_t SplashRemainingMs();
// Frees the splash window; nothing when there is none.
void CloseSplash();
