/*
 * Does the byte arithmetic for block- and extent-mapped files and builds their TDataMap. Products
 * are refused or saturated instead of wrapping, and a data end is chosen between the recorded size
 * and the last mapped block. A reader calls AddMappedRange for each stretch in file order, then
 * FinishDataMap once to set End and Damaged and cut the stretches at End.
 */
#include "engine/core/mapped_data.h"

#include <algorithm>

bool MappedBytes(uint64_t count, uint64_t unit, int64_t& bytes) {
  uint64_t product = 0;
  // The overflow builtin catches a product that wraps 64 bits (count 2^33 by unit 2^31). The
  // second test refuses products above INT64_MAX, since the result is signed.
  if (__builtin_mul_overflow(count, unit, &product) || product > static_cast<uint64_t>(INT64_MAX)) return false;
  bytes = static_cast<int64_t>(product);
  return true;
}

uint64_t SaturatedBytes(uint64_t count, uint64_t unit, uint64_t limit) {
  uint64_t product = 0;
  if (__builtin_mul_overflow(count, unit, &product)) return limit;
  return std::min(product, limit);
}

int64_t DataEnd(int64_t recordedSize, uint64_t reach, int64_t mappedEnd) {
  if (recordedSize <= 0) return 0;
  // Within reach the recorded size stands even when it lies past the last mapped block: the gap
  // reads as holes.
  if (!IsDamagedSize(recordedSize, reach)) return recordedSize;
  return std::clamp<int64_t>(mappedEnd, 0, recordedSize);
}

int64_t BytesBefore(int64_t start, int64_t size, int64_t end) {
  if (start < 0 || size <= 0 || start >= end) return 0;
  return std::min(size, end - start);
}

void AddMappedRange(TDataMap& map, int64_t start, int64_t length) {
  if (start < 0 || length <= 0 || length > INT64_MAX - start) return;
  if (!map.Ranges.empty()) {
    TMappedRange& last = map.Ranges.back();
    const int64_t lastEnd = last.Start + last.Length;
    // A stretch that starts inside or before the last one is dropped as damage.
    if (start < lastEnd) return;
    if (start == lastEnd) {
      last.Length += length;
      return;
    }
  }
  map.Ranges.push_back({start, length});
}

void FinishDataMap(TDataMap& map, int64_t recordedSize, uint64_t reach, int64_t mappedEnd) {
  // Any negative mappedEnd, not only -1, takes the end of the last stretch.
  if (mappedEnd < 0) mappedEnd = map.Ranges.empty() ? 0 : map.Ranges.back().Start + map.Ranges.back().Length;
  map.Damaged = recordedSize != 0 && IsDamagedSize(recordedSize, reach);
  map.End = DataEnd(recordedSize, reach, mappedEnd);
  while (!map.Ranges.empty() && map.Ranges.back().Start >= map.End) map.Ranges.pop_back();
  if (!map.Ranges.empty()) {
    TMappedRange& last = map.Ranges.back();
    last.Length = std::min(last.Length, map.End - last.Start);
  }
}
