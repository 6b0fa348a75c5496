#pragma once
// Opens a disk image as drives of the drive list: the image itself, and one volume per entry of its
// partition table (or the image alone as a volume when it holds none), each probed for its file system.
#include <string>

// The drive number of the image, or -1 with `error` set.
int MountImage(const std::string& path, std::string& error);
