// The text viewer over scripted found files: which files it takes and in which encoding, the encoding
// list, the RTF reader, and the text thumbnails and details.
#include <QComboBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include "tests/support/skips.h"

#include "engine/core/hooks.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "ui/hexviewer/encodings_table.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/core/rtf_reader.h"
#include "ui/preview/core/text_decode.h"
#include "ui/preview/preview_main.h"
#include "ui/preview/viewers/preview_text.h"

using namespace previewtext;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Repeat(const std::string& s, size_t total) {
  Bytes out;
  while (out.size() < total) out.insert(out.end(), s.begin(), s.end());
  out.resize(total);
  return out;
}
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
QString Q(const std::u16string& s) { return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size())); }

// Found files whose bytes the test gives (or, for huge ones, makes on demand).
struct ByteFiles {
  struct File {
    std::string Name;
    int64_t Size;
    Bytes Data;  // empty with Size > 0: byte i is 'a' + i % 26
  };
  std::vector<File> files;
  int reads = 0;
  TPreviewLink link;

  ByteFiles() {
    auto valid = [this](int n) { return n >= 0 && static_cast<size_t>(n) < files.size(); };
    link.OnGetIsFileWrongNumber = [valid](int n) { return !valid(n); };
    link.OnGetFileName = [this, valid](int n) { return valid(n) ? files[static_cast<size_t>(n)].Name : std::string(); };
    link.OnGetFileSize = [this, valid](int n) { return valid(n) ? files[static_cast<size_t>(n)].Size : int64_t{0}; };
    link.OnGetFileIconIndex = [](int) { return 5; };
    link.OnGetFirstClusters = [](int) { return false; };
    link.OnGetFileData = [this, valid](int n, Bytes& r, int64_t start, int64_t size) {
      r.clear();
      ++reads;
      if (!valid(n)) return;
      const File& f = files[static_cast<size_t>(n)];
      for (int64_t i = start; i < std::min(start + size, f.Size); ++i)
        r.push_back(f.Data.empty() ? static_cast<uint8_t>('a' + i % 26) : f.Data[static_cast<size_t>(i)]);
    };
  }
  int Add(const std::string& name, Bytes data) {
    const auto size = static_cast<int64_t>(data.size());
    files.push_back({name, size, std::move(data)});
    return static_cast<int>(files.size()) - 1;
  }
  int AddGenerated(const std::string& name, int64_t size) {
    files.push_back({name, size, {}});
    return static_cast<int>(files.size()) - 1;
  }
};

bool Show(TfrPreview_main& frame, int n) {
  bool finished = false;
  frame.Engine().OnPreviewFinish = [&](int) { finished = true; };
  frame.PreviewFile(n, false);
  const bool ok = QTest::qWaitFor([&] { return finished; }, 10000);
  frame.Engine().OnPreviewFinish = nullptr;
  return ok;
}


std::string FixtureDir() { return std::string(KESTROVA_SOURCE_DIR) + "/tests/fixtures/preview"; }
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "Привет, мир" in Windows-1251.
const Bytes kCp1251 = {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, ',', ' ', 0xEC, 0xE8, 0xF0, '\n'};

}  // namespace

class PreviewTextTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    LoadLanguageFileFrom(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", "English");
  }
  void init() {
    Settings.Preview.Hex = true;
    PumpEventsHook = [] { QCoreApplication::processEvents(); };
  }
  void cleanup() { PumpEventsHook = nullptr; }

  // Every content rule in one table: whether the text viewer takes the file, the list item it selects and
  // the first line it shows.
  void acceptOrRefuse_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("firstLine");
    auto row = [](const char* tag, const char* name, const Bytes& b, bool accepted, const char* item,
                  const QString& first) {
      QTest::newRow(tag) << name << QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()))
                         << accepted << item << first;
    };
    const QString none;
    row("empty", "empty.txt", {}, false, "", none);
    row("one zero", "zero.txt", {0}, false, "", none);
    row("one letter", "a.txt", B("a"), true, "Unicode (UTF-8)", "a");
    row("two zeros", "zeros.txt", {'a', 'b', 0, 0, 'c'}, false, "", none);
    row("single zero inside", "nul.txt", {'a', 0, 'b'}, false, "", none);  // a NUL in the shown text
    row("seven FF", "ff7.txt", Concat(B("x"), Bytes(7, 0xFF)), true, "ANSI (Windows)", QString("x") + QString(7, QChar(0xFF)));
    row("eight FF", "ff8.txt", Concat(B("x"), Bytes(8, 0xFF)), false, "", none);
    row("UTF-16 LE", "le.txt", {0xFF, 0xFE, 'H', 0, 'i', 0}, true, "Unicode (UTF-16)", "Hi");
    row("UTF-16 LE with U+0100", "le0100.txt", {0xFF, 0xFE, 'a', 0, 0, 1}, false, "", none);
    row("UTF-16 BE", "be.txt", {0xFE, 0xFF, 0, 'H', 0, 'i'}, true, "Unicode (UTF-16 Big Endian)", "Hi");
    row("cp1251", "ru.txt", kCp1251, true, "ANSI (Windows)", QString::fromLatin1("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"));
    // 5000 bytes of two-byte Cyrillic after one ASCII byte: byte 4096 is the first half of a letter.
    row("UTF-8 cut inside a letter", "cyr.txt", Concat(B("x"), Repeat("\xD0\xB6", 5000)), true, "Unicode (UTF-8)",
        QString("x") + QString(2500, QChar(0x0436)));
    row("4096 bytes of three-byte letters", "cjk.txt", Repeat("\xE4\xB8\xAD", 4096), false, "", none);
    row("4096 bytes of two-byte letters", "two.txt", Repeat("\xD0\xB6", 4096), true, "Unicode (UTF-8)", QString(2048, QChar(0x0436)));
    row("UTF-7", "seven.txt", B("Price +AKM-5 and more+AOE- text"), true, "Unicode (UTF-7)",
        QString::fromUtf8("Price \xC2\xA3" "5 and more\xC3\xA1 text"));
    row("plus without UTF-7", "plus.txt", B("a +A b- c"), true, "Unicode (UTF-8)", "a +A b- c");
    Bytes late = Repeat("line of text\n", 1000000);
    late[400000] = 0;
    row("NUL within 512 KiB", "late.txt", late, false, "", none);
    Bytes past = Repeat("line of text\n", 7000000);
    past[550000] = 0;
    row("NUL past 512 KiB", "past.txt", past, true, "Unicode (UTF-8)", "line of text");
  }
  void acceptOrRefuse() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    QFETCH(QString, item);
    QFETCH(QString, firstLine);
    ByteFiles files;
    const int n = files.Add(name.toStdString(), Bytes(bytes.begin(), bytes.end()));
    TfrPreview_main frame(nullptr, &files.link);
    frame.resize(600, 400);
    frame.show();
    QVERIFY(Show(frame, n));
    TfrPreviewText* text = frame.frPreviewText();
    QCOMPARE(frame.Engine().PreviewType() == TPreviewType::ptText, accepted);
    QCOMPARE(text->isVisible(), accepted);
    if (!accepted) return;
    QCOMPARE(QString::fromStdString(text->EncodingItemText()), item);
    QCOMPARE(text->cbEncoding->currentText(), item);
    QVERIFY(text->pnEncoding->isVisible());
    QCOMPARE(text->reMain->document()->firstBlock().text(), firstLine);
    QCOMPARE(QString::fromStdString(text->FirstLine()), firstLine);
  }

  // Only the first 512 KiB are shown, with no sign of the cut.
  void showsAtMost512KiB() {
    ByteFiles files;
    const int n = files.AddGenerated("long.log", 3 * 1024 * 1024);
    TfrPreview_main frame(nullptr, &files.link);
    frame.show();
    QVERIFY(Show(frame, n));
    QCOMPARE(frame.Engine().PreviewType(), TPreviewType::ptText);
    QCOMPARE(frame.frPreviewText()->reMain->toPlainText().size(), qsizetype{524288});
  }

  // A text file over the size limit of its type reads nothing and goes to the hex view; an RTF file over
  // it is taken with an empty view.
  void overLimit() {
    ByteFiles files;
    const int txt = files.AddGenerated("big.txt", 8 * 1024 * 1024 + 1);
    const int rtf = files.AddGenerated("big.rtf", 8 * 1024 * 1024 + 1);
    TfrPreview_main frame(nullptr, &files.link);
    frame.show();
    QVERIFY(Show(frame, txt));
    QCOMPARE(frame.Engine().PreviewType(), TPreviewType::ptHex);
    QVERIFY(Show(frame, rtf));
    QCOMPARE(frame.Engine().PreviewType(), TPreviewType::ptText);
    TfrPreviewText* text = frame.frPreviewText();
    QVERIFY(text->ShowsRtf());
    QVERIFY(text->reMain->toPlainText().isEmpty());
    QVERIFY(!text->pnEncoding->isVisible());
  }

  // Another encoding re-reads the file; a separator puts the selection back; Up and Down jump over one.
  void encodingList() {
    ByteFiles files;
    const int n = files.Add("ru.txt", kCp1251);
    TfrPreview_main frame(nullptr, &files.link);
    frame.show();
    QVERIFY(Show(frame, n));
    TfrPreviewText* text = frame.frPreviewText();
    QComboBox* cb = text->cbEncoding;
    const int cyr = cb->findText("Cyrillic (Windows-1251)");
    QVERIFY(cyr > 0);
    const int readsBefore = files.reads;
    cb->setCurrentIndex(cyr);
    QVERIFY(files.reads > readsBefore);
    QCOMPARE(text->reMain->document()->firstBlock().text(), QString::fromUtf8("Привет, мир"));
    QCOMPARE(text->Encoding(), 25);
    // The separator after the ANSI family group.
    const QString separator(20, QChar('-'));
    int sep = -1;
    for (int i = 1; i < cb->count() && sep < 0; ++i)
      if (cb->itemText(i) == separator) sep = i;
    QVERIFY(sep > 0);
    cb->setCurrentIndex(sep);
    QCOMPARE(cb->currentIndex(), cyr);
    QCOMPARE(text->Encoding(), 25);
    // Down on the item before a separator lands after it; Up comes back.
    cb->setCurrentIndex(sep - 1);
    QTest::keyClick(cb, Qt::Key_Down);
    QCOMPARE(cb->currentIndex(), sep + 1);
    QTest::keyClick(cb, Qt::Key_Up);
    QCOMPARE(cb->currentIndex(), sep - 1);
    // No item of the list is a group's first entry without its separator before it (except groups 5, 13).
    for (int i = 1; i < cb->count(); ++i) {
      const int idx = cb->itemData(i).toInt();
      const int prev = cb->itemData(i - 1).toInt();
      if (idx < 0 || prev < 0) continue;
      const int g = encodings::kEncodings[static_cast<size_t>(idx)].Group;
      QVERIFY2(g == encodings::kEncodings[static_cast<size_t>(prev)].Group || encodings::IsNoSeparatorGroup(g),
               qPrintable(cb->itemText(i)));
    }
    // After the engine let go of its file, a change shows nothing.
    frame.ClearPreview();
    cb->setCurrentIndex(0);
    QVERIFY(text->reMain->toPlainText().isEmpty());
  }

  // One byte sequence per family and a few pages: the character each entry gives it.
  void decodeEntries_data() {
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ANSI") << 0 << QByteArray("\x80\xE9") << QString::fromUtf8("€é");
    QTest::newRow("OEM") << 1 << QByteArray("\x80\xB0") << QString::fromUtf8("Ç░");
    QTest::newRow("EBCDIC") << 2 << QByteArray("\xC1\x81") << "Aa";
    QTest::newRow("KOI8") << 3 << QByteArray("\xC1\xE1") << QString::fromUtf8("аА");
    QTest::newRow("ISO") << 4 << QByteArray("\xE9\xA4") << QString::fromUtf8("é¤");
    QTest::newRow("Mac") << 5 << QByteArray("\x80\xA5") << QString::fromUtf8("Ä•");
    QTest::newRow("Windows-1251") << 25 << QByteArray("\xC0\xFF") << QString::fromUtf8("Ая");
    QTest::newRow("ISO 8859-7") << 28 << QByteArray("\xC1\xE1") << QString::fromUtf8("Αα");
    QTest::newRow("UTF-7") << 72 << QByteArray("a+AOk-") << QString::fromUtf8("aé");
    QTest::newRow("UTF-8 keeps its mark") << 73 << QByteArray("\xEF\xBB\xBF" "a") << QString(QChar(0xFEFF)) + "a";
    QTest::newRow("UTF-8 invalid") << 73 << QByteArray("a\xC3(") << QString::fromUtf8("a\xEF\xBF\xBD(");
    QTest::newRow("UTF-16 odd byte") << 74 << QByteArray("\xFF\xFE" "a\0b", 5) << "a";
    QTest::newRow("UTF-16 BE mark") << 75 << QByteArray("\xFE\xFF\0a", 4) << "a";
    QTest::newRow("UTF-16 one byte") << 74 << QByteArray("a") << "";
  }
  void decodeEntries() {
    QFETCH(int, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const std::u16string got =
        DecodeText(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<size_t>(bytes.size()), encoding);
    QCOMPARE(Q(got), text);
  }

  // Every entry of the list decodes the 256 byte values into at most one unit per byte, and an entry that
  // has a byte table here agrees with the hex view's table.
  void everyEntryDecodes() {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i == 0 ? 1 : i);
    int listed = 0;
    for (int e = 0; e < encodings::kCount; ++e) {
      if (!encodings::EncodingAvailable(e) && !encodings::IsUtf16Set(e)) continue;
      ++listed;
      const std::u16string got = DecodeText(all.data(), all.size(), e);
      QVERIFY2(!got.empty() && got.size() <= all.size(), qPrintable(QString::fromStdString(encodings::EncodingText(e))));
      if (e >= 6 && e < encodings::vEncUnicode7) {
        const std::array<char16_t, 256> table = encodings::ByteTable(e);
        if (got.size() == 256 && table['A'] != 0) QCOMPARE(int(got['A']), int(table['A']));
      }
    }
    QVERIFY(listed >= 70);
  }

  // The family pages follow the program's ANSI and OEM settings; ISO goes with the ANSI page.
  void familiesFollowSettings() {
    const std::string ansi = AnsiCodePage(), oem = OemCodePage();
    SetAnsiCodePage("CP1251");
    SetOemCodePage("CP866");
    const uint8_t b[] = {0xC0, 0xB5};
    QCOMPARE(Q(DecodeText(b, 1, encodings::vEncANSI)), QString::fromUtf8("А"));
    QCOMPARE(Q(DecodeText(b + 1, 1, encodings::vEncOEM)), QString::fromUtf8("╡"));
    QCOMPARE(Q(DecodeText(b, 1, encodings::vEncISO)), QString::fromUtf8("Р"));  // ISO 8859-5
    SetAnsiCodePage(ansi);
    SetOemCodePage(oem);
  }

  void rtfReader() {
    const std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
        "{\\colortbl;\\red255\\green0\\blue0;}"
        "{\\*\\generator Hand;}{\\info{\\title Secret}}"
        "\\pard Plain {\\b bold} {\\i italic}\\par "
        "\\uc1\\u1055?\\u1088?\\'e8\\'e2\\'e5\\'f2 {\\ul\\cf1\\fs32 red}\\line next\\tab tab\\par "
        "{\\pict\\pngblip 89504e47}\\{x\\}\\\\ \\emdash}";
    const TRtfDocument d = ReadRtf(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size());
    QCOMPARE(Q(d.PlainText()), QString::fromUtf8("Plain bold italic\nПривет red\nnext\ttab\n{x}\\ —\n"));
    QCOMPARE(d.Paragraphs.size(), size_t{3});
    const auto& p0 = d.Paragraphs[0].Runs;
    QCOMPARE(p0.size(), size_t{4});
    QVERIFY(!p0[0].Bold && p0[1].Bold && !p0[2].Bold && p0[3].Italic);
    const auto& p1 = d.Paragraphs[1].Runs;
    QCOMPARE(p1.size(), size_t{3});
    QVERIFY(p1[1].Underline);
    QCOMPARE(p1[1].Color, 0xFF0000);
    QCOMPARE(p1[1].HalfPoints, 32);
    // The formatted view has the same runs.
    QTextDocument doc;
    TfrPreviewText::FillDocument(doc, d, QFont());
    QCOMPARE(doc.blockCount(), 3);
    QTextCursor c(doc.findBlockByNumber(0));
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 8);
    QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));
  }

  // \uN counts as one character and skips \ucN fallback tokens; a negative N is a code unit above 0x7FFF.
  void rtfUnicodeEscapes() {
    const std::string rtf = "{\\rtf1{\\uc2\\u-3913\\'81\\'40 a}\\u8364 ?b\\u20320?\\par}";
    const TRtfDocument d = ReadRtf(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size());
    QCOMPARE(Q(d.PlainText()), QString::fromUtf16(u"\uF0B7 a\u20ACb\u4F60\n"));
  }

  // 100,000 groups deep, unclosed and closed: one pass, the text kept, nothing else.
  void rtfDeepNesting() {
    std::string deep = "{\\rtf1 " + std::string(100000, '{') + "deep" + std::string(100000, '}') + "after}";
    TRtfDocument d = ReadRtf(reinterpret_cast<const uint8_t*>(deep.data()), deep.size());
    QCOMPARE(Q(d.PlainText()), QString("deepafter\n"));
    const std::string open = "{\\rtf1 " + std::string(100000, '{') + "\\b x";
    d = ReadRtf(reinterpret_cast<const uint8_t*>(open.data()), open.size());
    QCOMPARE(Q(d.PlainText()), QString("x\n"));
  }

  // The RTF fixtures read as LibreOffice's own text export of them has it, paragraphs and all.
  void rtfFixtures_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("LibreOffice") << "libreoffice";
    QTest::newRow("hand-written") << "escapes";
  }
  void rtfFixtures() {
    QFETCH(QString, name);
    const Bytes rtf = ReadFile(FixtureDir() + "/" + name.toStdString() + ".rtf");
    const Bytes txt = ReadFile(FixtureDir() + "/" + name.toStdString() + ".txt");
    if (rtf.empty() || txt.empty()) KESTROVA_QSKIP_MISSING("fixture missing");
    const TRtfDocument d = ReadRtf(rtf.data(), rtf.size());
    QString expected = QString::fromUtf8(reinterpret_cast<const char*>(txt.data()), static_cast<qsizetype>(txt.size()));
    if (expected.startsWith(QChar(0xFEFF))) expected.remove(0, 1);
    expected.replace("\r\n", "\n");
    QCOMPARE(Q(d.PlainText()).trimmed(), expected.trimmed());
    // Bold and italic runs as the source has them.
    bool bold = false, italic = false;
    for (const TRtfParagraph& p : d.Paragraphs)
      for (const TRtfRun& r : p.Runs) {
        bold = bold || (r.Bold && Q(r.Text).contains("bold"));
        italic = italic || (r.Italic && Q(r.Text).contains("italic"));
      }
    QVERIFY(bold);
    QVERIFY(italic);
  }

  // Text thumbnails: the first 256 characters trimmed; RTF ones only of files starting "{\rtf"; details
  // with the name, characters and lines.
  void thumbnails() {
    ByteFiles files;
    const int txt = files.Add("notes.txt", Concat(B("  \t"), Repeat("0123456789", 600)));
    const int rtf = files.Add("doc.rtf", B("{\\rtf1 Hello {\\b world}\\par second\\par}"));
    const int fake = files.Add("fake.rtf", B("plain words"));
    const int bin = files.Add("bin.dat", {1, 0, 0, 2});
    TfrPreview_main frame(nullptr, &files.link);
    TPreviewThumbnails& t = frame.Thumbnails();
    TDetails details;
    bool prot = false;
    int quality = 0;
    std::string text;
    QImage bitmap;
    auto build = [&](int n, TPreviewReceivedType type) {
      text.clear();
      details.clear();
      frame.Engine().ThumbnailFile().FileIndex = n;
      return t.BuildThumbnail(details, prot, quality, text, bitmap, 114, 114, QColor(), type, 256, 70, 90);
    };
    QVERIFY(build(txt, rtContent));
    const Bytes digits = Repeat("0123456789", 253);
    QCOMPARE(text, std::string(digits.begin(), digits.end()));
    QVERIFY(build(rtf, rtContent));
    QCOMPARE(text, std::string("Hello world\nsecond"));
    QVERIFY(build(rtf, rtDetails));
    const TDetails expected = t.GetTextDetails("doc.rtf", "Hello world\nsecond\n");
    QVERIFY(expected.size() >= 3);
    QCOMPARE(details.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) QCOMPARE(details[i].Value, expected[i].Value);
    QCOMPARE(details[1].Value, std::string("doc"));
    // A ".rtf" that is not RTF has no RTF thumbnail but still the plain one.
    QVERIFY(build(fake, rtContent));
    QCOMPARE(text, std::string("plain words"));
    QVERIFY(!build(bin, rtContent));
  }
};

QTEST_MAIN(PreviewTextTest)
#include "preview_text_test.moc"
