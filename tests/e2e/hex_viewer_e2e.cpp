// End to end on a real display: the partitioned disk image is mounted from the command line; Ctrl+H on
// its FAT16 partition in the file list opens the hex viewer on the partition, Ctrl+G goes to sector 32 and
// the bytes there are dd's; after an analysis Ctrl+H on hello.txt opens it on the file, and the folder
// tree's Hex Viewer command opens the partition again. Both windows are
// written to build/screens/ (hex-viewer-drive.png, hex-viewer-file.png).
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QtTest>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/view_category.h"
#include "foundation/language.h"
#include "tests/e2e/program_harness.h"
#include "ui/hexviewer/binhex.h"
#include "ui/hexviewer/goto_dialog.h"
#include "ui/hexviewer/hex_viewer.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/master_pages.h"

using namespace e2e;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// dd's bytes of the image as hex digit pairs.
QString DdHex(const std::string& image, int64_t skipBytes, int count) {
  QProcess dd;
  dd.start("dd", {"if=" + Q(image), "bs=1", "skip=" + QString::number(skipBytes), "count=" + QString::number(count),
                  "status=none"});
  dd.waitForFinished(30000);
  return QString::fromLatin1(dd.readAllStandardOutput().toHex()).toUpper();
}

// The selection of the control copied as hex digits, in upper case without separators.
QString SelectedHex(TATBinHex* control, int64_t start, int64_t length) {
  control->SetSelection(start, length, false, true, true);
  control->CopyToClipboard(true);
  QString text = QApplication::clipboard()->text().toUpper();
  text.remove(QRegularExpression("[^0-9A-F]"));
  return text;
}

}  // namespace

class HexViewerE2E : public QObject {
  Q_OBJECT
 private slots:
  void driveAndFile();
};

void HexViewerE2E::driveAndFile() {
  TProgramHarness harness("hexviewer", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n"
                                       "[HexViewer]\nMaximize=0\nLeft=40\nTop=40\nWidth=1100\nHeight=700\n");
  const std::string image = testsupport::FixtureImage("partitions/mbr.img");
  QVERIFY(!image.empty());
  QVERIFY(harness.Start("dsk_file " + image));
  QVERIFY(harness.WaitShown());
  fMain->resize(1180, 720);
  fMain->activateWindow();
  TfrFileList* list = fMain->frFileList;
  QTreeWidget* tree = fMain->tvFolders;

  int fat = -1;
  QVERIFY2(WaitFor([&] {
             fat = PartitionAt(2048, TFileSystem::fsFAT16);
             return fat >= 0 && Folders.NodeOfFile(0) != nullptr;
           }),
           "the image's FAT16 partition is listed");
  int root = RootFileOfDrive(fat);
  QVERIFY(root >= 0);

  // The partition as a row of the disk's list.
  QTreeWidgetItem* self = FindNodeByData(tree, root);
  QVERIFY(self != nullptr && self->parent() != nullptr);
  tree->setCurrentItem(self->parent());
  QVERIFY(WaitFor([&] { return IsDriveCategory(ViewCategory) && list->Model()->RowOfFile(root) >= 0; }));
  QVERIFY(SelectOnly(list, root));

  // Ctrl+H: the hex viewer on the partition; Ctrl+G to sector 32.
  struct TSeen {
    bool opened = false;
    TDriveInfo* drive = nullptr;
    bool isFile = true;
    int64_t size = 0, top = -1;
    QString name, status, bytes, title;
  } seen;
  testsupport::WhenModalOpens<TfHexViewer>([&](TfHexViewer* w) {
    seen.opened = true;
    seen.drive = w->Source().Drive;
    seen.isFile = w->Source().IsFile;
    seen.size = w->HexViewer->FileSize();
    seen.name = Q(w->InfoModel().Name);
    seen.title = w->windowTitle();
    w->activateWindow();
    QTest::qWait(100);
    testsupport::WhenModalOpens<TfGoTo>([](TfGoTo* d) {
      d->SetHexMode(false);
      d->SetGotoType(TGotoType::gtSector);
      d->SetOffsetType(TGotoOffsetType::gotAbsolute);
      d->SetPosition(32);
      QTest::mouseClick(d->btnGo, Qt::LeftButton);
    });
    QTest::keyClick(w, Qt::Key_G, Qt::ControlModifier);
    WaitFor([] { return QApplication::activeModalWidget() == HexViewerWindow(); }, 10000);
    seen.top = w->HexViewer->PosOffset();
    seen.status = w->frmStatusBar->lblValue0->text();
    seen.bytes = SelectedHex(w->HexViewer, 32 * 512, 64);
    w->HexViewer->SetSelection(32 * 512, 0, false, true, true);
    QTest::qWait(150);
    TProgramHarness::Screenshot("hex-viewer-drive", w);
    QTest::keyClick(w, Qt::Key_Escape);
  });
  QTest::keyClick(list->ListView(), Qt::Key_H, Qt::ControlModifier);
  QVERIFY(WaitFor([&] { return seen.opened && HexViewerWindow() == nullptr; }, 20000));
  QCOMPARE(seen.drive, &Drives.List[static_cast<size_t>(fat)]);
  QVERIFY(!seen.isFile);
  QCOMPARE(seen.size, int64_t{16384} * 512);
  QCOMPARE(seen.title, Q(lang::s_HexViewer[0]));
  QCOMPARE(seen.top, int64_t{32} * 512);
  QCOMPARE(seen.status, Q(FormatLanguageText(lang::s_HexViewer[8], {"32", "16,384"})));
  QCOMPARE(seen.bytes, DdHex(image, (2048 + 32) * 512, 64));

  // Analyse the partition, then Ctrl+H on hello.txt.
  {
    TAnalysisWizardUser wizard;
    QTreeWidgetItem* node = FindNodeByData(tree, root);
    QVERIFY(node != nullptr);
    tree->setCurrentItem(node);
    node->setExpanded(true);
    QVERIFY(WaitFor([&] {
      return AnalyseMaster() == nullptr && !CanAnalyse &&
             Drives.List[static_cast<size_t>(fat)].Analysed != TAnalyseInformation::aiNone;
    }, 60000));
  }
  root = RootFileOfDrive(fat);
  tree->setCurrentItem(FindNodeByData(tree, root));
  int hello = -1;
  QVERIFY(WaitFor([&] {
    for (int r = 0; r < list->Model()->rowCount(); ++r)
      if (list->Model()->index(r, 0).data().toString().trimmed().compare("hello.txt", Qt::CaseInsensitive) == 0)
        hello = static_cast<int>(list->Model()->FileNumberAt(r));
    return hello >= 0;
  }));
  QVERIFY(SelectOnly(list, hello));
  seen = TSeen{};
  QString fileBytes;
  testsupport::WhenModalOpens<TfHexViewer>([&](TfHexViewer* w) {
    seen.opened = true;
    seen.isFile = w->Source().IsFile;
    seen.size = w->HexViewer->FileSize();
    seen.name = Q(w->InfoModel().Name);
    seen.status = w->frmStatusBar->lblValue0->text();
    fileBytes = SelectedHex(w->HexViewer, 0, 31);
    w->HexViewer->SetSelection(0, 5, false, true, true);
    QTest::qWait(150);
    TProgramHarness::Screenshot("hex-viewer-file", w);
    QTest::keyClick(w, Qt::Key_Escape);
  });
  // The display has no window manager to hand the activation back after the first window closed.
  fMain->activateWindow();
  QVERIFY(WaitFor([] { return QApplication::activeWindow() == fMain; }, 5000));
  list->ListView()->setFocus();
  QTest::keyClick(list->ListView(), Qt::Key_H, Qt::ControlModifier);
  QVERIFY(WaitFor([&] { return seen.opened && HexViewerWindow() == nullptr; }, 20000));
  QVERIFY(seen.isFile);
  QCOMPARE(seen.name.toLower(), QString("hello.txt"));
  QCOMPARE(seen.size, int64_t{31});
  QCOMPARE(seen.status, Q(FormatLanguageText(lang::s_HexViewer[8], {"0", "1"})));
  QCOMPARE(fileBytes, QString::fromLatin1(QByteArray("hello from a partition fixture\n").toHex()).toUpper());

  // The folder tree's command opens the whole drive of the selected root node.
  fMain->activateWindow();
  QVERIFY(WaitFor([] { return QApplication::activeWindow() == fMain; }, 5000));
  tree->setCurrentItem(FindNodeByData(tree, root));
  tree->setFocus();
  seen = TSeen{};
  testsupport::WhenModalOpens<TfHexViewer>([&](TfHexViewer* w) {
    seen.opened = true;
    seen.drive = w->Source().Drive;
    seen.isFile = w->Source().IsFile;
    QTest::keyClick(w, Qt::Key_Escape);
  });
  QAction* folders = fMain->Action("actFoldersHexViewer");
  QVERIFY(folders != nullptr && folders->isVisible() && folders->isEnabled());
  folders->trigger();
  QVERIFY(WaitFor([&] { return seen.opened && HexViewerWindow() == nullptr; }, 20000));
  QCOMPARE(seen.drive, &Drives.List[static_cast<size_t>(fat)]);
  QVERIFY(!seen.isFile);

  harness.Close();
}

QTEST_MAIN(HexViewerE2E)
#include "hex_viewer_e2e.moc"
