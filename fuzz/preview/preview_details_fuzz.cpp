// The details builders over file content: an HTML head's meta tags, a PDF's information lines and a text,
// all taken from found files. The first byte chooses the builder, the rest is the content.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/preview/core/preview_details.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
      PreviewDetails.GetHTMLDetails("title", text);
      for (const char* name : {"author", "charset", "description", "keywords"}) FindMetaValue(text, name);
      break;
    case 1: PreviewDetails.GetPDFDetails(SplitTextLines(text)); break;
    case 2: PreviewDetails.GetTextDetails(text.substr(0, 64), text); break;
    default: {
      std::string value = text;
      ReadPdfDate(value);
      PreviewDetails.GetDocumentDetails(nullptr, SplitTextLines(text), text.substr(0, 16));
      break;
    }
  }
  return 0;
}
