// The hex view's decisions from plain numbers: paging, offset digits, sector mode, go-to, the hex line
// layout and hit tests, the scroll mapping and the hints, all without a display.
#include "ui/hexviewer/binhex_geometry.h"

#include <QTest>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace binhex;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kGiB = int64_t{1} << 30;

// W = 16, H = 8, dw = 8, fh = 16, no gutter, no horizontal scroll.
THexLayout Layout() { return THexLayout{}; }

// The middle of the cell of byte j on screen line k.
int32_t CellX(int32_t j) { return Layout().ByteX(j) + 4; }
int32_t LineY(int32_t k) { return k * 16 + 8; }

}  // namespace

// Each private slot is a separate Qt test run in declaration order. No slot shares state with
// another; each one builds its layout or numbers from scratch.
class BinHexGeometryTest : public QObject {
  Q_OBJECT

 private slots:
  // The cases show the digit count as hex digits of the size, never fewer than 8 and rounded up to
  // even: 4 GiB is 0x100000000, nine digits, so it gives 10. A size of zero or below gives 0.
  void offsetDigits() {
    struct Case {
      int64_t size;
      int32_t digits;
    } cases[] = {
        {0, 0},
        {-1, 0},
        {1, 8},
        {4 * kGiB - 1, 8},
        {4 * kGiB, 10},  // nine hex digits, made even
        {int64_t{1} << 40, 12},
        {1000000000000, 10},  // 0xE8D4A51000: ten digits, where a floating logarithm is easily one off
        {int64_t{1} << 48, 14},
        {kMax, 16},
    };
    for (const Case& c : cases) QCOMPARE(HexOffsetDigits(c.size), c.digits);
  }

  // Lines per sector is sector/line only when it divides exactly: 512/16 is 32. 520/16 is not
  // whole, so it gives 0. So do 8 below the line size, a non-positive sector and a zero line size.
  void linesPerSector() {
    struct Case {
      int32_t sector, line, lines;
    } cases[] = {{512, 16, 32}, {4096, 16, 256}, {520, 16, 0}, {0, 16, 0}, {-512, 16, 0}, {512, 0, 0}, {8, 16, 0}};
    for (const Case& c : cases) QCOMPARE(LinesPerSector(c.sector, c.line), c.lines);
  }

  // WindowStartFor returns -1 while the view lies inside [bufferPos, bufferPos + 2m). Otherwise it
  // returns view - m, clamped at 0. For example, 120000 gives 60000, and 50 below bufferPos 100
  // gives 0.
  void windowPaging() {
    const int32_t m = WindowUnit(300, 1);
    QCOMPARE(m, 60000);
    QCOMPARE(WindowUnit(300, 2), 120000);
    struct Case {
      int64_t view, bufferPos, start;
    } cases[] = {
        {-1, 0, 0},          // opening: always read, from the start
        {0, 0, -1},          // served
        {119999, 0, -1},     // the last start inside the first 2 x M bytes
        {120000, 0, 60000},  // the page and M bytes before it
        {50, 100, 0},        // before the window: never below 0
        {int64_t{1} << 41, 0, (int64_t{1} << 41) - 60000},
        {kMax - 5, kMax - 10, -1},  // no overflow at the top of the range
    };
    for (const Case& c : cases) QCOMPARE(WindowStartFor(c.view, c.bufferPos, m), c.start);
  }

  // A height of 162 gives 10 lines and 161 gives 9, so ten lines need more than 160 pixels. A very
  // tall area is held to 200 lines, and a zero line height gives none.
  void visibleLines() {
    QCOMPARE(VisibleLines(162, 16), 10);
    QCOMPARE(VisibleLines(161, 16), 9);
    QCOMPARE(VisibleLines(1, 16), 0);
    QCOMPARE(VisibleLines(100000, 16), 200);
    QCOMPARE(VisibleLines(100, 0), 0);
  }

  // The top is the start of the line holding the target. For example, 291 gives 288, and relative
  // 320+100=420 gives 416. The top is clamped to the last full page. With 4100 bytes there are 257
  // lines, so the top is (257-10)*16 = 3952.
  void goToByte() {
    struct Case {
      const char* name;
      int64_t aByte;
      bool absolute;
      int64_t view, size;
      int32_t visible;
      int64_t top;
    } cases[] = {
        {"past the last full page", 5000, true, 0, 4096, 10, 3936},
        {"the line holding the byte", 291, true, 0, kGiB, 10, 288},
        {"relative to the view", 100, false, 320, kGiB, 10, 416},
        {"negative: the start", -5, true, 320, kGiB, 10, 0},
        {"relative back past the start", -1000, false, 320, kGiB, 10, 0},
        {"a page larger than the source", 64, true, 0, 100, 10, 0},
        {"a partial last line counts", 5000, true, 0, 4100, 10, 3952},
        {"empty source", 10, true, 0, 0, 10, 0},
        {"no overflow relative", kMax, false, kMax, int64_t{1} << 41, 10, (int64_t{1} << 41) - 160},
        {"no overflow absolute", kMax, true, 0, kMax, 10, (kMax / 16 + 1 - 10) * 16},
    };
    for (const Case& c : cases)
      QVERIFY2(GoToBytePos(c.aByte, c.absolute, c.view, c.size, 16, c.visible) == c.top, c.name);
    // A zero line size cannot divide, so the result is the start.
    QCOMPARE(GoToBytePos(100, true, 0, 1000, 0, 10), int64_t{0});
  }

  void goToLineAndSector() {
    QCOMPARE(LineToByte(3, 16), int64_t{48});
    QCOMPARE(LineToByte(-7, 16), int64_t{0});  // relative: the view stays; absolute: the start
    QCOMPARE(GoToBytePos(LineToByte(-7, 16), false, 320, kGiB, 16, 10), int64_t{320});
    QCOMPARE(SectorToLine(2, 32), int64_t{64});
    QCOMPARE(SectorToLine(5, 0), int64_t{0});                // sector size 520: no lines per sector, the start
    // kMax sectors times 32 lines times 16 bytes would overflow. Both steps saturate at INT64_MAX
    // instead.
    QCOMPARE(LineToByte(SectorToLine(kMax, 32), 16), kMax);  // saturates instead of wrapping
  }

  // With dw 8 each byte cell is 24 pixels: ByteX(7) = 82 + 7*24. Byte 8 sits one extra dw further,
  // at 282. The text column starts one dw after the separator, and its 16 characters end at
  // 482+128 = 610.
  void hexLayout() {
    const THexLayout g = Layout();
    QCOMPARE(g.OffsetFillEnd(), 72);
    QCOMPARE(g.OffsetTextX(), 2);
    QCOMPARE(g.HexAreaStart(), 74);
    QCOMPARE(g.HexAreaEnd(), 474);
    QCOMPARE(g.ByteX(0), 82);
    QCOMPARE(g.ByteX(7), 250);
    QCOMPARE(g.ByteX(8), 282);
    QCOMPARE(g.ByteX(15), 450);
    QCOMPARE(g.SeparatorX(), 474);
    QCOMPARE(g.TextColumnX(), 482);
    QCOMPARE(g.SectorLineEnd(), 610);
    // A horizontal scroll of 30 moves only the byte cells. The offset fill and the sector line end
    // keep their place.
    THexLayout scrolled = g;
    scrolled.h = 30;
    QCOMPARE(scrolled.OffsetFillEnd(), 72);  // not shifted
    QCOMPARE(scrolled.SectorLineEnd(), 610);
    QCOMPARE(scrolled.ByteX(0), 52);
  }

  // The first byte of each half starts at its x, and the last byte ends at x+2dw. Inner bytes
  // start dw/2 before x, so neighbours touch: byte 8 ends at 302, where byte 9 starts.
  void selectionOfBytesSevenToNine() {
    struct Case {
      int32_t j, x0, x1;
    } cases[] = {
        {7, 246, 266},  // last byte of the first half: ends at x + 2 dw
        {8, 282, 302},  // first byte of the second half: starts at x
        {9, 302, 326}, {0, 82, 102}, {15, 446, 466},
    };
    for (const Case& c : cases) {
      int32_t x0 = 0, x1 = 0;
      Layout().SelectionSpan(c.j, x0, x1);
      QCOMPARE(x0, c.x0);
      QCOMPARE(x1, c.x1);
    }
  }

  void sectorLines() {
    // 4096 bytes, 512-byte sectors, 10 visible lines: lines 1..11 are drawn.
    std::vector<int32_t> at0, at352;
    for (int32_t i = 1; i <= 11; ++i) {
      if (IsSectorEndLine(0, 16, i, 32)) at0.push_back(i);
      if (IsSectorEndLine(352, 16, i, 32)) at352.push_back(i);
    }
    QVERIFY(at0.empty());
    QCOMPARE(at352, std::vector<int32_t>{10});  // the line of offset 496
    QCOMPARE(LineOffset(352, 16, 9), int64_t{496});
    QVERIFY(!IsSectorEndLine(352, 16, 10, 0));
  }

  void hitTests() {
    const THexLayout g = Layout();
    const int64_t last = 4095;
    struct Case {
      const char* name;
      int32_t x, y;
      bool ok;
      int64_t byte;
    } cases[] = {
        {"offset column", 10, LineY(0), true, 0},
        {"left half of the gap before byte 0", 85, LineY(1), true, 16},
        {"byte 0", CellX(0), LineY(1), true, 16},
        {"byte 7", CellX(7), LineY(0), true, 7},
        {"middle gap", 274, LineY(0), true, 7},
        {"byte 8", CellX(8), LineY(0), true, 8},
        {"byte 15", CellX(15), LineY(0), true, 15},
        {"text column: the last byte", 500, LineY(2), true, 47},
        {"past the end", CellX(0), LineY(256), false, 4096},
        {"above the first line", CellX(0), -20, false, 0},
    };
    for (const Case& c : cases) {
      int64_t byte = -1;
      const bool ok = ByteFromStart(g, 0, last, c.x, c.y, byte);
      QVERIFY2(ok == c.ok, c.name);
      if (c.ok) QVERIFY2(byte == c.byte, c.name);
    }
    int64_t v = 0;
    QVERIFY(ByteInSector(g, 512, 32, last, CellX(3), LineY(1), v));
    QCOMPARE(v, int64_t{19});
    QVERIFY(ByteInSector(g, 512, 0, last, CellX(3), LineY(1), v));  // no sector mode: from the start
    QCOMPARE(v, int64_t{531});
    QVERIFY(CurrentSector(g, 0, 32, last, LineY(40), v));
    QCOMPARE(v, int64_t{1});
    QVERIFY(!CurrentSector(g, 0, 0, last, LineY(40), v));
    QVERIFY(!CurrentSector(g, 0, 32, last, LineY(256), v));
  }

  // Small sources map one scroll step per line: 4096 bytes gives 256 lines, position 3936/16 = 246
  // and page 10. Large sources are scaled into 0..32767 with a page of 1, so 3 GiB at half gives
  // 16383.
  void verticalScroll() {
    struct Case {
      const char* name;
      bool hasRange;
      int64_t size, view;
      int32_t range, position, page;
    } cases[] = {
        {"3 GiB at half", true, 3 * kGiB, 3 * kGiB / 2, 32767, 16383, 1},
        {"3 GiB at the start", true, 3 * kGiB, 0, 32767, 0, 1},
        {"small: range at least 4, whole page", true, 20, 0, 4, 0, 5},
        {"4096 bytes", true, 4096, 3936, 256, 246, 10},
        {"2 TiB at the end", true, int64_t{1} << 41, (int64_t{1} << 41) - 160, 32767, 32766, 1},
        {"no range", false, 4096, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
      const TScrollMapping s = VerticalScroll(c.hasRange, c.size, c.view, 10, 16, false);
      QVERIFY2(s.Enabled == c.hasRange, c.name);
      QVERIFY2(s.Range == c.range, c.name);
      QVERIFY2(s.Position == c.position, c.name);
      QVERIFY2(s.Page == c.page, c.name);
    }
    QCOMPARE(VerticalScroll(true, kMax, kMax, 200, 16, false).Position, 32767);
  }

  // The decimal part uses the separator given. The hex part follows in brackets, and INT64_MIN
  // keeps its minus sign there.
  void numberText() {
    QCOMPARE(NumberText(1234, ","), std::string("1,234 [0x4D2]"));
    QCOMPARE(NumberText(0, ","), std::string("0 [0x0]"));
    QCOMPARE(NumberText(999, ","), std::string("999 [0x3E7]"));
    QCOMPARE(NumberText(1234567, "."), std::string("1.234.567 [0x12D687]"));
    QCOMPARE(NumberText(int64_t{1} << 40, "\u00a0"),
             std::string("1\u00a0099\u00a0511\u00a0627\u00a0776 [0x10000000000]"));
    QCOMPARE(NumberText(std::numeric_limits<int64_t>::min(), ","),
             std::string("-9,223,372,036,854,775,808 [0x-8000000000000000]"));
    // With no %s in the format, FormatOne returns it unchanged.
    QCOMPARE(FormatOne("Sector: %s", "1"), std::string("Sector: 1"));
    QCOMPARE(FormatOne("no place", "1"), std::string("no place"));
  }

  void hints() {
    const THexLayout g = Layout();
    const THintFormats f{"Byte: %s", "Sector: %s", "From start: %s"};
    // Offset 640 is line 40; offset 543 is byte 15 of line 33.
    struct Case {
      const char* name;
      int32_t linesPerSector;
      THintFormats formats;
      int32_t x, y;
      std::string hint;
    } cases[] = {
        {"offset column: the sector alone", 32, f, 10, LineY(40), "Sector: 1 [0x1]"},
        {"hex area: three lines", 32, f, CellX(15), LineY(33),
         "Sector: 1 [0x1]\n\rByte: 31 [0x1F]\n\rFrom start: 543 [0x21F]"},
        {"without a from-start format: two lines",
         32,
         {"Byte: %s", "Sector: %s", ""},
         CellX(15),
         LineY(33),
         "Sector: 1 [0x1]\n\rByte: 31 [0x1F]"},
        {"without sector mode: the byte alone", 0, f, CellX(15), LineY(33), "Byte: 543 [0x21F]"},
        {"without a byte format: nothing over bytes",
         32,
         {"", "Sector: %s", "From start: %s"},
         CellX(15),
         LineY(33),
         ""},
        {"text column: nothing", 32, f, 500, LineY(33), ""},
        {"past the end: nothing", 32, f, CellX(0), LineY(300), ""},
        {"offset column past the end: nothing", 32, f, 10, LineY(300), ""},
    };
    for (const Case& c : cases)
      QVERIFY2(HexHint(g, 0, c.linesPerSector, 4095, c.formats, ",", c.x, c.y) == c.hint, c.name);
  }

  // Offsets are upper-case hex, zero-padded to the digit count. LastCharPos of an empty source
  // gives 0, not -1.
  void offsetText() {
    QCOMPARE(HexOffsetText(0, 8), std::string("00000000"));
    QCOMPARE(HexOffsetText(0x21F, 8), std::string("0000021F"));
    QCOMPARE(HexOffsetText(int64_t{1} << 40, 12), std::string("010000000000"));
    QCOMPARE(LastCharPos(20, 1, false), int64_t{19});
    QCOMPARE(LastCharPos(0, 1, false), int64_t{0});
    QCOMPARE(LastCharPos(21, 2, true), int64_t{20});
  }
};

// The moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(BinHexGeometryTest)
#include "binhex_geometry_test.moc"
