// The HFS+ reader on volumes written by xorriso and on volumes from tests/fixtures/hfs/gen_hfs.py (deleted
// records in the journal and in node free space, overflow extents, HFSX, a damaged catalog), compared with
// The Sleuth Kit (fsstat, fls, icat) where it is installed and with what the generator wrote.
#include "engine/apple/hfs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/file_data.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/volumes/partitions.h"
#include "engine/core/readers.h"
#include "engine/core/sectors.h"
#include "tests/engine/apple/hfs_test_support.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/fixtures.h"
#include "tests/support/found_files.h"
#include "tests/support/sha256.h"
#include "tests/support/sleuthkit.h"

namespace {

namespace fs = std::filesystem;

// Clears the global engine state that every case shares: the found files, their count and add
// callback, the drive list, open devices, the last failed read and the partition-recovery
// settings. Indexes returned by Drives.Add count from an empty list again, and pointers into
// Files.List from a previous image must not be used afterwards.
void ResetEngine() {
  Files.List.clear();
  Files.FoundCount = 0;
  Files.OnCanBeAdded = nullptr;
  Drives.List.clear();
  CloseDevices();
  ResetLastFailedRead();
  // HeaderAcceptance switches FullAnalyse on for some cases; clearing it here keeps scan-mode
  // acceptance rules from reaching the next case.
  PartRecAnalyseInfo = TPartRecAnalyseInfo();
}

using testsupport::CommandOutput;
using testsupport::ShellQuote;

// The static caches the probe, so the three tools are looked up once per test process; all three
// must be present or every Sleuth Kit comparison is skipped.
bool HaveTsk() {
  static const bool have = testsupport::ToolsInstalled({"fls", "icat", "fsstat"});
  return have;
}

// Registers an image as an HFS+ drive without probing it. With the default sector count of 0,
// GetDriveInfo fills the count from the header (see the check of SectorsCount against TotalBlocks
// * BlockSize / 512).
int OpenImageDrive(const std::string& path, int64_t firstSector = 0, int64_t sectors = 0) {
  TDriveInfo d;
  d.Drive = path;
  d.FileSystem = TFileSystem::fsHFS;
  d.DefaultSystem = TFileSystem::fsHFS;
  d.FirstSector = firstSector;
  d.SectorsCount = sectors;
  return Drives.Add(d, false);
}

// A writable copy of a fixture changed by `patch` (offset, bytes).
std::string PatchedCopy(const std::string& image, const std::string& name,
                        const std::vector<std::pair<int64_t, std::string>>& patches) {
  // The copy is overwritten each time, so a loop that patches under one name starts each pass from
  // the untouched fixture and patches never accumulate.
  std::string dir = testsupport::TempDir(name);
  std::string copy = dir + "/" + fs::path(image).filename().string();
  fs::copy_file(image, copy, fs::copy_options::overwrite_existing);
  // in|out without trunc keeps the file's size and every byte outside the patches; opening for
  // output alone would truncate the copy.
  std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
  for (const auto& [offset, bytes] : patches) {
    // Offsets are absolute from the start of the file; patches are written in order, so an
    // overlapping later patch wins.
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return copy;
}

// Paths of a drive's entries, built from their parents as the folder tree does.
struct Listed {
  // Path relative to the volume root, without a leading "/", as fls -p and the .expect files write
  // it.
  std::string Path;
  // Points into Files.List, so it dangles once ResetEngine clears the list or the list grows.
  const TFile* File;
};
// Two passes: first every folder of the drive is indexed by its FirstCluster, the catalog ID that
// is compared with fls inodes; then each entry's path is built by following ParentCluster through
// that index.
std::vector<Listed> ListDrive(int drive) {
  std::map<int64_t, const TFile*> folders;
  for (const TFile& f : Files.List)
    if (f.FileInfo.aDriveNumber == drive && f.FileInfo.blnFolder && f.FileInfo.FirstCluster > 0) {
      auto it = folders.find(f.FileInfo.FirstCluster);
      // When a deleted and a live folder share an ID, the live one names the path; otherwise the
      // first one met is kept.
      if (it == folders.end() || (it->second->FileInfo.blnDeleted && !f.FileInfo.blnDeleted))
        folders[f.FileInfo.FirstCluster] = &f;
    }
  // std::function lets the lambda call itself for the parent chain.
  std::function<std::string(const TFile&, int)> path = [&](const TFile& f, int depth) -> std::string {
    // The depth cap of 64 ends a parent chain that loops (a folder listed as its own ancestor),
    // returning the bare name instead of recursing without end.
    if (f.ParentCluster == fcRootDir || depth > 64) return f.FileInfo.strName;
    auto it = folders.find(f.ParentCluster);
    // A parent missing from the index is written as "?ID", so orphans still appear and fail path
    // comparisons visibly instead of vanishing.
    std::string parent = it == folders.end() ? "?" + std::to_string(f.ParentCluster) : path(*it->second, depth + 1);
    return parent + "/" + f.FileInfo.strName;
  };
  std::vector<Listed> result;
  for (const TFile& f : Files.List)
    if (f.FileInfo.aDriveNumber == drive && f.FileInfo.FirstCluster > 0) result.push_back({path(f, 0), &f});
  return result;
}

using testsupport::ReadFoundFile;

// SetUp and TearDown both reset the engine. TearDown also clears the pump hook and turns
// CanAnalyse back on, because ProgressAndCancel sets the first and switches the second off.
class HfsReader : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngine();
    RegisterHFSReader();
    CanAnalyse = true;
    CanSaveFiles = true;
    OnAnalyseProgressChanged = nullptr;
  }
  void TearDown() override {
    PumpEventsHook = nullptr;
    OnAnalyseProgressChanged = nullptr;
    CanAnalyse = true;
    ResetEngine();
  }

  // Opens the image at sector 0 and runs the full analysis; the drive number returned indexes
  // Drives.List.
  int Analyse(const std::string& path) {
    int n = OpenImageDrive(path);
    HFSReader.AnalyseSystem(n);
    return n;
  }
};

// ---- Volume header ----

TEST_F(HfsReader, HeaderAndVolumeNameEqualFsstat) {
  if (!HaveTsk()) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  for (const char* image : {"hfs/xorriso.img", "hfs/journal.img", "hfs/hfsx.img"}) {
    SCOPED_TRACE(image);
    std::string path = testsupport::FixtureImage(image);
    int n = OpenImageDrive(path);
    // The loop adds one drive per image without resetting, so the reference is taken after this
    // iteration's Add and is not used past it.
    TDriveInfo& d = Drives.List[n];
    ASSERT_TRUE(HFSReader.GetDriveInfo(&d));
    std::string fsstat = CommandOutput("fsstat " + ShellQuote(path));
    EXPECT_NE(fsstat.find("Volume Name: " + d.VolumeName + "\n"), std::string::npos) << d.VolumeName;
    EXPECT_NE(fsstat.find("Allocation Block Size: " + std::to_string(d.HFSInfo.BlockSize)), std::string::npos);
    EXPECT_NE(fsstat.find("Block Range: 0 - " + std::to_string(d.HFSInfo.TotalBlocks - 1)), std::string::npos);
    // For example 100 blocks of 4096 bytes give 409600 / 512 = 800 sectors.
    EXPECT_EQ(d.SectorsCount, int64_t{d.HFSInfo.TotalBlocks} * d.HFSInfo.BlockSize / 512);
    // The first header is intact in these images, so the alternate copy is not the one used.
    EXPECT_FALSE(d.HFSInfo.IsVolumeHeaderCopy);
    EXPECT_FALSE(d.HFSInfo.SystemFiles.Catalog.empty());
  }
}

// journal.img's layout: info block in block 12, journal from block 13 (53248 bytes) over 16 blocks
// of 4096.
TEST_F(HfsReader, JournalLocationAndStructureMap) {
  int n = OpenImageDrive(testsupport::FixtureImage("hfs/journal.img"));
  TDriveInfo& d = Drives.List[n];
  ASSERT_TRUE(HFSReader.GetDriveInfo(&d));
  EXPECT_EQ(d.HFSInfo.Journal.Info, 12u);
  EXPECT_EQ(d.HFSInfo.Journal.Start, 13 * 4096);
  EXPECT_EQ(d.HFSInfo.Journal.Size, 16 * 4096);
  EXPECT_EQ(d.HFSInfo.FilesCount, 5u);
  EXPECT_EQ(d.HFSInfo.FoldersCount, 3u);
  THFSStructure map;
  HFSReader.FillStructure(&d, map);
  // Sector 2 is byte 1024, the main header; SectorsCount - 2 is the alternate header 1024 bytes
  // before the end.
  EXPECT_EQ(map.VolumeHeaders, (TInt64DynArray{2, d.SectorsCount - 2}));
  // No startup and no attributes file: allocation, extents, catalog and journal by their first blocks.
  std::vector<std::pair<int64_t, uint32_t>> got;
  for (const THFSSystemFileOffset& o : map.SystemFiles) got.emplace_back(o.ID, o.Block);
  // Sorted by first block: ID 6 at block 1, 3 at 2, 4 at 4, 17 at 13, the journal start checked
  // above.
  EXPECT_EQ(got, (std::vector<std::pair<int64_t, uint32_t>>{{6, 1}, {3, 2}, {4, 4}, {17, 13}}));
}

// No image is opened: FillStructure works from the HFSInfo fields and sector count alone, so
// 1000000 sectors give alternate header sector 999998.
TEST_F(HfsReader, StructureMapOfAMillionSectorVolume) {
  TDriveInfo d;
  d.BytesPerSector = 512;
  d.SectorsCount = 1000000;
  d.HFSInfo.BlockSize = 4096;
  d.HFSInfo.SystemFiles.Catalog = {{900, 10}};
  d.HFSInfo.SystemFiles.Extents = {{900, 2}};
  d.HFSInfo.SystemFiles.Allocation = {{1, 4}};
  THFSStructure map;
  HFSReader.FillStructure(&d, map);
  EXPECT_EQ(map.VolumeHeaders, (TInt64DynArray{2, 999998}));
  ASSERT_EQ(map.SystemFiles.size(), 3u);
  EXPECT_EQ(map.SystemFiles[0].ID, 6);
  // Extents and catalog both start at block 900; ID 3 stays before ID 4, after allocation at block
  // 1.
  EXPECT_EQ(map.SystemFiles[1].ID, 3);  // equal blocks keep their order
  EXPECT_EQ(map.SystemFiles[2].ID, 4);
}

// A 1536-byte buffer whose header carries the given block size, total and free blocks.
TByteDynArray Header(uint32_t blockSize, uint32_t totalBlocks, uint32_t freeBlocks = 0, uint16_t sig = 0x482B) {
  // 1536 bytes so that the 512-byte header at offset 1024 fits whole.
  TByteDynArray b(1536);
  // Writes big-endian by filling from the last byte backwards; put(1064, 4096, 4) stores 00 00 10
  // 00.
  auto put = [&](size_t at, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) b[at + i] = static_cast<uint8_t>(v);
  };
  put(1024, sig, 2);
  put(1024 + 40, blockSize, 4);
  put(1024 + 44, totalBlocks, 4);
  put(1024 + 48, freeBlocks, 4);
  return b;
}

// Read the table as block size, total blocks, sector size, scan mode, accepted. A 2048-byte block
// under 4096-byte sectors is refused, 3072 is refused in both modes, and with 0xFFFFFFFF blocks
// scan mode takes 65536 but refuses 131072, which the normal mode accepts.
TEST_F(HfsReader, HeaderAcceptance) {
  struct Case {
    uint32_t blockSize, totalBlocks;
    int32_t sectorSize;
    bool partRec;
    bool accepted;
  } cases[] = {
      {4096, 100, 512, false, true},   {0, 100, 512, false, false},     {4096, 0, 512, false, false},
      {2048, 100, 4096, false, false}, {3072, 100, 512, false, false},  {3072, 100, 512, true, false},
      {4096, 100, 512, true, true},    {65536, 0xFFFFFFFF, 512, true, true},     {131072, 0xFFFFFFFF, 512, true, false},
      {131072, 0xFFFFFFFF, 512, false, true},
      // Allocation blocks are powers of two from 512 bytes to 1 MiB.
      {256, 100, 256, false, false},   {512, 100, 512, false, true},    {1u << 20, 100, 512, false, true},
      {1u << 21, 100, 512, false, false}, {1u << 30, 1, 512, false, false}, {0xFFFFFE00, 1, 512, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.blockSize) + "/" + std::to_string(c.sectorSize) + (c.partRec ? " scan" : ""));
    // Mode per case; set back to false after the loop.
    PartRecAnalyseInfo.FullAnalyse = c.partRec;
    TDriveInfo d;
    // The path does not exist, so acceptance is decided from the buffer passed in.
    d.Drive = "/nonexistent-kestrova-image";
    d.BytesPerSector = c.sectorSize;
    EXPECT_EQ(HFSReader.GetDriveInfo(&d, Header(c.blockSize, c.totalBlocks), 0, false), c.accepted);
  }
  PartRecAnalyseInfo.FullAnalyse = false;
  // Among these cases only the signature word at 1024 changes the answer; a 1025-byte buffer,
  // ending one byte into the header, is refused.
  EXPECT_TRUE(HFSReader.IsPartition(Header(4096, 10, 0, 0x4858), 0));
  EXPECT_FALSE(HFSReader.IsPartition(Header(4096, 10, 0, 0x4244), 0));
  EXPECT_FALSE(HFSReader.IsPartition(TByteDynArray(1025), 0));
  // Free blocks beyond the total leave the free size unknown.
  TDriveInfo d;
  d.Drive = "/nonexistent-kestrova-image";
  d.BytesPerSector = 512;
  // The same TDriveInfo serves both calls: 11 free of 10 gives -1, then 4 free must overwrite it
  // with 4 * 4096 = 16384.
  ASSERT_TRUE(HFSReader.GetDriveInfo(&d, Header(4096, 10, 11), 0, false));
  EXPECT_EQ(d.aFreeSize, -1);
  ASSERT_TRUE(HFSReader.GetDriveInfo(&d, Header(4096, 10, 4), 0, false));
  EXPECT_EQ(d.aFreeSize, 4 * 4096);
  // Header() leaves the creation date bytes zero.
  EXPECT_EQ(d.HFSInfo.CreateDate, 0);
}

// A block size from a damaged header is refused before it sizes anything: the volume gives no files, at
// once and without a large allocation (a 1 GiB block once took 1.2 GB and 21 s on a 58 KiB image).
TEST_F(HfsReader, DamagedBlockSizesAreRefused) {
  // Both header copies are patched, at 1024 + 40 and size - 1024 + 40, so the alternate header
  // cannot supply a sound block size either.
  const std::string original = testsupport::FixtureImage("hfs/shared.img");
  const int64_t size = static_cast<int64_t>(fs::file_size(original));
  for (uint32_t blockSize : {1u << 30, 0xFFFFFE00u, 3072u}) {
    SCOPED_TRACE(blockSize);
    ResetEngine();
    // The block size in big-endian order, matching the header field.
    const std::string bytes = {static_cast<char>(blockSize >> 24), static_cast<char>(blockSize >> 16),
                               static_cast<char>(blockSize >> 8), static_cast<char>(blockSize)};
    const std::string copy =
        PatchedCopy(original, "hfs-blocksize", {{1024 + 40, bytes}, {size - 1024 + 40, bytes}});
    // ru_maxrss is the process's peak resident size in KiB on Linux, so the difference is how far
    // the peak rose during the analysis; the limit is 256 MiB.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const int n = Analyse(copy);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Refusing the header leaves the analysis partial, not failed silently as full.
    EXPECT_EQ(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiPartial);
    EXPECT_TRUE(ListDrive(n).empty());
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024);  // KiB
  }
}

// Hard links read as the node file they point at; files the file system compresses (zlib and LZVN, in the
// attribute and in the resource fork) read as their bytes; a symbolic link is a live file whose data is
// its target, and records without a mode are listed as what their record type says.
TEST_F(HfsReader, LinksCompressedFilesAndRecordsWithoutAMode) {
  const int n = Analyse(testsupport::FixtureImage("hfs/special.img"));
  std::map<std::string, const TFile*> byPath;
  // Keyed by path; if two entries share a path, the later one in Files.List is kept.
  for (const Listed& l : ListDrive(n)) byPath[l.Path] = l.File;
  for (const char* p : {"links/one.txt", "links/two.txt", "links/to-one", "oldfolder", "oldfolder/nomode.txt",
                        "packed/lzvn-fork.bin", "HFS+ Private Data/iNode100"})
    ASSERT_TRUE(byPath.count(p)) << p;
  // The link's data is the target text itself.
  EXPECT_EQ(ReadFoundFile(*byPath["links/to-one"]), "../links/one.txt");
  EXPECT_FALSE(byPath["links/to-one"]->FileInfo.blnDeleted);
  EXPECT_TRUE(byPath["oldfolder"]->FileInfo.blnFolder);
  // The hard link reads the same bytes as the node file in the private data folder.
  EXPECT_EQ(ReadFoundFile(*byPath["links/one.txt"]), ReadFoundFile(*byPath["HFS+ Private Data/iNode100"]));
  EXPECT_TRUE(byPath["packed/lzvn-fork.bin"]->FileInfo.Atributes.blnCompressed);
  // Reads that start inside a compressed block and cross into the next one.
  const TFile& packed = *byPath["packed/lzvn-fork.bin"];
  const std::string whole = ReadFoundFile(packed);
  ASSERT_EQ(whole.size(), 140000u);
  std::vector<uint8_t> part;
  ReadFileData(part, packed, 65000, 2000, -1);
  EXPECT_EQ(std::string(part.begin(), part.end()), whole.substr(65000, 2000));
  // Asking for 100 bytes at 139990 of a 140000-byte file gives only the last 10, which is what
  // substr(139990) holds.
  ReadFileData(part, packed, 139990, 100, -1);
  EXPECT_EQ(std::string(part.begin(), part.end()), whole.substr(139990));
}

// The plain drive has no file system preset, so GetInfo must detect HFS+ itself.
TEST_F(HfsReader, DetectedThroughTheEngineProbeAndTheApplePartitionMap) {
  std::string path = testsupport::FixtureImage("hfs/xorriso.img");
  TDriveInfo plain;
  plain.Drive = path;
  int n = Drives.Add(plain, false);
  ASSERT_TRUE(Drives.GetInfo(&Drives.List[n], true, true, false));
  EXPECT_EQ(Drives.List[n].FileSystem, TFileSystem::fsHFS);
  EXPECT_EQ(Drives.List[n].VolumeName, "KHFS");

  TDriveInfo disk;
  disk.Drive = testsupport::FixtureImage("hfs/xorriso-apm.img");
  // Marking the image physical makes GetVolumes read its Apple partition map.
  disk.DriveTypes = TDriveTypes{TDriveType::dtPhysical};
  int dn = Drives.Add(disk, false);
  int found = 0;
  for (const TVolume& v : PartitionsInfo.GetVolumes(&Drives.List[dn])) {
    int vn = OpenImageDrive(disk.Drive, static_cast<int64_t>(v.StartingSector), static_cast<int64_t>(v.SectorCount));
    // OpenImageDrive presets fsHFS; clearing it makes GetInfo detect the file system rather than
    // trust the preset.
    Drives.List[vn].FileSystem = TFileSystem::fsUnknown;
    if (!Drives.GetInfo(&Drives.List[vn], true, true, false) || Drives.List[vn].FileSystem != TFileSystem::fsHFS)
      continue;
    ++found;
    EXPECT_EQ(Drives.List[vn].VolumeName, "KHFS");
    // 58 blocks of 2048 bytes are 232 sectors of 512; the volume header lies 2 sectors further, at
    // 234.
    EXPECT_EQ(Drives.List[vn].FirstSector, 58 * 4);
    HFSReader.AnalyseSystem(vn);
    std::set<std::string> names;
    for (const Listed& l : ListDrive(vn)) names.insert(l.Path);
    EXPECT_TRUE(names.count("docs/notes/deep.txt"));
  }
  // Exactly one partition of the map holds HFS+.
  EXPECT_EQ(found, 1);
}

// ---- Catalog and file data against The Sleuth Kit ----

TEST_F(HfsReader, ListingAndDataEqualFlsAndIcat) {
  if (!HaveTsk()) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  for (const char* image : {"hfs/xorriso.img", "hfs/journal.img", "hfs/hfsx.img"}) {
    SCOPED_TRACE(image);
    ResetEngine();
    std::string path = testsupport::FixtureImage(image);
    int n = Analyse(path);
    // The intact images must be analysed to the end.
    EXPECT_EQ(Drives.List[n].Analysed, TAnalyseInformation::aiFull);
    std::map<std::string, std::pair<std::string, int64_t>> tsk;  // path -> (type, inode)
    const std::string fls = CommandOutput("fls -r -p " + ShellQuote(path));
    for (const testsupport::FlsEntry& e : testsupport::ParseFlsListing(fls)) {
      // fls lists the volume's special files with low inodes and "$" names; the reader does not
      // list them.
      if (e.Inode < 16 && e.Path[0] == '$') continue;  // special files
      // The type string is NameType/MetaType, e.g. "d/d" for a folder.
      tsk[e.Path] = {std::string{e.NameType, '/', e.MetaType}, e.Inode};
    }
    std::map<std::string, const TFile*> ours;
    for (const Listed& l : ListDrive(n))
      if (!l.File->FileInfo.blnDeleted) ours[l.Path] = l.File;
    std::set<std::string> a, b;
    for (auto& [p, v] : tsk) a.insert(p);
    for (auto& [p, v] : ours) b.insert(p);
    EXPECT_EQ(a, b);
    for (auto& [p, f] : ours) {
      SCOPED_TRACE(p);
      auto it = tsk.find(p);
      if (it == tsk.end()) continue;
      // FirstCluster holds the catalog ID, which is the inode number fls prints.
      EXPECT_EQ(f->FileInfo.FirstCluster, it->second.second);
      EXPECT_EQ(f->FileInfo.blnFolder, it->second.first == "d/d");
      if (f->FileInfo.blnFolder) continue;
      std::string icat = CommandOutput("icat " + ShellQuote(path) + " " + std::to_string(it->second.second));
      EXPECT_EQ(f->FileInfo.aSize, static_cast<int64_t>(icat.size()));
      // With EXPECT_TRUE a mismatch prints no file contents.
      EXPECT_TRUE(ReadFoundFile(*f) == icat);
    }
  }
}

// ---- Deleted entries and data against what the generator wrote ----

TEST_F(HfsReader, GeneratedVolumesListWhatWasWritten) {
  // The engine is reset per image so drive numbers and found files from the previous image do not
  // mix in.
  for (const char* name : {"journal", "hfsx", "shared", "special"}) {
    SCOPED_TRACE(name);
    ResetEngine();
    int n = Analyse(testsupport::FixtureImage(std::string("hfs/") + name + ".img"));
    std::map<std::string, hfstest::ExpectedEntry> expected;
    for (const hfstest::ExpectedEntry& e : hfstest::ReadExpect(name)) expected[e.Path] = e;
    std::map<std::string, int> seen;
    for (const Listed& l : ListDrive(n)) {
      SCOPED_TRACE(l.Path);
      ++seen[l.Path];
      auto it = expected.find(l.Path);
      // Any listed path the generator did not write fails here.
      ASSERT_NE(it, expected.end());
      const TFileInfo& f = l.File->FileInfo;
      EXPECT_EQ(f.blnDeleted, it->second.Deleted);
      EXPECT_EQ(f.blnFolder, it->second.Folder);
      if (f.blnFolder) continue;
      EXPECT_EQ(f.aSize, it->second.Size);
      EXPECT_EQ(testsupport::Sha256Hex(ReadFoundFile(*l.File)), it->second.Sha);
    }
    // Each written path must be listed exactly once: 0 means missing, 2 means a live entry and its
    // journal copy both appeared.
    for (const auto& [path, e] : expected) EXPECT_EQ(seen[path], 1) << path;
  }
}

TEST_F(HfsReader, JournalAndSlackEntriesCarryTheirLocation) {
  int n = Analyse(testsupport::FixtureImage("hfs/journal.img"));
  std::map<std::string, const TFile*> byPath;
  for (const Listed& l : ListDrive(n)) byPath[l.Path] = l.File;
  // Block 13 at 8 sectors per 4096-byte block is sector 104.
  const int64_t journal = 13 * 8;  // sectors
  // Two journal copies of del/gone.txt: the one at the higher sector gives the location.
  const TFileInfo& gone = byPath.at("del/gone.txt")->FileInfo;
  // Journal entries have no cluster list; their place is JournalPosition instead.
  EXPECT_TRUE(gone.FirstClusters.empty());
  // The copy 1 + 8 + 16 + 8 = 33 sectors (16.5 KiB) into the journal, sector 137, the higher of
  // the two.
  EXPECT_EQ(gone.JournalPosition, journal + 1 + 8 + 16 + 8);
  EXPECT_EQ(byPath.at("del/sub/gone-too.txt")->FileInfo.JournalPosition, journal + 1 + 8 + 16 + 8);
  // A record in the live leaf's free space: deleted, located by its catalog node.
  const TFileInfo& slack = byPath.at("slack-gone.txt")->FileInfo;
  EXPECT_TRUE(slack.blnDeleted);
  // The slack record is located by catalog node 1, the leaf whose free space holds it.
  EXPECT_EQ(slack.FirstClusters.ToVector(), std::vector<int64_t>{1});
  // A folder known only from a thread record: no size and no data.
  const TFile& lost = *byPath.at("del/lost-folder");
  EXPECT_TRUE(lost.FileInfo.blnFolder);
  // A folder from a thread record alone has no extents, so nothing is on disk.
  EXPECT_EQ(HFSReader.GetSizeOnDisk(lost), 0);
  // Existing entries that also have journal copies are listed once, as existing.
  EXPECT_FALSE(byPath.at("hello.txt")->FileInfo.blnDeleted);
}

// frag.bin was written as ten one-block extents on every other block from 58; eight fit the
// catalog record, two come from the overflow file.
TEST_F(HfsReader, EightExtentsAndTheOverflowFile) {
  int n = Analyse(testsupport::FixtureImage("hfs/journal.img"));
  const TFile* frag = nullptr;
  for (const Listed& l : ListDrive(n))
    if (l.Path == "frag.bin") frag = l.File;
  ASSERT_NE(frag, nullptr);
  // Ten one-block extents: the last two come from the extents-overflow file.
  TFileFragments fragments;
  GetFileFragments(*frag, fragments);
  ASSERT_EQ(fragments.size(), 10u);
  for (size_t i = 0; i < fragments.size(); ++i) {
    // Block 58 + 2i at 8 sectors per block; in the file each extent follows the last at 8 sectors.
    EXPECT_EQ(fragments[i].FirstSectorInDrive, (58 + 2 * static_cast<int64_t>(i)) * 8);
    EXPECT_EQ(fragments[i].FirstSectorInFile, 8 * static_cast<int64_t>(i));
  }
  // 40860 - 9 * 4096 = 3996 bytes remain, rounded up to 8 sectors.
  EXPECT_EQ(fragments[9].SectorCount, (40860 - 9 * 4096 + 511) / 512);
  // Ten whole blocks are allocated, 40960 bytes, above the file's 40860.
  EXPECT_EQ(HFSReader.GetSizeOnDisk(*frag), 10 * 4096);
  // A read that starts in the ninth extent.
  std::vector<uint8_t> tail;
  // Offset 32778 lies 10 bytes into the ninth extent, the first from the overflow file.
  ReadFileData(tail, *frag, 8 * 4096 + 10, 100, -1);
  EXPECT_EQ(tail.size(), 100u);
  EXPECT_EQ(ReadFoundFile(*frag).substr(8 * 4096 + 10, 100), std::string(tail.begin(), tail.end()));
}

TEST_F(HfsReader, SharedIndexChildrenAreReadOnce) {
  int n = Analyse(testsupport::FixtureImage("hfs/shared.img"));
  EXPECT_EQ(Drives.List[n].Analysed, TAnalyseInformation::aiFull);
  // 40 index levels, each pointing twice at the next: without a visited set 2^40 leaf visits.
  EXPECT_LE(HFSReader.LastWalkNodeReads, 2 * 41 + 1);
  std::vector<Listed> listed = ListDrive(n);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Path, "only.txt");
  EXPECT_EQ(Drives.List[n].VolumeName, "KSHARED");
}

TEST_F(HfsReader, AlternateHeaderServesWhenTheFirstSectorsAreZeroed) {
  for (const char* image : {"hfs/xorriso.img", "hfs/journal.img"}) {
    SCOPED_TRACE(image);
    ResetEngine();
    std::string original = testsupport::FixtureImage(image);
    int a = Analyse(original);
    std::set<std::string> want;
    for (const Listed& l : ListDrive(a)) want.insert(l.Path);
    // Zeroing 1536 bytes wipes the main header at 1024 to 1535.
    std::string copy = PatchedCopy(original, "hfs-alt", {{0, std::string(1536, '\0')}});
    TDriveInfo d;
    d.Drive = copy;
    // The sector count locates the alternate header 1024 bytes before the end.
    d.SectorsCount = static_cast<int64_t>(fs::file_size(copy) / 512);
    d.FileSystem = TFileSystem::fsHFS;
    int b = Drives.Add(d, false);
    HFSReader.AnalyseSystem(b);
    EXPECT_TRUE(Drives.List[b].HFSInfo.IsVolumeHeaderCopy);
    EXPECT_EQ(Drives.List[b].Analysed, TAnalyseInformation::aiFull);
    std::set<std::string> got;
    for (const Listed& l : ListDrive(b)) got.insert(l.Path);
    EXPECT_EQ(got, want);
    // Once the alternate header served, it keeps serving.
    EXPECT_TRUE(HFSReader.GetDriveInfo(&Drives.List[b]));
    EXPECT_TRUE(Drives.List[b].HFSInfo.IsVolumeHeaderCopy);
  }
}

TEST_F(HfsReader, BigEndianJournalHeaderGivesNoJournal) {
  std::string original = testsupport::FixtureImage("hfs/journal.img");
  // Journal header at block 13: write its identifier and byte-order value big-endian.
  std::string copy = PatchedCopy(original, "hfs-bejournal", {{13 * 4096, std::string("\x4A\x4E\x4C\x78\x12\x34\x56\x78", 8)}});
  // The byte order is refused, so the volume has no journal, yet the analysis still ends full.
  int n = Analyse(copy);
  EXPECT_EQ(Drives.List[n].HFSInfo.Journal.Start, 0);
  EXPECT_EQ(Drives.List[n].HFSInfo.Journal.Size, 0);
  EXPECT_EQ(Drives.List[n].Analysed, TAnalyseInformation::aiFull);
  std::set<std::string> names;
  for (const Listed& l : ListDrive(n)) names.insert(l.Path);
  // Deleted entries known only from journal copies disappear, while the one in a live leaf's free
  // space is still found.
  EXPECT_FALSE(names.count("del/gone.txt"));
  EXPECT_TRUE(names.count("slack-gone.txt"));
}

TEST_F(HfsReader, ProgressAndCancel) {
  std::vector<double> progress;
  OnAnalyseProgressChanged = [&](double p) { progress.push_back(p); };
  int n = Analyse(testsupport::FixtureImage("hfs/journal.img"));
  ASSERT_FALSE(progress.empty());
  // Progress starts at exactly 0, ends at exactly 1 and never leaves that range.
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 1);
  for (double p : progress) EXPECT_TRUE(p >= 0 && p <= 1);
  EXPECT_EQ(Drives.List[n].Analysed, TAnalyseInformation::aiFull);

  ResetEngine();
  int pumps = 0;
  PumpEventsHook = [&] {
    // The third event pump cancels the analysis; TearDown turns CanAnalyse back on.
    if (++pumps == 3) CanAnalyse = false;
  };
  n = Analyse(testsupport::FixtureImage("hfs/journal.img"));
  EXPECT_EQ(Drives.List[n].Analysed, TAnalyseInformation::aiPartial);
  // Cancelled early, the analysis is partial and has added at most one file.
  EXPECT_LE(Files.List.size(), 1u);
}

TEST_F(HfsReader, GetFilesListsRootOnlyWithoutTheFileList) {
  int n = OpenImageDrive(testsupport::FixtureImage("hfs/journal.img"));
  TFileArray all, root;
  int reported = 0;
  // GetFiles fills the array without touching Files.List; the callback's batches together equal
  // the full result.
  HFSReader.GetFiles(&Drives.List[n], all, false, [&](const TFileArray& f, bool&) { reported += static_cast<int>(f.size()); });
  // With true only the root's children are returned, without a callback.
  HFSReader.GetFiles(&Drives.List[n], root, true, nullptr);
  EXPECT_TRUE(Files.List.empty());
  EXPECT_EQ(reported, static_cast<int>(all.size()));
  std::set<std::string> rootNames;
  for (const TFile& f : root) {
    EXPECT_EQ(f.ParentCluster, fcRootDir);
    // Entries from GetFiles carry no drive number yet, -1.
    EXPECT_EQ(f.FileInfo.aDriveNumber, -1);
    rootNames.insert(f.FileInfo.strName + (f.FileInfo.blnDeleted ? "*" : ""));
  }
  // A trailing "*" marks deleted names: at the root only the slack record is deleted.
  EXPECT_EQ(rootNames, (std::set<std::string>{"del", "docs", "emptydir", "hello.txt", "empty.txt", "frag.bin",
                                              "slack-gone.txt*"}));
  // Each deleted entry once, however many journal copies hold it.
  int gone = 0;
  // gone.txt has two journal copies but appears once.
  for (const TFile& f : all) gone += f.FileInfo.strName == "gone.txt";
  EXPECT_EQ(gone, 1);
}

TEST_F(HfsReader, ForkReaderStopsAtTheMappedPart) {
  int n = OpenImageDrive(testsupport::FixtureImage("hfs/journal.img"));
  TDriveInfo& d = Drives.List[n];
  ASSERT_TRUE(HFSReader.GetDriveInfo(&d));
  // One extent from block 4, two blocks long.
  const THFSFileExtents extents{{4, 2}};
  // Asking for three blocks yields the two that are mapped.
  EXPECT_EQ(HFSReader.ReadForkData(&d, extents, 0, 3 * 4096).size(), 2u * 4096);
  EXPECT_EQ(HFSReader.ReadForkData(&d, extents, 4096 + 100, 50).size(), 50u);
  // An offset at the end of the mapped part, 8192, yields nothing.
  EXPECT_TRUE(HFSReader.ReadForkData(&d, extents, 2 * 4096, 10).empty());
  // An extent at block 0 reads as zeros.
  TByteDynArray zeros = HFSReader.ReadForkData(&d, THFSFileExtents{{0, 1}}, 0, 4096);
  EXPECT_EQ(zeros, TByteDynArray(4096, 0));
}

}  // namespace
