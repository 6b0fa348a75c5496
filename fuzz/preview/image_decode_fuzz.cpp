// The picture decoders over outside bytes: LibRaw's processed-image record turned into a picture (never
// reading past its data), and the decoders chosen by extension (the ICO structure check before Qt's icon
// reader, and the others under the pixel cap and allocation limit; PSD by our decoder, TGA after its
// header check through GraphicsMagick's coder).
// Input: byte 0 with its top bit clear = a record: byte 0 = record type, bytes 1-8 = width, height,
// colours, bits (16-bit little-endian each), then the record's data (its data_size is their length, as
// LibRaw allocates it). Top bit set: bits 4-6 pick the extension, the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ui/preview/image/image_decode.h"
#include "ui/preview/image/image_limits.h"
#include "ui/preview/image/raw_decode.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 22)) return 0;
  if (data[0] & 0x80) {
    static const char* const kExtensions[] = {"ico", "png", "gif", "bmp", "tif", "jpg", "psd", "tga"};
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    QSize declared;
    const QImage picture = DecodePictureBytes(kExtensions[(data[0] >> 4) & 7], bytes, nullptr, nullptr, &declared);
    if (!picture.isNull()) Check(ImageSizeAllowed(picture.size()) && ImageSizeAllowed(declared));
    return 0;
  }
  if (size < 9) return 0;
  const size_t dataSize = size - 9;
  // Exactly the record's bytes, so a read past its data is caught by the sanitizer.
  const size_t bytes = offsetof(libraw_processed_image_t, data) + dataSize;
  std::unique_ptr<uint8_t[]> block(new uint8_t[bytes]);
  auto* record = reinterpret_cast<libraw_processed_image_t*>(block.get());
  record->type = static_cast<LibRaw_image_formats>(data[0] % 4);
  record->width = U16(data + 1);
  record->height = U16(data + 3);
  record->colors = U16(data + 5);
  record->bits = U16(data + 7);
  record->data_size = static_cast<unsigned>(dataSize);
  std::memcpy(block.get() + offsetof(libraw_processed_image_t, data), data + 9, dataSize);

  const QImage picture = RawRecordToImage(*record);
  if (!picture.isNull()) {
    Check(ImageSizeAllowed(picture.size()));
    if (record->type == LIBRAW_IMAGE_BITMAP) {
      Check(picture.width() == record->width && picture.height() == record->height);
      const QRgb first = picture.pixel(0, 0);
      if (record->colors == 3)
        Check(qRed(first) == data[9] && qGreen(first) == data[10] && qBlue(first) == data[11]);
      else
        Check(qGray(first) == data[9]);
    }
  }
  return 0;
}
