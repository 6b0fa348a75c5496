// The NTFS reader on images made by mkntfs and ntfs-3g, compared with what The Sleuth Kit (fls, icat,
// istat, fsstat) and ntfsundelete saw in the same images when they were made (tests/fixtures/ntfs).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/readers.h"
#include "engine/core/sectors.h"
#include "engine/windows/ntfs.h"
#include "foundation/text.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/sha256.h"
#include "tests/support/sleuthkit.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::SplitLines;

// One line of fls -p output reduced to what both readers know: kind, deleted, record number, path. Named
// streams ("file:stream") are folded into their file; the virtual $OrphanFiles folder is left out (its
// records carry no name, which the reader does not list).
struct Listed {
  char Kind = 'r';  // 'r' file, 'd' folder
  bool Deleted = false;
  int64_t Record = 0;
  std::string Path;
  auto operator<=>(const Listed&) const = default;
};

std::set<Listed> FlsListing(const std::string& file) {
  std::set<Listed> out;
  for (const testsupport::FlsEntry& e : testsupport::ParseFlsListing(ReadWholeFile(file))) {
    if (e.Path.rfind("$OrphanFiles", 0) == 0) continue;
    out.insert({e.MetaType == 'd' ? 'd' : 'r', e.Deleted, e.Inode, testsupport::SplitStreamName(e.Path).first});
  }
  return out;
}

struct Image {
  const char* Name;
  int32_t SectorSize;
};
const Image kImages[] = {{"ntfs512", 512}, {"ntfs4k", 4096}};

class NTFSTest : public ::testing::TestWithParam<Image> {
 protected:
  void SetUp() override {
    Reset();
    image_ = testsupport::FixtureImage(std::string("ntfs/") + GetParam().Name + ".img");
    ASSERT_FALSE(image_.empty());
  }
  void TearDown() override { Reset(); }

  static void Reset() {
    Files = TFiles{};
    Folders = TFolders{};
    drivelink::ResetForTests(0);
    CloseDevices();
    ResetLastFailedRead();
    PartRecAnalyseInfo = TPartRecAnalyseInfo{};
    CanAnalyse = true;
    PumpEventsHook = nullptr;
    OnAnalyseProgressChanged = nullptr;
    OnGetEngineText = [](const std::string& section, int index) { return section + "#" + std::to_string(index); };
    NTFSReader.ClearMemory();
  }

  std::string Expected(const std::string& ext) const {
    return testsupport::FixtureSource(std::string("ntfs/") + GetParam().Name + ext);
  }

  int AddDrive(const std::string& path) {
    TDriveInfo d;
    d.Drive = path;
    d.Caption = GetParam().Name;
    d.DriveTypes.Include(TDriveType::dtMounted);
    d.FileSystem = TFileSystem::fsNTFS;
    return Drives.Add(d, false);
  }

  PDriveInfo Drive(int n) { return &Drives.List[static_cast<size_t>(n)]; }

  int Analyse() {
    const int n = AddDrive(image_);
    NTFSReader.AnalyseSystem(n);
    return n;
  }

  // The path of a found entry from its parent chain; the root and the system-data folder are the top.
  std::string PathOf(const TFile& f, int drive) const {
    std::string path = f.FileInfo.strName;
    int64_t parent = f.ParentCluster;
    for (int guard = 0; guard < 64 && parent != fcRootDir && parent != fcNTFSSystemData; ++guard) {
      const TFile* p = nullptr;
      for (const TFile& g : Files.List)
        if (g.FileInfo.aDriveNumber == drive && g.FileInfo.blnFolder && g.FileInfo.FirstCluster == parent) {
          p = &g;
          break;
        }
      if (p == nullptr) return "?/" + path;
      path = p->FileInfo.strName + "/" + path;
      parent = p->ParentCluster;
    }
    return path;
  }

  std::set<Listed> OurListing(int drive) const {
    std::set<Listed> out;
    for (const TFile& f : Files.List) {
      if (f.FileInfo.aDriveNumber != drive || f.FileInfo.FirstCluster < 0) continue;
      bool parentDeleted = false;
      for (const TFile& g : Files.List)
        if (g.FileInfo.blnFolder && g.FileInfo.FirstCluster == f.ParentCluster && g.FileInfo.blnDeleted) parentDeleted = true;
      (void)parentDeleted;
      out.insert({f.FileInfo.blnFolder ? 'd' : 'r', f.FileInfo.blnDeleted, f.FileInfo.FirstCluster, PathOf(f, drive)});
    }
    return out;
  }

  const TFile* Find(const std::string& path, int drive) const {
    for (const TFile& f : Files.List)
      if (f.FileInfo.aDriveNumber == drive && f.FileInfo.FirstCluster >= 0 && PathOf(f, drive) == path) return &f;
    return nullptr;
  }

  std::vector<uint8_t> ReadAll(const TFile& f, int stream, int64_t size, int64_t chunk) {
    std::vector<uint8_t> all, part;
    for (int64_t pos = 0; pos < size; pos += chunk) {
      NTFSReader.GetFileData(NTFSDriveOf(f), part, f, pos, chunk, stream, 0);
      if (part.empty()) break;
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }

  std::string image_;
};

// ---- Volume ------------------------------------------------------------------------------------------

TEST_P(NTFSTest, GeometryEqualsFsstat) {
  const int n = AddDrive(image_);
  ASSERT_TRUE(NTFSReader.GetDriveInfo(Drive(n), true, false));
  std::map<std::string, std::string> fs;
  for (const std::string& line : SplitLines(ReadWholeFile(Expected(".fsstat")))) {
    const size_t c = line.find(": ");
    if (c != std::string::npos) fs.emplace(line.substr(0, c), line.substr(c + 2));
  }
  const TDriveInfo& d = *Drive(n);
  EXPECT_EQ(d.BytesPerSector, std::stoi(fs["Sector Size"]));
  EXPECT_EQ(d.BytesPerSector, GetParam().SectorSize);
  EXPECT_EQ(int64_t{d.NTFSInfo.SectorsPerCluster} * d.BytesPerSector, std::stoll(fs["Cluster Size"]));
  EXPECT_EQ(d.NTFSInfo.MFTFirstSector, std::stoll(fs["First Cluster of MFT"]) * d.NTFSInfo.SectorsPerCluster);
  EXPECT_EQ(std::to_string(d.NTFSInfo.MFTRecordSize) + " bytes", fs["Size of MFT Entries"]);
  EXPECT_EQ(d.VolumeName, fs["Volume Name"]);
  const std::string range = fs["Total Sector Range"];
  EXPECT_EQ(d.SectorsCount, std::stoll(range.substr(range.find('-') + 2)) + 1);
  // The MFT map covers every record fsstat counts.
  const std::string records = fs["Range"];
  EXPECT_GE(static_cast<int64_t>(d.NTFSInfo.MFTStructure.size()), std::stoll(records.substr(records.find('-') + 2)) + 1);
  // Free space from $Bitmap: the volume is small and partly used.
  EXPECT_GT(d.aFreeSize, 0);
  EXPECT_LT(d.aFreeSize, d.SectorsCount * d.BytesPerSector);
  // Record 0 ($MFT) and 5 (root) are in use; a number far beyond the bitmap takes the default.
  EXPECT_FALSE(TNTFS::IsMFTDeleted(&d, 0, true));
  EXPECT_FALSE(TNTFS::IsMFTDeleted(&d, 5, true));
  EXPECT_TRUE(TNTFS::IsMFTDeleted(&d, 1 << 30, true));
  EXPECT_FALSE(TNTFS::IsMFTDeleted(&d, 1 << 30, false));
  EXPECT_TRUE(TNTFS::IsMFTDeleted(&d, -1, true));
}

TEST_P(NTFSTest, DetectionProbeNamesNTFS) {
  const int n = AddDrive(image_);
  Drive(n)->FileSystem = TFileSystem::fsUnknown;
  RegisterNTFSReader();
  EXPECT_TRUE(Drives.GetInfo(Drive(n), true, true, false));
  EXPECT_EQ(Drive(n)->FileSystem, TFileSystem::fsNTFS);
  EXPECT_EQ(Drive(n)->BytesPerSector, GetParam().SectorSize);
}

TEST_P(NTFSTest, RecordLocationExtrapolatesBeyondTheMap) {
  const int n = AddDrive(image_);
  ASSERT_TRUE(NTFSReader.GetDriveInfo(Drive(n), false, false));
  TDriveInfo& d = *Drive(n);
  const int64_t perRecord = d.NTFSInfo.MFTRecordSize / d.BytesPerSector;
  const int64_t last = static_cast<int64_t>(d.NTFSInfo.MFTStructure.size()) - 1;
  int64_t s = 0;
  int32_t o = -1;
  ASSERT_TRUE(NTFSReader.GetSectorByMFTNumber(&d, last, s, o, false));
  int64_t s2 = 0;
  ASSERT_TRUE(NTFSReader.GetSectorByMFTNumber(&d, last + 3, s2, o, false));
  EXPECT_EQ(s2, s + 3 * perRecord);
  EXPECT_EQ(o, 0);
  // A zero entry is given as sector 0 only when asked for.
  d.NTFSInfo.MFTStructure[7].Sector = 0;
  ASSERT_TRUE(NTFSReader.GetSectorByMFTNumber(&d, 7, s, o, true));
  EXPECT_EQ(s, 0);
  ASSERT_TRUE(NTFSReader.GetSectorByMFTNumber(&d, 7, s, o, false));
  EXPECT_EQ(s, d.NTFSInfo.MFTStructure[8].Sector - perRecord);
  EXPECT_FALSE(NTFSReader.GetSectorByMFTNumber(&d, -1, s, o, true));
  // Far past the volume: refused.
  EXPECT_FALSE(NTFSReader.GetSectorByMFTNumber(&d, int64_t{1} << 40, s, o, false));
}

// ---- Analysis and listing --------------------------------------------------------------------------------

TEST_P(NTFSTest, AnalysisEqualsFls) {
  const int n = Analyse();
  EXPECT_EQ(Drive(n)->Analysed, TAnalyseInformation::aiFull);
  const std::set<Listed> ours = OurListing(n);
  const std::set<Listed> fls = FlsListing(Expected(".fls"));
  std::vector<Listed> missing, extra;
  std::set_difference(fls.begin(), fls.end(), ours.begin(), ours.end(), std::back_inserter(missing));
  std::set_difference(ours.begin(), ours.end(), fls.begin(), fls.end(), std::back_inserter(extra));
  for (const Listed& l : missing) ADD_FAILURE() << "missing " << l.Record << " " << l.Path;
  for (const Listed& l : extra) ADD_FAILURE() << "extra " << l.Record << " " << l.Path << (l.Deleted ? " (deleted)" : "");
  // The root metadata files sit in the system-data folder, the rest of the root in the root.
  const TFile* mft = Find("$MFT", n);
  ASSERT_NE(mft, nullptr);
  EXPECT_EQ(mft->ParentCluster, fcNTFSSystemData);
  EXPECT_EQ(Find("hello.txt", n)->ParentCluster, fcRootDir);
  int systemFolders = 0;
  for (const TFile& f : Files.List) systemFolders += f.FileInfo.FirstCluster == fcNTFSSystemData;
  EXPECT_EQ(systemFolders, 1);
}

TEST_P(NTFSTest, DeletedEntriesEqualFlsAndNtfsundelete) {
  const int n = Analyse();
  std::set<Listed> ours;
  for (const Listed& l : OurListing(n))
    if (l.Deleted) ours.insert(l);
  EXPECT_EQ(ours, FlsListing(Expected(".fls-d")));
  // ntfsundelete names the deleted records that still have a name.
  std::set<int64_t> undelete;
  for (const std::string& line : SplitLines(ReadWholeFile(Expected(".undelete")))) {
    std::stringstream s(line);
    int64_t record = 0;
    if (!(s >> record)) continue;
    if (line.find("<none>") == std::string::npos) undelete.insert(record);
  }
  std::set<int64_t> deletedRecords;
  for (const Listed& l : ours) deletedRecords.insert(l.Record);
  EXPECT_EQ(deletedRecords, undelete);
  const TFile* gone = Find("del/gone.txt", n);
  ASSERT_NE(gone, nullptr);
  EXPECT_GE(gone->FileInfo.DataStartingSector, 0);
}

TEST_P(NTFSTest, NamesLinksAndTimes) {
  const int n = Analyse();
  // Three hard links, two of them in one folder, all one record.
  int links = 0;
  int64_t record = -1;
  for (const char* p : {"data/small.bin", "data/small-2.bin", "docs/small-link.bin"}) {
    const TFile* f = Find(p, n);
    ASSERT_NE(f, nullptr) << p;
    if (record < 0) record = f->FileInfo.FirstCluster;
    EXPECT_EQ(f->FileInfo.FirstCluster, record);
    EXPECT_EQ(f->FileInfo.aSize, 1024);
    ++links;
  }
  EXPECT_EQ(links, 3);
  // The Win32 name wins over the DOS name.
  EXPECT_NE(Find("A rather long file name.text", n), nullptr);
  EXPECT_EQ(Find("ARATHE~1.TEX", n), nullptr);
  EXPECT_NE(Find("Ünïcødé/日本語のファイル.txt", n), nullptr);
  // Times: $STANDARD_INFORMATION's modification time as istat shows it (UTC), in local time.
  const std::string istat = ReadWholeFile(Expected(".istat"));
  const size_t at = istat.find("== hello.txt");
  ASSERT_NE(at, std::string::npos);
  const size_t m = istat.find("File Modified:\t", at);
  const std::string stamp = istat.substr(m + 15, 19);  // 2026-12-14 07:17:45
  std::tm tm{};
  std::istringstream(stamp) >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
  const double utc = static_cast<double>(timegm(&tm)) / 86400.0 + kUnixEpochDateTime;
  const TFile* hello = Find("hello.txt", n);
  EXPECT_NEAR(hello->FileInfo.TimeStamp.dtModified, UTCToLocalTime(utc), 1.5 / 86400.0);
  EXPECT_TRUE(hello->FileInfo.Atributes.blnArchive);
  EXPECT_FALSE(hello->FileInfo.blnFolder);
  EXPECT_TRUE(Find("comp/text.txt", n)->FileInfo.Atributes.blnCompressed);
}

TEST_P(NTFSTest, ListingMatchesAnalysis) {
  const int n = AddDrive(image_);
  TFileArray listed;
  int batches = 0;
  NTFSReader.GetFiles(Drive(n), listed, false, [&](const TFileArray&, bool&) { ++batches; });
  EXPECT_GT(batches, 0);
  // The same names under the same parents as the analysis, with the system-data folder once.
  std::multiset<std::pair<int64_t, std::string>> fromListing;
  for (const TFile& f : listed) fromListing.insert({f.ParentCluster, f.FileInfo.strName});
  const int m = Analyse();
  std::multiset<std::pair<int64_t, std::string>> fromAnalysis;
  for (const TFile& f : Files.List)
    if (f.FileInfo.aDriveNumber == m && !TNTFS::IsSystemFile(f.FileInfo.strName) &&
        !(f.ParentCluster == fcNTFSSystemData))
      fromAnalysis.insert({f.ParentCluster, f.FileInfo.strName});
  for (const auto& e : fromAnalysis) EXPECT_EQ(fromListing.count(e), fromAnalysis.count(e)) << e.second;
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const TFile& f) { return f.FileInfo.FirstCluster == fcNTFSSystemData; }), 1);
  for (const TFile& f : listed) EXPECT_NE(f.ParentCluster, fcNTFSSystemData) << f.FileInfo.strName;

  // Root only: every entry lies in the root.
  TFileArray root;
  NTFSReader.GetFiles(Drive(n), root, true, nullptr);
  ASSERT_FALSE(root.empty());
  for (const TFile& f : root) EXPECT_EQ(f.ParentCluster, fcRootDir) << f.FileInfo.strName;
  EXPECT_TRUE(std::any_of(root.begin(), root.end(), [](const TFile& f) { return f.FileInfo.strName == "hello.txt"; }));

  // A callback that asks to stop after the first batch ends the listing at once.
  TFileArray some;
  batches = 0;
  NTFSReader.GetFiles(Drive(n), some, false, [&](const TFileArray&, bool& canBreak) {
    ++batches;
    canBreak = true;
  });
  EXPECT_EQ(batches, 1);
}

TEST_P(NTFSTest, StopLeavesAnalysisPartial) {
  int calls = 0;
  PumpEventsHook = [&] {
    if (++calls == 200) CanAnalyse = false;
  };
  const int n = Analyse();
  EXPECT_EQ(Drive(n)->Analysed, TAnalyseInformation::aiPartial);
  EXPECT_FALSE(Drive(n)->NTFSInfo.SystemDataFolderAdded);  // cleaned up afterwards
  EXPECT_LT(Files.List.size(), 40u);
}

// ---- File data ---------------------------------------------------------------------------------------------

TEST_P(NTFSTest, DataEqualsIcat) {
  const int n = Analyse();
  int checked = 0;
  for (const testsupport::IcatManifestRow& row : testsupport::ReadIcatManifest(Expected(".icat"))) {
    const std::string& path = row.Path;
    const int64_t size = row.Size;
    if (row.Address.find("-128-") == std::string::npos) continue;  // folders and index streams
    // icat gives nothing for the bad-cluster stream (a hole as long as the volume); the reader gives its
    // zeros, which is what the volume holds.
    if (path == "$BadClus:$Bad") continue;
    const auto [file, streamName] = testsupport::SplitStreamName(path);
    const TFile* f = Find(file, n);
    ASSERT_NE(f, nullptr) << file;
    int stream = -1;
    if (!streamName.empty()) {
      TADSDynArray ads;
      NTFSReader.FillADS(*f, ads);
      for (size_t i = 0; i < ads.size(); ++i)
        if (ads[i].Name == streamName && ads[i].aType == 0x80) stream = static_cast<int>(i);
      ASSERT_GE(stream, 0) << path;
      EXPECT_EQ(ads[stream].aSize, size) << path;
    } else {
      EXPECT_EQ(f->FileInfo.aSize, size) << path;
    }
    const std::vector<uint8_t> data = ReadAll(*f, stream, size, 131072);
    EXPECT_EQ(static_cast<int64_t>(data.size()), size) << path;
    EXPECT_EQ(testsupport::Sha256Hex(data), row.Sha256) << path;
    ++checked;
  }
  EXPECT_GT(checked, 30);
}

TEST_P(NTFSTest, ReadsAtOffsetsAndInSmallChunks) {
  const int n = Analyse();
  std::map<std::string, std::string> sums;
  for (const testsupport::IcatManifestRow& row : testsupport::ReadIcatManifest(Expected(".icat")))
    sums[row.Path] = row.Sha256;
  // Resident, fragmented (attribute list), sparse and compressed, read in odd-sized rising chunks.
  for (const char* p : {"hello.txt", "frag.bin", "sparse.bin", "comp/text.txt", "comp/mixed.bin"}) {
    const TFile* f = Find(p, n);
    ASSERT_NE(f, nullptr) << p;
    EXPECT_EQ(testsupport::Sha256Hex(ReadAll(*f, -1, f->FileInfo.aSize, 5000)), sums[p]) << p;
  }
  const TFile* hello = Find("hello.txt", n);
  std::vector<uint8_t> part;
  NTFSReader.GetFileData(NTFSDriveOf(*hello), part, *hello, 6, 1000, -1, 0);
  EXPECT_EQ(std::string(part.begin(), part.end()), "from an NTFS fixture!\n");
  NTFSReader.GetFileData(NTFSDriveOf(*hello), part, *hello, hello->FileInfo.aSize, 10, -1, 0);
  EXPECT_TRUE(part.empty());
  // A read starting inside the hole of the sparse file yields zeros up to the next data.
  const TFile* sparse = Find("sparse.bin", n);
  NTFSReader.GetFileData(NTFSDriveOf(*sparse), part, *sparse, 300 * 1024, 340 * 1024 + 10, -1, 0);
  ASSERT_EQ(part.size(), 340u * 1024 + 10);
  EXPECT_TRUE(std::all_of(part.begin(), part.end() - 10, [](uint8_t b) { return b == 0; }));
  EXPECT_FALSE(std::all_of(part.end() - 10, part.end(), [](uint8_t b) { return b == 0; }));
}

TEST_P(NTFSTest, StreamsOfAFile) {
  const int n = Analyse();
  const TFile* hello = Find("hello.txt", n);
  TADSDynArray ads;
  NTFSReader.FillADS(*hello, ads);
  std::vector<std::string> types;
  for (const TADS& a : ads) types.push_back(a.sType + (a.Name.empty() ? "" : ":" + a.Name));
  EXPECT_EQ(types, (std::vector<std::string>{"$STANDARD_INFORMATION", "$FILE_NAME", "$SECURITY_DESCRIPTOR", "$DATA",
                                             "$DATA:note"}));
  ASSERT_EQ(ads.size(), 5u);
  EXPECT_TRUE(ads[3].IsSystem);
  EXPECT_EQ(ads[3].aSize, hello->FileInfo.aSize);
  EXPECT_FALSE(ads[4].IsSystem);
  std::vector<uint8_t> data;
  NTFSReader.GetFileData(NTFSDriveOf(*hello), data, *hello, 0, 100, 4, 0);
  EXPECT_EQ(std::string(data.begin(), data.end()), "a small resident stream");
  // Any attribute can be read by its number: the $FILE_NAME value names the file.
  NTFSReader.GetFileData(NTFSDriveOf(*hello), data, *hello, 66, 18, 1, 0);
  EXPECT_EQ(data.size(), 18u);
}

// istat's cluster list of the first $DATA of a file (0 for a hole), as far as the data reaches.
std::vector<int64_t> IstatClusters(const std::string& istat, const std::string& file) {
  std::vector<int64_t> out;
  const size_t at = istat.find("== " + file + " ");
  if (at == std::string::npos) return out;
  size_t d = istat.find("Type: $DATA (128-", at);
  d = istat.find('\n', d) + 1;
  std::stringstream s(istat.substr(d, istat.find("==", d) - d));
  std::string line;
  while (std::getline(s, line) && !line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
    std::stringstream l(line);
    int64_t c;
    while (l >> c) out.push_back(c);
  }
  return out;
}

TEST_P(NTFSTest, FragmentsEqualIstat) {
  const int n = Analyse();
  const std::string istat = ReadWholeFile(Expected(".istat"));
  const TDriveInfo& d = *Drive(n);
  const int64_t spc = d.NTFSInfo.SectorsPerCluster;
  for (const char* p : {"frag.bin", "data/random.bin", "sparse.bin", "comp/text.txt"}) {
    const TFile* f = Find(p, n);
    ASSERT_NE(f, nullptr) << p;
    TFileFragments fragments;
    bool resident = true;
    NTFSReader.GetFileFragments(*f, fragments, resident, -1);
    EXPECT_FALSE(resident);
    std::vector<int64_t> ours;
    int64_t inFile = 0;
    for (const TFileFragment& fr : fragments) {
      EXPECT_EQ(fr.FirstSectorInFile, inFile);
      for (int64_t s = 0; s < fr.SectorCount; s += spc) ours.push_back(fr.FirstSectorInDrive < 0 ? 0 : (fr.FirstSectorInDrive + s) / spc);
      inFile += fr.SectorCount;
    }
    std::vector<int64_t> theirs = IstatClusters(istat, p);
    const int64_t clusters = (f->FileInfo.aSize + spc * d.BytesPerSector - 1) / (spc * d.BytesPerSector);
    if (static_cast<int64_t>(theirs.size()) > clusters) theirs.resize(static_cast<size_t>(clusters));
    EXPECT_EQ(ours, theirs) << p;
  }
  // frag.bin is written backwards one cluster at a time: no two clusters are neighbours in file order.
  TFileFragments fragments;
  bool resident = true;
  NTFSReader.GetFileFragments(*Find("frag.bin", n), fragments, resident, -1);
  EXPECT_GT(fragments.size(), 300u);
  // The resident file is one fragment in its record's sector.
  NTFSReader.GetFileFragments(*Find("hello.txt", n), fragments, resident, -1);
  EXPECT_TRUE(resident);
  EXPECT_EQ(fragments.size(), 1u);
}

TEST_P(NTFSTest, SizeOnDisk) {
  const int n = Analyse();
  const TDriveInfo& d = *Drive(n);
  const int64_t cb = int64_t{d.NTFSInfo.SectorsPerCluster} * d.BytesPerSector;
  auto round = [&](int64_t b) { return (b + cb - 1) / cb * cb; };
  // Main data plus the non-resident stream "big".
  EXPECT_EQ(NTFSReader.GetSizeOnDisk(*Find("data/random.bin", n)), round(8192) + round(6000));
  // Resident data and a resident stream take no clusters.
  EXPECT_EQ(NTFSReader.GetSizeOnDisk(*Find("hello.txt", n)), 0);
  // The sparse file occupies only its two data regions; the compressed one less than its size.
  const TFile* sparse = Find("sparse.bin", n);
  EXPECT_LT(NTFSReader.GetSizeOnDisk(*sparse), 64 * 1024);
  const TFile* text = Find("comp/text.txt", n);
  EXPECT_LT(NTFSReader.GetSizeOnDisk(*text), text->FileInfo.aSize / 2);
}

TEST_P(NTFSTest, RecordsOfUnknownNumber) {
  const int n = Analyse();
  const TFile* hello = Find("hello.txt", n);
  ASSERT_NE(hello, nullptr);
  PDriveInfo d = Drive(n);
  int64_t sector = 0;
  int32_t offset = 0;
  ASSERT_TRUE(NTFSReader.GetSectorByMFTNumber(d, hello->FileInfo.FirstCluster, sector, offset, false));
  TByteDynArray record(static_cast<size_t>(d->NTFSInfo.MFTRecordSize));
  ASSERT_GT(ReadSectors(d, d->FirstSector + sector, d->NTFSInfo.MFTRecordSize / d->BytesPerSector, record), 0u);
  // A record found by its position alone joins the drive's list of files whose number is unknown.
  const int found = Files.FoundCount;
  EXPECT_TRUE(NTFSReader.AnalyseRecord(record, 0, n, -1, sector, offset, false));
  ASSERT_EQ(d->NTFSInfo.UnknownFirstClusterFiles.size(), 1u);
  EXPECT_EQ(d->NTFSInfo.UnknownFirstClusterFiles[0].strName, "hello.txt");
  EXPECT_EQ(d->NTFSInfo.UnknownFirstClusterFiles[0].FirstSector, sector);
  EXPECT_EQ(Files.FoundCount, found + 1);
  // The filter can refuse it.
  NTFSReader.OnCanFileBeAddedToUFCF = [](const TFileInfo&) { return false; };
  EXPECT_TRUE(NTFSReader.AnalyseRecord(record, 0, n, -1, sector, offset, false));
  NTFSReader.OnCanFileBeAddedToUFCF = nullptr;
  EXPECT_EQ(d->NTFSInfo.UnknownFirstClusterFiles.size(), 1u);
  // Such a file is read from the sector where its record was found.
  TFile located = *hello;
  located.FileInfo.FirstCluster = -12;
  located.FileInfo.FirstSector = sector;
  located.FileInfo.OffsetInSector = offset;
  std::vector<uint8_t> data;
  NTFSReader.GetFileData(d, data, located, 0, 100, -1, 0);
  EXPECT_EQ(std::string(data.begin(), data.end()), "Hello from an NTFS fixture!\n");
  // A drive deleted below it renumbers the waiting files.
  Drives.List.push_front(TDriveInfo());  // the file's drive moves from n to n + 1
  NTFSReader.DriveDeleted(0);
  EXPECT_EQ(Drives.List[static_cast<size_t>(n) + 1].NTFSInfo.UnknownFirstClusterFiles[0].aDriveNumber, n);
  Drives.List.pop_front();
}

TEST_P(NTFSTest, EngineReadsThroughTheReaderTable) {
  RegisterNTFSReader();
  const int n = Analyse();
  const TFile* text = Find("comp/text.txt", n);
  ASSERT_NE(text, nullptr);
  const TReaderOps* ops = ReaderFor(static_cast<int>(TFileSystem::fsNTFS));
  ASSERT_NE(ops, nullptr);
  std::vector<uint8_t> direct, viaTable;
  NTFSReader.GetFileData(NTFSDriveOf(*text), direct, *text, 1000, 70000, -1, 0);
  ops->GetFileData(viaTable, *text, 1000, 70000, -1);
  EXPECT_EQ(direct, viaTable);
  TADSDynArray ads;
  ops->FillADS(*Find("data/random.bin", n), ads);
  EXPECT_TRUE(std::any_of(ads.begin(), ads.end(), [](const TADS& a) { return a.Name == "big" && !a.IsSystem; }));
  EXPECT_EQ(ops->GetSizeOnDisk(*text), NTFSReader.GetSizeOnDisk(*text));
}

INSTANTIATE_TEST_SUITE_P(Images, NTFSTest, ::testing::ValuesIn(kImages),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Damaged copies of the fixtures ---------------------------------------------------------------------

class NTFSDamageTest : public NTFSTest {
 protected:
  // A private copy of the image with `patch` applied at byte `offset`.
  std::string Patched(const std::string& name, std::vector<std::pair<int64_t, std::vector<uint8_t>>> patches) {
    const std::string path = testsupport::TempDir(std::string("ntfs-") + GetParam().Name + "-" + name) + "/image";
    std::filesystem::copy_file(image_, path, std::filesystem::copy_options::overwrite_existing);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& [offset, bytes] : patches) {
      f.seekp(offset);
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return path;
  }
  int64_t ImageSize() const { return static_cast<int64_t>(std::filesystem::file_size(image_)); }
  int64_t SectorSize() const { return GetParam().SectorSize; }

  // Byte offset of record `n` in the image (the fixtures' MFT starts in one piece).
  int64_t RecordOffset(int64_t n) {
    const int d = AddDrive(image_);
    EXPECT_TRUE(NTFSReader.GetDriveInfo(Drive(d), false, false));
    const TDriveInfo& info = *Drive(d);
    return info.NTFSInfo.MFTFirstSector * info.BytesPerSector + n * info.NTFSInfo.MFTRecordSize;
  }

  std::vector<uint8_t> Bytes(int64_t offset, size_t count) {
    std::ifstream in(image_, std::ios::binary);
    in.seekg(offset);
    std::vector<uint8_t> b(count);
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(count));
    return b;
  }

  // The record number of a file of the fixture and the offset, inside its (fixed-up) record, of its
  // unnamed non-resident $DATA attribute.
  std::pair<int64_t, int64_t> MainDataAttribute(const std::string& file) {
    int64_t number = -1;
    {
      const int n = Analyse();
      const TFile* f = Find(file, n);
      EXPECT_NE(f, nullptr) << file;
      if (f == nullptr) return {-1, -1};
      number = f->FileInfo.FirstCluster;
      Reset();
    }
    const int64_t offset = RecordOffset(number);
    Reset();
    const int64_t recordSize = SectorSize() == 512 ? 1024 : 4096;
    std::vector<uint8_t> r = Bytes(offset, static_cast<size_t>(recordSize));
    ntfs::ApplyRecordFixups(r.data(), r.size(), 0, r.size());
    int64_t at = -1;
    ntfs::WalkAttributes(r.data(), r.size(), 0, r.size(), [&](const ntfs::Attribute& a) {
      if (a.Type == ntfs::kData && a.NonResident && a.NameLength == 0) {
        at = static_cast<int64_t>(a.Pos);
        return false;
      }
      return true;
    });
    return {offset, at};
  }

  // Patches of bytes at offsets inside the record at `recordOffset`: a byte that the update sequence
  // protects (the last two of each 512) goes into its slot of the update-sequence array instead.
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> RecordPatches(int64_t recordOffset, int64_t at,
                                                                      const std::vector<uint8_t>& bytes) {
    const std::vector<uint8_t> head = Bytes(recordOffset, 8);
    const int64_t usa = head[4] | (head[5] << 8);
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> out;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const int64_t o = at + static_cast<int64_t>(i);
      const int64_t inStride = o % 512;
      const int64_t place = inStride >= 510 ? usa + 2 * (o / 512 + 1) + (inStride - 510) : o;
      out.push_back({recordOffset + place, {bytes[i]}});
    }
    return out;
  }

  static std::vector<uint8_t> LE64(uint64_t v) {
    std::vector<uint8_t> b(8);
    for (int i = 0; i < 8; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  }
};

TEST_P(NTFSDamageTest, RecordSizeZeroIsRefused) {
  // Byte 64 of both boot sectors (the first and the last sector) says 0 clusters per record.
  const std::string path = Patched("record0", {{64, {0}}, {ImageSize() - SectorSize() + 64, {0}}});
  TDriveInfo d;
  d.Drive = path;
  d.SectorsCount = ImageSize() / SectorSize();
  d.BytesPerSector = static_cast<int32_t>(SectorSize());
  const int n = Drives.Add(d, false);
  EXPECT_FALSE(NTFSReader.GetDriveInfo(Drive(n), true, false));
  EXPECT_EQ(Drive(n)->NTFSInfo.SectorsPerCluster, 0);  // nothing was taken from a refused sector
  NTFSReader.AnalyseSystem(n);
  EXPECT_EQ(Drive(n)->Analysed, TAnalyseInformation::aiPartial);
  EXPECT_TRUE(Files.List.empty());
}

TEST_P(NTFSDamageTest, BackupBootSectorIsUsed) {
  const std::string path = Patched("noboot", {{0, std::vector<uint8_t>(static_cast<size_t>(SectorSize()), 0)}});
  TDriveInfo d;
  d.Drive = path;
  d.SectorsCount = ImageSize() / SectorSize();
  d.BytesPerSector = static_cast<int32_t>(SectorSize());
  const int n = Drives.Add(d, false);
  ASSERT_TRUE(NTFSReader.GetDriveInfo(Drive(n), false, false));
  EXPECT_GT(Drive(n)->NTFSInfo.MFTStructure.size(), 64u);
  EXPECT_EQ(Drive(n)->VolumeName, GetParam().Name);
}

TEST_P(NTFSDamageTest, DamagedRecordsAreSkipped) {
  const TFile* probe = nullptr;
  int64_t helloRecord = 0, randomRecord = 0, readmeRecord = 0;
  {
    const int n = Analyse();
    probe = Find("hello.txt", n);
    helloRecord = probe->FileInfo.FirstCluster;
    randomRecord = Find("data/random.bin", n)->FileInfo.FirstCluster;
    readmeRecord = Find("docs/readme.md", n)->FileInfo.FirstCluster;
    Reset();
  }
  // hello.txt: the first attribute claims to reach past the record. data/random.bin: its first run now
  // starts far beyond the volume. docs/readme.md: a torn write (the end of its first 512 bytes does not
  // match the update sequence), which is read as it stands.
  const int64_t hello = RecordOffset(helloRecord);
  const int64_t random = RecordOffset(randomRecord);
  const int64_t readme = RecordOffset(readmeRecord);
  Reset();
  const std::vector<uint8_t> rec = Bytes(random, 1024);
  // Find random.bin's main $DATA attribute and its first run's offset field.
  int64_t runHigh = -1;
  {
    std::vector<uint8_t> r = rec;
    ntfs::ApplyRecordFixups(r.data(), r.size(), 0, r.size());
    ntfs::WalkAttributes(r.data(), r.size(), 0, r.size(), [&](const ntfs::Attribute& a) {
      if (a.Type == ntfs::kData && a.NonResident && a.NameLength == 0) {
        const size_t p = a.Pos + a.RunsOffset;
        runHigh = static_cast<int64_t>(p + (r[p] & 0x0F) + (r[p] >> 4));
        return false;
      }
      return true;
    });
  }
  ASSERT_GT(runHigh, 0);
  const uint16_t firstAttr = static_cast<uint16_t>(Bytes(hello + 20, 2)[0] | (Bytes(hello + 20, 2)[1] << 8));
  const std::string path = Patched("records", {{hello + firstAttr + 4, {0xF0, 0xFF, 0, 0}},
                                              {random + runHigh, {0x7F}},
                                              {readme + 510, {0xEE, 0xEE}}});
  image_ = path;
  const int n = Analyse();
  EXPECT_EQ(Drive(n)->Analysed, TAnalyseInformation::aiFull);
  EXPECT_EQ(Find("hello.txt", n), nullptr);
  EXPECT_NE(Find("frag.bin", n), nullptr);
  const TFile* readmeFile = Find("docs/readme.md", n);
  EXPECT_NE(readmeFile, nullptr);
  const TFile* randomFile = Find("data/random.bin", n);
  ASSERT_NE(randomFile, nullptr);
  std::vector<uint8_t> data;
  NTFSReader.GetFileData(NTFSDriveOf(*randomFile), data, *randomFile, 0, 8192, -1, 0);
  EXPECT_TRUE(data.empty());
  TFileFragments fragments;
  bool resident = false;
  NTFSReader.GetFileFragments(*randomFile, fragments, resident, -1);
  EXPECT_TRUE(fragments.empty());
}

// An image that ends inside its MFT: the record walk's read comes back short. The records before the end
// are listed as from the whole image, and nothing is made of the bytes the read did not return.
TEST_P(NTFSDamageTest, AnMFTCutShortListsTheRecordsBeforeTheCut) {
  using Entry = std::tuple<int64_t, int64_t, std::string, bool>;
  auto live = [](int n, int64_t below) {
    std::set<Entry> out;
    for (const TFile& f : Files.List)
      if (f.FileInfo.aDriveNumber == n && !f.FileInfo.blnDeleted && f.FileInfo.FirstCluster >= 0 &&
          f.FileInfo.FirstCluster < below)
        out.insert({f.FileInfo.FirstCluster, f.ParentCluster, f.FileInfo.strName, f.FileInfo.blnFolder});
    return out;
  };
  int64_t cut = 0;
  std::set<Entry> whole;
  {
    const int n = Analyse();
    const TFile* hello = Find("hello.txt", n);
    ASSERT_NE(hello, nullptr);
    cut = hello->FileInfo.FirstCluster;
    whole = live(n, cut);
    Reset();
  }
  const int64_t end = RecordOffset(cut);
  Reset();
  const std::string path = Patched("cut", {});
  std::filesystem::resize_file(path, static_cast<uintmax_t>(end));
  image_ = path;
  const int n = Analyse();
  EXPECT_FALSE(whole.empty());
  EXPECT_EQ(live(n, INT64_MAX), whole);
}

// A sparse run is bounded only by its attribute's own VCNs: a crafted run of 2^62 clusters (with the
// stream's size as written, and with a size near the largest a stream can claim) reads as bounded zeros
// and reports one hole, without any product leaving 64 bits.
TEST_P(NTFSDamageTest, HugeSparseRunIsCappedBySize) {
  const auto [record, attr] = MainDataAttribute("sparse.bin");
  ASSERT_GE(attr, 0);
  const std::vector<uint8_t> head = Bytes(record + attr, 72);
  const int64_t runs = attr + (head[32] | (head[33] << 8));
  const uint64_t clusters = uint64_t{1} << 62;
  std::vector<uint8_t> run = {0x08};
  for (uint8_t b : LE64(clusters)) run.push_back(b);
  run.push_back(0);
  struct Case {
    const char* Name;
    int64_t Size;  // 0: as written
  } cases[] = {{"huge-run", 0}, {"huge-run-and-size", INT64_MAX - 4095}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto patches = RecordPatches(record, runs, run);
    for (auto& p : RecordPatches(record, attr + 24, LE64(clusters - 1))) patches.push_back(p);
    if (c.Size > 0)
      for (int64_t field : {40, 48, 56})
        for (auto& p : RecordPatches(record, attr + field, LE64(static_cast<uint64_t>(c.Size)))) patches.push_back(p);
    image_ = Patched(c.Name, patches);
    const int n = Analyse();
    const TFile* f = Find("sparse.bin", n);
    ASSERT_NE(f, nullptr);
    const int64_t size = c.Size > 0 ? c.Size : 1048576;
    EXPECT_EQ(f->FileInfo.aSize, size);
    std::vector<uint8_t> part;
    for (int64_t start : {int64_t{0}, size / 2, size - 100}) {
      NTFSReader.GetFileData(NTFSDriveOf(*f), part, *f, start, 131072, -1, 0);
      EXPECT_EQ(static_cast<int64_t>(part.size()), std::min<int64_t>(131072, size - start)) << start;
      EXPECT_TRUE(std::all_of(part.begin(), part.end(), [](uint8_t b) { return b == 0; })) << start;
    }
    TFileFragments fragments;
    bool resident = true;
    NTFSReader.GetFileFragments(*f, fragments, resident, -1);
    ASSERT_EQ(fragments.size(), 1u);
    EXPECT_EQ(fragments[0].FirstSectorInDrive, -1);
    EXPECT_EQ(fragments[0].SectorCount, size / SectorSize() + (size % SectorSize() != 0));
    EXPECT_EQ(NTFSReader.GetSizeOnDisk(*f), 0);
    Reset();
    image_ = testsupport::FixtureImage(std::string("ntfs/") + GetParam().Name + ".img");
  }
}

// Bytes past a stream's valid data length read as zeros, as icat gives them.
TEST_P(NTFSDamageTest, ValidDataLengthEqualsIcat) {
  if (!testsupport::ToolsInstalled({"icat"})) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  const auto [record, attr] = MainDataAttribute("docs/notes/deep/deeper/deep.txt");
  ASSERT_GE(attr, 0);
  int64_t number = 0;
  {
    const int n = Analyse();
    number = Find("docs/notes/deep/deeper/deep.txt", n)->FileInfo.FirstCluster;
    Reset();
  }
  image_ = Patched("vdl", RecordPatches(record, attr + 56, LE64(10000)));
  const int n = Analyse();
  const TFile* f = Find("docs/notes/deep/deeper/deep.txt", n);
  ASSERT_NE(f, nullptr);
  const std::vector<uint8_t> ours = ReadAll(*f, -1, f->FileInfo.aSize, 4096);
  const std::string icat = testsupport::CommandOutput("icat " + testsupport::ShellQuote(image_) + " " +
                                                      std::to_string(number));
  ASSERT_EQ(icat.size(), 60000u);
  EXPECT_TRUE(std::all_of(icat.begin() + 10000, icat.end(), [](char b) { return b == 0; }));
  EXPECT_NE(icat[9999], 0);
  EXPECT_TRUE(std::string(ours.begin(), ours.end()) == icat);
}

// The stream cache answers only for the volume it was filled from: a record that now stands at the same
// place in the drive list for another image (the list moved its records) reads its own runs.
TEST_P(NTFSDamageTest, StreamCacheFollowsTheVolumeNotTheRecord) {
  const auto [record, attr] = MainDataAttribute("data/random.bin");
  ASSERT_GE(attr, 0);
  const std::vector<uint8_t> head = Bytes(record + attr, 72);
  const int64_t runs = attr + (head[32] | (head[33] << 8));
  const std::vector<uint8_t> first = Bytes(record + runs, 1);
  // The first run's offset field now puts it far beyond the volume.
  const std::string moved =
      Patched("cache", RecordPatches(record, runs + (first[0] & 0x0F) + (first[0] >> 4), {0x7F}));
  const int n = Analyse();
  const TFile* f = Find("data/random.bin", n);
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> data;
  NTFSReader.GetFileData(Drive(n), data, *f, 0, 4096, -1, 0);
  ASSERT_EQ(data.size(), 4096u);
  Drive(n)->Drive = moved;
  NTFSReader.GetFileData(Drive(n), data, *f, 4096, 4096, -1, 0);
  EXPECT_TRUE(data.empty());
}

// Removing a drive reaches the reader through the drive list's hook: the stream cache is emptied.
TEST_P(NTFSDamageTest, DriveRemovalEmptiesTheStreamCache) {
  RegisterNTFSReader();
  const int other = AddDrive(image_);
  const int n = Analyse();
  const TFile* f = Find("data/random.bin", n);
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> data;
  NTFSReader.GetFileData(Drive(n), data, *f, 0, 4096, -1, 0);
  ASSERT_TRUE(NTFSReader.GetFileDataStructure.Stream.Found);
  std::vector<int32_t> queue, updated;
  Drives.DeleteDrive(other, queue, updated);
  EXPECT_FALSE(NTFSReader.GetFileDataStructure.Stream.Found);
  EXPECT_TRUE(NTFSReader.GetFileDataStructure.LastDrive.empty());
}

INSTANTIATE_TEST_SUITE_P(Images, NTFSDamageTest, ::testing::ValuesIn(kImages),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
