#pragma once
// The exFAT reader: recognises an exFAT boot sector (falling back to the backup boot region), fills the
// drive's TexFATInfo and geometry, walks every folder's entry sets (live and deleted alike) into the file
// list, and reads the data of found files, whose clusters either follow the FAT chain or are consecutive.
// FAT entries are read on demand in windows of 128 sectors; the whole FAT is never loaded.
//
// Sector numbers handed to ReadSectors are absolute (the drive's FirstSector plus a volume sector); the
// TexFATInfo values are relative to the volume. Nothing here throws: a failed read ends what was being read.
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/files.h"
#include "engine/core/readers.h"
#include "engine/windows/cluster_chain.h"
#include "engine/windows/exfat_format.h"

class TexFAT {
 public:
  // The cached window of FAT entries: `Data`[0] is the entry of cluster `StartingCluster`.
  struct TLastFATTable {
    const TDriveInfo* Drive = nullptr;
    // What the window was read from: a drive record at the same address may stand for another volume.
    std::string Source;
    int64_t FATSector = -1;
    uint32_t StartingCluster = 0;
    std::vector<uint32_t> Data;
  };
  // A folder waiting to be walked: its clusters follow the FAT chain (`Fragmented`) or are consecutive,
  // it was found through a deleted entry (`Deleted`: everything in it is deleted), and the clusters its
  // entry gives it (`MaxClusters`, 0 = unknown).
  struct TWaitingCluster {
    uint32_t Cluster = 0;
    bool Fragmented = true;
    bool Deleted = false;
    uint32_t MaxClusters = 0;
  };

  // ---- Volume ----
  // Whether the 512 bytes from `start` are an exFAT boot sector.
  bool IsPartition(const TByteDynArray& buf, int64_t start) const;
  // Fills TexFATInfo and the geometry from the main boot region, or from the backup 12 sectors later when
  // the main one is damaged (a region whose checksum fails counts as damaged while the other one is sound).
  bool GetDriveInfo(PDriveInfo drive);
  // Fills the record from the boot sector at absolute `sector`; with `requireChecksum`, only when its
  // boot region's checksum holds.
  bool ReadBootSector(PDriveInfo drive, int64_t sector, bool requireChecksum);
  // Free bytes from the percent-in-use byte of the boot sector; -1 when it holds no value.
  int64_t GetExFATFreeSize(const TDriveInfo* drive, const exfat::BootSector& boot) const;
  // The label of the root folder's first entry; empty when that is not a volume-label entry.
  std::string GetVolumeLabel(PDriveInfo drive);
  bool IsClusterBad(const TDriveInfo* drive, uint32_t value) const;
  bool IsClusterEOF(const TDriveInfo* drive, uint32_t value) const;
  // The chain successor of `cluster`: a free entry continues at the next cluster; 0 at the end of the
  // chain, for a bad cluster, a link outside the cluster heap or an unreadable FAT.
  uint32_t GetNextChainCluster(PDriveInfo drive, uint32_t cluster);
  // Empty the two folder lists of one run.
  void DoBeforeAnalyse();
  void DoAfterAnalyse();
  // The number of FAT reads made so far (the window cache's effect is visible to tests).
  uint64_t FATWindowLoads() const { return FFATWindowLoads; }

  // ---- Entry sets and analysis ----
  // Analyses drive `driveNumber` into the file list (Files.Add); Analysed ends aiFull unless stopped.
  void AnalyseSystem(int driveNumber);
  // Lists the drive's files into `result` without touching the file list; `onGotten` sees each one and can
  // stop the listing. Deleted entries are reported as deleted, also in a root-only listing.
  void GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten);

  // ---- File data ----
  // Bytes of `file` from `start`, at most `size`. `incDataSector` is added to every data sector read. The
  // reader remembers where the last read of a file stopped, so that a file read chunk after chunk walks
  // its chain once.
  void GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                   int incDataSector);
  void GetFileFragments(const TFile& file, TFileFragments& result);
  int64_t GetSizeOnDisk(const TFile& file) const;

  // ---- Partition recovery ----
  // Before a scanned drive's first block: forgets what an earlier scan left (folder clusters read, the
  // allocation-bitmap sector held).
  void PartRecBeforeScan();
  // A sector of the scan offered to exFAT sub-drive `driveNumber` (`sector` relative to it, negative before
  // its start): a folder cluster start is parsed on the spot; without geometry the root is looked for and
  // the geometry learned from two folders.
  void PartRecAnalyseSector(std::span<const uint8_t> buf, int64_t start, int driveNumber, int64_t sector);
  // A sector of scanned drive `driveNumber`: a folder cluster start inside the cluster heap of an exFAT
  // volume whose boot sector the scan found earlier attaches that volume as a sub-drive and reads its root.
  void PartRecAnalyseForNewDrive(std::span<const uint8_t> buf, int64_t start, int driveNumber, int64_t sector);

 private:
  // One folder walk: where its sets go and whether folders are queued.
  struct TWalk {
    PDriveInfo Drive = nullptr;
    int DriveNumber = -1;
    bool Queue = false;
    // Receives a completed set with its parent; false stops the whole walk.
    std::function<bool(TFileInfo& info, int64_t parent)> Emit;
    bool Stopped = false;
    // Partition recovery: the sector of the folder being parsed (-1: read by cluster number), and the
    // clusters of the drive already read as folders during the scan (each cluster read is added).
    int64_t Sector = -1;
    std::unordered_set<uint32_t>* Parsed = nullptr;
    // Partition recovery: the folders whose entries were read, by first cluster, with how to walk them.
    std::unordered_map<uint32_t, TWaitingCluster>* Folders = nullptr;
  };
  // The allocation-bitmap sector last read during a scan.
  struct TBitmapSector {
    int DriveNumber = -1;
    std::string Source;
    int64_t FirstSector = -1;
    uint32_t RootDirFirstSector = 0;
    int64_t BitmapSector = -1;   // volume sector of the bitmap's first byte; -1: no bitmap found
    uint64_t BitmapBytes = 0;
    int64_t Loaded = -1;         // sector of the bitmap held in Bytes
    TByteDynArray Bytes;
  };

  TLastFATTable FLastFATTable;
  TChainCursor FCursor;
  std::vector<uint32_t> FAnalysedClusterList;
  std::unordered_set<uint32_t> FAnalysedClusters;
  std::deque<TWaitingCluster> FWaitingClusters;
  std::unordered_set<uint32_t> FWaitingSet;
  uint64_t FFATWindowLoads = 0;
  std::unordered_map<int, std::unordered_set<uint32_t>> FPartRecParsed;
  std::unordered_map<int, std::unordered_map<uint32_t, TWaitingCluster>> FPartRecFolders;
  // The root found by the scan on a drive without geometry: its volume entries and the first clusters of
  // the live folders it lists.
  struct TFoundRoot {
    uint32_t Sector = 0;
    exfat::RootVolumeEntries Entries;
    std::unordered_set<uint32_t> Folders;
    // Per cluster size (2 to the power of the index), the root's folders met so far; waiting sectors
    // before `Evaluated` are counted.
    std::vector<std::unordered_set<uint32_t>> Matched = std::vector<std::unordered_set<uint32_t>>(17);
    size_t Evaluated = 0;
    // Cluster sizes under which a folder the root lists does not start with a folder's entries.
    std::vector<bool> Rejected = std::vector<bool>(17, false);
  };
  std::unordered_map<int, TFoundRoot> FFoundRoots;
  TBitmapSector FBitmap;

  bool LoadFATWindow(PDriveInfo drive, uint32_t cluster);
  uint32_t NextFileCluster(PDriveInfo drive, uint32_t cluster, bool fragmented);
  bool ReadCluster(PDriveInfo drive, uint32_t cluster, TByteDynArray& buf);
  bool AddSet(TWalk& walk, exfat::EntrySet& set, int64_t parent);
  void AnalyseDirCluster(TWalk& walk, const TByteDynArray& buf, size_t offset, bool follow, bool deleted,
                         uint32_t firstCluster, uint32_t maxClusters);
  void AnalyseRootCluster(TWalk& walk);
  void QueueDirCluster(const TDriveInfo* drive, const TWaitingCluster& folder);
  void SetClusterAnalysed(uint32_t cluster);
  void AnalyseWaitingClusters(TWalk& walk, bool reportProgress);
  // Partition recovery: the root search of a drive without geometry; true when `buf` at `offset` is taken
  // as its root.
  bool FindRoot(int driveNumber, PDriveInfo drive, const TByteDynArray& buf, size_t offset, int64_t sector);
  // Asked before a folder cluster is parsed; false while the geometry is unknown.
  bool LearnGeometry(const TByteDynArray& buf, size_t offset, int driveNumber, int64_t sector);
  void AnalyseLearnedDrive(int driveNumber);
  // With the root found: the cluster size under which the waiting folder sectors fall on the clusters of
  // folders the root lists; 0 when none fits yet.
  int64_t LearnFromRoot(int driveNumber, int64_t& dataFirst, int64_t& rootCluster);
  TWalk PartRecWalk(int driveNumber);
  void PartRecRoot(int driveNumber);
  // Whether a folder found by scanning is deleted: its cluster is free in the allocation bitmap, or no
  // bitmap can be read.
  bool ScannedFolderDeleted(int driveNumber, uint32_t cluster);
  // Parses the folder cluster `cluster` of a drive met by the scan (`buf` holds its first bytes): along what
  // its entry in a folder read before says (chain or consecutive clusters, how many), else over
  // consecutive clusters.
  void PartRecParseFolder(int driveNumber, const TByteDynArray& buf, uint32_t cluster, int64_t sector);
  void PartRecForget(int driveNumber);
};

extern TexFAT exFATReader;

// Registers the reader's operations for fsExFAT with the engine's reader table and its recogniser with the
// probe order (also done once at start-up).
void RegisterExFATReader();
