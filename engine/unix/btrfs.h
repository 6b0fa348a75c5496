#pragma once
// The Btrfs reader: recognises a volume by one of its three superblock copies, fills the drive's TBtrfsInfo
// with the superblock fields, its device item and the chunk map (seeded from the system chunk array,
// completed from the chunk tree), and turns logical addresses into reads of the devices: each chunk is
// described as a small RAID array over its stripes and read through the RAID engine, so mirrors and parity
// stand in for a member image that is not there. The other members of a multi-device volume are the drives
// of the list whose superblocks name the same file system and the stripe's device.
//
// Nothing here throws: a failed read leaves zeros, a damaged structure ends what was being read.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/files.h"
#include "engine/core/readers.h"
#include "engine/unix/btrfs_format.h"

// Hex-viewer positions of the superblock copies: sector numbers counted from the drive's first sector.
struct TBtrfsStructureRecord {
  std::string Name;
  int64_t Address = 0;
};
using TBtrfsStructure = std::vector<TBtrfsStructureRecord>;

class TBtrfs {
 public:
  using TKey = btrfs::Key;
  using TNodeHeader = btrfs::NodeHeader;
  using TPointer = btrfs::Pointer;
  using TPointers = btrfs::Pointers;
  using TItem = btrfs::Item;
  using TItems = btrfs::Items;
  using TExtent = btrfs::Extent;  // FileOffset: the item key's offset, the file position of its first byte
  using PExtent = const TExtent*;
  using TExtents = std::vector<TExtent>;

  // One piece of a logical read: inside a chunk (read through the RAID engine with the chunk's description,
  // StartingByte counted from the chunk's start) or outside every chunk (read from the drive itself at the
  // logical address taken as a byte offset).
  struct TReadBlock {
    bool IsRaid = false;
    int64_t StartingByte = 0;
    int64_t BytesCount = 0;
    TRaidInfo RaidInfo;
  };
  using TReadBlocks = std::vector<TReadBlock>;

  // ---- Superblock and detection ----
  // The buffer test of a superblock starting `start` bytes into `buf`.
  bool IsPartition(const TByteDynArray& buf, int64_t start) const;
  // Whether the drive holds a superblock: the main copy only when `checkMain`, then Copy 1, then Copy 2.
  bool IsPartition(PDriveInfo drive, bool checkMain);
  // The first copy that parses (main, Copy 1, Copy 2) into the drive record.
  bool GetDriveInfo(PDriveInfo drive);
  // A superblock in a buffer into the drive record: its fields, device item, label, size and the chunks of
  // the system chunk array (the chunk tree is read again when next needed).
  bool GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start);
  // The superblock copies that lie inside the drive, for the hex viewer.
  void FillStructure(const TDriveInfo* drive, TBtrfsStructure& value);

  // ---- Chunks and logical reads ----
  void ChunkToRaidInfo(const TDriveInfo* drive, const TBtrfsChunk& chunk, TRaidInfo& raidInfo) const;
  TRaidDisk GetStripeDisk(const TDriveInfo* drive, const TBtrfsChunk& chunk, size_t stripe) const;
  TReadBlocks MapLogical(const TDriveInfo* drive, int64_t address, int64_t count) const;
  // Reads `count` bytes at logical `address` into `destination` (which holds them); the bytes placed there,
  // fewer when part of the range lies outside every chunk. `incBytes` adds bytes before (negative) the range.
  int64_t ReadLogical(PDriveInfo drive, int64_t address, int64_t count, uint8_t* destination, int64_t incBytes = 0);
  // Reads the chunk tree from the node at `address` into the drive's chunk map; `expectedLevel` -1 for the
  // root, else the level the parent says the node has.
  void ReadChunkTree(PDriveInfo drive, int64_t address, int expectedLevel);
  // Reads the chunk tree unless it was read since the last GetDriveInfo.
  void FillChunks(PDriveInfo drive);
  void FlagMetadataChunk(PDriveInfo drive, int64_t address);
  // Whether the volume spans several member entries (a multi-device volume, or DUP on one device); fills the
  // drive's RaidInfo and DefaultRaidInfo.
  bool HasRaidInfo(PDriveInfo drive);

  // ---- Analysis ----
  // A file or folder being assembled: FirstCluster holds its inode and ParentCluster its parent's inode (0
  // until a reference names it) until it is added.
  struct TDirFile {
    int64_t SubVolumeID = 0;
    TFile AFile;
    bool Dead = false;  // a second copy of a name already listed
  };
  using TDirFiles = std::vector<TDirFile>;
  using TDirItems = std::vector<btrfs::DirItem>;
  using TSubVolumes = std::vector<btrfs::SubVolume>;
  // The working lists of one analysis or listing, with the look-ups that keep each to one entry per inode,
  // name and subvolume.
  struct TLists {
    TSubVolumes SubVolumes;
    TDirFiles DirFiles;
    TDirItems DirItems;
    // (subvolume, inode) -> the DirFiles entries of that inode, one per name met and one waiting for its name.
    struct TPairHash {
      size_t operator()(const std::pair<int64_t, int64_t>& p) const {
        return std::hash<int64_t>()(p.first * 0x9E3779B97F4A7C15LL ^ p.second);
      }
    };
    std::unordered_map<std::pair<int64_t, int64_t>, std::vector<size_t>, TPairHash> FileIndex;
    std::unordered_set<std::string> DirItemKeys;
    size_t MergedDirItems = 0;  // directory items before this one were merged already
    std::unordered_set<std::string> AddedNames;  // (subvolume, inode, parent, name) of the entries added
    std::unordered_set<int64_t> SubVolumeIDs;
    void Reindex();
    void Append(TDirFile entry);
  };

  // Both passes (the current trees, then the old leaves of the chunks that held a node), adding every file
  // and folder found to the file list. Progress 0..0.2 over the trees, 0.2..1 over the chunks.
  void AnalyseSystem(int driveNumber);
  void DoBeforeAnalyse(PDriveInfo drive);
  void DoAfterAnalyse(PDriveInfo drive);
  // The current trees' files into `result` without touching the file list; `onGotten` gets each and may stop
  // the listing. With `rootDirOnly` only the subvolume folders and the top-level root's entries.
  void GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten);
  void AnalyseTrees(int driveNumber, bool progress);
  void WalkTree(PDriveInfo drive, int64_t address, TLists& lists, bool progress, int64_t treeNumber,
                int expectedLevel);
  void ProcessLeaf(PDriveInfo drive, int64_t address, const TByteDynArray& buf, TNodeHeader header,
                   bool followRoots, bool progress, TLists& lists);
  void ScanMetadataChunk(PDriveInfo drive, size_t chunkIndex, int chunksDone, int metadataChunks, TLists& lists,
                         bool progress);
  void AddSubVolumes(int driveNumber, TLists& lists, bool deleted);
  void AddDirFiles(int driveNumber, TLists& lists, bool flushAll, bool deleted);
  static void MergeDirItems(TLists& lists);
  // The identity-table number of (subvolume, object): trees below 256 (the top-level tree and the internal
  // ones) count as the top-level tree 5; (5, -8) is the drive's root folder (-8). -1 when absent and not `add`.
  int64_t GetNewID(PDriveInfo drive, int64_t subVolume, int64_t object, bool add);
  bool IsNodeAnalysed(int64_t address, bool add);

  // ---- File data ----
  // The extents of the file last loaded, sorted by FileOffset and not overlapping, and what they were loaded
  // for: FirstCluster numbers are indices into one drive's identity table, rebuilt by every analysis, so the
  // drive, the analysis and the leaves the record names are part of the key.
  struct TLastFileExtents {
    int64_t FirstCluster = 0;
    TExtents Extents;
    const TDriveInfo* DriveInfo = nullptr;
    std::string Drive;
    int64_t FirstSector = 0;
    uint64_t Analysis = 0;
    int64_t ObjectID = -1;
    TFirstClusterInfo Info = TFirstClusterInfo::fciNormal;
    std::vector<int64_t> Leaves;
    bool Valid = false;
  };
  // One piece of a requested range: `Offset` counts from the extent's FileOffset. A piece without an extent
  // is a hole (a range no extent item covers, or a hole item): zeros.
  struct TExtentBlock {
    int64_t Offset = 0;
    int64_t Size = 0;
    PExtent Extent = nullptr;
  };
  using TExtentBlocks = std::vector<TExtentBlock>;

  // Up to `size` bytes of the file from byte `start` (fewer at its end). `incDataSector` -n puts the n
  // sectors in front of the data on disk first, then `size` minus n sectors of the file.
  void GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                   int incDataSector);
  // One fragment per extent piece of the file in file order, in logical sectors (inline data at 0); holes
  // have none.
  void GetFileFragments(const TFile& file, TFileFragments& result);
  // The stored bytes of the file's extents (inline data 0, a shared extent in full); `aSize` for a record of
  // no known drive.
  int64_t GetSizeOnDisk(const TFile& file);
  // The file's inline and regular extents as stretches and where its data ends. Item offsets reach the
  // largest size a file can have (2^63 - 1 bytes): a size is damaged only when its sign bit is set.
  bool GetDataMap(const TFile& file, TDataMap& result);
  // The inode of an identity-table number; -1 outside the table.
  int64_t GetObjectID(const TDriveInfo* drive, int64_t index) const;
  // Gathers the file's EXTENT_DATA items from the leaves its record names (kept while the same file is read).
  const TLastFileExtents& LoadFileExtents(PDriveInfo drive, const TFile& file);
  // Inserts an extent into the held list, keeping it sorted and free of overlap: of two that overlap, the
  // later generation stays.
  void AddExtent(const TExtent& extent);
  // The pieces of the held extents that make up `size` bytes from `start`, holes included, up to `fileSize`.
  TExtentBlocks GetExtentBlocks(int64_t start, int64_t size, int64_t fileSize) const;
  const TLastFileExtents& LastFileExtents() const { return FLastFileExtents; }

  // Leaves read by LoadFileExtents and compressed extents decoded, since start-up (tests and the bench).
  int64_t ExtentLeafReads = 0;
  int64_t ExtentDecodes = 0;

  // Chunk-tree nodes read since the last GetDriveInfo (tests check that none is read twice).
  int64_t ChunkNodeReads = 0;
  // Tree nodes read by walks and chunk scans since DoBeforeAnalyse.
  int64_t AnalysisNodeReads = 0;

 private:
  // The decoded bytes of the last compressed extent read, so that reading a file in pieces decodes each
  // extent once.
  struct TLastDecoded {
    const TDriveInfo* DriveInfo = nullptr;
    std::string Drive;
    int64_t FirstSector = 0;
    int64_t VirtualAddress = -1;
    int64_t ExtentSize = 0;
    int64_t DecodedSize = 0;
    uint8_t Compression = 0;
    TByteDynArray Data;
  };
  TLastFileExtents FLastFileExtents;
  TLastDecoded FLastDecoded;
  uint64_t FAnalysisCount = 0;

  void ReadInlineExtent(PDriveInfo drive, TByteDynArray& result, const TExtentBlock& block, int64_t inc);
  void ReadRegularExtent(PDriveInfo drive, TByteDynArray& result, const TExtentBlock& block, int64_t inc);
  void ReadPreallocExtent(TByteDynArray& result, const TExtentBlock& block, int64_t inc);
  // The decoded bytes of a regular compressed extent (empty when it cannot be read or decoded).
  const TByteDynArray& DecodedExtent(PDriveInfo drive, const TExtent& extent);

  std::unordered_set<int64_t> FChunkNodes;
  // The visited nodes of the running analysis (a hash set: the walk and the scan ask for every node).
  std::unordered_set<int64_t> FAnalysedNodes;
  std::set<std::pair<int64_t, int64_t>> FWalkedNodes;  // (tree, address) met by the walks
  // Look-up of the identity table of FIDDrive's IDs.
  const TDriveInfo* FIDDrive = nullptr;
  std::map<std::pair<int64_t, int64_t>, int64_t> FIDIndex;
  int FWalkDepth = 0;
  bool FPartRec = false;
};

extern TBtrfs BtrfsReader;

// Registers the reader's operations for fsBtrfs, its probe and the drive list's RAID-information hook (also
// done once at start-up).
void RegisterBtrfsReader();
