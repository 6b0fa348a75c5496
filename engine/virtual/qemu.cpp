/*
 * Exposes QCOW and QCOW2 images to the virtual-disk layer. GetFiles lists every regular file below
 * a folder in sorted order and then links parents across the whole list. ReadHeader reads the
 * first kHeaderRead bytes, decodes and checks them with the qcow functions, and turns the stored
 * backing name into a full path. GetFileInfo and ReadGrains both start from ReadHeader, and
 * ReadGrains then passes a read callback over the same file to qcow::BuildRuns. Exceptions are
 * caught and end each call with whatever result it had so far.
 */
#include "engine/virtual/qemu.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/core/hooks.h"

TQemu QemuReader;

namespace {

// Every disk format the layer types: a QEMU folder may hold the disks of other machines' formats too.
const TVMFileTypes kListedTypes = {TVMFileType::vftVMDK_Split, TVMFileType::vftVMDK_Hosted,
                                   TVMFileType::vftVMDK_Server, TVMFileType::vftVDI,
                                   TVMFileType::vftVHD,         TVMFileType::vftVHDX,
                                   TVMFileType::vftHDD,         TVMFileType::vftQCOW,
                                   TVMFileType::vftQCOW2};

}  // namespace

TVMMountFiles TQemu::GetFiles(const std::string& path) {
  TVMMountFiles result;
  try {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> files;
    // The walk stops at the first error reported through `ec`, keeping the files found before it.
    // Folders that deny access are skipped rather than ending it.
    for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      std::error_code fileError;
      // A separate error code lets a file whose status cannot be read be skipped without ending
      // the walk.
      if (it->is_regular_file(fileError)) files.push_back(it->path().string());
    }
    // Listing order differs between file systems; the wizard and the parent links want a stable one.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) VM.AddMountFile(f, kListedTypes, result);
    // Runs once, after every file has been added, so a parent that sorts after its child is
    // already in the list.
    TVM::UpdateParentFiles(result);
  } catch (...) {
  }
  return result;
}

bool TQemu::ReadHeader(const TVMFileName& fileName, qcow::Header& header, std::string& backingPath) {
  header = qcow::Header{};
  backingPath.clear();
  try {
    TByteDynArray first;
    if (!VM.ReadFileData(fileName, 0, static_cast<int64_t>(qcow::kHeaderRead), first)) return false;
    if (!qcow::DecodeHeader(first.data(), first.size(), header) || !qcow::IsUsableHeader(header)) return false;
    if (header.BackingLength > 0) {
      // This cannot overflow, because IsUsableHeader limits BackingOffset to INT32_MAX and
      // BackingLength to kMaxBackingName.
      const uint64_t end = header.BackingOffset + header.BackingLength;
      TByteDynArray name;
      // A name that lies inside the bytes already read is taken from them without a second read.
      // For example, offset 72 and length 20 end at 92, which is at most 1024.
      if (end <= first.size()) {
        name.assign(first.begin() + static_cast<long>(header.BackingOffset), first.begin() + static_cast<long>(end));
      } else if (VM.ReadFileData(fileName, static_cast<int64_t>(header.BackingOffset),
                                 std::max<int64_t>(header.BackingLength, 512), name)) {
        // At least 512 bytes were asked for, so the name is cut back to its stored length. A
        // failed read leaves `name` empty, which gives an empty backing path.
        name.resize(header.BackingLength);
      }
      const std::string text = qcow::BackingName(name);
      // A drive's content has no folder of its own: its backing file is never followed.
      if (fileName.IsMounted) backingPath = qcow::BackingPath(fileName.Path, text);
    }
    return true;
  } catch (...) {
    // Clears anything decoded before the exception, so a failed call never leaves a partial
    // header.
    header = qcow::Header{};
    return false;
  }
}

void TQemu::GetFileInfo(const TVMFileName& fileName, TVMFileType type, std::string& parentPath, uint64_t& size) {
  // For other types, parentPath and size are left as the caller passed them.
  if (type != TVMFileType::vftQCOW && type != TVMFileType::vftQCOW2) return;
  qcow::Header header;
  std::string backing;
  if (!ReadHeader(fileName, header, backing)) return;
  parentPath = backing;
  size = header.Size;
}

void TQemu::ReadGrains(const TVMFileName& fileName, TVMFile* file, TVMFileType type) {
  if (file == nullptr) return;
  try {
    file->Grains.clear();
    if (type != TVMFileType::vftQCOW && type != TVMFileType::vftQCOW2) return;
    qcow::Header header;
    std::string backing;
    if (!ReadHeader(fileName, header, backing)) return;
    // A version-1 header in a file typed QCOW2, or the reverse, gives no runs.
    if (header.IsVersion1() != (type == TVMFileType::vftQCOW)) return;
    // Rounds down: a virtual size of 1000 bytes gives 1 sector.
    if (file->SectorCount <= 0) file->SectorCount = static_cast<int64_t>(header.Size / 512);
    const int64_t fileSize = VM.FileSize(fileName);
    // Captures `fileName` by reference, which is valid because BuildRuns finishes before this call
    // returns.
    qcow::ReadFn read = [&fileName](int64_t offset, int64_t size, std::vector<uint8_t>& result) {
      return VM.ReadFileData(fileName, offset, size, result);
    };
    qcow::BuildRuns(header, fileSize, read, file->Grains, [] { PumpEvents(); });
  } catch (...) {
  }
}
