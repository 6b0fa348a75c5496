// The discovery side of the virtual-disk layer: a machine folder's disk files, their parent links, display
// names, identifiers and types.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/core/sector_lock.h"
#include "engine/core/sectors.h"
#include "engine/virtual/hyperv.h"
#include "engine/virtual/parallels.h"
#include "engine/virtual/virtualbox.h"
#include "engine/virtual/qemu.h"
#include "engine/virtual/vm.h"
#include "engine/virtual/vmware.h"
#include "foundation/text.h"

namespace {

// Lower-cased extension with its dot: "Disk.VMDK" gives ".vmdk". A path without an extension gives
// "", which matches no entry in the tables that use it.
std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The length test comes first so strncasecmp cannot accept a mere prefix: "# Disk Descriptor" does
// not equal "# Disk DescriptorFile".
bool EqualNoCase(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

// The first `count` bytes as ASCII text, cut at the first NUL and trimmed.
std::string AsciiPrefix(const uint8_t* data, size_t size, size_t count) {
  return BytesToStr(TTextEncoding::teASCII, data, std::min(size, count));
}

// Accepts one optional sign followed by at least one digit. "+" and "-" fail the size check, and
// "12a" fails the digit loop.
bool IsInteger(const std::string& text) {
  size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

}  // namespace

// Maps a disk format to the machine kind whose reader handles it; every type not listed, vftNone
// included, falls to vtQemu.
TVMType VMTypeOfFile(TVMFileType type) {
  switch (type) {
    case TVMFileType::vftVMDK_Split:
    case TVMFileType::vftVMDK_Hosted:
    case TVMFileType::vftVMDK_Server:
    case TVMFileType::vftVMDK_SeSparse:
      return TVMType::vtVMware;
    case TVMFileType::vftVDI:
      return TVMType::vtVirtualBox;
    case TVMFileType::vftVHD:
    case TVMFileType::vftVHDX:
      return TVMType::vtHyperV;
    case TVMFileType::vftHDD:
      return TVMType::vtParallels;
    default:
      return TVMType::vtQemu;
  }
}

// Tries the magic values in a fixed order and returns the first match. `starts` checks the length
// before memcmp, so a short buffer is never read past `size`. Null data or no match gives vftNone,
// and vftVHDX never comes from here: only the extension test in TVM::GetFileType gives it.
TVMFileType VMFileTypeFromHeader(const uint8_t* data, size_t size) {
  if (data == nullptr) return TVMFileType::vftNone;
  auto starts = [&](const char* magic, size_t n) { return size >= n && std::memcmp(data, magic, n) == 0; };
  if (starts("KDMV", 4)) return TVMFileType::vftVMDK_Hosted;
  if (starts("COWD", 4)) return TVMFileType::vftVMDK_Server;
  if (starts("\xBE\xBA\xFE\xCA", 4)) return TVMFileType::vftVMDK_SeSparse;
  // The 4-byte prefix is a cheap gate; only when it matches is the full 21-character line compared
  // without case.
  if (starts("# Di", 4) && EqualNoCase(AsciiPrefix(data, size, 21), "# Disk DescriptorFile"))
    return TVMFileType::vftVMDK_Split;
  // VDI has no leading magic; its signature is the 4-byte value at offset 64 read through
  // ReadIntFromBuffer.
  if (ReadIntFromBuffer(data, size, 64, 4, 1) == 0xBEDA107F) return TVMFileType::vftVDI;
  if (starts("conectix", 8)) return TVMFileType::vftVHD;
  // QCOW's version field follows the 4-byte magic, and any version above 1 selects QCOW2.
  if (starts("QFI\xFB", 4))
    return ReadIntFromBuffer(data, size, 4, 4, 0) > 1 ? TVMFileType::vftQCOW2 : TVMFileType::vftQCOW;
  // Parallels images begin with one of two 16-character signatures, compared without case.
  const std::string parallels = AsciiPrefix(data, size, 16);
  if (EqualNoCase(parallels, "WithoutFreeSpace") || EqualNoCase(parallels, "WithouFreSpacExt"))
    return TVMFileType::vftHDD;
  return TVMFileType::vftNone;
}

// For a file marked IsMounted, the extension alone decides VDI, VHD and VHDX/AVHDX without a read.
// Every other case is decided by the first 512 bytes, and a failed read or any exception gives
// vftNone.
TVMFileType TVM::GetFileType(const TVMFileName& file) {
  try {
    if (file.IsMounted) {
      const std::string ext = LowerExtension(file.Path);
      if (ext == ".vdi") return TVMFileType::vftVDI;
      if (ext == ".vhd") return TVMFileType::vftVHD;
      if (ext == ".vhdx" || ext == ".avhdx") return TVMFileType::vftVHDX;
    }
    TByteDynArray first;
    if (!ReadFileData(file, 0, 512, first)) return TVMFileType::vftNone;
    const TVMFileType type = VMFileTypeFromHeader(first.data(), first.size());
    // A VHDX image is known by its name only; a drive's content never is one.
    return type;
  } catch (...) {
    return TVMFileType::vftNone;
  }
}

// Resets the mount state (file list, machine kind and root folder), then fills the list from the
// reader for `virtualMachine`. The sector read lock is held throughout, so GetParentFile never
// sees a half-built list. An exception leaves the list empty rather than partial. AddMountFile
// later passes FMountRoot to the Hyper-V reader.
TVMMountFiles TVM::GetFiles(const std::string& path, TVMType virtualMachine) {
  std::lock_guard<std::recursive_mutex> guard(SectorReadLock());
  FMountFiles.clear();
  FMountVM = virtualMachine;
  FMountRoot = path;
  try {
    // The readers of the other machine kinds are not part of the program yet: their folders list nothing.
    if (virtualMachine == TVMType::vtQemu) FMountFiles = QemuReader.GetFiles(path);
    if (virtualMachine == TVMType::vtHyperV) FMountFiles = HyperVReader.GetFiles(path);
    if (virtualMachine == TVMType::vtVMware) FMountFiles = VMwareReader.GetFiles(path);
    if (virtualMachine == TVMType::vtVirtualBox) FMountFiles = VirtualBoxReader.GetFiles(path);
    if (virtualMachine == TVMType::vtParallels) FMountFiles = ParallelsReader.GetFiles(path);
  } catch (...) {
    FMountFiles.clear();
  }
  return FMountFiles;
}

// Adds `file` to `result` only when its extension is listed, its detected type is one of `types`,
// and no entry already has the same path ignoring case. The reader for that type fills in the
// metadata, and a VMware file its reader rejects is dropped. Any exception drops the file
// silently.
void TVM::AddMountFile(const std::string& file, const TVMFileTypes& types, TVMMountFiles& result) {
  try {
    static const char* const kExtensions[] = {".avhdx", ".cow",  ".hdd", ".hds", ".img", ".qcow",
                                              ".qcow2", ".qed", ".vdi", ".vhd", ".vhdx", ".vmdk"};
    const std::string ext = LowerExtension(file);
    // The extension filter runs first, so files with other extensions are never opened.
    if (std::none_of(std::begin(kExtensions), std::end(kExtensions), [&](const char* e) { return ext == e; })) return;
    // The mounted flag makes GetFileType trust a .vdi, .vhd or .vhdx extension without reading the
    // file.
    const TVMFileName name{true, file, nullptr};
    const TVMFileType type = GetFileType(name);
    if (std::find(types.begin(), types.end(), type) == types.end()) return;
    for (const TVMMountFile& m : result)
      if (m.Path.size() == file.size() && strncasecmp(m.Path.c_str(), file.c_str(), file.size()) == 0) return;
    TVMMountFile entry;
    entry.Path = file;
    struct stat st {};
    // The modification time is kept in local time; if stat fails, Date keeps its default.
    if (stat(file.c_str(), &st) == 0) entry.Date = UTCToLocalTime(UnixTimeToDateTime(st.st_mtime));
    if (type == TVMFileType::vftQCOW || type == TVMFileType::vftQCOW2)
      QemuReader.GetFileInfo(name, type, entry.ParentPath, entry.Size);
    if (type == TVMFileType::vftVHD || type == TVMFileType::vftVHDX)
      HyperVReader.GetFileInfo(name, type, entry.UUID, entry.ParentUUID, entry.ParentPath, entry.Size, FMountRoot);
    if (type == TVMFileType::vftHDD) ParallelsReader.GetFileInfo(name, entry.Size);
    if (type == TVMFileType::vftVDI) VirtualBoxReader.GetFileInfo(name, entry.UUID, entry.ParentUUID, entry.Size);
    // A descriptor that names a device or a file outside its folder is not listed, whichever folder walk met it.
    if (VMTypeOfFile(type) == TVMType::vtVMware &&
        !VMwareReader.GetFileInfo(name, type, entry.UUID, entry.ParentUUID, entry.ParentPath, entry.Size,
                                  entry.IsSimpleDSK))
      return;
    result.push_back(std::move(entry));
  } catch (...) {
  }
}

// Links each file to its parent's index in the same list. A ParentPath, when set, must equal a
// Path exactly; otherwise ParentUUID is matched against UUID. The first match wins, a file never
// matches itself, and a file with no match keeps its previous ParentNumber.
void TVM::UpdateParentFiles(TVMMountFiles& files) {
  try {
    for (size_t i = 0; i < files.size(); ++i) {
      TVMMountFile& f = files[i];
      if (f.ParentPath.empty() && f.ParentUUID.empty()) continue;
      for (size_t j = 0; j < files.size(); ++j) {
        if (j == i) continue;
        const bool match = !f.ParentPath.empty() ? f.ParentPath == files[j].Path : f.ParentUUID == files[j].UUID;
        if (match) {
          f.ParentNumber = static_cast<int32_t>(j);
          break;
        }
      }
    }
  } catch (...) {
  }
}

// Finds `file` by exact path in the list last built by GetFiles and returns its parent's path. An
// unknown file, or a ParentNumber outside the list, gives "". It takes the same lock as GetFiles.
std::string TVM::GetParentFile(const std::string& file) const {
  std::lock_guard<std::recursive_mutex> guard(SectorReadLock());
  for (const TVMMountFile& m : FMountFiles) {
    if (m.Path != file) continue;
    if (m.ParentNumber >= 0 && m.ParentNumber < static_cast<int32_t>(FMountFiles.size()))
      return FMountFiles[static_cast<size_t>(m.ParentNumber)].Path;
    return std::string();
  }
  return std::string();
}

// The display name is the file's stem, and only .hds files are shortened further.
// "harddisk.hdd.0.{ID}.hds" with UUID "{ID}" has the stem "harddisk.hdd.0.{ID}". Cutting the
// ".{ID}" tail leaves "harddisk.hdd.0", and cutting the numeric ".0" leaves "harddisk.hdd".
std::string TVM::GetDiskName(const TVMMountFile& file) {
  std::string name;
  try {
    // Descriptors written on Windows separate folders with "\".
    std::string path = file.Path;
    std::replace(path.begin(), path.end(), '\\', '/');
    name = std::filesystem::path(path).stem().string();
    if (LowerExtension(path) != ".hds") return name;
    // harddisk.hdd.0.{ID}.hds is shown as harddisk.hdd.
    const std::string tail = "." + file.UUID;
    if (!file.UUID.empty() && name.size() > tail.size() &&
        name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
      name.resize(name.size() - tail.size());
    const size_t dot = name.rfind('.');
    // Only a numeric last part is cut, so ".hdd" stays; dot > 0 keeps a name such as ".5" from
    // becoming empty.
    if (dot != std::string::npos && dot > 0 && IsInteger(name.substr(dot + 1))) name.resize(dot);
  } catch (...) {
  }
  return name;
}

// Formats the 16 bytes at `start` as a braced GUID string. An all-zero value gives "", which
// UpdateParentFiles treats as having no UUID link. The first three fields are read with a
// different ReadIntFromBuffer mode from the last two.
std::string TVM::GetUUID(const TByteDynArray& buffer, int64_t start) {
  const uint64_t low = ReadIntFromBuffer(buffer, start, 8, 1), high = ReadIntFromBuffer(buffer, start + 8, 8, 1);
  if (low == 0 && high == 0) return std::string();
  char text[40];
  std::snprintf(text, sizeof(text), "{%08llx-%04llx-%04llx-%04llx-%012llx}",
                static_cast<unsigned long long>(ReadIntFromBuffer(buffer, start, 4, 1)),
                static_cast<unsigned long long>(ReadIntFromBuffer(buffer, start + 4, 2, 1)),
                static_cast<unsigned long long>(ReadIntFromBuffer(buffer, start + 6, 2, 1)),
                static_cast<unsigned long long>(ReadIntFromBuffer(buffer, start + 8, 2, 0)),
                static_cast<unsigned long long>(ReadIntFromBuffer(buffer, start + 10, 6, 0)));
  return text;
}
