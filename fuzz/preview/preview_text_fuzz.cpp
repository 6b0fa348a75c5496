// The text viewer over file content: the content test and encoding guess of a sample, the decoding of the
// bytes in one of the 76 entries, and the RTF reader. The first byte chooses the entry; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ui/hexviewer/encodings_table.h"
#include "ui/preview/core/rtf_reader.h"
#include "ui/preview/core/text_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int encoding = data[0] % encodings::kCount;
  const uint8_t* bytes = data + 1;
  const size_t n = size - 1;
  const size_t sample = n < 4096 ? n : 4096;
  const previewtext::TTextGuess guess = previewtext::GuessText(bytes, sample, sample < n);
  if (guess.Text.size() > sample) std::abort();  // never more characters than bytes
  const std::u16string text = previewtext::DecodeText(bytes, n, encoding, (data[0] & 0x80) != 0);
  if (text.size() > 2 * n + 16) std::abort();
  previewtext::ToUtf8(previewtext::Trimmed(text));
  const previewtext::TRtfDocument doc = previewtext::ReadRtf(bytes, n);
  if (doc.PlainText().size() > 2 * n + doc.Paragraphs.size() + 16) std::abort();
  return 0;
}
