#pragma once
// Number, size, elapsed-time and date formatting. Every window writes numbers through these routines so
// that one value reads the same everywhere. The locale's separators and date/time formats are read once
// at start-up (FormatSettingsForLocale + SetFormatSettings) and can be injected by tests.
#include <array>
#include <cstdint>
#include <string>

#include "foundation/text.h"

struct TFormatSettings {
  std::string thousandSeparator = ",";
  std::string decimalSeparator = ".";
  std::string dateSeparator = "/";  // what "/" in a date format writes
  std::string timeSeparator = ":";  // what ":" in a time format writes
  // Formats in the usual date-time format language (d, dd, ddd, dddd, m, mm, mmm, mmmm, yy, yyyy, h, hh,
  // n, nn, s, ss, z, zzz, am/pm, a/p, ampm, "quoted" and 'quoted' text; c, ddddd, dddddd, t, tt expand
  // to the formats below).
  std::string shortDateFormat = "mm/dd/yyyy";
  std::string longDateFormat = "dddd, mmmm d, yyyy";
  std::string shortTimeFormat = "hh:nn";
  std::string longTimeFormat = "hh:nn:ss";
  std::string timeAMString = "AM";
  std::string timePMString = "PM";
  std::array<std::string, 12> shortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> longMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};
  std::array<std::string, 7> shortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> longDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
};

// Settings of the named locale ("" = the one the environment selects). A locale that cannot be loaded
// gives the defaults above. A locale without a thousands separator gets "," (or "." where "," is its
// decimal separator) so that large counts stay readable.
TFormatSettings FormatSettingsForLocale(const std::string& localeName);
void SetFormatSettings(const TFormatSettings& settings);
const TFormatSettings& FormatSettings();

// The words for bytes, kilobytes, megabytes, gigabytes and terabytes (entries 0..4 of the language section
// e_General, handed over when a language is loaded). An empty word keeps the English one.
void SetSizeUnitWords(const std::array<std::string, 5>& words);
const std::array<std::string, 5>& SizeUnitWords();

std::string FormatNumber(int64_t value);
// `digits` decimals with trailing zeros dropped (all of them when every decimal is zero), after rounding
// to `precision` significant digits; with `noDecimals` the rounded whole number.
std::string FloatToStrTrimmed(double value, int precision, int digits, bool noDecimals);
// Rounding modes of FormatSize.
constexpr uint8_t kSizeTwoDecimals = 0, kSizeRounded = 1, kSizeTruncated = 2;
std::string FormatSize(int64_t bytes, uint8_t mode = kSizeTwoDecimals);
std::string FormatSizeWithBytes(int64_t bytes);
std::string FormatDiskSize(int64_t bytes);
std::string FormatBytes(int64_t bytes);
std::string SecondsToTimeStr(int64_t seconds);

// Parts of a date-time; false when the value is outside years 1..9999 or not a number.
struct TDateTimeParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  int dayOfWeek = 0;  // 0 = Sunday
};
bool DecodeDateTime(TDateTime value, TDateTimeParts& parts);
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       TDateTime& value);

// `value` written with `format` in the current settings; empty when there is no usable date.
std::string FormatDateTime(const std::string& format, TDateTime value);
// As FormatDateTime without the blanks around it, and empty for 0 and for any time on 1 January 1980
// (the zero date of FAT and of many cameras).
std::string FormatFileDateTime(TDateTime value, const std::string& format);
