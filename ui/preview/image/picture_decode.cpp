// The byte decoders of the image viewer, chosen by extension: no engine, so the fuzz target runs them alone.
#include <algorithm>
#include <span>

#include "engine/carving/signatures.h"
#include "ui/preview/image/image_decode.h"
#include "ui/preview/image/image_limits.h"
#include "ui/preview/image/metafile_decode.h"

namespace {

bool In(const std::string& ext, std::initializer_list<const char*> list) {
  return std::any_of(list.begin(), list.end(), [&](const char* e) { return ext == e; });
}

// The decoded picture unless an abort came in while pending messages ran.
QImage Kept(QImage picture, const std::function<void()>& pump, const std::function<bool()>& aborted) {
  if (picture.isNull()) return {};
  if (pump) pump();
  if (aborted && aborted()) return {};
  return picture;
}

bool IconStructureOk(const QByteArray& bytes) {
  int64_t size = 0;
  const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                      static_cast<size_t>(bytes.size()));
  return GetIconFileSize(span, 0, size);
}

}  // namespace

std::string PictureExtension(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = fileName.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

QImage DecodePictureBytes(const std::string& ext, const QByteArray& bytes, const std::function<void()>& pump,
                          const std::function<bool()>& aborted, QSize* declared, const QSize& thumbBox) {
  QSize own;
  QImage picture;
  try {
    if (In(ext, {"jfif", "jpe", "jpeg", "jpg"})) {
      picture = Kept(ReadImageAs(bytes, "jpeg", &own, thumbBox), pump, aborted);
    } else if (In(ext, {"fax", "g3", "g4", "tif", "tiff"})) {
      if (pump) pump();
      if (!(aborted && aborted())) {
        picture = ReadImageAs(bytes, "tiff", &own);
        // A TIFF that libtiff cannot read goes on to the later routes (the bitmap decoder takes none).
        if (aborted && aborted()) picture = QImage();
      }
    } else if (In(ext, {"gif", "png"})) {
      const QImage read = ReadImageAs(bytes, ext == "gif" ? "gif" : "png", &own);
      if (!read.isNull()) picture = Kept(OnWhite(read), pump, aborted);
    } else if (ext == "ico") {
      const QImage read = IconStructureOk(bytes) ? ReadImageAs(bytes, "ico", &own) : QImage();
      if (!read.isNull()) picture = Kept(OnWhite(read), pump, aborted);
    } else if (In(ext, {"emf", "wmf"})) {
      picture = Kept(ext == "emf" ? DecodeEmf(bytes, &own) : DecodeWmf(bytes, &own), pump, aborted);
    }
    const bool listed = In(ext, {"jfif", "jpe", "jpeg", "jpg", "gif", "png", "ico", "emf", "wmf"});
    if (picture.isNull() && !listed && !(aborted && aborted())) {
      // The content route, then the bitmap decoder for ".bmp".
      picture = Kept(DecodeByContent(bytes, &own), pump, aborted);
      // Targa has no signature: taken by its extensions when its header holds together.
      if (picture.isNull() && IsTargaExtension(ext) && !(aborted && aborted()))
        picture = Kept(DecodeTarga(bytes, &own), pump, aborted);
      if (picture.isNull() && ext == "bmp" && !(aborted && aborted()))
        picture = Kept(ReadImageAs(bytes, "bmp", &own), pump, aborted);
      if (!picture.isNull() && picture.hasAlphaChannel()) picture = OnWhite(picture);
    }
  } catch (...) {
    picture = QImage();
  }
  if (declared) *declared = picture.isNull() ? QSize() : own.isValid() ? own : picture.size();
  return picture;
}

