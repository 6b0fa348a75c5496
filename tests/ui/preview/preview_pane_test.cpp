// The preview pane over scripted files and viewers: which bars the bottom bar shows for each kind, the
// change-first-cluster button's place, the PDF page edit and Ctrl+A while it is open, the archive count that
// turns into a hint in a narrow pane, the progress bar, and the full-window preview (single instance, Escape
// and the close button, its header, the thumbnails held back while it is open).
#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "engine/core/hooks.h"
#include "foundation/settings.h"
#include "tests/ui/preview/fake_preview.h"
#include "ui/preview/preview_full_window.h"
#include "ui/preview/preview_pane.h"

using previewtest::FakeFiles;

// Drives a TfrPreview inside a Host window and checks its widgets' visibility, positions, texts
// and actions. ScriptedViewer objects are plugged into the pane's engine, one per frame. Tests
// then either feed engine events directly (type, progress, archive info, multimedia and PDF state)
// or run real previews over FakeFiles and wait for them to finish. Host installs the
// PreviewPaneHost hooks through which the pane looks up main-window actions, and resets them when
// it is destroyed. The metatype declaration lets TPreviewType serve as a QTest data column.
Q_DECLARE_METATYPE(TPreviewType)

namespace {

// A viewer that accepts when told and plays the PDF and archive viewers' parts of the contract.
class ScriptedViewer : public TPreviewViewer {
 public:
  // What PreviewFile returns, i.e. whether this viewer takes the file; it is false by default, so
  // the engine goes on past it.
  bool Accept = false;
  // The answer to CanShowMenuButtons; toolBarsPerType shows that the PDF and archive bars and the
  // bottom bar vanish when it is false.
  bool MenuButtons = true;
  // The page the PDF page edit opens with; pdfPageEdit expects "3" in the edit.
  int Page = 3;
  std::vector<int> Pages;  // pages asked for
  // Lets a test act from inside the preview call, as imageReceived does to hand the pane a picture
  // mid-preview.
  std::function<void()> During;  // runs inside the preview call
  bool PreviewFile(const std::string&, bool) override {
    if (During) During();
    return Accept;
  }
  bool CanShowMenuButtons() const override { return MenuButtons; }
  int GetCurrentPage() const override { return Page; }
  // Only records the request, so tests can compare Pages with what the page edit asked for.
  void GoPage(int page) override { Pages.push_back(page); }
};

// A window holding the pane and the main window's select-all action.
struct Host {
  QWidget window;
  // Parented to the window and added to it, so Ctrl+A reaches it while the window is active;
  // ctrlAWhileTheEditIsOpen checks that the pane blanks and later restores this shortcut.
  QAction selectAll{"Select All", &window};
  int selectAllRuns = 0;
  TfrPreview* pane;
  FakeFiles files;
  explicit Host(int width = 600) {
    // The pane is created with the window as parent, so the window deletes it.
    pane = new TfrPreview(&window, &files.link);
    selectAll.setObjectName("actSelectAll");
    selectAll.setShortcut(QKeySequence("Ctrl+A"));
    window.addAction(&selectAll);
    QObject::connect(&selectAll, &QAction::triggered, [this] { ++selectAllRuns; });
    // The pane looks up main-window actions by object name through this hook; here only
    // "actSelectAll" resolves, and every other name gets null.
    PreviewPaneHost().Action = [this](const char* name) -> QAction* {
      return std::string(name) == "actSelectAll" ? &selectAll : nullptr;
    };
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane);
    // The default width is 600; narrowPaneMakesTheArchiveCountAHint passes 700 or 90.
    window.resize(width, 400);
  }
  // The hook lambdas capture this Host, so they are reset to keep a later test from calling into a
  // destroyed Host.
  ~Host() { PreviewPaneHost() = TPreviewPaneHost{}; }
  // Visibility is judged relative to the pane, so it works even when the window was never shown,
  // as in toolBarsPerType.
  bool Shown(QWidget* w) const { return w->isVisibleTo(pane); }
};

}  // namespace

class PreviewPaneTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    // The hex view stays off here; fullWindow turns it on so that a file no viewer takes still
    // ends as ptHex.
    Settings.Preview.Hex = false;
    // Routes the engine's pump hook to Qt's event loop for each test; cleanup clears it again so
    // no hook outlives the test.
    PumpEventsHook = [] { QCoreApplication::processEvents(); };
  }
  void cleanup() { PumpEventsHook = nullptr; }

  void theActionsInTheirOrder() {
    Host h;
    QStringList names, captions;
    for (QAction* a : h.pane->Actions()) names << a->objectName(), captions << a->text();
    // There are 23 actions in a fixed order; indices 3 and 8 pin the change-first-cluster and
    // volume entries, and the volume caption starts at 100%.
    QCOMPARE(names.size(), 23);
    QCOMPARE(names.front(), QString("actRotate90Left"));
    QCOMPARE(names[3], QString("actChangeFirstCluster"));
    QCOMPARE(names[8], QString("actMultimediaVolume"));
    QCOMPARE(names.back(), QString("actMailSaveAllAttach"));
    QCOMPARE(captions[8], QString("Volume: 100%"));
    // The "imageIndex" property carries each action's icon index.
    QCOMPARE(h.pane->actMultimediaPlay->property("imageIndex").toInt(), 6);
    QCOMPARE(h.pane->actPDFZoomPage->property("imageIndex").toInt(), 20);
    QCOMPARE(h.pane->pmPDF->actions().size(), 11);  // with its two separators
    QCOMPARE(h.pane->frPreview_main->PopupMenus().size(), size_t{5});
  }

  void toolBarsPerType_data() {
    QTest::addColumn<TPreviewType>("type");
    QTest::addColumn<bool>("menuButtons");
    QTest::addColumn<bool>("firstCluster");
    // The expected value is the space-joined object names of the visible bars, in the order
    // tbChangeFirstCluster, tbImage, pnMultimedia, pnPDF, pnArchive, then "menu" if pnMenu is
    // visible; an empty string means nothing is shown.
    QTest::addColumn<QString>("shown");  // the bars shown, and "menu" for the bottom bar
    QTest::newRow("clear") << TPreviewType::ptClear << true << false << "";
    QTest::newRow("image") << TPreviewType::ptImage << true << false << "tbImage menu";
    QTest::newRow("multimedia") << TPreviewType::ptMultimedia << true << false << "pnMultimedia menu";
    QTest::newRow("pdf") << TPreviewType::ptPDF << true << false << "pnPDF menu";
    // When the viewer refuses menu buttons, a PDF gets neither its bar nor the bottom bar.
    QTest::newRow("pdf without buttons") << TPreviewType::ptPDF << false << false << "";
    QTest::newRow("archive") << TPreviewType::ptArchive << true << false << "pnArchive menu";
    QTest::newRow("archive without buttons") << TPreviewType::ptArchive << false << false << "";
    QTest::newRow("text") << TPreviewType::ptText << true << false << "";
    // The change-first-cluster button alone still brings up the bottom bar, even when the PDF
    // viewer hides its buttons.
    QTest::newRow("pdf without buttons, first cluster")
        << TPreviewType::ptPDF << false << true << "tbChangeFirstCluster menu";
    QTest::newRow("image, first cluster") << TPreviewType::ptImage << true << true
                                          << "tbChangeFirstCluster tbImage menu";
  }
  void toolBarsPerType() {
    QFETCH(TPreviewType, type);
    QFETCH(bool, menuButtons);
    QFETCH(bool, firstCluster);
    QFETCH(QString, shown);
    Host h;
    ScriptedViewer pdf, archive;
    pdf.MenuButtons = archive.MenuButtons = menuButtons;
    // Both viewers are set in every row, so CanShowMenuButtons is always answered by a
    // ScriptedViewer, whatever type the row picks.
    h.pane->Engine().SetViewer(TPreviewFrame::pfPDF, &pdf);
    h.pane->Engine().SetViewer(TPreviewFrame::pfArchive, &archive);
    // Button visibility is set first; the type change that follows then decides which bars appear.
    h.pane->Engine().OnSetChangeFirstClusterVisible(firstCluster);
    h.pane->Engine().OnTypeChanged(type);
    QStringList bars;
    for (QWidget* w : std::initializer_list<QWidget*>{h.pane->tbChangeFirstCluster, h.pane->tbImage,
                                                      h.pane->pnMultimedia, h.pane->pnPDF, h.pane->pnArchive})
      if (h.Shown(w)) bars << w->objectName();
    if (h.Shown(h.pane->pnMenu)) bars << "menu";
    QCOMPARE(bars.join(' '), shown);
    // The full-screen button shows for every type except ptClear.
    QCOMPARE(h.Shown(h.pane->sbtnFullScreen), type != TPreviewType::ptClear);
    QCOMPARE(h.pane->actChangeFirstCluster->isVisible(), firstCluster);
  }

  // Whole previews: a FAT32 file with several candidate first clusters gets the button at the left of the
  // image bar; a PNG on NTFS only the image bar.
  void changeFirstClusterButton_data() {
    QTest::addColumn<bool>("candidates");
    QTest::newRow("FAT32, several candidates") << true;
    QTest::newRow("PNG on NTFS") << false;
  }
  void changeFirstClusterButton() {
    QFETCH(bool, candidates);
    Host h;
    const int n = h.files.Add("photo.png", 2000);
    // Whether the file has several candidate first clusters decides whether tbChangeFirstCluster
    // appears after the preview.
    h.files.link.OnGetFirstClusters = [candidates](int) { return candidates; };
    std::vector<int> chooser;
    // Triggering actChangeFirstCluster calls this hook with the previewed file's index; the test
    // collects each call.
    PreviewPaneHost().ShowChangeFirstCluster = [&](int i) { chooser.push_back(i); };
    ScriptedViewer image;
    image.Accept = true;
    h.pane->Engine().SetViewer(TPreviewFrame::pfImage, &image);
    h.window.show();
    bool finished = false;
    // Chains onto the pane's own finish handler so its bar updates still run, then sets the flag
    // QTRY_VERIFY waits for.
    auto previous = h.pane->Engine().OnPreviewFinish;
    h.pane->Engine().OnPreviewFinish = [&](int i) {
      previous(i);
      finished = true;
    };
    h.pane->PreviewFile(n, false);
    QTRY_VERIFY(finished);
    QVERIFY(h.Shown(h.pane->tbImage));
    QCOMPARE(h.Shown(h.pane->tbChangeFirstCluster), candidates);
    if (candidates) {
      QVERIFY(h.pane->tbChangeFirstCluster->x() < h.pane->tbImage->x());
      h.pane->actChangeFirstCluster->trigger();
      QCOMPARE(chooser, std::vector<int>{n});
    }
    // Clearing the preview hides both the button and the bottom bar.
    h.pane->ClearPreview();
    QVERIFY(!h.Shown(h.pane->tbChangeFirstCluster));
    QVERIFY(!h.Shown(h.pane->pnMenu));
  }

  void pdfPageEdit_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("clickElsewhere");
    QTest::addColumn<std::vector<int>>("asked");
    // Enter with a number asks GoPage for that page; Enter with text asks nothing; a click
    // elsewhere closes the edit without asking.
    QTest::newRow("7 and Enter") << "7" << false << std::vector<int>{7};
    QTest::newRow("text and Enter") << "seven" << false << std::vector<int>{};
    QTest::newRow("7 and a click elsewhere") << "7" << true << std::vector<int>{};
  }
  void pdfPageEdit() {
    QFETCH(QString, typed);
    QFETCH(bool, clickElsewhere);
    QFETCH(std::vector<int>, asked);
    Host h;
    ScriptedViewer pdf;
    h.pane->Engine().SetViewer(TPreviewFrame::pfPDF, &pdf);
    h.pane->Engine().OnTypeChanged(TPreviewType::ptPDF);
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    // Clicking the page label swaps it for an edit filled with GetCurrentPage (3 from
    // ScriptedViewer) and fully selected.
    QTest::mouseClick(h.pane->lblPDFPages, Qt::LeftButton);
    QVERIFY(h.pane->edPDFPages->isVisible());
    QVERIFY(!h.pane->lblPDFPages->isVisible());
    QCOMPARE(h.pane->edPDFPages->text(), QString("3"));  // the current page, selected
    QCOMPARE(h.pane->edPDFPages->selectedText(), QString("3"));
    h.pane->edPDFPages->setText(typed);
    if (clickElsewhere) QTest::mouseClick(h.pane->lblHeader, Qt::LeftButton);
    else QTest::keyClick(h.pane->edPDFPages, Qt::Key_Return);
    QCOMPARE(pdf.Pages, asked);
    // Every row ends with the edit hidden and the label back.
    QVERIFY(!h.pane->edPDFPages->isVisible());
    QVERIFY(h.pane->lblPDFPages->isVisible());
  }

  void ctrlAWhileTheEditIsOpen() {
    Host h;
    ScriptedViewer pdf;
    h.pane->Engine().SetViewer(TPreviewFrame::pfPDF, &pdf);
    h.pane->Engine().OnTypeChanged(TPreviewType::ptPDF);
    h.window.show();
    h.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.window));
    QTest::mouseClick(h.pane->lblPDFZoom, Qt::LeftButton);
    QVERIFY(h.pane->edPDFZoom->isVisible());
    // While the zoom edit is open, the main window's Ctrl+A shortcut is blanked, so the key
    // reaches the edit instead of running select-all.
    QVERIFY(h.selectAll.shortcut().isEmpty());
    h.pane->edPDFZoom->setText("150");
    // Deselecting first means the selection seen after Ctrl+A can only come from the edit handling
    // the key.
    h.pane->edPDFZoom->deselect();
    QTest::keyClick(h.pane->edPDFZoom, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(h.pane->edPDFZoom->selectedText(), QString("150"));
    QCOMPARE(h.selectAllRuns, 0);
    QTest::keyClick(h.pane->edPDFZoom, Qt::Key_Escape);
    QVERIFY(!h.pane->edPDFZoom->isVisible());
    // Escape closes the edit and puts the shortcut back, so Ctrl+A on the window runs select-all
    // exactly once.
    QCOMPARE(h.selectAll.shortcut(), QKeySequence("Ctrl+A"));
    QTest::keyClick(&h.window, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(h.selectAllRuns, 1);
  }

  void narrowPaneMakesTheArchiveCountAHint_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("hint");
    QTest::newRow("wide") << 700 << false;
    QTest::newRow("narrow") << 90 << true;
  }
  void narrowPaneMakesTheArchiveCountAHint() {
    QFETCH(int, width);
    QFETCH(bool, hint);
    Host h(width);
    // The minimum width is cleared so that a 90-pixel width can take effect.
    h.window.setMinimumWidth(0);
    ScriptedViewer archive;
    h.pane->Engine().SetViewer(TPreviewFrame::pfArchive, &archive);
    h.pane->Engine().OnTypeChanged(TPreviewType::ptArchive);
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    // Resized again after showing, then given a short wait so the layout settles before the
    // archive info arrives.
    h.window.resize(width, 400);
    QTest::qWait(20);
    h.pane->Engine().OnArchiveInfoChanged(12345, 2048, true);
    const QString text = h.pane->lblArchiveInfo->text();
    QVERIFY2(text.startsWith("Files: 12"), qPrintable(text));
    // In a narrow pane the label carries its full text as a tool tip; in a wide one it has no tool
    // tip.
    QCOMPARE(h.pane->lblArchiveInfo->toolTip(), hint ? text : QString());
    const int buttonEnd = h.pane->tbArchive->x() + h.pane->tbArchive->width();
    // The info panel never overlaps the archive button; in a wide pane its right edge meets
    // pnArchive's right edge.
    QVERIFY(h.pane->pnArchiveInfo->x() >= buttonEnd);
    if (!hint) QCOMPARE(h.pane->pnArchiveInfo->x() + h.pane->pnArchiveInfo->width(), h.pane->pnArchive->width());
  }

  void progressBar() {
    Host h;
    h.window.show();
    TPreviewEngine& e = h.pane->Engine();
    // A progress of 0.5 gives a value of 50 and the tool tip "50%"; 0 hides the bar.
    e.OnProgressChanged(0.5);
    QVERIFY(h.Shown(h.pane->pgMain));
    QCOMPARE(h.pane->pgMain->value(), 50);
    QCOMPARE(h.pane->pgMain->toolTip(), QString("50%"));
    e.OnProgressChanged(1.7);  // cut to 1
    QCOMPARE(h.pane->pgMain->value(), 100);
    e.OnProgressChanged(0);
    QVERIFY(!h.Shown(h.pane->pgMain));
    e.OnProgressChanged(0.3);
    // A status change with true hides the bar even while a progress of 0.3 is pending.
    e.OnStatusChanged(true);
    QVERIFY(!h.Shown(h.pane->pgMain));
  }

  void multimediaCaptions() {
    Host h;
    TPreviewEngine& e = h.pane->Engine();
    // A volume of 0.456 rounds to 46%.
    e.OnMultimediaVolumeChanged(false, 0.456);
    QCOMPARE(h.pane->actMultimediaVolume->text(), QString("Volume: 46%"));
    // Muting replaces the percentage with "Muted" in the tool tip and switches the icon to index
    // 12.
    e.OnMultimediaVolumeChanged(true, 0.456);
    QCOMPARE(h.pane->actMultimediaVolume->toolTip(), QString("Volume: Muted"));
    QCOMPARE(h.pane->actMultimediaVolume->property("imageIndex").toInt(), 12);
    e.OnMultimediaPaused(false);
    QCOMPARE(h.pane->actMultimediaPlay->text(), QString("Pause"));
    e.OnMultimediaStopped(true);
    QVERIFY(!h.pane->actMultimediaStop->isEnabled() && !h.pane->actMultimediaRew->isEnabled());
    // Page 1 of 9 reads "1 / 9"; with these flags the first-page action is disabled and the
    // last-page action enabled.
    e.OnPDFSetNavigate(false, false, true, true, 1, 9);
    QCOMPARE(h.pane->lblPDFPages->text(), QString("1 / 9"));
    QVERIFY(!h.pane->actPDFFirstPage->isEnabled() && h.pane->actPDFLastPage->isEnabled());
  }

  // The image viewer's picture goes on to the status bar, unless the file came from the recovery list.
  void imageReceived_data() {
    QTest::addColumn<bool>("fromRecoveryList");
    QTest::newRow("file list") << false;
    QTest::newRow("recovery list") << true;
  }
  void imageReceived() {
    QFETCH(bool, fromRecoveryList);
    Host h;
    const int n = h.files.Add("beach.png", 3000);
    QLabel picture;
    QPixmap red(40, 30);
    red.fill(Qt::red);
    picture.setPixmap(red);
    ScriptedViewer image;
    image.Accept = true;
    // The picture reaches the pane while the viewer is still inside PreviewFile.
    image.During = [&] { h.pane->frPreview_main->OnImageReceived(&picture); };
    h.pane->Engine().SetViewer(TPreviewFrame::pfImage, &image);
    std::vector<QSize> received;
    // A file-list preview forwards the picture as a QImage and keeps it for GetImage; a
    // recovery-list preview does neither.
    h.pane->OnImageReceived = [&](const QImage& i) { received.push_back(i.size()); };
    h.pane->PreviewFile(n, fromRecoveryList);
    QTRY_VERIFY(h.pane->IsPreviewedImage());
    QCOMPARE(h.pane->IsRecoveryListPreview(), fromRecoveryList);
    QCOMPARE(received, fromRecoveryList ? std::vector<QSize>{} : std::vector<QSize>{QSize(40, 30)});
    QCOMPARE(h.pane->GetImage().isNull(), fromRecoveryList);
  }

  // The full window: modal, one at a time; Escape (or the header's close button) clears and closes; its
  // header names the file once the preview finished; the main pane's thumbnails wait while it is open.
  void fullWindow_data() {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Escape") << true;
    QTest::newRow("close button") << false;
  }
  void fullWindow() {
    QFETCH(bool, byEscape);
    // With the hex view on, the file is taken as hex even though no scripted viewer is set.
    Settings.Preview.Hex = true;  // every file is taken
    Host h;
    const int n = h.files.Add("holiday.png", 5000);
    TfrPreview& main = *h.pane;
    bool abortedByPreview = false;
    QString header;
    bool ran = false, secondIgnored = false, thumbnailsHeld = false, fullScreenButtonHidden = false;
    bool clearedBeforeClose = false;
    // ShowPreviewFullWindow returns only after the window closes, so every check on the open
    // window runs from this zero-delay timer inside its event loop, and results go into flags that
    // are checked after the call returns.
    QTimer::singleShot(0, [&] {
      ran = true;
      TfPreviewFullWindow* w = PreviewFullWindow();
      QVERIFY(w != nullptr);
      QVERIFY(IsPreviewFullWindowShowing());
      // Waits until preparation ends and the type is hex before reading the header.
      QTRY_VERIFY(!w->frPreview->Engine().IsPrepearing() && w->frPreview->Engine().PreviewType() == TPreviewType::ptHex);
      header = w->frPreview->lblHeader->text();
      fullScreenButtonHidden = !w->frPreview->sbtnFullScreen->isVisible();
      // A second call while the window is showing returns at once and keeps the same window.
      ShowPreviewFullWindow(n, false, &h.files.link);  // returns at once
      secondIgnored = PreviewFullWindow() == w;
      // While the full window is open, the main pane's GetThumbnail reports that it was aborted by
      // the preview.
      main.GetThumbnail(n, abortedByPreview);
      thumbnailsHeld = abortedByPreview;
      // Wraps OnClose to record whether the preview was already cleared (FileIndex -1) when
      // closing starts.
      auto close = w->frPreview->OnClose;
      w->frPreview->OnClose = [&, w, close] {
        clearedBeforeClose = w->frPreview->Engine().PreviewedFile().FileIndex == -1;
        close();
      };
      if (byEscape) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        bool handled = false;
        // Escape goes through the full window's application message handler rather than a key
        // press on a widget.
        PreviewFullWindowAppMessage(w, &escape, handled);
      } else {
        w->frPreview->sbtnClose->click();
      }
    });
    ShowPreviewFullWindow(n, false, &h.files.link);
    QVERIFY(ran);
    QCOMPARE(header, QString("Preview   [holiday.png]"));
    QVERIFY(secondIgnored);
    QVERIFY(thumbnailsHeld);
    QVERIFY(fullScreenButtonHidden);
    QVERIFY(clearedBeforeClose);
    QVERIFY(PreviewFullWindow() == nullptr);
    QVERIFY(!IsPreviewFullWindowShowing());
    // Once the window has closed, thumbnails are no longer aborted.
    main.GetThumbnail(n, abortedByPreview);
    QVERIFY(!abortedByPreview);  // thumbnails go on once it closed
  }

  // Once the window closes, a request still on its way starts nothing.
  void stoppedPaneTakesNoRequest() {
    Host h;
    const int n = h.files.Add("late.png", 100);
    // After StopPreviews, PreviewFile neither starts the request timer nor sets a previewed file.
    h.pane->StopPreviews();
    h.pane->PreviewFile(n, false);
    QVERIFY(!h.pane->frPreview_main->RequestTimer().isActive());
    QCOMPARE(h.pane->Engine().PreviewedFile().FileIndex, -1);
  }

  // In the main window the close button runs the window's preview command; Escape does nothing there.
  void closeButtonInTheMainWindow() {
    Host h;
    QAction preview("Preview");
    int runs = 0;
    QObject::connect(&preview, &QAction::triggered, [&] { ++runs; });
    // Replaces Host's lookup so that "actPreview" resolves to the local action; Host's destructor
    // resets the hook.
    PreviewPaneHost().Action = [&](const char* name) -> QAction* {
      return std::string(name) == "actPreview" ? &preview : nullptr;
    };
    bool closed = false;
    h.pane->OnClose = [&] { closed = true; };
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    bool handled = false;
    // In the main pane, Escape does not call OnClose.
    h.pane->AppMessage(h.pane, &escape, handled);
    QVERIFY(!closed);
    // The close button runs actPreview once instead of calling OnClose.
    h.pane->sbtnClose->click();
    QCOMPARE(runs, 1);
    QVERIFY(!closed);
  }
};

QTEST_MAIN(PreviewPaneTest)
#include "preview_pane_test.moc"
