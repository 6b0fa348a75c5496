// End to end on a real display: the text fixture volume is mounted and analysed; selecting its UTF-8
// Cyrillic file (whose 4096th byte falls inside a letter) shows it in the pane's text view as UTF-8 with
// the encoding bar, and picking another encoding from the bar shows it again in that one; selecting the
// RTF that LibreOffice wrote shows it formatted, bold runs and paragraphs as the source has them, without
// the bar. Screenshots: build/screens/text-preview-utf8.png and text-preview-rtf.png.
#include <QComboBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include "engine/core/view_category.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/frames/file_list.h"
#include "ui/preview/preview_pane.h"
#include "ui/preview/viewers/preview_text.h"

using namespace e2e;

class TextPreviewE2E : public QObject {
  Q_OBJECT
 private slots:
  void textAndRtf() {
    TProgramHarness harness("text-preview", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n[Preview]\nIsOn=1\n"
                                            "[RecoveryList]\nIsOn=0\n");
    QVERIFY(harness.Start());
    QVERIFY(harness.WaitShown());
    fMain->resize(1280, 760);
    TfrFileList* list = fMain->frFileList;
    TfrPreview* pane = fMain->frPreview;
    QVERIFY(list != nullptr && pane != nullptr);

    const TMountedImage mounted = MountByDrop("preview/texts.img");
    QVERIFY(mounted.Drive != nullptr);
    QVERIFY(AnalyseByWizard(mounted));
    fMain->tvFolders->setCurrentItem(mounted.Drive);
    QVERIFY(WaitFor([&] { return ViewCategory == TViewCategory::vcFiles && RowNamed(list, "cyrillic.txt", Qt::CaseInsensitive) >= 0; }));
    QVERIFY(pane->isVisible());

    TfrPreviewText* text = pane->frPreview_main->frPreviewText();
    auto shows = [&](int file) {
      return WaitFor([&] {
        return !pane->Engine().IsPrepearing() && pane->Engine().PreviewedFile().FileIndex == file && text->isVisible();
      });
    };

    // The Cyrillic UTF-8 file: UTF-8, the letters as written, the encoding bar shown.
    const int cyrillic = static_cast<int>(list->Model()->FileNumberAt(RowNamed(list, "cyrillic.txt", Qt::CaseInsensitive)));
    list->SelectItem(cyrillic);
    QVERIFY(shows(cyrillic));
    QCOMPARE(text->cbEncoding->currentText(), QString("Unicode (UTF-8)"));
    QVERIFY(text->pnEncoding->isVisible());
    QCOMPARE(text->reMain->document()->firstBlock().text(),
             QString::fromUtf8("ЖСъешь же ещё этих мягких французских булок, да выпей чаю."));
    QTest::qWait(150);
    QVERIFY(TProgramHarness::Screenshot("text-preview-utf8"));

    // Another encoding from the bar re-reads the file and shows its bytes in that one.
    const int koi8 = text->cbEncoding->findText("Cyrillic (KOI8-R)");
    QVERIFY(koi8 > 0);
    text->cbEncoding->setCurrentIndex(koi8);
    QVERIFY(WaitFor([&] { return !text->reMain->document()->firstBlock().text().startsWith(QString::fromUtf8("Ж")); }));
    text->cbEncoding->setCurrentIndex(text->cbEncoding->findText("Unicode (UTF-8)"));

    // The RTF from LibreOffice: formatted, no encoding bar.
    const int rtf = static_cast<int>(list->Model()->FileNumberAt(RowNamed(list, "libreoffice.rtf", Qt::CaseInsensitive)));
    list->SelectItem(rtf);
    // The text frame is shown already: wait for the run that shows the RTF.
    QVERIFY(WaitFor([&] { return shows(rtf) && text->ShowsRtf(); }));
    QVERIFY(!text->pnEncoding->isVisible());
    QTextDocument* doc = text->reMain->document();
    QCOMPARE(doc->firstBlock().text(), QString("First paragraph with bold words and italic words."));
    QVERIFY(doc->toPlainText().contains(QString::fromUtf8("Кириллица: Привет, мир!")));
    bool boldSeen = false;
    for (QTextBlock::iterator it = doc->firstBlock().begin(); !it.atEnd(); ++it)
      boldSeen |= it.fragment().text() == "bold words" && it.fragment().charFormat().fontWeight() == QFont::Bold;
    QVERIFY(boldSeen);
    QTest::qWait(150);
    QVERIFY(TProgramHarness::Screenshot("text-preview-rtf"));

    harness.Close();
  }
};

QTEST_MAIN(TextPreviewE2E)
#include "text_preview_e2e.moc"
