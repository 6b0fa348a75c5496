// The hex view control printing to PDF: page count of the whole source, of a page range and of the
// selection, the footer, the margins, and the view and selection the print leaves as they were.
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>

#include "foundation/format.h"
#include "ui/hexviewer/binhex.h"

namespace {

int PdfPages(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray pdf = f.readAll();
  // Each page object says "/Type /Page"; the page tree says "/Type /Pages".
  return static_cast<int>(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))));
}

}  // namespace

class BinHexPrintTest : public QObject {
  Q_OBJECT

  int64_t Size = 0;
  void OpenPattern(TATBinHex& v, int64_t size) {
    Size = size;
    v.OnReadBuffer = [](int64_t pos, uint8_t* buf, uint32_t count, uint32_t& read) {
      for (uint32_t i = 0; i < count; ++i) buf[i] = static_cast<uint8_t>(pos + i);
      read = count;
      return true;
    };
    QVERIFY(v.OpenBuf(size, true));
  }

  int PrintToPdf(TATBinHex& v, const QString& path, TPrintRange range, int from = 0, int to = 0) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    if (!v.Print(printer, range, from, to, 1)) return -1;
    return PdfPages(path);
  }

 private slots:
  void initTestCase() { SetFormatSettings(TFormatSettings{}); }

  void pages() {
    QTemporaryDir dir;
    TATBinHex v;
    v.SetMode(TATBinHexMode::vbmodeHex);
    v.resize(600, 300);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    OpenPattern(v, int64_t{1} << 30);
    v.GoToByte(5000);
    v.SetSelection(100, 7, false, false, true);
    const int64_t view = v.PosOffset();
    // First page only of a large source: gives the bytes a page holds.
    QCOMPARE(PrintToPdf(v, dir.filePath("one.pdf"), TPrintRange::prPageNums, 1, 1), 1);
    const int64_t page = v.LastPrintPageSize();
    QVERIFY(page > 16 * 20);
    QCOMPARE(page % 16, int64_t{0});
    QCOMPARE(v.PosOffset(), view);
    QCOMPARE(v.SelStart(), int64_t{100});
    QCOMPARE(v.SelLength(), int64_t{7});
    // Pages 2 .. 4 of it.
    QCOMPARE(PrintToPdf(v, dir.filePath("range.pdf"), TPrintRange::prPageNums, 2, 4), 3);

    // A source of three pages less a few bytes prints on three pages; one byte more than three on four.
    OpenPattern(v, 3 * page - 5);
    QCOMPARE(PrintToPdf(v, dir.filePath("three.pdf"), TPrintRange::prAllPages), 3);
    // Kept for looking at.
    QDir().mkpath(QString(KESTROVA_SOURCE_DIR) + "/build/screens");
    QFile::remove(QString(KESTROVA_SOURCE_DIR) + "/build/screens/hex-print.pdf");
    QFile::copy(dir.filePath("three.pdf"), QString(KESTROVA_SOURCE_DIR) + "/build/screens/hex-print.pdf");
    OpenPattern(v, 3 * page + 1);
    QCOMPARE(PrintToPdf(v, dir.filePath("four.pdf"), TPrintRange::prAllPages), 4);
    // The selection: from the middle of page 1 over a page's worth ends on page 2's picture.
    v.SetSelection(page / 2, page, false, false, true);
    QCOMPARE(PrintToPdf(v, dir.filePath("sel.pdf"), TPrintRange::prSelection), 2);
    v.SetSelection(10, 3, false, false, true);
    QCOMPARE(PrintToPdf(v, dir.filePath("sel1.pdf"), TPrintRange::prSelection), 1);
  }

  void pictureOnAPage() {
    TATBinHex v;
    v.SetMode(TATBinHexMode::vbmodeHex);
    v.resize(600, 300);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    OpenPattern(v, 256);  // sixteen lines: one page
    QCOMPARE(v.PrinterCaption(), QStringLiteral("Viewer"));
    QCOMPARE(v.PrinterFooter(3), QStringLiteral("3"));
    const QRect m = v.MarginsRectPx(1000, 1400, 254, 254);  // 10 mm at 254 ppi: 100 pixels
    QCOMPARE(m, QRect(QPoint(100, 100), QPoint(899, 1299)));
    // Drawn on an image canvas: white paper, a black frame on the margins, black digits inside.
    QImage sheet(800, 1100, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    QCOMPARE(v.PrintTo(p, 800, 1100, TPrintRange::prAllPages, 0, 0), 1);
    p.end();
    const QRect frame = v.MarginsRectPx(800, 1100, v.logicalDpiX(), v.logicalDpiY());
    QCOMPARE(sheet.pixelColor(frame.left(), frame.center().y()), QColor(Qt::black));
    QCOMPARE(sheet.pixelColor(frame.left() - 2, frame.center().y()), QColor(Qt::white));
    int dark = 0;
    for (int y = frame.top() + 1; y < frame.top() + 40; ++y)
      for (int x = frame.left() + 1; x < frame.left() + 200; ++x) dark += qGray(sheet.pixel(x, y)) < 100;
    QVERIFY(dark > 20);
    QVERIFY(v.isEnabled());
  }
};

QTEST_MAIN(BinHexPrintTest)
#include "binhex_print_test.moc"
