// End to end on a real display: a FAT picture volume dropped onto the file list is mounted and shows
// under the mounted group of the folder tree; expanding its node analyses it through the analysis wizard;
// selecting it lists its folders and files with the deleted picture marked; the thumbnail view gets every
// picture's thumbnail from the preview engine, with the status bar's progress, and a preview request in
// the middle stops the pass, which starts again; the details and thumbnail views are written to
// build/screens/.
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QtTest>

#include <chrono>
#include <thread>

#include "engine/core/drives.h"
#include "engine/core/file_data.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/status_bar.h"
#include "ui/preview/preview_main.h"
#include "ui/preview/thumbs/thumbnail_image.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/master_pages.h"

using namespace e2e;

class FileListE2E : public QObject {
  Q_OBJECT
 private slots:
  void mountAnalyseAndBrowse() {
    TProgramHarness harness("file-list", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n[Preview]\nIsOn=0\n");
    QVERIFY(harness.Start());
    QVERIFY(harness.WaitShown());
    fMain->resize(1180, 720);
    TfrFileList* list = fMain->frFileList;
    QVERIFY(list != nullptr);
    QTreeWidget* tree = fMain->tvFolders;

    // Drop the picture volume onto the file list and accept the question.
    const TMountedImage mounted = MountByDrop("fat/gallery.img");
    QCOMPARE(mounted.Questions, 1);
    QVERIFY(mounted.Drive != nullptr);
    QTreeWidgetItem* drive = mounted.Drive;
    const int rootFile = mounted.RootFile;
    QVERIFY(Files.IsRootDir(rootFile));
    // The drive list shows it, selected.
    QVERIFY(WaitFor([&] { return ViewCategory == TViewCategory::vcDrives && list->GetSelected() == rootFile; }));
    QVERIFY(Folders.NodeCanBeAnalysed(TQtTreeView::Node(drive)));

    // Expanding the node opens the analysis wizard on the drive; the scripted user starts the analysis
    // and finishes; the node opens.
    bool wizardShown = false;
    QVERIFY(AnalyseByWizard(mounted, &wizardShown));
    QVERIFY(wizardShown);
    QStringList children;
    for (int i = 0; i < drive->childCount(); ++i) children << drive->child(i)->text(0);
    QVERIFY2(children.contains("Holiday", Qt::CaseInsensitive), qPrintable(children.join(",")));

    // Selecting the drive lists its root folder.
    tree->setCurrentItem(drive);
    QVERIFY(WaitFor([&] { return ViewCategory == TViewCategory::vcFiles && RowNamed(list, "deleted picture.png") >= 0; }));
    const int deleted = RowNamed(list, "deleted picture.png");
    const int beach = RowNamed(list, "beach.png");
    const int holiday = RowNamed(list, "Holiday");
    QVERIFY(beach >= 0 && holiday >= 0);
    QVERIFY(holiday < beach);  // folders first
    QVERIFY(list->Model()->index(deleted, 0).data(DeletedRole).toBool());
    QVERIFY(!list->Model()->index(beach, 0).data(DeletedRole).toBool());
    QCOMPARE(list->Model()->index(deleted, 3).data().toString(), QString::fromStdString(lang::e_Files[1]));
    QCOMPARE(list->Model()->index(beach, 3).data().toString(), QString::fromStdString(lang::e_Files[0]));
    QVERIFY(list->EmptyFolderLabel()->isHidden());

    // Details view.
    list->ChangeViewStyle(1);
    list->SelectItem(static_cast<int>(list->Model()->FileNumberAt(beach)));
    QTest::qWait(100);
    QVERIFY(TProgramHarness::Screenshot("file_list_details"));

    // Thumbnail view: the pass asks the preview engine for every file. The disk is made slow (each
    // request waits first) so that the status bar's progress shows; at the first request for forest.png a
    // preview is asked for and runs inside that thumbnail's fetch: the pass stops and starts again later.
    auto* preview = fMain->findChild<TfrPreview_main*>("frPreview_main");
    QVERIFY(preview != nullptr);
    const auto engineThumbnail = list->OnGetThumbnail;
    const int previewed = static_cast<int>(list->Model()->FileNumberAt(RowNamed(list, "captions.txt")));
    const int forest = static_cast<int>(list->Model()->FileNumberAt(RowNamed(list, "forest.png")));
    QVERIFY(previewed >= 0 && forest >= 0);
    bool previewAsked = false;
    int calls = 0, stoppedByPreview = 0, previewsStarted = 0;
    preview->Engine().OnPreviewStart = [&](int) { ++previewsStarted; };
    list->OnGetThumbnail = [&](int n, bool& aborted) {
      ++calls;
      QTest::qWait(120);
      if (n == forest && !previewAsked) {
        previewAsked = true;
        preview->Engine().PreviewFile(previewed, false);
        // Past the request interval and the pump's throttle, without letting events run: the request
        // runs at the first pump inside the thumbnail's fetch.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
      const bool made = engineThumbnail(n, aborted);
      if (aborted) ++stoppedByPreview;
      return made;
    };
    TfrStatusBar* bar = fMain->frStatusBar;
    QVERIFY(bar != nullptr);
    bool progressShown = false;
    int progressMax = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      if (bar->pnThumbnails->isVisible()) progressShown = true;
    });
    // Every value the bar takes, not a sample: the last step to 100 and the panel's hiding can fall between
    // two samples on a loaded machine.
    const QMetaObject::Connection progressWatch =
        QObject::connect(bar->pbThumbnails, &QProgressBar::valueChanged,
                         [&](int value) { progressMax = std::max(progressMax, value); });
    sampler.start(20);
    QStringList pngs;
    for (int r = 0; r < list->Model()->rowCount(); ++r) {
      const QString name = list->Model()->index(r, 0).data().toString().trimmed();
      if (name.endsWith(".png", Qt::CaseInsensitive)) pngs << name;
    }
    QVERIFY(pngs.size() >= 4);
    list->ChangeViewStyle(5);
    QVERIFY(WaitFor(
        [&] {
          if (list->ThumbnailState().Creating) return false;
          for (const QString& name : pngs)
            if (!Files.List[list->Model()->FileNumberAt(RowNamed(list, name))].FileInfo.Thumbnail.Received) return false;
          return true;
        },
        20000));
    sampler.stop();
    QObject::disconnect(progressWatch);
    list->OnGetThumbnail = engineThumbnail;
    preview->Engine().OnPreviewStart = nullptr;
    QCOMPARE(previewsStarted, 1);
    QCOMPARE(stoppedByPreview, 1);
    QVERIFY(calls > list->Model()->rowCount());  // the pass ran again after the stop
    QVERIFY(progressShown);
    QCOMPARE(progressMax, 100);
    QVERIFY(bar->pnThumbnails->isHidden());
    // Every picture has its thumbnail, the deleted one's too: the JPEG the engine stores, at quality 70, of
    // the picture the file's data decodes to; the list shows it.
    for (const QString& name : pngs) {
      const int row = RowNamed(list, name);
      const TFile& file = Files.List[list->Model()->FileNumberAt(row)];
      QVERIFY2(file.FileInfo.Thumbnail.HasImage(), qPrintable(name));
      std::vector<uint8_t> bytes;
      ReadFileData(bytes, file, 0, file.FileInfo.aSize, -1);
      const QImage picture = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
      QVERIFY2(!picture.isNull(), qPrintable(name));
      std::vector<uint8_t> expected;
      QImage opaque(picture.size(), QImage::Format_RGB32);
      opaque.fill(Qt::white);
      QPainter(&opaque).drawImage(0, 0, picture);
      QVERIFY(StoreThumbnailJpeg(opaque, expected, 114, 114, 70));
      QVERIFY2(file.FileInfo.Thumbnail.Data.get()->Image == expected, qPrintable(name));
      QVERIFY(!list->Model()->index(row, 0).data(ThumbnailRole).value<QImage>().isNull());
    }
    QTest::qWait(100);
    QVERIFY(TProgramHarness::Screenshot("file_list_thumbnails"));

    // The empty folder shows its text.
    QTreeWidgetItem* empty = nullptr;
    for (int i = 0; i < drive->childCount(); ++i)
      if (drive->child(i)->text(0).compare("Empty", Qt::CaseInsensitive) == 0) empty = drive->child(i);
    QVERIFY(empty != nullptr);
    tree->setCurrentItem(empty);
    QVERIFY(WaitFor([&] { return !list->EmptyFolderLabel()->isHidden(); }));
    QCOMPARE(list->Model()->rowCount(), 0);

    harness.Close();
  }
};

QTEST_MAIN(FileListE2E)
#include "file_list_e2e.moc"
