/*
 * Binds the hyperv format decoders to the virtual-disk layer's file reads. GetFiles lists the
 * regular files below a folder in sorted order, registers those the layer takes as VHD or VHDX,
 * and then links parents. GetFileInfo and ReadGrains each read a header first, then derive the
 * identity, size and parent, or the run list, from it. Every entry point catches any exception and
 * returns cleared outputs, so a damaged file yields nothing instead of an error.
 */
#include "engine/virtual/hyperv.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/core/hooks.h"

THyperV HyperVReader;

namespace {

// The returned function holds `fileName` by reference, so it is used only within the call that
// receives that argument.
hyperv::ReadFn Reader(const TVMFileName& fileName) {
  return [&fileName](int64_t offset, int64_t size, std::vector<uint8_t>& result) {
    return VM.ReadFileData(fileName, offset, size, result);
  };
}

// Only an existing regular file passes; as the existence check for locator paths, a folder bearing
// the parent's name does not.
bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TVMMountFiles THyperV::GetFiles(const std::string& path) {
  TVMMountFiles result;
  try {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> files;
    // Folders that cannot be read are skipped; any other error ends the walk and keeps the files
    // found so far.
    for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      std::error_code fileError;
      // A per-entry error code means a failed status check skips only that entry.
      if (it->is_regular_file(fileError)) files.push_back(it->path().string());
    }
    // Listing order differs between file systems; the wizard and the parent links want a stable one.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) VM.AddMountFile(f, {TVMFileType::vftVHD, TVMFileType::vftVHDX}, result);
    // Parents are linked only after every file is added, so a parent that sorts after its child is
    // still found.
    TVM::UpdateParentFiles(result);
  } catch (...) {
  }
  return result;
}

bool THyperV::ReadVHDHeader(const TVMFileName& fileName, hyperv::VhdHeader& header) {
  try {
    return hyperv::ReadVhdHeader(VM.FileSize(fileName), Reader(fileName), header);
  } catch (...) {
    // Resetting on an exception keeps callers from seeing a half-filled header.
    header = hyperv::VhdHeader{};
    return false;
  }
}

bool THyperV::ReadVHDXHeader(const TVMFileName& fileName, hyperv::VhdxHeader& header) {
  try {
    return hyperv::ReadVhdxHeader(Reader(fileName), header);
  } catch (...) {
    header = hyperv::VhdxHeader{};
    return false;
  }
}

void THyperV::GetFileInfo(const TVMFileName& fileName, TVMFileType type, std::string& uuid, std::string& parentUUID,
                          std::string& parentPath, uint64_t& size, const std::string& root) {
  // Clearing every output first means each early return leaves them empty.
  uuid.clear();
  parentUUID.clear();
  parentPath.clear();
  size = 0;
  try {
    if (type == TVMFileType::vftVHD) {
      hyperv::VhdHeader h;
      if (!ReadVHDHeader(fileName, h)) return;
      uuid = h.UUID;
      // Only a differencing disk has a parent; the field is left over in the others.
      if (h.DiskType == hyperv::kVhdDifferencing) parentUUID = h.ParentUUID;
      // A negative stored size reports as 0.
      size = h.CurrentSize > 0 ? static_cast<uint64_t>(h.CurrentSize) : 0;
    } else if (type == TVMFileType::vftVHDX) {
      hyperv::VhdxHeader h;
      if (!ReadVHDXHeader(fileName, h)) return;
      uuid = h.DataWriteGuid;
      size = h.VirtualDiskSize;
      if (!h.HasParent) return;
      parentUUID = h.ParentLinkage;
      // A drive's content has no folder of its own: its locator's paths are never followed.
      if (fileName.IsMounted) parentPath = hyperv::ParentFileFromLocator(h.Locator, fileName.Path, root, IsFile);
    }
  } catch (...) {
  }
}

void THyperV::ReadGrains(const TVMFileName& fileName, TVMFile* file, TVMFileType type) {
  // A null file is left untouched.
  if (file == nullptr) return;
  try {
    // Clearing first means a refused header leaves an empty run list.
    file->Grains.clear();
    const int64_t fileSize = VM.FileSize(fileName);
    if (type == TVMFileType::vftVHD) {
      hyperv::VhdHeader h;
      if (!ReadVHDHeader(fileName, h) || !hyperv::IsUsableVhd(h, fileSize)) return;
      // A size set earlier wins; otherwise, for example, a CurrentSize of 10 MiB gives 20,480
      // sectors.
      if (file->SectorCount <= 0) file->SectorCount = h.CurrentSize / 512;
      // The pump runs once per 128 KiB table piece, so long walks keep events flowing.
      hyperv::BuildVhdRuns(h, fileSize, Reader(fileName), file->Grains, [] { PumpEvents(); });
    } else if (type == TVMFileType::vftVHDX) {
      hyperv::VhdxHeader h;
      if (!ReadVHDXHeader(fileName, h) || !hyperv::IsUsableVhdx(h)) return;
      if (file->SectorCount <= 0) file->SectorCount = static_cast<int64_t>(h.VirtualDiskSize / 512);
      hyperv::BuildVhdxRuns(h, fileSize, Reader(fileName), file->Grains, [] { PumpEvents(); });
    }
    // A walk refused part-way leaves no runs: the disk then has no sectors to show.
    if (file->Grains.empty()) file->SectorCount = 0;
  } catch (...) {
  }
}
