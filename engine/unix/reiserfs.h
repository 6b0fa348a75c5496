#pragma once
// The ReiserFS reader: recognises the superblock (formats 3.5 and 3.6), fills the drive's TReiserFSInfo,
// places a superblock found by the partition search (a copy kept in the journal is told apart by the
// descriptor blocks in front of it), walks the S+tree once per node, collecting objects from their item
// heads, stat data and directory items, then walks the old node copies in the journal for removed files.
//
// Files are identified by object id (FirstCluster); FirstClusters lists the leaves in which the walk met
// the object's indirect and direct items, and a file's data is those items in leaf order, so reading a
// file needs no key search. Sector numbers handed to ReadSectors are absolute. Nothing here throws.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/files.h"
#include "engine/core/readers.h"
#include "engine/unix/reiserfs_format.h"

class TReiserFS {
 public:
  struct TAnalysedName {
    uint32_t ParentID = 0;  // the folder whose directory item holds the entry
    uint32_t ObjectID = 0;  // what the entry names
    std::string Name;
    bool FromJournal = false;
  };

  // An object met in the tree, waiting for its name.
  struct TPendingFile {
    TFile File;
    bool FromJournal = false;
  };

  // The block list and tail of the last file read, so that the chunked reads of one file read its leaves
  // once. Keyed by the drive record, what it described, the object id and the leaves listed for it (an
  // old copy from the journal may share its object id with a live file).
  struct TLastFileData {
    const TDriveInfo* DriveInfo = nullptr;
    std::string Drive;
    int64_t FirstSector = 0;
    int64_t FirstCluster = -1;
    TInt64DynArray Leaves;
    bool Loaded = false;
    std::vector<uint32_t> DataBlocks;  // holes are 0
    TByteDynArray Tail;
  };

  // ---- Superblock and placement ----
  // The superblock `start` bytes into the buffer (its signature up to the first NUL).
  bool IsPartition(const TByteDynArray& buf, int64_t start);
  bool GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start);
  // Reads the superblock at the drive's SuperBlockSector (64 KiB in when unset) and parses it; a volume
  // that would reach beyond a drive of known size is refused.
  bool GetDriveInfo(PDriveInfo drive);
  static bool IsSystemFilled(const TDriveInfo* drive);
  // Whether the absolute sector lies in the journal area of `drive` (both ends included).
  static bool IsSuperBlockCopy(const TDriveInfo* drive, int64_t superBlockSector);
  // Sets FirstSector (and for a journal copy SuperBlockSector) of a volume whose superblock was found at
  // sector `superBlockSector` of `parent` (relative to the parent's start).
  void GetFirstSectorFromSuperBlock(PDriveInfo parent, PDriveInfo drive, int64_t superBlockSector);
  void DoBeforeAnalyse();
  void DoAfterAnalyse();

  // ---- Analysis and listing ----
  // The live tree (progress 0..0.95), the journal's node copies (0.95..1), then the objects still waiting
  // for a name, as removed files.
  void AnalyseSystem(int driveNumber);
  // The live tree's files into `result` without touching the file list; `onGotten` gets each and may stop.
  void GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten);

  // ---- File data ----
  // At most `size` bytes from byte `start` (fewer where the file's blocks and tail end); holes read as zeros.
  // `incDataSector` is added to the sector of every data block read.
  void GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                   int incDataSector);
  void GetFileFragments(const TFile& file, TFileFragments& result);
  int64_t GetSizeOnDisk(const TFile& file);
  const TLastFileData& FillLastFileData(PDriveInfo drive, const TFile& file);

  // Nodes read by the last walk (tests bound it).
  int64_t NodeReads = 0;

 private:
  bool IsBlockAnalysed(int64_t block, bool insert);
  bool ReadBlock(PDriveInfo drive, int64_t block, int64_t count, TByteDynArray& buf, int incDataSector = 0);
  bool AnalyseNode(int64_t block, int maxLevel, bool strict, bool progress);
  void AnalyseInternalNode(int64_t block, const TByteDynArray& buf, int level, int count, bool strict,
                           bool progress);
  bool AnalyseLeafNode(int64_t block, const TByteDynArray& buf, int count, bool strict);
  void AnalyseStatData(const TByteDynArray& buf, const reiserfs::ItemHead& item);
  void AnalyseDirectoryItem(const TByteDynArray& buf, const reiserfs::ItemHead& item, bool strict);
  void AddDataLeaf(int64_t block);
  // Name, parent and (finally) the removed flag and size of pending file `index`; false without a name.
  bool FillFileName(size_t index, bool final);
  void AddAnalysedFile(size_t index, bool final);
  void AddAnalysedFiles();
  void AnalyseTree(bool progress);
  void AnalyseJournal(bool progress);
  void UpdateFileSize(TFileInfo& file);
  // An object with both items and a name in the live tree is a live file, wherever its name was met.
  bool IsLiveObject(uint32_t objectId) const;
  // The pending file's name: its live name when the live walk met it, else the last one read.
  const TAnalysedName* NameOf(const TPendingFile& pending) const;

  // The walk's drive and how its files are handed on.
  PDriveInfo FDrive = nullptr;
  int FDriveNumber = -1;
  bool FListing = false;
  bool FRootDirOnly = false;
  bool FStop = false;
  TFileArray* FResult = nullptr;
  const TOnFilesGotten* FOnGotten = nullptr;

  std::unordered_set<int64_t> FAnalysedBlocks;
  std::vector<TPendingFile> FAnalysedFiles;
  std::vector<TAnalysedName> FAnalysedNames;
  std::unordered_map<uint32_t, size_t> FLastNameOf;  // object id -> its last name in FAnalysedNames
  std::unordered_set<uint32_t> FLiveObjects;
  std::unordered_map<uint32_t, size_t> FLiveNameOf;  // the same, of names in the live tree
  TLastFileData FLastFileData;
};

extern TReiserFS ReiserFSReader;

// Registers the reader's operations for fsReiserFS with the engine's reader table and its probe (also done
// once at start-up).
void RegisterReiserFSReader();
