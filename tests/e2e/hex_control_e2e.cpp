// The hex view control on a real display over the sectors of a FAT16 image, read through ReadSectors the
// way the hex viewer reads a drive; a picture goes to build/screens/hex-control.png. The text mode over a
// text file goes to build/screens/hex-control-text.png, the go-to dialog to hex-control-goto.png.
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/sectors.h"
#include "tests/support/fixtures.h"
#include "ui/hexviewer/binhex.h"
#include "ui/hexviewer/goto_dialog.h"

namespace {

// Reads the sectors that cover [position, position + count); a short result is zero-filled and reported
// in full, and the read counts as done when any byte arrived.
TATBinHex::TReadBufferEvent SectorReader(TDriveInfo* drive) {
  return [drive](int64_t position, uint8_t* buffer, uint32_t count, uint32_t& read) {
    const int64_t bps = drive->BytesPerSector;
    const int64_t first = position / bps;
    const int64_t last = (position + count + bps - 1) / bps;
    std::vector<uint8_t> sectors(static_cast<size_t>((last - first) * bps));
    const uint32_t got = ReadSectors(drive, drive->FirstSector + first, last - first, sectors.data());
    const int64_t skip = position - first * bps;
    const int64_t usable = std::clamp<int64_t>(int64_t{got} - skip, 0, count);
    std::memcpy(buffer, sectors.data() + skip, static_cast<size_t>(usable));
    read = count;
    return usable > 0;
  };
}

}  // namespace

class HexControlE2E : public QObject {
  Q_OBJECT

 private slots:
  void sectorsOfAFatImage() {
    const std::string image = testsupport::FixtureImage("fat/fat16.img");
    QVERIFY(!image.empty());
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(image));
    TDriveInfo drive;
    drive.Drive = image;
    drive.DriveTypes = {TDriveType::dtMounted};
    drive.BytesPerSector = 512;
    drive.SectorsCount = size / 512;

    TATBinHex view;
    view.setWindowTitle("Hex view over fat16.img");
    view.SetMode(TATBinHexMode::vbmodeHex);
    // The settings the hex viewer's windows give the control.
    view.SetTextColorHex(view.palette().color(QPalette::Text));
    view.SetTextColorHexBack(view.palette().color(QPalette::Base));
    view.SetTextColorLines(QColor(205, 218, 232));
    view.SetLngByte("Byte: %s");
    view.SetLngSector("Sector: %s");
    view.SetLngFromStart("Offset from start: %s");
    view.OnReadBuffer = SectorReader(&drive);
    view.SetBytesPerSector(drive.BytesPerSector);
    QVERIFY(view.OpenBuf(size, false));
    view.resize(720, 40 * view.FontHeight() + 40);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.GoToSector(0);
    view.SetSelection(3, 8, false, false, true);  // the boot sector's OEM name
    QVERIFY(view.FileReadOK());
    QCOMPARE(view.LinesPerSector(), 32);
    QVERIFY(view.VisibleLines() > 32);

    // The same bytes opened as a plain file draw the same picture.
    TATBinHex plain;
    plain.SetMode(TATBinHexMode::vbmodeHex);
    plain.SetColors(view.Colors());
    plain.resize(view.size());
    plain.SetBytesPerSector(512);
    QVERIFY(plain.Open(QString::fromStdString(image), false));
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    plain.SetSelection(3, 8, false, false, true);
    QCOMPARE(plain.Picture(), view.Picture());

    // The sector border under line 32 and the hint over the first byte of sector 1.
    const int fh = view.FontHeight();
    QCOMPARE(view.Picture().pixelColor(5, 32 * fh - 1), QColor(205, 218, 232));
    QCOMPARE(view.HintText(view.HexLayout().ByteX(0) + 2, 32 * fh + 2),
             QString("Sector: 1 [0x1]\n\rByte: 0 [0x0]\n\rOffset from start: 512 [0x200]"));
    QVERIFY(view.verticalScrollBar()->isEnabled());

    const QString dir = QString(KESTROVA_SOURCE_DIR) + "/build/screens";
    QDir().mkpath(dir);
    QVERIFY(view.grab().save(dir + "/hex-control.png"));

    // Further into the volume: the root folder's sectors.
    view.GoToSector(drive.SectorsCount / 2);
    QVERIFY(view.FileReadOK());
    QVERIFY(view.grab().save(dir + "/hex-control-middle.png"));
  }

  // A selection dragged with the mouse from the hex digits of one line into the text column two lines
  // further, then the control's popup menu with all its items listed; the whole screen is the picture.
  void mouseSelectionAndPopupMenu() {
    const std::string image = testsupport::FixtureImage("fat/fat16.img");
    QVERIFY(!image.empty());
    TATBinHex view;
    view.setWindowTitle("Hex view selection");
    view.SetMode(TATBinHexMode::vbmodeHex);
    view.SetBytesPerSector(512);
    QVERIFY(view.Open(QString::fromStdString(image), false));
    view.move(0, 0);
    view.resize(720, 24 * view.FontHeight() + 40);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    int changes = 0;
    view.OnSelectionChange = [&] { ++changes; };
    const int fh = view.FontHeight();
    const QPoint from(view.HexLayout().ByteX(4) + 2, 1 * fh + fh / 2);  // digits of line 1: anchors at 16
    QPoint to;
    QVERIFY(view.GetCoordFromPos(3 * 16 + 10, to));
    to += QPoint(1, fh / 2);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view.viewport(), (from + to) / 2);
    QTest::mouseMove(view.viewport(), to);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, to);
    QCOMPARE(view.SelStart(), int64_t{16});
    QCOMPARE(view.SelLength(), int64_t{3 * 16 + 10 - 16});
    QVERIFY(changes >= 1);

    // Nothing shows while the command list is empty, as every window leaves it.
    QContextMenuEvent quiet(QContextMenuEvent::Mouse, to, view.viewport()->mapToGlobal(to));
    QApplication::sendEvent(view.viewport(), &quiet);
    QMenu* menu = view.PreparePopupMenu(to);
    QVERIFY(!menu->isVisible());
    view.TextPopupCommands = {TATPopupCommand::vpCmdCopy,       TATPopupCommand::vpCmdCopyHex,
                              TATPopupCommand::vpCmdCopyLink,   TATPopupCommand::vpCmdSelectLine,
                              TATPopupCommand::vpCmdSelectAll,  TATPopupCommand::vpCmdEncoding};
    QContextMenuEvent ask(QContextMenuEvent::Mouse, to, view.viewport()->mapToGlobal(to));
    QApplication::sendEvent(view.viewport(), &ask);
    QTRY_VERIFY(menu->isVisible());
    QTest::qWait(200);
    const QString dir = QString(KESTROVA_SOURCE_DIR) + "/build/screens";
    QDir().mkpath(dir);
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).copy(0, 0, 900, view.height() + 40).save(
        dir + "/hex-control-selection.png"));
    // "Copy as hex" from the menu puts the selected bytes on the clipboard.
    QCOMPARE(view.SelLength(), int64_t{3 * 16 + 10 - 16});
    menu->actions().at(1)->trigger();
    menu->hide();
    QCOMPARE(QGuiApplication::clipboard()->text().size(), (3 * 16 + 10 - 16) * 3 - 1);
  }
  // The text mode over a text file with the gutter numbering every fifth line, tabs and spaces shown by
  // their signs, one line longer than the window wrapped, and a selection over two lines.
  void textModeOfAFile() {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (int i = 1; i <= 40; ++i) {
      file.write(QStringLiteral("%1\tline number %2\r\n").arg(i % 3 == 0 ? "key" : "value").arg(i).toUtf8());
      if (i == 6)
        file.write("A long line that goes on and on, past the right edge of the window, so that the control has to "
                   "wrap it after the last space that fits.\n");
    }
    file.close();
    TATBinHex view;
    view.setWindowTitle("Text view");
    view.SetMode(TATBinHexMode::vbmodeText);
    view.SetTextGutter(true);
    view.SetTextGutterLinesExtUse(true);
    view.SetTextGutterLinesExtList(QStringLiteral("log, txt"));
    view.SetTextNonPrintable(true);
    view.SetTextWrap(true);
    QVERIFY(view.Open(file.fileName(), false));
    view.move(0, 0);
    view.resize(560, 20 * view.FontHeight() + 40);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.SetSelection(30, 40, false, true, true);
    QVERIFY(view.GutterWidth() > 10);
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(view.PosLine(), int64_t{2});
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::qWait(100);
    const QString screens = QString(KESTROVA_SOURCE_DIR) + "/build/screens";
    QDir().mkpath(screens);
    QVERIFY(view.grab().save(screens + "/hex-control-text.png"));
  }
  // The go-to dialog as the hex viewers show it, with a sector number typed in hex.
  void goToDialog() {
    TfGoTo dialog;
    dialog.SetHexMode(true);
    dialog.edPosition->setText(QStringLiteral("0x1f"));
    dialog.SetGotoType(TGotoType::gtSector);
    dialog.SetOffsetType(TGotoOffsetType::gotRelative);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.edPosition->text(), QStringLiteral("1F"));
    QTest::qWait(100);
    const QString screens = QString(KESTROVA_SOURCE_DIR) + "/build/screens";
    QDir().mkpath(screens);
    QVERIFY(dialog.grab().save(screens + "/hex-control-goto.png"));
  }
};

QTEST_MAIN(HexControlE2E)
#include "hex_control_e2e.moc"
