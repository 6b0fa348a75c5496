/*
 * Makes thumbnails and details lists by asking the registered viewers in a fixed chain over the
 * engine's ThumbnailFile record, then stores the result in the found file's thumbnail record. Each
 * run fills ThumbnailFile (index, preparing flag, abort flag), takes a ticket and, while it still
 * holds the newest ticket, frees the record at its end. GetDetails can run nested inside a
 * thumbnail run's pumped events. It takes the ticket over and sets CanAbort so that the outer run
 * stores nothing and leaves the file not received.
 */
#include "ui/preview/thumbs/preview_thumbnails.h"

#include <QGuiApplication>

#include "foundation/ui/controls.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/core/preview_tables.h"

namespace {

using F = TPreviewFrame;
using T = TPreviewTable;

// Swapping with an empty vector releases the capacity as well, which clear() would keep.
void FreeBytes(std::vector<uint8_t>& v) { std::vector<uint8_t>().swap(v); }

}  // namespace

TPreviewThumbnails::TPreviewThumbnails(TPreviewEngine& engine, TPreviewLink& link) : engine_(engine), link_(link) {}

void TPreviewThumbnails::SetViewer(TPreviewFrame frame, TThumbnailViewer* viewer) {
  viewers_[static_cast<size_t>(frame)] = viewer;
}

// The hook comes first; without it, a wrong index gives no record.
TThumbnail* TPreviewThumbnails::Record(int fileIndex) {
  if (OnGetThumbnailRecord) return OnGetThumbnailRecord(fileIndex);
  if (Files.IsWrongNumber(fileIndex)) return nullptr;
  return &Files.List[static_cast<size_t>(fileIndex)].FileInfo.Thumbnail;
}

// Without a GUI application the shade is taken from white. An exception in the hook or the lookup
// ends up at the same fallback.
QColor TPreviewThumbnails::Background() {
  try {
    if (OnGetBackground) return OnGetBackground();
    if (QGuiApplication::instance() != nullptr) return GetLightShadeColor();
  } catch (...) {
  }
  return GetLightShadeColor(QColor(Qt::white));
}

// A check that throws counts as not busy, so the thumbnail is attempted.
bool TPreviewThumbnails::IsPreviewBusy() {
  try {
    if (engine_.IsPrepearing()) return true;
    if (engine_.Viewer(F::pfMultimedia).IsPlaying()) return true;
    return engine_.OnGetIsFullWindowShowing ? engine_.OnGetIsFullWindowShowing() : false;
  } catch (...) {
    return false;
  }
}

// Leaves ThumbnailFile idle and holding no file bytes between runs.
void TPreviewThumbnails::EndRun() {
  TPreviewedFile& f = engine_.ThumbnailFile();
  f.IsPrepearing = false;
  FreeBytes(f.Data);
}

bool TPreviewThumbnails::GetThumbnail(int fileIndex, bool& isAborting, bool& abortedByPreview, int charsCount,
                                      int lowQuality, int highQuality) {
  try {
    if (link_.IsFileWrongNumber(fileIndex)) return false;
  } catch (...) {
    return false;
  }
  // While the preview is busy nothing is touched, and both flags tell the caller to try again
  // later.
  if (IsPreviewBusy()) {
    isAborting = true;
    abortedByPreview = true;
    return false;
  }
  bool produced = false;
  TPreviewedFile& f = engine_.ThumbnailFile();
  // Any nested run increments ticket_, so the comparison after BuildThumbnail shows whether one
  // ran during this fetch.
  const unsigned ticket = ++ticket_;
  try {
    engine_.ThumbnailAbortedByPreview = false;
    f.IsPrepearing = true;
    // CanAbort is set from outside during the fetch, by an abort or by GetDetails, and is read
    // once the chain returns.
    f.CanAbort = false;
    f.FileIndex = fileIndex;
    const QColor background = Background();
    QImage bitmap;
    TDetails details;
    bool isProtected = false;
    int quality = lowQuality;
    std::string text;
    produced = BuildThumbnail(details, isProtected, quality, text, bitmap, kThumbnailSide, kThumbnailSide,
                              background, rtContent, charsCount, lowQuality, highQuality);
    // A details request that ran inside this one's fetch took the record over: this run is void.
    const bool takenOver = ticket != ticket_;
    if (f.CanAbort || takenOver) produced = false;
    TThumbnail* record = produced ? Record(fileIndex) : nullptr;
    // A protected file's viewer picture is replaced by the lock with the type icon over it, stored
    // at the high quality.
    if (produced && isProtected) {
      DrawProtectedThumbnail(link_.GetFileName(fileIndex), kThumbnailSide, kThumbnailSide, background, bitmap,
                             OnGet48Icon ? OnGet48Icon : TIcon48Provider(SharedFileIcon48));
      quality = highQuality;
    }
    if (produced && record) {
      // A text answer is stored as text and no JPEG is made. Otherwise the bitmap is encoded, and
      // a failed encode means nothing was stored.
      if (!text.empty()) record->Data.make().Text = text;
      else produced = StoreThumbnailJpeg(bitmap, record->Data.make().Image, kThumbnailSide, kThumbnailSide, quality);
    } else {
      produced = false;
    }
    isAborting = f.CanAbort || takenOver;
    abortedByPreview = isAborting && engine_.ThumbnailAbortedByPreview;
    // Only an attempt that was not aborted marks the record received. It is Broken when it holds
    // neither an image nor a non-empty text, so a chain that produced nothing still ends as
    // received and broken.
    if (!isAborting) {
      if (TThumbnail* r = Record(fileIndex)) {
        r->Received = true;
        r->Broken = !r->HasImage() && !(r->Data && !r->Data.get()->Text.empty());
      }
    }
  } catch (...) {
  }
  // A run whose ticket was taken over leaves ThumbnailFile to the run that took it.
  if (ticket == ticket_) EndRun();
  return produced;
}

bool TPreviewThumbnails::BuildThumbnail(TDetails& details, bool& isProtected, int& quality, std::string& text,
                                        QImage& bitmap, int width, int height, const QColor& bgColor,
                                        TPreviewReceivedType receiveType, int charsCount, int lowQuality,
                                        int highQuality) {
  // The outputs are reset first, so when no row answers the caller sees no text, not protected,
  // and the low quality.
  text.clear();
  quality = lowQuality;
  isProtected = false;
  try {
    const int fileIndex = engine_.ThumbnailFile().FileIndex;
    TThumbnailRequest request;
    request.FileName = link_.GetFileName(fileIndex);
    request.Width = width;
    request.Height = height;
    request.BgColor = bgColor;
    request.CharsCount = charsCount;
    request.ReceiveType = receiveType;
    const std::string ext = PreviewExtension(request.FileName);
    auto in = [&](T table) { return IsExtInTable(ext, table); };

    // One row of the chain: the viewer's answer, taken over when it produced something.
    enum class Call { Thumbnail, Rtf, Text };
    // Each row sees the same request, so the IsRaw and IsAudio flags set before a row must be
    // cleared when it declines.
    auto row = [&](F frame, Call call, int rowQuality) {
      TThumbnailViewer* v = Viewer(frame);
      if (!v) return false;
      TThumbnailAnswer answer;
      bool ok = false;
      switch (call) {
        case Call::Thumbnail: ok = v->GetThumbnail(request, answer); break;
        case Call::Rtf: ok = v->GetThumbnailRTF(request, answer); break;
        case Call::Text: ok = v->GetThumbnailText(request, answer); break;
      }
      if (!ok) return false;
      bitmap = std::move(answer.DestBMP);
      text = std::move(answer.Text);
      isProtected = answer.IsPasswordProtected;
      if (receiveType & rtDetails) details = std::move(answer.Details);
      quality = rowQuality;
      return true;
    };

    if (in(T::ptbImage) || in(T::ptbRaw)) {
      request.IsRaw = in(T::ptbRaw);
      if (row(F::pfImage, Call::Thumbnail, lowQuality)) return true;
      // Cleared so that a later row, such as the text row, does not see the file as RAW.
      request.IsRaw = false;
    }
    if (in(T::ptbAudio) || in(T::ptbVideo)) {
      request.IsAudio = in(T::ptbAudio);
      // Audio stores at the high quality and video at the low one.
      if (row(F::pfMultimedia, Call::Thumbnail, request.IsAudio ? highQuality : lowQuality)) return true;
      request.IsAudio = false;
    }
    const std::pair<T, F> rows[] = {{T::ptbDocument, F::pfDocument}, {T::ptbSpreadsheet, F::pfSpreadsheet},
                                    {T::ptbPdf, F::pfPDF},           {T::ptbHtml, F::pfHtml},
                                    {T::ptbArchive, F::pfArchive},   {T::ptbExe, F::pfExe},
                                    {T::ptbMail, F::pfMail},         {T::ptbContact, F::pfContact}};
    for (const auto& [table, frame] : rows)
      if (in(table) && row(frame, Call::Thumbnail, highQuality)) return true;
    if (in(T::ptbRtf) && row(F::pfText, Call::Rtf, highQuality)) return true;
    // The text row has no table check: any file the earlier rows declined gets a try as text.
    return row(F::pfText, Call::Text, highQuality);
  } catch (...) {
    return false;
  }
}

TDetails TPreviewThumbnails::GetDetails(int fileIndex) {
  TDetails details;
  try {
    // Wrong numbers and folders get an empty list, as do types outside the seven tables below.
    if (link_.IsFileWrongNumber(fileIndex) || link_.GetFileIsFolder(fileIndex)) return details;
    const std::string ext = PreviewExtension(link_.GetFileName(fileIndex));
    bool hasDetails = false;
    for (T table : {T::ptbImage, T::ptbRaw, T::ptbDocument, T::ptbSpreadsheet, T::ptbPdf, T::ptbHtml, T::ptbText})
      hasDetails = hasDetails || IsExtInTable(ext, table);
    if (!hasDetails) return details;
    TPreviewedFile& f = engine_.ThumbnailFile();
    // A thumbnail run holds the record: it is flagged to abort and the events are pumped once. If
    // it is still preparing afterwards, this request has interrupted it.
    if (f.IsPrepearing) {
      f.CanAbort = true;
      engine_.Pump ? engine_.Pump() : PumpEvents();
    }
    const bool interrupted = f.IsPrepearing;
    const unsigned ticket = ++ticket_;
    engine_.ThumbnailAbortedByPreview = false;
    f.IsPrepearing = true;
    f.CanAbort = false;
    f.FileIndex = fileIndex;
    QImage bitmap;
    bool isProtected = false;
    int quality = 0;
    std::string text;
    try {
      // Zero sizes, details only, 256 characters and a black background: only the details are
      // kept, and the bitmap, text and quality are discarded.
      BuildThumbnail(details, isProtected, quality, text, bitmap, 0, 0, QColor(0, 0, 0), rtDetails, 256, 0, 0);
    } catch (...) {
    }
    if (ticket == ticket_) EndRun();
    // The thumbnail run below this one must not go on with this file's record: it stops at its next poll.
    if (interrupted) f.CanAbort = true;
  } catch (...) {
  }
  return details;
}

// The isAborting result is dropped; only abortedByPreview reaches the caller.
bool PaneGetThumbnail(TPreviewLink& link, TPreviewThumbnails& thumbnails, int fileIndex, bool& abortedByPreview) {
  abortedByPreview = false;
  try {
    if (link.IsFileWrongNumber(fileIndex) || link.GetFileIsFolder(fileIndex) ||
        link.GetFileThumbnailReceived(fileIndex))
      return false;
    bool isAborting = false;
    return thumbnails.GetThumbnail(fileIndex, isAborting, abortedByPreview, 256, kThumbnailLowQuality,
                                   kThumbnailHighQuality);
  } catch (...) {
    return false;
  }
}
