#include "ui/preview/core/stub_viewers.h"

#include "ui/preview/core/preview_link.h"

namespace {
// The plain-text route looks at a sample of this many bytes, the RTF route at up to this many.
constexpr int64_t kTextSample = 4096;
constexpr int64_t kRtfBytes = 524288;
}  // namespace

bool TStubViewer::PreviewFile(const std::string&, bool) {
  using F = TPreviewFrame;
  switch (frame_) {
    case F::pfIcon: return link_.GetFileIconIndex(engine_.PreviewedFile().FileIndex) >= 0;
    case F::pfHex: return true;
    case F::pfText:
      if (!engine_.CanPreviewAbort()) engine_.PrefillPreviewedFile(0, kTextSample, false);
      return false;
    case F::pfImage:
    case F::pfDocument:
    case F::pfSpreadsheet:
    case F::pfHtml:
    case F::pfArchive:
    case F::pfMail:
    case F::pfContact:
      if (!engine_.CanPreviewAbort()) engine_.PrefillPreviewedFile(0, 0, false);
      return false;
    default:  // multimedia, PDF and executables read through the accessor themselves
      return false;
  }
}

bool TStubViewer::PreviewRTF(const std::string&) {
  if (!engine_.CanPreviewAbort()) engine_.PrefillPreviewedFile(0, kRtfBytes, false);
  return false;
}

TStubViewers::TStubViewers(TPreviewEngine& engine, TPreviewLink& link) : engine_(engine) {
  for (int i = 0; i < kPreviewFrameCount; ++i) {
    viewers_[i] = std::make_unique<TStubViewer>(engine, link, static_cast<TPreviewFrame>(i));
    engine.SetViewer(static_cast<TPreviewFrame>(i), viewers_[i].get());
  }
}

void TStubViewers::Install(TPreviewFrame frame) {
  engine_.SetViewer(frame, viewers_[static_cast<size_t>(frame)].get());
}
