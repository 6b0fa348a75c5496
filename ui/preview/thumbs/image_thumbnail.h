#pragma once
// The chain's image row: the image viewer's own decoding (by extension, RAW through LibRaw over a virtual
// file) under its allocation limit and pixel cap, a JPEG decoded at a reduced scale when it is far larger
// than the thumbnail.
#include "ui/preview/image/image_decode.h"
#include "ui/preview/image/image_limits.h"
#include "ui/preview/thumbs/preview_thumbnails.h"

class TImageThumbnailViewer : public TImageThumbnailer {
 public:
  static constexpr int64_t kMaxPixels = kImageMaxPixels;
  static constexpr int kAllocationLimitMiB = kImageAllocationLimitMiB;

  TImageThumbnailViewer(TPreviewEngine& engine, TPreviewThumbnails& thumbnails)
      : TImageThumbnailer(engine, [&thumbnails](int w, int h) { return thumbnails.GetImageDetails(w, h); }) {}
};
