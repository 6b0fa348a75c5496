/*
 * Decodes ReiserFS on-disk records from raw byte buffers: the superblock and its validity tests,
 * node heads, child pointers, item heads, stat data and directory items. Integer fields are read
 * through Le, which gives 0 for a field that would run past the buffer, so a short or damaged
 * buffer yields zeros rather than a read beyond it. The superblock is read in two steps:
 * ReadSuperblock fills the struct and IsReiserSuperblock then accepts or refuses it. The tree
 * readers take the node's offset and block size, so each record is checked against the node it
 * lies in.
 */
#include "engine/unix/reiserfs_format.h"

#include <cstring>

#include "foundation/text.h"

namespace reiserfs {

namespace {

// Assembles `width` bytes starting from the highest address, so bytes 34 12 at `offset` give
// 0x1234. A field that would end past `size` reads as 0, and the two-part test avoids overflowing
// offset + width.
uint64_t Le(const uint8_t* data, size_t size, size_t offset, int width) {
  if (offset > size || static_cast<size_t>(width) > size - offset) return 0;
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | data[offset + static_cast<size_t>(i)];
  return v;
}

// Folds only ASCII a..z; every other byte, including those above 127, passes unchanged.
char Upper(uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); }

}  // namespace

// The struct is reset first, so a false return leaves every field zero. 116 bytes are required
// because the label, the furthest field read, ends there (100 + 16). Every offset below is
// relative to `start`.
bool ReadSuperblock(const uint8_t* data, size_t size, int64_t start, Superblock& sb) {
  sb = Superblock();
  if (data == nullptr || start < 0 || static_cast<uint64_t>(start) > size || size - static_cast<size_t>(start) < 116)
    return false;
  const size_t s = static_cast<size_t>(start);
  sb.BlockCount = static_cast<uint32_t>(Le(data, size, s + 0, 4));
  sb.FreeBlocks = static_cast<uint32_t>(Le(data, size, s + 4, 4));
  sb.RootBlock = static_cast<uint32_t>(Le(data, size, s + 8, 4));
  sb.JournalBlock = static_cast<uint32_t>(Le(data, size, s + 12, 4));
  sb.JournalSize = static_cast<uint32_t>(Le(data, size, s + 20, 4));
  sb.BlockSize = static_cast<uint32_t>(Le(data, size, s + 44, 2));
  // The 12 signature bytes are copied raw; HasSignature interprets them.
  std::memcpy(sb.Signature, data + s + 52, sizeof sb.Signature);
  sb.TreeHeight = static_cast<uint16_t>(Le(data, size, s + 68, 2));
  sb.BitmapCount = static_cast<uint16_t>(Le(data, size, s + 70, 2));
  sb.Version = static_cast<uint16_t>(Le(data, size, s + 72, 2));
  // Format 3.5 superblocks end at byte 76 and the object id map follows: they have no label.
  if (sb.Version > 0) sb.Label = BytesToStr(TTextEncoding::teUTF8, data + s + 100, 16);
  return true;
}

// Copies the signature, stopping at the first NUL when `toNul`, upper-cases it and slides a
// six-byte window over it. A match anywhere counts, so a longer magic that contains REISER also
// passes.
bool HasSignature(const Superblock& sb, bool toNul) {
  // The text is taken in the fixed Western code page (CP1252), where only the ASCII letters fold to
  // "REISER", so folding the ASCII range of the raw bytes gives the same answer.
  char text[sizeof sb.Signature];
  size_t n = 0;
  for (uint8_t c : sb.Signature) {
    if (toNul && c == 0) break;
    text[n++] = Upper(c);
  }
  static const char kWord[] = "REISER";
  const size_t w = sizeof kWord - 1;
  for (size_t i = 0; i + w <= n; ++i)
    if (std::memcmp(text + i, kWord, w) == 0) return true;
  return false;
}

// x & (x - 1) clears the lowest set bit, so the result is zero only for powers of two: 4096
// passes, and 3072 (2048 + 1024) does not.
bool IsSaneBlockSize(uint32_t blockSize) {
  return blockSize >= 512 && blockSize <= 65536 && (blockSize & (blockSize - 1)) == 0;
}

// The memcmp lengths include the terminating NUL, so the magic must end exactly there and not
// merely begin with these letters.
bool IsFormat35(const Superblock& sb) {
  // mkreiserfs writes version 0 on every format 3.5 volume, with the old magic or, when its journal is not
  // the standard one, the relocated-journal magic.
  return sb.Version == 0 && (std::memcmp(sb.Signature, "ReIsErFs\0", 9) == 0 ||
                             std::memcmp(sb.Signature, "ReIsEr3Fs\0", 10) == 0);
}

// Version 0 is accepted only beside a format 3.5 magic. The numeric tests run before the signature
// scan.
bool IsReiserSuperblock(const Superblock& sb, bool toNul) {
  return sb.BlockCount > 0 && IsSaneBlockSize(sb.BlockSize) && sb.TreeHeight > 0 && sb.BitmapCount > 0 &&
         (sb.Version > 0 || IsFormat35(sb)) && HasSignature(sb, toNul);
}

void FillInfo(const Superblock& sb, TReiserFSInfo& info) {
  info.TotalBlockCount = sb.BlockCount;
  info.FreeBlockCount = sb.FreeBlocks;
  info.RootBlock = sb.RootBlock;
  info.JournalBlock = sb.JournalBlock;
  info.JournalSize = sb.JournalSize;
  info.BlockSize = static_cast<uint16_t>(sb.BlockSize);
  info.TreeHeight = sb.TreeHeight;
  info.BitmapNumber = sb.BitmapCount;
  info.Version = sb.Version;
}

// The magic sits 12 bytes before the block's end, so the test reads bytes blockSize-12 through
// blockSize-5 and needs a block of at least 12 bytes.
bool IsJournalDescriptor(const uint8_t* block, size_t blockSize) {
  return block != nullptr && blockSize >= 12 && std::memcmp(block + blockSize - 12, "ReIsErLB", 8) == 0;
}

// Level, count and free space are the first three 16-bit fields, and bytes 8..23 must be zero. The
// count limit is the most item heads a block could hold: with 4096-byte blocks that is 4096 / 24 =
// 170.
NodeHead ReadNodeHead(const uint8_t* data, size_t size, size_t offset, uint32_t blockSize) {
  NodeHead h;
  if (offset > size || size - offset < static_cast<size_t>(kNodeHeadSize)) return h;
  h.Level = static_cast<uint16_t>(Le(data, size, offset, 2));
  h.Count = static_cast<uint16_t>(Le(data, size, offset + 2, 2));
  h.FreeSpace = static_cast<uint16_t>(Le(data, size, offset + 4, 2));
  h.Valid = h.Count != 0;
  if (blockSize > 0 && (h.Count > blockSize / kItemHeadSize || h.FreeSpace >= blockSize)) h.Valid = false;
  for (size_t i = 8; i < static_cast<size_t>(kNodeHeadSize); ++i)
    if (data[offset + i] != 0) h.Valid = false;
  return h;
}

// Pointers follow the node head and the `count` keys, so with count 2 they start at byte 24 + 32 =
// 56. A node with `count` keys uses count + 1 pointers. Zero pointers before index `count` are
// skipped; from index `count` on, the first zero pointer ends the list, so stale non-zero pointers
// left in the free space are returned as well.
std::vector<uint32_t> ReadPointers(const uint8_t* data, size_t size, size_t offset, uint32_t count) {
  std::vector<uint32_t> out;
  const size_t start = offset + kNodeHeadSize + static_cast<size_t>(kKeySize) * count;
  for (size_t i = 0;; ++i) {
    const size_t at = start + kPointerSize * i;
    if (at > size || size - at <= static_cast<size_t>(kPointerSize)) break;
    const uint32_t block = static_cast<uint32_t>(Le(data, size, at, 4));
    if (block != 0) {
      out.push_back(block);
    } else if (i >= count) {
      break;
    }
  }
  return out;
}

// Each head is 24 bytes. Parent and object id sit at 0 and 4 and the type-bearing key field at
// 8..15, then come count, length, location and version at 16..22. A head whose type is unknown
// keeps Kind Other.
std::vector<ItemHead> ReadItemHeads(const uint8_t* data, size_t size, size_t offset, uint32_t count) {
  std::vector<ItemHead> out;
  const size_t start = offset + kNodeHeadSize;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = start + kItemHeadSize * i;
    if (at > size || size - at <= static_cast<size_t>(kItemHeadSize)) break;
    ItemHead h;
    h.ParentId = static_cast<uint32_t>(Le(data, size, at, 4));
    h.ObjectId = static_cast<uint32_t>(Le(data, size, at + 4, 4));
    h.Count = static_cast<uint16_t>(Le(data, size, at + 16, 2));
    h.Length = static_cast<uint16_t>(Le(data, size, at + 18, 2));
    h.Location = static_cast<uint16_t>(Le(data, size, at + 20, 2));
    h.Version = static_cast<uint16_t>(Le(data, size, at + 22, 2));
    if (h.Version == 0) {
      // Format 3.5 keys keep the item type as a 32-bit "uniqueness" value.
      switch (Le(data, size, at + 12, 4)) {
        case 0: h.Kind = ItemKind::Stat; break;
        case 0xFFFFFFFEu: h.Kind = ItemKind::Indirect; break;
        case 0xFFFFFFFFu: h.Kind = ItemKind::Direct; break;
        case 500: h.Kind = ItemKind::Directory; break;
        default: break;
      }
    } else {
      // Newer keys keep it in the top four bits of the 64-bit offset.
      switch (data[at + 15] >> 4) {
        case 0: h.Kind = ItemKind::Stat; break;
        case 1: h.Kind = ItemKind::Indirect; break;
        case 2: h.Kind = ItemKind::Direct; break;
        case 3: h.Kind = ItemKind::Directory; break;
        default: break;
      }
    }
    out.push_back(h);
  }
  return out;
}

// Location + Length is computed in 32 bits so that two 16-bit values cannot wrap: 4000 + 96 = 4096
// fits a 4096-byte node, and 4000 + 97 does not.
bool IsItemInside(const ItemHead& item, uint32_t blockSize) {
  return item.Length != 0 && item.Location != 0 && uint32_t{item.Location} + item.Length <= blockSize &&
         item.Version <= 2;
}

// The layout is chosen by length alone. A body of exactly 32 bytes is the old layout, which needs
// 24 bytes for its fields; any other length is the newer layout and needs 36.
bool ReadStatData(const uint8_t* data, size_t length, StatData& sd) {
  sd = StatData();
  const bool old = length == static_cast<size_t>(kOldStatDataSize);
  if (length < (old ? 24u : 36u)) return false;
  // Dividing the 16-bit mode by 4096 keeps its top four bits, the file type: mode 0x41ED gives 4,
  // a folder, and 0x81A4 gives 8, a regular file.
  switch (Le(data, length, 0, 2) / 4096) {
    case 4: sd.Type = ObjectType::Directory; break;
    case 8: sd.Type = ObjectType::Regular; break;
    default: sd.Type = ObjectType::Other; break;
  }
  if (old) {
    sd.Size = Le(data, length, 8, 4);
    sd.Accessed = static_cast<uint32_t>(Le(data, length, 12, 4));
    sd.Modified = static_cast<uint32_t>(Le(data, length, 16, 4));
    sd.Changed = static_cast<uint32_t>(Le(data, length, 20, 4));
  } else {
    sd.Size = Le(data, length, 8, 8);
    sd.Accessed = static_cast<uint32_t>(Le(data, length, 24, 4));
    sd.Modified = static_cast<uint32_t>(Le(data, length, 28, 4));
    sd.Changed = static_cast<uint32_t>(Le(data, length, 32, 4));
  }
  return true;
}

// Entry heads sit at the start of the body, 16 bytes each, with parent and object id at 4 and 8
// and the name's location at 12. Names are packed downwards from the end of the body, so each name
// runs from its location up to where the previous entry's name began. A location at or past that
// point stops the list.
std::vector<DirectoryEntry> ReadDirectoryItem(const uint8_t* data, size_t length, uint32_t count) {
  std::vector<DirectoryEntry> out;
  size_t end = length;  // the name of entry 0 runs to the item's end, each later one to its predecessor's
  for (size_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(kEntryHeadSize) * i;
    if (at > length || length - at <= static_cast<size_t>(kEntryHeadSize)) break;
    const size_t location = static_cast<size_t>(Le(data, length, at + 12, 2));
    if (location >= end) break;
    DirectoryEntry e;
    e.ParentId = static_cast<uint32_t>(Le(data, length, at + 4, 4));
    e.ObjectId = static_cast<uint32_t>(Le(data, length, at + 8, 4));
    e.Name = BytesToStr(TTextEncoding::teUTF8, data + location, end - location);
    end = location;
    // `end` has already moved, so a skipped "." or ".." entry still bounds the next name.
    if (e.Name.empty() || e.Name == "." || e.Name == "..") continue;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace reiserfs
