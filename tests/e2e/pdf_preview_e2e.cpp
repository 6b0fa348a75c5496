// End to end on a real display: the PDF volume is mounted and analysed; selecting doc.pdf shows its first
// page in the preview pane with the PDF tool bar, whose buttons page through it ("2 / 5") and zoom it;
// selecting locked.pdf shows the password notice without the page and zoom buttons; its button opens the
// prompt, the password typed there opens the document, and the next protected file opens with it at once.
// Screenshots: build/screens/pdf-preview-page.png and pdf-preview-password.png (the prompt over the notice).
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPushButton>
#include <QScrollBar>
#include <QToolBar>
#include <QtTest>

#include "engine/core/files.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/modal.h"
#include "ui/main/frames/file_list.h"
#include "ui/preview/preview_main.h"
#include "ui/preview/preview_pane.h"
#include "ui/preview/preview_password_dialog.h"
#include "ui/preview/viewers/preview_pdf.h"

using namespace e2e;

class PdfPreviewE2E : public QObject {
  Q_OBJECT
 private slots:
  void pagesZoomAndPassword() {
    TProgramHarness harness("pdf-preview", "[Main]\nRightPanelsWidth=420\n[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n"
                                           "[Preview]\nIsOn=1\n[RecoveryList]\nIsOn=0\n");
    QVERIFY(harness.Start());
    QVERIFY(harness.WaitShown());
    fMain->resize(1280, 800);
    TfrFileList* list = fMain->frFileList;
    TfrPreview* pane = fMain->frPreview;
    QVERIFY(list != nullptr && pane != nullptr);

    const TMountedImage mounted = MountByDrop("preview/pdfs.img");
    QVERIFY(mounted.Drive != nullptr);
    QVERIFY(AnalyseByWizard(mounted));
    fMain->tvFolders->setCurrentItem(mounted.Drive);
    QVERIFY(WaitFor([&] { return RowNamed(list, "doc.pdf") >= 0 && RowNamed(list, "locked2.pdf") >= 0; }));
    auto fileOf = [&](const QString& name) { return static_cast<int>(list->Model()->FileNumberAt(RowNamed(list, name))); };
    TfrPreviewPDF* pdf = pane->frPreview_main->frPreviewPDF();
    QVERIFY(pdf != nullptr);

    // The document: first page, fit to the pane's width, the PDF tool bar with "1 / 5".
    const int doc = fileOf("doc.pdf");
    QVERIFY(SelectOnly(list, doc));
    QVERIFY(WaitFor([&] {
      return !pane->Engine().IsPrepearing() && pane->Engine().PreviewedFile().FileIndex == doc && pdf->isVisible() &&
             pdf->Document() != nullptr;
    }));
    QVERIFY(WaitFor([&] { return pane->pnPDF->isVisible(); }));
    QCOMPARE(pane->lblPDFPages->text(), QString("1 / 5"));
    QVERIFY(pdf->WPViewPDF->isVisible());
    QVERIFY(pdf->DrawnPageSize().width() <= pdf->WPViewPDF->width());
    QVERIFY(pdf->DrawnPageSize().width() >= pdf->WPViewPDF->width() / 2);
    QVERIFY(!pane->actPDFPrevPage->isEnabled());
    QVERIFY(pane->actPDFNextPage->isEnabled());

    // Next page and zoom in, through the tool bar's buttons.
    QTest::mouseClick(pane->tbPDF2->widgetForAction(pane->actPDFNextPage), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return pane->lblPDFPages->text() == "2 / 5"; }));
    QCOMPARE(pdf->WPViewPDF->pageNavigator()->currentPage(), 1);
    QVERIFY(pane->actPDFPrevPage->isEnabled());
    const int before = static_cast<int>(pdf->GetCurrentZoom());
    QTest::mouseClick(pane->tbPDF4->widgetForAction(pane->actPDFZoomIn), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return pdf->GetCurrentZoom() > before; }));
    QCOMPARE(pane->lblPDFZoom->text(), QString("%1%").arg(PdfZoomInFrom(before)));
    QTest::mouseClick(pane->tbPDF5->widgetForAction(pane->actPDFZoomPage), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return pdf->DrawnPageSize().height() <= pdf->WPViewPDF->height(); }));
    QTest::qWait(300);
    // The whole page fits: the view needs no scroll bar.
    QVERIFY(!pdf->WPViewPDF->verticalScrollBar()->isVisible());
    QVERIFY(!pdf->WPViewPDF->horizontalScrollBar()->isVisible());
    // The page is drawn: the view's pixels hold the page's pale blue box.
    const QImage view = pdf->WPViewPDF->grab().toImage();
    int blue = 0;
    for (int y = 0; y < view.height(); y += 4)
      for (int x = 0; x < view.width(); x += 4) {
        const QColor c = view.pixelColor(x, y);
        if (c.blue() > 240 && c.red() > 200 && c.red() < 230) ++blue;
      }
    QVERIFY2(blue > 100, qPrintable(QString::number(blue)));
    QVERIFY(TProgramHarness::Screenshot("pdf-preview-page"));

    // The protected document: the notice, no page or zoom buttons.
    const int locked = fileOf("locked.pdf");
    QVERIFY(SelectOnly(list, locked));
    QVERIFY(WaitFor([&] {
      return !pane->Engine().IsPrepearing() && pane->Engine().PreviewedFile().FileIndex == locked &&
             pdf->pnPassword->isVisible();
    }));
    QVERIFY(WaitFor([&] { return !pane->pnPDF->isVisible(); }));
    QCOMPARE(pdf->lblPassword->text(), QString("The document is password protected."));

    // The prompt: typed into, photographed over the notice, confirmed.
    bool prompted = false;
    testsupport::WhenModalOpens<TfPreviewPasswordDialog>([&](TfPreviewPasswordDialog* d) {
      prompted = true;
      QTest::keyClicks(d->edPassword, "user");
      QTest::qWait(200);
      QPixmap picture = fMain->grab();
      {
        QPainter p(&picture);
        p.drawPixmap(fMain->mapFromGlobal(d->frameGeometry().topLeft()), d->grab());
      }
      QDir().mkpath(QString(KESTROVA_SOURCE_DIR) + "/build/screens");
      picture.save(QString(KESTROVA_SOURCE_DIR) + "/build/screens/pdf-preview-password.png");
      QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    QTest::mouseClick(pdf->btnPassword, Qt::LeftButton);
    QVERIFY(prompted);
    QVERIFY(WaitFor([&] { return pdf->Document() != nullptr && !pdf->pnPassword->isVisible(); }));
    QVERIFY(WaitFor([&] { return pane->pnPDF->isVisible() && pane->lblPDFPages->text() == "1 / 5"; }));

    // The next protected file opens with the kept password.
    const int locked2 = fileOf("locked2.pdf");
    QVERIFY(SelectOnly(list, locked2));
    QVERIFY(WaitFor([&] {
      return !pane->Engine().IsPrepearing() && pane->Engine().PreviewedFile().FileIndex == locked2 &&
             pdf->Document() != nullptr && pdf->PageCount() == 1;
    }));
    QVERIFY(!pdf->pnPassword->isVisible());
    QVERIFY(WaitFor([&] { return pane->lblPDFPages->text() == "1 / 1"; }));
    harness.Finish();
  }
};

QTEST_MAIN(PdfPreviewE2E)
#include "pdf_preview_e2e.moc"
