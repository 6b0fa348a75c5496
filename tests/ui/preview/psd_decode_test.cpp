// The Photoshop decoder over documents ImageMagick wrote (tests/fixtures/preview/make_psd.sh), each
// compared pixel by pixel with ImageMagick's own reading of it; and over damaged and hostile documents
// made from them: every cut of a document, lengths and counts past the data, PackBits runs past a row,
// sizes over the pixel cap, kinds not read here. None may crash, read past the bytes or allocate unbounded.
#include <QFile>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>

#include "tests/support/fixtures.h"
#include "ui/preview/image/image_decode.h"
#include "ui/preview/image/psd_decode.h"

namespace {

QByteArray Fixture(const QString& name) {
  QFile f(QString::fromStdString(testsupport::FixtureSource("preview/psd/" + name.toStdString())));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Put16(QByteArray& b, int at, uint32_t v) {
  b[at] = static_cast<char>(v >> 8);
  b[at + 1] = static_cast<char>(v);
}
void Put32(QByteArray& b, int at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
uint32_t Get32(const QByteArray& b, int at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

// Where a PSD's (version 1) image data start: past the header and the three length-prefixed sections.
int ImageDataAt(const QByteArray& b) {
  int at = 26;
  for (int i = 0; i < 3; ++i) at += 4 + static_cast<int>(Get32(b, at));
  return at;
}

// A minimal version-1 document: header, empty sections, the given compression and data.
QByteArray Document(uint32_t channels, uint32_t height, uint32_t width, uint32_t depth, uint32_t mode,
                    uint32_t compression, const QByteArray& data, const QByteArray& colourData = {}) {
  QByteArray b(26, '\0');
  std::memcpy(b.data(), "8BPS", 4);
  Put16(b, 4, 1);
  Put16(b, 12, channels);
  Put32(b, 14, height);
  Put32(b, 18, width);
  Put16(b, 22, depth);
  Put16(b, 24, mode);
  QByteArray len(4, '\0');
  Put32(len, 0, static_cast<uint32_t>(colourData.size()));
  b += len + colourData;
  b += QByteArray(8, '\0');  // resources, layers
  QByteArray c(2, '\0');
  Put16(c, 0, compression);
  return b + c + data;
}

}  // namespace

class PsdDecodeTest : public QObject {
  Q_OBJECT
 private slots:
  void documentsReadAsImageMagickReadsThem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tolerance");  // per channel
    QTest::newRow("rgb 8, packbits") << "rgb8.psd" << 0;
    QTest::newRow("rgb 8, raw") << "rgb8-raw.psd" << 0;
    QTest::newRow("rgb 8, psb") << "rgb8.psb" << 0;
    QTest::newRow("rgb 16") << "rgb16.psd" << 1;
    QTest::newRow("grey 8") << "grey8.psd" << 0;
    QTest::newRow("grey 16") << "grey16.psd" << 1;
    QTest::newRow("cmyk") << "cmyk8.psd" << 2;
    QTest::newRow("cmyk with transparency") << "cmyka.psd" << 2;
    QTest::newRow("bitmap") << "bitmap.psd" << 0;
    QTest::newRow("indexed") << "indexed.psd" << 0;
    QTest::newRow("rgb with transparency") << "alpha.psd" << 1;
  }

  void documentsReadAsImageMagickReadsThem() {
    QFETCH(QString, name);
    QFETCH(int, tolerance);
    const QByteArray bytes = Fixture(name);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(IsPsdDocument(bytes));
    QImage oracle(QString::fromStdString(testsupport::FixtureSource("preview/psd/" + name.toStdString() + ".png")));
    QVERIFY(!oracle.isNull());
    oracle = oracle.convertToFormat(QImage::Format_RGB32);
    QSize declared;
    const QImage picture = DecodePsd(bytes, &declared);
    QVERIFY(!picture.isNull());
    QVERIFY(!picture.hasAlphaChannel());
    QCOMPARE(declared, QSize(24, 18));
    QCOMPARE(picture.size(), oracle.size());
    const QImage got = picture.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x) {
        const QRgb a = got.pixel(x, y), b = oracle.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))});
      }
    QVERIFY2(worst <= tolerance, qPrintable(QString("worst difference %1").arg(worst)));
  }

  // Transparent parts are white, half-transparent blue lies half over white, opaque red stays red.
  void transparencyOverWhite() {
    const QImage picture = DecodePsd(Fixture("alpha.psd")).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(picture.pixel(2, 2), qRgb(255, 0, 0));
    QCOMPARE(picture.pixel(20, 15), qRgb(255, 255, 255));
    const QRgb half = picture.pixel(20, 3);
    QVERIFY(qBlue(half) == 255 && std::abs(qRed(half) - 128) <= 2 && std::abs(qGreen(half) - 128) <= 2);
  }

  // The image viewer's content route takes a Photoshop document by its signature, whatever its extension.
  void contentRouteTakesIt() {
    for (const char* ext : {"psd", "pdd", "pic"}) {
      QSize declared;
      const QImage picture = DecodePictureBytes(ext, Fixture("rgb8.psd"), nullptr, nullptr, &declared);
      QCOMPARE(picture.size(), QSize(24, 18));
      QCOMPARE(declared, QSize(24, 18));
    }
  }

  // Every cut of every document is refused or read, never read past (the sanitizer watches).
  void everyCutIsSafe() {
    for (const char* name : {"rgb8.psd", "rgb8-raw.psd", "rgb8.psb", "rgb16.psd", "indexed.psd", "bitmap.psd", "cmyka.psd"}) {
      const QByteArray whole = Fixture(name);
      for (int n = 0; n < whole.size(); ++n) {
        // Exactly n bytes, without the terminator QByteArray keeps after its data.
        std::unique_ptr<char[]> copy(new char[static_cast<size_t>(n) + 1]);
        std::memcpy(copy.get(), whole.constData(), static_cast<size_t>(n));
        const QImage picture = DecodePsd(QByteArray::fromRawData(copy.get(), n));
        QVERIFY2(picture.isNull(), qPrintable(QString("%1 cut at %2").arg(name).arg(n)));
      }
    }
  }

  void damagedAndHostileDocuments_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("declared");  // invalid: the header is refused
    const QByteArray rgb = Fixture("rgb8.psd");
    const int data = ImageDataAt(rgb);
    auto with = [&](const std::function<void(QByteArray&)>& change) {
      QByteArray b = rgb;
      change(b);
      return b;
    };
    QTest::newRow("version 3") << with([](QByteArray& b) { Put16(b, 4, 3); }) << QSize();
    QTest::newRow("no channels") << with([](QByteArray& b) { Put16(b, 12, 0); }) << QSize();
    QTest::newRow("57 channels") << with([](QByteArray& b) { Put16(b, 12, 57); }) << QSize();
    QTest::newRow("rgb with two channels") << with([](QByteArray& b) { Put16(b, 12, 2); }) << QSize(24, 18);
    QTest::newRow("zero width") << with([](QByteArray& b) { Put32(b, 18, 0); }) << QSize();
    QTest::newRow("psd wider than 30000") << with([](QByteArray& b) { Put32(b, 18, 30001); }) << QSize();
    // 30000 x 30000 is a valid header, but 900 Mpixel is over the cap: refused before allocation.
    QTest::newRow("900 megapixels") << with([](QByteArray& b) { Put32(b, 14, 30000); Put32(b, 18, 30000); })
                                    << QSize(30000, 30000);
    QTest::newRow("depth 32") << with([](QByteArray& b) { Put16(b, 22, 32); }) << QSize(24, 18);
    QTest::newRow("lab") << with([](QByteArray& b) { Put16(b, 24, 9); }) << QSize(24, 18);
    QTest::newRow("bitmap of depth 8") << with([](QByteArray& b) { Put16(b, 24, 0); }) << QSize(24, 18);
    QTest::newRow("indexed without palette") << with([](QByteArray& b) { Put16(b, 24, 2); Put16(b, 12, 1); })
                                             << QSize(24, 18);
    QTest::newRow("colour data past the end") << with([](QByteArray& b) { Put32(b, 26, 0xFFFFFFF0u); }) << QSize(24, 18);
    QTest::newRow("resources past the end") << with([](QByteArray& b) { Put32(b, 30, 0x7FFFFFFFu); }) << QSize(24, 18);
    QTest::newRow("zip compression") << with([&](QByteArray& b) { Put16(b, data, 2); }) << QSize(24, 18);
    QTest::newRow("row count past the end") << with([&](QByteArray& b) { Put16(b, data + 2, 0xFFFF); }) << QSize(24, 18);
    // A row of 24 bytes whose first run repeats a byte 128 times: it would run past the row.
    QByteArray overrun = rgb;
    overrun.truncate(data + 2 + 3 * 18 * 2);
    for (int i = 0; i < 3 * 18; ++i) Put16(overrun, data + 2 + 2 * i, 2);
    for (int i = 0; i < 3 * 18; ++i) overrun += QByteArray("\x81\x7f", 2);
    QTest::newRow("packbits run past the row") << overrun << QSize(24, 18);
    // A literal run that asks for more bytes than the row's packed length holds.
    QByteArray literal = overrun;
    literal[data + 2 + 3 * 18 * 2] = 0x17;  // 24 literal bytes, with one byte there
    QTest::newRow("packbits literal past the packed row") << literal << QSize(24, 18);
    QTest::newRow("raw planes missing")
        << Document(3, 18, 24, 8, 3, 0, QByteArray(24 * 18 * 3 - 1, '\x40')) << QSize(24, 18);
  }

  void damagedAndHostileDocuments() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, declared);
    QSize got(1, 1);
    QVERIFY(DecodePsd(bytes, &got).isNull());
    QCOMPARE(got, declared);
    QVERIFY(DecodePictureBytes("psd", bytes, nullptr, nullptr).isNull());
  }

  // Hand-made documents: a raw 2 x 1 RGB document and a PackBits grey one with runs of both kinds; a
  // PSB of 300,000 x 1 (PSB allows sides up to 300,000) is read; 300,001 is refused.
  void handMadeDocuments() {
    QByteArray planes("\x10\x20\x30\x40\x50\x60", 6);  // R: 10 20, G: 30 40, B: 50 60
    QImage raw = DecodePsd(Document(3, 1, 2, 8, 3, 0, planes));
    QCOMPARE(raw.size(), QSize(2, 1));
    QCOMPARE(raw.pixel(0, 0), qRgb(0x10, 0x30, 0x50));
    QCOMPARE(raw.pixel(1, 0), qRgb(0x20, 0x40, 0x60));
    // One grey row of 6: literal 2 bytes (11 22), then 4 times 33, packed in 5 bytes.
    QByteArray packed("\x00\x05" "\x01\x11\x22\xfd\x33", 7);
    QImage grey = DecodePsd(Document(1, 1, 6, 8, 1, 1, packed));
    QCOMPARE(grey.size(), QSize(6, 1));
    QCOMPARE(grey.pixel(1, 0), qRgb(0x22, 0x22, 0x22));
    QCOMPARE(grey.pixel(5, 0), qRgb(0x33, 0x33, 0x33));
    // A CMYK pixel of no ink is white; full black ink is black (inks are stored inverted).
    QImage cmyk = DecodePsd(Document(4, 1, 2, 8, 4, 0, QByteArray("\xff\xff\xff\xff\xff\xff\xff\x00", 8)));
    QCOMPARE(cmyk.pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(cmyk.pixel(1, 0), qRgb(0, 0, 0));

    QByteArray psb = Document(1, 1, 300000, 8, 1, 0, QByteArray(300000, '\x7f'));
    Put16(psb, 4, 2);
    psb.insert(26 + 4 + 4, QByteArray(4, '\0'));  // the layer section's length is 8 bytes in a PSB
    QSize declared;
    QCOMPARE(DecodePsd(psb, &declared).size(), QSize(300000, 1));
    Put32(psb, 18, 300001);
    QVERIFY(DecodePsd(psb, &declared).isNull());
    QCOMPARE(declared, QSize());
  }
};

QTEST_MAIN(PsdDecodeTest)
#include "psd_decode_test.moc"
