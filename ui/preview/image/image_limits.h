#pragma once
// The bounds every picture decoder of the preview runs under. The preview's size limits bound a file's
// bytes, not the pixels it declares: a few hundred bytes of PNG may declare a gigapixel canvas. A picture
// over the pixel cap is refused before its pixels are allocated, and Qt's readers allocate at most the
// allocation limit for one picture.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstdint>

// Qt's allocation limit for one decode, in MiB.
constexpr int kImageAllocationLimitMiB = 256;
// The most pixels a picture may declare: 64 Mpixel, 256 MiB at 32 bits a pixel.
constexpr int64_t kImageMaxPixels = 64LL * 1024 * 1024;

// Whether a picture of that size may be decoded: both sides above 0 and the pixel count within the cap.
bool ImageSizeAllowed(const QSize& size);

// Decodes `bytes` with Qt's reader of `format` alone ("jpeg", "png", "gif", "tiff", "ico", "bmp"; the
// content is not looked at to pick another), its first picture, under the allocation limit. A picture
// whose declared size is over the cap is refused unread. `scaledTo`, when valid, asks the reader for that
// A null image on any failure; `declared` receives the size the picture declares (invalid when unknown).
// With a valid `thumbBox` a JPEG decodes directly at the smallest reduced scale (1/2, 1/4, 1/8 a side)
// that still covers the picture fitted into that box.
QImage ReadImageAs(const QByteArray& bytes, const char* format, QSize* declared = nullptr,
                   const QSize& thumbBox = QSize());

// `picture` drawn over white at its own size (transparent parts show white); RGB32.
QImage OnWhite(const QImage& picture);
