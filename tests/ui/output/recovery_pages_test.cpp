// The recovery wizard's decisions (page states, Back targets, stored choices, warnings, share addresses,
// the logo fade) and its target-choice, finish and save-options pages, offscreen.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

#include "engine/core/drives.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/links.h"
#include "foundation/settings.h"
#include "foundation/ui/system_icons.h"
#include "tests/support/fixtures.h"
#include "tests/support/language.h"
#include "ui/output/finish_page.h"
#include "ui/output/recover_type_page.h"
#include "ui/output/recovery_wizard_rules.h"
#include "ui/output/save_options_page.h"

// Registers TNextCaption as a metatype, which QTest::addColumn needs for the next column in
// pageState_data.
Q_DECLARE_METATYPE(TNextCaption)

namespace {

// A 4x2 image in one colour; the fade tests read single pixels of two such images.
QImage Solid(QRgb colour) {
  QImage image(4, 2, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// A drive entry with only a letter and either the volume type or the physical type.
// sameDriveQuestion puts a volume lettered A at index 0 as the floppy case.
TDriveInfo Drive(const std::string& letter, bool volume) {
  TDriveInfo drive;
  drive.DriveLetter = letter;
  if (volume) drive.DriveTypes.Include(TDriveType::dtVolume);
  else drive.DriveTypes.Include(TDriveType::dtPhysical);
  return drive;
}

}  // namespace

class RecoveryPagesTest : public QObject {
  Q_OBJECT
 private slots:
  // Creates the shared icons and loads the English texts once, before any page is built; the
  // caption and label checks compare against these texts.
  void initTestCase() {
    CreateSharedIcons();
    QVERIFY(testsupport::LoadEnglishTexts());
  }

  // Replaces the global Settings with defaults, so choices stored by one test, such as
  // Master_Recovery.Type, do not reach the next.
  void init() { Settings = TSettings{}; }

  // ---- Decisions ----

  void pageState_data() {
    // Each row gives a page number (named by the row), the auto-close flag and the state
    // WizardPageState must return, including the help page name.
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("autoClose");
    QTest::addColumn<bool>("backVisible");
    QTest::addColumn<bool>("backEnabled");
    QTest::addColumn<bool>("closeEnabled");
    QTest::addColumn<TNextCaption>("next");
    QTest::addColumn<bool>("nextDefault");
    QTest::addColumn<bool>("closeWizard");
    QTest::addColumn<bool>("pageArea");
    QTest::addColumn<QString>("help");
    using C = TNextCaption;
    QTest::newRow("target choice") << 0 << false << false << true << true << C::ncNext << true << false << true << "rec.php";
    QTest::newRow("finish") << 1 << false << true << true << false << C::ncFinish << true << false << false << "rec.php";
    // On the finish page with auto close the state asks to close the wizard, enables Close and
    // turns the caption back from Finish to Next.
    QTest::newRow("finish, auto close") << 1 << true << true << true << true << C::ncNext << true << true << false << "rec.php";
    QTest::newRow("save options") << 3 << false << true << true << true << C::ncStart << true << false << true << "rec_hard_disk.php";
    // The working pages (saving, ZIP writing, upload) disable Back and Close, show the stop
    // caption and take the default off Next.
    QTest::newRow("saving") << 4 << false << true << false << false << C::ncStop << false << false << true << "rec.php";
    QTest::newRow("zip options") << 5 << false << true << true << true << C::ncStart << true << false << true << "rec_zip.php";
    QTest::newRow("zip writing") << 6 << false << true << false << false << C::ncStop << false << false << true << "rec.php";
    QTest::newRow("ftp files") << 8 << false << true << true << true << C::ncNext << true << false << true << "rec_ftp_file_selection.php";
    QTest::newRow("remote folder") << 10 << false << true << true << true << C::ncUpload << true << false << true << "rec_ftp_client.php";
    QTest::newRow("upload") << 11 << false << true << false << false << C::ncStop << false << false << true << "rec.php";
  }
  // Two rules are checked beyond the table: the logo shows on every page except finish, and a page
  // counts as working exactly when Back is disabled.
  void pageState() {
    QFETCH(int, page);
    QFETCH(bool, autoClose);
    const TWizardPageState s = WizardPageState(page, autoClose);
    QTEST(s.BackVisible, "backVisible");
    QTEST(s.BackEnabled, "backEnabled");
    QTEST(s.CloseEnabled, "closeEnabled");
    QTEST(s.NextCaption, "next");
    QTEST(s.NextIsDefault, "nextDefault");
    QTEST(s.CloseWizard, "closeWizard");
    QTEST(s.PageAreaVisible, "pageArea");
    QTEST(QString::fromStdString(s.HelpPage), "help");
    QCOMPARE(s.LogoVisible, page != wizardpage::kFinish);
    QCOMPARE(IsWorkingPage(page), !s.BackEnabled);
  }

  void backTargets() {
    // Each pair holds a page and its Back target. The target choice page and pages 4 and 6 give
    // -1, the FTP pages step back one at a time from 10 to 7, and the others lead to page 0.
    const std::pair<int, int> table[] = {{0, -1}, {1, 0}, {3, 0}, {4, -1}, {5, 0}, {6, -1},
                                         {7, 0},  {8, 7}, {9, 8}, {10, 9}, {11, 0}};
    for (auto [page, target] : table) QCOMPARE(WizardBackTarget(page), target);
  }

  void captionsAndTexts() {
    // Captions come from the loaded English texts, and the stop caption reads Cancel.
    QCOMPARE(NextCaptionText(TNextCaption::ncNext), std::string("Next >"));
    QCOMPARE(NextCaptionText(TNextCaption::ncStop), std::string("Cancel"));
    QCOMPARE(NextCaptionText(TNextCaption::ncFinish), std::string("Finish"));
    QCOMPARE(NextCaptionText(TNextCaption::ncStart), std::string("Start"));
    QCOMPARE(BackCaptionText(), std::string("< Back"));
    QCOMPARE(WizardHeading(3), lang::MasterSaveOptions[0]);
    // The finish page's comment names the Finish and Back captions.
    QCOMPARE(WizardComments(1), std::string("Press Finish to close the wizard or Back to go back."));
    // Both questions join two message lines with CR LF, and the second line, message 3, is shared
    // between them.
    QCOMPARE(SameDriveQuestionText(), lang::e_Message[2] + "\r\n" + lang::e_Message[3]);
    QCOMPARE(LargeFilesOnFATQuestionText(), lang::e_Message[18] + "\r\n" + lang::e_Message[3]);
  }

  void storedType() {
    // Stored values 0, 1 and 2 map to folder, ZIP and FTP. Any other value, such as 7 or -1, falls
    // back to the folder save.
    const std::pair<int, TRecoverType> table[] = {{0, TRecoverType::rtSave},      {1, TRecoverType::rtCreateZIP},
                                                  {2, TRecoverType::rtUploadFTP}, {7, TRecoverType::rtSave},
                                                  {-1, TRecoverType::rtSave}};
    for (auto [value, type] : table) QCOMPARE(RecoverTypeFromSetting(value), type);
    // Every output exists: each type leads to its first page.
    QCOMPARE(PageAfterRecoverType(TRecoverType::rtSave), wizardpage::kSaveOptions);
    QCOMPARE(PageAfterRecoverType(TRecoverType::rtCreateZIP), wizardpage::kZIPOptions);
    QCOMPARE(PageAfterRecoverType(TRecoverType::rtUploadFTP), wizardpage::kFTPRecoveryOptions);
    QVERIFY(IsRecoverTypeAvailable(TRecoverType::rtUploadFTP));
  }

  void sameDriveWarning() {
    // The second argument is the search-results flag. The file list warns only outside search
    // results, the folder tree always does and the recovery list never does.
    QVERIFY(SameDriveWarningApplies(TRecoverySender::rsFiles, false));
    QVERIFY(!SameDriveWarningApplies(TRecoverySender::rsFiles, true));
    QVERIFY(SameDriveWarningApplies(TRecoverySender::rsFolders, true));
    QVERIFY(!SameDriveWarningApplies(TRecoverySender::rsRecoveryList, false));
    // current, count, floppy as drive 0 -> warning possible
    const std::tuple<int, int, bool, bool> table[] = {{1, 2, false, true},  {0, 2, true, false}, {2, 3, true, true},
                                                      {-1, 3, false, false}, {3, 3, false, false}, {0, 1, false, false}};
    // A warning needs the current drive inside the list and at least two drives once a floppy at
    // index 0 is left out. With three drives and a floppy, current 2 still has another drive, so
    // the result is true. With two drives and a floppy, current 0 has none, and -1 and 3 lie
    // outside the list.
    for (auto [current, count, floppy, expected] : table)
      QCOMPARE(SourceDriveCountAllowsWarning(current, count, floppy), expected);
  }

  void shareAddresses() {
    // Letters and '~' pass unchanged, while space, '&', '=', '/' and each of the two UTF-8 bytes
    // of 'é' become %XX escapes.
    QCOMPARE(PercentEncode("a b&c=d/é~"), std::string("a%20b%26c%3Dd%2F%C3%A9~"));
    const std::string text = "Did Kestrova help you?";
    // Index 0 shares only the site link, index 1 the text followed by a space and the site URL,
    // and index 2 the link with title, description and an https image address.
    QCOMPARE(ShareAddress(0, text), "https://www.facebook.com/sharer/sharer.php?u=" + PercentEncode(GetSiteLink()));
    QCOMPARE(ShareAddress(1, text), "https://twitter.com/intent/tweet?text=" + PercentEncode(text + " " + GetSiteURL()));
    const std::string vk = ShareAddress(2, text);
    QVERIFY(vk.rfind("https://vk.com/share.php?url=" + PercentEncode(GetSiteLink()), 0) == 0);
    QVERIFY(vk.find("&title=Kestrova&description=" + PercentEncode(text) + "&image=https%3A%2F%2F") !=
            std::string::npos);
  }

  void fadeStep_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expected");
    // Each value is from + trunc((to - from) * index / 128). Rising 0 to 255 at index 64 gives
    // 127.5, which truncates to 127. Falling 200 to 0 at index 1 gives -1.56, which truncates
    // toward zero to -1, so the value is 199.
    QTest::newRow("first step up") << 0 << 255 << 1 << 1;      // trunc(255/128) = 1
    QTest::newRow("half way up") << 0 << 255 << 64 << 127;     // trunc(127.5)
    QTest::newRow("down truncates toward zero") << 200 << 0 << 1 << 199;
    QTest::newRow("last step") << 10 << 20 << 127 << 19;
    QTest::newRow("equal stays") << 77 << 77 << 90 << 77;
  }
  void fadeStep() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, index);
    // The images are grey, so red at one corner and blue at the other must both follow the same
    // rule.
    const QImage next = FadeStep(Solid(qRgb(from, from, from)), Solid(qRgb(to, to, to)), index);
    QTEST(qRed(next.pixel(3, 1)), "expected");
    QTEST(qBlue(next.pixel(0, 0)), "expected");
  }

  void fadeLeavesOtherSizesAlone() {
    const QImage logo = Solid(qRgb(1, 2, 3));
    QImage big(8, 8, QImage::Format_RGB32);
    big.fill(Qt::white);
    // When the sizes differ (4x2 against 8x8), FadeStep returns the first image unchanged.
    QCOMPARE(FadeStep(logo, big, 5), logo);
  }

  void defaultFolderAndAncestors() {
    // The home folder and the folder name are joined with exactly one slash and end in a slash,
    // even when the home folder already ends in one.
    QCOMPARE(DefaultRecoveryFolder("/home/ann", "Recovered files"), std::string("/home/ann/Recovered files/"));
    QCOMPARE(DefaultRecoveryFolder("/root/", "x"), std::string("/root/x/"));
    const std::string temp = testsupport::TempDir("ancestors");
    // ExistingAncestor climbs to the nearest folder that exists and returns it without a trailing
    // slash. A relative or empty path gives an empty result.
    QCOMPARE(ExistingAncestor(temp + "/not/yet/there/"), temp);
    QCOMPARE(ExistingAncestor(temp + "/"), temp);
    QCOMPARE(ExistingAncestor("relative/path"), std::string());
    QCOMPARE(ExistingAncestor(""), std::string());
    QVERIFY(!TargetStorageKey(temp + "/new").empty());
    // A folder not yet made has the same storage key as its existing parent, so both count as the
    // same storage.
    QCOMPARE(TargetStorageKey(temp + "/new"), TargetStorageKey(temp));
  }

  // ---- Target choice page ----

  void typePageTakesStoredChoice() {
    // For each stored value, PrepareInfo(true) reads the setting again and checks the matching
    // button; 7 checks the folder button.
    QLabel logo;
    TfrmCheckRecoverType page;
    page.imgLogo = &logo;
    for (int stored : {0, 1, 2, 7}) {
      Settings.Master_Recovery.Type = stored;
      page.PrepareInfo(true);
      // A stored FTP choice stays FTP; an unknown value is the folder.
      const TRecoverType expected = RecoverTypeFromSetting(stored);
      QCOMPARE(page.RecoverType(), expected);
      QVERIFY((expected == TRecoverType::rtSave        ? page.rbSave
               : expected == TRecoverType::rtCreateZIP ? page.rbCreateZIP
                                                       : page.rbUploadFTP)
                  ->isChecked());
    }
    // All three targets stay enabled whatever was stored.
    QVERIFY(page.rbSave->isEnabled());
    QVERIFY(page.rbCreateZIP->isEnabled());
    QVERIFY(page.rbUploadFTP->isEnabled());
    QCOMPARE(page.lblComments->text().toStdString(), lang::MasterRecoverType[3]);
    QCOMPARE(page.rbCreateZIP->text().toStdString(), lang::MasterRecoverType[4]);
  }

  void typePageCommitsRememberOnlyWhenShown() {
    // The argument to PrepareInfo decides whether the Remember box counts as shown. ApplySettings
    // writes the box back only after the page was prepared as shown, and it keeps a stored FTP
    // type of 2.
    TfrmCheckRecoverType page;
    Settings.Master_Recovery.Type = 2;
    Settings.Master_Recovery.Remember = true;
    page.PrepareInfo(false);
    page.cbRememberMyChoice->setChecked(false);
    page.ApplySettings(false);
    QCOMPARE(Settings.Master_Recovery.Type, 2);  // a stored FTP choice no longer falls back to the folder
    QVERIFY(Settings.Master_Recovery.Remember);
    page.PrepareInfo(true);
    page.cbRememberMyChoice->setChecked(false);
    page.ApplySettings(false);
    QVERIFY(!Settings.Master_Recovery.Remember);
  }

  // Showing the page again (Back from a later page) keeps the choice on the selected button, so Next
  // never acts on another target than the one shown.
  void typePageShowsAgainWithItsChoice() {
    // The host is shown, so hiding and showing the page runs its show handling, which reads the
    // checked button again.
    QWidget host;
    QLabel logo;
    auto* page = new TfrmCheckRecoverType(&host);
    page->imgLogo = &logo;
    host.show();
    page->rbCreateZIP->setChecked(true);
    page->rbClick(page->rbSave);          // the choice field drifted from the button
    QCOMPARE(page->RecoverType(), TRecoverType::rtSave);
    // After hide and show the choice follows the checked ZIP button again, and the comment
    // switches to text 5.
    page->hide();
    page->show();
    QCOMPARE(page->RecoverType(), TRecoverType::rtCreateZIP);
    QCOMPARE(page->lblComments->text().toStdString(), lang::MasterRecoverType[5]);
  }

  void logoFades() {
    // The test stops the timer and calls tmrAnimationTimer directly, so steps are counted exactly
    // and not by time.
    QLabel logo;
    TfrmCheckRecoverType page;
    page.imgLogo = &logo;
    // An empty logo takes the picture at once.
    page.StartAnimation(0);
    QVERIFY(!page.tmrAnimation.isActive());
    QCOMPARE(page.AnimationBitmap, page.ilMain.Image(0).convertToFormat(QImage::Format_RGB32));
    // A second picture fades in over 128 steps and ends exactly on the picture.
    page.StartAnimation(1);
    QVERIFY(page.tmrAnimation.isActive());
    page.tmrAnimation.stop();
    // 64 ticks are half of the 128 steps, so the logo lies between the two pictures.
    for (int i = 0; i < 64; ++i) page.tmrAnimationTimer();
    const QImage half = page.AnimationBitmap;
    QVERIFY(half != page.ilMain.Image(0).convertToFormat(QImage::Format_RGB32));
    // A new choice half way starts from the half-faded logo toward the new picture.
    page.StartAnimation(2);
    page.tmrAnimation.stop();
    // A new start resets the index to 0 but keeps the half-faded bitmap as its starting image.
    QCOMPARE(page.AnimationIndex, 0);
    QCOMPARE(page.AnimationBitmap, half);
    // After kFadeSteps ticks the timer stops itself, the bitmap equals picture 2 and the label
    // shows it.
    for (int i = 0; i < kFadeSteps; ++i) page.tmrAnimationTimer();
    QVERIFY(!page.tmrAnimation.isActive());
    QCOMPARE(page.AnimationBitmap, page.ilMain.Image(2).convertToFormat(QImage::Format_RGB32));
    QCOMPARE(logo.pixmap().toImage().convertToFormat(QImage::Format_RGB32), page.AnimationBitmap);
    // A page that is no longer showing stops its fade.
    page.OnIsShowing = [] { return false; };
    page.StartAnimation(0);
    // With OnIsShowing returning false, one tick stops the timer without advancing the index.
    page.tmrAnimationTimer();
    QVERIFY(!page.tmrAnimation.isActive());
    QCOMPARE(page.AnimationIndex, 0);
  }

  // ---- Finish page ----

  void finishPageBoxes() {
    // The first flag of PrepareInfo shows the open-folder box and its shadow, and the second shows
    // the auto-close box.
    TfrmFinish page;
    page.resize(700, 380);
    Settings.Master.AutoClose = true;
    page.PrepareInfo(false, true, true);
    QVERIFY(!page.cbAutoClose->isHidden());
    QVERIFY(page.cbAutoClose->isChecked());
    QVERIFY(page.cbOpenFolder->isHidden());  // never beside the auto-close box
    QVERIFY(page.imgShadow->isHidden());
    // Unchecking takes effect for the next run at once.
    page.cbAutoClose->click();
    QVERIFY(!Settings.Master.AutoClose);
    // With the flags swapped the open-folder box and its shadow appear.
    page.PrepareInfo(true, false, true);
    QVERIFY(!page.cbOpenFolder->isHidden());
    QVERIFY(!page.imgShadow->isHidden());
    // A hidden box changes nothing.
    page.cbAutoClose->setChecked(true);
    page.cbAutoCloseClick();
    QVERIFY(!Settings.Master.AutoClose);
    // The main label shows community text 4 from the loaded texts.
    QCOMPARE(page.lblMain->text().toStdString(), lang::s_Community[4]);
  }

  void finishPageShareRow() {
    // ButtonsLeft centres a row of 32-pixel pictures with 8 pixels between them; for two pictures
    // in 320 pixels that is (320 - 72) / 2 = 124.
    TfrmFinish page;
    page.resize(700, 380);
    page.PrepareInfo(false, true, false);
    // English: two pictures, the row centred for two.
    QVERIFY(page.imgVk->isHidden());
    QCOMPARE(page.pnButtons->x(), TfrmFinish::ButtonsLeft(320, 2));
    QCOMPARE(TfrmFinish::ButtonsLeft(320, 2), (320 - (2 * 32 + 8)) / 2);
    QCOMPARE(page.imgFacebook->toolTip(), QString("Facebook"));
    std::vector<std::string> opened;
    // The hook records each address instead of opening it, and it is reset to nullptr right after,
    // so later tests open nothing.
    SetShellOpenHook([&](const std::string& target) { opened.push_back(target); });
    // OnChooseText fixes the text choice, so the opened address can be rebuilt from s_Community[6]
    // filled with the program's name.
    page.OnChooseText = [] { return 1; };
    page.ShareClick(1);
    SetShellOpenHook(nullptr);
    QCOMPARE(opened.size(), size_t(1));
    const std::string text = FormatLanguageText(lang::s_Community[6], {"Kestrova"});
    QCOMPARE(opened[0], ShareAddress(1, text));
  }

  // ---- Save options page ----

  void optionsPageDefaults() {
    // A path of spaces only counts as empty, so PrepareInfo fills in the default folder under the
    // home folder. With replacement off, the symbol box is disabled.
    TfrmSaveOptions page;
    Settings.Master_Recovery.Path = "   ";
    Settings.Master_Recovery.Folders = true;
    Settings.Master_Recovery.ADS = false;
    Settings.Master_Recovery.CanReplaceSymbols = false;
    Settings.Master_Recovery.UnknownSymbols = "_";
    page.PrepareInfo(int64_t{3} * 1024 * 1024);
    QCOMPARE(page.edPath->text().toStdString(),
             DefaultRecoveryFolder(QDir::homePath().toStdString(), lang::MasterSaveOptions[8]));
    QVERIFY(page.cbRestoreFolders->isChecked());
    QVERIFY(!page.cbRecoveryADS->isChecked());
    QVERIFY(!page.edUnknownSymbols->isEnabled());
    // The space-required label formats the size passed to PrepareInfo, here 3 MiB.
    QCOMPARE(page.lblSpaceRequired->text().toStdString(),
             FormatLanguageText(lang::MasterSaveOptions[9], {FormatSize(int64_t{3} * 1024 * 1024, 0)}));
    page.edPath->setText("  /srv/saved  ");
    page.cbReplaceSymbols->click();
    QVERIFY(page.edUnknownSymbols->isEnabled());
    // ApplySettings trims the path, stores the replacement flag and keeps the replacement
    // character.
    page.ApplySettings(false);
    QCOMPARE(Settings.Master_Recovery.Path, std::string("/srv/saved"));
    QVERIFY(Settings.Master_Recovery.CanReplaceSymbols);
    QCOMPARE(Settings.Master_Recovery.UnknownSymbols, std::string("_"));
  }

  void replacementCharacterKeys() {
    // The replacement box holds one character: a new key replaces the old one, '*' is refused, and
    // Backspace leaves it empty.
    TfrmSaveOptions page;
    Settings.Master_Recovery.CanReplaceSymbols = true;
    Settings.Master_Recovery.UnknownSymbols = "_";
    page.PrepareInfo(0);
    QTest::keyClick(page.edUnknownSymbols, Qt::Key_X, Qt::NoModifier);
    QCOMPARE(page.edUnknownSymbols->text(), QString("x"));
    QTest::keyClicks(page.edUnknownSymbols, "*");  // not allowed in names: refused
    QCOMPARE(page.edUnknownSymbols->text(), QString("x"));
    QTest::keyClicks(page.edUnknownSymbols, "-");
    QCOMPARE(page.edUnknownSymbols->text(), QString("-"));
    page.edUnknownSymbols->setCursorPosition(1);
    QTest::keyClick(page.edUnknownSymbols, Qt::Key_Backspace);
    QCOMPARE(page.edUnknownSymbols->text(), QString());
  }

  void freeSpaceLookedUpOncePerStorage() {
    // FreeSizeLookups counts calls to OnGetFreeSize. Clearing the path clears the remembered
    // storage and the available-space label.
    TfrmSaveOptions page;
    const std::string temp = testsupport::TempDir("free");
    int64_t answer = 5 * 1024;
    page.OnGetFreeSize = [&](const std::string&) { return answer; };
    page.PrepareInfo(0);
    page.edPath->clear();
    QVERIFY(page.LastSelectedDrive.empty());
    QVERIFY(page.lblSpaceAvailable->text().isEmpty());
    const int before = page.FreeSizeLookups;
    // Typing the path one key at a time calls OnGetFreeSize only once, so the lookup is not
    // repeated while the storage stays the same.
    QTest::keyClicks(page.edPath, QString::fromStdString(temp + "/a/b"));
    QCOMPARE(page.FreeSizeLookups, before + 1);
    QCOMPARE(page.lblSpaceAvailable->text().toStdString(),
             FormatLanguageText(lang::MasterSaveOptions[10], {FormatSize(answer, 0)}));
    // A relative path names no storage: nothing shows.
    page.edPath->setText("relative");
    QVERIFY(page.lblSpaceAvailable->text().isEmpty());
    // Storage without a free-space answer shows none.
    answer = -1;
    page.edPath->setText(QString::fromStdString(temp));
    QVERIFY(page.lblSpaceAvailable->text().isEmpty());
    QVERIFY(page.LastSelectedDrive.empty());
  }

  void sameDriveQuestion() {
    // CurrentDriveForRecovery asks OnIsTargetOnSourceDrive about the target path and the current
    // drive number only when the drive list allows a warning.
    TfrmSaveOptions page;
    page.PrepareInfo(0);
    page.edPath->setText("/srv/target");
    std::vector<std::pair<std::string, int>> asked;
    page.OnIsTargetOnSourceDrive = [&](const std::string& target, int drive) {
      asked.emplace_back(target, drive);
      return true;
    };
    Drives.List.clear();
    Drives.List.push_back(Drive("", false));
    Drives.List.push_back(Drive("", true));
    Drives.Current = 1;
    QVERIFY(page.CurrentDriveForRecovery());
    QCOMPARE(asked.back(), std::make_pair(std::string("/srv/target"), 1));
    // A floppy as drive 0 and one other drive: nowhere else to go, no warning.
    Drives.List[0] = Drive("A", true);
    Drives.Current = 1;
    QVERIFY(!page.CurrentDriveForRecovery());
    Drives.Current = 5;
    QVERIFY(!page.CurrentDriveForRecovery());
    // Restores the global drive list and current drive for the next test.
    Drives.List.clear();
    Drives.Current = -1;
  }

  void driveFATOnlyForFAT() {
    // DriveFAT reports false both for the temp folder and for an empty path.
    TfrmSaveOptions page;
    page.PrepareInfo(0);
    page.edPath->setText(QString::fromStdString(testsupport::TempDir("notfat")));
    QVERIFY(!page.DriveFAT());
    page.edPath->clear();
    QVERIFY(!page.DriveFAT());
  }
};

// QTEST_MAIN creates the application and runs every private slot, with init before each test.
QTEST_MAIN(RecoveryPagesTest)
#include "recovery_pages_test.moc"
