// The hex view control answering the mouse, the keyboard, the wheel and the scroll bars on an offscreen
// display: selection by click, drag, double and Shift+click, movement keys, the clipboard, the popup menu's
// states and the search through the control.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/format.h"
#include "ui/hexviewer/binhex.h"
#include "tests/ui/hexviewer/binhex_test_source.h"

namespace {

// One gibibyte (2^30 bytes): the source size in thumbDragToMiddle, large enough that each of the
// scroll bar's 32767 steps spans many 16-byte lines.
constexpr int64_t kGiB = int64_t{1} << 30;

using binhextest::Pattern;
using binhextest::TSource;

// Shows the control in hex mode, sized for `lines` text lines and 700 pixels wide unless told
// otherwise. The offsets below take 16 bytes a line in this mode, so ten lines make a 160-byte
// page.
void Prepare(TATBinHex& v, int lines, int width = 700) { binhextest::ShowLines(v, TATBinHexMode::vbmodeHex, lines, width); }

// The read callback is set before OpenBuf so that the opening reads come through the source. A
// failed QVERIFY returns only from this helper, and the calling test goes on.
void Open(TATBinHex& v, TSource& s) {
  v.OnReadBuffer = s.Callback();
  QVERIFY(v.OpenBuf(s.Size, true));
}

// A negative size, the default, takes the text's length. Any other value is stored as given, so
// Size may differ from the number of bytes held.
TSource TextSource(const std::string& text, int64_t size = -1) {
  TSource s;
  s.Bytes.assign(text.begin(), text.end());
  s.Size = size < 0 ? int64_t(text.size()) : size;
  return s;
}

// The middle of the text-column character at `pos`.
QPoint CharPoint(const TATBinHex& v, int64_t pos) {
  QPoint pt;
  // A position that GetCoordFromPos cannot place gives a point far outside the viewport, so a
  // click there misses the characters.
  if (!v.GetCoordFromPos(pos, pt)) return {-100, -100};
    // Left of the character's middle: the loose position is the character itself.
  return pt + QPoint(std::max(v.DigitWidth() / 4, 1), v.FontHeight() / 2);
}

// Sends one wheel notch (±120) at viewport point (50,20). In wheelAndZoom a negative delta scrolls
// down and a positive one scrolls back up.
void Wheel(TATBinHex& v, int delta, Qt::KeyboardModifiers mods) {
  const QPointF at(50, 20);
  QWheelEvent e(at, v.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                false);
  // The event goes to the viewport, the scroll area's input surface, and is handled before
  // sendEvent returns, so the checks after a Wheel call see its result.
  QApplication::sendEvent(v.viewport(), &e);
}

}  // namespace

// Every slot builds its own control and source, so no test depends on the scroll or selection
// state left by another.
class BinHexInputWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before all slots, so number formatting starts from default settings.
  void initTestCase() { SetFormatSettings(TFormatSettings{}); }

  void pressOnDigitsAnchorsAtLineStartAndDragsIntoText() {
    TATBinHex v;
    Prepare(v, 10);
    TSource s = TextSource(std::string(64, 'x') + "hello world, this is text" + std::string(100, '.'));
    Open(v, s);
    int changes = 0;
    v.OnSelectionChange = [&] { ++changes; };
    // The layout gives the x positions of the hex columns, and ByteX(5) is where byte 5's two
    // digits start.
    const binhex::THexLayout g = v.HexLayout();
    // Line 4 (offset 64): a press on the digits of its byte 5 selects nothing and anchors at 64.
    const QPoint digits(g.ByteX(5) + 2, 4 * v.FontHeight() + 3);
    // A press outside the text column places the anchor but selects nothing.
    QTest::mousePress(v.viewport(), Qt::LeftButton, {}, digits);
    QCOMPARE(v.SelLength(), int64_t{0});
    // The loose lookup (false) maps a point on the digits to its line's start, 64. The strict
    // lookup (true) gives -1 because the point is not on a text character.
    QCOMPARE(v.GetPosFromCoord(digits.x(), digits.y(), false), int64_t{64});
    QCOMPARE(v.GetPosFromCoord(digits.x(), digits.y(), true), int64_t{-1});
    // A drag into the text column of the same line, onto the character at 69, selects 64 .. 68.
    QTest::mouseMove(v.viewport(), CharPoint(v, 69));
    // The drag selects from the anchor up to but not including the character under the pointer: 64
    // .. 68, five bytes.
    QCOMPARE(v.SelStart(), int64_t{64});
    QCOMPARE(v.SelLength(), int64_t{5});
    // Counting from here leaves out the notifications raised during the drag, so only the
    // release's own event is checked.
    const int before = changes;
    QTest::mouseRelease(v.viewport(), Qt::LeftButton, {}, CharPoint(v, 69));
    QCOMPARE(changes, before + 1);  // the end of a drag always tells
  }

  void doubleClickSelectsWordAndShiftClickExtends() {
    TATBinHex v;
    Prepare(v, 10);
    TSource s = TextSource(std::string(64, 'x') + "hello world, this_is text" + std::string(100, '.'));
    Open(v, s);
    // "world" is 70 .. 74; a double click on its "r" selects it.
    QTest::mouseDClick(v.viewport(), Qt::LeftButton, {}, CharPoint(v, 72));
    // In "hello world" starting at 64, 'w' is at 70 and 'r' at 72; the word ends before the comma
    // at 75.
    QCOMPARE(v.SelStart(), int64_t{70});
    QCOMPARE(v.SelLength(), int64_t{5});
    // A third click in time selects the line of text (no line end: as far as the maximum line length).
    QTest::mouseClick(v.viewport(), Qt::LeftButton, {}, CharPoint(v, 72));
    QVERIFY(v.SelLength() > 5);
    QVERIFY(v.SelStart() <= 64);

    // Click at 100, Shift+click at 40: 60 bytes from 40.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    // The wait above outlasts the double-click interval, so this click starts a new sequence and
    // only places the caret.
    QTest::mouseClick(v.viewport(), Qt::LeftButton, {}, CharPoint(v, 100));
    QCOMPARE(v.SelLength(), int64_t{0});
    QTest::mouseClick(v.viewport(), Qt::LeftButton, Qt::ShiftModifier, CharPoint(v, 40));
    QCOMPARE(v.SelStart(), int64_t{40});
    // The Shift+click extends from the earlier anchor at 100 back to 40: 100 − 40 = 60 bytes.
    QCOMPARE(v.SelLength(), int64_t{60});
  }

  void setSelectionRules() {
    TATBinHex v;
    Prepare(v, 10);
    TSource s;
    s.Size = 4096;
    s.UsePattern = true;
    Open(v, s);
    int changes = 0;
    v.OnSelectionChange = [&] { ++changes; };
    // A length running past the end is cut at the source's end: 4096 − 4095 = 1.
    v.SetSelection(4095, 10, false, false, true);
    QCOMPARE(v.SelStart(), int64_t{4095});
    QCOMPARE(v.SelLength(), int64_t{1});
    QCOMPARE(changes, 1);  // the event follows a change even when not asked for
    // A start below 0, a start equal to the size and a negative length are all refused. Selection,
    // offset and event count stay as they were.
    v.SetSelection(-1, 5, true, true, true);
    v.SetSelection(4096, 5, true, true, true);
    v.SetSelection(10, -5, true, true, true);
    QCOMPARE(v.SelStart(), int64_t{4095});
    QCOMPARE(v.SelLength(), int64_t{1});
    QCOMPARE(v.PosOffset(), int64_t{0});
    QCOMPARE(changes, 1);
    // With scrolling the selection comes into view with five lines above it.
    v.SetSelection(2000, 4, true, true, true);
    // The line start is 2000 / 16 × 16 = 1984. Five lines above it is 1984 − 80 = 1904.
    QCOMPARE(v.PosOffset(), int64_t{2000 / 16 * 16 - 5 * 16});
    v.SelectAll();
    QCOMPARE(v.SelLength(), int64_t{4096});
    v.SelectNone(false);
    QCOMPARE(v.SelLength(), int64_t{0});
    // Four changes: the clipped selection, the one at 2000, SelectAll and SelectNone.
    QCOMPARE(changes, 4);
  }

  void keys() {
    TATBinHex v;
    Prepare(v, 10);
    TSource s;
    s.Size = 4096;
    s.UsePattern = true;
    Open(v, s);
    int scrolls = 0, changes = 0;
    v.OnScroll = [&] { ++scrolls; };
    v.OnSelectionChange = [&] { ++changes; };
    v.setFocus();
    // `view` is the top offset expected after each key. A line is 16 bytes and a page is ten
    // lines, 160 bytes. Keys pressed at either end leave the view where it is.
    struct Step {
      Qt::Key key;
      Qt::KeyboardModifiers mods;
      int64_t view;
    } steps[] = {
        {Qt::Key_Down, Qt::NoModifier, 16},       {Qt::Key_PageDown, Qt::NoModifier, 176},
        {Qt::Key_Up, Qt::NoModifier, 160},        {Qt::Key_PageUp, Qt::NoModifier, 0},
        {Qt::Key_Up, Qt::NoModifier, 0},          {Qt::Key_End, Qt::ControlModifier, 3936},
        {Qt::Key_Down, Qt::NoModifier, 3936},     {Qt::Key_PageDown, Qt::NoModifier, 3936},
        {Qt::Key_Home, Qt::ControlModifier, 0},
    };
    for (const Step& st : steps) {
      QTest::keyClick(&v, st.key, st.mods);
      QCOMPARE(v.PosOffset(), st.view);
    }
    // Only the steps that moved the view can scroll, hence the lower bound rather than an exact
    // count.
    QVERIFY(scrolls >= 5);
    // Ctrl+End with a selection clears it, shows the last full page and tells.
    v.SetSelection(100, 20, false, false, true);
    changes = 0;
    QTest::keyClick(&v, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(v.SelLength(), int64_t{0});
    QCOMPARE(v.PosOffset(), v.MaxTop());
    // The last full page starts at 4096 − 160 = 3936.
    QCOMPARE(v.PosOffset(), int64_t{4096 - 160});
    QCOMPARE(changes, 1);
    // Ctrl+A selects everything.
    QTest::keyClick(&v, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(v.SelLength(), int64_t{4096});
    // Offsets and percentages.
    v.SetPosOffset(1000);
    // The offset is rounded down to a line start: 1000 → 62 × 16 = 992.
    QCOMPARE(v.PosOffset(), int64_t{992});
    v.SetPosOffset(-5);
    QCOMPARE(v.PosOffset(), int64_t{0});
    v.SetPosPercent(50);
    // 50% of 4096 is 2048, already a line start.
    QCOMPARE(v.PosOffset(), int64_t{2048});
    QCOMPARE(v.PosPercent(), int64_t{50});
    v.SetPosPercent(100);
    // 100% would be 4096 and is held to the last page's top, 3936.
    QCOMPARE(v.PosOffset(), int64_t{3936});
  }

  void clipboard() {
    TATBinHex v;
    Prepare(v, 10);
    std::string bytes = "ABC";
    // "ABC" plus 47 'x' fill 0 .. 49. The zero bytes sit at 50 and 99, the two places later
    // expected to copy as spaces.
    bytes += std::string(47, 'x') + '\0' + std::string(48, 'y') + '\0';
    TSource s = TextSource(bytes + std::string(100, 'z'));
    Open(v, s);
    v.SetSelection(0, 100, false, false, true);
    v.setFocus();
    QTest::keyClick(&v, Qt::Key_C, Qt::ControlModifier);
    const QString text = QGuiApplication::clipboard()->text();
    QCOMPARE(text.size(), 100);
    QCOMPARE(text.at(50), QLatin1Char(' '));
    QCOMPARE(text.at(99), QLatin1Char(' '));
    QVERIFY(text.startsWith(QLatin1String("ABCxx")));
    v.SetSelection(0, 3, false, false, true);
    v.CopyToClipboard(true);
    // Hex copying writes two digits a byte with one space between bytes.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("41 42 43"));
    // The limit in MiB cuts a long selection.
    TSource big;
    big.Size = 64 << 20;
    big.UsePattern = true;
    Open(v, big);
    // The default limit is 16 MiB. Setting 1 reads back as 8, so a smaller limit is raised to 8.
    QCOMPARE(v.MaxClipboardDataSizeMb(), 16);
    v.SetMaxClipboardDataSizeMb(1);
    QCOMPARE(v.MaxClipboardDataSizeMb(), 8);
    v.SetSelection(0, 64 << 20, false, false, true);
    v.CopyToClipboard(true);
    // 8 MiB of bytes as hex take three characters each, less the space after the last byte.
    QCOMPARE(QGuiApplication::clipboard()->text().size(), (8 << 20) * 3 - 1);
    // A handler's text wins; a failed read copies nothing.
    v.OnCopyToClipboard = [] { return QStringLiteral("from handler"); };
    v.CopyToClipboard(false);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("from handler"));
    v.OnCopyToClipboard = nullptr;
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Setting Fail on the open source makes the read fail, and the clipboard keeps the text set
    // just before.
    big.Fail = true;
    v.CopyToClipboard(false);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    // UTF-16 text: zero units as spaces.
    TSource u16 = TextSource(std::string("A\0\0\0B\0", 6));
    Open(v, u16);
    v.SetTextEncoding(74);
    v.SetSelection(0, 6, false, false, true);
    v.CopyToClipboard(false);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("A B"));
  }

  void wheelAndZoom() {
    TATBinHex v;
    Prepare(v, 10);
    TSource s;
    s.Size = 4096;
    s.UsePattern = true;
    Open(v, s);
    int scrolls = 0, options = 0;
    v.OnScroll = [&] { ++scrolls; };
    v.OnOptionsChange = [&] { ++options; };
    const int fh = v.FontHeight();
    Wheel(v, -120, Qt::ControlModifier);
    // Without SetCanZoom, Ctrl+wheel leaves the font and options alone but still raises one scroll
    // event, even though the offset stays 0.
    QCOMPARE(scrolls, 1);
    QCOMPARE(v.PosOffset(), int64_t{0});
    QCOMPARE(v.FontHeight(), fh);
    QCOMPARE(options, 0);
    Wheel(v, -120, Qt::NoModifier);
    QCOMPARE(v.PosOffset(), int64_t{16} * QApplication::wheelScrollLines());
    Wheel(v, 120, Qt::NoModifier);
    QCOMPARE(v.PosOffset(), int64_t{0});
    v.SetCanZoom(true);
    Wheel(v, 120, Qt::ControlModifier);
    QVERIFY(v.FontHeight() > fh);
    // With zoom allowed, a Ctrl+wheel up enlarges the font and reports one options change.
    QCOMPARE(options, 1);
    QVERIFY(v.IncreaseFontSize(false));
    // IncreaseFontSize(false) succeeds and brings the height back to the start, so the wheel step
    // and this call are one size step apart.
    QCOMPARE(v.FontHeight(), fh);
  }

  void thumbDragToMiddle() {
    TATBinHex v;
    Prepare(v, 10);
    TSource s;
    s.Size = kGiB;
    s.UsePattern = true;
    Open(v, s);
    QScrollBar* bar = v.verticalScrollBar();
    // Pressing, moving and releasing the slider stands in for a thumb drag. The offset is checked
    // after the release.
    bar->setSliderDown(true);
    bar->setSliderPosition(32767 / 2);
    bar->setSliderDown(false);
    const int64_t pos = v.PosOffset();
    QCOMPARE(pos % 16, int64_t{0});
    // 16383 of 32767 is about half of 1 GiB. The tolerance is one slider step, about 32768 bytes,
    // plus one line for rounding to a line start.
    QVERIFY2(std::abs(pos - kGiB / 2) < kGiB / 32767 + 16, std::to_string(pos).c_str());
    // Page and line actions.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // A single step is one 16-byte line, and a page step is ten lines, 160 bytes.
    QCOMPARE(v.PosOffset(), pos + 16);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(v.PosOffset(), pos + 16 - 160);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(v.PosOffset(), v.MaxTop());
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(v.PosOffset(), int64_t{0});
  }

  void popupMenu() {
    TATBinHex v;
    Prepare(v, 10);
    TSource s = TextSource("line one\nline two\n" + std::string(100, 'q'));
    Open(v, s);
    // Every user leaves the command list empty: nothing shows.
    QMenu* m = v.PreparePopupMenu(QPoint(5, 5));
    QStringList captions;
    for (QAction* a : m->actions())
      if (!a->isSeparator()) captions << a->text();
    // The captions come in this order whatever the command list holds. The list decides only which
    // items show.
    QCOMPARE(captions, (QStringList{"Copy", "Copy as hex", "Copy link", "Select line", "Select all", "Encoding..."}));
    for (QAction* a : m->actions()) QVERIFY(!a->isVisible());
    // Copy link and Encoding... are left out of the list, so they stay hidden.
    v.TextPopupCommands = {TATPopupCommand::vpCmdCopy, TATPopupCommand::vpCmdCopyHex, TATPopupCommand::vpCmdSelectLine,
                           TATPopupCommand::vpCmdSelectAll};
    v.SetTextPopupCaption(TATPopupCommand::vpCmdSelectAll, QStringLiteral("All"));
    m = v.PreparePopupMenu(CharPoint(v, 12));
    // The indices count separators too, so 4 is Select line and 5 is Select all.
    auto item = [&](int i) { return m->actions().at(i); };
    QVERIFY(item(0)->isVisible() && !item(0)->isEnabled());  // nothing selected
    QVERIFY(!item(2)->isVisible());
    QCOMPARE(item(5)->text(), QStringLiteral("All"));
    // The point at 12 lies in "line two", 9 .. 16. The selection stops before the '\n' at 17,
    // giving 8 bytes.
    item(4)->trigger();  // Select line at the point: "line two"
    QCOMPARE(v.SelStart(), int64_t{9});
    QCOMPARE(v.SelLength(), int64_t{8});
    m = v.PreparePopupMenu(CharPoint(v, 12));
    // With a selection both copy commands become enabled.
    QVERIFY(item(0)->isEnabled() && item(1)->isEnabled());
    item(5)->trigger();
    m = v.PreparePopupMenu(CharPoint(v, 12));
    // Select all turns itself off once everything is already selected.
    QVERIFY(!item(5)->isEnabled());  // everything selected already
  }

  void findThroughControl() {
    TATBinHex v;
    Prepare(v, 10);
    // More than one block of the search, so that the progress can stop it before the first hit.
    std::string text(6000000, '-');
    // The two hits differ in case: "Needle" at 5,000,000 and "needle" at 5,900,000.
    text.replace(5000000, 6, "Needle");
    text.replace(5900000, 6, "needle");
    TSource s = TextSource(text);
    Open(v, s);
    v.SetSelection(5, 2, false, false, true);
    // A cancelled search keeps the old selection.
    v.OnSearchProgress = [](int64_t, int64_t, bool& go) { go = false; };
    TATStreamSearchOptions o;
    // Because the handler clears `go`, the search stops before reaching either hit and returns
    // false.
    QVERIFY(!v.FindFirst(QStringLiteral("needle"), o));
    QCOMPARE(v.SelStart(), int64_t{5});
    QCOMPARE(v.SelLength(), int64_t{2});
    int progress = 0;
    v.OnSearchProgress = [&](int64_t, int64_t, bool&) { ++progress; };
    // Default options ignore case, so the earlier "Needle" is found first.
    QVERIFY(v.FindFirst(QStringLiteral("needle"), o));
    QCOMPARE(v.SelStart(), int64_t{5000000});
    QCOMPARE(v.SelLength(), int64_t{6});
    // A hit is scrolled into view: the page holding the view offset also holds 5,000,000.
    QVERIFY(v.PosOffset() <= 5000000 && v.PosOffset() + v.ViewPageSize() > 5000000);
    QVERIFY(v.FindNext(false));
    QCOMPARE(v.SearchResultStart(), int64_t{5900000});
    // No hit follows 5,900,000. The failed search leaves the selection on the last hit.
    QVERIFY(!v.FindNext(false));
    QCOMPARE(v.SelStart(), int64_t{5900000});
    // FindNext(true) searches backward from the current hit.
    QVERIFY(v.FindNext(true));
    QCOMPARE(v.SearchResultStart(), int64_t{5000000});
    o.asoCaseSens = true;
    QVERIFY(v.FindFirst(QStringLiteral("needle"), o));
    // Case-sensitive search skips "Needle" and stops on "needle".
    QCOMPARE(v.SelStart(), int64_t{5900000});
    // From the page, backwards: the view at 5,500,000 finds the hit before it.
    o = {};
    o.asoFromPage = true;
    o.asoBackward = true;
    v.SetPosOffset(5500000);
    // Backward from a view at 5,500,000 the nearest earlier hit is at 5,000,000; the one at
    // 5,900,000 lies ahead.
    QVERIFY(v.FindFirst(QStringLiteral("NEEDLE"), o));
    QCOMPARE(v.SelStart(), int64_t{5000000});
    QVERIFY(!v.FindFirst(QString::fromUtf8("\xD0\x96"), o));  // not in the ANSI code page
    // The progress handler was called at least once during the successful searches.
    QVERIFY(progress > 0);
  }

  // Keys, wheel turns and drags in random order over a 2 TiB source: nothing may read outside the window
  // or overflow (the sanitizers watch).
  void storm_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("wrap");
    // Each row runs the same storm in one mode, with wrapping switched on in the wrapped text row.
    QTest::newRow("hex") << int(TATBinHexMode::vbmodeHex) << false;
    QTest::newRow("text") << int(TATBinHexMode::vbmodeText) << false;
    QTest::newRow("text wrapped") << int(TATBinHexMode::vbmodeText) << true;
    QTest::newRow("unicode") << int(TATBinHexMode::vbmodeUnicode) << false;
  }

  void storm() {
    QFETCH(int, mode);
    QFETCH(bool, wrap);
    TATBinHex v;
    Prepare(v, 20);
    v.SetMode(TATBinHexMode(mode));
    v.SetTextWrap(wrap);
    v.SetTextGutter(mode != int(TATBinHexMode::vbmodeHex));
    // The top offset's alignment for each mode: a 16-byte line in hex, a 2-byte unit in unicode,
    // any byte in text.
    const int64_t align = mode == int(TATBinHexMode::vbmodeHex) ? 16 : mode == int(TATBinHexMode::vbmodeUnicode) ? 2 : 1;
    TSource s;
    // 2 TiB (2 × 2^40 bytes).
    s.Size = int64_t{2} << 40;
    s.UsePattern = true;
    Open(v, s);
    v.setFocus();
    // A fixed seed repeats the same 400 actions on every run, so a failure can be replayed.
    QRandomGenerator rng(7);
    // Home appears twice, which makes it twice as likely as the other keys.
    const Qt::Key keys[] = {Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Down, Qt::Key_Up,   Qt::Key_Left,
                            Qt::Key_Right,    Qt::Key_Home,   Qt::Key_End,  Qt::Key_A,    Qt::Key_Home};
    for (int i = 0; i < 400; ++i) {
      const int what = rng.bounded(6);
      if (what == 0) {
        QTest::keyClick(&v, keys[rng.bounded(10)], rng.bounded(2) ? Qt::ControlModifier : Qt::NoModifier);
      } else if (what == 1) {
        Wheel(v, rng.bounded(2) ? 120 : -120, rng.bounded(3) == 0 ? Qt::ShiftModifier : Qt::NoModifier);
      } else if (what == 2) {
        // Points reach up to 20 pixels outside the control on every side, so drags can leave the
        // viewport.
        const QPoint a(rng.bounded(-20, v.width() + 20), rng.bounded(-20, v.height() + 20));
        const QPoint b(rng.bounded(-20, v.width() + 20), rng.bounded(-20, v.height() + 20));
        QTest::mousePress(v.viewport(), Qt::LeftButton, {}, a);
        QTest::mouseMove(v.viewport(), b);
        if (rng.bounded(4) == 0) QTest::qWait(60);  // let the auto-scroll run
        QTest::mouseRelease(v.viewport(), Qt::LeftButton, {}, b);
      } else if (what == 3) {
        // Positions cover the slider's whole range, 0 .. 32767.
        v.verticalScrollBar()->setSliderPosition(rng.bounded(0, 32768));
      } else if (what == 4) {
        // The start reaches up to 9 bytes past the end and the length stays under 1 MiB, so
        // refused and clipped selections are tried too.
        v.SetSelection(static_cast<int64_t>(rng.generate64() % uint64_t(s.Size + 10)), rng.bounded(1 << 20), true, true,
                       true);
      } else {
        QTest::mouseDClick(v.viewport(), Qt::LeftButton, {}, QPoint(rng.bounded(v.width()), rng.bounded(v.height())));
      }
      // After each action the view stays inside the source and aligned, and the selection stays
      // within the source.
      QVERIFY(v.PosOffset() >= 0 && v.PosOffset() < s.Size);
      QCOMPARE(v.PosOffset() % align, int64_t{0});
      QVERIFY(v.SelStart() >= 0 && v.SelStart() + v.SelLength() <= s.Size);
    }
  }
};

// Creates the application object the widgets need and runs every private slot in order.
QTEST_MAIN(BinHexInputWidgetTest)
#include "binhex_input_widget_test.moc"
