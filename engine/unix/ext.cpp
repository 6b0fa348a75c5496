/*
 * Reads ext2, ext3 and ext4 volumes into the engine's drive and file lists. GetDriveInfo decodes
 * the superblock into the drive's TExtXInfo, and FillGroups builds the group table from the
 * descriptor table; inode reads, folder listing and file reads all depend on that table. File
 * reads go through the inode's runs, which are cached in FLastDataBlocks for the last file asked
 * for. Analysis first walks the folder tree from the root inode and marks every block it reaches
 * in per-group data bitmaps. It then scans the blocks it did not reach for lost folders, and
 * finally searches the journal for older inode copies of files listed with size zero. Inode reads
 * share a window cache that is on only between DoBeforeAnalyse and DoAfterAnalyse.
 */
#include "engine/unix/ext.h"

#include <algorithm>
#include <cstring>

#include "engine/core/analysis.h"
#include "engine/core/datetime.h"
#include "engine/volumes/detect.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/mapped_data.h"
#include "engine/core/sectors.h"
#include "foundation/buffers.h"
#include "foundation/filenames.h"

// The one reader that every registered lambda below calls; its caches check drive identity,
// because one instance serves all drives.
TExtX ExtXReader;

namespace {

// GetFileData reads a run in pieces of at most this many bytes, one ReadSectors call each.
constexpr int64_t kMaxReadBytes = 4 << 20;
// Volumes of more blocks than this get no group table.
constexpr int64_t kMaxTableBlocks = int64_t{1} << 33;
// FillGroups reads the descriptor table in pieces of this many sectors: 128 KiB with 512-byte
// sectors, or 2048 descriptors of 64 bytes each.
constexpr int64_t kDescriptorChunkSectors = 256;
// How much of the lost-folder scan is read at once.
constexpr int64_t kScanWindowBytes = 1 << 20;
// How much of an inode table the analysis reads at once.
constexpr int64_t kInodeWindowBytes = 64 << 10;

// Uses the drive's own sector size when it is set, otherwise asks Drives; the result can still be
// 0 or negative, so every caller tests it.
int32_t SectorSize(const TDriveInfo* drive) {
  return drive->BytesPerSector > 0 ? drive->BytesPerSector : Drives.GetBytesPerSector(drive);
}

// Rounds up, for example CeilDiv(10, 4) = 2 + 1 = 3; a divisor of 0 or below gives 0 instead of
// dividing.
int64_t CeilDiv(int64_t a, int64_t b) { return b <= 0 ? 0 : a / b + (a % b != 0 ? 1 : 0); }

// A stored 0 means the time was never set, so it maps to date 0 rather than to the Unix epoch.
TDateTime ExtTime(uint32_t seconds) { return seconds == 0 ? 0 : UnixToDateTime(static_cast<double>(seconds)); }

// Groups count from the first block behind the boot block: block 1 on volumes of 1 KiB blocks, where the
// superblock fills block 1 itself, else block 0.
int64_t FirstDataBlock(const TExtXInfo& info) { return info.BlockSize == 1024 ? 1 : 0; }

}  // namespace

// ---- Superblock -----------------------------------------------------------------------------------------

bool TExtX::IsSystemFilled(const TDriveInfo* drive) {
  // Every field tested here is used as a divisor or size later on, so the other methods call this
  // as their guard before doing any geometry.
  if (drive == nullptr) return false;
  const TExtXInfo& i = drive->ExtXInfo;
  // The journal and the free and mount fields are not required: a volume lacking them is still
  // readable.
  return i.TotalInodeCount != 0 && i.TotalBlockCount != 0 && i.BlockSize != 0 && i.BlocksPerGroup != 0 &&
         i.InodesPerGroup != 0 && i.InodeSize != 0 && i.FlexibleBlockGroupsSize != 0 &&
         i.GroupDescriptorsRecordSize != 0;
}

bool TExtX::IsPartition(const TByteDynArray& buf, int64_t start) {
  ext::Superblock sb;
  // The test that the partition search uses: a superblock that decodes and whose features
  // ext::IsUsable accepts.
  return ext::ReadSuperblock(buf.data(), buf.size(), start, sb) && ext::IsUsable(sb);
}

TFileSystem TExtX::GetFileSystem(const TByteDynArray& buf, int64_t start) {
  ext::Superblock sb;
  if (!ext::ReadSuperblock(buf.data(), buf.size(), start, sb)) return TFileSystem::fsUnknown;
  // Reports the ext variant that the superblock's features name, or unknown when the superblock
  // does not decode.
  return ext::FileSystemOf(sb);
}

int64_t TExtX::BlockToSector(const TDriveInfo* drive, int64_t block) const {
  // Example: block 10 on 4 KiB blocks with 512-byte sectors is byte 40960, which is sector 80.
  const int32_t b = SectorSize(drive);
  if (b <= 0 || block < 0) return 0;
  // The product is taken in 128 bits, because block numbers and block sizes from disk can overflow
  // 64 bits.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(block) * drive->ExtXInfo.BlockSize;
  const unsigned __int128 sector = bytes / static_cast<unsigned>(b);
  // Clamped to half of INT64_MAX, so callers that add FirstSector or a sector offset stay within
  // range.
  return sector > static_cast<unsigned __int128>(INT64_MAX / 2) ? INT64_MAX / 2 : static_cast<int64_t>(sector);
}

bool TExtX::GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start, bool additionalCheck) {
  if (drive == nullptr) return false;
  try {
    // A drive with no sector size gets one here, because the checks at the end divide the block
    // size by it.
    if (drive->BytesPerSector < 1) {
      drive->BytesPerSector = Drives.GetBytesPerSector(drive);
      drive->DefaultBytesPerSector = drive->BytesPerSector;
    }
    ext::Superblock sb;
    if (!ext::ReadSuperblock(buf.data(), buf.size(), start, sb)) return false;
    TExtXInfo& info = drive->ExtXInfo;
    // These fields are stored before any test, so a call that fails can still leave them changed
    // on the drive.
    info.TotalInodeCount = sb.InodesCount;
    info.BlockSize = ext::BlockSizeOf(sb);
    info.BlocksPerGroup = sb.BlocksPerGroup;
    info.InodesPerGroup = sb.InodesPerGroup;
    info.LastMountTime = ExtTime(sb.MountTime);
    // Both counts divide later, in group numbering and in the stricter test below; 0 marks a block
    // that is no superblock.
    if (sb.BlocksPerGroup == 0 || sb.ClustersPerGroup == 0) return false;
    // Only the partition search asks for these extra tests, which reject blocks that merely look
    // like a superblock.
    if (additionalCheck) {
      if (sb.BlocksPerGroup % 4 != 0 || sb.ClustersPerGroup % 4 != 0) return false;
      // A revision-0 superblock has no inode-size field: mke2fs leaves it 0 there.
      if (sb.RevLevel == 0 ? (sb.InodeSizeField != 0 && sb.InodeSizeField != 128)
                           : (sb.InodeSizeField < 128 || sb.InodeSizeField > info.BlockSize))
        return false;
      // An odd inode count per group is refused under this stricter test.
      if (sb.InodesPerGroup % 2 != 0) return false;
    }
    info.InodeSize = ext::InodeSizeOf(sb);
    // Unsigned counts from disk are clamped to INT64_MAX so that they stay positive in signed
    // arithmetic.
    info.TotalBlockCount = static_cast<int64_t>(std::min<uint64_t>(sb.BlocksCount, INT64_MAX));
    info.FreeBlockCount = static_cast<int64_t>(std::min<uint64_t>(sb.FreeBlocksCount, INT64_MAX));
    info.GroupDescriptorsRecordSize = ext::DescriptorSizeOf(sb);
    info.FlexibleBlockGroupsSize = ext::FlexSizeOf(sb);
    // Reserved descriptor blocks count only when the resize-inode feature is set; FillGroups skips
    // them behind every superblock copy.
    info.ReservedDescriptorBlocks = (sb.FeatureCompat & ext::kCompatResizeInode) != 0 ? sb.ReservedGdtBlocks : 0;
    const int32_t b = drive->BytesPerSector;
    // A block must be a whole number of sectors, for example 4096 / 512 = 8 sectors per cluster;
    // anything else would make block-to-sector reads land mid-block.
    if (!ext::IsUsable(sb) || !IsSystemFilled(drive) || b <= 0 || info.BlockSize % static_cast<uint32_t>(b) != 0)
      return false;
    // The size comes from the block count only when the drive's own size is unknown.
    if (drive->SectorsCount <= 0) {
      drive->SectorsCount = BlockToSector(drive, info.TotalBlockCount);
      drive->DefaultSectorsCount = drive->SectorsCount;
    }
    info.InodesExtendedAttributes = ext::InodesExtendedAttributesOf(sb);
    drive->DefaultSectorsPerCluster = info.BlockSize / static_cast<uint32_t>(b);
    // A free count above the total comes from a damaged superblock and leaves the free size
    // unchanged.
    if (info.FreeBlockCount <= info.TotalBlockCount) drive->aFreeSize = info.FreeBlockCount * info.BlockSize;
    info.LastMountPath = sb.LastMounted;
    // An unnamed volume shows its last mount path instead of an empty name.
    drive->VolumeName = sb.VolumeName.empty() ? sb.LastMounted : sb.VolumeName;
    // The journal inode is taken only when the has-journal feature is set; 0 switches off
    // ReadJournal and the journal pass.
    info.Journal.Inode = (sb.FeatureCompat & ext::kCompatHasJournal) ? sb.JournalInode : 0;
    return true;
  } catch (...) {
    return false;
  }
}

// Reads the superblock from the drive itself, either at the primary position or at a copy whose
// sector an earlier GetFirstSectorFromSuperblock stored.
bool TExtX::GetDriveInfo(PDriveInfo drive, bool fillTable, bool additionalCheck) {
  if (drive == nullptr) return false;
  try {
    const int32_t b = Drives.GetBytesPerSector(drive);
    if (b <= 0) return false;
    if (drive->BytesPerSector < 1) {
      drive->BytesPerSector = b;
      drive->DefaultBytesPerSector = b;
    }
    TExtXInfo& info = drive->ExtXInfo;
    // The primary lies 1024 bytes in: sector 2 with 512-byte sectors, sector 0 with 4 KiB sectors.
    if (info.SuperBlockSector == 0) info.SuperBlockSector = ext::kSuperblockOffset / b;
    TByteDynArray buf;
    // Two sectors always cover the 1024-byte superblock: with 512-byte sectors it fills both, and
    // with larger sectors it starts inside the first.
    if (!SafeSetLength(buf, 2 * int64_t{b})) return false;
    if (ReadSectors(drive, drive->FirstSector + info.SuperBlockSector, 2, buf) == 0) return false;
    bool parsed = false;
    // A sector at or before byte 1024 means the primary, whose offset in the buffer is 1024 % b: 0
    // with 512-byte sectors, 1024 with 4 KiB sectors.
    if (info.SuperBlockSector * b <= ext::kSuperblockOffset) {
      parsed = GetDriveInfo(drive, buf, ext::kSuperblockOffset % b, additionalCheck);
    } else {
      // A copy lies at a multiple of 1024 bytes, which on sectors above 1 KiB need not be the sector's start.
      for (int64_t at = 0; at < b && !parsed; at += ext::kSuperblockSize)
        parsed = GetDriveInfo(drive, buf, at, additionalCheck);
    }
    // The group table is built only after the geometry has been stored, since FillGroups reads it
    // from the drive.
    if (parsed && fillTable) FillGroups(drive, true, info.Groups);
    return parsed;
  } catch (...) {
    return false;
  }
}

// Sets the drive's superblock sector from the group number that the superblock records about
// itself. The drive's ExtXInfo must already hold the block size and group size, because a copy's
// position is computed from them.
void TExtX::GetFirstSectorFromSuperblock(PDriveInfo drive, const TByteDynArray& buf, int64_t start, bool& copy) {
  copy = false;
  if (drive == nullptr) return;
  try {
    ext::Superblock sb;
    if (!ext::ReadSuperblock(buf.data(), buf.size(), start, sb)) return;
    const int32_t b = SectorSize(drive);
    if (b <= 0) return;
    // Group 0 holds the primary; a copy carries the number of the group it lies in.
    copy = sb.BlockGroupNr != 0;
    const TExtXInfo& info = drive->ExtXInfo;
    if (!copy) {
      drive->ExtXInfo.SuperBlockSector = ext::kSuperblockOffset / b;
      return;
    }
    // Example: group 1 with 8192 blocks of 1 KiB is 8388608 + 1024 = 8389632 bytes, which is
    // sector 16386 with 512-byte sectors.
    unsigned __int128 position = static_cast<unsigned __int128>(sb.BlockGroupNr) * info.BlocksPerGroup * info.BlockSize;
    // On 1 KiB blocks each group starts one block later, because block 0 is the boot block.
    if (info.BlockSize == 1024) position += 1024;
    drive->ExtXInfo.SuperBlockSector = static_cast<int64_t>(position / static_cast<unsigned>(b));
  } catch (...) {
  }
}

// The block number of the group descriptor table, which lies in the block that follows the
// superblock's block.
uint32_t TExtX::GetMainGroupDescriptorsLocation(const TDriveInfo* drive) const {
  if (drive == nullptr || drive->ExtXInfo.BlockSize == 0) return 0;
  const TExtXInfo& info = drive->ExtXInfo;
  // Sectors 0 to 2 can hold only the primary, whatever the sector size. The table is then in block
  // 2 on 1 KiB blocks (boot block, then superblock) and in block 1 otherwise.
  if (info.SuperBlockSector < 3) return info.BlockSize == 1024 ? 2 : 1;
  const int32_t b = SectorSize(drive);
  if (b <= 0) return 0;
  // For a copy, one block past its sector gives the next block. Example: 512-byte sectors, 4 KiB
  // blocks, copy at sector 262144: 512 × (262144 + 8) / 4096 = 32769.
  const int64_t bytes = int64_t{b} * (info.SuperBlockSector + info.BlockSize / static_cast<uint32_t>(b));
  return static_cast<uint32_t>(bytes / info.BlockSize);
}

// Rebuilds the group table from the on-disk descriptors: bitmap, inode-table and data locations,
// plus an optional data bitmap per group for the lost-folder scan.
void TExtX::FillGroups(PDriveInfo drive, bool fillDataBitmap, TExtXGroups& groups) {
  groups.clear();
  // FTotalFolders is summed from the descriptors below, and analysis progress divides by it.
  FTotalFolders = 0;
  FAnalyzedFolders = 0;
  if (!IsSystemFilled(drive)) return;
  try {
    const TExtXInfo& info = drive->ExtXInfo;
    const int32_t b = SectorSize(drive);
    // Beyond kMaxTableBlocks the table stays empty, and ReadInode then finds no group for any
    // inode.
    if (b <= 0 || info.TotalBlockCount > kMaxTableBlocks) return;
    const int64_t total = info.TotalBlockCount;
    const int64_t bpg = info.BlocksPerGroup;
    // Example: 100000 blocks with 32768 per group make 4 groups, the last holding 100000 % 32768 =
    // 1696 blocks.
    const int64_t groupCount = CeilDiv(total, bpg);
    const int64_t descSize = info.GroupDescriptorsRecordSize;
    const int64_t tableBytes = groupCount * descSize;
    const int64_t tableBlocks = CeilDiv(tableBytes, info.BlockSize);
    const int64_t tableSector = BlockToSector(drive, GetMainGroupDescriptorsLocation(drive));
    const int64_t tableSectors = CeilDiv(tableBytes, b);
    // Visited-block maps cover only blocks the drive holds: a superblock that claims more cannot make the
    // reader size maps for blocks that are not there.
    const int64_t driveBlocks =
        drive->SectorsCount > 0 ? drive->SectorsCount / (info.BlockSize / static_cast<uint32_t>(b)) : total;
    TByteDynArray chunk;
    if (!SafeSetLength(chunk, kDescriptorChunkSectors * b)) return;
    // The number of descriptors one chunk holds; a chunk read shorter than 256 sectors still
    // counts up to this index, but its descriptors lie past the buffer and end the loop.
    const int64_t perChunk = kDescriptorChunkSectors * b / descSize;
    int64_t freeSum = 0;
    // The table grows as its descriptors are read, so a damaged count sizes nothing the disk does not hold.
    for (int64_t i = 0; i * kDescriptorChunkSectors < tableSectors; ++i) {
      const int64_t count = std::min(kDescriptorChunkSectors, tableSectors - i * kDescriptorChunkSectors);
      // Zeroing first means a partial read cannot leave the previous chunk's descriptors behind.
      std::fill(chunk.begin(), chunk.end(), 0);
      if (ReadSectors(drive, drive->FirstSector + tableSector + i * kDescriptorChunkSectors, count, chunk) == 0) break;
      for (int64_t j = 0; j < perChunk; ++j) {
        const int64_t g = i * perChunk + j;
        if (g >= groupCount) break;
        ext::GroupDescriptor gd;
        if (!ext::ReadGroupDescriptor(chunk.data(), static_cast<size_t>(count * b), j * descSize,
                                      static_cast<uint16_t>(descSize), gd))
          break;
        TExtXGroup group;
        group.HasSuperBlockCopy = ext::HasSuperBlockCopy(static_cast<uint64_t>(g));
        // In a flexible group only the first group's descriptor locates the shared bitmaps and
        // inode table; the other members keep default locations, and InodeLocation always goes to
        // the first group.
        const bool leader = g % info.FlexibleBlockGroupsSize == 0;
        if (leader) {
          group.BlockBitmapLocation = static_cast<int64_t>(std::min<uint64_t>(gd.BlockBitmap, INT64_MAX));
          group.InodeBitmapLocation = static_cast<int64_t>(std::min<uint64_t>(gd.InodeBitmap, INT64_MAX));
          group.InodesLocation = static_cast<int64_t>(std::min<uint64_t>(gd.InodeTable, INT64_MAX));
        }
        // The sum of used-folder counts is the denominator of the tree walk's progress.
        FTotalFolders += gd.UsedDirs;
        freeSum += gd.FreeBlocks;
        const bool last = g == groupCount - 1;
        int64_t blocks = bpg;
        if (last && total % bpg != 0) blocks = total % bpg;
        int64_t meta = 0;
        if (leader) {
          int64_t inodes = info.InodesPerGroup;
          // The last group can hold fewer inodes than the others, as with blocks.
          if (last && info.TotalInodeCount % info.InodesPerGroup != 0) inodes = info.TotalInodeCount % info.InodesPerGroup;
          // Only the groups the volume has: a volume of fewer groups than a flexible group holds has the
          // bitmaps and tables of those alone, and counting 16 would start the scan behind its first data.
          const int64_t members = std::min<int64_t>(info.FlexibleBlockGroupsSize, groupCount - g);
          // Per member: block bitmap, inode bitmap and inode table blocks. Example: 32768 blocks
          // and 8192 inodes of 256 bytes on 4 KiB blocks gives 1 + 1 + 512 = 514 blocks.
          meta = members * (CeilDiv(CeilDiv(blocks, 8), info.BlockSize) + CeilDiv(CeilDiv(inodes, 8), info.BlockSize) +
                            CeilDiv(inodes * info.InodeSize, info.BlockSize));
        }
        // Behind a superblock copy lie the descriptor table and the blocks reserved for it to grow into; a
        // group holding only those is wholly free and needs no scan.
        if (group.HasSuperBlockCopy) meta += tableBlocks + 1 + info.ReservedDescriptorBlocks;
        // The first data block is taken to lie right behind the group's metadata, counting from
        // the first data block.
        group.DataLocation = FirstDataBlock(info) + g * bpg + meta;
        // Data blocks are counted only up to the drive's end, so a group past the drive gets 0.
        const int64_t dataBlocks = std::min(std::max<int64_t>(0, blocks - meta),
                                            std::max<int64_t>(0, driveBlocks - group.DataLocation));
        // A bitmap is made only when the group has used data blocks; at one bit per block,
        // dataBlocks / 8 bytes leaves up to 7 trailing blocks outside it.
        if (fillDataBitmap && gd.FreeBlocks < dataBlocks) SafeSetLength(group.DataBitmap, dataBlocks / 8);
        groups.push_back(std::move(group));
        PumpEvents();
      }
      // A chunk that added fewer groups than it should have ended at a bad descriptor, so no later
      // chunk is read.
      if (static_cast<int64_t>(groups.size()) < std::min(groupCount, (i + 1) * perChunk)) break;
    }
    // When the descriptors report no free block in any group, every bitmap is dropped, and the
    // lost-folder scan covers no group.
    if (fillDataBitmap && freeSum == 0)
      for (TExtXGroup& g : groups) g.DataBitmap.clear();
  } catch (...) {
  }
}

// ---- Inodes ----------------------------------------------------------------------------------------------

bool TExtX::ReadBlock(PDriveInfo drive, uint64_t block, std::vector<uint8_t>& buffer) {
  // Reads one whole block into `buffer`; CollectRuns uses it to fetch the mapping blocks an inode
  // points to.
  const int32_t b = SectorSize(drive);
  const uint32_t blockSize = drive->ExtXInfo.BlockSize;
  // The buffer must already hold a block: this read never resizes it.
  if (b <= 0 || blockSize == 0 || buffer.size() < blockSize) return false;
  PumpEvents();
  return ReadSectors(drive, drive->FirstSector + BlockToSector(drive, static_cast<int64_t>(block)),
                     blockSize / static_cast<uint32_t>(b), buffer) != 0;
}

// Decodes the inode at `offset` in `buf`. Only folders and regular files are accepted; others
// return false and leave `result` untouched.
bool TExtX::ParseInode(PDriveInfo drive, const TByteDynArray& buf, int64_t offset, TAnalyzedInode& result) {
  if (!IsSystemFilled(drive)) return false;
  try {
    const TExtXInfo& info = drive->ExtXInfo;
    ext::Inode raw;
    if (!ext::ReadInode(buf.data(), buf.size(), offset, info.InodeSize, raw)) return false;
    const TFileType type = ext::FileTypeOfMode(raw.Mode);
    if (type != TFileType::ftDirectory && type != TFileType::ftRegularFile) return false;
    result = TAnalyzedInode();
    result.FileType = type;
    result.Size = static_cast<int64_t>(std::min<uint64_t>(raw.Size, INT64_MAX));
    // When this drive flag is set, the three times stay 0.
    if (!info.InodesExtendedAttributes) {
      result.dtAccessed = ExtTime(raw.AccessTime);
      result.dtInodeChanged = ExtTime(raw.ChangeTime);
      result.dtModified = ExtTime(raw.ModifyTime);
    }
    // Reach is the span that the inode's mapping can address; IsDamagedSize and DataEnd compare
    // the stated size with it.
    result.Reach = ext::FileReach(raw, info.BlockSize);
    const ext::RunGeometry geometry{info.BlockSize, static_cast<uint64_t>(info.TotalBlockCount)};
    // Runs are bounded by the block count, and their mapping blocks are read through ReadBlock.
    ext::CollectRuns(raw, geometry,
                     [&](uint64_t block, std::vector<uint8_t>& buffer) { return ReadBlock(drive, block, buffer); },
                     result.DataBlocks);
    return true;
  } catch (...) {
    return false;
  }
}

// Finds the sector and the byte offset inside it of an inode, from the group table built by
// FillGroups.
bool TExtX::InodeLocation(const TDriveInfo* drive, uint32_t inode, int64_t& sector, int64_t& offset) const {
  sector = offset = 0;
  if (!IsSystemFilled(drive) || inode == 0) return false;
  const TExtXInfo& info = drive->ExtXInfo;
  const int32_t b = SectorSize(drive);
  if (b <= 0) return false;
  // Inode tables of a flexible group lie one after the other from its first group's table.
  const uint64_t g = (uint64_t{inode} - 1) / info.InodesPerGroup;
  // Rounds the group down to its flexible group's first group, whose table holds the inodes of all
  // its members one after another.
  const uint64_t c = g - g % info.FlexibleBlockGroupsSize;
  // An inode whose group lies past the table is not located, and the caller reads nothing.
  if (c >= info.Groups.size()) return false;
  // Example: inode 40000 with 8192 per group and flexible groups of 16 gives g = 4, c = 0, k =
  // 39999; at 256 bytes that is byte 10239744, so sector 19999 plus offset 256 with 512-byte
  // sectors.
  const uint64_t k = uint64_t{inode} - uint64_t{info.InodesPerGroup} * c - 1;
  const uint64_t bytes = k * info.InodeSize;
  offset = static_cast<int64_t>(bytes % static_cast<uint64_t>(b));
  sector = BlockToSector(drive, info.Groups[c].InodesLocation) + static_cast<int64_t>(bytes / static_cast<uint64_t>(b));
  return true;
}

bool TExtX::ReadInode(PDriveInfo drive, uint32_t inode, TAnalyzedInode& result) {
  if (!IsSystemFilled(drive) || inode == 0) return false;
  try {
    TExtXInfo& info = drive->ExtXInfo;
    // A drive described without its table (or loaded from an analysis file without one) gets it now.
    if (info.Groups.empty()) FillGroups(drive, false, info.Groups);
    int64_t sector = 0;
    int64_t offset = 0;
    if (!InodeLocation(drive, inode, sector, offset)) return false;
    const int32_t b = SectorSize(drive);
    // Whole sectors covering the inode, for example offset 256 plus 256 bytes gives 1 sector of
    // 512.
    const int64_t count = CeilDiv(offset + info.InodeSize, b);
    TByteDynArray buf;
    if (!SafeSetLength(buf, count * b)) return false;
    if (!ReadInodeSectors(drive, sector, count, buf)) return false;
    return ParseInode(drive, buf, offset, result);
  } catch (...) {
    return false;
  }
}

// Returns `count` sectors at `sector`, taken from the analysis window when it holds them;
// otherwise read directly.
bool TExtX::ReadInodeSectors(PDriveInfo drive, int64_t sector, int64_t count, TByteDynArray& buf) {
  const int32_t b = SectorSize(drive);
  TInodeWindow& w = FInodeWindow;
  if (w.Active && b > 0 && count > 0) {
    // The window must come from this same drive record and position, and must cover every sector
    // asked for.
    const auto holds = [&] {
      return w.Count > 0 && w.DriveInfo == drive && w.Drive == drive->Drive && w.FirstSector == drive->FirstSector &&
             sector >= w.Start && sector + count <= w.Start + w.Count;
    };
    if (!holds()) {
      // 64 KiB per window, for example 128 sectors of 512 bytes; aligned down so neighbouring
      // inodes share one read.
      const int64_t windowSectors = std::max<int64_t>(1, kInodeWindowBytes / b);
      const int64_t start = sector - sector % windowSectors;
      // Emptied before the read, so a failed read cannot leave stale sectors that seem to belong
      // to the new range.
      w.Count = 0;
      // Past the drive's end (or on a read error) the window stays empty and the inode is read on its own.
      if (start + windowSectors >= sector + count &&
          (static_cast<int64_t>(w.Data.size()) == windowSectors * b || SafeSetLength(w.Data, windowSectors * b)) &&
          ReadSectors(drive, drive->FirstSector + start, windowSectors, w.Data) ==
              static_cast<uint64_t>(windowSectors * b)) {
        w.DriveInfo = drive;
        w.Drive = drive->Drive;
        w.FirstSector = drive->FirstSector;
        w.Start = start;
        w.Count = windowSectors;
      }
    }
    if (holds() && static_cast<int64_t>(buf.size()) >= count * b) {
      std::copy_n(w.Data.begin() + (sector - w.Start) * b, count * b, buf.begin());
      return true;
    }
  }
  return ReadSectors(drive, drive->FirstSector + sector, count, buf) != 0;
}

// ---- File data -------------------------------------------------------------------------------------------

bool TExtX::SameCachedDrive(const TDriveInfo* drive) const {
  const TLastDataBlocks& c = FLastDataBlocks;
  return drive != nullptr && c.DriveInfo == drive && c.Drive == drive->Drive && c.FirstSector == drive->FirstSector;
}

// Loads the runs of a file into FLastDataBlocks, from its inode on the volume or, with a journal
// position, from the inode copy in the journal.
bool TExtX::LoadFileRuns(PDriveInfo drive, const TFile& file) {
  if (drive == nullptr) return false;
  try {
    // For this reader a file's FirstCluster holds its inode number.
    const uint32_t inode = static_cast<uint32_t>(file.FileInfo.FirstCluster);
    const int64_t journal = file.FileInfo.JournalPosition > 0 ? file.FileInfo.JournalPosition : 0;
    // The same inode from the same source is already loaded, so nothing is read again.
    if (SameCachedDrive(drive) && FLastDataBlocks.Inode == inode && FLastDataBlocks.JournalPosition == journal)
      return true;
    TAnalyzedInode parsed;
    bool ok = false;
    if (journal > 0) {
      TByteDynArray copy;
      // Reads one inode's bytes from the journal at the position ApplyJournalInodeCopy stored.
      // This goes through GetFileData for the journal file, which replaces FLastDataBlocks until
      // it is filled again below.
      ReadJournal(drive, copy, journal, drive->ExtXInfo.InodeSize);
      ok = ParseInode(drive, copy, 0, parsed);
    } else {
      ok = ReadInode(drive, inode, parsed);
    }
    if (!ok) return false;
    FLastDataBlocks.DriveInfo = drive;
    FLastDataBlocks.Drive = drive->Drive;
    FLastDataBlocks.FirstSector = drive->FirstSector;
    FLastDataBlocks.Inode = inode;
    FLastDataBlocks.JournalPosition = journal;
    FLastDataBlocks.Reach = parsed.Reach;
    // Runs are bounded by the reach, which fits in 64 bits for every block size: no product here overflows.
    int64_t blocks = 0, mapped = 0;
    for (const TDataBlock& run : parsed.DataBlocks) {
      blocks += run.Count;
      // `mapped` ends up as the block count through the last run that has a block or an
      // allocation; trailing holes do not count. Example: 3 mapped blocks then a 2-block hole
      // gives 3.
      if (run.Start != 0 || run.Allocated != 0) mapped = blocks;
    }
    // On 4 KiB blocks that example gives a mapped end of 12288 bytes; a product that overflows
    // gives 0.
    FLastDataBlocks.MappedEnd = MappedBytes(static_cast<uint64_t>(mapped), drive->ExtXInfo.BlockSize, mapped) ? mapped : 0;
    FLastDataBlocks.DataBlocks = std::move(parsed.DataBlocks);
    return true;
  } catch (...) {
    return false;
  }
}

// Copies up to `size` bytes of the file from byte `start` into `result`, run by run. The result is
// cut at the mapped or reachable end and shrunk to what was covered.
void TExtX::GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                        int incDataSector) {
  result.clear();
  // Counts the sector reads of this call, one per piece.
  LastReadCalls = 0;
  if (drive == nullptr || start < 0 || file.FileInfo.aSize <= 0) return;
  try {
    if (!LoadFileRuns(drive, file)) return;
    // A size past the file's reach (damaged) ends the data with the last mapped block.
    int64_t n = BytesBefore(start, size, DataEnd(file.FileInfo.aSize, FLastDataBlocks.Reach, FLastDataBlocks.MappedEnd));
    if (n <= 0) return;
    const TDataBlocks& runs = FLastDataBlocks.DataBlocks;
    const int32_t b = SectorSize(drive);
    const int64_t blockSize = drive->ExtXInfo.BlockSize;
    if (runs.empty() || b <= 0 || blockSize <= 0 || !SafeSetLength(result, n)) {
      result.clear();
      return;
    }
    TByteDynArray piece;
    int64_t written = 0;
    // The runs are contiguous in the file, so adding up run counts gives each run's first logical
    // block.
    int64_t logical = 0;  // first logical block of the current run
    for (const TDataBlock& run : runs) {
      if (n <= 0) break;
      // Run counts come from disk: byte offsets are computed with an overflow test.
      int64_t runStart = 0, runEnd = 0, runBytes = 0;
      if (run.Count < 0 || !MappedBytes(static_cast<uint64_t>(logical), static_cast<uint64_t>(blockSize), runStart) ||
          !MappedBytes(static_cast<uint64_t>(run.Count), static_cast<uint64_t>(blockSize), runBytes) ||
          runBytes > INT64_MAX - runStart)
        break;
      runEnd = runStart + runBytes;
      // Runs wholly before `start` are skipped but still advance the logical block.
      if (start >= runEnd) {
        logical += run.Count;
        continue;
      }
      int64_t inRun = start - runStart;  // byte offset inside the run
      const int64_t take = std::min(n, runBytes - inRun);
      // A hole (start 0) copies nothing; its bytes keep what the result already held, and the
      // position still moves past them.
      if (run.Start != 0) {
        // Whole blocks from the one holding `start`, read in pieces of at most kMaxReadBytes.
        int64_t left = take;
        int64_t out = written;
        while (left > 0) {
          // Example: inRun 5000 with 4 KiB blocks and 10000 bytes left gives block 1, within 904
          // and 3 blocks (12288 bytes), of which 10000 are copied.
          const int64_t block = inRun / blockSize;
          const int64_t within = inRun % blockSize;
          const int64_t blocks =
              std::min(CeilDiv(within + left, blockSize), std::max<int64_t>(1, kMaxReadBytes / blockSize));
          const int64_t bytes = blocks * blockSize;
          if (static_cast<int64_t>(piece.size()) < bytes && !SafeSetLength(piece, bytes)) break;
          // Zeroed first, so a sector read that fails or comes up short yields zeros instead of
          // the previous piece's bytes.
          std::fill(piece.begin(), piece.begin() + bytes, 0);
          // `incDataSector` shifts every read by that many sectors.
          ReadSectors(drive, drive->FirstSector + BlockToSector(drive, run.Start + block) + incDataSector,
                      bytes / b, piece.data());
          ++LastReadCalls;
          const int64_t part = std::min(left, bytes - within);
          std::memcpy(result.data() + out, piece.data() + within, static_cast<size_t>(part));
          out += part;
          left -= part;
          inRun += part;
          PumpEvents();
        }
      }
      written += take;
      start += take;
      n -= take;
      logical += run.Count;
    }
    // Shorter than `n` when the runs end before the requested bytes do.
    result.resize(static_cast<size_t>(written));
  } catch (...) {
    result.clear();
  }
}

// Builds the file's byte map from its mapped runs; holes add nothing, and FinishDataMap applies
// the file size, the reach and the mapped end.
bool TExtX::GetDataMap(const TFile& file, TDataMap& result) {
  result = TDataMap();
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return false;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    if (!LoadFileRuns(drive, file)) return false;
    const uint64_t blockSize = drive->ExtXInfo.BlockSize;
    int64_t logical = 0;
    for (const TDataBlock& run : FLastDataBlocks.DataBlocks) {
      int64_t at = 0, bytes = 0;
      if (run.Count < 0 || !MappedBytes(static_cast<uint64_t>(logical), blockSize, at) ||
          !MappedBytes(static_cast<uint64_t>(run.Count), blockSize, bytes))
        break;
      if (run.Start != 0) AddMappedRange(result, at, bytes);
      logical += run.Count;
    }
    FinishDataMap(result, file.FileInfo.aSize, FLastDataBlocks.Reach, FLastDataBlocks.MappedEnd);
    return true;
  } catch (...) {
    result = TDataMap();
    return false;
  }
}

// Lists the file's runs as sector ranges; a hole has first sector -1, and no fragment runs past
// the file's size.
void TExtX::GetFileFragments(const TFile& file, TFileFragments& result) {
  result.clear();
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    if (!LoadFileRuns(drive, file)) return;
    const int32_t b = SectorSize(drive);
    if (b <= 0) return;
    const int64_t total = CeilDiv(file.FileInfo.aSize, b);
    const int64_t perBlock = drive->ExtXInfo.BlockSize / b;
    int64_t counted = 0;
    for (const TDataBlock& run : FLastDataBlocks.DataBlocks) {
      TFileFragment f;
      f.FirstSectorInDrive = run.Start == 0 ? -1 : BlockToSector(drive, run.Start);
      f.FirstSectorInFile = counted;
      // Example: a 10000-byte file is 20 sectors of 512, so a 3-block run of 4 KiB (24 sectors) is
      // cut to 20, and later runs get 0.
      f.SectorCount = std::max<int64_t>(0, std::min(run.Count * perBlock, total - counted));
      counted += run.Count * perBlock;
      result.push_back(f);
    }
  } catch (...) {
    result.clear();
  }
}

// On-disk size is the bytes of all mapped or preallocated runs; when the runs cannot be loaded, or
// there are none, the stated size is returned.
int64_t TExtX::GetSizeOnDisk(const TFile& file) {
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return file.FileInfo.aSize;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    if (!LoadFileRuns(drive, file) || FLastDataBlocks.DataBlocks.empty()) return file.FileInfo.aSize;
    int64_t total = 0;
    // Preallocated (unwritten) extents read as zeros but their blocks are the file's.
    for (const TDataBlock& run : FLastDataBlocks.DataBlocks)
      if (run.Start != 0 || run.Allocated != 0) total += run.Count * drive->ExtXInfo.BlockSize;
    return total;
  } catch (...) {
    return file.FileInfo.aSize;
  }
}

// Reads journal bytes through a file record made for the journal inode, so it shares GetFileData's
// run cache and replaces what it held.
void TExtX::ReadJournal(PDriveInfo drive, TByteDynArray& result, int64_t start, int64_t size) {
  result.clear();
  if (drive == nullptr || drive->ExtXInfo.Journal.Inode == 0) return;
  TFile journal;
  TFiles::ClearInfo(journal.FileInfo, -1);
  journal.FileInfo.blnFolder = false;
  journal.FileInfo.FirstCluster = drive->ExtXInfo.Journal.Inode;
  // Journal.Size is set by ReadJournalSuperblock; while it is 0, GetFileData returns nothing.
  journal.FileInfo.aSize = drive->ExtXInfo.Journal.Size;
  GetFileData(drive, result, journal, start, size, 0);
}

// ---- Directories ---------------------------------------------------------------------------------------

void TExtX::ReadDirectory(PDriveInfo drive, const TDataBlocks& runs, TDirectoryEntries& entries, bool scan) {
  // Parses the folder blocks of `runs` into `entries`, block by block; `scan` is passed on to the
  // block parser for blocks found by the lost-folder scan.
  entries.clear();
  if (!IsSystemFilled(drive)) return;
  try {
    const int32_t b = SectorSize(drive);
    const uint32_t blockSize = drive->ExtXInfo.BlockSize;
    TByteDynArray block;
    if (b <= 0 || !SafeSetLength(block, blockSize)) return;
    // Only the folder's first block is parsed as the one that opens the folder.
    bool first = true;
    for (const TDataBlock& run : runs) {
      for (int64_t j = 0; j < run.Count; ++j) {
        std::fill(block.begin(), block.end(), 0);
        // A hole reads as zeros, which end its run at once.
        if (run.Start != 0)
          ReadSectors(drive, drive->FirstSector + BlockToSector(drive, run.Start + j), blockSize / static_cast<uint32_t>(b),
                      block);
        PumpEvents();
        // A cancelled analysis ends the read with the entries gathered so far.
        if (!CanAnalyse) return;
        int64_t consumed = 0;
        const bool ok = ext::ParseDirectoryBlock(block.data(), block.size(), 0, first, scan, entries, consumed);
        first = false;
        // A block that does not parse ends only the current run; the next run is still read.
        if (!ok) break;
      }
    }
  } catch (...) {
  }
}

// Lists a folder and, unless only the root is wanted, its subfolders depth first. Each file goes
// to `result` and to `onGotten` as it is read, and `path` holds the inodes of the folders being
// listed.
void TExtX::ListDirectory(PDriveInfo drive, const TDataBlocks& runs, bool rootDirOnly, const TOnFilesGotten& onGotten,
                          TFileArray& result, std::vector<uint32_t>& path, bool& canBreak) {
  TDirectoryEntries entries;
  ReadDirectory(drive, runs, entries, false);
  PumpEvents();
  // A folder needs its "." entry first; entries 0 and 1 (".", "..") are skipped, so a folder of
  // two entries or fewer adds nothing.
  if (!CanAnalyse || entries.size() <= 2 || entries[0].FileName != ".") return;
  // The root inode is reported as the list's root folder marker instead of its number.
  const int64_t parent = entries[0].Inode == ext::kRootInode ? fcRootDir : entries[0].Inode;
  std::vector<TAnalyzedInode> inodes(entries.size());
  std::vector<bool> read(entries.size(), false);
  for (size_t i = 2; i < entries.size(); ++i) {
    const TDirectoryEntry& e = entries[i];
    TFile f;
    TFiles::ClearInfo(f.FileInfo, -1);
    f.ParentCluster = parent;
    f.FileInfo.blnFolder = e.FileType == TFileType::ftDirectory;
    f.FileInfo.blnDeleted = e.Deleted;
    f.FileInfo.strName = e.FileName;
    // An entry whose inode does not read still appears, with only the folder flag and name from
    // the entry.
    read[i] = ReadInode(drive, e.Inode, inodes[i]);
    if (read[i]) {
      f.FileInfo.blnFolder = inodes[i].FileType == TFileType::ftDirectory;
      f.FileInfo.FirstCluster = e.Inode;
      f.FileInfo.aSize = inodes[i].Size;
      f.FileInfo.blnDamaged = IsDamagedSize(inodes[i].Size, inodes[i].Reach);
      f.FileInfo.TimeStamp.dtModified = inodes[i].dtModified;
      f.FileInfo.TimeStamp.dtAccessed = inodes[i].dtAccessed;
    }
    result.push_back(f);
    if (onGotten) onGotten(TFileArray{f}, canBreak);
    // The callback can stop the listing through `canBreak`.
    if (canBreak) return;
    PumpEvents();
    if (!CanAnalyse) return;
  }
  if (rootDirOnly || path.size() >= static_cast<size_t>(kMaxDepth)) return;
  for (size_t i = 2; i < entries.size(); ++i) {
    const TDirectoryEntry& e = entries[i];
    // Entered only when both the entry and its inode say folder.
    if (!read[i] || e.FileType != TFileType::ftDirectory || inodes[i].FileType != TFileType::ftDirectory) continue;
    // A folder that names one of the folders being listed (a damaged volume) is listed, not entered.
    if (std::find(path.begin(), path.end(), e.Inode) != path.end()) continue;
    path.push_back(e.Inode);
    ListDirectory(drive, inodes[i].DataBlocks, false, onGotten, result, path, canBreak);
    path.pop_back();
    if (canBreak || !CanAnalyse) return;
  }
}

// Lists the volume from its root inode; the drive is described again, including its group table,
// before each listing.
void TExtX::GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten) {
  if (drive == nullptr) return;
  try {
    if (!GetDriveInfo(drive, true, false)) return;
    TAnalyzedInode root;
    if (!ReadInode(drive, ext::kRootInode, root)) return;
    // The root is in the path from the start, so a folder that names the root is not entered.
    std::vector<uint32_t> path{ext::kRootInode};
    bool canBreak = false;
    ListDirectory(drive, root.DataBlocks, rootDirOnly, onGotten, result, path, canBreak);
  } catch (...) {
  }
}

// ---- Analysis --------------------------------------------------------------------------------------------

void TExtX::DoBeforeAnalyse(PDriveInfo) {
  // Starts each analysis with no zeroed files and an empty, active inode window.
  FZeroedDrives.clear();
  FInodeWindow = TInodeWindow{};
  FInodeWindow.Active = true;
}

void TExtX::DoAfterAnalyse(PDriveInfo) {
  FZeroedDrives.clear();
  FInodeWindow = TInodeWindow{};
}

// Records a zero-size file for the journal pass, in a per-drive list kept sorted by inode number
// with no duplicates; the first record of an inode stays.
void TExtX::AddZeroedFile(int driveNumber, int64_t firstCluster, int32_t fileNumber) {
  auto drive = std::find_if(FZeroedDrives.begin(), FZeroedDrives.end(),
                            [&](const TZeroedDrive& d) { return d.DriveNumber == driveNumber; });
  if (drive == FZeroedDrives.end()) {
    FZeroedDrives.push_back({driveNumber, {}});
    drive = FZeroedDrives.end() - 1;
  }
  TZeroedFiles& files = drive->ZeroedFiles;
  auto at = std::lower_bound(files.begin(), files.end(), firstCluster,
                             [](const TZeroedFile& f, int64_t v) { return f.FirstCluster < v; });
  if (at != files.end() && at->FirstCluster == firstCluster) return;
  // Its run count starts at 0, so the first journal copy found with any runs is accepted.
  files.insert(at, TZeroedFile{firstCluster, fileNumber, 0});
}

void TExtX::ClearZeroedDrive(int driveNumber) {
  std::erase_if(FZeroedDrives, [&](const TZeroedDrive& d) { return d.DriveNumber == driveNumber; });
}

// Sets the bit of every block of `runs` in its group's data bitmap, and removes from `runs` each
// run that had a block already set, so callers do not parse those blocks again.
void TExtX::SetVisitedBlocks(PDriveInfo drive, TDataBlocks& runs) {
  TExtXInfo& info = drive->ExtXInfo;
  if (info.BlocksPerGroup == 0) return;
  // Walked backwards, so erasing a run does not shift runs still to be visited.
  for (size_t r = runs.size(); r-- > 0;) {
    const TDataBlock& run = runs[r];
    if (run.Start == 0) continue;
    bool seen = false;
    for (int64_t j = run.Count; j-- > 0;) {
      const int64_t block = run.Start + j;
      if (block < FirstDataBlock(info)) continue;
      // Example: 32768 blocks per group and first data block 0 put block 40000 in group 1.
      const uint64_t g = static_cast<uint64_t>(block - FirstDataBlock(info)) / info.BlocksPerGroup;
      if (g >= info.Groups.size()) continue;
      TExtXGroup& group = info.Groups[g];
      const int64_t offset = block - group.DataLocation;
      // Blocks before the group's data or past its bitmap (metadata, or a group without a bitmap)
      // are not tracked.
      if (offset < 0 || offset >= static_cast<int64_t>(group.DataBitmap.size()) * 8) continue;
      uint8_t& byte = group.DataBitmap[static_cast<size_t>(offset / 8)];
      const uint8_t bit = static_cast<uint8_t>(1u << (offset % 8));
      if (byte & bit) seen = true;
      byte |= bit;
    }
    if (seen) runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(r));
  }
}

// Adds a folder's entries to the file list and, for folders reached from the root, recurses into
// subfolders and marks their blocks. With `lost` set, the entries come from the scan: they are
// added as deleted, and none is entered.
void TExtX::AnalyseDirectoryEntries(int driveNumber, const TDirectoryEntries& entries, bool lost,
                                    std::vector<uint32_t>& path) {
  if (Drives.IsWrongNumber(driveNumber) || entries.size() <= 2 || entries[0].FileName != ".") return;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  int64_t parent = entries[0].Inode == ext::kRootInode ? fcRootDir : entries[0].Inode;
  std::vector<TAnalyzedInode> inodes(entries.size());
  std::vector<bool> read(entries.size(), false);
  for (size_t i = 2; i < entries.size(); ++i) {
    const TDirectoryEntry& e = entries[i];
    TFileInfo f;
    TFiles::ClearInfo(f, driveNumber);
    f.blnFolder = e.FileType == TFileType::ftDirectory;
    f.blnDeleted = lost || e.Deleted;
    f.strName = e.FileName;
    read[i] = ReadInode(drive, e.Inode, inodes[i]);
    if (read[i]) {
      f.FirstCluster = e.Inode;
      f.aSize = inodes[i].Size;
      f.blnDamaged = IsDamagedSize(inodes[i].Size, inodes[i].Reach);
      // The inode change time is shown as the creation time.
      f.TimeStamp.dtCreated = inodes[i].dtInodeChanged;
      f.TimeStamp.dtModified = inodes[i].dtModified;
      f.TimeStamp.dtAccessed = inodes[i].dtAccessed;
    } else if (lost) {
      // A name from a block that only looks like a folder: kept when it looks like a file or folder name.
      const bool badChar = std::any_of(e.FileName.begin(), e.FileName.end(), [](char c) {
        // Wildcard characters and DEL do not count against a name.
        return c != '*' && c != '?' && IsInvalidFileNameChar(c) && c != 127;
      });
      // A file name without a dot is taken as noise from a non-folder block and dropped.
      if (badChar || (!f.blnFolder && e.FileName.find('.') == std::string::npos)) continue;
    }
    // A folder that names its own folder would be refused by the file list: it goes to the top.
    const int64_t entryParent = parent == f.FirstCluster && f.blnFolder ? 0 : parent;
    // A lost entry that is already listed under the same parent is not added twice.
    if (lost && Files.IsAdded(f, entryParent)) continue;
    const int number = Files.Add(f, entryParent, true);
    if (number >= 0) {
      if (f.blnFolder) {
        ++FAnalyzedFolders;
      } else if (read[i] && f.aSize < 1) {
        // A zero-size file with a readable inode may have an older copy in the journal;
        // AnalyseJournal looks for it.
        AddZeroedFile(driveNumber, f.FirstCluster, number);
      }
    }
    PumpEvents();
    if (!CanAnalyse) return;
  }
  if (lost) return;
  // The tree walk takes the first 7 % of the progress, in proportion to the folders seen so far.
  if (FTotalFolders > 0)
    AnalyseProgressChanged(std::min(1.0, static_cast<double>(FAnalyzedFolders) / static_cast<double>(FTotalFolders)) *
                           0.07);
  for (size_t i = 2; i < entries.size(); ++i) {
    if (!read[i]) continue;
    const TDirectoryEntry& e = entries[i];
    // Marking also removes runs already seen, so a folder reached twice is not parsed again from
    // the same blocks.
    SetVisitedBlocks(drive, inodes[i].DataBlocks);
    if (e.FileType == TFileType::ftDirectory && inodes[i].FileType == TFileType::ftDirectory &&
        !inodes[i].DataBlocks.empty() && path.size() < static_cast<size_t>(kMaxDepth) &&
        std::find(path.begin(), path.end(), e.Inode) == path.end()) {
      TDirectoryEntries sub;
      ReadDirectory(drive, inodes[i].DataBlocks, sub, false);
      PumpEvents();
      if (CanAnalyse) {
        path.push_back(e.Inode);
        AnalyseDirectoryEntries(driveNumber, sub, false, path);
        path.pop_back();
      }
    }
    PumpEvents();
    if (!CanAnalyse) return;
  }
}

// Scans the unreached data blocks of one group for folder blocks and adds what they name as lost
// entries; `index` and `count` place the group within the scan's progress.
void TExtX::ScanGroupForDirectories(int driveNumber, size_t groupNumber, int64_t index, int64_t count) {
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  const TExtXGroup& group = drive->ExtXInfo.Groups[groupNumber];
  const int64_t bits = static_cast<int64_t>(group.DataBitmap.size()) * 8;
  // The scan of a group ends after this many blocks in a row without a folder: for example 262144
  // / 8 = 32768 when 8 groups are scanned.
  const int64_t limit = std::max<int64_t>(1, 262144 / std::max<int64_t>(1, count));
  const int64_t dataLocation = group.DataLocation;
  auto visited = [&](int64_t x) {
    const TExtXGroup& g = drive->ExtXInfo.Groups[groupNumber];
    return (g.DataBitmap[static_cast<size_t>(x / 8)] >> (x % 8)) & 1;
  };
  int64_t misses = 0;
  std::vector<uint32_t> path;
  // Most blocks the walk did not reach hold no folder. Reading them one at a time costs a read call per
  // block, so they are read in windows and only a block that starts a folder goes on to be parsed. A window
  // that cannot be read whole leaves its blocks to the block-by-block read, which gets what it can.
  const int32_t sectorSize = SectorSize(drive);
  const uint32_t blockSize = drive->ExtXInfo.BlockSize;
  const int64_t sectorsPerBlock = sectorSize > 0 ? blockSize / static_cast<uint32_t>(sectorSize) : 0;
  // 1 MiB per window read, for example 256 blocks of 4 KiB.
  const int64_t windowBlocks = std::max<int64_t>(1, kScanWindowBytes / std::max<int64_t>(1, blockSize));
  TByteDynArray window;
  const bool windowed =
      sectorsPerBlock > 0 && SafeSetLength(window, static_cast<size_t>(windowBlocks) * static_cast<size_t>(blockSize));
  int64_t windowStart = 0;
  int64_t windowCount = 0;
  bool windowRead = false;
  for (int64_t x = 0; x < bits; ++x) {
    if (!visited(x)) {
      if (windowed && x >= windowStart + windowCount) {
        // The window ends at its last block the walk did not reach.
        int64_t count = 1;
        // Example: from x = 10, with blocks 10 to 13 unreached and the rest of the window reached,
        // count is 4.
        for (int64_t k = 1; k < windowBlocks && x + k < bits; ++k)
          if (!visited(x + k)) count = k + 1;
        windowStart = x;
        windowCount = count;
        // The window counts as read only when every byte came back.
        windowRead = ReadSectors(drive, drive->FirstSector + BlockToSector(drive, dataLocation + x),
                                 count * sectorsPerBlock, window) == static_cast<uint64_t>(count * blockSize);
      }
      // Blocks are skipped only when the window holds them and IsDirectoryBlockStart rejects them;
      // otherwise the block is parsed through ReadDirectory.
      const bool noFolderStart =
          windowed && windowRead &&
          !ext::IsDirectoryBlockStart(window.data(), window.size(), (x - windowStart) * static_cast<int64_t>(blockSize));
      TDirectoryEntries entries;
      if (!noFolderStart) {
        // Up to 128 consecutive unreached blocks are parsed as one run, so a folder spanning
        // several blocks is read whole.
        int64_t length = 1;
        while (length < 128 && x + length < bits && !visited(x + length)) ++length;
        ReadDirectory(drive, TDataBlocks{{dataLocation + x, length, 0}}, entries, true);
      }
      if (entries.empty()) {
        if (++misses > limit) break;
      } else {
        misses = 0;
        AnalyseDirectoryEntries(driveNumber, entries, true, path);
      }
    }
    // The scan takes 7 % to 90 % of the progress: for example group index 1 of 4 at its halfway
    // point gives 0.07 + (1.5 / 4) × 0.83 ≈ 0.381.
    AnalyseProgressChanged(0.07 + std::min(1.0, (static_cast<double>(index) + std::min(1.0, static_cast<double>(x) /
                                                                                                static_cast<double>(bits))) /
                                                    static_cast<double>(count)) *
                                      0.83);
    PumpEvents();
    if (!CanAnalyse) return;
  }
}

// Runs the whole analysis of a drive: the tree walk from the root, the lost-folder scan of groups
// with bitmaps, then the journal pass. Each step runs only while the analysis has not been
// cancelled.
void TExtX::AnalyseSystem(int driveNumber) {
  try {
    AnalyseProgressChanged(0);
    if (Drives.IsWrongNumber(driveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
    // Stays partial unless the analysis runs to its end.
    drive->Analysed = TAnalyseInformation::aiPartial;
    if (!GetDriveInfo(drive, true, false)) return;
    DoBeforeAnalyse(drive);
    try {
      TAnalyzedInode root;
      if (ReadInode(drive, ext::kRootInode, root)) {
        // The root's own blocks are known: the scan need not find them again.
        TDataBlocks rootRuns = root.DataBlocks;
        SetVisitedBlocks(drive, rootRuns);
        TDirectoryEntries entries;
        ReadDirectory(drive, root.DataBlocks, entries, false);
        PumpEvents();
        std::vector<uint32_t> path{ext::kRootInode};
        if (CanAnalyse) AnalyseDirectoryEntries(driveNumber, entries, false, path);
      }
      if (CanAnalyse) {
        std::vector<size_t> scanned;
        // Only groups given a data bitmap by FillGroups are scanned; groups that were wholly free
        // or past the drive are not.
        for (size_t g = 0; g < drive->ExtXInfo.Groups.size(); ++g)
          if (!drive->ExtXInfo.Groups[g].DataBitmap.empty()) scanned.push_back(g);
        for (size_t k = 0; k < scanned.size() && CanAnalyse; ++k)
          ScanGroupForDirectories(driveNumber, scanned[k], static_cast<int64_t>(k),
                                  static_cast<int64_t>(scanned.size()));
      }
      // Comes last, after every zero-size file of the walk and the scan has been recorded.
      if (CanAnalyse) AnalyseJournal(driveNumber, true);
    } catch (...) {
    }
    DoAfterAnalyse(drive);
    if (CanAnalyse) {
      drive->Analysed = TAnalyseInformation::aiFull;
      AnalyseProgressChanged(1);
    }
  } catch (...) {
  }
}

// ---- Journal pass ------------------------------------------------------------------------------------------

bool TExtX::ReadJournalSuperblock(PDriveInfo drive, ext::jbd2::Superblock& sb) {
  // Reads and decodes the journal's superblock and stores its geometry and feature flags on the
  // drive.
  TExtXJournal& journal = drive->ExtXInfo.Journal;
  if (journal.Inode == 0) return false;
  TAnalyzedInode inode;
  // The journal inode's size bounds every ReadJournal; when the inode does not read, the previous
  // size stays.
  if (ReadInode(drive, journal.Inode, inode)) journal.Size = inode.Size;
  TByteDynArray head;
  ReadJournal(drive, head, 0, ext::jbd2::kSuperblockSize);
  if (!ext::jbd2::ReadSuperblock(head.data(), head.size(), sb)) return false;
  const ext::jbd2::Features features = ext::jbd2::FeaturesOf(sb.FeatureIncompat);
  journal.BlockSize = sb.BlockSize;
  journal.BlocksCount = sb.MaxLen;
  journal.JBD2_FEATURE_INCOMPAT_64BIT = features.Bit64;
  journal.JBD2_FEATURE_INCOMPAT_CSUM_V2 = features.CsumV2;
  journal.JBD2_FEATURE_INCOMPAT_CSUM_V3 = features.CsumV3;
  return true;
}

// Walks the journal's blocks through the jbd2 scanner, passing each copy of a volume block to
// ApplyJournalBlock.
void TExtX::ScanJournal(int driveNumber, const ext::jbd2::Superblock& sb, bool reportProgress) {
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  // Never past the journal inode's data, and never with a block size ext does not know.
  const uint64_t length = ext::jbd2::ScanLength(sb, drive->ExtXInfo.Journal.Size);
  if (length < 2) return;
  const int64_t blockSize = sb.BlockSize;
  TByteDynArray bytes;
  // Reads journal blocks from `first` for `count` blocks into `buffer`; it returns the bytes it
  // got, which may be fewer than asked for.
  const auto read = [&](uint64_t first, uint64_t count, std::vector<uint8_t>& buffer) -> size_t {
    ReadJournal(drive, bytes, static_cast<int64_t>(first) * blockSize, static_cast<int64_t>(count) * blockSize);
    const size_t n = std::min(bytes.size(), buffer.size());
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), buffer.begin());
    return n;
  };
  const auto onCopy = [&](uint64_t j, const uint8_t* data, size_t size, uint64_t target) {
    // The copy's byte position in the journal goes along, so a file can later be read from that
    // very copy.
    ApplyJournalBlock(driveNumber, data, size, static_cast<int64_t>(j) * blockSize, target);
  };
  const auto onBlock = [&](uint64_t j) {
    // The journal pass takes the last 10 % of the progress.
    if (reportProgress)
      AnalyseProgressChanged(0.90 + std::min(1.0, static_cast<double>(j) / static_cast<double>(length)) * 0.10);
    PumpEvents();
    // Returning false stops the scan when the analysis is cancelled.
    return CanAnalyse;
  };
  ext::jbd2::ScanJournal(sb, length, kJournalPieceBytes, read, onCopy, onBlock);
}

// Handles one journal copy of volume block `target`: when that block belongs to an inode table,
// each regular non-empty inode in it is offered to ApplyJournalInodeCopy.
void TExtX::ApplyJournalBlock(int driveNumber, const uint8_t* data, size_t size, int64_t position, uint64_t target) {
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  const TExtXInfo& info = drive->ExtXInfo;
  // The number of the table's first inode in that block; 0 when the block is not an inode table
  // block.
  const uint64_t first = ext::jbd2::FirstInodeOfTableBlock(target, info);
  if (first == 0 || info.InodeSize == 0) return;
  // Example: a 4 KiB block holds 4096 / 256 = 16 inodes of 256 bytes.
  const size_t slots = size / info.InodeSize;
  for (size_t i = 0; i < slots; ++i) {
    const uint64_t number = first + i;
    // Inode numbers are 32-bit, so slots past that range are not offered.
    if (number > UINT32_MAX) break;
    const int64_t offset = static_cast<int64_t>(i) * info.InodeSize;
    // Only the type and size decide whether the copy is looked at; the runs are walked for zeroed files only.
    ext::Inode raw;
    if (!ext::ReadInode(data, size, offset, info.InodeSize, raw)) break;
    if (ext::FileTypeOfMode(raw.Mode) != TFileType::ftRegularFile || raw.Size == 0) continue;
    ApplyJournalInodeCopy(driveNumber, static_cast<uint32_t>(number),
                          static_cast<int64_t>(std::min<uint64_t>(raw.Size, INT64_MAX)), position + offset,
                          data + offset);
  }
}

// Gives a file listed with size zero the size and journal position of this inode copy, when the
// copy is at least as large as what the file has and holds at least as many runs.
void TExtX::ApplyJournalInodeCopy(int driveNumber, uint32_t inode, int64_t size, int64_t position,
                                  const uint8_t* copy) {
  auto drive = std::find_if(FZeroedDrives.begin(), FZeroedDrives.end(),
                            [&](const TZeroedDrive& d) { return d.DriveNumber == driveNumber; });
  if (drive == FZeroedDrives.end()) return;
  TZeroedFiles& files = drive->ZeroedFiles;
  auto zeroed = std::lower_bound(files.begin(), files.end(), int64_t{inode},
                                 [](const TZeroedFile& f, int64_t v) { return f.FirstCluster < v; });
  // Only inodes that AddZeroedFile recorded are looked at.
  if (zeroed == files.end() || zeroed->FirstCluster != inode) return;
  if (Files.IsWrongNumber(zeroed->FileNumber)) return;
  TFileInfo& listed = Files.List[static_cast<size_t>(zeroed->FileNumber)].FileInfo;
  // A copy smaller than the size already taken from an earlier copy is ignored.
  if (size < listed.aSize) return;
  // The copy's runs, from the same bytes a later read of the file takes from the journal at `position`.
  PDriveInfo d = &Drives.List[static_cast<size_t>(driveNumber)];
  TByteDynArray bytes(copy, copy + d->ExtXInfo.InodeSize);
  TAnalyzedInode parsed;
  if (!ParseInode(d, bytes, 0, parsed)) return;
  const int64_t runs = static_cast<int64_t>(parsed.DataBlocks.size());
  // Equal run counts pass, so a later copy with as many runs replaces the earlier one.
  if (runs < zeroed->DataBlocksCount) return;
  zeroed->DataBlocksCount = static_cast<int32_t>(std::min<int64_t>(runs, INT32_MAX));
  listed.aSize = size;
  // From now on LoadFileRuns reads this file's runs from the journal copy at `position`.
  listed.JournalPosition = position;
}

// The journal pass on its own: it needs the drive's geometry and a journal superblock that
// decodes.
void TExtX::AnalyseJournal(int driveNumber, bool reportProgress) {
  if (Drives.IsWrongNumber(driveNumber)) return;
  try {
    PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
    ext::jbd2::Superblock sb;
    if (!IsSystemFilled(drive) || !ReadJournalSuperblock(drive, sb)) return;
    ScanJournal(driveNumber, sb, reportProgress);
  } catch (...) {
  }
}

// ---- Registration ----------------------------------------------------------------------------------------

void RegisterExtXReader() {
  // One set of operations serves ext2, ext3 and ext4.
  TReaderOps ops;
  ops.Name = "ext";
  ops.AnalyseSystem = [](int driveNumber) { ExtXReader.AnalyseSystem(driveNumber); };
  ops.GetFiles = [](int driveNumber, TFileArray& result, bool rootOnly, const TOnFilesGotten& onGotten) {
    if (Drives.IsWrongNumber(driveNumber)) return;
    ExtXReader.GetFiles(&Drives.List[static_cast<size_t>(driveNumber)], result, rootOnly, onGotten);
  };
  // The sector shift that GetFileData accepts is not passed on: reads start at 0.
  ops.GetFileData = [](std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size, int) {
    result.clear();
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    ExtXReader.GetFileData(&Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)], result, file, start, size,
                           0);
  };
  ops.GetFileFragments = [](const TFile& file, TFileFragments& result) { ExtXReader.GetFileFragments(file, result); };
  ops.GetSizeOnDisk = [](const TFile& file) { return ExtXReader.GetSizeOnDisk(file); };
  ops.GetDataMap = [](const TFile& file, TDataMap& result) { return ExtXReader.GetDataMap(file, result); };
  for (TFileSystem fs : {TFileSystem::fsExt2, TFileSystem::fsExt3, TFileSystem::fsExt4})
    RegisterReader(static_cast<int>(fs), ops);
  TFileSystemReader probe;
  probe.IsPartition = [](const TByteDynArray& buf, int64_t start) { return ExtXReader.IsPartition(buf, start); };
  probe.GetFileSystem = [](const TByteDynArray& buf, int64_t start) { return ExtXReader.GetFileSystem(buf, start); };
  // Describing a known partition skips the stricter superblock tests.
  probe.GetDriveInfo = [](PDriveInfo drive, bool fillTable) { return ExtXReader.GetDriveInfo(drive, fillTable, false); };
  // A superblock found by the partition search: the volume starts where the superblock's own position (the
  // primary 1024 bytes in, or the copy of its group) says.
  probe.FoundPartition = [](PDriveInfo, PDriveInfo record, const TByteDynArray& buffer, int64_t start, int64_t,
                            bool addSuperblockOffset, bool& copy) {
    // Returns true when a superblock at the search position describes a volume, after moving the
    // record's first sector to that volume's start.
    const int32_t b = Drives.GetBytesPerSector(record);
    if (b <= 0) return false;
    // With `addSuperblockOffset` set, `start` is taken as the volume's start; otherwise it is the
    // start of the superblock's sector, and the superblock lies 1024 % b bytes into it.
    const int64_t at = start + (addSuperblockOffset ? ext::kSuperblockOffset : ext::kSuperblockOffset % b);
    // The stricter tests are applied here, because a search finds many blocks that only look like
    // superblocks.
    if (!ExtXReader.GetDriveInfo(record, buffer, at, true)) return false;
    ExtXReader.GetFirstSectorFromSuperblock(record, buffer, at, copy);
    // The volume start lies SuperBlockSector sectors before the sector read. Example: a copy in
    // group 1 on 4 KiB blocks with 512-byte sectors moves the start back 262144 sectors.
    if (copy || !addSuperblockOffset) {
      record->FirstSector -= record->ExtXInfo.SuperBlockSector;
      record->DefaultFirstSector = record->FirstSector;
    }
    return true;
  };
  RegisterFileSystemReader(TProbe::ExtX, probe);
}

namespace {
// Registration runs during static initialization, before any drive is probed.
const bool kRegistered = (RegisterExtXReader(), true);
}  // namespace
