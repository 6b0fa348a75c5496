/*
 * Checks DecompressLZNT1 against compression units stored in an NTFS fixture image, against short
 * streams built byte by byte, and against pseudo-random input. For the image, Units() lists each
 * unit, ReadSectors pulls its clusters through a TDriveInfo that points at the image file, and the
 * output is compared with the original file at the unit's offset. Chunk() writes the two-byte
 * chunk header the hand-made cases need. Every case checks the output buffer as well as the return
 * value, because a failed call must leave the buffer empty.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/lznt1.h"
#include "engine/core/sectors.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace {

// The fixture's clusters are 4096 bytes, and a compression unit is 16 of them (65536 bytes), the
// most one unit can decompress to.
constexpr int64_t kCluster = 4096;
constexpr int64_t kUnit = 16 * kCluster;

// One record of units.txt holds the original file's name and full size, the unit's first cluster
// within the file (vcn) and on the image (lcn), and how many clusters its compressed bytes take.
struct Unit {
  std::string file;
  int64_t dataSize, vcn, lcn, clusters;
};

std::vector<Unit> Units() {
  std::ifstream in(testsupport::FixtureSource("lznt1/units.txt"));
  std::vector<Unit> units;
  Unit u;
  while (in >> u.file >> u.dataSize >> u.vcn >> u.lcn >> u.clusters) units.push_back(u);
  return units;
}

// The compression units that ntfs-3g wrote decompress to the original bytes of their files.
TEST(Lznt1, UnitsWrittenByNtfs3gMatchTheOriginals) {
  const std::string image = testsupport::FixtureImage("lznt1/ntfs_compressed.img");
  ASSERT_FALSE(image.empty());
  TDriveInfo drive;
  drive.Drive = image;
  drive.BytesPerSector = 512;
  drive.SectorsCount = 8 * 1024 * 1024 / 512;
  const std::vector<Unit> units = Units();
  ASSERT_EQ(units.size(), 5u);
  bool sawStoredChunk = false;
  for (const Unit& u : units) {
    const TByteDynArray original = testsupport::ReadWholeFileBytes(testsupport::FixtureImage("lznt1/" + u.file));
    ASSERT_EQ(static_cast<int64_t>(original.size()), u.dataSize);
    TByteDynArray raw(static_cast<size_t>(u.clusters * kCluster));
    // A cluster is 8 sectors of 512 bytes, so lcn 10 starts at sector 80. The read must fill the
    // whole buffer.
    ASSERT_EQ(ReadSectors(&drive, u.lcn * kCluster / 512, u.clusters * kCluster / 512, raw), raw.size());
    // Bit 15 of the little-endian chunk header is the compressed flag (Chunk below sets 0x8000). A
    // clear bit 7 in byte 1 therefore means the unit's first chunk is stored as is.
    sawStoredChunk = sawStoredChunk || (raw[1] & 0x80) == 0;
    const int64_t start = u.vcn * kCluster;
    // The last unit of a file is short. With 70000 bytes and vcn 16, start is 65536 and 4464 bytes
    // are expected.
    const size_t expected = static_cast<size_t>(std::min(kUnit, u.dataSize - start));
    TByteDynArray out;
    ASSERT_TRUE(DecompressLZNT1(raw, expected, out)) << u.file << " vcn " << u.vcn;
    ASSERT_EQ(out.size(), expected) << u.file << " vcn " << u.vcn;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), original.begin() + start)) << u.file << " vcn " << u.vcn;

    // A smaller expected size gives a prefix and writes nothing beyond it.
    TByteDynArray part;
    ASSERT_TRUE(DecompressLZNT1(raw, 5000, part));
    ASSERT_EQ(part.size(), 5000u);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), original.begin() + start));

    // Input cut inside a chunk fails cleanly.
    const size_t firstChunk = ((raw[0] | (raw[1] << 8)) & 0x0FFF) + 3u;
    TByteDynArray cut(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(firstChunk - 1));
    EXPECT_FALSE(DecompressLZNT1(cut, expected, out));
    // out still holds the earlier full result, so this check shows that a failed call clears it.
    EXPECT_TRUE(out.empty());
  }
  EXPECT_TRUE(sawStoredChunk) << "the random head of mixed.bin should be stored plainly";
}

// Bit 15 marks the chunk compressed, 0x3000 is set in every header, and the low 12 bits are the
// body size minus one. For example, a 3-byte stored body gives header 0x3002, written as 0x02
// 0x30.
TByteDynArray Chunk(bool compressed, const TByteDynArray& body) {
  const uint16_t header = static_cast<uint16_t>((compressed ? 0x8000 : 0) | 0x3000 | (body.size() - 1));
  TByteDynArray out = {static_cast<uint8_t>(header & 0xFF), static_cast<uint8_t>(header >> 8)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(Lznt1, HandMadeStreams) {
  // "abc" then a back-reference of displacement 3, length 6: "abcabcabc".
  // At position 3 the displacement has 4 bits (12 length bits): token = (3 - 1) << 12 | (6 - 3).
  const TByteDynArray tokens = {0x08, 'a', 'b', 'c', 0x03, 0x20};
  // The failing streams work as follows. Flag byte 0x01 makes the first item a back-reference with
  // nothing before it. Token 0x1003 after one literal asks for displacement 2 at position 1. The
  // half token lacks its second byte. Header 0xB010 announces a 19-byte chunk in 3 bytes of input.
  // In the end-marker case, the two zero bytes end the stream, so 0x41 is never read.
  struct Case {
    const char* name;
    TByteDynArray stream;
    size_t expectedSize;
    bool ok;
    std::string output;
  } cases[] = {
      {"compressed", Chunk(true, tokens), 100, true, "abcabcabc"},
      {"bounded", Chunk(true, tokens), 5, true, "abcab"},
      {"stored", Chunk(false, {'x', 'y', 'z'}), 100, true, "xyz"},
      {"end marker", [] { auto s = Chunk(false, {'q'}); s.push_back(0); s.push_back(0); s.push_back(0x41); return s; }(),
       100, true, "q"},
      {"reference before start", Chunk(true, {0x01, 0x00, 0x10}), 100, false, ""},
      {"displacement too far", Chunk(true, {0x02, 'a', 0x03, 0x10}), 100, false, ""},
      {"half token", Chunk(true, {0x02, 'a', 0x03}), 100, false, ""},
      {"header past input", {0x10, 0xB0, 'a'}, 100, false, ""},
      {"empty", {}, 100, true, ""},
      {"zero expected", Chunk(false, {'x'}), 0, true, ""},
  };
  for (const Case& c : cases) {
    TByteDynArray out;
    EXPECT_EQ(DecompressLZNT1(c.stream, c.expectedSize, out), c.ok) << c.name;
    EXPECT_EQ(std::string(out.begin(), out.end()), c.output) << c.name;
  }
}

TEST(Lznt1, ShortChunkFollowedByAnotherStandsForAFullChunk) {
  TByteDynArray stream = Chunk(false, {'a', 'b'});
  const TByteDynArray second = Chunk(false, {'c'});
  stream.insert(stream.end(), second.begin(), second.end());
  TByteDynArray out;
  ASSERT_TRUE(DecompressLZNT1(stream, 10000, out));
  // The first stored chunk is shorter than 4096 bytes and another chunk follows. The output pads
  // it with zeros to a full 4096-byte chunk, so 'c' lands at byte 4096 and 4097 bytes come out.
  ASSERT_EQ(out.size(), 4097u);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[4096], 'c');
}

TEST(Lznt1, GarbageNeverWritesPastTheExpectedSize) {
  // Bytes come from the linear congruential step state * 1103515245 + 12345. Input sizes run from
  // 1 to 9000 and expected sizes from 1 to 70000 across rounds. Each call must either succeed
  // within the expected size or fail with empty output.
  uint32_t state = 12345;
  for (int round = 0; round < 200; ++round) {
    TByteDynArray garbage(1 + round * 37 % 9000);
    for (uint8_t& b : garbage) {
      state = state * 1103515245u + 12345u;
      b = static_cast<uint8_t>(state >> 16);
    }
    TByteDynArray out;
    const size_t expected = 1 + (round * 131) % 70000;
    if (DecompressLZNT1(garbage, expected, out)) EXPECT_LE(out.size(), expected);
    else EXPECT_TRUE(out.empty());
  }
}

}  // namespace
