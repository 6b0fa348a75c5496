// The arithmetic of the disk-region selector on a track of known pixels: conversions between sectors and
// every unit, clamping, the unit switch, handle drags, the locale's separators and the key filter.
#include <QtTest>
#include <cmath>
#include <limits>

#include "foundation/format.h"
#include "ui/main/dialogs/disk_region.h"

namespace {

// In the selector's units, with KB = 1024 bytes, this is 931.51 GB or 953,869.71 MB.
constexpr int64_t kTerabyteDisk = 1'000'204'886'016;  // a "1 TB" disk: 1,953,525,168 sectors of 512 bytes

// Builds format settings where only the two separators differ from the defaults.
TFormatSettings Separators(const char* thousands, const char* decimal) {
  TFormatSettings fs;
  fs.thousandSeparator = thousands;
  fs.decimalSeparator = decimal;
  return fs;
}

// These three settings are indexed 0, 1 and 2 by the locale column of separatorsOfTheLocale.
const TFormatSettings kEnUs = Separators(",", ".");
const TFormatSettings kDeDe = Separators(".", ",");
const TFormatSettings kFrFr = Separators("\u202f", ",");  // narrow no-break space, as glibc's fr_FR has it

// A region as its hosts set it up: texts applied, then the disk, then its sector size. The track is
// 400 pixels wide from x = 10, so the usable length is 400 - 9 - 9 - 6 = 376.
struct Host {
  TDiskRegion r;
  int changes = 0;
  // The order of set-up matters. The counter is zeroed at the end, so a test sees only the
  // notifications its own calls cause.
  Host(int64_t disk, int64_t sector, bool fullData) {
    // OnChanged is counted, letting each test check how many edits announce a change.
    r.OnChanged = [this] { ++changes; };
    r.SetTrack({10, 400, 9, 9});
    r.PrepareInfo(fullData);
    r.SetDiskSize(disk);
    r.SetBytesPerSector(sector);
    changes = 0;
  }
};

}  // namespace

class DiskRegionTest : public QObject {
  Q_OBJECT
 private slots:
  // Every test starts with comma thousands and point decimals. The key filter rows below rely on
  // this.
  void init() { SetFormatSettings(kEnUs); }
  // The default format settings are restored once the whole class is done.
  void cleanupTestCase() { SetFormatSettings(TFormatSettings{}); }

  void wholeTerabyteDiskInSectors() {
    // Full data and partial content give the same numbers. Only the region's enabling differs.
    for (bool full : {true, false}) {
      Host h(kTerabyteDisk, 512, full);
      QCOMPARE(h.r.StartText(), std::string("0"));
      QCOMPARE(h.r.SizeText(), std::string("1,953,525,168"));
      QCOMPARE(h.r.EndText(), std::string("1,953,525,168"));
      QCOMPARE(h.r.SectorsCount(), int64_t{1'953'525'168});
      QCOMPARE(h.r.FirstSector(), int64_t{0});
      // The handles sit 3 pixels inside the track: 10 + 3 = 13 on the left, and 410 − 9 − 3 = 398
      // on the right. The bar starts after the left handle's 9 pixels, at 22.
      QCOMPARE(h.r.LeftHandle(), 13);
      QCOMPARE(h.r.RightHandle(), 10 + 400 - 9 - 3);
      QCOMPARE(h.r.BarLeft(), 22);
      QCOMPARE(h.r.StartPercent(), 0);
      QCOMPARE(h.r.SizePercent(), 100);
      QCOMPARE(h.r.RegionEnabled(), !full);
      QVERIFY(h.r.RadiosEnabled());
      // Loading the disk during set-up announces no change.
      QCOMPARE(h.changes, 0);
    }
  }

  void clampsToTheDisk_data() {
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("startField");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("size");
    QTest::addColumn<qlonglong>("first");
    QTest::addColumn<qlonglong>("count");
    QTest::newRow("start beyond, sectors") << 0 << true << "2000000000" << "1,953,525,168" << "0"
                                           << 1953525168LL << 0LL;
    QTest::newRow("size beyond, sectors") << 0 << false << "3000000000" << "0" << "1,953,525,168" << 0LL
                                          << 1953525168LL;
    // 5000 GB is clamped to the displayed 931.51. Taken back to sectors that is 931.51 × 2,097,152
    // = 1,953,518,059.52, truncated to 1,953,518,059, a little short of the disk's end.
    QTest::newRow("start beyond, GB") << 4 << true << "5000" << "931.51" << "0" << 1953518059LL << 0LL;
    QTest::newRow("size beyond, GB") << 4 << false << "5000" << "0" << "931.51" << 0LL << 1953518059LL;
    // A start 168 sectors before the end leaves only 168 for the size, so the full-disk size is
    // cut to fit.
    QTest::newRow("start inside pushes size") << 0 << true << "1953525000" << "1953525000" << "168"
                                              << 1953525000LL << 168LL;
  }
  void clampsToTheDisk() {
    QFETCH(int, unit);
    QFETCH(bool, startField);
    QFETCH(QString, typed);
    Host h(kTerabyteDisk, 512, false);
    h.r.SelectUnit(unit);
    if (startField) h.r.EditStart(typed.toStdString());
    else h.r.EditSize(typed.toStdString());
    QTEST(QString::fromStdString(h.r.StartText()), "start");
    QTEST(QString::fromStdString(h.r.SizeText()), "size");
    QTEST(static_cast<qlonglong>(h.r.FirstSector()), "first");
    QTEST(static_cast<qlonglong>(h.r.SectorsCount()), "count");
    // Whatever is clamped, both handles stay on the track and at least one handle width (9) apart.
    QVERIFY(h.r.LeftHandle() >= 13);
    QVERIFY(h.r.RightHandle() <= 398);
    QVERIFY(h.r.RightHandle() - h.r.LeftHandle() >= 9);
    // One edit gives exactly one change notification.
    QCOMPARE(h.changes, 1);
  }

  void kilobytesWithDecimals() {
    Host h(kTerabyteDisk, 512, false);
    h.r.SelectUnit(2);
    h.r.EditStart("1.5");
    // 1.5 KB is 1536 bytes, which is 3 sectors of 512. 1.3 KB is 1331.2 bytes, which is 2.6
    // sectors, truncated to 2.
    QCOMPARE(h.r.FirstSector(), int64_t{3});
    h.r.EditSize("1.3");
    QCOMPARE(h.r.SectorsCount(), int64_t{2});
    // The fields keep the text as typed, without reformatting it to the rounded sector value.
    QCOMPARE(h.r.StartText(), std::string("1.5"));
    QCOMPARE(h.r.SizeText(), std::string("1.3"));
  }

  void unitSwitchRederivesFromThePercentages() {
    Host h(kTerabyteDisk, 512, false);
    h.r.EditStart("2048");
    QCOMPARE(h.r.FirstSector(), int64_t{2048});
    QCOMPARE(h.r.StartPercent(), 0);
    const int changes = h.changes;
    h.r.SelectUnit(3);
    // 2048 sectors is under 1 % of the disk, so the start percent is 0, and the MB start is
    // rebuilt from that 0 rather than from the exact sectors.
    QCOMPARE(h.r.StartText(), std::string("0"));
    QCOMPARE(h.r.EndText(), std::string("953,869.71"));
    // Switching units announces no change.
    QCOMPARE(h.changes, changes);
    // A quarter of the way in, the start follows the whole percentage back into sectors.
    h.r.SelectUnit(0);
    // 488,381,292 is exactly a quarter of 1,953,525,168. A quarter of the disk's bytes is then
    // 250,051,221,504.
    h.r.EditStart("488381292");
    QCOMPARE(h.r.StartPercent(), 25);
    h.r.SelectUnit(1);
    QCOMPARE(h.r.StartText(), std::string("250,051,221,504"));
    // No unit selected counts as sectors of one byte, and rewrites nothing.
    h.r.SelectUnit(-1);
    QCOMPARE(h.r.StartText(), std::string("250,051,221,504"));
    // Index -1 leaves the field texts as they were and counts in units of one byte.
    QCOMPARE(h.r.Multiplier(), int64_t{1});
  }

  void fourKilobyteSectorsInEveryUnit_data() {
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("startOfSector8");
    QTest::addColumn<qlonglong>("count");
    // 244,190,646 × 4096 is exactly the disk. Sector 8 is 32,768 bytes, which is 32 KB and shows
    // as 0.03 MB.
    QTest::newRow("sectors") << 0 << "244,190,646" << "8" << 244190646LL;
    QTest::newRow("bytes") << 1 << "1,000,204,886,016" << "32,768" << 244190646LL;
    QTest::newRow("KB") << 2 << "976,762,584" << "32" << 244190646LL;
    // 953,869.71 MB × 256 = 244,190,645.76, truncated to one sector short. For GB, 931.51 ×
    // 262,144 = 244,189,757.44. For TB, 0.91 TB would pass the end, so it is clamped to the full
    // 244,190,646.
    QTest::newRow("MB") << 3 << "953,869.71" << "0.03" << 244190645LL;
    QTest::newRow("GB") << 4 << "931.51" << "0" << 244189757LL;
    QTest::newRow("TB") << 5 << "0.91" << "0" << 244190646LL;
  }
  void fourKilobyteSectorsInEveryUnit() {
    QFETCH(int, unit);
    Host h(kTerabyteDisk, 4096, false);
    h.r.SelectUnit(unit);
    QTEST(QString::fromStdString(h.r.EndText()), "end");
    // The whole disk in this unit as the size: the count never passes the disk's end.
    h.r.EditSize(h.r.EndText());
    QTEST(static_cast<qlonglong>(h.r.SectorsCount()), "count");
    h.r.SetFirstSector(8);
    QTEST(QString::fromStdString(h.r.StartText()), "startOfSector8");
    // The start goes through the rounded text, so it can only fall back to sector 8 or before.
    QVERIFY(h.r.FirstSector() <= 8);
  }

  void separatorsOfTheLocale_data() {
    QTest::addColumn<int>("locale");
    QTest::addColumn<QString>("sectors");
    QTest::addColumn<QString>("gigabytes");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("parsed");
    QTest::newRow("en_US") << 0 << "1,953,525,168" << "931.51" << "1,234.5" << 1234.5;
    QTest::newRow("de_DE") << 1 << "1.953.525.168" << "931,51" << "1.234,5" << 1234.5;
    QTest::newRow("fr_FR") << 2 << "1\u202f953\u202f525\u202f168" << "931,51" << "1\u202f234,5" << 1234.5;
  }
  void separatorsOfTheLocale() {
    QFETCH(int, locale);
    const TFormatSettings* all[] = {&kEnUs, &kDeDe, &kFrFr};
    SetFormatSettings(*all[locale]);
    Host h(kTerabyteDisk, 512, false);
    QTEST(QString::fromStdString(h.r.SizeText()), "sectors");
    QTEST(QString::fromStdString(h.r.EndText()), "sectors");
    h.r.SelectUnit(4);
    QTEST(QString::fromStdString(h.r.EndText()), "gigabytes");
    double v = 0;
    // The shown text reads back with the current separators to the same rounded value.
    QVERIFY(ParseRegionNumber(h.r.EndText(), v));
    QCOMPARE(v, 931.51);
    QFETCH(QString, typed);
    QVERIFY(ParseRegionNumber(typed.toStdString(), v));
    QTEST(v, "parsed");
    // A grouped number typed back in whole units reads as the number.
    h.r.SelectUnit(0);
    QFETCH(QString, sectors);
    h.r.EditSize(sectors.toStdString());
    // A size typed with the locale's grouping parses as the full sector count.
    QCOMPARE(h.r.SectorsCount(), int64_t{1'953'525'168});
    // The decimal separator only outside the whole units; the thousands separator never.
    const std::string dec = all[locale]->decimalSeparator;
    // The second argument is true for whole units (sectors, bytes). There a decimal separator is
    // refused.
    QVERIFY(!RegionKeyAccepted(dec, true));
    QVERIFY(RegionKeyAccepted(dec, false));
    QVERIFY(!RegionKeyAccepted(all[locale]->thousandSeparator, false));
  }

  void keyFilter_data() {
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<bool>("accepted");
    // Digits and the listed control characters are accepted even in whole units.
    for (char d = '0'; d <= '9'; ++d) QTest::addRow("digit %c", d) << QByteArray(1, d) << true << true;
    QTest::newRow("backspace") << QByteArray("\x08") << true << true;
    QTest::newRow("enter") << QByteArray("\x0d") << true << true;
    QTest::newRow("ctrl+c") << QByteArray("\x03") << true << true;
    QTest::newRow("ctrl+v") << QByteArray("\x16") << true << true;
    QTest::newRow("ctrl+x") << QByteArray("\x18") << false << false;
    QTest::newRow("minus") << QByteArray("-") << false << false;
    QTest::newRow("plus") << QByteArray("+") << false << false;
    QTest::newRow("letter e") << QByteArray("e") << false << false;
    QTest::newRow("space") << QByteArray(" ") << false << false;
    QTest::newRow("point in sectors") << QByteArray(".") << true << false;
    QTest::newRow("point in KB") << QByteArray(".") << false << true;
    // A comma is refused in KB because init sets the en_US settings, where the comma is the
    // thousands separator.
    QTest::newRow("comma in KB") << QByteArray(",") << false << false;
    // An empty key is refused.
    QTest::newRow("nothing") << QByteArray() << false << false;
  }
  void keyFilter() {
    QFETCH(QByteArray, typed);
    QFETCH(bool, whole);
    QTEST(RegionKeyAccepted(typed.toStdString(), whole), "accepted");
  }

  void unparsableFields() {
    for (const char* text : {"", ".", ",", "-5", "1e5", "abc", "1.2.3", " 5", "0x10", "inf", "nan"}) {
      double v = 7;
      // A failed parse must leave the output untouched, which is why it stays at the 7 set before.
      QVERIFY2(!ParseRegionNumber(text, v), text);
      QCOMPARE(v, 7.0);
    }
    Host h(kTerabyteDisk, 512, false);
    h.r.EditStart("1000");
    h.r.EditSize("5000");
    const int left = h.r.LeftHandle(), right = h.r.RightHandle();
    // An empty start reads as sector 0. The size and its text stay as they were.
    h.r.EditStart("");
    QCOMPARE(h.r.FirstSector(), int64_t{0});
    QCOMPARE(h.r.SectorsCount(), int64_t{5000});
    QCOMPARE(h.r.SizeText(), std::string("5000"));
    h.r.EditSize("-");
    // A lone minus sign reads as a size of 0.
    QCOMPARE(h.r.SectorsCount(), int64_t{0});
    // 1000 and 5000 sectors are both far under 1 % of the disk, so none of these edits moves a
    // handle.
    QCOMPARE(h.r.LeftHandle(), left);
    QCOMPARE(h.r.RightHandle(), right);
    QCOMPARE(h.changes, 2);
    h.r.EditSize("0");
    QCOMPARE(h.r.SectorsCount(), int64_t{0});
  }

  void draggingTheHandles() {
    Host h(kTerabyteDisk, 512, false);
    // Grabbed 4 pixels into the left handle, moved 94 pixels right: 25 % of the usable 376.
    h.r.PressLeftHandle(13 + 4);
    h.r.DragLeftHandle(13 + 4 + 94);
    QCOMPARE(h.r.LeftHandle(), 13 + 94);
    QCOMPARE(h.r.RightHandle(), 398);
    QCOMPARE(h.r.StartPercent(), 25);
    QCOMPARE(h.r.SizePercent(), 75);
    // The start is 25 % of the disk's bytes, truncated, divided by 512 and formatted as whole
    // units.
    QCOMPARE(h.r.StartText(), FormatRegionNumber(std::trunc(0.25 * kTerabyteDisk) / 512, true));
    QCOMPARE(h.r.SizeText(), FormatRegionNumber(std::trunc(0.75 * kTerabyteDisk) / 512, true));
    QCOMPARE(h.changes, 1);
    // The right handle keeps no grab offset; only the size is rewritten.
    const std::string start = h.r.StartText();
    h.r.DragRightHandle(13 + 94 + 9 + 188);
    QCOMPARE(h.r.RightHandle(), 13 + 94 + 9 + 188);
    QCOMPARE(h.r.LeftHandle(), 13 + 94);
    QCOMPARE(h.r.SizePercent(), 50);  // 188 of 372 pixels
    QCOMPARE(h.r.StartText(), start);
    QCOMPARE(h.r.SizeText(), FormatRegionNumber(std::trunc(0.50 * kTerabyteDisk) / 512, true));
    QCOMPARE(h.changes, 2);
    // Moves past the track's ends or across the other handle are not taken.
    h.r.PressLeftHandle(h.r.LeftHandle());
    // 12 is left of the track start at 13. RightHandle − 8 would overlap the right handle by less
    // than a handle width. So none of these positions is taken.
    for (int x : {12, 0, -50, h.r.RightHandle() - 8, 1000}) h.r.DragLeftHandle(x);
    QCOMPARE(h.r.LeftHandle(), 13 + 94);
    for (int x : {13 + 94 + 8, 0, 398 - 0, 398 + 1, 5000}) h.r.DragRightHandle(x);
    QCOMPARE(h.r.RightHandle(), 13 + 94 + 9 + 188);
    QCOMPARE(h.changes, 2);
    // Closed up against each other: the region is empty.
    h.r.DragLeftHandle(h.r.RightHandle() - 9);
    QCOMPARE(h.r.BarWidth(), 0);
    QCOMPARE(h.r.SizePercent(), 0);
    QCOMPARE(h.r.SectorsCount(), int64_t{0});
  }

  void noDisk() {
    for (bool full : {true, false}) {
      // A disk of size 0 disables both parts, puts the handles at the track ends, and holds any
      // sector writes at 0.
      Host h(0, 512, full);
      QVERIFY(!h.r.RadiosEnabled());
      QVERIFY(!h.r.RegionEnabled());
      QCOMPARE(h.r.FirstSector(), int64_t{0});
      QCOMPARE(h.r.SectorsCount(), int64_t{0});
      QCOMPARE(h.r.LeftHandle(), 13);
      QCOMPARE(h.r.RightHandle(), 398);
      QCOMPARE(h.r.EndText(), std::string("0"));
      h.r.SetFirstSector(100);
      h.r.SetSectorsCount(100);
      QCOMPARE(h.r.FirstSector(), int64_t{0});
      QCOMPARE(h.r.SectorsCount(), int64_t{0});
    }
    // The host's order when no disk is chosen, then disabled.
    Host h(kTerabyteDisk, 512, false);
    h.r.SetFullData(true);
    h.r.SetDiskSize(0);
    h.r.SetBytesPerSector(512);
    h.r.SetFirstSector(0);
    h.r.SetSectorsCount(0);
    h.r.SetFrameEnabled(false);
    QVERIFY(!h.r.RadiosEnabled());
    QCOMPARE(h.r.LeftHandle(), 13);
    QCOMPARE(h.r.RightHandle(), 398);
    // None of these writes announces a change.
    QCOMPARE(h.changes, 0);
  }

  void enablingAndChanges() {
    Host h(kTerabyteDisk, 512, true);
    // Disabling the frame disables the radios.
    h.r.SetFrameEnabled(false);
    QVERIFY(!h.r.RadiosEnabled());
    h.r.SetFullData(false);  // every write enables again
    QVERIFY(h.r.RadiosEnabled());
    QVERIFY(h.r.RegionEnabled());
    h.r.SetFrameEnabled(false);
    h.r.SetSectorsCount(10);
    // A write enables the region again, even right after the frame was disabled.
    QVERIFY(h.r.RegionEnabled());
    h.r.SetDiskSize(kTerabyteDisk);
    h.r.SetBytesPerSector(512);
    h.r.SetFirstSector(2048);
    h.r.SetSectorsCount(4096);
    QCOMPARE(h.r.FirstSector(), int64_t{2048});
    QCOMPARE(h.r.SectorsCount(), int64_t{4096});
    // Setter writes and unit switches do not notify. Only PrepareInfo, the radios and the edits
    // below do.
    QCOMPARE(h.changes, 0);
    h.r.SelectUnit(2);
    QCOMPARE(h.changes, 0);
    for (bool full : {true, false}) {
      // Each PrepareInfo announces one change, sets the mode and resets the unit to sectors.
      h.r.PrepareInfo(full);
      QCOMPARE(h.changes, 1);
      QCOMPARE(h.r.FullData(), full);
      QCOMPARE(h.r.UnitIndex(), 0);
      h.changes = 0;
    }
    // Choosing full data with the radio announces a change and locks the region fields.
    h.r.ClickRadio(true);
    QCOMPARE(h.changes, 1);
    QVERIFY(!h.r.RegionEnabled());
  }

  void absurdValues() {
    Host h(std::numeric_limits<int64_t>::max(), 512, false);
    // The whole disk is max / 512 sectors, so the sector count cannot overflow.
    QCOMPARE(h.r.SectorsCount(), std::numeric_limits<int64_t>::max() / 512);
    // A number far past int64 is clamped within the disk instead of wrapping.
    h.r.EditStart("99999999999999999999999999999999999999");
    QVERIFY(h.r.FirstSector() <= std::numeric_limits<int64_t>::max() / 512);
    h.r.SetFirstSector(std::numeric_limits<int64_t>::max());
    h.r.SetSectorsCount(std::numeric_limits<int64_t>::max());
    QVERIFY(h.r.FirstSector() >= 0);
    QVERIFY(h.r.SectorsCount() >= 0);
    h.r.SetBytesPerSector(0);
    h.r.SetBytesPerSector(-4096);
    // Sector sizes of zero or below are ignored, so the 512 set earlier stays.
    QCOMPARE(h.r.BytesPerSector(), int64_t{512});
    h.r.SetDiskSize(-1);
    // A negative disk size is stored as 0.
    QCOMPARE(h.r.DiskSize(), int64_t{0});
    // A track too narrow for its handles keeps a sane layout.
    h.r.SetDiskSize(kTerabyteDisk);
    h.r.SetTrack({0, 10, 9, 9});
    h.r.EditStart("5");
    QVERIFY(h.r.StartPercent() >= 0 && h.r.StartPercent() <= 100);
    QVERIFY(h.r.SizePercent() >= 0 && h.r.SizePercent() <= 100);
  }
};

QTEST_MAIN(DiskRegionTest)
#include "disk_region_test.moc"
