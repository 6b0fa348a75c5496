/*
 * Tests number, size, date and time formatting, all of which read global settings at the moment of
 * the call. The Formatting fixture saves the FormatSettings and the size-unit words, installs
 * English unit words, and restores both in TearDown. Most tables give each case an expected string
 * for two locales and run it under both, switching with SetFormatSettings between the calls. So
 * every helper must pick up the separators and date formats that are current, not ones captured
 * earlier.
 */
#include "foundation/format.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int64_t KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;

int64_t Of(double units, int64_t unit) { return static_cast<int64_t>(units * static_cast<double>(unit)); }

// The program's two reference locales: C (with the thousands separator we give it) and one that
// writes a comma as decimal separator and a blank between thousands.
TFormatSettings CLocale() { return FormatSettingsForLocale("C"); }

// A blank is the thousands separator, a comma the decimal separator and a dot the date separator.
// The date order is day, month, year.
TFormatSettings CommaLocale() {
  TFormatSettings s;
  s.thousandSeparator = " ";
  s.decimalSeparator = ",";
  s.dateSeparator = ".";
  s.shortDateFormat = "dd/mm/yyyy";
  s.shortTimeFormat = "hh:nn";
  s.longTimeFormat = "hh:nn:ss";
  return s;
}

class Formatting : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    savedWords_ = SizeUnitWords();
    SetSizeUnitWords({"bytes", "KB", "MB", "GB", "TB"});
  }
  void TearDown() override {
    SetFormatSettings(saved_);
    SetSizeUnitWords(savedWords_);
  }
  TFormatSettings saved_;
  std::array<std::string, 5> savedWords_;
};

TEST_F(Formatting, CLocaleSettings) {
  const TFormatSettings c = CLocale();
  EXPECT_EQ(c.decimalSeparator, ".");
  EXPECT_EQ(c.thousandSeparator, ",");
  EXPECT_EQ(c.shortDateFormat, "mm/dd/yy");
  EXPECT_EQ(c.longTimeFormat, "hh:nn:ss");
  EXPECT_EQ(c.shortTimeFormat, "hh:nn");
  // An unknown locale name still yields "." as decimal separator and the default short date format
  // instead of failing.
  const TFormatSettings missing = FormatSettingsForLocale("xx_NO.SUCH-LOCALE");
  EXPECT_EQ(missing.decimalSeparator, ".");
  EXPECT_EQ(missing.shortDateFormat, TFormatSettings{}.shortDateFormat);
}

// what labels a failing case, fn is the helper under test, and c and comma are the outputs
// expected under CLocale and CommaLocale.
struct SizeCase {
  const char* what;
  std::string (*fn)(int64_t);
  int64_t bytes;
  const char* c;
  const char* comma;
};

// The three wrappers fix the mode argument of FormatSize, so one table can hold every mode.
std::string Size0(int64_t b) { return FormatSize(b, kSizeTwoDecimals); }
std::string Size1(int64_t b) { return FormatSize(b, kSizeRounded); }
std::string Size2(int64_t b) { return FormatSize(b, kSizeTruncated); }

TEST_F(Formatting, SizesInBothLocales) {
  // 1048575 bytes is 1023.999 KB. It rounds to "1,024 KB" rather than moving to MB, and TB - 1
  // likewise gives "1,024 GB". INT64_MIN is shown by magnitude: 2^63 / 2^40 = 2^23 = 8,388,608 TB.
  // The rounded mode rounds halves to even, so 3.5 gives 4 and 2.5 gives 2. The disk size never
  // uses TB, keeps two decimals below 100 GB, and truncates to whole numbers from 100 GB upward.
  const SizeCase cases[] = {
      {"below a kilobyte, no separator", Size0, 1023, "1023 bytes", "1023 bytes"},
      {"one kilobyte", Size0, 1024, "1 KB", "1 KB"},
      {"one and a half", Size0, 1536, "1.5 KB", "1,5 KB"},
      {"1,023.999 rounds up", Size0, 1048575, "1,024 KB", "1 024 KB"},
      {"negative is its magnitude", Size0, -2048, "2 KB", "2 KB"},
      {"two decimals kept", Size0, Of(1.05, MB) + 1, "1.05 MB", "1,05 MB"},
      {"just below a terabyte", Size0, TB - 1, "1,024 GB", "1 024 GB"},
      {"one terabyte", Size0, TB, "1 TB", "1 TB"},
      {"most negative count", Size0, INT64_MIN, "8,388,608 TB", "8 388 608 TB"},
      {"mode 1: 3.5 GB rounds to even", Size1, Of(3.5, GB), "4 GB", "4 GB"},
      {"mode 1: 2.5 GB rounds to even", Size1, Of(2.5, GB), "2 GB", "2 GB"},
      {"mode 1: thousands", Size1, 1500 * TB, "1,500 TB", "1 500 TB"},
      {"mode 2: 3.99 GB truncates", Size2, Of(3.99, GB), "3 GB", "3 GB"},
      {"disk: bytes", FormatDiskSize, 512, "512 bytes", "512 bytes"},
      {"disk: 99.996 GB", FormatDiskSize, Of(99.996, GB), "100 GB", "100 GB"},
      {"disk: 12.25 GB", FormatDiskSize, Of(12.25, GB), "12.25 GB", "12,25 GB"},
      {"disk: 100.9 GB truncated", FormatDiskSize, Of(100.9, GB), "100 GB", "100 GB"},
      {"disk: 150.7 GB truncated", FormatDiskSize, Of(150.7, GB), "150 GB", "150 GB"},
      {"disk: no terabytes", FormatDiskSize, 5 * TB, "5,120 GB", "5 120 GB"},
      {"disk: megabytes", FormatDiskSize, Of(700.5, MB), "700.5 MB", "700,5 MB"},
      {"with bytes: zero", FormatSizeWithBytes, 0, "0 bytes", "0 bytes"},
      {"with bytes", FormatSizeWithBytes, 1536, "1.5 KB (1,536 bytes)", "1,5 KB (1 536 bytes)"},
      {"with bytes: negative", FormatSizeWithBytes, -1536, "1.5 KB (1,536 bytes)", "1,5 KB (1 536 bytes)"},
      {"exact bytes", FormatBytes, 1234567, "1,234,567 bytes", "1 234 567 bytes"},
      {"exact bytes negative", FormatBytes, -5, "-5 bytes", "-5 bytes"},
  };
  for (const auto& c : cases) {
    SetFormatSettings(CLocale());
    EXPECT_EQ(c.fn(c.bytes), c.c) << c.what;
    SetFormatSettings(CommaLocale());
    EXPECT_EQ(c.fn(c.bytes), c.comma) << c.what;
  }
}

// Empty unit words fall back to the English defaults. With only "Ko" set, the byte count still
// reads "bytes".
TEST_F(Formatting, UnitWordsComeFromTheLanguage) {
  const auto saved = SizeUnitWords();
  SetFormatSettings(CommaLocale());
  SetSizeUnitWords({"Bytes", "KB", "MB", "GB", "TB"});
  EXPECT_EQ(FormatSize(100, 0), "100 Bytes");
  EXPECT_EQ(FormatSizeWithBytes(2048), "2 KB (2 048 Bytes)");
  SetSizeUnitWords({"", "Ko", "", "", ""});  // a language without some words keeps the English ones
  EXPECT_EQ(FormatSizeWithBytes(2048), "2 Ko (2 048 bytes)");
  SetSizeUnitWords(saved);
}

// FormatNumber goes through a double. 2^53 + 1 cannot be stored exactly there, so it prints as
// ...992.
TEST_F(Formatting, NumbersAndTrimmedDecimals) {
  SetFormatSettings(CLocale());
  EXPECT_EQ(FormatNumber(0), "0");
  EXPECT_EQ(FormatNumber(999), "999");
  EXPECT_EQ(FormatNumber(1000), "1,000");
  EXPECT_EQ(FormatNumber(-1234567), "-1,234,567");
  EXPECT_EQ(FormatNumber((int64_t{1} << 53) + 1), "9,007,199,254,740,992");  // through a double

  // FloatToStrTrimmed rounds to digits places and then drops trailing zeros and a bare separator.
  // Halves round away from zero: 1.125 gives 1.13, and 0.5 with 0 digits gives 1. noDecimals
  // forces whole numbers, so 2.5 gives 3. -0.001 prints "0" rather than "-0", and NaN gives an
  // empty string.
  struct Case {
    double value;
    int digits;
    bool noDecimals;
    const char* expected;
  } const cases[] = {
      {1.5, 2, false, "1.5"},      {1.05, 2, false, "1.05"},     {2.0, 2, false, "2"},
      {1024.1, 2, false, "1,024.1"}, {1023.999, 2, false, "1,024"}, {1.125, 2, false, "1.13"},
      {0.5, 0, false, "1"},        {2.5, 2, true, "3"},          {-0.001, 2, false, "0"},
      {-1234.5, 1, false, "-1,234.5"}, {12.3, 3, false, "12.3"},   {7.0, 1, false, "7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrTrimmed(c.value, 15, c.digits, c.noDecimals), c.expected) << c.value;
  EXPECT_EQ(FloatToStrTrimmed(NAN, 15, 2, false), "");
  SetFormatSettings(CommaLocale());
  EXPECT_EQ(FloatToStrTrimmed(1024.1, 15, 2, false), "1 024,1");
  EXPECT_EQ(FormatNumber(-1234567), "-1 234 567");
}

// Hours do not wrap at 24: 360000 seconds is 100 hours.
TEST_F(Formatting, ElapsedTime) {
  EXPECT_EQ(SecondsToTimeStr(3725), "1:02:05");
  EXPECT_EQ(SecondsToTimeStr(360000), "100:00:00");
  EXPECT_EQ(SecondsToTimeStr(59), "0:00:59");
  EXPECT_EQ(SecondsToTimeStr(0), "0:00:00");
}

// If encoding fails, the test is marked failed and 0 is returned.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeDateTime(y, mo, d, h, mi, s, 0, v));
  return v;
}

// 0 and any time on 1980-01-01 print as empty, as does the out-of-range 1e9. Format "c" is the
// short date plus the long time, and the time is left out at midnight. A date before day 0 still
// prints its positive time of day.
TEST_F(Formatting, FileDatesInBothLocales) {
  struct Case {
    const char* what;
    TDateTime value;
    const char* format;
    const char* c;
    const char* comma;
  } const cases[] = {
      {"no date", 0, "c", "", ""},
      {"FAT zero date", At(1980, 1, 1), "c", "", ""},
      {"FAT zero date, late", At(1980, 1, 1, 23, 59), "c", "", ""},
      {"day after", At(1980, 1, 2), "c", "01/02/80", "02.01.1980"},
      {"date and long time", At(1980, 1, 2, 13, 45, 30), "c", "01/02/80 13:45:30", "02.01.1980 13:45:30"},
      {"short date only", At(2024, 7, 15, 9, 5, 1), "ddddd", "07/15/24", "15.07.2024"},
      {"short date and time", At(2024, 7, 15, 9, 5, 1), "ddddd t", "07/15/24 09:05", "15.07.2024 09:05"},
      {"before 1899-12-30", At(1899, 12, 29, 12), "c", "12/29/99 12:00:00", "29.12.1899 12:00:00"},
      {"out of range", 1e9, "c", "", ""},
  };
  for (const auto& c : cases) {
    SetFormatSettings(CLocale());
    EXPECT_EQ(FormatFileDateTime(c.value, c.format), c.c) << c.what;
    SetFormatSettings(CommaLocale());
    EXPECT_EQ(FormatFileDateTime(c.value, c.format), c.comma) << c.what;
  }
}

// The defaults use English day and month names. The last case sets a short date format that names
// itself; the expected output is empty rather than endless expansion.
TEST_F(Formatting, DateTimeFormatLanguage) {
  SetFormatSettings(TFormatSettings{});
  const TDateTime t = At(2024, 7, 15, 13, 5, 9);
  struct Case {
    const char* format;
    const char* expected;
  } const cases[] = {
      {"dddd, mmmm d, yyyy", "Monday, July 15, 2024"},
      {"ddd d mmm yy", "Mon 15 Jul 24"},
      {"dddddd", "Monday, July 15, 2024"},
      {"h:nn am/pm", "1:05 pm"},
      {"hh:nn:ss AMPM", "01:05:09 PM"},
      {"h:nn a/p", "1:05 p"},
      {"hh:mm", "13:05"},  // m after an hour is the minute
      {"yyyy\"y\"mm'm'", "2024y07m"},
      {"tt", "13:05:09"},
      {"zzz", "000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, t), c.expected) << c.format;
  // A date format that names itself must end.
  TFormatSettings looping;
  looping.shortDateFormat = "ddddd";
  SetFormatSettings(looping);
  EXPECT_EQ(FormatDateTime("ddddd", t), "");
}

// 2024-02-29 was a Thursday and decodes with dayOfWeek 4. Day 0 is 1899-12-30. -1.5 is one day
// back with a positive half-day of time. DecodeDateTime rejects NaN and values as low as -700000.
TEST(DateTimeValues, EncodeAndDecode) {
  TDateTimeParts p;
  ASSERT_TRUE(DecodeDateTime(At(2024, 2, 29, 23, 59, 59), p));
  EXPECT_EQ(p.year, 2024);
  EXPECT_EQ(p.month, 2);
  EXPECT_EQ(p.day, 29);
  EXPECT_EQ(p.hour, 23);
  EXPECT_EQ(p.second, 59);
  EXPECT_EQ(p.dayOfWeek, 4);
  EXPECT_DOUBLE_EQ(At(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(At(1970, 1, 1), kUnixEpochDateTime);
  EXPECT_DOUBLE_EQ(At(1899, 12, 29, 12), -1.5);
  TDateTime v = 7;
  EXPECT_FALSE(TryEncodeDateTime(2023, 2, 29, 0, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeDateTime(2024, 13, 1, 0, 0, 0, 0, v));
  EXPECT_FALSE(DecodeDateTime(NAN, p));
  EXPECT_FALSE(DecodeDateTime(-700000, p));
}

}  // namespace
