#include "ui/main/frames/file_list_order.h"

#include <QChar>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include <stdlib.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"

namespace {

// One code point of UTF-8 text at `i` (advanced past it). Bytes that do not form a code point stand for
// themselves, so damaged names still order the same way every time.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0 && cont(1)) {
    const char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | byte(1);
    i += 2;
    return c;
  }
  if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    const char32_t c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (byte(1) << 6) | byte(2);
    i += 3;
    return c;
  }
  if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    const char32_t c = (static_cast<char32_t>(b0 & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
    i += 4;
    return c;
  }
  i += 1;
  return 0xDC00 + b0;  // a lone byte, kept apart from real characters
}

char32_t Fold(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return QChar::toCaseFolded(c);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Byte strings whose plain byte order is the natural order.
//
// A name is read as a sequence of pieces: runs of digits and single code points. Two names compare piece
// by piece, so the key is the pieces' encodings one after another, each encoding free of prefixes of
// another (the first differing byte always decides, and equal pieces end at the same place).
//  - A code point is written case-folded, as UTF-8 extended to every 31-bit value (surrogates and lone
//    bytes included): those bytes order as the values do.
//  - A digit run is the byte '0', then the count of its digits without leading zeros (one byte below 255,
//    else 255 and eight bytes high first), then those digits. The leading '0' sorts against a code point
//    exactly as any digit does, since no folded code point lies between '0' and '9'; after it, a shorter
//    number comes first, then digit by digit.
template <typename Out>
void AppendFolded(Out& out, char32_t c) {
  auto push = [&](uint32_t b) { out.push_back(static_cast<char>(static_cast<unsigned char>(b))); };
  const uint32_t v = static_cast<uint32_t>(c) & 0x7FFFFFFFu;
  if (v < 0x80) {
    push(v);
  } else if (v < 0x800) {
    push(0xC0 | (v >> 6));
    push(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    push(0xE0 | (v >> 12));
    push(0x80 | ((v >> 6) & 0x3F));
    push(0x80 | (v & 0x3F));
  } else if (v < 0x200000) {
    push(0xF0 | (v >> 18));
    push(0x80 | ((v >> 12) & 0x3F));
    push(0x80 | ((v >> 6) & 0x3F));
    push(0x80 | (v & 0x3F));
  } else if (v < 0x4000000) {
    push(0xF8 | (v >> 24));
    for (int shift = 18; shift >= 0; shift -= 6) push(0x80 | ((v >> shift) & 0x3F));
  } else {
    push(0xFC | (v >> 30));
    for (int shift = 24; shift >= 0; shift -= 6) push(0x80 | ((v >> shift) & 0x3F));
  }
}

template <typename Out>
void AppendNaturalKey(Out& out, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const char b = s[i];
    if (IsDigit(b)) {
      size_t end = i;
      while (end < s.size() && IsDigit(s[end])) ++end;
      while (i + 1 < end && s[i] == '0') ++i;
      const size_t count = end - i;
      out.push_back('0');
      if (count < 0xFF) {
        out.push_back(static_cast<char>(count));
      } else {
        out.push_back(static_cast<char>(0xFF));
        for (int shift = 56; shift >= 0; shift -= 8)
          out.push_back(static_cast<char>(static_cast<uint64_t>(count) >> shift));
      }
      out.append(s.data() + i, count);
      i = end;
    } else if (static_cast<unsigned char>(b) < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b);
      ++i;
    } else {
      AppendFolded(out, Fold(NextCodePoint(s, i)));
    }
  }
}

uint64_t HighFirst(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Unsigned byte order, a prefix first; the first `from` bytes are known to be equal. Keys are short, so
// eight bytes at a time in place beats a call to memcmp.
int CompareBytes(std::string_view a, std::string_view b, size_t from = 0) {
  const size_t common = std::min(a.size(), b.size());
  size_t i = std::min(from, common);
  for (; i + 8 <= common; i += 8) {
    const uint64_t x = HighFirst(a.data() + i), y = HighFirst(b.data() + i);
    if (x != y) return x < y ? -1 : 1;
  }
  for (; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Holds the sort keys of one ordering in large blocks that never move, so a key can be viewed in place.
class TKeyStore {
 public:
  std::string_view Store(std::string_view key) {
    if (key.size() > left_) {
      const size_t size = std::max(kBlockSize, key.size());
      blocks_.push_back(std::make_unique<char[]>(size));
      next_ = blocks_.back().get();
      left_ = size;
    }
    if (!key.empty()) std::memcpy(next_, key.data(), key.size());
    const std::string_view stored(next_, key.size());
    next_ += key.size();
    left_ -= key.size();
    return stored;
  }

 private:
  static constexpr size_t kBlockSize = size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

int Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
int CompareNumbers(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
int CompareTimes(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }
double SaneTime(double t) { return std::isnan(t) ? 0.0 : t; }

std::string StatusText(bool deleted) { return EngineText("e_Files", deleted ? 1 : 0); }
std::string FolderTypeText() { return EngineText("e_General", 6); }

// What the status column compares: whether the entry counts as deleted, ordered by the two status texts.
int StatusOrder() { return Sign(CaselessCompare(StatusText(false), StatusText(true))); }

// An entry's name as bytes, however the record stores it.
std::string_view NameOf(const TFileInfo& f) { return {f.strName.data(), f.strName.size()}; }

// 0 the deep-analysis folder, 1 the lost-and-found folder, 2 another folder, 3 a file, 4 a wrong number.
uint8_t KindOf(const TFileInfo& f) {
  if (TFiles::IsDeepAnalyse(f)) return 0;
  if (TFiles::IsLostAndFound(f)) return 1;
  return f.blnFolder ? 2 : 3;
}

// The kind order of drive rows: fixed volumes, removable volumes, other disks, found drives, mounted images.
int DriveKind(int d) {
  if (Drives.IsFound(d)) return 2;
  if (Drives.IsMounted(d)) return 1;
  if (Drives.IsVolume(d)) return Drives.IsRemovable(d) || Drives.IsFloppy(d) ? 4 : 5;
  return 3;
}

int CompareDriveRows(int dA, int dB, int column) {
  if (Drives.IsWrongNumber(dA) || Drives.IsWrongNumber(dB)) return 0;
  const TDriveInfo& a = Drives.List[static_cast<size_t>(dA)];
  const TDriveInfo& b = Drives.List[static_cast<size_t>(dB)];
  // Sub-drives stand in the order they were found.
  if (a.IsSubDrive && b.IsSubDrive) return Sign(static_cast<int64_t>(dA) - dB);
  int r = DriveKind(dB) - DriveKind(dA);
  if (r != 0) return r;
  switch (column) {
    case 1: r = NaturalCompare(Drives.GetDriveTypeCaption(dA), Drives.GetDriveTypeCaption(dB)); break;
    case 2: r = CompareNumbers(Drives.GetSize(dA, false), Drives.GetSize(dB, false)); break;
    case 3: r = CompareNumbers(a.aFreeSize, b.aFreeSize); break;
    case 4: r = CaselessCompare(Drives.GetSystemNameBySystem(dA, true), Drives.GetSystemNameBySystem(dB, true)); break;
    default: break;
  }
  if (r != 0) return r;
  if (Drives.IsVolume(dA) && Drives.IsVolume(dB)) {
    const bool emptyA = a.DriveLetter.empty(), emptyB = b.DriveLetter.empty();
    if (emptyA && emptyB) return NaturalCompare(a.Caption, b.Caption);
    if (emptyA) return 1;
    if (emptyB) return -1;
    return CaselessCompare(a.DriveLetter, b.DriveLetter);
  }
  return NaturalCompare(a.Caption, b.Caption);
}

// Everything the comparison of two ordinary entries reads, taken once per row. The name starts as the
// entry's own name; an ordering through keys swaps it for its natural sort key when it is first needed
// (only ties of the other columns need names), so those fields may change during the ordering.
struct TSortKey {
  int64_t Number = 0;
  uint8_t Kind = 4;
  bool Root = false;
  bool InLostAndFound = false;
  bool Deleted = false;
  int32_t Drive = -1;
  int32_t TypeRank = 0;
  mutable uint32_t NameSize : 31 = 0;
  mutable uint32_t NameIsKey : 1 = 0;
  int64_t Cluster = 0;
  int64_t Size = 0;
  double Time = 0;
  mutable const char* NameData = "";
  mutable uint64_t NameHead = 0;  // with a key: its first eight bytes, high first, zeros after a shorter key

  std::string_view Name() const { return {NameData, NameSize}; }
  void SetName(std::string_view name) const {
    NameData = name.data();
    NameSize = static_cast<uint32_t>(std::min<size_t>(name.size(), INT32_MAX));
  }
};

int CompareNames(const TSortKey& a, const TSortKey& b) { return NaturalCompare(a.Name(), b.Name()); }

// The natural sort keys of one ordering and their comparison.
class TNameKeys {
 public:
  void Make(const TSortKey& k) {
    if (k.NameIsKey) return;
    scratch_.clear();
    AppendNaturalKey(scratch_, k.Name());
    const std::string_view key = store_.Store(scratch_);
    k.SetName(key);
    k.NameIsKey = 1;
    k.NameHead = 0;
    for (size_t i = 0; i < 8; ++i)
      k.NameHead = (k.NameHead << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  }

  // Keys that differ in their first eight bytes are decided by them; zeros after a shorter key keep that
  // order, as the shorter key is then a prefix of the other up to where the other has a byte above zero.
  int Compare(const TSortKey& a, const TSortKey& b) {
    Make(a);
    Make(b);
    if (a.NameHead != b.NameHead) return a.NameHead < b.NameHead ? -1 : 1;
    return CompareBytes(a.Name(), b.Name(), 8);
  }

 private:
  TKeyStore store_;
  std::string scratch_;
};

class TKeyMaker {
 public:
  explicit TKeyMaker(const TFileSortState& state) : state_(state) {}

  TSortKey Make(int64_t number) {
    TSortKey k;
    k.Number = number;
    if (number < 0 || number > INT32_MAX || Files.IsWrongNumber(static_cast<int>(number))) return k;
    const TFile& file = Files.List[static_cast<size_t>(number)];
    const TFileInfo& f = file.FileInfo;
    k.Kind = KindOf(f);
    k.Root = TFiles::IsRootDir(f);
    k.Drive = f.aDriveNumber;
    k.InLostAndFound = file.ParentCluster == fcLostAndFound;
    k.Deleted = state_.AllFilesDeleted || f.blnDeleted;
    k.Cluster = f.FirstCluster;
    k.Size = f.aSize;
    k.Time = SaneTime(state_.SortIndex == 5 ? f.TimeStamp.dtCreated : f.TimeStamp.dtModified);
    k.SetName(NameOf(f));
    if (state_.SortIndex == 1) k.TypeRank = TypeRankOf(f);
    return k;
  }

  // The rank of the entry's type text in order of first sight (see Finish).
  int32_t TypeRankOf(const TFileInfo& f) {
    if (!f.blnFolder) return FileTypeRank(NameOf(f));
    if (folderRank_ < 0) folderRank_ = RankOf(FolderTypeText());
    return folderRank_;
  }

  // Ranks are given in order of first sight; Finish renumbers them in caseless text order.
  void Finish() {
    std::vector<std::pair<const std::string*, int32_t>> texts;
    texts.reserve(ranks_.size());
    for (auto& [text, rank] : ranks_) texts.emplace_back(&text, rank);
    std::stable_sort(texts.begin(), texts.end(),
                     [](const auto& x, const auto& y) { return CaselessCompare(*x.first, *y.first) < 0; });
    finalRank_.assign(texts.size(), 0);
    int32_t r = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i > 0 && CaselessCompare(*texts[i - 1].first, *texts[i].first) != 0) ++r;
      finalRank_[static_cast<size_t>(texts[i].second)] = r;
    }
  }
  int32_t FinalRank(int32_t firstSight) const {
    return firstSight >= 0 && static_cast<size_t>(firstSight) < finalRank_.size() ? finalRank_[firstSight] : 0;
  }

 private:
  int32_t RankOf(const std::string& text) {
    auto [it, added] = ranks_.try_emplace(text, static_cast<int32_t>(ranks_.size()));
    return it->second;
  }
  // A file's type is looked up by the part of its name from the last dot on, so each such part is looked
  // up once per ordering.
  int32_t FileTypeRank(std::string_view name) {
    const size_t dot = name.rfind('.');
    std::string ext(dot == std::string_view::npos ? std::string_view() : name.substr(dot));
    auto it = extRanks_.find(ext);
    if (it == extRanks_.end())
      it = extRanks_.emplace(std::move(ext), RankOf(Files.GetType(std::string(name)))).first;
    return it->second;
  }
  TFileSortState state_;
  int32_t folderRank_ = -1;
  std::unordered_map<std::string, int32_t> ranks_;
  std::unordered_map<std::string, int32_t> extRanks_;
  std::vector<int32_t> finalRank_;
};

// The comparison of two keys before the direction is applied; `names` compares their Name.
template <typename NameCompare>
int CompareKeys(const TSortKey& a, const TSortKey& b, const TFileSortState& state, int statusOrder,
                NameCompare names) {
  if (a.Kind == 4 || b.Kind == 4) return a.Kind == b.Kind ? 0 : (a.Kind == 4 ? 1 : -1);
  if (a.Root && b.Root) return CompareDriveRows(a.Drive, b.Drive, state.SortIndex);
  if (a.Kind != b.Kind) return a.Kind < b.Kind ? -1 : 1;
  // Entries of a lost-and-found folder stand in the order of their first clusters. In a listing that mixes
  // them with other entries they follow those of the same kind, so the order stays one consistent order.
  if (a.InLostAndFound != b.InLostAndFound) return a.InLostAndFound ? 1 : -1;
  if (a.InLostAndFound && a.Cluster != b.Cluster) return a.Cluster < b.Cluster ? -1 : 1;
  int r = 0;
  switch (state.SortIndex) {
    case 0: return names(a, b);
    case 1: return CompareNumbers(a.TypeRank, b.TypeRank);
    case 2: r = CompareNumbers(a.Size, b.Size); break;
    case 3: r = a.Deleted == b.Deleted ? 0 : (a.Deleted ? -statusOrder : statusOrder); break;
    case 4:
    case 5: r = CompareTimes(a.Time, b.Time); break;
    default: return 0;
  }
  return r != 0 ? r : names(a, b);
}

int Direction(const TFileSortState& state) { return state.SortRevers < 0 ? -1 : 1; }

// Scratch memory of one ordering, not zero-filled. Large blocks ask for huge pages: the keys of a million
// rows otherwise cost some twenty thousand first-touch page faults, which take longer than the sort.
class TScratch {
 public:
  TScratch() = default;
  explicit TScratch(size_t bytes) {
    if (bytes == 0) return;
    constexpr size_t kHugePage = size_t{2} << 20;
    if (bytes >= 2 * kHugePage) {
      const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
      void* p = nullptr;
      if (posix_memalign(&p, kHugePage, rounded) != 0) throw std::bad_alloc();
      data_.reset(static_cast<char*>(p));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
      madvise(p, rounded, MADV_HUGEPAGE);  // only advice: without it the memory is merely slower to touch
#endif
    } else {
      data_.reset(static_cast<char*>(std::malloc(bytes)));
      if (!data_) throw std::bad_alloc();
    }
    size_ = bytes;
  }
  char* Data() const { return data_.get(); }
  size_t Size() const { return size_; }
  template <typename T>
  T* As() const {
    return reinterpret_cast<T*>(data_.get());
  }

 private:
  struct TFree {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, TFree> data_;
  size_t size_ = 0;
};

// The keys of a whole ordering in one buffer, sized for the usual names at once and doubled when unusual
// ones need more, addressed by offset so growing moves nothing that is already referred to.
class TKeyBuffer {
 public:
  explicit TKeyBuffer(size_t bytes) : memory_(bytes) {}
  // Room for at most `bytes` more at the end; Commit says how many were written.
  char* Room(size_t bytes) {
    if (bytes > memory_.Size() - size_) Grow(std::max(size_ + bytes, memory_.Size() * 2));
    return memory_.Data() + size_;
  }
  void Commit(size_t bytes) { size_ += bytes; }
  size_t Size() const { return size_; }
  const char* Data() const { return memory_.Data(); }

 private:
  void Grow(size_t capacity) {
    TScratch bigger(capacity);
    if (size_ > 0) std::memcpy(bigger.Data(), memory_.Data(), size_);
    memory_ = std::move(bigger);
  }
  TScratch memory_;
  size_t size_ = 0;
};

// Writes a key into memory reserved for it beforehand.
struct TKeyWriter {
  char* At;
  void push_back(char c) { *At++ = c; }
  void append(const char* s, size_t n) {
    std::memcpy(At, s, n);
    At += n;
  }
  void Byte(uint32_t b) { *At++ = static_cast<char>(static_cast<unsigned char>(b)); }
  void HighFirst(uint64_t v, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) Byte(static_cast<uint32_t>(v >> shift) & 0xFF);
  }
};

// One row of an ordering through row keys: where its key lies, sixteen of its bytes high first (at first
// the key's first sixteen, later those the sort has reached; zeros after the key's end) and the row's
// place before the ordering.
struct TRowKey {
  uint64_t Head0 = 0;
  uint64_t Head1 = 0;
  uint64_t Offset = 0;
  uint32_t Size = 0;
  uint32_t Index = 0;
};

// The first byte of a wrong number's key; those rows stay last in either direction.
constexpr uint32_t kWrongRow = 0xFF;

// The most bytes a row key takes: a kind byte, a cluster, the widest column value (nine bytes), and a name
// key, which writes at most three bytes per byte of the name (a lone byte becomes a three-byte character;
// a run of n digits takes n + 2 bytes, or n + 10 from 255 digits on).
size_t RowKeyBound(size_t nameSize) { return 1 + 8 + 9 + 3 * nameSize; }

// A signed number whose encoding orders as the number does: negative ones as a zero byte and eight bytes
// with the sign flipped, others as 1 + their count of significant bytes and those bytes, so small sizes
// take few bytes and leave the rest of the sixteen head bytes to the name.
void WriteNumber(TKeyWriter& out, int64_t v) {
  if (v < 0) {
    out.Byte(0);
    out.HighFirst(static_cast<uint64_t>(v) ^ (uint64_t{1} << 63), 8);
    return;
  }
  const auto u = static_cast<uint64_t>(v);
  const int bytes = u == 0 ? 0 : (64 - std::countl_zero(u) + 7) / 8;
  out.Byte(static_cast<uint32_t>(1 + bytes));
  if (bytes > 0) out.HighFirst(u, bytes);
}

// A time as eight bytes ordered as the value: the sign bit flipped for positive values, every bit for
// negative ones. Minus zero counts as zero, as the comparison sees them equal.
void WriteTime(TKeyWriter& out, double t) {
  if (t == 0) t = 0;
  const auto bits = std::bit_cast<uint64_t>(t);
  out.HighFirst(bits >> 63 ? ~bits : bits ^ (uint64_t{1} << 63), 8);
}

// The record of a file number, or null for a wrong number.
const TFile* RecordOf(int64_t n) {
  if (n < 0 || n > INT32_MAX || Files.IsWrongNumber(static_cast<int>(n))) return nullptr;
  return &Files.List[static_cast<size_t>(n)];
}

// Loads the sixteen bytes of a row key from `depth` on into its head, zeros after the key's end.
void LoadHead(TRowKey& k, const char* base, size_t depth) {
  char head[16] = {};
  std::memcpy(head, base + k.Offset + depth, std::min<size_t>(k.Size - depth, sizeof head));
  k.Head0 = HighFirst(head);
  k.Head1 = HighFirst(head + 8);
}

// Sorts row keys by their bytes (a prefix first, reversed when descending), equal keys by their places.
// Comparing whole keys in the sort would read the key buffer at random once the heads agree, which
// they often do (names that start alike, many rows of one time). Instead each pass sorts by the heads
// alone, and only the runs that still agree, and go on past their heads, load their next sixteen bytes,
// in one sweep over the run, and are sorted again.
void SortRowKeys(TRowKey* first, TRowKey* last, const char* base, bool descending) {
  struct TRun {
    TRowKey* First;
    TRowKey* Last;
    size_t Depth;
  };
  std::vector<TRun> runs{{first, last, 0}};
  while (!runs.empty()) {
    const TRun run = runs.back();
    runs.pop_back();
    const size_t depth = run.Depth;
    // How much of a key is left from here: 17 stands for "goes on past these sixteen bytes".
    const auto rest = [depth](const TRowKey& k) { return std::min<size_t>(k.Size - depth, 17); };
    std::sort(run.First, run.Last, [descending, &rest](const TRowKey& x, const TRowKey& y) {
      if (x.Head0 != y.Head0) return (x.Head0 < y.Head0) != descending;
      if (x.Head1 != y.Head1) return (x.Head1 < y.Head1) != descending;
      const size_t rx = rest(x), ry = rest(y);
      if (rx != ry) return (rx < ry) != descending;
      return x.Index < y.Index;
    });
    for (TRowKey* a = run.First; a != run.Last;) {
      TRowKey* b = a + 1;
      if (rest(*a) == 17)
        while (b != run.Last && b->Head0 == a->Head0 && b->Head1 == a->Head1 && rest(*b) == 17) ++b;
      if (b - a > 1) {
        constexpr ptrdiff_t kAhead = 8;
        for (TRowKey* k = a; k != b; ++k) {
          if (b - k > kAhead) __builtin_prefetch(base + k[kAhead].Offset + depth + 16);
          LoadHead(*k, base, depth + 16);
        }
        runs.push_back({a, b, depth + 16});
      }
      a = b;
    }
  }
}

// The rows' places (low 32 bits) in the order of their file numbers (high bits; wrong numbers last), by
// three passes of a radix sort.
TScratch PlacesByNumber(const std::vector<int64_t>& rows) {
  const size_t count = rows.size();
  TScratch sorted(count * sizeof(uint64_t)), spare(count * sizeof(uint64_t));
  uint64_t* x = sorted.As<uint64_t>();
  uint64_t* y = spare.As<uint64_t>();
  for (size_t i = 0; i < count; ++i) {
    const uint64_t number = RecordOf(rows[i]) ? static_cast<uint64_t>(rows[i]) : uint64_t{1} << 31;
    x[i] = number << 32 | i;
  }
  constexpr int kBits = 11;
  for (int shift = 32; shift < 64; shift += kBits) {
    std::vector<size_t> start((size_t{1} << kBits) + 1, 0);
    for (size_t i = 0; i < count; ++i) ++start[((x[i] >> shift) & ((1u << kBits) - 1)) + 1];
    for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    for (size_t i = 0; i < count; ++i) y[start[(x[i] >> shift) & ((1u << kBits) - 1)]++] = x[i];
    std::swap(x, y);
    std::swap(sorted, spare);
  }
  return sorted;
}

// Orders ordinary entries by one byte string per row holding everything CompareKeys looks at, in its
// order: the kind and lost-and-found place, the first cluster in a lost-and-found folder, the sort
// column's value, then the name's natural key where the name breaks ties. Rows then compare by their
// bytes and, when equal, by their place before the ordering, which is the stable order. Drive rows
// compare by the drives' own properties, so a listing with two of them returns false and is left as it was.
bool OrderByRowKeys(std::vector<int64_t>& rows, const TFileSortState& state) {
  if (rows.size() > UINT32_MAX) return false;
  const int column = state.SortIndex;
  const bool nameTieBreak = column == 0 || (column >= 2 && column <= 5);
  // Rows that were ordered before lie scattered over the file list: they are visited in the order of their
  // numbers, so records and names are read front to back, and fetched ahead of use, the records further
  // ahead since the names' places are read from them. The visiting order carries the numbers themselves:
  // reading them from the rows would be a cache miss per row, as the rows are in the previous order.
  const TScratch visitMemory = PlacesByNumber(rows);
  const uint64_t* const visit = visitMemory.As<uint64_t>();
  const auto placeAt = [visit](size_t j) { return static_cast<size_t>(visit[j] & 0xFFFFFFFFu); };
  // Wrong numbers were visited as 2^31, which RecordOf rejects as well.
  const auto numberAt = [visit](size_t j) { return static_cast<int64_t>(visit[j] >> 32); };
  const auto prefetch = [&rows, &numberAt](size_t j) {
    constexpr size_t kRecordsAhead = 16, kNamesAhead = 8;
    if (const TFile* f = RecordOf(j + kRecordsAhead < rows.size() ? numberAt(j + kRecordsAhead) : -1)) {
      const auto* p = reinterpret_cast<const char*>(f);
      for (size_t line = 0; line < sizeof(TFile); line += 64) __builtin_prefetch(p + line);
    }
    if (const TFile* f = RecordOf(j + kNamesAhead < rows.size() ? numberAt(j + kNamesAhead) : -1))
      __builtin_prefetch(f->FileInfo.strName.data());
  };
  TKeyMaker types(state);
  std::vector<int32_t> typeRanks;
  if (column == 1) {
    // Type ranks are known only once every type text was seen.
    typeRanks.resize(rows.size());
    for (size_t j = 0; j < rows.size(); ++j) {
      prefetch(j);
      if (const TFile* f = RecordOf(numberAt(j))) typeRanks[j] = types.TypeRankOf(f->FileInfo);
    }
    types.Finish();
  }
  // The buffer's first size comes from the names of a few rows spread over the listing.
  size_t sampled = 0, sampleBytes = 0;
  for (size_t i = 0; nameTieBreak && i < rows.size(); i += std::max<size_t>(1, rows.size() / 256))
    if (const TFile* f = RecordOf(rows[i])) {
      ++sampled;
      sampleBytes += f->FileInfo.strName.size();
    }
  const size_t nameGuess = sampled == 0 ? 0 : sampleBytes / sampled + 8;
  size_t roots = 0;

  int statusDeleted = 0, statusKept = 0;
  if (column == 3) {
    const int order = StatusOrder();
    statusDeleted = order > 0 ? 0 : order < 0 ? 1 : 0;
    statusKept = order > 0 ? 1 : 0;
  }
  TKeyBuffer buffer(rows.size() * (12 + nameGuess + nameGuess / 4) + 1024);
  const TScratch keyMemory(rows.size() * sizeof(TRowKey));
  TRowKey* const keys = keyMemory.As<TRowKey>();
  // The keys stand in visiting order; the ordering does not depend on where they start.
  for (size_t j = 0; j < rows.size(); ++j) {
    prefetch(j);
    const size_t i = placeAt(j);
    const TFile* file = RecordOf(numberAt(j));
    const bool wrong = file == nullptr;
    if (!wrong && TFiles::IsRootDir(file->FileInfo) && ++roots > 1) return false;
    const size_t bound = wrong ? 1 : RowKeyBound(nameTieBreak ? file->FileInfo.strName.size() : 0);
    TKeyWriter out{buffer.Room(bound)};
    const char* start = out.At;
    if (wrong) {
      out.Byte(kWrongRow);
    } else {
      const TFileInfo& f = file->FileInfo;
      const bool lost = file->ParentCluster == fcLostAndFound;
      out.Byte(static_cast<uint32_t>(KindOf(f)) << 1 | (lost ? 1u : 0u));
      if (lost) out.HighFirst(static_cast<uint64_t>(f.FirstCluster) ^ (uint64_t{1} << 63), 8);
      switch (column) {
        case 1: out.HighFirst(static_cast<uint32_t>(types.FinalRank(typeRanks[j])), 4); break;
        case 2: WriteNumber(out, f.aSize); break;
        case 3: out.Byte(state.AllFilesDeleted || f.blnDeleted ? statusDeleted : statusKept); break;
        case 4: WriteTime(out, SaneTime(f.TimeStamp.dtModified)); break;
        case 5: WriteTime(out, SaneTime(f.TimeStamp.dtCreated)); break;
        default: break;
      }
      if (nameTieBreak) AppendNaturalKey(out, NameOf(f));
    }
    const size_t size = static_cast<size_t>(out.At - start);
    TRowKey& k = *new (keys + j) TRowKey;
    k.Offset = buffer.Size();
    k.Size = static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));
    k.Index = static_cast<uint32_t>(i);
    LoadHead(k, buffer.Data(), 0);
    buffer.Commit(size);
  }

  // Wrong numbers were visited last, in their places' order, and stay last in either direction.
  size_t ordinary = rows.size();
  while (ordinary > 0 && keys[ordinary - 1].Head0 >> 56 == kWrongRow) --ordinary;
  SortRowKeys(keys, keys + ordinary, buffer.Data(), Direction(state) < 0);
  const TScratch beforeMemory(rows.size() * sizeof(int64_t));
  int64_t* const before = beforeMemory.As<int64_t>();
  std::copy(rows.begin(), rows.end(), before);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = before[keys[i].Index];
  return true;
}

}  // namespace

int NaturalCompare(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      const size_t la = ei - si, lb = ej - sj;
      if (la != lb) return la < lb ? -1 : 1;
      for (size_t k = 0; k < la; ++k)
        if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k] ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    const char32_t ca = Fold(NextCodePoint(a, i));
    const char32_t cb = Fold(NextCodePoint(b, j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  const bool endA = i >= a.size(), endB = j >= b.size();
  return endA == endB ? 0 : (endA ? -1 : 1);
}

std::string NaturalSortKey(std::string_view name) {
  std::string key;
  AppendNaturalKey(key, name);
  return key;
}

int CaselessCompare(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t ca = Fold(NextCodePoint(a, i));
    const char32_t cb = Fold(NextCodePoint(b, j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  const bool endA = i >= a.size(), endB = j >= b.size();
  return endA == endB ? 0 : (endA ? -1 : 1);
}

int CompareFiles(int64_t a, int64_t b, const TFileSortState& state) {
  try {
    TKeyMaker keys(state);
    TSortKey ka = keys.Make(a), kb = keys.Make(b);
    if (state.SortIndex == 1) {
      keys.Finish();
      ka.TypeRank = keys.FinalRank(ka.TypeRank);
      kb.TypeRank = keys.FinalRank(kb.TypeRank);
    }
    const int r = Sign(CompareKeys(ka, kb, state, StatusOrder(), CompareNames));
    // Wrong numbers stay last whatever the direction.
    if (ka.Kind == 4 || kb.Kind == 4) return r;
    return r * Direction(state);
  } catch (...) {
    return 0;
  }
}

void OrderFilesByComparison(std::vector<int64_t>& rows, const TFileSortState& state) {
  try {
    std::stable_sort(rows.begin(), rows.end(), [&](int64_t a, int64_t b) { return CompareFiles(a, b, state) < 0; });
  } catch (...) {
  }
}

void OrderFilesByKeys(std::vector<int64_t>& rows, const TFileSortState& state) {
  try {
    if (OrderByRowKeys(rows, state)) return;
    TKeyMaker maker(state);
    std::vector<TSortKey> keys;
    keys.reserve(rows.size());
    for (int64_t n : rows) keys.push_back(maker.Make(n));
    maker.Finish();
    for (TSortKey& k : keys) k.TypeRank = maker.FinalRank(k.TypeRank);
    // Names are compared through their natural sort keys instead of being folded and parsed again in
    // every comparison. Sorting by name needs them all, made here in row order; the type column needs none.
    TNameKeys names;
    if (state.SortIndex == 0)
      for (const TSortKey& k : keys) names.Make(k);
    const auto compareNames = [&](const TSortKey& a, const TSortKey& b) { return names.Compare(a, b); };
    const int statusOrder = StatusOrder();
    const int direction = Direction(state);
    std::stable_sort(keys.begin(), keys.end(), [&](const TSortKey& x, const TSortKey& y) {
      const int r = Sign(CompareKeys(x, y, state, statusOrder, compareNames));
      return (x.Kind == 4 || y.Kind == 4 ? r : r * direction) < 0;
    });
    for (size_t i = 0; i < keys.size(); ++i) rows[i] = keys[i].Number;
  } catch (...) {
  }
}

void OrderFiles(std::vector<int64_t>& rows, const TFileSortState& state) {
  if (rows.size() <= kLargeListThreshold) OrderFilesByComparison(rows, state);
  else OrderFilesByKeys(rows, state);
}

int NextViewStyle(int style, TViewCategory category) {
  const bool drives = category == TViewCategory::vcDrives;
  switch (style) {
    case 0: return 2;
    case 2: return drives ? 1 : 3;
    case 3: return 1;
    case 1: return 4;
    case 4: return drives ? 0 : 5;
    case 5: return 0;
    default: return style;
  }
}
