/*
 * Decodes the on-disk exFAT structures the reader works from: the boot sector and its boot-region
 * checksum, entry timestamps, UTF-16 names, the leading volume entries of a root, and single
 * directory entries. Every field is read through ReadLE, which returns 0 for anything out of
 * range, so short buffers yield zeros or false rather than faults. ParseDirEntry is fed one entry
 * at a time and builds sets in the caller's SetAssembler: a file entry opens a pending set, its
 * stream extension fills in cluster, length and name length, and name entries append characters
 * until that length is used up.
 */
#include "engine/windows/exfat_format.h"

#include <algorithm>

#include "foundation/text.h"

namespace exfat {

namespace {
// Volume entries at the start of a root: a label, a volume GUID, up to two bitmaps and an up-case table.
constexpr size_t kMaxRootVolumeEntries = 5;
}  // namespace

// Assembles the value from its highest byte down, so bytes 0x34 0x12 with length 2 give 0x1234; a
// 0 result cannot tell a real zero from an out-of-range read.
uint64_t ReadLE(const uint8_t* data, size_t size, size_t offset, size_t length) {
  if (data == nullptr || length == 0 || length > 8 || offset > size || size - offset < length) return 0;
  uint64_t v = 0;
  for (size_t i = length; i-- > 0;) v = (v << 8) | data[offset + i];
  return v;
}

// ---- Boot region ---------------------------------------------------------------------------------------

bool IsBootSector(const uint8_t* data, size_t size, size_t start) {
  if (data == nullptr || start > size || size - start < 512) return false;
  const uint8_t* b = data + start;
  // Recognition takes the exFAT jump bytes, zeroed bytes 11 to 63, the 0x55AA signature, a
  // non-zero volume length and FAT offset, and a bytes-per-sector shift above 8, that is sectors
  // of at least 512 bytes.
  if (b[0] != 0xEB || b[1] != 0x76 || b[2] != 0x90) return false;
  for (size_t i = 11; i <= 63; i++)
    if (b[i] != 0) return false;
  if (b[510] != 0x55 || b[511] != 0xAA) return false;
  if (ReadLE(b, 512, 72, 8) == 0) return false;
  if (ReadLE(b, 512, 80, 8) == 0) return false;
  return b[108] > 8;
}

bool DecodeBootSector(const uint8_t* data, size_t size, size_t start, BootSector& out) {
  if (!IsBootSector(data, size, start)) return false;
  const uint8_t* b = data + start;
  BootSector r;
  r.VolumeLength = ReadLE(b, 512, 72, 8);
  r.FATOffset = static_cast<uint32_t>(ReadLE(b, 512, 80, 4));
  r.FATLength = static_cast<uint32_t>(ReadLE(b, 512, 84, 4));
  r.ClusterHeapOffset = static_cast<uint32_t>(ReadLE(b, 512, 88, 4));
  r.ClusterCount = static_cast<uint32_t>(ReadLE(b, 512, 92, 4));
  r.RootCluster = static_cast<uint32_t>(ReadLE(b, 512, 96, 4));
  // Sizes are kept as shifts: a bytes-per-sector shift of 9 and a sectors-per-cluster shift of 3
  // make 4096-byte clusters.
  r.BytesPerSectorShift = b[108];
  r.SectorsPerClusterShift = b[109];
  r.NumberOfFats = b[110];
  r.PercentInUse = b[112];
  // Shifts beyond what any exFAT volume uses would overflow the sizes computed from them.
  if (r.BytesPerSectorShift > kMaxBytesPerSectorShift ||
      uint32_t{r.BytesPerSectorShift} + r.SectorsPerClusterShift > kMaxClusterShift)
    return false;
  out = r;
  return true;
}

uint32_t BootRegionChecksum(const uint8_t* data, size_t size, size_t start, uint32_t bytesPerSector) {
  // The sum covers the first 11 sectors but skips the volume-flags bytes 106 and 107 and the
  // percent-in-use byte 112. A short buffer returns 0, which a real sum can also be.
  const uint64_t bytes = uint64_t{bytesPerSector} * 11;
  if (data == nullptr || start > size || size - start < bytes) return 0;
  uint32_t sum = 0;
  for (uint64_t i = 0; i < bytes; i++) {
    if (i == 106 || i == 107 || i == 112) continue;
    // Rotates the sum right by one bit before adding the byte: a sum of 3 plus byte 5 gives
    // 0x80000006.
    sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + data[start + i];
  }
  return sum;
}

bool IsBootRegionValid(const uint8_t* data, size_t size, size_t start, uint32_t bytesPerSector) {
  const uint64_t bytes = uint64_t{bytesPerSector} * kBootRegionSectors;
  // Sector 11 must hold the checksum repeated in every 4-byte word; with 512-byte sectors that is
  // 128 words, and sectors under 4 bytes are rejected outright.
  if (bytesPerSector < 4 || data == nullptr || start > size || size - start < bytes) return false;
  const uint32_t sum = BootRegionChecksum(data, size, start, bytesPerSector);
  const size_t sector11 = start + size_t{bytesPerSector} * 11;
  for (size_t i = 0; i < bytesPerSector; i += 4)
    if (ReadLE(data, size, sector11 + i, 4) != sum) return false;
  return true;
}

// ---- Directory entries -----------------------------------------------------------------------------------

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Only valid for months 1 to 12; DecodeTimestamp checks the month before the day so this index
  // stays in range.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days from 1899-12-30 to a valid civil date.
int64_t DaysSince1899(int y, int m, int d) {
  // Days from 1970-01-01 (proleptic Gregorian), then shifted by the 25,569 days between the epochs.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;
}

}  // namespace

DateTime DecodeTimestamp(uint32_t timestamp, uint8_t tenMs, uint8_t utcOffset) {
  // Bit fields from the top: 7 bits of years after 1980, 4 of month, 5 of day, 5 of hour, 6 of
  // minute and 5 of two-second units, so a low field of 29 means 58 seconds.
  const int year = 1980 + static_cast<int>(timestamp >> 25);
  const int month = static_cast<int>((timestamp >> 21) & 0x0F);
  const int day = static_cast<int>((timestamp >> 16) & 0x1F);
  const int hour = static_cast<int>((timestamp >> 11) & 0x1F);
  const int minute = static_cast<int>((timestamp >> 5) & 0x3F);
  const int second = static_cast<int>(timestamp & 0x1F) * 2;
  // An impossible date or time gives 0 instead of a DateTime.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    return 0;
  // The result counts days with a fraction of a day; the 10 ms byte adds at most 1.99 seconds, and
  // larger values are dropped.
  double t = static_cast<double>(DaysSince1899(year, month, day)) +
             (hour * 3600.0 + minute * 60.0 + second + (tenMs <= 199 ? tenMs : 0) / 100.0) / 86400.0;
  // Bit 7 marks the offset as valid; the low 7 bits are a signed count of 15-minute steps. 0xA0
  // gives 32 steps, so 8 hours are taken off before UTCToLocalTime; 0xF0 gives -16 steps, adding 4
  // hours. With bit 7 clear the time stays as recorded.
  if (utcOffset & 0x80) {
    int steps = utcOffset & 0x7F;
    if (steps & 0x40) steps -= 0x80;
    t -= steps * 15.0 / 1440.0;
    t = UTCToLocalTime(t);
  }
  return t;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x1F600. Any
    // unpaired surrogate becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string TrimText(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && static_cast<unsigned char>(text[a]) <= 0x20) a++;
  while (b > a && static_cast<unsigned char>(text[b - 1]) <= 0x20) b--;
  return text.substr(a, b - a);
}

bool ParseDirEntry(const uint8_t* data, size_t size, size_t offset, bool deleted, SetAssembler& sets, bool& empty) {
  empty = false;
  if (data == nullptr || offset > size || size - offset < kEntrySize) return false;
  const uint8_t* e = data + offset;
  // An all-zero entry is reported through `empty` and returns false; any type not handled below
  // also returns false, while every handled entry returns true, including those passed over.
  empty = std::all_of(e, e + kEntrySize, [](uint8_t b) { return b == 0; });
  if (empty) return false;
  switch (e[0]) {
    case kTypeFile:
    case kTypeFileDeleted: {
      if (e[1] < 1) return true;  // a file entry with no secondary entries names nothing
      EntrySet s;
      // `deleted` marks every set of a folder reached through a deleted entry, whatever the
      // entry's own type.
      s.Deleted = deleted || e[0] == kTypeFileDeleted;
      s.Attributes = static_cast<uint16_t>(ReadLE(e, kEntrySize, 4, 2));
      // Offsets 8, 12 and 16 hold the created, modified and accessed timestamps, 20 and 21 their
      // 10 ms bytes and 22 to 24 their UTC offsets; access time has no 10 ms byte.
      s.Created = DecodeTimestamp(static_cast<uint32_t>(ReadLE(e, kEntrySize, 8, 4)), e[20], e[22]);
      s.Modified = DecodeTimestamp(static_cast<uint32_t>(ReadLE(e, kEntrySize, 12, 4)), e[21], e[23]);
      s.Accessed = DecodeTimestamp(static_cast<uint32_t>(ReadLE(e, kEntrySize, 16, 4)), 0, e[24]);
      sets.Pending.push_back(std::move(s));
      // Cleared so that name entries met before this set's stream extension add nothing.
      sets.RemainingName = 0;
      return true;
    }
    case kTypeStream:
    case kTypeStreamDeleted: {
      if (sets.Pending.empty()) return true;
      EntrySet& s = sets.Pending.back();
      if (s.HasStream) {
        // This extension belongs to a file entry that was passed over: neither it nor its names are the
        // last set's.
        sets.RemainingName = 0;
        return true;
      }
      // Byte 3 is the name length in characters; a zero length leaves the set without a stream, so
      // a later extension can still fill it.
      sets.RemainingName = e[3];
      if (sets.RemainingName == 0) return true;
      s.HasStream = true;
      // Flag bit 1 means the clusters are consecutive and the FAT chain is not followed.
      s.NoFatChain = (e[1] & 0x02) != 0;
      s.FirstCluster = static_cast<uint32_t>(ReadLE(e, kEntrySize, 20, 4));
      s.DataLength = ReadLE(e, kEntrySize, 24, 8);
      return true;
    }
    case kTypeName:
    case kTypeNameDeleted: {
      if (sets.Pending.empty() || sets.RemainingName <= 0) return true;
      const int t = std::min(sets.RemainingName, kNameCharsPerEntry);
      EntrySet& s = sets.Pending.back();
      // Characters start at byte 2, two bytes each, and only as many as the name length still
      // needs.
      for (int i = 0; i < t; i++) s.Name.push_back(static_cast<char16_t>(ReadLE(e, kEntrySize, 2 + 2 * size_t(i), 2)));
      sets.RemainingName -= t;
      return true;
    }
    case kTypeLabel:
    case kTypeLabelDeleted:
    case kTypeBitmap:
    case kTypeUpcase:
      return true;
    default:
      return false;
  }
}

bool IsDirClusterStart(const uint8_t* data, size_t size, size_t offset, bool rootMode) {
  if (data == nullptr || offset > size || size - offset < 3 * kEntrySize) return false;
  const uint8_t a = data[offset], b = data[offset + kEntrySize], c = data[offset + 2 * kEntrySize];
  // Root mode looks only at the leading volume entries; a, b and c are used just for an ordinary
  // folder, which must open with file, stream extension and name, live or deleted.
  if (rootMode) {
    // The root opens with its volume entries in any order (the label may be missing or come last): the
    // allocation bitmap and the up-case table must both be among them.
    bool bitmap = false, upcase = false;
    // At most five entries are looked at, stopping at the first that is not a volume entry.
    for (size_t at = offset; at + kEntrySize <= size && at < offset + kMaxRootVolumeEntries * kEntrySize;
         at += kEntrySize) {
      const uint8_t t = data[at];
      if (t == kTypeBitmap) {
        bitmap = true;
      } else if (t == kTypeUpcase) {
        upcase = true;
      } else if (t != kTypeLabel && t != kTypeLabelDeleted && t != kTypeVolumeGuid) {
        break;
      }
    }
    return bitmap && upcase;
  }
  return (a == kTypeFile || a == kTypeFileDeleted) && (b == kTypeStream || b == kTypeStreamDeleted) &&
         (c == kTypeName || c == kTypeNameDeleted);
}

bool ReadRootVolumeEntries(const uint8_t* data, size_t size, size_t offset, RootVolumeEntries& out) {
  out = RootVolumeEntries{};
  if (!IsDirClusterStart(data, size, offset, true)) return false;
  for (size_t at = offset; at + kEntrySize <= size && at < offset + kMaxRootVolumeEntries * kEntrySize; at += kEntrySize) {
    const uint8_t t = data[at];
    if (t != kTypeBitmap && t != kTypeUpcase) {
      if (t != kTypeLabel && t != kTypeLabelDeleted && t != kTypeVolumeGuid) break;
      continue;
    }
    // ReservedZero is cleared when any of bytes 8 to 19 of a bitmap or up-case entry is non-zero.
    for (size_t b = 8; b < 20; ++b) out.ReservedZero = out.ReservedZero && data[at + b] == 0;
    const uint32_t cluster = static_cast<uint32_t>(ReadLE(data, size, at + 20, 4));
    const uint64_t length = ReadLE(data, size, at + 24, 8);
    if (t == kTypeUpcase && !out.Upcase) {
      out.Upcase = true;
      out.UpcaseCluster = cluster;
      out.UpcaseLength = length;
    } else if (t == kTypeBitmap && !out.Bitmap && (data[at + 1] & 1) == 0) {
      out.Bitmap = true;
      out.BitmapCluster = cluster;
      out.BitmapLength = length;
    }
  }
  return true;
}

std::string VolumeLabel(const uint8_t* data, size_t size, size_t offset) {
  if (data == nullptr || offset > size) return {};
  // The label is one of the root's leading volume entries, wherever it stands among them.
  for (size_t k = 0; k < kMaxRootVolumeEntries && size - offset >= kEntrySize; ++k, offset += kEntrySize) {
    const uint8_t t = data[offset];
    if (t == kTypeLabel) break;
    if (t != kTypeBitmap && t != kTypeUpcase && t != kTypeLabelDeleted && t != kTypeVolumeGuid) return {};
  }
  if (size - offset < kEntrySize || data[offset] != kTypeLabel) return {};
  // Byte 1 is the character count, capped at 11.
  const size_t count = std::min<size_t>(data[offset + 1], 11);
  std::u16string text;
  for (size_t i = 0; i < count; i++) text.push_back(static_cast<char16_t>(ReadLE(data, size, offset + 2 + 2 * i, 2)));
  return TrimText(Utf16ToUtf8(text));
}

}  // namespace exfat
