#include "foundation/buffers.h"

#include <atomic>

namespace {

std::atomic<uint64_t> gInstalledMemory{0};

constexpr int64_t kMaxElements = int64_t{1} << 32;
constexpr uint64_t kMemoryTestFrom = uint64_t{1} << 30;

template <typename Array>
bool Resize(Array& a, int64_t count) {
  if (!SafeSetLengthAllowed(count, sizeof(typename Array::value_type))) return false;
  try {
    // resize() gives the strong guarantee for these element types: on failure nothing changed.
    a.resize(static_cast<std::size_t>(count));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

void SetInstalledMemory(uint64_t bytes) { gInstalledMemory.store(bytes, std::memory_order_relaxed); }

uint64_t InstalledMemory() { return gInstalledMemory.load(std::memory_order_relaxed); }

bool SafeSetLengthAllowed(int64_t count, std::size_t elementSize) {
  if (count < 0 || count > kMaxElements || elementSize == 0) return false;
  const uint64_t ram = InstalledMemory();
  // The limit is on the bytes the array takes, not on its element count: on Linux an allocation far
  // beyond the memory does not fail cleanly but ends the process when it is touched, so a 64-bit
  // array must not be allowed eight times what a byte array of the same count may take.
  if (ram > kMemoryTestFrom &&
      static_cast<double>(count) * static_cast<double>(elementSize) > static_cast<double>(ram) / 2.0)
    return false;
  return true;
}

bool SafeSetLength(TByteDynArray& a, int64_t count) { return Resize(a, count); }
bool SafeSetLength(TLongWordDynArray& a, int64_t count) { return Resize(a, count); }
bool SafeSetLength(TInt64DynArray& a, int64_t count) { return Resize(a, count); }
