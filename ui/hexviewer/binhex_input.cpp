/*
 * Implements the hex view's decisions as plain functions: scrolling arithmetic, selection, mapping
 * between screen points and source positions, clipboard text, charset names, block-wise search,
 * and line breaking and numbering for the text modes. Search builds a TPattern by converting each
 * character of the text, with its case forms, to the target charset through iconv. It then reads
 * the source in overlapping blocks through the caller's read callback and tries a backtracking
 * match at each candidate offset. The text-mode functions read characters only through a callback.
 * LineEndTable builds an ascending offset table, and LineNumberAt, LineOfPos and PosOfLine search
 * it by binary search. The only shared state is the lazily created Unicode locale.
 */
#include "ui/hexviewer/binhex_input.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "ui/hexviewer/encodings_table.h"

namespace binhex {

namespace {

// Ceiling LinesDownPos saturates to instead of overflowing.
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// An iconv descriptor closed on every way out.
class TIconv {
 public:
  // iconv_open reports failure as (iconv_t)-1, which ok() tests. The destructor closes only a
  // descriptor that opened, and copying is deleted so it is closed once.
  TIconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~TIconv() {
    if (ok()) iconv_close(cd_);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Converts all of `in`; a sequence the charset cannot convert is replaced by `bad` (skipping one input unit
// of `step` bytes). False when the conversion does not exist.
bool Convert(const TIconv& cd, const std::string& in, size_t step, const std::string& bad, std::string& out) {
  out.clear();
  if (!cd.ok()) return false;
  // Resets the descriptor's shift state so a stateful charset starts from its initial state.
  iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  std::array<char, 4096> chunk{};
  while (srcLeft > 0) {
    char* dst = chunk.data();
    size_t dstLeft = chunk.size();
    // iconv advances src and dst past what it consumed and wrote, so the produced bytes are
    // appended below even when it stops with an error.
    const size_t r = iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
    out.append(chunk.data(), chunk.size() - dstLeft);
    if (r != static_cast<size_t>(-1)) continue;
    // E2BIG only means the chunk filled up; the next pass continues with an empty chunk.
    if (errno == E2BIG) continue;
    // EILSEQ or a sequence cut by the end: replace one unit and go on.
    const size_t skip = std::min(step, srcLeft);
    src += skip;
    srcLeft -= skip;
    out += bad;
  }
  char* dst = chunk.data();
  size_t dstLeft = chunk.size();
  // A call with no input flushes any closing shift sequence that a stateful target still owes.
  iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft);
  out.append(chunk.data(), chunk.size() - dstLeft);
  return true;
}

// Case mapping over the whole of Unicode, independent of the program's locale.
locale_t UnicodeLocale() {
  // Created once on first use. newlocale returns null when "C.UTF-8" is unavailable, and
  // ToLower/ToUpper then map only ASCII.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

uint32_t ToLower(uint32_t c) {
  locale_t l = UnicodeLocale();
  return l ? static_cast<uint32_t>(towlower_l(static_cast<wint_t>(c), l)) : (c < 128 ? uint32_t(tolower(int(c))) : c);
}
uint32_t ToUpper(uint32_t c) {
  locale_t l = UnicodeLocale();
  return l ? static_cast<uint32_t>(towupper_l(static_cast<wint_t>(c), l)) : (c < 128 ? uint32_t(toupper(int(c))) : c);
}

// Four little-endian bytes, matching the "UTF-32LE" source charset in CompilePattern; e.g. 0x41
// gives 41 00 00 00.
std::string Utf32Bytes(uint32_t c) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((c >> (8 * i)) & 0xFF);
  return s;
}

// Case-insensitive. Only the explicit LE and BE names count; any other name leaves FindInSource
// treating the charset as single-byte or UTF-8.
bool IsUtf16(const std::string& charset, bool& bigEndian) {
  std::string up = charset;
  for (char& ch : up) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  // The comma expression stores the byte order and then returns true.
  if (up == "UTF-16LE" || up == "UTF16LE") return bigEndian = false, true;
  if (up == "UTF-16BE" || up == "UTF16BE") return bigEndian = true, true;
  return false;
}

bool IsUtf8(const std::string& charset) {
  std::string up = charset;
  for (char& ch : up) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  return up == "UTF-8" || up == "UTF8";
}

// The search pattern: for each character the byte strings it may appear as.
struct TPattern {
  // One list per searched character, each holding the distinct non-empty byte strings it may
  // appear as.
  std::vector<std::vector<std::string>> Alternatives;
  // Marks every byte that some alternative of the first character starts with; tryAt rejects other
  // offsets before matching.
  std::array<bool, 256> FirstBytes{};
  int FirstByteCount = 0;
  // Holds the last first byte added, so it means something only when FirstByteCount is 1.
  uint8_t OnlyFirstByte = 0;
  // Sum over characters of their longest alternative, an upper bound on a match's length that
  // sizes the block overlap.
  size_t MaxBytes = 0;
};

bool CompilePattern(const std::u32string& text, const std::string& charset, bool caseSens, TPattern& pattern) {
  TIconv cd(charset, "UTF-32LE");
  // An empty text or a charset iconv cannot reach fails compilation.
  if (!cd.ok() || text.empty()) return false;
  for (const uint32_t c : text) {
    std::vector<uint32_t> codes{c};
    // Without case sensitivity the lower and upper forms are added once each; for 'a' the codes
    // are {'a', 'A'}.
    if (!caseSens)
      for (const uint32_t v : {ToLower(c), ToUpper(c)})
        if (std::find(codes.begin(), codes.end(), v) == codes.end()) codes.push_back(v);
    std::vector<std::string> alts;
    size_t longest = 0;
    for (const uint32_t code : codes) {
      std::string bytes;
      // Each code is converted from the initial state, so its bytes do not depend on the previous
      // character.
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
      std::string in = Utf32Bytes(code);
      char* src = in.data();
      size_t srcLeft = in.size();
      std::array<char, 32> outBuf{};
      char* dst = outBuf.data();
      size_t dstLeft = outBuf.size();
      // A case form the charset cannot write is only dropped; the character fails only when no
      // form converts.
      if (iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) continue;
      bytes.assign(outBuf.data(), outBuf.size() - dstLeft);
      // Two forms that give the same bytes (a charset without case distinction) keep one
      // alternative.
      if (bytes.empty() || std::find(alts.begin(), alts.end(), bytes) != alts.end()) continue;
      longest = std::max(longest, bytes.size());
      alts.push_back(bytes);
    }
    // A character the charset cannot write can never be found.
    if (alts.empty()) return false;
    pattern.MaxBytes += longest;
    pattern.Alternatives.push_back(std::move(alts));
  }
  // Alternatives is non-empty here because the text was, and every alternative is non-empty, so
  // a[0] exists.
  for (const std::string& a : pattern.Alternatives.front()) {
    const auto b = static_cast<uint8_t>(a[0]);
    if (!pattern.FirstBytes[b]) ++pattern.FirstByteCount, pattern.OnlyFirstByte = b;
    pattern.FirstBytes[b] = true;
  }
  return true;
}

// Length of the match of characters [ci ..] at data[at], or -1.
int64_t MatchAt(const TPattern& p, size_t ci, const uint8_t* data, size_t at, size_t end) {
  // All characters matched: nothing is left to add to the length.
  if (ci == p.Alternatives.size()) return 0;
  // Backtracks: when the rest fails after one alternative, the next is tried. For the
  // case-insensitive pattern "ab" on "Ab", "a" fails, then "A" matches and the rest gives 1, so
  // the result is 2.
  for (const std::string& a : p.Alternatives[ci]) {
    // Alternatives that would run past `end` are skipped; this needs at <= end.
    if (end - at < a.size() || std::memcmp(data + at, a.data(), a.size()) != 0) continue;
    const int64_t rest = MatchAt(p, ci + 1, data, at + a.size(), end);
    if (rest >= 0) return rest + static_cast<int64_t>(a.size());
  }
  return -1;
}

enum class TKind { SingleByte, Utf8, Utf16 };

}  // namespace

// ---- View movement --------------------------------------------------------------------------------------

int64_t MaxTop(int64_t fileSize, int32_t lineSize, int32_t visibleLines) {
  if (fileSize <= 0 || lineSize <= 0) return 0;
  int64_t top = lineSize * (fileSize / lineSize);
  if (top == fileSize) top -= lineSize;
  const int64_t back = int64_t{lineSize} * std::max<int64_t>(visibleLines - 1, 0);
  top = top > back ? top - back : 0;
  return std::max<int64_t>(top, 0);
}

int64_t ViewPosFor(int64_t p, int64_t lastCharPos, int32_t lineSize) {
  if (p < 0) return -1;
  p = std::min(p, std::max<int64_t>(lastCharPos, 0));
  return lineSize > 0 ? p - p % lineSize : p;
}

int64_t LinesUpPos(int64_t viewPos, int64_t n, int32_t lineSize) {
  n = std::max<int64_t>(n, 0);
  if (lineSize <= 0 || n > viewPos / lineSize) return 0;
  return viewPos - n * lineSize;
}

int64_t LinesDownPos(int64_t viewPos, int64_t n, int32_t lineSize, int64_t maxTop) {
  if (viewPos >= maxTop || lineSize <= 0) return -1;
  n = std::max<int64_t>(n, 0);
  // Saturates at the int64 maximum when n lines would overflow.
  if (n > (kInt64Max - viewPos) / lineSize) return kInt64Max;
  return viewPos + n * lineSize;
}

int64_t PercentOfView(int64_t viewPos, int64_t fileSize) {
  if (fileSize <= 0) return 0;
  // viewPos * 100 / fileSize without overflowing on huge sources.
  const __int128 v = static_cast<__int128>(viewPos) * 100 / fileSize;
  return static_cast<int64_t>(v);
}

int64_t PercentTarget(int64_t percent, int64_t fileSize) {
  if (percent <= 0) return 0;
  // 100 or more asks for the end, which the caller gets as -1. Otherwise, e.g., 25 of 1000 gives
  // 250.
  if (percent >= 100) return -1;
  return static_cast<int64_t>(static_cast<__int128>(percent) * fileSize / 100);
}

int64_t ThumbTarget(int64_t t, int64_t fileSize, int32_t lineSize) {
  if (fileSize <= 0 || lineSize <= 0) return 0;
  const int64_t r = std::clamp<int64_t>(fileSize / lineSize, 1, 32767);
  t = std::clamp<int64_t>(t, 0, r);
  return static_cast<int64_t>(static_cast<__int128>(t) * fileSize / r);
}

int64_t ScrollTopFor(int64_t pos, int32_t lineSize, int32_t indentVert) {
  if (lineSize <= 0) return 0;
  const int64_t top = (std::max<int64_t>(pos, 0) / lineSize) * lineSize;
  const int64_t back = int64_t{std::max(indentVert, 0)} * lineSize;
  return top > back ? top - back : 0;
}

int32_t ClampHorz(int64_t value, int32_t drawnWidth, int32_t h, int32_t clientWidth) {
  // Computed in 64 bits so the sum cannot overflow, then capped so the result fits int32; negative
  // values clamp to 0.
  const int64_t most = std::max<int64_t>(0, int64_t{drawnWidth} + h - clientWidth);
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::min<int64_t>(most, 0x7FFFFFFF)));
}

// ---- Selection ------------------------------------------------------------------------------------------

TSelectResult ApplySelection(TSelection& sel, int64_t start, int64_t length, int64_t lastCharPos, int32_t charSize) {
  // Validation precedes the Unchanged test, so an invalid request is rejected even when it equals
  // the stored selection.
  if (start < 0 || start > lastCharPos || length < 0) return TSelectResult::Rejected;
  if (start == sel.Start && length == sel.Length) return TSelectResult::Unchanged;
  // The longest length that still ends after the last character. E.g. last 99, start 90, char size
  // 1 gives 10.
  const int64_t most = lastCharPos - start + std::max(charSize, 1);
  sel.Start = start;
  sel.Length = std::min(length, most);
  return TSelectResult::Changed;
}

TSelection ShiftSelection(int64_t p, int64_t anchor) {
  TSelection s;
  s.Start = std::max<int64_t>(std::min(p, anchor), 0);
  // The span lies between the two clicks and does not include a character at the larger end.
  s.Length = p > anchor ? p - anchor : anchor - p;
  return s;
}

bool IsWordDelimiter(uint32_t ch) {
  if (ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t' || ch == 127) return true;
  // The underscore is excluded although it lies in 0x5B..0x60, so identifiers stay one word.
  if (ch == '_') return false;
  // Only ASCII punctuation ranges count. Codes above 0x7E other than 127 and control codes other
  // than tab, CR and LF are word characters.
  return (ch >= 0x21 && ch <= 0x2F) || (ch >= 0x3A && ch <= 0x40) || (ch >= 0x5B && ch <= 0x60) ||
         (ch >= 0x7B && ch <= 0x7E);
}

bool IsLineDelimiter(uint32_t ch) { return ch == '\r' || ch == '\n'; }

TSelection SelectAround(int64_t p, int32_t charSize, int32_t maxSteps, int64_t lo, int64_t hi,
                        const std::function<uint32_t(int64_t)>& charAt, bool (*delimiter)(uint32_t)) {
  // The character at p itself is never tested, so it is always selected. charAt is called only
  // after the bounds test passes.
  charSize = std::max(charSize, 1);
  int64_t first = p, last = p;
  for (int32_t i = 0; i < maxSteps; ++i) {
    const int64_t q = first - charSize;
    if (q < lo || delimiter(charAt(q))) break;
    first = q;
  }
  for (int32_t i = 0; i < maxSteps; ++i) {
    const int64_t q = last + charSize;
    if (q > hi || delimiter(charAt(q))) break;
    last = q;
  }
  // Length covers the last character. Example: "ab cd", p 4, lo 0, hi 4: back to 3, stopped by the
  // space at 2, forward stopped by hi, giving {3, 2}.
  return TSelection{first, last - first + charSize};
}

// ---- Screen positions ---------------------------------------------------------------------------------

int64_t PosFromCoord(const std::vector<TStrEntry>& entries, int32_t lineHeight, int32_t charSize, int32_t x, int32_t y,
                     bool strict) {
  if (entries.empty()) return -1;
  charSize = std::max(charSize, 1);
  if (y < entries.front().Y) return strict ? -1 : entries.front().Pos;
  const TStrEntry* line = nullptr;
  // Takes the first entry whose band [Y, Y + lineHeight) holds y.
  for (const TStrEntry& e : entries)
    if (y >= e.Y && y < e.Y + lineHeight) {
      line = &e;
      break;
    }
  if (line == nullptr) {
    const TStrEntry& last = entries.back();
    // Not strict: a point below or between the lines gives the position after the last entry's
    // last character.
    return strict ? -1 : last.Pos + static_cast<int64_t>(last.Extents.size()) * charSize;
  }
  if (x <= line->X) return strict ? -1 : line->Pos;
  int32_t before = 0;
  for (size_t k = 0; k < line->Extents.size(); ++k) {
    // The midpoint of character k, between the previous right edge and its own. A point left of it
    // gives the caret before k. With extents {8, 16, 24} and X 0, x 5 passes k 0 (middle 4) and
    // stops at k 1 (middle 12), giving Pos + 1.
    const int32_t middle = line->X + (before + line->Extents[k]) / 2;
    if (middle > x) return line->Pos + static_cast<int64_t>(k) * charSize;
    before = line->Extents[k];
  }
  return strict ? -1 : line->Pos + static_cast<int64_t>(line->Extents.size()) * charSize;
}

bool CoordFromPos(const std::vector<TStrEntry>& entries, int32_t charSize, int64_t pos, int32_t& x, int32_t& y) {
  charSize = std::max(charSize, 1);
  for (const TStrEntry& e : entries) {
    const int64_t k = (pos - e.Pos) / charSize;
    // The explicit pos < e.Pos test is needed because the division truncates toward zero, so pos =
    // Pos - 1 with char size 2 would give k 0.
    if (pos < e.Pos || k >= static_cast<int64_t>(e.Extents.size())) continue;
    // The left edge of character k is the right edge of character k - 1.
    x = e.X + (k == 0 ? 0 : e.Extents[static_cast<size_t>(k - 1)]);
    y = e.Y;
    return true;
  }
  return false;
}

// ---- Clipboard ------------------------------------------------------------------------------------------

std::string HexText(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(size * 3);
  for (size_t i = 0; i < size; ++i) {
    if (i) s += ' ';
    // E.g. {0x0A, 0xFF} gives "0A FF".
    s += kDigits[data[i] >> 4];
    s += kDigits[data[i] & 15];
  }
  return s;
}

std::u16string Utf16Text(const uint8_t* data, size_t size, bool bigEndian) {
  std::u16string s;
  s.reserve(size / 2);
  // The loop needs a full pair, so an odd trailing byte is dropped.
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t u = bigEndian ? char16_t((data[i] << 8) | data[i + 1]) : char16_t((data[i + 1] << 8) | data[i]);
    s += u == 0 ? u' ' : u;
  }
  return s;
}

std::u16string DecodedText(const uint8_t* data, size_t size, const std::string& charset) {
  std::string in(reinterpret_cast<const char*>(data), size);
  // Zero bytes become spaces before conversion, so the text has no NUL characters.
  std::replace(in.begin(), in.end(), '\0', ' ');
  TIconv cd("UTF-16LE", charset);
  std::string out;
  // Step 1 skips one byte per unconvertible sequence. The replacement bytes are U+FFFD in
  // little-endian UTF-16.
  if (!Convert(cd, in, 1, std::string("\xFD\xFF", 2), out)) {
    // No such charset: the bytes as Latin-1 rather than nothing.
    std::u16string s;
    for (const char c : in) s += static_cast<char16_t>(static_cast<uint8_t>(c));
    return s;
  }
  std::u16string s;
  s.reserve(out.size() / 2);
  // Reassembles little-endian pairs produced by the "UTF-16LE" target.
  for (size_t i = 0; i + 1 < out.size(); i += 2)
    s += static_cast<char16_t>(static_cast<uint8_t>(out[i]) | (static_cast<uint8_t>(out[i + 1]) << 8));
  return s;
}

// ---- Code pages -----------------------------------------------------------------------------------------

std::string CharsetOf(int32_t encoding) {
  switch (encoding) {
    case 0:
      return "CP1252";
    case 1:
      return "CP437";
    case 72:
      return "UTF-7";
    case 73:
      return "UTF-8";
    case 74:
      return "UTF-16LE";
    case 75:
      return "UTF-16BE";
    default:
      return {};
  }
}

std::string SearchCharsetOf(int32_t encoding, bool bigEndian) {
  // The two UTF-16 encodings take their byte order from the flag rather than from the table.
  if (encoding == 74 || encoding == 75) return bigEndian ? "UTF-16BE" : "UTF-16LE";
  std::string cs = CharsetOf(encoding);
  if (cs.empty()) cs = encodings::IconvCharsetName(encoding);
  return cs.empty() ? "CP1252" : cs;
}

uint32_t DecodeByte(uint8_t byte, const std::string& charset) {
  // Opens a descriptor per call; FindInSource calls this 256 times to build its byte table.
  TIconv cd("UTF-32LE", charset);
  if (!cd.ok()) return 0;
  char in[1] = {static_cast<char>(byte)};
  char* src = in;
  size_t srcLeft = 1;
  std::array<char, 16> out{};
  char* dst = out.data();
  size_t dstLeft = out.size();
  // A failed conversion or fewer than four output bytes (a byte that is only part of a sequence)
  // gives 0.
  if (iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || out.size() - dstLeft < 4)
    return 0;
  uint32_t c = 0;
  // Assembles the little-endian UTF-32 value from out[0..3].
  for (int i = 3; i >= 0; --i) c = (c << 8) | static_cast<uint8_t>(out[static_cast<size_t>(i)]);
  return c;
}

// ---- Search ---------------------------------------------------------------------------------------------

TSearchResult FindInSource(const std::u32string& text, const std::string& charset, const TSearchOptions& options,
                           int64_t fileSize, int64_t start, const TSearchRead& read, const TSearchProgress& progress,
                           uint32_t blockSize) {
  TSearchResult result;
  TPattern pattern;
  bool bigEndian = false;
  const TKind kind = IsUtf16(charset, bigEndian) ? TKind::Utf16 : IsUtf8(charset) ? TKind::Utf8 : TKind::SingleByte;
  // UTF-7 shifts between forms: its bytes for a text depend on what stands around it.
  std::string up = charset;
  for (char& ch : up) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  // Compilation fails for UTF-7 and for text that cannot be written, and BadPattern is reported
  // even when the source is empty.
  if (up == "UTF-7" || !CompilePattern(text, charset, options.CaseSens, pattern)) {
    result.Status = TSearchResult::BadPattern;
    return result;
  }
  // An empty source or a missing reader ends with the default NotFound.
  if (fileSize <= 0 || !read) return result;
  const int32_t step = kind == TKind::Utf16 ? 2 : 1;
  // Only single-byte whole-word searches need the byte-to-code table; otherwise it stays zero and
  // unused.
  std::array<uint32_t, 256> byteChars{};
  if (kind == TKind::SingleByte && options.WholeWords)
    for (int b = 0; b < 256; ++b) byteChars[static_cast<size_t>(b)] = DecodeByte(static_cast<uint8_t>(b), charset);

  blockSize = std::max<uint32_t>(blockSize, 16);
  constexpr int64_t kContext = 4;  // bytes either side for the whole-word test
  // Each buffer reaches this far past the block end, so a hit starting in the block is complete
  // and the character after it is present. Example: block 16, size 40, MaxBytes 3: blocks read [0,
  // 23) and then [12, 39).
  const int64_t tail = static_cast<int64_t>(pattern.MaxBytes) + kContext;
  std::vector<uint8_t> buf;

  // The code of the character ending just before `at` / starting at `at` (buffer-relative), for whole words.
  auto charBefore = [&](const uint8_t* d, int64_t at) -> uint32_t {
    if (kind == TKind::Utf16) return bigEndian ? uint32_t((d[at - 2] << 8) | d[at - 1]) : uint32_t((d[at - 1] << 8) | d[at - 2]);
    const uint8_t b = d[at - 1];
    // Every delimiter is ASCII: a byte of a UTF-8 sequence is never one.
    if (kind == TKind::Utf8) return b < 0x80 ? b : 0xFFFD;
    return byteChars[b];
  };
  auto charAt = [&](const uint8_t* d, int64_t at) -> uint32_t {
    if (kind == TKind::Utf16) return bigEndian ? uint32_t((d[at] << 8) | d[at + 1]) : uint32_t((d[at + 1] << 8) | d[at]);
    const uint8_t b = d[at];
    if (kind == TKind::Utf8) return b < 0x80 ? b : 0xFFFD;
    return byteChars[b];
  };

  // Tries a hit at absolute position `pos`; the region [rs, re) is in buf.
  auto tryAt = [&](int64_t pos, int64_t rs, int64_t re) -> int64_t {
    const uint8_t* d = buf.data();
    const auto at = static_cast<size_t>(pos - rs);
    if (!pattern.FirstBytes[d[at]]) return -1;
    const int64_t len = MatchAt(pattern, 0, d, at, static_cast<size_t>(re - rs));
    if (len <= 0) return -1;
    if (options.WholeWords) {
      // The start of the source counts as a word boundary. Because rs lies kContext bytes before
      // the block start, a whole character before pos is in the buffer whenever pos >= step.
      if (pos - rs >= step && pos > 0 && !IsWordDelimiter(charBefore(d, pos - rs))) return -1;
      const int64_t end = pos + len;
      // The end of the source is a boundary, and so is a hit that leaves less than one character
      // before re.
      if (end + step <= re && end < fileSize && !IsWordDelimiter(charAt(d, end - rs))) return -1;
    }
    return len;
  };

  auto load = [&](int64_t rs, int64_t re) -> bool {
    buf.assign(static_cast<size_t>(re - rs), 0);
    return read(rs, buf.data(), static_cast<uint32_t>(re - rs));
  };

  if (!options.Backward) {
    int64_t pos = std::clamp<int64_t>(start, 0, fileSize);
    // UTF-16 hits start on even offsets, so an odd start moves up.
    if (step == 2 && pos % 2) ++pos;
    while (pos < fileSize) {
      const int64_t blockEnd = std::min<int64_t>(fileSize, pos + blockSize);
      const int64_t rs = std::max<int64_t>(0, pos - kContext);
      const int64_t re = std::min<int64_t>(fileSize, blockEnd + tail);
      if (!load(rs, re)) return result.Status = TSearchResult::ReadFailed, result;
      for (int64_t i = pos; i < blockEnd; i += step) {
        // With a single possible first byte in a byte-stepped charset, memchr jumps to the next
        // candidate within the block. When none is found, the rest of the block is skipped.
        if (step == 1 && pattern.FirstByteCount == 1) {
          const void* hit = std::memchr(buf.data() + (i - rs), pattern.OnlyFirstByte, static_cast<size_t>(blockEnd - i));
          if (hit == nullptr) break;
          i = rs + (static_cast<const uint8_t*>(hit) - buf.data());
        }
        const int64_t len = tryAt(i, rs, re);
        // Offsets rise, so the first hit is the nearest one at or after start.
        if (len > 0) return result.Status = TSearchResult::Found, result.Start = i, result.Length = len, result;
      }
      pos = blockEnd;
      // Progress is reported after each complete block; false from the callback cancels.
      if (progress && !progress(pos, fileSize)) return result.Status = TSearchResult::Cancelled, result;
    }
    return result;
  }

  // Hits must start before limit, and the whole source is searched when start is not above 0.
  int64_t limit = start > 0 ? std::min(start, fileSize) : fileSize;
  while (limit > 0) {
    const int64_t blockStart = std::max<int64_t>(0, limit - blockSize);
    const int64_t rs = std::max<int64_t>(0, blockStart - kContext);
    // re extends past limit so a hit starting just before it is complete, even though it may end
    // after start.
    const int64_t re = std::min<int64_t>(fileSize, limit + tail);
    if (!load(rs, re)) return result.Status = TSearchResult::ReadFailed, result;
    int64_t i = limit - 1;
    // Aligns down to an even offset for UTF-16.
    if (step == 2 && i % 2) --i;
    for (; i >= blockStart; i -= step) {
      const int64_t len = tryAt(i, rs, re);
      if (len > 0) return result.Status = TSearchResult::Found, result.Start = i, result.Length = len, result;
    }
    limit = blockStart;
    // Reports the distance covered back from the end of the source.
    if (progress && !progress(fileSize - limit, fileSize)) return result.Status = TSearchResult::Cancelled, result;
  }
  return result;
}

TUtf7Run Utf7RunAround(int64_t p, int64_t lo, int64_t hi, const std::function<uint8_t(int64_t)>& byteAt) {
  constexpr int64_t kReach = 1024;
  // A position or range that is not valid gives the empty run [p, p).
  if (hi < lo || p < lo || p > hi) return {p, p};
  auto shiftAt = [&](int64_t q) {
    return byteAt(q) == '+' && q + 1 <= hi && (byteAt(q + 1) == 'A' || byteAt(q + 1) == 'B');
  };
  const int64_t backLimit = std::max(lo, p - kReach);
  int64_t start = p;
  while (!shiftAt(start) && !(start > lo && byteAt(start - 1) == '-') && start > backLimit) --start;
  const bool startsShifted = byteAt(start) == '+';
  const int64_t forwardLimit = std::min(hi, p + kReach);
  // The run holds at least the byte at start.
  int64_t end = std::max(p, start + 1);
  for (;; ++end) {
    if (end > forwardLimit) break;
    // The closing "-" belongs to the run. In the example the "-" at 5 gives the run [1, 6).
    if (byteAt(end) == '-') {
      ++end;
      break;
    }
    // An unshifted run ends where a new shift begins.
    if (!startsShifted && shiftAt(end)) break;
  }
  return {start, std::min(end, hi + 1)};
}

// ---- Text modes -----------------------------------------------------------------------------------------

namespace {

bool IsBreak(uint32_t ch) { return ch == '\r' || ch == '\n'; }

// The position after a line end at `q`, or `q` itself when none stands there.
int64_t AfterLineEnd(int64_t q, int64_t lastCharPos, int32_t charSize, const TCharAt& charAt) {
  // A position past the last character has no line end to step over.
  if (q > lastCharPos) return q;
  const uint32_t c = charAt(q);
  if (c == '\n') return q + charSize;
  if (c != '\r') return q;
  q += charSize;
  // A CR is followed by at most one LF, so CR LF counts as one line end.
  if (q <= lastCharPos && charAt(q) == '\n') q += charSize;
  return q;
}

}  // namespace

TTextLine TextLineAt(int64_t start, int64_t lastCharPos, int32_t charSize, int32_t maxChars, const TCharAt& charAt,
                     const TFitCount& fit) {
  // Out-of-range character sizes and counts are forced to 1..2 and to at least 1.
  charSize = std::clamp(charSize, 1, 2);
  maxChars = std::max(maxChars, 1);
  TTextLine line{start, start, start, false};
  // A start outside 0 .. lastCharPos gives an empty line with Next == start.
  if (start < 0 || start > lastCharPos) return line;
  std::u32string text;
  int64_t p = start;
  for (int32_t n = 0; p <= lastCharPos && n < maxChars; ++n, p += charSize) {
    const uint32_t c = charAt(p);
    if (IsBreak(c)) break;
    text.push_back(c);
  }
  line.End = p;
  // When maxChars stops the loop right before a line end, that end is still taken.
  line.Next = AfterLineEnd(p, lastCharPos, charSize, charAt);
  line.EndsWithBreak = line.Next != p;
  if (fit && !text.empty()) {
    const int32_t fits = fit(text);
    if (fits < static_cast<int32_t>(text.size())) {
      // At least one character stays so the line always advances. Example: "ab cd ef" with 5
      // fitting scans back from index 4 to the space at 2, so cut is 3; with 6 fitting, the space
      // at 5 gives 6.
      const int32_t k = std::max(fits, 1);
      int32_t cut = k;
      for (int32_t i = k; i > 0; --i) {
        const uint32_t c = text[static_cast<size_t>(i - 1)];
        if (c == ' ' || c == '\t' || c == '\\') {
          cut = i;
          break;
        }
      }
      line.End = start + int64_t{cut} * charSize;
      // A wrapped line consumes no break; the next line starts right at the cut.
      line.Next = line.End;
      line.EndsWithBreak = false;
    }
  }
  return line;
}

int64_t LineStartOf(int64_t pos, int32_t charSize, int32_t maxChars, const TCharAt& charAt) {
  charSize = std::clamp(charSize, 1, 2);
  if (pos <= 0) return 0;
  // On the LF of a CR LF the line is the one the pair ends.
  if (pos - charSize >= 0 && charAt(pos) == '\n' && charAt(pos - charSize) == '\r') pos -= charSize;
  for (int32_t i = 0; i < maxChars && pos - charSize >= 0; ++i) {
    if (IsBreak(charAt(pos - charSize))) break;
    pos -= charSize;
  }
  return pos;
}

int64_t PrevLineStart(int64_t start, int32_t charSize, int32_t maxChars, const TCharAt& charAt) {
  charSize = std::clamp(charSize, 1, 2);
  if (start <= 0) return 0;
  int64_t p = start;
  const uint32_t before = charAt(p - charSize);
  // Steps back over LF, CR LF or a lone CR. Example: "ab\r\ncd" from 4 passes the LF and the CR to
  // 2, then goes back to 0.
  if (before == '\n') {
    p -= charSize;
    if (p - charSize >= 0 && charAt(p - charSize) == '\r') p -= charSize;
  } else if (before == '\r') {
    p -= charSize;
  }
  for (int32_t i = 0; i < maxChars && p - charSize >= 0; ++i) {
    if (IsBreak(charAt(p - charSize))) break;
    p -= charSize;
  }
  return p;
}

std::vector<int64_t> LineEndTable(const uint8_t* data, size_t size, int32_t charSize, bool bigEndian,
                                  size_t maxEntries) {
  std::vector<int64_t> table;
  if (data == nullptr) return table;
  const size_t step = charSize == 2 ? 2 : 1;
  auto unit = [&](size_t i) -> uint32_t {
    if (step == 1) return data[i];
    return bigEndian ? uint32_t{data[i]} << 8 | data[i + 1] : uint32_t{data[i + 1]} << 8 | data[i];
  };
  for (size_t i = 0; i + step <= size && table.size() < maxEntries; i += step) {
    const uint32_t c = unit(i);
    // A CR followed by an LF gives one entry after the LF. A CR with no room for an LF after it
    // counts alone. Example: "a\r\nb\nc" gives {3, 5}.
    if (c == '\r' && i + 2 * step <= size && unit(i + step) == '\n') i += step;
    if (c == '\r' || c == '\n') table.push_back(static_cast<int64_t>(i + step));
  }
  return table;
}

int64_t LineNumberAt(const std::vector<int64_t>& table, int64_t pos) {
  if (pos == 0) return 1;
  const auto it = std::lower_bound(table.begin(), table.end(), pos);
  if (it == table.end() || *it != pos) return 0;
  return static_cast<int64_t>(it - table.begin()) + 2;
}

int64_t LineOfPos(const std::vector<int64_t>& table, int64_t pos, int64_t scannedTo) {
  const auto it = std::upper_bound(table.begin(), table.end(), pos);
  if (it != table.end()) return static_cast<int64_t>(it - table.begin()) + 1;
  // After the last line end: known only when the scan reached past the position.
  return pos < scannedTo ? static_cast<int64_t>(table.size()) + 1 : 0;
}

int64_t PosOfLine(const std::vector<int64_t>& table, int64_t number) {
  if (number <= 1 || table.empty()) return 0;
  const uint64_t index = static_cast<uint64_t>(number) - 2;
  return index >= table.size() ? table.back() : table[static_cast<size_t>(index)];
}

std::u32string ExpandTextLine(const std::u32string& text, int32_t tabSize, bool nonPrintable,
                              std::vector<int32_t>& cells) {
  // Sizes outside 2..16 are clamped.
  tabSize = std::clamp(tabSize, 2, 16);
  std::u32string out;
  cells.clear();
  cells.reserve(text.size());
  for (const char32_t c : text) {
    if (c == '\t') {
      // Cells to the next multiple of tabSize, counted in drawn cells. With tabSize 4 after "ab"
      // the width is 2, and at column 4 it is a full 4.
      const int32_t width = tabSize - static_cast<int32_t>(out.size() % static_cast<size_t>(tabSize));
      out.push_back(nonPrintable ? U'\u00BB' : U' ');
      out.append(static_cast<size_t>(width - 1), U' ');
      cells.push_back(width);
    } else {
      out.push_back(nonPrintable && c == ' ' ? U'\u00B7' : c);
      cells.push_back(1);
    }
  }
  return out;
}


}  // namespace binhex
