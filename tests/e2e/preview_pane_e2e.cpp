// End to end on a real display: the picture volume is mounted and analysed; the program starts with the
// preview switched off and shows no pane; View > Panels > Preview shows it on the right above the recovery
// list; selecting files, or previewing one from the recovery list, fills it (header, then the file's icon: the
// pictures have no landed viewer of their own yet, and the hex view, which would take every file, is switched
// off; the text file shows in the text view); Enter on a file opens the full-window preview, whose header names the file, and Escape
// closes it; switching the pane off is kept in Settings.ini; closing the window while a slow fetch runs
// stops the fetch first. Screenshots: build/screens/preview-pane.png and preview-full-window.png.
#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QProgressBar>
#include <QtTest>

#include <chrono>
#include <thread>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "foundation/settings.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/recovery_list.h"
#include "ui/main/frames/recovery_list_model.h"
#include "ui/main/main_dialogs.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/master_pages.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/preview_full_window.h"
#include "ui/preview/preview_pane.h"
#include "ui/preview/viewers/preview_text.h"
#include "ui/preview/viewers/preview_image.h"

using namespace e2e;

class PreviewPaneE2E : public QObject {
  Q_OBJECT
 private slots:
  void paneAndFullWindow() {
    TProgramHarness harness("preview-pane", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n[Preview]\nIsOn=0\nHex=0\n"
                                            "[RecoveryList]\nIsOn=1\n");
    QVERIFY(harness.Start());
    QVERIFY(harness.WaitShown());
    fMain->resize(1280, 760);
    TfrFileList* list = fMain->frFileList;
    TfrPreview* pane = fMain->frPreview;
    QVERIFY(list != nullptr && pane != nullptr);
    QTreeWidget* tree = fMain->tvFolders;

    // Switched off last time: no pane.
    QVERIFY(!fMain->FShowPreview);
    QVERIFY(!pane->isVisible());
    QVERIFY(!fMain->Action("actPreview")->isChecked());

    // Mount and analyse the picture volume.
    const TMountedImage mounted = MountByDrop("fat/gallery.img");
    QVERIFY(mounted.Drive != nullptr);
    QTreeWidgetItem* drive = mounted.Drive;
    QVERIFY(AnalyseByWizard(mounted));
    tree->setCurrentItem(drive);
    QVERIFY(WaitFor([&] { return ViewCategory == TViewCategory::vcFiles && RowNamed(list, "beach.png") >= 0; }));

    // View > Panels > Preview shows the pane at the right, above the recovery list.
    bool inPanelsMenu = false;
    for (QAction* a : fMain->miPanels->actions()) inPanelsMenu |= a == fMain->Action("actPreview");
    QVERIFY(inPanelsMenu);
    fMain->Action("actPreview")->trigger();
    QVERIFY(fMain->FShowPreview);
    QVERIFY(WaitFor([&] { return pane->isVisible(); }));
    const QPoint paneAt = pane->mapTo(fMain, QPoint(0, 0));
    QVERIFY(paneAt.x() > list->mapTo(fMain, QPoint(0, 0)).x() + list->width() / 2);
    QVERIFY(paneAt.y() < fMain->pnRecoveryList->mapTo(fMain, QPoint(0, 0)).y());

    // Selecting a file fills the pane: the header, and the picture.
    auto shows = [&](int file) {
      return WaitFor([&] {
        return !pane->Engine().IsPrepearing() && pane->Engine().PreviewedFile().FileIndex == file &&
               pane->frPreview_main->frPreviewImage()->isVisible() &&
               !pane->frPreview_main->frPreviewImage()->Picture().isNull();
      });
    };
    const int beach = static_cast<int>(list->Model()->FileNumberAt(RowNamed(list, "beach.png")));
    list->SelectItem(beach);
    QVERIFY(shows(beach));
    QCOMPARE(pane->lblHeader->text(), QString("Preview"));
    QVERIFY(!pane->pgMain->isVisible());
    QVERIFY(pane->frPreview_main->frPreviewImage()->Picture().width() > 0);
    // The text file is the text viewer's.
    const int captions = static_cast<int>(list->Model()->FileNumberAt(RowNamed(list, "captions.txt")));
    auto showsText = [&](int file) {
      return WaitFor([&] {
        return !pane->Engine().IsPrepearing() && pane->Engine().PreviewedFile().FileIndex == file &&
               pane->frPreview_main->frPreviewText()->isVisible();
      });
    };
    list->SelectItem(captions);
    QVERIFY(showsText(captions));
    list->SelectItem(beach);
    QVERIFY(shows(beach));
    QTest::qWait(150);
    QVERIFY(TProgramHarness::Screenshot("preview-pane"));
    // A folder clears it.
    list->SelectItem(static_cast<int>(list->Model()->FileNumberAt(RowNamed(list, "Holiday"))));
    QVERIFY(WaitFor([&] { return pane->Engine().PreviewedFile().FileIndex == -1; }));
    list->SelectItem(beach);
    QVERIFY(shows(beach));

    // Enter on the file opens the full window; its header names the file; Escape closes it.
    QString fullHeader;
    bool fullShot = false, escaped = false;
    testsupport::ScriptedUser fullUser(
        [&] {
          TfPreviewFullWindow* w = PreviewFullWindow();
          if (w == nullptr || escaped || !w->isVisible() || w->frPreview->Engine().IsPrepearing() ||
              !w->frPreview->frPreview_main->frPreviewImage()->isVisible())
            return;
          fullHeader = w->frPreview->lblHeader->text();
          fullShot = TProgramHarness::Screenshot("preview-full-window", w);
          escaped = true;
          QTest::keyClick(w, Qt::Key_Escape);
        },
        200);
    list->ListView()->setFocus();
    QTest::keyClick(list->ListView(), Qt::Key_Return);
    fullUser.Stop();
    QVERIFY(escaped);
    QVERIFY(fullShot);
    QCOMPARE(fullHeader, QString("Preview   [beach.png]"));
    QVERIFY(PreviewFullWindow() == nullptr);
    QVERIFY(pane->isVisible());

    // A file sent from the recovery list while the pane is off: the pane comes back with that file (not
    // the file list's selection).
    TfrRecoveryList* recovery = fMain->frRecoveryList;
    QVERIFY(recovery != nullptr);
    const int sunset = static_cast<int>(list->Model()->FileNumberAt(RowNamed(list, "sunset.png")));
    MainDialogs().AddToRecoveryList({sunset});
    QCOMPARE(recovery->Count(), 1);
    fMain->Action("actPreview")->trigger();
    QVERIFY(!pane->isVisible());
    recovery->ListView()->selectionModel()->select(recovery->Model()->index(0, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    recovery->Preview();
    QVERIFY(fMain->FShowPreview);
    QVERIFY(shows(sunset));
    QVERIFY(pane->isVisible());
    QVERIFY(pane->IsRecoveryListPreview());
    // Emptying the list clears the pane.
    recovery->ClearList();
    QVERIFY(WaitFor([&] { return pane->Engine().PreviewedFile().FileIndex == -1; }));
    list->SelectItem(captions);
    QVERIFY(showsText(captions));
    list->SelectItem(beach);
    QVERIFY(shows(beach));

    // Switched off: hidden and cleared, and so kept.
    fMain->Action("actPreview")->trigger();
    QVERIFY(!pane->isVisible());
    QCOMPARE(pane->Engine().PreviewedFile().FileIndex, -1);
    fMain->ApplySettings(false);
    QVERIFY(!Settings.Preview.IsOn);
    fMain->Action("actPreview")->trigger();
    QVERIFY(shows(beach));

    // Closing the window in the middle of a slow fetch: the fetch stops first.
    const auto read = PreviewLink.OnGetFileData;
    bool closeAsked = false;
    PreviewLink.OnGetFileData = [&](int n, std::vector<uint8_t>& r, int64_t start, int64_t size) {
      // The user closes the window while the bytes are on their way (the fetch lets messages run).
      if (!closeAsked) {
        closeAsked = true;
        fMain->close();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      read(n, r, start, size);
    };
    Settings.Main.DontAskOnClose = true;
    const int forest = static_cast<int>(list->Model()->FileNumberAt(RowNamed(list, "forest.png")));
    int finishedFile = -2;
    pane->Engine().OnPreviewFinish = [&](int n) { finishedFile = n; };
    list->SelectItem(forest);
    QVERIFY(WaitFor([&] { return closeAsked && !fMain->isVisible() && !pane->Engine().IsPrepearing(); }));
    QCOMPARE(finishedFile, -1);  // the run ended cleared, not with the file shown
    PreviewLink.OnGetFileData = read;
    harness.Finish();
  }
};

QTEST_MAIN(PreviewPaneE2E)
#include "preview_pane_e2e.moc"
