/*
 * Pixel-level helpers over QImage, QPainter and a few widgets: rounding, colour darkening,
 * rotation, cover-fitting, shaded backdrops, thumbnail shadows and usage bars. Scaled sizes and
 * percentages go through RoundHalfEven. Shading goes through DarkenColor, which subtracts a fixed
 * amount from each channel. No function keeps state; each paints through a painter it is given or
 * replaces the image or label it is passed.
 */
#include "foundation/ui/drawing.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QTransform>
#include <algorithm>
#include <cmath>

int RoundHalfEven(double value) {
  if (!std::isfinite(value)) return 0;
  const double r = std::nearbyint(value);  // the default rounding mode sends halves to even
  if (r > 2147483647.0) return 2147483647;
  if (r < -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(r);
}

// The step is an absolute amount, not a ratio: percent 50 gives step 128, so red 200 becomes 72
// and red 100 becomes 0; percent 4 gives round(10.24) = 10.
QColor DarkenColor(const QColor& colour, double percent) {
  if (!std::isfinite(percent)) percent = 0;
  percent = std::clamp(percent, -100.0, 100.0);
  const int step = RoundHalfEven(percent * 256.0 / 100.0);
  auto channel = [step](int v) { return std::clamp(v - step, 0, 255); };
  return QColor(channel(colour.red()), channel(colour.green()), channel(colour.blue()));
}

void RotateBitmap(QImage& bitmap, float angle, bool resize, std::optional<QColor> background) {
  if (bitmap.isNull()) return;
  const float radians = angle * static_cast<float>(M_PI) / 180.0f;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  const int w = bitmap.width();
  const int h = bitmap.height();
  int nw = w;
  int nh = h;
  if (resize) {
    nw = RoundHalfEven(w * std::fabs(c) + h * std::fabs(s));
    nh = RoundHalfEven(w * std::fabs(s) + h * std::fabs(c));
  }
  if (nw < 1 || nh < 1) return;
  // These offsets centre the rotated rectangle in the new size. For 90 degrees on a 4 x 2 image, c
  // is about 0 and s is 1, so nw = 2, nh = 4, x0 = 2 and y0 = 0, and the corners land at (2,0),
  // (2,4) and (0,0).
  const double x0 = (nw - w * c + h * s) / 2.0;
  const double y0 = (nh - w * s - h * c) / 2.0;
  // Corners of the parallelogram the source rectangle maps onto, each rounded.
  const double tlx = RoundHalfEven(x0), tly = RoundHalfEven(y0);
  // Rounding keeps quarter turns exact, since the float cosine of 90 degrees is tiny but not zero
  // and would otherwise leave fractional offsets.
  const double trx = RoundHalfEven(x0 + w * c), tr_y = RoundHalfEven(y0 + w * s);
  const double blx = RoundHalfEven(x0 - h * s), bly = RoundHalfEven(y0 + h * c);
  QImage out(nw, nh, QImage::Format_ARGB32_Premultiplied);
  out.fill(background ? *background : QColor(Qt::transparent));
  QPainter p(&out);
  // Corner differences divided by w and h give the per-pixel steps along the source's x and y
  // edges, and the top-left corner is the translation.
  p.setTransform(QTransform((trx - tlx) / w, (tr_y - tly) / w, (blx - tlx) / h, (bly - tly) / h, tlx, tly));
  p.drawImage(0, 0, bitmap);
  p.end();
  bitmap = out;
}

void RotateBitmapLeft(QImage& bitmap) { RotateBitmap(bitmap, -90.0f, true, std::nullopt); }
void RotateBitmapRight(QImage& bitmap) { RotateBitmap(bitmap, 90.0f, true, std::nullopt); }

// Covers the target: the graphic is scaled until its relatively shorter side meets the target's.
// E.g. 400 x 100 into 100 x 100: 4 > 1 and the divisor is 1, so the graphic stays 400 x 100 and is
// drawn at x = -150, showing its middle.
QImage FitGraphicToBitmap(const QImage& graphic, int width, int height) {
  if (graphic.isNull() || width < 1 || height < 1) return QImage();
  const double gw = graphic.width();
  const double gh = graphic.height();
  const double divisor = (gw / gh > static_cast<double>(width) / height) ? gh / height : gw / width;
  const int sw = std::max(1, RoundHalfEven(gw / divisor));
  const int sh = std::max(1, RoundHalfEven(gh / divisor));
  const QImage scaled = (sw == graphic.width() && sh == graphic.height())
                            ? graphic
                            : graphic.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.drawImage((width - sw) / 2, (height - sh) / 2, scaled);
  return out;
}

namespace {

void DarkenPixel(QImage& image, int x, int y, double percent) {
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return;
  image.setPixelColor(x, y, DarkenColor(image.pixelColor(x, y), percent));
}

}  // namespace

// Fitting runs only when the control is smaller in some direction. E.g. a 400 x 300 picture in a
// 200 x 200 control: 1.0 is not above 1.33, so w = 200 and h = round(0.5 x 300) = 150, and the
// backdrop becomes 203 x 153.
bool MakeImageShadow(QSize picture, QSize control, const QColor& colour, bool shadow, QImage& backdrop) {
  int w = picture.width();
  int h = picture.height();
  if (w < 1 || h < 1) return false;
  if (control.width() < w || control.height() < h) {
    if (control.height() < 1) return false;
    if (static_cast<double>(control.width()) / control.height() > static_cast<double>(w) / h) {
      const int ph = h;
      h = control.height();
      w = RoundHalfEven(static_cast<double>(control.height()) / ph * picture.width());
    } else {
      const int pw = w;
      w = control.width();
      h = RoundHalfEven(static_cast<double>(control.width()) / pw * picture.height());
    }
  }
  if (w < 1 || h < 1) return false;
  if (!shadow) {
    backdrop = QImage();
    return true;
  }
  const int width = w + 3;
  const int height = h + 3;
  QImage out(width, height, QImage::Format_RGB32);
  out.fill(colour);
  const int n = std::min({3, width / 2, height / 2});
  // Top and bottom bands darken by f x (i + 1), with f ramping from 0.5 at the corners to 4 in the
  // middle. Row 3 takes 16 mid-row and 2 at its corner pixels, while row 0's corner rounds 0.5
  // down to 0.
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j < width; ++j) {
      double f = 4;
      if (j < n + 1)
        f = (j + 1) * 0.5;
      else if (j > width - n - 2)
        f = (width - j) * 0.5;
      const double percent = RoundHalfEven(f * (i + 1));
      DarkenPixel(out, j, i, percent);
      DarkenPixel(out, j, height - 1 - i, percent);
    }
  }
  for (int j = 0; j <= n; ++j) {
    for (int i = n + 1; i <= height - n - 2; ++i) {
      const double percent = RoundHalfEven(4.0 * (j + 1));
      DarkenPixel(out, j, i, percent);
      DarkenPixel(out, width - 1 - j, i, percent);
    }
  }
  // The interior takes the colour of the top band's innermost row just beside the corner, so the
  // picture sits on one even shade; in the 203 x 153 example that shade is 16 percent darker.
  if (2 * n + 2 < width && 2 * n + 2 <= height) {
    const QColor inner = out.pixelColor(n + 1, n);
    QPainter p(&out);
    p.fillRect(QRect(QPoint(n + 1, n + 1), QPoint(width - n - 2, height - n - 2)), inner);
  }
  backdrop = out;
  return true;
}

void MakeImageShadow(const QSize& picture, QLabel* backdrop, const QColor& colour, bool shadow) {
  if (!backdrop) return;
  QImage image;
  if (!MakeImageShadow(picture, backdrop->size(), colour, shadow, image)) return;
  if (image.isNull())
    backdrop->setPixmap(QPixmap());
  else
    backdrop->setPixmap(QPixmap::fromImage(image));
}

namespace {

struct ShadowPiece {
  int left, top, right, bottom, percent;
};

// Offsets added to the rectangle's edges (right and bottom exclusive), painted in this order.
constexpr ShadowPiece kShadowPieces[] = {
    {3, 2, 0, -1, 4},  {2, 3, -1, 0, 4},  {2, 1, -1, -2, 10}, {1, 2, -2, -1, 10},
    {1, 0, -2, -3, 4}, {0, 1, -3, -2, 4}, {1, 1, -2, -3, 20}, {1, 1, -3, -2, 20},
};

}  // namespace

// Later pieces overwrite earlier ones, which leaves the 20 percent pieces as the dark core. For
// rect (10,10) of size 20 x 20, r = 30 and the first piece fills (13,12) to (29,28); empty pieces
// of tiny rects fail isValid and are skipped.
void DrawThumbnailShadow(QPainter& painter, const QRect& rect, const QColor& base) {
  const int l = rect.left();
  const int t = rect.top();
  const int r = rect.left() + rect.width();  // exclusive edges
  const int b = rect.top() + rect.height();
  for (const ShadowPiece& piece : kShadowPieces) {
    const QRect area(QPoint(l + piece.left, t + piece.top), QPoint(r + piece.right - 1, b + piece.bottom - 1));
    if (area.isValid()) painter.fillRect(area, DarkenColor(base, piece.percent));
  }
}

void DrawThumbnailShadow(QImage& canvas, const QRect& rect) {
  if (canvas.isNull()) return;
  const int x = rect.left() - 1;
  const int y = rect.top() - 1;
  if (x < 0 || y < 0 || x >= canvas.width() || y >= canvas.height()) return;
  const QColor base = canvas.pixelColor(x, y);
  QPainter p(&canvas);
  DrawThumbnailShadow(p, rect, base);
}

void ReplaceBitmapBackground(QImage& bitmap) {
  if (bitmap.width() < 1 || bitmap.height() < 1) return;
  // Captured before the loop because the scan of row 0 overwrites pixel (0,0) itself.
  const QRgb background = bitmap.pixel(0, 0);
  const QRgb replacement = ColorFromBGR(0xFFFEFD).rgb();
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width() && bitmap.pixel(x, y) == background; ++x) bitmap.setPixel(x, y, replacement);
    for (int x = bitmap.width() - 1; x >= 0 && bitmap.pixel(x, y) == background; --x)
      bitmap.setPixel(x, y, replacement);
  }
}

QImage GetImageListBitmap(const TImageList& list, int index) {
  QImage out(std::max(1, list.Width()), std::max(1, list.Height()), QImage::Format_ARGB32_Premultiplied);
  out.fill(QApplication::palette().color(QPalette::Button));
  const QImage image = list.Image(index);
  if (image.isNull()) return out;
  QPainter p(&out);
  p.drawImage(QPoint(0, 0), image, QRect(0, 0, 8, 8));
  return out;
}

void SetListViewSortArrow(QHeaderView* header, int column, bool up) {
  if (!header) return;
  header->setSortIndicatorShown(true);
  header->setSortIndicator(column, up ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// The text is set even without a bitmap. E.g. total 100, free 43 and width 102 give used 57, the
// text "57%" and a 57-pixel fill across the 100-pixel interior. Free space above total gives a
// negative text and no fill.
void DrawUsageBar(QImage* bitmap, int width, int64_t total, int64_t freeSize, QString& text) {
  text.clear();
  const double used = static_cast<double>(total) - static_cast<double>(freeSize);
  if (total > 0) text = QString::number(RoundHalfEven(used / static_cast<double>(total) * 100.0)) + "%";
  if (!bitmap || width <= 0) return;
  QImage out(width, 13, QImage::Format_RGB32);
  out.fill(ColorFromBGR(0xBCBCBC));
  QPainter p(&out);
  if (width > 2) p.fillRect(QRect(1, 1, width - 2, 11), ColorFromBGR(0xE6E6E6));
  if (width > 2 && total > 0 && total >= freeSize) {
    const int usedPixels = RoundHalfEven(used / static_cast<double>(total) * (width - 2));
    if (usedPixels > 0) p.fillRect(QRect(1, 1, usedPixels, 11), ColorFromBGR(0xDAA026));
  }
  p.end();
  *bitmap = out;
}

void ShowUsageBar(QLabel* label, int width, int64_t total, int64_t freeSize) {
  if (!label) return;
  QImage bar;
  QString text;
  DrawUsageBar(&bar, width, total, freeSize, text);
  label->setPixmap(bar.isNull() ? QPixmap() : QPixmap::fromImage(bar));
  label->setToolTip(text);
}

void PaintSplitterGrip(QPainter& painter, const QSize& handle, bool vertical) {
  const QColor grip = ColorFromBGR(0xF7F7F7);
  if (vertical)
    painter.fillRect(QRect(0, handle.height() / 2, handle.width(), 1), grip);
  else
    painter.fillRect(QRect(handle.width() / 2, 0, 1, handle.height()), grip);
}

void DrawImageListIcon(QPainter& painter, int x, int y, const TImageList& list, int index) {
  list.Draw(painter, x, y, index);
}

QImage ImageListIconToPicture(const TImageList& list, int index) { return list.Image(index); }

void SetDefaultUIFont(QFont& font) {
  if (font.family().compare("Segoe UI", Qt::CaseInsensitive) == 0) return;
  const qreal oldSize = font.pointSizeF();
  QFont candidate = font;
  candidate.setFamily("Segoe UI");
  if (oldSize > 0) candidate.setPointSizeF(oldSize + 1);
  // QFontInfo names the family actually matched, so a missing face shows up as another name. A
  // font sized in pixels reports -1 and keeps its size. The fallback keeps the original size
  // because the enlarged candidate is dropped.
  if (QFontInfo(candidate).family().compare("Segoe UI", Qt::CaseInsensitive) == 0) {
    font = candidate;
    return;
  }
  font.setFamily("Tahoma");
}
