#pragma once
// The APFS reader, container layer: recognises a container superblock (or, failing that, a lone volume
// superblock, which makes a "broken" container of 4096-byte blocks), chooses the newest usable copy of the
// container superblock (block 0 and the checkpoint descriptor area), loads the volumes through the
// container's object map, gives the caption of a container drive, reads object maps and walks B-trees
// (every version of every child, older ones flagged deleted), and lists the on-disk structures for the
// hex viewer. What file-system leaves hold is handed to the caller's leaf visitor.
//
// Block numbers become sectors relative to the drive (BlockToSector); every read adds the drive's
// FirstSector. Nothing here throws: a failed read ends what was being read.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/apple/apfs_format.h"
#include "engine/core/drive_model.h"
#include "engine/core/files.h"
#include "engine/core/readers.h"

// The on-disk structures of an APFS container for the hex viewer; every position is a container block.
struct TAPFSContainerStructure {
  int64_t Superblock = 0;
  int64_t ObjectMap = 0;
  int64_t CheckpointDescriptor = 0;
  int64_t CheckpointData = 0;
};
struct TAPFSVolumeStructure {
  int64_t Superblock = 0;
  int64_t ObjectMap = 0;
  int64_t ExtentTree = 0;
  int64_t SnapshotTree = 0;
  std::string VolumeName;
};
struct TAPFSStructure {
  TAPFSContainerStructure Container;
  std::vector<TAPFSVolumeStructure> Volumes;
};

class TAPFS {
 public:
  using TMapElement = apfs::MapElement;
  // Every translation of an object map, sorted by object id, then transaction id: for one id the last
  // entry is the newest version.
  using TMap = std::vector<TMapElement>;

  // One usable copy of the container superblock: its transaction id and its sector on the drive.
  struct TChpDataArea {
    int64_t ID = 0;
    int64_t SectorNumber = 0;
  };
  using TChpDataAreas = std::vector<TChpDataArea>;  // highest transaction id first, ids unique

  // A leaf met by a tree walk: its block (as read), its block number, and how the walk reached it.
  struct TLeaf {
    const TByteDynArray& Block;
    int64_t Address = 0;
    const apfs::Node& Node;
    bool RootOnly = false;
    bool Deleted = false;
    bool Progress = false;
  };
  using TLeafVisitor = std::function<void(const TLeaf& leaf)>;

  // ---- Container ----
  // Whether the buffer holds, at `start`, a container superblock or a volume superblock.
  bool IsPartition(const TByteDynArray& buf, int64_t start);
  // Fills the drive's APFS information from one buffer: a container superblock (with its volumes, unless
  // the record is the reader's scratch record), else a lone volume superblock (a broken container).
  bool GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start);
  // Opens a drive: the newest copy of the container superblock that lists volumes, else the newest that
  // parses; a broken container is taken as it is.
  bool GetDriveInfo(PDriveInfo drive);
  std::string GetContainerCaption(const TDriveInfo* drive);
  static bool IsSameUUID(std::span<const uint8_t> a, std::span<const uint8_t> b);
  static bool IsEmptyUUID(std::span<const uint8_t> uuid);
  int64_t BlockToSector(const TDriveInfo* drive, int64_t block) const;
  // The copies of the container superblock, newest first, and the block size of block 0's copy.
  TChpDataAreas CollectSuperblockCopies(PDriveInfo drive, uint32_t& blockSize);
  // A volume superblock at `offset` of the buffer, whose sector (from the container's start) is `sector`.
  bool ParseVolumeSuperblock(const TByteDynArray& buf, int64_t offset, int64_t sector, TAPFSVolume& volume);

  // ---- Object maps and trees ----
  // Every entry of the object map whose object (type 11) lies at `block`; empty when its tree lies
  // outside the container.
  TMap ReadObjectMap(PDriveInfo drive, int64_t block);
  // The entries of `map` with object id `id`, oldest first (binary search; `map` sorted as ReadObjectMap
  // leaves it).
  static TMap GetObjectVersions(int64_t id, const TMap& map);
  // Walks a tree from `block`: a leaf goes to `leaf`, an index node's children are walked (block numbers
  // in a physical tree, else every version of the child id in `map`, newest first, the older ones with the
  // deleted flag). Each block is read once per visited set.
  void WalkTreeNode(PDriveInfo drive, const TMap& map, int64_t block, bool rootOnly, int levelLimit, bool deleted,
                    bool progress, apfs::TreeInfo& info, const TLeafVisitor& leaf);
  // Visited-block sets: one per walked volume; tests and inserts use the last.
  void PushVisitedSet() { FAnalysedBlocks.emplace_back(); }
  void ClearVisitedSets() { FAnalysedBlocks.clear(); }
  bool IsBlockAnalysed(int64_t block, bool add);

  // ---- File-system records ----
  enum class TFileType : uint8_t {
    ftUnknown, ftFIFO, ftCharacterDevice, ftDirectory, ftBlockDevice, ftRegularFile, ftSymbolicLink, ftSocket,
    ftWhiteout
  };
  // The leaves that hold extent records of one object id, each once, in the order met.
  struct TFileExtent {
    bool Deleted = false;  // given to a file already
    int64_t ID = 0;
    std::vector<int64_t> Blocks;
  };
  using TFileExtents = std::vector<TFileExtent>;  // sorted by ID, ids unique
  struct TDirEntry {
    bool Deleted = false;  // named a file already
    int64_t ID = 0;
    int64_t ParentID = 0;
    TFileType FileType = TFileType::ftUnknown;
    TDateTime dtAdded = 0;
    std::string Name;
  };
  using TDirEntries = std::vector<TDirEntry>;  // sorted by ID, ids unique
  // One run of a file: `Count` blocks from container block `Block` (0: a hole) at byte `FileOffset`.
  struct TExtent {
    int64_t FileOffset = 0;
    int64_t Block = 0;
    int64_t Count = 0;
  };
  using TExtents = std::vector<TExtent>;
  struct TLastDataExtents {
    const TDriveInfo* DriveInfo = nullptr;
    int64_t FileID = -1;
    TExtents Extents;
  };
  // The working lists one pass fills.
  struct TLists {
    TFileArray Files;
    TFileExtents Extents;
    TDirEntries DirEntries;
  };

  static TFileType FileTypeFromMode(uint16_t mode);
  static TFileType FileTypeFromFlags(uint16_t flags);
  // Turns the records of one file-system leaf into the working lists (inodes of folders and regular files,
  // directory records naming them, the leaves holding each file's extent records).
  void ParseLeafRecords(int64_t address, bool rootOnly, const TByteDynArray& buf, const apfs::Node& node,
                        bool deleted, bool progress, TLists& lists);
  static void AddDirEntry(const TDirEntry& entry, TDirEntries& list);
  static void AddFileExtent(const TFileExtent& entry, TFileExtents& list);

  // ---- Listing assembly ----
  // The drive-wide number of object `id` of volume `volume`; -1 when it has none and `add` is clear.
  int64_t GetNewID(PDriveInfo drive, size_t volume, int64_t id, bool add);
  void ApplyDirEntries(TFileArray& files, TDirEntries& entries);
  void ApplyFileExtents(TFileArray& files, TFileExtents& extents, bool onlyWhenNone);
  void RenumberFiles(PDriveInfo drive, size_t volume, TFileArray& files);
  static bool IsTrashFolder(const TFile& file);
  std::string VolumeFolderName(const TDriveInfo* drive, size_t volume) const;
  void AddVolumeFolder(int driveNumber, size_t volume, bool deleted);
  void AddVolumeFiles(int driveNumber, size_t volume, TLists& lists);

  // ---- Analysis and listing ----
  void DoBeforeAnalyse(PDriveInfo drive);
  void DoAfterAnalyse(PDriveInfo drive);
  void AnalyseSystem(int driveNumber);
  // The tree pass of one volume: every version of its root, newest first; older ones give deleted files.
  void AnalyseVolume(int driveNumber, size_t volume, bool allDeleted, bool progress);
  void GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten);
  // The block pass of volume `volume`: file-system leaves near the volume's tree that no walk reached.
  void ScanVolumeLeaves(int driveNumber, size_t volume);
  // Whether a file with these on-disk ids and name is in the global list in any volume; `volume` := that one.
  bool IsFileListed(int driveNumber, int64_t parentID, int64_t fileID, const std::string& name, size_t& volume);
  // Directory entries that named no file, added as deleted entries without size or data.
  void AddOrphanDirEntries(int driveNumber, size_t volume, TDirEntries& entries);
  // The block pass asks for every record it meets whether the global list holds it already. The list answers
  // by walking all children of the record's folder, which made the pass quadratic in a folder's size (a
  // folder of 20,000 files took seconds); while the pass runs, the drive's entries are looked up by folder
  // and name instead. The answers are the same: candidates are checked with the list's own rule.
  void IndexListedFiles(int driveNumber);
  void ClearListedIndex();
  // Files.Add unless the list holds the file already (Files.IsAdded's rule), keeping the index current.
  void AddFileOnce(const TFileInfo& info, int64_t parentCluster);

  // ---- File data ----
  bool FindFileObject(const TDriveInfo* drive, int64_t number, size_t& volume, int64_t& objectID) const;
  void PrepareFileExtents(PDriveInfo drive, const TFile& file);
  const TExtents& LastExtents() const { return FLastDataExtents.Extents; }
  void GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                   int incDataSector);
  void GetFileFragments(const TFile& file, TFileFragments& result);
  int64_t GetSizeOnDisk(const TFile& file);
  // Sorted extents with every gap (one before offset 0 too) filled by a hole.
  static void FillHoles(TExtents& extents, uint32_t blockSize);

  int64_t FAnalyseTotal = 0;
  int64_t FAnalyseCurrent = 0;

  // ---- Structure map ----
  void FillStructure(const TDriveInfo* drive, TAPFSStructure& value);

  // Blocks read by tree walks since the counter was last reset (tests check that loops are read once).
  int64_t NodeReads = 0;

 private:
  TDriveInfo FTmpDriveInfo;
  std::vector<std::unordered_set<int64_t>> FAnalysedBlocks;
  struct TListedKeyHash {
    size_t operator()(const std::pair<int64_t, std::string>& k) const {
      return std::hash<std::string>()(k.second) ^ (std::hash<int64_t>()(k.first) * 0x9E3779B97F4A7C15ull);
    }
  };
  // Entries of the drive being scanned by (parent cluster, name); used only while FListedDrive >= 0.
  std::unordered_map<std::pair<int64_t, std::string>, std::vector<int>, TListedKeyHash> FListed;
  int FListedDrive = -1;
  const std::vector<int>* ListedCandidates(int64_t parent, const std::string& name) const;
  TLastDataExtents FLastDataExtents;
  // While the superblock copies are collected: the container's block count, which every run of the
  // checkpoint area must stay inside, and the chunks the runs may still read (a damaged area tree could
  // otherwise name the whole container a thousand times).
  int64_t FAreaBlockCount = 0;
  int64_t FAreaChunksLeft = 0;

  bool ParseContainerSuperblock(PDriveInfo drive, const TByteDynArray& buf, int64_t start);
  void LoadVolumes(PDriveInfo drive, const std::vector<int64_t>& ids);
  bool ReadBlock(PDriveInfo drive, int64_t block, TByteDynArray& buf);
  void ReadMapNode(PDriveInfo drive, int64_t block, int levelLimit, apfs::TreeInfo& info, TMap& map);
  void InsertCopy(TChpDataAreas& copies, int64_t id, int64_t sector);
  void ScanCheckpointArea(PDriveInfo drive, uint32_t blockSize, int64_t firstBlock, int64_t blockCount,
                          TChpDataAreas& copies);
  void ScanCheckpointTree(PDriveInfo drive, uint32_t blockSize, int64_t block, int levelLimit, TChpDataAreas& copies);
};

extern TAPFS APFSReader;

// Registers the reader's probe for fsAPFS and the drive list's container caption (also done once at
// start-up).
void RegisterAPFSReader();
