/*
 * Recognises Targa pictures by extension and header consistency alone, since they carry no
 * signature. TargaHeaderPlausible reads the 18-byte little-endian header, checks type, colour map,
 * depth and descriptor against each other, and checks that the file is long enough for what it
 * declares. DecodeTarga then checks the declared size against the pixel cap before passing the
 * bytes to the TGA coder.
 */
#include "ui/preview/image/tga_decode.h"

#include <cstdint>

#include "ui/preview/image/image_decode.h"
#include "ui/preview/image/image_limits.h"

bool IsTargaExtension(const std::string& extension) {
  return extension == "tga" || extension == "vda" || extension == "vst" || extension == "win";
}

bool TargaHeaderPlausible(const QByteArray& bytes, QSize* size) {
  if (size) *size = QSize();
  if (bytes.size() < 18) return false;
  const auto* h = reinterpret_cast<const uint8_t*>(bytes.constData());
  // A little-endian 16-bit field at byte `at`; every call stays within the 18 bytes checked above.
  auto u16 = [h](int at) { return static_cast<uint32_t>(h[at] | h[at + 1] << 8); };
  const uint32_t idLength = h[0], mapType = h[1], type = h[2];
  const uint32_t mapFirst = u16(3), mapLength = u16(5), mapBits = h[7];
  const uint32_t width = u16(12), height = u16(14), depth = h[16], descriptor = h[17];
  // Type 10 gives kind 2 and passes as run-length true colour; type 4 or 12 gives kind 4 and type
  // 17 gives kind 1 with neither matching form, so all three fail.
  const uint32_t kind = type & 7;  // 1 mapped, 2 true colour, 3 grey; +8 run-length
  if ((type != kind && type != kind + 8) || kind < 1 || kind > 3) return false;
  // A mapped picture needs its map; a true-colour one may carry one it does not use; grey has none.
  if (mapType > 1 || (kind == 1 && mapType != 1) || (kind == 3 && mapType != 0)) return false;
  if (mapType == 1) {
    if (mapLength == 0 || (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)) return false;
  } else if (mapFirst != 0 || mapLength != 0) {
    return false;
  }
  const bool depthOk = kind == 1   ? depth == 8
                       : kind == 3 ? (depth == 8 || depth == 16)
                                   : (depth == 15 || depth == 16 || depth == 24 || depth == 32);
  if (!depthOk || width == 0 || height == 0 || (descriptor & 0xC0) != 0) return false;
  const uint64_t pixelBytes = (depth + 7) / 8;
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  const uint64_t mapSize = static_cast<uint64_t>(mapLength) * ((mapBits + 7) / 8);
  // Run-length data need at least one packet per 128 pixels, each a header byte and one pixel
  // value: 300 x 1 pixels at 24 bits need (300 + 127) / 128 = 3 packets of 4 bytes, so 12 bytes.
  const uint64_t data = type == kind ? pixels * pixelBytes : (pixels + 127) / 128 * (1 + pixelBytes);
  // The sum stays in 64 bits: idLength is at most 255 and mapSize at most 65535 x 4, so it cannot
  // wrap.
  if (18 + idLength + mapSize + data > static_cast<uint64_t>(bytes.size())) return false;
  if (size) *size = QSize(static_cast<int>(width), static_cast<int>(height));
  return true;
}

QImage DecodeTarga(const QByteArray& bytes, QSize* declared) {
  if (declared) *declared = QSize();
  QSize size;
  if (!TargaHeaderPlausible(bytes, &size)) return {};
  // The size is reported before the cap check, so a caller learns the size of a picture it was
  // refused.
  if (declared) *declared = size;
  if (!ImageSizeAllowed(size)) return {};
  return DecodeWithCoder(bytes, "TGA", declared);
}
