/*
 * Turns the found file's bytes, fetched into the engine's thumbnail record, into a thumbnail
 * picture and image details. It declines RAW files, oversized pictures and aborted runs. The
 * header is read first for the size, which gates the pixel cap and lets a large JPEG be decoded at
 * a reduced scale. The decoded picture is flattened onto white.
 */
#include "ui/preview/thumbs/image_thumbnail.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include "ui/preview/core/preview_engine.h"
#include "ui/preview/thumbs/preview_thumbnails.h"

namespace {

// The reduced size a JPEG decoder can give directly (1/2, 1/4 or 1/8 of each side, rounded up) that still
// covers the thumbnail; the full size when no reduction does.
QSize ReducedJpegSize(const QSize& full, int maxWidth, int maxHeight) {
  // Example: a 1000 x 800 JPEG for 114 x 114 has the target 114 x 91. Halves (500 x 400), quarters
  // (250 x 200) and eighths (125 x 100) all cover it, and the loop keeps the last and smallest,
  // 125 x 100.
  const QSize target = ThumbnailStoredSize(full.width(), full.height(), maxWidth, maxHeight);
  QSize best = full;
  for (int denominator : {2, 4, 8}) {
    const QSize s((full.width() + denominator - 1) / denominator, (full.height() + denominator - 1) / denominator);
    if (s.width() >= target.width() && s.height() >= target.height()) best = s;
  }
  return best;
}

}  // namespace

bool TImageThumbnailViewer::GetThumbnail(const TThumbnailRequest& request, TThumbnailAnswer& answer) {
  try {
    if (engine_.CanThumbnailAbort()) return false;
    if (request.IsRaw) return false;  // camera RAW needs the RAW decoder
    if (!engine_.PrefillThumbnailFile(0, 0, false)) return false;
    const std::vector<uint8_t>& data = engine_.ThumbnailFile().Data;
    if (data.empty()) return false;  // over the size limit of its type
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    // Checked again after the copy, so an abort raised in the meantime stops the run before
    // decoding.
    if (engine_.CanThumbnailAbort()) return false;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader::setAllocationLimit(kAllocationLimitMiB);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize full = reader.size();
    // Only the header has been read at this point. An unreadable header skips the cap and leaves
    // read() to fail.
    if (full.isValid() && static_cast<int64_t>(full.width()) * full.height() > kMaxPixels) return false;
    const bool wantPicture = (request.ReceiveType & rtContent) != 0;
    // A details-only run passes 0 x 0, so the thumbnail side still bounds the reduced decode.
    const int maxWidth = request.Width > 0 ? request.Width : kThumbnailSide;
    const int maxHeight = request.Height > 0 ? request.Height : kThumbnailSide;
    if (full.isValid() && !full.isEmpty() && reader.format() == "jpeg") {
      const QSize reduced = ReducedJpegSize(full, maxWidth, maxHeight);
      if (reduced != full) reader.setScaledSize(reduced);
    }
    QImage picture = reader.read();
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return false;
    // Transparent parts show on white, as the preview shows them.
    QImage opaque(picture.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
      QPainter p(&opaque);
      p.drawImage(0, 0, picture);
    }
    // Details report the header's full size, not the size of the reduced decode.
    const QSize reported = full.isValid() && !full.isEmpty() ? full : picture.size();
    if (request.ReceiveType & rtDetails) answer.Details = thumbnails_.GetImageDetails(reported.width(), reported.height());
    if (wantPicture) answer.DestBMP = std::move(opaque);
    return true;
  } catch (...) {
    return false;
  }
}
