// Thumbnails and details through the engine's thumbnail half over scripted files: the stored geometry and
// JPEG qualities (the stored bytes are what Qt's writer gives at that quality), the chain's rows, the busy
// refusals, aborts and a details request that takes the record over, the protected picture, the pane's
// refusals and the details of each kind.
#include <QBuffer>
#include <QImageWriter>
#include <QtTest>

#include <map>
#include <random>

#include "foundation/settings.h"
#include "tests/support/language.h"
#include "tests/ui/preview/fake_preview.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/thumbs/image_thumbnail.h"
#include "ui/preview/thumbs/preview_thumbnails.h"

using F = TPreviewFrame;

namespace {

// Found files held in memory: name, bytes, folder flag; numbers index the list.
struct MemFiles {
  struct File {
    std::string Name;
    QByteArray Bytes;
    bool Folder = false;
  };
  std::vector<File> files;
  std::vector<TThumbnail> records;
  TPreviewLink link;
  MemFiles() {
    auto valid = [this](int n) { return n >= 0 && static_cast<size_t>(n) < files.size(); };
    link.OnGetIsFileWrongNumber = [valid](int n) { return !valid(n); };
    link.OnGetFileIsFolder = [this, valid](int n) { return valid(n) && files[static_cast<size_t>(n)].Folder; };
    link.OnGetFileName = [this, valid](int n) { return valid(n) ? files[static_cast<size_t>(n)].Name : std::string(); };
    link.OnGetFileSize = [this, valid](int n) {
      return valid(n) ? static_cast<int64_t>(files[static_cast<size_t>(n)].Bytes.size()) : int64_t{0};
    };
    link.OnGetFileThumbnailReceived = [this, valid](int n) { return valid(n) && records[static_cast<size_t>(n)].Received; };
    link.OnGetFileData = [this, valid](int n, std::vector<uint8_t>& r, int64_t start, int64_t size) {
      r.clear();
      if (!valid(n)) return;
      const QByteArray& b = files[static_cast<size_t>(n)].Bytes;
      for (int64_t i = start; i < std::min<int64_t>(start + size, b.size()); ++i) r.push_back(static_cast<uint8_t>(b[i]));
    };
  }
  int Add(const std::string& name, const QByteArray& bytes = QByteArray("x"), bool folder = false) {
    files.push_back({name, bytes, folder});
    records.emplace_back();
    return static_cast<int>(files.size()) - 1;
  }
};

// A thumbnail viewer whose answer the test scripts; it logs every call.
struct ScriptedThumbnails : TThumbnailViewer {
  std::string Tag;
  std::vector<std::string>* Log = nullptr;
  std::function<bool(const TThumbnailRequest&, TThumbnailAnswer&)> Answer;
  std::vector<TThumbnailRequest> Requests;
  bool Call(const std::string& route, const TThumbnailRequest& r, TThumbnailAnswer& a) {
    Log->push_back(Tag + route);
    Requests.push_back(r);
    return Answer ? Answer(r, a) : false;
  }
  bool GetThumbnail(const TThumbnailRequest& r, TThumbnailAnswer& a) override { return Call("", r, a); }
  bool GetThumbnailRTF(const TThumbnailRequest& r, TThumbnailAnswer& a) override { return Call("-rtf", r, a); }
  bool GetThumbnailText(const TThumbnailRequest& r, TThumbnailAnswer& a) override { return Call("-text", r, a); }
};

QImage Gradient(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / std::max(1, w - 1), y * 255 / std::max(1, h - 1), 90));
  return image;
}

QByteArray Encoded(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  writer.write(image);
  return bytes;
}

QByteArray Stored(const TThumbnail& t) {
  if (!t.HasImage()) return {};
  const std::vector<uint8_t>& v = t.Data.get()->Image;
  return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

const QColor kBackground(240, 240, 240);

QImage SolidIcon(const std::string&) {
  QImage icon(48, 48, QImage::Format_ARGB32_Premultiplied);
  icon.fill(QColor(200, 0, 0));
  return icon;
}

// The engine with recording preview viewers, its thumbnail half over the memory files, the real image row
// and scripted rows everywhere else.
struct Rig {
  MemFiles files;
  TPreviewEngine engine{&files.link};
  previewtest::RecordingViewers previews{engine};
  TPreviewThumbnails thumbs{engine, files.link};
  TImageThumbnailViewer image{engine, thumbs};
  std::vector<std::string> log;
  std::map<F, ScriptedThumbnails> rows;

  Rig() {
    Settings.Preview.Hex = true;
    engine.Pump = [] {};
    previews[F::pfHex].Accept = true;
    thumbs.OnGetThumbnailRecord = [this](int n) {
      return n >= 0 && static_cast<size_t>(n) < files.records.size() ? &files.records[static_cast<size_t>(n)] : nullptr;
    };
    thumbs.OnGetBackground = [] { return kBackground; };
    thumbs.OnGet48Icon = SolidIcon;
    thumbs.SetViewer(F::pfImage, &image);
    for (F f : {F::pfMultimedia, F::pfDocument, F::pfSpreadsheet, F::pfPDF, F::pfHtml, F::pfArchive, F::pfExe,
                F::pfMail, F::pfContact, F::pfText}) {
      ScriptedThumbnails& s = rows[f];
      s.Tag = std::to_string(static_cast<int>(f));
      s.Log = &log;
      thumbs.SetViewer(f, &s);
    }
  }
  bool Thumbnail(int n, bool& aborting, bool& byPreview) {
    aborting = byPreview = false;
    return thumbs.GetThumbnail(n, aborting, byPreview, 256, kThumbnailLowQuality, kThumbnailHighQuality);
  }
  const TThumbnail& Record(int n) const { return files.records[static_cast<size_t>(n)]; }
};

// A picture answer of the scripted rows.
std::function<bool(const TThumbnailRequest&, TThumbnailAnswer&)> Picture(const QImage& image, bool isProtected = false) {
  return [image, isProtected](const TThumbnailRequest&, TThumbnailAnswer& a) {
    a.DestBMP = image;
    a.IsPasswordProtected = isProtected;
    return true;
  };
}

}  // namespace

class PreviewThumbnailsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QVERIFY(testsupport::LoadEnglishTexts()); }

  void geometry_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("stored");
    QTest::newRow("twice as wide") << QSize(228, 114) << QSize(114, 57);
    QTest::newRow("three times as high") << QSize(100, 300) << QSize(38, 114);
    QTest::newRow("fits") << QSize(100, 50) << QSize(100, 50);
    QTest::newRow("exactly the box") << QSize(114, 114) << QSize(114, 114);
    QTest::newRow("one row") << QSize(1000, 1) << QSize(114, 1);
    QTest::newRow("one column") << QSize(1, 1000) << QSize(1, 114);
    QTest::newRow("large square") << QSize(3000, 3000) << QSize(114, 114);
  }
  void geometry() {
    QFETCH(QSize, picture);
    QFETCH(QSize, stored);
    QCOMPARE(ThumbnailStoredSize(picture.width(), picture.height(), 114, 114), stored);
    std::vector<uint8_t> jpeg;
    QVERIFY(StoreThumbnailJpeg(Gradient(picture.width(), picture.height()), jpeg, 114, 114, 70));
    QCOMPARE(QImage::fromData(jpeg.data(), static_cast<int>(jpeg.size()), "JPEG").size(), stored);
  }

  void emptyPictureIsNotStored() {
    std::vector<uint8_t> jpeg{1, 2, 3};
    QVERIFY(!StoreThumbnailJpeg(QImage(), jpeg, 114, 114, 70));
    QCOMPARE(jpeg.size(), size_t{3});
  }

  void boxResampleAveragesBlocks() {
    // Two-by-two blocks of black and white average to mid grey; a picture of one colour stays that colour.
    QImage checker(4, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) checker.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage half = BoxResample(checker, 2, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) QCOMPARE(qRed(half.pixel(x, y)), 128);
    QImage blue(500, 3, QImage::Format_RGB32);
    blue.fill(qRgb(10, 20, 200));
    const QImage small = BoxResample(blue, 114, 1);
    QCOMPARE(small.size(), QSize(114, 1));
    QCOMPARE(small.pixel(57, 0), qRgb(10, 20, 200));
  }

  // Each row of the chain stores at its quality, and the stored bytes are exactly what Qt's JPEG writer
  // gives for the row's picture at that size and quality.
  void rowsAndQualities_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("audio");
    QTest::newRow("photo") << "photo.png" << static_cast<int>(F::pfImage) << 70 << false;
    QTest::newRow("video frame") << "clip.avi" << static_cast<int>(F::pfMultimedia) << 70 << false;
    QTest::newRow("audio") << "song.mp3" << static_cast<int>(F::pfMultimedia) << 90 << true;
    QTest::newRow("spreadsheet") << "sheet.xls" << static_cast<int>(F::pfSpreadsheet) << 90 << false;
    QTest::newRow("pdf") << "paper.pdf" << static_cast<int>(F::pfPDF) << 90 << false;
    QTest::newRow("archive") << "pack.zip" << static_cast<int>(F::pfArchive) << 90 << false;
    QTest::newRow("contact") << "ann.vcf" << static_cast<int>(F::pfContact) << 90 << false;
    QTest::newRow("text picture") << "notes.txt" << static_cast<int>(F::pfText) << 90 << false;
  }
  void rowsAndQualities() {
    QFETCH(QString, name);
    QFETCH(int, frame);
    QFETCH(int, quality);
    QFETCH(bool, audio);
    Rig rig;
    const QImage picture = Gradient(300, 150);
    const int n = rig.files.Add(name.toStdString(), Encoded(picture, "png"));
    for (auto& [f, row] : rig.rows) row.Answer = Picture(picture);
    bool aborting = true, byPreview = true;
    QVERIFY(rig.Thumbnail(n, aborting, byPreview));
    QVERIFY(!aborting && !byPreview);
    QVERIFY(rig.Record(n).Received && !rig.Record(n).Broken);
    QCOMPARE(Stored(rig.Record(n)), Encoded(ThumbnailPicture(picture, 114, 114), "jpeg", quality));
    QCOMPARE(QImage::fromData(Stored(rig.Record(n)), "JPEG").size(), QSize(114, 57));
    if (frame != static_cast<int>(F::pfImage)) {
      ScriptedThumbnails& row = rig.rows[static_cast<F>(frame)];
      QCOMPARE(row.Requests.size(), size_t{1});
      QCOMPARE(row.Requests[0].IsAudio, audio);
      QCOMPARE(row.Requests[0].Width, 114);
      QCOMPARE(row.Requests[0].BgColor, kBackground);
      QCOMPARE(row.Requests[0].ReceiveType, TPreviewReceivedType{rtContent});
    }
    // Asked once: the pane does not ask again for a received file.
    bool again = true;
    QVERIFY(!PaneGetThumbnail(rig.files.link, rig.thumbs, n, again));
    QVERIFY(!again);
  }

  void documentGivesTextThumbnail() {
    Rig rig;
    const int n = rig.files.Add("letter.doc");
    rig.rows[F::pfDocument].Answer = [](const TThumbnailRequest& r, TThumbnailAnswer& a) {
      a.Text = std::string(static_cast<size_t>(r.CharsCount), 'w');
      return true;
    };
    bool aborting = false, byPreview = false;
    QVERIFY(rig.Thumbnail(n, aborting, byPreview));
    QCOMPARE(rig.Record(n).Data.get()->Text.size(), size_t{256});
    QVERIFY(!rig.Record(n).HasImage());
    QVERIFY(rig.Record(n).Received && !rig.Record(n).Broken);
  }

  // The chain tries only the rows whose tables hold the extension, the RTF route before the plain one,
  // and the plain text route always; a viewer that declines passes the file on.
  void chainOrder() {
    Rig rig;
    const int rtf = rig.files.Add("memo.rtf");
    const int blob = rig.files.Add("blob", QByteArray("\x01\x02\xff", 3));
    bool aborting = false, byPreview = false;
    QVERIFY(!rig.Thumbnail(rtf, aborting, byPreview));
    const std::string text = std::to_string(static_cast<int>(F::pfText));
    const std::string mail = std::to_string(static_cast<int>(F::pfMail));
    QCOMPARE(rig.log, (std::vector<std::string>{text + "-rtf", text + "-text"}));
    rig.log.clear();
    QVERIFY(!rig.Thumbnail(blob, aborting, byPreview));
    QCOMPARE(rig.log, (std::vector<std::string>{mail, text + "-text"}));
  }

  // A file that no viewer takes ends received and broken; so does a picture Qt cannot decode.
  void randomBytesEndBroken() {
    Rig rig;
    std::mt19937 random(57);
    QByteArray noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    const int blob = rig.files.Add("NOISE", noise);
    const int fake = rig.files.Add("fake.jpg", noise);
    for (int n : {blob, fake}) {
      bool aborting = true, byPreview = true;
      QVERIFY(!rig.Thumbnail(n, aborting, byPreview));
      QVERIFY(!aborting && !byPreview);
      QVERIFY(rig.Record(n).Received);
      QVERIFY(rig.Record(n).Broken);
      QVERIFY(!rig.Record(n).HasImage());
    }
    QVERIFY(!rig.engine.ThumbnailFile().IsPrepearing);
    QVERIFY(rig.engine.ThumbnailFile().Data.empty());
  }

  // While a preview is prepared, the player plays or the full window shows, nothing is asked and nothing
  // received: both flags say "try later".
  void busyRefusals() {
    for (int c = 0; c < 3; ++c) {
      Rig rig;
      const int photo = rig.files.Add("a.avi");
      const int shown = rig.files.Add("b.bin");
      rig.rows[F::pfMultimedia].Answer = Picture(Gradient(20, 20));
      bool refused = false, aborting = false, byPreview = false;
      auto ask = [&] { refused = !rig.Thumbnail(photo, aborting, byPreview); };
      if (c == 0) {
        rig.previews[F::pfHex].During = ask;  // inside a preview run
        rig.engine.PreviewFile(shown, false);
        rig.engine.RequestTimerTick();
      } else if (c == 1) {
        rig.previews[F::pfMultimedia].Playing = true;
        ask();
      } else {
        rig.engine.OnGetIsFullWindowShowing = [] { return true; };
        ask();
      }
      QVERIFY2(refused, std::to_string(c).c_str());
      QVERIFY(aborting && byPreview);
      QVERIFY(!rig.Record(photo).Received);
      QVERIFY(rig.log.empty());
    }
    // A failing full-window question counts as not busy.
    Rig rig;
    const int clip = rig.files.Add("c.avi");
    rig.rows[F::pfMultimedia].Answer = Picture(Gradient(20, 20));
    rig.engine.OnGetIsFullWindowShowing = []() -> bool { throw std::runtime_error("gone"); };
    bool aborting = false, byPreview = false;
    QVERIFY(rig.Thumbnail(clip, aborting, byPreview));
  }

  // A preview run that starts during a thumbnail's fetch aborts it: nothing stored, not received, and the
  // file list learns it was the preview.
  void previewAbortsThumbnail() {
    Rig rig;
    const int clip = rig.files.Add("c.avi");
    rig.rows[F::pfMultimedia].Answer = [&](const TThumbnailRequest&, TThumbnailAnswer& a) {
      rig.thumbs.AbortThumbnailByPreview();
      a.DestBMP = Gradient(30, 30);
      return true;
    };
    bool aborting = false, byPreview = false;
    QVERIFY(!rig.Thumbnail(clip, aborting, byPreview));
    QVERIFY(aborting && byPreview);
    QVERIFY(!rig.Record(clip).Received && !rig.Record(clip).HasImage());
    // The file list's own abort is not the preview's.
    rig.rows[F::pfMultimedia].Answer = [&](const TThumbnailRequest&, TThumbnailAnswer& a) {
      rig.thumbs.AbortThumbnail();
      a.DestBMP = Gradient(30, 30);
      return true;
    };
    QVERIFY(!rig.Thumbnail(clip, aborting, byPreview));
    QVERIFY(aborting && !byPreview);
    // Next time it is made.
    rig.rows[F::pfMultimedia].Answer = Picture(Gradient(30, 30));
    QVERIFY(rig.Thumbnail(clip, aborting, byPreview));
    QVERIFY(rig.Record(clip).Received);
  }

  // A details request arriving during a thumbnail's fetch takes the record over; the thumbnail run then
  // stores nothing for its file, and the details are those of the other file.
  void detailsRequestTakesOver() {
    Rig rig;
    const int clip = rig.files.Add("c.avi");
    const int photo = rig.files.Add("p.png", Encoded(Gradient(64, 32), "png"));
    TDetails details;
    bool pollSawAbort = false;
    rig.rows[F::pfMultimedia].Answer = [&](const TThumbnailRequest&, TThumbnailAnswer& a) {
      details = rig.thumbs.GetDetails(photo);
      pollSawAbort = rig.engine.CanThumbnailAbort();
      a.DestBMP = Gradient(30, 30);
      return true;
    };
    bool aborting = false, byPreview = false;
    QVERIFY(!rig.Thumbnail(clip, aborting, byPreview));
    QVERIFY(aborting && !byPreview);
    QVERIFY(pollSawAbort);
    QVERIFY(!rig.Record(clip).Received && !rig.Record(clip).HasImage());
    QVERIFY(!rig.Record(photo).Received);  // details never store a thumbnail
    QCOMPARE(details.size(), size_t{4});
    QCOMPARE(details[1].Value, std::string("64 x 32"));
    QVERIFY(!rig.engine.ThumbnailFile().IsPrepearing);
  }

  // The protected picture: background, the lock at (60, 60), the type icon at (33, 33) over it.
  void protectedPicture() {
    QImage picture;
    DrawProtectedThumbnail("secret.xlsx", 114, 114, kBackground, picture, SolidIcon);
    QCOMPARE(picture.size(), QSize(114, 114));
    QCOMPARE(QColor(picture.pixel(5, 5)), kBackground);
    QCOMPARE(QColor(picture.pixel(32, 57)), kBackground);   // left of the icon
    QCOMPARE(QColor(picture.pixel(33, 33)), QColor(200, 0, 0));  // the icon's corner
    QCOMPARE(QColor(picture.pixel(80, 80)), QColor(200, 0, 0));  // the icon covers the lock's upper left
    QCOMPARE(QColor(picture.pixel(64, 100)), kBackground);  // left of the lock's body
    QCOMPARE(QColor(picture.pixel(75, 100)), QColor(222, 170, 40));  // the lock's body
    QCOMPARE(QColor(picture.pixel(95, 90)), QColor(222, 170, 40));
    const QImage lock = PasswordLockPicture();
    QCOMPARE(lock.size(), QSize(48, 48));
    QCOMPARE(QColor(picture.pixel(60 + 40, 60 + 30)), QColor(lock.pixel(40, 30)));
  }

  void protectedFileStoredAtHighQuality() {
    Rig rig;
    const int n = rig.files.Add("locked.xlsx");
    rig.rows[F::pfSpreadsheet].Answer = Picture(Gradient(114, 114), true);
    bool aborting = false, byPreview = false;
    QVERIFY(rig.Thumbnail(n, aborting, byPreview));
    QImage expected;
    DrawProtectedThumbnail("locked.xlsx", 114, 114, kBackground, expected, SolidIcon);
    QCOMPARE(Stored(rig.Record(n)), Encoded(ThumbnailPicture(expected, 114, 114), "jpeg", 90));
  }

  // The pane refuses without asking the engine.
  void paneRefusals() {
    Rig rig;
    const int folder = rig.files.Add("Holiday", QByteArray(), true);
    const int received = rig.files.Add("x.avi");
    rig.files.records[static_cast<size_t>(received)].Received = true;
    for (int n : {folder, received, -1, 99}) {
      bool byPreview = true;
      QVERIFY(!PaneGetThumbnail(rig.files.link, rig.thumbs, n, byPreview));
      QVERIFY(!byPreview);
    }
    QVERIFY(rig.log.empty());
    QCOMPARE(rig.engine.ThumbnailFile().FileIndex, -1);
  }

  void detailsByKind() {
    Rig rig;
    const int song = rig.files.Add("song.mp3");
    const int folder = rig.files.Add("Pictures.png", QByteArray(), true);
    const int photo = rig.files.Add("photo.PNG", Encoded(Gradient(800, 600), "png"));
    const int doc = rig.files.Add("letter.doc");
    rig.rows[F::pfMultimedia].Answer = Picture(Gradient(5, 5));
    rig.rows[F::pfDocument].Answer = [](const TThumbnailRequest& r, TThumbnailAnswer& a) {
      if (r.ReceiveType & rtDetails) a.Details = PreviewDetails.GetDocumentDetails(nullptr, {"abc"}, "Word");
      return true;
    };
    QVERIFY(rig.thumbs.GetDetails(song).empty());
    QVERIFY(rig.thumbs.GetDetails(folder).empty());
    QVERIFY(rig.thumbs.GetDetails(-1).empty());
    QCOMPARE(rig.log, std::vector<std::string>{});
    const TDetails image = rig.thumbs.GetDetails(photo);
    QCOMPARE(image.size(), size_t{4});
    QCOMPARE(image[1].Value, std::string("800 x 600"));
    const TDetails letter = rig.thumbs.GetDetails(doc);
    QCOMPARE(letter.back().Value, std::string("3"));
    const TThumbnailRequest& asked = rig.rows[F::pfDocument].Requests.back();
    QCOMPARE(asked.ReceiveType, TPreviewReceivedType{rtDetails});
    QCOMPARE(asked.Width, 0);
    QCOMPARE(asked.CharsCount, 256);
    // Details store no thumbnail and leave the record free.
    QVERIFY(!rig.Record(photo).Received && !rig.Record(doc).Received);
    QVERIFY(!rig.engine.ThumbnailFile().IsPrepearing);
  }

  // The image row decodes a large JPEG at a reduced scale, under the pixel cap, and reports the full size.
  void imageRowBounds() {
    Rig rig;
    const int big = rig.files.Add("big.jpg", Encoded(Gradient(2048, 1536), "jpeg", 90));
    bool aborting = false, byPreview = false;
    QVERIFY(rig.Thumbnail(big, aborting, byPreview));
    QCOMPARE(QImage::fromData(Stored(rig.Record(big)), "JPEG").size(), QSize(114, 85));
    TDetails d = rig.thumbs.GetDetails(big);
    QCOMPARE(d[1].Value, std::string("2048 x 1536"));
    // A PNG header declaring a canvas over the pixel cap is refused before decoding.
    QByteArray huge = Encoded(Gradient(4, 4), "png");
    const uint32_t side = 20000;
    for (int i = 0; i < 4; ++i) {
      huge[16 + i] = static_cast<char>((side >> (24 - 8 * i)) & 0xFF);
      huge[20 + i] = static_cast<char>((side >> (24 - 8 * i)) & 0xFF);
    }
    // The header's checksum over its type and fields, so the decoder believes it.
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 12; i < 29; ++i) {
      crc ^= static_cast<uint8_t>(huge[i]);
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    const int giant = rig.files.Add("giant.png", huge);
    QVERIFY(!rig.Thumbnail(giant, aborting, byPreview));
    QVERIFY(rig.Record(giant).Received && rig.Record(giant).Broken);
  }
};

QTEST_MAIN(PreviewThumbnailsTest)
#include "preview_thumbnails_test.moc"
