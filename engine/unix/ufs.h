#pragma once
// The UFS1/UFS2 reader: recognises a superblock in either byte order (or a copy in a cylinder group), fills
// the drive's TUFSInfo, reads inodes and turns their direct and indirect pointers into fragment runs (a zero
// pointer at any level is a hole), reads the data, fragments and size on disk of any found file, parses
// directories with the deleted entries left in the spare tail of live records, walks the tree from the root
// inode and then scans the groups the tree touched for the blocks of directories no live entry reaches.
//
// Addresses are fragments (this reader's BlockSize is the fragment size); sector numbers handed to
// ReadSectors are absolute (the drive's FirstSector plus a volume sector). Nothing here throws.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/files.h"
#include "engine/core/readers.h"
#include "engine/unix/ufs_format.h"

// One cylinder group as the hex viewer maps it: fragment numbers from the drive's start.
struct TUFSStructureGroup {
  int64_t Offset = 0;
  int64_t SuperBlock = 0;
  int64_t DescriptorGroup = 0;
  int64_t Inodes = 0;
};
using TUFSStructure = std::vector<TUFSStructureGroup>;

class TUFS {
 public:
  using TFileType = ufs::TFileType;
  using TDirectoryEntry = ufs::DirectoryEntry;
  using TDirectoryEntries = ufs::DirectoryEntries;

  // `Count` fragments from fragment `Start`; a Start of 0 is a hole.
  struct TDataBlock {
    int64_t Start = 0;
    int64_t Count = 0;
  };
  using TDataBlocks = std::vector<TDataBlock>;

  struct TAnalyzedInode {
    TFileType FileType = TFileType::ftUnknown;
    int64_t Size = 0;
    TDateTime dtCreated = 0;
    TDateTime dtModified = 0;
    TDateTime dtAccessed = 0;
    bool FileAdded = false;
    // What the inode's direct pointers and indirect trees can address; a larger Size is damaged.
    uint64_t Reach = 0;
    TDataBlocks DataBlocks;
  };

  // The runs of the last inode read for file data, so that the chunked reads of one file read its inode and
  // indirect blocks once.
  struct TLastDataBlocks {
    const TDriveInfo* DriveInfo = nullptr;
    // What the cached drive record described, so that another record at the same address is not taken for it.
    std::string Drive;
    int64_t FirstSector = 0;
    int64_t Inode = -1;
    bool Loaded = false;
    uint64_t Reach = 0;
    int64_t MappedEnd = 0;  // bytes up to the end of the last run that is not a hole
    TDataBlocks DataBlocks;
    std::vector<int64_t> FirstFragments;  // per run, its first fragment in the file
  };

  // Runs of more than this many entries come from damage, not from a real file.
  static constexpr size_t kMaxRuns = size_t{1} << 22;
  // Folders deeper than this are not entered (a path of 1024 bytes holds at most 512 levels).
  static constexpr int kMaxDepth = 512;
  // The group scan tries about this many empty candidates over all groups before it gives up.
  static constexpr int64_t kScanMisses = 262144;

  // ---- Superblock and groups ----
  bool IsPartitionUFS1(const TByteDynArray& buf, int64_t start);
  bool IsPartitionUFS2(const TByteDynArray& buf, int64_t start);
  // The superblock `start` bytes into the buffer: UFS2 then UFS1, each little- then big-endian.
  bool GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start);
  // Reads the superblock of a fsUFS1 or fsUFS2 drive (at its SuperBlockSector) and parses it.
  bool GetDriveInfo(PDriveInfo drive);
  static bool IsSystemFilled(const TDriveInfo* drive);
  // Places a volume whose superblock was found at `superBlockSector` of the parent: a copy kept in group g
  // (its group header names g) puts the volume g groups (and the copy's offset) earlier.
  void GetFirstSectorFromSuperblock(const TDriveInfo* parent, PDriveInfo drive, int64_t superBlockSector,
                                    bool& superBlockCopy);
  // One entry per cylinder group; empty unless the drive is described (or absurdly many groups).
  void FillStructure(const TDriveInfo* drive, TUFSStructure& value);
  void DoBeforeAnalyse();
  void DoAfterAnalyse();

  // ---- Analysis and listing ----
  // The tree from the root inode, then the scan of the groups it touched; progress 0..0.25, 0.25..1.
  void AnalyseSystem(int driveNumber);
  // The tree's files into `result` without touching the file list; `onGotten` gets each and may stop it.
  void GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten);

  // ---- File data ----
  // At most `size` bytes of the file from byte `start` (fewer at its end); holes read as zeros.
  // `incDataSector` is added to the sector of every fragment read.
  void GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                   int incDataSector);
  // One fragment per run, in file order; a hole has the drive sector -1.
  void GetFileFragments(const TFile& file, TFileFragments& result);
  // The file's mapped stretches (holes left out) and where its data ends.
  bool GetDataMap(const TFile& file, TDataMap& result);
  // Bytes of the fragments allocated to the file (holes left out).
  int64_t GetSizeOnDisk(const TFile& file);

  // ---- Building blocks (used by the analysis and tests) ----
  // Reads inode `inode`: false for an inode outside the groups, unreadable, or neither a folder nor a
  // regular file. Its runs are built when `scan` is off, `withBlocks` is asked or it is a folder, and noted
  // as analysed when `scan` is off.
  bool ReadInode(PDriveInfo drive, int64_t inode, bool scan, bool withBlocks, TAnalyzedInode& result);
  // Notes (with `set`) the runs' fragments as belonging to the tree; true when any was noted already.
  bool SetBlocksAnalysed(const TDriveInfo* drive, const TDataBlocks& runs, bool set);
  // The entries of a directory's runs, fragment by fragment; nothing when its first fragment was read
  // before in this analysis. With `check` the first fragment must begin with "." and "..".
  TDirectoryEntries ReadDirectory(PDriveInfo drive, const TDataBlocks& runs, bool check);
  // The group scan: the groups the tree touched, each from the end of its inode table on.
  void ScanGroups(int driveNumber);
  void ScanGroup(int driveNumber, int64_t group, int64_t groupsToScan, int64_t position);
  // Consecutive empty candidates after which a group's scan gives up when `groupsToScan` groups are scanned.
  static int64_t ScanMissLimit(int64_t groupsToScan);
  const TLastDataBlocks& LoadFileRuns(PDriveInfo drive, const TFile& file);

  // Fragments read by directory parsing and the group scan since DoBeforeAnalyse (tests bound it).
  int64_t FragmentReads = 0;

 private:
  // The drive's byte order as ReadIntFromBuffer takes it.
  static bool LittleEndian(const TDriveInfo* drive);
  static bool IsUFS2(const TDriveInfo* drive);
  bool ParseSuperblock(PDriveInfo drive, const TByteDynArray& buf, int64_t start, bool ufs2, bool littleEndian);
  bool IsDirAnalysed(int64_t value, bool insert);
  bool IsInodeAnalysed(int64_t value, bool insert);
  // Reads `count` fragments from `fragment` into `out`; false (and zeros) when the read fails.
  bool ReadFragments(PDriveInfo drive, int64_t fragment, int64_t count, TByteDynArray& out, int incDataSector = 0);
  void AnalyseDirectory(int driveNumber, const TDataBlocks& runs, int depth);
  void AddDirectoryEntries(int driveNumber, const TDirectoryEntries& entries, bool scan, int depth);
  void ListDirectory(PDriveInfo drive, const TDataBlocks& runs, TFileArray& result, bool rootDirOnly,
                     const TOnFilesGotten& onGotten, bool& stop, int depth);
  // A file record for entry `e` of the directory whose "." inode is `self`; `inode` gets what was read.
  bool FillRecord(PDriveInfo drive, int recordDrive, const TDirectoryEntry& e, int64_t self, bool scan,
                  bool deleted, TFile& record, TAnalyzedInode& inode);

  // Folders named by deleted entries, entered after the live tree (runs, depth).
  struct TPendingFolder {
    TDataBlocks Runs;
    int Depth = 0;
  };
  std::vector<TPendingFolder> FPendingFolders;
  static constexpr size_t kMaxPending = size_t{1} << 20;
  std::unordered_set<int64_t> FAnalysedDirs;
  std::unordered_set<int64_t> FAnalysedInodes;
  // Per touched group, a bitmap of the fragments that belong to files and folders the tree met.
  std::unordered_map<int64_t, std::vector<uint8_t>> FAnalysedGroups;
  int64_t FTotalInodeCount = 0;
  int64_t FAnalysedInodeCount = 0;
  TLastDataBlocks FLastDataBlocks;
  TDriveInfo FTmpDriveInfo;
};

extern TUFS UFSReader;

// Registers the reader's operations for fsUFS1 and fsUFS2 with the engine's reader table and its probes
// (also done once at start-up).
void RegisterUFSReader();
