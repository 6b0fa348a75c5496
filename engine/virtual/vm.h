#pragma once
// The virtual-disk layer: the disk files of virtual machines (and images found inside other drives) become
// drives whose 512-byte sectors are assembled from the run lists of a chain of snapshots.
//
// A drive's layout is its VMInfo (engine/core/drive_model.h): Snapshots[0] is the disk the drive shows, every
// parent comes after its child. Each image file maps its span of virtual sectors through a sorted, contiguous
// run list (TVMGrain). The engine's ReadSectors hands every dtVM drive to TVM::ReadSectors; the format
// readers fill run lists and read image bytes only through TVM::ReadFileData.
//
// The discovery side lists a machine folder's disk files for the mount-image wizard (GetFiles), records
// which file derives from which, and types an image by its name and first sector. Nothing here throws.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"
#include "platform/device.h"

class TDrives;

enum class TVMType : uint8_t { vtVMware, vtVirtualBox, vtHyperV, vtParallels, vtQemu };
enum class TVMFileType : uint8_t {
  vftNone,
  vftVMDK_Split,
  vftVMDK_Hosted,
  vftVMDK_Server,
  vftVMDK_SeSparse,
  vftVDI,
  vftVHD,
  vftVHDX,
  vftHDD,
  vftQCOW,
  vftQCOW2
};
static_assert(static_cast<int>(TVMType::vtQemu) == 4);
static_assert(static_cast<int>(TVMFileType::vftQCOW2) == 10);
using TVMFileTypes = std::vector<TVMFileType>;

// Names one image for every read: a host file (IsMounted, Path), or the content of drive DriveInfo, byte 0
// of the image being the drive's first sector.
struct TVMFileName {
  bool IsMounted = false;
  std::string Path;
  PDriveInfo DriveInfo = nullptr;
};

// One mountable image file of a machine folder.
struct TVMMountFile {
  std::string Path;
  std::string SnapshotName;
  std::string SnapshotDesc;
  std::string UUID;
  std::string ParentUUID;
  std::string ParentPath;
  uint64_t Size = 0;  // the virtual disk's size in bytes
  double Date = 0;    // last modification, local time
  int32_t ParentNumber = -1;
  bool IsSimpleDSK = false;
};
using TVMMountFiles = std::vector<TVMMountFile>;

class TVM {
 public:
  TVM() = default;
  TVM(const TVM&) = delete;
  TVM& operator=(const TVM&) = delete;

  void PrepareInfo();
  void CloseInfo();

  // ---- Reading ----
  // Copies virtual sectors start .. start + count - 1 of the drive's snapshot 0 into `buffer` (count x 512
  // bytes); the bytes copied, fewer when a position no file covers ends the read, 0 on failure.
  uint32_t ReadSectors(PDriveInfo drive, int64_t startingSector, int64_t sectorCount, void* buffer);
  // The `size` bytes of an image at byte `offset`; bytes past the image's end read as zeros. False (and an
  // empty result) when the size is 0 or less or the image cannot be read.
  bool ReadFileData(const TVMFileName& file, int64_t offset, int64_t size, TByteDynArray& result);
  // The image's size in bytes; -1 when unknown.
  int64_t FileSize(const TVMFileName& file);
  // Has the image's format reader fill the run list of `file` (and its SectorCount when that is 0 or less).
  void ReadGrains(const TVMFileName& fileName, TVMFile* file);
  // Appends the image (and, for a host file, its listed parents) to the drive's snapshots; the index of the
  // image's snapshot, -1 when nothing was appended.
  int32_t ReadSnapshot(const TVMFileName& fileName, PDriveInfo drive);
  // Whether a file of `snapshot` is already a file of one of the drive's snapshots (paths without regard to
  // case).
  bool IsFileExists(const TDriveInfo* drive, const TVMSnapshot& snapshot) const;
  // Makes a freshly mounted host file a virtual-disk drive when it is one of the listed mount files.
  void CheckDrive(const std::string& fileName, TDriveInfo& drive);
  // Makes every non-physical drive whose content is a virtual-disk image a virtual-disk drive.
  void CheckDrives(TDrives& drives, bool canAddToTreeView);

  // ---- Machine folders and mount files ----
  TVMMountFiles GetFiles(const std::string& path, TVMType virtualMachine);
  void AddMountFile(const std::string& file, const TVMFileTypes& types, TVMMountFiles& result);
  static void UpdateParentFiles(TVMMountFiles& files);
  std::string GetParentFile(const std::string& file) const;
  static std::string GetDiskName(const TVMMountFile& file);
  static std::string GetUUID(const TByteDynArray& buffer, int64_t start);
  TVMFileType GetFileType(const TVMFileName& file);
  const TVMMountFiles& MountFiles() const { return FMountFiles; }
  TVMType MountVM() const { return FMountVM; }
  // The folder the last GetFiles listed: descriptors may name files below it.
  const std::string& MountRoot() const { return FMountRoot; }

 private:
  struct TReadState {
    PDriveInfo Drive = nullptr;
    int64_t Start = 0;
    int64_t Count = 0;
    uint8_t* Out = nullptr;
  };
  int64_t ReadSnapshotSectors(PDriveInfo drive, int64_t start, int64_t count, int32_t index, uint8_t* out,
                              int depth);
  int64_t FindGrain(const TVMFile& file, int64_t sector);
  bool ReadGrainRun(PDriveInfo drive, int32_t index, const TVMFile& file, const TVMGrain& grain, int64_t sector,
                    int64_t n, uint8_t* out, int depth);
  bool ReadDeflated(const TVMFileName& name, const TVMGrain& grain, int64_t within, int64_t n, uint8_t* out);
  // Reads into `out`; the bytes that came from the image (the rest of `size` is zeroed).
  int64_t ReadFileBytes(const TVMFileName& file, int64_t offset, int64_t size, uint8_t* out);
  bool OpenHostFile(const std::string& path);
  void CheckLogicalDrive(TDrives& drives, int32_t number, bool canAddToTreeView);

  TVMMountFiles FMountFiles;
  TVMType FMountVM = TVMType::vtQemu;
  std::string FMountRoot;  // the folder GetFiles lists: locators may name files below it
  std::string FLastFileName;
  bool FLastOpened = false;  // whether a read of FLastFileName was attempted
  platform::TDeviceHandle FLastHandle;
  const TVMFile* FLastVMFile = nullptr;
  int64_t FLastGrainNumber = -1;
  // The cluster inflated last, so that reads inside one compressed cluster inflate it once.
  std::string FInflatedFile;
  const TDriveInfo* FInflatedDrive = nullptr;
  int64_t FInflatedOffset = -1;
  TByteDynArray FInflated;
};

// The one virtual-disk layer of the program.
extern TVM VM;

// The machine kind whose folder a file of this type belongs to (vtQemu for vftNone).
TVMType VMTypeOfFile(TVMFileType type);

// The type of an image from its first bytes (the signature tests of GetFileType, without the extension rules).
TVMFileType VMFileTypeFromHeader(const uint8_t* data, size_t size);

// Installs the sector reader and the drive checks into the engine core's layer tables (done when the program
// starts; tests that reset those tables call it again).
void InstallVMLayers();
