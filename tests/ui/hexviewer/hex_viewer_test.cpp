// The hex viewer window: one window at a time, empty windows, sizes and sectors, the find panel's Tab ring,
// the stored placement and panels, the information rows per object kind, the read callback against dd on
// a real FAT16 image, a 2 TiB sparse image held in the control's window buffer, and the calculator.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/file_data.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/modal.h"
#include "ui/hexviewer/binhex.h"
#include "ui/hexviewer/hex_viewer.h"
#include "ui/main/main_routing.h"

namespace {

// Converts engine strings to QString through fromStdString, which reads them as UTF-8, so they can
// be compared with widget texts and language entries.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Opens the window for `info` and runs `act` on it once it is up; the window is closed afterwards.
void WithViewer(const THexViewerInfo& info, const std::function<void(TfHexViewer*)>& act, int64_t offset = 0) {
  bool ran = false;
  // The callback is armed before ShowHexViewer because the show call does not return while the
  // window is open; the callback is the only place where the open window can be driven.
  testsupport::WhenModalOpens<TfHexViewer>([&](TfHexViewer* w) {
    // The short wait lets the window finish its show and first layout before `act` touches its
    // widgets.
    QTest::qWait(50);
    act(w);
    ran = true;
    // Closing here is what lets ShowHexViewer return; without it the test would stay inside the
    // show call.
    w->close();
  });
  ShowHexViewer(info, offset);
  // `ran` stays false if the window never opened, so a viewer that failed to show fails here
  // instead of passing with untouched results.
  QVERIFY(ran);
  // Closing must also clear the pointer HexViewerWindow reports; every test that uses this helper
  // checks that.
  QVERIFY(HexViewerWindow() == nullptr);
}

// The drive number is used as given and not checked here, so DriveView(999) serves as the
// missing-drive case.
THexViewerInfo DriveView(int number) {
  THexViewerInfo info;
  info.HexViewerObject = THexViewerObject::hvoDrive;
  info.DriveNumber = number;
  return info;
}

// The drive is passed apart from the file record, so callers keep it equal to
// file.FileInfo.aDriveNumber.
THexViewerInfo FileView(int drive, const TFile& file) {
  THexViewerInfo info;
  info.HexViewerObject = THexViewerObject::hvoFile;
  info.DriveNumber = drive;
  info.aFile = file;
  return info;
}

// Builds a file record that comes from no analysis: name, size and drive are set directly, and
// `folder` marks it as a directory entry, which the tests expect to give an empty window.
TFile FakeFile(const std::string& name, int64_t size, int drive, bool folder = false) {
  TFile f;
  f.FileInfo.strName = name;
  f.FileInfo.aSize = size;
  f.FileInfo.aDriveNumber = drive;
  f.FileInfo.blnFolder = folder;
  f.FileInfo.FirstCluster = 1000000;  // beyond the volume: the reader delivers nothing
  return f;
}

// Reference reader: with bs=512, skip and count are in sectors, so Dd(image, 4, 2) returns bytes
// 2048 to 3071 of the image file.
std::vector<uint8_t> Dd(const std::string& image, int64_t sector, int64_t count) {
  QProcess dd;
  dd.start("dd", {"if=" + Q(image), "bs=512", "skip=" + QString::number(sector), "count=" + QString::number(count),
                  "status=none"});
  // A dd that fails or runs past 30 seconds yields fewer bytes, which then fails the comparison
  // instead of hanging the test.
  dd.waitForFinished(30000);
  const QByteArray out = dd.readAllStandardOutput();
  return std::vector<uint8_t>(out.begin(), out.end());
}

std::vector<uint8_t> Read(const THexViewerSource& s, int64_t offset, uint32_t count, uint32_t& read) {
  // The 0xAA fill makes any byte the callback leaves unwritten show up, instead of passing as a
  // zero; a failed read returns an empty vector.
  std::vector<uint8_t> buffer(count, 0xAA);
  if (!HexViewerReadBuffer(s, offset, buffer.data(), count, read)) buffer.clear();
  return buffer;
}

// Resident set size in bytes: statm's second field counts resident pages, so 25,000 pages of 4096
// bytes give 102,400,000. If the file cannot be read, both fields stay 0 and so does the result.
int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Caption keys of a model, block by block ("s_HexViewer 13", "e_Raid 24", "-" for a value-only row,
// "disk" for a RAID disk row).
QStringList Keys(const THexInfoModel& m) {
  QStringList blocks;
  for (const THexInfoBlock& b : m.Blocks) {
    QStringList rows;
    for (const THexInfoRow& r : b.Rows) {
      // RAID member rows carry no caption key, so only their number is compared.
      if (r.Kind == THexInfoRow::ikRaidDisk)
        rows << "disk";
      else if (r.Section == nullptr)
        rows << "-";
      else
        rows << QString("%1 %2%3").arg(r.Section).arg(r.Key).arg(r.Kind == THexInfoRow::ikUsage ? " bar" : "");
    }
    blocks << rows.join(", ");
  }
  return blocks;
}

// Writes a shell script that, when run, writes "started" into `marker`; tests look for that file
// to learn which program was launched. The script is not deleted when the object goes away.
class TFakeScript {
 public:
  TFakeScript(const std::string& folder, const std::string& name, const std::string& marker) {
    path = folder + "/" + name;
    std::ofstream(path) << "#!/bin/sh\necho started > '" << marker << "'\n";
    // Replaces the mode with read, write and execute for the owner only; the plain kcalc file
    // written without this is what the calculator lookup skips.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::string path;
};

}  // namespace

// Every slot opens the real viewer through ShowHexViewer with the application's key filter
// installed, so shortcuts reach the window as they do in the program.
class HexViewerTest : public QObject {
  Q_OBJECT
  TAppMessageFilter* filter_ = nullptr;
  // Index in Drives.List of the FAT16 fixture, set again before each test because init resets the
  // engine.
  int fat16_ = -1;
  std::string fat16Image_;

 private slots:
  void initTestCase() {
    // The language file is loaded once; expected texts are built from the same lang:: tables, so
    // the checks do not depend on the wording.
    QVERIFY(LoadLanguageFileFrom(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", "English"));
    // Expected texts such as "5 of 1,234,567" assume these default format settings.
    SetFormatSettings(TFormatSettings{});
    // The application's key routing, as the main window installs it.
    filter_ = new TAppMessageFilter(nullptr);
    qApp->installEventFilter(filter_);
  }

  // Runs before each test: the engine reset drops drives added earlier
  // (informationRowsPerObjectKind and the sparse test push their own), and the stored placement
  // starts at 100,100, 960 by 600, not maximised.
  void init() {
    testsupport::ResetReaderEngine();
    Settings.HexViewer = {100, 100, 960, 600, false, true, true};
    fat16Image_ = testsupport::FixtureImage("fat/fat16.img");
    QVERIFY(!fat16Image_.empty());
    // The image is added after each reset, so its drive index is read anew rather than assumed
    // stable.
    fat16_ = testsupport::AddFatImageDrive(fat16Image_);
    QVERIFY(fat16_ >= 0);
  }

  void cleanupTestCase() {
    // The filter is removed from qApp before it is deleted, so the application never holds a freed
    // filter.
    qApp->removeEventFilter(filter_);
    delete filter_;
  }

  void registersInTheMainWindowsTables() {
    // Both entries must be filled by the viewer's module: one opens the window from the main
    // window, the other routes application key messages to it.
    QVERIFY(bool(MainDialogs().ShowHexViewer));
    QVERIFY(bool(MainRoutingHooks().HexViewerAppMessage));
  }

  void secondShowReturnsAtOnce() {
    int windows = -1;
    bool secondReturned = false;
    WithViewer(DriveView(fat16_), [&](TfHexViewer* w) {
      ShowHexViewer(DriveView(fat16_), 0);  // must not block: the first window is still open
      secondReturned = true;
      windows = 0;
      // Counts visible viewer windows among all top-level widgets; exactly one shows the second
      // call opened none.
      for (QWidget* t : QApplication::topLevelWidgets())
        if (qobject_cast<TfHexViewer*>(t) != nullptr && t->isVisible()) ++windows;
      QCOMPARE(HexViewerWindow(), w);
    });
    QVERIFY(secondReturned);
    QCOMPARE(windows, 1);
  }

  void emptyWindowsSearchEndAtOnce_data() {
    QTest::addColumn<int>("kind");
    // Two ways to get a window with nothing to read: a folder record, and drive 999, which lies
    // outside Drives.List.
    QTest::newRow("folder") << 0;
    QTest::newRow("missing drive") << 1;
  }
  // With no bytes, Find must still end at once: the panel hides, the not-found message appears
  // exactly once, Find Next stays enabled, and the information panel gets no blocks.
  void emptyWindowsSearchEndAtOnce() {
    QFETCH(int, kind);
    const THexViewerInfo info = kind == 0 ? FileView(fat16_, FakeFile("docs", 0, fat16_, true)) : DriveView(999);
    QStringList messages;
    int64_t size = -1;
    int blocks = -1;
    WithViewer(info, [&](TfHexViewer* w) {
      size = w->HexViewer->FileSize();
      blocks = static_cast<int>(w->InfoModel().Blocks.size());
      // Every message box opened while `answer` lives is recorded and accepted, so a message
      // cannot block the test.
      testsupport::ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        messages << box->text();
        box->accept();
      });
      w->actFind->trigger();
      QVERIFY(w->frmSearch->isVisible());
      w->frmSearch->cmbText->setEditText("needle");
      QTest::mouseClick(w->frmSearch->btnFind, Qt::LeftButton);
      QVERIFY(!w->frmSearch->isVisible());
      QVERIFY(w->actFindNext->isEnabled());
    });
    QCOMPARE(size, 0);
    QCOMPARE(blocks, 0);
    QCOMPARE(messages, QStringList{Q(lang::s_HexViewer[62])});
    QVERIFY2(!CanSearchData, "a finished search leaves no search running for the main window");
  }

  void searchRunnerResultAndCancel() {
    QStringList messages;
    bool focused = false, foundCancelled = true;
    const auto installed = TfHexViewer::SearchRunner();
    // A stub runner replaces the real search, so only the window's handling of results is tested:
    // "hit" as hex data is found, "cancel" clears CanSearchData as a user cancel does, and
    // anything else is not found.
    TfHexViewer::SearchRunner() = [](TfHexViewer& w) {
      if (w.SearchOptions().Text == "cancel")
        CanSearchData = false;
      else
        w.SetFound(w.SearchOptions().Text == "hit" && w.SearchOptions().HexData);
    };
    WithViewer(DriveView(fat16_), [&](TfHexViewer* w) {
      testsupport::ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        messages << box->text();
        box->accept();
      });
      // Sets only text and data kind; direction and whole words keep whatever the panel holds.
      auto search = [&](const QString& text, bool hex) {
        w->actFind->trigger();
        w->frmSearch->cmbText->setEditText(text);
        (hex ? w->frmSearch->rbtnHexData : w->frmSearch->rbtnText)->setChecked(true);
        QTest::mouseClick(w->frmSearch->btnFind, Qt::LeftButton);
      };
      search("hit", true);
      // A found hit must move focus to the control so keys act on the selection.
      focused = w->HexViewer->hasFocus() || QApplication::focusWidget() == w->HexViewer;
      foundCancelled = w->Found();
      search("cancel", false);
      // The cancelled search adds no message; "miss" and its repetition by F3 give the two
      // expected.
      search("miss", false);
      w->actFindNext->trigger();  // F3: the same request again
    });
    // Restores the real runner so later tests search for real.
    TfHexViewer::SearchRunner() = installed;
    QVERIFY(foundCancelled);
    QVERIFY(focused);
    QCOMPARE(messages, (QStringList{Q(lang::s_HexViewer[62]), Q(lang::s_HexViewer[62])}));
    QVERIFY(!CanSearchData);
  }

  // An empty file leaves nothing to go to, search or decode, so the three controls must be
  // disabled.
  void zeroSizeFileDisablesGoToFindAndEncodings() {
    bool goTo = true, find = true, encodings = true;
    WithViewer(FileView(fat16_, FakeFile("empty.txt", 0, fat16_)), [&](TfHexViewer* w) {
      goTo = w->actGoTo->isEnabled();
      find = w->actFind->isEnabled();
      encodings = w->cmbEncoding->isEnabled();
    });
    QVERIFY(!goTo);
    QVERIFY(!find);
    QVERIFY(!encodings);
  }

  void thousandBytesShowTwoSectors() {
    // Sector counts round up: 1000 / 512 is about 1.95, so 2; 1024 is exactly 2; 1025 needs a
    // third.
    QCOMPARE(HexViewerSectorCount(1000, 512), 2);
    QCOMPARE(HexViewerSectorCount(1024, 512), 2);
    QCOMPARE(HexViewerSectorCount(1025, 512), 3);
    // A zero size or a zero sector size gives 0 sectors instead of a division by zero.
    QCOMPARE(HexViewerSectorCount(0, 512), 0);
    QCOMPARE(HexViewerSectorCount(1000, 0), 0);
    int64_t sectors = -1;
    QString status, selection;
    bool goTo = false;
    WithViewer(FileView(fat16_, FakeFile("note.txt", 1000, fat16_)), [&](TfHexViewer* w) {
      sectors = w->SectorsCount();
      status = w->frmStatusBar->lblValue0->text();
      goTo = w->actGoTo->isEnabled();
      // 0x20 bytes from 0x10 end at 0x2F inclusive; the bar shows that range and the length as
      // FormatSize(32).
      w->HexViewer->SetSelection(0x10, 0x20, false, true, true);
      selection = w->frmStatusBar->lblValue1->text() + " | " + w->frmStatusBar->lblValue2->text();
    });
    QCOMPARE(sectors, 2);
    QCOMPARE(status, Q(FormatLanguageText(lang::s_HexViewer[8], {"0", "2"})));
    // The literal text ties the language entry to the window starting at sector 0 of 2.
    QCOMPARE(status, QString("0 of 2"));
    QVERIFY(goTo);
    QCOMPARE(selection, "10 - 2F | " + Q(FormatSize(32)));
  }

  void statusTexts() {
    // The count gets thousands separators; when the sector exceeds the count, as 9 with 3, only
    // the sector is shown.
    QCOMPARE(Q(HexViewerSectorText(5, 1234567)), QString("5 of 1,234,567"));
    QCOMPARE(Q(HexViewerSectorText(9, 3)), QString("9"));
    // A zero-length selection gives no text; a one-byte one ends where it starts.
    QCOMPARE(Q(HexViewerSelectionRange(0, 0)), QString());
    QCOMPARE(Q(HexViewerSelectionRange(0xABC0, 1)), QString("ABC0 - ABC0"));
    // Upper-case hex without padding, past 32 bits: 0x1FFFFFFFF0 + 0x20 - 1 = 0x200000000F.
    QCOMPARE(Q(HexViewerSelectionRange(0x1FFFFFFFF0LL, 0x20)), QString("1FFFFFFFF0 - 200000000F"));
  }

  // From the text box, Shift+Tab must wrap to the Cancel button, Tab go back to the text box and
  // then to the hex-data button, and twelve more Tabs must never leave the panel.
  void tabStaysInTheFindPanel() {
    QStringList path;
    WithViewer(DriveView(fat16_), [&](TfHexViewer* w) {
      w->activateWindow();
      w->actFind->trigger();
      QTRY_VERIFY(w->frmSearch->cmbText->hasFocus() || w->frmSearch->cmbText->lineEdit()->hasFocus());
      auto name = [] {
        // The focused widget can be an unnamed inner child such as the combo box's line edit, so
        // the name comes from the nearest named ancestor.
        QWidget* f = QApplication::focusWidget();
        while (f != nullptr && f->objectName().isEmpty()) f = f->parentWidget();
        return f == nullptr ? QString("none") : f->objectName();
      };
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
      path << name();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      path << name();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      path << name();
      // Round the ring forwards: every stop is inside the panel.
      for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* f = QApplication::focusWidget();
        if (f == nullptr || !w->frmSearch->isAncestorOf(f)) path << "left the panel";
      }
      path << (w->frmSearch->isVisible() ? "visible" : "hidden");
    });
    QCOMPARE(path, (QStringList{"btnCancel", "cmbText", "rbtnHexData", "visible"}));
  }

  void escHidesTheFindPanelFirst() {
    bool afterFirst = true, windowOpen = false;
    bool closed = false;
    testsupport::WhenModalOpens<TfHexViewer>([&](TfHexViewer* w) {
      w->activateWindow();
      w->actFind->trigger();
      QTest::qWait(20);
      // The first close hides the open find panel and keeps the window; only the second closes it,
      // which is what lets ShowHexViewer return.
      w->actClose->trigger();
      afterFirst = w->frmSearch->isVisible();
      windowOpen = w->isVisible();
      w->actClose->trigger();
      closed = true;
    });
    ShowHexViewer(DriveView(fat16_), 0);
    QVERIFY(closed);
    QVERIFY(!afterFirst);
    QVERIFY(windowOpen);
    QVERIFY(HexViewerWindow() == nullptr);
  }

  // While maximised only the Maximize flag is stored; left, top, width and height keep the normal
  // geometry, and the normal size is stored again once the window is restored.
  void maximisedWindowStoresOnlyMaximize() {
    Settings.HexViewer = {120, 130, 900, 640, false, true, true};
    TSettings::THexViewer whileMaximised, afterNormal;
    WithViewer(DriveView(fat16_), [&](TfHexViewer* w) {
      // Window-state changes arrive asynchronously, so this polls every 20 ms for up to 10 s; on
      // time-out it simply returns and the checks below fail.
      auto waitFor = [](const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 10000) QTest::qWait(20);
      };
      w->showMaximized();
      waitFor([] { return Settings.HexViewer.Maximize; });
      QTest::qWait(400);  // a late resize of the maximised window must not store its size either
      whileMaximised = Settings.HexViewer;
      w->showNormal();
      w->setGeometry(140, 150, 880, 660);
      waitFor([] { return !Settings.HexViewer.Maximize && Settings.HexViewer.Width == 880; });
      afterNormal = Settings.HexViewer;
    });
    QVERIFY(whileMaximised.Maximize);
    QCOMPARE(whileMaximised.Left, 120);
    QCOMPARE(whileMaximised.Top, 130);
    QCOMPARE(whileMaximised.Width, 900);
    QCOMPARE(whileMaximised.Height, 640);
    QVERIFY(!afterNormal.Maximize);
    QCOMPARE(afterNormal.Width, 880);
    QCOMPARE(afterNormal.Height, 660);
  }

  void storedPanelsComeBack() {
    // Starts with the information panel stored as hidden; the tooltip must then be the
    // hidden-state text, and after the toggle the next window opens with the panel and the other
    // text.
    Settings.HexViewer.InfoIsOn = false;
    bool infoShown = true;
    QString hint;
    WithViewer(DriveView(fat16_), [&](TfHexViewer* w) {
      infoShown = w->pnInfo->isVisible();
      hint = w->actInfo->toolTip();
      w->actInfo->trigger();  // shown again: stored on close
    });
    QVERIFY(!infoShown);
    QCOMPARE(hint, Q(lang::s_HexViewer[2]));
    QVERIFY(Settings.HexViewer.InfoIsOn);
    bool shownNow = false;
    WithViewer(DriveView(fat16_), [&](TfHexViewer* w) {
      shownNow = w->pnInfo->isVisible();
      hint = w->actInfo->toolTip();
    });
    QVERIFY(shownNow);
    QCOMPARE(hint, Q(lang::s_HexViewer[3]));
  }

  void startOffsetAndGoToSector() {
    int64_t top = -1;
    // The third argument is the start offset: 32 * 512 = 16384, and the top of the view must sit
    // on exactly that byte.
    WithViewer(DriveView(fat16_), [&](TfHexViewer* w) { top = w->HexViewer->PosOffset(); }, 32 * 512);
    QCOMPARE(top, 32 * 512);
  }

  void informationRowsPerObjectKind() {
    // The reset empties Drives.List, so the four records pushed below get indices 0 to 3.
    testsupport::ResetReaderEngine();
    TDriveInfo disk;
    disk.Caption = "Disk 0";
    disk.Drive = "0";
    disk.VolumeName = "VBOX HARDDISK";
    disk.DriveTypes = TDriveTypes{TDriveType::dtPhysical};
    disk.BytesPerSector = 512;
    disk.SectorsCount = 196608;
    disk.Serial = "";
    // The disk lists index 1 as its volume; the FAT volume's last block repeats the disk's rows,
    // while the ext4 copy at index 2 is listed by no disk.
    disk.Volumes = {1};
    Drives.List.push_back(disk);
    TDriveInfo volume;
    volume.Caption = "KFAT16";
    volume.VolumeName = "KFAT16";
    volume.DriveTypes = TDriveTypes{TDriveType::dtVolume};
    volume.FileSystem = TFileSystem::fsFAT16;
    volume.FirstSector = 2048;
    volume.SectorsCount = 16384;
    volume.BytesPerSector = 512;
    volume.FATInfo.SectorsPerCluster = 4;
    // The usage hint expects 8,388,608, which is 16384 sectors × 512 bytes.
    volume.aFreeSize = 4 * 1024 * 1024;
    Drives.List.push_back(volume);
    TDriveInfo ext = volume;
    ext.FileSystem = TFileSystem::fsExt4;
    ext.ExtXInfo.BlockSize = 1024;
    ext.aFreeSize = -1;
    Drives.List.push_back(ext);
    TDriveInfo raid;
    raid.Caption = "RAID 5";
    raid.DriveTypes = TDriveTypes{TDriveType::dtPhysical, TDriveType::dtRaid};
    raid.BytesPerSector = 512;
    raid.SectorsCount = 4096;
    raid.RaidInfo.RaidType = TRaidType::rt5;
    raid.RaidInfo.BlockOrder = TRaidBlockOrder::rboLeftAsynchronous;
    raid.RaidInfo.BlockSize = 65536;
    raid.RaidInfo.ByteOrder = TRaidByteOrder::rbo4ByteReverse;
    raid.RaidInfo.Disks = {TRaidDisk{false, 0, 0, 0}, TRaidDisk{false, -1, 0, 0}, TRaidDisk{false, 1, 0, 0}};
    Drives.List.push_back(raid);

    const std::string h = "s_HexViewer ";
    // Each source points into Drives.List, so all of them are built after the last push_back; a
    // later push could move the vector.
    auto source = [](int drive, bool isFile, TFile file = {}) {
      THexViewerSource s;
      s.Drive = &Drives.List[static_cast<size_t>(drive)];
      s.IsFile = isFile;
      s.File = std::move(file);
      return s;
    };
    auto keys = [](std::initializer_list<const char*> blocks) {
      QStringList l;
      for (const char* b : blocks) l << b;
      return l;
    };
    // A physical disk: no serial gives the unknown text.
    THexInfoModel m = BuildHexViewerInfo(source(0, false));
    QCOMPARE(Keys(m), keys({"s_HexViewer 11, s_HexViewer 12", "s_HexViewer 13, s_HexViewer 14, s_HexViewer 15",
                            "s_HexViewer 48"}));
    QCOMPARE(Q(m.Name), Q(FormatLanguageText(lang::s_HexViewer[42], {"0"})));
    QCOMPARE(Q(m.Blocks[0].Rows[1].Value), Q(lang::s_HexViewer[31]));
    QCOMPARE(Q(m.Blocks[1].Rows[1].Value), QString("196,608"));
    // A FAT volume on that disk: usage bar, cluster rows, the disk's block.
    m = BuildHexViewerInfo(source(1, false));
    QCOMPARE(Keys(m), keys({"s_HexViewer 11, s_HexViewer 16", "s_HexViewer 17 bar, s_HexViewer 18, s_HexViewer 13",
                            "s_HexViewer 19, s_HexViewer 14", "s_HexViewer 15, s_HexViewer 20, s_HexViewer 21",
                            "s_HexViewer 22, s_HexViewer 13, s_HexViewer 14, s_HexViewer 48"}));
    // The volume's first sector, 2048, with thousands separators.
    QCOMPARE(Q(m.Blocks[3].Rows[2].Value), QString("2,048"));
    QCOMPARE(Q(m.Blocks[1].Rows[2].Hint), QString("8,388,608 ") + Q(lang::e_General[0]));
    // An ext4 volume counts in blocks; a negative free size is unknown; it lies on no disk.
    m = BuildHexViewerInfo(source(2, false));
    QCOMPARE(Keys(m), keys({"s_HexViewer 11, s_HexViewer 16", "s_HexViewer 17, s_HexViewer 18, s_HexViewer 13",
                            "s_HexViewer 19, s_HexViewer 14", "s_HexViewer 15, s_Properties 60, s_Properties 61"}));
    QCOMPARE(Q(m.Blocks[1].Rows[1].Value), Q(lang::s_HexViewer[31]));
    // A RAID disk: its caption, no volume or partition-style blocks, the RAID rows and its members.
    m = BuildHexViewerInfo(source(3, false));
    QCOMPARE(Keys(m), keys({"s_HexViewer 13, s_HexViewer 14, s_HexViewer 15",
                            "e_Raid 17, e_Raid 18, e_Raid 19, e_Raid 31", "e_Raid 24, disk, disk, disk"}));
    QCOMPARE(Q(m.Name), QString("RAID 5"));
    QCOMPARE(Q(m.Blocks[2].Rows[2].Value), Q(lang::e_Raid[16]));
    QVERIFY(Q(m.Blocks[2].Rows[1].Value).startsWith(Q(FormatLanguageText(lang::e_Drives[21], {"0"})) + " (Disk 0), "));
    // A deleted file on FAT: date-only access time and its attribute lines.
    TFile file = FakeFile("photo.jpg", 5000, 1);
    file.FileInfo.blnDeleted = true;
    file.FileInfo.Atributes.blnHidden = true;
    file.FileInfo.Atributes.blnArchive = true;
    // The hook fills the location row; it is cleared right away because the next case checks that
    // there is no location row without it.
    OnGetFileLocation = [](std::string& text, const TFile&) { text = "/DCIM"; };
    m = BuildHexViewerInfo(source(1, true, file));
    OnGetFileLocation = nullptr;
    QCOMPARE(Keys(m), keys({"s_HexViewer 23, s_HexViewer 24", "s_HexViewer 25, s_HexViewer 26",
                            "s_HexViewer 27, s_HexViewer 28, s_HexViewer 29", "s_HexViewer 30, -"}));
    QCOMPARE(Q(m.Blocks[0].Rows[0].Value), Q(lang::e_Files[1]));
    QCOMPARE(Q(m.Blocks[0].Rows[1].Value), QString("/DCIM"));
    QCOMPARE(Q(m.Name), QString("photo.jpg"));
    // Without the location hook there is no location row; a Btrfs file has no access time.
    Drives.List[2].FileSystem = TFileSystem::fsBtrfs;
    m = BuildHexViewerInfo(source(2, true, FakeFile("a.txt", 1, 2)));
    QCOMPARE(Keys(m).mid(0, 3), keys({"s_HexViewer 23", "s_HexViewer 25, s_HexViewer 26",
                                      "s_HexViewer 27, s_HexViewer 28"}));
    // Nothing for a folder or no drive.
    QVERIFY(BuildHexViewerInfo(source(1, true, FakeFile("dir", 0, 1, true))).Blocks.empty());
    QVERIFY(BuildHexViewerInfo(THexViewerSource{}).Blocks.empty());
  }

  void readCallbackMatchesDd() {
    THexViewerSource s;
    s.Drive = &Drives.List[static_cast<size_t>(fat16_)];
    // As the window does before it opens the buffer.
    QVERIFY(Drives.GetInfo(s.Drive, true, false, true));
    const int64_t sectors = Drives.GetSize(s.Drive, true) / 512;
    QCOMPARE(sectors, s.Drive->SectorsCount);
    QCOMPARE(sectors * 512, static_cast<int64_t>(std::filesystem::file_size(fat16Image_)));
    // Covers the start, low sectors, one in the middle and sectors - 3, the last three-sector read
    // that lies wholly inside the image.
    for (int64_t sector : {int64_t(0), int64_t(1), int64_t(4), int64_t(37), int64_t(555), sectors - 3}) {
      uint32_t read = 0;
      QCOMPARE(Read(s, sector * 512, 3 * 512, read), Dd(fat16Image_, sector, 3));
      QCOMPARE(read, 3u * 512);
    }
    // An offset inside a sector.
    uint32_t read = 0;
    // Offset 2048 + 100 = 2148 for 700 bytes ends at 2848, within sectors 4 and 5, so dd's two
    // sectors are cut from 100 to 800.
    std::vector<uint8_t> inner = Read(s, 4 * 512 + 100, 700, read);
    std::vector<uint8_t> expected = Dd(fat16Image_, 4, 2);
    QCOMPARE(inner, std::vector<uint8_t>(expected.begin() + 100, expected.begin() + 800));
    // Across the end: what exists, then zeros; beyond it only zeros, still delivered.
    std::vector<uint8_t> tail = Read(s, (sectors - 1) * 512, 2048, read);
    QCOMPARE(read, 2048u);
    std::vector<uint8_t> last = Dd(fat16Image_, sectors - 1, 1);
    last.resize(2048, 0);
    QCOMPARE(tail, last);
    // A request wholly past the end, 4096 bytes beyond it, gives zeros rather than failing.
    QCOMPARE(Read(s, sectors * 512 + 4096, 512, read), std::vector<uint8_t>(512, 0));
    QCOMPARE(read, 512u);
    // An empty request and no object give nothing.
    uint8_t byte = 0;
    QVERIFY(!HexViewerReadBuffer(s, 0, &byte, 0, read));
    QCOMPARE(read, 0u);
    QVERIFY(!HexViewerReadBuffer(THexViewerSource{}, 0, &byte, 1, read));
  }

  void sparseTwoTebibyteImageStaysInTheWindowBuffer() {
    const std::string folder = testsupport::TempDir("hexviewer-sparse");
    const std::string image = folder + "/sparse.img";
    // 2 << 40 = 2,199,023,255,552 bytes, which is 4,294,967,296 sectors of 512.
    const int64_t size = int64_t(2) << 40;
    {
      std::ofstream(image, std::ios::binary).close();
      // resize_file lengthens the empty file without writing data, so on file systems with holes
      // the image takes almost no disk space.
      std::filesystem::resize_file(image, static_cast<uintmax_t>(size));
    }
    // Plant a marker near the end, where the view goes.
    {
      std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
      // 4096 bytes before the end puts the marker at the start of sector 4,294,967,288.
      f.seekp(size - 4096);
      f.write("KESTROVA", 8);
    }
    TDriveInfo d;
    d.Caption = "sparse.img";
    d.Drive = image;
    d.DriveTypes = TDriveTypes{TDriveType::dtPhysical, TDriveType::dtMounted};
    d.BytesPerSector = 512;
    d.SectorsCount = size / 512;
    Drives.List.push_back(d);
    const int number = Drives.Count() - 1;
    // Measured before the window opens, so the growth covers the buffer after visiting the end,
    // the middle and the start.
    const int64_t before = ResidentBytes();
    int64_t fileSize = 0, buffer = 0, grown = 0;
    QByteArray marker;
    WithViewer(DriveView(number), [&](TfHexViewer* w) {
      fileSize = w->HexViewer->FileSize();
      w->HexViewer->GoToByte(size - 4096, true, true);
      w->HexViewer->SetSelection(size - 4096, 8, true, true, true);
      // The clipboard text must equal the planted bytes, which shows the data near the end was
      // really read and not zeros.
      w->HexViewer->CopyToClipboard(false);
      marker = QApplication::clipboard()->text().toLatin1();
      w->HexViewer->GoToByte(size / 2, true, true);
      w->HexViewer->GoToByte(0, true, true);
      buffer = w->HexViewer->BufferAllocSize();
      grown = ResidentBytes() - before;
    });
    // The image is removed before any check, because a failing QCOMPARE returns at once and would
    // leave the 2 TiB file behind.
    std::filesystem::remove(image);
    qInfo("2 TiB image: window buffer %lld bytes, resident growth %lld bytes", static_cast<long long>(buffer),
          static_cast<long long>(grown));
    QCOMPARE(fileSize, size);
    QCOMPARE(marker, QByteArray("KESTROVA"));
    // The control keeps a window of a few pages, not the image.
    QVERIFY2(buffer <= 4 * 1024 * 1024, qPrintable(QString::number(buffer)));
    // 256 MiB is far below the 2 TiB a full load would need, while allowing for the window's own
    // allocations.
    QVERIFY2(grown < 256ll * 1024 * 1024, qPrintable(QString::number(grown)));
  }

  void calculatorIsFoundOnlyFromTheAllowList() {
    const std::string a = testsupport::TempDir("calc-a"), b = testsupport::TempDir("calc-b");
    const std::string marker = a + "/marker";
    // Two empty folders give no calculator.
    QCOMPARE(Q(FindHexViewerCalculator(a + ":" + b)), QString());
    // Not executable, or not on the list: skipped.
    std::ofstream(b + "/kcalc") << "#!/bin/sh\n";
    TFakeScript other(b, "xcalc", marker);
    // kcalc is not executable and xcalc is not on the list, so nothing is found.
    QCOMPARE(Q(FindHexViewerCalculator(a + ":" + b)), QString());
    TFakeScript k(b, "kcalc", marker);
    // TFakeScript rewrites the same kcalc path with the execute bit, and now it is found.
    QCOMPARE(Q(FindHexViewerCalculator(a + ":" + b)), Q(b + "/kcalc"));
    TFakeScript g(b, "gnome-calculator", marker);
    // A relative entry and an empty entry are skipped; with both programs in b, gnome-calculator
    // is returned.
    QCOMPARE(Q(FindHexViewerCalculator("relative:" + a + "::" + b)), Q(b + "/gnome-calculator"));
    TFakeScript first(a, "gnome-calculator", marker);
    // Folder order decides: a comes first in the search path, so a's copy wins over b's.
    QCOMPARE(Q(FindHexViewerCalculator(a + ":" + b)), Q(a + "/gnome-calculator"));
    QCOMPARE(Q(FindHexViewerCalculator("")), QString());
  }

  // A calc.exe under $WINDIR/system32 is planted as a trap: the action must start only the
  // calculator found in PATH and never that script.
  void calculatorActionStartsTheOneFoundInPath() {
    const QByteArray oldPath = qgetenv("PATH");
    const std::string empty = testsupport::TempDir("calc-none");
    const std::string fake = testsupport::TempDir("calc-fake");
    const std::string windir = testsupport::TempDir("calc-windir");
    const std::string marker = fake + "/started";
    const std::string windirMarker = windir + "/started";
    std::filesystem::create_directories(windir + "/system32");
    TFakeScript trap(windir + "/system32", "calc.exe", windirMarker);
    TFakeScript calc(fake, "gnome-calculator", marker);
    qputenv("WINDIR", QByteArray::fromStdString(windir));

    // PATH holds only an empty folder, so no calculator exists and the action must be hidden.
    qputenv("PATH", QByteArray::fromStdString(empty));
    bool visible = true;
    WithViewer(DriveView(fat16_), [&](TfHexViewer* w) { visible = w->actCalc->isVisible(); });
    QVERIFY(!visible);

    // The fake folder comes first, so its gnome-calculator is the one found and started.
    qputenv("PATH", QByteArray::fromStdString(fake) + ":" + oldPath);
    WithViewer(DriveView(fat16_), [&](TfHexViewer* w) {
      visible = w->actCalc->isVisible();
      w->actCalc->trigger();
    });
    qputenv("PATH", oldPath);
    qunsetenv("WINDIR");
    QVERIFY(visible);
    // The calculator runs as a separate process, so its marker file is polled for up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(marker), 10000);
    QVERIFY(!std::filesystem::exists(windirMarker));
  }

  void calculatorRunsAsTheInvokingUserUnderRoot() {
    // Not running as root, the command is the calculator alone; as root with a known invoking user
    // it is wrapped in runuser -u <user> -- so it runs as that user.
    QCOMPARE(HexViewerCalculatorCommand("/usr/bin/kcalc", false, {}), QStringList{"/usr/bin/kcalc"});
    QCOMPARE(HexViewerCalculatorCommand("/usr/bin/kcalc", true, "alice"),
             (QStringList{"runuser", "-u", "alice", "--", "/usr/bin/kcalc"}));
  }

  void hintComesFromTheOpenWindowsControl() {
    QString hint;
    bool canShow = false;
    // With no widget there is no hint to give.
    QVERIFY(!HexViewerShowHint(hint, canShow, nullptr, QPoint()));
    bool taken = false, other = true;
    QString text;
    WithViewer(DriveView(fat16_), [&](TfHexViewer* w) {
      // Two pixels right of the first hex byte's column and 4 pixels down lies over byte 0 of the
      // top line, so the hint names offset 0.
      const QPoint inside(w->HexViewer->HexLayout().ByteX(0) + 2, 4);
      taken = HexViewerShowHint(text, canShow, w->HexViewer->viewport(), inside);
      // The same point over another widget is not the control's, so it gives no hint.
      other = HexViewerShowHint(hint, canShow, w->cmbEncoding, inside);
    });
    QVERIFY(taken);
    QVERIFY(!other);
    QVERIFY(canShow);
    QVERIFY(text.contains(Q(FormatLanguageText(lang::s_Goto[10], {"0"}))));
  }
};

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot in order.
QTEST_MAIN(HexViewerTest)
#include "hex_viewer_test.moc"
