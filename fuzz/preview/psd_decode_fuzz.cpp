// The Photoshop decoder over outside bytes: whatever the header declares, a picture comes back only at
// the declared size and within the pixel cap, and no length, count or PackBits run reads past the bytes
// (the input is exactly libFuzzer's buffer) or writes past a row. Input: the document itself.
#include <cstdint>
#include <cstdlib>

#include "ui/preview/image/image_limits.h"
#include "ui/preview/image/psd_decode.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QSize declared;
  const QImage picture = DecodePsd(bytes, &declared);
  if (!picture.isNull()) {
    Check(IsPsdDocument(bytes));
    Check(picture.size() == declared && ImageSizeAllowed(declared));
    Check(!picture.hasAlphaChannel());
  }
  return 0;
}
