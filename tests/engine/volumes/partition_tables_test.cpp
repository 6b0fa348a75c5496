// Partition-table readers over images made by sfdisk, sgdisk, parted and xorriso, compared with what
// The Sleuth Kit's mmls reported for the same images, plus damaged copies of them.
#include "engine/volumes/partition_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <tuple>

#include "tests/support/fixtures.h"

namespace {

using ptable::Volume;

// An in-memory disk: reads past the end fail, reads crossing it are short.
struct MemDisk {
  std::vector<uint8_t> bytes;
  uint32_t sectorSize = 512;
  std::vector<uint64_t> readLog;

  ptable::Source Source() {
    ptable::Source s;
    s.bytesPerSector = sectorSize;
    s.sectorsCount = static_cast<int64_t>(bytes.size() / sectorSize);
    s.read = [this](uint64_t sector, uint64_t count, uint8_t* out) -> uint32_t {
      readLog.push_back(sector);
      if (sector >= bytes.size() / sectorSize) return 0;
      uint64_t off = sector * sectorSize;
      uint64_t n = std::min<uint64_t>(count * sectorSize, bytes.size() - off);
      std::memcpy(out, bytes.data() + off, n);
      return static_cast<uint32_t>(n);
    };
    uint64_t* clock = &fakeMs;
    s.nowMs = [clock] { return static_cast<int64_t>(*clock); };
    return s;
  }
  uint8_t* Sector(uint64_t n) { return bytes.data() + n * sectorSize; }
  uint64_t fakeMs = 0;
};

MemDisk LoadFixture(const std::string& name) {
  MemDisk d;
  std::string path = testsupport::FixtureImage("partitions/" + name);
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  d.bytes.resize(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(d.bytes.data()), static_cast<std::streamsize>(d.bytes.size()));
  return d;
}

struct OracleRow {
  uint64_t start, length;
  std::string description;
  bool operator<(const OracleRow& o) const { return std::tie(start, length) < std::tie(o.start, o.length); }
};

// Partition rows of a stored mmls listing (slots "000:001" for DOS tables, "003" for GPT and Apple maps),
// scaled from the listing's units to 512-byte sectors.
std::vector<OracleRow> MmlsRows(const std::string& name, uint64_t scale = 1) {
  std::ifstream in(testsupport::FixtureSource("partitions/" + name));
  std::regex row(R"(^\d+:\s+(\d+:\d+|\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(.*)$)");
  std::vector<OracleRow> rows;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row))
      rows.push_back({std::stoull(m[2]) * scale, std::stoull(m[4]) * scale, m[5]});
  }
  return rows;
}

std::set<std::pair<uint64_t, uint64_t>> Extents(const std::vector<Volume>& vols) {
  std::set<std::pair<uint64_t, uint64_t>> s;
  for (const Volume& v : vols) s.emplace(v.StartingSector, v.SectorCount);
  return s;
}

std::set<std::pair<uint64_t, uint64_t>> Extents(const std::vector<OracleRow>& rows) {
  std::set<std::pair<uint64_t, uint64_t>> s;
  for (const OracleRow& r : rows) s.emplace(r.start, r.length);
  return s;
}

void PutLe(uint8_t* p, uint64_t v, int len) {
  for (int i = 0; i < len; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(PartitionTables, MbrWithExtendedChainMatchesMmls) {
  MemDisk d = LoadFixture("mbr.img");
  auto src = d.Source();
  EXPECT_EQ(ptable::DetectPartitionStyle(src).style, ptable::Style::MBR);
  auto vols = ptable::GetVolumes(src);
  auto rows = MmlsRows("mbr.mmls.txt");
  ASSERT_EQ(rows.size(), 8u);
  ASSERT_EQ(vols.size(), rows.size());
  // Table order: the two primaries, then the logicals in chain order, as mmls lists them.
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vols[i].StartingSector, rows[i].start);
    EXPECT_EQ(vols[i].SectorCount, rows[i].length);
    char type[8];
    std::snprintf(type, sizeof type, "(0x%02x)", vols[i].MBR.SystemIndicator);
    EXPECT_NE(rows[i].description.find(type), std::string::npos) << rows[i].description;
    EXPECT_EQ(vols[i].PartitionType & ptable::kPrimary, i < 2 ? ptable::kPrimary : 0);
    EXPECT_EQ(vols[i].PartitionType & ptable::kLogical, i < 2 ? 0 : ptable::kLogical);
  }
  EXPECT_EQ(vols[0].PartitionType, ptable::kBoot | ptable::kPrimary);
  // A logical volume starts at its own EBR plus the EBR entry's start.
  EXPECT_EQ(vols[2].MBRRelativeSector, 34816u);
  EXPECT_EQ(vols[2].MBR.StartingSector, 2048u);
}

TEST(PartitionTables, EbrChainThatLoopsEnds) {
  MemDisk d = LoadFixture("mbr.img");
  const auto expected = Extents(ptable::GetVolumes(d.Source()));
  // The last EBR (sector 135168) gets a link back to the second EBR, relative to the extended start.
  uint8_t* link = d.Sector(135168) + 446 + 16;
  link[4] = 0x05;
  PutLe(link + 8, 53248 - 34816, 4);
  PutLe(link + 12, 1000, 4);
  d.readLog.clear();
  auto vols = ptable::GetVolumes(d.Source());
  EXPECT_EQ(Extents(vols), expected);
  EXPECT_EQ(vols.size(), expected.size());
  // An EBR that points at itself.
  uint8_t* self = d.Sector(135168) + 446 + 16;
  PutLe(self + 8, 135168 - 34816, 4);
  EXPECT_EQ(Extents(ptable::GetVolumes(d.Source())), expected);
}

TEST(PartitionTables, ExtendedFanOutIsBounded) {
  // Every EBR holds three extended links to fresh sectors: without a bound the walk would grow without end.
  MemDisk d;
  d.bytes.assign(8192 * 512, 0);
  auto link = [&](uint64_t sector, int slot, uint32_t start) {
    uint8_t* e = d.Sector(sector) + 446 + 16 * slot;
    e[4] = 0x0F;
    PutLe(e + 8, start, 4);
    PutLe(e + 12, 1, 4);
  };
  link(0, 0, 1);
  for (uint32_t s = 1; s < 8192; ++s) {
    d.Sector(s)[510] = 0x55;
    d.Sector(s)[511] = 0xAA;
    for (int k = 0; k < 3; ++k) link(s, k, (s * 3 + k) % 8191);
  }
  auto vols = ptable::GetVolumes(d.Source());
  EXPECT_TRUE(vols.empty());
  EXPECT_LE(d.readLog.size(), ptable::kMaxExtendedTables + 1);
}

TEST(PartitionTables, MbrDuplicatesAndVolumesBeyondTheEnd) {
  MemDisk d;
  d.bytes.assign(4096 * 512, 0);
  auto entry = [&](int slot, uint8_t type, uint32_t start, uint32_t count) {
    uint8_t* e = d.Sector(0) + 446 + 16 * slot;
    e[4] = type;
    PutLe(e + 8, start, 4);
    PutLe(e + 12, count, 4);
  };
  entry(0, 0x83, 64, 100);
  entry(1, 0x83, 64, 100);       // listed twice: kept once
  entry(2, 0x07, 100000, 100);   // starts beyond the 4096-sector disk
  auto vols = ptable::GetVolumes(d.Source());
  // No 55 AA: the sector is not a partition table, so the volume beyond the end goes.
  EXPECT_EQ(vols.size(), 1u);
  d.Sector(0)[510] = 0x55;
  d.Sector(0)[511] = 0xAA;
  vols = ptable::GetVolumes(d.Source());
  EXPECT_EQ(vols.size(), 2u);
  // A table sector that is really a file system's boot sector keeps nothing beyond the end either.
  auto src = d.Source();
  src.isFileSystemSector = [](const std::vector<uint8_t>&) { return true; };
  EXPECT_EQ(ptable::GetVolumes(src).size(), 1u);
}

TEST(PartitionTables, GptMatchesMmlsAndSgdiskTypes) {
  MemDisk d = LoadFixture("gpt.img");
  auto src = d.Source();
  auto style = ptable::DetectPartitionStyle(src);
  EXPECT_EQ(style.style, ptable::Style::GPT);
  EXPECT_EQ(style.gptHeaderSector, 1u);
  auto vols = ptable::GetVolumes(src);
  auto rows = MmlsRows("gpt.mmls.txt");
  ASSERT_EQ(rows.size(), 5u);
  ASSERT_EQ(vols.size(), 5u);
  std::ifstream types(testsupport::FixtureSource("partitions/gpt.types.txt"));
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string guid;
    std::getline(types, guid);
    EXPECT_EQ(vols[i].StartingSector, rows[i].start);
    EXPECT_EQ(vols[i].SectorCount, rows[i].length);
    EXPECT_EQ(ptable::GuidToRegistryText(vols[i].GPT.PartitionType), "{" + guid + "}");
  }
  const uint16_t expectedTypes[] = {ptable::kEFI, ptable::kReserved, ptable::kPrimary, ptable::kPrimary,
                                    ptable::kRecovery};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(vols[i].PartitionType, expectedTypes[i]) << i;
}

TEST(PartitionTables, GptDamagedPrimaryFallsBackToCopiesAndBackup) {
  const MemDisk pristine = LoadFixture("gpt.img");
  const auto expected = Extents(ptable::GetVolumes(MemDisk(pristine).Source()));
  ASSERT_EQ(expected.size(), 5u);
  const uint64_t last = pristine.bytes.size() / 512 - 1;

  {  // header copy a few sectors after the damaged one: found by the scan
    MemDisk d = pristine;
    std::memcpy(d.Sector(40), d.Sector(1), 512);
    std::memset(d.Sector(1), 0, 512);
    auto vols = ptable::GetVolumes(d.Source());
    EXPECT_EQ(Extents(vols), expected);
    EXPECT_EQ(std::set<uint64_t>(d.readLog.begin(), d.readLog.end()).count(last), 0u) << "backup not needed";
  }
  {  // every primary copy gone: the backup header at the last sector and its own entry array
    MemDisk d = pristine;
    std::memset(d.Sector(1), 0, 33 * 512);
    EXPECT_EQ(Extents(ptable::GetVolumes(d.Source())), expected);
  }
  {  // backup header whose recorded array is blank: after the backup header (beyond the end), then after
     // the primary header (AlternateLBA + 1)
    MemDisk d = pristine;
    std::memset(d.Sector(1), 0, 512);
    PutLe(d.Sector(last) + 72, 1000, 8);
    EXPECT_EQ(Extents(ptable::GetVolumes(d.Source())), expected);
  }
  {  // an entry ending before it starts makes the whole header's list negative: dropped, the scan goes on
    MemDisk d = pristine;
    PutLe(d.Sector(2) + 40, 100, 8);
    EXPECT_EQ(Extents(ptable::GetVolumes(d.Source())), expected);
  }
  {  // no protective MBR entry: the scan from sector 0 still finds the header
    MemDisk d = pristine;
    std::memset(d.Sector(0), 0, 512);
    auto src = d.Source();
    EXPECT_EQ(ptable::DetectPartitionStyle(src).style, ptable::Style::Raw);
    EXPECT_EQ(Extents(ptable::GetVolumes(src)), expected);
  }
}

TEST(PartitionTables, GptEntriesBeyondTheEndAndZeroAreSkipped) {
  MemDisk d = LoadFixture("gpt.img");
  PutLe(d.Sector(2) + 128 * 1 + 32, 0, 8);            // entry 2 starts at 0: skipped
  PutLe(d.Sector(2) + 128 * 3 + 32, 99999999, 8);     // entry 4 starts beyond the end: it and later ones go
  auto vols = ptable::GetVolumes(d.Source());
  ASSERT_EQ(vols.size(), 2u);
  EXPECT_EQ(vols[0].StartingSector, 2048u);
  EXPECT_EQ(vols[1].StartingSector, 51200u);
}

TEST(PartitionTables, GptScanStopsAtTheTimeBox) {
  MemDisk d;
  d.bytes.assign(4096 * 512, 0);
  auto src = d.Source();
  uint64_t* clock = &d.fakeMs;
  src.nowMs = [clock] { return static_cast<int64_t>(*clock += 1500); };
  auto vols = ptable::GetVolumes(src);
  EXPECT_TRUE(vols.empty());
  // sector 0 of the style probe, headers at 0 and 1, then the backup at the last sector
  const std::vector<uint64_t> expected{0, 0, 1, 4095};
  EXPECT_EQ(d.readLog, expected);
}

TEST(PartitionTables, ZeroedDiskScansAtMost1025SectorsAndTheBackup) {
  MemDisk d;
  d.bytes.assign(4096 * 512, 0);
  auto src = d.Source();
  EXPECT_EQ(ptable::DetectPartitionStyle(src).style, ptable::Style::Raw);
  d.readLog.clear();
  EXPECT_TRUE(ptable::GetVolumes(src).empty());
  EXPECT_EQ(d.readLog.size(), 1u + 1025u + 1u);
  EXPECT_EQ(d.readLog.back(), 4095u);
}

TEST(PartitionTables, ApplePartitionMapMatchesMmls) {
  struct Case {
    const char* image;
    const char* listing;
    uint64_t scale;
    uint32_t blockSize;
  } cases[] = {{"apm.img", "apm.mmls.txt", 1, 512}, {"apm2048.img", "apm2048.mmls.txt", 4, 2048}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    MemDisk d = LoadFixture(c.image);
    auto src = d.Source();
    auto style = ptable::DetectPartitionStyle(src);
    EXPECT_EQ(style.style, ptable::Style::APM);
    EXPECT_EQ(style.apmBlockSize, c.blockSize);
    auto rows = MmlsRows(c.listing, c.scale);
    std::vector<OracleRow> entries;
    for (const auto& r : rows)
      if (r.description != "Unallocated" && r.description != "Table") entries.push_back(r);
    auto vols = ptable::GetVolumes(src);
    EXPECT_EQ(Extents(vols), Extents(entries));
    EXPECT_EQ(vols.size(), entries.size());
  }
}

TEST(PartitionTables, AppleMapEntryCountIsCappedAndTypesDecoded) {
  MemDisk d;
  d.bytes.assign(256 * 512, 0);
  d.Sector(0)[0] = 0x45;
  d.Sector(0)[1] = 0x52;
  d.Sector(0)[2] = 0x02;  // block size 512
  for (int n = 1; n <= 100; ++n) {
    uint8_t* e = d.Sector(n);
    e[0] = 0x50;
    e[1] = 0x4D;
    e[7] = 200;             // entry count 200
    e[11] = static_cast<uint8_t>(n);  // first block
    e[15] = 1;              // one block
    std::strcpy(reinterpret_cast<char*>(e + 48), n == 1 ? "Apple_Boot" : n == 2 ? " apple_raid " : "Apple_HFS");
  }
  auto src = d.Source();
  auto style = ptable::DetectPartitionStyle(src);
  EXPECT_EQ(style.apmEntryCount, 64u);
  auto vols = ptable::GetVolumes(src);
  ASSERT_EQ(vols.size(), 64u);
  EXPECT_EQ(vols[0].PartitionType, ptable::kBoot);
  EXPECT_EQ(vols[1].PartitionType, ptable::kAppleRaid);
  EXPECT_EQ(vols[2].PartitionType, 0);
  EXPECT_EQ(ptable::PartitionTypeOfAPM("APPLE_BOOT_RAID"), ptable::kBoot | ptable::kAppleRaid);
}

TEST(PartitionTables, IPStorSegmentList) {
  MemDisk d;
  d.bytes.assign(64 * 512, 0);
  const char* text =
      "<DynamicDiskSegment firstSector=\"2048\" lastSector=\"10240\" deviceName=\"FalconStor Disk A\"/>\r\n"
      "<DynamicDiskSegment firstSector=\"500\" lastSector=\"500\" deviceName=\"equal\"/>\n"
      "<dynamicdisksegment FIRSTSECTOR=\"20000\" lastsector=\"30000\"/>\n"
      "<DynamicDiskSegment firstSector=\"x1\" lastSector=\"9\"/>\n"
      "<Other firstSector=\"1\" lastSector=\"9\"/>\n";
  std::memcpy(d.Sector(2), text, std::strlen(text));
  auto src = d.Source();
  // The marker is the 16 bytes at 512, trimmed, compared without regard to case.
  std::memcpy(d.Sector(1), "  <IPStorPartition>", 19);
  EXPECT_EQ(ptable::DetectPartitionStyle(src).style, ptable::Style::Raw);
  std::memcpy(d.Sector(1), "<ipstorpartition version=1>", 27);
  ASSERT_EQ(ptable::DetectPartitionStyle(src).style, ptable::Style::IPStor);
  auto vols = ptable::GetVolumes(src);
  ASSERT_EQ(vols.size(), 2u);
  EXPECT_EQ(vols[0].StartingSector, 2048u);
  EXPECT_EQ(vols[0].SectorCount, 8192u);  // last - first, no + 1
  EXPECT_EQ(vols[0].Caption, "FalconStor Disk A");
  EXPECT_EQ(vols[0].PartitionType, 0);
  EXPECT_EQ(vols[1].StartingSector, 20000u);
  EXPECT_EQ(vols[1].Caption, "");
}

TEST(PartitionTables, XmlAttributeRules) {
  struct Case {
    const char* line;
    const char* name;
    const char* value;
  } cases[] = {
      {R"(<a firstSector="12" x="1">)", "firstsector", "12"},
      {R"(<a FIRSTSECTOR=" 12 ">)", "firstSector", "12"},
      {R"(<a deviceName="Mixed Case">)", "devicename", "Mixed Case"},
      {R"(<a deviceName="">)", "deviceName", "\">"},  // a quote at the first position does not end it
      {R"(<a other="1">)", "deviceName", ""},
      {R"(<a deviceName="open)", "deviceName", "open"},
  };
  for (const Case& c : cases) EXPECT_EQ(ptable::GetXmlAttribute(c.line, c.name), c.value) << c.line;
  EXPECT_EQ(ptable::GetXmlInt64Attribute(R"(<a v="-5">)", "v"), -5);
  EXPECT_FALSE(ptable::GetXmlInt64Attribute(R"(<a v="5x">)", "v"));
  EXPECT_FALSE(ptable::GetXmlInt64Attribute(R"(<a v="99999999999999999999">)", "v"));
}

TEST(PartitionTables, FailedReadsGiveNothing) {
  ptable::Source src;
  src.sectorsCount = 1000;
  src.read = [](uint64_t, uint64_t, uint8_t*) -> uint32_t { return 0; };
  src.nowMs = [] { return int64_t{0}; };
  EXPECT_EQ(ptable::DetectPartitionStyle(src).style, ptable::Style::Raw);
  EXPECT_TRUE(ptable::GetVolumes(src).empty());
  src.bytesPerSector = 0;
  EXPECT_TRUE(ptable::GetVolumes(src).empty());
}

}  // namespace
