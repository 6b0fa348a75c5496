#pragma once
// The preview engine without its window: for one found file at a time it decides which viewer shows it.
// Every preview runs from the request timer, so that a newer request aborts the one in progress; the file's
// bytes are fetched for the viewers through the found-file accessor in 128 KiB chunks with the message pump
// between them; start, progress, type and end go to the pane through events.
//
// The window half (TfrPreview_main) drives the two timers and owns the viewer frames; tests drive the timer
// handlers by hand. The engine runs on the GUI thread; the pump makes it re-entrant, and the request record's
// IsPrepearing and CanAbort coordinate the runs. CanPreviewAbort, CanThumbnailAbort and ChangeProgress may be
// called from an outside library's reading thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/preview/core/preview_tables.h"
#include "ui/preview/core/preview_viewer.h"

class TPreviewLink;

enum class TPreviewType : uint8_t {
  ptClear, ptImage, ptMultimedia, ptDocument, ptSpreadsheet, ptPDF, ptHtml, ptArchive, ptExe, ptMail, ptContact,
  ptText, ptHex
};

// A flag that a reading thread may poll while the GUI thread sets it; copies take its value.
class TAbortFlag {
 public:
  TAbortFlag(bool v = false) : v_(v) {}  // NOLINT: reads like the Boolean it stands for
  TAbortFlag(const TAbortFlag& o) : v_(o.v_.load()) {}
  TAbortFlag& operator=(const TAbortFlag& o) {
    v_ = o.v_.load();
    return *this;
  }
  TAbortFlag& operator=(bool v) {
    v_ = v;
    return *this;
  }
  operator bool() const { return v_.load(); }  // NOLINT

 private:
  std::atomic<bool> v_;
};

// The state of one file being previewed or thumbnailed.
struct TPreviewedFile {
  bool IsPrepearing = false;   // a run on this record is in progress
  TAbortFlag CanAbort;         // set by a newer request, a clear or a timer retry; every fetch polls it
  int32_t FileIndex = -1;      // -1 after a clear
  bool IsRecoveryList = false; // the request came from the recovery list
  bool Truncated = false;      // the last fetch found the file over its size limit and read nothing
  int64_t DataStartingByte = 0;
  std::vector<uint8_t> Data;   // the bytes fetched for the viewers
};

class TPreviewEngine {
 public:
  static constexpr int64_t kChunkSize = 131072;
  static constexpr int kRequestIntervalMs = 10;
  static constexpr int kProgressIntervalMs = 400;
  // The most one hex read takes at once: the hex view asks for the windows it shows.
  static constexpr int64_t kMaxHexRead = 134217728;

  // `link` answers every question about found files; the global accessor when null.
  explicit TPreviewEngine(TPreviewLink* link = nullptr);
  TPreviewEngine(const TPreviewEngine&) = delete;
  TPreviewEngine& operator=(const TPreviewEngine&) = delete;

  // The viewer frames in frame order (not owned); a missing one declines everything.
  void SetViewer(TPreviewFrame frame, TPreviewViewer* viewer);
  TPreviewViewer& Viewer(TPreviewFrame frame) const;

  // Requests of the pane.
  void PreviewFile(int fileIndex, bool isRecoveryList);
  void ClearPreview();
  void SetFocusToShowed();
  // The application-wide keyboard filter; `handled` keeps the main window from acting on the key.
  void AppMessage(TPreviewKey& key, bool& handled);
  void BeforeFullScreen();

  // Forwarders to the shown viewers.
  void ImageRotateLeft();
  void ImageRotate180();
  void ImageRotateRight();
  void MultimediaPlay();
  void MultimediaStop();
  void MultimediaRew();
  void MultimediaFwd();
  void MultimediaShowVolume(int x);
  bool PDFCanShowMenuButtons();
  int PDFGetCurrentPage();
  void PDFGoPage(int page);
  void PDFGoFirstPage();
  void PDFGoPrevPage();
  void PDFGoNextPage();
  void PDFGoLastPage();
  double PDFGetCurrentZoom();
  void PDFSetZoom(double zoom);
  void PDFZoomOut();
  void PDFZoomIn();
  void PDFZoomFitWidth();
  void PDFZoomFitPage();
  bool ArchiveCanShowMenuButtons();
  void ArchiveChangeViewStyle(int style);
  void ArchiveSetNextViewStyle();
  void MailSaveAttach();
  void MailSaveAllAttach();
  void ContactSetHeadersHeight(int height);
  int ContactGetHeadersHeight();

  // Services for the viewers. Prefill fetches `size` bytes (0 = the whole file) from byte `start` into the
  // record's Data; a file over the size limit of its extension comes back Truncated with nothing read. A
  // hex read is one accessor read of exactly that range into HexFile, whatever the limit.
  bool PrefillPreviewedFile(int64_t start, int64_t size, bool forHex);
  bool PrefillThumbnailFile(int64_t start, int64_t size, bool forHex);
  // The record of the run in progress (each run, a nested one too, has its own record and buffer, so a
  // newer request never writes into the buffer of the run it aborts); the request record between runs.
  const TPreviewedFile& PreviewedFile() const;
  TPreviewedFile& ThumbnailFile() { return thumbnail_; }
  // The hex view's own window of bytes, for the file the hex view shows.
  const TPreviewedFile& HexFile() const { return hex_; }
  // Any abort of a run sets the request record's flag too; reading only that one field keeps these safe
  // to call from another thread.
  bool CanPreviewAbort() const { return request_.CanAbort; }
  bool CanThumbnailAbort() const { return thumbnail_.CanAbort; }
  void ChangeProgress(double progress) { progress_ = progress; }
  // A type caption for the archive and executable viewers; empty on failure.
  std::string GetFileType(const std::string& fileName, bool isFolder);
  void AbortThumbnail();
  void AbortThumbnailByPreview();

  // The timers: the window starts and stops its timers when told and calls the tick handlers.
  std::function<void(bool on)> OnRequestTimerSwitched;
  std::function<void(bool on)> OnProgressTimerSwitched;
  bool RequestTimerOn() const { return requestTimerOn_; }
  bool ProgressTimerOn() const { return progressTimerOn_; }
  void RequestTimerTick();
  void ProgressTimerTick();
  // Lets pending window messages run; the engine's PumpEvents when empty.
  std::function<void()> Pump;

  TPreviewType PreviewType() const { return type_; }
  double Progress() const { return progress_; }
  int ProgressCount() const { return progressCount_; }
  bool IsPrepearing() const { return request_.IsPrepearing; }
  bool ThumbnailAbortedByPreview = false;
  bool IsFullScreen = false;
  // The largest buffer a viewer got in the last run, and whether a fetch of it was over the size limit.
  int64_t RunFetched() const { return runFetched_; }
  bool RunTruncated() const { return runTruncated_; }

  // Events, raised only when set.
  std::function<bool()> OnGetIsFullWindowShowing;
  std::function<void(bool visible)> OnSetChangeFirstClusterVisible;
  std::function<void(bool ended)> OnStatusChanged;  // false: a slow run is under way; true: a run ended
  std::function<void(TPreviewType type)> OnTypeChanged;
  std::function<void(double progress)> OnProgressChanged;
  std::function<void(int fileIndex)> OnPreviewStart;
  std::function<void(int fileIndex)> OnPreviewFinish;
  std::function<void(const std::string& time)> OnMultimediaTimeChanged;
  std::function<void(bool paused)> OnMultimediaPaused;
  std::function<void(bool stopped)> OnMultimediaStopped;
  std::function<void(bool mute, double volume)> OnMultimediaVolumeChanged;
  std::function<void(bool first, bool prev, bool next, bool last, int page, int pageCount)> OnPDFSetNavigate;
  std::function<void(int zoomPercent)> OnPDFSetZoom;
  std::function<void(int viewStyle)> OnArchiveViewStyleChanged;
  std::function<void(int64_t items, int64_t bytes, bool sizeShown)> OnArchiveInfoChanged;
  std::function<void(bool enabled)> OnMailSaveAttachEnabled;

 private:
  struct RunGuard;

  bool RunPreview();
  void EndPhase(TPreviewedFile& run, int accepted);
  bool Dispatch(TPreviewedFile& run, int& accepted);
  bool FetchFileData(int64_t start, int64_t size, bool forHex, TPreviewedFile& f, bool countForRun);
  void ShowViewerFrame(int frame);  // -1: none
  void SetPreviewAbort();
  void SetRequestTimer(bool on);
  void SetProgressTimer(bool on);
  void RunPump();
  bool IsShowedViewerFocused() const;
  template <class F>
  void Guarded(F&& f);

  TPreviewLink& link_;
  TPreviewViewer none_;
  std::array<TPreviewViewer*, kPreviewFrameCount> viewers_{};
  TPreviewType type_ = TPreviewType::ptClear;
  int progressCount_ = 0;
  TPreviewedFile request_;
  TPreviewedFile thumbnail_;
  TPreviewedFile hex_;
  std::vector<TPreviewedFile*> runs_;  // records of the runs on the call stack, innermost last
  std::atomic<double> progress_{0};
  bool requestTimerOn_ = false;
  bool progressTimerOn_ = false;
  int64_t runFetched_ = 0;
  bool runTruncated_ = false;
};
