/*
 * Turns camera RAW files into QImages through LibRaw. DecodeRaw opens a virtual file as a LibRaw
 * datastream, checks both sensor sizes against the pixel cap, unpacks and processes the data, then
 * asks LibRaw for an in-memory record of either the thumbnail or the full image. RawRecordToImage
 * turns that record into a picture, copying bitmap rows or handing JPEG bytes to the JPEG reader.
 * After each LibRaw step the stream's Failed flag is checked too, so a read the stream refused
 * ends the decode even when LibRaw reports success.
 */
#include "ui/preview/image/raw_decode.h"

#include <libraw/libraw.h>

#include <cstring>
#include <memory>

#include "platform/adapters/intercept_libraw.h"
#include "ui/preview/image/image_limits.h"

namespace {

struct RecordFree {
  // Hands records made by dcraw_make_mem_image or dcraw_make_mem_thumb back to LibRaw's own
  // release routine, so the unique_ptr in DecodeRaw frees them through LibRaw.
  void operator()(libraw_processed_image_t* r) const { LibRaw::dcraw_clear_mem(r); }
};

QImage BitmapRecord(const libraw_processed_image_t& r) {
  if (r.bits != 8 || (r.colors != 3 && r.colors != 1)) return {};
  const QSize size(r.width, r.height);
  if (!ImageSizeAllowed(size)) return {};
  const size_t rowBytes = static_cast<size_t>(r.width) * r.colors;
  // Dividing instead of multiplying rowBytes by the height avoids an overflowing product: width
  // 4000 with 3 colours is 12000 bytes a row, so 3000 rows need a data_size of at least
  // 36,000,000.
  if (static_cast<size_t>(r.data_size) / rowBytes < r.height) return {};  // shorter than its rows
  QImage out(size, r.colors == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
  if (out.isNull()) return {};
  for (int y = 0; y < r.height; ++y)
    std::memcpy(out.scanLine(y), r.data + rowBytes * static_cast<size_t>(y), rowBytes);
  return out;
}

}  // namespace

QImage RawRecordToImage(const libraw_processed_image_t& record) {
  try {
    if (record.type == LIBRAW_IMAGE_BITMAP) return BitmapRecord(record);
    if (record.type == LIBRAW_IMAGE_JPEG) {
      // fromRawData wraps the record's bytes without copying them, so the record must outlive the
      // read; DecodeRaw resets it only after this call returns.
      const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(record.data),
                                                       static_cast<qsizetype>(record.data_size));
      return ReadImageAs(bytes, "jpeg");
    }
  } catch (...) {
  }
  return {};
}

bool DecodeRaw(const std::string& fileName, QImage& bitmap, bool thumb) {
  try {
    TInterceptRawStream stream(fileName);
    if (!stream.valid()) return false;
    auto raw = std::make_unique<LibRaw>();  // large: not on the stack
    raw->imgdata.params.max_raw_memory_mb = kImageAllocationLimitMiB;
    if (raw->open_datastream(&stream) != LIBRAW_SUCCESS || stream.Failed()) return false;
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    // Both products are taken in 64 bits so they cannot overflow before they are compared with the
    // cap.
    if (static_cast<int64_t>(s.raw_width) * s.raw_height > kImageMaxPixels ||
        static_cast<int64_t>(s.width) * s.height > kImageMaxPixels)
      return false;
    if (raw->unpack() != LIBRAW_SUCCESS || stream.Failed()) return false;
    if (thumb && (raw->unpack_thumb() != LIBRAW_SUCCESS || stream.Failed())) return false;
    // The thumbnail waits for the full processing too: a photo whose raw data do not process gives none.
    if (raw->dcraw_process() != LIBRAW_SUCCESS) return false;
    std::unique_ptr<libraw_processed_image_t, RecordFree> record(thumb ? raw->dcraw_make_mem_thumb()
                                                                       : raw->dcraw_make_mem_image());
    if (!record) return false;
    QImage picture = RawRecordToImage(*record);
    // The record goes before the picture is checked; bitmap rows were already copied into the
    // picture.
    record.reset();
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return false;
    bitmap = std::move(picture);
    return true;
  } catch (...) {
    return false;
  }
}
