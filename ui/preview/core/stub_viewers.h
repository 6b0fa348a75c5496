#pragma once
// Stand-ins for the viewer frames that are not built yet. Each declines without reading the file; the hex
// view accepts every file as the real one does (it reads its windows later), and the icon view accepts a
// file that has a type icon. Tests that need a viewer's fetch script one (tests/ui/preview/fake_preview.h).
#include <array>
#include <memory>

#include "ui/preview/core/preview_engine.h"

class TStubViewer : public TPreviewViewer {
 public:
  TStubViewer(TPreviewEngine& engine, TPreviewLink& link, TPreviewFrame frame)
      : engine_(engine), link_(link), frame_(frame) {}
  bool PreviewFile(const std::string& fileName, bool isRaw) override;
  bool PreviewRTF(const std::string& fileName) override;

 private:
  TPreviewEngine& engine_;
  TPreviewLink& link_;
  TPreviewFrame frame_;
};

// One stand-in per frame, installed into the engine; they live as long as this object.
class TStubViewers {
 public:
  TStubViewers(TPreviewEngine& engine, TPreviewLink& link);
  // Installs the stand-in of `frame` again (after a test or a real viewer replaced it).
  void Install(TPreviewFrame frame);

 private:
  TPreviewEngine& engine_;
  std::array<std::unique_ptr<TStubViewer>, kPreviewFrameCount> viewers_;
};
