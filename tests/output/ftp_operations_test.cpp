// The remote folder delete against pyftpdlib (a tree emptied bottom-up and removed, new folders and a rename
// to the same name) and against the scripted server (the commands a rename to the same name sends, an
// undeletable file stopping the walk, folders that never end or list themselves, names unsafe to send back).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "output/ftp_client.h"
#include "output/ftp_operations.h"
#include "tests/support/skips.h"
#include "tests/support/files.h"
#include "tests/support/ftp_server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FtpTestServer;

// Counts the commands that begin with verb; rfind at position 0 tests for a prefix only. The
// trailing blank in "CWD " keeps that verb from matching longer words that start with the same
// letters.
size_t Count(const std::vector<std::string>& commands, const std::string& verb) {
  return static_cast<size_t>(std::count_if(commands.begin(), commands.end(), [&](const std::string& c) {
    return c.rfind(verb, 0) == 0;
  }));
}

// The fixture runs a real pyftpdlib server over a fresh temporary folder and has a client already
// logged in to it.
class FtpOperationsReal : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without pyftpdlib the test is reported as skipped, not failed.
    if (!FtpTestServer::RealAvailable()) KESTROVA_SKIP_MISSING() << "python3-pyftpdlib is not installed";
    // The process id and the test name make the folder distinct per test and per run. remove_all
    // clears whatever an interrupted earlier run left behind.
    root_ = fs::temp_directory_path() / ("kestrova-ftpops-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    testsupport::WriteWholeFile(root_ / "keep.txt", "keep\n");
    // The tree holds three files and five folders, counting "tree" itself along with sub,
    // sub/deeper, empty and tree/tree. A delete therefore reports eight removals, and a download
    // transfers 70000 + 1 + 1 = 70002 bytes.
    testsupport::WriteWholeFile(root_ / "tree" / "a.txt", "a");
    testsupport::WriteWholeFile(root_ / "tree" / "sub" / "b.bin", std::string(70000, 'b'));
    testsupport::WriteWholeFile(root_ / "tree" / "sub" / "deeper" / "c.txt", "c");
    fs::create_directories(root_ / "tree" / "empty");
    // A folder that carries its parent's name must still be deleted and downloaded as a folder of
    // its own.
    fs::create_directories(root_ / "tree" / "tree");  // a namesake one level down
    server_ = std::make_unique<FtpTestServer>(FtpTestServer::Real(root_.string(), "kes", "s3cret"));
    ASSERT_GT(server_->Port(), 0);
    ftp_.Server = "127.0.0.1";
    ftp_.Port = server_->Port();
    ftp_.UserName = "kes";
    ftp_.Password = "s3cret";
    ftp_.TimeoutMs = 10000;
    ASSERT_TRUE(ftp_.Open()) << ftp_.LastError();
  }
  // The client is closed before its server goes away, and the folder is removed last. root_ stays
  // empty when SetUp skipped before setting it.
  void TearDown() override {
    ftp_.Close();
    server_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  fs::path root_;
  std::unique_ptr<FtpTestServer> server_;
  TFtpClient ftp_;
};

TEST_F(FtpOperationsReal, DeletesAFolderTreeChildrenFirst) {
  TFtpFolderWalk walk(ftp_);
  std::vector<std::pair<std::string, bool>> deleted;
  // Collects each removal in the order it is reported, with a flag for folders.
  walk.OnDeleted = [&](const std::string& path, bool folder) { deleted.emplace_back(path, folder); };
  ASSERT_TRUE(walk.DeleteFolder("tree")) << walk.Error();
  EXPECT_FALSE(fs::exists(root_ / "tree"));
  EXPECT_EQ(testsupport::ReadWholeFile(root_ / "keep.txt"), "keep\n");
  EXPECT_EQ(ftp_.CurrentDir(), "/");
  // Three files plus five folders, "tree" among them, make eight reports. The last report is
  // "tree" itself.
  ASSERT_EQ(deleted.size(), 8u);
  EXPECT_EQ(deleted.back(), std::make_pair(std::string("tree"), true));
  // Every folder is reported after everything inside it.
  for (size_t i = 0; i < deleted.size(); ++i) {
    for (size_t j = i + 1; j < deleted.size(); ++j)
      EXPECT_NE(deleted[j].first.rfind(deleted[i].first + "/", 0), 0u) << deleted[i].first;
  }
}

TEST_F(FtpOperationsReal, MissingFolderFailsWithoutTouchingAnything) {
  TFtpFolderWalk walk(ftp_);
  // A missing folder fails with an error that names it, and nothing on the server changes.
  EXPECT_FALSE(walk.DeleteFolder("absent"));
  EXPECT_NE(walk.Error().find("absent"), std::string::npos) << walk.Error();
  EXPECT_TRUE(fs::exists(root_ / "tree" / "sub" / "b.bin"));
  EXPECT_EQ(ftp_.CurrentDir(), "/");
}

TEST_F(FtpOperationsReal, StopRequestEndsTheWalkBeforeItsNextEntry) {
  TFtpFolderWalk walk(ftp_);
  int asked = 0;
  // Aborted answers false the first two times it is asked and true from the third time on, so the
  // walk stops early. Because "tree" still exists afterwards, the stop comes before the top folder
  // is removed.
  walk.Aborted = [&] { return ++asked > 2; };
  EXPECT_FALSE(walk.DeleteFolder("tree"));
  EXPECT_TRUE(fs::exists(root_ / "tree"));
  // Even a stopped walk leaves the client in the folder it started from.
  EXPECT_EQ(ftp_.CurrentDir(), "/");
}

TEST_F(FtpOperationsReal, NewFolderAndRenameToTheSameName) {
  ASSERT_TRUE(ftp_.MakeDir("made")) << ftp_.LastError();
  EXPECT_TRUE(fs::is_directory(root_ / "made"));
  // A rename onto the same name must succeed and keep the file's content.
  ASSERT_TRUE(ftp_.Rename("keep.txt", "keep.txt")) << ftp_.LastError();
  EXPECT_EQ(testsupport::ReadWholeFile(root_ / "keep.txt"), "keep\n");
  ASSERT_TRUE(ftp_.Rename("made", "renamed")) << ftp_.LastError();
  EXPECT_TRUE(fs::is_directory(root_ / "renamed"));
}

TEST_F(FtpOperationsReal, DownloadsAFolderTreeEqualToTheServers) {
  // The local copy sits beside the served folder, not inside it, so the server never lists it.
  const fs::path local = root_.string() + "-local";
  fs::remove_all(local);
  fs::create_directories(local);
  TFtpFolderWalk walk(ftp_);
  ASSERT_TRUE(walk.DownloadFolder("tree", local.string())) << walk.Error();
  EXPECT_EQ(walk.FilesDone, 3);
  EXPECT_EQ(walk.FilesFailed, 0);
  // The 70000 + 1 + 1 bytes come from b.bin, a.txt and c.txt.
  EXPECT_EQ(walk.BytesDone, 70002);
  for (const char* f : {"a.txt", "sub/b.bin", "sub/deeper/c.txt"})
    EXPECT_EQ(testsupport::ReadWholeFile(local / "tree" / f), testsupport::ReadWholeFile(root_ / "tree" / f)) << f;
  // Folders without any files are created locally too.
  EXPECT_TRUE(fs::is_directory(local / "tree" / "empty"));
  EXPECT_TRUE(fs::is_directory(local / "tree" / "tree"));
  EXPECT_EQ(ftp_.CurrentDir(), "/");
  // No temporary file is left behind.
  for (const auto& e : fs::recursive_directory_iterator(local))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  fs::remove_all(local);
}

// A second download into the same folder merges into it; each clash follows the remembered answer.
TEST_F(FtpOperationsReal, DownloadIntoAnExistingFolderFollowsTheRememberedAnswer) {
  // Start is the walk's remembered answer before the run. Answers feeds the question one reply per
  // call, and the question answers rrCancel once they run out.
  struct Case {
    const char* Name;
    TRenameResult Start;
    std::vector<TRenameResult> Answers;  // given by the question, one per time it is asked
    const char* ATxt;                    // the local a.txt afterwards
    bool Renamed;                        // a "a (2).txt" appeared
    int Asked;
  };
  // Three of the server's files already exist locally, so a run meets at most three clashes. A
  // plain rrSkip is asked again for each clash, while a "for all" answer is asked once and then
  // applied to the rest. A remembered rrReplaceAll settles every clash without asking.
  const Case cases[] = {
      {"skip then skip", TRenameResult::rrSkip, {TRenameResult::rrSkip, TRenameResult::rrSkip,
                                                 TRenameResult::rrSkip}, "old", false, 3},
      {"skip all", TRenameResult::rrSkip, {TRenameResult::rrSkipAll}, "old", false, 1},
      {"replace all", TRenameResult::rrSkip, {TRenameResult::rrReplaceAll}, "a", false, 1},
      {"rename all", TRenameResult::rrSkip, {TRenameResult::rrRenameAll}, "old", true, 1},
      {"replaced after a save dialog", TRenameResult::rrReplaceAll, {}, "a", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path local = root_.string() + "-local";
    fs::remove_all(local);
    testsupport::WriteWholeFile(local / "tree" / "a.txt", "old");
    testsupport::WriteWholeFile(local / "tree" / "sub" / "b.bin", "old");
    testsupport::WriteWholeFile(local / "tree" / "sub" / "deeper" / "c.txt", "old");
    // This local file has no counterpart on the server, and every case must leave it alone.
    testsupport::WriteWholeFile(local / "tree" / "mine.txt", "mine");
    TFtpFolderWalk walk(ftp_);
    walk.Answer = c.Start;
    int asked = 0;
    walk.AskExists = [&](const std::string&, const std::string&, const std::string& proposal, bool canReplace,
                         bool canResume, TRenameResult& answer, std::string&) {
      // Locally a clash can be replaced but never resumed. The proposed new name carries the "
      // (2)" suffix.
      EXPECT_TRUE(canReplace);
      EXPECT_FALSE(canResume);
      EXPECT_NE(proposal.find(" (2)"), std::string::npos) << proposal;
      // Past the end of the scripted answers the question cancels. A cancel would fail the
      // download and show up in the asked count.
      answer = static_cast<size_t>(asked) < c.Answers.size() ? c.Answers[asked] : TRenameResult::rrCancel;
      ++asked;
    };
    ASSERT_TRUE(walk.DownloadFolder("tree", local.string())) << walk.Error();
    EXPECT_EQ(asked, c.Asked);
    EXPECT_EQ(testsupport::ReadWholeFile(local / "tree" / "a.txt"), c.ATxt);
    // With "rename all", the downloaded a.txt is stored as "a (2).txt", and the old local a.txt
    // keeps "old".
    EXPECT_EQ(fs::exists(local / "tree" / "a (2).txt"), c.Renamed);
    if (c.Renamed) {
      EXPECT_EQ(testsupport::ReadWholeFile(local / "tree" / "a (2).txt"), "a");
    }
    EXPECT_EQ(testsupport::ReadWholeFile(local / "tree" / "mine.txt"), "mine");
    fs::remove_all(local);
  }
}

// Even when both names are equal, the client sends RNFR and RNTO instead of treating the rename as
// already done.
TEST(FtpOperationsFake, RenameToTheSameNameStillSendsBothCommands) {
  FtpTestServer server = FtpTestServer::Fake("plain");
  ASSERT_GT(server.Port(), 0);
  TFtpClient ftp;
  ftp.Server = "127.0.0.1";
  ftp.Port = server.Port();
  ASSERT_TRUE(ftp.Open()) << ftp.LastError();
  ASSERT_TRUE(ftp.Rename("same.txt", "same.txt")) << ftp.LastError();
  ftp.Close();
  const auto commands = server.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "RNFR same.txt"), commands.end());
  EXPECT_NE(std::find(commands.begin(), commands.end(), "RNTO same.txt"), commands.end());
}

// Walks over scripted folders: what must end the walk, and what the server must have received.
TEST(FtpOperationsFake, DeleteWalksEndOnOddServers) {
  struct Case {
    const char* Mode;
    bool Ok;
    const char* ErrorPart;
  };
  // These are modes of the scripted server. "tree" nests folders without end, "loop" lists a
  // folder the walk has already entered, "locked" holds a file that cannot be deleted, and
  // "hostiletree" lists names unsafe to send back. Only "hostiletree" completes, by leaving those
  // names out.
  const Case cases[] = {
      {"tree", false, "deeper than 64"},
      {"loop", false, "already entered"},
      {"locked", false, "locked.txt"},
      {"hostiletree", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    FtpTestServer server = FtpTestServer::Fake(c.Mode);
    ASSERT_GT(server.Port(), 0);
    TFtpClient ftp;
    ftp.Server = "127.0.0.1";
    ftp.Port = server.Port();
    ftp.TimeoutMs = 10000;
    ASSERT_TRUE(ftp.Open()) << ftp.LastError();
    TFtpFolderWalk walk(ftp);
    EXPECT_EQ(walk.DeleteFolder("folder"), c.Ok) << walk.Error();
    if (!c.Ok) {
      EXPECT_NE(walk.Error().find(c.ErrorPart), std::string::npos) << walk.Error();
    }
    // None of these failures may drop the control connection.
    EXPECT_TRUE(ftp.Active());
    ftp.Close();
    const auto commands = server.Commands();
    // Back where the walk began, whatever happened below.
    EXPECT_EQ(Count(commands, "CWD "), Count(commands, "CDUP"));
    // The depth limit bounds the descent, so a folder chain without end costs at most 64 CWD
    // commands.
    EXPECT_LE(Count(commands, "CWD "), 64u);
    for (const std::string& command : commands) {
      // No command may carry a line break or a BEL byte taken from a listed name. No command may
      // carry a parent reference, a name with a slash, or the injected DELE lines.
      EXPECT_EQ(command.find_first_of("\r\n\x07"), std::string::npos) << command;
      EXPECT_EQ(command.find("../"), std::string::npos) << command;
      EXPECT_EQ(command.find("a/b"), std::string::npos) << command;
      EXPECT_NE(command, "DELE y");
      EXPECT_NE(command, "DELE ..");
    }
    if (std::string(c.Mode) == "locked") {
      // From the last entry up: z.txt went, locked.txt failed, a.txt was never asked for.
      EXPECT_NE(std::find(commands.begin(), commands.end(), "DELE z.txt"), commands.end());
      EXPECT_EQ(std::find(commands.begin(), commands.end(), "DELE a.txt"), commands.end());
    }
    if (std::string(c.Mode) == "hostiletree") {
      // "x\r\nDELE y" arrives as two lines: a file named "x" and a line of no known style.
      std::vector<std::string> deletes;
      std::copy_if(commands.begin(), commands.end(), std::back_inserter(deletes),
                   [](const std::string& command) { return command.rfind("DELE ", 0) == 0; });
      // Exactly two deletes reach the server, ok.txt and x. The names with slashes, "..", and the
      // DELE y line never become commands.
      EXPECT_EQ(deletes, (std::vector<std::string>{"DELE ok.txt", "DELE x"}));
      EXPECT_NE(std::find(commands.begin(), commands.end(), "RMD folder"), commands.end());
    }
  }
}

// Downloads from scripted servers: unsafe names, folders that list themselves, a transfer failing half-way.
TEST(FtpOperationsFake, DownloadsStayInsideTheChosenFolder) {
  const fs::path base = fs::temp_directory_path() / ("kestrova-ftpdl-" + std::to_string(::getpid()));
  fs::remove_all(base);
  const fs::path local = base / "chosen";
  fs::create_directories(local);
  // The chosen folder already holds file.txt, which the "halfretr" transfer then tries to replace.
  testsupport::WriteWholeFile(local / "file.txt", "precious");
  for (const char* mode : {"hostiletree", "loop", "halfretr"}) {
    SCOPED_TRACE(mode);
    FtpTestServer server = FtpTestServer::Fake(mode);
    ASSERT_GT(server.Port(), 0);
    TFtpClient ftp;
    ftp.Server = "127.0.0.1";
    ftp.Port = server.Port();
    ftp.TimeoutMs = 10000;
    ASSERT_TRUE(ftp.Open()) << ftp.LastError();
    TFtpFolderWalk walk(ftp);
    // Every clash is replaced without asking, so the existing file is exposed to the failing
    // transfer.
    walk.Answer = TRenameResult::rrReplaceAll;
    if (std::string(mode) == "halfretr") {
      // The scripted server cuts this transfer short. The failure is counted, and the call returns
      // false.
      EXPECT_FALSE(walk.DownloadFile("file.txt", "file.txt", local.string()));
      EXPECT_EQ(walk.FilesFailed, 1);
    } else {
      // Only where the walk writes matters here, so its result is not checked.
      walk.DownloadFolder("folder", local.string());
    }
    EXPECT_TRUE(ftp.Active());
    ftp.Close();
    for (const std::string& command : server.Commands()) {
      EXPECT_EQ(command.find_first_of("\r\n\x07"), std::string::npos) << command;
      // Names are sent one folder level at a time, so no command may contain a slash.
      EXPECT_EQ(command.find('/'), std::string::npos) << command;
    }
  }
  // Nothing outside the chosen folder; the existing file survived the failed transfer byte for byte.
  std::vector<std::string> made;
  // Paths are taken relative to base, so anything written beside "chosen" shows up with a
  // different first component.
  for (const auto& e : fs::recursive_directory_iterator(base)) made.push_back(fs::relative(e.path(), base).string());
  std::sort(made.begin(), made.end());
  // Although the answer was replace-all, a transfer that fails half-way leaves the existing local
  // file as it was.
  EXPECT_EQ(testsupport::ReadWholeFile(local / "file.txt"), "precious");
  for (const std::string& m : made) {
    EXPECT_EQ(m.rfind("chosen", 0), 0u) << m;
    EXPECT_EQ(m.find(".part"), std::string::npos) << m;
  }
  // The hostile folder: only its usable names, "x" and "ok.txt", each with the server's bytes.
  EXPECT_EQ(testsupport::ReadWholeFile(local / "folder" / "ok.txt"), "data of ok.txt");
  EXPECT_EQ(testsupport::ReadWholeFile(local / "folder" / "x"), "data of x");
  fs::remove_all(base);
}

}  // namespace
