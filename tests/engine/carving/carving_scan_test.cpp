/*
 * Tests TCarvingScanner and CarveRegion on small built images. Each test fills an Image with
 * seeded random bytes and writes headers, end markers and zero runs at chosen sectors. It then
 * carves the image through Carve and compares the Found records in the order OnFileAdded reported
 * them. Carve hooks the optional type filter and readability check into a fresh scanner. The last
 * tests drive Reset, ScanSector, Finish, Pump and CanContinue directly.
 */
#include "engine/carving/carving_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/carving/signatures.h"

namespace {

// Sector size given to every Reset and used for every offset in these images.
constexpr int64_t kBps = 512;

struct Found {
  std::string ext;
  int64_t first;
  int64_t size;
  int number;
  // Defaulted equality lets EXPECT_EQ compare whole records, and the operator<< below prints them
  // when a check fails.
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{" << f.ext << " @" << f.first << " size " << f.size << " #" << f.number << "}";
}

// An image of whole sectors filled with bytes that start no header and hold no end pattern.
struct Image {
  std::vector<uint8_t> bytes;
  explicit Image(int64_t sectors) : bytes(static_cast<size_t>(sectors * kBps)) {
    // A fixed seed gives every run the same bytes, so a failure repeats exactly.
    std::mt19937 rng(7);
    for (auto& b : bytes) b = static_cast<uint8_t>(0x20 + rng() % 0x40);  // printable, never FF/00/PK
  }
  // No bounds check: callers must keep sector * kBps + offset inside bytes.
  uint8_t* At(int64_t sector, int64_t offset = 0) { return bytes.data() + sector * kBps + offset; }
  // Each int is cut to a byte; a run may go past the end of the sector into the next one.
  void Put(int64_t sector, int64_t offset, std::initializer_list<int> v) {
    uint8_t* p = At(sector, offset);
    for (int b : v) *p++ = static_cast<uint8_t>(b);
  }
  void PutText(int64_t sector, int64_t offset, const std::string& s) { std::memcpy(At(sector, offset), s.data(), s.size()); }
  void Zero(int64_t sector, int64_t offset, int64_t count) { std::memset(At(sector, offset), 0, static_cast<size_t>(count)); }
  int64_t Sectors() const { return static_cast<int64_t>(bytes.size()) / kBps; }
};

struct Run {
  std::vector<Found> files;
  TCarvingRegionResult result;
};

// An empty filter leaves OnCanFileBeAdded unset. When readable rejects a block's first sector, the
// read returns 0 and the scanner sees that block as zeros.
Run Carve(const Image& img, std::function<bool(const std::string&)> filter = {},
          std::function<bool(int64_t)> readable = {}) {
  Run run;
  TCarvingScanner scanner;
  EXPECT_TRUE(scanner.Reset(kBps));
  scanner.OnCanFileBeAdded = std::move(filter);
  // Captures run by reference, which is safe because CarveRegion finishes before Carve returns.
  scanner.OnFileAdded = [&](const TCarvedFile& f) {
    run.files.push_back({Signatures[f.TypeRow].Ext, f.FirstSector, f.Size, f.Number});
  };
  run.result = CarveRegion(scanner, img.Sectors(), [&](int64_t first, int64_t count, uint8_t* out) -> uint64_t {
    if (readable && !readable(first)) return 0;
    std::memcpy(out, img.bytes.data() + first * kBps, static_cast<size_t>(count * kBps));
    return static_cast<uint64_t>(count * kBps);
  });
  return run;
}

void PutJpegHeader(Image& img, int64_t sector) { img.Put(sector, 0, {0xFF, 0xD8, 0xFF, 0xE0}); }
void PutPngHeader(Image& img, int64_t sector) { img.Put(sector, 0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}); }
void PutOle(Image& img, int64_t sector) { img.Put(sector, 0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}); }
void PutExe(Image& img, int64_t sector) {
  img.Put(sector, 0, {0x4D, 0x5A, 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0});
}

// The JPEG spans sector 1 up to 2 bytes past offset 100 of sector 3, marker included: 2*512+100+2
// = 1126. The PNG stops 16 bytes short of its sector end: 496.
TEST(CarvingScan, JpegEndsAfterItsLastEndMarker) {
  Image img(10);
  PutJpegHeader(img, 1);
  img.Put(3, 100, {0xFF, 0xD9});
  PutPngHeader(img, 6);
  img.Zero(6, kBps - 16, 16);  // PNG ends where its first sector ends in zeros
  auto run = Carve(img);
  ASSERT_EQ(run.files.size(), 2u);
  EXPECT_EQ(run.files[0], (Found{".jpg", 1, 2 * kBps + 100 + 2, 1}));
  EXPECT_EQ(run.files[1], (Found{".png", 6, kBps - 16, 1}));
  EXPECT_TRUE(run.result.Completed);
}

// The FF FF tail keeps the header at sector 2 inside the first JPEG, which runs through sector 3
// (3 sectors). The second runs from 4 to the image end (4 sectors) and is #2.
TEST(CarvingScan, JpegHeaderAfterADuplicateTailIsData) {
  Image img(8);
  PutJpegHeader(img, 1);
  img.Put(1, kBps - 2, {0xFF, 0xFF});
  PutJpegHeader(img, 2);  // inside the open JPEG: no new file
  img.Zero(3, kBps - 2, 2);
  PutJpegHeader(img, 4);  // after a sector ending in 00 00: a new file
  auto run = Carve(img);
  ASSERT_EQ(run.files.size(), 2u);
  EXPECT_EQ(run.files[0], (Found{".jpg", 1, 3 * kBps, 1}));
  EXPECT_EQ(run.files[1], (Found{".jpg", 4, 4 * kBps, 2}));
}

// mib is 2048 sectors. The first file runs from sector 1 to the split at 1+mib+10, so its size is
// (mib+10)*512. The second runs to the image end.
TEST(CarvingScan, Mp3NeedsOneMebibyteAndSplitsOnlyAfterZeros) {
  const int64_t mib = 1048576 / kBps;
  Image img(3 * mib + 40);
  img.Put(1, 0, {'I', 'D', '3', 4});
  img.Put(1 + mib / 2, 0, {0xFF, 0xFB, 0x90});  // frame header mid-file, sector before not zero-ended
  img.Zero(1 + mib + 9, kBps - 2, 2);
  img.Put(1 + mib + 10, 0, {0xFF, 0xFB, 0x90});  // after 00 00: splits
  img.Put(2 * mib + 20, 0, {'I', 'D', '3', 4});    // a second ID3: same type, not after zeros: no split
  auto run = Carve(img);
  ASSERT_EQ(run.files.size(), 2u);
  EXPECT_EQ(run.files[0], (Found{".mp3", 1, (mib + 10) * kBps, 1}));
  EXPECT_EQ(run.files[1], (Found{".mp3", 1 + mib + 10, (3 * mib + 40 - (1 + mib + 10)) * kBps, 2}));

  // Only mib-1 sectors follow this ID3 header, less than a mebibyte, so nothing is added.
  Image small(mib);
  small.Put(1, 0, {'I', 'D', '3', 4});
  EXPECT_TRUE(Carve(small).files.empty());
}

// The first GIF ends at its 0x3B, the last nonzero byte before 40 zeros: 512 + 512-40 = 984. The
// second stops before the all-zero sector 7: sectors 5 and 6.
TEST(CarvingScan, GifEndsAtItsLastNonZeroByteOrAtAZeroSector) {
  Image img(12);
  img.PutText(1, 0, "GIF89a");
  img.Zero(2, kBps - 40, 40);
  img.Put(2, kBps - 41, {0x3B});
  img.PutText(5, 0, "GIF87a");
  img.Zero(7, 0, kBps);
  auto run = Carve(img);
  ASSERT_EQ(run.files.size(), 2u);
  EXPECT_EQ(run.files[0], (Found{".gif", 1, kBps + kBps - 40, 1}));
  EXPECT_EQ(run.files[1], (Found{".gif", 5, 2 * kBps, 2}));
}

// The Excel file at 1 ends where the next OLE header starts, at sector 5 (4 sectors). The
// executable at 10 ends the Word file after sectors 8 and 9.
TEST(CarvingScan, OleDocumentsTakeTheTypeTheirContentNames) {
  Image img(20);
  PutOle(img, 1);
  img.PutText(3, 200, "Microsoft Excel");
  PutOle(img, 5);  // none of the three application texts: dropped
  PutOle(img, 8);
  img.PutText(8, kBps - 6, "Microsoft Word");  // runs on into the next sector
  PutExe(img, 10);
  auto run = Carve(img);
  ASSERT_EQ(run.files.size(), 2u);
  EXPECT_EQ(run.files[0], (Found{".xls", 1, 4 * kBps, 1}));
  EXPECT_EQ(run.files[1], (Found{".doc", 8, 2 * kBps, 1}));
}

// Each end record adds its 22 bytes. The .ods ends at 2*512+300+22, and the .docx at 117+22 = 139
// bytes into sector 12.
TEST(CarvingScan, ZipPackagesEndAtTheirEndRecord) {
  Image img(20);
  img.Put(1, 0, {'P', 'K', 3, 4, 0x14, 0, 0, 0});
  img.PutText(1, 30, "mimetypeapplication/vnd.oasis.opendocument.spreadsheetPK");
  img.Put(3, 300, {'P', 'K', 5, 6});
  img.Put(6, 0, {'P', 'K', 3, 4, 0x0A, 0, 0, 0});
  img.Put(8, 10, {'P', 'K', 5, 6});
  // A Word-style package: word/_rels, then ".xml" and an end record with an empty comment.
  img.Put(10, 0, {'P', 'K', 3, 4, 0x14, 0, 6, 0});
  img.PutText(10, 60, "word/_rels");
  img.PutText(12, 100, "word/document.xml");
  img.Put(12, 117, {'P', 'K', 5, 6, 0, 0, 0, 0, 3, 0, 3, 0, 9, 9, 0, 0, 7, 7, 0, 0, 0, 0});
  PutExe(img, 14);
  // An end record split over two sectors.
  img.Put(15, 0, {'P', 'K', 3, 4, 0x0A, 0, 0, 0});
  img.Put(16, kBps - 2, {'P', 'K'});
  img.Put(17, 0, {5, 6});
  PutExe(img, 19);
  auto run = Carve(img);
  ASSERT_EQ(run.files.size(), 4u);
  // Checked first, but this is the fourth file added and the second .zip. The record starts 2
  // bytes before the end of sector 16: 512 + 510 + 22 = 2*512-2+22.
  EXPECT_EQ(run.files[3], (Found{".zip", 15, 2 * kBps - 2 + 22, 2}));
  EXPECT_EQ(run.files[0], (Found{".ods", 1, 2 * kBps + 300 + 22, 1}));
  EXPECT_EQ(run.files[1], (Found{".zip", 6, 2 * kBps + 10 + 22, 1}));
  EXPECT_EQ(run.files[2], (Found{".docx", 10, 2 * kBps + 139, 1}));
}

// The RTF ends at the executable header (sectors 1 to 3), and no file is added for the executable.
TEST(CarvingScan, ExecutableHeaderClosesAndOpensNothing) {
  Image img(10);
  img.PutText(1, 0, "{\\rtf1");
  PutExe(img, 4);
  auto run = Carve(img);
  ASSERT_EQ(run.files.size(), 1u);
  EXPECT_EQ(run.files[0], (Found{".rtf", 1, 3 * kBps, 1}));
}

TEST(CarvingScan, IconsAreAddedWithTheirDirectorySize) {
  Image img(12);
  img.PutText(1, 0, "8BPS");  // a PSD left open
  // One 300-byte image behind a one-entry directory.
  img.Put(3, 0, {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0x2C, 1, 0, 0, 22, 0, 0, 0});
  img.Put(6, 0, {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0x2C, 1, 0, 0, 23, 0, 0, 0});  // wrong offset
  auto run = Carve(img);
  ASSERT_EQ(run.files.size(), 2u);
  EXPECT_EQ(run.files[0], (Found{".psd", 1, 2 * kBps, 1}));
  EXPECT_EQ(run.files[1], (Found{".ico", 3, 322, 1}));
  // The bad icon at sector 6 did nothing: no file was open and none was added.
}

TEST(CarvingScan, CursorsAreMeasuredAsIconsAre) {
  Image img(12);
  img.PutText(1, 0, "8BPS");  // a PSD left open
  // A cursor: directory type 2, its hot spot (5, 7) where an icon keeps planes and bit count; one
  // 300-byte image right behind the directory.
  img.Put(3, 0, {0, 0, 2, 0, 1, 0, 32, 32, 0, 0, 5, 0, 7, 0, 0x2C, 1, 0, 0, 22, 0, 0, 0});
  PutPngHeader(img, 9);
  img.Zero(9, kBps - 16, 16);
  auto run = Carve(img);
  ASSERT_EQ(run.files.size(), 3u);
  EXPECT_EQ(run.files[0], (Found{".psd", 1, 2 * kBps, 1}));
  EXPECT_EQ(run.files[1], (Found{".cur", 3, 322, 1}));
  EXPECT_EQ(run.files[2].ext, ".png");
}

// A RIFF header's length decides where a WAV ends when it fits in what is scanned: a frame sync of MP3
// at a sector start inside its samples starts nothing. A length past the end leaves the table's rules.
TEST(CarvingScan, RiffFilesEndAtTheirLength) {
  // Writes the length little-endian after "RIFF"; the file size is that length plus the 8 header
  // bytes.
  auto riff = [](Image& img, int64_t sector, uint32_t length) {
    img.PutText(sector, 0, "RIFF");
    img.Put(sector, 4, {static_cast<int>(length & 0xFF), static_cast<int>((length >> 8) & 0xFF),
                        static_cast<int>((length >> 16) & 0xFF), static_cast<int>(length >> 24)});
    img.PutText(sector, 8, "WAVEfmt ");
  };
  {
    Image img(20);
    // 4992+8 = 5000 bytes, ending inside sector 10 and past the fake frame at sector 4.
    riff(img, 1, 5000 - 8);
    img.Put(4, 0, {0xFF, 0xFB, 0x90, 0x64});  // looks like an MP3 frame
    img.Zero(3, kBps - 2, 2);
    PutPngHeader(img, 14);
    img.Zero(14, kBps - 16, 16);
    auto run = Carve(img);
    ASSERT_EQ(run.files.size(), 2u);
    EXPECT_EQ(run.files[0], (Found{".wav", 1, 5000, 1}));
    EXPECT_EQ(run.files[1].ext, ".png");
    EXPECT_EQ(run.files[1].first, 14);
  }
  {
    Image img(20);
    riff(img, 1, 100000);  // longer than the disk
    PutPngHeader(img, 6);
    img.Zero(6, kBps - 16, 16);
    auto run = Carve(img);
    ASSERT_EQ(run.files.size(), 2u);
    // The length reaches past the 20-sector image, so the WAV ends at the PNG header at sector 6:
    // sectors 1 to 5.
    EXPECT_EQ(run.files[0], (Found{".wav", 1, 5 * kBps, 1}));
  }
}

TEST(CarvingScan, BadIconLeavesTheOpenFileOpen) {
  Image img(8);
  img.PutText(1, 0, "8BPS");
  // A directory with zero images is rejected, so the PSD stays open to the image end: sectors 1 to
  // 7.
  img.Put(3, 0, {0, 0, 1, 0, 0, 0});  // no images
  auto run = Carve(img);
  ASSERT_EQ(run.files.size(), 1u);
  EXPECT_EQ(run.files[0], (Found{".psd", 1, 7 * kBps, 1}));
}

TEST(CarvingScan, FileInSectorZeroIsAddedAndRunsToTheLastSector) {
  Image img(5);
  PutPngHeader(img, 0);
  auto run = Carve(img);
  ASSERT_EQ(run.files.size(), 1u);
  EXPECT_EQ(run.files[0], (Found{".png", 0, 5 * kBps, 1}));
  // An image with no header carves nothing.
  EXPECT_TRUE(Carve(Image(5)).files.empty());
}

// These 300 sectors make one 256-sector block and a partial block of 44. The PNG at 290 reaches
// only in the partial one.
TEST(CarvingScan, LastPartialBlockIsScanned) {
  Image img(300);
  for (int64_t s = 0; s < 300; s += 50) img.Zero(s, kBps - 2, 2);
  PutPngHeader(img, 10);
  PutExe(img, 20);
  PutPngHeader(img, 290);
  auto run = Carve(img);
  ASSERT_EQ(run.files.size(), 2u);
  // The first PNG is closed by the executable at 20, so this one is #2 and runs to the end: 10
  // sectors.
  EXPECT_EQ(run.files[1], (Found{".png", 290, 10 * kBps, 2}));
  EXPECT_EQ(run.result.LastSector, 299);
}

// FF ends sector 255 and D9 starts sector 256, so the marker spans the block edge. The size counts
// through D9: (256-200)*512 + 1.
TEST(CarvingScan, EndMarkerAcrossABlockBoundaryIsSeen) {
  Image img(600);
  PutJpegHeader(img, 200);
  img.Put(255, kBps - 1, {0xFF});
  img.Put(256, 0, {0xD9});
  PutExe(img, 400);
  auto run = Carve(img);
  ASSERT_EQ(run.files.size(), 1u);
  EXPECT_EQ(run.files[0], (Found{".jpg", 200, 56 * kBps + 1, 1}));
}

TEST(CarvingScan, UnreadableBlocksAreExaminedAsZeros) {
  Image img(1024);
  PutPngHeader(img, 10);
  PutExe(img, 20);
  // Reads of blocks 1 and 2 (sectors 256 to 767) return 0.
  auto run = Carve(img, {}, [](int64_t first) { return first < 256 || first >= 768; });
  // Blocks 1 and 2 are unreadable: no stale copy of block 0 is carved a second time.
  ASSERT_EQ(run.files.size(), 1u);
  EXPECT_EQ(run.files[0].first, 10);
}

// Each executable header closes the PNG before it after one sector.
TEST(CarvingScan, FilterAndNumbering) {
  Image img(20);
  for (int64_t s : {1, 4, 7}) {
    PutPngHeader(img, s);
    PutExe(img, s + 1);
  }
  img.PutText(10, 0, "%PDF-1.4");
  // The rejected .pdf is not added and takes no number, so the PNGs are #1, #2, #3.
  auto run = Carve(img, [](const std::string& ext) { return ext != ".pdf"; });
  ASSERT_EQ(run.files.size(), 3u);
  EXPECT_EQ(run.files[1], (Found{".png", 4, kBps, 2}));
  EXPECT_EQ(run.files[2].number, 3);
}

TEST(CarvingScan, CancelledScanLeavesTheOpenFileUnadded) {
  Image img(600);
  PutPngHeader(img, 1);
  TCarvingScanner scanner;
  ASSERT_TRUE(scanner.Reset(kBps));
  int added = 0, examined = 0;
  scanner.OnFileAdded = [&](const TCarvedFile&) { ++added; };
  scanner.Pump = [&] { ++examined; };
  // Stops once Pump has been called 300 times. LastSector 299 shows the scan reports the last
  // sector it examined.
  scanner.CanContinue = [&] { return examined < 300; };
  auto result = CarveRegion(scanner, img.Sectors(), [&](int64_t first, int64_t count, uint8_t* out) -> uint64_t {
    std::memcpy(out, img.bytes.data() + first * kBps, static_cast<size_t>(count * kBps));
    return static_cast<uint64_t>(count * kBps);
  });
  EXPECT_FALSE(result.Completed);
  EXPECT_EQ(result.LastSector, 299);
  EXPECT_EQ(added, 0);
}

TEST(CarvingScan, LongFilesAreCutToTwoGibibytes) {
  Image img(1);
  PutPngHeader(img, 0);
  TCarvingScanner scanner;
  ASSERT_TRUE(scanner.Reset(kBps));
  std::vector<TCarvedFile> files;
  scanner.OnFileAdded = [&](const TCarvedFile& f) { files.push_back(f); };
  scanner.ScanSector(img.bytes, 0, 0);
  // 5,000,000 sectors of 512 bytes is 2.56e9 bytes, so the open PNG is cut to 2^31 = 2147483648
  // bytes.
  scanner.Finish(5'000'000);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Size, 2147483648LL);
}

TEST(CarvingScan, RefusesUnusableSectorSizes) {
  TCarvingScanner scanner;
  // Zero, 8 bytes and 1 MiB are refused; 4096 is accepted.
  EXPECT_FALSE(scanner.Reset(0));
  EXPECT_FALSE(scanner.Reset(8));
  EXPECT_FALSE(scanner.Reset(1u << 20));
  EXPECT_TRUE(scanner.Reset(4096));
}

}  // namespace
