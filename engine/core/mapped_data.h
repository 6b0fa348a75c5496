#pragma once
// How far a found file's data reaches, for the readers that map a file through block pointers or extents.
//
// A size read from disk is only a claim. A file whose size lies past what its format can address for it
// (the block-pointer tree's reach, the extent format's limit) has a damaged size: it is listed with the size
// it records and marked damaged, and its data ends with its last mapped block, so nothing reads or writes
// zeros for as long as the damaged size says. Within the format's reach, the stretches no block maps are
// holes of a sparse file and read as zeros up to the recorded size.
#include <cstdint>
#include <vector>

// count * unit as a byte count; false when it does not fit in a signed 64-bit number (a damaged block
// number, count or size), and then `bytes` is left as it was.
bool MappedBytes(uint64_t count, uint64_t unit, int64_t& bytes);

// count * unit, saturated at `limit` (a reach that counts past what 64 bits hold is no bound).
uint64_t SaturatedBytes(uint64_t count, uint64_t unit, uint64_t limit = INT64_MAX);

// Whether a recorded size lies past what the format can address for the file (`reach` bytes).
inline bool IsDamagedSize(int64_t recordedSize, uint64_t reach) {
  return recordedSize < 0 || static_cast<uint64_t>(recordedSize) > reach;
}

// Where a file's data ends: its recorded size when that lies within `reach`, else the end of its last
// mapped block (`mappedEnd`, bytes from the file's start), never past the recorded size.
int64_t DataEnd(int64_t recordedSize, uint64_t reach, int64_t mappedEnd);

// The bytes of [start, start + size) that lie before `end`: 0 when none (also for a negative start or size).
int64_t BytesBefore(int64_t start, int64_t size, int64_t end);

// A stretch of a file's bytes that a block or extent maps (the rest up to the data's end are holes).
struct TMappedRange {
  int64_t Start = 0;
  int64_t Length = 0;
  bool operator==(const TMappedRange&) const = default;
};

// A file's mapped stretches in file order, where its data ends, and whether its size is damaged.
struct TDataMap {
  std::vector<TMappedRange> Ranges;
  int64_t End = 0;
  bool Damaged = false;
};

// Appends a mapped stretch to `map`, joined to the last one where it continues it; empty stretches and
// stretches that do not lie after the last one (damage) are left out.
void AddMappedRange(TDataMap& map, int64_t start, int64_t length);

// Closes a map built with AddMappedRange: its End from the recorded size, the reach and where the last
// mapped block ends (`mappedEnd`; -1: the end of the last stretch, for readers whose preallocated blocks
// are not stretches), stretches cut at End.
void FinishDataMap(TDataMap& map, int64_t recordedSize, uint64_t reach, int64_t mappedEnd = -1);
