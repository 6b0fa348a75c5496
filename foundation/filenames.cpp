/*
 * Repairs the names that found files are saved under and builds and shortens their target paths.
 * ReplaceInvalidFileNameChars and RemoveInvalidFileNameChars both finish in MakeSafe, which
 * handles empty, "." and ".." names and the 255-byte cut. ValidateRecoveryFileName passes a valid
 * name on unchanged; otherwise it repairs the name with the configured character or asks the
 * dialog installed by SetRenameDialog, which is a global held under a mutex. The repair functions,
 * ShortenLongPath, ForceFileFolder and TryJoinPath catch exceptions and answer with "_", the input
 * or an empty result.
 */
#include "foundation/filenames.h"

#include <filesystem>
#include <mutex>

#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/text.h"

namespace {

// Guards gRenameDialog only; callers copy the dialog out under the lock and call it unlocked, so a
// dialog that calls SetRenameDialog does not block on this non-recursive mutex.
std::mutex gDialogMutex;
TRenameDialog gRenameDialog;

// Space and every control byte count as blank; UTF-8 bytes are all above 127, so they are never
// trimmed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Length in bytes of the UTF-8 character that starts at `text[at]` (1 for a stray byte).
std::size_t CharBytes(std::string_view text, std::size_t at) {
  // Counts the lead byte plus the 10xxxxxx continuation bytes after it: "é" (C3 A9) gives 2.
  std::size_t n = 1;
  while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;
  return n;
}

// The replacement actually used: the first character of `replacement`, "_" when that cannot stand in a name.
std::string ReplacementChar(std::string_view replacement) {
  if (replacement.empty()) return "_";
  const std::string first(replacement.substr(0, CharBytes(replacement, 0)));
  // A "." replacement is refused because MakeSafe would turn ".." back into "..".
  if (first == "." || IsInvalidFileNameChar(first[0])) return "_";
  return first;
}

// Cuts a name to 255 bytes at a character boundary, keeping an extension of up to 32 bytes.
std::string CutToMaxBytes(std::string name) {
  if (name.size() <= kMaxFileNameBytes) return name;
  std::string ext;
  const std::size_t dot = name.rfind('.');
  // dot > 0 keeps a name such as ".profile" from being treated as all extension. A 300-byte name
  // ending ".txt" keeps 4 extension bytes and at most 251 bytes before them.
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= 32) ext = name.substr(dot);
  const std::size_t keep = Utf8BoundaryAtOrBefore(name, kMaxFileNameBytes - ext.size());
  return name.substr(0, keep) + ext;
}

// The last steps every repair ends with.
std::string MakeSafe(std::string name, const std::string& replacement) {
  if (name.empty()) return replacement;
  if (name == "." || name == "..") {
    std::string out;
    // One replacement per character: ".." becomes "__".
    for (std::size_t i = 0; i < name.size(); ++i) out += replacement;
    return out;
  }
  return CutToMaxBytes(std::move(name));
}

}  // namespace

const char* const kInvalidFileNameCharsText = "\\ / : * ? \" < > |";

bool IsInvalidFileNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // DEL is invalid as well; bytes from 128 up pass, so UTF-8 names survive.
  if (u < 32 || u == 127) return true;
  switch (c) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|': return true;
    default: return false;
  }
}

std::size_t FindInvalidFileNameChar(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i)
    if (IsInvalidFileNameChar(name[i])) return i + 1;
  return 0;
}

bool IsValidFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= kMaxFileNameBytes &&
         FindInvalidFileNameChar(name) == 0;
}

std::string ReplaceInvalidFileNameChars(std::string_view name, std::string_view replacement) {
  try {
    const std::string r = ReplacementChar(replacement);
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
      if (IsInvalidFileNameChar(c)) out += r;
      else out += c;
    }
    return MakeSafe(std::move(out), r);
  } catch (...) {
    return "_";
  }
}

std::string RemoveInvalidFileNameChars(std::string_view name) {
  try {
    std::string out;
    for (char c : name)
      if (!IsInvalidFileNameChar(c)) out += c;
    if (out.empty()) return ReplaceInvalidFileNameChars(name, "_");
    return MakeSafe(std::move(out), "_");
  } catch (...) {
    return "_";
  }
}

std::string InvalidFileNameMessage() {
  return FormatLanguageText(lang::e_Message[10], {kInvalidFileNameCharsText});
}

int ValidateRecoveryFileName(std::string& name, bool isFolder, const TRecoveryNameRules& rules,
                             const TRenameDialog& askUser) {
  try {
    if (IsValidFileName(name)) return kNameGoOn;
    // Without an installed dialog, the name is repaired silently.
    if (rules.canReplaceSymbols || !askUser) {
      name = ReplaceInvalidFileNameChars(name, rules.unknownSymbols);
      return kNameGoOn;
    }
    std::string answer = name;
    const int result = askUser(answer, isFolder);
    if (result == kNameSkipAll) return kNameSkipAll;
    // Any dialog result other than the two known answers counts as a skip.
    if (result != kNameGoOn) return kNameSkip;  // closed without an answer
    // The dialog refuses forbidden characters itself; whatever else comes back is repaired here.
    name = ReplaceInvalidFileNameChars(answer, "_");
    return kNameGoOn;
  } catch (...) {
    // Even after a failure, the name that goes on is a valid one.
    name = ReplaceInvalidFileNameChars(name, "_");
    return kNameGoOn;
  }
}

int ValidateRecoveryFileName(std::string& name, bool isFolder) {
  TRecoveryNameRules rules;
  rules.canReplaceSymbols = Settings.Master_Recovery.CanReplaceSymbols;
  rules.unknownSymbols = Settings.Master_Recovery.UnknownSymbols;
  TRenameDialog dialog;
  {
    std::lock_guard lock(gDialogMutex);
    dialog = gRenameDialog;
  }
  return ValidateRecoveryFileName(name, isFolder, rules, dialog);
}

void SetRenameDialog(TRenameDialog dialog) {
  std::lock_guard lock(gDialogMutex);
  gRenameDialog = std::move(dialog);
}

std::string ShortenLongPath(std::string_view path) {
  try {
    // Utf8Length counts characters, not bytes, so up to 259 characters come back as they are.
    if (Utf8Length(path) < kPathLimit) return std::string(path);
    const std::size_t slash = path.rfind('/');
    std::string folder(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (Utf8Length(name) > 100) {
      // The last 100 characters, so that the extension survives.
      std::size_t start = name.size(), chars = 0;
      // Walks back over lead bytes only; start stops on the lead byte of the 100th character from
      // the end.
      while (start > 0 && chars < 100) {
        --start;
        if ((static_cast<unsigned char>(name[start]) & 0xC0) != 0x80) ++chars;
      }
      name = std::string(Trim(std::string_view(name).substr(start)));
      // 100 characters of up to 4 bytes can exceed 255 bytes; the front is dropped up to the next
      // lead byte, so the end and its extension remain.
      if (name.size() > kMaxFileNameBytes) {
        std::size_t from = name.size() - kMaxFileNameBytes;
        while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) ++from;
        name.erase(0, from);
      }
    }
    if (Utf8Length(folder) >= 160) {
      std::size_t end = 0, chars = 0;
      // Keeps the first 158 characters, so the folder, one "/" and a name of at most 100
      // characters give at most 259.
      while (end < folder.size() && chars < 158) {
        end += CharBytes(folder, end);
        ++chars;
      }
      folder = std::string(Trim(std::string_view(folder).substr(0, end)));
      // A cut inside a folder name may leave "." or ".." as the last folder, which would climb out.
      for (;;) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        const std::size_t last = folder.rfind('/');
        const std::string tail = last == std::string::npos ? folder : folder.substr(last + 1);
        if (tail != "." && tail != "..") break;
        // Removes the "." or ".." component and loops, because its parent may be one too.
        folder.erase(last == std::string::npos ? 0 : last + 1);
        if (folder.empty()) break;
      }
    }
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + name;
  } catch (...) {
    return std::string(path);
  }
}

void ForceFileFolder(const std::string& filePath) {
  try {
    const std::size_t slash = filePath.rfind('/');
    if (slash == std::string::npos) return;
    std::string folder = filePath.substr(0, slash + 1);
    while (folder.size() >= 2 && folder.back() == '/') folder.pop_back();
    if (Trim(folder).empty()) return;
    std::error_code ec;
    // The error_code overloads report failure in ec instead of throwing; ec is not read.
    if (!std::filesystem::exists(folder, ec)) std::filesystem::create_directories(folder, ec);
  } catch (...) {
  }
}

std::string AddTrailingBackslash(std::string_view folder) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  // Strips only one slash, so "//x" joins as "folder//x".
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return AddTrailingBackslash(folder) + std::string(name);
}

std::string TryJoinPath(std::string_view folder, std::string_view name) noexcept {
  try {
    return JoinPath(folder, name);
  } catch (...) {
    // An empty result is the only sign of failure.
    return {};
  }
}
