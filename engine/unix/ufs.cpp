/*
 * Reads UFS1 and UFS2 volumes. It recognises a superblock in either byte order, fills the drive's
 * TUFSInfo, and places a volume whose superblock was found by search, telling a primary superblock
 * from a copy kept in a later cylinder group. Analysis walks the directory tree from inode 2,
 * builds each inode's fragment runs with RunBuilder and marks, in per-group bitmaps, every
 * fragment the walk reached. It then enters folders reached only through removed names and finally
 * scans each group the walk touched for directory blocks it never reached, adding their entries as
 * removed files. File data, maps and fragments come from the runs of one inode cached in
 * FLastDataBlocks.
 */
#include "engine/unix/ufs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "engine/core/analysis.h"
#include "engine/core/datetime.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/mapped_data.h"
#include "engine/core/sectors.h"
#include "engine/volumes/detect.h"
#include "foundation/buffers.h"

// The single reader whose members the registered operations call. Its sets and bitmaps are
// per-walk state shared by analysis and listing.
TUFS UFSReader;

namespace {

// File data is read in runs of at most this many bytes.
constexpr int64_t kDataRun = 128 * 1024;
// The hex viewer's group map is not built for more groups than this (real volumes have a few thousand).
constexpr uint32_t kMaxMappedGroups = 1u << 20;
// The scan reads a region of at most this many fragments from a candidate.
constexpr int64_t kScanRegion = 128;
// Candidates are tested in windows of this many fragments read at once.
constexpr int64_t kScanWindow = 64;

// The drive's own sector size when it is set, otherwise the one Drives reports for the drive.
int32_t SectorSize(const TDriveInfo* drive) {
  return drive->BytesPerSector > 0 ? drive->BytesPerSector : Drives.GetBytesPerSector(drive);
}

TDateTime ToDateTime(int64_t seconds, uint32_t nanos) {
  return UnixToDateTime(static_cast<double>(seconds) + std::round(nanos / 1000000.0) / 1000.0);
}

// Byte offset of the primary superblock from the volume's start; the two formats use different
// offsets.
int64_t PrimarySuperblockOffset(bool ufs2) { return ufs2 ? ufs::kUFS2SuperblockOffset : ufs::kUFS1SuperblockOffset; }

}  // namespace

// ---- Superblock and groups -----------------------------------------------------------------------------------

bool TUFS::LittleEndian(const TDriveInfo* drive) { return drive->UFSInfo.ByteOrder == TByteOrder::boLittleEndian; }

// Any file system other than fsUFS1 is treated as UFS2.
bool TUFS::IsUFS2(const TDriveInfo* drive) { return drive->FileSystem != TFileSystem::fsUFS1; }

// Every geometry field that the group and inode arithmetic multiplies or divides by must be
// non-zero and pass ufs::IsSaneInfo. The other methods check this before they touch groups or
// inodes.
bool TUFS::IsSystemFilled(const TDriveInfo* drive) {
  if (drive == nullptr) return false;
  const TUFSInfo& i = drive->UFSInfo;
  return i.OffsetSuperblock != 0 && i.OffsetGroupDescriptor != 0 && i.TotalGroups != 0 && i.BlockSize != 0 &&
         i.InodesPerGroup != 0 && i.BlocksPerGroup != 0 && ufs::IsSaneInfo(i, IsUFS2(drive));
}

// Tries one format and one byte order. The sector size is settled first because ReadSuperblock is
// given it. TUFSInfo is replaced as a whole, but SuperBlockSector is carried over, because it
// records where this superblock was read and was set before the call.
bool TUFS::ParseSuperblock(PDriveInfo drive, const TByteDynArray& buf, int64_t start, bool ufs2, bool littleEndian) {
  if (drive->BytesPerSector <= 0) {
    drive->BytesPerSector = Drives.GetBytesPerSector(drive);
    drive->DefaultBytesPerSector = drive->BytesPerSector;
  }
  ufs::Superblock sb;
  if (!ufs::ReadSuperblock(buf.data(), buf.size(), start, ufs2, littleEndian, drive->BytesPerSector, sb) ||
      !ufs::IsSaneSuperblock(sb))
    return false;
  TUFSInfo& info = drive->UFSInfo;
  const int64_t superBlockSector = info.SuperBlockSector;
  info = TUFSInfo();
  info.SuperBlockSector = superBlockSector;
  ufs::FillInfo(sb, info);
  // A probe into the scratch record stops here, so the sizes, name and counts of real drives are
  // left untouched.
  if (drive == &FTmpDriveInfo) return true;
  const int32_t b = drive->BytesPerSector;
  const double volumeBytes = static_cast<double>(info.BlockSize) * static_cast<double>(info.TotalBlocks);
  // When the drive's size is unknown it is taken from the volume: 1,000,000 units of 2048 bytes /
  // 512 = 4,000,000 sectors.
  if (drive->SectorsCount <= 0) {
    drive->SectorsCount = static_cast<int64_t>(uint64_t{info.BlockSize} * static_cast<uint64_t>(info.TotalBlocks) /
                                               static_cast<uint64_t>(b));
    drive->DefaultSectorsCount = drive->SectorsCount;
  }
  // Free space is set only when the superblock was read at the primary position. FreeBlocks counts
  // whole blocks, so it is multiplied by fragment size × FragCount.
  if (b > 0 && info.SuperBlockSector == PrimarySuperblockOffset(ufs2) / b) {
    const double blockBytes = static_cast<double>(sb.FragmentSize) * info.FragCount;
    if (ufs2) {
      drive->aFreeSize = static_cast<int64_t>(std::min<double>(static_cast<double>(sb.FreeBlocks) * blockBytes, 9e18));
    } else if (volumeBytes > 0) {
      // The free space scaled to the drive's extent, which may differ from the volume's.
      const double free = static_cast<double>(sb.FreeBlocks) * blockBytes;
      // For example, 100 MiB free on a 1 GiB volume held in a 2 GiB extent gives 200 MiB.
      drive->aFreeSize = static_cast<int64_t>(
          std::min<double>(std::round(b * static_cast<double>(drive->SectorsCount) * free / volumeBytes), 9e18));
    }
  }
  // UFS2's own volume name when it is set, otherwise at most 32 characters of the last mount path.
  drive->VolumeName = ufs2 && !sb.VolumeName.empty() ? sb.VolumeName : info.Path.substr(0, 32);
  // Inodes in use, which is the progress denominator for the walk. When the superblock reports no
  // free inodes, the previous total is kept.
  if (sb.FreeInodes > 0)
    FTotalInodeCount = std::max<int64_t>(0, int64_t{info.InodesPerGroup} * info.TotalGroups - sb.FreeInodes);
  FAnalysedInodeCount = 0;
  return true;
}

// Probes with the scratch record in both byte orders, little-endian first; any exception counts as
// no match.
bool TUFS::IsPartitionUFS1(const TByteDynArray& buf, int64_t start) {
  try {
    FTmpDriveInfo.FileSystem = TFileSystem::fsUFS1;
    return ParseSuperblock(&FTmpDriveInfo, buf, start, false, true) ||
           ParseSuperblock(&FTmpDriveInfo, buf, start, false, false);
  } catch (...) {
    return false;
  }
}

// The same as IsPartitionUFS1, but with the UFS2 layout.
bool TUFS::IsPartitionUFS2(const TByteDynArray& buf, int64_t start) {
  try {
    FTmpDriveInfo.FileSystem = TFileSystem::fsUFS2;
    return ParseSuperblock(&FTmpDriveInfo, buf, start, true, true) ||
           ParseSuperblock(&FTmpDriveInfo, buf, start, true, false);
  } catch (...) {
    return false;
  }
}

// UFS2 is tried before UFS1, each little-endian first. The first layout that parses and passes the
// sanity check fills the drive.
bool TUFS::GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start) {
  if (drive == nullptr) return false;
  try {
    return ParseSuperblock(drive, buf, start, true, true) || ParseSuperblock(drive, buf, start, true, false) ||
           ParseSuperblock(drive, buf, start, false, true) || ParseSuperblock(drive, buf, start, false, false);
  } catch (...) {
    return false;
  }
}

// Only a drive already typed as UFS1 or UFS2 is read, and only in that format. An unset
// SuperBlockSector becomes the primary superblock's offset in sectors.
bool TUFS::GetDriveInfo(PDriveInfo drive) {
  if (drive == nullptr) return false;
  try {
    const bool ufs2 = drive->FileSystem == TFileSystem::fsUFS2;
    if (!ufs2 && drive->FileSystem != TFileSystem::fsUFS1) return false;
    if (drive->BytesPerSector <= 0) {
      drive->BytesPerSector = Drives.GetBytesPerSector(drive);
      drive->DefaultBytesPerSector = drive->BytesPerSector;
    }
    const int32_t b = drive->BytesPerSector;
    if (b <= 0) return false;
    if (drive->UFSInfo.SuperBlockSector == 0) drive->UFSInfo.SuperBlockSector = PrimarySuperblockOffset(ufs2) / b;
    // The fields read end at byte 1376: four sectors of 512 bytes, or one larger sector.
    const int64_t sectors = (ufs::kSuperblockSize + b - 1) / b;
    TByteDynArray buf;
    if (!SafeSetLength(buf, sectors * b)) return false;
    // The superblock is read at FirstSector + SuperBlockSector, so both must already describe the
    // volume's placement.
    if (ReadSectors(drive, drive->FirstSector + drive->UFSInfo.SuperBlockSector, sectors, buf) == 0) return false;
    return ParseSuperblock(drive, buf, 0, ufs2, true) || ParseSuperblock(drive, buf, 0, ufs2, false);
  } catch (...) {
    return false;
  }
}

// First assumes a primary superblock and sets FirstSector to the found sector minus the primary
// offset. When group 0's header is not where that placement puts it, reads the group header that
// lies the same distance from the found superblock as in every group, then places the volume so
// that this group's superblock copy lands on the found sector. superBlockCopy tells the caller
// which placement was kept.
void TUFS::GetFirstSectorFromSuperblock(const TDriveInfo* parent, PDriveInfo drive, int64_t superBlockSector,
                                        bool& superBlockCopy) {
  superBlockCopy = false;
  if (parent == nullptr || drive == nullptr) return;
  try {
    const bool ufs2 = drive->FileSystem == TFileSystem::fsUFS2;
    const int32_t b = SectorSize(drive);
    if (b <= 0) return;
    // Geometry comes from the drive's TUFSInfo, so the superblock found must already have been
    // parsed into it. Without sane geometry the primary placement stays.
    const TUFSInfo& info = drive->UFSInfo;
    const int64_t found = parent->FirstSector + superBlockSector;
    drive->FirstSector = found - PrimarySuperblockOffset(ufs2) / b;
    drive->UFSInfo.SuperBlockSector = found - drive->FirstSector;
    if (!ufs::IsSaneInfo(info, ufs2)) return;
    const bool le = LittleEndian(drive);
    // The cylinder-group header at absolute sector s: its group number, or -1.
    auto groupAt = [&](int64_t s) -> int64_t {
      if (s < 0) return -1;
      TByteDynArray sector;
      if (!SafeSetLength(sector, b)) return -1;
      TDriveInfo reader = *parent;
      ReadSectors(&reader, s, 1, sector);
      if (ReadIntFromBuffer(sector, 4, 4, le ? 1 : 0) != ufs::kGroupMagic) return -1;
      const int64_t index = static_cast<int64_t>(ReadIntFromBuffer(sector, 12, 4, le ? 1 : 0));
      return index <= int64_t{info.TotalGroups} - 1 ? index : -1;
    };
    // TUFSInfo's BlockSize is the fragment size, and it is the unit of every offset below.
    const int64_t fragment = info.BlockSize;
    // Group 0's header behind a primary superblock. A copy in a later group may sit where a primary
    // superblock would (UFS1 places both 8 KiB into their group), so only group 0's header confirms it.
    if (groupAt(drive->FirstSector + int64_t{info.OffsetGroupDescriptor} * fragment / b) == 0) return;
    const int64_t group =
        groupAt(found + (int64_t{info.OffsetGroupDescriptor} - int64_t{info.OffsetSuperblock}) * fragment / b);
    if (group < 0) return;
    // c is the copy's fragment offset from the volume start. With 2048-byte fragments, 512-byte
    // sectors, group 3 starting at fragment 96000 and the superblock 16 fragments in, c = 96016
    // and the volume starts 384064 sectors before the found sector.
    const int64_t c = ufs::GroupStart(info, ufs2, group) + info.OffsetSuperblock;
    const int64_t first = found - fragment * c / b;
    // A placement before the parent's start is refused, which leaves the primary placement and
    // superBlockCopy false.
    if (first < parent->FirstSector) return;
    drive->FirstSector = first;
    drive->UFSInfo.SuperBlockSector = found - first;
    superBlockCopy = true;
  } catch (...) {
  }
}

// Builds one row per group for the hex viewer, each position in fragments: the group's nominal
// start, its superblock (group 0's at the primary offset), its group header and its inode table. A
// volume with more groups than the cap leaves the map empty.
void TUFS::FillStructure(const TDriveInfo* drive, TUFSStructure& value) {
  value.clear();
  if (!IsSystemFilled(drive) || drive->UFSInfo.TotalGroups > kMaxMappedGroups) return;
  const TUFSInfo& info = drive->UFSInfo;
  const bool ufs2 = IsUFS2(drive);
  value.reserve(info.TotalGroups);
  for (int64_t g = 0; g < int64_t{info.TotalGroups}; ++g) {
    const int64_t start = ufs::GroupStart(info, ufs2, g);
    TUFSStructureGroup group;
    group.Offset = g * info.BlocksPerGroup;
    group.SuperBlock = g == 0 ? PrimarySuperblockOffset(ufs2) / info.BlockSize : start + info.OffsetSuperblock;
    group.DescriptorGroup = start + info.OffsetGroupDescriptor;
    group.Inodes = start + info.OffsetInodes;
    value.push_back(group);
  }
}

// Clears the per-walk sets. FTotalInodeCount is kept, because GetDriveInfo sets it just before a
// walk starts.
void TUFS::DoBeforeAnalyse() {
  FAnalysedInodeCount = 0;
  FPendingFolders.clear();
  FAnalysedDirs.clear();
  FAnalysedInodes.clear();
  FAnalysedGroups.clear();
  FragmentReads = 0;
}

// Also forgets the inode total, so the next walk's progress relies on a fresh superblock read.
void TUFS::DoAfterAnalyse() {
  DoBeforeAnalyse();
  FTotalInodeCount = 0;
}

// With `insert` this is test-and-set: it returns true when the value was already recorded, and
// otherwise records it and returns false.
bool TUFS::IsDirAnalysed(int64_t value, bool insert) {
  if (!insert) return FAnalysedDirs.count(value) > 0;
  return !FAnalysedDirs.insert(value).second;
}

bool TUFS::IsInodeAnalysed(int64_t value, bool insert) {
  if (!insert) return FAnalysedInodes.count(value) > 0;
  return !FAnalysedInodes.insert(value).second;
}

// Reads `count` fragments, starting at fragment `fragment` of the volume, into `out`. The buffer
// is zero-filled first, so a failed read yields zeros. Fragments aligned to sectors are read
// straight into `out`.
bool TUFS::ReadFragments(PDriveInfo drive, int64_t fragment, int64_t count, TByteDynArray& out, int incDataSector) {
  out.clear();
  const int32_t b = SectorSize(drive);
  const int64_t fragmentSize = drive->UFSInfo.BlockSize;
  if (b <= 0 || fragmentSize <= 0 || fragment < 0 || count <= 0 || !SafeSetLength(out, count * fragmentSize))
    return false;
  std::fill(out.begin(), out.end(), 0);
  const int64_t offset = fragment * fragmentSize;
  const int64_t length = count * fragmentSize;
  const int64_t first = offset / b;
  const int64_t within = offset % b;
  const int64_t sectors = (within + length + b - 1) / b;
  if (within == 0 && length == sectors * b)
    return ReadSectors(drive, drive->FirstSector + first + incDataSector, sectors, out) > 0;
  // Fragments smaller than the drive's sectors: read the sectors around them.
  TByteDynArray whole;
  if (!SafeSetLength(whole, sectors * b)) return false;
  std::fill(whole.begin(), whole.end(), 0);
  const bool ok = ReadSectors(drive, drive->FirstSector + first + incDataSector, sectors, whole) > 0;
  // For example, with 512-byte fragments on 4096-byte sectors, fragment 9 is byte 4608: sector 1,
  // 512 bytes in, one sector read. The copy is made even when the read fails, in which case it
  // copies zeros.
  std::memcpy(out.data(), whole.data() + within, static_cast<size_t>(length));
  return ok;
}

// ---- Inodes and runs -------------------------------------------------------------------------------------------

namespace {

// Builds an inode's fragment runs from its pointers. A zero pointer at any level is a hole as long as all
// that it would address (the kernels read it so); a pointer at or beyond the volume's end, an indirect block
// named twice, or more data than the volume holds ends the list there.
class RunBuilder {
 public:
  // `fragments` is how much of the file the runs must cover. The builder appends to `runs` and
  // reads indirect blocks through `read`, which it holds by reference, so `read` must outlive the
  // builder. perBlock_ is the number of pointers one block holds: a 16384-byte block (2048-byte
  // fragments × 8) holds 2048 eight-byte UFS2 pointers.
  RunBuilder(PDriveInfo drive, bool ufs2, int64_t fragments, TUFS::TDataBlocks& runs,
             const std::function<bool(PDriveInfo, int64_t, int64_t, TByteDynArray&)>& read)
      : drive_(drive), info_(drive->UFSInfo), runs_(runs), remaining_(fragments), read_(read) {
    width_ = ufs2 ? 8 : 4;
    perBlock_ = int64_t{info_.BlockSize} * info_.FragCount / width_;
  }

  // The direct pointers (or those of one indirect block).
  bool AddPointers(const uint8_t* data, size_t size, int64_t count, bool littleEndian) {
    for (int64_t i = 0; i < count; ++i) {
      if (!AddPointer(ufs::ReadPointer(data, size, i, width_, littleEndian))) return false;
    }
    return true;
  }

  // Each pointer maps one block of FragCount fragments, or fewer for the last one: with 3
  // fragments left and FragCount 8 it maps 3. data_ counts only mapped fragments, so holes do not
  // count against the volume's size. A false return ends the list.
  bool AddPointer(uint64_t p) {
    if (remaining_ <= 0) return false;
    const int64_t d = std::min<int64_t>(info_.FragCount, remaining_);
    if (p >= static_cast<uint64_t>(info_.TotalBlocks)) return false;
    if (p != 0) {
      data_ += d;
      if (data_ > info_.TotalBlocks) return false;
    }
    if (!AddRun(static_cast<int64_t>(p), d)) return false;
    remaining_ -= d;
    return true;
  }

  // The pointer of an indirect block of `level` (1 single, 2 double, 3 triple).
  bool AddIndirect(uint64_t p, int level, bool littleEndian) {
    if (remaining_ <= 0) return false;
    // A zero pointer is a hole over everything the tree under it would address, FragCount ×
    // perBlock_^level fragments, with the product stopped before it overflows; FragCount 8 with
    // 2048 pointers at level 2 gives 33,554,432. When the hole uses up the rest of the file, false
    // ends the caller's loop with nothing left to add.
    if (p == 0) {
      int64_t span = info_.FragCount;
      for (int i = 0; i < level && span < INT64_MAX / perBlock_; ++i) span *= perBlock_;
      const int64_t d = std::min(span, remaining_);
      if (!AddRun(0, d)) return false;
      remaining_ -= d;
      return remaining_ > 0;
    }
    // visited_ refuses an indirect block that has already been read, which ends a pointer cycle. A
    // whole block of FragCount fragments is read.
    if (p >= static_cast<uint64_t>(info_.TotalBlocks) || !visited_.insert(static_cast<int64_t>(p)).second) return false;
    TByteDynArray block;
    if (!read_(drive_, static_cast<int64_t>(p), info_.FragCount, block)) return false;
    PumpEvents();
    // A single indirect block holds data pointers; each higher level recurses one level down for
    // each of its pointers.
    if (level == 1) return AddPointers(block.data(), block.size(), perBlock_, littleEndian);
    for (int64_t i = 0; i < perBlock_; ++i) {
      if (!AddIndirect(ufs::ReadPointer(block.data(), block.size(), i, width_, littleEndian), level - 1, littleEndian))
        return false;
    }
    return true;
  }

 private:
  // Extends the last run when the new one continues it, either a hole after a hole or data
  // starting where the last data run ends, so {100, 8} followed by 108 becomes {100, 16}. A new
  // run beyond kMaxRuns ends the list.
  bool AddRun(int64_t start, int64_t count) {
    if (!runs_.empty()) {
      TUFS::TDataBlock& last = runs_.back();
      if ((start == 0 && last.Start == 0) || (start != 0 && last.Start != 0 && start == last.Start + last.Count)) {
        last.Count += count;
        return true;
      }
    }
    if (runs_.size() >= TUFS::kMaxRuns) return false;
    runs_.push_back({start, count});
    return true;
  }

  PDriveInfo drive_;
  const TUFSInfo& info_;
  TUFS::TDataBlocks& runs_;
  // Fragments still to map; the runs stop when this reaches 0.
  int64_t remaining_;
  // Mapped fragments so far.
  int64_t data_ = 0;
  int width_ = 4;
  int64_t perBlock_ = 1;
  // Indirect blocks already read.
  std::unordered_set<int64_t> visited_;
  const std::function<bool(PDriveInfo, int64_t, int64_t, TByteDynArray&)>& read_;
};

}  // namespace

// Reads inode `inode`'s record and also its fragment runs, except during a scan of a non-folder
// without `withBlocks`. Reach is the most bytes the direct pointers and the three indirect trees
// can address; a size beyond it counts as damaged, and the runs then cover only the reach. The
// runs are marked as analysed only outside a scan.
bool TUFS::ReadInode(PDriveInfo drive, int64_t inode, bool scan, bool withBlocks, TAnalyzedInode& result) {
  result = TAnalyzedInode();
  if (drive == nullptr || inode <= 0 || !IsSystemFilled(drive)) return false;
  try {
    const bool ufs2 = IsUFS2(drive);
    const bool le = LittleEndian(drive);
    const TUFSInfo& info = drive->UFSInfo;
    int64_t position = 0;
    if (!ufs::InodePosition(info, ufs2, inode, position)) return false;
    const int32_t b = SectorSize(drive);
    if (b <= 0) return false;
    const int size = ufs::InodeSize(ufs2);
    // The record may straddle a sector boundary, so every sector from the one holding its start to
    // the one holding its end is read.
    const int64_t within = position % b;
    const int64_t sectors = (within + size + b - 1) / b;
    TByteDynArray buf;
    if (!SafeSetLength(buf, sectors * b)) return false;
    if (ReadSectors(drive, drive->FirstSector + position / b, sectors, buf) == 0) return false;
    ufs::Inode in;
    if (!ufs::ReadInode(buf.data(), buf.size(), within, ufs2, le, in)) return false;
    // Only types 2 (kept as a folder) and 4 (a regular file) are returned; any other type still
    // counts toward progress.
    if (in.Type() != 2 && in.Type() != 4) {
      ++FAnalysedInodeCount;
      return false;
    }
    result.FileType = in.Type() == 2 ? TFileType::ftDirectory : TFileType::ftRegularFile;
    result.Size = in.Size;
    // 12 direct blocks and the single, double and triple indirect trees, of FragCount fragments a block.
    const uint64_t perBlock = uint64_t{info.BlockSize} * info.FragCount / (ufs2 ? 8 : 4);
    const uint64_t blockBytes = uint64_t{info.BlockSize} * info.FragCount;
    // blocks = 12 + p + p² + p³, where p is the pointers per block, each step saturated; with p =
    // 2048 that is about 8.6 × 10⁹ blocks.
    uint64_t blocks = ufs::kDirectPointers, span = 1;
    for (int level = 1; level <= 3; ++level) {
      span = SaturatedBytes(span, perBlock, UINT64_MAX);
      blocks = std::min<uint64_t>(blocks + span, UINT64_MAX / 2);
    }
    result.Reach = SaturatedBytes(blocks, blockBytes);
    const bool damaged = IsDamagedSize(in.Size, result.Reach);
    result.dtCreated = ToDateTime(in.CreatedSeconds, in.CreatedNanos);
    result.dtModified = ToDateTime(in.ModifiedSeconds, in.ModifiedNanos);
    result.dtAccessed = ToDateTime(in.AccessedSeconds, in.AccessedNanos);
    if (!scan || withBlocks || result.FileType == TFileType::ftDirectory) {
      const int64_t reachable = damaged ? static_cast<int64_t>(result.Reach) : in.Size;
      // The fragment count is rounded up, so 5000 bytes with 2048-byte fragments need 3.
      const int64_t fragments = reachable / info.BlockSize + (reachable % info.BlockSize > 0 ? 1 : 0);
      // A lambda held in a local, because RunBuilder keeps a reference to it for as long as it
      // builds.
      const std::function<bool(PDriveInfo, int64_t, int64_t, TByteDynArray&)> read =
          [this](PDriveInfo d, int64_t f, int64_t n, TByteDynArray& out) { return ReadFragments(d, f, n, out); };
      RunBuilder builder(drive, ufs2, fragments, result.DataBlocks, read);
      bool go = true;
      for (int i = 0; go && i < ufs::kDirectPointers; ++i) go = builder.AddPointer(in.Direct[i]);
      // The direct pointers come first, then the single, double and triple trees in that order;
      // the first failure stops the rest.
      for (int level = 1; go && level <= 3; ++level) go = builder.AddIndirect(in.Indirect[level - 1], level, le);
      // A damaged size's data ends with its last mapped block: the holes after it are the damage.
      if (damaged)
        while (!result.DataBlocks.empty() && result.DataBlocks.back().Start == 0) result.DataBlocks.pop_back();
    }
    if (!scan) SetBlocksAnalysed(drive, result.DataBlocks, true);
    return true;
  } catch (...) {
    return false;
  }
}

// Looks up, and with `set` also marks, every mapped fragment of `runs` in a per-group bitmap
// holding one bit per fragment, allocated when the group is first marked. Returns true when any
// fragment was already marked, so with `set` false it is a pure test. For example, with 8192
// fragments per group, fragment 20000 is group 2, bit 3616, byte 452, mask 1.
bool TUFS::SetBlocksAnalysed(const TDriveInfo* drive, const TDataBlocks& runs, bool set) {
  if (!IsSystemFilled(drive)) return false;
  const int64_t perGroup = drive->UFSInfo.BlocksPerGroup;
  bool noted = false;
  for (const TDataBlock& run : runs) {
    if (run.Start <= 0) continue;  // a hole has no fragments
    // Group by group, so that a long run looks its bitmap up once per group.
    for (int64_t f = run.Start; f < run.Start + run.Count;) {
      const int64_t group = f / perGroup;
      const int64_t stop = std::min(run.Start + run.Count, (group + 1) * perGroup);
      auto it = FAnalysedGroups.find(group);
      if (it == FAnalysedGroups.end()) {
        // A group that was never marked answers the test without allocating its bitmap.
        if (!set) {
          f = stop;
          continue;
        }
        it = FAnalysedGroups.emplace(group, std::vector<uint8_t>(static_cast<size_t>((perGroup + 7) / 8), 0)).first;
      }
      std::vector<uint8_t>& bitmap = it->second;
      for (; f < stop; ++f) {
        const int64_t bit = f % perGroup;
        uint8_t& byte = bitmap[static_cast<size_t>(bit / 8)];
        const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
        if (byte & mask) {
          noted = true;
        } else if (set) {
          byte |= mask;
        }
      }
    }
  }
  return noted;
}

// ---- Directories ----------------------------------------------------------------------------------------------

TUFS::TDirectoryEntries TUFS::ReadDirectory(PDriveInfo drive, const TDataBlocks& runs, bool check) {
  // Parses every mapped fragment of `runs` as directory records. Outside a check, the runs are
  // marked first so the scan will not revisit them. The first fragment's test-and-set in
  // FAnalysedDirs means any directory, walked or scanned, is read once, and a second call returns
  // nothing.
  TDirectoryEntries entries;
  if (drive == nullptr || !IsSystemFilled(drive)) return entries;
  try {
    if (!check) SetBlocksAnalysed(drive, runs, true);
    if (runs.empty() || IsDirAnalysed(runs.front().Start, true)) return entries;
    const bool le = LittleEndian(drive);
    TByteDynArray fragment;
    // Only the directory's first fragment is parsed with the rules for a first block; a leading
    // hole also clears the flag.
    bool first = true;
    for (const TDataBlock& run : runs) {
      if (run.Start <= 0) {
        first = false;
        continue;
      }
      for (int64_t k = 0; k < run.Count; ++k) {
        ReadFragments(drive, run.Start + k, 1, fragment);
        ++FragmentReads;
        int64_t consumed = 0;
        const bool ok = ufs::ParseDirectoryBlock(fragment.data(), fragment.size(), 0, le, first, check, entries, consumed);
        first = false;
        // A fragment that does not parse ends this run, but later runs are still read.
        if (!ok) break;
      }
      if (!CanAnalyse) break;
    }
  } catch (...) {
  }
  return entries;
}

// Fills `record` from the entry and, when its inode reads, from the inode's size, damage and
// times; FirstCluster becomes the inode number only in that case. The root directory's inode 2
// stands for fcRootDir as the parent, and a folder entry naming the directory that holds it gets
// parent 0 rather than itself. Returns whether the inode read.
bool TUFS::FillRecord(PDriveInfo drive, int recordDrive, const TDirectoryEntry& e, int64_t self, bool scan,
                      bool deleted, TFile& record, TAnalyzedInode& inode) {
  TFiles::ClearInfo(record.FileInfo, recordDrive);
  TFileInfo& f = record.FileInfo;
  const int64_t parent = self == 2 ? fcRootDir : self;
  f.blnFolder = e.FileType == TFileType::ftDirectory;
  f.blnDeleted = deleted || e.Deleted;
  f.strName = e.FileName;
  const bool read = ReadInode(drive, e.Inode, scan, false, inode);
  if (read) {
    f.FirstCluster = e.Inode;
    f.aSize = inode.Size;
    f.blnDamaged = IsDamagedSize(inode.Size, inode.Reach);
    f.TimeStamp.dtCreated = inode.dtCreated;
    f.TimeStamp.dtModified = inode.dtModified;
    f.TimeStamp.dtAccessed = inode.dtAccessed;
  }
  record.ParentCluster = f.blnFolder && int64_t{e.Inode} == parent ? 0 : parent;
  return read;
}

// Reads and marks one directory's runs, then adds its entries. The drive pointer is taken afresh
// from Drives.List on each call.
void TUFS::AnalyseDirectory(int driveNumber, const TDataBlocks& runs, int depth) {
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  const TDirectoryEntries entries = ReadDirectory(drive, runs, false);
  PumpEvents();
  if (CanAnalyse) AddDirectoryEntries(driveNumber, entries, false, depth);
}

// Entries must begin with "." and ".." is taken to be second. The "." inode is test-and-set, so
// each directory is added once however it was reached. Entries from index 2 on are recorded; in a
// scan every record is marked removed, and one already in the file list is skipped. Folders are
// descended only after all of a directory's files are added: live ones at once up to kMaxDepth,
// removed ones queued.
void TUFS::AddDirectoryEntries(int driveNumber, const TDirectoryEntries& entries, bool scan, int depth) {
  if (entries.size() < 2 || entries.front().FileName != ".") return;
  const int64_t self = entries.front().Inode;
  if (IsInodeAnalysed(self, true)) return;
  // Walk progress covers 0..0.25, measured as entries seen over inodes in use, so 5000 of 20000
  // gives 0.0625.
  FAnalysedInodeCount += static_cast<int64_t>(entries.size());
  if (!scan && FTotalInodeCount > 0)
    AnalyseProgressChanged(
        std::min(1.0, static_cast<double>(FAnalysedInodeCount) / static_cast<double>(FTotalInodeCount)) * 0.25);
  // The runs of the folders this directory names, kept for the descent below.
  std::vector<std::pair<size_t, TDataBlocks>> folders;
  for (size_t i = 2; i < entries.size(); ++i) {
    if (Drives.IsWrongNumber(driveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
    const TDirectoryEntry& e = entries[i];
    TFile record;
    TAnalyzedInode inode;
    const bool read = FillRecord(drive, driveNumber, e, self, scan, scan, record, inode);
    // A folder is descended only when both its entry and its inode say it is a folder.
    if (read && inode.FileType == TFileType::ftDirectory && e.FileType == TFileType::ftDirectory)
      folders.emplace_back(i, std::move(inode.DataBlocks));
    if (scan && Files.IsAdded(record.FileInfo, record.ParentCluster)) continue;
    Files.Add(record.FileInfo, record.ParentCluster, true);
  }
  if (scan) return;
  // `folders` is in entry order, so a single cursor pairs it with the entries.
  size_t next = 0;
  for (size_t i = 2; i < entries.size(); ++i) {
    if (next < folders.size() && folders[next].first == i) {
      if (entries[i].Deleted) {
        // A folder's old name (a moved or removed folder) is entered after the live tree, so that a moved
        // folder's files are listed under its live name.
        if (FPendingFolders.size() < kMaxPending) FPendingFolders.push_back({std::move(folders[next].second), depth + 1});
      } else if (depth < kMaxDepth) {
        AnalyseDirectory(driveNumber, folders[next].second, depth + 1);
      }
      ++next;
      if (!CanAnalyse) return;
    } else if (entries[i].FileType != TFileType::ftDirectory) {
      // A folder's name whose inode no longer reads as a folder is not marked: the scan may still find the
      // folder's block, and that block's "." names this inode.
      IsInodeAnalysed(entries[i].Inode, true);
    }
  }
}

// ---- Analysis -------------------------------------------------------------------------------------------------

int64_t TUFS::ScanMissLimit(int64_t groupsToScan) { return groupsToScan > 0 ? kScanMisses / groupsToScan : kScanMisses; }

// Scans only the groups in which the walk marked some fragment, in ascending order, each given its
// share of the progress.
void TUFS::ScanGroups(int driveNumber) {
  if (Drives.IsWrongNumber(driveNumber)) return;
  std::vector<int64_t> groups;
  for (const auto& [group, bitmap] : FAnalysedGroups)
    if (!bitmap.empty()) groups.push_back(group);
  std::sort(groups.begin(), groups.end());
  const int64_t count = static_cast<int64_t>(groups.size());
  for (int64_t j = 0; j < count && CanAnalyse; ++j) ScanGroup(driveNumber, groups[static_cast<size_t>(j)], count, j);
}

// Tests each fragment of the group, from the end of its inode table to the group's end, that the
// walk did not reach. Fragments are read in windows of 64, and only a candidate that starts like a
// directory's first block is read again as a directory. A hit reads a region of up to 128
// unreached fragments and adds its entries as removed files; a run of misses longer than the limit
// ends the group.
void TUFS::ScanGroup(int driveNumber, int64_t group, int64_t groupsToScan, int64_t position) {
  if (Drives.IsWrongNumber(driveNumber) || groupsToScan <= 0) return;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  if (!IsSystemFilled(drive)) return;
  const TUFSInfo& info = drive->UFSInfo;
  const bool ufs2 = IsUFS2(drive);
  if (group < 0 || group >= int64_t{info.TotalGroups}) return;
  const int64_t perGroup = info.BlocksPerGroup;
  // first is a position within the group: its stagger, plus the inode table's offset, plus the
  // table's length in fragments, less one.
  const int64_t first = ufs::GroupStagger(info, ufs2, group) + info.OffsetInodes +
                        int64_t{info.InodesPerGroup} * ufs::InodeSize(ufs2) / info.BlockSize - 1;
  // Only the last group may be short: 100,500 fragments with 8192 per group leaves 2,196 in the
  // last one.
  int64_t end = perGroup;
  if (group == int64_t{info.TotalGroups} - 1) {
    end = info.TotalBlocks % perGroup;
    if (end == 0) end = perGroup;
  }
  if (end < first) return;
  // The miss limit is shared among the groups, so the more groups there are to scan, the fewer
  // misses each one allows.
  const int64_t limit = ScanMissLimit(groupsToScan);
  const int64_t span = end - first;
  int64_t misses = 0;
  // A pure test: the scan never changes the bitmaps.
  auto noted = [&](int64_t f) { return SetBlocksAnalysed(drive, TDataBlocks{{f, 1}}, false); };
  // Candidates are read a window at a time; only one that begins like a directory's first block is read
  // again as a directory.
  TByteDynArray window;
  int64_t windowStart = -1, windowCount = 0;
  const bool le = LittleEndian(drive);
  // The window is read again only when the candidate falls outside it, and it is cut at the
  // volume's end.
  auto looksLikeDirectory = [&](int64_t c) {
    if (c < windowStart || c >= windowStart + windowCount) {
      windowStart = c;
      windowCount = std::min<int64_t>(kScanWindow, info.TotalBlocks - c);
      ReadFragments(drive, c, windowCount, window);
    }
    ++FragmentReads;
    return ufs::MatchesFirstBlockPattern(window.data(), window.size(), (c - windowStart) * info.BlockSize, le);
  };
  for (int64_t q = 0; q <= span; ++q) {
    const int64_t c = group * perGroup + first + q;
    if (c >= info.TotalBlocks) break;
    if (c > 0 && !noted(c)) {
      TDirectoryEntries entries;
      if (looksLikeDirectory(c)) {
        int64_t length = 1;
        while (length < kScanRegion && c + length < info.TotalBlocks && !noted(c + length)) ++length;
        // Check mode parses without marking. Entries come back only when the region held a
        // directory that has not been read yet.
        entries = ReadDirectory(drive, TDataBlocks{{c, length}}, true);
      }
      if (entries.empty()) {
        if (++misses > limit) break;
      } else {
        misses = 0;
        AddDirectoryEntries(driveNumber, entries, true, 0);
        if (Drives.IsWrongNumber(driveNumber)) return;
        drive = &Drives.List[static_cast<size_t>(driveNumber)];
      }
    }
    const double within = span > 0 ? static_cast<double>(q) / static_cast<double>(span) : 1.0;
    // Scan progress covers 0.25..1: group `position` of `groupsToScan`, plus the fraction of this
    // group already done.
    AnalyseProgressChanged(0.25 + (static_cast<double>(position) + within) / static_cast<double>(groupsToScan) * 0.75);
    PumpEvents();
    if (!CanAnalyse) return;
  }
}

// Marks the drive as partial, reads the superblock, walks from root inode 2, enters the queued
// removed folders, then scans. Only a run that was not stopped marks the drive fully analysed, and
// the per-walk state is freed however the run ends.
void TUFS::AnalyseSystem(int driveNumber) {
  try {
    AnalyseProgressChanged(0);
    if (Drives.IsWrongNumber(driveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
    drive->Analysed = TAnalyseInformation::aiPartial;
    if (!GetDriveInfo(drive)) return;
    DoBeforeAnalyse();
    try {
      TAnalyzedInode root;
      if (ReadInode(drive, 2, false, false, root) && root.FileType == TFileType::ftDirectory)
        AnalyseDirectory(driveNumber, root.DataBlocks, 0);
      for (size_t k = 0; k < FPendingFolders.size() && CanAnalyse; ++k) {
        // Copied, because entering a folder may push onto FPendingFolders and move its elements;
        // the index loop also enters folders queued in the meantime.
        const TPendingFolder pending = FPendingFolders[k];
        if (pending.Depth <= kMaxDepth) AnalyseDirectory(driveNumber, pending.Runs, pending.Depth);
      }
      FPendingFolders.clear();
      if (CanAnalyse) ScanGroups(driveNumber);
    } catch (...) {
    }
    DoAfterAnalyse();
    if (CanAnalyse && !Drives.IsWrongNumber(driveNumber)) {
      Drives.List[static_cast<size_t>(driveNumber)].Analysed = TAnalyseInformation::aiFull;
      AnalyseProgressChanged(1);
    }
  } catch (...) {
    DoAfterAnalyse();
  }
}

// Lists like the walk, but into `result`, without touching the file list and without the scan. The
// callback gets each record alone and can stop everything through `stop`. With `rootDirOnly`, only
// records whose parent is the root are kept and nothing is descended.
void TUFS::ListDirectory(PDriveInfo drive, const TDataBlocks& runs, TFileArray& result, bool rootDirOnly,
                         const TOnFilesGotten& onGotten, bool& stop, int depth) {
  const TDirectoryEntries entries = ReadDirectory(drive, runs, false);
  PumpEvents();
  if (entries.size() < 2 || entries.front().FileName != "." || !CanAnalyse) return;
  const int64_t self = entries.front().Inode;
  if (IsInodeAnalysed(self, true)) return;
  for (size_t i = 2; i < entries.size() && !stop && CanAnalyse; ++i) {
    const TDirectoryEntry& e = entries[i];
    TFile record;
    TAnalyzedInode inode;
    const bool read = FillRecord(drive, -1, e, self, false, false, record, inode);
    if (!record.FileInfo.strName.empty() && (!rootDirOnly || record.ParentCluster == fcRootDir)) {
      result.push_back(record);
      if (onGotten) {
        bool canBreak = false;
        onGotten(TFileArray{record}, canBreak);
        if (canBreak) stop = true;
      }
    }
    if (stop || rootDirOnly || !read || inode.FileType != TFileType::ftDirectory ||
        e.FileType != TFileType::ftDirectory)
      continue;
    // Removed folders wait until the live tree has been listed, as they do in the walk.
    if (e.Deleted) {
      if (FPendingFolders.size() < kMaxPending) FPendingFolders.push_back({std::move(inode.DataBlocks), depth + 1});
    } else if (depth < kMaxDepth) {
      ListDirectory(drive, inode.DataBlocks, result, rootDirOnly, onGotten, stop, depth + 1);
    }
  }
}

// Reads the superblock afresh, lists the live tree, then lists the pending removed folders,
// stopping early when the callback asks.
void TUFS::GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten) {
  if (drive == nullptr) return;
  try {
    if (!GetDriveInfo(drive)) return;
    DoBeforeAnalyse();
    try {
      TAnalyzedInode root;
      bool stop = false;
      if (ReadInode(drive, 2, false, false, root) && root.FileType == TFileType::ftDirectory)
        ListDirectory(drive, root.DataBlocks, result, rootDirOnly, onGotten, stop, 0);
      for (size_t k = 0; k < FPendingFolders.size() && !stop && CanAnalyse; ++k) {
        const TPendingFolder pending = FPendingFolders[k];
        if (pending.Depth <= kMaxDepth)
          ListDirectory(drive, pending.Runs, result, rootDirOnly, onGotten, stop, pending.Depth);
      }
      FPendingFolders.clear();
    } catch (...) {
    }
    DoAfterAnalyse();
  } catch (...) {
    DoAfterAnalyse();
  }
}

// ---- File data ------------------------------------------------------------------------------------------------

const TUFS::TLastDataBlocks& TUFS::LoadFileRuns(PDriveInfo drive, const TFile& file) {
  // The runs of the last file asked for are kept, keyed by drive record, drive name, first sector
  // and inode, so chunked reads of one file read its indirect blocks once. The cache is reset
  // before a load, so a failed load is kept too and is returned with Loaded false for the same
  // key.
  TLastDataBlocks& c = FLastDataBlocks;
  const int64_t inode = file.FileInfo.FirstCluster;
  if (drive != nullptr && c.DriveInfo == drive && c.Drive == drive->Drive && c.FirstSector == drive->FirstSector &&
      c.Inode == inode)
    return c;
  c = TLastDataBlocks();
  c.Inode = inode;
  if (drive == nullptr) return c;
  c.DriveInfo = drive;
  c.Drive = drive->Drive;
  c.FirstSector = drive->FirstSector;
  try {
    // A file list loaded from an analysis file may come before the volume was described.
    if (!IsSystemFilled(drive) && !GetDriveInfo(drive)) return c;
    TAnalyzedInode in;
    // Read as the scan reads (with its runs): a file read outside an analysis notes nothing.
    if (!ReadInode(drive, inode, true, true, in)) return c;
    c.DataBlocks = std::move(in.DataBlocks);
    c.Reach = in.Reach;
    int64_t at = 0, mapped = 0;
    c.FirstFragments.reserve(c.DataBlocks.size());
    // FirstFragments holds each run's starting fragment within the file: runs {500, 8}, {0, 16},
    // {900, 3} give 0, 8, 24, and mapped ends at 27, the fragment after the last data.
    for (const TDataBlock& run : c.DataBlocks) {
      c.FirstFragments.push_back(at);
      at += run.Count;
      if (run.Start != 0) mapped = at;
    }
    // The runs are bounded by the reach, which fits in 64 bits.
    if (!MappedBytes(static_cast<uint64_t>(mapped), drive->UFSInfo.BlockSize, c.MappedEnd)) c.MappedEnd = 0;
    c.Loaded = true;
  } catch (...) {
  }
  return c;
}

// Copies bytes start .. start + n, where n stops at the data end that DataEnd chooses from the
// size, the reach and the mapped end. The result is zeroed first, so holes and unread ranges stay
// zero; it is cut back to what was reached when the runs end early.
void TUFS::GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                       int incDataSector) {
  result.clear();
  const int64_t fileSize = file.FileInfo.aSize;
  if (drive == nullptr || fileSize <= 0 || start < 0 || size <= 0 || start >= fileSize) return;
  try {
    const TLastDataBlocks& c = LoadFileRuns(drive, file);
    if (!c.Loaded) return;
    const int64_t fragmentSize = drive->UFSInfo.BlockSize;
    if (fragmentSize <= 0) return;
    // A size past the file's reach (damaged) ends the data with the last mapped block.
    const int64_t n = BytesBefore(start, size, DataEnd(fileSize, c.Reach, c.MappedEnd));
    if (n <= 0) return;
    const int64_t end = start + n;
    if (!SafeSetLength(result, end - start)) return;
    std::fill(result.begin(), result.end(), 0);
    TByteDynArray run;
    int64_t pos = start;
    while (pos < end) {
      const int64_t k = pos / fragmentSize;
      const int64_t within = pos % fragmentSize;
      // upper_bound finds the first run that starts after fragment k, and the run before it holds
      // k. With the runs above, fragment 9 lands in run 1, a hole, and pos skips to 24 × the
      // fragment size.
      auto it = std::upper_bound(c.FirstFragments.begin(), c.FirstFragments.end(), k);
      if (it == c.FirstFragments.begin()) break;
      const size_t r = static_cast<size_t>(it - c.FirstFragments.begin() - 1);
      const TDataBlock& b = c.DataBlocks[r];
      const int64_t inRun = k - c.FirstFragments[r];
      if (inRun >= b.Count) break;  // past the last run: the list ended early
      if (b.Start == 0) {
        pos = std::min(end, (c.FirstFragments[r] + b.Count) * fragmentSize);
        continue;
      }
      // One read covers at most 128 KiB and never crosses the end of its run. `within` is added
      // back because the read starts at the fragment's first byte; for example, with 2048-byte
      // fragments, pos 5000 is fragment 2, 904 bytes in.
      const int64_t want = std::min(end - pos + within, kDataRun);
      const int64_t fragments = std::max<int64_t>(1, std::min(b.Count - inRun, (want + fragmentSize - 1) / fragmentSize));
      const int64_t take = std::min(fragments * fragmentSize - within, end - pos);
      ReadFragments(drive, b.Start + inRun, fragments, run, incDataSector);
      // The copy is skipped when the read came back short, and those bytes stay zero.
      if (static_cast<int64_t>(run.size()) >= within + take)
        std::memcpy(result.data() + (pos - start), run.data() + within, static_cast<size_t>(take));
      pos += take;
      PumpEvents();
    }
    result.resize(static_cast<size_t>(pos - start));
  } catch (...) {
    result.clear();
  }
}

// Lists the byte ranges of the mapped runs as positions in the file. Holes add nothing, an offset
// that does not fit ends the map, and FinishDataMap completes it from the size, the reach and the
// mapped end.
bool TUFS::GetDataMap(const TFile& file, TDataMap& result) {
  result = TDataMap();
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return false;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    const TLastDataBlocks& c = LoadFileRuns(drive, file);
    if (!c.Loaded) return false;
    const uint64_t fragmentSize = drive->UFSInfo.BlockSize;
    for (size_t r = 0; r < c.DataBlocks.size(); ++r) {
      int64_t at = 0, bytes = 0;
      if (c.DataBlocks[r].Start == 0) continue;
      if (!MappedBytes(static_cast<uint64_t>(c.FirstFragments[r]), fragmentSize, at) ||
          !MappedBytes(static_cast<uint64_t>(c.DataBlocks[r].Count), fragmentSize, bytes))
        break;
      AddMappedRange(result, at, bytes);
    }
    FinishDataMap(result, file.FileInfo.aSize, c.Reach, c.MappedEnd);
    return true;
  } catch (...) {
    result = TDataMap();
    return false;
  }
}

// The file's runs in sectors relative to the volume start, holes given start -1, trimmed so their
// lengths add up to the size rounded up to whole sectors. With 2048-byte fragments and 512-byte
// sectors, run {100, 8} becomes sector 400 for 32 sectors.
void TUFS::GetFileFragments(const TFile& file, TFileFragments& result) {
  result.clear();
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    const TLastDataBlocks& c = LoadFileRuns(drive, file);
    const int32_t b = SectorSize(drive);
    const int64_t fragmentSize = drive->UFSInfo.BlockSize;
    if (b <= 0 || fragmentSize <= 0) return;
    const int64_t total = file.FileInfo.aSize / b + (file.FileInfo.aSize % b > 0 ? 1 : 0);
    int64_t counted = 0;
    for (const TDataBlock& run : c.DataBlocks) {
      if (counted >= total) break;
      const int64_t n = std::min(run.Count * fragmentSize / b, total - counted);
      result.push_back(TFileFragment{run.Start > 0 ? run.Start * fragmentSize / b : -1, counted, n});
      counted += n;
    }
  } catch (...) {
    result.clear();
  }
}

// Counts the bytes of mapped runs only, since holes take no space. A file on an unknown drive
// reports its own size.
int64_t TUFS::GetSizeOnDisk(const TFile& file) {
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return file.FileInfo.aSize;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    int64_t total = 0;
    for (const TDataBlock& run : LoadFileRuns(drive, file).DataBlocks)
      if (run.Start > 0) total += run.Count * drive->UFSInfo.BlockSize;
    return total;
  } catch (...) {
    return 0;
  }
}

// ---- Registration ---------------------------------------------------------------------------------------------

void RegisterUFSReader() {
  // One set of operations serves both UFS1 and UFS2; the two probes differ only in the superblock
  // layout they try.
  TReaderOps ops;
  ops.Name = "UFS";
  ops.AnalyseSystem = [](int driveNumber) { UFSReader.AnalyseSystem(driveNumber); };
  ops.GetFiles = [](int driveNumber, TFileArray& result, bool rootOnly, const TOnFilesGotten& onGotten) {
    if (Drives.IsWrongNumber(driveNumber)) return;
    UFSReader.GetFiles(&Drives.List[static_cast<size_t>(driveNumber)], result, rootOnly, onGotten);
  };
  // The caller's data sector increment is not passed on; reads use 0.
  ops.GetFileData = [](std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size, int) {
    result.clear();
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    UFSReader.GetFileData(&Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)], result, file, start, size, 0);
  };
  ops.GetFileFragments = [](const TFile& file, TFileFragments& result) { UFSReader.GetFileFragments(file, result); };
  ops.GetSizeOnDisk = [](const TFile& file) { return UFSReader.GetSizeOnDisk(file); };
  ops.GetDataMap = [](const TFile& file, TDataMap& result) { return UFSReader.GetDataMap(file, result); };
  RegisterReader(static_cast<int>(TFileSystem::fsUFS1), ops);
  RegisterReader(static_cast<int>(TFileSystem::fsUFS2), ops);
  TFileSystemReader ufs1;
  ufs1.IsPartition = [](const TByteDynArray& buf, int64_t start) { return UFSReader.IsPartitionUFS1(buf, start); };
  ufs1.GetDriveInfo = [](PDriveInfo drive, bool) { return UFSReader.GetDriveInfo(drive); };
  RegisterFileSystemReader(TProbe::UFS1, ufs1);
  TFileSystemReader ufs2 = ufs1;
  ufs2.IsPartition = [](const TByteDynArray& buf, int64_t start) { return UFSReader.IsPartitionUFS2(buf, start); };
  RegisterFileSystemReader(TProbe::UFS2, ufs2);
}

namespace {
// Evaluated during static initialisation, so the reader is registered before main runs.
const bool kRegistered = (RegisterUFSReader(), true);
}  // namespace
