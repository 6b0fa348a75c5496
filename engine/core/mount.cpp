// Image mount: a raw disk image (or any file, or a virtual-machine disk the virtual-disk layer takes) is
// opened as a drive whose Drive is the file's path.
#include <sys/stat.h>

#include <filesystem>

#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/hooks.h"
#include "engine/volumes/partitions.h"
#include "platform/device.h"

namespace fs = std::filesystem;

namespace {

// Only the first "%s" takes the value; a later "%s" is copied as it stands, and every "%%" becomes
// one '%'. For example, "%s is 100%%" with "a.img" gives "a.img is 100%".
std::string FillPlaceHolder(const std::string& pattern, const std::string& value) {
  std::string out;
  bool done = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (!done && pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      out += value;
      done = true;
      ++i;
      continue;
    }
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') ++i;
    out.push_back(pattern[i]);
  }
  return out;
}

// An exception while showing the message is swallowed, so a failed notice never aborts the mount.
void Notice(int entry, const std::string& fileName) {
  try {
    ShowEngineMessage(TMessageKind::mkInformation, FillPlaceHolder(EngineText("e_Message", entry), fileName));
  } catch (...) {
  }
}

std::string InBrackets(const std::string& a, const std::string& b) { return a + " (" + b + ")"; }

// Refuses a path that cannot hold a disk image, naming it and the reason.
int32_t Refuse(const std::string& fileName, const std::string& reason) {
  try {
    ShowEngineMessage(TMessageKind::mkError, MountRefusalText(fileName, reason));
  } catch (...) {
  }
  // Returning -1 lets Mount return this call directly as its failure result.
  return -1;
}

// Smaller images are refused unless the virtual-disk layer marked them dtVM.
constexpr int64_t kSmallestImage = 512;  // one sector

}  // namespace

std::string MountRefusalText(const std::string& fileName, const std::string& reason) {
  return fileName + ": " + reason;
}

// A regular file gives its stat size, and a block device the size of a handle opened for reading.
// A stat failure, an empty name or any other file type gives -1.
int64_t MountFileSize(const std::string& fileName) {
  try {
    struct stat st {};
    if (fileName.empty() || stat(fileName.c_str(), &st) != 0) return -1;
    if (S_ISREG(st.st_mode)) return static_cast<int64_t>(st.st_size);
    if (S_ISBLK(st.st_mode)) {
      platform::TDeviceHandle h = platform::TDeviceHandle::OpenForReading(fileName);
      return h.Valid() ? h.Size() : -1;
    }
    return -1;
  } catch (...) {
    return -1;
  }
}

int32_t Mount(TDrives& drives, const std::string& fileName, bool canAdd) {
  try {
    std::error_code ec;
    // The error_code overload turns a missing or unreadable path into a status instead of an
    // exception, so exists() is simply false.
    const fs::file_status status = fs::status(fileName, ec);
    if (fileName.empty() || !fs::exists(status)) return Refuse(fileName, "not found");
    if (fs::is_directory(status)) return Refuse(fileName, "a folder, not a disk image");
    if (!fs::is_regular_file(status) && !fs::is_block_file(status)) return Refuse(fileName, "not a disk image");
    const int64_t size = MountFileSize(fileName);
    const std::string name = fs::path(fileName).filename().string();
    // Only a readable, non-empty path is checked against the list. A path already mounted raises
    // message entry 15 and lets OnShowMounted select the existing drive, and nothing is added.
    if (size > 0) {
      for (int32_t j = 0; j < drives.Count(); ++j) {
        if (drives.List[static_cast<size_t>(j)].Drive != fileName) continue;
        Notice(15, name);
        if (drives.OnShowMounted) drives.OnShowMounted(j);
        return -1;
      }
    }
    // Covers both a size of 0 and the -1 of an unreadable path.
    if (size <= 0) {
      Notice(8, name);
      return -1;
    }
    TDriveInfo r;
    r.Drive = fileName;
    std::string shown = name;
    // The suffix test is case-sensitive: "disk.dsk" is shown as "disk", but "disk.DSK" is left
    // unchanged.
    if (shown.size() >= 4 && shown.compare(shown.size() - 4, 4, ".dsk") == 0) shown.resize(shown.size() - 4);
    r.DriveLetter = shown;
    r.Caption = shown;
    r.DriveIcon = EngineIcons.DiskMounted;
    r.DriveTypes = TDriveTypes{TDriveType::dtMounted};
    const int32_t countedIn = drives.GetBytesPerSector(&r);
    // For example, a 1,048,576-byte image counted in 512-byte sectors gives 2048 sectors.
    r.SectorsCount = size / countedIn;
    if (ContainerLayers().VMCheckDrive) ContainerLayers().VMCheckDrive(fileName, r);
    // A VMware descriptor is a few hundred bytes of text whose disk lies in the files it names.
    if (size < kSmallestImage && !r.DriveTypes.Has(TDriveType::dtVM))
      return Refuse(fileName, "too small to be a disk image");
    r.DriveTypes.Include(drives.CheckIsPhysical(&r) ? TDriveType::dtPhysical : TDriveType::dtVolume);
    // A file system found on the image may bring its own sector size (NTFS made on a disk of 4096-byte
    // sectors): the sectors are then counted again in that size.
    if (r.BytesPerSector > 0 && r.BytesPerSector != countedIn && r.SectorsCount == size / countedIn)
      r.SectorsCount = size / r.BytesPerSector;
    // A volume name that the caption lacks is appended in brackets: "backup" with "DATA" becomes
    // "backup (DATA)".
    if (!r.VolumeName.empty()) {
      if (r.Caption.find(r.VolumeName) == std::string::npos) r.Caption = InBrackets(r.Caption, r.VolumeName);
    } else {
      r.VolumeName = shown;
      if (r.FileSystem == TFileSystem::fsAPFS && DriveLayers().APFSContainerCaption) {
        const std::string container = DriveLayers().APFSContainerCaption(r);
        if (!container.empty() && r.Caption.find(container) == std::string::npos)
          r.Caption = InBrackets(r.Caption, container);
      }
    }
    // The sector size falls back to 512 only after sector counting, so SectorsCount keeps the size
    // it was counted in.
    if (r.BytesPerSector <= 0) r.BytesPerSector = 512;
    r.DefaultSystem = r.FileSystem;
    r.DefaultFirstSector = r.FirstSector;
    r.DefaultBytesPerSector = r.BytesPerSector;
    r.DefaultSectorsCount = r.SectorsCount;
    // A negative index means the record was not added; the mount then fails without notifying
    // anyone.
    const int32_t n = drives.Add(r, false);
    if (n < 0) return -1;
    std::vector<int32_t> added;
    TPhysicalDrive table;
    // Only an image typed physical has its partition table read. The table's index in
    // FPhysicalDrives is its size minus one once it is pushed.
    if (drives.IsPhysical(n) && PartitionsInfo.GetPhysicalDrive(&drives.List[static_cast<size_t>(n)], table)) {
      drives.FPhysicalDrives.push_back(table);
      const int32_t before = drives.Count();
      // A copy of the image record is passed on, because the calls that follow add entries to
      // List.
      const TDriveInfo image = drives.List[static_cast<size_t>(n)];
      FillDriveByMBR(drives, table, image.DriveTypes, false, &image);
      AddUnallocatedVolumes(drives, table, static_cast<int32_t>(drives.FPhysicalDrives.size()) - 1, image.DriveTypes,
                            false, &image);
      // Every drive appended from `before` on came from this table and is listed as a volume of
      // the image.
      for (int32_t i = before; i < drives.Count(); ++i) {
        drives.List[static_cast<size_t>(n)].Volumes.push_back(i);
        added.push_back(i);
      }
    }
    // Volumes are announced before the image itself, and only when the caller allows it.
    if (canAdd && drives.OnAdded) {
      for (int32_t i : added) drives.OnAdded(i);
      drives.OnAdded(n);
    }
    return n;
  } catch (...) {
    return -1;
  }
}

// Mounts each path, then reruns container detection over the whole list when a container layer
// finds its service information on the drives this call added.
bool Mount(TDrives& drives, const std::vector<std::string>& fileNames) {
  bool any = false;
  try {
    // Counting from `before` limits the service-information check to drives this call added.
    const int32_t before = drives.Count();
    for (const std::string& f : fileNames)
      if (Mount(drives, f, true) >= 0) any = true;
    std::vector<int32_t> added;
    for (int32_t i = before; i < drives.Count(); ++i) added.push_back(i);
    if (added.empty()) return any;
    const TContainerLayers& layers = ContainerLayers();
    bool serviceInfo = false;
    // Unset layers are skipped, and the first layer that reports a find ends the search.
    for (const auto* has : {&layers.WSSHasServiceInfo, &layers.LVMHasServiceInfo, &layers.ZFSHasServiceInfo,
                            &layers.RaidHasServiceInfo}) {
      if (*has && (*has)(added)) {
        serviceInfo = true;
        break;
      }
    }
    if (!serviceInfo) return any;
    // IsUpdating is cleared on every path out, including when detection or the outer block throws.
    drives.IsUpdating = true;
    try {
      if (layers.RaidClear) layers.RaidClear();
      if (layers.RaidClearDrives) layers.RaidClearDrives();
      // Drive RAM copies are filled before detection and cleared after it, even when detection
      // throws.
      FillDriveRAMs(drives);
      RunContainerDetection(drives, true);
    } catch (...) {
    }
    Drives.ClearDriveRAMs();
    drives.IsUpdating = false;
  } catch (...) {
    drives.IsUpdating = false;
  }
  // True when at least one path mounted, whether or not detection ran again.
  return any;
}
