#include "engine/core/datetime.h"

#include <cmath>
#include <ctime>

namespace {
// Seconds from 1899-12-30 to 1970-01-01.
constexpr double kEpochShift = 25569.0 * 86400.0;
// 1601-01-01 and 9999-12-31 as date-time values.
constexpr double kFirstDay = -109205.0;
constexpr double kLastDay = 2958466.0;

// Offset of local time from UTC at a UTC instant, in seconds.
long LocalOffsetAt(time_t utc, TLocalTimeCache* cache = nullptr) {
  if (cache != nullptr) {
    long offset = 0;
    return cache->Offset(utc, offset) ? offset : 0;
  }
  std::tm local{};
  if (!localtime_r(&utc, &local)) return 0;
  return local.tm_gmtoff;
}
}  // namespace

TDateTime NowAsDateTime() {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  return UnixToDateTime(static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9);
}

TDateTime UnixToDateTime(double unixSeconds) {
  if (!std::isfinite(unixSeconds)) return 0;
  double local = unixSeconds + static_cast<double>(LocalOffsetAt(static_cast<time_t>(std::floor(unixSeconds))));
  return (local + kEpochShift) / 86400.0;
}

std::optional<double> DateTimeToUnix(TDateTime value, TLocalTimeCache* cache) {
  if (value == 0 || !std::isfinite(value) || value < kFirstDay || value >= kLastDay) return std::nullopt;
  double local = value * 86400.0 - kEpochShift;
  // The offset depends on the instant; take it at the local time read as UTC, then correct once.
  time_t guess = static_cast<time_t>(std::floor(local));
  double utc = local - static_cast<double>(LocalOffsetAt(guess, cache));
  utc = local - static_cast<double>(LocalOffsetAt(static_cast<time_t>(std::floor(utc)), cache));
  return utc;
}
