/*
 * Reads ReiserFS volumes for the drive engine. Superblock probing fills the drive's fields.
 * Analysis walks the tree from the root block and then tries every journal block as a node,
 * gathering pending files (one per run of items with the same object id) and directory names. The
 * names are then matched to files, and files from the journal or without a live name are marked
 * deleted when added to Files. GetFiles repeats the tree walk for a listing, feeding a result
 * array and a callback. File data comes from a cached list of indirect-item block numbers and
 * direct-item tail bytes. Member state is reset by DoBeforeAnalyse and DoAfterAnalyse around each
 * pass.
 */
#include "engine/unix/reiserfs.h"

#include <algorithm>
#include <cstring>

#include "engine/core/analysis.h"
#include "engine/core/datetime.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/volumes/detect.h"
#include "foundation/buffers.h"

// The single reader every registered callback uses, so analysis, listing and data reads all share
// its members.
TReiserFS ReiserFSReader;

namespace {

// File data is read in runs of at most this many bytes.
constexpr int64_t kDataRun = 128 * 1024;

int32_t SectorSize(const TDriveInfo* drive) {
  return drive->BytesPerSector > 0 ? drive->BytesPerSector : Drives.GetBytesPerSector(drive);
}

// Sectors per block, 0 when the block size is not a whole number of sectors.
int64_t SectorsPerBlock(const TDriveInfo* drive) {
  const int64_t b = SectorSize(drive);
  const int64_t bs = drive->ReiserFSInfo.BlockSize;
  // 4096-byte blocks on 512-byte sectors give 8. 1024-byte blocks on 4096-byte sectors give 0.
  if (b <= 0 || bs <= 0 || bs % b != 0) return 0;
  return bs / b;
}

// The extension with its dot, as a file-name function gives it: from the last dot on.
size_t ExtensionLength(const std::string& name) {
  const size_t dot = name.rfind('.');
  // "archive.tar.gz" gives 3 (".gz"), "a." gives 1 and a name without a dot gives 0.
  return dot == std::string::npos ? 0 : name.size() - dot;
}

}  // namespace

// ---- Superblock and placement --------------------------------------------------------------------------------

bool TReiserFS::IsSystemFilled(const TDriveInfo* drive) {
  if (drive == nullptr) return false;
  const TReiserFSInfo& i = drive->ReiserFSInfo;
  // The version is not part of it: format 3.5 volumes have 0 there (the superblock test tells them apart).
  return i.TotalBlockCount != 0 && i.BlockSize != 0 && i.TreeHeight != 0 && i.BitmapNumber != 0;
}

bool TReiserFS::IsPartition(const TByteDynArray& buf, int64_t start) {
  reiserfs::Superblock sb;
  // Probing needs both a decodable superblock and the check with true; GetDriveInfo below runs the
  // same check with false.
  return reiserfs::ReadSuperblock(buf.data(), buf.size(), start, sb) && reiserfs::IsReiserSuperblock(sb, true);
}

bool TReiserFS::GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start) {
  if (drive == nullptr) return false;
  try {
    // The sector size is fetched only when the drive lacks one, and it is recorded as the default
    // too.
    if (drive->BytesPerSector < 1) {
      drive->BytesPerSector = Drives.GetBytesPerSector(drive);
      drive->DefaultBytesPerSector = drive->BytesPerSector;
    }
    reiserfs::Superblock sb;
    if (!reiserfs::ReadSuperblock(buf.data(), buf.size(), start, sb)) return false;
    // FillInfo runs before the checks, so ReiserFSInfo is overwritten even when this then returns
    // false.
    reiserfs::FillInfo(sb, drive->ReiserFSInfo);
    if (!IsSystemFilled(drive) || !reiserfs::IsReiserSuperblock(sb, false)) return false;
    const int64_t b = drive->BytesPerSector;
    if (b <= 0) return false;
    const int64_t blockSize = sb.BlockSize;
    if (drive->SectorsCount < 1) {
      // Derived only for a drive without a sector count: 262144 blocks × 4096 / 512 = 2097152
      // sectors.
      drive->SectorsCount = static_cast<int64_t>(sb.BlockCount) * blockSize / b;
      drive->DefaultSectorsCount = drive->SectorsCount;
    }
    drive->DefaultSectorsPerCluster = blockSize / b;
    drive->aFreeSize = static_cast<int64_t>(sb.FreeBlocks) * blockSize;
    drive->VolumeName = sb.Label;
    return true;
  } catch (...) {
    return false;
  }
}

bool TReiserFS::GetDriveInfo(PDriveInfo drive) {
  if (drive == nullptr) return false;
  try {
    const int32_t b = Drives.GetBytesPerSector(drive);
    if (b <= 0) return false;
    // Without a known superblock sector, the fixed superblock offset in sectors is used. Two
    // sectors are read from there.
    if (drive->ReiserFSInfo.SuperBlockSector == 0) drive->ReiserFSInfo.SuperBlockSector = reiserfs::kSuperblockOffset / b;
    TByteDynArray buf;
    if (!SafeSetLength(buf, 2 * static_cast<int64_t>(b))) return false;
    std::fill(buf.begin(), buf.end(), 0);
    if (ReadSectors(drive, drive->FirstSector + drive->ReiserFSInfo.SuperBlockSector, 2, buf) == 0) return false;
    // The count is taken before GetDriveInfo, which may set it when it was 0. A count derived from
    // this superblock is therefore never compared with itself.
    const int64_t known = drive->SectorsCount;
    if (!GetDriveInfo(drive, buf, 0)) return false;
    // A block count that reaches beyond the drive describes another (larger) volume, not this one.
    const TReiserFSInfo& i = drive->ReiserFSInfo;
    // Doubles keep the product from overflowing. 1,000,000 blocks × 4096 equals 8,000,000 sectors
    // × 512 and passes, since only a larger volume is rejected.
    if (known > 0 && static_cast<double>(i.TotalBlockCount) * i.BlockSize > static_cast<double>(known) * b) return false;
    return true;
  } catch (...) {
    return false;
  }
}

bool TReiserFS::IsSuperBlockCopy(const TDriveInfo* drive, int64_t superBlockSector) {
  if (drive == nullptr) return false;
  const int64_t b = SectorSize(drive);
  if (b <= 0) return false;
  const TReiserFSInfo& i = drive->ReiserFSInfo;
  // j is the journal's first sector on the drive and l its length in sectors. The test includes
  // both ends, so the sector just past the last journal block also counts.
  const int64_t j = drive->FirstSector + static_cast<int64_t>(i.JournalBlock) * i.BlockSize / b;
  const int64_t l = static_cast<int64_t>(i.JournalSize) * i.BlockSize / b;
  return j <= superBlockSector && superBlockSector <= j + l;
}

void TReiserFS::GetFirstSectorFromSuperBlock(PDriveInfo parent, PDriveInfo drive, int64_t superBlockSector) {
  if (parent == nullptr || drive == nullptr) return;
  try {
    const int64_t found = SectorSize(drive);
    const int64_t own = SectorSize(parent);
    if (found <= 0 || own <= 0) return;
    // First estimate: the volume starts one superblock offset, in the found drive's sector size,
    // before the superblock found.
    drive->FirstSector = parent->FirstSector + superBlockSector - reiserfs::kSuperblockOffset / found;
    const TReiserFSInfo& info = drive->ReiserFSInfo;
    // Without a journal location or size, the first estimate stands.
    if (info.JournalBlock == 0 || info.JournalSize <= 1 || info.BlockSize == 0) return;
    // Blocks are measured in the parent's sectors, because all reads below go through the parent.
    const int64_t perBlock = info.BlockSize / own;
    if (perBlock <= 0) return;
    TByteDynArray buf;
    if (!SafeSetLength(buf, info.BlockSize)) return;
    int64_t candidate = -1;
    // Walk back over the blocks in front of the superblock: a copy written into the journal follows the
    // descriptor blocks of its transactions, and the farthest one met before an empty block is taken as the
    // journal's first block.
    // No journal is longer than one bitmap block can map; a hostile size must not walk a whole disk back.
    const int64_t longest = std::max<int64_t>(32768, int64_t{info.BlockSize} * 8) + 1;
    // With 4096-byte blocks the cap is max(32768, 32768) + 1 = 32769, and the loop looks at most
    // 32768 blocks back.
    const int64_t walk = std::min<int64_t>(info.JournalSize, longest);
    for (int64_t i = 1; i < walk; ++i) {
      const int64_t s = superBlockSector - i * perBlock;
      // The walk never goes in front of the parent's first sector.
      if (s < 0) break;
      std::fill(buf.begin(), buf.end(), 0);
      ReadSectors(parent, parent->FirstSector + s, perBlock, buf);
      // Every descriptor met moves the candidate further back. A block that is neither a
      // descriptor nor all zeros does not stop the walk.
      if (reiserfs::IsJournalDescriptor(buf.data(), buf.size())) {
        candidate = s;
      } else if (std::all_of(buf.begin(), buf.end(), [](uint8_t c) { return c == 0; })) {
        break;
      }
    }
    if (candidate < 0) return;
    // The volume start is the candidate less the journal's offset, in the found drive's sectors.
    // The superblock's sector is then taken again relative to that start.
    drive->FirstSector =
        parent->FirstSector + candidate - static_cast<int64_t>(info.JournalBlock) * info.BlockSize / found;
    drive->ReiserFSInfo.SuperBlockSector = parent->FirstSector + superBlockSector - drive->FirstSector;
  } catch (...) {
  }
}

void TReiserFS::DoBeforeAnalyse() {
  FAnalysedBlocks.clear();
  FAnalysedFiles.clear();
  FAnalysedNames.clear();
  FLastNameOf.clear();
  FLiveObjects.clear();
  FLiveNameOf.clear();
  NodeReads = 0;
}

void TReiserFS::DoAfterAnalyse() {
  // Besides emptying the containers, the result, callback and drive pointers are reset, so none of
  // them outlives the GetFiles or AnalyseSystem call that set it.
  FAnalysedBlocks = {};
  FAnalysedFiles = {};
  FAnalysedNames = {};
  FLastNameOf = {};
  FLiveObjects = {};
  FLiveNameOf = {};
  FDrive = nullptr;
  FResult = nullptr;
  FOnGotten = nullptr;
  FListing = false;
}

// ---- Tree walk --------------------------------------------------------------------------------------------------

bool TReiserFS::IsBlockAnalysed(int64_t block, bool insert) {
  // In insert mode this marks and tests in one step, so each block is analysed at most once per
  // pass. A journal block that was already a tree node is skipped.
  if (insert) return !FAnalysedBlocks.insert(block).second;
  return FAnalysedBlocks.count(block) != 0;
}

bool TReiserFS::ReadBlock(PDriveInfo drive, int64_t block, int64_t count, TByteDynArray& buf, int incDataSector) {
  const int64_t perBlock = SectorsPerBlock(drive);
  const int64_t bytes = static_cast<int64_t>(drive->ReiserFSInfo.BlockSize) * count;
  if (perBlock <= 0 || !SafeSetLength(buf, bytes)) {
    buf.clear();
    return false;
  }
  std::fill(buf.begin(), buf.end(), 0);
  // incDataSector shifts the read by that many sectors. The count blocks are read as one run of
  // sectors.
  return ReadSectors(drive, drive->FirstSector + block * perBlock + incDataSector, perBlock * count, buf) != 0;
}

bool TReiserFS::AnalyseNode(int64_t block, int maxLevel, bool strict, bool progress) {
  if (FStop || FDrive == nullptr) return false;
  // A block is marked before its range is checked, so a rejected number is not tried again either.
  if (IsBlockAnalysed(block, true)) return false;
  // No node of this volume lies beyond its last block.
  if (block <= 0 || block >= FDrive->ReiserFSInfo.TotalBlockCount) return false;
  TByteDynArray buf;
  ReadBlock(FDrive, block, 1, buf);
  ++NodeReads;
  if (buf.empty()) return false;
  PumpEvents();
  if (!CanAnalyse) return false;
  const reiserfs::NodeHead head = reiserfs::ReadNodeHead(buf.data(), buf.size(), 0, FDrive->ReiserFSInfo.BlockSize);
  // A child must have a lower level than its parent. This stops pointers that lead back up or
  // sideways, while the root starts from kMaxLevel. The walk over the live tree accepts invalid
  // headers, but the strict journal pass does not. Only a leaf can return true.
  if ((!head.Valid && strict) || head.Level >= maxLevel) return false;
  if (head.Level == 1) return AnalyseLeafNode(block, buf, head.Count, strict);
  AnalyseInternalNode(block, buf, head.Level, head.Count, strict, progress);
  return false;
}

void TReiserFS::AnalyseInternalNode(int64_t block, const TByteDynArray& buf, int level, int count, bool strict,
                                    bool progress) {
  const std::vector<uint32_t> children =
      reiserfs::ReadPointers(buf.data(), buf.size(), 0, static_cast<uint32_t>(count));
  const bool root = block == FDrive->ReiserFSInfo.RootBlock;
  for (size_t i = 0; i < children.size(); ++i) {
    AnalyseNode(children[i], level, strict, progress);
    // Only the root's children move progress, over 0 to 0.95. After 2 of 4 children, it reads
    // 0.475.
    if (progress && root) AnalyseProgressChanged(static_cast<double>(i + 1) / static_cast<double>(children.size()) * 0.95);
    PumpEvents();
    if (!CanAnalyse || FStop) break;
  }
}

bool TReiserFS::AnalyseLeafNode(int64_t block, const TByteDynArray& buf, int count, bool strict) {
  const uint32_t blockSize = FDrive->ReiserFSInfo.BlockSize;
  const std::vector<reiserfs::ItemHead> items =
      reiserfs::ReadItemHeads(buf.data(), buf.size(), 0, static_cast<uint32_t>(count));
  if (items.empty()) return false;
  // In strict mode a single item outside the block rejects the whole leaf.
  if (strict)
    for (const reiserfs::ItemHead& item : items)
      if (!reiserfs::IsItemInside(item, blockSize)) return false;
  for (const reiserfs::ItemHead& item : items) {
    if (FStop) break;
    // FirstCluster holds the object id here. A different id finishes the previous pending file
    // (not final, since its name may still come) before a new one starts.
    if (FAnalysedFiles.empty() || static_cast<int64_t>(item.ObjectId) != FAnalysedFiles.back().File.FileInfo.FirstCluster) {
      if (!FAnalysedFiles.empty()) AddAnalysedFile(FAnalysedFiles.size() - 1, strict);
      if (FStop) break;
      TPendingFile pending;
      // A listing uses drive number -1, and analysis uses the drive's own number.
      TFiles::ClearInfo(pending.File.FileInfo, FListing ? -1 : FDriveNumber);
      pending.File.ParentCluster = item.ParentId;
      pending.File.FileInfo.FirstCluster = item.ObjectId;
      pending.FromJournal = strict;
      FAnalysedFiles.push_back(std::move(pending));
    }
    // Only items of the live tree make an object live. Journal items never do.
    if (!strict) FLiveObjects.insert(item.ObjectId);
    // A body that would leave the node is not read.
    if (uint32_t{item.Location} + item.Length > std::min<size_t>(blockSize, buf.size())) continue;
    switch (item.Kind) {
      case reiserfs::ItemKind::Stat: AnalyseStatData(buf, item); break;
      case reiserfs::ItemKind::Indirect:
      // A leaf is recorded once, even when it holds several items of the object. FillLastFileData
      // rereads these leaves later for the data.
      case reiserfs::ItemKind::Direct: AddDataLeaf(block); break;
      case reiserfs::ItemKind::Directory: AnalyseDirectoryItem(buf, item, strict); break;
      default: break;
    }
  }
  return true;
}

void TReiserFS::AddDataLeaf(int64_t block) {
  if (FAnalysedFiles.empty()) return;
  auto& leaves = FAnalysedFiles.back().File.FileInfo.FirstClusters;
  if (leaves.empty() || leaves.back() != block) leaves.push_back(block);
}

void TReiserFS::AnalyseStatData(const TByteDynArray& buf, const reiserfs::ItemHead& item) {
  if (FAnalysedFiles.empty()) return;
  reiserfs::StatData sd;
  if (!reiserfs::ReadStatData(buf.data() + item.Location, item.Length, sd)) return;
  if (sd.Type == reiserfs::ObjectType::Other) return;
  TFileInfo& f = FAnalysedFiles.back().File.FileInfo;
  f.blnFolder = sd.Type == reiserfs::ObjectType::Directory;
  // The size is capped at 2^62 so the signed value stays positive.
  f.aSize = static_cast<int64_t>(std::min<uint64_t>(sd.Size, uint64_t{1} << 62));
  f.TimeStamp.dtAccessed = UnixToDateTime(sd.Accessed);
  f.TimeStamp.dtModified = UnixToDateTime(sd.Modified);
  // The status-change time is stored as the creation time.
  f.TimeStamp.dtCreated = UnixToDateTime(sd.Changed);
}

void TReiserFS::AnalyseDirectoryItem(const TByteDynArray& buf, const reiserfs::ItemHead& item, bool strict) {
  for (reiserfs::DirectoryEntry& e : reiserfs::ReadDirectoryItem(buf.data() + item.Location, item.Length, item.Count)) {
    // Live names come only from the tree, and the last-seen name from any pass, later entries
    // replacing earlier ones. Both maps index FAnalysedNames, which only grows during a pass, so
    // the indexes stay valid.
    if (!strict) FLiveNameOf[e.ObjectId] = FAnalysedNames.size();
    FLastNameOf[e.ObjectId] = FAnalysedNames.size();
    FAnalysedNames.push_back(TAnalysedName{item.ObjectId, e.ObjectId, std::move(e.Name), strict});
  }
}

bool TReiserFS::IsLiveObject(uint32_t objectId) const {
  // An object is live only when the live tree holds both an item and a name for it.
  return FLiveObjects.count(objectId) != 0 && FLiveNameOf.count(objectId) != 0;
}

const TReiserFS::TAnalysedName* TReiserFS::NameOf(const TPendingFile& pending) const {
  const uint32_t id = static_cast<uint32_t>(pending.File.FileInfo.FirstCluster);
  // A tree file prefers its live name. A journal file, or a file without a live name, takes the
  // last name seen.
  if (!pending.FromJournal) {
    const auto live = FLiveNameOf.find(id);
    if (live != FLiveNameOf.end()) return &FAnalysedNames[live->second];
  }
  const auto last = FLastNameOf.find(id);
  return last == FLastNameOf.end() ? nullptr : &FAnalysedNames[last->second];
}

// ---- Finishing the pending files --------------------------------------------------------------------------------

bool TReiserFS::FillFileName(size_t index, bool final) {
  if (index >= FAnalysedFiles.size() || FAnalysedNames.empty()) return false;
  TPendingFile& pending = FAnalysedFiles[index];
  TFile& file = pending.File;
  const TAnalysedName* found = NameOf(pending);
  if (found == nullptr) return false;
  const TAnalysedName& name = *found;
  // The root directory's object id becomes fcRootDir; other parents keep their object id.
  file.ParentCluster = name.ParentID == static_cast<uint32_t>(reiserfs::kRootObjectId) ? fcRootDir : name.ParentID;
  file.FileInfo.strName = name.Name;
  // Objects the live tree holds under a live name are live, even when the name came after their items;
  // everything else finished here is a removed file.
  if (final && (pending.FromJournal || !IsLiveObject(name.ObjectID))) {
    file.FileInfo.blnDeleted = true;
    const size_t ext = ExtensionLength(name.Name);
    // A size-0 folder named "notes.txt" (extension length 4) becomes a file, while ".config"
    // (length 7) stays a folder.
    if (file.FileInfo.aSize == 0 && file.FileInfo.blnFolder && ext >= 1 && ext <= 4) file.FileInfo.blnFolder = false;
    UpdateFileSize(file.FileInfo);
  }
  return true;
}

void TReiserFS::AddAnalysedFile(size_t index, bool final) {
  // Without a name the file stays pending. If it still has none after AddAnalysedFiles, it is
  // dropped with FAnalysedFiles in DoAfterAnalyse.
  if (!FillFileName(index, final)) return;
  TPendingFile pending = std::move(FAnalysedFiles[index]);
  // Erasing shifts every later pending file down one index, which the callers' loops take into
  // account.
  FAnalysedFiles.erase(FAnalysedFiles.begin() + static_cast<std::ptrdiff_t>(index));
  const TFile& file = pending.File;
  if (FListing) {
    // A file outside the root is removed from the pending list but not listed.
    if (FRootDirOnly && file.ParentCluster != fcRootDir) return;
    if (FResult != nullptr) FResult->push_back(file);
    if (FOnGotten != nullptr && *FOnGotten) {
      bool canBreak = false;
      (*FOnGotten)(TFileArray{file}, canBreak);
      // The callback can end the whole listing through FStop.
      if (canBreak) FStop = true;
    }
    return;
  }
  if (final) {
    // An older copy of a live object under its live name: the live tree has (or will give) its record. An
    // object id given again to a new file leaves the old file's copy under its own name.
    const uint32_t id = static_cast<uint32_t>(file.FileInfo.FirstCluster);
    const auto live = FLiveNameOf.find(id);
    if (pending.FromJournal && IsLiveObject(id) && live != FLiveNameOf.end()) {
      const TAnalysedName& name = FAnalysedNames[live->second];
      const int64_t parent = name.ParentID == static_cast<uint32_t>(reiserfs::kRootObjectId) ? fcRootDir : name.ParentID;
      if (name.Name == file.FileInfo.strName && parent == file.ParentCluster) return;
    }
    // A deleted file already known to Files is not added a second time.
    if (file.FileInfo.blnDeleted && Files.IsAdded(file.FileInfo, file.ParentCluster)) return;
  }
  Files.Add(file.FileInfo, file.ParentCluster, true);
}

void TReiserFS::AddAnalysedFiles() {
  try {
    // Going backwards means erasing the current entry never moves an entry not yet visited.
    for (size_t i = FAnalysedFiles.size(); i-- > 0;) {
      if (i >= FAnalysedFiles.size()) continue;
      AddAnalysedFile(i, true);
    }
  } catch (...) {
  }
}

void TReiserFS::AnalyseTree(bool progress) {
  AnalyseNode(FDrive->ReiserFSInfo.RootBlock, reiserfs::kMaxLevel, false, progress);
  // The last pending file of the tree is finished as not final. Any left pending are finished in
  // AddAnalysedFiles.
  if (!FAnalysedFiles.empty() && !FStop && CanAnalyse) AddAnalysedFile(FAnalysedFiles.size() - 1, false);
}

void TReiserFS::AnalyseJournal(bool progress) {
  const TReiserFSInfo& i = FDrive->ReiserFSInfo;
  if (i.JournalBlock == 0 || i.JournalBlock >= i.TotalBlockCount) return;
  // The journal is clipped to the volume: block 18 with size 8193 on an 8000-block volume gives
  // 7982 blocks.
  const int64_t n = std::min<int64_t>(i.JournalSize, int64_t{i.TotalBlockCount} - i.JournalBlock);
  for (int64_t k = 0; k < n; ++k) {
    // Each journal block is tried as a node in strict mode, so only blocks with a valid header and
    // items inside the block count.
    AnalyseNode(int64_t{i.JournalBlock} + k, reiserfs::kMaxLevel, true, progress);
    if (progress) AnalyseProgressChanged(0.95 + static_cast<double>(k + 1) / static_cast<double>(n) * 0.05);
    PumpEvents();
    if (!CanAnalyse) break;
  }
}

void TReiserFS::AnalyseSystem(int driveNumber) {
  try {
    AnalyseProgressChanged(0);
    if (Drives.IsWrongNumber(driveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
    // The drive stays partial unless the whole pass runs without CanAnalyse turning false.
    drive->Analysed = TAnalyseInformation::aiPartial;
    if (!GetDriveInfo(drive)) return;
    DoBeforeAnalyse();
    FDrive = drive;
    FDriveNumber = driveNumber;
    FListing = false;
    FStop = false;
    try {
      AnalyseTree(true);
      if (CanAnalyse) AnalyseJournal(true);
      if (CanAnalyse) AddAnalysedFiles();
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

void TReiserFS::GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten) {
  try {
    if (!GetDriveInfo(drive)) return;
    DoBeforeAnalyse();
    FDrive = drive;
    // Drive number -1 marks the files of a listing, through ClearInfo.
    FDriveNumber = -1;
    FListing = true;
    FRootDirOnly = rootDirOnly;
    FStop = false;
    FResult = &result;
    FOnGotten = &onGotten;
    try {
      AnalyseNode(drive->ReiserFSInfo.RootBlock, reiserfs::kMaxLevel, false, false);
      // Objects whose name came after their items (a folder that got a lower object id than its parent)
      // are live all the same.
      for (size_t i = 0; i < FAnalysedFiles.size() && !FStop && CanAnalyse;) {
        const size_t before = FAnalysedFiles.size();
        AddAnalysedFile(i, false);
        // An added file is erased, so the same index then holds the next one. The index moves on
        // only when the file stayed.
        if (FAnalysedFiles.size() == before) ++i;
      }
    } catch (...) {
    }
    DoAfterAnalyse();
  } catch (...) {
    DoAfterAnalyse();
  }
}

// ---- File data --------------------------------------------------------------------------------------------------

void TReiserFS::UpdateFileSize(TFileInfo& file) {
  // Only a zero size on a known drive is estimated. Three blocks of 4096 plus a 100-byte tail give
  // 12388.
  if (file.aSize != 0 || Drives.IsWrongNumber(file.aDriveNumber)) return;
  TFile f;
  f.FileInfo = file;
  const TLastFileData& c = FillLastFileData(&Drives.List[static_cast<size_t>(file.aDriveNumber)], f);
  file.aSize = static_cast<int64_t>(c.Tail.size()) +
               static_cast<int64_t>(c.DataBlocks.size()) * Drives.List[static_cast<size_t>(file.aDriveNumber)].ReiserFSInfo.BlockSize;
}

const TReiserFS::TLastFileData& TReiserFS::FillLastFileData(PDriveInfo drive, const TFile& file) {
  TLastFileData& c = FLastFileData;
  const TFileInfo& f = file.FileInfo;
  // A cache hit needs the same drive object, drive, first sector, object id and leaf list. The
  // returned reference is the member itself, so the next call with another file replaces it.
  if (c.Loaded && c.DriveInfo == drive && drive != nullptr && c.Drive == drive->Drive &&
      c.FirstSector == drive->FirstSector && c.FirstCluster == f.FirstCluster && c.Leaves.size() == f.FirstClusters.size() &&
      std::equal(c.Leaves.begin(), c.Leaves.end(), f.FirstClusters.begin()))
    return c;
  c = TLastFileData();
  if (drive == nullptr) return c;
  c.DriveInfo = drive;
  c.Drive = drive->Drive;
  c.FirstSector = drive->FirstSector;
  c.FirstCluster = f.FirstCluster;
  c.Leaves = f.FirstClusters.ToVector();
  c.Loaded = true;
  try {
    const uint32_t blockSize = drive->ReiserFSInfo.BlockSize;
    TByteDynArray buf;
    // Leaves are read in order. An unreadable or non-leaf block ends the list, and what was
    // gathered is kept.
    for (int64_t leaf : f.FirstClusters) {
      ReadBlock(drive, leaf, 1, buf);
      if (buf.empty()) break;
      const reiserfs::NodeHead head = reiserfs::ReadNodeHead(buf.data(), buf.size(), 0, blockSize);
      if (head.Level != 1) break;
      for (const reiserfs::ItemHead& item : reiserfs::ReadItemHeads(buf.data(), buf.size(), 0, head.Count)) {
        if (static_cast<int64_t>(item.ObjectId) != f.FirstCluster) continue;
        if (uint32_t{item.Location} + item.Length > buf.size()) continue;
        const uint8_t* body = buf.data() + item.Location;
        if (item.Kind == reiserfs::ItemKind::Indirect && item.Length >= 4) {
          for (size_t k = 0; k + 4 <= item.Length; k += 4) {
            // An indirect item holds little-endian 32-bit block numbers. A 0 is a hole, which the
            // readers below treat as zeros.
            c.DataBlocks.push_back(uint32_t{body[k]} | uint32_t{body[k + 1]} << 8 | uint32_t{body[k + 2]} << 16 |
                                   uint32_t{body[k + 3]} << 24);
          }
        } else if (item.Kind == reiserfs::ItemKind::Direct && item.Length != 0) {
          // Direct item bytes are appended to the tail, which always follows all block data.
          c.Tail.insert(c.Tail.end(), body, body + item.Length);
        }
      }
    }
  } catch (...) {
  }
  return c;
}

void TReiserFS::GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                            int incDataSector) {
  result.clear();
  const int64_t fileSize = file.FileInfo.aSize;
  if (drive == nullptr || fileSize <= 0 || start < 0 || size <= 0 || start >= fileSize) return;
  try {
    const TLastFileData& c = FillLastFileData(drive, file);
    const int64_t blockSize = drive->ReiserFSInfo.BlockSize;
    if (blockSize <= 0) return;
    const int64_t blocksEnd = static_cast<int64_t>(c.DataBlocks.size()) * blockSize;
    // The request, the file size and the bytes available all limit end. A 10000-byte file with two
    // 4096-byte blocks and a 1808-byte tail, read at 9000 for 5000 bytes, gives end 10000.
    const int64_t end = std::min(start + std::min(size, fileSize - start), blocksEnd + static_cast<int64_t>(c.Tail.size()));
    if (end <= start || !SafeSetLength(result, end - start)) {
      result.clear();
      return;
    }
    std::fill(result.begin(), result.end(), 0);
    TByteDynArray run;
    int64_t pos = start;
    while (pos < end && pos < blocksEnd) {
      const size_t k = static_cast<size_t>(pos / blockSize);
      const int64_t within = pos % blockSize;
      const uint32_t first = c.DataBlocks[k];
      // Consecutive block numbers are read together, up to kDataRun bytes.
      size_t n = 1;
      const int64_t want = std::min(end, blocksEnd) - pos + within;
      // A run grows over consecutive block numbers, or over holes, while under kDataRun. With
      // 4096-byte blocks it stops at 32 blocks, because 32 × 4096 is not below 131072.
      while (k + n < c.DataBlocks.size() && static_cast<int64_t>(n) * blockSize < std::min(want, kDataRun) &&
             ((first == 0 && c.DataBlocks[k + n] == 0) || (first != 0 && c.DataBlocks[k + n] == first + n)))
        ++n;
      const int64_t take = std::min(static_cast<int64_t>(n) * blockSize - within, std::min(end, blocksEnd) - pos);
      // Holes, and blocks a short read missed, stay zero from the fill.
      if (first != 0) {
        ReadBlock(drive, first, static_cast<int64_t>(n), run, incDataSector);
        if (static_cast<int64_t>(run.size()) >= within + take)
          std::memcpy(result.data() + (pos - start), run.data() + within, static_cast<size_t>(take));
      }
      pos += take;
      PumpEvents();
    }
    if (pos < end) {
      // Here pos is at or past blocksEnd, so inTail is an offset into the tail.
      const int64_t inTail = pos - blocksEnd;
      std::memcpy(result.data() + (pos - start), c.Tail.data() + inTail, static_cast<size_t>(end - pos));
    }
  } catch (...) {
    result.clear();
  }
}

void TReiserFS::GetFileFragments(const TFile& file, TFileFragments& result) {
  result.clear();
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    const TLastFileData& c = FillLastFileData(drive, file);
    const int64_t b = SectorSize(drive);
    const int64_t s = SectorsPerBlock(drive);
    if (c.DataBlocks.empty() || b <= 0 || s <= 0) return;
    // Sectors are rounded up: 5000 bytes on 512-byte sectors give 10.
    const int64_t total = file.FileInfo.aSize / b + (file.FileInfo.aSize % b > 0 ? 1 : 0);
    int64_t p = 0;
    for (uint32_t block : c.DataBlocks) {
      if (p >= total) break;
      const int64_t n = std::min(s, total - p);
      // A hole gets -1. Otherwise the sector is the block number × sectors per block, relative to
      // the volume's start.
      const int64_t at = block == 0 ? -1 : static_cast<int64_t>(block) * s;
      if (!result.empty()) {
        TFileFragment& last = result.back();
        const bool continues = at < 0 ? last.FirstSectorInDrive == -1
                                      : last.FirstSectorInDrive >= 0 && last.FirstSectorInDrive + last.SectorCount == at;
        if (continues) {
          last.SectorCount += n;
          // p always advances by a whole block, even when n was clipped at the file's end.
          p += s;
          continue;
        }
      }
      result.push_back(TFileFragment{at, p, n});
      p += s;
    }
  } catch (...) {
    result.clear();
  }
}

int64_t TReiserFS::GetSizeOnDisk(const TFile& file) {
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return file.FileInfo.aSize;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    const TLastFileData& c = FillLastFileData(drive, file);
    // Holes do not count. Without any real block, the tail's length is returned, and 0 on an
    // exception.
    const int64_t used = std::count_if(c.DataBlocks.begin(), c.DataBlocks.end(), [](uint32_t v) { return v != 0; });
    return used > 0 ? used * drive->ReiserFSInfo.BlockSize : static_cast<int64_t>(c.Tail.size());
  } catch (...) {
    return 0;
  }
}

// ---- Registration -----------------------------------------------------------------------------------------------

void RegisterReiserFSReader() {
  TReaderOps ops;
  ops.Name = "ReiserFS";
  ops.AnalyseSystem = [](int driveNumber) { ReiserFSReader.AnalyseSystem(driveNumber); };
  ops.GetFiles = [](int driveNumber, TFileArray& result, bool rootOnly, const TOnFilesGotten& onGotten) {
    if (Drives.IsWrongNumber(driveNumber)) return;
    ReiserFSReader.GetFiles(&Drives.List[static_cast<size_t>(driveNumber)], result, rootOnly, onGotten);
  };
  // The data-sector shift is always 0 here, whatever the last argument holds.
  ops.GetFileData = [](std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size, int) {
    result.clear();
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    ReiserFSReader.GetFileData(&Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)], result, file, start,
                               size, 0);
  };
  ops.GetFileFragments = [](const TFile& file, TFileFragments& result) {
    ReiserFSReader.GetFileFragments(file, result);
  };
  ops.GetSizeOnDisk = [](const TFile& file) { return ReiserFSReader.GetSizeOnDisk(file); };
  RegisterReader(static_cast<int>(TFileSystem::fsReiserFS), ops);
  TFileSystemReader probe;
  probe.IsPartition = [](const TByteDynArray& buf, int64_t start) { return ReiserFSReader.IsPartition(buf, start); };
  // The probe's flag is ignored, and the drive is always read again from disk.
  probe.GetDriveInfo = [](PDriveInfo drive, bool) { return ReiserFSReader.GetDriveInfo(drive); };
  RegisterFileSystemReader(TProbe::ReiserFS, probe);
}

namespace {
// The comma expression runs registration during static initialization of this file's objects.
const bool kRegistered = (RegisterReiserFSReader(), true);
}  // namespace
