#pragma once
// The NTFS reader: recognises a volume, maps MFT record numbers to sectors, parses file records into
// found-file entries, analyses and lists a volume, and reads the data of found files and their streams.
// One instance exists (`NTFSReader`); the engine reaches it through the reader table by fsNTFS. It reads
// sectors only through ReadSectors, never throws, and keeps two small caches (the stream last read) that
// assume one caller at a time.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/files.h"
#include "engine/core/readers.h"
#include "engine/windows/ntfs_format.h"
#include "engine/windows/ntfs_logfile_format.h"
#include "foundation/text.h"

// Where a stream's bytes are: a resident value or the stream's runs (all pieces joined in VCN order).
struct TNTFSStream {
  bool Found = false;
  bool Resident = false;
  uint32_t Type = 0;
  std::string Name;
  TByteDynArray Value;            // resident value
  std::vector<ntfs::Run> Runs;    // non-resident: runs from VCN 0
  int64_t Size = 0;               // bytes of the stream
  int64_t ValidSize = 0;          // bytes written so far (the valid data length); the rest reads as zeros
  bool Compressed = false;
  int64_t UnitClusters = 0;       // compression unit in clusters
};

// The stream last located for file data, so that chunked reads of one stream do not walk its records again.
// It is keyed by what the drive record describes (its path and first sector), never by the record's
// address: the drive list moves its records when one is removed.
struct TGetFileDataStructure {
  std::string LastDrive;
  int64_t LastFirstSector = -1;
  int64_t LastSectorNumber = -1;
  int32_t LastOffset = 0;
  int64_t LastJournalPosition = 0;
  int64_t LastFileNumber = 0;
  int LastADSNumber = -2;
  TNTFSStream Stream;
};

class TNTFS {
 public:
  TGetFileDataStructure GetFileDataStructure;
  int32_t UFCFDriveNumber = -1;
  int64_t TotalUFCF = 0;
  int64_t LastSector = 0;
  int32_t LastOffset = 0;  // offset in LastSector of the record that set LastMFTNumber
  // Consulted before a file whose record number is unknown joins its drive's list; unset accepts all.
  std::function<bool(const TFileInfo&)> OnCanFileBeAddedToUFCF;

  // ---- Volume and MFT map ----
  static bool IsPartition(const TByteDynArray& buf, int64_t start);
  // Finds a valid boot sector (first, last, then around the middle of the volume) and fills NTFSInfo.
  bool GetDriveInfo(PDriveInfo drive, bool getFreeSize, bool forSubDrive);
  bool GetSectorByMFTNumber(PDriveInfo drive, int64_t mftNumber, int64_t& sector, int32_t& offset, bool canBeNull);
  static int32_t GetSectorsPerCluster(const TDriveInfo* drive);
  void GetSectorsPerClusterByIndex(PDriveInfo drive, int32_t& sectorsPerCluster, int64_t clusterNumber);
  static bool IsMFT(const TByteDynArray& buf, int64_t start);
  static bool IsMFTDeleted(const TDriveInfo* drive, int64_t mftNumber, bool defaultValue);
  void FillMFTStructure(PDriveInfo drive);
  int64_t GetFreeSizeFromBitmap(PDriveInfo drive);
  bool ReadVolumeName(PDriveInfo drive);

  // ---- Records and attributes ----
  // Parses the record at `start` of `buf` and appends one entry per parent folder named by its names.
  void AnalyseMFTRecord(PDriveInfo drive, const TByteDynArray& buf, int64_t start, bool canCheckForAnalysing,
                        TFileArray& files, bool& haveMainRecord, std::string& volumeName, int64_t mftNumber,
                        int64_t sectorNumber, int32_t offsetInSector, bool rootDirFastScan);
  bool AnalyseRecord(const TByteDynArray& buf, int64_t start, int driveNumber, int64_t mftNumber, int64_t sectorNumber,
                     int32_t offsetInSector, bool canCheckNewDrive);
  void GetFileDeleted(TFileInfo& file);
  static bool IsSystemFile(const std::string& name);

  // ---- Analysis and listing ----
  void AnalyseSystem(int driveNumber);
  void GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onFilesGotten);
  void DoBeforeAnalyse(PDriveInfo drive);
  void DoAfterAnalyse(PDriveInfo drive);
  void ClearMemory();
  // A drive leaves the list: the numbers above it move down by one in the unknown-record lists, and the
  // stream cache is emptied. Installed as the drive list's NTFS hook.
  void DriveDeleted(int driveNumber);

  // ---- File data and streams ----
  void GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                   int adsNumber, int incDataSector);
  void GetFileFragments(const TFile& file, TFileFragments& result, bool& resident, int adsNumber);
  int64_t GetSizeOnDisk(const TFile& file);
  void FillADS(const TFile& file, TADSDynArray& result);
  static std::string GetAttributeTypeName(int64_t type);

  // ---- $LogFile scan ----
  using TLogRecord = ntfs::TLogRecord;
  using TLogRecords = ntfs::TLogRecords;
  using TLogFile = ntfs::TLogFile;
  using TLogFiles = ntfs::TLogFiles;
  // Finds the file-record images the journal still holds, replays their later changes and lists each file
  // that the analysis does not already show as a deleted file read from its image.
  void ScanLogFile(int driveNumber);
  // Whether a file rebuilt from the journal is already shown: a file of the same kind and name under the
  // same parent, and the rebuilt one has no size or a size less than one cluster away.
  bool IsLogFileDuplicate(const TFile& entry);

  // ---- Partition recovery ----
  // The resolution of many unknown record numbers runs under the modal progress window, which the user
  // interface installs here (engine code has no windows). Unset: the resolution runs without a window.
  std::function<bool()> OnIsProgressShowing;
  std::function<void(const std::string& header, const std::function<void()>& run, const std::function<void()>& cancel)>
      OnShowProgress;
  std::function<void(double fraction)> OnProgressPosition;
  // From this many unknown record numbers on, the resolution opens the progress window.
  static constexpr int64_t kResolveWithProgress = 50000;

  // A sector of the scan offered to NTFS sub-drive `driveNumber` (`sectorNumber` relative to it): every
  // 512 bytes of it are tried as a file record.
  void PartRecAnalyseSector(const TByteDynArray& buf, int64_t start, int driveNumber, int64_t sectorNumber,
                            bool canCheckNewDrive);
  // A found volume became sub-drive `driveNumber`: its boot sector, MFT and journal are read as in an analysis.
  void PartRecDriveAdded(int driveNumber);
  // After the scan: the files of every NTFS sub-drive of `parentDrive` whose record number stayed unknown
  // get a number from the remembered (number, sector) pairs and join the file list.
  void PartRecDoAfterAnalyse(int parentDrive);
  // A sub-drive without a name takes the one in its MFT record 3 when that record is $Volume.
  void PartRecChangeVolumeName(PDriveInfo drive);
  // The fixed record number of an NTFS metadata file ("$MFT" 0 ... "$Extend" 11); false for other names.
  static bool GetSystemFileMFTNumber(const std::string& name, int64_t& number);
  // The number of the record at (`sector`, `offset`) counted on from the record `anchorNumber` at
  // (`anchorSector`, `anchorOffset`), in bytes, so that records smaller than a sector count too; false when
  // it lies before the anchor or the sizes are unusable.
  static bool DeriveMFTNumber(int64_t anchorNumber, int64_t anchorSector, int32_t anchorOffset, int64_t sector,
                              int32_t offset, int64_t bytesPerSector, int64_t recordSize, int64_t& number);
  // The number of an unknown file from its drive's pairs: the last pair at or before its position (pairs in
  // number order, the walk ending at the first pair after it). Sets FirstCluster and fciUnknown.
  bool GetMFTNumberBySector(TUnknownFirstClusterFile& file);
  // Clears CanAnalyse: the cancel action of the resolution's progress window.
  void StopResolving();

  // The system-data folder entry of a drive (not added anywhere).
  static TFileInfo FillSystemDataFolderInfo();

 private:
  // What decoding one file record needs besides the record itself, kept from record to record so that a
  // walk over millions of records allocates nothing per record. A decode that runs while another is under
  // way (a hook reaching the reader again) takes the next one.
  struct TRecordScratch {
    struct Name {
      int64_t Parent = 0;
      int Priority = 0;
      size_t Offset = 0;  // in NameBytes
      size_t Length = 0;
    };
    TByteDynArray Record;
    std::vector<int64_t> Pending, Visited;
    std::vector<Name> Names;
    std::string NameBytes;  // the names, UTF-8, one after another
    ntfs::FileNameValue FileName;
    TFile Entry;  // what all names of the record share
    TFile Work;   // one name's entry on its way into the file list
  };
  std::deque<TRecordScratch> FScratch;
  size_t FScratchDepth = 0;
  // The local-time conversion of the analysis walk under way (nullptr outside one): the three times of
  // each record mostly share their second with the records around it.
  TLocalTimeCache* FLocalTimes = nullptr;
  class TScratchLease;
  // The record at `start` of `buf` decoded into `s` (Entry and Names); false when it is no file record or
  // the walk was abandoned.
  bool DecodeRecord(PDriveInfo drive, const TByteDynArray& buf, int64_t start, bool canCheckForAnalysing,
                    bool& haveMainRecord, std::string& volumeName, int64_t mftNumber, int64_t sectorNumber,
                    int32_t offsetInSector, bool rootDirFastScan, TRecordScratch& s);

  bool GetDriveInfoAtSector(PDriveInfo drive, int64_t sector, bool getFreeSize, bool forSubDrive);
  bool ReadRecord(PDriveInfo drive, int64_t sector, int32_t offset, TByteDynArray& buf);
  bool ReadRecordByNumber(PDriveInfo drive, int64_t number, TByteDynArray& buf, int64_t& sector, int32_t& offset);
  void CollectAttributeListRecords(PDriveInfo drive, const TByteDynArray& buf, const ntfs::Attribute& a,
                                   std::vector<int64_t>& pending, const std::vector<int64_t>& visited);
  bool ReadNonResident(PDriveInfo drive, const std::vector<ntfs::Run>& runs, int64_t maxBytes, TByteDynArray& out);
  template <class F>
  void WalkFileRecords(PDriveInfo drive, TByteDynArray first, int64_t number, bool checkBase, bool followLists,
                       F&& visit);
  // The same over `buf` (the file's own record; extension records are read into it in turn), with the
  // caller's lists of records to visit and visited.
  template <class F>
  void WalkFileRecords(PDriveInfo drive, TByteDynArray& buf, int64_t number, bool checkBase, bool followLists,
                       std::vector<int64_t>& pending, std::vector<int64_t>& visited, F&& visit);
  void ParseDataAttribute(PDriveInfo drive, TFileInfo& file, const TByteDynArray& buf, const ntfs::Attribute& a);
  void AddUnknownFirstClusterFile(const TFile& file);
  void PlaceSystemFile(TFile& file);
  void AddSystemDataFolder(int driveNumber);
  void RemoveDuplicateFolders(PDriveInfo drive, int driveNumber);
  void AnalyseMFTRecords(int driveNumber, bool withProgress);

  bool GetFileRecordLocation(PDriveInfo drive, const TFile& file, int64_t& sector, int32_t& offset);
  bool LoadFileRecord(PDriveInfo drive, const TFile& file, int64_t sector, int32_t offset, TByteDynArray& buf);
  bool CollectStream(PDriveInfo drive, const TFile& file, int adsNumber, TNTFSStream& stream, int64_t& recordSector);
  void ReadStream(PDriveInfo drive, const TNTFSStream& stream, int64_t start, int64_t size, int incDataSector,
                  TByteDynArray& result);
  int64_t SizeOfStreamOnDisk(const TFile& file, int adsNumber);

  bool PartRecCheckNewDrive(const TByteDynArray& buf, int64_t start, int driveNumber, int64_t sectorNumber,
                            int32_t offsetInSector, const std::string& name);
  void PartRecFixMFTNumber(TFile& file, int64_t sectorNumber, int32_t offsetInSector);
  bool SetSystemFileMFTNumber(TFile& file);
  bool IsSystemFileRunStart(const std::string& name, int64_t& number);
  void AddPartRecMFT(PDriveInfo drive, int64_t number, int64_t sector, int32_t offset);
  void PrepareUnknownFirstClusterFiles(int parentDrive);
  void ResolveUnknownFirstClusterFiles();

  int64_t LogFileDataSize(PDriveInfo drive);
  bool ReadLogRestartArea(PDriveInfo drive);
  void ReadLogPages(PDriveInfo drive, int64_t firstPage, TByteDynArray& buf, bool& shortRead, int64_t pageCount);
  void ReadLogRecords(PDriveInfo drive, TLogRecords& records, TLogFiles& images);
  void ReplayLogFileImages(PDriveInfo drive, TLogRecords& records, TLogFiles& images);
  void AddLogFileImages(int driveNumber, TLogFiles& images);
  void AddLogFileImage(int driveNumber, const TLogFile& image);
};

extern TNTFS NTFSReader;

// Installs the NTFS recogniser in the detection registry and the NTFS operations in the reader table (done
// once at start-up by this file's own static registration; tests that cleared the tables call it again).
void RegisterNTFSReader();
// Installs the NTFS row of the partition-recovery hook table (also done by RegisterNTFSReader).
void RegisterNTFSPartRecHooks();

// The drive record of a file's drive; nullptr for a wrong number.
PDriveInfo NTFSDriveOf(const TFile& file);
