/*
 * Decodes byte buffers in several encodings into trimmed UTF-8 text, converts day-count date-times
 * between UTC and local time, and supplies small hex, power, list, substring, folder-listing and
 * UTF-8 length helpers, plus a keyed reversible hex transform for setting values. BytesToStr picks
 * a decoder by encoding. It then cuts the result at the first NUL and trims blanks. The OEM and
 * ANSI decoders read the current code page name under a mutex and convert through a per-thread
 * cache of iconv descriptors. The setting key is also shared state, under its own mutex.
 */
#include "foundation/text.h"

#include <iconv.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>

namespace {

// Guards both code page names; the getters return copies, so no caller holds a reference into a
// string another thread may reassign.
std::mutex gCodePageMutex;
std::string gOemCodePage = "CP437";
std::string gAnsiCodePage = "CP1252";

// U+FFFD, the Unicode replacement character, written wherever input cannot be decoded.
constexpr uint32_t kReplacement = 0xFFFD;

// Valid UTF-8 is copied; every byte that does not start a well-formed sequence becomes U+FFFD.
std::string DecodeUtf8(const uint8_t* p, std::size_t n) {
  std::string out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t len = 0;
    uint32_t cp = 0, min = 0;
    // The lead byte sets the sequence length, its payload bits and the smallest code point that
    // needs that length; for C3 A9, len is 2, cp starts at 3 and becomes (3 << 6) | 0x29 = 0xE9.
    if ((b & 0xE0) == 0xC0) len = 2, cp = b & 0x1F, min = 0x80;
    else if ((b & 0xF0) == 0xE0) len = 3, cp = b & 0x0F, min = 0x800;
    else if ((b & 0xF8) == 0xF0) len = 4, cp = b & 0x07, min = 0x10000;
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Rejects overlong forms (C0 80 gives 0, below the minimum 0x80), values past U+10FFFF and
    // surrogate halves.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      AppendUtf8(out, kReplacement);
      // Only one byte is skipped, so the following bytes are examined again; a truncated E2 82 at
      // the end gives two U+FFFD: E2 fails the length check and 82 matches no lead pattern.
      ++i;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p + i), len);
    i += len;
  }
  return out;
}

std::string DecodeUtf16(const uint8_t* p, std::size_t n, bool littleEndian) {
  std::string out;
  out.reserve(n);
  auto unit = [&](std::size_t i) -> uint32_t {
    // Bytes 41 00 read little-endian give 0x0041; read big-endian they give 0x4100.
    return littleEndian ? (p[i] | (p[i + 1] << 8)) : ((p[i] << 8) | p[i + 1]);
  };
  const std::size_t units = n / 2;  // a lone trailing byte is no character
  for (std::size_t u = 0; u < units; ++u) {
    uint32_t c = unit(u * 2);
    // A high surrogate in the last unit has no partner to read, so it falls through to the
    // replacement below.
    if (c >= 0xD800 && c <= 0xDBFF && u + 1 < units) {
      const uint32_t low = unit((u + 1) * 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++u;
        continue;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
    AppendUtf8(out, c);
  }
  return out;
}

// One conversion descriptor per code page and thread, kept for the thread's life.
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& [name, cd] : open_)
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  iconv_t Get(const std::string& codePage) {
    auto it = open_.find(codePage);
    // A failed iconv_open result (-1) is cached as well, so an unknown name is not opened again on
    // every call; the destructor skips it.
    if (it == open_.end()) it = open_.emplace(codePage, iconv_open("UTF-8", codePage.c_str())).first;
    return it->second;
  }

 private:
  std::map<std::string, iconv_t> open_;
};

std::string DecodeCodePage(const uint8_t* p, std::size_t n, const std::string& codePage) {
  if (codePage.empty()) return {};
  // Each thread gets its own descriptors, so no descriptor's conversion state is shared between
  // threads; they are closed when the thread ends.
  thread_local IconvCache cache;
  iconv_t cd = cache.Get(codePage);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // Resets the descriptor's shift state so nothing left from an earlier text affects this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
  std::size_t inLeft = n;
  char chunk[1024];
  while (inLeft > 0) {
    char* o = chunk;
    std::size_t oLeft = sizeof chunk;
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    // Output written before an error or a full chunk is kept.
    out.append(chunk, sizeof chunk - oLeft);
    if (r == static_cast<std::size_t>(-1)) {
      // E2BIG only means the 1024-byte chunk filled; the loop goes on with an empty chunk from
      // where iconv stopped.
      if (errno == E2BIG) continue;
      // A byte the code page leaves undefined (or an incomplete sequence): mark it and go on.
      AppendUtf8(out, kReplacement);
      ++in;
      --inLeft;
      // Resets the state after the skipped byte so the next byte starts a fresh sequence.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

// The unsigned comparison keeps bytes 0x80 and up, which belong to multibyte UTF-8, from counting
// as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int HexDigit(char c) {
  const char u = UpperAscii(c);
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

}  // namespace

// No range check is made here; for example 0xE9 becomes C3 A9 and U+FFFD becomes EF BF BD.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void SetOemCodePage(const std::string& name) {
  std::lock_guard lock(gCodePageMutex);
  gOemCodePage = name;
}
void SetAnsiCodePage(const std::string& name) {
  std::lock_guard lock(gCodePageMutex);
  gAnsiCodePage = name;
}
std::string OemCodePage() {
  std::lock_guard lock(gCodePageMutex);
  return gOemCodePage;
}
std::string AnsiCodePage() {
  std::lock_guard lock(gCodePageMutex);
  return gAnsiCodePage;
}

// The decoded text is cut at the first NUL and then trimmed, so bytes "AB", 0, "CD" give "AB"; any
// exception, such as a failed allocation, gives the empty text.
std::string BytesToStr(TTextEncoding encoding, const uint8_t* data, std::size_t size) {
  if (data == nullptr || size == 0) return {};
  try {
    std::string text;
    switch (encoding) {
      case TTextEncoding::teUTF8: text = DecodeUtf8(data, size); break;
      case TTextEncoding::teUTF16LE: text = DecodeUtf16(data, size, true); break;
      case TTextEncoding::teUTF16BE: text = DecodeUtf16(data, size, false); break;
      case TTextEncoding::teASCII:
        text.reserve(size);
        // Bytes 0x80 and above become '?', not U+FFFD.
        for (std::size_t i = 0; i < size; ++i) text += data[i] < 0x80 ? static_cast<char>(data[i]) : '?';
        break;
      case TTextEncoding::teANSI: text = DecodeCodePage(data, size, AnsiCodePage()); break;
      case TTextEncoding::teOEM: text = DecodeCodePage(data, size, OemCodePage()); break;
    }
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return std::string(TrimBlanks(text));
  } catch (...) {
    return {};
  }
}

std::string BytesToStr(TTextEncoding encoding, const TByteDynArray& bytes, int32_t offset, int32_t count) {
  if (offset < 0 || count <= 0) return {};
  // Works in 64 bits so size minus offset cannot overflow; size 10, offset 8, count 5 gives n = 2,
  // while offset 12 gives -2 and the empty text.
  const int64_t left = static_cast<int64_t>(bytes.size()) - offset;
  const int64_t n = std::min<int64_t>(count, left);
  if (n <= 0) return {};
  return BytesToStr(encoding, bytes.data() + offset, static_cast<std::size_t>(n));
}

TDateTime UnixTimeToDateTime(int64_t seconds) {
  // 86400 seconds adds one day, giving 25570.0.
  return kUnixEpochDateTime + static_cast<double>(seconds) / 86400.0;
}

TDateTime UTCToLocalTime(TDateTime utc) {
  // Beyond a few thousand years either way the value is not a time any reader produces.
  if (!std::isfinite(utc) || std::fabs(utc) > 3.0e6) return utc;
  // Flooring puts a fractional second into the earlier whole second; 25569.5 gives 43200.
  const time_t seconds = static_cast<time_t>(std::floor((utc - kUnixEpochDateTime) * 86400.0));
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return utc;
  // tm_gmtoff counts seconds east of UTC and is added as a fraction of a day, so an offset of 3600
  // adds 1/24.
  return utc + static_cast<double>(local.tm_gmtoff) / 86400.0;
}

bool TLocalTimeCache::Offset(int64_t second, long& offset) {
  // Direct-mapped by second modulo 1024: seconds 1024 apart share a slot and the newer evicts the
  // older; negative seconds wrap through uint64_t but still land in a slot.
  Slot& slot = slots_[static_cast<uint64_t>(second) % slots_.size()];
  if (slot.Second != second) {
    const time_t t = static_cast<time_t>(second);
    struct tm local {};
    // A failure is stored as kFailed, so that second is not asked again until its slot is reused.
    slot.Offset = localtime_r(&t, &local) == nullptr ? kFailed : local.tm_gmtoff;
    slot.Second = second;
  }
  offset = slot.Offset;
  return offset != kFailed;
}

TDateTime TLocalTimeCache::Local(TDateTime utc) {
  if (!std::isfinite(utc) || std::fabs(utc) > 3.0e6) return utc;
  long offset = 0;
  // Uses the same flooring as UTCToLocalTime so both give the same result.
  if (!Offset(static_cast<int64_t>(std::floor((utc - kUnixEpochDateTime) * 86400.0)), offset)) return utc;
  return utc + static_cast<double>(offset) / 86400.0;
}

bool TryHexToInt64(std::string_view text, int64_t& value) {
  std::string_view s = TrimBlanks(text);
  // "0x" alone leaves nothing to parse, so value becomes 0 and the result is true.
  if (s.size() >= 2 && s[0] == '0' && UpperAscii(s[1]) == 'X') s.remove_prefix(2);
  uint64_t v = 0;
  for (char c : s) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    // Unsigned arithmetic wraps on overflow; "FFFFFFFFFFFFFFFF" gives -1.
    v = v * 16 + static_cast<uint64_t>(digit);
  }
  value = static_cast<int64_t>(v);
  return true;
}

// For 0, value - 1 wraps to all ones and the AND is 0, so 0 counts.
bool IsPowerOfTwo(uint64_t value) { return (value & (value - 1)) == 0; }

int32_t PowerOfTwo(int32_t n) {
  if (n < 0 || n >= 32) return 0;
  // Shifting in 64 bits keeps n = 31 defined; its low 32 bits, 0x80000000, come back as a negative
  // int32_t.
  return static_cast<int32_t>(static_cast<uint32_t>(uint64_t{1} << n));
}

int32_t PowerOfFour(int32_t n) {
  if (n < 0 || n >= 16) return 0;
  // 4^n equals 2^(2n); n = 15 gives 2^30.
  return PowerOfTwo(2 * n);
}

bool IsStrInArray(std::string_view text, const TStringDynArray& list, bool caseSensitive) {
  for (const auto& s : list)
    if (caseSensitive ? s == text : EqualNoCase(s, text)) return true;
  return false;
}

bool IsIntInArray(int32_t value, const TIntegerDynArray& list) {
  for (int32_t v : list)
    if (v == value) return true;
  return false;
}

void DeleteIntFromArray(int32_t value, TIntegerDynArray& list) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if (*it == value) {
      // erase invalidates the iterator, so returning at once is needed as well as stopping at the
      // first match.
      list.erase(it);
      return;
    }
}

std::size_t LastPos(std::string_view sub, std::string_view text) {
  if (sub.empty()) return 0;
  std::size_t last = 0;
  // Searching again from at + 1 finds overlapping matches: "aa" in "aaa" is found at 0 and 1,
  // giving 2.
  for (std::size_t at = text.find(sub); at != std::string_view::npos; at = text.find(sub, at + 1))
    last = at + 1;
  return last;
}

std::string RemoveSubStr(std::string_view text, std::string_view sub) {
  std::string s(text);
  if (s.empty() || sub.empty()) return s;
  // Each search restarts at the front, so joined matches go too: "aabb" without "ab" becomes "ab",
  // then "". The loop ends because each erase shortens the string.
  for (std::size_t at = s.find(sub); at != std::string::npos; at = s.find(sub)) s.erase(at, sub.size());
  return s;
}

TStringDynArray FindFilesByExtension(const std::string& folder, const std::string& extension) {
  namespace fs = std::filesystem;
  TStringDynArray names;
  try {
    std::error_code ec;
    const std::string suffix = "." + extension;
    // The error_code overloads end the loop without throwing when the folder cannot be opened or a
    // step fails, keeping the names found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code typeEc;
      // When the entry's type cannot be read, is_directory gives false and the entry is treated as
      // a file.
      if (it->is_directory(typeEc)) continue;
      const std::string name = it->path().filename().string();
      const bool match = extension.empty()
                             ? name.find('.') == std::string::npos
                             : name.size() > suffix.size() &&
                                   EqualNoCase(std::string_view(name).substr(name.size() - suffix.size()), suffix);
      if (match) names.push_back(name);
    }
  } catch (...) {
    names.clear();
  }
  return names;
}

const char* const kDefaultSettingTextKey = "Kestrova 2.6 settings: 7d3f91c2a4e85b60";

namespace {
std::mutex gKeyMutex;
std::string gSettingTextKey = kDefaultSettingTextKey;

uint8_t KeyStream(std::string_view key, std::size_t i) {
  // XORs the key byte at i modulo the key length with the low 8 bits of i * 167 + 13; the value
  // depends only on key and position, so the same XOR undoes it.
  return static_cast<uint8_t>(static_cast<uint8_t>(key[i % key.size()]) ^ static_cast<uint8_t>(i * 167 + 13));
}
}  // namespace

void SetSettingTextKey(const std::string& key) {
  std::lock_guard lock(gKeyMutex);
  gSettingTextKey = key.empty() ? std::string(kDefaultSettingTextKey) : key;
}

std::string SettingTextKey() {
  std::lock_guard lock(gKeyMutex);
  return gSettingTextKey;
}

std::string TransformSettingText(std::string_view text, int direction) {
  return TransformSettingText(text, direction, SettingTextKey());
}

std::string TransformSettingText(std::string_view text, int direction, std::string_view key) {
  if (text.empty()) return {};
  // Keeps the key non-empty, since KeyStream takes the position modulo its length.
  if (key.empty()) key = kDefaultSettingTextKey;
  static const char kHex[] = "0123456789ABCDEF";
  try {
    std::string out;
    // Any direction other than 1 decodes.
    if (direction == 1) {
      out.reserve(text.size() * 2);
      for (std::size_t i = 0; i < text.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(text[i]) ^ KeyStream(key, i);
        // Two uppercase hex digits per byte, high nibble first, so a 3-byte value becomes 6
        // characters.
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      return out;
    }
    if (text.size() % 2 != 0) return {};
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
      // HexDigit folds case, so lowercase stored text decodes too.
      const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
      if (hi < 0 || lo < 0) return {};
      // The byte index i / 2 is the position used for that byte when encoding.
      out += static_cast<char>(static_cast<uint8_t>(hi * 16 + lo) ^ KeyStream(key, i / 2));
    }
    return out;
  } catch (...) {
    return {};
  }
}

std::size_t Utf8BoundaryAtOrBefore(std::string_view text, std::size_t maxBytes) {
  if (maxBytes >= text.size()) return text.size();
  std::size_t pos = maxBytes;
  while (pos > 0 && (static_cast<uint8_t>(text[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++n;
  return n;
}
