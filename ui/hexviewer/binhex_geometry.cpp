/*
 * Turns the hex view's plain integer measures into window-buffer paging, offset-column widths,
 * sector and go-to positions, pixel positions of a hex line, hit tests, scroll-bar values and hint
 * text. The layout functions and hit tests read one THexLayout, built by the caller from its font
 * measures and horizontal scroll position. The hit tests share RowAt, which maps a client y to a
 * source row. HexHint combines CurrentSector, ByteInSector and ByteFromStart with NumberText and
 * FormatOne. Sums and products go through SatAdd and SatMul, which clamp to the int64 limits
 * instead of wrapping.
 */
#include "ui/hexviewer/binhex_geometry.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>

namespace binhex {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// On overflow the sign of b tells the direction: a positive b can only overflow upwards.
int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? kMax : kMin;
}

int64_t SatMul(int64_t a, int64_t b) {
  int64_t r = 0;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return (a < 0) != (b < 0) ? kMin : kMax;
}

// Division rounding towards minus infinity, so that a point above the first line is a row above it.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // Example: FloorDiv(-1, 16) gives 0 with remainder -1, and the signs differ, so the result is
  // -1.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Guards every division by dw, fh or W in the hit tests below.
bool Usable(const THexLayout& g) { return g.dw > 0 && g.fh > 0 && g.W > 0; }

// Row of the source (in lines of W bytes) under client height y; false above the source's start.
bool RowAt(const THexLayout& g, int64_t viewPos, int32_t y, int64_t& row) {
  // A negative y moves rows upwards: viewPos 32, W 16, y -5, fh 16 gives 2 + (-1) = 1.
  row = SatAdd(FloorDiv(std::max<int64_t>(viewPos, 0), g.W), FloorDiv(y, g.fh));
  return row >= 0;
}

}  // namespace

int32_t WindowUnit(int32_t maxLength, int32_t charSize) {
  // The clamps bound the product at 2048 x 200 x 2 = 819200, so the narrowing cast cannot
  // overflow; maxLength 80 with charSize 1 gives 16000.
  const int64_t m = int64_t{std::clamp(maxLength, 2, 2048)} * 200 * std::clamp(charSize, 1, 2);
  return static_cast<int32_t>(m);
}

int64_t WindowStartFor(int64_t viewPos, int64_t bufferPos, int32_t windowUnit) {
  if (viewPos >= bufferPos && viewPos < SatAdd(bufferPos, SatMul(2, windowUnit))) return -1;
  // The new window starts M bytes before the page, so it also keeps M bytes behind it: viewPos
  // 5000, bufferPos 0, M 1000 gives 4000.
  return std::max<int64_t>(SatAdd(viewPos, -int64_t{windowUnit}), 0);
}

int32_t HexOffsetDigits(int64_t fileSize) {
  if (fileSize <= 0) return 0;
  int32_t digits = 0;
  for (uint64_t v = static_cast<uint64_t>(fileSize); v != 0; v >>= 4) ++digits;
  digits = std::max(digits, 8);
  // Example: 0x123456789 has 9 hex digits, which becomes 10; 0x1000 has 4, which is raised to 8.
  if (digits % 2 != 0) ++digits;
  return digits;
}

int32_t LinesPerSector(int32_t bytesPerSector, int32_t lineBytes) {
  if (bytesPerSector <= 0 || lineBytes <= 0 || bytesPerSector % lineBytes != 0) return 0;
  return bytesPerSector / lineBytes;
}

int64_t LastCharPos(int64_t fileSize, int32_t charSize, bool utf16) {
  int64_t p = SatAdd(fileSize, -int64_t{charSize});
  if (utf16) p = SatAdd(p, 1);
  return std::max<int64_t>(p, 0);
}

int32_t VisibleLines(int32_t pictureHeight, int32_t lineHeight) {
  if (lineHeight <= 0) return 0;
  // Example: height 402 with 16-pixel lines gives 400 / 16 = 25.
  return std::clamp((pictureHeight - 2) / lineHeight, 0, 200);
}

int64_t GoToBytePos(int64_t aByte, bool absolute, int64_t viewPos, int64_t fileSize, int32_t lineBytes,
                    int32_t visibleLines) {
  if (lineBytes <= 0) return 0;
  int64_t p = absolute ? aByte : SatAdd(aByte, viewPos);
  const int64_t size = std::max<int64_t>(fileSize, 0);
  const int64_t lines = size / lineBytes + (size % lineBytes != 0 ? 1 : 0);
  // Example: fileSize 1000 and lineBytes 16 make 63 lines; with 20 visible lines the top is capped
  // at 43 x 16 = 688. When the file has fewer lines than fit, the cap is negative and the next
  // line raises it to 0.
  p = std::min(p, SatMul(lines - visibleLines, lineBytes));
  p = std::max<int64_t>(p, 0);
  // Rounds down to the start of the line, so aByte 100 gives 96.
  return p - p % lineBytes;
}

int64_t LineToByte(int64_t line, int32_t lineBytes) { return SatMul(std::max<int64_t>(line, 0), lineBytes); }

int64_t SectorToLine(int64_t sector, int32_t linesPerSector) { return SatMul(sector, linesPerSector); }

// With dw 8, L 2, H 8, W 16 and h 0: ByteX(0) = 82, and ByteX(8) = 82 + 192 + 8 = 282, where the
// extra dw is the gap between the two halves.
int32_t THexLayout::ByteX(int32_t j) const { return L + (H + 2) * dw + 3 * dw * j + (j >= W / 2 ? dw : 0) - h; }

void THexLayout::SelectionSpan(int32_t j, int32_t& x0, int32_t& x1) const {
  const int32_t x = ByteX(j);
  // The max keeps the modulo away from zero when W is 1.
  const int32_t half = std::max(W / 2, 1);
  x0 = j % half == 0 ? x : x - dw / 2;
  x1 = j % half == half - 1 ? x + 2 * dw : x + 5 * dw / 2;
}

int64_t LineOffset(int64_t viewPos, int32_t lineBytes, int32_t k) { return SatAdd(viewPos, SatMul(k, lineBytes)); }

bool IsSectorEndLine(int64_t viewPos, int32_t lineBytes, int32_t i, int32_t linesPerSector) {
  if (linesPerSector < 1 || lineBytes <= 0) return false;
  // Example: linesPerSector 32, viewPos 0 and i 32 give true, which marks the bottom of the first
  // sector.
  return SatAdd(viewPos / lineBytes, i) % linesPerSector == 0;
}

bool CurrentSector(const THexLayout& g, int64_t viewPos, int32_t linesPerSector, int64_t lastCharPos, int32_t y,
                   int64_t& sector) {
  if (linesPerSector <= 0 || !Usable(g)) return false;
  int64_t row = 0;
  if (!RowAt(g, viewPos, y, row)) return false;
  // sector is written even when the row lies past the last character and the result is false.
  sector = row / linesPerSector;
  return SatMul(row, g.W) <= lastCharPos;
}

bool ByteFromStart(const THexLayout& g, int64_t viewPos, int64_t lastCharPos, int32_t x, int32_t y, int64_t& byte) {
  if (!Usable(g)) return false;
  // The first bound lies in the middle of the gap before the first byte: trunc((H + 1.5) x dw).
  const int32_t first = g.L + ((2 * g.H + 3) * g.dw) / 2 - g.h;
  int64_t column = 0;
  if (x < first) {
    column = 0;
  } else if (x > g.SeparatorX()) {
    column = g.W - 1;
  } else {
    column = (x - first) / (3 * g.dw);
    // In the second half the extra gap of one dw is taken off first: x 300 with first 78 gives 222
    // / 24 = 9, then 214 / 24 = 8.
    if (column >= g.W / 2) column = std::min<int64_t>((x - first - g.dw) / (3 * g.dw), g.W - 1);
  }
  int64_t row = 0;
  if (!RowAt(g, viewPos, y, row)) return false;
  // byte is written even when the result is false.
  byte = SatAdd(column, SatMul(row, g.W));
  return byte <= lastCharPos;
}

bool ByteInSector(const THexLayout& g, int64_t viewPos, int32_t linesPerSector, int64_t lastCharPos, int32_t x,
                  int32_t y, int64_t& byte) {
  if (!ByteFromStart(g, viewPos, lastCharPos, x, y, byte)) return false;
  // Reduces to the offset within the sector, which is linesPerSector x W bytes long.
  if (linesPerSector > 0) byte %= int64_t{linesPerSector} * g.W;
  return true;
}

TScrollMapping VerticalScroll(bool hasRange, int64_t fileSize, int64_t viewPos, int32_t visibleLines, int32_t lineSize,
                              bool textMode) {
  TScrollMapping s;
  if (!hasRange || fileSize <= 0 || lineSize <= 0) return s;
  s.Enabled = true;
  // Example: fileSize 1600 with lineSize 16 gives Range 100; viewPos 800 gives Position 50.
  s.Range = static_cast<int32_t>(std::clamp<int64_t>(fileSize / lineSize, 4, kMaxScrollRange));
  const __int128 r = s.Range;
  // The 128-bit product cannot overflow for any int64 viewPos, because Range is at most 32767.
  const __int128 pos = r * std::max<int64_t>(viewPos, 0) / fileSize;
  s.Position = static_cast<int32_t>(std::min<__int128>(pos, r));
  if (textMode) return s;
  __int128 page = r * (__int128{std::max(visibleLines, 0)} * lineSize) / fileSize;
  page = std::max<__int128>(page, 1);
  // A page that covers the whole range becomes Range + 1. Example: 20 visible lines of 16 bytes
  // give 100 x 320 / 1600 = 20.
  if (page >= r) page = r + 1;
  s.Page = static_cast<int32_t>(std::min<__int128>(page, kMaxScrollRange));
  return s;
}

std::string NumberText(int64_t n, const std::string& thousandSeparator) {
  const bool negative = n < 0;
  // The magnitude of the smallest value does not fit a signed number: work unsigned.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const std::string digits = std::to_string(magnitude);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before each digit that leaves a multiple of three behind it: 1234567 gives
    // 1,234,567.
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += thousandSeparator;
    grouped += digits[i];
  }
  char hex[32];
  std::snprintf(hex, sizeof hex, "%" PRIX64, magnitude);
  const std::string sign = negative ? "-" : "";
  return sign + grouped + " [0x" + sign + hex + "]";
}

std::string FormatOne(const std::string& format, const std::string& value) {
  const size_t at = format.find("%s");
  if (at == std::string::npos) return format;
  // Only the first "%s" is replaced.
  return format.substr(0, at) + value + format.substr(at + 2);
}

std::string HexHint(const THexLayout& g, int64_t viewPos, int32_t linesPerSector, int64_t lastCharPos,
                    const THintFormats& formats, const std::string& thousandSeparator, int32_t x, int32_t y) {
  std::string sectorText;
  int64_t sector = 0;
  if (CurrentSector(g, viewPos, linesPerSector, lastCharPos, y, sector) && !formats.Sector.empty())
    sectorText = FormatOne(formats.Sector, NumberText(sector, thousandSeparator));
  // Left of the hex area, over the offset column, the hint shows only the sector.
  if (x < g.HexAreaStart()) return sectorText;
  if (x > g.SeparatorX()) return {};
  int64_t inSector = 0;
  // With no sector hint, the byte-in-sector line stands alone.
  if (!ByteInSector(g, viewPos, linesPerSector, lastCharPos, x, y, inSector) || formats.Byte.empty()) return {};
  const std::string byteText = FormatOne(formats.Byte, NumberText(inSector, thousandSeparator));
  if (sectorText.empty()) return byteText;
  // Line feed then carriage return, in that order, between the lines.
  const std::string joint = "\n\r";
  int64_t fromStart = 0;
  if (ByteFromStart(g, viewPos, lastCharPos, x, y, fromStart) && !formats.FromStart.empty())
    return sectorText + joint + byteText + joint +
           FormatOne(formats.FromStart, NumberText(fromStart, thousandSeparator));
  return sectorText + joint + byteText;
}

std::string HexOffsetText(int64_t offset, int32_t digits) {
  char text[40];
  // The width is clamped to 16, and a 16-digit field fits the 40-byte buffer.
  std::snprintf(text, sizeof text, "%0*" PRIX64, std::clamp(digits, 0, 16), static_cast<uint64_t>(offset));
  return text;
}

}  // namespace binhex
