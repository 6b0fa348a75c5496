// The save-to-folder walk without a display: a FAT fixture's folder saved with its structure equals what
// tsk_recover writes; on a scripted volume the collision rules, the answers that hold for the rest of a run,
// hostile names and links in the target, stop in mid-file, failed reads, the size pass and the folder
// filter; and the check of a target lying on the drive being recovered.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QtTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/readers.h"
#include "engine/core/sectors.h"
#include "engine/windows/fat.h"
#include "foundation/filenames.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/drives.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_volume.h"
#include "tests/support/sleuthkit.h"
#include "output/recovery_master_link.h"
#include "output/save_to_folder.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ScriptedVolume;
using Volume = ScriptedVolume;
// A file scripted with this id cannot be read; the unreadable-file test expects it to count as
// Failed.
constexpr int64_t kUnreadable = ScriptedVolume::kUnreadable;

// Yields the bytes the scripted volume serves for a given id and size, so saved files can be
// compared byte for byte.
std::string Content(int64_t id, int64_t size) { return ScriptedVolume::Content(id, size); }

using testsupport::CommandOutput;
using testsupport::ReadWholeFile;
using testsupport::ShellQuote;
using testsupport::WriteWholeFile;

// Every path below `root`, relative, "/"-separated; folders end with "/".
std::set<std::string> Tree(const fs::path& root) {
  // A missing root gives an empty set, so a target that was never created compares equal to an
  // empty tree.
  std::set<std::string> out;
  if (!fs::exists(root)) return out;
  // A symlinked folder is listed without the trailing "/" and, because the iterator does not
  // follow directory links by default, its contents are not listed; the link tests rely on this to
  // see a link as a single entry.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out.insert(fs::relative(it->path(), root).string() + (it->is_directory() && !it->is_symlink() ? "/" : ""));
  return out;
}

// A copy of a tree with every name in lower case (the FAT reader keeps a short name's case, tsk applies
// the lower-case flags), for `diff -r`.
void LowerCaseCopy(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from)) {
    std::string name = e.path().filename().string();
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (e.is_directory()) LowerCaseCopy(e.path(), to / name);
    else fs::copy_file(e.path(), to / name);
  }
}

// Stream saving is off by default, so the streams hook is reached only in the test that turns it
// on.
TSaveToFolderOptions Options(const fs::path& target, bool folders) {
  TSaveToFolderOptions o;
  o.Path = target.string();
  o.Folders = folders;
  o.ADS = false;
  return o;
}

constexpr auto Repair = testsupport::RepairWithoutAsking;

// One recorded collision prompt, holding the clashing name, the folder it clashed in and the name
// offered instead.
struct Question {
  std::string name, folder, proposed;
};

}  // namespace

// Registering the type lets TRenameResult serve as a QTest data column.
Q_DECLARE_METATYPE(TRenameResult)

class SaveToFolderTest : public QObject {
  Q_OBJECT
 private slots:
  // Each test starts with saving allowed, no event-pump hook and no collision question; cleanup
  // undoes all three, so an unanswered collision cannot be resolved by a handler left over from
  // another test.
  void init() {
    CanSaveFiles = true;
    PumpEventsHook = nullptr;
    SetFileExistsQuestion(nullptr);
  }
  void cleanup() {
    PumpEventsHook = nullptr;
    SetFileExistsQuestion(nullptr);
    CanSaveFiles = false;
  }

  // Builds six rows: each of the two FAT images crossed with each of the three folders.
  void folderWithStructureEqualsTskRecover_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("folder");
    for (const char* image : {"fat12", "fat32"})
      for (const char* folder : {"docs", "a", "frag"})
        QTest::newRow((std::string(image) + "/" + folder).c_str()) << QString(image) << QString(folder);
  }
  void folderWithStructureEqualsTskRecover() {
    QFETCH(QString, image);
    QFETCH(QString, folder);
    if (!testsupport::ToolsInstalled({"tsk_recover", "fls"})) KESTROVA_QSKIP_MISSING("The Sleuth Kit is not installed");
    const std::string path = testsupport::FixtureImage("fat/" + image.toStdString() + ".img");
    const fs::path dir = testsupport::TempDir("save-tsk-" + image.toStdString() + "-" + folder.toStdString());
    fs::remove_all(dir);
    fs::create_directories(dir);

    // The folder's inode as fls numbers it.
    std::string inode;
    // Takes the fls address of the undeleted directory whose path equals the folder name; fls
    // without -r lists only the root, so the match is a top-level folder.
    for (const testsupport::FlsEntry& e : testsupport::ParseFlsListing(CommandOutput("fls " + ShellQuote(path))))
      if (e.NameType == 'd' && e.MetaType == 'd' && !e.Deleted && e.Path == folder.toStdString()) inode = e.Address;
    QVERIFY(!inode.empty());
    // With -a only allocated files are written, and with -d only the tree under that inode, into
    // "tsk".
    CommandOutput("tsk_recover -a -d " + inode + " " + ShellQuote(path) + " " + ShellQuote((dir / "tsk").string()) +
                  " 2>&1");

    // Clears files, drives and open devices so the image is analysed from a clean state.
    Files = TFiles{};
    Drives.List.clear();
    CloseDevices();
    const int drive = testsupport::AddFatImageDrive(path);
    QVERIFY(drive >= 0);
    CanAnalyse = true;
    FATReader.AnalyseSystem(drive);
    int number = -1;
    // Matched case-insensitively because the FAT reader keeps a short name's upper case.
    for (size_t i = 0; i < Files.List.size(); ++i) {
      const TFile& f = Files.List[i];
      if (f.FileInfo.blnFolder && f.ParentCluster == fcRootDir && QString::fromStdString(f.FileInfo.strName).toLower() == folder)
        number = static_cast<int>(i);
    }
    QVERIFY(number >= 0);

    RecoveryMasterLink.ResetToDefaults();
    RecoveryMasterLink.OnGetSelectedFiles = [number](TSelectedFiles& s, TFileFilter& f) {
      s = {{number, false}};
      f = TFileFilter{};
      f.Deleted = false;  // tsk_recover -a: allocated files only
    };
    TSaveToFolder save;
    save.PrepareInfo();
    save.Recovery(Options(dir / "ours", true));
    RecoveryMasterLink.OnGetSelectedFiles = nullptr;
    QCOMPARE(save.Counts.Failed, 0);
    QVERIFY(save.Counts.Saved > 0);

    // The selected folder is recreated by its own name; tsk_recover writes what is inside it.
    std::vector<fs::path> made;
    for (const auto& e : fs::directory_iterator(dir / "ours")) made.push_back(e.path());
    QCOMPARE(made.size(), size_t{1});
    LowerCaseCopy(made[0], dir / "ours-lower");
    LowerCaseCopy(dir / "tsk", dir / "tsk-lower");
    // Appending "rc=$?" captures the exit status together with any output; "rc=0\n" alone means
    // diff found no differences and printed nothing.
    const std::string diff = CommandOutput("diff -r " + ShellQuote((dir / "ours-lower").string()) + " " +
                                           ShellQuote((dir / "tsk-lower").string()) + " 2>&1; echo rc=$?");
    QCOMPARE(QString::fromStdString(diff), QString("rc=0\n"));
    Files = TFiles{};
    Drives.List.clear();
    CloseDevices();
  }

  // Without folders, every file lands in the target directly. Root-level backup.tar.gz (id 7)
  // keeps its name while the one in sub2 (id 6) gets "(2)", and root report.txt (id 1) keeps its
  // name, which shows a folder's files are written before its subfolders are walked.
  void collisionsWithoutFoldersTakeTheNextFreeName() {
    Volume v;
    const int root = v.Folder("root", fcUnselected, fcRootDir);
    v.File("report.txt", fcRootDir, 1, 10);
    v.Folder("sub", fcRootDir, 100);
    v.File("report.txt", 100, 2, 20);
    v.File("README", 100, 3, 30);
    v.Folder("sub2", 100, 200);
    v.File("report.txt", 200, 4, 40);
    v.File("README", 200, 5, 50);
    v.File("backup.tar.gz", 200, 6, 60);
    v.File("backup.tar.gz", fcRootDir, 7, 70);
    v.Select(root);
    std::vector<Question> asked;
    SetFileExistsQuestion([&](const std::string& name, const std::string& folder, const std::string& proposed, bool canReplace,
                              bool canResume, TRenameResult& answer, std::string& typed) {
      // A flat save offers Replace but never Resume.
      QVERIFY(canReplace);
      QVERIFY(!canResume);
      asked.push_back({name, folder, proposed});
      typed = proposed;
      // Rename All with the proposed name makes the later clashes number themselves without
      // asking: report (3).txt and README (2).
      answer = TRenameResult::rrRenameAll;
    });
    const fs::path target = testsupport::TempDir("save-collisions") + "/target";
    fs::remove_all(target);
    TSaveToFolder save;
    save.PrepareInfo();
    save.Recovery(Options(target, false));

    // Files of the whole tree side by side; the first collision asks, Rename All decides the rest.
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(asked[0].name, std::string("report.txt"));
    QCOMPARE(asked[0].folder, target.string());
    QCOMPARE(asked[0].proposed, std::string("report (2).txt"));
    const std::map<std::string, std::string> expected = {
        {"report.txt", Content(1, 10)},          {"report (2).txt", Content(2, 20)},
        {"report (3).txt", Content(4, 40)},      {"README", Content(3, 30)},
        {"README (2)", Content(5, 50)},          {"backup.tar.gz", Content(7, 70)},
        {"backup.tar (2).gz", Content(6, 60)}};
    std::set<std::string> names;
    for (const auto& [name, content] : expected) {
      names.insert(name);
      QCOMPARE(ReadWholeFile(target / name), content);
    }
    QCOMPARE(Tree(target), names);
    QCOMPARE(save.Counts.Saved, 7);
    QCOMPARE(save.Counts.Failed, 0);
  }

  // Both selected files are named a.txt and the target already holds an a.txt, so each file meets
  // a collision. Replace writes file 1, then file 2 over it, leaving "2". Skip and Cancel leave
  // "old" and count 2 skipped. The Rename rows expect the padded typed names to be trimmed.
  void answersHoldForTheRun_data() {
    QTest::addColumn<TRenameResult>("answer");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("aTxt");  // what a.txt holds afterwards: "old", "1" or "2" (file number)
    QTest::addColumn<QStringList>("others");  // further files and the file each holds
    QTest::addColumn<int>("skipped");
    QTest::newRow("replace asks each time") << TRenameResult::rrReplace << 2 << "2" << QStringList{} << 0;
    QTest::newRow("replace all asks once") << TRenameResult::rrReplaceAll << 1 << "2" << QStringList{} << 0;
    QTest::newRow("skip asks each time") << TRenameResult::rrSkip << 2 << "old" << QStringList{} << 2;
    QTest::newRow("skip all asks once") << TRenameResult::rrSkipAll << 1 << "old" << QStringList{} << 2;
    QTest::newRow("cancel skips only the file at hand") << TRenameResult::rrCancel << 2 << "old" << QStringList{} << 2;
    QTest::newRow("rename takes the typed name") << TRenameResult::rrRename << 2 << "old"
                                                 << QStringList{"typed-1.txt=1", "typed-2.txt=2"} << 0;
    QTest::newRow("rename all asks once") << TRenameResult::rrRenameAll << 1 << "old"
                                          << QStringList{"a (2).txt=1", "a (3).txt=2"} << 0;
  }
  void answersHoldForTheRun() {
    QFETCH(TRenameResult, answer);
    QFETCH(int, questions);
    QFETCH(QString, aTxt);
    QFETCH(QStringList, others);
    QFETCH(int, skipped);
    Volume v;
    v.Select(v.File("a.txt", fcRootDir, 1, 1000));
    v.Select(v.File("a.txt", fcRootDir, 2, 2000));
    const fs::path target = testsupport::TempDir("save-answers") + "/target";
    fs::remove_all(target);
    fs::create_directories(target);
    WriteWholeFile(target / "a.txt", "old");
    int asked = 0;
    SetFileExistsQuestion([&](const std::string&, const std::string&, const std::string&, bool, bool,
                              TRenameResult& result, std::string& typed) {
      ++asked;
      result = answer;
      // The spaces around the typed name check that it is trimmed before use.
      typed = "  typed-" + std::to_string(asked) + ".txt ";
    });
    TSaveToFolder save;
    save.PrepareInfo();
    save.Recovery(Options(target, false));
    QCOMPARE(asked, questions);
    const std::map<QString, std::string> content = {{"old", "old"}, {"1", Content(1, 1000)}, {"2", Content(2, 2000)}};
    QCOMPARE(ReadWholeFile(target / "a.txt"), content.at(aTxt));
    std::set<std::string> expected{"a.txt"};
    for (const QString& o : others) {
      const auto parts = o.split('=');
      expected.insert(parts[0].toStdString());
      QCOMPARE(ReadWholeFile(target / parts[0].toStdString()), content.at(parts[1]));
    }
    QCOMPARE(Tree(target), expected);
    QCOMPARE(save.Counts.Skipped, skipped);
    QCOMPARE(save.Counts.Failed, 0);
  }

  // With no handler installed, the collision is counted as Skipped and the user's file is left
  // untouched.
  void anExistingFileIsNeverReplacedWithoutAnAnswer() {
    Volume v;
    v.Select(v.File("a.txt", fcRootDir, 1, 100));
    const fs::path target = testsupport::TempDir("save-no-answer") + "/target";
    fs::remove_all(target);
    fs::create_directories(target);
    WriteWholeFile(target / "a.txt", "mine");
    TSaveToFolder save;  // no question installed: nothing can answer Replace
    save.PrepareInfo();
    save.Recovery(Options(target, false));
    QCOMPARE(ReadWholeFile(target / "a.txt"), std::string("mine"));
    QCOMPARE(Tree(target), (std::set<std::string>{"a.txt"}));
    QCOMPARE(save.Counts.Skipped, 1);
    QCOMPARE(save.Counts.Saved, 0);
  }

  void craftedNamesLandInsideTheTarget_data() {
    QTest::addColumn<bool>("folders");
    QTest::newRow("folders kept") << true;
    QTest::newRow("folders not kept") << false;
  }
  // The root folder and its files carry traversal, absolute, empty, NUL, control-character,
  // over-long and backslash names. There are 10 root files with ids 1–10, then escape.txt as 11
  // and ".." under 600 as 12, so id ends at 13 and id − 1 = 12 files are expected.
  void craftedNamesLandInsideTheTarget() {
    QFETCH(bool, folders);
    Volume v;
    const int root = v.Folder("..", fcUnselected, fcRootDir);
    const std::vector<std::string> names = {"..", "a/../../b", ".", "", "/etc/evil", std::string("nul\0x", 5),
                                            "ctl\x01\x1f", std::string(300, 'n') + ".txt", "..\\..\\win", "ok.txt"};
    int64_t id = 1;
    for (const auto& n : names) v.File(n, fcRootDir, id++, 5);
    v.Folder("../x", fcRootDir, 500);
    v.File("../../escape.txt", 500, id++, 5);
    v.Folder("a/../../d", 500, 600);
    v.File("..", 600, id++, 5);
    v.Select(root);
    // The target sits inside a fresh cage, so anything that escapes the target shows up beside it.
    const fs::path cage = testsupport::TempDir(std::string("save-crafted-") + (folders ? "1" : "0"));
    fs::remove_all(cage);
    fs::create_directories(cage / "target");
    TSaveToFolder save;
    // The repair hook turns each bad name into a valid one without asking, and the preset Rename
    // All numbers names that clash after repair instead of prompting.
    save.OnValidateName = Repair;
    save.PrepareInfo();
    save.RenameResult = TRenameResult::rrRenameAll;
    save.Recovery(Options(cage / "target", folders));
    QCOMPARE(save.Counts.Saved, static_cast<int>(id - 1));
    QCOMPARE(save.Counts.Failed, 0);
    // Nothing beside the target, nothing that is not a plain file or folder inside it.
    QCOMPARE(Tree(cage).count("target/"), size_t{1});
    for (const std::string& p : Tree(cage)) {
      QVERIFY2(p.rfind("target/", 0) == 0, p.c_str());
      QVERIFY(!fs::is_symlink(cage / p));
    }
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(cage / "target")) {
      const std::string name = e.path().filename().string();
      // Every entry, folder or file, must pass the same name check used by the save.
      QVERIFY2(IsValidFileName(name), name.c_str());
      if (e.is_regular_file()) ++files;
    }
    QCOMPARE(files, static_cast<int>(id - 1));
  }

  // Before the run, the target already holds SUB as a directory link to "outside" and top.txt as a
  // file link to victim. Even with Replace answered, neither link may be written through, so both
  // files count as Failed and victim keeps "keep".
  void linksInTheTargetAreNotFollowed() {
    Volume v;
    const int sub = v.Folder("SUB", fcRootDir, 100);
    v.File("f.txt", 100, 1, 10);
    v.Select(sub);
    v.Select(v.File("top.txt", fcRootDir, 2, 10));
    const fs::path cage = testsupport::TempDir("save-links");
    fs::remove_all(cage);
    fs::create_directories(cage / "target");
    fs::create_directories(cage / "outside");
    WriteWholeFile(cage / "outside" / "victim", "keep");
    fs::create_directory_symlink(cage / "outside", cage / "target" / "SUB");
    fs::create_symlink(cage / "outside" / "victim", cage / "target" / "top.txt");
    SetFileExistsQuestion([](const std::string&, const std::string&, const std::string&, bool, bool, TRenameResult& r,
                             std::string&) { r = TRenameResult::rrReplace; });
    TSaveToFolder save;
    save.PrepareInfo();
    save.Recovery(Options(cage / "target", true));
    QCOMPARE(Tree(cage / "outside"), (std::set<std::string>{"victim"}));
    QCOMPARE(ReadWholeFile(cage / "outside" / "victim"), std::string("keep"));
    QCOMPARE(save.Counts.Saved, 0);
    QCOMPARE(save.Counts.Failed, 2);
  }

  // The first event pump clears CanSaveFiles, stopping the copy mid-file.
  void aStopInMidFileLeavesNoFileReportedAsSaved() {
    Volume v;
    v.Select(v.File("big.bin", fcRootDir, 1, 300000));
    v.Select(v.File("next.bin", fcRootDir, 2, 10));
    int pumps = 0;
    PumpEventsHook = [&] {
      if (++pumps == 1) CanSaveFiles = false;  // the user stops after the first 128 KiB
    };
    const fs::path target = testsupport::TempDir("save-stop") + "/target";
    fs::remove_all(target);
    TSaveToFolder save;
    save.PrepareInfo();
    save.Recovery(Options(target, false));
    QCOMPARE(save.Counts.Saved, 0);
    QCOMPARE(save.Counts.Stopped, 1);
    // 131072 = 128 × 1024, the single chunk written before the stop; the partly written file
    // counts as Stopped, not Saved.
    QCOMPARE(save.Counts.Bytes, int64_t{131072});
    // The stop ends the whole run, so the next file is never started.
    QVERIFY(!fs::exists(target / "next.bin"));
  }

  // One unreadable file counts as Failed but does not end the run; the readable file after it is
  // still saved in full.
  void aFileThatCannotBeReadCountsAsFailed() {
    Volume v;
    v.Select(v.File("bad.bin", fcRootDir, kUnreadable, 5000));
    v.Select(v.File("good.bin", fcRootDir, 2, 5000));
    const fs::path target = testsupport::TempDir("save-unreadable") + "/target";
    fs::remove_all(target);
    TSaveToFolder save;
    save.PrepareInfo();
    save.Recovery(Options(target, false));
    QCOMPARE(save.Counts.Failed, 1);
    QCOMPARE(save.Counts.Saved, 1);
    QCOMPARE(ReadWholeFile(target / "good.bin"), Content(2, 5000));
  }

  // 4294967295 is the largest size FAT can hold; one byte more must set LargerThanFAT.
  void sizePassNotesFilesTooLargeForFAT_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("larger");
    QTest::newRow("4 GiB minus one byte") << qint64{4294967295} << false;
    QTest::newRow("4 GiB") << qint64{4294967296} << true;
  }
  // Only the size pass runs, so the huge file is never read; RecoverySize adds the file inside the
  // selected folder to the 10-byte root file.
  void sizePassNotesFilesTooLargeForFAT() {
    QFETCH(qint64, size);
    QFETCH(bool, larger);
    Volume v;
    const int folder = v.Folder("f", fcRootDir, 100);
    v.File("huge", 100, 1, size);
    v.Select(folder);
    v.Select(v.File("small", fcRootDir, 2, 10));
    TSaveToFolder save;
    save.PrepareInfo();
    save.PrepareRecovery();
    QCOMPARE(save.LargerThanFAT, larger);
    QCOMPARE(save.RecoverySize, int64_t{size} + 10);
  }

  // With nothing selected, the target folder is not even created.
  void emptySelectionWritesNothing() {
    Volume v;
    const fs::path target = testsupport::TempDir("save-empty") + "/target";
    fs::remove_all(target);
    TSaveToFolder save;
    save.PrepareInfo();
    save.Recovery(Options(target, true));
    QVERIFY(!fs::exists(target));
  }

  void foldersFollowTheFilter() {
    Volume v;
    const int live = v.Folder("live-empty", fcRootDir, 100);
    const int gone = v.Folder("gone", fcRootDir, 200, true);
    v.File("x.txt", 200, 1, 10, true);
    // The pairs name a folder index and a flag per selected entry; the same save object is reused
    // for both runs, with PrepareInfo called before each.
    v.selection = {{live, false}, {gone, true}};
    const fs::path target = testsupport::TempDir("save-filter") + "/target";

    // Existing only: the empty live folder is made, the deleted one and its deleted file are not.
    fs::remove_all(target);
    v.filter.Deleted = false;
    TSaveToFolder save;
    save.PrepareInfo();
    save.Recovery(Options(target, true));
    QCOMPARE(Tree(target), (std::set<std::string>{"live-empty/"}));

    // Deleted only: the deleted folder is made with its file, the live empty one is not.
    fs::remove_all(target);
    v.filter.Deleted = true;
    v.filter.Existing = false;
    save.PrepareInfo();
    save.Recovery(Options(target, true));
    QCOMPARE(Tree(target), (std::set<std::string>{"gone/", "gone/x.txt"}));
  }

  // The stream hook is called once only when the option is on and FolderKeepsStreams reports that
  // the target keeps streams; otherwise it is never called.
  void streamsFollowTheOptionAndTheTarget() {
    Volume v;
    v.Select(v.File("s.txt", fcRootDir, 1, 10));
    int calls = 0;
    RecoveryMasterLink.OnRecoveryAllADS = [&](int, const std::string&) {
      ++calls;
      return TSaveFileResult{};
    };
    const fs::path target = testsupport::TempDir("save-streams") + "/target";
    for (bool ads : {false, true}) {
      fs::remove_all(target);
      calls = 0;
      TSaveToFolder save;
      save.PrepareInfo();
      TSaveToFolderOptions o = Options(target, false);
      o.ADS = ads;
      save.Recovery(o);
      QCOMPARE(save.TargetKeepsStreams, FolderKeepsStreams(target.string()));
      QCOMPARE(calls, ads && save.TargetKeepsStreams ? 1 : 0);
    }
    // Restores the default hooks so this counting hook does not outlive the test.
    RecoveryMasterLink.ResetToDefaults();
  }

  // The number goes before the last dot only; a name whose only dot is its first character is
  // treated as having no extension.
  void numberedNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("expected");
    QTest::newRow("extension") << "report.txt" << 2 << "report (2).txt";
    QTest::newRow("none") << "README" << 2 << "README (2)";
    QTest::newRow("last dot") << "backup.tar.gz" << 3 << "backup.tar (3).gz";
    QTest::newRow("leading dot") << ".profile" << 2 << ".profile (2)";
  }
  void numberedNames() {
    QFETCH(QString, name);
    QFETCH(int, k);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(NumberedName(name.toStdString(), k)), expected);
  }

  // 255 x's plus ".jpg" is 259 characters; the result is held to 255 and still ends in the
  // 9-character " (12).jpg", so the stem is cut to 246.
  void numberedNamesStayOneEntry() {
    const std::string name = NumberedName(std::string(255, 'x') + ".jpg", 12);
    QCOMPARE(name.size(), size_t{255});
    QVERIFY(name.ends_with(" (12).jpg"));
  }

  // Builds a fake sysfs in which the device holding the target maps, through dev/block, to
  // partition loop0p1 of loop device 7:0, whose backing_file names the image.
  void targetOnTheImageOfItsOwnLoopDevice() {
    // A fake sysfs where the target's file system sits on loop device 7:0 (partition 259:0 of it).
    const fs::path dir = testsupport::TempDir("save-same-drive");
    fs::remove_all(dir);
    fs::create_directories(dir / "target");
    const fs::path image = dir / "disk.img", other = dir / "other.img";
    WriteWholeFile(image, "image");
    WriteWholeFile(other, "other");
    struct stat st;
    QCOMPARE(stat((dir / "target").c_str(), &st), 0);
    // The "major:minor" of the target's own file system is the key under dev/block that loopOf
    // links to the partition folder.
    const std::string dev = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    const fs::path sys = dir / "sys";
    auto loopOf = [&](const std::string& backing) {
      fs::remove_all(sys);
      fs::create_directories(sys / "devices" / "loop0" / "loop");
      fs::create_directories(sys / "devices" / "loop0" / "loop0p1");
      fs::create_directories(sys / "dev" / "block");
      WriteWholeFile(sys / "devices" / "loop0" / "dev", "7:0\n");
      WriteWholeFile(sys / "devices" / "loop0" / "loop" / "backing_file", backing + "\n");
      WriteWholeFile(sys / "devices" / "loop0" / "loop0p1" / "partition", "1\n");
      fs::create_directory_symlink(sys / "devices" / "loop0" / "loop0p1", sys / "dev" / "block" / dev);
      fs::create_directory_symlink(sys / "devices" / "loop0", sys / "dev" / "block" / "7:0");
    };
    loopOf(image.string());
    QVERIFY(IsTargetOnSource((dir / "target").string(), image.string(), sys.string()));
    // A path that does not exist yet is still expected to count as lying on the source.
    QVERIFY(IsTargetOnSource((dir / "target" / "not" / "made" / "yet").string(), image.string(), sys.string()));
    QVERIFY(!IsTargetOnSource((dir / "target").string(), other.string(), sys.string()));
    // A backing file marked " (deleted)" no longer matches the image path.
    loopOf(image.string() + " (deleted)");
    QVERIFY(!IsTargetOnSource((dir / "target").string(), image.string(), sys.string()));
    fs::remove_all(sys);
    // Without sysfs, or with an image that does not exist, the target is never judged to be on the
    // source.
    QVERIFY(!IsTargetOnSource((dir / "target").string(), image.string(), sys.string()));
    QVERIFY(!IsTargetOnSource((dir / "target").string(), (dir / "missing.img").string(), sys.string()));
  }
};

QTEST_MAIN(SaveToFolderTest)
#include "save_to_folder_test.moc"
