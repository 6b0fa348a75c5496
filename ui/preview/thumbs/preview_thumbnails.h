#pragma once
// The preview engine's thumbnail half: the thumbnails of the file list's thumbnail view and the details
// list of the Properties dialog. Both ask the viewers in a fixed chain on the engine's second record,
// ThumbnailFile, so a thumbnail can be made while a preview holds its own. A finished thumbnail goes into
// the found file's own record as JPEG bytes of at most 114 x 114 pixels or as a text. The preview comes
// first: no thumbnail is made while a preview is prepared, audio or video plays, or the full window shows.
//
// GUI thread only. The viewers' fetches run the message pump, so a preview, an abort or a details request
// may arrive in the middle of a thumbnail: each run takes a ticket, and a run whose ticket was taken over
// stores nothing.
#include <QColor>
#include <QImage>
#include <array>
#include <functional>
#include <string>

#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "ui/preview/core/preview_details.h"
#include "ui/preview/core/preview_engine.h"
#include "ui/preview/thumbs/thumbnail_image.h"
#include "ui/preview/thumbs/thumbnail_viewer.h"

class TPreviewLink;

class TPreviewThumbnails {
 public:
  TPreviewThumbnails(TPreviewEngine& engine, TPreviewLink& link);
  TPreviewThumbnails(const TPreviewThumbnails&) = delete;
  TPreviewThumbnails& operator=(const TPreviewThumbnails&) = delete;

  // The thumbnail half of a viewer frame (not owned); a frame without one declines every request.
  void SetViewer(TPreviewFrame frame, TThumbnailViewer* viewer);
  TThumbnailViewer* Viewer(TPreviewFrame frame) const { return viewers_[static_cast<size_t>(frame)]; }

  // A preview is prepared, the player plays, or the full-window preview is open.
  bool IsPreviewBusy();
  // Makes and stores the thumbnail of found file `fileIndex`; true when one was stored. IsAborting: the
  // attempt was stopped (the file stays not received); AbortedByPreview: by the preview, try again later.
  bool GetThumbnail(int fileIndex, bool& isAborting, bool& abortedByPreview, int charsCount, int lowQuality,
                    int highQuality);
  // The details list of a file whose type has details (pictures, documents, workbooks, PDF, HTML, text).
  TDetails GetDetails(int fileIndex);
  void AbortThumbnail() { engine_.AbortThumbnail(); }
  void AbortThumbnailByPreview() { engine_.AbortThumbnailByPreview(); }

  // The chain: the first viewer whose row applies and that produces something ends it. Quality becomes
  // the JPEG quality its row stores at.
  bool BuildThumbnail(TDetails& details, bool& isProtected, int& quality, std::string& text, QImage& bitmap,
                      int width, int height, const QColor& bgColor, TPreviewReceivedType receiveType,
                      int charsCount, int lowQuality, int highQuality);

  // The details builders the viewers call.
  TDetails GetImageDetails(int width, int height) const { return PreviewDetails.GetImageDetails(width, height); }
  TDetails GetDocumentDetails(const TDocumentSummary* info, const std::vector<std::string>& lines,
                              const std::string& appName) const {
    return PreviewDetails.GetDocumentDetails(info, lines, appName);
  }
  TDetails GetSpreadsheetDetails(const std::string& appName, int sheetCount, const std::string& sheetName,
                                 int rowCount, int colCount) const {
    return PreviewDetails.GetSpreadsheetDetails(appName, sheetCount, sheetName, rowCount, colCount);
  }
  TDetails GetPDFDetails(const std::vector<std::string>& lines) const { return PreviewDetails.GetPDFDetails(lines); }
  TDetails GetHTMLDetails(const std::string& title, const std::string& source) const {
    return PreviewDetails.GetHTMLDetails(title, source);
  }
  TDetails GetTextDetails(const std::string& fileName, const std::string& text) const {
    return PreviewDetails.GetTextDetails(fileName, text);
  }

  // Where a file's thumbnail is stored: the global file list's record unless set (tests script files).
  std::function<TThumbnail*(int fileIndex)> OnGetThumbnailRecord;
  // The tile colour behind thumbnails: the window colour 2.5 % darker unless set.
  std::function<QColor()> OnGetBackground;
  // The 48-pixel type icons of protected thumbnails: the shared file icon list unless set.
  TIcon48Provider OnGet48Icon;

 private:
  TThumbnail* Record(int fileIndex);
  QColor Background();
  void EndRun();

  TPreviewEngine& engine_;
  TPreviewLink& link_;
  std::array<TThumbnailViewer*, kPreviewFrameCount> viewers_{};
  unsigned ticket_ = 0;  // advanced by every run that takes ThumbnailFile
};

// The preview pane's thumbnail request for the file list: false without asking the engine for a wrong
// number, a folder and a file whose thumbnail was already received; CharsCount 256, qualities 70 and 90.
bool PaneGetThumbnail(TPreviewLink& link, TPreviewThumbnails& thumbnails, int fileIndex, bool& abortedByPreview);
