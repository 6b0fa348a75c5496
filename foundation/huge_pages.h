#pragma once
// Memory for large arrays that are filled once and then read (a volume's MFT map, a file list's blocks).
// The first touch of fresh memory is what such an array costs most, one page fault per 4 KiB; memory from
// here is 2 MiB-aligned and the kernel is asked to back it with huge pages, so the faults are one per
// 2 MiB. Only advice: without huge pages it is ordinary memory.
#include <cstddef>
#include <new>

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// `bytes` rounded up to whole huge pages, 2 MiB-aligned, not zero-filled; throws std::bad_alloc.
void* AllocateHugePages(std::size_t bytes);
void FreeHugePages(void* p) noexcept;

// An allocator for std::vector and the like: requests of kFrom bytes or more come from AllocateHugePages,
// smaller ones from the heap, so a small array never pays for a 2 MiB page.
template <class T>
struct THugePageAllocator {
  using value_type = T;
  static constexpr std::size_t kFrom = 2 * kHugePageBytes;
  THugePageAllocator() = default;
  template <class U>
  THugePageAllocator(const THugePageAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    return static_cast<T*>(bytes >= kFrom ? AllocateHugePages(bytes) : ::operator new(bytes));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) >= kFrom) FreeHugePages(p);
    else ::operator delete(static_cast<void*>(p));
  }
  template <class U>
  bool operator==(const THugePageAllocator<U>&) const noexcept { return true; }
};
