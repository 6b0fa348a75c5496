#pragma once
// The hex viewer window's search without a window: a text (in the control's encoding) or a byte sequence
// typed as hex digits, forward or backward from the caret or the selection, over a drive or a found file
// read in chunks of 128 sectors. The window runs it inside its progress window; previewdump runs it on an
// image.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What one search asks for (the find panel's request, kept by the window for F3).
struct THexViewerSearchOptions {
  std::string Text;  // UTF-8, as typed
  bool HexData = false;
  bool CaseSensitive = false;
  bool WholeWords = false;
  bool Backward = false;
};

namespace hexsearch {

constexpr int64_t kChunkSectors = 128;

// Hex digits as typed into bytes: an odd count gets a "0" in front, then every pair of characters (blanks
// kept) is read as hexadecimal and its low byte stored. False when a pair fails or no byte results.
bool HexTextToBytes(const std::string& text, std::vector<uint8_t>& bytes);

// The first match of `pattern` in `data` at a candidate position (where the whole pattern lies inside the
// data), from `start` upwards (forward) or from `start`, or the last candidate when `start` lies beyond it,
// downwards (backward). False for an empty pattern or one longer than the data, for a forward start past
// the last candidate or a negative one, and when CanSearchData is cleared while it runs.
bool FindBytes(const uint8_t* data, size_t size, const std::vector<uint8_t>& pattern, int64_t start, bool backward,
               int64_t& position);

// One chunk of the walk: its first sector (relative to the searched object) and where the search starts in
// it (bytes from the chunk's start). `Done` ends the walk before this chunk is read.
struct TChunk {
  int64_t FirstSector = 0;
  int64_t StartOffset = 0;
  bool Done = false;
  bool operator==(const TChunk&) const = default;
};

// Where the caret stands when a search starts: the selection (length 0: none) and the control's current
// sector.
struct TCaret {
  int64_t SelStart = 0;
  int64_t SelLength = 0;
  int64_t CurrentSector = 0;
};

// The first chunk. Forward: the sector holding the byte after the selection, from that byte, or without a
// selection the current sector from its first byte. Backward: the aligned group of 128 sectors holding
// the byte before the selection, from that byte, or without one the group before the current sector from
// the last byte before it. Nothing stands before byte 0: a backward search from there is done at once.
TChunk FirstChunk(const TCaret& caret, bool backward, int32_t bytesPerSector, int64_t sectorsCount);
// The chunk after `chunk` in the search's direction: 128 sectors on from their first byte, or the aligned
// group before from its last byte; done at the object's end or before sector 0.
TChunk NextChunk(const TChunk& chunk, bool backward, int32_t bytesPerSector, int64_t sectorsCount);

// The object searched: its size in bytes (no hit reaches past it), its sectors, and a read of `count`
// bytes at `offset` into `buffer` that fills what it cannot deliver with zeros.
struct TObject {
  int64_t Size = 0;
  int32_t BytesPerSector = 0;
  int64_t SectorsCount = 0;
  std::function<void(int64_t offset, uint8_t* buffer, uint32_t count)> Read;
};

// After each chunk without a hit: the chunk's first sector and the sector count; false cancels.
using TProgress = std::function<bool(int64_t sectorNumber, int64_t sectorsCount)>;

struct TResult {
  enum { NotFound, Found, Cancelled } Status = NotFound;
  int64_t Start = -1;  // bytes from the object's start
  int64_t Length = 0;
};

// The whole search. A text search decodes the object in `charset` (an iconv name) with the case and
// whole-word options; a hex search compares bytes, and the chunks overlap by the pattern's length - 1 so
// a match crossing a chunk border is found as the text search finds it. Cancelled when `progress` says so
// or CanSearchData is cleared. An empty text, hex digits that do not convert and an empty object find
// nothing.
TResult Search(const THexViewerSearchOptions& options, const std::string& charset, const TObject& object,
               const TCaret& caret, const TProgress& progress = {});

}  // namespace hexsearch
