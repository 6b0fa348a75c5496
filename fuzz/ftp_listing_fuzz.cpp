// Feeds arbitrary bytes to the FTP listing-line parser (each line of the input, and the input as one line),
// the parsers of the replies that carry values (passive ports, the current folder, sizes), the host-and-port
// rule and the URL parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "output/ftp_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr TDateTime kNow = 46000.5;  // a day in 2025
  TFtpFileInfo info;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (ParseFtpListLine(text.substr(start, end - start), kNow, info) == TFtpLineResult::Entry &&
        !IsUsableFtpName(info.FileName))
      __builtin_trap();  // an entry the browser would show must be a name it may send back
    start = end + 1;
  }
  (void)ParseFtpListLine(text, kNow, info);
  int port = 0;
  if (ParseFtpEpsvReply(text, port) && (port < 1 || port > 65535)) __builtin_trap();
  if (ParseFtpPasvReply(text, port) && (port < 1 || port > 65535)) __builtin_trap();
  std::string path;
  if (ParseFtpPwdReply(text, path) && !IsSafeFtpArgument(path)) __builtin_trap();
  int64_t bytes = 0;
  if (ParseFtpSizeReply(text, bytes) && bytes < 0) __builtin_trap();
  std::string host;
  SplitFtpHostAndPort(std::string(text), 21, host, port);
  TFtpUrl url;
  if (ParseFtpUrl(std::string(text), url) && (!IsSafeFtpArgument(url.Path) || url.Port < 1 || url.Port > 65535))
    __builtin_trap();
  return 0;
}
