/*
 * Hands out blocks rounded up to whole huge pages and aligned to one through posix_memalign,
 * released with free.
 */
#include "foundation/huge_pages.h"

#include <sys/mman.h>

#include <cstdlib>

void* AllocateHugePages(std::size_t bytes) {
  // Keeps the round-up below from wrapping.
  if (bytes > static_cast<std::size_t>(-1) - kHugePageBytes) throw std::bad_alloc();
  const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  void* p = nullptr;
  // Zero bytes still get one page.
  if (posix_memalign(&p, kHugePageBytes, rounded == 0 ? kHugePageBytes : rounded) != 0) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(p, rounded, MADV_HUGEPAGE);  // only advice
#endif
  return p;
}

void FreeHugePages(void* p) noexcept { std::free(p); }
