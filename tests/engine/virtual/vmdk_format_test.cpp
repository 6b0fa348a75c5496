// The VMware reader's parts on small hand-made inputs: the sub-file rule and folder listing with a .vmsd
// snapshot list (UTF-8 and UTF-7), descriptor keys and extent spans, the run lists of the three sparse formats
// (merging, holes, zeroed grains, compressed grains) and crafted headers that must be refused in bounded
// memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/virtual/vm.h"
#include "engine/virtual/vmdk_format.h"
#include "engine/virtual/vmware.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace {

// Writes the low `width` bytes of `v` little-endian at `at`, growing the buffer with zeros first
// when it is too short; e.g. Put(b, 4, 1, 4) puts 01 00 00 00 into bytes 4-7.
void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, size_t width) {
  if (b.size() < at + width) b.resize(at + width, 0);
  for (size_t i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Builds a ReadFn over an in-memory file. It captures `bytes` by reference, so the vector must
// outlive every call of the returned function.
vmdk::ReadFn Over(const std::vector<uint8_t>& bytes) {
  return [&bytes](int64_t offset, int64_t size, std::vector<uint8_t>& out) {
    // Negative offsets, empty or negative sizes and requests over 64 MiB are refused, so a crafted
    // header cannot make the reader allocate without bound.
    if (offset < 0 || size <= 0 || size > (int64_t{64} << 20)) return false;
    out.assign(static_cast<size_t>(size), 0);
    // A read that starts or runs past the end still succeeds; the missing tail stays zero. E.g.
    // offset 30, size 4 on a 32-byte file gives 2 real bytes and 2 zeros.
    if (offset < static_cast<int64_t>(bytes.size()))
      std::copy_n(bytes.begin() + offset, std::min<int64_t>(size, static_cast<int64_t>(bytes.size()) - offset),
                  out.begin());
    return true;
  };
}

// A hosted sparse file: header, one directory sector at 1, tables from sector 2 on.
std::vector<uint8_t> Hosted(uint64_t capacity, uint64_t grain, uint32_t gtEntries, const std::vector<uint32_t>& gd,
                            const std::vector<std::vector<uint32_t>>& tables, uint32_t flags = 0) {
  // Header fields at byte 4 (version 1), 8 (flags), 12 (capacity), 20 (grain), 44 (entries per
  // table) and 56 (directory sector, 1 here). Directory entries are 4 bytes from byte 512; table t
  // starts at sector 2 + t.
  std::vector<uint8_t> b(512, 0);
  std::memcpy(b.data(), "KDMV", 4);
  Put(b, 4, 1, 4);
  Put(b, 8, flags, 4);
  Put(b, 12, capacity, 8);
  Put(b, 20, grain, 8);
  Put(b, 44, gtEntries, 4);
  Put(b, 56, 1, 8);
  for (size_t i = 0; i < gd.size(); ++i) Put(b, 512 + 4 * i, gd[i], 4);
  for (size_t t = 0; t < tables.size(); ++t)
    for (size_t i = 0; i < tables[t].size(); ++i) Put(b, (2 + t) * 512 + 4 * i, tables[t][i], 4);
  // The file is padded to 64 sectors, so every grain offset used below lies inside it. E.g. the
  // grain at sector 34 ends at sector 42.
  b.resize(std::max<size_t>(b.size(), 64 * 512), 0);
  return b;
}

// `sectors` 0 means the header's own capacity. A larger value asks for an extent longer than the
// header, as the last case of the merge test does. A refused header fails the test here.
std::vector<TVMGrain> HostedRuns(const std::vector<uint8_t>& file, int64_t sectors = 0) {
  vmdk::HostedHeader h;
  EXPECT_TRUE(vmdk::ReadHostedHeader(static_cast<int64_t>(file.size()), Over(file), h));
  std::vector<TVMGrain> g;
  vmdk::BuildHostedRuns(h, sectors > 0 ? sectors : static_cast<int64_t>(h.Capacity),
                        static_cast<int64_t>(file.size()), Over(file), g);
  return g;
}

// Compares runs by their first sector, file offset and count only, so fields such as
// CompressedOffset take no part in these equality checks.
struct VRun {
  int64_t First, Offset, Count;
  bool operator==(const VRun& o) const { return First == o.First && Offset == o.Offset && Count == o.Count; }
};
std::vector<VRun> Runs(const std::vector<TVMGrain>& g) {
  std::vector<VRun> r;
  for (const TVMGrain& x : g) r.push_back({x.FirstSector, x.OffsetSector, x.SectorCount});
  return r;
}

// Parts: the main name's stem plus "-" and s/f with digits, "flat", "delta" or "sesparse", in any
// case; one digit is enough. A "-000001" snapshot number is not a part, and no name is a part of
// itself.
TEST(VmdkFilesTest, SubFileRuleAndDiskNames) {
  struct Case {
    const char* X;
    const char* Y;
    bool Part;
  };
  const Case cases[] = {
      {"disk-s001.vmdk", "disk.vmdk", true},     {"DISK-S002.VMDK", "disk.vmdk", true},
      {"disk-f001.vmdk", "disk.vmdk", true},     {"disk-flat.vmdk", "disk.vmdk", true},
      {"disk-delta.vmdk", "disk.vmdk", true},    {"disk-sesparse.vmdk", "disk.vmdk", true},
      {"disk-000001.vmdk", "disk.vmdk", false},  {"disk-s.vmdk", "disk.vmdk", false},
      {"disk-sx01.vmdk", "disk.vmdk", false},    {"disk.vmdk", "disk.vmdk", false},
      {"disk-000001-s001.vmdk", "disk-000001.vmdk", true}, {"other-s001.vmdk", "disk.vmdk", false},
      {"disk-flat.vmdk", "disk-flat.vmdk", false}, {"d-s1.vmdk", "d.vmdk", true},
  };
  for (const Case& c : cases) EXPECT_EQ(vmdk::IsPartOf(c.X, c.Y), c.Part) << c.X << " of " << c.Y;

  std::vector<std::string> files = {"/m/disk.vmdk", "/m/disk-s001.vmdk", "/m/disk-s002.vmdk", "/m/disk-000001.vmdk",
                                    "/m/disk-000001-s001.vmdk"};
  // A file is dropped when it is a part of another listed file. disk-000001-s001 goes because of
  // disk-000001, which stays because a snapshot number is not a part suffix.
  TVMware::DeleteSubFiles(files);
  EXPECT_EQ(files, (std::vector<std::string>{"/m/disk.vmdk", "/m/disk-000001.vmdk"}));
  std::vector<std::string> one = {"/m/disk-s001.vmdk"};
  // A part whose main descriptor is not in the list is kept.
  TVMware::DeleteSubFiles(one);
  EXPECT_EQ(one.size(), 1u);

  struct Name {
    const char* Path;
    const char* Want;
  };
  // Only the last extension is stripped: the snapshot number, spaces and a "{ID}" inside the name
  // stay.
  for (const Name& n : {Name{"/m/disk1.vmdk", "disk1"}, Name{"/m/disk1.{ID}.vmdk", "disk1.{ID}"},
                        Name{"/m/Windows 10 x64-000002.vmdk", "Windows 10 x64-000002"}}) {
    TVMMountFile f;
    f.Path = n.Path;
    EXPECT_EQ(TVM::GetDiskName(f), n.Want) << n.Path;
  }
}

TEST(VmdkFilesTest, DescriptorKeysAndExtentLines) {
  const std::string text =
      "# Disk DescriptorFile\r\nversion=1\r\nparentFileNameHint = \"base\\disk.vmdk\"\r\n"
      "createType=\"twoGbMaxExtentSparse\"\r\n\r\n# Extent description\r\nRW 1000 SPARSE \"d-s001.vmdk\"\r\n"
      "RDONLY 2000 FLAT \"d-f001.vmdk\" 4096\r\nRW 500 ZERO\r\nRW 77 SPARSE\r\nNOACCESS x FLAT \"bad.vmdk\"\r\n"
      "# The Disk Data Base\r\nRW 9999 FLAT \"after.vmdk\"\r\nddb.uuid.image = \"0a1b2c3d-0000-0000-0000-000000000001\"\r\n"
      "ddb.uuid.parent=\"00000000-0000-0000-0000-000000000000\"\r\n";
  // The lines end in CR LF, yet the expected values carry no CR. Quotes are removed, spaces around
  // "=" are allowed, and the backslash in the hint is kept as written.
  const vmdk::Descriptor d = vmdk::ParseDescriptor(vmdk::SplitLines(text));
  EXPECT_EQ(d.ParentHint, "base\\disk.vmdk");
  EXPECT_EQ(d.CreateType, "twoGbMaxExtentSparse");
  EXPECT_EQ(d.UUID, "0a1b2c3d-0000-0000-0000-000000000001");
  EXPECT_EQ(d.ParentUUID, "");
  EXPECT_FALSE(d.NamesDevice);
  // Five extent-like lines, four extents. The SPARSE line without a file name is dropped, the ZERO
  // line is kept without one, and the FLAT line after the data-base header lies outside the extent
  // section.
  ASSERT_EQ(d.Extents.size(), 4u);
  EXPECT_EQ(d.Extents[0].Kind, "SPARSE");
  EXPECT_EQ(d.Extents[1].Offset, 4096);
  EXPECT_EQ(d.Extents[1].Access, "RDONLY");
  EXPECT_EQ(d.Extents[2].Kind, "ZERO");
  EXPECT_EQ(d.Extents[2].FileName, "");
  EXPECT_EQ(d.Extents[3].Sectors, 0);  // "x" is no size
  // 1000 + 2000 + 500 + 0 (the "x" line) = 3500 sectors, times 512 bytes.
  EXPECT_EQ(d.Size, 3500u * 512);

  // Windows device paths in either slash form and case, and /dev paths, mark the descriptor as
  // naming a device, for FLAT and VMFSRAW extents alike.
  for (const char* line : {"RW 10 FLAT \"\\\\.\\PhysicalDrive0\" 0", "RW 10 FLAT \"/dev/sda\"",
                           "RW 10 VMFSRAW \"//./physicaldrive1\""}) {
    const std::string t = std::string("# Extent description\n") + line + "\n";
    EXPECT_TRUE(vmdk::ParseDescriptor(vmdk::SplitLines(t)).NamesDevice) << line;
  }
}

TEST(VmdkFilesTest, SplitExtentsFollowEachOther) {
  const std::string dir = testsupport::TempDir("vmdk-split");
  for (const char* f : {"d-f001.vmdk", "d-f002.vmdk", "d-f003.vmdk"})
    testsupport::WriteWholeFile(dir + "/" + f, std::string(4096, 'x'));
  // Each extent file holds only 4096 bytes, far less than its declared size, and ReadSplitFiles
  // still accepts the descriptor.
  testsupport::WriteWholeFile(dir + "/d.vmdk",
                              "# Disk DescriptorFile\n# Extent description\nRW 1000 FLAT \"d-f001.vmdk\" 0\n"
                              "RW 2000 FLAT \"d-f002.vmdk\" 3\nRW 250 ZERO\nRW 500 VMFS \"d-f003.vmdk\"\n");
  TVMSnapshot s;
  ASSERT_TRUE(VMwareReader.ReadSplitFiles(TVMFileName{true, dir + "/d.vmdk", nullptr}, s));
  ASSERT_EQ(s.Files.size(), 4u);
  // First sectors add up the declared sizes: 0, 1000, 1000 + 2000, 3000 + 250. A FLAT extent's
  // trailing number becomes its offset (3; none means 0), ZERO becomes kVMZeros, and VMFS reads
  // like FLAT.
  const int64_t firsts[] = {0, 1000, 3000, 3250};
  const int64_t offsets[] = {0, 3, kVMZeros, 0};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s.Files[i].FirstSector, firsts[i]);
    ASSERT_EQ(s.Files[i].Grains.size(), 1u);
    EXPECT_EQ(s.Files[i].Grains[0].OffsetSector, offsets[i]);
  }
  // The last extent ends at 3250 + 500 = 3750 sectors.
  EXPECT_EQ(s.Files[3].FirstSector + s.Files[3].SectorCount, 3750);
}

TEST(VmdkFilesTest, MachineFolderListsDisksWithSnapshotNames) {
  struct Case {
    const char* Name;
    std::string Vmsd;
    const char* Snapshot;  // the name disk.vmdk gets
    const char* Desc;
  };
  const Case cases[] = {
      {"utf8", ".encoding = \"UTF-8\"\nsnapshot.lastUID = \"2\"\nsnapshot0.uid = \"1\"\n"
               "snapshot0.displayName = \"Vor dem Update \xC3\xA4\"\nsnapshot0.description = \"erste\"\n"
               "snapshot0.disk0.fileName = \"disk.vmdk\"\nsnapshot0.disk0.node = \"scsi0:0\"\n"
               "snapshot1.displayName = \"Later\"\nsnapshot1.description = \"  \"\nsnapshot1.disk0.fileName = \"DISK.vmdk\"\n"
               "snapshot1.disk1.fileName = \"other.vmdk\"\n",
       "Later", "erste"},
      // UTF-7: "Schnappschu" "+AN8-" (sharp s) and "+AOQ-" (a umlaut).
      {"utf7", ".encoding = \"UTF-7\"\nsnapshot0.displayName = \"Schnappschu+AN8-\"\n"
               "snapshot0.description = \"K+AOQ-se\"\nsnapshot0.disk0.fileName = \"disk.vmdk\"\n",
       "Schnappschu\xC3\x9F", "K\xC3\xA4se"},
  };
  for (const Case& c : cases) {
    const std::string dir = testsupport::TempDir(std::string("vmdk-folder-") + c.Name);
    // Each flat part is 2048 sectors, the size its descriptor line declares, so disk.vmdk totals
    // 4096 sectors.
    const std::string flat(2048 * 512, '\0');
    for (const char* f : {"disk-s001.vmdk", "disk-s002.vmdk"}) testsupport::WriteWholeFile(dir + "/" + f, flat);
    testsupport::WriteWholeFile(dir + "/disk.vmdk",
                                "# Disk DescriptorFile\nCID=1\ncreateType=\"twoGbMaxExtentFlat\"\n# Extent description\n"
                                "RW 2048 FLAT \"disk-s001.vmdk\" 0\nRW 2048 FLAT \"disk-s002.vmdk\" 0\n# DDB\n"
                                "ddb.uuid.image = \"11111111-2222-3333-4444-555555555555\"\n");
    testsupport::WriteWholeFile(dir + "/disk-000001-s001.vmdk", flat);
    testsupport::WriteWholeFile(dir + "/disk-000001.vmdk",
                                "# Disk DescriptorFile\nparentFileNameHint=\"disk.vmdk\"\n# Extent description\n"
                                "RW 2048 FLAT \"disk-000001-s001.vmdk\" 0\n");
    testsupport::WriteWholeFile(dir + "/m.vmsd", c.Vmsd);
    // The -s00x parts are not listed. The expected order is that of a plain byte comparison, "-"
    // (0x2D) sorting before "." (0x2E).
    const TVMMountFiles files = VM.GetFiles(dir, TVMType::vtVMware);
    ASSERT_EQ(files.size(), 2u) << c.Name;
    EXPECT_EQ(files[0].Path, dir + "/disk-000001.vmdk");
    EXPECT_EQ(files[1].Path, dir + "/disk.vmdk");
    EXPECT_EQ(files[0].ParentNumber, 1);
    EXPECT_EQ(files[1].ParentNumber, -1);
    EXPECT_EQ(files[1].Size, 4096u * 512);
    EXPECT_EQ(files[1].UUID, "11111111-2222-3333-4444-555555555555");
    // In the UTF-8 case both snapshots name disk.vmdk, DISK.vmdk only by case. The later display
    // name wins, but its blank description does not replace "erste". The other.vmdk entry matches
    // no listed file.
    EXPECT_EQ(files[1].SnapshotName, c.Snapshot) << c.Name;
    EXPECT_EQ(files[1].SnapshotDesc, c.Desc) << c.Name;
    EXPECT_EQ(files[0].SnapshotName, "");
  }
}

// Two tables of two 8-sector grains. Grain offsets 10, 18, 26 and 34 each follow the one before by
// 8 sectors, so all four merge into one run at sector 10.
TEST(VmdkHostedTest, RunsMergeAndHolesAndZeroedGrains) {
  // 4 grains of 8 sectors, 2 entries per table.
  const std::vector<VRun> contiguous = Runs(HostedRuns(Hosted(32, 8, 2, {2, 3}, {{10, 18}, {26, 34}})));
  EXPECT_EQ(contiguous, (std::vector<VRun>{{0, 10, 32}}));
  EXPECT_EQ(Runs(HostedRuns(Hosted(32, 8, 2, {0, 0}, {}))), (std::vector<VRun>{{0, kVMNotInFile, 32}}));
  // Table entry 0 is a hole and entry 1 a grain at sector 1. Directory entry 0 makes grains 2 and
  // 3 a hole, which merges into a single 16-sector run.
  EXPECT_EQ(Runs(HostedRuns(Hosted(32, 8, 2, {2, 0}, {{0, 1}}))),
            (std::vector<VRun>{{0, kVMNotInFile, 8}, {8, 1, 8}, {16, kVMNotInFile, 16}}));
  // With the zeroed-grain flag the same entry 1 reads as zeros, not as a grain at sector 1.
  EXPECT_EQ(Runs(HostedRuns(Hosted(32, 8, 2, {2, 0}, {{0, 1}}, vmdk::kHostedFlagZeroedGrain))),
            (std::vector<VRun>{{0, kVMNotInFile, 8}, {8, kVMZeros, 8}, {16, kVMNotInFile, 16}}));
  // An extent longer than its header: the rest is a hole, not a shift.
  EXPECT_EQ(Runs(HostedRuns(Hosted(32, 8, 2, {0, 0}, {}), 40)), (std::vector<VRun>{{0, kVMNotInFile, 40}}));
}

TEST(VmdkHostedTest, CompressedGrainsInflateThroughTheirMarkers) {
  std::vector<uint8_t> grain(4096);
  for (size_t i = 0; i < grain.size(); ++i) grain[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> packed(compressBound(grain.size()));
  uLongf n = packed.size();
  ASSERT_EQ(compress(packed.data(), &n, grain.data(), grain.size()), Z_OK);
  packed.resize(n);
  // Marker: a 4-byte little-endian payload size at byte 8, then the zlib stream.
  // InflateGrainMarker must produce exactly the output buffer's length.
  std::vector<uint8_t> marker(12, 0);
  Put(marker, 8, packed.size(), 4);
  marker.insert(marker.end(), packed.begin(), packed.end());
  std::vector<uint8_t> out(4096);
  ASSERT_TRUE(vmdk::InflateGrainMarker(marker.data(), marker.size(), out));
  EXPECT_EQ(out, grain);
  std::vector<uint8_t> bigger(8192);
  EXPECT_FALSE(vmdk::InflateGrainMarker(marker.data(), marker.size(), bigger));  // not exactly one grain
  std::vector<uint8_t> lying = marker;
  Put(lying, 8, 1u << 30, 4);  // a size past what was read for it
  // A size of 2^30 lies past the bytes given, and 11 bytes cannot hold the 12-byte marker head.
  // Both are refused.
  EXPECT_FALSE(vmdk::InflateGrainMarker(lying.data(), lying.size(), out));
  EXPECT_FALSE(vmdk::InflateGrainMarker(marker.data(), 11, out));

  std::vector<uint8_t> file = Hosted(16, 8, 2, {2}, {{40, 0}}, vmdk::kHostedFlagCompressed | vmdk::kHostedFlagMarkers);
  // With the 2-byte field at byte 77 set to 1, the run's CompressionType comes out as
  // kKGrainMarkerZlib. Grain 0 at sector 40 becomes a deflated run at byte 40 · 512 = 20480; grain
  // 1 (entry 0) is a hole.
  Put(file, 77, 1, 2);
  const std::vector<TVMGrain> g = HostedRuns(file);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].OffsetSector, kVMDeflated);
  EXPECT_EQ(g[0].CompressedOffset, 40 * 512);
  EXPECT_EQ(g[0].CompressionType, vmdk::kGrainMarkerZlib);
  EXPECT_EQ(g[1].OffsetSector, kVMNotInFile);
}

TEST(VmdkHostedTest, StreamFooterSuppliesTheDirectory) {
  std::vector<uint8_t> file = Hosted(16, 8, 2, {2}, {{20, 28}});
  // The header's directory offset says "at end". The footer is a copy of the header with the
  // directory at sector 1, placed in the second-to-last sector of the file.
  Put(file, 56, vmdk::kGdAtEnd, 8);
  std::vector<uint8_t> footer(file.begin(), file.begin() + 512);
  Put(footer, 56, 1, 8);
  file.resize(file.size() + 512 * 3, 0);
  std::copy(footer.begin(), footer.end(), file.end() - 1024);
  EXPECT_EQ(Runs(HostedRuns(file)), (std::vector<VRun>{{0, 20, 16}}));
  // Without a footer the disk is refused.
  std::vector<uint8_t> bare = Hosted(16, 8, 2, {2}, {{20, 28}});
  Put(bare, 56, vmdk::kGdAtEnd, 8);
  vmdk::HostedHeader h;
  // The padding's last sectors are zeros, so there is no footer and the header is refused.
  EXPECT_FALSE(vmdk::ReadHostedHeader(static_cast<int64_t>(bare.size()), Over(bare), h));
}

TEST(VmdkHostedTest, CraftedHeadersAreRefused) {
  struct Case {
    const char* Name;
    uint64_t Capacity, Grain;
    uint32_t GtEntries;
    uint64_t GdOffset;
  };
  const Case cases[] = {
      {"gtEntries 2^32-1", 1u << 20, 8, 0xFFFFFFFFu, 1},
      {"grain size 0", 1u << 20, 0, 512, 1},
      {"grain size huge", 1u << 20, uint64_t{1} << 40, 512, 1},
      {"capacity 0", 0, 8, 512, 1},
      {"capacity absurd", UINT64_MAX / 2, 8, 512, 1},
      {"directory past the end", uint64_t{1} << 36, 8, 512, 1},
      {"directory offset past the end", 1u << 20, 8, 512, 1u << 30},
      {"one-sector grains of 2^40 sectors", uint64_t{1} << 40, 1, 512, 1},
  };
  for (const Case& c : cases) {
    // Each header decodes but must be refused before any run is built. E.g. 2^36 sectors in
    // 8-sector grains with 512 entries per table need 2^24 tables, a 64 MiB directory in a 32 KiB
    // file. 2^40 one-sector grains need 2^31 tables.
    std::vector<uint8_t> file = Hosted(c.Capacity, c.Grain, c.GtEntries, {}, {});
    Put(file, 56, c.GdOffset, 8);
    vmdk::HostedHeader h;
    ASSERT_TRUE(vmdk::ReadHostedHeader(static_cast<int64_t>(file.size()), Over(file), h)) << c.Name;
    EXPECT_FALSE(vmdk::IsUsableHosted(h, static_cast<int64_t>(file.size()))) << c.Name;
    std::vector<TVMGrain> g;
    EXPECT_FALSE(vmdk::BuildHostedRuns(h, 1 << 20, static_cast<int64_t>(file.size()), Over(file), g)) << c.Name;
    // A refusal leaves no partial run list behind.
    EXPECT_TRUE(g.empty()) << c.Name;
  }
}

TEST(VmdkServerTest, ParentNameOrGeometryAndTables) {
  std::vector<uint8_t> b(2048, 0);
  std::memcpy(b.data(), "COWD", 4);
  // Bytes 32-43 hold three geometry numbers or, in a child, the parent's file name. The same
  // header decodes with an empty name until the name is written over them.
  Put(b, 12, 8192 * 2, 4);  // two tables of 4096 one-sector grains
  Put(b, 16, 1, 4);
  Put(b, 20, 4, 4);
  Put(b, 24, 2, 4);
  Put(b, 32, 1024, 4);
  Put(b, 36, 16, 4);
  Put(b, 40, 63, 4);
  vmdk::ServerHeader h;
  ASSERT_TRUE(vmdk::DecodeServerHeader(b.data(), b.size(), h));
  EXPECT_EQ(h.ParentFileName, "");
  std::vector<uint8_t> child = b;
  const char name[] = "base-delta.vmdk";
  std::memcpy(child.data() + 32, name, sizeof(name));
  ASSERT_TRUE(vmdk::DecodeServerHeader(child.data(), child.size(), h));
  EXPECT_EQ(h.ParentFileName, "base-delta.vmdk");

  // Directory at sector 4: table 0 at sector 5 with grains 0 and 1 stored at sectors 100 and 101; table 1 absent.
  Put(b, 4 * 512, 5, 4);
  Put(b, 5 * 512, 100, 4);
  Put(b, 5 * 512 + 4, 101, 4);
  b.resize(200 * 512, 0);
  ASSERT_TRUE(vmdk::DecodeServerHeader(b.data(), b.size(), h));
  std::vector<TVMGrain> g;
  ASSERT_TRUE(vmdk::BuildServerRuns(h, h.NumSectors, static_cast<int64_t>(b.size()), Over(b), g));
  EXPECT_EQ(Runs(g), (std::vector<VRun>{{0, 100, 2}, {2, kVMNotInFile, 16384 - 2}}));
  // With the value at byte 16 zeroed the header still decodes but is not usable.
  Put(b, 16, 0, 4);
  ASSERT_TRUE(vmdk::DecodeServerHeader(b.data(), b.size(), h));
  EXPECT_FALSE(vmdk::IsUsableServer(h, static_cast<int64_t>(b.size())));
}

TEST(VmdkSeSparseTest, EntryTypesAndGrainNumbers) {
  std::vector<uint8_t> b(512, 0);
  // Header: capacity 64 sectors at byte 16, grain 8 at 24, table size 64 at 32. The directory,
  // tables and grains start at sectors 2, 3 and 100. The directory entry names table 0.
  Put(b, 0, 0xCAFEBABE, 8);
  Put(b, 16, 8 * 8, 8);  // 8 grains of 8 sectors
  Put(b, 24, 8, 8);
  Put(b, 32, 64, 8);
  Put(b, 128, 2, 8);    // directory
  Put(b, 144, 3, 8);    // tables
  Put(b, 192, 100, 8);  // grains
  Put(b, 2 * 512, 0x1000000000000000ull, 8);
  const uint64_t entries[] = {0,                                        // the parent's
                              uint64_t{1} << 60,                       // unmapped: zeros
                              uint64_t{2} << 60,                       // zeroed: zeros
                              (uint64_t{3} << 60) | 5,                 // grain 5 * 4096
                              (uint64_t{3} << 60) | (uint64_t{7} << 48),  // grain 7
                              (uint64_t{3} << 60) | (uint64_t{8} << 48),  // grain 8: follows grain 7
                              (uint64_t{4} << 60) | 1,                 // damage: the parent's
                              (uint64_t{3} << 60) | 0x0000FFFFFFFFFFFFull};  // past any file: the parent's
  for (size_t i = 0; i < 8; ++i) Put(b, 3 * 512 + 8 * i, entries[i], 8);
  b.resize(70 * 512, 0);
  vmdk::SeSparseHeader h;
  ASSERT_TRUE(vmdk::DecodeSeSparseHeader(b.data(), b.size(), h));
  std::vector<TVMGrain> g;
  ASSERT_TRUE(vmdk::BuildSeSparseRuns(h, 64, static_cast<int64_t>(b.size()), Over(b), g));
  // Entries 1 and 2 both read as zeros and merge. Entry 3 puts grain 5 · 4096 at sector 100 + 5 ·
  // 4096 · 8. Grains 7 and 8 sit at sectors 156 and 164, so they merge. Entries 6 and 7 fall back
  // to the parent and merge.
  EXPECT_EQ(Runs(g), (std::vector<VRun>{{0, kVMNotInFile, 8},
                                       {8, kVMZeros, 16},
                                       {24, 100 + 5 * 4096 * 8, 8},
                                       {32, 100 + 7 * 8, 16},
                                       {48, kVMNotInFile, 16}}));
  // A directory entry naming a table past the end: that table's grains are the parent's, nothing shifts.
  Put(b, 2 * 512, 0x1000000000FFFFFFull, 8);
  ASSERT_TRUE(vmdk::BuildSeSparseRuns(h, 64, static_cast<int64_t>(b.size()), Over(b), g));
  // The output vector is reused, so a successful build replaces the earlier five runs rather than
  // appending to them.
  EXPECT_EQ(Runs(g), (std::vector<VRun>{{0, kVMNotInFile, 64}}));
  Put(b, 32, 0, 8);  // grain table size 0
  ASSERT_TRUE(vmdk::DecodeSeSparseHeader(b.data(), b.size(), h));
  EXPECT_FALSE(vmdk::BuildSeSparseRuns(h, 64, static_cast<int64_t>(b.size()), Over(b), g));
  // Although `g` held a run from the call before, the refusal leaves it empty.
  EXPECT_TRUE(g.empty());
}

}  // namespace
