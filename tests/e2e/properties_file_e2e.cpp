// End to end on a real display: the NTFS volume made by mkntfs is dropped onto the file list and analysed;
// Alt+Enter on hello.txt opens the Properties dialog with the General, Details and Streams tabs; the
// named stream "note" is listed and shown in the hex view. The three tabs are written to build/screens/.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/properties/properties_dialog.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/master_pages.h"

using namespace e2e;

namespace {

// Engine text is std::string, while widget text is QString; every comparison below goes through
// this conversion.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

class PropertiesFileE2E : public QObject {
  Q_OBJECT
 private slots:
  void streamsOfHelloTxt() {
    TProgramHarness harness("properties-file", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n");
    QVERIFY(harness.Start());
    QVERIFY(harness.WaitShown());
    fMain->resize(1180, 720);
    fMain->activateWindow();
    TfrFileList* list = fMain->frFileList;
    QTreeWidget* tree = fMain->tvFolders;
    // MountByDrop gives back the drive's tree node and its engine number; a null node means the
    // drop mounted nothing.
    const TMountedImage mounted = MountByDrop("ntfs/ntfs512.img");
    QVERIFY(mounted.Drive != nullptr);
    QTreeWidgetItem* drive = mounted.Drive;
    const int driveNumber = mounted.DriveNumber;
    // The scripted wizard user runs the analysis that expanding the drive starts, and is stopped
    // once the wait below sees it finished.
    TAnalysisWizardUser wizardUser;
    drive->setExpanded(true);
    // Done means three things at once: the drive has an analysis result, the analysis wizard is
    // closed and no analysis can start.
    QVERIFY(WaitFor([&] {
      return Drives.List[driveNumber].Analysed != TAnalyseInformation::aiNone && AnalyseMaster() == nullptr &&
             !CanAnalyse;
    }, 60000));
    wizardUser.Stop();
    tree->setCurrentItem(drive);
    QVERIFY(WaitFor([&] { return RowNamed(list, "hello.txt") >= 0; }));
    // SelectOnly takes an engine file number, so the row found by name is turned into one first.
    const int hello = static_cast<int>(list->Model()->FileNumberAt(RowNamed(list, "hello.txt")));
    QVERIFY(SelectOnly(list, hello));

    QStringList tabs, streams;
    QString size, title;
    bool done = false;
    // The callback reads the dialog while it is open, takes the pictures and closes it with
    // Cancel; done tells the wait below that it ran.
    testsupport::WhenModalOpens<TfProperties>([&](TfProperties* d) {
      for (int i = 0; i < d->PageControl()->count(); ++i) tabs << d->PageControl()->tabText(i);
      size = d->findChild<QLineEdit*>("edFileSize")->text();
      title = d->windowTitle();
      QTest::qWait(100);
      TProgramHarness::Screenshot("properties-file", d);
      d->SetActivePage(TPropertiesPage::tsADS);
      auto* ads = d->findChild<QTreeWidget*>("lvADS");
      for (int i = 0; i < ads->topLevelItemCount(); ++i) streams << ads->topLevelItem(i)->text(1);
      // The first stream is selected so that the streams picture shows its bytes in the hex view.
      if (ads->topLevelItemCount() > 0) ads->topLevelItem(0)->setSelected(true);
      QTest::qWait(150);
      TProgramHarness::Screenshot("properties-streams", d);
      d->SetActivePage(TPropertiesPage::tsDetails);
      QTest::qWait(100);
      TProgramHarness::Screenshot("properties-details", d);
      QTest::mouseClick(d->CancelButton(), Qt::LeftButton);
      done = true;
    });
    QTest::keyClick(list->ListView(), Qt::Key_Return, Qt::AltModifier);
    // Both conditions are needed: the callback ran, and the dialog is gone again.
    QVERIFY(WaitFor([&] { return done && PropertiesDialog() == nullptr; }, 20000));
    // Tab titles come from the language tables, so the check holds whatever language is loaded.
    QCOMPARE(tabs, (QStringList{Q(lang::s_Properties[1]), Q(lang::s_Properties[50]), Q(lang::s_Properties[35])}));
    // hello.txt holds 28 bytes, formatted as the dialog formats sizes.
    QCOMPARE(size, Q(FormatSizeWithBytes(28)));
    QCOMPARE(title, Q(FormatLanguageText(lang::s_Properties[0], {"hello.txt"})));
    QCOMPARE(streams, QStringList{"note"});
    harness.Close();
  }
};

QTEST_MAIN(PropertiesFileE2E)
#include "properties_file_e2e.moc"
