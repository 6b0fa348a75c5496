// The found-file accessor: its fixed answers when no handler is set or a handler throws, the default
// handlers over the file list for wrong numbers, real data and the first-cluster offer on FAT volumes, and
// reads from another thread queued behind the engine's sector lock.
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/sector_lock.h"
#include "tests/support/commands.h"
#include "tests/support/fixtures.h"
#include "ui/preview/core/preview_link.h"

namespace {

// Mounts an image as a new drive and analyses it; the drive's number.
int MountAndAnalyse(const std::string& path) {
  const int drive = Mount(Drives, path, false);
  if (drive < 0) return -1;
  CanAnalyse = true;
  AnalyseDrive(drive);
  CanAnalyse = false;
  return drive;
}

std::vector<int> DeletedFiles(int drive, const std::string& lowerSuffix) {
  std::vector<int> found;
  for (size_t i = 0; i < Files.List.size(); ++i) {
    const TFileInfo& f = Files.List[i].FileInfo;
    std::string name = f.strName;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (f.aDriveNumber == drive && f.blnDeleted && !f.blnFolder && name.size() >= lowerSuffix.size() &&
        name.compare(name.size() - lowerSuffix.size(), lowerSuffix.size(), lowerSuffix) == 0)
      found.push_back(static_cast<int>(i));
  }
  return found;
}

uint32_t Le(const std::vector<char>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

// fat32.img holds a deleted photo written at cluster 0x10123. As Windows leaves such an entry, its first
// cluster's high word is cleared in a copy; with `headerAtLowCluster` the photo's first sector is also
// copied to the free cluster 0x0123, so that both candidates start like a JPEG.
std::string HighWordCopy(bool headerAtLowCluster, const std::string& name) {
  const std::string src = testsupport::FixtureImage("fat/fat32.img");
  std::ifstream in(src, std::ios::binary);
  std::vector<char> img((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const uint32_t bps = Le(img, 11, 2), spc = Le(img, 13, 1), reserved = Le(img, 14, 2), fats = Le(img, 16, 1);
  const uint32_t fatSize = Le(img, 36, 4);
  auto clusterAt = [&](uint32_t c) { return (static_cast<size_t>(reserved + fats * fatSize) + (c - 2) * spc) * bps; };
  const char kEntry[] = "\xE5HOTO   JPG";
  auto it = std::search(img.begin(), img.end(), kEntry, kEntry + 11);
  if (it == img.end()) return {};
  const size_t entry = static_cast<size_t>(it - img.begin());
  if (Le(img, entry + 20, 2) != 1 || Le(img, entry + 26, 2) != 0x0123) return {};
  img[entry + 20] = img[entry + 21] = 0;
  if (headerAtLowCluster) {
    if (Le(img, reserved * bps + 0x123 * 4, 4) != 0) return {};  // the low cluster must be free
    std::memcpy(img.data() + clusterAt(0x123), img.data() + clusterAt(0x10123), bps);
  }
  const std::string path = testsupport::TempDir("preview-link-" + name) + "/" + name;
  std::ofstream(path, std::ios::binary).write(img.data(), static_cast<std::streamsize>(img.size()));
  return path;
}

}  // namespace

class PreviewLinkTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    Files = TFiles{};
    Folders = TFolders{};
    Drives.List.clear();
    PreviewLink.ResetToDefaults();
  }

  // Unset events and throwing handlers give the same fixed answers.
  void fallbacksWithoutOrFailingHandlers() {
    for (bool throwing : {false, true}) {
      TPreviewLink link;
      if (throwing) {
        auto boom = [](int) -> bool { throw std::runtime_error("handler failed"); };
        link.OnGetIsFileWrongNumber = boom;
        link.OnGetFileIsFolder = boom;
        link.OnGetFileName = [](int) -> std::string { throw std::runtime_error("x"); };
        link.OnGetFileSize = [](int) -> int64_t { throw std::runtime_error("x"); };
        link.OnGetFileDeleted = boom;
        link.OnGetFileIconIndex = [](int) -> int { throw std::runtime_error("x"); };
        link.OnGetFileDriveNumber = [](int) -> int { throw std::runtime_error("x"); };
        link.OnGetFileThumbnailReceived = boom;
        link.OnGetFirstClusters = boom;
        link.OnGetFileData = [](int, std::vector<uint8_t>& r, int64_t, int64_t) {
          r.assign(10, 1);  // part of a read, then a failure: nothing of it is handed over
          throw std::runtime_error("x");
        };
      }
      QCOMPARE(link.IsFileWrongNumber(3), false);
      QCOMPARE(link.GetFileIsFolder(3), false);
      QCOMPARE(link.GetFileName(3), std::string());
      QCOMPARE(link.GetFileSize(3), int64_t{0});
      QCOMPARE(link.GetFileDeleted(3), false);
      QCOMPARE(link.GetFileIconIndex(3), -1);
      QCOMPARE(link.GetFileDriveNumber(3), 0);
      QCOMPARE(link.GetFileThumbnailReceived(3), false);
      QCOMPARE(link.GetFirstClusters(3), false);
      std::vector<uint8_t> data(5, 9);
      link.GetFileData(data, 3, 0, 5);
      QVERIFY(data.empty());
    }
  }

  // The defaults answer a wrong number without touching the list.
  void defaultsForWrongNumbers() {
    QVERIFY(MountAndAnalyse(testsupport::FixtureImage("fat/gallery.img")) >= 0);
    const int count = static_cast<int>(Files.List.size());
    QVERIFY(count > 0);
    for (int n : {-1, count, count + 100, INT32_MIN}) {
      QVERIFY(PreviewLink.IsFileWrongNumber(n));
      QCOMPARE(PreviewLink.GetFileIsFolder(n), false);
      QCOMPARE(PreviewLink.GetFileName(n), std::string());
      QCOMPARE(PreviewLink.GetFileSize(n), int64_t{0});
      QCOMPARE(PreviewLink.GetFileDeleted(n), false);
      QCOMPARE(PreviewLink.GetFileIconIndex(n), -1);
      QCOMPARE(PreviewLink.GetFileDriveNumber(n), 0);
      QCOMPARE(PreviewLink.GetFileThumbnailReceived(n), false);
      QCOMPARE(PreviewLink.GetFirstClusters(n), false);
      std::vector<uint8_t> data(4, 1);
      PreviewLink.GetFileData(data, n, 0, 100);
      QVERIFY(data.empty());
    }
  }

  // A valid number: the entry's own fields, and its data as The Sleuth Kit reads it.
  void defaultsForAFoundFile() {
    const int drive = MountAndAnalyse(testsupport::FixtureImage("fat/gallery.img"));
    QVERIFY(drive >= 0);
    int n = -1;
    for (size_t i = 0; i < Files.List.size(); ++i)
      if (Files.List[i].FileInfo.strName == "captions.txt") n = static_cast<int>(i);
    QVERIFY(n >= 0);
    const TFileInfo& f = Files.List[static_cast<size_t>(n)].FileInfo;
    QVERIFY(!PreviewLink.IsFileWrongNumber(n));
    QCOMPARE(PreviewLink.GetFileName(n), f.strName);
    QCOMPARE(PreviewLink.GetFileSize(n), int64_t{34});
    QCOMPARE(PreviewLink.GetFileIsFolder(n), false);
    QCOMPARE(PreviewLink.GetFileDeleted(n), false);
    QCOMPARE(PreviewLink.GetFileIconIndex(n), static_cast<int>(f.IconIndex));
    QCOMPARE(PreviewLink.GetFileDriveNumber(n), drive);
    std::vector<uint8_t> data;
    PreviewLink.GetFileData(data, n, 0, 34);
    QCOMPARE(std::string(data.begin(), data.end()), std::string("Captions of the holiday pictures.\n"));
    PreviewLink.GetFileData(data, n, 9, 3);
    QCOMPARE(std::string(data.begin(), data.end()), std::string("of "));
    // Only live FAT32 files, folders and other volumes never offer a first-cluster change.
    QCOMPARE(PreviewLink.GetFirstClusters(n), false);
  }

  // "Change first cluster" is offered for a deleted FAT32 file with more than one candidate only.
  void firstClustersOnFat32() {
    const std::string two = HighWordCopy(true, "two-candidates.img");
    const std::string one = HighWordCopy(false, "one-candidate.img");
    QVERIFY(!two.empty() && !one.empty());
    const struct {
      std::string path;
      bool offered;
      size_t candidates;
    } cases[] = {{two, true, 2}, {one, false, 1}};
    for (const auto& c : cases) {
      init();  // one copy at a time: both carry the same volume serial
      const int drive = MountAndAnalyse(c.path);
      QVERIFY(drive >= 0);
      QCOMPARE(Drives.List[static_cast<size_t>(drive)].FileSystem, TFileSystem::fsFAT32);
      const std::vector<int> photos = DeletedFiles(drive, "hoto.jpg");
      QCOMPARE(photos.size(), size_t{1});
      QCOMPARE(PreviewLink.GetFirstClusters(photos[0]), c.offered);
      const TFileInfo& f = Files.List[static_cast<size_t>(photos[0])].FileInfo;
      QCOMPARE(f.FirstClusters.size(), c.candidates);  // kept for the chooser
      QCOMPARE(f.FirstClusters.back(), int64_t{0x10123});
    }
  }

  // The same question on FAT16 is answered without looking for candidates.
  void firstClustersOnFat16() {
    const int drive = MountAndAnalyse(testsupport::FixtureImage("fat/fat16.img"));
    QVERIFY(drive >= 0);
    QCOMPARE(Drives.List[static_cast<size_t>(drive)].FileSystem, TFileSystem::fsFAT16);
    const std::vector<int> deleted = DeletedFiles(drive, "");
    QVERIFY(!deleted.empty());
    for (int n : deleted) {
      QCOMPARE(PreviewLink.GetFirstClusters(n), false);
      QVERIFY(!Files.List[static_cast<size_t>(n)].FileInfo.FirstClustersChanged);
    }
  }

  // An outside library's thread reads through the sector lock: while the engine holds it, the read waits.
  void readsFromAnotherThreadWaitForTheSectorLock() {
    QVERIFY(MountAndAnalyse(testsupport::FixtureImage("fat/gallery.img")) >= 0);
    int n = -1;
    for (size_t i = 0; i < Files.List.size(); ++i)
      if (Files.List[i].FileInfo.strName == "beach.png") n = static_cast<int>(i);
    QVERIFY(n >= 0);
    std::atomic<bool> done{false};
    std::vector<uint8_t> data;
    std::unique_lock<std::recursive_mutex> held(SectorReadLock());
    std::thread reader([&] {
      PreviewLink.GetFileData(data, n, 0, 805);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QVERIFY(!done);
    held.unlock();
    reader.join();
    QVERIFY(done);
    QCOMPARE(data.size(), size_t{805});
    QCOMPARE(data[1], uint8_t{'P'});
  }
};

QTEST_MAIN(PreviewLinkTest)
#include "preview_link_test.moc"
