/*
 * Checks the low-level byte helpers and the drive record model. The integer readers decode a span
 * of a byte buffer in either byte order and return 0 for any span that does not fit. The bit and
 * FAT12 helpers and the OEM character conversion follow the configured code page, a global that
 * the character test restores. It also pins a fresh TDriveInfo's defaults, its deep copy and the
 * set types whose bit is the member's number.
 */
#include <gtest/gtest.h>

#include "engine/core/drive_model.h"
#include "engine/core/sectors.h"
#include "foundation/text.h"

namespace {

TEST(ReadIntFromBuffer, DecodesAndRefusesOutOfRange) {
  const TByteDynArray b = {0x12, 0x34, 0x56};
  // Order 1 reads little-endian, so {0x12, 0x34} gives 0x3412; orders 0 and 2 both read big-endian
  // and give 0x1234. The last five spans fall outside the 3-byte buffer: too long, a negative
  // offset, running past the end, starting at the end, or empty. Each of them reads as 0.
  struct Case {
    int64_t offset, length;
    uint8_t order;
    uint64_t expected;
  } cases[] = {
      {0, 2, 1, 0x3412}, {0, 2, 0, 0x1234}, {0, 2, 2, 0x1234}, {1, 2, 1, 0x5634}, {0, 3, 0, 0x123456},
      {0, 9, 1, 0},      {-1, 2, 1, 0},     {2, 2, 1, 0},      {3, 1, 1, 0},      {0, 0, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadIntFromBuffer(b, c.offset, c.length, c.order), c.expected)
        << "offset " << c.offset << " length " << c.length << " order " << int(c.order);
  const TByteDynArray eight = {1, 2, 3, 4, 5, 6, 7, 0x88};
  // All eight bytes are used with no sign extension: 0x88 lands in the top byte little-endian and
  // in the bottom byte big-endian.
  EXPECT_EQ(ReadIntFromBuffer(eight, 0, 8, 1), 0x8807060504030201ull);
  EXPECT_EQ(ReadIntFromBuffer(eight, 0, 8, 0), 0x0102030405060788ull);
  EXPECT_EQ(ReadIntFromBuffer(TByteDynArray{}, 0, 1, 1), 0u);
}

// One to three bytes sign-extend only to 32 bits, so 0x80 reads as 0xFFFFFF80, not -128. Four
// bytes or more give a true 64-bit negative, so FE FF FF FF FF reads as -2.
TEST(ReadSignedIntFromBuffer, SignExtendsAsDocumented) {
  struct Case {
    TByteDynArray bytes;
    int64_t expected;
  } cases[] = {
      {{0x80}, 0xFFFFFF80LL},
      {{0xFF}, 0xFFFFFFFFLL},
      {{0x7F}, 127},
      {{0x00, 0x80}, 0xFFFF8000LL},
      {{0x00, 0x00, 0x80}, 0xFF800000LL},
      {{0x00, 0x00, 0x00, 0x80}, -2147483648LL},
      {{0xFE, 0xFF, 0xFF, 0xFF, 0xFF}, -2},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 0x0807060504030201LL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadSignedIntFromBuffer(c.bytes, 0, static_cast<int64_t>(c.bytes.size())), c.expected);
  EXPECT_EQ(ReadSignedIntFromBuffer(TByteDynArray{0x80}, 0, 2), 0);
  EXPECT_EQ(ReadSignedIntFromBuffer(TByteDynArray{0x80}, -1, 1), 0);
}

TEST(ByteHelpers, Fat12WordsAndBits) {
  // 0xAB, 0xCD with true gives 0xDAB: the low nibble of the second byte goes above the first byte.
  // With false, 0xCD is shifted up a nibble over the high nibble of 0xAB, giving 0xCDA.
  EXPECT_EQ(GetFAT12Entry(0xAB, 0xCD, true), 0xDAB);
  EXPECT_EQ(GetFAT12Entry(0xAB, 0xCD, false), 0xCDA);
  EXPECT_EQ(BytesToWord(0x34, 0x12), 0x1234);
  EXPECT_EQ(BytesToLongWord(0x78, 0x56, 0x34, 0x12), 0x12345678u);
  EXPECT_EQ(SetBit(0, 31, true), 0x80000000u);
  EXPECT_EQ(SetBit(0xFF, 0, false), 0xFEu);
  // A bit index outside 0..31 leaves the value as it was, and IsBitSet reports false for it.
  EXPECT_EQ(SetBit(5, 32, true), 5u);
  EXPECT_TRUE(IsBitSet(0x80000000u, 31));
  EXPECT_FALSE(IsBitSet(0xFFFFFFFFu, 32));
  EXPECT_FALSE(IsBitSet(0xFFFFFFFFu, -1));
  EXPECT_EQ(OemCharToAnsi('A'), "A");
  EXPECT_EQ(OemCharToAnsi(0x81), "\xC3\xBC");  // u with diaeresis in CP437
  // The configured OEM code page decides: 0x81 is the Cyrillic capital BE in CP866.
  const std::string saved = OemCodePage();
  SetOemCodePage("CP866");
  EXPECT_EQ(OemCharToAnsi(0x81), "\xD0\x91");
  SetOemCodePage("");
  EXPECT_EQ(OemCharToAnsi(0x81), "?");
  SetOemCodePage(saved);
}

TEST(DriveModel, ClearedRecordAndDeepCopies) {
  TDriveInfo d;
  EXPECT_EQ(d.aFreeSize, -1);
  EXPECT_EQ(d.NTFSInfo.MFTRecordSize, 1024);
  EXPECT_EQ(d.NTFSInfo.LastMFTNumber, -1);
  EXPECT_TRUE(d.NTFSInfo.CanBeTruncated);
  EXPECT_TRUE(d.CanBeAnalysed);
  EXPECT_TRUE(d.Volumes.empty());
  EXPECT_TRUE(d.DriveTypes.Empty());

  // Changing the copy's nested vectors must leave the original's untouched.
  d.RaidInfo.Disks.push_back({true, 2, 0, 100});
  d.ParentClusters.push_back({5, {1, 2}});
  TDriveInfo copy = d;
  copy.RaidInfo.Disks[0].DriveNumber = 9;
  copy.ParentClusters[0].Files.push_back(3);
  EXPECT_EQ(d.RaidInfo.Disks[0].DriveNumber, 2);
  EXPECT_EQ(d.ParentClusters[0].Files.size(), 2u);
}

TEST(DriveModel, SetsUseMemberNumberAsBit) {
  TDriveTypes t{TDriveType::dtPhysical, TDriveType::dtRaid};
  // dtPhysical is bit 0 and dtRaid bit 5; removing one member and adding another moves only those
  // bits.
  EXPECT_EQ(t.Bits(), (1u << 0) | (1u << 5));
  EXPECT_TRUE(t.Has(TDriveType::dtRaid));
  EXPECT_FALSE(t.Has(TDriveType::dtVolume));
  t = t - TDriveType::dtPhysical + TDriveType::dtVolume;
  EXPECT_EQ(t.Bits(), (1u << 1) | (1u << 5));
  EXPECT_EQ(TFileSystems{TFileSystem::fsHikvisionFS}.Bits(), 1u << 19);
}

}  // namespace
