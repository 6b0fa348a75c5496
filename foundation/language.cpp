/*
 * Loads the two language files into the global text tables in namespace lang and builds the
 * language menu. Each file is read through TIniFile, and for every section of a list
 * ReadLanguageSection fills keys 0 to Count-1; it repairs invalid UTF-8, trims, resolves one
 * "@Section[N]" reference and turns "<br>" into line breaks, so a successful load rewrites every
 * entry and missing keys become empty. The section lists are function-local statics that point
 * straight at the lang arrays, and LanguageText searches them by name. The startup language comes
 * from the POSIX locale variables through two tables: locale to identifier, then identifier to
 * name. TLanguageMenu::Build lists a folder's .lng files and selects or applies CurrentLanguage
 * through the click and apply callbacks, which LanguageItemClick and ApplyLanguageFiles implement
 * for the main window.
 */
#include "foundation/language.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "foundation/format.h"
#include "foundation/inifile.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/text.h"

namespace lang {
// Each X(name, count) of the header's section lists expands to the definition matching the
// header's extern declaration, so the lists and the tables cannot drift apart.
#define KESTROVA_DEFINE_LANGUAGE_TABLE(name, count) std::array<std::string, count> name;
KESTROVA_COMMON_LANGUAGE_SECTIONS(KESTROVA_DEFINE_LANGUAGE_TABLE)
KESTROVA_INTERFACE_LANGUAGE_SECTIONS(KESTROVA_DEFINE_LANGUAGE_TABLE)
#undef KESTROVA_DEFINE_LANGUAGE_TABLE
}  // namespace lang

// The macro defined here is reused by InterfaceLanguageSections and undefined there, so the two
// lists must stay in this order.
const std::vector<TLanguageSection>& CommonLanguageSections() {
#define KESTROVA_LIST_LANGUAGE_TABLE(name, count) {#name, lang::name.data(), count},
  // Built once, on the first call; each row points at the data of its lang array, so writing
  // through Entries changes the global table.
  static const std::vector<TLanguageSection> sections = {KESTROVA_COMMON_LANGUAGE_SECTIONS(KESTROVA_LIST_LANGUAGE_TABLE)};
  return sections;
}

const std::vector<TLanguageSection>& InterfaceLanguageSections() {
  static const std::vector<TLanguageSection> sections = {
      KESTROVA_INTERFACE_LANGUAGE_SECTIONS(KESTROVA_LIST_LANGUAGE_TABLE)};
  return sections;
#undef KESTROVA_LIST_LANGUAGE_TABLE
}

namespace {

// Replaces every byte sequence that is not valid UTF-8 by U+FFFD, so the tables always hold valid text.
std::string ValidUtf8(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    // The lead byte decides the sequence length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx
    // gives 3 and 11110xxx gives 4. Anything else, including a stray continuation byte 10xxxxxx,
    // gives 0 and is rejected.
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = length != 0 && i + length <= in.size();
    for (std::size_t k = 1; ok && k < length; ++k) ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
    if (ok && length > 1) {
      // 0x7F >> length keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
      // three, 0x07 for four.
      unsigned long cp = c & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
      static const unsigned long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      // Rejects overlong forms, values past U+10FFFF and surrogates. For example, C0 80 decodes to
      // 0, which is below 0x80, so it fails.
      ok = cp >= kMin[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (ok) {
      out.append(in, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so C0 80 becomes two U+FFFD: the lead byte fails, then 80 fails
      // as a lone continuation byte.
      ++i;
    }
  }
  return out;
}

// In valid UTF-8 this counts code points, because only continuation bytes match 10xxxxxx.
// ValidUtf8 runs first, so the count is exact.
std::size_t CountCharacters(const std::string& utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Rule 1: blanks and control characters (everything up to code 32) around the value go.
std::string TrimControls(const std::string& s) {
  std::size_t begin = 0, end = s.size();
  while (begin < end && static_cast<unsigned char>(s[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 32) --end;
  return s.substr(begin, end - begin);
}

// Rule 2: "@Section[N]" names key N of another section of the same file. Nullopt when the value is no
// reference (it is then kept as it is); the target's text, or empty for a missing target, otherwise.
std::optional<std::string> ResolveReference(const TIniFile& file, const std::string& value) {
  // The length test runs first, so front() and back() are never reached on an empty value. "@A[0]"
  // is the shortest reference, at five characters.
  if (CountCharacters(value) < 5 || value.front() != '@' || value.back() != ']') return std::nullopt;
  std::size_t open = value.find('[');
  // At least one character between "[" and the final "]".
  if (open == std::string::npos || open + 2 >= value.size()) return std::nullopt;
  // The text between the first "[" and the final "]" must be an integer as a whole. "@Menu[+3]"
  // reads key "3", because to_string rebuilds the key from the parsed number.
  std::optional<int> key = ini::ParseInt(std::string_view(value).substr(open + 1, value.size() - open - 2));
  if (!key) return std::nullopt;
  std::string section = value.substr(1, open - 1);
  // The target is repaired but not resolved again, so a reference to a reference gives the second
  // reference's text literally.
  return ValidUtf8(file.Read(section, std::to_string(*key)).value_or(std::string()));
}

// Rule 3: every "<br>", in any case, becomes a line feed followed by a carriage return.
std::string ReplaceBreaks(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // OR-ing 0x20 folds ASCII upper case to lower, so "<BR>" and "<bR>" match too. The angle
    // brackets must match exactly.
    if (i + 4 <= s.size() && s[i] == '<' && (s[i + 1] | 0x20) == 'b' && (s[i + 2] | 0x20) == 'r' && s[i + 3] == '>') {
      out += "\n\r";
      i += 4;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string WithSlash(const std::string& folder) {
  // An empty folder stays empty, so the joined path is relative to the working directory.
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

bool LoadLanguagePath(const std::string& path, const std::vector<TLanguageSection>& sections) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  TIniFile file;
  if (!file.LoadFromFile(path)) return false;
  // Count - 1 is the last key index, so all Count entries are overwritten, even by empty text when
  // a key is missing.
  for (const TLanguageSection& s : sections) ReadLanguageSection(file, s.Entries, s.Count - 1, s.Name);
  return true;
}

}  // namespace

std::string LanguageText(const std::string& section, int index) {
  // The common sections are searched before the interface sections, and the first table with that
  // name answers.
  for (const auto* sections : {&CommonLanguageSections(), &InterfaceLanguageSections()})
    for (const TLanguageSection& s : *sections)
      if (section == s.Name) return index >= 0 && index < s.Count ? s.Entries[index] : std::string();
  return {};
}

std::string FormatLanguageText(const std::string& format, const std::vector<std::string>& args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A "%" as the last character has nothing after it and is copied as it is.
    if (format[i] == '%' && i + 1 < format.size()) {
      char c = format[i + 1];
      if (c == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (c == 's' || c == 'd') {
        if (next < args.size()) out += args[next];
        // next advances even when the arguments have run out, so "%s-%s" with one argument "a"
        // gives "a-".
        ++next;
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

void ReadLanguageSection(const TIniFile& file, std::string* table, int lastIndex, const std::string& section) {
  for (int n = 0; n <= lastIndex; ++n) {
    // Trimming follows the UTF-8 repair and precedes the reference test, so " @Menu[2] " with
    // blanks around it is still recognized as a reference.
    std::string value = TrimControls(ValidUtf8(file.Read(section, std::to_string(n)).value_or(std::string())));
    if (std::optional<std::string> target = ResolveReference(file, value)) value = *target;
    table[n] = ReplaceBreaks(value);
  }
}

bool IsPlainLanguageName(const std::string& language) {
  // Refusing separators, "." and ".." keeps the joined path a file name directly inside the
  // language folder, or inside its Common subfolder.
  if (language.empty() || language == "." || language == "..") return false;
  return std::none_of(language.begin(), language.end(), [](char c) {
    return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32 || c == 127;
  });
}

bool LoadLanguageFileFrom(const std::string& languageFolder, const std::string& language) {
  if (!IsPlainLanguageName(language)) return false;
  if (!LoadLanguagePath(WithSlash(languageFolder) + "Common/" + language + ".lng", CommonLanguageSections()))
    return false;
  // The size units are handed over only after a successful load, so a failed load never replaces
  // the units of the language in use.
  SetSizeUnitWords({lang::e_General[0], lang::e_General[1], lang::e_General[2], lang::e_General[3],
                    lang::e_General[4]});
  return true;
}

bool LoadInterfaceLanguageFileFrom(const std::string& languageFolder, const std::string& language) {
  if (!IsPlainLanguageName(language)) return false;
  return LoadLanguagePath(WithSlash(languageFolder) + language + ".lng", InterfaceLanguageSections());
}

bool LoadLanguageFile(const std::string& language) { return LoadLanguageFileFrom(GetLanguagePath(), language); }

bool LoadInterfaceLanguageFile(const std::string& language) {
  return LoadInterfaceLanguageFileFrom(GetLanguagePath(), language);
}

namespace {

struct TLcidName {
  int Lcid;
  const char* Name;
};

// Identifier-to-name map searched linearly by LanguageNameFromLCID. Any identifier not listed
// falls back to "English".
constexpr TLcidName kLcidNames[] = {
    {1025, "Arabic"},     {1026, "Bulgarian"},    {1027, "Catalan"},      {1028, "TradChinese"},
    {1029, "Czech"},      {1030, "Danish"},       {1031, "Deutsch"},      {1032, "Greek"},
    {1033, "English"},    {1034, "Spanish"},      {1035, "Finnish"},      {1036, "French"},
    {1037, "Hebrew"},     {1038, "Hungarian"},    {1039, "Icelandic"},    {1040, "Italian"},
    {1041, "Japanese"},   {1042, "Korean"},       {1043, "Dutch"},        {1044, "Norwegian"},
    {1045, "Polish"},     {1046, "PortugueseBR"}, {1048, "Romanian"},     {1049, "Russian"},
    {1050, "Croatian"},   {1051, "Slovak"},       {1052, "Albanian"},     {1053, "Swedish"},
    {1054, "Thai"},       {1055, "Turkish"},      {1057, "Indonesian"},   {1058, "Ukrainian"},
    {1059, "Belarusian"}, {1060, "Slovenian"},    {1061, "Estonian"},     {1062, "Latvian"},
    {1063, "Lithuanian"}, {1065, "Farsi"},        {1071, "Macedonian"},   {1086, "Malaysian"},
    {1104, "Mongolian"},  {2052, "Chinese"},      {2070, "Portuguese"},   {2074, "SerbianLatin"},
    {3098, "Serbian"},    {4103, "Luxembourgish"}, {33280, "Breton"},
};

// The locale identifier of a POSIX locale's language (and, where it decides the name, territory or modifier).
struct TLocaleLcid {
  const char* Language;
  const char* Territory;  // nullptr: any
  const char* Modifier;   // nullptr: any
  int Lcid;
};

// The first matching row wins, so each row with a territory or modifier comes before the general
// row of its language. "zh_TW" gives 1028 and plain "zh" gives 2052; "pt_BR" gives 1046 and
// "pt_PT" gives 2070.
constexpr TLocaleLcid kLocaleLcids[] = {
    {"ar", nullptr, nullptr, 1025}, {"bg", nullptr, nullptr, 1026}, {"ca", nullptr, nullptr, 1027},
    {"zh", "TW", nullptr, 1028},    {"zh", "HK", nullptr, 1028},    {"zh", "MO", nullptr, 1028},
    {"zh", nullptr, nullptr, 2052}, {"cs", nullptr, nullptr, 1029}, {"da", nullptr, nullptr, 1030},
    {"de", nullptr, nullptr, 1031}, {"el", nullptr, nullptr, 1032}, {"en", nullptr, nullptr, 1033},
    {"es", nullptr, nullptr, 1034}, {"fi", nullptr, nullptr, 1035}, {"fr", nullptr, nullptr, 1036},
    {"he", nullptr, nullptr, 1037}, {"iw", nullptr, nullptr, 1037}, {"hu", nullptr, nullptr, 1038},
    {"is", nullptr, nullptr, 1039}, {"it", nullptr, nullptr, 1040}, {"ja", nullptr, nullptr, 1041},
    {"ko", nullptr, nullptr, 1042}, {"nl", nullptr, nullptr, 1043}, {"nb", nullptr, nullptr, 1044},
    {"nn", nullptr, nullptr, 1044}, {"no", nullptr, nullptr, 1044}, {"pl", nullptr, nullptr, 1045},
    {"pt", "BR", nullptr, 1046},    {"pt", nullptr, nullptr, 2070}, {"ro", nullptr, nullptr, 1048},
    {"ru", nullptr, nullptr, 1049}, {"hr", nullptr, nullptr, 1050}, {"sk", nullptr, nullptr, 1051},
    {"sq", nullptr, nullptr, 1052}, {"sv", nullptr, nullptr, 1053}, {"th", nullptr, nullptr, 1054},
    {"tr", nullptr, nullptr, 1055}, {"id", nullptr, nullptr, 1057}, {"uk", nullptr, nullptr, 1058},
    {"be", nullptr, nullptr, 1059}, {"sl", nullptr, nullptr, 1060}, {"et", nullptr, nullptr, 1061},
    {"lv", nullptr, nullptr, 1062}, {"lt", nullptr, nullptr, 1063}, {"fa", nullptr, nullptr, 1065},
    {"mk", nullptr, nullptr, 1071}, {"ms", nullptr, nullptr, 1086}, {"mn", nullptr, nullptr, 1104},
    {"sr", nullptr, "latin", 2074}, {"sr", nullptr, nullptr, 3098}, {"lb", nullptr, nullptr, 4103},
    {"br", nullptr, nullptr, 33280},
};

// "ll_TT.codeset@modifier" → the language name, "English" when it maps to nothing.
std::string LanguageNameFromLocale(const std::string& locale) {
  // "sr_RS.UTF-8@latin" splits into the modifier "latin", the codeset (dropped), the language "sr"
  // and the territory "RS". It maps to 2074, "SerbianLatin". "C" and "POSIX" match no row and give
  // "English".
  std::string modifier, rest = locale;
  if (std::size_t at = rest.find('@'); at != std::string::npos) {
    modifier = rest.substr(at + 1);
    rest.resize(at);
  }
  if (std::size_t dot = rest.find('.'); dot != std::string::npos) rest.resize(dot);
  std::string language = rest, territory;
  if (std::size_t underscore = rest.find('_'); underscore != std::string::npos) {
    language = rest.substr(0, underscore);
    territory = rest.substr(underscore + 1);
  }
  for (const TLocaleLcid& row : kLocaleLcids) {
    if (!ini::EqualsNoCase(language, row.Language)) continue;
    if (row.Territory && !ini::EqualsNoCase(territory, row.Territory)) continue;
    if (row.Modifier && !ini::EqualsNoCase(modifier, row.Modifier)) continue;
    // Going through the identifier keeps kLcidNames the only place where names are spelled.
    return LanguageNameFromLCID(std::to_string(row.Lcid));
  }
  return "English";
}

}  // namespace

std::string LanguageNameFromLCID(const std::string& text) {
  std::optional<int> lcid = ini::ParseInt(text);
  if (!lcid) return "English";
  for (const TLcidName& row : kLcidNames)
    if (row.Lcid == *lcid) return row.Name;
  return "English";
}

std::string GetInstallerLanguage(const std::function<const char*(const char*)>& getenv) {
  if (!getenv) return "English";
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(variable);
    // The first variable that is set and not empty decides, even if it maps to nothing. For
    // example, LC_ALL="C" with LANG="de_DE" gives "English".
    if (value && *value) return LanguageNameFromLocale(value);
  }
  return "English";
}

std::string GetInstallerLanguage() {
  return GetInstallerLanguage([](const char* name) -> const char* { return std::getenv(name); });
}

TLanguageCaptions FillLanguageCaptions() {
  return {
      {"Arabic", "العربية", 0},    {"Chinese", "中文", 1},      {"Deutsch", "Deutsch", 2},
      {"Dutch", "Nederlands", 3},  {"English", "English", 4},   {"French", "Français", 5},
      {"Italian", "Italiano", 6},  {"Japanese", "日本語", 7},   {"Polish", "Polski", 8},
      {"Russian", "Русский", 9},   {"Spanish", "Español", 10},  {"Ukrainian", "Українська", 11},
  };
}

TLanguageCaption FindLanguageCaption(const TLanguageCaptions& captions, const std::string& language) {
  for (const TLanguageCaption& row : captions)
    if (ini::EqualsNoCase(row.sLanguage, language)) return row;
  // An unknown language shows its file name as its caption and no flag.
  return {language, language, -1};
}

void TLanguageMenu::Build(const std::string& languageFolder, const TClickHandler& onClick,
                          const TApplyLanguage& applyLanguage, const std::function<void()>& pump) {
  TLanguageCaptions captions = FillLanguageCaptions();

  std::vector<std::string> names;
  std::error_code ec;
  // The walk ends quietly at the first iteration error, so an unreadable folder yields an empty
  // menu.
  for (std::filesystem::directory_iterator it(languageFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code statError;
    // When the entry cannot be examined, is_directory returns false, so the entry is still
    // considered by name.
    if (it->is_directory(statError)) continue;
    std::string name = it->path().filename().string();
    // The name must be longer than the suffix, so a file called just ".lng" is skipped. The suffix
    // test ignores case.
    if (name.size() > 4 && ini::EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".lng"))
      names.push_back(name);
  }
  // std::sort compares bytes, so upper-case names sort before lower-case ones.
  std::sort(names.begin(), names.end());

  bool found = false;
  for (const std::string& name : names) {
    std::string language = name.substr(0, name.size() - 4);
    TLanguageCaption caption = FindLanguageCaption(captions, language);
    items_.push_back({language, caption.sCaption, caption.ImageIndex, false});
    if (language == CurrentLanguage) {
      found = true;
      // The handler runs while later files are not yet added, so it sees only the items up to this
      // one.
      if (onClick) onClick(*this, static_cast<int>(items_.size()) - 1);
    }
    if (pump) pump();
  }
  if (!found && applyLanguage) {
    // A copy is passed, so the argument stays fixed even if the apply routine changes
    // CurrentLanguage.
    std::string language = CurrentLanguage;
    if (!applyLanguage(language)) applyLanguage("English");
  }
}

std::string TLanguageMenu::GetLanguageMenuItemName(int item) const {
  if (item < 0 || item >= static_cast<int>(items_.size())) return {};
  return items_[static_cast<std::size_t>(item)].Language;
}

void LanguageItemClick(TLanguageMenu& menu, int item, const TLanguageMenu::TApplyLanguage& applyLanguage) {
  auto& items = menu.Items();
  if (item < 0 || item >= static_cast<int>(items.size()) || items[static_cast<std::size_t>(item)].Default) return;
  // CurrentLanguage is set before the apply routine runs, so the routine and anything it triggers
  // already see the new name.
  CurrentLanguage = menu.GetLanguageMenuItemName(item);
  // Whatever the apply routine returns or throws, the clicked item becomes the only default below.
  try {
    if (applyLanguage) applyLanguage(CurrentLanguage);
  } catch (...) {
  }
  for (TLanguageMenuItem& i : items) i.Default = false;
  items[static_cast<std::size_t>(item)].Default = true;
}

bool ApplyLanguageFiles(const std::string& languageFolder, const std::string& language,
                        const std::function<void()>& renewTexts) {
  if (!LoadInterfaceLanguageFileFrom(languageFolder, language)) return false;
  // The common file's result does not affect the return value, and renewTexts runs either way.
  LoadLanguageFileFrom(languageFolder, language);
  if (renewTexts) renewTexts();
  return true;
}
