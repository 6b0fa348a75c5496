#pragma once
// The PDF viewer's document half without a window: it opens a found file's document with Qt PDF over a
// virtual file (the document reads its pages from the found file while it is shown), keeps the page and the
// zoom the view shows, asks for the password of a protected document, and makes the thumbnail row's first
// page and details. The window half (TfrPreviewPDF) mirrors this state in a QPdfView; previewdump uses this
// class alone on the offscreen platform.
//
// Bounds: a page is never drawn larger than kPdfMaxPagePixels (the zoom is held below what would exceed it,
// so a 200 x 200-inch page stays within the cap), a thumbnail never larger than kPdfMaxThumbnailPixels; a
// document Qt PDF cannot open is declined.
#include <QImage>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/preview/core/preview_engine.h"
#include "ui/preview/thumbs/thumbnail_viewer.h"

class QPdfDocument;
class TInterceptDevice;

// The zoom steps of the zoom buttons, in percent.
inline constexpr int kPdfZoomSteps[] = {10, 20, 30, 40, 50, 60, 75, 100, 125, 150, 200, 300, 400, 600, 800};
constexpr int kPdfMinZoom = 10;
constexpr int kPdfMaxZoom = 800;
// The most pixels one page is drawn with: 16 Mpixel, 64 MiB at 32 bits a pixel (the view keeps a few).
constexpr int64_t kPdfMaxPagePixels = 16LL * 1024 * 1024;
// The most pixels of a first page drawn for a thumbnail.
constexpr int64_t kPdfMaxThumbnailPixels = 4LL * 1024 * 1024;

// The smallest step above `zoom` (800 when none is), the largest below it (10 when none is), and `zoom`
// held to 10 ... 800.
int PdfZoomInFrom(int zoom);
int PdfZoomOutFrom(int zoom);
int PdfClampZoom(int zoom);

// The document's information items as "Key=Value" lines (Title, Subject, Author, Keywords, Creator,
// Producer, CreationDate, ModDate; dates as "D:YYYYMMDDHHmmSS" with their offset), the empty ones left out.
std::vector<std::string> PdfInfoLines(QPdfDocument& document);

// `size` (pixels) scaled down proportionally so that its area is at most `maxPixels`.
QSize PdfCappedSize(const QSizeF& size, int64_t maxPixels);

class TPreviewPdfCore : public TPreviewViewer {
 public:
  explicit TPreviewPdfCore(TPreviewEngine& engine);
  ~TPreviewPdfCore() override;
  TPreviewPdfCore(const TPreviewPdfCore&) = delete;
  TPreviewPdfCore& operator=(const TPreviewPdfCore&) = delete;

  // A hidden viewer lets go of its document (and the virtual file it reads through).
  void SetVisible(bool visible) override;
  // Shows the engine's current file: true when the document shows, or when its password notice does.
  bool PreviewFile(const std::string& fileName, bool isRaw) override;
  void ClearPreview() override;
  // False while the password notice shows: the pane then hides its page and zoom buttons.
  bool CanShowMenuButtons() const override { return !noticeShown_; }
  // Pages count from 1; 0 when no document shows.
  int GetCurrentPage() const override;
  void GoPage(int page) override;
  void GoFirstPage() override;
  void GoPrevPage() override;
  void GoNextPage() override;
  void GoLastPage() override;
  // The zoom in percent; 100 when no document shows.
  double GetCurrentZoom() const override;
  void SetZoom(double zoom) override;
  void ZoomOut() override;
  void ZoomIn() override;
  void ZoomFitWidth() override;
  void ZoomFitPage() override;

  // The notice's "Enter Password" button: asks for the password and, when one is given, opens the
  // document again with it.
  void btnPasswordClick();

  // The shown document (null when none), its page count, and the notice.
  QPdfDocument* Document() const { return document_.get(); }
  int PageCount() const;
  bool NoticeShown() const { return noticeShown_; }
  // The language key of the notice's text: 34 (the document is protected) or 38 (the password failed).
  int NoticeTextKey() const { return noticeKey_; }
  std::string NoticeText() const;
  // The zoom the page is drawn at (1 = 100 %): GetCurrentZoom held below the pixel cap for the page shown.
  double DrawnZoomFactor() const;
  int DrawnZoom() const;
  // The page's size in pixels at the drawn zoom.
  QSize DrawnPageSize() const;

  // The password typed last into this viewer's prompt: kept for the run, offered to every later document.
  static std::string& StoredPassword();

 protected:
  // The window's part: show or hide the notice (the view hides behind it), take a new or no document, and
  // show the page and zoom this class holds.
  virtual void NoticeChanged() {}
  virtual void DocumentChanged() {}
  virtual void ViewChanged() {}
  // The view's size for the fit zooms, and its dots per inch (a 100 % page has its printed size).
  virtual QSize ViewportSize() const { return {800, 600}; }
  virtual double DotsPerInch() const { return 96; }
  // The password prompt: the dialog in the window half; here the prompt hook alone.
  virtual bool AskPassword(std::string& password);
  // The page shown became `page` (from 1): the navigation event for the pane.
  void ViewPageChanged(int page);
  // A zoom value, or -1 for the current one, to the pane.
  void ReportZoom(int value);

 private:
  bool Load();
  void CloseDocument();
  void SetPage(int page);  // 0-based, held to the document
  void SetZoomValue(int zoom);
  int FitZoom(bool wholePage) const;
  QSizeF PagePixelsAt100(int page) const;

  TPreviewEngine& engine_;
  std::unique_ptr<QPdfDocument> document_;
  TInterceptDevice* device_ = nullptr;
  int interceptNumber_ = -1;
  int fileIndex_ = -1;
  std::atomic<bool> loading_{false};  // read by the virtual file's progress call
  bool closePending_ = false;         // the viewer was cleared while its load ran
  bool passwordNeeded_ = false;  // IsPreviewPasswordProtected: the document asked for a password
  bool noticeShown_ = false;
  int noticeKey_ = 34;
  std::string loadPassword_;
  int page_ = 0;
  int zoom_ = 100;
  int FZoom = 0;  // the last zoom reported to the pane
};

// The thumbnail row: the first page drawn at its own size (1 point a pixel, within the thumbnail cap), the
// details from the information items; a protected document is reported as protected, never opened with a
// password.
class TPdfThumbnailViewer : public TThumbnailViewer {
 public:
  explicit TPdfThumbnailViewer(TPreviewEngine& engine) : engine_(engine) {}
  bool GetThumbnail(const TThumbnailRequest& request, TThumbnailAnswer& answer) override;

 private:
  TPreviewEngine& engine_;
};
