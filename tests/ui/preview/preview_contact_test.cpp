// The contact viewer's frame inside the preview engine's window half, over scripted files: the list and
// status bar only for more than one contact, the name and styled details of the contact on show, Ctrl+A,
// the picture (a JPEG value; the default one for anything else), the list height carried to the next
// preview, the thumbnail card, and picture addresses that are never opened (an inotify watch on the file
// and on a FIFO sees no open).
#include <QBuffer>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/hooks.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/ui/controls.h"
#include "ui/preview/contact/contact_picture.h"
#include "ui/preview/contact/contact_thumbnail.h"
#include "ui/preview/contact/preview_contact.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/preview_main.h"

namespace {

// Found files whose bytes the test gives.
struct ScriptedFiles {
  // Each entry's index in this vector is the file number the link's callbacks take, so numbers run
  // 0, 1, 2 in the order files are added.
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  // The callbacks below capture this, so a ScriptedFiles must outlive every frame built over its
  // link and must stay where it was constructed, neither copied nor moved.
  TPreviewLink link;
  ScriptedFiles() {
    // A number below 0 or at or past the end counts as wrong: with three files, -1 and 3 report a
    // wrong number, an empty name, size 0 and no data.
    auto valid = [this](int n) { return n >= 0 && static_cast<size_t>(n) < files.size(); };
    link.OnGetIsFileWrongNumber = [valid](int n) { return !valid(n); };
    link.OnGetFileName = [this, valid](int n) { return valid(n) ? files[size_t(n)].first : std::string(); };
    link.OnGetFileSize = [this, valid](int n) { return valid(n) ? int64_t(files[size_t(n)].second.size()) : 0; };
    link.OnGetFileIconIndex = [](int) { return 5; };
    link.OnGetFirstClusters = [](int) { return false; };
    // Copies bytes from start up to start + size, cut at the file's end: for a 10-byte file, start
    // 8 and size 5 give bytes 8 and 9 only, and a start at or past the end leaves the buffer
    // empty.
    link.OnGetFileData = [this, valid](int n, std::vector<uint8_t>& r, int64_t start, int64_t size) {
      r.clear();
      if (!valid(n)) return;
      const std::string& b = files[size_t(n)].second;
      for (int64_t i = start; i < std::min<int64_t>(start + size, int64_t(b.size())); ++i) r.push_back(uint8_t(b[size_t(i)]));
    };
  }
  // Returns the new file's number, the value to pass to PreviewFile.
  int Add(const std::string& name, const std::string& bytes) {
    files.emplace_back(name, bytes);
    return int(files.size()) - 1;
  }
};

// The body must end each property with its own CRLF; joining several Card results gives one file
// holding several contacts.
std::string Card(const std::string& body) { return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n"; }

// QByteArray::toBase64 inserts no line breaks, so the value fits on one vCard line.
std::string Base64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

// A 64 x 48 solid red picture in the given Qt format, held in memory; the size check in pictures
// and the red pixel in thumbnailCard both depend on these numbers.
QByteArray Encoded(const char* format) {
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(QColor(200, 40, 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, format);
  return bytes;
}

// Opens of watched paths, seen through inotify.
class OpenWatch {
 public:
  // The descriptor is nonblocking, so Events stops when the queue is empty instead of waiting; if
  // inotify_init1 fails, fd_ is negative and Add returns false.
  OpenWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  // IN_ACCESS is watched along with IN_OPEN, so a read counts as well as an open.
  bool Add(const std::string& path) { return fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS) >= 0; }
  // Drains every queued event and counts them, so a second call counts only events that came after
  // the first. Each record is the fixed header plus len name bytes, and the pointer steps over
  // both.
  int Events() {
    alignas(inotify_event) char buffer[4096];
    int count = 0;
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) ++count;
    return count;
  }

 private:
  int fd_;
};

}  // namespace

class PreviewContactTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // English captions give the expected texts below, such as the E-mail, Phone and Notes headings
    // and the "Contact 1    of 2  " status.
    LoadLanguageFileFrom(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", "English");
    Settings.Preview.Hex = true;
    // Lets the code under test run the Qt event loop while it works; cleanupTestCase clears the
    // hook so nothing calls into the loop after the tests.
    PumpEventsHook = [] { QCoreApplication::processEvents(); };
  }
  void cleanupTestCase() { PumpEventsHook = nullptr; }

  void oneContactHasNoListNorStatus() {
    ScriptedFiles files;
    // FN becomes the header; ORG, EMAIL, TEL and NOTE become the body text, and the escaped \n in
    // NOTE shows as a space.
    const int n = files.Add("one.vcf", Card("FN:Ann Lee\r\nORG:Co\r\nEMAIL:ann@example.com\r\nTEL:+1 555\r\n"
                                            "NOTE:line one\\nline two\r\n"));
    TfrPreview_main frame(nullptr, &files.link);
    frame.resize(500, 500);
    frame.show();
    TfrPreviewContact* c = frame.frPreviewContact();
    frame.PreviewFile(n, false);
    // The preview runs on a timer, so the test waits until the frame shows contact 0.
    QTRY_VERIFY(c->isVisible() && c->ShownIndex() == 0);
    QCOMPARE(frame.Engine().PreviewType(), TPreviewType::ptContact);
    QVERIFY(!c->lvHeaders->isVisible());
    // Handle 1 is the splitter's grip between the list and the text, hidden together with the list
    // when there is only one contact.
    QVERIFY(!c->spText->handle(1)->isVisible());
    QVERIFY(!c->sbMain->isVisible());
    QCOMPARE(c->lblHeader->text(), QString("Ann Lee"));
    // The ORG line comes first, then each section as a heading line and a value line, with a blank
    // line between sections.
    QCOMPARE(c->reMain->toPlainText(), QString("Co\n\nE-mail\nann@example.com\n\nPhone\n+1 555\n\nNotes\nline one line two"));
    // The heading and link styles.
    QTextBlock block = c->reMain->document()->findBlockByNumber(2);
    QCOMPARE(block.text(), QString("E-mail"));
    // Block 2 is the E-mail heading, after "Co" and the blank line; the line after it holds the
    // address, which must be underlined.
    QCOMPARE(block.begin().fragment().charFormat().foreground().color(), QColor(90, 103, 121));
    QVERIFY(block.next().begin().fragment().charFormat().fontUnderline());
    QVERIFY(c->pnPicture->isVisible());
    // The card has no PHOTO, so the default picture is shown.
    QVERIFY(c->ShowsDefaultPicture());
    QVERIFY(!c->imgPicture->pixmap().isNull());
  }

  void severalContactsShowTheListAndStatus() {
    ScriptedFiles files;
    // The middle card has no FN and is not counted: the list has two rows with Carol second, and
    // the status says "of 2".
    const int n = files.Add("three.vcf", Card("FN:Alice\r\n") + Card("ORG:Nameless\r\n") + Card("FN:Carol\r\nTEL:7\r\n"));
    TfrPreview_main frame(nullptr, &files.link);
    frame.resize(500, 500);
    frame.show();
    TfrPreviewContact* c = frame.frPreviewContact();
    // Set on the engine before the preview, so the checks below show the list taking this height
    // and GetHeadersHeight reporting it.
    frame.Engine().ContactSetHeadersHeight(90);
    frame.PreviewFile(n, false);
    QTRY_VERIFY(c->isVisible() && c->ShownIndex() == 0);
    QVERIFY(c->lvHeaders->isVisible());
    QVERIFY(c->spText->handle(1)->isVisible());
    QCOMPARE(c->spText->handleWidth(), 3);
    QCOMPARE(c->lvHeaders->topLevelItemCount(), 2);
    QCOMPARE(c->lvHeaders->topLevelItem(1)->text(0), QString("Carol"));
    QVERIFY(c->sbMain->isVisible());
    QCOMPARE(c->sbPanel->text(), QString("Contact 1    of 2  "));
    QTRY_COMPARE(c->lvHeaders->height(), 90);
    QCOMPARE(c->GetHeadersHeight(), 90);
    // Row 1 is selected before row 0 is deselected, so the shown contact switches to index 1 with
    // Carol's name and status.
    c->lvHeaders->topLevelItem(1)->setSelected(true);
    c->lvHeaders->topLevelItem(0)->setSelected(false);
    QCOMPARE(c->ShownIndex(), 1);
    QCOMPARE(c->lblHeader->text(), QString("Carol"));
    QCOMPARE(c->sbPanel->text(), QString("Contact 2    of 2  "));
    // With no row selected, no contact is shown, the picture panel hides and the status keeps only
    // the count.
    c->lvHeaders->clearSelection();
    QCOMPARE(c->ShownIndex(), -1);
    QVERIFY(!c->pnPicture->isVisible());
    QCOMPARE(c->sbPanel->text(), QString("of 2  "));
    frame.ClearPreview();
    QCOMPARE(c->lvHeaders->topLevelItemCount(), 0);
    QVERIFY(c->Contacts().empty());
  }

  // Ctrl+A selects the text box's text while it has the focus; Ctrl with the keypad's key does not.
  void ctrlASelectsAll() {
    ScriptedFiles files;
    const int n = files.Add("one.vcf", Card("FN:Ann\r\nTEL:1\r\nTEL:2\r\n"));
    TfrPreview_main frame(nullptr, &files.link);
    frame.resize(400, 400);
    frame.show();
    // Focus can be given only once the window is exposed; the Ctrl press goes to the window
    // handle.
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    TfrPreviewContact* c = frame.frPreviewContact();
    frame.PreviewFile(n, false);
    QTRY_VERIFY(c->isVisible() && c->ShownIndex() == 0);
    c->reMain->setFocus();
    QTRY_VERIFY(c->reMain->hasFocus());
    // Hold Ctrl as the window system reports it.
    QTest::keyPress(frame.windowHandle(), Qt::Key_Control, Qt::ControlModifier);
    QVERIFY(!c->reMain->textCursor().hasSelection());
    QVERIFY(frame.AppMessage(QKeyEvent(QEvent::KeyPress, Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier)) == false);
    QVERIFY(!c->reMain->textCursor().hasSelection());
    // AppMessage returns true when it takes Ctrl+A, and the cursor then spans the whole document.
    QVERIFY(frame.AppMessage(QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier)));
    // QTextCursor::selectedText gives paragraph breaks as U+2029, so the plain text's newlines are
    // replaced with it before the comparison.
    QCOMPARE(c->reMain->textCursor().selectedText(), c->reMain->document()->toPlainText().replace('\n', QChar(0x2029)));
    QVERIFY(c->reMain->textCursor().hasSelection());
    // Releases Ctrl so later tests see no held modifier.
    QTest::keyRelease(frame.windowHandle(), Qt::Key_Control, Qt::NoModifier);
  }

  // A JPEG picture value is shown; a PNG one, a short value and a picture address give the default picture.
  void pictures_data() {
    // own: whether the contact's own picture is expected rather than the default one.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("own");
    QTest::newRow("JPEG") << "jpeg.vcf" << QString::fromStdString(Card("FN:J\r\nPHOTO;ENCODING=b;TYPE=JPEG:" + Base64(Encoded("JPEG")) + "\r\n")) << true;
    QTest::newRow("PNG") << "png.vcf" << QString::fromStdString(Card("FN:P\r\nPHOTO;ENCODING=b;TYPE=PNG:" + Base64(Encoded("PNG")) + "\r\n")) << false;
    // The XML contact form keeps the picture's Base64 text under PhotoCollection, Photo, Value.
    QTest::newRow("XML JPEG") << "x.contact"
                              << QString::fromStdString("<c:contact xmlns:c=\"urn:c\"><c:PhotoCollection><c:Photo><c:Value>" +
                                                        Base64(Encoded("JPEG")) + "</c:Value></c:Photo></c:PhotoCollection></c:contact>")
                              << true;
    QTest::newRow("damaged JPEG") << "bad.vcf" << QString::fromStdString(Card("FN:B\r\nPHOTO;ENCODING=b:/9j/" + std::string(700, 'A') + "\r\n")) << false;
  }
  void pictures() {
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(bool, own);
    ScriptedFiles files;
    const int n = files.Add(name.toStdString(), file.toStdString());
    TfrPreview_main frame(nullptr, &files.link);
    frame.resize(400, 400);
    frame.show();
    TfrPreviewContact* c = frame.frPreviewContact();
    frame.PreviewFile(n, false);
    QTRY_VERIFY(c->isVisible() && c->ShownIndex() == 0);
    // The frame shows the contact's own picture exactly in the rows marked own.
    QCOMPARE(!c->ShowsDefaultPicture(), own);
    const QImage shown = c->imgPicture->pixmap().toImage();
    QVERIFY(!shown.isNull());
    // The 64 x 48 red picture fills the width of the 95-pixel box, its proportions kept.
    if (own) QCOMPARE(shown.size(), QSize(95, 71));
    else QCOMPARE(shown, DefaultContactPicture(95).convertToFormat(shown.format()));
  }

  // Picture addresses name a plain file and a FIFO: neither is opened, in the view nor in the thumbnail.
  void pictureAddressesAreNeverOpened() {
    // The process id in the directory name keeps runs at the same time apart.
    const std::string dir = QDir::tempPath().toStdString() + "/contact-open-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string plain = dir + "/face.jpg";
    const std::string fifo = dir + "/face.fifo";
    {
      // The QFile closes at the end of the block, so this write happens before the watch exists
      // and is not counted.
      QFile f(QString::fromStdString(plain));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(Encoded("JPEG"));
    }
    // Opening a FIFO for reading blocks until a writer appears, so any open attempt on it would
    // also stall the test.
    QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
    OpenWatch watch;
    QVERIFY(watch.Add(plain));
    QVERIFY(watch.Add(fifo));
    ScriptedFiles files;
    // Three forms of picture address: a vCard PHOTO with VALUE=uri, a bare PHOTO value that is a
    // path, and the XML Url element.
    files.Add("plain.vcf", Card("FN:Plain\r\nPHOTO;VALUE=uri:" + plain + "\r\n"));
    files.Add("fifo.vcf", Card("FN:Fifo\r\nPHOTO:" + fifo + "\r\n"));
    files.Add("url.contact", "<contact><PhotoCollection><Photo><Url>" + plain + "</Url></Photo></PhotoCollection></contact>");
    TfrPreview_main frame(nullptr, &files.link);
    frame.show();
    TfrPreviewContact* c = frame.frPreviewContact();
    for (int n = 0; n < 3; ++n) {
      frame.PreviewFile(n, false);
      // Waits until the engine is on file n and done preparing, so each run has ended before the
      // next request.
      QTRY_VERIFY(c->isVisible() && frame.Engine().PreviewedFile().FileIndex == n && !frame.Engine().IsPrepearing());
      QCOMPARE(c->ShownIndex(), 0);
      QVERIFY(c->ShowsDefaultPicture());
      // The address is kept in the contact, yet only the default picture is shown.
      QVERIFY(!c->Contacts()[0].sPictureUrl.empty());
      // The thumbnail is drawn from the same contact, so it must leave the address alone too.
      QCOMPARE(QImage(DrawContactThumbnail(c->Contacts()[0], 114, 114, Qt::white)).size(), QSize(114, 114));
    }
    QCOMPARE(watch.Events(), 0);
    // The watch does see an open.
    QFile(QString::fromStdString(plain)).open(QIODevice::ReadOnly);
    // The temporary QFile above opens and closes the file within its statement, which queues at
    // least one event.
    QVERIFY(watch.Events() > 0);
    // Removes the FIFO and the picture file along with the directory.
    std::filesystem::remove_all(dir);
  }

  // The thumbnail card: the shaded band, the picture at (6, 6), the name beside it, the details below.
  void thumbnailCard() {
    // The contact is filled in directly, with no parsing, so the card is drawn from known values
    // only.
    TContactInfo info;
    info.sFormattedName = "Ann Lee";
    info.sPhones = {"+1 555"};
    info.sPictureValue = Encoded("JPEG").toStdString();
    const QImage card = DrawContactThumbnail(info, 114, 114, Qt::white);
    QCOMPARE(card.size(), QSize(114, 114));
    // The top-right corner lies in the shaded band and the bottom-right in the white below it;
    // (26, 26) falls inside the picture drawn from (6, 6).
    QCOMPARE(QColor(card.pixel(110, 2)), GetShadeColor());
    QCOMPARE(QColor(card.pixel(110, 110)), QColor(Qt::white));
    const QColor picture(card.pixel(26, 26));
    QVERIFY(picture.red() > 150 && picture.green() < 90);
    // (3, 3) lies in the band's margin above and to the left of the picture.
    QCOMPARE(QColor(card.pixel(3, 3)), GetShadeColor());
    // Something is written below the band (the phone heading and number).
    bool ink = false;
    // Scans x 6 to 99 and y 52 to 79 below the band, stopping at the first pixel that is not
    // white.
    for (int y = 52; y < 80 && !ink; ++y)
      for (int x = 6; x < 100 && !ink; ++x) ink = QColor(card.pixel(x, y)) != QColor(Qt::white);
    QVERIFY(ink);
    info.sPictureValue.clear();
    const QImage plain = DrawContactThumbnail(info, 114, 114, Qt::white);
    // Without a picture value, the 40-pixel default picture fills the same place at (6, 6).
    QCOMPARE(plain.copy(6, 6, 40, 40), DefaultContactPicture(40).convertToFormat(plain.format()));
  }
};

// QTEST_MAIN creates the application object the widgets need; the moc include provides the
// Q_OBJECT code for a class defined in a .cpp file.
QTEST_MAIN(PreviewContactTest)
#include "preview_contact_test.moc"
