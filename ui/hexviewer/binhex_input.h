#pragma once
// What the hex view control decides when the user moves the view, selects, copies or searches: plain
// functions of (source size, line size, visible lines, encoding), without Qt. The control only turns its
// events into calls of these.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace binhex {

// ---- View movement --------------------------------------------------------------------------------------

// The top position of the last full page, at least 0.
int64_t MaxTop(int64_t fileSize, int32_t lineSize, int32_t visibleLines);
// The view position that a request for `p` sets: -1 when `p` is negative (ignored), else at most the last
// character, aligned down to a line start.
int64_t ViewPosFor(int64_t p, int64_t lastCharPos, int32_t lineSize);
// Up by n lines: the start when that would pass it.
int64_t LinesUpPos(int64_t viewPos, int64_t n, int32_t lineSize);
// Down by n lines: -1 (refused) unless the view is above MaxTop; a step from just above it may pass it.
int64_t LinesDownPos(int64_t viewPos, int64_t n, int32_t lineSize, int64_t maxTop);
// The percentage shown for a view position, and the position a percentage asks for (-1: the end).
int64_t PercentOfView(int64_t viewPos, int64_t fileSize);
int64_t PercentTarget(int64_t percent, int64_t fileSize);
// The source offset the vertical bar's thumb at `t` stands for.
int64_t ThumbTarget(int64_t t, int64_t fileSize, int32_t lineSize);
// The top position that brings `pos` into view with `indentVert` lines above it.
int64_t ScrollTopFor(int64_t pos, int32_t lineSize, int32_t indentVert);
// The horizontal position clamped to 0 .. max(0, drawnWidth + h - clientWidth).
int32_t ClampHorz(int64_t value, int32_t drawnWidth, int32_t h, int32_t clientWidth);

// ---- Selection ------------------------------------------------------------------------------------------

struct TSelection {
  int64_t Start = 0;
  int64_t Length = 0;
  bool operator==(const TSelection&) const = default;
};
enum class TSelectResult { Rejected, Unchanged, Changed };
// A start outside 0 .. lastCharPos or a negative length is rejected; else a different start or length is
// stored with the length cut to the end of the source.
TSelectResult ApplySelection(TSelection& sel, int64_t start, int64_t length, int64_t lastCharPos, int32_t charSize);
// Shift+click at `p` with the anchor of the previous click.
TSelection ShiftSelection(int64_t p, int64_t anchor);
// Whether a character code (from a byte or a 16-bit unit) ends a word or a line.
bool IsWordDelimiter(uint32_t ch);
bool IsLineDelimiter(uint32_t ch);
// The word or line around `p`: from p, steps of `charSize` backwards and then forwards, at most `maxSteps`
// each way, stopping before leaving [lo, hi] or landing on a delimiter. `charAt` gives the code at a position.
TSelection SelectAround(int64_t p, int32_t charSize, int32_t maxSteps, int64_t lo, int64_t hi,
                        const std::function<uint32_t(int64_t)>& charAt, bool (*delimiter)(uint32_t));

// ---- Screen positions ---------------------------------------------------------------------------------

// A drawn string: where it stands, the source position of its first character and the right edge of each
// character relative to X.
struct TStrEntry {
  int32_t X = 0;
  int32_t Y = 0;
  int64_t Pos = 0;
  std::vector<int32_t> Extents;
};
constexpr size_t kMaxStrEntries = 200;
// The source position at a point of the picture; `strict` gives -1 for points beside the strings instead of
// the nearest position. -1 when nothing is drawn.
int64_t PosFromCoord(const std::vector<TStrEntry>& entries, int32_t lineHeight, int32_t charSize, int32_t x, int32_t y,
                     bool strict);
// Where the character at `pos` is drawn; false when no string holds it.
bool CoordFromPos(const std::vector<TStrEntry>& entries, int32_t charSize, int64_t pos, int32_t& x, int32_t& y);

// ---- Clipboard ------------------------------------------------------------------------------------------

// Upper-case hex digit pairs separated by single spaces.
std::string HexText(const uint8_t* data, size_t size);
// UTF-16 text of 16-bit units in the given byte order, zero units as spaces (an odd last byte is dropped).
std::u16string Utf16Text(const uint8_t* data, size_t size, bool bigEndian);
// Bytes of a single-byte or UTF-8 encoding as Unicode text, zero bytes as spaces; a byte the charset
// cannot give becomes U+FFFD.
std::u16string DecodedText(const uint8_t* data, size_t size, const std::string& charset);

// ---- Code pages -----------------------------------------------------------------------------------------

// The iconv name of the control's encodings that need no table: 0 the ANSI code page, 1 the OEM code page,
// 72 UTF-7, 73 UTF-8, 74 UTF-16 little-endian, 75 UTF-16 big-endian; empty for the rest.
std::string CharsetOf(int32_t encoding);
// The iconv name a search of the control's text decodes with: UTF-16 in the given byte order for 74 and 75,
// else the table above, else the code page of the encodings table, else the ANSI code page.
std::string SearchCharsetOf(int32_t encoding, bool bigEndian);
// The Unicode character of one byte of a single-byte charset; 0 when it has none.
uint32_t DecodeByte(uint8_t byte, const std::string& charset);

// ---- Text modes -----------------------------------------------------------------------------------------

// The characters of the text modes are read through `charAt` (a code at a source position, in steps of the
// character size). Lines end at CR, LF or CR LF (one end, not shown) or after `maxChars` characters.
using TCharAt = std::function<uint32_t(int64_t)>;
// How many of the first characters of a line fit the picture; empty: no wrapping.
using TFitCount = std::function<int32_t(const std::u32string& text)>;

struct TTextLine {
  int64_t Start = 0;
  int64_t End = 0;   // after the last shown character
  int64_t Next = 0;  // where the following line starts
  bool EndsWithBreak = false;  // the line ended at CR or LF
};
// The line that starts at `start`. With `fit`, a line wider than the picture is cut after the last space, tab
// or backslash that fits, else after the last character that fits (at least one). A line of exactly
// `maxChars` characters followed by its end takes the end with it.
TTextLine TextLineAt(int64_t start, int64_t lastCharPos, int32_t charSize, int32_t maxChars, const TCharAt& charAt,
                     const TFitCount& fit = {});
// The start of the line above the one starting at `start`: back over the line end before it, then back to
// the line end before that, at most `maxChars` characters.
int64_t PrevLineStart(int64_t start, int32_t charSize, int32_t maxChars, const TCharAt& charAt);
// The start of the line that holds `pos` (back to the last line end, at most `maxChars` characters).
int64_t LineStartOf(int64_t pos, int32_t charSize, int32_t maxChars, const TCharAt& charAt);

// Line numbers: the offsets after every line end of `size` bytes from the start of the source (CR LF once),
// at most `maxEntries`.
std::vector<int64_t> LineEndTable(const uint8_t* data, size_t size, int32_t charSize, bool bigEndian,
                                  size_t maxEntries);
// The number of the line starting at `pos`: 1 at 0, else from the table; 0 when the table does not know it.
int64_t LineNumberAt(const std::vector<int64_t>& table, int64_t pos);
// The number of the line holding `pos`; 0 beyond the table unless the scan that made it covered the
// source up to `scannedTo` and the position lies before that.
int64_t LineOfPos(const std::vector<int64_t>& table, int64_t pos, int64_t scannedTo);
// Where line `number` starts: 0 for 1 or less, the last entry beyond the table.
int64_t PosOfLine(const std::vector<int64_t>& table, int64_t number);

// A line's text as drawn: tabs expanded to the next multiple of `tabSize` (with `nonPrintable`, the first
// cell of a tab is U+00BB, and spaces show as U+00B7). `cells` gets, per source character, how many drawn
// characters it took.
std::u32string ExpandTextLine(const std::u32string& text, int32_t tabSize, bool nonPrintable,
                              std::vector<int32_t>& cells);

// The UTF-7 run that holds byte `p` of the bytes lo .. hi: back to a "+" before "A" or "B", the byte after a
// "-" or 1024 bytes, and on to a "-" (taken with the run), such a "+" (unless the run starts with one) or 1024
// bytes. [Start, End) never leaves lo .. hi.
struct TUtf7Run {
  int64_t Start = 0;
  int64_t End = 0;
};
TUtf7Run Utf7RunAround(int64_t p, int64_t lo, int64_t hi, const std::function<uint8_t(int64_t)>& byteAt);

// ---- Search ---------------------------------------------------------------------------------------------

struct TSearchOptions {
  bool CaseSens = false;
  bool WholeWords = false;
  bool Backward = false;
};
// Reads [position, position + count) of the source into `buffer`; false fails the search.
using TSearchRead = std::function<bool(int64_t position, uint8_t* buffer, uint32_t count)>;
// Called after each block; false cancels.
using TSearchProgress = std::function<bool(int64_t current, int64_t maximal)>;

struct TSearchResult {
  enum { Found, NotFound, Cancelled, ReadFailed, BadPattern } Status = NotFound;
  int64_t Start = -1;
  int64_t Length = 0;
};

// Finds `text` in the source of `fileSize` bytes as written in `charset` (an iconv name; UTF-16 hits start
// on even offsets). Forward: the first hit starting at or after `start`. Backward: the last hit starting
// before `start` (the whole source when `start` is not above 0). The source is read in blocks of
// `blockSize` bytes, never as a whole.
TSearchResult FindInSource(const std::u32string& text, const std::string& charset, const TSearchOptions& options,
                           int64_t fileSize, int64_t start, const TSearchRead& read,
                           const TSearchProgress& progress = {}, uint32_t blockSize = 4u << 20);

}  // namespace binhex
