#pragma once
// The criteria of a Find File search and the test every candidate file goes through. No window: the
// dialog fills `FilledData` when the user presses Find, and the search loop asks `MatchesFindCriteria`
// for each found file it visits.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/files.h"
#include "foundation/text.h"

enum class TSizeType { stSmall, stNotBig, stBig, stSpecify };
enum class TDateType { dtLastWeek, dtLastMonth, dtLastYear, dtSpecify };
static_assert(static_cast<int>(TSizeType::stSpecify) == 3);
static_assert(static_cast<int>(TDateType::dtSpecify) == 3);

// Bounds of the size classes, in bytes. The small class ends at 100 KB and the not-big class at 1 MB;
// the big class is what lies above 1 MB, so that every size falls in some class.
inline constexpr int64_t kSmallFileLimit = 102400;
inline constexpr int64_t kNotBigFileLimit = 1048576;
inline constexpr int64_t kBigFileBound = kNotBigFileLimit + 1;

struct TFilledData {
  std::string Text;       // trimmed; empty: no name criterion
  std::string UpperText;  // Text in Unicode upper case
  bool CaseSensitive = false;
  bool WholeWords = false;
  bool Advanced = false;  // the criteria below apply only when the advanced part was open
  bool Hidden = false;
  bool System = false;
  bool Size = false;
  TSizeType SizeType = TSizeType::stSmall;
  int SizeSpecify = 0;    // with stSpecify: 0 at least, 1 at most
  int64_t SizeValue = 0;  // with stSpecify: the bound in KB
  bool Date = false;
  int DateCreated = 0;  // 0 created, 1 modified, anything else accessed
  TDateType DateType = TDateType::dtLastWeek;
  TDateTime DateFrom = 0;  // with dtSpecify: first and last day (whole days)
  TDateTime DateTo = 0;
};

// The criteria of the last search; empty until the first Find.
extern TFilledData FilledData;
std::string GetFindText();

// Unicode upper case of UTF-8 text (ASCII without leaving the byte string).
std::string FindUpperCase(std::string_view text);

// The outcome of testing a name against a file mask.
enum class TMaskMatch { mmNo, mmYes, mmMalformed };
// The whole `name` against `mask`: "*" any run of characters, "?" one character, "[...]" one character of
// the set (ranges "a-z"; "!" right after "[" for the complement). The letters A to Z match either case.
// An unclosed bracket makes the mask malformed. Both are UTF-8; one character is one code point.
TMaskMatch MatchFileMask(std::string_view mask, std::string_view name);

// Whether a found file meets the criteria, with `now` the current local date and time. False for the
// deep-analysis and lost-and-found folders and for any entry a step cannot judge.
bool MatchesFindCriteria(const TFileInfo& file, const TFilledData& criteria, TDateTime now);
// The same against FilledData and the clock.
bool MatchesFindCriteria(const TFileInfo& file);

// The current local date and time.
TDateTime LocalNow();
// The day of a date-time (its midnight); false when the value is no usable date.
bool DateOnly(TDateTime value, TDateTime& day);
