// Btrfs file data over volumes made by mkfs.btrfs and filled through a mount (make_btrfs.sh: files, holes,
// dup): every file read through fsdump --cat against the sha256 of the mounted tree and against what
// `btrfs restore` wrote; through the engine the reads of one extent, of the middle of a reflinked extent, with
// the sector in front of the data, fragments and size on disk; the order of extent items by generation and the
// pieces of a range with holes; the decoders' bounds on damaged and hostile extents; and the LZO framing over
// extents whose pages liblzo2 compressed (make_lzo_vectors.py).
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/file_data.h"
#include "engine/core/files.h"
#include "engine/unix/btrfs.h"
#include "engine/unix/btrfs_compression.h"
#include "engine/unix/btrfs_lzo.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/drives.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/found_files.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"

namespace {

// path -> sha256 of a "sha256sum" listing written by the fixture script.
std::map<std::string, std::string> Hashes(const std::string& name) {
  std::map<std::string, std::string> out;
  for (const std::string& line :
       testsupport::SplitLines(testsupport::ReadWholeFile(testsupport::FixtureSource("btrfs/" + name)))) {
    if (line.size() > 66) out[line.substr(66)] = line.substr(0, 64);
  }
  return out;
}

// fsdump's file numbers by path (without the leading "/"), live or deleted entries.
std::map<std::string, int64_t> Numbers(const std::vector<testsupport::FsdumpEntry>& listing, bool deleted) {
  std::map<std::string, int64_t> out;
  for (const testsupport::FsdumpEntry& e : listing)
    if (!e.Folder && e.Deleted == deleted && e.Path.size() > 1) out.emplace(e.Path.substr(1), e.Number);
  return out;
}

// Every file of the mounted tree through fsdump --save (the recovery's read path, one run per image), a file of
// every kind also through --cat: equal to the mounted tree's and to btrfs restore's sha256.
TEST(BtrfsDataFsdump, EveryFileEqualsTheMountedTree) {
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  struct Case {
    std::string Name;
    std::vector<std::string> Cat;  // empty: every file
  } cases[] = {
      {"files",
       {"zlib/three-zlib.txt", "lzo/three-lzo.txt", "zstd/deep-zstd.txt", "lzo/mixed.bin", "zlib/inline-big.txt",
        "lzo/inline-big.txt", "zstd/inline.txt", "alloc/prealloc.bin", "alloc/prealloc-part.bin", "alloc/beyond.bin",
        "reflink/copy.bin", "sparse/sparse-mid.bin", "sparse/sparse-head.txt", "sparse/sparse-tail.txt",
        "zstd/sparse-zstd.txt", "subvol/hello.txt", "snap-before-delete/del/gone-big.bin", "data/empty.bin"}},
      {"holes", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string image = testsupport::FixtureImage("btrfs/" + c.Name + ".img");
    const std::map<std::string, std::string> manifest = Hashes(c.Name + ".sha256");
    const std::map<std::string, std::string> restored = Hashes(c.Name + ".restore");
    ASSERT_FALSE(manifest.empty());
    // btrfs restore, the independent reader, agrees with the mounted tree (it also writes a snapshot's copy of
    // a subvolume that the snapshot does not hold: not in the mounted tree, not compared).
    for (const auto& [path, hash] : manifest) {
      ASSERT_EQ(restored.count(path), 1u) << path;
      EXPECT_EQ(restored.at(path), hash) << path;
    }

    const std::string dir = testsupport::TempDir("btrfs-save-" + c.Name);
    const testsupport::CommandResult saved =
        testsupport::RunFsdump(testsupport::ShellQuote(image) + " --save " + testsupport::ShellQuote(dir));
    EXPECT_EQ(saved.Status, 0);
    EXPECT_NE(saved.Out.find(" 0 failed"), std::string::npos);
    std::filesystem::path root;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) root = entry.path();
    for (const auto& [path, hash] : manifest)
      EXPECT_EQ(testsupport::Sha256Hex(testsupport::ReadWholeFile(root / path)), hash) << path;

    int status = -1;
    const std::map<std::string, int64_t> numbers = Numbers(testsupport::FsdumpListing(image, &status), false);
    EXPECT_EQ(status, 0);
    std::vector<std::string> paths = c.Cat;
    if (paths.empty())
      for (const auto& [path, hash] : manifest) paths.push_back(path);
    std::vector<int64_t> wanted;
    for (const std::string& path : paths) {
      ASSERT_EQ(numbers.count(path), 1u) << "not listed: " << path;
      wanted.push_back(numbers.at(path));
    }
    const std::map<int64_t, std::string> data =
        testsupport::FsdumpCatEach(image, wanted, 3, testsupport::TempDir("btrfs-cat-" + c.Name));
    for (const std::string& path : paths) {
      const auto got = data.find(numbers.at(path));
      ASSERT_NE(got, data.end()) << path;
      EXPECT_EQ(testsupport::Sha256Hex(got->second), manifest.at(path)) << path;
    }
  }
  // The LZO file of the files volume holds segment headers behind padding and lengths whose low byte is 0.
  const std::string layout = testsupport::ReadWholeFile(testsupport::FixtureSource("btrfs/files.lzo-layout"));
  int padded = 0, lowZero = 0;
  const size_t at = layout.find("total padded ");
  ASSERT_NE(at, std::string::npos);
  std::istringstream(layout.substr(at + 13)) >> padded;
  std::istringstream(layout.substr(layout.find("low-zero ", at) + 9)) >> lowZero;
  EXPECT_GE(padded, 1);
  EXPECT_GE(lowZero, 1);
}

TEST(BtrfsDataFsdump, RemovedFilesReadAsTheSnapshotHoldsThem) {
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  // Removed after the snapshot: their extent items survive in old leaves, their data in the snapshot.
  const std::string image = testsupport::FixtureImage("btrfs/dup.img");
  const std::vector<testsupport::FsdumpEntry> listing = testsupport::FsdumpListing(image);
  const std::map<std::string, int64_t> deleted = Numbers(listing, true);
  const std::map<std::string, int64_t> live = Numbers(listing, false);
  std::vector<int64_t> wanted;
  for (const std::string path : {"del/gone.txt", "del/gone-big.bin", "del/sub/inner.txt"}) {
    ASSERT_EQ(deleted.count(path), 1u) << path;
    ASSERT_EQ(live.count("snap-before-delete/" + path), 1u) << path;
    wanted.push_back(deleted.at(path));
    wanted.push_back(live.at("snap-before-delete/" + path));
  }
  const std::map<int64_t, std::string> data =
      testsupport::FsdumpCatEach(image, wanted, 3, testsupport::TempDir("btrfs-cat-removed"));
  for (size_t i = 0; i < wanted.size(); i += 2) {
    ASSERT_EQ(data.count(wanted[i]), 1u);
    EXPECT_FALSE(data.at(wanted[i]).empty());
    EXPECT_EQ(data.at(wanted[i]), data.at(wanted[i + 1])) << wanted[i];
  }
}

// ---- Through the engine ----

class BtrfsDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetReaderEngine();
    RegisterBtrfsReader();
    CanAnalyse = true;
  }
  void TearDown() override {
    CanAnalyse = true;
    testsupport::ResetReaderEngine();
  }
  int Analyse(const std::string& stem) {
    TDriveInfo d;
    d.Drive = testsupport::FixtureImage("btrfs/" + stem + ".img");
    d.BytesPerSector = 512;
    d.FileSystem = TFileSystem::fsBtrfs;
    const int n = Drives.Add(d, false);
    BtrfsReader.AnalyseSystem(n);
    return n;
  }
  PDriveInfo At(int n) { return &Drives.List[static_cast<size_t>(n)]; }
  // The path of a file-list entry from its drive's root, "" when a folder of the chain is not listed.
  static std::string PathOf(const TFile& file) {
    std::string path = file.FileInfo.strName;
    int64_t parent = file.ParentCluster;
    for (int steps = 0; parent != fcRootDir && steps < 64; ++steps) {
      const TFile* folder = nullptr;
      for (const TFile& f : Files.List)
        if (f.FileInfo.blnFolder && f.FileInfo.aDriveNumber == file.FileInfo.aDriveNumber &&
            f.FileInfo.FirstCluster == parent)
          folder = &f;
      if (folder == nullptr) return "";
      path = folder->FileInfo.strName + "/" + path;
      parent = folder->ParentCluster;
    }
    return path;
  }
  const TFile& Find(int drive, const std::string& path) {
    for (const TFile& f : Files.List)
      if (f.FileInfo.aDriveNumber == drive && !f.FileInfo.blnDeleted && !f.FileInfo.blnFolder && PathOf(f) == path)
        return f;
    ADD_FAILURE() << "no file " << path;
    static const TFile none;
    return none;
  }
  static std::string Read(int drive, const TFile& file, int64_t start, int64_t size, int inc = 0) {
    TByteDynArray out;
    BtrfsReader.GetFileData(&Drives.List[static_cast<size_t>(drive)], out, file, start, size, inc);
    return std::string(out.begin(), out.end());
  }
};

TEST_F(BtrfsDataTest, OneCompressedExtentPerRead) {
  const int n = Analyse("files");
  const std::map<std::string, std::string> manifest = Hashes("files.sha256");
  for (const std::string a : {"zlib", "lzo", "zstd"}) {
    SCOPED_TRACE(a);
    const TFile& f = Find(n, a + "/three-" + a + ".txt");
    ASSERT_EQ(f.FileInfo.aSize, 307200);
    const std::string whole = testsupport::ReadFoundFile(f);
    EXPECT_EQ(testsupport::Sha256Hex(whole), manifest.at(a + "/three-" + a + ".txt"));
    // Three extents of 128 KiB or less; the bytes at 200000 lie in the second, which alone is decoded.
    ASSERT_EQ(BtrfsReader.LastFileExtents().Extents.size(), 3u);
    const TBtrfs::TExtentBlocks blocks = BtrfsReader.GetExtentBlocks(200000, 4096, f.FileInfo.aSize);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].Extent->FileOffset, 131072);
    EXPECT_EQ(blocks[0].Offset, 200000 - 131072);
    const int64_t before = BtrfsReader.ExtentDecodes;
    EXPECT_EQ(Read(n, f, 200000, 4096), whole.substr(200000, 4096));
    EXPECT_EQ(BtrfsReader.ExtentDecodes - before, 1);
    // Read in small pieces, each extent is decoded once.
    std::string pieces;
    for (int64_t pos = 0; pos < f.FileInfo.aSize; pos += 3000) pieces += Read(n, f, pos, 3000);
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(BtrfsReader.ExtentDecodes - before, 4);
  }
}

TEST_F(BtrfsDataTest, MiddleOfAReflinkedExtentAndTheSectorBefore) {
  const int n = Analyse("files");
  const TFile& original = Find(n, "reflink/original.bin");
  const std::string source = testsupport::ReadFoundFile(original);
  ASSERT_EQ(source.size(), 196608u);
  TFileFragments originalFragments;
  BtrfsReader.GetFileFragments(original, originalFragments);
  ASSERT_EQ(originalFragments.size(), 1u);

  // The copy shares the original's extent but for pages 20 to 23, rewritten: its last item starts 98304
  // bytes into the shared extent.
  const TFile& copy = Find(n, "reflink/copy.bin");
  const std::string data = testsupport::ReadFoundFile(copy);
  EXPECT_EQ(data.substr(0, 81920), source.substr(0, 81920));
  EXPECT_NE(data.substr(81920, 16384), source.substr(81920, 16384));
  EXPECT_EQ(data.substr(98304), source.substr(98304));
  const TBtrfs::TExtents& extents = BtrfsReader.LastFileExtents().Extents;
  ASSERT_EQ(extents.size(), 3u);
  EXPECT_EQ(extents[2].ExtentOffset, 98304);
  EXPECT_EQ(extents[2].VirtualAddress, extents[0].VirtualAddress);

  // Sector -1: the 512 bytes in front of the item's data on disk (the original's bytes there), then the first
  // 512 bytes of the file from 98304.
  EXPECT_EQ(Read(n, copy, 98304, 1024, -1), source.substr(98304 - 512, 1024));
  EXPECT_EQ(Read(n, copy, 98304, 1024, 0), source.substr(98304, 1024));

  // Fragments: where each item's bytes lie; the last one 98304 bytes into the original's extent.
  TFileFragments fragments;
  BtrfsReader.GetFileFragments(copy, fragments);
  ASSERT_EQ(fragments.size(), 3u);
  EXPECT_EQ(fragments[0].FirstSectorInDrive, originalFragments[0].FirstSectorInDrive);
  EXPECT_EQ(fragments[0].SectorCount, 160);
  EXPECT_EQ(fragments[1].FirstSectorInFile, 160);
  EXPECT_EQ(fragments[1].SectorCount, 32);
  EXPECT_EQ(fragments[2].FirstSectorInDrive, originalFragments[0].FirstSectorInDrive + 192);
  EXPECT_EQ(fragments[2].FirstSectorInFile, 192);
  EXPECT_EQ(fragments[2].SectorCount, 192);
}

TEST_F(BtrfsDataTest, FragmentsAndSizeOnDisk) {
  const int n = Analyse("files");
  struct Case {
    std::string Path;
    int64_t SizeOnDisk;
    std::vector<std::pair<int64_t, int64_t>> Fragments;  // first sector in the file, sector count
  } cases[] = {
      {"hello.txt", 0, {{0, 1}}},                          // inline: no extent on disk, at sector 0
      {"alloc/prealloc.bin", 262144, {{0, 512}}},           // preallocated: allocated, read as zeros
      {"sparse/sparse-mid.bin", 8192, {{0, 8}, {800, 8}}},  // NO_HOLES: no item for the hole
      {"sparse/sparse-head.txt", 8192, {{128, 16}}},
      {"sparse/sparse-tail.txt", 8192, {{0, 16}}},  // 5000 bytes in a block-sized extent, then no item
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    const TFile& f = Find(n, c.Path);
    EXPECT_EQ(BtrfsReader.GetSizeOnDisk(f), c.SizeOnDisk);
    TFileFragments fragments;
    BtrfsReader.GetFileFragments(f, fragments);
    std::vector<std::pair<int64_t, int64_t>> got;
    for (const TFileFragment& g : fragments) got.emplace_back(g.FirstSectorInFile, g.SectorCount);
    EXPECT_EQ(got, c.Fragments);
    if (c.SizeOnDisk == 0) {
      ASSERT_EQ(fragments.size(), 1u);
      EXPECT_EQ(fragments[0].FirstSectorInDrive, 0);
    }
  }
  // Compressed: the stored bytes, less than the file's.
  const TFile& zlib = Find(n, "zlib/three-zlib.txt");
  const int64_t stored = BtrfsReader.GetSizeOnDisk(zlib);
  EXPECT_GT(stored, 0);
  EXPECT_LT(stored, zlib.FileInfo.aSize);
  // A record of no known drive: its size.
  TFile lost = zlib;
  lost.FileInfo.aDriveNumber = 99;
  EXPECT_EQ(BtrfsReader.GetSizeOnDisk(lost), zlib.FileInfo.aSize);
}

TEST_F(BtrfsDataTest, InlineDataAndReadsPastTheEnd) {
  const int n = Analyse("files");
  const TFile& hello = Find(n, "hello.txt");
  EXPECT_EQ(Read(n, hello, 0, 4096), "Hello from the Btrfs fixture.\n");
  EXPECT_EQ(Read(n, hello, 6, 4), "from");
  EXPECT_EQ(Read(n, hello, 30, 4096), "");
  EXPECT_EQ(Read(n, hello, 1000, 4096), "");
  // Compressed inline data: 3000 bytes from a few hundred.
  const std::string zlib = Read(n, Find(n, "zlib/inline-big.txt"), 0, 65536);
  EXPECT_EQ(zlib.size(), 3000u);
  EXPECT_EQ(Read(n, Find(n, "lzo/inline-big.txt"), 0, 65536), zlib);
  EXPECT_EQ(Read(n, Find(n, "zstd/inline-big.txt"), 0, 65536), zlib);
  // Preallocated beyond the size: the file ends at its size.
  const TFile& beyond = Find(n, "alloc/beyond.bin");
  EXPECT_EQ(Read(n, beyond, 0, 1 << 20).size(), 5000u);
}

TEST_F(BtrfsDataTest, HeldExtentsBelongToTheirDrive) {
  // The same file number on two volumes: each read gives its own volume's file.
  const int a = Analyse("files");
  const int b = Analyse("holes");
  const std::map<std::string, std::string> hashesA = Hashes("files.sha256");
  const std::map<std::string, std::string> hashesB = Hashes("holes.sha256");
  int pairs = 0;
  for (const TFile& fb : Files.List) {
    if (fb.FileInfo.aDriveNumber != b || fb.FileInfo.blnFolder || fb.FileInfo.blnDeleted) continue;
    for (const TFile& fa : Files.List) {
      if (fa.FileInfo.aDriveNumber != a || fa.FileInfo.blnFolder || fa.FileInfo.blnDeleted ||
          fa.FileInfo.FirstCluster != fb.FileInfo.FirstCluster)
        continue;
      SCOPED_TRACE(PathOf(fa) + " and " + PathOf(fb));
      ASSERT_EQ(hashesA.count(PathOf(fa)), 1u);
      ASSERT_EQ(hashesB.count(PathOf(fb)), 1u);
      EXPECT_EQ(testsupport::Sha256Hex(testsupport::ReadFoundFile(fa)), hashesA.at(PathOf(fa)));
      EXPECT_EQ(testsupport::Sha256Hex(testsupport::ReadFoundFile(fb)), hashesB.at(PathOf(fb)));
      ++pairs;
    }
  }
  EXPECT_GT(pairs, 0);
}

TEST_F(BtrfsDataTest, HostileSizesInAnExtentItemLeaveItsBytesZero) {
  // A copy of the volume whose items of zlib/three-zlib.txt claim a decoded size of 2^40 bytes (second extent)
  // and a stored size of 2^40 bytes (third): those pieces read as zeros, nothing is sized by them, the first
  // extent still reads.
  const int n = Analyse("files");
  const TFile& f = Find(n, "zlib/three-zlib.txt");
  const std::string whole = testsupport::ReadFoundFile(f);
  ASSERT_EQ(whole.size(), 307200u);
  ASSERT_EQ(f.FileInfo.FirstClusters.size(), 1u);
  const int64_t leaf = f.FileInfo.FirstClusters[0];
  const int64_t inode = BtrfsReader.GetObjectID(At(n), f.FileInfo.FirstCluster);
  const uint32_t nodeSize = At(n)->BtrfsInfo.NodeSize;
  std::string image = testsupport::ReadWholeFile(At(n)->Drive);
  ASSERT_FALSE(image.empty());
  int patched = 0;
  for (const TBtrfsChunk& chunk : At(n)->BtrfsInfo.Chunks) {
    if (leaf < chunk.AddressVirtual || leaf >= chunk.AddressVirtual + chunk.Size) continue;
    for (const TBtrfsChunkItem& stripe : chunk.Items) {  // every copy of the leaf (DUP metadata)
      const size_t at = static_cast<size_t>(stripe.Offset + (leaf - chunk.AddressVirtual));
      ASSERT_LE(at + nodeSize, image.size());
      auto le = [&](size_t pos, int width) {
        uint64_t v = 0;
        for (int k = width - 1; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(image[pos + static_cast<size_t>(k)]);
        return v;
      };
      const uint32_t items = static_cast<uint32_t>(le(at + 96, 4));
      for (uint32_t i = 0; i < items; ++i) {
        const size_t header = at + 101 + size_t{i} * 25;
        if (le(header, 8) != static_cast<uint64_t>(inode) || static_cast<uint8_t>(image[header + 8]) != 108) continue;
        const uint64_t offset = le(header + 9, 8);
        const size_t data = at + 101 + le(header + 17, 4);
        // ram_bytes at 8 of the item's data, disk_num_bytes at 29.
        const size_t field = offset == 131072 ? data + 8 : offset == 262144 ? data + 29 : 0;
        if (field == 0) continue;
        for (int k = 0; k < 8; ++k) image[field + static_cast<size_t>(k)] = k == 5 ? 1 : 0;  // 2^40
        ++patched;
      }
    }
  }
  ASSERT_GE(patched, 2);
  const std::string path = testsupport::TempDir("btrfs-hostile") + "/files.img";
  testsupport::WriteWholeFile(path, image);
  image.clear();
  TDriveInfo d;
  d.Drive = path;
  d.BytesPerSector = 512;
  d.FileSystem = TFileSystem::fsBtrfs;
  const int m = Drives.Add(d, false);
  BtrfsReader.AnalyseSystem(m);
  const std::string hostile = testsupport::ReadFoundFile(Find(m, "zlib/three-zlib.txt"));
  ASSERT_EQ(hostile.size(), 307200u);
  EXPECT_EQ(hostile.substr(0, 131072), whole.substr(0, 131072));
  EXPECT_EQ(hostile.substr(131072), std::string(307200 - 131072, '\0'));
}

// ---- Extent order and pieces ----

btrfs::Extent Item(int64_t fileOffset, int64_t size, int64_t generation, int64_t address = 1 << 20) {
  btrfs::Extent e;
  e.AType = 1;
  e.FileOffset = fileOffset;
  e.FileSize = size;
  e.Generation = generation;
  e.VirtualAddress = address;
  e.ExtentSize = size;
  return e;
}

void ClearHeldExtents() {
  TFile none;
  BtrfsReader.LoadFileExtents(nullptr, none);
}

TEST(BtrfsExtents, TheLaterGenerationWins) {
  struct Case {
    const char* What;
    std::vector<btrfs::Extent> Added;
    std::vector<std::pair<int64_t, int64_t>> Held;  // (file offset, generation)
  } cases[] = {
      {"same range, older first", {Item(0, 4096, 5), Item(0, 4096, 9)}, {{0, 9}}},
      {"same range, newer first", {Item(0, 4096, 9), Item(0, 4096, 5)}, {{0, 9}}},
      {"a newer one overlapping the end of an older", {Item(0, 8192, 5), Item(4096, 8192, 7)}, {{4096, 7}}},
      {"an older one overlapping the end of a newer", {Item(0, 8192, 7), Item(4096, 8192, 5)}, {{0, 7}}},
      {"a newer one over two older", {Item(0, 4096, 3), Item(4096, 4096, 3), Item(0, 8192, 4)}, {{0, 4}}},
      {"apart, in any order", {Item(8192, 4096, 1), Item(0, 4096, 2), Item(4096, 4096, 1)}, {{0, 2}, {4096, 1}, {8192, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ClearHeldExtents();
    for (const btrfs::Extent& e : c.Added) BtrfsReader.AddExtent(e);
    std::vector<std::pair<int64_t, int64_t>> held;
    for (const btrfs::Extent& e : BtrfsReader.LastFileExtents().Extents) held.emplace_back(e.FileOffset, e.Generation);
    EXPECT_EQ(held, c.Held);
  }
}

TEST(BtrfsExtents, PiecesOfARangeWithHoles) {
  ClearHeldExtents();
  BtrfsReader.AddExtent(Item(0, 4096, 1));
  BtrfsReader.AddExtent(Item(8192, 4096, 1));
  btrfs::Extent hole = Item(12288, 4096, 1, 0);  // a hole item: no disk address
  BtrfsReader.AddExtent(hole);
  struct Case {
    int64_t Start, Size;
    std::vector<std::tuple<int64_t, int64_t, int64_t>> Pieces;  // offset, size, extent's file offset or -1
  } cases[] = {
      {0, 20000, {{0, 4096, 0}, {0, 4096, -1}, {0, 4096, 8192}, {0, 4096, -1}, {0, 3616, -1}}},
      {5000, 4000, {{0, 3192, -1}, {0, 808, 8192}}},
      {9000, 100, {{808, 100, 8192}}},
      {19000, 5000, {{0, 1000, -1}}},  // up to the file's size
      {20000, 10, {}},
      {-1, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Start);
    std::vector<std::tuple<int64_t, int64_t, int64_t>> got;
    for (const TBtrfs::TExtentBlock& b : BtrfsReader.GetExtentBlocks(c.Start, c.Size, 20000))
      got.emplace_back(b.Offset, b.Size, b.Extent == nullptr ? -1 : b.Extent->FileOffset);
    EXPECT_EQ(got, c.Pieces);
  }
  ClearHeldExtents();
}

// ---- Decoders ----

std::vector<uint8_t> Text(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "decoder line " + std::to_string(i * 7919 % 100003) + "\n";
  return std::vector<uint8_t>(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(BtrfsDecoders, DamagedAndHostileExtents) {
  const std::vector<uint8_t> plain = Text(65536);
  std::vector<uint8_t> zlib(compressBound(plain.size()));
  uLongf zlibSize = zlib.size();
  ASSERT_EQ(compress2(zlib.data(), &zlibSize, plain.data(), plain.size(), 6), Z_OK);
  zlib.resize(zlibSize);
  // zstd decodes whole blocks: flushed every 8 KiB, a cut stream still holds complete blocks. The kernel writes
  // windows of 128 KiB at most; a frame asking for 2 MiB is refused.
  auto zstdStream = [&](int windowLog) {
    std::vector<uint8_t> zstd(ZSTD_compressBound(plain.size()) + 1024);
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLog);
    ZSTD_outBuffer o{zstd.data(), zstd.size(), 0};
    for (size_t at = 0; at < plain.size(); at += 8192) {
      ZSTD_inBuffer i{plain.data() + at, 8192, 0};
      const bool last = at + 8192 >= plain.size();
      while (ZSTD_compressStream2(c, &o, &i, last ? ZSTD_e_end : ZSTD_e_flush) != 0) {
      }
    }
    ZSTD_freeCCtx(c);
    zstd.resize(o.pos);
    return zstd;
  };
  const std::vector<uint8_t> zstd = zstdStream(17);
  const std::vector<uint8_t> wide = zstdStream(21);
  TByteDynArray refused;
  EXPECT_EQ(btrfs::DecodeExtentData(btrfs::kCompressionZstd, wide.data(), wide.size(), 65536, 131072, refused), 0);
  for (const auto& [compression, stream] : {std::pair{btrfs::kCompressionZlib, zlib}, std::pair{btrfs::kCompressionZstd, zstd}}) {
    SCOPED_TRACE(int{compression});
    TByteDynArray out;
    // Whole: the data.
    EXPECT_EQ(btrfs::DecodeExtentData(compression, stream.data(), stream.size(), 65536, 131072, out), 65536);
    EXPECT_EQ(out, plain);
    // Stopped at the extent's decoded size, whatever the stream holds.
    EXPECT_EQ(btrfs::DecodeExtentData(compression, stream.data(), stream.size(), 1000, 131072, out), 1000);
    EXPECT_EQ(out, std::vector<uint8_t>(plain.begin(), plain.begin() + 1000));
    // Cut short: what decodes is kept, the rest is zeros.
    const int64_t got = btrfs::DecodeExtentData(compression, stream.data(), stream.size() / 2, 65536, 131072, out);
    EXPECT_GT(got, 0);
    EXPECT_LT(got, 65536);
    ASSERT_EQ(out.size(), 65536u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, plain.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + got, out.end(), [](uint8_t b) { return b == 0; }));
    // A damaged start: zeros.
    std::vector<uint8_t> broken = stream;
    for (size_t i = 0; i < 8 && i < broken.size(); ++i) broken[i] ^= 0xA5;
    EXPECT_EQ(btrfs::DecodeExtentData(compression, broken.data(), broken.size(), 65536, 131072, out), 0);
    EXPECT_EQ(out.size(), 65536u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
  }
  // A decoded size above the bound, 2^40 bytes, or none: refused before anything is sized.
  TByteDynArray out;
  for (const int64_t size : {int64_t{1} << 40, int64_t{131073}, int64_t{0}, int64_t{-5}}) {
    EXPECT_EQ(btrfs::DecodeExtentData(btrfs::kCompressionZlib, zlib.data(), zlib.size(), size, 131072, out), -1);
    EXPECT_TRUE(out.empty());
  }
  EXPECT_EQ(btrfs::DecodeExtentData(4, zlib.data(), zlib.size(), 4096, 131072, out), -1);
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(BtrfsLZO, ExtentsMadeWithLiblzo2) {
  const std::vector<std::string> lines =
      testsupport::SplitLines(testsupport::ReadWholeFile(testsupport::FixtureImage("btrfs/lzo-vectors.txt")));
  std::set<std::string> names;
  for (const std::string& line : lines) {
    const std::vector<std::string> c = testsupport::SplitTabs(line);
    ASSERT_EQ(c.size(), 5u);
    SCOPED_TRACE(c[0]);
    names.insert(c[0]);
    const size_t size = std::stoul(c[1]);
    const int64_t written = std::stoll(c[2]);
    const std::vector<uint8_t> expected = FromHex(c[3]);
    const std::vector<uint8_t> extent = FromHex(c[4]);
    // The output inside a larger buffer: nothing is written past its end.
    std::vector<uint8_t> buffer(size + 64, 0xEE);
    EXPECT_EQ(btrfs::LZODecompress(extent.data(), extent.size(), buffer.data(), size), written);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(size), buffer.end(),
                            [](uint8_t b) { return b == 0xEE; }));
    // Through the extent decoder: the same bytes, the rest zero.
    TByteDynArray out;
    EXPECT_EQ(btrfs::DecodeExtentData(btrfs::kCompressionLZO, extent.data(), extent.size(), static_cast<int64_t>(size),
                                      131072, out),
              written);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
  }
  EXPECT_EQ(names.size(), 10u);
}

TEST(BtrfsLZO, SegmentLimits) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Segment;
    int64_t Capacity;
    std::string Expected;
  } cases[] = {
      {"a leading literal run", {17 + 5, 'h', 'e', 'l', 'l', 'o'}, 16, "hello"},
      {"a literal run past the input is not copied", {17 + 5, 'h', 'e', 'l'}, 16, ""},
      {"a literal run past the output is not copied", {17 + 5, 'h', 'e', 'l', 'l', 'o'}, 4, ""},
      // 4 literals, then an M2 match of 8 bytes at distance 2: the pattern repeats.
      {"an overlapping match repeats", {17 + 4, 'a', 'b', 'c', 'd', 0xE4, 0x00}, 32, "abcdcdcdcdcd"},
      {"a match longer than the room is cut", {17 + 4, 'a', 'b', 'c', 'd', 0xE4, 0x00}, 7, "abcdcdc"},
      {"a match before the output ends the segment", {17 + 4, 'a', 'b', 'c', 'd', 0x5C, 0x00}, 32, "abcd"},
      {"an operand past the input ends it", {17 + 4, 'a', 'b', 'c', 'd', 0xE4}, 32, "abcd"},
      {"no room", {17 + 1, 'x'}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<uint8_t> out(static_cast<size_t>(c.Capacity) + 8, 0);
    const int64_t n = btrfs::LZO1XDecompressSegment(c.Segment.data(), static_cast<int64_t>(c.Segment.size()),
                                                    out.data(), c.Capacity);
    EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.Expected);
    EXPECT_TRUE(std::all_of(out.begin() + c.Capacity, out.end(), [](uint8_t b) { return b == 0; }));
  }
}


TEST_F(BtrfsDataTest, FilesWithHolesSaveAsSparseFilesAndHugeSizesEndInTime) {
  // The holes volume's files (hole items, or none on a NO_HOLES volume) save with their holes left unwritten,
  // their bytes as btrfs restore wrote them.
  std::map<std::string, std::string> sha;
  for (const std::string& line :
       testsupport::SplitLines(testsupport::ReadWholeFile(testsupport::FixtureSource("btrfs/holes.sha256"))))
    if (line.size() > 66) sha[line.substr(66)] = line.substr(0, 64);
  const int n = Analyse("holes");
  CanSaveFiles = true;
  for (const char* path : {"sparse-head.txt", "sparse-mid.bin", "sparse-tail.txt"}) {
    SCOPED_TRACE(path);
    const TFile& file = Find(n, path);
    TDataMap map;
    ASSERT_TRUE(BtrfsReader.GetDataMap(file, map));
    EXPECT_FALSE(map.Damaged);
    EXPECT_EQ(map.End, file.FileInfo.aSize);
    const std::string target = testsupport::TempDir("btrfs-sparse-save") + "/file";
    EXPECT_TRUE(SaveFile(file, target, -1, -1).Complete());
    EXPECT_EQ(testsupport::Sha256Hex(testsupport::ReadWholeFile(target)), sha.at(path));
    struct stat st{};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_LT(int64_t{st.st_blocks} * 512, file.FileInfo.aSize);
  }
  // A size of 2^60 over the same extents (a legitimate size: items reach 2^63 - 1): the data map ends there
  // and nothing reads the hole; a negative size (the sign bit of the item's u64 set) is damaged and reads
  // nothing.
  TFile huge = Find(n, "sparse-head.txt");
  huge.FileInfo.aSize = int64_t{1} << 60;
  TDataMap map;
  ASSERT_TRUE(BtrfsReader.GetDataMap(huge, map));
  EXPECT_FALSE(map.Damaged);
  EXPECT_EQ(map.End, int64_t{1} << 60);
  ASSERT_FALSE(map.Ranges.empty());
  EXPECT_LE(map.Ranges.back().Start + map.Ranges.back().Length, 73728);
  TFile negative = huge;
  negative.FileInfo.aSize = INT64_MIN;
  ASSERT_TRUE(BtrfsReader.GetDataMap(negative, map));
  EXPECT_TRUE(map.Damaged);
  EXPECT_EQ(map.End, 0);
  EXPECT_TRUE(map.Ranges.empty());
  EXPECT_EQ(Read(n, negative, 0, 4096), "");
}

}  // namespace
