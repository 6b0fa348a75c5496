// The Btrfs analysis: the current trees from the root tree (every tree a ROOT_ITEM names: the top-level file
// tree, subvolumes and snapshots), then the leaves copy-on-write left behind in the chunks that held a node,
// whose inodes and names not met in the current trees become deleted entries.
#include <algorithm>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/unix/btrfs.h"
#include "foundation/buffers.h"

namespace {

// The inode number of a tree's root folder, and also the first subvolume tree number: GetNewID
// folds every tree numbered below it into kTopLevelTree, and RootToDrive turns this inode into
// fcRootDir.
constexpr int64_t kRootInode = 256;
// Trees below the first subvolume number share the top-level tree's identities. (Subvolumes are numbered
// from 256 on, so the first one must not be taken for the top level.)
constexpr int64_t kTopLevelTree = 5;
// A scan gives up on a chunk after this many node positions in a row without a leaf of the volume.
constexpr int kScanMisses = 256;

// Joins the four fields with "/" so that one text key stands for (subvolume, inode, parent, name);
// for example NameKey(257, 300, 256, "a") gives "257/300/256/a". AddedNames and DirItemKeys both
// use this form, so an added entry and a directory item of the same name compare equal.
std::string NameKey(int64_t subVolume, int64_t inode, int64_t parent, const std::string& name) {
  return std::to_string(subVolume) + "/" + std::to_string(inode) + "/" + std::to_string(parent) + "/" + name;
}

// Uses the same form as NameKey, which lets MergeDirItems find a directory item in the AddedNames
// that AddDirFiles filled.
std::string DirItemKey(const btrfs::DirItem& d) { return NameKey(d.SubVolumeID, d.ObjectID, d.ParentID, d.Name); }

// A tree's root folder becomes fcRootDir. GetNewID then gives (5, fcRootDir) the number fcRootDir,
// and (subvolume, fcRootDir) the number AddSubVolumes gave that subvolume's folder, so a
// subvolume's top entries land in its folder.
int64_t RootToDrive(int64_t inode) { return inode == kRootInode ? fcRootDir : inode; }

}  // namespace

// The FileIndex values are positions in DirFiles. AddDirFiles replaces the list with the entries
// it kept, so every stored index must be rebuilt afterwards.
void TBtrfs::TLists::Reindex() {
  FileIndex.clear();
  for (size_t i = 0; i < DirFiles.size(); ++i)
    FileIndex[{DirFiles[i].SubVolumeID, DirFiles[i].AFile.FileInfo.FirstCluster}].push_back(i);
}

// The index is recorded before the push, so it equals the new entry's position.
void TBtrfs::TLists::Append(TDirFile entry) {
  FileIndex[{entry.SubVolumeID, entry.AFile.FileInfo.FirstCluster}].push_back(DirFiles.size());
  DirFiles.push_back(std::move(entry));
}

// Reports whether the address was seen and, with `add`, marks it. WalkTree marks every node it
// enters; ScanMetadataChunk only asks, so the chunk scan skips the nodes the walks already read.
bool TBtrfs::IsNodeAnalysed(int64_t address, bool add) {
  if (FAnalysedNodes.count(address) != 0) return true;
  if (add) FAnalysedNodes.insert(address);
  return false;
}

// FIDIndex caches drive->BtrfsInfo.IDs. It is rebuilt when another drive is asked for, or when its
// size no longer matches the table, for example after DoBeforeAnalyse cleared the IDs.
int64_t TBtrfs::GetNewID(PDriveInfo drive, int64_t subVolume, int64_t object, bool add) {
  if (drive == nullptr) return -1;
  if (subVolume < kRootInode) subVolume = kTopLevelTree;
  std::vector<TBtrfsID>& ids = drive->BtrfsInfo.IDs;
  if (FIDDrive != drive || FIDIndex.size() != ids.size()) {
    FIDIndex.clear();
    for (const TBtrfsID& id : ids) FIDIndex.emplace(std::make_pair(id.SubVolumeID, id.ObjectID), id.NewID);
    FIDDrive = drive;
  }
  const auto it = FIDIndex.find({subVolume, object});
  if (it != FIDIndex.end()) return it->second;
  if (!add) return -1;
  TBtrfsID id;
  id.SubVolumeID = subVolume;
  id.ObjectID = object;
  // A new pair gets the table's size before the push, its own position: with 3 entries in the
  // table, the next new pair gets 3. The top-level root folder is the exception and keeps
  // fcRootDir.
  id.NewID = subVolume == kTopLevelTree && object == fcRootDir ? fcRootDir : static_cast<int64_t>(ids.size());
  ids.push_back(id);
  FIDIndex.emplace(std::make_pair(subVolume, object), id.NewID);
  return id.NewID;
}

// Raising FAnalysisCount makes a held TLastFileExtents, which is keyed by Analysis, stop matching.
// The visited sets and the node counter start again for this run.
void TBtrfs::DoBeforeAnalyse(PDriveInfo drive) {
  if (drive != nullptr) drive->BtrfsInfo.IDs.clear();
  // The identity table is rebuilt: file numbers held from before may now name other files.
  ++FAnalysisCount;
  FIDIndex.clear();
  FIDDrive = nullptr;
  FAnalysedNodes.clear();
  FWalkedNodes.clear();
  AnalysisNodeReads = 0;
}

// Only the visited sets are dropped. The identity table stays, because the numbers of the files
// already listed index it.
void TBtrfs::DoAfterAnalyse(PDriveInfo) {
  FAnalysedNodes.clear();
  FWalkedNodes.clear();
}

// Recursive descent of one tree. The child's level is checked against its parent's, a ROOT_ITEM in
// a leaf starts a nested walk of another tree, and only the outermost call reports progress, since
// children get `progress` false.
void TBtrfs::WalkTree(PDriveInfo drive, int64_t address, TLists& lists, bool progress, int64_t treeNumber,
                      int expectedLevel) {
  if (drive == nullptr || address <= 0 || !CanAnalyse) return;
  // A node shared by several trees (a snapshot and its source) is walked once per tree, so that each lists
  // its own files; within one tree a node is met once.
  if (!FWalkedNodes.insert({treeNumber, address}).second) return;
  // The node is marked before it is read, so the chunk scan skips this address even if the node
  // then fails to parse.
  IsNodeAnalysed(address, true);
  const uint32_t nodeSize = drive->BtrfsInfo.NodeSize;
  // FWalkDepth caps nesting. ROOT_ITEMs start walks from inside this call, so the depth counts
  // tree levels and nested trees together.
  if (nodeSize < btrfs::kMinNodeSize || nodeSize > btrfs::kMaxNodeSize || FWalkDepth > 64) return;
  TByteDynArray node;
  if (!SafeSetLength(node, nodeSize)) return;
  ReadLogical(drive, address, nodeSize, node.data());
  ++AnalysisNodeReads;
  PumpEvents();
  if (!CanAnalyse) return;
  TNodeHeader header;
  if (!btrfs::ParseHeader(node.data(), node.size(), 0, header)) return;
  // Items are credited to the tree being walked rather than to the owner stored in the node, so a
  // node a snapshot shares with its source lists its files under each tree.
  header.Owner = treeNumber;
  if (header.Level > btrfs::kMaxLevel) return;
  // A child must sit one level below the node that points to it: a parent of level 2 accepts only
  // level-1 children. A root, called with -1, may have any level.
  if (expectedLevel >= 0 && expectedLevel != header.Level + 1) return;
  // The chunk holding this node is marked; AnalyseTrees scans only chunks whose HasMetadata is
  // set.
  FlagMetadataChunk(drive, address);
  ++FWalkDepth;
  if (header.Level == 0) {
    ProcessLeaf(drive, address, node, header, true, progress, lists);
  } else {
    TPointers pointers;
    btrfs::ParseKeyPointers(node.data(), node.size(), header, pointers);
    for (size_t i = 0; i < pointers.size() && CanAnalyse; ++i) {
      WalkTree(drive, pointers[i].LogicalAddress, lists, false, treeNumber, header.Level);
      // Progress is the share of the root node's pointers done, scaled to 0..0.2: 3 of 12 pointers
      // gives 0.05.
      if (progress) AnalyseProgressChanged(static_cast<double>(i + 1) / static_cast<double>(pointers.size()) * 0.2);
      PumpEvents();
    }
  }
  --FWalkDepth;
}

// Handles a leaf's items in order. An INODE_REF is used only when an INODE_ITEM of the same (tree,
// inode) came before it, in this leaf or an earlier one. ROOT_ITEMs are followed only when
// `followRoots` is set, which the chunk scan never does.
void TBtrfs::ProcessLeaf(PDriveInfo drive, int64_t address, const TByteDynArray& buf, TNodeHeader header,
                         bool followRoots, bool progress, TLists& lists) {
  TItems items;
  btrfs::ParseItems(buf.data(), buf.size(), 0, header, items);
  int rootsTotal = 0, rootsDone = 0;
  if (followRoots)
    for (const TItem& item : items) rootsTotal += item.K.ItemType == btrfs::kRootItem ? 1 : 0;
  for (const TItem& item : items) {
    if (!CanAnalyse) return;
    switch (item.K.ItemType) {
      case btrfs::kInodeItem: {
        btrfs::InodeInfo inode;
        if (!btrfs::ParseInodeInfo(item, inode)) break;
        // An entry of this inode still waiting for its name takes no second copy.
        const auto known = lists.FileIndex.find({header.Owner, inode.ObjectID});
        // The entry is skipped when an entry of this inode is still waiting for its name, so a
        // leaf met twice adds no second copy. Entries already named do not block it, so a new copy
        // can take the next reference.
        if (known != lists.FileIndex.end() &&
            std::any_of(known->second.begin(), known->second.end(),
                        [&](size_t i) { return lists.DirFiles[i].AFile.FileInfo.strName.empty(); }))
          break;
        TDirFile entry;
        entry.SubVolumeID = header.Owner;
        TFiles::ClearInfo(entry.AFile.FileInfo, -1);
        // A ParentCluster of 0 means no reference has named the entry yet. AddDirFiles holds such
        // entries back until its final flush.
        entry.AFile.ParentCluster = 0;
        TFileInfo& f = entry.AFile.FileInfo;
        f.FirstCluster = inode.ObjectID;
        f.blnFolder = inode.IsFolder;
        f.Atributes.blnReadOnly = inode.ReadOnly;
        f.Atributes.blnCompressed = inode.Compressed;
        f.aSize = inode.Size;
        f.blnDamaged = !inode.IsFolder && inode.Size < 0;
        f.TimeStamp.dtCreated = inode.ChangeTime;
        f.TimeStamp.dtModified = inode.ModifyTime;
        f.TimeStamp.dtAccessed = inode.AccessTime;
        f.TimeStamp.dtMetadataModified = inode.CreateTime;
        lists.Append(std::move(entry));
        break;
      }
      // The last waiting entry of the inode takes the reference's name and parent. It is marked
      // Dead when a live entry already carries the same name under the same parent. A reference
      // with no waiting entry is dropped.
      case btrfs::kInodeRef: {
        btrfs::InodeRef ref;
        if (!btrfs::ParseInodeRef(item, ref)) break;
        const auto it = lists.FileIndex.find({header.Owner, ref.ObjectID});
        if (it == lists.FileIndex.end()) break;
        TDirFile* waiting = nullptr;
        bool named = false;
        for (size_t i : it->second) {
          const TDirFile& e = lists.DirFiles[i];
          if (e.AFile.FileInfo.strName.empty()) waiting = &lists.DirFiles[i];
          else if (!e.Dead && e.AFile.FileInfo.strName == ref.Name && e.AFile.ParentCluster == ref.ParentID) named = true;
        }
        if (waiting == nullptr) break;
        waiting->AFile.ParentCluster = ref.ParentID;
        waiting->AFile.FileInfo.strName = ref.Name;
        waiting->Dead = named;
        break;
      }
      case btrfs::kDirItem: {
        btrfs::DirItem dir;
        // Only items that name an inode (ObjectID above 0) of a folder or regular file are kept.
        // DirItemKeys drops a copy of the same item met again, for example in an old leaf.
        if (!btrfs::ParseDirItem(header, item, dir) || dir.ObjectID <= 0) break;
        if (dir.FileType != btrfs::TFileType::ftDirectory && dir.FileType != btrfs::TFileType::ftRegularFile) break;
        if (lists.DirItemKeys.insert(DirItemKey(dir)).second) lists.DirItems.push_back(std::move(dir));
        break;
      }
      case btrfs::kExtentData: {
        const auto it = lists.FileIndex.find({header.Owner, item.K.ObjectID});
        if (it == lists.FileIndex.end() || it->second.empty()) break;
        // The leaf is recorded on the inode's newest entry, in FirstClusters. LoadFileExtents
        // later reads these leaves to gather the file's extents.
        auto& leaves = lists.DirFiles[it->second.back()].AFile.FileInfo.FirstClusters;
        if (std::find(leaves.begin(), leaves.end(), address) == leaves.end()) leaves.push_back(address);
        break;
      }
      // Each ROOT_ITEM names a tree's root node. That tree is walked under the tree number in the
      // item's key, and progress advances by roots done: 2 of 8 gives 0.05.
      case btrfs::kRootItem: {
        if (!followRoots) break;
        int64_t root = 0;
        if (btrfs::ParseRootItem(item, root))
          WalkTree(drive, root, lists, false, static_cast<int32_t>(item.K.ObjectID), -1);
        ++rootsDone;
        if (progress && rootsTotal > 0)
          AnalyseProgressChanged(std::min(1.0, static_cast<double>(rootsDone) / rootsTotal) * 0.2);
        PumpEvents();
        break;
      }
      case btrfs::kRootBackref:
      case btrfs::kRootRef: {
        // A ROOT_BACKREF keys the subvolume by its ObjectID and a ROOT_REF by its Offset. The
        // first item met for an id gives the subvolume's name.
        const int64_t id = item.K.ItemType == btrfs::kRootBackref ? item.K.ObjectID : item.K.Offset;
        if (lists.SubVolumeIDs.count(id) != 0) break;
        btrfs::SubVolume sub;
        if (!btrfs::ParseRootRef(item, sub)) break;
        sub.ID = id;
        lists.SubVolumeIDs.insert(id);
        lists.SubVolumes.push_back(std::move(sub));
        break;
      }
      default: break;
    }
  }
}

// Reads a chunk node-size step by node-size step; a 1 GiB chunk with 16 KiB nodes has 65536
// positions. It handles leaves of this volume that no walk reached and gives up after kScanMisses
// positions in a row without one.
void TBtrfs::ScanMetadataChunk(PDriveInfo drive, size_t chunkIndex, int chunksDone, int metadataChunks,
                               TLists& lists, bool progress) {
  if (drive == nullptr || chunkIndex >= drive->BtrfsInfo.Chunks.size()) return;
  const uint32_t nodeSize = drive->BtrfsInfo.NodeSize;
  if (nodeSize < btrfs::kMinNodeSize || nodeSize > btrfs::kMaxNodeSize) return;
  const TBtrfsChunk chunk = drive->BtrfsInfo.Chunks[chunkIndex];
  TByteDynArray node;
  if (!SafeSetLength(node, nodeSize)) return;
  int misses = 0, longest = 0;
  for (int64_t k = 0; (k + 1) * nodeSize <= chunk.Size && CanAnalyse; ++k) {
    const int64_t address = chunk.AddressVirtual + k * nodeSize;
    if (IsNodeAnalysed(address, false)) continue;
    // ReadLogical may place fewer bytes than asked, so the buffer is cleared first; otherwise the
    // previous node's bytes could parse again.
    std::fill(node.begin(), node.end(), 0);
    ReadLogical(drive, address, nodeSize, node.data());
    ++AnalysisNodeReads;
    TNodeHeader header;
    if (btrfs::ParseHeader(node.data(), node.size(), 0, header) &&
        btrfs::SameUUID(header.FSUUID, drive->BtrfsInfo.UUID) && header.Level == 0) {
      ProcessLeaf(drive, address, node, header, false, false, lists);
      misses = 0;
    } else {
      longest = std::max(longest, ++misses);
      if (misses >= kScanMisses) break;
      if (progress && metadataChunks > 0) {
        // Of the longest miss run and the position reached, the larger fraction counts. With 1 of
        // 4 chunks done and f 0.5, progress is 0.2 + 0.8 * 1.5 / 4 = 0.5.
        const double f = std::max(std::min(1.0, static_cast<double>(longest) / kScanMisses),
                                  std::min(1.0, static_cast<double>(k * nodeSize) / static_cast<double>(chunk.Size)));
        AnalyseProgressChanged(0.2 + 0.8 * (chunksDone + f) / metadataChunks);
      }
    }
    PumpEvents();
  }
}

// Each subvolume becomes a folder under the drive's root numbered (subvolume, fcRootDir), the
// number its own root entries use as parent. Added keeps it to one folder across the passes.
void TBtrfs::AddSubVolumes(int driveNumber, TLists& lists, bool deleted) {
  if (Drives.IsWrongNumber(driveNumber)) return;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  for (btrfs::SubVolume& sub : lists.SubVolumes) {
    if (sub.Added) continue;
    TFileInfo f;
    TFiles::ClearInfo(f, driveNumber);
    f.blnFolder = true;
    f.blnDeleted = deleted;
    f.FirstCluster = GetNewID(drive, sub.ID, fcRootDir, true);
    f.strName = sub.Name;
    f.IconIndex = deleted ? EngineIcons.DiskDeleted : EngineIcons.DiskNormal;
    Files.Add(f, fcRootDir, true);
    sub.Added = true;
  }
}

// Moves entries that have both a name and a parent into the file list. Entries without a name, or
// without a parent unless `flushAll`, are kept, marked deleted, for later leaves or directory
// items to complete. Dead and ".." entries are dropped.
void TBtrfs::AddDirFiles(int driveNumber, TLists& lists, bool flushAll, bool deleted) {
  if (Drives.IsWrongNumber(driveNumber)) return;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  TDirFiles kept;
  size_t i = 0;
  for (; i < lists.DirFiles.size() && CanAnalyse; ++i) {
    TDirFile& entry = lists.DirFiles[i];
    TFileInfo& f = entry.AFile.FileInfo;
    if (entry.Dead) continue;
    if (f.strName.empty() || (entry.AFile.ParentCluster == 0 && !flushAll)) {
      f.blnDeleted = true;
      kept.push_back(std::move(entry));
      continue;
    }
    if (f.strName == "..") continue;
    // The directory items of a name added here need no entry of their own later.
    lists.AddedNames.insert(NameKey(entry.SubVolumeID, f.FirstCluster, entry.AFile.ParentCluster, f.strName));
    f.blnDeleted = deleted;
    // Both the parent and the entry get identity numbers here, so a parent not listed yet already
    // has the number its own entry will receive.
    const int64_t parent = GetNewID(drive, entry.SubVolumeID, RootToDrive(entry.AFile.ParentCluster), true);
    f.FirstCluster = GetNewID(drive, entry.SubVolumeID, RootToDrive(f.FirstCluster), true);
    f.aDriveNumber = driveNumber;
    // An entry already listed under this parent is not added twice unless FPartRec is set.
    if (!FPartRec && Files.IsAdded(f, parent)) continue;
    Files.Add(f, parent, true);
    PumpEvents();
  }
  // A cancelled run drops what is still pending.
  if (i < lists.DirFiles.size()) kept.clear();
  lists.DirFiles = std::move(kept);
  lists.Reindex();
}

// MergedDirItems is the cursor, so each call handles only the items gathered since the last one.
void TBtrfs::MergeDirItems(TLists& lists) {
  // Each directory item is merged once: a name whose entry was added since needs nothing more, and one met
  // again in an older leaf is not a second file.
  for (; lists.MergedDirItems < lists.DirItems.size(); ++lists.MergedDirItems) {
    const btrfs::DirItem& item = lists.DirItems[lists.MergedDirItems];
    if (lists.AddedNames.count(DirItemKey(item)) != 0) continue;
    const bool folder = item.FileType == btrfs::TFileType::ftDirectory;
    const auto it = lists.FileIndex.find({item.SubVolumeID, item.ObjectID});
    TDirFile* match = nullptr;
    bool sameName = false;
    if (it != lists.FileIndex.end())
      for (size_t i : it->second) {
        TDirFile& candidate = lists.DirFiles[i];
        if (candidate.Dead) continue;
        // The first live entry whose parent is unknown or matches the item is chosen. Any live
        // entry with the item's name, under whatever parent, suppresses a new deleted entry below.
        if (match == nullptr && (candidate.AFile.ParentCluster == 0 || candidate.AFile.ParentCluster == item.ParentID))
          match = &candidate;
        sameName = sameName || candidate.AFile.FileInfo.strName == item.Name;
      }
    // The item completes the chosen entry only when that entry has no name yet or the same name.
    // For example, a waiting entry of inode 300 takes the item's name "a" and its parent 256.
    if (match != nullptr && (match->AFile.FileInfo.strName.empty() || match->AFile.FileInfo.strName == item.Name)) {
      match->AFile.FileInfo.blnFolder = folder;
      if (match->AFile.ParentCluster == 0) match->AFile.ParentCluster = item.ParentID;
      if (match->AFile.FileInfo.strName.empty()) match->AFile.FileInfo.strName = item.Name;
      continue;
    }
    if (sameName) continue;
    // A name whose inode is not (or no longer) known: a deleted entry of size 0.
    TDirFile entry;
    entry.SubVolumeID = item.SubVolumeID;
    TFiles::ClearInfo(entry.AFile.FileInfo, -1);
    entry.AFile.ParentCluster = item.ParentID;
    entry.AFile.FileInfo.FirstCluster = item.ObjectID;
    entry.AFile.FileInfo.blnFolder = folder;
    entry.AFile.FileInfo.blnDeleted = true;
    entry.AFile.FileInfo.strName = item.Name;
    lists.Append(std::move(entry));
  }
}

// The first pass walks the root tree as tree 1 and adds what it names as current files. The second
// pass scans each chunk that held a node and, after each chunk, adds what has become complete as
// deleted.
void TBtrfs::AnalyseTrees(int driveNumber, bool progress) {
  if (Drives.IsWrongNumber(driveNumber)) return;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  TLists lists;
  if (drive->BtrfsInfo.Root > 0) {
    WalkTree(drive, drive->BtrfsInfo.Root, lists, progress, 1, -1);
    AddSubVolumes(driveNumber, lists, false);
    AddDirFiles(driveNumber, lists, false, false);
    MergeDirItems(lists);
  }
  PumpEvents();
  // A partial-recovery analysis of a one-device volume stops after the current trees.
  if (!CanAnalyse || (IsPartRecAnalyse() && drive->BtrfsInfo.DevCount == 1)) return;
  // The drive record may move while files are added; take it again by number.
  drive = &Drives.List[static_cast<size_t>(driveNumber)];
  std::vector<size_t> metadata;
  for (size_t i = 0; i < drive->BtrfsInfo.Chunks.size(); ++i)
    if (drive->BtrfsInfo.Chunks[i].HasMetadata) metadata.push_back(i);
  for (size_t done = 0; done < metadata.size() && CanAnalyse; ++done) {
    ScanMetadataChunk(&Drives.List[static_cast<size_t>(driveNumber)], metadata[done], static_cast<int>(done),
                      static_cast<int>(metadata.size()), lists, progress);
    if (!CanAnalyse) break;
    AddSubVolumes(driveNumber, lists, true);
    AddDirFiles(driveNumber, lists, false, true);
    MergeDirItems(lists);
  }
  // The final flush also adds the entries whose parent never became known.
  if (CanAnalyse) AddDirFiles(driveNumber, lists, true, true);
}

// The drive is marked aiPartial first and marked aiFull only when the run was not cancelled. An
// exception inside the chunk reading or the walks still reaches DoAfterAnalyse.
void TBtrfs::AnalyseSystem(int driveNumber) {
  try {
    AnalyseProgressChanged(0);
    if (Drives.IsWrongNumber(driveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
    drive->Analysed = TAnalyseInformation::aiPartial;
    if (!GetDriveInfo(drive)) return;
    FPartRec = IsPartRecAnalyse();
    DoBeforeAnalyse(drive);
    try {
      FillChunks(drive);
      if (CanAnalyse) AnalyseTrees(driveNumber, true);
    } catch (...) {
    }
    DoAfterAnalyse(drive);
    // Drives.List may have moved while files were added, so the record is taken again by number.
    if (CanAnalyse && !Drives.IsWrongNumber(driveNumber)) {
      Drives.List[static_cast<size_t>(driveNumber)].Analysed = TAnalyseInformation::aiFull;
      AnalyseProgressChanged(1);
    }
  } catch (...) {
    DoAfterAnalyse(nullptr);
  }
}

// A listing from the current trees only, with no chunk scan. DoBeforeAnalyse clears the identity
// table, so numbers handed out by an earlier analysis no longer apply. Subvolume folders come
// first, then the merged entries.
void TBtrfs::GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten) {
  if (drive == nullptr) return;
  try {
    if (!GetDriveInfo(drive)) return;
    DoBeforeAnalyse(drive);
    FillChunks(drive);
    TLists lists;
    bool stop = false;
    // onGotten gets each file on its own and may set `stop`; the file goes into `result` either
    // way.
    auto hand = [&](TFile& file) {
      if (onGotten) onGotten(TFileArray{file}, stop);
      result.push_back(file);
    };
    if (drive->BtrfsInfo.Root > 0) WalkTree(drive, drive->BtrfsInfo.Root, lists, false, 1, -1);
    for (btrfs::SubVolume& sub : lists.SubVolumes) {
      if (stop) break;
      TFile file;
      TFiles::ClearInfo(file.FileInfo, -1);
      file.ParentCluster = fcRootDir;
      file.FileInfo.blnFolder = true;
      file.FileInfo.FirstCluster = GetNewID(drive, sub.ID, fcRootDir, true);
      file.FileInfo.strName = sub.Name;
      file.FileInfo.IconIndex = EngineIcons.DiskNormal;
      hand(file);
    }
    MergeDirItems(lists);
    for (TDirFile& entry : lists.DirFiles) {
      if (stop) break;
      TFile file = entry.AFile;
      if (file.FileInfo.strName.empty() || file.FileInfo.strName == "..") continue;
      // An entry whose parent never became known is listed as deleted.
      if (file.ParentCluster == 0) file.FileInfo.blnDeleted = true;
      file.ParentCluster = GetNewID(drive, entry.SubVolumeID, RootToDrive(file.ParentCluster), true);
      file.FileInfo.FirstCluster = GetNewID(drive, entry.SubVolumeID, RootToDrive(file.FileInfo.FirstCluster), true);
      // Only the top-level root's entries map to fcRootDir. A subvolume's root entries get its
      // folder's number, so `rootDirOnly` leaves them out.
      if (rootDirOnly && file.ParentCluster != fcRootDir) continue;
      // A file already in `result` with the same number, folder flag and name is not handed out
      // again.
      const bool listed = std::any_of(result.begin(), result.end(), [&](const TFile& r) {
        return r.FileInfo.FirstCluster == file.FileInfo.FirstCluster && r.FileInfo.blnFolder == file.FileInfo.blnFolder &&
               r.FileInfo.strName == file.FileInfo.strName;
      });
      if (!listed) hand(file);
    }
    DoAfterAnalyse(drive);
  } catch (...) {
    DoAfterAnalyse(drive);
  }
}
