/*
 * Holds the global found-file list and its storage. TFileList keeps entries in fixed blocks: a
 * small list takes them from the heap one by one, a large one cuts them from reference-counted
 * huge-page chunks, and names go to an arena. TFiles::Add appends a record and keeps the drive's
 * parent index, its list of folder clusters, the found counters and the deep folders in step.
 * Delete and the Clear family remove runs of entries, then shift the file numbers held by Folders
 * and the parent index. DoBeforeAnalyse must run before a reader's Adds and DoAfterAnalyse after
 * them, because the lost-and-found folders come from the folder clusters gathered in between.
 */
#include "engine/core/files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <new>

#include "engine/core/analysis.h"
#include "engine/core/datetime.h"
#include "engine/core/drive_link.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/readers.h"
#include "foundation/huge_pages.h"

TFiles Files;

// ---- TFileList ----------------------------------------------------------------------------------------

namespace {

constexpr size_t kBlockBytes = TFileList::kBlock * sizeof(TFile);
// Blocks a list holds before its next ones come from huge-page chunks: a list of a few thousand entries
// (most drives, every test) never pays for a 2 MiB page.
constexpr size_t kHugeFromBlocks = 4;
// Blocks of one chunk: about 32 MiB (rounded up to whole huge pages; the tail beyond the last block is
// never touched, so it costs address space only).
constexpr size_t kChunkBlocks = std::max<size_t>(1, (size_t{32} << 20) / kBlockBytes);
// With 104-byte entries, a block is 425984 bytes and a chunk holds 78 blocks.
constexpr size_t kChunkBytes = kChunkBlocks * kBlockBytes;

}  // namespace

// Refs counts the list's own hold (the initial 1, dropped by ReleaseChunk) plus one for each block
// handed out, so the pages outlive whichever goes last.
struct TFileList::TBlockChunk {
  void* Base = nullptr;
  std::atomic<size_t> Refs{1};
};

void TFileList::TBlockFree::operator()(TFile* p) const noexcept {
  // A null Chunk marks a block from operator new. A chunk block only drops its reference, and the
  // last reference frees the whole chunk.
  if (Chunk == nullptr) {
    ::operator delete(static_cast<void*>(p));
  } else if (Chunk->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    FreeHugePages(Chunk->Base);
    delete Chunk;
  }
}

void TFileList::ReleaseChunk() noexcept {
  // Uses the same deleter, which ignores the pointer for chunk blocks. Resetting chunkNext_ makes
  // the next chunk start at its first block.
  if (chunk_ != nullptr) TBlockFree{chunk_}(nullptr);
  chunk_ = nullptr;
  chunkNext_ = 0;
}

TFileList::TBlock TFileList::NewBlock() {
  // The first four blocks (16384 entries) come one by one from operator new.
  if (blocks_.size() < kHugeFromBlocks) return TBlock(static_cast<TFile*>(::operator new(kBlockBytes)));
  if (chunk_ == nullptr || chunkNext_ == kChunkBlocks) {
    void* base = AllocateHugePages(kChunkBytes);
    TBlockChunk* chunk;
    // The new chunk is made before the old one is let go: if making it throws, the fresh pages are
    // freed and the list keeps its old chunk.
    try {
      chunk = new TBlockChunk{base};
    } catch (...) {
      FreeHugePages(base);
      throw;
    }
    // The old chunk lives on while any block cut from it is still in the list.
    ReleaseChunk();
    chunk_ = chunk;
  }
  chunk_->Refs.fetch_add(1, std::memory_order_relaxed);
  TFile* block = reinterpret_cast<TFile*>(static_cast<char*>(chunk_->Base) + chunkNext_++ * kBlockBytes);
  return TBlock(block, TBlockFree{chunk_});
}

// Returns raw memory for entry count_ and adds a block only when every slot is taken. For example,
// with 4096 entries in one block, entry 4096 goes to slot 0 of a new block. The caller constructs
// the entry and counts it.
TFile* TFileList::Slot() {
  if (count_ == blocks_.size() * kBlock) {
    // Reserving first means pushing the new block needs no reallocation.
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(NewBlock());
  }
  return blocks_[count_ / kBlock].get() + count_ % kBlock;
}

void TFileList::push_back(const TFileInfo& info, int64_t parentCluster) {
  // Slot may add a block but never moves an entry, so `info` may refer to an entry of this list.
  TFile* slot = Slot();
  // Everything but the name is copied in place; the name's bytes go to the arena.
  TFile* f = ::new (slot) TFile{parentCluster, TFileInfo{static_cast<const TFileInfoFields&>(info), {}}};
  // If storing the name throws, the half-made entry is destroyed and count_ is untouched. count_
  // grows only after both steps succeed.
  try {
    names_.Store(f->FileInfo.strName, info.strName.view());
  } catch (...) {
    f->~TFile();
    throw;
  }
  ++count_;
}

void TFileList::push_back(const TFile& value) { push_back(value.FileInfo, value.ParentCluster); }

void TFileList::SetName(size_t i, std::string_view name) { names_.Store((*this)[i].FileInfo.strName, name); }

void TFileList::EraseRange(size_t first, size_t last) {
  // Empty, reversed or out-of-range ranges are ignored.
  if (first >= last || last > count_) return;
  const size_t n = last - first;
  // Later entries move down by n; then the last n slots, now moved from, are destroyed.
  for (size_t i = last; i < count_; ++i) (*this)[i - n] = std::move((*this)[i]);
  for (size_t i = count_ - n; i < count_; ++i) (*this)[i].~TFile();
  count_ -= n;
  while (blocks_.size() * kBlock >= count_ + 2 * kBlock) blocks_.pop_back();
  // With no entry left nothing points into the arena any more.
  if (count_ == 0) names_.clear();
}

void TFileList::clear() noexcept {
  // Entries live in block memory, so they are destroyed before the blocks are freed.
  for (size_t i = 0; i < count_; ++i) (*this)[i].~TFile();
  count_ = 0;
  blocks_.clear();
  ReleaseChunk();
  names_.clear();
}

namespace {

constexpr int aiNone = 0;

// Replaces the first "%s" (or "%d") of a language-table format with `arg`; a format without one gets
// nothing inserted.
std::string FormatOne(const std::string& format, const std::string& arg) {
  // "%s" is tried before "%d", so it wins even when "%d" comes first. For example, "Folder %d"
  // with "12" gives "Folder 12".
  for (const char* spec : {"%s", "%d"}) {
    auto pos = format.find(spec);
    if (pos != std::string::npos) return format.substr(0, pos) + arg + format.substr(pos + 2);
  }
  return format;
}

// Upper case for comparing names with fixed ASCII names: ASCII letters, and the two letters outside ASCII
// whose upper case is an ASCII letter (dotless i, long s).
std::string UpperCaseUtf8(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  // Other non-ASCII bytes are copied unchanged.
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'a' && c <= 'z') r += static_cast<char>(c - 32);
    else if (c == 0xC4 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xB1) r += 'I', ++i;
    else if (c == 0xC5 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF) r += 'S', ++i;
    else r += static_cast<char>(c);
  }
  return r;
}

}  // namespace

void TFiles::ClearInfo(TFileInfo& file, int driveNumber) {
  // Assigning a default record writes every member, including those kept in the extra, so the
  // thumbnail and the extra are dropped too.
  static_cast<TFileInfoFields&>(file) = TFileInfoFields{};
  file.strName.clear();  // keeps the buffer: a reader that reuses one record names it without allocating
  file.blnFolder = true;
  file.aDriveNumber = driveNumber;
  file.InnerDriveNumber = -1;
  file.FirstSector = -1;
  file.FirstClusterInfo = TFirstClusterInfo::fciNormal;
  file.DataStartingSector = -1;
  file.blnChecked = true;
  file.IconIndex = -1;
}

int TFiles::Add(const TFileInfo& info, int64_t parentCluster, bool& ramFull, bool canIncFoundCount) {
  ramFull = false;
  try {
    // A folder that names itself as its parent would close a loop in every parent climb, so it is
    // refused.
    if (info.blnFolder && info.FirstCluster == parentCluster) return -1;
    if (OnCanBeAdded && !OnCanBeAdded(info)) return -1;
    // During a partition-recovery analysis, a second sighting of an entry returns the first one's
    // number instead of adding a copy.
    if (IsPartRecAnalyse()) {
      int existing = GetAddedNumber(info, parentCluster);
      if (existing >= 0) return existing;
    }
  } catch (...) {
    // A failure before anything is added refuses the entry with ramFull false.
    return -1;
  }

  // From here until the entry is in the list, every refusal reports ramFull true, including the
  // MemoryLimitEntries cap.
  ramFull = true;
  if (MemoryLimitEntries && List.size() >= MemoryLimitEntries) return -1;
  try {
    List.push_back(info, parentCluster);  // deep copy: FirstClusters and the thumbnail become the entry's own
  } catch (const std::bad_alloc&) {
    return -1;
  } catch (...) {
    return -1;
  }
  ramFull = false;

  const int number = static_cast<int>(List.size() - 1);
  try {
    TFileInfo& f = List[number].FileInfo;
    // DefaultSize starts as the size the reader found.
    f.DefaultSize = f.aSize;
    if (f.blnFolder && f.IconIndex < 0) f.IconIndex = f.blnDeleted ? EngineIcons.FolderDeleted : EngineIcons.FolderNormal;
    if (OnAdded) OnAdded(number);
    // The handler may have changed the list; look the entry up again.
    if (IsWrongNumber(number)) return number;
    const TFileInfo& g = List[number].FileInfo;
    // A folder's first cluster joins the drive's folder-cluster list, which AddLostAndFoundNumber
    // checks. Every entry is indexed under its parent cluster, which GetAddedNumber and
    // FindFileNumberByPath search.
    if (g.blnFolder)
      if (auto* ffc = drivelink::FileFirstClusters(g.aDriveNumber)) ffc->push_back(g.FirstCluster);
    drivelink::AddParentCluster(g.aDriveNumber, parentCluster, number);
    // The virtual folders below are added with canIncFoundCount false, so they stay out of both
    // counts.
    if (canIncFoundCount) {
      ++FoundCount;
      if (g.blnFolder) ++Folders.FoundCount;
    }
    if (g.aDeepAnalyse && g.blnFolder) Folders.AddDeep(number);
  } catch (...) {
  }
  // A failure after the entry is in the list leaves it there, and its number is still returned.
  return number;
}

int TFiles::Add(const TFileInfo& info, int64_t parentCluster, bool canIncFoundCount) {
  bool ramFull = false;
  return Add(info, parentCluster, ramFull, canIncFoundCount);
}

int TFiles::GetAddedNumber(const TFileInfo& info, int64_t parentCluster) const {
  try {
    // Only entries indexed under the same parent are compared. A match needs the same name and
    // folder flag, plus the same first cluster or, when the new entry has one, the same data
    // starting sector.
    for (int64_t n : drivelink::GetParentClusters(info.aDriveNumber, parentCluster)) {
      if (n < 0 || static_cast<size_t>(n) >= List.size()) continue;
      const TFileInfo& e = List[n].FileInfo;
      bool sameCluster = e.FirstCluster == info.FirstCluster ||
                         (info.DataStartingSector >= 0 && e.DataStartingSector == info.DataStartingSector);
      if (sameCluster && e.blnFolder == info.blnFolder && e.strName == info.strName) return static_cast<int>(n);
    }
  } catch (...) {
  }
  return -1;
}

void TFiles::Delete(int index, int count) {
  // The whole range must lie inside the list, or nothing is deleted.
  if (count <= 0 || index < 0 || IsWrongNumber(index + count - 1)) return;
  try {
    // Each entry leaves its parent index and drops its picture and candidate clusters before the
    // list closes the gap.
    for (int i = index + count - 1; i >= index; --i) {
      TFile& e = List[i];
      drivelink::DeleteParentCluster(e.FileInfo.aDriveNumber, e.ParentCluster, i);
      e.FileInfo.Thumbnail.FreeImage();
      e.FileInfo.FirstClusters.clear();
    }
    List.erase(List.begin() + index, List.begin() + index + count);
    // Later entries moved down by count, so the numbers held by the folder tree and the parent
    // index shift to match: deleting 3 entries at 10 makes entry 13 number 10.
    Folders.MoveFileNumbers(index, count);
    drivelink::MoveParentClusters(index, count);
  } catch (...) {
  }
}

template <class Pred>
void TFiles::DeleteRuns(Pred matches) {
  // Walking down from the end groups adjacent matches into runs, each deleted with one Delete
  // call. A deletion shifts only higher indices, which are already visited. For example, matches
  // at 7, 6, 5 and 2 give Delete(5, 3) when 2 is reached, then Delete(2, 1).
  int runStart = -1, runEnd = -1;
  for (int i = static_cast<int>(List.size()) - 1; i >= 0; --i) {
    if (!matches(List[i])) continue;
    if (runEnd >= 0 && runStart == i + 1) {
      runStart = i;
      continue;
    }
    if (runEnd >= 0) Delete(runStart, runEnd - runStart + 1);
    runStart = runEnd = i;
  }
  if (runEnd >= 0) Delete(runStart, runEnd - runStart + 1);
}

void TFiles::Clear(int driveNumber, bool deleteDrive) {
  try {
    if (OnBeforeCleared) OnBeforeCleared(driveNumber);
    // The drive's analysis states are reset and its parent index emptied before its entries go.
    drivelink::SetAnalysed(driveNumber, aiNone);
    drivelink::SetFullAnalysed(driveNumber, aiNone);
    drivelink::ClearParentClusters(driveNumber);
    Folders.ClearDrive(driveNumber, deleteDrive);
    // Without deleteDrive, entries whose parent is fcUnselected stay.
    DeleteRuns([&](const TFile& f) {
      return f.FileInfo.aDriveNumber == driveNumber && (deleteDrive || f.ParentCluster != fcUnselected);
    });
    // Entries of higher drive numbers move down by one: after drive 1 is removed, entries of drive
    // 3 read drive 2.
    if (deleteDrive)
      for (auto& f : List)
        if (f.FileInfo.aDriveNumber > driveNumber) --f.FileInfo.aDriveNumber;
    if (driveNumber == drivelink::CurrentDrive() && OnRefreshFileList) OnRefreshFileList();
  } catch (...) {
  }
}

void TFiles::ClearDeep(int driveNumber) {
  try {
    if (OnBeforeDeepCleared) OnBeforeDeepCleared(driveNumber);
    drivelink::SetFullAnalysed(driveNumber, aiNone);
    Folders.ClearDeep(driveNumber);
    DeleteRuns([&](const TFile& f) {
      // Only deep-analysis results go; the deep-analysis folder itself (first cluster
      // fcDeepAnalyse) stays.
      return f.FileInfo.aDriveNumber == driveNumber && f.FileInfo.aDeepAnalyse && f.FileInfo.FirstCluster != fcDeepAnalyse;
    });
    if (driveNumber == drivelink::CurrentDrive() && OnRefreshFileList) OnRefreshFileList();
  } catch (...) {
  }
}

void TFiles::ClearUnselected(int driveNumber) {
  try {
    for (int i = 0; i < static_cast<int>(List.size());) {
      // After a deletion i stays put, because the next entry has moved into it.
      if (List[i].FileInfo.aDriveNumber == driveNumber && List[i].ParentCluster == fcUnselected) Delete(i, 1);
      else ++i;
    }
    if (List.empty() || drivelink::IsWrongDrive(driveNumber)) return;
    // The root entries of the drive's sub-drives are removed as well.
    for (int sub : drivelink::SubDrives(driveNumber))
      for (int i = 0; i < static_cast<int>(List.size());) {
        if (List[i].FileInfo.aDriveNumber == sub && IsRootDir(List[i].FileInfo)) Delete(i, 1);
        else ++i;
      }
  } catch (...) {
  }
}

bool TFiles::IsCustomFolder(int fileNumber) const {
  for (const auto& cf : Folders.CustomFolders)
    if (cf.FileIndex == fileNumber) return true;
  return false;
}

void TFiles::UpdateIcon(TFileInfo& file) {
  // A folder keeps an icon it already has; only a missing one gets the normal or deleted folder
  // icon.
  if (file.blnFolder) {
    if (file.IconIndex < 0) file.IconIndex = file.blnDeleted ? EngineIcons.FolderDeleted : EngineIcons.FolderNormal;
    return;
  }
  int icon = -1;
  try {
    if (OnGetFileIcon) icon = OnGetFileIcon(file.strName, file.blnDeleted);
  } catch (...) {
    icon = -1;
  }
  // An icon from OnGetFileIcon wins. Without one, an icon already set stays; otherwise the file
  // gets the default for its deleted state.
  if (icon >= 0) file.IconIndex = icon;
  else if (file.IconIndex < 0) file.IconIndex = file.blnDeleted ? EngineIcons.FileDeleted : EngineIcons.FileNormal;
}

void TFiles::UpdateIcon(int fileNumber) {
  if (!IsWrongNumber(fileNumber)) UpdateIcon(List[fileNumber].FileInfo);
}

void TFiles::UpdateName(int fileNumber, const std::string& newName) {
  if (IsWrongNumber(fileNumber)) return;
  List.SetName(static_cast<size_t>(fileNumber), newName);
  // A folder also renames its tree node, but only for the first tree entry with this number.
  if (!List[fileNumber].FileInfo.blnFolder) return;
  for (const auto& f : Folders.List)
    if (f.Id == fileNumber) {
      if (f.TN && Folders.TreeView()) Folders.TreeView()->SetCaption(f.TN, newName);
      break;
    }
}

int TFiles::RightName(const std::string& fileName) {
  // The characters are tried in this order, so the first of them that occurs is reported, not the
  // leftmost: "a?b/c" gives 4, for '/'. In "añ:b" the ':' is the fourth byte but the third
  // character, so the result is 3.
  for (char c : {'\\', '/', ':', '*', '?', '"', '<', '>', '|'}) {
    auto pos = fileName.find(c);
    if (pos == std::string::npos) continue;
    // Position in characters: count the UTF-8 lead bytes up to and including this one.
    int chars = 0;
    for (size_t i = 0; i <= pos; ++i)
      if ((static_cast<unsigned char>(fileName[i]) & 0xC0) != 0x80) ++chars;
    return chars;
  }
  return 0;
}

// ---- Virtual folders and the analysis bracket ----

void TFiles::DoBeforeAnalyse(int driveNumber) {
  // Root and NTFS system-data are seeded as folder clusters, so entries under them are never taken
  // as lost; Add then appends the first cluster of each found folder.
  if (auto* ffc = drivelink::FileFirstClusters(driveNumber)) *ffc = {fcRootDir, fcNTFSSystemData};
}

void TFiles::DoAfterAnalyse(int driveNumber) {
  try {
    for (auto& f : List)
      if (f.FileInfo.aDriveNumber == driveNumber && IsRecycleBin(f, fcRootDir)) f.FileInfo.IconIndex = EngineIcons.RecycleBin;
    LostAndFoundNumbers.clear();
    // Each parent cluster that drivelink reports for the drive is offered; AddLostAndFoundNumber
    // keeps only those that belong to no found folder.
    for (int64_t n : drivelink::GetFoundPosParentClusters(driveNumber)) AddLostAndFoundNumber(driveNumber, n);
    AddLostAndFoundFolders(driveNumber);
  } catch (...) {
  }
  // These are cleared even when the steps above throw, which closes the bracket DoBeforeAnalyse
  // opened.
  LostAndFoundNumbers.clear();
  if (auto* ffc = drivelink::FileFirstClusters(driveNumber)) ffc->clear();
}

void TFiles::AddLostAndFoundNumber(int driveNumber, int64_t number) {
  try {
    // fcUnselected, clusters of found folders, and numbers already listed are all skipped.
    if (number == fcUnselected) return;
    if (auto* ffc = drivelink::FileFirstClusters(driveNumber))
      if (std::find(ffc->begin(), ffc->end(), number) != ffc->end()) return;
    if (std::find(LostAndFoundNumbers.begin(), LostAndFoundNumbers.end(), number) != LostAndFoundNumbers.end()) return;
    LostAndFoundNumbers.push_back(number);
  } catch (...) {
  }
}

void TFiles::AddLostAndFoundFolders(int driveNumber) {
  // With nothing lost, no lost-and-found folder is made.
  if (LostAndFoundNumbers.empty()) return;
  AddLostAndFoundDir(driveNumber);
  TFileInfo info;
  ClearInfo(info, driveNumber);
  TDateTime now = NowAsDateTime();
  info.TimeStamp.dtCreated = info.TimeStamp.dtModified = info.TimeStamp.dtAccessed = now;
  info.blnFolder = true;
  info.blnDeleted = true;
  // Adding may grow the list of numbers' owner; iterate over a copy.
  const std::vector<int64_t> numbers = LostAndFoundNumbers;
  for (int64_t n : numbers) {
    // Each lost parent becomes a deleted folder under lost-and-found, with that parent's number as
    // its first cluster, so the entries naming it as their parent appear inside.
    info.FirstCluster = n;
    info.strName = GetLostAndFoundName(driveNumber, n, true);
    Add(info, fcLostAndFound, false);
    PumpEvents();
  }
}

void TFiles::AddLostAndFoundDir(int driveNumber) {
  TFileInfo info;
  ClearInfo(info, driveNumber);
  TDateTime now = NowAsDateTime();
  info.TimeStamp.dtCreated = info.TimeStamp.dtModified = info.TimeStamp.dtAccessed = now;
  info.blnFolder = true;
  info.blnDeleted = true;
  info.strName = EngineText("e_General", 17);
  // fcLostAndFound as first cluster is what the lost folders name as their parent.
  info.FirstCluster = fcLostAndFound;
  Add(info, fcRootDir, false);
}

std::string TFiles::GetLostAndFoundName(int driveNumber, int64_t folderNumber, bool isFolder) const {
  try {
    // The fallback puts the number into the language table's format; it is used when the drive is
    // invalid or the reader gives no name of its own.
    const std::string fallback = FormatOne(EngineText("e_General", 8), std::to_string(folderNumber));
    if (drivelink::IsWrongDrive(driveNumber)) return fallback;
    // ZFS and VMFS name these folders themselves.
    const TReaderOps* ops = ReaderFor(drivelink::FileSystemOf(driveNumber));
    if (ops && ops->GetLostAndFoundName) {
      std::string own;
      if (ops->GetLostAndFoundName(driveNumber, folderNumber, isFolder, own)) return own;
    }
    return fallback;
  } catch (...) {
    // Any exception gives an empty name.
    return {};
  }
}

void TFiles::AddDeepAnalyseDir(int driveNumber, bool canAddNil) {
  try {
    ITreeView* tv = Folders.TreeView();
    // A drive has one deep-analysis folder. If it exists, its node may be selected or given
    // Folders.AddNil, and nothing is added.
    for (const auto& fe : Folders.List) {
      if (IsWrongNumber(fe.Id)) continue;
      const TFileInfo& f = List[fe.Id].FileInfo;
      if (f.aDriveNumber != driveNumber || !IsDeepAnalyse(f)) continue;
      // The node is selected only while OnGetIsMasterShowing reports false and no analysis info is
      // loading.
      if (OnGetIsMasterShowing && !OnGetIsMasterShowing() && !IsLoadingAnalysisInfo && tv && fe.TN)
        tv->SetSelected(fe.TN);
      if (IsLoadingAnalysisInfo && tv && fe.TN && tv->ChildCount(fe.TN) == 0) Folders.AddNil(fe.TN);
      return;
    }
    TFileInfo info;
    ClearInfo(info, driveNumber);
    info.blnFolder = true;
    info.FirstCluster = fcDeepAnalyse;
    info.aDeepAnalyse = true;
    info.strName = EngineText("e_General", 18);
    info.IconIndex = EngineIcons.DeepAnalyse;
    TDateTime now = NowAsDateTime();
    info.TimeStamp.dtCreated = info.TimeStamp.dtModified = info.TimeStamp.dtAccessed = now;
    int number = Add(info, fcRootDir, false);
    if (number < 0 || !tv) return;
    TTreeNode node = nullptr;
    // The last tree entry with the new number supplies the node.
    for (const auto& fe : Folders.List)
      if (fe.Id == number) node = fe.TN;
    if (!node) return;
    tv->SetImageIndex(node, EngineIcons.DeepAnalyse);
    tv->SetSelectedIndex(node, EngineIcons.DeepAnalyse);
    // Re-sorting the parent's children puts the new folder in its place among its siblings.
    if (TTreeNode parent = tv->Parent(node)) tv->SortChildren(parent);
    if (canAddNil) Folders.AddNil(node);
    else if (OnGetIsMasterShowing && !OnGetIsMasterShowing() && !IsPartRecAnalyse()) tv->SetSelected(node);
  } catch (...) {
  }
}

bool TFiles::IsRecycleBin(const TFile& file, int64_t parentCluster) {
  try {
    // Only folders directly under `parentCluster` count.
    if (!file.FileInfo.blnFolder || file.ParentCluster != parentCluster) return false;
    std::string up = UpperCaseUtf8(file.FileInfo.strName);
    // Names are compared in upper case, so ".Trash-1000" matches the ".TRASH-" prefix.
    return up == "$RECYCLE.BIN" || up == "RECYCLER" || up == "?ECYCLER" || up == ".TRASHES" ||
           up.rfind(".TRASH-", 0) == 0;
  } catch (...) {
    return false;
  }
}

void TFiles::UpdateLanguage() {
  try {
    // Virtual folders are recognised by their sentinel first cluster and renamed from the language
    // table. Entries directly under lost-and-found get their names again from GetLostAndFoundName.
    for (auto& f : List) {
      TFileInfo& i = f.FileInfo;
      if (i.FirstCluster == fcNTFSSystemData) i.strName = "$ " + EngineText("e_General", 19);
      else if (i.FirstCluster == fcLostAndFound) i.strName = EngineText("e_General", 17);
      else if (i.FirstCluster == fcDeepAnalyse) i.strName = EngineText("e_General", 18);
      else if (f.ParentCluster == fcLostAndFound) i.strName = GetLostAndFoundName(i.aDriveNumber, i.FirstCluster, i.blnFolder);
    }
  } catch (...) {
  }
}
