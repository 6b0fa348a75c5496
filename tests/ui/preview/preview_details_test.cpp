// The details builders: the lists the Properties dialog shows for pictures, documents, workbooks, PDF
// information lines, HTML heads and texts, with the meta-tag search and the PDF date reader.
#include <QtTest>

#include "foundation/format.h"
#include "foundation/language.h"
#include "tests/support/language.h"
#include "ui/preview/core/preview_details.h"

namespace {

// The i-th caption of the details table, in the texts loaded by initTestCase; the tests refer to
// captions by index instead of writing them out.
std::string K(int i) { return lang::s_PreviewDetails[static_cast<size_t>(i)]; }

// A list as "[group]" and "caption=value" lines, easy to compare whole.
QStringList Lines(const TDetails& d) {
  // A group shows as its caption in brackets, an item as caption=value, so a whole list can be
  // checked with one QCOMPARE.
  QStringList out;
  for (const TDetail& e : d)
    out << (e.IsGroup ? QString("[%1]").arg(QString::fromStdString(e.Caption))
                      : QString::fromStdString(e.Caption + "=" + e.Value));
  return out;
}

// G and L build the expected lines in the same format Lines produces.
QString G(int i) { return QString("[%1]").arg(QString::fromStdString(K(i))); }
QString L(int i, const std::string& value) { return QString::fromStdString(K(i) + "=" + value); }

// The date the PDF and summary readers should produce, passed through FormatFileDateTime to build
// the expected text.
TDateTime Date(int y, int mo, int d, int h, int mi, int s) {
  TDateTime v = 0;
  TryEncodeDateTime(y, mo, d, h, mi, s, 0, v);
  return v;
}

}  // namespace

class PreviewDetailsTest : public QObject {
  Q_OBJECT
 private slots:
  // Every expected caption comes from these texts, so the slots cannot pass without them.
  void initTestCase() { QVERIFY(testsupport::LoadEnglishTexts()); }

  void image() {
    // The size is listed once combined as "800 x 600" and then as width and height, each with
    // "pixels".
    const TDetails d = PreviewDetails.GetImageDetails(800, 600);
    QCOMPARE(Lines(d), (QStringList{G(3), L(25, "800 x 600"), L(26, "800 pixels"), L(27, "600 pixels")}));
  }

  void documentWithoutSummary() {
    // "Hello" and "world!" give 11 characters (5 + 6) with nothing counted between them.
    const TDetails d = PreviewDetails.GetDocumentDetails(nullptr, {"Hello", "world!"}, "Writer");
    // Title listed although empty; no author, template, pages, company, manager or dates; the empty dates
    // group is dropped as trailing.
    QCOMPARE(Lines(d), (QStringList{G(0), L(5, ""), L(9, "Writer"), G(1), L(13, "11")}));
  }

  void documentWithSummary() {
    TDocumentSummary s;
    s.Title = "Report";
    s.Author = "Ann";
    s.AppName = "Word";
    s.PageCount = 1200;
    s.Company = "Acme";
    s.Created = Date(2021, 3, 4, 5, 6, 7);
    s.LastAuthor = "Bob";
    // 1500 characters and 1200 pages pass through FormatNumber, so the expected text follows the
    // same thousands separator.
    const TDetails d = PreviewDetails.GetDocumentDetails(&s, {std::string(1500, 'x')}, "");
    // The summary's application when none is given; the last-printed line comes with a listed date, empty
    // when unknown; counts with thousands separators.
    QCOMPARE(Lines(d), (QStringList{G(0), L(5, "Report"), L(6, "Ann"), L(9, "Word"), G(1),
                                    L(13, FormatNumber(1500)), L(11, FormatNumber(1200)), G(2), L(7, "Acme"),
                                    L(14, FormatFileDateTime(s.Created, "c")), L(16, ""), L(17, "Bob")}));
    // A creation date on 1 January 1980 is listed blank.
    s.Created = Date(1980, 1, 1, 10, 0, 0);
    // Only that one line matters here, so contains is used rather than comparing the whole list.
    QVERIFY(Lines(PreviewDetails.GetDocumentDetails(&s, {}, "")).contains(L(14, "")));
  }

  void spreadsheet() {
    // The application and the count 3 go under group 0; the sheet name, 12000 with separators and
    // 7 go under group 1.
    const TDetails d = PreviewDetails.GetSpreadsheetDetails("Calc", 3, "Sales", 12000, 7);
    QCOMPARE(Lines(d), (QStringList{G(0), L(9, "Calc"), L(18, "3"), G(1), L(19, "Sales"),
                                    L(20, FormatNumber(12000)), L(21, "7")}));
  }

  void pdf() {
    // No information lines give an empty list, not even a group.
    QVERIFY(PreviewDetails.GetPDFDetails({}).empty());
    const TDetails d = PreviewDetails.GetPDFDetails(
        {" Title = Annual report ", "CreationDate=D:20240131235959+01'00'", "Producer=", "Trapped",
         "ModDate=D:2024", "Subject=a=b"});
    // The expected time is the wall time written in the string, 23:59:59, with the +01'00' zone
    // not applied.
    const std::string created = FormatFileDateTime(Date(2024, 1, 31, 23, 59, 59), "c");
    // Ensures the comparison below cannot pass with a blank date on both sides.
    QVERIFY(!created.empty());
    // Dates collected under the third group at the end; an empty value and a line without "=" listed;
    // a value too short for a date stays as it is; only the first "=" splits.
    QCOMPARE(Lines(d), (QStringList{G(0), "Title=Annual report", "Producer=", "Trapped=", "ModDate=D:2024",
                                    "Subject=a=b", G(2), QString::fromStdString("CreationDate=" + created)}));
  }

  void pdfDates_data() {
    QTest::addColumn<QString>("value");
    // isDate: whether ReadPdfDate accepts the value, which it then rewrites in place.
    QTest::addColumn<bool>("isDate");
    QTest::newRow("zone") << "D:20240131235959+01'00'" << true;
    QTest::newRow("lower d") << "d:20240131235959Z" << true;
    // "D:" plus 14 digits is 16 characters, the shortest value accepted; one digit fewer is
    // rejected.
    QTest::newRow("exactly 16") << "D:20240131235959" << true;
    QTest::newRow("15 characters") << "D:2024013123595" << false;
    QTest::newRow("no prefix") << "2024013123595900" << false;
    QTest::newRow("month 13") << "D:20241331235959" << false;
    QTest::newRow("31 February") << "D:20240231000000" << false;
    QTest::newRow("letters") << "D:2024AB31235959" << false;
  }
  void pdfDates() {
    QFETCH(QString, value);
    QFETCH(bool, isDate);
    std::string v = value.toStdString();
    QCOMPARE(ReadPdfDate(v), isDate);
    // A rejected value must be left exactly as it was; an accepted one must be changed.
    if (!isDate) QCOMPARE(QString::fromStdString(v), value);
    else QVERIFY(v != value.toStdString());
  }

  void htmlCharsets_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("charset");
    // The charset is found as a bare attribute, as a quoted one in capitals, and after "charset="
    // inside an http-equiv content value.
    QTest::newRow("attribute") << "<html><head><meta charset=utf-8><title>x</title></head>" << "utf-8";
    QTest::newRow("quoted") << "<head><META CHARSET=\"ISO-8859-2\"/></head>" << "ISO-8859-2";
    QTest::newRow("http-equiv")
        << "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"></head>"
        << "windows-1251";
    QTest::newRow("none") << "<head><title>x</title></head>" << "";
    // A tag with no closing ">" gives an empty result.
    QTest::newRow("unclosed tag") << "<head><meta charset=utf-8" << "";
  }
  void htmlCharsets() {
    QFETCH(QString, source);
    QFETCH(QString, charset);
    QCOMPARE(QString::fromStdString(FindMetaValue(source.toStdString(), "charset")), charset);
  }

  void html() {
    // Mixed capitals, single, double and no quotes; the author meta tag inside the body is not
    // taken, so "Ann Lee" is listed rather than "Body".
    const std::string page =
        "<html><HEAD>\n<meta name=\"Author\" content=\"Ann Lee\">\n<meta name='description' content='A \"quoted\" "
        "page'>\n<meta name=keywords content=\"a, b\">\n<meta charset=utf-8>\n</head><body><meta name=author "
        "content=\"Body\"></body></html>";
    const TDetails d = PreviewDetails.GetHTMLDetails("Home", page);
    QCOMPARE(Lines(d), (QStringList{G(0), L(5, "Home"), L(6, "Ann Lee"), L(22, "utf-8"), "[Content]",
                                    L(23, "A \"quoted\" page"), L(24, "a, b")}));
    // Without meta tags every line is listed empty.
    QCOMPARE(Lines(PreviewDetails.GetHTMLDetails("", "<html><head></head></html>")),
             (QStringList{G(0), L(5, ""), L(6, ""), L(22, ""), "[Content]", L(23, ""), L(24, "")}));
  }

  void text_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("chars");
    QTest::addColumn<QString>("lines");
    // Line breaks are not counted as characters: "ab\r\ncde" is 5 characters on 2 lines, a final
    // break adds no line, and CR CR gives 3 lines. The two-byte UTF-8 é counts as one character.
    QTest::newRow("crlf") << "notes.txt" << QByteArray("ab\r\ncde") << "notes" << "5" << "2";
    QTest::newRow("final break") << "a.log" << QByteArray("x\ny\n") << "a" << "2" << "2";
    QTest::newRow("cr and blank line") << "b.ini" << QByteArray("x\r\ry") << "b" << "2" << "3";
    QTest::newRow("utf-8 characters") << "é.txt" << QByteArray("\xc3\xa9t\xc3\xa9") << "é" << "3" << "1";
    // The shown name drops the last extension, but a name that starts with a dot stays whole;
    // empty text gives 0 characters and 0 lines.
    QTest::newRow("dot file") << ".bashrc" << QByteArray("") << ".bashrc" << "0" << "0";
  }
  void text() {
    QFETCH(QString, name);
    QFETCH(QByteArray, text);
    QFETCH(QString, shown);
    QFETCH(QString, chars);
    QFETCH(QString, lines);
    const TDetails d = PreviewDetails.GetTextDetails(name.toStdString(), text.toStdString());
    QCOMPARE(Lines(d), (QStringList{G(0), L(4, shown.toStdString()), G(1), L(13, chars.toStdString()),
                                    L(12, lines.toStdString())}));
  }

  void groupsAndItems() {
    TDetails d;
    TPreviewDetails::AddDetailGroup(d, "A");
    TPreviewDetails::AddDetailGroup(d, "B");  // replaces the empty group
    TPreviewDetails::AddDetailItem(d, "", " ");  // blank: not listed
    TPreviewDetails::AddDetailItem(d, "x", "");
    TPreviewDetails::AddDetailGroup(d, "C");
    QCOMPARE(Lines(d), (QStringList{"[B]", "x=", "[C]"}));
    // C is dropped because no item follows it; calling again changes nothing, since the list then
    // ends with an item.
    TPreviewDetails::RemoveTrailingGroup(d);
    QCOMPARE(Lines(d), (QStringList{"[B]", "x="}));
    TPreviewDetails::RemoveTrailingGroup(d);
    QCOMPARE(d.size(), size_t{2});
  }
};

// QTEST_MAIN supplies main for this test class, and the moc include provides its Q_OBJECT code.
QTEST_MAIN(PreviewDetailsTest)
#include "preview_details_test.moc"
