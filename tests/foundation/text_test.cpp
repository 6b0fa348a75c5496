/*
 * Checks the text helpers against fixed tables of inputs. It covers byte decoding with offset,
 * count and trimming under each encoding, configurable code pages, UTC to local time under a fixed
 * daylight-saving rule, hex parsing, powers of two and four, list membership and removal, last
 * position and substring removal, listing files by extension, and the reversible hex transform of
 * setting texts with its key. Several tests loop over a case array and stream each case's label or
 * number into the failure message, so one run reports every wrong case. Tests that change a
 * process-wide setting (code page, setting key, time zone) put it back before they end, so later
 * tests see the default.
 */
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/support/fixtures.h"
#include "tests/support/time_zone.h"

namespace {

// Copies the characters of s into a byte array. The case strings that hold zero bytes are built as
// std::string with an explicit length, so the whole string, embedded zeros included, reaches the
// decoder.
TByteDynArray Bytes(std::string_view s) { return TByteDynArray(s.begin(), s.end()); }

// UTF-8 bytes of the replacement character, which the cases expect BytesToStr to emit for each
// invalid sequence, lone surrogate or unmapped byte.
const std::string kFFFD = "\xEF\xBF\xBD";

// One BytesToStr call: encoding, input bytes, the offset/count window into them and the expected
// UTF-8 result. The what field labels the case in failure output.
struct DecodeCase {
  const char* what;
  TTextEncoding encoding;
  std::string bytes;
  int32_t offset;
  int32_t count;
  std::string expected;
};

// Decoding stops at the first zero character, so a leading zero byte gives an empty string. Blanks
// and control characters are trimmed at both ends, while an inner blank is kept. An offset at,
// beyond or before the byte range gives an empty string, and a count running past the end is
// clipped: offset 2 and count 100 on "ABCDEF" give "CDEF". In UTF-16 an odd trailing byte is
// dropped, and a single byte is no character at all.
TEST(BytesToStr, DecodesCutsAndTrims) {
  using E = TTextEncoding;
  const DecodeCase cases[] = {
      {"zero padded UTF-8 label", E::teUTF8, std::string("Volume\0\0\0", 9), 0, 9, "Volume"},
      {"leading zero byte", E::teUTF8, std::string("\0Name", 5), 0, 5, ""},
      {"blanks and controls around", E::teUTF8, "  Name \t\r", 0, 9, "Name"},
      {"blank inside kept", E::teUTF8, " My Disk ", 0, 9, "My Disk"},
      {"offset at end", E::teUTF8, "ABC", 3, 1, ""},
      {"offset beyond end", E::teUTF8, "ABC", 7, 1, ""},
      {"negative offset", E::teUTF8, "ABC", -1, 2, ""},
      {"count 0", E::teUTF8, "ABC", 0, 0, ""},
      {"count past the end", E::teUTF8, "ABCDEF", 2, 100, "CDEF"},
      {"offset and count", E::teUTF8, "ABCDEF", 1, 3, "BCD"},
      {"UTF-8 multibyte", E::teUTF8, "Gr\xC3\xBC\xC3\x9F""e", 0, 7, "Gr\xC3\xBC\xC3\x9F""e"},
      {"truncated UTF-8 sequence", E::teUTF8, "A\xC3", 0, 2, "A" + kFFFD},
      {"overlong UTF-8", E::teUTF8, "\xC0\xAF", 0, 2, kFFFD + kFFFD},
      {"UTF-16LE name then padding", E::teUTF16LE, std::string("N\0a\0m\0e\0\0\0x\0", 12), 0, 12, "Name"},
      {"UTF-16LE single byte is no character", E::teUTF16LE, "N", 0, 1, ""},
      {"UTF-16LE lone trailing byte dropped", E::teUTF16LE, std::string("A\0B", 3), 0, 3, "A"},
      {"UTF-16LE surrogate pair", E::teUTF16LE, std::string("\x3D\xD8\x00\xDE", 4), 0, 4, "\xF0\x9F\x98\x80"},
      {"UTF-16LE lone surrogate", E::teUTF16LE, std::string("\x3D\xD8" "A\0", 4), 0, 4, kFFFD + "A"},
      {"UTF-16BE", E::teUTF16BE, std::string("\0N\0a\0\xE9", 6), 0, 6, "Na\xC3\xA9"},
      {"7-bit ASCII", E::teASCII, "A\xE9z", 0, 3, "A?z"},
      {"OEM 437 letters", E::teOEM, "\x82\x9A\xE1", 0, 3, "\xC3\xA9\xC3\x9C\xC3\x9F"},
      {"ANSI 1252 euro", E::teANSI, "1\x80", 0, 2, "1\xE2\x82\xAC"},
      {"ANSI 1252 undefined byte", E::teANSI, "a\x81" "b", 0, 3, "a" + kFFFD + "b"},
  };
  // Each case is checked on its own, and its label shows in the failure message.
  for (const auto& c : cases)
    EXPECT_EQ(BytesToStr(c.encoding, Bytes(c.bytes), c.offset, c.count), c.expected) << c.what;
}

// The ANSI code page is a process-wide setting. An unknown name makes teANSI decode to an empty
// string rather than fall back to another page, and restoring the saved name brings back the
// default mapping, under which byte C0 decodes differently than under CP1251.
TEST(BytesToStr, CodePagesAreConfigurable) {
  // Saved first, so that the last SetAnsiCodePage call restores whatever was set before this test.
  const std::string saved = AnsiCodePage();
  SetAnsiCodePage("CP1251");
  EXPECT_EQ(BytesToStr(TTextEncoding::teANSI, Bytes("\xC0"), 0, 1), "\xD0\x90");  // Cyrillic A
  SetAnsiCodePage("NO-SUCH-CODE-PAGE");
  EXPECT_EQ(BytesToStr(TTextEncoding::teANSI, Bytes("abc"), 0, 3), "");
  SetAnsiCodePage(saved);
  EXPECT_EQ(BytesToStr(TTextEncoding::teANSI, Bytes("\xC0"), 0, 1), "\xC3\x80");
}

// Installs a fixed zone for each test through a scoped object held in an optional, so the zone is
// in force only between SetUp and TearDown.
class LocalTimeZone : public ::testing::Test {
 protected:
  // A POSIX rule needs no time-zone database on the machine.
  void SetUp() override { zone_.emplace("CET-1CEST,M3.5.0,M10.5.0/3"); }
  // Resetting the optional destroys the scoped zone here, which restores the previous zone before
  // the next test runs.
  void TearDown() override { zone_.reset(); }
  std::optional<TScopedTimeZone> zone_;
};

// Under this rule local time is one hour ahead of UTC in winter and two hours ahead in summer, so
// the TDateTime difference is 1/24 or 2/24 of a day.
TEST_F(LocalTimeZone, UTCToLocalTimeFollowsDaylightSaving) {
  const double hour = 1.0 / 24.0;
  const TDateTime winter = UnixTimeToDateTime(1705320000);  // 2024-01-15 12:00 UTC
  const TDateTime summer = UnixTimeToDateTime(1721044800);  // 2024-07-15 12:00 UTC
  EXPECT_NEAR(UTCToLocalTime(winter) - winter, hour, 1e-9);
  EXPECT_NEAR(UTCToLocalTime(summer) - summer, 2 * hour, 1e-9);
  // Checks the Unix conversion itself: TDateTime counts days, and the noon timestamp lands on a
  // half day.
  EXPECT_DOUBLE_EQ(winter, 45306.5);
  // NaN passes through as NaN, and a value far outside any date comes back unchanged instead of
  // failing.
  EXPECT_TRUE(std::isnan(UTCToLocalTime(NAN)));
  EXPECT_EQ(UTCToLocalTime(1e300), 1e300);
}

// Blanks around the text and a 0x or 0X prefix are allowed, and an empty, blank-only or
// prefix-only text reads as 0. More than sixteen digits wrap instead of failing. A sign, an inner
// blank or a non-hex character refuses the text.
TEST(TryHexToInt64, AcceptsAndRejects) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } const cases[] = {
      {" 0x1F ", true, 31},
      {"ff", true, 255},
      {"0XfF", true, 255},
      {"", true, 0},
      {"  ", true, 0},
      {"0x", true, 0},
      {"FFFFFFFFFFFFFFFFF", true, -1},  // seventeen digits wrap silently
      {"7FFFFFFFFFFFFFFF", true, INT64_MAX},
      {"1G", false, 0},
      {"12 34", false, 0},
      {"-1", false, 0},
  };
  for (const auto& c : cases) {
    // Preset to a sentinel, so the second check proves that a refused text leaves the output
    // untouched.
    int64_t v = 12345;
    EXPECT_EQ(TryHexToInt64(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
  }
}

// IsPowerOfTwo counts zero as a power of two. PowerOfTwo and PowerOfFour give 0 for a negative n
// or a result too big for int32_t, except that 2^31 comes back as INT32_MIN. For example,
// PowerOfFour(15) is 4^15 = 2^30, the largest that fits, so PowerOfFour(16) is 0.
TEST(Powers, OfTwoAndFour) {
  EXPECT_TRUE(IsPowerOfTwo(0));
  EXPECT_TRUE(IsPowerOfTwo(1));
  EXPECT_TRUE(IsPowerOfTwo(uint64_t{1} << 63));
  EXPECT_FALSE(IsPowerOfTwo(6));
  struct Case {
    int32_t n, two, four;
  } const cases[] = {
      {0, 1, 1},         {3, 8, 64},     {12, 4096, 16777216},
      {15, 32768, 1 << 30}, {16, 65536, 0}, {30, 1 << 30, 0},
      {31, INT32_MIN, 0}, {32, 0, 0},     {40, 0, 0},
      {-1, 0, 0},        {INT32_MIN, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PowerOfTwo(c.n), c.two) << c.n;
    EXPECT_EQ(PowerOfFour(c.n), c.four) << c.n;
  }
}

// With the third argument true the compare is case-sensitive; with false only ASCII letters fold,
// so a non-ASCII upper/lower pair stays unequal. DeleteIntFromArray removes only the first
// occurrence, and it leaves the array unchanged when the value is absent or the array is empty.
TEST(Lists, StringAndIntegerMembership) {
  const TStringDynArray list = {"xyz", "ABC"};
  EXPECT_TRUE(IsStrInArray("abc", list, false));
  EXPECT_FALSE(IsStrInArray("abc", list, true));
  EXPECT_TRUE(IsStrInArray("ABC", list, true));
  EXPECT_FALSE(IsStrInArray("\xC3\xA4", {"\xC3\x84"}, false));  // only a..z fold
  EXPECT_FALSE(IsStrInArray("abc", {}, false));

  EXPECT_FALSE(IsIntInArray(1, {}));
  EXPECT_TRUE(IsIntInArray(-5, {3, -5}));
  TIntegerDynArray ints = {1, 2, 3, 2};
  DeleteIntFromArray(2, ints);
  EXPECT_EQ(ints, (TIntegerDynArray{1, 3, 2}));
  DeleteIntFromArray(9, ints);
  EXPECT_EQ(ints, (TIntegerDynArray{1, 3, 2}));
  TIntegerDynArray empty;
  DeleteIntFromArray(1, empty);
  EXPECT_TRUE(empty.empty());
}

// LastPos gives the 1-based start of the last occurrence, or 0 when the pattern is absent or
// empty. Overlaps count, so "aa" in "aaa" starts last at 2. RemoveSubStr removes again what a
// removal joins together: "aabb" loses "ab" and leaves "ab", which then goes too. An empty pattern
// leaves the text unchanged.
TEST(Substrings, LastPosAndRemoveSubStr) {
  EXPECT_EQ(LastPos("\\", "a\\b\\c"), 4u);
  EXPECT_EQ(LastPos("aa", "aaa"), 2u);
  EXPECT_EQ(LastPos("x", "abc"), 0u);
  EXPECT_EQ(LastPos("", "abc"), 0u);
  EXPECT_EQ(LastPos("abc", "abc"), 1u);

  EXPECT_EQ(RemoveSubStr("aabb", "ab"), "");
  EXPECT_EQ(RemoveSubStr("a-b-c", "-"), "abc");
  EXPECT_EQ(RemoveSubStr("abc", ""), "abc");
  EXPECT_EQ(RemoveSubStr("", "a"), "");
  EXPECT_EQ(RemoveSubStr("xaaay", "aa"), "xay");
}

// Matches the extension without regard to case and returns bare names. A symlink to a file is
// included, while a folder with the extension, a name ending in another extension and a file named
// just "lng" are not. A missing folder gives an empty list.
TEST(FindFilesByExtension, ListsMatchingFilesOnly) {
  namespace fs = std::filesystem;
  const std::string dir = testsupport::TempDir("find_by_ext");
  for (const char* name : {"English.lng", "Deutsch.LNG", "notes.txt", "old.lng.bak", "lng"})
    std::ofstream(fs::path(dir) / name) << "x";
  fs::create_directory(fs::path(dir) / "folder.lng");
  fs::create_symlink(fs::path(dir) / "English.lng", fs::path(dir) / "link.lng");
  auto found = FindFilesByExtension(dir, "lng");
  // Sorted because the directory iteration order is not fixed.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (TStringDynArray{"Deutsch.LNG", "English.lng", "link.lng"}));
  EXPECT_TRUE(FindFilesByExtension(dir + "/missing", "lng").empty());
}

// Mode 1 hides a text and mode 0 restores it. The stored form has two uppercase hex digits per
// byte, so its size is twice the plain size, and the plain text does not appear in it. Zero bytes
// and 300-byte texts round-trip as well.
TEST(TransformSettingText, RoundTripsAndHidesValues) {
  for (const std::string& plain : {std::string("ftp.example.org"), std::string("p\xC3\xA4ssw\xC3\xB6rd"),
                                  std::string("a\0b", 3), std::string(300, 'x')}) {
    const std::string stored = TransformSettingText(plain, 1);
    EXPECT_EQ(stored.size(), plain.size() * 2);
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(stored.find("ftp"), std::string::npos);
    EXPECT_EQ(TransformSettingText(stored, 0), plain);
    // Restoring with a different key must not give the plain text back.
    EXPECT_NE(TransformSettingText(stored, 0, "another key"), plain);
  }
  EXPECT_EQ(TransformSettingText("", 1), "");
  EXPECT_EQ(TransformSettingText("", 0), "");
  EXPECT_EQ(TransformSettingText("ABC", 0), "");  // odd length
  // Non-hex digits in a stored text also give an empty result rather than a partial one.
  EXPECT_EQ(TransformSettingText("ZZ", 0), "");
  EXPECT_EQ(TransformSettingText("0x", 0), "");
}

// The key is a process-wide setting. Setting it to an empty string restores the built-in default,
// which the last line confirms by reproducing the first output.
TEST(TransformSettingText, KeyIsASettingWithTheBuiltInDefault) {
  EXPECT_EQ(SettingTextKey(), kDefaultSettingTextKey);
  const std::string withDefault = TransformSettingText("secret", 1);
  SetSettingTextKey("site key");
  EXPECT_EQ(TransformSettingText("secret", 1), TransformSettingText("secret", 1, "site key"));
  EXPECT_NE(TransformSettingText("secret", 1), withDefault);
  SetSettingTextKey("");
  EXPECT_EQ(SettingTextKey(), kDefaultSettingTextKey);
  EXPECT_EQ(TransformSettingText("secret", 1), withDefault);
}

// Utf8BoundaryAtOrBefore moves an index back to the start of the character it falls in: index 2 is
// inside the two-byte character that starts at 1. An index past the end clamps to the size, 4.
// Utf8Length counts characters, 3 for these 4 bytes.
TEST(Utf8, BoundariesAndLength) {
  const std::string s = "a\xC3\xA9" "b";  // a é b
  EXPECT_EQ(Utf8BoundaryAtOrBefore(s, 2), 1u);
  EXPECT_EQ(Utf8BoundaryAtOrBefore(s, 3), 3u);
  EXPECT_EQ(Utf8BoundaryAtOrBefore(s, 10), 4u);
  EXPECT_EQ(Utf8Length(s), 3u);
}

}  // namespace
