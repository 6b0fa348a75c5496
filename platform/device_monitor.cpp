#include "platform/device_monitor.h"

#include <libudev.h>

#include <cstring>

namespace platform {

struct TDeviceMonitor::TImpl {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  ~TImpl() {
    if (monitor) udev_monitor_unref(monitor);
    if (context) udev_unref(context);
  }
};

TDeviceMonitor::TDeviceMonitor() : impl_(std::make_unique<TImpl>()) {}
TDeviceMonitor::~TDeviceMonitor() = default;

bool TDeviceMonitor::Open() {
  if (impl_->monitor) return true;
  impl_->context = udev_new();
  if (!impl_->context) return false;
  // Events after udev has handled them, so the device node exists; the kernel's own events where no udev
  // daemon runs.
  for (const char* source : {"udev", "kernel"}) {
    udev_monitor* m = udev_monitor_new_from_netlink(impl_->context, source);
    if (!m) continue;
    if (udev_monitor_filter_add_match_subsystem_devtype(m, "block", nullptr) == 0 &&
        udev_monitor_enable_receiving(m) == 0) {
      impl_->monitor = m;
      return true;
    }
    udev_monitor_unref(m);
  }
  return false;
}

int TDeviceMonitor::Fd() const { return impl_->monitor ? udev_monitor_get_fd(impl_->monitor) : -1; }

bool TDeviceMonitor::ReadArrivals() {
  if (!impl_->monitor) return false;
  bool added = false;
  // The monitor's socket is non-blocking: receive returns null once the queue is empty. The count bounds
  // a flood of events to what one call handles.
  for (int i = 0; i < 4096; ++i) {
    udev_device* device = udev_monitor_receive_device(impl_->monitor);
    if (!device) break;
    const char* action = udev_device_get_action(device);
    if (action && std::strcmp(action, "add") == 0) added = true;
    udev_device_unref(device);
  }
  return added;
}

}  // namespace platform
