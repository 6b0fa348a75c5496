#pragma once
// Small helpers the wizard pages share to turn language entries into widget texts.
#include <QString>
#include <string>
#include <vector>

#include "foundation/language.h"

namespace mastertext {
inline QString Q(const std::string& s) { return QString::fromStdString(s); }
// A language entry with its place holders filled in order.
inline QString Fmt(const std::string& format, const std::vector<std::string>& args) {
  return QString::fromStdString(FormatLanguageText(format, args));
}
}  // namespace mastertext
