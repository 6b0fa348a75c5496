// The FTP client against pyftpdlib over a prepared folder (login, listings in passive and active mode, folder
// changes, transfers, a stop in the middle of a long listing) and against a scripted server that records what
// it receives (the proxy login, a server that stops answering, names unsafe to send back, an endless listing,
// over-long lines and numbers that overflow).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/core/hooks.h"
#include "output/ftp_client.h"
#include "tests/support/skips.h"
#include "tests/support/files.h"
#include "tests/support/ftp_server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FtpTestServer;

// A prepared tree served by pyftpdlib, removed afterwards.
class FtpReal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FtpTestServer::RealAvailable()) KESTROVA_SKIP_MISSING() << "python3-pyftpdlib is not installed";
    // The folder name holds the process id and the test name, so concurrent runs and separate
    // tests never share a tree; root_ stays empty when the skip above returns first, which
    // TearDown checks.
    root_ = fs::temp_directory_path() / ("kestrova-ftp-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run with the same process id and test name left behind, so the
    // listing counts below start from a known tree.
    fs::remove_all(root_);
    testsupport::WriteWholeFile(root_ / "hello.txt", "hello\n");
    testsupport::WriteWholeFile(root_ / "docs" / "big.bin", std::string(300000, 'b'));
    // The empty file also brings the docs/inner folder into being, which the folder tests enter.
    testsupport::WriteWholeFile(root_ / "docs" / "inner" / "empty.dat", "");
    testsupport::WriteWholeFile(root_ / "\xC3\xA9t\xC3\xA9 photos" / "p.jpg", std::string(1536, 'p'));
    // Created directly because no file goes into it; the listing tests expect a listing of it to
    // succeed with no entries.
    fs::create_directories(root_ / "nothing here");
    // The user name and password must match those Configure sets, or every login in this fixture
    // fails.
    server_ = std::make_unique<FtpTestServer>(FtpTestServer::Real(root_.string(), "kes", "s3cret"));
    ASSERT_GT(server_->Port(), 0);
  }
  // The hook is cleared first so no lambda that captured a finished test's locals is called again;
  // the server then stops before its folder is removed.
  void TearDown() override {
    PumpEventsHook = nullptr;
    server_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  // The password can be overridden so one test can check a rejected login with otherwise identical
  // settings.
  void Configure(TFtpClient& ftp, const std::string& password = "s3cret") {
    ftp.Server = "127.0.0.1";
    ftp.Port = server_->Port();
    ftp.UserName = "kes";
    ftp.Password = password;
    ftp.TimeoutMs = 10000;
  }

  // name -> (folder, size) of one listing.
  std::map<std::string, std::pair<bool, int64_t>> List(TFtpClient& ftp) {
    // A later entry with the same name replaces an earlier one, so the map size counts distinct
    // names.
    std::map<std::string, std::pair<bool, int64_t>> out;
    ftp.OnDirectoryListing = [&](const TFtpFileInfo& i) { out[i.FileName] = {i.IsDirectory, i.Size}; };
    // EXPECT rather than ASSERT, so a failed listing still returns the entries gathered so far to
    // the caller's checks.
    EXPECT_TRUE(ftp.DirectoryListing()) << ftp.LastError();
    return out;
  }

  fs::path root_;
  std::unique_ptr<FtpTestServer> server_;
};

TEST_F(FtpReal, ListsTheTreeInPassiveAndActiveMode) {
  // Each mode gets a fresh client, so no state from the passive run carries over into the active
  // one.
  for (bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    TFtpClient ftp;
    Configure(ftp);
    ftp.PassiveMode = passive;
    int opened = 0;
    ftp.OnOpen = [&] { ++opened; };
    ASSERT_TRUE(ftp.Open()) << ftp.LastError();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(ftp.Active());
    auto top = List(ftp);
    // The four are hello.txt, docs, the folder with non-ASCII bytes in its name, and nothing here.
    ASSERT_EQ(top.size(), 4u);
    // Six bytes, the length of "hello\n".
    EXPECT_EQ(top["hello.txt"], std::make_pair(false, int64_t{6}));
    EXPECT_TRUE(top["docs"].first);
    EXPECT_TRUE(top["nothing here"].first);
    EXPECT_TRUE(top["\xC3\xA9t\xC3\xA9 photos"].first);
    ASSERT_TRUE(ftp.ChangeCurrentDir("docs"));
    auto docs = List(ftp);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs["big.bin"], std::make_pair(false, int64_t{300000}));
    EXPECT_TRUE(docs["inner"].first);
    std::vector<std::string> names;
    // GetList returns the bare names of the same folder, so its count matches the two entries of
    // the detailed listing.
    ASSERT_TRUE(ftp.GetList(names));
    EXPECT_EQ(names.size(), 2u);
    // A relative name is taken inside the current folder /docs, where no such folder exists.
    EXPECT_FALSE(ftp.ChangeCurrentDir("\xC3\xA9t\xC3\xA9 photos"));  // not inside docs
    // The leading slash makes the name absolute, so it is found from the root whatever the current
    // folder is.
    ASSERT_TRUE(ftp.ChangeCurrentDir("/\xC3\xA9t\xC3\xA9 photos"));
    auto photos = List(ftp);
    EXPECT_EQ(photos["p.jpg"], std::make_pair(false, int64_t{1536}));
    ASSERT_TRUE(ftp.ChangeCurrentDir("/nothing here"));
    EXPECT_TRUE(List(ftp).empty());
    int closed = 0;
    ftp.OnClose = [&] { ++closed; };
    ftp.Close();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(ftp.Active());
    // Closing an already closed client must not fire OnClose a second time.
    ftp.Close();
    EXPECT_EQ(closed, 1);  // nothing more to close
  }
}

TEST_F(FtpReal, FolderChangesAndTheCurrentFolder) {
  TFtpClient ftp;
  Configure(ftp);
  ASSERT_TRUE(ftp.Open());
  EXPECT_EQ(ftp.CurrentDir(), "/");
  ASSERT_TRUE(ftp.ChangeCurrentDir("docs"));
  ASSERT_TRUE(ftp.ChangeCurrentDir("inner"));
  // Each relative change appends to the path, giving /docs/inner after two steps.
  EXPECT_EQ(ftp.CurrentDir(), "/docs/inner");
  ASSERT_TRUE(ftp.ChangeToParentDir());
  EXPECT_EQ(ftp.CurrentDir(), "/docs");
  // ".." goes up exactly as ChangeToParentDir did.
  ASSERT_TRUE(ftp.ChangeCurrentDir(".."));
  EXPECT_EQ(ftp.CurrentDir(), "/");
  // A refused change leaves both the connection and the current folder as they were.
  EXPECT_FALSE(ftp.ChangeCurrentDir("missing"));
  EXPECT_TRUE(ftp.Active());  // a refusal keeps the connection
  EXPECT_EQ(ftp.CurrentDir(), "/");
  // A name holding CR/LF never reaches the server.
  EXPECT_FALSE(ftp.ChangeCurrentDir("docs\r\nDELE hello.txt"));
  // The file still existing proves no DELE command reached the server.
  EXPECT_TRUE(fs::exists(root_ / "hello.txt"));
  EXPECT_EQ(ftp.CurrentDir(), "/");
}

TEST_F(FtpReal, TransfersAndFileOperations) {
  TFtpClient ftp;
  Configure(ftp);
  ASSERT_TRUE(ftp.Open());
  int64_t size = 0;
  ASSERT_TRUE(ftp.GetFileSize("docs/big.bin", size));
  EXPECT_EQ(size, 300000);
  EXPECT_FALSE(ftp.GetFileSize("nope.bin", size));
  std::string got;
  // Appends each received chunk to got and returns true.
  auto sink = [&](const uint8_t* d, size_t n) {
    got.append(reinterpret_cast<const char*>(d), n);
    return true;
  };
  ASSERT_TRUE(ftp.GetFile("hello.txt", sink));
  EXPECT_EQ(got, "hello\n");
  got.clear();
  // A part from a restart position; the connection goes on afterwards.
  ASSERT_TRUE(ftp.GetFile("docs/big.bin", sink, 1000, 5000)) << ftp.LastError();
  EXPECT_EQ(got, std::string(5000, 'b'));
  EXPECT_EQ(ftp.CurrentDir(), "/");

  std::string body;
  // A repeating a..z pattern, so data taken from a wrong offset shows up as the wrong letters.
  for (int i = 0; i < 20000; ++i) body += static_cast<char>('a' + i % 26);
  // Copies n bytes starting at pos; every caller has to keep pos + n within the 20000 bytes of
  // body.
  auto source = [&](int64_t pos, int64_t n, std::vector<uint8_t>& out) {
    out.assign(body.begin() + pos, body.begin() + pos + n);
  };
  ASSERT_TRUE(ftp.PutFile(source, "up.txt", 0, 12000)) << ftp.LastError();
  EXPECT_EQ(testsupport::ReadWholeFile(root_ / "up.txt"), body.substr(0, 12000));
  // The file ends up equal to the whole 20000-byte body rather than 32000 bytes, so only bytes
  // 12000 to 19999 were appended, starting from the 12000 bytes already on the server.
  ASSERT_TRUE(ftp.AppendFile(20000, source, "up.txt")) << ftp.LastError();
  EXPECT_EQ(testsupport::ReadWholeFile(root_ / "up.txt"), body);
  // A source that runs dry ends the transfer as a failure, and the connection stays usable.
  auto dry = [&](int64_t pos, int64_t n, std::vector<uint8_t>& out) {
    // Past 8192 the source leaves out untouched, which is how it runs dry.
    if (pos < 8192) out.assign(static_cast<size_t>(n), 'x');
  };
  EXPECT_FALSE(ftp.PutFile(dry, "dry.txt", 0, 50000));
  EXPECT_TRUE(ftp.Active());
  EXPECT_EQ(ftp.CurrentDir(), "/");

  ASSERT_TRUE(ftp.MakeDir("made"));
  EXPECT_TRUE(fs::is_directory(root_ / "made"));
  ASSERT_TRUE(ftp.Rename("up.txt", "made/moved.txt"));
  EXPECT_TRUE(fs::exists(root_ / "made" / "moved.txt"));
  ASSERT_TRUE(ftp.Delete("made/moved.txt"));
  ASSERT_TRUE(ftp.RemoveDir("made"));
  EXPECT_FALSE(fs::exists(root_ / "made"));
  // Removing a folder that is already gone fails.
  EXPECT_FALSE(ftp.RemoveDir("made"));
}

// A rejected login must leave the client closed with OnOpen never fired, and a later command must
// fail instead of running.
TEST_F(FtpReal, WrongPasswordFails) {
  TFtpClient ftp;
  Configure(ftp, "wrong");
  int opened = 0;
  ftp.OnOpen = [&] { ++opened; };
  EXPECT_FALSE(ftp.Open());
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(ftp.Active());
  EXPECT_EQ(ftp.LastError().find("wrong"), std::string::npos);  // the password never shows in a message
  EXPECT_FALSE(ftp.DirectoryListing());
}

TEST_F(FtpReal, CloseDuringALongListingEndsCleanly) {
  // 6000 entries make the listing long enough to be stopped while it is still arriving.
  for (int i = 0; i < 6000; ++i)
    testsupport::WriteWholeFile(root_ / "many" / ("file-with-a-long-name-" + std::to_string(i) + ".txt"), "");
  TFtpClient ftp;
  Configure(ftp);
  ASSERT_TRUE(ftp.Open());
  ASSERT_TRUE(ftp.ChangeCurrentDir("many"));
  int entries = 0, closed = 0;
  ftp.OnClose = [&] { ++closed; };
  // The window's Disconnect: stop, let messages run, close; pressed once the listing has begun.
  ftp.OnDirectoryListing = [&](const TFtpFileInfo&) { ++entries; };
  // The hook runs while the client waits; once the first entry is in, it stops and closes, and the
  // Active check makes that happen only once.
  PumpEventsHook = [&] {
    if (entries > 0 && ftp.Active()) {
      ftp.Abort();
      ftp.Close();
    }
  };
  EXPECT_FALSE(ftp.DirectoryListing());
  PumpEventsHook = nullptr;
  EXPECT_GT(entries, 0);
  // Fewer than 6000 entries shows the listing was cut short rather than completed.
  EXPECT_LT(entries, 6000);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(ftp.Active());
  // The same client connects again.
  ASSERT_TRUE(ftp.Open());
  entries = 0;
  ASSERT_TRUE(ftp.DirectoryListing());
  // After reconnecting, the client is back at the root, whose five entries are hello.txt, docs,
  // the non-ASCII folder, nothing here and many.
  EXPECT_EQ(entries, 5);
}

// With a transparent proxy, the proxy's own login is sent first and the far server's login follows
// on the same connection.
TEST(FtpFake, ProxyLoginSequence) {
  FtpTestServer server = FtpTestServer::Fake("proxy");
  ASSERT_GT(server.Port(), 0);
  TFtpClient ftp;
  ftp.Server = "ftp.far.away";  // reached through the proxy only: never resolved here
  ftp.Port = 21;
  ftp.UserName = "user@ftp.far.away";
  ftp.Password = "serverpw";
  ftp.ProxyType = TFtpProxyType::ptTransparent;
  ftp.ProxyServer = "127.0.0.1";
  ftp.ProxyPort = server.Port();
  ftp.ProxyUserName = "proxyuser";
  ftp.ProxyPassword = "proxypw";
  ASSERT_TRUE(ftp.Open()) << ftp.LastError();
  ftp.Close();
  const std::vector<std::string> cmds = server.Commands();
  // At least four, since more commands may follow the logins.
  ASSERT_GE(cmds.size(), 4u);
  EXPECT_EQ(cmds[0], "USER proxyuser");
  EXPECT_EQ(cmds[1], "PASS proxypw");
  EXPECT_EQ(cmds[2], "USER user@ftp.far.away");
  EXPECT_EQ(cmds[3], "PASS serverpw");
  // Without a proxy user only the server's login is sent.
  FtpTestServer second = FtpTestServer::Fake("proxy");
  ftp.ProxyPort = second.Port();
  ftp.ProxyUserName.clear();
  ASSERT_TRUE(ftp.Open());
  ftp.Close();
  const std::vector<std::string> again = second.Commands();
  ASSERT_GE(again.size(), 2u);
  EXPECT_EQ(again[0], "USER user@ftp.far.away");
  EXPECT_EQ(again[1], "PASS serverpw");
}

// The silent server never answers the command sent after login, so each wait ends at the 700 ms
// timeout.
TEST(FtpFake, SilentServerTimesOutWhileEventsRun) {
  FtpTestServer server = FtpTestServer::Fake("silent");
  TFtpClient ftp;
  ftp.Server = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.TimeoutMs = 700;
  int closed = 0;
  ftp.OnClose = [&] { ++closed; };
  int pumps = 0;
  PumpEventsHook = [&] { ++pumps; };
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(ftp.Open());
  EXPECT_TRUE(ftp.CurrentDir().empty());
  // A late answer could be taken for the next command's: the connection is closed.
  EXPECT_FALSE(ftp.Active());
  EXPECT_EQ(closed, 1);
  ASSERT_TRUE(ftp.Open());
  EXPECT_FALSE(ftp.DirectoryListing());
  EXPECT_NE(ftp.LastError().find("in time"), std::string::npos) << ftp.LastError();
  const auto took = std::chrono::steady_clock::now() - start;
  PumpEventsHook = nullptr;
  // At least two 700 ms timeouts ran: one while reading the current folder and one while waiting
  // for the listing.
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::milliseconds(6000));
  EXPECT_GT(pumps, 30);  // the window went on painting while it waited
}

// No timeout is set here; the hook stops and closes on its fifth call, so the wait ends long
// before any timeout could.
TEST(FtpFake, StopEndsAWaitAtOnce) {
  FtpTestServer server = FtpTestServer::Fake("silent");
  TFtpClient ftp;
  ftp.Server = "127.0.0.1";
  ftp.Port = server.Port();
  ASSERT_TRUE(ftp.Open());
  int pumps = 0;
  PumpEventsHook = [&] {
    if (++pumps == 5) {
      ftp.Abort();
      ftp.Close();
    }
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ftp.DirectoryListing());
  PumpEventsHook = nullptr;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(ftp.Active());
}

TEST(FtpFake, UnsafeNamesAreNeitherListedNorSent) {
  FtpTestServer server = FtpTestServer::Fake("hostile");
  TFtpClient ftp;
  ftp.Server = "127.0.0.1";
  ftp.Port = server.Port();
  ASSERT_TRUE(ftp.Open());
  std::vector<std::string> listed;
  ftp.OnDirectoryListing = [&](const TFtpFileInfo& i) { listed.push_back(i.FileName); };
  ASSERT_TRUE(ftp.DirectoryListing()) << ftp.LastError();
  std::vector<std::string> names;
  ASSERT_TRUE(ftp.GetList(names));
  // The line "x\r\nDELE y" arrives as the lines "...x" and "DELE y": neither part may pass as an entry
  // that holds more than its own text.
  for (const auto& list : {listed, names}) {
    for (const std::string& n : list) {
      EXPECT_NE(n, "../x");
      EXPECT_NE(n, "a/b");
      EXPECT_EQ(n.find_first_of("\r\n\x07/"), std::string::npos) << n;
      EXPECT_NE(n, ".");
      EXPECT_NE(n, "..");
    }
    // A harmless entry from the same reply still comes through.
    EXPECT_NE(std::find(list.begin(), list.end(), "ok.txt"), list.end());
  }
  // Sending them back is refused before anything goes out.
  for (const char* bad : {"x\r\nDELE y", "bell\x07name", "a\nb"}) {
    EXPECT_FALSE(ftp.ChangeCurrentDir(bad));
    EXPECT_FALSE(ftp.Delete(bad));
    EXPECT_FALSE(ftp.Rename(bad, "fine"));
    EXPECT_FALSE(ftp.Rename("fine", bad));
    // A null sink is enough, because the name is refused before any transfer begins.
    EXPECT_FALSE(ftp.GetFile(bad, nullptr));
  }
  // Refusing these names does not drop the connection.
  EXPECT_TRUE(ftp.Active());
  ftp.Close();
  // The server's record confirms none of the refused names or commands went out.
  for (const std::string& c : server.Commands()) {
    EXPECT_EQ(c.find("DELE"), std::string::npos) << c;
    EXPECT_EQ(c.find("RNFR"), std::string::npos) << c;
    EXPECT_EQ(c.find_first_of("\r\n\x07"), std::string::npos) << c;
  }
}

TEST(FtpFake, HostileRepliesFail) {
  struct Case {
    const char* Mode;
    bool OpenWorks;
  };
  // Only longline makes Open itself fail; the other modes get past login and fail later.
  for (const Case c : {Case{"endless", true}, Case{"overflow", true}, Case{"longline", false}, Case{"bigreply", true}}) {
    SCOPED_TRACE(c.Mode);
    FtpTestServer server = FtpTestServer::Fake(c.Mode);
    TFtpClient ftp;
    ftp.Server = "127.0.0.1";
    ftp.Port = server.Port();
    ftp.TimeoutMs = 3000;
    ASSERT_EQ(ftp.Open(), c.OpenWorks) << ftp.LastError();
    if (!c.OpenWorks) {
      // A reply line over 8 KiB ends the login, and the message names that limit.
      EXPECT_NE(ftp.LastError().find("8 KiB"), std::string::npos) << ftp.LastError();
      continue;
    }
    int64_t entries = 0;
    ftp.OnDirectoryListing = [&](const TFtpFileInfo&) { ++entries; };
    if (std::string(c.Mode) == "bigreply") {
      EXPECT_TRUE(ftp.CurrentDir().empty());  // a reply line over 8 KiB
      // The rest of this case uses a new server and a new connection.
      FtpTestServer again = FtpTestServer::Fake(c.Mode);
      ftp.Port = again.Port();
      ASSERT_TRUE(ftp.Open());
      int64_t size = 0;
      EXPECT_FALSE(ftp.GetFileSize("x", size));  // 213 with a size over 64 bits
      EXPECT_FALSE(ftp.DirectoryListing());       // a passive port over 64 bits
      continue;
    }
    // Each of the remaining modes makes the listing fail.
    EXPECT_FALSE(ftp.DirectoryListing());
    if (std::string(c.Mode) == "endless") {
      // The endless listing is stopped at the 64 MiB limit after many entries have already been
      // delivered.
      EXPECT_NE(ftp.LastError().find("64 MiB"), std::string::npos) << ftp.LastError();
      EXPECT_GT(entries, 5000);
    } else {
      // With overflow, the listing fails before any entry is delivered.
      EXPECT_EQ(entries, 0);
    }
  }
}

}  // namespace
