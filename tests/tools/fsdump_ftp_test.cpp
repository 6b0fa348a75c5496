// fsdump --ftp-list against pyftpdlib over a prepared folder: every entry with its kind and its size as the
// file system holds it, in passive mode; a wrong password, a missing folder and a malformed URL fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fsdump.h"
#include "tests/support/ftp_server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FtpTestServer;
using testsupport::ShellQuote;

testsupport::CommandResult FtpList(const std::string& url, const std::string& password) {
  return testsupport::RunCommand("KESTROVA_FTP_PASSWORD=" + ShellQuote(password) + " " +
                                 ShellQuote(testsupport::FsdumpPath()) + " --ftp-list " + ShellQuote(url) +
                                 " 2>/dev/null");
}

// The lines fsdump should print for `folder`: kind, size as stat gives it, name.
std::set<std::string> Expected(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    struct stat st {};
    EXPECT_EQ(::stat(e.path().c_str(), &st), 0);
    out.insert(std::string(e.is_directory() ? "d" : "f") + "\t" + std::to_string(st.st_size) + "\t" +
               e.path().filename().string());
  }
  return out;
}

TEST(FsdumpFtp, ListsFoldersAsOnDisk) {
  if (!FtpTestServer::RealAvailable()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
  const fs::path root = fs::temp_directory_path() / ("kestrova-fsdump-ftp-" + std::to_string(::getpid()));
  fs::remove_all(root);
  testsupport::WriteWholeFile(root / "a.txt", "abc");
  testsupport::WriteWholeFile(root / "with blanks.bin", std::string(70000, 'x'));
  testsupport::WriteWholeFile(root / "sub dir" / "deep" / "z.dat", std::string(1, '\0'));
  testsupport::WriteWholeFile(root / "sub dir" / "\xE2\x82\xAC.txt", "euro");
  fs::create_directories(root / "empty");
  FtpTestServer server = FtpTestServer::Real(root.string(), "kes", "pw");
  ASSERT_GT(server.Port(), 0);
  const std::string base = "ftp://kes@127.0.0.1:" + std::to_string(server.Port());

  for (const auto& [path, folder] : {std::pair<std::string, fs::path>{"/", root}, {"", root},
                                     {"/sub%20dir", root / "sub dir"}, {"/sub dir/deep", root / "sub dir" / "deep"},
                                     {"/empty", root / "empty"}}) {
    SCOPED_TRACE(path);
    const auto r = FtpList(base + path, "pw");
    ASSERT_EQ(r.Status, 0);
    const auto lines = testsupport::SplitLines(r.Out);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), Expected(folder));
  }
  EXPECT_EQ(FtpList(base + "/", "wrong").Status, 1);
  EXPECT_EQ(FtpList(base + "/missing", "pw").Status, 1);
  EXPECT_EQ(FtpList("ftp://kes@127.0.0.1:0/", "pw").Status, 1);
  EXPECT_EQ(FtpList("http://127.0.0.1/", "pw").Status, 1);
  // An image with --ftp-list is not a combination fsdump knows.
  EXPECT_EQ(testsupport::RunFsdump("/dev/null --ftp-list " + ShellQuote(base + "/")).Status, 1);
  fs::remove_all(root);
}

}  // namespace
