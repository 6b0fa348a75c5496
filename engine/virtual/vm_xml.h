#pragma once
// The XML of machine files (VirtualBox .vbox, Parallels DiskDescriptor.xml) as a small element tree. These files
// are outside input: a document that declares a DTD (and with it any entity) is refused before anything in it is
// expanded or loaded, nothing is ever fetched over the network, and a file above kMaxBytes, nesting deeper than
// kMaxDepth or more than kMaxElements elements is refused. Names are compared exactly, case included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/format.h"

namespace vmxml {

constexpr int64_t kMaxBytes = 16 << 20;
constexpr int kMaxDepth = 128;
constexpr size_t kMaxElements = 200000;

struct Element {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attributes;
  std::string Text;  // the element's own character data, in order (not that of its children)
  std::vector<Element> Children;

  bool HasAttribute(const std::string& name) const;
  // The attribute's value; empty when absent.
  std::string Attribute(const std::string& name) const;
  // The first child element of that name; null when none.
  const Element* Child(const std::string& name) const;
};

// Parses a whole document into `root` (its document element). False for malformed XML, a DTD, or a document
// past the limits above.
bool Parse(const uint8_t* data, size_t size, Element& root);
bool Parse(const std::string& text, Element& root);

// An XML Schema date-time ("2024-05-01T10:20:30Z", "...+02:00", "...T10:20:30.5") as local time; without a zone
// the time is taken as local already. False when it is no valid date-time.
bool XmlDateTimeToLocal(const std::string& text, TDateTime& value);

// "yyyy-MM-dd hh:mm:ss" (or without seconds), as written: Parallels writes local time. False otherwise.
bool PlainDateTime(const std::string& text, TDateTime& value);

}  // namespace vmxml
