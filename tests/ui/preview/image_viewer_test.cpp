// The image viewer's frame over the pictures fixture (one picture of each kind planted on a FAT volume):
// decoding by extension, what falls through, transparency on white, fit and centring, rotations, the
// picture event, an abort during a large decode, and the gigapixel PNG refused.
#include <QtTest>

#include <map>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "tests/support/fixtures.h"
#include "tests/support/found_files.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/image/image_decode.h"
#include "ui/preview/preview_main.h"
#include "ui/preview/viewers/preview_image.h"

namespace {

std::map<std::string, int> numbers;

QImage Rotated(const QImage& image, int leftTurns) {
  QTransform t;
  t.rotate(-90.0 * leftTurns);
  return image.transformed(t).convertToFormat(QImage::Format_RGB32);
}

QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

}  // namespace

class ImageViewerTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TfrPreview_main> main_;
  std::vector<QSize> received_;

  TfrPreviewImage& Frame() { return *main_->frPreviewImage(); }

  // Previews the fixture's file; true when the image viewer showed it.
  bool Show(const std::string& name) {
    main_->Engine().PreviewFile(numbers.at(name), false);
    main_->Engine().RequestTimerTick();
    return Frame().IsVisible() && main_->Engine().PreviewType() == TPreviewType::ptImage;
  }

 private slots:
  void initTestCase() {
    const int drive = Mount(Drives, testsupport::FixtureImage("preview/pictures.img"), false);
    QVERIFY(drive >= 0);
    CanAnalyse = true;
    AnalyseDrive(drive);
    CanAnalyse = false;
    for (size_t i = 0; i < Files.List.size(); ++i) numbers[Files.List[i].FileInfo.strName] = static_cast<int>(i);
    QVERIFY(numbers.count("photo.dng"));
  }

  void init() {
    main_ = std::make_unique<TfrPreview_main>();
    main_->resize(400, 300);
    main_->show();
    main_->Engine().Pump = [] {};
    received_.clear();
    main_->OnImageReceived = [this](QLabel* image) {
      auto* viewer = qobject_cast<TfrPreviewImage*>(image->parentWidget());
      received_.push_back(viewer ? viewer->Picture().size() : QSize());
    };
  }

  void cleanup() { main_.reset(); }

  void picturesByExtension_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");  // invalid: the image viewer passes the file on
    QTest::newRow("jpeg") << "photo.jpg" << QSize(200, 150);
    QTest::newRow("png with alpha") << "alpha.png" << QSize(64, 48);
    QTest::newRow("gif first frame") << "anim.gif" << QSize(40, 30);
    QTest::newRow("bmp") << "picture.bmp" << QSize(96, 72);
    QTest::newRow("tiff") << "picture.tif" << QSize(120, 90);
    QTest::newRow("ico") << "icon.ico" << QSize(32, 32);
    QTest::newRow("raw photo") << "photo.dng" << QSize(64, 48);
    QTest::newRow("pcx by content") << "picture.pcx" << QSize(72, 54);
    QTest::newRow("sgi by content") << "picture.sgi" << QSize(56, 42);
    QTest::newRow("tga by its header") << "picture.tga" << QSize(80, 60);
    QTest::newRow("psd by our decoder") << "picture.psd" << QSize(88, 66);
    QTest::newRow(".jpg holding png bytes") << "png-bytes.jpg" << QSize();
    QTest::newRow("ico with a broken directory") << "broken.ico" << QSize();
    QTest::newRow("gigapixel png") << "giga.png" << QSize();
  }

  void picturesByExtension() {
    QFETCH(QString, name);
    QFETCH(QSize, size);
    const bool shown = Show(name.toStdString());
    QCOMPARE(shown, size.isValid());
    if (shown) {
      QCOMPARE(Frame().Picture().size(), size);
      QCOMPARE(received_, std::vector<QSize>{size});
    } else {
      QVERIFY(Frame().Picture().isNull());
      QVERIFY(Frame().imgMain->pixmap().isNull());
      QVERIFY(received_.empty());
    }
  }

  // The GIF's first frame is blue; the PNG's right half is transparent and shows white.
  void transparentPartsAreWhiteAndGifShowsItsFirstFrame() {
    QVERIFY(Show("alpha.png"));
    QCOMPARE(Frame().Picture().pixel(10, 10), qRgb(255, 0, 0));
    QCOMPARE(Frame().Picture().pixel(50, 10), qRgb(255, 255, 255));
    QVERIFY(Show("anim.gif"));
    QCOMPARE(Frame().Picture().pixel(5, 5), qRgb(0, 0, 255));
  }

  // Each picture is the photo's orange-to-navy gradient: orange along the top row, navy along the bottom
  // one, upright, every pixel opaque (the content route once took an opacity GraphicsMagick never set).
  void picturesAreUprightAndOpaque_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"photo.jpg", "picture.bmp", "picture.tif", "picture.tga", "picture.pcx", "picture.psd",
                             "picture.sgi"})
      QTest::newRow(name) << name;
  }

  void picturesAreUprightAndOpaque() {
    QFETCH(QString, name);
    QVERIFY(Show(name.toStdString()));
    const QImage picture = Rgb(Frame().Picture());
    auto near = [](QRgb c, int r, int g, int b) {
      return std::abs(qRed(c) - r) <= 12 && std::abs(qGreen(c) - g) <= 12 && std::abs(qBlue(c) - b) <= 12;
    };
    // ImageMagick 6 writes a Targa's rows top first yet declares the bottom-left origin: read as the
    // format says (as ImageMagick's own -auto-orient does) that picture stands on its head.
    const bool onItsHead = name == "picture.tga";
    const int w = picture.width(), h = picture.height();
    const int top = onItsHead ? h - 1 : 0, bottom = onItsHead ? 0 : h - 1;
    for (int x : {w / 2, w - 1}) {
      QVERIFY2(near(picture.pixel(x, top), 254, 164, 0), qPrintable(QString::number(picture.pixel(x, top), 16)));
      QVERIFY2(near(picture.pixel(x, bottom), 2, 0, 128), qPrintable(QString::number(picture.pixel(x, bottom), 16)));
    }
  }

  void smallPictureIsCentredAtItsSizeLargeOneScaledDown() {
    QVERIFY(Show("photo.jpg"));
    QVERIFY(!Frame().Stretch());
    QCOMPARE(Frame().DisplayedSize(), QSize(200, 150));
    QCOMPARE(Frame().imgMain->alignment(), Qt::AlignCenter);
    QCOMPARE(Frame().imgMain->pixmap().size(), QSize(200, 150));
    QVERIFY(Show("large.jpg"));
    QVERIFY(Frame().Stretch());
    const QSize control = Frame().imgMain->size();  // 376 x 276 inside the margins of 12
    QCOMPARE(control, QSize(376, 276));
    QCOMPARE(Frame().DisplayedSize(), QSize(2400, 1800).scaled(control, Qt::KeepAspectRatio));
    QCOMPARE(Frame().imgMain->pixmap().size(), Frame().DisplayedSize());
    // The backdrop is 3 pixels larger than the shown picture.
    QCOMPARE(Frame().imgBack->pixmap().size(), Frame().DisplayedSize() + QSize(3, 3));
  }

  void rotations() {
    QVERIFY(Show("photo.jpg"));
    const QImage first = Rgb(Frame().Picture());
    Frame().RotateLeft();
    QCOMPARE(Rgb(Frame().Picture()), Rotated(first, 1));
    Frame().RotateLeft();
    const QImage twoLeft = Rgb(Frame().Picture());
    Frame().RotateLeft();
    Frame().RotateLeft();
    QCOMPARE(Rgb(Frame().Picture()), first);
    Frame().Rotate180();
    QCOMPARE(Rgb(Frame().Picture()), twoLeft);
    Frame().Rotate180();
    Frame().RotateRight();
    QCOMPARE(Rgb(Frame().Picture()), Rotated(first, 3));
    QCOMPARE(Frame().imgMain->pixmap().size(), QSize(150, 200));
  }

  // An abort requested while the large JPEG decodes (pending messages run right after) drops the picture.
  void abortDuringALargeDecodeLeavesThePaneEmpty() {
    QVERIFY(Show("photo.jpg"));
    TPreviewEngine& engine = main_->Engine();
    bool requested = false;
    engine.Pump = [&] {
      if (!requested && engine.PreviewedFile().FileIndex == numbers.at("large.jpg") && !engine.PreviewedFile().Data.empty()) {
        requested = true;
        engine.ClearPreview();
      }
    };
    main_->Engine().PreviewFile(numbers.at("large.jpg"), false);
    main_->Engine().RequestTimerTick();
    QVERIFY(requested);
    QVERIFY(Frame().Picture().isNull());
    QVERIFY(Frame().imgMain->pixmap().isNull());
    QCOMPARE(received_.size(), size_t{1});  // only photo.jpg's
  }

  // Thumbnails decode by the same lists; a large JPEG decodes at a reduced scale yet reports its own size.
  void thumbnailDecodeAtAReducedScale() {
    const std::string bytes = testsupport::ReadFoundFile(Files.List[static_cast<size_t>(numbers.at("large.jpg"))]);
    const QByteArray jpeg(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QSize declared;
    const QImage reduced = DecodePictureBytes("jpg", jpeg, nullptr, nullptr, &declared, QSize(114, 114));
    QCOMPARE(declared, QSize(2400, 1800));
    QCOMPARE(reduced.size(), QSize(300, 225));  // an eighth a side still covers 114 x 85
    QVERIFY(DecodePictureBytes("JPG", jpeg, nullptr, nullptr).isNull());  // lists hold lower case
    QVERIFY(DecodePictureBytes("png", jpeg, nullptr, nullptr).isNull());  // by extension, not content
    // An abort that arrives while messages run right after the decode drops the decoded picture.
    bool abort = false;
    QVERIFY(!DecodePictureBytes("jpg", jpeg, nullptr, nullptr).isNull());
    QVERIFY(DecodePictureBytes("jpg", jpeg, [&] { abort = true; }, [&] { return abort; }).isNull());
    QCOMPARE(PictureExtension("Some.Photo.JPG"), std::string("jpg"));
    QCOMPARE(PictureExtension("noextension"), std::string());
  }
};

QTEST_MAIN(ImageViewerTest)
#include "image_viewer_test.moc"
