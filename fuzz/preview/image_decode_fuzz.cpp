// The picture decoders' own handling of outside records: LibRaw's processed-image record turned into a
// picture (never reading past its data), over arbitrary field values and data.
// Input: byte 0 = record type, bytes 1-8 = width, height, colours, bits (16-bit little-endian each), then
// the record's data (its data_size is their length, as LibRaw allocates it).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ui/preview/image/image_limits.h"
#include "ui/preview/image/raw_decode.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9 || size > (1u << 22)) return 0;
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
