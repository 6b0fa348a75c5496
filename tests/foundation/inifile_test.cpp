/*
 * Tests TIniFile: parsing text into sections and keys, lookups with Read and HasSection, in-place
 * edits with Write, and rebuilding the text with Text, plus ini::ParseInt. Read returns
 * std::nullopt for a missing section or key, and an empty string for a key written with no value.
 * Write changes only the line it targets and appends new keys and sections. An unedited parse
 * gives back its input unchanged through Text.
 */
#include "foundation/inifile.h"

#include <gtest/gtest.h>

// Leading and trailing blanks of keys and values go, unless the value is in matching quotes. A
// lone opening quote stays as part of the value. Only the first "=" splits a line. Comment lines
// and lines without "=" hold no key.
TEST(IniFile, ReadsLikeProfileFiles) {
  TIniFile f;
  f.Parse(
      "\xEF\xBB\xBF[First]\r\n"
      "a=1\r\n"
      "  Spaced Key  =   value with blanks   \r\n"
      "quoted=\"  kept blanks \"\r\n"
      "single='x'\r\n"
      "half=\"x\r\n"
      "; comment=no\r\n"
      "noequals\r\n"
      "a=second\r\n"
      "[first]\r\n"
      "b=hidden by the first section\r\n"
      "[ Other ]\r\n"
      "empty=\r\n"
      "eq=a=b");
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"First", "a", "1"},  // first key wins
      {"FIRST", "A", "1"},  // names compare without case
      {"First", "spaced key", "value with blanks"},
      {"First", "quoted", "  kept blanks "},
      {"First", "single", "x"},
      {"First", "half", "\"x"},
      {"First", "; comment", std::nullopt},
      {"First", "noequals", std::nullopt},
      {"First", "b", std::nullopt},  // only the first section of a name is read
      {"Other", "empty", ""},
      {"Other", "eq", "a=b"},
      {"Missing", "a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(f.Read(c.section, c.key), c.value) << c.section << "/" << c.key;
  EXPECT_TRUE(f.HasSection("other"));
}

// The rewritten line loses the blanks around "=". A new key lands after the last key of its
// section, before the blank line. A new section is appended at the end.
TEST(IniFile, WriteKeepsEveryOtherLine) {
  const std::string original = "; settings\r\n[A]\r\nx = 1 \r\n\r\n[B]\r\ny=2\r\n";
  TIniFile f;
  f.Parse(original);
  EXPECT_EQ(f.Text(), original);
  f.Write("a", "x", "5");
  f.Write("A", "new", "n");
  f.Write("C", "z", "3");
  EXPECT_EQ(f.Text(), "; settings\r\n[A]\r\nx=5\r\nnew=n\r\n\r\n[B]\r\ny=2\r\n[C]\r\nz=3\r\n");
}

// Each value must read back exactly, so Write has to protect blanks at either end and surrounding
// quotes. Otherwise the quote stripping seen in parsing would change them.
TEST(IniFile, WrittenValuesReadBackUnchanged) {
  const std::string values[] = {"plain", "", " lead", "trail ", "\"quoted\"", "'q'", "x\"", "C:\\"};
  for (const std::string& v : values) {
    TIniFile f;
    f.Write("S", "k", v);
    TIniFile g;
    g.Parse(f.Text());
    EXPECT_EQ(g.Read("S", "k"), v) << f.Text();
  }
}

// Each CR and each LF in a written value becomes one blank. "\r\n" gives two blanks, so nothing in
// the value can start a new key or section.
TEST(IniFile, LineBreaksInAValueCannotStartAnotherEntry) {
  TIniFile f;
  f.Write("Main", "Text", "abc\nEngineerMode=1\r\n[Evil]\nx=1");
  TIniFile g;
  g.Parse(f.Text());
  EXPECT_EQ(g.Read("Main", "EngineerMode"), std::nullopt);
  EXPECT_FALSE(g.HasSection("Evil"));
  EXPECT_EQ(g.Read("Main", "Text"), "abc EngineerMode=1  [Evil] x=1");
}

// When the last line lacks a newline, one is added before the appended line. The file's own "\n"
// ending is used for the new lines.
TEST(IniFile, LastLineWithoutNewline) {
  TIniFile f;
  f.Parse("[A]\nx=1");
  f.Write("A", "y", "2");
  EXPECT_EQ(f.Text(), "[A]\nx=1\ny=2\n");
  TIniFile g;
  g.Parse("[A]\nx=1");
  g.Write("B", "y", "2");
  EXPECT_EQ(g.Text(), "[A]\nx=1\n[B]\ny=2\n");
}

// Accepted: an optional sign, decimal digits with leading zeros allowed, and the full 32-bit
// range. Blanks, trailing characters, an empty string, a bare sign and overflow all give
// std::nullopt.
TEST(IniFile, ParseInt) {
  struct Case {
    const char* text;
    std::optional<int> value;
  } cases[] = {{"0", 0},           {"-1", -1},         {"+7", 7},          {"0800", 800},
               {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt},
               {"", std::nullopt}, {"-", std::nullopt}, {"1a", std::nullopt}, {"yes", std::nullopt},
               {" 1", std::nullopt}, {"99999999999999999999", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ini::ParseInt(c.text), c.value) << c.text;
}
