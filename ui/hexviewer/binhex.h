#pragma once
// The hex and text view control: shows the bytes of a file, a stream or a virtual buffer (a size plus a
// read callback) as a hex dump, keeping only a window of 3 x M bytes of the source in memory whatever its
// size, so a whole disk can be shown. With a sector size it draws sector borders, tells sector and byte
// under the mouse as a hint and goes to a byte, line or sector.
//
// The control draws every page into an off-screen picture and copies it to the screen in one step. The
// decisions (paging, layout, hit tests, scroll mapping, hints) are the plain functions of binhex_geometry.
#include <QAbstractScrollArea>
#include <algorithm>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "ui/hexviewer/binhex_geometry.h"
#include "ui/hexviewer/binhex_input.h"

class QFontMetrics;
class QIODevice;
class QComboBox;
class QMenu;
class QPainter;
class QPrinter;
class QTimer;

enum class TATBinHexMode : uint8_t { vbmodeText, vbmodeBinary, vbmodeHex, vbmodeUnicode, vbmodeUHex };
enum class TATUnicodeFormat : uint8_t { vbUnicodeFmtUnknown, vbUnicodeFmtLE, vbUnicodeFmtBE };
enum class TATFileSource : uint8_t { vfSrcNone, vfSrcFile, vfSrcStream, vfSrcBuffer };
enum class TPrintRange : uint8_t { prAllPages, prSelection, prPageNums };
enum class TATPopupCommand : uint8_t { vpCmdCopy, vpCmdCopyHex, vpCmdCopyLink, vpCmdSelectLine, vpCmdSelectAll, vpCmdEncoding };
// How one string of the text modes is prepared for drawing.
struct TATBinHexOutputOptions {
  bool AnsiDecode = false;
  bool ShowNonPrintable = false;
  bool ShowCR = false;
  bool IsFontOem = false;
  bool IsFontFixed = false;
  int32_t TabSize = 8;
};
struct TATStreamSearchOptions {
  bool asoCaseSens = false;
  bool asoWholeWords = false;
  bool asoBackward = false;
  bool asoFromPage = false;
};
static_assert(static_cast<int>(TATBinHexMode::vbmodeUHex) == 4);
static_assert(static_cast<int>(TATUnicodeFormat::vbUnicodeFmtBE) == 2);
static_assert(static_cast<int>(TATFileSource::vfSrcBuffer) == 3);

class TATBinHex : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // Writes the bytes of [position, position + count) to `buffer` (already zero-filled) and returns true
  // when the source could be read; a part it could not read stays zero. False fails the whole window.
  using TReadBufferEvent = std::function<bool(int64_t position, uint8_t* buffer, uint32_t count, uint32_t& bytesRead)>;
  // Asked after a failed read of a file or stream; true means Retry. The default shows a message box.
  using TRetryPrompt = std::function<bool(const QString& text)>;

  explicit TATBinHex(QWidget* parent = nullptr);
  ~TATBinHex() override;

  TReadBufferEvent OnReadBuffer;
  std::function<void()> OnScroll;
  std::function<void()> OnSelectionChange;
  std::function<void()> OnOptionsChange;
  // When set, supplies the text of every copy.
  std::function<QString()> OnCopyToClipboard;
  // Called after each block a search reads; clearing `continueSearching` cancels it.
  std::function<void(int64_t currentPos, int64_t maximalPos, bool& continueSearching)> OnSearchProgress;
  TRetryPrompt OnReadErrorPrompt;
  // Text modes: before a line is drawn on screen (setting `done` means the handler drew it), and after.
  std::function<void(QPainter& painter, const QString& text, const QRect& rect, const QPoint& textPoint, bool& done)>
      OnDrawLine;
  std::function<void(QPainter& painter, const QString& text, const QPoint& point, const TATBinHexOutputOptions& options)>
      OnDrawLine2;
  // Shows a message in the control's box titled "Viewer" (replaced by tests).
  std::function<void(const QString& text)> OnMessage;

  // Sources. Opening any source first closes the current one.
  bool Open(const QString& fileName, bool redraw = true);
  bool OpenStream(QIODevice* stream, bool redraw = true);  // the stream is not owned
  bool OpenBuf(int64_t size, bool redraw = true);
  bool Close(bool redraw = true);
  void Reload();

  // Sector mode.
  void SetBytesPerSector(int32_t value);
  int32_t BytesPerSector() const { return FBytesPerSector; }
  int32_t LinesPerSector() const { return FLinesPerSector; }
  bool GetCurrentSector(int y, int64_t& sector) const;
  bool GetByteFromStart(int x, int y, int64_t& byte) const;
  bool GetByteInSector(int x, int y, int64_t& byte) const;
  // The hint for the mouse at (x, y) of the client area; empty for none.
  QString HintText(int x, int y) const;
  // The same in the form a window's hint handler asks for it: `canShow` is false when there is no hint.
  void OnShowHint(QString& hintStr, bool& canShow, const QPoint& pos) const;
  void SetLngByte(const QString& v) { FlngByte = v; }
  void SetLngSector(const QString& v) { FlngSector = v; }
  void SetLngFromStart(const QString& v) { FlngFromStart = v; }

  // Go-to: the line holding the target becomes the top line, except that the view stops at the last
  // full page. The selection is left alone.
  void GoToByte(int64_t aByte, bool redraw = true, bool absolute = true);
  void GoToLine(int64_t aLine, bool redraw = true, bool absolute = true);
  void GoToSector(int64_t aSector, bool redraw = true, bool absolute = true);

  // A start outside the source or a negative length changes nothing; a change always fires
  // OnSelectionChange.
  void SetSelection(int64_t start, int64_t length, bool scroll, bool fireEvent, bool redraw);
  // The iconv name the text of the current encoding is searched in (the hex viewer window's search too).
  std::string SearchCharset() const;
  int64_t SelStart() const { return FSelStart; }
  int64_t SelLength() const { return FSelLength; }
  void SelectAll();
  void SelectNone(bool fireEvent);
  // Brings a position into view with the given lines above it and characters left of it.
  void Scroll(int64_t pos, int32_t indentVert, int32_t indentHorz, bool redraw);

  // View movement.
  void SetPosOffset(int64_t value);
  int64_t PosPercent() const { return binhex::PercentOfView(FViewPos, FFileSize); }
  void SetPosPercent(int64_t value);
  int32_t HorzPos() const { return FHViewPos; }
  void SetHorzPos(int64_t value, bool redraw = true);
  int64_t MaxTop() const;

  // Clipboard: the selection as text in the control's encoding, or as hex digit pairs.
  void CopyToClipboard(bool asHex);
  int32_t MaxClipboardDataSizeMb() const { return FMaxClipboardDataSizeMb; }
  void SetMaxClipboardDataSizeMb(int32_t value) { FMaxClipboardDataSizeMb = std::clamp(value, 8, 256); }

  // Search over the whole source in the control's encoding; a hit is selected and scrolled into view.
  bool FindFirst(const QString& text, const TATStreamSearchOptions& options);
  bool FindNext(bool findPrevious);
  bool SearchStarted() const { return FSearchStarted; }
  int64_t SearchResultStart() const { return FSearchResultStart; }
  int64_t SearchResultLength() const { return FSearchResultLength; }
  const QString& SearchString() const { return FSearchString; }

  // The encoding of the text column: an index of the encodings table (0 ANSI, 1 OEM, 72 UTF-7, 73 UTF-8, 74
  // and 75 UTF-16 in the byte order of FileUnicodeFormat).
  int32_t TextEncoding() const { return FEncoding; }
  void SetTextEncoding(int32_t value);
  // The text of the current encoding; with UTF-16 the entry of its byte order.
  QString TextEncodingName() const;
  // Fills a combo box with the encodings this machine has (a `separator` item before each group) and takes
  // over its choices and its Up and Down keys.
  void FillEncodingsList(QComboBox* box, const QString& separator);
  void EncodingListChange(QObject* sender);
  // True when the key was used (Up or Down over a separator).
  bool EncodingListKeyDown(QObject* sender, int key);
  // Pops up the encodings menu centred on a screen point; with UTF-16, the menu of the two byte orders.
  void TextEncodingsMenu(int x, int y);
  // The menu TextEncodingsMenu shows, ticked for the current choice; owned by the control.
  QMenu* EncodingsMenu();
  struct TEncodingMenuItem {
    enum { Entry, Separator, ColumnBreak } Kind;
    int Index;
  };
  // The items of the menu of single-byte and UTF-7/8 encodings, in table order.
  static std::vector<TEncodingMenuItem> EncodingsMenuLayout();
  int32_t TextSearchIndentVert() const { return FSearchIndentVert; }
  void SetTextSearchIndentVert(int32_t v) { FSearchIndentVert = std::clamp(v, 0, 80); }
  int32_t TextSearchIndentHorz() const { return FSearchIndentHorz; }
  void SetTextSearchIndentHorz(int32_t v) { FSearchIndentHorz = std::clamp(v, 0, 80); }
  bool CanZoom() const { return FCanZoom; }
  void SetCanZoom(bool v) { FCanZoom = v; }
  bool IncreaseFontSize(bool increment);

  // The control's own popup menu: each item shows only when its command is listed (none by default).
  std::vector<TATPopupCommand> TextPopupCommands;
  void SetTextPopupCaption(TATPopupCommand command, const QString& caption);
  // The menu as it opens at a client point; owned by the control.
  QMenu* PreparePopupMenu(const QPoint& pos);

  // Printing: the whole source, the selection or pages fromPage .. toPage, one picture of the hex view a
  // page with a footer under it. Print returns false when the printer cannot start.
  bool Print(QPrinter& printer, TPrintRange range, int fromPage, int toPage, int copies, const QString& caption = {});
  // Draws the pages on `painter` whose page is pageWidth x pageHeight screen pixels; `newPage` starts each
  // page after the first. Returns the pages drawn.
  int PrintTo(QPainter& painter, int pageWidth, int pageHeight, TPrintRange range, int fromPage, int toPage,
              const std::function<void()>& newPage = {});
  void PrintPreview() {}
  QString PrinterCaption() const;
  QString PrinterFooter(int pageNumber) const;
  QRect MarginsRectPx(int targetWidth, int targetHeight, int targetPpiX, int targetPpiY) const;
  QRect MarginsRectRealPx() const;
  // Bytes shown on each page of the last print.
  int64_t LastPrintPageSize() const { return FLastPrintPageSize; }
  double MarginLeft = 10, MarginTop = 10, MarginRight = 10, MarginBottom = 10;  // millimetres
  bool PrintFooter = true;
  QFont FontFooter;

  // The source position at a client point of the last drawing (-1: none).
  int64_t GetPosFromCoord(int x, int y, bool strict) const;
  // Where the character at `pos` stands in the last drawing; false when it is not on screen.
  bool GetCoordFromPos(int64_t pos, QPoint& pt) const;

  void Redraw();

  // Properties.
  TATBinHexMode Mode() const { return FMode; }
  void SetMode(TATBinHexMode mode);
  int32_t TextWidthHex() const { return FTextWidthHex; }
  void SetTextWidthHex(int32_t value);
  bool RightToLeft() const { return FRightToLeft; }
  void SetRightToLeft(bool value);
  bool Enabled2() const { return FEnabled2; }
  void SetEnabled2(bool value);
  int64_t PosOffset() const { return FViewPos; }
  int64_t TopLine() const { return FTextWidthHex == 0 ? 0 : FViewPos / FTextWidthHex; }
  int64_t FileSize() const { return FFileSize; }
  bool FileReadOK() const { return FFileOK; }
  TATUnicodeFormat FileUnicodeFormat() const { return FFileUnicodeFmt; }
  void SetFileUnicodeFormat(TATUnicodeFormat value);
  TATFileSource FileSourceType() const { return FFileSourceType; }
  int32_t HexOffsetLen() const { return FHexOffsetLen; }
  bool ViewAtEnd() const { return FViewAtEnd; }
  int64_t ViewPageSize() const { return FViewPageSize; }
  int32_t BufferAllocSize() const { return static_cast<int32_t>(FBuffer.size()); }

  // Colours; each setter redraws.
  struct TColors {
    QColor BackOffset{236, 236, 236};
    QColor Hex{0, 0, 128};
    QColor Hex2{0, 0, 255};
    QColor HexBack{236, 236, 236};
    QColor SelectedText;  // the palette's highlighted text unless set
    QColor SelectedBack;  // the palette's highlight unless set
    QColor Lines{128, 128, 128};
    QColor Error{255, 0, 0};
    QColor Gutter{192, 192, 192};
    QColor URL{0, 0, 255};
  };
  const TColors& Colors() const { return FColors; }
  void SetColors(const TColors& colors);
  void SetTextColorHex(const QColor& c);
  void SetTextColorHex2(const QColor& c);
  void SetTextColorHexBack(const QColor& c);
  void SetTextColorLines(const QColor& c);
  void SetTextColorBackOffset(const QColor& c);
  void SetTextColorError(const QColor& c);
  void SetColorSelectedText(const QColor& c);
  void SetColorSelectedTextBack(const QColor& c);
  // The control's background and its font colour.
  void SetBackColor(const QColor& c);
  void SetFontColor(const QColor& c);
  void SetViewFont(const QFont& font);
  const QFont& ViewFont() const { return FFont; }

  // Results of the last drawing.
  const QImage& Picture() const { return FBitmap; }
  int32_t FontHeight() const { return FFontHeight; }
  int32_t DigitWidth() const { return FFontWidthDigits; }
  int32_t VisibleLines() const;
  binhex::THexLayout HexLayout() const;

  // The displayed character of a byte in the byte modes: non-printable bytes become ".".
  static QChar GetNonUnicodeChar(uint8_t byte);
  // The displayed character at a source position inside the window, in the control's encoding (a 16-bit
  // unit with UTF-16, the character two UTF-8 bytes start); 0 outside the source.
  QChar GetChar(int64_t pos) const;
  int32_t TextWidth() const { return FTextWidth; }
  void SetTextWidth(int32_t value);
  int32_t TextWidthUHex() const { return FTextWidthUHex; }
  void SetTextWidthUHex(int32_t value);

  // Text-mode options.
  bool TextWrap() const { return FTextWrap; }
  void SetTextWrap(bool value);
  bool TextNonPrintable() const { return FTextNonPrintable; }
  void SetTextNonPrintable(bool value);
  bool TextOemSpecial() const { return FTextOemSpecial; }
  void SetTextOemSpecial(bool value);
  bool TextGutter() const { return FTextGutter; }
  void SetTextGutter(bool value);
  int32_t TextTabSize() const { return FTabSize; }
  void SetTextTabSize(int32_t value);
  bool TextGutterLines() const { return FLinesShow; }
  void SetTextGutterLines(bool value);
  int32_t TextGutterLinesStep() const { return FLinesStep; }
  void SetTextGutterLinesStep(int32_t value);
  int32_t TextGutterLinesBufSize() const { return FLinesBufSize; }
  void SetTextGutterLinesBufSize(int32_t value);
  int32_t TextGutterLinesCount() const { return FLinesCount; }
  void SetTextGutterLinesCount(int32_t value);
  bool TextGutterLinesExtUse() const { return FLinesExtUse; }
  void SetTextGutterLinesExtUse(bool value);
  // Extensions without dots, separated by commas, semicolons or spaces ("txt,log").
  const QString& TextGutterLinesExtList() const { return FLinesExtList; }
  void SetTextGutterLinesExtList(const QString& value);
  void SetTextColorGutter(const QColor& c);
  const QFont& FontOEM() const { return FFontOEM; }
  void SetFontOEM(const QFont& font);
  const QFont& FontGutter() const { return FFontGutter; }
  void SetFontGutter(const QFont& font);
  int32_t MaxLength(TATBinHexMode mode) const { return FMaxLengths[static_cast<size_t>(mode)]; }
  void SetMaxLength(TATBinHexMode mode, int32_t value);
  // The number of the line holding the view position (0: unknown); setting it moves the view to that line.
  int64_t PosLine();
  void SetPosLine(int64_t number);
  // The width of the gutter as last drawn (0 without one).
  int32_t GutterWidth() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int32_t CharSize() const;
  int32_t LineSize() const;
  bool SourceEmpty() const { return FFileSize < CharSize(); }
  int64_t LastCharPos() const;
  bool SourceAssigned() const;
  void CloseSource();
  void AllocBuffer();
  void LoadBuffer(int64_t position);
  bool ReadSource(int64_t position, uint8_t* destination, uint32_t count, uint32_t& bytesRead);
  void DetectUnicodeFormat();
  void MeasureFont();
  void DrawPage();
  // Draws the page at the view position into `picture` (screen or paper colours); stops after the line
  // that starts beyond finalPos when it is not negative. False when the paging invariant broke.
  bool DrawPicture(QImage& picture, bool printMode, int64_t finalPos, int32_t& textRight, int64_t& pageSize,
                   bool& atEnd);
  void DrawHexLines(class QPainter& p, const binhex::THexLayout& g, int32_t visibleLines, int32_t& textRight,
                    bool printMode, int64_t finalPos);
  void DrawReadError(class QPainter& p, const QSize& size, bool printMode);
  void DrawBinaryLines(class QPainter& p, int32_t visibleLines, int32_t& textRight, bool printMode, int64_t finalPos);
  void DrawUHexLines(class QPainter& p, const binhex::THexLayout& g, int32_t visibleLines, int32_t& textRight,
                     bool printMode, int64_t finalPos);
  void DrawTextLines(class QPainter& p, int32_t pictureWidth, int32_t visibleLines, int32_t& textRight, bool printMode,
                     int64_t finalPos, int64_t& pageSize, bool& atEnd);
  void DrawGutter(class QPainter& p, int32_t height, bool printMode);
  // The font, selection background and selected-text colours of the character modes.
  std::tuple<QColor, QColor, QColor> TextColors(bool printMode) const;
  bool TextMode() const { return FMode == TATBinHexMode::vbmodeText || FMode == TATBinHexMode::vbmodeUnicode; }
  int32_t LeftMargin() const;
  bool LineNumbersOn() const;
  bool OemFontInUse() const { return FEncoding == 1 && FTextOemSpecial; }
  const QFont& DrawFont() const { return OemFontInUse() && !FFontOEM.family().isEmpty() ? FFontOEM : FFont; }
  TATBinHexOutputOptions OutputOptions(bool printMode, bool showCr) const;
  // The line that starts at `start` as the text modes lay it out for a picture `width` pixels wide.
  binhex::TTextLine TextLineAt(int64_t start, int32_t width);
  uint32_t TextCharAt(int64_t pos) const;
  // Keeps the text around `pos` (a line back, a page forward) inside the window buffer.
  void EnsureTextWindow(int64_t pos);
  void FillBuffer(int64_t start);
  // Stores a text-mode option and redraws; `relist` builds the line-end table again first.
  template <typename T>
  void SetOption(T& field, const T& value, bool relist) {
    field = value;
    if (relist) UpdateLineTable();
    Redraw();
  }
  // The line-end table for the gutter's numbers; `force` builds it even when the gutter shows none.
  void UpdateLineTable(bool force = false);
  // A line prepared for drawing: the text and the right edge of each source character.
  QString PrepareLine(const std::u32string& chars, const TATBinHexOutputOptions& options, bool showCr,
                      const QFontMetrics& fm, std::vector<int32_t>& extents, std::vector<int32_t>& cells) const;
  uint8_t ByteAt(int64_t pos) const { return InBuffer(pos) ? FBuffer[static_cast<size_t>(pos - FBufferPos)] : 0; }
  std::array<char16_t, 256> FCodePage{};  // the single-byte encoding's characters (0: none)
  void UpdateScrollBars(int32_t textRight);
  bool ByteSelected(int64_t pos) const;
  bool InBuffer(int64_t pos) const;
  void FireScroll();
  void SetViewPos(int64_t p);
  void LinesUp(int64_t n);
  void LinesDown(int64_t n);
  void GoToStart();
  void GoToEnd();
  void SelectAround(int64_t p, bool line);
  void ExtendSelectionTo(const QPoint& pt);
  void AutoScrollTick();
  void PanTick();
  void SetPanning(bool on, const QPoint& at = {});
  void VerticalAction(int action);
  void HorizontalAction(int action);
  QString ReadErrorText() const;
  bool RunSearch(int64_t start, const binhex::TSearchOptions& options);

  QString FlngByte, FlngSector, FlngFromStart;
  bool FRightToLeft = false;
  int32_t FBytesPerSector = 0;
  int32_t FLinesPerSector = 0;
  QString FFileName;
  int FFileHandle = -1;
  int64_t FFileSize = 0;
  bool FFileOK = true;
  TATUnicodeFormat FFileUnicodeFmt = TATUnicodeFormat::vbUnicodeFmtUnknown;
  TATFileSource FFileSourceType = TATFileSource::vfSrcNone;
  QIODevice* FStream = nullptr;
  std::vector<uint8_t> FBuffer;
  int32_t FBufferMaxOffset = 0;
  QImage FBitmap;
  int32_t FLockCount = 0;
  int64_t FBufferPos = 0;
  int64_t FViewPos = 0;
  bool FViewAtEnd = false;
  int64_t FViewPageSize = 0;
  int32_t FHViewPos = 0;
  int32_t FHViewWidth = 0;
  int64_t FSelStart = 0;
  int64_t FSelLength = 0;
  TATBinHexMode FMode = TATBinHexMode::vbmodeText;
  int32_t FEncoding = 0;
  int32_t FTextWidth = 80;
  int32_t FTextWidthHex = 16;
  int32_t FTextWidthUHex = 8;
  bool FEnabled2 = true;
  std::array<int32_t, 5> FMaxLengths{300, 300, 300, 300, 300};
  int32_t FHexOffsetLen = 8;
  int32_t FFontHeight = 0;
  int32_t FFontFirstChar = 32;
  int32_t FFontWidthDigits = 0;
  bool FFontMonospaced = true;
  int32_t FClientHeight = 0;
  TColors FColors;
  QColor FBackColor;
  QColor FFontColor;
  QFont FFont;
  bool FSyncingScrollBars = false;
  std::vector<binhex::TStrEntry> FStrings;
  int32_t FMaxClipboardDataSizeMb = 16;
  int32_t FSearchIndentVert = 5;
  int32_t FSearchIndentHorz = 5;
  bool FCanZoom = false;
  // Mouse state.
  bool FMouseDown = false;
  int64_t FMouseStart = -1;
  int64_t FMouseStartShift = 0;
  int64_t FMouseStartDbl = -1;
  bool FMouseDblClick = false;
  bool FMouseTriClick = false;
  qint64 FMouseTriTime = 0;
  QPoint FMousePopupPos{-1, -1};
  enum class TRelativePos { vmPosInner, vmPosUpper, vmPosLower, vmPosLefter, vmPosRighter } FMouseRelativePos{};
  QPoint FMouseLast;
  bool FMouseNiceScroll = false;
  QPoint FMouseNiceScrollPos;
  QTimer* FTimerAutoScroll = nullptr;
  QTimer* FTimerNiceScroll = nullptr;
  QMenu* FMenu = nullptr;
  QMenu* FMenuCodepages = nullptr;
  QMenu* FMenuCodepagesUn = nullptr;
  int FCurrentItemIndex = -1;
  std::array<QString, 6> FPopupCaptions{QStringLiteral("Copy"),        QStringLiteral("Copy as hex"),
                                        QStringLiteral("Copy link"),   QStringLiteral("Select line"),
                                        QStringLiteral("Select all"),  QStringLiteral("Encoding...")};
  int64_t FLastPrintPageSize = 0;
  // Text modes.
  bool FTextWrap = false;
  bool FTextNonPrintable = false;
  bool FTextOemSpecial = false;
  bool FTextGutter = false;
  int32_t FTextGutterWidth = 10;
  int32_t FTabSize = 8;
  bool FLinesShow = true;
  int32_t FLinesStep = 5;
  int32_t FLinesBufSize = 307200;
  int32_t FLinesCount = 2000;
  bool FLinesExtUse = false;
  QString FLinesExtList;
  std::vector<int64_t> FLinesData;  // the offset after every line end from the start of the source
  int64_t FLinesScannedTo = 0;       // how far the table is complete
  QFont FFontOEM;
  QFont FFontGutter;
  // The UTF-7 run last decoded by GetChar.
  mutable int64_t FUtf7Start = 0;
  mutable size_t FUtf7Length = 0;
  mutable std::u16string FUtf7Text;
  // Search.
  bool FSearchStarted = false;
  QString FSearchString;
  TATStreamSearchOptions FSearchOptions;
  int64_t FSearchResultStart = -1;
  int64_t FSearchResultLength = 0;
};
