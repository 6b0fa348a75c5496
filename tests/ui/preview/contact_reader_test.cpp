// The contact readers on cards and documents written out here: the vCard rules (cards, continuation
// lines, the value pipeline, quoted-printable, names, addresses, pictures), the choice between UTF-8 and the
// ANSI page, the Windows Contact XML rules, and the bounds on hostile input.
#include <QtTest>

#include <string>
#include <vector>

#include "foundation/language.h"
#include "ui/preview/contact/contact_reader.h"

// Registering these types with the meta-type system lets QTest::addColumn hold them and QFETCH
// read them back; without it the data-driven tests below fail to compile.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// Puts a CR before every LF, so "A\nB" becomes "A\r\nB"; a CR already present is not checked, so
// "\r\n" would become "\r\r\n".
std::string Crlf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Reads into a fresh list and ignores what ReadContacts returns, so rows that expect a refusal
// call ReadContacts directly instead; the type defaults to vCard.
TContactInfos Read(const std::string& data, TFileType type = TFileType::ftVCard) {
  TContactInfos contacts;
  ReadContacts(type, data, contacts);
  return contacts;
}

// Keeps the reader's order, one entry per contact, so a test can check both which cards gave
// contacts and their sequence.
std::vector<std::string> Names(const TContactInfos& contacts) {
  std::vector<std::string> names;
  for (const TContactInfo& c : contacts) names.push_back(c.sFormattedName);
  return names;
}

using Strings = std::vector<std::string>;

// Base64 text that decodes to `bytes` zero bytes (no padding).
std::string Base64Of(size_t bytes) { return std::string((bytes * 4 + 2) / 3, 'A'); }

}  // namespace

// Each private slot is a test; a slot ending in _data fills rows that QFETCH reads in the slot of
// the same name, once per row.
class ContactReaderTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs once before all tests; KESTROVA_SOURCE_DIR must be defined at build time, and the English
  // texts loaded here are the headings detailLines compares.
  void initTestCase() { LoadLanguageFileFrom(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", "English"); }

  // Which contacts a vCard file gives, by name.
  void cardsAndNames_data() {
    QTest::addColumn<std::string>("file");
    QTest::addColumn<Strings>("names");
    // The middle card has neither FN nor N, so it gives no contact at all rather than an empty
    // entry, and only two names come back.
    QTest::newRow("three cards, one nameless") << Crlf(
        "BEGIN:VCARD\nFN:Alice\nEND:VCARD\nBEGIN:VCARD\nORG:Nobody Ltd\nTEL:1\nEND:VCARD\n"
        "BEGIN:VCARD\nFN:Carol\nEND:VCARD\n") << Strings{"Alice", "Carol"};
    // Family then given are joined by one blank; the three trailing empty components add nothing,
    // not even trailing blanks.
    QTest::newRow("N family and given, three empty") << Crlf("BEGIN:VCARD\nN:Doe;John;;;\nEND:VCARD\n")
                                                      << Strings{"Doe John"};
    QTest::newRow("FN wins over N") << Crlf("BEGIN:VCARD\nN:Doe;John\nFN:Johnny\nEND:VCARD\n") << Strings{"Johnny"};
    // With no card start the whole text is read as one card, and bare LF line ends are accepted as
    // well as CR LF.
    QTest::newRow("no BEGIN:VCARD, FN") << std::string("VERSION:3.0\nFN:Loose Card\nTEL:1\n") << Strings{"Loose Card"};
    // Once a card start exists, everything before it is skipped, so the preamble's FN gives no
    // contact.
    QTest::newRow("text before the first card is no card")
        << std::string("FN:Preamble\nBEGIN:VCARD\nFN:Real\nEND:VCARD\n") << Strings{"Real"};
    // Neither lower-case line splits the text and the lower-case end does not stop reading, so one
    // contact results and it carries the second FN's value.
    QTest::newRow("lower-case begin is not a card start")
        << std::string("begin:vcard\nFN:One\nend:vcard\nbegin:vcard\nFN:Two\n") << Strings{"Two"};
    // The blanks are trimmed away, and a card left without a name gives no contact.
    QTest::newRow("a name of blanks is no contact") << std::string("BEGIN:VCARD\nFN:   \nEND:VCARD\n") << Strings{};
    // FN is split at semicolons like other values; the component starting with < is dropped and
    // the rest joined by a blank.
    QTest::newRow("components starting with < are left out")
        << std::string("BEGIN:VCARD\nFN:Ann;<x>;Lee\nEND:VCARD\n") << Strings{"Ann Lee"};
    QTest::newRow("empty") << std::string() << Strings{};
  }
  // Compares the whole name list, so both an extra contact and a wrong order fail the row.
  void cardsAndNames() {
    QFETCH(std::string, file);
    QFETCH(Strings, names);
    QCOMPARE(Names(Read(file)), names);
  }

  // Detail fields of one card.
  void fields_data() {
    QTest::addColumn<std::string>("card");
    QTest::addColumn<Strings>("work");
    QTest::addColumn<Strings>("home");
    QTest::addColumn<std::string>("notes");
    QTest::addColumn<Strings>("phones");
    // No END:VCARD follows, so each card runs to the end of the data; FN:X makes sure every row
    // yields exactly one contact.
    const std::string head = "BEGIN:VCARD\r\nFN:X\r\n";
    // Of ";;1 Infinite Loop;Cupertino;;95014;USA" the three empty components are dropped, leaving
    // four; a TYPE=home parameter does not mark a home address, so home stays empty.
    QTest::newRow("ADR WORK: seven components, three empty; TYPE=home not taken")
        << head + "ADR;WORK:;;1 Infinite Loop;Cupertino;;95014;USA\r\nADR;TYPE=home:;;9 Elm;Springfield;IL;1;US\r\n"
        << Strings{"1 Infinite Loop", "Cupertino", "95014", "USA"} << Strings{} << std::string() << Strings{};
    // Both bare parameters match regardless of case, so the same two components land in the work
    // and the home lists.
    QTest::newRow("ADR with both bare parameters, any case")
        << head + "ADR;home;Work:;;Street 1;Town\r\n" << Strings{"Street 1", "Town"} << Strings{"Street 1", "Town"}
        << std::string() << Strings{};
    // Each "=\r\n" is removed by quoted-printable decoding, while the next line's leading blank is
    // kept and becomes the gap before "and".
    QTest::newRow("quoted-printable NOTE over soft line breaks")
        << head + "NOTE;ENCODING=QUOTED-PRINTABLE:goes on =\r\nover a break=\r\n and more.\r\n" << Strings{}
        << Strings{} << std::string("goes on over a break and more.") << Strings{};
    // Each \n escape splits a component; the empty one between the two escapes is dropped and the
    // rest are joined by single blanks.
    QTest::newRow("NOTE with \\n escapes: components joined by blanks")
        << head + "NOTE:First\\nSecond\\n\\nThird\r\n" << Strings{} << Strings{} << std::string("First Second Third")
        << Strings{};
    // Without quoted-printable, a folded line is not unfolded: its CR LF and leading blank stay in
    // the note.
    QTest::newRow("folded NOTE keeps its line break")
        << head + "NOTE:first half\r\n second half\r\n" << Strings{} << Strings{}
        << std::string("first half\r\n second half") << Strings{};
    // Each TEL record appends one phone in file order; the lower-case "tel" is matched as the same
    // property.
    QTest::newRow("TEL met twice adds, property name in any case")
        << head + "TEL;CELL:+1 555\r\ntel:+1 666\r\n" << Strings{} << Strings{} << std::string()
        << Strings{"+1 555", "+1 666"};
    // "NOTE x" is not taken as a property name, so the whole line, with the CR LF before it, is
    // appended to the phone value.
    QTest::newRow("a blank before the colon makes a continuation")
        << head + "TEL:1\r\nNOTE x:not a property\r\n" << Strings{} << Strings{} << std::string()
        << Strings{"1\r\nNOTE x:not a property"};
    // Records after END:VCARD are not read into the card, and no new card starts, so the contact
    // has no phone.
    QTest::newRow("END:VCARD ends the card") << head + "END:VCARD\r\nTEL:9\r\n" << Strings{} << Strings{}
                                             << std::string() << Strings{};
  }
  void fields() {
    QFETCH(std::string, card);
    QFETCH(Strings, work);
    QFETCH(Strings, home);
    QFETCH(std::string, notes);
    QFETCH(Strings, phones);
    const TContactInfos c = Read(card);
    // QCOMPARE returns from the test on failure, so c[0] is never read when the count is wrong.
    QCOMPARE(c.size(), size_t{1});
    QCOMPARE(c[0].sWorkAddress, work);
    QCOMPARE(c[0].sHomeAddress, home);
    QCOMPARE(c[0].sNotes, notes);
    QCOMPARE(c[0].sPhones, phones);
  }

  // PHOTO: 511 characters are an address, 512 or more base64 data; an address is only ever kept as text.
  void photo_data() {
    QTest::addColumn<std::string>("value");
    QTest::addColumn<std::string>("url");
    QTest::addColumn<int>("bytes");
    // 511 characters stay below the data threshold, so the value is kept as the picture's address
    // and no bytes are decoded.
    QTest::newRow("511: address") << std::string(511, 'x') << std::string(511, 'x') << 0;
    // 512 base64 characters decode at three bytes per four: 512 * 3 / 4 = 384.
    QTest::newRow("512: base64") << std::string(512, 'A') << std::string() << 384;
    // The CR LF and blank of the folded line are skipped, leaving 600 characters, and 600 * 3 / 4
    // = 450 bytes.
    QTest::newRow("512 with blanks and breaks skipped") << std::string(300, 'A') + "\r\n " + std::string(300, 'A')
                                                         << std::string() << 450;
    // A short path is kept only in sPictureUrl; the picture bytes stay empty.
    QTest::newRow("a path") << std::string("/etc/passwd") << std::string("/etc/passwd") << 0;
    // Base64Of(n) gives (n * 4 + 2) / 3 characters, which decode to n bytes; three bytes over the
    // cap leave both the data and the address empty.
    QTest::newRow("over 16 MiB: no picture") << Base64Of(contact::kMaxPictureBytes + 3) << std::string() << 0;
    // The cap is inclusive: exactly kMaxPictureBytes bytes are kept.
    QTest::newRow("exactly 16 MiB") << Base64Of(contact::kMaxPictureBytes) << std::string()
                                    << int(contact::kMaxPictureBytes);
  }
  void photo() {
    QFETCH(std::string, value);
    QFETCH(std::string, url);
    QFETCH(int, bytes);
    // Every row uses the same PHOTO;ENCODING=b record, so only the value's length and content
    // decide between address and data.
    const TContactInfos c = Read("BEGIN:VCARD\r\nFN:P\r\nPHOTO;ENCODING=b:" + value + "\r\nEND:VCARD\r\n");
    QCOMPARE(c.size(), size_t{1});
    QCOMPARE(c[0].sPictureUrl, url);
    QCOMPARE(c[0].sPictureValue.size(), size_t(bytes));
  }

  // Text is UTF-8 when the card and the value are valid UTF-8 or CHARSET says UTF-8; else the ANSI page.
  void charsets_data() {
    QTest::addColumn<std::string>("card");
    QTest::addColumn<std::string>("name");
    // The card is valid UTF-8, so the bytes pass through unchanged.
    QTest::newRow("UTF-8 bytes") << std::string("BEGIN:VCARD\nVERSION:3.0\nFN:Zo\xC3\xAB \xC3\x87" "elik\n")
                                 << std::string("Zo\xC3\xAB \xC3\x87" "elik");
    QTest::newRow("4.0 Cyrillic") << std::string("BEGIN:VCARD\nVERSION:4.0\nFN:\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\n")
                                  << std::string("\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");
    // 0xFC and 0x80 are not valid UTF-8 here, so the name is converted from the ANSI page, one
    // byte becoming two and three bytes of UTF-8.
    QTest::newRow("cp1252 bytes") << std::string("BEGIN:VCARD\nFN:M\xFCller \x80\n")
                                  << std::string("M\xC3\xBCller \xE2\x82\xAC");
    // Decoding gives the byte 0xFC, which is invalid UTF-8, so the ANSI page applies after
    // quoted-printable decoding.
    QTest::newRow("cp1252 through quoted-printable") << std::string("BEGIN:VCARD\nFN;ENCODING=QUOTED-PRINTABLE:M=FCller\n")
                                                     << std::string("M\xC3\xBCller");
    // The decoded bytes are valid UTF-8 and CHARSET agrees, so they are kept as they are.
    QTest::newRow("UTF-8 through quoted-printable, CHARSET")
        << std::string("BEGIN:VCARD\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller\n")
        << std::string("M\xC3\xBCller");
    // Without CHARSET the decoded bytes are still valid UTF-8, which is enough to keep them.
    QTest::newRow("UTF-8 through quoted-printable, no CHARSET")
        << std::string("BEGIN:VCARD\nFN;ENCODING=QUOTED-PRINTABLE:M=C3=BCller\n") << std::string("M\xC3\xBCller");
    // A named non-UTF-8 page overrides valid UTF-8: each of the two bytes is converted on its own,
    // giving four bytes.
    QTest::newRow("CHARSET names another page") << std::string("BEGIN:VCARD\nFN;CHARSET=Windows-1252:M\xC3\xBCller\n")
                                                << std::string("M\xC3\x83\xC2\xBCller");
    // The single 0xFF in NOTE makes the whole card ANSI, so FN's valid UTF-8 pair is converted as
    // two ANSI characters too.
    QTest::newRow("one invalid byte elsewhere in the card")
        << std::string("BEGIN:VCARD\nFN:M\xC3\xBCller\nNOTE:\xFF\n") << std::string("M\xC3\x83\xC2\xBCller");
  }
  void charsets() {
    QFETCH(std::string, card);
    QFETCH(std::string, name);
    const TContactInfos c = Read(card);
    QCOMPARE(c.size(), size_t{1});
    QCOMPARE(c[0].sFormattedName, name);
  }

  void quotedPrintable_data() {
    QTest::addColumn<std::string>("in");
    QTest::addColumn<std::string>("out");
    // "=6a" shows lower-case hex digits are accepted; "=3D" gives a literal '='.
    QTest::newRow("hex pairs, either case") << std::string("=41=6a=3D") << std::string("Aj=");
    QTest::newRow("soft break CR LF") << std::string("ab=\r\ncd") << std::string("abcd");
    // Blanks and tabs between the '=' and the LF belong to the soft break and are removed with it.
    QTest::newRow("soft break LF, blanks before") << std::string("ab= \t\ncd") << std::string("abcd");
    // A lone '=' at the end of the text is dropped.
    QTest::newRow("= at the end") << std::string("ab=") << std::string("ab");
    // "=zz" has no hex digit and "=4" has only one before the end, so both are copied unchanged.
    QTest::newRow("not hex stays") << std::string("a=zz b=4") << std::string("a=zz b=4");
    // In "a=b&" the '&' is not hex and "=d" ends the text, so the URL passes through intact.
    QTest::newRow("URL query") << std::string("http://x/?a=b&c=d") << std::string("http://x/?a=b&c=d");
  }
  void quotedPrintable() {
    QFETCH(std::string, in);
    QFETCH(std::string, out);
    QCOMPARE(DecodeQuotedPrintable(in), out);
  }

  // "xx\r\n" is 4 bytes, so the first card starts at 4; "BEGIN:VCARD\r\nFN:A\r\n" is 19 bytes, so
  // the second starts at 23 and, with no END, runs to the end of the data.
  void splitAndRecords() {
    const std::string data = "xx\r\nBEGIN:VCARD\r\nFN:A\r\nBEGIN:VCARD\r\nFN:B";
    const TVCards cards = SplitVCards(data);
    QCOMPARE(cards.size(), size_t{2});
    QCOMPARE(cards[0].iStart, 4);
    QCOMPARE(cards[0].iSize, 19);
    QCOMPARE(cards[1].iStart, 23);
    QCOMPARE(cards[1].iSize, int(data.size()) - 23);
    // The name part is split at every semicolon, so the doubled one keeps an empty parameter; the
    // indented next line joins the value with its CR LF.
    const TVRecords r = ReadVRecords("ADR;WORK;;X:;a;;;b\r\n  cont\r\n");
    QCOMPARE(r.size(), size_t{1});
    QCOMPARE(r[0].Name, (Strings{"ADR", "WORK", "", "X"}));
    // ";a;;;b": the three breaks become two, so one empty component stays between a and b.
    QCOMPARE(r[0].Value, (Strings{"", "a", "", "b\r\n  cont"}));
  }

  // Hostile sizes: a card count and a record count beyond the caps are cut, nothing grows without bound.
  void caps() {
    // Each BEGIN:VCARD starts a card even with nothing between them, so the split is cut at
    // kMaxCards rather than growing to kMaxCards + 10.
    std::string many;
    for (size_t i = 0; i < contact::kMaxCards + 10; ++i) many += "BEGIN:VCARD";
    QCOMPARE(SplitVCards(many).size(), contact::kMaxCards);
    std::string card = "BEGIN:VCARD\n";
    // Each TEL line is one record; the count stops at kMaxRecords.
    for (size_t i = 0; i < contact::kMaxRecords + 10; ++i) card += "TEL:1\n";
    QCOMPARE(ReadVRecords(card).size(), contact::kMaxRecords);
    std::string out;
    // 40 characters decode to 30 bytes; a cap of 29 fails and leaves the output empty, while a cap
    // of 30 succeeds, so the cap is inclusive.
    QVERIFY(!DecodeBase64Lenient(std::string(40, 'A'), 29, out));
    QVERIFY(out.empty());
    QVERIFY(DecodeBase64Lenient(std::string(40, 'A'), 30, out));
    QCOMPARE(out.size(), size_t{30});
  }

  // Overlong forms, surrogates, code points above U+10FFFF, cut sequences and lone Latin-1 bytes
  // must all be reported invalid.
  void utf8Validity_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ascii") << std::string("abc") << true;
    QTest::newRow("two, three, four bytes") << std::string("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") << true;
    QTest::newRow("overlong") << std::string("\xC0\xAF") << false;
    QTest::newRow("surrogate") << std::string("\xED\xA0\x80") << false;
    QTest::newRow("above U+10FFFF") << std::string("\xF4\x90\x80\x80") << false;
    QTest::newRow("cut short") << std::string("\xE2\x82") << false;
    QTest::newRow("latin-1 byte") << std::string("M\xFCller") << false;
  }
  void utf8Validity() {
    QFETCH(std::string, text);
    QFETCH(bool, valid);
    QCOMPARE(IsValidUtf8(text), valid);
  }

  // Windows Contact XML: name parts, "Business" addresses to work, the first other to home, lists, photo.
  void contactXml() {
    // " Ann " is trimmed before being joined with the family name; H1 is the first address not
    // labelled "Business", so it becomes home, and H2's lower-case label matches neither rule.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<c:contact xmlns:c=\"http://schemas.microsoft.com/Contact\">\n"
        " <c:NameCollection><c:Name><c:GivenName> Ann </c:GivenName><c:FamilyName>Lee</c:FamilyName>"
        "<c:NickName>Annie</c:NickName></c:Name></c:NameCollection>\n"
        " <c:PositionCollection><c:Position><c:Company>Co</c:Company><c:JobTitle>Boss</c:JobTitle></c:Position>"
        "</c:PositionCollection>\n"
        " <c:EmailAddressCollection><c:EmailAddress><c:Address>a@x</c:Address></c:EmailAddress>"
        "<c:EmailAddress><c:Address>b@x</c:Address></c:EmailAddress></c:EmailAddressCollection>\n"
        " <c:PhoneNumberCollection><c:PhoneNumber><c:Number>123</c:Number></c:PhoneNumber></c:PhoneNumberCollection>\n"
        " <c:PhysicalAddressCollection>\n"
        "  <c:PhysicalAddress><c:Street>W1</c:Street><c:LabelCollection><c:Label>Business</c:Label></c:LabelCollection>"
        "</c:PhysicalAddress>\n"
        "  <c:PhysicalAddress><c:Street>H1</c:Street><c:Locality>HT</c:Locality><c:LabelCollection><c:Label>Personal"
        "</c:Label></c:LabelCollection></c:PhysicalAddress>\n"
        "  <c:PhysicalAddress><c:Street>W2</c:Street><c:LabelCollection><c:Label>Business</c:Label></c:LabelCollection>"
        "</c:PhysicalAddress>\n"
        "  <c:PhysicalAddress><c:Street>H2</c:Street><c:LabelCollection><c:Label>business</c:Label></c:LabelCollection>"
        "</c:PhysicalAddress>\n"
        " </c:PhysicalAddressCollection>\n"
        " <c:UrlCollection><c:Url><c:Value>https://x</c:Value></c:Url></c:UrlCollection>\n"
        " <c:Notes>Note text</c:Notes>\n"
        " <c:PhotoCollection><c:Photo><c:Value>QUJD</c:Value><c:Url>/etc/passwd</c:Url></c:Photo></c:PhotoCollection>\n"
        "</c:contact>\n";
    // The XML route is chosen by the file type passed in, not by the content.
    const TContactInfos c = Read(xml, TFileType::ftContact);
    QCOMPARE(c.size(), size_t{1});
    QCOMPARE(c[0].sFormattedName, std::string("Ann Lee"));
    QCOMPARE(c[0].sNickName, std::string("Annie"));
    QCOMPARE(c[0].sCompany, std::string("Co"));
    QCOMPARE(c[0].sJobTitle, std::string("Boss"));
    QCOMPARE(c[0].sEmails, (Strings{"a@x", "b@x"}));
    QCOMPARE(c[0].sPhones, (Strings{"123"}));
    QCOMPARE(c[0].sWorkAddress, (Strings{"W1", "W2"}));
    QCOMPARE(c[0].sHomeAddress, (Strings{"H1", "HT"}));
    QCOMPARE(c[0].sUrls, (Strings{"https://x"}));
    QCOMPARE(c[0].sNotes, std::string("Note text"));
    // The photo's Value is base64-decoded into bytes, while its Url is kept only as text.
    QCOMPARE(c[0].sPictureValue, std::string("ABC"));
    QCOMPARE(c[0].sPictureUrl, std::string("/etc/passwd"));
  }

  void contactXmlEdges_data() {
    QTest::addColumn<std::string>("xml");
    QTest::addColumn<bool>("read");
    QTest::addColumn<std::string>("name");
    // FormattedName takes precedence over any given or family name.
    QTest::newRow("formatted name wins")
        << std::string("<contact><NameCollection><Name><FormattedName>Dr Who</FormattedName><GivenName>J"
                       "</GivenName></Name></NameCollection></contact>")
        << true << std::string("Dr Who");
    // Well-formed XML with none of the known elements still yields one contact, with an empty
    // name.
    QTest::newRow("none of the elements: one empty contact") << std::string("<a><b/></a>") << true << std::string();
    // Each failing row must return false and add no contact.
    QTest::newRow("not XML") << std::string("BEGIN:VCARD\nFN:x\n") << false << std::string();
    QTest::newRow("unclosed") << std::string("<a><b>") << false << std::string();
    // Any DTD is refused, even one holding only an internal entity.
    QTest::newRow("a DTD is refused")
        << std::string("<!DOCTYPE a [<!ENTITY e \"x\">]><a><NameCollection><Name><FormattedName>&e;</FormattedName>"
                       "</Name></NameCollection></a>")
        << false << std::string();
    QTest::newRow("an external entity is refused")
        << std::string("<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a>&ext;</a>") << false << std::string();
    // Builds 100 nested elements, deeper than the reader accepts.
    std::string deep;
    for (int i = 0; i < 100; ++i) deep = "<d>" + deep + "</d>";
    QTest::newRow("nesting too deep") << deep << false << std::string();
  }
  void contactXmlEdges() {
    QFETCH(std::string, xml);
    QFETCH(bool, read);
    QFETCH(std::string, name);
    TContactInfos c;
    // Unlike Read, this checks ReadContacts's return value as well as the contacts it adds.
    QCOMPARE(ReadContacts(TFileType::ftContact, xml, c), read);
    QCOMPARE(c.size(), size_t(read ? 1 : 0));
    if (read) QCOMPARE(c[0].sFormattedName, name);
  }

  // Extensions match regardless of case and are taken only from the last path component, so a
  // folder named d.vcf does not count; anything else is treated as a contact file.
  void fileType() {
    QCOMPARE(GetFileType("a.VCF"), TFileType::ftVCard);
    QCOMPARE(GetFileType("dir/b.vcard"), TFileType::ftVCard);
    QCOMPARE(GetFileType("c.contact"), TFileType::ftContact);
    QCOMPARE(GetFileType("d.vcf/e"), TFileType::ftContact);
  }

  // The details in the order and styles the text box shows them; the empty line before every section but
  // when nothing stands above it.
  void detailLines() {
    // The empty second phone is skipped; the blank entry after "1" is the separator before Notes,
    // and E-mail comes before Phone although phones were set first.
    TContactInfo info;
    info.sPhones = {"1", ""};
    info.sEmails = {"a@x"};
    info.sNotes = "n";
    const std::vector<TContactLine> lines = ContactDetailLines(info);
    Strings texts;
    std::vector<int> styles;
    for (const TContactLine& l : lines) texts.push_back(l.Text), styles.push_back(l.Style);
    QCOMPARE(texts, (Strings{"E-mail", "a@x", "", "Phone", "1", "", "Notes", "n"}));
    // Headings carry style 1, e-mail entries style 2, and every other entry and blank line style
    // 0.
    QCOMPARE(styles, (std::vector<int>{1, 2, 0, 1, 0, 0, 1, 0}));
    // A company goes first, and the blank line at index 1 separates it from the section below.
    info.sCompany = "Co";
    QCOMPARE(ContactDetailLines(info).front().Text, std::string("Co"));
    QCOMPARE(ContactDetailLines(info)[1].Text, std::string());
  }
};

// QTEST_MAIN provides main(); the .moc include is needed because a Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(ContactReaderTest)
#include "contact_reader_test.moc"
