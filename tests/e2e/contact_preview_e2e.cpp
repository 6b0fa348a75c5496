// End to end on a real display: the contacts volume is mounted and analysed; selecting vobject.vcf (three
// UTF-8 cards written by python3-vobject) shows the contact list, the status bar and the first contact with
// its name, e-mail and phone as vobject reads them back; picking the third row shows that contact. Selecting
// person.contact (Windows Contact XML) shows one contact with its JPEG photo, no list and no status bar.
// The thumbnail view draws contact cards for both.
// Screenshots: build/screens/contact-preview-list.png and contact-preview-single.png.
#include <QLabel>
#include <QStatusBar>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include "engine/core/files.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/frames/file_list.h"
#include "ui/preview/contact/preview_contact.h"
#include "ui/preview/preview_main.h"
#include "ui/preview/preview_pane.h"

using namespace e2e;

class ContactPreviewE2E : public QObject {
  Q_OBJECT
 private slots:
  void listAndSingleContact() {
    TProgramHarness harness("contact-preview",
                            "[Main]\nRightPanelsWidth=420\n[Master]\nShowOnStartup=0\n[Preview]\nIsOn=1\n"
                            "[RecoveryList]\nIsOn=0\n");
    QVERIFY(harness.Start());
    QVERIFY(harness.WaitShown());
    fMain->resize(1280, 800);
    TfrFileList* list = fMain->frFileList;
    TfrPreview* pane = fMain->frPreview;
    QVERIFY(list != nullptr && pane != nullptr);
    const TMountedImage mounted = MountByDrop("preview/contacts.img");
    QVERIFY(mounted.Drive != nullptr);
    QVERIFY(AnalyseByWizard(mounted));
    fMain->tvFolders->setCurrentItem(mounted.Drive);
    QVERIFY(WaitFor([&] { return RowNamed(list, "vobject.vcf") >= 0 && RowNamed(list, "person.contact") >= 0; }));
    auto fileOf = [&](const QString& name) { return int(list->Model()->FileNumberAt(RowNamed(list, name))); };
    TfrPreviewContact* c = pane->frPreview_main->frPreviewContact();

    const int cards = fileOf("vobject.vcf");
    list->SelectItem(cards);
    QVERIFY(WaitFor([&] {
      return !pane->Engine().IsPrepearing() && pane->Engine().PreviewedFile().FileIndex == cards && c->isVisible() &&
             c->ShownIndex() == 0;
    }));
    QVERIFY(c->lvHeaders->isVisible());
    QCOMPARE(c->lvHeaders->topLevelItemCount(), 3);
    QCOMPARE(c->lvHeaders->topLevelItem(0)->text(0), QString::fromUtf8("Zoë Çelik"));
    QCOMPARE(c->lvHeaders->topLevelItem(2)->text(0), QString::fromUtf8("Иван Петров"));
    QVERIFY(c->sbMain->isVisible());
    QCOMPARE(c->sbPanel->text(), QString("Contact 1    of 3  "));
    QCOMPARE(c->lblHeader->text(), QString::fromUtf8("Zoë Çelik"));
    QCOMPARE(c->reMain->toPlainText(), QString("E-mail\nzoe@example.org\n\nPhone\n+49 30 1234567"));
    QVERIFY(c->ShowsDefaultPicture());
    c->lvHeaders->clearSelection();
    c->lvHeaders->topLevelItem(2)->setSelected(true);
    QVERIFY(WaitFor([&] { return c->ShownIndex() == 2; }));
    QCOMPARE(c->lblHeader->text(), QString::fromUtf8("Иван Петров"));
    QCOMPARE(c->reMain->toPlainText(), QString("E-mail\nivan@example.ru\n\nPhone\n+7 495 123-45-67"));
    QCOMPARE(c->sbPanel->text(), QString("Contact 3    of 3  "));
    QTest::qWait(200);
    QVERIFY(TProgramHarness::Screenshot("contact-preview-list"));

    const int person = fileOf("person.contact");
    list->SelectItem(person);
    QVERIFY(WaitFor([&] {
      return !pane->Engine().IsPrepearing() && pane->Engine().PreviewedFile().FileIndex == person && c->isVisible() &&
             c->ShownIndex() == 0;
    }));
    QVERIFY(!c->lvHeaders->isVisible());
    QVERIFY(!c->sbMain->isVisible());
    QCOMPARE(c->lblHeader->text(), QString::fromUtf8("Märta Lindqvist"));
    QVERIFY(!c->ShowsDefaultPicture());
    QVERIFY(c->reMain->toPlainText().contains(
        QString::fromUtf8("Work address\nKungsgatan 1\nStockholm\n111 43\nHamngatan 3\nGöteborg\n\nHome address\nStorgatan 2")));
    QVERIFY(!c->reMain->toPlainText().contains(QString::fromUtf8("Malmö")));
    QTest::qWait(200);
    QVERIFY(TProgramHarness::Screenshot("contact-preview-single"));

    // The thumbnail view: both files get a picture drawn from their first contact.
    list->ChangeViewStyle(5);
    QVERIFY(WaitFor(
        [&] {
          return !list->ThumbnailState().Creating && Files.List[size_t(cards)].FileInfo.Thumbnail.Received &&
                 Files.List[size_t(person)].FileInfo.Thumbnail.Received;
        },
        60000));
    QVERIFY(Files.List[size_t(cards)].FileInfo.Thumbnail.HasImage());
    QVERIFY(Files.List[size_t(person)].FileInfo.Thumbnail.HasImage());
    QTest::qWait(200);
    QVERIFY(TProgramHarness::Screenshot("contact-thumbnails"));
    harness.Finish();
  }
};

QTEST_MAIN(ContactPreviewE2E)
#include "contact_preview_e2e.moc"
