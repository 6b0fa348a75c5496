#pragma once
// fsdump's FTP actions, which need no image.
#include <string>

// --ftp-list URL: the parsed listing of the URL's folder, one "d|f<TAB>size<TAB>name" line per entry; the
// password comes from KESTROVA_FTP_PASSWORD. Returns the exit status.
int FtpList(const std::string& url);

#include <functional>
#include <vector>

// --ftp-upload URL: the trees of `tops` (folders or files of the file list) into the URL's folder, laid out
// as --save lays out its folder; names are repaired by `repair`. Clashes take the next free name, or are
// resumed with `resumeAll`. Prints "uploaded N files, M failed, B bytes"; returns the exit status.
int FtpUploadFiles(const std::string& url, const std::vector<int>& tops, bool resumeAll,
                   const std::function<int(std::string& name, bool isFolder)>& repair);
// --ftp-image URL: the whole of drive `drive` as one CAPTION.dsk; the same closing line and status.
int FtpUploadImage(const std::string& url, int drive, bool resumeAll);

// --ftp-get URL DIR: the tree of the URL's folder into DIR, merged into what DIR holds, clashes taking the
// next free name. Prints "downloaded N files, M failed, B bytes"; returns the exit status.
int FtpGet(const std::string& url, const std::string& dir);
