#pragma once
// The FAT12/16/32 reader: recognises a FAT boot sector, fills the drive's TFATInfo and geometry, loads one
// copy of the allocation table, walks every folder (live and deleted entries alike, with their long names)
// into the file list, reads the data of found files (deleted ones through the free clusters that follow
// their first cluster), lists their fragments and proposes first clusters for deleted FAT32 files whose
// stored cluster lost its high 16 bits.
//
// Sector numbers handed to ReadSectors are absolute (the drive's FirstSector plus a volume sector); the
// TFATInfo values are relative to the volume. Nothing here throws: a failed read ends what was being read.
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/files.h"
#include "engine/core/readers.h"
#include "engine/windows/cluster_chain.h"
#include "engine/windows/fat_format.h"

class TFAT {
 public:
  // ---- Volume ----
  // Whether the 512 bytes from `start` are a FAT boot sector.
  bool IsPartition(const TByteDynArray& buf, int64_t start) const;
  // The FAT variant of a boot sector that passed IsPartition.
  TFileSystem GetFileSystem(const TByteDynArray& buf, int64_t start) const;
  // Fills TFATInfo and the geometry from the boot sector, or from its backup six sectors later; with
  // `fillTable`, also loads the allocation table when it is not loaded yet.
  bool GetDriveInfo(PDriveInfo drive, bool fillTable);
  // Loads FAT copy `fatNumber` (0 = first). Left empty when the copy cannot be read or would hold more than
  // 64 entries per cluster of the volume.
  void FillTable(PDriveInfo drive, std::vector<uint32_t>& table, int fatNumber);
  // Whether a FAT entry value is the bad-cluster value, or an end-of-chain value, of the drive's variant.
  bool IsClusterBad(const TDriveInfo* drive, uint32_t value) const;
  bool IsClusterEOF(const TDriveInfo* drive, uint32_t value) const;
  // The successor of `cluster` in its chain; 0 at the end, for a free, bad or out-of-volume link, or when
  // no table is loaded.
  uint32_t GetNextChainCluster(const TDriveInfo* drive, uint32_t cluster) const;
  bool IsClusterFreeOrBad(const TDriveInfo* drive, uint32_t cluster) const;
  bool ReadBootSector(PDriveInfo drive, int64_t sector, bool fillTable);
  // Free bytes: what the system reports for a mounted drive, else free clusters of the loaded table; -1
  // when nothing can be computed.
  int64_t GetFATFreeSize(PDriveInfo drive);
  bool ReadVolumeLabel(PDriveInfo drive, const TByteDynArray& boot);
  std::string GetRootDirLabel(PDriveInfo drive);
  std::string GetBootSectorLabel(const TDriveInfo* drive, const TByteDynArray& boot) const;
  // The last cluster number that lies inside both the data area and the allocation table; 1 when there
  // is none.
  uint32_t LastCluster(const TDriveInfo* drive) const;

  // ---- Folders and analysis ----
  // Analyses drive `driveNumber` into the file list (Files.Add); Analysed ends aiFull unless stopped.
  void AnalyseSystem(int driveNumber);
  // Lists the drive's files into `result` without touching the file list; `onGotten` sees each one and can
  // stop the listing. A root-only listing shows deleted root entries as not deleted.
  void GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten);

  // ---- File data ----
  // The cluster after `cluster` in a file: its chain successor; at the end of the chain 0 for a live file,
  // the next free cluster for a deleted one (0 past the volume's last cluster). Without a table every file
  // is taken as contiguous up to the last cluster.
  uint32_t GetNextRecoveryCluster(const TDriveInfo* drive, uint32_t cluster, bool deleted = true);
  // Bytes of `file` from `start`, at most `size`. `incDataSector` is added to every data sector read. A
  // live file ends with its chain, a deleted one at the volume's last cluster, whatever the size says. The
  // reader remembers where the last read of a file stopped, so that a file read chunk after chunk walks
  // its chain once.
  void GetFileData(PDriveInfo drive, TByteDynArray& result, TFile& file, int64_t start, int64_t size,
                   int incDataSector);
  // `sizeInBytes` taken up to whole clusters, read from `cluster` on by the same successor rule.
  TByteDynArray GetClusterData(PDriveInfo drive, int64_t cluster, int64_t sizeInBytes);
  void GetFileFragments(TFile& file, TFileFragments& result);
  int64_t GetSizeOnDisk(const TFile& file) const;
  // For a deleted FAT32 file whose first cluster is at most 0xFFFF: the clusters sharing its low 16 bits
  // that look like its start (by the signature of its extension, else by free clusters) go to
  // FirstClusters, and the first of them becomes FirstCluster. Runs once per record.
  void ChangeFileFirstCluster(TFileInfo& info);

  // ---- Partition recovery ----
  // A sector of the scan offered to FAT sub-drive `driveNumber` (`sector` relative to it, negative before
  // its start): a directory cluster start is parsed on the spot; without geometry it teaches it.
  void PartRecAnalyseSector(std::span<const uint8_t> buf, int64_t start, int driveNumber, int64_t sector);
  // A sector of scanned drive `driveNumber`: a directory cluster start of a FAT volume whose boot sector the
  // scan found earlier attaches that volume as a sub-drive and reads its root.
  void PartRecAnalyseForNewDrive(std::span<const uint8_t> buf, int64_t start, int driveNumber, int64_t sector);

  // The first-cluster chooser; the main window sets it and the save routine calls it. TFAT never does.
  std::function<int(TFileInfo& file, bool dontShowSensitive, bool canChangePreview)> OnShowChangeFirstClusterForm;

 private:
  // One folder walk: where its entries go and whether folders are queued.
  struct TWalk {
    PDriveInfo Drive = nullptr;
    int DriveNumber = -1;
    bool Queue = false;
    bool RootOnly = false;
    // Receives an entry with its parent; false stops the whole walk.
    std::function<bool(TFileInfo& info, int64_t parent)> Emit;
    bool Stopped = false;
    // Partition recovery: the sector of the folder being parsed, for the geometry gate.
    int64_t Sector = 0;
  };

  TChainCursor FCursor;
  std::deque<uint32_t> FWaitingClusters;
  std::unordered_set<uint32_t> FWaitingSet;
  std::unordered_set<uint32_t> FAnalysedClusters;

  bool ReadDirEntry(TWalk& walk, const TByteDynArray& buf, size_t offset, TFileInfo& info,
                    std::vector<fat::LongNamePart>& longName, bool& empty);
  bool FixDeletedFolderCluster(PDriveInfo drive, TFileInfo& info);
  bool IsDirClusterStart(const TDriveInfo* drive, const TByteDynArray& buf, size_t offset, bool rootMode) const;
  void AnalyseDirCluster(TWalk& walk, const TByteDynArray& buf, size_t offset, uint32_t firstCluster);
  void AnalyseRootCluster(TWalk& walk);
  void AnalyseFixedRoot(TWalk& walk);
  void ParseFixedRoot(TWalk& walk, const TByteDynArray& buf, size_t offset);
  void AnalyseWaitingClusters(TWalk& walk, bool reportProgress);
  void QueueDirCluster(const TDriveInfo* drive, uint32_t cluster);
  void SetClusterAnalysed(uint32_t cluster);
  void ClearClusterLists();
  bool ReadCluster(PDriveInfo drive, uint32_t cluster, TByteDynArray& buf, int incDataSector = 0);
  // Partition recovery: asked before a folder cluster is parsed; false while the geometry is unknown.
  bool LearnGeometry(const TByteDynArray& buf, size_t offset, int driveNumber, int64_t sector);
  void AnalyseLearnedDrive(int driveNumber);
  void AnalyseRoot(int driveNumber);
  TWalk PartRecWalk(int driveNumber);
};

extern TFAT FATReader;

// Registers the reader's operations for fsFAT12, fsFAT16 and fsFAT32 with the engine's reader table (also
// done once at start-up).
void RegisterFATReader();
