// End to end on a real display: the three member images of the md RAID 5 the kernel wrote
// (tests/fixtures/md/fat-m090-r5.*) are mounted through the window's Mount Image action (the wizard's
// answer given by the test); the detection assembles the array, and Alt+Enter on the array in the folder
// tree opens the Properties dialog with its RAID tab, editable and showing what was detected: RAID 5,
// left-symmetric, 64 KiB blocks, the three members in their order. The tab is written to
// build/screens/properties-raid.png; Cancel leaves the array as it was.
#include <QComboBox>
#include <QPushButton>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/raid/raid.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/main_dialogs.h"
#include "ui/main/properties/properties_dialog.h"

using namespace e2e;

class PropertiesRaidE2E : public QObject {
  Q_OBJECT
 private slots:
  void mountedMembersShowTheEditableRaidPage();
};

void PropertiesRaidE2E::mountedMembersShowTheEditableRaidPage() {
  TProgramHarness harness("properties-raid", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n");
  std::vector<std::string> members;
  for (int m = 0; m < 3; ++m)
    members.push_back(testsupport::FixtureImage("md/fat-m090-r5." + std::to_string(m) + ".img"));
  for (const std::string& m : members) QVERIFY(!m.empty());
  // The Mount Image wizard answers with the three members; the window mounts them together.
  MainDialogs().ShowMountImage = [&members] { return members; };
  QVERIFY(harness.Start(""));
  QVERIFY(harness.WaitShown());
  fMain->resize(1180, 720);
  fMain->activateWindow();
  QTreeWidget* tree = fMain->tvFolders;

  QVERIFY(fMain->Action("actMountImage")->isEnabled());
  fMain->Action("actMountImage")->trigger();
  int array = -1;
  int root = -1;
  QVERIFY2(WaitFor([&] {
             for (int n = 0; n < Drives.Count(); ++n)
               if (Drives.IsRaidPhysical(n)) array = n;
             for (size_t i = 0; array >= 0 && i < Files.List.size(); ++i)
               if (Files.IsRootDir(static_cast<int>(i)) && Files.List[i].FileInfo.aDriveNumber == array)
                 root = static_cast<int>(i);
             return root >= 0 && FindNodeByData(tree, root) != nullptr;
           }),
           "the array assembled from the members is in the folder tree");
  const TRaidInfo detected = Drives.List[static_cast<size_t>(array)].RaidInfo;
  QCOMPARE(detected.RaidType, TRaidType::rt5);
  QCOMPARE(detected.Disks.size(), size_t{3});

  // Alt+Enter on the array's node.
  tree->setCurrentItem(FindNodeByData(tree, root));
  tree->setFocus();
  struct TSeen {
    QStringList tabs;
    bool editable = false;
    int type = -1, order = -1, blockSize = -1;
    QStringList members;
    QString title;
  } seen;
  bool done = false;
  testsupport::WhenModalOpens<TfProperties>([&](TfProperties* d) {
    for (int i = 0; i < d->PageControl()->count(); ++i) seen.tabs << d->PageControl()->tabText(i);
    d->SetActivePage(TPropertiesPage::tsRaid);
    seen.title = d->windowTitle();
    auto* type = d->findChild<QComboBox*>("cbRaidType");
    seen.editable = type->isVisible() && type->isEnabled();
    seen.type = type->currentData().toInt();
    seen.order = d->findChild<QComboBox*>("cbRaidBlockOrder")->currentData().toInt();
    seen.blockSize = d->findChild<QComboBox*>("cbRaidBlockSize")->currentData().toInt();
    auto* list = d->findChild<QTreeWidget*>("lvRaidDrives");
    for (int i = 0; i < list->topLevelItemCount(); ++i) seen.members << list->topLevelItem(i)->text(0);
    QTest::qWait(150);
    TProgramHarness::Screenshot("properties-raid", d);
    QTest::mouseClick(d->CancelButton(), Qt::LeftButton);
    done = true;
  });
  QTest::keyClick(tree, Qt::Key_Return, Qt::AltModifier);
  QVERIFY(WaitFor([&] { return done && PropertiesDialog() == nullptr; }, 20000));

  QVERIFY2(seen.tabs.contains("RAID"), qPrintable(seen.tabs.join(", ")));
  QCOMPARE(seen.title, QString::fromStdString(FormatLanguageText(lang::s_Properties[62],
                                                                 {Drives.List[static_cast<size_t>(array)].Caption})));
  QVERIFY(seen.editable);
  QCOMPARE(seen.type, int(TRaidType::rt5));
  QCOMPARE(seen.order, int(TRaidBlockOrder::rboLeftSynchronous));
  QCOMPARE(seen.blockSize, 65536);
  QCOMPARE(seen.members.size(), 3);
  for (int m = 0; m < 3; ++m) {
    const int member = detected.Disks[static_cast<size_t>(m)].DriveNumber;
    QVERIFY(member >= 0);
    QCOMPARE(seen.members[m], QString::fromStdString(Drives.List[static_cast<size_t>(member)].Caption));
  }
  QVERIFY(Raid.Same(Drives.List[static_cast<size_t>(array)].RaidInfo, detected));

  harness.Close();
}

QTEST_MAIN(PropertiesRaidE2E)
#include "properties_raid_e2e.moc"
