/*
 * Turns integers, byte counts, elapsed seconds and day-count date-times into text, reading
 * separators, names and formats from gSettings and unit words from gUnitWords on every call.
 * Numbers go through FormatFixed, which takes the significant digits from a %e rendering, rounds
 * them digit by digit and groups them with the current separators. The size formatters choose a
 * 1024-based unit and format the quotient. Dates are split into civil parts by DecodeDateTime,
 * then AppendFormatted walks the format string in runs of equal letters, recursing into the
 * settings' own formats. FormatSettingsForLocale builds a settings value from a locale's langinfo
 * data by translating its strftime patterns into this format language, and nothing changes until
 * SetFormatSettings installs it. Most text-returning entry points catch any exception and return
 * an empty string.
 */
#include "foundation/format.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The settings every formatter reads; they hold the TFormatSettings defaults until
// SetFormatSettings copies a new set over them.
TFormatSettings gSettings;
// Indexed by unit, 0 for bytes up to 4 for terabytes; the size and byte formatters look words up
// here, and SetSizeUnitWords overwrites them.
std::array<std::string, 5> gUnitWords = {"bytes", "KB", "MB", "GB", "TB"};

// 1024 is a double because it only divides; the two powers of two stay integers because they are
// compared with the exact unsigned byte count.
constexpr double kKiB = 1024.0;
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

// Decimal digits of |value| rounded to `precision` significant digits, then to `decimals` decimals
// (halves away from zero), written with the current separators.
std::string FormatFixed(double value, int precision, int decimals) {
  // NaN and infinities give an empty string, which the callers pass on unchanged.
  if (!std::isfinite(value)) return {};
  // Precision is clamped to 1..18 and decimals to 0..18, so the %e text needs at most about 24
  // characters and fits buf.
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;
  // signbit also catches -0.0, but the minus is written only when a kept digit is nonzero, so
  // -0.004 at two decimals prints as 0.00.
  const bool negative = std::signbit(value);
  char buf[64];
  // The %e text already holds exactly `precision` significant digits: 1234.5 with precision 3
  // gives "1.23e+03".
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, std::fabs(value));
  // buf: d.ddddde[+-]xx
  std::string mantissa;
  const char* p = buf;
  // Collect the digits before 'e', skipping the decimal point: "1.23e+03" gives "123" and then
  // exponent 3.
  for (; *p != 'e' && *p != '\0'; ++p)
    if (*p >= '0' && *p <= '9') mantissa += *p;
  const int exponent = (*p == 'e') ? std::atoi(p + 1) : 0;
  // Digit k of the mantissa has weight 10^(exponent - k); keep the weights down to 10^-decimals in
  // `units` (most significant first) and round on the next one.
  const int intDigits = exponent + 1;
  // One slot per kept digit, with at least one integer digit: 0.0456 at 2 decimals has exponent
  // -2, so three slots for 0.00, highest 0 and lowest -2.
  std::vector<int> units(static_cast<std::size_t>(std::max(intDigits, 1) + decimals), 0);
  const int lowest = -decimals;  // weight of the last kept digit
  const int highest = std::max(intDigits, 1) - 1;
  bool roundUp = false;
  // Continuing 0.0456: digit 4 (weight -2) lands in the last slot, digit 5 (weight -3) is the
  // first dropped one and sets roundUp; digits below it are not looked at.
  for (std::size_t k = 0; k < mantissa.size(); ++k) {
    const int weight = exponent - static_cast<int>(k);
    const int d = mantissa[k] - '0';
    if (weight >= lowest) {
      if (weight <= highest) units[static_cast<std::size_t>(highest - weight)] = d;
    } else if (weight == lowest - 1) {
      roundUp = d >= 5;
    }
  }
  // The carry runs leftwards turning 9s into 0; 0.0456 ends as 0.05, and 9.996 at 2 decimals turns
  // every slot to 0 and gains a leading 1, giving 10.00.
  if (roundUp) {
    int i = static_cast<int>(units.size()) - 1;
    for (; i >= 0; --i) {
      if (units[static_cast<std::size_t>(i)] == 9) {
        units[static_cast<std::size_t>(i)] = 0;
      } else {
        ++units[static_cast<std::size_t>(i)];
        break;
      }
    }
    if (i < 0) units.insert(units.begin(), 1);
  }
  // At least one, so values below 1 still print a leading 0.
  const std::size_t intCount = units.size() - static_cast<std::size_t>(decimals);
  std::string intText;
  for (std::size_t i = 0; i < intCount; ++i) {
    // A separator goes before each digit whose distance from the end is a multiple of three: seven
    // digits get one before the 2nd and 5th, as in 1,234,567.
    if (i > 0 && (intCount - i) % 3 == 0) intText += gSettings.thousandSeparator;
    intText += static_cast<char>('0' + units[i]);
  }
  std::string fracText;
  for (std::size_t i = intCount; i < units.size(); ++i) fracText += static_cast<char>('0' + units[i]);
  // A result that rounds to all zeros never shows a minus sign.
  bool allZero = true;
  for (int d : units) allZero = allZero && d == 0;
  std::string out = (negative && !allZero) ? "-" : "";
  out += intText;
  if (decimals > 0) out += gSettings.decimalSeparator + fracText;
  return out;
}

// Eighteen significant digits and no decimals: whole values below 10^18 keep every digit of their
// double, and fractions round half away from zero.
std::string FormatWhole(double value) { return FormatFixed(value, 18, 0); }

// Negation happens in unsigned arithmetic, so INT64_MIN gives 2^63 without signed overflow.
uint64_t Magnitude(int64_t v) { return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// No bounds check; the callers here pass only 0 to 4.
std::string Words(int unit) { return gUnitWords[static_cast<std::size_t>(unit)]; }

// --- dates -------------------------------------------------------------------------------------------

constexpr double kMinDateTime = -693593.0;  // 1 January 0001
constexpr double kMaxDateTime = 2958466.0;  // 1 January 10000

// Days since 1 January 1970 <-> civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months 13 and 14 of the year before, so the leap day is the last
  // day of the counted year.
  y -= m <= 2;
  // Floor division into 400-year eras, also for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March; (153*n+2)/5 gives the days before month n of that year,
  // 0 for March and 31 for April.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era holds 146097 days; the constant makes 1 January 1970 day 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // Inverse of DaysFromCivil: shift into the same March-based eras, then peel off era, year of
  // era, day of year and month.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Leap days within the era are removed before dividing by 365, so the last day of a leap year
  // stays in its year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Months 1 and 2 belong to the next calendar year of the March-based count.
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// ASCII only, so letters outside it pass unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Case-insensitive prefix test at `at`; false when s ends before `what` does.
bool StartsNoCase(const std::string& s, std::size_t at, const char* what) {
  for (std::size_t k = 0; what[k] != '\0'; ++k)
    if (at + k >= s.size() || Upper(s[at + k]) != Upper(what[k])) return false;
  return true;
}

// True when an am/pm, a/p or ampm marker appears outside quoted text; each format string, nested
// ones included, decides for itself whether its hours use 12-hour form.
bool HasAmPm(const std::string& f) {
  char quote = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (quote) {
      if (f[i] == quote) quote = 0;
      continue;
    }
    if (f[i] == '"' || f[i] == '\'') quote = f[i];
    else if (StartsNoCase(f, i, "am/pm") || StartsNoCase(f, i, "a/p") || StartsNoCase(f, i, "ampm")) return true;
  }
  return false;
}

// At least two digits: 5 gives "05", 123 stays "123".
std::string Two(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// Reads the format as runs of one letter in either case; the run length picks the form, and names
// and separators come from gSettings.
void AppendFormatted(std::string& out, const std::string& f, const TDateTimeParts& t, bool hasTime, int depth) {
  if (depth > 3) return;  // a format that names itself (through c, ddddd or t) ends here
  const TFormatSettings& s = gSettings;
  const bool twelve = HasAmPm(f);
  // The last letter token other than A, so m right after an hour run means minutes: in "hh:mm" the
  // colon keeps 'H', while in "hh dd mm" the d run makes m the month.
  char lastToken = 0;
  std::size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    // Quoted text is copied without its quotes; an unclosed quote runs to the end of the format.
    if (c == '"' || c == '\'') {
      const std::size_t end = f.find(c, i + 1);
      out += f.substr(i + 1, (end == std::string::npos ? f.size() : end) - i - 1);
      i = end == std::string::npos ? f.size() : end + 1;
      continue;
    }
    const char u = Upper(c);
    std::size_t count = 1;
    while (i + count < f.size() && Upper(f[i + count]) == u) ++count;
    switch (u) {
      // c takes one letter at a time, so "cc" writes the date-time twice; the time part follows
      // only when the value has a time of day.
      case 'C':
        count = 1;
        AppendFormatted(out, s.shortDateFormat, t, hasTime, depth + 1);
        if (hasTime) {
          out += ' ';
          AppendFormatted(out, s.longTimeFormat, t, hasTime, depth + 1);
        }
        break;
      case 'D':
        // d, dd, ddd and dddd give the number, padded number, short and long day name; ddddd is
        // the short date format and six or more d the long one.
        if (count == 1) out += std::to_string(t.day);
        else if (count == 2) out += Two(t.day);
        else if (count == 3) out += s.shortDayNames[static_cast<std::size_t>(t.dayOfWeek)];
        else if (count == 4) out += s.longDayNames[static_cast<std::size_t>(t.dayOfWeek)];
        else if (count == 5) AppendFormatted(out, s.shortDateFormat, t, hasTime, depth + 1);
        else AppendFormatted(out, s.longDateFormat, t, hasTime, depth + 1);
        break;
      // One or two y write the year modulo 100 padded to two digits (2024 gives 24, year 5 gives
      // 05); three or more write four digits.
      case 'Y': {
        char b[16];
        if (count <= 2) std::snprintf(b, sizeof b, "%02d", t.year % 100);
        else std::snprintf(b, sizeof b, "%04d", t.year);
        out += b;
        break;
      }
      case 'M':
        // After an hour only two letters are taken; in "hh:mmm" the third m starts a new token,
        // which follows an M and so prints the month number.
        if (lastToken == 'H') {
          out += count == 1 ? std::to_string(t.minute) : Two(t.minute);
          if (count > 2) count = 2;
        } else if (count == 1) out += std::to_string(t.month);
        else if (count == 2) out += Two(t.month);
        else if (count == 3) out += s.shortMonthNames[static_cast<std::size_t>(t.month - 1)];
        else out += s.longMonthNames[static_cast<std::size_t>(t.month - 1)];
        break;
      case 'H': {
        int h = t.hour;
        // 0 and 12 become 12, 13 becomes 1.
        if (twelve) h = h % 12 == 0 ? 12 : h % 12;
        out += count == 1 ? std::to_string(h) : Two(h);
        break;
      }
      case 'N': out += count == 1 ? std::to_string(t.minute) : Two(t.minute); break;
      case 'S': out += count == 1 ? std::to_string(t.second) : Two(t.second); break;
      case 'Z': {
        char b[16];
        // z and zz write milliseconds unpadded, zzz or more pad them to three digits.
        std::snprintf(b, sizeof b, count >= 3 ? "%03d" : "%d", t.millisecond);
        out += b;
        break;
      }
      case 'T':
        // t gives the short time format, tt or more the long one.
        AppendFormatted(out, count == 1 ? s.shortTimeFormat : s.longTimeFormat, t, hasTime, depth + 1);
        break;
      case 'A':
        // The marker's own letters are copied, so "AM/PM" at 15:00 writes PM and "am/pm" writes
        // pm; a/p copies one letter the same way.
        if (StartsNoCase(f, i, "am/pm")) {
          out += t.hour < 12 ? f.substr(i, 2) : f.substr(i + 3, 2);
          count = 5;
        } else if (StartsNoCase(f, i, "a/p")) {
          out += t.hour < 12 ? f.substr(i, 1) : f.substr(i + 2, 1);
          count = 3;
        } else if (StartsNoCase(f, i, "ampm")) {
          // ampm writes the settings' AM or PM string instead.
          out += t.hour < 12 ? s.timeAMString : s.timePMString;
          count = 4;
        } else {
          // An a that starts no marker is plain text.
          out += c;
          count = 1;
        }
        break;
      case '/': out += s.dateSeparator; count = 1; break;
      case ':': out += s.timeSeparator; count = 1; break;
      default:
        out += c;
        count = 1;
        break;
    }
    // Am/pm markers leave lastToken alone, so an hour before them still makes a following m mean
    // minutes.
    if (u >= 'A' && u <= 'Z' && u != 'A') lastToken = u;
    i += count;
  }
}

// strftime-style locale formats -> our format language.
std::string FromStrftime(const std::string& f, bool* twelveHour) {
  std::string out;
  for (std::size_t i = 0; i < f.size(); ++i) {
    // Letters and quote characters are quoted so they are not read as tokens: a letter is wrapped
    // in double quotes, a double quote in single quotes; other characters and a final lone % are
    // copied.
    if (f[i] != '%' || i + 1 >= f.size()) {
      const char c = f[i];
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '"' || c == '\'') {
        out += c == '"' ? "'\"'" : std::string("\"") + c + "\"";
      } else {
        out += c;
      }
      continue;
    }
    // Flags and the E and O modifiers are skipped, so %-d, %Ey and %Od map like %d, %y and %d.
    char k = f[++i];
    while ((k == '-' || k == '_' || k == '0' || k == '^' || k == '#' || k == 'E' || k == 'O') && i + 1 < f.size())
      k = f[++i];
    switch (k) {
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += "mm"; break;
      case 'y': out += "yy"; break;
      case 'Y': out += "yyyy"; break;
      // The century has no token and is dropped, as are unknown conversions such as %Z.
      case 'C': break;
      case 'b': case 'h': out += "mmm"; break;
      case 'B': out += "mmmm"; break;
      case 'a': out += "ddd"; break;
      case 'A': out += "dddd"; break;
      case 'H': out += "hh"; break;
      case 'k': out += "h"; break;
      // %I, %l, %p, %P and %r also report 12-hour time through twelveHour when it is given.
      case 'I': out += "hh"; if (twelveHour) *twelveHour = true; break;
      case 'l': out += "h"; if (twelveHour) *twelveHour = true; break;
      case 'M': out += "nn"; break;
      case 'S': out += "ss"; break;
      case 'p': case 'P': out += "ampm"; if (twelveHour) *twelveHour = true; break;
      case 'T': out += "hh:nn:ss"; break;
      case 'R': out += "hh:nn"; break;
      case 'r': out += "hh:nn:ss ampm"; if (twelveHour) *twelveHour = true; break;
      case 'D': out += "mm/dd/yy"; break;
      case 'F': out += "yyyy-mm-dd"; break;
      // %n and %t become a space; %% stays a single %.
      case 'n': case 't': out += ' '; break;
      case '%': out += '%'; break;
      default: break;
    }
  }
  return out;
}

// The time format without its seconds (and the separator before them).
std::string WithoutSeconds(std::string f) {
  // Only the first of %S, %T and %r that is found is changed.
  for (const char* sec : {"%S", "%T", "%r"}) {
    const std::size_t at = f.find(sec);
    if (at == std::string::npos) continue;
    // Composite forms are rewritten to their seconds-free equivalents.
    if (sec[1] == 'T') return f.replace(at, 2, "%H:%M");
    if (sec[1] == 'r') return f.replace(at, 2, "%I:%M %p");
    // Walk back from %S to the end of a %M so the separator before the seconds goes too:
    // "%H:%M:%S" becomes "%H:%M"; when a % comes first only %S itself is removed.
    std::size_t from = at;
    while (from > 0 && f[from - 1] != 'M' && f[from - 1] != '%') --from;
    if (from > 0 && f[from - 1] == 'M') return f.erase(from, at + 2 - from);
    return f.erase(at, 2);
  }
  return f;
}

}  // namespace

TFormatSettings FormatSettingsForLocale(const std::string& localeName) {
  TFormatSettings s;
  // A name newlocale rejects gives the defaults.
  locale_t loc = newlocale(LC_ALL_MASK, localeName.c_str(), static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return s;
  // Any exception while copying the strings resets to the defaults; the locale is freed in either
  // case.
  try {
    const std::string radix = nl_langinfo_l(RADIXCHAR, loc);
    const std::string thousands = nl_langinfo_l(THOUSEP, loc);
    if (!radix.empty()) s.decimalSeparator = radix;
    // A locale with decimal "," and no thousands separator gets ".".
    s.thousandSeparator = !thousands.empty() ? thousands : (s.decimalSeparator == "," ? "." : ",");
    bool twelve = false;
    const std::string dateFmt = nl_langinfo_l(D_FMT, loc);
    const std::string timeFmt = nl_langinfo_l(T_FMT, loc);
    if (!dateFmt.empty()) s.shortDateFormat = FromStrftime(dateFmt, nullptr);
    if (!timeFmt.empty()) {
      // The short time is the same format with its seconds removed.
      s.longTimeFormat = FromStrftime(timeFmt, &twelve);
      s.shortTimeFormat = FromStrftime(WithoutSeconds(timeFmt), nullptr);
    }
    // The long date: day name, day, month name and year in the order of the short date.
    const std::size_t d = dateFmt.find_first_of("de"), m = dateFmt.find_first_of("mbB");
    s.longDateFormat = (d != std::string::npos && m != std::string::npos && d < m) ? "dddd, d mmmm yyyy"
                                                                                  : "dddd, mmmm d, yyyy";
    const std::string am = nl_langinfo_l(AM_STR, loc), pm = nl_langinfo_l(PM_STR, loc);
    if (!am.empty()) s.timeAMString = am;
    if (!pm.empty()) s.timePMString = pm;
    // Month and day items are read as consecutive values from ABMON_1, MON_1, ABDAY_1 and DAY_1;
    // DAY_1 is Sunday, matching dayOfWeek 0.
    for (int i = 0; i < 12; ++i) {
      s.shortMonthNames[static_cast<std::size_t>(i)] = nl_langinfo_l(static_cast<nl_item>(ABMON_1 + i), loc);
      s.longMonthNames[static_cast<std::size_t>(i)] = nl_langinfo_l(static_cast<nl_item>(MON_1 + i), loc);
    }
    for (int i = 0; i < 7; ++i) {
      s.shortDayNames[static_cast<std::size_t>(i)] = nl_langinfo_l(static_cast<nl_item>(ABDAY_1 + i), loc);
      s.longDayNames[static_cast<std::size_t>(i)] = nl_langinfo_l(static_cast<nl_item>(DAY_1 + i), loc);
    }
  } catch (...) {
    s = TFormatSettings{};
  }
  freelocale(loc);
  return s;
}

void SetFormatSettings(const TFormatSettings& settings) { gSettings = settings; }
const TFormatSettings& FormatSettings() { return gSettings; }

// Every slot is overwritten, so a word set earlier is not kept where the new entry is empty; the
// English word takes its place.
void SetSizeUnitWords(const std::array<std::string, 5>& words) {
  const std::array<std::string, 5> english = {"bytes", "KB", "MB", "GB", "TB"};
  for (std::size_t i = 0; i < words.size(); ++i) gUnitWords[i] = words[i].empty() ? english[i] : words[i];
}
const std::array<std::string, 5>& SizeUnitWords() { return gUnitWords; }

// The value passes through double, so magnitudes above 2^53 print the nearest double rather than
// the exact integer.
std::string FormatNumber(int64_t value) {
  try {
    return FormatWhole(static_cast<double>(value));
  } catch (...) {
    return {};
  }
}

// Formats with and without decimals: 1.5 gives "1.50", trimmed to "1.5"; 2.0 gives "2.00", trims
// to "2.0" and, still ending in 0, falls back to "2".
std::string FloatToStrTrimmed(double value, int precision, int digits, bool noDecimals) {
  try {
    if (noDecimals) return FormatFixed(value, precision, 0);
    std::string a = FormatFixed(value, precision, digits);
    const std::string b = FormatFixed(value, precision, 0);
    if (a == b) return a;
    // At most digits - 1 zeros are dropped; a final 0 that remains means every decimal was zero.
    for (int k = 1; k < digits && !a.empty() && a.back() == '0'; ++k) a.pop_back();
    return (!a.empty() && a.back() == '0') ? b : a;
  } catch (...) {
    return {};
  }
}

// The sign is dropped: -2048 gives 2 KB.
std::string FormatSize(int64_t bytes, uint8_t mode) {
  try {
    const uint64_t a = Magnitude(bytes);
    if (a < 1024) return std::to_string(a) + " " + Words(0);
    int unit;
    double divisor;
    // The largest unit that keeps the quotient at least 1: 1536 bytes is 1.5 KB, 2 KB rounded (1.5
    // halves to even) and 1 KB truncated.
    if (a < kMiB) unit = 1, divisor = kKiB;
    else if (a < kGiB) unit = 2, divisor = static_cast<double>(kMiB);
    else if (a / 1024 < kGiB) unit = 3, divisor = static_cast<double>(kGiB);
    else unit = 4, divisor = static_cast<double>(kGiB) * kKiB;
    const double q = static_cast<double>(a) / divisor;
    std::string text;
    if (mode == kSizeRounded) text = FormatWhole(std::nearbyint(q));  // halves to even
    else if (mode == kSizeTruncated) text = FormatWhole(std::trunc(q));
    else text = FloatToStrTrimmed(q, 15, 2, false);
    return text + " " + Words(unit);
  } catch (...) {
    return {};
  }
}

// 1536 gives "1.5 KB (1,536 bytes)"; zero takes the shorter "0 bytes".
std::string FormatSizeWithBytes(int64_t bytes) {
  if (bytes == 0) return FormatBytes(0);
  try {
    const uint64_t a = Magnitude(bytes);
    return FormatSize(bytes, kSizeTwoDecimals) + " (" + FormatWhole(static_cast<double>(a)) + " " + Words(0) + ")";
  } catch (...) {
    return {};
  }
}

// Like FormatSize in two-decimal mode, but gigabytes are the largest unit.
std::string FormatDiskSize(int64_t bytes) {
  try {
    const uint64_t a = Magnitude(bytes);
    if (a < 1024) return std::to_string(a) + " " + Words(0);
    if (a < kMiB) return FloatToStrTrimmed(static_cast<double>(a) / kKiB, 15, 2, false) + " " + Words(1);
    if (a < kGiB)
      return FloatToStrTrimmed(static_cast<double>(a) / static_cast<double>(kMiB), 15, 2, false) + " " + Words(2);
    const double q = static_cast<double>(a) / static_cast<double>(kGiB);
    // From 100 GB on the decimals are cut off: 3 TiB writes 3,072 GB.
    const std::string text = q < 100 ? FloatToStrTrimmed(q, 15, 2, false) : FormatWhole(std::trunc(q));
    return text + " " + Words(3);
  } catch (...) {
    return {};
  }
}

// Unlike the size formatters this keeps the sign: -5 gives -5 bytes.
std::string FormatBytes(int64_t bytes) {
  try {
    return FormatNumber(bytes) + " " + Words(0);
  } catch (...) {
    return {};
  }
}

// Hours do not wrap at a day: 90061 seconds gives 25:01:01.
std::string SecondsToTimeStr(int64_t seconds) {
  const auto hours = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(seconds / 3600)));
  const auto minutes = static_cast<int32_t>((seconds % 3600) / 60);
  const auto secs = static_cast<int32_t>(seconds % 60);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d:%.2d:%.2d", hours, minutes, secs);
  return buf;
}

bool DecodeDateTime(TDateTime value, TDateTimeParts& parts) {
  // kMaxDateTime itself is excluded.
  if (!std::isfinite(value) || value < kMinDateTime || value >= kMaxDateTime) return false;
  // The whole days are the date; the fraction, taken without its sign, the time of day.
  int64_t days = static_cast<int64_t>(std::trunc(value));
  // The fraction is rounded to whole milliseconds.
  int64_t ms = std::llround(std::fabs(value - std::trunc(value)) * 86400000.0);
  // A fraction that rounds to a full day moves one day away from zero: 0.9999999999 becomes day 1
  // at 00:00:00.
  if (ms >= 86400000) {
    ms -= 86400000;
    days += value < 0 ? -1 : 1;
  }
  TDateTimeParts p;
  // Subtracting 25569 turns the TDateTime day count into DaysFromCivil's 1970-based one.
  CivilFromDays(days - 25569, p.year, p.month, p.day);
  if (p.year < 1 || p.year > 9999) return false;
  // Day 0 comes out as 6 (Saturday) and day 1 as 0 (Sunday); the + 7 keeps negative remainders
  // positive.
  p.dayOfWeek = static_cast<int>(((days % 7) + 7 + 6) % 7);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  // parts is written only on success.
  parts = p;
  return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       TDateTime& value) {
  // February is listed with 28 days; the leap day is added below.
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  // 2000 is a leap year, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999)
    return false;
  // The 1970-based day count shifted by 25569 to TDateTime's.
  const double days = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + 25569);
  // Fraction of a day: 06:00 is 0.25, so day -1 at 06:00 is stored as -1.25, which DecodeDateTime
  // reads back as day -1 and 0.25.
  const double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / 86400000.0;
  // Before 30 December 1899 the time of day still counts forward, written as a negative fraction.
  value = days < 0 ? days - time : days + time;
  return true;
}

std::string FormatDateTime(const std::string& format, TDateTime value) {
  try {
    TDateTimeParts parts;
    if (!DecodeDateTime(value, parts)) return {};
    // Exactly midnight counts as no time, so c then writes only the date.
    const bool hasTime = parts.hour != 0 || parts.minute != 0 || parts.second != 0 || parts.millisecond != 0;
    std::string out;
    AppendFormatted(out, format, parts, hasTime, 0);
    return out;
  } catch (...) {
    return {};
  }
}

std::string FormatFileDateTime(TDateTime value, const std::string& format) {
  // Zero is blank before any decoding.
  if (value == 0) return {};
  TDateTimeParts parts;
  if (!DecodeDateTime(value, parts)) return {};
  if (parts.year == 1980 && parts.month == 1 && parts.day == 1) return {};
  const std::string text = FormatDateTime(format, value);
  // Bytes up to 32, control characters included, are trimmed from both ends.
  std::size_t from = 0, to = text.size();
  while (from < to && static_cast<unsigned char>(text[from]) <= 32) ++from;
  while (to > from && static_cast<unsigned char>(text[to - 1]) <= 32) --to;
  return text.substr(from, to - from);
}
