/*
 * Decodes XFS on-disk structures from raw byte buffers: the superblock and its sanity checks,
 * block and inode number mapping, inode cores, packed extents, extent B-tree headers and pointers,
 * directory entries in short form and in blocks (freed ones included), and log record and
 * operation headers. Most readers take a pointer, a size and an offset, and return false or stop
 * early rather than read past the size, so callers can pass whatever bytes they got. Superblock
 * and directory fields are read big-endian, while inode and log-item fields take a littleEndian
 * flag. FillInfo turns a superblock into TXFSInfo, whose shift widths BlockToLinear and
 * InodePosition then use.
 */
#include "engine/unix/xfs_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/datetime.h"
#include "engine/core/sectors.h"
#include "foundation/text.h"

namespace xfs {

namespace {

// The final argument picks the byte order (Ordered passes 1 for little-endian), so 0 here always
// reads big-endian.
uint64_t BE(const uint8_t* data, size_t size, int64_t offset, int length) {
  return ReadIntFromBuffer(data, size, offset, length, 0);
}
uint64_t Ordered(const uint8_t* data, size_t size, int64_t offset, int length, bool littleEndian) {
  return ReadIntFromBuffer(data, size, offset, length, littleEndian ? 1 : 0);
}

// Zero is excluded explicitly, since 0 & (0 - 1) is also 0.
bool IsPow2(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The smallest k with 2^k >= v (0 for v <= 1).
int CeilLog2(uint64_t v) {
  // Example: v = 5 steps k through 0, 1, 2 and stops at 3 (8 >= 5), while v = 4 gives 2. The k <
  // 64 bound stops the loop before a shift by 64, so any v above 2^63 gives 64.
  int k = 0;
  while (k < 64 && (uint64_t{1} << k) < v) ++k;
  return k;
}

// Widths of 64 or more are special-cased because shifting a 64-bit value by 64 is undefined:
// LowBits keeps the whole value and HighPart gives 0.
uint64_t LowBits(uint64_t v, int bits) { return bits >= 64 ? v : (v & ((uint64_t{1} << bits) - 1)); }
uint64_t HighPart(uint64_t v, int bits) { return bits >= 64 ? 0 : (v >> bits); }

// Strict check: rejects stray continuation bytes, lead bytes above F7, sequences cut off by n,
// overlong forms, surrogates and code points above 0x10FFFF. Example: C0 80 decodes to 0 with two
// bytes, so it is overlong and rejected.
bool IsValidUtf8(const uint8_t* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    const uint8_t c = s[i];
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// A name of `length` bytes: cut at its first NUL (`cut` tells), empty when the bytes are not UTF-8,
// trimmed of spaces and control characters.
std::string DecodeName(const uint8_t* s, size_t length, bool& cut) {
  // memchr searches only the given length, so a name with no NUL uses all its bytes.
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(s, 0, length));
  cut = nul != nullptr;
  const size_t n = cut ? static_cast<size_t>(nul - s) : length;
  // An invalid name comes back empty, and both entry readers drop entries with empty names.
  if (!IsValidUtf8(s, n)) return {};
  return BytesToStr(TTextEncoding::teUTF8, s, n);
}

TDateTime DecodeTime(const uint8_t* data, size_t size, int64_t offset, bool bigTime, bool littleEndian) {
  if (bigTime) {
    // Nanoseconds since the earliest 32-bit time, 1901-12-13 20:45:52 UTC.
    const uint64_t v = Ordered(data, size, offset, 8, littleEndian);
    if (v == 0) return 0;
    // Subtracting 2^31 seconds moves the unsigned count onto Unix time. Example: v = 2147483648 ×
    // 10^9 + 500000000 gives 0 seconds and 500 ms, so Unix time 0.5. A zero field returns 0 and is
    // not converted.
    const double seconds = static_cast<double>(v / 1000000000ULL) - 2147483648.0;
    const double ms = std::round(static_cast<double>(v % 1000000000ULL) / 1e6);
    return UnixToDateTime(seconds + ms / 1000.0);
  }
  // The legacy form is signed 32-bit seconds followed by 32-bit nanoseconds, so the cast makes
  // times before the Unix epoch negative. The nanoseconds are rounded to milliseconds: 1499999
  // gives 1.
  const int32_t seconds = static_cast<int32_t>(Ordered(data, size, offset, 4, littleEndian));
  if (seconds == 0) return 0;
  const double ms = std::round(static_cast<double>(Ordered(data, size, offset + 4, 4, littleEndian)) / 1e6);
  return UnixToDateTime(static_cast<double>(seconds) + ms / 1000.0);
}

}  // namespace

// ---- Superblock -------------------------------------------------------------------------------------------

bool ReadSuperblock(const uint8_t* data, size_t size, int64_t start, Superblock& sb) {
  // The fields read go up to byte 264 (the second UUID at 248..263), so that many bytes must
  // follow start.
  if (data == nullptr || start < 0 || static_cast<uint64_t>(start) + 264 > size) return false;
  const uint8_t* p = data + start;
  const size_t n = 264;
  // The magic is checked before sb is reset, so a failed read leaves the caller's sb unchanged.
  if (BE(p, n, 0, 4) != kSuperblockMagic) return false;
  sb = Superblock();
  sb.BlockSize = static_cast<uint32_t>(BE(p, n, 4, 4));
  sb.DataBlocks = BE(p, n, 8, 8);
  std::memcpy(sb.UUID.data(), p + 32, 16);
  sb.LogStart = BE(p, n, 48, 8);
  sb.RootInode = BE(p, n, 56, 8);
  sb.AGBlocks = static_cast<uint32_t>(BE(p, n, 84, 4));
  sb.AGCount = static_cast<uint32_t>(BE(p, n, 88, 4));
  sb.LogBlocks = static_cast<uint32_t>(BE(p, n, 96, 4));
  sb.VersionNum = static_cast<uint16_t>(BE(p, n, 100, 2));
  sb.SectorSize = static_cast<uint16_t>(BE(p, n, 102, 2));
  sb.InodeSize = static_cast<uint16_t>(BE(p, n, 104, 2));
  sb.InodesPerBlock = static_cast<uint16_t>(BE(p, n, 106, 2));
  sb.Name = BytesToStr(TTextEncoding::teUTF8, p + 108, 12);
  sb.BlockLog = p[120];
  sb.InodesPerBlockLog = p[123];
  sb.AGBlockLog = p[124];
  sb.InodeCount = BE(p, n, 128, 8);
  sb.FreeBlocks = BE(p, n, 144, 8);
  sb.DirBlockLog = p[192];
  sb.Features2 = static_cast<uint32_t>(BE(p, n, 200, 4));
  sb.BadFeatures2 = static_cast<uint32_t>(BE(p, n, 204, 4));
  sb.FeaturesIncompat = static_cast<uint32_t>(BE(p, n, 216, 4));
  std::memcpy(sb.MetaUUID.data(), p + 248, 16);
  return true;
}

bool IsSaneSuperblock(const Superblock& sb) {
  // Each test ties one field to another, so bytes that merely carry the magic seldom pass all of
  // them.
  if (!IsPow2(sb.BlockSize) || sb.BlockSize < kMinBlockSize || sb.BlockSize > kMaxBlockSize) return false;
  if (sb.DirBlockLog > 7 || (uint64_t{sb.BlockSize} << sb.DirBlockLog) > kMaxDirBlockSize) return false;
  if (!IsPow2(sb.InodeSize) || sb.InodeSize < kMinInodeSize || sb.InodeSize > kMaxInodeSize ||
      sb.InodeSize > sb.BlockSize)
    return false;
  // Example: block 4096 and inode 512 need InodesPerBlock 8 and InodesPerBlockLog 3.
  if (sb.InodesPerBlock != sb.BlockSize / sb.InodeSize || CeilLog2(sb.InodesPerBlock) != sb.InodesPerBlockLog)
    return false;
  if (sb.AGBlocks == 0 || sb.AGCount == 0 || sb.AGBlockLog == 0 || CeilLog2(sb.AGBlocks) != sb.AGBlockLog)
    return false;
  // The groups cover the data blocks; only the last one may be short.
  const uint64_t full = uint64_t{sb.AGBlocks} * sb.AGCount;
  // Example: AGBlocks 1000 and AGCount 4 give full = 4000, so DataBlocks must lie in 3001..4000.
  // AGCount is at least 1 here, so full - AGBlocks cannot wrap.
  if (sb.DataBlocks == 0 || sb.DataBlocks > full || sb.DataBlocks <= full - sb.AGBlocks) return false;
  // The inode number holds the group above these two bit counts together, so their sum must leave
  // room in 64 bits.
  return sb.AGBlockLog + sb.InodesPerBlockLog < 64;
}

bool IsSuperblock(const uint8_t* data, size_t size, int64_t start) {
  Superblock sb;
  return ReadSuperblock(data, size, start, sb) && IsSaneSuperblock(sb);
}

void FillInfo(const Superblock& sb, TXFSInfo& info) {
  // Only the low four bits count as the version; 5 and above selects the feature fields read
  // below.
  info.Version = static_cast<uint8_t>(sb.VersionNum & 0x0F);
  info.TotalBlockCount = static_cast<int64_t>(sb.DataBlocks);
  info.FreeBlockCount = static_cast<int64_t>(std::min<uint64_t>(sb.FreeBlocks, INT64_MAX));
  info.AllocatedInodes = static_cast<int64_t>(std::min<uint64_t>(sb.InodeCount, INT64_MAX));
  info.BlockSize = sb.BlockSize;
  info.AGSize = sb.AGBlocks;
  info.AGCount = sb.AGCount;
  info.InodeSize = sb.InodeSize;
  info.InodesPerBlock = sb.InodesPerBlock;
  info.RootInode = static_cast<int64_t>(std::min<uint64_t>(sb.RootInode, INT64_MAX));
  info.DirectoryBlocks = uint32_t{1} << sb.DirBlockLog;
  info.BlockRelativePart = sb.AGBlockLog;
  // Bits of an inode number below its group: for example AGBlockLog 16 plus InodesPerBlockLog 3
  // gives 19.
  info.InodeRelativePart = static_cast<uint8_t>(sb.AGBlockLog + sb.InodesPerBlockLog);
  info.JournalBlock = static_cast<int64_t>(std::min<uint64_t>(sb.LogStart, INT64_MAX));
  info.JournalSize = sb.LogBlocks;
  info.MetaUUID = sb.UUID;
  if (info.Version >= 5) {
    info.FlagInodeTypeInDir = (sb.FeaturesIncompat & kIncompatFileType) != 0;
    if (sb.FeaturesIncompat & kIncompatMetaUUID) info.MetaUUID = sb.MetaUUID;
  } else {
    // Before version 5, the file-type flag is taken from Features2, or from BadFeatures2 when
    // Features2 is zero.
    info.FlagInodeTypeInDir = ((sb.Features2 != 0 ? sb.Features2 : sb.BadFeatures2) & kFeatures2FileType) != 0;
  }
}

// Rebuilds a Superblock from a filled TXFSInfo so that the same checks apply to info that did not
// come straight from a superblock.
bool IsSaneInfo(const TXFSInfo& info) {
  Superblock sb;
  sb.BlockSize = info.BlockSize;
  sb.DataBlocks = info.TotalBlockCount > 0 ? static_cast<uint64_t>(info.TotalBlockCount) : 0;
  sb.AGBlocks = info.AGSize;
  sb.AGCount = info.AGCount;
  sb.InodeSize = info.InodeSize;
  sb.InodesPerBlock = info.InodesPerBlock;
  sb.AGBlockLog = info.BlockRelativePart;
  // Without this guard the uint8 subtraction below would wrap, and a DirectoryBlocks that is not a
  // power of two would be rounded up by CeilLog2 and pass.
  if (info.InodeRelativePart < info.BlockRelativePart || !IsPow2(info.DirectoryBlocks)) return false;
  sb.InodesPerBlockLog = static_cast<uint8_t>(info.InodeRelativePart - info.BlockRelativePart);
  sb.DirBlockLog = static_cast<uint8_t>(CeilLog2(info.DirectoryBlocks));
  return IsSaneSuperblock(sb);
}

// A block number keeps its group above BlockRelativePart bits and its block-in-group below, and
// groups lie AGSize blocks apart. Example: width 16 and AGSize 50000, so block (2 << 16) | 10
// gives group 2 and linear block 100010. A group or offset out of range, or a block past the last,
// fails.
bool BlockToLinear(const TXFSInfo& info, uint64_t block, uint64_t& linear) {
  const uint64_t group = HighPart(block, info.BlockRelativePart);
  const uint64_t inGroup = LowBits(block, info.BlockRelativePart);
  if (group >= info.AGCount || inGroup >= info.AGSize) return false;
  const uint64_t l = group * info.AGSize + inGroup;
  if (info.TotalBlockCount <= 0 || l >= static_cast<uint64_t>(info.TotalBlockCount)) return false;
  linear = l;
  return true;
}

// Example: InodeRelativePart 19, InodesPerBlock 8, InodeSize 512, BlockSize 4096. Inode 131 is
// group 0 and relative 131, so block 16 and slot 3, and byteOffset = 16 × 4096 + 3 × 512 = 67072
// bytes from the volume start.
bool InodePosition(const TXFSInfo& info, uint64_t inode, uint32_t& group, uint64_t& relative, uint64_t& byteOffset) {
  if (info.InodesPerBlock == 0 || info.InodeSize == 0) return false;
  const uint64_t g = HighPart(inode, info.InodeRelativePart);
  if (g >= info.AGCount) return false;
  const uint64_t r = LowBits(inode, info.InodeRelativePart);
  const uint64_t inGroup = r / info.InodesPerBlock;
  if (inGroup >= info.AGSize) return false;
  const uint64_t block = g * info.AGSize + inGroup;
  if (info.TotalBlockCount <= 0 || block >= static_cast<uint64_t>(info.TotalBlockCount)) return false;
  group = static_cast<uint32_t>(g);
  relative = r;
  byteOffset = block * info.BlockSize + (r % info.InodesPerBlock) * info.InodeSize;
  return true;
}

// ---- Inodes and extents ------------------------------------------------------------------------------------

TFileType ModeToFileType(uint32_t mode) {
  // The four type bits of a POSIX mode (S_IFMT); values with no case give ftUnknown.
  switch ((mode >> 12) & 0xF) {
    case 1: return TFileType::ftFIFO;
    case 2: return TFileType::ftCharacterDevice;
    case 4: return TFileType::ftDirectory;
    case 6: return TFileType::ftBlockDevice;
    case 8: return TFileType::ftRegularFile;
    case 10: return TFileType::ftSymbolicLink;
    case 12: return TFileType::ftSocket;
    default: return TFileType::ftUnknown;
  }
}

// offset is in and out: on success it moves past the core so that it points at the data fork.
// Cores from version 3 on are 176 bytes, earlier ones 100. The 100-byte check comes first so the
// version byte can be read.
bool ReadInodeCore(const uint8_t* data, size_t size, int64_t& offset, InodeCore& core, bool littleEndian) {
  if (data == nullptr || offset < 0 || static_cast<uint64_t>(offset) + 100 > size) return false;
  const uint8_t* p = data + offset;
  const size_t n = size - static_cast<size_t>(offset);
  if (Ordered(p, n, 0, 2, littleEndian) != kInodeMagic) return false;
  const uint8_t version = p[4];
  const uint16_t coreSize = version >= 3 ? 176 : 100;
  if (n < coreSize) return false;
  core = InodeCore();
  core.Version = version;
  core.CoreSize = coreSize;
  core.FileType = ModeToFileType(static_cast<uint32_t>(Ordered(p, n, 2, 2, littleEndian)));
  core.DataForkFormat = static_cast<TInodeFormat>(p[5]);
  // flags2 exists only in version 3 cores; its bits pick 64-bit timestamps and the wider extent
  // counter.
  const uint64_t flags2 = version >= 3 ? Ordered(p, n, 120, 8, littleEndian) : 0;
  const bool bigTime = (flags2 & kFlags2BigTime) != 0;
  core.dtAccessed = DecodeTime(p, n, 32, bigTime, littleEndian);
  core.dtModified = DecodeTime(p, n, 40, bigTime, littleEndian);
  if (version < 3) core.dtCreated = DecodeTime(p, n, 48, bigTime, littleEndian);
  core.Size = static_cast<int64_t>(Ordered(p, n, 56, 8, littleEndian));
  core.DataForkCount = static_cast<int64_t>(Ordered(p, n, 64, 8, littleEndian));
  // With the 64-bit counter the extent count is 8 bytes at 24, otherwise 4 bytes at 76.
  core.DataExtentCount = (flags2 & kFlags2NRExt64) ? Ordered(p, n, 24, 8, littleEndian) : Ordered(p, n, 76, 4, littleEndian);
  // The attribute fork offset is stored in 8-byte units, so byte 15 means 120; 0 means there is no
  // attribute fork.
  core.ExtAttrOffset = static_cast<uint16_t>(p[82] * 8);
  if (version >= 3) {
    core.dtCreated = DecodeTime(p, n, 144, bigTime, littleEndian);
    core.InodeNumber = static_cast<int64_t>(Ordered(p, n, 152, 8, littleEndian));
  }
  offset += coreSize;
  return true;
}

// Space after the core up to the attribute fork. Example: inode 512 with a 176-byte core leaves
// 336, and an attribute offset of 120 cuts it to 120. The min keeps an offset that lies past the
// inode from widening the fork.
int64_t DataForkSize(const InodeCore& core, uint32_t inodeSize) {
  const int64_t whole = int64_t{inodeSize} - core.CoreSize;
  if (whole <= 0) return 0;
  return core.ExtAttrOffset > 0 ? std::min<int64_t>(core.ExtAttrOffset, whole) : whole;
}

// A 16-byte big-endian record: bit 63 marks an unwritten range, the next 54 bits hold the file
// block, 9 + 43 bits across both words hold the start block, and the low 21 bits hold the count.
// There is no bounds check here, so callers make sure 16 bytes follow offset.
Extent DecodeExtent(const uint8_t* data, int64_t offset) {
  const uint64_t hi = ReadIntFromBuffer(data + offset, 16, 0, 8, 0);
  const uint64_t lo = ReadIntFromBuffer(data + offset, 16, 8, 8, 0);
  Extent e;
  e.Unwritten = (hi >> 63) != 0;
  e.FileBlock = static_cast<int64_t>((hi & ~(uint64_t{1} << 63)) >> 9);
  e.Block = static_cast<int64_t>(((hi & 0x1FF) << 43) | (lo >> 21));
  e.Count = static_cast<uint32_t>(lo & 0x1FFFFF);
  return e;
}

// A count of zero or less scans up to 256 slots and stops at the first one that looks unused: a
// zero count, a block at or below 0, a block that BlockToLinear rejects, or a first record whose
// top six bytes are not zero. That last test requires the record to be written and to start below
// file block 128. kMaxFileExtents caps the whole output, including any extents already in out.
void ReadExtents(const uint8_t* data, size_t size, int64_t offset, int64_t count, const TXFSInfo& info, Extents& out) {
  if (data == nullptr || offset < 0) return;
  const bool scan = count <= 0;
  const int64_t n = scan ? 256 : count;
  for (int64_t i = 0; i < n && out.size() < kMaxFileExtents; ++i) {
    const int64_t at = offset + 16 * i;
    if (static_cast<uint64_t>(at) + 16 > size) break;
    const Extent e = DecodeExtent(data, at);
    // A zero count ends the list in counted mode as well.
    if (e.Count == 0) break;
    if (scan) {
      uint64_t linear = 0;
      if (e.Block <= 0) break;
      if (i == 0 && std::any_of(data + at, data + at + 6, [](uint8_t b) { return b != 0; })) break;
      if (!BlockToLinear(info, static_cast<uint64_t>(e.Block), linear)) break;
    }
    out.push_back(e);
  }
}

bool ReadBTreeBlockHeader(const uint8_t* data, size_t size, BTreeBlockHeader& header) {
  if (data == nullptr || size < 8) return false;
  const uint64_t magic = BE(data, size, 0, 4);
  // Only the two B-tree magics are accepted; they give headers of 24 and 72 bytes, and Level and
  // RecordCount follow the magic in both.
  const int headerSize = magic == kBmapMagic ? 24 : magic == kBma3Magic ? 72 : 0;
  if (headerSize == 0 || size < static_cast<size_t>(headerSize)) return false;
  header.HeaderSize = headerSize;
  header.Level = static_cast<uint16_t>(BE(data, size, 4, 2));
  header.RecordCount = static_cast<uint16_t>(BE(data, size, 6, 2));
  return true;
}

// The area holds keys in its first half and pointers in its second, each 8 bytes. Example: a
// 4096-byte block with a 72-byte header and area 0 gives a = 4024, 251 slots and pointers from
// byte 72 + 2008 = 2080. Pointers of 0 or less are skipped.
std::vector<int64_t> ReadBTreePointers(const uint8_t* data, size_t size, int64_t offset, int64_t count, int64_t area) {
  std::vector<int64_t> result;
  if (data == nullptr || count <= 0 || offset < 0 || static_cast<uint64_t>(offset) > size) return result;
  const int64_t a = area > 0 ? area : static_cast<int64_t>(size) - offset;
  // Keys and pointers share the area half and half; a count beyond what fits is damage.
  count = std::min(count, a / 16);
  const int64_t first = offset + (a / 16) * 8;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t at = first + 8 * i;
    if (static_cast<uint64_t>(at) + 8 > size) break;
    const int64_t v = static_cast<int64_t>(BE(data, size, at, 8));
    if (v > 0) result.push_back(v);
  }
  return result;
}

// ---- Directories ---------------------------------------------------------------------------------------------

TFileType DirTypeToFileType(uint8_t type) {
  switch (type) {
    case 1: return TFileType::ftRegularFile;
    case 2: return TFileType::ftDirectory;
    case 3: return TFileType::ftCharacterDevice;
    case 4: return TFileType::ftBlockDevice;
    case 5: return TFileType::ftFIFO;
    case 6: return TFileType::ftSocket;
    case 7: return TFileType::ftSymbolicLink;
    default: return TFileType::ftUnknown;
  }
}

TFileType GuessFileType(const std::string& name, int maxExtension) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return TFileType::ftDirectory;
  // Characters, not bytes: continuation bytes of UTF-8 do not count.
  int chars = 0;
  for (size_t i = dot; i < name.size(); ++i)
    if ((static_cast<uint8_t>(name[i]) & 0xC0) != 0x80) ++chars;
  return chars >= 1 && chars <= maxExtension ? TFileType::ftRegularFile : TFileType::ftDirectory;
}

// Rejects empty names, control characters, DEL and any of <>:"/\|; only deleted entries are
// filtered by it.
bool IsPlausibleName(const std::string& name) {
  for (char c : name) {
    const auto u = static_cast<uint8_t>(c);
    if (u < 0x20 || u == 0x7F || std::strchr("<>:\"/\\|", c) != nullptr) return false;
  }
  return !name.empty();
}

// The fork starts with a count byte and a byte that selects 8-byte inode numbers when nonzero,
// followed by the parent inode. Each entry has a name length, two skipped bytes, the name, a type
// byte when fileTypes is set, and its inode. Only directories and regular files with a name and an
// inode above 0 are kept.
void ReadShortFormEntries(const uint8_t* data, size_t size, bool fileTypes, FileEntries& entries) {
  if (data == nullptr || size < 2) return;
  const int count = data[0];
  const int64_t inodeSize = data[1] != 0 ? 8 : 4;
  // Some writers pad the header and every entry to keep the inode numbers aligned.
  const bool padded = static_cast<uint64_t>(inodeSize + 5) < size && data[inodeSize + 5] == 0;
  int64_t p = 2 + inodeSize + (padded ? 2 : 0);
  const int64_t end = static_cast<int64_t>(size);
  for (int k = 0; k < count; ++k) {
    if (p >= end) break;
    const int64_t nameLength = data[p];
    p += padded ? 8 : 3;
    if (p + nameLength > end) break;
    bool cut = false;
    FileEntry e;
    e.FileName = DecodeName(data + p, static_cast<size_t>(nameLength), cut);
    p += nameLength;
    if (fileTypes) {
      if (p >= end) break;
      e.FileType = DirTypeToFileType(data[p]);
      ++p;
    } else {
      e.FileType = GuessFileType(e.FileName, 4);
    }
    // A truncated entry ends the walk; the entries already read are kept.
    if (p + inodeSize > end) break;
    e.Inode = static_cast<int64_t>(BE(data, size, p, static_cast<int>(inodeSize)));
    p += inodeSize + (padded ? 3 : 0);
    if ((e.FileType == TFileType::ftDirectory || e.FileType == TFileType::ftRegularFile) && !e.FileName.empty() &&
        e.Inode > 0)
      entries.push_back(std::move(e));
  }
}

// Returns 1 for a block that holds a whole directory, 2 for a data block of a larger one and 0
// otherwise, with headerSize 16 or 64 for the two header forms. Buffers under 64 bytes are never
// taken.
int GetDirectoryBlockKind(const uint8_t* data, size_t size, int& headerSize) {
  headerSize = 0;
  if (data == nullptr || size < 64) return 0;
  switch (BE(data, size, 0, 4)) {
    case kDir2BlockMagic: headerSize = 16; return 1;
    case kDir3BlockMagic: headerSize = 64; return 1;
    case kDir2DataMagic: headerSize = 16; return 2;
    case kDir3DataMagic: headerSize = 64; return 2;
    default: return 0;
  }
}

namespace {

// One entry at `p` of a directory block; `regionEnd` is the end of the free region being walked (0: none).
// Returns the bytes the entry takes (0 when it could not be sized).
int64_t ReadDataEntry(const uint8_t* data, size_t size, int64_t p, int64_t& regionEnd, bool fileTypes,
                      int64_t& directoryInode, FileEntries& entries) {
  // A live entry holds an 8-byte inode, a length byte, the name, a type byte when fileTypes is set
  // and a 2-byte tag, padded to 8 bytes. Example: the 10-byte name "report.txt" with types gives
  // 10 + 12 = 22, rounded to 24. A free tag of 0xFFFF starts a free region whose 2-byte length
  // sets regionEnd, and entries starting inside that region count as deleted.
  const int64_t end = static_cast<int64_t>(size);
  if (p + 16 > end) return 0;
  FileEntry e;
  bool implausible = false;
  const bool tagged = BE(data, size, p, 2) == 0xFFFF;
  if (tagged) {
    // A freed entry keeps the low half of its inode number and its name behind the free tag and length.
    e.Inode = static_cast<int64_t>(BE(data, size, p + 4, 4));
    if (p >= regionEnd) {
      const int64_t length = static_cast<int64_t>(BE(data, size, p + 2, 2));
      regionEnd = length > 0 ? p + length : 0;
    }
  } else {
    const uint64_t inode = BE(data, size, p, 8);
    // Any of the top 16 bits set marks the inode implausible, and that only keeps deleted entries
    // out.
    implausible = (inode >> 48) != 0;
    e.Inode = static_cast<int64_t>(inode);
  }
  const int64_t nameLength = data[p + 8];
  bool cut = false;
  if (nameLength > 0 && p + 9 + nameLength <= end) e.FileName = DecodeName(data + p + 9, static_cast<size_t>(nameLength), cut);
  // "." and ".." (and empty names) return 0, so the caller steps 16 bytes, which is exactly the
  // rounded size of both dot entries.
  if (e.FileName == ".") {
    directoryInode = e.Inode;
    return 0;
  }
  if (e.FileName == ".." || e.FileName.empty()) return 0;
  e.Deleted = tagged || cut || p < regionEnd;
  // When a NUL cuts the name, the entry is sized from the bytes before it; memchr has already
  // found that NUL within the stated length.
  const int64_t usedLength = cut ? static_cast<int64_t>(std::strlen(reinterpret_cast<const char*>(data + p + 9))) : nameLength;
  int64_t length = usedLength + 11;
  if (fileTypes) {
    e.FileType = p + 9 + usedLength < end ? DirTypeToFileType(data[p + 9 + usedLength]) : TFileType::ftUnknown;
    ++length;
  } else {
    e.FileType = GuessFileType(e.FileName, 5);
  }
  length = (length + 7) / 8 * 8;
  // A live entry starts with a high inode byte of 0 and a free tag with 0xFF, so a deleted
  // candidate followed by any other byte is not listed, but its length is still returned.
  if (e.Deleted && p + length < end && data[p + length] != 0x00 && data[p + length] != 0xFF) return length;
  const bool wanted = e.FileType == TFileType::ftDirectory || e.FileType == TFileType::ftRegularFile;
  if (wanted && e.Inode > 0 && (!e.Deleted || (IsPlausibleName(e.FileName) && !implausible)))
    entries.push_back(std::move(e));
  return length;
}

}  // namespace

void ReadDirectoryBlockEntries(const uint8_t* data, size_t size, bool fileTypes, int64_t& directoryInode,
                               FileEntries& entries, bool wholeBlock) {
  int headerSize = 0;
  const int kind = GetDirectoryBlockKind(data, size, headerSize);
  if (kind == 0) return;
  int64_t end = static_cast<int64_t>(size);
  // Version 5 headers name the directory that owns the block, also in blocks without a "." entry.
  if (headerSize == 64 && directoryInode == 0) directoryInode = static_cast<int64_t>(BE(data, size, 40, 8) & INT64_MAX);
  if (kind == 1 && wholeBlock) {
    // A single-block directory ends with its leaf array and a tail of two counts (leaf entries, stale).
    const uint64_t leafCount = BE(data, size, end - 8, 4);
    if (leafCount * 8 + 8 <= static_cast<uint64_t>(end - headerSize)) end -= static_cast<int64_t>(leafCount * 8 + 8);
    else end -= 8;
  }
  int64_t regionEnd = 0;
  for (int64_t p = headerSize; p + 16 <= end;) {
    const int64_t length = ReadDataEntry(data, static_cast<size_t>(end), p, regionEnd, fileTypes, directoryInode, entries);
    // The 16-byte minimum matches the smallest entry and guarantees progress when an entry cannot
    // be sized.
    int64_t next = p + std::max<int64_t>(length, 16);
    // Walking the old entries of a free region may step past its end; the next live entry starts there.
    if (regionEnd > 0 && next >= regionEnd) {
      // The p + 8 floor keeps the walk moving when a region ends at or before p.
      next = std::max(regionEnd, p + 8);
      regionEnd = 0;
    }
    p = next;
  }
}

// ---- The log ------------------------------------------------------------------------------------------------

bool ReadLogRecordHeader(const uint8_t* data, size_t size, LogRecordHeader& header) {
  // Needs 324 bytes because the buffer size is read at 320.
  if (data == nullptr || size < 324 || BE(data, size, 0, 4) != kLogRecordMagic) return false;
  header = LogRecordHeader();
  header.Length = static_cast<uint32_t>(BE(data, size, 12, 4));
  header.LittleEndian = BE(data, size, 300, 4) == 1;
  // Version 2 logs with buffers above 32 KiB have one header block per 32 KiB of buffer.
  const uint32_t version = static_cast<uint32_t>(BE(data, size, 8, 4));
  const uint32_t bufferSize = static_cast<uint32_t>(BE(data, size, 320, 4));
  const int64_t perHeader = int64_t{kLogCycleWords} * kLogBlock;
  // Example: a 256 KiB buffer needs 8 header blocks and a 40 KiB buffer needs 2; otherwise
  // HeaderBlocks keeps its default.
  if ((version & 2) && bufferSize > perHeader) header.HeaderBlocks = static_cast<int>((bufferSize + perHeader - 1) / perHeader);
  // Log buffers are at most 256 KiB: more header blocks than that is damage.
  header.HeaderBlocks = std::min(header.HeaderBlocks, 8);
  const int64_t dataBlocks = (int64_t{header.Length} + kLogBlock - 1) / kLogBlock;
  for (int64_t i = 0; i < dataBlocks && i < int64_t{header.HeaderBlocks} * kLogCycleWords; ++i) {
    // The first kLogCycleWords saved words lie from byte 44 of the first header block, and later
    // ones from byte 4 of each extra header block. For example, word kLogCycleWords + 5 is read at
    // kLogBlock + 4 + 20. One word is saved per data block of the record.
    const int64_t at = i < kLogCycleWords ? 44 + 4 * i
                                          : (i / kLogCycleWords) * kLogBlock + 4 + 4 * (i % kLogCycleWords);
    header.SavedWords.push_back(static_cast<uint32_t>(BE(data, size, at, 4)));
  }
  return true;
}

// Saved word i is written big-endian over the first 4 bytes of data block i, giving back the bytes
// the record header kept; data must be the record's data with its header blocks left out.
void RestoreCycleWords(const LogRecordHeader& header, uint8_t* data, size_t size) {
  for (size_t i = 0; i < header.SavedWords.size(); ++i) {
    const size_t at = i * kLogBlock;
    if (at + 4 > size) break;
    const uint32_t w = header.SavedWords[i];
    data[at] = static_cast<uint8_t>(w >> 24);
    data[at + 1] = static_cast<uint8_t>(w >> 16);
    data[at + 2] = static_cast<uint8_t>(w >> 8);
    data[at + 3] = static_cast<uint8_t>(w);
  }
}

// A 12-byte operation header whose bytes 10 and 11 must be zero, with the body length at 4; it
// fails when header and body would run past size, so the next operation starts 12 + length bytes
// on.
bool ReadLogOperationHeader(const uint8_t* data, size_t size, int64_t offset, int64_t& length) {
  if (data == nullptr || offset < 0 || static_cast<uint64_t>(offset) + 12 > size) return false;
  if (data[offset + 10] != 0 || data[offset + 11] != 0) return false;
  length = static_cast<int64_t>(BE(data, size, offset + 4, 4));
  return static_cast<uint64_t>(offset) + 12 + static_cast<uint64_t>(length) <= size;
}

bool ReadInodeLogFormat(const uint8_t* data, size_t size, bool littleEndian, InodeLogFormat& format) {
  // The byte order comes from the caller (the record header's flag), as item fields are read with
  // it; the inode number is at 16.
  if (data == nullptr || size < 24 || Ordered(data, size, 0, 2, littleEndian) != kLogInodeItem) return false;
  format.Size = static_cast<uint16_t>(Ordered(data, size, 2, 2, littleEndian));
  format.Fields = static_cast<uint32_t>(Ordered(data, size, 4, 4, littleEndian));
  format.Inode = Ordered(data, size, 16, 8, littleEndian);
  return true;
}

}  // namespace xfs
