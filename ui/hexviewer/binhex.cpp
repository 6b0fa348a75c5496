/*
 * Implements the TATBinHex viewer, which shows a file, a QIODevice or a callback-backed buffer as
 * plain byte text, hex, 16-bit hex or wrapped text. Only a window of the source is held in
 * FBuffer, three window units sized from the mode's maximum line length; LoadBuffer and
 * EnsureTextWindow refill it around the view position before drawing or stepping through lines.
 * Changes of position, mode or option end in Redraw, which paints the page into an off-screen
 * image, records each drawn line's start and character extents in FStrings for mouse hit-testing,
 * and sets the scroll bars, which only mirror FViewPos. Printing reuses the same drawing path and
 * restores the saved state afterwards, and search, clipboard and encoding choice read the source
 * through ReadSource.
 */
#include "ui/hexviewer/binhex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QActionGroup>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QIODevice>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "foundation/format.h"
#include "ui/hexviewer/encodings_table.h"

namespace {

// Pixels between the viewport's left edge (or the gutter) and the first character; it is also the
// lowest x for a centred read-error message.
constexpr int32_t kLeftMargin = 2;
// Caps the lines any page draws, whatever the viewport height; EnsureTextWindow sizes its
// lookahead from it so a full page of the longest lines stays in the window.
constexpr int32_t kMaxDrawnLines = 200;

// The ANSI code page's upper control range; 0 marks the five codes it leaves undefined.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Indexed by a nibble to give its upper-case hex digit; the trailing NUL is never read.
const char kHexDigits[] = "0123456789ABCDEF";

// The two encoding numbers read as 16-bit units: for them CharSize is 2 in every mode, and byte
// pairs combine by FFileUnicodeFmt.
bool IsUtf16Encoding(int32_t encoding) { return encoding == 74 || encoding == 75; }

// Default OnReadErrorPrompt: true only when Retry is chosen, which makes FillBuffer read again;
// any other answer stops the retries.
bool DefaultRetryPrompt(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Viewer"), text, QMessageBox::Retry | QMessageBox::Cancel);
  return box.exec() == QMessageBox::Retry;
}

// Default OnMessage: a blocking error box with only OK.
void DefaultMessage(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Viewer"), text, QMessageBox::Ok);
  box.exec();
}

}  // namespace

// Installs the default prompts, fonts and timers. MeasureFont runs before anything reads
// FFontHeight or FFontWidthDigits, and FClientHeight starts at the current viewport height so the
// first resize can tell whether the view grew. Scroll-bar actions go to VerticalAction and
// HorizontalAction, which move the view themselves.
TATBinHex::TATBinHex(QWidget* parent) : QAbstractScrollArea(parent) {
  OnReadErrorPrompt = DefaultRetryPrompt;
  OnMessage = DefaultMessage;
  resize(200, 150);
  setFrameShape(QFrame::Box);
  setFrameShadow(QFrame::Plain);
  setLineWidth(1);
  viewport()->setCursor(Qt::IBeamCursor);
  // The scroll bars are disabled, not hidden, when there is nothing to scroll.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The picture covers the whole viewport: no separate background erase.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // A pixel size keeps the main font the same height at any screen DPI; the OEM and gutter fonts
  // use point sizes.
  FFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  FFont.setPixelSize(13);
  // No OEM-charset font exists here: the OEM encoding's table gives the characters and a fixed font
  // draws them.
  FFontOEM = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  FFontOEM.setPointSize(9);
  FFontGutter = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  FFontGutter.setPointSize(9);
  MeasureFont();
  FClientHeight = viewport()->height();
  setFocusPolicy(Qt::StrongFocus);
  // Ticks every 50 ms while a drag is held at or past a viewport edge; each tick scrolls one line
  // or 20 pixels and extends the selection.
  FTimerAutoScroll = new QTimer(this);
  FTimerAutoScroll->setInterval(50);
  connect(FTimerAutoScroll, &QTimer::timeout, this, [this] { AutoScrollTick(); });
  // Ticks every 100 ms while middle-button panning is on; each tick scrolls by the cursor's
  // distance from the press point.
  FTimerNiceScroll = new QTimer(this);
  FTimerNiceScroll->setInterval(100);
  connect(FTimerNiceScroll, &QTimer::timeout, this, [this] { PanTick(); });
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) { VerticalAction(action); });
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) { HorizontalAction(action); });
}

// Closes the file descriptor if one is open; a stream is only forgotten, not closed.
TATBinHex::~TATBinHex() { CloseSource(); }

// ---- Sizes --------------------------------------------------------------------------------------------

int32_t TATBinHex::CharSize() const {
  // Two bytes per character for the 16-bit encodings in any mode, and for the Unicode text and
  // 16-bit hex modes whatever the encoding; one byte otherwise.
  if (IsUtf16Encoding(FEncoding)) return 2;
  return FMode == TATBinHexMode::vbmodeUnicode || FMode == TATBinHexMode::vbmodeUHex ? 2 : 1;
}

// Bytes one line shows in the fixed layouts: FTextWidth in binary, FTextWidthHex in hex (twice
// FTextWidthUHex for 16-bit encodings), two bytes per unit in 16-bit hex. Text modes wrap
// variably, so they report one character, and callers that divide by the result clamp it to at
// least 1.
int32_t TATBinHex::LineSize() const {
  switch (FMode) {
    case TATBinHexMode::vbmodeBinary:
      return FTextWidth;
    case TATBinHexMode::vbmodeHex:
      return IsUtf16Encoding(FEncoding) ? 2 * FTextWidthUHex : FTextWidthHex;
    case TATBinHexMode::vbmodeUHex:
      return 2 * FTextWidthUHex;
    default:
      return CharSize();
  }
}

// Offset of the last position a character may start at, from the size, character size and
// encoding; it bounds selections, scrolling, drawing and hit-tests.
int64_t TATBinHex::LastCharPos() const {
  return binhex::LastCharPos(FFileSize, CharSize(), IsUtf16Encoding(FEncoding));
}

int32_t TATBinHex::VisibleLines() const { return binhex::VisibleLines(viewport()->height(), FFontHeight); }

// Packs the metrics the binhex helpers share: digit width, line height, left margin, offset
// digits, bytes per line and horizontal scroll. Drawing, hints and sector lookups all use it, so
// they agree on where each byte sits.
binhex::THexLayout TATBinHex::HexLayout() const {
  binhex::THexLayout g;
  g.dw = FFontWidthDigits;
  g.fh = FFontHeight;
  g.L = LeftMargin();
  g.H = FHexOffsetLen;
  g.W = FTextWidthHex;
  g.h = FHViewPos;
  return g;
}

// ---- Sources ------------------------------------------------------------------------------------------

bool TATBinHex::SourceAssigned() const {
  // A source counts as assigned only while its own handle is present: an open descriptor, a stream
  // pointer or a read callback. A buffer source without a callback is never assigned.
  switch (FFileSourceType) {
    case TATFileSource::vfSrcFile:
      return FFileHandle >= 0;
    case TATFileSource::vfSrcStream:
      return FStream != nullptr;
    case TATFileSource::vfSrcBuffer:
      return static_cast<bool>(OnReadBuffer);
    default:
      return false;
  }
}

// Returns every source, view, selection, mouse and search field to its empty state; the file name
// is left to callers, which clear it first. The read state goes back to OK so a new source starts
// without an error page, and the byte order to unknown so the next FillBuffer detects it again.
void TATBinHex::CloseSource() {
  if (FFileHandle >= 0) ::close(FFileHandle);
  FFileHandle = -1;
  FStream = nullptr;
  // Swapping with an empty vector frees the memory, which clear() would keep.
  std::vector<uint8_t>().swap(FBuffer);
  FBufferMaxOffset = 0;
  FFileSize = 0;
  FFileOK = true;
  FFileUnicodeFmt = TATUnicodeFormat::vbUnicodeFmtUnknown;
  FFileSourceType = TATFileSource::vfSrcNone;
  FBufferPos = 0;
  FViewPos = 0;
  FViewAtEnd = false;
  FViewPageSize = 0;
  FHViewPos = 0;
  FHViewWidth = 0;
  FSelStart = 0;
  FSelLength = 0;
  FStrings.clear();
  FMouseDown = false;
  FMouseStart = -1;
  FMouseStartShift = 0;
  FMouseStartDbl = -1;
  FMouseDblClick = false;
  FMouseTriClick = false;
  FMousePopupPos = QPoint(-1, -1);
  if (FTimerAutoScroll) FTimerAutoScroll->stop();
  // Goes through SetPanning so the cursor and the pan timer are reset too.
  if (FMouseNiceScroll) SetPanning(false);
  FSearchStarted = false;
  FSearchResultStart = -1;
  FSearchResultLength = 0;
}

// Sizes the window from the current mode's maximum line length and character size: three units,
// zero-filled. EnsureTextWindow refills from one unit before a position, and DrawPicture accepts a
// view up to two units into the window.
void TATBinHex::AllocBuffer() {
  FBufferMaxOffset = binhex::WindowUnit(FMaxLengths[static_cast<size_t>(FMode)], CharSize());
  FBuffer.assign(static_cast<size_t>(FBufferMaxOffset) * 3, 0);
}

// Opens the virtual buffer source of size bytes, read through OnReadBuffer. Without a callback the
// viewer stays empty but the call still succeeds; a negative size counts as zero, and a source
// below the sector-mode minimum loses its sector lines.
bool TATBinHex::OpenBuf(int64_t size, bool redraw) {
  FFileName.clear();
  CloseSource();
  if (!OnReadBuffer) {
    if (redraw) Redraw();
    return true;
  }
  FFileSize = std::max<int64_t>(size, 0);
  FFileSourceType = TATFileSource::vfSrcBuffer;
  if (FFileSize < binhex::kMinSectorModeSize) FLinesPerSector = 0;
  AllocBuffer();
  LoadBuffer(-1);
  // The offset column gets as many hex digits as the largest offset needs; both the drawing and
  // the read-error text use that count.
  FHexOffsetLen = binhex::HexOffsetDigits(FFileSize);
  if (redraw) Redraw();
  return true;
}

// Opening the file already shown returns true without rereading, so Reload clears FFileName to
// force a real reopen. An empty name closes and succeeds; a name that cannot be opened, a folder,
// or a size that cannot be found fails and leaves the viewer empty.
bool TATBinHex::Open(const QString& fileName, bool redraw) {
  if (FFileSourceType == TATFileSource::vfSrcFile && fileName == FFileName) return true;
  FFileName.clear();
  CloseSource();
  if (fileName.isEmpty()) {
    if (redraw) Redraw();
    return true;
  }
  const QByteArray path = QFile::encodeName(fileName);
  // Sources are only ever opened for reading.
  int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // A folder opens for reading but has no bytes to show.
  if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  // A failed open and a folder both end here, with the same message.
  if (fd < 0) {
    if (OnMessage) OnMessage(QStringLiteral("Cannot open file: \"%1\"").arg(fileName));
    if (redraw) Redraw();
    return false;
  }
  // Regular files report their size in stat; for others, such as devices, seeking to the end gives
  // it, and a failed seek's -1 fails the open below.
  const int64_t size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : ::lseek(fd, 0, SEEK_END);
  if (size < 0) {
    ::close(fd);
    if (redraw) Redraw();
    return false;
  }
  // The name is kept only for a source that opened, so that a second try of a failed name opens again.
  FFileName = fileName;
  FFileHandle = fd;
  FFileSize = size;
  FFileSourceType = TATFileSource::vfSrcFile;
  AllocBuffer();
  LoadBuffer(-1);
  FHexOffsetLen = binhex::HexOffsetDigits(FFileSize);
  if (redraw) Redraw();
  return true;
}

// The stream stays the caller's and must outlive its use here. Passing the same stream again does
// nothing, which is why Reload clears FStream before reopening; a stream of unknown (negative)
// size shows as empty.
bool TATBinHex::OpenStream(QIODevice* stream, bool redraw) {
  if (FFileSourceType == TATFileSource::vfSrcStream && stream == FStream) return true;
  FFileName.clear();
  CloseSource();
  if (stream == nullptr) {
    if (redraw) Redraw();
    return true;
  }
  FStream = stream;
  FFileSize = std::max<int64_t>(stream->size(), 0);
  FFileSourceType = TATFileSource::vfSrcStream;
  AllocBuffer();
  LoadBuffer(-1);
  FHexOffsetLen = binhex::HexOffsetDigits(FFileSize);
  if (redraw) Redraw();
  return true;
}

// Unlike the other close paths, this one also turns sector lines off.
bool TATBinHex::Close(bool redraw) {
  FFileName.clear();
  CloseSource();
  SetBytesPerSector(0);
  if (redraw) Redraw();
  return true;
}

// Reopens the current source with the current mode and window, as mode and length changes need.
// Only a file gets its view and selection back; a stream or buffer reopens at the start with
// nothing selected, since CloseSource resets both.
void TATBinHex::Reload() {
  switch (FFileSourceType) {
    case TATFileSource::vfSrcFile: {
      // A file keeps its view position, horizontal position and selection.
      const QString name = FFileName;
      const int64_t view = FViewPos, selStart = FSelStart, selLength = FSelLength;
      const int32_t h = FHViewPos;
      // Cleared so that Open does not see the name as already open and return early.
      FFileName.clear();
      if (!Open(name, false)) break;
      // The saved offset goes through GoToBytePos with the new line size, since the mode may have
      // changed since it was taken.
      FViewPos = binhex::GoToBytePos(view, true, 0, FFileSize, std::max(LineSize(), 1), VisibleLines());
      LoadBuffer(FViewPos);
      if (TextMode() && !SourceEmpty()) {
        EnsureTextWindow(FViewPos);
        // In text modes a view must start a line, so it moves back to the start of the line
        // holding it.
        FViewPos = binhex::LineStartOf(FViewPos, CharSize(), FMaxLengths[static_cast<size_t>(FMode)],
                                       [this](int64_t q) { return TextCharAt(q); });
      }
      FHViewPos = h;
      // Clamped into the reopened file, which may have shrunk: with 100 bytes and a saved
      // selection of 90 plus 20, the length becomes 10.
      FSelStart = std::clamp<int64_t>(selStart, 0, FFileSize);
      FSelLength = std::clamp<int64_t>(selLength, 0, FFileSize - FSelStart);
      break;
    }
    case TATFileSource::vfSrcStream: {
      QIODevice* stream = FStream;
      FStream = nullptr;
      OpenStream(stream, false);
      break;
    }
    case TATFileSource::vfSrcBuffer:
      OpenBuf(FFileSize, false);
      break;
    default:
      break;
  }
  // One redraw at the end, since every reopen above passed redraw = false.
  Redraw();
}

// ---- Window buffer ------------------------------------------------------------------------------------

void TATBinHex::LoadBuffer(int64_t position) {
  // Refills only when WindowStartFor gives a new start for position; a negative start leaves the
  // window as it is.
  if (!SourceAssigned() || FBuffer.empty()) return;
  const int64_t start = binhex::WindowStartFor(position, FBufferPos, FBufferMaxOffset);
  if (start < 0) return;
  FillBuffer(start);
}

// Reads a full window from start (clamped to 0) and drops the cached UTF-7 run, whose offsets
// belong to the old window. On failure a file or stream asks OnReadErrorPrompt and reads again for
// as long as it answers true; a buffer source never asks. FFileOK keeps the outcome, and
// DrawPicture shows the error page while it is false.
void TATBinHex::FillBuffer(int64_t start) {
  if (!SourceAssigned() || FBuffer.empty()) return;
  FBufferPos = std::max<int64_t>(start, 0);
  FUtf7Length = 0;
  for (;;) {
    uint32_t read = 0;
    // The whole window is asked for even near the end; ReadSource zero-fills first, so bytes past
    // the end read as 0.
    FFileOK = ReadSource(FBufferPos, FBuffer.data(), static_cast<uint32_t>(FBuffer.size()), read);
    if (FFileOK || FFileSourceType == TATFileSource::vfSrcBuffer || !OnReadErrorPrompt) break;
    const QString text = FFileSourceType == TATFileSource::vfSrcFile
                             ? QStringLiteral("Cannot read file: \"%1\"").arg(FFileName)
                             : QStringLiteral("Cannot read stream");
    if (!OnReadErrorPrompt(text)) break;
  }
  // The byte order is looked for after a good read, and only once per source.
  if (FFileOK) DetectUnicodeFormat();
  // The line table covers only the first FLinesBufSize bytes, so only a window starting inside
  // that range rebuilds it.
  if (FFileOK && FBufferPos < FLinesBufSize && LineNumbersOn()) UpdateLineTable();
}

// Reads count bytes at position into destination, zero-filling it first so a short read leaves
// zeros behind. True means no error even when fewer bytes came, and bytesRead says how many; a
// negative position or a missing handle is an error.
bool TATBinHex::ReadSource(int64_t position, uint8_t* destination, uint32_t count, uint32_t& bytesRead) {
  bytesRead = 0;
  if (destination == nullptr) return false;
  std::memset(destination, 0, count);
  if (position < 0) return false;
  switch (FFileSourceType) {
    case TATFileSource::vfSrcFile: {
      if (FFileHandle < 0) return false;
      while (bytesRead < count) {
        const ssize_t n =
            ::pread(FFileHandle, destination + bytesRead, count - bytesRead, static_cast<off_t>(position) + bytesRead);
        // A read interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // Zero means end of file: the read stops short but still succeeds.
        if (n == 0) break;
        bytesRead += static_cast<uint32_t>(n);
      }
      return true;
    }
    case TATFileSource::vfSrcStream: {
      if (FStream == nullptr || !FStream->seek(position)) return false;
      // One seek and one read; a short read is not retried.
      const qint64 n = FStream->read(reinterpret_cast<char*>(destination), count);
      if (n < 0) return false;
      bytesRead = static_cast<uint32_t>(n);
      return true;
    }
    case TATFileSource::vfSrcBuffer: {
      if (!OnReadBuffer) return false;
      // The callback is never asked for bytes past the end of the source.
      const int64_t left = std::max<int64_t>(FFileSize - position, 0);
      // With FFileSize 1000, position 990 and count 64, only 10 bytes are asked for.
      count = static_cast<uint32_t>(std::min<int64_t>(count, left));
      if (count == 0) return true;
      // A throwing callback counts as a failed read instead of leaving the widget.
      try {
        uint32_t read = 0;
        const bool ok = OnReadBuffer(position, destination, count, read);
        // A callback claiming more than was asked for is capped at the requested count.
        bytesRead = std::min(read, count);
        return ok;
      } catch (...) {
        return false;
      }
    }
    default:
      return false;
  }
}

// Settles the 16-bit byte order once per source: little-endian unless the first two bytes are FE
// FF. A source under two bytes, or one that fails to read, stays little-endian.
void TATBinHex::DetectUnicodeFormat() {
  if (FFileUnicodeFmt != TATUnicodeFormat::vbUnicodeFmtUnknown) return;
  FFileUnicodeFmt = TATUnicodeFormat::vbUnicodeFmtLE;
  uint8_t mark[2] = {0, 0};
  uint32_t read = 0;
  if (ReadSource(0, mark, 2, read) && read == 2 && mark[0] == 0xFE && mark[1] == 0xFF)
    FFileUnicodeFmt = TATUnicodeFormat::vbUnicodeFmtBE;
}

// Written as a distance from FBufferPos so a position near the int64 maximum cannot overflow the
// sum.
bool TATBinHex::InBuffer(int64_t pos) const {
  return pos >= FBufferPos && pos - FBufferPos < static_cast<int64_t>(FBuffer.size());
}

// ---- Sector mode and go-to ----------------------------------------------------------------------------

void TATBinHex::SetBytesPerSector(int32_t value) {
  // The sector's line count follows the hex line width; SetTextWidthHex recomputes it when the
  // width changes.
  FBytesPerSector = value;
  FLinesPerSector = binhex::LinesPerSector(value, FTextWidthHex);
}

// Hit-test helpers for the hint: each maps viewport coordinates through the hex layout to a
// sector, an absolute byte or a byte within its sector, and returns false when the point maps to
// none.
bool TATBinHex::GetCurrentSector(int y, int64_t& sector) const {
  return binhex::CurrentSector(HexLayout(), FViewPos, FLinesPerSector, LastCharPos(), y, sector);
}

bool TATBinHex::GetByteFromStart(int x, int y, int64_t& byte) const {
  return binhex::ByteFromStart(HexLayout(), FViewPos, LastCharPos(), x, y, byte);
}

bool TATBinHex::GetByteInSector(int x, int y, int64_t& byte) const {
  return binhex::ByteInSector(HexLayout(), FViewPos, FLinesPerSector, LastCharPos(), x, y, byte);
}

// Builds the hex tooltip from the three caption formats and the locale's thousands separator; an
// empty source has no hint.
QString TATBinHex::HintText(int x, int y) const {
  if (SourceEmpty()) return {};
  binhex::THintFormats formats;
  formats.Byte = FlngByte.toStdString();
  formats.Sector = FlngSector.toStdString();
  formats.FromStart = FlngFromStart.toStdString();
  return QString::fromStdString(binhex::HexHint(HexLayout(), FViewPos, FLinesPerSector, LastCharPos(), formats,
                                                FormatSettings().thousandSeparator, x, y));
}

// Any exception while formatting becomes an empty hint, which hides the tooltip.
void TATBinHex::OnShowHint(QString& hintStr, bool& canShow, const QPoint& pos) const {
  try {
    hintStr = HintText(pos.x(), pos.y());
  } catch (...) {
    hintStr.clear();
  }
  canShow = !hintStr.isEmpty();
}

void TATBinHex::GoToByte(int64_t aByte, bool redraw, bool absolute) {
  // The bytes per hex line serve every mode here. A failing scroll handler leaves the view where it is.
  try {
    FViewPos = binhex::GoToBytePos(aByte, absolute, FViewPos, FFileSize, FTextWidthHex, VisibleLines());
    LoadBuffer(FViewPos);
    if (redraw) Redraw();
    // OnScroll fires even when the position did not change.
    FireScroll();
  } catch (...) {
  }
}

void TATBinHex::GoToLine(int64_t aLine, bool redraw, bool absolute) {
  // Lines count hex lines here, whatever the mode, so the number is turned into a byte with the
  // hex line width.
  GoToByte(binhex::LineToByte(aLine, FTextWidthHex), redraw, absolute);
}

void TATBinHex::GoToSector(int64_t aSector, bool redraw, bool absolute) {
  // Sectors go through lines, so a sector's offset depends on both FLinesPerSector and the hex
  // line width.
  GoToLine(binhex::SectorToLine(aSector, FLinesPerSector), redraw, absolute);
}

void TATBinHex::FireScroll() {
  if (OnScroll) OnScroll();
}

// ApplySelection fits the request to the last character position and character size. Rejected
// leaves selection and view untouched; any other result stores the selection, scrolls and redraws
// as asked, and only Changed fires OnSelectionChange.
void TATBinHex::SetSelection(int64_t start, int64_t length, bool scroll, bool fireEvent, bool redraw) {
  // The event follows every change: callers that pass fireEvent = false still see it.
  (void)fireEvent;
  binhex::TSelection sel{FSelStart, FSelLength};
  const binhex::TSelectResult r = binhex::ApplySelection(sel, start, length, LastCharPos(), CharSize());
  if (r == binhex::TSelectResult::Rejected) return;
  FSelStart = sel.Start;
  FSelLength = sel.Length;
  // Scrolls to the requested start with the search indents, so a match shows with context above
  // and to its left.
  if (scroll) Scroll(start, FSearchIndentVert, FSearchIndentHorz, false);
  if (redraw) Redraw();
  if (r == binhex::TSelectResult::Changed && OnSelectionChange) OnSelectionChange();
}

// Selects from 0 over FFileSize bytes and fires OnSelectionChange when that changes anything.
void TATBinHex::SelectAll() { SetSelection(0, FFileSize, false, true, true); }

void TATBinHex::SelectNone(bool fireEvent) { SetSelection(0, 0, false, fireEvent, true); }

// With 16-bit characters, start 10 and length 4: positions 10 to 13 count as selected (11 and 13
// fold to 10 and 12), 14 does not. A zero length selects nothing.
bool TATBinHex::ByteSelected(int64_t pos) const {
  // With 16-bit characters the odd byte counts with the unit that starts one byte earlier.
  if (CharSize() == 2 && (pos % 2) != 0) --pos;
  return FSelLength > 0 && pos >= FSelStart && pos <= FSelStart + FSelLength - CharSize();
}

// Brings pos into view with indentVert lines above it, then scrolls sideways when its character
// lies left of the margin or within 8 pixels of the right edge. The sideways step reads FStrings
// from the last paint, so the vertical move and its redraw come first.
void TATBinHex::Scroll(int64_t pos, int32_t indentVert, int32_t indentHorz, bool redraw) {
  if (SourceEmpty()) return;
  int64_t p = -1;
  if (TextMode()) {
    // Back to the start of the position's line, then the indent's lines above it.
    const int32_t cs = CharSize(), maxChars = FMaxLengths[static_cast<size_t>(FMode)];
    const auto charAt = [this](int64_t q) { return TextCharAt(q); };
    p = std::clamp<int64_t>(pos, 0, LastCharPos());
    // Aligned down to a character start: with 16-bit characters, 101 becomes 100.
    p -= p % cs;
    EnsureTextWindow(p);
    p = binhex::LineStartOf(p, cs, maxChars, charAt);
    for (int32_t i = 0; i < indentVert && p > 0; ++i) {
      // Each step back may refill the window, since PrevLineStart reads characters through the
      // buffer.
      EnsureTextWindow(p);
      p = binhex::PrevLineStart(p, cs, maxChars, charAt);
    }
  } else {
    // Fixed layouts compute the top from the line size; a negative result from ViewPosFor leaves
    // the view where it is.
    const int64_t top = binhex::ScrollTopFor(pos, std::max(LineSize(), 1), indentVert);
    p = binhex::ViewPosFor(top, LastCharPos(), std::max(LineSize(), 1));
  }
  if (p >= 0 && p != FViewPos) {
    FViewPos = p;
    LoadBuffer(FViewPos);
    Redraw();
    FireScroll();
  }
  int32_t x = 0, y = 0;
  // Puts the character indentHorz digit widths from the left edge: x 900 with FHViewPos 100,
  // margin 2 and an indent of 5 eight-pixel digits gives 900 + 100 - 2 - 40 = 958.
  if (binhex::CoordFromPos(FStrings, CharSize(), pos, x, y) && (x < LeftMargin() || x >= viewport()->width() - 8))
    SetHorzPos(int64_t{x} + FHViewPos - LeftMargin() - int64_t{indentHorz} * FFontWidthDigits, redraw);
}

// ---- View movement ------------------------------------------------------------------------------------

int64_t TATBinHex::MaxTop() const { return binhex::MaxTop(FFileSize, std::max(LineSize(), 1), VisibleLines()); }

// The common path for moving the view: aligns p, ignores negative results and no-ops, then refills
// the window, redraws and fires OnScroll.
void TATBinHex::SetViewPos(int64_t p) {
  p = binhex::ViewPosFor(p, LastCharPos(), std::max(LineSize(), 1));
  if (p < 0 || p == FViewPos) return;
  FViewPos = p;
  LoadBuffer(FViewPos);
  Redraw();
  FireScroll();
}

// Fixed layouts step by whole line sizes; text modes walk back n line starts, stopping at 0,
// because wrapped lines have no fixed size.
void TATBinHex::LinesUp(int64_t n) {
  if (!TextMode()) return SetViewPos(binhex::LinesUpPos(FViewPos, n, std::max(LineSize(), 1)));
  if (SourceEmpty()) return;
  int64_t p = FViewPos;
  const auto charAt = [this](int64_t q) { return TextCharAt(q); };
  for (int64_t i = 0; i < n && p > 0; ++i) {
    EnsureTextWindow(p);
    p = binhex::PrevLineStart(p, CharSize(), FMaxLengths[static_cast<size_t>(FMode)], charAt);
  }
  SetViewPos(p);
}

void TATBinHex::LinesDown(int64_t n) {
  if (!TextMode()) {
    const int64_t p = binhex::LinesDownPos(FViewPos, n, std::max(LineSize(), 1), MaxTop());
    if (p >= 0) SetViewPos(p);
    return;
  }
  // A page that shows the end of the source does not move down.
  if (SourceEmpty() || FViewAtEnd) return;
  int64_t p = FViewPos;
  for (int64_t i = 0; i < n; ++i) {
    EnsureTextWindow(p);
    const binhex::TTextLine line = TextLineAt(p, viewport()->width());
    // Stops past the last character, or when a line fails to advance, so the loop cannot spin.
    if (line.Next > LastCharPos() || line.Next <= p) break;
    p = line.Next;
  }
  SetViewPos(p);
}

// Redraws again because SetViewPos skips its redraw when the view is already at 0, while FHViewPos
// has just changed.
void TATBinHex::GoToStart() {
  FHViewPos = 0;
  SetViewPos(0);
  Redraw();
}

void TATBinHex::GoToEnd() {
  FHViewPos = 0;
  if (!TextMode() || SourceEmpty()) {
    SetViewPos(MaxTop());
    Redraw();
    return;
  }
  // The start of the line a page above the end; wrapped lines can make that short of the end, and then
  // the view steps down until the page shows it.
  const auto charAt = [this](int64_t q) { return TextCharAt(q); };
  const int32_t cs = CharSize(), maxChars = FMaxLengths[static_cast<size_t>(FMode)];
  int64_t p = LastCharPos();
  p -= p % cs;
  EnsureTextWindow(p);
  p = binhex::LineStartOf(p, cs, maxChars, charAt);
  for (int32_t i = 1; i < VisibleLines() && p > 0; ++i) {
    EnsureTextWindow(p);
    p = binhex::PrevLineStart(p, cs, maxChars, charAt);
  }
  SetViewPos(p);
  Redraw();
  // Each step redraws, which updates FViewAtEnd; the loop stops when the page reaches the end or a
  // step no longer moves, and takes at most a page of steps.
  for (int32_t i = 0; i < VisibleLines() && !FViewAtEnd; ++i) {
    const int64_t before = FViewPos;
    LinesDown(1);
    if (FViewPos == before) break;
  }
}

// Offsets at or past either end jump to that end; a text-mode offset is aligned to a character and
// moved back to its line start.
void TATBinHex::SetPosOffset(int64_t value) {
  if (value <= 0)
    GoToStart();
  else if (value >= LastCharPos())
    GoToEnd();
  else if (TextMode()) {
    value -= value % CharSize();
    EnsureTextWindow(value);
    SetViewPos(binhex::LineStartOf(value, CharSize(), FMaxLengths[static_cast<size_t>(FMode)],
                                   [this](int64_t q) { return TextCharAt(q); }));
  } else
    SetViewPos(value);
}

// A negative target goes to the end and 0 to the start; anything else is an offset.
void TATBinHex::SetPosPercent(int64_t value) {
  const int64_t target = binhex::PercentTarget(value, FFileSize);
  if (target < 0)
    GoToEnd();
  else if (target == 0)
    GoToStart();
  else
    SetPosOffset(target);
}

// ClampHorz keeps the position within the width measured by the last redraw; an unchanged result
// neither redraws nor fires OnScroll.
void TATBinHex::SetHorzPos(int64_t value, bool redraw) {
  const int32_t client = viewport()->width();
  const int32_t drawn = std::max(FHViewWidth - FHViewPos, 0);
  const int32_t h = binhex::ClampHorz(value, drawn, FHViewPos, client);
  if (h == FHViewPos) return;
  FHViewPos = h;
  if (redraw) Redraw();
  FireScroll();
}

// ---- Selection by mouse -------------------------------------------------------------------------------

int64_t TATBinHex::GetPosFromCoord(int x, int y, bool strict) const {
  // In right-to-left mode the picture is mirrored, so x is flipped back against the bitmap width
  // before the FStrings lookup.
  if (FRightToLeft) x = FBitmap.width() - x;
  return binhex::PosFromCoord(FStrings, FFontHeight, CharSize(), x, y, strict);
}

bool TATBinHex::GetCoordFromPos(int64_t pos, QPoint& pt) const {
  int32_t x = 0, y = 0;
  if (!binhex::CoordFromPos(FStrings, CharSize(), pos, x, y)) return false;
  pt = QPoint(FRightToLeft ? FBitmap.width() - x : x, y);
  return true;
}

// Selects the word, or the line with line = true, around p by stepping through the window buffer
// only; a position outside the window does nothing.
void TATBinHex::SelectAround(int64_t p, bool line) {
  if (SourceEmpty() || p < 0 || !InBuffer(p)) return;
  const int32_t cs = CharSize();
  const bool bigEndian = FFileUnicodeFmt == TATUnicodeFormat::vbUnicodeFmtBE;
  // Reads characters straight from the buffer, joining 16-bit units in the source's byte order; a
  // unit cut by the window's end gets 0 as its second byte.
  auto charAt = [&](int64_t q) -> uint32_t {
    const size_t i = static_cast<size_t>(q - FBufferPos);
    if (cs == 1) return FBuffer[i];
    const uint32_t a = FBuffer[i], b = i + 1 < FBuffer.size() ? FBuffer[i + 1] : 0;
    return bigEndian ? (a << 8) | b : (b << 8) | a;
  };
  // The steps stay inside the window buffer as well as the source.
  const int64_t lo = FBufferPos;
  const int64_t hi = std::min(LastCharPos(), FBufferPos + static_cast<int64_t>(FBuffer.size()) - cs);
  const binhex::TSelection sel = binhex::SelectAround(p, cs, FMaxLengths[static_cast<size_t>(FMode)], lo, hi, charAt,
                                                      line ? binhex::IsLineDelimiter : binhex::IsWordDelimiter);
  SetSelection(sel.Start, sel.Length, false, true, true);
}

// Selects between the drag anchor FMouseStart and the point, in either direction: anchor 50 and
// point 20 gives start 20, length 30. Outside a drag (anchor -1) or off the text nothing happens.
void TATBinHex::ExtendSelectionTo(const QPoint& pt) {
  const int64_t q = GetPosFromCoord(pt.x(), pt.y(), false);
  if (FMouseStart >= 0 && q >= 0)
    SetSelection(std::min(q, FMouseStart), q > FMouseStart ? q - FMouseStart : FMouseStart - q, false, false, true);
}

// The probe points lie just outside the viewport, so the selection reaches the line or column the
// tick has just brought in.
void TATBinHex::AutoScrollTick() {
  switch (FMouseRelativePos) {
    case TRelativePos::vmPosUpper:
      LinesUp(1);
      ExtendSelectionTo(QPoint(0, -1));
      break;
    case TRelativePos::vmPosLower:
      LinesDown(1);
      ExtendSelectionTo(QPoint(0, viewport()->height() + 1));
      break;
    case TRelativePos::vmPosLefter:
      SetHorzPos(int64_t{FHViewPos} - 20);
      ExtendSelectionTo(QPoint(-1, FMouseLast.y()));
      break;
    case TRelativePos::vmPosRighter:
      SetHorzPos(int64_t{FHViewPos} + 20);
      ExtendSelectionTo(QPoint(viewport()->width() + 1, FMouseLast.y()));
      break;
    default:
      break;
  }
}

// Starts or stops middle-button panning around at; the cursor shows the state and the redraw
// refreshes the picture.
void TATBinHex::SetPanning(bool on, const QPoint& at) {
  FMouseNiceScroll = on;
  FMouseNiceScrollPos = at;
  if (on)
    FTimerNiceScroll->start();
  else
    FTimerNiceScroll->stop();
  viewport()->setCursor(on ? Qt::SizeAllCursor : Qt::IBeamCursor);
  Redraw();
}

void TATBinHex::PanTick() {
  const QPoint d = viewport()->mapFromGlobal(QCursor::pos()) - FMouseNiceScrollPos;
  const int64_t dx = d.x(), dy = d.y();
  // Within 16 pixels of the start point nothing moves.
  if (dx * dx + dy * dy <= 16 * 16) {
    viewport()->setCursor(Qt::SizeAllCursor);
    return;
  }
  // The larger axis wins. Vertically every 16 pixels is one line per tick, so dy 50 scrolls 3
  // lines down; sideways every 16 pixels is 8 pixels per tick.
  if (std::abs(dy) >= std::abs(dx)) {
    viewport()->setCursor(Qt::SizeVerCursor);
    if (dy <= 0)
      LinesUp(-dy / 16);
    else
      LinesDown(dy / 16);
  } else {
    viewport()->setCursor(Qt::SizeHorCursor);
    SetHorzPos(int64_t{FHViewPos} + (dx >= 0 ? 1 : -1) * (std::abs(dx) / 16) * 8);
  }
}

// ---- Properties ---------------------------------------------------------------------------------------

void TATBinHex::SetMode(TATBinHexMode mode) {
  // A mode change reloads, which also sizes the window for the new mode's maximum length.
  if (mode == FMode) return;
  FMode = mode;
  Reload();
}

// Clamped to 2 up to the hex maximum and rounded down to a multiple of 4, with 2 as the floor: 18
// gives 16, 3 gives 2.
void TATBinHex::SetTextWidthHex(int32_t value) {
  const int32_t max = FMaxLengths[static_cast<size_t>(TATBinHexMode::vbmodeHex)];
  value = std::clamp(value, 2, max);
  value = std::max(value - value % 4, 2);
  if (value == FTextWidthHex) return;
  FTextWidthHex = value;
  // Sector lines follow the line width, except on a virtual buffer too small for sector mode.
  if (!(FFileSourceType == TATFileSource::vfSrcBuffer && FFileSize < binhex::kMinSectorModeSize))
    FLinesPerSector = binhex::LinesPerSector(FBytesPerSector, FTextWidthHex);
  Redraw();
}

void TATBinHex::SetRightToLeft(bool value) {
  FRightToLeft = value;
  Redraw();
}

// Only enabling redraws; while FEnabled2 is false Redraw does nothing, which PrintTo relies on to
// keep the screen still.
void TATBinHex::SetEnabled2(bool value) {
  FEnabled2 = value;
  if (value) Redraw();
}

void TATBinHex::SetColors(const TColors& colors) {
  FColors = colors;
  Redraw();
}
// Each colour setter stores its colour and redraws; the comma only chains the two statements.
void TATBinHex::SetTextColorHex(const QColor& c) { FColors.Hex = c, Redraw(); }
void TATBinHex::SetTextColorHex2(const QColor& c) { FColors.Hex2 = c, Redraw(); }
void TATBinHex::SetTextColorHexBack(const QColor& c) { FColors.HexBack = c, Redraw(); }
void TATBinHex::SetTextColorLines(const QColor& c) { FColors.Lines = c, Redraw(); }
void TATBinHex::SetTextColorBackOffset(const QColor& c) { FColors.BackOffset = c, Redraw(); }
void TATBinHex::SetTextColorError(const QColor& c) { FColors.Error = c, Redraw(); }
void TATBinHex::SetColorSelectedText(const QColor& c) { FColors.SelectedText = c, Redraw(); }
void TATBinHex::SetColorSelectedTextBack(const QColor& c) { FColors.SelectedBack = c, Redraw(); }
void TATBinHex::SetBackColor(const QColor& c) { FBackColor = c, Redraw(); }
void TATBinHex::SetFontColor(const QColor& c) { FFontColor = c, Redraw(); }

void TATBinHex::SetViewFont(const QFont& font) {
  FFont = font;
  MeasureFont();
  Redraw();
}

// ---- Drawing ------------------------------------------------------------------------------------------

QChar TATBinHex::GetNonUnicodeChar(uint8_t byte) {
  // Tab, the two separators and the small tilde read as "." in the byte modes, as does everything below
  // the first printable character.
  if (byte == 0x09 || byte == 0x1E || byte == 0x1F || byte == 0x98 || byte < 0x20) return QLatin1Char('.');
  // Bytes 0x80 to 0x9F go through kCp1252High; every other byte is taken as the same code point.
  char16_t code = byte;
  if (byte >= 0x80 && byte < 0xA0) code = kCp1252High[byte - 0x80];
  const QChar ch(code);
  // A code the code page does not define, or one that draws nothing, shows as ".".
  if (code == 0 || !ch.isPrint()) return QLatin1Char('.');
  return ch;
}

// Line height is the font height plus 3 pixels of spacing. FFontMonospaced compares a wide and a
// narrow glyph, so a proportional font gives false.
void TATBinHex::MeasureFont() {
  const QFontMetrics fm(FFont);
  FFontHeight = fm.height() + 3;
  FFontFirstChar = 32;
  FFontWidthDigits = std::max(fm.horizontalAdvance(QLatin1Char('0')), 1);
  FFontMonospaced = fm.horizontalAdvance(QLatin1Char('W')) == fm.horizontalAdvance(QLatin1Char('.'));
}

// Paints into FBitmap first and only then schedules a viewport update; paintEvent just copies the
// bitmap.
void TATBinHex::Redraw() {
  if (!FEnabled2) return;
  ++FLockCount;
  DrawPage();
  --FLockCount;
  viewport()->update();
}

void TATBinHex::DrawPage() {
  // A zero-size viewport still gets a 1x1 image, so the image is never empty.
  const QSize size = viewport()->size().expandedTo(QSize(1, 1));
  // The image is reallocated only when the viewport size changed.
  if (FBitmap.size() != size) FBitmap = QImage(size, QImage::Format_RGB32);
  int32_t textRight = 0;
  // A failed draw still updates the bars, with no text width.
  if (!DrawPicture(FBitmap, false, -1, textRight, FViewPageSize, FViewAtEnd)) {
    UpdateScrollBars(0);
    return;
  }
  // The finished picture is mirrored for right-to-left; the hit-tests flip x back to match.
  if (FRightToLeft) FBitmap = FBitmap.mirrored(true, false);
  UpdateScrollBars(textRight);
}

// Shared by screen and paper: clears picture, draws the page from FViewPos in the current mode,
// and reports the page's byte length and whether it reaches the end. A finalPos of 0 or more stops
// at that offset, for printing a selection; only screen drawing rebuilds FStrings.
bool TATBinHex::DrawPicture(QImage& picture, bool printMode, int64_t finalPos, int32_t& textRight, int64_t& pageSize,
                            bool& atEnd) {
  const QColor back = printMode ? QColor(Qt::white) : FBackColor.isValid() ? FBackColor : palette().color(QPalette::Base);
  picture.fill(back);
  if (!printMode) FStrings.clear();
  // Metrics are taken again each draw, since the font can change between draws.
  MeasureFont();
  const int32_t visibleLines = binhex::VisibleLines(picture.height(), FFontHeight);
  textRight = 0;
  if (SourceEmpty()) return true;
  if (TextMode() && FFileOK) EnsureTextWindow(FViewPos);
  // The paging keeps the page inside the window; a broken invariant draws nothing rather than read
  // outside the buffer.
  if (FBufferPos < 0 || LastCharPos() < FBufferPos || FViewPos < FBufferPos ||
      FViewPos - FBufferPos > 2 * int64_t{FBufferMaxOffset}) {
    qWarning("Positions out of range: DrawTo\rBufferPos: %lld, ViewPos: %lld, BufMaxOffset: %d",
             static_cast<long long>(FBufferPos), static_cast<long long>(FViewPos), FBufferMaxOffset);
    return false;
  }
  QPainter p(&picture);
  // The fixed-layout page size; DrawTextLines replaces it with the bytes its lines cover.
  pageSize = int64_t{visibleLines} * LineSize();
  atEnd = false;
  if (FTextGutter) DrawGutter(p, picture.height(), printMode);
  if (!FFileOK)
    DrawReadError(p, picture.size(), printMode);
  else if (FMode == TATBinHexMode::vbmodeHex)
    DrawHexLines(p, HexLayout(), visibleLines, textRight, printMode, finalPos);
  else if (FMode == TATBinHexMode::vbmodeBinary)
    DrawBinaryLines(p, visibleLines, textRight, printMode, finalPos);
  else if (FMode == TATBinHexMode::vbmodeUHex)
    DrawUHexLines(p, HexLayout(), visibleLines, textRight, printMode, finalPos);
  else
    DrawTextLines(p, picture.width(), visibleLines, textRight, printMode, finalPos, pageSize, atEnd);
  p.end();
  // For the fixed layouts the end is reached once the rest fits in the page: size 1000, page 320
  // and view 700 is at the end.
  if (!TextMode() || !FFileOK) atEnd = FViewPos >= FFileSize - pageSize;
  return true;
}

// Each line gets the offset column, the bold hex pairs, the text column of decoded characters
// whose widths go into FStrings, a separator, and an underline on a sector's last line.
void TATBinHex::DrawHexLines(QPainter& p, const binhex::THexLayout& g, int32_t visibleLines, int32_t& textRight,
                             bool printMode, int64_t finalPos) {
  const bool enabled = isEnabled() || printMode;
  const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
  QColor fontColor = !enabled ? grey : FFontColor.isValid() ? FFontColor : palette().color(QPalette::Text);
  QColor lines = enabled ? FColors.Lines : grey;
  QColor selBack = FColors.SelectedBack.isValid() ? FColors.SelectedBack : palette().color(QPalette::Highlight);
  QColor selText = FColors.SelectedText.isValid() ? FColors.SelectedText : palette().color(QPalette::HighlightedText);
  QColor offsetBack = FColors.BackOffset, hexBack = FColors.HexBack;
  // Paper gets fixed colours: white backgrounds, black text, white on black for a selection, grey lines.
  if (printMode) {
    fontColor = Qt::black;
    lines = QColor(128, 128, 128);
    selBack = Qt::black;
    selText = Qt::white;
    offsetBack = hexBack = Qt::white;
  }
  QFont normal = FFont;
  QFont bold = FFont;
  bold.setBold(true);
  const QFontMetrics fm(normal);
  const QFontMetrics fmBold(bold);
  // visibleLines + 1 draws a partly visible last line; kMaxDrawnLines caps very tall viewports.
  const int32_t lastLine = std::min(visibleLines + 1, kMaxDrawnLines);
  for (int32_t i = 1; i <= lastLine; ++i) {
    const int64_t s = binhex::LineOffset(FViewPos, g.W, i - 1);
    if (s >= FFileSize || (finalPos >= 0 && s > finalPos)) break;
    const int32_t y = (i - 1) * g.fh;
    // Offset column.
    p.fillRect(0, y, g.OffsetFillEnd(), g.fh, offsetBack);
    p.setFont(normal);
    p.setPen(fontColor);
    p.drawText(g.OffsetTextX(), y + fm.ascent(), QString::fromStdString(binhex::HexOffsetText(s, g.H)));
    // Hex area.
    p.fillRect(g.HexAreaStart(), y, g.HexAreaEnd() - g.HexAreaStart(), g.fh, hexBack);
    p.setFont(bold);
    for (int32_t j = 0; j < g.W; ++j) {
      const int64_t pos = s + j;
      // A byte outside the window ends the line rather than drawing stale data.
      if (pos >= FFileSize || !InBuffer(pos)) break;
      const uint8_t byte = FBuffer[static_cast<size_t>(pos - FBufferPos)];
      const char pair[2] = {kHexDigits[byte >> 4], kHexDigits[byte & 15]};
      const QString digits = QString::fromLatin1(pair, 2);
      const int32_t x = g.ByteX(j);
      if (ByteSelected(pos)) {
        int32_t x0 = 0, x1 = 0;
        g.SelectionSpan(j, x0, x1);
        p.fillRect(x0, y, x1 - x0, g.fh, selBack);
        p.setPen(selText);
      } else {
        p.setPen(fontColor);
      }
      p.drawText(x, y + fmBold.ascent(), digits);
    }
    // Text column.
    p.setFont(normal);
    int32_t x = g.TextColumnX();
    binhex::TStrEntry entry;
    entry.X = x;
    entry.Y = y;
    entry.Pos = s;
    const int32_t cs = CharSize();
    // The text column steps by CharSize, and a 16-bit character needs both bytes: pos > size - cs
    // stops at a lone trailing byte.
    for (int32_t j = 0; j < g.W; j += cs) {
      const int64_t pos = s + j;
      if (pos > FFileSize - cs || !InBuffer(pos)) break;
      const QChar ch = GetChar(pos);
      const int32_t w = fm.horizontalAdvance(ch);
      const bool selected = ByteSelected(pos);
      p.fillRect(x, y, w, g.fh, selected ? selBack : hexBack);
      p.setPen(selected ? selText : fontColor);
      p.drawText(x, y + fm.ascent(), QString(ch));
      x += w;
      // Extents are right edges measured from the line start, one per character, rising along the
      // line.
      entry.Extents.push_back(x - entry.X);
    }
    // FStrings has a fixed cap; lines past it are drawn but cannot be hit-tested.
    if (!printMode && FStrings.size() < binhex::kMaxStrEntries) FStrings.push_back(std::move(entry));
    textRight = std::max(textRight, x);
    // Separator between the hex area and the text column.
    p.fillRect(g.SeparatorX(), y, 1, g.fh, lines);
    // The last line of a sector is underlined across the whole line.
    if (binhex::IsSectorEndLine(FViewPos, g.W, i, FLinesPerSector))
      p.fillRect(0, y + g.fh - 1, g.SectorLineEnd(), 1, lines);
  }
}

// Normal text, selection background and selection text, falling back to the palette when no colour
// is set; a disabled widget gets the disabled text colour.
std::tuple<QColor, QColor, QColor> TATBinHex::TextColors(bool printMode) const {
  // Paper: black text, white on black where selected.
  if (printMode) return {QColor(Qt::black), QColor(Qt::black), QColor(Qt::white)};
  const QColor font = !isEnabled()          ? palette().color(QPalette::Disabled, QPalette::Text)
                      : FFontColor.isValid() ? FFontColor
                                             : palette().color(QPalette::Text);
  const QColor back = FColors.SelectedBack.isValid() ? FColors.SelectedBack : palette().color(QPalette::Highlight);
  const QColor text = FColors.SelectedText.isValid() ? FColors.SelectedText : palette().color(QPalette::HighlightedText);
  return {font, back, text};
}

// FTextWidth bytes per line, one character each, shifted left by the horizontal scroll; textRight
// adds the scroll back so the scroll range does not depend on the current offset.
void TATBinHex::DrawBinaryLines(QPainter& p, int32_t visibleLines, int32_t& textRight, bool printMode,
                                int64_t finalPos) {
  const auto [fontColor, selBack, selText] = TextColors(printMode);
  p.setFont(FFont);
  const QFontMetrics fm(FFont);
  const int32_t lastLine = std::min(visibleLines + 1, kMaxDrawnLines);
  for (int32_t i = 1; i <= lastLine; ++i) {
    const int64_t s = binhex::LineOffset(FViewPos, FTextWidth, i - 1);
    if (s >= FFileSize || (finalPos >= 0 && s > finalPos)) break;
    const int32_t y = (i - 1) * FFontHeight;
    binhex::TStrEntry entry;
    entry.X = LeftMargin() - FHViewPos;
    entry.Y = y;
    entry.Pos = s;
    int32_t x = entry.X;
    for (int32_t j = 0; j < FTextWidth; ++j) {
      // Compared as a distance so the line never reads past the source.
      if (j >= FFileSize - s) break;
      const int64_t pos = s + j;
      if (!InBuffer(pos)) break;
      const QChar ch = GetChar(pos);
      const int32_t w = fm.horizontalAdvance(ch);
      const bool selected = ByteSelected(pos);
      if (selected) p.fillRect(x, y, w, FFontHeight, selBack);
      p.setPen(selected ? selText : fontColor);
      p.drawText(x, y + fm.ascent(), QString(ch));
      x += w;
      entry.Extents.push_back(x - entry.X);
    }
    textRight = std::max(textRight, x + FHViewPos);
    if (!printMode && FStrings.size() < binhex::kMaxStrEntries) FStrings.push_back(std::move(entry));
  }
}

// Each 16-bit unit shows as four hex digits in a five-digit cell, with one extra digit of gap
// after the first half of the line, followed by the text column of the same units. Colours
// alternate every two units between Hex and Hex2.
void TATBinHex::DrawUHexLines(QPainter& p, const binhex::THexLayout& g, int32_t visibleLines, int32_t& textRight,
                              bool printMode, int64_t finalPos) {
  const bool enabled = isEnabled() || printMode;
  const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
  const QColor fontColor = printMode ? QColor(Qt::black) : !enabled ? grey
                           : FFontColor.isValid() ? FFontColor : palette().color(QPalette::Text);
  const QColor hex1 = printMode ? QColor(Qt::black) : enabled ? FColors.Hex : grey;
  const QColor hex2 = printMode ? QColor(Qt::black) : enabled ? FColors.Hex2 : grey;
  const QColor lines = printMode ? QColor(128, 128, 128) : enabled ? FColors.Lines : grey;
  const QColor hexBack = printMode ? QColor(Qt::white) : FColors.HexBack;
  const QColor selBack = printMode ? QColor(Qt::black)
                         : FColors.SelectedBack.isValid() ? FColors.SelectedBack : palette().color(QPalette::Highlight);
  const QColor selText = printMode ? QColor(Qt::white)
                         : FColors.SelectedText.isValid() ? FColors.SelectedText
                                                          : palette().color(QPalette::HighlightedText);
  const int32_t U = FTextWidthUHex, dw = g.dw, fh = g.fh, L = g.L - g.h, H = g.H;
  p.setFont(FFont);
  const QFontMetrics fm(FFont);
  const bool bigEndian = FFileUnicodeFmt == TATUnicodeFormat::vbUnicodeFmtBE;
  const int32_t lastLine = std::min(visibleLines + 1, kMaxDrawnLines);
  for (int32_t i = 1; i <= lastLine; ++i) {
    const int64_t s = binhex::LineOffset(FViewPos, 2 * U, i - 1);
    if (s >= FFileSize || (finalPos >= 0 && s > finalPos)) break;
    const int32_t y = (i - 1) * fh;
    p.setPen(fontColor);
    p.drawText(L, y + fm.ascent(), QString::fromStdString(binhex::HexOffsetText(s, H)));
    p.fillRect(L + (H + 1) * dw, y, (5 * U + 2) * dw, fh, hexBack);
    for (int32_t j = 0; j < U; ++j) {
      // Compared as a distance so that a line near the largest offset cannot overflow.
      if (2 * int64_t{j} + 1 >= FFileSize - s) break;
      const int64_t pos = s + 2 * int64_t{j};
      // Both bytes of the unit must lie in the window.
      if (!InBuffer(pos + 1)) break;
      const uint8_t a = ByteAt(pos), b = ByteAt(pos + 1);
      const unsigned value = bigEndian ? (a << 8 | b) : (b << 8 | a);
      // After the offset column (H + 2 digits) come five digits per unit, plus one digit for units
      // in the second half: with U 8, H 8 and dw 7, unit 4 sits at L + 70 + 140 + 7.
      const int32_t x = L + (H + 2) * dw + j * 5 * dw + (j >= U / 2 ? dw : 0);
      const bool selected = ByteSelected(pos);
      if (selected) p.fillRect(x - dw / 2, y, 5 * dw, fh, selBack);
      p.setPen(selected ? selText : (j % 4 < 2 ? hex1 : hex2));
      p.drawText(x, y + fm.ascent(), QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper());
    }
    int32_t x = L + (H + 5 * U + 4) * dw;
    binhex::TStrEntry entry;
    entry.X = x;
    entry.Y = y;
    entry.Pos = s;
    for (int32_t j = 0; j < U; ++j) {
      // Compared as a distance so that a line near the largest offset cannot overflow.
      if (2 * int64_t{j} + 1 >= FFileSize - s) break;
      const int64_t pos = s + 2 * int64_t{j};
      if (!InBuffer(pos + 1)) break;
      const QChar ch = GetChar(pos);
      const int32_t w = fm.horizontalAdvance(ch);
      const bool selected = ByteSelected(pos);
      if (selected) p.fillRect(x, y, w, fh, selBack);
      p.setPen(selected ? selText : fontColor);
      p.drawText(x, y + fm.ascent(), QString(ch));
      x += w;
      entry.Extents.push_back(x - entry.X);
    }
    textRight = std::max(textRight, x + g.h);
    if (!printMode && FStrings.size() < binhex::kMaxStrEntries) FStrings.push_back(std::move(entry));
    // Separators after the offset column, between the two halves and before the text column.
    for (const int32_t col : {H + 1, H + (U / 2) * 5 + 2, H + 5 * U + 3}) p.fillRect(L + col * dw, y, 1, fh, lines);
  }
}

// A centred message naming the view offset; x never goes left of the margin when the text is wider
// than the page.
void TATBinHex::DrawReadError(QPainter& p, const QSize& size, bool printMode) {
  const QString text = QStringLiteral("Read error at offset %1")
                           .arg(QString::fromStdString(binhex::HexOffsetText(FViewPos, FHexOffsetLen)));
  p.setFont(FFont);
  const QFontMetrics fm(FFont);
  const int32_t x = std::max((size.width() - fm.horizontalAdvance(text)) / 2, kLeftMargin);
  const int32_t y = std::max((size.height() - FFontHeight) / 2, 0);
  p.setPen(printMode ? QColor(Qt::black)
                     : isEnabled() ? FColors.Error : palette().color(QPalette::Disabled, QPalette::Text));
  p.drawText(x, y + fm.ascent(), text);
}

// Sets both bars from the view without moving it. A text page showing the whole source from the
// start counts as having no range, and the horizontal bar is off while text wraps.
void TATBinHex::UpdateScrollBars(int32_t textRight) {
  const bool textMode = FMode == TATBinHexMode::vbmodeText || FMode == TATBinHexMode::vbmodeUnicode;
  const bool showsAll = textMode && FViewPos == 0 && FViewAtEnd;
  const bool hasRange = FFileOK && !SourceEmpty() && !showsAll;
  const binhex::TScrollMapping v =
      binhex::VerticalScroll(hasRange, FFileSize, FViewPos, VisibleLines(), LineSize(), textMode);
  FSyncingScrollBars = true;
  QScrollBar* vbar = verticalScrollBar();
  if (!v.Enabled) {
    vbar->setRange(0, 0);
    vbar->setEnabled(false);
  } else {
    // The bar's range is 0..Range with a page of Page; Qt counts the last position the thumb can
    // reach, which is Range - Page + 1.
    const int32_t last = v.Page > 0 ? std::max(v.Range - v.Page + 1, 0) : v.Range;
    vbar->setRange(0, last);
    vbar->setPageStep(std::max(v.Page, 1));
    vbar->setValue(std::min(v.Position, last));
    vbar->setEnabled(last > 0);
  }
  QScrollBar* hbar = horizontalScrollBar();
  const int32_t client = viewport()->width();
  if (!FFileOK || SourceEmpty() || (TextMode() && FTextWrap)) {
    FHViewWidth = 0;
    hbar->setRange(0, 0);
    hbar->setEnabled(false);
  } else {
    // The scrollable width is the widest drawn text, or at least the current offset plus one
    // screen, so the present position stays reachable.
    FHViewWidth = std::max(textRight + FHViewPos, FHViewPos + client);
    const int32_t last = std::max(FHViewWidth - client, 0);
    hbar->setRange(0, last);
    hbar->setPageStep(client + 1);
    hbar->setValue(std::min(FHViewPos, last));
    hbar->setEnabled(last > 0);
  }
  FSyncingScrollBars = false;
}

// ---- Printing -----------------------------------------------------------------------------------------

QString TATBinHex::PrinterCaption() const {
  // Only a named file adds its name; streams and buffers print as plain "Viewer".
  if (FFileSourceType == TATFileSource::vfSrcFile && !FFileName.isEmpty())
    return QStringLiteral("Viewer - ") + QFileInfo(FFileName).fileName();
  return QStringLiteral("Viewer");
}

QString TATBinHex::PrinterFooter(int pageNumber) const {
  if (FFileSourceType == TATFileSource::vfSrcFile && !FFileName.isEmpty())
    return QFileInfo(FFileName).fileName() + QStringLiteral(" - ") + QString::number(pageNumber);
  return QString::number(pageNumber);
}

// Margins are in millimetres; 25.4 turns them into pixels at the target's resolution, so 10 mm at
// 96 dpi is 37 pixels.
QRect TATBinHex::MarginsRectPx(int targetWidth, int targetHeight, int targetPpiX, int targetPpiY) const {
  const int left = static_cast<int>(MarginLeft * targetPpiX / 25.4);
  const int top = static_cast<int>(MarginTop * targetPpiY / 25.4);
  const int right = static_cast<int>(MarginRight * targetPpiX / 25.4);
  const int bottom = static_cast<int>(MarginBottom * targetPpiY / 25.4);
  // QRect's bottom-right corner is inclusive, hence the -1.
  return QRect(QPoint(left, top), QPoint(targetWidth - right - 1, targetHeight - bottom - 1));
}

QRect TATBinHex::MarginsRectRealPx() const {
  return MarginsRectPx(viewport()->width(), viewport()->height(), logicalDpiX(), logicalDpiY());
}

// Prints page after page through DrawPicture from the range's start, drawing each picture inside
// the margins with an optional footer and a frame, and returns how many were drawn. With
// prPageNums, pages before fromPage are laid out but not drawn and printing stops after toPage;
// newPage runs only between drawn pages.
int TATBinHex::PrintTo(QPainter& painter, int pageWidth, int pageHeight, TPrintRange range, int fromPage, int toPage,
                       const std::function<void()>& newPage) {
  if (SourceEmpty()) return 0;
  // Everything the print changes comes back afterwards; the screen is not drawn meanwhile. Paper gets
  // wrapped text without the gutter and the signs of non-printable characters.
  const int64_t savedView = FViewPos, savedSelStart = FSelStart, savedSelLength = FSelLength;
  const int32_t savedH = FHViewPos;
  const bool savedEnabled = FEnabled2;
  const bool savedWrap = FTextWrap, savedNonPrintable = FTextNonPrintable, savedGutter = FTextGutter;
  FEnabled2 = false;
  FTextWrap = true;
  FTextNonPrintable = false;
  FTextGutter = false;
  const int64_t rangeStart = range == TPrintRange::prSelection ? FSelStart : 0;
  // The last offset of the selection, where an empty selection still covers one byte; -1 prints to
  // the end.
  const int64_t finalPos = range == TPrintRange::prSelection ? FSelStart + std::max<int64_t>(FSelLength, 1) - 1 : -1;
  // Cleared so paper shows no highlight; the saved selection comes back at the end.
  FSelStart = FSelLength = 0;
  FHViewPos = 0;
  FViewPos = std::max<int64_t>(binhex::ViewPosFor(rangeStart, LastCharPos(), LineSize()), 0);
  LoadBuffer(FViewPos);
  // In text modes the first page starts at a line start.
  if (TextMode() && FViewPos > 0) {
    EnsureTextWindow(FViewPos);
    FViewPos = binhex::LineStartOf(FViewPos, CharSize(), FMaxLengths[static_cast<size_t>(FMode)],
                                   [this](int64_t q) { return TextCharAt(q); });
  }

  const QRect margins = MarginsRectPx(pageWidth, pageHeight, logicalDpiX(), logicalDpiY());
  const QFont footerFont = FontFooter.family().isEmpty() ? FFont : FontFooter;
  // The footer band is 1.2 times the footer font's height; the picture takes the rest of the
  // printable height.
  const int footerHeight = PrintFooter ? static_cast<int>(QFontMetrics(footerFont).height() * 1.2) : 0;
  const QSize pictureSize(std::max(margins.width(), 1), std::max(margins.height() - footerHeight, 1));
  QImage picture(pictureSize, QImage::Format_RGB32);
  int printed = 0;
  for (int page = 1;; ++page) {
    int32_t textRight = 0;
    int64_t pageSize = 0;
    bool atEnd = false;
    // An empty page ends printing, so the loop cannot repeat the same page.
    if (!DrawPicture(picture, true, finalPos, textRight, pageSize, atEnd) || pageSize <= 0) break;
    FLastPrintPageSize = pageSize;
    if (range != TPrintRange::prPageNums || (page >= fromPage && page <= toPage)) {
      if (printed > 0 && newPage) newPage();
      painter.drawImage(QRect(margins.topLeft(), pictureSize), picture);
      if (PrintFooter) {
        const QRect band(margins.left(), margins.top() + pictureSize.height(), pictureSize.width(), footerHeight);
        painter.fillRect(band, Qt::white);
        painter.setFont(footerFont);
        painter.setPen(Qt::black);
        painter.drawText(band, Qt::AlignCenter, PrinterFooter(page));
      }
      painter.setPen(Qt::black);
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(margins);
      ++printed;
    }
    // A selection range ends on the page that reaches its final offset.
    const bool rangeEnds = finalPos >= 0 && FViewPos + pageSize > finalPos;
    if (atEnd || rangeEnds || (range == TPrintRange::prPageNums && page >= toPage)) break;
    // Stops rather than stepping past the end of the source.
    if (pageSize > FFileSize - FViewPos) break;
    // The next page starts where this one ended; in text modes pageSize is the bytes its lines
    // covered.
    FViewPos += pageSize;
    LoadBuffer(FViewPos);
    if (!FFileOK) break;
  }
  // Options and view come back first and the window is reloaded before drawing is enabled again,
  // so the closing redraw shows the screen's own state.
  FSelStart = savedSelStart;
  FSelLength = savedSelLength;
  FHViewPos = savedH;
  FTextWrap = savedWrap;
  FTextNonPrintable = savedNonPrintable;
  FTextGutter = savedGutter;
  FViewPos = savedView;
  LoadBuffer(FViewPos);
  FEnabled2 = savedEnabled;
  Redraw();
  return printed;
}

// Returns false when the printer cannot be opened, otherwise whether the painter finished cleanly;
// the number of printed pages is not passed on.
bool TATBinHex::Print(QPrinter& printer, TPrintRange range, int fromPage, int toPage, int copies,
                      const QString& caption) {
  printer.setCopyCount(std::max(copies, 1));
  printer.setDocName(caption.isEmpty() ? PrinterCaption() : caption);
  // The picture is laid on the whole sheet; the margins are the control's own.
  printer.setFullPage(true);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  // The page in screen pixels: the picture is drawn at screen size and stretched over the paper.
  const QRect paper = printer.pageLayout().fullRectPixels(printer.resolution());
  // Printer dots per screen pixel: 300 dpi over 96 gives 3.125, so a sheet 2480 dots wide becomes
  // a page 793 pixels wide.
  const double scale = static_cast<double>(printer.resolution()) / std::max(logicalDpiX(), 1);
  const int pageWidth = static_cast<int>(paper.width() / scale);
  const int pageHeight = static_cast<int>(paper.height() / scale);
  painter.setViewport(0, 0, paper.width(), paper.height());
  painter.setWindow(0, 0, pageWidth, pageHeight);
  PrintTo(painter, pageWidth, pageHeight, range, fromPage, toPage, [&printer] { printer.newPage(); });
  return painter.end();
}

// ---- Qt events ----------------------------------------------------------------------------------------

void TATBinHex::paintEvent(QPaintEvent*) {
  // A size change not yet drawn is drawn here; otherwise the bitmap of the last Redraw is copied
  // as it is.
  if (FBitmap.size() != viewport()->size() && FEnabled2) DrawPage();
  QPainter p(viewport());
  p.drawImage(0, 0, FBitmap);
}

// Only growth matters: the view stays put unless it showed the end.
void TATBinHex::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const int32_t height = viewport()->height();
  // A view that showed the end keeps showing it when the window grows.
  if (height > FClientHeight && FViewAtEnd && !SourceEmpty()) {
    if (TextMode()) {
      FClientHeight = height;
      // FClientHeight is set first because this path returns early.
      GoToEnd();
      return;
    }
    // Fixed layouts move to the last full page at the new height.
    FViewPos = binhex::GoToBytePos(FFileSize, true, FViewPos, FFileSize, FTextWidthHex, VisibleLines());
    LoadBuffer(FViewPos);
  }
  FClientHeight = height;
  Redraw();
}

bool TATBinHex::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    QString text;
    bool canShow = false;
    OnShowHint(text, canShow, help->pos());
    if (!canShow) {
      QToolTip::hideText();
    } else {
      // The tooltip breaks lines itself; the carriage return after each line feed would show as a blank.
      text.remove(QLatin1Char('\r'));
      QToolTip::showText(help->globalPos(), text, viewport());
    }
    // Tooltip events are consumed even when none shows, so the base class shows none of its own.
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void TATBinHex::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // A palette or enabled change alters colours already painted into the bitmap.
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) Redraw();
}

// An empty override keeps QAbstractScrollArea from shifting the viewport's pixels when a bar
// moves.
void TATBinHex::scrollContentsBy(int, int) {
  // The picture is redrawn from the view position; the scroll bars only mirror it.
}

// Any press ends panning, and the middle button starts it. A left press with Shift extends from
// the last anchor, a press soon after a double click selects the line, and otherwise the selection
// is cleared and a new drag is anchored at the point.
void TATBinHex::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (FMouseNiceScroll) {
    SetPanning(false);
    return;
  }
  if (event->button() == Qt::MiddleButton) {
    SetPanning(true, event->position().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  const QPoint pt = event->position().toPoint();
  FMouseLast = pt;
  const int64_t p = GetPosFromCoord(pt.x(), pt.y(), false);
  if (event->modifiers() == Qt::ShiftModifier) {
    // ShiftSelection spans from the anchor kept from the last plain press to p, which also becomes
    // the drag anchor.
    const binhex::TSelection sel = binhex::ShiftSelection(p, FMouseStartShift);
    SetSelection(sel.Start, sel.Length, false, true, true);
    FMouseDown = true;
    FMouseStart = FMouseStartShift;
    return;
  }
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // A third click: a press within the double-click interval after a double click.
  if (FMouseTriClick && now - FMouseTriTime <= QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
    FMouseTriClick = false;
    FMouseDblClick = false;
    SelectAround(FMouseStartDbl, true);
    return;
  }
  if (FMouseDblClick) {
    FMouseTriClick = true;
    FMouseTriTime = now;
  } else {
    SelectNone(false);
  }
  FMouseDown = true;
  FMouseStart = FMouseStartShift = p;
  FMouseStartDbl = p - CharSize();
  FMouseDblClick = false;
}

// Selects the word at the point and arms the triple click; FMouseDown is cleared so moving the
// mouse does not turn the word into a drag selection.
void TATBinHex::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The press before this event anchored the word one character before the point.
  const int64_t p = GetPosFromCoord(event->position().toPoint().x(), event->position().toPoint().y(), false);
  FMouseStartDbl = p;
  if (FMouseStartDbl >= 0) {
    FMouseDblClick = true;
    FMouseTriClick = true;
    FMouseTriTime = QDateTime::currentMSecsSinceEpoch();
    FMouseDown = false;
    SelectAround(FMouseStartDbl, false);
  }
}

// During a drag, sorts the pointer against the viewport: inside extends the selection at once,
// while at or past an edge starts the auto-scroll timer, which keeps scrolling while the mouse is
// still.
void TATBinHex::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pt = event->position().toPoint();
  FMouseLast = pt;
  if (!FMouseDown) return;
  const int w = viewport()->width(), h = viewport()->height();
  if (pt.y() <= 0)
    FMouseRelativePos = TRelativePos::vmPosUpper;
  else if (pt.y() >= h - 1)
    FMouseRelativePos = TRelativePos::vmPosLower;
  else if (pt.x() > LeftMargin() && pt.x() < w - 1)
    FMouseRelativePos = TRelativePos::vmPosInner;
  else
    FMouseRelativePos = pt.x() >= w - 1 ? TRelativePos::vmPosRighter : TRelativePos::vmPosLefter;
  if (FMouseRelativePos == TRelativePos::vmPosInner) {
    FTimerAutoScroll->stop();
    ExtendSelectionTo(pt);
  } else if (!FTimerAutoScroll->isActive()) {
    FTimerAutoScroll->start();
  }
}

// A finished drag fires OnSelectionChange once more, whether or not the selection changed.
void TATBinHex::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool wasDown = FMouseDown;
  FMouseDown = false;
  FMouseStart = -1;
  FTimerAutoScroll->stop();
  if (wasDown && OnSelectionChange) OnSelectionChange();
}

// Shift scrolls 200 pixels sideways, Ctrl zooms when allowed, and no modifier scrolls the system's
// wheel lines; other combinations only fire OnScroll. A wheel with no vertical part uses its
// horizontal delta the same way.
void TATBinHex::wheelEvent(QWheelEvent* event) {
  event->accept();
  const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
  if (delta == 0) return;
  const bool up = delta > 0;
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (mods == Qt::ShiftModifier) {
    SetHorzPos(int64_t{FHViewPos} + (up ? -200 : 200));
  } else if (mods == Qt::ControlModifier) {
    if (FCanZoom) IncreaseFontSize(up);
  } else if (mods == Qt::NoModifier) {
    const int lines = std::max(QApplication::wheelScrollLines(), 1);
    if (up)
      LinesUp(lines);
    else
      LinesDown(lines);
  }
  FireScroll();
}

void TATBinHex::keyPressEvent(QKeyEvent* event) {
  if (FMouseNiceScroll) SetPanning(false);
  // Keypad keys carry KeypadModifier; masking it lets keypad arrows and Home/End act like the main
  // ones.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const int vl = VisibleLines();
  if (mods == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_PageDown: LinesDown(vl); return event->accept();
      case Qt::Key_PageUp: LinesUp(vl); return event->accept();
      case Qt::Key_Down: LinesDown(1); return event->accept();
      case Qt::Key_Up: LinesUp(1); return event->accept();
      case Qt::Key_Left: SetHorzPos(int64_t{FHViewPos} - 200); return event->accept();
      case Qt::Key_Right: SetHorzPos(int64_t{FHViewPos} + 200); return event->accept();
      case Qt::Key_Home: SetHorzPos(0); return event->accept();
      // SetHorzPos clamps the largest int to the rightmost position.
      case Qt::Key_End: SetHorzPos(std::numeric_limits<int32_t>::max()); return event->accept();
      default: break;
    }
  } else if (mods == Qt::ControlModifier) {
    switch (event->key()) {
      case Qt::Key_Home: SelectNone(true); GoToStart(); return event->accept();
      case Qt::Key_End: SelectNone(true); GoToEnd(); return event->accept();
      case Qt::Key_A: SelectAll(); return event->accept();
      case Qt::Key_C:
      case Qt::Key_Insert: CopyToClipboard(false); return event->accept();
      default: break;
    }
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void TATBinHex::focusOutEvent(QFocusEvent* event) {
  if (FMouseNiceScroll) SetPanning(false);
  QAbstractScrollArea::focusOutEvent(event);
}

// ---- Scroll bars --------------------------------------------------------------------------------------

void TATBinHex::VerticalAction(int action) {
  // Line and page steps behave like the keys; dragging the thumb goes through SetPosOffset, so
  // text modes still land on line starts.
  QScrollBar* bar = verticalScrollBar();
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: LinesDown(1); break;
    case QAbstractSlider::SliderSingleStepSub: LinesUp(1); break;
    case QAbstractSlider::SliderPageStepAdd: LinesDown(VisibleLines()); break;
    case QAbstractSlider::SliderPageStepSub: LinesUp(VisibleLines()); break;
    case QAbstractSlider::SliderToMinimum: GoToStart(); break;
    case QAbstractSlider::SliderToMaximum: GoToEnd(); break;
    case QAbstractSlider::SliderMove: {
      const int64_t target = binhex::ThumbTarget(bar->sliderPosition(), FFileSize, std::max(LineSize(), 1));
      // At the end, a thumb that does not go back leaves the view alone.
      if (!(FViewAtEnd && target >= FViewPos)) SetPosOffset(target);
      break;
    }
    default: break;
  }
  // The bar finishes the action at the position the redraw gave it.
  const binhex::TScrollMapping v = binhex::VerticalScroll(FFileOK && !SourceEmpty(), FFileSize, FViewPos,
                                                          VisibleLines(), LineSize(), TextMode());
  bar->setSliderPosition(std::min(v.Position, bar->maximum()));
  FireScroll();
}

void TATBinHex::HorizontalAction(int action) {
  QScrollBar* bar = horizontalScrollBar();
  const int32_t client = viewport()->width();
  switch (action) {
    // Arrow clicks move 200 pixels and page clicks one viewport width.
    case QAbstractSlider::SliderSingleStepAdd: SetHorzPos(int64_t{FHViewPos} + 200); break;
    case QAbstractSlider::SliderSingleStepSub: SetHorzPos(int64_t{FHViewPos} - 200); break;
    case QAbstractSlider::SliderPageStepAdd: SetHorzPos(int64_t{FHViewPos} + client); break;
    case QAbstractSlider::SliderPageStepSub: SetHorzPos(int64_t{FHViewPos} - client); break;
    case QAbstractSlider::SliderToMinimum: SetHorzPos(0); break;
    case QAbstractSlider::SliderToMaximum: SetHorzPos(std::numeric_limits<int32_t>::max()); break;
    case QAbstractSlider::SliderMove: SetHorzPos(bar->sliderPosition()); break;
    default: break;
  }
  bar->setSliderPosition(std::min(FHViewPos, bar->maximum()));
  FireScroll();
}

// ---- Popup menu ---------------------------------------------------------------------------------------

void TATBinHex::SetTextPopupCaption(TATPopupCommand command, const QString& caption) {
  // Stores the caption only; the menu shows it when it is next prepared.
  FPopupCaptions[static_cast<size_t>(command)] = caption;
}

// Rebuilt on each popup so enabled states match the current selection and source. Commands missing
// from TextPopupCommands are still added but hidden, which keeps the item order fixed.
QMenu* TATBinHex::PreparePopupMenu(const QPoint& pos) {
  FMousePopupPos = pos;
  if (FMenu == nullptr) FMenu = new QMenu(this);
  FMenu->clear();
  const bool empty = SourceEmpty();
  auto listed = [this](TATPopupCommand c) {
    return std::find(TextPopupCommands.begin(), TextPopupCommands.end(), c) != TextPopupCommands.end();
  };
  auto add = [&](TATPopupCommand c, bool enabled, const std::function<void()>& run) {
    QAction* a = FMenu->addAction(FPopupCaptions[static_cast<size_t>(c)]);
    a->setEnabled(enabled);
    a->setVisible(listed(c));
    a->setData(static_cast<int>(c));
    // clear() deletes the menu's own actions, so connections do not pile up across popups.
    connect(a, &QAction::triggered, this, run);
  };
  add(TATPopupCommand::vpCmdCopy, !empty && FSelLength > 0, [this] { CopyToClipboard(false); });
  add(TATPopupCommand::vpCmdCopyHex, !empty && FSelLength > 0 && FMode == TATBinHexMode::vbmodeHex,
      [this] { CopyToClipboard(true); });
  // No link is ever highlighted.
  add(TATPopupCommand::vpCmdCopyLink, false, [] {});
  FMenu->addSeparator()->setVisible(listed(TATPopupCommand::vpCmdCopy) || listed(TATPopupCommand::vpCmdCopyHex));
  add(TATPopupCommand::vpCmdSelectLine, !empty, [this] {
    // The line is taken at the point where the menu opened; a menu opened without a point does
    // nothing.
    if (FMousePopupPos.x() < 0 || FMousePopupPos.y() < 0) return;
    const int64_t p = GetPosFromCoord(FMousePopupPos.x(), FMousePopupPos.y(), true);
    if (p >= 0) SelectAround(p, true);
  });
  // Disabled when everything is already selected.
  add(TATPopupCommand::vpCmdSelectAll, !empty && !(FSelStart == 0 && FSelLength >= FFileSize), [this] { SelectAll(); });
  FMenu->addSeparator()->setVisible(listed(TATPopupCommand::vpCmdEncoding));
  // The encodings menu belongs to the encodings list; the item is here so that captions and states hold.
  add(TATPopupCommand::vpCmdEncoding, !empty, [] {});
  return FMenu;
}

void TATBinHex::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = PreparePopupMenu(event->pos());
  bool anyVisible = false;
  // A menu whose visible items are all separators is not shown.
  for (QAction* a : menu->actions()) anyVisible = anyVisible || (a->isVisible() && !a->isSeparator());
  if (anyVisible) menu->popup(event->globalPos());
  event->accept();
}

// ---- Zoom and encoding --------------------------------------------------------------------------------

bool TATBinHex::IncreaseFontSize(bool increment) {
  if (!FCanZoom) return false;
  QFont font = FFont;
  const int32_t before = FFontHeight;
  int size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSize();
  for (;;) {
    size += increment ? 1 : -1;
    if (size < 2 || size > 71) return false;
    if (font.pixelSize() > 0)
      font.setPixelSize(size);
    else
      font.setPointSize(size);
    if (QFontMetrics(font).height() + 3 != before) break;
  }
  FFont = font;
  MeasureFont();
  Redraw();
  if (OnOptionsChange) OnOptionsChange();
  return true;
}

// Takes encodings 0 to 75 only. Encoding 0 and those from vEncUnicode7 on get an empty byte table;
// the others load theirs for GetChar.
void TATBinHex::SetTextEncoding(int32_t value) {
  if (value == FEncoding || value < 0 || value > 75) return;
  FEncoding = value;
  // The cached UTF-7 run belongs to the old encoding.
  FUtf7Length = 0;
  // Single-byte code pages other than ANSI decode through their table.
  FCodePage = value == 0 || value >= encodings::vEncUnicode7 ? std::array<char16_t, 256>{}
                                                              : encodings::ByteTable(value);
  // A change of character size re-aligns the view and the window.
  FViewPos = std::max<int64_t>(binhex::ViewPosFor(FViewPos, LastCharPos(), std::max(LineSize(), 1)), 0);
  LoadBuffer(FViewPos);
  Redraw();
}

// Only the 16-bit encodings read the byte order, so only they redraw.
void TATBinHex::SetFileUnicodeFormat(TATUnicodeFormat value) {
  if (value == FFileUnicodeFmt) return;
  FFileUnicodeFmt = value;
  if (IsUtf16Encoding(FEncoding)) Redraw();
}

// Binary line width within 2 to the binary maximum, not rounded.
void TATBinHex::SetTextWidth(int32_t value) {
  FTextWidth = std::clamp(value, 2, FMaxLengths[static_cast<size_t>(TATBinHexMode::vbmodeBinary)]);
  Redraw();
}

// Rounded down to a multiple of four like the hex width: 10 gives 8.
void TATBinHex::SetTextWidthUHex(int32_t value) {
  value = std::clamp(value, 2, FMaxLengths[static_cast<size_t>(TATBinHexMode::vbmodeUHex)]);
  FTextWidthUHex = std::max(value - value % 4, 2);
  Redraw();
}

// Decodes the character starting at pos from the window, for drawing and text layout. Text modes
// keep tab, LF and CR for layout, while the byte modes show them as "."; an unprintable code or a
// surrogate gives ".", and a position outside the window gives NUL.
QChar TATBinHex::GetChar(int64_t pos) const {
  if (SourceEmpty() || pos < 0 || pos > LastCharPos() || !InBuffer(pos)) return QChar(0);
  const uint8_t b0 = ByteAt(pos);
  // At the last byte the second byte reads as 0 rather than past the source.
  const uint8_t b1 = pos < FFileSize - 1 ? ByteAt(pos + 1) : 0;
  char16_t code = 0;
  if (IsUtf16Encoding(FEncoding) || CharSize() == 2) {
    code = FFileUnicodeFmt == TATUnicodeFormat::vbUnicodeFmtBE ? char16_t(b0 << 8 | b1) : char16_t(b1 << 8 | b0);
  } else if (FEncoding == 72) {
    // A UTF-7 character depends on the run around it; the last run decoded is kept.
    if (pos < FUtf7Start || pos >= FUtf7Start + static_cast<int64_t>(FUtf7Length)) {
      // The run is looked for only inside both the window and the source.
      const int64_t hi = std::min(LastCharPos(), FBufferPos + static_cast<int64_t>(FBuffer.size()) - 1);
      const binhex::TUtf7Run run = binhex::Utf7RunAround(pos, FBufferPos, hi, [this](int64_t q) { return ByteAt(q); });
      FUtf7Start = run.Start;
      FUtf7Length = static_cast<size_t>(run.End - run.Start);
      FUtf7Text = binhex::DecodedText(FBuffer.data() + (run.Start - FBufferPos), FUtf7Length, "UTF-7");
    }
    const size_t index = static_cast<size_t>(pos - FUtf7Start);
    code = index < FUtf7Text.size() ? FUtf7Text[index] : 0;
    // Replacement characters from decoding show as spaces.
    if (code == 0xFFFD) code = u' ';
  } else if (FEncoding == 73) {
    // The character the two bytes start; anything that is not one shows as a space.
    if (b0 < 0x80)
      code = b0;
    else if (b0 >= 0xC2 && b0 <= 0xDF && (b1 & 0xC0) == 0x80)
      code = char16_t((b0 & 0x1F) << 6 | (b1 & 0x3F));
    else
      code = u' ';
  } else if (FEncoding != 0) {
    // A 0 entry in the table shows as ".".
    code = FCodePage[b0];
    if (code == 0) return QLatin1Char('.');
  } else {
    // The ANSI code page, and every table entry until the encodings list brings its code pages.
    if (!TextMode()) return GetNonUnicodeChar(b0);
    code = b0 >= 0x80 && b0 < 0xA0 ? kCp1252High[b0 - 0x80] : char16_t{b0};
    if (code == 0) return QLatin1Char('.');
  }
  if (TextMode()) {
    // Tab and the line ends are laid out by the text modes; the other controls show as ".".
    if (code == 9 || code == 10 || code == 13) return QChar(code);
    if (code < 32) return QLatin1Char('.');
  } else if (code == 9 || code == 0x1E || code == 0x1F || code == 0x98 || code < 32) {
    // The byte modes show tab, the separators, the small tilde and the controls as ".".
    return QLatin1Char('.');
  }
  const QChar ch(code);
  if (!ch.isPrint() || ch.isSurrogate()) return QLatin1Char('.');
  return ch;
}

// ---- Text modes ---------------------------------------------------------------------------------------

uint32_t TATBinHex::TextCharAt(int64_t pos) const { return GetChar(pos).unicode(); }

// Refills so that pos has a line's worth of bytes behind it and a page of the longest lines ahead,
// unless the window already starts at 0 or reaches the end; the refill starts one window unit
// before pos. With maxChars 256 and cs 1, back is 260 and ahead 201 * 258 = 51858 bytes.
void TATBinHex::EnsureTextWindow(int64_t pos) {
  if (!SourceAssigned() || FBuffer.empty() || SourceEmpty()) return;
  pos = std::clamp<int64_t>(pos, 0, LastCharPos());
  const int64_t cs = CharSize(), maxChars = FMaxLengths[static_cast<size_t>(FMode)];
  // A line and its end above the position, and a page of the longest lines with their ends below it.
  const int64_t back = (maxChars + 4) * cs;
  const int64_t ahead = int64_t{kMaxDrawnLines + 1} * (maxChars + 2) * cs;
  const int64_t bufferEnd = FBufferPos + static_cast<int64_t>(FBuffer.size());
  const bool outside = pos < FBufferPos || pos >= bufferEnd;
  const bool shortBack = FBufferPos > 0 && pos - FBufferPos < back;
  const bool shortAhead = bufferEnd < FFileSize && pos + ahead > bufferEnd;
  if (outside || shortBack || shortAhead) FillBuffer(pos - FBufferMaxOffset);
}

// Finds where the line that starts at start ends. Without wrapping only line breaks and the mode's
// maximum length end it; with wrapping the fit function measures the prepared line and keeps the
// characters whose right edge stays within the width less the margin.
binhex::TTextLine TATBinHex::TextLineAt(int64_t start, int32_t width) {
  const auto charAt = [this](int64_t q) { return TextCharAt(q); };
  binhex::TFitCount fit;
  const QFontMetrics fm(DrawFont());
  const TATBinHexOutputOptions options = OutputOptions(false, false);
  if (FTextWrap) {
    const int32_t available = width - LeftMargin();
    fit = [&, available](const std::u32string& text) {
      std::vector<int32_t> extents, cells;
      PrepareLine(text, options, false, fm, extents, cells);
      int32_t k = 0;
      while (k < static_cast<int32_t>(extents.size()) && extents[static_cast<size_t>(k)] <= available) ++k;
      return k;
    };
  }
  return binhex::TextLineAt(start, LastCharPos(), CharSize(), FMaxLengths[static_cast<size_t>(FMode)], charAt, fit);
}

// AnsiDecode holds for encoding 0, and for encoding 1 only with FTextOemSpecial; never for the
// 16-bit encodings.
TATBinHexOutputOptions TATBinHex::OutputOptions(bool printMode, bool showCr) const {
  TATBinHexOutputOptions o;
  o.AnsiDecode = !IsUtf16Encoding(FEncoding) && (FEncoding == 0 || (FEncoding == 1 && FTextOemSpecial));
  o.ShowNonPrintable = FTextNonPrintable && !printMode;
  o.ShowCR = showCr;
  o.IsFontOem = OemFontInUse();
  o.IsFontFixed = FFontMonospaced;
  o.TabSize = FTabSize;
  return o;
}

// ExpandTextLine turns the characters into drawn text, with cells[k] counting the drawn characters
// that source character k became; extents[k] is then the right edge after them. DrawTextLines and
// the wrap fit both rely on this mapping.
QString TATBinHex::PrepareLine(const std::u32string& chars, const TATBinHexOutputOptions& options, bool showCr,
                               const QFontMetrics& fm, std::vector<int32_t>& extents,
                               std::vector<int32_t>& cells) const {
  std::u32string drawn = binhex::ExpandTextLine(chars, options.TabSize, options.ShowNonPrintable, cells);
  // The OEM code page has its own signs for a tab and a line end.
  if (options.IsFontOem && options.ShowNonPrintable) std::replace(drawn.begin(), drawn.end(), U'\u00BB', U'\u2219');
  if (showCr && options.ShowNonPrintable) drawn.push_back(options.IsFontOem ? U'\u25A0' : U'\u00B6');
  const QString text = QString::fromUcs4(drawn.data(), static_cast<qsizetype>(drawn.size()));
  extents.clear();
  extents.reserve(cells.size());
  int32_t x = 0;
  qsizetype at = 0;
  for (const int32_t n : cells) {
    // Stops at the text's end even if cells count more.
    for (int32_t i = 0; i < n && at < text.size(); ++i, ++at) x += fm.horizontalAdvance(text.at(at));
    extents.push_back(x);
  }
  return text;
}

int32_t TATBinHex::LeftMargin() const { return FTextGutter ? GutterWidth() + kLeftMargin : kLeftMargin; }

// Numbers need a text mode with gutter and line display on; with the extension list in use, the
// file's suffix must match an entry, case-insensitively and with dots ignored, so ".TXT; log"
// matches a.txt and b.LOG. A source without a name has no suffix and gets no numbers.
bool TATBinHex::LineNumbersOn() const {
  if (!TextMode() || !FTextGutter || !FLinesShow) return false;
  if (!FLinesExtUse) return true;
  const QString ext = QFileInfo(FFileName).suffix();
  if (ext.isEmpty()) return false;
  // Entries split on runs of commas, semicolons and spaces; static so the pattern is built once.
  static const QRegularExpression separators(QStringLiteral("[,; ]+"));
  const QStringList list = FLinesExtList.split(separators, Qt::SkipEmptyParts);
  return std::any_of(list.begin(), list.end(), [&](const QString& e) {
    return QString(e).remove(QLatin1Char('.')).compare(ext, Qt::CaseInsensitive) == 0;
  });
}

// With numbers, the gutter widens to the largest count's width plus 2 pixels.
int32_t TATBinHex::GutterWidth() const {
  if (!FTextGutter) return 0;
  if (!LineNumbersOn()) return FTextGutterWidth;
  const QFontMetrics fm(FFontGutter);
  const int32_t digits = fm.horizontalAdvance(QString::number(static_cast<qlonglong>(FLinesData.size()) + 1)) + 2;
  return std::max(FTextGutterWidth, digits);
}

// Rebuilds the table of line ends from the first FLinesBufSize bytes, no further than the source
// and the window's end, keeping at most FLinesCount - 1 entries. force builds it even with numbers
// off, for PosLine and SetPosLine; FLinesScannedTo says how far the table is known.
void TATBinHex::UpdateLineTable(bool force) {
  FLinesData.clear();
  FLinesScannedTo = 0;
  if (!SourceAssigned() || SourceEmpty() || (!force && !LineNumbersOn())) return;
  const int64_t size = std::min({int64_t{FLinesBufSize}, FBufferPos + static_cast<int64_t>(FBuffer.size()), FFileSize});
  if (size <= 0) return;
  std::vector<uint8_t> data(static_cast<size_t>(size));
  uint32_t read = 0;
  if (!ReadSource(0, data.data(), static_cast<uint32_t>(size), read)) return;
  const size_t maxEntries = static_cast<size_t>(std::max(FLinesCount - 1, 1));
  FLinesData = binhex::LineEndTable(data.data(), data.size(), CharSize(),
                                    FFileUnicodeFmt == TATUnicodeFormat::vbUnicodeFmtBE, maxEntries);
  // A table cut by its count knows nothing after its last entry.
  FLinesScannedTo = FLinesData.size() >= maxEntries ? FLinesData.back() : size;
}

// Builds the table on demand when the gutter does not keep it.
int64_t TATBinHex::PosLine() {
  if (SourceEmpty()) return 0;
  if (!LineNumbersOn()) UpdateLineTable(true);
  return binhex::LineOfPos(FLinesData, FViewPos, FLinesScannedTo);
}

// A line at or before the start goes to the top, which also resets the horizontal scroll.
void TATBinHex::SetPosLine(int64_t number) {
  if (SourceEmpty()) return;
  UpdateLineTable(true);
  const int64_t p = binhex::PosOfLine(FLinesData, number);
  if (p <= 0)
    GoToStart();
  else
    SetViewPos(p);
}

// Paper has no gutter; on screen only its background is painted here, and numbers and dots come
// with each line.
void TATBinHex::DrawGutter(QPainter& p, int32_t height, bool printMode) {
  if (printMode) return;
  p.fillRect(0, 0, GutterWidth(), height, FColors.Gutter);
}

// Lays lines out one after another from FViewPos with TextLineAt, putting a gutter mark where a
// source line starts, then drawing each character cell with its selection. pageSize and atEnd come
// from the last fully visible line; a shorter page keeps the rest of the source and atEnd true.
void TATBinHex::DrawTextLines(QPainter& p, int32_t pictureWidth, int32_t visibleLines, int32_t& textRight,
                              bool printMode, int64_t finalPos, int64_t& pageSize, bool& atEnd) {
  const auto [fontColor, selBack, selText] = TextColors(printMode);
  pageSize = 0;
  atEnd = false;
  if (visibleLines <= 0) return;
  const QFont& font = DrawFont();
  const QFontMetrics fm(font);
  const int32_t cs = CharSize();
  const int64_t last = LastCharPos();
  const int32_t left = LeftMargin() - FHViewPos;
  const int32_t gutter = FTextGutter ? GutterWidth() : 0;
  const bool numbers = LineNumbersOn();
  // Until the page is full, the rest of the source is the page.
  pageSize = FFileSize - FViewPos;
  atEnd = true;
  const int32_t lastLine = std::min(visibleLines + 1, kMaxDrawnLines);
  int64_t s = FViewPos;
  for (int32_t i = 1; i <= lastLine; ++i) {
    if (s > last || (finalPos >= 0 && s > finalPos)) break;
    const binhex::TTextLine line = TextLineAt(s, pictureWidth);
    const int32_t y = (i - 1) * FFontHeight;
    // Only the first visual line of a source line gets a mark: the previous character must end a
    // line.
    if (gutter > 0 && (s == 0 || binhex::IsLineDelimiter(TextCharAt(s - cs)))) {
      const int64_t number = numbers ? binhex::LineNumberAt(FLinesData, s) : 0;
      // Numbers show on every FLinesStep-th line; the other lines, and all lines while numbers are
      // off, get a dot.
      if (number > 0 && number % FLinesStep == 0) {
        p.setFont(FFontGutter);
        p.setPen(Qt::black);
        p.drawText(QRect(0, y, gutter - 2, FFontHeight), Qt::AlignRight | Qt::AlignVCenter, QString::number(number));
      } else {
        p.setPen(Qt::NoPen);
        p.setBrush(fontColor);
        p.drawEllipse(gutter / 2 - 3, y + FFontHeight / 2 - 3, 6, 6);
        p.setBrush(Qt::NoBrush);
      }
    }
    std::u32string chars;
    for (int64_t q = s; q < line.End; q += cs) chars.push_back(TextCharAt(q));
    const TATBinHexOutputOptions options = OutputOptions(printMode, line.EndsWithBreak);
    std::vector<int32_t> extents, cells;
    const QString text = PrepareLine(chars, options, line.EndsWithBreak, fm, extents, cells);
    bool done = false;
    // OnDrawLine may draw the line itself and set done, which skips the built-in drawing, the
    // FStrings entry and OnDrawLine2.
    if (!printMode && OnDrawLine)
      OnDrawLine(p, text, QRect(left, y, std::max(pictureWidth - left, 0), FFontHeight), QPoint(left, y), done);
    if (!done) {
      p.setFont(font);
      int32_t x = 0;
      qsizetype at = 0;
      for (size_t k = 0; k < cells.size(); ++k) {
        const int32_t w = extents[k] - x;
        // Cell k is the character at s + k * cs, which is what the selection test needs.
        const bool selected = ByteSelected(s + static_cast<int64_t>(k) * cs);
        if (selected) p.fillRect(left + x, y, w, FFontHeight, selBack);
        p.setPen(selected ? selText : fontColor);
        p.drawText(left + x, y + fm.ascent(), text.mid(at, cells[k]));
        at += cells[k];
        x = extents[k];
      }
      // Drawn text past the measured cells, such as an appended line-end sign, is drawn
      // unselected.
      if (at < text.size()) {
        p.setPen(fontColor);
        p.drawText(left + x, y + fm.ascent(), text.mid(at));
        x += fm.horizontalAdvance(text.mid(at));
      }
      textRight = std::max(textRight, left + x + FHViewPos);
      if (!printMode && FStrings.size() < binhex::kMaxStrEntries) {
        binhex::TStrEntry entry;
        entry.X = left;
        entry.Y = y;
        entry.Pos = s;
        entry.Extents = std::move(extents);
        FStrings.push_back(std::move(entry));
      }
      if (!printMode && OnDrawLine2) OnDrawLine2(p, text, QPoint(left, y), options);
    }
    if (i == visibleLines) {
      pageSize = line.Next - FViewPos;
      atEnd = line.Next > last;
    }
    // Guards against a line that does not advance.
    if (line.Next <= s) break;
    s = line.Next;
  }
}

// ---- Text-mode options ----------------------------------------------------------------------------------

void TATBinHex::SetTextWrap(bool value) {
  // Wrapping resets the horizontal scroll, since wrapped lines do not scroll sideways.
  FTextWrap = value;
  if (value) FHViewPos = 0;
  Redraw();
}

void TATBinHex::SetTextNonPrintable(bool value) { SetOption(FTextNonPrintable, value, false); }
void TATBinHex::SetTextOemSpecial(bool value) { SetOption(FTextOemSpecial, value, false); }
void TATBinHex::SetTextGutter(bool value) { SetOption(FTextGutter, value, true); }
// Limits: tab size 2 to 16, number step 1 to 10, scan buffer 1 KB to 20 MB, line count 10 to
// 100000.
void TATBinHex::SetTextTabSize(int32_t value) { SetOption(FTabSize, std::clamp(value, 2, 16), false); }
void TATBinHex::SetTextGutterLines(bool value) { SetOption(FLinesShow, value, true); }
void TATBinHex::SetTextGutterLinesStep(int32_t value) { SetOption(FLinesStep, std::clamp(value, 1, 10), false); }
void TATBinHex::SetTextGutterLinesBufSize(int32_t value) {
  SetOption(FLinesBufSize, std::clamp(value, 1024, 20 * 1024 * 1024), true);
}
void TATBinHex::SetTextGutterLinesCount(int32_t value) { SetOption(FLinesCount, std::clamp(value, 10, 100000), true); }
void TATBinHex::SetTextGutterLinesExtUse(bool value) { SetOption(FLinesExtUse, value, true); }
void TATBinHex::SetTextGutterLinesExtList(const QString& value) { SetOption(FLinesExtList, value, true); }
void TATBinHex::SetTextColorGutter(const QColor& c) { SetOption(FColors.Gutter, c, false); }

void TATBinHex::SetFontOEM(const QFont& font) { SetOption(FFontOEM, font, false); }
void TATBinHex::SetFontGutter(const QFont& font) { SetOption(FFontGutter, font, false); }

// Each mode's limit is 2 to 2048 characters. Lowering a limit pulls the line widths down with it,
// keeping the hex widths multiples of 4, and only the mode in use reloads with a window sized for
// it.
void TATBinHex::SetMaxLength(TATBinHexMode mode, int32_t value) {
  FMaxLengths[static_cast<size_t>(mode)] = std::clamp(value, 2, 2048);
  // The widths stay within their modes' new limits; the window follows the mode in use.
  FTextWidth = std::clamp(FTextWidth, 2, FMaxLengths[static_cast<size_t>(TATBinHexMode::vbmodeBinary)]);
  const int32_t hex = std::clamp(FTextWidthHex, 2, FMaxLengths[static_cast<size_t>(TATBinHexMode::vbmodeHex)]);
  FTextWidthHex = std::max(hex - hex % 4, 2);
  const int32_t uhex = std::clamp(FTextWidthUHex, 2, FMaxLengths[static_cast<size_t>(TATBinHexMode::vbmodeUHex)]);
  FTextWidthUHex = std::max(uhex - uhex % 4, 2);
  if (mode == FMode) Reload();
}

// ---- Encodings list and menu --------------------------------------------------------------------------

QString TATBinHex::TextEncodingName() const {
  // The 16-bit encodings are named by the byte order in use, not by the encoding number.
  if (IsUtf16Encoding(FEncoding))
    return QString::fromStdString(encodings::EncodingText(
        FFileUnicodeFmt == TATUnicodeFormat::vbUnicodeFmtBE ? encodings::vEncUnicodeBE : encodings::vEncUnicodeLE));
  return QString::fromStdString(encodings::EncodingText(FEncoding));
}

// Fills box with the available encodings, separators carrying negative data, and selects the
// current one; signals are blocked meanwhile so filling is not taken for a choice.
void TATBinHex::FillEncodingsList(QComboBox* box, const QString& separator) {
  if (box == nullptr) return;
  {
    const QSignalBlocker blocker(box);
    box->clear();
    FCurrentItemIndex = -1;
    for (const encodings::TListItem& item : encodings::ListItems(encodings::EncodingAvailable, separator.toStdString()))
      box->addItem(QString::fromStdString(item.Text), item.Index);
    // findData gives -1 when the current encoding is not listed, leaving the box without a current
    // item.
    FCurrentItemIndex = box->findData(FEncoding);
    box->setCurrentIndex(FCurrentItemIndex);
  }
  // The box is taken over once, however often it is filled.
  if (!box->property("binhexEncodings").toBool()) {
    box->setProperty("binhexEncodings", true);
    connect(box, &QComboBox::activated, this, [this, box](int) { EncodingListChange(box); });
    // The filter makes the arrow keys hop over separators.
    box->installEventFilter(this);
  }
}

// Choosing a 16-bit entry picks big-endian when it is the box's last item, little-endian
// otherwise.
void TATBinHex::EncodingListChange(QObject* sender) {
  auto* box = qobject_cast<QComboBox*>(sender);
  if (box == nullptr) return;
  const int v = box->currentData().toInt();
  if (v < 0) {
    // A separator is no choice: the previous item comes back.
    if (FCurrentItemIndex >= 0 && FCurrentItemIndex < box->count()) {
      const QSignalBlocker blocker(box);
      box->setCurrentIndex(FCurrentItemIndex);
    }
    return;
  }
  FCurrentItemIndex = box->currentIndex();
  if (encodings::IsUtf16Set(v))
    SetFileUnicodeFormat(box->currentIndex() == box->count() - 1 ? TATUnicodeFormat::vbUnicodeFmtBE
                                                                  : TATUnicodeFormat::vbUnicodeFmtLE);
  // The byte order is set before the encoding, so the encoding's redraw already uses it.
  SetTextEncoding(v);
  if (OnOptionsChange) OnOptionsChange();
}

bool TATBinHex::EncodingListKeyDown(QObject* sender, int key) {
  auto* box = qobject_cast<QComboBox*>(sender);
  if (box == nullptr) return false;
  const int i = box->currentIndex();
  auto isSeparator = [box](int at) { return box->itemData(at).toInt() < 0; };
  int target = -1;
  // Up onto a separator jumps to the item above it: from index 5 with a separator at 4, to 3.
  if (key == Qt::Key_Up && i >= 2 && isSeparator(i - 1)) target = i - 2;
  if (key == Qt::Key_Down && i < box->count() - 2 && isSeparator(i + 1)) target = i + 2;
  if (target < 0) return false;
  box->setCurrentIndex(target);
  EncodingListChange(box);
  return true;
}

bool TATBinHex::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && qobject_cast<QComboBox*>(watched) != nullptr) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() == Qt::NoModifier && EncodingListKeyDown(watched, key->key())) return true;
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

// Builds the menu plan from the encodings table: the 16-bit ones are left out, and each change of
// group adds a separator or, for groups that take none, a column break.
std::vector<TATBinHex::TEncodingMenuItem> TATBinHex::EncodingsMenuLayout() {
  std::vector<TEncodingMenuItem> items;
  for (int i = 0; i < encodings::kCount; ++i) {
    if (encodings::IsUtf16Set(i)) continue;
    const int group = encodings::kEncodings[static_cast<size_t>(i)].Group;
    if (i > 0 && group != encodings::kEncodings[static_cast<size_t>(i - 1)].Group)
      items.push_back({encodings::IsNoSeparatorGroup(group) ? TEncodingMenuItem::ColumnBreak
                                                            : TEncodingMenuItem::Separator,
                       -1});
    items.push_back({TEncodingMenuItem::Entry, i});
  }
  return items;
}

QMenu* TATBinHex::EncodingsMenu() {
  const bool utf16 = IsUtf16Encoding(FEncoding);
  // Two cached menus, one for the byte orders while a 16-bit encoding is active and one for the
  // rest; each is built once and then only its ticks change.
  QMenu*& menu = utf16 ? FMenuCodepagesUn : FMenuCodepages;
  if (menu == nullptr) {
    menu = new QMenu(this);
    auto* group = new QActionGroup(menu);
    if (utf16) {
      for (const int i : {encodings::vEncUnicodeLE, encodings::vEncUnicodeBE}) {
        QAction* a = menu->addAction(QString::fromStdString(encodings::EncodingText(i)));
        a->setCheckable(true);
        a->setData(i);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] {
          SetFileUnicodeFormat(i == encodings::vEncUnicodeBE ? TATUnicodeFormat::vbUnicodeFmtBE
                                                             : TATUnicodeFormat::vbUnicodeFmtLE);
          if (OnOptionsChange) OnOptionsChange();
        });
      }
    } else {
      for (const TEncodingMenuItem& item : EncodingsMenuLayout()) {
        // Qt menus have no column break; they wrap into columns at the screen's height by themselves, so a
        // group that would start a column follows without a line.
        if (item.Kind == TEncodingMenuItem::Separator) menu->addSeparator();
        if (item.Kind != TEncodingMenuItem::Entry) continue;
        const int i = item.Index;
        QAction* a = menu->addAction(QString::fromStdString(encodings::EncodingText(i)));
        a->setCheckable(true);
        a->setData(i);
        a->setEnabled(encodings::EncodingAvailable(i));
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] {
          SetTextEncoding(i);
          if (OnOptionsChange) OnOptionsChange();
        });
      }
    }
  }
  // Ticks are refreshed on each call, since the encoding may have changed since the menu was
  // built.
  for (QAction* a : menu->actions()) {
    if (!a->isCheckable()) continue;
    const int i = a->data().toInt();
    const bool ticked =
        utf16 ? (i == encodings::vEncUnicodeBE) == (FFileUnicodeFmt == TATUnicodeFormat::vbUnicodeFmtBE)
              : i == FEncoding;
    a->setChecked(ticked);
  }
  return menu;
}

void TATBinHex::TextEncodingsMenu(int x, int y) {
  QMenu* menu = EncodingsMenu();
  // Centred on the point.
  const QSize size = menu->sizeHint();
  menu->popup(QPoint(x - size.width() / 2, y - size.height() / 2));
}

// ---- Clipboard ----------------------------------------------------------------------------------------

QString TATBinHex::ReadErrorText() const {
  return FFileSourceType == TATFileSource::vfSrcFile ? QStringLiteral("Cannot read file: \"%1\"").arg(FFileName)
                                                     : QStringLiteral("Cannot read stream");
}

// The charset name used by search and copy, from the encoding and byte order.
std::string TATBinHex::SearchCharset() const {
  return binhex::SearchCharsetOf(FEncoding, FFileUnicodeFmt == TATUnicodeFormat::vbUnicodeFmtBE);
}

// OnCopyToClipboard may supply the text; if it gives none, the selection is read and copied,
// capped at FMaxClipboardDataSizeMb megabytes. 16-bit encodings copy as text even when asHex is
// set; otherwise asHex picks hex or decoded text.
void TATBinHex::CopyToClipboard(bool asHex) {
  try {
    if (OnCopyToClipboard) {
      const QString text = OnCopyToClipboard();
      if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
        return;
      }
    }
    if (SourceEmpty() || FSelLength <= 0) return;
    // Megabytes to bytes: 16 becomes 16777216.
    const int64_t limit = int64_t{FMaxClipboardDataSizeMb} << 20;
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(FSelLength, limit)));
    uint32_t read = 0;
    if (!ReadSource(FSelStart, bytes.data(), static_cast<uint32_t>(bytes.size()), read)) {
      // A buffer source reports nothing, as FillBuffer never prompts for it either.
      if (FFileSourceType != TATFileSource::vfSrcBuffer && OnMessage) OnMessage(ReadErrorText());
      return;
    }
    bytes.resize(read);
    QString text;
    if (IsUtf16Encoding(FEncoding)) {
      const std::u16string u =
          binhex::Utf16Text(bytes.data(), bytes.size(), FFileUnicodeFmt == TATUnicodeFormat::vbUnicodeFmtBE);
      text = QString::fromStdU16String(u);
    } else if (asHex) {
      text = QString::fromStdString(binhex::HexText(bytes.data(), bytes.size()));
    } else {
      text = QString::fromStdU16String(binhex::DecodedText(bytes.data(), bytes.size(), SearchCharset()));
    }
    QGuiApplication::clipboard()->setText(text);
  } catch (...) {
    if (OnMessage) OnMessage(QStringLiteral("Cannot copy data to Clipboard"));
  }
}

// ---- Search -------------------------------------------------------------------------------------------

bool TATBinHex::RunSearch(int64_t start, const binhex::TSearchOptions& options) {
  // The search text becomes UCS-4 so characters outside the 16-bit range stay whole.
  const std::u16string u = FSearchString.toStdU16String();
  std::u32string text;
  for (const uint32_t c : QString::fromStdU16String(u).toUcs4()) text += static_cast<char32_t>(c);
  auto read = [this](int64_t pos, uint8_t* buf, uint32_t count) {
    uint32_t got = 0;
    return ReadSource(pos, buf, count, got);
  };
  // OnSearchProgress may set go to false to cancel the search.
  auto progress = [this](int64_t cur, int64_t max) {
    bool go = true;
    if (OnSearchProgress) OnSearchProgress(cur, max, go);
    return go;
  };
  const binhex::TSearchResult r =
      binhex::FindInSource(text, SearchCharset(), options, FFileSize, start, read, progress);
  if (r.Status == binhex::TSearchResult::ReadFailed && FFileSourceType != TATFileSource::vfSrcBuffer && OnMessage)
    OnMessage(ReadErrorText());
  if (r.Status != binhex::TSearchResult::Found) return false;
  FSearchResultStart = r.Start;
  FSearchResultLength = r.Length;
  // A match is selected and scrolled into view with the search indents.
  SetSelection(r.Start, r.Length, true, true, true);
  return true;
}

// Starts a new search and keeps its text and options for FindNext. From the page, a forward search
// starts at the view's top and a backward one at the page's end; otherwise the search starts at
// offset 0.
bool TATBinHex::FindFirst(const QString& text, const TATStreamSearchOptions& options) {
  if (!SourceAssigned()) {
    qWarning("Source not assigned: FindFirst");
    return false;
  }
  FSearchString = text;
  FSearchOptions = options;
  FSearchStarted = true;
  FSearchResultStart = -1;
  FSearchResultLength = 0;
  int64_t start = 0;
  if (options.asoFromPage) start = options.asoBackward ? FViewPos + FViewPageSize : FViewPos;
  return RunSearch(start, {options.asoCaseSens, options.asoWholeWords, options.asoBackward});
}

// Continues in the stored direction, or the opposite one with findPrevious. Forward resumes one
// character after the last match start, so the same match is not found again; backward resumes at
// the match start. Without an earlier match, forward starts at 0 and backward at the end.
bool TATBinHex::FindNext(bool findPrevious) {
  if (!FSearchStarted) {
    qWarning("Search not started: FindNext");
    return false;
  }
  const bool backward = FSearchOptions.asoBackward != findPrevious;
  int64_t start = 0;
  if (FSearchResultStart >= 0)
    start = backward ? FSearchResultStart : FSearchResultStart + CharSize();
  else if (backward)
    start = FFileSize;
  // Backward from the very start has nothing before it.
  if (backward && start <= 0) return false;
  return RunSearch(start, {FSearchOptions.asoCaseSens, FSearchOptions.asoWholeWords, backward});
}
