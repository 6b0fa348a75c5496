// Device arrival: one refresh of the drive list per burst, none while an analysis runs, the refresh
// after the analysis ended; the ticks are driven by hand, so nothing here depends on real time.
#include <QtTest>

#include "platform/device_monitor.h"
#include "ui/main/device_arrival.h"

namespace {

class FakeArrivals : public IDeviceArrivals {
 public:
  bool Start(std::function<void()> onArrival) override {
    arrive = std::move(onArrival);
    return true;
  }
  std::function<void()> arrive;
};

}  // namespace

class DeviceArrivalTest : public QObject {
  Q_OBJECT
 private slots:
  void burstRefreshesOnce() {
    int refreshes = 0;
    TDeviceArrival arrival([] { return false; }, [&] { ++refreshes; });
    FakeArrivals source;
    QVERIFY(arrival.Watch(source));
    QCOMPARE(arrival.tmrDeviceInserted2.interval(), 1000);
    QCOMPARE(arrival.tmrDeviceInserted.interval(), 100);
    source.arrive();
    QVERIFY(arrival.tmrDeviceInserted2.isActive());
    const int remaining = arrival.tmrDeviceInserted2.remainingTime();
    // Arrivals of the same burst do not restart the timer.
    QTest::qWait(20);
    source.arrive();
    source.arrive();
    QVERIFY(arrival.tmrDeviceInserted2.remainingTime() <= remaining);
    QVERIFY(!arrival.tmrDeviceInserted.isActive());
    arrival.tmrDeviceInserted2Timer();
    QCOMPARE(refreshes, 1);
    QVERIFY(!arrival.tmrDeviceInserted2.isActive());
    // A later arrival starts a new burst.
    source.arrive();
    arrival.tmrDeviceInserted2Timer();
    QCOMPARE(refreshes, 2);
  }

  void arrivalDuringAnalysisWaitsForItsEnd() {
    bool analysing = true;
    int refreshes = 0;
    TDeviceArrival arrival([&] { return analysing; }, [&] { ++refreshes; });
    arrival.DeviceArrived();
    QVERIFY(arrival.tmrDeviceInserted.isActive());
    QVERIFY(!arrival.tmrDeviceInserted2.isActive());
    for (int i = 0; i < 5; ++i) {
      arrival.tmrDeviceInsertedTimer();  // still analysing: keeps waiting
      QVERIFY(arrival.tmrDeviceInserted.isActive());
    }
    analysing = false;
    arrival.tmrDeviceInsertedTimer();
    QVERIFY(!arrival.tmrDeviceInserted.isActive());
    QVERIFY(arrival.tmrDeviceInserted2.isActive());
    QCOMPARE(refreshes, 0);
    arrival.tmrDeviceInserted2Timer();
    QCOMPARE(refreshes, 1);
  }

  void analysisStartedBeforeTheRefreshDefersItAgain() {
    bool analysing = false;
    int refreshes = 0;
    TDeviceArrival arrival([&] { return analysing; }, [&] { ++refreshes; });
    arrival.DeviceArrived();
    analysing = true;
    arrival.tmrDeviceInserted2Timer();
    QCOMPARE(refreshes, 0);
    QVERIFY(arrival.tmrDeviceInserted.isActive());
    analysing = false;
    arrival.tmrDeviceInsertedTimer();
    arrival.tmrDeviceInserted2Timer();
    QCOMPARE(refreshes, 1);
  }

  void timersRunTheTicksThemselves() {
    // The real timers are wired to the handlers: with the intervals shortened the refresh arrives.
    int refreshes = 0;
    TDeviceArrival arrival([] { return false; }, [&] { ++refreshes; });
    arrival.tmrDeviceInserted2.setInterval(1);
    arrival.DeviceArrived();
    QTRY_COMPARE(refreshes, 1);
    QVERIFY(!arrival.tmrDeviceInserted2.isActive());
  }

  void udevMonitorOpensOrRefusesCleanly() {
    platform::TDeviceMonitor monitor;
    QCOMPARE(monitor.ReadArrivals(), false);  // not open yet
    if (monitor.Open()) {
      QVERIFY(monitor.Fd() >= 0);
      (void)monitor.ReadArrivals();  // nothing pending must not block
    } else {
      QCOMPARE(monitor.Fd(), -1);
    }
    TUdevDeviceArrivals arrivals;
    (void)arrivals.Start([] {});
  }
};

QTEST_MAIN(DeviceArrivalTest)
#include "device_arrival_test.moc"
