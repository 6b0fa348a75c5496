/*
 * Turns file bytes into UTF-16 for the text viewer. UTF-16 and UTF-8 are decoded by hand here;
 * every other encoding goes through DecodePage or DecodeAnsi, which build a list of converter
 * names and hand it to ConvertWith. ConvertWith tries ICU on each name before glibc's iconv, and a
 * failure ends at the ANSI page and then Latin-1. GuessText ties the pieces together: IsBinaryData
 * rejects a sample, DetectEncoding picks by byte-order mark, DecodeText decodes, and the result
 * may be swapped for ANSI or UTF-7. DecodeText, DecodeCodePage and GuessText catch every exception
 * and return an empty result instead.
 */
#include "ui/preview/core/text_decode.h"

#include <iconv.h>
#include <unicode/ucnv.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/text.h"
#include "ui/hexviewer/encodings_table.h"

namespace previewtext {

namespace {

using namespace encodings;

// Converter names for a Windows code page number, in ICU's and glibc's spellings.
std::vector<std::string> NamesOfCodePage(int cp) {
  switch (cp) {
    case 10000: return {"macintosh", "MACINTOSH"};
    case 20866: return {"KOI8-R"};
    case 38598: return {"ISO-8859-8-I", "ISO-8859-8"};
    default: break;
  }
  // Code pages 28591 to 28599 are the ISO-8859 series: 28595 gives {"ISO-8859-5"}.
  if (cp >= 28591 && cp <= 28599) return {"ISO-8859-" + std::to_string(cp - 28590)};
  const std::string n = std::to_string(cp);
  // 874 and 1250 to 1258 take the windows- spelling first, so 1251 gives {"windows-1251",
  // "CP1251"}; any other number, such as 866, gives {"ibm-866", "IBM866", "CP866"}.
  if (cp == 874 || (cp >= 1250 && cp <= 1258)) return {"windows-" + n, "CP" + n};
  return {"ibm-" + n, "IBM" + n, "CP" + n};
}

// The decimal number inside a code-page setting ("CP1251" gives 1251); `fallback` when it has none.
int NumberOf(const std::string& name, int fallback) {
  int value = 0;
  bool any = false;
  // Only the first run of digits counts: "ISO-8859-5" gives 8859, and a name without digits, or
  // with only zeros, gives `fallback`.
  for (char c : name) {
    if (c >= '0' && c <= '9') {
      // Guards against overflow: a seventh digit arrives after the value has passed 100000, so
      // "1234567" gives `fallback`.
      if (value > 100000) return fallback;
      value = value * 10 + (c - '0');
      any = true;
    } else if (any) {
      break;
    }
  }
  return any && value > 0 ? value : fallback;
}

// Converts through one ICU converter; false when ICU does not know the name or the conversion
// fails, and `out` is then left as it was.
bool IcuConvert(const std::string& name, const uint8_t* data, size_t size, std::u16string& out) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(name.c_str(), &status);
  if (cnv == nullptr || U_FAILURE(status)) {
    if (cnv) ucnv_close(cnv);
    return false;
  }
  if (size > static_cast<size_t>(INT32_MAX / 4)) size = INT32_MAX / 4;  // never near: the view reads 512 KiB
  std::u16string buffer(size * 2 + 16, u'\0');
  status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(cnv, buffer.data(), static_cast<int32_t>(buffer.size()),
                            reinterpret_cast<const char*>(data), static_cast<int32_t>(size), &status);
  // On overflow ICU still reports the full length needed in `n`, so the buffer is regrown to n + 1
  // and the converter reset, dropping the state of the first attempt before converting again.
  if (status == U_BUFFER_OVERFLOW_ERROR && n > 0) {
    buffer.assign(static_cast<size_t>(n) + 1, u'\0');
    status = U_ZERO_ERROR;
    ucnv_reset(cnv);
    n = ucnv_toUChars(cnv, buffer.data(), static_cast<int32_t>(buffer.size()), reinterpret_cast<const char*>(data),
                      static_cast<int32_t>(size), &status);
  }
  ucnv_close(cnv);
  if (U_FAILURE(status) || n < 0) return false;
  buffer.resize(static_cast<size_t>(n));
  out = std::move(buffer);
  return true;
}

// Used for names ICU lacks. The output is UTF-16LE bytes, assembled into units by hand below so
// the host's byte order does not matter; once the converter opens, the call returns true with
// whatever was converted.
bool IconvConvert(const std::string& name, const uint8_t* data, size_t size, std::u16string& out) {
  const iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> buffer(size * 4 + 16);
  char* ip = const_cast<char*>(reinterpret_cast<const char*>(data));
  size_t il = size;
  char* op = buffer.data();
  size_t ol = buffer.size();
  // A failing iconv call stops at the bad sequence; the loop ends on success, on a full output
  // buffer, or when fewer than two bytes of room are left.
  while (il > 0) {
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG || ol < 2) break;
    // An invalid or cut sequence: one replacement character, then go on after the byte.
    op[0] = static_cast<char>(0xFD);
    op[1] = static_cast<char>(0xFF);
    op += 2;
    ol -= 2;
    ++ip;
    --il;
    // Returns the converter to its initial shift state so the skipped byte leaves no half-read
    // sequence behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  const size_t bytes = buffer.size() - ol;
  out.resize(bytes / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<uint8_t>(buffer[2 * i]) | static_cast<uint8_t>(buffer[2 * i + 1]) << 8);
  return true;
}

// Every name is tried with ICU before any with iconv, so ICU's converter wins whenever it knows
// one of the spellings; empty names are skipped.
bool ConvertWith(const std::vector<std::string>& names, const uint8_t* data, size_t size, std::u16string& out) {
  for (const std::string& n : names)
    if (!n.empty() && IcuConvert(n, data, size, out)) return true;
  for (const std::string& n : names)
    if (!n.empty() && IconvConvert(n, data, size, out)) return true;
  return false;
}

std::u16string DecodeAnsi(const uint8_t* data, size_t size) {
  // The program's own ANSI setting is tried as given first, then the spellings derived from its
  // number (1252 when the setting holds none).
  std::vector<std::string> names = {AnsiCodePage()};
  for (const std::string& n : NamesOfCodePage(AnsiCodePageNumber())) names.push_back(n);
  std::u16string out;
  if (ConvertWith(names, data, size, out)) return out;
  // No converter at all: Latin-1 is the one mapping every machine has.
  out.resize(size);
  for (size_t i = 0; i < size; ++i) out[i] = data[i];
  return out;
}

// A family or an entry whose page may be missing: decoded from the ANSI page when it is.
std::u16string DecodePage(const std::vector<std::string>& names, const uint8_t* data, size_t size) {
  std::u16string out;
  if (ConvertWith(names, data, size, out)) return out;
  return DecodeAnsi(data, size);
}

std::u16string DecodeUtf16(const uint8_t* data, size_t size, bool bigEndian) {
  // size / 2 units, so an odd last byte is dropped.
  std::u16string out(size / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t a = data[2 * i], b = data[2 * i + 1];
    out[i] = static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  }
  // Either mark is removed: FF FE 41 00 read little-endian gives U+FEFF and 'A', leaving "A".
  if (!out.empty() && (out[0] == 0xFEFF || out[0] == 0xFFFE)) out.erase(0, 1);
  return out;
}

void AppendCodePoint(std::u16string& out, uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // A supplementary code point becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving
    // 0xD83D and 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// UTF-8 with every maximal invalid subpart becoming one U+FFFD (the usual replacement practice).
std::u16string DecodeUtf8(const uint8_t* data, size_t size, bool cut) {
  std::u16string out;
  out.reserve(size);
  size_t i = 0;
  while (i < size) {
    const uint8_t b = data[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int need = 0;
    uint32_t cp = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    // C0, C1 and F5 to FF never start a character, and neither does a stray continuation byte;
    // each becomes one U+FFFD.
    if (b >= 0xC2 && b <= 0xDF) need = 1, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) {
      need = 2, cp = b & 0x0F;
      // lo and hi narrow the second byte only: E0 and F0 reject overlong forms, ED rejects
      // surrogates, F4 rejects values past U+10FFFF; after that byte the range resets to 80..BF.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3, cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    size_t j = i + 1;
    int got = 0;
    bool bad = false;
    while (got < need && j < size) {
      const uint8_t c = data[j];
      // j stays on the offending byte, which the next pass reads as a new lead: E2 82 41 gives one
      // U+FFFD, then 'A'.
      if (c < lo || c > hi) {
        bad = true;
        break;
      }
      lo = 0x80, hi = 0xBF;
      cp = cp << 6 | (c & 0x3F);
      ++j, ++got;
    }
    if (got == need) {
      AppendCodePoint(out, cp);
    } else if (!bad && cut) {
      break;  // a character the end of the read split, not a fault of the file
    } else {
      out.push_back(0xFFFD);
    }
    i = j;
  }
  return out;
}

// A 1-based position, 0 when absent, so "> 4" below means the match starts at index 4 or later.
size_t FindFrom1(const std::u16string& text, const char16_t* what) {
  const size_t p = text.find(what);
  return p == std::u16string::npos ? 0 : p + 1;
}

}  // namespace

bool IsBinaryData(const uint8_t* data, size_t size) {
  if (size == 0) return true;
  if (size == 1 && data[0] == 0) return true;
  // Only two adjacent zeros mark binary, so UTF-16 ASCII such as 41 00 42 00 passes.
  for (size_t i = 1; i < size; ++i)
    if (data[i] == 0 && data[i - 1] == 0) return true;
  if (size > 7) {
    size_t run = 0;
    for (size_t i = 0; i < size; ++i) {
      run = data[i] == 0xFF ? run + 1 : 0;
      if (run >= 8) return true;
    }
  }
  return false;
}

int DetectEncoding(const uint8_t* data, size_t size) {
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) return vEncUnicodeLE;
  if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) return vEncUnicodeBE;
  return vEncUnicode8;
}

int AnsiCodePageNumber() { return NumberOf(AnsiCodePage(), 1252); }
int OemCodePageNumber() { return NumberOf(OemCodePage(), 437); }

int IsoCodePageFor(int ansi) {
  switch (ansi) {
    case 1250: return 28592;
    case 1251: return 28595;
    case 1252: return 28591;
    case 1253: return 28597;
    case 1254: return 28599;
    case 1255: return 38598;
    case 1256: return 28596;
    case 1257: return 28594;
    default: return 28591;
  }
}

std::u16string DecodeText(const uint8_t* data, size_t size, int encoding, bool cut) {
  try {
    // A null pointer, no bytes or an index outside the table gives an empty string.
    if (data == nullptr || size == 0 || encoding < 0 || encoding >= kCount) return {};
    switch (encoding) {
      case vEncUnicodeLE: return DecodeUtf16(data, size, false);
      case vEncUnicodeBE: return DecodeUtf16(data, size, true);
      case vEncUnicode8: return DecodeUtf8(data, size, cut);
      case vEncUnicode7: {
        std::u16string out;
        // UTF-7 has no page fallback: a failed conversion gives an empty string.
        if (ConvertWith({"UTF-7"}, data, size, out)) return out;
        return {};
      }
      case vEncANSI: return DecodeAnsi(data, size);
      case vEncOEM: {
        std::vector<std::string> names = {OemCodePage()};
        for (const std::string& n : NamesOfCodePage(OemCodePageNumber())) names.push_back(n);
        return DecodePage(names, data, size);
      }
      case vEncMac: return DecodePage(NamesOfCodePage(10000), data, size);
      case vEncEBCDIC: return DecodePage(NamesOfCodePage(37), data, size);
      case vEncKOI8: return DecodePage(NamesOfCodePage(20866), data, size);
      // The ISO entry follows the ANSI page: 1251 picks 28595, and a page IsoCodePageFor does not
      // list picks 28591.
      case vEncISO: return DecodePage(NamesOfCodePage(IsoCodePageFor(AnsiCodePageNumber())), data, size);
      default: break;
    }
    // The remaining table entries try the charset name first, then the spellings of the entry's
    // code page.
    std::vector<std::string> names = {CharsetName(encoding)};
    for (const std::string& n : NamesOfCodePage(kEncodings[static_cast<size_t>(encoding)].CodePage)) names.push_back(n);
    return DecodePage(names, data, size);
  } catch (...) {
    return {};
  }
}

std::u16string DecodeCodePage(int codePage, const uint8_t* data, size_t size) {
  try {
    if (data == nullptr || size == 0) return {};
    return DecodePage(NamesOfCodePage(codePage), data, size);
  } catch (...) {
    return {};
  }
}

TTextGuess GuessText(const uint8_t* sample, size_t size, bool cut) {
  TTextGuess g;
  try {
    if (IsBinaryData(sample, size)) return g;
    g.Encoding = DetectEncoding(sample, size);
    g.Text = DecodeText(sample, size, g.Encoding, cut);
    // The text must hold at least half as many units as bytes, less one: for 4096 bytes that is
    // 2047, so marked UTF-16 (2047 units) passes, while 4096 bytes of three-byte UTF-8 characters
    // (about 1365 units) return with IsText false and Encoding and Text still set.
    const int64_t least = static_cast<int64_t>(size / 2) - 1;
    if (g.Text.empty() || static_cast<int64_t>(g.Text.size()) < least) return g;
    // Any U+FFFD in the decoded sample switches it to ANSI.
    if (g.Text.find(u'\xFFFD') != std::u16string::npos) {
      g.Encoding = vEncANSI;
      g.Text = DecodeText(sample, size, vEncANSI, cut);
    } else {
      // " +A" or " +B", and "- ", each starting at index 4 or later suggest UTF-7; its reading
      // replaces the text only when it comes out shorter.
      const size_t plusA = FindFrom1(g.Text, u" +A"), plusB = FindFrom1(g.Text, u" +B");
      if ((plusA > 4 || plusB > 4) && FindFrom1(g.Text, u"- ") > 4) {
        std::u16string seven = DecodeText(sample, size, vEncUnicode7, cut);
        if (seven.size() < g.Text.size()) {
          g.Encoding = vEncUnicode7;
          g.Text = std::move(seven);
        }
      }
    }
    g.IsText = true;
  } catch (...) {
    g = TTextGuess{};
  }
  return g;
}

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A high surrogate followed by a low one combines, D83D DE00 giving 0x1F600; an unpaired one
    // becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Trimmed(const std::u16string& text) {
  size_t a = 0, b = text.size();
  while (a < b && text[a] <= u' ') ++a;
  while (b > a && text[b - 1] <= u' ') --b;
  return text.substr(a, b - a);
}

}  // namespace previewtext
