#include "ui/main/frames/file_list_order.h"

#include <QChar>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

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
void AppendFolded(std::string& out, char32_t c) {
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

void AppendNaturalKey(std::string& out, std::string_view s) {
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
      out.append(s.substr(i, count));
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
    k.SetName(f.strName);
    if (state_.SortIndex == 1) k.TypeRank = f.blnFolder ? RankOf(FolderTypeText()) : FileTypeRank(f.strName);
    return k;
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
  int32_t FileTypeRank(const std::string& name) {
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    auto it = extRanks_.find(ext);
    if (it == extRanks_.end()) it = extRanks_.emplace(std::move(ext), RankOf(Files.GetType(name))).first;
    return it->second;
  }
  TFileSortState state_;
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
