// Which viewers a file is offered to and how much of it may be fetched, by the extension of its name.
#include <QtTest>

#include "ui/preview/core/preview_tables.h"

// Checks the per-extension preview tables: each table's size and case-insensitive membership, how
// PreviewExtension takes an extension from a file name, and PreviewSizeLimit for each type,
// including which table wins when an extension sits in two of them. It also checks
// PreviewDispatchOrder, which lists the viewer calls for an extension, always ending with the text
// test and then the hex view when asked. The metatype declaration lets std::string serve as a data
// column.
Q_DECLARE_METATYPE(std::string)

namespace {
using C = TPreviewCall;
}  // namespace

class PreviewTablesTest : public QObject {
  Q_OBJECT
 private slots:
  void tablesHoldTheirExtensions() {
    // The expected entry count of each table; changing any table's contents means updating its
    // count here.
    const std::pair<TPreviewTable, size_t> kSizes[] = {
        {TPreviewTable::ptbImage, 42},   {TPreviewTable::ptbRaw, 29},         {TPreviewTable::ptbAudio, 18},
        {TPreviewTable::ptbVideo, 19},   {TPreviewTable::ptbDocument, 10},    {TPreviewTable::ptbSpreadsheet, 8},
        {TPreviewTable::ptbPdf, 1},      {TPreviewTable::ptbHtml, 3},         {TPreviewTable::ptbArchive, 51},
        {TPreviewTable::ptbExe, 2},      {TPreviewTable::ptbMail, 6},         {TPreviewTable::ptbContact, 3},
        {TPreviewTable::ptbText, 33},    {TPreviewTable::ptbRtf, 1}};
    for (const auto& [table, size] : kSizes) {
      const TStringDynArray& t = PreviewTable(table);
      QCOMPARE(t.size(), size);
      for (const std::string& ext : t) {
        QVERIFY(IsExtInTable(ext, table));
        std::string upper = ext;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Lookups ignore ASCII case, so the upper-cased form of every entry is found as well.
        QVERIFY(IsExtInTable(upper, table));
      }
    }
    // The mail table begins with the empty extension, which is why names without one go to the
    // mail viewer in both the limits and the dispatch.
    QCOMPARE(PreviewTable(TPreviewTable::ptbMail).front(), std::string());
  }

  void extensionRule_data() {
    QTest::addColumn<std::string>("name");
    QTest::addColumn<std::string>("ext");
    QTest::newRow("plain") << std::string("photo.jpg") << std::string("jpg");
    QTest::newRow("upper case") << std::string("PHOTO.JPG") << std::string("jpg");
    // Only the text after the last point counts, and it comes back in lower case.
    QTest::newRow("last point") << std::string("x.tar.gz") << std::string("gz");
    QTest::newRow("no point") << std::string("README") << std::string();
    QTest::newRow("ends with a point") << std::string("dot.") << std::string();
    // A backslash or colon after the last point means the name has no extension.
    QTest::newRow("backslash after") << std::string("a.b\\c") << std::string();
    QTest::newRow("colon after") << std::string("a.b:stream") << std::string();
    QTest::newRow("only a point") << std::string(".") << std::string();
    // A name that starts with a point still yields the rest as its extension.
    QTest::newRow("hidden name") << std::string(".profile") << std::string("profile");
    QTest::newRow("empty") << std::string() << std::string();
    // Only ASCII letters are lowered; the multibyte UTF-8 bytes are kept as they are.
    QTest::newRow("utf-8 kept") << std::string("\xc3\xa9t\xc3\xa9.\xc3\x89X") << std::string("\xc3\x89x");
  }
  void extensionRule() {
    QFETCH(std::string, name);
    QFETCH(std::string, ext);
    QCOMPARE(PreviewExtension(name), ext);
  }

  void sizeLimits_data() {
    QTest::addColumn<std::string>("ext");
    QTest::addColumn<qint64>("limit");
    // Limits are in bytes: 67108864 is 64 MiB, 134217728 is 128 MiB, 536870912 is 512 MiB and
    // 8388608 is 8 MiB.
    QTest::newRow("image") << std::string("jpg") << qint64{67108864};
    // Raw extensions get the 128 MiB default, the same as an unknown extension.
    QTest::newRow("raw: none of the limit tables") << std::string("cr2") << qint64{134217728};
    QTest::newRow("audio") << std::string("mp3") << qint64{536870912};
    // A limit of 0 means video has no limit.
    QTest::newRow("video: no limit") << std::string("avi") << qint64{0};
    QTest::newRow("document") << std::string("doc") << qint64{134217728};
    QTest::newRow("spreadsheet") << std::string("xlsx") << qint64{67108864};
    QTest::newRow("pdf") << std::string("pdf") << qint64{134217728};
    QTest::newRow("html") << std::string("html") << qint64{8388608};
    // shtml is checked against the html table before the text table, and rtf takes the text
    // table's limit.
    QTest::newRow("shtml: html before text") << std::string("shtml") << qint64{8388608};
    QTest::newRow("archive") << std::string("zip") << qint64{536870912};
    QTest::newRow("exe") << std::string("dll") << qint64{134217728};
    QTest::newRow("no extension: mail") << std::string() << qint64{536870912};
    QTest::newRow("mail") << std::string("eml") << qint64{536870912};
    QTest::newRow("contact") << std::string("vcf") << qint64{134217728};
    QTest::newRow("text") << std::string("xml") << qint64{8388608};
    QTest::newRow("rtf: in the text table") << std::string("rtf") << qint64{8388608};
    QTest::newRow("unknown") << std::string("qqq") << qint64{134217728};
  }
  void sizeLimits() {
    QFETCH(std::string, ext);
    QFETCH(qint64, limit);
    QCOMPARE(PreviewSizeLimit(ext), static_cast<int64_t>(limit));
  }

  // Every table's row of the dispatch; the text content test always follows, the hex view ends the chain.
  void dispatchOrder() {
    const struct {
      const char* ext;
      std::vector<C> calls;
    } cases[] = {
        {"jpg", {C::pcImage}},
        {"nef", {C::pcRawImage}},
        {"flac", {C::pcMultimedia}},
        {"mkv", {C::pcMultimedia}},
        {"docx", {C::pcDocument}},
        {"xls", {C::pcSpreadsheet}},
        {"pdf", {C::pcPDF}},
        {"htm", {C::pcHtml}},
        {"shtml", {C::pcHtml}},
        {"gz", {C::pcArchive}},
        {"img", {C::pcArchive}},
        {"exe", {C::pcExe}},
        {"", {C::pcMail}},
        {"eml", {C::pcMail}},
        {"vcard", {C::pcContact}},
        {"rtf", {C::pcRTF}},
        {"xml", {}},
        {"txt", {}},
        {"qqq", {}},
    };
    for (const auto& c : cases) {
      std::vector<C> expected = c.calls;
      // The text call is always appended; with the hex flag on, the hex call follows it, and
      // upper-case extensions give the same list.
      expected.push_back(C::pcText);
      QVERIFY2(PreviewDispatchOrder(c.ext, false) == expected, c.ext);
      expected.push_back(C::pcHex);
      QVERIFY2(PreviewDispatchOrder(c.ext, true) == expected, c.ext);
      std::string upper = c.ext;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      QVERIFY2(PreviewDispatchOrder(upper, true) == expected, c.ext);
    }
  }
};

QTEST_MAIN(PreviewTablesTest)
#include "preview_tables_test.moc"
