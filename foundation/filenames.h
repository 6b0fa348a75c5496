#pragma once
// Checks and repair of the names that found files are saved under, and the composition of target paths.
// Names come from foreign file systems; whatever they hold, a name repaired here stays a single plain
// component of its target folder: never empty, never "." or "..", no "/", NUL or control characters, none
// of the characters other systems forbid (\ / : * ? " < > |), and at most 255 bytes.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The forbidden characters as the invalid-name message lists them.
extern const char* const kInvalidFileNameCharsText;  // "\ / : * ? " < > |"
constexpr std::size_t kMaxFileNameBytes = 255;
constexpr std::size_t kPathLimit = 260;  // characters; longer target paths are shortened

// One of \ / : * ? " < > |, NUL or another control character (1..31, 127).
bool IsInvalidFileNameChar(char c);
// 1-based position of the first invalid character, 0 when there is none.
std::size_t FindInvalidFileNameChar(std::string_view name);
// Whether `name` can be written as it is (see the rules above).
bool IsValidFileName(std::string_view name);

// `name` with every invalid character replaced by the first character of `replacement` ("_" when that is
// empty or itself invalid), then made safe: an empty name becomes the replacement, "." and ".." have their
// dots replaced, and a name over 255 bytes is cut (keeping a short extension).
std::string ReplaceInvalidFileNameChars(std::string_view name, std::string_view replacement);
// `name` without its invalid characters; when nothing is left, every character of it replaced by "_".
// The result is made safe as above.
std::string RemoveInvalidFileNameChars(std::string_view name);

// The invalid-name warning: entry 10 of e_Message with the forbidden characters filled in.
std::string InvalidFileNameMessage();

// Answers of the name check (the Rename dialog's results).
constexpr int kNameGoOn = 1, kNameSkip = 7, kNameSkipAll = 13;

struct TRecoveryNameRules {
  bool canReplaceSymbols = false;  // Master_Recovery/CanReplaceSymbols
  std::string unknownSymbols = "_";  // Master_Recovery/UnknownSymbols; its first character is used
};
// Shows the Rename dialog for `name`: kNameGoOn with the user's name in `name`, kNameSkip or kNameSkipAll.
using TRenameDialog = std::function<int(std::string& name, bool isFolder)>;

// Checks a name before it is written: a valid name goes on unchanged; otherwise it is repaired with the
// replacement character when the rules say so, or the Rename dialog decides. Whatever the dialog or a
// failure leaves, a name that goes on (kNameGoOn) is valid.
int ValidateRecoveryFileName(std::string& name, bool isFolder, const TRecoveryNameRules& rules,
                             const TRenameDialog& askUser);
// The same with the rules of the settings store and the dialog installed by the user interface.
int ValidateRecoveryFileName(std::string& name, bool isFolder);
void SetRenameDialog(TRenameDialog dialog);

// A path of fewer than 260 characters comes back unchanged; a longer one has its name cut to its last 100
// characters and its folder part to its first 158, so that the result has at most 259 characters. A cut
// never leaves a "." or ".." as the last folder.
std::string ShortenLongPath(std::string_view path);
// Creates the folder of a file path with all missing parents; failures show later, when the file is written.
void ForceFileFolder(const std::string& filePath);
// The folder with a trailing "/" (the path delimiter here); an empty text stays empty.
std::string AddTrailingBackslash(std::string_view folder);
// The folder, one "/", and the name without one leading "/".
std::string JoinPath(std::string_view folder, std::string_view name);
std::string TryJoinPath(std::string_view folder, std::string_view name) noexcept;
