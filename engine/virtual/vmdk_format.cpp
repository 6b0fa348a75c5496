/*
 * Parses the pieces of VMware disks: the text descriptor and its extent lines, .vmsd snapshot
 * lists, and three binary sparse headers (hosted, server and seSparse). For each sparse kind, a
 * Decode function reads the raw header fields at fixed offsets. An IsUsable function checks them
 * against size limits and, when known, the file length. A Build function walks the grain directory
 * and its tables through the caller's ReadFn and turns each grain into a TVMGrain run with AddRun,
 * so neighbouring holes or contiguous data merge. Runs cover the logical sectors from 0 upward
 * without gaps, and whatever a walk cannot reach is filled as kVMNotInFile. ResolveFile keeps
 * extent file names inside the descriptor's folder or the given root.
 */
#include "engine/virtual/vmdk_format.h"

#include <iconv.h>
#include <strings.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <unordered_set>

#include "foundation/text.h"

namespace vmdk {

namespace {

// Sector size in bytes; every sector offset and count in the headers is multiplied by it.
constexpr int64_t kSector = 512;
// Directories and tables are read in pieces of this many bytes.
constexpr int64_t kPiece = 0x20000;
// More grains than this (2^31, 64 TiB at 32 KiB grains) is a damaged or hostile header.
constexpr uint64_t kMaxGrains = uint64_t{1} << 31;
// seSparse grain tables are 64 sectors in every disk ESX writes (qemu opens no other); more is damage.
constexpr uint64_t kMaxSeSparseGtSectors = 64;

// Little-endian read of `width` bytes (at most 8) at `at`. Null or out-of-range input gives 0
// instead of reading past the buffer, so a short table reads as zero entries. E.g. bytes 34 12
// with width 2 give 0x1234.
uint64_t Le(const uint8_t* data, size_t size, size_t at, size_t width) {
  uint64_t v = 0;
  if (data == nullptr || at + width > size) return 0;
  for (size_t i = 0; i < width; ++i) v |= uint64_t{data[at + i]} << (8 * i);
  return v;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool ParseUnsigned(const std::string& text, int64_t& value) {
  // At most 18 digits keeps v below 10^18, under INT64_MAX, so the loop cannot overflow; signs and
  // blanks are rejected.
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// An identifier of only zeros and dashes stands for none.
std::string Identifier(const std::string& value) {
  return value.find_first_not_of("0-") == std::string::npos ? std::string() : value;
}

// Splits on runs of whitespace and drops empty words. Quotes get no special handling, so
// ParseDescriptor cuts the quoted file name out before calling this.
std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Converts `bytes` from `charset` to UTF-8 with iconv; empty when the charset is unknown. Undecodable bytes
// are skipped.
std::string Convert(const char* charset, const std::vector<uint8_t>& bytes, size_t skip) {
  // A skip at or past the end, e.g. a file holding only a byte-order mark, returns at once without
  // opening iconv.
  if (skip >= bytes.size()) return std::string();
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string out;
  std::vector<char> in(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end());
  char* src = in.data();
  size_t left = in.size();
  char buffer[4096];
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof(buffer);
    const size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (rc == static_cast<size_t>(-1)) {
      // E2BIG only means the 4 KiB buffer filled; its contents were already appended, so the loop
      // goes on with a fresh buffer.
      if (errno == E2BIG) continue;
      // An invalid or cut-off sequence: that byte is dropped and decoding goes on.
      ++src;
      --left;
      // Resets the converter's shift state after the dropped byte, so a stateful charset such as
      // UTF-7 starts cleanly again.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Component-wise prefix test on already normalised paths. It is true only when every component of
// `folder` matches and `file` has at least one more, so a folder is never within itself and an
// empty folder contains nothing.
bool Within(const std::filesystem::path& file, const std::filesystem::path& folder) {
  if (folder.empty()) return false;
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty()) continue;  // a trailing separator
    if (f == file.end() || *f != *d) return false;
  }
  return f != file.end();
}

// Returns an empty path on any error (missing target, symlink loop, no permission), and callers
// treat that as a refusal.
std::filesystem::path Canonical(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path c = std::filesystem::canonical(p, ec);
  return ec ? std::filesystem::path() : c;
}

}  // namespace

// ---- Descriptor ----

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(Trim(line));
      line.clear();
      // "\r\n" counts as one break, so Windows text yields no extra empty lines; a lone '\r' also
      // ends a line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // Empty lines between breaks are kept as empty strings, but an unterminated empty last line is
  // not added.
  if (!line.empty()) lines.push_back(Trim(line));
  return lines;
}

// The key is trimmed and lower-cased. A value starting with a quote keeps only what lies between
// that quote and the last quote: `"monolithicSparse"` gives monolithicSparse, and a lone opening
// quote just loses that character.
bool SplitKeyValue(const std::string& line, std::string& key, std::string& value) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = Lower(Trim(line.substr(0, eq)));
  value = Trim(line.substr(eq + 1));
  if (!value.empty() && value[0] == '"') {
    const size_t last = value.rfind('"');
    value = last > 0 ? value.substr(1, last - 1) : value.substr(1);
  }
  return true;
}

bool NamesDevice(const std::string& name) {
  // Device prefixes are tested after trimming and lower-casing, so "\\.\PhysicalDrive0", "//./x"
  // and "/dev/sda" all count.
  const std::string n = Lower(Trim(name));
  return n.rfind("\\\\.\\", 0) == 0 || n.rfind("\\\\?\\", 0) == 0 || n.rfind("//./", 0) == 0 ||
         n.rfind("//?/", 0) == 0 || n.rfind("/dev/", 0) == 0 || n.find("physicaldrive") != std::string::npos;
}

// The extent section is the non-comment lines after a comment containing "extent description", up
// to the next comment. Outside it only four keys are read and the rest ignored. Each usable extent
// line becomes an Extent, and Size adds up the bytes of the extents whose sector count is within
// kMaxCapacity.
Descriptor ParseDescriptor(const std::vector<std::string>& lines) {
  Descriptor d;
  bool inSection = false;
  for (const std::string& raw : lines) {
    const std::string line = Trim(raw);
    if (!line.empty() && line[0] == '#') {
      if (inSection) inSection = false;
      else if (Lower(line).find("extent description") != std::string::npos) inSection = true;
      continue;
    }
    if (line.empty()) continue;
    if (!inSection) {
      std::string key, value;
      if (!SplitKeyValue(line, key, value) || key.empty() || value.empty()) continue;
      if (key == "ddb.uuid.image") d.UUID = Identifier(value);
      else if (key == "ddb.uuid.parent") d.ParentUUID = Identifier(value);
      else if (key == "parentfilenamehint") d.ParentHint = value;
      else if (key == "createtype") d.CreateType = value;
      continue;
    }
    // A device path anywhere on the line marks the whole descriptor, even when the line's extent
    // is dropped below.
    if (line.find("\\\\.\\") != std::string::npos || Lower(line).find("physicaldrive") != std::string::npos)
      d.NamesDevice = true;
    Extent e;
    const size_t q1 = line.find('"');
    std::vector<std::string> words;
    if (q1 == std::string::npos) {
      words = SplitBlanks(line);
      // Only a ZERO extent has no file; any other line without a file name maps nothing.
      if (words.size() < 3 || Upper(words[2]) != "ZERO") continue;
    } else {
      const size_t q2 = line.find('"', q1 + 1);
      if (q2 == std::string::npos) continue;
      // The file name is the text between the first two quotes. In `RW 2048 SPARSE
      // "disk-s001.vmdk" 0`, the words before the quote are RW, 2048 and SPARSE, and the first
      // word after it, 0, becomes Offset.
      e.FileName = Trim(line.substr(q1 + 1, q2 - q1 - 1));
      if (e.FileName.empty()) continue;
      words = SplitBlanks(line.substr(0, q1));
      int64_t offset = 0;
      const std::vector<std::string> tail = SplitBlanks(line.substr(q2 + 1));
      if (!tail.empty() && ParseUnsigned(tail[0], offset)) e.Offset = offset;
      if (NamesDevice(e.FileName)) d.NamesDevice = true;
    }
    if (!words.empty()) e.Access = words[0];
    // A non-numeric sector count leaves Sectors at 0; the extent is still listed but adds nothing
    // to Size.
    if (words.size() > 1 && !ParseUnsigned(words[1], e.Sectors)) e.Sectors = 0;
    if (words.size() > 2) e.Kind = Upper(words[2]);
    // The kMaxCapacity bound keeps the multiplication by 512 from overflowing.
    if (e.Sectors > 0 && static_cast<uint64_t>(e.Sectors) <= kMaxCapacity) d.Size += static_cast<uint64_t>(e.Sectors) * kSector;
    d.Extents.push_back(std::move(e));
  }
  return d;
}

// Gives the path to open for an extent name, or "" when refused. Device names, embedded NULs, and
// names that normalise to a place outside both the descriptor's folder and `root` are refused. An
// existing entry must be a regular file whose real path, with symlinks followed, is also inside. A
// missing file passes with its joined path.
std::string ResolveFile(const std::string& descriptorPath, const std::string& name, const std::string& root) {
  namespace fs = std::filesystem;
  try {
    if (name.empty() || NamesDevice(name) || name.find('\0') != std::string::npos) return std::string();
    std::string n = name;
    // Windows separators become "/" so "..\x.vmdk" normalises like "../x.vmdk" and is caught by
    // the Within test.
    std::replace(n.begin(), n.end(), '\\', '/');
    const fs::path folder = fs::path(descriptorPath).parent_path();
    const fs::path joined = (fs::path(n).is_absolute() ? fs::path(n) : folder / n).lexically_normal();
    // Lexically first: a name that climbs out is refused whether or not its target exists.
    const fs::path lexFolder = folder.lexically_normal();
    const fs::path lexRoot = root.empty() ? fs::path() : fs::path(root).lexically_normal();
    if (!Within(joined, lexFolder) && !Within(joined, lexRoot)) return std::string();
    struct stat st {};
    if (lstat(joined.c_str(), &st) != 0) return joined.string();  // missing: opening it fails later
    // Symlinks are followed to where they really lead; devices, pipes and folders are never opened.
    if (!IsRegularFile(joined.string())) return std::string();
    const fs::path real = Canonical(joined);
    if (real.empty()) return std::string();
    const fs::path realFolder = Canonical(folder.empty() ? fs::path(".") : folder);
    const fs::path realRoot = root.empty() ? fs::path() : Canonical(root);
    // Both sides are canonicalised, so a folder reached through a symlink still contains its own
    // files.
    if (!Within(real, realFolder) && !Within(real, realRoot)) return std::string();
    return joined.string();
  } catch (...) {
    return std::string();
  }
}

// True when file name x is a piece of y: y's stem, a dash, then "flat", "delta", "sesparse", or
// one non-digit followed by digits. Example: x "Disk-s001.vmdk", y "Disk.vmdk". The 5-character
// ".vmdk" is cut from both, giving a "disk-s001" and b "disk", so rest is "s001" and the result is
// true. x's extension length is applied to y as well.
bool IsPartOf(const std::string& x, const std::string& y) {
  const size_t dot = x.rfind('.');
  const size_t ext = dot == std::string::npos ? 0 : x.size() - dot;
  if (x.size() < ext || y.size() < ext) return false;
  const std::string a = Lower(x.substr(0, x.size() - ext)), b = Lower(y.substr(0, y.size() - ext));
  if (a.size() <= b.size() + 1 || a.compare(0, b.size(), b) != 0 || a[b.size()] != '-') return false;
  const std::string rest = a.substr(b.size() + 1);
  if (rest == "flat" || rest == "delta" || rest == "sesparse") return true;
  return rest.size() >= 2 && !std::isdigit(static_cast<unsigned char>(rest[0])) && AllDigits(rest.substr(1));
}

// Removes every name that is a piece of another name in the list, leaving the disks that open the
// chains. Walking backwards means erasing index i never shifts an index still to be visited.
void DeleteSubFiles(std::vector<std::string>& files) {
  if (files.size() < 2) return;
  auto name = [](const std::string& p) {
    std::string s = p;
    std::replace(s.begin(), s.end(), '\\', '/');
    return std::filesystem::path(s).filename().string();
  };
  for (size_t i = files.size(); i-- > 0;) {
    const std::string x = name(files[i]);
    for (size_t j = 0; j < files.size(); ++j) {
      if (j != i && IsPartOf(x, name(files[j]))) {
        files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
}

// ---- .vmsd ----

std::string DecodeVmsdText(const std::vector<uint8_t>& bytes) {
  // A byte-order mark picks the charset and is skipped: UTF-8 first, then UTF-16LE, then UTF-16BE.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return Convert("UTF-8", bytes, 3);
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return Convert("UTF-16LE", bytes, 2);
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return Convert("UTF-16BE", bytes, 2);
  // Without a mark, only a first line of the form .encoding = "utf-8" or "utf-7" selects iconv,
  // and the whole buffer, that line included, is converted; anything else is read as ANSI.
  size_t end = 0;
  while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
  const std::string first = Lower(Trim(std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end))));
  if (first.rfind(".encoding", 0) == 0) {
    const size_t q1 = first.find('"');
    const size_t q2 = q1 == std::string::npos ? q1 : first.find('"', q1 + 1);
    if (q2 != std::string::npos) {
      const std::string charset = Trim(first.substr(q1 + 1, q2 - q1 - 1));
      if (charset == "utf-8") return Convert("UTF-8", bytes, 0);
      if (charset == "utf-7") return Convert("UTF-7", bytes, 0);
    }
  }
  return BytesToStr(TTextEncoding::teANSI, bytes.data(), bytes.size());
}

// Gathers the keys snapshotN.displayName, snapshotN.description and snapshotN.diskM.fileName into
// one Snapshot per N, in order of first appearance. A later name or description overwrites an
// earlier one, and a disk name repeated under the same N is listed once. Example:
// snapshot0.disk0.fileName = "a-000001.vmdk" gives number 0, sub "disk0.filename", and a disk
// entry.
std::vector<Snapshot> ParseSnapshotList(const std::string& text) {
  std::vector<Snapshot> result;
  std::map<int64_t, size_t> byNumber;  // snapshot number -> index in result
  std::set<std::pair<int64_t, std::string>> disks;  // each disk name once per snapshot
  for (const std::string& line : SplitLines(text)) {
    std::string key, value;
    if (!SplitKeyValue(line, key, value) || key.empty() || value.empty()) continue;
    // Keys with a dot straight after "snapshot", such as "snapshot.lastuid", are global settings
    // and skipped.
    if (key.rfind("snapshot", 0) != 0 || key.rfind("snapshot.", 0) == 0) continue;
    const size_t dot = key.find('.', 8);
    if (dot == std::string::npos) continue;
    int64_t number = 0;
    // The INT32_MAX bound keeps the cast to the Snapshot's int32 number lossless.
    if (!ParseUnsigned(key.substr(8, dot - 8), number) || number > INT32_MAX) continue;
    const std::string sub = key.substr(dot + 1);
    enum { kNone, kName, kDesc, kDisk } what = kNone;
    if (sub == "displayname") what = kName;
    else if (sub == "description") what = kDesc;
    else if (sub.rfind("disk", 0) == 0) {
      const size_t f = sub.find(".filename");
      // 9 is the length of ".filename", so the key must end with it.
      if (f != std::string::npos && f + 9 == sub.size()) what = kDisk;
    }
    if (what == kNone) continue;
    auto found = byNumber.find(number);
    if (found == byNumber.end()) {
      found = byNumber.emplace(number, result.size()).first;
      result.push_back(Snapshot{static_cast<int32_t>(number), {}, {}, {}});
    }
    Snapshot* it = &result[found->second];
    if (what == kName) it->DisplayName = value;
    if (what == kDesc) it->Description = value;
    if (what == kDisk && disks.emplace(number, value).second) it->DiskFileNames.push_back(value);
  }
  return result;
}

// ---- Runs ----

bool AddRun(std::vector<TVMGrain>& grains, int64_t offset, int64_t count) {
  // Appends `count` sectors taken from `offset` after the current end. The new run merges into the
  // last one when both carry the same negative marker (except kVMDeflated, whose grains each need
  // their own compressed offset) or when positive offsets are contiguous. E.g. a last run at
  // offset 100 with 128 sectors plus 128 at offset 228 becomes one run of 256. Returns false only
  // when a new run would pass kMaxRuns; a count of 0 or less adds nothing.
  if (count <= 0) return true;
  if (!grains.empty()) {
    TVMGrain& last = grains.back();
    const bool sameHole = offset < 0 && offset == last.OffsetSector && offset != kVMDeflated;
    const bool follows = offset > 0 && last.OffsetSector > 0 && offset == last.OffsetSector + last.SectorCount;
    if (sameHole || follows) {
      last.SectorCount += count;
      return true;
    }
  }
  if (grains.size() >= kMaxRuns) return false;
  TVMGrain g;
  g.FirstSector = grains.empty() ? 0 : grains.back().FirstSector + grains.back().SectorCount;
  g.OffsetSector = offset;
  g.SectorCount = count;
  grains.push_back(g);
  return true;
}

namespace {

// Compressed grains never merge: each gets its own run with the byte offset of its stored data,
// and FirstSector continues from the previous run's end.
bool AddCompressed(std::vector<TVMGrain>& grains, int64_t byteOffset, int64_t grainSectors, bool marker) {
  if (grains.size() >= kMaxRuns) return false;
  TVMGrain g;
  g.FirstSector = grains.empty() ? 0 : grains.back().FirstSector + grains.back().SectorCount;
  g.OffsetSector = kVMDeflated;
  g.SectorCount = grainSectors;
  g.CompressedOffset = byteOffset;
  // A compressed grain is never longer than twice the grain (qemu's bound too) plus its marker.
  g.CompressedSize = static_cast<int32_t>(2 * grainSectors * kSector + (marker ? 12 : 0));
  g.CompressionType = marker ? kGrainMarkerZlib : kGrainMarkerZlib + 1;
  grains.push_back(g);
  return true;
}

// Reads `count` 32- or 64-bit entries at byte `offset` in pieces, calling `each` per entry; false when a piece
// cannot be read (entries already given stay given).
bool ReadEntries(const ReadFn& read, int64_t offset, uint64_t count, size_t width,
                 const std::function<bool(uint64_t)>& each, const std::function<void()>& pump) {
  std::vector<uint8_t> piece;
  uint64_t done = 0;
  while (done < count) {
    // A piece holds at most kPiece bytes: 32768 entries of 4 bytes or 16384 of 8. When `each`
    // returns false the walk stops early, but still reports success.
    const uint64_t n = std::min<uint64_t>(count - done, static_cast<uint64_t>(kPiece) / width);
    if (!read(offset + static_cast<int64_t>(done * width), static_cast<int64_t>(n * width), piece) ||
        piece.size() < n * width)
      return false;
    for (uint64_t i = 0; i < n; ++i)
      if (!each(Le(piece.data(), piece.size(), static_cast<size_t>(i * width), width))) return true;
    done += n;
    if (pump) pump();
  }
  return true;
}

// Stores a short reason when the caller asked for one and returns false, so checks can end with
// return Refuse(...).
bool Refuse(std::string* why, const char* text) {
  if (why != nullptr) *why = text;
  return false;
}

// Division rounding up, with b == 0 giving 0; e.g. CeilDiv(1000, 128) is 8.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return b == 0 ? 0 : a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

// ---- Hosted sparse ----

bool DecodeHostedHeader(const uint8_t* data, size_t size, HostedHeader& h) {
  // Only the magic and the 512-byte minimum are checked here; IsUsableHosted judges the values.
  h = HostedHeader{};
  if (data == nullptr || size < 512 || std::memcmp(data, "KDMV", 4) != 0) return false;
  h.Version = static_cast<uint32_t>(Le(data, size, 4, 4));
  h.Flags = static_cast<uint32_t>(Le(data, size, 8, 4));
  h.Capacity = Le(data, size, 12, 8);
  h.GrainSize = Le(data, size, 20, 8);
  h.DescriptorOffset = Le(data, size, 28, 8);
  h.DescriptorSize = Le(data, size, 36, 8);
  h.GtEntries = static_cast<uint32_t>(Le(data, size, 44, 4));
  h.GdOffset = Le(data, size, 56, 8);
  h.CompressAlgorithm = static_cast<uint16_t>(Le(data, size, 77, 2));
  return true;
}

bool ReadHostedHeader(int64_t fileSize, const ReadFn& read, HostedHeader& header) {
  std::vector<uint8_t> first;
  if (!read(0, 512, first) || !DecodeHostedHeader(first.data(), first.size(), header)) return false;
  // Any directory offset other than kGdAtEnd is final; only the at-end marker makes the footer
  // necessary.
  if (header.GdOffset != kGdAtEnd) return true;
  // streamOptimized: the directory's place is known only once the stream is written, in the footer, the
  // header copy behind the footer marker and before the end-of-stream marker.
  if (fileSize < 1536) return false;
  std::vector<uint8_t> footer;
  HostedHeader copy;
  // The footer copy sits one sector before the last sector of the file, hence fileSize - 1024. A
  // footer that still says kGdAtEnd gives no directory and is refused.
  if (!read(fileSize - 1024, 512, footer) || !DecodeHostedHeader(footer.data(), footer.size(), copy) ||
      copy.GdOffset == kGdAtEnd)
    return false;
  header = copy;
  return true;
}

// Refuses zero or oversized fields, and a directory that would not fit in the file when fileSize
// is known (negative means unknown). Example: 2097152 sectors in 128-sector grains is 16384
// grains. At 512 entries per table that is 32 tables, so the directory needs 128 bytes from
// GdOffset × 512.
bool IsUsableHosted(const HostedHeader& h, int64_t fileSize, std::string* why) {
  if (h.Capacity == 0 || h.Capacity > kMaxCapacity) return Refuse(why, "capacity");
  if (h.GrainSize == 0 || h.GrainSize > kMaxGrainSectors) return Refuse(why, "grainSize");
  if (h.GtEntries == 0 || h.GtEntries > kMaxHostedGtEntries) return Refuse(why, "gtEntries");
  if (CeilDiv(h.Capacity, h.GrainSize) > kMaxGrains) return Refuse(why, "grains");
  if (h.GdOffset == 0 || h.GdOffset == kGdAtEnd || h.GdOffset > kMaxCapacity) return Refuse(why, "gdOffset");
  const uint64_t tables = CeilDiv(CeilDiv(h.Capacity, h.GrainSize), h.GtEntries);
  if (fileSize >= 0 && h.GdOffset * kSector + tables * 4 > static_cast<uint64_t>(fileSize))
    return Refuse(why, "directory past the end");
  return true;
}

// Maps `sectorCount` logical sectors of a hosted sparse extent. Each directory entry names a table
// of GtEntries 4-byte grain entries. Entry 0 is a hole for the parent's data, and entry 1 means
// zeros when the header uses zeroed grains. Any other entry is the sector holding the grain, or on
// compressed disks where its compressed data begins. Running past kMaxRuns clears `grains` and
// returns false.
bool BuildHostedRuns(const HostedHeader& h, int64_t sectorCount, int64_t fileSize, const ReadFn& read,
                     std::vector<TVMGrain>& grains, const std::function<void()>& pump) {
  grains.clear();
  if (sectorCount <= 0 || !IsUsableHosted(h, fileSize)) return false;
  // A descriptor may give the extent more sectors than its header: those are mapped as holes.
  const uint64_t walked = std::min<uint64_t>(static_cast<uint64_t>(sectorCount), h.Capacity);
  const uint64_t grainCount = CeilDiv(walked, h.GrainSize);
  const uint64_t tables = CeilDiv(grainCount, h.GtEntries);
  const int64_t grain = static_cast<int64_t>(h.GrainSize);
  const bool compressed = h.Compressed(), markers = (h.Flags & kHostedFlagMarkers) != 0, zeroed = h.ZeroedGrain();
  uint64_t mapped = 0;  // grains given runs so far
  bool full = false;
  std::vector<uint8_t> table;
  // Table reads are rounded up to whole sectors: 512 entries × 4 bytes = 2048 bytes, which is 4
  // sectors.
  const int64_t tableBytes = static_cast<int64_t>(CeilDiv(uint64_t{h.GtEntries} * 4, kSector) * kSector);
  std::unordered_set<uint64_t> seen;
  auto addEntry = [&](uint64_t e) {
    // Stops at grainCount, so the unused entries of the last table are ignored.
    if (mapped >= grainCount) return false;
    ++mapped;
    bool ok;
    if (e == 0) ok = AddRun(grains, kVMNotInFile, grain);
    else if (e == 1 && zeroed) ok = AddRun(grains, kVMZeros, grain);
    else if (compressed) ok = AddCompressed(grains, static_cast<int64_t>(e) * kSector, grain, markers);
    else ok = AddRun(grains, static_cast<int64_t>(e), grain);
    if (!ok) full = true;
    return ok;
  };
  auto eachTable = [&](uint64_t entry) {
    if (mapped >= grainCount || full) return false;
    // The last table covers only the grains left: 1000 grains at 512 per table give 512, then 488.
    const uint64_t n = std::min<uint64_t>(h.GtEntries, grainCount - mapped);
    // Every directory entry has a table of its own: one named twice is damage (and would let a small file
    // make an endless walk).
    if (entry == 0 || (fileSize >= 0 && static_cast<int64_t>(entry) * kSector >= fileSize) ||
        !seen.insert(entry).second || !read(static_cast<int64_t>(entry) * kSector, tableBytes, table)) {
      // No table, or one that cannot be read: its grains are the parent's.
      mapped += n;
      if (!AddRun(grains, kVMNotInFile, static_cast<int64_t>(n) * grain)) full = true;
    } else {
      for (uint64_t i = 0; i < n && !full; ++i) addEntry(Le(table.data(), table.size(), static_cast<size_t>(i * 4), 4));
    }
    if (pump) pump();
    return !full;
  };
  // If the directory read fails part way, the runs mapped so far stay and the tail fill below
  // covers the rest.
  ReadEntries(read, static_cast<int64_t>(h.GdOffset) * kSector, tables, 4, eachTable, pump);
  if (full) {
    grains.clear();
    return false;
  }
  // What the walk did not reach (an unreadable directory, a header shorter than the extent) has no data here.
  const int64_t covered = grains.empty() ? 0 : grains.back().FirstSector + grains.back().SectorCount;
  if (covered < sectorCount) AddRun(grains, kVMNotInFile, sectorCount - covered);
  return true;
}

// Reads the descriptor text stored inside a hosted sparse file, limited to kMaxDescriptorSectors
// and cut at the end of the file when the size is known. The text ends at the first NUL byte. Any
// out-of-range field or failed read gives "".
std::string ReadEmbeddedDescriptor(const HostedHeader& h, int64_t fileSize, const ReadFn& read) {
  if (h.DescriptorOffset == 0 || h.DescriptorSize == 0 || h.DescriptorSize > kMaxDescriptorSectors ||
      h.DescriptorOffset > kMaxCapacity)
    return std::string();
  if (fileSize >= 0 && static_cast<int64_t>(h.DescriptorOffset) * kSector >= fileSize) return std::string();
  std::vector<uint8_t> bytes;
  const int64_t at = static_cast<int64_t>(h.DescriptorOffset) * kSector;
  int64_t length = static_cast<int64_t>(h.DescriptorSize) * kSector;
  if (fileSize >= 0) length = std::min(length, fileSize - at);  // no more than the file holds
  if (!read(at, length, bytes)) return std::string();
  const auto nul = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  bytes.erase(nul, bytes.end());
  return BytesToStr(TTextEncoding::teANSI, bytes.data(), bytes.size());
}

// ---- Server sparse ----

bool DecodeServerHeader(const uint8_t* data, size_t size, ServerHeader& h) {
  h = ServerHeader{};
  if (data == nullptr || size < 2048 || std::memcmp(data, "COWD", 4) != 0) return false;
  h.Version = static_cast<uint32_t>(Le(data, size, 4, 4));
  h.Flags = static_cast<uint32_t>(Le(data, size, 8, 4));
  h.NumSectors = static_cast<uint32_t>(Le(data, size, 12, 4));
  h.GrainSize = static_cast<uint32_t>(Le(data, size, 16, 4));
  h.GdOffset = static_cast<uint32_t>(Le(data, size, 20, 4));
  h.NumGDEntries = static_cast<uint32_t>(Le(data, size, 24, 4));
  // A root disk keeps its geometry where a child keeps its parent's name.
  if (Le(data, size, 32, 4) > 0xFFFFFF || Le(data, size, 36, 4) > 0xFFFF || Le(data, size, 40, 4) > 0xFFFF) {
    const uint8_t* name = data + 32;
    const size_t len = static_cast<size_t>(std::find(name, name + 1024, uint8_t{0}) - name);
    h.ParentFileName = Trim(BytesToStr(TTextEncoding::teASCII, name, len));
  }
  return true;
}

bool IsUsableServer(const ServerHeader& h, int64_t fileSize, std::string* why) {
  if (h.NumSectors == 0) return Refuse(why, "numSectors");
  if (h.GrainSize == 0 || h.GrainSize > kMaxGrainSectors) return Refuse(why, "grainSize");
  if (h.GdOffset == 0) return Refuse(why, "gdOffset");
  if (h.NumGDEntries == 0) return Refuse(why, "numGDEntries");
  // Every table holds kServerGtEntries entries, and the count can never exceed the directory's own
  // NumGDEntries.
  const uint64_t tables = std::min<uint64_t>(CeilDiv(CeilDiv(h.NumSectors, h.GrainSize), kServerGtEntries), h.NumGDEntries);
  if (fileSize >= 0 && uint64_t{h.GdOffset} * kSector + tables * 4 > static_cast<uint64_t>(fileSize))
    return Refuse(why, "directory past the end");
  return true;
}

// The same walk as the hosted one, but with a fixed kServerGtEntries entries per table and no
// compressed or zeroed grains: entry 0 is a hole and any other entry is the sector of the grain.
bool BuildServerRuns(const ServerHeader& h, int64_t sectorCount, int64_t fileSize, const ReadFn& read,
                     std::vector<TVMGrain>& grains, const std::function<void()>& pump) {
  grains.clear();
  if (sectorCount <= 0 || !IsUsableServer(h, fileSize)) return false;
  const uint64_t walked = std::min<uint64_t>(static_cast<uint64_t>(sectorCount), h.NumSectors);
  const uint64_t grainCount = CeilDiv(walked, h.GrainSize);
  // Only the directory's own entries are walked: the grains behind it have no table.
  const uint64_t tables = std::min<uint64_t>(CeilDiv(grainCount, kServerGtEntries), h.NumGDEntries);
  const int64_t grain = h.GrainSize;
  std::unordered_set<uint64_t> seen;
  uint64_t mapped = 0;
  bool full = false;
  std::vector<uint8_t> table;
  auto eachTable = [&](uint64_t entry) {
    if (mapped >= grainCount || full) return false;
    const uint64_t n = std::min<uint64_t>(kServerGtEntries, grainCount - mapped);
    if (entry == 0 || (fileSize >= 0 && static_cast<int64_t>(entry) * kSector >= fileSize) ||
        !seen.insert(entry).second || !read(static_cast<int64_t>(entry) * kSector, kServerGtEntries * 4, table)) {
      mapped += n;
      if (!AddRun(grains, kVMNotInFile, static_cast<int64_t>(n) * grain)) full = true;
    } else {
      // Here `mapped` advances per entry in the loop itself, because no addEntry helper does it.
      for (uint64_t i = 0; i < n && !full; ++i, ++mapped) {
        const uint64_t e = Le(table.data(), table.size(), static_cast<size_t>(i * 4), 4);
        if (!AddRun(grains, e == 0 ? kVMNotInFile : static_cast<int64_t>(e), grain)) full = true;
      }
    }
    if (pump) pump();
    return !full;
  };
  ReadEntries(read, int64_t{h.GdOffset} * kSector, tables, 4, eachTable, pump);
  if (full) {
    grains.clear();
    return false;
  }
  const int64_t covered = grains.empty() ? 0 : grains.back().FirstSector + grains.back().SectorCount;
  if (covered < sectorCount) AddRun(grains, kVMNotInFile, sectorCount - covered);
  return true;
}

// ---- seSparse ----

bool DecodeSeSparseHeader(const uint8_t* data, size_t size, SeSparseHeader& h) {
  h = SeSparseHeader{};
  // The magic is the first 4 bytes read little-endian; GrainSize and GtSize are sector counts.
  if (data == nullptr || size < 512 || Le(data, size, 0, 4) != 0xCAFEBABE) return false;
  h.Capacity = Le(data, size, 16, 8);
  h.GrainSize = Le(data, size, 24, 8);
  h.GtSize = Le(data, size, 32, 8);
  h.GdOffset = Le(data, size, 128, 8);
  h.GdSize = Le(data, size, 136, 8);
  h.GtOffset = Le(data, size, 144, 8);
  h.GtTotal = Le(data, size, 152, 8);
  h.GrainsOffset = Le(data, size, 192, 8);
  return true;
}

bool IsUsableSeSparse(const SeSparseHeader& h, int64_t fileSize, std::string* why) {
  if (h.Capacity == 0 || h.Capacity > kMaxCapacity) return Refuse(why, "capacity");
  if (h.GrainSize == 0 || h.GrainSize > kMaxGrainSectors) return Refuse(why, "grainSize");
  // GtSize is in sectors and holds 8-byte entries, so 64 sectors give 64 × 512 / 8 = 4096 entries
  // per table.
  if (h.GtSize == 0 || h.GtSize > kMaxSeSparseGtSectors) return Refuse(why, "gtSize");
  if (CeilDiv(h.Capacity, h.GrainSize) > kMaxGrains) return Refuse(why, "grains");
  if (h.GdOffset == 0 || h.GdOffset > kMaxCapacity) return Refuse(why, "gdOffset");
  if (h.GtOffset == 0 || h.GtOffset > kMaxCapacity) return Refuse(why, "gtOffset");
  if (h.GrainsOffset == 0 || h.GrainsOffset > kMaxCapacity) return Refuse(why, "grainsOffset");
  const uint64_t tables = CeilDiv(CeilDiv(h.Capacity, h.GrainSize), h.GtSize * kSector / 8);
  if (fileSize >= 0 && h.GdOffset * kSector + tables * 8 > static_cast<uint64_t>(fileSize))
    return Refuse(why, "directory past the end");
  return true;
}

bool BuildSeSparseRuns(const SeSparseHeader& h, int64_t sectorCount, int64_t fileSize, const ReadFn& read,
                       std::vector<TVMGrain>& grains, const std::function<void()>& pump) {
  grains.clear();
  if (sectorCount <= 0 || !IsUsableSeSparse(h, fileSize)) return false;
  const uint64_t walked = std::min<uint64_t>(static_cast<uint64_t>(sectorCount), h.Capacity);
  const uint64_t perTable = h.GtSize * kSector / 8;
  const uint64_t grainCount = CeilDiv(walked, h.GrainSize);
  const uint64_t tables = CeilDiv(grainCount, perTable);
  const int64_t grain = static_cast<int64_t>(h.GrainSize);
  // Grain numbers that would put the data past any file this size can be are damage: read as the parent's.
  const uint64_t maxGrainNumber = (kMaxCapacity - h.GrainsOffset) / h.GrainSize;
  std::unordered_set<uint64_t> seen;  // table indexes: one named twice is damage
  uint64_t mapped = 0;
  bool full = false;
  auto addEntry = [&](uint64_t e) {
    if (mapped >= grainCount || full) return false;
    ++mapped;
    int64_t off = kVMNotInFile;
    // The top 4 bits give the entry's kind. 1 and 2 read as zeros, 3 is allocated, and 0 or any
    // other value leaves the grain to the parent.
    switch (e >> 60) {
      case 1:  // unmapped
      case 2:  // zeroed
        off = kVMZeros;
        break;
      case 3: {
        // The grain number is rebuilt from two fields: the low 48 bits become its high part, and
        // bits 48–59 its low 12 bits. E.g. 0x3005000000000002 gives (2 << 12) | 5 = 8197, whose
        // data starts at GrainsOffset + 8197 × GrainSize.
        const uint64_t number = ((e & 0x0000FFFFFFFFFFFFull) << 12) | ((e >> 48) & 0xFFF);
        if (number <= maxGrainNumber) off = static_cast<int64_t>(h.GrainsOffset + number * h.GrainSize);
        break;
      }
      default:
        break;
    }
    if (!AddRun(grains, off, grain)) full = true;
    return !full;
  };
  auto eachTable = [&](uint64_t d) {
    if (mapped >= grainCount || full) return false;
    const uint64_t n = std::min<uint64_t>(perTable, grainCount - mapped);
    const uint64_t before = mapped;
    bool readable = false;
    // A directory entry is used only when it is nonzero with its top bit clear; its low 56 bits
    // are the table index.
    if (static_cast<int64_t>(d) > 0) {
      const uint64_t index = d & 0x00FFFFFFFFFFFFFFull;
      // These bounds keep GtOffset + index × GtSize from overflowing, and `seen` stops one table
      // from being walked twice.
      if (index <= kMaxCapacity / h.GtSize && h.GtOffset + index * h.GtSize <= kMaxCapacity &&
          seen.insert(index).second) {
        const int64_t at = static_cast<int64_t>((h.GtOffset + index * h.GtSize) * kSector);
        // Entries go straight into addEntry, so grains mapped before a failure stay mapped.
        if (fileSize < 0 || at < fileSize) readable = ReadEntries(read, at, n, 8, addEntry, pump);
      }
    }
    // A table that is missing or cannot be read (wholly or in part): its remaining grains are the parent's.
    if (!full && mapped < before + n) {
      const uint64_t rest = before + n - mapped;
      mapped += rest;
      if (!AddRun(grains, kVMNotInFile, static_cast<int64_t>(rest) * grain)) full = true;
    }
    (void)readable;
    if (pump) pump();
    return !full;
  };
  ReadEntries(read, static_cast<int64_t>(h.GdOffset) * kSector, tables, 8, eachTable, pump);
  if (full) {
    grains.clear();
    return false;
  }
  const int64_t covered = grains.empty() ? 0 : grains.back().FirstSector + grains.back().SectorCount;
  if (covered < sectorCount) AddRun(grains, kVMNotInFile, sectorCount - covered);
  return true;
}

// ---- Compressed grains ----

bool InflateGrainMarker(const uint8_t* data, size_t size, std::vector<uint8_t>& out, bool marker) {
  // Inflates one compressed grain into `out`, which must already have the grain's byte length. It
  // is true only when the zlib stream ends and fills `out` exactly. With a marker, the data starts
  // after a 12-byte header whose 4-byte value at offset 8 is the compressed length.
  if (data == nullptr || out.empty()) return false;
  size_t start = 0, length = size;
  if (marker) {
    if (size < 12) return false;
    length = static_cast<size_t>(Le(data, size, 8, 4));
    start = 12;
    // The marker's size is bounded by what was read for it (twice the grain).
    if (length == 0 || length > size - 12) return false;
  }
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return false;  // zlib header and trailer
  s.next_in = const_cast<Bytef*>(data + start);
  // avail_in is a 32-bit uInt, so the length is clamped to fit it.
  s.avail_in = static_cast<uInt>(std::min<size_t>(length, UINT32_MAX));
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&s, Z_FINISH);
  // A stream that ends before the grain is full, or would need more room than it has, fails.
  const bool exact = rc == Z_STREAM_END && s.avail_out == 0;
  inflateEnd(&s);
  return exact;
}

}  // namespace vmdk
