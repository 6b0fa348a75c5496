// The recovery link: defaults when an event is unbound, fails or gets a wrong number, the engine bindings,
// and the selection the wizard takes from the file list, the folder tree and the recovery list.
#include <QtTest>
#include <filesystem>
#include <stdexcept>

#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "tests/support/fixtures.h"
#include "output/recovery_master_link.h"

namespace {

// Builds an entry from cleared defaults, sets only the fields these tests read, and adds it to the
// global Files under the given parent cluster. It returns the number Files.Add assigns, which the
// tests pass to the link. Children of a folder are added with the folder's FirstCluster as their
// parent, for example 100 below.
int AddEntry(const std::string& name, bool folder, bool deleted, int64_t parent, int64_t cluster, int64_t size = 0) {
  TFileInfo f;
  // ClearInfo runs first so every field not set below keeps its cleared value.
  TFiles::ClearInfo(f, 0);
  f.blnFolder = folder;
  f.blnDeleted = deleted;
  f.strName = name;
  f.FirstCluster = cluster;
  f.aSize = size;
  return Files.Add(f, parent, false);
}

}  // namespace

class RecoveryMasterLinkTest : public QObject {
  Q_OBJECT
 private slots:
  // Resets each global the link and FillSelectedFiles read: the drive link, the file list, the
  // link's handlers and the selection source. Every test therefore starts with an empty list and
  // the default bindings.
  void init() {
    drivelink::ResetForTests(1);
    Files = TFiles{};
    RecoveryMasterLink.ResetToDefaults();
    RecoverySelectionSource = TRecoverySelectionSource{};
  }
  // Resets the same globals and also empties Drives.List, so no state from this test reaches the
  // next one.
  void cleanup() {
    RecoverySelectionSource = TRecoverySelectionSource{};
    RecoveryMasterLink.ResetToDefaults();
    Files = TFiles{};
    Drives.List.clear();
  }

  void wrongNumbersGiveTheDefaults() {
    // With the file list empty every number is wrong, so each getter returns its neutral value:
    // empty name, zero size, icon -1, drive 0, no data and no parent clusters.
    const TRecoveryMasterLink& link = RecoveryMasterLink;
    QVERIFY(link.IsFileWrongNumber(5));
    QVERIFY(!link.GetFileIsFolder(5));
    QCOMPARE(link.GetFileName(5), std::string());
    QCOMPARE(link.GetFileSize(5), int64_t{0});
    QVERIFY(!link.GetFileDeleted(5));
    QCOMPARE(link.GetFileIconIndex(5), -1);
    QCOMPARE(link.GetFileDriveNumber(5), 0);
    QCOMPARE(link.GetFileFirstCluster(5), int64_t{0});
    QVERIFY(link.GetFileData(5, 0, 10).empty());
    QVERIFY(link.GetParentClusters(7, fcRootDir).empty());
    QCOMPARE(link.GetFilePath(0), std::string());
    const std::string target = testsupport::TempDir("link-wrong") + "/x";
    // Recovery of a wrong number must fail before writing anything: Complete is false, Error is
    // nonzero and the target path does not exist afterwards.
    const TSaveFileResult r = link.Recovery(5, target);
    QVERIFY(!r.Complete());
    QVERIFY(r.Error != 0);
    QVERIFY(!std::filesystem::exists(target));
  }

  void failingOrUnboundEventsGiveTheDefaults() {
    // Unlike the global RecoveryMasterLink, which ResetToDefaults binds to Files, a fresh link has
    // no handlers, so each call falls back to the same defaults as for a wrong number.
    TRecoveryMasterLink link;  // nothing bound
    QCOMPARE(link.GetFileName(0), std::string());
    QCOMPARE(link.GetFileIconIndex(0), -1);
    QVERIFY(!link.IsFiltered(false, false, true, true));
    QVERIFY(link.Recovery(0, "/nowhere").Error != 0);
    // With no handler bound, GetSelectedFiles leaves both arguments untouched: the one entry stays
    // and filter.Existing stays false.
    TSelectedFiles files{{3, true}};
    TFileFilter filter;
    filter.Existing = false;
    link.GetSelectedFiles(files, filter);
    QCOMPARE(files.size(), size_t{1});
    QVERIFY(!filter.Existing);
    // The handlers throw a std::exception, an int and bad_alloc. The link catches each one and
    // returns the default, and Recovery still reports a nonzero Error.
    link.OnGetFileName = [](int) -> std::string { throw std::runtime_error("broken"); };
    link.OnGetFileSize = [](int) -> int64_t { throw 1; };
    link.OnRecovery = [](int, const std::string&, bool) -> TSaveFileResult { throw std::bad_alloc(); };
    QCOMPARE(link.GetFileName(0), std::string());
    QCOMPARE(link.GetFileSize(0), int64_t{0});
    QVERIFY(link.Recovery(0, "/nowhere").Error != 0);
  }

  void defaultsReadTheFileList() {
    // The folder sits at cluster 100 under the root, and a.txt is added with parent cluster 100,
    // so it lies inside docs.
    const int folder = AddEntry("docs", true, false, fcRootDir, 100);
    const int file = AddEntry("a.txt", false, true, 100, 7, 1234);
    const TRecoveryMasterLink& link = RecoveryMasterLink;
    QVERIFY(link.GetFileIsFolder(folder));
    QCOMPARE(link.GetFileName(file), std::string("a.txt"));
    QCOMPARE(link.GetFileSize(file), int64_t{1234});
    QVERIFY(link.GetFileDeleted(file));
    QCOMPARE(link.GetFileFirstCluster(folder), int64_t{100});
    // Only a.txt has parent cluster 100, so it is the single number returned.
    QCOMPARE(link.GetParentClusters(0, 100), (TInt64DynArray{file}));
    // Shown when the file or its folder is deleted only with deleted files shown.
    QVERIFY(link.IsFiltered(true, false, true, true));
    // The second argument marks the folder as deleted and the last one turns off deleted files, so
    // the entry is filtered out. The same call with nothing deleted passes.
    QVERIFY(!link.IsFiltered(false, true, true, false));
    QVERIFY(link.IsFiltered(false, false, true, false));
  }

  void filesOfTheFileList() {
    // The file list offers gone, folder, live and 999 in that order, and 999 has no entry.
    const int folder = AddEntry("sub", true, false, fcRootDir, 100);
    const int live = AddEntry("live.txt", false, false, fcRootDir, 5);
    const int gone = AddEntry("gone.txt", false, true, fcRootDir, 6);
    TFileFilter shown;
    shown.Deleted = false;  // existing files only
    // The filter is captured by reference, so changing shown.Deleted later changes what
    // FillSelectedFiles receives without rebinding the callback.
    RecoverySelectionSource.FileFilter = [&] { return shown; };
    RecoverySelectionSource.FileListSelection = [&] { return std::vector<int>{gone, folder, live, 999}; };
    // treeImage and searchResults are captured by reference too, so later steps change what the
    // tree and the search-results callbacks report.
    int treeImage = EngineIcons.FolderNormal;
    bool searchResults = false;
    RecoverySelectionSource.FolderTreeSelection = [&](int& n, int& image) {
      n = 0;
      image = treeImage;
      return true;
    };
    RecoverySelectionSource.FileListShowsSearchResults = [&] { return searchResults; };

    TSelectedFiles files;
    TFileFilter filter;
    // With rsFiles the selection comes from the file list, and filter receives the main window's
    // filter, here with Deleted off.
    FillSelectedFiles(TRecoverySender::rsFiles, files, filter);
    // The folder is always taken, the hidden deleted file is not, the wrong number is dropped.
    QCOMPARE(files.size(), size_t{2});
    QCOMPARE(files[0].FileIndex, folder);
    QCOMPARE(files[1].FileIndex, live);
    QVERIFY(!files[1].blnDeleted);
    QVERIFY(!filter.Deleted);

    // Inside a deleted folder everything counts as deleted, except in search results.
    shown.Deleted = true;
    // With the tree showing the deleted-folder image and deleted files shown, all three real
    // entries are taken and each is marked deleted, whatever its own flag.
    treeImage = EngineIcons.FolderDeleted;
    FillSelectedFiles(TRecoverySender::rsFiles, files, filter);
    QCOMPARE(files.size(), size_t{3});
    for (const auto& f : files) QVERIFY(f.blnDeleted);
    // In search results the tree's image no longer applies, so each entry keeps its own deleted
    // flag and only gone.txt is marked.
    searchResults = true;
    FillSelectedFiles(TRecoverySender::rsFiles, files, filter);
    QCOMPARE(files.size(), size_t{3});
    QVERIFY(files[0].blnDeleted);  // gone.txt itself
    QVERIFY(!files[1].blnDeleted);
    QVERIFY(!files[2].blnDeleted);
  }

  void folderOfTheTreeAndTheRecoveryList() {
    const int folder = AddEntry("sub", true, false, fcRootDir, 100);
    const int gone = AddEntry("gone.txt", false, true, fcRootDir, 6);
    // files starts with a stray entry, which shows that FillSelectedFiles clears the list before
    // filling it.
    TSelectedFiles files{{42, false}};
    TFileFilter filter;

    // Nothing supplied: nothing selected.
    FillSelectedFiles(TRecoverySender::rsFolders, files, filter);
    QVERIFY(files.empty());
    FillSelectedFiles(TRecoverySender::rsRecoveryList, files, filter);
    QVERIFY(files.empty());

    // The tree reports the live folder with the deleted-folder image, so the single entry taken is
    // marked deleted even though the folder's own flag is false.
    RecoverySelectionSource.FolderTreeSelection = [&](int& n, int& image) {
      n = folder;
      image = EngineIcons.FolderDeleted;
      return true;
    };
    FillSelectedFiles(TRecoverySender::rsFolders, files, filter);
    QCOMPARE(files.size(), size_t{1});
    QCOMPARE(files[0].FileIndex, folder);
    QVERIFY(files[0].blnDeleted);

    // The recovery list ignores the main window's filter.
    TFileFilter hidden;
    // This filter hides everything except images. The recovery list still takes both real entries
    // and drops -1, and it hands back a filter with existing, deleted and all files on and images
    // off.
    hidden.Existing = hidden.Deleted = hidden.AllFiles = false;
    hidden.Image = true;
    RecoverySelectionSource.FileFilter = [&] { return hidden; };
    RecoverySelectionSource.RecoveryListItems = [&] { return std::vector<int>{gone, -1, folder}; };
    FillSelectedFiles(TRecoverySender::rsRecoveryList, files, filter);
    QCOMPARE(files.size(), size_t{2});
    QVERIFY(files[0].blnDeleted);
    QVERIFY(!files[1].blnDeleted);
    QVERIFY(filter.Existing && filter.Deleted && filter.AllFiles && !filter.Image);
  }
};

// QTEST_MAIN creates the application and runs every private slot, with init before and cleanup
// after each test.
QTEST_MAIN(RecoveryMasterLinkTest)
#include "recovery_master_link_test.moc"
