/*
 * Checks where the program finds its folders, the guard against starting from inside an
 * unextracted archive, special folders and administrator rights. Program folders are derived from
 * the executable's path. The archive guard refuses a start from a path under a folder named
 * Files.zip that has no Language folder, and it reports through a replaceable startup error
 * handler. Special folders are resolved from an XDG user-dirs text and a home folder passed in.
 * Administrator rights depend on the user id and on whether a raw disk path is readable.
 */
#include "foundation/paths.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

TEST(ProgramFolders, FolderOfTheExecutable) {
  // The folder keeps everything up to and including the last slash, so a bare name or an empty
  // path gives an empty folder.
  EXPECT_EQ(ProgramFolderOf("/opt/kestrova/kestrova"), "/opt/kestrova/");
  EXPECT_EQ(ProgramFolderOf("/kestrova"), "/");
  EXPECT_EQ(ProgramFolderOf("kestrova"), "");
  EXPECT_EQ(ProgramFolderOf(""), "");

  const std::string folder = GetProgramPath();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The result must name the same directory as the running executable's folder. Comparing with
  // equivalent means the trailing slash and symlinks make no difference.
  EXPECT_TRUE(fs::equivalent(folder, fs::read_symlink("/proc/self/exe").parent_path()));
  EXPECT_EQ(GetLanguagePath(), folder + "Language/");
  EXPECT_EQ(GetResourcesPath(), folder + "Resources/");
}

// Gives each test a fresh temporary root and captures each message the guard shows instead of
// displaying it.
class ArchiveGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::TempDir("archive_guard");
    SetStartupErrorHandler([this](const std::string& text) { shown_.push_back(text); });
  }
  // The handler captures this fixture, so it must be removed before the fixture is destroyed.
  void TearDown() override { SetStartupErrorHandler(nullptr); }
  // Creates the folder under the root, with a Language subfolder if asked, and returns it with a
  // trailing slash like GetProgramPath does.
  std::string Folder(const std::string& relative, bool withLanguage) {
    const fs::path p = fs::path(root_) / relative;
    fs::create_directories(p);
    if (withLanguage) fs::create_directories(p / "Language");
    return p.string() + "/";
  }
  std::string root_;
  std::vector<std::string> shown_;
};

TEST_F(ArchiveGuard, FiresOnlyInsideAZipWithoutLanguageFolder) {
  struct Case {
    const char* folder;
    bool language;
    bool fires;
  } const cases[] = {
      {"a/Files.zip/Program", false, true},
      {"b/Files.zip/Program", true, false},
      {"c/Files.ZIP/Program", false, false},  // the comparison keeps case
      {"d/Files.zipped/Program", false, false},
      {"e/Program", false, false},
  };
  for (const auto& c : cases) {
    shown_.clear();
    const std::string folder = Folder(c.folder, c.language);
    // The first argument only decides whether the message is shown. The verdict is the same on
    // both calls, and only the second call reports it, exactly once.
    EXPECT_EQ(IsRunFromArchive(false, folder), c.fires) << c.folder;
    EXPECT_TRUE(shown_.empty()) << c.folder;
    EXPECT_EQ(IsRunFromArchive(true, folder), c.fires) << c.folder;
    EXPECT_EQ(shown_, c.fires ? std::vector<std::string>{kRunFromArchiveMessage} : std::vector<std::string>{})
        << c.folder;
  }
  EXPECT_STREQ(kRunFromArchiveMessage, "Please extract the archive for running the program.");
}

TEST_F(ArchiveGuard, LanguageFolderMayBeALink) {
  const std::string folder = Folder("f/Files.zip/Program", false);
  fs::create_directories(fs::path(root_) / "languages");
  // A symlinked Language folder counts as present.
  fs::create_directory_symlink(fs::path(root_) / "languages", folder + "Language");
  EXPECT_FALSE(IsRunFromArchive(true, folder));
  EXPECT_TRUE(shown_.empty());
}

// The program itself runs the guard before anything else. Without a display the message goes to stderr
// only; its normal start with the Language folder present is one of the end-to-end tests.
TEST(ProgramStart, RunsTheArchiveGuardFirst) {
  const fs::path program = fs::path(KESTROVA_BINARY_DIR) / "ui" / "kestrova";
  if (!fs::exists(program)) KESTROVA_SKIP_MISSING() << "built without the program";
  const fs::path root = testsupport::TempDir("program_start");
  const fs::path folder = root / "Files.zip" / "Program";
  fs::create_directories(folder);
  fs::copy_file(program, folder / "kestrova");
  // Its standard error is what the command gives back.
  const testsupport::CommandResult r = testsupport::RunCommand(
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR=" + testsupport::ShellQuote(root.string()) +
      " " + testsupport::ShellQuote((folder / "kestrova").string()) + " 2>&1 >/dev/null");
  // Unsetting the display variables makes the program report on standard error. Placing 2>&1
  // before >/dev/null sends stderr into the captured output and discards stdout. Exit status 1
  // marks the refusal.
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "Please extract the archive for running the program.\n");
  // It ended before the single-instance channel: nothing was made in the runtime folder.
  EXPECT_FALSE(fs::exists(root / "kestrova"));
}

TEST(SpecialFolders, FromXdgUserDirectories) {
  const std::string userDirs =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n"
      "XDG_MUSIC_DIR=\"$HOME/\"\n"
      "XDG_VIDEOS_DIR=relative\n";
  // The home folder replaces $HOME and a trailing slash is dropped. An entry equal to the home
  // folder itself gives an empty path. An unquoted entry and a missing entry both fall back to the
  // usual folder under home. The desktop id shares the desktop entry.
  struct Case {
    int id;
    const char* configHome;
    const char* expected;
  } const cases[] = {
      {CSIDL_DESKTOPDIRECTORY, "", "/home/ann/Schreibtisch"},
      {CSIDL_DESKTOP, "", "/home/ann/Schreibtisch"},
      {CSIDL_PERSONAL, "", "/data/docs"},
      {CSIDL_MYMUSIC, "", ""},  // set to the home folder itself: disabled
      {CSIDL_MYVIDEO, "", "/home/ann/Videos"},  // malformed entry: the default
      {CSIDL_MYPICTURES, "", "/home/ann/Pictures"},
      {CSIDL_PROFILE, "", "/home/ann"},
      {CSIDL_APPDATA, "", "/home/ann/.config"},
      {CSIDL_APPDATA, "/xdg/config", "/xdg/config"},
      {CSIDL_LOCAL_APPDATA, "", "/home/ann/.local/share"},
      {0x24, "", ""},  // no such place here
  };
  for (const auto& c : cases)
    EXPECT_EQ(SpecialFolderPathFrom(c.id, "/home/ann/", c.configHome, "", userDirs), c.expected) << c.id;
  // Without a home folder, even an absolute entry yields an empty path.
  EXPECT_EQ(SpecialFolderPathFrom(CSIDL_PERSONAL, "", "", "", userDirs), "");
  EXPECT_EQ(GetSpecialFolderPath(0x24), "");
}

TEST(Administrator, RootOrReadableRawDisk) {
  const std::string dir = testsupport::TempDir("admin");
  const std::string readable = dir + "/disk0";
  std::ofstream(readable) << "x";
  // User id 0 is enough by itself. For any other user, at least one listed disk path must be
  // readable, and missing or empty paths do not count.
  EXPECT_TRUE(IsAdministrator({}, 0));
  EXPECT_FALSE(IsAdministrator({}, 1000));
  EXPECT_FALSE(IsAdministrator({dir + "/missing", ""}, 1000));
  EXPECT_TRUE(IsAdministrator({dir + "/missing", readable}, 1000));
  // Root can read a file whatever its permission bits, so the unreadable case is checked only for
  // other users.
  if (geteuid() != 0) {
    fs::permissions(readable, fs::perms::none);
    EXPECT_FALSE(IsAdministrator({readable}, geteuid()));
  }
}

}  // namespace
