// The hex view control on a real display over the sectors of a FAT16 image, read through ReadSectors the
// way the hex viewer reads a drive; a picture goes to build/screens/hex-control.png.
#include <QDir>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/sectors.h"
#include "tests/support/fixtures.h"
#include "ui/hexviewer/binhex.h"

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
};

QTEST_MAIN(HexControlE2E)
#include "hex_control_e2e.moc"
