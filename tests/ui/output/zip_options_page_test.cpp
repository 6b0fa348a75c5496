// The ZIP options page offscreen: the volume size as typed in an English, a German and a French locale and
// the six presets in each, the unit taken from the typed word, the password field masked and trimmed, the
// compression choice, the one-character replacement field, and the settings it loads and stores.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

#include "engine/core/drives.h"
#include "foundation/settings.h"
#include "tests/support/language.h"
#include "ui/output/zip_options_page.h"

class ZipOptionsPageTest : public QObject {
  Q_OBJECT
 private slots:
  // Preset labels are compared as English text, so the English texts must load first.
  void initTestCase() { QVERIFY(testsupport::LoadEnglishTexts()); }
  // Each test starts from default settings, so values stored by one test cannot reach the next.
  void init() { Settings = TSettings{}; }

  // Units are indexed 0 bytes, 1 KB, 2 MB, 3 GB. In C the comma groups digits, so "1,5" reads as
  // 15 GB; in de_DE the dot groups; in fr_FR a dot is neither separator, so "1.5" gives 0. Half a
  // GB is 1073741824 × 3 / 2 = 1610612736.
  void volumeSizeInLocales_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("unit");
    QTest::addColumn<qlonglong>("bytes");
    const qlonglong gb = 1073741824, mb = 1048576;
    // Typed with GB selected: the separators of the locale decide; a unit word after the number wins.
    QTest::newRow("C 1,5") << "C" << "1,5" << 3 << 15 * gb;
    QTest::newRow("C 1.5") << "C" << "1.5" << 3 << gb * 3 / 2;
    QTest::newRow("de 1,5") << "de_DE" << "1,5" << 3 << gb * 3 / 2;
    QTest::newRow("de 1.5") << "de_DE" << "1.5" << 3 << 15 * gb;
    QTest::newRow("fr 1,5") << "fr_FR" << "1,5" << 3 << gb * 3 / 2;
    QTest::newRow("fr 1.5") << "fr_FR" << "1.5" << 3 << 0LL;
    for (const char* locale : {"C", "de_DE", "fr_FR"}) {
      // A typed "MB" beats the GB selection; a bare number takes the selected unit; text that is
      // not a number, and a negative number, give 0.
      QTest::newRow((std::string(locale) + " 700 MB").c_str()) << locale << "700 MB" << 3 << 700 * mb;
      QTest::newRow((std::string(locale) + " 700").c_str()) << locale << "700" << 3 << 700 * gb;
      QTest::newRow((std::string(locale) + " junk").c_str()) << locale << "lots" << 3 << 0LL;
      QTest::newRow((std::string(locale) + " negative").c_str()) << locale << "-5" << 2 << 0LL;
    }
  }
  void volumeSizeInLocales() {
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(int, unit);
    QFETCH(qlonglong, bytes);
    TfrmZIPOptions page;
    page.Locale = QLocale(locale);
    page.cbVolumes->setChecked(true);
    page.cmbVolumesType->setCurrentIndex(unit);
    page.cmbVolumes->setEditText(text);
    QCOMPARE(static_cast<qlonglong>(page.VolumeSize()), bytes);
    // With volumes switched off the size is 0 whatever was typed.
    page.cbVolumes->setChecked(false);
    QCOMPARE(page.VolumeSize(), int64_t{0});
  }

  void presetsInEveryLocale() {
    // The six presets are 100 KB, 512 KB, 1 MB, 5 MB, 100 MB and 4095 MB (4095 × 1048576 =
    // 0xFFF00000).
    const qlonglong expected[] = {102400, 524288, 1048576, 5242880, 104857600, 0xFFF00000LL};
    for (const char* locale : {"C", "en_US", "de_DE", "fr_FR"}) {
      TfrmZIPOptions page;
      page.PrepareInfo();
      page.Locale = QLocale(locale);
      // The page opens on preset 2 in MB, with the size controls disabled until the checkbox is
      // clicked.
      QCOMPARE(page.cmbVolumes->currentIndex(), 2);
      QCOMPARE(page.cmbVolumesType->currentIndex(), 2);
      QVERIFY(!page.cmbVolumes->isEnabled());
      page.cbVolumes->click();
      QVERIFY(page.cmbVolumes->isEnabled() && page.cmbVolumesType->isEnabled());
      // The FAT32 label is expected to read the same in every locale, comma included.
      QCOMPARE(page.cmbVolumes->itemText(5), QString("4,095 MB (FAT32)"));
      for (int i = 0; i < 6; ++i) {
        page.cmbVolumesType->setCurrentIndex(3);  // the preset's own word selects its unit
        page.cmbVolumes->setCurrentIndex(i);
        // Forcing GB first shows the preset's own word resets the unit: KB for the first two
        // presets, MB for the rest.
        QCOMPARE(page.cmbVolumesType->currentIndex(), i < 2 ? 1 : 2);
        QCOMPARE(static_cast<qlonglong>(page.VolumeSize()), expected[i]);
      }
    }
  }

  void unitFromTypedWord() {
    const QStringList units{"bytes", "KB", "MB", "GB"};
    // Matching ignores case and surrounding spaces, and trailing text after the unit word does not
    // matter; with no known unit word the result is −1.
    QCOMPARE(VolumeUnitOfText("700 MB", units), 2);
    QCOMPARE(VolumeUnitOfText("  5 gb ", units), 3);
    QCOMPARE(VolumeUnitOfText("4,095 MB (FAT32)", units), 2);
    QCOMPARE(VolumeUnitOfText("700", units), -1);
    QCOMPARE(VolumeUnitOfText("700 parsecs", units), -1);
  }

  void passwordIsMaskedAndTrimmed() {
    TfrmZIPOptions page;
    QCOMPARE(page.edPassword->echoMode(), QLineEdit::Password);
    QVERIFY(!page.edPassword->isEnabled());
    page.edPassword->setText("  pass word ");
    // The password is ignored while its checkbox is off, even though the field holds text.
    QCOMPARE(page.Password(), std::string());
    page.cbPassword->click();
    QVERIFY(page.edPassword->isEnabled());
    QCOMPARE(page.Password(), std::string("pass word"));
    page.edPassword->setText("    ");
    // Trimming a field of only spaces leaves an empty password.
    QCOMPARE(page.Password(), std::string());
  }

  void compressionChoice() {
    TfrmZIPOptions page;
    // Normal is the default before any button is clicked.
    QCOMPARE(page.CompressionMethod(), TCompressionMethod::cmNormal);
    const std::pair<QRadioButton*, TCompressionMethod> cases[] = {
        {page.rbCompressionStore, TCompressionMethod::cmStore}, {page.rbCompressionFast, TCompressionMethod::cmFast},
        {page.rbCompressionBest, TCompressionMethod::cmBest}, {page.rbCompressionNormal, TCompressionMethod::cmNormal}};
    for (const auto& [button, method] : cases) {
      button->click();
      QCOMPARE(page.CompressionMethod(), method);
    }
  }

  void replacementFieldTakesOneAllowedCharacter() {
    TfrmZIPOptions page;
    page.cbReplaceSymbols->click();
    QCOMPARE(page.edUnknownSymbols->text(), QString("_"));
    // "?" is rejected, and a typed "-" replaces the "_" rather than joining it, so the field holds
    // a single character.
    QTest::keyClicks(page.edUnknownSymbols, "?");
    QCOMPARE(page.edUnknownSymbols->text(), QString("_"));
    QTest::keyClicks(page.edUnknownSymbols, "-");
    QCOMPARE(page.edUnknownSymbols->text(), QString("-"));
  }

  void settingsInAndOut() {
    Settings.Master_ZIP.File = "  /tmp/x/archive.zip ";
    Settings.Master_Recovery.Folders = false;
    Settings.Master_Recovery.CanReplaceSymbols = true;
    Settings.Master_Recovery.UnknownSymbols = "#!";
    TfrmZIPOptions page;
    page.PrepareInfo();
    QCOMPARE(page.edPath->text(), QString("/tmp/x/archive.zip"));
    QVERIFY(!page.cbRestoreFolders->isChecked());
    QVERIFY(page.cbReplaceSymbols->isChecked() && page.edUnknownSymbols->isEnabled());
    // The stored two-character "#!" loads as its first character only, and the stored path loads
    // trimmed.
    QCOMPARE(page.edUnknownSymbols->text(), QString("#"));
    page.edPath->setText(" /tmp/y.zip ");
    // FileName returns the field text as typed, while ApplySettings stores it trimmed.
    QCOMPARE(page.FileName(), std::string(" /tmp/y.zip "));
    page.cbRestoreFolders->setChecked(true);
    page.ApplySettings(false);
    QCOMPARE(Settings.Master_ZIP.File, std::string("/tmp/y.zip"));
    QVERIFY(Settings.Master_Recovery.Folders);
    QCOMPARE(Settings.Master_Recovery.UnknownSymbols, std::string("#"));
  }

  // With one drive in the list (a floppy not counted) the archive is never on "the other" drive.
  void sourceDriveNeedsTwoDrives() {
    Drives.List.clear();
    TDriveInfo d;
    TDrives::ClearInfo(d);
    Drives.List.push_back(d);
    Drives.Current = 0;
    TfrmZIPOptions page;
    page.edPath->setText("/tmp/a.zip");
    int asked = 0;
    // The hook counts its calls and always answers yes. With one drive it is never asked, so the
    // result is false; with two it is asked exactly once.
    page.OnIsTargetOnSourceDrive = [&](const std::string&, int) { return ++asked > 0; };
    QVERIFY(!page.CurrentDriveForRecovery());
    Drives.List.push_back(d);
    QVERIFY(page.CurrentDriveForRecovery());
    QCOMPARE(asked, 1);
    Drives.List.clear();
  }
};

QTEST_MAIN(ZipOptionsPageTest)
#include "zip_options_page_test.moc"
