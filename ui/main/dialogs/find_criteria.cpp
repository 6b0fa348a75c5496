/*
 * Holds the criteria of the last search and decides whether one found file meets them. The name
 * test upper-cases both sides unless case matters, then tries whole-name equality, a substring and
 * finally the text read as a file mask. Each distinct mask is parsed once into items that are
 * matched one code point at a time. The hidden, system, size and date tests run only when the
 * criteria were taken with the advanced part open. Any exception inside a test makes the file
 * fail.
 */
#include "ui/main/dialogs/find_criteria.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <vector>

#include "foundation/format.h"

TFilledData FilledData;

std::string GetFindText() { return FilledData.Text; }

namespace {

// The next code point of UTF-8 text at `pos` (advanced past it); a broken sequence yields U+FFFD.
UChar32 NextCodePoint(std::string_view text, size_t& pos) {
  int32_t i = static_cast<int32_t>(pos);
  const int32_t length = static_cast<int32_t>(text.size());
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
  pos = static_cast<size_t>(i);
  // U8_NEXT gives a negative value for an ill-formed sequence, so broken bytes become U+FFFD and
  // take part in matching as that one character.
  return c < 0 ? 0xFFFD : c;
}

// One element of a parsed mask.
struct TMaskItem {
  // mkChar holds one literal code point in `c`, mkAny stands for "?", mkRun for "*", and mkSet for
  // a bracket whose members are in `ranges`, complemented when `negated` is set.
  enum Kind { mkChar, mkAny, mkRun, mkSet } kind = mkChar;
  UChar32 c = 0;
  bool negated = false;
  std::vector<std::pair<UChar32, UChar32>> ranges;
};

// Letters A to Z are compared without case: a letter also stands for its other case.
UChar32 OtherCase(UChar32 c) {
  // Only ASCII letters get a second case: 'q' (113) gives 'Q' (81). Any other code point is its
  // own other case, so it must match exactly.
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 'A' && c <= 'Z') return c + 32;
  return c;
}

bool InSet(const TMaskItem& item, UChar32 c) {
  const UChar32 other = OtherCase(c);
  bool in = false;
  for (const auto& [lo, hi] : item.ranges)
    if ((c >= lo && c <= hi) || (other >= lo && other <= hi)) {
      in = true;
      break;
    }
  // A negated set inverts the result, so "[!]" with no ranges takes any character and "[]" takes
  // none.
  return in != item.negated;
}

bool ItemTakes(const TMaskItem& item, UChar32 c) {
  switch (item.kind) {
    case TMaskItem::mkChar: return item.c == c || item.c == OtherCase(c);
    case TMaskItem::mkAny: return true;
    case TMaskItem::mkSet: return InSet(item, c);
    // A run never takes a character itself; MatchFileMask deals with run items before it calls
    // this.
    case TMaskItem::mkRun: return false;
  }
  return false;
}

bool ParseMask(std::string_view mask, std::vector<TMaskItem>& items) {
  size_t pos = 0;
  while (pos < mask.size()) {
    const UChar32 c = NextCodePoint(mask, pos);
    TMaskItem item;
    if (c == '*') {
      // Runs in a row mean one run.
      if (!items.empty() && items.back().kind == TMaskItem::mkRun) continue;
      item.kind = TMaskItem::mkRun;
    } else if (c == '?') {
      item.kind = TMaskItem::mkAny;
    } else if (c == '[') {
      item.kind = TMaskItem::mkSet;
      bool closed = false;
      // "!" counts as the complement only directly after "["; anywhere later it is an ordinary
      // member.
      if (pos < mask.size() && mask[pos] == '!') {
        item.negated = true;
        ++pos;
      }
      while (pos < mask.size()) {
        const UChar32 first = NextCodePoint(mask, pos);
        if (first == ']') {
          closed = true;
          break;
        }
        UChar32 last = first;
        // A '-' forms a range only when a member follows it. In "[a-]" the ']' after '-' stops the
        // range, so '-' is read as a member on its own.
        if (pos + 1 < mask.size() && mask[pos] == '-' && mask[pos + 1] != ']') {
          ++pos;
          last = NextCodePoint(mask, pos);
        }
        item.ranges.emplace_back(first, last);
      }
      // A set with no closing ']' makes the whole mask malformed.
      if (!closed) return false;
    } else {
      item.c = c;
    }
    items.push_back(std::move(item));
  }
  return true;
}

}  // namespace

namespace {

void AppendUpperCase(std::string_view text, std::string& out) {
  size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      out.push_back(b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : static_cast<char>(b));
      ++pos;
      continue;
    }
    // Non-ASCII code points are upper-cased with ICU's one-to-one mapping and written back as
    // UTF-8.
    AppendUtf8(out, static_cast<uint32_t>(u_toupper(NextCodePoint(text, pos))));
  }
}

// The mask last parsed: a search tests one mask against every file, so it is parsed once.
struct TParsedMask {
  bool parsed = false;
  std::string text;
  bool valid = false;
  std::vector<TMaskItem> items;
};

const TParsedMask& ParsedMask(std::string_view mask) {
  // The cache holds one mask per thread. The returned reference reflects the new mask as soon as a
  // different mask is parsed on that thread.
  thread_local TParsedMask last;
  if (!last.parsed || last.text != mask) {
    last.parsed = true;
    last.text.assign(mask);
    last.items.clear();
    last.valid = ParseMask(mask, last.items);
  }
  return last;
}

}  // namespace

std::string FindUpperCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendUpperCase(text, out);
  return out;
}

TMaskMatch MatchFileMask(std::string_view mask, std::string_view name) {
  const TParsedMask& parsed = ParsedMask(mask);
  if (!parsed.valid) return TMaskMatch::mmMalformed;
  const std::vector<TMaskItem>& items = parsed.items;
  // Greedy matching over the name's code points that returns to the last run on a mismatch: linear for
  // the usual masks. Positions are byte offsets of the UTF-8 name.
  size_t m = 0, n = 0, runItem = std::string::npos, runChar = 0;
  // Example with mask "a*c" and name "abc". 'a' takes the first item. The run records runItem 1
  // and runChar 1. 'b' fails against 'c', so matching restarts after the run with runChar at 2.
  // 'c' then matches, all three items are used, and the result is mmYes.
  while (n < name.size()) {
    if (m < items.size() && items[m].kind == TMaskItem::mkRun) {
      runItem = m++;
      runChar = n;
      continue;
    }
    size_t next = n;
    const UChar32 c = NextCodePoint(name, next);
    if (m < items.size() && ItemTakes(items[m], c)) {
      ++m;
      n = next;
    } else if (runItem != std::string::npos) {
      m = runItem + 1;
      // On each retry the run swallows one more code point of the name, and matching goes on from
      // the item after the run.
      NextCodePoint(name, runChar);
      n = runChar;
    } else {
      return TMaskMatch::mmNo;
    }
  }
  while (m < items.size() && items[m].kind == TMaskItem::mkRun) ++m;
  return m == items.size() ? TMaskMatch::mmYes : TMaskMatch::mmNo;
}

TDateTime LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  TDateTime value = 0;
  TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                    std::min(local.tm_sec, 59), 0, value);
  return value;
}

// The value is decoded and then encoded again with a zero time of day. Either step failing makes
// the result false.
bool DateOnly(TDateTime value, TDateTime& day) {
  TDateTimeParts parts;
  if (!DecodeDateTime(value, parts)) return false;
  return TryEncodeDateTime(parts.year, parts.month, parts.day, 0, 0, 0, 0, day);
}

namespace {

bool NamePasses(const std::string& name, const TFilledData& c) {
  // Empty text passes every name.
  if (c.Text.empty()) return true;
  const std::string& a = c.CaseSensitive ? c.Text : c.UpperText;
  // One buffer for the upper-cased names of a whole search.
  thread_local std::string upperName;
  if (!c.CaseSensitive) {
    upperName.clear();
    AppendUpperCase(name, upperName);
  }
  const std::string& b = c.CaseSensitive ? name : upperName;
  // WholeWords compares the entire name with the text, not word by word.
  if (c.WholeWords) return a == b;
  if (b.find(a) != std::string::npos) return true;
  // This is reached only after the substring test fails. The text, read as a mask, must then cover
  // the whole name, and a malformed mask counts as no match.
  return MatchFileMask(a, b) == TMaskMatch::mmYes;
}

// `kb` × 1024 without leaving 64 bits.
int64_t KilobytesToBytes(int64_t kb) {
  // kMax is the largest value whose product by 1024 still fits. The spin box maximum of 32767 KB
  // gives 33553408 bytes.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 1024;
  if (kb > kMax) return std::numeric_limits<int64_t>::max();
  if (kb < -kMax) return std::numeric_limits<int64_t>::min();
  return kb * 1024;
}

bool SizePasses(const TFileInfo& f, const TFilledData& c) {
  // Folders never pass an active size criterion.
  if (f.blnFolder) return false;
  const int64_t size = f.aSize;
  switch (c.SizeType) {
    case TSizeType::stSmall: return size <= kSmallFileLimit;
    // The class bounds overlap: exactly 102400 bytes is both small and not big. A size of 1048576
    // is not big, and 1048577 is big.
    case TSizeType::stNotBig: return size >= kSmallFileLimit && size <= kNotBigFileLimit;
    case TSizeType::stBig: return size >= kBigFileBound;
    case TSizeType::stSpecify:
      // A SizeSpecify other than 0 or 1 puts no limit on the size.
      if (c.SizeSpecify == 0) return size >= KilobytesToBytes(c.SizeValue);
      if (c.SizeSpecify == 1) return size <= KilobytesToBytes(c.SizeValue);
      return true;
  }
  return false;
}

bool DatePasses(const TFileInfo& f, const TFilledData& c, TDateTime now) {
  const TTimeStamp& t = f.TimeStamp;
  const TDateTime raw = c.DateCreated == 0 ? t.dtCreated : c.DateCreated == 1 ? t.dtModified : t.dtAccessed;
  TDateTime day = 0;
  // Now is 0.0 when the caller skips the clock. That still passes this check, and the
  // specified-range case never uses it.
  if (!DateOnly(raw, day) || !std::isfinite(now)) return false;
  if (c.DateType == TDateType::dtSpecify) return c.DateFrom <= day && day <= c.DateTo;
  // The distance runs from midnight of the file's day to now and is taken as an absolute value, so
  // future dates count too. At 6.5 days it is 561600000 ms, which is below one week, so the week
  // test passes; at 7 days it fails.
  const double ms = std::fabs(now - day) * 86400000.0;
  // This rejects NaN and distances too large for int64 before llround is called.
  if (!(ms < 9.0e18)) return false;
  const int64_t delta = std::llround(ms);
  switch (c.DateType) {
    case TDateType::dtLastWeek: return delta / 604800000LL == 0;
    case TDateType::dtLastMonth: return delta / 2629800000LL == 0;  // 30.4375 days
    case TDateType::dtLastYear: return delta / 31557600000LL == 0;  // 365.25 days
    case TDateType::dtSpecify: break;
  }
  return false;
}

}  // namespace

bool MatchesFindCriteria(const TFileInfo& file, const TFilledData& criteria, TDateTime now) {
  try {
    // Entries of the deep-analysis and lost-and-found folders are excluded before any criterion is
    // checked.
    if (TFiles::IsDeepAnalyse(file) || TFiles::IsLostAndFound(file)) return false;
    if (!NamePasses(file.strName, criteria)) return false;
    // Without the advanced part, the name decides alone.
    if (!criteria.Advanced) return true;
    if (!criteria.Hidden && file.Atributes.blnHidden) return false;
    if (!criteria.System && file.Atributes.blnSystem) return false;
    if (criteria.Size && !SizePasses(file, criteria)) return false;
    if (!criteria.Date) return true;
    return DatePasses(file, criteria, now);
  } catch (...) {
    return false;
  }
}

bool MatchesFindCriteria(const TFileInfo& file) {
  // The clock is read only when a date criterion needs it.
  const bool needsClock = FilledData.Advanced && FilledData.Date && FilledData.DateType != TDateType::dtSpecify;
  return MatchesFindCriteria(file, FilledData, needsClock ? LocalNow() : 0.0);
}
