#pragma once
// fsdump IMAGE --image OUT [--first S] [--count N] [--resume]: a region of the image's drive written to OUT by
// the program's image writer; the last line is "imaged N sectors, U unreadable" (N written by this run).
#include <string>

struct ImageOptions {
  std::string Out;
  std::string First;  // empty: sector 0
  std::string Count;  // empty: up to the drive's end
  bool Resume = false;
};

// Exit status: 0 when OUT holds the whole region, else 1 with a message on standard error.
int WriteDriveImage(int drive, const ImageOptions& options);
