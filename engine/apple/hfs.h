#pragma once
// The HFS+/HFSX reader: recognises a volume header (or the alternate one near the end of the volume), fills
// the drive's THFSInfo and geometry, walks the catalog B-tree into the file list, finds deleted entries in
// catalog-node free space and in the journal's older copies of catalog leaves, reads the data fork of any
// found file (with the further extents that the extents-overflow file holds), reports fragments and size on
// disk, and lists the volume's on-disk structures for the hex viewer.
//
// Sector numbers handed to ReadSectors are absolute (the drive's FirstSector plus a volume sector). Nothing
// here throws: a failed read ends what was being read.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/apple/hfs_compression.h"
#include "engine/apple/hfs_format.h"
#include "engine/core/drive_model.h"
#include "engine/core/files.h"
#include "engine/core/readers.h"

// One special file (or the journal) of the structure map: its catalog number and first allocation block.
struct THFSSystemFileOffset {
  int64_t ID = 0;
  uint32_t Block = 0;
};
using THFSSystemFileOffsets = std::vector<THFSSystemFileOffset>;

// The on-disk structures of an HFS+ volume for the hex viewer: the sectors of both volume headers (from
// the volume's first sector) and the special files in ascending order of their first block.
struct THFSStructure {
  TInt64DynArray VolumeHeaders;
  THFSSystemFileOffsets SystemFiles;
};

using THFSFileExtents = std::vector<THFSFileExtent>;

class THFS {
 public:
  using TThreadRecord = hfs::ThreadRecord;
  using TThreadRecords = hfs::ThreadRecords;

  // Extents of the last file whose data was asked for, so that chunked reads read its node once; for a
  // file the file system compresses, also its compression header, its block table and the last block
  // decompressed.
  struct TLastFileExtents {
    const TDriveInfo* DriveInfo = nullptr;
    // What the cached drive record described, so that another record placed at the same address (the
    // drive list was rebuilt) is not taken for it.
    std::string Drive;
    int64_t FirstSector = 0;
    THFSFileExtents Catalog;
    uint16_t CatalogFileNodeSize = 8192;
    bool CatalogFileBigKeysMask = true;
    int64_t FileID = 0;
    int64_t Position = 0;
    THFSFileExtents Extents;
    THFSFileExtents ResourceExtents;
    bool Compressed = false;
    hfs::DecmpfsHeader Header;
    TByteDynArray Inline;                      // the attribute's bytes after its header
    std::vector<hfs::CompressedBlock> Blocks;  // of a resource fork; empty until read
    int64_t PlainIndex = -1;                   // which chunk `Plain` holds (inline data: 0)
    TByteDynArray Plain;
  };

  // ---- Volume header ----
  // Whether the buffer holds an acceptable volume header 1024 bytes after `start`.
  bool IsPartition(const TByteDynArray& buf, int64_t start);
  // Parses the header 1024 bytes after `start` into the drive record (geometry, journal, special files,
  // volume name). `additionalCheck` has no effect: the stricter checks follow IsPartRecAnalyse.
  bool GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start, bool additionalCheck);
  // Reads and parses the header of a drive, the alternate one when the first is unusable.
  bool GetDriveInfo(PDriveInfo drive);
  // Places a volume whose header was found in a buffer that begins at sector `sector`.
  bool GetDriveFirstSector(PDriveInfo drive, int64_t sector);
  static bool IsSystemFilled(const TDriveInfo* drive);
  static void CopyHFSInfo(const TDriveInfo& source, TDriveInfo& target);

  // ---- Analysis and listing ----
  void AnalyseSystem(int driveNumber);
  void GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten);

  // ---- File data ----
  void GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                   int incDataSector);
  void GetFileFragments(const TFile& file, TFileFragments& result);
  int64_t GetSizeOnDisk(const TFile& file);

  // ---- Structure map ----
  void FillStructure(const TDriveInfo* drive, THFSStructure& value);

  // ---- Building blocks (used by the partition-recovery scan and by tests) ----
  // Bytes of a fork through its extents: at most `size` bytes from byte `start`; stops at the first
  // unmapped block. Only the sectors that hold the wanted bytes are read; unreadable ones read as zeros.
  TByteDynArray ReadForkData(PDriveInfo drive, const THFSFileExtents& extents, int64_t start, int64_t size,
                             int incDataSector = 0);
  int64_t BlockToSector(const TDriveInfo* drive, uint32_t block) const;
  bool GetJournalLocation(PDriveInfo drive, uint32_t infoBlock, int64_t& start, int64_t& size);
  // Catalog node size and key-length width; 8192 and 2-byte keys when the header node is unusable.
  bool ReadCatalogHeader(PDriveInfo drive, uint16_t& nodeSize, bool& bigKeys);
  std::string GetVolumeName(PDriveInfo drive);
  // The catalog tree's entries and unmatched threads (each node read once, however many index records
  // point at it).
  void WalkCatalog(PDriveInfo drive, bool progress, TFileArray& entries, TThreadRecords& threads);
  // Older catalog leaves in the journal area: their entries (deleted, JournalPosition set) and threads.
  void ScanJournal(PDriveInfo drive, bool progress, TFileArray& entries, TThreadRecords& threads);
  // The data-fork extents of a found file, from its catalog node or journal copy, followed by those the
  // extents-overflow file holds for it. A hard link stands for the file it points at.
  const THFSFileExtents& LoadFileExtents(PDriveInfo drive, const TFile& file);
  // The value of the compression attribute ("com.apple.decmpfs") of file `cnid`; false when it has none.
  bool FindCompressionAttribute(PDriveInfo drive, uint32_t cnid, TByteDynArray& value);
  static int64_t RootParent(int64_t id) { return (id == 1 || id == 2) ? fcRootDir : id; }

  // Nodes read by the last catalog walk (tests check that shared children are read once).
  int64_t LastWalkNodeReads = 0;

  // ---- Partition recovery ----
  // Sector ranges (device sectors) of the catalog files of the volumes added by the scan.
  struct TPartRecExtent {
    int64_t Start = 0;
    int64_t Count = 0;
  };
  using TPartRecExtents = std::vector<TPartRecExtent>;
  // A journal info block waiting for its journal header: its sector, and the journal's byte offset from
  // the volume's start.
  struct TPartRecJournalInfo {
    int64_t Sector = 0;
    int64_t Offset = 0;
  };
  using TPartRecJournalInfos = std::vector<TPartRecJournalInfo>;
  // A catalog leaf node met by the scan; its entries carry the node's sector as FirstClusters[0] until a
  // volume takes them.
  struct TPartRecNode {
    int64_t Sector = 0;
    bool Added = false;  // a volume took its entries, or it lies in a live catalog
    TFileArray Files;
    TThreadRecords ThreadRecords;
  };
  using TPartRecNodes = std::vector<TPartRecNode>;
  struct TPartRecStructure {
    TDriveInfo DriveInfo;  // the record every header found is parsed into
    TPartRecExtents AnalysedExtents;
    TDrivesInfo FoundVolumes;  // headers not yet turned into volumes
    TIntegerDynArray AddedVolumes;
    TPartRecJournalInfos JournalInfos;
    TInt64DynArray JournalHeaders;
    TPartRecNodes Nodes;
    uint16_t LastNodeSize = 8192;
    bool LastBigKeysMask = true;
  };

  // The hooks of the partition-recovery scan (engine/core/partrec_hooks.h). `sector` of
  // PartRecAnalyseForNewDrive is the sector's index in the scanned drive; `buf[start]` is that sector,
  // followed by the rest of its block and the look-ahead.
  void PartRecDoBeforeAnalyse(int mainDrive);
  void PartRecAnalyseForNewDrive(std::span<const uint8_t> buf, int64_t start, int driveNumber, int64_t sector);
  void PartRecDoAfterAnalyse(int mainDrive);
  // The scan's state, for tests.
  const TPartRecStructure& PartRecState() const { return FPartRec; }

 private:
  TPartRecStructure FPartRec;

  void PartRecCheckVolumeHeader(int driveNumber, int64_t b, std::span<const uint8_t> buf, int64_t offset);
  void PartRecCheckJournalInfo(int driveNumber, int64_t b, std::span<const uint8_t> buf, int64_t offset);
  void PartRecCheckJournalHeader(int driveNumber, int64_t b, std::span<const uint8_t> buf, int64_t offset);
  void PartRecCheckCatalogNode(int64_t b, std::span<const uint8_t> buf, int64_t offset);
  void PartRecPairJournal(int driveNumber);
  bool PartRecMatchJournal(int driveNumber, const TPartRecJournalInfo& info, int64_t headerSector);
  void PartRecAddVolume(int driveNumber);
  void PartRecAddAnalysedExtents(int driveNumber);
  bool IsInAnalysedExtents(int64_t sector) const;
  void PartRecPlaceNode(size_t node);
  void PartRecAddNodeFiles(int driveNumber, size_t node);
  void PartRecAddNodeThreads(int driveNumber, size_t node);
  void PartRecFinish();
  void PartRecPurge();
  void NameFromThreads(TFile& entry);
  void PartRecClearLists();
  std::vector<std::pair<size_t, size_t>> ThreadsOf(uint32_t id) const;
  void RemoveThread(size_t node, size_t thread);
  // The scanned nodes' thread records by catalog number (node, thread), so that naming an entry does not
  // walk every thread of the disk.
  std::unordered_multimap<uint32_t, std::pair<size_t, size_t>> FThreadIndex;

  TDriveInfo FTmpDriveInfo;
  TLastFileExtents FLastFileExtents;

  THFSFileExtents ReadForkExtents(const TDriveInfo* drive, const hfs::ForkRecord& fork) const;
  bool ReadHeaderNode(PDriveInfo drive, hfs::HeaderRecord& header);
  void WalkCatalogNode(PDriveInfo drive, const hfs::HeaderRecord& header, uint32_t node, int expectedHeight,
                       bool progress, TFileArray& entries, TThreadRecords& threads, std::vector<bool>& visited,
                       hfs::HardLinks& links);
  void AppendOverflowExtents(PDriveInfo drive, uint32_t cnid, uint8_t forkType, THFSFileExtents& extents);
  // Reads the header node of a B-tree file; false when it is not one.
  bool ReadTreeHeader(PDriveInfo drive, const THFSFileExtents& file, hfs::HeaderRecord& header);
  // Visits every leaf of a B-tree file once, depth first (`leaf(bytes, descriptor)`).
  template <class F>
  void WalkTreeLeaves(PDriveInfo drive, const THFSFileExtents& file, F&& leaf);
  // Hard links take the size and data of their node files; compressed files take their real size.
  void ResolveLinks(TFileArray& entries, const hfs::HardLinks& links);
  void ApplyCompressedSizes(PDriveInfo drive, TFileArray& entries);
  void ReadCompressedData(PDriveInfo drive, TLastFileExtents& c, int64_t start, int64_t size, TByteDynArray& result);
  bool DecodeChunk(PDriveInfo drive, TLastFileExtents& c, int64_t index);
  void AddFoundEntries(int driveNumber, bool deleted, TFileArray& entries, const TThreadRecords& threads);
  void AddCatalogFile(TFile& entry);
};

extern THFS HFSReader;

// Registers the reader's operations for fsHFS with the engine's reader table and its probe (also done
// once at start-up).
void RegisterHFSReader();
// Installs the reader's row of the partition-recovery scan (called by RegisterHFSReader).
void RegisterHFSPartRecHooks();
