// One program run on a virtual display, every dialog answered through its own controls:
// - the Mount Image button of the tool bar: raw images, fat/fat16.img and partitions/mbr.img chosen at once in
//   the file dialog, both appear under the mounted group and the last drive of the list is selected;
// - the analysis wizard's drive page: its Mount Image command mounts fat/fat12.img and the page selects it;
// - the Mount Image menu command, VMware: a folder holding qemu-img's VMDK parent and child shows one group
//   of two rows with the child ticked; mounting it gives a disk that reads as qemu-img reads the child.
// Pictures: build/screens/mount-choice.png, mount-files.png, mount-mounted.png, mount-wizard-page.png.
#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTimer>
#include <filesystem>
#include <span>
#include <sstream>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/sectors.h"
#include "engine/core/view_category.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/sha256.h"
#include "ui/main/dialogs/mount_image.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/node_ids.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/master_choose_drive.h"
#include "ui/main/wizard/master_pages.h"

namespace {

int SelectedDrive() {
  const std::vector<int64_t> items = fMain->frFileList->GetSelectedFiles();
  if (ViewCategory != TViewCategory::vcDrives || items.size() != 1 || Files.IsWrongNumber(items.front())) return -1;
  return Files.List[static_cast<size_t>(items.front())].FileInfo.aDriveNumber;
}

int DriveOfPath(const std::string& path) {
  for (int d = 0; d < Drives.Count(); ++d)
    if (Drives.List[static_cast<size_t>(d)].Drive == path && !Drives.IsSubDrive(d)) return d;
  return -1;
}

// Whether drive `d` has a node under the mounted group of the folder tree.
bool UnderMountedGroup(int d) {
  QTreeWidgetItem* group = e2e::FindNodeByData(fMain->tvFolders, ndMounted);
  for (int i = 0; group != nullptr && i < group->childCount(); ++i) {
    const int entry = group->child(i)->data(0, TQtTreeView::kDataRole).toInt();
    if (!Files.IsWrongNumber(entry) && Files.List[static_cast<size_t>(entry)].FileInfo.aDriveNumber == d) return true;
  }
  return false;
}

// Answers the next file dialog as a user does: opens `folder` and types `typed` into the name box.
void AnswerFileDialog(const QString& folder, const QString& typed, QString* title) {
  testsupport::WhenModalOpens<QFileDialog>([folder, typed, title](QFileDialog* d) {
    if (title != nullptr) *title = d->windowTitle();
    d->setDirectory(folder);
    if (auto* name = d->findChild<QLineEdit*>("fileNameEdit")) name->setText(typed);
    static_cast<QDialog*>(d)->accept();
  });
}

// The expected bytes and SHA-256 of one disk in vmdk.txt.
std::pair<int64_t, std::string> VmdkOracle(const std::string& name) {
  std::istringstream in(e2e::ReadText(testsupport::FixtureSource("vm/vmdk/vmdk.txt")));
  std::string disk, sha;
  int64_t bytes = 0;
  while (in >> disk >> bytes >> sha)
    if (disk == name) return {bytes, sha};
  return {0, {}};
}

// SHA-256 of a whole drive as the engine reads it.
std::string DriveSha256(int d, int64_t bytes) {
  TDriveInfo* drive = &Drives.List[static_cast<size_t>(d)];
  std::vector<uint8_t> all(static_cast<size_t>(bytes));
  constexpr int64_t kChunk = 2048;  // sectors
  for (int64_t s = 0; s * 512 < bytes; s += kChunk) {
    const int64_t n = std::min<int64_t>(kChunk, bytes / 512 - s);
    if (ReadSectors(drive, drive->FirstSector + s, n, all.data() + s * 512) != n * 512) return "short read";
  }
  return testsupport::Sha256Hex(std::span<const uint8_t>(all.data(), all.size()));
}

}  // namespace

class MountImageE2E : public QObject {
  Q_OBJECT
 private slots:
  void rawFromTheToolButtonAndTheWizardThenAMachineFolder();
};

void MountImageE2E::rawFromTheToolButtonAndTheWizardThenAMachineFolder() {
  e2e::TProgramHarness program("mount-image", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n");
  namespace fs = std::filesystem;
  // The raw images side by side, as a user keeps them.
  const std::string images = program.Home + "/images";
  fs::create_directories(images);
  for (const char* f : {"fat/fat16.img", "partitions/mbr.img", "fat/fat12.img"}) {
    const std::string image = testsupport::FixtureImage(f);
    QVERIFY(!image.empty());
    fs::create_symlink(image, images + "/" + fs::path(f).filename().string());
  }
  const std::string fat16 = images + "/fat16.img", mbr = images + "/mbr.img", fat12 = images + "/fat12.img";
  // A virtual machine's folder: qemu-img's monolithicSparse parent and the child made over it.
  const std::string machine = program.Home + "/machine";
  fs::create_directories(machine);
  for (const char* f : {"mono.vmdk", "child.vmdk"}) {
    const std::string file = testsupport::FixtureImage(std::string("vm/vmdk/") + f);
    QVERIFY(!file.empty());
    fs::copy_file(file, machine + "/" + f);
  }

  QVERIFY(program.Start());
  QVERIFY(program.WaitShown());
  fMain->resize(1180, 760);
  fMain->activateWindow();
  QAction* mount = fMain->Action("actMountImage");
  QVERIFY(mount != nullptr);
  QVERIFY2(e2e::WaitFor([&] { return mount->isEnabled(); }, 10000), "Mount Image is offered");
  auto* button = qobject_cast<QToolButton*>(fMain->tbImage->widgetForAction(mount));
  QVERIFY(button != nullptr);

  // ---- the tool button: two raw images at once ----
  QString failure;
  auto check = [&](bool ok, const QString& what) {
    if (!ok && failure.isEmpty()) failure = what;
    return ok;
  };
  bool answered = false;
  QString dialogTitle;
  testsupport::WhenModalOpens<TfMountImage>([&](TfMountImage* w) {
    check(w->ActivePage() == 0 && w->rbRAW->isChecked(), "the wizard opens on the choice with RAW ticked");
    e2e::TProgramHarness::Screenshot("mount-choice", w);
    AnswerFileDialog(QString::fromStdString(images), "\"fat16.img\" \"mbr.img\"", &dialogTitle);
    answered = true;
    w->btnNext->click();
  });
  QTest::mouseClick(button, Qt::LeftButton);
  QVERIFY(e2e::WaitFor([&] { return answered && QApplication::activeModalWidget() == nullptr; }, 60000));
  QVERIFY2(failure.isEmpty(), qPrintable(failure));
  QVERIFY2(e2e::WaitFor([&] {
             const int a = DriveOfPath(fat16), b = DriveOfPath(mbr);
             return a >= 0 && b >= 0 && UnderMountedGroup(a) && UnderMountedGroup(b);
           }),
           qPrintable(QString("both images under the mounted group (%1 drives)").arg(Drives.Count())));
  const int fat16Drive = DriveOfPath(fat16), mbrDrive = DriveOfPath(mbr);
  QVERIFY(fat16Drive < mbrDrive);  // mounted in the dialog's order
  // The last drive of the list is selected: the last volume of the partitioned image mounted last.
  const int last = Drives.Count() - 1;
  QCOMPARE(Drives.List[static_cast<size_t>(last)].Drive, mbr);
  QVERIFY2(e2e::WaitFor([&] { return SelectedDrive() == last; }, 10000), "the last drive is selected");
  QCOMPARE(Settings.DiskImage.Path, images);
  e2e::TProgramHarness::Screenshot("mount-mounted");

  // ---- the analysis wizard's drive page: its Mount Image command ----
  int wizardStep = 0;
  bool acting = false;
  int chosen = -1;
  bool pageOffered = false;
  auto master = [&] {
    TfAnalyseMaster* w = AnalyseMaster();
    if (w == nullptr || !w->isVisible() || acting || QApplication::activeModalWidget() != w) return;
    acting = true;
    if (wizardStep == 0 && w->ActivePage() == mpWelcome) {
      w->NextClick();
    } else if (wizardStep == 0 && w->ActivePage() != mpChooseDrive) {
      w->BackClick();
    } else if (wizardStep == 0) {
      wizardStep = 1;
      TfrmMasterChooseDrive* page = w->frmMasterChooseDrive;
      page->UpdateActions();
      pageOffered = page->actMountImage->isEnabled();
      testsupport::WhenModalOpens<TfMountImage>([&](TfMountImage* m) {
        check(m->Result().empty() && m->ActivePage() == 0, "a fresh wizard");
        AnswerFileDialog(QString::fromStdString(images), "fat12.img", nullptr);
        m->btnNext->click();
      });
      page->actMountImage->trigger();
      chosen = page->ChosenObject().DriveNumber;
      e2e::TProgramHarness::Screenshot("mount-wizard-page", w);
      wizardStep = 2;
      w->close();
    }
    acting = false;
  };
  testsupport::ScriptedUser wizardUser(master, 50);
  QTimer::singleShot(0, fMain, [] { fMain->Action("actMaster")->trigger(); });
  QVERIFY(e2e::WaitFor([&] { return wizardStep == 2 && QApplication::activeModalWidget() == nullptr; }, 120000));
  wizardUser.Stop();
  QVERIFY2(failure.isEmpty(), qPrintable(failure));
  QVERIFY(pageOffered);
  const int fat12Drive = DriveOfPath(fat12);
  QVERIFY2(fat12Drive >= 0, "the drive page mounted fat12.img");
  QCOMPARE(chosen, fat12Drive);
  QVERIFY(e2e::WaitFor([&] { return UnderMountedGroup(fat12Drive); }));

  // ---- the menu command, VMware: the machine folder's chain ----
  const auto [bytes, sha] = VmdkOracle("child.vmdk");
  QVERIFY(bytes > 0);
  bool listed = false;
  std::vector<QString> rows;
  bool onlyChildTicked = false;
  QString folderTitle;
  testsupport::WhenModalOpens<TfMountImage>([&](TfMountImage* w) {
    w->rbVMware->setChecked(true);
    AnswerFileDialog(QString::fromStdString(machine), QString(), &folderTitle);
    w->btnNext->click();
    listed = w->ActivePage() == 1;
    for (int i = 0; i < w->lvVM->topLevelItemCount(); ++i) rows.push_back(w->lvVM->topLevelItem(i)->text(0));
    onlyChildTicked = w->lvVM->topLevelItemCount() == 3 && w->lvVM->topLevelItem(1)->checkState(0) == Qt::Unchecked &&
                      w->lvVM->topLevelItem(2)->checkState(0) == Qt::Checked;
    e2e::TProgramHarness::Screenshot("mount-files", w);
    if (listed) w->btnNext->click();
    else w->btnCancel->click();
  });
  fMain->activateWindow();
  QTimer::singleShot(0, fMain, [] { fMain->Action("actMountImage")->trigger(); });
  QVERIFY(e2e::WaitFor([&] { return !rows.empty() && QApplication::activeModalWidget() == nullptr; }, 60000));
  QVERIFY(listed);
  QCOMPARE(folderTitle, QString::fromStdString(LanguageText("s_MountDisk", 6)));
  QCOMPARE(rows, (std::vector<QString>{"mono", "mono.vmdk", "child.vmdk"}));
  QVERIFY(onlyChildTicked);
  QCOMPARE(Settings.DiskImage.Path, machine);
  const std::string child = machine + "/child.vmdk";
  QVERIFY2(e2e::WaitFor([&] { return DriveOfPath(child) >= 0 && UnderMountedGroup(DriveOfPath(child)); }),
           "the child is mounted under the mounted group");
  const int childDrive = DriveOfPath(child);
  QCOMPARE(Drives.List[static_cast<size_t>(childDrive)].SectorsCount * 512, bytes);
  QCOMPARE(DriveSha256(childDrive, bytes), sha);
  QCOMPARE(DriveOfPath(machine + "/mono.vmdk"), -1);  // the parent is read through the child, not mounted

  QVERIFY(program.Close());
}

QTEST_MAIN(MountImageE2E)
#include "mount_image_e2e.moc"
