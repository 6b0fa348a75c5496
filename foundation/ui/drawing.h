#pragma once
// Small drawing routines the windows share: rotating and fitting pictures, darkening colours, the
// backdrop behind a previewed picture and the shadow behind thumbnails, drive usage bars, sort arrows,
// splitter grips and the interface font. Plain functions without state; none throws.
//
// Colours written as $BBGGRR constants in the program's house style are turned into QColor with
// ColorFromBGR. Wherever a routine rounds, halves go to the even integer.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>

#include "foundation/ui/image_list.h"

class QFont;
class QHeaderView;
class QLabel;
class QPainter;

// Round to nearest, halves to even.
int RoundHalfEven(double value);

// A colour given as $BBGGRR (red in the low byte).
inline QColor ColorFromBGR(uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

// Subtracts round(percent x 256 / 100) from red, green and blue (percent clamped to -100 ... 100; each
// channel clamped to 0 ... 255). Negative percents lighten. Alpha is dropped (the result is opaque).
QColor DarkenColor(const QColor& colour, double percent);

// Rotates `bitmap` about its centre by `angle` degrees (positive turns clockwise on screen). With
// `resize` the picture grows to hold the whole rotated rectangle; otherwise it keeps its size. Areas
// outside the rotated picture take `background`, or stay transparent without one.
void RotateBitmap(QImage& bitmap, float angle, bool resize, std::optional<QColor> background);
void RotateBitmapLeft(QImage& bitmap);
void RotateBitmapRight(QImage& bitmap);

// A width x height picture showing `graphic` scaled (aspect kept) to cover it, the overflow cut off
// evenly on both sides. A null image for an empty graphic or target.
QImage FitGraphicToBitmap(const QImage& graphic, int width, int height);

// The backdrop behind a previewed picture of size `picture` shown in a control of size `control`.
// Returns false (backdrop untouched) when the fitted picture would be empty. Otherwise `backdrop` is
// (w + 3) x (h + 3) filled with `colour` and shaded at its edges, or a null image without `shadow`.
bool MakeImageShadow(QSize picture, QSize control, const QColor& colour, bool shadow, QImage& backdrop);
// The same into a label: the label's pixmap becomes the backdrop (cleared without a shadow).
void MakeImageShadow(const QSize& picture, QLabel* backdrop, const QColor& colour, bool shadow);

// The soft shadow behind a thumbnail. `rect` reaches 1 pixel left of and above the thumbnail and 3 pixels
// beyond its right and bottom edges; `base` is the colour under it.
void DrawThumbnailShadow(QPainter& painter, const QRect& rect, const QColor& base);
// The same on a picture, taking the base colour from the pixel above and left of `rect`.
void DrawThumbnailShadow(QImage& canvas, const QRect& rect);

// Repaints the run of background-coloured pixels (the colour of pixel 0,0) at both ends of every row
// with $FFFEFD.
void ReplaceBitmapBackground(QImage& bitmap);

// One image of `list` on the button-face colour, of the list's size; only the image's top-left 8 x 8
// square is copied. A plain button-face picture for an index outside the list.
QImage GetImageListBitmap(const TImageList& list, int index);

// Shows the sort arrow of `column` (up or down) in the header and clears it from the other columns.
void SetListViewSortArrow(QHeaderView* header, int column, bool up);

// Drive usage bar: `text` becomes the used percentage ("57%") when total is above 0, else empty.
// With a bitmap and a width above 0 the bitmap becomes width x 13 with the bar drawn in it.
void DrawUsageBar(QImage* bitmap, int width, int64_t total, int64_t freeSize, QString& text);
// The bar into a label, the percentage as its tool tip.
void ShowUsageBar(QLabel* label, int width, int64_t total, int64_t freeSize);

// The 1-pixel grip across the middle of a splitter handle; `vertical` for the handle of a splitter whose
// panes are stacked vertically (a horizontal bar).
void PaintSplitterGrip(QPainter& painter, const QSize& handle, bool vertical);

// Draws one image of a list at (x, y); nothing outside the list.
void DrawImageListIcon(QPainter& painter, int x, int y, const TImageList& list, int index);
// One image of a list as a picture (a null image outside the list).
QImage ImageListIconToPicture(const TImageList& list, int index);

// Switches `font` to the interface face: "Segoe UI" one point larger when it is available, else "Tahoma"
// at the font's own size. Nothing changes when the font already is "Segoe UI".
void SetDefaultUIFont(QFont& font);
