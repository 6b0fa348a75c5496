#pragma once
// The estimate of the time an analysis still needs, shared by the status bar and the wizard's progress
// page: a plain linear extrapolation from the average rate since the start (paused spans left out by the
// caller), without smoothing.
#include <algorithm>
#include <cstdint>

// Below this fraction done no estimate is made: the first moments say nothing about the rate.
inline constexpr double kMinEstimatePosition = 0.001;

// Whole seconds still to go after `elapsedMs` at `position` (0 to 1); -1 while no estimate can be made.
inline int64_t RemainingSeconds(double elapsedMs, double position) {
  if (!(position >= kMinEstimatePosition)) return -1;
  if (elapsedMs < 0) elapsedMs = -elapsedMs;
  const double remaining = (elapsedMs / position - elapsedMs) / 1000.0;
  if (!(remaining > 0)) return 0;
  if (remaining > 9.0e15) return INT64_C(9000000000000000);
  return static_cast<int64_t>(remaining);
}

// When to refresh the estimate next: one second per 100 seconds still to go, at least 1 and at most 5.
inline int EstimateIntervalMs(int64_t remainingSeconds) {
  const int64_t steps = std::clamp<int64_t>(remainingSeconds / 100, 1, 5);
  return static_cast<int>(steps * 1000);
}

// A progress report held within 0 and 1 (NaN counts as 0).
inline double ClampProgress(double position) {
  if (!(position > 0)) return 0;
  return position >= 1 ? 1 : position;
}
