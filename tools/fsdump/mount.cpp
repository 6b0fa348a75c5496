/*
 * Turns a disk image file into entries of the drive list, each probed for its file system. It
 * checks the file first, then asks for the partition table. With no table, the image becomes a
 * single volume whose sector size comes from its boot sector. With a table, the image is added as
 * a 512-byte-sector disk, then one volume per usable entry, and each volume's drive number is
 * recorded in the disk's Volumes list. SetDefaults runs on every entry just before it is pushed,
 * so the Default fields hold the geometry that probing found.
 */
#include "tools/fsdump/mount.h"

#include <sys/stat.h>

#include <algorithm>

#include "engine/core/drives.h"
#include "engine/volumes/partitions.h"

namespace {

void SetDefaults(TDriveInfo& d) {
  d.DefaultSystem = d.FileSystem;
  d.DefaultFirstSector = d.FirstSector;
  d.DefaultBytesPerSector = d.BytesPerSector;
  d.DefaultSectorsCount = d.SectorsCount;
  // The cluster size as the reader stored it, in sectors (a sub-drive copy is rebuilt from it).
  const int64_t bps = d.BytesPerSector > 0 ? d.BytesPerSector : 512;
  int64_t spc = 0;
  // FAT, exFAT, NTFS and ReFS store sectors per cluster directly; the others store a block size in
  // bytes. For example, an ext4 BlockSize of 4096 with 512-byte sectors gives 8. An unlisted file
  // system leaves 0.
  switch (d.FileSystem) {
    case TFileSystem::fsFAT12:
    case TFileSystem::fsFAT16:
    case TFileSystem::fsFAT32: spc = d.FATInfo.SectorsPerCluster; break;
    case TFileSystem::fsExFAT: spc = d.exFATInfo.SectorsPerCluster; break;
    case TFileSystem::fsNTFS: spc = d.NTFSInfo.SectorsPerCluster; break;
    case TFileSystem::fsReFS: spc = d.ReFSInfo.SectorsPerCluster; break;
    case TFileSystem::fsAPFS: spc = d.APFSInfo.BlockSize / bps; break;
    case TFileSystem::fsHFS: spc = d.HFSInfo.BlockSize / bps; break;
    case TFileSystem::fsExt2:
    case TFileSystem::fsExt3:
    case TFileSystem::fsExt4: spc = d.ExtXInfo.BlockSize / bps; break;
    case TFileSystem::fsXFS: spc = d.XFSInfo.BlockSize / bps; break;
    case TFileSystem::fsReiserFS: spc = d.ReiserFSInfo.BlockSize / bps; break;
    case TFileSystem::fsUFS1:
    case TFileSystem::fsUFS2: spc = d.UFSInfo.BlockSize / bps; break;
    default: break;
  }
  d.DefaultSectorsPerCluster = spc;
}

// Gives the text after the last '/', or the whole path when there is none, so "/img/disk.dd" gives
// "disk.dd".
std::string BaseName(const std::string& path) {
  auto pos = path.rfind('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace

int MountImage(const std::string& path, std::string& error) {
  struct stat st;
  // A missing path fails here, and so does anything that is not a regular file, such as a
  // directory.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "cannot open " + path;
    return -1;
  }
  if (path.size() < 4) {
    error = "an image path needs at least four characters: " + path;
    return -1;
  }
  constexpr int32_t kSector = 512;
  TDriveInfo disk;
  TDrives::ClearInfo(disk);
  disk.Drive = path;
  disk.Caption = disk.VolumeName = BaseName(path);
  disk.DriveTypes = TDriveTypes{TDriveType::dtPhysical, TDriveType::dtMounted};
  disk.BytesPerSector = kSector;
  // A trailing partial sector is dropped, so a 1000-byte image gives 1 sector.
  disk.SectorsCount = st.st_size / kSector;
  if (disk.SectorsCount <= 0) {
    error = "the image is smaller than one sector: " + path;
    return -1;
  }
  TVolumes volumes = PartitionsInfo.GetVolumes(&disk);
  if (volumes.empty()) {
    // No partition table: the image is one volume.
    // An image file has no sector size of its own: the file system's boot sector gives it (an NTFS volume
    // made on a disk of 4096-byte sectors counts its clusters and records in those), 512 bytes otherwise.
    disk.DriveTypes = TDriveTypes{TDriveType::dtVolume, TDriveType::dtMounted};
    disk.BytesPerSector = 0;
    Drives.GetInfo(&disk, true, true, false);
    if (disk.BytesPerSector <= 0) disk.BytesPerSector = kSector;
    // The count is redone in the boot sector's unit: an 8 MiB image with 4096-byte sectors gives
    // 2048.
    disk.SectorsCount = st.st_size / disk.BytesPerSector;
    SetDefaults(disk);
    Drives.List.push_back(disk);
    return Drives.Count() - 1;
  }
  SetDefaults(disk);
  Drives.List.push_back(disk);
  const int diskNumber = Drives.Count() - 1;
  int index = 0;
  for (const TVolume& v : volumes) {
    // Skipped entries are counted too, so captions keep their table position: if the second entry
    // is skipped, the next one is still "Partition 3".
    ++index;
    if (v.SectorCount == 0 || v.StartingSector >= static_cast<uint64_t>(disk.SectorsCount)) continue;
    TDriveInfo vol;
    TDrives::ClearInfo(vol);
    vol.Drive = path;
    vol.DriveTypes = TDriveTypes{TDriveType::dtVolume, TDriveType::dtMounted};
    vol.PartitionType = v.PartitionType;
    vol.FirstSector = static_cast<int64_t>(v.StartingSector);
    // The volume is cut at the image's end: start 900 with count 200 in a 1000-sector image keeps
    // 100 sectors.
    vol.SectorsCount = static_cast<int64_t>(
        std::min<uint64_t>(v.SectorCount, static_cast<uint64_t>(disk.SectorsCount) - v.StartingSector));
    vol.BytesPerSector = kSector;
    vol.Caption = "Partition " + std::to_string(index);
    Drives.GetInfo(&vol, true, true, false);
    // FirstSector and SectorsCount are in 512-byte image sectors, so the sector size is put back
    // to 512 whatever GetInfo set.
    vol.BytesPerSector = kSector;
    SetDefaults(vol);
    Drives.List.push_back(vol);
    Drives.List[static_cast<size_t>(diskNumber)].Volumes.push_back(Drives.Count() - 1);
  }
  return diskNumber;
}
