// The hex view control's byte-per-character and unit-hex modes and the characters of its encodings, drawn
// on an offscreen display and checked at probe points against reference drawings.
#include <QFontMetrics>
#include <QPainter>
#include <QTest>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/format.h"
#include "ui/hexviewer/binhex.h"
#include "tests/ui/hexviewer/binhex_test_source.h"

namespace {

using binhextest::TSource;

void Show(TATBinHex& v, TATBinHexMode mode, TSource& s) {
  v.SetMode(mode);
  v.resize(700, 300);
  v.show();
  QVERIFY(QTest::qWaitForWindowExposed(&v));
  v.OnReadBuffer = s.Callback();
  QVERIFY(v.OpenBuf(int64_t(s.Bytes.size()), true));
}

int Count(const QImage& img, QRect r, const QColor& c) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += img.pixel(x, y) == c.rgb();
  return n;
}

}  // namespace

class BinHexModesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { SetFormatSettings(TFormatSettings{}); }

  void binaryModeDrawsTheBytesAsText() {
    TATBinHex v;
    TSource s;
    const std::string text = "Hello, binary mode!";
    s.Bytes.assign(text.begin(), text.end());
    s.Bytes.resize(200, 'z');
    Show(v, TATBinHexMode::vbmodeBinary, s);
    const int fh = v.FontHeight();
    const QFontMetrics fm(v.ViewFont());
    // The first line equals the string drawn at the left margin.
    QImage ref(v.Picture().size(), QImage::Format_RGB32);
    ref.fill(v.palette().color(QPalette::Base));
    QPainter p(&ref);
    p.setFont(v.ViewFont());
    p.setPen(v.palette().color(QPalette::Text));
    // Character by character, each at the advance of those before it.
    int x = 2;
    for (const char ch : text) {
      p.drawText(x, fm.ascent(), QString(QLatin1Char(ch)));
      x += fm.horizontalAdvance(QLatin1Char(ch));
    }
    p.end();
    const QRect strip(0, 0, 2 + fm.horizontalAdvance(QString::fromStdString(text)), fh);
    QCOMPARE(v.Picture().copy(strip), ref.copy(strip));
    // 80 characters a line: 200 bytes make three lines; the second starts at 80.
    QCOMPARE(v.GetPosFromCoord(3, fh + 2, false), int64_t{80});
    QCOMPARE(v.GetPosFromCoord(3, 2 * fh + 2, false), int64_t{160});
    v.SetTextWidth(1000);
    QCOMPARE(v.TextWidth(), 300);
    v.SetTextWidth(16);
    QCOMPARE(v.GetPosFromCoord(3, fh + 2, false), int64_t{16});
    // A selection is drawn inverted over its characters.
    v.SetSelection(0, 5, false, false, true);
    const QColor sel = v.palette().color(QPalette::Highlight);
    QVERIFY(Count(v.Picture(), QRect(2, 0, fm.horizontalAdvance("Hello"), fh), sel) > 10);
    QCOMPARE(Count(v.Picture(), QRect(2 + fm.horizontalAdvance("Hello, "), 0, 20, fh), sel), 0);
  }

  void unitHexMode() {
    TATBinHex v;
    TSource s;
    for (int i = 0; i < 40; ++i) s.Bytes.push_back(uint8_t('A' + i % 26));
    Show(v, TATBinHexMode::vbmodeUHex, s);
    TATBinHex::TColors c = v.Colors();
    c.Hex = QColor(200, 0, 0);
    c.Hex2 = QColor(0, 160, 0);
    c.Lines = QColor(1, 2, 3);
    v.SetColors(c);
    const int dw = v.DigitWidth(), fh = v.FontHeight(), H = v.HexOffsetLen(), L = 2, U = 8;
    const QImage& img = v.Picture();
    auto cell = [&](int j, int line) {
      return QRect(L + (H + 2) * dw + j * 5 * dw + (j >= U / 2 ? dw : 0), line * fh, 4 * dw, fh);
    };
    // Units 0 and 1 of every four in the first colour, 2 and 3 in the second.
    for (int j = 0; j < U; ++j) {
      const bool first = j % 4 < 2;
      QVERIFY(Count(img, cell(j, 0), first ? c.Hex : c.Hex2) > 0);
      QCOMPARE(Count(img, cell(j, 0), first ? c.Hex2 : c.Hex), 0);
    }
    // The three lines, and 16 bytes a line: 40 bytes make three lines, the last with four units.
    for (const int col : {H + 1, H + (U / 2) * 5 + 2, H + 5 * U + 3})
      QCOMPARE(img.pixelColor(L + col * dw, fh / 2), c.Lines);
    QVERIFY(Count(img, cell(3, 2), c.Hex2) > 0);
    QCOMPARE(Count(img, cell(4, 2), c.Hex) + Count(img, cell(4, 2), c.Hex2), 0);
    // The text column holds one character a unit: "AB" little-endian is U+4241.
    QCOMPARE(v.GetChar(0), QChar(0x4241));
    QCOMPARE(v.GetPosFromCoord(L + (H + 5 * U + 4) * dw + 1, fh + 2, false), int64_t{16});
  }

  void charactersOfEncodings() {
    TATBinHex v;
    TSource s;
    s.Bytes = {0x41, 0x09, 0x98, 0x1F, 0xD0, 0x96, 0x41, 0xB3, 0x16, 0x04, 0x00, 0x41, 0x80, 0x7F};
    Show(v, TATBinHexMode::vbmodeHex, s);
    struct Case {
      int encoding;
      int64_t pos;
      char16_t expected;
    } cases[] = {
        {0, 0, u'A'},      {0, 1, u'.'},      {0, 2, u'.'},      {0, 3, u'.'},     {0, 12, u'\u20AC'},
        {73, 4, u'\u0416'},  // the two UTF-8 bytes of "Ж"
        {73, 5, u' '},       // a continuation byte starts nothing
        {73, 6, u'A'},     {73, 7, u' '},
        {1, 7, u'\u2502'},  // the OEM code page's box line
        {1, 1, u'.'},
        {74, 8, u'\u0416'}, {74, 0, u'\u0941'},
        {75, 10, u'\u4100'},  // the byte order is the source's, not the entry's
        {0, 99, u'\0'},      // outside the source
    };
    for (const Case& c : cases) {
      v.SetFileUnicodeFormat(TATUnicodeFormat::vbUnicodeFmtLE);
      v.SetTextEncoding(c.encoding);
      QVERIFY2(v.GetChar(c.pos) == QChar(c.expected),
               qPrintable(QString("encoding %1 at %2: %3").arg(c.encoding).arg(c.pos).arg(v.GetChar(c.pos).unicode(), 0, 16)));
    }
    v.SetTextEncoding(75);
    v.SetFileUnicodeFormat(TATUnicodeFormat::vbUnicodeFmtBE);
    QCOMPARE(v.GetChar(10), QChar(u'A'));
  }
};

QTEST_MAIN(BinHexModesTest)
#include "binhex_modes_test.moc"
