// The screen's colour depth: read once and kept, read again after a failed read.
#include <QtTest>

#include "foundation/ui/screen.h"

class ScreenTest : public QObject {
  Q_OBJECT
 private slots:
  void depthIsReadOnceAndKept() {
    int reads = 0;
    SetColorDepthReader([&] {
      ++reads;
      return 32;
    });
    QCOMPARE(GetColorDepth(), 32);
    QCOMPARE(GetColorDepth(), 32);
    QCOMPARE(reads, 1);
  }
  void aFailedReadKeepsNothing() {
    int reads = 0, answer = 0;
    SetColorDepthReader([&] {
      ++reads;
      return answer;
    });
    QCOMPARE(GetColorDepth(), 0);
    answer = 24;
    QCOMPARE(GetColorDepth(), 24);
    QCOMPARE(GetColorDepth(), 24);
    QCOMPARE(reads, 2);
    SetColorDepthReader([]() -> int { throw 1; });
    QCOMPARE(GetColorDepth(), 0);
  }
  void thePrimaryScreenGivesItsDepth() {
    SetColorDepthReader(nullptr);
    QVERIFY(GetColorDepth() > 0);  // the offscreen platform's screen
  }
};

QTEST_MAIN(ScreenTest)
#include "screen_test.moc"
