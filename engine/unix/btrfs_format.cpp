/*
 * Turns raw little-endian bytes of a Btrfs volume into plain structures: the superblock and its
 * system chunk array, chunk items with their stripes, node headers, key pointers of internal
 * nodes, leaf items, and the inode, reference, directory, extent and root records inside item
 * data. Readers check offsets with Fits, or through ReadLE, before touching memory, so an
 * out-of-range field reads as 0 or ends parsing. ParseItems copies each leaf item out, and the
 * record parsers then read that Item's own Data from offset 0, so they no longer need the node
 * buffer.
 */
#include "engine/unix/btrfs_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/datetime.h"
#include "foundation/text.h"

namespace btrfs {
namespace {

// Checks the room left after pos instead of adding pos+length, so huge values cannot wrap;
// example: size 100, pos 90, length 16 fails because only 10 bytes remain.
bool Fits(size_t size, int64_t pos, int64_t length) {
  return pos >= 0 && length >= 0 && static_cast<uint64_t>(pos) <= size &&
         static_cast<uint64_t>(length) <= size - static_cast<uint64_t>(pos);
}

int64_t S64(const uint8_t* data, size_t size, int64_t pos) { return static_cast<int64_t>(ReadLE(data, size, pos, 8)); }

void CopyUUID(const uint8_t* data, size_t size, int64_t pos, TUUID& out) {
  out = {};
  if (Fits(size, pos, 16)) std::memcpy(out.data(), data + pos, 16);
}

// Shortened to what the buffer holds: size 20, pos 18, length 10 gives 2 bytes. A pos past the end
// or a length of 0 or less gives an empty string, which the reference parsers treat as failure.
std::string Name(const uint8_t* data, size_t size, int64_t pos, int64_t length) {
  if (!Fits(size, pos, 0) || length <= 0) return {};
  const size_t n = std::min<size_t>(static_cast<size_t>(length), size - static_cast<size_t>(pos));
  return BytesToStr(TTextEncoding::teUTF8, data + pos, n);
}

bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool GoodSectorSize(uint32_t v) { return v >= kMinSectorSize && v <= kMaxSectorSize && v % 512 == 0; }

// Takes the 32-bit field at +148 and, when it is zero, the one at +152; IsSuperblock then requires
// a power of two within the node-size limits.
uint32_t NodeSizeOf(const uint8_t* data, size_t size, int64_t start) {
  uint32_t node = static_cast<uint32_t>(ReadLE(data, size, start + 148, 4));
  if (node == 0) node = static_cast<uint32_t>(ReadLE(data, size, start + 152, 4));
  return node;
}

// The top four bits of the 16-bit mode, as in POSIX st_mode, choose the type: 0x41ED gives 4, a
// directory; values with no case give ftUnknown.
TFileType FromMode(uint32_t mode) {
  switch ((mode & 0xF000) >> 12) {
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

// Directory entries number types differently from the mode bits: here 2 is a directory.
TFileType FromDirType(uint8_t type) {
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

// Zero or negative seconds and anything past 2^40 seconds (about 34,800 years) give 0, the value
// for no date.
double Time(const uint8_t* data, size_t size, int64_t pos) {
  const int64_t seconds = S64(data, size, pos);
  // Beyond these the date is meaningless and the conversion would lose all precision.
  if (seconds <= 0 || seconds > (int64_t{1} << 40)) return 0;
  return UnixToDateTime(static_cast<double>(seconds));
}

}  // namespace

// Assembles width bytes least significant first: bytes 01 02 at width 2 give 0x0201 = 513. A null
// buffer, a width outside 1..8 or a field not wholly inside the buffer gives 0, so callers cannot
// tell a missing field from a real zero.
uint64_t ReadLE(const uint8_t* data, size_t size, int64_t pos, int width) {
  if (data == nullptr || width < 1 || width > 8 || !Fits(size, pos, width)) return 0;
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | data[pos + i];
  return v;
}

bool SameUUID(const TUUID& a, const TUUID& b) { return a == b; }

bool IsEmptyUUID(const TUUID& a) {
  return std::all_of(a.begin(), a.end(), [](uint8_t b) { return b == 0; });
}

// ---- Superblock and chunks -----------------------------------------------------------------------------------

bool IsSuperblock(const uint8_t* data, size_t size, int64_t start) {
  // Requiring the whole area up to the system chunk array makes every fixed-offset read in
  // ParseSuperblock land in range.
  if (!Fits(size, start, kSysChunkArrayOffset)) return false;
  if (ReadLE(data, size, start + 64, 8) != kMagic) return false;
  if (!GoodSectorSize(static_cast<uint32_t>(ReadLE(data, size, start + 144, 4)))) return false;
  const uint32_t node = NodeSizeOf(data, size, start);
  return IsPowerOfTwo(node) && node >= kMinNodeSize && node <= kMaxNodeSize;
}

// A failed check leaves an all-default result; the device item's own result is ignored, so DevItem
// stays default when it fails.
bool ParseSuperblock(const uint8_t* data, size_t size, int64_t start, Superblock& result) {
  result = {};
  if (!IsSuperblock(data, size, start)) return false;
  CopyUUID(data, size, start + 32, result.FSID);
  result.Bytenr = S64(data, size, start + 48);
  result.Root = S64(data, size, start + 80);
  result.ChunkRoot = S64(data, size, start + 88);
  result.TotalBytes = S64(data, size, start + 112);
  result.BytesUsed = S64(data, size, start + 120);
  result.NumDevices = S64(data, size, start + 136);
  result.SectorSize = static_cast<uint32_t>(ReadLE(data, size, start + 144, 4));
  result.NodeSize = NodeSizeOf(data, size, start);
  result.SysChunkArraySize = static_cast<uint32_t>(ReadLE(data, size, start + 160, 4));
  ParseDevItem(data, size, start + 201, result.DevItem);
  result.Label = Name(data, size, start + 299, 256);
  return true;
}

// The 32-bit field at +32 must be nonzero and a multiple of 512 before the ID, sizes and UUIDs are
// read.
bool ParseDevItem(const uint8_t* data, size_t size, int64_t pos, TBtrfsDevItem& result) {
  result = {};
  if (!Fits(size, pos, kDevItemSize)) return false;
  const uint32_t sector = static_cast<uint32_t>(ReadLE(data, size, pos + 32, 4));
  if (sector == 0 || sector % 512 != 0) return false;
  result.ID = S64(data, size, pos);
  result.TotalBytes = S64(data, size, pos + 8);
  result.BytesUsed = S64(data, size, pos + 16);
  CopyUUID(data, size, pos + 66, result.UUID);
  CopyUUID(data, size, pos + 82, result.FSUUID);
  return true;
}

TRaidType ProfileToRaidType(uint64_t type) {
  // Clearing the low three bits and narrowing to 32 bits leaves only the profile bits to match; no
  // profile bit, or an unknown mix, falls to JBOD.
  switch (static_cast<uint32_t>(type & ~uint64_t{7})) {
    case kProfileRaid0: return TRaidType::rt0;
    case kProfileRaid1:
    case kProfileDup:
    // Three- and four-way mirrors: every stripe holds the whole chunk.
    case kProfileRaid1C3:
    case kProfileRaid1C4: return TRaidType::rt1;
    case kProfileRaid10: return TRaidType::rt10;
    case kProfileRaid5: return TRaidType::rt5;
    case kProfileRaid6: return TRaidType::rt6;
    default: return TRaidType::rtJbod;
  }
}

// Here available is how many bytes the caller allows for the item and logical is the chunk's start
// from its key. Rejected: no stripes, stripes past available or the buffer, a length that is not
// positive or would overflow logical+length, a stripe length not a power of two from 512 bytes to
// 16 MiB, and, when volumeBytes is known, a length or stripe offset past it.
bool ParseChunkItem(const uint8_t* data, size_t size, int64_t pos, int64_t available, int64_t logical,
                    int64_t volumeBytes, TBtrfsChunk& result) {
  result = {};
  if (!Fits(size, pos, kChunkItemSize) || available < static_cast<int64_t>(kChunkItemSize)) return false;
  const int64_t length = S64(data, size, pos);
  const uint64_t stripeLen = ReadLE(data, size, pos + 16, 8);
  const uint16_t stripes = static_cast<uint16_t>(ReadLE(data, size, pos + 44, 2));
  const uint16_t subStripes = static_cast<uint16_t>(ReadLE(data, size, pos + 46, 2));
  const int64_t need = static_cast<int64_t>(kChunkItemSize + kStripeSize * stripes);
  if (stripes == 0 || need > available || !Fits(size, pos, need)) return false;
  if (logical < 0 || length <= 0 || length > std::numeric_limits<int64_t>::max() - logical) return false;
  if (!IsPowerOfTwo(stripeLen) || stripeLen < 512 || stripeLen > (uint64_t{16} << 20)) return false;
  if (volumeBytes > 0 && length > volumeBytes) return false;
  result.AddressVirtual = logical;
  result.Size = length;
  result.BlockSize = static_cast<int32_t>(stripeLen);
  result.RaidType = ProfileToRaidType(ReadLE(data, size, pos + 24, 8));
  result.MinimalIO = static_cast<uint32_t>(ReadLE(data, size, pos + 40, 4));
  // RAID10 mirrors within groups of subStripes, so the count must split evenly: 4 stripes with 2
  // sub-stripes pass, 3 with 2 fail.
  if (result.RaidType == TRaidType::rt10 && (subStripes == 0 || stripes % subStripes != 0)) return false;
  result.Items.reserve(stripes);
  for (uint16_t i = 0; i < stripes; ++i) {
    const int64_t s = pos + static_cast<int64_t>(kChunkItemSize + kStripeSize * i);
    TBtrfsChunkItem stripe;
    stripe.DeviceID = S64(data, size, s);
    stripe.Offset = S64(data, size, s + 8);
    CopyUUID(data, size, s + 16, stripe.DeviceUUID);
    if (stripe.Offset < 0 || (volumeBytes > 0 && stripe.Offset > volumeBytes)) return false;
    result.Items.push_back(stripe);
  }
  // For RAID10 the group is the sub-stripe count (4 stripes, 2 sub-stripes give 2); otherwise it
  // is all stripes.
  result.DisksInGroup = result.RaidType == TRaidType::rt10 ? subStripes : stripes;
  return true;
}

// Keeps chunks sorted by logical start and free of overlaps: a chunk that starts at, inside or
// runs into a neighbour is refused, so the first one added for a range stays. With [0, 100)
// stored, a chunk at 50 is refused.
bool AddChunk(std::vector<TBtrfsChunk>& chunks, const TBtrfsChunk& chunk) {
  if (chunks.size() >= kMaxChunks) return false;
  auto at = std::lower_bound(chunks.begin(), chunks.end(), chunk.AddressVirtual,
                             [](const TBtrfsChunk& c, int64_t a) { return c.AddressVirtual < a; });
  if (at != chunks.end() && at->AddressVirtual == chunk.AddressVirtual) return false;
  if (at != chunks.begin()) {
    const TBtrfsChunk& before = *(at - 1);
    if (chunk.AddressVirtual < before.AddressVirtual + before.Size) return false;
  }
  if (at != chunks.end() && chunk.AddressVirtual + chunk.Size > at->AddressVirtual) return false;
  chunks.insert(at, chunk);
  return true;
}

// Walks key and chunk-item pairs after the superblock, up to the superblock's array size capped at
// kSysChunkArrayMax; the walk stops at the first key that does not fit.
void ReadSystemChunkArray(const uint8_t* data, size_t size, int64_t start, const Superblock& sb,
                          std::vector<TBtrfsChunk>& chunks) {
  chunks.clear();
  const int64_t arrayStart = start + static_cast<int64_t>(kSysChunkArrayOffset);
  const int64_t arrayEnd = arrayStart + std::min<int64_t>(sb.SysChunkArraySize, kSysChunkArrayMax);
  int64_t pos = arrayStart;
  while (pos + static_cast<int64_t>(kKeySize + kChunkItemSize) <= arrayEnd) {
    Key key;
    if (!ParseKey(data, size, pos, key)) break;
    const int64_t item = pos + static_cast<int64_t>(kKeySize);
    const uint16_t stripes = static_cast<uint16_t>(ReadLE(data, size, item + 44, 2));
    const int64_t itemSize = static_cast<int64_t>(kChunkItemSize + kStripeSize * stripes);
    // Only chunk items with a nonzero logical start are kept; the bytes left in the array bound
    // their stripes.
    if (key.ItemType == kChunkItem && key.Offset > 0) {
      TBtrfsChunk chunk;
      if (ParseChunkItem(data, size, item, arrayEnd - item, key.Offset, sb.TotalBytes, chunk)) AddChunk(chunks, chunk);
    }
    // Each step uses the record's own stripe count, so the walk stays aligned past records
    // ParseChunkItem rejected or other key types.
    pos = item + itemSize;
  }
}

// ---- Nodes ---------------------------------------------------------------------------------------------------

bool ParseHeader(const uint8_t* data, size_t size, int64_t pos, NodeHeader& result) {
  result = {};
  if (!Fits(size, pos, kHeaderSize)) return false;
  CopyUUID(data, size, pos + 32, result.FSUUID);
  result.LogicalAddress = S64(data, size, pos + 48);
  CopyUUID(data, size, pos + 64, result.ChunkTreeUUID);
  result.Owner = S64(data, size, pos + 88);
  result.ItemCount = static_cast<uint32_t>(ReadLE(data, size, pos + 96, 4));
  result.Level = static_cast<uint8_t>(ReadLE(data, size, pos + 100, 1));
  return true;
}

bool ParseKey(const uint8_t* data, size_t size, int64_t pos, Key& result) {
  result = {};
  if (!Fits(size, pos, kKeySize)) return false;
  result.ObjectID = S64(data, size, pos);
  result.ItemType = static_cast<uint8_t>(ReadLE(data, size, pos + 8, 1));
  result.Offset = S64(data, size, pos + 9);
  return true;
}

// Internal nodes only; offsets count from the start of data, unlike ParseItems, and the loop stops
// at the first pointer not wholly in the buffer, whatever the header's item count says.
void ParseKeyPointers(const uint8_t* data, size_t size, const NodeHeader& header, Pointers& result) {
  result.clear();
  if (header.Level == 0) return;
  for (uint32_t i = 0; i < header.ItemCount; ++i) {
    const int64_t pos = static_cast<int64_t>(kHeaderSize + kKeyPointerSize * i);
    Pointer p;
    // The pointer's address must fit as well as its key, or the child would be read from address 0.
    if (!ParseKey(data, size, pos, p.K) || !Fits(size, pos + 17, 8)) break;
    p.LogicalAddress = S64(data, size, pos + 17);
    result.push_back(p);
  }
}

// Item data offsets count from the end of the node header, so data at offset 0 lies right after
// it.
bool ParseItem(const uint8_t* data, size_t size, int64_t itemPos, int64_t nodePos, Item& result) {
  result = {};
  if (!ParseKey(data, size, itemPos, result.K) || !Fits(size, itemPos, kItemHeaderSize)) return false;
  const int64_t offset = static_cast<int64_t>(ReadLE(data, size, itemPos + 17, 4));
  const int64_t length = static_cast<int64_t>(ReadLE(data, size, itemPos + 21, 4));
  if (length <= 0) return false;
  // A range outside the buffer, or ending more than kMaxItemEnd past nodePos, rejects the item, as
  // does a zero length.
  const int64_t begin = nodePos + static_cast<int64_t>(kHeaderSize) + offset;
  if (begin < 0 || !Fits(size, begin, length)) return false;
  if (begin + length - nodePos > kMaxItemEnd) return false;
  result.Data.assign(data + begin, data + begin + length);
  return true;
}

// The first item that fails ends the list, so later items of a damaged leaf are not returned;
// internal nodes give none.
void ParseItems(const uint8_t* data, size_t size, int64_t nodePos, const NodeHeader& header, Items& result) {
  result.clear();
  if (header.Level != 0) return;
  for (uint32_t i = 0; i < header.ItemCount; ++i) {
    Item item;
    if (!ParseItem(data, size, nodePos + static_cast<int64_t>(kHeaderSize + kItemHeaderSize * i), nodePos, item))
      break;
    result.push_back(std::move(item));
  }
}

// ---- Item data -----------------------------------------------------------------------------------------------

bool ParseInodeItem(const uint8_t* data, size_t size, int64_t pos, InodeItem& result) {
  result = {};
  if (!Fits(size, pos, kInodeItemSize)) return false;
  result.Size = S64(data, size, pos + 16);
  result.FileType = FromMode(static_cast<uint32_t>(ReadLE(data, size, pos + 52, 4)));
  result.Flags = S64(data, size, pos + 64);
  result.AccessTime = Time(data, size, pos + 112);
  result.ChangeTime = Time(data, size, pos + 124);
  result.ModifyTime = Time(data, size, pos + 136);
  result.CreateTime = Time(data, size, pos + 148);
  return true;
}

// Only directories and regular files are accepted; links, devices and other types return false.
bool ParseInodeInfo(const Item& item, InodeInfo& result) {
  result = {};
  InodeItem inode;
  if (!ParseInodeItem(item.Data.data(), item.Data.size(), 0, inode)) return false;
  if (inode.FileType != TFileType::ftDirectory && inode.FileType != TFileType::ftRegularFile) return false;
  result.ObjectID = item.K.ObjectID;
  result.IsFolder = inode.FileType == TFileType::ftDirectory;
  const uint64_t flags = static_cast<uint64_t>(inode.Flags);
  // Read-only is the flag bit of value 4: flags 5 stays 5 after % 8, and 5 / 4 is 1.
  result.ReadOnly = (flags % 8) / 4 == 1;
  result.Compressed = (flags % 5632) / 2048 == 1;
  result.Size = inode.Size;
  result.ChangeTime = inode.ChangeTime;
  result.ModifyTime = inode.ModifyTime;
  result.AccessTime = inode.AccessTime;
  result.CreateTime = inode.CreateTime;
  return true;
}

// The key's offset is the parent's object ID; the name length is a 16-bit field at +8 and the name
// follows at +10.
bool ParseInodeRef(const Item& item, InodeRef& result) {
  result = {};
  const uint8_t* d = item.Data.data();
  const size_t n = item.Data.size();
  result.ObjectID = item.K.ObjectID;
  result.ParentID = item.K.Offset;
  result.Name = Name(d, n, 10, static_cast<int64_t>(ReadLE(d, n, 8, 2)));
  return !result.Name.empty();
}

bool ParseDirItem(const NodeHeader& header, const Item& item, DirItem& result) {
  result = {};
  const uint8_t* d = item.Data.data();
  const size_t n = item.Data.size();
  Key location;
  // The entry's data opens with the key of the inode it names; the leaf's owner becomes the
  // subvolume and the entry key's object ID the parent.
  if (!ParseKey(d, n, 0, location) || location.ItemType != kInodeItem) return false;
  result.SubVolumeID = header.Owner;
  result.ObjectID = location.ObjectID;
  result.ParentID = item.K.ObjectID;
  result.FileType = FromDirType(static_cast<uint8_t>(ReadLE(d, n, 29, 1)));
  result.Name = Name(d, n, 30, static_cast<int64_t>(ReadLE(d, n, 27, 2)));
  return result.FileType != TFileType::ftUnknown && !result.Name.empty();
}

bool ParseExtentData(const Item& item, Extent& result) {
  result = {};
  const uint8_t* d = item.Data.data();
  const size_t n = item.Data.size();
  // Inline items (type 0) keep the bytes after the 21-byte header as stored data, possibly
  // compressed, with the decoded size as file size; other types need 53 bytes for the logical
  // address, stored size, offset into the extent and file size.
  if (n < 21) return false;
  result.Generation = S64(d, n, 0);
  result.DecodedSize = S64(d, n, 8);
  result.Compression = d[16];
  result.Encryption = d[17];
  result.AType = d[20];
  if (result.AType != 0) {
    if (n < 53) return false;
    result.VirtualAddress = S64(d, n, 21);
    result.ExtentSize = S64(d, n, 29);
    result.ExtentOffset = S64(d, n, 37);
    result.FileSize = S64(d, n, 45);
  } else {
    result.InlineData.assign(d + 21, d + n);
    result.FileSize = result.DecodedSize;
  }
  return true;
}

// Subtree ID at +0, a 16-bit name length at +16 and the name at +18; an empty name fails.
bool ParseRootRef(const Item& item, SubVolume& result) {
  result = {};
  const uint8_t* d = item.Data.data();
  const size_t n = item.Data.size();
  result.SubtreeID = S64(d, n, 0);
  result.Name = Name(d, n, 18, static_cast<int64_t>(ReadLE(d, n, 16, 2)));
  return !result.Name.empty();
}

bool ParseRootItem(const Item& item, int64_t& rootNode) {
  rootNode = 0;
  InodeItem inode;
  if (!ParseInodeItem(item.Data.data(), item.Data.size(), 0, inode)) return false;
  // The inode-item check only proves the leading bytes exist; an item too short for +176 leaves
  // rootNode at 0 yet still returns true.
  rootNode = S64(item.Data.data(), item.Data.size(), 176);
  return true;
}

}  // namespace btrfs
