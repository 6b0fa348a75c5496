/*
 * Keeps pictures of one fixed size. Add turns every picture into premultiplied ARGB of the list's
 * size, so Image and Draw hand pictures out and paint them without further size checks.
 */
#include "foundation/ui/image_list.h"


QImage CentredOn(const QImage& picture, int width, int height) {
  QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  if (picture.isNull()) return out;
  QPainter p(&out);
  // A picture larger than the target gets a negative offset and is cropped evenly.
  p.drawImage((width - picture.width()) / 2, (height - picture.height()) / 2, picture);
  return out;
}

int TImageList::Add(const QImage& picture) {
  if (picture.width() == width_ && picture.height() == height_)
    images_.push_back(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  else
    images_.push_back(CentredOn(picture, width_, height_));
  return Count() - 1;
}

QImage TImageList::Image(int index) const {
  if (index < 0 || index >= Count()) return QImage();
  return images_[static_cast<size_t>(index)];
}

void TImageList::Draw(QPainter& painter, int x, int y, int index, bool enabled) const {
  if (index < 0 || index >= Count()) return;
  if (enabled) {
    painter.drawImage(x, y, images_[static_cast<size_t>(index)]);
    return;
  }
  const qreal opacity = painter.opacity();
  // Fades by scaling the painter's current opacity, then restores it.
  painter.setOpacity(opacity * 0.45);
  painter.drawImage(x, y, images_[static_cast<size_t>(index)]);
  painter.setOpacity(opacity);
}

void TImageList::Assign(const TImageList& other) {
  // Guards against self-assignment, since clearing first would empty the source.
  if (&other == this) return;
  images_.clear();
  images_.reserve(other.images_.size());
  for (const QImage& image : other.images_) Add(image);
}

