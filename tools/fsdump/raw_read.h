#pragma once
// fsdump's raw reads: a drive's sectors, or an array described on the command line, written to standard
// output through the engine's sector reading, with no analysis.
#include <string>
#include <vector>

#include "engine/core/drive_model.h"

// TYPE:ORDER:BLOCKSIZE[:OFFSET[:SIZE]], names as in the code ("rt5", "rboLeftAsynchronous"), bytes. OFFSET and
// SIZE (0 = the rest of each member) are kept in the members the caller adds. False with `error` set when the
// text is not such a description.
struct TRaidSpec {
  TRaidType Type = TRaidType::rtAuto;
  TRaidBlockOrder Order = TRaidBlockOrder::rboNone;
  int32_t BlockSize = 0;
  int64_t Offset = 0;
  int64_t Size = 0;
};
bool ParseRaidSpec(const std::string& text, TRaidSpec& result, std::string& error);

// The array whose members are `memberDrives` in order (-1: missing) as a description the RAID engine reads;
// `memberBytes` are the members' image sizes (for the default SIZE).
TRaidInfo DescribeRaid(const TRaidSpec& spec, const std::vector<int>& memberDrives,
                       const std::vector<int64_t>& memberBytes);

// Writes drive `drive`'s sectors 0 .. SectorsCount - 1, or the whole array, to standard output. Returns the exit
// status: 1 with a message on standard error when a read comes back short or missing data is reported.
int ReadDriveToOutput(int drive);
int ReadRaidToOutput(const TRaidInfo& raidInfo);
