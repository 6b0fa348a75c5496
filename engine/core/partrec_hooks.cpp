/*
 * Keeps one row of partition-recovery hooks per TPartRecAnalyseType in a fixed array indexed by
 * the kind's value, and maps kinds to the file systems they report and back. A record whose every
 * hook is empty clears its row, so PartRecHooksFor returns nullptr for it just as for a kind never
 * registered. The test functions save rows, swap them for fakes and put the saved rows back.
 */
#include "engine/core/partrec_hooks.h"

#include <array>

namespace {

struct TRow {
  bool Registered = false;
  TPartRecHooks Hooks;
};

// A function-local table: readers register from static initialisers of other files, in any order.
std::array<TRow, kPartRecAnalyseTypeCount>& Table() {
  static std::array<TRow, kPartRecAnalyseTypeCount> table;
  return table;
}

bool Empty(const TPartRecHooks& h) {
  return !h.DoBeforeAnalyse && !h.DoBeforeInnerDrive && !h.AnalyseSectors && !h.AnalyseForNewDrive &&
         !h.AnalyseSector && !h.DoAfterInnerDrive && !h.DoAfterAnalyse && !h.DriveAdded && !h.DriveAnalysed &&
         !h.DriveDoBeforeAnalyse && !h.DriveDoAfterAnalyse && !h.ScanDrives;
}

size_t Index(TPartRecAnalyseType kind) { return static_cast<size_t>(kind); }

}  // namespace

bool RegisterPartRecHooks(TPartRecAnalyseType kind, const TPartRecHooks& hooks) {
  // An out-of-range kind is the only case that returns false, and it stores nothing.
  if (Index(kind) >= Table().size()) return false;
  TRow& row = Table()[Index(kind)];
  row.Registered = !Empty(hooks);
  row.Hooks = row.Registered ? hooks : TPartRecHooks{};
  return true;
}

const TPartRecHooks* PartRecHooksFor(TPartRecAnalyseType kind) {
  if (Index(kind) >= Table().size()) return nullptr;
  const TRow& row = Table()[Index(kind)];
  return row.Registered ? &row.Hooks : nullptr;
}

TFileSystems PartRecFileSystemsOf(TPartRecAnalyseType kind) {
  using A = TPartRecAnalyseType;
  using F = TFileSystem;
  switch (kind) {
    case A::atFAT: return {F::fsFAT12, F::fsFAT16, F::fsFAT32};
    case A::atExFAT: return {F::fsExFAT};
    case A::atNTFS: return {F::fsNTFS};
    case A::atReFS: return {F::fsReFS};
    case A::atAPFS: return {F::fsAPFS};
    case A::atHFS: return {F::fsHFS};
    case A::atExtX: return {F::fsExt2, F::fsExt3, F::fsExt4};
    case A::atXFS: return {F::fsXFS};
    case A::atBtrfs: return {F::fsBtrfs};
    case A::atReiserFS: return {F::fsReiserFS};
    case A::atZFS: return {F::fsZFS};
    case A::atUFS: return {F::fsUFS1, F::fsUFS2};
    case A::atVMFS: return {F::fsVMFS};
    case A::atHikvision: return {F::fsHikvisionFS};
    // atDeep carves files rather than finding partitions, so it reports no file system.
    case A::atDeep: return {};
  }
  return {};
}

bool PartRecKindOf(TFileSystem fileSystem, TPartRecAnalyseType& kind) {
  // Asked for every sector the scan reads: the answers are worked out once.
  static const std::array<int, kFileSystemCount> kinds = [] {
    std::array<int, kFileSystemCount> r{};
    r.fill(-1);
    for (int fs = 0; fs < kFileSystemCount; ++fs)
      for (int k = 0; k < kPartRecAnalyseTypeCount && r[static_cast<size_t>(fs)] < 0; ++k)
        if (PartRecFileSystemsOf(static_cast<TPartRecAnalyseType>(k)).Has(static_cast<TFileSystem>(fs)))
          r[static_cast<size_t>(fs)] = k;
    return r;
  }();
  const auto fs = static_cast<size_t>(fileSystem);
  // An out-of-range value or an unlisted file system returns false and leaves `kind` untouched.
  if (fs >= kinds.size() || kinds[fs] < 0) return false;
  kind = static_cast<TPartRecAnalyseType>(kinds[fs]);
  return true;
}

std::vector<TPartRecHooks> SavePartRecHooksForTests() {
  std::vector<TPartRecHooks> saved;
  // Unregistered rows are saved as empty records, so restoring them leaves those rows
  // unregistered.
  for (const TRow& row : Table()) saved.push_back(row.Registered ? row.Hooks : TPartRecHooks{});
  return saved;
}

void RestorePartRecHooksForTests(const std::vector<TPartRecHooks>& saved) {
  // Clearing first empties the rows past the end of `saved`, so they do not keep the fakes.
  ClearPartRecHooksForTests();
  for (size_t k = 0; k < saved.size() && k < Table().size(); ++k)
    RegisterPartRecHooks(static_cast<TPartRecAnalyseType>(k), saved[k]);
}

void ClearPartRecHooksForTests() {
  for (TRow& row : Table()) row = TRow{};
}
