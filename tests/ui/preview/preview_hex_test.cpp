// The hex view of the preview over scripted found files: what it opens, how it reads, the encoding and
// go-to controls, the Ctrl+G routing, and that a newer preview fetching meanwhile neither disturbs nor is
// disturbed by the hex view's own reads.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "engine/core/hooks.h"
#include "foundation/settings.h"
#include "tests/ui/preview/fake_preview.h"
#include "ui/hexviewer/binhex.h"
#include "ui/hexviewer/goto_dialog.h"
#include "ui/preview/preview_main.h"
#include "ui/preview/viewers/preview_hex.h"
#include "ui/preview/viewers/preview_icon.h"

using previewtest::ByteAt;
using previewtest::FakeFiles;
using previewtest::RecordingViewer;

namespace {

// Previews `n` and waits for the run to end.
bool Show(TfrPreview_main& frame, int n) {
  bool finished = false;
  frame.Engine().OnPreviewFinish = [&](int) { finished = true; };
  frame.PreviewFile(n, false);
  const bool ok = QTest::qWaitFor([&] { return finished; }, 10000);
  frame.Engine().OnPreviewFinish = nullptr;
  return ok;
}

QKeyEvent CtrlG() { return QKeyEvent(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier); }

}  // namespace

class PreviewHexTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    Settings.Preview.Hex = true;
    PumpEventsHook = [] { QCoreApplication::processEvents(); };
  }
  void cleanup() { PumpEventsHook = nullptr; }

  void emptyFileDisablesGoToAndEncodings() {
    FakeFiles files;
    const int n = files.Add("empty.zzz", 0);
    TfrPreview_main frame(nullptr, &files.link);
    frame.resize(600, 400);
    frame.show();
    QVERIFY(Show(frame, n));
    TfrPreviewHex* hex = frame.frPreviewHex();
    QVERIFY(hex->isVisible());
    QCOMPARE(hex->HexViewer->FileSize(), 0);
    QVERIFY(!hex->actGoTo->isEnabled());
    QVERIFY(!hex->cbEncoding->isEnabled());
    QVERIFY(!frame.AppMessage(CtrlG()));  // nothing to go to
  }

  // 20 bytes: two rows of 16, the bytes as the accessor has them, nothing read before the view draws.
  void smallFileShowsTwoLines() {
    FakeFiles files;
    const int n = files.Add("twenty.zzz", 20);
    TfrPreview_main frame(nullptr, &files.link);
    frame.resize(600, 400);
    frame.show();
    QVERIFY(Show(frame, n));
    TfrPreviewHex* hex = frame.frPreviewHex();
    QVERIFY(hex->isVisible());
    QVERIFY(hex->actGoTo->isEnabled());
    QVERIFY(hex->cbEncoding->isEnabled());
    QVERIFY(hex->cbEncoding->findText(QString(20, QLatin1Char('-'))) >= 0);
    // The combo takes the panel's width right of it, 80 to 280 pixels.
    QCOMPARE(hex->cbEncoding->width(), 280);
    frame.resize(150, 400);
    QTRY_COMPARE(hex->cbEncoding->width(), 80);
    frame.resize(hex->cbEncoding->x() + 150, 400);
    QTRY_COMPARE(hex->cbEncoding->width(), 150);
    frame.resize(600, 400);
    QCOMPARE(hex->HexViewer->Mode(), TATBinHexMode::vbmodeHex);
    QCOMPARE(hex->HexViewer->FileSize(), 20);
    QCOMPARE(hex->HexViewer->TextWidthHex(), 16);
    QCOMPARE((hex->HexViewer->FileSize() + hex->HexViewer->TextWidthHex() - 1) / hex->HexViewer->TextWidthHex(), 2);
    uint8_t buf[32];
    uint32_t read = 0;
    QVERIFY(hex->HexViewer->OnReadBuffer(0, buf, 32, read));
    QCOMPARE(read, 32u);  // past the end: zeros, still a full window
    for (int i = 0; i < 20; ++i) QCOMPARE(buf[i], ByteAt(i));
    for (int i = 20; i < 32; ++i) QCOMPARE(buf[i], uint8_t{0});
    read = 7;
    QVERIFY(!hex->HexViewer->OnReadBuffer(0, buf, 0, read));
    QCOMPARE(read, 0u);
  }

  // An unreadable part of a file shows as zeros, the readable rest as it is.
  void unreadableRangeShowsZeros() {
    FakeFiles files;
    const int n = files.Add("bad.zzz", 4096);
    files.files[static_cast<size_t>(n)].FailFrom = 1000;
    TfrPreview_main frame(nullptr, &files.link);
    QVERIFY(Show(frame, n));
    std::vector<uint8_t> buf(2048, 0xEE);
    uint32_t read = 0;
    QVERIFY(frame.frPreviewHex()->HexViewer->OnReadBuffer(0, buf.data(), 2048, read));
    QCOMPARE(read, 2048u);
    for (int i = 0; i < 1000; ++i) QCOMPARE(buf[static_cast<size_t>(i)], ByteAt(i));
    for (int i = 1000; i < 2048; ++i) QCOMPARE(buf[static_cast<size_t>(i)], uint8_t{0});
  }

  void sectorSizeOfTheFilesDrive() {
    FakeFiles files;
    const int n = files.Add("big.zzz", 1 << 20);
    files.link.OnGetFileDriveNumber = [](int) { return 3; };
    TfrPreview_main frame(nullptr, &files.link);
    std::vector<int> asked;
    frame.frPreviewHex()->OnGetBytesPerSector = [&](int drive) {
      asked.push_back(drive);
      return 4096;
    };
    QVERIFY(Show(frame, n));
    QCOMPARE(asked, std::vector<int>{3});
    QCOMPARE(frame.frPreviewHex()->HexViewer->BytesPerSector(), 4096);
    QCOMPARE(frame.frPreviewHex()->HexViewer->LinesPerSector(), 256);
  }

  void hexOffGivesTheIcon() {
    Settings.Preview.Hex = false;
    FakeFiles files;
    const int n = files.Add("thing.zzz", 100);
    TfrPreview_main frame(nullptr, &files.link);
    frame.OnGetIcon = [](QPixmap& picture, const QColor&, bool) {
      picture = QPixmap(48, 48);
      picture.fill(Qt::red);
      return true;
    };
    frame.resize(400, 300);
    frame.show();
    QVERIFY(Show(frame, n));
    QVERIFY(frame.frPreviewIcon()->isVisible());
    QVERIFY(!frame.frPreviewHex()->isVisible());
    QVERIFY(!frame.AppMessage(CtrlG()));  // the hex view is hidden: Ctrl+G is not ours
  }

  // Ctrl+G, wherever the focus is, opens the go-to dialog while the hex view is shown; Go moves the view.
  void ctrlGGoesTo() {
    FakeFiles files;
    const int n = files.Add("big.zzz", 1 << 20);
    TfrPreview_main frame(nullptr, &files.link);
    frame.resize(600, 400);
    frame.show();
    QVERIFY(Show(frame, n));
    TfrPreviewHex* hex = frame.frPreviewHex();
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<TfGoTo*>(QApplication::activeModalWidget());
      if (!dialog) return;
      seen = true;
      dialog->SetHexMode(false);
      dialog->SetGotoType(TGotoType::gtLine);
      dialog->SetOffsetType(TGotoOffsetType::gotAbsolute);
      dialog->edPosition->setText("100");
      dialog->btnGo->click();
    });
    QVERIFY(frame.AppMessage(CtrlG()));
    QVERIFY(seen);
    QCOMPARE(hex->HexViewer->TopLine(), 100);
    // Cancel changes nothing.
    QTimer::singleShot(0, [&] {
      if (auto* dialog = qobject_cast<TfGoTo*>(QApplication::activeModalWidget())) dialog->btnCancel->click();
    });
    QVERIFY(frame.AppMessage(CtrlG()));
    QCOMPARE(hex->HexViewer->TopLine(), 100);
    // A key release, or G with other modifiers, is not the shortcut.
    QVERIFY(!frame.AppMessage(QKeyEvent(QEvent::KeyRelease, Qt::Key_G, Qt::ControlModifier)));
  }

  // While a newer preview fetches a file, the hex view (still showing the previous one) repaints and reads:
  // its bytes stay those of its own file and the newer run's buffer is whole.
  void newerPreviewDoesNotMixWithHexReads() {
    FakeFiles files;
    const int big = files.Add("big.zzz", 8 << 20);
    const int pic = files.Add("next.png", 3 * 131072 + 17);
    TfrPreview_main frame(nullptr, &files.link);
    frame.resize(600, 400);
    frame.show();
    QVERIFY(Show(frame, big));
    TfrPreviewHex* hex = frame.frPreviewHex();
    hex->HexViewer->GoToByte(5 << 20, true, true);
    std::vector<std::string> log;
    RecordingViewer image(frame.Engine(), log, "image");
    frame.Engine().SetViewer(TPreviewFrame::pfImage, &image);
    image.Accept = true;
    int reads = 0;
    bool bytesOk = true;
    bool inside = false;
    files.onRead = [&] {
      if (inside || !hex->isVisible()) return;
      inside = true;
      ++reads;
      // A repaint in the middle of the newer fetch, and a read of the hex view's own window.
      hex->HexViewer->repaint();
      std::vector<uint8_t> buf(4096);
      uint32_t read = 0;
      const int64_t at = (5 << 20) + 123;
      hex->HexViewer->OnReadBuffer(at, buf.data(), 4096, read);
      for (int i = 0; i < 4096; ++i) bytesOk = bytesOk && buf[static_cast<size_t>(i)] == ByteAt(at + i);
      inside = false;
    };
    QVERIFY(Show(frame, pic));
    QVERIFY(reads > 0);
    QVERIFY(bytesOk);
    QCOMPARE(image.SeenSizes, std::vector<int64_t>{3 * 131072 + 17});
    QCOMPARE(image.FetchResults, std::vector<bool>{true});
  }
};

QTEST_MAIN(PreviewHexTest)
#include "preview_hex_test.moc"
