// Thumbnails of found pictures: made once from the file's data through its reader, fitted into
// 114 x 114 and kept as JPEG bytes; folders, other files, deleted pictures whose data is gone and wrong
// numbers give none.
#include <QImage>
#include <QtTest>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "tests/support/fixtures.h"
#include "ui/main/thumbnail_maker.h"

namespace {

// Names are matched exactly: the volume's short names carry their lower-case flags.
int FindEntry(const std::string& name) {
  for (size_t i = 0; i < Files.List.size(); ++i)
    if (QString::fromStdString(Files.List[i].FileInfo.strName).compare(QString::fromStdString(name), Qt::CaseSensitive) == 0)
      return static_cast<int>(i);
  return -1;
}

}  // namespace

class ThumbnailMakerTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    Files = TFiles{};
    Folders = TFolders{};
    Drives.List.clear();
    const int drive = Mount(Drives, testsupport::FixtureImage("fat/gallery.img"), true);
    QVERIFY(drive >= 0);
    CanAnalyse = true;
    AnalyseDrive(drive);
    CanAnalyse = false;
    QVERIFY(FindEntry("beach.png") >= 0);
  }

  void picturesGetAThumbnailOnce() {
    TThumbnailMaker maker;
    for (const char* name : {"beach.png", "forest.png", "sunset.png"}) {
      const int n = FindEntry(name);
      bool aborted = true;
      QVERIFY2(maker.GetThumbnail(n, aborted), name);
      QVERIFY(!aborted);
      const TThumbnail& t = Files.List[n].FileInfo.Thumbnail;
      QVERIFY(t.Received);
      QVERIFY(t.HasImage());
      const std::vector<uint8_t>& jpeg = t.Data.get()->Image;
      const QImage image = QImage::fromData(jpeg.data(), static_cast<int>(jpeg.size()), "JPEG");
      QVERIFY(!image.isNull());
      QVERIFY(image.width() <= TThumbnailMaker::kThumbnailSize && image.height() <= TThumbnailMaker::kThumbnailSize);
      QVERIFY(image.width() == TThumbnailMaker::kThumbnailSize || image.height() == TThumbnailMaker::kThumbnailSize);
      QVERIFY(!maker.GetThumbnail(n, aborted));  // already received
    }
  }

  void nothingForFoldersTextsAndWrongNumbers() {
    TThumbnailMaker maker;
    bool aborted = false;
    QVERIFY(!maker.GetThumbnail(-1, aborted));
    QVERIFY(!maker.GetThumbnail(static_cast<int>(Files.List.size()), aborted));
    QVERIFY(!maker.GetThumbnail(FindEntry("Holiday"), aborted));
    QVERIFY(!Files.List[FindEntry("Holiday")].FileInfo.Thumbnail.Received);
    const int text = FindEntry("captions.txt");
    QVERIFY(!maker.GetThumbnail(text, aborted));
    QVERIFY(Files.List[text].FileInfo.Thumbnail.Received);
    QVERIFY(!Files.List[text].FileInfo.Thumbnail.HasImage());
  }

  void damagedPictureIsMarkedBroken() {
    TThumbnailMaker maker;
    bool aborted = false;
    // The text file's bytes under a picture name: the decoder refuses them.
    const int text = FindEntry("captions.txt");
    TFile copy = Files.List[text];
    copy.FileInfo.strName = "fake.png";
    copy.FileInfo.Thumbnail = TThumbnail{};
    Files.List.push_back(copy);
    const int fake = static_cast<int>(Files.List.size()) - 1;
    QVERIFY(!maker.GetThumbnail(fake, aborted));
    QVERIFY(Files.List[fake].FileInfo.Thumbnail.Broken);
    // Too large to read for a thumbnail.
    maker.MaxFileBytes = 10;
    const int meadow = FindEntry("meadow.png");
    QVERIFY(!maker.GetThumbnail(meadow, aborted));
    QVERIFY(!Files.List[meadow].FileInfo.Thumbnail.HasImage());
  }
};

QTEST_MAIN(ThumbnailMakerTest)
#include "thumbnail_maker_test.moc"
