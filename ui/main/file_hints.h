#pragma once
// The hover text of a found file or folder in the file list and the recovery list, and where a found
// file lives: its folder's display path, and the path the Properties dialog shows.
#include <string>
#include <vector>

#include "engine/core/files.h"

// Lines joined with line breaks: a drive root's free space, size and file system; a folder's creation
// time, location, and the names of its sub-folders and files under `filter` (cut after 80 and 60
// characters with "..."); a file's type, size, location and state. Empty for a wrong number and for the
// deep-analysis and lost-and-found folders. The location comes through the file-location hook.
std::string GetFileHintText(int fileNumber, bool withLocation, bool withStatus, bool isDeleted,
                            const TFileFilter& filter = TFileFilter{});

// The display path of the folder holding the file.
std::string GetFileLocation(const TFile& file);
// A custom folder's own path, else the file's folder path.
std::string GetFileDisplayPath(int fileNumber);

// "<head> name, name, ..." : names appended while the line is at most `limit` characters long; the name
// that passes the limit stays and "..." follows it. Empty for no names.
std::string HintNamesLine(const std::string& head, const std::vector<std::string>& names, size_t limit);
