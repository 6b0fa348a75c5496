/*
 * Finds NTFS journal records in raw page buffers and brings the whole file-record images among
 * them up to date. ApplyLogPageFixups restores the sector tails of a page, and ParseRestartPage
 * fills the page size, data offset and file size in TNTFSLogInfo. ParseLogRecordsInBuffer then
 * probes every 8 bytes with ParseLogRecord and sorts kept records into images (redo data beginning
 * with "FILE") and plain records, under a byte budget. SetLogFileRanges gives each image the
 * journal position where the next image of its target starts. TLogReplay indexes the records by
 * target and by runs of equal MFT cluster index, so that ReplayLogFileImages can apply the newer
 * records of each image's target onto its RedoBuf.
 */
#include "engine/windows/ntfs_logfile_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <utility>

#include "engine/windows/ntfs_format.h"

namespace ntfs {

namespace {

// Returns 0 when fewer than four bytes follow `start`. Testing `start > size` first keeps `size -
// start` from wrapping.
uint32_t BigEndian4(const uint8_t* data, size_t size, size_t start) {
  if (start > size || size - start < 4) return 0;
  return uint32_t{data[start]} << 24 | uint32_t{data[start + 1]} << 16 | uint32_t{data[start + 2]} << 8 |
         uint32_t{data[start + 3]};
}

// Read big-endian, so each constant holds its signature's bytes in reading order.
constexpr uint32_t kRSTR = 0x52535452;
constexpr uint32_t kRCRD = 0x52435244;
constexpr uint32_t kCHKD = 0x43484B44;
constexpr uint32_t kFILE = 0x46494C45;

// `length` bytes of `buf` from `p` with the `cut` bytes at `p` + `at` left out (a page header inside a
// record); empty when they do not all lie in the buffer.
std::vector<uint8_t> CopyWithout(const std::vector<uint8_t>& buf, size_t p, size_t length, size_t at, size_t cut) {
  std::vector<uint8_t> out;
  // Example: with p = 0, length = 100, at = 40 and cut = 64 the buffer needs 164 bytes, and the
  // result is bytes [0, 40) followed by [104, 164).
  if (p > buf.size() || buf.size() - p < length + cut || at > length) return out;
  out.reserve(length);
  out.insert(out.end(), buf.begin() + static_cast<ptrdiff_t>(p), buf.begin() + static_cast<ptrdiff_t>(p + at));
  out.insert(out.end(), buf.begin() + static_cast<ptrdiff_t>(p + at + cut),
             buf.begin() + static_cast<ptrdiff_t>(p + length + cut));
  return out;
}

// VCN in the high half and LCN in the low half, both 32-bit, so each distinct pair gets its own
// key and sorting by key groups each target.
uint64_t TargetKey(const TLogRecord& r) { return uint64_t{r.TargetVCN} << 32 | r.TargetLCN; }

}  // namespace

bool IsLogPageSignature(const uint8_t* data, size_t size, size_t start) {
  const uint32_t s = BigEndian4(data, size, start);
  return s == kRSTR || s == kRCRD || s == kCHKD;
}

void ApplyLogPageFixups(uint8_t* data, size_t size, size_t start, uint32_t pageSize) {
  if (start > size || size - start < pageSize || !IsLogPageSignature(data, size, start)) return;
  uint8_t* page = data + start;
  // Update sequence offset (o) and count (n); the count includes the sequence number itself, so n
  // - 1 sectors are protected.
  const uint64_t o = ReadLE(page, pageSize, 4, 2);
  const uint64_t n = ReadLE(page, pageSize, 6, 2);
  // The whole array, 2 * n bytes from o, must end inside the page.
  if (o == 0 || n <= 1 || o + 2 * n >= pageSize) return;
  const uint64_t usn = ReadLE(page, pageSize, o, 2);
  if (usn == 0) return;
  // Entry i restores the last two bytes of 512-byte block i. For a 4096-byte page with n = 9 that
  // is offsets 510, 1022, ..., 4094. The `512 * i <= pageSize` bound keeps writes in the page
  // however large n is.
  for (uint64_t i = 1; i < n && 512 * i <= pageSize; ++i) {
    const size_t at = static_cast<size_t>(512 * i - 2);
    if (ReadLE(page, pageSize, at, 2) != usn) continue;
    page[at] = page[o + 2 * i];
    page[at + 1] = page[o + 2 * i + 1];
  }
}

bool ParseRestartPage(const uint8_t* data, size_t size, size_t start, TNTFSLogInfo& info) {
  if (start > size || size - start < 26) return false;
  const uint32_t sig = BigEndian4(data, size, start);
  if (sig != kRSTR && sig != kCHKD) return false;
  // The restart area's offset is stored at byte 24 of the page, relative to the page's start.
  const size_t area = start + static_cast<size_t>(ReadLE(data, size, start + 24, 2));
  if (area > size || size - area < 40) return false;
  const int64_t fileSize = static_cast<int64_t>(ReadLE(data, size, area + 24, 8));
  if (fileSize > 0) info.FileSize = fileSize;
  // The page size is taken before the data offset is checked, so the offset is judged against the
  // page size just read.
  const uint64_t pageSize = ReadLE(data, size, start + 20, 4);
  if (pageSize >= kMinLogPageSize && pageSize <= kMaxLogPageSize && pageSize % 512 == 0)
    info.PageSize = static_cast<uint32_t>(pageSize);
  const uint64_t dataOffset = ReadLE(data, size, area + 38, 2);
  if (dataOffset != 0 && dataOffset < info.PageSize && dataOffset % 8 == 0)
    info.LogPageDataOffset = static_cast<uint16_t>(dataOffset);
  return true;
}

bool IsTrackedLogOperation(uint16_t redo, uint16_t undo) {
  static constexpr std::pair<uint16_t, uint16_t> kPairs[] = {{2, 0}, {5, 6}, {7, 7}, {9, 9}, {11, 11}};
  for (const auto& [r, u] : kPairs)
    if (r == redo && u == undo) return true;
  return false;
}

bool ParseLogRecord(const std::vector<uint8_t>& buf, size_t p, int64_t filePos, const TNTFSLogInfo& info,
                    int64_t mftRecordSize, TLogRecord& record, bool& needMore) {
  needMore = false;
  const size_t H = static_cast<size_t>(kLogRecordHeaderSize);
  if (p > buf.size() || buf.size() - p < H) {
    needMore = true;
    return false;
  }
  const int64_t pageSize = info.PageSize;
  const size_t cut = info.LogPageDataOffset;
  if (pageSize <= 0 || filePos < 0) return false;
  // The next page boundary after the record's start, as an offset from the record.
  const int64_t boundary = pageSize * (filePos / pageSize + 1) - filePos;
  // The header is read in place; only one that crosses a page is copied without the next page's header.
  // This runs at every 8 bytes of the journal, so the common case allocates nothing.
  std::array<uint8_t, kLogRecordHeaderSize> crossing{};
  const uint8_t* h = buf.data() + p;
  if (boundary < kLogRecordHeaderSize) {
    // A split header needs `cut` more bytes: the first `boundary` bytes come from `p` and the rest
    // from after the next page's header.
    if (buf.size() - p < H + cut) {
      needMore = true;
      return false;
    }
    const size_t at = static_cast<size_t>(boundary);
    std::copy_n(buf.begin() + static_cast<ptrdiff_t>(p), at, crossing.begin());
    std::copy_n(buf.begin() + static_cast<ptrdiff_t>(p + at + cut), H - at, crossing.begin() + at);
    h = crossing.data();
  }
  auto field = [h, H](size_t offset, size_t length) { return ReadLE(h, H, offset, length); };
  // Fixed header values; any mismatch rejects this position, and the caller moves on 8 bytes.
  if (field(32, 4) != 1 || field(42, 6) != 0 || field(52, 2) != 0x28 || field(76, 4) != 0 || field(84, 4) != 0)
    return false;
  const int64_t lsn = static_cast<int64_t>(field(0, 8));
  const int64_t previous = static_cast<int64_t>(field(8, 8));
  const int64_t undoNext = static_cast<int64_t>(field(16, 8));
  // Requires all three LSNs to be positive and the previous LSN to equal the undo-next LSN.
  if (lsn <= 0 || previous <= 0 || undoNext <= 0 || previous != undoNext) return false;
  // Total record length: the client data length plus the 48-byte fixed header.
  const int64_t total = static_cast<int64_t>(field(24, 4)) + 48;
  if (mftRecordSize < 0 || total > mftRecordSize + kLogRecordHeaderSize) return false;
  const size_t T = static_cast<size_t>(total);
  // At least H bytes are known to follow `p`, so the subtraction cannot wrap.
  if (buf.size() - p < T) {
    needMore = true;
    return false;
  }
  // The check above fixes field 52 at 0x28, so redoOffset is always 40 + 48 = 88, right after the
  // bytes read as the header.
  const int64_t redoOffset = static_cast<int64_t>(field(52, 2)) + 48;
  const int64_t redoLength = static_cast<int64_t>(field(54, 2));
  if (redoOffset < kLogRecordHeaderSize || redoOffset + redoLength > total) return false;
  const uint32_t vcn = static_cast<uint32_t>(field(72, 4));
  const uint32_t lcn = static_cast<uint32_t>(field(80, 4));
  if (vcn == 0 || lcn == 0) return false;
  const uint16_t redo = static_cast<uint16_t>(field(48, 2));
  const uint16_t undo = static_cast<uint16_t>(field(50, 2));
  if (!IsTrackedLogOperation(redo, undo)) return false;
  std::vector<uint8_t> copy;
  const uint8_t* whole = buf.data() + p;
  // A record that crosses a page is copied with the next page's header removed, so RedoBuf holds
  // contiguous data. The header fields still come from `h`.
  if (boundary < total) {
    if (buf.size() - p < T + cut) {
      needMore = true;
      return false;
    }
    copy = CopyWithout(buf, p, T, static_cast<size_t>(boundary), cut);
    if (copy.size() != T) return false;
    whole = copy.data();
  }
  // Reset so that nothing from an earlier use of `record` survives.
  record = TLogRecord();
  record.FilePos = filePos;
  record.RecordSize = static_cast<int32_t>(total);
  record.LSNNumber = lsn;
  record.RedoOP = redo;
  record.UndoOP = undo;
  record.RecordOffset = static_cast<uint16_t>(field(64, 2));
  record.AttrOffset = static_cast<uint16_t>(field(66, 2));
  record.MFTClusterIndex = static_cast<uint16_t>(field(68, 2));
  record.TargetVCN = vcn;
  record.TargetLCN = lcn;
  record.RedoBuf.assign(whole + redoOffset, whole + redoOffset + redoLength);
  return true;
}

void ParseLogRecordsInBuffer(const std::vector<uint8_t>& buf, int64_t page, int64_t& p, const TNTFSLogInfo& info,
                             int64_t mftRecordSize, TLogRecords& records, TLogFiles& images, int64_t& budget) {
  // The last check keeps (page + 1) * PageSize, and so `filePos` below, inside int64.
  if (buf.empty() || p < 0 || info.PageSize == 0 || page < 0 || page > INT64_MAX / info.PageSize - 1) return;
  const int64_t last = static_cast<int64_t>(buf.size()) - 1;
  for (int attempt = 0; attempt < kMaxLogAttemptsPerBuffer && p < last; ++attempt) {
    const int64_t filePos = page * info.PageSize + p;
    TLogRecord r;
    bool needMore = false;
    if (!ParseLogRecord(buf, static_cast<size_t>(p), filePos, info, mftRecordSize, r, needMore)) {
      // `p` stays at the unfinished record so that the caller can retry it with more data.
      if (needMore) return;
      p += 8;
      continue;
    }
    const int64_t step = r.RecordSize >= 9 ? r.RecordSize : 8;
    // Each kept record costs its redo bytes plus one TLogFile. When the budget is short the record
    // is dropped, but `p` still steps past it.
    const int64_t cost = static_cast<int64_t>(r.RedoBuf.size()) + static_cast<int64_t>(sizeof(TLogFile));
    if (budget >= cost) {
      budget -= cost;
      // Redo data starting with the "FILE" signature is a whole file-record image.
      if (BigEndian4(r.RedoBuf.data(), r.RedoBuf.size(), 0) == kFILE) {
        images.push_back(TLogFile{0, std::move(r)});
      } else {
        records.push_back(std::move(r));
      }
    }
    p += step;
  }
}

void SetLogFileRanges(TLogFiles& images) {
  // Positions of the images of each target, in journal order.
  std::map<uint64_t, std::vector<int64_t>> positions;
  for (const TLogFile& f : images) positions[TargetKey(f.LogRecord)].push_back(f.LogRecord.FilePos);
  for (auto& [key, list] : positions) std::sort(list.begin(), list.end());
  for (TLogFile& f : images) {
    const std::vector<int64_t>& list = positions[TargetKey(f.LogRecord)];
    const int64_t pos = f.LogRecord.FilePos;
    f.MaxFilePos = 0;
    // Example: images of one target at 100, 500 and 900 get 500, 900 and, by wrapping to the
    // first, 100. A lone image gets 0, because its first position is not below itself.
    const auto later = std::upper_bound(list.begin(), list.end(), pos);
    if (later != list.end()) {
      f.MaxFilePos = *later;
    } else if (!list.empty() && list.front() < pos) {
      f.MaxFilePos = list.front();
    }
  }
}

void ApplyRedoData(std::vector<uint8_t>& image, const TLogRecord& record, int64_t maxSize) {
  // The write position inside the image: the record offset plus the attribute offset.
  const size_t q = size_t{record.RecordOffset} + record.AttrOffset;
  if (maxSize <= 0 || static_cast<int64_t>(q) >= maxSize) return;
  const size_t limit = static_cast<size_t>(maxSize);
  const std::vector<uint8_t>& redo = record.RedoBuf;
  // Up to redo.size() existing bytes at q are replaced. Example: a 1024-byte image with q = 1000,
  // a 40-byte redo and maxSize 1024 loses 24 bytes, gets 24 inserted and stays 1024 bytes.
  if (q < image.size()) {
    const size_t n = std::min(redo.size(), image.size() - q);
    image.erase(image.begin() + static_cast<ptrdiff_t>(q), image.begin() + static_cast<ptrdiff_t>(q + n));
  } else {
    // q lies past the image's end: zero-fill up to q, then append.
    image.resize(q, 0);
  }
  const size_t take = std::min(redo.size(), limit - q);
  image.insert(image.begin() + static_cast<ptrdiff_t>(q), redo.begin(), redo.begin() + static_cast<ptrdiff_t>(take));
  if (image.size() > limit) image.resize(limit);
}

void ApplySetNewAttributeSizes(std::vector<uint8_t>& image, const TLogRecord& record) {
  const std::vector<uint8_t>& redo = record.RedoBuf;
  const size_t a = record.RecordOffset;
  // Needs exactly 24 redo bytes and at least 64 bytes of the attribute inside the image.
  if (redo.size() != 24 || image.size() < a + 64) return;
  if (ReadLE(image.data(), image.size(), a, 4) != kData) return;
  auto put = [&](size_t at, uint64_t v) {
    // Writes `v` as 8 little-endian bytes.
    for (int i = 0; i < 8; ++i) image[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  const uint64_t allocated = ReadLE(redo.data(), redo.size(), 0, 8);
  const uint64_t v = ReadLE(redo.data(), redo.size(), 16, 8);
  // The last VCN comes from the byte size divided by 4096; for example 10000 gives 2.
  put(a + 24, v / 4096);
  put(a + 40, allocated);
  put(a + 48, v);
  put(a + 56, v);
}

void ApplyLogRecord(std::vector<uint8_t>& image, const TLogRecord& record, int64_t maxSize) {
  if (record.RedoBuf.empty()) return;
  if (record.RedoOP == 11) {
    ApplySetNewAttributeSizes(image, record);
  } else {
    ApplyRedoData(image, record, maxSize);
  }
}

// Only a reference to `records` is kept, so the records must outlive the replay and stay
// unchanged.
TLogReplay::TLogReplay(const TLogRecords& records, int64_t maxSize) : records_(records), maxSize_(maxSize) {
  runEnd_.resize(records.size());
  // Built backwards so each entry can reuse the next one's run end. Example: cluster indexes 3, 3,
  // 5 give runEnd_ = 2, 2, 3.
  for (size_t i = records.size(); i-- > 0;)
    runEnd_[i] = i + 1 < records.size() && records[i + 1].MFTClusterIndex == records[i].MFTClusterIndex ? runEnd_[i + 1]
                                                                                                       : i + 1;
  byTarget_.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) byTarget_.emplace_back(TargetKey(records[i]), i);
  // Pairs sort by target and then by index, so each target's records stay in journal order.
  std::sort(byTarget_.begin(), byTarget_.end());
}

// Applies the records of the image's target with index in [from, to) and a larger LSN, in journal order,
// after cutting `to` at the first record of another MFT cluster index from `from` on.
void TLogReplay::ApplyRange(TLogFile& image, size_t from, size_t to, int64_t& lsn) const {
  if (from >= to || from >= records_.size()) return;
  // Nothing is applied when the range's first record belongs to another MFT cluster index than the
  // image.
  if (records_[from].MFTClusterIndex != image.LogRecord.MFTClusterIndex) return;
  to = std::min(to, runEnd_[from]);
  const uint64_t key = TargetKey(image.LogRecord);
  // The first record of the image's target with index at or after `from`.
  auto it = std::lower_bound(byTarget_.begin(), byTarget_.end(), std::make_pair(key, from));
  for (; it != byTarget_.end() && it->first == key && it->second < to; ++it) {
    const TLogRecord& r = records_[it->second];
    // Skipping records with an LSN not above `lsn` keeps the replay moving forward in LSN, also
    // across the two calls of one image.
    if (r.LSNNumber <= lsn) continue;
    ApplyLogRecord(image.LogRecord.RedoBuf, r, maxSize_);
    lsn = r.LSNNumber;
  }
}

namespace {
// Binary search, so `records` must be sorted by FilePos.
size_t FirstAtOrAfter(const TLogRecords& records, int64_t pos) {
  return static_cast<size_t>(
      std::lower_bound(records.begin(), records.end(), pos,
                       [](const TLogRecord& r, int64_t v) { return r.FilePos < v; }) -
      records.begin());
}
}  // namespace

void TLogReplay::ApplyLaterLogRecords(TLogFile& image, int64_t& lsn) const {
  const int64_t pos = image.LogRecord.FilePos;
  // pos + 1 leaves out the image's own record; INT64_MAX is tested first because adding 1 to it
  // would overflow.
  const size_t from = pos == INT64_MAX ? records_.size() : FirstAtOrAfter(records_, pos + 1);
  size_t to = records_.size();
  // A MaxFilePos at or before the image (a wrap, or 0 for none) lets the range run to the
  // journal's end.
  if (image.MaxFilePos > pos) to = FirstAtOrAfter(records_, image.MaxFilePos);
  ApplyRange(image, from, to, lsn);
}

void TLogReplay::ApplyWrappedLogRecords(TLogFile& image, int64_t& lsn) const {
  if (image.MaxFilePos >= image.LogRecord.FilePos) return;
  // A MaxFilePos of 0 yields `to` = 0 and so an empty range.
  ApplyRange(image, 0, FirstAtOrAfter(records_, image.MaxFilePos), lsn);
}

void TLogReplay::ReplayLogFileImages(TLogFiles& images, const std::function<bool()>& between) const {
  for (TLogFile& image : images) {
    // Starting from the image's own LSN, only records newer than the image are applied.
    int64_t lsn = image.LogRecord.LSNNumber;
    ApplyLaterLogRecords(image, lsn);
    ApplyWrappedLogRecords(image, lsn);
    if (between && !between()) return;
  }
}

}  // namespace ntfs
