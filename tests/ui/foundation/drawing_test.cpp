// Colour, geometry and pixel rules of the shared drawing routines, checked on in-memory pictures.
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QtTest>

#include "foundation/ui/drawing.h"

class DrawingTest : public QObject {
  Q_OBJECT
 private slots:
  // Only exact halves go to the even neighbour (0.5 to 0, 2.5 to 2, -2.5 to -2); 2.6 rounds up as
  // usual.
  void roundsHalvesToEven_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("rounded");
    QTest::newRow("0.5") << 0.5 << 0;
    QTest::newRow("1.5") << 1.5 << 2;
    QTest::newRow("2.5") << 2.5 << 2;
    QTest::newRow("-2.5") << -2.5 << -2;
    QTest::newRow("2.6") << 2.6 << 3;
  }
  void roundsHalvesToEven() {
    QFETCH(double, value);
    QFETCH(int, rounded);
    QCOMPARE(RoundHalfEven(value), rounded);
  }

  // Colours are written as BGR integers and converted with ColorFromBGR. Each channel moves by the
  // percentage of 255: 10% is 25.5, which this row expects as 26, so 0x80 becomes 0x66.
  void darkensColours_data() {
    QTest::addColumn<uint>("colour");
    QTest::addColumn<double>("percent");
    QTest::addColumn<uint>("expected");
    QTest::newRow("150% clamps to black") << 0x808080u << 150.0 << 0x000000u;
    QTest::newRow("-150% clamps to white") << 0x808080u << -150.0 << 0xFFFFFFu;
    QTest::newRow("10% subtracts 26") << 0x808080u << 10.0 << 0x666666u;
    QTest::newRow("-10% adds 26") << 0x101010u << -10.0 << 0x2A2A2Au;
    QTest::newRow("2.5% of white") << 0xFFFFFFu << 2.5 << 0xF9F9F9u;
    QTest::newRow("5% of white") << 0xFFFFFFu << 5.0 << 0xF2F2F2u;
    QTest::newRow("-30% of black") << 0x000000u << -30.0 << 0x4D4D4Du;
    // In BGR order, blue 0x05 minus 13 clamps to 0, while green 0x10 becomes 0x03 and red 0xF0
    // becomes 0xE3.
    QTest::newRow("channels clamp separately") << 0x0510F0u << 5.0 << 0x0003E3u;
  }
  void darkensColours() {
    QFETCH(uint, colour);
    QFETCH(double, percent);
    QFETCH(uint, expected);
    QCOMPARE(DarkenColor(ColorFromBGR(colour), percent), ColorFromBGR(expected));
  }

  // A quarter turn swaps 30x20 to 20x30. Turning right sends the top-left pixel to (19,0), turning
  // left sends it to (0,29), and two left turns send it to the bottom-right.
  void rotatesQuarterTurns() {
    QImage image(30, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    image.setPixelColor(0, 0, Qt::red);      // top-left
    image.setPixelColor(29, 19, Qt::blue);   // bottom-right
    QImage right = image;
    RotateBitmapRight(right);
    QCOMPARE(right.size(), QSize(20, 30));
    QCOMPARE(right.pixelColor(19, 0), QColor(Qt::red));   // clockwise: top-left goes to top-right
    QCOMPARE(right.pixelColor(0, 29), QColor(Qt::blue));
    QImage left = image;
    RotateBitmapLeft(left);
    QCOMPARE(left.size(), QSize(20, 30));
    QCOMPARE(left.pixelColor(0, 29), QColor(Qt::red));
    QImage half = image;
    RotateBitmapLeft(half);
    RotateBitmapLeft(half);
    QCOMPARE(half.size(), QSize(30, 20));
    QCOMPARE(half.pixelColor(29, 19), QColor(Qt::red));
  }

  // With resize off, the 40x10 frame stays put while the turned picture stands only 10 wide in its
  // middle, so column 0 shows the background colour.
  void rotatesWithoutResizeKeepsSizeAndFillsBackground() {
    QImage image(40, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    RotateBitmap(image, 90.0f, false, QColor(Qt::green));
    QCOMPARE(image.size(), QSize(40, 10));
    QCOMPARE(image.pixelColor(0, 5), QColor(Qt::green));   // outside the turned picture
    QCOMPARE(image.pixelColor(20, 5), QColor(Qt::white));  // its middle
  }

  void fitsGraphicByCoveringAndCropping() {
    // 400 x 100 into 100 x 100: the divisor is 1, so the middle 100 columns show unscaled.
    QImage graphic(400, 100, QImage::Format_RGB32);
    // Each pixel encodes its own column in red and green, so the crop offset can be read back:
    // (400-100)/2 = 150 becomes fitted column 0, and 249 becomes column 99.
    for (int x = 0; x < 400; ++x)
      for (int y = 0; y < 100; ++y) graphic.setPixel(x, y, qRgb(x % 256, x / 256, 0));
    const QImage fitted = FitGraphicToBitmap(graphic, 100, 100);
    QCOMPARE(fitted.size(), QSize(100, 100));
    QCOMPARE(fitted.pixel(0, 50), graphic.pixel(150, 50));
    QCOMPARE(fitted.pixel(99, 0), graphic.pixel(249, 0));
    // A null picture or a zero target width gives a null image.
    QVERIFY(FitGraphicToBitmap(QImage(), 10, 10).isNull());
    QVERIFY(FitGraphicToBitmap(graphic, 0, 10).isNull());
  }

  void makesBackdropWithShadedBands() {
    QImage backdrop;
    QVERIFY(MakeImageShadow(QSize(2, 2), QSize(100, 100), Qt::white, true, backdrop));
    QCOMPARE(backdrop.size(), QSize(5, 5));  // band width min(3, 5 div 2) = 2
    // Corner (0,0): f = 0.5, row 0 -> round(0.5) = 0 percent; then nothing else touches it.
    QCOMPARE(backdrop.pixelColor(0, 0), QColor(Qt::white));
    // (1,1): f = 1.0 x 2 = 2 percent -> 255 - 5.
    QCOMPARE(backdrop.pixelColor(1, 1), QColor(250, 250, 250));
    // Larger picture: the inner area takes the colour just above it.
    QVERIFY(MakeImageShadow(QSize(20, 10), QSize(100, 100), Qt::white, true, backdrop));
    // 20x10 gains 3 pixels in each dimension, the same as the 2x2 case.
    QCOMPARE(backdrop.size(), QSize(23, 13));
    QCOMPARE(backdrop.pixelColor(10, 6), backdrop.pixelColor(4, 3));
    // A picture larger than its control is fitted with its aspect first.
    QVERIFY(MakeImageShadow(QSize(400, 100), QSize(200, 200), Qt::white, true, backdrop));
    // 400x100 is scaled by one half to 200x50, then gains 3 pixels each way.
    QCOMPARE(backdrop.size(), QSize(203, 53));
    // No shadow: an empty backdrop; an empty picture: nothing.
    QVERIFY(MakeImageShadow(QSize(20, 10), QSize(100, 100), Qt::white, false, backdrop));
    QVERIFY(backdrop.isNull());
    QVERIFY(!MakeImageShadow(QSize(0, 10), QSize(100, 100), Qt::white, true, backdrop));
  }

  // The shadow rectangle reaches one pixel left and above the thumbnail and three to the right and
  // below it. The black thumbnail is painted afterwards over its own area, so only the borders
  // show shading.
  void drawsThumbnailShadowAtRightAndBottom() {
    QImage canvas(40, 40, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    const QRect thumb(10, 10, 20, 20);
    DrawThumbnailShadow(canvas, QRect(thumb.left() - 1, thumb.top() - 1, thumb.width() + 4, thumb.height() + 4));
    QPainter(&canvas).fillRect(thumb, Qt::black);
    QCOMPARE(canvas.pixelColor(5, 5), QColor(Qt::white));
    QVERIFY(canvas.pixelColor(31, 20).red() < 255);  // right of the thumbnail
    QVERIFY(canvas.pixelColor(20, 31).red() < 255);  // below it
    QCOMPARE(canvas.pixelColor(8, 20), QColor(Qt::white));  // nothing beyond the left edge
  }

  // The row is one colour with a different pixel at x=2. The expectation is that the end pixels
  // and x=1 take the replacement colour while the differing pixel stays.
  void replacesBackgroundAtRowEnds() {
    QImage image(5, 1, QImage::Format_RGB32);
    const QRgb bg = qRgb(1, 2, 3);
    for (int x = 0; x < 5; ++x) image.setPixel(x, 0, bg);
    image.setPixel(2, 0, qRgb(9, 9, 9));
    ReplaceBitmapBackground(image);
    const QRgb repl = ColorFromBGR(0xFFFEFD).rgb();
    QCOMPARE(image.pixel(0, 0), repl);
    QCOMPARE(image.pixel(1, 0), repl);
    QCOMPARE(image.pixel(2, 0), qRgb(9, 9, 9));
    QCOMPARE(image.pixel(4, 0), repl);
  }

  // Inner columns 1 to 100 give one pixel per used percent. Total 0 yields no text and no used
  // part, and free above total yields "-50%" text but no used pixels.
  void usageBar_data() {
    QTest::addColumn<qlonglong>("total");
    QTest::addColumn<qlonglong>("freeSize");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("usedPixels");
    QTest::newRow("60% used") << 1000LL << 400LL << "60%" << 60;
    QTest::newRow("empty disk") << 1000LL << 1000LL << "0%" << 0;
    QTest::newRow("full disk") << 1000LL << 0LL << "100%" << 100;
    QTest::newRow("total 0: no text, no used part") << 0LL << 0LL << "" << 0;
    QTest::newRow("free above total: negative text, no bar") << 1000LL << 1500LL << "-50%" << 0;
  }
  void usageBar() {
    QFETCH(qlonglong, total);
    QFETCH(qlonglong, freeSize);
    QFETCH(QString, text);
    QFETCH(int, usedPixels);
    QImage bar;
    QString out;
    DrawUsageBar(&bar, 102, total, freeSize, out);
    QCOMPARE(out, text);
    // The bar is always 13 high. The corner shows the border colour, used pixels are counted on
    // the middle row y=6, and the last inner column shows the unused colour unless the disk is
    // full.
    QCOMPARE(bar.size(), QSize(102, 13));
    QCOMPARE(bar.pixelColor(0, 0), ColorFromBGR(0xBCBCBC));
    int used = 0;
    for (int x = 1; x < 101; ++x)
      if (bar.pixelColor(x, 6) == ColorFromBGR(0xDAA026)) ++used;
    QCOMPARE(used, usedPixels);
    if (usedPixels < 100) QCOMPARE(bar.pixelColor(100, 6), ColorFromBGR(0xE6E6E6));
    // Passing a null image computes only the text.
    DrawUsageBar(nullptr, 102, total, freeSize, out);  // text only
    QCOMPARE(out, text);
  }

  void splitterGripCrossesTheMiddle() {
    QImage handle(20, 7, QImage::Format_RGB32);
    handle.fill(Qt::black);
    QPainter p(&handle);
    // On a 20x7 handle the grip colour lands on the middle row (y=3), while the row above keeps
    // the black fill.
    PaintSplitterGrip(p, handle.size(), true);
    p.end();
    QCOMPARE(handle.pixelColor(10, 3), ColorFromBGR(0xF7F7F7));
    QCOMPARE(handle.pixelColor(10, 2), QColor(Qt::black));
  }

  // A font already in Segoe UI is left unchanged. Another face becomes Segoe UI at 10 points if
  // that face actually resolves here, which QFontInfo checks; otherwise it becomes Tahoma at its
  // old size.
  void interfaceFont() {
    QFont segoe("Segoe UI");
    segoe.setPointSize(9);
    SetDefaultUIFont(segoe);
    QCOMPARE(segoe.pointSize(), 9);  // already the interface face: unchanged
    QFont other("DejaVu Sans");
    other.setPointSize(9);
    SetDefaultUIFont(other);
    if (QFontInfo(other).family().compare("Segoe UI", Qt::CaseInsensitive) == 0) {
      QCOMPARE(other.pointSize(), 10);
    } else {
      QCOMPARE(other.family(), QString("Tahoma"));  // not installed here: Tahoma at the old size
      QCOMPARE(other.pointSize(), 9);
    }
  }

  // One all-red 16x16 image is added and index 0 is fetched. The result is 16x16, and the test
  // expects red at (7,7) but not at (8,8).
  void imageListBitmapCopiesTopLeftSquare() {
    TImageList list(16, 16);
    QImage red(16, 16, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    list.Add(red);
    const QImage bitmap = GetImageListBitmap(list, 0);
    QCOMPARE(bitmap.size(), QSize(16, 16));
    QCOMPARE(bitmap.pixelColor(7, 7), QColor(Qt::red));
    QVERIFY(bitmap.pixelColor(8, 8) != QColor(Qt::red));
  }
};

QTEST_MAIN(DrawingTest)
#include "drawing_test.moc"
