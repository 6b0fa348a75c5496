/*
 * Decodes ReFS structures from raw byte buffers: the volume header and its geometry test, page
 * headers of both layouts, index roots and headers, rows and their key and value fields, and the
 * checkpoint's pointer slots. Row reading takes live rows through the page's key index, then scans
 * the data area's uncovered gaps for rows it returns as deleted. A sorted, merged range list
 * tracks which bytes the rows already read cover. The sorted-vector helpers keep the container
 * table, the object-ID table and block sets ordered, so lookups and inserts use binary search.
 */
#include "engine/windows/refs_format.h"

#include <algorithm>
#include <cstring>

#include "engine/core/sectors.h"

namespace refs {

namespace {

uint64_t LE(const uint8_t* data, size_t size, int64_t offset, int64_t length) {
  // Every field read goes through here with the buffer's size.
  return ReadIntFromBuffer(data, size, offset, length, 1);
}

int64_t S64(const uint8_t* data, size_t size, int64_t offset) {
  return static_cast<int64_t>(LE(data, size, offset, 8));
}

int32_t S32(const uint8_t* data, size_t size, int64_t offset) {
  // Four bytes reinterpreted as signed, so 0xFFFFFFFF gives -1.
  return static_cast<int32_t>(static_cast<uint32_t>(LE(data, size, offset, 4)));
}

bool Inside(size_t size, int64_t offset, int64_t length) {
  // Compares length against size minus offset instead of adding, so a huge offset or length cannot
  // overflow; e.g. size 100, offset 90 and length 16 fail because 16 > 10.
  return offset >= 0 && length >= 0 && static_cast<uint64_t>(offset) <= size &&
         static_cast<uint64_t>(length) <= size - static_cast<uint64_t>(offset);
}

}  // namespace

// ---- Volume header ---------------------------------------------------------------------------------------

bool HasSignature(const uint8_t* data, size_t size, int64_t start) {
  // Bytes 3 to 10 must be "ReFS" and four zero bytes, and bytes 11 to 15 must be zero; bytes 0 to
  // 2 are not checked.
  static constexpr uint8_t kSignature[8] = {'R', 'e', 'F', 'S', 0, 0, 0, 0};
  if (data == nullptr || !Inside(size, start, 16)) return false;
  const uint8_t* p = data + start;
  if (std::memcmp(p + 3, kSignature, sizeof kSignature) != 0) return false;
  for (int i = 11; i < 16; ++i)
    if (p[i] != 0) return false;
  return true;
}

bool IsVolumeHeader(const uint8_t* data, size_t size, int64_t start) {
  VolumeHeader h;
  if (!DecodeVolumeHeader(data, size, start, h)) return false;
  // A looser test than IsUsableGeometry: the cluster size is not checked here.
  return h.SectorsCount > 0 && h.BytesPerSector > 0 && h.BytesPerSector % 512 == 0;
}

bool DecodeVolumeHeader(const uint8_t* data, size_t size, int64_t start, VolumeHeader& out) {
  if (!HasSignature(data, size, start)) return false;
  VolumeHeader h;
  // Header fields: sector count at 24, sector size at 32, sectors per cluster at 36 (version 2 and
  // up only), major and minor version at 40 and 41. `out` is written only once the signature
  // matches.
  h.SectorsCount = S64(data, size, start + 24);
  h.BytesPerSector = S32(data, size, start + 32);
  h.MajorVersion = static_cast<uint8_t>(LE(data, size, start + 40, 1));
  h.MinorVersion = static_cast<uint8_t>(LE(data, size, start + 41, 1));
  if (h.MajorVersion >= 2) h.SectorsPerCluster = S32(data, size, start + 36);
  out = h;
  return true;
}

int32_t SectorsPerCluster(const VolumeHeader& header) {
  if (header.MajorVersion >= 2) return header.SectorsPerCluster;
  // Before version 2, a cluster is the minimum page size divided by the sector size, by integer
  // division.
  return header.BytesPerSector > 0 ? static_cast<int32_t>(kMinPageSize / header.BytesPerSector) : 0;
}

bool IsUsableGeometry(const VolumeHeader& header) {
  if (header.SectorsCount <= 0 || header.BytesPerSector <= 0 || header.BytesPerSector % 512 != 0) return false;
  const int32_t spc = SectorsPerCluster(header);
  // Sectors per cluster must be 1 or even, so 3 is refused while 1, 2 and 8 pass. The cluster may
  // not exceed kMaxClusterBytes.
  if (spc <= 0 || (spc != 1 && spc % 2 != 0)) return false;
  return int64_t{spc} * header.BytesPerSector <= kMaxClusterBytes;
}

// ---- Pages -----------------------------------------------------------------------------------------------

int PageHeaderSize(uint8_t majorVersion) { return majorVersion > 1 ? kPageHeaderV3 : kPageHeaderV1; }

int64_t PageSize(uint8_t majorVersion, int64_t clusterBytes) {
  // A cluster size of 0, a negative one or one above the maximum gives 0, and the page readers
  // then refuse to read.
  if (clusterBytes <= 0 || clusterBytes > kMaxClusterBytes) return 0;
  // Version 1 pages have a fixed size whatever the cluster; later versions use one cluster, but no
  // less than kMinPageSize.
  if (majorVersion <= 1) return kMinPageSize;
  return std::max(clusterBytes, kMinPageSize);
}

PageIdentity CheckPage(uint8_t majorVersion, const uint8_t* data, size_t size, int64_t offset,
                       std::string_view signature, bool strict) {
  PageIdentity id;
  if (data == nullptr || offset < 0) return id;
  if (majorVersion > 1) {
    // The later layout needs the 4-byte signature at the page start and zero in the 4 bytes at +8;
    // the block is at +32 and the table at +72.
    if (signature.size() != 4 || !Inside(size, offset, kPageHeaderV3)) return id;
    if (std::memcmp(data + offset, signature.data(), 4) != 0 || LE(data, size, offset + 8, 4) != 0) return id;
    id.Block = S64(data, size, offset + 32);
    id.Table = S64(data, size, offset + 72);
    id.Valid = true;
    return id;
  }
  // The version-1 layout has no signature: `signature` is not used, and only the strict mode
  // checks fixed fields.
  if (!Inside(size, offset, kPageHeaderV1)) return id;
  if (strict && (LE(data, size, offset + 16, 8) != 0 || LE(data, size, offset + 32, 8) != 1 ||
                 LE(data, size, offset + 40, 8) != 0))
    return id;
  id.Block = S64(data, size, offset);
  id.Table = S64(data, size, offset + 24);
  // A version-1 page counts as valid only if its block number is positive.
  id.Valid = id.Block > 0;
  return id;
}

IndexRoot ReadIndexRoot(const uint8_t* data, size_t size, int64_t offset) {
  IndexRoot root;
  root.Size = static_cast<uint32_t>(LE(data, size, offset, 4));
  // FixedOffset is read only when the root is at least 9 bytes long.
  if (root.Size >= 9) root.FixedOffset = static_cast<uint16_t>(LE(data, size, offset + 4, 2));
  return root;
}

IndexHeader ReadIndexHeader(const uint8_t* data, size_t size, int64_t offset) {
  IndexHeader h;
  // Fields: data start at 0, level at 12, key index at 16 and key count at 20, all relative to the
  // header.
  if (offset < 0 || !Inside(size, offset, kIndexHeaderSize + 1)) return h;
  h.DataStart = static_cast<uint32_t>(LE(data, size, offset, 4));
  h.Level = static_cast<uint8_t>(LE(data, size, offset + 12, 1));
  h.KeyIndexStart = static_cast<uint32_t>(LE(data, size, offset + 16, 4));
  h.KeyCount = static_cast<uint32_t>(LE(data, size, offset + 20, 4));
  h.Valid = true;
  return h;
}

RowHeader ReadRowHeader(const uint8_t* data, size_t size, int64_t offset) {
  RowHeader r;
  // Offsets within a row: size at 0, key offset and length at 4 and 6, value offset and length at
  // 10 and 12.
  r.Size = S32(data, size, offset);
  r.KeyOffset = static_cast<uint16_t>(LE(data, size, offset + 4, 2));
  r.KeyLength = static_cast<uint16_t>(LE(data, size, offset + 6, 2));
  r.ValueOffset = static_cast<uint16_t>(LE(data, size, offset + 10, 2));
  r.ValueLength = static_cast<uint16_t>(LE(data, size, offset + 12, 2));
  return r;
}

void AddUsedRange(std::vector<TAnalysedRecord>& ranges, TAnalysedRecord range) {
  // Keeps `ranges` sorted and non-overlapping, and merges ranges that touch. For example, [10,20)
  // and [30,40) plus a new [18,32) become one range [10,40).
  if (range.Size <= 0) return;
  const int64_t start = range.Start;
  int64_t end = start + range.Size;
  // The first range that ends at or after the new start may touch it; merge every range up to the first
  // that starts beyond the new end.
  auto it = std::lower_bound(ranges.begin(), ranges.end(), start, [](const TAnalysedRecord& r, int64_t s) {
    return int64_t{r.Start} + r.Size < s;
  });
  int64_t lo = start;
  auto last = it;
  while (last != ranges.end() && last->Start <= end) {
    lo = std::min<int64_t>(lo, last->Start);
    end = std::max<int64_t>(end, int64_t{last->Start} + last->Size);
    ++last;
  }
  it = ranges.erase(it, last);
  ranges.insert(it, TAnalysedRecord{static_cast<int32_t>(lo), static_cast<int32_t>(end - lo)});
}

namespace {

enum class RowRead { Kept, Skipped, Stop };

// Reads one row at `pos`; `next` gets the position after it.
RowRead ReadRowAt(const uint8_t* data, size_t size, int64_t pos, int fixedRowSize, bool deleted,
                  std::vector<TAnalysedValue>& rows, std::vector<TAnalysedRecord>& used, int64_t& next) {
  // A fixed row size, when 0 or more, replaces the row's own size field.
  const int64_t rowSize = fixedRowSize >= 0 ? fixedRowSize : S32(data, size, pos);
  // A row of size 0 or less, or one running past the buffer, stops the scan, because no next
  // position can be trusted.
  if (rowSize <= 0 || !Inside(size, pos, rowSize)) return RowRead::Stop;
  next = pos + rowSize;
  // A row shorter than kMinRowSize is passed over, but its end still gives the next position.
  if (rowSize < kMinRowSize) return RowRead::Skipped;
  TAnalysedValue v;
  v.Deleted = deleted;
  v.Data.assign(data + pos, data + pos + rowSize);
  rows.push_back(std::move(v));
  AddUsedRange(used, TAnalysedRecord{static_cast<int32_t>(pos), static_cast<int32_t>(rowSize)});
  return RowRead::Kept;
}

}  // namespace

void ReadRows(const uint8_t* data, size_t size, int64_t headerOffset, const IndexHeader& header,
              std::vector<TAnalysedValue>& rows, int fixedRowSize) {
  rows.clear();
  // Nothing is read without a valid header lying inside the buffer.
  if (data == nullptr || !header.Valid || headerOffset < 0 || static_cast<uint64_t>(headerOffset) >= size) return;
  std::vector<TAnalysedRecord> used;
  // Live rows: the key index stops at the buffer's end whatever count it claims.
  const int64_t keyIndex = headerOffset + header.KeyIndexStart;
  // Each key-index entry takes 4 bytes, of which the first 2 give the row's offset from the index
  // header. An entry that fails to read is skipped.
  for (int64_t i = 0; i < header.KeyCount; ++i) {
    const int64_t entry = keyIndex + 4 * i;
    if (!Inside(size, entry, 4)) break;
    const int64_t pos = headerOffset + static_cast<int64_t>(LE(data, size, entry, 2));
    int64_t next = 0;
    (void)ReadRowAt(data, size, pos, fixedRowSize, false, rows, used, next);
  }
  // Free space: the data area minus what the listed rows cover.
  const int64_t spanStart = headerOffset + header.DataStart;
  const int64_t spanEnd = std::min<int64_t>(keyIndex, static_cast<int64_t>(size));
  if (spanStart >= spanEnd) return;
  std::vector<std::pair<int64_t, int64_t>> gaps;
  int64_t cursor = spanStart;
  // Collects the parts of the data area that the live rows do not cover. For example, a span
  // [100,400) with rows [100,150) and [200,260) gives the gaps [150,200) and [260,400).
  for (const TAnalysedRecord& r : used) {
    const int64_t s = r.Start, e = int64_t{r.Start} + r.Size;
    if (e <= cursor) continue;
    if (s >= spanEnd) break;
    if (s > cursor) gaps.emplace_back(cursor, s);
    cursor = std::max(cursor, e);
  }
  if (cursor < spanEnd) gaps.emplace_back(cursor, spanEnd);
  for (const auto& [gapStart, gapEnd] : gaps) {
    int64_t pos = gapStart;
    while (pos < gapEnd) {
      // With variable-size rows, zero bytes are skipped to find where a deleted row may begin.
      if (fixedRowSize < 0) {
        while (pos + 4 <= static_cast<int64_t>(size) && data[pos] == 0) ++pos;
        // Zeros up to the gap's end: the rest of the gap is empty (what follows is a listed row).
        if (pos >= gapEnd) break;
      }
      int64_t next = 0;
      // A row that cannot be sized ends this gap; the next gap is still scanned.
      if (ReadRowAt(data, size, pos, fixedRowSize, true, rows, used, next) == RowRead::Stop) break;
      pos = next;
    }
  }
}

namespace {

int64_t RowInt(const TAnalysedValue& row, int64_t at, int64_t length) {
  return static_cast<int64_t>(LE(row.Data.data(), row.Data.size(), at, length));
}

}  // namespace

// The key type is the first 4 bytes of the key.
uint64_t RowKeyType(const TAnalysedValue& row) { return RowKeyInt(row, 0, 4); }

uint64_t RowKeyInt(const TAnalysedValue& row, int64_t at, int64_t length) {
  // The key's offset is the 16-bit field at row byte 4; `at` is counted from there.
  const int64_t key = RowInt(row, 4, 2);
  return LE(row.Data.data(), row.Data.size(), key + at, length);
}

uint64_t RowValueInt(const TAnalysedValue& row, int64_t at, int64_t length) {
  // The value's offset is the 16-bit field at row byte 10.
  const int64_t value = RowInt(row, 10, 2);
  return LE(row.Data.data(), row.Data.size(), value + at, length);
}

std::span<const uint8_t> RowValue(const TAnalysedValue& row) {
  const int64_t value = RowInt(row, 10, 2);
  const int64_t length = RowInt(row, 12, 2);
  const int64_t size = static_cast<int64_t>(row.Data.size());
  // A value offset at or past the row's end gives an empty span; otherwise the length is cut to
  // what the row holds.
  if (value >= size) return {};
  return std::span<const uint8_t>(row.Data.data() + value, static_cast<size_t>(std::min(length, size - value)));
}

// ---- Superblock and checkpoint --------------------------------------------------------------------------

bool ReadCheckpointPair(uint8_t majorVersion, const uint8_t* data, size_t pageSize, int64_t& primary,
                        int64_t& secondary) {
  // The 32-bit field at page header + 32 gives where the pair lies, and at least 17 bytes must
  // remain from there.
  const int64_t at = S32(data, pageSize, PageHeaderSize(majorVersion) + 32);
  if (at < 0 || at > static_cast<int64_t>(pageSize) - 17) return false;
  primary = S64(data, pageSize, at);
  secondary = S64(data, pageSize, at + 8);
  return true;
}

bool ReadCheckpointPointers(uint8_t majorVersion, const uint8_t* data, size_t pageSize, TReFSCheckpoint& pointers) {
  const int64_t h = PageHeaderSize(majorVersion);
  // The count and offset table sit at header + 64 and + 68 in the later layout, and at + 40 and +
  // 44 in version 1.
  const int64_t countAt = majorVersion > 1 ? h + 64 : h + 40;
  const int64_t offsetsAt = majorVersion > 1 ? h + 68 : h + 44;
  const uint64_t count = LE(data, pageSize, countAt, 4);
  bool any = false;
  // Only the first kPointerCount offsets are read, however many the page lists.
  for (int i = 0; i < kPointerCount && static_cast<uint64_t>(i) < count; ++i) {
    const int64_t at = static_cast<int64_t>(LE(data, pageSize, offsetsAt + 4 * i, 4));
    // An offset too near the page end leaves its slot unchanged.
    if (at > static_cast<int64_t>(pageSize) - 9) continue;
    const int64_t block = S64(data, pageSize, at);
    SetPointer(pointers, i, block);
    // True once any slot gets a block of 1 or more. Zero and negative blocks are still stored.
    any = any || block >= 1;
  }
  return any;
}

int64_t GetPointer(const TReFSCheckpoint& checkpoint, int index) {
  if (index < 0 || index >= kPointerCount) return 0;
  // Slots are 8-byte fields in a byte array; an index out of range gives 0, which callers treat as
  // absent.
  return static_cast<int64_t>(LE(checkpoint.Pointers.data(), checkpoint.Pointers.size(), index * 8, 8));
}

void SetPointer(TReFSCheckpoint& checkpoint, int index, int64_t block) {
  if (index < 0 || index >= kPointerCount) return;
  uint64_t v = static_cast<uint64_t>(block);
  // Stored low byte first, the order GetPointer reads back.
  for (int b = 0; b < 8; ++b, v >>= 8) checkpoint.Pointers[static_cast<size_t>(index * 8 + b)] = static_cast<uint8_t>(v);
}

// ---- Tables ----------------------------------------------------------------------------------------------

int64_t TranslateBlock(const TReFSContainerTable& table, int64_t block) {
  // An empty table, or one without a band size, leaves the block unchanged; reads made before the
  // table exists rely on this.
  if (table.BandSize <= 0 || table.Values.empty()) return block;
  // For example, with BandSize 1000, block 4500 lies in band 4 with key 2; an entry with BandID 2
  // and Offset 70000 gives 70500.
  const int64_t band = block / table.BandSize;
  const int64_t key = band / 2;
  auto it = std::lower_bound(table.Values.begin(), table.Values.end(), key,
                             [](const TReFSContainerValue& v, int64_t k) { return v.BandID < k; });
  // A band with no entry leaves the block unchanged.
  if (it == table.Values.end() || it->BandID != key) return block;
  const uint64_t sum = static_cast<uint64_t>(it->Offset) + static_cast<uint64_t>(block % table.BandSize);
  return static_cast<int64_t>(sum);
}

bool AddContainer(std::vector<TReFSContainerValue>& values, TReFSContainerValue value) {
  auto it = std::lower_bound(values.begin(), values.end(), value.BandID,
                             [](const TReFSContainerValue& v, int64_t k) { return v.BandID < k; });
  // Sorted by BandID; an ID already present keeps its first entry and reports false.
  if (it != values.end() && it->BandID == value.BandID) return false;
  values.insert(it, value);
  return true;
}

bool FindOrAddBlock(int64_t value, std::vector<int64_t>& set, bool add) {
  // `set` is sorted and without duplicates; true means the value was already there, and with `add`
  // a missing value is inserted in order.
  auto it = std::lower_bound(set.begin(), set.end(), value);
  if (it != set.end() && *it == value) return true;
  if (add) set.insert(it, value);
  return false;
}

void AddObjectID(std::vector<TReFSObjectIDValue>& table, const TReFSObjectIDValue& value) {
  auto first = std::lower_bound(table.begin(), table.end(), value.ID,
                                [](const TReFSObjectIDValue& v, int64_t id) { return v.ID < id; });
  auto last = std::upper_bound(first, table.end(), value.ID,
                               [](int64_t id, const TReFSObjectIDValue& v) { return id < v.ID; });
  // Entries with the same ID stay together; a new block goes after them, and a block already
  // listed under this ID is not added again.
  for (auto it = first; it != last; ++it)
    if (it->Block == value.Block) return;
  table.insert(last, value);
}

bool FindObjectBlock(const std::vector<TReFSObjectIDValue>& table, int64_t id, int64_t& block) {
  auto it = std::lower_bound(table.begin(), table.end(), id,
                             [](const TReFSObjectIDValue& v, int64_t i) { return v.ID < i; });
  // Returns the first entry for `id`, which is the first one added.
  if (it == table.end() || it->ID != id) return false;
  block = it->Block;
  return true;
}

}  // namespace refs
