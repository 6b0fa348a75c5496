// fsdump --ftp-get against pyftpdlib: the URL's folder tree into a local folder equal to the server's files,
// a second run into the same folder renaming every clash, and a wrong password failing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fsdump.h"
#include "tests/support/ftp_server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FtpTestServer;
using testsupport::ShellQuote;

// The password reaches fsdump through KESTROVA_FTP_PASSWORD rather than the URL. stderr is
// discarded, so Out holds only what fsdump prints to stdout.
testsupport::CommandResult FtpGet(const std::string& url, const std::string& password, const fs::path& dir) {
  return testsupport::RunCommand("KESTROVA_FTP_PASSWORD=" + ShellQuote(password) + " " +
                                 ShellQuote(testsupport::FsdumpPath()) + " --ftp-get " + ShellQuote(url) + " " +
                                 ShellQuote(dir.string()) + " 2>/dev/null");
}

TEST(FsdumpFtpGet, DownloadsTheTreeAndRenamesClashes) {
  if (!FtpTestServer::RealAvailable()) KESTROVA_SKIP_MISSING() << "python3-pyftpdlib is not installed";
  // The process id keeps concurrent runs apart, and remove_all clears whatever an earlier run with
  // the same id left behind.
  const fs::path base = fs::temp_directory_path() / ("kestrova-fsdump-ftpget-" + std::to_string(::getpid()));
  fs::remove_all(base);
  const fs::path root = base / "server";
  const fs::path local = base / "local";
  testsupport::WriteWholeFile(root / "top" / "a.txt", "abc");
  testsupport::WriteWholeFile(root / "top" / "sub" / "b.bin", std::string(70000, 'x'));
  fs::create_directories(local);
  FtpTestServer server = FtpTestServer::Real(root.string(), "kes", "pw");
  ASSERT_GT(server.Port(), 0);
  const std::string url = "ftp://kes@127.0.0.1:" + std::to_string(server.Port()) + "/top";

  auto r = FtpGet(url, "pw", local);
  EXPECT_EQ(r.Status, 0);
  // The contents of "top" land directly in local, not under local/top, and the byte total is 3 +
  // 70000 = 70003.
  EXPECT_NE(r.Out.find("downloaded 2 files, 0 failed, 70003 bytes"), std::string::npos) << r.Out;
  EXPECT_EQ(testsupport::ReadWholeFile(local / "a.txt"), "abc");
  EXPECT_EQ(testsupport::ReadWholeFile(local / "sub" / "b.bin"), std::string(70000, 'x'));

  // The same names now exist in local, so each file of the second run takes " (2)" before its
  // extension, including inside sub.
  r = FtpGet(url, "pw", local);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(testsupport::ReadWholeFile(local / "a (2).txt"), "abc");
  EXPECT_EQ(testsupport::ReadWholeFile(local / "sub" / "b (2).bin"), std::string(70000, 'x'));

  r = FtpGet(url, "wrong", local);
  EXPECT_EQ(r.Status, 1);
  // This point is reached only if no ASSERT returned early; a failed port check leaves base in
  // place.
  fs::remove_all(base);
}

}  // namespace
