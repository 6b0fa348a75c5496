// The XFS reader on volumes written by mkfs.xfs and the kernel (tests/fixtures/xfs/make_xfs.sh), compared
// with what xfsprogs said about them: the superblock (xfs_db sb), every folder's entries (xfs_db ls), every
// file's extents (xfs_bmap -vp) and the manifest's sha256 of every file. Damaged copies of the images show
// that loops and absurd numbers end in bounded time.
#include "engine/unix/xfs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/file_data.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/readers.h"
#include "engine/core/sectors.h"
#include "tests/engine/unix/xfs_test_support.h"
#include "tests/support/drives.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/sha256.h"

namespace {

namespace fs = std::filesystem;
using xfstest::AddXfsDrive;

// v4 and v4-noftype: version 4 volumes (no CRCs, 256-byte inodes with version 2 cores), the second without
// file-type bytes in its folder entries.
const char* const kImages[] = {"v5-4k", "v5-1k", "v4", "v4-noftype"};

bool HasFileTypes(const std::string& stem) { return stem != "v4-noftype"; }

std::string Image(const std::string& stem) { return testsupport::FixtureImage("xfs/" + stem + ".img"); }

TFile FileOf(int drive, int64_t inode, int64_t size) {
  TFile f;
  TFiles::ClearInfo(f.FileInfo, drive);
  f.FileInfo.blnFolder = false;
  f.FileInfo.FirstCluster = inode;
  f.FileInfo.aSize = size;
  return f;
}

std::string ReadAll(const TFile& file) {
  std::string out;
  for (int64_t pos = 0; pos < file.FileInfo.aSize;) {
    std::vector<uint8_t> chunk;
    ReadFileData(chunk, file, pos, std::min<int64_t>(kSaveChunkSize, file.FileInfo.aSize - pos), -1);
    if (chunk.empty()) break;
    out.append(chunk.begin(), chunk.end());
    pos += static_cast<int64_t>(chunk.size());
  }
  return out;
}

const xfstest::ManifestRow& Row(const std::vector<xfstest::ManifestRow>& rows, const std::string& path) {
  for (const xfstest::ManifestRow& r : rows)
    if (r.Path == path) return r;
  ADD_FAILURE() << "not in the manifest: " << path;
  static const xfstest::ManifestRow none;
  return none;
}

// A writable copy of an image with `patches` (byte offset, bytes) written into it.
std::string PatchedCopy(const std::string& stem, const std::string& name,
                        const std::vector<std::pair<int64_t, std::vector<uint8_t>>>& patches) {
  const std::string copy = testsupport::TempDir(name) + "/" + stem + ".img";
  fs::copy_file(Image(stem), copy, fs::copy_options::overwrite_existing);
  std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
  for (const auto& [offset, bytes] : patches) {
    f.seekp(offset);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return copy;
}

std::vector<uint8_t> BigEndian(uint64_t v, int n) {
  std::vector<uint8_t> b(static_cast<size_t>(n));
  for (int i = n - 1; i >= 0; --i, v >>= 8) b[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
  return b;
}

TByteDynArray ImageBytes(const std::string& path, int64_t offset, int64_t count) {
  TByteDynArray b(static_cast<size_t>(count));
  std::ifstream in(path, std::ios::binary);
  in.seekg(offset);
  in.read(reinterpret_cast<char*>(b.data()), count);
  return b;
}

class XfsReader : public xfstest::ReaderTest {
 protected:
  // A described drive over an image; its record.
  TDriveInfo& Open(const std::string& path, int* number = nullptr) {
    const int n = AddXfsDrive(path);
    if (number) *number = n;
    TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
    EXPECT_TRUE(XFSReader.GetDriveInfo(&d));
    return d;
  }
  int64_t InodeOffset(const TDriveInfo& d, int64_t inode) {
    uint32_t group = 0;
    uint64_t relative = 0, position = 0;
    EXPECT_TRUE(xfs::InodePosition(d.XFSInfo, static_cast<uint64_t>(inode), group, relative, position));
    return static_cast<int64_t>(position);
  }
};

TEST_F(XfsReader, GeometryEqualsXfsDb) {
  for (const char* stem : kImages) {
    SCOPED_TRACE(stem);
    const auto sb = xfstest::ReadSuperblockPrint(stem);
    TDriveInfo& d = Open(Image(stem));
    const TXFSInfo& i = d.XFSInfo;
    EXPECT_EQ(std::to_string(i.BlockSize), sb.at("blocksize"));
    EXPECT_EQ(std::to_string(i.TotalBlockCount), sb.at("dblocks"));
    EXPECT_EQ(std::to_string(i.AGSize), sb.at("agblocks"));
    EXPECT_EQ(std::to_string(i.AGCount), sb.at("agcount"));
    EXPECT_EQ(std::to_string(i.InodeSize), sb.at("inodesize"));
    EXPECT_EQ(std::to_string(i.InodesPerBlock), sb.at("inopblock"));
    EXPECT_EQ(std::to_string(i.RootInode), sb.at("rootino"));
    EXPECT_EQ(std::to_string(i.JournalBlock), sb.at("logstart"));
    EXPECT_EQ(std::to_string(i.JournalSize), sb.at("logblocks"));
    EXPECT_EQ(i.DirectoryBlocks, 1u << std::stoi(sb.at("dirblklog")));
    EXPECT_EQ(std::to_string(i.AllocatedInodes), sb.at("icount"));
    EXPECT_EQ(i.Version, std::stoul(sb.at("versionnum"), nullptr, 16) & 0xF);
    EXPECT_EQ(i.Version, stem[1] - '0');
    EXPECT_EQ(i.FlagInodeTypeInDir, HasFileTypes(stem));
    EXPECT_EQ(d.VolumeName, "KXFS");
    EXPECT_EQ(d.SectorsCount, i.TotalBlockCount * i.BlockSize / 512);
    EXPECT_EQ(d.aFreeSize, std::stoll(sb.at("fdblocks")) * i.BlockSize);
  }
  EXPECT_EQ(xfstest::ReadSuperblockPrint("v5-1k").at("dirblklog"), "2");
  // A drive whose sector count is known keeps it.
  TDriveInfo d;
  d.Drive = Image("v5-4k");
  d.SectorsCount = 1234;
  ASSERT_TRUE(XFSReader.GetDriveInfo(&d));
  EXPECT_EQ(d.SectorsCount, 1234);
}

TEST_F(XfsReader, EveryFileReadsItsManifestSha) {
  for (const char* stem : kImages) {
    SCOPED_TRACE(stem);
    int n = 0;
    Open(Image(stem), &n);
    int files = 0;
    for (const xfstest::ManifestRow& r : xfstest::ReadManifest(stem)) {
      if (r.Deleted || r.Folder) continue;
      EXPECT_EQ(testsupport::Sha256Hex(ReadAll(FileOf(n, r.Inode, r.Size))), r.Sha) << r.Path;
      ++files;
    }
    EXPECT_GT(files, 250);
  }
}

TEST_F(XfsReader, ReadsFromTheMiddleOfABlockStopAtTheFileEnd) {
  int n = 0;
  Open(Image("v5-4k"), &n);
  const auto rows = xfstest::ReadManifest("v5-4k");
  const xfstest::ManifestRow& deep = Row(rows, "docs/notes/deep.txt");
  TFile f = FileOf(n, deep.Inode, deep.Size);
  const std::string whole = ReadAll(f);
  std::vector<uint8_t> tail;
  ReadFileData(tail, f, deep.Size - 100, 4096, -1);
  EXPECT_EQ(std::string(tail.begin(), tail.end()), whole.substr(static_cast<size_t>(deep.Size) - 100));
  ReadFileData(tail, f, 5000, 10, -1);
  EXPECT_EQ(std::string(tail.begin(), tail.end()), whole.substr(5000, 10));
  ReadFileData(tail, f, deep.Size, 10, -1);
  EXPECT_TRUE(tail.empty());
  // One sector added to every data sector read: the bytes one sector back.
  TByteDynArray shifted;
  XFSReader.GetFileData(&Drives.List[static_cast<size_t>(n)], shifted, f, 512, 512, -1);
  EXPECT_EQ(std::string(shifted.begin(), shifted.end()), whole.substr(0, 512));
}

TEST_F(XfsReader, FragmentsAndSizeOnDiskEqualXfsBmap) {
  for (const char* stem : kImages) {
    SCOPED_TRACE(stem);
    int n = 0;
    Open(Image(stem), &n);
    const auto rows = xfstest::ReadManifest(stem);
    int compared = 0;
    for (const auto& [path, bmap] : xfstest::ReadBmaps(stem)) {
      const xfstest::ManifestRow& r = Row(rows, path);
      if (r.Deleted) continue;
      SCOPED_TRACE(path);
      const TFile f = FileOf(n, r.Inode, r.Size);
      TFileFragments frags;
      XFSReader.GetFileFragments(f, frags);
      const int64_t sectors = (r.Size + 511) / 512;
      std::vector<xfstest::BmapRow> got;
      for (const TFileFragment& g : frags) got.push_back({g.FirstSectorInFile, g.SectorCount, g.FirstSectorInDrive});
      // xfs_bmap lists the runs up to the file's end, a hole at the end included; a file without any has none.
      std::vector<xfstest::BmapRow> want;
      int64_t allocated = 0;
      for (const xfstest::BmapRow& b : bmap) {
        if (b.VolumeFirst >= 0) allocated += b.Count * 512;
        const int64_t count = std::min(b.Count, sectors - b.FileFirst);
        if (count > 0) want.push_back({b.FileFirst, count, b.VolumeFirst});
      }
      if (bmap.empty() && sectors > 0) want.push_back({0, sectors, -1});
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].FileFirst, want[i].FileFirst) << i;
        EXPECT_EQ(got[i].Count, want[i].Count) << i;
        EXPECT_EQ(got[i].VolumeFirst, want[i].VolumeFirst) << i;
      }
      EXPECT_EQ(XFSReader.GetSizeOnDisk(f), allocated);
      ++compared;
    }
    EXPECT_GT(compared, 10);
  }
}

TEST_F(XfsReader, TheFixturesHoldEveryFileShape) {
  // What the other tests rely on: a B-tree file with holes, an extent-list file with holes, a fully sparse
  // file and preallocated ranges.
  for (const char* stem : kImages) {
    SCOPED_TRACE(stem);
    const auto bmaps = xfstest::ReadBmaps(stem);
    auto holes = [&](const std::string& p) {
      return std::count_if(bmaps.at(p).begin(), bmaps.at(p).end(), [](const auto& b) { return b.VolumeFirst < 0; });
    };
    EXPECT_GT(bmaps.at("frag/interleaved-a.bin").size(), 10u);
    EXPECT_GE(holes("sparse/every-other.bin"), 5);
    EXPECT_GE(holes("sparse/seek.bin"), 2);
    const auto& pre = bmaps.at("sparse/prealloc.bin");
    EXPECT_GE(std::count_if(pre.begin(), pre.end(), [](const auto& b) { return b.Unwritten; }), 1);
    int n = 0;
    TDriveInfo& d = Open(Image(stem), &n);
    const auto rows = xfstest::ReadManifest(stem);
    for (const char* p : {"frag/interleaved-a.bin", "sparse/every-other.bin"}) {
      TXFS::TInodeCore core;
      TXFS::TFileEntries entries;
      ASSERT_TRUE(XFSReader.ReadInode(&d, Row(rows, p).Inode, core, entries, TXFS::TFileType::ftUnknown, false, false));
      EXPECT_EQ(core.DataForkFormat, TXFS::TInodeFormat::XFS_DINODE_FMT_BTREE) << p;
    }
  }
}

TEST_F(XfsReader, PreallocatedRangesReadZerosOverStaleBytes) {
  const auto rows = xfstest::ReadManifest("v5-4k");
  const xfstest::ManifestRow& r = Row(rows, "sparse/prealloc.bin");
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> stale;
  const auto bmaps = xfstest::ReadBmaps("v5-4k");
  for (const xfstest::BmapRow& b : bmaps.at("sparse/prealloc.bin"))
    if (b.Unwritten) stale.push_back({b.VolumeFirst * 512, std::vector<uint8_t>(static_cast<size_t>(b.Count * 512), 0xEE)});
  ASSERT_FALSE(stale.empty());
  const std::string copy = PatchedCopy("v5-4k", "prealloc", stale);
  int n = 0;
  Open(copy, &n);
  EXPECT_EQ(ImageBytes(copy, stale[0].first, 1)[0], 0xEE);
  EXPECT_EQ(testsupport::Sha256Hex(ReadAll(FileOf(n, r.Inode, r.Size))), r.Sha);
}

std::string TypeWord(TXFS::TFileType t) {
  return t == TXFS::TFileType::ftDirectory ? "directory" : t == TXFS::TFileType::ftRegularFile ? "regular" : "other";
}

TEST_F(XfsReader, FolderEntriesEqualXfsDbLs) {
  for (const char* stem : kImages) {
    SCOPED_TRACE(stem);
    TDriveInfo& d = Open(Image(stem));
    const auto rows = xfstest::ReadManifest(stem);
    auto listings = xfstest::ReadFolderListings(stem);
    EXPECT_GE(listings.size(), 13u);
    EXPECT_EQ(listings.at("/node").size(), 20000u);
    if (!HasFileTypes(stem)) {
      // Without file-type bytes xfs_db says "unknown" and the reader guesses from the name: a name with a
      // short extension is a file, any other a folder (so a file named n00000 is guessed a folder; the
      // inode's own mode decides once it is read). In short-form folders an extension has at most 4
      // characters with its dot, in folder blocks 5.
      const std::map<std::string, std::map<std::string, std::string>> guesses = {
          {"/", {{"hello.txt", "regular"}, {"docs", "directory"}}},
          {"/short", {{"s1.txt", "regular"}, {"inner", "directory"}}},
          {"/node", {{"n00000", "directory"}}},
          {"/leaf", {{"leaf-file-1.txt", "regular"}}},
          {"/docs", {{"readme.md", "regular"}, {"notes", "directory"}}},
      };
      for (auto& [folder, listed] : listings) {
        for (xfstest::LsEntry& e : listed) {
          EXPECT_EQ(e.Type, "unknown") << folder << "/" << e.Name;
          e.Type = "guessed";
        }
      }
      for (const auto& [folder, names] : guesses) {
        TXFS::TInodeCore core;
        TXFS::TFileEntries entries;
        const int64_t inode = folder == "/" ? d.XFSInfo.RootInode : Row(rows, folder.substr(1)).Inode;
        XFSReader.DoBeforeAnalyse();
        ASSERT_TRUE(XFSReader.ReadInode(&d, inode, core, entries, TXFS::TFileType::ftUnknown, true, false));
        XFSReader.DoAfterAnalyse();
        for (const auto& [name, type] : names) {
          auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.FileName == name; });
          ASSERT_NE(it, entries.end()) << folder << "/" << name;
          EXPECT_EQ(TypeWord(it->FileType), type) << folder << "/" << name;
        }
      }
    }
    for (const auto& [folder, listed] : listings) {
      SCOPED_TRACE(folder);
      const int64_t inode = folder == "/" ? d.XFSInfo.RootInode : Row(rows, folder.substr(1)).Inode;
      TXFS::TInodeCore core;
      TXFS::TFileEntries entries;
      XFSReader.DoBeforeAnalyse();
      ASSERT_TRUE(XFSReader.ReadInode(&d, inode, core, entries, TXFS::TFileType::ftUnknown, true, false));
      XFSReader.DoAfterAnalyse();
      std::vector<xfstest::LsEntry> got;
      for (const TXFS::TFileEntry& e : entries)
        if (!e.Deleted) got.push_back({e.Inode, HasFileTypes(stem) ? TypeWord(e.FileType) : "guessed", e.FileName});
      std::vector<xfstest::LsEntry> want = listed;
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want);
    }
  }
}

TEST_F(XfsReader, RemovedEntriesComeBackFromFreeRegions) {
  for (const char* stem : kImages) {
    SCOPED_TRACE(stem);
    TDriveInfo& d = Open(Image(stem));
    const auto rows = xfstest::ReadManifest(stem);
    TXFS::TInodeCore core;
    TXFS::TFileEntries entries;
    // A walk of its own: v4 and v4-noftype put del/ in the same block, which a walk reads once.
    XFSReader.DoBeforeAnalyse();
    ASSERT_TRUE(XFSReader.ReadInode(&d, Row(rows, "del").Inode, core, entries, TXFS::TFileType::ftUnknown, true, false));
    XFSReader.DoAfterAnalyse();
    std::set<std::string> got, want;
    for (const TXFS::TFileEntry& e : entries)
      if (e.Deleted) got.insert(e.FileName + "@" + std::to_string(e.Inode) + ":" + TypeWord(e.FileType));
    for (const xfstest::ManifestRow& r : rows)
      if (r.Deleted && r.Path.rfind("del/sub/", 0) != 0)
        want.insert(r.Path.substr(4) + "@" + std::to_string(r.Inode) + ":" + (r.Folder ? "directory" : "regular"));
    EXPECT_EQ(got, want);
  }
}

TEST_F(XfsReader, AFreedFileWhoseForkKeepsItsExtentsReadsItsData) {
  // The kernel zeroes a freed inode's fork; older ones left the records. Put them back from the extents
  // xfs_bmap showed before the removal, and the freed file's type, size and data come back. The fork follows
  // a version 3 core at 176 and a version 2 core (version 4 volumes) at 100.
  for (const char* stem : {"v5-4k", "v4"}) {
    SCOPED_TRACE(stem);
    testsupport::ResetReaderEngine();
    RegisterXFSReader();
    int n = 0;
    TDriveInfo& probe = Open(Image(stem), &n);
    const auto rows = xfstest::ReadManifest(stem);
    const xfstest::ManifestRow& r = Row(rows, "del/gone-big.bin");
    const int64_t fork = InodeOffset(probe, r.Inode) + (probe.XFSInfo.Version >= 5 ? 176 : 100);
    const uint32_t blockSize = probe.XFSInfo.BlockSize;
    std::vector<uint8_t> records;
    const auto bmaps = xfstest::ReadBmaps(stem);
    for (const xfstest::BmapRow& b : bmaps.at("del/gone-big.bin")) {
      ASSERT_GE(b.VolumeFirst, 0);
      // Block numbers of the first group equal linear blocks: the file lies in group 0 or is placed there.
      uint64_t linear = static_cast<uint64_t>(b.VolumeFirst) * 512 / blockSize;
      const uint64_t group = linear / probe.XFSInfo.AGSize;
      const uint64_t block = (group << probe.XFSInfo.BlockRelativePart) | (linear % probe.XFSInfo.AGSize);
      const uint64_t hi = (static_cast<uint64_t>(b.FileFirst) * 512 / blockSize) << 9 | (block >> 43);
      const uint64_t lo = (block << 21) | static_cast<uint64_t>(b.Count * 512 / blockSize);
      const std::vector<uint8_t> h = BigEndian(hi, 8), l = BigEndian(lo, 8);
      records.insert(records.end(), h.begin(), h.end());
      records.insert(records.end(), l.begin(), l.end());
    }
    testsupport::ResetReaderEngine();
    RegisterXFSReader();
    const std::string copy = PatchedCopy(stem, "freed", {{fork, records}});
    TDriveInfo& d = Open(copy, &n);
    TXFS::TInodeCore core;
    TXFS::TFileEntries entries;
    ASSERT_TRUE(XFSReader.ReadInode(&d, r.Inode, core, entries, TXFS::TFileType::ftRegularFile, false, true));
    EXPECT_EQ(core.FileType, TXFS::TFileType::ftRegularFile);
    EXPECT_EQ(core.Size, r.Size);  // 24 KiB: whole blocks
    EXPECT_EQ(testsupport::Sha256Hex(ReadAll(FileOf(n, r.Inode, core.Size))), r.Sha);
    // Without the size computation a freed file keeps size 0; without the records it has none to compute.
    ASSERT_TRUE(XFSReader.ReadInode(&d, r.Inode, core, entries, TXFS::TFileType::ftRegularFile, false, false));
    EXPECT_EQ(core.Size, 0);
  }
}

TEST_F(XfsReader, SuperblockCopiesPlaceTheVolumeAtItsStart) {
  for (const char* stem : kImages) {
    SCOPED_TRACE(stem);
    int n = 0;
    const TDriveInfo parent = Open(Image(stem), &n);
    const int64_t groupBytes = int64_t{parent.XFSInfo.AGSize} * parent.XFSInfo.BlockSize;
    for (int group : {0, 1}) {
      const int64_t sector = group * groupBytes / 512;
      TDriveInfo d;
      d.Drive = parent.Drive;
      d.BytesPerSector = 512;
      ASSERT_TRUE(XFSReader.GetDriveInfo(&d, ImageBytes(parent.Drive, sector * 512, 512), 0));
      bool copy = true;
      XFSReader.GetFirstSectorFromSuperBlock(&parent, &d, sector, copy);
      EXPECT_EQ(d.FirstSector, 0);
      EXPECT_EQ(d.XFSInfo.SuperBlockSector, sector);
      EXPECT_EQ(copy, group > 0);
      // The drive then reads that copy.
      ASSERT_TRUE(XFSReader.GetDriveInfo(&d));
      EXPECT_EQ(d.XFSInfo.AGCount, parent.XFSInfo.AGCount);
    }
  }
}

TEST_F(XfsReader, AddressesOfBlocksAndInodes) {
  TDriveInfo d;
  d.BytesPerSector = 512;
  d.XFSInfo.BlockSize = 4096;
  d.XFSInfo.AGSize = 1000;
  d.XFSInfo.AGCount = 4;
  d.XFSInfo.TotalBlockCount = 3500;
  d.XFSInfo.BlockRelativePart = 10;
  d.XFSInfo.InodeSize = 256;
  d.XFSInfo.InodesPerBlock = 16;
  d.XFSInfo.InodeRelativePart = 14;
  int64_t sector = 0;
  ASSERT_TRUE(XFSReader.BlockNumberToSectorNumber(&d, (2 << 10) | 5, sector));
  EXPECT_EQ(sector, (2000 + 5) * 8);
  EXPECT_FALSE(XFSReader.BlockNumberToSectorNumber(&d, 4 << 10, sector));        // no group 4
  EXPECT_FALSE(XFSReader.BlockNumberToSectorNumber(&d, (3 << 10) | 500, sector));  // past the data blocks
  EXPECT_FALSE(XFSReader.BlockNumberToSectorNumber(&d, 1000, sector));           // past its group
  uint32_t group = 0;
  int64_t relative = 0;
  int32_t count = 0, offset = 0;
  // 256-byte inodes in 512-byte sectors: the second of a sector lies at 256, within one sector.
  ASSERT_TRUE(XFSReader.InodeNumberToSectorNumber(&d, 17, group, relative, sector, count, offset));
  EXPECT_EQ(sector, 8 + 0);
  EXPECT_EQ(offset, 256);
  EXPECT_EQ(count, 1);
  d.BytesPerSector = 4096;
  d.XFSInfo.InodeSize = 512;
  d.XFSInfo.InodesPerBlock = 8;
  d.XFSInfo.InodeRelativePart = 13;
  ASSERT_TRUE(XFSReader.InodeNumberToSectorNumber(&d, (1 << 13) | 8, group, relative, sector, count, offset));
  EXPECT_EQ(group, 1u);
  EXPECT_EQ(sector, 1001);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(XFSReader.InodeNumberToSectorNumber(&d, int64_t{1} << 40, group, relative, sector, count, offset));
}

TEST_F(XfsReader, DamagedImagesEndInBoundedTime) {
  const auto rows = xfstest::ReadManifest("v5-4k");
  int n = 0;
  TDriveInfo& probe = Open(Image("v5-4k"), &n);
  const TXFSInfo info = probe.XFSInfo;
  const xfstest::ManifestRow& a = Row(rows, "frag/interleaved-a.bin");
  const int64_t root = InodeOffset(probe, a.Inode) + 176;
  // The data fork ends where the attribute fork begins, when there is one.
  const int64_t attributes = ImageBytes(probe.Drive, InodeOffset(probe, a.Inode) + 82, 1)[0] * 8;
  const int64_t forkSize = attributes > 0 ? attributes : info.InodeSize - 176;
  // The root's first pointer: keys and pointers share the fork after its 4-byte header.
  const TByteDynArray fork = ImageBytes(probe.Drive, root, forkSize);
  const int64_t ptrAt = 4 + (forkSize - 4) / 16 * 8;
  const int64_t leaf = static_cast<int64_t>(ReadIntFromBuffer(fork, ptrAt, 8, 0));
  int64_t leafSector = 0;
  ASSERT_TRUE(XFSReader.BlockNumberToSectorNumber(&probe, leaf, leafSector));
  const int64_t leafByte = leafSector * 512;
  const int64_t nodePtr = 72 + (info.BlockSize - 72) / 16 * 8;
  // A spare block far from everything, for a node of our own.
  const int64_t spare = info.TotalBlockCount - 3;
  const int64_t spareByte = spare * info.BlockSize;

  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> patches;
  };
  const std::vector<Case> cases = {
      // Root of level 3 over a node that names itself.
      {"node pointing at itself",
       {{root, BigEndian(3, 2)}, {leafByte + 4, BigEndian(2, 2)}, {leafByte + 6, BigEndian(1, 2)},
        {leafByte + nodePtr, BigEndian(static_cast<uint64_t>(leaf), 8)}}},
      // Root of level 3 over the old leaf made a level-2 node, over a level-1 node that names its parent.
      {"node pointing at its parent",
       {{root, BigEndian(3, 2)}, {leafByte + 4, BigEndian(2, 2)}, {leafByte + 6, BigEndian(1, 2)},
        {leafByte + nodePtr, BigEndian(static_cast<uint64_t>(spare), 8)},
        {spareByte, {'B', 'M', 'A', '3', 0, 1, 0, 1}},
        {spareByte + nodePtr, BigEndian(static_cast<uint64_t>(leaf), 8)}}},
      {"root of an absurd level", {{root, BigEndian(60000, 2)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ResetReaderEngine();
    RegisterXFSReader();
    const std::string copy = PatchedCopy("v5-4k", "damaged", c.patches);
    int m = 0;
    Open(copy, &m);
    const auto start = std::chrono::steady_clock::now();
    XFSReader.WalkBlockReads = 0;
    EXPECT_EQ(XFSReader.GetSizeOnDisk(FileOf(m, a.Inode, a.Size)), 0);
    EXPECT_LE(XFSReader.WalkBlockReads, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ReadAll(FileOf(m, a.Inode, a.Size));  // zeros, no hang
  }

  // An inode number past the groups reads nothing.
  testsupport::ResetReaderEngine();
  RegisterXFSReader();
  TDriveInfo& d = Open(Image("v5-4k"), &n);
  TXFS::TInodeCore core;
  TXFS::TFileEntries entries;
  EXPECT_FALSE(XFSReader.ReadInode(&d, int64_t{1} << 40, core, entries, TXFS::TFileType::ftDirectory, true, true));
  EXPECT_TRUE(ReadAll(FileOf(n, int64_t{1} << 40, 5000)).empty());

  // 2^20 blocks per directory block is refused before anything is sized by it.
  const std::string big = PatchedCopy("v5-4k", "dirblklog", {{192, {20}}});
  TDriveInfo e;
  e.Drive = big;
  e.BytesPerSector = 512;
  EXPECT_FALSE(XFSReader.GetDriveInfo(&e));
  EXPECT_FALSE(XFSReader.IsPartition(ImageBytes(big, 0, 512), 0));
}


// ---- Sparse and damaged sizes ----

TEST_F(XfsReader, SparseFilesSaveWithTheirHoles) {
  // The files written with holes (truncate, dd seek, every other block) save as sparse files: their bytes
  // equal the manifest's, and only their mapped blocks take room.
  const auto rows = xfstest::ReadManifest("v5-4k");
  int n = 0;
  Open(Image("v5-4k"), &n);
  CanSaveFiles = true;
  for (const char* path : {"sparse/truncated.bin", "sparse/seek.bin", "sparse/every-other.bin"}) {
    SCOPED_TRACE(path);
    const xfstest::ManifestRow& row = Row(rows, path);
    const TFile file = FileOf(n, row.Inode, row.Size);
    TDataMap map;
    ASSERT_TRUE(XFSReader.GetDataMap(file, map));
    EXPECT_FALSE(map.Damaged);
    EXPECT_EQ(map.End, row.Size);
    int64_t mapped = 0;
    for (const TMappedRange& r : map.Ranges) mapped += r.Length;
    const std::string target = testsupport::TempDir("xfs-sparse-save") + "/file";
    const TSaveFileResult saved = SaveFile(file, target, -1, -1);
    EXPECT_TRUE(saved.Complete());
    EXPECT_EQ(testsupport::Sha256Hex(testsupport::ReadWholeFile(target)), row.Sha);
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(target)), row.Size);
    struct stat st{};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_LT(int64_t{st.st_blocks} * 512, row.Size);
    EXPECT_LE(int64_t{st.st_blocks} * 512, mapped + 4096);
  }
}

TEST_F(XfsReader, HugeSizesEndInTime) {
  // hello.txt (one block) with sizes no sparse file of this volume could have, in the inode core's di_size.
  // Extents reach past 2^63 bytes, so 2^60 is a legitimate size: its one block, then a hole that is never
  // read; a size with the sign bit set is damaged and lists as 0.
  const auto rows = xfstest::ReadManifest("v5-4k");
  const xfstest::ManifestRow& hello = Row(rows, "hello.txt");
  int probe = 0;
  const int64_t at = InodeOffset(Open(Image("v5-4k"), &probe), hello.Inode) + 56;
  struct Case {
    const char* name;
    uint64_t size;
    int64_t listed;
    bool damaged;
  };
  const Case cases[] = {
      {"2^60", uint64_t{1} << 60, int64_t{1} << 60, false},
      {"sign bit set", uint64_t{1} << 63, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ResetReaderEngine();
    RegisterXFSReader();
    int n = 0;
    Open(PatchedCopy("v5-4k", "xfs-huge-size", {{at, BigEndian(c.size, 8)}}), &n);
    CanSaveFiles = true;
    const auto start = std::chrono::steady_clock::now();
    XFSReader.AnalyseSystem(n);
    const TFile* listed = nullptr;
    for (const TFile& f : Files.List)
      if (f.FileInfo.FirstCluster == hello.Inode && !f.FileInfo.blnFolder) listed = &f;
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->FileInfo.aSize, c.listed);
    EXPECT_EQ(listed->FileInfo.blnDamaged, c.damaged);
    TDataMap map;
    ASSERT_TRUE(XFSReader.GetDataMap(*listed, map));
    if (c.listed > 0) {
      EXPECT_EQ(map.Ranges.size(), 1u);
      std::vector<uint8_t> head;
      ReadFileData(head, *listed, 0, 28, -1);
      EXPECT_EQ(testsupport::Sha256Hex(std::string(head.begin(), head.end())), hello.Sha);
      // Saved as a sparse file of that size, or refused by a target that cannot hold one: at once either way.
      const std::string target = testsupport::TempDir("xfs-huge-save") + "/hello.txt";
      const TSaveFileResult saved = SaveFile(*listed, target, -1, -1);
      if (!saved.Complete()) EXPECT_NE(saved.Error, 0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

}  // namespace
