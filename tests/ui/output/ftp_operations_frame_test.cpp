// The FTP browser's file operations through its actions: a new folder, renaming in place, deleting files and
// folder trees, downloading one file through the save dialog and several items into a folder with the
// file-exists answers. Against pyftpdlib over a prepared folder, and against the recording fake for what a
// real server cannot show (the commands of a rename to the same name, a file the server refuses to delete,
// a transfer that breaks half-way). The dialogs are answered through the frame's question hooks.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <deque>
#include <filesystem>

#include "engine/core/hooks.h"
#include "foundation/language.h"
#include "foundation/ui/message_box.h"
#include "tests/support/skips.h"
#include "tests/support/files.h"
#include "tests/support/ftp_server.h"
#include "tests/support/language.h"
#include "ui/output/ftp_client_frame.h"

namespace fs = std::filesystem;
using testsupport::FtpTestServer;

namespace {

// Looks the entry up in the "MasterFTPClient" section and fills in `argument` only when it is
// non-empty, so Text(23) stays unformatted while Text(23, "Fresh") is the formatted line the frame
// writes to its history.
QString Text(int entry, const std::string& argument = {}) {
  std::string text = LanguageText("MasterFTPClient", entry);
  if (!argument.empty()) text = FormatLanguageText(text, {argument});
  return QString::fromStdString(text);
}

// Linear search over the top-level rows by their column 0 text; the first match wins and nullptr
// means no such row, which callers test before touching the item.
QTreeWidgetItem* Row(const TfrmFTPClient& b, const QString& name) {
  for (int i = 0; i < b.lvFiles->topLevelItemCount(); ++i)
    if (b.lvFiles->topLevelItem(i)->text(0) == name) return b.lvFiles->topLevelItem(i);
  return nullptr;
}

// Clears the selection first so rows picked by an earlier step do not leak in; stops at the first
// unknown name and returns false, leaving the earlier names selected, so callers wrap it in
// QVERIFY.
bool SelectRows(TfrmFTPClient& b, const QStringList& names) {
  b.lvFiles->clearSelection();
  for (const QString& name : names) {
    QTreeWidgetItem* item = Row(b, name);
    if (item == nullptr) return false;
    item->setSelected(true);
  }
  return true;
}

// The history from line `from` on.
QStringList HistoryFrom(const TfrmFTPClient& b, int from) { return b.HistoryTexts().mid(from); }

std::string ReadAll(const fs::path& path) { return testsupport::ReadWholeFile(path); }

// Counts commands that start with `prefix` (rfind at position 0 is a starts-with test), so "DELE
// a.txt" also counts a longer command that begins with it; a result of 0 means no such command was
// sent at all.
int CountCommands(const std::vector<std::string>& commands, const std::string& prefix) {
  return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                        [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

}  // namespace

// Runs the frame against one real server started once for the whole case. root_ is its served
// folder and is emptied between test functions, so each test writes the files it needs before
// opening the frame.
class FtpOperationsFrameTest : public QObject {
  Q_OBJECT
 private:
  fs::path root_;    // the server's folder
  fs::path local_;   // where downloads go
  // Stays null when the real server is not available; tests that need it skip, and the tests using
  // the recording fake start their own server.
  std::unique_ptr<FtpTestServer> server_;

  // Fills in every connection setting before PrepareInfo and calls Connect last. The 10 second
  // timeout bounds each wait on the server, so a stuck transfer fails the test instead of hanging
  // it.
  void Open(TfrmFTPClient& b, int port) {
    b.SetServerName("127.0.0.1:" + std::to_string(port));
    b.SetUserName("kes");
    b.SetPassword("pw");
    b.SetRemoteDir("");
    b.SetPassiveMode(true);
    b.SetUseProxy(false);
    b.clFtp.TimeoutMs = 10000;
    b.PrepareInfo();
    b.resize(640, 420);
    b.show();
    b.Connect();
  }

  // Types `name` into the in-place editor that Rename opened and confirms it with Enter (or cancels with Esc).
  static bool TypeIntoEditor(TfrmFTPClient& b, const QString& name, Qt::Key key = Qt::Key_Return) {
    // The editor is the widget Rename placed on column 0 of the current row; without it, or when
    // the frame is not in its editing state, this returns false so the caller's QVERIFY reports
    // that no edit was opened.
    auto* editor = qobject_cast<QLineEdit*>(b.lvFiles->itemWidget(b.lvFiles->currentItem(), 0));
    if (editor == nullptr || !b.Editing()) return false;
    editor->setText(name);
    QTest::keyClick(editor, key);
    // The view commits an Enter through a queued call.
    QCoreApplication::processEvents();
    return true;
  }

 private slots:
  void initTestCase() {
    QVERIFY(testsupport::LoadEnglishTexts());
    // The frame's long operations call this hook, so events, including the QTimer in
    // disconnectMidDownloadEndsTheRun, are still handled while an action's trigger() has not
    // returned.
    PumpEventsHook = [] { QCoreApplication::processEvents(); };
    const std::string pid = std::to_string(QCoreApplication::applicationPid());
    // The process id in both names keeps parallel runs from sharing folders; both are removed
    // first so files left by an earlier crashed run cannot change the results.
    root_ = fs::temp_directory_path() / ("kestrova-ftp-ops-" + pid);
    local_ = fs::temp_directory_path() / ("kestrova-ftp-ops-local-" + pid);
    fs::remove_all(root_);
    fs::remove_all(local_);
    if (!FtpTestServer::RealAvailable()) return;
    fs::create_directories(root_);
    server_ = std::make_unique<FtpTestServer>(FtpTestServer::Real(root_.string(), "kes", "pw"));
    QVERIFY(server_->Port() > 0);
  }

  void init() {
    if (root_.empty()) return;
    // Empties the served folder but keeps the folder itself, because the running server was
    // started on that path; local_ is simply recreated.
    for (const auto& e : fs::directory_iterator(root_)) fs::remove_all(e.path());
    fs::remove_all(local_);
    fs::create_directories(local_);
  }

  void cleanupTestCase() {
    // The hook is cleared before the server goes away so nothing pumps events into a frame after
    // the case ends.
    PumpEventsHook = nullptr;
    server_.reset();
    fs::remove_all(root_);
    fs::remove_all(local_);
  }

  void newFolderBlankAndNamed() {
    if (!server_) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    testsupport::WriteWholeFile(root_ / "a.txt", "a");
    TfrmFTPClient b;
    Open(b, server_->Port());
    QVERIFY(b.Connected());
    QVERIFY(b.actNewDir->isEnabled());
    QString proposed;
    // Three blanks count as no name, which is the first case checked below.
    QString answer = "   ";
    // The hook gets the frame's proposed name by reference, records it and overwrites it with
    // `answer`; `answer` is captured by reference, so each later assignment changes what the next
    // trigger receives.
    b.OnAskNewFolderName = [&](QString& name) {
      proposed = name;
      name = answer;
      return true;
    };
    // Taking the history length before each action lets HistoryFrom compare only the lines that
    // action added.
    int from = b.HistoryTexts().size();
    b.actNewDir->trigger();
    QCOMPARE(proposed, Text(42));
    QCOMPARE(HistoryFrom(b, from), QStringList{Text(25)});
    // Only a.txt remains, so the blank name created nothing on the server.
    QCOMPARE(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);

    // The padding is trimmed: the folder created is "Fresh", and the history lines name it without
    // blanks.
    answer = "  Fresh  ";
    from = b.HistoryTexts().size();
    b.actNewDir->trigger();
    QVERIFY(fs::is_directory(root_ / "Fresh"));
    QCOMPARE(HistoryFrom(b, from), (QStringList{Text(23, "Fresh"), Text(24)}));
    QVERIFY(Row(b, "Fresh") != nullptr);
    QVERIFY(Row(b, "Fresh")->isSelected());

    // A name the server refuses (it exists) writes the failure.
    from = b.HistoryTexts().size();
    // The same name a second time is refused by the server, and the run ends with the same entry
    // 25 that the blank name produced.
    answer = "Fresh";
    b.actNewDir->trigger();
    QCOMPARE(HistoryFrom(b, from), (QStringList{Text(23, "Fresh"), Text(25)}));
    b.Disconnect();
  }

  void renameInPlace() {
    if (!server_) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    testsupport::WriteWholeFile(root_ / "old.txt", "o");
    fs::create_directories(root_ / "Folder");
    TfrmFTPClient b;
    Open(b, server_->Port());
    QVERIFY(b.Connected());

    // The parent entry is never edited.
    QVERIFY(SelectRows(b, {".."}));
    // Called directly with the parent row selected; the frame must not enter editing for it.
    b.RenameExecute();
    QVERIFY(!b.Editing());

    // Esc cancels without a line.
    QVERIFY(SelectRows(b, {"old.txt"}));
    int from = b.HistoryTexts().size();
    b.actRename->trigger();
    QVERIFY(b.Editing());
    QVERIFY(TypeIntoEditor(b, "ignored.txt", Qt::Key_Escape));
    QVERIFY(!b.Editing());
    QVERIFY(HistoryFrom(b, from).isEmpty());
    QVERIFY(fs::exists(root_ / "old.txt"));

    // Blanks keep the caption: 30 for a file, 31 for a folder.
    const std::pair<QString, int> blanks[] = {{"old.txt", 30}, {"Folder", 31}};
    for (const auto& [name, entry] : blanks) {
      QVERIFY(SelectRows(b, {name}));
      from = b.HistoryTexts().size();
      b.actRename->trigger();
      QVERIFY(TypeIntoEditor(b, "   "));
      QVERIFY(!b.Editing());
      QCOMPARE(HistoryFrom(b, from), QStringList{Text(entry)});
      // After a blank answer the row still carries its old name.
      QVERIFY(Row(b, name) != nullptr);
    }

    // A real rename: history, the server's file, and the renamed row selected after the deferred refresh.
    QVERIFY(SelectRows(b, {"old.txt"}));
    from = b.HistoryTexts().size();
    b.actRename->trigger();
    // The padded name is trimmed, so the server file becomes new.txt.
    QVERIFY(TypeIntoEditor(b, " new.txt "));
    // QTRY_VERIFY polls because the listing is refreshed later; the renamed row must exist and be
    // selected once that refresh has run.
    QTRY_VERIFY(Row(b, "new.txt") != nullptr && Row(b, "new.txt")->isSelected());
    QVERIFY(fs::exists(root_ / "new.txt"));
    QVERIFY(!fs::exists(root_ / "old.txt"));
    QCOMPARE(HistoryFrom(b, from), (QStringList{Text(26, "old.txt"), Text(28)}));

    QVERIFY(SelectRows(b, {"Folder"}));
    from = b.HistoryTexts().size();
    b.actRename->trigger();
    QVERIFY(TypeIntoEditor(b, "Renamed"));
    QTRY_VERIFY(Row(b, "Renamed") != nullptr && Row(b, "Renamed")->isSelected());
    QVERIFY(fs::is_directory(root_ / "Renamed"));
    QCOMPARE(HistoryFrom(b, from), (QStringList{Text(27, "Folder"), Text(29)}));
    b.Disconnect();
  }

  // The recording fake shows that renaming a file to its own name is not skipped by the client:
  // both RNFR and RNTO reach the server, and the history reads the same as for a real rename.
  void renameToTheSameNameSendsBothCommands() {
    FtpTestServer fake = FtpTestServer::Fake("tree");
    QVERIFY(fake.Port() > 0);
    TfrmFTPClient b;
    Open(b, fake.Port());
    QVERIFY(b.Connected());
    QVERIFY(SelectRows(b, {"file.txt"}));
    const int from = b.HistoryTexts().size();
    b.actRename->trigger();
    QVERIFY(TypeIntoEditor(b, "file.txt"));
    QTRY_VERIFY(Row(b, "file.txt") != nullptr && Row(b, "file.txt")->isSelected());
    QCOMPARE(HistoryFrom(b, from), (QStringList{Text(26, "file.txt"), Text(28)}));
    const auto commands = fake.Commands();
    QVERIFY(std::find(commands.begin(), commands.end(), "RNFR file.txt") != commands.end());
    QVERIFY(std::find(commands.begin(), commands.end(), "RNTO file.txt") != commands.end());
    b.Disconnect();
  }

  void deleteAsksOnceAndWorksFromTheBottomUp() {
    if (!server_) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    testsupport::WriteWholeFile(root_ / "a.txt", "a");
    testsupport::WriteWholeFile(root_ / "b.txt", "b");
    testsupport::WriteWholeFile(root_ / "keep.txt", "k");
    testsupport::WriteWholeFile(root_ / "tree" / "x.txt", "x");
    testsupport::WriteWholeFile(root_ / "tree" / "sub" / "deep" / "y.txt", "y");
    testsupport::WriteWholeFile(root_ / "tree" / "sub" / "z.txt", "z");
    TfrmFTPClient b;
    Open(b, server_->Port());
    QVERIFY(b.Connected());
    QStringList questions;
    // Starts at idCancel so the first two deletes only record the questions.
    int reply = idCancel;
    b.OnAskDelete = [&](const QString& text) {
      questions << text;
      return reply;
    };

    // Cancel deletes nothing; one file asks question 32, one folder 38.
    QVERIFY(SelectRows(b, {"keep.txt"}));
    b.actDelete->trigger();
    QVERIFY(SelectRows(b, {"tree"}));
    b.actDelete->trigger();
    // One question per trigger, with the file and folder wording chosen by the single selected
    // row's kind; cancelling removed nothing.
    QCOMPARE(questions, (QStringList{Text(32, "keep.txt"), Text(38, "tree")}));
    QVERIFY(fs::exists(root_ / "keep.txt"));

    // Ctrl+A leaves the parent entry out; several items ask 36 once, and go from the bottom up.
    questions.clear();
    reply = idOK;
    b.lvFiles->setFocus();
    // Ctrl+A selects every row but row 0, the parent entry.
    QTest::keyClick(b.lvFiles, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(!b.lvFiles->topLevelItem(0)->isSelected());
    // keep.txt is taken out, so tree, a.txt and b.txt remain selected.
    Row(b, "keep.txt")->setSelected(false);
    const int from = b.HistoryTexts().size();
    QTest::keyClick(b.lvFiles, Qt::Key_Delete);
    // Three items still bring one question, entry 36, with no name in it.
    QCOMPARE(questions, QStringList{Text(36)});
    // Folders sort first: "..", tree, a.txt, b.txt, keep.txt.
    QCOMPARE(HistoryFrom(b, from), (QStringList{Text(33, "b.txt"), Text(34), Text(33, "a.txt"), Text(34),
                                                Text(39, "tree"), Text(40)}));
    // The whole tree went, with sub/deep/y.txt and sub/z.txt, yet it wrote only one 39/40 pair, so
    // files inside a deleted folder add no history lines.
    QVERIFY(!fs::exists(root_ / "tree"));
    QVERIFY(!fs::exists(root_ / "a.txt"));
    QVERIFY(fs::exists(root_ / "keep.txt"));
    QVERIFY(b.ControlsEnabled());
    // Two rows are left: the parent entry and keep.txt.
    QCOMPARE(b.lvFiles->topLevelItemCount(), 2);
    b.Disconnect();
  }

  // The fake refuses to delete locked.txt. Working bottom-up, z.txt is deleted (33, 34),
  // locked.txt fails (33, 37) and the run stops there, so a.txt is never sent a DELE; afterwards
  // the controls and the delete action are usable again.
  void undeletableFileStopsTheDelete() {
    FtpTestServer fake = FtpTestServer::Fake("locked");
    QVERIFY(fake.Port() > 0);
    TfrmFTPClient b;
    Open(b, fake.Port());
    QVERIFY(b.Connected());
    b.OnAskDelete = [](const QString&) { return idOK; };
    QVERIFY(SelectRows(b, {"a.txt", "locked.txt", "z.txt"}));
    const int from = b.HistoryTexts().size();
    b.actDelete->trigger();
    QCOMPARE(HistoryFrom(b, from), (QStringList{Text(33, "z.txt"), Text(34), Text(33, "locked.txt"), Text(37)}));
    const auto commands = fake.Commands();
    QCOMPARE(CountCommands(commands, "DELE a.txt"), 0);
    QVERIFY(b.ControlsEnabled());
    QVERIFY(b.actDelete->isEnabled());
    b.Disconnect();
  }

  void singleDownloadReplacesWithoutAsking() {
    if (!server_) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    // 300000 bytes of (i * 7 + 3) truncated to char, so the content varies and a truncated or
    // shifted copy fails the comparison.
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
    testsupport::WriteWholeFile(root_ / "photo.jpg", data);
    testsupport::WriteWholeFile(local_ / "saved.jpg", "old contents");
    TfrmFTPClient b;
    Open(b, server_->Port());
    QVERIFY(b.Connected());
    QString proposedName, proposedExtension;
    // The save dialog hook receives the remote name and its extension without the dot, and returns
    // a path to an existing local file.
    b.OnAskSaveFile = [&](const QString& name, const QString& extension) {
      proposedName = name;
      proposedExtension = extension;
      return QString::fromStdString((local_ / "saved.jpg").string());
    };
    int asked = 0;
    // Counts calls; the file picked through the save dialog is overwritten without this question
    // being asked.
    b.OnAskFileExists = [&](const std::string&, const std::string&, const std::string&, bool, bool, TRenameResult&,
                            std::string&) { ++asked; };
    QVERIFY(SelectRows(b, {"photo.jpg"}));
    const int from = b.HistoryTexts().size();
    b.actSave->trigger();
    QCOMPARE(proposedName, QString("photo.jpg"));
    QCOMPARE(proposedExtension, QString("jpg"));
    QCOMPARE(asked, 0);
    QVERIFY(ReadAll(local_ / "saved.jpg") == data);
    // The 44 line names the local target, saved.jpg, not the remote photo.jpg.
    QCOMPARE(HistoryFrom(b, from), (QStringList{Text(44, "saved.jpg"), Text(46), Text(50)}));
    QVERIFY(b.ControlsEnabled());
    b.Disconnect();
  }

  // A run over several items starts from Skip; each row is the answers typed in order and what the local
  // folder holds afterwards.
  void multiDownloadRemembersTheAnswer_data() {
    // The answers are stored as ints, converted to TRenameResult in the test.
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QStringList>("expected");  // name=contents in the local folder, sorted
    QTest::addColumn<QStringList>("lines");     // history entries after each 44
    const auto r = [](TRenameResult v) { return static_cast<int>(v); };
    // f1 is answered Skip and f2 Skip all, so f3 is never asked: two questions, every local file
    // kept, and a 48 line for each file.
    QTest::newRow("skip then skip all") << QList<int>{r(TRenameResult::rrSkip), r(TRenameResult::rrSkipAll)} << 2
                                        << QStringList{"f1.txt=local", "f2.txt=local", "f3.txt=local", "f3 (2).txt=local"}
                                        << QStringList{"48", "48", "48"};
    // One Replace all answer covers all three conflicts, so each local file now holds its remote
    // contents.
    QTest::newRow("replace all") << QList<int>{r(TRenameResult::rrReplaceAll)} << 1
                                 << QStringList{"f1.txt=remote1", "f2.txt=remote2", "f3.txt=remote3", "f3 (2).txt=local"}
                                 << QStringList{"46", "46", "46"};
    // Rename all asks once; f1 and f2 land as "(2)" copies, and f3 lands as "f3 (3).txt" because
    // "f3 (2).txt" already exists locally.
    QTest::newRow("rename all") << QList<int>{r(TRenameResult::rrRenameAll)} << 1
                                << QStringList{"f1 (2).txt=remote1", "f1.txt=local", "f2 (2).txt=remote2",
                                               "f2.txt=local", "f3 (3).txt=remote3", "f3 (2).txt=local",
                                               "f3.txt=local"}
                                << QStringList{"47", "47", "47"};
  }

  void multiDownloadRemembersTheAnswer() {
    if (!server_) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    QFETCH(QList<int>, answers);
    QFETCH(int, asked);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, lines);
    for (int i = 1; i <= 3; ++i) {
      testsupport::WriteWholeFile(root_ / ("f" + std::to_string(i) + ".txt"), "remote" + std::to_string(i));
      testsupport::WriteWholeFile(local_ / ("f" + std::to_string(i) + ".txt"), "local");
    }
    // This extra file makes the rename row show that the proposed name skips past a name that is
    // already taken.
    testsupport::WriteWholeFile(local_ / "f3 (2).txt", "local");
    TfrmFTPClient b;
    Open(b, server_->Port());
    QVERIFY(b.Connected());
    b.OnAskDownloadFolder = [&] { return QString::fromStdString(local_.string()); };
    std::deque<int> queue(answers.begin(), answers.end());
    int questions = 0;
    b.OnAskFileExists = [&](const std::string&, const std::string&, const std::string& proposal, bool canReplace,
                            bool canResume, TRenameResult& result, std::string& typed) {
      ++questions;
      QVERIFY(canReplace);
      QVERIFY(!canResume);
      // The first question must arrive with Skip already set in `result`.
      if (questions == 1) QVERIFY(result == TRenameResult::rrSkip);
      // Once the scripted answers run out the reply is Cancel, so an extra question changes the
      // outcome and the counts no longer match.
      result = queue.empty() ? TRenameResult::rrCancel : static_cast<TRenameResult>(queue.front());
      if (!queue.empty()) queue.pop_front();
      // Returning the proposal as the typed name makes a rename use the name the frame suggested.
      typed = proposal;
    };
    QVERIFY(SelectRows(b, {"f1.txt", "f2.txt", "f3.txt"}));
    const int from = b.HistoryTexts().size();
    b.actSave->trigger();
    QCOMPARE(questions, asked);
    QStringList found;
    for (const auto& e : fs::directory_iterator(local_))
      found << QString::fromStdString(e.path().filename().string() + "=" + ReadAll(e.path()));
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
    QStringList want;
    // Expected history: for each file in order, its 44 line and then the row's outcome entry,
    // closed by a single 50.
    for (int i = 0; i < 3; ++i) want << Text(44, "f" + std::to_string(i + 1) + ".txt") << Text(lines[i].toInt());
    want << Text(50);
    QCOMPARE(HistoryFrom(b, from), want);
    b.Disconnect();
  }

  void folderDownloadMergesAndEqualsTheServer() {
    if (!server_) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    testsupport::WriteWholeFile(root_ / "docs" / "readme.md", "read me");
    // The nested folder checks that the walk recurses below the first level.
    testsupport::WriteWholeFile(root_ / "docs" / "inner" / "deep.bin", std::string(70000, 'd'));
    testsupport::WriteWholeFile(root_ / "top.txt", "top");
    // Local docs already exists, holding one extra file and an older readme.md; the download must
    // merge into it, replacing readme.md and keeping mine.txt.
    testsupport::WriteWholeFile(local_ / "docs" / "mine.txt", "mine");
    testsupport::WriteWholeFile(local_ / "docs" / "readme.md", "old");
    TfrmFTPClient b;
    Open(b, server_->Port());
    QVERIFY(b.Connected());
    b.OnAskDownloadFolder = [&] { return QString::fromStdString(local_.string()); };
    b.OnAskFileExists = [](const std::string&, const std::string&, const std::string&, bool, bool,
                           TRenameResult& result, std::string&) { result = TRenameResult::rrReplace; };
    QVERIFY(SelectRows(b, {"docs", "top.txt"}));
    // The walk lists other folders, so the current folder and the displayed rows are checked
    // afterwards to be as they were.
    const std::string before = b.CurrentDir();
    b.actSave->trigger();
    QCOMPARE(ReadAll(local_ / "docs" / "readme.md"), std::string("read me"));
    QCOMPARE(ReadAll(local_ / "docs" / "mine.txt"), std::string("mine"));
    QCOMPARE(ReadAll(local_ / "docs" / "inner" / "deep.bin"), std::string(70000, 'd'));
    QCOMPARE(ReadAll(local_ / "top.txt"), std::string("top"));
    QCOMPARE(b.HistoryTexts().last(), Text(50));
    QCOMPARE(b.CurrentDir(), before);
    QVERIFY(Row(b, "docs") != nullptr);  // the displayed list was not touched by the walk's listings
    b.Disconnect();
  }

  void disconnectMidDownloadEndsTheRun() {
    if (!server_) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    // 40 MiB keeps the first transfer running long enough for the 1 ms timer to fire during it;
    // "a-big" sorts before "b-small", so it is transferred first.
    testsupport::WriteWholeFile(root_ / "a-big.bin", std::string(40 * 1024 * 1024, 'b'));
    testsupport::WriteWholeFile(root_ / "b-small.txt", "small");
    TfrmFTPClient b;
    Open(b, server_->Port());
    QVERIFY(b.Connected());
    b.OnAskDownloadFolder = [&] { return QString::fromStdString(local_.string()); };
    // The host's Back arrives once the first file has started coming in.
    bool disconnected = false;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, &b, [&] {
      // Waits until the 44 line for a-big.bin is in the history, then disconnects once; the flag
      // stops further calls.
      if (disconnected || !b.HistoryTexts().contains(Text(44, "a-big.bin"))) return;
      disconnected = true;
      b.Disconnect();
    });
    watch.start();
    QVERIFY(SelectRows(b, {"a-big.bin", "b-small.txt"}));
    // trigger() returns only when the run is over; the timer fires inside it through
    // PumpEventsHook.
    b.actSave->trigger();
    watch.stop();
    QVERIFY(disconnected);
    QVERIFY(!b.Connected());
    const QStringList history = b.HistoryTexts();
    QVERIFY(history.contains(Text(57)));
    QCOMPARE(history.last(), Text(50));
    // After the disconnect the second file is never started: it has no history line and no local
    // file.
    QVERIFY(!history.contains(Text(44, "b-small.txt")));
    QVERIFY(!fs::exists(local_ / "b-small.txt"));
    // The broken transfer left no file of its name.
    QVERIFY(!fs::exists(local_ / "a-big.bin") || fs::file_size(local_ / "a-big.bin") == 40u * 1024 * 1024);
  }

  // Servers whose listings loop, never end or name things outside the folder: each run through the actions
  // ends with its closing line, sends no command made of such a name and writes inside the chosen folder only.
  void oddServersEndEveryRun_data() {
    // The mode names the fake's listing behaviour; each row runs either a download or a delete
    // over everything Ctrl+A selects.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("download");  // else delete
    // The history entry expected as the run's final line; the hostile delete run ends on 34 while
    // the other delete runs end on 37.
    QTest::addColumn<int>("lastLine");
    QTest::newRow("loop download") << "loop" << true << 50;
    QTest::newRow("loop delete") << "loop" << false << 37;
    QTest::newRow("endless tree download") << "tree" << true << 50;
    QTest::newRow("endless tree delete") << "tree" << false << 37;
    QTest::newRow("hostile names download") << "hostiletree" << true << 50;
    // Download runs end on 50 in every mode.
    QTest::newRow("hostile names delete") << "hostiletree" << false << 34;
  }

  void oddServersEndEveryRun() {
    QFETCH(QString, mode);
    QFETCH(bool, download);
    QFETCH(int, lastLine);
    FtpTestServer fake = FtpTestServer::Fake(mode.toStdString());
    QVERIFY(fake.Port() > 0);
    const fs::path inside = local_ / "inside";
    // Downloads go into this subfolder, so a file written beside it in local_ shows up in the
    // check at the end.
    fs::create_directories(inside);
    TfrmFTPClient b;
    Open(b, fake.Port());
    QVERIFY(b.Connected());
    b.OnAskDelete = [](const QString&) { return idOK; };
    b.OnAskDownloadFolder = [&] { return QString::fromStdString(inside.string()); };
    b.lvFiles->setFocus();
    QTest::keyClick(b.lvFiles, Qt::Key_A, Qt::ControlModifier);
    // The hostile listing holds one usable file only; the others hold "file.txt" and "folder".
    const QString one = mode == "hostiletree" ? "ok.txt" : "folder";
    QVERIFY(Row(b, one) != nullptr && Row(b, one)->isSelected());
    if (download) b.actSave->trigger();
    else b.actDelete->trigger();
    QCOMPARE(b.HistoryTexts().last(), Text(lastLine));
    QVERIFY(b.ControlsEnabled());
    for (const std::string& c : fake.Commands()) {
      // No command may carry CR, LF or BEL taken from a listed name.
      QVERIFY2(c.find_first_of("\r\n\a") == std::string::npos, c.c_str());
      // A slash may appear only in a CWD command that starts with "/"; any other command
      // containing one used a name with a path in it.
      QVERIFY2(c.find('/') == std::string::npos || c.rfind("CWD /", 0) == 0, c.c_str());
    }
    // local_ must hold nothing but `inside`; the first other entry fails the comparison.
    for (const auto& e : fs::directory_iterator(local_)) QCOMPARE(e.path(), inside);
    b.Disconnect();
  }

  void brokenTransferKeepsTheLocalFile() {
    // The fake breaks the file transfer part-way through.
    FtpTestServer fake = FtpTestServer::Fake("halfretr");
    QVERIFY(fake.Port() > 0);
    testsupport::WriteWholeFile(local_ / "file.txt", "precious");
    TfrmFTPClient b;
    Open(b, fake.Port());
    QVERIFY(b.Connected());
    b.OnAskSaveFile = [&](const QString&, const QString&) {
      return QString::fromStdString((local_ / "file.txt").string());
    };
    QVERIFY(SelectRows(b, {"file.txt"}));
    const int from = b.HistoryTexts().size();
    b.actSave->trigger();
    QCOMPARE(ReadAll(local_ / "file.txt"), std::string("precious"));
    // local_ still holds one entry, so the broken transfer left no other file behind.
    QCOMPARE(std::distance(fs::directory_iterator(local_), fs::directory_iterator()), 1);
    // The failed transfer writes 51 between its 44 line and the closing 50.
    QCOMPARE(HistoryFrom(b, from), (QStringList{Text(44, "file.txt"), Text(51), Text(50)}));
    b.Disconnect();
  }
};

// Q_OBJECT in a .cpp needs the moc output included below, and QTEST_MAIN creates the QApplication
// that the frame's widgets need.
QTEST_MAIN(FtpOperationsFrameTest)
#include "ftp_operations_frame_test.moc"
