// End to end on a real display: with the preview pane on and the hex view on (its default), selecting
// broken.ico of the pictures volume (an icon whose directory is damaged: no viewer takes it, and its bytes
// are no text) shows its bytes in the pane's hex view, read from the found file; Ctrl+G in the file list opens the go-to dialog, and Go moves the view.
// Screenshots: build/screens/hex-preview.png (the window) and goto-dialog.png (the dialog over it).
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "ui/preview/core/preview_link.h"
#include "tests/e2e/program_harness.h"
#include "ui/hexviewer/binhex.h"
#include "ui/hexviewer/goto_dialog.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/master_pages.h"
#include "ui/preview/preview_pane.h"
#include "ui/preview/viewers/preview_hex.h"

using namespace e2e;

class HexPreviewE2E : public QObject {
  Q_OBJECT
 private slots:
  void hexViewOfAFoundFile() {
    TProgramHarness harness("hex-preview", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n[Preview]\nIsOn=1\n"
                                           "[RecoveryList]\nIsOn=0\n");
    QVERIFY(harness.Start());
    QVERIFY(harness.WaitShown());
    fMain->resize(1280, 760);
    TfrFileList* list = fMain->frFileList;
    TfrPreview* pane = fMain->frPreview;
    QVERIFY(list != nullptr && pane != nullptr);
    QTreeWidget* tree = fMain->tvFolders;

    const TMountedImage mounted = MountByDrop("preview/pictures.img");
    QVERIFY(mounted.Drive != nullptr);
    QTreeWidgetItem* drive = mounted.Drive;
    QVERIFY(AnalyseByWizard(mounted));
    tree->setCurrentItem(drive);
    QVERIFY(WaitFor([&] { return ViewCategory == TViewCategory::vcFiles && RowNamed(list, "broken.ico", Qt::CaseInsensitive) >= 0; }));
    QVERIFY(pane->isVisible());

    // Selecting the file shows it in the hex view, with the bytes of the found file.
    TfrPreviewHex* hex = pane->frPreview_main->frPreviewHex();
    const int small = static_cast<int>(list->Model()->FileNumberAt(RowNamed(list, "broken.ico", Qt::CaseInsensitive)));
    list->SelectItem(small);
    QVERIFY(WaitFor([&] {
      return !pane->Engine().IsPrepearing() && pane->Engine().PreviewedFile().FileIndex == small && hex->isVisible();
    }));
    const int64_t size = PreviewLink.GetFileSize(small);
    QVERIFY(size > 64);
    QCOMPARE(hex->HexViewer->FileSize(), size);
    QVERIFY(hex->actGoTo->isEnabled());
    QVERIFY(hex->cbEncoding->isEnabled());
    std::vector<uint8_t> expected;
    PreviewLink.GetFileData(expected, small, 0, size);
    QCOMPARE(static_cast<int64_t>(expected.size()), size);
    std::vector<uint8_t> shown(64);
    uint32_t read = 0;
    QVERIFY(hex->HexViewer->OnReadBuffer(0, shown.data(), 64, read));
    QVERIFY(std::equal(shown.begin(), shown.end(), expected.begin()));
    QTest::qWait(150);
    QVERIFY(TProgramHarness::Screenshot("hex-preview"));

    // Ctrl+G with the focus in the file list: the go-to dialog; line 10 moves the view.
    list->setFocus();
    bool dialogSeen = false;
    testsupport::ScriptedUser gotoUser(
        [&] {
          auto* dialog = qobject_cast<TfGoTo*>(QApplication::activeModalWidget());
          if (dialog == nullptr || !dialog->isVisible() || dialogSeen) return;
          dialogSeen = true;
          dialog->SetHexMode(false);
          dialog->SetGotoType(TGotoType::gtLine);
          dialog->SetOffsetType(TGotoOffsetType::gotAbsolute);
          dialog->edPosition->setText("10");
          QTest::qWait(100);
          TProgramHarness::Screenshot("goto-dialog", dialog);
          dialog->btnGo->click();
        },
        50);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : list, Qt::Key_G, Qt::ControlModifier);
    QVERIFY(WaitFor([&] { return dialogSeen && QApplication::activeModalWidget() == nullptr; }));
    gotoUser.Stop();
    QVERIFY(WaitFor([&] { return hex->HexViewer->TopLine() > 0; }));

    harness.Close();
  }
};

QTEST_MAIN(HexPreviewE2E)
#include "hex_preview_e2e.moc"
