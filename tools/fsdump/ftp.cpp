#include "tools/fsdump/ftp.h"

#include <cstdio>
#include <cstdlib>

#include "output/ftp_client.h"

namespace {

int FtpFail(const std::string& message) {
  std::fprintf(stderr, "fsdump: %s\n", message.c_str());
  return 1;
}

}  // namespace

int FtpList(const std::string& url) {
  TFtpUrl parsed;
  if (!ParseFtpUrl(url, parsed)) return FtpFail("not an ftp://USER@HOST[:PORT]/PATH URL: " + url);
  TFtpClient ftp;
  ftp.Server = parsed.Host;
  ftp.Port = parsed.Port;
  ftp.UserName = parsed.User.empty() ? "anonymous" : parsed.User;
  const char* password = std::getenv("KESTROVA_FTP_PASSWORD");
  ftp.Password = password != nullptr ? password : "";
  std::string lines;
  ftp.OnDirectoryListing = [&](const TFtpFileInfo& info) {
    lines += info.IsDirectory ? "d\t" : "f\t";
    lines += std::to_string(info.Size) + "\t" + info.FileName + "\n";
  };
  if (!ftp.Open()) return FtpFail("cannot log in to " + parsed.Host + ": " + ftp.LastError());
  if (parsed.Path != "/" && !ftp.ChangeCurrentDir(parsed.Path))
    return FtpFail("cannot open " + parsed.Path + ": " + ftp.LastError());
  if (!ftp.DirectoryListing()) return FtpFail("cannot list " + parsed.Path + ": " + ftp.LastError());
  ftp.Close();
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  return 0;
}
