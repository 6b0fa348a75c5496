// End to end on a real display: the pictures volume is mounted and analysed; in the thumbnail view every
// picture of it (sizes.txt names them, plus the DNG) gets its thumbnail, decoded from the found file's
// bytes (not the file's icon); selecting photo.jpg shows it in the preview pane at its own size, the image
// tool bar turns it (the shown pixels move as a left turn moves them, 180 degrees is two left turns, four
// turns give the first picture back) and the status bar shows its resolution.
// Screenshots: build/screens/image-thumbnails.png and image-preview.png.
#include <QAction>
#include <QLabel>
#include <QToolBar>
#include <QtTest>

#include <fstream>
#include <map>

#include "engine/core/files.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/frames/file_list.h"
#include "foundation/ui/list_view.h"
#include "ui/main/frames/status_bar.h"
#include "ui/preview/preview_main.h"
#include "ui/preview/preview_pane.h"
#include "ui/preview/viewers/preview_image.h"

using namespace e2e;

namespace {

// name -> size of every picture of the fixture, as ImageMagick's identify read it.
std::map<QString, QSize> ExpectedSizes() {
  std::map<QString, QSize> sizes;
  std::ifstream in(std::string(KESTROVA_SOURCE_DIR) + "/tests/fixtures/preview/sizes.txt");
  std::string name, size;
  while (in >> name >> size) {
    const QStringList wh = QString::fromStdString(size).split('x');
    if (wh.size() == 2) sizes[QString::fromStdString(name)] = QSize(wh[0].toInt(), wh[1].toInt());
  }
  return sizes;
}

// A pixel of the dark disc that photo.jpg has near its top left corner.
bool Dark(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c) < 120; }

}  // namespace

class ImagePreviewE2E : public QObject {
  Q_OBJECT
 private slots:
  void thumbnailsPreviewAndRotation() {
    TProgramHarness harness("image-preview", "[Main]\nRightPanelsWidth=360\n[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n[Preview]\nIsOn=1\n"
                                             "[RecoveryList]\nIsOn=0\n");
    QVERIFY(harness.Start());
    QVERIFY(harness.WaitShown());
    fMain->resize(1280, 800);
    TfrFileList* list = fMain->frFileList;
    TfrPreview* pane = fMain->frPreview;
    TfrStatusBar* bar = fMain->frStatusBar;
    QVERIFY(list != nullptr && pane != nullptr && bar != nullptr);
    QTreeWidget* tree = fMain->tvFolders;

    const TMountedImage mounted = MountByDrop("preview/pictures.img");
    QVERIFY(mounted.Drive != nullptr);
    QVERIFY(AnalyseByWizard(mounted));
    tree->setCurrentItem(mounted.Drive);
    QVERIFY(WaitFor([&] {
      return ViewCategory == TViewCategory::vcFiles && RowNamed(list, "photo.jpg", Qt::CaseInsensitive) >= 0;
    }));
    QVERIFY(pane->isVisible());
    QVERIFY(pane->width() >= 300);

    std::map<QString, QSize> pictures = ExpectedSizes();
    QVERIFY(pictures.size() >= 10);
    pictures["photo.dng"] = QSize(160, 120);  // its embedded preview
    auto fileOf = [&](const QString& name) {
      const int row = RowNamed(list, name, Qt::CaseInsensitive);
      return row < 0 ? -1 : static_cast<int>(list->Model()->FileNumberAt(row));
    };
    for (const auto& [name, size] : pictures) QVERIFY2(fileOf(name) >= 0, qPrintable(name));

    // Thumbnail view: every picture gets a thumbnail made from its bytes, which the list shows.
    list->ChangeViewStyle(5);
    QVERIFY(WaitFor(
        [&] {
          if (list->ThumbnailState().Creating) return false;
          for (const auto& [name, size] : pictures)
            if (!Files.List[fileOf(name)].FileInfo.Thumbnail.Received) return false;
          return true;
        },
        60000));
    for (const auto& [name, size] : pictures) {
      const int file = fileOf(name);
      const TFile& f = Files.List[file];
      QVERIFY2(f.FileInfo.Thumbnail.HasImage(), qPrintable(name));
      const int row = RowNamed(list, name, Qt::CaseInsensitive);
      const QImage shown = list->Model()->index(row, 0).data(ThumbnailRole).value<QImage>();
      QVERIFY2(!shown.isNull(), qPrintable(name));
      // The thumbnail keeps the picture's proportions (within a pixel of rounding).
      const double want = double(size.width()) / size.height();
      const double got = double(shown.width()) / shown.height();
      QVERIFY2(std::abs(want - got) < 0.08, qPrintable(QString("%1: %2x%3").arg(name).arg(shown.width()).arg(shown.height())));
      // Not a flat frame: a picture has more than one colour.
      QSet<QRgb> colours;
      for (int y = 0; y < shown.height(); y += 3)
        for (int x = 0; x < shown.width(); x += 3) colours.insert(shown.pixel(x, y) & 0xF0F0F0);
      QVERIFY2(colours.size() > 1 || name == "anim.gif", qPrintable(name));
    }
    QTest::qWait(200);
    QVERIFY(TProgramHarness::Screenshot("image-thumbnails"));

    // The preview pane shows photo.jpg at its own size, with the image tool bar; the status bar its resolution.
    TfrPreviewImage* image = pane->frPreview_main->frPreviewImage();
    const int photo = fileOf("photo.jpg");
    list->SelectItem(photo);
    QVERIFY(WaitFor([&] {
      return !pane->Engine().IsPrepearing() && pane->Engine().PreviewedFile().FileIndex == photo && image->isVisible() &&
             !image->Picture().isNull();
    }));
    QVERIFY(WaitFor([&] { return pane->tbImage->isVisible(); }));
    const QImage first = image->Picture().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(first.size(), QSize(200, 150));
    QVERIFY(!image->Stretch());
    QCOMPARE(image->DisplayedSize(), QSize(200, 150));
    QVERIFY(Dark(first.pixel(50, 40)));
    QVERIFY(!Dark(first.pixel(150, 110)));
    QVERIFY(WaitFor([&] { return bar->FPhotoResolutionPos >= 0; }));
    const TfrStatusBar::TRow row = bar->GetInfoRow(bar->FPhotoResolutionPos);
    QVERIFY(row.Value != nullptr);
    QCOMPARE(row.Value->text(), QString("200 x 150"));
    QVERIFY(row.Value->isVisible());

    // The tool bar's left turn: the picture is upright 150 x 200, the disc moved as a left turn moves it
    // ((x, y) -> (y, width - 1 - x)), and the label shows the turned picture.
    QAction* left = pane->actRotate90Left;
    QVERIFY(left->isEnabled());
    QWidget* leftButton = pane->tbImage->widgetForAction(left);
    QVERIFY(leftButton != nullptr && leftButton->isVisible());
    QTest::mouseClick(leftButton, Qt::LeftButton);
    QVERIFY(WaitFor([&] { return image->Picture().size() == QSize(150, 200); }));
    const QImage turned = image->Picture().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(turned, first.transformed(QTransform().rotate(-90)));
    QVERIFY(Dark(turned.pixel(40, 199 - 50)));
    QVERIFY(!Dark(turned.pixel(50, 40)));
    QCOMPARE(image->DisplayedSize(), QSize(150, 200));
    const QImage onScreen = image->imgMain->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(onScreen.size(), QSize(150, 200));
    QVERIFY(Dark(onScreen.pixel(40, 199 - 50)));
    QVERIFY(!Dark(onScreen.pixel(50, 40)));
    QTest::qWait(200);
    QVERIFY(TProgramHarness::Screenshot("image-preview"));

    // 180 degrees equals two left turns; four left turns in all give the first picture back.
    QTest::mouseClick(pane->tbImage->widgetForAction(pane->actRotate180), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return image->Picture().size() == QSize(150, 200); }));
    QCOMPARE(image->Picture().convertToFormat(QImage::Format_RGB32), first.transformed(QTransform().rotate(-270)));
    QTest::mouseClick(leftButton, Qt::LeftButton);
    QVERIFY(WaitFor([&] { return image->Picture().size() == QSize(200, 150); }));
    QCOMPARE(image->Picture().convertToFormat(QImage::Format_RGB32), first);
    // The right turn undoes a left one.
    QTest::mouseClick(pane->tbImage->widgetForAction(pane->actRotate90Right), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return image->Picture().size() == QSize(150, 200); }));
    QCOMPARE(image->Picture().convertToFormat(QImage::Format_RGB32), first.transformed(QTransform().rotate(90)));

    // The large photo is scaled down into the pane, its status row reporting its own size.
    const int large = fileOf("large.jpg");
    list->SelectItem(large);
    QVERIFY(WaitFor([&] {
      return !pane->Engine().IsPrepearing() && pane->Engine().PreviewedFile().FileIndex == large &&
             image->Picture().size() == QSize(2400, 1800);
    }));
    QVERIFY(image->Stretch());
    QVERIFY(image->DisplayedSize().width() < 2400 && image->DisplayedSize().width() <= image->imgMain->width());
    QVERIFY(WaitFor([&] {
      return bar->FPhotoResolutionPos >= 0 && bar->GetInfoRow(bar->FPhotoResolutionPos).Value->text() == "2400 x 1800";
    }));
    harness.Finish();
  }
};

QTEST_MAIN(ImagePreviewE2E)
#include "image_preview_e2e.moc"
