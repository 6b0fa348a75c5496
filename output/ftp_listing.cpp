/*
 * Turns untrusted FTP server text into checked values: listing lines in the Unix, MS-DOS and
 * AS/400 styles, ftp URLs, host-and-port text, and the EPSV, PASV, PWD and SIZE replies. Every
 * number goes through ParseDecimal, which reports an overflow apart from a non-number, so a
 * listing parser can fail the whole listing rather than skip one line. Listing lines are split
 * into words that keep their start offsets, so the name, which may hold blanks, is cut from the
 * line itself. Each returned entry passes IsUsableFtpName, and text bound for commands is checked
 * with IsSafeFtpArgument.
 */
#include "output/ftp_listing.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "foundation/format.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Strips every byte up to and including the space from both ends, so CR, LF and other control
// bytes go too.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// A word of the line and where it starts, so that the name (which may hold blanks) is taken from the line.
struct TWord {
  std::string_view Text;
  size_t Start = 0;
};

// Stops once maxWords words are found and leaves the rest unsplit; callers then take the tail of
// the line from a word's Start. Runs of blanks and tabs separate words, so no word is empty.
std::vector<TWord> SplitWords(std::string_view line, size_t maxWords) {
  std::vector<TWord> words;
  size_t i = 0;
  while (i < line.size() && words.size() < maxWords) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    words.push_back({line.substr(start, i - start), start});
  }
  return words;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Overflow is kept apart from NotANumber because the listing parsers fail the whole listing on it,
// but only skip the line or search on for the other.
enum class TNumber : uint8_t { Ok, NotANumber, Overflow };

// Decimal digits into a non-negative 64-bit value; more than it holds is an overflow, not a wrap.
TNumber ParseDecimal(std::string_view s, int64_t& value) {
  if (!AllDigits(s)) return TNumber::NotANumber;
  int64_t v = 0;
  for (char c : s) {
    const int d = c - '0';
    // Checked before multiplying, so v * 10 + d never passes INT64_MAX: "9223372036854775807"
    // fits, and "9223372036854775808" is an overflow.
    if (v > (INT64_MAX - d) / 10) return TNumber::Overflow;
    v = v * 10 + d;
  }
  value = v;
  return TNumber::Ok;
}

// Gives -1 for non-digits or more than maxDigits digits, so the callers' range checks reject it;
// the digit cap keeps the int from overflowing.
int SmallNumber(std::string_view s, int maxDigits) {
  if (!AllDigits(s) || s.size() > static_cast<size_t>(maxDigits)) return -1;
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

int MonthOf(std::string_view s) {
  static constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
  // The comparison ignores case, so "Jan", "JAN" and "jan" all give 1; any word not exactly three
  // letters gives 0.
  if (s.size() != 3) return 0;
  for (size_t m = 0; m < kMonths.size(); ++m) {
    bool same = true;
    for (size_t k = 0; k < 3; ++k)
      if (std::tolower(static_cast<unsigned char>(s[k])) != kMonths[m][k]) same = false;
    if (same) return static_cast<int>(m) + 1;
  }
  return 0;
}

// "HH:MM" or "HH:MM:SS"; false when it is neither.
bool ParseClock(std::string_view s, int& hour, int& minute, int& second) {
  // A part that fails SmallNumber becomes -1 and the range check at the end rejects it: "9:05"
  // gives 9, 5 and 0, while "25:00" or "9:5x" fail.
  hour = minute = second = 0;
  const size_t c1 = s.find(':');
  if (c1 == std::string_view::npos) return false;
  hour = SmallNumber(s.substr(0, c1), 2);
  std::string_view rest = s.substr(c1 + 1);
  const size_t c2 = rest.find(':');
  if (c2 != std::string_view::npos) {
    second = SmallNumber(rest.substr(c2 + 1), 2);
    rest = rest.substr(0, c2);
  }
  minute = SmallNumber(rest, 2);
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

TDateTime Encode(int year, int month, int day, int hour, int minute, int second) {
  TDateTime value = 0;
  // An impossible date such as 31 February makes TryEncodeDateTime fail, and 0, the value meaning
  // no date, is returned.
  if (!TryEncodeDateTime(year, month, day, hour, minute, second, 0, value)) return 0;
  return value;
}

// Two-digit years as the DOS and AS/400 listings write them: 70..99 are the 1900s.
int FullYear(int year, size_t digits) {
  if (digits == 4) return year;
  // "20" gives 2020 and "85" gives 1985.
  return year < 70 ? 2000 + year : 1900 + year;
}

TFtpLineResult Finish(std::string_view name, bool folder, int64_t size, TDateTime date, TFtpFileInfo& info) {
  // Entries of all three styles pass here, so no unusable name leaves the parser as an Entry.
  if (!IsUsableFtpName(name)) return TFtpLineResult::Skip;
  info.FileName.assign(name);
  info.IsDirectory = folder;
  info.Size = size;
  info.ModifiedDate = date;
  return TFtpLineResult::Entry;
}

// "drwxr-xr-x 2 owner group 4096 Jan  1 12:00 name" (the group or the link count may be missing).
TFtpLineResult ParseUnix(std::string_view line, TDateTime now, TFtpFileInfo& info) {
  // ParseFtpListLine passes only lines that are not blank, so line[0] exists; the length is
  // checked before the nine permission characters are read.
  const char kind = line[0];
  if (std::string_view("-dlbcps").find(kind) == std::string_view::npos || line.size() < 10) return TFtpLineResult::Skip;
  for (size_t i = 1; i < 10; ++i)
    if (std::string_view("rwxsStTl-").find(line[i]) == std::string_view::npos) return TFtpLineResult::Skip;
  // Only the first twelve words are split; the date must begin among them, and the name is later
  // cut from the line itself.
  const std::vector<TWord> words = SplitWords(line, 12);
  // The date is the first "Mon DD time-or-year" after the permissions; the size is the word before it.
  for (size_t m = 2; m + 2 < words.size(); ++m) {
    // Starting at 2 leaves room for the permissions word and a size word before the month; a month
    // word without a valid day and time-or-year behind it is passed over.
    const int month = MonthOf(words[m].Text);
    if (month == 0) continue;
    const int day = SmallNumber(words[m + 1].Text, 2);
    if (day < 1 || day > 31) continue;
    const std::string_view when = words[m + 2].Text;
    int year = 0, hour = 0, minute = 0, second = 0;
    if (when.find(':') != std::string_view::npos) {
      if (!ParseClock(when, hour, minute, second)) continue;
      TDateTimeParts today;
      // A time instead of a year means a recent date: the year of `now` is tried first, or 1970
      // when `now` cannot be decoded.
      year = DecodeDateTime(now, today) ? today.year : 1970;
      const TDateTime guess = Encode(year, month, day, hour, minute, second);
      // With `now` on 5 January, "Dec 30 12:00" first gives 30 December of that same year, which
      // lies ahead, so the year before is taken; a guess of 0 (an impossible date) keeps the year.
      if (guess != 0 && guess > now + 1) --year;
    } else {
      year = SmallNumber(when, 4);
      // A year word must have at most four digits and be 1000 or more; otherwise this month word
      // is not taken as the date.
      if (year < 1000) continue;
    }
    int64_t size = 0;
    const TNumber n = ParseDecimal(words[m - 1].Text, size);
    // An overflowing size fails the whole listing, while a size word that is not a number only
    // moves the search on.
    if (n == TNumber::Overflow) return TFtpLineResult::Failure;
    if (n != TNumber::Ok) continue;
    // The name is everything after one blank behind the time or year.
    size_t from = words[m + 2].Start + when.size();
    // Exactly one blank is skipped: with "12:00 my file" the name is "my file", and any further
    // leading blanks stay part of the name.
    if (from < line.size()) ++from;
    std::string_view name = line.substr(from);
    if (kind == 'l') {
      // A link is shown as "name -> target"; the part before the first " -> " is kept as its name.
      const size_t arrow = name.find(" -> ");
      if (arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    return Finish(name, kind == 'd', size, Encode(year, month, day, hour, minute, second), info);
  }
  return TFtpLineResult::Skip;
}

// "01-15-20  10:30AM       <DIR>          folder" / "01-15-2020  22:05   1234 file.txt".
TFtpLineResult ParseMsDos(std::string_view line, TFtpFileInfo& info) {
  // Four words: the date, the time, the size or <DIR>, and the first word of the name, whose Start
  // marks where the name begins.
  const std::vector<TWord> words = SplitWords(line, 4);
  if (words.size() < 4) return TFtpLineResult::Skip;
  const std::string_view date = words[0].Text;
  if (date.size() != 8 && date.size() != 10) return TFtpLineResult::Skip;
  // MM-DD-YY or MM-DD-YYYY, with the dashes at offsets 2 and 5; date.substr(6) is the year, and
  // FullYear reads its digit count from the length.
  if (date[2] != '-' || date[5] != '-') return TFtpLineResult::Skip;
  const int month = SmallNumber(date.substr(0, 2), 2), day = SmallNumber(date.substr(3, 2), 2);
  const int yearDigits = SmallNumber(date.substr(6), 4);
  if (month < 1 || month > 12 || day < 1 || day > 31 || yearDigits < 0) return TFtpLineResult::Skip;
  const int year = FullYear(yearDigits, date.size() - 6);
  std::string_view clock = words[1].Text;
  int addHours = -1;  // -1: a 24-hour clock
  // A 12-hour clock has AM or PM right after the time, as in "10:30AM"; the suffix is removed
  // before ParseClock sees the text.
  if (clock.size() > 2) {
    const std::string_view tail = clock.substr(clock.size() - 2);
    if (tail == "AM" || tail == "am") addHours = 0;
    if (tail == "PM" || tail == "pm") addHours = 12;
    if (addHours >= 0) clock.remove_suffix(2);
  }
  int hour = 0, minute = 0, second = 0;
  if (!ParseClock(clock, hour, minute, second)) return TFtpLineResult::Skip;
  if (addHours >= 0) {
    if (hour < 1 || hour > 12) return TFtpLineResult::Skip;
    // 12 AM maps to 0 and 12 PM to 12 % 12 + 12 = 12, while 1 PM gives 13.
    hour = hour % 12 + addHours;
  }
  bool folder = false;
  int64_t size = 0;
  if (words[2].Text == "<DIR>") {
    folder = true;
  } else {
    const TNumber n = ParseDecimal(words[2].Text, size);
    if (n == TNumber::Overflow) return TFtpLineResult::Failure;
    if (n != TNumber::Ok) return TFtpLineResult::Skip;
  }
  // The name is the rest of the line from the fourth word, blanks inside it included; folders keep
  // size 0.
  return Finish(line.substr(words[3].Start), folder, size, Encode(year, month, day, hour, minute, second), info);
}

// "QSYS   18944 04/27/01 00:25:22 *LIB   QGPL/" / "OWNER  1234 27.04.2001 00:25:22 *STMF  file.txt".
TFtpLineResult ParseAs400(std::string_view line, TFtpFileInfo& info) {
  const std::vector<TWord> words = SplitWords(line, 6);
  // Six words: owner, size, date, time, an object type starting with '*', then the name; a type of
  // a single character is refused.
  if (words.size() < 6 || words[4].Text.size() < 2 || words[4].Text[0] != '*') return TFtpLineResult::Skip;
  int64_t size = 0;
  const TNumber n = ParseDecimal(words[1].Text, size);
  if (n == TNumber::Overflow) return TFtpLineResult::Failure;
  if (n != TNumber::Ok) return TFtpLineResult::Skip;
  const std::string_view date = words[2].Text;
  if (date.size() != 8 && date.size() != 10) return TFtpLineResult::Skip;
  const char sep = date[2];
  // Both separators must be the same character, at offsets 2 and 5.
  if ((sep != '/' && sep != '.' && sep != '-') || date[5] != sep) return TFtpLineResult::Skip;
  int first = SmallNumber(date.substr(0, 2), 2), second = SmallNumber(date.substr(3, 2), 2);
  const int yearDigits = SmallNumber(date.substr(6), 4);
  if (first < 0 || second < 0 || yearDigits < 0) return TFtpLineResult::Skip;
  // Slashes are month first; dots (and dashes) are day first.
  const int month = sep == '/' ? first : second, day = sep == '/' ? second : first;
  int hour = 0, minute = 0, sec = 0;
  if (!ParseClock(words[3].Text, hour, minute, sec)) return TFtpLineResult::Skip;
  const std::string_view type = words[4].Text;
  std::string_view name = line.substr(words[5].Start);
  // *DIR, *LIB and *FILE are folders, and so is any name ending in '/', which loses the slash:
  // "QGPL/" lists as the folder QGPL.
  bool folder = type == "*DIR" || type == "*LIB" || type == "*FILE";
  if (!name.empty() && name.back() == '/') {
    folder = true;
    name.remove_suffix(1);
  }
  return Finish(name, folder, size, Encode(FullYear(yearDigits, date.size() - 6), month, day, hour, minute, sec),
                info);
}

}  // namespace

bool IsUsableFtpName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/') return false;
  }
  return true;
}

bool IsSafeFtpArgument(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

TFtpLineResult ParseFtpListLine(std::string_view line, TDateTime now, TFtpFileInfo& info) {
  // The length is checked before the line break is stripped, so the break counts toward
  // kFtpMaxLineLength.
  if (line.size() > kFtpMaxLineLength) return TFtpLineResult::Failure;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (Trim(line).empty()) return TFtpLineResult::Skip;
  // A line starting with a digit goes to MS-DOS first, and to AS/400 only when MS-DOS skips it;
  // other lines try Unix, then AS/400. A Failure from the first parser is returned without trying
  // the second.
  if (std::isdigit(static_cast<unsigned char>(line[0]))) {
    const TFtpLineResult dos = ParseMsDos(line, info);
    if (dos != TFtpLineResult::Skip) return dos;
    return ParseAs400(line, info);
  }
  const TFtpLineResult unix = ParseUnix(line, now, info);
  if (unix != TFtpLineResult::Skip) return unix;
  return ParseAs400(line, info);
}

void SplitFtpHostAndPort(const std::string& text, int defaultPort, std::string& host, int& port) {
  // Only the first colon splits, so in "srv:21:x" the port text is "21:x", which fails, and the
  // whole text is kept as the host.
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    const std::string_view rest = Trim(std::string_view(text).substr(colon + 1));
    // An integer in the usual sense: an optional sign and digits, within 32 bits.
    std::string_view digits = rest;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    int64_t value = 0;
    // A non-digit or a value above INT32_MAX leaves the colon in the host: "srv:99x" gives host
    // "srv:99x" and defaultPort, while " srv : 2121 " gives "srv" and 2121.
    if (ParseDecimal(digits, value) == TNumber::Ok && value <= INT32_MAX) {
      host.assign(Trim(std::string_view(text).substr(0, colon)));
      port = static_cast<int>(negative ? -value : value);
      return;
    }
  }
  host.assign(Trim(text));
  port = defaultPort;
}

namespace {

// Each "%XY" with two hex digits becomes one byte, and a '%' without two hex digits after it
// fails; the decoded text may hold no control character, so "%0D%0A" is refused.
bool PercentDecode(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // i + 2 must lie inside the text: for "%41" (size 3) at i = 0, i + 2 = 2 passes and yields
    // 'A'.
    if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(in[i + 2])))
      return false;
    out += static_cast<char>(std::stoi(std::string(in.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return IsSafeFtpArgument(out);
}

}  // namespace

bool ParseFtpUrl(const std::string& url, TFtpUrl& out) {
  constexpr std::string_view kScheme = "ftp://";
  if (url.size() < kScheme.size() || url.compare(0, kScheme.size(), kScheme) != 0) return false;
  std::string_view rest = std::string_view(url).substr(kScheme.size());
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  // Resetting `out` puts Port back to 21 for a URL that names none.
  out = {};
  // The last '@' splits off the user, so the user part may itself hold '@'.
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    if (!PercentDecode(authority.substr(0, at), out.User)) return false;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority, portText;
  bool hasPort = false;
  if (!authority.empty() && authority.front() == '[') {
    // [IPv6 address] with an optional ":port" behind it.
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      hasPort = true;
      portText = authority.substr(close + 2);
    }
  } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    hasPort = true;
    portText = authority.substr(colon + 1);
    host = authority.substr(0, colon);
  }
  if (hasPort) {
    int64_t port = 0;
    // A port, once a colon is written, must be 1-65535; an empty one fails.
    if (ParseDecimal(portText, port) != TNumber::Ok || port < 1 || port > 65535) return false;
    out.Port = static_cast<int>(port);
  }
  out.Host.assign(host);
  // The host is not percent-decoded, only required to be non-empty and free of control characters.
  if (out.Host.empty() || !IsSafeFtpArgument(out.Host)) return false;
  return PercentDecode(path, out.Path);
}

namespace {

// A run of decimal digits within `max`; false for anything else, including a value that overflows.
bool BoundedNumber(std::string_view s, int64_t max, int64_t& value) {
  int64_t v = 0;
  if (ParseDecimal(s, v) != TNumber::Ok || v > max) return false;
  value = v;
  return true;
}

}  // namespace

bool ParseFtpEpsvReply(std::string_view text, int& port) {
  // The port lies between "(|||" and the next "|)": "(|||6446|)" gives 6446; 0, values over 65535
  // and any non-digit are refused.
  const size_t open = text.find("(|||");
  if (open == std::string_view::npos) return false;
  const size_t close = text.find("|)", open + 4);
  int64_t value = 0;
  if (close == std::string_view::npos || !BoundedNumber(text.substr(open + 4, close - open - 4), 65535, value) ||
      value == 0)
    return false;
  port = static_cast<int>(value);
  return true;
}

bool ParseFtpPasvReply(std::string_view text, int& port) {
  // Reads six comma-separated numbers of 0-255 from the first digit on, with nothing between a
  // number and its comma.
  size_t i = text.find_first_of("0123456789");
  int64_t parts[6] = {};
  for (int k = 0; k < 6; ++k) {
    if (i == std::string_view::npos || i >= text.size()) return false;
    size_t j = i;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (!BoundedNumber(text.substr(i, j - i), 255, parts[k])) return false;
    if (k < 5) {
      if (j >= text.size() || text[j] != ',') return false;
      i = j + 1;
    }
  }
  // The port is p1 * 256 + p2: with 19 and 137 as the last two numbers it is 19 * 256 + 137 =
  // 5001; a zero port is refused.
  const int64_t value = parts[4] * 256 + parts[5];
  if (value == 0) return false;
  port = static_cast<int>(value);
  return true;
}

bool ParseFtpPwdReply(std::string_view text, std::string& path) {
  const size_t open = text.find('"');
  if (open == std::string_view::npos) return false;
  std::string out;
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '"') {
      // A doubled quote inside the quoted path stands for one quote: "/a ""b""" gives /a "b". Text
      // after the closing quote is ignored; a path never closed fails.
      if (i + 1 < text.size() && text[i + 1] == '"') {
        out += '"';
        ++i;
        continue;
      }
      if (!IsSafeFtpArgument(out)) return false;
      path = std::move(out);
      return true;
    }
    out += text[i];
  }
  return false;
}

bool ParseFtpSizeReply(std::string_view text, int64_t& size) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  return BoundedNumber(text, INT64_MAX, size);
}
