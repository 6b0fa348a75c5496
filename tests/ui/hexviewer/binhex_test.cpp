// The hex view control on an offscreen display: its three sources, the window buffer and what the read
// callback is asked for, sector mode, go-to, hints, and the drawn picture checked at probe points.
#include "ui/hexviewer/binhex.h"
#include "tests/ui/hexviewer/binhex_test_source.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "foundation/format.h"

namespace {

// One gibibyte, used to build sources many times larger than the 180000-byte window the control
// allocates.
constexpr int64_t kGiB = int64_t{1} << 30;

// The pos >> 8 term shifts each 256-byte block, so the bytes do not repeat every 256 positions:
// pos 0 gives 1, pos 1 gives 8, and pos 256 gives (1792 + 1 + 1) mod 256 = 2, not 1 again. A
// picture drawn from the wrong offset therefore differs.
uint8_t Pattern(int64_t pos) { return static_cast<uint8_t>(pos * 7 + (pos >> 8) + 1); }

// A virtual source: a size, bytes from a vector (zeros past it) or from the pattern, and a record of
// every read the control asked for.
struct TSource {
  int64_t Size = 0;
  std::vector<uint8_t> Bytes;
  bool UsePattern = false;
  // When set, every read returns false after it has been recorded in Asks.
  bool Fail = false;
  // The default of UINT32_MAX makes min(count, Deliver) equal count, so reads arrive whole unless
  // a test lowers it.
  uint32_t Deliver = UINT32_MAX;  // at most this many bytes of each read arrive
  // Each read the control made, as (position, byte count), in call order; tests check its length
  // and bounds.
  std::vector<std::pair<int64_t, uint32_t>> Asks;

  // The lambda captures this, so the source must stay alive while the control can still read
  // through it.
  TATBinHex::TReadBufferEvent Callback() {
    return [this](int64_t pos, uint8_t* buffer, uint32_t count, uint32_t& read) {
      // Recorded before the Fail check, so failed reads count too; failedReadShowsTheError relies
      // on this to see that nothing is read again.
      Asks.emplace_back(pos, count);
      if (Fail) return false;
      // A short read still returns true: with Deliver 10 and a request for 64, read becomes 10 and
      // buffer[10..63] is left as the control had it.
      read = std::min(count, Deliver);
      for (uint32_t i = 0; i < read; ++i) {
        const int64_t p = pos + i;
        // The pattern takes precedence over Bytes; past the end of Bytes every position reads as
        // 0.
        buffer[i] = UsePattern                               ? Pattern(p)
                    : p < static_cast<int64_t>(Bytes.size()) ? Bytes[static_cast<size_t>(p)]
                                                             : 0;
      }
      return true;
    };
  }
};

// A control on the offscreen display whose picture holds exactly `lines` visible lines.
void Prepare(TATBinHex& v, int lines, int width = 700) { binhextest::ShowLines(v, TATBinHexMode::vbmodeHex, lines, width); }

// The callback is set and the sector size applied before OpenBuf, because opening fills the window
// through the callback and lays out sector lines right away. A sectorSize of 0 leaves sector mode
// off.
void Open(TATBinHex& v, TSource& s, int32_t sectorSize = 0) {
  v.OnReadBuffer = s.Callback();
  v.SetBytesPerSector(sectorSize);
  QVERIFY(v.OpenBuf(s.Size, true));
}

QRgb At(const TATBinHex& v, int x, int y) { return v.Picture().pixel(x, y); }

// Right and bottom are inclusive; a rect of zero width or height runs no loop and yields true.
bool AllOf(const TATBinHex& v, QRect r, const QColor& c) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (At(v, x, y) != c.rgb()) return false;
  return true;
}

QImage Cut(const TATBinHex& v, QRect r) { return v.Picture().copy(r); }

}  // namespace

// Each slot builds its own control and source, so no state carries over except the format
// settings, which hints restores.
class BinHexTest : public QObject {
  Q_OBJECT

 private slots:
  // Default format settings, so number formatting in hints starts without a custom thousands
  // separator.
  void initTestCase() { SetFormatSettings(TFormatSettings{}); }

  void sectorModeNeedsSevenHundredBytes_data() {
    QTest::addColumn<int64_t>("size");
    QTest::addColumn<int>("linesPerSector");
    QTest::newRow("600 bytes: no sector mode") << int64_t{600} << 0;
    QTest::newRow("700 bytes: a line under line 32") << int64_t{700} << 32;
  }
  void sectorModeNeedsSevenHundredBytes() {
    QFETCH(int64_t, size);
    QFETCH(int, linesPerSector);
    TATBinHex v;
    Prepare(v, 40);
    v.SetLngSector("Sector: %s");
    TSource s;
    s.Size = size;
    s.UsePattern = true;
    Open(v, s, 512);
    QCOMPARE(v.LinesPerSector(), linesPerSector);
    const int fh = v.FontHeight();
    const QRgb lines = v.Colors().Lines.rgb();
    QCOMPARE(At(v, 5, 32 * fh - 1) == lines, linesPerSector != 0);
    QVERIFY(At(v, 5, 31 * fh - 1) != lines);
    int64_t sector = -1;
    QCOMPARE(v.GetCurrentSector(0, sector), linesPerSector != 0);
    // The offset column gives a hint only when sector mode is on.
    QCOMPARE(v.HintText(5, 2).isEmpty(), linesPerSector == 0);
  }

  void sectorSizeNotAMultipleOfTheLine() {
    TATBinHex v;
    Prepare(v, 10);
    TSource s;
    s.Size = 100000;
    s.UsePattern = true;
    // 520 is not a multiple of 16, so no whole number of lines makes a sector and sector mode
    // stays off.
    Open(v, s, 520);
    QCOMPARE(v.LinesPerSector(), 0);
    v.GoToByte(1000);
    // With sector mode off, the call with true as third argument puts the view at 0, while the
    // call with false leaves it at 160.
    v.GoToSector(3, true, true);
    QCOMPARE(v.PosOffset(), int64_t{0});
    v.GoToByte(160);
    v.GoToSector(3, true, false);
    QCOMPARE(v.PosOffset(), int64_t{160});
    // No sector line anywhere on the page.
    for (int k = 1; k <= 10; ++k) QVERIFY(At(v, 5, k * v.FontHeight() - 1) != v.Colors().Lines.rgb());
  }

  void goTo() {
    TATBinHex v;
    Prepare(v, 10);
    int scrolls = 0;
    v.OnScroll = [&] { ++scrolls; };
    TSource small;
    small.Size = 4096;
    small.UsePattern = true;
    Open(v, small);
    v.GoToByte(5000, true, true);
    // A 10-line page holds 160 bytes, so the last page of 4096 bytes starts at 4096 - 160 = 3936;
    // the jump to 5000 stops there and reports one scroll.
    QCOMPARE(v.PosOffset(), int64_t{3936});
    QCOMPARE(scrolls, 1);
    QVERIFY(v.ViewAtEnd());

    TSource large;
    large.Size = kGiB;
    large.UsePattern = true;
    Open(v, large);
    v.SetSelection(10, 5, false, false, true);
    v.GoToByte(291, true, true);
    QCOMPARE(v.PosOffset(), int64_t{288});
    QCOMPARE(v.TopLine(), int64_t{18});
    QCOMPARE(v.SelStart(), int64_t{10});
    QCOMPARE(v.SelLength(), int64_t{5});
    // The call with false leaves 288 unchanged, the call with true goes to 0.
    v.GoToLine(-3, true, false);
    QCOMPARE(v.PosOffset(), int64_t{288});
    v.GoToLine(-3, true, true);
    QCOMPARE(v.PosOffset(), int64_t{0});
    v.GoToLine(5, true, true);
    v.GoToLine(2, true, false);
    QCOMPARE(v.PosOffset(), int64_t{112});
    v.SetBytesPerSector(512);
    v.GoToSector(2, true, true);
    // Sector 2 of 512 bytes begins at 2 * 512 = 1024.
    QCOMPARE(v.PosOffset(), int64_t{1024});
  }

  void shortReadShowsZeros() {
    TATBinHex a, b;
    Prepare(a, 10);
    Prepare(b, 10);
    TSource shortRead;
    shortRead.Size = 64;
    shortRead.Bytes.assign(64, 0x41);
    // Only 10 of each request arrive although the read succeeds; the pictures must match a source
    // whose bytes after 10 are zeros.
    shortRead.Deliver = 10;  // true, but only the first 10 bytes arrive
    Open(a, shortRead);
    TSource zeros;
    zeros.Size = 64;
    zeros.Bytes.assign(10, 0x41);  // the rest reads as 00
    Open(b, zeros);
    // A short read is not a read error.
    QVERIFY(a.FileReadOK());
    QCOMPARE(a.Picture(), b.Picture());
    TSource full;
    full.Size = 64;
    full.Bytes.assign(64, 0x41);
    Open(b, full);
    QVERIFY(a.Picture() != b.Picture());
  }

  void failedReadShowsTheError() {
    TATBinHex v;
    Prepare(v, 10);
    TSource s;
    s.Size = 100;
    s.Fail = true;
    Open(v, s);
    QVERIFY(!v.FileReadOK());
    // Both scroll bars are disabled while the read has failed.
    QVERIFY(!v.verticalScrollBar()->isEnabled());
    QVERIFY(!v.horizontalScrollBar()->isEnabled());
    // The picture is the background with the centred text in the error colour, nothing else.
    QImage expected(v.Picture().size(), QImage::Format_RGB32);
    expected.fill(v.palette().color(QPalette::Base));
    {
      QPainter p(&expected);
      p.setFont(v.ViewFont());
      p.setPen(QColor(255, 0, 0));
      const QString text = "Read error at offset 00000000";
      const QFontMetrics fm(v.ViewFont());
      // The text is centred but kept at least 2 pixels from the left and 0 from the top when the
      // picture is smaller than it.
      const int x = std::max((expected.width() - fm.horizontalAdvance(text)) / 2, 2);
      const int y = std::max((expected.height() - v.FontHeight()) / 2, 0);
      p.drawText(x, y + fm.ascent(), text);
    }
    QCOMPARE(v.Picture(), expected);
    // The window is read again only when the view leaves it.
    const size_t asks = s.Asks.size();
    v.GoToByte(0);
    // Neither the jump to the current offset 0 nor a redraw asks the callback again.
    v.Redraw();
    QCOMPARE(s.Asks.size(), asks);
  }

  void hints() {
    TATBinHex v;
    // 45 lines with 512-byte sectors: sector lines every 32 lines.
    Prepare(v, 45);
    v.SetLngByte("Byte: %s");
    v.SetLngSector("Sector: %s");
    v.SetLngFromStart("From start: %s");
    TSource s;
    s.Size = 4096;
    s.UsePattern = true;
    Open(v, s, 512);
    const int fh = v.FontHeight();
    QCOMPARE(v.HintText(5, 40 * fh + 2), QString("Sector: 1 [0x1]"));
    QCOMPARE(v.HintText(v.HexLayout().ByteX(15) + 1, 33 * fh + 2),
             QString("Sector: 1 [0x1]\n\rByte: 31 [0x1F]\n\rFrom start: 543 [0x21F]"));
    QString hint = "stale";
    bool canShow = true;
    v.OnShowHint(hint, canShow, QPoint(v.HexLayout().TextColumnX() + 3, 33 * fh + 2));
    // Over the text column no hint is shown, and the hint string is cleared rather than left as
    // "stale".
    QVERIFY(!canShow);
    QVERIFY(hint.isEmpty());
    v.OnShowHint(hint, canShow, QPoint(5, 2));
    QVERIFY(canShow);
    QCOMPARE(hint, QString("Sector: 0 [0x0]"));
    TFormatSettings dots;
    dots.thousandSeparator = ".";
    SetFormatSettings(dots);
    // The page holds 45 * 16 = 720 bytes, so the view stops at 4096 - 720 = 3376, which is in
    // sector 3376 / 512 = 6.
    v.GoToByte(4096);
    int64_t sector = 0;
    QVERIFY(v.GetCurrentSector(0, sector));
    QCOMPARE(sector, int64_t{6});
    v.SetBytesPerSector(0);
    // With sectors off, the first byte of the top line is 3376 = 0xD30, written with the "."
    // separator set just above.
    QCOMPARE(v.HintText(v.HexLayout().ByteX(0) + 1, 2), QString("Byte: 3.376 [0xD30]"));
    // Restores the defaults so later slots format numbers unchanged.
    SetFormatSettings(TFormatSettings{});
  }

  void offsetDigitsAndWhatTheCallbackIsAskedFor_data() {
    QTest::addColumn<int64_t>("size");
    QTest::addColumn<int>("digits");
    // The sizes have 2, 9, 10 and 11 hex digits; the expected widths are 8, 10, 10, 12 and 12.
    QTest::newRow("20 bytes") << int64_t{20} << 8;
    QTest::newRow("4 GiB") << 4 * kGiB << 10;
    QTest::newRow("10^12") << int64_t{1000000000000} << 10;
    QTest::newRow("2^40") << (int64_t{1} << 40) << 12;
    QTest::newRow("2 TiB") << (int64_t{1} << 41) << 12;
  }
  void offsetDigitsAndWhatTheCallbackIsAskedFor() {
    QFETCH(int64_t, size);
    QFETCH(int, digits);
    TATBinHex v;
    Prepare(v, 10);
    TSource s;
    s.Size = size;
    s.UsePattern = true;
    Open(v, s);
    QCOMPARE(v.HexOffsetLen(), digits);
    // Three moves: to the middle, ten lines on, and to the end.
    v.GoToByte(size / 2);
    v.GoToLine(10, true, false);
    v.GoToByte(size);
    // Memory stays at the window whatever the size, and no read reaches past the end.
    QCOMPARE(v.BufferAllocSize(), 180000);
    for (const auto& [pos, count] : s.Asks) {
      QVERIFY(pos >= 0 && count <= 180000);
      // No read reaches past the last byte.
      QVERIFY(pos + count <= size);
    }
    // The first fill reads the window from 0, then the two bytes of the byte-order mark.
    QVERIFY(s.Asks.size() >= 2);
    // A source smaller than the window is read whole in one request: a 20-byte source asks for 20
    // bytes.
    QCOMPARE(s.Asks[0], std::make_pair(int64_t{0}, static_cast<uint32_t>(std::min<int64_t>(size, 180000))));
    QCOMPARE(s.Asks[1], std::make_pair(int64_t{0}, uint32_t{2}));
    if (size > 180000) {
      // The window around the middle starts 60000 bytes before it, so for 4 GiB the read is at
      // 2147483648 - 60000; the step of 160 bytes stays inside, and the jump to the end makes the
      // fourth read.
      QCOMPARE(s.Asks[2], std::make_pair(size / 2 - 60000, uint32_t{180000}));
      QCOMPARE(s.Asks.size(), size_t{4});  // a step of ten lines stays inside the window
    }
  }

  void closeThenOpenWithoutSectorSize() {
    TATBinHex v;
    Prepare(v, 40);
    TSource s;
    s.Size = 4096;
    s.UsePattern = true;
    Open(v, s, 512);
    QCOMPARE(v.LinesPerSector(), 32);
    // Closing clears the source type and the sector size, so the next open starts without sector
    // mode.
    QVERIFY(v.Close());
    QCOMPARE(v.FileSourceType(), TATFileSource::vfSrcNone);
    QCOMPARE(v.BytesPerSector(), 0);
    // The callback from s is still set, so this open reads the same bytes.
    QVERIFY(v.OpenBuf(4096));
    QCOMPARE(v.LinesPerSector(), 0);
    QVERIFY(At(v, 5, 32 * v.FontHeight() - 1) != v.Colors().Lines.rgb());
  }

  void twentyByteSource() {
    TATBinHex v;
    Prepare(v, 10);
    TSource s;
    s.Size = 20;
    s.Bytes.assign(20, 0x41);
    Open(v, s);
    const binhex::THexLayout g = v.HexLayout();
    const int fh = g.fh, dw = g.dw;
    const QColor hexBack = v.Colors().HexBack, back = v.palette().color(QPalette::Base);
    // Line 2: bytes 16..19 drawn, the other twelve cells empty.
    QVERIFY(!AllOf(v, QRect(g.ByteX(3), fh, 2 * dw, fh - 1), hexBack));
    for (int j = 4; j < 16; ++j) QVERIFY(AllOf(v, QRect(g.ByteX(j), fh, 2 * dw, fh - 1), hexBack));
    const int cw = QFontMetrics(v.ViewFont()).horizontalAdvance('A');
    QVERIFY(!AllOf(v, QRect(g.TextColumnX(), fh, 4 * cw, fh - 1), hexBack));
    // The text column after the four drawn characters shows the plain base colour, not the hex
    // background.
    QVERIFY(AllOf(v, QRect(g.TextColumnX() + 4 * cw, fh, 12 * cw, fh), back));
    // Nothing below the last line.
    QVERIFY(AllOf(v, QRect(0, 2 * fh, v.Picture().width(), fh), back));
  }

  void textColumnCharacters() {
    // Bytes below 0x20 all show as ".".
    for (int b = 0; b < 0x20; ++b) QCOMPARE(TATBinHex::GetNonUnicodeChar(static_cast<uint8_t>(b)), QChar('.'));
    struct Case {
      uint8_t byte;
      char16_t ch;
    } cases[] = {{0x98, '.'}, {0x41, 'A'}, {0x2E, '.'}, {0x7F, '.'}, {0x80, 0x20AC}, {0x81, '.'}, {0xE9, 0xE9}};
    for (const Case& c : cases) QCOMPARE(TATBinHex::GetNonUnicodeChar(c.byte), QChar(c.ch));
    // Every byte gives one printable character.
    for (int b = 0; b < 256; ++b) QVERIFY(TATBinHex::GetNonUnicodeChar(static_cast<uint8_t>(b)).isPrint());
    // A tab and a real "." draw the same cell; "A" draws another.
    TATBinHex a, b;
    Prepare(a, 4);
    Prepare(b, 4);
    TSource tab, dot;
    tab.Size = dot.Size = 2;
    tab.Bytes = {0x41, 0x09};
    dot.Bytes = {0x41, 0x2E};
    // Both sources start with "A", so only the second cell differs between them.
    Open(a, tab);
    Open(b, dot);
    const binhex::THexLayout g = a.HexLayout();
    const int cw = QFontMetrics(a.ViewFont()).horizontalAdvance('A');
    const QRect first(g.TextColumnX(), 0, cw, g.fh), second(g.TextColumnX() + cw, 0, cw, g.fh);
    QCOMPARE(Cut(a, second), Cut(b, second));
    QVERIFY(Cut(a, first) != Cut(a, second));
  }

  void paintedProbes() {
    TATBinHex v;
    Prepare(v, 10);
    TATBinHex::TColors colors;
    colors.HexBack = QColor(250, 250, 210);
    colors.BackOffset = QColor(220, 220, 220);
    colors.Lines = QColor(205, 218, 232);
    colors.SelectedBack = QColor(40, 90, 200);
    colors.SelectedText = QColor(255, 255, 255);
    v.SetColors(colors);
    // Plain letters, so that every character of the text column is one digit wide.
    TSource s;
    s.Size = 4096;
    // Letters A..Z repeated over 4096 bytes.
    for (int i = 0; i < 4096; ++i) s.Bytes.push_back(static_cast<uint8_t>(0x41 + i % 26));
    Open(v, s, 512);
    const binhex::THexLayout g = v.HexLayout();
    const int fh = g.fh;

    // Digits: the offset column of line 2 is exactly "00000010" on the offset background.
    QImage digits(g.OffsetFillEnd(), fh, QImage::Format_RGB32);
    digits.fill(colors.BackOffset);
    {
      QPainter p(&digits);
      p.setFont(v.ViewFont());
      p.setPen(v.palette().color(QPalette::Text));
      p.drawText(g.OffsetTextX(), QFontMetrics(v.ViewFont()).ascent(), "00000010");
    }
    QCOMPARE(Cut(v, QRect(0, fh, g.OffsetFillEnd(), fh)), digits);
    // Compared only as the value the layout reports for this source.
    QCOMPARE(g.H, 8);

    // Separator: one pixel wide in the line colour between hex area and text column.
    for (int y : {0, fh / 2, fh - 1}) {
      QCOMPARE(At(v, g.SeparatorX(), y), colors.Lines.rgb());
      QCOMPARE(At(v, g.SeparatorX() - 1, y), colors.HexBack.rgb());
      QCOMPARE(At(v, g.SeparatorX() + 1, y), v.palette().color(QPalette::Base).rgb());
    }

    // Selection of bytes 7 to 9, probed on a row below the glyphs.
    v.SetSelection(7, 3, false, false, true);
    int32_t x0 = 0, x1 = 0;
    // fh - 2 lies below the glyphs, so probes see only backgrounds.
    const int y = fh - 2;
    g.SelectionSpan(7, x0, x1);
    // A byte's selection is two hex digits wide.
    QCOMPARE(x1, g.ByteX(7) + 2 * g.dw);
    QCOMPARE(At(v, x0 - 1, y), colors.HexBack.rgb());
    QCOMPARE(At(v, x0, y), colors.SelectedBack.rgb());
    QCOMPARE(At(v, x1 - 1, y), colors.SelectedBack.rgb());
    QCOMPARE(At(v, x1, y), colors.HexBack.rgb());
    g.SelectionSpan(8, x0, x1);
    QCOMPARE(x0, g.ByteX(8));
    // The pixel before byte 8 stays unselected: the gaps between cells are not filled.
    QCOMPARE(At(v, x0 - 1, y), colors.HexBack.rgb());
    QCOMPARE(At(v, x0, y), colors.SelectedBack.rgb());
    g.SelectionSpan(9, x0, x1);
    QCOMPARE(At(v, x1 - 1, y), colors.SelectedBack.rgb());
    QCOMPARE(At(v, x1, y), colors.HexBack.rgb());
    // Byte 6 is just outside the selection.
    QCOMPARE(At(v, g.ByteX(6), y), colors.HexBack.rgb());
    // The selected characters of the text column.
    const int cw = QFontMetrics(v.ViewFont()).horizontalAdvance('A');
    // Characters 7..9 of the text column are selected; character 10 is not.
    QCOMPARE(At(v, g.TextColumnX() + 7 * cw, y), colors.SelectedBack.rgb());
    QCOMPARE(At(v, g.TextColumnX() + 10 * cw, y), colors.HexBack.rgb());

    // Sector line: none on lines 1..10 at the start; at view 352 under line 10 (offset 496).
    for (int k = 1; k <= 10; ++k) QVERIFY(At(v, 5, k * fh - 1) != colors.Lines.rgb());
    v.GoToByte(352);
    QCOMPARE(v.PosOffset(), int64_t{352});
    QCOMPARE(At(v, 5, 10 * fh - 1), colors.Lines.rgb());
    QCOMPARE(At(v, g.SectorLineEnd() - 1, 10 * fh - 1), colors.Lines.rgb());
    QCOMPARE(At(v, g.SectorLineEnd(), 10 * fh - 1), v.palette().color(QPalette::Base).rgb());
    QCOMPARE(At(v, 5, 9 * fh - 1), colors.BackOffset.rgb());
  }

  void unicodeByteOrder_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");
    // FE FF marks big-endian, FF FE little-endian.
    QTest::newRow("FE FF: big-endian") << QByteArray("\xFE\xFF\x00\x41", 4) << int(TATUnicodeFormat::vbUnicodeFmtBE);
    QTest::newRow("FF FE: little-endian") << QByteArray("\xFF\xFE\x41\x00", 4) << int(TATUnicodeFormat::vbUnicodeFmtLE);
    // A single byte cannot hold a mark and gives little-endian.
    QTest::newRow("one byte: little-endian") << QByteArray("\xFE", 1) << int(TATUnicodeFormat::vbUnicodeFmtLE);
  }
  void unicodeByteOrder() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    TATBinHex v;
    TSource s;
    s.Size = bytes.size();
    s.Bytes.assign(bytes.begin(), bytes.end());
    Open(v, s);
    QCOMPARE(int(v.FileUnicodeFormat()), format);
    v.Close();
    // Close resets the format to unknown.
    QCOMPARE(v.FileUnicodeFormat(), TATUnicodeFormat::vbUnicodeFmtUnknown);
  }

  void scrollBarMapping() {
    TATBinHex v;
    Prepare(v, 10);
    TSource s;
    s.Size = 3 * kGiB;
    s.UsePattern = true;
    Open(v, s);
    v.GoToByte(s.Size / 2);
    QVERIFY(v.verticalScrollBar()->isEnabled());
    // The range stops at 32767 and the position is scaled: half of 3 GiB gives 32767 / 2 = 16383.
    QCOMPARE(v.verticalScrollBar()->maximum(), 32767);
    QCOMPARE(v.verticalScrollBar()->value(), 16383);
    // A source that fits the page has nowhere to scroll.
    TSource small;
    small.Size = 20;
    small.UsePattern = true;
    Open(v, small);
    QVERIFY(!v.verticalScrollBar()->isEnabled());
  }

  void horizontalScrollBar() {
    TATBinHex v;
    Prepare(v, 10);
    TSource s;
    s.Size = 4096;
    s.Bytes.assign(4096, 0x41);
    Open(v, s);
    // The whole line fits: nothing to scroll.
    QVERIFY(!v.horizontalScrollBar()->isEnabled());
    // A window narrower than the line scrolls over what is left of the text column.
    Prepare(v, 10, 400);
    const int cw = QFontMetrics(v.ViewFont()).horizontalAdvance('A');
    const int textRight = v.HexLayout().TextColumnX() + 16 * cw;
    QVERIFY(v.horizontalScrollBar()->isEnabled());
    // The range is the text column's right edge (16 characters) less the viewport width.
    QCOMPARE(v.horizontalScrollBar()->maximum(), textRight - v.viewport()->width());
  }

  void mirroredAndStoppedDrawing() {
    TATBinHex v;
    Prepare(v, 10);
    TSource s;
    s.Size = 4096;
    s.UsePattern = true;
    Open(v, s, 512);
    const QImage plain = v.Picture();
    v.SetRightToLeft(true);
    // Right-to-left gives exactly the picture mirrored left to right.
    QCOMPARE(v.Picture(), plain.mirrored(true, false));
    v.SetRightToLeft(false);
    // With drawing stopped the picture stays as it was while the view moves.
    v.SetEnabled2(false);
    v.GoToByte(2048);
    QCOMPARE(v.Picture(), plain);
    v.SetEnabled2(true);
    QVERIFY(v.Picture() != plain);
    // A disabled control draws its digits in the grey of disabled text.
    v.setEnabled(false);
    const QImage grey = v.Picture();
    v.setEnabled(true);
    QVERIFY(grey != v.Picture());
  }

  void fileAndStreamSources() {
    QTemporaryDir dir;
    const QString path = dir.filePath("bytes.bin");
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = Pattern(static_cast<int64_t>(i));
    {
      std::ofstream out(path.toStdString(), std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    TATBinHex fromFile, fromBuffer, fromStream;
    for (TATBinHex* v : {&fromFile, &fromBuffer, &fromStream}) Prepare(*v, 10);
    QVERIFY(fromFile.Open(path));
    QCOMPARE(fromFile.FileSourceType(), TATFileSource::vfSrcFile);
    QCOMPARE(fromFile.FileSize(), int64_t{1000});
    TSource s;
    s.Size = 1000;
    s.Bytes = bytes;
    Open(fromBuffer, s);
    // The same 1000 bytes from a file, a callback and a stream draw identical pictures.
    QCOMPARE(fromFile.Picture(), fromBuffer.Picture());
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer stream(&data);
    QVERIFY(stream.open(QIODevice::ReadOnly));
    QVERIFY(fromStream.OpenStream(&stream));
    QCOMPARE(fromStream.FileSourceType(), TATFileSource::vfSrcStream);
    QCOMPARE(fromStream.Picture(), fromBuffer.Picture());
    // A file keeps its position over a reload.
    fromFile.GoToByte(480);
    // Reloading keeps offset 480.
    fromFile.Reload();
    QCOMPARE(fromFile.PosOffset(), int64_t{480});

    QString message;
    fromFile.OnMessage = [&](const QString& text) { message = text; };
    const QString missing = dir.filePath("missing.bin");
    // A missing file reports the quoted path through OnMessage and leaves no source open.
    QVERIFY(!fromFile.Open(missing));
    QCOMPARE(message, "Cannot open file: \"" + missing + "\"");
    QCOMPARE(fromFile.FileSourceType(), TATFileSource::vfSrcNone);
    message.clear();
    // A directory fails the same way.
    QVERIFY(!fromFile.Open(dir.path()));
    QCOMPARE(message, "Cannot open file: \"" + dir.path() + "\"");
    // The file the control read is as it was.
    std::ifstream in(path.toStdString(), std::ios::binary);
    const std::vector<uint8_t> after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QCOMPARE(after, bytes);
  }

  void failingStreamAsksToRetry() {
    // A stream whose reads fail: Retry reads again, Cancel leaves the read error.
    class TBroken : public QIODevice {
     public:
      qint64 size() const override { return 5000; }
      bool isSequential() const override { return false; }

     protected:
      qint64 readData(char*, qint64) override { return -1; }
      qint64 writeData(const char*, qint64) override { return -1; }
    } broken;
    QVERIFY(broken.open(QIODevice::ReadOnly));
    TATBinHex v;
    Prepare(v, 10);
    QStringList prompts;
    v.OnReadErrorPrompt = [&](const QString& text) {
      prompts << text;
      // True the first time (one prompt so far), so the read is retried; false the second time, so
      // it is cancelled: exactly two prompts.
      return prompts.size() < 2;
    };
    // Opening the stream succeeds even though every read fails.
    QVERIFY(v.OpenStream(&broken));
    QCOMPARE(prompts, QStringList({"Cannot read stream", "Cannot read stream"}));
    QVERIFY(!v.FileReadOK());
  }

  void absurdSizesAndPositions() {
    TATBinHex v;
    Prepare(v, 10);
    TSource s;
    s.Size = std::numeric_limits<int64_t>::max();
    s.UsePattern = true;
    Open(v, s, 512);
    // The largest int64 size gets 16 offset digits.
    QCOMPARE(v.HexOffsetLen(), 16);
    v.GoToByte(std::numeric_limits<int64_t>::max());
    v.GoToByte(std::numeric_limits<int64_t>::max(), true, false);
    v.GoToSector(std::numeric_limits<int64_t>::max());
    v.GoToLine(std::numeric_limits<int64_t>::min(), true, false);
    v.GoToSector(std::numeric_limits<int64_t>::min());
    // The extreme jumps end up at 0, since the last one is to the lowest sector.
    QCOMPARE(v.PosOffset(), int64_t{0});
    v.GoToByte(std::numeric_limits<int64_t>::max());
    QVERIFY(v.ViewAtEnd());
    v.HintText(100, 5);
    // Even at these sizes each read asks for at most the window and never a negative position.
    for (const auto& [pos, count] : s.Asks) QVERIFY(count <= 180000 && pos >= 0);
    // A negative size opens as an empty source, so no jump moves the view.
    QVERIFY(v.OpenBuf(-5));
    QCOMPARE(v.FileSize(), int64_t{0});
    v.GoToByte(100);
    QCOMPARE(v.PosOffset(), int64_t{0});
    // Without a callback nothing opens and the view is empty.
    v.OnReadBuffer = nullptr;
    // With no callback the open still returns true but leaves no source.
    QVERIFY(v.OpenBuf(4096));
    QCOMPARE(v.FileSourceType(), TATFileSource::vfSrcNone);
  }
};

QTEST_MAIN(BinHexTest)
#include "binhex_test.moc"
