// Feeds arbitrary source sizes, positions, sector sizes, font metrics and mouse points to the hex view's
// paging, go-to, hit tests, scroll mapping and hint text, and checks what the control relies on: the top
// position stays inside the source and on a line start, a served page lies inside the window, a hit is a
// byte of the source, and the scroll bar stays inside its range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The decisions are plain code without Qt: built into this target directly.
#include "ui/hexviewer/binhex_geometry.cpp"

namespace {

struct TReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  template <typename T>
  T Next() {
    T v{};
    if (at + sizeof(T) <= size) std::memcpy(&v, data + at, sizeof(T));
    at += sizeof(T);
    return v;
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace binhex;
  TReader r{data, size};
  const int64_t fileSize = r.Next<int64_t>();
  const int64_t viewPos = r.Next<int64_t>();
  const int64_t target = r.Next<int64_t>();
  const int64_t bufferPos = r.Next<int64_t>();
  const int32_t sector = r.Next<int32_t>();
  const bool absolute = (r.Next<uint8_t>() & 1) != 0;
  THexLayout g;
  g.dw = r.Next<uint8_t>() % 40;
  g.fh = r.Next<uint8_t>() % 60;
  g.W = (r.Next<uint8_t>() % 75 + 1) * 4;
  g.h = r.Next<uint16_t>();
  g.H = HexOffsetDigits(fileSize);
  const int32_t x = r.Next<int16_t>();
  const int32_t y = r.Next<int16_t>();
  const int32_t height = r.Next<uint16_t>();

  const int32_t digits = HexOffsetDigits(fileSize);
  Check(fileSize <= 0 ? digits == 0 : digits >= 8 && digits <= 16 && digits % 2 == 0);
  if (fileSize > 0 && digits < 16) Check((uint64_t{1} << (4 * digits)) > static_cast<uint64_t>(fileSize));

  const int32_t lines = VisibleLines(height, g.fh);
  Check(lines >= 0 && lines <= 200);
  const int64_t top = GoToBytePos(target, absolute, viewPos, fileSize, g.W, lines);
  Check(top >= 0 && top % g.W == 0);
  // Only a window without a single visible line may sit on the partial last line's end.
  Check(top <= (fileSize > 0 ? fileSize : 0) || lines == 0);
  const int64_t line = GoToBytePos(LineToByte(target, g.W), absolute, viewPos, fileSize, g.W, lines);
  Check(line >= 0 && line % g.W == 0);
  const int32_t perSector = LinesPerSector(sector, g.W);
  Check(perSector >= 0);
  (void)GoToBytePos(LineToByte(SectorToLine(target, perSector), g.W), absolute, viewPos, fileSize, g.W, lines);

  const int32_t m = WindowUnit(300, 1);
  const int64_t start = WindowStartFor(top, bufferPos, m);
  const int64_t windowStart = start < 0 ? bufferPos : start;
  Check(top >= windowStart && top - windowStart < 2 * int64_t{m});

  const int64_t last = LastCharPos(fileSize, 1, false);
  int64_t byte = 0;
  if (ByteFromStart(g, top, last, x, y, byte)) Check(byte >= 0 && byte <= last);
  if (ByteInSector(g, top, perSector, last, x, y, byte)) Check(byte >= 0);
  if (CurrentSector(g, top, perSector, last, y, byte)) Check(byte >= 0);
  (void)HexHint(g, top, perSector, last, {"B %s", "S %s", "F %s"}, ",", x, y);
  int32_t x0 = 0, x1 = 0;
  g.SelectionSpan(static_cast<int32_t>(static_cast<uint32_t>(target) % static_cast<uint32_t>(g.W)), x0, x1);
  for (int32_t i = 1; i <= lines + 1; ++i) (void)IsSectorEndLine(top, g.W, i, perSector);

  const TScrollMapping s = VerticalScroll(true, fileSize, top, lines, g.W, (target & 1) != 0);
  if (s.Enabled)
    Check(s.Range >= 4 && s.Range <= kMaxScrollRange && s.Position >= 0 && s.Position <= s.Range && s.Page >= 0 &&
          s.Page <= kMaxScrollRange);
  (void)NumberText(target, ".");
  (void)HexOffsetText(viewPos, digits);
  return 0;
}
