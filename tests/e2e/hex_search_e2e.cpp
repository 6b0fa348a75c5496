// End to end on a real display: the partitioned disk image is mounted from the command line; Ctrl+H on its
// FAT16 partition opens the hex viewer, Ctrl+F shows the find panel, a typed text and Enter select the
// first hit (the directory entry of hello.txt, where grep finds it in the partition), F3 the next (the
// file's bytes). A search for a missing text shows the progress window with its sector line; Esc cancels it
// without a message and keeps the selection. Written to build/screens/: hex-search-panel.png,
// hex-search-found.png, hex-search-progress.png.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/view_category.h"
#include "foundation/language.h"
#include "tests/e2e/program_harness.h"
#include "ui/hexviewer/binhex.h"
#include "ui/hexviewer/hex_search_progress.h"
#include "ui/hexviewer/hex_viewer.h"
#include "ui/main/frames/file_list.h"

using namespace e2e;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// grep's byte offsets of `needle` (any case) in the partition's bytes, cut out of the image with dd.
QList<int64_t> GrepOffsets(const std::string& image, int64_t firstSector, int64_t sectors, const QString& needle) {
  QProcess shell;
  shell.start("sh", {"-c", QString("dd if='%1' bs=512 skip=%2 count=%3 status=none | grep -boai -F '%4'")
                               .arg(Q(image))
                               .arg(firstSector)
                               .arg(sectors)
                               .arg(needle)});
  shell.waitForFinished(30000);
  QList<int64_t> offsets;
  for (const QByteArray& line : shell.readAllStandardOutput().split('\n'))
    if (!line.isEmpty()) offsets << line.left(line.indexOf(':')).toLongLong();
  return offsets;
}

// The window with the progress window drawn where it shows over it.
bool ScreenshotWithProgress(const QString& name, QWidget* window, QWidget* progress) {
  QPixmap picture = window->grab();
  QPainter painter(&picture);
  painter.drawPixmap(progress->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), progress->grab());
  painter.end();
  const QString dir = QString(KESTROVA_SOURCE_DIR) + "/build/screens";
  QDir().mkpath(dir);
  return picture.save(dir + "/" + name + ".png");
}

}  // namespace

class HexSearchE2E : public QObject {
  Q_OBJECT
 private slots:
  void findAndFindNext();
};

void HexSearchE2E::findAndFindNext() {
  TProgramHarness harness("hexsearch", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n"
                                       "[HexViewer]\nMaximize=0\nLeft=40\nTop=40\nWidth=1100\nHeight=700\n");
  const std::string image = testsupport::FixtureImage("partitions/mbr.img");
  QVERIFY(!image.empty());
  const QList<int64_t> hits = GrepOffsets(image, 2048, 16384, "hello");
  QVERIFY2(hits.size() >= 2, "the partition holds hello twice: the directory entry and the file");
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
  const int root = RootFileOfDrive(fat);
  QVERIFY(root >= 0);
  QTreeWidgetItem* self = FindNodeByData(tree, root);
  QVERIFY(self != nullptr && self->parent() != nullptr);
  tree->setCurrentItem(self->parent());
  QVERIFY(WaitFor([&] { return IsDriveCategory(ViewCategory) && list->Model()->RowOfFile(root) >= 0; }));
  QVERIFY(SelectOnly(list, root));

  struct TSeen {
    bool opened = false, panelShown = false, panelHidden = false, focused = false;
    int64_t first = -1, firstLength = -1, next = -1, afterCancel = -1;
    QString status;
    QStringList messages;
    bool progressSeen = false;
    QSize progressSize;
    QString progressHeader, progressInfo;
  } seen;
  testsupport::WhenModalOpens<TfHexViewer>([&](TfHexViewer* w) {
    seen.opened = true;
    w->activateWindow();
    QTest::qWait(100);
    testsupport::ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
      seen.messages << box->text();
      box->accept();
    });
    // Ctrl+F, the text typed into the panel.
    QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
    WaitFor([&] { return w->frmSearch->isVisible() && w->frmSearch->cmbText->hasFocus(); }, 5000);
    seen.panelShown = w->frmSearch->isVisible();
    QTest::keyClicks(w->frmSearch->cmbText->lineEdit(), "hello");
    QTest::qWait(150);
    TProgramHarness::Screenshot("hex-search-panel", w);
    // Enter: the first hit becomes the selection and the control has the focus.
    QTest::keyClick(w->frmSearch->cmbText->lineEdit(), Qt::Key_Return);
    WaitFor([&] { return HexViewerSearchProgress() == nullptr && w->HexViewer->SelLength() > 0; }, 10000);
    seen.panelHidden = !w->frmSearch->isVisible();
    seen.first = w->HexViewer->SelStart();
    seen.firstLength = w->HexViewer->SelLength();
    seen.focused = w->focusWidget() == w->HexViewer;
    // F3: the next one. The display has no window manager to hand the activation back to the window
    // after the progress window closed.
    w->activateWindow();
    WaitFor([&] { return QApplication::activeWindow() == w; }, 5000);
    QTest::keyClick(w->HexViewer, Qt::Key_F3);
    WaitFor([&] { return HexViewerSearchProgress() == nullptr && w->HexViewer->SelStart() != seen.first; }, 10000);
    seen.next = w->HexViewer->SelStart();
    seen.status = w->frmStatusBar->lblValue1->text();
    QTest::qWait(150);
    TProgramHarness::Screenshot("hex-search-found", w);

    // A text that is nowhere: the progress window runs over the partition; once its sector line shows,
    // the picture is taken and Esc cancels.
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      TfHexViewerSearchProgress* p = HexViewerSearchProgress();
      if (p == nullptr || p->SectorNumber() < 128) return;
      watch.stop();
      QTest::qWait(400);  // the sector line is written every 300 ms
      seen.progressSeen = true;
      seen.progressSize = p->size();
      seen.progressHeader = p->lblHeader->text();
      seen.progressInfo = p->lblInfo->isVisible() ? p->lblInfo->text() : QString();
      ScreenshotWithProgress("hex-search-progress", w, p);
      QTest::keyClick(p, Qt::Key_Escape);
    });
    watch.start();
    w->activateWindow();
    WaitFor([&] { return QApplication::activeWindow() == w; }, 5000);
    QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
    WaitFor([&] { return w->frmSearch->isVisible(); }, 5000);
    w->frmSearch->cmbText->lineEdit()->selectAll();
    QTest::keyClicks(w->frmSearch->cmbText->lineEdit(), "no such words in this partition");
    QTest::keyClick(w->frmSearch->cmbText->lineEdit(), Qt::Key_Return);
    watch.stop();
    QTest::qWait(200);
    seen.afterCancel = w->HexViewer->SelStart();
    QTest::keyClick(w, Qt::Key_Escape);
  });
  QTest::keyClick(list->ListView(), Qt::Key_H, Qt::ControlModifier);
  QVERIFY(WaitFor([&] { return seen.opened && HexViewerWindow() == nullptr; }, 30000));
  QVERIFY(seen.panelShown);
  QVERIFY(seen.panelHidden);
  QCOMPARE(seen.first, hits[0]);
  QCOMPARE(seen.firstLength, int64_t{5});
  QVERIFY(seen.focused);
  QCOMPARE(seen.next, hits[1]);
  QVERIFY(!seen.status.isEmpty());
  QVERIFY(seen.progressSeen);
  QCOMPARE(seen.progressSize, QSize(300, 130));
  QCOMPARE(seen.progressHeader, Q(lang::s_HexViewer[61]));
  QVERIFY2(seen.progressInfo.endsWith(" 16,384"), qPrintable(seen.progressInfo));
  QVERIFY2(seen.messages.isEmpty(), "a cancelled search says nothing");
  QCOMPARE(seen.afterCancel, hits[1]);
  harness.Close();
}

QTEST_MAIN(HexSearchE2E)
#include "hex_search_e2e.moc"
