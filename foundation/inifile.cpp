/*
 * Keeps an INI file as its raw lines, so comments, blank lines, unknown text and line endings
 * survive a load and save. Reindex rebuilds the list of sections with the line numbers of their
 * entries after each parse and edit, and every read parses its indexed line again. Write replaces
 * or inserts a single line, Text joins the lines, and SaveToFile writes that text to a temporary
 * file it renames over the target, rewriting in place only when the folder refuses new files.
 * Section and key lookups ignore ASCII case and take the first match.
 */
#include "foundation/inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace ini {

// ASCII only; other bytes compare exactly.
static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// An optional sign, then digits only; blanks, an empty text or a lone sign give nullopt.
std::optional<int> ParseInt(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Stopping just past INT_MAX + 1 keeps the long long from overflowing while still letting
    // "-2147483648" through; "2147483648" fails at the range check.
    if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace ini

namespace {

// '\r' counts as blank so lines of CRLF files trim cleanly.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Only a matching pair is removed: 'x' loses its quotes, 'x" keeps both.
std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && IsQuote(s.front()) && s.back() == s.front()) return s.substr(1, s.size() - 2);
  return s;
}

// What a line is: a section header (name), an entry (key and value) or neither.
struct ParsedLine {
  enum Kind { kOther, kSection, kEntry } kind = kOther;
  std::string_view name;   // section name or key
  std::string_view value;  // entry value, trimmed and unquoted
};

// Blank lines and lines starting with ';' after trimming are neither; a header needs a ']' and
// ignores what follows it; an entry splits at its first '=', so values may contain '='. The views
// point into `line`.
ParsedLine ParseLine(std::string_view line) {
  ParsedLine result;
  std::string_view s = TrimBlanks(line);
  if (s.empty() || s.front() == ';') return result;
  if (s.front() == '[') {
    std::size_t close = s.find(']');
    if (close == std::string_view::npos) return result;
    result.kind = ParsedLine::kSection;
    result.name = TrimBlanks(s.substr(1, close - 1));
    return result;
  }
  std::size_t eq = s.find('=');
  if (eq == std::string_view::npos) return result;
  result.kind = ParsedLine::kEntry;
  result.name = TrimBlanks(s.substr(0, eq));
  result.value = Unquote(TrimBlanks(s.substr(eq + 1)));
  return result;
}

// Line breaks become spaces so the value stays on one line; quotes are added where ParseLine would
// otherwise trim or unquote, so a value 'x' in single quotes is written in double quotes and reads
// back with its single quotes.
std::string EncodeValue(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  bool needsQuotes = !out.empty() && (IsBlank(out.front()) || IsBlank(out.back()) ||
                                      (out.size() >= 2 && IsQuote(out.front()) && out.back() == out.front()));
  if (needsQuotes) out = '"' + out + '"';
  return out;
}

}  // namespace

// Lines are split at '\n' only, so a '\r' stays at the end of its line and is written back as it
// was; empty text gives no lines.
void TIniFile::Parse(std::string_view text) {
  lines_.clear();
  finalNewline_ = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines_.emplace_back(text.substr(start));
      break;
    }
    lines_.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
    // Only a '\n' as the last byte leaves this set.
    finalNewline_ = start == text.size();
  }
  Reindex();
}

bool TIniFile::LoadFromFile(const std::string& path) {
  // Cleared first, so a failed load leaves an empty file.
  Parse({});
  struct stat st {};
  // Only regular files up to kMaxFileBytes are read.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxFileBytes)
    return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text;
  text.resize(static_cast<std::size_t>(st.st_size));
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file that shrank since stat keeps just the bytes actually read.
  text.resize(static_cast<std::size_t>(in.gcount()));
  // A UTF-8 signature stays in the first line, so the file is written back unchanged; the index skips it.
  Parse(text);
  return true;
}

// Entries before the first header are not indexed, so they cannot be read or replaced.
void TIniFile::Reindex() {
  sections_.clear();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::string_view line = lines_[i];
    // The signature is skipped here and in Read, so a header or entry on the first line is still
    // found.
    if (i == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    ParsedLine parsed = ParseLine(line);
    if (parsed.kind == ParsedLine::kSection) {
      sections_.push_back({std::string(parsed.name), i, {}});
    } else if (parsed.kind == ParsedLine::kEntry && !sections_.empty()) {
      sections_.back().entries.push_back({std::string(parsed.name), i});
    }
  }
}

const TIniFile::Section* TIniFile::FindSection(std::string_view section) const {
  for (const Section& s : sections_)
    if (ini::EqualsNoCase(s.name, section)) return &s;
  return nullptr;
}

bool TIniFile::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

std::vector<std::string> TIniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* s = FindSection(section))
    for (const Entry& e : s->entries) keys.push_back(e.key);
  return keys;
}

std::optional<std::string> TIniFile::Read(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (!s) return std::nullopt;
  for (const Entry& e : s->entries) {
    if (!ini::EqualsNoCase(e.key, key)) continue;
    std::string_view line = lines_[e.line];
    if (e.line == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    return std::string(ParseLine(line).value);
  }
  return std::nullopt;
}

std::string TIniFile::NewLine(std::string text) const {
  // Follow the file's own line ending style.
  if (!lines_.empty() && !lines_.front().empty() && lines_.front().back() == '\r') text += '\r';
  return text;
}

void TIniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  std::string entry = NewLine(std::string(key) + "=" + EncodeValue(value));
  const Section* s = FindSection(section);
  if (!s) {
    if (!lines_.empty() && !finalNewline_) finalNewline_ = true;  // the last line needs its end first
    // A missing section is appended at the end of the file together with its entry.
    lines_.push_back(NewLine("[" + std::string(section) + "]"));
    lines_.push_back(entry);
    finalNewline_ = true;
    Reindex();
    return;
  }
  // An existing key is overwritten in place, keeping its position.
  for (const Entry& e : s->entries) {
    if (ini::EqualsNoCase(e.key, key)) {
      lines_[e.line] = entry;
      Reindex();
      return;
    }
  }
  // A new key goes after the section's last entry (or its header), before any blank lines that separate it
  // from what follows.
  std::size_t after = s->entries.empty() ? s->line : s->entries.back().line;
  // When the entry becomes the last line, the file ends with a newline.
  if (after + 1 == lines_.size()) finalNewline_ = true;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after) + 1, entry);
  // Line numbers after the insert have moved, so the index is rebuilt before any further lookup.
  Reindex();
}

// Lines are joined with '\n'; the last one gets it only when finalNewline_ is set.
std::string TIniFile::Text() const {
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i];
    if (i + 1 < lines_.size() || finalNewline_) out += '\n';
  }
  return out;
}

namespace {

// Partial writes continue, EINTR retries, and a zero-byte write counts as failure.
bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool TIniFile::SaveToFile(const std::string& path) const {
  if (path.empty()) return false;
  std::string target = path;
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) {
    // Root may write anything, so the permission bits themselves decide: a file nobody may write is one the
    // user protected on purpose.
    if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    if (::access(path.c_str(), W_OK) != 0) return false;  // someone else's file is not replaced
    // The target becomes the resolved path, so the rename replaces the linked file instead of the
    // link.
    if (char* real = ::realpath(path.c_str(), nullptr)) {  // keep a linked file linked
      target = real;
      std::free(real);
    }
  }
  std::string data = Text();

  std::size_t slash = target.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // The temp file sits hidden in the target's folder so the rename stays within one file system:
  // /x/app.ini uses /x/.app.ini.XXXXXX.
  std::string temp = folder + (folder.back() == '/' ? "" : "/") + "." + name + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd >= 0) {
    // fsync before rename so the new text is on disk before it replaces the old file; the result
    // gets mode 0600.
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
    // Only root can hand the file back to its former owner; the result is ignored.
    if (ok && exists && ::geteuid() == 0) (void)!::fchown(fd, st.st_uid, st.st_gid);
    ok = ::close(fd) == 0 && ok;
    // On any failure the temp file is removed and the target stays as it was.
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
  }
  // The folder refuses new files; a file that exists and may be written is updated in place.
  if (!exists) return false;
  // O_NOFOLLOW refuses a link as the last component; an existing target is already resolved.
  fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // Truncated before writing, so a failed write can leave the file short or empty.
  bool ok = ::fchmod(fd, 0600) == 0 && ::ftruncate(fd, 0) == 0 && WriteAll(fd, data);
  ok = ::close(fd) == 0 && ok;
  return ok;
}
