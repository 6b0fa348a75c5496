// Targa pictures, which carry no signature: the header check that takes a ".tga" file (a table of headers
// that hold together and of ones that do not), and decoding hand-made pictures of each image type through
// the image viewer's route by extension, with the origin and run-length packets as the format defines them.
#include <QtTest>

#include <cstring>
#include <memory>

#include "ui/preview/image/image_decode.h"
#include "ui/preview/image/tga_decode.h"

namespace {

// An 18-byte header and the data after it.
QByteArray Targa(int type, int width, int height, int depth, int descriptor, const QByteArray& data,
                 int mapType = 0, int mapLength = 0, int mapBits = 0, int idLength = 0) {
  QByteArray h(18, '\0');
  h[0] = static_cast<char>(idLength);
  h[1] = static_cast<char>(mapType);
  h[2] = static_cast<char>(type);
  h[5] = static_cast<char>(mapLength & 0xFF);
  h[6] = static_cast<char>(mapLength >> 8);
  h[7] = static_cast<char>(mapBits);
  h[12] = static_cast<char>(width & 0xFF);
  h[13] = static_cast<char>(width >> 8);
  h[14] = static_cast<char>(height & 0xFF);
  h[15] = static_cast<char>(height >> 8);
  h[16] = static_cast<char>(depth);
  h[17] = static_cast<char>(descriptor);
  return h + data;
}

// 2 x 2, 24 bits, stored bottom row first (blue, green; then red, white on top).
const QByteArray kBottomUp("\xff\x00\x00" "\x00\xff\x00" "\x00\x00\xff" "\xff\xff\xff", 12);

}  // namespace

class TgaDecodeTest : public QObject {
  Q_OBJECT
 private slots:
  void headerCheck_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("plausible");
    QTest::newRow("true colour, raw") << Targa(2, 2, 2, 24, 0, kBottomUp) << true;
    QTest::newRow("true colour, raw, one byte short") << Targa(2, 2, 2, 24, 0, kBottomUp.left(11)) << false;
    QTest::newRow("identification past the end") << Targa(2, 2, 2, 24, 0, kBottomUp, 0, 0, 0, 1) << false;
    QTest::newRow("type 4") << Targa(4, 2, 2, 24, 0, kBottomUp) << false;
    QTest::newRow("type 0 (no picture)") << Targa(0, 2, 2, 24, 0, kBottomUp) << false;
    QTest::newRow("zero width") << Targa(2, 0, 2, 24, 0, kBottomUp) << false;
    QTest::newRow("zero height") << Targa(2, 2, 0, 24, 0, kBottomUp) << false;
    QTest::newRow("depth 12") << Targa(2, 2, 2, 12, 0, kBottomUp) << false;
    QTest::newRow("interleaved (reserved bits)") << Targa(2, 2, 2, 24, 0x40, kBottomUp) << false;
    QTest::newRow("true colour carrying a map") << Targa(2, 2, 2, 24, 0, QByteArray(6, '\0') + kBottomUp, 1, 2, 24) << true;
    QTest::newRow("true colour, map leaves pixels short") << Targa(2, 2, 2, 24, 0, kBottomUp, 1, 2, 24) << false;
    QTest::newRow("grey carrying a map") << Targa(3, 2, 2, 8, 0, QByteArray(10, '\0'), 1, 2, 24) << false;
    QTest::newRow("unused map with entries") << Targa(2, 2, 2, 24, 0, kBottomUp, 0, 2, 24) << false;
    QTest::newRow("map type 2") << Targa(2, 2, 2, 24, 0, kBottomUp, 2, 0, 0) << false;
    QTest::newRow("mapped without a map") << Targa(1, 2, 2, 8, 0, QByteArray(4, '\0')) << false;
    QTest::newRow("mapped, 12-bit entries") << Targa(1, 2, 2, 8, 0, QByteArray(10, '\0'), 1, 2, 12) << false;
    QTest::newRow("mapped, map past the end") << Targa(1, 2, 2, 8, 0, QByteArray(9, '\0'), 1, 2, 24) << false;
    QTest::newRow("mapped") << Targa(1, 2, 2, 8, 0, QByteArray(10, '\0'), 1, 2, 24) << true;
    QTest::newRow("mapped, depth 16") << Targa(1, 2, 2, 16, 0, QByteArray(14, '\0'), 1, 2, 24) << false;
    QTest::newRow("grey 8") << Targa(3, 2, 2, 8, 0, QByteArray(4, '\0')) << true;
    QTest::newRow("grey 24") << Targa(3, 2, 2, 24, 0, kBottomUp) << false;
    // Run-length: 300 pixels need three packets at least (a packet holds up to 128 pixels).
    QTest::newRow("run-length, three packets") << Targa(10, 30, 10, 24, 0, QByteArray(12, '\0')) << true;
    QTest::newRow("run-length, too few bytes") << Targa(10, 30, 10, 24, 0, QByteArray(11, '\0')) << false;
    QTest::newRow("short header") << QByteArray(17, '\0') << false;
    QTest::newRow("png bytes") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02", 26) << false;
  }

  void headerCheck() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, plausible);
    std::unique_ptr<char[]> exact(new char[static_cast<size_t>(bytes.size()) + 1]);
    std::memcpy(exact.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
    QSize size;
    QCOMPARE(TargaHeaderPlausible(QByteArray::fromRawData(exact.get(), bytes.size()), &size), plausible);
    QCOMPARE(size.isValid(), plausible);
    if (!plausible) QVERIFY(DecodePictureBytes("tga", bytes, nullptr, nullptr).isNull());
  }

  // Read by the extension's route: bottom-left origin (the first stored row is the bottom one), top-left
  // origin, run-length packets, a colour map, grey; only Targa's own extensions take such bytes.
  void picturesByExtension() {
    QImage up = DecodePictureBytes("tga", Targa(2, 2, 2, 24, 0, kBottomUp), nullptr, nullptr);
    QCOMPARE(up.size(), QSize(2, 2));
    QCOMPARE(up.pixel(0, 1), qRgb(0, 0, 255));
    QCOMPARE(up.pixel(1, 1), qRgb(0, 255, 0));
    QCOMPARE(up.pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(up.pixel(1, 0), qRgb(255, 255, 255));
    QImage down = DecodePictureBytes("vda", Targa(2, 2, 2, 24, 0x20, kBottomUp), nullptr, nullptr);
    QCOMPARE(down.pixel(0, 0), qRgb(0, 0, 255));
    QCOMPARE(down.pixel(1, 1), qRgb(255, 255, 255));
    // Run-length: a run of 3 red pixels, then one raw white pixel, top row first.
    QImage packed = DecodePictureBytes(
        "tga", Targa(10, 2, 2, 24, 0x20, QByteArray("\x82\x00\x00\xff" "\x00\xff\xff\xff", 8)), nullptr, nullptr);
    QCOMPARE(packed.size(), QSize(2, 2));
    QCOMPARE(packed.pixel(1, 0), qRgb(255, 0, 0));
    QCOMPARE(packed.pixel(0, 1), qRgb(255, 0, 0));
    QCOMPARE(packed.pixel(1, 1), qRgb(255, 255, 255));
    // A two-entry map (green, blue), indices 0 1 / 1 0.
    QImage mapped = DecodePictureBytes(
        "tga", Targa(1, 2, 2, 8, 0x20, QByteArray("\x00\xff\x00" "\xff\x00\x00" "\x00\x01\x01\x00", 10), 1, 2, 24),
        nullptr, nullptr);
    QCOMPARE(mapped.pixel(0, 0), qRgb(0, 255, 0));
    QCOMPARE(mapped.pixel(1, 0), qRgb(0, 0, 255));
    QImage grey = DecodePictureBytes("tga", Targa(3, 2, 1, 8, 0x20, QByteArray("\x10\xf0", 2)), nullptr, nullptr);
    QCOMPARE(grey.pixel(0, 0), qRgb(0x10, 0x10, 0x10));
    QCOMPARE(grey.pixel(1, 0), qRgb(0xf0, 0xf0, 0xf0));
    // No signature: any other extension leaves such bytes alone.
    for (const char* ext : {"pcx", "bmp", "pic"})
      QVERIFY(DecodePictureBytes(ext, Targa(2, 2, 2, 24, 0, kBottomUp), nullptr, nullptr).isNull());
    // Over the pixel cap (65535 x 1100, 72 Mpixel, with bytes enough for its run-length packets): refused
    // unread.
    const QByteArray huge = Targa(10, 65535, 1100, 24, 0, QByteArray((65535LL * 1100 + 127) / 128 * 4, '\0'));
    QSize declared;
    QVERIFY(DecodeTarga(huge, &declared).isNull());
    QCOMPARE(declared, QSize(65535, 1100));
    QVERIFY(DecodePictureBytes("tga", huge, nullptr, nullptr).isNull());
  }
};

QTEST_MAIN(TgaDecodeTest)
#include "tga_decode_test.moc"
