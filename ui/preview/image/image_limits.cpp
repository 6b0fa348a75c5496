#include "ui/preview/image/image_limits.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

bool ImageSizeAllowed(const QSize& size) {
  return size.width() > 0 && size.height() > 0 &&
         static_cast<int64_t>(size.width()) * size.height() <= kImageMaxPixels;
}

namespace {

// The reduced size a JPEG decoder gives directly that still covers `full` fitted into `box`; `full` when
// no reduction does.
QSize ReducedJpegSize(const QSize& full, const QSize& box) {
  const QSize target = full.width() <= box.width() && full.height() <= box.height()
                           ? full
                           : full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  QSize best = full;
  for (int d : {2, 4, 8}) {
    const QSize s((full.width() + d - 1) / d, (full.height() + d - 1) / d);
    if (s.width() >= target.width() && s.height() >= target.height()) best = s;
  }
  return best;
}

}  // namespace

QImage ReadImageAs(const QByteArray& bytes, const char* format, QSize* declared, const QSize& thumbBox) {
  if (declared) *declared = QSize();
  QByteArray data = bytes;  // shares the bytes; QBuffer wants a non-const array
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader::setAllocationLimit(kImageAllocationLimitMiB);
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  reader.setAutoDetectImageFormat(false);
  if (!reader.canRead()) return {};
  const QSize size = reader.size();
  if (declared) *declared = size;
  // A reader that cannot tell the size before decoding (none of ours) would allocate unchecked: refuse.
  if (!size.isValid() || !ImageSizeAllowed(size)) return {};
  if (thumbBox.isValid() && !thumbBox.isEmpty() && qstrcmp(format, "jpeg") == 0) {
    const QSize reduced = ReducedJpegSize(size, thumbBox);
    if (reduced != size) reader.setScaledSize(reduced);
  }
  QImage picture = reader.read();
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return {};
  return picture;
}

QImage OnWhite(const QImage& picture) {
  QImage opaque(picture.size(), QImage::Format_RGB32);
  if (opaque.isNull()) return {};
  opaque.fill(Qt::white);
  QPainter p(&opaque);
  p.drawImage(0, 0, picture);
  p.end();
  return opaque;
}
