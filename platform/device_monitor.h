#pragma once
// Arrival of storage devices: a libudev monitor of the kernel's block-device "add" events. The caller
// watches Fd() for readability (the user interface with its event loop) and calls ReadArrivals, which
// drains every pending event and tells whether a block device was added among them.
#include <memory>

namespace platform {

class TDeviceMonitor {
 public:
  TDeviceMonitor();
  ~TDeviceMonitor();
  TDeviceMonitor(const TDeviceMonitor&) = delete;
  TDeviceMonitor& operator=(const TDeviceMonitor&) = delete;

  // Starts listening; false when no monitor can be made here (no netlink access, no udev).
  bool Open();
  // The descriptor to watch; -1 while not open.
  int Fd() const;
  // Reads every pending event without blocking; true when one of them added a block device.
  bool ReadArrivals();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace platform
