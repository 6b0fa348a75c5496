#pragma once
// Writing the selected found files into one ZIP archive through libarchive: a size pass, the FAT32 cap of
// the volume size, an add pass that checks every name and makes archive paths unique (case ignored), then
// the compression, which streams each found file through the recovery link in 128 KiB chunks. Optionally
// split into volumes "name.001", "name.002", ... (plain byte splits of one archive) and protected with the
// traditional PKWARE encryption. No Qt: the wizard's page and fsdump drive the same writer.
//
// Safety: the archive and its volumes are written under temporary names beside the target and take the
// target's names only when the whole archive was written, so an old archive is never lost to a failed or
// stopped run and nothing partial is left behind. Entry paths are built one checked component at a time,
// joined with "/": an empty, ".", ".." or control-character component, or an absolute path, never reaches
// an entry name. Memory stays at one chunk whatever the size of a file.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "output/recovery_master_link.h"
#include "output/save_to_folder.h"

// The compression choice of the ZIP options page.
enum class TCompressionMethod : uint8_t { cmStore, cmFast, cmNormal, cmBest };
static_assert(static_cast<int>(TCompressionMethod::cmBest) == 3);

// The deflate level of a method; -1 for stored entries. Fast is level 1: level 0 would make zlib write
// stored blocks inside deflate streams.
int DeflateLevel(TCompressionMethod method);

// The largest volume a FAT32 file system takes as one file (4,095 MB).
constexpr int64_t kFAT32VolumeSize = 0xFFF00000LL;

// The volume size a run uses: a selection larger than the FAT32 limit going to a FAT target is split at
// that limit unless it is split into smaller volumes already.
int64_t LimitVolumeSizeForFAT32(int64_t totalSize, int64_t volumeSize, bool targetIsFAT);

// The name of volume `index` (1, 2, ...) of archive `fileName`: "name.001".
std::string ZipVolumeName(const std::string& fileName, int index);

// What the wizard's check finds about a target before a run: the file it writes first (the archive, or
// its first volume) exists already; or it does not and could be created there.
struct TZipTargetCheck {
  bool Exists = false;
  bool Creatable = false;
};
TZipTargetCheck CheckZipTarget(const std::string& fileName, int64_t volumeSize);

// The step of a run the progress page shows: entries being listed, then the archive being written.
enum class TZipStep : uint8_t { rsList, rsCompress };

// How a run ended.
enum class TZipResult : uint8_t { zrNone, zrWritten, zrStopped, zrFailed };

// What a run did.
struct TZipCounts {
  int Added = 0;    // files in the archive with every byte their reader gave
  int Failed = 0;   // files in the archive whose data could not be read completely (the rest is zeros)
  int Skipped = 0;  // files left out by the name checks or the answers to a name clash
  int Folders = 0;  // folder entries
  int64_t Bytes = 0;  // bytes of file data read into the archive
};

class TZipWriter {
 public:
  explicit TZipWriter(TRecoveryMasterLink& link = RecoveryMasterLink) : Link(link) {}

  TRecoveryMasterLink& Link;

  // The options of a run, set before Recovery.
  std::string FileName;
  TCompressionMethod CompressionMethod = TCompressionMethod::cmNormal;
  int64_t VolumeSize = 0;  // bytes per volume; 0 = one file
  std::string Password;    // trimmed; empty = no encryption
  bool Folders = true;     // keep the structure of selected folders (Master_Recovery/Folders)

  // The name check of each name that cannot be written as it is (1 go on, 7 skip, 13 skip all);
  // ValidateRecoveryFileName with the settings and the installed rename dialog when empty.
  std::function<int(std::string& name, bool isFolder)> OnValidateName;
  // Whether the folder the archive goes to lies on a FAT file system; the mounted file system's type
  // when empty. Tests inject one.
  std::function<bool(const std::string& folder)> OnIsTargetFAT;
  // Step changes, and the fraction written (0 to 1) while compressing.
  std::function<void(TZipStep step)> OnStep;
  std::function<void(double fraction)> OnProgress;

  // A fresh run: nothing counted, the clash answer rrSkip, step rsList.
  void PrepareInfo();
  // The whole job: size pass, add pass, compression. Returns when written, stopped or failed.
  // isMasterResults: each selected file keeps the folder path the file list shows for it.
  TZipResult Recovery(bool isMasterResults = false);
  // Stops the run: before the compression nothing is written; during it the archive is abandoned.
  void Stop();

  // The last answer to a name clash; rrRenameAll or rrSkipAll decide later clashes without asking.
  TRenameResult RenameResult = TRenameResult::rrSkip;
  TZipStep Step = TZipStep::rsList;
  TZipResult Result = TZipResult::zrNone;
  TZipCounts Counts;
  int64_t TotalSize = 0;       // bytes the size pass found
  int64_t UsedVolumeSize = 0;  // the volume size after the FAT32 cap
  std::string Error;           // why the archive could not be written
  // Entries listed so far (files and folders), for the progress text.
  int ListedCount() const { return static_cast<int>(entries_.size()); }

 private:
  struct TEntry {
    bool Folder = false;
    std::string Path;  // "/"-joined checked components
    int FileNumber = -1;
  };

  bool sizePass_ = false;
  int nameState_ = 1;
  TFileFilter filter_;
  std::vector<TEntry> entries_;
  std::unordered_set<std::string> addedFiles_;    // folded archive paths of files
  std::unordered_set<std::string> addedFolders_;  // folded archive paths of folder entries

  void WalkSelection(bool sizePass, bool isMasterResults);
  void AddFolderTree(const std::string& path, int folderNumber, bool deleted);
  void AddFoundFile(const std::string& path, int fileNumber);
  void AddFolderEntry(const std::string& path);
  bool MakeUniqueArchiveName(const std::string& path, std::string& name);
  bool IsArchiveNameAdded(const std::string& path, const std::string& name) const;
  std::string ArchivePath(const std::string& path, const std::string& name) const;
  int CheckName(std::string& name, bool isFolder);
  bool Compress();
};

// Case folding of archive paths for the clash check: every letter that has a lower-case form takes it.
std::string FoldArchivePath(const std::string& path);
// Whether a "/"-joined archive path is made of plain components only (none empty, ".", ".." or holding a
// character names may not hold).
bool IsSafeArchivePath(const std::string& path);
