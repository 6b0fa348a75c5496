/*
 * Reads a disk's partition layout through a Source (sector size, sector count and read, clock,
 * pump and file-system checks) and turns it into a list of Volume records. GetVolumes first asks
 * DetectPartitionStyle, which looks at the first 16 sectors and picks APM, IPStor, GPT or MBR in
 * that order, then hands off to the matching reader. Every reader goes through ReadInto, whose
 * size cap and zero-filled buffer mean a short or failed read yields zero fields instead of stray
 * bytes. The public readers catch all exceptions and return what they have gathered so far.
 */
#include "engine/volumes/partition_tables.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <utility>

namespace ptable {
namespace {

// The biggest single read a table step may ask for. The largest legal request (a GPT entry array of as
// many sectors as a sector has bytes) stays far below it for every real sector size.
constexpr uint64_t kMaxReadBytes = 64ull << 20;
// Entries of one GPT entry array that are examined at most. Real tables hold 128; the bound keeps
// a header with tiny overlapping entries from producing millions of volumes.
constexpr uint32_t kMaxGPTEntries = 16384;

// Little-endian read of `len` bytes; any range not wholly inside the buffer yields 0, e.g. bytes
// 34 12 read as 0x1234.
uint64_t Le(const std::vector<uint8_t>& b, uint64_t off, unsigned len) {
  if (off > b.size() || len > b.size() - off) return 0;
  uint64_t v = 0;
  for (unsigned i = 0; i < len; ++i) v |= static_cast<uint64_t>(b[off + i]) << (8 * i);
  return v;
}

// Big-endian counterpart of Le, used by the APM fields; out-of-range reads also give 0.
uint64_t Be(const std::vector<uint8_t>& b, uint64_t off, unsigned len) {
  if (off > b.size() || len > b.size() - off) return 0;
  uint64_t v = 0;
  for (unsigned i = 0; i < len; ++i) v = (v << 8) | b[off + i];
  return v;
}

bool BytesEqual(const std::vector<uint8_t>& b, uint64_t off, std::string_view text) {
  if (off > b.size() || text.size() > b.size() - off) return false;
  return std::memcmp(b.data() + off, text.data(), text.size()) == 0;
}

// Reads `count` sectors into a zero-filled buffer of at least `minBytes`. Returns the bytes read; a
// refused size or a failed read gives 0 (the buffer then holds zeros).
uint32_t ReadInto(const Source& src, uint64_t sector, uint64_t count, std::vector<uint8_t>& buf,
                  uint64_t minBytes = 0) {
  // Cleared first so that every early return leaves an empty buffer, which callers treat like a
  // failed read.
  buf.clear();
  const uint64_t bps = src.bytesPerSector;
  // The division keeps count * bps from overflowing before it is compared with the cap.
  if (bps == 0 || count == 0 || count > kMaxReadBytes / bps) return 0;
  const uint64_t bytes = std::max(count * bps, minBytes);
  if (bytes > kMaxReadBytes) return 0;
  try {
    buf.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    buf.clear();
    return 0;
  }
  // Without a read callback the zero-filled buffer stays allocated, but 0 is returned.
  if (!src.read) return 0;
  uint32_t got = src.read(sector, count, buf.data());
  return got;
}

int64_t NowMs(const Source& src) {
  // An injected clock takes precedence, so the GPT scan's time budget can be driven from outside.
  if (src.nowMs) return src.nowMs();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A start beyond the disk's end; an unknown (negative) size counts as exceeded.
bool BeyondEnd(const Source& src, uint64_t sector) {
  return src.sectorsCount < 0 || sector > static_cast<uint64_t>(src.sectorsCount);
}

// Every byte at or below the space character counts as blank, control characters included.
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[i]) != Lower(prefix[i])) return false;
  return true;
}

MBREntry ParseMBREntry(const std::vector<uint8_t>& b, uint64_t off) {
  MBREntry e;
  e.BootIndicator = static_cast<uint8_t>(Le(b, off + 0, 1));
  e.StartingHead = static_cast<uint8_t>(Le(b, off + 1, 1));
  e.StartingCylAndSect = static_cast<uint16_t>(Le(b, off + 2, 2));
  e.SystemIndicator = static_cast<uint8_t>(Le(b, off + 4, 1));
  e.EndingHead = static_cast<uint8_t>(Le(b, off + 5, 1));
  e.EndingCylAndSect = static_cast<uint16_t>(Le(b, off + 6, 2));
  e.StartingSector = static_cast<uint32_t>(Le(b, off + 8, 4));
  e.NumberOfSects = static_cast<uint32_t>(Le(b, off + 12, 4));
  return e;
}

GPTEntry ParseGPTEntry(const std::vector<uint8_t>& b, uint64_t off) {
  GPTEntry e;
  // Copies 128 bytes from `off` without a bounds check, so the caller must make sure off + 128
  // fits in the buffer.
  std::memcpy(e.PartitionType, b.data() + off, 16);
  std::memcpy(e.PartitionId, b.data() + off + 16, 16);
  e.StartingLBA = Le(b, off + 32, 8);
  e.EndingLBA = Le(b, off + 40, 8);
  e.Attributes = Le(b, off + 48, 8);
  std::memcpy(e.Name, b.data() + off + 56, 72);
  return e;
}

// ---- MBR and the chain of extended boot records ----

bool IsPartitionTableSector(const Source& src, const std::vector<uint8_t>& sector) {
  // Needs the two signature bytes at offsets 510 and 511, and the sector must not be claimed by
  // the source's file-system check.
  if (sector.size() < 512 || sector[510] != 0x55 || sector[511] != 0xAA) return false;
  return !(src.isFileSystemSector && src.isFileSystemSector(sector));
}

bool SameExtent(const Volume& a, const Volume& b) {
  return a.StartingSector == b.StartingSector && a.SectorCount == b.SectorCount;
}

void AddMBRVolume(const Source& src, const std::vector<uint8_t>& table, Volume v, std::vector<Volume>& out) {
  // A start past the end, or any start on a disk of unknown size, is kept only when the table
  // sector passes IsPartitionTableSector; volumes with the same start and size as a listed one are
  // dropped.
  if (BeyondEnd(src, v.StartingSector) && !IsPartitionTableSector(src, table)) return;
  for (const Volume& listed : out)
    if (SameExtent(listed, v)) return;
  out.push_back(std::move(v));
}

// Walks one table sector and the extended tables it points to. Every table sector is read at most once
// per disk, and at most kMaxExtendedTables are read, so an EBR chain that loops or fans out ends.
void WalkMBR(const Source& src, uint32_t tableSector, uint32_t extendedBase, std::set<uint32_t>& visited,
             std::vector<Volume>& out) {
  // The visited set serves both as a loop guard and as the counter for the kMaxExtendedTables
  // limit.
  if (visited.size() >= kMaxExtendedTables || !visited.insert(tableSector).second) return;
  std::vector<uint8_t> table;
  if (ReadInto(src, tableSector, 1, table) == 0) return;
  for (int i = 0; i < 4; ++i) {
    const MBREntry e = ParseMBREntry(table, 446 + 16 * i);
    if (e.SystemIndicator == 0) continue;
    // Entries of type 0x05 or 0x0F are followed as further tables rather than listed. The first
    // level's start becomes the base for all deeper links; for example an extended partition at
    // 2048 whose link entry says 1000 leads to the table at 3048.
    if (e.SystemIndicator == 0x05 || e.SystemIndicator == 0x0F) {
      if (extendedBase == 0)
        WalkMBR(src, e.StartingSector, e.StartingSector, visited, out);
      else
        WalkMBR(src, static_cast<uint32_t>(extendedBase + e.StartingSector), extendedBase, visited, out);
      continue;
    }
    Volume v;
    // Logical volumes count from their own table sector, so an entry start of 63 in the table at
    // 3048 gives sector 3111.
    v.StartingSector = static_cast<uint32_t>(tableSector + e.StartingSector);
    v.SectorCount = e.NumberOfSects;
    v.MBRRelativeSector = tableSector;
    v.MBR = e;
    v.PartitionType = static_cast<uint16_t>((e.BootIndicator == 0x80 ? kBoot : 0) |
                                            (tableSector == 0 ? kPrimary : kLogical));
    AddMBRVolume(src, table, std::move(v), out);
  }
}

// ---- GPT ----

struct GPTHeader {
  uint32_t headerSize = 0;
  uint32_t reserved = 0;
  uint64_t myLBA = 0;
  uint64_t alternateLBA = 0;
  uint64_t entryArrayLBA = 0;
  uint32_t entryCount = 0;
  uint32_t entrySize = 0;
};

bool ReadGPTHeader(const Source& src, uint64_t sector, GPTHeader& h) {
  std::vector<uint8_t> b;
  if (ReadInto(src, sector, 1, b) == 0) return false;
  // Every field read below ends by byte 88, so cutting the buffer to 92 bytes leaves them
  // unchanged.
  b.resize(std::min<size_t>(b.size(), 92));
  h.headerSize = static_cast<uint32_t>(Le(b, 12, 4));
  h.reserved = static_cast<uint32_t>(Le(b, 20, 4));
  h.myLBA = Le(b, 24, 8);
  h.alternateLBA = Le(b, 32, 8);
  h.entryArrayLBA = Le(b, 72, 8);
  h.entryCount = static_cast<uint32_t>(Le(b, 80, 4));
  h.entrySize = static_cast<uint32_t>(Le(b, 84, 4));
  if (h.headerSize < 1 || h.headerSize > 4096 || h.entryArrayLBA == 0 || h.entryCount == 0 ||
      h.entrySize < 1 || h.entrySize > 4096)
    return false;
  // A header size other than 92 passes only if the reserved field is 0, the disk size is known and
  // the entry array starts inside the disk.
  if (h.headerSize != 92) {
    if (h.reserved != 0 || src.sectorsCount < 0) return false;
    if (h.entryArrayLBA > static_cast<uint64_t>(src.sectorsCount)) return false;
  }
  return true;
}

std::vector<GPTEntry> ReadGPTEntryArray(const Source& src, const GPTHeader& h, uint64_t sector,
                                        uint64_t sectors) {
  std::vector<GPTEntry> kept;
  std::vector<uint8_t> b;
  if (ReadInto(src, sector, sectors, b) == 0) return kept;
  const uint32_t count = std::min(h.entryCount, kMaxGPTEntries);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t off = static_cast<uint64_t>(i) * h.entrySize;
    // This check is what guarantees ParseGPTEntry's 128-byte copy stays inside the buffer.
    if (off + 128 > b.size()) break;
    GPTEntry e = ParseGPTEntry(b, off);
    // The walk stops at the first entry starting past the disk end, so later entries are not
    // examined.
    if (BeyondEnd(src, e.StartingLBA)) break;
    if (e.StartingLBA > 0 && e.EndingLBA > 0) kept.push_back(e);
  }
  return kept;
}

std::vector<GPTEntry> ReadGPTEntries(const Source& src, const GPTHeader& h) {
  const uint64_t p = src.bytesPerSector;
  if (p == 0) return {};
  // With 128 entries of 128 bytes and 512-byte sectors this gives 16384 bytes, so n = 32.
  const uint32_t arrayBytes = h.entryCount * h.entrySize;  // 32-bit product, as the table stores it
  const uint64_t n = (static_cast<uint64_t>(arrayBytes) + p - 1) / p;
  // The array may take at most as many sectors as a sector has bytes, which keeps the read within
  // kMaxReadBytes.
  if (n < 1 || n > p) return {};
  std::vector<GPTEntry> entries = ReadGPTEntryArray(src, h, h.entryArrayLBA, n);
  // If the stated array gives nothing, the sector after the header is tried next, then the sector
  // after the alternate header.
  if (entries.empty() && h.entryArrayLBA != h.myLBA + 1)
    entries = ReadGPTEntryArray(src, h, h.myLBA + 1, n);
  if (entries.empty() && h.entryArrayLBA != h.alternateLBA + 1)
    entries = ReadGPTEntryArray(src, h, h.alternateLBA + 1, n);
  return entries;
}

bool HasNegativeValues(const std::vector<Volume>& list) {
  // A value with its top bit set reads as negative here; one such volume makes the caller discard
  // the whole list.
  for (const Volume& v : list)
    if (static_cast<int64_t>(v.StartingSector) < 0 || static_cast<int64_t>(v.SectorCount) < 0) return true;
  return false;
}

}  // namespace

// ---- public ----

std::string GuidToRegistryText(const uint8_t* g) {
  char text[40];
  // The first three groups are stored little-endian and the last eight bytes in order, so bytes 28
  // 73 2A C1 … give a text starting {C12A7328-.
  const uint32_t d1 = g[0] | (g[1] << 8) | (g[2] << 16) | (static_cast<uint32_t>(g[3]) << 24);
  const unsigned d2 = g[4] | (g[5] << 8);
  const unsigned d3 = g[6] | (g[7] << 8);
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", d1, d2, d3, g[8], g[9],
                g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

uint16_t PartitionTypeOfGUID(const uint8_t* guid) {
  static const std::pair<const char*, uint16_t> kTypes[] = {
      {"{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}", kEFI},
      {"{E3C9E316-0B5C-4DB8-817D-F92DF00215AE}", kReserved},
      {"{5808C8AA-7E8F-42E0-85D2-E1E90434CFB3}", kLdmMetadata},
      {"{AF9B60A0-1431-4F62-BC68-3311714A69AD}", kPrimary | kLdmData},
      {"{DE94BBA4-06D1-4D40-A16A-BFD50179D6AC}", kRecovery},
      {"{52414944-0000-11AA-AA11-00306543ECAC}", kPrimary | kAppleRaid},
      {"{52414944-5F4F-11AA-AA11-00306543ECAC}", kPrimary | kAppleRaid},
  };
  const std::string text = GuidToRegistryText(guid);
  for (const auto& [name, type] : kTypes)
    if (text == name) return type;
  // Any type not in the table counts as a plain primary partition.
  return kPrimary;
}

uint16_t PartitionTypeOfAPM(std::string_view typeText) {
  // Trimmed and upper-cased so padding and case do not matter; an unknown type gives no flags.
  std::string t(TrimView(typeText));
  for (char& c : t) c = Upper(c);
  if (t == "APPLE_BOOT") return kBoot;
  if (t == "APPLE_BOOT_RAID") return kBoot | kAppleRaid;
  if (t == "APPLE_RAID") return kAppleRaid;
  return 0;
}

StyleInfo DetectPartitionStyle(const Source& src) {
  StyleInfo info;
  std::vector<uint8_t> b;
  try {
    if (ReadInto(src, 0, 16, b) == 0) return info;
    if (Be(b, 0, 2) == 0x4552) {
      // The block size comes from bytes 2 and 3, with 512 as the minimum; if the entry lies past
      // the 16 sectors read, Be gives 0 and the APM test fails.
      const uint32_t bs = std::max<uint32_t>(static_cast<uint32_t>(Be(b, 2, 2)), 512);
      info.apmBlockSize = bs;
      if (Be(b, bs, 2) == 0x504D || BytesEqual(b, bs + 48, "Apple")) {
        info.apmEntryCount = std::min<uint32_t>(static_cast<uint32_t>(Be(b, bs + 4, 4)), kMaxAPMEntries);
        info.style = Style::APM;
        return info;
      }
    }
    if (b.size() >= 528) {
      std::string_view marker(reinterpret_cast<const char*>(b.data() + 512), 16);
      marker = marker.substr(0, marker.find('\0'));
      marker = TrimView(marker);
      // After trimming the marker must still be 16 characters long, so it has to match the
      // 16-character prefix exactly, in any case.
      if (marker.size() == 16 && StartsWithNoCase(marker, "<IPStorPartition")) {
        info.style = Style::IPStor;
        return info;
      }
    }
    const MBREntry first = ParseMBREntry(b, 446);
    // A first entry of type 0xEE, the GPT protective entry, marks a GPT disk whose header sector
    // is that entry's start.
    if (first.SystemIndicator == 0xEE) {
      info.style = Style::GPT;
      info.gptHeaderSector = first.StartingSector;
      return info;
    }
    for (int i = 0; i < 4; ++i) {
      const MBREntry e = ParseMBREntry(b, 446 + 16 * i);
      // Any entry with both a nonzero start and a nonzero size makes the disk MBR; otherwise the
      // default style info is returned.
      if (e.StartingSector > 0 && e.NumberOfSects > 0) {
        info.style = Style::MBR;
        return info;
      }
    }
  } catch (...) {
  }
  return info;
}

void ReadMBRVolumes(const Source& src, std::vector<Volume>& out) {
  std::set<uint32_t> visited;
  try {
    WalkMBR(src, 0, 0, visited, out);
  } catch (...) {
  }
}

bool ReadGPTVolumes(const Source& src, uint64_t headerSector, std::vector<Volume>& out) {
  GPTHeader h;
  if (!ReadGPTHeader(src, headerSector, h)) return false;
  const std::vector<GPTEntry> entries = ReadGPTEntries(src, h);
  // Starts from the extents already listed, so entries that repeat an extent, from this header or
  // an earlier one, are skipped.
  std::set<std::pair<uint64_t, uint64_t>> listed;
  for (const Volume& v : out) listed.emplace(v.StartingSector, v.SectorCount);
  bool added = false;
  for (const GPTEntry& e : entries) {
    if (BeyondEnd(src, e.StartingLBA)) continue;
    Volume v;
    v.StartingSector = e.StartingLBA;
    // The ending LBA is inclusive, so entries 2048 to 4095 give 2048 sectors.
    v.SectorCount = e.EndingLBA - e.StartingLBA + 1;
    if (!listed.emplace(v.StartingSector, v.SectorCount).second) continue;
    v.GPT = e;
    v.PartitionType = PartitionTypeOfGUID(e.PartitionType);
    out.push_back(std::move(v));
    added = true;
  }
  return added;
}

std::vector<Volume> ScanGPT(const Source& src, uint64_t firstHeaderSector) {
  std::vector<Volume> list;
  try {
    const int64_t started = NowMs(src);
    uint64_t sector = firstHeaderSector;
    for (;;) {
      // Header sectors are tried one by one up to kLastScannedGPTSector. The scan stops at the
      // first that yields a list that survives the sanity rule, or once kGPTScanMilliseconds have
      // passed.
      const bool found = ReadGPTVolumes(src, sector, list);
      if (found && !list.empty() && HasNegativeValues(list)) list.clear();
      if (sector >= kLastScannedGPTSector) break;
      ++sector;
      if (src.pump) src.pump();
      // A list cleared as insane does not end the scan, so later sectors still get a chance within
      // the time budget.
      if (NowMs(src) - started > kGPTScanMilliseconds || !list.empty()) break;
    }
    // The backup header at the last sector; what it yields is held to the same sanity rule.
    if (list.empty() && src.sectorsCount > 0) {
      if (ReadGPTVolumes(src, static_cast<uint64_t>(src.sectorsCount) - 1, list) && HasNegativeValues(list))
        list.clear();
    }
  } catch (...) {
  }
  return list;
}

void ReadAPMVolumes(const Source& src, uint32_t blockSize, uint32_t entryCount, std::vector<Volume>& out) {
  try {
    entryCount = std::min(entryCount, kMaxAPMEntries);
    if (entryCount == 0 || src.bytesPerSector == 0) return;
    // Converts APM blocks to sectors: a 2048-byte block on 512-byte sectors gives a ratio of 4, so
    // an entry start of 10 becomes sector 40. A block smaller than a sector falls back to 1.
    const uint64_t ratio = std::max<uint64_t>(blockSize / src.bytesPerSector, 1);
    const uint64_t blocks = static_cast<uint64_t>(entryCount) + 1;
    std::vector<uint8_t> b;
    // One block more than the entry count is read because the entries sit in blocks 1 to
    // entryCount. minBytes makes sure all those blocks lie inside the buffer even when the sectors
    // read cover fewer bytes.
    if (ReadInto(src, 0, ratio * blocks, b, static_cast<uint64_t>(blockSize) * blocks) == 0) return;
    for (uint64_t n = 1; n <= entryCount; ++n) {
      const uint64_t off = n * blockSize;
      if (Be(b, off, 2) != 0x504D && !BytesEqual(b, off + 48, "Apple")) continue;
      Volume v;
      v.StartingSector = Be(b, off + 8, 4) * ratio;
      v.SectorCount = Be(b, off + 12, 4) * ratio;
      std::string_view type;
      // The type name is 32 bytes at offset 48, cut at its first NUL; when it lies outside the
      // buffer the type stays empty and gets no flags.
      if (off + 48 + 32 <= b.size()) {
        type = std::string_view(reinterpret_cast<const char*>(b.data() + off + 48), 32);
        type = type.substr(0, type.find('\0'));
      }
      v.PartitionType = PartitionTypeOfAPM(type);
      out.push_back(std::move(v));
    }
  } catch (...) {
  }
}

std::string GetXmlAttribute(std::string_view line, std::string_view name) {
  // Only the copies are lowered. Lower maps one byte to one byte, so the position found in the
  // lowered copy also holds in the original line.
  std::string lowerLine(line), key(name);
  for (char& c : lowerLine) c = Lower(c);
  for (char& c : key) c = Lower(c);
  key += "=\"";
  const size_t at = lowerLine.find(key);
  if (at == std::string::npos) return {};
  std::string_view rest = TrimView(line.substr(at + key.size()));
  const size_t quote = rest.find('"');
  // The value runs up to the next quote and is trimmed; without a closing quote the rest of the
  // line is taken.
  if (quote != std::string_view::npos && quote > 0) rest = TrimView(rest.substr(0, quote));
  return std::string(rest);
}

std::optional<int64_t> GetXmlInt64Attribute(std::string_view line, std::string_view name) {
  const std::string value = GetXmlAttribute(line, name);
  if (value.empty()) return std::nullopt;
  const char* first = value.data();
  const char* last = value.data() + value.size();
  // An optional leading plus is allowed, and the whole value must parse, so "+2048" gives 2048
  // while "12ab" gives nothing.
  if (*first == '+') ++first;
  int64_t result = 0;
  auto [end, ec] = std::from_chars(first, last, result);
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  return result;
}

void ReadIPStorVolumes(const Source& src, std::vector<Volume>& out) {
  try {
    std::vector<uint8_t> b;
    ReadInto(src, 0, 4, b);
    // The XML text starts 1024 bytes in, so a read that yields no more than that gives no volumes.
    if (b.size() <= 1024) return;
    std::string_view text(reinterpret_cast<const char*>(b.data() + 1024), b.size() - 1024);
    text = text.substr(0, text.find('\0'));
    size_t pos = 0;
    while (pos <= text.size()) {
      size_t end = text.find_first_of("\r\n", pos);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = text.substr(pos, end - pos);
      // Lines are split at each CR or LF, so a CRLF pair just adds an empty line, which is
      // skipped.
      pos = end + 1;
      if (!StartsWithNoCase(line, "<DynamicDiskSegment")) continue;
      const auto first = GetXmlInt64Attribute(line, "firstSector");
      const auto last = GetXmlInt64Attribute(line, "lastSector");
      if (!first || !last) continue;
      // The size is last minus first, so first 2048 and last 4096 give 2048 sectors; segments with
      // a last at or before the first are dropped.
      if (static_cast<uint64_t>(*last) <= static_cast<uint64_t>(*first)) continue;
      Volume v;
      v.StartingSector = static_cast<uint64_t>(*first);
      v.SectorCount = static_cast<uint64_t>(*last) - static_cast<uint64_t>(*first);
      v.Caption = GetXmlAttribute(line, "deviceName");
      out.push_back(std::move(v));
    }
  } catch (...) {
  }
}

std::vector<Volume> GetVolumes(const Source& src) {
  std::vector<Volume> out;
  const StyleInfo style = DetectPartitionStyle(src);
  switch (style.style) {
    case Style::MBR:
      ReadMBRVolumes(src, out);
      return out;
    case Style::APM:
      ReadAPMVolumes(src, style.apmBlockSize, style.apmEntryCount, out);
      return out;
    case Style::IPStor:
      ReadIPStorVolumes(src, out);
      return out;
    case Style::GPT:
    // The Raw style is scanned for a GPT too, starting at whatever header sector the style info
    // holds.
    case Style::Raw:
      return ScanGPT(src, style.gptHeaderSector);
  }
  return out;
}

}  // namespace ptable
