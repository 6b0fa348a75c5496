// The PDF viewer over the PDF fixture (documents made by Ghostscript and qpdf on an ext4 volume): pages and
// the navigation event, the zoom steps and bounds, the password notice and prompt with the password kept for
// the run, the thumbnail row (first page, details as pdfinfo reads them, a protected document always
// "protected"), a cut document refused, and the pixel cap on a 200 x 200-inch page.
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPushButton>
#include <QtTest>

#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/language.h"
#include "ui/preview/core/preview_password.h"
#include "ui/preview/pdf/pdf_viewer.h"
#include "ui/preview/preview_main.h"
#include "ui/preview/viewers/preview_pdf.h"

namespace {

std::map<std::string, int> numbers;

// "Key: value" lines of pdfinfo's reading of `file`, from the fixture's oracle.
std::map<std::string, std::string> Pdfinfo(const std::string& file) {
  std::ifstream in(std::string(KESTROVA_SOURCE_DIR) + "/tests/fixtures/preview/pdfs.oracle");
  std::map<std::string, std::string> keys;
  std::string line;
  bool inFile = false;
  while (std::getline(in, line)) {
    if (line.rfind("== ", 0) == 0) {
      inFile = line == "== " + file;
      continue;
    }
    const size_t colon = line.find(':');
    if (!inFile || colon == std::string::npos) continue;
    const size_t value = line.find_first_not_of(' ', colon + 1);
    keys[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return keys;
}

using Navigate = std::tuple<bool, bool, bool, bool, int, int>;

}  // namespace

class PdfViewerTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TfrPreview_main> main_;
  std::vector<Navigate> navigations_;
  std::vector<int> zooms_;
  std::vector<TPreviewType> types_;

  TfrPreviewPDF& Frame() { return *main_->frPreviewPDF(); }

  // Previews the fixture's file; true when the PDF viewer took it.
  bool Show(const std::string& name) {
    main_->Engine().PreviewFile(numbers.at(name), false);
    main_->Engine().RequestTimerTick();
    return Frame().IsVisible() && main_->Engine().PreviewType() == TPreviewType::ptPDF;
  }

 private slots:
  void initTestCase() {
    QVERIFY(testsupport::LoadEnglishTexts());
    const int drive = Mount(Drives, testsupport::FixtureImage("preview/pdfs.img"), false);
    QVERIFY(drive >= 0);
    CanAnalyse = true;
    AnalyseDrive(drive);
    CanAnalyse = false;
    for (size_t i = 0; i < Files.List.size(); ++i) numbers[Files.List[i].FileInfo.strName] = static_cast<int>(i);
    for (const char* name : {"doc.pdf", "one.pdf", "locked.pdf", "locked2.pdf", "cut.pdf", "huge.pdf"})
      QVERIFY2(numbers.count(name), name);
  }

  void init() {
    TPreviewPdfCore::StoredPassword().clear();
    main_ = std::make_unique<TfrPreview_main>();
    main_->resize(500, 400);
    main_->show();
    main_->Engine().Pump = [] {};
    navigations_.clear();
    zooms_.clear();
    types_.clear();
    main_->Engine().OnPDFSetNavigate = [this](bool a, bool b, bool c, bool d, int page, int count) {
      navigations_.emplace_back(a, b, c, d, page, count);
    };
    main_->Engine().OnPDFSetZoom = [this](int z) { zooms_.push_back(z); };
    main_->Engine().OnTypeChanged = [this](TPreviewType t) { types_.push_back(t); };
  }

  void cleanup() {
    main_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    OnPreviewPasswordPrompt = nullptr;
    TPreviewPdfCore::StoredPassword().clear();
  }

  void showsTheDocumentAtFitWidth() {
    QVERIFY(Show("doc.pdf"));
    QCOMPARE(Frame().PageCount(), 5);
    QCOMPARE(std::stoi(Pdfinfo("doc.pdf").at("Pages")), 5);
    QCOMPARE(Frame().GetCurrentPage(), 1);
    QVERIFY(Frame().CanShowMenuButtons());
    QVERIFY(!Frame().pnPassword->isVisible());
    QVERIFY(Frame().WPViewPDF->isVisible());
    QCOMPARE(Frame().WPViewPDF->document(), Frame().Document());
    // Fit width: the page's width fills the view but for its margins.
    const QSize page = Frame().DrawnPageSize();
    QVERIFY2(page.width() <= 500 - 12 && page.width() >= 500 - 40, qPrintable(QString::number(page.width())));
    QVERIFY(!zooms_.empty());
    QCOMPARE(zooms_.back(), static_cast<int>(Frame().GetCurrentZoom()));
    QCOMPARE(navigations_.back(), Navigate(false, false, true, true, 1, 5));
  }

  void zoomSteps_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("expected");
    QTest::newRow("in from 75") << 75 << "in" << 100;
    QTest::newRow("in at 800") << 800 << "in" << 800;
    QTest::newRow("out from 75") << 75 << "out" << 60;
    QTest::newRow("out at 10") << 10 << "out" << 10;
    QTest::newRow("out from 110") << 110 << "out" << 100;
    QTest::newRow("in from 110") << 110 << "in" << 125;
    QTest::newRow("set 5") << 100 << "set 5" << 10;
    QTest::newRow("set 1000") << 100 << "set 1000" << 800;
  }
  void zoomSteps() {
    QFETCH(int, start);
    QFETCH(QString, command);
    QFETCH(int, expected);
    QVERIFY(Show("doc.pdf"));
    Frame().SetZoom(start);
    QCOMPARE(Frame().GetCurrentZoom(), double(start));
    if (command == "in") main_->Engine().PDFZoomIn();
    else if (command == "out") main_->Engine().PDFZoomOut();
    else main_->Engine().PDFSetZoom(command.mid(4).toInt());
    QCOMPARE(Frame().GetCurrentZoom(), double(expected));
    QCOMPARE(zooms_.back(), expected);
    QCOMPARE(Frame().WPViewPDF->zoomFactor(), Frame().DrawnZoomFactor());
  }

  void fitPageShowsTheWholePage() {
    QVERIFY(Show("doc.pdf"));
    main_->Engine().PDFZoomFitPage();
    const QSize page = Frame().DrawnPageSize();
    QVERIFY(page.height() <= 400 - 12);
    QVERIFY(page.height() >= 400 - 40);
    QVERIFY(Frame().GetCurrentZoom() < 100);
    main_->Engine().PDFZoomFitWidth();
    QVERIFY(Frame().DrawnPageSize().width() >= 500 - 40);
  }

  void pagesAndTheNavigationEvent() {
    QVERIFY(Show("doc.pdf"));
    TPreviewEngine& e = main_->Engine();
    e.PDFGoPage(3);
    QCOMPARE(e.PDFGetCurrentPage(), 3);
    QCOMPARE(navigations_.back(), Navigate(true, true, true, true, 3, 5));
    QCOMPARE(Frame().WPViewPDF->pageNavigator()->currentPage(), 2);
    e.PDFGoPage(0);
    QCOMPARE(e.PDFGetCurrentPage(), 1);
    e.PDFGoPage(3);
    e.PDFGoPage(1);
    QCOMPARE(e.PDFGetCurrentPage(), 1);
    e.PDFGoPage(99);
    QCOMPARE(e.PDFGetCurrentPage(), 5);
    e.PDFGoFirstPage();
    e.PDFGoLastPage();
    QCOMPARE(navigations_.back(), Navigate(true, true, false, false, 5, 5));
    e.PDFGoPrevPage();
    QCOMPARE(e.PDFGetCurrentPage(), 4);
    e.PDFGoNextPage();
    e.PDFGoNextPage();  // past the last: stays
    QCOMPARE(e.PDFGetCurrentPage(), 5);

    navigations_.clear();
    QVERIFY(Show("one.pdf"));
    QCOMPARE(navigations_.back(), Navigate(false, false, false, false, 1, 1));
    e.PDFGoNextPage();
    e.PDFGoLastPage();
    QCOMPARE(e.PDFGetCurrentPage(), 1);
  }

  // The notice with text 34; a wrong password gives 38; the right one shows the document, tells the pane
  // the type again, and opens the next protected document at once.
  void passwordNoticeAndPrompt() {
    QVERIFY(Show("locked.pdf"));
    QCOMPARE(types_, std::vector<TPreviewType>{TPreviewType::ptPDF});  // the engine's, at the run's end
    types_.clear();
    QVERIFY(Frame().NoticeShown());
    QCOMPARE(Frame().NoticeTextKey(), 34);
    QVERIFY(Frame().pnPassword->isVisible());
    QVERIFY(!Frame().WPViewPDF->isVisible());
    QCOMPARE(Frame().lblPassword->text(), QString("The document is password protected."));
    QCOMPARE(Frame().btnPassword->text(), QString("Enter Password"));
    QVERIFY(!main_->Engine().PDFCanShowMenuButtons());
    // Centred, at a third of the height.
    QCOMPARE(Frame().pnPassword->pos(), QPoint((Frame().width() - 244) / 2, (Frame().height() - 77) / 3));

    // Cancelled: nothing changes, the stored password neither.
    TPreviewPdfCore::StoredPassword() = "";
    OnPreviewPasswordPrompt = [](std::string&) { return false; };
    QTest::mouseClick(Frame().btnPassword, Qt::LeftButton);
    QVERIFY(Frame().NoticeShown());
    QCOMPARE(Frame().NoticeTextKey(), 34);
    QCOMPARE(TPreviewPdfCore::StoredPassword(), std::string());

    OnPreviewPasswordPrompt = [](std::string& p) {
      p = "wrong";
      return true;
    };
    QTest::mouseClick(Frame().btnPassword, Qt::LeftButton);
    QVERIFY(Frame().NoticeShown());
    QCOMPARE(Frame().NoticeTextKey(), 38);
    QCOMPARE(Frame().lblPassword->text(), QString("The password was not accepted."));
    QVERIFY(types_.empty());

    OnPreviewPasswordPrompt = [](std::string& p) {
      p = "user";
      return true;
    };
    QTest::mouseClick(Frame().btnPassword, Qt::LeftButton);
    QVERIFY(!Frame().NoticeShown());
    QVERIFY(!Frame().pnPassword->isVisible());
    QVERIFY(Frame().WPViewPDF->isVisible());
    QCOMPARE(Frame().PageCount(), 5);
    QCOMPARE(Frame().GetCurrentPage(), 1);
    QCOMPARE(types_, std::vector<TPreviewType>{TPreviewType::ptPDF});
    QVERIFY(main_->Engine().PDFCanShowMenuButtons());
    QCOMPARE(TPreviewPdfCore::StoredPassword(), std::string("user"));

    // The next protected document opens with the kept password, without a prompt.
    OnPreviewPasswordPrompt = [](std::string&) -> bool { throw std::runtime_error("no prompt expected"); };
    QVERIFY(Show("locked2.pdf"));
    QVERIFY(!Frame().NoticeShown());
    QCOMPARE(Frame().PageCount(), std::stoi(Pdfinfo("locked2.pdf").at("Pages")));
    // Unprotected documents open as before.
    QVERIFY(Show("one.pdf"));
    QCOMPARE(Frame().PageCount(), 1);
  }

  // A kept password that does not open a document shows the notice with text 38 at once.
  void aKeptPasswordThatFails() {
    TPreviewPdfCore::StoredPassword() = "other";
    QVERIFY(Show("locked.pdf"));
    QVERIFY(Frame().NoticeShown());
    QVERIFY(Frame().pnPassword->isVisible());
    QCOMPARE(Frame().NoticeTextKey(), 38);
    QCOMPARE(TPreviewPdfCore::StoredPassword(), std::string("other"));
  }

  void thumbnailsAndDetails() {
    TPreviewThumbnails& t = main_->Thumbnails();
    auto build = [&](const std::string& name, QImage& bitmap, bool& isProtected, TDetails& details,
                     TPreviewReceivedType kind) {
      TPreviewedFile& f = main_->Engine().ThumbnailFile();
      f.FileIndex = numbers.at(name);
      f.CanAbort = false;
      int quality = 0;
      std::string text;
      isProtected = false;
      bitmap = QImage();
      return t.BuildThumbnail(details, isProtected, quality, text, bitmap, 114, 114, Qt::white, kind, 256, 70, 90);
    };
    QImage bitmap;
    bool isProtected = false;
    TDetails details;
    QVERIFY(build("doc.pdf", bitmap, isProtected, details, rtContent));
    QVERIFY(!isProtected);
    // The first page at its own size, one point a pixel: white paper with the pale blue box.
    QCOMPARE(bitmap.size(), QSize(595, 842));
    QCOMPARE(QColor(bitmap.pixel(10, 10)), QColor(Qt::white));
    QVERIFY(qBlue(bitmap.pixel(300, 100)) > qRed(bitmap.pixel(300, 100)));

    // Details: title, author and creation date as pdfinfo reads them.
    const TDetails d = t.GetDetails(numbers.at("doc.pdf"));
    std::map<std::string, std::string> values;
    for (const TDetail& item : d)
      if (!item.IsGroup) values[item.Caption] = item.Value;
    const auto info = Pdfinfo("doc.pdf");
    QCOMPARE(values["Title"], info.at("Title"));
    QCOMPARE(values["Author"], info.at("Author"));
    QCOMPARE(values["Subject"], info.at("Subject"));
    // pdfinfo -isodates: 2024-03-05T10:20:30+01; the details keep the document's own wall-clock time.
    const std::string iso = info.at("CreationDate");
    std::string digits;
    for (char c : iso.substr(0, 19))
      if (c >= '0' && c <= '9') digits += c;
    std::string expected = "D:" + digits;
    QVERIFY(ReadPdfDate(expected));
    QCOMPARE(values["CreationDate"], expected);

    // Protected: always "protected", also after its password was typed for the preview.
    QVERIFY(build("locked.pdf", bitmap, isProtected, details, rtContent));
    QVERIFY(isProtected);
    TPreviewPdfCore::StoredPassword() = "user";
    QVERIFY(Show("locked.pdf"));
    QVERIFY(!Frame().NoticeShown());
    QVERIFY(build("locked.pdf", bitmap, isProtected, details, rtContent));
    QVERIFY(isProtected);
    QVERIFY(t.GetDetails(numbers.at("locked.pdf")).empty());
  }

  // Half a document: Qt PDF cannot open it, the viewer declines and the file goes on to the next viewer;
  // its thumbnail row gives nothing either.
  void aCutDocumentIsRefused() {
    main_->Engine().PreviewFile(numbers.at("cut.pdf"), false);
    main_->Engine().RequestTimerTick();
    QVERIFY(!Frame().IsVisible());
    QVERIFY(main_->Engine().PreviewType() != TPreviewType::ptPDF);
    QVERIFY(Frame().Document() == nullptr);
    QVERIFY(!Frame().NoticeShown());
    TPdfThumbnailViewer row(main_->Engine());
    main_->Engine().ThumbnailFile().FileIndex = numbers.at("cut.pdf");
    main_->Engine().ThumbnailFile().CanAbort = false;
    TThumbnailRequest request;
    TThumbnailAnswer answer;
    QVERIFY(!row.GetThumbnail(request, answer));
  }

  // A 200 x 200-inch page: every zoom draws it within the pixel cap, and so does its thumbnail.
  void aHugePageStaysWithinThePixelCap() {
    QVERIFY(Show("huge.pdf"));
    QCOMPARE(Frame().Document()->pagePointSize(0), QSizeF(14400, 14400));
    for (int zoom : {10, 100, 800}) {
      Frame().SetZoom(zoom);
      const QSize page = Frame().DrawnPageSize();
      QVERIFY(!page.isEmpty());
      QVERIFY2(int64_t(page.width()) * page.height() <= kPdfMaxPagePixels, qPrintable(QString::number(zoom)));
    }
    Frame().WPViewPDF->repaint();
    TPdfThumbnailViewer row(main_->Engine());
    main_->Engine().ThumbnailFile().FileIndex = numbers.at("huge.pdf");
    main_->Engine().ThumbnailFile().CanAbort = false;
    TThumbnailRequest request;
    TThumbnailAnswer answer;
    QVERIFY(row.GetThumbnail(request, answer));
    QVERIFY(int64_t(answer.DestBMP.width()) * answer.DestBMP.height() <= kPdfMaxThumbnailPixels);
    QCOMPARE(answer.DestBMP.width(), answer.DestBMP.height());
  }

  void clearPreviewLetsGo() {
    QVERIFY(Show("doc.pdf"));
    main_->Engine().ClearPreview();
    QVERIFY(Frame().Document() == nullptr);
    QVERIFY(Frame().WPViewPDF->document() == nullptr);
    QCOMPARE(Frame().GetCurrentPage(), 0);
    QCOMPARE(Frame().GetCurrentZoom(), 100.0);
    // Commands on an empty viewer do nothing.
    main_->Engine().PDFGoLastPage();
    main_->Engine().PDFZoomIn();
    QCOMPARE(Frame().GetCurrentPage(), 0);
  }
};

QTEST_MAIN(PdfViewerTest)
#include "pdf_viewer_test.moc"
