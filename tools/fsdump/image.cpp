/*
 * Writes a region of a mounted drive to a file. WriteDriveImage checks the drive number, parses
 * --first and --count as decimal sector numbers, and checks that the region fits inside the drive.
 * It then hands the region to the image writer, resuming a partial copy only when the writer
 * accepts it. Every failure flushes standard output first, then prints one message on standard
 * error and returns 1.
 */
#include "tools/fsdump/image.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/drives.h"
#include "output/image_writer.h"

namespace {

bool ParseCount(const std::string& text, int64_t& value) {
  // At most 18 digits keeps strtoll below the int64 maximum, so the value cannot overflow.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) return false;
  value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

int Failed(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "fsdump: %s\n", message.c_str());
  return 1;
}

}  // namespace

int WriteDriveImage(int drive, const ImageOptions& options) {
  if (Drives.IsWrongNumber(drive)) return Failed("no drive to image");
  const int64_t sectors = Drives.List[static_cast<size_t>(drive)].SectorsCount;
  int64_t first = 0, count = 0;
  if (!options.First.empty() && !ParseCount(options.First, first)) return Failed("--first takes a sector number");
  // A first sector equal to the drive's sector count is allowed and gives an empty region.
  if (first > sectors) return Failed("--first lies past the drive's end");
  // The default runs to the end; with 1000 sectors and --first 200 it is 800, and --count 900 then
  // fails below.
  count = sectors - first;
  if (!options.Count.empty() && !ParseCount(options.Count, count)) return Failed("--count takes a number of sectors");
  if (count > sectors - first) return Failed("--count reaches past the drive's end");
  const TSaveDiskImage image{drive, first, count};
  TImageWriter writer;
  // Resuming only what the wizard would offer: a partial copy whose first and last whole sectors match.
  const bool resume = options.Resume && writer.CanResume(image, options.Out);
  // A refused resume fails only when ImageFileSize reports a size for OUT.
  if (options.Resume && !resume && ImageFileSize(options.Out) >= 0)
    return Failed("OUT cannot be resumed: " + options.Out);
  const TImageWriteResult r = writer.Write(image, options.Out, resume);
  std::printf("imaged %lld sectors, %lld unreadable\n", static_cast<long long>(r.Written),
              static_cast<long long>(r.Unreadable));
  if (!r.Ok) return Failed(r.Error.empty() ? "the image was not completely written" : r.Error);
  std::fflush(stdout);
  return 0;
}
