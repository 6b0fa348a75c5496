/*
 * Turns the KINDS text into scan settings. ParseKinds splits the text at commas and adds each
 * name's file systems to a set, or sets the deep flag. RecoverTypes then picks every
 * partition-recovery type whose file systems meet that set.
 */
#include "tools/fsdump/kinds.h"

#include <vector>

#include "engine/core/partrec_hooks.h"

bool ParseKinds(const std::string& text, TFileSystems& systems, bool& deep) {
  using FS = TFileSystem;
  struct Kind {
    const char* Name;
    std::vector<FS> Members;
  };
  // One name may stand for several systems: "ext" adds three.
  const Kind kKinds[] = {
      {"fat", {FS::fsFAT12, FS::fsFAT16, FS::fsFAT32}}, {"exfat", {FS::fsExFAT}}, {"ntfs", {FS::fsNTFS}},
      {"refs", {FS::fsReFS}}, {"apfs", {FS::fsAPFS}}, {"hfs", {FS::fsHFS}},
      {"ext", {FS::fsExt2, FS::fsExt3, FS::fsExt4}}, {"xfs", {FS::fsXFS}}, {"btrfs", {FS::fsBtrfs}},
      {"reiserfs", {FS::fsReiserFS}}, {"zfs", {FS::fsZFS}}, {"ufs", {FS::fsUFS1, FS::fsUFS2}},
      {"vmfs", {FS::fsVMFS}}, {"cctv", {FS::fsHikvisionFS}}};
  systems = TFileSystems();
  deep = false;
  // "all" ends with an empty set; "all,fat" fails because "all" is not in the table.
  if (text == "all") return true;
  size_t from = 0;
  // The test uses <=, so an empty text or a trailing comma yields an empty name, which is unknown
  // and makes the call fail.
  while (from <= text.size()) {
    const size_t comma = text.find(',', from);
    const std::string name = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    bool known = false;
    if (name == "deep") {
      deep = known = true;
    } else {
      for (const Kind& kind : kKinds)
        if (name == kind.Name) {
          for (FS fs : kind.Members) systems.Include(fs);
          known = true;
        }
    }
    if (!known) return false;
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return true;
}

bool RecoverTypes(const std::string& text, TPartRecAnalyseTypes& types) {
  TFileSystems systems;
  bool deep = false;
  types = TPartRecAnalyseTypes();
  if (!ParseKinds(text, systems, deep)) return false;
  for (int k = 0; k < kPartRecAnalyseTypeCount; ++k) {
    const auto kind = static_cast<TPartRecAnalyseType>(k);
    // atDeep follows the deep flag alone. Each other type is chosen when its file systems
    // intersect the named ones.
    const bool named = kind == TPartRecAnalyseType::atDeep ? deep : !(PartRecFileSystemsOf(kind) * systems).Empty();
    // For "all" the set is empty, so every type is included by the text test, atDeep among them.
    if (text == "all" || named) types.Include(kind);
  }
  return true;
}
