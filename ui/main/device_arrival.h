#pragma once
// Storage devices plugged in while the program runs: the drive list is refreshed once per burst of
// arrivals, 1000 ms after the first one, and never while an analysis runs (a 100 ms timer waits for its
// end first). Arrivals come from a source behind IDeviceArrivals: the libudev monitor in the program, a
// scripted fake in tests.
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class QSocketNotifier;
namespace platform {
class TDeviceMonitor;
}

class IDeviceArrivals {
 public:
  virtual ~IDeviceArrivals() = default;
  // Starts reporting; false when arrivals cannot be watched here (the program then simply never hears
  // of new devices).
  virtual bool Start(std::function<void()> onArrival) = 0;
};

// Block-device "add" events of libudev, read when its socket becomes readable.
class TUdevDeviceArrivals : public QObject, public IDeviceArrivals {
 public:
  TUdevDeviceArrivals();
  ~TUdevDeviceArrivals() override;
  bool Start(std::function<void()> onArrival) override;

 private:
  std::unique_ptr<platform::TDeviceMonitor> monitor_;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> onArrival_;
};

// The two timers of device arrival and what their ticks do.
class TDeviceArrival : public QObject {
 public:
  // `analysing`: whether an analysis runs now; `refresh`: the refresh of the drive list.
  TDeviceArrival(std::function<bool()> analysing, std::function<void()> refresh, QObject* parent = nullptr);

  // Connects a source; its arrivals go to DeviceArrived.
  bool Watch(IDeviceArrivals& source);

  // A device arrived: wait for a running analysis, else refresh in 1000 ms. A timer that already runs is
  // not restarted, so a burst refreshes once.
  void DeviceArrived();
  void tmrDeviceInsertedTimer();
  void tmrDeviceInserted2Timer();

  QTimer tmrDeviceInserted;   // 100 ms: waits for the analysis to end
  QTimer tmrDeviceInserted2;  // 1000 ms: refreshes the drive list

 private:
  std::function<bool()> analysing_;
  std::function<void()> refresh_;
};
