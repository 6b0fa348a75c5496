#pragma once
// The chain's text row: the text thumbnail of any file whose first 4096 bytes are text (the chain's last
// resort) and of "rtf" files, and the text details of both. The text is decoded and judged as the text
// viewer does; an RTF thumbnail needs the file to start with "{\rtf" when it has five bytes or more.
#include "ui/preview/thumbs/thumbnail_viewer.h"

class TPreviewEngine;
class TPreviewLink;
class TPreviewThumbnails;

class TTextThumbnailViewer : public TThumbnailViewer {
 public:
  TTextThumbnailViewer(TPreviewEngine& engine, TPreviewThumbnails& thumbnails, TPreviewLink& link)
      : engine_(engine), thumbnails_(thumbnails), link_(link) {}
  bool GetThumbnailText(const TThumbnailRequest& request, TThumbnailAnswer& answer) override;
  bool GetThumbnailRTF(const TThumbnailRequest& request, TThumbnailAnswer& answer) override;

 private:
  bool Answer(const std::u16string& text, const TThumbnailRequest& request, TThumbnailAnswer& answer);

  TPreviewEngine& engine_;
  TPreviewThumbnails& thumbnails_;
  TPreviewLink& link_;
};
