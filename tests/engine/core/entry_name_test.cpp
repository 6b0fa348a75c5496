// Names of found files as the file list stores them: in the list's arena while an entry is in the list,
// owned by every record outside it.
#include "engine/core/entry_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/core/files_fixture.h"

namespace {

// Names of every length from 1 to 255 bytes, and non-ASCII names: two-, three- and four-byte UTF-8
// sequences, at the start, in the middle and filling a 255-byte name; also a name with a NUL byte, and
// longer names (255 three-byte characters, and beyond a quarter of an arena chunk).
std::vector<std::string> SampleNames() {
  std::vector<std::string> r;
  for (size_t n = 1; n <= 255; ++n) {
    std::string s(n, 'a');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + n) % 26);
    r.push_back(s);
  }
  r.push_back("\xC3\xA9t\xC3\xA9.txt");                              // été.txt
  r.push_back("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.doc");             // 日本語.doc
  r.push_back("\xF0\x9F\x98\x80 smile \xF0\x9D\x84\x9E clef.png");     // 😀 smile 𝄞 clef.png
  r.push_back("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");     // Привет
  std::string four;
  while (four.size() + 4 <= 255) four += "\xF0\x9F\x93\x81";             // 📁 x 63
  r.push_back(four);
  r.push_back(std::string("nul\0inside", 10));
  std::string cjk;
  for (int i = 0; i < 255; ++i) cjk += "\xE6\x96\x87";  // 文 x 255: 765 bytes
  r.push_back(cjk);
  r.push_back(std::string(70000, 'L'));
  r.push_back(std::string(300000, 'H'));
  return r;
}

class EntryNameListTest : public FileListTest {
 protected:
  // Adds every sample name on drive `drive` and returns the file numbers.
  std::vector<int> AddAll(int drive, const std::vector<std::string>& names, int64_t firstCluster = 1000) {
    std::vector<int> numbers;
    TFileInfo info;
    for (size_t i = 0; i < names.size(); ++i) {
      info = FileRecord(drive, names[i], false, firstCluster + static_cast<int64_t>(i));
      numbers.push_back(Files.Add(info, fcRootDir, true));
    }
    return numbers;
  }
  static void ExpectName(const TEntryName& got, const std::string& want) {
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(std::string(got.data(), got.size()), want);
    EXPECT_EQ(got.c_str()[got.size()], '\0');
    EXPECT_TRUE(got == want);
  }
};

TEST_F(EntryNameListTest, NamesSurviveAddCopyAndClearingTheList) {
  const std::vector<std::string> names = SampleNames();
  const std::vector<int> numbers = AddAll(0, names);
  std::vector<TFileInfo> copies;
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(numbers[i], static_cast<int>(i));
    const TEntryName& stored = Files.List[i].FileInfo.strName;
    EXPECT_FALSE(stored.IsOwned()) << i;  // the list's arena holds the bytes
    ExpectName(stored, names[i]);
    copies.push_back(Files.List[i].FileInfo);
    EXPECT_TRUE(copies.back().strName.IsOwned());
  }
  // Later names never move earlier ones.
  for (int i = 0; i < 20000; ++i) Files.List.push_back(Files.List[static_cast<size_t>(i) % names.size()]);
  for (size_t i = 0; i < names.size(); ++i) ExpectName(Files.List[i].FileInfo.strName, names[i]);
  for (size_t i = 0; i < 20000; ++i) ExpectName(Files.List[names.size() + i].FileInfo.strName, names[i % names.size()]);
  Files.List.clear();
  for (size_t i = 0; i < names.size(); ++i) ExpectName(copies[i].strName, names[i]);
}

TEST_F(EntryNameListTest, UpdateNameReplacesOneNameOnly) {
  const std::vector<std::string> names = SampleNames();
  AddAll(0, names);
  const std::vector<std::string> renamed = {"b", std::string(255, 'z'), "\xF0\x9F\x98\x80", "", "short"};
  for (size_t k = 0; k < renamed.size(); ++k) {
    const size_t target = k * 37 % names.size();
    Files.UpdateName(static_cast<int>(target), renamed[k]);
    ExpectName(Files.List[target].FileInfo.strName, renamed[k]);
    EXPECT_FALSE(Files.List[target].FileInfo.strName.IsOwned());
    // A name updated from its own bytes.
    Files.UpdateName(static_cast<int>(target), Files.List[target].FileInfo.strName);
    ExpectName(Files.List[target].FileInfo.strName, renamed[k]);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    bool updated = false;
    for (size_t k = 0; k < renamed.size(); ++k) updated = updated || i == k * 37 % names.size();
    if (!updated) ExpectName(Files.List[i].FileInfo.strName, names[i]);
  }
}

TEST_F(EntryNameListTest, ClearingOneDriveOrItsDeepAnalysisKeepsTheOtherNames) {
  const std::vector<std::string> names = SampleNames();
  // Drive 0, drive 1 and drive 0 again, so removal moves drive 1's entries down.
  AddAll(0, names);
  AddAll(1, names, 5000);
  TFileInfo keep = Files.List[names.size() + 3].FileInfo;
  AddAll(0, names, 9000);
  for (size_t i = 0; i < names.size(); ++i) {
    TFileInfo carved = FileRecord(1, names[i], false, 20000 + static_cast<int64_t>(i));
    carved.aDeepAnalyse = true;
    Files.Add(carved, fcDeepTypeBase - 1, false);
  }
  Files.ClearDeep(1);
  Files.Clear(0, false);
  std::vector<std::string> left;
  for (const TFile& f : Files.List) left.push_back(f.FileInfo.strName);
  EXPECT_EQ(left, names);
  ExpectName(keep.strName, names[3]);
  Files.Clear(1, true);
  EXPECT_TRUE(Files.List.empty());
  ExpectName(keep.strName, names[3]);
  // The list is usable again after its arena went.
  AddAll(0, {"again.txt"});
  ExpectName(Files.List[0].FileInfo.strName, "again.txt");
}

TEST(EntryName, ReadsAndWritesLikeAString) {
  TEntryName n;
  EXPECT_TRUE(n.empty());
  EXPECT_STREQ(n.c_str(), "");
  n = "photo.jpeg";
  EXPECT_EQ(n, "photo.jpeg");
  EXPECT_EQ(std::string("photo.jpeg"), n);
  EXPECT_NE(n, std::string("photo.jpg"));
  EXPECT_LT(n, "photo.jpg");
  EXPECT_EQ(n.rfind('.'), 5u);
  EXPECT_EQ(n.substr(6), "jpeg");
  EXPECT_TRUE(n.ends_with(".jpeg"));
  EXPECT_EQ("a/" + n + "/b", "a/photo.jpeg/b");
  std::string s = n;
  s += n;
  EXPECT_EQ(s, "photo.jpegphoto.jpeg");
  // Assigning a part of the name itself, shorter and longer.
  n = n.view().substr(2, 3);
  EXPECT_EQ(n, "oto");
  n = std::string(300, 'x');
  EXPECT_EQ(n.size(), 300u);
  TEntryName m = n;
  n.clear();
  EXPECT_TRUE(n.empty());
  EXPECT_EQ(m, std::string(300, 'x'));
  TEntryName moved = std::move(m);
  EXPECT_EQ(moved.size(), 300u);
}

}  // namespace
