// The hex viewer window's search as the user runs it: the find panel, the progress window, the hit
// selected in the control and F3, on real FAT images whose markers The Sleuth Kit places (istat's sectors,
// icat's bytes); cancelling keeps the selection and says nothing.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QTimer>
#include <QtTest>
#include <sstream>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/tree_view.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "tests/support/commands.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/modal.h"
#include "tests/support/sleuthkit.h"
#include "ui/hexviewer/binhex.h"
#include "ui/hexviewer/encodings_table.h"
#include "ui/hexviewer/hex_search_progress.h"
#include "ui/hexviewer/hex_viewer.h"
#include "ui/main/main_routing.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

void WithViewer(const THexViewerInfo& info, const std::function<void(TfHexViewer*)>& act) {
  bool ran = false;
  testsupport::WhenModalOpens<TfHexViewer>([&](TfHexViewer* w) {
    QTest::qWait(50);
    act(w);
    ran = true;
    w->close();
  });
  ShowHexViewer(info, 0);
  QVERIFY(ran);
}

THexViewerInfo DriveView(int number) {
  THexViewerInfo info;
  info.HexViewerObject = THexViewerObject::hvoDrive;
  info.DriveNumber = number;
  return info;
}

struct TRequest {
  QString Text;
  bool Hex = false;
  bool Backward = false;
  bool WholeWords = false;
};

// The find panel filled in and Find pressed; returns when the search has ended.
void Find(TfHexViewer* w, const TRequest& r) {
  w->actFind->trigger();
  w->frmSearch->cmbText->setEditText(r.Text);
  (r.Hex ? w->frmSearch->rbtnHexData : w->frmSearch->rbtnText)->setChecked(true);
  (r.Backward ? w->frmSearch->rbDirectionUp : w->frmSearch->rbDirectionDown)->setChecked(true);
  w->frmSearch->cbWholeWords->setChecked(r.WholeWords);
  QTest::mouseClick(w->frmSearch->btnFind, Qt::LeftButton);
}

// Where istat says the bytes at `offset` of file `inode` lie in the image: sector * 512 + the rest.
int64_t IstatByte(const std::string& image, const std::string& inode, int64_t offset) {
  const std::string out = testsupport::CommandOutput("istat " + testsupport::ShellQuote(image) + " " + inode);
  const size_t at = out.find("Sectors:");
  if (at == std::string::npos) return -1;
  std::istringstream sectors(out.substr(at + 8));
  std::vector<int64_t> list;
  for (int64_t s = 0; sectors >> s;) list.push_back(s);
  const size_t index = static_cast<size_t>(offset / 512);
  return index < list.size() ? list[index] * 512 + offset % 512 : -1;
}

// The inode fls gives the path (deleted entries included).
std::string FlsInode(const std::string& image, const std::string& path) {
  for (const auto& e :
       testsupport::ParseFlsListing(testsupport::CommandOutput("fls -r -p " + testsupport::ShellQuote(image))))
    if (e.Path == path) return e.Address;
  return {};
}

// Where `needle` stands in the bytes icat reads of `inode`.
int64_t IcatOffset(const std::string& image, const std::string& inode, const std::string& needle) {
  const std::string data = testsupport::CommandOutput("icat " + testsupport::ShellQuote(image) + " " + inode);
  const size_t at = data.find(needle);
  return at == std::string::npos ? -1 : static_cast<int64_t>(at);
}

std::string Utf16Le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

}  // namespace

class HexSearchWindowTest : public QObject {
  Q_OBJECT
  TAppMessageFilter* filter_ = nullptr;
  TMemoryTreeView tree_;
  std::string fat16Image_;
  std::string wideImage_;

 private slots:
  void initTestCase() {
    QVERIFY(LoadLanguageFileFrom(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", "English"));
    SetFormatSettings(TFormatSettings{});
    filter_ = new TAppMessageFilter(nullptr);
    qApp->installEventFilter(filter_);
    fat16Image_ = testsupport::FixtureImage("fat/fat16.img");
    wideImage_ = testsupport::FixtureImage("fat/hexsearch.img");
    QVERIFY(!fat16Image_.empty() && !wideImage_.empty());
  }

  void init() {
    testsupport::ResetReaderEngine();
    Settings.HexViewer = {100, 100, 960, 600, false, true, true};
  }

  void cleanupTestCase() {
    qApp->removeEventFilter(filter_);
    delete filter_;
  }

  void runnerIsInstalledAtStartUp() { QVERIFY(bool(TfHexViewer::SearchRunner())); }

  // The marker of the deleted del/gone.txt, found on the drive at the sector istat lists for it; F3 finds
  // no second one and says so, leaving the hit selected; backward from the end finds it again.
  void driveSearchFindsTheDeletedMarkerWhereIstatPutsIt() {
    const std::string inode = FlsInode(fat16Image_, "del/_one.txt");
    QVERIFY(!inode.empty());
    const int64_t inFile = IcatOffset(fat16Image_, inode, "MARKER-GONE-0001");
    QVERIFY(inFile >= 0);
    const int64_t expected = IstatByte(fat16Image_, inode, inFile);
    QVERIFY(expected > 0);
    const int drive = testsupport::AddFatImageDrive(fat16Image_);
    QVERIFY(drive >= 0);
    QStringList messages;
    int64_t selStart = -1, selLength = -1, afterF3 = -1, backward = -1, hexBackward = -1;
    bool focused = false;
    QString selectionText;
    WithViewer(DriveView(drive), [&](TfHexViewer* w) {
      testsupport::ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        messages << box->text();
        box->accept();
      });
      Find(w, {"marker-gone-0001"});
      selStart = w->HexViewer->SelStart();
      selLength = w->HexViewer->SelLength();
      focused = w->focusWidget() == w->HexViewer;
      selectionText = w->frmStatusBar->lblValue1->text();
      w->actFindNext->trigger();
      afterF3 = w->HexViewer->SelStart();
      // From the last page, upwards, with no selection: the caret's sector is the top line's.
      QTest::keyClick(w->HexViewer, Qt::Key_End, Qt::ControlModifier);  // no selection, the last page
      Find(w, {"MARKER-GONE-0001", false, true});
      backward = w->HexViewer->SelStart();
      w->HexViewer->SelectNone(true);
      w->HexViewer->GoToSector(1000);
      Find(w, {"4D41524B45522D474F4E452D30303031", true, true});
      hexBackward = w->HexViewer->SelStart();
    });
    QCOMPARE(selStart, expected);
    QCOMPARE(selLength, int64_t{16});
    QVERIFY(focused);
    QCOMPARE(selectionText, Q(HexViewerSelectionRange(expected, 16)));  // the selection event reached the bar
    QCOMPARE(messages, QStringList{Q(lang::s_HexViewer[62])});
    QCOMPARE(afterF3, expected);
    QCOMPARE(backward, expected);
    QCOMPARE(hexBackward, expected);
  }

  // The same marker text written as UTF-16LE and as ANSI: each encoding finds its own.
  void encodingDecidesWhatTheTextIs() {
    const std::string wideInode = FlsInode(wideImage_, "notes/wide.txt");
    const std::string plainInode = FlsInode(wideImage_, "plain.txt");
    QVERIFY(!wideInode.empty() && !plainInode.empty());
    const int64_t wide =
        IstatByte(wideImage_, wideInode, IcatOffset(wideImage_, wideInode, Utf16Le("MARKER-WIDE-0003")));
    const int64_t plain = IstatByte(wideImage_, plainInode, IcatOffset(wideImage_, plainInode, "MARKER-WIDE-0003"));
    QVERIFY(wide > 0 && plain > 0);
    const int drive = testsupport::AddFatImageDrive(wideImage_);
    QVERIFY(drive >= 0);
    int64_t ansiStart = -1, wideStart = -1, wideLength = -1;
    WithViewer(DriveView(drive), [&](TfHexViewer* w) {
      Find(w, {"MARKER-WIDE-0003"});
      ansiStart = w->HexViewer->SelStart();
      const int item = w->cmbEncoding->findText(Q(encodings::EncodingText(encodings::vEncUnicodeLE)));
      QVERIFY(item >= 0);
      w->cmbEncoding->setCurrentIndex(item);
      emit w->cmbEncoding->activated(item);  // the user's choice in the list
      QCOMPARE(w->HexViewer->TextEncoding(), encodings::vEncUnicodeLE);
      QTest::keyClick(w->HexViewer, Qt::Key_Home, Qt::ControlModifier);
      Find(w, {"marker-wide-0003"});
      wideStart = w->HexViewer->SelStart();
      wideLength = w->HexViewer->SelLength();
    });
    QCOMPARE(ansiStart, plain);
    QCOMPARE(wideStart, wide);
    QCOMPARE(wideLength, int64_t{32});
  }

  // A found file is searched over its own bytes: a hit is counted from the file's start, another file's
  // marker is not found, nor are the zeros after its last byte in its last sector.
  void foundFileIsSearchedOverItsOwnBytes() {
    testsupport::ResetEngineForAnalysis(tree_);
    const int drive = Mount(Drives, wideImage_, false);
    QVERIFY(drive >= 0);
    TTreeNode group = Folders.AddMountedPartitions();
    Folders.AddParent(Drives.List[static_cast<size_t>(drive)].Caption, drive, fcRootDir, -1, group);
    CanAnalyse = true;
    QVERIFY(Folders.AnalyseNode(Folders.GetRootNode(drive), false));
    CanAnalyse = false;
    int number = -1;
    for (size_t i = 0; i < Files.List.size(); ++i)
      if (Files.List[i].FileInfo.strName == "narrow.txt") number = static_cast<int>(i);
    QVERIFY(number >= 0);
    THexViewerInfo info;
    info.HexViewerObject = THexViewerObject::hvoFile;
    info.DriveNumber = Files.List[static_cast<size_t>(number)].FileInfo.aDriveNumber;
    info.aFile = Files.List[static_cast<size_t>(number)];
    QStringList messages;
    int64_t own = -1, size = -1;
    WithViewer(info, [&](TfHexViewer* w) {
      size = w->HexViewer->FileSize();
      testsupport::ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        messages << box->text();
        box->accept();
      });
      Find(w, {"MARKER-NARROW-0004"});
      own = w->HexViewer->SelStart();
      w->HexViewer->SelectNone(true);
      Find(w, {"MARKER-WIDE-0003"});
      Find(w, {"0000", true});
    });
    QCOMPARE(size, int64_t{700});
    QCOMPARE(own, int64_t{14});
    QCOMPARE(messages, (QStringList{Q(lang::s_HexViewer[62]), Q(lang::s_HexViewer[62])}));
    testsupport::ResetReaderEngine();
  }

  // Whole words is disabled for hex data and does not change the byte search.
  void wholeWordsDoesNotApplyToHex() {
    const int drive = testsupport::AddFatImageDrive(fat16Image_);
    QVERIFY(drive >= 0);
    bool enabled = true;
    int64_t start = -1, textStart = 0;
    WithViewer(DriveView(drive), [&](TfHexViewer* w) {
      // "ARKER-GONE" in the middle of the marker: no word on its own.
      Find(w, {"41524B45522D474F4E45", true, false, true});
      start = w->HexViewer->SelStart();
      w->actFind->trigger();
      w->frmSearch->rbtnHexData->setChecked(true);
      enabled = w->frmSearch->cbWholeWords->isEnabled();
      w->actFind->trigger();
      w->HexViewer->SelectNone(true);
      testsupport::ModalAnswerer<QMessageBox> answer([](QMessageBox* box) { box->accept(); });
      Find(w, {"ARKER-GONE", false, false, true});
      textStart = w->HexViewer->SelLength();
    });
    QVERIFY(!enabled);
    QCOMPARE(start, int64_t{596 * 512 + 1});
    QCOMPARE(textStart, int64_t{0});
  }

  // Enter in the panel's text box runs one search, which selects the first hit.
  void enterInThePanelSearchesOnce() {
    const int drive = testsupport::AddFatImageDrive(fat16Image_);
    QVERIFY(drive >= 0);
    const auto installed = TfHexViewer::SearchRunner();
    int runs = 0;
    TfHexViewer::SearchRunner() = [&](TfHexViewer& w) {
      ++runs;
      installed(w);
    };
    int64_t start = -1;
    WithViewer(DriveView(drive), [&](TfHexViewer* w) {
      w->activateWindow();
      QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
      QTest::keyClicks(w->frmSearch->cmbText->lineEdit(), "marker-gone");
      QTest::keyClick(w->frmSearch->cmbText->lineEdit(), Qt::Key_Return);
      start = w->HexViewer->SelStart();
    });
    TfHexViewer::SearchRunner() = installed;
    QCOMPARE(runs, 1);
    QCOMPARE(start, int64_t{596 * 512});
  }

  // The progress window: its size and texts, the sector line once the search has reported; Cancel (and
  // Esc) ends the search at once, keeps the selection and shows no message.
  void progressWindowAndCancel_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Esc") << true;
  }
  void progressWindowAndCancel() {
    QFETCH(bool, escape);
    const int drive = testsupport::AddFatImageDrive(fat16Image_);
    QVERIFY(drive >= 0);
    QStringList messages;
    QSize size;
    QString header, info;
    int64_t reached = -1, count = -1, selStart = -1, selLength = -1;
    WithViewer(DriveView(drive), [&](TfHexViewer* w) {
      testsupport::ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        messages << box->text();
        box->accept();
      });
      w->HexViewer->SetSelection(100, 4, false, true, true);
      // Watches the running search: once it has reported a few chunks and the sector line shows, cancel.
      QTimer watch;
      watch.setInterval(0);
      connect(&watch, &QTimer::timeout, [&] {
        TfHexViewerSearchProgress* p = HexViewerSearchProgress();
        if (p == nullptr || p->SectorNumber() < 3 * 128) return;
        if (!p->lblInfo->isVisible()) {
          QTest::qWait(350);
          if (!p->lblInfo->isVisible()) return;
        }
        watch.stop();
        size = p->size();
        header = p->lblHeader->text();
        info = p->lblInfo->text();
        reached = p->SectorNumber();
        count = p->SectorsCount();
        if (escape)
          QTest::keyClick(p, Qt::Key_Escape);
        else
          QTest::mouseClick(p->btnCancel, Qt::LeftButton);
      });
      watch.start();
      Find(w, {"no such text anywhere"});
      watch.stop();
      selStart = w->HexViewer->SelStart();
      selLength = w->HexViewer->SelLength();
    });
    QCOMPARE(size, QSize(300, 130));
    QCOMPARE(header, Q(lang::s_HexViewer[61]));
    QVERIFY(reached >= 3 * 128);
    QVERIFY2(reached < count, "the search stopped before the end of the drive");
    // The line the last 300 ms tick wrote: "%s of %s" with thousands separators, the count in full.
    const QStringList around =
        Q(FormatLanguageText(lang::s_HexViewer[60], {"#", FloatToStrTrimmed(double(count), 100, 0, true)})).split('#');
    QCOMPARE(around.size(), 2);
    QVERIFY2(info.startsWith(around[0]) && info.endsWith(around[1]) && info != around.join(""), qPrintable(info));
    QVERIFY(messages.isEmpty());
    QCOMPARE(selStart, int64_t{100});
    QCOMPARE(selLength, int64_t{4});
    QVERIFY(!CanSearchData);
  }
};

QTEST_MAIN(HexSearchWindowTest)
#include "hex_search_window_test.moc"
