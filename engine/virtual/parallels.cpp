/*
 * Reads Parallels images for the virtual-disk layer and gathers a machine folder's images.
 * GetFileInfo and ReadGrains each reread and recheck the header, so neither depends on an earlier
 * call. GetFiles lists the folder's files, then lays identifiers and parent paths from each
 * DiskDescriptor.xml, and snapshot details from each Snapshots.xml, over the matching entries
 * before UpdateParentFiles links them. A caught exception ends a step quietly, keeping what was
 * gathered before it.
 */
#include "engine/virtual/parallels.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/core/hooks.h"
#include "engine/virtual/vmdk_format.h"

TParallels ParallelsReader;

bool TParallels::ReadHDDHeader(const TVMFileName& fileName, parallels::Header& header) {
  // Reset first, and again on an exception, so a failure never leaves fields of an earlier or
  // half-decoded header.
  header = parallels::Header{};
  try {
    TByteDynArray first;
    if (!VM.ReadFileData(fileName, 0, static_cast<int64_t>(parallels::kHeaderSize), first)) return false;
    return parallels::DecodeHeader(first.data(), first.size(), header);
  } catch (...) {
    header = parallels::Header{};
    return false;
  }
}

void TParallels::GetFileInfo(const TVMFileName& fileName, uint64_t& size) {
  parallels::Header header;
  // On any refusal `size` keeps the value the caller gave it.
  if (!ReadHDDHeader(fileName, header) || !parallels::IsUsableHeader(header, VM.FileSize(fileName))) return;
  size = static_cast<uint64_t>(header.DiskSectors) * 512;
}

void TParallels::ReadGrains(const TVMFileName& fileName, TVMFile* file) {
  if (file == nullptr) return;
  try {
    // Cleared before any check, so an unreadable or refused header leaves the file with no runs.
    file->Grains.clear();
    parallels::Header header;
    if (!ReadHDDHeader(fileName, header)) return;
    const int64_t fileSize = VM.FileSize(fileName);
    if (!parallels::IsUsableHeader(header, fileSize)) return;
    if (file->SectorCount <= 0) file->SectorCount = header.DiskSectors;
    // The lambda holds `fileName` by reference, which is sound because it is used only during the
    // BuildRuns call below.
    const parallels::ReadFn read = [&fileName](int64_t offset, int64_t size, std::vector<uint8_t>& result) {
      return VM.ReadFileData(fileName, offset, size, result);
    };
    parallels::BuildRuns(header, fileSize, read, file->Grains, [] { PumpEvents(); });
  } catch (...) {
  }
}

// ---- Machine folders ----

namespace parallels {

namespace {

// Visits elements at every depth. An "Image" gives the File of its GUID and a "Shot" its
// ParentGUID, merged into one entry per GUID whatever their order; a later element of the same
// kind overwrites. An element lacking a usable GUID or the needed child is skipped, but its
// children are still walked.
void WalkDescriptor(const vmxml::Element& node, std::vector<DescriptorImage>& list) {
  for (const vmxml::Element& c : node.Children) {
    if (c.Name == "Image" || c.Name == "Shot") {
      const vmxml::Element* guid = c.Child("GUID");
      const std::string id = guid != nullptr ? GUIDOrEmpty(guid->Text) : std::string();
      const vmxml::Element* value = c.Child(c.Name == "Image" ? "File" : "ParentGUID");
      if (!id.empty() && value != nullptr) {
        auto it = std::find_if(list.begin(), list.end(), [&](const DescriptorImage& d) { return d.GUID == id; });
        if (it == list.end()) {
          list.push_back(DescriptorImage{id, "", ""});
          it = list.end() - 1;
        }
        if (c.Name == "Image") it->File = value->Text;
        else it->ParentGUID = GUIDOrEmpty(value->Text);
      }
    }
    WalkDescriptor(c, list);
  }
}

// Collects every "SavedStateItem" at any depth; the first item of a GUID wins. A DateTime that
// PlainDateTime rejects drops the whole item, while a missing DateTime leaves Date at 0.
void WalkSnapshots(const vmxml::Element& node, std::vector<SavedState>& list) {
  for (const vmxml::Element& c : node.Children) {
    if (c.Name == "SavedStateItem") {
      SavedState s;
      s.GUID = GUIDOrEmpty(c.Attribute("guid"));
      const bool known =
          std::any_of(list.begin(), list.end(), [&](const SavedState& k) { return k.GUID == s.GUID; });
      bool ok = !s.GUID.empty() && !known;
      if (ok) {
        if (const vmxml::Element* n = c.Child("Name")) s.Name = n->Text;
        if (const vmxml::Element* d = c.Child("Description")) s.Description = d->Text;
        if (const vmxml::Element* t = c.Child("DateTime")) ok = vmxml::PlainDateTime(t->Text, s.Date);
      }
      if (ok) list.push_back(std::move(s));
    }
    WalkSnapshots(c, list);
  }
}

}  // namespace

std::string GUIDOrEmpty(const std::string& text) {
  // npos means no character other than '0' or '-': "" and "0000-00" both become empty.
  return text.find_first_not_of("0-") == std::string::npos ? std::string() : text;
}

std::vector<DescriptorImage> ReadDescriptor(const vmxml::Element& root) {
  std::vector<DescriptorImage> list;
  // `list` lives outside the try, so an exception keeps the entries found before it.
  try {
    WalkDescriptor(root, list);
  } catch (...) {
  }
  return list;
}

std::vector<SavedState> ReadSavedStates(const vmxml::Element& root) {
  std::vector<SavedState> list;
  try {
    WalkSnapshots(root, list);
  } catch (...) {
  }
  return list;
}

}  // namespace parallels

namespace {

// Exact equality, else a same-length case-insensitive match that std::filesystem::equivalent
// confirms is the same file; an error there counts as different.
bool SamePath(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0 && std::filesystem::equivalent(a, b, ec);
}

bool LoadXml(const std::string& path, vmxml::Element& root) {
  std::vector<uint8_t> bytes;
  const TVMFileName name{true, path, nullptr};
  const int64_t size = VM.FileSize(name);
  if (size <= 0 || size > vmxml::kMaxBytes || !VM.ReadFileData(name, 0, size, bytes)) return false;
  return vmxml::Parse(bytes.data(), bytes.size(), root);
}

}  // namespace

TVMMountFiles TParallels::GetFiles(const std::string& path) {
  namespace fs = std::filesystem;
  TVMMountFiles result;
  try {
    const std::string root = fs::path(path).lexically_normal().string();
    std::vector<std::string> files, descriptors, snapshots;
    std::error_code ec;
    // The walk stops at its first error instead of skipping past it, so the list can be partial.
    for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      std::error_code fileError;
      if (!it->is_regular_file(fileError)) continue;
      const std::string f = it->path().lexically_normal().string();
      // A file of the walk that is a symlink out of the folder is not opened.
      if (vmdk::ResolveFile(f, it->path().filename().string(), root).empty()) continue;
      files.push_back(f);
      const std::string name = it->path().filename().string();
      if (strcasecmp(name.c_str(), "DiskDescriptor.xml") == 0) descriptors.push_back(f);
      if (strcasecmp(name.c_str(), "Snapshots.xml") == 0) snapshots.push_back(f);
    }
    // Listing order differs between file systems; the wizard and the parent links want a stable one.
    std::sort(files.begin(), files.end());
    std::sort(descriptors.begin(), descriptors.end());
    std::sort(snapshots.begin(), snapshots.end());
    for (const std::string& f : files) VM.AddMountFile(f, {TVMFileType::vftHDD}, result);
    for (const std::string& d : descriptors) {
      vmxml::Element doc;
      if (!LoadXml(d, doc)) continue;
      const std::vector<parallels::DescriptorImage> images = parallels::ReadDescriptor(doc);
      std::vector<std::string> paths;
      // Each path resolves relative to its descriptor, in the order of `images`, so index i
      // matches in both.
      for (const parallels::DescriptorImage& i : images) paths.push_back(vmdk::ResolveFile(d, i.File, root));
      for (size_t i = 0; i < images.size(); ++i) {
        if (paths[i].empty()) continue;  // no file, or one outside the folder
        std::string parentPath;
        // GUIDs are unique in `images`, so at most one parent matches; a parent whose file did not
        // resolve gives an empty path.
        for (size_t j = 0; j < images.size(); ++j)
          if (j != i && !images[i].ParentGUID.empty() && images[j].GUID == images[i].ParentGUID) parentPath = paths[j];
        // Only the first matching entry is updated; a later descriptor naming the same file
        // overwrites it.
        for (TVMMountFile& m : result)
          if (SamePath(m.Path, paths[i])) {
            m.UUID = images[i].GUID;
            m.ParentPath = parentPath;
            break;
          }
      }
    }
    for (const std::string& s : snapshots) {
      vmxml::Element doc;
      if (!LoadXml(s, doc)) continue;
      for (const parallels::SavedState& state : parallels::ReadSavedStates(doc))
        for (TVMMountFile& m : result) {
          // Saved-state GUIDs are never empty, so files that no descriptor named never match.
          if (m.UUID != state.GUID) continue;
          m.SnapshotName = state.Name;
          m.SnapshotDesc = state.Description;
          if (state.Date != 0) m.Date = state.Date;
        }
    }
    // Runs after every descriptor has set its ParentPath.
    TVM::UpdateParentFiles(result);
  } catch (...) {
  }
  return result;
}
