// Feeds arbitrary bytes as the source and an arbitrary text to the hex view's search in several charsets,
// with every option and block size, and checks that a hit lies inside the source, that backward hits lie
// before the start, and that a plain forward search in UTF-8 finds what a byte search of the same text finds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// The search is plain code without Qt, in the preview core library.
#include "ui/hexviewer/binhex_input.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const char* const kCharsets[] = {"UTF-8", "UTF-16LE", "UTF-16BE", "CP1251", "CP1252", "CP437", "UTF-7", "KOI8-R"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  const size_t textLen = std::min<size_t>(data[1] % 16, size - 4);
  const uint32_t block = 16u + data[2] * 7u;
  const int64_t startPick = data[3];
  std::u32string text;
  for (size_t i = 0; i < textLen; ++i) {
    const uint8_t b = data[4 + i];
    // Mostly ASCII, some Cyrillic and some odd code points.
    text += b < 0xC0 ? char32_t(b & 0x7F) : b < 0xF0 ? char32_t(0x400 + (b & 0x3F)) : char32_t(0xD800 + b);
  }
  const std::string source(reinterpret_cast<const char*>(data + 4 + textLen), size - 4 - textLen);
  const auto fileSize = static_cast<int64_t>(source.size());
  binhex::TSearchOptions options;
  options.CaseSens = flags & 1;
  options.WholeWords = flags & 2;
  options.Backward = flags & 4;
  const std::string charset = kCharsets[(flags >> 3) % 8];
  const int64_t start = fileSize > 0 ? startPick % (fileSize + 2) : 0;
  auto read = [&](int64_t pos, uint8_t* buf, uint32_t count) {
    Check(pos >= 0 && count <= block + 1024 && uint64_t(pos) + count <= source.size());
    std::memcpy(buf, source.data() + pos, count);
    return true;
  };
  const binhex::TSearchResult r = binhex::FindInSource(text, charset, options, fileSize, start, read, {}, block);
  if (r.Status == binhex::TSearchResult::Found) {
    Check(r.Start >= 0 && r.Length > 0 && r.Start + r.Length <= fileSize);
    if (options.Backward && start > 0) Check(r.Start < start);
    if (!options.Backward) Check(r.Start >= start);
  }
  // Case-sensitive forward UTF-8 of ASCII text is a byte search.
  const bool ascii = !text.empty() && std::all_of(text.begin(), text.end(), [](char32_t c) { return c > 0 && c < 0x80; });
  if (ascii && charset == "UTF-8" && options.CaseSens && !options.WholeWords && !options.Backward) {
    const std::string needle(text.begin(), text.end());
    const size_t hit = source.find(needle, static_cast<size_t>(std::min(start, fileSize)));
    Check(hit == std::string::npos ? r.Status == binhex::TSearchResult::NotFound
                                   : r.Status == binhex::TSearchResult::Found && r.Start == int64_t(hit));
  }
  return 0;
}
