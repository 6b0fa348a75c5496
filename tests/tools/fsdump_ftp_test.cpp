// fsdump --ftp-list against pyftpdlib over a prepared folder: every entry with its kind and its size as the
// file system holds it, in passive mode; a wrong password, a missing folder and a malformed URL fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/ftp_server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FtpTestServer;
using testsupport::ShellQuote;

// This is the same as FtpGet, but for a listing: the password goes in the environment and stderr
// is dropped.
testsupport::CommandResult FtpList(const std::string& url, const std::string& password) {
  return testsupport::RunCommand("KESTROVA_FTP_PASSWORD=" + ShellQuote(password) + " " +
                                 ShellQuote(testsupport::FsdumpPath()) + " --ftp-list " + ShellQuote(url) +
                                 " 2>/dev/null");
}

// The lines fsdump should print for `folder`: kind, size as stat gives it, name.
std::set<std::string> Expected(const fs::path& folder) {
  // A set compares the lines without regard to order. Folders also get stat's size for the folder
  // itself, not zero.
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    struct stat st {};
    // EXPECT is used rather than ASSERT because GoogleTest's ASSERT macros only work in functions
    // that return void.
    EXPECT_EQ(::stat(e.path().c_str(), &st), 0);
    out.insert(std::string(e.is_directory() ? "d" : "f") + "\t" + std::to_string(st.st_size) + "\t" +
               e.path().filename().string());
  }
  return out;
}

TEST(FsdumpFtp, ListsFoldersAsOnDisk) {
  if (!FtpTestServer::RealAvailable()) KESTROVA_SKIP_MISSING() << "python3-pyftpdlib is not installed";
  const fs::path root = fs::temp_directory_path() / ("kestrova-fsdump-ftp-" + std::to_string(::getpid()));
  fs::remove_all(root);
  testsupport::WriteWholeFile(root / "a.txt", "abc");
  testsupport::WriteWholeFile(root / "with blanks.bin", std::string(70000, 'x'));
  // A one-byte file whose byte is NUL, so its size is 1 and not 0.
  testsupport::WriteWholeFile(root / "sub dir" / "deep" / "z.dat", std::string(1, '\0'));
  // A name with bytes outside ASCII, to check that such names go through listing and comparison
  // unchanged.
  testsupport::WriteWholeFile(root / "sub dir" / "\xE2\x82\xAC.txt", "euro");
  fs::create_directories(root / "empty");
  FtpTestServer server = FtpTestServer::Real(root.string(), "kes", "pw");
  ASSERT_GT(server.Port(), 0);
  const std::string base = "ftp://kes@127.0.0.1:" + std::to_string(server.Port());

  // "/" and "" must both list the root, and "%20" and a raw space must both reach "sub dir". The
  // empty folder expects no lines at all.
  for (const auto& [path, folder] : {std::pair<std::string, fs::path>{"/", root}, {"", root},
                                     {"/sub%20dir", root / "sub dir"}, {"/sub dir/deep", root / "sub dir" / "deep"},
                                     {"/empty", root / "empty"}}) {
    SCOPED_TRACE(path);
    const auto r = FtpList(base + path, "pw");
    ASSERT_EQ(r.Status, 0);
    const auto lines = testsupport::SplitLines(r.Out);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), Expected(folder));
  }
  // A wrong password, a folder that does not exist, port 0 and a scheme other than ftp must each
  // end with exit status 1.
  EXPECT_EQ(FtpList(base + "/", "wrong").Status, 1);
  EXPECT_EQ(FtpList(base + "/missing", "pw").Status, 1);
  EXPECT_EQ(FtpList("ftp://kes@127.0.0.1:0/", "pw").Status, 1);
  EXPECT_EQ(FtpList("http://127.0.0.1/", "pw").Status, 1);
  // An image with --ftp-list is not a combination fsdump knows.
  EXPECT_EQ(testsupport::RunFsdump("/dev/null --ftp-list " + ShellQuote(base + "/")).Status, 1);
  fs::remove_all(root);
}

}  // namespace

// fsdump --ftp-upload and --ftp-image against pyftpdlib (a login starting in "/") and vsftpd (an anonymous
// login starting in its root, reported by its full path): the FAT tree arrives as --save lays it out, every
// live file equal to icat's bytes; a second identical run renames instead of overwriting; the image arrives
// equal to the image file, and a copy cut at 1,000 bytes is continued to equal bytes with --resume-all.
namespace {

// found stays false, with all counts zero, unless the last output line matches the summary format.
struct Uploaded {
  bool found = false;
  long long files = 0, failed = 0, bytes = 0;
};

Uploaded UploadedLine(const std::string& out) {
  Uploaded u;
  const auto lines = testsupport::SplitLines(out);
  // sscanf returns how many fields it converted, so only 3 means all three numbers were read.
  // Empty output leaves everything at zero.
  if (!lines.empty())
    u.found = std::sscanf(lines.back().c_str(), "uploaded %lld files, %lld failed, %lld bytes", &u.files, &u.failed,
                          &u.bytes) == 3;
  return u;
}

// Folders get a trailing '/', so a file and a folder with the same name stay distinct in the
// comparison.
std::set<std::string> TreeBelow(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.insert(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  return out;
}

struct UploadServer {
  std::string Kind;
  fs::path Root;
  std::unique_ptr<FtpTestServer> Server;
  // The vsftpd URL carries no user name (anonymous login), while pyftpdlib logs in as "kes".
  std::string Url() const {
    return (Kind == "vsftpd" ? "ftp://" : "ftp://kes@") + std::string("127.0.0.1:") + std::to_string(Server->Port()) + "/";
  }
};

class FsdumpFtpUpload : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string kind = GetParam();
    if (kind == "pyftpdlib" && !FtpTestServer::RealAvailable()) KESTROVA_SKIP_MISSING() << "python3-pyftpdlib is not installed";
    if (kind == "vsftpd" && !FtpTestServer::VsftpdAvailable()) KESTROVA_SKIP_MISSING() << "vsftpd is not installed";
    // Both the process id and the server kind go into the name, so the two instantiations never
    // share a folder.
    base_ = fs::temp_directory_path() / ("kestrova-fsdump-upload-" + std::to_string(::getpid()) + "-" + kind);
    fs::remove_all(base_);
    fs::create_directories(base_ / "root");
    server_.Kind = kind;
    server_.Root = base_ / "root";
    // The server is held in a unique_ptr so that TearDown can stop it before its root is deleted.
    server_.Server = std::make_unique<FtpTestServer>(kind == "vsftpd" ? FtpTestServer::Vsftpd(server_.Root.string())
                                                                      : FtpTestServer::Real(server_.Root.string(), "kes", "pw"));
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_GT(server_.Server->Port(), 0);
  }
  void TearDown() override {
    server_.Server.reset();
    // base_ is still empty when SetUp skipped before setting it, so nothing is removed.
    if (!base_.empty()) fs::remove_all(base_);
  }
  // Every call sends "pw" as the password; the vsftpd URL has no user name.
  testsupport::CommandResult Fsdump(const std::string& arguments) {
    return testsupport::RunCommand("KESTROVA_FTP_PASSWORD=pw " + ShellQuote(testsupport::FsdumpPath()) + " " +
                                   arguments + " 2>/dev/null");
  }

  fs::path base_;
  UploadServer server_;
};

TEST_P(FsdumpFtpUpload, TreeArrivesAsSaveLaysItOutAndARepeatRenames) {
  const std::string image = testsupport::FixtureImage("fat/fat16.img");
  const fs::path saved = base_ / "saved";
  // A local --save of the same image is the reference layout that the upload must reproduce.
  ASSERT_EQ(testsupport::RunFsdump(ShellQuote(image) + " --save " + ShellQuote(saved.string())).Status, 0);
  const auto r = Fsdump(ShellQuote(image) + " --ftp-upload " + ShellQuote(server_.Url()));
  ASSERT_EQ(r.Status, 0);
  const Uploaded u = UploadedLine(r.Out);
  ASSERT_TRUE(u.found) << r.Out;
  EXPECT_GT(u.files, 50);
  EXPECT_EQ(u.failed, 0);
  const auto tree = TreeBelow(server_.Root);
  ASSERT_EQ(tree, TreeBelow(saved));
  // The single top-level folder on the server must have the same name as the one --save made; its
  // files are read through volume below.
  ASSERT_EQ(fs::directory_iterator(server_.Root)->path().filename(), fs::directory_iterator(saved)->path().filename());
  const fs::path volume = fs::directory_iterator(server_.Root)->path();
  long long bytes = 0;
  for (const std::string& f : tree)
    if (f.back() != '/') bytes += static_cast<long long>(fs::file_size(server_.Root / f));
  // The reported byte count must equal the sum of the file sizes actually on the server.
  EXPECT_EQ(u.bytes, bytes);

  // Every live file against the independent reader.
  if (testsupport::ToolsInstalled({"fls", "icat"})) {
    int compared = 0;
    for (const std::string& line : testsupport::SplitLines(testsupport::CommandOutput("fls -r -p " + ShellQuote(image)))) {
      // Only "r/r " lines are kept; a line with '*' anywhere, the deleted mark, is dropped.
      if (line.rfind("r/r ", 0) != 0 || line.find('*') != std::string::npos) continue;
      const size_t colon = line.find(":\t");
      // For example, "r/r 17:\tdir/a.txt" gives inode "17" and path "dir/a.txt".
      const std::string inode = line.substr(4, colon - 4), path = line.substr(colon + 2);
      if (!fs::exists(volume / path)) continue;  // the volume label entry
      SCOPED_TRACE(path);
      EXPECT_EQ(testsupport::ReadWholeFile(volume / path),
                testsupport::CommandOutput("icat " + ShellQuote(image) + " " + inode));
      ++compared;
    }
    // Requiring more than 40 matches guards against a loop that compared almost nothing.
    EXPECT_GT(compared, 40);
  }

  // The same run again: every file clashes and takes the next free name; nothing is overwritten.
  const auto again = Fsdump(ShellQuote(image) + " --ftp-upload " + ShellQuote(server_.Url()));
  ASSERT_EQ(again.Status, 0);
  // The repeat must report the same number of files as the first upload.
  EXPECT_EQ(UploadedLine(again.Out).files, u.files);
  for (const std::string& f : tree) {
    if (f.back() == '/') continue;
    SCOPED_TRACE(f);
    // The first copy must still hold the bytes of the local save, so nothing was overwritten.
    EXPECT_EQ(testsupport::ReadWholeFile(server_.Root / f), testsupport::ReadWholeFile(saved / f));
    const fs::path p = server_.Root / f;
    // For example, "dir/a.txt" becomes "dir/a (2).txt"; a name without an extension just gains "
    // (2)".
    const fs::path renamed = p.parent_path() / (p.stem().string() + " (2)" + p.extension().string());
    EXPECT_TRUE(fs::exists(renamed));
  }
}

TEST_P(FsdumpFtpUpload, ImageArrivesWholeAndAResumeContinuesACutCopy) {
  const std::string image = testsupport::FixtureImage("fat/fat16.img");
  const auto r = Fsdump(ShellQuote(image) + " --ftp-image " + ShellQuote(server_.Url()));
  ASSERT_EQ(r.Status, 0);
  const Uploaded u = UploadedLine(r.Out);
  EXPECT_EQ(u.files, 1);
  EXPECT_EQ(u.bytes, static_cast<long long>(fs::file_size(image)));
  // The image arrives as exactly one entry in the server root.
  ASSERT_EQ(std::distance(fs::directory_iterator(server_.Root), fs::directory_iterator()), 1);
  const fs::path copy = fs::directory_iterator(server_.Root)->path();
  EXPECT_EQ(copy.extension(), ".dsk");
  // cmp -s exits with 0 only when the two files are byte for byte equal.
  EXPECT_EQ(testsupport::RunCommand("cmp -s " + ShellQuote(image) + " " + ShellQuote(copy.string())).Status, 0);

  // Cut inside a sector: the continuation starts 488 bytes into sector 1.
  fs::resize_file(copy, 1000);
  const auto resumed = Fsdump(ShellQuote(image) + " --ftp-image " + ShellQuote(server_.Url()) + " --resume-all");
  ASSERT_EQ(resumed.Status, 0);
  EXPECT_EQ(UploadedLine(resumed.Out).files, 1);
  // There is still only one entry, so the resume continued the cut copy in place instead of
  // writing a renamed one.
  EXPECT_EQ(std::distance(fs::directory_iterator(server_.Root), fs::directory_iterator()), 1);
  EXPECT_EQ(testsupport::RunCommand("cmp -s " + ShellQuote(image) + " " + ShellQuote(copy.string())).Status, 0);
}

TEST_P(FsdumpFtpUpload, RefusedLoginAndBadUsageFail) {
  const std::string image = testsupport::FixtureImage("fat/fat16.img");
  // Only the pyftpdlib login has a user and password to refuse.
  if (server_.Kind == "pyftpdlib") {
    const auto r = testsupport::RunCommand("KESTROVA_FTP_PASSWORD=wrong " + ShellQuote(testsupport::FsdumpPath()) + " " +
                                           ShellQuote(image) + " --ftp-image " + ShellQuote(server_.Url()) + " 2>&1");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out.find("wrong"), std::string::npos);  // the password never shows
    // stderr is merged into Out here, so the check above also covers error messages, and the
    // summary line is printed even when the login fails.
    EXPECT_TRUE(UploadedLine(r.Out).found);
  }
  // Each of these fails on its arguments: --ftp-from without an upload target, a URL that is not
  // ftp, and a --ftp-from folder that does not exist.
  EXPECT_EQ(Fsdump(ShellQuote(image) + " --ftp-from /docs").Status, 1);
  EXPECT_EQ(Fsdump(ShellQuote(image) + " --ftp-upload nothttp://x").Status, 1);
  EXPECT_EQ(Fsdump(ShellQuote(image) + " --ftp-upload " + ShellQuote(server_.Url()) + " --ftp-from /no/such").Status, 1);
  // None of the failed runs left anything on the server.
  EXPECT_TRUE(fs::is_empty(server_.Root));
}

// Each instantiation is named after its server kind, "pyftpdlib" or "vsftpd".
INSTANTIATE_TEST_SUITE_P(Servers, FsdumpFtpUpload, ::testing::Values("pyftpdlib", "vsftpd"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
