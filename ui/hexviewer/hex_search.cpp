/*
 * Searches an object, read through a callback, for a hex byte pattern or for text. Search checks
 * its input and dispatches: hex text becomes bytes for SearchBytes, and other text goes as UTF-32
 * with the charset to binhex::FindInSource. Both walk the object in chunks of kChunkSectors
 * sectors, planned from the caret by FirstChunk and NextChunk in either direction. Both report
 * progress by sector and stop when progress returns false or CanSearchData turns false.
 */
#include "ui/hexviewer/hex_search.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>

#include "engine/core/analysis.h"
#include "foundation/text.h"
#include "ui/hexviewer/binhex_input.h"

namespace hexsearch {

namespace {

// The typed text as UTF-32 code points; false for text that is not UTF-8.
bool DecodeUtf8(const std::string& text, std::u32string& out) {
  out.clear();
  if (text.empty()) return true;
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Each UTF-8 byte yields at most one code point of 4 bytes, so four times the input size always
  // fits.
  std::vector<char> units(text.size() * 4);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* to = units.data();
  size_t toLeft = units.size();
  // inLeft == 0 also rejects a truncated sequence at the end of the text.
  const bool ok = iconv(cd, &in, &inLeft, &to, &toLeft) != static_cast<size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  if (!ok) return false;
  const size_t count = (units.size() - toLeft) / 4;
  for (size_t i = 0; i < count; ++i) {
    const auto* u = reinterpret_cast<const uint8_t*>(units.data() + i * 4);
    out += static_cast<char32_t>(u[0] | (u[1] << 8) | (u[2] << 16) | (uint32_t{u[3]} << 24));
  }
  return true;
}

// The byte the chunk plan starts at, from the object's start.
int64_t StartByte(const TChunk& chunk, int32_t bytesPerSector) {
  // Example: FirstSector 3, 512 bytes per sector and StartOffset 10 give byte 1546.
  return chunk.FirstSector * bytesPerSector + chunk.StartOffset;
}

TResult SearchBytes(const std::vector<uint8_t>& pattern, bool backward, const TObject& object, const TCaret& caret,
                    const TProgress& progress) {
  TResult result;
  const int32_t bps = object.BytesPerSector;
  const int64_t chunkBytes = kChunkSectors * bps;
  // A pattern longer than one chunk can never fit, so the default result comes back without
  // reading anything.
  if (pattern.size() > static_cast<size_t>(chunkBytes)) return result;
  // For a 4-byte pattern, 3 extra bytes are read past each chunk so that a match starting in the
  // chunk's last 3 bytes is still seen whole.
  const auto overlap = static_cast<int64_t>(pattern.size()) - 1;
  std::vector<uint8_t> buffer(static_cast<size_t>(chunkBytes + overlap));
  for (TChunk chunk = FirstChunk(caret, backward, bps, object.SectorsCount); !chunk.Done;
       chunk = NextChunk(chunk, backward, bps, object.SectorsCount)) {
    const int64_t chunkStart = chunk.FirstSector * bps;
    // The chunk and the pattern's length - 1 bytes after it, never past the object's end: every candidate
    // starts inside the chunk and ends inside the object.
    const int64_t size = std::min<int64_t>(chunkBytes + overlap, object.Size - chunkStart);
    if (size <= 0) break;
    std::fill(buffer.begin(), buffer.end(), 0);
    object.Read(chunkStart, buffer.data(), static_cast<uint32_t>(size));
    int64_t position = -1;
    // StartOffset is the first candidate forward, or the last candidate backward, within the
    // buffer. Forward chunks after the first start at 0; backward chunks after the first start at
    // their last byte.
    if (FindBytes(buffer.data(), static_cast<size_t>(size), pattern, chunk.StartOffset, backward, position)) {
      result.Status = TResult::Found;
      result.Start = chunkStart + position;
      result.Length = static_cast<int64_t>(pattern.size());
      return result;
    }
    // Progress is reported once per chunk without a hit, with that chunk's first sector.
    if (!CanSearchData || (progress && !progress(chunk.FirstSector, object.SectorsCount)) || !CanSearchData) {
      result.Status = TResult::Cancelled;
      return result;
    }
  }
  return result;
}

TResult SearchText(const THexViewerSearchOptions& options, const std::string& charset, const TObject& object,
                   const TCaret& caret, const TProgress& progress) {
  TResult result;
  std::u32string text;
  // Invalid UTF-8 or an empty text gives the default result before any reading.
  if (!DecodeUtf8(options.Text, text) || text.empty()) return result;
  const int32_t bps = object.BytesPerSector;
  const TChunk first = FirstChunk(caret, options.Backward, bps, object.SectorsCount);
  if (first.Done) return result;
  // Forward: hits from the plan's first byte on; backward: hits starting at it or before.
  const int64_t start = StartByte(first, bps) + (options.Backward ? 1 : 0);
  binhex::TSearchOptions flags;
  flags.CaseSens = options.CaseSensitive;
  flags.WholeWords = options.WholeWords;
  flags.Backward = options.Backward;
  auto read = [&object](int64_t position, uint8_t* buffer, uint32_t count) {
    object.Read(position, buffer, count);
    return true;
  };
  // The sector a block without a hit began at, as the byte search reports its chunks. Forward the text
  // search tells the byte it reached (the next block's start), backward how much lies behind the block.
  int64_t blockStart = start;
  // Example forward: a block starting at 0 reports current 65536, so progress gets sector 0 and
  // the next block is recorded as starting at 65536.
  auto report = [&](int64_t current, int64_t maximal) {
    int64_t first = blockStart;
    if (options.Backward)
      first = maximal - current;
    else
      blockStart = current;
    if (!CanSearchData) return false;
    if (progress && !progress(first / bps, object.SectorsCount)) return false;
    return CanSearchData;
  };
  // The block size equals one byte-search chunk, so both modes read and report in the same steps.
  const binhex::TSearchResult r = binhex::FindInSource(text, charset, flags, object.Size, start, read, report,
                                                       static_cast<uint32_t>(kChunkSectors * bps));
  if (r.Status == binhex::TSearchResult::Found) {
    result.Status = TResult::Found;
    result.Start = r.Start;
    result.Length = r.Length;
  } else if (r.Status == binhex::TSearchResult::Cancelled) {
    result.Status = TResult::Cancelled;
  }
  return result;
}

}  // namespace

// An odd count gets a leading zero, so "ABC" becomes 0x0A 0xBC. A pair that is not hex empties
// bytes and returns false, and an empty text also gives false.
bool HexTextToBytes(const std::string& text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const std::string digits = text.size() % 2 ? "0" + text : text;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    int64_t value = 0;
    if (!TryHexToInt64(std::string_view(digits).substr(i, 2), value)) {
      bytes.clear();
      return false;
    }
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
  }
  return !bytes.empty();
}

bool FindBytes(const uint8_t* data, size_t size, const std::vector<uint8_t>& pattern, int64_t start, bool backward,
               int64_t& position) {
  // An empty pattern, one longer than the data, or null data never matches.
  if (pattern.empty() || pattern.size() > size || data == nullptr) return false;
  // last is the highest start at which the whole pattern still fits in size bytes.
  const auto last = static_cast<int64_t>(size - pattern.size());
  const uint8_t first = pattern[0];
  const size_t rest = pattern.size() - 1;
  if (!backward) {
    if (start < 0 || start > last) return false;
    for (int64_t p = start; p <= last; ++p) {
      // The first byte is looked for with memchr; the comparison then runs only where it stands.
      const void* hit = std::memchr(data + p, first, static_cast<size_t>(last - p + 1));
      if (hit == nullptr) return false;
      p = static_cast<const uint8_t*>(hit) - data;
      if (std::memcmp(data + p + 1, pattern.data() + 1, rest) == 0) {
        position = p;
        return true;
      }
      // The cancel flag is checked after every failed candidate, so a long run of near misses can
      // still be stopped.
      if (!CanSearchData) return false;
    }
    return false;
  }
  if (start < 0) return false;
  // Backward, start is clamped to last. memrchr scans data[0 .. p] for the nearest first byte at
  // or before p, and --p then moves below a failed candidate.
  for (int64_t p = std::min(start, last); p >= 0; --p) {
    const void* hit = memrchr(data, first, static_cast<size_t>(p + 1));
    if (hit == nullptr) return false;
    p = static_cast<const uint8_t*>(hit) - data;
    if (std::memcmp(data + p + 1, pattern.data() + 1, rest) == 0) {
      position = p;
      return true;
    }
    if (!CanSearchData) return false;
  }
  return false;
}

TChunk FirstChunk(const TCaret& caret, bool backward, int32_t bytesPerSector, int64_t sectorsCount) {
  TChunk chunk;
  if (bytesPerSector <= 0 || sectorsCount <= 0) {
    chunk.Done = true;
    return chunk;
  }
  const int64_t bps = bytesPerSector;
  const int64_t chunkBytes = kChunkSectors * bps;
  // A selection counts only with a positive length and a non-negative start; otherwise the current
  // sector is used.
  const bool selected = caret.SelLength > 0 && caret.SelStart >= 0;
  if (!backward) {
    if (selected) {
      const int64_t after = caret.SelStart + caret.SelLength;
      // Forward continues right after the selection so a repeated search finds the next hit.
      // Example: SelStart 1000, SelLength 4, 512 bytes per sector give sector 1, offset 492.
      chunk.FirstSector = after / bps;
      chunk.StartOffset = after % bps;
    } else {
      chunk.FirstSector = std::max<int64_t>(caret.CurrentSector, 0);
    }
    chunk.Done = chunk.FirstSector >= sectorsCount;
    return chunk;
  }
  // The last byte before the caret: nothing stands before byte 0.
  const int64_t before = selected ? caret.SelStart - 1 : std::max<int64_t>(caret.CurrentSector, 0) * bps - 1;
  if (before < 0) {
    chunk.Done = true;
    return chunk;
  }
  // Backward chunks are aligned to groups of kChunkSectors. With C bytes per chunk, before = 2C +
  // 5 gives FirstSector 2 * kChunkSectors and StartOffset 5.
  chunk.FirstSector = before / chunkBytes * kChunkSectors;
  chunk.StartOffset = before % chunkBytes;
  // A caret beyond the object's end starts in its last group.
  if (chunk.FirstSector >= sectorsCount) {
    // The last group is clamped at the object's end, and StartOffset C - 1 is cut down to the last
    // fitting start by FindBytes.
    chunk.FirstSector = (sectorsCount - 1) / kChunkSectors * kChunkSectors;
    chunk.StartOffset = chunkBytes - 1;
  }
  return chunk;
}

TChunk NextChunk(const TChunk& chunk, bool backward, int32_t bytesPerSector, int64_t sectorsCount) {
  TChunk next;
  if (chunk.Done || bytesPerSector <= 0) {
    next.Done = true;
    return next;
  }
  if (!backward) {
    // Forward chunks follow the first one, which need not be aligned.
    next.FirstSector = chunk.FirstSector + kChunkSectors;
    next.Done = next.FirstSector >= sectorsCount;
    return next;
  }
  // Rounds FirstSector up to a group boundary, then steps back one group; aligned chunks stay
  // aligned, so 2K goes to K and 0 goes to -K, which ends the walk.
  next.FirstSector = (chunk.FirstSector + kChunkSectors - 1) / kChunkSectors * kChunkSectors - kChunkSectors;
  next.StartOffset = kChunkSectors * bytesPerSector - 1;
  next.Done = next.FirstSector < 0;
  return next;
}

TResult Search(const THexViewerSearchOptions& options, const std::string& charset, const TObject& object,
               const TCaret& caret, const TProgress& progress) {
  // A missing read callback or an empty or sizeless object gives the default result.
  if (options.Text.empty() || object.Size <= 0 || object.SectorsCount <= 0 || object.BytesPerSector <= 0 ||
      !object.Read)
    return {};
  if (!options.HexData) return SearchText(options, charset, object, caret, progress);
  std::vector<uint8_t> pattern;
  // Hex text that is not valid hex also returns the default result, the same as finding nothing.
  if (!HexTextToBytes(options.Text, pattern)) return {};
  return SearchBytes(pattern, options.Backward, object, caret, progress);
}

}  // namespace hexsearch
