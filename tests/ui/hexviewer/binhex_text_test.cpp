// The hex view control's text modes: lines laid out up to their ends (CR, LF, CR LF), cut at the longest
// line or wrapped at the picture's edge, moved by line starts, the gutter with its line numbers, the signs of
// non-printable characters, the drawing events and printing, on an offscreen display.
#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/format.h"
#include "ui/hexviewer/binhex.h"
#include "ui/hexviewer/binhex_input.h"
#include "tests/ui/hexviewer/binhex_test_source.h"

namespace {

using binhextest::TSource;

TSource Text(const std::string& text) {
  TSource s;
  s.Bytes.assign(text.begin(), text.end());
  s.Size = int64_t(s.Bytes.size());
  return s;
}

// "line 0001\n" … : ten bytes a line.
TSource NumberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += QStringLiteral("line %1\n").arg(i, 4, 10, QLatin1Char('0')).toStdString();
  return Text(text);
}

void Show(TATBinHex& v, TATBinHexMode mode, TSource& s, int lines = 10, int width = 600) {
  binhextest::ShowLines(v, mode, lines, width);
  v.OnReadBuffer = s.Callback();
  QVERIFY(v.OpenBuf(int64_t(s.Bytes.size()), true));
}

// The source position drawn at the left edge of screen line k (-1: no line there).
int64_t LineStartOnScreen(const TATBinHex& v, int k) {
  QPoint first;
  if (!v.GetCoordFromPos(v.PosOffset(), first)) return -1;
  return v.GetPosFromCoord(first.x() + 1, k * v.FontHeight() + v.FontHeight() / 2, true);
}

binhex::TCharAt CharsOf(const std::u16string& text) {
  return [text](int64_t p) -> uint32_t { return p >= 0 && p < int64_t(text.size()) ? text[size_t(p)] : 0; };
}

// The UTF-16 little-endian bytes of a text.
std::vector<uint8_t> Utf16Le(const std::u16string& text) {
  std::vector<uint8_t> out;
  for (const char16_t c : text) out.push_back(uint8_t(c & 0xFF)), out.push_back(uint8_t(c >> 8));
  return out;
}

}  // namespace

class BinHexTextTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { SetFormatSettings(TFormatSettings{}); }

  // ---- Line layout as plain functions ----

  void textLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<int>("fitChars");  // -1: no wrapping
    QTest::addColumn<QList<qlonglong>>("starts");
    QTest::addColumn<QList<qlonglong>>("ends");
    QTest::addColumn<QList<bool>>("breaks");
    QTest::newRow("CR LF, CR and LF are one end each")
        << QStringLiteral("ab\r\ncd\ref\ngh") << 300 << -1 << QList<qlonglong>{0, 4, 7, 10}
        << QList<qlonglong>{2, 6, 9, 12} << QList<bool>{true, true, true, false};
    QTest::newRow("empty lines") << QStringLiteral("\n\r\n\rx") << 300 << -1 << QList<qlonglong>{0, 1, 3, 4}
                                 << QList<qlonglong>{0, 1, 3, 5} << QList<bool>{true, true, true, false};
    QTest::newRow("longest line cuts") << QStringLiteral("abcdefghij") << 4 << -1 << QList<qlonglong>{0, 4, 8}
                                       << QList<qlonglong>{4, 8, 10} << QList<bool>{false, false, false};
    QTest::newRow("a full line takes its end") << QStringLiteral("abcd\nef") << 4 << -1 << QList<qlonglong>{0, 5}
                                               << QList<qlonglong>{4, 7} << QList<bool>{true, false};
    QTest::newRow("wrap after the last space that fits")
        << QStringLiteral("hello world foo\nx") << 300 << 8 << QList<qlonglong>{0, 6, 12, 16}
        << QList<qlonglong>{6, 12, 15, 17} << QList<bool>{false, false, true, false};
    QTest::newRow("wrap after a backslash") << QStringLiteral("C:\\dir\\file") << 300 << 8
                                            << QList<qlonglong>{0, 7} << QList<qlonglong>{7, 11}
                                            << QList<bool>{false, false};
    QTest::newRow("wrap without a space cuts where it fits")
        << QStringLiteral("abcdefghij") << 300 << 4 << QList<qlonglong>{0, 4, 8} << QList<qlonglong>{4, 8, 10}
        << QList<bool>{false, false, false};
    QTest::newRow("nothing fits: one character a line") << QStringLiteral("abc") << 300 << 0
                                                        << QList<qlonglong>{0, 1, 2} << QList<qlonglong>{1, 2, 3}
                                                        << QList<bool>{false, false, false};
  }

  void textLines() {
    QFETCH(QString, text);
    QFETCH(int, maxChars);
    QFETCH(int, fitChars);
    QFETCH(QList<qlonglong>, starts);
    QFETCH(QList<qlonglong>, ends);
    QFETCH(QList<bool>, breaks);
    const std::u16string t = text.toStdU16String();
    binhex::TFitCount fit;
    if (fitChars >= 0) fit = [fitChars](const std::u32string&) { return fitChars; };
    const int64_t last = int64_t(t.size()) - 1;
    std::vector<binhex::TTextLine> lines;
    for (int64_t p = 0; p <= last && lines.size() < 20;) {
      lines.push_back(binhex::TextLineAt(p, last, 1, maxChars, CharsOf(t), fit));
      p = lines.back().Next;
    }
    QCOMPARE(int(lines.size()), int(starts.size()));
    for (size_t i = 0; i < lines.size(); ++i) {
      QCOMPARE(qlonglong(lines[i].Start), starts[int(i)]);
      QCOMPARE(qlonglong(lines[i].End), ends[int(i)]);
      QCOMPARE(lines[i].EndsWithBreak, breaks[int(i)]);
    }
    // Going up from each line start finds the start of the line before it when no cut or wrap made it.
    if (fitChars < 0 && maxChars == 300)
      for (size_t i = 1; i < lines.size(); ++i)
        QCOMPARE(qlonglong(binhex::PrevLineStart(lines[i].Start, 1, maxChars, CharsOf(t))), starts[int(i - 1)]);
  }

  void movingUpAndLineStarts() {
    const std::u16string t = u"first\r\nsecond\nthird";
    const auto at = CharsOf(t);
    QCOMPARE(binhex::PrevLineStart(0, 1, 300, at), int64_t{0});
    QCOMPARE(binhex::PrevLineStart(14, 1, 300, at), int64_t{7});
    QCOMPARE(binhex::PrevLineStart(7, 1, 300, at), int64_t{0});
    // From the middle of a line the first step goes to that line's start.
    QCOMPARE(binhex::PrevLineStart(10, 1, 300, at), int64_t{7});
    // At most the longest line back.
    QCOMPARE(binhex::PrevLineStart(14, 1, 3, at), int64_t{10});
    QCOMPARE(binhex::LineStartOf(16, 1, 300, at), int64_t{14});
    // The LF of a CR LF belongs to the line the pair ends.
    QCOMPARE(binhex::LineStartOf(6, 1, 300, at), int64_t{0});
    QCOMPARE(binhex::LineStartOf(5, 1, 300, at), int64_t{0});
    // 16-bit characters step by two bytes.
    const std::vector<uint8_t> bytes = Utf16Le(u"ab\ncd");
    const auto at16 = [&](int64_t p) -> uint32_t { return bytes[size_t(p)] | bytes[size_t(p) + 1] << 8; };
    const binhex::TTextLine l = binhex::TextLineAt(0, 8, 2, 300, at16);
    QCOMPARE(l.End, int64_t{4});
    QCOMPARE(l.Next, int64_t{6});
    QCOMPARE(binhex::PrevLineStart(6, 2, 300, at16), int64_t{0});
    QCOMPARE(binhex::LineStartOf(8, 2, 300, at16), int64_t{6});
  }

  void lineNumberTable() {
    const std::string text = "a\r\nb\nc\rd\n\ne";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    const std::vector<int64_t> table = binhex::LineEndTable(bytes.data(), bytes.size(), 1, false, 100);
    QCOMPARE(table, (std::vector<int64_t>{3, 5, 7, 9, 10}));
    QCOMPARE(binhex::LineNumberAt(table, 0), int64_t{1});
    QCOMPARE(binhex::LineNumberAt(table, 5), int64_t{3});
    QCOMPARE(binhex::LineNumberAt(table, 6), int64_t{0});
    QCOMPARE(binhex::LineOfPos(table, 0, 11), int64_t{1});
    QCOMPARE(binhex::LineOfPos(table, 4, 11), int64_t{2});
    QCOMPARE(binhex::LineOfPos(table, 10, 11), int64_t{6});
    // Past a table cut by its count nothing is known.
    QCOMPARE(binhex::LineOfPos(table, 10, 10), int64_t{0});
    QCOMPARE(binhex::PosOfLine(table, 1), int64_t{0});
    QCOMPARE(binhex::PosOfLine(table, -5), int64_t{0});
    QCOMPARE(binhex::PosOfLine(table, 4), int64_t{7});
    QCOMPARE(binhex::PosOfLine(table, 999), int64_t{10});
    QCOMPARE(binhex::LineEndTable(bytes.data(), bytes.size(), 1, false, 2), (std::vector<int64_t>{3, 5}));
    const std::vector<uint8_t> wide = Utf16Le(u"ab\r\ncd\n");
    QCOMPARE(binhex::LineEndTable(wide.data(), wide.size(), 2, false, 100), (std::vector<int64_t>{8, 14}));
  }

  void tabsAndNonPrintables() {
    std::vector<int32_t> cells;
    QCOMPARE(binhex::ExpandTextLine(U"a\tb", 4, false, cells), std::u32string(U"a   b"));
    QCOMPARE(cells, (std::vector<int32_t>{1, 3, 1}));
    QCOMPARE(binhex::ExpandTextLine(U"abcd\tx y", 4, true, cells), std::u32string(U"abcd\u00BB   x\u00B7y"));
    QCOMPARE(cells, (std::vector<int32_t>{1, 1, 1, 1, 4, 1, 1, 1}));
  }

  // UTF-7: the characters of a shifted run stand at the run's first positions; the rest of its bytes show
  // as ".", and plain runs show their bytes.
  void utf7Runs() {
    const std::string bytes = "Hi +BBYEOAQ3BD0ETA-! x-y";
    const auto at = [&](int64_t q) { return uint8_t(bytes[size_t(q)]); };
    const int64_t hi = int64_t(bytes.size()) - 1;
    QCOMPARE(binhex::Utf7RunAround(0, 0, hi, at).End, int64_t{3});
    const binhex::TUtf7Run shifted = binhex::Utf7RunAround(5, 0, hi, at);
    QCOMPARE(shifted.Start, int64_t{3});
    QCOMPARE(shifted.End, int64_t{19});
    QCOMPARE(binhex::Utf7RunAround(19, 0, hi, at).Start, int64_t{19});
    QCOMPARE(binhex::Utf7RunAround(23, 0, hi, at).Start, int64_t{23});
    // Never outside the bytes it was given.
    const binhex::TUtf7Run cut = binhex::Utf7RunAround(5, 4, 10, at);
    QVERIFY(cut.Start >= 4 && cut.End <= 11);

    TATBinHex v;
    TSource s = Text(bytes);
    Show(v, TATBinHexMode::vbmodeText, s);
    v.SetTextEncoding(72);
    const QString expected = QString::fromUtf16(u"Hi \u0416\u0438\u0437\u043D\u044C...........! x-y");
    for (int i = 0; i < expected.size(); ++i) QCOMPARE(v.GetChar(i), expected.at(i));
  }

  // ---- The control ----

  void textModeDrawsLinesAsExpected() {
    TATBinHex v;
    TSource s = Text("line1\r\nsecond\tline\nthird\x01" "x");
    Show(v, TATBinHexMode::vbmodeText, s);
    const int fh = v.FontHeight();
    const QFontMetrics fm(v.ViewFont());
    QCOMPARE(LineStartOnScreen(v, 0), int64_t{0});
    QCOMPARE(LineStartOnScreen(v, 1), int64_t{7});
    QCOMPARE(LineStartOnScreen(v, 2), int64_t{19});
    QCOMPARE(LineStartOnScreen(v, 3), int64_t{-1});
    QVERIFY(v.ViewAtEnd());
    QCOMPARE(v.ViewPageSize(), int64_t(s.Bytes.size()));
    // The whole source on one page from its start: no vertical range.
    QVERIFY(!v.verticalScrollBar()->isEnabled());
    // Each line equals its text drawn at the left margin, tabs expanded to spaces, controls as ".".
    QImage ref(v.Picture().size(), QImage::Format_RGB32);
    ref.fill(v.palette().color(QPalette::Base));
    QPainter p(&ref);
    p.setFont(v.ViewFont());
    p.setPen(v.palette().color(QPalette::Text));
    const QString lines[] = {QStringLiteral("line1"), QStringLiteral("second  line"), QStringLiteral("third.x")};
    int right = 0;
    for (int k = 0; k < 3; ++k) {
      int x = 2;
      for (const QChar ch : lines[k]) {
        p.drawText(x, k * fh + fm.ascent(), QString(ch));
        x += fm.horizontalAdvance(ch);
      }
      right = std::max(right, x);
    }
    p.end();
    const QRect strip(0, 0, right, 3 * fh);
    QCOMPARE(v.Picture().copy(strip), ref.copy(strip));
    // A click after the tab's cells lands on the character after the tab.
    const int afterTab = 2 + fm.horizontalAdvance(QStringLiteral("second  ")) + 1;
    QCOMPARE(v.GetPosFromCoord(afterTab, fh + fh / 2, true), int64_t{14});
  }

  void unicodeModeShowsUtf16Lines() {
    TATBinHex v;
    TSource s;
    s.Bytes = Utf16Le(u"\u0416\u0438\u0437\u043D\u044C\r\nok\n\u03A9");
    Show(v, TATBinHexMode::vbmodeUnicode, s);
    QCOMPARE(LineStartOnScreen(v, 0), int64_t{0});
    QCOMPARE(LineStartOnScreen(v, 1), int64_t{14});
    QCOMPARE(LineStartOnScreen(v, 2), int64_t{20});
    // The first line is the Cyrillic word drawn as one run of characters.
    const QFontMetrics fm(v.ViewFont());
    QImage ref(v.Picture().size(), QImage::Format_RGB32);
    ref.fill(v.palette().color(QPalette::Base));
    QPainter p(&ref);
    p.setFont(v.ViewFont());
    p.setPen(v.palette().color(QPalette::Text));
    int x = 2;
    for (const QChar ch : QString::fromUtf16(u"\u0416\u0438\u0437\u043D\u044C")) {
      p.drawText(x, fm.ascent(), QString(ch));
      x += fm.horizontalAdvance(ch);
    }
    p.end();
    const QRect strip(0, 0, x, v.FontHeight());
    QCOMPARE(v.Picture().copy(strip), ref.copy(strip));
    // Selecting the second line's two characters selects four bytes.
    v.SetSelection(14, 4, false, true, true);
    const QColor sel = v.palette().color(QPalette::Highlight);
    int selected = 0;
    for (int yy = v.FontHeight(); yy < 2 * v.FontHeight(); ++yy)
      for (int xx = 0; xx < 60; ++xx) selected += v.Picture().pixel(xx, yy) == sel.rgb();
    QVERIFY(selected > 20);
  }

  void movementByLines() {
    TATBinHex v;
    TSource s = NumberedLines(1000);
    Show(v, TATBinHexMode::vbmodeText, s, 10);
    v.setFocus();
    QTest::keyClick(&v, Qt::Key_Down);
    QCOMPARE(v.PosOffset(), int64_t{10});
    QTest::keyClick(&v, Qt::Key_PageDown);
    QCOMPARE(v.PosOffset(), int64_t{110});
    QTest::keyClick(&v, Qt::Key_Up);
    QCOMPARE(v.PosOffset(), int64_t{100});
    QTest::keyClick(&v, Qt::Key_PageUp);
    QCOMPARE(v.PosOffset(), int64_t{0});
    QTest::keyClick(&v, Qt::Key_Up);
    QCOMPARE(v.PosOffset(), int64_t{0});
    // The end shows the last full page; a line down there does nothing.
    QTest::keyClick(&v, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(v.PosOffset(), int64_t{9900});
    QVERIFY(v.ViewAtEnd());
    QTest::keyClick(&v, Qt::Key_Down);
    QCOMPARE(v.PosOffset(), int64_t{9900});
    // An offset inside a line shows that line from its start; a percentage likewise.
    v.SetPosOffset(5005);
    QCOMPARE(v.PosOffset(), int64_t{5000});
    v.SetPosPercent(50);
    QCOMPARE(v.PosOffset(), int64_t{5000});
    // Bringing a position into view leaves the indent's lines above it.
    v.SetTextSearchIndentVert(3);
    v.SetSelection(7003, 2, true, true, true);
    QCOMPARE(v.PosOffset(), int64_t{6970});
    // The thumb in the middle lands on a line start near the middle.
    v.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    v.verticalScrollBar()->setSliderPosition(v.verticalScrollBar()->maximum() / 2);
    QCOMPARE(v.PosOffset() % 10, int64_t{0});
    QVERIFY(v.PosOffset() > 4000 && v.PosOffset() < 6000);
  }

  void longLinesAndWrapping() {
    TATBinHex v;
    std::string text;
    for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i) + " ";
    text += "\nshort\n";
    TSource s = Text(text);
    Show(v, TATBinHexMode::vbmodeText, s, 10, 300);
    // Unwrapped, the long line is one line that scrolls sideways.
    QCOMPARE(LineStartOnScreen(v, 1), int64_t(text.find("short")));
    QVERIFY(v.horizontalScrollBar()->isEnabled());
    v.SetHorzPos(100);
    QCOMPARE(v.HorzPos(), 100);
    // Wrapped, it breaks after a space inside the picture, and there is nothing to scroll sideways.
    v.SetTextWrap(true);
    QCOMPARE(v.HorzPos(), 0);
    QVERIFY(!v.horizontalScrollBar()->isEnabled());
    const int64_t second = LineStartOnScreen(v, 1);
    QVERIFY(second > 0 && second < int64_t(text.find('\n')));
    QCOMPARE(s.Bytes[size_t(second - 1)], uint8_t(' '));
    QPoint pt;
    QVERIFY(v.GetCoordFromPos(second - 2, pt));
    QVERIFY(pt.x() < v.viewport()->width());
    // The longest line per mode bounds an unwrapped line.
    v.SetTextWrap(false);
    v.SetMaxLength(TATBinHexMode::vbmodeText, 10);
    QCOMPARE(LineStartOnScreen(v, 1), int64_t{10});
  }

  void gutterAndLineNumbers() {
    TATBinHex v;
    TSource s = NumberedLines(300);
    Show(v, TATBinHexMode::vbmodeText, s, 10);
    QPoint plain;
    QVERIFY(v.GetCoordFromPos(0, plain));
    v.SetTextGutter(true);
    QPoint shifted;
    QVERIFY(v.GetCoordFromPos(0, shifted));
    // The text moves right by the gutter, which is wide enough for the highest number.
    QCOMPARE(shifted.x() - plain.x(), v.GutterWidth());
    QVERIFY(v.GutterWidth() >= QFontMetrics(v.FontGutter()).horizontalAdvance(QStringLiteral("301")) + 2);
    const QColor gutter = v.Colors().Gutter;
    QCOMPARE(QColor(v.Picture().pixel(1, v.FontHeight() * 9)), gutter);
    // Line 5 of the page carries its number, line 1 a mark: both draw something on the gutter.
    auto inked = [&](int line) {
      int n = 0;
      for (int y = line * v.FontHeight(); y < (line + 1) * v.FontHeight(); ++y)
        for (int x = 0; x < v.GutterWidth(); ++x) n += QColor(v.Picture().pixel(x, y)) != gutter;
      return n;
    };
    auto inkedRight = [&](int line) {
      int n = 0;
      for (int y = line * v.FontHeight(); y < (line + 1) * v.FontHeight(); ++y)
        for (int x = v.GutterWidth() - 6; x < v.GutterWidth() - 2; ++x) n += QColor(v.Picture().pixel(x, y)) != gutter;
      return n;
    };
    QVERIFY(inked(0) > 0);
    QVERIFY(inked(4) > 0);
    // The mark stands in the middle; the number is aligned to the right.
    QCOMPARE(inkedRight(0), 0);
    QVERIFY(inkedRight(4) > 0);
    // Line numbers of the view and going to a line.
    v.SetPosOffset(195);
    QCOMPARE(v.PosLine(), int64_t{20});
    v.SetPosLine(100);
    QCOMPARE(v.PosOffset(), int64_t{990});
    v.SetPosLine(1);
    QCOMPARE(v.PosOffset(), int64_t{0});
    // Only listed extensions get numbers when the list is in use: a buffer has no name.
    v.SetTextGutterLinesExtUse(true);
    QCOMPARE(v.GutterWidth(), 10);
  }

  void nonPrintablesAndDrawEvents() {
    TATBinHex v;
    TSource s = Text("a b\tc\r\nnext");
    Show(v, TATBinHexMode::vbmodeText, s);
    QStringList drawn;
    std::vector<TATBinHexOutputOptions> options;
    v.OnDrawLine2 = [&](QPainter&, const QString& text, const QPoint&, const TATBinHexOutputOptions& o) {
      drawn << text;
      options.push_back(o);
    };
    v.SetTextTabSize(4);
    v.SetTextNonPrintable(true);
    drawn.clear();
    options.clear();
    v.Redraw();
    QCOMPARE(drawn.value(0), QString::fromUtf16(u"a\u00B7b\u00BBc\u00B6"));
    QCOMPARE(drawn.value(1), QStringLiteral("next"));
    QVERIFY(options.at(0).ShowNonPrintable && options.at(0).ShowCR && options.at(0).TabSize == 4);
    QVERIFY(!options.at(1).ShowCR);
    // A handler that draws a line itself keeps it off the position list.
    drawn.clear();
    v.OnDrawLine = [](QPainter&, const QString&, const QRect&, const QPoint&, bool& done) { done = true; };
    v.Redraw();
    QVERIFY(drawn.isEmpty());
    QCOMPARE(v.GetPosFromCoord(5, 2, true), int64_t{-1});
  }

  void printingTextPages() {
    TATBinHex v;
    TSource s = NumberedLines(400);
    Show(v, TATBinHexMode::vbmodeText, s);
    QTemporaryDir dir;
    QPdfWriter pdf(dir.filePath(QStringLiteral("text.pdf")));
    pdf.setResolution(v.logicalDpiX());
    QPainter painter(&pdf);
    const int w = pdf.width(), h = pdf.height();
    // The number of lines a page takes decides how many pages 400 lines need.
    const QRect margins = v.MarginsRectPx(w, h, v.logicalDpiX(), v.logicalDpiY());
    const QFont footerFont = v.FontFooter.family().isEmpty() ? v.ViewFont() : v.FontFooter;
    const int footer = int(QFontMetrics(footerFont).height() * 1.2);
    const int perPage = binhex::VisibleLines(margins.height() - footer, v.FontHeight());
    QVERIFY(perPage > 0);
    const int expected = (400 + perPage - 1) / perPage;
    const int pages = v.PrintTo(painter, w, h, TPrintRange::prAllPages, 0, 0, [&] { pdf.newPage(); });
    painter.end();
    QCOMPARE(pages, expected);
    QCOMPARE(v.LastPrintPageSize() % 10, int64_t{0});
    // The print restores what it changed.
    QVERIFY(!v.TextWrap());
    QCOMPARE(v.PosOffset(), int64_t{0});
  }
};

QTEST_MAIN(BinHexTextTest)
#include "binhex_text_test.moc"
