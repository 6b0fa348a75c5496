// Language and settings files are INI text that a user may edit or download: parse any bytes, load every
// section table from them, and write the document back, without crashing or growing without bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/inifile.h"
#include "foundation/language.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIniFile file;
  file.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto* sections : {&CommonLanguageSections(), &InterfaceLanguageSections()})
    for (const TLanguageSection& s : *sections) ReadLanguageSection(file, s.Entries, s.Count - 1, s.Name);
  file.Write("Main", "Language", std::string(reinterpret_cast<const char*>(data), size < 64 ? size : 64));
  std::string text = file.Text();
  TIniFile again;
  again.Parse(text);
  return 0;
}
