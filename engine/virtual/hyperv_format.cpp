#include "engine/virtual/hyperv_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "engine/core/sectors.h"
#include "engine/virtual/qemu_format.h"
#include "engine/virtual/vm.h"
#include "foundation/text.h"

namespace hyperv {

namespace {

constexpr int64_t kSector = 512;
constexpr int64_t kVhdTablePiece = 131072;  // 32,768 entries per read
constexpr uint32_t kVhdUnused = 0xFFFFFFFFu;

uint64_t Be(const uint8_t* data, size_t size, int64_t offset, int64_t length) {
  return ReadIntFromBuffer(data, size, offset, length, 0);
}
uint64_t Le(const uint8_t* data, size_t size, int64_t offset, int64_t length) {
  return ReadIntFromBuffer(data, size, offset, length, 1);
}

std::string Guid(const uint8_t* data, size_t size, size_t at) {
  TByteDynArray bytes(16, 0);
  if (at < size) std::memcpy(bytes.data(), data + at, std::min<size_t>(16, size - at));
  return TVM::GetUUID(bytes, 0);
}

bool Refuse(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return false;
}

bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Appends a run and keeps the list within kMaxRuns.
bool Add(std::vector<TVMGrain>& grains, int64_t offset, int64_t count) {
  TVMGrain run;
  run.OffsetSector = offset;
  run.SectorCount = count;
  if (!qcow::AddGrain(grains, run)) return false;
  return grains.size() <= kMaxRuns;
}

// Bitmaps are read per block (VHD) or per chunk (VHDX); a table whose entries all name one bitmap would make a
// small file cost gigabytes of reads. The bitmaps of a sound file are distinct parts of it, so they never add up
// to more than the file: past that (and a margin) the table is refused.
struct BitmapBudget {
  explicit BitmapBudget(int64_t fileSize) : Left((fileSize > 0 ? fileSize : 0) + (int64_t{64} << 20)) {}
  bool Take(int64_t bytes) {
    Left -= bytes;
    return Left >= 0;
  }
  int64_t Left;
};

// One byte of a sector bitmap: eight sectors whose data starts at image sector `data`. `msbFirst`: VHD gives
// the first sector the byte's highest bit, VHDX its lowest.
bool AddBitmapByte(std::vector<TVMGrain>& grains, uint8_t byte, int64_t data, bool msbFirst) {
  if (byte == 0x00) return Add(grains, kVMNotInFile, 8);
  if (byte == 0xFF) return Add(grains, data, 8);
  for (int i = 0; i < 8; ++i) {
    const uint8_t mask = msbFirst ? static_cast<uint8_t>(0x80u >> i) : static_cast<uint8_t>(1u << i);
    if (!Add(grains, (byte & mask) != 0 ? data + i : kVMNotInFile, 1)) return false;
  }
  return true;
}

// ---- VHD ----

bool AddVhdBlock(const VhdHeader& h, const ReadFn& read, uint32_t entry, std::vector<TVMGrain>& grains,
                 BitmapBudget& budget) {
  const int64_t s = h.BlockSize / kSector;
  if (entry == kVhdUnused) return Add(grains, kVMNotInFile, s);
  const int64_t b = s / 8;                             // bitmap bytes
  const int64_t m = (b + kSector - 1) / kSector;       // bitmap sectors
  const int64_t data = static_cast<int64_t>(entry) + m;
  std::vector<uint8_t> bitmap;
  if (m > 0 && !budget.Take(m * kSector)) return false;
  if (m == 0 || !read(static_cast<int64_t>(entry) * kSector, m * kSector, bitmap)) return Add(grains, kVMNotInFile, s);
  const int64_t n = std::min<int64_t>(b, static_cast<int64_t>(bitmap.size()));
  for (int64_t k = 0; k < n; ++k)
    if (!AddBitmapByte(grains, bitmap[static_cast<size_t>(k)], data + 8 * k, true)) return false;
  // A block under 4,096 bytes has less than one bitmap byte per 8 sectors; whatever the bytes leave out is
  // not in this file.
  return Add(grains, kVMNotInFile, s - 8 * n);
}

}  // namespace

bool DecodeVhdFooter(const uint8_t* data, size_t size, VhdHeader& h) {
  if (data == nullptr || size < 512 || std::memcmp(data, "conectix", 8) != 0) return false;
  h.HasFooter = true;
  h.Version = static_cast<uint32_t>(Be(data, size, 12, 4));
  h.DataOffset = Be(data, size, 16, 8);
  h.TimeStamp = static_cast<uint32_t>(Be(data, size, 24, 4));
  h.CurrentSize = static_cast<int64_t>(Be(data, size, 48, 8));
  h.DiskType = static_cast<uint32_t>(Be(data, size, 60, 4));
  h.UUID = Guid(data, size, 68);
  return true;
}

bool DecodeVhdDynamicHeader(const uint8_t* data, size_t size, VhdHeader& h) {
  if (data == nullptr || size < 1024 || std::memcmp(data, "cxsparse", 8) != 0) return false;
  h.HasDynamicHeader = true;
  h.TableOffset = Be(data, size, 16, 8);
  h.MaxTableEntries = static_cast<uint32_t>(Be(data, size, 28, 4));
  h.BlockSize = static_cast<uint32_t>(Be(data, size, 32, 4));
  // Stored in Microsoft byte order, like every other GUID the layer shows.
  h.ParentUUID = Guid(data, size, 40);
  h.ParentName = BytesToStr(TTextEncoding::teUTF16BE, data + 64, 512);  // big-endian, as the format stores it
  return true;
}

bool ReadVhdHeader(int64_t fileSize, const ReadFn& read, VhdHeader& h) {
  h = VhdHeader{};
  if (!read) return false;
  std::vector<uint8_t> footer;
  bool found = false;
  if (fileSize >= 512 && read(fileSize - 512, 512, footer)) found = DecodeVhdFooter(footer.data(), footer.size(), h);
  // Dynamic and differencing disks keep a copy at the start: it serves a file whose end is lost, and an image
  // inside a larger drive, whose end is not the image's.
  if (!found && read(0, 512, footer)) found = DecodeVhdFooter(footer.data(), footer.size(), h);
  if (!found) {
    h = VhdHeader{};
    return false;
  }
  if (h.DataOffset != 0xFFFFFFFFull && h.DataOffset != 0xFFFFFFFFFFFFFFFFull && h.DataOffset <= INT64_MAX) {
    std::vector<uint8_t> dynamic;
    if (read(static_cast<int64_t>(h.DataOffset), 1024, dynamic)) DecodeVhdDynamicHeader(dynamic.data(), dynamic.size(), h);
  }
  return true;
}

bool IsUsableVhd(const VhdHeader& h, int64_t fileSize, std::string* why) {
  if (!h.HasFooter) return Refuse(why, "no footer");
  if (h.CurrentSize <= 0) return Refuse(why, "no size");
  if (h.DiskType == kVhdFixed) return true;
  if (!h.HasDynamicHeader) return Refuse(why, "no dynamic header");
  if (!IsPowerOfTwo(h.BlockSize) || h.BlockSize < kVhdMinBlock || h.BlockSize > kVhdMaxBlock)
    return Refuse(why, "block size");
  const uint64_t needed = (static_cast<uint64_t>(h.CurrentSize) + h.BlockSize - 1) / h.BlockSize;
  if (h.MaxTableEntries > needed) return Refuse(why, "table entries");
  const uint64_t tableBytes = uint64_t{h.MaxTableEntries} * 4;
  if (h.TableOffset > static_cast<uint64_t>(INT64_MAX) - tableBytes) return Refuse(why, "table offset");
  if (fileSize >= 0 && h.TableOffset + tableBytes > static_cast<uint64_t>(fileSize)) return Refuse(why, "table past the end");
  return true;
}

bool BuildVhdRuns(const VhdHeader& h, int64_t fileSize, const ReadFn& read, std::vector<TVMGrain>& grains,
                  const std::function<void()>& pump) {
  grains.clear();
  if (!read || !IsUsableVhd(h, fileSize)) return false;
  if (h.DiskType == kVhdFixed) return Add(grains, 0, h.CurrentSize / kSector);
  int64_t left = h.MaxTableEntries;
  BitmapBudget budget(fileSize);
  for (int64_t at = static_cast<int64_t>(h.TableOffset); left > 0; at += kVhdTablePiece) {
    if (pump) pump();
    std::vector<uint8_t> piece;
    // A piece that cannot be read ends the list: the sectors behind it read short.
    if (!read(at, kVhdTablePiece, piece)) break;
    const int64_t n = std::min<int64_t>(left, kVhdTablePiece / 4);
    for (int64_t i = 0; i < n; ++i) {
      const uint32_t entry = static_cast<uint32_t>(Be(piece.data(), piece.size(), i * 4, 4));
      if (!AddVhdBlock(h, read, entry, grains, budget)) {
        grains.clear();
        return false;
      }
    }
    left -= n;
  }
  return true;
}

// ---- VHDX ----

namespace {

const char kRegionBAT[] = "{2dc27766-f623-4200-9d64-115e9bfd4a08}";
const char kRegionMetadata[] = "{8b7ca206-4790-4b9a-b8fe-575f050f886e}";
const char kItemFileParameters[] = "{caa16737-fa36-4d43-b3b6-33f0aa44e76b}";
const char kItemVirtualDiskSize[] = "{2fa54224-cd1b-4876-b211-5dbed83bf4b8}";
const char kItemVirtualDiskID[] = "{beca12ab-b2e6-4523-93ef-c309e000c746}";
const char kItemParentLocator[] = "{a8d35f2d-b30b-454d-abf7-d3d84834ab0c}";

std::string Utf16Text(const uint8_t* data, size_t size, uint64_t offset, uint64_t length) {
  if (offset >= size) return std::string();
  return BytesToStr(TTextEncoding::teUTF16LE, data + offset, static_cast<size_t>(std::min<uint64_t>(length, size - offset)));
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Windows paths separate folders with "\".
std::string Slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Whether `path` (normal, absolute) is `folder` itself or lies below it.
bool IsBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin(), f = folder.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

uint64_t DecodeVhdxFileHeader(const uint8_t* data, size_t size, VhdxHeader& h) {
  if (data == nullptr || size < 80 || std::memcmp(data, "head", 4) != 0) return 0;
  h.Sequence = Le(data, size, 8, 8);
  h.FileWriteGuid = Guid(data, size, 16);
  h.DataWriteGuid = Guid(data, size, 32);
  h.LogGuid = Guid(data, size, 48);
  h.LogVersion = static_cast<uint16_t>(Le(data, size, 64, 2));
  h.Version = static_cast<uint16_t>(Le(data, size, 66, 2));
  h.LogLength = static_cast<uint32_t>(Le(data, size, 68, 4));
  h.LogOffset = Le(data, size, 72, 8);
  return h.Sequence;
}

bool DecodeRegionTable(const uint8_t* data, size_t size, VhdxHeader& h) {
  if (data == nullptr || size < 16 || std::memcmp(data, "regi", 4) != 0) return false;
  const int64_t count = static_cast<int32_t>(Le(data, size, 8, 4));
  // Entries past the bytes read match nothing; the count cannot make the loop run past them.
  const int64_t fit = (static_cast<int64_t>(size) - 16) / 32;
  for (int64_t i = 0; i < std::min(count, fit); ++i) {
    const size_t at = static_cast<size_t>(16 + i * 32);
    const std::string guid = Guid(data, size, at);
    const uint64_t offset = Le(data, size, static_cast<int64_t>(at) + 16, 8);
    const uint32_t length = static_cast<uint32_t>(Le(data, size, static_cast<int64_t>(at) + 24, 4));
    if (guid == kRegionBAT) {
      h.BATOffset = offset;
      h.BATLength = length;
    } else if (guid == kRegionMetadata) {
      h.MetadataOffset = offset;
      h.MetadataLength = length;
    }
  }
  return h.BATOffset != 0 && h.BATLength != 0 && h.MetadataOffset != 0 && h.MetadataLength != 0;
}

std::vector<std::pair<std::string, std::string>> DecodeParentLocator(const uint8_t* data, size_t size) {
  std::vector<std::pair<std::string, std::string>> result;
  if (data == nullptr || size < 20) return result;
  const int64_t count = static_cast<int64_t>(Le(data, size, 18, 2));
  // A sound item stores each text once, so its texts add up to less than the item; entries that all name one
  // long text would decode gigabytes. Decoding stops where the texts would pass the item's size.
  int64_t budget = static_cast<int64_t>(size);
  for (int64_t i = 0; i < count && 20 + (i + 1) * 12 <= static_cast<int64_t>(size); ++i) {
    const int64_t at = 20 + i * 12;
    const uint64_t keyOffset = Le(data, size, at, 4), valueOffset = Le(data, size, at + 4, 4);
    const uint64_t keyLength = Le(data, size, at + 8, 2), valueLength = Le(data, size, at + 10, 2);
    budget -= static_cast<int64_t>(keyLength + valueLength);
    if (budget < 0) break;
    result.emplace_back(Lower(Utf16Text(data, size, keyOffset, keyLength)), Utf16Text(data, size, valueOffset, valueLength));
  }
  return result;
}

bool DecodeMetadata(const uint8_t* data, size_t size, VhdxHeader& h) {
  if (data == nullptr || size < 32 || std::memcmp(data, "metadata", 8) != 0) return false;
  const int64_t count = static_cast<int64_t>(Le(data, size, 10, 2));
  for (int64_t i = 0; i < count && 32 + (i + 1) * 32 <= static_cast<int64_t>(size); ++i) {
    const size_t at = static_cast<size_t>(32 + i * 32);
    const std::string item = Guid(data, size, at);
    const int64_t offset = static_cast<int32_t>(Le(data, size, static_cast<int64_t>(at) + 16, 4));
    const int64_t length = static_cast<int32_t>(Le(data, size, static_cast<int64_t>(at) + 20, 4));
    // An item outside the region has no value: its fields stay empty.
    const uint8_t* v = nullptr;
    size_t n = 0;
    if (offset > 0 && length > 0 && offset + length <= static_cast<int64_t>(size)) {
      v = data + offset;
      n = static_cast<size_t>(length);
    }
    if (item == kItemFileParameters) {
      h.BlockSize = n >= 4 ? Le(v, n, 0, 4) : 0;
      const uint64_t flags = n >= 8 ? Le(v, n, 4, 4) : 0;
      h.Fixed = (flags & 1) != 0;
      h.HasParent = (flags & 2) != 0;
    } else if (item == kItemVirtualDiskSize) {
      h.VirtualDiskSize = n >= 8 ? Le(v, n, 0, 8) : 0;
    } else if (item == kItemVirtualDiskID) {
      h.VirtualDiskID = n >= 16 ? Guid(v, n, 0) : std::string();
    } else if (item == kItemParentLocator) {
      h.Locator = DecodeParentLocator(v, n);
      for (const auto& [key, value] : h.Locator)
        if (key == "parent_linkage") h.ParentLinkage = value;
    }
  }
  return true;
}

bool ReadVhdxHeader(const ReadFn& read, VhdxHeader& h) {
  h = VhdxHeader{};
  if (!read) return false;
  VhdxHeader copies[2];
  uint64_t sequence[2] = {0, 0};
  const int64_t at[2] = {kVhdxHeader1, kVhdxHeader2};
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> bytes;
    if (read(at[i], kVhdxStructure, bytes)) sequence[i] = DecodeVhdxFileHeader(bytes.data(), bytes.size(), copies[i]);
  }
  if (sequence[0] == 0 && sequence[1] == 0) return false;
  h = sequence[1] > sequence[0] ? copies[1] : copies[0];
  bool accepted = false;
  for (int64_t table : {kVhdxRegion1, kVhdxRegion2}) {
    std::vector<uint8_t> bytes;
    if (read(table, kVhdxStructure, bytes) && DecodeRegionTable(bytes.data(), bytes.size(), h)) {
      accepted = true;
      break;
    }
  }
  if (!accepted || h.MetadataLength > kVhdxMaxMetadata || h.MetadataOffset > static_cast<uint64_t>(INT64_MAX)) {
    h = VhdxHeader{};
    return false;
  }
  std::vector<uint8_t> metadata;
  if (!read(static_cast<int64_t>(h.MetadataOffset), h.MetadataLength, metadata) ||
      !DecodeMetadata(metadata.data(), metadata.size(), h)) {
    h = VhdxHeader{};
    return false;
  }
  return true;
}

bool IsUsableVhdx(const VhdxHeader& h, std::string* why) {
  if (h.BATOffset == 0 || h.BATLength == 0) return Refuse(why, "no block table");
  if (!IsPowerOfTwo(h.BlockSize) || h.BlockSize < kVhdxMinBlock || h.BlockSize > kVhdxMaxBlock)
    return Refuse(why, "block size");
  if (h.VirtualDiskSize == 0 || h.VirtualDiskSize > (uint64_t{64} << 40)) return Refuse(why, "virtual size");
  if (h.BATOffset > static_cast<uint64_t>(INT64_MAX) - h.BATLength) return Refuse(why, "table offset");
  // Every payload entry the virtual size needs must be inside the table: that bounds the walk by the file.
  const uint64_t r = (uint64_t{1} << 32) / h.BlockSize;
  const uint64_t payload = (h.VirtualDiskSize + h.BlockSize - 1) / h.BlockSize;
  const uint64_t entries = payload + (payload - 1) / r;
  if (entries > h.BATLength / 8) return Refuse(why, "table too short");
  return true;
}

bool BuildVhdxRuns(const VhdxHeader& h, int64_t fileSize, const ReadFn& read, std::vector<TVMGrain>& grains,
                   const std::function<void()>& pump) {
  grains.clear();
  if (!read || !IsUsableVhdx(h)) return false;
  const int64_t r = static_cast<int64_t>((uint64_t{1} << 32) / h.BlockSize);
  const int64_t s = static_cast<int64_t>(h.BlockSize / kSector);
  const int64_t c = s / 8;  // bitmap bytes per payload block
  int64_t left = static_cast<int64_t>((h.VirtualDiskSize + h.BlockSize - 1) / h.BlockSize);
  BitmapBudget budget(fileSize);
  for (int64_t i = 0; left > 0; ++i) {
    if (pump) pump();
    const int64_t chunkAt = static_cast<int64_t>(h.BATOffset) + i * (r + 1) * 8;
    // A table cut off by the file's end ends the list there: the sectors behind it read short.
    if (fileSize >= 0 && chunkAt >= fileSize) break;
    std::vector<uint8_t> chunk;
    if (!read(chunkAt, (r + 1) * 8, chunk)) break;
    // The chunk's bitmap is read when a block of it first needs it. The state of the bitmap entry is not looked
    // at; a bitmap that cannot be read, or lies past the end of the file, counts as none.
    const uint64_t bitmapEntry = Le(chunk.data(), chunk.size(), r * 8, 8);
    const uint64_t bitmapAt = bitmapEntry & ~uint64_t{0xFFFFF};
    std::vector<uint8_t> bitmap;
    bool bitmapRead = false;
    auto loadBitmap = [&]() -> bool {
      if (bitmapRead) return true;
      bitmapRead = true;
      if (bitmapEntry < static_cast<uint64_t>(kVhdxBitmapBlock) || bitmapAt > static_cast<uint64_t>(INT64_MAX) ||
          (fileSize >= 0 && bitmapAt >= static_cast<uint64_t>(fileSize)))
        return true;
      if (!budget.Take(kVhdxBitmapBlock)) return false;
      if (!read(static_cast<int64_t>(bitmapAt), kVhdxBitmapBlock, bitmap)) bitmap.clear();
      return true;
    };
    for (int64_t j = 0; j < r && left > 0; ++j, --left) {
      const uint64_t e = Le(chunk.data(), chunk.size(), j * 8, 8);
      const uint8_t state = static_cast<uint8_t>(e & 0xF);
      const uint64_t offset = e & ~uint64_t{0xFFFFF};
      bool ok = true;
      if (offset > static_cast<uint64_t>(INT64_MAX)) {
        ok = Add(grains, kVMNotInFile, s);
      } else if (state == kPayloadZero) {
        ok = Add(grains, kVMZeros, s);
      } else if (state == kPayloadFullyPresent) {
        ok = Add(grains, static_cast<int64_t>(offset / kSector), s);
      } else if (state == kPayloadPartiallyPresent && offset != 0) {
        ok = loadBitmap();
        const int64_t d = static_cast<int64_t>(offset / kSector);
        for (int64_t k = 0; k < c && ok; ++k) {
          const int64_t at = j * c + k;
          if (at >= static_cast<int64_t>(bitmap.size())) {
            // No bitmap bytes for the rest of the block: the parent's, or zeros.
            ok = Add(grains, kVMNotInFile, 8 * (c - k));
            break;
          }
          ok = AddBitmapByte(grains, bitmap[static_cast<size_t>(at)], d + 8 * k, false);
        }
      } else {
        ok = Add(grains, kVMNotInFile, s);
      }
      if (!ok) {
        grains.clear();
        return false;
      }
    }
  }
  return true;
}

std::string ParentFileFromLocator(const std::vector<std::pair<std::string, std::string>>& locator,
                                  const std::string& imagePath, const std::string& root,
                                  const std::function<bool(const std::string&)>& exists) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(imagePath).parent_path().lexically_normal();
  const fs::path rootFolder = root.empty() ? fs::path() : fs::path(root).lexically_normal();
  std::string result;
  for (const auto& [key, value] : locator) {
    if (key == "relative_path") {
      const std::string name = fs::path(Slashes(value)).filename().string();
      if (name.empty() || name == "." || name == "..") continue;
      result = (folder / name).string();
    } else if (key == "absolute_win32_path") {
      if (!result.empty() && exists && exists(result)) continue;
      const std::string path = Slashes(value);
      // A drive letter or a share names a place on another computer.
      if (path.empty() || (path.size() >= 2 && path[1] == ':') || path.rfind("//", 0) == 0) continue;
      const fs::path full = (fs::path(path).is_absolute() ? fs::path(path) : folder / path).lexically_normal();
      if (!full.has_filename()) continue;
      const bool beside = full.parent_path() == folder;
      const bool below = !rootFolder.empty() && rootFolder.is_absolute() && IsBelow(full, rootFolder);
      if (beside || below) result = full.string();
    }
  }
  return result;
}

}  // namespace hyperv
