// Windows metafiles in the image viewer, over the metafiles fixture (an EMF and a WMF written from the
// formats' record layouts, and damaged ones): shown at their own size with the drawn colours, damaged ones
// falling through, thumbnails and details; the structure checks on damaged records; and the SVG check
// that keeps Qt SVG from reading anything outside the libraries' text.
#include <QBuffer>
#include <QElapsedTimer>
#include <QtTest>

#include <map>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/found_files.h"
#include "ui/preview/image/image_decode.h"
#include "ui/preview/image/metafile_decode.h"
#include "ui/preview/preview_main.h"
#include "ui/preview/viewers/preview_image.h"

namespace {

std::map<std::string, int> numbers;

QByteArray FileBytes(const std::string& name) {
  const std::string bytes = testsupport::ReadFoundFile(Files.List[static_cast<size_t>(numbers.at(name))]);
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void Put32(QByteArray& b, int at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void Put16(QByteArray& b, int at, uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}

QByteArray PngOf(const QSize& size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "png");
  return png;
}

uint32_t Crc32(const QByteArray& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// A 1 x 1 PNG whose header declares `size` (with its checksum right, so only the size is wrong).
QByteArray PngHeaderOf(const QSize& size) {
  QByteArray png = PngOf(QSize(1, 1));
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>(size.width() >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(size.height() >> (24 - 8 * i));
  }
  const uint32_t crc = Crc32(png.mid(12, 17));  // "IHDR" and its 13 bytes
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

QByteArray Svg(const QByteArray& body, const QByteArray& prolog = "") {
  return prolog + "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                  "width=\"10\" height=\"10\">" + body + "</svg>";
}

}  // namespace

class MetafileViewerTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TfrPreview_main> main_;

  TfrPreviewImage& Frame() { return *main_->frPreviewImage(); }

  bool Show(const std::string& name) {
    main_->Engine().PreviewFile(numbers.at(name), false);
    main_->Engine().RequestTimerTick();
    return Frame().IsVisible() && main_->Engine().PreviewType() == TPreviewType::ptImage;
  }

 private slots:
  void initTestCase() {
    const int drive = Mount(Drives, testsupport::FixtureImage("preview/metafiles.img"), false);
    QVERIFY(drive >= 0);
    CanAnalyse = true;
    AnalyseDrive(drive);
    CanAnalyse = false;
    for (size_t i = 0; i < Files.List.size(); ++i) numbers[Files.List[i].FileInfo.strName] = static_cast<int>(i);
    QVERIFY(numbers.count("picture.emf") && numbers.count("picture.wmf"));
  }

  void init() {
    main_ = std::make_unique<TfrPreview_main>();
    main_->resize(400, 300);
    main_->show();
    main_->Engine().Pump = [] {};
  }

  void cleanup() { main_.reset(); }

  // Probes: the EMF is a red left half and a blue ellipse on the right, the WMF a green left half and a
  // yellow ellipse; both leave their top right corner white.
  void shownAtTheirSizeWithTheirColours_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("left");
    QTest::addColumn<QColor>("leftColour");
    QTest::addColumn<QPoint>("ellipse");
    QTest::addColumn<QColor>("ellipseColour");
    QTest::newRow("emf") << "picture.emf" << QSize(120, 80) << QPoint(30, 40) << QColor(255, 0, 0) << QPoint(90, 40)
                         << QColor(0, 0, 255);
    QTest::newRow("wmf") << "picture.wmf" << QSize(100, 60) << QPoint(20, 30) << QColor(0, 128, 0) << QPoint(75, 30)
                         << QColor(255, 255, 0);
  }

  void shownAtTheirSizeWithTheirColours() {
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(QPoint, left);
    QFETCH(QColor, leftColour);
    QFETCH(QPoint, ellipse);
    QFETCH(QColor, ellipseColour);
    QVERIFY(Show(name.toStdString()));
    const QImage& shown = Frame().Picture();
    QCOMPARE(shown.size(), size);
    QVERIFY(!Frame().Stretch());  // smaller than the pane: its own size, centred
    QCOMPARE(QColor(shown.pixel(left)), leftColour);
    QCOMPARE(QColor(shown.pixel(ellipse)), ellipseColour);
    QCOMPARE(QColor(shown.pixel(size.width() - 3, 2)), QColor(Qt::white));

    // The thumbnail decodes the same bytes the same way and reports the same size.
    QSize declared;
    const QImage thumb = DecodePictureBytes(PictureExtension(name.toStdString()), FileBytes(name.toStdString()),
                                            nullptr, nullptr, &declared, QSize(114, 114));
    QCOMPARE(declared, size);
    QCOMPARE(thumb.convertToFormat(QImage::Format_RGB32), shown.convertToFormat(QImage::Format_RGB32));
  }

  // Text through the GUI application's fonts, and a bitmap record embedded as PNG data in the SVG.
  void textAndBitmapsDraw() {
    auto darkPixels = [](const QImage& image, const QRect& box) {
      int dark = 0;
      for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) dark += qGray(image.pixel(x, y)) < 96;
      return dark;
    };
    QVERIFY(Show("text.emf"));
    const QImage emf = Frame().Picture();
    QCOMPARE(emf.size(), QSize(160, 60));
    QVERIFY2(darkPixels(emf, QRect(0, 0, 105, 60)) > 30, "no text drawn");
    // The 2 x 2 bitmap at (110, 10) stretched to 40 x 40: each source pixel's centre.
    auto near = [](QRgb a, QRgb b) {
      return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
             std::abs(qBlue(a) - qBlue(b)) <= 8;
    };
    QVERIFY(near(emf.pixel(120, 20), qRgb(0, 0, 255)));
    QVERIFY(near(emf.pixel(140, 20), qRgb(255, 255, 255)));
    QVERIFY(near(emf.pixel(120, 40), qRgb(255, 0, 0)));
    QVERIFY(near(emf.pixel(140, 40), qRgb(0, 255, 0)));

    QVERIFY(Show("text.wmf"));
    const QImage wmf = Frame().Picture();
    QCOMPARE(wmf.size(), QSize(100, 60));
    QVERIFY2(darkPixels(wmf, QRect(0, 0, 100, 60)) > 30, "no text drawn");
    QCOMPARE(QColor(wmf.pixel(98, 58)), QColor(Qt::white));
  }

  void damagedOnesFallThrough_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("emf record past the end") << "broken.emf";
    QTest::newRow("wmf bad checksum and record past the end") << "broken.wmf";
    QTest::newRow("emf frame of 100,000 x 100,000 pixels") << "giga.emf";
    QTest::newRow("wmf without placeable header") << "bare.wmf";
  }

  void damagedOnesFallThrough() {
    QFETCH(QString, name);
    QVERIFY(!Show(name.toStdString()));
    QVERIFY(Frame().Picture().isNull());
    QVERIFY(DecodePictureBytes(PictureExtension(name.toStdString()), FileBytes(name.toStdString()), nullptr, nullptr)
                .isNull());
  }

  // Damaged records of the good files, one at a time: every one is refused before a library sees it.
  void structureChecks() {
    const QByteArray emf = FileBytes("picture.emf");
    const QByteArray wmf = FileBytes("picture.wmf");
    QSize size;
    int64_t length = 0;
    QVERIFY(EmfStructureOk(emf, &size, &length));
    QCOMPARE(size, QSize(120, 80));
    QCOMPARE(length, int64_t{emf.size()});
    QVERIFY(WmfStructureOk(wmf, &size, &length));
    QCOMPARE(size, QSize(100, 60));
    QCOMPARE(length, int64_t{wmf.size()});
    // Slack after the metafile (a file rounded up to clusters) is not handed over.
    QVERIFY(EmfStructureOk(emf + QByteArray(512, '\xEE'), nullptr, &length));
    QCOMPARE(length, int64_t{emf.size()});

    struct Case {
      const char* what;
      std::function<void(QByteArray&)> damage;
    };
    const Case emfCases[] = {
        {"truncated", [](QByteArray& b) { b.chop(20); }},
        {"signature", [](QByteArray& b) { b[40] = 'X'; }},
        {"header size odd", [](QByteArray& b) { Put32(b, 4, 107); }},
        {"byte count past the data", [](QByteArray& b) { Put32(b, 48, static_cast<uint32_t>(b.size()) + 4); }},
        {"record count absurd", [](QByteArray& b) { Put32(b, 52, 0xFFFFFFFF); }},
        {"record size zero", [](QByteArray& b) { Put32(b, 108 + 4, 0); }},
        {"record type unknown", [](QByteArray& b) { Put32(b, 108, 999); }},
        {"second header", [](QByteArray& b) { Put32(b, 108, 1); }},
        {"description outside the header", [](QByteArray& b) {
           Put32(b, 60, 40);
           Put32(b, 64, 100);
         }},
        {"no EOF", [](QByteArray& b) { Put32(b, b.size() - 20, 10); }},
        {"empty frame, bounds reversed", [](QByteArray& b) {
           b.replace(8, 32, QByteArray(32, '\0'));
           Put32(b, 8, 10);
         }},
    };
    for (const Case& c : emfCases) {
      QByteArray damaged = emf;
      c.damage(damaged);
      QVERIFY2(!EmfStructureOk(damaged), c.what);
      QVERIFY2(DecodeEmf(damaged).isNull(), c.what);
    }
    // Text records: the fixed part must be there, and text as glyph indices is refused (libemf2svg would
    // tear fontconfig down under the GUI's fonts).
    const QByteArray text = FileBytes("text.emf");
    QVERIFY(EmfStructureOk(text));
    const int textAt = text.indexOf(QByteArray::fromHex("54000000"), 108 + 104 + 12);  // EMR_EXTTEXTOUTW
    QVERIFY(textAt > 0);
    QByteArray glyphs = text;
    Put32(glyphs, textAt + 52, 0x10);  // ETO_GLYPH_INDEX
    QVERIFY(!EmfStructureOk(glyphs));
    QVERIFY(DecodeEmf(glyphs).isNull());
    QByteArray shortText = text;
    Put32(shortText, textAt, 84);
    Put32(shortText, textAt + 4, 72);  // shorter than the fixed part; the rest becomes a comment record
    Put32(shortText, textAt + 72, 70);
    Put32(shortText, textAt + 76, 20);
    QVERIFY(!EmfStructureOk(shortText));
    Put32(shortText, textAt, 70);  // the same sizes with no text record pass
    QVERIFY(EmfStructureOk(shortText));

    // A very heavy metafile is drawn scaled down proportionally, never above its own size.
    QCOMPARE(MetafileDrawSize(QSize(120, 80), 2), QSize(120, 80));
    QCOMPARE(MetafileDrawSize(QSize(8000, 8000), kMetafileMaxRecords), QSize(178, 178));
    QCOMPARE(MetafileDrawSize(QSize(100000, 10), kMetafileMaxRecords), QSize(17888, 1));
    // A frame far taller than the drawing's device units (151,174 pixels for 79 units) is drawn at most
    // eight times magnified, quickly, while its own size is still reported.
    QByteArray stretched = emf;
    Put32(stretched, 36, 3999813);
    QElapsedTimer timer;
    timer.start();
    const QImage drawn = DecodeEmf(stretched, &size);
    QCOMPARE(size, QSize(120, 151174));
    QCOMPARE(drawn.size(), QSize(120, 79 * 8));
    QVERIFY(timer.elapsed() < 10000);
    // An empty frame with sane bounds takes the bounds.
    QByteArray boundsOnly = emf;
    boundsOnly.replace(24, 16, QByteArray(16, '\0'));
    QVERIFY(EmfStructureOk(boundsOnly, &size));
    QCOMPARE(size, QSize(120, 80));

    const int h = 22;  // the META header after the placeable one
    const Case wmfCases[] = {
        {"truncated", [](QByteArray& b) { b.chop(6); }},
        {"key", [](QByteArray& b) { b[0] = 0; }},
        {"checksum", [](QByteArray& b) { b[20] = static_cast<char>(b[20] ^ 1); }},
        {"empty box", [](QByteArray& b) { Put16(b, 10, 0); }},
        {"header words", [h](QByteArray& b) { Put16(b, h + 2, 10); }},
        {"size past the data", [h](QByteArray& b) { Put32(b, h + 6, static_cast<uint32_t>(b.size())); }},
        {"largest record zero", [h](QByteArray& b) { Put32(b, h + 12, 0); }},
        {"record longer than the largest", [h](QByteArray& b) { Put32(b, h + 18, 9); }},
        {"record of two words", [h](QByteArray& b) { Put32(b, h + 18, 2); }},
        {"no EOF", [](QByteArray& b) { Put16(b, b.size() - 2, 0x0001); }},
    };
    for (const Case& c : wmfCases) {
      QByteArray damaged = wmf;
      c.damage(damaged);
      if (qstrcmp(c.what, "empty box") == 0) {  // keep the checksum right: only the box is wrong
        uint16_t sum = 0;
        for (int i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(uchar(damaged[i]) | uchar(damaged[i + 1]) << 8);
        Put16(damaged, 20, sum);
      }
      QVERIFY2(!WmfStructureOk(damaged), c.what);
      QVERIFY2(DecodeWmf(damaged).isNull(), c.what);
    }
  }

  void svgReferencesStayInside_data() {
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<bool>("allowed");
    const QByteArray small = "data:image/png;base64," + PngOf(QSize(4, 4)).toBase64();
    const QByteArray huge = "data:image/png;base64," + PngHeaderOf(QSize(100000, 100000)).toBase64();
    QTest::newRow("shapes") << Svg("<rect width=\"5\" height=\"5\" fill=\"#FF0000\"/>") << true;
    QTest::newRow("use of an own element") << Svg("<rect id=\"a\"/><use xlink:href=\"#a\"/>") << true;
    QTest::newRow("own gradient") << Svg("<rect fill=\"url(#g)\" style=\"fill: url( '#g')\"/>") << true;
    QTest::newRow("embedded png") << Svg("<image width=\"4\" height=\"4\" xlink:href=\"" + small + "\"/>") << true;
    QTest::newRow("text naming a file") << Svg("<text>&lt;image xlink:href=\"/etc/hostname\"/&gt;</text>") << true;
    QTest::newRow("svg dtd named") << Svg("", "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                                              "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">") << true;
    QTest::newRow("image file") << Svg("<image width=\"4\" height=\"4\" xlink:href=\"/etc/hostname\"/>") << false;
    QTest::newRow("image file url") << Svg("<image width=\"4\" height=\"4\" href=\"file:///etc/x.png\"/>") << false;
    QTest::newRow("image relative") << Svg("<image width=\"4\" height=\"4\" xlink:href=\"x.png\"/>") << false;
    QTest::newRow("use of another file") << Svg("<use xlink:href=\"other.svg#a\"/>") << false;
    QTest::newRow("outside gradient") << Svg("<rect fill=\"url(other.svg#g)\"/>") << false;
    QTest::newRow("style sheet") << Svg("<style>@import url(x.css);</style>") << false;
    QTest::newRow("entity") << Svg("<text>&x;</text>", "<!DOCTYPE svg [<!ENTITY x SYSTEM \"/etc/hostname\">]>")
                            << false;
    QTest::newRow("processing instruction") << Svg("", "<?xml-stylesheet href=\"x.css\"?>") << false;
    QTest::newRow("embedded svg") << Svg("<image xlink:href=\"data:image/svg+xml;base64,PHN2Zy8+\"/>") << false;
    QTest::newRow("embedded gigapixel png") << Svg("<image xlink:href=\"" + huge + "\"/>") << false;
    QTest::newRow("data on a use") << Svg("<use xlink:href=\"" + small + "\"/>") << false;
    QTest::newRow("not well-formed") << QByteArray("<svg><rect></svg>") << false;
  }

  void svgReferencesStayInside() {
    QFETCH(QByteArray, svg);
    QFETCH(bool, allowed);
    QCOMPARE(SvgSelfContained(svg), allowed);
  }
};

QTEST_MAIN(MetafileViewerTest)
#include "metafile_viewer_test.moc"
