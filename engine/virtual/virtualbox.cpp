/*
 * Serves VirtualBox disks and machine folders to the virtual-disk layer. ReadVDIHeader decodes a
 * VDI header. GetFileInfo reports its UUID, parent UUID and size, and ReadGrains checks the header
 * against the file size before walking the block map with vdi::BuildRuns. GetFiles walks a folder
 * and parses each .vbox file into registered disk locations, a snapshot folder and snapshots. It
 * collects candidates in a set order: registered disks first, then every file of the folder, then
 * the snapshot folder's direct files. Candidates that exist are listed, labelled with snapshot
 * details by image UUID, and linked to their parents.
 */
#include "engine/virtual/virtualbox.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "engine/core/hooks.h"
#include "engine/virtual/vmdk_format.h"
#include "engine/virtual/vmware.h"
#include "foundation/text.h"

TVirtualBox VirtualBoxReader;

bool TVirtualBox::ReadVDIHeader(const TVMFileName& fileName, vdi::Header& header) {
  header = vdi::Header{};
  try {
    TByteDynArray first;
    if (!VM.ReadFileData(fileName, 0, static_cast<int64_t>(vdi::kHeaderSize), first)) return false;
    return vdi::DecodeHeader(first.data(), first.size(), header);
  } catch (...) {
    // Clears any fields set before the exception.
    header = vdi::Header{};
    return false;
  }
}

void TVirtualBox::GetFileInfo(const TVMFileName& fileName, std::string& uuid, std::string& parentUUID,
                              uint64_t& size) {
  vdi::Header header;
  // Only decoding is checked here, so an image refused for walking still reports its UUIDs and
  // size. On failure the outputs are untouched.
  if (!ReadVDIHeader(fileName, header)) return;
  uuid = header.UUID;
  parentUUID = header.LinkUUID;
  size = header.DiskSize;
}

void TVirtualBox::ReadGrains(const TVMFileName& fileName, TVMFile* file) {
  if (file == nullptr) return;
  try {
    file->Grains.clear();
    vdi::Header header;
    if (!ReadVDIHeader(fileName, header)) return;
    const int64_t fileSize = VM.FileSize(fileName);
    // The check comes before SectorCount is set, so a refused image gets neither a size nor runs.
    if (!vdi::IsUsableHeader(header, fileSize)) return;
    if (file->SectorCount <= 0) file->SectorCount = static_cast<int64_t>(header.DiskSize / 512);
    // Captures `fileName` by reference; BuildRuns returns before it goes out of scope.
    const vdi::ReadFn read = [&fileName](int64_t offset, int64_t size, std::vector<uint8_t>& result) {
      return VM.ReadFileData(fileName, offset, size, result);
    };
    vdi::BuildRuns(header, fileSize, read, file->Grains, [] { PumpEvents(); });
  } catch (...) {
  }
}

// ---- Machine folders ----

namespace vbox {

namespace {

// UUIDs are lowered so that matching does not depend on how the file spells them.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void AddOnce(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

void ReadHardDisks(const vmxml::Element& e, Machine& machine) {
  // A differencing disk is registered as a "HardDisk" inside its parent's "HardDisk".
  for (const vmxml::Element& c : e.Children) {
    if (c.Name != "HardDisk") continue;
    // Nested entries are reached through the recursion below, so a child disk's location is added
    // after its parent's.
    if (c.HasAttribute("location")) AddOnce(machine.Locations, c.Attribute("location"));
    ReadHardDisks(c, machine);
  }
}

void ReadMachineElement(const vmxml::Element& e, Machine& machine) {
  // The first snapshotFolder found is kept.
  if (machine.SnapshotFolder.empty() && e.HasAttribute("snapshotFolder"))
    machine.SnapshotFolder = e.Attribute("snapshotFolder");
  if (const vmxml::Element* registry = e.Child("MediaRegistry"))
    if (const vmxml::Element* disks = registry->Child("HardDisks")) ReadHardDisks(*disks, machine);
}

void ReadSnapshotElement(const vmxml::Element& e, Machine& machine) {
  Snapshot s;
  s.UUID = Lower(e.Attribute("uuid"));
  // A repeated UUID is dropped, while snapshots without a UUID are never treated as repeats.
  if (!s.UUID.empty())
    for (const Snapshot& known : machine.Snapshots)
      if (known.UUID == s.UUID) return;
  s.Name = e.Attribute("name");
  // A timestamp that is present but cannot be converted drops the whole snapshot.
  if (e.HasAttribute("timeStamp") && !vmxml::XmlDateTimeToLocal(e.Attribute("timeStamp"), s.TimeStamp)) return;
  if (const vmxml::Element* d = e.Child("Description")) s.Description = d->Text;
  // Image UUIDs are collected from every attached device of every controller, each once.
  if (const vmxml::Element* controllers = e.Child("StorageControllers"))
    for (const vmxml::Element& controller : controllers->Children)
      for (const vmxml::Element& attached : controller.Children)
        if (const vmxml::Element* image = attached.Child("Image"))
          if (image->HasAttribute("uuid")) AddOnce(s.ImageUUIDs, Lower(image->Attribute("uuid")));
  machine.Snapshots.push_back(std::move(s));
}

// Visits every descendant, so snapshots nested in other snapshots are read too.
void ReadMachineNodes(const vmxml::Element& node, Machine& machine) {
  for (const vmxml::Element& c : node.Children) {
    if (c.Name == "Machine") ReadMachineElement(c, machine);
    if (c.Name == "Snapshot") ReadSnapshotElement(c, machine);
    ReadMachineNodes(c, machine);
  }
}

}  // namespace

void ReadMachine(const vmxml::Element& root, Machine& machine) {
  try {
    // The walk visits children; a document whose element is "Machine" itself counts it too.
    if (root.Name == "Machine") ReadMachineElement(root, machine);
    ReadMachineNodes(root, machine);
  } catch (...) {
  }
}

}  // namespace vbox

namespace {

const TVMFileTypes kMachineDiskTypes = {TVMFileType::vftVMDK_Split, TVMFileType::vftVMDK_Hosted,
                                        TVMFileType::vftVMDK_Server, TVMFileType::vftVDI,
                                        TVMFileType::vftVHD,         TVMFileType::vftVHDX,
                                        TVMFileType::vftHDD,         TVMFileType::vftQCOW,
                                        TVMFileType::vftQCOW2};

bool Blank(const std::string& s) {
  // An empty string counts as blank too.
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::filesystem::path Canonical(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path c = std::filesystem::canonical(p, ec);
  // A path that does not exist, or cannot be resolved, gives an empty path.
  return ec ? std::filesystem::path() : c;
}

// Whether `p` is `folder` or lies below it (both already normalised).
bool AtOrBelow(const std::filesystem::path& p, const std::filesystem::path& folder) {
  if (folder.empty() || p.empty()) return false;
  const std::string a = p.string(), b = folder.string();
  if (a == b) return true;
  // The trailing slash keeps "/a/bc" from counting as below "/a/b".
  const std::string prefix = b.back() == '/' ? b : b + "/";
  return a.compare(0, prefix.size(), prefix) == 0;
}

// The snapshot folder a .vbox file names: joined to the .vbox file's folder unless rooted, and only when it is
// (symlinks followed) that folder, the chosen folder, or a folder below either.
std::string ResolveFolder(const std::string& machineFile, const std::string& name, const std::string& root) {
  namespace fs = std::filesystem;
  // A name with a NUL is rejected.
  if (name.empty() || name.find('\0') != std::string::npos) return std::string();
  std::string n = name;
  std::replace(n.begin(), n.end(), '\\', '/');
  const fs::path folder = fs::path(machineFile).parent_path();
  const fs::path joined = (fs::path(n).is_absolute() ? fs::path(n) : folder / n).lexically_normal();
  // The lexical check comes first and rejects ".." escapes before anything on disk is resolved.
  if (!AtOrBelow(joined, folder.lexically_normal()) && !AtOrBelow(joined, fs::path(root).lexically_normal()))
    return std::string();
  const fs::path real = Canonical(joined);
  if (real.empty()) return joined.string();  // missing: listed as empty
  // After symlinks are followed, the real folder must still lie at or below the machine's folder
  // or the chosen one. A root that cannot be resolved matches nothing.
  if (!AtOrBelow(real, Canonical(folder)) && !AtOrBelow(real, Canonical(root))) return std::string();
  return joined.string();
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  const TVMFileName name{true, path, nullptr};
  const int64_t size = VM.FileSize(name);
  // A machine file above the XML limit is not one; reading it would only cost memory.
  if (size > 0 && size <= vmxml::kMaxBytes) VM.ReadFileData(name, 0, size, bytes);
  return bytes;
}

}  // namespace

TVMMountFiles TVirtualBox::GetFiles(const std::string& path) {
  namespace fs = std::filesystem;
  TVMMountFiles result;
  try {
    std::string snapshotFolder;
    std::vector<std::string> candidates;
    std::vector<vbox::Snapshot> snapshots;
    const std::string root = fs::path(path).lexically_normal().string();
    auto addCandidate = [&](const std::string& file) {
      // A file of the folder walk that is a symlink out of the folder is not opened.
      const std::string inside = vmdk::ResolveFile(file, fs::path(file).filename().string(), root);
      if (inside.empty()) return;
      // Spelled with other letter case, a registered disk is the same one only where it is the same file.
      for (const std::string& c : candidates) {
        std::error_code same;
        // Exact duplicates are skipped. A case-only difference is skipped only when both names are
        // the same file; if equivalence cannot be decided, both are kept.
        if (c == inside || (SameNoCase(c, inside) && fs::equivalent(c, inside, same))) return;
      }
      candidates.push_back(inside);
    };

    std::vector<std::string> all, machines;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      std::error_code fileError;
      if (!it->is_regular_file(fileError)) continue;
      const std::string f = it->path().lexically_normal().string();
      all.push_back(f);
      // The extension is compared without regard to case.
      if (strcasecmp(it->path().extension().string().c_str(), ".vbox") == 0) machines.push_back(f);
    }
    // Listing order differs between file systems; the wizard and the parent links want a stable one.
    std::sort(all.begin(), all.end());
    std::sort(machines.begin(), machines.end());

    for (const std::string& m : machines) {
      const std::vector<uint8_t> bytes = ReadWholeFile(m);
      vmxml::Element doc;
      // A machine file that is empty, too large or not valid XML is skipped.
      if (!vmxml::Parse(bytes.data(), bytes.size(), doc)) continue;
      vbox::Machine machine;
      vbox::ReadMachine(doc, machine);
      if (snapshotFolder.empty() && !machine.SnapshotFolder.empty())
        snapshotFolder = ResolveFolder(m, machine.SnapshotFolder, root);
      for (const std::string& location : machine.Locations) {
        const std::string file = vmdk::ResolveFile(m, location, root);
        // Registered disks are added before any folder file and without the case or symlink checks
        // of addCandidate.
        if (!file.empty() && std::find(candidates.begin(), candidates.end(), file) == candidates.end())
          candidates.push_back(file);
      }
      // Snapshots from several machine files are merged by UUID; those without a UUID are all
      // kept.
      for (vbox::Snapshot& s : machine.Snapshots) {
        const bool known = !s.UUID.empty() && std::any_of(snapshots.begin(), snapshots.end(), [&](const vbox::Snapshot& k) {
          return k.UUID == s.UUID;
        });
        if (!known) snapshots.push_back(std::move(s));
      }
    }
    for (const std::string& f : all) addCandidate(f);
    // With no usable folder named, the folder's Snapshots subfolder is used.
    if (snapshotFolder.empty()) snapshotFolder = (fs::path(root) / "Snapshots").string();
    std::vector<std::string> direct;
    // Only the snapshot folder's direct files are taken, not its subfolders. An error ends the
    // listing.
    for (fs::directory_iterator it(snapshotFolder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      std::error_code fileError;
      if (it->is_regular_file(fileError)) direct.push_back(it->path().lexically_normal().string());
    }
    std::sort(direct.begin(), direct.end());
    for (const std::string& f : direct) addCandidate(f);

    TVMware::DeleteSubFiles(candidates);
    for (const std::string& c : candidates) {
      // A registered disk that is not there is not listed (its type would come from its name alone).
      struct stat st {};
      if (stat(c.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      VM.AddMountFile(c, kMachineDiskTypes, result);
    }
    // A later snapshot naming the same image overwrites an earlier one's details. Blank names,
    // blank descriptions and zero timestamps never overwrite.
    for (const vbox::Snapshot& s : snapshots)
      for (const std::string& id : s.ImageUUIDs)
        for (TVMMountFile& m : result) {
          if (m.UUID != id) continue;
          if (!Blank(s.Name)) m.SnapshotName = s.Name;
          if (!Blank(s.Description)) m.SnapshotDesc = s.Description;
          if (s.TimeStamp > 0) m.Date = s.TimeStamp;
        }
    // Parents are linked after the snapshot labels are set, once every file is in the result.
    TVM::UpdateParentFiles(result);
  } catch (...) {
  }
  return result;
}
