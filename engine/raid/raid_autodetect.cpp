// The metadata detection run: the formats in their fixed order, the per-drive pass with its tail window,
// and the arrays found going into the drive list as autodetected RAID drives.
#include "engine/raid/raid_autodetect.h"

#include <algorithm>
#include <array>

#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/sectors.h"
#include "foundation/buffers.h"

// The single detector that every installed layer forwards to. Vendors and engineer items seen by
// one run stay here until Clear.
TRaidAutodetect RaidAutodetect;

namespace {

// Indexed by the TRaidManufacturer value through a plain cast, so the entries must keep the
// enumerator order. Index 0 is the empty caption. GetName answers from here.
constexpr std::array<const char*, 26> kCaptions = {
    "",        "3Ware",     "Adaptec",   "Apple",    "Areca",  "Dawicontrol",        "DDF",
    "Dell",    "Fujitsu",   "HP",        "IBM",      "Intel",  "Linux",              "LSI Logic",
    "NEC",     "NVidia",    "Oracle",    "Panasonic", "Promise Technology", "Silicon Image", "Unraid OS",
    "VIA",     "GEOM Vinum", "VMware",   "Microsoft", "ZFS"};
// Parallel to kCaptions, index for index; it gives the enumerator spelling that
// RaidManufacturerCodeName returns.
constexpr std::array<const char*, 26> kCodeNames = {
    "rmUnknown", "rm3Ware",   "rmAdaptec", "rmApple",   "rmAreca",   "rmDawicontrol", "rmDDF",
    "rmDell",    "rmFujitsu", "rmHP",      "rmIBM",     "rmIntel",   "rmLinux",       "rmLSILogic",
    "rmNEC",     "rmNvidia",  "rmOracle",  "rmPanasonic", "rmPromise", "rmSilicon",   "rmUnraid",
    "rmVia",     "rmVinum",   "rmVMware",  "rmWindows", "rmZFS"};

// The controller formats, in the order they are asked. Each answers false until its reader exists.
using TDetector = bool (*)(TRaidsInfo& result, int32_t driveNumber);
bool NotYetRead(TRaidsInfo&, int32_t) { return false; }
constexpr std::array<TDetector, 10> kDetectors = {
    NotYetRead,  // 3Ware
    NotYetRead,  // old Adaptec
    NotYetRead,  // Apple software RAID
    NotYetRead,  // Areca
    NotYetRead,  // Dawicontrol
    NotYetRead,  // HP Smart Array
    NotYetRead,  // Intel Matrix
    NotYetRead,  // GEOM Vinum
    NotYetRead,  // Promise
    NotYetRead,  // Windows dynamic disks
};

}  // namespace

std::string RaidManufacturerCodeName(TRaidManufacturer manufacturer) {
  const size_t i = static_cast<size_t>(manufacturer);
  // An index past the table gives an empty string instead of reading beyond the array.
  return i < kCodeNames.size() ? kCodeNames[i] : "";
}

// Starts with empty bookkeeping and engineer-item collection switched on.
TRaidAutodetect::TRaidAutodetect() { Clear(); }

// Resets what runs accumulate. FFillEngineerInfo goes back to true because a full DetectRaids run
// switches it off, and items would otherwise stop being collected.
void TRaidAutodetect::Clear() {
  FEngineerItems.clear();
  FAutodetectedVendors = TRaidManufacturers();
  FFillEngineerInfo = true;
}

void TRaidAutodetect::ClearDrives() {
  // The numbers are gathered first and deleted in one call, because deleting one drive at a time
  // would shift the numbers of later drives while the loop still uses them. Any exception leaves
  // the list as the deletion left it.
  try {
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < Drives.Count(); ++i)
      if (Drives.List[static_cast<size_t>(i)].ReceivedType == TReceivedType::rtAutodetected) numbers.push_back(i);
    if (!numbers.empty()) Drives.Delete(numbers);
  } catch (...) {
  }
}

std::string TRaidAutodetect::GetName(TRaidManufacturer manufacturer) {
  const size_t i = static_cast<size_t>(manufacturer);
  return i < kCaptions.size() ? kCaptions[i] : "";
}

// value & (value - 1) clears the lowest set bit, so it is 0 only for a power of two. For example,
// 65536 passes, while 3 gives 3 & 2 = 2 and is wrong. 1 << 21 is the 2 MiB ceiling.
bool TRaidAutodetect::IsWrongBlockSize(uint32_t value) { return value == 0 || value > (1u << 21) || (value & (value - 1)) != 0; }

std::string TRaidAutodetect::GetUUID(const TByteDynArray& buffer, int64_t offset, bool littleEndian) {
  static const char* kHex = "0123456789abcdef";
  std::string r;
  // Each of the four words becomes eight hex digits, most significant nibble first. littleEndian
  // decides whether p[0] is the low or the high byte, so bytes 01 02 03 04 give "04030201"
  // little-endian and "01020304" otherwise.
  for (int w = 0; w < 4; ++w) {
    const int64_t at = offset + 4 * w;
    // The sum is taken unsigned so it cannot overflow. A negative offset or a word past the end
    // stops here and keeps the words built so far, possibly none.
    if (at < 0 || static_cast<uint64_t>(at) + 4 > buffer.size()) break;
    const uint8_t* p = buffer.data() + at;
    const uint32_t v = littleEndian ? (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24)
                                    : (uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24);
    if (w > 0) r += '-';
    for (int shift = 28; shift >= 0; shift -= 4) r += kHex[(v >> shift) & 0xF];
  }
  return r;
}

// Controller formats are asked first, and the Linux md scan follows. With stopAtFirst, an
// exception inside a format counts as nothing found; without it, earlier hits survive the
// exception.
bool TRaidAutodetect::DetectRaids(TRaidsInfo& result, bool stopAtFirst, int32_t driveNumber) {
  bool found = false;
  try {
    result.clear();
    try {
      for (TDetector detect : kDetectors) {
        if (detect(result, driveNumber)) {
          found = true;
          if (stopAtFirst) break;
        }
      }
    } catch (...) {
      if (stopAtFirst) found = false;
    }
    // ScanDrives is written first so that it still runs when found is already true and all arrays
    // are wanted. With stopAtFirst, it runs only when no format answered.
    if (!found || !stopAtFirst) found = ScanDrives(result, driveNumber, stopAtFirst) || found;
    // A full run ends engineer-item collection, so later runs such as DisksHaveServiceInfo add no
    // duplicates.
    if (!stopAtFirst) FFillEngineerInfo = false;
  } catch (...) {
  }
  return found;
}

bool TRaidAutodetect::ScanDrives(TRaidsInfo& result, int32_t driveNumber, bool stopAtFirst) {
  // One TLinuxInfo gathers the superblocks of every drive, so members of one array on different
  // drives meet. AddLinuxRaids turns them into arrays only after all drives were read.
  TLinuxInfo linux;
  bool found = false;
  if (driveNumber < 0) {
    const int32_t count = Drives.Count();
    // Every drive is scanned even after a hit, because stopAtFirst only shortens the work inside
    // each drive.
    for (int32_t i = 0; i < count; ++i) found = ScanDrive(i, linux, stopAtFirst) || found;
  } else {
    found = ScanDrive(driveNumber, linux, stopAtFirst);
  }
  AddLinuxRaids(linux, result);
  return found;
}

bool TRaidAutodetect::ScanDrive(int32_t driveNumber, TLinuxInfo& linux, bool stopAtFirst) {
  bool r = false;
  try {
    // An array's own drive is skipped, and so is a logical drive with a physical parent, since its
    // sectors are searched through the parent disk.
    if (Drives.IsWrongNumber(driveNumber) || Drives.IsRaid(driveNumber)) return false;
    if (!Drives.IsPhysical(driveNumber) && !Drives.GetParentPhysicalDrives(driveNumber).empty()) return false;
    r = ReadLinuxSuperblocks(driveNumber, linux);
    // A superblock at the fixed places already answers a first-hit query, so the tail window is
    // not read.
    if (r && stopAtFirst) return r;
    const TDriveInfo& drive = Drives.List[static_cast<size_t>(driveNumber)];
    // Only drives below kTailLimit (2^30 sectors) with a known size get a tail window.
    if (drive.SectorsCount >= kTailLimit || drive.SectorsCount <= 0) return r;
    // A drive smaller than the window is searched whole, from its own first sector.
    const int64_t sectors = std::min(kTailSectors, drive.SectorsCount);
    // For example, a 1,000,000-sector drive is searched from sector 967,232 for 32,768 sectors,
    // while a 10,000-sector drive is searched from 0 for 10,000.
    r = ScanLinuxTailWindow(driveNumber, drive.SectorsCount - sectors, sectors, linux) || r;
  } catch (...) {
  }
  return r;
}

void TRaidAutodetect::Autodetect(TDrives& sender, bool addToTreeView) {
  try {
    TRaidsInfo found;
    DetectRaids(found, false, -1);
    for (const TRaidInfo& info : found) {
      FAutodetectedVendors.Include(info.Manufacturer);
      TRaidFound raid;
      raid.Info = info;
      // Volumes are looked for only when type, order and block size are known, because FindDrives
      // needs the full layout to map sectors. Otherwise the array is added with no volumes.
      if (!Raid.HasUndetectedFields(info)) raid.Drives = Raid.FindDrives(raid.Info, true);
      const int32_t n = Raid.AddRaid(raid, sender, addToTreeView);
      // AddRaid returns -1 when nothing was added, so the bounds test leaves that case unmarked.
      // ClearDrives later removes exactly the drives marked here.
      if (n >= 0 && n < sender.Count()) sender.List[static_cast<size_t>(n)].ReceivedType = TReceivedType::rtAutodetected;
    }
  } catch (...) {
  }
}

void TRaidAutodetect::AddAutodetected(const TRaidFound& raidFound, const TEngineerItem& engineerItem) {
  FAutodetectedVendors.Include(raidFound.Info.Manufacturer);
  // Engineer items are kept only until a full detection run has finished.
  if (FFillEngineerInfo) FEngineerItems.push_back(engineerItem);
}

// Runs one first-hit detection per drive and discards what it finds. The result is true as soon as
// any drive carries metadata, and false for an empty list.
bool TRaidAutodetect::DisksHaveServiceInfo(const std::vector<int32_t>& driveNumbers) {
  for (const int32_t n : driveNumbers) {
    TRaidsInfo scratch;
    if (DetectRaids(scratch, true, n)) return true;
  }
  return false;
}

void InstallRaidAutodetect() {
  TContainerLayers& layers = ContainerLayers();
  layers.RaidClear = [] { RaidAutodetect.Clear(); };
  layers.RaidClearDrives = [] { RaidAutodetect.ClearDrives(); };
  layers.RaidAutodetect = [](TDrives& list, bool canAddToTreeView) { RaidAutodetect.Autodetect(list, canAddToTreeView); };
  layers.RaidHasServiceInfo = [](const std::vector<int32_t>& drives) { return RaidAutodetect.DisksHaveServiceInfo(drives); };
  // Readers that may not include the RAID engine report their arrays with the description alone.
  DriveLayers().RaidAddAutodetected = [](const TRaidInfo& raidInfo, const TRaidEngineerItem& engineerItem) {
    TRaidFound found;
    found.Info = raidInfo;
    RaidAutodetect.AddAutodetected(found, engineerItem);
  };
}

namespace {
// Static initialisation of this file performs the installation, so no explicit call is needed at
// startup; the bool exists only to hold the call.
const bool kInstalled = (InstallRaidAutodetect(), true);
}  // namespace
