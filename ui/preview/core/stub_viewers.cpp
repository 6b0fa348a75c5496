#include "ui/preview/core/stub_viewers.h"

#include "ui/preview/core/preview_link.h"

bool TStubViewer::PreviewFile(const std::string&, bool) {
  // A stand-in has nothing to look at the bytes with, so it fetches none: a fetch would read the file up to
  // the limit of its type (512 MiB for a file without an extension) only to decline it.
  switch (frame_) {
    case TPreviewFrame::pfIcon: return link_.GetFileIconIndex(engine_.PreviewedFile().FileIndex) >= 0;
    case TPreviewFrame::pfHex: return true;
    default: return false;
  }
}

bool TStubViewer::PreviewRTF(const std::string&) { return false; }

TStubViewers::TStubViewers(TPreviewEngine& engine, TPreviewLink& link) : engine_(engine) {
  for (int i = 0; i < kPreviewFrameCount; ++i) {
    viewers_[i] = std::make_unique<TStubViewer>(engine, link, static_cast<TPreviewFrame>(i));
    engine.SetViewer(static_cast<TPreviewFrame>(i), viewers_[i].get());
  }
}

void TStubViewers::Install(TPreviewFrame frame) {
  engine_.SetViewer(frame, viewers_[static_cast<size_t>(frame)].get());
}
