/*
 * Decides which viewer shows a found file and feeds the viewers its bytes. A request only records
 * the file and starts the request timer; the tick starts RunPreview, which puts a stack-local
 * record on runs_, asks each viewer in the dispatch order until one accepts, and leaves the rest
 * to RunGuard and EndPhase. The message pump runs during fetches and event calls, so a newer
 * request or a frame change can start a nested run; SetPreviewAbort flags every record on the
 * stack, and each fetch polls its own record. Every outside call is wrapped so that an exception
 * never leaves the pump half done.
 */
#include "ui/preview/core/preview_engine.h"

#include <algorithm>

#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "foundation/buffers.h"
#include "foundation/settings.h"
#include "ui/preview/core/preview_link.h"

namespace {

using F = TPreviewFrame;

// Frame enumerators index viewers_ directly, so their order must match the array built by
// SetViewer.
int Index(TPreviewFrame f) { return static_cast<int>(f); }

// The frame and type of each dispatch call.
struct CallTarget {
  TPreviewFrame Frame;
  TPreviewType Type;
};

// Raw images share the image frame and RTF shares the text frame; only the flag or the method
// passed to the viewer differs. The return after the switch covers values outside the enumeration.
CallTarget TargetOf(TPreviewCall call) {
  switch (call) {
    case TPreviewCall::pcImage:
    case TPreviewCall::pcRawImage: return {F::pfImage, TPreviewType::ptImage};
    case TPreviewCall::pcMultimedia: return {F::pfMultimedia, TPreviewType::ptMultimedia};
    case TPreviewCall::pcDocument: return {F::pfDocument, TPreviewType::ptDocument};
    case TPreviewCall::pcSpreadsheet: return {F::pfSpreadsheet, TPreviewType::ptSpreadsheet};
    case TPreviewCall::pcPDF: return {F::pfPDF, TPreviewType::ptPDF};
    case TPreviewCall::pcHtml: return {F::pfHtml, TPreviewType::ptHtml};
    case TPreviewCall::pcArchive: return {F::pfArchive, TPreviewType::ptArchive};
    case TPreviewCall::pcExe: return {F::pfExe, TPreviewType::ptExe};
    case TPreviewCall::pcMail: return {F::pfMail, TPreviewType::ptMail};
    case TPreviewCall::pcContact: return {F::pfContact, TPreviewType::ptContact};
    case TPreviewCall::pcRTF:
    case TPreviewCall::pcText: return {F::pfText, TPreviewType::ptText};
    case TPreviewCall::pcHex: return {F::pfHex, TPreviewType::ptHex};
  }
  return {F::pfHex, TPreviewType::ptHex};
}

// Swapping with an empty vector releases the capacity as well, which clear() would keep.
void FreeBytes(std::vector<uint8_t>& v) { std::vector<uint8_t>().swap(v); }

}  // namespace

// Runs the end phase of a run whatever happened in it, and takes the run's record off the stack.
struct TPreviewEngine::RunGuard {
  TPreviewEngine& e;
  TPreviewedFile& run;
  int& accepted;
  // EndPhase runs while the record is still on runs_, so fetches and aborts during the end events
  // still reach it. Only after the pop does the request's IsPrepearing reflect whether an outer
  // run remains.
  ~RunGuard() {
    e.EndPhase(run, accepted);
    e.runs_.pop_back();
    e.request_.IsPrepearing = !e.runs_.empty();
  }
};

// The engine keeps a reference, so a passed link must outlive it.
TPreviewEngine::TPreviewEngine(TPreviewLink* link) : link_(link ? *link : PreviewLink) {}

template <class Fn>
void TPreviewEngine::Guarded(Fn&& f) {
  try {
    f();
  } catch (...) {
  }
}

void TPreviewEngine::SetViewer(TPreviewFrame frame, TPreviewViewer* viewer) { viewers_[Index(frame)] = viewer; }

TPreviewViewer& TPreviewEngine::Viewer(TPreviewFrame frame) const {
  TPreviewViewer* v = viewers_[Index(frame)];
  // A frame with no viewer gets the member none_, which declines every preview; the cast is needed
  // only because Viewer is const.
  return v ? *v : const_cast<TPreviewViewer&>(none_);
}

const TPreviewedFile& TPreviewEngine::PreviewedFile() const { return runs_.empty() ? request_ : *runs_.back(); }

// Every pump goes through here, and re-entrant requests and ticks run inside it.
void TPreviewEngine::RunPump() {
  try {
    if (Pump) Pump();
    else PumpEvents();
  } catch (...) {
  }
}

// The request record's flag is set too, so CanPreviewAbort on another thread sees any abort
// without touching runs_.
void TPreviewEngine::SetPreviewAbort() {
  request_.CanAbort = true;
  for (TPreviewedFile* r : runs_) r->CanAbort = true;
}

void TPreviewEngine::SetRequestTimer(bool on) {
  requestTimerOn_ = on;
  Guarded([&] {
    if (OnRequestTimerSwitched) OnRequestTimerSwitched(on);
  });
}

void TPreviewEngine::SetProgressTimer(bool on) {
  progressTimerOn_ = on;
  Guarded([&] {
    if (OnProgressTimerSwitched) OnProgressTimerSwitched(on);
  });
}

// ---- Requests --------------------------------------------------------------------------------------------

void TPreviewEngine::PreviewFile(int fileIndex, bool isRecoveryList) {
  SetPreviewAbort();
  request_.FileIndex = fileIndex;
  request_.IsRecoveryList = isRecoveryList;
  SetRequestTimer(true);
}

void TPreviewEngine::RequestTimerTick() {
  try {
    if (request_.IsPrepearing) {
      // A run is still on the call stack below the pump: ask it to stop and try again on the next tick.
      SetPreviewAbort();
      return;
    }
    // A playing player is stopped and the tick returns with the timer still on, so the preview
    // starts on a later tick once the player is quiet.
    TPreviewViewer& player = Viewer(F::pfMultimedia);
    if (player.IsPlaying()) {
      player.StopPlayer();
      RunPump();
      SetPreviewAbort();
      return;
    }
    // The timer goes off and the request's flag is cleared before the run, so the run starts
    // unaborted and only a newer request can stop it.
    SetRequestTimer(false);
    request_.CanAbort = false;
    RunPreview();
  } catch (...) {
  }
}

// Only the first tick of a run changes the status; later ticks just report progress.
void TPreviewEngine::ProgressTimerTick() {
  try {
    ++progressCount_;
    if (OnProgressChanged) OnProgressChanged(progress_);
    if (progressCount_ == 1) {
      if (OnStatusChanged) OnStatusChanged(false);
      if (request_.IsPrepearing) {
        // A slow run: the old content goes now rather than staying beside a progress bar.
        ShowViewerFrame(-1);
        if (OnTypeChanged) OnTypeChanged(TPreviewType::ptClear);
      }
    }
  } catch (...) {
  }
}

bool TPreviewEngine::RunPreview() {
  // The record lives on this frame's stack, so a nested run gets its own buffer and never writes
  // into this one.
  TPreviewedFile run;
  run.FileIndex = request_.FileIndex;
  run.IsRecoveryList = request_.IsRecoveryList;
  run.CanAbort = request_.CanAbort;
  runs_.push_back(&run);
  request_.IsPrepearing = true;
  run.IsPrepearing = true;
  type_ = TPreviewType::ptClear;
  runFetched_ = 0;
  runTruncated_ = false;
  // -1 means no viewer accepted; Dispatch sets it to the accepting frame's index.
  int accepted = -1;
  {
    RunGuard guard{*this, run, accepted};
    try {
      // Returning here still runs the guard, so the pane hears the end even for an invalid index.
      if (link_.IsFileWrongNumber(run.FileIndex)) return false;
      AbortThumbnailByPreview();
      if (OnPreviewStart) OnPreviewStart(run.FileIndex);
      if (OnSetChangeFirstClusterVisible) OnSetChangeFirstClusterVisible(link_.GetFirstClusters(run.FileIndex));
      // OnPreviewStart and the first-cluster event may pump; an abort that arrives meanwhile ends
      // the run before any progress is shown.
      if (run.CanAbort) return false;
      progress_ = 0;
      if (OnProgressChanged) OnProgressChanged(0);
      progressCount_ = 0;
      SetProgressTimer(true);
      Dispatch(run, accepted);
    } catch (...) {
      // The guard still ends the run: the pane always hears the status, the type and the finish.
    }
  }
  return accepted >= 0;
}

bool TPreviewEngine::Dispatch(TPreviewedFile& run, int& accepted) {
  const std::string name = link_.GetFileName(run.FileIndex);
  const std::string ext = PreviewExtension(name);
  // The first viewer in the order that accepts wins; with the hex setting on the order may end in
  // the hex view, which takes any file.
  for (TPreviewCall call : PreviewDispatchOrder(ext, Settings.Preview.Hex)) {
    if (run.CanAbort) return false;
    const CallTarget t = TargetOf(call);
    TPreviewViewer& v = Viewer(t.Frame);
    bool ok = false;
    // The hex record is reset each time the hex call is tried, so windows left from an earlier
    // file are dropped before the hex view asks again.
    if (call == TPreviewCall::pcHex) {
      // The hex view reads its windows later, into its own record for this file.
      hex_.FileIndex = run.FileIndex;
      hex_.IsRecoveryList = run.IsRecoveryList;
      FreeBytes(hex_.Data);
    }
    if (call == TPreviewCall::pcRTF) ok = v.PreviewRTF(name);
    else ok = v.PreviewFile(name, call == TPreviewCall::pcRawImage);
    if (ok) {
      accepted = Index(t.Frame);
      type_ = t.Type;
      return true;
    }
  }
  return false;
}

void TPreviewEngine::EndPhase(TPreviewedFile& run, int accepted) {
  Guarded([&] {
    progress_ = 1;
    progressCount_ = 1;
    // With progressCount_ already 1 the tick never takes its first-tick branch, so the end neither
    // hides the frames nor reports a slow run.
    ProgressTimerTick();  // counts to 2: only the progress of 1 is reported
  });
  RunPump();
  SetProgressTimer(false);
  // The viewers have taken what they need by now; the run's buffer is released before the pane
  // hears the end.
  FreeBytes(run.Data);
  Guarded([&] {
    if (OnStatusChanged) OnStatusChanged(true);
  });
  Guarded([&] {
    // An aborted run shows nothing: a newer run owns the frames. A run that no viewer accepted
    // falls back to the icon viewer, and to no frame when that declines too.
    if (accepted >= 0 && !run.CanAbort) {
      if (OnTypeChanged) OnTypeChanged(type_);
      ShowViewerFrame(accepted);
    } else {
      type_ = TPreviewType::ptClear;
      if (OnTypeChanged) OnTypeChanged(TPreviewType::ptClear);
      if (!run.CanAbort) {
        bool icon = false;
        Guarded([&] { icon = Viewer(F::pfIcon).PreviewFile(std::string(), false); });
        ShowViewerFrame(icon ? Index(F::pfIcon) : -1);
      }
    }
  });
  Guarded([&] {
    // The index reported is the request's, not this run's.
    if (OnPreviewFinish) OnPreviewFinish(request_.FileIndex);
  });
}

void TPreviewEngine::ShowViewerFrame(int frame) {
  TPreviewViewer& contact = Viewer(F::pfContact);
  // This is computed before the loop below, which makes the contact frame visible and would hide
  // the case.
  const bool again = frame == Index(F::pfContact) && !contact.IsVisible();
  for (int i = 0; i < kPreviewFrameCount; ++i)
    Guarded([&] { Viewer(static_cast<TPreviewFrame>(i)).SetVisible(i == frame); });
  // The contact frame lays out its cards only once it is visible, so a contact shown after another kind is
  // previewed once more; the second run finds the frame visible and does not repeat.
  if (again) RunPreview();
}

void TPreviewEngine::ClearPreview() {
  try {
    // The abort and pump let any run on the stack unwind before the viewers are cleared and the
    // records reset.
    SetPreviewAbort();
    RunPump();
    ShowViewerFrame(-1);
    for (F f : {F::pfImage, F::pfMultimedia, F::pfDocument, F::pfSpreadsheet, F::pfPDF, F::pfHtml, F::pfArchive,
                F::pfMail, F::pfContact, F::pfText, F::pfHex})
      Guarded([&] { Viewer(f).ClearPreview(); });
    request_.FileIndex = -1;
    request_.IsRecoveryList = false;
    request_.Truncated = false;
    request_.DataStartingByte = 0;
    FreeBytes(request_.Data);
    hex_ = TPreviewedFile{};
    type_ = TPreviewType::ptClear;
    if (OnTypeChanged) OnTypeChanged(TPreviewType::ptClear);
  } catch (...) {
  }
}

// ---- Fetching --------------------------------------------------------------------------------------------

bool TPreviewEngine::PrefillPreviewedFile(int64_t start, int64_t size, bool forHex) {
  // Hex reads go into the hex view's own record and never count toward the run's totals.
  if (forHex) return FetchFileData(start, size, true, hex_, false);
  // The innermost run's record when a run is in progress, so a nested run's viewer fills its own
  // buffer.
  TPreviewedFile& f = runs_.empty() ? request_ : *runs_.back();
  return FetchFileData(start, size, false, f, !runs_.empty());
}

bool TPreviewEngine::PrefillThumbnailFile(int64_t start, int64_t size, bool forHex) {
  return FetchFileData(start, size, forHex, thumbnail_, false);
}

bool TPreviewEngine::FetchFileData(int64_t start, int64_t size, bool forHex, TPreviewedFile& f, bool countForRun) {
  bool whole = false;
  try {
    f.Truncated = false;
    // A negative start or size, or an index with no file, leaves the record empty.
    if (link_.IsFileWrongNumber(f.FileIndex) || start < 0 || size < 0) {
      FreeBytes(f.Data);
      return false;
    }
    const int64_t fileSize = std::max<int64_t>(link_.GetFileSize(f.FileIndex), 0);
    // 0 or any size past the file's end means the whole file: for a 300000-byte file, size 0 or
    // 500000 becomes 300000.
    if (size == 0 || size > fileSize) size = fileSize;
    f.DataStartingByte = start;
    if (forHex) {
      // One read of at most 128 MiB, not freed first and with no size limit; the result is
      // whatever the accessor returned.
      link_.GetFileData(f.Data, f.FileIndex, start, std::min(size, kMaxHexRead));
      return !f.Data.empty();
    }
    FreeBytes(f.Data);
    const int64_t limit = PreviewSizeLimit(PreviewExtension(link_.GetFileName(f.FileIndex)));
    // The limit check uses the file's size, not the requested range: a small range of an oversized
    // file still comes back Truncated and empty, and the call still returns true.
    if (limit > 0 && link_.GetFileSize(f.FileIndex) > limit) {
      f.Truncated = true;
    } else {
      // What the file holds from `start` on: a fetch that reaches the file's end is whole.
      const int64_t expected = std::min(size, std::max<int64_t>(fileSize - start, 0));
      // Types without a limit (video) are still never fetched beyond what memory can hold: a size read from
      // a damaged disk must not make the buffer grow until the process dies.
      if (!SafeSetLengthAllowed(expected, 1)) return false;
      std::vector<uint8_t> chunk;
      while (true) {
        const int64_t have = static_cast<int64_t>(f.Data.size());
        // For 300000 bytes from 0 the reads ask for 131072, 131072 and 37856 bytes; after the
        // third, 300000 ≥ min(size, expected) ends the loop as whole.
        const int64_t n = std::min(kChunkSize, size - have);
        if (n <= 0 || have >= expected) {
          whole = true;
          break;
        }
        link_.GetFileData(chunk, f.FileIndex, start + have, n);
        if (chunk.empty()) break;
        int64_t got = std::min<int64_t>(static_cast<int64_t>(chunk.size()), n);
        const int64_t nowSize = link_.GetFileSize(f.FileIndex);
        // The size is read again after each chunk, so bytes past a shrinking file's new end are
        // dropped, and a read that then yields nothing stops the fetch.
        if (start + have + got > nowSize) got = nowSize - start - have;
        if (got < 1) break;
        f.Data.insert(f.Data.end(), chunk.begin(), chunk.begin() + got);
        RunPump();
        // Progress is the share of the requested size held so far; the progress timer reports it.
        progress_ = size > 0 ? static_cast<double>(f.Data.size()) / static_cast<double>(size) : 1.0;
        if (f.CanAbort) break;
        if (static_cast<int64_t>(f.Data.size()) >= std::min(size, expected)) {
          whole = true;
          break;
        }
      }
      // A fetch that stopped short (a read error, the file shrinking, an abort) hands nothing over: a viewer
      // would take the part for the whole file.
      if (!whole) FreeBytes(f.Data);
    }
  } catch (...) {
    FreeBytes(f.Data);
  }
  if (countForRun) {
    // The largest buffer any fetch of this run handed over, and whether any of them was over the
    // limit.
    runFetched_ = std::max<int64_t>(runFetched_, static_cast<int64_t>(f.Data.size()));
    runTruncated_ = runTruncated_ || f.Truncated;
  }
  return f.Truncated || !f.Data.empty();
}

// ---- Keys, focus and forwarders --------------------------------------------------------------------------

bool TPreviewEngine::IsShowedViewerFocused() const {
  switch (type_) {
    // In full screen the multimedia viewer counts as focused whatever the video panel says.
    case TPreviewType::ptMultimedia: return IsFullScreen || Viewer(F::pfMultimedia).VideoPanelFocused();
    case TPreviewType::ptDocument: return Viewer(F::pfDocument).IsFocused();
    case TPreviewType::ptArchive: return Viewer(F::pfArchive).IsFocused();
    case TPreviewType::ptMail: return Viewer(F::pfMail).IsFocused();
    case TPreviewType::ptContact: return Viewer(F::pfContact).IsFocused();
    case TPreviewType::ptText: return Viewer(F::pfText).IsFocused();
    default: return false;
  }
}

void TPreviewEngine::AppMessage(TPreviewKey& key, bool& handled) {
  try {
    if (!key.KeyDown || !IsShowedViewerFocused()) return;
    // These three key codes are marked handled before the shown viewer sees the key, so the main
    // window never acts on them while a viewer has focus; the viewer may still change handled.
    if (key.VirtualKey == 8 || key.VirtualKey == 13 || key.VirtualKey == 65) handled = true;
    switch (type_) {
      case TPreviewType::ptMultimedia: Viewer(F::pfMultimedia).AppMessage(key, handled); break;
      case TPreviewType::ptDocument: Viewer(F::pfDocument).AppMessage(key, handled); break;
      case TPreviewType::ptArchive: Viewer(F::pfArchive).AppMessage(key, handled); break;
      case TPreviewType::ptMail: Viewer(F::pfMail).AppMessage(key, handled); break;
      case TPreviewType::ptContact: Viewer(F::pfContact).AppMessage(key, handled); break;
      case TPreviewType::ptText: Viewer(F::pfText).AppMessage(key, handled); break;
      default: break;
    }
  } catch (...) {
  }
}

void TPreviewEngine::SetFocusToShowed() {
  Guarded([&] {
    switch (type_) {
      case TPreviewType::ptMultimedia: Viewer(F::pfMultimedia).SetFocusToShowed(); break;
      case TPreviewType::ptDocument: Viewer(F::pfDocument).SetFocusToShowed(); break;
      case TPreviewType::ptSpreadsheet: Viewer(F::pfSpreadsheet).SetFocusToShowed(); break;
      case TPreviewType::ptPDF: Viewer(F::pfPDF).SetFocusToShowed(); break;
      case TPreviewType::ptHtml: Viewer(F::pfHtml).SetFocusToShowed(); break;
      case TPreviewType::ptArchive: Viewer(F::pfArchive).SetFocusToShowed(); break;
      case TPreviewType::ptText: Viewer(F::pfText).SetFocusToShowed(); break;
      default: break;
    }
  });
}

void TPreviewEngine::BeforeFullScreen() {
  Guarded([&] {
    if (type_ == TPreviewType::ptMultimedia) Viewer(F::pfMultimedia).BeforeFullScreen();
  });
}

void TPreviewEngine::ImageRotateLeft() { Guarded([&] { Viewer(F::pfImage).RotateLeft(); }); }
void TPreviewEngine::ImageRotate180() { Guarded([&] { Viewer(F::pfImage).Rotate180(); }); }
void TPreviewEngine::ImageRotateRight() { Guarded([&] { Viewer(F::pfImage).RotateRight(); }); }
void TPreviewEngine::MultimediaPlay() { Guarded([&] { Viewer(F::pfMultimedia).Play(); }); }
void TPreviewEngine::MultimediaStop() { Guarded([&] { Viewer(F::pfMultimedia).Stop(); }); }
void TPreviewEngine::MultimediaRew() { Guarded([&] { Viewer(F::pfMultimedia).Rew(); }); }
void TPreviewEngine::MultimediaFwd() { Guarded([&] { Viewer(F::pfMultimedia).Fwd(); }); }
void TPreviewEngine::MultimediaShowVolume(int x) { Guarded([&] { Viewer(F::pfMultimedia).ShowVolume(x); }); }
bool TPreviewEngine::PDFCanShowMenuButtons() {
  bool r = false;
  Guarded([&] { r = Viewer(F::pfPDF).CanShowMenuButtons(); });
  return r;
}
int TPreviewEngine::PDFGetCurrentPage() {
  int r = 0;
  Guarded([&] { r = Viewer(F::pfPDF).GetCurrentPage(); });
  return r;
}
void TPreviewEngine::PDFGoPage(int page) { Guarded([&] { Viewer(F::pfPDF).GoPage(page); }); }
void TPreviewEngine::PDFGoFirstPage() { Guarded([&] { Viewer(F::pfPDF).GoFirstPage(); }); }
void TPreviewEngine::PDFGoPrevPage() { Guarded([&] { Viewer(F::pfPDF).GoPrevPage(); }); }
void TPreviewEngine::PDFGoNextPage() { Guarded([&] { Viewer(F::pfPDF).GoNextPage(); }); }
void TPreviewEngine::PDFGoLastPage() { Guarded([&] { Viewer(F::pfPDF).GoLastPage(); }); }
double TPreviewEngine::PDFGetCurrentZoom() {
  // 1 is the zoom reported when the PDF viewer fails.
  double r = 1;
  try {
    r = Viewer(F::pfPDF).GetCurrentZoom();
  } catch (...) {
    r = 1;
  }
  return r;
}
void TPreviewEngine::PDFSetZoom(double zoom) { Guarded([&] { Viewer(F::pfPDF).SetZoom(zoom); }); }
void TPreviewEngine::PDFZoomOut() { Guarded([&] { Viewer(F::pfPDF).ZoomOut(); }); }
void TPreviewEngine::PDFZoomIn() { Guarded([&] { Viewer(F::pfPDF).ZoomIn(); }); }
void TPreviewEngine::PDFZoomFitWidth() { Guarded([&] { Viewer(F::pfPDF).ZoomFitWidth(); }); }
void TPreviewEngine::PDFZoomFitPage() { Guarded([&] { Viewer(F::pfPDF).ZoomFitPage(); }); }
bool TPreviewEngine::ArchiveCanShowMenuButtons() {
  bool r = false;
  Guarded([&] { r = Viewer(F::pfArchive).CanShowMenuButtons(); });
  return r;
}
void TPreviewEngine::ArchiveChangeViewStyle(int style) { Guarded([&] { Viewer(F::pfArchive).ChangeViewStyle(style); }); }
void TPreviewEngine::ArchiveSetNextViewStyle() { Guarded([&] { Viewer(F::pfArchive).SetNextViewStyle(); }); }
void TPreviewEngine::MailSaveAttach() { Guarded([&] { Viewer(F::pfMail).SaveAttach(); }); }
void TPreviewEngine::MailSaveAllAttach() { Guarded([&] { Viewer(F::pfMail).SaveAllAttach(); }); }
void TPreviewEngine::ContactSetHeadersHeight(int height) { Guarded([&] { Viewer(F::pfContact).SetHeadersHeight(height); }); }
int TPreviewEngine::ContactGetHeadersHeight() {
  int r = 0;
  Guarded([&] { r = Viewer(F::pfContact).GetHeadersHeight(); });
  return r;
}

// ---- Thumbnails and types --------------------------------------------------------------------------------

void TPreviewEngine::AbortThumbnail() {
  thumbnail_.CanAbort = true;
  RunPump();
}

void TPreviewEngine::AbortThumbnailByPreview() {
  AbortThumbnail();
  // The flag tells the thumbnail side that a preview, not the user, stopped it.
  ThumbnailAbortedByPreview = true;
}

std::string TPreviewEngine::GetFileType(const std::string& fileName, bool isFolder) {
  try {
    // Folders get a fixed engine caption; files get their type from the file-type lookup.
    return isFolder ? EngineText("e_General", 6) : Files.GetType(fileName);
  } catch (...) {
    return {};
  }
}
