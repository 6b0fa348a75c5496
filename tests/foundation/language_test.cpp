#include "foundation/language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "foundation/format.h"
#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace {

using testsupport::WriteWholeFile;

// A pair of language files holding only what a test writes; every other entry loads empty.
std::string LanguageFolder(const std::string& name, const std::string& interfaceText, const std::string& commonText) {
  // The interface file sits directly in the Language folder, and the common file of the same name
  // sits in its Common subfolder. The returned path ends with "/" so callers can append names.
  std::string folder = testsupport::TempDir(name) + "/Language/";
  WriteWholeFile(folder + "Test.lng", interfaceText);
  WriteWholeFile(folder + "Common/Test.lng", commonText);
  return folder;
}

// Restores the global CurrentLanguage when the scope ends, including when an ASSERT leaves the
// test early.
struct RestoreLanguage {
  std::string saved = CurrentLanguage;
  ~RestoreLanguage() { CurrentLanguage = saved; }
};

}  // namespace

// A value of the form @Section[n] is replaced by entry n of that section in the same file. It is
// resolved once, without trimming the target. A "<br>" in any case becomes LF then CR. Blanks and
// control characters around a value are removed before the reference test.
TEST(Language, ValueRules) {
  TIniFile f;
  f.Parse(
      "[Main]\n"
      "0=target zero\n"
      "3=\"  spaced target  \"\n"
      "4=@Main[0]\n"
      "5=a<BR>b\n"
      "[T]\n"
      "0=   word   \n"
      "1=@Main[3]\n"
      "2=@Main[x]\n"
      "3=@M[]\n"
      "4=@AB[]\n"
      "5=@Main[4]\n"
      "6=first<Br>second<br>third\n"
      "7=@Main[5]\n"
      "8=@Main[9]\n"
      "9=@Missing[0]\n"
      "10=@Main[03]\n"
      "11=\t\x01 control \x1f\n"
      "12=@M[0]\n"
      "13=@Main[0] \n"
      "14=\xC3\xA9t\xC3\xA9 \xFF\n"
      "01=not key one\n");
  struct Case {
    int key;
    const char* expected;
    const char* what;
  } cases[] = {
      {0, "word", "blanks around a value go"},
      {1, "  spaced target  ", "a reference gives the target untrimmed"},
      {2, "@Main[x]", "a number that is no integer stays literal"},
      {3, "@M[]", "too short"},
      {4, "@AB[]", "nothing between the brackets"},
      {5, "@Main[0]", "a target that is a reference is not resolved again"},
      {6, "first\n\rsecond\n\rthird", "<br> in any case gives LF then CR"},
      {7, "a\n\rb", "<br> in a target too"},
      {8, "", "missing target key"},
      {9, "", "missing target section"},
      {10, "  spaced target  ", "the key is the integer written in decimal"},
      {11, "control", "control characters around a value go"},
      {12, "", "a short but valid reference to a missing section"},
      {13, "target zero", "trimmed before the reference test"},
      {14, "\xC3\xA9t\xC3\xA9 \xEF\xBF\xBD", "invalid UTF-8 becomes U+FFFD"},
      {15, "", "missing key; 01 is not key 1"},
  };
  std::string table[16];
  ReadLanguageSection(f, table, 15, "T");
  for (const Case& c : cases) EXPECT_EQ(table[c.key], c.expected) << c.what;

  // A count of -1 must leave the table untouched.
  std::string untouched[2] = {"keep", "keep"};
  ReadLanguageSection(f, untouched, -1, "T");
  EXPECT_EQ(untouched[0], "keep");
}

// Loading a file rewrites every entry of its sections, and entries the file lacks become empty.
// Loading the common file leaves the interface tables as they were.
TEST(Language, LoadingRewritesEveryEntryOfTheFile) {
  std::string folder = LanguageFolder("lang-load", "[Main]\n0=Main zero\n14=Main last\n[Menu]\n83=@Main[0]\n",
                                      "[e_Message]\n7=No rights\n[s_Goto]\n0=Go\n11=Go last\n");
  ASSERT_TRUE(LoadInterfaceLanguageFileFrom(folder, "Test"));
  ASSERT_TRUE(LoadLanguageFileFrom(folder, "Test"));
  EXPECT_EQ(lang::Main[0], "Main zero");
  EXPECT_EQ(lang::Main[14], "Main last");
  EXPECT_EQ(lang::Menu[83], "Main zero");
  EXPECT_EQ(lang::e_Message[7], "No rights");
  EXPECT_EQ(lang::s_Goto[11], "Go last");

  // Another file without the section empties all its entries.
  WriteWholeFile(folder + "Common/Other.lng", "[e_Message]\n7=Other\n");
  ASSERT_TRUE(LoadLanguageFileFrom(folder, "Other"));
  for (const std::string& entry : lang::s_Goto) EXPECT_EQ(entry, "");
  EXPECT_EQ(lang::e_Message[7], "Other");
  EXPECT_EQ(lang::Main[0], "Main zero");  // the interface file was not loaded again

  // A missing file or a name that is no plain file name changes nothing.
  for (const char* name : {"Missing", "../Language/Test", "", "..", "a/b"}) {
    EXPECT_FALSE(LoadLanguageFileFrom(folder, name)) << name;
    EXPECT_FALSE(LoadInterfaceLanguageFileFrom(folder, name)) << name;
  }
  EXPECT_EQ(lang::e_Message[7], "Other");
  EXPECT_FALSE(IsPlainLanguageName("x\ny"));
  EXPECT_TRUE(IsPlainLanguageName("PortugueseBR"));
}

// ApplyLanguageFiles loads the interface file first. If that file is missing it returns false, and
// it loads no common file and does not call the renew callback. On success it calls the callback
// once.
TEST(Language, ApplyLoadsTheCommonFileOnlyAfterTheInterfaceFile) {
  std::string folder = LanguageFolder("lang-apply", "[Main]\n0=interface\n", "[e_General]\n5=common\n");
  WriteWholeFile(folder + "Common/OnlyCommon.lng", "[e_General]\n5=only common\n");
  int renewed = 0;
  EXPECT_TRUE(ApplyLanguageFiles(folder, "Test", [&] { ++renewed; }));
  EXPECT_EQ(lang::e_General[5], "common");
  EXPECT_EQ(renewed, 1);
  EXPECT_FALSE(ApplyLanguageFiles(folder, "OnlyCommon", [&] { ++renewed; }));
  EXPECT_EQ(lang::e_General[5], "common");
  EXPECT_EQ(renewed, 1);
}

// Keys are decimal LCID strings. Non-numeric, empty, negative and unlisted values such as 1047 all
// give "English".
TEST(Language, LanguageNameFromLCID) {
  std::map<std::string, std::string> cases = {
      {"1049", "Russian"}, {"1047", "English"},      {"abc", "English"},        {"", "English"},
      {"1031", "Deutsch"}, {"1046", "PortugueseBR"}, {"2070", "Portuguese"},    {"33280", "Breton"},
      {"2052", "Chinese"}, {"1028", "TradChinese"},  {"2074", "SerbianLatin"},  {"-1033", "English"},
  };
  for (const auto& [lcid, name] : cases) EXPECT_EQ(LanguageNameFromLCID(lcid), name) << lcid;
}

// The environment is read through the injected lookup. LC_ALL wins over LC_MESSAGES, which wins
// over LANG, and an empty value counts as unset. The region and the @latin modifier choose between
// the Portuguese, Chinese and Serbian variants. C, POSIX and unknown codes give English.
TEST(Language, InstallerLanguageFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* expected;
  } cases[] = {
      {{}, "English"},
      {{{"LANG", "ru_RU.UTF-8"}}, "Russian"},
      {{{"LANG", "de_AT.UTF-8"}}, "Deutsch"},
      {{{"LANG", "pt_BR.UTF-8"}}, "PortugueseBR"},
      {{{"LANG", "pt_PT.UTF-8"}}, "Portuguese"},
      {{{"LANG", "zh_TW.UTF-8"}}, "TradChinese"},
      {{{"LANG", "zh_CN.UTF-8"}}, "Chinese"},
      {{{"LANG", "sr_RS.UTF-8@latin"}}, "SerbianLatin"},
      {{{"LANG", "sr_RS.UTF-8"}}, "Serbian"},
      {{{"LANG", "nb_NO.UTF-8"}}, "Norwegian"},
      {{{"LANG", "C.UTF-8"}}, "English"},
      {{{"LANG", "POSIX"}}, "English"},
      {{{"LANG", "xx_YY"}}, "English"},
      {{{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", "it_IT.UTF-8"}}, "Italian"},
      {{{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", ""}}, "French"},
      {{{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", "it_IT"}, {"LC_ALL", "ja_JP.UTF-8"}}, "Japanese"},
  };
  for (const Case& c : cases) {
    auto lookup = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(GetInstallerLanguage(lookup), c.expected);
  }
}

// Only files ending in .lng with a non-empty stem are listed, in any case of the extension.
// Folders and other files are not. Captions and images come from the captions table, and unknown
// languages get their own name and image -1. Build calls the click handler for the item that
// matches CurrentLanguage, and that item becomes the default.
TEST(Language, MenuListsTheFilesWithTheirCaptions) {
  RestoreLanguage restore;
  std::string folder = testsupport::TempDir("lang-menu") + "/Language/";
  for (const char* name : {"English.lng", "Deutsch.lng", "Klingon.lng", ".lng", "readme.txt", "russian.LNG"})
    WriteWholeFile(folder + name, "[Main]\n0=x\n");
  std::filesystem::create_directories(folder + "Common");
  std::filesystem::create_directories(folder + "Folder.lng");

  CurrentLanguage = "English";
  std::vector<int> clicked;
  std::vector<std::string> applied;
  TLanguageMenu menu;
  menu.Build(
      folder,
      [&](TLanguageMenu& m, int item) {
        clicked.push_back(item);
        LanguageItemClick(m, item, [&](const std::string& l) { applied.push_back(l); return true; });
      },
      [&](const std::string& l) { applied.push_back("fallback " + l); return true; });

  ASSERT_EQ(menu.Items().size(), 4u);
  struct Expected {
    const char* language;
    const char* caption;
    int image;
  } expected[] = {{"Deutsch", "Deutsch", 2}, {"English", "English", 4}, {"Klingon", "Klingon", -1},
                  {"russian", "Русский", 9}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(menu.Items()[i].Language, expected[i].language);
    EXPECT_EQ(menu.Items()[i].Caption, expected[i].caption);
    EXPECT_EQ(menu.Items()[i].ImageIndex, expected[i].image);
    EXPECT_EQ(menu.GetLanguageMenuItemName(static_cast<int>(i)), expected[i].language);
  }
  // An index out of range gives an empty name.
  EXPECT_EQ(menu.GetLanguageMenuItemName(4), "");
  EXPECT_EQ(menu.GetLanguageMenuItemName(-1), "");
  EXPECT_EQ(clicked, std::vector<int>{1});
  EXPECT_EQ(applied, std::vector<std::string>{"English"});
  EXPECT_TRUE(menu.Items()[1].Default);

  // Clicking the default item does nothing; another item becomes the only default one.
  auto apply = [&](const std::string& l) { applied.push_back(l); return true; };
  LanguageItemClick(menu, 1, apply);
  EXPECT_EQ(applied.size(), 1u);
  LanguageItemClick(menu, 0, apply);
  EXPECT_EQ(CurrentLanguage, "Deutsch");
  EXPECT_EQ(applied.back(), "Deutsch");
  EXPECT_TRUE(menu.Items()[0].Default);
  EXPECT_FALSE(menu.Items()[1].Default);
  LanguageItemClick(menu, 7, apply);  // no such item
  EXPECT_EQ(applied.size(), 2u);

  menu.Free();
  EXPECT_TRUE(menu.Items().empty());
}

// Matching is case-sensitive, so "english" matches no item. Then no click happens, no item becomes
// default, and the fallback gets CurrentLanguage. If that fails it is tried again with "English".
// CurrentLanguage stays as it was in both runs.
TEST(Language, MenuFallsBackWhenNoFileMatches) {
  RestoreLanguage restore;
  std::string folder = testsupport::TempDir("lang-menu-fallback") + "/Language/";
  WriteWholeFile(folder + "English.lng", "[Main]\n0=x\n");

  for (bool firstSucceeds : {true, false}) {
    CurrentLanguage = "english";  // case counts when matching an item
    std::vector<std::string> applied;
    int clicks = 0;
    TLanguageMenu menu;
    menu.Build(
        folder, [&](TLanguageMenu&, int) { ++clicks; },
        [&](const std::string& l) {
          applied.push_back(l);
          return firstSucceeds;
        });
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(menu.Items()[0].Default);
    std::vector<std::string> expected = {"english"};
    if (!firstSucceeds) expected.push_back("English");
    EXPECT_EQ(applied, expected);
    EXPECT_EQ(CurrentLanguage, "english");
  }
}

// Each entry's ImageIndex equals its position. Lookups ignore case, and an unknown name comes back
// as its own caption with image -1.
TEST(Language, CaptionsTable) {
  TLanguageCaptions captions = FillLanguageCaptions();
  ASSERT_EQ(captions.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(captions[static_cast<std::size_t>(i)].ImageIndex, i);
  EXPECT_EQ(FindLanguageCaption(captions, "FRENCH").sCaption, "Français");
  EXPECT_EQ(FindLanguageCaption(captions, "Czech").sCaption, "Czech");
  EXPECT_EQ(FindLanguageCaption(captions, "Czech").ImageIndex, -1);
}

// Only sections with a positive Count are counted. The table sizes fix how many entries the loader
// writes.
TEST(Language, SectionTables) {
  int common = 0, interface = 0;
  for (const TLanguageSection& s : CommonLanguageSections()) common += s.Count > 0;
  for (const TLanguageSection& s : InterfaceLanguageSections()) interface += s.Count > 0;
  EXPECT_EQ(common, 37);
  EXPECT_EQ(interface, 22);
  EXPECT_EQ(lang::e_General.size(), 23u);
  EXPECT_EQ(lang::Menu.size(), 84u);
  EXPECT_EQ(lang::s_Properties.size(), 63u);
}

// The English pair shipped with the program: every section of both tables, keys 0 .. count-1 exactly, and
// no entry empty once loaded.
TEST(Language, ShippedEnglishFilesAreComplete) {
  // The real files from the source tree are read. Keys must equal "0" to "count-1" in that order,
  // which catches missing, extra and misordered keys. Loading must then leave no entry empty.
  const std::string folder = std::string(KESTROVA_SOURCE_DIR) + "/resources/Language/";
  struct File {
    std::string path;
    const std::vector<TLanguageSection>& sections;
  } files[] = {{folder + "English.lng", InterfaceLanguageSections()},
               {folder + "Common/English.lng", CommonLanguageSections()}};
  for (const File& file : files) {
    TIniFile ini;
    ASSERT_TRUE(ini.LoadFromFile(file.path)) << file.path;
    for (const TLanguageSection& s : file.sections) {
      std::vector<std::string> expected;
      for (int i = 0; i < s.Count; ++i) expected.push_back(std::to_string(i));
      EXPECT_EQ(ini.Keys(s.Name), expected) << file.path << " [" << s.Name << "]";
    }
  }
  ASSERT_TRUE(LoadInterfaceLanguageFileFrom(folder, "English"));
  ASSERT_TRUE(LoadLanguageFileFrom(folder, "English"));
  for (const auto* sections : {&InterfaceLanguageSections(), &CommonLanguageSections()})
    for (const TLanguageSection& s : *sections)
      for (int i = 0; i < s.Count; ++i) EXPECT_FALSE(s.Entries[i].empty()) << s.Name << "[" << i << "]";
  EXPECT_EQ(lang::e_General[0], "bytes");
  EXPECT_EQ(lang::e_Message[10], "A file name cannot contain any of the following characters:\n\r%s");
  EXPECT_EQ(lang::FindFile[11], "Big (most than 1 MB)");
}

// LanguageText returns "" for an unknown section or an index outside the table. e_General 0 and 1
// from the common file become the first two size-unit words.
TEST(Language, TextLookupAndPlaceHolders) {
  std::string folder = LanguageFolder("lang-lookup", "[Menu]\n42=Back to %s\n", "[e_General]\n0=octets\n1=Ko\n8=Dossier %s\n");
  ASSERT_TRUE(LoadInterfaceLanguageFileFrom(folder, "Test"));
  ASSERT_TRUE(LoadLanguageFileFrom(folder, "Test"));
  EXPECT_EQ(LanguageText("Menu", 42), "Back to %s");
  EXPECT_EQ(LanguageText("e_General", 8), "Dossier %s");
  EXPECT_EQ(LanguageText("e_General", 23), "");
  EXPECT_EQ(LanguageText("e_General", -1), "");
  EXPECT_EQ(LanguageText("NoSuchSection", 0), "");
  EXPECT_EQ(SizeUnitWords()[0], "octets");  // the size formatting speaks the loaded language
  EXPECT_EQ(SizeUnitWords()[1], "Ko");

  struct Case {
    const char* format;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {"Back to %s", {"Desktop"}, "Back to Desktop"},
      {"%d. %s", {"2", "Lost and found"}, "2. Lost and found"},
      {"%d%% complete", {"40"}, "40% complete"},
      {"%s and %s", {"one"}, "one and "},
      {"no place holder", {"x"}, "no place holder"},
      {"100%", {}, "100%"},
      {"%x %s", {"a"}, "%x a"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatLanguageText(c.format, c.args), c.expected) << c.format;
}
