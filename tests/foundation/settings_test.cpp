/*
 * Checks loading and saving the settings INI file, which holds window layout, list views, the
 * Master_* sections, search options, FTP credentials and web links. LoadSettingsFile fills a
 * TSettings from a path and a screen environment, using defaults for missing or unreadable values.
 * SaveSettingsFile writes the values back and keeps the bytes of lines whose values did not
 * change. FTP fields are encoded with a text key that the file can supply but the program never
 * writes. The last test uses the global Settings through the entry points that work beside the
 * executable, then resets the file, key and Settings.
 */
#include "foundation/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "foundation/inifile.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::WriteWholeFile;

// A fixed 1920 by 1080 screen makes the centring arithmetic predictable. The installer language is
// what a file without a language gets.
TSettingsEnvironment Screen1920() {
  TSettingsEnvironment e;
  e.ScreenWidth = 1920;
  e.ScreenHeight = 1080;
  e.InstallerLanguage = [] { return std::string("Deutsch"); };
  return e;
}

TSettings Load(const std::string& path) {
  TSettings s;
  LoadSettingsFile(path, s, Screen1920());
  return s;
}

// Each name gets its own temporary folder, so tests with different names do not share a file.
std::string FreshPath(const std::string& name) { return SettingsFilePath(testsupport::TempDir(name)); }

// Settings with a value different from its default in every key.
TSettings NonDefaults() {
  TSettings s;
  s.Main = {"English", -5, 7, 800, 600, false, 300, 210, false, false, false, false, true, true};
  s.FileList = {3, 1, 2, -1, 11, 12, 13, 14, 15, 16};
  s.FileListDisks = {1, 2, -1, 21, 22, 23, 24, 25};
  s.Preview = {false, false};
  s.RecoveryList = {true, 250, 1, 2, -1, 31, 32, 33};
  s.HexViewer = {1, 2, 3, 4, false, false, false};
  s.Properties = {true};
  s.Master = {false, true};
  s.Master_Recovery = {2, true, "/home/u/Recovered files", false, false, true, "-"};
  s.Master_ZIP = {"/tmp/out.zip"};
  s.Master_FTP = {"ftp.example.org", "anne", "s3cret", true, "/up", false, kDefaultSettingTextKey};
  s.Master_FTP_Proxy = {true, "proxy", "bob", "pw", true};
  s.DiskImage = {"/srv/images", 1};
  s.Find = {true, "report 2024", true, true, false, false, true, 3, 2, 500, true, 1, 3};
  return s;
}

}  // namespace

TEST(Settings, MissingFileGivesDefaultsAndCentresTheWindow) {
  TSettings s = Load(FreshPath("settings-missing"));
  EXPECT_EQ(s.Main.Language, "Deutsch");
  // With no stored position the window is centred: (1920 - 1024) / 2 = 448 and (1080 - 768) / 2 =
  // 156.
  EXPECT_EQ(s.Main.Left, 448);
  EXPECT_EQ(s.Main.Top, 156);
  EXPECT_EQ(s.Main.Width, 1024);
  EXPECT_EQ(s.Main.Height, 768);
  EXPECT_TRUE(s.Main.Maximize);
  EXPECT_EQ(s.Main.TreeWidth, 280);
  EXPECT_FALSE(s.Main.EngineerMode);
  EXPECT_EQ(s.FileList.ViewStyle, 2);
  EXPECT_EQ(s.FileList.Column1Width, 130);
  EXPECT_EQ(s.FileListDisks.ViewStyle, 4);
  EXPECT_EQ(s.FileListDisks.Column4Width, 110);
  EXPECT_TRUE(s.Preview.Hex);
  EXPECT_FALSE(s.RecoveryList.IsOn);
  EXPECT_EQ(s.RecoveryList.Height, 300);
  EXPECT_EQ(s.RecoveryList.ViewStyle, 3);
  EXPECT_EQ(s.HexViewer.Width, 960);
  EXPECT_TRUE(s.HexViewer.GotoIsOn);
  EXPECT_TRUE(s.Master.ShowOnStartup);
  EXPECT_TRUE(s.Master_Recovery.Folders);
  EXPECT_EQ(s.Master_Recovery.UnknownSymbols, "_");
  EXPECT_TRUE(s.Master_FTP.PassiveMode);
  EXPECT_EQ(s.Master_FTP.TransformKey, kDefaultSettingTextKey);
  EXPECT_EQ(s.DiskImage.Path, "C:\\");
  EXPECT_TRUE(s.Find.HiddenFiles);
  EXPECT_TRUE(s.Find.SystemFiles);
  EXPECT_EQ(s.Find.DateType, 0);
}

TEST(Settings, EmptyLanguageStillCentresOverStoredPosition) {
  std::string path = FreshPath("settings-empty-language");
  WriteWholeFile(path, "[Main]\nLanguage=\nLeft=50\nTop=60\nWidth=1000\nHeight=700\n");
  TSettings s = Load(path);
  // An empty language counts as missing, so the installer language is used. The window is then
  // centred over the stored Left and Top: (1920 - 1000) / 2 = 460 and (1080 - 700) / 2 = 190.
  EXPECT_EQ(s.Main.Language, "Deutsch");
  EXPECT_EQ(s.Main.Left, 460);
  EXPECT_EQ(s.Main.Top, 190);

  WriteWholeFile(path, "[Main]\nLanguage=English\nLeft=50\nTop=60\n");
  s = Load(path);
  // When a language is present, the stored position is kept.
  EXPECT_EQ(s.Main.Language, "English");
  EXPECT_EQ(s.Main.Left, 50);
  EXPECT_EQ(s.Main.Top, 60);

  // A window wider than the screen gets a negative position, truncated toward zero.
  WriteWholeFile(path, "[Main]\nWidth=1925\n");
  s = Load(path);
  // (1920 - 1925) / 2 is -2.5, which becomes -2.
  EXPECT_EQ(s.Main.Left, -2);
}

TEST(Settings, ValueForms) {
  // Each case writes one small file and checks a single field through a predicate, and the last
  // column names the rule being checked.
  struct Case {
    const char* file;
    std::function<bool(const TSettings&)> holds;
    const char* what;
  } cases[] = {
      {"[Main]\nMaximize=2", [](auto& s) { return s.Main.Maximize; }, "a non-zero integer is true"},
      {"[Main]\nMaximize=0", [](auto& s) { return !s.Main.Maximize; }, "zero is false"},
      {"[Main]\nMaximize=yes", [](auto& s) { return s.Main.Maximize; }, "a word reads as the default (true)"},
      {"[Main]\nDontAskOnClose=true", [](auto& s) { return !s.Main.DontAskOnClose; }, "a word reads as the default (false)"},
      {"[Main]\nWidth=abc", [](auto& s) { return s.Main.Width == 1024; }, "not a number: default"},
      {"[Main]\nWidth=", [](auto& s) { return s.Main.Width == 1024; }, "empty integer: default"},
      {"[Main]\nWidth=99999999999", [](auto& s) { return s.Main.Width == 1024; }, "out of range: default"},
      {"[main]\nwidth = 800 ", [](auto& s) { return s.Main.Width == 800; }, "names without case, blanks trimmed"},
      {"[FileList]\nSortRevers=0", [](auto& s) { return s.FileList.SortRevers == 1; }, "0 becomes 1"},
      {"[FileList]\nSortRevers=5", [](auto& s) { return s.FileList.SortRevers == 1; }, "5 becomes 1"},
      {"[FileList]\nSortRevers=-1", [](auto& s) { return s.FileList.SortRevers == -1; }, "-1 stays"},
      {"[FileListDisks]\nSortRevers=0", [](auto& s) { return s.FileListDisks.SortRevers == 1; }, "drives: 0 becomes 1"},
      {"[FileListDisks]\nSortRevers=-1", [](auto& s) { return s.FileListDisks.SortRevers == -1; }, "drives: -1 stays"},
      {"[RecoveryList]\nSortRevers=0", [](auto& s) { return s.RecoveryList.SortRevers == 0; }, "recovery list not normalised"},
      {"[Master_Recovery]\nUnknownSymbols=", [](auto& s) { return s.Master_Recovery.UnknownSymbols.empty(); }, "present and empty: empty"},
      {"[Master_Recovery]\nPath=\" /x \"", [](auto& s) { return s.Master_Recovery.Path == " /x "; }, "quotes removed"},
      {"[DiskImage]\nPath=", [](auto& s) { return s.DiskImage.Path.empty(); }, "empty path stays empty"},
      {"[Main]\nEngineerMode=1", [](auto& s) { return s.Main.EngineerMode; }, "engineer mode from the file"},
  };
  // One path is reused. Each write replaces the whole file, so no case sees another case's keys.
  std::string path = FreshPath("settings-forms");
  for (const Case& c : cases) {
    WriteWholeFile(path, c.file);
    EXPECT_TRUE(c.holds(Load(path))) << c.what;
  }
}

// Load must return a TSettings equal to the saved NonDefaults value, compared field by field
// through operator==.
TEST(Settings, SaveAndLoadGiveBackEveryValue) {
  std::string path = FreshPath("settings-round");
  TSettings saved = NonDefaults();
  SaveSettingsFile(path, saved);
  EXPECT_EQ(Load(path), saved);

  // Saving what was loaded changes nothing, byte for byte.
  std::string text = ReadWholeFile(path);
  SaveSettingsFile(path, Load(path));
  EXPECT_EQ(ReadWholeFile(path), text);

  // Booleans and integers are written in their plain forms.
  TIniFile f;
  ASSERT_TRUE(f.LoadFromFile(path));
  EXPECT_EQ(f.Read("Main", "Maximize"), "0");
  EXPECT_EQ(f.Read("Main", "DontAskOnClose"), "1");
  EXPECT_EQ(f.Read("Main", "Left"), "-5");
  // A path containing a blank is written without quotes.
  EXPECT_EQ(f.Read("Master_Recovery", "Path"), "/home/u/Recovered files");
}

TEST(Settings, UnchangedValuesKeepTheirBytes) {
  std::string path = FreshPath("settings-bytes");
  // Saving the defaults to a fresh path creates a full file to edit by hand.
  SaveSettingsFile(path, Load(path));
  // Hand edits: comments, odd spacing, other forms of the same values, keys the program does not know.
  std::string text = ReadWholeFile(path);
  // An ASSERT inside the lambda only returns from the lambda, so a missing pattern fails the test
  // while the later edits still run.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  replace("Maximize=1\n", "Maximize = 2\n");
  // Width=01024 reads as 1024, the value already loaded, so its line stays as written, along with
  // the comment and the unknown key.
  replace("Width=1024\n", "; my screen\nWidth=01024\nColour=blue\n");
  replace("[Find]\n", "[Find]\nText=\"  padded  \"\n");
  // The empty Text line is removed so that the quoted one inserted above is the only Text key.
  replace("Text=\n", "");
  WriteWholeFile(path, text);
  SaveSettingsFile(path, Load(path));
  EXPECT_EQ(ReadWholeFile(path), text);

  // A changed value rewrites its own line only.
  TSettings s = Load(path);
  s.Main.Height = 900;
  SaveSettingsFile(path, s);
  std::string expected = text;
  // 11 is the length of the text Height=768 plus its newline.
  expected.replace(expected.find("Height=768\n"), 11, "Height=900\n");
  EXPECT_EQ(ReadWholeFile(path), expected);
}

TEST(Settings, FileIsPrivate) {
  std::string path = FreshPath("settings-mode");
  SaveSettingsFile(path, NonDefaults());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The file is created readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  // Saving over a file with wider permissions narrows them back to 0600.
  SaveSettingsFile(path, NonDefaults());
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Settings, ReadOnlyFileIsLeftAlone) {
  std::string path = FreshPath("settings-readonly");
  WriteWholeFile(path, "[Main]\nLanguage=English\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  // A file without write permission is left unchanged, and no error surfaces.
  SaveSettingsFile(path, NonDefaults());
  EXPECT_EQ(ReadWholeFile(path), "[Main]\nLanguage=English\n");
  chmod(path.c_str(), 0644);
}

TEST(Settings, UnwritableFolderIsNoError) {
  // A folder that does not exist and an empty path both return without throwing.
  SaveSettingsFile("/nonexistent-folder/Settings.ini", NonDefaults());
  SaveSettingsFile("", NonDefaults());
}

TEST(Settings, PasswordsAreWrittenOnlyWhenRemembered) {
  std::string path = FreshPath("settings-password");
  TSettings s = NonDefaults();
  SaveSettingsFile(path, s);
  std::string text = ReadWholeFile(path);
  // The host, user, folder and proxy fields must not appear as plain text, yet loading decodes the
  // passwords back.
  for (const char* plain : {"ftp.example.org", "anne", "s3cret", "/up", "proxy", "bob"})
    EXPECT_EQ(text.find(plain), std::string::npos) << plain << " stored in plain text";
  EXPECT_EQ(Load(path).Master_FTP.Password, "s3cret");
  EXPECT_EQ(Load(path).Master_FTP_Proxy.Password, "pw");

  // With remembering turned off an empty password is stored, while the user name is still kept.
  s.Master_FTP.RememberPassword = false;
  s.Master_FTP_Proxy.RememberPassword = false;
  SaveSettingsFile(path, s);
  TSettings loaded = Load(path);
  EXPECT_EQ(loaded.Master_FTP.Password, "");
  EXPECT_EQ(loaded.Master_FTP_Proxy.Password, "");
  EXPECT_EQ(loaded.Master_FTP.UserName, "anne");
  TIniFile f;
  ASSERT_TRUE(f.LoadFromFile(path));
  EXPECT_EQ(f.Read("Master_FTP", "Password"), "");
  EXPECT_EQ(f.Read("Master_FTP_Proxy", "Password"), "");
}

TEST(Settings, TransformKeyComesFromTheFile) {
  std::string path = FreshPath("settings-key");
  TSettings s = NonDefaults();
  s.Master_FTP.TransformKey = "another key";
  SaveSettingsFile(path, s);
  TIniFile f;
  ASSERT_TRUE(f.LoadFromFile(path));
  EXPECT_EQ(f.Read("Master_FTP", "TransformKey"), std::nullopt);  // the program never writes it
  // Without the key in the file the values do not decode to what was saved ...
  EXPECT_NE(Load(path).Master_FTP.UserName, "anne");
  // ... with it they do.
  std::string text = ReadWholeFile(path);
  // 13 is the length of the section header line, so the key line goes directly under it.
  text.replace(text.find("[Master_FTP]\n"), 13, "[Master_FTP]\nTransformKey=another key\n");
  WriteWholeFile(path, text);
  TSettings loaded = Load(path);
  EXPECT_EQ(loaded.Master_FTP.TransformKey, "another key");
  // With the key read from the file, both the user name and the password decode to the saved
  // values.
  EXPECT_EQ(loaded.Master_FTP.UserName, "anne");
  EXPECT_EQ(loaded.Master_FTP.Password, "s3cret");
}

TEST(Settings, WebAddressesComeFromTheFileOnly) {
  std::string path = FreshPath("settings-links");
  WriteWholeFile(path, "[Links]\nSiteRoot=https://mirror.example.org/\nVK=\nSupportEmail=mailto:help@example.org\n");
  const TSettings loaded = Load(path);
  EXPECT_EQ(loaded.Links.siteRoot, "https://mirror.example.org/");
  // An empty social entry in the file stays empty rather than taking the default.
  EXPECT_EQ(loaded.Links.social[3], "");
  EXPECT_EQ(loaded.Links.social[0], TWebLinks{}.social[0]);  // a key the file lacks keeps its default
  EXPECT_EQ(loaded.Links.supportEmail, "mailto:help@example.org");
  SaveSettingsFile(path, loaded);
  TIniFile f;
  ASSERT_TRUE(f.LoadFromFile(path));
  EXPECT_EQ(f.Read("Links", "Facebook"), std::nullopt);  // the program never writes them
  EXPECT_EQ(f.Read("Links", "SiteRoot"), "https://mirror.example.org/");
}

TEST(Settings, EngineerModeIsNeverWrittenOff) {
  std::string path = FreshPath("settings-engineer");
  TSettings s = NonDefaults();
  // When engineer mode is off, no key is written at all.
  s.Main.EngineerMode = false;
  SaveSettingsFile(path, s);
  TIniFile f;
  ASSERT_TRUE(f.LoadFromFile(path));
  EXPECT_EQ(f.Read("Main", "EngineerMode"), std::nullopt);

  // A key already set to 1 survives saving a TSettings whose mode is off, so saving does not turn
  // the mode off.
  WriteWholeFile(path, "[Main]\nEngineerMode=1\n");
  SaveSettingsFile(path, s);
  ASSERT_TRUE(f.LoadFromFile(path));
  EXPECT_EQ(f.Read("Main", "EngineerMode"), "1");
  EXPECT_TRUE(Load(path).Main.EngineerMode);
}

TEST(Settings, OrderOfKeysInANewFile) {
  std::string path = FreshPath("settings-order");
  SaveSettingsFile(path, NonDefaults());
  std::string text = ReadWholeFile(path);
  // Each line starting with a bracket is taken as a section header.
  std::vector<std::string> sections;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] == '[') sections.push_back(line);
  EXPECT_EQ(sections, (std::vector<std::string>{"[Main]", "[FileList]", "[FileListDisks]", "[Preview]",
                                                "[RecoveryList]", "[HexViewer]", "[Properties]", "[Master]",
                                                "[Master_Recovery]", "[Master_ZIP]", "[Master_FTP]",
                                                "[Master_FTP_Proxy]", "[DiskImage]", "[Find]"}));
  // The first 36 characters are the section header, the Language=English and Left=-5 lines, and
  // the start of the Top line: 7 + 17 + 8 + 4.
  EXPECT_EQ(text.substr(0, 36), "[Main]\nLanguage=English\nLeft=-5\nTop=");
}

TEST(Settings, ProgramFolderPath) {
  EXPECT_EQ(SettingsFilePath("/opt/kestrova/"), "/opt/kestrova/Settings.ini");
  // A folder without a trailing slash gets one, and an empty folder gives the bare file name.
  EXPECT_EQ(SettingsFilePath("/opt/kestrova"), "/opt/kestrova/Settings.ini");
  EXPECT_EQ(SettingsFilePath(""), "Settings.ini");
}

// The program's own entry points read and write Settings.ini beside the executable.
TEST(Settings, ProgramEntryPointsUseTheProgramFolder) {
  // The file is written beside the test executable, which is the folder GetProgramPath reports
  // here.
  const std::string path = SettingsFilePath(GetProgramPath());
  ASSERT_NE(GetProgramPath(), "");
  WriteWholeFile(path, "[Main]\nLanguage=English\nWidth=900\n[Master_FTP]\nTransformKey=k2\n");
  // LoadSettings fills the global Settings, CurrentLanguage and the text key from the file, so the
  // previous Settings are kept here to restore afterwards.
  TSettings saved = Settings;
  LoadSettings();
  EXPECT_EQ(CurrentLanguage, "English");
  EXPECT_EQ(Settings.Main.Width, 900);
  // The TransformKey in the file becomes the active text key.
  EXPECT_EQ(SettingTextKey(), "k2");
  Settings.Main.Width = 901;
  SaveSettings();
  TIniFile f;
  ASSERT_TRUE(f.LoadFromFile(path));
  EXPECT_EQ(f.Read("Main", "Width"), "901");
  // The file, the text key and the global Settings are reset so later tests start from the earlier
  // state.
  std::remove(path.c_str());
  SetSettingTextKey("");
  Settings = saved;
}
