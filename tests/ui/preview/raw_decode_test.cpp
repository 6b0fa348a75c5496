// Camera RAW decoding: LibRaw reading a found DNG through its virtual file, compared with LibRaw decoding
// the same bytes as a host file; aborts and unreadable files; and the processed-image record's copy.
#include <QtTest>

#include <libraw/libraw.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "platform/intercept_files.h"
#include "tests/support/fixtures.h"
#include "tests/support/found_files.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/image/image_limits.h"
#include "ui/preview/image/raw_decode.h"

namespace {

struct RecordFree {
  void operator()(libraw_processed_image_t* r) const { std::free(r); }
};
using Record = std::unique_ptr<libraw_processed_image_t, RecordFree>;

// A record laid out as LibRaw allocates it: the header and exactly `data.size()` bytes of data.
Record MakeRecord(int type, int width, int height, int colors, int bits, const QByteArray& data) {
  auto* r = static_cast<libraw_processed_image_t*>(
      std::malloc(offsetof(libraw_processed_image_t, data) + static_cast<size_t>(data.size()) + 1));
  r->type = static_cast<LibRaw_image_formats>(type);
  r->width = static_cast<ushort>(width);
  r->height = static_cast<ushort>(height);
  r->colors = static_cast<ushort>(colors);
  r->bits = static_cast<ushort>(bits);
  r->data_size = static_cast<unsigned>(data.size());
  std::memcpy(r->data, data.constData(), static_cast<size_t>(data.size()));
  return Record(r);
}

QByteArray Ramp(int n) {
  QByteArray b;
  for (int i = 0; i < n; ++i) b.append(static_cast<char>(i * 7 + 1));
  return b;
}

QByteArray JpegBytes(const QSize& size) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(QColor(200, 40, 90));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPEG");
  return bytes;
}

// The full processed image LibRaw makes of a host file, as the reference.
QImage HostDecode(const std::string& path) {
  auto raw = std::make_unique<LibRaw>();
  if (raw->open_file(path.c_str()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS ||
      raw->dcraw_process() != LIBRAW_SUCCESS)
    return {};
  libraw_processed_image_t* r = raw->dcraw_make_mem_image();
  if (!r) return {};
  QImage out(r->width, r->height, QImage::Format_RGB888);
  for (int y = 0; y < r->height; ++y) std::memcpy(out.scanLine(y), r->data + y * r->width * 3, r->width * 3);
  LibRaw::dcraw_clear_mem(r);
  return out;
}

}  // namespace

class RawDecodeTest : public QObject {
  Q_OBJECT

  int dng_ = -1;

  std::string Register(TOnCanAbort abort = {}) {
    std::string name;
    AddInterceptFile(dng_, name, std::move(abort));
    return name;
  }

 private slots:
  void initTestCase() {
    const int drive = Mount(Drives, testsupport::FixtureImage("vfiles/vfiles.img"), false);
    QVERIFY(drive >= 0);
    CanAnalyse = true;
    AnalyseDrive(drive);
    CanAnalyse = false;
    for (size_t i = 0; i < Files.List.size(); ++i)
      if (Files.List[i].FileInfo.strName == "photo.dng") dng_ = static_cast<int>(i);
    QVERIFY(dng_ >= 0);
  }

  void cleanup() {
    for (const TInterceptFile& f : InterceptFiles()) DeleteInterceptFile(f.FileName);
  }

  void fullImageOfAFoundDngEqualsLibRawOnTheHostFile() {
    const std::string host = testsupport::TempDir("raw") + "/photo.dng";
    std::ofstream(host, std::ios::binary) << testsupport::ReadFoundFile(Files.List[static_cast<size_t>(dng_)]);
    const QImage expected = HostDecode(host);
    QVERIFY(!expected.isNull());
    QImage bitmap;
    QVERIFY(DecodeRaw(Register(), bitmap, false));
    QCOMPARE(bitmap.size(), expected.size());
    QCOMPARE(bitmap.convertToFormat(QImage::Format_RGB888), expected);
    // Not a flat picture: the fixture's mosaic is a gradient.
    QVERIFY(bitmap.pixel(0, 0) != bitmap.pixel(bitmap.width() - 1, bitmap.height() - 1));
  }

  // The fixture holds no embedded preview: no thumbnail, and the caller's bitmap stays as it was.
  void aDngWithoutAThumbnailGivesNone() {
    QImage bitmap(3, 3, QImage::Format_RGB32);
    bitmap.fill(Qt::green);
    QVERIFY(!DecodeRaw(Register(), bitmap, true));
    QCOMPARE(bitmap.size(), QSize(3, 3));
    QCOMPARE(bitmap.pixel(1, 1), QColor(Qt::green).rgb());
  }

  void abortUnknownNameAndUnreadableFileGiveFalse() {
    QImage bitmap;
    QVERIFY(!DecodeRaw(Register([] { return true; }), bitmap, false));
    QVERIFY(!DecodeRaw("99999", bitmap, false));
    // A file whose bytes LibRaw does not know.
    const auto defaults = PreviewLink.OnGetFileData;
    PreviewLink.OnGetFileData = [](int, std::vector<uint8_t>& out, int64_t start, int64_t size) {
      out.assign(static_cast<size_t>(std::clamp<int64_t>(6000 - start, 0, size)), 0x4D);
    };
    const bool decoded = DecodeRaw(Register(), bitmap, false);
    PreviewLink.OnGetFileData = defaults;
    QVERIFY(!decoded);
    QVERIFY(bitmap.isNull());
  }

  void recordCopy_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("colors");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("expected");  // invalid: no picture
    QTest::newRow("rgb 4x2") << 2 << 4 << 2 << 3 << 8 << Ramp(24) << QSize(4, 2);
    QTest::newRow("grey 4x2") << 2 << 4 << 2 << 1 << 8 << Ramp(8) << QSize(4, 2);
    QTest::newRow("data one byte short") << 2 << 4 << 2 << 3 << 8 << Ramp(23) << QSize();
    QTest::newRow("no data") << 2 << 4 << 2 << 3 << 8 << QByteArray() << QSize();
    QTest::newRow("16 bits") << 2 << 4 << 2 << 3 << 16 << Ramp(48) << QSize();
    QTest::newRow("4 colours") << 2 << 4 << 2 << 4 << 8 << Ramp(32) << QSize();
    QTest::newRow("zero width") << 2 << 0 << 2 << 3 << 8 << Ramp(24) << QSize();
    QTest::newRow("over the pixel cap") << 2 << 65535 << 65535 << 3 << 8 << Ramp(24) << QSize();
    QTest::newRow("type 3") << 3 << 4 << 2 << 3 << 8 << Ramp(24) << QSize();
    QTest::newRow("jpeg") << 1 << 0 << 0 << 0 << 0 << JpegBytes(QSize(160, 120)) << QSize(160, 120);
    QTest::newRow("jpeg cut short") << 1 << 0 << 0 << 0 << 0 << JpegBytes(QSize(160, 120)).left(40) << QSize();
    QTest::newRow("png bytes as jpeg") << 1 << 0 << 0 << 0 << 0 << QByteArray("\x89PNG\r\n\x1a\n", 8) << QSize();
  }

  void recordCopy() {
    QFETCH(int, type);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, colors);
    QFETCH(int, bits);
    QFETCH(QByteArray, data);
    QFETCH(QSize, expected);
    const Record r = MakeRecord(type, width, height, colors, bits, data);
    const QImage picture = RawRecordToImage(*r);
    QCOMPARE(picture.isNull() ? QSize() : picture.size(), expected);
    if (type == 2 && expected.isValid()) {
      // The first pixel holds the data's first bytes as red, green, blue (or grey); so does the last row.
      const QRgb first = picture.pixel(0, 0);
      const auto b = [&](int i) { return static_cast<uint8_t>(data[i]); };
      if (colors == 3) {
        QCOMPARE(qRed(first), int(b(0)));
        QCOMPARE(qGreen(first), int(b(1)));
        QCOMPARE(qBlue(first), int(b(2)));
        QCOMPARE(qBlue(picture.pixel(3, 1)), int(b(23)));
      } else {
        QCOMPARE(qGray(first), int(b(0)));
        QCOMPARE(qGray(picture.pixel(3, 1)), int(b(7)));
      }
    }
  }

  // A JPEG record declaring a canvas over the pixel cap is refused before its pixels are allocated.
  void jpegRecordOverThePixelCapIsRefused() {
    QByteArray bytes = JpegBytes(QSize(16, 16));
    // Patch the frame header's height and width (SOF0: FF C0, length, precision, height, width).
    const int sof = bytes.indexOf("\xFF\xC0");
    QVERIFY(sof > 0);
    // 8193 x 8192: one row over the cap, well within what the JPEG decoder itself accepts.
    bytes[sof + 5] = '\x20', bytes[sof + 6] = '\x01', bytes[sof + 7] = '\x20', bytes[sof + 8] = '\x00';
    const Record r = MakeRecord(1, 0, 0, 0, 0, bytes);
    QVERIFY(RawRecordToImage(*r).isNull());
  }
};

QTEST_MAIN(RawDecodeTest)
#include "raw_decode_test.moc"
