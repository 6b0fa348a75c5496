// The disk-region selector hosted as its dialogs host it, in a " Size " group box, on a real X display:
// the user picks "Partial Content", switches to gigabytes, types a start, drags the end handle with the
// mouse, and the host reads the sectors back. The dialog is written to build/screens/region-selector.png.
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtTest>

#include "foundation/format.h"
#include "tests/support/language.h"
#include "ui/main/dialogs/disk_size_frame.h"

class RegionSelectorE2E : public QObject {
  Q_OBJECT
 private slots:
  void partialRegionOnATerabyteDiskInGigabytes() {
    QVERIFY(testsupport::LoadEnglishTexts());
    SetFormatSettings(TFormatSettings{});
    QDialog dialog;
    dialog.setWindowTitle("Region");
    auto* layout = new QVBoxLayout(&dialog);
    auto* box = new QGroupBox(" Size ", &dialog);
    layout->addWidget(box);
    auto* frame = new TfrDiskSize;  // created without owner, parented into the box as the hosts do
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(14, 20, 4, 3);
    inner->addWidget(frame);
    int changes = 0;
    frame->OnChanged = [&] { ++changes; };
    frame->PrepareInfo(true);
    frame->SetFullData(true);
    frame->SetDiskSize(1'000'204'886'016);
    frame->SetBytesPerSector(512);
    dialog.resize(560, 190);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(frame->SectorsCount(), int64_t{1'953'525'168});

    auto* partial = frame->findChild<QRadioButton*>("rbPartialContent");
    changes = 0;
    QTest::mouseClick(partial, Qt::LeftButton, {}, QPoint(8, partial->height() / 2));
    QVERIFY(!frame->FullData());
    QCOMPARE(changes, 1);
    auto* units = frame->findChild<QComboBox*>("cmbUnits");
    units->setCurrentIndex(4);
    QCOMPARE(frame->findChild<QLabel*>("lblEndData")->text(), QString("931.51"));
    auto* start = frame->findChild<QLineEdit*>("edStart");
    start->selectAll();
    QTest::keyClick(start, Qt::Key_Backspace);
    QTest::keyClicks(start, "100.5");
    QCOMPARE(start->text(), QString("100.5"));
    QCOMPARE(frame->FirstSector(), int64_t{210763776});  // 100.5 GiB in 512-byte sectors

    // Drag the end handle a third of the way back with the mouse.
    auto* right = frame->findChild<QPushButton*>("btnSizeRight");
    const int before = right->x();
    const QPoint grab(4, right->height() / 2);
    QTest::mousePress(right, Qt::LeftButton, {}, grab);
    const int dx = -(frame->width() / 3);
    for (int step = 1; step <= 4; ++step) {
      QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(dx * step / 4 + before - right->x(), 0)),
                       QPointF(right->mapToGlobal(grab + QPoint(dx * step / 4 + before - right->x(), 0))),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(right, &move);
      QTest::qWait(10);
    }
    QTest::mouseRelease(right, Qt::LeftButton, {}, QPoint(4, right->height() / 2));
    QVERIFY(right->x() < before);
    QCOMPARE(start->text(), QString("100.5"));
    const int64_t count = frame->SectorsCount();
    QVERIFY(count > 0);
    QVERIFY(frame->FirstSector() + count < 1'953'525'168);
    QVERIFY(changes >= 3);

    QTest::qWait(100);
    const QString dir = QString(KESTROVA_SOURCE_DIR) + "/build/screens";
    QDir().mkpath(dir);
    QVERIFY(dialog.grab().save(dir + "/region-selector.png"));
  }
};

QTEST_MAIN(RegionSelectorE2E)
#include "region_selector_e2e.moc"
