#pragma once
// The ext2/ext3/ext4 reader: recognises a superblock (or a copy of it) and tells the three apart, fills the
// drive's TExtXInfo and its block-group table, reads inodes across flexible groups, turns block maps and
// extent trees into block runs, and reads, maps and sizes the data of found files.
//
// Sector numbers handed to ReadSectors are absolute (the drive's FirstSector plus a volume sector). Nothing
// here throws: a failed read gives zeros, an unusable structure ends what was being read.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/files.h"
#include "engine/core/readers.h"
#include "engine/unix/ext_format.h"
#include "engine/unix/ext_journal.h"

class TExtX {
 public:
  using TFileType = ext::TFileType;
  using TDataBlock = ext::DataBlock;
  using TDataBlocks = ext::DataBlocks;
  using TExtXGroups = std::vector<TExtXGroup>;

  // One parsed inode.
  struct TAnalyzedInode {
    TFileType FileType = TFileType::ftUnknown;
    int64_t Size = 0;
    TDateTime dtAccessed = 0;
    TDateTime dtInodeChanged = 0;
    TDateTime dtModified = 0;
    bool FileAdded = false;
    // What the inode's block map or extent tree can address; a larger Size is damaged.
    uint64_t Reach = 0;
    TDataBlocks DataBlocks;
  };

  // The runs of the last inode loaded for reading, so that a file read chunk by chunk is walked once.
  struct TLastDataBlocks {
    const TDriveInfo* DriveInfo = nullptr;
    // What the cached drive record described, so that another record placed at the same address (the
    // drive list was rebuilt) is not taken for it.
    std::string Drive;
    int64_t FirstSector = 0;
    uint32_t Inode = 0;
    int64_t JournalPosition = 0;
    uint64_t Reach = 0;
    int64_t MappedEnd = 0;  // bytes up to the end of the last run that is not a hole
    TDataBlocks DataBlocks;
  };

  // ---- Superblock and groups ----
  bool IsPartition(const TByteDynArray& buf, int64_t start);
  TFileSystem GetFileSystem(const TByteDynArray& buf, int64_t start);
  // Parses the superblock at `start` into the drive record.
  bool GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start, bool additionalCheck);
  // Reads and parses the drive's superblock (the copy it was found through, when SuperBlockSector says
  // so); with `fillTable`, also builds its group table with the visited-block maps.
  bool GetDriveInfo(PDriveInfo drive, bool fillTable, bool additionalCheck);
  // For a superblock found in a buffer (and just parsed into the drive): where it lies in its volume.
  void GetFirstSectorFromSuperblock(PDriveInfo drive, const TByteDynArray& buf, int64_t start, bool& copy);
  // Block of the descriptor table that follows the superblock in use.
  uint32_t GetMainGroupDescriptorsLocation(const TDriveInfo* drive) const;
  void FillGroups(PDriveInfo drive, bool fillDataBitmap, TExtXGroups& groups);
  static bool IsSystemFilled(const TDriveInfo* drive);

  // ---- Inodes and file data ----
  bool ReadInode(PDriveInfo drive, uint32_t inode, TAnalyzedInode& result);
  // Where an inode lies: its sector (from the drive's first sector) and its offset in that sector.
  bool InodeLocation(const TDriveInfo* drive, uint32_t inode, int64_t& sector, int64_t& offset) const;
  bool ParseInode(PDriveInfo drive, const TByteDynArray& buf, int64_t offset, TAnalyzedInode& result);
  // Makes the cache hold the runs of the file's inode (from the journal copy when it has one).
  bool LoadFileRuns(PDriveInfo drive, const TFile& file);
  void GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                   int incDataSector);
  void GetFileFragments(const TFile& file, TFileFragments& result);
  int64_t GetSizeOnDisk(const TFile& file);
  // The file's mapped stretches (holes and preallocated blocks left out) and where its data ends.
  bool GetDataMap(const TFile& file, TDataMap& result);
  // Bytes [start, start + size) of the volume's journal (its inode's data).
  void ReadJournal(PDriveInfo drive, TByteDynArray& result, int64_t start, int64_t size);

  // ---- Directories and analysis ----
  using TDirectoryEntry = ext::DirectoryEntry;
  using TDirectoryEntries = ext::DirectoryEntries;
  // A listed file whose inode showed size 0, kept for the journal pass.
  struct TZeroedFile {
    int64_t FirstCluster = 0;
    int32_t FileNumber = 0;
    int32_t DataBlocksCount = 0;
  };
  using TZeroedFiles = std::vector<TZeroedFile>;  // ascending by FirstCluster, no duplicates
  struct TZeroedDrive {
    int32_t DriveNumber = 0;
    TZeroedFiles ZeroedFiles;
  };
  using TZeroedDrives = std::vector<TZeroedDrive>;

  // Reads the blocks of a directory's runs and parses them; with `scan` its first block must begin with the
  // directory-start pattern. A block that does not parse ends the reading of its run.
  void ReadDirectory(PDriveInfo drive, const TDataBlocks& runs, TDirectoryEntries& entries, bool scan);
  // The volume's tree (or the root's children) without touching the file list; deleted entries included.
  void GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten);
  // The tree walk from the root, the lost-folder scan of the groups' unvisited blocks, then the journal pass.
  void AnalyseSystem(int driveNumber);
  void DoBeforeAnalyse(PDriveInfo drive);
  void DoAfterAnalyse(PDriveInfo drive);
  const TZeroedDrives& ZeroedDrives() const { return FZeroedDrives; }
  // Directories deeper than this are listed but not entered (a damaged volume can nest without end).
  static constexpr int kMaxDepth = 2048;

  // ---- Journal pass ----
  // Gives the files the analysis listed with size 0 (the zeroed files) the size of their best older inode
  // copy in the JBD2 journal and that copy's position in the journal, through which their data is read
  // from then on. Runs at the end of AnalyseSystem; any fault ends it without effect.
  void AnalyseJournal(int driveNumber, bool reportProgress);
  // Journal bytes read per call while the pass scans it.
  static constexpr int64_t kJournalPieceBytes = int64_t{1} << 20;

  int64_t BlockToSector(const TDriveInfo* drive, int64_t block) const;
  const TLastDataBlocks& LastDataBlocks() const { return FLastDataBlocks; }

  // Calls ReadSectors made by the last GetFileData (the bench and tests look at it).
  int64_t LastReadCalls = 0;

 private:
  TDriveInfo FTmpDriveInfo;
  TLastDataBlocks FLastDataBlocks;
  int64_t FTotalFolders = 0;
  int64_t FAnalyzedFolders = 0;
  TZeroedDrives FZeroedDrives;
  // The piece of an inode table read last, kept while an analysis runs: the inodes of one folder mostly lie
  // side by side, and reading each on its own costs a read call per file.
  struct TInodeWindow {
    bool Active = false;
    const TDriveInfo* DriveInfo = nullptr;
    std::string Drive;
    int64_t FirstSector = 0;
    int64_t Start = 0;  // drive-relative sector
    int64_t Count = 0;  // sectors held; 0 when empty
    TByteDynArray Data;
  };
  TInodeWindow FInodeWindow;

  // Reads `count` sectors from the drive-relative `sector` into `buf`, through the inode window when active.
  bool ReadInodeSectors(PDriveInfo drive, int64_t sector, int64_t count, TByteDynArray& buf);
  bool ReadBlock(PDriveInfo drive, uint64_t block, std::vector<uint8_t>& buffer);
  bool SameCachedDrive(const TDriveInfo* drive) const;
  // Adds a directory's entries to the file list; in tree mode then enters its sub-folders, `path` holding the
  // folders being entered (a folder met again is listed, not entered).
  void AnalyseDirectoryEntries(int driveNumber, const TDirectoryEntries& entries, bool lost,
                               std::vector<uint32_t>& path);
  // Marks a file's blocks in the visited-block maps; drops the runs whose blocks were seen before.
  void SetVisitedBlocks(PDriveInfo drive, TDataBlocks& runs);
  void ScanGroupForDirectories(int driveNumber, size_t group, int64_t index, int64_t count);
  void AddZeroedFile(int driveNumber, int64_t firstCluster, int32_t fileNumber);
  void ClearZeroedDrive(int driveNumber);
  // Reads the journal inode's size and the journal superblock into the drive's Journal record.
  bool ReadJournalSuperblock(PDriveInfo drive, ext::jbd2::Superblock& sb);
  void ScanJournal(int driveNumber, const ext::jbd2::Superblock& sb, bool reportProgress);
  // A journal block at byte `position` of the journal that copies file-system block `target`.
  void ApplyJournalBlock(int driveNumber, const uint8_t* data, size_t size, int64_t position, uint64_t target);
  // An older copy of inode `inode` (size `size`, its bytes at `copy`) at byte `position` of the journal.
  void ApplyJournalInodeCopy(int driveNumber, uint32_t inode, int64_t size, int64_t position, const uint8_t* copy);
  void ListDirectory(PDriveInfo drive, const TDataBlocks& runs, bool rootDirOnly, const TOnFilesGotten& onGotten,
                     TFileArray& result, std::vector<uint32_t>& path, bool& canBreak);
};

extern TExtX ExtXReader;

// Registers the reader's operations for ext2/3/4 with the engine's reader table and its probe (also done
// once at start-up).
void RegisterExtXReader();
