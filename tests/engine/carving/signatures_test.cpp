/*
 * Checks the global signature data against values kept here. kTable holds every row as hex text
 * plus flag letters and is parsed with HexToSignatureData for comparison. Further checks cover the
 * secondary patterns on rows 14, 15 and 43, the file-type lists and their language groups, hex
 * parsing, matching a name against buffer bytes, guessing an extension from bytes, and icon
 * directory sizes.
 */
#include "engine/carving/signatures.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

// In data and end, "xx" marks a byte that matches anything; HexToSignatureData turns it into -1.
// An empty end means the row has no end pattern.
struct Row {
  const char* ext;
  const char* data;
  const char* end;
  const char* flags;  // D deep search, T truncate, S split only after a zero-ended sector
};

// The signature table row by row, in the order whose index deep analysis stores.
const Row kTable[] = {
    {".386", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", ""},
    {".ani", "52494646xxxxxxxx41434F4E", "", "D"},
    {".asf", "3026B2758E66CF11A6D900AA0062CE6C", "", "D"},
    {".avi", "52494646xxxxxxxx415649204C495354", "", "D"},
    {".ax", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", ""},
    {".bmp", "424Dxxxxxx0000000000xxxx00002800", "", "D"},
    {".bz", "425Axx39", "", "D"},
    {".cab", "4D534346", "", "D"},
    {".chm", "49545346", "", "D"},
    {".cpl", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", ""},
    {".cr2", "49492A0010000000", "", ""},
    {".crw", "4949xxxxxxxx4845415043434452", "", "D"},
    {".cur", "00000200xx00", "", "D"},
    {".dll", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", ""},
    {".doc", "D0CF11E0A1B11AE1", "", "D"},
    {".docx", "504B030414000600", "2E786D6C504B050600000000xxxxxxxxxxxxxxxxxxxxxxxxxxxx", "D"},
    {".dot", "D0CF11E0A1B11AE1", "", ""},
    {".drv", "4D5Axxxxxx000000xx00xxxxFFFFxx00", "", ""},
    {".efi", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", ""},
    {".exe", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", ""},
    {".fon", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", ""},
    {".gif", "47494638xx61", "", "DT"},
    {".gz", "1F8B08", "", "D"},
    {".hlp", "3F5F0300", "", "D"},
    {".ico", "00000100", "", "D"},
    {".jfi", "FFD8FF", "", ""},
    {".jfif", "FFD8FF", "", ""},
    {".jpe", "FFD8FF", "", ""},
    {".jpeg", "FFD8FF", "", ""},
    {".jpg", "FFD8FF", "FFD9", "D"},
    {".mdb", "000100005374616E64617264204A6574204442", "", "D"},
    {".mid", "4D546864", "", "D"},
    {".midi", "4D546864", "", ""},
    {".mny", "000100004D534953414D204461746162617365", "", "D"},
    {".mov", "xxxxxxxx6D6F6F76", "", "D"},
    {".mp3", "FFFB", "", "DS"},
    {".mp3", "FFFA", "", "DS"},
    {".mp3", "494433", "", "DS"},
    {".mpeg", "000001BA2100xxxxxx80xxxx000001BB00xx80xxxxxxE1FF", "", ""},
    {".mpg", "000001BA2100xxxxxx80xxxx000001BB00xx80xxxxxxE1FF", "", "D"},
    {".msc", "D0CF11E0A1B11AE1", "", ""},
    {".msi", "D0CF11E0A1B11AE1", "", ""},
    {".ocx", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", ""},
    {".odp", "504B0304", "", "D"},
    {".ods", "504B0304", "", "D"},
    {".odt", "504B0304", "", "D"},
    {".p65", "D0CF11E0A1B11AE1", "", ""},
    {".pdf", "25504446", "", "DT"},
    {".png", "89504E470D0A1A0A", "", "DT"},
    {".pot", "D0CF11E0A1B11AE1", "", ""},
    {".ppp", "D0CF11E0A1B11AE1", "", ""},
    {".pps", "D0CF11E0A1B11AE1", "", ""},
    {".ppt", "D0CF11E0A1B11AE1", "", ""},
    {".pptx", "504B030414000600", "2E786D6C504B050600000000xxxxxxxxxxxxxxxxxxxxxxxxxxxx", ""},
    {".ppz", "4D534346", "", ""},
    {".psd", "38425053", "", "D"},
    {".rar", "526172", "", "DT"},
    {".rm", "2E524D46", "", "D"},
    {".rmi", "52494646xxxxxxxx524D494464617461", "", "D"},
    {".rtf", "7B5C72746631", "", "DT"},
    {".scr", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", ""},
    {".swf", "465753", "", "D"},
    {".sys", "4D5A9000030000000400xxxxFFFFxx00", "", ""},
    {".tif", "49492A00", "", "D"},
    {".tiff", "4D4D002A", "", "D"},
    {".vbx", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", ""},
    {".vsd", "D0CF11E0A1B11AE1", "", ""},
    {".vxd", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", ""},
    {".wav", "52494646xxxxxxxxxx415645666D7420", "", "D"},
    {".wiz", "D0CF11E0A1B11AE1", "", ""},
    {".wma", "3026B2758E66CF11", "", "D"},
    {".wmf", "D7CDC69A", "", "DT"},
    {".wri", "xxBE000000AB0000000000000000", "", "D"},
    {".xla", "D0CF11E0A1B11AE1", "", ""},
    {".xls", "D0CF11E0A1B11AE1", "", ""},
    {".xlsx", "504B030414000600", "2E786D6C504B050600000000xxxxxxxxxxxxxxxxxxxxxxxxxxxx", ""},
    {".xlt", "D0CF11E0A1B11AE1", "", ""},
    {".xlw", "D0CF11E0A1B11AE1", "", ""},
    {".zip", "504B0304", "", "D"},
};

bool Has(const char* flags, char f) { return std::string(flags).find(f) != std::string::npos; }

// Row order matters: deep analysis stores the row index, and carved type folders use
// fcDeepTypeBase minus it. Only .mp3 rows carry a minimum size, 1048576.
TEST(Signatures, TableHoldsEveryRowInOrder) {
  ASSERT_EQ(Signatures.size(), 79u);
  ASSERT_EQ(std::size(kTable), 79u);
  for (size_t i = 0; i < Signatures.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& row = Signatures[i];
    EXPECT_EQ(row.Ext, kTable[i].ext);
    EXPECT_EQ(row.Data, HexToSignatureData(kTable[i].data));
    EXPECT_EQ(row.EndData, HexToSignatureData(kTable[i].end));
    EXPECT_EQ(row.CanDeepSearch, Has(kTable[i].flags, 'D'));
    EXPECT_EQ(row.CanTruncate, Has(kTable[i].flags, 'T'));
    EXPECT_EQ(row.CanSplitIfLastByteNotNil, Has(kTable[i].flags, 'S'));
    EXPECT_EQ(row.MinSize, row.Ext == ".mp3" ? 1048576 : 0);
  }
}

TEST(Signatures, DeepSearchRowsAndExtensionsAreCounted) {
  int rows = 0;
  std::set<std::string> exts;
  for (const auto& row : Signatures)
    if (row.CanDeepSearch) {
      ++rows;
      exts.insert(row.Ext);
    }
  // 42 deep rows but 40 extensions, because all three .mp3 rows are deep rows: 42 - 2 = 40.
  EXPECT_EQ(rows, 42);
  EXPECT_EQ(exts.size(), 40u);
}

TEST(Signatures, ExtrasSitOnTheFirstRowOfTheirType) {
  const auto& jpg = Signatures[29];
  ASSERT_EQ(jpg.DuplicateBeginData.size(), 5u);
  const char* tails[] = {"FFFF", "FF7F", "FEFF", "FE7F", "2C01"};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(jpg.DuplicateBeginData[k], HexToSignatureData(tails[k]));

  // Widens each character to one int16 element, the form the patterns are stored in.
  auto text = [](const std::string& s) { return TSmallIntDynArray(s.begin(), s.end()); };
  const auto& doc = Signatures[14].SameSignatures;
  ASSERT_EQ(doc.size(), 3u);
  EXPECT_EQ(doc[0].Ext, ".doc");
  EXPECT_EQ(doc[0].Data, text("Microsoft Word"));
  EXPECT_EQ(doc[1].Ext, ".xls");
  EXPECT_EQ(doc[1].Data, text("Microsoft Excel"));
  EXPECT_EQ(doc[2].Ext, ".ppt");
  EXPECT_EQ(doc[2].Data, text("Microsoft PowerPoint"));

  const auto& docx = Signatures[15].SameSignatures;
  ASSERT_EQ(docx.size(), 3u);
  EXPECT_EQ(docx[0].Data, text("word/_rels"));
  EXPECT_EQ(docx[1].Data, text("xl/_rels"));
  EXPECT_EQ(docx[2].Ext, ".pptx");
  EXPECT_EQ(docx[2].Data, text("ppt/slides/_rels"));

  const auto& odp = Signatures[43].SameSignatures;
  ASSERT_EQ(odp.size(), 4u);
  auto pk = [&](const std::string& s, std::initializer_list<int16_t> tail) {
    auto v = text(s);
    v.insert(v.end(), tail);
    return v;
  };
  EXPECT_EQ(odp[0].Data, pk("mimetypeapplication/vnd.oasis.opendocument.presentation", {0x50, 0x4B, 3, 4}));
  // The presentation pattern is 55 characters of text plus 4 tail values, 59 in all. Its two
  // siblings carry only 2 tail values.
  EXPECT_EQ(odp[0].Data.size(), 59u);
  EXPECT_EQ(odp[1].Data, pk("mimetypeapplication/vnd.oasis.opendocument.spreadsheet", {0x50, 0x4B}));
  EXPECT_EQ(odp[2].Data, pk("mimetypeapplication/vnd.oasis.opendocument.text", {0x50, 0x4B}));
  EXPECT_EQ(odp[3].Ext, ".zip");
  EXPECT_TRUE(odp[3].Data.empty());
  for (size_t i = 0; i < Signatures.size(); ++i)
    if (i != 14 && i != 15 && i != 43) {
      EXPECT_TRUE(Signatures[i].SameSignatures.empty()) << i;
    }
}

TEST(Signatures, FileTypeListsHaveTheirRowsAndGroups) {
  ASSERT_EQ(SignatureFileTypes.size(), 41u);
  EXPECT_EQ(SignatureFileTypes[0].Ext, ".BZ");
  EXPECT_EQ(SignatureFileTypes[0].Caption, "Bzip UNIX Compressed File (*.bz)");
  EXPECT_EQ(SignatureFileTypes[31].Ext, ".JPG");
  EXPECT_EQ(SignatureFileTypes[31].Caption, "JPEG Image (*.jpe, *.jpeg, *.jpg, *.jfi, *.jfif, *.jif)");
  EXPECT_EQ(SignatureFileTypes[40].Caption, "MPEG 1 System Stream (*.mpg, *.mpeg)");
  // Group language ids are 5 to 10 for signature types and 5 to 11 for master types. The master
  // list has seven groups, matching perGroup's seven slots.
  EXPECT_EQ(SignatureFileTypeGroupsLanguageID, (std::vector<int>{5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(MasterFileTypeGroupsLanguageID, (std::vector<int>{5, 6, 7, 8, 9, 10, 11}));

  ASSERT_EQ(MasterFileTypes.size(), 154u);
  int perGroup[7] = {};
  int previous = 0;
  for (const auto& t : MasterFileTypes) {
    ASSERT_GE(t.Group, previous);  // listed group by group
    previous = t.Group;
    ++perGroup[t.Group];
    std::string lower = t.Ext;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The caption must end with the lower-cased extension in the form " (*.7z)".
    EXPECT_TRUE(t.Caption.ends_with(" (*" + lower + ")")) << t.Caption;
  }
  // The per-group counts add up to the 154 entries: 17 + 14 + 4 + 32 + 59 + 20 + 8.
  EXPECT_EQ((std::vector<int>(perGroup, perGroup + 7)), (std::vector<int>{17, 14, 4, 32, 59, 20, 8}));
  EXPECT_EQ(MasterFileTypes[0].Caption, "Compressed File (*.7z)");
  // Every type deep analysis can find is a known type too.
  for (const auto& s : SignatureFileTypes) {
    bool known = false;
    for (const auto& m : MasterFileTypes) known |= m.Ext == s.Ext;
    EXPECT_TRUE(known) << s.Ext;
  }
}

TEST(Signatures, HexToSignatureData) {
  // Parsing takes two characters per byte and is case-insensitive. A trailing odd character is
  // dropped ("abc" gives one byte), and a pair starting with X gives -1 even when its second
  // character is a hex digit.
  EXPECT_EQ(HexToSignatureData("425Axx39"), (TSmallIntDynArray{0x42, 0x5A, -1, 0x39}));
  EXPECT_EQ(HexToSignatureData("abc"), (TSmallIntDynArray{0xAB}));
  EXPECT_TRUE(HexToSignatureData("").empty());
  EXPECT_EQ(HexToSignatureData("Xf00"), (TSmallIntDynArray{-1, 0}));
}

// found and same start true, so each case proves the function clears them. found tells whether the
// name's extension has rows. same tells whether the bytes at start match one of those rows.
// Extensions match in any case. For .mui, the extension before it is used, and an unknown or
// missing one gives false. A start past the buffer or negative, or a pattern that runs past the
// end, gives false for same.
TEST(Signatures, CheckFileSignature) {
  struct Case {
    const char* name;
    std::vector<uint8_t> buf;
    int64_t start;
    bool found, same;
  };
  const std::vector<uint8_t> mz = Bytes({0x4D, 0x5A, 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0});
  const Case cases[] = {
      {"photo.JPG", Bytes({0xFF, 0xD8, 0xFF, 0xE0}), 0, true, true},
      {"photo.JPG", Bytes({0, 0, 0xFF, 0xD8, 0xFF, 0xE0}), 2, true, true},
      {"photo.jpg", Bytes({0, 0, 0xFF, 0xD8}), 2, false, false},  // the pattern does not fit
      {"photo.jpg", Bytes({0x89, 0x50, 0x4E, 0x47}), 0, true, false},
      {"song.mp3", Bytes({0x49, 0x44, 0x33, 4}), 0, true, true},  // the third mp3 row
      {"song.mp3", Bytes({0xFF, 0xF3}), 0, true, false},
      {"setup.exe.mui", mz, 0, true, true},
      {"shell32.dll.MUI", mz, 0, true, true},
      {"a.mui", mz, 0, false, false},
      {"x.abcdef.mui", mz, 0, false, false},
      {"README", mz, 0, false, false},
      {"notes.txt", mz, 0, false, false},
      {"photo.jpg", Bytes({0xFF, 0xD8, 0xFF}), 4, false, false},
      {"photo.jpg", Bytes({0xFF, 0xD8, 0xFF}), -1, false, false},
  };
  for (const auto& c : cases) {
    bool found = true, same = true;
    TFileSignatures::CheckFileSignature(c.name, c.buf, c.start, found, same);
    EXPECT_EQ(found, c.found) << c.name << " @" << c.start;
    EXPECT_EQ(same, c.same) << c.name << " @" << c.start;
  }
}

TEST(Signatures, GetFileExtBySignatureTakesTheLastMatchingRow) {
  std::vector<uint8_t> mz = Bytes({0x4D, 0x5A, 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xB8, 0});
  // Several MZ rows match these bytes, and the last one in table order, .vxd, is returned.
  // Likewise the PK bytes end at .zip. A buffer shorter than every pattern, or an empty one, gives
  // "".
  EXPECT_EQ(TFileSignatures::GetFileExtBySignature(mz), ".vxd");
  EXPECT_EQ(TFileSignatures::GetFileExtBySignature(Bytes({0x4D})), "");
  EXPECT_EQ(TFileSignatures::GetFileExtBySignature(Bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})), ".png");
  EXPECT_EQ(TFileSignatures::GetFileExtBySignature(Bytes({0x50, 0x4B, 3, 4, 0x14, 0, 6, 0})), ".zip");
  EXPECT_EQ(TFileSignatures::GetFileExtBySignature({}), "");
}

TEST(Signatures, IconFileSize) {
  // Two images: directory of 6 + 32 bytes, then 100 and 40 bytes of image data.
  std::vector<uint8_t> ico(6 + 32, 0);
  ico[2] = 1;
  ico[4] = 2;
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) ico[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  put32(14, 100);
  put32(18, 38);
  put32(30, 40);
  put32(34, 138);
  int64_t size = 0;
  EXPECT_TRUE(GetIconFileSize(ico, 0, size));
  EXPECT_EQ(size, 178);

  auto bad = ico;
  bad[34] = 139;  // second image not right behind the first
  EXPECT_FALSE(GetIconFileSize(bad, 0, size));
  bad = ico;
  bad[4] = 0;  // no images
  EXPECT_FALSE(GetIconFileSize(bad, 0, size));
  bad = ico;
  // Byte 9 is offset 3 of the first entry (6 + 3), the reserved byte. Byte 10 is the planes field
  // (6 + 4).
  bad[9] = 7;  // reserved byte of the first image
  EXPECT_FALSE(GetIconFileSize(bad, 0, size));
  bad = ico;
  bad[10] = 2;  // colour planes
  EXPECT_FALSE(GetIconFileSize(bad, 0, size));
  bad = ico;
  // Three entries need 6 + 48 = 54 bytes, but the buffer holds 38.
  bad[4] = 3;  // a third entry would lie past the buffer
  EXPECT_FALSE(GetIconFileSize(bad, 0, size));
  EXPECT_FALSE(GetIconFileSize(std::span<const uint8_t>(ico).first(11), 0, size));
  // Position 40 lies past the 38-byte buffer.
  EXPECT_FALSE(GetIconFileSize(ico, 40, size));
}

}  // namespace
