#pragma once
// The contact viewer's readers, without a window: vCard files ("vcard", "vcf"; several contacts) and
// Windows Contact XML documents (one contact). Both work on bytes found on disk, so every count is capped
// and nothing here throws or opens a file: a picture address is kept as text and never followed.
//
// vCard text is read as bytes and decoded to UTF-8 value by value, after quoted-printable decoding: in
// UTF-8 when the property's CHARSET parameter says UTF-8, or when it names none and both the card and the
// value are valid UTF-8 (vCard 4.0 requires it, phones and address books write it); otherwise in the
// program's ANSI code page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One contact. Texts are UTF-8; an address is a list of lines; sPictureValue holds the picture's bytes.
struct TContactInfo {
  std::string sFormattedName;
  std::string sNickName;
  std::string sCompany;
  std::string sJobTitle;
  std::vector<std::string> sEmails;
  std::vector<std::string> sPhones;
  std::vector<std::string> sWorkAddress;
  std::vector<std::string> sHomeAddress;
  std::vector<std::string> sUrls;
  std::string sNotes;
  std::string sPictureUrl;
  std::string sPictureValue;
};
using TContactInfos = std::vector<TContactInfo>;

enum class TFileType : uint8_t { ftContact, ftVCard };

// One card of a vCard file: its byte offset and length.
struct TVCard {
  int32_t iStart = 0;
  int32_t iSize = 0;
};
using TVCards = std::vector<TVCard>;

// One property of a card: its name followed by its parameters, and its value components, as bytes.
struct TVRecord {
  std::vector<std::string> Name;
  std::vector<std::string> Value;
};
using TVRecords = std::vector<TVRecord>;

namespace contact {
// Cards split off one file, and records read from one card; what lies beyond is not read.
constexpr size_t kMaxCards = 100000;
constexpr size_t kMaxRecords = 10000;
// The most bytes one base64 picture decodes to; a larger one is no picture.
constexpr size_t kMaxPictureBytes = 16 * 1024 * 1024;
// Elements of a Windows Contact document and their nesting.
constexpr size_t kMaxXmlElements = 200000;
constexpr int kMaxXmlDepth = 64;
}  // namespace contact

// ftVCard for the extensions "vcard" and "vcf" (any letter case), ftContact for every other name.
TFileType GetFileType(const std::string& fileName);

// Every "BEGIN:VCARD" starts a card that runs to the next one or the end; text before the first belongs
// to none. Without one, the whole file is one card. Empty for data of 2 GiB or more.
TVCards SplitVCards(std::string_view data);
// The properties of one card, with continuation lines joined to the property they continue.
TVRecords ReadVRecords(std::string_view card);
// RFC 2045 quoted-printable: "=XX" gives the byte, "=" at a line's end joins the lines, anything else stays.
std::string DecodeQuotedPrintable(std::string_view text);
// Base64 with every character outside the alphabet skipped; false (and empty) when the result would be
// larger than maxBytes.
bool DecodeBase64Lenient(std::string_view text, size_t maxBytes, std::string& out);
// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// A contact from the records of one card (`cardIsUtf8`: the card's bytes are valid UTF-8). The caller
// takes it when its name, trimmed, is not empty.
TContactInfo FillContactInfo(const TVRecords& records, bool cardIsUtf8);
// The contacts of a vCard file in file order; true when at least one was read.
bool ReadVCards(std::string_view data, TContactInfos& contacts);
// The one contact of a Windows Contact XML document; false when it does not parse as XML (a document
// with a DTD is refused: nothing is loaded from outside and no entity is declared).
bool ReadContactXml(std::string_view data, TContactInfos& contacts);
// By type; `contacts` is emptied first.
bool ReadContacts(TFileType type, std::string_view data, TContactInfos& contacts);

// The details a contact shows under its name, in order: each line with its style (0 plain, 1 heading,
// 2 link), the language texts of the headings filled in; the empty lines between sections are "".
struct TContactLine {
  std::string Text;
  int Style = 0;
  // What the line lists: "", "phone", "email", "url", "work", "home" or "note".
  const char* Kind = "";
};
std::vector<TContactLine> ContactDetailLines(const TContactInfo& info);
