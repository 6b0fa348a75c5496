/*
 * Holds the fixed table of encodings the viewer offers and, once per run, finds a converter for
 * each entry. CandidateNames lists the spellings to try for an entry. Resolve tests them against
 * ICU first and then iconv, and caches the first one that opens. EncodingAvailable and CharsetName
 * answer from that cache, and ListItems turns the table into a list with separators between
 * groups. ByteTable decodes the byte values 0 .. 255 one at a time through the cached converter,
 * while IconvCharsetName skips the cache and asks iconv alone.
 */
#include "ui/hexviewer/encodings_table.h"

#include <iconv.h>
#include <unicode/ucnv.h>

#include <cerrno>
#include <initializer_list>
#include <map>
#include <mutex>
#include <vector>

namespace encodings {

// Indexed by TATEncoding::Group, so it needs one name per group number 0 .. 14; group 0's name is
// never printed because EncodingText shows group-0 entries by their name alone.
const std::array<const char*, 15> kGroupNames = {
    "",         "Western European", "Central European", "Baltic",     "Cyrillic",
    "Inited States", "Greek",       "Latin 3",          "Turkish",    "Arabic",
    "Hebrew",   "Thai",             "Vietnamese",       "IBM EBCDIC", "Unicode"};

// The position of an entry is the index the view stores and the vEnc constants name: families at 0
// .. 5 and the Unicode entries at 72 .. 75. A code page of 0 means CandidateNames picks the
// converter by index, not by number.
const std::array<TATEncoding, kCount> kEncodings = {{
    {0, 0, "ANSI (Windows)"},
    {0, 0, "OEM (DOS)"},
    {0, 0, "EBCDIC"},
    {0, 0, "KOI8"},
    {0, 0, "ISO"},
    {0, 0, "Mac"},
    {850, 1, "IBM-850"},
    {28591, 1, "ISO 8859-1"},
    {28605, 1, "ISO 8859-15"},
    {10000, 1, "MacRoman"},
    {1252, 1, "Windows-1252"},
    {852, 2, "IBM-852"},
    {28592, 2, "ISO 8859-2"},
    {10029, 2, "MacCE"},
    {1250, 2, "Windows-1250"},
    {775, 3, "IBM-775"},
    {28594, 3, "ISO 8859-4"},
    {28603, 3, "ISO 8859-13"},
    {1257, 3, "Windows-1257"},
    {866, 4, "IBM-866"},
    {28595, 4, "ISO 8859-5"},
    {20866, 4, "KOI8-R"},
    {21866, 4, "KOI8-U"},
    {10007, 4, "MacCyrillic"},
    {10017, 4, "MacUkrainian"},
    {1251, 4, "Windows-1251"},
    {437, 5, "US OEM"},
    {737, 6, "IBM-737"},
    {28597, 6, "ISO 8859-7"},
    {10006, 6, "MacGreek"},
    {1253, 6, "Windows-1253"},
    {28593, 7, "ISO 8859-3"},
    {857, 8, "IBM-857"},
    {28599, 8, "ISO 8859-9"},
    {10081, 8, "MacTurkish"},
    {1254, 8, "Windows-1254"},
    {708, 9, "ASMO-708"},
    {720, 9, "DOS-720"},
    {864, 9, "IBM-864"},
    {28596, 9, "ISO 8859-6"},
    {10004, 9, "MacArabic"},
    {1256, 9, "Windows-1256"},
    {862, 10, "IBM-862"},
    {38598, 10, "ISO 8859-8, ISO-Logical"},
    {28598, 10, "ISO 8859-8, ISO-Visual"},
    {10005, 10, "MacHebrew"},
    {1255, 10, "Windows-1255"},
    {874, 11, "Windows-874"},
    {1258, 12, "Windows-1258"},
    {37, 13, "US-Canada"},
    {500, 13, "International"},
    {1047, 13, "Latin 1/Open System"},
    {870, 13, "Multilingual Latin 2"},
    {20423, 13, "Greek"},
    {875, 13, "Greek Modern"},
    {20273, 13, "Germany"},
    {20277, 13, "Denmark-Norway"},
    {20278, 13, "Finland-Sweden"},
    {20285, 13, "United Kingdom"},
    {20297, 13, "France"},
    {20871, 13, "Icelandic"},
    {20880, 13, "Cyrillic Russian"},
    {21025, 13, "Cyrillic Serbian-Bulgarian"},
    {20280, 13, "Italy"},
    {20284, 13, "Latin America-Spain"},
    {20290, 13, "Japanese Katakana Extended"},
    {20833, 13, "Korean Extended"},
    {20420, 13, "Arabic"},
    {20424, 13, "Hebrew"},
    {20838, 13, "Thai"},
    {20905, 13, "Turkish"},
    {1026, 13, "Turkish (Latin 5)"},
    {0, 14, "UTF-7"},
    {0, 14, "UTF-8"},
    {0, 14, "UTF-16"},
    {0, 14, "UTF-16 Big Endian"},
}};

namespace {

// Converter names to try for a code page, ICU's and glibc's spellings. The families take the program's
// choice: ANSI = Windows-1252, OEM = IBM-437, EBCDIC = US-Canada, KOI8 = KOI8-R, ISO = 8859-1, Mac = MacRoman.
std::vector<std::string> CandidateNames(int index) {
  // These indexes are matched before the table lookup because their code page is 0 and would
  // otherwise fall through to the numbered rules below.
  switch (index) {
    case vEncANSI: return {"windows-1252", "CP1252"};
    case vEncOEM: return {"ibm-437", "IBM437"};
    case vEncEBCDIC: return {"ibm-37", "IBM037"};
    case vEncKOI8: return {"KOI8-R"};
    case vEncISO: return {"ISO-8859-1"};
    case vEncMac: return {"macintosh", "MACINTOSH"};
    case vEncUnicode7: return {"UTF-7"};
    case vEncUnicode8: return {"UTF-8"};
    case vEncUnicodeLE: return {"UTF-16LE"};
    case vEncUnicodeBE: return {"UTF-16BE"};
    default: break;
  }
  // Code pages whose converter names do not follow the windows-N or ibm-N rules below; each list
  // is tried in order by both libraries.
  static const std::map<int, std::vector<std::string>> kNamed = {
      {28591, {"ISO-8859-1"}},           {28605, {"ISO-8859-15"}},
      {10000, {"macintosh", "MACINTOSH"}}, {28592, {"ISO-8859-2"}},
      {10029, {"x-mac-ce", "MAC-CENTRALEUROPE"}}, {28594, {"ISO-8859-4"}},
      {28603, {"ISO-8859-13"}},          {28595, {"ISO-8859-5"}},
      {20866, {"KOI8-R"}},               {21866, {"KOI8-U"}},
      {10007, {"x-mac-cyrillic", "MAC-CYRILLIC"}}, {10017, {"x-MacUkraine", "MACUKRAINIAN"}},
      {28597, {"ISO-8859-7"}},           {10006, {"x-mac-greek", "MACGREEK"}},
      {28593, {"ISO-8859-3"}},           {28599, {"ISO-8859-9"}},
      {10081, {"x-mac-turkish", "MACTURKISH"}}, {708, {"ASMO-708"}},
      {720, {"DOS-720", "CP720"}},       {28596, {"ISO-8859-6"}},
      {10004, {"x-mac-arabic", "MACARABIC"}}, {38598, {"ISO-8859-8-I"}},
      {28598, {"ISO-8859-8"}},           {10005, {"x-mac-hebrew", "MACHEBREW"}},
      {874, {"windows-874", "CP874"}},   {20423, {"ibm-423", "IBM423"}},
      {20273, {"ibm-273", "IBM273"}},    {20277, {"ibm-277", "IBM277"}},
      {20278, {"ibm-278", "IBM278"}},    {20285, {"ibm-285", "IBM285"}},
      {20297, {"ibm-297", "IBM297"}},    {20871, {"ibm-871", "IBM871"}},
      {20880, {"ibm-880", "IBM880"}},    {21025, {"ibm-1025", "IBM1025"}},
      {20280, {"ibm-280", "IBM280"}},    {20284, {"ibm-284", "IBM284"}},
      {20290, {"ibm-290", "IBM290"}},    {20833, {"ibm-833", "IBM833"}},
      {20420, {"ibm-420", "IBM420"}},    {20424, {"ibm-424", "IBM424"}},
      {20838, {"ibm-838", "IBM838"}},    {20905, {"ibm-905", "IBM905"}},
  };
  // Only indexes 6 .. 71 reach here, so cp is a real code page number, never 0.
  const int cp = kEncodings[static_cast<size_t>(index)].CodePage;
  if (const auto it = kNamed.find(cp); it != kNamed.end()) return it->second;
  // Windows and IBM pages by number.
  if (cp >= 1250 && cp <= 1258) return {"windows-" + std::to_string(cp), "CP" + std::to_string(cp)};
  // Every other number, e.g. 850, tries ibm-850, IBM850 and CP850 in that order.
  return {"ibm-" + std::to_string(cp), "IBM" + std::to_string(cp), "CP" + std::to_string(cp)};
}

// Opens the converter only to test that it exists and closes it at once; ByteTable opens its own.
bool IcuHas(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(name.c_str(), &status);
  if (cnv != nullptr) ucnv_close(cnv);
  // An alias resolved by a fallback converter is not the code page asked for.
  return cnv != nullptr && U_SUCCESS(status) && status != U_AMBIGUOUS_ALIAS_WARNING;
}

// A name counts only when iconv can convert from it into UTF-16LE, the direction IconvByte reads.
bool IconvHas(const std::string& name) {
  const iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

// An empty Name means neither library had any candidate; Icu tells ByteTable which library to open
// Name with.
struct TResolved {
  std::string Name;
  bool Icu = false;
};

// Looked up once per entry: converters do not come and go while the program runs.
const TResolved& Resolve(int index) {
  // call_once lets the first caller probe all kCount entries while any concurrent caller waits;
  // later calls only read the array.
  static std::array<TResolved, kCount> resolved;
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < kCount; ++i) {
      const std::vector<std::string> names = CandidateNames(i);
      for (const std::string& n : names)
        if (IcuHas(n)) {
          resolved[static_cast<size_t>(i)] = {n, true};
          break;
        }
      // iconv is probed only when no candidate opened in ICU, so an entry both libraries know is
      // always bound to ICU.
      if (!resolved[static_cast<size_t>(i)].Name.empty()) continue;
      for (const std::string& n : names)
        if (IconvHas(n)) {
          resolved[static_cast<size_t>(i)] = {n, false};
          break;
        }
    }
  });
  // index must be 0 .. kCount - 1; every public caller checks the range before getting here.
  return resolved[static_cast<size_t>(index)];
}

// ucnv_reset drops any state left by the previous byte, so each byte decodes on its own. A failure
// (ByteTable sets the stop callback), a result that is not exactly one UTF-16 unit, or U+FFFD all
// give 0.
char16_t IcuByte(UConverter* cnv, uint8_t byte) {
  UErrorCode status = U_ZERO_ERROR;
  UChar out[4] = {};
  const char in = static_cast<char>(byte);
  ucnv_reset(cnv);
  const int32_t n = ucnv_toUChars(cnv, out, 4, &in, 1, &status);
  if (U_FAILURE(status) || n != 1 || out[0] == 0xFFFD) return 0;
  return out[0];
}

// The null-input call resets iconv's shift state before each byte. Exactly 2 output bytes means
// one UTF-16LE unit, built low byte first: output 0x41 0x00 gives 0x0041. An error, no output, or
// a 4-byte surrogate pair gives 0.
char16_t IconvByte(iconv_t cd, uint8_t byte) {
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* ip = in;
  char* op = out;
  size_t il = 1, ol = sizeof(out);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || sizeof(out) - ol != 2) return 0;
  return static_cast<char16_t>(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8);
}

}  // namespace

// Example: index 7 is in group 1 and gives "Western European (ISO 8859-1)"; index 0 gives "ANSI
// (Windows)"; an index out of range gives an empty string.
std::string EncodingText(int index) {
  if (index < 0 || index >= kCount) return {};
  const TATEncoding& e = kEncodings[static_cast<size_t>(index)];
  if (e.Group == 0) return e.Name;
  return std::string(kGroupNames[static_cast<size_t>(e.Group)]) + " (" + e.Name + ")";
}

bool EncodingAvailable(int index) {
  if (index < 0 || index >= kCount) return false;
  // The families and UTF-7/UTF-8 answer true without probing, so the first call for them does not
  // trigger Resolve; UTF-16 entries 74 and 75 do go through Resolve.
  if (index <= vEncMac || index == vEncUnicode7 || index == vEncUnicode8) return true;
  return !Resolve(index).Name.empty();
}

std::string CharsetName(int index) {
  if (index < 0 || index >= kCount) return {};
  return Resolve(index).Name;
}

std::vector<TListItem> ListItems(const std::function<bool(int)>& available, const std::string& separator) {
  // A group is set apart from the last group listed, so that a group whose first entries are missing
  // still gets its separator.
  std::vector<TListItem> items;
  int lastGroup = -1;
  for (int i = 0; i < kCount; ++i) {
    // The two UTF-16 entries are listed even when `available` rejects them.
    if (!IsUtf16Set(i) && !available(i)) continue;
    const int group = kEncodings[static_cast<size_t>(i)].Group;
    // No separator comes before the first item listed or before groups 5 and 13. Example: when
    // group 1's last entry is followed by group 2's first, a separator item with index -1 goes
    // between them.
    if (lastGroup >= 0 && group != lastGroup && !IsNoSeparatorGroup(group)) items.push_back({separator, -1});
    items.push_back({EncodingText(i), i});
    lastGroup = group;
  }
  return items;
}

std::string IconvCharsetName(int index) {
  // Asks iconv for every candidate instead of using Resolve, so an entry bound to ICU still gets
  // an iconv spelling when glibc knows one.
  if (index < 0 || index >= kCount) return {};
  for (const std::string& n : CandidateNames(index))
    if (IconvHas(n)) return n;
  return {};
}

std::array<char16_t, 256> ByteTable(int index) {
  std::array<char16_t, 256> table{};
  // index >= vEncUnicode7 covers all four Unicode entries, whose characters are not one byte each;
  // they return the all-zero table.
  if (index < 0 || index >= kCount || index >= vEncUnicode7) return table;
  const TResolved& r = Resolve(index);
  if (r.Name.empty()) return table;
  if (r.Icu) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(r.Name.c_str(), &status);
    if (cnv == nullptr) return table;
    // A byte that has no character must not turn into a substitute.
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // One converter serves all 256 bytes; IcuByte resets it before each one.
    for (int b = 0; b < 256; ++b) table[static_cast<size_t>(b)] = IcuByte(cnv, static_cast<uint8_t>(b));
    ucnv_close(cnv);
  } else {
    // The iconv branch opens the same direction IconvHas tested, so a failure here is unexpected
    // but still gives the zero table.
    const iconv_t cd = iconv_open("UTF-16LE", r.Name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return table;
    for (int b = 0; b < 256; ++b) table[static_cast<size_t>(b)] = IconvByte(cd, static_cast<uint8_t>(b));
    iconv_close(cd);
  }
  return table;
}

}  // namespace encodings
