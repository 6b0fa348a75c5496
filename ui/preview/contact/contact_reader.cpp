/*
 * Reads contacts from vCard text or Windows Contact XML into TContactInfo values, and turns one
 * contact into the lines a preview shows. For vCards, SplitVCards cuts the data into cards,
 * ReadVRecords splits each card into named records with value lists, and FillContactInfo decodes
 * quoted-printable values with each record's charset into the contact fields. For XML, ParseXml
 * builds a small element tree under depth and count limits, and ReadContactXml picks fields by
 * local name. ReadContacts chooses the path by file type and turns any exception into an empty
 * result.
 */
#include "ui/preview/contact/contact_reader.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "foundation/language.h"
#include "ui/preview/core/text_decode.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Every byte up to the space counts as blank, control characters included. The unsigned cast keeps
// bytes of 0x80 and above, such as UTF-8 sequences, from counting as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Without leading and trailing characters up to the blank (control characters included).
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Only ASCII letters change, so multi-byte UTF-8 text passes through untouched.
std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && Upper(a) == Upper(b); }

// Matches are found left to right and the inserted text is not searched again, so ReplaceAll of
// "\r\n\r\n" by "\r\n" in three CR LF pairs leaves two.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string r;
  r.reserve(s.size());
  size_t pos = 0;
  while (true) {
    const size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    r.append(s.substr(pos, hit - pos)).append(to);
    pos = hit + from.size();
  }
  r.append(s.substr(pos));
  return r;
}

// Lines as a string list reads them: CR LF, LF and CR end a line; the text after the last break is a line
// only when it is not empty.
std::vector<std::string> SplitLines(std::string_view s) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r' && s[i] != '\n') continue;
    lines.emplace_back(s.substr(start, i - start));
    // A CR followed by LF is one break, so "a\r\nb" gives two lines, not three. Empty lines in the
    // middle are kept: "a\n\nb" gives "a", "" and "b".
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < s.size()) lines.emplace_back(s.substr(start));
  return lines;
}

// ";" and the escape "\n" become line breaks, then two breaks in a row become one (one pass from the left,
// so three become two), and the text is split at the breaks.
std::vector<std::string> SplitValue(std::string_view value) {
  std::string s = ReplaceAll(value, ";", kCrLf);
  s = ReplaceAll(s, "\\n", kCrLf);
  s = ReplaceAll(s, "\r\n\r\n", kCrLf);
  // For example, "Doe;John;;;" becomes "Doe\r\nJohn\r\n\r\n" after the collapse and splits into
  // "Doe", "John" and "".
  return SplitLines(s);
}

// Returns -1 for any character that is not a hex digit, which makes the quoted-printable decoder
// leave "=" as it is.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Bytes without a UTF-8 charset are decoded with the system's ANSI code page.
std::string AnsiToUtf8(std::string_view bytes) {
  return previewtext::ToUtf8(previewtext::DecodeCodePage(
      previewtext::AnsiCodePageNumber(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// How one record's values turn into text.
enum class TCharset { Guess, Utf8, Ansi };

// Parameters follow Name[0]. The first CHARSET= parameter, in any case, decides: UTF-8 or UTF8
// gives Utf8 and any other name gives Ansi. Without one, the text is guessed.
TCharset RecordCharset(const TVRecord& r) {
  for (size_t i = 1; i < r.Name.size(); ++i) {
    const std::string p = Upper(r.Name[i]);
    if (p.rfind("CHARSET=", 0) != 0) continue;
    const std::string cs = Trim(std::string_view(p).substr(8));
    return cs == "UTF-8" || cs == "UTF8" ? TCharset::Utf8 : TCharset::Ansi;
  }
  return TCharset::Guess;
}

std::string ToText(std::string_view bytes, TCharset charset, bool cardIsUtf8) {
  // A guess takes UTF-8 only when the whole card and this value are both valid UTF-8.
  if (charset == TCharset::Utf8 || (charset == TCharset::Guess && cardIsUtf8 && IsValidUtf8(bytes)))
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
  return AnsiToUtf8(bytes);
}

// Skips empty values and those starting with "<". It joins the rest with spaces, then decodes
// quoted-printable once on the joined text, so an "=XX" escape cannot be split between values. For
// example, N values "Doe", "John" and "" give "Doe John".
std::string JoinValues(const TVRecord& r, bool cardIsUtf8) {
  std::string joined;
  for (const std::string& v : r.Value) {
    if (v.empty() || v[0] == '<') continue;
    if (!joined.empty()) joined += ' ';
    joined += v;
  }
  return Trim(ToText(DecodeQuotedPrintable(joined), RecordCharset(r), cardIsUtf8));
}

// Each non-empty value becomes its own list entry. It is trimmed before decoding, so blanks around
// the escapes go, and trimmed again after the charset conversion.
void AddValues(const TVRecord& r, bool cardIsUtf8, std::vector<std::string>& list) {
  const TCharset charset = RecordCharset(r);
  for (const std::string& v : r.Value)
    if (!v.empty()) list.push_back(Trim(ToText(Trim(DecodeQuotedPrintable(v)), charset, cardIsUtf8)));
}

// ---- Windows Contact XML ---------------------------------------------------------------------------------

// A parsed element: its local name, the text directly inside it, and its child elements.
struct TXmlElement {
  std::string LocalName;
  std::string Text;
  bool HasText = false;
  std::vector<std::unique_ptr<TXmlElement>> Children;
};

std::string_view LocalPart(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first child with that local name ("c:Url" and "Url" both find <c:Url>); null when none.
const TXmlElement* Child(const TXmlElement* e, std::string_view name) {
  if (!e) return nullptr;
  const std::string_view local = LocalPart(name);
  for (const auto& c : e->Children)
    if (c->LocalName == local) return c.get();
  return nullptr;
}

// An element's text: its own text and that of every element inside it, in document order.
void AppendText(const TXmlElement& e, std::string& out) {
  out += e.Text;
  for (const auto& c : e.Children) AppendText(*c, out);
}

std::string TextOf(const TXmlElement* e) {
  std::string s;
  if (e) AppendText(*e, s);
  return s;
}

// Namespace processing is off, so names are taken as written and LocalPart strips the prefix. A
// DTD or an entity reference returns null, as do more than kMaxXmlElements elements, nesting at
// kMaxXmlDepth, a second root element and any parse error.
std::unique_ptr<TXmlElement> ParseXml(std::string_view data) {
  QXmlStreamReader reader(QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size())));
  reader.setNamespaceProcessing(false);
  std::unique_ptr<TXmlElement> root;
  std::vector<TXmlElement*> stack;
  size_t count = 0;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    switch (token) {
      case QXmlStreamReader::DTD:
      case QXmlStreamReader::EntityReference:
        return nullptr;
      case QXmlStreamReader::StartElement: {
        if (++count > contact::kMaxXmlElements || static_cast<int>(stack.size()) >= contact::kMaxXmlDepth)
          return nullptr;
        auto e = std::make_unique<TXmlElement>();
        e->LocalName = std::string(LocalPart(reader.qualifiedName().toString().toStdString()));
        TXmlElement* raw = e.get();
        if (stack.empty()) {
          if (root) return nullptr;
          root = std::move(e);
        } else {
          stack.back()->Children.push_back(std::move(e));
        }
        stack.push_back(raw);
        break;
      }
      case QXmlStreamReader::EndElement:
        if (!stack.empty()) stack.pop_back();
        break;
      case QXmlStreamReader::Characters:
        // Blank runs between elements are layout, not text, as the system's XML parser drops them.
        if (!stack.empty() && !reader.isWhitespace()) {
          stack.back()->Text += reader.text().toString().toStdString();
          stack.back()->HasText = true;
        }
        break;
      default:
        break;
    }
  }
  if (reader.hasError() || !root) return nullptr;
  return root;
}

// An element that holds only text.
bool IsTextElement(const TXmlElement& e) { return e.HasText && e.Children.empty(); }

}  // namespace

// Only a dot after the last slash or backslash starts an extension: "dir.v/card" has none. VCARD
// and VCF, in any case, mean vCard; every other name, including one without an extension, is read
// as Contact XML.
TFileType GetFileType(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  const size_t slash = fileName.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return TFileType::ftContact;
  const std::string ext = Upper(std::string_view(fileName).substr(dot + 1));
  return ext == "VCARD" || ext == "VCF" ? TFileType::ftVCard : TFileType::ftContact;
}

// Offsets are int32, so data of INT32_MAX bytes or more gives no cards. Without "BEGIN:VCARD", the
// whole data is one card. Otherwise text before the first BEGIN is dropped, and each card runs
// from its BEGIN to the next one.
TVCards SplitVCards(std::string_view data) {
  TVCards cards;
  if (data.size() >= static_cast<size_t>(INT32_MAX)) return cards;
  constexpr std::string_view kBegin = "BEGIN:VCARD";
  size_t pos = data.find(kBegin);
  if (pos == std::string_view::npos) {
    cards.push_back({0, static_cast<int32_t>(data.size())});
    return cards;
  }
  while (pos != std::string_view::npos) {
    size_t next = data.find(kBegin, pos + kBegin.size());
    // The last card a file may hold runs to the end.
    if (cards.size() + 1 >= contact::kMaxCards) next = std::string_view::npos;
    const size_t end = next == std::string_view::npos ? data.size() : next;
    cards.push_back({static_cast<int32_t>(pos), static_cast<int32_t>(end - pos)});
    pos = next;
  }
  return cards;
}

// A line starts a new record when it has a colon and no blank or tab before it; its name part
// splits at ";" into the property and its parameters. For example, "TEL;WORK:555" gives Name
// "TEL", "WORK" and Value "555". Any other line, such as a folded line starting with a blank, is
// appended to the last value after a CR LF.
TVRecords ReadVRecords(std::string_view card) {
  TVRecords records;
  for (const std::string& line : SplitLines(card)) {
    // END:VCARD only ends the card after a record has been read; an END before any record is
    // skipped.
    if (!records.empty() && Trim(line) == "END:VCARD") break;
    const size_t colon = line.find(':');
    const size_t blank = line.find_first_of(" \t");
    if (colon != std::string::npos && (blank == std::string::npos || blank > colon)) {
      std::vector<std::string> name = SplitLines(ReplaceAll(std::string_view(line).substr(0, colon), ";", kCrLf));
      // A line starting with ":" has an empty name and is dropped.
      if (name.empty()) continue;
      if (records.size() >= contact::kMaxRecords) break;
      records.push_back({std::move(name), SplitValue(std::string_view(line).substr(colon + 1))});
      continue;
    }
    if (records.empty()) continue;
    std::vector<std::string>& value = records.back().Value;
    // A record whose value split into nothing gets one empty value, so the continuation has
    // somewhere to go.
    if (value.empty()) value.emplace_back();
    std::string text = line;
    if (text.find("\\n") != std::string::npos) {
      text = ReplaceAll(text, "\\n", kCrLf);
      text = Trim(ReplaceAll(text, "\r\n\r\n", kCrLf));
    }
    value.back().append(kCrLf).append(text);
  }
  // Names and values are trimmed only after all lines are joined, so CR LF pairs inside a value
  // survive.
  for (TVRecord& r : records) {
    for (std::string& n : r.Name) n = Trim(n);
    for (std::string& v : r.Value) v = Trim(v);
  }
  return records;
}

// "=41" becomes "A". An "=" followed only by blanks up to a line end or the text end is a soft
// break and is removed along with that line end. Any other "=" is kept.
std::string DecodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '=') {
      out += c;
      continue;
    }
    if (i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
      continue;
    }
    // A soft line break: "=", maybe blanks, then the line's end (or the text's end).
    size_t j = i + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j == text.size()) {
      // The loop's ++i then ends the scan, dropping the trailing "=" and blanks.
      i = j - 1;
      continue;
    }
    if (text[j] == '\r' || text[j] == '\n') {
      if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
      i = j;
      continue;
    }
    out += c;
  }
  return out;
}

// Characters outside the Base64 alphabet, including "=", blanks and line breaks, are skipped.
// Every 6 bits are added, and a byte is emitted once 8 are held; leftover bits at the end are
// dropped. For example, "TWE=" gives "Ma". Going past maxBytes clears the output and returns
// false.
bool DecodeBase64Lenient(std::string_view text, size_t maxBytes, std::string& out) {
  out.clear();
  uint32_t acc = 0;
  int bits = 0;
  for (const char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '+') v = 62;
    else if (ch == '/') v = 63;
    else continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      if (out.size() >= maxBytes) {
        out.clear();
        return false;
      }
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return true;
}

// Rejects truncated sequences, lead bytes C0, C1 and F5 and above, overlong three- and four-byte
// forms, surrogates and code points above 0x10FFFF.
bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

// Record names are compared upper-cased. A later FN, NICKNAME, ORG, TITLE or NOTE overwrites an
// earlier one, while EMAIL, TEL, URL and ADR values accumulate. N is used only when FN is empty.
TContactInfo FillContactInfo(const TVRecords& records, bool cardIsUtf8) {
  TContactInfo info;
  std::string fallbackName;
  for (const TVRecord& r : records) {
    if (r.Name.empty()) continue;
    const std::string name = Upper(r.Name[0]);
    if (name == "FN") info.sFormattedName = JoinValues(r, cardIsUtf8);
    else if (name == "N") fallbackName = JoinValues(r, cardIsUtf8);
    else if (name == "NICKNAME") info.sNickName = JoinValues(r, cardIsUtf8);
    else if (name == "ORG") info.sCompany = JoinValues(r, cardIsUtf8);
    else if (name == "TITLE") info.sJobTitle = JoinValues(r, cardIsUtf8);
    else if (name == "EMAIL") AddValues(r, cardIsUtf8, info.sEmails);
    else if (name == "TEL") AddValues(r, cardIsUtf8, info.sPhones);
    else if (name == "URL") AddValues(r, cardIsUtf8, info.sUrls);
    else if (name == "NOTE") info.sNotes = JoinValues(r, cardIsUtf8);
    else if (name == "ADR") {
      // Only bare parameters count: "TYPE=WORK" is not "WORK".
      bool work = false, home = false;
      // An ADR that carries both parameters goes into both address lists.
      for (size_t i = 1; i < r.Name.size(); ++i) {
        work = work || EqualsNoCase(r.Name[i], "WORK");
        home = home || EqualsNoCase(r.Name[i], "HOME");
      }
      if (work) AddValues(r, cardIsUtf8, info.sWorkAddress);
      if (home) AddValues(r, cardIsUtf8, info.sHomeAddress);
    } else if (name == "PHOTO" && !r.Value.empty()) {
      const std::string& first = r.Value[0];
      // A first value of 512 bytes or more is taken as inline Base64 data and anything shorter as
      // an address. Each branch clears the other field, so the last PHOTO record decides. A decode
      // over the limit leaves the value empty.
      if (first.size() >= 512) {
        DecodeBase64Lenient(first, contact::kMaxPictureBytes, info.sPictureValue);
        info.sPictureUrl.clear();
      } else {
        info.sPictureUrl = first;
        info.sPictureValue.clear();
      }
    }
  }
  if (info.sFormattedName.empty()) info.sFormattedName = fallbackName;
  return info;
}

bool ReadVCards(std::string_view data, TContactInfos& contacts) {
  bool any = false;
  for (const TVCard& c : SplitVCards(data)) {
    const std::string_view card = data.substr(static_cast<size_t>(c.iStart), static_cast<size_t>(c.iSize));
    const TVRecords records = ReadVRecords(card);
    if (records.empty()) continue;
    // The UTF-8 guess is made per card, so one card in an ANSI code page does not change how the
    // others are read.
    TContactInfo info = FillContactInfo(records, IsValidUtf8(card));
    // A card without a formatted or N name is skipped, even if it has other fields.
    if (Trim(info.sFormattedName).empty()) continue;
    contacts.push_back(std::move(info));
    any = true;
  }
  return any;
}

bool ReadContactXml(std::string_view data, TContactInfos& contacts) {
  const std::unique_ptr<TXmlElement> doc = ParseXml(data);
  if (!doc) return false;
  const TXmlElement* root = doc.get();
  TContactInfo info;
  // Every lookup tolerates a missing element, so a document lacking any of these paths just leaves
  // the field empty.
  const TXmlElement* name = Child(Child(root, "c:NameCollection"), "c:Name");
  info.sFormattedName = Trim(TextOf(Child(name, "c:FormattedName")));
  if (info.sFormattedName.empty())
    info.sFormattedName =
        Trim(Trim(TextOf(Child(name, "c:GivenName"))) + " " + Trim(TextOf(Child(name, "c:FamilyName"))));
  info.sNickName = Trim(TextOf(Child(name, "c:NickName")));
  const TXmlElement* position = Child(Child(root, "c:PositionCollection"), "c:Position");
  info.sCompany = Trim(TextOf(Child(position, "c:Company")));
  info.sJobTitle = Trim(TextOf(Child(position, "c:JobTitle")));
  // Every child of the collection adds one entry, even when it lacks the field, which then gives
  // an empty string.
  auto each = [&](const char* collection, const char* field, std::vector<std::string>& list) {
    if (const TXmlElement* c = Child(root, collection))
      for (const auto& item : c->Children) list.push_back(Trim(TextOf(Child(item.get(), field))));
  };
  each("c:EmailAddressCollection", "c:Address", info.sEmails);
  each("c:PhoneNumberCollection", "c:Number", info.sPhones);
  each("c:UrlCollection", "c:Value", info.sUrls);
  if (const TXmlElement* addresses = Child(root, "c:PhysicalAddressCollection")) {
    for (const auto& address : addresses->Children) {
      const std::string label = TextOf(Child(Child(address.get(), "c:LabelCollection"), "c:Label"));
      // Only the exact label "Business" means a work address.
      const bool business = label == "Business";
      // Each business address adds its lines to the work list. A non-business address is used only
      // while the home list is still empty, so usually just the first one counts.
      if (!business && !info.sHomeAddress.empty()) continue;
      std::vector<std::string>& lines = business ? info.sWorkAddress : info.sHomeAddress;
      for (const auto& part : address->Children)
        if (IsTextElement(*part)) lines.push_back(Trim(part->Text));
    }
  }
  info.sNotes = Trim(TextOf(Child(root, "c:Notes")));
  const TXmlElement* photo = Child(Child(root, "c:PhotoCollection"), "c:Photo");
  // Url and Value have no prefix here; Child matches by local name, so any prefix is found.
  info.sPictureUrl = Trim(TextOf(Child(photo, "Url")));
  DecodeBase64Lenient(TextOf(Child(photo, "Value")), contact::kMaxPictureBytes, info.sPictureValue);
  contacts.push_back(std::move(info));
  return true;
}

bool ReadContacts(TFileType type, std::string_view data, TContactInfos& contacts) {
  contacts.clear();
  try {
    // The XML path returns true whenever the document parses, even when the contact has no name.
    return type == TFileType::ftVCard ? ReadVCards(data, contacts) : ReadContactXml(data, contacts);
  } catch (...) {
    contacts.clear();
    return false;
  }
}

std::vector<TContactLine> ContactDetailLines(const TContactInfo& info) {
  std::vector<TContactLine> lines;
  // A blank text is added only when allowEmpty is set and a line already exists, so a heading's
  // spacer never opens the list.
  auto add = [&](const std::string& text, int style, bool allowEmpty, const char* kind) {
    if (Trim(text).empty() && (lines.empty() || !allowEmpty)) return;
    lines.push_back({text, style, kind});
  };
  auto heading = [&](int key) {
    add("", 0, true, "");
    add(LanguageText("s_PreviewMain", key), 1, false, "");
  };
  // Nickname, company and job title come first, each skipped when blank.
  for (const std::string* s : {&info.sNickName, &info.sCompany, &info.sJobTitle}) add(*s, 0, false, "");
  const struct {
    const std::vector<std::string>* list;
    int key;
    int style;
    const char* kind;
  } sections[] = {{&info.sEmails, 56, 2, "email"},     {&info.sPhones, 57, 0, "phone"},
                  {&info.sWorkAddress, 58, 0, "work"}, {&info.sHomeAddress, 59, 0, "home"},
                  {&info.sUrls, 60, 2, "url"}};
  for (const auto& s : sections) {
    // Sections follow a fixed order. An empty list gets no heading, but a list holding only blank
    // entries still gets its heading.
    if (s.list->empty()) continue;
    heading(s.key);
    for (const std::string& entry : *s.list) add(entry, s.style, false, s.kind);
  }
  if (!Trim(info.sNotes).empty()) {
    heading(61);
    add(info.sNotes, 0, false, "note");
  }
  return lines;
}
