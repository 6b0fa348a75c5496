#pragma once
// The XFS reader: recognises a superblock (or a copy at the start of an allocation group), fills the drive's
// TXFSInfo, maps block and inode numbers to sectors, reads inodes with their extent lists and extent
// B-trees, reads the data of any found file (holes and preallocated ranges as zeros), reports its fragments
// and size on disk, and reads directories in every form with the deleted entries left in their blocks.
//
// Sector numbers handed to ReadSectors are absolute (the drive's FirstSector plus a volume sector). Nothing
// here throws: a failed read ends what was being read.
#include <cstdint>
#include <string>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/files.h"
#include "engine/core/readers.h"
#include "engine/unix/xfs_format.h"

class TXFS {
 public:
  using TFileType = xfs::TFileType;
  using TInodeFormat = xfs::TInodeFormat;
  using TInodeCore = xfs::InodeCore;
  using TInodeCores = xfs::InodeCores;
  using TFileEntry = xfs::FileEntry;
  using TFileEntries = xfs::FileEntries;
  using TDirectoryEntry = xfs::DirectoryEntry;
  using TDirectoryEntries = xfs::DirectoryEntries;
  using TExtent = xfs::Extent;
  using TExtents = xfs::Extents;

  // The extents of the last file whose data was asked for, in file order, so that chunked reads read its
  // inode and tree once.
  struct TLastDataExtents {
    const TDriveInfo* DriveInfo = nullptr;
    // What the cached drive record described, so that another record at the same address is not taken for it.
    std::string Drive;
    int64_t FirstSector = 0;
    int64_t Inode = -1;
    bool Loaded = false;  // the inode was read and its fork holds extents (possibly none)
    TExtents Extents;
  };

  // ---- Superblock and addresses ----
  bool IsPartition(const TByteDynArray& buf, int64_t start);
  // Fills the drive's TXFSInfo (and free size, volume name, sector count when unknown) from the superblock
  // `start` bytes into the buffer.
  bool GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start);
  // Reads the drive's superblock (at its SuperBlockSector) and parses it.
  bool GetDriveInfo(PDriveInfo drive);
  static bool IsSystemFilled(const TDriveInfo* drive);
  // Places a volume whose superblock was found at `superBlockSector` of the parent: a copy at the start of
  // group n (its free-space header names n) puts the volume n groups earlier.
  void GetFirstSectorFromSuperBlock(const TDriveInfo* parent, PDriveInfo drive, int64_t superBlockSector,
                                    bool& superBlockCopy);
  // Sector of an XFS block number, relative to the drive's first sector.
  bool BlockNumberToSectorNumber(const TDriveInfo* drive, int64_t block, int64_t& sector);
  // Sectors that hold an inode: read `sectorCount` sectors at FirstSector + `sector`, the inode at `offset`.
  bool InodeNumberToSectorNumber(const TDriveInfo* drive, int64_t inode, uint32_t& group, int64_t& relativeInode,
                                 int64_t& sector, int32_t& sectorCount, int32_t& offset);
  void DoBeforeAnalyse();
  void DoAfterAnalyse();

  // ---- Analysis and listing ----
  // Walks the tree from the root inode, then the internal log, adding every file and folder found (live and
  // deleted) to the file list. Progress 0..0.6 over the inodes, 0.6..1 over the log.
  void AnalyseSystem(int driveNumber);
  // The tree's files (not the log's) into `result` without touching the file list; `onGotten` gets each and
  // may stop the listing. With `rootDirOnly` only the root's entries.
  void GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten);
  // The log pass of an analysis (between DoBeforeAnalyse and DoAfterAnalyse): every directory entry the log's
  // inode and buffer copies hold goes to the walk as a deleted entry of its directory.
  void AnalyseLog(int driveNumber, bool progress);
  // One record at byte `position` of the log: its header and its data (at most 128 KiB, cycle words put
  // back); `position` moves to the next record. False where no record begins.
  bool ReadLogRecord(PDriveInfo drive, int64_t& position, xfs::LogRecordHeader& header, TByteDynArray& data);
  // The directories that the operations of one record's data hold (inode copies with a short-form fork or
  // an extent list or B-tree root, buffer copies of directory blocks).
  TDirectoryEntries AnalyseLogData(PDriveInfo drive, const TByteDynArray& data, bool littleEndian);

  // ---- File data ----
  // At most `size` bytes of the file from byte `start` (fewer at its end); holes, preallocated ranges and
  // unreadable blocks read as zeros. `incDataSector` is added to the sector of every data read.
  void GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                   int incDataSector);
  // One fragment per extent and per hole between them, in file order; a hole or a block that does not map
  // has the drive sector -1.
  void GetFileFragments(const TFile& file, TFileFragments& result);
  // Bytes of the blocks allocated to the file's data (holes left out).
  int64_t GetSizeOnDisk(const TFile& file);

  // ---- Building blocks (used by the analysis, the log pass and tests) ----
  // Reads an inode: its core, its type when the core has none (a freed inode) from `typeFromEntry`, with
  // `computeSize` a freed regular file's size from its surviving extents, and with `wantEntries` the entries
  // of a directory in any form. False when the inode does not map or is not one.
  bool ReadInode(PDriveInfo drive, int64_t inode, TInodeCore& core, TFileEntries& entries, TFileType typeFromEntry,
                 bool wantEntries, bool computeSize);
  // The extents of an inode's data fork (extent list, or the extent B-tree under the root in the fork) in file
  // order. `fork` spans the data fork's bytes. A list whose count is 0 (a freed inode) is scanned.
  TExtents LoadForkExtents(PDriveInfo drive, const TInodeCore& core, const uint8_t* fork, size_t forkSize);
  // The entries of every directory data block that the extents map (leaf and free-index blocks are not read),
  // each block read once per walk.
  void AnalyseDirectoryExtents(PDriveInfo drive, const TExtents& extents, TFileEntries& entries);
  // Bytes `offset` .. `offset` + `length` - 1 of the volume; false (and zeros) when the read fails.
  bool ReadVolumeBytes(PDriveInfo drive, int64_t offset, int64_t length, TByteDynArray& out, int incDataSector = 0);
  const TLastDataExtents& LoadFileExtents(PDriveInfo drive, const TFile& file);
  // The file's written extents as stretches and where its data ends. Extents address 2^54 blocks, past
  // the largest size a file can have (2^63 - 1 bytes): a size is damaged only when its sign bit is set.
  bool GetDataMap(const TFile& file, TDataMap& result);

  // Blocks read by directory and tree walks since DoBeforeAnalyse (tests check that none is read twice).
  int64_t WalkBlockReads = 0;

 private:
  std::unordered_set<int64_t> FAnalysedBlocks;
  // Folders whose entries the running analysis or listing has read (tree walk and log pass alike).
  std::unordered_set<int64_t> FReadFolders;
  int64_t FAnalysedInodeCount = 0;
  TLastDataExtents FLastDataExtents;

  // Returns true when the block was not yet visited (and records it).
  bool MarkBlock(int64_t block);
  // What a tree walk does with each record: add it to the file list or hand it to a listing. Returns false
  // to stop the walk.
  using TRecordSink = std::function<bool(TFile& record)>;
  // The walk from one entry: its record, then (for a folder whose entries are wanted) everything below it,
  // depth first. A folder's entries are read once per analysis, so a folder named again (a deleted entry naming
  // an ancestor, or one met through two names or again in the log) is listed but not entered; the depth is
  // capped as well.
  void WalkEntry(PDriveInfo drive, int recordDrive, const TFileEntry& start, int64_t parent, bool deleted,
                 bool computeSize, bool rootDirOnly, const TRecordSink& sink);
  void AddRecord(int driveNumber, TFile& record, bool progress);
  // Records added by the running analysis, by parent, inode, kind and name: the equal-file test without a
  // scan of the folder's entries. Only trusted when the drive had no files when the analysis began.
  std::unordered_map<std::string, int> FAddedRecords;
  bool FDriveWasEmpty = false;
  void WalkBTree(PDriveInfo drive, int64_t block, int bound, std::unordered_set<int64_t>& visited, TExtents& out);
};

extern TXFS XFSReader;

// Registers the reader's operations for fsXFS with the engine's reader table and its probe (also done once
// at start-up).
void RegisterXFSReader();
