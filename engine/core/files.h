#pragma once
// The global list of found files and folders of every drive (`Files`). A record's index in `List` is its
// file number. Readers reset a TFileInfo with ClearInfo, fill what they know and hand it to Add together
// with the identifier of the folder that holds it; the list keeps each drive's parent index in step.
#include <cstdint>
#include <array>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/entry_name.h"

// Sentinel values of TFileInfo::FirstCluster (and ParentCluster) for entries that stand for no on-disk object.
constexpr int64_t fcUnselected = -1;      // placeholder; also the parent of folder-tree entries
constexpr int64_t fcCustomFolder = -2;    // a custom folder not yet tied to a found folder
constexpr int64_t fcRootDir = -8;         // root folder of a drive
constexpr int64_t fcNTFSSystemData = -9;  // NTFS system-data folder
constexpr int64_t fcLostAndFound = -10;   // lost-and-found folder of a drive
constexpr int64_t fcDeepAnalyse = -11;    // deep-analysis folder of a drive
constexpr int64_t fcDeepTypeBase = -100;  // carved-type folder of signature row i: fcDeepTypeBase - i

// An owned value behind one pointer: empty costs 8 bytes, copies are deep. Keeps rarely used parts of a
// found file (candidate clusters, thumbnails) out of the record itself.
template <class T>
class TOwned {
 public:
  TOwned() = default;
  TOwned(const TOwned& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  TOwned(TOwned&&) noexcept = default;
  TOwned& operator=(const TOwned& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  TOwned& operator=(TOwned&&) noexcept = default;
  T* get() const { return p_.get(); }
  T& make() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }
  void reset() { p_.reset(); }
  explicit operator bool() const { return static_cast<bool>(p_); }

 private:
  std::unique_ptr<T> p_;
};

// The reader's location data of an entry (candidate first clusters of a deleted FAT file, node numbers of
// HFS+ and APFS records). A small vector-like list that costs one pointer while empty.
class TClusterList {
 public:
  TClusterList() = default;
  TClusterList(std::initializer_list<int64_t> v) {
    if (v.size()) p_.make().assign(v.begin(), v.end());
  }
  TClusterList(const std::vector<int64_t>& v) {  // NOLINT: converting on purpose
    if (!v.empty()) p_.make() = v;
  }
  size_t size() const { return p_ ? p_.get()->size() : 0; }
  bool empty() const { return size() == 0; }
  void clear() { p_.reset(); }
  void push_back(int64_t v) { p_.make().push_back(v); }
  void resize(size_t n) {
    if (n == 0) clear();
    else p_.make().resize(n);
  }
  int64_t& operator[](size_t i) { return (*p_.get())[i]; }
  int64_t operator[](size_t i) const { return (*p_.get())[i]; }
  int64_t back() const { return p_.get()->back(); }
  const int64_t* begin() const { return p_ ? p_.get()->data() : nullptr; }
  const int64_t* end() const { return p_ ? p_.get()->data() + p_.get()->size() : nullptr; }
  int64_t* begin() { return p_ ? p_.get()->data() : nullptr; }
  int64_t* end() { return p_ ? p_.get()->data() + p_.get()->size() : nullptr; }
  std::vector<int64_t> ToVector() const { return p_ ? *p_.get() : std::vector<int64_t>{}; }
  bool operator==(const TClusterList& o) const { return ToVector() == o.ToVector(); }

 private:
  TOwned<std::vector<int64_t>> p_;
};

// Thumbnail picture (JPEG bytes) and text of an entry.
struct TThumbnailData {
  std::vector<uint8_t> Image;  // JPEG bytes; empty = no picture
  std::string Text;
};

// The members of a found file that few files set: candidate first clusters, a journal position, the
// first data sector of a deleted file, the drive whose sectors hold a carved file, the thumbnail. They
// live outside the record, behind one pointer that is made when one of them is first set and dropped
// when all are back at their defaults, so a record that sets none pays 8 bytes for all of them.
struct TFileExtra {
  TOwned<TThumbnailData> Thumbnail;
  std::vector<int64_t> FirstClusters;
  int64_t JournalPosition = 0;
  int64_t DataStartingSector = -1;
  int32_t InnerDriveNumber = -1;

  bool IsDefault() const {
    return !Thumbnail && FirstClusters.empty() && JournalPosition == 0 && DataStartingSector == -1 &&
           InnerDriveNumber == -1;
  }
};

// The holder of an entry's TFileExtra, seen from outside as the thumbnail's data: `get()` is the picture
// and text or nullptr, `make()` makes them. A copy carries everything it holds; assigning one holder to
// another carries the thumbnail only, because the other members belong to the record that holds this
// one (a record's assignment copies them through their own members, see TFileInfoFields).
class TThumbnailDataSlot {
 public:
  TThumbnailDataSlot() = default;
  TThumbnailDataSlot(const TThumbnailDataSlot&) = default;
  TThumbnailDataSlot(TThumbnailDataSlot&&) noexcept = default;
  TThumbnailDataSlot& operator=(const TThumbnailDataSlot& o) {
    if (this != &o) {
      if (const TThumbnailData* d = o.get()) make() = *d;
      else reset();
    }
    return *this;
  }
  TThumbnailDataSlot& operator=(TThumbnailDataSlot&& o) {
    if (this != &o) {
      if (TThumbnailData* d = o.get()) make() = std::move(*d);
      else reset();
    }
    return *this;
  }

  TThumbnailData* get() const { return extra_ ? extra_.get()->Thumbnail.get() : nullptr; }
  TThumbnailData& make() { return extra_.make().Thumbnail.make(); }
  void reset() {
    if (extra_) {
      extra_.get()->Thumbnail.reset();
      TrimExtra();
    }
  }
  explicit operator bool() const { return get() != nullptr; }

  const TFileExtra* Extra() const { return extra_.get(); }
  TFileExtra* Extra() { return extra_.get(); }
  TFileExtra& MakeExtra() { return extra_.make(); }
  void TrimExtra() {
    if (extra_ && extra_.get()->IsDefault()) extra_.reset();
  }

 private:
  TOwned<TFileExtra> extra_;
};

// Thumbnail state that the main window keeps per entry: the picture and its text behind the entry's one
// extra pointer, the two flags in two bits after it.
struct TThumbnail {
  TThumbnailDataSlot Data;
  bool Received : 1 = false;
  bool Broken : 1 = false;

  bool HasImage() const { return Data && !Data.get()->Image.empty(); }
  void FreeImage() {
    if (Data) Data.get()->Image.clear();
  }
  std::string Text() const { return Data ? Data.get()->Text : std::string(); }
};

struct TFileInfoFields;

// A member of a found file that is kept in its TFileExtra. It reads like the plain value (the default
// while there is no extra), and writing a value other than the default makes the extra. It takes no
// bytes of the record: it finds its record from its own address, so it exists only as a member of
// TFileInfoFields and cannot be copied out on its own (`auto x = f.JournalPosition` does not compile;
// write the type).
template <class M>
class TExtraField {
 public:
  using value_type = typename M::type;
  TExtraField() noexcept = default;
  TExtraField& operator=(const TExtraField& o) { return *this = o.Get(); }
  TExtraField& operator=(value_type v);
  operator value_type() const noexcept { return Get(); }  // NOLINT: reads like the value on purpose
  value_type Get() const noexcept;

 private:
  friend struct TFileInfoFields;
  TExtraField(const TExtraField&) noexcept {}
  const TThumbnailDataSlot& Slot() const noexcept;
  TThumbnailDataSlot& Slot() noexcept { return const_cast<TThumbnailDataSlot&>(std::as_const(*this).Slot()); }
};

// The candidate first clusters of a found file, kept in its TFileExtra; used like TClusterList.
class TFirstClustersField {
 public:
  TFirstClustersField() noexcept = default;
  TFirstClustersField& operator=(const TFirstClustersField& o) {
    if (this != &o) Assign(o.ToVector());
    return *this;
  }
  TFirstClustersField& operator=(const TClusterList& v) {
    Assign(v.ToVector());
    return *this;
  }
  TFirstClustersField& operator=(const std::vector<int64_t>& v) {
    Assign(v);
    return *this;
  }
  TFirstClustersField& operator=(std::initializer_list<int64_t> v) {
    Assign(std::vector<int64_t>(v));
    return *this;
  }

  size_t size() const { return Values() ? Values()->size() : 0; }
  bool empty() const { return size() == 0; }
  void clear() { Assign({}); }
  void push_back(int64_t v) { Make().push_back(v); }
  void resize(size_t n) {
    if (n == 0) clear();
    else Make().resize(n);
  }
  int64_t& operator[](size_t i) { return Make()[i]; }
  int64_t operator[](size_t i) const { return (*Values())[i]; }
  int64_t back() const { return Values()->back(); }
  const int64_t* begin() const { return Values() ? Values()->data() : nullptr; }
  const int64_t* end() const { return Values() ? Values()->data() + Values()->size() : nullptr; }
  int64_t* begin() { return empty() ? nullptr : Make().data(); }
  int64_t* end() { return empty() ? nullptr : Make().data() + Make().size(); }
  std::vector<int64_t> ToVector() const { return Values() ? *Values() : std::vector<int64_t>{}; }
  operator TClusterList() const { return TClusterList(ToVector()); }  // NOLINT
  bool operator==(const TFirstClustersField& o) const { return ToVector() == o.ToVector(); }
  bool operator==(const TClusterList& o) const { return ToVector() == o.ToVector(); }

 private:
  friend struct TFileInfoFields;
  TFirstClustersField(const TFirstClustersField&) noexcept {}
  const TThumbnailDataSlot& Slot() const noexcept;
  TThumbnailDataSlot& Slot() noexcept { return const_cast<TThumbnailDataSlot&>(std::as_const(*this).Slot()); }
  const std::vector<int64_t>* Values() const {
    const TFileExtra* e = Slot().Extra();
    return e && !e->FirstClusters.empty() ? &e->FirstClusters : nullptr;
  }
  std::vector<int64_t>& Make() { return Slot().MakeExtra().FirstClusters; }
  void Assign(std::vector<int64_t> v);
};

namespace file_extra {
struct JournalPosition {
  using type = int64_t;
  static constexpr type kDefault = 0;
  static type& In(TFileExtra& e) { return e.JournalPosition; }
  static size_t Offset() noexcept;
};
struct DataStartingSector {
  using type = int64_t;
  static constexpr type kDefault = -1;
  static type& In(TFileExtra& e) { return e.DataStartingSector; }
  static size_t Offset() noexcept;
};
struct InnerDriveNumber {
  using type = int32_t;
  static constexpr type kDefault = -1;
  static type& In(TFileExtra& e) { return e.InnerDriveNumber; }
  static size_t Offset() noexcept;
};
}  // namespace file_extra

// Everything of a found file or folder but its name (TFileInfo adds the name). Kept apart so that the
// file list can copy a record in one step and put the name's bytes into its arena. Laid out for size, as
// the list holds millions of them: the Booleans are bits, the thumbnail's flags and the small members
// share the padding after its pointer, and the rarely set members live in the extra behind that pointer
// (they take no bytes here).
struct TFileInfoFields {
  int64_t FirstCluster = 0;
  int64_t FirstSector = -1;
  int64_t aSize = 0;
  int64_t DefaultSize = 0;
  TTimeStamp TimeStamp;
  [[no_unique_address]] TThumbnail Thumbnail;
  bool blnFolder : 1 = true;
  bool blnDeleted : 1 = false;
  bool aDeepAnalyse : 1 = false;
  bool FirstClustersChanged : 1 = false;
  bool blnFragmented : 1 = false;
  bool blnChecked : 1 = true;
  // The recorded size lies past what the file's format can address for it: the data ends with the file's
  // last mapped block (set by the readers that map files through blocks; not kept in analysis files).
  bool blnDamaged : 1 = false;
  TAtributes Atributes;
  TFirstClusterInfo FirstClusterInfo = TFirstClusterInfo::fciNormal;
  int32_t aDriveNumber = 0;
  int32_t OffsetInSector = 0;
  int32_t IconIndex = -1;
  [[no_unique_address]] TExtraField<file_extra::JournalPosition> JournalPosition;
  [[no_unique_address]] TExtraField<file_extra::DataStartingSector> DataStartingSector;
  [[no_unique_address]] TExtraField<file_extra::InnerDriveNumber> InnerDriveNumber;
  [[no_unique_address]] TFirstClustersField FirstClusters;
};

inline size_t file_extra::JournalPosition::Offset() noexcept { return offsetof(TFileInfoFields, JournalPosition); }
inline size_t file_extra::DataStartingSector::Offset() noexcept {
  return offsetof(TFileInfoFields, DataStartingSector);
}
inline size_t file_extra::InnerDriveNumber::Offset() noexcept { return offsetof(TFileInfoFields, InnerDriveNumber); }

template <class M>
const TThumbnailDataSlot& TExtraField<M>::Slot() const noexcept {
  const char* record = reinterpret_cast<const char*>(this) - M::Offset();
  return reinterpret_cast<const TFileInfoFields*>(record)->Thumbnail.Data;
}

template <class M>
typename TExtraField<M>::value_type TExtraField<M>::Get() const noexcept {
  const TFileExtra* e = Slot().Extra();
  return e ? M::In(const_cast<TFileExtra&>(*e)) : M::kDefault;
}

template <class M>
TExtraField<M>& TExtraField<M>::operator=(value_type v) {
  TThumbnailDataSlot& slot = Slot();
  if (TFileExtra* e = slot.Extra()) {
    M::In(*e) = v;
    if (v == M::kDefault) slot.TrimExtra();
  } else if (v != M::kDefault) {
    M::In(slot.MakeExtra()) = v;
  }
  return *this;
}

inline const TThumbnailDataSlot& TFirstClustersField::Slot() const noexcept {
  const char* record = reinterpret_cast<const char*>(this) - offsetof(TFileInfoFields, FirstClusters);
  return reinterpret_cast<const TFileInfoFields*>(record)->Thumbnail.Data;
}

inline void TFirstClustersField::Assign(std::vector<int64_t> v) {
  TThumbnailDataSlot& slot = Slot();
  if (TFileExtra* e = slot.Extra()) {
    e->FirstClusters = std::move(v);
    if (e->FirstClusters.empty()) {
      e->FirstClusters.shrink_to_fit();
      slot.TrimExtra();
    }
  } else if (!v.empty()) {
    slot.MakeExtra().FirstClusters = std::move(v);
  }
}

// One found file or folder. The documented field order is: blnFolder, blnDeleted, Atributes, aDeepAnalyse,
// aDriveNumber, InnerDriveNumber, FirstCluster, FirstSector, OffsetInSector, aSize, DefaultSize, strName,
// FirstClusterInfo, FirstClusters, FirstClustersChanged, DataStartingSector, JournalPosition, blnFragmented,
// blnChecked, IconIndex, Thumbnail, TimeStamp (the analysis file writes them in that order; the order in
// memory is chosen for size).
struct TFileInfo : TFileInfoFields {
  TEntryName strName;
};

struct TFile {
  int64_t ParentCluster = 0;
  TFileInfo FileInfo;
};
// Ten million found files must fit in memory: grow this only with a reason.
static_assert(sizeof(TFileInfoFields) == 88 && sizeof(TFileInfo) == 96 && sizeof(TFile) == 104);

using PFile = TFile*;
using TFileArray = std::vector<TFile>;
using TFileDoubleArray = std::vector<TFileArray>;
using TFileTripleArray = std::vector<TFileDoubleArray>;
using TFileEvent = std::function<void(int fileNumber)>;

struct TSelectedFile {
  int FileIndex = -1;
  bool blnDeleted = false;
};
using TSelectedFiles = std::vector<TSelectedFile>;

// Where the recovery wizard takes its files from: the selected items of the file list, the selected folder
// of the folder tree, or every item of the recovery list.
enum class TRecoverySender : uint8_t { rsFiles, rsFolders, rsRecoveryList };

// One contiguous run of a file's data as the readers' GetFileFragments report it.
struct TFileFragment {
  int64_t FirstSectorInDrive = 0;  // counted from the drive's first sector
  int64_t FirstSectorInFile = 0;
  int64_t SectorCount = 0;
};
using TFileFragments = std::vector<TFileFragment>;

// What the user wants to see in the file list.
struct TFileFilter {
  bool Existing = true;
  bool Deleted = true;
  bool AllFiles = true;
  bool Archive = false;
  bool Audio = false;
  bool Database = false;
  bool Document = false;
  bool Image = false;
  bool Video = false;
};

// One row of the type-caption cache.
struct TFileTypes {
  std::string sExt;
  std::string sType;
};

// The global list's container: entries in blocks of 4096, so that it grows by one entry without moving
// or over-allocating millions of records, and an entry stays where it is while others are appended. A
// block is taken from the allocator without being filled: an entry is constructed in it when appended.
// The entries' names live in the list's name arena (TNameArena); a name of an erased entry keeps its
// bytes there until the whole list is cleared.
class TFileList {
 public:
  static constexpr size_t kBlock = 4096;

  template <class List, class Value>
  class Iter {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = TFile;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;
    Iter() = default;
    Iter(List* list, size_t index) : list_(list), index_(index) {}
    reference operator*() const { return (*list_)[index_]; }
    pointer operator->() const { return &(*list_)[index_]; }
    reference operator[](difference_type n) const { return (*list_)[index_ + n]; }
    Iter& operator++() { ++index_; return *this; }
    Iter operator++(int) { Iter t = *this; ++index_; return t; }
    Iter& operator--() { --index_; return *this; }
    Iter operator--(int) { Iter t = *this; --index_; return t; }
    Iter& operator+=(difference_type n) { index_ += n; return *this; }
    Iter& operator-=(difference_type n) { index_ -= n; return *this; }
    Iter operator+(difference_type n) const { return Iter(list_, index_ + n); }
    friend Iter operator+(difference_type n, const Iter& i) { return i + n; }
    Iter operator-(difference_type n) const { return Iter(list_, index_ - n); }
    difference_type operator-(const Iter& o) const { return static_cast<difference_type>(index_) - static_cast<difference_type>(o.index_); }
    bool operator==(const Iter& o) const { return index_ == o.index_; }
    auto operator<=>(const Iter& o) const { return index_ <=> o.index_; }
    size_t Index() const { return index_; }

   private:
    List* list_ = nullptr;
    size_t index_ = 0;
  };
  using iterator = Iter<TFileList, TFile>;
  using const_iterator = Iter<const TFileList, const TFile>;

  TFileList() = default;
  TFileList(const TFileList& o) { *this = o; }
  TFileList(TFileList&& o) noexcept { *this = std::move(o); }
  TFileList& operator=(const TFileList& o) {
    if (this == &o) return *this;
    clear();
    for (const TFile& f : o) push_back(f);
    return *this;
  }
  TFileList& operator=(TFileList&& o) noexcept {
    if (this == &o) return *this;
    clear();
    blocks_ = std::move(o.blocks_);
    names_ = std::move(o.names_);
    count_ = o.count_;
    o.blocks_.clear();
    o.names_.clear();
    o.count_ = 0;
    return *this;
  }
  ~TFileList() { clear(); }

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  TFile& operator[](size_t i) { return blocks_[i / kBlock].get()[i % kBlock]; }
  const TFile& operator[](size_t i) const { return blocks_[i / kBlock].get()[i % kBlock]; }
  TFile& back() { return (*this)[count_ - 1]; }
  const TFile& back() const { return (*this)[count_ - 1]; }
  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, count_); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, count_); }

  // Appends a copy whose name is stored in the list's arena; on failure to allocate the list stays as
  // it was (std::bad_alloc is thrown). `value` may be an entry of this list.
  void push_back(const TFile& value);
  void push_back(const TFileInfo& info, int64_t parentCluster);
  // Gives entry i the name `name`, stored in the arena (the old bytes stay there until clear()).
  void SetName(size_t i, std::string_view name);
  // Removes [first, last), moving the later entries down.
  void erase(const_iterator first, const_iterator last) { EraseRange(first.Index(), last.Index()); }
  void erase(iterator first, iterator last) { EraseRange(first.Index(), last.Index()); }
  // Removes every entry and frees the blocks and the names' arena.
  void clear() noexcept;
  // Bytes of the names' arena in use (for tests and benchmarks).
  size_t NameBytes() const { return names_.Used(); }

 private:
  // A small list's blocks come from the allocator one by one. A large list's are cut from 2 MiB-aligned
  // chunks that the kernel may back with huge pages (first touch of a block costs a few faults instead of
  // one per 4 KiB); a chunk is freed with the last of its blocks (files.cpp).
  struct TBlockChunk;
  struct TBlockFree {
    TBlockChunk* Chunk = nullptr;
    void operator()(TFile* p) const noexcept;
  };
  using TBlock = std::unique_ptr<TFile, TBlockFree>;

  TFile* Slot();
  TBlock NewBlock();
  void ReleaseChunk() noexcept;
  void EraseRange(size_t first, size_t last);

  std::vector<TBlock> blocks_;
  // The chunk the next blocks are cut from (the list holds a reference to it) and its next free block.
  TBlockChunk* chunk_ = nullptr;
  size_t chunkNext_ = 0;
  TNameArena names_;
  size_t count_ = 0;
};

class TFiles {
 public:
  TFileList List;
  int FoundCount = 0;

  std::function<bool(const TFileInfo&)> OnCanBeAdded;
  TFileEvent OnAdded;
  std::function<void(int driveNumber)> OnBeforeCleared;
  std::function<void(int driveNumber)> OnBeforeDeepCleared;
  std::function<void()> OnRefreshFileList;
  std::function<bool()> OnGetIsMasterShowing;

  // Entries the list may hold before Add reports memory exhaustion; 0 = as many as memory allows.
  size_t MemoryLimitEntries = 0;

  // Resets a record: everything zero, false and empty except blnFolder and blnChecked true, the drive,
  // InnerDriveNumber, FirstSector and DataStartingSector -1, IconIndex -1.
  static void ClearInfo(TFileInfo& file, int driveNumber);

  // Adds a found entry under `parentCluster`; returns its file number, the number of an equal entry during a
  // partition-recovery analysis, or -1 when refused. `ramFull` is true when memory ran out.
  int Add(const TFileInfo& info, int64_t parentCluster, bool& ramFull, bool canIncFoundCount);
  int Add(const TFileInfo& info, int64_t parentCluster, bool canIncFoundCount);
  int GetAddedNumber(const TFileInfo& info, int64_t parentCluster) const;
  bool IsAdded(const TFileInfo& info, int64_t parentCluster) const { return GetAddedNumber(info, parentCluster) >= 0; }

  void Clear(int driveNumber, bool deleteDrive);
  void ClearDeep(int driveNumber);
  void ClearUnselected(int driveNumber);

  bool IsWrongNumber(int fileNumber) const { return fileNumber < 0 || static_cast<size_t>(fileNumber) >= List.size(); }

  static bool IsUnselected(const TFileInfo& f) { return f.FirstCluster == fcUnselected; }
  static bool IsRootDir(const TFileInfo& f) { return f.FirstCluster == fcRootDir; }
  static bool IsNTFSSystemData(const TFileInfo& f) { return f.FirstCluster == fcNTFSSystemData; }
  static bool IsLostAndFound(const TFileInfo& f) { return f.FirstCluster == fcLostAndFound; }
  static bool IsDeepAnalyse(const TFileInfo& f) { return f.FirstCluster == fcDeepAnalyse; }
  bool IsUnselected(int n) const { return !IsWrongNumber(n) && IsUnselected(List[n].FileInfo); }
  bool IsRootDir(int n) const { return !IsWrongNumber(n) && IsRootDir(List[n].FileInfo); }
  bool IsNTFSSystemData(int n) const { return !IsWrongNumber(n) && IsNTFSSystemData(List[n].FileInfo); }
  bool IsLostAndFound(int n) const { return !IsWrongNumber(n) && IsLostAndFound(List[n].FileInfo); }
  bool IsDeepAnalyse(int n) const { return !IsWrongNumber(n) && IsDeepAnalyse(List[n].FileInfo); }
  bool IsCustomFolder(int fileNumber) const;

  static void UpdateIcon(TFileInfo& file);
  void UpdateIcon(int fileNumber);
  void UpdateName(int fileNumber, const std::string& newName);
  // 1-based position of the first forbidden character found (tried in a fixed order), 0 when none.
  static int RightName(const std::string& fileName);

  // Virtual folders and the analysis bracket.
  void DoBeforeAnalyse(int driveNumber);
  void DoAfterAnalyse(int driveNumber);
  void AddLostAndFoundDir(int driveNumber);
  void AddDeepAnalyseDir(int driveNumber, bool canAddNil);
  static bool IsRecycleBin(const TFile& file, int64_t parentCluster);
  void UpdateLanguage();
  std::string GetLostAndFoundName(int driveNumber, int64_t folderNumber, bool isFolder) const;

  // Filter and per-file information.
  static bool IsFiltered(bool fileDeleted, bool parentDeleted, bool showExisting, bool showDeleted);
  bool IsFiltered(int fileNumber, bool parentDeleted, const TFileFilter& filter) const;
  std::string GetType(const std::string& fileName);
  std::string GetSizeInKB(int fileNumber) const;
  int64_t GetSizeOnDisk(const TFile& file) const;
  static void GetProperties(const TFile& file, std::vector<std::string>& result);
  static std::string GetProperties(const TFile& file);
  std::string GetMountPath(const TFile& file) const;

  // Number of cached type captions (for tests of the cache).
  size_t FileTypesCount() const { return FileTypes.size(); }

 private:
  std::vector<int64_t> LostAndFoundNumbers;
  std::vector<TFileTypes> FileTypes;

  void Delete(int index, int count);
  template <class Pred>
  void DeleteRuns(Pred matches);
  void AddLostAndFoundNumber(int driveNumber, int64_t number);
  void AddLostAndFoundFolders(int driveNumber);
};

extern TFiles Files;
