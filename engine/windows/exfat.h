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
#include <string>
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

 private:
  // One folder walk: where its sets go and whether folders are queued.
  struct TWalk {
    PDriveInfo Drive = nullptr;
    int DriveNumber = -1;
    bool Queue = false;
    // Receives a completed set with its parent; false stops the whole walk.
    std::function<bool(TFileInfo& info, int64_t parent)> Emit;
    bool Stopped = false;
  };

  TLastFATTable FLastFATTable;
  TChainCursor FCursor;
  std::vector<uint32_t> FAnalysedClusterList;
  std::unordered_set<uint32_t> FAnalysedClusters;
  std::deque<TWaitingCluster> FWaitingClusters;
  std::unordered_set<uint32_t> FWaitingSet;
  uint64_t FFATWindowLoads = 0;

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
};

extern TexFAT exFATReader;

// Registers the reader's operations for fsExFAT with the engine's reader table and its recogniser with the
// probe order (also done once at start-up).
void RegisterExFATReader();
