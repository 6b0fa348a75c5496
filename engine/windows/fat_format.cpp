/*
 * Decodes FAT on-disk structures from raw byte buffers. It validates and unpacks boot sectors,
 * picks FAT12, FAT16 or FAT32 from the FAT size and cluster count, decodes allocation-table
 * entries into a flat table, and turns 32-byte directory entries into names, sizes, first clusters
 * and timestamps. Each reader takes a pointer, a buffer size and an offset and checks them, giving
 * 0, an empty string or false rather than reading past the end. Short names are read as CP437
 * unless their bytes suggest UTF-8; long names are built from UTF-16 parts. All text leaves as
 * UTF-8.
 */
#include "engine/windows/fat_format.h"

#include <algorithm>
#include <cstring>

#include "foundation/text.h"

namespace fat {
namespace {

// CP437, bytes 0x80 to 0xFF.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Bytes below 0x80 keep their own value; only the upper half goes through the table.
char16_t Cp437(uint8_t ch) { return ch < 0x80 ? ch : kCp437High[ch - 0x80]; }

// Windows shows short names through the ANSI code page, where these OEM characters become the broken bar
// or the not sign. A UTF-8 name written into the 8.3 bytes lands on them (é, ê, ó end in A9, AA, B3).
bool TurnsIntoBarOrNotSign(uint8_t ch) { return ch == 0xA9 || ch == 0xAA || ch == 0xB3; }

// The ANSI code page's lower case of one character (ASCII and the Latin-1 letters).
char32_t AnsiLower(char32_t c) {
  // ASCII capitals move up by 32, e.g. 'A' (0x41) becomes 'a' (0x61).
  if (c >= 'A' && c <= 'Z') return c + 32;
  // Latin-1 capitals 0xC0 to 0xDE also move up by 32; 0xD7, the multiplication sign, has no lower
  // case and is kept.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  // The remaining capitals lie outside the Latin-1 block, so each is mapped on its own.
  switch (c) {
    case 0x0160: return 0x0161;
    case 0x0152: return 0x0153;
    case 0x017D: return 0x017E;
    case 0x0178: return 0x00FF;
    default: return c;
  }
}

// `text` (valid UTF-8) with every character lower-cased as AnsiLower does.
std::string AnsiLowerUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    // The sequence length comes from the lead byte alone, which is enough because the input is
    // expected to be valid UTF-8.
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // An incomplete sequence at the end of the text is dropped rather than read past the string.
    if (i + len > text.size()) break;
    // 0x7F >> len leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and 0x07
    // for four.
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; k < len; k++) cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    AppendUtf8(out, AnsiLower(cp));
    i += len;
  }
  return out;
}

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) { i++; continue; }
    // Lead bytes 0xC0 and 0xC1 are never accepted, so overlong two-byte forms fail here without a
    // later check.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return false;
    // A sequence cut off by the end of the string fails the whole check.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; k++) {
      uint8_t cc = static_cast<uint8_t>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Three- and four-byte forms are checked for overlong encodings after decoding, e.g. E0 80 80
    // decodes to 0 and is rejected.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// `count` bytes from `offset` as UTF-8 text, cut at the first NUL and trimmed; empty when not valid UTF-8.
std::string Utf8Bytes(const uint8_t* data, size_t size, size_t offset, size_t count) {
  // Gives empty text when the offset is at or past the end of the buffer.
  if (offset >= size || count == 0) return {};
  // The count is clamped to the bytes that remain, so a short buffer yields a shorter string.
  if (count > size - offset) count = size - offset;
  std::string s(reinterpret_cast<const char*>(data + offset), count);
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  // Invalid UTF-8 gives empty text, which callers treat as "not UTF-8".
  if (!IsValidUtf8(s)) return {};
  return TrimText(s);
}

// Counts days in 400-year eras of 146097 days, with each year starting in March so that a leap day
// falls at its end. Only differences of two results are used here, so the fixed zero day cancels
// out.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 is a leap year, 1900 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Expects month 1 to 12; DosTimeToDateTime checks the month before it calls this.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// Reads a little-endian integer of 1 to 8 bytes. For example, bytes 00 02 at the offset give 512.
// A zero or too-long length, or a range past the buffer, yields 0.
uint64_t ReadLE(const uint8_t* data, size_t size, size_t offset, size_t length) {
  if (length == 0 || length > 8 || offset > size || length > size - offset) return 0;
  uint64_t v = 0;
  // Walks from the last byte down, so the highest-address byte ends up most significant.
  for (size_t i = length; i-- > 0;) v = (v << 8) | data[offset + i];
  return v;
}

std::string CodePointToUtf8(uint32_t cp) {
  std::string out;
  // Code points above U+10FFFF and lone surrogate values become U+FFFD.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  AppendUtf8(out, cp);
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    // A high surrogate followed by a low one is one code point, e.g. D83D DE00 gives 0x1F600; the
    // low unit is then skipped.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    }
    out += CodePointToUtf8(c);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

std::string Cp437ToUtf8(uint8_t ch) { return CodePointToUtf8(Cp437(ch)); }

// Strips every byte at or below 0x20 (controls and space) from both ends. UTF-8 continuation bytes
// are 0x80 or more, so multibyte characters are never cut.
std::string TrimText(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<uint8_t>(text[b]) <= 0x20) b++;
  while (e > b && static_cast<uint8_t>(text[e - 1]) <= 0x20) e--;
  return text.substr(b, e - b);
}

// ---- Boot sector ---------------------------------------------------------------------------------------

bool IsBootSector(const uint8_t* data, size_t size, size_t start) {
  // Needs 512 bytes from `start`.
  if (data == nullptr || start > size || size - start < 512) return false;
  const uint8_t* b = data + start;
  // Requires the 0x55 0xAA signature at the end of the sector.
  if (b[510] != 0x55 || b[511] != 0xAA) return false;
  uint32_t bps = ReadLE(b, 512, 11, 2);
  // Bytes per sector must be a power of two and a multiple of 512: 4096 passes, while 1536 fails
  // the power-of-two test.
  if (bps == 0 || bps % 512 != 0 || (bps & (bps - 1)) != 0) return false;
  uint8_t spc = b[13];
  // Sectors per cluster must be 1 or even; it is not required to be a power of two.
  return spc != 0 && (spc == 1 || spc % 2 == 0);
}

// `out` is written only on success, so a failed decode leaves the caller's value untouched.
bool DecodeBootSector(const uint8_t* data, size_t size, size_t start, BootSector& out) {
  if (!IsBootSector(data, size, start)) return false;
  const uint8_t* b = data + start;
  BootSector s;
  s.BytesPerSector = static_cast<uint16_t>(ReadLE(b, 512, 11, 2));
  s.SectorsPerCluster = b[13];
  s.ReservedSectors = static_cast<uint16_t>(ReadLE(b, 512, 14, 2));
  s.FATCountByte = b[16];
  s.RootEntries = static_cast<uint16_t>(ReadLE(b, 512, 17, 2));
  s.TotalSectors16 = static_cast<uint16_t>(ReadLE(b, 512, 19, 2));
  s.FATSize16 = static_cast<uint16_t>(ReadLE(b, 512, 22, 2));
  s.TotalSectors32 = static_cast<uint32_t>(ReadLE(b, 512, 32, 4));
  s.FATSize32 = static_cast<uint32_t>(ReadLE(b, 512, 36, 4));
  s.RootCluster = static_cast<uint32_t>(ReadLE(b, 512, 44, 4));
  // FAT12/16 keep the volume label at byte 43 and FAT32 at byte 71; both are copied, and
  // BootSectorLabel picks one by kind.
  std::memcpy(s.Label16.data(), b + 43, 11);
  std::memcpy(s.Label32.data(), b + 71, 11);
  out = s;
  return true;
}

int64_t CountClusters(uint64_t totalSectors, uint32_t reservedSectors, int fatCount, uint32_t fatSize,
                      uint32_t rootEntries, uint32_t bytesPerSector, uint32_t sectorsPerCluster) {
  if (bytesPerSector == 0 || sectorsPerCluster == 0) return 0;
  // Root directory sectors are rounded up, e.g. 512 entries × 32 bytes / 512 bytes per sector = 32
  // sectors.
  int64_t rootSectors = (int64_t{rootEntries} * 32 + bytesPerSector - 1) / bytesPerSector;
  int64_t used = int64_t{reservedSectors} + int64_t{fatCount} * fatSize + rootSectors;
  // Any partial cluster at the end is dropped by integer division; the result is negative when the
  // metadata is larger than the total.
  return (static_cast<int64_t>(totalSectors) - used) / int64_t{sectorsPerCluster};
}

FatKind DetectKind(const uint8_t* data, size_t size, size_t start) {
  if (data == nullptr || start >= size) return FatKind::None;
  const uint8_t* b = data + start;
  size_t n = size - start;
  // A zero 16-bit FAT size marks FAT32. Bytes past the buffer also read as 0 through ReadLE.
  if (ReadLE(b, n, 22, 2) == 0) return FatKind::Fat32;
  uint32_t spc = static_cast<uint32_t>(ReadLE(b, n, 13, 1));
  uint32_t bps = static_cast<uint32_t>(ReadLE(b, n, 11, 2));
  if (spc == 0 || bps == 0) return FatKind::None;
  // Any FAT count other than 2 is counted as 1.
  int fats = ReadLE(b, n, 16, 1) == 2 ? 2 : 1;
  // The 16-bit and 32-bit total sector counts are added, since a volume fills in one of them and
  // leaves the other zero.
  int64_t clusters = CountClusters(ReadLE(b, n, 19, 2) + ReadLE(b, n, 32, 4), static_cast<uint32_t>(ReadLE(b, n, 14, 2)),
                                   fats, static_cast<uint32_t>(ReadLE(b, n, 22, 2)),
                                   static_cast<uint32_t>(ReadLE(b, n, 17, 2)), bps, spc);
  // Fewer than 4085 clusters means FAT12, otherwise FAT16.
  return clusters >= 4085 ? FatKind::Fat16 : FatKind::Fat12;
}

std::string BootSectorLabel(const BootSector& boot, FatKind kind) {
  const std::array<uint8_t, 11>* bytes = nullptr;
  if (kind == FatKind::Fat12 || kind == FatKind::Fat16) bytes = &boot.Label16;
  else if (kind == FatKind::Fat32) bytes = &boot.Label32;
  else return {};
  std::string text;
  // Each label byte is taken as a code point of the same value, not through CP437.
  for (uint8_t ch : *bytes) text += CodePointToUtf8(ch);
  text = TrimText(text);
  std::string upper;
  // Only ASCII letters are upper-cased, so "no name" in any case is treated as no label.
  for (char c : text) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return upper == "NO NAME" ? std::string() : text;
}

// ---- File allocation table -------------------------------------------------------------------------------

uint32_t Fat12Entry(uint8_t first, uint8_t second, bool even) {
  // A FAT12 entry is 12 bits at byte i + i/2. For bytes 0x34 0x12, an even entry is 0x34 + 0x2×256
  // = 0x234, and an odd one is 0x3 + 0x12×16 = 0x123.
  return even ? first + (second & 0x0Fu) * 256u : (first >> 4) + second * 16u;
}

// An unknown kind gives 0, the value of a free entry.
uint32_t BadClusterValue(FatKind kind) {
  switch (kind) {
    case FatKind::Fat12: return 0xFF7;
    case FatKind::Fat16: return 0xFFF7;
    case FatKind::Fat32: return 0x0FFFFFF7;
    default: return 0;
  }
}

// Fills table[from, to), with `to` clipped to the table size. A null table buffer reads as empty,
// and entries whose bytes are missing become 0.
void DecodeFatEntries(const uint8_t* fat, size_t size, FatKind kind, std::vector<uint32_t>& table, size_t from,
                      size_t to) {
  if (fat == nullptr) size = 0;
  to = std::min(to, table.size());
  for (size_t i = from; i < to; i++) {
    // Entries 0 and 1 do not describe clusters and are always set to 0.
    if (i < 2) {
      table[i] = 0;
      continue;
    }
    switch (kind) {
      case FatKind::Fat12: {
        // Entry 2 starts at byte 3 and is even; entry 3 starts at byte 4 and is odd.
        size_t off = i + i / 2;
        table[i] = off + 1 < size ? Fat12Entry(fat[off], fat[off + 1], i % 2 == 0) : 0;
        break;
      }
      case FatKind::Fat16: table[i] = static_cast<uint32_t>(ReadLE(fat, size, i * 2, 2)); break;
      case FatKind::Fat32: table[i] = static_cast<uint32_t>(ReadLE(fat, size, i * 4, 4)); break;
      // For any other kind, one byte is read per entry.
      default: table[i] = static_cast<uint32_t>(ReadLE(fat, size, i, 1)); break;
    }
  }
}

// ---- Directory entries ----------------------------------------------------------------------------------

bool IsDotName(const uint8_t* n) {
  // Matches the "." and ".." names; a name of all spaces also matches.
  if ((n[0] != '.' && n[0] != ' ') || (n[1] != '.' && n[1] != ' ')) return false;
  for (int i = 2; i < 11; i++)
    if (n[i] != ' ') return false;
  return true;
}

// A folder's first cluster starts with a "." entry followed by a ".." entry at +32; only the 11
// name bytes of each are checked, so 43 bytes are needed.
bool IsFolderStart(const uint8_t* data, size_t size, size_t offset) {
  if (data == nullptr || offset > size || size - offset < 43) return false;
  const uint8_t* p = data + offset;
  if (p[0] != '.') return false;
  for (int i = 1; i <= 10; i++)
    if (p[i] != ' ') return false;
  if (p[32] != '.' || p[33] != '.') return false;
  for (int i = 34; i <= 42; i++)
    if (p[i] != ' ') return false;
  return true;
}

std::string ShortNameToStr(const uint8_t* data, size_t size, size_t offset, size_t count) {
  if (data == nullptr || count == 0 || offset >= size) return {};
  if (count > size - offset) count = size - offset;
  const uint8_t* p = data + offset;
  std::string text;
  bool utf8Hint = false;
  for (size_t i = 0; i < count; i++) {
    // A first byte of 0xE5 or 0x00 marks a deleted entry, and it is shown as "?".
    if (i == 0 && (p[0] == 0xE5 || p[0] == 0x00)) {
      text += '?';
      continue;
    }
    text += Cp437ToUtf8(p[i]);
    // If any byte becomes a bar or not sign, the whole name is tried again as UTF-8 bytes.
    utf8Hint |= TurnsIntoBarOrNotSign(p[i]);
  }
  text = TrimText(text);
  if (utf8Hint) {
    std::string utf8 = Utf8Bytes(data, size, offset, count);
    if (!utf8.empty()) return utf8;
    // The first byte of a deleted entry overwrote the lead byte of its first character.
    return "?" + (count > 2 ? Utf8Bytes(data, size, offset + 2, count - 2) : std::string());
  }
  return text;
}

std::string AssembleLongName(const std::vector<LongNamePart>& parts) {
  if (parts.empty()) return {};
  // Only parts whose checksum matches the last part's belong to the same short entry; others left
  // in the list are skipped.
  uint8_t checksum = parts.back().Checksum;
  std::u16string joined;
  // Long-name entries are stored in reverse order before their short entry, so walking the parts
  // backwards puts the text in name order.
  for (size_t i = parts.size(); i-- > 0;)
    if (parts[i].Checksum == checksum) joined += parts[i].Text;
  return TrimText(Utf16ToUtf8(joined));
}

DateTime DosTimeToDateTime(uint16_t date, uint16_t time, uint8_t hundredths) {
  if (date == 0) return 0;
  // Date bits: day 0–4, month 5–8, year 9–15 counted from 1980. For example, 0x0021 is day 1,
  // month 1, 1980.
  unsigned day = date & 31u, month = (date >> 5) & 15u, year = 1980u + (date >> 9);
  // The time word holds seconds in two-second units, so the value 31 means 62 seconds, which the
  // range check rejects.
  unsigned second = (time & 31u) * 2, minute = (time >> 5) & 63u, hour = time >> 11;
  // Any field out of range gives 0, the same as an empty date. The month is tested before
  // DaysInMonth uses it as an index.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    return 0;
  int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(1899, 12, 30);
  // A fine-resolution byte of 100 or more adds one whole second.
  unsigned seconds = hour * 3600 + minute * 60 + second + (hundredths / 100 >= 1 ? 1 : 0);
  // Whole days count from the base day in the second DaysFromCivil call; the time of day is added
  // as a fraction of 86400 seconds.
  return static_cast<double>(days) + seconds / 86400.0;
}

// Returns false for a short buffer, an all-zero entry, a "." or ".." entry, or a short entry whose
// name is empty. AllZero tells the caller which of these it met.
bool ParseDirEntry(const uint8_t* data, size_t size, size_t offset, bool labelMode, DirEntry& out) {
  out = DirEntry{};
  if (data == nullptr || offset > size || size - offset < kDirEntrySize) return false;
  const uint8_t* e = data + offset;
  out.AllZero = true;
  for (size_t i = 0; i < kDirEntrySize; i++)
    if (e[i] != 0) {
      out.AllZero = false;
      break;
    }
  if (out.AllZero || IsDotName(e)) return false;
  const uint8_t attr = e[11];
  if (attr == kAttrLongName) {
    out.Kind = EntryKind::LongPart;
    // The 13 UTF-16 units of a long-name part sit at these byte offsets around the attribute,
    // checksum and cluster fields.
    static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int off : kOffsets) {
      char16_t c = static_cast<char16_t>(e[off] | (e[off + 1] << 8));
      // 0x0000 and 0xFFFF are terminator and padding, not name characters.
      if (c != 0x0000 && c != 0xFFFF) out.LongPart += c;
    }
    out.Checksum = e[13];
    return true;
  }
  // Label mode wants only entries with the volume bit and normal mode only entries without it; the
  // other kind is reported as Skipped and still returns true.
  if (labelMode != ((attr & kAttrVolume) != 0)) {
    out.Kind = EntryKind::Skipped;
    return true;
  }
  out.Kind = EntryKind::Short;
  out.Attributes = attr;
  // The low 16 bits are at byte 26 and the high 16 at byte 20: high 0x0001 and low 0x0002 give
  // cluster 0x10002.
  out.FirstCluster = static_cast<uint32_t>(ReadLE(e, 32, 26, 2) + ReadLE(e, 32, 20, 2) * 65536);
  out.Size = static_cast<uint32_t>(ReadLE(e, 32, 28, 4));
  out.Deleted = e[0] == 0xE5 || e[0] == 0x00;
  if (labelMode) {
    out.Name = ShortNameToStr(e, 32, 0, 11);
  } else {
    // The case bits apply to what the bytes show, so a deleted entry keeps its "?" and then the case.
    const uint8_t caseBits = e[12];
    out.Name = ShortNameToStr(e, 32, 0, 8);
    // The lower-case bits of byte 12 apply separately to the base name and the extension.
    if (caseBits & kLowerCaseBase) out.Name = AnsiLowerUtf8(out.Name);
    std::string ext;
    for (int i = 8; i < 11; i++) ext += Cp437ToUtf8(e[i]);
    ext = TrimText(ext);
    if (caseBits & kLowerCaseExtension) ext = AnsiLowerUtf8(ext);
    if (!ext.empty()) out.Name += "." + ext;
  }
  out.Created = DosTimeToDateTime(static_cast<uint16_t>(ReadLE(e, 32, 16, 2)),
                                  static_cast<uint16_t>(ReadLE(e, 32, 14, 2)), e[13]);
  out.Modified = DosTimeToDateTime(static_cast<uint16_t>(ReadLE(e, 32, 24, 2)),
                                   static_cast<uint16_t>(ReadLE(e, 32, 22, 2)), 0);
  out.Accessed = DosTimeToDateTime(static_cast<uint16_t>(ReadLE(e, 32, 18, 2)), 0, 0);
  return !out.Name.empty();
}

}  // namespace fat
