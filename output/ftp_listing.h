#pragma once
// What FTP servers send back as text: folder listings in the Unix ("ls -l"), MS-DOS (IIS) and AS/400 styles,
// name lists, and the host-and-port texts users type. Everything here is untrusted server output; a line or
// a number that cannot be what it claims is refused rather than guessed at.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/drive_model.h"

// One entry of a folder listing.
struct TFtpFileInfo {
  std::string FileName;
  bool IsDirectory = false;
  int64_t Size = 0;            // bytes as the listing gives them (also kept for folders)
  TDateTime ModifiedDate = 0;  // local time; 0 when the listing gives none
};

// Longest reply or listing line a server may send; a longer one fails the operation.
inline constexpr size_t kFtpMaxLineLength = 8192;
// Largest listing read into memory; a longer one fails the listing.
inline constexpr size_t kFtpMaxListingBytes = 64u << 20;

enum class TFtpLineResult : uint8_t {
  Entry,    // `info` holds a usable entry
  Skip,     // not an entry ("total 12", a blank line, a line of no known style, an unusable name)
  Failure,  // a number in the line overflows: the listing is not to be trusted
};

// One listing line (without its line break). Unix lines that show a time instead of a year get the year of
// `now` (a local date-time), or the one before when the date would lie more than a day ahead of it.
TFtpLineResult ParseFtpListLine(std::string_view line, TDateTime now, TFtpFileInfo& info);

// A name the program may show and send back to the server: not empty, not "." or "..", no "/" and no
// control character (0x00-0x1F, 0x7F).
bool IsUsableFtpName(std::string_view name);
// A command argument may not hold a control character (CR/LF would start a command of its own).
bool IsSafeFtpArgument(std::string_view text);

// The host-and-port rule: the text up to its first ":" (trimmed) and the port after it when that parses as
// an integer; otherwise the whole text trimmed and `defaultPort`.
void SplitFtpHostAndPort(const std::string& text, int defaultPort, std::string& host, int& port);

// ftp://USER@HOST[:PORT]/PATH, the user and path %-decoded; PATH keeps its leading "/" (just "/" when the
// URL names none). False for anything else, and for a part holding a control character once decoded.
struct TFtpUrl {
  std::string User;
  std::string Host;
  int Port = 21;
  std::string Path;
};
bool ParseFtpUrl(const std::string& url, TFtpUrl& out);

// Replies that carry values. False for anything not exactly of the form, and for numbers out of range.
// 229 "... (|||port|)": the port (1-65535).
bool ParseFtpEpsvReply(std::string_view text, int& port);
// 227 "... h1,h2,h3,h4,p1,p2 ...": the port (the address is not used: data goes to the control peer).
bool ParseFtpPasvReply(std::string_view text, int& port);
// 257 "\"path\" ...": the path with doubled quotes made single; no control characters.
bool ParseFtpPwdReply(std::string_view text, std::string& path);
// 213 "size": a size that fits in 63 bits.
bool ParseFtpSizeReply(std::string_view text, int64_t& size);
