// The disk-region selector frame offscreen: its controls follow the region, the handles are dragged with
// the mouse, the text fields filter keys and do not echo the frame's own writes, and the host sees
// OnChanged only for the user's changes.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "foundation/format.h"
#include "foundation/language.h"
#include "ui/main/dialogs/disk_size_frame.h"

namespace {

constexpr int64_t kTerabyteDisk = 1'000'204'886'016;

struct Frame {
  TfrDiskSize f;
  int changes = 0;
  explicit Frame(bool fullData, int64_t disk = kTerabyteDisk, int64_t sector = 512) {
    f.resize(500, 106);
    f.OnChanged = [this] { ++changes; };
    f.PrepareInfo(fullData);
    f.SetFullData(fullData);
    f.SetDiskSize(disk);
    f.SetBytesPerSector(sector);
    f.show();
    changes = 0;
  }
  template <class T>
  T* Get(const char* name) {
    T* c = f.findChild<T*>(name);
    if (c == nullptr) qFatal("no control %s", name);
    return c;
  }
  QString Start() { return Get<QLineEdit>("edStart")->text(); }
  QString Size() { return Get<QLineEdit>("edSize")->text(); }
};

// A mouse event at `global` on `w`, with the cursor where a real one would be relative to the widget.
void SendMouse(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButtons held) {
  const QPointF local = w->mapFromGlobal(QPointF(global));
  QMouseEvent e(type, local, QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Presses the handle 4 pixels into it, moves the cursor by `dx` in two steps and lets go; the handle
// keeps the mouse while the button is down, as it does with a real grab.
void Drag(QPushButton* handle, int dx) {
  const QPoint grab = handle->mapToGlobal(QPoint(4, 5));
  SendMouse(handle, QEvent::MouseButtonPress, grab, Qt::LeftButton);
  SendMouse(handle, QEvent::MouseMove, grab + QPoint(dx / 2, 0), Qt::LeftButton);
  SendMouse(handle, QEvent::MouseMove, grab + QPoint(dx, 0), Qt::LeftButton);
  SendMouse(handle, QEvent::MouseButtonRelease, grab + QPoint(dx, 0), Qt::NoButton);
}

}  // namespace

class DiskSizeFrameTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    TFormatSettings fs;
    SetFormatSettings(fs);
  }

  void controlsFollowTheDisk() {
    for (bool full : {true, false}) {
      Frame t(full);
      QCOMPARE(t.Start(), QString("0"));
      QCOMPARE(t.Size(), QString("1,953,525,168"));
      QCOMPARE(t.Get<QLabel>("lblEndData")->text(), QString("1,953,525,168"));
      QCOMPARE(t.Get<QLabel>("lblStartData")->text(), QString("0"));
      QCOMPARE(t.f.SectorsCount(), int64_t{1'953'525'168});
      QCOMPARE(t.Get<QRadioButton>("rbFullData")->isChecked(), full);
      QCOMPARE(t.Get<QRadioButton>("rbPartialContent")->isChecked(), !full);
      QCOMPARE(t.Get<QLineEdit>("edStart")->isEnabled(), !full);
      QCOMPARE(t.Get<QPushButton>("btnSizeLeft")->isEnabled(), !full);
      QCOMPARE(t.Get<QComboBox>("cmbUnits")->currentIndex(), 0);
      QCOMPARE(t.Get<QComboBox>("cmbUnits")->count(), 6);
      QCOMPARE(t.Get<QPushButton>("btnSizeLeft")->width(), 9);
      QCOMPARE(t.Get<QWidget>("pnSize")->height(), 5);
      QCOMPARE(t.Get<QPushButton>("btnSizeLeft")->x(), 3);
      QCOMPARE(t.Get<QPushButton>("btnSizeRight")->x(), 500 - 9 - 3);
      QCOMPARE(t.Get<QWidget>("pnSize")->x(), 12);
      QCOMPARE(t.Get<QWidget>("pnSize")->width(), 500 - 9 - 3 - 12);
      QCOMPARE(t.changes, 0);
    }
    Frame none(false, 0);
    for (const char* c : {"rbFullData", "rbPartialContent", "cmbUnits", "edStart", "edSize", "btnSizeLeft",
                          "btnSizeRight", "tbSize", "lblEndData"})
      QVERIFY2(!none.Get<QWidget>(c)->isEnabled(), c);
    QCOMPARE(none.f.FirstSector(), int64_t{0});
    QCOMPARE(none.f.SectorsCount(), int64_t{0});
  }

  void draggingTheHandlesMovesTheFields() {
    Frame t(false);
    auto* left = t.Get<QPushButton>("btnSizeLeft");
    auto* right = t.Get<QPushButton>("btnSizeRight");
    // Usable track: 500 - 9 - 9 - 6 = 476 pixels; 119 of them are 25 %.
    Drag(left, 119);
    QCOMPARE(left->x(), 3 + 119);
    QCOMPARE(t.Start(), QString::fromStdString(FormatRegionNumber(std::trunc(0.25 * kTerabyteDisk) / 512, true)));
    QCOMPARE(t.Size(), QString::fromStdString(FormatRegionNumber(std::trunc(0.75 * kTerabyteDisk) / 512, true)));
    QCOMPARE(t.f.FirstSector(), int64_t{1000204886016 / 4 / 512});
    QCOMPARE(t.Get<QWidget>("pnSize")->x(), left->x() + 9);
    QCOMPARE(t.changes, 2);  // one per move
    const QString start = t.Start();
    Drag(right, -240);
    QCOMPARE(right->x(), 500 - 9 - 3 - 240 + 4);  // the right handle jumps to the cursor: no grab offset
    QCOMPARE(t.Start(), start);
    QVERIFY(t.f.SectorsCount() < 1'953'525'168 / 2);
    QCOMPARE(t.Get<QWidget>("pnSize")->width(), right->x() - left->x() - 9);
    QCOMPARE(t.changes, 4);
    // Typing moves the handles back.
    t.Get<QLineEdit>("edStart")->setText("0");
    t.Get<QLineEdit>("edSize")->setText("1953525168");
    QCOMPARE(left->x(), 3);
    QCOMPARE(right->x(), 500 - 9 - 3);
    QCOMPARE(t.changes, 6);
    // A move without the button held is no drag.
    SendMouse(left, QEvent::MouseMove, left->mapToGlobal(QPoint(60, 5)), Qt::NoButton);
    QCOMPARE(left->x(), 3);
  }

  void keysReachingTheFields() {
    Frame t(false);
    auto* start = t.Get<QLineEdit>("edStart");
    auto* units = t.Get<QComboBox>("cmbUnits");
    start->clear();
    QTest::keyClicks(start, "12.5-e,x 7");
    QCOMPARE(start->text(), QString("1257"));
    units->setCurrentIndex(2);  // KB
    start->clear();
    QTest::keyClicks(start, "12.5-e,7");
    QCOMPARE(start->text(), QString("12.57"));
    QTest::keyClick(start, Qt::Key_Backspace);
    QCOMPARE(start->text(), QString("12.5"));
    QCOMPARE(t.f.FirstSector(), int64_t{25});
    // Navigation keys still move the cursor.
    QTest::keyClick(start, Qt::Key_Home);
    QCOMPARE(start->cursorPosition(), 0);
    // German separators: the comma is the decimal one now, the point is refused.
    TFormatSettings de;
    de.thousandSeparator = ".";
    de.decimalSeparator = ",";
    SetFormatSettings(de);
    start->clear();
    QTest::keyClicks(start, "1.5,5");
    QCOMPARE(start->text(), QString("15,5"));
    QCOMPARE(t.f.FirstSector(), int64_t{31});
  }

  void ownWritesDoNotEchoAsEdits() {
    Frame t(false);
    t.f.SetFirstSector(2048);
    t.f.SetSectorsCount(4096);
    QCOMPARE(t.Start(), QString("2,048"));
    QCOMPARE(t.Size(), QString("4,096"));
    QCOMPARE(t.f.FirstSector(), int64_t{2048});
    QCOMPARE(t.f.SectorsCount(), int64_t{4096});
    QCOMPARE(t.changes, 0);
    // The unit switch rewrites both fields without raising anything and without their rules running:
    // the start re-derived from 0 %, not clamped against the old size.
    t.Get<QComboBox>("cmbUnits")->setCurrentIndex(3);
    QCOMPARE(t.Start(), QString("0"));
    QCOMPARE(t.changes, 0);
    t.Get<QLineEdit>("edSize")->setText("1");
    QCOMPARE(t.f.SectorsCount(), int64_t{2048});
    QCOMPARE(t.changes, 1);
  }

  void enablingAndOnChanged() {
    Frame t(true);
    t.f.SetFrameEnabled(false);
    QVERIFY(!t.Get<QRadioButton>("rbFullData")->isEnabled());
    t.f.SetSectorsCount(10);
    QVERIFY(t.Get<QRadioButton>("rbFullData")->isEnabled());
    QVERIFY(!t.Get<QLineEdit>("edStart")->isEnabled());  // "Full Data" keeps the region off
    t.f.SetFrameEnabled(false);
    t.f.SetFullData(false);
    QVERIFY(t.Get<QLineEdit>("edStart")->isEnabled());
    QCOMPARE(t.changes, 0);
    for (bool full : {true, false, false}) {
      t.changes = 0;
      t.f.PrepareInfo(full);
      QCOMPARE(t.changes, 1);
      QCOMPARE(t.Get<QRadioButton>("rbFullData")->isChecked(), full);
    }
    t.changes = 0;
    QTest::mouseClick(t.Get<QRadioButton>("rbFullData"), Qt::LeftButton);
    QCOMPARE(t.changes, 1);
    QVERIFY(t.f.FullData());
    QVERIFY(!t.Get<QLineEdit>("edSize")->isEnabled());
    QCOMPARE(t.f.SectorsCount(), int64_t{1'953'525'168});
  }

  void resizingKeepsTheRegion() {
    Frame t(false);
    t.Get<QLineEdit>("edStart")->setText("488381292");  // a quarter of the disk
    t.Get<QLineEdit>("edSize")->setText("976762584");   // half of it
    const QString start = t.Start(), size = t.Size();
    auto* left = t.Get<QPushButton>("btnSizeLeft");
    auto* right = t.Get<QPushButton>("btnSizeRight");
    for (int width : {300, 900, 40, 500}) {
      t.f.resize(width, 106);
      QCOMPARE(t.Start(), start);
      QCOMPARE(t.Size(), size);
      QCOMPARE(t.f.FirstSector(), int64_t{488381292});
      QCOMPARE(t.f.SectorsCount(), int64_t{976762584});
      if (width < 100) continue;  // too narrow for a usable track: only the fields count
      const int usable = width - 9 - 9 - 6;
      QVERIFY2(std::abs(left->x() - (3 + usable / 4)) <= 1, qPrintable(QString::number(width)));
      QVERIFY(right->x() <= width - 9 - 3);
      QVERIFY(std::abs(right->x() - (left->x() + 9 + usable / 2)) <= 2);
    }
    QCOMPARE(t.changes, 2);
  }

  void languageTexts() {
    Frame t(true);
    QCOMPARE(t.Get<QRadioButton>("rbFullData")->text(), QString("Full Data"));
    QCOMPARE(t.Get<QComboBox>("cmbUnits")->itemText(5), QString("TB"));
    lang::s_DiskSize[0] = "Ganzer Datenträger";
    lang::s_DiskSize[9] = "Terabyte";
    t.f.PrepareInfo(true);
    QCOMPARE(t.Get<QRadioButton>("rbFullData")->text(), QString("Ganzer Datenträger"));
    QCOMPARE(t.Get<QComboBox>("cmbUnits")->itemText(5), QString("Terabyte"));
    QCOMPARE(t.Get<QLabel>("lblStart")->text(), QString("Start from"));
    lang::s_DiskSize[0].clear();
    lang::s_DiskSize[9].clear();
  }
};

QTEST_MAIN(DiskSizeFrameTest)
#include "disk_size_frame_test.moc"
