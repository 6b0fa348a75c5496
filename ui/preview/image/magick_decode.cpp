// The content route: pictures whose extension names no decoder of their own, found by their content and
// decoded by GraphicsMagick, only through the coders of the allow-list and under its resource limits.
#include <Magick++.h>
#include <magick/magick.h>
#include <magick/resource.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "ui/preview/image/image_decode.h"
#include "ui/preview/image/image_limits.h"
#include "ui/preview/image/psd_decode.h"

namespace {

// The formats the content route takes: raster formats of cameras, scanners and paint programs. Anything
// else GraphicsMagick recognises (scripts, vector, document and delegate formats) is refused unread.
constexpr const char* kAllowedCoders[] = {"PSD", "PCX", "SGI", "PCD", "TGA", "CUT", "RLA", "PNM", "PBM",
                                          "PGM", "PPM", "BMP", "TIFF", "GIF", "PNG"};

void InitialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    Magick::InitializeMagick(nullptr);
    MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource, int64_t{kImageAllocationLimitMiB} << 20);
    MagickLib::SetMagickResourceLimit(MagickLib::MapResource, int64_t{kImageAllocationLimitMiB} << 20);
    MagickLib::SetMagickResourceLimit(MagickLib::DiskResource, 0);  // no pixel cache on disk
    MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, kImageMaxPixels);
    MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, 65535);
    MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, 65535);
    MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, 1);
    // Coders are loaded on first use, and only loaded ones are asked about a signature: load those of
    // the allow-list.
    MagickLib::ExceptionInfo exception;
    MagickLib::GetExceptionInfo(&exception);
    for (const char* coder : kAllowedCoders) (void)MagickLib::GetMagickInfo(coder, &exception);
    MagickLib::DestroyExceptionInfo(&exception);
  });
}

}  // namespace

std::string PictureContentFormat(const QByteArray& bytes) {
  try {
    InitialiseOnce();
    const size_t n = std::min<size_t>(static_cast<size_t>(bytes.size()), 8192);
    const char* found = MagickLib::GetImageMagick(reinterpret_cast<const unsigned char*>(bytes.constData()), n);
    if (!found) return {};
    const std::string format = found;
    for (const char* allowed : kAllowedCoders)
      if (format == allowed) return format;
  } catch (...) {
  }
  return {};
}

QImage DecodeByContent(const QByteArray& bytes, QSize* declared) {
  if (declared) *declared = QSize();
  // Photoshop documents are read by our own decoder: Debian's GraphicsMagick carries no PSD coder.
  if (IsPsdDocument(bytes)) return DecodePsd(bytes, declared);
  const std::string format = PictureContentFormat(bytes);
  return format.empty() ? QImage() : DecodeWithCoder(bytes, format, declared);
}

QImage DecodeWithCoder(const QByteArray& bytes, const std::string& format, QSize* declared) {
  if (declared) *declared = QSize();
  try {
    InitialiseOnce();
    if (std::none_of(std::begin(kAllowedCoders), std::end(kAllowedCoders),
                     [&](const char* allowed) { return format == allowed; }))
      return {};
    const Magick::Blob blob(bytes.constData(), static_cast<size_t>(bytes.size()));
    Magick::Image image;
    image.quiet(true);
    image.magick(format);
    image.ping(blob);  // the header only: the size before any pixel is allocated
    const QSize size(static_cast<int>(std::min<size_t>(image.columns(), 1u << 30)),
                     static_cast<int>(std::min<size_t>(image.rows(), 1u << 30)));
    if (declared) *declared = size;
    if (!ImageSizeAllowed(size)) return {};
    Magick::Image full;
    full.quiet(true);
    full.magick(format);
    full.read(blob);
    if (full.magick() != format) return {};
    if (static_cast<int>(full.columns()) != size.width() || static_cast<int>(full.rows()) != size.height()) {
      if (!ImageSizeAllowed(QSize(static_cast<int>(full.columns()), static_cast<int>(full.rows())))) return {};
    }
    // A picture without transparency has no meaningful opacity to export (GraphicsMagick leaves it as
    // it found it): only the colours are taken then.
    const bool matte = full.matte();
    QImage out(static_cast<int>(full.columns()), static_cast<int>(full.rows()),
               matte ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (out.isNull()) return {};
    for (int y = 0; y < out.height(); ++y)
      full.write(0, y, static_cast<unsigned>(out.width()), 1, matte ? "RGBA" : "RGB", Magick::CharPixel,
                 out.scanLine(y));
    return out;
  } catch (...) {
    return {};
  }
}
