// End to end on a real display: a FAT picture volume dropped onto the file list is mounted and shows
// under the mounted group of the folder tree; expanding its node analyses it through the analysis wizard;
// selecting it lists its folders and files with the deleted picture marked; the details and thumbnail
// views are written to build/screens/.
#include <QHeaderView>
#include <QLabel>
#include <QtTest>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/master_pages.h"

using namespace e2e;

namespace {

int RowNamed(TfrFileList* list, const QString& name) {
  for (int r = 0; r < list->Model()->rowCount(); ++r)
    if (list->Model()->index(r, 0).data().toString().trimmed().compare(name, Qt::CaseSensitive) == 0) return r;
  return -1;
}

}  // namespace

class FileListE2E : public QObject {
  Q_OBJECT
 private slots:
  void mountAnalyseAndBrowse() {
    TProgramHarness harness("file-list", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n");
    QVERIFY(harness.Start());
    QVERIFY(harness.WaitShown());
    fMain->resize(1180, 720);
    TfrFileList* list = fMain->frFileList;
    QVERIFY(list != nullptr);
    QTreeWidget* tree = fMain->tvFolders;

    // Drop the picture volume onto the file list and accept the question.
    int asked = 0;
    list->AskQuestion = [&](const QString&) {
      ++asked;
      return true;
    };
    const std::string image = testsupport::FixtureImage("fat/gallery.img");
    QVERIFY(!image.empty());
    list->DropFiles({QString::fromStdString(image)});
    QCOMPARE(asked, 1);
    QVERIFY(WaitFor([&] {
      QTreeWidgetItem* mounted = FindNodeByData(tree, ndMounted);
      return mounted != nullptr && mounted->childCount() == 1;
    }));
    QTreeWidgetItem* drive = FindNodeByData(tree, ndMounted)->child(0);
    const int rootFile = drive->data(0, TQtTreeView::kDataRole).toInt();
    QVERIFY(Files.IsRootDir(rootFile));
    const int driveNumber = Files.List[rootFile].FileInfo.aDriveNumber;
    // The drive list shows it, selected.
    QVERIFY(WaitFor([&] { return ViewCategory == TViewCategory::vcDrives && list->GetSelected() == rootFile; }));
    QVERIFY(Folders.NodeCanBeAnalysed(TQtTreeView::Node(drive)));

    // Expanding the node opens the analysis wizard on the drive; the scripted user starts the analysis
    // and finishes; the node opens.
    bool wizardShown = false;
    testsupport::ScriptedUser wizardUser(
        [&] {
          TfAnalyseMaster* w = AnalyseMaster();
          if (!w || !w->isVisible() || w->IsRunning()) return;
          wizardShown = true;
          if (w->ActivePage() == mpAnalyseType || w->ActivePage() == mpFinish) w->NextClick();
        },
        50);
    drive->setExpanded(true);
    wizardUser.Stop();
    QVERIFY(wizardShown);
    QVERIFY(WaitFor([&] {
      return Drives.List[driveNumber].Analysed != TAnalyseInformation::aiNone && drive->isExpanded() &&
             !Folders.NodeCanBeAnalysed(TQtTreeView::Node(drive));
    }));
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

    // Thumbnail view: the pass makes the pictures' thumbnails, the deleted one's too.
    list->ChangeViewStyle(5);
    QVERIFY(WaitFor([&] {
      const int64_t n = list->Model()->FileNumberAt(RowNamed(list, "beach.png"));
      const int64_t d = list->Model()->FileNumberAt(RowNamed(list, "deleted picture.png"));
      return n >= 0 && d >= 0 && Files.List[n].FileInfo.Thumbnail.HasImage() && !list->ThumbnailState().Creating &&
             Files.List[d].FileInfo.Thumbnail.Received;
    }));
    QVERIFY(!list->Model()->index(RowNamed(list, "beach.png"), 0).data(ThumbnailRole).value<QImage>().isNull());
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
