#include "engine/carving/carving_scan.h"

#include <algorithm>
#include <cstring>

#include "engine/carving/signatures.h"
#include "foundation/buffers.h"

namespace {

constexpr uint32_t kMaxSectorSize = 65536;

// Last position p in [0, limit] where `pattern` matches at base + p with the whole pattern inside buf.
// Returns -1 when there is none.
int64_t FindLast(const TSmallIntDynArray& pattern, std::span<const uint8_t> buf, size_t base, size_t limit) {
  if (pattern.empty() || base >= buf.size()) return -1;
  size_t room = buf.size() - base;
  if (room < pattern.size()) return -1;
  size_t last = std::min(limit, room - pattern.size());
  const uint8_t* p = buf.data() + base;
  if (pattern[0] >= 0) {
    auto first = static_cast<unsigned char>(pattern[0]);
    size_t end = last + 1;  // search [0, end)
    while (end > 0) {
      const void* hit = memrchr(p, first, end);
      if (!hit) return -1;
      size_t pos = static_cast<size_t>(static_cast<const uint8_t*>(hit) - p);
      if (SignatureMatches(pattern, buf, base + pos)) return static_cast<int64_t>(pos);
      end = pos;
    }
    return -1;
  }
  for (size_t pos = last + 1; pos-- > 0;)
    if (SignatureMatches(pattern, buf, base + pos)) return static_cast<int64_t>(pos);
  return -1;
}

// First position p in [0, limit] where the fixed `pattern` (no wildcards) lies wholly inside buf.
bool ContainsFrom(const TSmallIntDynArray& pattern, std::span<const uint8_t> buf, size_t base, size_t limit) {
  if (pattern.empty() || base >= buf.size()) return false;
  size_t room = buf.size() - base;
  if (room < pattern.size()) return false;
  size_t last = std::min(limit, room - pattern.size());
  const uint8_t* p = buf.data() + base;
  if (pattern[0] < 0) {
    for (size_t pos = 0; pos <= last; ++pos)
      if (SignatureMatches(pattern, buf, base + pos)) return true;
    return false;
  }
  auto first = static_cast<unsigned char>(pattern[0]);
  size_t pos = 0;
  while (pos <= last) {
    const void* hit = std::memchr(p + pos, first, last + 1 - pos);
    if (!hit) return false;
    pos = static_cast<size_t>(static_cast<const uint8_t*>(hit) - p);
    if (SignatureMatches(pattern, buf, base + pos)) return true;
    ++pos;
  }
  return false;
}

}  // namespace

bool TCarvingScanner::Reset(uint32_t bytesPerSector) {
  if (Signatures.empty() || bytesPerSector < 16 || bytesPerSector > kMaxSectorSize) return false;
  bps_ = bytesPerSector;
  regionSectors_ = 0;
  for (auto& c : candidates_) c.clear();
  firstRowOfExt_.assign(Signatures.size(), 0);
  zipEndRow_.assign(Signatures.size(), 0);
  riffRow_.assign(Signatures.size(), 0);
  icoRow_ = -1;
  curRow_ = -1;
  for (size_t i = 0; i < Signatures.size(); ++i) {
    const auto& row = Signatures[i];
    int first = static_cast<int>(i);
    for (size_t k = 0; k < i; ++k)
      if (Signatures[k].Ext == row.Ext) {
        first = static_cast<int>(k);
        break;
      }
    firstRowOfExt_[i] = first;
    zipEndRow_[i] = row.Ext == ".odp" || row.Ext == ".ods" || row.Ext == ".odt";
    if (row.Ext == ".ico" && icoRow_ < 0) icoRow_ = static_cast<int>(i);
    if (row.Ext == ".cur" && curRow_ < 0) curRow_ = static_cast<int>(i);
    riffRow_[i] = row.Data.size() >= 8 && row.Data[0] == 'R' && row.Data[1] == 'I' && row.Data[2] == 'F' &&
                  row.Data[3] == 'F';
    if (row.Data.empty() || i > 255) continue;
    if (row.Data[0] < 0) {
      for (auto& c : candidates_) c.push_back(static_cast<uint8_t>(i));
    } else {
      candidates_[static_cast<size_t>(row.Data[0])].push_back(static_cast<uint8_t>(i));
    }
  }
  fileTypes_.assign(Signatures.size(), 0);
  fileOpen_ = false;
  firstSector_ = 0;
  predNumberSignature_ = 0;
  sameSignaturesFound_ = false;
  checkedForHalfFile_ = false;
  eofSize_ = 0;
  lastByteIsNil_ = false;
  knownEndSector_ = 0;
  return true;
}

void TCarvingScanner::ScanSector(std::span<const uint8_t> buf, size_t start, int64_t sector) {
  if (bps_ == 0 || start >= buf.size() || buf.size() - start < bps_) return;

  // A file whose header gave its length ends there; until then no header inside it starts anything (a
  // RIFF file's samples hold byte pairs that look like MP3 frame headers).
  if (fileOpen_ && knownEndSector_ > 0 && sector >= knownEndSector_) CloseCurrentFile(sector);
  static const std::vector<uint8_t> kNoRows;
  const std::vector<uint8_t>& rows = fileOpen_ && knownEndSector_ > 0 ? kNoRows : candidates_[buf[start]];

  // Header pass: the rows in table order; an accepted header closes the open file and, when the row may
  // start a carved file, opens the next one.
  for (uint8_t i : rows) {
    const TSignature& row = Signatures[i];
    if (!SignatureMatches(row.Data, buf, start)) continue;
    if (i == icoRow_ || i == curRow_) {
      TryIcon(buf, start, sector, i, i == curRow_);
      continue;
    }
    // A frame header inside an MP3 being carved starts no new file unless the sector before ended in zeros.
    if (row.CanSplitIfLastByteNotNil && !lastByteIsNil_ && row.Ext == Signatures[predNumberSignature_].Ext)
      continue;
    if (fileOpen_ && eofSize_ == 0 && checkedForHalfFile_) continue;
    CloseCurrentFile(sector);
    if (row.CanDeepSearch) {
      fileOpen_ = true;
      firstSector_ = sector;
      predNumberSignature_ = i;
      if (riffRow_[i]) TakeRiffLength(buf, start, sector);
      break;
    }
  }

  CheckSameSignatures(buf, start);
  CheckDuplicateBeginData(buf, start);
  CheckEndData(buf, start, sector);
  CheckTruncate(buf, start, sector);
  CheckZipEndRecord(buf, start, sector);
  lastByteIsNil_ = buf[start + bps_ - 1] == 0 && buf[start + bps_ - 2] == 0;
}

void TCarvingScanner::TryIcon(std::span<const uint8_t> buf, size_t start, int64_t sector, int row, bool cursor) {
  int64_t size = 0;
  if (!GetIconFileSize(buf, start, size, cursor)) return;
  CloseCurrentFile(sector);
  fileOpen_ = true;
  firstSector_ = sector;
  predNumberSignature_ = row;
  eofSize_ = 0;
  AddFoundFile(size);
}

void TCarvingScanner::TakeRiffLength(std::span<const uint8_t> buf, size_t start, int64_t sector) {
  if (regionSectors_ <= 0 || start + 8 > buf.size()) return;
  const uint8_t* p = buf.data() + start + 4;
  const uint64_t length = p[0] | (uint64_t{p[1]} << 8) | (uint64_t{p[2]} << 16) | (uint64_t{p[3]} << 24);
  const int64_t total = static_cast<int64_t>(length) + 8;
  const int64_t sectors = (total + bps_ - 1) / bps_;
  // A length that runs past what is scanned is damage or a cut file: the table's rules decide instead.
  if (length == 0 || sectors > regionSectors_ - sector) return;
  eofSize_ = total;
  knownEndSector_ = sector + sectors;
}

void TCarvingScanner::CheckSameSignatures(std::span<const uint8_t> buf, size_t start) {
  if (!fileOpen_) return;
  const auto& same = Signatures[predNumberSignature_].SameSignatures;
  if (same.empty()) return;
  if (Pump) Pump();
  for (const auto& entry : same) {
    if (entry.Data.empty()) continue;
    // Every start position inside this sector; a pattern may run on into the following sector.
    if (!ContainsFrom(entry.Data, buf, start, bps_ - 1)) continue;
    sameSignaturesFound_ = true;
    for (size_t k = 0; k < Signatures.size(); ++k)
      if (Signatures[k].Ext == entry.Ext) {
        predNumberSignature_ = static_cast<int>(k);
        break;
      }
    return;
  }
}

void TCarvingScanner::CheckDuplicateBeginData(std::span<const uint8_t> buf, size_t start) {
  checkedForHalfFile_ = false;
  if (!fileOpen_) return;
  for (const auto& tail : Signatures[predNumberSignature_].DuplicateBeginData) {
    if (tail.size() > bps_) continue;
    if (SignatureMatches(tail, buf, start + bps_ - tail.size())) {
      checkedForHalfFile_ = true;
      return;
    }
  }
}

void TCarvingScanner::CheckEndData(std::span<const uint8_t> buf, size_t start, int64_t sector) {
  if (!fileOpen_) return;
  const auto& end = Signatures[predNumberSignature_].EndData;
  if (end.empty()) return;
  int64_t p = FindLast(end, buf, start, bps_ - 1);
  if (p < 0) return;
  eofSize_ = (sector - firstSector_) * bps_ + p + static_cast<int64_t>(end.size());
}

void TCarvingScanner::CheckTruncate(std::span<const uint8_t> buf, size_t start, int64_t sector) {
  if (!fileOpen_ || !Signatures[predNumberSignature_].CanTruncate) return;
  const uint8_t* s = buf.data() + start;
  for (uint32_t k = bps_ - 16; k < bps_; ++k)
    if (s[k] != 0) return;
  int64_t q = bps_ - 16;
  while (q >= 0 && s[q] == 0) --q;
  AddFoundFile((sector - firstSector_) * bps_ + q + 1);
}

void TCarvingScanner::CheckZipEndRecord(std::span<const uint8_t> buf, size_t start, int64_t sector) {
  if (!fileOpen_ || !zipEndRow_[predNumberSignature_]) return;
  static const TSmallIntDynArray kEndRecord = {0x50, 0x4B, 0x05, 0x06};
  // A record that starts in this sector and runs on into the next one counts too.
  int64_t p = FindLast(kEndRecord, buf, start, bps_ - 1);
  if (p < 0) return;
  AddFoundFile((sector - firstSector_) * bps_ + p + 22);
}

void TCarvingScanner::CloseCurrentFile(int64_t sector) {
  if (!fileOpen_) return;
  AddFoundFile((sector - firstSector_) * bps_);
}

void TCarvingScanner::AddFoundFile(int64_t size) {
  int i = predNumberSignature_;
  bool keep = true;
  const auto& same = Signatures[i].SameSignatures;
  if (!same.empty() && !sameSignaturesFound_) {
    // None of the proving patterns was seen: take the default type, or drop the file when there is none.
    keep = false;
    for (const auto& entry : same)
      if (entry.Data.empty()) {
        for (size_t k = 0; k < Signatures.size(); ++k)
          if (Signatures[k].Ext == entry.Ext) {
            i = static_cast<int>(k);
            keep = true;
            break;
          }
        break;
      }
  }
  if (keep && OnCanFileBeAdded && !OnCanFileBeAdded(Signatures[i].Ext)) keep = false;
  if (keep) {
    if (eofSize_ != 0) size = eofSize_;
    if (Signatures[i].MinSize > 0 && size < Signatures[i].MinSize) keep = false;
  }
  if (keep) {
    size = std::min(size, kMaxCarvedFileSize);
    i = firstRowOfExt_[i];
    if (size > 0 && ContinueScan()) {
      TCarvedFile file;
      file.FirstSector = firstSector_;
      file.Size = size;
      file.TypeRow = i;
      file.Number = fileTypes_[i] + 1;
      if (OnFileAdded) OnFileAdded(file);
      ++fileTypes_[i];
    }
  }
  fileOpen_ = false;
  firstSector_ = 0;
  sameSignaturesFound_ = false;
  eofSize_ = 0;
  knownEndSector_ = 0;
}

void TCarvingScanner::Finish(int64_t lastSector) {
  if (fileOpen_ && bps_ != 0) AddFoundFile((lastSector - firstSector_ + 1) * bps_);
  fileOpen_ = false;
  firstSector_ = 0;
  sameSignaturesFound_ = false;
  eofSize_ = 0;
  knownEndSector_ = 0;
}

TCarvingRegionResult CarveRegion(TCarvingScanner& scanner, int64_t sectorsCount, const TCarvingRead& read,
                                 const std::function<void(double)>& progress) {
  TCarvingRegionResult result;
  const int64_t bps = scanner.BytesPerSector();
  if (bps == 0 || sectorsCount < 1) return result;
  scanner.SetRegionSectors(sectorsCount);
  // A block and the sectors kept behind it; a short region needs no more than itself.
  const int64_t window = std::min(kCarvingBlockSectors + kCarvingLookaheadSectors, sectorsCount);
  TByteDynArray buf;
  if (!SafeSetLength(buf, window * bps)) {
    // Nothing can be examined; the scan ends as a complete one would.
    scanner.Finish(0);
    result.Completed = true;
    return result;
  }

  // Fills sectors [from, from + count) of the region into the buffer at sector slot `slot`.
  auto fill = [&](int64_t slot, int64_t from, int64_t count) {
    uint8_t* out = buf.data() + slot * bps;
    uint64_t got = read ? read(from, count, out) : 0;
    uint64_t want = static_cast<uint64_t>(count * bps);
    if (got < want) std::memset(out + got, 0, static_cast<size_t>(want - got));
  };

  int64_t held = std::min(window, sectorsCount);  // sectors of the region now in the buffer
  fill(0, 0, held);
  for (int64_t base = 0; base < sectorsCount; base += kCarvingBlockSectors) {
    int64_t inBlock = std::min(kCarvingBlockSectors, sectorsCount - base);
    std::span<const uint8_t> view(buf.data(), static_cast<size_t>(held * bps));
    for (int64_t j = 0; j < inBlock; ++j) {
      scanner.ScanSector(view, static_cast<size_t>(j * bps), base + j);
      result.LastSector = base + j;
      if (scanner.Pump) scanner.Pump();
      if (scanner.CanContinue && !scanner.CanContinue()) {
        if (progress) progress(0.0);
        return result;
      }
    }
    if (progress) progress(static_cast<double>(base) / static_cast<double>(sectorsCount));
    int64_t next = base + kCarvingBlockSectors;
    if (next >= sectorsCount) break;
    // Keep the sectors already read behind the block and read the next 256 after them.
    int64_t keep = held - kCarvingBlockSectors;
    std::memmove(buf.data(), buf.data() + kCarvingBlockSectors * bps, static_cast<size_t>(keep * bps));
    int64_t from = next + keep;
    int64_t count = std::min(kCarvingBlockSectors, sectorsCount - from);
    if (count > 0) fill(keep, from, count);
    held = keep + std::max<int64_t>(count, 0);
  }
  scanner.Finish(result.LastSector);
  result.Completed = true;
  return result;
}
