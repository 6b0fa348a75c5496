#pragma once
// Conversions of the engine's date-time values (TDateTime: days since 1899-12-30 in local time, the
// fraction being the time of day; 0 = no time) to and from Unix time.
#include <cstdint>
#include <optional>

#include "engine/core/drive_model.h"
#include "foundation/text.h"

// The current local date and time.
TDateTime NowAsDateTime();
// A UTC Unix time (seconds, with fraction) as a local date-time.
TDateTime UnixToDateTime(double unixSeconds);
// A local date-time as UTC Unix seconds; nothing for 0 (no time) and for values outside years 1601..9999.
// A pass over many values may hand in its cache of the zone's offsets (see TLocalTimeCache).
std::optional<double> DateTimeToUnix(TDateTime value, TLocalTimeCache* cache = nullptr);
