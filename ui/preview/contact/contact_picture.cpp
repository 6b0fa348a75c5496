/*
 * Turns a contact's embedded picture bytes into an image, and paints a default silhouette tile for
 * when there is none.
 */
#include "ui/preview/contact/contact_picture.h"

#include <QByteArray>
#include <QPainter>
#include <QPainterPath>

#include "ui/preview/contact/contact_reader.h"
#include "ui/preview/image/image_limits.h"

QImage ContactPicture(const TContactInfo& info) {
  try {
    const std::string& bytes = info.sPictureValue;
    size_t b = 0;
    while (b < bytes.size() && static_cast<unsigned char>(bytes[b]) <= ' ') ++b;
    if (b == bytes.size() || bytes.size() > contact::kMaxPictureBytes) return {};
    QImage picture = ReadImageAs(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), "jpeg");
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return {};
    return picture;
  } catch (...) {
    return {};
  }
}

QImage DefaultContactPicture(int size) {
  // Sizes outside 1 to 4096 give a null image. With size 100, the head is the circle at (33, 16)
  // with diameter 34, and the shoulders curve from (14, 100) up to height 55 in the middle and
  // back down to (86, 100).
  if (size <= 0 || size > 4096) return {};
  QImage tile(size, size, QImage::Format_RGB32);
  tile.fill(QColor(236, 239, 243));
  QPainter p(&tile);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(160, 170, 184));
  const double s = size;
  p.drawEllipse(QRectF(s * 0.33, s * 0.16, s * 0.34, s * 0.34));
  QPainterPath shoulders;
  shoulders.moveTo(s * 0.14, s);
  shoulders.cubicTo(s * 0.14, s * 0.62, s * 0.30, s * 0.55, s * 0.50, s * 0.55);
  shoulders.cubicTo(s * 0.70, s * 0.55, s * 0.86, s * 0.62, s * 0.86, s);
  shoulders.closeSubpath();
  p.drawPath(shoulders);
  p.end();
  return tile;
}
