// Names and labels are decoded from on-disk bytes in every encoding the readers use.
#include <cstddef>
#include <cstdint>

#include "foundation/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (TTextEncoding e : {TTextEncoding::teUTF8, TTextEncoding::teUTF16LE, TTextEncoding::teUTF16BE,
                          TTextEncoding::teASCII, TTextEncoding::teANSI, TTextEncoding::teOEM})
    BytesToStr(e, data, size);
  return 0;
}
