#pragma once
// The chain's image row until the image viewer lands: pictures decoded by Qt's image readers (JPEG, PNG,
// GIF, BMP, TIFF and whatever plugins are installed), chosen by content. Camera RAW photos are declined.
// Decoding runs under an allocation limit and a pixel cap, and a JPEG is decoded at a reduced scale when
// it is far larger than the thumbnail.
#include "ui/preview/thumbs/thumbnail_viewer.h"

class TPreviewEngine;
class TPreviewThumbnails;

class TImageThumbnailViewer : public TThumbnailViewer {
 public:
  // The most pixels a picture may declare; larger ones are refused before anything is allocated.
  static constexpr int64_t kMaxPixels = 64LL * 1024 * 1024;
  // Qt's allocation limit for one decode, in MiB.
  static constexpr int kAllocationLimitMiB = 256;

  TImageThumbnailViewer(TPreviewEngine& engine, TPreviewThumbnails& thumbnails)
      : engine_(engine), thumbnails_(thumbnails) {}
  bool GetThumbnail(const TThumbnailRequest& request, TThumbnailAnswer& answer) override;

 private:
  TPreviewEngine& engine_;
  TPreviewThumbnails& thumbnails_;
};
