/*
 * Turns an in-memory XML document into a vmxml::Element tree, and parses the two date-time formats
 * that machine files use. Parse installs SAX callbacks that stop libxml2 at the first DTD or
 * entity declaration, silences libxml2's error output and reads the buffer with network access
 * off. It then rejects the result if the refusal flag was set, the document is not well-formed, or
 * any subset is present. Only after that does Copy walk the libxml2 tree recursively, counting
 * elements and depth against the header's limits. `root` receives only a complete copy.
 */
#include "engine/virtual/vm_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "foundation/text.h"

namespace vmxml {

namespace {

// libxml2 reports a DTD through these SAX callbacks before it declares or expands anything in it: parsing
// stops there, so an entity bomb or an external entity is never expanded or opened.
void RefuseSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  // The context's _private points at Parse's local `refused` flag; setting it lets Parse reject
  // the document even when xmlCtxtReadMemory still returns a tree after xmlStopParser.
  auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
  *static_cast<bool*>(parser->_private) = true;
  xmlStopParser(parser);
}

// An entity declaration gets the same refusal through its own SAX callback.
void RefuseEntity(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
  *static_cast<bool*>(parser->_private) = true;
  xmlStopParser(parser);
}

void SilentError(void*, const char*, ...) {}
void SilentStructuredError(void*, xmlErrorPtr) {}

std::string Str(const xmlChar* s) { return s == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(s)); }

// Depth-first copy of one element. Attribute values are joined from their text children, element
// children recurse with depth + 1, and text and CDATA are appended to Text in document order;
// comments and processing instructions are skipped. `count` is shared by the whole walk, so
// kMaxElements bounds the total rather than each level. Returns false at the first limit breach or
// entity reference, and Parse then discards the partial `out`.
bool Copy(const xmlNode* node, Element& out, int depth, size_t& count) {
  // The root is depth 0 and count 1, so up to 129 nested levels pass; count is only bumped once
  // the depth test has passed.
  if (depth > kMaxDepth || ++count > kMaxElements) return false;
  out.Name = Str(node->name);
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    std::string value;
    for (const xmlNode* t = a->children; t != nullptr; t = t->next)
      if (t->type == XML_TEXT_NODE) value += Str(t->content);
    out.Attributes.emplace_back(Str(a->name), std::move(value));
  }
  for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      out.Children.emplace_back();
      if (!Copy(c, out.Children.back(), depth + 1, count)) return false;
    } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      out.Text += Str(c->content);
    } else if (c->type == XML_ENTITY_REF_NODE) {
      return false;  // only the predefined entities exist without a DTD; anything else is refused
    }
  }
  return true;
}

// Deleters let unique_ptr free the document and the context on every return path, including the
// catch block.
struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct CtxtFree {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

// Reads exactly `n` ASCII digits starting at `at`. It returns false if that range runs past the
// string or holds a non-digit. E.g. Digits("2024-05", 0, 4, v) sets v to 2024.
bool Digits(const std::string& s, size_t at, size_t n, int& value) {
  if (at + n > s.size()) return false;
  value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

bool Element::HasAttribute(const std::string& name) const {
  for (const auto& a : Attributes)
    if (a.first == name) return true;
  return false;
}

std::string Element::Attribute(const std::string& name) const {
  for (const auto& a : Attributes)
    if (a.first == name) return a.second;
  return std::string();
}

const Element* Element::Child(const std::string& name) const {
  for (const Element& c : Children)
    if (c.Name == name) return &c;
  return nullptr;
}

bool Parse(const uint8_t* data, size_t size, Element& root) {
  // Cleared first so that every false return leaves `root` empty.
  root = Element{};
  try {
    if (data == nullptr || size == 0 || size > static_cast<size_t>(kMaxBytes)) return false;
    // A function-local static initialiser, so xmlInitParser runs once per process even with
    // concurrent callers.
    static const bool initialised = [] {
      xmlInitParser();
      return true;
    }();
    (void)initialised;
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
    // Without a SAX handler the refusal callbacks cannot be installed, so no parse is attempted.
    if (!ctxt || ctxt->sax == nullptr) return false;
    bool refused = false;
    ctxt->_private = &refused;
    ctxt->sax->internalSubset = RefuseSubset;
    ctxt->sax->externalSubset = RefuseSubset;
    ctxt->sax->entityDecl = RefuseEntity;
    ctxt->sax->error = SilentError;
    ctxt->sax->warning = SilentError;
    ctxt->sax->serror = SilentStructuredError;
    // No NOENT (entities stay unexpanded), no DTDLOAD/DTDATTR/DTDVALID, no XINCLUDE, no HUGE (keeps libxml2's
    // own depth and length limits), NONET.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    // `size` was capped at kMaxBytes (16 MiB) above, so the cast to int cannot overflow.
    std::unique_ptr<xmlDoc, DocFree> doc(xmlCtxtReadMemory(ctxt.get(), reinterpret_cast<const char*>(data),
                                                           static_cast<int>(size), nullptr, nullptr, options));
    // The intSubset/extSubset test rejects a document that still carries a DTD, even if no
    // callback fired.
    if (refused || !doc || !ctxt->wellFormed || doc->intSubset != nullptr || doc->extSubset != nullptr) return false;
    const xmlNode* top = xmlDocGetRootElement(doc.get());
    if (top == nullptr) return false;
    size_t count = 0;
    Element parsed;
    if (!Copy(top, parsed, 0, count)) return false;
    root = std::move(parsed);
    return true;
  } catch (...) {
    root = Element{};
    return false;
  }
}

bool Parse(const std::string& text, Element& root) {
  return Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), root);
}

// Checks the fixed 19-character "yyyy-MM-ddThh:mm:ss" prefix, then an optional fraction, then an
// optional "Z" or ±hh:mm, and nothing may follow. Fraction digits are weighted 100, 10 and 1, and
// any later digits 0. So ".5" gives 500 ms and ".123456" gives 123 ms.
bool XmlDateTimeToLocal(const std::string& text, TDateTime& value) {
  value = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (text.size() < 19 || !Digits(text, 0, 4, y) || text[4] != '-' || !Digits(text, 5, 2, mo) || text[7] != '-' ||
      !Digits(text, 8, 2, d) || text[10] != 'T' || !Digits(text, 11, 2, h) || text[13] != ':' ||
      !Digits(text, 14, 2, mi) || text[16] != ':' || !Digits(text, 17, 2, s))
    return false;
  size_t at = 19;
  int ms = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    int scale = 100;
    const size_t first = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      ms += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    // A dot with no digits after it, as in "...:30.Z", is refused.
    if (at == first) return false;
  }
  bool zoned = false;
  int offsetMinutes = 0;
  if (at < text.size() && text[at] == 'Z') {
    zoned = true;
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int oh = 0, om = 0;
    // Digits already requires at + 3 <= size; the extra at + 3 >= size test rejects a cut-off
    // offset such as "+02" before text[at + 3] is read. Hours above 14 and minutes above 59 are
    // refused.
    if (!Digits(text, at + 1, 2, oh) || at + 3 >= text.size() || text[at + 3] != ':' || !Digits(text, at + 4, 2, om) ||
        oh > 14 || om > 59)
      return false;
    offsetMinutes = (text[at] == '-' ? -1 : 1) * (oh * 60 + om);
    zoned = true;
    at += 6;
  }
  if (at != text.size()) return false;
  TDateTime t = 0;
  if (!TryEncodeDateTime(y, mo, d, h, mi, s, ms, t)) return false;
  if (!zoned) {
    value = t;
    return true;
  }
  // The offset is turned into days and subtracted to get UTC. "+02:00" is 120 minutes, 120 / 1440
  // ≈ 0.0833 day earlier; the result is then shifted to local time.
  value = UTCToLocalTime(t - offsetMinutes / 1440.0);
  return true;
}

// Accepts exactly 16 characters ("yyyy-MM-dd hh:mm") or 19 (with ":ss"). Seconds default to 0 and
// milliseconds are always 0. TryEncodeDateTime rejects impossible field values.
bool PlainDateTime(const std::string& text, TDateTime& value) {
  value = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if ((text.size() != 16 && text.size() != 19) || !Digits(text, 0, 4, y) || text[4] != '-' ||
      !Digits(text, 5, 2, mo) || text[7] != '-' || !Digits(text, 8, 2, d) || text[10] != ' ' ||
      !Digits(text, 11, 2, h) || text[13] != ':' || !Digits(text, 14, 2, mi))
    return false;
  if (text.size() == 19 && (text[16] != ':' || !Digits(text, 17, 2, s))) return false;
  return TryEncodeDateTime(y, mo, d, h, mi, s, 0, value);
}

}  // namespace vmxml
