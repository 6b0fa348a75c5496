/*
 * Reads raw data for fsdump and writes it to standard output. A drive's sectors, or a RAID array
 * built from a TYPE:ORDER:BLOCKSIZE[:OFFSET[:SIZE]] description, go out in pieces of about 1 MiB
 * through Stream. Each reader lambda returns the bytes it got and reports missing member data
 * through Raid.FLastDriveNil. Stream writes whatever a piece delivered, then stops with exit
 * status 1 at the first short piece or piece with missing data.
 */
#include "tools/fsdump/raw_read.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "engine/core/drives.h"
#include "engine/core/sectors.h"
#include "engine/raid/raid.h"

namespace {

constexpr int64_t kPieceBytes = 1 << 20;

int Fail(const std::string& message) {
  std::cerr << "fsdump: " << message << "\n";
  return 1;
}

bool WriteAll(const uint8_t* data, size_t size) {
  while (size > 0) {
    // A write can take fewer bytes than asked, so the loop continues from where it stopped. A zero
    // or negative result counts as failure.
    const ssize_t n = write(STDOUT_FILENO, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ParseBytes(const std::string& text, int64_t& value) {
  // At most 18 digits keeps the value below INT64_MAX, so atoll cannot overflow. Signs, spaces and
  // empty text are rejected.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) return false;
  value = std::atoll(text.c_str());
  return true;
}

// Reads `count` sectors of `bytesPerSector` bytes in pieces through `read` (which answers the bytes it
// delivered and whether they are all real data) and writes them out.
template <typename Read>
int Stream(int64_t count, int64_t bytesPerSector, Read read) {
  if (bytesPerSector <= 0 || count < 0) return Fail("no sectors to read");
  // Sectors per piece: 2048 for 512-byte sectors, and at least 1 when a sector exceeds 1 MiB.
  const int64_t piece = std::max<int64_t>(1, kPieceBytes / bytesPerSector);
  std::vector<uint8_t> buffer(static_cast<size_t>(piece * bytesPerSector));
  for (int64_t s = 0; s < count; s += piece) {
    // The last piece is shorter: 5000 sectors at 2048 per piece are read as 2048, 2048 and 904. A
    // count of 0 reads nothing and succeeds.
    const int64_t n = std::min(piece, count - s);
    bool complete = true;
    const uint32_t got = read(s, n, buffer.data(), complete);
    const uint64_t want = static_cast<uint64_t>(n * bytesPerSector);
    // The delivered bytes are written before the failure checks, so the output holds everything up
    // to the bad piece.
    if (!WriteAll(buffer.data(), std::min<uint64_t>(got, want))) return Fail("writing failed");
    if (got < want) return Fail("sector " + std::to_string(s) + ": only " + std::to_string(got) + " of " +
                                std::to_string(want) + " bytes could be read");
    if (!complete) return Fail("sectors " + std::to_string(s) + " to " + std::to_string(s + n - 1) +
                               ": data of a member is missing");
  }
  return 0;
}

}  // namespace

bool ParseRaidSpec(const std::string& text, TRaidSpec& result, std::string& error) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t colon = text.find(':', start);
    // Splitting on every colon means "a::b" yields an empty part, which the parsers reject.
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // The message is set up front and cleared only on success, so every false return carries it.
  error = "a RAID is TYPE:ORDER:BLOCKSIZE[:OFFSET[:SIZE]]: " + text;
  if (parts.size() < 3 || parts.size() > 5) return false;
  int64_t blockSize = 0;
  if (!ParseRaidType(parts[0], result.Type) || !ParseRaidBlockOrder(parts[1], result.Order) ||
      !ParseBytes(parts[2], blockSize) || blockSize > INT32_MAX)
    return false;
  result.BlockSize = static_cast<int32_t>(blockSize);
  if (parts.size() > 3 && !ParseBytes(parts[3], result.Offset)) return false;
  if (parts.size() > 4 && !ParseBytes(parts[4], result.Size)) return false;
  error.clear();
  return true;
}

TRaidInfo DescribeRaid(const TRaidSpec& spec, const std::vector<int>& memberDrives,
                       const std::vector<int64_t>& memberBytes) {
  TRaidInfo info;
  TRaid::ClearInfo(info);
  info.RaidType = spec.Type;
  info.BlockOrder = spec.Order;
  info.BlockSize = spec.BlockSize;
  // Without SIZE each member holds the rest of its image; a missing member is taken to be as large as the
  // first present one (so a span or stripe of it is reported missing instead of left out).
  int64_t missingSize = 0;
  // The first present member sets the size of missing ones. For example, 1000000 bytes with OFFSET
  // 4096 gives 995904, and an offset past the image end gives 0.
  for (size_t i = 0; i < memberDrives.size() && i < memberBytes.size(); ++i)
    if (memberDrives[i] >= 0) {
      missingSize = std::max<int64_t>(0, memberBytes[i] - spec.Offset);
      break;
    }
  for (size_t i = 0; i < memberDrives.size(); ++i) {
    TRaidDisk disk;
    disk.DriveNumber = memberDrives[i];
    disk.Offset = spec.Offset;
    // An explicit SIZE applies to every member. Otherwise missing members take the size above, and
    // present ones take their image size minus OFFSET.
    if (spec.Size > 0) disk.Size = spec.Size;
    else if (memberDrives[i] < 0) disk.Size = missingSize;
    else if (i < memberBytes.size()) disk.Size = std::max<int64_t>(0, memberBytes[i] - spec.Offset);
    info.Disks.push_back(disk);
  }
  // These run only after Disks is fully filled, since each takes the whole description.
  Raid.UpdateDisksCount(info);
  info.BytesPerSector = Raid.GetMaximumBytesPerSector(info);
  info.Size = Raid.GetSize(info);
  info.Status = Raid.GetStatus(info);
  return info;
}

int ReadDriveToOutput(int drive) {
  if (Drives.IsWrongNumber(drive)) return Fail("no drive " + std::to_string(drive));
  TDriveInfo* d = &Drives.List[static_cast<size_t>(drive)];
  const bool isRaid = Drives.IsRaid(d);
  return Stream(d->SectorsCount, Drives.GetBytesPerSector(d), [&](int64_t s, int64_t n, uint8_t* out, bool& complete) {
    // The flag is cleared before every read, so a missing member seen in an earlier piece does not
    // mark this one. It is only consulted for RAID drives.
    Raid.FLastDriveNil = false;
    // Sectors are counted from the drive's FirstSector, so sector 0 here is the drive's own first
    // sector.
    const uint32_t got = ReadSectors(d, d->FirstSector + s, n, out);
    complete = !(isRaid && Raid.FLastDriveNil);
    return got;
  });
}

int ReadRaidToOutput(const TRaidInfo& raidInfo) {
  const int64_t bytesPerSector = raidInfo.BytesPerSector > 0 ? raidInfo.BytesPerSector : 512;
  if (raidInfo.Size <= 0) return Fail("the array has no size (no member present, or no member size)");
  // A trailing part of the array smaller than one sector is not read.
  return Stream(raidInfo.Size / bytesPerSector, bytesPerSector, [&](int64_t s, int64_t n, uint8_t* out, bool& complete) {
    const uint32_t got =
        Raid.ReadSectors(nullptr, raidInfo, s, n, out, static_cast<uint32_t>(bytesPerSector));
    complete = !Raid.FLastDriveNil;
    return got;
  });
}
