#pragma once
// A small INI document for Settings.ini and the language files.
//
// Reading follows the classic profile-file rules: section and key names compare without regard to ASCII case,
// the first matching section and the first matching key win, a value loses the blanks around it and one pair
// of enclosing single or double quotes, and lines that are neither a section header nor "key=value" are
// ignored. Writing changes only the lines of the keys written; every other line (comments, unknown keys,
// blank lines, line endings) is written back exactly as it was read.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TIniFile {
 public:
  // Largest file LoadFromFile accepts; settings and language files are a few hundred kilobytes at most.
  static constexpr std::size_t kMaxFileBytes = 8u << 20;

  // Replaces the document by the given text. Never fails.
  void Parse(std::string_view text);
  // Reads a file. False (document left empty) when it is missing, unreadable, not a regular file or larger
  // than kMaxFileBytes.
  bool LoadFromFile(const std::string& path);

  bool HasSection(std::string_view section) const;
  // The keys of the first section of that name, in file order.
  std::vector<std::string> Keys(std::string_view section) const;
  // The value of a key, trimmed and unquoted; nullopt when the section or the key is missing.
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;

  // Sets a key, adding the section and the key when missing. The value is written so that Read gives it back
  // unchanged: it is quoted when it has blanks at either end or is itself enclosed in quotes, and line breaks
  // (which would end the entry and could start another one) are turned into spaces.
  void Write(std::string_view section, std::string_view key, std::string_view value);

  // The whole document as file text.
  std::string Text() const;

  // Writes the document to `path` with mode 0600 through a temporary file in the same folder and a rename,
  // so a failed write never leaves a half-written file. An existing file without any write permission bit
  // is left alone. False on any failure; the old file is then unchanged.
  bool SaveToFile(const std::string& path) const;

 private:
  struct Entry {
    std::string key;  // as spelled in the file, trimmed
    std::size_t line;
  };
  struct Section {
    std::string name;
    std::size_t line;  // the header line
    std::vector<Entry> entries;
  };

  void Reindex();
  const Section* FindSection(std::string_view section) const;
  std::string NewLine(std::string text) const;

  std::vector<std::string> lines_;  // without "\n"; a "\r" before it stays part of the line
  bool finalNewline_ = false;
  std::vector<Section> sections_;
};

// Helpers shared by the settings and language readers.
namespace ini {
bool EqualsNoCase(std::string_view a, std::string_view b);
// Parses an optionally signed decimal 32-bit integer that spans the whole text.
std::optional<int> ParseInt(std::string_view text);
}  // namespace ini
