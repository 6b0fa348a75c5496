/*
 * Lists the VMware disks found under a folder, reads each one's identity, size and parent, and
 * turns disk files into the run lists and extent chains that the drive model reads. GetFiles walks
 * the folder, drops files that are parts of another disk, keeps each remaining disk that
 * GetFileInfo accepts, tags it with snapshot names from any .vmsd file, and then links parents.
 * ReadSplitFiles lays a descriptor's extents end to end and calls back into VM.ReadGrains for
 * sparse extents, whose runs ReadGrains builds through the vmdk parsers. Every image read goes
 * through the global VM, and exceptions are swallowed so that a damaged disk yields empty or
 * partial results.
 */
#include "engine/virtual/vmware.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "engine/core/hooks.h"
#include "foundation/text.h"

TVMware VMwareReader;

namespace {

// A descriptor file longer than this is not one.
constexpr int64_t kMaxDescriptorBytes = 1 << 20;
// .vmsd files are a few KiB; a longer one is read no further.
constexpr int64_t kMaxVmsdBytes = 16 << 20;

// The callback captures `fileName` by reference, so it is valid only while that name lives; each
// use here passes it straight into a call.
vmdk::ReadFn Reader(const TVMFileName& fileName) {
  return [&fileName](int64_t offset, int64_t size, std::vector<uint8_t>& result) {
    return VM.ReadFileData(fileName, offset, size, result);
  };
}

// Compares only the last extension, without regard to case: "a.tar.VMDK" matches ".vmdk". A file
// named just ".vmdk" has no extension by std::filesystem rules and does not match.
bool HasExtension(const std::string& path, const char* ext) {
  const std::string e = std::filesystem::path(path).extension().string();
  return strcasecmp(e.c_str(), ext) == 0;
}

// Directory symlinks are not descended into, and folders that deny access are skipped. Any other
// iterator error ends the walk and keeps what was found so far. An entry whose type cannot be read
// counts as not a regular file.
std::vector<std::string> FilesBelow(const std::string& path, const char* ext) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code fileError;
    if (it->is_regular_file(fileError) && HasExtension(it->path().string(), ext)) files.push_back(it->path().string());
  }
  // Listing order differs between file systems; the wizard and the parent links want a stable one.
  std::sort(files.begin(), files.end());
  return files;
}

// Reads at most `limit` bytes from the start of a host file; a size of zero or less gives an empty
// vector.
std::vector<uint8_t> ReadHostFile(const std::string& path, int64_t limit) {
  std::vector<uint8_t> bytes;
  const TVMFileName name{true, path, nullptr};
  const int64_t size = std::min(VM.FileSize(name), limit);
  if (size > 0) VM.ReadFileData(name, 0, size, bytes);
  return bytes;
}

// The cast to unsigned char keeps bytes above 0x7F valid for std::isspace: "  a b \r\n" gives "a
// b".
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

}  // namespace

// If an exception escapes, `files` stays as the call left it.
void TVMware::DeleteSubFiles(std::vector<std::string>& files) {
  try {
    vmdk::DeleteSubFiles(files);
  } catch (...) {
  }
}

// The order matters: sub-files are dropped before their info is read, snapshot names are attached
// only to disks already kept, and parents are linked last, over the full list. An exception stops
// the walk and returns the entries gathered so far.
TVMMountFiles TVMware::GetFiles(const std::string& path) {
  TVMMountFiles result;
  try {
    std::vector<std::string> files = FilesBelow(path, ".vmdk");
    DeleteSubFiles(files);
    for (const std::string& f : files) {
      TVMMountFile entry;
      entry.Path = f;
      struct stat st {};
      // When stat fails, the entry keeps its default date.
      if (stat(f.c_str(), &st) == 0) entry.Date = UTCToLocalTime(UnixTimeToDateTime(st.st_mtime));
      const TVMFileName name{true, f, nullptr};
      const TVMFileType type = VM.GetFileType(name);
      // GetFileInfo refuses only a split descriptor that names a device or has an extent that does
      // not resolve; an unreadable header still gives an entry with empty fields.
      if (GetFileInfo(name, type, entry.UUID, entry.ParentUUID, entry.ParentPath, entry.Size, entry.IsSimpleDSK))
        result.push_back(std::move(entry));
    }
    // Each .vmsd file is read only up to kMaxVmsdBytes.
    for (const std::string& v : FilesBelow(path, ".vmsd")) {
      const std::vector<vmdk::Snapshot> snapshots =
          vmdk::ParseSnapshotList(vmdk::DecodeVmsdText(ReadHostFile(v, kMaxVmsdBytes)));
      for (const vmdk::Snapshot& s : snapshots)
        for (const std::string& disk : s.DiskFileNames)
          for (TVMMountFile& m : result) {
            const std::string file = std::filesystem::path(m.Path).filename().string();
            // Disks match on the file name alone, so a .vmsd file tags every same-named disk
            // anywhere below `path`, and a later snapshot overwrites an earlier one's name.
            if (strcasecmp(file.c_str(), disk.c_str()) != 0) continue;
            // A blank or whitespace-only name leaves the current one; a name that is set is kept
            // untrimmed.
            if (!Trim(s.DisplayName).empty()) m.SnapshotName = s.DisplayName;
            if (!Trim(s.Description).empty()) m.SnapshotDesc = s.Description;
          }
    }
    TVM::UpdateParentFiles(result);
  } catch (...) {
  }
  return result;
}

// The descriptor is reset first, so a failed read leaves it empty. A UTF-8 byte order mark is
// stripped and the rest is kept as UTF-8; any other text is converted from the ANSI code page.
// Returns true even when no lines parse.
bool TVMware::ReadDescriptor(const TVMFileName& fileName, vmdk::Descriptor& descriptor) {
  descriptor = vmdk::Descriptor{};
  const int64_t size = std::min(VM.FileSize(fileName), kMaxDescriptorBytes);
  std::vector<uint8_t> bytes;
  if (size <= 0 || !VM.ReadFileData(fileName, 0, size, bytes)) return false;
  std::string text;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    text.assign(bytes.begin() + 3, bytes.end());
  else
    text = BytesToStr(TTextEncoding::teANSI, bytes.data(), bytes.size());
  descriptor = vmdk::ParseDescriptor(vmdk::SplitLines(text));
  return true;
}

// Outputs are cleared first, so every early return leaves them empty or partly filled. The result
// is false only when the disk must be left out of the list.
bool TVMware::GetFileInfo(const TVMFileName& fileName, TVMFileType type, std::string& uuid, std::string& parentUUID,
                          std::string& parentPath, uint64_t& size, bool& simpleDSK) {
  uuid.clear();
  parentUUID.clear();
  parentPath.clear();
  size = 0;
  simpleDSK = false;
  try {
    const std::string root = VM.MountRoot();
    auto parentOf = [&](const std::string& hint) {
      // A drive's content has no folder of its own: its hints are never followed.
      return fileName.IsMounted && !hint.empty() ? vmdk::ResolveFile(fileName.Path, hint, root) : std::string();
    };
    if (type == TVMFileType::vftVMDK_Split) {
      vmdk::Descriptor d;
      // A descriptor on a drive's content, or one that cannot be read, is listed with nothing
      // known about it.
      if (!fileName.IsMounted || !ReadDescriptor(fileName, d)) return true;
      if (d.NamesDevice) return false;
      for (const vmdk::Extent& e : d.Extents)
        if (!e.FileName.empty() && vmdk::ResolveFile(fileName.Path, e.FileName, root).empty()) return false;
      uuid = d.UUID;
      parentUUID = d.ParentUUID;
      parentPath = parentOf(d.ParentHint);
      size = d.Size;
      return true;
    }
    const int64_t fileSize = VM.FileSize(fileName);
    if (type == TVMFileType::vftVMDK_Hosted) {
      vmdk::HostedHeader h;
      if (!vmdk::ReadHostedHeader(fileSize, Reader(fileName), h)) return true;
      const vmdk::Descriptor d =
          vmdk::ParseDescriptor(vmdk::SplitLines(vmdk::ReadEmbeddedDescriptor(h, fileSize, Reader(fileName))));
      uuid = d.UUID;
      parentUUID = d.ParentUUID;
      parentPath = parentOf(d.ParentHint);
      // The embedded descriptor's size wins. Otherwise the capacity is used in sectors, capped at
      // 2^40 so that the product of at most 2^49 bytes cannot overflow: 2,097,152 sectors give 1
      // GiB, and a larger capacity gives 0.
      size = d.Size > 0 ? d.Size : (h.Capacity <= vmdk::kMaxCapacity ? h.Capacity * 512 : 0);
      return true;
    }
    if (type == TVMFileType::vftVMDK_Server) {
      std::vector<uint8_t> first;
      vmdk::ServerHeader h;
      if (!VM.ReadFileData(fileName, 0, 2048, first) || !vmdk::DecodeServerHeader(first.data(), first.size(), h))
        return true;
      parentPath = parentOf(h.ParentFileName);
      // Widening before the multiply keeps a 32-bit count such as 0xFFFFFFFF sectors (about 2 TiB)
      // from wrapping.
      size = uint64_t{h.NumSectors} * 512;
      return true;
    }
    // Anything else (seSparse files included, which only a descriptor reads) is a plain image.
    if (fileName.IsMounted) size = fileSize > 0 ? static_cast<uint64_t>(fileSize) : 0;
    else if (fileName.DriveInfo != nullptr && fileName.DriveInfo->SectorsCount > 0)
      size = static_cast<uint64_t>(fileName.DriveInfo->SectorsCount) *
             static_cast<uint64_t>(std::max(fileName.DriveInfo->BytesPerSector, 0));
    simpleDSK = true;
  } catch (...) {
  }
  return true;
}

// `sized` records whether the caller fixed the span, as ReadSplitFiles does for an extent; only an
// unsized file takes its sector count from the header. The Build functions' results are ignored,
// so a walk that stops midway keeps the runs built so far, while an exception drops them all.
void TVMware::ReadGrains(const TVMFileName& fileName, TVMFile* file, TVMFileType type) {
  if (file == nullptr) return;
  const bool sized = file->SectorCount > 0;
  try {
    file->Grains.clear();
    const int64_t fileSize = VM.FileSize(fileName);
    auto pump = [] { PumpEvents(); };
    if (type == TVMFileType::vftVMDK_Hosted) {
      vmdk::HostedHeader h;
      if (!vmdk::ReadHostedHeader(fileSize, Reader(fileName), h) || !vmdk::IsUsableHosted(h, fileSize)) return;
      if (!sized) file->SectorCount = static_cast<int64_t>(h.Capacity);
      vmdk::BuildHostedRuns(h, file->SectorCount, fileSize, Reader(fileName), file->Grains, pump);
    } else if (type == TVMFileType::vftVMDK_Server) {
      std::vector<uint8_t> first;
      vmdk::ServerHeader h;
      if (!VM.ReadFileData(fileName, 0, 2048, first) || !vmdk::DecodeServerHeader(first.data(), first.size(), h) ||
          !vmdk::IsUsableServer(h, fileSize))
        return;
      if (!sized) file->SectorCount = h.NumSectors;
      vmdk::BuildServerRuns(h, file->SectorCount, fileSize, Reader(fileName), file->Grains, pump);
    } else if (type == TVMFileType::vftVMDK_SeSparse) {
      std::vector<uint8_t> first;
      vmdk::SeSparseHeader h;
      if (!VM.ReadFileData(fileName, 0, 512, first) || !vmdk::DecodeSeSparseHeader(first.data(), first.size(), h) ||
          !vmdk::IsUsableSeSparse(h, fileSize))
        return;
      if (!sized) file->SectorCount = static_cast<int64_t>(h.Capacity);
      vmdk::BuildSeSparseRuns(h, file->SectorCount, fileSize, Reader(fileName), file->Grains, pump);
    }
  } catch (...) {
    file->Grains.clear();
  }
  // A file alone whose walk was refused has no sectors: it stays the raw image it is. An extent keeps the
  // span its descriptor gives it (reads there then end short).
  if (file->Grains.empty() && !sized) file->SectorCount = 0;
}

// Each extent starts where the previous one ends: spans of 100 and 200 sectors get FirstSector 0
// and 100. An extent that does not resolve refuses the whole disk, while an extent with no sectors
// takes no span. The result is true when at least one file remains.
bool TVMware::ReadSplitFiles(const TVMFileName& fileName, TVMSnapshot& snapshot) {
  snapshot.Files.clear();
  try {
    // The descriptor is read as a host file by its path: a drive's content has no folder to find extents in.
    if (!fileName.IsMounted) return false;
    vmdk::Descriptor d;
    if (!ReadDescriptor(fileName, d) || d.NamesDevice) return false;
    const std::string root = VM.MountRoot();
    int64_t first = 0;
    for (size_t i = 0; i < d.Extents.size(); ++i) {
      const vmdk::Extent& e = d.Extents[i];
      TVMFile file;
      file.FirstSector = first;
      file.SectorCount = e.Sectors;
      if (e.FileName.empty()) {
        // A ZERO extent has no file; a name of its own keeps it apart from every other file in the chain.
        if (e.Sectors <= 0) continue;
        // For example "/vms/a.vmdk:zero:2" names the extent at index 2.
        file.Path = fileName.Path + ":zero:" + std::to_string(i);
        file.Grains.push_back(TVMGrain{0, kVMZeros, e.Sectors, 0, 0, 0});
      } else {
        file.Path = vmdk::ResolveFile(fileName.Path, e.FileName, root);
        if (file.Path.empty()) {
          snapshot.Files.clear();
          return false;
        }
        // One run maps the whole span to the file's sectors from e.Offset. A size that is not an
        // integer gives 0 and no run, and the extent is then skipped below.
        if (e.Kind == "FLAT" || e.Kind == "VMFS") {
          if (e.Sectors > 0) file.Grains.push_back(TVMGrain{0, e.Offset, e.Sectors, 0, 0, 0});
        } else {
          const TVMFileName extent{true, file.Path, nullptr};
          // The extent file's own type decides how it is read.
          VM.ReadGrains(extent, &file);
          // An extent whose file gives no runs keeps its span: reads there end short rather than shift the
          // extents behind it.
          if (file.SectorCount <= 0) file.SectorCount = e.Sectors;
        }
      }
      if (file.SectorCount <= 0) continue;
      first += file.SectorCount;
      snapshot.Files.push_back(std::move(file));
    }
  } catch (...) {
    snapshot.Files.clear();
  }
  return !snapshot.Files.empty();
}

// The snapshot is read entirely by VM.ReadSnapshot.
int32_t TVMware::ReadSnapshotVMDKSplit(const TVMFileName& fileName, PDriveInfo drive) {
  return VM.ReadSnapshot(fileName, drive);
}
