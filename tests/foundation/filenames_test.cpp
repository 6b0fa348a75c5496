/*
 * Tests the file-name and path helpers: the validity check with the position of the first bad
 * character, the two repair functions that replace or drop bad characters, the recovery-name check
 * that repairs a name or asks a rename dialog, the message that lists the forbidden characters,
 * long-path shortening, folder creation and path joining. Most tests run a table of inputs through
 * one helper and compare exact strings. The repair tests also pass each result back through
 * IsValidFileName, so no repair may produce a name the validity check rejects. Tests that change
 * Settings or a language entry put the old value back at the end.
 */
#include "foundation/filenames.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// firstInvalid is a 1-based position. In "dir/name" the slash is at position 4, and in "tab\there"
// the tab is at 4. Names that are valid report 0. So do names refused only as a whole: empty, a
// lone dot or dot pair, or 256 characters against the 255 limit.
TEST(FileNames, Validity) {
  struct Case {
    std::string name;
    bool valid;
    std::size_t firstInvalid;
  } const cases[] = {
      {"report.doc", true, 0},
      {"...", true, 0},
      {".hidden", true, 0},
      {"", false, 0},
      {".", false, 0},
      {"..", false, 0},
      {"a:b", false, 2},
      {"dir/name", false, 4},
      {std::string("a\0b", 3), false, 2},
      {"tab\there", false, 4},
      {"del\x7f", false, 4},
      {"q?\"<>|*\\", false, 2},
      {std::string(255, 'x'), true, 0},
      {std::string(256, 'x'), false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidFileName(c.name), c.valid) << c.name;
    EXPECT_EQ(FindInvalidFileNameChar(c.name), c.firstInvalid) << c.name;
  }
}

// Where removing would leave nothing, or only "." or "..", the removed result is the same as
// replacing with "_". That gives "_", "__", or nine underscores for the nine forbidden characters.
// Replacement text that is empty, a slash or a dot falls back to "_". Of "-x" only the first
// character is used. A three-byte replacement character is kept whole.
TEST(FileNames, RepairNeverLeavesTheFolder) {
  // 300 letters plus ".jpg" is cut to 251 letters, so the name is 255 characters and keeps its
  // extension.
  const std::string longStem(300, 'a');
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  std::string longUtf8;
  // 100 three-byte characters make 300 bytes. The expected result is the first 255 bytes, which is
  // 85 whole characters.
  for (int i = 0; i < 100; ++i) longUtf8 += euro;
  struct Case {
    std::string name;
    std::string replacement;
    std::string replaced;
    std::string removed;
  } const cases[] = {
      {"a:b?c", "_", "a_b_c", "abc"},
      {"plain", "_", "plain", "plain"},
      {"", "_", "_", "_"},
      {".", "_", "_", "_"},
      {"..", "_", "__", "__"},
      {"../../etc/passwd", "_", ".._.._etc_passwd", "....etcpasswd"},
      {"/", "_", "_", "_"},
      {"::", ".", "__", "__"},  // a dot may not stand in: ".." would climb
      {"a:b", "/", "a_b", "ab"},
      {"a:b", "", "a_b", "ab"},
      {"a:b", "-x", "a-b", "ab"},
      {"a:b", euro, "a" + euro + "b", "ab"},
      {std::string("n\0ul\x01", 5), "_", "n_ul_", "nul"},
      {"\\/:*?\"<>|", "_", "_________", "_________"},
      {longStem + ".jpg", "_", std::string(251, 'a') + ".jpg", std::string(251, 'a') + ".jpg"},
      {longUtf8, "_", std::string(longUtf8, 0, 255), std::string(longUtf8, 0, 255)},
  };
  for (const auto& c : cases) {
    const std::string replaced = ReplaceInvalidFileNameChars(c.name, c.replacement);
    const std::string removed = RemoveInvalidFileNameChars(c.name);
    EXPECT_EQ(replaced, c.replaced) << c.name;
    EXPECT_EQ(removed, c.removed) << c.name;
    EXPECT_TRUE(IsValidFileName(replaced)) << c.name;
    EXPECT_TRUE(IsValidFileName(removed)) << c.name;
  }
}

// dialog(answer, newName) builds a rename callback. Each call adds one to asked, writes newName
// into the name and returns answer. The bool argument is ignored.
TEST(ValidateRecoveryFileName, ReplacesAsksOrSkips) {
  int asked = 0;
  auto dialog = [&](int answer, std::string newName) {
    return [&asked, answer, newName](std::string& name, bool) {
      ++asked;
      name = newName;
      return answer;
    };
  };
  // With the first field true the name is repaired with the replacement text. With it false the
  // dialog is asked.
  const TRecoveryNameRules replace{true, "_"};
  const TRecoveryNameRules ask{false, "_"};

  // With replacing allowed, the dialog passed in is never called and the result is kNameGoOn.
  std::string name = "a:b?.txt";
  EXPECT_EQ(ValidateRecoveryFileName(name, false, replace, dialog(kNameSkip, "")), kNameGoOn);
  EXPECT_EQ(name, "a_b_.txt");
  EXPECT_EQ(asked, 0);

  // A go-on answer takes whatever name the dialog wrote, and that name is still repaired: ".."
  // becomes "__". Skip answers leave the invalid name untouched. 0, the dialog closed without an
  // answer, and 2, an unknown value, both count as kNameSkip.
  struct Case {
    int answer;
    std::string newName;
    int result;
    std::string after;
  } const cases[] = {
      {kNameGoOn, "renamed.txt", kNameGoOn, "renamed.txt"},
      {kNameGoOn, "..", kNameGoOn, "__"},  // whatever comes back is made safe
      {kNameGoOn, "x/y", kNameGoOn, "x_y"},
      {kNameSkip, "", kNameSkip, "a:b"},
      {kNameSkipAll, "", kNameSkipAll, "a:b"},
      {0, "", kNameSkip, "a:b"},  // closed without an answer
      {2, "", kNameSkip, "a:b"},
  };
  for (const auto& c : cases) {
    asked = 0;
    name = "a:b";
    EXPECT_EQ(ValidateRecoveryFileName(name, true, ask, dialog(c.answer, c.newName)), c.result) << c.answer;
    EXPECT_EQ(name, c.after) << c.answer;
    EXPECT_EQ(asked, 1);
  }

  // A valid name never asks; without a dialog or with a failing one the name is repaired, not kept.
  asked = 0;
  name = "fine.txt";
  EXPECT_EQ(ValidateRecoveryFileName(name, false, ask, dialog(kNameSkip, "")), kNameGoOn);
  EXPECT_EQ(asked, 0);
  // With no dialog, or with one that throws, the name is repaired and the result is kNameGoOn. An
  // empty replacement in the rules falls back to "_".
  name = "..";
  EXPECT_EQ(ValidateRecoveryFileName(name, false, ask, nullptr), kNameGoOn);
  EXPECT_EQ(name, "__");
  name = "a/b";
  EXPECT_EQ(ValidateRecoveryFileName(name, false, ask, [](std::string&, bool) -> int { throw 1; }), kNameGoOn);
  EXPECT_EQ(name, "a_b");
  name = "a:b";
  EXPECT_EQ(ValidateRecoveryFileName(name, false, TRecoveryNameRules{true, ""}, nullptr), kNameGoOn);
  EXPECT_EQ(name, "a_b");
}

// The two-argument overload takes its rules from Settings.Master_Recovery and its dialog from
// SetRenameDialog. Here "#" replaces the star, and then the installed dialog's answer is returned.
TEST(ValidateRecoveryFileName, UsesTheSettingsAndInstalledDialog) {
  const auto saved = Settings.Master_Recovery;
  Settings.Master_Recovery.CanReplaceSymbols = true;
  Settings.Master_Recovery.UnknownSymbols = "#";
  std::string name = "a*b";
  EXPECT_EQ(ValidateRecoveryFileName(name, false), kNameGoOn);
  EXPECT_EQ(name, "a#b");
  Settings.Master_Recovery.CanReplaceSymbols = false;
  SetRenameDialog([](std::string&, bool) { return kNameSkipAll; });
  name = "a*b";
  EXPECT_EQ(ValidateRecoveryFileName(name, false), kNameSkipAll);
  SetRenameDialog(nullptr);
  Settings.Master_Recovery = saved;
}

// The %s in entry 10 receives the nine forbidden characters, separated by blanks.
TEST(FileNames, InvalidNameMessageNamesTheCharacters) {
  const std::string saved = lang::e_Message[10];
  lang::e_Message[10] = "A file name can't contain any of the following characters: %s";
  EXPECT_EQ(InvalidFileNameMessage(),
            "A file name can't contain any of the following characters: \\ / : * ? \" < > |");
  lang::e_Message[10] = saved;
}

// In these cases the folder part before the last slash is cut to 158 characters. A 300-character
// path keeps "/" plus 157 folder letters and the whole 40-character name. A 149-character folder
// stays whole, and the name loses its first 50 characters instead.
TEST(Paths, ShortenLongPath) {
  const std::string name40 = std::string(36, 'n') + ".jpg";
  const std::string folder = "/" + std::string(258, 'f') + "/";  // 260 characters
  const std::string shortened = ShortenLongPath(folder + name40);
  EXPECT_EQ(shortened, "/" + std::string(157, 'f') + "/" + name40);
  EXPECT_LE(shortened.size(), 259u);

  const std::string name150 = std::string(146, 'n') + ".jpg";
  const std::string folder150 = "/" + std::string(148, 'g') + "/";
  EXPECT_EQ(ShortenLongPath(folder150 + name150), folder150 + name150.substr(50));

  const std::string exact = "/" + std::string(254, 'a') + "/b.c";  // 259 characters: unchanged
  EXPECT_EQ(ShortenLongPath(exact), exact);

  // Characters, not bytes, are counted; the cut keeps whole characters.
  std::string wide = "/";
  for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";
  wide += "/x.txt";
  const std::string cutWide = ShortenLongPath(wide + std::string(100, 'y'));
  EXPECT_EQ(Utf8Length(cutWide.substr(0, cutWide.rfind('/'))), 158u);

  // A cut that ends in "." or ".." drops that folder instead of climbing out.
  const std::string base = "/" + std::string(154, 'b') + "/";  // 156 characters
  const std::string climbing = ShortenLongPath(base + "..hidden/" + std::string(110, 'x') + "/file.txt");
  EXPECT_EQ(climbing, base + "file.txt");
  const std::string base157 = "/" + std::string(155, 'b') + "/";
  EXPECT_EQ(ShortenLongPath(base157 + ".x/" + std::string(110, 'x') + "/file.txt"), base157 + "file.txt");
}

// Every missing folder of the file's path is created, and a doubled delimiter is accepted. The
// last three calls have no folder to create and only need to return without failing.
TEST(Paths, ForceFileFolder) {
  const fs::path root = testsupport::TempDir("force_folder");
  ForceFileFolder((root / "one" / "two" / "three" / "file.txt").string());
  EXPECT_TRUE(fs::is_directory(root / "one" / "two" / "three"));
  ForceFileFolder((root / "four" / "five").string() + "//file.txt");
  EXPECT_TRUE(fs::is_directory(root / "four" / "five"));
  ForceFileFolder("/file.txt");  // a file in the root: nothing to create
  ForceFileFolder("file.txt");
  ForceFileFolder("");
}

// JoinPath inserts one delimiter and removes only one leading delimiter from the name.
// AddTrailingBackslash uses "/" and leaves an empty string empty.
TEST(Paths, JoiningAndTrailingDelimiter) {
  EXPECT_EQ(AddTrailingBackslash(""), "");
  EXPECT_EQ(AddTrailingBackslash("/a"), "/a/");
  EXPECT_EQ(AddTrailingBackslash("/a/"), "/a/");
  EXPECT_EQ(JoinPath("/target", "/name.txt"), "/target/name.txt");
  EXPECT_EQ(JoinPath("/target/", "name.txt"), "/target/name.txt");
  EXPECT_EQ(JoinPath("", "name.txt"), "name.txt");
  EXPECT_EQ(JoinPath("/target", "//name"), "/target//name");  // only one leading delimiter goes
  EXPECT_EQ(TryJoinPath("/a", "b"), "/a/b");
}

}  // namespace
