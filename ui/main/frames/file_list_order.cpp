#include "ui/main/frames/file_list_order.h"

#include <QChar>
#include <algorithm>
#include <cmath>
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

int Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
int CompareNumbers(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
int CompareTimes(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }
double SaneTime(double t) { return std::isnan(t) ? 0.0 : t; }

std::string StatusText(bool deleted) { return EngineText("e_Files", deleted ? 1 : 0); }
std::string FolderTypeText() { return EngineText("e_General", 6); }

// What the status column compares: whether the entry counts as deleted, ordered by the two status texts.
int StatusOrder() { return Sign(CaselessCompare(StatusText(false), StatusText(true))); }

// The shown type text of an entry.
std::string TypeText(const TFileInfo& f) { return f.blnFolder ? FolderTypeText() : Files.GetType(f.strName); }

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

// Everything the comparison of two ordinary entries reads, taken once per row.
struct TSortKey {
  int64_t Number = 0;
  uint8_t Kind = 4;
  bool Root = false;
  bool InLostAndFound = false;
  bool Deleted = false;
  int32_t Drive = -1;
  int32_t TypeRank = 0;
  int64_t Cluster = 0;
  int64_t Size = 0;
  double Time = 0;
  const std::string* Name = nullptr;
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
    k.Name = &f.strName;
    if (state_.SortIndex == 1) k.TypeRank = RankOf(TypeText(f));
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
  TFileSortState state_;
  std::unordered_map<std::string, int32_t> ranks_;
  std::vector<int32_t> finalRank_;
};

// The comparison of two keys before the direction is applied.
int CompareKeys(const TSortKey& a, const TSortKey& b, const TFileSortState& state, int statusOrder) {
  if (a.Kind == 4 || b.Kind == 4) return a.Kind == b.Kind ? 0 : (a.Kind == 4 ? 1 : -1);
  if (a.Root && b.Root) return CompareDriveRows(a.Drive, b.Drive, state.SortIndex);
  if (a.Kind != b.Kind) return a.Kind < b.Kind ? -1 : 1;
  // Entries of a lost-and-found folder stand in the order of their first clusters. In a listing that mixes
  // them with other entries they follow those of the same kind, so the order stays one consistent order.
  if (a.InLostAndFound != b.InLostAndFound) return a.InLostAndFound ? 1 : -1;
  if (a.InLostAndFound && a.Cluster != b.Cluster) return a.Cluster < b.Cluster ? -1 : 1;
  int r = 0;
  switch (state.SortIndex) {
    case 0: return NaturalCompare(*a.Name, *b.Name);
    case 1: return CompareNumbers(a.TypeRank, b.TypeRank);
    case 2: r = CompareNumbers(a.Size, b.Size); break;
    case 3: r = a.Deleted == b.Deleted ? 0 : (a.Deleted ? -statusOrder : statusOrder); break;
    case 4:
    case 5: r = CompareTimes(a.Time, b.Time); break;
    default: return 0;
  }
  return r != 0 ? r : NaturalCompare(*a.Name, *b.Name);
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
    const int r = Sign(CompareKeys(ka, kb, state, StatusOrder()));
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
    const int statusOrder = StatusOrder();
    const int direction = Direction(state);
    std::stable_sort(keys.begin(), keys.end(), [&](const TSortKey& x, const TSortKey& y) {
      const int r = Sign(CompareKeys(x, y, state, statusOrder));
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
