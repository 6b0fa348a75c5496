/*
 * Fixture stems from Images feed Image and Manifest. ReaderTest resets the engine around each
 * test: Open registers an image as a drive and describes it, Analyse lists it keyed by PathOf, and
 * Read returns a listed file's bytes. For built volumes, StatData, DirItem and Pointers make item
 * bodies, and Volume lays the superblock, leaves and internal nodes into one byte vector. Write
 * saves that vector so Open can take the path. Superblock writes at byte 65536, so a node or Fill
 * written later over the block that holds it erases it.
 */
#pragma once
// ReiserFS test helpers: the fixtures of tests/fixtures/reiserfs/make_reiserfs.sh with their manifests, and
// a builder of small volumes written from the format (superblock, internal nodes, leaves with items in
// either key format, stat data in either layout, directory items, data blocks) for the cases no tool makes.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/unix/reiserfs.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"

namespace reisertest {

// Stems of the fixture images; each names both an .img for Image and a .manifest for Manifest.
inline const std::vector<std::string>& Images() {
  static const std::vector<std::string> images = {"r36", "r35"};
  return images;
}

inline std::string Image(const std::string& stem) { return testsupport::FixtureImage("reiserfs/" + stem + ".img"); }

// One row of a manifest: kind ('d' or 'f'), size, sha256 ("-" for folders), path without the leading "/".
struct ManifestRow {
  char Kind = 'f';
  int64_t Size = 0;
  std::string Sha256;
  std::string Path;
};

// Parses the tab-separated rows of the stem's manifest; a missing file gives no rows, and a size
// that is not a number throws from std::stoll.
inline std::vector<ManifestRow> Manifest(const std::string& stem) {
  std::ifstream in(testsupport::FixtureSource("reiserfs/" + stem + ".manifest"));
  std::vector<ManifestRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    ManifestRow r;
    std::string kind, size;
    std::getline(s, kind, '\t');
    std::getline(s, size, '\t');
    std::getline(s, r.Sha256, '\t');
    std::getline(s, r.Path);
    // Skips blank lines and the root row, whose path "/" is one character long; any other path
    // loses its leading slash below, so "/a/b" becomes "a/b".
    if (kind.empty() || r.Path.size() < 2) continue;
    r.Kind = kind[0];
    r.Size = std::stoll(size);
    r.Path = r.Path.substr(1);
    rows.push_back(r);
  }
  return rows;
}

// Registers an image as a ReiserFS drive with 512-byte sectors and returns its index in
// Drives.List; nothing is read from the image until GetDriveInfo.
inline int AddReiserDrive(const std::string& path) {
  TDriveInfo d;
  d.Drive = path;
  d.FileSystem = TFileSystem::fsReiserFS;
  d.DefaultSystem = d.FileSystem;
  d.BytesPerSector = 512;
  return Drives.Add(d, false);
}

// The path of a file-list entry from its drive's root; "?/" where the parent chain breaks.
inline std::string PathOf(int number) {
  const TFile& file = Files.List[static_cast<size_t>(number)];
  std::string path = file.FileInfo.strName;
  int64_t parent = file.ParentCluster;
  // Climbs one parent per step through folders of the same drive whose FirstCluster is the wanted
  // parent; the 256-step cap ends a parent cycle and returns the chain built so far.
  for (int step = 0; step < 256 && parent != fcRootDir; ++step) {
    const TFile* folder = nullptr;
    // A live folder wins: a match replaces the chosen one only while the chosen one is deleted, so
    // the first live match stays, and with none live the last deleted match is used.
    for (const TFile& f : Files.List)
      if (f.FileInfo.aDriveNumber == file.FileInfo.aDriveNumber && f.FileInfo.blnFolder &&
          f.FileInfo.FirstCluster == parent && (folder == nullptr || folder->FileInfo.blnDeleted))
        folder = &f;
    if (folder == nullptr) return "?/" + path;
    path = folder->FileInfo.strName + "/" + path;
    parent = folder->ParentCluster;
  }
  return path;
}

class ReaderTest : public ::testing::Test {
 protected:
  // Each test starts from an empty engine with only the ReiserFS reader registered and analysis
  // allowed.
  void SetUp() override {
    testsupport::ResetReaderEngine();
    RegisterReiserFSReader();
    CanAnalyse = true;
  }
  void TearDown() override {
    // Clears hooks a test may have set, so callbacks from one test do not run in the next.
    PumpEventsHook = nullptr;
    OnAnalyseProgressChanged = nullptr;
    CanAnalyse = true;
    testsupport::ResetReaderEngine();
  }
  // Returns the drive number even when GetDriveInfo fails; the failure is only recorded as a test
  // error.
  int Open(const std::string& path) {
    const int n = AddReiserDrive(path);
    EXPECT_TRUE(ReiserFSReader.GetDriveInfo(&Drives.List[static_cast<size_t>(n)]));
    return n;
  }
  // Analyses drive `n`: path -> file numbers, deleted entries with " *" appended.
  std::map<std::string, std::vector<int>> Analyse(int n) {
    ReiserFSReader.AnalyseSystem(n);
    std::map<std::string, std::vector<int>> out;
    // Only entries of drive n are kept; one key holds several numbers when the same path is listed
    // more than once.
    for (size_t i = 0; i < Files.List.size(); ++i)
      if (Files.List[i].FileInfo.aDriveNumber == n)
        out[PathOf(static_cast<int>(i)) + (Files.List[i].FileInfo.blnDeleted ? " *" : "")].push_back(static_cast<int>(i));
    return out;
  }
  // A negative size reads the file's whole listed size from start.
  std::vector<uint8_t> Read(int number, int64_t start = 0, int64_t size = -1) {
    const TFile& f = Files.List[static_cast<size_t>(number)];
    TByteDynArray out;
    ReiserFSReader.GetFileData(&Drives.List[static_cast<size_t>(f.FileInfo.aDriveNumber)], out, f, start,
                               size < 0 ? f.FileInfo.aSize : size, 0);
    return out;
  }
};

// ---- A volume built from the format -------------------------------------------------------------------------

inline void PutLe(std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The item type: stored as is in the top four bits of a new-format key's offset word, or mapped
// through kTypes for an old key.
enum Kind { kStat = 0, kIndirect = 1, kDirect = 2, kDir = 3 };

// One leaf item: its key (Parent, Object), type and key format, body bytes, and the 2-byte count
// written to its head.
struct Item {
  uint32_t Parent = 0;
  uint32_t Object = 0;
  Kind Type = kStat;
  bool OldKey = false;  // format 3.5 key (version 0)
  std::vector<uint8_t> Body;
  uint16_t Count = 0xFFFF;  // entry count of a directory item (free space of others)
};

// Stat data: new layout (44 bytes) or old (32 bytes).
inline std::vector<uint8_t> StatData(bool folder, uint64_t size, uint32_t mtime, bool old = false, int type = -1) {
  std::vector<uint8_t> b(old ? 32 : 44);
  // Mode is file type × 4096 with 0644. A folder gives 4 × 4096 = 0x4000 and a file gives 8 × 4096
  // = 0x8000, the Unix type bits; a given type overrides the folder flag.
  const uint32_t mode = (type >= 0 ? static_cast<uint32_t>(type) : (folder ? 4u : 8u)) * 4096 | 0644;
  PutLe(b, 0, mode, 2);
  // Only mode, size and the three time words are set, and every other byte stays zero. The old
  // layout keeps a 4-byte size at 8 and times at 12 to 20; the new one keeps an 8-byte size at 8
  // and times at 24 to 32.
  if (old) {
    PutLe(b, 8, size, 4);
    PutLe(b, 12, mtime, 4);
    PutLe(b, 16, mtime, 4);
    PutLe(b, 20, mtime, 4);
  } else {
    PutLe(b, 8, size, 8);
    PutLe(b, 24, mtime, 4);
    PutLe(b, 28, mtime, 4);
    PutLe(b, 32, mtime, 4);
  }
  return b;
}

// A directory item body naming (object id, name) pairs, "." and ".." first as the tools write them.
inline Item DirItem(uint32_t parent, uint32_t self, const std::vector<std::pair<uint32_t, std::string>>& names,
                    bool oldKey = false) {
  // Entry headers come first and names are packed backwards from the body's end, each padded to a
  // multiple of 8. For ".", ".." and "a" the body is 3 × 16 + 24 = 72 bytes, with "." at 64, ".."
  // at 56 and "a" at 48.
  std::vector<std::pair<uint32_t, std::string>> all = {{self, "."}, {parent, ".."}};
  all.insert(all.end(), names.begin(), names.end());
  size_t nameBytes = 0;
  for (const auto& n : all) nameBytes += (n.second.size() + 7) / 8 * 8;
  std::vector<uint8_t> b(16 * all.size() + nameBytes);
  size_t end = b.size();
  for (size_t i = 0; i < all.size(); ++i) {
    const size_t padded = (all[i].second.size() + 7) / 8 * 8;
    end -= padded;
    // Header fields: a 4-byte value 100 + i that grows with the entry index, the directory id (1
    // for "..", self otherwise), the object id, the name's position in the body, and the value 4.
    PutLe(b, 16 * i, 100 + i, 4);
    PutLe(b, 16 * i + 4, i == 1 ? 1 : self, 4);
    PutLe(b, 16 * i + 8, all[i].first, 4);
    PutLe(b, 16 * i + 12, end, 2);
    PutLe(b, 16 * i + 14, 4, 2);
    std::memcpy(b.data() + end, all[i].second.data(), all[i].second.size());
  }
  Item it;
  it.Parent = parent;
  it.Object = self;
  it.Type = kDir;
  it.OldKey = oldKey;
  it.Body = std::move(b);
  // The entry count, which Leaf writes into the item head where other items keep 0xFFFF.
  it.Count = static_cast<uint16_t>(all.size());
  return it;
}

// Body of an indirect item: one 4-byte little-endian block number per pointer.
inline std::vector<uint8_t> Pointers(const std::vector<uint32_t>& blocks) {
  std::vector<uint8_t> b(4 * blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) PutLe(b, 4 * i, blocks[i], 4);
  return b;
}

// The whole image in memory, with blocks BlockSize apart from byte 0; 64 blocks of 4096 bytes by
// default.
struct Volume {
  uint32_t BlockSize = 4096;
  std::vector<uint8_t> Bytes;

  explicit Volume(uint32_t blocks = 64, uint32_t blockSize = 4096) : BlockSize(blockSize) {
    Bytes.assign(static_cast<size_t>(blocks) * blockSize, 0);
  }
  uint8_t* Block(uint32_t n) { return Bytes.data() + static_cast<size_t>(n) * BlockSize; }

  void Superblock(uint32_t root, uint16_t height, uint32_t journalBlock = 0, uint32_t journalSize = 0,
                  uint16_t version = 2, const char* signature = "ReIsEr2Fs") {
    // The superblock sits at byte 65536 whatever the block size, which is block 16 at 4096 bytes.
    // The volume must hold at least 65536 + 105 bytes, and Leaf, Internal and Fill must not target
    // that block after this call.
    const size_t s = 65536;
    // The block count comes from the buffer size, for example 64 for the default volume.
    PutLe(Bytes, s + 0, Bytes.size() / BlockSize, 4);
    PutLe(Bytes, s + 4, 1, 4);
    PutLe(Bytes, s + 8, root, 4);
    PutLe(Bytes, s + 12, journalBlock, 4);
    PutLe(Bytes, s + 20, journalSize, 4);
    PutLe(Bytes, s + 44, BlockSize, 2);
    // The 12-byte signature field is cleared before copying, so a shorter signature leaves zeros
    // after it.
    std::memset(Bytes.data() + s + 52, 0, 12);
    std::memcpy(Bytes.data() + s + 52, signature, std::strlen(signature));
    PutLe(Bytes, s + 68, height, 2);
    PutLe(Bytes, s + 70, 1, 2);
    PutLe(Bytes, s + 72, version, 2);
    std::memcpy(Bytes.data() + s + 100, "BUILT", 5);
  }

  // A leaf at block `n`: heads from byte 24, bodies packed at the block's end in item order.
  void Leaf(uint32_t n, const std::vector<Item>& items) {
    uint8_t* b = Block(n);
    std::memset(b, 0, BlockSize);
    std::vector<uint8_t> node(BlockSize, 0);
    size_t end = BlockSize;
    // Builds the node in a scratch buffer copied over the block at the end; the 24-byte heads from
    // byte 24 and all bodies together must fit in the block.
    for (size_t i = 0; i < items.size(); ++i) {
      const Item& it = items[i];
      end -= it.Body.size();
      std::memcpy(node.data() + end, it.Body.data(), it.Body.size());
      const size_t h = 24 + 24 * i;
      PutLe(node, h, it.Parent, 4);
      PutLe(node, h + 4, it.Object, 4);
      // Both key forms use offset 1. An old key keeps it as a 4-byte word with the type word from
      // kTypes; a new key puts the type in the top 4 bits of an 8-byte word.
      if (it.OldKey) {
        static const uint32_t kTypes[] = {0, 0xFFFFFFFEu, 0xFFFFFFFFu, 500};
        PutLe(node, h + 8, 1, 4);
        PutLe(node, h + 12, kTypes[it.Type], 4);
      } else {
        PutLe(node, h + 8, uint64_t{1} | uint64_t{static_cast<uint32_t>(it.Type)} << 60, 8);
      }
      // Head fields: count at 16, body length at 18, body position at 20, and the key format at 22
      // (0 for old, 1 for new).
      PutLe(node, h + 16, it.Count, 2);
      PutLe(node, h + 18, it.Body.size(), 2);
      PutLe(node, h + 20, end, 2);
      PutLe(node, h + 22, it.OldKey ? 0 : 1, 2);
    }
    // Block head: level 1 marks a leaf, then come the item count and the free bytes between the
    // last head and the first body. Bodies of 44 and 72 bytes in 4096 land at 4052 and 3980,
    // leaving 3980 − 24 − 48 = 3908 free.
    PutLe(node, 0, 1, 2);
    PutLe(node, 2, items.size(), 2);
    PutLe(node, 4, end - 24 - 24 * items.size(), 2);
    std::memcpy(b, node.data(), BlockSize);
  }

  // An internal node at block `n` of `level` over `children` (keys left zero), `stale` pointers after them.
  void Internal(uint32_t n, uint16_t level, const std::vector<uint32_t>& children,
                const std::vector<uint32_t>& stale = {}) {
    uint8_t* b = Block(n);
    std::memset(b, 0, BlockSize);
    std::vector<uint8_t> node(BlockSize, 0);
    // children must not be empty, since the key count is children.size() − 1.
    const size_t keys = children.size() - 1;
    PutLe(node, 0, level, 2);
    PutLe(node, 2, keys, 2);
    // Free space after header, keys and pointers. For example, 3 children give 2 keys and pointers
    // from 24 + 32 = 56, leaving 4096 − 24 − 32 − 24 = 4016 free bytes.
    PutLe(node, 4, BlockSize - 24 - 16 * keys - 8 * children.size(), 2);
    size_t at = 24 + 16 * keys;
    for (uint32_t c : children) {
      PutLe(node, at, c, 4);
      // Each child pointer is 8 bytes: the block number and a 2-byte value of 100; the keys before
      // the pointers stay zero.
      PutLe(node, at + 4, 100, 2);
      at += 8;
    }
    // Stale pointers follow the counted ones with only a block number; they lie past keys + 1
    // pointers, so a reader bounded by the key count does not reach them.
    for (uint32_t c : stale) {
      PutLe(node, at, c, 4);
      at += 8;
    }
    std::memcpy(b, node.data(), BlockSize);
  }

  void Fill(uint32_t n, uint8_t value, size_t count = 0) {
    // A count of 0 fills the whole block.
    std::memset(Block(n), value, count ? count : BlockSize);
  }

  // Writes the image into a per-name temp folder, replacing any earlier one, and returns the path
  // for Open or AddReiserDrive.
  std::string Write(const std::string& name) const {
    const std::string path = testsupport::TempDir(name) + "/" + name + ".img";
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    return path;
  }
};

}  // namespace reisertest
