/*
 * Holds the picture side of thumbnails. It works out a picture's stored size, shrinks it with an
 * averaging box filter and encodes it as JPEG bytes for a thumbnail record. It also draws the
 * placeholder for a password-protected file. ThumbnailPicture joins the sizing and the resampling,
 * and StoreThumbnailJpeg encodes its result. DrawProtectedThumbnail layers PasswordLockPicture and
 * a provided type icon over the background.
 */
#include "ui/preview/thumbs/thumbnail_image.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "foundation/ui/system_icons.h"

QSize ThumbnailStoredSize(int width, int height, int maxWidth, int maxHeight) {
  if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0) return {};
  if (width <= maxWidth && height <= maxHeight) return {width, height};
  int w = 0, h = 0;
  // The side that overflows more is fitted. Example: 1000 x 800 into 114 x 114 compares 8.77 with
  // 7.02, giving 114 x (800 * 114 / 1000) = 114 x 91.
  if (static_cast<double>(width) / maxWidth > static_cast<double>(height) / maxHeight) {
    w = maxWidth;
    // The 64-bit product keeps height * maxWidth from overflowing int for very large pictures.
    h = static_cast<int>(static_cast<int64_t>(height) * maxWidth / width);
  } else {
    w = static_cast<int>(static_cast<int64_t>(width) * maxHeight / height);
    h = maxHeight;
  }
  // A picture far wider than high (or the reverse) would otherwise be stored with no rows at all.
  return {std::clamp(w, 1, maxWidth), std::clamp(h, 1, maxHeight)};
}

QImage BoxResample(const QImage& source, int width, int height) {
  if (source.isNull() || width <= 0 || height <= 0) return {};
  // RGB32 gives every pixel one QRgb word, which the scan-line loops below read directly.
  const QImage src = source.convertToFormat(QImage::Format_RGB32);
  QImage out(width, height, QImage::Format_RGB32);
  const int sw = src.width(), sh = src.height();
  // Source index range [first, last) of the pixels whose centres fall inside target pixel i.
  auto range = [](int i, int targetSize, int sourceSize, int& first, int& last) {
    const double scale = static_cast<double>(sourceSize) / targetSize;
    const double from = i * scale, to = (i + 1) * scale;
    // Example: 10 source pixels into 3 (scale 3.33) give the ranges [0, 3), [3, 7) and [7, 10), so
    // every source pixel is counted exactly once.
    first = std::max(0, static_cast<int>(std::ceil(from - 0.5)));
    last = std::min(sourceSize, static_cast<int>(std::ceil(to - 0.5)));
    // When upscaling, a target pixel can contain no source centre. For example, 2 into 5 gives the
    // empty range [0, 0) for i = 0, so the nearest source pixel is used and n is never zero.
    if (last <= first) {
      first = std::clamp(static_cast<int>((i + 0.5) * scale), 0, sourceSize - 1);
      last = first + 1;
    }
  };
  std::vector<int> x0(static_cast<size_t>(width)), x1(static_cast<size_t>(width));
  // Column ranges are the same on every row, so they are computed once.
  for (int x = 0; x < width; ++x) range(x, width, sw, x0[static_cast<size_t>(x)], x1[static_cast<size_t>(x)]);
  for (int y = 0; y < height; ++y) {
    int y0 = 0, y1 = 0;
    range(y, height, sh, y0, y1);
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < width; ++x) {
      uint64_t r = 0, g = 0, b = 0, n = 0;
      for (int sy = y0; sy < y1; ++sy) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(sy));
        for (int sx = x0[static_cast<size_t>(x)]; sx < x1[static_cast<size_t>(x)]; ++sx) {
          r += static_cast<uint64_t>(qRed(line[sx]));
          g += static_cast<uint64_t>(qGreen(line[sx]));
          b += static_cast<uint64_t>(qBlue(line[sx]));
          ++n;
        }
      }
      // Adding n / 2 before dividing rounds each channel average to the nearest integer instead of
      // truncating it.
      dst[x] = qRgb(static_cast<int>((r + n / 2) / n), static_cast<int>((g + n / 2) / n),
                    static_cast<int>((b + n / 2) / n));
    }
  }
  return out;
}

QImage ThumbnailPicture(const QImage& bitmap, int maxWidth, int maxHeight) {
  if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0) return {};
  QImage picture = bitmap.convertToFormat(QImage::Format_RGB32);
  // Only oversized pictures are resampled; a picture that fits is stored at its own size, never
  // enlarged.
  if (picture.width() > maxWidth || picture.height() > maxHeight) {
    const QSize size = ThumbnailStoredSize(picture.width(), picture.height(), maxWidth, maxHeight);
    QImage scaled = BoxResample(picture, size.width(), size.height());
    if (!scaled.isNull()) picture = scaled;  // a failed resampling keeps the picture, cropped below
  }
  if (picture.width() > maxWidth || picture.height() > maxHeight)
    picture = picture.copy(0, 0, std::min(picture.width(), maxWidth), std::min(picture.height(), maxHeight));
  return picture;
}

bool StoreThumbnailJpeg(const QImage& bitmap, std::vector<uint8_t>& image, int maxWidth, int maxHeight,
                        int quality) {
  try {
    const QImage picture = ThumbnailPicture(bitmap, maxWidth, maxHeight);
    if (picture.isNull()) return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(picture) || bytes.isEmpty()) return false;
    // The output vector is replaced only after a successful encode.
    image.assign(bytes.begin(), bytes.end());
    return true;
  } catch (...) {
    return false;
  }
}

QImage SharedFileIcon48(const std::string& fileName) {
  try {
    if (QGuiApplication::instance() == nullptr) return {};
    // The shared icon lists are created on demand before the 48-pixel list is read.
    CreateSharedIcons();
    return frGeneral().ilFiles48.Image(SystemIcons().GetFileIcon(fileName, false));
  } catch (...) {
    return {};
  }
}

QImage PasswordLockPicture() {
  // A transparent ARGB canvas, so only the drawn lock covers the background it is painted on.
  QImage lock(48, 48, QImage::Format_ARGB32_Premultiplied);
  lock.fill(Qt::transparent);
  QPainter p(&lock);
  p.setRenderHint(QPainter::Antialiasing);
  // The shackle, then the body over its feet.
  p.setPen(QPen(QColor(112, 112, 112), 5));
  p.setBrush(Qt::NoBrush);
  QPainterPath shackle;
  shackle.moveTo(14, 24);
  shackle.lineTo(14, 15);
  shackle.arcTo(14, 4, 20, 22, 180, -180);
  shackle.lineTo(34, 24);
  p.drawPath(shackle);
  p.setPen(QPen(QColor(150, 104, 18), 1));
  p.setBrush(QColor(222, 170, 40));
  p.drawRoundedRect(QRectF(7.5, 21.5, 33, 25), 3, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(90, 62, 10));
  p.drawEllipse(QRectF(21, 28, 6, 6));
  p.drawRect(QRectF(22.5, 32, 3, 8));
  return lock;
}

void Draw48Icon(const std::string& fileName, int left, int top, QImage& dest, const TIcon48Provider& icons) {
  try {
    // No provider or a null icon leaves dest unchanged.
    if (dest.isNull() || !icons) return;
    const QImage icon = icons(fileName);
    if (icon.isNull()) return;
    QPainter p(&dest);
    p.drawImage(left, top, icon);
  } catch (...) {
  }
}

void DrawProtectedThumbnail(const std::string& fileName, int width, int height, const QColor& background,
                            QImage& dest, const TIcon48Provider& icons) {
  try {
    // Sides are at least one pixel, so the image is never null.
    dest = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    dest.fill(background);
    {
      QPainter p(&dest);
      p.drawImage(60, 60, PasswordLockPicture());
    }
    // At 114 x 114 the icon spans 33 to 81 on each axis, over the lock that starts at 60.
    Draw48Icon(fileName, (width - 48) / 2, (height - 48) / 2, dest, icons);
  } catch (...) {
  }
}
