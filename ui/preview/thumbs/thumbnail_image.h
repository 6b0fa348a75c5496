#pragma once
// The pictures of thumbnails: the stored size, the box downscale, the JPEG bytes kept in a found file's
// thumbnail record, and the picture of a password-protected file (its type icon over a lock).
#include <QColor>
#include <QImage>
#include <QSize>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The file list's thumbnails are at most this wide and high.
constexpr int kThumbnailSide = 114;
// The two JPEG qualities of the file list: photos and video frames, everything else.
constexpr int kThumbnailLowQuality = 70;
constexpr int kThumbnailHighQuality = 90;

// The size a picture of width x height is stored at: unchanged when it fits, else scaled into
// maxWidth x maxHeight with its aspect kept (integer division), never below one pixel a side. Empty for an
// empty picture.
QSize ThumbnailStoredSize(int width, int height, int maxWidth, int maxHeight);

// `source` resampled to width x height by averaging, for each target pixel, the source pixels whose
// centres lie inside it (a box filter); the nearest source pixel when none does. RGB32 result.
QImage BoxResample(const QImage& source, int width, int height);

// The picture that StoreThumbnailJpeg encodes: `bitmap` box-resampled to its stored size, cropped to the
// maximum. A null image when the bitmap is empty.
QImage ThumbnailPicture(const QImage& bitmap, int maxWidth, int maxHeight);

// Encodes ThumbnailPicture(bitmap) with Qt's JPEG writer at `quality` into `image` (replacing what it held).
// False, `image` unchanged, for an empty bitmap or a failed encode.
bool StoreThumbnailJpeg(const QImage& bitmap, std::vector<uint8_t>& image, int maxWidth, int maxHeight,
                        int quality);

// The type icon of a file name at 48 pixels; a null image when there is none.
using TIcon48Provider = std::function<QImage(const std::string& fileName)>;
// The shared 48-pixel file-type list's picture of the name's type (a GUI application must exist).
QImage SharedFileIcon48(const std::string& fileName);

// The 48 x 48 lock drawn under the type icon of a protected file.
QImage PasswordLockPicture();

// Draws the 48-pixel type icon of `fileName` at (left, top) into `dest`.
void Draw48Icon(const std::string& fileName, int left, int top, QImage& dest, const TIcon48Provider& icons);

// `dest` becomes width x height filled with `background`, the lock at (60, 60) and the file's type icon
// centred ((width - 48) / 2, (height - 48) / 2), over the lock's upper left.
void DrawProtectedThumbnail(const std::string& fileName, int width, int height, const QColor& background,
                            QImage& dest, const TIcon48Provider& icons);
