#pragma once
// The ReFS reader: recognises a ReFS volume header (falling back to its backup in the volume's last
// sector), fills the drive's geometry and TReFSInfo, finds the superblock (cluster 30, else 3 or 2 clusters
// before the end) and its checkpoint, takes the root blocks of the volume's tables from the checkpoint, and
// reads the container table (version-3 form), the object-ID table, the volume label and the free size.
// Every table is a tree of pages; this file walks them, refs_format.h decodes them.
//
// Block numbers are clusters of the volume; in the version-3 form most of them go through the container
// translation before they become sectors. Sector numbers handed to ReadSectors are absolute (the drive's
// FirstSector plus a volume sector). Nothing here throws: a failed read ends what was being read.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/windows/refs_format.h"

class TReFS {
 public:
  // One leaf page of a tree; `Deleted`: reached through a deleted row of an index page, or the whole tree
  // was read as deleted.
  struct TPointer {
    bool Deleted = false;
    int64_t Block = 0;
  };
  using TPointers = std::vector<TPointer>;
  using TAnalysedRecord = refs::TAnalysedRecord;
  using TAnalysedRecords = std::vector<TAnalysedRecord>;
  using TAnalysedValue = refs::TAnalysedValue;
  using TAnalysedValues = std::vector<TAnalysedValue>;

  // ---- Volume ----
  // Whether `buf` holds a ReFS volume header at byte `start`.
  bool IsPartition(const TByteDynArray& buf, int64_t start) const;
  // Parses the header at `start` into the drive record and, for any record but the scratch one, reads the
  // superblock, the checkpoint and the tables. True once the header is accepted, whatever follows.
  bool GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start);
  // Reads the header of an existing drive from its first sector, else from its last one
  // (IsVolumeHeaderCopy), and parses it.
  bool GetDriveInfo(PDriveInfo drive);
  // For a volume whose header was found at absolute sector `sector` of `parent`: when that header is the
  // backup and the primary header lies where the sector count puts it, FirstSector becomes that sector.
  void GetFirstSector(PDriveInfo parent, PDriveInfo drive, int64_t sector);

  // ---- Superblock and checkpoint ----
  bool FindSuperblock(PDriveInfo drive);
  // The checkpoint pair of the superblock at volume sector `sector`.
  bool ReadSuperblock(PDriveInfo drive, int64_t sector, int64_t& primary, int64_t& secondary);
  // Stores the table references of the checkpoint at (physical) `block` into the drive's Pointers.
  bool ReadCheckpoint(PDriveInfo drive, int64_t block);
  void ReadFreeSizeV1(PDriveInfo drive);

  // ---- Pages ----
  static int PageHeaderSize(uint8_t majorVersion) { return refs::PageHeaderSize(majorVersion); }
  // Bytes of one page of the drive; 0 for a geometry the reader refuses.
  static int64_t PageSize(const TDriveInfo* drive);
  // The sector, relative to FirstSector, where `block` starts (translated unless `raw` or version 1);
  // 0 when the computation fails.
  static int64_t BlockToSector(const TDriveInfo* drive, int64_t block, bool raw);
  static int64_t TranslateBlock(const TDriveInfo* drive, int64_t block);
  // Sizes `buffer` to a page, zero-fills it and reads the page of `block`; false when nothing was read.
  bool ReadPage(PDriveInfo drive, int64_t block, bool raw, TByteDynArray& buffer);
  // The page test of the drive's form; strict during a recovery scan.
  static refs::PageIdentity CheckPage(uint8_t majorVersion, const TByteDynArray& buffer, int64_t offset,
                                      std::string_view signature);
  // The leaf pages of the tree rooted at `block`, in tree order. Callers pass limit 255.
  void CollectLeafPages(PDriveInfo drive, int64_t block, bool raw, bool deleted, TPointers& pages, int limit);
  // Rows of a page already read and tested: index root at the page header, index header after it.
  // False when the index header is invalid.
  static bool ReadPageRows(uint8_t majorVersion, const TByteDynArray& page, TAnalysedValues& rows,
                           refs::IndexHeader* header = nullptr);

  static bool FindOrAddBlock(int64_t value, TInt64DynArray& set, bool add) {
    return refs::FindOrAddBlock(value, set, add);
  }

  // ---- Tables ----
  bool ReadContainerTable(PDriveInfo drive, int64_t block);
  void ReadObjectIDTable(PDriveInfo drive);
  static bool FindObjectBlock(const TDriveInfo* drive, int64_t id, int64_t& block);
  void ReadVolumeLabel(PDriveInfo drive);

  // At most this many leaf pages are collected from one tree; a crafted tree cannot fill memory.
  static constexpr size_t kMaxLeafPages = 1u << 20;

 private:
  void CollectLeafPagesInner(PDriveInfo drive, int64_t block, bool raw, bool deleted, TPointers& pages, int limit,
                             TInt64DynArray& visited);
  void ReadObjectIDTree(PDriveInfo drive, int64_t root);
  bool ReadLabelFrom(PDriveInfo drive, int64_t block);

  // Scratch record into which GetFirstSector parses a candidate primary header.
  TDriveInfo FTmpDriveInfo;
  // Sorted block numbers of the directory leaf pages read by the running analysis.
  TInt64DynArray FAnalysedBlocks;
};

extern TReFS ReFSReader;

// Installs the reader's operations and its probe (called once by a static initialiser).
void RegisterReFSReader();
