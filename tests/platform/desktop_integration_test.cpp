// The file manager's "Recover deleted files" command in a temporary home: the entry the templates give
// passes desktop-file-validate, its launcher hands the program "dsk_file <path>" as one argument, removing
// takes both files away, links planted at the files or on the way are never followed, and as root the
// files belong to the invoking user.
#include "platform/desktop_integration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Templates() { return std::string(KESTROVA_SOURCE_DIR) + "/resources/"; }

// A home folder (with a blank and a dollar in its path, as real ones may have) and a stand-in program that
// writes its arguments, one a line, into args.txt beside it.
struct THome {
  std::string base = testsupport::TempDir("desktop-integration");
  std::string home = base + "/my home $HOME";
  std::string program = base + "/bin dir/kestrova";
  std::string log = base + "/bin dir/args.txt";
  TIntegrationTarget target;

  THome() {
    fs::create_directories(home);
    fs::create_directories(base + "/bin dir");
    Write(program, "#!/bin/sh\n: > '" + log + "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log + "'; done\n");
    fs::permissions(program, fs::perms::owner_all);
    target = DecideIntegrationTarget(::geteuid() == 0 ? 1000 : ::geteuid(), nullptr, nullptr, home.c_str(), nullptr);
  }
  std::string Entry() const { return target.Folder() + "/" + kIntegrationEntryName; }
  std::string Launcher() const { return target.Folder() + "/" + kIntegrationLauncherName; }
};

int Shell(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

TEST(DesktopIntegration, TargetFolders) {
  const std::string tmp = testsupport::TempDir("desktop-target");
  struct TCase {
    uid_t euid;
    const char *sudo, *pkexec, *home, *xdg;
    std::string folder;
    bool chown;
  } cases[] = {
      {1000, nullptr, nullptr, "/home/u", "/data/u", "/data/u/applications", false},
      {1000, nullptr, nullptr, "/home/u", "relative/data", "/home/u/.local/share/applications", false},
      {1000, nullptr, nullptr, "/home/u", "", "/home/u/.local/share/applications", false},
      {1000, nullptr, nullptr, nullptr, nullptr, "", false},
      // Root for nobody (sudo or pkexec): that user's home, whatever root's environment says.
      {0, "65534", nullptr, "/root", "/root/.data", "/nonexistent/.local/share/applications", true},
      {0, nullptr, "65534", "/root", nullptr, "/nonexistent/.local/share/applications", true},
      // Root on its own, or a user id that is no number: root's own folders.
      {0, nullptr, nullptr, "/root", nullptr, "/root/.local/share/applications", false},
      {0, "12x", nullptr, "/root", nullptr, "/root/.local/share/applications", false},
      // The variables count only for root.
      {1000, "65534", nullptr, "/home/u", nullptr, "/home/u/.local/share/applications", false},
  };
  for (const TCase& c : cases) {
    const TIntegrationTarget t = DecideIntegrationTarget(c.euid, c.sudo, c.pkexec, c.home, c.xdg);
    EXPECT_EQ(t.Valid() ? t.Folder() : std::string(), c.folder) << c.euid << " " << (c.home ? c.home : "-");
    EXPECT_EQ(t.Chown, c.chown);
    if (c.chown) EXPECT_EQ(t.Uid, 65534u);
  }
}

TEST(DesktopIntegration, ExecAndShellQuoting) {
  struct TCase {
    std::string path, exec;
  } cases[] = {
      {"/usr/bin/kestrova-recover", R"("/usr/bin/kestrova-recover")"},
      {"/home/a b/x", R"("/home/a b/x")"},
      // " ` $ \ take a backslash inside the quotes, and every backslash is then written twice; % doubles.
      {"/h/$HOME/a\"b", R"("/h/\\$HOME/a\\"b")"},
      {"/h/back\\slash", R"("/h/back\\\\slash")"},
      {"/h/100%", R"("/h/100%%")"},
      {"/h/line\nbreak", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(DesktopExecQuoted(c.path), c.exec) << c.path;
  EXPECT_EQ(ShellQuoted("/a b/it's"), "'/a b/it'\\''s'");
  EXPECT_EQ(FillTemplate("@A@-@B@-@A@", {{"A", "@A@x"}, {"B", "b"}}), "@A@x-b-@A@x");
}

TEST(DesktopIntegration, RegisterValidateLaunchUnregister) {
  THome h;
  EXPECT_FALSE(IsIntegrationRegistered(h.target));
  ASSERT_TRUE(IntegrationTemplatesPresent(Templates()));
  ASSERT_TRUE(RegisterIntegration(Templates(), h.program, h.target));
  EXPECT_TRUE(IsIntegrationRegistered(h.target));
  ASSERT_TRUE(fs::is_regular_file(h.Entry()));
  ASSERT_TRUE(fs::is_regular_file(h.Launcher()));
  EXPECT_EQ(fs::status(h.Launcher()).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(fs::status(h.Entry()).permissions() & fs::perms::all, fs::perms(0644));

  const std::string entry = Read(h.Entry());
  EXPECT_NE(entry.find("\nName=Recover deleted files\n"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=application/x-raw-disk-image;"), std::string::npos);
  EXPECT_EQ(entry.find('@'), std::string::npos);
  ASSERT_EQ(Shell("command -v desktop-file-validate >/dev/null"), 0) << "desktop-file-utils is not installed";
  EXPECT_EQ(Shell("desktop-file-validate '" + h.Entry() + "'"), 0);
  // Registering adds no default program for the types.
  EXPECT_FALSE(fs::exists(h.home + "/.config/mimeapps.list"));
  EXPECT_FALSE(fs::exists(h.target.Folder() + "/mimeapps.list"));

  // The file manager runs the launcher with the file: the program gets one command argument.
  const std::string image = h.base + "/disk images/it's a $test.img";
  EXPECT_EQ(Shell("'" + h.Launcher() + "' \"" + image.substr(0, image.find('$')) + "\\" + image.substr(image.find('$')) +
                "\""),
            0);
  EXPECT_EQ(Read(h.log), "dsk_file " + image + "\n");
  EXPECT_EQ(Shell("'" + h.Launcher() + "'"), 0);
  EXPECT_EQ(Read(h.log), "");

  ASSERT_TRUE(UnregisterIntegration(h.target));
  EXPECT_FALSE(fs::exists(h.Entry()));
  EXPECT_FALSE(fs::exists(h.Launcher()));
  EXPECT_FALSE(IsIntegrationRegistered(h.target));
  // Removing again, or from a home that never had the folder, is fine.
  EXPECT_TRUE(UnregisterIntegration(h.target));
}

TEST(DesktopIntegration, NoTemplatesWritesNothing) {
  THome h;
  const std::string empty = testsupport::TempDir("desktop-no-templates") + "/";
  EXPECT_FALSE(IntegrationTemplatesPresent(empty));
  EXPECT_FALSE(RegisterIntegration(empty, h.program, h.target));
  EXPECT_FALSE(fs::exists(h.home + "/.local"));
  // A relative program path is refused too.
  EXPECT_FALSE(RegisterIntegration(Templates(), "kestrova", h.target));
  EXPECT_FALSE(fs::exists(h.home + "/.local"));
}

TEST(DesktopIntegration, PlantedLinksAreNotFollowed) {
  THome h;
  fs::create_directories(h.target.Folder());
  const std::string victim = h.base + "/victim.txt";
  Write(victim, "keep me");
  fs::create_symlink(victim, h.Entry());
  fs::create_symlink(victim, h.Launcher());
  EXPECT_FALSE(IsIntegrationRegistered(h.target));
  // Removing leaves links that are not ours where they are.
  EXPECT_TRUE(UnregisterIntegration(h.target));
  EXPECT_TRUE(fs::is_symlink(h.Entry()));
  EXPECT_EQ(Read(victim), "keep me");
  // Registering replaces the links with files of its own.
  ASSERT_TRUE(RegisterIntegration(Templates(), h.program, h.target));
  EXPECT_EQ(Read(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(h.Entry()));
  EXPECT_FALSE(fs::is_symlink(h.Launcher()));
  EXPECT_TRUE(fs::is_regular_file(h.Entry()));
  // No temporary files are left beside them.
  int files = 0;
  for (const auto& e : fs::directory_iterator(h.target.Folder())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2);
}

TEST(DesktopIntegration, ALinkOnTheWayIsNotFollowed) {
  THome h;
  const std::string elsewhere = h.base + "/elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(h.home + "/.local");
  fs::create_directory_symlink(elsewhere, h.home + "/.local/share");
  EXPECT_FALSE(RegisterIntegration(Templates(), h.program, h.target));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(IsIntegrationRegistered(h.target));
}

TEST(DesktopIntegration, AsRootTheFilesBelongToTheUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  THome h;
  TIntegrationTarget target = h.target;
  target.Chown = true;
  target.Uid = 65534;
  target.Gid = 65534;
  ASSERT_TRUE(RegisterIntegration(Templates(), h.program, target));
  for (const std::string& path : {h.home + "/.local", h.home + "/.local/share", target.Folder(),
                                  target.Folder() + "/" + kIntegrationEntryName,
                                  target.Folder() + "/" + kIntegrationLauncherName}) {
    struct stat st{};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_uid, 65534u) << path;
    EXPECT_EQ(st.st_gid, 65534u) << path;
  }
  EXPECT_TRUE(UnregisterIntegration(target));
}
