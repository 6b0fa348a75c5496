/*
 * Reads APFS containers for the engine's drive list. Probing and GetDriveInfo find a container
 * superblock at block 0 or among the checkpoint descriptor copies; if none is found, a lone volume
 * superblock stands in for the container, and each volume is located through the container's
 * object map. Analysis walks each volume's file-system tree through its object map, turns leaf
 * records into files and renumbers their object ids per volume. It then scans blocks near the
 * walked trees for leaves the walk did not visit and lists them as deleted. File data comes from
 * the file-extent records in the leaves remembered for each file. Shared state: a stack of
 * visited-block sets (one per analysed volume), a one-file extent cache, a (parent, name) index of
 * listed entries, and the scratch record FTmpDriveInfo used when probing.
 */
#include "engine/apple/apfs.h"

#include <algorithm>

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/volumes/detect.h"
#include "foundation/buffers.h"

// The single reader instance. Every registered callback goes through it, so its caches and visited
// sets carry over from one call to the next.
TAPFS APFSReader;

namespace {

// The checkpoint descriptor area is read in runs of this many sectors, at most kMaxAreaChunks of them.
constexpr int64_t kAreaChunkSectors = 256;
// Also the starting budget in FAreaChunksLeft. That budget is shared by every area scan of one
// CollectSuperblockCopies run, so a descriptor tree with many areas reads at most 1025 × 256
// sectors in all.
constexpr int64_t kMaxAreaChunks = 1025;
// Entries of a checkpoint-area tree node beyond this many are damage.
constexpr size_t kMaxAreaTreeEntries = 1026;
// The level bound given to ReadNode for a tree's root. The nodes below a root are read with their
// parent's level as the bound.
constexpr int kObjectMapLevelLimit = 32;
// The block pass: how far before the lowest tree block it starts, how many blocks it reads, after how many
// blocks without a usable leaf it tests one block per chunk, and how long its lists may grow.
constexpr int64_t kLeafScanBefore = 2048;
// With 4096-byte blocks this is 512 MiB of the container.
constexpr int64_t kLeafScanBlocks = 131072;
constexpr int64_t kLeafScanMisses = 8192;
constexpr size_t kLeafScanListCap = 8192;
// Block counts above this would overflow a byte size with the largest block.
constexpr int64_t kMaxBlockCount = INT64_MAX / apfs::kMaxBlockSize;

// Gives a walk started with no visited set a set of its own for its duration, so that it stays finite.
class TOwnVisitedSet {
 public:
  // Pushes a set only when the stack is empty. A nested walk inside an outer set keeps using the
  // outer set, so blocks seen anywhere in that walk count as visited. The destructor pops the last
  // set, which is its own as long as every push made inside its lifetime is paired with a pop.
  explicit TOwnVisitedSet(std::vector<std::unordered_set<int64_t>>& sets) : FSets(sets), FOwn(sets.empty()) {
    if (FOwn) FSets.emplace_back();
  }
  ~TOwnVisitedSet() {
    if (FOwn && !FSets.empty()) FSets.pop_back();
  }
  TOwnVisitedSet(const TOwnVisitedSet&) = delete;
  TOwnVisitedSet& operator=(const TOwnVisitedSet&) = delete;

 private:
  std::vector<std::unordered_set<int64_t>>& FSets;
  bool FOwn;
};

// Uses the drive's own value if it has one; otherwise it asks Drives and does not store the answer
// (EnsureSectorSize is the storing variant).
int32_t SectorSize(const TDriveInfo* drive) {
  return drive->BytesPerSector > 0 ? drive->BytesPerSector : Drives.GetBytesPerSector(drive);
}

// Stores the sector size as both the current and the default value, once. Later calls leave an
// already known size alone.
void EnsureSectorSize(PDriveInfo drive) {
  if (drive->BytesPerSector > 0) return;
  drive->BytesPerSector = Drives.GetBytesPerSector(drive);
  drive->DefaultBytesPerSector = drive->BytesPerSector;
}

// Also true for an empty string. RenumberFiles and AddOrphanDirEntries drop names made only of
// spaces and control characters.
bool IsBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// Fills the first %d or %s of a language-table text (the tables are user-editable, so never printf).
std::string FormatCount(const std::string& pattern, int64_t count) {
  // For example, "%d volumes" with 3 gives "3 volumes". Only the first placeholder is filled; a
  // text without one comes back unchanged.
  for (size_t i = 0; i + 1 < pattern.size(); ++i)
    if (pattern[i] == '%' && (pattern[i + 1] == 'd' || pattern[i + 1] == 's'))
      return pattern.substr(0, i) + std::to_string(count) + pattern.substr(i + 2);
  return pattern;
}

}  // namespace

// ---- Container -------------------------------------------------------------------------------------------

bool TAPFS::IsSameUUID(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  // Spans of different lengths are never equal.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// An empty span also counts as empty.
bool TAPFS::IsEmptyUUID(std::span<const uint8_t> uuid) {
  return std::all_of(uuid.begin(), uuid.end(), [](uint8_t b) { return b == 0; });
}

// Block 10 with 4096-byte blocks and 512-byte sectors is sector 80. Returns 0 when the sector size
// is unknown.
int64_t TAPFS::BlockToSector(const TDriveInfo* drive, int64_t block) const {
  const int32_t b = SectorSize(drive);
  if (b <= 0) return 0;
  return block * static_cast<int64_t>(drive->APFSInfo.BlockSize) / b;
}

// The volume is reset first. On a false return it may still hold fields from a superblock that
// failed the final check.
bool TAPFS::ParseVolumeSuperblock(const TByteDynArray& buf, int64_t offset, int64_t sector, TAPFSVolume& volume) {
  volume = TAPFSVolume();
  apfs::VolumeSuperblock sb;
  if (!apfs::ReadVolumeSuperblock(buf.data(), buf.size(), offset, sb)) return false;
  volume.SuperBlockSector = sector;
  volume.ID = sb.Header.ObjectID;
  volume.UUID = sb.UUID;
  volume.AllocBlockCount = sb.AllocBlockCount;
  volume.MapID = sb.ObjectMap;
  volume.RootID = sb.RootTreeID;
  volume.FilesCount = sb.FilesCount;
  volume.FoldersCount = sb.FoldersCount;
  volume.Encrypted = (sb.Flags & 8) != 0;
  volume.VolumeName = sb.Name;
  // A volume counts only if its allocated block count, object map and root tree are all positive.
  return volume.AllocBlockCount > 0 && volume.MapID > 0 && volume.RootID > 0;
}

// The block size, count, map and UUID are written before they are checked, so a false return can
// still leave them changed in drive->APFSInfo.
bool TAPFS::ParseContainerSuperblock(PDriveInfo drive, const TByteDynArray& buf, int64_t start) {
  apfs::ContainerSuperblock sb;
  if (!apfs::ReadContainerSuperblock(buf.data(), buf.size(), start, sb)) return false;
  TAPFSInfo& info = drive->APFSInfo;
  info.BlockSize = sb.BlockSize;
  info.TotalBlockCount = sb.BlockCount;
  info.MapID = sb.ObjectMap;
  info.UUID = sb.UUID;
  EnsureSectorSize(drive);  // the scratch record gets its sector size on first use
  const int32_t b = drive->BytesPerSector;
  // The block size and count size every buffer and loop below; damage stops here.
  if (!apfs::IsValidBlockSize(sb.BlockSize, b) || sb.BlockCount <= 0 || sb.BlockCount > kMaxBlockCount) return false;
  // Only a drive with no known size takes it from the superblock: 262,144 blocks × 4096 / 512 =
  // 2,097,152 sectors.
  if (drive->SectorsCount <= 0) {
    drive->SectorsCount = sb.BlockCount * static_cast<int64_t>(sb.BlockSize) / b;
    drive->DefaultSectorsCount = drive->SectorsCount;
  }
  info.IsContainerBroken = false;
  // Probes go through the scratch record. For it, volumes are not loaded, so a probe reads only
  // the superblock.
  if (drive != &FTmpDriveInfo) {
    LoadVolumes(drive, sb.VolumeIDs);
    // Free space is the whole size minus each volume's allocated bytes, floored at 0. For example,
    // 1 GiB minus two volumes of 100,000 blocks at 4096 bytes leaves 254,541,824 bytes.
    int64_t free = drive->SectorsCount * b;
    for (const TAPFSVolume& v : info.Volumes) free -= static_cast<int64_t>(info.BlockSize) * v.AllocBlockCount;
    drive->aFreeSize = std::max<int64_t>(free, 0);
  }
  return true;
}

// Rebuilds the volume list from the container's object map: each id's newest translation gives the
// block of that volume's superblock.
void TAPFS::LoadVolumes(PDriveInfo drive, const std::vector<int64_t>& ids) {
  drive->APFSInfo.Volumes.clear();
  if (ids.empty()) return;
  // The map walk gets a visited set of its own, dropped again whatever happens.
  PushVisitedSet();
  TMap map;
  try {
    map = ReadObjectMap(drive, drive->APFSInfo.MapID);
  } catch (...) {
  }
  // This pop must run even when the map read throws, which is why that exception is swallowed just
  // above.
  FAnalysedBlocks.pop_back();
  const int32_t b = SectorSize(drive);
  if (b <= 0) return;
  for (int64_t id : ids) {
    const TMap versions = GetObjectVersions(id, map);
    if (versions.empty()) continue;
    // The newest translation is the volume as the checkpoint left it; older ones are superseded states.
    const TMapElement& newest = versions.back();
    // A translation to block 0 or past the container's end is skipped.
    if (newest.Address <= 0 || newest.Address >= drive->APFSInfo.TotalBlockCount) continue;
    const int64_t sector = BlockToSector(drive, newest.Address);
    // The superblock size rounded up to whole sectors.
    const int64_t count = (apfs::kVolumeSuperblockSize + b - 1) / b;
    TByteDynArray buf;
    // An allocation failure stops the whole loop, so the remaining ids get no volume.
    if (!SafeSetLength(buf, count * b)) return;
    std::fill(buf.begin(), buf.end(), 0);
    if (ReadSectors(drive, drive->FirstSector + sector, count, buf) == 0) continue;
    TAPFSVolume volume;
    if (ParseVolumeSuperblock(buf, 0, sector, volume)) drive->APFSInfo.Volumes.push_back(std::move(volume));
  }
}

// Probes one buffer: a container superblock is tried first, then a volume superblock at the same
// offset.
bool TAPFS::GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start) {
  if (drive == nullptr) return false;
  try {
    EnsureSectorSize(drive);
    if (drive->BytesPerSector <= 0) return false;
    if (ParseContainerSuperblock(drive, buf, start)) return true;
    TAPFSVolume volume;
    if (!ParseVolumeSuperblock(buf, start, 0, volume)) return false;
    // No container superblock: the volume stands for a container of the common block size.
    TAPFSInfo& info = drive->APFSInfo;
    info.IsContainerBroken = true;
    // 4096 is assumed because no container superblock gives the size.
    info.BlockSize = 4096;
    info.TotalBlockCount = volume.AllocBlockCount;
    info.Volumes = {std::move(volume)};
    if (drive->SectorsCount <= 0) {
      // Capping the count at kMaxBlockCount keeps the byte product within int64_t.
      drive->SectorsCount =
          static_cast<int64_t>(info.BlockSize) * std::min(info.TotalBlockCount, kMaxBlockCount) / drive->BytesPerSector;
      drive->DefaultSectorsCount = drive->SectorsCount;
    }
    return true;
  } catch (...) {
    return false;
  }
}

// Probing fills only the scratch record, so the caller's drives are left untouched.
bool TAPFS::IsPartition(const TByteDynArray& buf, int64_t start) {
  try {
    return GetDriveInfo(&FTmpDriveInfo, buf, start);
  } catch (...) {
    return false;
  }
}

// Copies are kept sorted by ID in descending order, so the front holds the highest ID. IDs
// inserted as 5, 9, 7 end up as 9, 7, 5, and a repeated ID keeps the sector found first.
void TAPFS::InsertCopy(TChpDataAreas& copies, int64_t id, int64_t sector) {
  auto it = std::lower_bound(copies.begin(), copies.end(), id,
                             [](const TChpDataArea& c, int64_t v) { return c.ID > v; });
  if (it != copies.end() && it->ID == id) return;  // the copy met first stays
  copies.insert(it, TChpDataArea{id, sector});
}

// Reads the blocks [firstBlock, firstBlock + blockCount) in chunks of 256 sectors. Each block
// boundary is tested for a valid container superblock, and each hit is recorded under the 8-byte
// field at offset 16 together with its sector relative to the drive's start.
void TAPFS::ScanCheckpointArea(PDriveInfo drive, uint32_t blockSize, int64_t firstBlock, int64_t blockCount,
                               TChpDataAreas& copies) {
  const int32_t b = drive->BytesPerSector;
  // FAreaBlockCount, set by CollectSuperblockCopies, bounds the area. A count running past the
  // container's end is clipped.
  if (b <= 0 || blockSize == 0 || firstBlock < 0 || blockCount <= 0 || firstBlock >= FAreaBlockCount) return;
  blockCount = std::min(blockCount, FAreaBlockCount - firstBlock);
  const int64_t firstSector = firstBlock * blockSize / b;
  const int64_t sectorCount = blockCount * blockSize / b;
  TByteDynArray buf;
  if (!SafeSetLength(buf, kAreaChunkSectors * b)) return;
  // Each chunk read spends one unit of the shared FAreaChunksLeft budget. Once it reaches zero,
  // later areas read nothing.
  for (int64_t i = 0; i < kMaxAreaChunks && FAreaChunksLeft > 0; ++i, --FAreaChunksLeft) {
    // The last chunk may be shorter: 600 sectors are read as 256, 256 and 88.
    const int64_t n = std::min(sectorCount - kAreaChunkSectors * i, kAreaChunkSectors);
    if (n <= 0) break;
    std::fill(buf.begin(), buf.end(), 0);
    const uint32_t got = ReadSectors(drive, drive->FirstSector + firstSector + kAreaChunkSectors * i, n, buf);
    if (got == 0) break;
    for (int64_t j = 0; j < n; ++j) {
      // Only block starts are tested. With 512-byte sectors and 4096-byte blocks, that is every
      // 8th sector (j = 0, 8, 16, ...).
      if ((j * b) % blockSize != 0) continue;
      // This validation writes into the scratch record only.
      if (!ParseContainerSuperblock(&FTmpDriveInfo, buf, j * b)) continue;
      InsertCopy(copies, static_cast<int64_t>(ReadIntFromBuffer(buf, j * b + 16, 8, 1)),
                 firstSector + kAreaChunkSectors * i + j);
    }
  }
}

// Walks a descriptor area kept as a B-tree. Leaf values name (first block, count) areas, which are
// scanned; an inner node's value is a child block, read with that node's level as the bound.
void TAPFS::ScanCheckpointTree(PDriveInfo drive, uint32_t blockSize, int64_t block, int levelLimit,
                               TChpDataAreas& copies) {
  const int32_t b = drive->BytesPerSector;
  TByteDynArray buf;
  if (b <= 0 || block < 0 || !SafeSetLength(buf, blockSize)) return;
  std::fill(buf.begin(), buf.end(), 0);
  if (ReadSectors(drive, drive->FirstSector + block * blockSize / b, blockSize / b, buf) == 0) return;
  apfs::TreeInfo info;
  apfs::Node node;
  if (!apfs::ReadNode(buf.data(), buf.size(), levelLimit, info, node)) return;
  // Past kMaxAreaTreeEntries entries the rest of the node is ignored.
  for (size_t i = 0; i < node.Entries.size() && i < kMaxAreaTreeEntries; ++i) {
    PumpEvents();
    const apfs::TOCEntry& e = node.Entries[i];
    const int64_t at = node.ValueAt(e);
    if (node.Info.Level == 0) {
      // A leaf value is two 8-byte fields: the area's first block and its block count.
      const int64_t first = static_cast<int64_t>(ReadIntFromBuffer(buf, at, 8, 1));
      const int64_t count = static_cast<int64_t>(ReadIntFromBuffer(buf, at + 8, 8, 1));
      ScanCheckpointArea(drive, blockSize, first, count, copies);
    } else {
      ScanCheckpointTree(drive, blockSize, static_cast<int64_t>(ReadIntFromBuffer(buf, at, 8, 1)), node.Info.Level,
                         copies);
    }
  }
}

// Gathers block 0's superblock plus every valid copy in the checkpoint descriptor area, newest ID
// first, and sets blockSize. The list is empty if block 0 does not hold a valid container
// superblock or anything throws.
TAPFS::TChpDataAreas TAPFS::CollectSuperblockCopies(PDriveInfo drive, uint32_t& blockSize) {
  TChpDataAreas copies;
  blockSize = 0;
  try {
    EnsureSectorSize(drive);
    const int32_t b = drive->BytesPerSector;
    if (b <= 0) return copies;
    // Block 0 is read whole as far as the superblock's fields reach.
    const int64_t count = (apfs::kContainerSuperblockSize + b - 1) / b;
    TByteDynArray buf;
    if (!SafeSetLength(buf, count * b)) return copies;
    std::fill(buf.begin(), buf.end(), 0);
    if (ReadSectors(drive, drive->FirstSector, count, buf) == 0) return copies;
    if (!ParseContainerSuperblock(&FTmpDriveInfo, buf, 0)) return copies;
    apfs::ContainerSuperblock sb;
    // Read again to reach the descriptor fields; the validating parse above wrote only to the
    // scratch record.
    apfs::ReadContainerSuperblock(buf.data(), buf.size(), 0, sb);
    if (!apfs::IsValidBlockSize(sb.BlockSize, b)) return copies;
    blockSize = sb.BlockSize;
    InsertCopy(copies, sb.Header.TransactionID, 0);
    // These two fields bound and budget the area scans that follow.
    FAreaBlockCount = sb.BlockCount;
    FAreaChunksLeft = kMaxAreaChunks;
    // With the descriptor base out of range, only block 0's copy is returned.
    if (sb.DescriptorBase <= 0 || sb.DescriptorBase >= sb.BlockCount) return copies;
    if (!sb.DescriptorIsTree) {
      ScanCheckpointArea(drive, blockSize, sb.DescriptorBase, sb.DescriptorBlocks, copies);
    } else {
      ScanCheckpointTree(drive, blockSize, sb.DescriptorBase, 1, copies);
    }
  } catch (...) {
  }
  return copies;
}

// Loads the container fully. Copies are tried newest first on a working copy of the drive; the
// newest copy with volumes wins, or else the first copy that parses.
bool TAPFS::GetDriveInfo(PDriveInfo drive) {
  if (drive == nullptr) return false;
  try {
    // File numbers are rebuilt from here on, so the extents cached under a number may be another file's.
    FLastDataExtents = TLastDataExtents();
    // A broken container keeps its single volume; only the object-id numbering is cleared, since
    // listing rebuilds it.
    if (drive->APFSInfo.IsContainerBroken) {
      for (TAPFSVolume& v : drive->APFSInfo.Volumes) v.IDs.clear();
      return true;
    }
    uint32_t blockSize = 0;
    const TChpDataAreas copies = CollectSuperblockCopies(drive, blockSize);
    const int32_t b = drive->BytesPerSector;
    if (b <= 0) return false;
    if (copies.empty()) {
      // No container superblock anywhere: a volume superblock at the start still makes a (broken) container.
      const int64_t count = (apfs::kVolumeSuperblockSize + b - 1) / b;
      TByteDynArray buf;
      if (!SafeSetLength(buf, count * b)) return false;
      std::fill(buf.begin(), buf.end(), 0);
      if (ReadSectors(drive, drive->FirstSector, count, buf) == 0) return false;
      TAPFSVolume volume;
      if (!ParseVolumeSuperblock(buf, 0, 0, volume)) return false;
      return GetDriveInfo(drive, buf, 0);
    }
    // Failed attempts change only this copy. The drive takes its fields only when a copy is
    // accepted.
    TDriveInfo work = *drive;
    TByteDynArray window;
    if (!SafeSetLength(window, kAreaChunkSectors * b)) return false;
    const int64_t blockSectors = blockSize / b;
    int64_t windowStart = copies.front().SectorNumber;
    // Reads a 256-sector window starting at a copy's sector, so copies close together share one
    // read.
    auto fill = [&](int64_t start) {
      windowStart = start;
      std::fill(window.begin(), window.end(), 0);
      return ReadSectors(drive, drive->FirstSector + start, kAreaChunkSectors, window) != 0;
    };
    bool haveWindow = fill(windowStart);
    bool result = false;
    for (const TChpDataArea& copy : copies) {
      // Refills when the copy's whole block would not fit. With the window at 1000 and 8 sectors
      // per block, a copy at 1248 fits (1000 + 256 − 8) and one at 1249 refills.
      if (!haveWindow || copy.SectorNumber < windowStart ||
          copy.SectorNumber > windowStart + kAreaChunkSectors - blockSectors)
        haveWindow = fill(copy.SectorNumber);
      if (!haveWindow) continue;
      // work is not the scratch record, so this parse also loads the copy's volumes.
      if (!GetDriveInfo(&work, window, (copy.SectorNumber - windowStart) * b)) continue;
      const bool hasVolumes = !work.APFSInfo.Volumes.empty();
      // The first copy that parses is kept as a fallback. A later copy replaces it only if it has
      // volumes, and the first one with volumes ends the loop.
      if (!result || hasVolumes) {
        drive->APFSInfo = work.APFSInfo;
        drive->SectorsCount = work.SectorsCount;
        drive->DefaultSectorsCount = work.DefaultSectorsCount;
        drive->BytesPerSector = work.BytesPerSector;
        drive->DefaultBytesPerSector = work.DefaultBytesPerSector;
        drive->aFreeSize = work.aFreeSize;
      }
      result = true;
      if (hasVolumes) break;
    }
    return result;
  } catch (...) {
    return false;
  }
}

// No volumes gives one language-table text, a single named volume gives its name, and anything
// else gives the count text filled with the number of volumes.
std::string TAPFS::GetContainerCaption(const TDriveInfo* drive) {
  try {
    if (drive == nullptr) return {};
    const std::vector<TAPFSVolume>& volumes = drive->APFSInfo.Volumes;
    if (volumes.empty()) return EngineText("e_Drives", 41);
    if (volumes.size() == 1 && !volumes.front().VolumeName.empty()) return volumes.front().VolumeName;
    return FormatCount(EngineText("e_Drives", 42), static_cast<int64_t>(volumes.size()));
  } catch (...) {
    return {};
  }
}

// ---- Object maps and trees --------------------------------------------------------------------------------

bool TAPFS::IsBlockAnalysed(int64_t block, bool add) {
  // With no set on the stack nothing is recorded and every block reads as new; TOwnVisitedSet
  // exists to avoid that. With add false the block is only tested.
  if (FAnalysedBlocks.empty()) return false;
  std::unordered_set<int64_t>& set = FAnalysedBlocks.back();
  if (set.count(block) != 0) return true;
  if (add) set.insert(block);
  return false;
}

// Reads one whole container block. It is zero-filled first, and the result is true only when
// ReadSectors reports exactly blockSize. Invalid block sizes and blocks outside the container are
// refused without a read.
bool TAPFS::ReadBlock(PDriveInfo drive, int64_t block, TByteDynArray& buf) {
  const int32_t b = SectorSize(drive);
  const uint32_t blockSize = drive->APFSInfo.BlockSize;
  if (b <= 0 || !apfs::IsValidBlockSize(blockSize, b)) return false;
  if (block < 0 || block >= drive->APFSInfo.TotalBlockCount) return false;
  if (!SafeSetLength(buf, blockSize)) return false;
  std::fill(buf.begin(), buf.end(), 0);
  ++NodeReads;
  return ReadSectors(drive, drive->FirstSector + BlockToSector(drive, block), blockSize / b, buf) ==
         blockSize;
}

// Depth-first over the object-map tree. Inner entries lead to child blocks, and leaf entries
// become map elements. The visited check stops a damaged tree from looping, and info is shared by
// the whole recursion.
void TAPFS::ReadMapNode(PDriveInfo drive, int64_t block, int levelLimit, apfs::TreeInfo& info, TMap& map) {
  try {
    if (IsBlockAnalysed(block, true)) return;
    TByteDynArray buf;
    if (!ReadBlock(drive, block, buf)) return;
    apfs::Node node;
    if (!apfs::ReadNode(buf.data(), buf.size(), levelLimit, info, node)) return;
    for (const apfs::TOCEntry& e : node.Entries) {
      PumpEvents();
      if (node.Info.Level > 0) {
        int64_t child = 0;
        if (apfs::ReadChildPointer(buf.data(), buf.size(), node, e, child))
          ReadMapNode(drive, child, node.Info.Level, info, map);
      } else {
        TMapElement element;
        if (apfs::ReadMapElement(buf.data(), buf.size(), node, e, element)) map.push_back(element);
      }
    }
  } catch (...) {
  }
}

// Only the first sector of the object-map block is read, enough for its header and the 8-byte
// field at offset 48 that is used as the tree's root block. The result is sorted by (object id,
// transaction id), so GetObjectVersions can use equal_range and a volume's versions come out
// oldest first.
TAPFS::TMap TAPFS::ReadObjectMap(PDriveInfo drive, int64_t block) {
  TMap map;
  try {
    if (drive == nullptr || block <= 0 || block >= drive->APFSInfo.TotalBlockCount) return map;
    const int32_t b = SectorSize(drive);
    if (b <= 0) return map;
    TByteDynArray buf;
    if (!SafeSetLength(buf, b)) return map;
    std::fill(buf.begin(), buf.end(), 0);
    if (ReadSectors(drive, drive->FirstSector + BlockToSector(drive, block), 1, buf) == 0) return map;
    apfs::ObjectHeader header;
    if (!apfs::ReadObjectHeader(buf.data(), buf.size(), 0, header) || header.Type != apfs::kTypeObjectMap)
      return map;
    const int64_t tree = static_cast<int64_t>(ReadIntFromBuffer(buf, 48, 8, 1));
    if (tree < 0 || tree >= drive->APFSInfo.TotalBlockCount) return map;
    apfs::TreeInfo info;
    TOwnVisitedSet own(FAnalysedBlocks);
    ReadMapNode(drive, tree, kObjectMapLevelLimit, info, map);
    // Versions are found by binary search; a damaged tree may yield its entries out of order.
    std::stable_sort(map.begin(), map.end(), [](const TMapElement& a, const TMapElement& b) {
      return a.ObjectID != b.ObjectID ? a.ObjectID < b.ObjectID : a.TransactionID < b.TransactionID;
    });
  } catch (...) {
  }
  return map;
}

// The map must be sorted by ObjectID, as ReadObjectMap leaves it. The comparator serves
// equal_range's two argument orders. For map entries (5, t1), (7, t2), (7, t4), id 7 yields [(7,
// t2), (7, t4)], and back() is t4.
TAPFS::TMap TAPFS::GetObjectVersions(int64_t id, const TMap& map) {
  auto range = std::equal_range(map.begin(), map.end(), id, [](const auto& a, const auto& b) {
    if constexpr (std::is_same_v<std::decay_t<decltype(a)>, int64_t>)
      return a < b.ObjectID;
    else
      return a.ObjectID < b;
  });
  return TMap(range.first, range.second);
}

// Depth-first over a file-system tree; leaf nodes go to the visitor. In a physical tree, child
// pointers are block addresses. Otherwise they are object ids resolved through map, and every
// version is walked newest first, with older versions flagged deleted.
void TAPFS::WalkTreeNode(PDriveInfo drive, const TMap& map, int64_t block, bool rootOnly, int levelLimit,
                         bool deleted, bool progress, apfs::TreeInfo& info, const TLeafVisitor& leaf) {
  try {
    TOwnVisitedSet own(FAnalysedBlocks);
    // A block reached through two versions is parsed only once, on the first path, which is the
    // newest and so carries that path's deleted flag.
    if (IsBlockAnalysed(block, true)) return;
    TByteDynArray buf;
    if (!ReadBlock(drive, block, buf)) return;
    PumpEvents();
    if (!CanAnalyse) return;
    apfs::Node node;
    if (!apfs::ReadNode(buf.data(), buf.size(), levelLimit, info, node)) return;
    if (node.Info.Level == 0) {
      if (leaf) leaf(TLeaf{buf, block, node, rootOnly, deleted, progress});
      return;
    }
    const bool physical = info.Flags.Has(apfs::TTreeFlag::Physical);
    for (const apfs::TOCEntry& e : node.Entries) {
      PumpEvents();
      if (!CanAnalyse) return;
      int64_t child = 0;
      if (!apfs::ReadChildPointer(buf.data(), buf.size(), node, e, child)) continue;
      if (physical) {
        WalkTreeNode(drive, map, child, rootOnly, node.Info.Level, deleted, progress, info, leaf);
        continue;
      }
      const TMap versions = GetObjectVersions(child, map);
      // Runs i from the last version down to 0. With 3 versions, index 2 is walked as current and
      // indexes 1 and 0 as deleted.
      for (size_t i = versions.size(); i-- > 0;) {
        const bool older = i + 1 != versions.size();
        WalkTreeNode(drive, map, versions[i].Address, rootOnly, node.Info.Level, deleted || older, progress, info,
                     leaf);
      }
    }
  } catch (...) {
  }
}

// ---- File-system records ----------------------------------------------------------------------------------

TAPFS::TFileType TAPFS::FileTypeFromMode(uint16_t mode) {
  // Only the top four bits of the mode count: 0x41ED gives 0x4000, a directory.
  switch (mode & 0xF000) {
    case 0x1000: return TFileType::ftFIFO;
    case 0x2000: return TFileType::ftCharacterDevice;
    case 0x4000: return TFileType::ftDirectory;
    case 0x6000: return TFileType::ftBlockDevice;
    case 0x8000: return TFileType::ftRegularFile;
    case 0xA000: return TFileType::ftSymbolicLink;
    case 0xC000: return TFileType::ftSocket;
    case 0xE000: return TFileType::ftWhiteout;
    default: return TFileType::ftUnknown;
  }
}

// Directory-record flags hold the type in their low four bits. Shifted up, 4 becomes 0x4000
// (directory) and 8 becomes 0x8000 (regular file).
TAPFS::TFileType TAPFS::FileTypeFromFlags(uint16_t flags) { return FileTypeFromMode(static_cast<uint16_t>((flags & 0xF) << 12)); }

// The list stays sorted by ID for the binary searches in ApplyDirEntries.
void TAPFS::AddDirEntry(const TDirEntry& entry, TDirEntries& list) {
  auto it = std::lower_bound(list.begin(), list.end(), entry.ID,
                             [](const TDirEntry& a, int64_t id) { return a.ID < id; });
  if (it != list.end() && it->ID == entry.ID) return;  // the first met keeps the id
  list.insert(it, entry);
}

// Blocks here are leaf-node addresses, not data blocks. Leaves of one id are merged without
// duplicates, and the list stays sorted by ID.
void TAPFS::AddFileExtent(const TFileExtent& entry, TFileExtents& list) {
  auto it = std::lower_bound(list.begin(), list.end(), entry.ID,
                             [](const TFileExtent& a, int64_t id) { return a.ID < id; });
  if (it == list.end() || it->ID != entry.ID) {
    list.insert(it, entry);
    return;
  }
  for (int64_t b : entry.Blocks)
    if (std::find(it->Blocks.begin(), it->Blocks.end(), b) == it->Blocks.end()) it->Blocks.push_back(b);
}

// Turns one leaf's records into three lists. Inodes of folders and regular files become files;
// file-extent keys remember this leaf's address under their object id; directory records give
// names and dates by file id. Progress from this phase fills up to 0.6 of the bar.
void TAPFS::ParseLeafRecords(int64_t address, bool rootOnly, const TByteDynArray& buf, const apfs::Node& node,
                             bool deleted, bool progress, TLists& lists) {
  try {
    for (const apfs::TOCEntry& e : node.Entries) {
      apfs::RecordKey key;
      if (!apfs::ReadRecordKey(buf.data(), buf.size(), node, e, key) || key.ObjectID == 0) continue;
      if (key.Type == apfs::kRecordInode) {
        apfs::InodeRecord inode;
        apfs::ReadInodeRecord(buf.data(), buf.size(), node, e, inode);
        const TFileType type = FileTypeFromMode(inode.Mode);
        // With rootOnly set, an inode must have the root as its parent, and a directory record's
        // key must be the root's.
        if ((type == TFileType::ftDirectory || type == TFileType::ftRegularFile) &&
            (!rootOnly || inode.ParentID == apfs::kRootDirectoryID)) {
          TFile f;
          f.ParentCluster = inode.ParentID;
          // The drive number is left at −1 here; AddVolumeFiles or ScanVolumeLeaves set it later.
          TFiles::ClearInfo(f.FileInfo, -1);
          f.FileInfo.blnFolder = type == TFileType::ftDirectory;
          // FirstCluster holds the object id until RenumberFiles maps it to a listing number.
          f.FileInfo.FirstCluster = key.ObjectID;
          f.FileInfo.blnDeleted = deleted;
          f.FileInfo.TimeStamp.dtCreated = apfs::NanosecondsToDateTime(inode.Created);
          f.FileInfo.TimeStamp.dtModified = apfs::NanosecondsToDateTime(inode.Modified);
          f.FileInfo.TimeStamp.dtAccessed = apfs::NanosecondsToDateTime(inode.Accessed);
          f.FileInfo.aSize = inode.Size;
          f.FileInfo.strName = inode.Name;
          // Counts inodes against FAnalyseTotal for the progress bar.
          ++FAnalyseCurrent;
          lists.Files.push_back(std::move(f));
        }
      } else if (key.Type == apfs::kRecordFileExtent) {
        AddFileExtent(TFileExtent{false, key.ObjectID, {address}}, lists.Extents);
      } else if (key.Type == apfs::kRecordDirectory && (!rootOnly || key.ObjectID == apfs::kRootDirectoryID)) {
        apfs::DirectoryRecord dir;
        if (apfs::ReadDirectoryRecord(buf.data(), buf.size(), node, e, dir)) {
          const TFileType type = FileTypeFromFlags(dir.Flags);
          // "-dead" names are the private directory's entries of files the system is still removing.
          if ((type == TFileType::ftDirectory || type == TFileType::ftRegularFile) && !dir.Name.empty() &&
              dir.Name.find("-dead") == std::string::npos)
            AddDirEntry(TDirEntry{false, dir.FileID, dir.ParentID, type, apfs::NanosecondsToDateTime(dir.Added),
                                  dir.Name},
                        lists.DirEntries);
        }
      }
      PumpEvents();
      if (!CanAnalyse) return;
    }
    // Progress is current / total, capped at 1 and scaled by 0.6: 300 of 1000 gives 0.18. The leaf
    // scan fills 0.6 to 1.0.
    if (progress && FAnalyseTotal > 0 && OnAnalyseProgressChanged)
      AnalyseProgressChanged(std::min(static_cast<double>(FAnalyseCurrent) / static_cast<double>(FAnalyseTotal), 1.0) *
                             0.6);
  } catch (...) {
  }
}

// ---- Listing assembly -------------------------------------------------------------------------------------

int64_t TAPFS::GetNewID(PDriveInfo drive, size_t volume, int64_t id, bool add) {
  // Maps a volume's object id to a listing number. A new number is the count of ids across all
  // volumes at that moment, so numbers do not clash between volumes: with 5 ids in volume 0 and 3
  // in volume 1, the next is 8. Returns −1 for a bad volume, or for an unknown id when add is
  // false.
  std::vector<TAPFSVolume>& volumes = drive->APFSInfo.Volumes;
  if (volume >= volumes.size()) return -1;
  std::vector<TAPFSID>& ids = volumes[volume].IDs;
  auto it = std::lower_bound(ids.begin(), ids.end(), id, [](const TAPFSID& a, int64_t v) { return a.ObjectID < v; });
  if (it != ids.end() && it->ObjectID == id) return it->NewID;
  if (!add) return -1;
  int64_t count = 0;
  for (const TAPFSVolume& v : volumes) count += static_cast<int64_t>(v.IDs.size());
  ids.insert(it, TAPFSID{id, count});
  return count;
}

// Fills a missing name or creation date from the directory entry with the same id. The entry is
// then marked Deleted, meaning used, so AddOrphanDirEntries skips it.
void TAPFS::ApplyDirEntries(TFileArray& files, TDirEntries& entries) {
  try {
    for (TFile& f : files) {
      auto it = std::lower_bound(entries.begin(), entries.end(), f.FileInfo.FirstCluster,
                                 [](const TDirEntry& a, int64_t id) { return a.ID < id; });
      if (it != entries.end() && it->ID == f.FileInfo.FirstCluster) {
        if (f.FileInfo.strName.empty()) f.FileInfo.strName = it->Name;
        if (f.FileInfo.TimeStamp.dtCreated == 0) f.FileInfo.TimeStamp.dtCreated = it->dtAdded;
        it->Deleted = true;
      }
      PumpEvents();
      if (!CanAnalyse) return;
    }
  } catch (...) {
  }
}

// Gives each file the leaf addresses recorded for its id. With onlyWhenNone set, a file that
// already has addresses keeps them unchanged.
void TAPFS::ApplyFileExtents(TFileArray& files, TFileExtents& extents, bool onlyWhenNone) {
  try {
    for (TFile& f : files) {
      auto it = std::lower_bound(extents.begin(), extents.end(), f.FileInfo.FirstCluster,
                                 [](const TFileExtent& a, int64_t id) { return a.ID < id; });
      if (it != extents.end() && it->ID == f.FileInfo.FirstCluster) {
        if (!it->Blocks.empty() && (!onlyWhenNone || f.FileInfo.FirstClusters.empty()))
          for (int64_t b : it->Blocks)
            if (std::find(f.FileInfo.FirstClusters.begin(), f.FileInfo.FirstClusters.end(), b) ==
                f.FileInfo.FirstClusters.end())
              f.FileInfo.FirstClusters.push_back(b);
        // One extent entry serves the first record of its id only.
        it->Deleted = true;
        it->Blocks.clear();
      }
      PumpEvents();
      if (!CanAnalyse) return;
    }
  } catch (...) {
  }
}

// Only live folders qualify: the engine's recycle-bin test against the root, or one of three fixed
// names.
bool TAPFS::IsTrashFolder(const TFile& file) {
  if (file.FileInfo.blnDeleted || !file.FileInfo.blnFolder) return false;
  if (TFiles::IsRecycleBin(file, apfs::kRootDirectoryID)) return true;
  const std::string_view n = file.FileInfo.strName;
  return n == ".Trash" || n == ".Trashes" || n == "$RECYCLE.BIN";
}

namespace {
// Looks the drive up by address. A copy of a drive record, not an element of Drives.List, gives
// −1.
int DriveNumberOf(const TDriveInfo* drive) {
  for (size_t i = 0; i < Drives.List.size(); ++i)
    if (&Drives.List[i] == drive) return static_cast<int>(i);
  return -1;
}
}  // namespace

// Drops blank names. Drops the root record after lending its dates to the volume folder. Hangs the
// private directory under the root. Maps every other file's and parent's object id to listing
// numbers. An erase leaves i in place so the next file is not skipped.
void TAPFS::RenumberFiles(PDriveInfo drive, size_t volume, TFileArray& files) {
  try {
    const int driveNumber = DriveNumberOf(drive);
    size_t i = 0;
    while (i < files.size()) {
      TFile& f = files[i];
      if (IsBlank(f.FileInfo.strName)) {
        files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
      } else if (f.FileInfo.FirstCluster == apfs::kRootDirectoryID) {
        // The root directory is shown as the volume's folder: it lends that folder its dates.
        const int64_t root = GetNewID(drive, volume, apfs::kRootDirectoryID, true);
        // Only a drive in Drives.List has linked parent lists to search.
        if (driveNumber >= 0)
          for (int64_t n : drivelink::GetParentClusters(driveNumber, fcRootDir)) {
            if (Files.IsWrongNumber(static_cast<int>(n))) continue;
            TFileInfo& folder = Files.List[static_cast<size_t>(n)].FileInfo;
            // The volume folder is the root-level entry whose number is this volume's root number.
            if (folder.FirstCluster != root) continue;
            folder.TimeStamp = f.FileInfo.TimeStamp;
            break;
          }
        files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
      } else if (f.FileInfo.FirstCluster == apfs::kPrivateDirectoryID) {
        f.FileInfo.FirstCluster = GetNewID(drive, volume, apfs::kPrivateDirectoryID, true);
        f.ParentCluster = GetNewID(drive, volume, apfs::kRootDirectoryID, true);
        ++i;
      } else {
        if (IsTrashFolder(f)) f.FileInfo.IconIndex = EngineIcons.RecycleBin;
        f.FileInfo.FirstCluster = GetNewID(drive, volume, f.FileInfo.FirstCluster, true);
        f.ParentCluster = GetNewID(drive, volume, f.ParentCluster, true);
        ++i;
      }
      PumpEvents();
      if (!CanAnalyse) return;
    }
  } catch (...) {
  }
}

// Callers check that volume is in range. An unnamed volume gets the language-table text filled
// with its index, so volume 2 gives the text with 2.
std::string TAPFS::VolumeFolderName(const TDriveInfo* drive, size_t volume) const {
  const std::string& name = drive->APFSInfo.Volumes[volume].VolumeName;
  if (!name.empty()) return name;
  return FormatCount(EngineText("e_Drives", 21), static_cast<int64_t>(volume));
}

// Adds the volume's folder at the drive's root, sized at block size × allocated blocks: 4096 ×
// 250,000 = 1,024,000,000 bytes.
void TAPFS::AddVolumeFolder(int driveNumber, size_t volume, bool deleted) {
  try {
    if (Drives.IsWrongNumber(driveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
    if (volume >= drive->APFSInfo.Volumes.size()) return;
    TFileInfo f;
    TFiles::ClearInfo(f, driveNumber);
    f.blnFolder = true;
    f.blnDeleted = deleted;
    f.FirstCluster = GetNewID(drive, volume, apfs::kRootDirectoryID, true);
    f.aSize = static_cast<int64_t>(drive->APFSInfo.BlockSize) * drive->APFSInfo.Volumes[volume].AllocBlockCount;
    f.DefaultSize = f.aSize;
    f.IconIndex = EngineIcons.DiskNormal;
    f.strName = VolumeFolderName(drive, volume);
    Files.Add(f, fcRootDir, true);
  } catch (...) {
  }
}

// Merges names and extents, renumbers, then adds live files before deleted ones. A deleted record
// is added only if an entry for it is not already there, so a current file wins over its older
// versions.
void TAPFS::AddVolumeFiles(int driveNumber, size_t volume, TLists& lists) {
  try {
    if (Drives.IsWrongNumber(driveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
    ApplyDirEntries(lists.Files, lists.DirEntries);
    ApplyFileExtents(lists.Files, lists.Extents, true);
    RenumberFiles(drive, volume, lists.Files);
    PumpEvents();
    if (!CanAnalyse) return;
    for (TFile& f : lists.Files) {
      if (f.FileInfo.blnDeleted) continue;
      f.FileInfo.aDriveNumber = driveNumber;
      Files.Add(f.FileInfo, f.ParentCluster, true);
    }
    for (TFile& f : lists.Files) {
      if (!f.FileInfo.blnDeleted) continue;
      f.FileInfo.aDriveNumber = driveNumber;
      if (!Files.IsAdded(f.FileInfo, f.ParentCluster)) Files.Add(f.FileInfo, f.ParentCluster, true);
    }
  } catch (...) {
  }
}

// ---- Analysis and listing ---------------------------------------------------------------------------------

void TAPFS::DoBeforeAnalyse(PDriveInfo) {
  // Resets the progress counters and drops every visited set, so each run starts with an empty
  // stack.
  FAnalyseTotal = 0;
  FAnalyseCurrent = 0;
  FAnalysedBlocks.clear();
}

void TAPFS::DoAfterAnalyse(PDriveInfo) {
  FAnalyseTotal = 0;
  FAnalyseCurrent = 0;
  FAnalysedBlocks.clear();
}

// Adds the volume folder, then pushes one visited set that stays on the stack after return. With
// volumes analysed in order, set i belongs to volume i, which ScanVolumeLeaves relies on.
// Object-map and tree blocks both go into that set, since the inner walks do not own a set.
void TAPFS::AnalyseVolume(int driveNumber, size_t volume, bool allDeleted, bool progress) {
  try {
    if (Drives.IsWrongNumber(driveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
    if (volume >= drive->APFSInfo.Volumes.size()) return;
    AddVolumeFolder(driveNumber, volume, allDeleted);
    PushVisitedSet();
    const TAPFSVolume v = drive->APFSInfo.Volumes[volume];
    const TMap map = ReadObjectMap(drive, v.MapID);
    const TMap roots = GetObjectVersions(v.RootID, map);
    if (roots.empty()) return;
    TLists lists;
    apfs::TreeInfo info;
    // Roots are walked newest first, and every older root's tree is flagged deleted. The shared
    // set keeps blocks of the current tree from being parsed again under an older root.
    for (size_t i = roots.size(); i-- > 0;) {
      const bool deleted = allDeleted || i + 1 != roots.size();
      WalkTreeNode(drive, map, roots[i].Address, false, kObjectMapLevelLimit, deleted, progress, info,
                   [&](const TLeaf& leaf) {
                     ParseLeafRecords(leaf.Address, leaf.RootOnly, leaf.Block, leaf.Node, leaf.Deleted, leaf.Progress,
                                      lists);
                   });
      PumpEvents();
      if (!CanAnalyse) return;
    }
    AddVolumeFiles(driveNumber, volume, lists);
  } catch (...) {
  }
}

// Checks whether an entry already lists this file. For each volume that already numbers both ids,
// it looks for a listed entry with that number under that parent and name. It uses the (parent,
// name) index when it is built for this drive, and the drive's parent lists otherwise. volume is
// set only on a match.
bool TAPFS::IsFileListed(int driveNumber, int64_t parentID, int64_t fileID, const std::string& name, size_t& volume) {
  if (Drives.IsWrongNumber(driveNumber)) return false;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  for (size_t v = 0; v < drive->APFSInfo.Volumes.size(); ++v) {
    const int64_t file = GetNewID(drive, v, fileID, false);
    const int64_t parent = GetNewID(drive, v, parentID, false);
    if (file >= 0 && parent >= 0) {
      if (FListedDrive == driveNumber) {
        if (const std::vector<int>* candidates = ListedCandidates(parent, name))
          for (int n : *candidates) {
            if (Files.IsWrongNumber(n)) continue;
            const TFile& e = Files.List[static_cast<size_t>(n)];
            if (e.FileInfo.FirstCluster == file) {
              volume = v;
              return true;
            }
          }
      } else {
        for (int64_t n : drivelink::GetParentClusters(driveNumber, parent)) {
          if (Files.IsWrongNumber(static_cast<int>(n))) continue;
          const TFileInfo& e = Files.List[static_cast<size_t>(n)].FileInfo;
          if (e.FirstCluster == file && e.strName == name) {
            volume = v;
            return true;
          }
        }
      }
    }
    PumpEvents();
    if (!CanAnalyse) return false;
  }
  return false;
}

// The index holds positions in Files.List, so it is valid only until the list changes other than
// by appending; AddFileOnce rebuilds it then.
void TAPFS::IndexListedFiles(int driveNumber) {
  FListed.clear();
  FListedDrive = driveNumber;
  for (size_t n = 0; n < Files.List.size(); ++n) {
    const TFile& f = Files.List[n];
    if (f.FileInfo.aDriveNumber == driveNumber)
      FListed[{f.ParentCluster, f.FileInfo.strName}].push_back(static_cast<int>(n));
  }
}

void TAPFS::ClearListedIndex() {
  FListed.clear();
  FListedDrive = -1;
}

const std::vector<int>* TAPFS::ListedCandidates(int64_t parent, const std::string& name) const {
  auto it = FListed.find({parent, name});
  return it == FListed.end() ? nullptr : &it->second;
}

// Skips a file when an entry under the same parent and name has the same folder flag and either
// the same number or the same known data start sector. Without an index for this drive, it falls
// back to Files.IsAdded.
void TAPFS::AddFileOnce(const TFileInfo& info, int64_t parentCluster) {
  if (FListedDrive < 0 || FListedDrive != info.aDriveNumber) {
    if (!Files.IsAdded(info, parentCluster)) Files.Add(info, parentCluster, true);
    return;
  }
  // operator[] creates an empty candidate list for a new key, and the push_back below fills it.
  std::vector<int>& candidates = FListed[{parentCluster, info.strName}];
  for (int n : candidates) {
    if (Files.IsWrongNumber(n)) continue;
    const TFileInfo& e = Files.List[static_cast<size_t>(n)].FileInfo;
    const bool sameCluster = e.FirstCluster == info.FirstCluster ||
                             (info.DataStartingSector >= 0 && e.DataStartingSector == info.DataStartingSector);
    if (sameCluster && e.blnFolder == info.blnFolder) return;
  }
  const size_t before = Files.List.size();
  const int number = Files.Add(info, parentCluster, true);
  // Only an entry appended as given is indexed; anything else the list did (a refusal, a filter that
  // changed the list) rebuilds the index so it never points at a wrong entry.
  if (number >= 0 && static_cast<size_t>(number) == before && Files.List.size() == before + 1)
    candidates.push_back(number);
  else if (Files.List.size() != before)
    IndexListedFiles(FListedDrive);
}

// Lists directory entries that no inode used (and that are not already listed, blank, the root or
// the private directory) as deleted files with only a name, a type and a date. f is reused, so its
// other fields stay cleared.
void TAPFS::AddOrphanDirEntries(int driveNumber, size_t volume, TDirEntries& entries) {
  try {
    if (Drives.IsWrongNumber(driveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
    TFile f;
    TFiles::ClearInfo(f.FileInfo, driveNumber);
    f.FileInfo.blnDeleted = true;
    for (const TDirEntry& e : entries) {
      if (e.Deleted || IsBlank(e.Name) || e.ID == apfs::kRootDirectoryID || e.ID == apfs::kPrivateDirectoryID)
        continue;
      size_t listedIn = 0;
      if (IsFileListed(driveNumber, e.ParentID, e.ID, e.Name, listedIn)) continue;
      f.ParentCluster = GetNewID(drive, volume, e.ParentID, true);
      f.FileInfo.FirstCluster = GetNewID(drive, volume, e.ID, true);
      f.FileInfo.blnFolder = e.FileType == TFileType::ftDirectory;
      f.FileInfo.strName = e.Name;
      f.FileInfo.TimeStamp.dtCreated = e.dtAdded;
      AddFileOnce(f.FileInfo, f.ParentCluster);
      PumpEvents();
      if (!CanAnalyse) return;
    }
  } catch (...) {
  }
}

// Reads kLeafScanBlocks blocks starting 2048 before the lowest block this volume's walks visited.
// Every unvisited file-system tree leaf found there is parsed, and its files that are not already
// listed are added as deleted. The scan runs only for a volume that has a non-empty visited set.
void TAPFS::ScanVolumeLeaves(int driveNumber, size_t volume) {
  try {
    if (Drives.IsWrongNumber(driveNumber) || volume >= FAnalysedBlocks.size() || FAnalysedBlocks[volume].empty())
      return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
    const int32_t b = SectorSize(drive);
    const int64_t blockSize = drive->APFSInfo.BlockSize;
    if (b <= 0 || blockSize <= 0) return;
    const size_t volumeCount = drive->APFSInfo.Volumes.size();
    TLists lists;
    int64_t misses = 0;
    size_t target = volume;
    const int64_t lowest = *std::min_element(FAnalysedBlocks[volume].begin(), FAnalysedBlocks[volume].end());
    const int64_t start = std::max<int64_t>(0, lowest - kLeafScanBefore);
    // 512-byte sectors × 256 / 4096-byte blocks gives 32 blocks per chunk, and 131,072 / 32 gives
    // 4096 chunks.
    const int64_t perChunk = std::max<int64_t>(1, int64_t{b} * kAreaChunkSectors / blockSize);
    const int64_t chunks = std::max<int64_t>(1, kLeafScanBlocks / perChunk);
    TByteDynArray chunk;
    if (!SafeSetLength(chunk, perChunk * blockSize)) return;
    // The blocks this volume's own walks read: the last set is the last volume's, so with several volumes
    // the scan of the first would parse its own tree's leaves again.
    std::unordered_set<int64_t>& visited = FAnalysedBlocks[volume];
    IndexListedFiles(driveNumber);
    // Clears the index on every way out, returns and exceptions included.
    struct TIndexGuard {
      TAPFS* Self;
      ~TIndexGuard() { Self->ClearListedIndex(); }
    } indexGuard{this};
    for (int64_t j = 0; j < chunks; ++j) {
      const int64_t first = start + j * perChunk;
      // Nothing past the container's end is read.
      if (first >= drive->APFSInfo.TotalBlockCount) break;
      std::fill(chunk.begin(), chunk.end(), 0);
      // The read's result is not checked; a chunk left zero-filled fails the header test below.
      ReadSectors(drive, drive->FirstSector + BlockToSector(drive, first), perChunk * blockSize / b, chunk);
      for (int64_t k = 0; k < perChunk; ++k) {
        // After 8192 blocks in a row without a usable leaf, only the first block of each chunk is
        // tested. A hit sets the count back to 0.
        if (misses >= kLeafScanMisses && k > 0) break;  // only one block per chunk is tested
        const int64_t block = first + k;
        bool found = false;
        apfs::ObjectHeader header;
        const uint8_t* p = chunk.data() + k * blockSize;
        if (apfs::ReadObjectHeader(p, static_cast<size_t>(blockSize), 0, header) &&
header.Type == apfs::kTypeBtreeNode && header.Subtype == apfs::kSubtypeFileSystemTree && visited.count(block) == 0) {
          const TByteDynArray leaf(p, p + blockSize);
          apfs::TreeInfo info;
          apfs::Node node;
          // A bound of 1 with level 0 required: only leaves are parsed here.
          if (apfs::ReadNode(leaf.data(), leaf.size(), 1, info, node) && node.Info.Level == 0) {
            ParseLeafRecords(block, false, leaf, node, true, false, lists);
            // lists.Files is cleared after each hit, so it is non-empty only when this block gave
            // at least one file.
            found = !lists.Files.empty();
          }
        }
        if (found) {
          misses = 0;
          // Recorded as visited so a later pass over this block does not parse it again.
          visited.insert(block);
          ApplyDirEntries(lists.Files, lists.DirEntries);
          ApplyFileExtents(lists.Files, lists.Extents, false);
          for (size_t i = 0; i < lists.Files.size();) {
            const TFile& f = lists.Files[i];
            size_t listedIn = 0;
            // A file already listed is dropped, and its volume becomes the target for renumbering
            // the rest of this leaf and the leaves after it.
            if (IsFileListed(driveNumber, f.ParentCluster, f.FileInfo.FirstCluster, f.FileInfo.strName, listedIn)) {
              target = listedIn;
              lists.Files.erase(lists.Files.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
              ++i;
            }
          }
          RenumberFiles(drive, target, lists.Files);
          for (TFile& f : lists.Files) {
            f.FileInfo.blnDeleted = true;
            f.FileInfo.aDriveNumber = driveNumber;
            AddFileOnce(f.FileInfo, f.ParentCluster);
          }
          lists.Files.clear();
          // Extents past the cap are dropped. Directory entries past the cap are flushed as
          // orphans first, which bounds both lists over a long scan.
          if (lists.Extents.size() > kLeafScanListCap) lists.Extents.clear();
          if (lists.DirEntries.size() > kLeafScanListCap) {
            AddOrphanDirEntries(driveNumber, volume, lists.DirEntries);
            lists.DirEntries.clear();
          }
        } else if (++misses >= kLeafScanMisses) {
          continue;
        }
        if (OnAnalyseProgressChanged && volumeCount > 0)
          AnalyseProgressChanged(0.6 + 0.4 *
                                           (static_cast<double>(volume) +
                                            (static_cast<double>(j) + static_cast<double>(k) / perChunk) / chunks) /
                                           static_cast<double>(volumeCount));
        PumpEvents();
        if (!CanAnalyse) return;
      }
    }
    // The entries still held at the end are flushed the same way.
    AddOrphanDirEntries(driveNumber, volume, lists.DirEntries);
  } catch (...) {
  }
}

// Marks the drive partial, loads the container, walks every volume, then leaf-scans every volume.
// The drive is marked full only if analysis was not cancelled.
void TAPFS::AnalyseSystem(int driveNumber) {
  try {
    AnalyseProgressChanged(0);
    if (Drives.IsWrongNumber(driveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
    drive->Analysed = TAnalyseInformation::aiPartial;
    if (!GetDriveInfo(drive)) return;
    DoBeforeAnalyse(drive);
    try {
      FAnalyseTotal = 0;
      // Two extra units per volume, beyond its files and folders.
      for (const TAPFSVolume& v : drive->APFSInfo.Volumes) FAnalyseTotal += v.FilesCount + v.FoldersCount + 2;
      const size_t count = drive->APFSInfo.Volumes.size();
      for (size_t i = 0; i < count; ++i) {
        AnalyseVolume(driveNumber, i, false, true);
        PumpEvents();
        if (!CanAnalyse) break;
      }
      // Scanning starts only after every volume is walked, so IsFileListed can find files listed
      // under any volume.
      for (size_t i = 0; i < count && CanAnalyse; ++i) {
        ScanVolumeLeaves(driveNumber, i);
        PumpEvents();
      }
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

// A listing without deleted trees: per volume, its folder and then only the newest root's tree.
// Each file goes into result and, one at a time, to onGotten, which can stop the listing through
// canBreak.
void TAPFS::GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten) {
  if (drive == nullptr) return;
  try {
    if (!GetDriveInfo(drive)) return;
    DoBeforeAnalyse(drive);
    bool canBreak = false;
    try {
      for (size_t i = 0; i < drive->APFSInfo.Volumes.size() && CanAnalyse && !canBreak; ++i) {
        TFile folder;
        TFiles::ClearInfo(folder.FileInfo, -1);
        folder.ParentCluster = fcRootDir;
        folder.FileInfo.blnFolder = true;
        folder.FileInfo.FirstCluster = GetNewID(drive, i, apfs::kRootDirectoryID, true);
        folder.FileInfo.aSize =
            static_cast<int64_t>(drive->APFSInfo.BlockSize) * drive->APFSInfo.Volumes[i].AllocBlockCount;
        folder.FileInfo.DefaultSize = folder.FileInfo.aSize;
        folder.FileInfo.IconIndex = EngineIcons.DiskNormal;
        folder.FileInfo.strName = VolumeFolderName(drive, i);
        result.push_back(folder);
        // One set per volume; DoAfterAnalyse drops them all.
        PushVisitedSet();
        const TAPFSVolume v = drive->APFSInfo.Volumes[i];
        const TMap map = ReadObjectMap(drive, v.MapID);
        const TMap roots = GetObjectVersions(v.RootID, map);
        // The volume's folder stays in the result even when its root cannot be resolved.
        if (roots.empty()) continue;
        TLists lists;
        apfs::TreeInfo info;
        WalkTreeNode(drive, map, roots.back().Address, rootDirOnly, kObjectMapLevelLimit, false, false, info,
                     [&](const TLeaf& leaf) {
                       ParseLeafRecords(leaf.Address, leaf.RootOnly, leaf.Block, leaf.Node, leaf.Deleted,
                                        leaf.Progress, lists);
                     });
        if (!CanAnalyse) break;
        ApplyDirEntries(lists.Files, lists.DirEntries);
        ApplyFileExtents(lists.Files, lists.Extents, true);
        RenumberFiles(drive, i, lists.Files);
        for (const TFile& f : lists.Files) {
          result.push_back(f);
          if (onGotten) onGotten(TFileArray{f}, canBreak);
          PumpEvents();
          if (!CanAnalyse || canBreak) break;
        }
      }
    } catch (...) {
    }
    DoAfterAnalyse(drive);
  } catch (...) {
  }
}

// ---- File data --------------------------------------------------------------------------------------------

bool TAPFS::FindFileObject(const TDriveInfo* drive, int64_t number, size_t& volume, int64_t& objectID) const {
  if (drive == nullptr) return false;
  const std::vector<TAPFSVolume>& volumes = drive->APFSInfo.Volumes;
  for (size_t v = 0; v < volumes.size(); ++v)
    for (const TAPFSID& id : volumes[v].IDs)
      if (id.NewID == number) {
        volume = v;
        objectID = id.ObjectID;
        return true;
      }
  return false;
}

// Expects extents sorted by FileOffset and fills each gap with a Block 0 extent. Extents at offset
// 0 (2 blocks) and 16384, with 4096-byte blocks, get a hole at 8192 of (16384 − 8192 + 4095) /
// 4096 = 2 blocks.
void TAPFS::FillHoles(TExtents& extents, uint32_t blockSize) {
  if (blockSize == 0) return;
  TExtents filled;
  filled.reserve(extents.size() * 2 + 1);
  int64_t expected = 0;
  for (const TExtent& e : extents) {
    if (e.FileOffset > expected) {
      const TExtent hole{expected, 0, (e.FileOffset - expected + blockSize - 1) / blockSize};
      filled.push_back(hole);
      expected = hole.FileOffset + hole.Count * blockSize;
    }
    filled.push_back(e);
    expected = e.FileOffset + e.Count * blockSize;
  }
  extents = std::move(filled);
}

// Builds the file's extent list, sorted by logical address, from the file-extent records of this
// object found in the leaves remembered for the file. Holes are filled in. The result is cached
// for one (drive, file number) pair.
void TAPFS::PrepareFileExtents(PDriveInfo drive, const TFile& file) {
  if (FLastDataExtents.DriveInfo == drive && FLastDataExtents.FileID == file.FileInfo.FirstCluster) return;
  // The key is set before any work, so an early return leaves an empty list cached for this file.
  FLastDataExtents.DriveInfo = drive;
  FLastDataExtents.FileID = file.FileInfo.FirstCluster;
  FLastDataExtents.Extents.clear();
  try {
    size_t volume = 0;
    int64_t objectID = 0;
    if (drive == nullptr || !FindFileObject(drive, file.FileInfo.FirstCluster, volume, objectID)) return;
    const uint32_t blockSize = drive->APFSInfo.BlockSize;
    if (blockSize == 0) return;
    TExtents& list = FLastDataExtents.Extents;
    for (int64_t address : file.FileInfo.FirstClusters) {
      TByteDynArray buf;
      if (!ReadBlock(drive, address, buf)) continue;
      apfs::TreeInfo info;
      apfs::Node node;
      if (!apfs::ReadNode(buf.data(), buf.size(), 1, info, node) || node.Info.Level != 0) continue;
      for (const apfs::TOCEntry& e : node.Entries) {
        apfs::FileExtentRecord r;
        apfs::RecordKey key;
        if (!apfs::ReadRecordKey(buf.data(), buf.size(), node, e, key) || key.ObjectID != objectID ||
            key.Type != apfs::kRecordFileExtent || !apfs::ReadFileExtentRecord(buf.data(), buf.size(), node, e, r))
          continue;
        // A length is rounded up to whole blocks: 5000 bytes with 4096-byte blocks gives 2.
        const TExtent x{r.LogicalAddress, r.PhysicalBlock, (r.Length + blockSize - 1) / blockSize};
        auto it = std::lower_bound(list.begin(), list.end(), x.FileOffset,
                                   [](const TExtent& a, int64_t o) { return a.FileOffset < o; });
        if (it != list.end() && it->FileOffset == x.FileOffset) continue;  // the leaf listed first wins
        list.insert(it, x);
      }
    }
    FillHoles(list, blockSize);
  } catch (...) {
    FLastDataExtents.Extents.clear();
  }
}

namespace {
// Container block of block `index` of the file: 0 inside a hole, -1 past the last extent.
int64_t FileBlockAddress(const TAPFS::TExtents& extents, int64_t index) {
  for (const TAPFS::TExtent& e : extents) {
    if (index < e.Count) return e.Block == 0 ? 0 : e.Block + index;
    index -= e.Count;
  }
  return -1;
}
}  // namespace

// Copies bytes from start through whole blocks until at least size bytes are delivered or the file
// ends. Holes and out-of-range blocks give zeros, and incDataSector shifts every block read by
// that many sectors. The last piece runs to its block's end, so start 100 and size 10 with
// 4096-byte blocks return 3996 bytes.
void TAPFS::GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                        int incDataSector) {
  result.clear();
  try {
    if (drive == nullptr || file.FileInfo.aSize <= 0 || start < 0 || start >= file.FileInfo.aSize) return;
    PrepareFileExtents(drive, file);
    const TExtents& extents = FLastDataExtents.Extents;
    const int64_t blockSize = drive->APFSInfo.BlockSize;
    const int32_t b = SectorSize(drive);
    if (extents.empty() || blockSize <= 0 || b <= 0) return;
    const int64_t fileSize = file.FileInfo.aSize;
    TByteDynArray block;
    if (!SafeSetLength(block, blockSize)) return;
    int64_t delivered = 0;
    // Only the blocks that hold the wanted bytes are visited.
    for (int64_t i = start / blockSize; i * blockSize < fileSize; ++i) {
      const int64_t position = start + delivered;
      if (position >= fileSize) break;
      const int64_t address = FileBlockAddress(extents, i);
      if (address < 0) break;
      // Only the first block has a nonzero offset; after it, position is block-aligned.
      const int64_t offset = position - i * blockSize;
      const int64_t piece = std::min(blockSize - offset, fileSize - position);
      std::fill(block.begin(), block.end(), 0);
      if (address > 0 && address < drive->APFSInfo.TotalBlockCount)
        ReadSectors(drive, drive->FirstSector + BlockToSector(drive, address) + incDataSector, blockSize / b, block);
      // result grows by the piece, and the piece is copied into the new tail.
      if (!SafeSetLength(result, static_cast<int64_t>(result.size()) + piece)) return;
      std::copy_n(block.begin() + offset, piece, result.end() - piece);
      delivered += piece;
      PumpEvents();
      if (delivered >= size) break;
    }
  } catch (...) {
  }
}

// One fragment per extent. A hole gets drive sector 0, and each count is clipped to the file's
// remaining sectors. For a 5000-byte file with 512-byte sectors (10 sectors), a 2-block extent of
// 4096-byte blocks gives 16 sectors, clipped to 10.
void TAPFS::GetFileFragments(const TFile& file, TFileFragments& result) {
  result.clear();
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    PrepareFileExtents(drive, file);
    const int32_t b = SectorSize(drive);
    if (b <= 0) return;
    const int64_t total = (file.FileInfo.aSize + b - 1) / b;
    int64_t sum = 0;
    for (const TExtent& e : FLastDataExtents.Extents) {
      TFileFragment f;
      f.FirstSectorInDrive = e.Block == 0 ? 0 : BlockToSector(drive, e.Block);
      f.FirstSectorInFile = sum;
      f.SectorCount = std::max<int64_t>(0, std::min(static_cast<int64_t>(drive->APFSInfo.BlockSize) * e.Count / b, total - sum));
      sum += f.SectorCount;
      result.push_back(f);
    }
  } catch (...) {
  }
}

// Sums the blocks of every non-hole extent, so the result is whole blocks. An unknown drive gives
// the logical size, and an exception gives 0.
int64_t TAPFS::GetSizeOnDisk(const TFile& file) {
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return file.FileInfo.aSize;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    PrepareFileExtents(drive, file);
    int64_t sum = 0;
    for (const TExtent& e : FLastDataExtents.Extents)
      if (e.Block > 0) sum += static_cast<int64_t>(drive->APFSInfo.BlockSize) * e.Count;
    return sum;
  } catch (...) {
    return 0;
  }
}

// ---- Structure map ----------------------------------------------------------------------------------------

void TAPFS::FillStructure(const TDriveInfo* drive, TAPFSStructure& value) {
  value.Container = TAPFSContainerStructure();
  value.Volumes.clear();
  if (drive == nullptr) return;
  PDriveInfo d = const_cast<PDriveInfo>(drive);
  const int32_t b = Drives.GetBytesPerSector(drive);
  if (b <= 0) return;
  try {
    const int64_t count = (apfs::kContainerSuperblockSize + b - 1) / b;
    TByteDynArray buf;
    if (SafeSetLength(buf, count * b)) {
      std::fill(buf.begin(), buf.end(), 0);
      apfs::ContainerSuperblock sb;
      if (ReadSectors(d, drive->FirstSector, count, buf) != 0 &&
          apfs::ReadContainerSuperblock(buf.data(), buf.size(), 0, sb)) {
        value.Container.Superblock = 0;
        value.Container.ObjectMap = sb.ObjectMap;
        value.Container.CheckpointDescriptor = sb.DescriptorBase;
        value.Container.CheckpointData = sb.DataBase;
      }
    }
  } catch (...) {
  }
  for (const TAPFSVolume& volume : drive->APFSInfo.Volumes) {
    value.Volumes.emplace_back();
    try {
      const int64_t count = (apfs::kVolumeSuperblockSize + b - 1) / b;
      TByteDynArray buf;
      if (!SafeSetLength(buf, count * b)) continue;
      std::fill(buf.begin(), buf.end(), 0);
      apfs::VolumeSuperblock sb;
      if (ReadSectors(d, drive->FirstSector + volume.SuperBlockSector, count, buf) == 0 ||
          !apfs::ReadVolumeSuperblock(buf.data(), buf.size(), 0, sb) || drive->APFSInfo.BlockSize == 0)
        continue;
      TAPFSVolumeStructure& v = value.Volumes.back();
      // Converts the stored sector back to a block: sector 80 × 512 / 4096 = block 10.
      v.Superblock = volume.SuperBlockSector * b / drive->APFSInfo.BlockSize;
      v.ObjectMap = sb.ObjectMap;
      v.ExtentTree = sb.ExtentReferenceTree;
      v.SnapshotTree = sb.SnapshotTree;
      v.VolumeName = volume.VolumeName;
    } catch (...) {
    }
  }
}

// ---- Registration -----------------------------------------------------------------------------------------

void RegisterAPFSReader() {
  // Wires the global reader into the engine: listing, data and fragment callbacks under fsAPFS,
  // the probe and drive-info callbacks under the APFS probe, and the container caption.
  TReaderOps ops;
  ops.Name = "APFS";
  ops.AnalyseSystem = [](int driveNumber) { APFSReader.AnalyseSystem(driveNumber); };
  ops.GetFiles = [](int driveNumber, TFileArray& result, bool rootOnly, const TOnFilesGotten& onGotten) {
    if (Drives.IsWrongNumber(driveNumber)) return;
    APFSReader.GetFiles(&Drives.List[static_cast<size_t>(driveNumber)], result, rootOnly, onGotten);
  };
  // The last argument is ignored, and data is read with no sector shift.
  ops.GetFileData = [](std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size, int) {
    result.clear();
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    APFSReader.GetFileData(&Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)], result, file, start, size,
                           0);
  };
  ops.GetFileFragments = [](const TFile& file, TFileFragments& result) { APFSReader.GetFileFragments(file, result); };
  ops.GetSizeOnDisk = [](const TFile& file) { return APFSReader.GetSizeOnDisk(file); };
  RegisterReader(static_cast<int>(TFileSystem::fsAPFS), ops);
  TFileSystemReader probe;
  probe.IsPartition = [](const TByteDynArray& buf, int64_t start) { return APFSReader.IsPartition(buf, start); };
  probe.GetDriveInfo = [](PDriveInfo drive, bool) { return APFSReader.GetDriveInfo(drive); };
  RegisterFileSystemReader(TProbe::APFS, probe);
  DriveLayers().APFSContainerCaption = [](const TDriveInfo& drive) { return APFSReader.GetContainerCaption(&drive); };
}

namespace {
// Runs the registration during this file's static initialization.
const bool kRegistered = (RegisterAPFSReader(), true);
}  // namespace
