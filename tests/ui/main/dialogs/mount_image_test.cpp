// The Mount Image wizard offscreen: the machine-folder listing is scripted (and once real, over a folder of
// qemu-img VMDK disks), the file dialogs are answered by the test. Covers the grouping of snapshot chains,
// the keys that cross groups, Select All / Clear All, the product each choice searches for, the raw route
// with several files and long paths, the remembered folder, and ShowMountImage's ways out.
#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>

#include "engine/virtual/vm.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/ui/folder_picker.h"
#include "tests/support/fixtures.h"
#include "tests/support/language.h"
#include "tests/support/modal.h"
#include "ui/main/dialogs/mount_image.h"
#include "ui/main/main_dialogs.h"

namespace {

TVMMountFile File(const std::string& path, int parent, const std::string& snapshot = {}, const std::string& desc = {}) {
  TVMMountFile f;
  f.Path = path;
  f.ParentNumber = parent;
  f.SnapshotName = snapshot;
  f.SnapshotDesc = desc;
  f.Size = 100663296;
  return f;
}

// A disk with two snapshots, listed child first as a folder walk may meet them: base.vmdk <- s1 <- s2.
TVMMountFiles Chain(const std::string& first, const std::string& second) {
  return {File("/vm/disk-000002.vmdk", 2), File("/vm/disk.vmdk", -1, first, "installed"),
          File("/vm/disk-000001.vmdk", 1, second)};
}

// Two independent disks, the second with one snapshot.
TVMMountFiles TwoDisks() {
  return {File("/vm/a.vmdk", -1), File("/vm/b.vmdk", -1), File("/vm/b-000001.vmdk", 1)};
}

std::string Current() { return LanguageText("s_MountDisk", 18); }
std::string Numbered(int n) { return FormatLanguageText(LanguageText("s_MountDisk", 17), {std::to_string(n)}); }

struct TRowText {
  int File;
  QString Caption;
  QString Snapshot;
  bool Checkable;
  bool Checked;
  bool Selectable;
};

std::vector<TRowText> Rows(QTreeWidget* list) {
  std::vector<TRowText> rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    rows.push_back({item->data(0, Qt::UserRole + 1).toInt(), item->text(0), item->text(1),
                    item->data(0, Qt::CheckStateRole).isValid(), item->checkState(0) == Qt::Checked,
                    (item->flags() & Qt::ItemIsSelectable) != 0});
  }
  return rows;
}

// A wizard whose folder listing answers `files` and whose folder chooser answers `folder`.
struct TScripted {
  explicit TScripted(TVMMountFiles files, QString folder = "/vm") {
    w.OnBrowseForFolder = [this, folder](const QString& caption, const QString& start) {
      ++Browsed;
      BrowseCaption = caption;
      BrowseStart = start;
      return folder;
    };
    w.OnGetFiles = [this, files](const std::string& f, TVMType product) {
      Listed.emplace_back(f, product);
      return files;
    };
    w.OnOpenFiles = [this](const QString& start, const QString& filter) {
      ++Opened;
      OpenStart = start;
      OpenFilter = filter;
      return RawFiles;
    };
    w.OnNoFilesMessage = [this](const QString& text) { Messages << text; };
  }
  TfMountImage w;
  int Browsed = 0;
  int Opened = 0;
  QString BrowseCaption, BrowseStart, OpenStart, OpenFilter;
  QStringList RawFiles;
  QStringList Messages;
  std::vector<std::pair<std::string, TVMType>> Listed;
};

}  // namespace

class MountImageTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QVERIFY(testsupport::LoadEnglishTexts()); }
  void init() { Settings.DiskImage.Path = "C:\\"; }

  void choicePageTexts() {
    TfMountImage w;
    QCOMPARE(w.ActivePage(), 0);
    QVERIFY(w.rbRAW->isChecked());
    QCOMPARE(w.windowTitle(), QString("Mount Image"));
    QCOMPARE(w.lblHeading->text(), QString::fromStdString(LanguageText("s_MountDisk", 1)));
    QCOMPARE(w.rbRAW->text(), QString("RAW disk images"));
    QCOMPARE(w.lblVirtualMachines->text(), QString("Virtual Machine Files"));
    QCOMPARE(w.rbKVM->text(), QString("Linux KVM (*.qcow, *.qcow2)"));
    QCOMPARE(w.rbvSphere->text(), QString("vSphere ESXi VMFS disk images"));
    QCOMPARE(w.rbProxmox->text(), QString("Proxmox disk images"));
    QCOMPARE(w.btnBack->text(), QString("< Back"));
    QCOMPARE(w.btnNext->text(), QString("Next >"));
    QVERIFY(!w.btnBack->isEnabled());
    QVERIFY(w.btnNext->isEnabled() && w.btnNext->isDefault());
    QCOMPARE(TfMountImage::RawImageFilter(), QString("Disk images (*.dsk *.img *.raw);;All files (*)"));
  }

  // Base and two deltas, listed child first: one header, the chain in order, only the latest state ticked.
  void chainOfSnapshots_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("firstLabel");
    QTest::addColumn<QString>("secondLabel");
    QTest::newRow("named") << "Before update" << "After update" << "Before update" << "After update";
    QTest::newRow("unnamed") << "" << "  " << QString::fromStdString(Numbered(1)) << QString::fromStdString(Numbered(2));
  }
  void chainOfSnapshots() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, firstLabel);
    QFETCH(QString, secondLabel);
    TScripted s(Chain(first.toStdString(), second.toStdString()));
    s.w.rbVMware->setChecked(true);
    s.w.btnNextClick();
    QCOMPARE(s.w.ActivePage(), 1);
    QCOMPARE(s.w.lblHeading->text(), QString::fromStdString(LanguageText("s_MountDisk", 9)));
    const std::vector<TRowText> rows = Rows(s.w.lvVM);
    QCOMPARE(rows.size(), size_t{4});
    QCOMPARE(rows[0].File, -1);
    QCOMPARE(rows[0].Caption, QString("disk"));
    QVERIFY(!rows[0].Checkable && !rows[0].Selectable);
    QCOMPARE(rows[1].File, 1);
    QCOMPARE(rows[2].File, 2);
    QCOMPARE(rows[3].File, 0);
    QCOMPARE(rows[1].Caption, QString("disk.vmdk"));
    QCOMPARE(rows[3].Caption, QString("disk-000002.vmdk"));
    QCOMPARE(rows[1].Snapshot, firstLabel);
    QCOMPARE(rows[2].Snapshot, secondLabel);
    QCOMPARE(rows[3].Snapshot, QString::fromStdString(Current()));
    QCOMPARE(s.w.lvVM->topLevelItem(1)->text(4), QString("installed"));
    QVERIFY(!rows[1].Checked && !rows[2].Checked && rows[3].Checked);
    // The first file row is selected; Next returns the ticked file.
    QCOMPARE(s.w.lvVM->currentItem(), s.w.lvVM->topLevelItem(1));
    QVERIFY(s.w.btnNext->isEnabled() && s.w.btnBack->isEnabled());
    s.w.btnNextClick();
    QCOMPARE(s.w.result(), int(QDialog::Accepted));
    QCOMPARE(s.w.Result(), std::vector<std::string>{"/vm/disk-000002.vmdk"});
  }

  void twoDisksAndTheKeysBetweenThem() {
    TScripted s(TwoDisks());
    s.w.rbVirtualBox->setChecked(true);
    s.w.btnNextClick();
    QTreeWidget* list = s.w.lvVM;
    const std::vector<TRowText> rows = Rows(list);
    // header a, a, separator, header b, b, b-000001
    QCOMPARE(rows.size(), size_t{6});
    QCOMPARE(rows[2].File, -1);
    QCOMPARE(rows[2].Caption, QString());
    QVERIFY(!rows[2].Checkable && !rows[2].Selectable);
    QCOMPARE(rows[3].Caption, QString("b"));
    QCOMPARE(rows[1].Snapshot, QString::fromStdString(Current()));  // a lone base is its own latest state
    QCOMPARE(rows[4].Snapshot, QString::fromStdString(Numbered(1)));  // each disk counts its snapshots anew
    QVERIFY(rows[1].Checked && !rows[4].Checked && rows[5].Checked);
    s.w.show();
    list->setFocus();
    QCOMPARE(list->currentItem(), list->topLevelItem(1));
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentItem(), list->topLevelItem(4));
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentItem(), list->topLevelItem(5));
    QTest::keyClick(list, Qt::Key_Down);  // the last row: nothing below
    QCOMPARE(list->currentItem(), list->topLevelItem(5));
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(list->currentItem(), list->topLevelItem(1));
    QTest::keyClick(list, Qt::Key_Up);  // only the header above: the key is eaten
    QCOMPARE(list->currentItem(), list->topLevelItem(1));
    QVERIFY(list->topLevelItem(1)->isSelected());
    list->setCurrentItem(list->topLevelItem(5));
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(list->currentItem(), list->topLevelItem(1));
    // Space ticks the selected row.
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
  }

  void clearAllAndSelectAll() {
    TScripted s(TwoDisks());
    s.w.rbHyperV->setChecked(true);
    s.w.btnNextClick();
    QVERIFY(s.w.sbtnVMSelectAll->isEnabled() && s.w.sbtnVMClearAll->isEnabled());
    s.w.sbtnVMClearAll->click();
    for (const TRowText& r : Rows(s.w.lvVM)) QVERIFY(!r.Checked);
    QVERIFY(!s.w.btnNext->isEnabled());
    QVERIFY(!s.w.sbtnVMClearAll->isEnabled());
    QVERIFY(s.w.sbtnVMSelectAll->isEnabled());
    s.w.sbtnVMSelectAll->click();
    for (const TRowText& r : Rows(s.w.lvVM)) {
      QCOMPARE(r.Checked, r.File >= 0);
      QCOMPARE(r.Checkable, r.File >= 0);
    }
    QVERIFY(s.w.btnNext->isEnabled() && s.w.sbtnVMClearAll->isEnabled());
    QVERIFY(!s.w.sbtnVMSelectAll->isEnabled());
    // One box ticked by hand after Clear All: Next comes back.
    s.w.sbtnVMClearAll->click();
    s.w.lvVM->topLevelItem(5)->setCheckState(0, Qt::Checked);
    QVERIFY(s.w.btnNext->isEnabled());
    s.w.lvVM->topLevelItem(1)->setCheckState(0, Qt::Checked);
    s.w.btnNextClick();
    QCOMPARE(s.w.Result(), (std::vector<std::string>{"/vm/a.vmdk", "/vm/b-000001.vmdk"}));  // list order
  }

  // Every choice and what Next does with it; KVM searches as QEMU does, the raw-by-name products open the
  // raw dialog.
  void choicesAndTheirRoute_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("product");  // -1: the raw image dialog
    QTest::newRow("raw") << "rbRAW" << -1;
    QTest::newRow("vmware") << "rbVMware" << int(TVMType::vtVMware);
    QTest::newRow("virtualbox") << "rbVirtualBox" << int(TVMType::vtVirtualBox);
    QTest::newRow("hyperv") << "rbHyperV" << int(TVMType::vtHyperV);
    QTest::newRow("parallels") << "rbParallels" << int(TVMType::vtParallels);
    QTest::newRow("qemu") << "rbQemu" << int(TVMType::vtQemu);
    QTest::newRow("kvm") << "rbKVM" << int(TVMType::vtQemu);
    QTest::newRow("vsphere") << "rbvSphere" << -1;
    QTest::newRow("xenserver") << "rbXenServer" << -1;
    QTest::newRow("proxmox") << "rbProxmox" << -1;
  }
  void choicesAndTheirRoute() {
    QFETCH(QString, button);
    QFETCH(int, product);
    TScripted s(Chain("", ""));
    s.w.findChild<QRadioButton*>(button)->setChecked(true);
    s.w.btnNextClick();  // the raw dialog answers nothing: the wizard stays
    QCOMPARE(s.Opened, product < 0 ? 1 : 0);
    QCOMPARE(s.Browsed, product < 0 ? 0 : 1);
    if (product < 0) {
      QCOMPARE(s.OpenFilter, TfMountImage::RawImageFilter());
      QCOMPARE(s.w.ActivePage(), 0);
      QCOMPARE(s.w.result(), int(QDialog::Rejected));
    } else {
      QCOMPARE(s.BrowseCaption, QString::fromStdString(LanguageText("s_MountDisk", 6)));
      QCOMPARE(s.Listed.size(), size_t{1});
      QCOMPARE(s.Listed[0].first, std::string("/vm"));
      QCOMPARE(int(s.Listed[0].second), product);
      QCOMPARE(s.w.ActivePage(), 1);
    }
  }

  // Several raw files, one of them deeper than 260 characters: all returned in the dialog's order, the
  // folder of the first remembered, and the next wizard opens there.
  void severalRawFilesAndTheRememberedFolder() {
    QTemporaryDir dir;
    const QString deep = dir.path() + "/" + QString(120, 'a') + "/" + QString(120, 'b');
    QVERIFY(QDir().mkpath(deep));
    const QString longName = deep + "/" + QString(60, 'c') + ".img";
    QVERIFY(longName.size() > 300);
    {
      TScripted s({});
      QCOMPARE(s.w.rbRAW->isChecked(), true);
      s.RawFiles = {longName, dir.path() + "/second.dsk", dir.path() + "/third.raw"};
      s.w.btnNextClick();
      QCOMPARE(s.OpenStart, QDir::homePath());  // the stored "C:\" means the home folder
      QCOMPARE(s.w.result(), int(QDialog::Accepted));
      QCOMPARE(s.w.Result(), (std::vector<std::string>{longName.toStdString(), (dir.path() + "/second.dsk").toStdString(),
                                                         (dir.path() + "/third.raw").toStdString()}));
    }
    QCOMPARE(QString::fromStdString(Settings.DiskImage.Path), deep);
    {
      TScripted s({});
      s.w.rbXenServer->setChecked(true);
      s.w.btnNextClick();
      QCOMPARE(s.OpenStart, deep);
    }
    // The machine folder becomes the remembered folder too; a folder that has gone means home again.
    {
      TScripted s(TwoDisks(), dir.path());
      s.w.rbQemu->setChecked(true);
      s.w.btnNextClick();
      QCOMPARE(s.BrowseStart, deep);
    }
    QCOMPARE(QString::fromStdString(Settings.DiskImage.Path), dir.path());
    Settings.DiskImage.Path = (dir.path() + "/gone").toStdString();
    {
      TScripted s(TwoDisks());
      s.w.rbQemu->setChecked(true);
      s.w.btnNextClick();
      QCOMPARE(s.BrowseStart, QDir::homePath());
    }
  }

  void folderWithoutDiskFilesStaysOnTheChoice() {
    TScripted s({}, "/somewhere");
    s.w.rbParallels->setChecked(true);
    s.w.btnNextClick();
    QCOMPARE(s.Messages, QStringList{QString::fromStdString(LanguageText("s_MountDisk", 11))});
    QCOMPARE(s.w.ActivePage(), 0);
    QCOMPARE(s.w.lvVM->topLevelItemCount(), 0);
    QCOMPARE(Settings.DiskImage.Path, std::string("/somewhere"));
    // A cancelled folder chooser does nothing at all.
    TScripted cancelled(TwoDisks(), QString());
    cancelled.w.rbVMware->setChecked(true);
    cancelled.w.btnNextClick();
    QVERIFY(cancelled.Listed.empty());
    QCOMPARE(cancelled.w.ActivePage(), 0);
    QCOMPARE(Settings.DiskImage.Path, std::string("/somewhere"));
  }

  void backReturnsToTheChoiceAndTheNextFolderReplacesTheList() {
    TScripted s(TwoDisks());
    s.w.rbVMware->setChecked(true);
    s.w.btnNextClick();
    QCOMPARE(s.w.ActivePage(), 1);
    s.w.btnBackClick();
    QCOMPARE(s.w.ActivePage(), 0);
    QVERIFY(!s.w.btnBack->isEnabled() && s.w.btnNext->isEnabled());
    QCOMPARE(s.w.lvVM->topLevelItemCount(), 6);  // kept until the next folder step
    s.w.btnNextClick();
    QCOMPARE(s.Listed.size(), size_t{2});
    QCOMPARE(s.w.lvVM->topLevelItemCount(), 6);
  }

  // Parent numbers that never reach a base (a loop, a number out of range, a file naming itself) list
  // nothing for those files; a chain of 20000 snapshots is listed without recursion.
  void damagedParentNumbers() {
    TVMMountFiles files{File("/vm/a.vmdk", 1), File("/vm/b.vmdk", 0), File("/vm/c.vmdk", 99), File("/vm/d.vmdk", 3),
                        File("/vm/base.vmdk", -5), File("/vm/e.vmdk", 4)};
    const std::vector<TMountListRow> rows = MountListRows(files);
    QCOMPARE(rows.size(), size_t{3});
    QCOMPARE(rows[1].FileIndex, 4);
    QCOMPARE(rows[2].FileIndex, 5);
    TVMMountFiles chain;
    for (int i = 0; i < 20000; ++i) chain.push_back(File("/vm/s" + std::to_string(i) + ".vmdk", i - 1));
    const std::vector<TMountListRow> long_ = MountListRows(chain);
    QCOMPARE(long_.size(), size_t{20001});
    QCOMPARE(long_.back().FileIndex, 19999);
    QCOMPARE(long_[19999].Snapshot, Numbered(19999));
    QVERIFY(long_.back().Checked && !long_[1].Checked);
  }

  void keyTargets_data() {
    QTest::addColumn<QVector<int>>("rows");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("target");
    const QVector<int> two{-1, 0, -1, -1, 1, 2};
    QTest::newRow("down across") << two << 1 << 1 << 4;
    QTest::newRow("up across") << two << 4 << -1 << 1;
    QTest::newRow("down inside") << two << 4 << 1 << kMountKeyDefault;
    QTest::newRow("down at end") << two << 5 << 1 << kMountKeyDefault;
    QTest::newRow("up to header") << two << 1 << -1 << kMountKeyConsumed;
    QTest::newRow("no row") << two << -1 << 1 << kMountKeyDefault;
    QTest::newRow("trailing separator") << QVector<int>{-1, 0, -1} << 1 << 1 << kMountKeyConsumed;
  }
  void keyTargets() {
    QFETCH(QVector<int>, rows);
    QFETCH(int, current);
    QFETCH(int, step);
    QFETCH(int, target);
    QCOMPARE(MountListKeyTarget(std::vector<int>(rows.begin(), rows.end()), current, step), target);
  }

  void startFolder() {
    const std::string home = "/home/user";
    QCOMPARE(MountImageStartFolder("C:\\", home), home);
    QCOMPARE(MountImageStartFolder("", home), home);
    QCOMPARE(MountImageStartFolder("D:\\images", home), home);
    QCOMPARE(MountImageStartFolder("/no/such/folder/here", home), home);
    QCOMPARE(MountImageStartFolder("/", home), std::string("/"));
  }

  // The real listing over qemu-img's VMDK parent and child: one group, two rows, the child ticked.
  void realVmdkFolder() {
    const std::string dir = testsupport::TempDir("mount-image-vmdk");
    for (const char* f : {"mono.vmdk", "child.vmdk"}) {
      const std::string image = testsupport::FixtureImage(std::string("vm/vmdk/") + f);
      QVERIFY(!image.empty());
      std::filesystem::copy_file(image, dir + "/" + f);
    }
    TfMountImage w;
    w.OnBrowseForFolder = [&](const QString&, const QString&) { return QString::fromStdString(dir); };
    w.rbVMware->setChecked(true);
    w.btnNextClick();
    QCOMPARE(w.ActivePage(), 1);
    const std::vector<TRowText> rows = Rows(w.lvVM);
    QCOMPARE(rows.size(), size_t{3});
    QCOMPARE(rows[0].Caption, QString("mono"));
    QCOMPARE(rows[1].Caption, QString("mono.vmdk"));
    QCOMPARE(rows[2].Caption, QString("child.vmdk"));
    QVERIFY(!rows[1].Checked && rows[2].Checked);
    QCOMPARE(w.lvVM->topLevelItem(1)->text(2), QString::fromStdString(FormatSize(100663296)));
    w.btnNextClick();
    QCOMPARE(w.Result(), std::vector<std::string>{dir + "/child.vmdk"});
    QCOMPARE(VM.MountFiles().size(), size_t{2});
    QCOMPARE(int(VM.MountVM()), int(TVMType::vtVMware));
  }

  // The machine folder is only read: the root of a mount (here "/", which the chooser of save targets
  // refuses) is taken, with the wizard's caption; a cancelled chooser gives nothing.
  void folderChooserTakesAnyFolderToRead() {
    for (bool accept : {true, false}) {
      QString title;
      testsupport::WhenModalOpens<QFileDialog>([&](QFileDialog* d) {
        title = d->windowTitle();
        d->setDirectory("/");
        if (accept) static_cast<QDialog*>(d)->accept();  // QFileDialog::accept, reached as a user press
        else d->reject();
      });
      const QString chosen = BrowseForFolderToRead(nullptr, "Choose the folder", "/");
      QCOMPARE(title, QString("Choose the folder"));
      QCOMPARE(chosen, accept ? QString("/") : QString());
    }
  }

  // Through the main window's entry: Cancel and Escape give nothing; a second opening is refused.
  void showMountImageWaysOut() {
    QVERIFY(bool(MainDialogs().ShowMountImage));
    bool nested = true;
    testsupport::WhenModalOpens<TfMountImage>([&](TfMountImage* w) {
      QCOMPARE(MountImageWizard(), w);
      nested = !ShowMountImage().empty();
      w->btnCancel->click();
    });
    QVERIFY(MainDialogs().ShowMountImage().empty());
    QVERIFY(!nested);
    QCOMPARE(MountImageWizard(), nullptr);
    testsupport::WhenModalOpens<TfMountImage>([&](TfMountImage* w) { QTest::keyClick(w, Qt::Key_Escape); });
    QVERIFY(ShowMountImage().empty());
  }
};

QTEST_MAIN(MountImageTest)
#include "mount_image_test.moc"
