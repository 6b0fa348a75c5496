#include "engine/apple/apfs.h"

#include <algorithm>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/volumes/detect.h"
#include "foundation/buffers.h"

TAPFS APFSReader;

namespace {

// The checkpoint descriptor area is read in runs of this many sectors, at most kMaxAreaChunks of them.
constexpr int64_t kAreaChunkSectors = 256;
constexpr int64_t kMaxAreaChunks = 1025;
// Entries of a checkpoint-area tree node beyond this many are damage.
constexpr size_t kMaxAreaTreeEntries = 1026;
constexpr int kObjectMapLevelLimit = 32;
// Block counts above this would overflow a byte size with the largest block.
constexpr int64_t kMaxBlockCount = INT64_MAX / apfs::kMaxBlockSize;

// Gives a walk started with no visited set a set of its own for its duration, so that it stays finite.
class TOwnVisitedSet {
 public:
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

int32_t SectorSize(const TDriveInfo* drive) {
  return drive->BytesPerSector > 0 ? drive->BytesPerSector : Drives.GetBytesPerSector(drive);
}

void EnsureSectorSize(PDriveInfo drive) {
  if (drive->BytesPerSector > 0) return;
  drive->BytesPerSector = Drives.GetBytesPerSector(drive);
  drive->DefaultBytesPerSector = drive->BytesPerSector;
}

// Fills the first %d or %s of a language-table text (the tables are user-editable, so never printf).
std::string FormatCount(const std::string& pattern, int64_t count) {
  for (size_t i = 0; i + 1 < pattern.size(); ++i)
    if (pattern[i] == '%' && (pattern[i + 1] == 'd' || pattern[i + 1] == 's'))
      return pattern.substr(0, i) + std::to_string(count) + pattern.substr(i + 2);
  return pattern;
}

}  // namespace

// ---- Container -------------------------------------------------------------------------------------------

bool TAPFS::IsSameUUID(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool TAPFS::IsEmptyUUID(std::span<const uint8_t> uuid) {
  return std::all_of(uuid.begin(), uuid.end(), [](uint8_t b) { return b == 0; });
}

int64_t TAPFS::BlockToSector(const TDriveInfo* drive, int64_t block) const {
  const int32_t b = SectorSize(drive);
  if (b <= 0) return 0;
  return block * static_cast<int64_t>(drive->APFSInfo.BlockSize) / b;
}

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
  return volume.AllocBlockCount > 0 && volume.MapID > 0 && volume.RootID > 0;
}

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
  if (drive->SectorsCount <= 0) {
    drive->SectorsCount = sb.BlockCount * static_cast<int64_t>(sb.BlockSize) / b;
    drive->DefaultSectorsCount = drive->SectorsCount;
  }
  info.IsContainerBroken = false;
  if (drive != &FTmpDriveInfo) {
    LoadVolumes(drive, sb.VolumeIDs);
    int64_t free = drive->SectorsCount * b;
    for (const TAPFSVolume& v : info.Volumes) free -= static_cast<int64_t>(info.BlockSize) * v.AllocBlockCount;
    drive->aFreeSize = std::max<int64_t>(free, 0);
  }
  return true;
}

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
  FAnalysedBlocks.pop_back();
  const int32_t b = SectorSize(drive);
  if (b <= 0) return;
  for (int64_t id : ids) {
    const TMap versions = GetObjectVersions(id, map);
    if (versions.empty()) continue;
    // The newest translation is the volume as the checkpoint left it; older ones are superseded states.
    const TMapElement& newest = versions.back();
    if (newest.Address <= 0 || newest.Address >= drive->APFSInfo.TotalBlockCount) continue;
    const int64_t sector = BlockToSector(drive, newest.Address);
    const int64_t count = (apfs::kVolumeSuperblockSize + b - 1) / b;
    TByteDynArray buf;
    if (!SafeSetLength(buf, count * b)) return;
    std::fill(buf.begin(), buf.end(), 0);
    if (ReadSectors(drive, drive->FirstSector + sector, count, buf) == 0) continue;
    TAPFSVolume volume;
    if (ParseVolumeSuperblock(buf, 0, sector, volume)) drive->APFSInfo.Volumes.push_back(std::move(volume));
  }
}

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
    info.BlockSize = 4096;
    info.TotalBlockCount = volume.AllocBlockCount;
    info.Volumes = {std::move(volume)};
    if (drive->SectorsCount <= 0) {
      drive->SectorsCount =
          static_cast<int64_t>(info.BlockSize) * std::min(info.TotalBlockCount, kMaxBlockCount) / drive->BytesPerSector;
      drive->DefaultSectorsCount = drive->SectorsCount;
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool TAPFS::IsPartition(const TByteDynArray& buf, int64_t start) {
  try {
    return GetDriveInfo(&FTmpDriveInfo, buf, start);
  } catch (...) {
    return false;
  }
}

void TAPFS::InsertCopy(TChpDataAreas& copies, int64_t id, int64_t sector) {
  auto it = std::lower_bound(copies.begin(), copies.end(), id,
                             [](const TChpDataArea& c, int64_t v) { return c.ID > v; });
  if (it != copies.end() && it->ID == id) return;  // the copy met first stays
  copies.insert(it, TChpDataArea{id, sector});
}

void TAPFS::ScanCheckpointArea(PDriveInfo drive, uint32_t blockSize, int64_t firstBlock, int64_t blockCount,
                               TChpDataAreas& copies) {
  const int32_t b = drive->BytesPerSector;
  if (b <= 0 || blockSize == 0 || firstBlock < 0 || blockCount <= 0 || firstBlock >= FAreaBlockCount) return;
  blockCount = std::min(blockCount, FAreaBlockCount - firstBlock);
  const int64_t firstSector = firstBlock * blockSize / b;
  const int64_t sectorCount = blockCount * blockSize / b;
  TByteDynArray buf;
  if (!SafeSetLength(buf, kAreaChunkSectors * b)) return;
  for (int64_t i = 0; i < kMaxAreaChunks && FAreaChunksLeft > 0; ++i, --FAreaChunksLeft) {
    const int64_t n = std::min(sectorCount - kAreaChunkSectors * i, kAreaChunkSectors);
    if (n <= 0) break;
    std::fill(buf.begin(), buf.end(), 0);
    const uint32_t got = ReadSectors(drive, drive->FirstSector + firstSector + kAreaChunkSectors * i, n, buf);
    if (got == 0) break;
    for (int64_t j = 0; j < n; ++j) {
      if ((j * b) % blockSize != 0) continue;
      if (!ParseContainerSuperblock(&FTmpDriveInfo, buf, j * b)) continue;
      InsertCopy(copies, static_cast<int64_t>(ReadIntFromBuffer(buf, j * b + 16, 8, 1)),
                 firstSector + kAreaChunkSectors * i + j);
    }
  }
}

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
  for (size_t i = 0; i < node.Entries.size() && i < kMaxAreaTreeEntries; ++i) {
    PumpEvents();
    const apfs::TOCEntry& e = node.Entries[i];
    const int64_t at = node.ValueAt(e);
    if (node.Info.Level == 0) {
      const int64_t first = static_cast<int64_t>(ReadIntFromBuffer(buf, at, 8, 1));
      const int64_t count = static_cast<int64_t>(ReadIntFromBuffer(buf, at + 8, 8, 1));
      ScanCheckpointArea(drive, blockSize, first, count, copies);
    } else {
      ScanCheckpointTree(drive, blockSize, static_cast<int64_t>(ReadIntFromBuffer(buf, at, 8, 1)), node.Info.Level,
                         copies);
    }
  }
}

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
    apfs::ReadContainerSuperblock(buf.data(), buf.size(), 0, sb);
    if (!apfs::IsValidBlockSize(sb.BlockSize, b)) return copies;
    blockSize = sb.BlockSize;
    InsertCopy(copies, sb.Header.TransactionID, 0);
    FAreaBlockCount = sb.BlockCount;
    FAreaChunksLeft = kMaxAreaChunks;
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

bool TAPFS::GetDriveInfo(PDriveInfo drive) {
  if (drive == nullptr) return false;
  try {
    if (drive->APFSInfo.IsContainerBroken) return true;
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
    TDriveInfo work = *drive;
    TByteDynArray window;
    if (!SafeSetLength(window, kAreaChunkSectors * b)) return false;
    const int64_t blockSectors = blockSize / b;
    int64_t windowStart = copies.front().SectorNumber;
    auto fill = [&](int64_t start) {
      windowStart = start;
      std::fill(window.begin(), window.end(), 0);
      return ReadSectors(drive, drive->FirstSector + start, kAreaChunkSectors, window) != 0;
    };
    bool haveWindow = fill(windowStart);
    bool result = false;
    for (const TChpDataArea& copy : copies) {
      if (!haveWindow || copy.SectorNumber < windowStart ||
          copy.SectorNumber > windowStart + kAreaChunkSectors - blockSectors)
        haveWindow = fill(copy.SectorNumber);
      if (!haveWindow) continue;
      if (!GetDriveInfo(&work, window, (copy.SectorNumber - windowStart) * b)) continue;
      const bool hasVolumes = !work.APFSInfo.Volumes.empty();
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
  if (FAnalysedBlocks.empty()) return false;
  std::unordered_set<int64_t>& set = FAnalysedBlocks.back();
  if (set.count(block) != 0) return true;
  if (add) set.insert(block);
  return false;
}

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

TAPFS::TMap TAPFS::GetObjectVersions(int64_t id, const TMap& map) {
  auto range = std::equal_range(map.begin(), map.end(), id, [](const auto& a, const auto& b) {
    if constexpr (std::is_same_v<std::decay_t<decltype(a)>, int64_t>)
      return a < b.ObjectID;
    else
      return a.ObjectID < b;
  });
  return TMap(range.first, range.second);
}

void TAPFS::WalkTreeNode(PDriveInfo drive, const TMap& map, int64_t block, bool rootOnly, int levelLimit,
                         bool deleted, bool progress, apfs::TreeInfo& info, const TLeafVisitor& leaf) {
  try {
    TOwnVisitedSet own(FAnalysedBlocks);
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
      for (size_t i = versions.size(); i-- > 0;) {
        const bool older = i + 1 != versions.size();
        WalkTreeNode(drive, map, versions[i].Address, rootOnly, node.Info.Level, deleted || older, progress, info,
                     leaf);
      }
    }
  } catch (...) {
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
  TFileSystemReader probe;
  probe.IsPartition = [](const TByteDynArray& buf, int64_t start) { return APFSReader.IsPartition(buf, start); };
  probe.GetDriveInfo = [](PDriveInfo drive, bool) { return APFSReader.GetDriveInfo(drive); };
  RegisterFileSystemReader(TProbe::APFS, probe);
  DriveLayers().APFSContainerCaption = [](const TDriveInfo& drive) { return APFSReader.GetContainerCaption(&drive); };
}

namespace {
const bool kRegistered = (RegisterAPFSReader(), true);
}  // namespace
