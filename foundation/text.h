#pragma once
// Small text, value and list routines used while decoding on-disk structures and handling input.
// Text is UTF-8. Positions are 1-based byte positions, 0 meaning "not found". Nothing here throws.
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/buffers.h"

// Encodings that on-disk names and labels are stored in. OEM and ANSI are single-byte code pages,
// decoded through iconv with the code pages set by SetOemCodePage / SetAnsiCodePage.
enum class TTextEncoding { teUTF8, teUTF16LE, teUTF16BE, teASCII, teANSI, teOEM };

// Code page names as iconv knows them. Defaults: OEM "CP437", ANSI "CP1252". An empty or unknown
// name makes decoding with that encoding give the empty text.
void SetOemCodePage(const std::string& name);
void SetAnsiCodePage(const std::string& name);
std::string OemCodePage();
std::string AnsiCodePage();

// Decodes `count` bytes from `offset` (clipped to the array's end) and returns the text before the
// first U+0000, without leading and trailing characters 0..32. Undecodable bytes become U+FFFD
// ('?' for 7-bit ASCII). Empty when nothing is left or the offset is outside the array.
// Appends one Unicode code point to `out` as UTF-8.
void AppendUtf8(std::string& out, uint32_t cp);

std::string BytesToStr(TTextEncoding encoding, const TByteDynArray& bytes, int32_t offset, int32_t count);
std::string BytesToStr(TTextEncoding encoding, const uint8_t* data, std::size_t size);

// Date-times are days since 30 December 1899 with the time of day as the fraction.
using TDateTime = double;
constexpr double kUnixEpochDateTime = 25569.0;  // 1 January 1970

// The same instant in the local time zone (daylight saving as it applied then). A value that is not a
// usable time comes back unchanged.
TDateTime UTCToLocalTime(TDateTime utc);
// UTCToLocalTime for one pass over many times (a file-system walk, a listing): the same results, with one look-up of
// the zone's rules per distinct second among the last 1,024 seconds met. Keep one for a single pass: it does
// not see a change of time zone (TZ and tzset) made while it lives.
class TLocalTimeCache {
 public:
  TDateTime Local(TDateTime utc);
  // The local time's offset east of UTC, in seconds, at the UTC instant `second` (localtime_r's tm_gmtoff);
  // false when the zone gives no answer.
  bool Offset(int64_t second, long& offset);

 private:
  struct Slot {
    int64_t Second = INT64_MIN;
    long Offset = 0;  // seconds east of UTC; kFailed when the zone gave no answer
  };
  static constexpr long kFailed = LONG_MIN;
  std::array<Slot, 1024> slots_{};
};
TDateTime UnixTimeToDateTime(int64_t seconds);

// Whole text hexadecimal (blanks around it and a 0x prefix allowed; empty gives 0); wraps in 64 bits.
// `value` is untouched on failure.
bool TryHexToInt64(std::string_view text, int64_t& value);

// 0 counts as a power of two.
bool IsPowerOfTwo(uint64_t value);
// The low 32 bits of 2^n and 4^n; a negative exponent gives 0.
int32_t PowerOfTwo(int32_t n);
int32_t PowerOfFour(int32_t n);

// Without case sensitivity only the letters a..z are folded.
bool IsStrInArray(std::string_view text, const TStringDynArray& list, bool caseSensitive);
bool IsIntInArray(int32_t value, const TIntegerDynArray& list);
// Removes the first element equal to `value`, if any.
void DeleteIntFromArray(int32_t value, TIntegerDynArray& list);

// 1-based position of the last (possibly overlapping) occurrence of `sub` in `text`; 0 if none or
// `sub` is empty.
std::size_t LastPos(std::string_view sub, std::string_view text);
// Removes every occurrence, including those that earlier removals bring together.
std::string RemoveSubStr(std::string_view text, std::string_view sub);

// Names of the non-folder entries of `folder` whose name ends in "." + `extension` (letters compared
// without regard to case), in directory order. Empty when the folder cannot be read.
TStringDynArray FindFilesByExtension(const std::string& folder, const std::string& extension);

// Reversible keyed transform for values the settings file keeps out of plain sight (server names, user
// names, passwords). direction 1: plain -> stored form (hexadecimal text); direction 0: back. Empty in,
// empty out; stored text that is not a valid transform comes back as the empty text. This hides a value
// from a casual look; it does not protect it from anyone who has the key.
extern const char* const kDefaultSettingTextKey;
void SetSettingTextKey(const std::string& key);  // empty restores the built-in key
std::string SettingTextKey();
std::string TransformSettingText(std::string_view text, int direction);
std::string TransformSettingText(std::string_view text, int direction, std::string_view key);

// UTF-8 helpers shared by the routines that cut names and paths.
// Largest length <= `maxBytes` that does not split a UTF-8 sequence of `text`.
std::size_t Utf8BoundaryAtOrBefore(std::string_view text, std::size_t maxBytes);
std::size_t Utf8Length(std::string_view text);
