/*
 * Previews PDF documents through Qt PDF, reading a found file through an intercept device rather
 * than a path. TPreviewPdfCore owns one QPdfDocument and its device at a time: Load opens them
 * with the stored password, then resets the page and the width-fitting zoom and reports navigation
 * and zoom to the engine, or shows a password notice. A loading_ flag turns close requests from
 * events that run during the load into a deferred close carried out when the load returns. Page
 * and zoom setters clamp their input and notify the view; TPdfThumbnailViewer opens its own
 * short-lived document to gather metadata lines and render page one under a pixel cap.
 */
#include "ui/preview/pdf/pdf_viewer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPdfDocument>
#include <algorithm>
#include <cmath>

#include "foundation/language.h"
#include "platform/qt/intercept_device.h"
#include "ui/preview/core/preview_details.h"
#include "ui/preview/core/preview_password.h"
#include "ui/preview/image/image_limits.h"

namespace {

// Qt PDF opens a document on a random-access device at once; should a build of it wait for data, the
// events it waits on run here, a bounded number of times.
void WaitWhileLoading(QPdfDocument& document) {
  // The wait is bounded at 1000 rounds, each handling pending events for at most about 5 ms.
  for (int i = 0; i < 1000 && document.status() == QPdfDocument::Status::Loading; ++i) {
    // Without an application object there is no event loop to run.
    if (!QCoreApplication::instance()) break;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

bool Opened(const QPdfDocument& document) {
  // A document that is Ready but has no pages counts as not opened, so callers treat it like a
  // failed load.
  return document.status() == QPdfDocument::Status::Ready && document.pageCount() > 0;
}

std::string OneLine(const QString& text) {
  QString t = text;
  // Carriage returns and line feeds become spaces so each metadata value fits on one key=value
  // line.
  t.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return t.trimmed().toStdString();
}

}  // namespace

int PdfClampZoom(int zoom) { return std::clamp(zoom, kPdfMinZoom, kPdfMaxZoom); }

int PdfZoomInFrom(int zoom) {
  // The steps are taken in order and the first one above zoom wins, so this relies on ascending
  // steps; above the last step the result is kPdfMaxZoom.
  for (int step : kPdfZoomSteps)
    if (step > zoom) return step;
  return kPdfMaxZoom;
}

int PdfZoomOutFrom(int zoom) {
  // Keeps the last step below zoom, the largest one for ascending steps; at or below the first
  // step the result stays kPdfMinZoom.
  int result = kPdfMinZoom;
  for (int step : kPdfZoomSteps)
    if (step < zoom) result = step;
  return result;
}

QSize PdfCappedSize(const QSizeF& size, int64_t maxPixels) {
  // The negated comparisons also reject NaN sides.
  if (!(size.width() > 0) || !(size.height() > 0) || maxPixels <= 0) return {};
  double w = size.width(), h = size.height();
  const double area = w * h;
  if (area > static_cast<double>(maxPixels)) {
    // Both sides shrink by one factor so the aspect ratio holds: 2000 x 1000 with a cap of 500000
    // gives f = sqrt(0.25) = 0.5, so 1000 x 500.
    const double f = std::sqrt(static_cast<double>(maxPixels) / area);
    w *= f;
    h *= f;
  }
  // Rounded down, so the cap holds; at least one pixel a side.
  return QSize(std::max(1, static_cast<int>(std::floor(w))), std::max(1, static_cast<int>(std::floor(h))));
}

std::vector<std::string> PdfInfoLines(QPdfDocument& document) {
  using M = QPdfDocument::MetaDataField;
  static const std::pair<M, const char*> kFields[] = {
      {M::Title, "Title"},     {M::Subject, "Subject"},           {M::Author, "Author"},
      {M::Keywords, "Keywords"}, {M::Creator, "Creator"},         {M::Producer, "Producer"},
      {M::CreationDate, "CreationDate"}, {M::ModificationDate, "ModDate"}};
  std::vector<std::string> lines;
  for (const auto& [field, key] : kFields) {
    const QVariant value = document.metaData(field);
    std::string text;
    if (field == M::CreationDate || field == M::ModificationDate) {
      const QDateTime date = value.toDateTime();
      if (!date.isValid()) continue;
      // The date as the document writes it: its own wall-clock time and offset.
      const int offset = date.offsetFromUtc();
      // An offset of -19800 seconds gives 330 minutes and the suffix -05'30' after the digits of
      // the document's own time.
      const int minutes = std::abs(offset) / 60;
      text = "D:" + date.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() + (offset < 0 ? "-" : "+") +
             QString("%1'%2'").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0')).toStdString();
    } else {
      text = OneLine(value.toString());
    }
    // Empty fields and invalid dates add no line.
    if (!text.empty()) lines.push_back(std::string(key) + "=" + text);
  }
  return lines;
}

// ---- The document half -----------------------------------------------------------------------------------

TPreviewPdfCore::TPreviewPdfCore(TPreviewEngine& engine) : engine_(engine) {}

TPreviewPdfCore::~TPreviewPdfCore() {
  try {
    CloseDocument();
  } catch (...) {
  }
}

std::string& TPreviewPdfCore::StoredPassword() {
  static std::string password;
  return password;
}

bool TPreviewPdfCore::AskPassword(std::string& password) { return AnswerPreviewPasswordPrompt(password); }

int TPreviewPdfCore::PageCount() const { return document_ ? document_->pageCount() : 0; }

std::string TPreviewPdfCore::NoticeText() const {
  const std::string text = LanguageText("s_PreviewMain", noticeKey_);
  if (!text.empty()) return text;
  return noticeKey_ == 38 ? "The password was not accepted." : "The document is password protected.";
}

void TPreviewPdfCore::CloseDocument() {
  // Reads during the load let window messages run, and one of them may hide or clear this viewer: the
  // document and its virtual file stay until the load returns, which then drops them.
  if (loading_) {
    closePending_ = true;
    return;
  }
  if (document_) {
    // The window lets go of the document before it goes.
    std::unique_ptr<QPdfDocument> old = std::move(document_);
    DocumentChanged();
    old.reset();
  }
  // Frees the device and its intercept slot; interceptNumber_ of -1 marks that no slot is held.
  if (device_ || interceptNumber_ >= 0) FreeInterceptStream(device_, interceptNumber_);
  interceptNumber_ = -1;
  page_ = 0;
}

bool TPreviewPdfCore::PreviewFile(const std::string&, bool) {
  try {
    passwordNeeded_ = false;
    loadPassword_.clear();
    CloseDocument();
    if (noticeShown_) {
      noticeShown_ = false;
      NoticeChanged();
    }
    // A previewed file flagged CanAbort is refused after the old document is cleared, before any
    // load.
    if (engine_.PreviewedFile().CanAbort) return false;
    // 34 is the notice for a protected document with no password tried, 38 (set in Load) the one
    // for a refused password, matching NoticeText's fallbacks.
    noticeKey_ = 34;
    fileIndex_ = engine_.PreviewedFile().FileIndex;
    return Load();
  } catch (...) {
    CloseDocument();
    return false;
  }
}

bool TPreviewPdfCore::Load() {
  bool result = false;
  CloseDocument();
  // Reads stop when the engine asks for an abort; progress is passed on only while loading_ is
  // set, so reads made later by rendering report none.
  device_ = CreateInterceptStream(
      fileIndex_, interceptNumber_, [this] { return engine_.CanPreviewAbort(); },
      [this](double progress) {
        if (loading_) engine_.ChangeProgress(progress);
      });
  if (!device_) return false;
  document_ = std::make_unique<QPdfDocument>();
  // passwordRequired may fire during the load; the notice is raised at once only when no stored
  // password is being tried and none is shown yet.
  QObject::connect(document_.get(), &QPdfDocument::passwordRequired, document_.get(), [this] {
    passwordNeeded_ = true;
    if (loadPassword_.empty() && !noticeShown_) {
      noticeShown_ = true;
      NoticeChanged();
    }
  });
  // Every load first tries the password kept in StoredPassword, one value shared by all viewers.
  loadPassword_ = StoredPassword();
  document_->setPassword(QString::fromStdString(loadPassword_));
  // loading_ is set before load() so that CloseDocument, called from events during the load, only
  // sets closePending_.
  loading_ = true;
  closePending_ = false;
  document_->load(device_);
  WaitWhileLoading(*document_);
  loading_ = false;
  // A close asked for mid-load is carried out now that nothing is reading the device.
  if (closePending_) {
    closePending_ = false;
    CloseDocument();
    return false;
  }
  if (Opened(*document_)) {
    result = true;
    page_ = 0;
    zoom_ = FitZoom(false);
    DocumentChanged();
    ViewChanged();
    const int count = PageCount();
    // Arguments follow ViewPageChanged's order: first and previous off on page one, next and last
    // on when there is more than one page, then page 1 of count.
    if (engine_.OnPDFSetNavigate) engine_.OnPDFSetNavigate(false, false, count > 1, count > 1, 1, count);
    if (passwordNeeded_ || noticeShown_) {
      // Opened with a typed password: the view comes back and the pane shows its PDF buttons again.
      passwordNeeded_ = false;
      noticeShown_ = false;
      NoticeChanged();
      if (engine_.OnTypeChanged) engine_.OnTypeChanged(engine_.PreviewType());
    }
  } else {
    CloseDocument();
    // A protected document that did not open still counts as a preview: the notice asks for a
    // password (34) or says the tried one failed (38).
    if (passwordNeeded_) {
      result = true;
      noticeKey_ = loadPassword_.empty() ? 34 : 38;
      noticeShown_ = true;
      NoticeChanged();
    }
  }
  // -1 reports the current zoom, or 100 when no document is open.
  ReportZoom(-1);
  return result;
}

void TPreviewPdfCore::SetVisible(bool visible) {
  TPreviewViewer::SetVisible(visible);
  // A slow run hides the frames while it loads; the document it is loading is not the one to let go.
  if (!visible && !loading_) ClearPreview();
}

void TPreviewPdfCore::ClearPreview() {
  try {
    CloseDocument();
    passwordNeeded_ = false;
    if (noticeShown_) {
      noticeShown_ = false;
      NoticeChanged();
    }
  } catch (...) {
  }
}

void TPreviewPdfCore::btnPasswordClick() {
  try {
    if (loading_) return;
    std::string password = StoredPassword();
    if (!AskPassword(password)) return;
    // The accepted password is stored before Load, so Load tries it and later documents try it
    // first as well.
    StoredPassword() = password;
    Load();
  } catch (...) {
  }
}

// ---- Pages -----------------------------------------------------------------------------------------------

int TPreviewPdfCore::GetCurrentPage() const { return document_ ? page_ + 1 : 0; }

void TPreviewPdfCore::SetPage(int page) {
  try {
    const int count = PageCount();
    if (count <= 0) return;
    // Out-of-range pages clamp: GoPage(0) and GoPage(-5) both land on the first page, a page past
    // the end on the last.
    page = std::clamp(page, 0, count - 1);
    if (page == page_) return;
    page_ = page;
    ViewChanged();
    ViewPageChanged(page_ + 1);
  } catch (...) {
  }
}

void TPreviewPdfCore::ViewPageChanged(int page) {
  const int count = PageCount();
  // On page 1 of 3 first and previous are off, next and last on; with a single page all four are
  // off.
  if (engine_.OnPDFSetNavigate) engine_.OnPDFSetNavigate(page != 1, page > 1, page < count, page != count, page, count);
}

void TPreviewPdfCore::GoPage(int page) { SetPage(page < 1 ? 0 : page - 1); }
void TPreviewPdfCore::GoFirstPage() { SetPage(0); }
void TPreviewPdfCore::GoPrevPage() { SetPage(page_ - 1); }
void TPreviewPdfCore::GoNextPage() { SetPage(page_ + 1); }
void TPreviewPdfCore::GoLastPage() { SetPage(PageCount() - 1); }

// ---- Zoom ------------------------------------------------------------------------------------------------

QSizeF TPreviewPdfCore::PagePixelsAt100(int page) const {
  if (!document_ || page < 0 || page >= PageCount()) return {};
  // Points are 1/72 inch, so at 100% a 612-point wide page at 96 dots per inch is 816 pixels.
  return document_->pagePointSize(page) * (DotsPerInch() / 72.0);
}

double TPreviewPdfCore::GetCurrentZoom() const { return document_ ? zoom_ : 100; }

int TPreviewPdfCore::DrawnZoom() const { return static_cast<int>(std::lround(DrawnZoomFactor() * 100)); }

double TPreviewPdfCore::DrawnZoomFactor() const {
  const QSizeF page = PagePixelsAt100(page_);
  double factor = zoom_ / 100.0;
  if (page.isEmpty()) return factor;
  const double area = page.width() * page.height() * factor * factor;
  // Only the drawn factor shrinks, keeping the page's area under kPdfMaxPagePixels while zoom_
  // stays; the 0.999 keeps floating-point rounding from landing on the cap.
  if (area > static_cast<double>(kPdfMaxPagePixels))
    factor = std::sqrt(static_cast<double>(kPdfMaxPagePixels) / (page.width() * page.height())) * 0.999;
  return factor;
}

QSize TPreviewPdfCore::DrawnPageSize() const {
  const QSizeF page = PagePixelsAt100(page_) * DrawnZoomFactor();
  return page.isEmpty() ? QSize() : QSize(static_cast<int>(page.width()), static_cast<int>(page.height()));
}

int TPreviewPdfCore::FitZoom(bool wholePage) const {
  const QSizeF page = PagePixelsAt100(page_);
  const QSize view = ViewportSize();
  // The view keeps a margin of 6 pixels around the page; a few pixels more keep its rounding from
  // needing a scroll bar.
  const double w = view.width() - 20, h = view.height() - 20;
  // Without a page or room in the view the zoom falls back to 100.
  if (page.isEmpty() || w <= 0 || h <= 0) return 100;
  // A view 820 wide leaves 800; an 816-pixel page gives floor(98.04) = 98%.
  double zoom = 100 * w / page.width();
  // Fitting the whole page takes the smaller of the width and height fits.
  if (wholePage) zoom = std::min(zoom, 100 * h / page.height());
  return PdfClampZoom(static_cast<int>(std::floor(zoom)));
}

void TPreviewPdfCore::SetZoomValue(int zoom) {
  if (!document_) return;
  zoom_ = PdfClampZoom(zoom);
  ViewChanged();
  ReportZoom(zoom_);
}

void TPreviewPdfCore::SetZoom(double zoom) {
  try {
    if (!std::isfinite(zoom)) return;
    // Non-finite values are refused first since lround has no result for them; the clamp keeps the
    // rounded value inside int before PdfClampZoom.
    SetZoomValue(static_cast<int>(std::clamp(std::lround(zoom), -1000000L, 1000000L)));
  } catch (...) {
  }
}

void TPreviewPdfCore::ZoomIn() {
  try {
    SetZoomValue(PdfZoomInFrom(static_cast<int>(GetCurrentZoom())));
  } catch (...) {
  }
}

void TPreviewPdfCore::ZoomOut() {
  try {
    SetZoomValue(PdfZoomOutFrom(static_cast<int>(GetCurrentZoom())));
  } catch (...) {
  }
}

void TPreviewPdfCore::ZoomFitWidth() {
  try {
    if (!document_) return;
    zoom_ = FitZoom(false);
    ViewChanged();
    ReportZoom(-1);
  } catch (...) {
  }
}

void TPreviewPdfCore::ZoomFitPage() {
  try {
    if (!document_) return;
    zoom_ = FitZoom(true);
    ViewChanged();
    ReportZoom(-1);
  } catch (...) {
  }
}

void TPreviewPdfCore::ReportZoom(int value) {
  try {
    if (value == -1) value = static_cast<int>(GetCurrentZoom());
    // Zero and negative values are not reported; FZoom keeps the last reported zoom.
    if (value <= 0) return;
    FZoom = value;
    if (engine_.OnPDFSetZoom) engine_.OnPDFSetZoom(value);
  } catch (...) {
  }
}

// ---- Thumbnails ------------------------------------------------------------------------------------------

bool TPdfThumbnailViewer::GetThumbnail(const TThumbnailRequest& request, TThumbnailAnswer& answer) {
  try {
    int number = -1;
    // Each thumbnail gets its own device and slot, with the thumbnail abort callback and no
    // progress; they are freed below whatever the outcome, since the inner catch falls through to
    // the free.
    TInterceptDevice* device =
        CreateInterceptStream(engine_.ThumbnailFile().FileIndex, number, [this] { return engine_.CanThumbnailAbort(); });
    if (!device) return false;
    bool result = false;
    try {
      QPdfDocument document;
      bool needsPassword = false;
      QObject::connect(&document, &QPdfDocument::passwordRequired, &document, [&] { needsPassword = true; });
      document.load(device);  // never with a password: a protected document's thumbnail is the lock
      WaitWhileLoading(document);
      if (Opened(document)) {
        if (request.ReceiveType & rtDetails) answer.Details = PreviewDetails.GetPDFDetails(PdfInfoLines(document));
        if (request.ReceiveType & rtContent) {
          // Page one's point size is used as its pixel size, scaled down under
          // kPdfMaxThumbnailPixels.
          const QSize size = PdfCappedSize(document.pagePointSize(0), kPdfMaxThumbnailPixels);
          const QImage page = size.isEmpty() ? QImage() : document.render(0, size);
          if (!page.isNull()) answer.DestBMP = OnWhite(page);
          // A page that did not render makes a content request fail.
          result = !answer.DestBMP.isNull();
        } else {
          result = true;
        }
      } else if (needsPassword) {
        // A protected document succeeds without a picture, flagged so the caller shows the lock.
        answer.IsPasswordProtected = true;
        result = true;
      }
    } catch (...) {
      result = false;
    }
    FreeInterceptStream(device, number);
    return result;
  } catch (...) {
    return false;
  }
}
