// The hex view's movement, selection, clipboard text and search as plain functions, without a display.
#include "ui/hexviewer/binhex_input.h"

#include <QTest>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace binhex;

namespace {

constexpr int64_t kGiB = int64_t{1} << 30;

// A source held in memory, read through the search callback; counts the reads and the largest one.
struct TMemSource {
  std::string Bytes;
  int Reads = 0;
  uint32_t Largest = 0;
  TSearchRead Reader() {
    return [this](int64_t pos, uint8_t* buf, uint32_t count) {
      ++Reads;
      Largest = std::max(Largest, count);
      if (pos < 0 || uint64_t(pos) + count > Bytes.size()) return false;
      std::memcpy(buf, Bytes.data() + pos, count);
      return true;
    };
  }
};

// UTF-16 bytes of ASCII/BMP text.
std::string Utf16(const std::u16string& s, bool be) {
  std::string out;
  for (const char16_t c : s) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += be ? hi : lo;
    out += be ? lo : hi;
  }
  return out;
}

}  // namespace

class BinHexInputTest : public QObject {
  Q_OBJECT

 private slots:
  void maxTopAndMoves() {
    // Last full page: 4096 bytes, 16 a line, 10 lines -> line 246 starts the last page.
    QCOMPARE(MaxTop(4096, 16, 10), int64_t{4096 - 160});
    QCOMPARE(MaxTop(4100, 16, 10), int64_t{4096 - 144});  // a part line at the end counts as a line
    QCOMPARE(MaxTop(100, 16, 10), int64_t{0});
    QCOMPARE(MaxTop(0, 16, 10), int64_t{0});
    QCOMPARE(ViewPosFor(-1, 4095, 16), int64_t{-1});
    QCOMPARE(ViewPosFor(291, 4095, 16), int64_t{288});
    QCOMPARE(ViewPosFor(99999, 4095, 16), int64_t{4080});
    QCOMPARE(LinesUpPos(32, 3, 16), int64_t{0});
    QCOMPARE(LinesUpPos(64, 3, 16), int64_t{16});
    // Down only while above MaxTop; a page down from just above it may pass it.
    QCOMPARE(LinesDownPos(3936, 1, 16, 3936), int64_t{-1});
    QCOMPARE(LinesDownPos(3920, 10, 16, 3936), int64_t{4080});
    QCOMPARE(LinesDownPos(std::numeric_limits<int64_t>::max() - 20, 1000, 16, std::numeric_limits<int64_t>::max()),
             std::numeric_limits<int64_t>::max());
    QCOMPARE(ScrollTopFor(1000, 16, 5), int64_t{992 - 80});
    QCOMPARE(ScrollTopFor(20, 16, 5), int64_t{0});
    QCOMPARE(ClampHorz(500, 600, 0, 400), 200);
    QCOMPARE(ClampHorz(-5, 600, 0, 400), 0);
    QCOMPARE(ClampHorz(100, 300, 0, 400), 0);
  }

  void percentAndThumb() {
    QCOMPARE(PercentOfView(512 * (kGiB >> 10), kGiB), int64_t{50});
    QCOMPARE(PercentOfView(5, 0), int64_t{0});
    QCOMPARE(PercentOfView(int64_t{1} << 61, int64_t{1} << 62), int64_t{50});  // no overflow
    QCOMPARE(PercentTarget(0, 1000), int64_t{0});
    QCOMPARE(PercentTarget(25, 1000), int64_t{250});
    QCOMPARE(PercentTarget(100, 1000), int64_t{-1});
    // A thumb at the middle of 1 GiB: R = 32767, t = 16383 lands just under 512 MiB.
    const int64_t target = ThumbTarget(16383, kGiB, 16);
    QVERIFY(target <= kGiB / 2 && target > kGiB / 2 - kGiB / 32767);
    QCOMPARE(ThumbTarget(32767, kGiB, 16), kGiB);
    QCOMPARE(ThumbTarget(10, 100, 16), int64_t{100});  // R = 6, clamped t
    QCOMPARE(ThumbTarget(3, 0, 16), int64_t{0});
  }

  void selectionRules() {
    struct Case {
      int64_t start, length;
      TSelectResult result;
      TSelection after;
    } cases[] = {
        {-1, 5, TSelectResult::Rejected, {10, 3}},
        {1000, 1, TSelectResult::Rejected, {10, 3}},  // past LastCharPos
        {5, -1, TSelectResult::Rejected, {10, 3}},
        {10, 3, TSelectResult::Unchanged, {10, 3}},
        {999, 10, TSelectResult::Changed, {999, 1}},  // the last byte alone
        {0, 5000, TSelectResult::Changed, {0, 1000}},
        {40, 0, TSelectResult::Changed, {40, 0}},
    };
    for (const Case& c : cases) {
      TSelection sel{10, 3};
      QCOMPARE(ApplySelection(sel, c.start, c.length, 999, 1), c.result);
      QCOMPARE(sel, c.after);
    }
    // UTF-16: the length is cut at the end of the last unit.
    TSelection sel;
    QCOMPARE(ApplySelection(sel, 998, 10, 998, 2), TSelectResult::Changed);
    QCOMPARE(sel, (TSelection{998, 2}));
    QCOMPARE(ShiftSelection(40, 100), (TSelection{40, 60}));
    QCOMPARE(ShiftSelection(100, 40), (TSelection{40, 60}));
  }

  void delimitersAndWords() {
    for (const char c : std::string(" !\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~\r\n\t\x7F")) QVERIFY(IsWordDelimiter(uint8_t(c)));
    for (const char c : std::string("_aZ09\xE9")) QVERIFY(!IsWordDelimiter(uint8_t(c)));
    QVERIFY(IsLineDelimiter('\n') && IsLineDelimiter('\r') && !IsLineDelimiter(' '));

    const std::string text = "one two_three,four\nnext line";
    auto at = [&](int64_t p) { return uint32_t(uint8_t(text[size_t(p)])); };
    const int64_t last = int64_t(text.size()) - 1;
    struct Case {
      int64_t p;
      bool line;
      TSelection expected;
    } cases[] = {
        {5, false, {4, 9}},     // "two_three"
        {0, false, {0, 3}},     // at the start of the source
        {3, false, {0, 13}},    // a delimiter itself is taken, and the words either side
        {16, false, {14, 4}},   // "four" up to the line end
        {last, false, {24, int64_t(text.size()) - 24}},
        {6, true, {0, 18}},     // the first line
        {20, true, {19, int64_t(text.size()) - 19}},
    };
    for (const Case& c : cases)
      QCOMPARE(SelectAround(c.p, 1, 300, 0, last, at, c.line ? IsLineDelimiter : IsWordDelimiter), c.expected);
    // At most maxSteps each way.
    QCOMPARE(SelectAround(8, 1, 2, 0, last, at, IsWordDelimiter), (TSelection{6, 5}));
    // UTF-16 units.
    const std::string u = Utf16(u"ab cd", false);
    auto at16 = [&](int64_t p) { return uint32_t(uint8_t(u[size_t(p)]) | uint8_t(u[size_t(p) + 1]) << 8); };
    QCOMPARE(SelectAround(6, 2, 300, 0, 8, at16, IsWordDelimiter), (TSelection{6, 4}));
  }

  void screenPositions() {
    // Two lines of four characters 8 pixels wide at x 100, lines 16 high from y 0; 16 bytes a line.
    const std::vector<TStrEntry> entries = {{100, 0, 0, {8, 16, 24, 32}}, {100, 16, 16, {8, 16, 24, 32}}};
    struct Case {
      int32_t x, y;
      bool strict;
      int64_t pos;
    } cases[] = {
        {50, 5, false, 0},     // left of the string: its first position
        {50, 5, true, -1},
        {101, 5, false, 0},    // left half of the first character
        {105, 5, false, 1},    // right of its middle: the next one
        {127, 20, false, 19},  // right half of the last character of line 2: its end
        {140, 20, false, 20},  // right of the string
        {140, 20, true, -1},
        {110, -3, false, 0},   // above the first line
        {110, -3, true, -1},
        {110, 90, false, 20},  // below the last line: its end
        {110, 90, true, -1},
    };
    for (const Case& c : cases) QCOMPARE(PosFromCoord(entries, 16, 1, c.x, c.y, c.strict), c.pos);
    QCOMPARE(PosFromCoord({}, 16, 1, 0, 0, false), int64_t{-1});
    int32_t x = 0, y = 0;
    QVERIFY(CoordFromPos(entries, 1, 18, x, y));
    QCOMPARE(x, 116);
    QCOMPARE(y, 16);
    QVERIFY(!CoordFromPos(entries, 1, 4, x, y));  // not drawn
    QVERIFY(!CoordFromPos(entries, 1, 99, x, y));
  }

  void clipboardTexts() {
    const uint8_t abc[] = {0x41, 0x42, 0x43};
    QCOMPARE(HexText(abc, 3), std::string("41 42 43"));
    QCOMPARE(HexText(abc, 0), std::string());
    std::vector<uint8_t> hundred(100, 'x');
    hundred[10] = 0;
    hundred[99] = 0;
    const std::u16string t = DecodedText(hundred.data(), hundred.size(), "CP1252");
    QCOMPARE(t.size(), size_t{100});
    QCOMPARE(t[10], u' ');
    QCOMPARE(t[99], u' ');
    // UTF-8: an invalid byte becomes the replacement character, the rest decodes.
    const uint8_t utf8[] = {0xD0, 0x96, 0x00, 0xFF, 'a'};
    QCOMPARE(DecodedText(utf8, 5, "UTF-8"), std::u16string(u"\u0416 \uFFFDa"));
    const uint8_t cp1251[] = {0xC6, 0xE6};
    QCOMPARE(DecodedText(cp1251, 2, "CP1251"), std::u16string(u"\u0416\u0436"));
    const uint8_t le[] = {0x41, 0x00, 0x00, 0x00, 0x16, 0x04, 0x7};
    QCOMPARE(Utf16Text(le, 7, false), std::u16string(u"A \u0416"));
    const uint8_t be[] = {0x00, 0x41, 0x04, 0x16};
    QCOMPARE(Utf16Text(be, 4, true), std::u16string(u"A\u0416"));
    QCOMPARE(CharsetOf(73), std::string("UTF-8"));
    QCOMPARE(CharsetOf(74), std::string("UTF-16LE"));
    QCOMPARE(CharsetOf(75), std::string("UTF-16BE"));
    QCOMPARE(CharsetOf(30), std::string());
    QCOMPARE(DecodeByte(0xC6, "CP1251"), uint32_t{0x416});
    QCOMPARE(DecodeByte(0x80, "ISO-8859-1"), uint32_t{0x80});
    QCOMPARE(DecodeByte(0x81, "CP1252"), uint32_t{0});  // undefined in the code page
  }

  void findTable() {
    // "Жук" in three encodings beside ASCII words; offsets are where each hit starts in its own buffer.
    const std::string utf8 = "the Cat catalog cat; \xD0\x96\xD1\x83\xD0\xBA \xD0\xB6\xD1\x83\xD0\xBA cat";
    const std::string cp1251 = "the Cat catalog cat; \xC6\xF3\xEA \xE6\xF3\xEA cat";
    const std::string u16le = Utf16(u"the Cat catalog cat; \u0416\u0443\u043A \u0436\u0443\u043A cat", false);
    const std::string u16be = Utf16(u"the Cat catalog cat; \u0416\u0443\u043A \u0436\u0443\u043A cat", true);
    struct Case {
      const char* name;
      const std::string* buffer;
      const char* charset;
      std::u32string text;
      TSearchOptions options;
      int64_t start;
      int64_t expected;  // -1: not found
      int64_t length;
    } cases[] = {
        {"utf8 plain", &utf8, "UTF-8", U"cat", {}, 0, 4, 3},
        {"utf8 case", &utf8, "UTF-8", U"cat", {true, false, false}, 0, 8, 3},
        {"utf8 whole", &utf8, "UTF-8", U"cat", {true, true, false}, 0, 16, 3},
        {"utf8 whole no case", &utf8, "UTF-8", U"CAT", {false, true, false}, 0, 4, 3},
        {"utf8 from", &utf8, "UTF-8", U"cat", {}, 5, 8, 3},
        {"utf8 backward", &utf8, "UTF-8", U"cat", {}, 0, 35, 3},
        {"utf8 backward from", &utf8, "UTF-8", U"cat", {false, false, true}, 16, 8, 3},
        {"utf8 cyrillic", &utf8, "UTF-8", U"\u0436\u0443\u043A", {}, 0, 21, 6},
        {"utf8 cyrillic case", &utf8, "UTF-8", U"\u0436\u0443\u043A", {true, false, false}, 0, 28, 6},
        {"utf8 cyrillic whole", &utf8, "UTF-8", U"\u0416\u0443", {false, true, false}, 0, -1, 0},
        {"utf8 missing", &utf8, "UTF-8", U"dog", {}, 0, -1, 0},
        {"cp1251", &cp1251, "CP1251", U"\u0436\u0443\u043A", {}, 0, 21, 3},
        {"cp1251 case", &cp1251, "CP1251", U"\u0436\u0443\u043A", {true, false, false}, 0, 25, 3},
        {"cp1251 whole", &cp1251, "CP1251", U"\u0416\u0443\u043A", {false, true, true}, 0, 25, 3},
        {"cp1251 backward", &cp1251, "CP1251", U"cat", {false, false, true}, 0, 29, 3},
        {"utf16le", &u16le, "UTF-16LE", U"cat", {}, 0, 8, 6},
        {"utf16le case", &u16le, "UTF-16LE", U"cat", {true, false, false}, 0, 16, 6},
        {"utf16le whole", &u16le, "UTF-16LE", U"cat", {true, true, false}, 0, 32, 6},
        {"utf16le cyrillic", &u16le, "UTF-16LE", U"\u0436\u0443\u043A", {}, 0, 42, 6},
        {"utf16le backward", &u16le, "UTF-16LE", U"cat", {}, 0, 58, 6},
        {"utf16be", &u16be, "UTF-16BE", U"\u0436\u0443\u043A", {true, false, false}, 0, 50, 6},
        {"utf16 odd start", &u16le, "UTF-16LE", U"cat", {}, 9, 16, 6},
    };
    // Backward cases without the flag in the table mark a start of 0 searched backwards.
    for (Case& c : cases) {
      if (std::string(c.name).find("backward") != std::string::npos) c.options.Backward = true;
      for (const uint32_t block : {16u, 4096u}) {
        TMemSource src;
        src.Bytes = *c.buffer;
        const TSearchResult r = FindInSource(c.text, c.charset, c.options, int64_t(src.Bytes.size()), c.start,
                                             src.Reader(), {}, block);
        if (c.expected < 0) {
          QVERIFY2(r.Status == TSearchResult::NotFound, c.name);
        } else {
          QVERIFY2(r.Status == TSearchResult::Found, c.name);
          QVERIFY2(r.Start == c.expected, (std::string(c.name) + " at " + std::to_string(r.Start)).c_str());
          QVERIFY2(r.Length == c.length, c.name);
        }
      }
    }
  }

  void findFailures() {
    TMemSource src;
    src.Bytes = std::string(1000, 'a') + "needle";
    const auto size = int64_t(src.Bytes.size());
    // A character the code page cannot write, an empty text, UTF-7 and an unknown charset.
    QCOMPARE(FindInSource(U"\u0416", "CP1252", {}, size, 0, src.Reader()).Status, TSearchResult::BadPattern);
    QCOMPARE(FindInSource(U"", "UTF-8", {}, size, 0, src.Reader()).Status, TSearchResult::BadPattern);
    QCOMPARE(FindInSource(U"a", "UTF-7", {}, size, 0, src.Reader()).Status, TSearchResult::BadPattern);
    QCOMPARE(FindInSource(U"a", "NO-SUCH-CHARSET", {}, size, 0, src.Reader()).Status, TSearchResult::BadPattern);
    // A failing read, and a cancel after the first block.
    TSearchRead failing = [](int64_t, uint8_t*, uint32_t) { return false; };
    QCOMPARE(FindInSource(U"needle", "UTF-8", {}, size, 0, failing).Status, TSearchResult::ReadFailed);
    int calls = 0;
    const TSearchResult cancelled = FindInSource(U"needle", "UTF-8", {}, size, 0, src.Reader(),
                                                 [&](int64_t, int64_t) { return ++calls < 1; }, 100);
    QCOMPARE(cancelled.Status, TSearchResult::Cancelled);
    QCOMPARE(calls, 1);
    // The source is read in blocks, never as a whole.
    TMemSource big;
    big.Bytes = std::string(1 << 20, 'z') + "needle";
    const TSearchResult r = FindInSource(U"needle", "UTF-8", {}, int64_t(big.Bytes.size()), 0, big.Reader(), {}, 65536);
    QCOMPARE(r.Start, int64_t{1} << 20);
    QVERIFY(big.Largest <= 65536 + 16);
    QVERIFY(big.Reads >= 16);
    // Empty source and starts past the end.
    QCOMPARE(FindInSource(U"a", "UTF-8", {}, 0, 0, src.Reader()).Status, TSearchResult::NotFound);
    QCOMPARE(FindInSource(U"a", "UTF-8", {}, size, size + 5, src.Reader()).Status, TSearchResult::NotFound);
  }
};

QTEST_MAIN(BinHexInputTest)
#include "binhex_input_test.moc"
