// The FTP upload's file runs against pyftpdlib, with the found files served from memory through the
// recovery link: folders made before their contents wherever the target lies, the clash table (each answer,
// the "for all" answers, typed names, resume offered only for a true beginning of the file), two items with
// one remote name, a stop in the middle of a transfer, data that ends early, names unsafe to send, refused
// logins and folders, and the log lines and progress a run reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "foundation/language.h"
#include "output/ftp_upload.h"
#include "output/recovery_master_link.h"
#include "tests/support/skips.h"
#include "tests/support/files.h"
#include "tests/support/ftp_server.h"
#include "tests/support/language.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FtpTestServer;
using testsupport::ReadWholeFile;
using testsupport::WriteWholeFile;
using R = TRenameResult;

// The entry of the FTP client's texts that a log line was made from; -1 for none.
int EntryOf(const std::string& text) {
  // Each of the 61 texts is tried in turn. A text without "%s" must equal the log line exactly. A
  // text with "%s" must match the line in the part before it and in the part after it, with
  // anything in between. For "Put %s done", s is 4 and the tail is the 5 characters " done", so
  // "Put a.txt done" matches, "Put  done" matches, and "Put x" does not. Only the first "%s" is
  // treated as a gap.
  for (int i = 0; i < 61; ++i) {
    const std::string t = LanguageText("MasterFTPClient", i);
    const size_t s = t.find("%s");
    if (s == std::string::npos ? text == t
                               : text.size() >= t.size() - 2 && text.compare(0, s, t, 0, s) == 0 &&
                                     text.compare(text.size() - (t.size() - s - 2), std::string::npos, t, s + 2) == 0)
      return i;
  }
  return -1;
}

// Builds data that does not repeat block by block. The term i*131 repeats every 256 bytes, but
// i/509 adds one every 509 bytes, so consecutive 512-byte blocks never equal each other. With seed
// 1 the bytes start 7, 138, 13.
std::string Pattern(size_t size, int seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 7 + i / 509) & 0xFF);
  return s;
}

// Records one call of the file-exists question: the clashing name, the proposed new name, and
// whether resuming was offered.
struct Question {
  std::string Existing, Proposed;
  bool CanResume = false;
};

class FtpUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FtpTestServer::RealAvailable()) KESTROVA_SKIP_MISSING() << "python3-pyftpdlib is not installed";
    // Log lines are matched against the English texts, so those texts must be loaded before any
    // run.
    ASSERT_TRUE(testsupport::LoadEnglishTexts());
    root_ = fs::temp_directory_path() / ("kestrova-upload-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "srv");
    server_ = std::make_unique<FtpTestServer>(FtpTestServer::Real((root_ / "srv").string(), "kes", "pw"));
    ASSERT_GT(server_->Port(), 0);
    // The link is global. Its callbacks are swapped here for ones that serve files_, and the
    // original is restored in TearDown.
    saved_ = RecoveryMasterLink;
    // The reported size is the one AddFile was given, which may differ from the bytes actually
    // held. Unknown numbers report 0.
    RecoveryMasterLink.OnGetFileSize = [this](int n) { return files_.count(n) ? static_cast<int64_t>(sizes_[n]) : 0; };
    // Serves up to size bytes from start, cut off at the end of the data. For example, with 4000
    // bytes held, a request for 2000 bytes from 3000 gets 1000. An unknown number, a negative
    // start, or a start at or past the end gets nothing.
    RecoveryMasterLink.OnGetFileData = [this](int n, int64_t start, int64_t size) {
      TByteDynArray out;
      if (!files_.count(n) || start < 0) return out;
      const std::string& data = files_[n];
      if (static_cast<size_t>(start) >= data.size()) return out;
      const size_t take = std::min(static_cast<size_t>(size), data.size() - static_cast<size_t>(start));
      out.assign(data.begin() + start, data.begin() + start + static_cast<std::ptrdiff_t>(take));
      return out;
    };
    // Records every question and answers from answers_ in order. Once the answers run out, answer
    // and typed stay as the caller set them.
    SetFileExistsQuestion([this](const std::string& name, const std::string&, const std::string& newName, bool,
                                 bool canResume, TRenameResult& answer, std::string& typed) {
      questions_.push_back({name, newName, canResume});
      if (answers_.empty()) return;
      answer = answers_.front().first;
      typed = answers_.front().second;
      answers_.erase(answers_.begin());
    });
  }
  void TearDown() override {
    SetFileExistsQuestion(nullptr);
    // server_ is created just before saved_ is taken, so a test skipped before that point leaves
    // the link untouched.
    if (server_) RecoveryMasterLink = saved_;
    // A hook set by a test is cleared here so it cannot reach into the next test.
    PumpEventsHook = nullptr;
    server_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  fs::path Srv() const { return root_ / "srv"; }

  // A found file served by the link; `size` is what the file list says it holds.
  int AddFile(const std::string& data, int64_t size = -1) {
    // Numbers start at 100 and grow with each file added during the test, so they never repeat
    // within one test.
    const int n = 100 + static_cast<int>(files_.size());
    files_[n] = data;
    // A negative size means the real length. A larger size makes the file list promise more than
    // the link can deliver.
    sizes_[n] = size < 0 ? data.size() : static_cast<size_t>(size);
    return n;
  }
  // Parent is the tree index of the containing folder, or -1 for the top of the target.
  TUploadNode File(const std::string& name, int number, int parent = -1) {
    TUploadNode n;
    n.Data.Name = name;
    n.Data.FileNumber = number;
    n.Parent = parent;
    return n;
  }
  TUploadNode Folder(const std::string& name, int parent = -1) {
    TUploadNode n;
    n.Data.IsFolder = true;
    n.Data.Name = name;
    n.Parent = parent;
    return n;
  }

  void Configure(TFtpUpload& up, const std::string& password = "pw") {
    // The blanks around the host and before the colon must be tolerated by the connection
    // settings.
    up.SetServerName(" 127.0.0.1 :" + std::to_string(server_->Port()));
    up.SetUserName("kes");
    up.SetPassword(password);
    up.Client().TimeoutMs = 10000;
  }

  // Runs a whole upload and collects what the tests compare: the return value, the highest
  // progress reported and the text entries of the log. The question hook separately collects the
  // clashes asked about.
  bool Run(const TUploadTree& tree, const std::string& remoteDir = "/", TFtpUpload* given = nullptr) {
    TFtpUpload own;
    TFtpUpload& up = given != nullptr ? *given : own;
    Configure(up);
    up.RemoteDir = remoteDir;
    up.PrepareInfo();
    // The total is the sum of the sizes the link reports for checked files only, and the progress
    // is measured against it.
    int64_t total = 0;
    for (const TUploadNode& n : tree)
      if (n.Checked && !n.Data.IsFolder) total += RecoveryMasterLink.GetFileSize(n.Data.FileNumber);
    maxProgress_ = 0;
    up.OnProgress = [this](int p) { maxProgress_ = std::max(maxProgress_, p); };
    const bool ok = up.UploadFiles(tree, total);
    entries_.clear();
    // Each log line is reduced to the index of the text it was made from, so runs are compared by
    // their sequence of entries.
    for (const TFtpLogLine& l : up.Log()) entries_.push_back(EntryOf(l.Text));
    EXPECT_FALSE(up.IsWorking());
    return ok;
  }

  fs::path root_;
  std::unique_ptr<FtpTestServer> server_;
  TRecoveryMasterLink saved_;
  std::map<int, std::string> files_;
  std::map<int, size_t> sizes_;
  std::vector<std::pair<TRenameResult, std::string>> answers_;
  std::vector<Question> questions_;
  std::vector<int> entries_;
  int maxProgress_ = 0;
};

TEST_F(FtpUpload, FoldersAreMadeBeforeTheirContentsWhereverTheTargetLies) {
  // Each target is tried against a fresh copy of the server tree. The targets are the root in two
  // spellings, a folder with and without a trailing slash, and a nested folder.
  for (const std::string target : {"/", "", "/pub", "/pub/", "/pub/in"}) {
    SCOPED_TRACE(target);
    fs::remove_all(Srv());
    fs::create_directories(Srv() / "pub" / "in");
    const std::string a = Pattern(3000, 1), big = Pattern(70000, 2), top = Pattern(10, 3);
    TUploadTree tree;
    // A sits at index 0 and holds a.txt and B (index 2). B holds big.bin, and three items follow
    // at the top level. The blanks around "  A  " and " a.txt " are dropped on the server.
    tree.push_back(Folder("  A  "));
    tree.push_back(File(" a.txt ", AddFile(a), 0));
    tree.push_back(Folder("B", 0));
    tree.push_back(File("big.bin", AddFile(big), 2));
    tree.push_back(File("zero.dat", AddFile(""), -1));  // back at the top after a folder
    tree.push_back(File("top.txt", AddFile(top), -1));
    // An unchecked item is neither sent nor counted in the total.
    TUploadNode skipped = File("unchosen.txt", AddFile("x"));
    skipped.Checked = false;
    tree.push_back(skipped);
    ASSERT_TRUE(Run(tree, target));
    // Computes the server path of the target: the leading slash is dropped and the rest is
    // normalised. Both "/" and "" mean the served root.
    const fs::path base = target.size() > 1 ? Srv() / fs::path(target.substr(1)).lexically_normal() : Srv();
    EXPECT_EQ(ReadWholeFile(base / "A" / "a.txt"), a);
    EXPECT_EQ(ReadWholeFile(base / "A" / "B" / "big.bin"), big);
    EXPECT_TRUE(fs::exists(base / "zero.dat"));
    EXPECT_EQ(fs::file_size(base / "zero.dat"), 0u);
    EXPECT_EQ(ReadWholeFile(base / "top.txt"), top);
    EXPECT_FALSE(fs::exists(base / "unchosen.txt"));
    EXPECT_EQ(maxProgress_, 100);
    // The two folders give one 23 each, the four checked files give a 52 and a 53 each, and the
    // run ends with 55. Without a clash, no question is asked.
    EXPECT_EQ(entries_, (std::vector<int>{23, 52, 53, 23, 52, 53, 52, 53, 52, 53, 55}));
    EXPECT_TRUE(questions_.empty());
  }
}

// Describes one clash scenario. It holds the remote files placed before the run, the top-level
// items to upload, the scripted answers and the expected result. It also holds the remote files
// checked afterwards, the expected log entries, and, per question, whether resume was offered.
struct ClashCase {
  const char* Label;
  std::map<std::string, std::string> Remote;                    // before the run
  std::vector<std::pair<std::string, std::string>> Items;       // name, data
  std::vector<std::pair<TRenameResult, std::string>> Answers;   // in question order
  bool Result;
  std::map<std::string, std::string> After;                     // remote files checked after the run
  std::vector<int> Entries;
  std::vector<bool> Offered;                                    // resume offered, per question
};

TEST_F(FtpUpload, ClashesAreSettledByTheAnswers) {
  const std::string local = Pattern(5000, 9);
  // bentLast is the first 1536 bytes, three 512-byte blocks, with byte 1200 flipped, so only the
  // third and last whole block differs from the local data. bentFirst differs in byte 3, inside
  // the first block.
  std::string bentLast = local.substr(0, 1536);
  bentLast[1200] = static_cast<char>(bentLast[1200] ^ 0x55);
  std::string bentFirst = local.substr(0, 1536);
  bentFirst[3] = static_cast<char>(bentFirst[3] ^ 0x55);
  // Resume is offered for a true prefix of 1536 or 1000 bytes. It is not offered for a 511-byte
  // prefix, an equal-length copy or the two bent copies. Under "resume all", a.bin's 2048-byte
  // prefix is continued, while b.bin is skipped with no question and no line of its own. Names
  // that differ only in case still clash, and "rename all" moves past the existing "report
  // (2).txt" to "(3)".
  const std::vector<ClashCase> cases = {
      {"replace", {{"report.txt", "old"}}, {{"report.txt", "new"}}, {{R::rrReplace, ""}}, true,
       {{"report.txt", "new"}}, {52, 46, 53, 55}, {false}},
      {"skip", {{"report.txt", "old"}}, {{"report.txt", "new"}}, {{R::rrSkip, ""}}, true,
       {{"report.txt", "old"}}, {52, 49, 55}, {false}},
      {"names differing in case clash", {{"REPORT.TXT", "old"}}, {{"report.txt", "new"}}, {{R::rrSkip, ""}}, true,
       {{"REPORT.TXT", "old"}}, {52, 49, 55}, {false}},
      {"skip all", {{"a.txt", "A"}, {"b.txt", "B"}}, {{"a.txt", "1"}, {"b.txt", "2"}, {"c.txt", "3"}},
       {{R::rrSkipAll, ""}}, true, {{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "3"}},
       {52, 49, 52, 49, 52, 53, 55}, {false}},
      {"replace all", {{"a.txt", "A"}, {"b.txt", "B"}}, {{"a.txt", "1"}, {"b.txt", "2"}}, {{R::rrReplaceAll, ""}}, true,
       {{"a.txt", "1"}, {"b.txt", "2"}}, {52, 46, 53, 52, 46, 53, 55}, {false}},
      {"rename all", {{"report.txt", "r1"}, {"report (2).txt", "r2"}, {"README", "m"}},
       {{"report.txt", "new"}, {"README", "new readme"}}, {{R::rrRenameAll, ""}}, true,
       {{"report.txt", "r1"}, {"report (2).txt", "r2"}, {"report (3).txt", "new"}, {"README", "m"},
        {"README (2)", "new readme"}},
       {52, 47, 53, 52, 47, 53, 55}, {false}},
      {"a typed name that clashes is asked about again", {{"report.txt", "r"}, {"other.txt", "o"}},
       {{"report.txt", "new"}}, {{R::rrRename, " other.txt "}, {R::rrRename, "mine.txt"}}, true,
       {{"report.txt", "r"}, {"other.txt", "o"}, {"mine.txt", "new"}}, {52, 47, 53, 55}, {false, false}},
      {"resume continues a true beginning, and only the file it was answered for",
       {{"big.bin", local.substr(0, 1536)}}, {{"big.bin", local}, {"new.bin", "fresh"}}, {{R::rrResume, ""}}, true,
       {{"big.bin", local}, {"new.bin", "fresh"}}, {52, 53, 52, 53, 55}, {true}},
      {"resume continues a copy cut inside a block", {{"big.bin", local.substr(0, 1000)}}, {{"big.bin", local}},
       {{R::rrResume, ""}}, true, {{"big.bin", local}}, {52, 53, 55}, {true}},
      {"no resume when the last whole block differs", {{"big.bin", bentLast}}, {{"big.bin", local}},
       {{R::rrSkip, ""}}, true, {{"big.bin", bentLast}}, {52, 49, 55}, {false}},
      {"no resume when the first block differs", {{"big.bin", bentFirst}}, {{"big.bin", local}},
       {{R::rrSkip, ""}}, true, {{"big.bin", bentFirst}}, {52, 49, 55}, {false}},
      {"no resume below one block", {{"big.bin", local.substr(0, 511)}}, {{"big.bin", local}}, {{R::rrSkip, ""}},
       true, {{"big.bin", local.substr(0, 511)}}, {52, 49, 55}, {false}},
      {"no resume for a copy as long as the file", {{"big.bin", local}}, {{"big.bin", local}}, {{R::rrSkip, ""}},
       true, {{"big.bin", local}}, {52, 49, 55}, {false}},
      {"resume all continues what it can and skips the rest silently",
       {{"a.bin", local.substr(0, 2048)}, {"b.bin", bentLast}}, {{"a.bin", local}, {"b.bin", local}, {"c.bin", "c"}},
       {{R::rrResumeAll, ""}}, true, {{"a.bin", local}, {"b.bin", bentLast}, {"c.bin", "c"}}, {52, 53, 52, 52, 53, 55},
       {true}},
      {"cancel stops the run", {{"report.txt", "old"}}, {{"report.txt", "new"}, {"later.txt", "l"}},
       {{R::rrCancel, ""}}, false, {{"report.txt", "old"}}, {52, 16}, {false}},
      {"two items with one name never overwrite each other", {}, {{"x.txt", "first"}, {"x.txt", "second"}},
       {{R::rrRenameAll, ""}}, true, {{"x.txt", "first"}, {"x (2).txt", "second"}}, {52, 53, 52, 47, 53, 55}, {false}},
  };
  for (const ClashCase& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove_all(Srv());
    fs::create_directories(Srv());
    for (const auto& [name, data] : c.Remote) WriteWholeFile(Srv() / name, data);
    TUploadTree tree;
    for (const auto& [name, data] : c.Items) tree.push_back(File(name, AddFile(data)));
    answers_ = c.Answers;
    questions_.clear();
    EXPECT_EQ(Run(tree), c.Result);
    EXPECT_EQ(entries_, c.Entries);
    std::vector<bool> offered;
    for (const Question& q : questions_) offered.push_back(q.CanResume);
    EXPECT_EQ(offered, c.Offered);
    for (const auto& [name, data] : c.After) EXPECT_EQ(ReadWholeFile(Srv() / name), data) << name;
    // This is checked for every case. In the cancel case the file comes after the cancelled item
    // and must never be sent, and no other case uses the name.
    EXPECT_FALSE(fs::exists(Srv() / "later.txt"));
  }
}

TEST_F(FtpUpload, QuestionsNameTheClashAndTheProposal) {
  WriteWholeFile(Srv() / "report.txt", "1");
  // With "report (2).txt" taken, the first proposal must move on to "(3)". The typed name
  // "other.txt" clashes too and is asked about with its own proposal.
  WriteWholeFile(Srv() / "report (2).txt", "2");
  WriteWholeFile(Srv() / "other.txt", "o");
  answers_ = {{R::rrRename, "other.txt"}, {R::rrSkip, ""}};
  ASSERT_TRUE(Run({File("report.txt", AddFile("n"))}));
  ASSERT_EQ(questions_.size(), 2u);
  EXPECT_EQ(questions_[0].Existing, "report.txt");
  EXPECT_EQ(questions_[0].Proposed, "report (3).txt");
  EXPECT_EQ(questions_[1].Existing, "other.txt");
  EXPECT_EQ(questions_[1].Proposed, "other (2).txt");
}

TEST_F(FtpUpload, StopInTheMiddleOfATransferEndsTheRunWithoutAFailureLine) {
  // 4 << 20 is 4194304 bytes, which gives the transfer enough rounds of event pumping for the stop
  // to arrive in the middle of it.
  const std::string big = Pattern(4 << 20, 5);
  TFtpUpload up;
  bool stopped = false;
  // The host's Stop arrives while the transfer lets events run.
  PumpEventsHook = [&] {
    if (!stopped && up.IsWorking() && up.Progress() >= 10) {
      stopped = true;
      up.AbortActions();
    }
  };
  EXPECT_FALSE(Run({File("big.bin", AddFile(big)), File("after.txt", AddFile("a"))}, "/", &up));
  PumpEventsHook = nullptr;
  EXPECT_TRUE(stopped);
  // A stop ends the log with 16 and writes neither 54 nor 56. The item after the stopped one is
  // never started.
  EXPECT_EQ(entries_.back(), 16);
  EXPECT_EQ(std::count(entries_.begin(), entries_.end(), 54), 0);
  EXPECT_EQ(std::count(entries_.begin(), entries_.end(), 56), 0);
  // The remote file is left as far as the transfer got, so it is shorter than the data.
  EXPECT_LT(fs::file_size(Srv() / "big.bin"), big.size());
  EXPECT_FALSE(fs::exists(Srv() / "after.txt"));
}

TEST_F(FtpUpload, DataThatEndsEarlyFailsTheItem) {
  // The file list says 10,000 bytes; only 4,000 can be read.
  EXPECT_FALSE(Run({File("short.bin", AddFile(Pattern(4000, 4), 10000)), File("after.txt", AddFile("a"))}));
  EXPECT_EQ(entries_, (std::vector<int>{52, 54}));
  EXPECT_FALSE(fs::exists(Srv() / "after.txt"));
}

TEST_F(FtpUpload, NamesUnsafeToSendFailWithoutReachingTheServer) {
  fs::create_directories(Srv() / "in");
  // The names cover parent references, slashes, a bare "..", an embedded CR LF and a blank-only
  // name. Each is tried both as a file and as a folder.
  for (const std::string name : {"../escape.txt", "a/b.txt", "..", "bad\r\nDELE keep.txt", "  "}) {
    SCOPED_TRACE(name);
    WriteWholeFile(Srv() / "keep.txt", "keep");
    for (bool folder : {false, true}) {
      TUploadTree tree{folder ? Folder(name) : File(name, AddFile("data"))};
      EXPECT_FALSE(Run(tree, "/in"));
      EXPECT_EQ(entries_.back(), 54);
      // Nothing is created in the target, and the file named in the CR LF line remains. Nothing
      // lands above the target either.
      EXPECT_TRUE(fs::is_empty(Srv() / "in"));
      EXPECT_EQ(ReadWholeFile(Srv() / "keep.txt"), "keep");
      EXPECT_FALSE(fs::exists(Srv() / "escape.txt"));
      EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
    }
  }
}

TEST_F(FtpUpload, ATreeWhoseChildComesBeforeItsParentIsNotWalked) {
  const int n = AddFile("x");
  // These are three broken parent links: a child listed before its parent, a node naming itself as
  // parent, and an index past the end of the tree. Each ends the log with 56, and no file reaches
  // the server.
  for (const TUploadTree& tree : {TUploadTree{File("x.txt", n, 1), Folder("A")}, TUploadTree{File("x.txt", n, 0)},
                                  TUploadTree{Folder("A"), File("x.txt", n, 7)}}) {
    EXPECT_FALSE(Run(tree));
    EXPECT_EQ(entries_.back(), 56);
    EXPECT_FALSE(fs::exists(Srv() / "x.txt"));
    EXPECT_FALSE(fs::exists(Srv() / "A" / "x.txt"));
  }
}

TEST_F(FtpUpload, RefusedLoginAndFoldersEndTheRunWithTheirLine) {
  const int n = AddFile("x");
  {
    TFtpUpload up;
    Configure(up, "wrong");
    up.RemoteDir = "/";
    up.PrepareInfo();
    // A refused login gives exactly one log line, of the error kind, and that line must not echo
    // the password.
    EXPECT_FALSE(up.UploadFiles({File("x.txt", n)}, 1));
    ASSERT_EQ(up.Log().size(), 1u);
    EXPECT_EQ(EntryOf(up.Log()[0].Text), 15);
    EXPECT_EQ(up.Log()[0].Kind, TFtpLogKind::Error);
    EXPECT_EQ(up.Log()[0].Text.find("wrong"), std::string::npos);
  }
  // A target folder that does not exist ends the run with 59 and nothing else.
  EXPECT_FALSE(Run({File("x.txt", n)}, "/no such folder"));
  EXPECT_EQ(entries_, (std::vector<int>{59}));
  // A folder of the tree that cannot be entered (a file stands in its way) ends the walk there.
  WriteWholeFile(Srv() / "F", "a file");
  EXPECT_FALSE(Run({Folder("F"), File("in.txt", n, 0), File("top.txt", n)}));
  EXPECT_EQ(entries_, (std::vector<int>{23, 59}));
  EXPECT_FALSE(fs::exists(Srv() / "top.txt"));
}

TEST_F(FtpUpload, EmptyRunsSucceedAndEmptyFilesLeaveTheBarAtZero) {
  TUploadNode unchosen = File("x.txt", AddFile("x"));
  unchosen.Checked = false;
  // With nothing checked, the run still succeeds and logs only 55.
  EXPECT_TRUE(Run({unchosen}));
  EXPECT_EQ(entries_, (std::vector<int>{55}));
  // Two empty files make the total 0, and the progress never rises above 0.
  EXPECT_TRUE(Run({File("e1", AddFile("")), File("e2", AddFile(""))}));
  EXPECT_EQ(maxProgress_, 0);
  EXPECT_EQ(fs::file_size(Srv() / "e1"), 0u);
  EXPECT_EQ(fs::file_size(Srv() / "e2"), 0u);
  TFtpUpload up;
  Configure(up);
  up.PrepareInfo();
  // An empty list of images is also a successful run.
  EXPECT_TRUE(up.UploadDiskImages({}));
  EXPECT_EQ(EntryOf(up.Log().back().Text), 55);
}

TEST_F(FtpUpload, ImageRegionsArriveWithUnreadableSectorsAsZeros) {
  // A drive of 80 sectors whose image file holds only 64: the last 16 cannot be read.
  const std::string disk = Pattern(64 * 512, 7);
  WriteWholeFile(root_ / "disk.img", disk);
  TDriveInfo drive;
  TDrives::ClearInfo(drive);
  drive.Drive = (root_ / "disk.img").string();
  drive.Caption = "Disk 2 (D:)";
  drive.BytesPerSector = 512;
  drive.SectorsCount = 80;
  // The drive is appended to the global list and removed at the end of the test. Its index is what
  // the image requests use.
  Drives.List.push_back(drive);
  const int number = Drives.Count() - 1;
  struct Case {
    const char* Label;
    int64_t First, Count;
    std::string Expected;
    int Unreadable;
  };
  // Each region is a first sector and a count. Sectors 8 to 79 reach 16 sectors past the 64 held
  // in the file: 56 come from the image, and 16 arrive as zeros with a warning naming that count.
  // A zero count gives an empty file.
  const Case cases[] = {
      {"inside the file", 3, 40, disk.substr(3 * 512, 40 * 512), 0},
      {"across its end", 8, 72, disk.substr(8 * 512) + std::string(16 * 512, '\0'), 16},
      {"empty region", 5, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove_all(Srv());
    fs::create_directories(Srv());
    TFtpUpload up;
    Configure(up);
    up.RemoteDir = "/";
    up.PrepareInfo();
    EXPECT_TRUE(up.UploadDiskImages({{number, c.First, c.Count}}));
    // The image is named after the caption, with the colon dropped and ".dsk" added.
    EXPECT_EQ(ReadWholeFile(Srv() / "Disk 2 (D).dsk"), c.Expected);
    std::vector<int> entries;
    for (const TFtpLogLine& l : up.Log()) entries.push_back(EntryOf(l.Text));
    const std::vector<int> want =
        c.Unreadable > 0 ? std::vector<int>{52, 60, 53, 55} : std::vector<int>{52, 53, 55};
    EXPECT_EQ(entries, want);
    if (c.Unreadable > 0) {
      EXPECT_NE(up.Log()[1].Text.find(std::to_string(c.Unreadable)), std::string::npos);
      EXPECT_EQ(up.Log()[1].Kind, TFtpLogKind::Warning);
    }
    EXPECT_NE(up.Log()[0].Text.find("Disk 2 (D).dsk"), std::string::npos);
  }
  // Regions no drive can hold fail their item; nothing is sent.
  fs::remove_all(Srv());
  fs::create_directories(Srv());
  // Each of these fails with 54, and the server stays empty: a negative first sector, a count no
  // drive can hold, and a drive index past the end of the list.
  for (const TSaveDiskImage& bad : {TSaveDiskImage{number, -1, 4}, TSaveDiskImage{number, 0, INT64_MAX / 2},
                                    TSaveDiskImage{number + 5, 0, 4}}) {
    TFtpUpload up;
    Configure(up);
    up.PrepareInfo();
    EXPECT_FALSE(up.UploadDiskImages({bad}));
    EXPECT_EQ(EntryOf(up.Log().back().Text), 54);
  }
  EXPECT_TRUE(fs::is_empty(Srv()));
  Drives.List.pop_back();
  CloseDevices();
}

TEST(FtpUploadNames, ImageNamesLoseTheCharactersNamesMayNotHold) {
  // Slashes, backslashes, *, ?, quotes, angle brackets, the bar, the colon, control bytes and 0x7F
  // are removed from the caption. An empty caption leaves only the ".dsk" suffix.
  const std::pair<const char*, const char*> cases[] = {
      {"Disk 2 (D:)", "Disk 2 (D).dsk"},
      {"a/b\\c*?\"<>|d", "abcd.dsk"},
      {"line\r\nbreak\x7F", "linebreak.dsk"},
      {"", ".dsk"},
  };
  for (const auto& [caption, name] : cases) {
    SCOPED_TRACE(caption);
    TDriveInfo drive;
    drive.Caption = caption;
    Drives.List.push_back(drive);
    EXPECT_EQ(TFtpUpload::GetImageFileName(Drives.Count() - 1), name);
    Drives.List.pop_back();
  }
  // An index outside the list gives the same bare ".dsk".
  EXPECT_EQ(TFtpUpload::GetImageFileName(-1), ".dsk");
}

}  // namespace
