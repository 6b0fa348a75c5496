// The recovery wizard's FTP route offscreen: the files tree over a fake link (filling, name clashes, the
// filter, ticks, renames, counters, the tree the upload walks), the upload options and server pages with
// their settings, and the wizard's checks and page order on the route.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/analysis.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "foundation/filenames.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/ui/system_icons.h"
#include "output/recovery_master_link.h"
#include "output/save_to_folder.h"
#include "tests/support/skips.h"
#include "tests/support/fixtures.h"
#include "tests/support/ftp_server.h"
#include "tests/support/language.h"
#include "ui/output/ftp_files_page.h"
#include "ui/output/ftp_finish_page.h"
#include "ui/output/ftp_options_pages.h"
#include "ui/output/ftp_select_dir_page.h"
#include "ui/output/recover_type_page.h"
#include "ui/output/recovery_wizard.h"
#include "ui/output/recovery_wizard_rules.h"

namespace {

// A found-file list of its own: file number = index, a folder's children listed by its number.
struct TFakeFile {
  std::string Name;
  bool Folder = false;
  bool Deleted = false;
  int64_t Size = 0;
  std::vector<int> Children;
};

struct TFakeLink {
  std::vector<TFakeFile> Files{TFakeFile{}};  // number 0 is unused
  TSelectedFiles Selection;
  TFileFilter Filter;

  int Add(const std::string& name, bool folder, int parent = 0, bool deleted = false, int64_t size = 0) {
    Files.push_back({name, folder, deleted, size, {}});
    const int n = static_cast<int>(Files.size()) - 1;
    if (parent > 0) Files[static_cast<size_t>(parent)].Children.push_back(n);
    return n;
  }
  void Select(std::initializer_list<int> numbers) {
    Selection.clear();
    for (int n : numbers) Selection.push_back({n, false});
  }
  bool Wrong(int n) const { return n <= 0 || static_cast<size_t>(n) >= Files.size(); }
  const TFakeFile& F(int n) const {
    static const TFakeFile kNone;
    return Wrong(n) ? kNone : Files[static_cast<size_t>(n)];
  }

  void Bind() {
    TRecoveryMasterLink& l = RecoveryMasterLink;
    l.OnGetIsFileWrongNumber = [this](int n) { return Wrong(n); };
    l.OnGetFileIsFolder = [this](int n) { return F(n).Folder; };
    l.OnGetFileName = [this](int n) { return F(n).Name; };
    l.OnGetFileSize = [this](int n) { return F(n).Size; };
    l.OnGetFileDeleted = [this](int n) { return F(n).Deleted; };
    l.OnGetFileDriveNumber = [](int) { return 0; };
    l.OnGetFileFirstCluster = [](int n) { return static_cast<int64_t>(n); };
    l.OnGetParentClusters = [this](int, int64_t n) {
      TInt64DynArray out;
      for (int c : F(static_cast<int>(n)).Children) out.push_back(c);
      return out;
    };
    l.OnGetIsFiltered = [this](int n, bool parentDeleted, const TFileFilter& f) {
      return TFiles::IsFiltered(F(n).Deleted, parentDeleted, f.Existing, f.Deleted);
    };
    l.OnGetFileData = [this](int n, int64_t start, int64_t size) {
      TByteDynArray out;
      for (int64_t i = start; i < std::min(start + size, F(n).Size); ++i) out.push_back(static_cast<uint8_t>('a' + n % 26));
      return out;
    };
    l.OnGetSelectedFiles = [this](TSelectedFiles& s, TFileFilter& f) {
      s = Selection;
      f = Filter;
    };
  }
};

struct TAsked {
  std::string Name, Path, Proposal;
};

// Names of the children of `parent` in the model's order.
std::vector<std::string> Names(const TFtpFilesModel* m, int parent = -1) {
  std::vector<std::string> out;
  for (int id : m->ChildrenOf(parent)) out.push_back(m->Node(id).Data.Name);
  return out;
}

int Child(const TFtpFilesModel* m, const std::string& name, int parent = -1) {
  for (int id : m->ChildrenOf(parent))
    if (m->Node(id).Data.Name == name) return id;
  return -1;
}

using Strings = std::vector<std::string>;

}  // namespace

class FtpRecoveryPagesTest : public QObject {
  Q_OBJECT

  TFakeLink link_;
  std::vector<TAsked> asked_;
  std::vector<std::pair<TRenameResult, std::string>> answers_;
  std::vector<std::string> warnings_;

  // A page filled from the fake link's selection.
  void Fill(TfrmFTPFiles& page) {
    link_.Bind();
    page.OnWarning = [this](const std::string& t) { warnings_.push_back(t); };
    page.PrepareInfo();
    page.AddFiles(false);
  }

 private slots:
  void initTestCase() {
    CreateSharedIcons();
    QVERIFY(testsupport::LoadEnglishTexts());
    // Long runs let the wizard's buttons work, as the program's pump does.
    PumpEventsHook = [] { QCoreApplication::processEvents(); };
  }

  void init() {
    Settings = TSettings{};
    Settings.Master_Recovery.Folders = true;
    Settings.Master_Recovery.UnknownSymbols = "_";
    Settings.Master_FTP.PassiveMode = true;
    CanSaveFiles = true;
    link_ = TFakeLink{};
    asked_.clear();
    answers_.clear();
    warnings_.clear();
    SetFileExistsQuestion([this](const std::string& name, const std::string& path, const std::string& proposal,
                                 bool canReplace, bool canResume, TRenameResult& result, std::string& typed) {
      QVERIFY(!canReplace && !canResume);  // the tree offers neither
      asked_.push_back({name, path, proposal});
      if (answers_.empty()) {
        result = TRenameResult::rrSkip;
        return;
      }
      result = answers_.front().first;
      typed = answers_.front().second.empty() ? proposal : answers_.front().second;
      answers_.erase(answers_.begin());
    });
  }

  void cleanup() {
    SetFileExistsQuestion(nullptr);
    RecoveryMasterLink = TRecoveryMasterLink{};
    RecoveryMasterLink.ResetToDefaults();
  }

  // ---- the files tree ----

  void emptySelectionGivesNothing() {
    TfrmFTPFiles page;
    Fill(page);
    QCOMPARE(page.FileList()->NodeCount(), 0);
    QVERIFY(!page.ExistSelection());
    QCOMPARE(page.lblInfo->text(), QString("Selected: 0 bytes in 0 files and 0 folders"));
    QVERIFY(!page.actSelectAll->isEnabled());
    QVERIFY(!page.actClearSelection->isEnabled());
  }

  // Three top-level files of one name in different letter cases: the second asks with the proposal
  // "name (2).ext"; Rename All takes the proposal for the third without asking.
  void sameNamedFilesAskThenRenameAll() {
    const int a = link_.Add("Report.txt", false, 0, false, 10);
    const int b = link_.Add("report.TXT", false, 0, false, 20);
    const int c = link_.Add("REPORT.txt", false, 0, false, 30);
    link_.Select({a, b, c});
    answers_ = {{TRenameResult::rrRenameAll, ""}};
    TfrmFTPFiles page;
    Fill(page);
    QCOMPARE(asked_.size(), size_t{1});
    QCOMPARE(asked_[0].Name, std::string("report.TXT"));
    QCOMPARE(asked_[0].Path, std::string("\\"));
    QCOMPARE(asked_[0].Proposal, std::string("report (2).TXT"));
    // Shown sorted without regard to letter case.
    QCOMPARE(Names(page.FileList()), (Strings{"report (2).TXT", "REPORT (3).txt", "Report.txt"}));
    QCOMPARE(page.FileCount(), 3);
    QCOMPARE(page.TreeSize(), int64_t{60});
  }

  // The answers of the question one by one: a typed name, a typed name that is taken (asked again), skip.
  void clashAnswersOneByOne() {
    const int a = link_.Add("a.txt", false);
    const int b = link_.Add("A.TXT", false);
    const int c = link_.Add("a.txt", false);
    const int d = link_.Add("a.txt", false);
    link_.Select({a, b, c, d});
    answers_ = {{TRenameResult::rrRename, "b.txt"},
                {TRenameResult::rrRename, "B.txt"},  // taken by the one renamed before: asked again
                {TRenameResult::rrRename, "c.txt"},
                {TRenameResult::rrSkip, ""}};
    TfrmFTPFiles page;
    Fill(page);
    QCOMPARE(asked_.size(), size_t{4});
    QCOMPARE(Names(page.FileList()), (Strings{"a.txt", "b.txt", "c.txt"}));
  }

  // Two chosen folders of one name: with the folder structure the second becomes "docs (2)" without a
  // question; without it their files meet at the top level and clash there.
  void sameNamedFolders() {
    const int d1 = link_.Add("docs", true);
    const int d2 = link_.Add("DOCS", true, 0, true);
    link_.Add("a.txt", false, d1);
    link_.Add("a.txt", false, d2);
    link_.Select({d1, d2});
    {
      TfrmFTPFiles page;
      Fill(page);
      QVERIFY(asked_.empty());
      QCOMPARE(Names(page.FileList()), (Strings{"docs", "DOCS (2)"}));
      const int second = Child(page.FileList(), "DOCS (2)");
      QVERIFY(page.FileList()->Node(second).Data.Deleted);
      QCOMPARE(Names(page.FileList(), second), (Strings{"a.txt"}));
      QCOMPARE(page.FolderCount(), 2);
    }
    Settings.Master_Recovery.Folders = false;
    answers_ = {{TRenameResult::rrRenameAll, ""}};
    TfrmFTPFiles page;
    Fill(page);
    QCOMPARE(asked_.size(), size_t{1});
    QCOMPARE(Names(page.FileList()), (Strings{"a (2).txt", "a.txt"}));
    QCOMPARE(page.FolderCount(), 0);
  }

  // Deleted items only: the files below a chosen deleted folder pass although they are not flagged; the
  // existing chain live/inner is left empty and removed from the bottom up.
  void deletedOnlyFilter() {
    const int old = link_.Add("old", true, 0, true);
    const int sub = link_.Add("sub", true, old);
    link_.Add("x.bin", false, sub, false, 7);
    const int live = link_.Add("live", true);
    const int inner = link_.Add("inner", true, live);
    link_.Add("y.bin", false, inner, false, 5);
    link_.Select({old, live});
    link_.Filter.Existing = false;
    link_.Filter.Deleted = true;
    TfrmFTPFiles page;
    Fill(page);
    const TFtpFilesModel* m = page.FileList();
    QCOMPARE(Names(m), (Strings{"old"}));
    const int subNode = Child(m, "sub", Child(m, "old"));
    QVERIFY(subNode >= 0);
    QVERIFY(m->Node(subNode).Data.Deleted);
    QCOMPARE(Names(m, subNode), (Strings{"x.bin"}));
    QCOMPARE(page.TreeSize(), int64_t{7});
    // A single top-level node is opened.
    QVERIFY(page.vstFiles->isExpanded(m->IndexOf(Child(m, "old"))));
  }

  void removeEmptyFoldersDirect() {
    // Existing items only: a deleted folder chain with nothing in it goes; an existing empty one stays.
    const int gone = link_.Add("gone", true, 0, true);
    link_.Add("deeper", true, gone, true);
    const int kept = link_.Add("kept", true);
    link_.Select({gone, kept});
    link_.Filter.Deleted = false;
    TfrmFTPFiles page;
    Fill(page);
    QCOMPARE(Names(page.FileList()), (Strings{"kept"}));
    // Both kinds shown: nothing is removed.
    link_.Filter = TFileFilter{};
    Fill(page);
    QCOMPARE(Names(page.FileList()), (Strings{"gone", "kept"}));
  }

  void namesWithForbiddenCharactersAreRepaired() {
    Settings.Master_Recovery.CanReplaceSymbols = true;
    Settings.Master_Recovery.UnknownSymbols = "#";
    const int folder = link_.Add("a:b", true);
    link_.Add("c?d.txt", false, folder);
    const int file = link_.Add("e|f.txt", false);
    link_.Select({folder, file});
    TfrmFTPFiles page;
    Fill(page);
    QCOMPARE(Names(page.FileList()), (Strings{"a#b", "e#f.txt"}));
    QCOMPARE(Names(page.FileList(), Child(page.FileList(), "a#b")), (Strings{"c#d.txt"}));
  }

  // Folders first, names without letter case; a loop in the folder tree is walked once.
  void sortOrderAndLoops() {
    const int root = link_.Add("root", true);
    link_.Add("b.txt", false, root);
    link_.Add("A.txt", false, root);
    const int z = link_.Add("z", true, root);
    link_.Add("Y", true, root);
    link_.Files[static_cast<size_t>(z)].Children.push_back(root);  // damaged: z lists its own ancestor
    link_.Select({root});
    TfrmFTPFiles page;
    Fill(page);
    const int r = Child(page.FileList(), "root");
    QCOMPARE(Names(page.FileList(), r), (Strings{"Y", "z", "A.txt", "b.txt"}));
    QCOMPARE(page.FileList()->NodeCount(), 5);
  }

  void ticksPropagateAndCount() {
    const int top = link_.Add("top", true);
    const int mid = link_.Add("mid", true, top);
    link_.Add("f1", false, mid, false, 100);
    link_.Add("f2", false, mid, false, 200);
    link_.Add("f3", false, top, false, 1000);
    link_.Select({top});
    TfrmFTPFiles page;
    Fill(page);
    TFtpFilesModel* m = page.FileList();
    const int t = Child(m, "top"), md = Child(m, "mid", t), f1 = Child(m, "f1", md), f3 = Child(m, "f3", t);
    QCOMPARE(page.TreeSize(), int64_t{1300});
    QCOMPARE(page.FolderCount(), 2);
    QCOMPARE(page.FileCount(), 3);
    QCOMPARE(page.lblInfo->text().toStdString(),
             FormatLanguageText(lang::MasterFTPFiles[4], {FormatSize(1300, 0), "3", "2"}));

    // Unticking a folder unticks everything below it (as a click on its box does).
    QVERIFY(m->setData(m->IndexOf(md), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(!m->Node(f1).Checked && !m->Node(Child(m, "f2", md)).Checked);
    QVERIFY(m->Node(t).Checked);
    QCOMPARE(page.TreeSize(), int64_t{1000});
    QCOMPARE(page.FolderCount(), 1);
    // Ticking a file ticks its folders, not its siblings.
    QVERIFY(m->setData(m->IndexOf(f1), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(m->Node(md).Checked && m->Node(t).Checked);
    QVERIFY(!m->Node(Child(m, "f2", md)).Checked);
    // Unticking a file leaves its folders ticked.
    QVERIFY(m->setData(m->IndexOf(f3), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(m->Node(t).Checked);
    QCOMPARE(page.TreeSize(), int64_t{100});
    // The boxes are plain two-state boxes.
    QVERIFY(!(m->flags(m->IndexOf(t)) & (Qt::ItemIsAutoTristate | Qt::ItemIsUserTristate)));

    page.ClearSelection();
    QVERIFY(!page.ExistSelection());
    QVERIFY(!page.actClearSelection->isEnabled() && page.actSelectAll->isEnabled());
    page.SelectAll();
    QCOMPARE(page.FileCount(), 3);
    QVERIFY(page.actClearSelection->isEnabled() && !page.actSelectAll->isEnabled());

    // The Select command on the selected nodes: the first one decides the new state.
    page.vstFiles->selectionModel()->select(m->IndexOf(f3), QItemSelectionModel::Select);
    page.vstFiles->selectionModel()->select(m->IndexOf(f1), QItemSelectionModel::Select);
    QCOMPARE(page.miSelect->text().toStdString(), lang::e_Controls[25]);
    page.miSelectClick();
    QVERIFY(!m->Node(f1).Checked && !m->Node(f3).Checked);
    QCOMPARE(page.FileCount(), 1);
  }

  // The flattened tree the upload walks: tree order, parents by place, ticks and names as shown.
  void uploadTreeFollowsTheView() {
    const int top = link_.Add("top", true);
    const int f = link_.Add("b.txt", false, top, false, 3);
    link_.Add("a", true, top);
    link_.Select({top});
    TfrmFTPFiles page;
    Fill(page);
    TFtpFilesModel* m = page.FileList();
    m->setData(m->IndexOf(Child(m, "a", Child(m, "top"))), Qt::Unchecked, Qt::CheckStateRole);
    const TUploadTree tree = m->UploadTree();
    QCOMPARE(tree.size(), size_t{3});
    QCOMPARE(tree[0].Data.Name, std::string("top"));
    QCOMPARE(tree[0].Parent, -1);
    QVERIFY(tree[0].Data.IsFolder && tree[0].Data.FileNumber == 0);
    QCOMPARE(tree[1].Data.Name, std::string("a"));
    QCOMPARE(tree[1].Parent, 0);
    QVERIFY(!tree[1].Checked);
    QCOMPARE(tree[2].Data.Name, std::string("b.txt"));
    QCOMPARE(tree[2].Data.FileNumber, f);
    QCOMPARE(tree[2].Parent, 0);
  }

  void renameRefusals() {
    const int top = link_.Add("top", true);
    link_.Add("one.txt", false, top);
    link_.Add("two.txt", false, top);
    link_.Add("sub", true, top);
    link_.Select({top});
    TfrmFTPFiles page;
    Fill(page);
    TFtpFilesModel* m = page.FileList();
    const int t = Child(m, "top"), one = Child(m, "one.txt", t), sub = Child(m, "sub", t);
    struct TCase {
      int Node;
      std::string Text;
      bool Taken;
      std::string Warning;
    };
    const TCase cases[] = {
        {one, "TWO.TXT", false, FormatLanguageText(lang::MasterFTPFiles[2], {"TWO.TXT"})},
        {one, "One.Txt", false, FormatLanguageText(lang::MasterFTPFiles[2], {"One.Txt"})},  // its own name
        {sub, "Two.txt", false, FormatLanguageText(lang::MasterFTPFiles[3], {"Two.txt"})},
        {one, "bad*name", false, InvalidFileNameMessage()},
        {one, "", false, InvalidFileNameMessage()},
        {one, " zero.txt", true, ""},  // taken as typed, not trimmed
    };
    for (const TCase& c : cases) {
      warnings_.clear();
      const std::string before = m->Node(c.Node).Data.Name;
      QCOMPARE(m->setData(m->IndexOf(c.Node), QString::fromStdString(c.Text), Qt::EditRole), c.Taken);
      QCOMPARE(m->Node(c.Node).Data.Name, c.Taken ? c.Text : before);
      QCOMPARE(warnings_, c.Warning.empty() ? Strings{} : Strings{c.Warning});
    }
  }

  // ---- the options pages ----

  void serverPageStoresPasswordOnlyWhenRemembered() {
    TfrmFTPOptions page;
    page.PrepareInfo();
    QCOMPARE(page.edPassword->echoMode(), QLineEdit::Password);
    QCOMPARE(page.edProxyPassword->echoMode(), QLineEdit::Password);
    page.edServerName->setText(" host:2121 ");
    page.edUserName->setText("me");
    page.edPassword->setText("secret");
    page.cbRememberPassword->setChecked(false);
    page.cbUseProxy->setChecked(true);
    page.edProxyPassword->setText("psecret");
    page.cbProxyRememberPassword->setChecked(true);
    page.ApplySettings(false);
    QCOMPARE(Settings.Master_FTP.ServerName, std::string(" host:2121 "));  // as typed
    QCOMPARE(Settings.Master_FTP.Password, std::string());
    QVERIFY(!Settings.Master_FTP.RememberPassword);
    QCOMPARE(Settings.Master_FTP_Proxy.Password, std::string("psecret"));
    // The typed password still serves this run.
    QCOMPARE(page.Password(), std::string("secret"));

    // In the file: no password in the clear, the one not remembered not at all.
    const std::string path = testsupport::TempDir("ftp-settings") + "/Settings.ini";
    SaveSettingsFile(path, Settings);
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    QVERIFY(text.str().find("secret") == std::string::npos);
    TSettings loaded;
    LoadSettingsFile(path, loaded, {});
    QCOMPARE(loaded.Master_FTP.Password, std::string());
    QCOMPARE(loaded.Master_FTP_Proxy.Password, std::string("psecret"));
    QCOMPARE(loaded.Master_FTP.UserName, std::string("me"));

    // The next visit shows the empty password.
    page.PrepareInfo();
    QVERIFY(page.edPassword->text().isEmpty());
  }

  void proxyControlsFollowUse() {
    TfrmFTPOptions page;
    for (bool use : {false, true, false}) {
      Settings.Master_FTP_Proxy.Use = use;
      page.PrepareInfo();
      for (QWidget* w : std::initializer_list<QWidget*>{page.lblProxyServerName, page.edProxyServerName,
                                                        page.lblProxyUserName, page.edProxyUserName,
                                                        page.lblProxyPassword, page.edProxyPassword,
                                                        page.cbProxyRememberPassword})
        QCOMPARE(w->isEnabled(), use);
      QVERIFY(page.cbUseProxy->isEnabled());
    }
  }

  void serverPageKeyboardOrder() {
    TfrmFTPOptions page;
    const std::vector<QWidget*> order{page.edServerName,      page.cbPassiveMode,      page.edUserName,
                                      page.edPassword,        page.edRemoteDir,        page.cbRememberPassword,
                                      page.cbUseProxy,        page.edProxyServerName,  page.edProxyUserName,
                                      page.edProxyPassword,   page.cbProxyRememberPassword};
    // The next widget Tab reaches (labels sit in the chain but take no focus).
    auto next = [](QWidget* w) {
      do w = w->nextInFocusChain();
      while (!(w->focusPolicy() & Qt::TabFocus));
      return w;
    };
    for (size_t i = 0; i + 1 < order.size(); ++i) QCOMPARE(next(order[i]), order[i + 1]);
  }

  void defaultsFromAnEmptySettingsFile() {
    const std::string path = testsupport::TempDir("ftp-defaults") + "/Settings.ini";
    std::ofstream(path) << "[Main]\n";
    LoadSettingsFile(path, Settings, {});
    TfrmFTPOptions server;
    server.PrepareInfo();
    QVERIFY(server.cbPassiveMode->isChecked());
    QVERIFY(!server.cbRememberPassword->isChecked() && !server.cbUseProxy->isChecked() &&
            !server.cbProxyRememberPassword->isChecked());
    for (QLineEdit* e : {server.edServerName, server.edUserName, server.edPassword, server.edRemoteDir,
                         server.edProxyServerName, server.edProxyUserName, server.edProxyPassword})
      QVERIFY(e->text().isEmpty());
    TfrmFTPRecoveryOptions options;
    options.PrepareInfo();
    QVERIFY(options.cbRestoreFolders->isChecked());
    QVERIFY(!options.cbReplaceSymbols->isChecked());
    QVERIFY(!options.edUnknownSymbols->isEnabled());
    QCOMPARE(options.edUnknownSymbols->text(), QString("_"));
  }

  void replacementFieldRefusesForbiddenCharacters() {
    TfrmFTPRecoveryOptions page;
    page.show();
    page.PrepareInfo();
    page.cbReplaceSymbols->click();
    QVERIFY(page.edUnknownSymbols->isEnabled());
    for (char c : std::string("\\/:*?<>|\"")) {
      QTest::keyClick(page.edUnknownSymbols, c);
      QCOMPARE(page.edUnknownSymbols->text(), QString("_"));
    }
    QTest::keyClick(page.edUnknownSymbols, 'x');
    QCOMPARE(page.edUnknownSymbols->text(), QString("x"));
    page.edUnknownSymbols->end(false);
    QTest::keyClick(page.edUnknownSymbols, Qt::Key_Backspace);
    QVERIFY(page.edUnknownSymbols->text().isEmpty());
    page.cbRestoreFolders->setChecked(false);
    page.ApplySettings(false);
    QCOMPARE(Settings.Master_Recovery.UnknownSymbols, std::string());
    QVERIFY(!Settings.Master_Recovery.Folders);
    QVERIFY(Settings.Master_Recovery.CanReplaceSymbols);
    page.PrepareInfo();
    QVERIFY(page.edUnknownSymbols->text().isEmpty());
  }

  // ---- the wizard on the route ----

  void wizardRouteChecks() {
    const int file = link_.Add("a.txt", false, 0, false, 4);
    link_.Select({file});
    link_.Bind();
    Settings.Master_Recovery.Type = 2;
    TfRecoveryMaster wizard(TRecoverySender::rsFiles);
    link_.Bind();  // the wizard binds its own selection handler; the fake one answers here
    std::vector<std::string> warnings;
    wizard.OnWarning = [&](const std::string& t) { warnings.push_back(t); };
    wizard.show();
    QCOMPARE(wizard.frmCheckRecoverType->RecoverType(), TRecoverType::rtUploadFTP);
    wizard.btnNext->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kFTPRecoveryOptions);
    QCOMPARE(wizard.HelpPage(), std::string("rec_ftp_rec_options.php"));
    wizard.btnNext->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kFTPFiles);
    QCOMPARE(wizard.frmFTPFiles->FileCount(), 1);
    // Nothing ticked: the page stays with its message.
    wizard.frmFTPFiles->ClearSelection();
    wizard.btnNext->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kFTPFiles);
    QCOMPARE(warnings, Strings{lang::MasterFTPFiles[5]});
    wizard.frmFTPFiles->SelectAll();
    wizard.btnNext->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kFTPOptions);
    // An empty server: the page stays, its message shown.
    wizard.frmFTPOptions->edServerName->clear();
    wizard.btnNext->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kFTPOptions);
    QCOMPARE(warnings.back(), lang::MasterFTPOptions[11]);
    // Back keeps the tree; Back again and Next again refills it.
    wizard.btnBack->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kFTPFiles);
    QCOMPARE(wizard.frmFTPFiles->FileCount(), 1);
    wizard.btnNext->click();
    // A server that refuses: the browser stays without a folder, and Upload keeps the page with its message.
    wizard.frmFTPOptions->edServerName->setText("127.0.0.1:1");
    wizard.frmFTPOptions->edPassword->setText("typed");
    wizard.btnNext->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kFTPSelectDir);
    QCOMPARE(wizard.btnNext->text().toStdString(), lang::e_Controls[23]);
    QCOMPARE(Settings.Master_FTP.Password, std::string());
    QVERIFY(!wizard.frmFTPSelectDir->Connected());
    wizard.btnNext->setEnabled(true);
    wizard.btnNext->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kFTPSelectDir);
    QCOMPARE(warnings.back(), lang::MasterFTPClient[12]);
    wizard.btnBack->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kFTPOptions);
    wizard.btnBack->click();
    wizard.btnBack->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kFTPRecoveryOptions);
    wizard.btnBack->click();
    QCOMPARE(wizard.ActivePage(), wizardpage::kRecoverType);
    wizard.btnClose->click();
  }

  // Pages 9 to 11 against a local server: the run ends on page 11 with Finish and Back; Back leads to the
  // target choice. Next during a run is Stop (asked first); a stopped run never closes the wizard, even
  // with auto-close on; a complete one with auto-close on does.
  void uploadPageAfterTheRun() {
    if (!testsupport::FtpTestServer::RealAvailable()) KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");
    const std::filesystem::path root = testsupport::TempDir("ftp-wizard-srv");
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "in");
    testsupport::FtpTestServer server = testsupport::FtpTestServer::Real(root.string(), "kes", "pw");
    const int folder = link_.Add("docs", true);
    link_.Add("a.txt", false, folder, false, 300000);
    link_.Add("b.txt", false, folder, false, 5);
    link_.Select({folder});
    Settings.Master_Recovery.Type = 2;
    Settings.Master_FTP.ServerName = "127.0.0.1:" + std::to_string(server.Port());
    Settings.Master_FTP.UserName = "kes";
    Settings.Master_FTP.RemoteDir = "/in";

    struct TRun {
      bool AutoClose;
      bool Stop;
      bool ClosesItself;
    };
    for (const TRun run : {TRun{false, false, false}, TRun{true, true, false}, TRun{true, false, true}}) {
      Settings.Master.AutoClose = run.AutoClose;
      std::filesystem::remove_all(root / "in" / "docs");
      TfRecoveryMaster wizard(TRecoverySender::rsFiles);
      link_.Bind();
      int asked = 0;
      wizard.OnConfirm = [&](const std::string& text, int) {
        ++asked;
        return text == StopQuestionText();
      };
      wizard.show();
      for (int i = 0; i < 3; ++i) wizard.btnNext->click();  // 0 -> 7 -> 8 -> 9
      QCOMPARE(wizard.ActivePage(), wizardpage::kFTPOptions);
      wizard.frmFTPOptions->edPassword->setText("pw");
      wizard.btnNext->click();
      QCOMPARE(wizard.ActivePage(), wizardpage::kFTPSelectDir);
      QVERIFY(wizard.frmFTPSelectDir->Connected());
      QCOMPARE(wizard.frmFTPSelectDir->DestPath(), std::string("/in"));
      bool pressedStop = false;
      QTimer stopper;
      stopper.setInterval(0);
      QObject::connect(&stopper, &QTimer::timeout, &wizard, [&] {
        // Next before the run has begun does nothing; once it works, Next is Stop.
        if (wizard.ActivePage() == wizardpage::kFTPFinish && !wizard.frmFTPFinish->IsWorking()) {
          wizard.btnNext->click();
          return;
        }
        if (wizard.ActivePage() != wizardpage::kFTPFinish || !wizard.frmFTPFinish->IsWorking()) return;
        stopper.stop();
        pressedStop = wizard.btnNext->text().toStdString() == lang::e_Controls[1] && !wizard.btnBack->isEnabled() &&
                      !wizard.btnClose->isEnabled();
        wizard.btnNext->click();
      });
      if (run.Stop) stopper.start();
      wizard.btnNext->click();
      QVERIFY(!wizard.frmFTPSelectDir->Connected());  // the browser's connection is closed for the upload
      QCOMPARE(wizard.isVisible(), !run.ClosesItself);
      QCOMPARE(asked, run.Stop ? 1 : 0);
      QCOMPARE(pressedStop, run.Stop);
      std::error_code ec;
      const bool complete = std::filesystem::file_size(root / "in" / "docs" / "a.txt", ec) == 300000 &&
                            std::filesystem::exists(root / "in" / "docs" / "b.txt");
      QCOMPARE(complete, !run.Stop);
      if (run.ClosesItself) continue;
      QCOMPARE(wizard.ActivePage(), wizardpage::kFTPFinish);
      QCOMPARE(wizard.btnNext->text().toStdString(), lang::e_Controls[19]);
      QVERIFY(wizard.btnBack->isEnabled());
      QCOMPARE(wizard.lblComments->text().toStdString(),
               FormatLanguageText(lang::MasterFTPFinalAction[2], {lang::e_Controls[19], lang::e_Controls[17]}));
      if (run.Stop) {
        wizard.btnNext->click();  // Finish closes
        QVERIFY(!wizard.isVisible());
      } else {
        wizard.btnBack->click();
        QCOMPARE(wizard.ActivePage(), wizardpage::kRecoverType);
        wizard.btnClose->click();
      }
    }
    std::filesystem::remove_all(root);
  }
};

QTEST_MAIN(FtpRecoveryPagesTest)
#include "ftp_recovery_pages_test.moc"
