/*
 * Decodes the on-disk NTFS structures from raw byte buffers: boot sector, file record headers and
 * their update-sequence fixups, attribute headers, data runs, file-name and standard-information
 * values, attribute lists and index roots. Every decoder takes a pointer, the buffer size and an
 * offset, and checks bounds against the size before reading, so it returns false, 0, -1 or an
 * empty result instead of reading past the end. Integer fields go through ReadLE, which yields 0
 * for any read that does not fit. DecodeRuns turns a non-resident attribute into absolute cluster
 * runs, and ClustersNeeded with CapRuns trims runs to a stream's size. Nothing here reads the disk
 * or keeps state between calls.
 */
#include "foundation/text.h"
#include "engine/windows/ntfs_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ntfs {

uint64_t ReadLE(const uint8_t* data, size_t size, size_t offset, size_t length) {
  // The test is written as size - offset < length so that offset + length cannot overflow. Any
  // failed check gives 0, so a caller cannot tell a truncated field from a true zero.
  if (data == nullptr || length == 0 || length > 8 || offset > size || size - offset < length) return 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The common widths straight from memory: every field of every record goes through here.
  switch (length) {
    // On a little-endian host the stored bytes already are the value; memcpy also avoids unaligned
    // loads.
    case 2: { uint16_t v; std::memcpy(&v, data + offset, 2); return v; }
    case 4: { uint32_t v; std::memcpy(&v, data + offset, 4); return v; }
    case 8: { uint64_t v; std::memcpy(&v, data + offset, 8); return v; }
    default: break;
  }
#endif
  uint64_t v = 0;
  // Builds the value from the highest byte down. For example, bytes 34 12 00 with length 3 give
  // 0x00, then 0x12, then 0x1234.
  for (size_t i = length; i-- > 0;) v = (v << 8) | data[offset + i];
  return v;
}

namespace {

// Sign-extends the `bytes`-byte little-endian value at `offset` (1..8 bytes).
int64_t ReadSignedLE(const uint8_t* data, size_t size, size_t offset, size_t bytes) {
  uint64_t v = ReadLE(data, size, offset, bytes);
  // Fills the upper bits when the top bit of the field is set. For example, 2 bytes holding 0xFFFE
  // have bit 15 set and become -2. An 8-byte value needs only the cast.
  if (bytes < 8 && (v >> (bytes * 8 - 1)) & 1) v |= ~uint64_t{0} << (bytes * 8);
  return static_cast<int64_t>(v);
}

}  // namespace

// ---- Boot sector ----

bool IsBootSector(const uint8_t* data, size_t size, size_t start) {
  // Needs 512 bytes from start. Bytes per sector must be a nonzero multiple of 512, and the
  // sectors-per-cluster byte must be 1 or even; an even byte above 128 is later read as an
  // exponent.
  if (data == nullptr || start > size || size - start < 512) return false;
  const uint8_t* s = data + start;
  if (s[510] != 0x55 || s[511] != 0xAA) return false;
  const uint32_t bps = s[11] | (s[12] << 8);
  if (bps == 0 || bps % 512 != 0) return false;
  const uint8_t spc = s[13];
  if (spc == 0 || (spc != 1 && spc % 2 != 0)) return false;
  // Bytes 14 to 20 must all be zero.
  for (int i = 14; i <= 20; ++i)
    if (s[i] != 0) return false;
  return true;
}

bool DecodeBootSector(const uint8_t* data, size_t size, size_t start, BootSector& out) {
  if (!IsBootSector(data, size, start)) return false;
  out.BytesPerSector = static_cast<uint32_t>(ReadLE(data, size, start + 11, 2));
  out.SectorsPerClusterByte = data[start + 13];
  // The total sector count sits at 40, the first MFT cluster at 48 and the clusters-per-record
  // byte at 64.
  out.TotalSectors = ReadLE(data, size, start + 40, 8);
  out.MFTCluster = ReadLE(data, size, start + 48, 8);
  out.ClustersPerRecordByte = data[start + 64];
  return true;
}

int64_t SectorsPerClusterFromByte(uint8_t value) {
  // Up to 128 the byte is the count itself. Above that, 256 - value is a power-of-two exponent:
  // 0xF4 gives a shift of 12, which is 4096 sectors. A shift over 24 gives 0, an unusable size.
  if (value <= 128) return value;
  const int shift = 256 - value;
  return shift > 24 ? 0 : int64_t{1} << shift;
}

int64_t RecordSizeFromByte(uint8_t value, int64_t sectorsPerCluster, int64_t bytesPerSector) {
  if (bytesPerSector <= 0 || sectorsPerCluster <= 0) return 0;
  int64_t r;
  // Below 128 the byte counts clusters per record: 2 with 8 sectors of 512 bytes gives 8192.
  // Otherwise it is an exponent: 0xF6 gives 1 << 10 = 1024.
  if (value < 128) {
    r = int64_t{value} * sectorsPerCluster * bytesPerSector;
  } else {
    const int shift = 256 - value;
    if (shift > 16) return 0;
    r = int64_t{1} << shift;
  }
  if (r % bytesPerSector != 0) r = 1024;
  // The result must be at least one sector and at most 65536 bytes; anything else yields 0.
  if (r <= 0 || r < bytesPerSector || r > 65536) return 0;
  return r;
}

// ---- File records ----

bool IsFileRecordSignature(const uint8_t* data, size_t size, size_t start) {
  if (data == nullptr || start > size || size - start < 4) return false;
  // A record with the BAAD signature is accepted as a file record as well.
  return std::memcmp(data + start, "FILE", 4) == 0 || std::memcmp(data + start, "BAAD", 4) == 0;
}

bool IsIndexRecordSignature(const uint8_t* data, size_t size, size_t start) {
  if (data == nullptr || start > size || size - start < 4) return false;
  return std::memcmp(data + start, "INDX", 4) == 0;
}

// The update sequence array offset is at 4 and its count at 6; the count includes the sequence
// number itself. For example, a 1024-byte record has count 3, so the pieces end at bytes 510 and
// 1022.
bool ApplyRecordFixups(uint8_t* data, size_t size, size_t start, size_t recordSize) {
  if (data == nullptr || start > size || size - start < 8) return false;
  const size_t usaOffset = ReadLE(data, size, start + 4, 2);
  const size_t count = ReadLE(data, size, start + 6, 2);
  if (count < 2) return false;
  const size_t limit = std::min(recordSize, size - start);
  // The whole array must lie inside the record and the buffer.
  if (usaOffset + 2 * count > limit) return false;
  const size_t s = start + usaOffset;
  bool all = true;
  for (size_t i = 1; i < count; ++i) {
    const size_t at = start + 512 * i - 2;
    // A piece past the record or the buffer stops the loop and makes the result false; earlier
    // pieces stay patched.
    if (512 * i > limit) {
      all = false;
      break;
    }
    // Each piece's last two bytes must equal the sequence number before they are replaced by their
    // saved pair. A mismatch makes the result false but the other pieces are still restored.
    if (data[at] == data[s] && data[at + 1] == data[s + 1]) {
      data[at] = data[s + 2 * i];
      data[at + 1] = data[s + 2 * i + 1];
    } else {
      all = false;
    }
  }
  return all;
}

bool DecodeRecordHeader(const uint8_t* data, size_t size, size_t start, RecordHeader& out) {
  // A header needs 48 bytes. The signature check has already ensured start <= size.
  if (!IsFileRecordSignature(data, size, start) || size - start < 48) return false;
  out.FirstAttribute = static_cast<uint16_t>(ReadLE(data, size, start + 20, 2));
  out.Flags = static_cast<uint16_t>(ReadLE(data, size, start + 22, 2));
  // Only the low 6 bytes of the base file reference are read: the record number, without the
  // sequence number.
  out.BaseRecord = ReadLE(data, size, start + 32, 6);
  return true;
}

// ---- Attributes ----

bool Attribute::ValueBounds(size_t& offset, size_t& length) const {
  if (NonResident) return false;
  // The value must lie inside the attribute's Length. The returned offset is absolute in the
  // buffer.
  if (ValueOffset > Length || ValueLength > Length - ValueOffset) return false;
  offset = Pos + ValueOffset;
  length = ValueLength;
  return true;
}

bool DecodeAttribute(const uint8_t* data, size_t size, size_t pos, size_t recordEnd, Attribute& out) {
  const size_t end = std::min(recordEnd, size);
  if (pos > end || end - pos < 16) return false;
  Attribute a;
  a.Pos = pos;
  a.Type = static_cast<uint32_t>(ReadLE(data, size, pos, 4));
  a.Length = static_cast<uint32_t>(ReadLE(data, size, pos + 4, 4));
  // Length must be at least 16 and must not run past the record or buffer end. Walking on by
  // Length therefore always advances.
  if (a.Length < 16 || a.Length > end - pos) return false;
  a.NonResident = data[pos + 8] != 0;
  a.NameLength = data[pos + 9];
  a.NameOffset = static_cast<uint16_t>(ReadLE(data, size, pos + 10, 2));
  a.Flags = static_cast<uint16_t>(ReadLE(data, size, pos + 12, 2));
  if (a.NonResident) {
    // The non-resident header needs 64 bytes for the sizes read below; the resident header needs
    // 24.
    if (a.Length < 64) return false;
    a.FirstVCN = static_cast<int64_t>(ReadLE(data, size, pos + 16, 8));
    a.LastVCN = static_cast<int64_t>(ReadLE(data, size, pos + 24, 8));
    a.RunsOffset = static_cast<uint16_t>(ReadLE(data, size, pos + 32, 2));
    a.CompressionUnit = static_cast<uint16_t>(ReadLE(data, size, pos + 34, 2));
    a.AllocatedSize = static_cast<int64_t>(ReadLE(data, size, pos + 40, 8));
    a.DataSize = static_cast<int64_t>(ReadLE(data, size, pos + 48, 8));
    a.InitializedSize = static_cast<int64_t>(ReadLE(data, size, pos + 56, 8));
  } else {
    if (a.Length < 24) return false;
    a.ValueLength = static_cast<uint32_t>(ReadLE(data, size, pos + 16, 4));
    a.ValueOffset = static_cast<uint16_t>(ReadLE(data, size, pos + 20, 2));
  }
  // out is written only on success.
  out = a;
  return true;
}

std::string Utf16ToUtf8(const uint8_t* data, size_t size, size_t offset, size_t chars) {
  std::string out;
  AppendUtf16AsUtf8(data, size, offset, chars, out);
  return out;
}

void AppendUtf16AsUtf8(const uint8_t* data, size_t size, size_t offset, size_t chars, std::string& out) {
  // chars counts UTF-16 units. Nothing is appended unless all of them fit, and a NUL unit ends the
  // name early.
  if (data == nullptr || offset > size || (size - offset) / 2 < chars) return;
  for (size_t i = 0; i < chars; ++i) {
    uint32_t c = data[offset + 2 * i] | (data[offset + 2 * i + 1] << 8);
    if (c == 0) break;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // A high surrogate followed by a low one becomes one code point. For example, D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < chars) {
      const uint32_t d = data[offset + 2 * i + 2] | (data[offset + 2 * i + 3] << 8);
      if (d >= 0xDC00 && d <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00));
        ++i;
        continue;
      }
    }
    // A lone surrogate becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    AppendUtf8(out, c);
  }
}

std::string AttributeName(const uint8_t* data, size_t size, const Attribute& a) {
  if (a.NameLength == 0) return {};
  if (a.NameOffset > a.Length || (a.Length - a.NameOffset) / 2 < a.NameLength) return {};
  return Utf16ToUtf8(data, size, a.Pos + a.NameOffset, a.NameLength);
}

bool IsMainDataAttribute(const uint8_t* data, size_t size, const Attribute& a) {
  // The same answer as IsMainDataName(AttributeName(...)), without building the name: blank names are
  // made of ASCII blanks only, and "$DATA" is ASCII, so any other character decides at once.
  if (a.NameLength == 0) return true;
  // Name bounds outside the attribute or the buffer count as the main stream, as an empty name
  // does.
  if (a.NameOffset > a.Length || (a.Length - a.NameOffset) / 2 < a.NameLength) return true;
  const size_t offset = a.Pos + a.NameOffset;
  if (data == nullptr || offset > size || (size - offset) / 2 < a.NameLength) return true;
  static constexpr char kData[] = "$DATA";
  bool blank = true, data5 = true;
  size_t n = 0;
  for (; n < a.NameLength; ++n) {
    const uint32_t c = data[offset + 2 * n] | (data[offset + 2 * n + 1] << 8);
    if (c == 0) break;
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') blank = false;
    // data5 stays true only while the characters match "$DATA". The n == 5 test below rejects a
    // prefix such as "$DA", and "$DATAX" fails at n = 5.
    if (n >= 5 || c != static_cast<uint8_t>(kData[n])) data5 = false;
    if (!blank && !data5) return false;
  }
  return blank || (data5 && n == 5);
}

bool IsMainDataName(const std::string& name) {
  if (name.find_first_not_of(" \t\r\n") == std::string::npos) return true;
  return name == "$DATA";
}

// ---- Data runs ----

bool DecodeRuns(const uint8_t* data, size_t size, const Attribute& a, int64_t clusterCount, std::vector<Run>& runs) {
  runs.clear();
  // LastVCN may be FirstVCN - 1. Then nothing is left to cover, and the result is true with no
  // runs.
  if (!a.NonResident || a.FirstVCN < 0 || a.LastVCN < a.FirstVCN - 1) return false;
  int64_t toCover = a.LastVCN - a.FirstVCN;
  if (toCover < INT64_MAX) ++toCover;
  const size_t end = std::min(a.Pos + a.Length, size);
  size_t p = a.Pos + a.RunsOffset;
  int64_t lcn = 0;
  while (toCover > 0) {
    if (p >= end) return false;
    const uint8_t h = data[p];
    // A zero header byte ends the list, and this returns true even if fewer clusters than the VCN
    // range were covered.
    if (h == 0) return true;
    const size_t lenBytes = h & 0x0F;
    const size_t offBytes = h >> 4;
    // The low nibble is the number of length bytes and the high nibble the number of offset bytes.
    // For example, header 0x31 means 1 length byte and 3 offset bytes.
    if (lenBytes == 0 || lenBytes > 8 || offBytes > 8) return false;
    if (end - p - 1 < lenBytes + offBytes) return false;
    const int64_t length = ReadSignedLE(data, size, p + 1, lenBytes);
    if (length <= 0) return false;
    Run r;
    // A run is trimmed so the total never exceeds LastVCN - FirstVCN + 1.
    r.Length = std::min(length, toCover);
    if (offBytes == 0) {
      // A run without offset bytes is sparse and gets Lcn -1; it leaves lcn unchanged for the next
      // delta.
      r.Lcn = -1;
    } else {
      // The offset is a signed delta from the previous run's LCN. For example, 0x1000 followed by
      // -0x200 gives 0xE00.
      const int64_t delta = ReadSignedLE(data, size, p + 1 + lenBytes, offBytes);
      // Overflow-safe: both stay far inside 64 bits once checked against the volume.
      if ((delta > 0 && lcn > INT64_MAX - delta) || (delta < 0 && lcn < INT64_MIN - delta)) return false;
      lcn += delta;
      if (lcn < 0) return false;
      // With a known cluster count, each run must lie wholly inside the volume.
      if (clusterCount > 0 && (lcn >= clusterCount || r.Length > clusterCount - lcn)) return false;
      r.Lcn = lcn;
    }
    runs.push_back(r);
    toCover -= r.Length;
    p += 1 + lenBytes + offBytes;
  }
  return true;
}

int64_t RunClusters(const std::vector<Run>& runs) {
  int64_t n = 0;
  // Sparse runs count too.
  for (const Run& r : runs) n += r.Length;
  return n;
}

// ---- Attribute values ----

bool DecodeFileName(const uint8_t* data, size_t size, size_t value, size_t valueLength, FileNameValue& out,
                    bool decodeName) {
  // The fixed part is 66 bytes: the character count is at 64 and the namespace at 65.
  if (valueLength < 66 || value > size || size - value < 66) return false;
  const size_t chars = data[value + 64];
  if (66 + 2 * chars > valueLength || size - value - 66 < 2 * chars) return false;
  out.Parent = ReadLE(data, size, value, 6);
  out.Created = ReadLE(data, size, value + 8, 8);
  out.AllocatedSize = static_cast<int64_t>(ReadLE(data, size, value + 40, 8));
  out.DataSize = static_cast<int64_t>(ReadLE(data, size, value + 48, 8));
  out.Namespace = data[value + 65];
  out.NameOffset = value + 66;
  out.NameChars = chars;
  out.Name.clear();
  // Without decodeName, Name stays empty, but NameOffset and NameChars still locate the name.
  if (decodeName) AppendUtf16AsUtf8(data, size, value + 66, chars, out.Name);
  return true;
}

// Higher means preferred: Win32 (1) 4, Win32 and DOS (3) 3, POSIX (0) 2, DOS (2) 1, anything else
// 0.
int NamespacePriority(uint8_t ns) {
  switch (ns) {
    case 1: return 4;
    case 3: return 3;
    case 0: return 2;
    case 2: return 1;
    default: return 0;
  }
}

bool DecodeStandardInformation(const uint8_t* data, size_t size, size_t value, size_t valueLength,
                               StandardInformation& out) {
  // Four 8-byte times and a 4-byte flags field need 36 bytes.
  if (valueLength < 36 || value > size || size - value < 36) return false;
  out.Created = ReadLE(data, size, value, 8);
  out.Modified = ReadLE(data, size, value + 8, 8);
  out.MFTChanged = ReadLE(data, size, value + 16, 8);
  out.Accessed = ReadLE(data, size, value + 24, 8);
  out.Flags = static_cast<uint32_t>(ReadLE(data, size, value + 32, 4));
  return true;
}

// A FILETIME counts 100 ns units since 1601, and 864000000000 of them make a day. A value of
// exactly 109205 days gives 0. A zero FILETIME also returns 0.
double FileTimeToDateTimeUTC(uint64_t fileTime) {
  if (fileTime == 0) return 0;
  // 1601-01-01 is 109205 days before 1899-12-30.
  return static_cast<double>(fileTime) / 864000000000.0 - 109205.0;
}

std::vector<AttributeListEntry> DecodeAttributeList(const uint8_t* data, size_t size, size_t offset, size_t length,
                                                    int maxEntries) {
  std::vector<AttributeListEntry> out;
  if (data == nullptr || offset > size) return out;
  const size_t end = offset + std::min(length, size - offset);
  size_t p = offset;
  // Reading stops at maxEntries, at fewer than 26 bytes left, or at an entry whose length is under
  // 26 or runs past the end.
  for (int n = 0; n < maxEntries && p + 26 <= end; ++n) {
    AttributeListEntry e;
    e.Type = static_cast<uint32_t>(ReadLE(data, size, p, 4));
    e.Length = static_cast<uint16_t>(ReadLE(data, size, p + 4, 2));
    if (e.Length < 26 || e.Length > end - p) break;
    e.FirstVCN = static_cast<int64_t>(ReadLE(data, size, p + 8, 8));
    e.Record = ReadLE(data, size, p + 16, 6);
    out.push_back(e);
    p += e.Length;
  }
  return out;
}

// ---- Index root ----

int64_t FolderNumberFromIndexRoot(const uint8_t* data, size_t size, size_t value, size_t valueLength,
                                  int64_t maxRecord) {
  if (valueLength < 32 || value > size || size - value < 32) return -1;
  const size_t h = value + 16;
  const size_t valueEnd = value + std::min(valueLength, size - value);
  // The node header follows the 16-byte root header. The first-entry offset and the entries' total
  // size count from the node header.
  const size_t first = h + ReadLE(data, size, h, 4);
  const size_t end = std::min(valueEnd, h + static_cast<size_t>(ReadLE(data, size, h + 4, 4)));
  size_t e = first;
  // Flags above 3 on the first entry reject the whole root.
  if (e + 16 > end || ReadLE(data, size, e + 12, 4) > 3) return -1;
  for (int n = 0; n < kMaxAttributes && e + 16 <= end; ++n) {
    const size_t entryLength = ReadLE(data, size, e + 8, 2);
    const size_t keyLength = ReadLE(data, size, e + 10, 2);
    const size_t key = e + 16;
    if (keyLength >= 66 && key + keyLength <= end) {
      const size_t chars = data[key + 64];
      // DOS-namespace keys and empty names are skipped. A NUL inside a name rejects the root. The
      // key's parent field names the folder holding the index.
      if (chars > 0 && data[key + 65] != 2) {
        if (66 + 2 * chars > keyLength) return -1;
        for (size_t i = 0; i < chars; ++i)
          if (ReadLE(data, size, key + 66 + 2 * i, 2) == 0) return -1;
        const int64_t parent = static_cast<int64_t>(ReadLE(data, size, key, 6));
        // A parent outside 1 to maxRecord - 1 moves the search on to the next entry.
        if (parent > 0 && parent < maxRecord) return parent;
      }
    }
    // A zero or overflowing entry length ends the search with -1.
    if (entryLength == 0 || entryLength > end - e) return -1;
    e += entryLength;
  }
  return -1;
}

int64_t ClustersNeeded(int64_t size, int64_t clusterBytes, int64_t unitClusters) {
  if (size <= 0 || clusterBytes <= 0) return 0;
  // Rounds up to whole clusters, then to whole compression units. For example, 5000 bytes with
  // 4096-byte clusters give 2, or 16 with a 16-cluster unit.
  int64_t clusters = size / clusterBytes + (size % clusterBytes != 0 ? 1 : 0);
  if (unitClusters > 1 && clusters % unitClusters != 0) clusters += unitClusters - clusters % unitClusters;
  return clusters;
}

void CapRuns(std::vector<Run>& runs, int64_t clusters) {
  int64_t left = clusters;
  size_t keep = 0;
  // Keeps runs until the clusters are covered and shortens the last one. For example, runs 10, 10,
  // 10 capped at 15 become 10, 5.
  for (; keep < runs.size() && left > 0; ++keep) {
    if (runs[keep].Length > left) runs[keep].Length = left;
    left -= runs[keep].Length;
  }
  runs.resize(keep);
}

}  // namespace ntfs
