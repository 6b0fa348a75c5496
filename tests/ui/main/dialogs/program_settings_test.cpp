// The Program Settings dialog offscreen: its tabs and the six switches read from and written to the
// settings; Cancel changes nothing; the file list is repainted only when the colour switch changed; the
// file manager's command is offered only with its templates and is added or removed only when its box
// really changed, also with the real integration in a temporary home folder.
#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <filesystem>

#include "foundation/paths.h"
#include "foundation/settings.h"
#include "platform/desktop_integration.h"
#include "tests/support/fixtures.h"
#include "tests/support/language.h"
#include "tests/support/modal.h"
#include "ui/main/dialogs/program_settings.h"

using testsupport::WhenModalOpens;

namespace {

// A scripted integration that records what the dialog asks of it.
struct TRecorder {
  // The value the installed Available callback reports; when false the dialog hides the file
  // manager box, and ticking it then leads to no Register call.
  bool available = true;
  bool registered = false;
  // One entry per Register call, in order: true for add and false for remove. The dialog tests
  // expect it empty whenever the box ends where it started.
  std::vector<bool> calls;
  // The lambdas capture this, so they point into a recorder that dies at the end of each test.
  // Each test therefore installs its own recorder before opening the dialog, and cleanupTestCase
  // puts the default integration back.
  void Install() {
    TContextMenuIntegration& c = ContextMenuIntegration();
    c.Available = [this] { return available; };
    c.IsRegistered = [this] { return registered; };
    c.Register = [this](bool add) { calls.push_back(add); };
  }
};

// Opens the dialog, runs `act` on it, returns what ShowSettings returned.
bool Run(const std::function<void(TfSettings*)>& act) {
  // The hook is set before ShowSettings because ShowSettings does not return until the dialog
  // closes, so act must close it with Ok, Cancel or Esc.
  WhenModalOpens<TfSettings>([act](TfSettings* d) { act(d); });
  return ShowSettings();
}

}  // namespace

class ProgramSettingsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(testsupport::LoadEnglishTexts());
    // Never this machine's own desktop folders.
    home_ = testsupport::TempDir("settings-home");
    // With HOME redirected and XDG_DATA_HOME unset, the real integration writes under
    // home_/.local/share/applications. The two uid variables are unset so that neither can steer
    // where it writes.
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("SUDO_UID");
    unsetenv("PKEXEC_UID");
  }
  void init() {
    // Each test starts from default settings with three switches on, which gives the ticks {false,
    // true, true, false, false, true} checked in tabsAndSwitchesFromTheSettings. The repaint
    // counter is reset to zero and hooked again.
    Settings = TSettings{};
    Settings.Main.EncryptedInColor = true;
    Settings.Master.ShowOnStartup = true;
    Settings.Preview.Hex = true;
    repaints_ = 0;
    SettingsHost().RepaintFileList = [this] { ++repaints_; };
  }
  void cleanupTestCase() {
    // Resets the default integration so that no callback keeps pointing at a destroyed recorder,
    // and clears the program path set by realIntegrationInATemporaryHome.
    ContextMenuIntegration() = DefaultContextMenuIntegration();
    SetProgramPathOverride({});
  }

  void tabsAndSwitchesFromTheSettings() {
    TRecorder r;
    r.Install();
    QStringList tabs;
    std::vector<bool> ticks;
    QString title;
    bool firstTab = false;
    Run([&](TfSettings* d) {
      title = d->windowTitle();
      for (int i = 0; i < d->pcMain->count(); ++i) tabs << d->pcMain->tabText(i);
      firstTab = d->pcMain->currentWidget() == d->tsMain;
      for (QCheckBox* b : {d->cbDontAskOnClose, d->cbEncryptedInColor, d->cbMasterShowOnStartup, d->cbMasterRemember,
                           d->cbMasterAutoclose, d->cbPreviewHex})
        ticks.push_back(b->isChecked());
      d->btnCancel->click();
    });
    QCOMPARE(title, QString("Program Settings"));
    QCOMPARE(tabs, QStringList({"Main", "Master dialog", "Preview"}));
    QVERIFY(firstTab);
    QCOMPARE(ticks, std::vector<bool>({false, true, true, false, false, true}));
  }

  void okStoresEverySwitch() {
    TRecorder r;
    r.Install();
    const bool result = Run([](TfSettings* d) {
      for (QCheckBox* b : {d->cbDontAskOnClose, d->cbEncryptedInColor, d->cbMasterShowOnStartup, d->cbMasterRemember,
                           d->cbMasterAutoclose, d->cbPreviewHex})
        b->setChecked(!b->isChecked());
      d->btnOk->click();
    });
    QVERIFY(result);
    QVERIFY(Settings.Main.DontAskOnClose && !Settings.Main.EncryptedInColor && !Settings.Master.ShowOnStartup);
    // Remember is stored under Master_Recovery, not under Master like the other two master
    // switches.
    QVERIFY(Settings.Master_Recovery.Remember && Settings.Master.AutoClose && !Settings.Preview.Hex);
    QCOMPARE(repaints_, 1);
    QVERIFY(r.calls.empty());
  }

  void cancelChangesNothing() {
    TRecorder r;
    r.Install();
    const TSettings before = Settings;
    const bool result = Run([](TfSettings* d) {
      d->cbDontAskOnClose->setChecked(true);
      d->cbEncryptedInColor->setChecked(false);
      // Even a ticked file manager box must not reach Register when the dialog is cancelled.
      d->cbContextMenu->setChecked(true);
      d->btnCancel->click();
    });
    QVERIFY(!result);
    QVERIFY(Settings == before);
    QCOMPARE(repaints_, 0);
    QVERIFY(r.calls.empty());
    // Esc is Cancel.
    QVERIFY(!Run([](TfSettings* d) {
      d->cbPreviewHex->setChecked(false);
      QTest::keyClick(d, Qt::Key_Escape);
    }));
    QVERIFY(Settings == before);
  }

  void onlyTheColourSwitchRepaints() {
    TRecorder r;
    r.Install();
    QVERIFY(Run([](TfSettings* d) {
      d->cbPreviewHex->setChecked(false);
      d->btnOk->click();
    }));
    QCOMPARE(repaints_, 0);
    QVERIFY(!Settings.Preview.Hex);
    // Changed and changed back before Ok: no repaint either.
    QVERIFY(Run([](TfSettings* d) {
      // Setting the box back before Ok means the repaint follows the final state compared with the
      // stored one, not the box's change notifications.
      d->cbEncryptedInColor->setChecked(false);
      d->cbEncryptedInColor->setChecked(true);
      d->btnOk->click();
    }));
    QCOMPARE(repaints_, 0);
  }

  void contextMenuBox_data() {
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QString>("clicks");  // t: tick, u: untick, in order
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("calls");  // a: add, r: remove
    // Without templates the box stays hidden, and the tick made on it is dropped: no call.
    QTest::newRow("no templates") << false << false << "t" << false << "";
    QTest::newRow("tick") << true << false << "t" << true << "a";
    QTest::newRow("tick and untick") << true << false << "tu" << true << "";
    QTest::newRow("untick") << true << true << "u" << true << "r";
    QTest::newRow("untick and tick") << true << true << "ut" << true << "";
    QTest::newRow("untouched") << true << true << "" << true << "";
  }
  void contextMenuBox() {
    QFETCH(bool, available);
    QFETCH(bool, registered);
    QFETCH(QString, clicks);
    QFETCH(bool, visible);
    QFETCH(QString, calls);
    TRecorder r;
    r.available = available;
    r.registered = registered;
    r.Install();
    bool shown = false, tickedAtFirst = false;
    QVERIFY(Run([&](TfSettings* d) {
      shown = d->cbContextMenu->isVisible();
      tickedAtFirst = d->cbContextMenu->isChecked();
      // Each character is applied in turn, so "tu" ends unticked and "ut" ends ticked, both back
      // at the starting state.
      for (QChar c : clicks) d->cbContextMenu->setChecked(c == 't');
      d->btnOk->click();
    }));
    QCOMPARE(shown, visible);
    // The box starts ticked only when templates exist and the command is already registered.
    QCOMPARE(tickedAtFirst, available && registered);
    QString made;
    // The recorded calls are spelled in the data table's letters, e.g. {true} becomes "a".
    for (bool add : r.calls) made += add ? 'a' : 'r';
    QCOMPARE(made, calls);
  }

  void realIntegrationInATemporaryHome() {
    namespace fs = std::filesystem;
    ContextMenuIntegration() = DefaultContextMenuIntegration();
    // The trailing slash lets the templates folder be appended directly as program + "Explorer".
    const std::string program = testsupport::TempDir("settings-program") + "/";
    SetProgramPathOverride(program);
    const std::string applications = home_ + "/.local/share/applications";
    // Without the templates: no box, nothing written.
    QVERIFY(Run([](TfSettings* d) {
      d->cbContextMenu->setChecked(true);
      d->btnOk->click();
    }));
    // Since nothing was registered, not even the applications folder was created in the temporary
    // home.
    QVERIFY(!fs::exists(applications));
    // With them: ticking adds the entry and the launcher, the next showing reads the state back, unticking
    // removes both.
    fs::copy(std::string(KESTROVA_SOURCE_DIR) + "/resources/Explorer", program + "Explorer", fs::copy_options::recursive);
    bool shown = false;
    QVERIFY(Run([&](TfSettings* d) {
      shown = d->cbContextMenu->isVisible();
      d->cbContextMenu->setChecked(true);
      d->btnOk->click();
    }));
    QVERIFY(shown);
    QVERIFY(fs::is_regular_file(applications + "/" + platform::kIntegrationEntryName));
    QVERIFY(fs::is_regular_file(applications + "/" + platform::kIntegrationLauncherName));
    bool tickedAgain = false;
    // The box's starting tick here comes from the files written in the previous run, not from a
    // recorder.
    QVERIFY(Run([&](TfSettings* d) {
      tickedAgain = d->cbContextMenu->isChecked();
      d->cbContextMenu->setChecked(false);
      d->btnOk->click();
    }));
    QVERIFY(tickedAgain);
    QVERIFY(!fs::exists(applications + "/" + platform::kIntegrationEntryName));
    QVERIFY(!fs::exists(applications + "/" + platform::kIntegrationLauncherName));
    SetProgramPathOverride({});
  }

 private:
  std::string home_;
  int repaints_ = 0;
};

QTEST_MAIN(ProgramSettingsTest)
#include "program_settings_test.moc"
