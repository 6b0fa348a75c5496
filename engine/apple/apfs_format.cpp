/*
 * Decodes APFS objects from byte buffers: object headers, container and volume superblocks, B-tree
 * nodes with their table of contents, object-map entries and file-system records. Reads are
 * guarded by Fits, either directly or through Get, which yields 0 for bytes outside the buffer, so
 * a short buffer gives zeros or a false return. ReadNode fixes where a node's keys start and its
 * values end, and every per-entry reader finds its bytes through Node::KeyAt and Node::ValueAt on
 * the same buffer. A tree's root must be read before its fixed-size non-root nodes, which take
 * their key and value sizes from the TreeInfo the root filled.
 */
#include "engine/apple/apfs_format.h"

#include <algorithm>
#include <cstring>

#include "foundation/text.h"

namespace apfs {

namespace {

// Negatives are rejected first, and both values are then below 2^63, so their unsigned sum cannot
// wrap: offset 10 with length 6 fits a 16-byte buffer, offset 12 with length 6 does not.
bool Fits(size_t size, int64_t offset, int64_t length) {
  return offset >= 0 && length >= 0 && static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) <= size;
}

// Assembles from the highest-addressed byte down, so the bytes 01 02 at p give 0x0201; every call
// here passes 2, 4 or 8.
uint64_t LE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Reads a little-endian value; outside the buffer it reads as 0.
uint64_t Get(const uint8_t* data, size_t size, int64_t offset, int bytes) {
  return Fits(size, offset, bytes) ? LE(data + offset, bytes) : 0;
}

int64_t Get64(const uint8_t* data, size_t size, int64_t offset) {
  return static_cast<int64_t>(Get(data, size, offset, 8));
}

// The four signature bytes sit at byte 32 of the object, right after the 32-byte object header.
bool HasSignature(const uint8_t* data, size_t size, int64_t offset, const char* signature) {
  return Fits(size, offset + 32, 4) && std::memcmp(data + offset + 32, signature, 4) == 0;
}

// Leaves uuid unchanged when the 16 bytes do not fit; the superblock readers reset their struct
// first, so the UUID then stays zero.
void CopyUUID(const uint8_t* data, size_t size, int64_t offset, TUUID& uuid) {
  if (Fits(size, offset, 16)) std::memcpy(uuid.data(), data + offset, 16);
}

}  // namespace

// Object id is at byte 8, transaction id at 16, type in byte 24, storage flags in the 16-bit word
// at 26 and subtype in byte 28; bytes 0 to 7, where Fletcher64's checksum is stored, are not read.
bool ReadObjectHeader(const uint8_t* data, size_t size, int64_t offset, ObjectHeader& header) {
  if (!Fits(size, offset, kObjectHeaderSize)) return false;
  const uint8_t* p = data + offset;
  header.ObjectID = static_cast<int64_t>(LE(p + 8, 8));
  header.TransactionID = static_cast<int64_t>(LE(p + 16, 8));
  header.Type = p[24];
  const uint16_t flags = static_cast<uint16_t>(LE(p + 26, 2));
  TStorageSet storage;
  // Exactly one of Ephemeral, Physical or Virtual is chosen, with ephemeral taking precedence:
  // flags 0xC000 give Ephemeral alone, and flags 0 give Virtual.
  if (flags & 0x8000)
    storage.Include(TStorage::Ephemeral);
  else if (flags & 0x4000)
    storage.Include(TStorage::Physical);
  else
    storage.Include(TStorage::Virtual);
  // These three bits are independent of each other and are added to the kind chosen above.
  if (flags & 0x2000) storage.Include(TStorage::NoHeader);
  if (flags & 0x1000) storage.Include(TStorage::Encrypted);
  if (flags & 0x0800) storage.Include(TStorage::NonPersistent);
  header.Storage = storage;
  header.Subtype = p[28];
  return true;
}

bool ReadContainerSuperblock(const uint8_t* data, size_t size, int64_t offset, ContainerSuperblock& sb) {
  ObjectHeader header;
  // Both the signature and the object type must agree, and the signature is tested first, so a
  // buffer with the wrong magic fails before any header decoding.
  if (!HasSignature(data, size, offset, "NXSB") || !ReadObjectHeader(data, size, offset, header) ||
      header.Type != kTypeContainerSuperblock)
    return false;
  // Reset so that fields beyond a short buffer read as zero and VolumeIDs keeps nothing from an
  // earlier call.
  sb = ContainerSuperblock();
  sb.Header = header;
  sb.BlockSize = static_cast<uint32_t>(Get(data, size, offset + 36, 4));
  sb.BlockCount = Get64(data, size, offset + 40);
  CopyUUID(data, size, offset + 72, sb.UUID);
  // Bit 31 tells whether the descriptor area is a tree, and the low 31 bits count its blocks:
  // 0x80000008 gives a tree of 8 blocks.
  const uint32_t descriptor = static_cast<uint32_t>(Get(data, size, offset + 104, 4));
  sb.DescriptorIsTree = (descriptor & 0x80000000u) != 0;
  sb.DescriptorBlocks = descriptor & 0x7FFFFFFFu;
  sb.DescriptorBase = Get64(data, size, offset + 112);
  sb.DataBase = Get64(data, size, offset + 120);
  sb.ObjectMap = Get64(data, size, offset + 160);
  // All 100 slots are read and zero slots are skipped, so VolumeIDs holds the ids packed in slot
  // order, and an id's index need not equal its slot.
  for (int i = 0; i < kVolumeListEntries; ++i) {
    const int64_t id = Get64(data, size, offset + kVolumeListOffset + 8 * i);
    if (id != 0) sb.VolumeIDs.push_back(id);
  }
  return true;
}

bool ReadVolumeSuperblock(const uint8_t* data, size_t size, int64_t offset, VolumeSuperblock& sb) {
  ObjectHeader header;
  if (!HasSignature(data, size, offset, "APSB") || !ReadObjectHeader(data, size, offset, header) ||
      header.Type != kTypeVolumeSuperblock)
    return false;
  sb = VolumeSuperblock();
  sb.Header = header;
  sb.AllocBlockCount = Get64(data, size, offset + 88);
  sb.ObjectMap = Get64(data, size, offset + 128);
  sb.RootTreeID = Get64(data, size, offset + 136);
  sb.ExtentReferenceTree = Get64(data, size, offset + 144);
  sb.SnapshotTree = Get64(data, size, offset + 152);
  sb.FilesCount = Get64(data, size, offset + 184);
  sb.FoldersCount = Get64(data, size, offset + 192);
  CopyUUID(data, size, offset + 240, sb.UUID);
  sb.Flags = Get(data, size, offset + 264, 8);
  const int64_t nameAt = offset + kVolumeNameOffset;
  // The name is read only when its offset lies inside the buffer, and then up to 256 bytes or the
  // buffer's end, whichever comes first; an 800-byte buffer yields 96 bytes (704 to 800).
  if (nameAt >= 0 && static_cast<uint64_t>(nameAt) < size) {
    const size_t available = std::min<size_t>(kVolumeNameSize, size - static_cast<size_t>(nameAt));
    sb.Name = BytesToStr(TTextEncoding::teUTF8, data + nameAt, available);
  }
  return true;
}

// 4096 with 512-byte sectors passes; 4096 with 8192-byte sectors fails the divisibility test;
// 12288 fails the power-of-two test. A sector size of 0 or less fails before the modulo, so it
// never divides by zero.
bool IsValidBlockSize(uint32_t blockSize, int32_t bytesPerSector) {
  return bytesPerSector > 0 && blockSize >= kMinBlockSize && blockSize <= kMaxBlockSize &&
         (blockSize & (blockSize - 1)) == 0 && blockSize % static_cast<uint32_t>(bytesPerSector) == 0;
}

// At offset: the flags word, then level (2 bytes at +2), entry count (4 bytes at +4), and the
// table's offset and length (2 bytes each at +8 and +10); bytes +6 and +7 are skipped, and fields
// past the buffer read as 0.
NodeHeader ReadNodeHeader(const uint8_t* data, size_t size, int64_t offset) {
  NodeHeader h;
  const uint16_t flags = static_cast<uint16_t>(Get(data, size, offset, 2));
  if (flags & 1) h.Flags.Include(TNodeFlag::Root);
  if (flags & 2) h.Flags.Include(TNodeFlag::Leaf);
  if (flags & 4) h.Flags.Include(TNodeFlag::FixedKV);
  if (flags & 0x8000) h.Flags.Include(TNodeFlag::CheckOffsets);
  h.Level = static_cast<uint16_t>(Get(data, size, offset + 2, 2));
  h.EntryCount = static_cast<uint32_t>(Get(data, size, offset + 4, 4));
  h.TableOffset = static_cast<uint16_t>(Get(data, size, offset + 8, 2));
  h.TableLength = static_cast<uint16_t>(Get(data, size, offset + 10, 2));
  return h;
}

// Flag bits 1 to 6 map in order to members[0] to members[5], so flags 0x06 set SequentialInsert
// and AllowGhosts; the key and value sizes follow at +8 and +12.
TreeInfo ReadTreeInfo(const uint8_t* data, size_t size, int64_t offset) {
  TreeInfo t;
  const uint32_t flags = static_cast<uint32_t>(Get(data, size, offset, 4));
  const TTreeFlag members[] = {TTreeFlag::SequentialInsert, TTreeFlag::AllowGhosts, TTreeFlag::Ephemeral,
                               TTreeFlag::Physical, TTreeFlag::NonPersistent, TTreeFlag::UnalignedEntries};
  for (int bit = 1; bit <= 6; ++bit)
    if (flags & (1u << bit)) t.Flags.Include(members[bit - 1]);
  t.KeySize = static_cast<uint32_t>(Get(data, size, offset + 8, 4));
  t.ValueSize = static_cast<uint32_t>(Get(data, size, offset + 12, 4));
  return t;
}

// The buffer is taken as one whole block, with the object header at 0 and the node header at 32.
bool ReadNode(const uint8_t* data, size_t size, int levelLimit, TreeInfo& info, Node& node) {
  node = Node();
  // Requiring the buffer up to kNodeHeaderEnd (56) puts the object header, the node header and the
  // table's base inside it.
  if (!ReadObjectHeader(data, size, 0, node.Header) || !Fits(size, 0, kNodeHeaderEnd)) return false;
  if (node.Header.Type != kTypeBtreeRoot && node.Header.Type != kTypeBtreeNode) return false;
  node.Info = ReadNodeHeader(data, size, 32);
  // A level equal to or above levelLimit is refused: a limit of 8 accepts levels 0 to 7.
  if (static_cast<int>(node.Info.Level) >= levelLimit) return false;
  const int64_t blockEnd = static_cast<int64_t>(size);
  node.ValueEnd = blockEnd;
  if (node.Info.Flags.Has(TNodeFlag::Root)) {
    // A root keeps its 40-byte TreeInfo at the block's end, so its values are counted back from
    // just before it: a 4096-byte root has ValueEnd 4056 and reads TreeInfo at 4056.
    if (blockEnd < kNodeHeaderEnd + kTreeInfoSize) return false;
    node.ValueEnd = blockEnd - kTreeInfoSize;
    info = ReadTreeInfo(data, size, node.ValueEnd);
  }
  // Keys start after the table: with TableOffset 0 and TableLength 64, the table spans bytes 56 to
  // 120 and KeyStart is 120; a KeyStart beyond ValueEnd means the header is inconsistent.
  const int64_t tableStart = kNodeHeaderEnd + node.Info.TableOffset;
  node.KeyStart = tableStart + node.Info.TableLength;
  if (node.KeyStart > node.ValueEnd) return false;
  const bool fixed = node.Info.Flags.Has(TNodeFlag::FixedKV);
  // Fixed-size entries use 4-byte slots holding only the key and value offsets; variable entries
  // use 8-byte slots holding the offset and length of each.
  const int64_t slot = fixed ? 4 : 8;
  for (uint32_t i = 0; i < node.Info.EntryCount; ++i) {
    const int64_t at = tableStart + slot * i;
    // Stops at the first slot that would leave the table or the buffer, so a TableLength of 64
    // yields at most 8 variable or 16 fixed slots, whatever EntryCount claims.
    if (slot * (i + 1) > node.Info.TableLength || !Fits(size, at, slot)) break;
    TOCEntry e;
    if (fixed) {
      e.KeyOffset = static_cast<uint32_t>(LE(data + at, 2));
      e.ValOffset = static_cast<uint32_t>(LE(data + at + 2, 2));
      e.KeyLength = info.KeySize;
      e.ValLength = info.ValueSize;
    } else {
      e.KeyOffset = static_cast<uint32_t>(LE(data + at, 2));
      e.KeyLength = static_cast<uint32_t>(LE(data + at + 2, 2));
      e.ValOffset = static_cast<uint32_t>(LE(data + at + 4, 2));
      e.ValLength = static_cast<uint32_t>(LE(data + at + 6, 2));
    }
    // Keys lie between the table and the values' end, values between the keys' start and the values'
    // end; an entry that points elsewhere is damage and is left out.
    const int64_t key = node.KeyAt(e);
    // Value offsets count backwards from ValueEnd: ValOffset 16 in a 4096-byte non-root node puts
    // the value at 4080.
    const int64_t value = node.ValueAt(e);
    // A key cannot fall below KeyStart because KeyOffset is unsigned, so only its end is tested.
    if (key + e.KeyLength > node.ValueEnd) continue;
    if (value < node.KeyStart || value + e.ValLength > node.ValueEnd) continue;
    node.Entries.push_back(e);
  }
  return true;
}

// The key holds the object id and then the transaction id. In the value, bytes 0 to 3 are not
// read, the size is at 4 and the address at 8. The length tests use the entry's declared sizes,
// and the Fits tests use the buffer.
bool ReadMapElement(const uint8_t* data, size_t size, const Node& node, const TOCEntry& e, MapElement& element) {
  const int64_t key = node.KeyAt(e);
  const int64_t value = node.ValueAt(e);
  if (e.KeyLength < 16 || e.ValLength < 16 || !Fits(size, key, 16) || !Fits(size, value, 16)) return false;
  element.ObjectID = static_cast<int64_t>(LE(data + key, 8));
  element.TransactionID = static_cast<int64_t>(LE(data + key + 8, 8));
  element.Size = static_cast<uint32_t>(LE(data + value + 4, 4));
  element.Address = static_cast<int64_t>(LE(data + value + 8, 8));
  return true;
}

bool ReadChildPointer(const uint8_t* data, size_t size, const Node& node, const TOCEntry& e, int64_t& child) {
  const int64_t value = node.ValueAt(e);
  if (e.ValLength < 8 || !Fits(size, value, 8)) return false;
  child = static_cast<int64_t>(LE(data + value, 8));
  return true;
}

// Sums 32-bit little-endian words from byte 8, past the stored checksum, reducing both sums modulo
// 2^32−1 and ignoring a trailing partial word. A 16-byte buffer whose words after byte 8 are 1 and
// 2 gives sum1 3, sum2 4, c1 0xFFFFFFF8, c2 4, and so the result 0x00000004FFFFFFF8.
uint64_t Fletcher64(const uint8_t* data, size_t size) {
  constexpr uint64_t kMod = 0xFFFFFFFFull;
  uint64_t sum1 = 0, sum2 = 0;
  for (size_t i = 8; i + 4 <= size; i += 4) {
    sum1 = (sum1 + LE(data + i, 4)) % kMod;
    sum2 = (sum2 + sum1) % kMod;
  }
  const uint64_t c1 = kMod - ((sum1 + sum2) % kMod);
  const uint64_t c2 = kMod - ((sum1 + c1) % kMod);
  return (c2 << 32) | c1;
}

// The low 60 bits are the object id and the top 4 bits the record type: 0x3000000000000010 gives
// type 3 (kRecordInode) and id 16.
bool ReadRecordKey(const uint8_t* data, size_t size, const Node& node, const TOCEntry& e, RecordKey& key) {
  const int64_t at = node.KeyAt(e);
  if (e.KeyLength < 8 || !Fits(size, at, 8)) return false;
  const uint64_t header = LE(data + at, 8);
  key.ObjectID = static_cast<int64_t>(header & 0x0FFFFFFFFFFFFFFFull);
  key.Type = static_cast<uint8_t>(header >> 60);
  return true;
}

namespace {

// UTF-8 text of `count` bytes at `offset`, cut at the first zero byte and trimmed; empty outside the buffer.
std::string RecordName(const uint8_t* data, size_t size, int64_t offset, int64_t count) {
  // A count of 0 or less, such as the negative count ReadDirectoryRecord passes for a short key,
  // yields an empty name.
  if (count <= 0 || !Fits(size, offset, count)) return {};
  const uint8_t* p = data + offset;
  const auto* zero = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(count)));
  const size_t n = zero ? static_cast<size_t>(zero - p) : static_cast<size_t>(count);
  std::string s = BytesToStr(TTextEncoding::teUTF8, p, n);
  // Only spaces, tabs, CR and LF are trimmed, at both ends: "  a " becomes "a", and a name made
  // only of those characters becomes empty.
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// Never returns false. The fixed fields are read with Get, so a value that runs past the buffer
// leaves its missing fields 0: parent id at 0, created at 16, modified at 24, accessed at 40, mode
// at 80, the extended-field count at 92 and the field headers from 96.
bool ReadInodeRecord(const uint8_t* data, size_t size, const Node& node, const TOCEntry& e, InodeRecord& inode) {
  inode = InodeRecord();
  const int64_t value = node.ValueAt(e);
  const int64_t length = e.ValLength;
  inode.ParentID = Get64(data, size, value);
  inode.Created = Get64(data, size, value + 16);
  inode.Modified = Get64(data, size, value + 24);
  inode.Accessed = Get64(data, size, value + 40);
  inode.Mode = static_cast<uint16_t>(Get(data, size, value + 80, 2));
  // The extended fields need a value longer than its 96-byte fixed part that lies wholly in the
  // buffer, which keeps the direct data[] and LE reads below inside the value.
  if (length <= 96 || !Fits(size, value, length)) return true;
  const int64_t end = value + length;
  const int64_t count = static_cast<int64_t>(Get(data, size, value + 92, 2));
  const int64_t headers = value + 96;
  // Every header must fit the value, else none of the fields is trusted.
  if (headers + 4 * count > end) return true;
  // Field data begins after all the headers, and each field is padded to a multiple of 8: with a
  // count of 2 the data starts at value+104, and a 6-byte name field moves the next field to
  // value+112.
  int64_t at = headers + 4 * count;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t h = headers + 4 * i;
    const uint8_t type = data[h];
    const int64_t fieldSize = static_cast<int64_t>(LE(data + h + 2, 2));
    if (at + fieldSize > end) break;
    // Type 4 is the name, and type 8 is the data stream, whose first 8 bytes give the size; other
    // types are stepped over, and a repeated type overwrites the earlier one.
    if (type == 4) inode.Name = RecordName(data, size, at, fieldSize);
    else if (type == 8 && fieldSize >= 8) inode.Size = static_cast<int64_t>(LE(data + at, 8));
    at += (fieldSize + 7) / 8 * 8;
  }
  return true;
}

// The key holds the 8-byte record header, then a 32-bit word whose low 10 bits are the name
// length, then the name from byte 12. The value holds the file id at 0, the date added at 8 and
// the flags at 16.
bool ReadDirectoryRecord(const uint8_t* data, size_t size, const Node& node, const TOCEntry& e, DirectoryRecord& dir) {
  dir = DirectoryRecord();
  RecordKey key;
  if (!ReadRecordKey(data, size, node, e, key)) return false;
  const int64_t k = node.KeyAt(e);
  // With a stated length of 30, a KeyLength of 20 leaves 8 bytes of name, and a KeyLength under 12
  // makes the count negative, which leaves the name empty.
  const int64_t nameLength = static_cast<int64_t>(Get(data, size, k + 8, 4) & 0x3FF);
  // The name stays inside the key (and so inside the block).
  const int64_t nameCount = std::min<int64_t>(nameLength, static_cast<int64_t>(e.KeyLength) - 12);
  dir.ParentID = key.ObjectID;
  dir.Name = RecordName(data, size, k + 12, nameCount);
  const int64_t v = node.ValueAt(e);
  // ParentID and Name are already filled when a short value makes this return false.
  if (e.ValLength < 18 || !Fits(size, v, 18)) return false;
  dir.FileID = Get64(data, size, v);
  dir.Added = Get64(data, size, v + 8);
  dir.Flags = static_cast<uint16_t>(Get(data, size, v + 16, 2));
  return true;
}

bool ReadFileExtentRecord(const uint8_t* data, size_t size, const Node& node, const TOCEntry& e,
                          FileExtentRecord& extent) {
  extent = FileExtentRecord();
  RecordKey key;
  // The key holds the header and then an 8-byte logical address. The value holds an 8-byte length
  // word, whose top byte is cleared by the mask below, and then the physical block.
  if (!ReadRecordKey(data, size, node, e, key) || e.KeyLength < 16 || e.ValLength < 16) return false;
  const int64_t k = node.KeyAt(e);
  const int64_t v = node.ValueAt(e);
  if (!Fits(size, k, 16) || !Fits(size, v, 16)) return false;
  extent.ObjectID = key.ObjectID;
  extent.LogicalAddress = Get64(data, size, k + 8);
  extent.Length = static_cast<int64_t>(Get(data, size, v, 8) & 0x00FFFFFFFFFFFFFFull);
  extent.PhysicalBlock = Get64(data, size, v + 8);
  return true;
}

// Rounds half up to milliseconds, so 1,500,000 ns gives 2 ms and 1,499,999 ns gives 1 ms. The
// result is kUnixEpochDateTime plus ms/86,400,000 days, so a full day of nanoseconds adds exactly
// 1.0.
TDateTime NanosecondsToDateTime(int64_t nanoseconds) {
  if (nanoseconds <= 0) return 0;
  const int64_t ms = nanoseconds / 1000000 + (nanoseconds % 1000000 >= 500000 ? 1 : 0);
  return kUnixEpochDateTime + static_cast<double>(ms) / 86400000.0;
}

}  // namespace apfs
