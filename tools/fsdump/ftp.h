#pragma once
// fsdump's FTP actions, which need no image.
#include <string>

// --ftp-list URL: the parsed listing of the URL's folder, one "d|f<TAB>size<TAB>name" line per entry; the
// password comes from KESTROVA_FTP_PASSWORD. Returns the exit status.
int FtpList(const std::string& url);
