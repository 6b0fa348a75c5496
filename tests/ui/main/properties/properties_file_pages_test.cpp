// The file pages of the Properties dialog: on fake file records and a fake NTFS reader (folder, access
// times per file system, the size editor, streams with and without system attributes, a short stream
// read, the details groups, saving a stream and its failures), and on the real NTFS image made by mkntfs.
#include <QCheckBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/readers.h"
#include "engine/core/sectors.h"
#include "engine/windows/ntfs.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "tests/support/fixtures.h"
#include "ui/hexviewer/binhex.h"
#include "ui/main/properties/properties_dialog.h"

using P = TPropertiesPage;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Prop(int i) { return Q(lang::s_Properties[static_cast<size_t>(i)]); }

// Looks a control up by object name and type; findChild returns null both when no child has that
// name and when the named child is not a T, so a renamed or retyped control stops the whole run
// through qFatal instead of crashing later on a null pointer.
template <class T>
T* W(QWidget* dialog, const char* name) {
  T* w = dialog->findChild<T*>(name);
  if (w == nullptr) qFatal("no control %s", name);
  return w;
}
QString Text(QWidget* d, const char* name) { return W<QLineEdit>(d, name)->text(); }
// isHidden is used rather than isVisible because it reports only an explicit hide, so controls on
// a tab page that is not current, or in a dialog not yet shown, still count as shown.
bool Shown(QWidget* d, const char* name) { return !W<QWidget>(d, name)->isHidden(); }

// 15 June 2021 10:20:30 and 1 March 2021 00:00 as TDateTime.
constexpr double kCreated = 44362.430902777778;
constexpr double kAccessed = 44256.5;

// Each fake drive has 1000 sectors of 512 bytes, so the GetSize service set in init reports 512000
// bytes for it. The index returned is the new drive's position in Drives.List.
int AddDrive(TFileSystem fs) {
  TDriveInfo d;
  d.Caption = "Vol";
  d.DriveTypes = TDriveTypes{TDriveType::dtVolume};
  d.FileSystem = fs;
  d.BytesPerSector = 512;
  d.SectorsCount = 1000;
  Drives.List.push_back(d);
  return Drives.Count() - 1;
}

// Puts the file in the root folder and gives it the shared created, modified and accessed times.
// DefaultSize is the value the Reset button brings back, and it is 0 unless a test passes one.
// Returns the record's index in Files.List, which is the file number the dialog is opened with.
int AddFile(int drive, const std::string& name, bool folder, int64_t size, int64_t defaultSize = 0) {
  TFile f;
  TFiles::ClearInfo(f.FileInfo, drive);
  f.ParentCluster = fcRootDir;
  f.FileInfo.strName = name;
  f.FileInfo.blnFolder = folder;
  f.FileInfo.aSize = size;
  f.FileInfo.DefaultSize = defaultSize;
  f.FileInfo.FirstCluster = 40;
  f.FileInfo.TimeStamp.dtCreated = kCreated;
  f.FileInfo.TimeStamp.dtModified = kCreated;
  f.FileInfo.TimeStamp.dtAccessed = kAccessed;
  Files.List.push_back(f);
  return static_cast<int>(Files.List.size()) - 1;
}

// The location is fixed to "/photos", which the General page and the Details group are both
// expected to echo back.
TPropertiesInfo FileInfo(int drive, int file) {
  TPropertiesInfo info;
  info.PropertiesObject = TPropertiesObject::poFile;
  info.DriveNumber = drive;
  info.FileNumber = file;
  info.Location = "/photos";
  return info;
}

std::vector<P> Tabs(const TfProperties& d) { return d.ShownPages(); }

// The fake reader's streams and data.
TADSDynArray gStreams;
// gStreamData is indexed directly by the requested offset, so a stream read past its end yields no
// bytes.
std::string gStreamData;     // every stream reads as this text
int64_t gShortBy = 0;        // the reader returns this many bytes fewer than asked
// gFillCalls counts FillADS calls, which shows whether the dialog asked the reader for streams at
// all.
int gFillCalls = 0;
// gClears counts ClearMemory calls, the reader cache release checked when a dialog is destroyed.
int gClears = 0;

// Registered under fsNTFS, it takes the place of any reader already there. init registers it again
// before every test, and the real-image test puts it back after swapping in the real NTFS reader.
void RegisterFakeNTFS() {
  TReaderOps ops;
  ops.FillADS = [](const TFile&, TADSDynArray& result) {
    ++gFillCalls;
    result = gStreams;
  };
  ops.GetFileData = [](std::vector<uint8_t>& result, const TFile&, int64_t start, int64_t size, int) {
    result.clear();
    // The copy stops at the smaller of the data length and the requested end minus gShortBy.
    // Example: 64 bytes of data, start 0, size 64 and gShortBy 24 give end 40, so only 40 bytes
    // come back.
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(gStreamData.size()), start + size - gShortBy);
    for (int64_t i = start; i < end; ++i) result.push_back(static_cast<uint8_t>(gStreamData[static_cast<size_t>(i)]));
  };
  ops.ClearMemory = [] { ++gClears; };
  // Rounds the size up to whole 4096-byte units: 123456 bytes is 30 full units plus 576 bytes, so
  // 31 units, 126976.
  ops.GetSizeOnDisk = [](const TFile& f) { return (f.FileInfo.aSize + 4095) / 4096 * 4096; };
  RegisterReader(static_cast<int>(TFileSystem::fsNTFS), ops);
}

TADS Attr(int64_t type, const std::string& sType, int64_t size, bool system, const std::string& name = "") {
  TADS a;
  a.aType = type;
  a.sType = sType;
  a.aSize = size;
  a.IsSystem = system;
  a.Name = name;
  return a;
}

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string, which
// then fails the comparison against the expected bytes.
std::string ReadAll(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The selection is cleared first so that exactly one stream row is selected, and the viewer and
// save button act on that row.
void Select(TfProperties& d, int row) {
  auto* list = W<QTreeWidget>(&d, "lvADS");
  list->clearSelection();
  list->topLevelItem(row)->setSelected(true);
}

}  // namespace

class PropertiesFilePagesTest : public QObject {
  Q_OBJECT
  QStringList warnings_, infos_;
  // What AskStreamTarget hands back as the save path. The first save in saveStreamOutcomes runs
  // with it still cleared and is expected to do nothing.
  QString target_;
  // The answer IsTargetOnSourceDrive gives, which decides whether a save must be confirmed first.
  bool sameDrive_ = false;
  // Counts ConfirmSameDrive calls. That service refuses every time, so any save it is asked about
  // must write nothing.
  int confirmations_ = 0;

 private slots:
  // The language file fills the lang tables that every expected caption and message below is read
  // from. The default format settings fix how sizes and dates are formatted, so the dialog's text
  // and the expected strings match.
  void initTestCase() {
    QVERIFY(LoadLanguageFileFrom(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", "English"));
    SetFormatSettings(TFormatSettings{});
  }

  // Drives, Files, the fake reader's globals and the services are all shared process-wide state,
  // so each test starts by clearing them. Otherwise a drive or stream left by an earlier test
  // would shift indices and counts.
  void init() {
    Drives.List.clear();
    Files = TFiles{};
    gStreams.clear();
    gStreamData.clear();
    gShortBy = 0;
    gFillCalls = 0;
    gClears = 0;
    CanAnalyse = false;
    warnings_.clear();
    infos_.clear();
    target_.clear();
    sameDrive_ = false;
    confirmations_ = 0;
    Settings.Properties.SystemAttributes = false;
    OnGetPreviewDetails = nullptr;
    RegisterFakeNTFS();
    TPropertiesServices& s = PropertiesServices();
    s.IsAnalysing = [] { return false; };
    s.Warn = [this](const QString& text) { warnings_ << text; };
    s.Inform = [this](const QString& text) { infos_ << text; };
    s.ShowHelp = nullptr;
    s.GetDriveInfo = [](TDriveInfo*) {};
    s.GetSize = [](TDriveInfo* d) { return d->SectorsCount * d->BytesPerSector; };
    s.AskStreamTarget = [this](QWidget*, const QString&) { return target_; };
    // Runs the save work at once on the calling thread, so its outcome is already known when
    // click() returns. The cancel callback is never used here.
    s.RunWithProgress = [](QWidget*, const QString&, std::function<void()> work, std::function<void()>) { work(); };
    s.ConfirmSameDrive = [this] {
      ++confirmations_;
      return false;
    };
    s.IsTargetOnSourceDrive = [this](const std::string&, int) { return sameDrive_; };
  }

  // CanSaveFiles is reset here because a save may have changed it, and the next test should not
  // inherit that.
  void cleanup() {
    Drives.List.clear();
    Files = TFiles{};
    OnGetPreviewDetails = nullptr;
    CanSaveFiles = false;
  }

  // ---- General page ----

  void folderShowsNoSizeNoDetailsNoReset() {
    // A folder only gets the General tab. Its size and size-on-disk values are hidden, but the
    // on-disk caption stays.
    const int drive = AddDrive(TFileSystem::fsFAT32);
    const int file = AddFile(drive, "Holiday", true, 0);
    TfProperties d(FileInfo(drive, file), true);
    d.show();
    QCOMPARE(Tabs(d), std::vector<P>{P::tsFile});
    QVERIFY(d.ResetButton()->isHidden());
    QVERIFY(!Shown(&d, "edFileSize"));
    QVERIFY(!Shown(&d, "edFileOnDisk"));
    QVERIFY(!Shown(&d, "sbtnChangeFileSize"));
    QVERIFY(Shown(&d, "lblFileCaptionOnDisk"));
    QCOMPARE(Text(&d, "edFileType"), Q(lang::e_General[6]));
    QCOMPARE(d.windowTitle(), Q(FormatLanguageText(lang::s_Properties[0], {"Holiday"})));
  }

  // Each row gives the file system, how the accessed value should appear, and whether the
  // attributes caption and its bevel should show.
  void fileValuesAndAccessTimePerFileSystem_data() {
    QTest::addColumn<int>("fs");
    QTest::addColumn<QString>("accessed");  // "date", "full" or "hidden"
    QTest::addColumn<bool>("attributes");
    QTest::newRow("FAT32 date only") << int(TFileSystem::fsFAT32) << "date" << true;
    QTest::newRow("exFAT date only") << int(TFileSystem::fsExFAT) << "date" << true;
    QTest::newRow("NTFS date and time") << int(TFileSystem::fsNTFS) << "full" << true;
    QTest::newRow("ext4 date and time") << int(TFileSystem::fsExt4) << "full" << false;
    QTest::newRow("Btrfs hidden") << int(TFileSystem::fsBtrfs) << "hidden" << true;
    QTest::newRow("unknown hidden") << int(TFileSystem::fsUnknown) << "hidden" << false;
  }
  void fileValuesAndAccessTimePerFileSystem() {
    QFETCH(int, fs);
    QFETCH(QString, accessed);
    QFETCH(bool, attributes);
    const int drive = AddDrive(static_cast<TFileSystem>(fs));
    // Size and default size are equal, so the Reset button is shown here without changing
    // anything.
    const int file = AddFile(drive, "beach.jpg", false, 123456, 123456);
    TPropertiesInfo info = FileInfo(drive, file);
    // A deleted record is expected to report the second e_Files text as its status.
    info.IsFileDeleted = true;
    TfProperties d(info, true);
    d.show();
    QCOMPARE(Text(&d, "edFileName"), QStringLiteral("beach.jpg"));
    QCOMPARE(Text(&d, "edFileSize"), Q(FormatSizeWithBytes(123456)));
    QCOMPARE(Text(&d, "edFileLocation"), QStringLiteral("/photos"));
    QCOMPARE(Text(&d, "edFileStatus"), Q(lang::e_Files[1]));
    QCOMPARE(Text(&d, "edFileCreated"), Q(FormatFileDateTime(kCreated, "c")));
    QVERIFY(Shown(&d, "sbtnChangeFileSize"));
    QVERIFY(!d.ResetButton()->isHidden());
    QCOMPARE(Shown(&d, "lblFileCaptionAttributes"), attributes);
    QCOMPARE(Shown(&d, "Bevel9"), attributes);
    QVERIFY(Shown(&d, "lblFileCaptionAccessed"));  // the caption stays, only the value goes
    if (accessed == "hidden") {
      QVERIFY(!Shown(&d, "edFileAccessed"));
    } else {
      QVERIFY(Shown(&d, "edFileAccessed"));
      // "date" rows expect the date-only format and "full" rows the complete date and time, both
      // built from the same kAccessed value.
      QCOMPARE(Text(&d, "edFileAccessed"), Q(FormatFileDateTime(kAccessed, accessed == "date" ? "ddddd" : "c")));
    }
    // A file gets the Details tab; the streams tab only with something listed.
    QCOMPARE(Tabs(d), (std::vector<P>{P::tsFile, P::tsDetails}));
  }

  void noSizeEditorWithoutEditingOrForABufferRecord() {
    const int drive = AddDrive(TFileSystem::fsFAT32);
    const int file = AddFile(drive, "a.txt", false, 10, 10);
    {
      // With editing turned off in the constructor, neither the size editor button nor Reset is
      // offered.
      TfProperties d(FileInfo(drive, file), false);
      d.show();
      QVERIFY(!Shown(&d, "sbtnChangeFileSize"));
      QVERIFY(d.ResetButton()->isHidden());
    }
    // The buffer variant carries its own copy of the record in aFile with file number -1. The name
    // still comes from that copy, but size editing and Reset are not offered.
    TPropertiesInfo info = FileInfo(drive, -1);
    info.PropertiesObject = TPropertiesObject::poFileByBuffer;
    info.aFile = Files.List[static_cast<size_t>(file)];
    TfProperties d(info, true);
    d.show();
    QCOMPARE(Text(&d, "edFileName"), QStringLiteral("a.txt"));
    QVERIFY(!Shown(&d, "sbtnChangeFileSize"));
    QVERIFY(d.ResetButton()->isHidden());
  }

  // ---- Size editor ----

  void sizeEditorKeysEnterAndOk() {
    const int drive = AddDrive(TFileSystem::fsFAT32);
    const int file = AddFile(drive, "movie.mp4", false, 5000, 7000);
    TfProperties d(FileInfo(drive, file), true);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    auto* editor = W<QLineEdit>(&d, "edChangeFileSize");
    // The editor already holds the current size, formatted with a thousands separator.
    QCOMPARE(editor->text(), QStringLiteral("5,000"));
    W<QToolButton>(&d, "sbtnChangeFileSize")->click();
    QVERIFY(Shown(&d, "edChangeFileSize"));
    QVERIFY(!Shown(&d, "edFileSize"));
    QVERIFY(!d.OkButton()->isDefault());  // Enter belongs to the editor now
    editor->selectAll();
    // Non-digits are dropped as they are typed, so "12x3y4" becomes "1234".
    QTest::keyClicks(editor, "12x3y4");
    QCOMPARE(editor->text(), QStringLiteral("1234"));
    QVERIFY(d.Changed());
    // Enter closes the editor, puts 1234 into the shown size, reformats the editor text as "1,234"
    // and makes OK the default button again.
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(d.isVisible());  // Enter did not press OK
    QVERIFY(!Shown(&d, "edChangeFileSize"));
    QCOMPARE(Text(&d, "edFileSize"), Q(FormatSizeWithBytes(1234)));
    QCOMPARE(editor->text(), QStringLiteral("1,234"));
    QVERIFY(d.OkButton()->isDefault());
    d.btnOkClick();
    QVERIFY(d.Written());
    // OK writes the edited size into the shared file record itself.
    QCOMPARE(Files.List[static_cast<size_t>(file)].FileInfo.aSize, int64_t(1234));
  }

  void escClosesTheEditorAndRestoresTheShownSize() {
    const int drive = AddDrive(TFileSystem::fsFAT32);
    const int file = AddFile(drive, "movie.mp4", false, 5000, 7000);
    TfProperties d(FileInfo(drive, file), true);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    auto* editor = W<QLineEdit>(&d, "edChangeFileSize");
    W<QToolButton>(&d, "sbtnChangeFileSize")->click();
    editor->selectAll();
    // Esc throws away the typed 999 and closes only the editor, so the shown size goes back to
    // 5000.
    QTest::keyClicks(editor, "999");
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(d.isVisible());  // Esc did not cancel the dialog
    QVERIFY(!Shown(&d, "edChangeFileSize"));
    QCOMPARE(Text(&d, "edFileSize"), Q(FormatSizeWithBytes(5000)));
    QCOMPARE(editor->text(), QStringLiteral("5,000"));
    d.btnOkClick();
    // What OK commits is what the page showed, not the abandoned 999.
    QCOMPARE(Files.List[static_cast<size_t>(file)].FileInfo.aSize, int64_t(5000));
  }

  void resetShowsTheDefaultSizeAndOkCommitsIt() {
    const int drive = AddDrive(TFileSystem::fsFAT32);
    const int file = AddFile(drive, "movie.mp4", false, 5000, 7000);
    TfProperties d(FileInfo(drive, file), true);
    d.show();
    // Reset shows the default size of 7000 and marks the dialog changed, but the record keeps 5000
    // until OK is pressed.
    d.btnResetClick();
    QCOMPARE(Text(&d, "edFileSize"), Q(FormatSizeWithBytes(7000)));
    QCOMPARE(Files.List[static_cast<size_t>(file)].FileInfo.aSize, int64_t(5000));  // only on OK
    QVERIFY(d.Changed());
    d.btnOkClick();
    QCOMPARE(Files.List[static_cast<size_t>(file)].FileInfo.aSize, int64_t(7000));
  }

  void unparsableSizeIsNeitherShownNorCommitted() {
    const int drive = AddDrive(TFileSystem::fsFAT32);
    const int file = AddFile(drive, "movie.mp4", false, 5000, 7000);
    TfProperties d(FileInfo(drive, file), true);
    d.show();
    auto* editor = W<QLineEdit>(&d, "edChangeFileSize");
    W<QToolButton>(&d, "sbtnChangeFileSize")->click();
    // The text is 23 digits long, while the largest 64-bit value has 19, so it cannot be parsed.
    // Pressing the button a second time closes the editor, and the page keeps showing 5000.
    editor->setText("99999999999999999999999");  // pasted: beyond 64 bits
    W<QToolButton>(&d, "sbtnChangeFileSize")->click();
    QCOMPARE(Text(&d, "edFileSize"), Q(FormatSizeWithBytes(5000)));
    d.btnOkClick();
    QCOMPARE(Files.List[static_cast<size_t>(file)].FileInfo.aSize, int64_t(5000));
  }

  // ---- Details ----

  void detailsPreviewGroupsFirstThenTheFilesOwn() {
    const int drive = AddDrive(TFileSystem::fsFAT32);
    const int file = AddFile(drive, "beach.jpg", false, 2048);
    int asked = -1;
    // The hook receives the file number. In the list it returns, entries flagged true start a
    // group and the entries after them are its rows, so these five entries make two groups: Image
    // with Width and Height, and Camera with Model.
    OnGetPreviewDetails = [&](TDetails& details, int number) {
      asked = number;
      details = {{true, "Image", ""}, {false, "Width", "640"}, {false, "Height", "480"}, {true, "Camera", ""},
                 {false, "Model", "X100"}};
    };
    TfProperties d(FileInfo(drive, file), true);
    d.show();
    auto* list = W<QTreeWidget>(&d, "lvDetails");
    // Nothing is asked of the hook until the Details tab is opened.
    QCOMPARE(list->topLevelItemCount(), 0);  // filled on demand only
    QCOMPARE(asked, -1);
    d.SetActivePage(P::tsDetails);
    QCOMPARE(asked, file);
    // The list has three top-level items: the two preview groups, then the file's own group with
    // six rows.
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Image"));
    QCOMPARE(list->topLevelItem(0)->childCount(), 2);
    QCOMPARE(list->topLevelItem(0)->child(1)->text(1), QStringLiteral("480"));
    QCOMPARE(list->topLevelItem(1)->child(0)->text(1), QStringLiteral("X100"));
    QTreeWidgetItem* own = list->topLevelItem(2);
    QCOMPARE(own->text(0), Prop(53));
    // The own group's stored number is one more than the count of preview groups before it: 2 + 1
    // = 3 here, and 0 + 1 = 1 in the test below.
    QCOMPARE(own->data(0, Qt::UserRole).toInt(), 3);
    QCOMPARE(own->childCount(), 6);
    QCOMPARE(own->child(0)->text(0), Prop(54));
    QCOMPARE(own->child(0)->text(1), QStringLiteral("beach.jpg"));
    QCOMPARE(own->child(2)->text(1), QStringLiteral("/photos"));
    QCOMPARE(own->child(5)->text(1), Q(FormatSize(2048)));
    // Once filled it stays as it is.
    d.SetActivePage(P::tsFile);
    // Coming back to Details neither asks the hook again nor adds items, so the count stays at
    // three.
    d.SetActivePage(P::tsDetails);
    QCOMPARE(list->topLevelItemCount(), 3);
  }

  void detailsWithoutPreviewTakeGroupOne() {
    const int drive = AddDrive(TFileSystem::fsFAT32);
    const int file = AddFile(drive, "beach.jpg", false, 2048);
    TfProperties d(FileInfo(drive, file), true);
    d.show();
    d.SetActivePage(P::tsDetails);
    auto* list = W<QTreeWidget>(&d, "lvDetails");
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 1);
  }

  // ---- Streams ----

  void systemAttributesOnlyUntilTheBoxIsTicked() {
    const int drive = AddDrive(TFileSystem::fsNTFS);
    const int file = AddFile(drive, "plain.txt", false, 100);
    // Every stream here is a system attribute, so none is listed until system attributes are
    // turned on. The tab is still offered because streams exist.
    gStreams = {Attr(0x10, "$STANDARD_INFORMATION", 72, true), Attr(0x30, "$FILE_NAME", 84, true),
                Attr(0x80, "$DATA", 100, true)};
    TfProperties d(FileInfo(drive, file), true);
    d.show();
    QCOMPARE(Tabs(d), (std::vector<P>{P::tsFile, P::tsDetails, P::tsADS}));
    d.SetActivePage(P::tsADS);
    QCOMPARE(d.width(), kStreamsPageWidth);
    QVERIFY(Shown(&d, "stNoADS"));
    QCOMPARE(W<QLabel>(&d, "stNoADS")->text(), Prop(36));
    QVERIFY(!Shown(&d, "lvADS"));
    // Ticking the box is also written to the shared settings, so it affects later dialogs as well.
    W<QCheckBox>(&d, "cbShowSystemADS")->setChecked(true);
    QVERIFY(Settings.Properties.SystemAttributes);
    auto* list = W<QTreeWidget>(&d, "lvADS");
    QVERIFY(Shown(&d, "lvADS"));
    QVERIFY(!Shown(&d, "stNoADS"));
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("0x10"));
    QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("0x30"));
    QCOMPARE(list->topLevelItem(2)->text(0), QStringLiteral("0x80"));
    QCOMPARE(list->topLevelItem(2)->text(3), QStringLiteral("$DATA"));
    // The tooltip gives the type in decimal: 0x30 is 48.
    QCOMPARE(list->topLevelItem(1)->toolTip(0), QStringLiteral("48"));
    // Unticking keeps the selection when the stream is still listed, and drops the viewer when not.
    Select(d, 2);
    QVERIFY(Shown(&d, "ADSViewer"));
    // Unticking leaves no listed stream, so the selected $DATA goes away and the viewer and the
    // stream menu are hidden with it.
    W<QCheckBox>(&d, "cbShowSystemADS")->setChecked(false);
    QVERIFY(!Shown(&d, "ADSViewer"));
    QVERIFY(!Shown(&d, "pnADSMenu"));
  }

  void namedStreamListedAndSelectionKeptOnRefill() {
    const int drive = AddDrive(TFileSystem::fsNTFS);
    const int file = AddFile(drive, "hello.txt", false, 28);
    gStreams = {Attr(0x10, "$STANDARD_INFORMATION", 72, true), Attr(0x80, "$DATA", 28, true),
                Attr(0x80, "$DATA", 5000, false, "note")};
    TfProperties d(FileInfo(drive, file), true);
    d.show();
    auto* list = W<QTreeWidget>(&d, "lvADS");
    // Only the named, non-system stream is listed. Its size column is formatted, and the exact
    // byte count is in the tooltip.
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("note"));
    QCOMPARE(list->topLevelItem(0)->text(2), Q(FormatSize(5000)));
    QCOMPARE(list->topLevelItem(0)->toolTip(2), Q(FormatBytes(5000)));
    Select(d, 0);
    auto* viewer = W<TATBinHex>(&d, "ADSViewer");
    // For a data stream the viewer takes the drive's 512-byte sectors for its sector lines.
    QCOMPARE(viewer->BytesPerSector(), 512);  // a data stream shows sector lines
    W<QCheckBox>(&d, "cbShowSystemADS")->setChecked(true);
    QCOMPARE(list->topLevelItemCount(), 3);
    // After the refill with all three streams, the named stream is in the third row and is still
    // the selected one.
    QVERIFY(list->topLevelItem(2)->isSelected());
    Select(d, 0);
    // The first row is now $STANDARD_INFORMATION, an attribute, and the viewer shows it without
    // sector lines.
    QCOMPARE(viewer->BytesPerSector(), 0);  // an attribute does not
  }

  void streamsReadOnlyForFilesTheReaderKnows() {
    const int drive = AddDrive(TFileSystem::fsNTFS);
    gStreams = {Attr(0x80, "$DATA", 5, false, "x")};
    const int deep = AddFile(drive, "carved.jpg", false, 100);
    // A deep-analysed record, a record under lost and found, and a journal record with a negative
    // first cluster but a journal position are each opened once.
    Files.List[static_cast<size_t>(deep)].FileInfo.aDeepAnalyse = true;
    const int lost = AddFile(drive, "lost.txt", false, 100);
    Files.List[static_cast<size_t>(lost)].ParentCluster = fcLostAndFound;
    const int journal = AddFile(drive, "journal.txt", false, 100);
    Files.List[static_cast<size_t>(journal)].FileInfo.FirstCluster = -5;
    Files.List[static_cast<size_t>(journal)].FileInfo.JournalPosition = 4096;
    for (int f : {deep, lost}) {
      TfProperties d(FileInfo(drive, f), true);
      d.show();
      QCOMPARE(Tabs(d), (std::vector<P>{P::tsFile, P::tsDetails}));
    }
    // Neither the deep-analysed nor the lost-and-found file leads to a FillADS call, and neither
    // gets a streams tab.
    QCOMPARE(gFillCalls, 0);
    TfProperties d(FileInfo(drive, journal), true);
    d.show();
    QCOMPARE(Tabs(d), (std::vector<P>{P::tsFile, P::tsDetails, P::tsADS}));
    // Not NTFS or ReFS: never asked.
    const int fat = AddDrive(TFileSystem::fsFAT32);
    const int onFat = AddFile(fat, "a.txt", false, 1);
    TfProperties f(FileInfo(fat, onFat), true);
    f.show();
    // The single FillADS call is the journal record's. The FAT32 file added none.
    QCOMPARE(gFillCalls, 1);
  }

  void shortStreamReadIsZeroFilled() {
    const int drive = AddDrive(TFileSystem::fsNTFS);
    const int file = AddFile(drive, "hello.txt", false, 28);
    gStreams = {Attr(0x80, "$DATA", 64, false, "note")};
    gStreamData = std::string(64, 'A');
    gShortBy = 24;  // the reader gives 40 of 64
    TfProperties d(FileInfo(drive, file), true);
    d.show();
    Select(d, 0);
    auto* viewer = W<TATBinHex>(&d, "ADSViewer");
    // The buffer starts filled with 0xEE, so zero bytes at the end can only have been written by
    // the viewer's read callback.
    std::vector<uint8_t> buffer(64, 0xEE);
    uint32_t read = 0;
    QVERIFY(viewer->OnReadBuffer(0, buffer.data(), 64, read));
    // The full 64 bytes are reported as read: 40 from the reader, then 24 zeros.
    QCOMPARE(read, 64u);
    QVERIFY(std::all_of(buffer.begin(), buffer.begin() + 40, [](uint8_t b) { return b == 'A'; }));
    QVERIFY(std::all_of(buffer.begin() + 40, buffer.end(), [](uint8_t b) { return b == 0; }));
    // Nothing selected: nothing read.
    W<QTreeWidget>(&d, "lvADS")->clearSelection();
    // With no stream selected, the callback refuses and reports zero bytes.
    QVERIFY(!viewer->OnReadBuffer(0, buffer.data(), 64, read));
    QCOMPARE(read, 0u);
  }

  void readerCacheFreedWhenTheDialogGoes() {
    const int drive = AddDrive(TFileSystem::fsNTFS);
    const int file = AddFile(drive, "hello.txt", false, 28);
    gStreams = {Attr(0x80, "$DATA", 5, false, "x")};
    {
      TfProperties d(FileInfo(drive, file), true);
      d.show();
    }
    // Destroying the dialog released the reader cache once.
    QCOMPARE(gClears, 1);
    // Opened inside a running analysis: the analysis may still be reading through the cache.
    CanAnalyse = true;
    {
      TfProperties d(FileInfo(drive, file), true);
      d.show();
    }
    CanAnalyse = false;
    QCOMPARE(gClears, 1);
  }

  // ---- Saving a stream ----

  void saveStreamOutcomes() {
    const int drive = AddDrive(TFileSystem::fsNTFS);
    const int file = AddFile(drive, "hello.txt", false, 28);
    gStreams = {Attr(0x80, "$DATA", 23, false, "no:te")};
    gStreamData = "a small resident stream";
    QTemporaryDir dir;
    TfProperties d(FileInfo(drive, file), true);
    d.show();
    Select(d, 0);
    auto* save = W<QToolButton>(&d, "tbtnADSSave");
    QString proposed;
    // Replaced here so the test can see the file name proposed to the user. The path returned is
    // still target_.
    PropertiesServices().AskStreamTarget = [&](QWidget*, const QString& name) {
      proposed = name;
      return target_;
    };
    // Cancelled: nothing at all.
    save->click();
    QVERIFY(!proposed.contains(':'));  // the name from the disk is repaired
    QVERIFY(warnings_.isEmpty() && infos_.isEmpty());
    // Saved: the bytes and the success text.
    target_ = dir.filePath("note.dat");
    save->click();
    QCOMPARE(infos_, QStringList{Prop(46)});
    QCOMPARE(ReadAll(target_), gStreamData);
    // CanSaveFiles is expected to be clear again once the save is done.
    QVERIFY(!CanSaveFiles);
    // A folder that cannot exist (a plain file is in the way): a warning, never the success text.
    infos_.clear();
    // A plain file named blocker stands where the target's folder would have to be, so the folder
    // cannot be created.
    std::ofstream(dir.filePath("blocker").toStdString()) << "x";
    target_ = dir.filePath("blocker/note.dat");
    save->click();
    QVERIFY(infos_.isEmpty());
    QCOMPARE(warnings_.size(), 1);
    QVERIFY(warnings_.front().startsWith(Q(lang::e_Message[5])));
    // On the drive being examined: asked, and refused means nothing is written.
    warnings_.clear();
    sameDrive_ = true;
    target_ = dir.filePath("same.dat");
    save->click();
    // The same-drive question was asked exactly once, and the refusal left no file behind.
    QCOMPARE(confirmations_, 1);
    QVERIFY(!QFile::exists(target_));
    QVERIFY(warnings_.isEmpty() && infos_.isEmpty());
    // Cancelled from the progress window: no message.
    sameDrive_ = false;
    // The cancel callback runs before the work, so the work sees a cancelled save and must report
    // nothing.
    PropertiesServices().RunWithProgress = [](QWidget*, const QString&, std::function<void()> work,
                                              std::function<void()> cancel) {
      cancel();
      work();
    };
    target_ = dir.filePath("cancelled.dat");
    save->click();
    QVERIFY(warnings_.isEmpty() && infos_.isEmpty());
  }

  // ---- The real image ----

  void realNtfsImageStreamsAndSave() {
    // FixtureImage gives an empty path when the image is not available, and the test stops there.
    const std::string image = testsupport::FixtureImage("ntfs/ntfs512.img");
    QVERIFY(!image.empty());
    Files = TFiles{};
    Folders = TFolders{};
    drivelink::ResetForTests(0);
    // The real NTFS reader replaces the fake one for this test only. The end of the test registers
    // the fake again.
    RegisterNTFSReader();
    TDriveInfo drive;
    drive.Drive = image;
    drive.Caption = "ntfs512";
    drive.DriveTypes.Include(TDriveType::dtMounted);
    drive.FileSystem = TFileSystem::fsNTFS;
    const int n = Drives.Add(drive, false);
    // CanAnalyse is set only while the system files are analysed, so the dialogs opened afterwards
    // behave as outside an analysis.
    CanAnalyse = true;
    NTFSReader.AnalyseSystem(n);
    CanAnalyse = false;
    int hello = -1;
    // The file is found by name among the records of the image's drive, since its index depends on
    // the analysis.
    for (size_t i = 0; i < Files.List.size(); ++i)
      if (Files.List[i].FileInfo.aDriveNumber == n && Files.List[i].FileInfo.strName == "hello.txt") hello = int(i);
    QVERIFY(hello >= 0);
    QTemporaryDir dir;
    {
      TfProperties d(FileInfo(n, hello), true);
      d.show();
      QCOMPARE(Tabs(d), (std::vector<P>{P::tsFile, P::tsDetails, P::tsADS}));
      auto* list = W<QTreeWidget>(&d, "lvADS");
      // istat: the unnamed $DATA (28 bytes) is a system attribute, the named one (note, 23 bytes) is not.
      QCOMPARE(list->topLevelItemCount(), 1);
      QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("note"));
      QCOMPARE(list->topLevelItem(0)->text(2), Q(FormatSize(23)));
      W<QCheckBox>(&d, "cbShowSystemADS")->setChecked(true);
      QList<QTreeWidgetItem*> data;
      for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(3) == "$DATA") data << list->topLevelItem(i);
      // With system attributes shown, two $DATA rows are listed: the unnamed one of 28 bytes
      // first, then the named one.
      QCOMPARE(data.size(), 2);
      QCOMPARE(data[0]->text(1), QString());
      QCOMPARE(data[0]->text(2), Q(FormatSize(28)));
      QCOMPARE(data[1]->text(1), QStringLiteral("note"));
      W<QCheckBox>(&d, "cbShowSystemADS")->setChecked(false);
      // After unticking, the named stream is the only row again, so row 0 is the one saved.
      Select(d, 0);
      target_ = dir.filePath("note.dat");
      W<QToolButton>(&d, "tbtnADSSave")->click();
      QCOMPARE(infos_, QStringList{Prop(46)});
      // icat ntfs512.img 64-128-4
      const std::string saved = ReadAll(target_);
      QCOMPARE(QCryptographicHash::hash(QByteArray::fromStdString(saved), QCryptographicHash::Sha256).toHex(),
               QByteArray("c7556342d72ee3016fda18410673abd104ce320e261c06dcd62612ca3924703d"));

      // A target that cannot take the bytes: writes over 10 bytes fail with EFBIG.
      infos_.clear();
      rlimit old{};
      QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
      // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignoring it
      // makes the write fail with EFBIG instead. The limit is cut to 10 bytes only for this one
      // save.
      auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
      rlimit small = old;
      small.rlim_cur = 10;
      QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
      target_ = dir.filePath("full.dat");
      W<QToolButton>(&d, "tbtnADSSave")->click();
      // The old limit and the old signal handler are restored before any check, so a failing check
      // cannot leave them changed for the tests that follow.
      setrlimit(RLIMIT_FSIZE, &old);
      std::signal(SIGXFSZ, oldHandler);
      QVERIFY(infos_.isEmpty());
      QCOMPARE(warnings_.size(), 1);
    }
    // The image drive and its open device are closed and the real reader's cache is freed. The
    // fake reader is then registered again for any test that runs after this one.
    Drives.List.clear();
    CloseDevices();
    NTFSReader.ClearMemory();
    RegisterFakeNTFS();
  }
};

QTEST_MAIN(PropertiesFilePagesTest)
#include "properties_file_pages_test.moc"
