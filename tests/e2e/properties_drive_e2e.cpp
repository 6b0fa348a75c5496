// End to end on a real display: a partitioned disk image is mounted from the command line and its FAT16
// partition analysed; Alt+Enter on the partition in the file list opens the Properties dialog with the
// drive, parent-disk and system tabs; moving the first sector by one and OK makes the next analysis find
// no FAT volume; Reset and OK put the detected geometry back and the files are listed again. The three
// tabs are written to build/screens/.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/view_category.h"
#include "foundation/language.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/properties/properties_dialog.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/master_pages.h"

using namespace e2e;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The files of a drive's root folder that the engine lists now (not the root entry itself).
int RootFilesOf(int drive) {
  int count = 0;
  for (size_t i = 0; i < Files.List.size(); ++i) {
    const TFileInfo& f = Files.List[i].FileInfo;
    if (f.aDriveNumber == drive && !Files.IsRootDir(static_cast<int>(i)) && f.FirstCluster >= 0) ++count;
  }
  return count;
}

}  // namespace

class PropertiesDriveE2E : public QObject {
  Q_OBJECT
 private slots:
  void editAndResetTheFirstSector();
};

void PropertiesDriveE2E::editAndResetTheFirstSector() {
  TProgramHarness harness("properties", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n");
  const std::string image = testsupport::FixtureImage("partitions/mbr.img");
  QVERIFY(!image.empty());
  QVERIFY(harness.Start("dsk_file " + image));
  QVERIFY(harness.WaitShown());
  fMain->resize(1180, 720);
  fMain->activateWindow();
  TfrFileList* list = fMain->frFileList;
  QTreeWidget* tree = fMain->tvFolders;

  // The mounted disk and its FAT16 partition at sector 2048.
  int fat = -1;
  QVERIFY2(WaitFor([&] {
             fat = PartitionAt(2048, TFileSystem::fsFAT16);
             return fat >= 0 && Folders.NodeOfFile(0) != nullptr;
           }),
           "the image's FAT16 partition is listed");
  // The partition's root entry; an analysis may list it anew.
  int root = RootFileOfDrive(fat);
  QVERIFY(root >= 0);
  QTreeWidgetItem* node = FindNodeByData(tree, root);
  QVERIFY(node != nullptr);

  // Analyse the partition by opening its node: its files are listed.
  auto analyse = [&](bool reopen) {
    bool wizardShown = false;
    TAnalysisWizardUser wizard(&wizardShown);
    node = FindNodeByData(tree, root);
    if (node == nullptr) return false;
    tree->setCurrentItem(node);
    if (reopen)
      fMain->Action("actFoldersReopen")->trigger();
    else
      node->setExpanded(true);
    const bool ended = WaitFor([&] {
      return wizardShown && AnalyseMaster() == nullptr && !CanAnalyse &&
             Drives.List[static_cast<size_t>(fat)].Analysed != TAnalyseInformation::aiNone;
    }, 60000);
    root = RootFileOfDrive(fat);
    return ended && root >= 0;
  };
  QVERIFY(analyse(false));
  const int files = RootFilesOf(fat);
  QVERIFY2(files > 0, "the FAT16 partition has files");

  // Show the partition as a row of the disk's drive list and press Alt+Enter on it.
  auto selectRow = [&] {
    QTreeWidgetItem* self = FindNodeByData(tree, root);
    QTreeWidgetItem* parent = self != nullptr ? self->parent() : nullptr;
    if (parent == nullptr) return false;
    tree->setCurrentItem(parent);
    if (!WaitFor([&] { return IsDriveCategory(ViewCategory) && list->Model()->RowOfFile(root) >= 0; })) return false;
    return SelectOnly(list, root);
  };
  struct TSeen {
    QStringList tabs;
    QString first, count, title;
  } seen;
  auto properties = [&](const std::function<void(TfProperties*)>& act) {
    bool done = false;
    testsupport::WhenModalOpens<TfProperties>([&](TfProperties* d) {
      seen.tabs.clear();
      for (int i = 0; i < d->PageControl()->count(); ++i) seen.tabs << d->PageControl()->tabText(i);
      seen.first = d->findChild<QLineEdit*>("edHardFirstSector")->text();
      seen.count = d->findChild<QLineEdit*>("edHardSectorsCount")->text();
      seen.title = d->windowTitle();
      act(d);
      done = true;
    });
    QTest::keyClick(list->ListView(), Qt::Key_Return, Qt::AltModifier);
    return WaitFor([&] { return done && PropertiesDialog() == nullptr; }, 20000);
  };

  QVERIFY(selectRow());
  QVERIFY(properties([&](TfProperties* d) {
    QTest::qWait(100);
    TProgramHarness::Screenshot("properties-drive", d);
    d->SetActivePage(TPropertiesPage::tsPhysicalDrive);
    QTest::qWait(100);
    TProgramHarness::Screenshot("properties-disk", d);
    d->SetActivePage(TPropertiesPage::tsSystem);
    QTest::qWait(100);
    TProgramHarness::Screenshot("properties-system", d);
    d->SetActivePage(TPropertiesPage::tsHardDrive);
    auto* first = d->findChild<QLineEdit*>("edHardFirstSector");
    first->setFocus();
    first->selectAll();
    QTest::keyClicks(first, "2049");
    QTest::mouseClick(d->OkButton(), Qt::LeftButton);
  }));
  QCOMPARE(seen.tabs, (QStringList{Q(lang::s_Properties[1]), Q(lang::s_Properties[48]), Q(lang::s_Properties[47])}));
  QCOMPARE(seen.first, QString("2,048"));
  QCOMPARE(seen.count, QString("16,384"));
  QCOMPARE(Drives.List[static_cast<size_t>(fat)].FirstSector, int64_t{2049});

  // The next analysis reads the partition one sector late: no FAT volume, no files.
  QVERIFY(analyse(true));
  QCOMPARE(RootFilesOf(fat), 0);

  // Reset shows what the engine detected; OK writes it back and the files return.
  QVERIFY(selectRow());
  QVERIFY(properties([&](TfProperties* d) {
    QTest::mouseClick(d->ResetButton(), Qt::LeftButton);
    if (d->findChild<QLineEdit*>("edHardFirstSector")->text() != "2,048") return;
    QTest::mouseClick(d->OkButton(), Qt::LeftButton);
  }));
  QCOMPARE(seen.first, QString("2,049"));
  QCOMPARE(Drives.List[static_cast<size_t>(fat)].FirstSector, int64_t{2048});
  QVERIFY(analyse(true));
  QCOMPARE(RootFilesOf(fat), files);

  // Alt+Enter in the folder tree shows the selected node: the partition's pages, or the computer alone.
  auto treeProperties = [&](QTreeWidgetItem* item, QStringList& tabs) {
    tree->setCurrentItem(item);
    tree->setFocus();
    bool done = false;
    testsupport::WhenModalOpens<TfProperties>([&](TfProperties* d) {
      for (int i = 0; i < d->PageControl()->count(); ++i) tabs << d->PageControl()->tabText(i);
      QTest::mouseClick(d->CancelButton(), Qt::LeftButton);
      done = true;
    });
    QTest::keyClick(tree, Qt::Key_Return, Qt::AltModifier);
    return WaitFor([&] { return done && PropertiesDialog() == nullptr; }, 20000);
  };
  QStringList tabs;
  QVERIFY(treeProperties(FindNodeByData(tree, root), tabs));
  QCOMPARE(tabs, (QStringList{Q(lang::s_Properties[1]), Q(lang::s_Properties[48]), Q(lang::s_Properties[47])}));
  tabs.clear();
  QTreeWidgetItem* computer = tree->topLevelItemCount() > 0 ? tree->topLevelItem(0) : nullptr;
  QVERIFY(computer != nullptr && computer->data(0, TQtTreeView::kDataRole).toInt() < 0);
  QVERIFY(treeProperties(computer, tabs));
  QCOMPARE(tabs, QStringList{Q(lang::s_Properties[1])});
  QCOMPARE(Drives.List[static_cast<size_t>(fat)].FirstSector, int64_t{2048});

  harness.Close();
}

QTEST_MAIN(PropertiesDriveE2E)
#include "properties_drive_e2e.moc"
