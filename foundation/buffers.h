#pragma once
// Guarded sizing of buffers whose lengths come from disk data, and the dynamic-array types that the
// engine and the readers share.
#include <cstdint>
#include <string>
#include <vector>

using TByteDynArray = std::vector<uint8_t>;
using TLongWordDynArray = std::vector<uint32_t>;
using TInt64DynArray = std::vector<int64_t>;
using TIntegerDynArray = std::vector<int32_t>;
using TStringDynArray = std::vector<std::string>;

// Installed physical memory in bytes, as the system information reports it. 0 means "not known yet";
// until it is set only the element-count limit applies. Set once at start-up (tests set it freely).
void SetInstalledMemory(uint64_t bytes);
uint64_t InstalledMemory();

// Whether SafeSetLength would try to size an array of `count` elements of `elementSize` bytes:
// at most 2^32 elements and, once more than 1 GiB of memory is known, at most half of that memory.
bool SafeSetLengthAllowed(int64_t count, std::size_t elementSize);

// Resize `a` to exactly `count` elements (kept prefix, new elements zero). Returns false, with the
// array unchanged, when the count is negative or absurd for this machine or the memory is not there.
// Never throws.
bool SafeSetLength(TByteDynArray& a, int64_t count);
bool SafeSetLength(TLongWordDynArray& a, int64_t count);
bool SafeSetLength(TInt64DynArray& a, int64_t count);
