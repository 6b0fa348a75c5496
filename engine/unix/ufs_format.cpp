/*
 * Decodes UFS1 and UFS2 structures from byte spans in the volume's byte order. Every read goes
 * through ReadIntFromBuffer with the span's own size, or is bounds-checked before indexing.
 * ReadSuperblock fills a Superblock, and IsSaneSuperblock and IsSaneInfo share one geometry check.
 * FillInfo turns a superblock into the drive's TUFSInfo, from which GroupStart and InodePosition
 * derive fragment and byte addresses. ReadInode and ReadPointer yield block pointers.
 * ParseDirectoryBlock walks directory records, collecting the deleted names found in the spare
 * tail of each live record.
 */
#include "engine/unix/ufs_format.h"

#include <algorithm>

#include "engine/core/sectors.h"

namespace ufs {

namespace {

// Clearing the lowest set bit leaves 0 only for a power of two, e.g. 4096 & 4095 = 0; 0 itself is
// excluded explicitly.
bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

uint64_t Read(const uint8_t* data, size_t size, int64_t offset, int length, bool littleEndian) {
  return ReadIntFromBuffer(data, size, offset, length, littleEndian ? 1 : 0);
}

// A string of blanks only, e.g. " \t", becomes empty.
std::string Trim(std::string s) {
  const char* blanks = " \t\r\n";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  const size_t last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

// Text of `length` bytes at `offset`, cut at the first NUL and trimmed.
std::string ReadText(const uint8_t* data, size_t size, int64_t offset, int64_t length) {
  // An offset outside the span gives an empty text rather than a read.
  if (offset < 0 || static_cast<uint64_t>(offset) >= size) return std::string();
  // A field running past the span is cut at its end: with a span of 1376, offset 1300 and length
  // 468, 76 bytes are taken.
  const size_t end = static_cast<size_t>(std::min<uint64_t>(size, static_cast<uint64_t>(offset + length)));
  std::string s(reinterpret_cast<const char*>(data + offset), end - static_cast<size_t>(offset));
  const size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return Trim(std::move(s));
}

}  // namespace

bool ReadSuperblock(const uint8_t* data, size_t size, int64_t start, bool ufs2, bool littleEndian,
                    int32_t bytesPerSector, Superblock& sb) {
  // The whole kSuperblockSize must fit, since the signature read last ends exactly at that size.
  if (data == nullptr || start < 0 || static_cast<uint64_t>(start) + kSuperblockSize > size) return false;
  const uint8_t* s = data + start;
  const size_t n = static_cast<size_t>(kSuperblockSize);
  auto u32 = [&](int64_t offset) { return static_cast<uint32_t>(Read(s, n, offset, 4, littleEndian)); };
  auto u64 = [&](int64_t offset) { return Read(s, n, offset, 8, littleEndian); };
  // Checked before the record is cleared: the partition search asks at every sector.
  if (u32(kMagicOffset) != (ufs2 ? kUFS2Magic : kUFS1Magic)) return false;
  // The record is cleared only after the signature matched, so a failed probe leaves the caller's
  // record untouched.
  sb = Superblock();
  sb.UFS2 = ufs2;
  sb.LittleEndian = littleEndian;
  sb.SuperblockOffset = u32(8);
  sb.GroupHeaderOffset = u32(12);
  sb.InodeOffset = u32(16);
  sb.Groups = u32(44);
  sb.BlockSize = u32(48);
  sb.FragmentSize = u32(52);
  sb.Frag = u32(56);
  sb.InodesPerGroup = u32(184);
  sb.FragmentsPerGroup = u32(188);
  sb.MountPoint = ReadText(s, n, 212, 468);
  if (ufs2) {
    sb.VolumeName = ReadText(s, n, 680, 32);
    // Unsigned counts above INT64_MAX are clamped so that they never turn negative.
    sb.FreeBlocks = static_cast<int64_t>(std::min<uint64_t>(u64(1016), INT64_MAX));
    sb.FreeInodes = static_cast<int64_t>(std::min<uint64_t>(u64(1024), INT64_MAX));
    sb.TotalFragments = static_cast<int64_t>(std::min<uint64_t>(u64(1080), INT64_MAX));
  } else {
    sb.GroupOffset = u32(24);
    sb.GroupMask = u32(28);
    sb.TotalFragments = u32(36);
    // The UFS1 fallback multiplies the sectors per fragment by the sector size, e.g. 2 x 512 =
    // 1024, clamped to 32 bits.
    if (sb.FragmentSize == 0 && bytesPerSector > 0)
      sb.FragmentSize = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{u32(124)} * static_cast<uint32_t>(bytesPerSector), UINT32_MAX));
    sb.FreeBlocks = u32(196);
    sb.FreeInodes = u32(200);
  }
  // A zero total is derived from the groups, e.g. 10 groups x 8192 fragments = 81920.
  if (sb.TotalFragments == 0) sb.TotalFragments = int64_t{sb.Groups} * sb.FragmentsPerGroup;
  return true;
}

// Returns the lowest set bit, e.g. a mask of 12 (binary 1100) gives 4.
uint32_t OffsetCycle(uint32_t mask) {
  for (int bit = 0; bit < 32; ++bit)
    if (mask & (uint32_t{1} << bit)) return uint32_t{1} << bit;
  return 1;
}

namespace {

uint32_t FragCountOf(uint32_t blockSize, uint32_t fragmentSize, uint32_t frag) {
  // A zero fragment size, or a block smaller than a fragment, gives a quotient of 0, so the stored
  // count is used instead. IsSaneInfo passes a block size of 0 for that reason, e.g. 16384 / 2048
  // = 8 otherwise.
  const uint32_t count = fragmentSize == 0 ? 0 : blockSize / fragmentSize;
  return count != 0 ? count : frag;
}

// The geometry checks shared by a fresh superblock and a record filled elsewhere.
bool IsSaneGeometry(bool ufs2, uint32_t blockSize, uint32_t fragmentSize, uint32_t fragCount, uint32_t groups,
                    uint32_t perGroup, uint32_t inodesPerGroup, uint32_t sblkno, uint32_t cblkno, uint32_t iblkno,
                    int64_t total, uint32_t delta, uint32_t cycle) {
  if (!IsPowerOfTwo(fragmentSize) || fragmentSize < kMinFragmentSize || fragmentSize > kMaxBlockSize) return false;
  if (fragCount != 1 && fragCount != 2 && fragCount != 4 && fragCount != 8) return false;
  if (uint64_t{fragmentSize} * fragCount > kMaxBlockSize) return false;
  // A block size of 0 (a record from IsSaneInfo) skips this comparison.
  if (blockSize != 0 && blockSize != fragmentSize * fragCount) return false;
  const uint64_t block = uint64_t{fragmentSize} * fragCount;
  // One block's bits must cover a group's fragments: with 16384-byte blocks at most 131072
  // fragments per group.
  if (groups == 0 || perGroup == 0 || perGroup % fragCount != 0 || perGroup > block * 8) return false;
  if (inodesPerGroup == 0 || total <= 0) return false;
  // The inode table and the group's header and superblock copy lie inside the group, wherever the
  // stagger puts it.
  const uint64_t table = (uint64_t{inodesPerGroup} * InodeSize(ufs2) + fragmentSize - 1) / fragmentSize;
  // Group g moves by (g mod cycle) x delta, so the largest move is delta x (min(cycle, groups) -
  // 1). The cycle is at least 1 and groups is non-zero here, so the subtraction cannot wrap, e.g.
  // delta 32, cycle 16, 100 groups: 480.
  const uint64_t stagger = ufs2 ? 0 : uint64_t{delta} * (std::min<uint64_t>(cycle, groups) - 1);
  if (sblkno >= perGroup || cblkno >= perGroup || stagger + iblkno + table > perGroup) return false;
  // The groups cover the volume, the last one possibly short.
  const uint64_t covered = uint64_t{groups} * perGroup;
  // The total must fall in the last group: 10 groups of 8192 accept totals from 73729 to 81920.
  if (covered < static_cast<uint64_t>(total) || covered - perGroup >= static_cast<uint64_t>(total)) return false;
  return true;
}

}  // namespace

bool IsSaneSuperblock(const Superblock& sb) {
  // Only the fresh superblock has a block size to check; UFS2 passes a cycle of 1 so its stagger
  // is 0.
  if (!IsPowerOfTwo(sb.BlockSize) || sb.BlockSize > kMaxBlockSize) return false;
  return IsSaneGeometry(sb.UFS2, sb.BlockSize, sb.FragmentSize, FragCountOf(sb.BlockSize, sb.FragmentSize, sb.Frag),
                        sb.Groups, sb.FragmentsPerGroup, sb.InodesPerGroup, sb.SuperblockOffset, sb.GroupHeaderOffset,
                        sb.InodeOffset, sb.TotalFragments, sb.UFS2 ? 0 : sb.GroupOffset,
                        sb.UFS2 ? 1 : OffsetCycle(sb.GroupMask));
}

void FillInfo(const Superblock& sb, TUFSInfo& info) {
  info.ByteOrder = sb.LittleEndian ? TByteOrder::boLittleEndian : TByteOrder::boBigEndian;
  info.BaseOffsetDelta = sb.UFS2 ? 0 : sb.GroupOffset;
  // UFS2 gets a cycle of 0, which GroupStagger reads as no stagger.
  info.BaseOffsetCycle = sb.UFS2 ? 0 : OffsetCycle(sb.GroupMask);
  info.OffsetSuperblock = sb.SuperblockOffset;
  info.OffsetGroupDescriptor = sb.GroupHeaderOffset;
  info.OffsetInodes = sb.InodeOffset;
  info.TotalBlocks = sb.TotalFragments;
  // The record's BlockSize is the fragment size, so every address built from it counts fragments.
  info.BlockSize = sb.FragmentSize;
  info.FragCount = FragCountOf(sb.BlockSize, sb.FragmentSize, sb.Frag);
  info.TotalGroups = sb.Groups;
  info.InodesPerGroup = sb.InodesPerGroup;
  info.BlocksPerGroup = sb.FragmentsPerGroup;
  info.Path = sb.MountPoint;
}

bool IsSaneInfo(const TUFSInfo& info, bool ufs2) {
  return IsSaneGeometry(ufs2, 0, info.BlockSize, info.FragCount, info.TotalGroups, info.BlocksPerGroup,
                        info.InodesPerGroup, info.OffsetSuperblock, info.OffsetGroupDescriptor, info.OffsetInodes,
                        info.TotalBlocks, ufs2 ? 0 : info.BaseOffsetDelta,
                        ufs2 || info.BaseOffsetCycle == 0 ? 1 : info.BaseOffsetCycle);
}

int64_t GroupStagger(const TUFSInfo& info, bool ufs2, int64_t group) {
  if (ufs2 || info.BaseOffsetCycle == 0 || group < 0) return 0;
  // For cycle 4 and delta 32, group 6 moves 2 x 32 = 64 fragments, so GroupStart with 8192 per
  // group gives 49152 + 64 = 49216.
  return (group % info.BaseOffsetCycle) * int64_t{info.BaseOffsetDelta};
}

int64_t GroupStart(const TUFSInfo& info, bool ufs2, int64_t group) {
  return group * int64_t{info.BlocksPerGroup} + GroupStagger(info, ufs2, group);
}

bool InodePosition(const TUFSInfo& info, bool ufs2, int64_t inode, int64_t& byteOffset) {
  // Guards the divisions below and the byte scaling against a zero record.
  if (inode < 0 || info.InodesPerGroup == 0 || info.BlockSize == 0) return false;
  const int64_t group = inode / info.InodesPerGroup;
  const int64_t index = inode % info.InodesPerGroup;
  if (group >= int64_t{info.TotalGroups}) return false;
  // With 1000 inodes per group, inode 2500 is index 500 of group 2. UFS2 adds 500 x 256 = 128000
  // bytes to the start of that group's inode table.
  byteOffset = (GroupStart(info, ufs2, group) + info.OffsetInodes) * int64_t{info.BlockSize} + index * InodeSize(ufs2);
  return true;
}

TFileType DirTypeToFileType(uint8_t type) {
  switch (type) {
    case 1: return TFileType::ftFIFO;
    case 2: return TFileType::ftCharacterDevice;
    case 4: return TFileType::ftDirectory;
    case 6: return TFileType::ftBlockDevice;
    case 8: return TFileType::ftRegularFile;
    case 10: return TFileType::ftSymbolicLink;
    case 12: return TFileType::ftSocket;
    case 14: return TFileType::ftDuplicate;
    // Codes with no mapping become ftUnknown, which CheckDirectoryEntry rejects.
    default: return TFileType::ftUnknown;
  }
}

bool ReadInode(const uint8_t* data, size_t size, int64_t offset, bool ufs2, bool littleEndian, Inode& inode) {
  // Reset first so that a false return leaves a zeroed inode.
  inode = Inode();
  const int width = InodeSize(ufs2);
  if (data == nullptr || offset < 0 || static_cast<uint64_t>(offset) + width > size) return false;
  const uint8_t* d = data + offset;
  const size_t n = static_cast<size_t>(width);
  auto u = [&](int64_t at, int length) { return Read(d, n, at, length, littleEndian); };
  // Casting through int32_t sign-extends the UFS1 32-bit times, so times before 1970 stay
  // negative.
  auto s32 = [&](int64_t at) { return static_cast<int64_t>(static_cast<int32_t>(u(at, 4))); };
  auto s64 = [&](int64_t at) { return static_cast<int64_t>(u(at, 8)); };
  inode.Mode = static_cast<uint16_t>(u(0, 2));
  if (ufs2) {
    // A negative stored size is kept as 0.
    inode.Size = std::max<int64_t>(0, s64(16));
    inode.AccessedSeconds = s64(32);
    inode.ModifiedSeconds = s64(40);
    inode.CreatedSeconds = s64(56);
    inode.ModifiedNanos = static_cast<uint32_t>(u(64, 4));
    inode.AccessedNanos = static_cast<uint32_t>(u(68, 4));
    inode.CreatedNanos = static_cast<uint32_t>(u(76, 4));
    for (int i = 0; i < kDirectPointers; ++i) inode.Direct[i] = u(112 + 8 * i, 8);
    for (int i = 0; i < 3; ++i) inode.Indirect[i] = u(208 + 8 * i, 8);
  } else {
    inode.Size = std::max<int64_t>(0, s64(8));
    inode.AccessedSeconds = s32(16);
    inode.AccessedNanos = static_cast<uint32_t>(u(20, 4));
    inode.ModifiedSeconds = s32(24);
    inode.ModifiedNanos = static_cast<uint32_t>(u(28, 4));
    inode.CreatedSeconds = s32(32);
    inode.CreatedNanos = static_cast<uint32_t>(u(36, 4));
    // UFS1 pointers are 4 bytes wide against 8 for UFS2, hence the different offsets and strides.
    for (int i = 0; i < kDirectPointers; ++i) inode.Direct[i] = u(40 + 4 * i, 4);
    for (int i = 0; i < 3; ++i) inode.Indirect[i] = u(88 + 4 * i, 4);
  }
  return true;
}

uint64_t ReadPointer(const uint8_t* data, size_t size, int64_t index, int width, bool littleEndian) {
  // A negative index or a width other than 4 or 8 yields 0, the same value as a zero pointer.
  if (index < 0 || (width != 4 && width != 8)) return 0;
  return Read(data, size, index * width, width, littleEndian);
}

int GetEntrySize(int nameLength) {
  if (nameLength <= 0) return 0;
  // A name of 5 bytes needs 8 + 5 + 1 = 14 bytes, rounded up to 16.
  return (8 + nameLength + 1 + 3) / 4 * 4;
}

bool MatchesFirstBlockPattern(const uint8_t* data, size_t size, int64_t position, bool littleEndian) {
  if (data == nullptr || position < 0 || static_cast<uint64_t>(position) + 24 > size) return false;
  const uint8_t* d = data + position;
  // The first record's length must be 12; the second record's length is not compared, since it may
  // span the rest of the block.
  return Read(d, 24, 4, 2, littleEndian) == 12 && d[6] == 4 && d[7] == 1 && d[8] == '.' && d[9] == 0 &&
         d[10] == 0 && d[11] == 0 && d[18] == 4 && d[19] == 2 && d[20] == '.' && d[21] == '.' && d[22] == 0 &&
         d[23] == 0;
}

bool CheckDirectoryEntry(const uint8_t* data, size_t size, int64_t position, bool pattern, bool littleEndian) {
  if (pattern) return MatchesFirstBlockPattern(data, size, position, littleEndian);
  if (data == nullptr || position < 0 || static_cast<uint64_t>(position) + 8 > size) return false;
  const uint64_t length = Read(data, size, position + 4, 2, littleEndian);
  const TFileType type = DirTypeToFileType(data[position + 6]);
  // The length must equal the minimal size for its name length, so a record carrying a spare tail
  // fails this check.
  return length % 4 == 0 && (type == TFileType::ftDirectory || type == TFileType::ftRegularFile) &&
         length == static_cast<uint64_t>(GetEntrySize(data[position + 7]));
}

bool ParseDirectoryBlock(const uint8_t* data, size_t size, int64_t start, bool littleEndian, bool first, bool check,
                         DirectoryEntries& entries, int64_t& consumed) {
  consumed = 0;
  if (data == nullptr || start < 0) return false;
  const int64_t end = static_cast<int64_t>(size);
  int64_t p = start;
  int64_t liveEnd = 0;  // where the record of the last live entry ends
  while (p < end) {
    // Checked at the start and at every 4096 bytes from it, with the first-block pattern only at
    // the start of a first block.
    if (check && (p - start) % 4096 == 0 && !CheckDirectoryEntry(data, size, p, first && p == start, littleEndian))
      return false;
    // Fewer than 6 bytes cannot hold an inode number and a record length.
    if (end - p < 6) return false;
    // Inside the last live record's length, anything found is a leftover entry in its spare tail.
    const bool slack = p < liveEnd;
    const int nameLength = p + 7 < end ? data[p + 7] : 0;
    int64_t z = GetEntrySize(nameLength);
    if (slack) {
      // A tail entry that would pass the span is dropped by jumping to the live record's end.
      if (p + z > end) z = 0;
    } else {
      const int64_t length = static_cast<int64_t>(Read(data, size, p + 4, 2, littleEndian));
      // A zero length would never advance p, so the block is treated as damaged.
      if (length == 0) return false;
      liveEnd = p + length;
    }
    // With no name there is nothing to record; the walk resumes at the live record's end.
    if (z == 0) {
      p = liveEnd;
      continue;
    }
    if (p + z > end) return false;
    DirectoryEntry e;
    e.Inode = static_cast<uint32_t>(Read(data, size, p, 4, littleEndian));
    e.FileType = DirTypeToFileType(data[p + 6]);
    int64_t n = nameLength;
    // A tail name is cut so it cannot run into the next live record: at p = 28 with liveEnd 40, at
    // most 4 bytes are taken.
    if (slack) n = std::max<int64_t>(0, std::min<int64_t>(n, liveEnd - p - 8));
    std::string name(reinterpret_cast<const char*>(data + p + 8), static_cast<size_t>(n));
    if (slack) {
      const size_t nul = name.find('\0');
      if (nul != std::string::npos) {
        name.resize(nul);
        // A name shorter than its length byte: the record is as long as that name needs (records stay
        // 4-byte aligned, so the next one is searched at the next aligned position).
        z = GetEntrySize(static_cast<int>(nul));
        // A NUL in the first byte gives size 0, so 8 steps past the header alone.
        if (z == 0) z = 8;
      }
    }
    name = Trim(std::move(name));
    // A "." is allowed only as the very first record of a first block.
    if (name == "." && !(first && p == start)) return false;
    // A record whose inode number is 0 is a freed entry left in place (the first of a chunk is freed so).
    e.Deleted = slack || e.Inode == 0;
    e.FileName = std::move(name);
    if (!e.FileName.empty()) entries.push_back(std::move(e));
    // For example, a live record at 0 with length 40 and name length 3 gives z = 12. Tail entries
    // at 12 (z = 16) and 28 (z = 20) follow; 28 + 20 > 40, so p jumps to 40 and consumed stays 28.
    if (liveEnd < p + z) {
      p = liveEnd;
    } else {
      p += z;
      consumed += z;
    }
  }
  return true;
}

}  // namespace ufs
