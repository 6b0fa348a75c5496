#pragma once
// A virtual file as a libarchive source: read, seek and skip callbacks over a cursor of its own.
#include <string>

struct archive;

// Opens `a` (formats and filters already chosen) on the virtual file named by `path`. Returns libarchive's
// status of the open (ARCHIVE_OK on success), ARCHIVE_FATAL when no virtual file has that name. The
// cursor is released when `a` is closed or freed.
int OpenInterceptArchive(archive* a, const std::string& path);
