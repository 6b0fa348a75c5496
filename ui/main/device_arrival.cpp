/*
 * Debounces device arrivals into one drive-list refresh and holds that refresh back while an
 * analysis runs. TUdevDeviceArrivals calls the stored callback when the monitor's descriptor
 * becomes readable and the monitor reports arrivals. TDeviceArrival picks a timer for each arrival
 * and moves between the two timers as an analysis starts and ends. Exceptions are swallowed inside
 * every slot so none leaves a Qt event handler.
 */
#include "ui/main/device_arrival.h"

#include <QSocketNotifier>

#include "platform/device_monitor.h"

namespace {

void Enable(QTimer& timer) {
  if (!timer.isActive()) timer.start();
}

}  // namespace

TUdevDeviceArrivals::TUdevDeviceArrivals() : monitor_(std::make_unique<platform::TDeviceMonitor>()) {}
TUdevDeviceArrivals::~TUdevDeviceArrivals() = default;

bool TUdevDeviceArrivals::Start(std::function<void()> onArrival) {
  // A later call only replaces the callback; the notifier from the first successful call is kept.
  onArrival_ = std::move(onArrival);
  if (notifier_) return true;
  if (!monitor_->Open() || monitor_->Fd() < 0) return false;
  notifier_ = new QSocketNotifier(monitor_->Fd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    try {
      if (monitor_->ReadArrivals() && onArrival_) onArrival_();
    } catch (...) {
    }
  });
  return true;
}

TDeviceArrival::TDeviceArrival(std::function<bool()> analysing, std::function<void()> refresh, QObject* parent)
    : QObject(parent), analysing_(std::move(analysing)), refresh_(std::move(refresh)) {
  tmrDeviceInserted.setInterval(100);
  tmrDeviceInserted2.setInterval(1000);
  connect(&tmrDeviceInserted, &QTimer::timeout, this, [this] { tmrDeviceInsertedTimer(); });
  connect(&tmrDeviceInserted2, &QTimer::timeout, this, [this] { tmrDeviceInserted2Timer(); });
}

bool TDeviceArrival::Watch(IDeviceArrivals& source) {
  return source.Start([this] { DeviceArrived(); });
}

void TDeviceArrival::DeviceArrived() {
  try {
    // Example: an arrival during an analysis starts the 100 ms timer. Its first tick after the
    // analysis ends switches to the 1000 ms timer, which refreshes one second later.
    Enable(analysing_ && analysing_() ? tmrDeviceInserted : tmrDeviceInserted2);
  } catch (...) {
  }
}

void TDeviceArrival::tmrDeviceInsertedTimer() {
  try {
    if (analysing_ && analysing_()) return;  // ticks again 100 ms later
    tmrDeviceInserted.stop();
    Enable(tmrDeviceInserted2);
  } catch (...) {
  }
}

void TDeviceArrival::tmrDeviceInserted2Timer() {
  try {
    // Stopped first, so each start of this timer refreshes at most once.
    tmrDeviceInserted2.stop();
    if (analysing_ && analysing_()) {
      Enable(tmrDeviceInserted);
      return;
    }
    if (refresh_) refresh_();
  } catch (...) {
  }
}
