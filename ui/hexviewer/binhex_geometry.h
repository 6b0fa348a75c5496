#pragma once
// What the hex and text view control decides from plain numbers: the window buffer's paging, the offset
// column's digits, sector mode, the go-to positions, the hex line layout and its hit tests, the vertical
// scroll-bar mapping and the hint text. No Qt: the control measures its font and hands over the
// character width and line height; everything here is integer arithmetic that holds for any 64-bit input
// (absurd sizes or positions saturate instead of overflowing).
#include <cstdint>
#include <string>

namespace binhex {

// The window buffer keeps 3 x M bytes of the source; M covers the longest page of the mode.
int32_t WindowUnit(int32_t maxLength, int32_t charSize);

// Where the window must start to serve a page at `viewPos`, or -1 when the window at `bufferPos`
// already holds it (a page starting inside the first 2 x M bytes lies wholly inside the window).
int64_t WindowStartFor(int64_t viewPos, int64_t bufferPos, int32_t windowUnit);

// Digits of the offset column: the hex digits of the size, at least 8, made even; 0 when empty.
int32_t HexOffsetDigits(int64_t fileSize);

// Hex lines per sector: bytesPerSector div lineBytes when it divides evenly, else 0 (no sector mode).
int32_t LinesPerSector(int32_t bytesPerSector, int32_t lineBytes);
// A virtual buffer this small never shows sector lines, hints or sector go-to.
constexpr int64_t kMinSectorModeSize = 700;

// The last position that may hold a character, at least 0.
int64_t LastCharPos(int64_t fileSize, int32_t charSize, bool utf16);

// Lines that fit a picture of `height` pixels (the top line may be cut by nothing; 2 pixels spare).
int32_t VisibleLines(int32_t pictureHeight, int32_t lineHeight);

// The new top position of GoToByte: the line holding the byte, but never past the last full page.
int64_t GoToBytePos(int64_t aByte, bool absolute, int64_t viewPos, int64_t fileSize, int32_t lineBytes,
                    int32_t visibleLines);
// The byte GoToLine and GoToSector hand on to GoToByte (negative lines count as 0).
int64_t LineToByte(int64_t line, int32_t lineBytes);
int64_t SectorToLine(int64_t sector, int32_t linesPerSector);

// Layout of one hex line, in pixels, before the horizontal scroll position is subtracted.
struct THexLayout {
  int32_t dw = 8;   // width of the digit "0"
  int32_t fh = 16;  // line height
  int32_t L = 2;    // left margin
  int32_t H = 8;    // offset digits
  int32_t W = 16;   // bytes per line
  int32_t h = 0;    // horizontal scroll position

  // The offset column's fill and the sector line ignore the horizontal scroll position; every other x
  // below has it subtracted.
  int32_t OffsetFillEnd() const { return (H + 1) * dw; }
  int32_t SectorLineEnd() const { return L + (H + 3 * W + 4) * dw + W * dw; }
  int32_t OffsetTextX() const { return L - h; }
  int32_t HexAreaStart() const { return L + (H + 1) * dw - h; }
  int32_t HexAreaEnd() const { return L + (H + 1 + 3 * W + 2) * dw - h; }
  int32_t ByteX(int32_t j) const;  // digits of byte j
  int32_t SeparatorX() const { return L + (H + 3 * W + 3) * dw - h; }
  int32_t TextColumnX() const { return L + (H + 3 * W + 4) * dw - h; }
  // The selection rectangle behind the digits of byte j: [x0, x1).
  void SelectionSpan(int32_t j, int32_t& x0, int32_t& x1) const;
};

// Source offset of the first byte of screen line k (from 0).
int64_t LineOffset(int64_t viewPos, int32_t lineBytes, int32_t k);
// Whether screen line i (from 1) is the last line of a sector and gets the sector line.
bool IsSectorEndLine(int64_t viewPos, int32_t lineBytes, int32_t i, int32_t linesPerSector);

// Hit tests of the hex area at client point (x, y). Each is false for rows past the last character.
bool CurrentSector(const THexLayout& g, int64_t viewPos, int32_t linesPerSector, int64_t lastCharPos, int32_t y,
                   int64_t& sector);
bool ByteFromStart(const THexLayout& g, int64_t viewPos, int64_t lastCharPos, int32_t x, int32_t y, int64_t& byte);
bool ByteInSector(const THexLayout& g, int64_t viewPos, int32_t linesPerSector, int64_t lastCharPos, int32_t x,
                  int32_t y, int64_t& byte);

// The vertical scroll bar: range 0..Range with Page and Position; Enabled false means no range at all.
struct TScrollMapping {
  bool Enabled = false;
  int32_t Range = 0;
  int32_t Position = 0;
  int32_t Page = 0;
};
constexpr int32_t kMaxScrollRange = 32767;
// `hasRange` is false after a failed read, for an empty source, and in a text mode that shows it all.
TScrollMapping VerticalScroll(bool hasRange, int64_t fileSize, int64_t viewPos, int32_t visibleLines, int32_t lineSize,
                              bool textMode);

// "1,234 [0x4D2]": decimal with the given thousands separator, then the upper-case hex value.
std::string NumberText(int64_t n, const std::string& thousandSeparator);
// `format` with its one "%s" replaced by `value` (a format without "%s" is returned as it is).
std::string FormatOne(const std::string& format, const std::string& value);

// The hint over a point of the hex view. Empty means no hint.
struct THintFormats {
  std::string Byte, Sector, FromStart;
};
std::string HexHint(const THexLayout& g, int64_t viewPos, int32_t linesPerSector, int64_t lastCharPos,
                    const THintFormats& formats, const std::string& thousandSeparator, int32_t x, int32_t y);

// The offset written as `digits` upper-case hex digits with leading zeros (more when it needs more).
std::string HexOffsetText(int64_t offset, int32_t digits);

}  // namespace binhex
