// What the RAID engine knows about each array layout, and the bookkeeping of one array description:
// captions, candidate parameters, capacities, status, normalising, comparing and clearing.
#include <algorithm>
#include <limits>

#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/raid/raid.h"
#include "foundation/format.h"

namespace {

using T = TRaidType;
using O = TRaidBlockOrder;

// Which block-size list a type offers. Standard starts at 512. Large starts at 8192 when rare
// sizes are asked for and at 16384 otherwise. None offers no list.
enum class TSizeList : uint8_t { None, Standard, Large };

// One catalogue entry per RAID type; the table order is the order GetTypes offers.
struct TTypeRow {
  TRaidType Type;
  const char* Caption;
  const char* Description;  // "" = none
  int32_t MinimumDisks;
  TRaidBlockOrders Orders;
  TSizeList Sizes;
};

// The four parity rotations shared by RAID 5, 5E, 5EE, 50 and 60.
constexpr TRaidBlockOrders kRotations{O::rboLeftSynchronous, O::rboLeftAsynchronous, O::rboRightSynchronous,
                                      O::rboRightAsynchronous};

// Takes every order by enum value from rboLeftSynchronous through rboAreca, then removes the two
// right-hand QP orders. It therefore depends on the enum keeping the order of kOrderCaptions.
TRaidBlockOrders DualParityOrders() {
  TRaidBlockOrders orders;
  for (int o = static_cast<int>(O::rboLeftSynchronous); o <= static_cast<int>(O::rboAreca); ++o)
    orders.Include(static_cast<O>(o));
  return orders - O::rboRightSynchronousQP - O::rboRightAsynchronousQP;
}

const std::vector<TTypeRow>& TypeTable() {
  // A function-local static, built on the first call, so that the rows can call DualParityOrders.
  static const std::vector<TTypeRow> rows = {
      {T::rtAuto, "", "", 2, {}, TSizeList::None},
      {T::rt0, "RAID 0", "Stripe", 2, {}, TSizeList::Standard},
      {T::rt1, "RAID 1", "Mirror", 2, {}, TSizeList::None},
      {T::rt4, "RAID 4", "", 3, {O::rboLeftParity, O::rboRightParity}, TSizeList::Standard},
      {T::rt5, "RAID 5", "Parity", 3, kRotations + O::rboHP, TSizeList::Standard},
      {T::rt6, "RAID 6", "Dual parity", 4, DualParityOrders(), TSizeList::Standard},
      {T::rt1e, "RAID 1E", "", 3, {O::rboNear, O::rboInterleaved, O::rboFar}, TSizeList::Standard},
      {T::rt5e, "RAID 5E", "", 4, kRotations, TSizeList::Large},
      {T::rt5ee, "RAID 5EE", "", 4, kRotations, TSizeList::Large},
      {T::rt01, "RAID 01", "Mirror of stripes", 4, {}, TSizeList::Standard},
      {T::rt10, "RAID 10", "Stripe of mirrors", 4, {}, TSizeList::Standard},
      {T::rt50, "RAID 50", "Stripe of RAID 5", 6, kRotations + O::rboHP, TSizeList::Large},
      {T::rt60, "RAID 60", "Stripe of RAID 6", 8, kRotations + O::rboLeftAsynchronousQP + O::rboHP,
       TSizeList::Large},
      {T::rtRaidz, "RAIDZ", "ZFS RAID", 3, {}, TSizeList::None},
      {T::rtRaidz2, "RAIDZ2", "ZFS RAID", 4, {}, TSizeList::None},
      {T::rtRaidz3, "RAIDZ3", "ZFS RAID", 5, {}, TSizeList::None},
      {T::rtUnraid, "Unraid", "Single parity", 2, {}, TSizeList::None},
      {T::rtUnraidDP, "Unraid", "Dual parity", 4, {}, TSizeList::None},
      {T::rtJbod, "JBOD", "Spanned volume", 1, {}, TSizeList::None},
  };
  return rows;
}

// A linear search that returns nullptr for a type without a row. Callers then answer 0, an empty
// list or an empty caption.
const TTypeRow* Row(TRaidType type) {
  for (const TTypeRow& r : TypeTable())
    if (r.Type == type) return &r;
  return nullptr;
}

// Indexed by the block-order value, and the static_assert ties its length to rboAreca. The rboNone
// entry stays empty because GetBlockOrder gives language text for it instead.
const char* const kOrderCaptions[] = {
    "",  // rboNone: a language text
    "Near",
    "Interleaved",
    "Far",
    "Left Parity",
    "Right Parity",
    "Left Synchronous",
    "Left Asynchronous",
    "Right Synchronous",
    "Right Asynchronous",
    "Left Synchronous QP",
    "Left Asynchronous QP",
    "Right Synchronous QP",
    "Right Asynchronous QP",
    "Left Synchronous P+Q",
    "Left Asynchronous P+Q",
    "Left Synchronous Q-Right",
    "Left Asynchronous Q-Right",
    "Right Synchronous Q-Right",
    "Right Asynchronous Q-Right",
    "P-Left Q-Right",
    "Hewlett Packard",
    "Areca",
};
static_assert(std::size(kOrderCaptions) == static_cast<size_t>(O::rboAreca) + 1);

// Indexed by TRaidType value; ParseRaidType maps a name back to its index.
const char* const kTypeCodeNames[] = {"rtAuto", "rt0",     "rt1",      "rt4",      "rt5",      "rt6",     "rt1e",
                                      "rt5e",   "rt5ee",   "rt01",     "rt10",     "rt50",     "rt60",    "rtRaidz",
                                      "rtRaidz2", "rtRaidz3", "rtUnraid", "rtUnraidDP", "rtJbod"};
static_assert(std::size(kTypeCodeNames) == static_cast<size_t>(T::rtJbod) + 1);

const char* const kOrderCodeNames[] = {
    "rboNone",
    "rboNear",
    "rboInterleaved",
    "rboFar",
    "rboLeftParity",
    "rboRightParity",
    "rboLeftSynchronous",
    "rboLeftAsynchronous",
    "rboRightSynchronous",
    "rboRightAsynchronous",
    "rboLeftSynchronousQP",
    "rboLeftAsynchronousQP",
    "rboRightSynchronousQP",
    "rboRightAsynchronousQP",
    "rboLeftSynchronousP_Q",
    "rboLeftAsynchronousP_Q",
    "rboLeftSynchronous_QRight",
    "rboLeftAsynchronous_QRight",
    "rboRightSynchronous_QRight",
    "rboRightAsynchronous_QRight",
    "rboPLeft_QRight",
    "rboHP",
    "rboAreca",
};
static_assert(std::size(kOrderCodeNames) == std::size(kOrderCaptions));

// Language text number `index` of the "e_Raid" section.
std::string RaidText(int index) { return EngineText("e_Raid", index); }

// Sizes of the present members (IsParentDrive or a drive number of 0 or more): the smallest above 0.
int64_t SmallestMemberSize(const TRaidInfo& info) {
  // Skips members with no drive number and sizes of 0. For sizes 500, 0 and 400 on present
  // members, the result is 400; with none usable, it is 0.
  int64_t m = 0;
  for (const TRaidDisk& d : info.Disks)
    if ((d.IsParentDrive || d.DriveNumber >= 0) && d.Size > 0 && (m == 0 || d.Size < m)) m = d.Size;
  return m;
}

// a x b, or -1 when it does not fit.
int64_t Mul(int64_t a, int64_t b) {
  int64_t r = 0;
  // Uses the GCC/Clang overflow builtin. The -1 it returns on overflow is later clamped to 0 by
  // GetSize.
  return __builtin_mul_overflow(a, b, &r) ? -1 : r;
}

}  // namespace

std::string RaidTypeCodeName(TRaidType raidType) {
  const size_t i = static_cast<size_t>(raidType);
  return i < std::size(kTypeCodeNames) ? kTypeCodeNames[i] : "";
}

std::string RaidBlockOrderCodeName(TRaidBlockOrder blockOrder) {
  const size_t i = static_cast<size_t>(blockOrder);
  return i < std::size(kOrderCodeNames) ? kOrderCodeNames[i] : "";
}

bool ParseRaidType(const std::string& name, TRaidType& result) {
  // An exact, case-sensitive match; `result` is untouched when no name matches.
  for (size_t i = 0; i < std::size(kTypeCodeNames); ++i)
    if (name == kTypeCodeNames[i]) {
      result = static_cast<TRaidType>(i);
      return true;
    }
  return false;
}

bool ParseRaidBlockOrder(const std::string& name, TRaidBlockOrder& result) {
  for (size_t i = 0; i < std::size(kOrderCodeNames); ++i)
    if (name == kOrderCodeNames[i]) {
      result = static_cast<TRaidBlockOrder>(i);
      return true;
    }
  return false;
}

bool TRaid::IsDiskPresent(const TRaidInfo& raidInfo, int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(raidInfo.Disks.size())) return false;
  const TRaidDisk& d = raidInfo.Disks[static_cast<size_t>(index)];
  return d.IsParentDrive || !Drives.IsWrongNumber(d.DriveNumber);
}

TRaidTypes TRaid::GetTypes(TRaidType raidType) const {
  TRaidTypes result;
  // The RAIDZ types are left out of the offered list and are appended only when raidType is one of
  // them. Any other type without a row is appended the same way.
  for (const TTypeRow& r : TypeTable())
    if (r.Type != T::rtRaidz && r.Type != T::rtRaidz2 && r.Type != T::rtRaidz3) result.push_back(r.Type);
  // Appended at the end so the caller's current type is always selectable.
  if (std::find(result.begin(), result.end(), raidType) == result.end()) result.push_back(raidType);
  return result;
}

std::string TRaid::GetType(TRaidType raidType, bool useUnknown, bool withInfo) const {
  try {
    // rtAuto has no caption row, so it takes language text: 9 with useUnknown, 10 without.
    if (raidType == T::rtAuto) return RaidText(useUnknown ? 9 : 10);
    const TTypeRow* r = Row(raidType);
    if (r == nullptr) return "";
    std::string caption = r->Caption;
    // The description is added only when non-empty; rt5 with withInfo gives "RAID 5 (Parity)".
    if (withInfo && *r->Description != 0) caption += std::string(" (") + r->Description + ")";
    return caption;
  } catch (...) {
    return "";
  }
}

int32_t TRaid::GetMinimumDisks(TRaidType raidType) const {
  const TTypeRow* r = Row(raidType);
  return r == nullptr ? 0 : r->MinimumDisks;
}

bool TRaid::HasBlockOrders(TRaidType raidType) const {
  // rboNone is not added here, so this is true only when the type's row lists orders.
  return !GetBlockOrders(raidType, O::rboNone, false).Empty();
}

TRaidBlockOrders TRaid::GetBlockOrders(TRaidType raidType, TRaidBlockOrder addItem, bool addNone) const {
  const TTypeRow* r = Row(raidType);
  TRaidBlockOrders result = r == nullptr ? TRaidBlockOrders{} : r->Orders;
  // addNone inserts rboNone only for a type without orders. addItem keeps a current order
  // selectable even when the type does not list it.
  if (result.Empty() && addNone) result.Include(O::rboNone);
  if (addItem != O::rboNone) result.Include(addItem);
  return result;
}

std::string TRaid::GetBlockOrder(TRaidBlockOrder blockOrder) const {
  try {
    if (blockOrder == O::rboNone) return RaidText(8);
    const size_t i = static_cast<size_t>(blockOrder);
    return i < std::size(kOrderCaptions) ? kOrderCaptions[i] : "";
  } catch (...) {
    return "";
  }
}

std::string TRaid::GetBlockOrderForProperties(TRaidType raidType, TRaidBlockOrder blockOrder) const {
  try {
    // A type that has orders but none chosen shows the same text GetType gives rtAuto with
    // useUnknown.
    if (blockOrder == O::rboNone && HasBlockOrders(raidType)) return RaidText(9);
    return GetBlockOrder(blockOrder);
  } catch (...) {
    return "";
  }
}

// Rare sizes are included so that the Large types, whose list then starts at 8192, also count.
bool TRaid::HasBlockSizes(TRaidType raidType) const { return !GetAllBlockSizes(raidType, true, -1).empty(); }

TIntegerDynArray TRaid::GetAllBlockSizes(TRaidType raidType, bool includeRare, int32_t addSize) const {
  TIntegerDynArray result;
  const TTypeRow* r = Row(raidType);
  if (r == nullptr || r->Sizes == TSizeList::None) return result;
  // For example, Standard with rare sizes gives 512, 2048, 4096, 8192, 16384 up to 1048576, and
  // then 2097152.
  if (r->Sizes == TSizeList::Standard) {
    result.push_back(512);
    if (includeRare) result.insert(result.end(), {2048, 4096, 8192});
  } else if (includeRare) {
    result.push_back(8192);
  }
  for (int32_t s = 16384; s <= 1048576; s *= 2) result.push_back(s);
  if (includeRare) result.push_back(2097152);
  if (addSize > 0 && std::find(result.begin(), result.end(), addSize) == result.end()) {
    // A smaller addSize goes to the front. Any other addSize is appended at the end even when it
    // falls between entries; 3000, for instance, lands after 2 MiB.
    if (addSize < result.front()) result.insert(result.begin(), addSize);
    else result.push_back(addSize);
  }
  return result;
}

std::string TRaid::GetBlockSize(const TRaidInfo& raidInfo, bool useUnknown) const {
  try {
    if (raidInfo.BlockSize > 0) return FormatSize(raidInfo.BlockSize, 0);
    return RaidText(useUnknown ? 9 : 8);
  } catch (...) {
    return "";
  }
}

TIntegerDynArray TRaid::GetBytesPerSector(int32_t bytesPerSector) const {
  // An unset size of 0 or below yields both candidates tried by the search.
  if (bytesPerSector > 0) return {bytesPerSector};
  return {512, 4096};
}

int32_t TRaid::GetMaximumBytesPerSector(const TRaidInfo& raidInfo) const {
  int32_t result = 512;
  // Members without a valid drive number are skipped, so the result is never below 512.
  for (const TRaidDisk& d : raidInfo.Disks)
    if (!Drives.IsWrongNumber(d.DriveNumber))
      result = std::max(result, Drives.List[static_cast<size_t>(d.DriveNumber)].BytesPerSector);
  return result;
}

TRaidByteOrders TRaid::GetByteOrders(TRaidByteOrder byteOrder) const {
  // rboAuto expands to both byte orders for the search to try.
  if (byteOrder != TRaidByteOrder::rboAuto) return {byteOrder};
  return {TRaidByteOrder::rboStandard, TRaidByteOrder::rbo4ByteReverse};
}

std::string TRaid::GetByteOrder(TRaidByteOrder byteOrder) const {
  try {
    switch (byteOrder) {
      case TRaidByteOrder::rboAuto: return RaidText(10);
      case TRaidByteOrder::rboStandard: return RaidText(32);
      case TRaidByteOrder::rbo4ByteReverse: return RaidText(33);
    }
  } catch (...) {
  }
  return "";
}

bool TRaid::HasDisksInGroup(TRaidType raidType) const {
  return raidType == T::rt01 || raidType == T::rt10 || raidType == T::rt50 || raidType == T::rt60;
}

// Candidates are divisors of disksCount from the type's minimum group (3 for RAID 50, 4 for RAID
// 60, 2 otherwise) up to half the count, rounded up. RAID 50 with 12 members gives 3, 4 and 6.
// With 7 members nothing divides, so the upper bound 4 is returned.
TIntegerDynArray TRaid::GetDisksInGroup(TRaidType raidType, int32_t disksCount) const {
  if (!HasDisksInGroup(raidType)) return {disksCount};
  const int32_t smallest = raidType == T::rt50 ? 3 : raidType == T::rt60 ? 4 : 2;
  const int32_t largest = std::max(smallest, disksCount / 2 + disksCount % 2);
  TIntegerDynArray result;
  for (int32_t s = smallest; s <= largest; ++s)
    if (disksCount % s == 0) result.push_back(s);
  if (result.empty()) result.push_back(largest);
  return result;
}

int32_t TRaid::GetDisksInGroup(const TRaidInfo& raidInfo) const {
  // Only RAID 50 and 60 keep their stored group size; every other type counts all members as one
  // group.
  if (raidInfo.RaidType == T::rt50 || raidInfo.RaidType == T::rt60) return raidInfo.DisksInGroup;
  return static_cast<int32_t>(std::min<size_t>(raidInfo.Disks.size(), std::numeric_limits<int32_t>::max()));
}

int32_t TRaid::GetGroupCount(int32_t disksCount, int32_t disksInGroup) const {
  // A group size of 0 or below makes each member its own group.
  if (disksInGroup <= 0) return disksCount;
  // This rounds up, so 7 members in groups of 3 make 3 groups.
  return disksCount / disksInGroup + (disksCount % disksInGroup != 0 ? 1 : 0);
}

bool TRaid::HasParityGroupOffset(TRaidType raidType) const { return raidType == T::rt50 || raidType == T::rt60; }

std::vector<bool> TRaid::GetAllParityGroupOffsets(TRaidType raidType) const {
  // Both parity-group offsets are candidates only for the nested parity types.
  if (HasParityGroupOffset(raidType)) return {false, true};
  return {false};
}

bool TRaid::HasRotateParity(TRaidType raidType) const {
  return raidType == T::rt5 || raidType == T::rt6 || raidType == T::rt5e || raidType == T::rt5ee ||
         raidType == T::rt50 || raidType == T::rt60;
}

TIntegerDynArray TRaid::GetDiskOffsets(TRaidType raidType) const {
  // Unraid members are tried at two candidate offsets, every other type only at 0.
  if (raidType == T::rtUnraid || raidType == T::rtUnraidDP) return {64, 2048};
  return {0};
}

bool TRaid::HasUndetectedFields(const TRaidInfo& raidInfo) const {
  // ZFS descriptions never count as undetected. Otherwise the type must be known, an order is
  // needed only when the type has orders, and a block size only when it has sizes.
  if (raidInfo.Manufacturer == TRaidManufacturer::rmZFS) return false;
  if (raidInfo.RaidType == T::rtAuto) return true;
  if (raidInfo.BlockOrder == O::rboNone && HasBlockOrders(raidInfo.RaidType)) return true;
  return raidInfo.BlockSize <= 0 && HasBlockSizes(raidInfo.RaidType);
}

int64_t TRaid::GetSize(const TRaidInfo& raidInfo) const {
  try {
    // Capacity is derived from the smallest present member times the members that hold data. RAID
    // 5 with 4 members of 1000 gives 3000. RAID 60 with 8 members and DisksInGroup 4 has 2 groups,
    // so 8 - 4 = 4 data members give 4000.
    const int64_t n = static_cast<int64_t>(raidInfo.Disks.size());
    const int64_t m = SmallestMemberSize(raidInfo);
    // With DisksInGroup 0 or below, groups equals the member count.
    const int64_t groups = GetGroupCount(static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)), raidInfo.DisksInGroup);
    auto member = [&](int64_t i) -> int64_t {
      return i >= 0 && i < n ? raidInfo.Disks[static_cast<size_t>(i)].Size : 0;
    };
    int64_t r = 0;
    switch (raidInfo.RaidType) {
      case T::rt0: r = Mul(m, n); break;
      case T::rt1: {
        r = m;
        // RAID 1 takes the size of the first present member and falls back to the smallest size
        // only when none is present.
        for (int64_t i = 0; i < n; ++i)
          if (IsDiskPresent(raidInfo, i)) {
            r = member(i);
            break;
          }
        break;
      }
      case T::rt4:
      case T::rt5: r = Mul(m, n - 1); break;
      case T::rt6:
      case T::rt5ee: r = Mul(m, n - 2); break;
      // Mul's overflow value -1 divides to 0 here, so the clamp below is not needed for it.
      case T::rt1e: r = Mul(m, n) / 2; break;
      // A mirror of stripes holds one stripe of DisksInGroup members.
      case T::rt01: r = Mul(m, raidInfo.DisksInGroup); break;
      // Each mirror group stores one member's worth of data.
      case T::rt10: r = Mul(m, groups); break;
      case T::rt50: r = Mul(m, n - groups); break;
      case T::rt60: r = Mul(m, n - 2 * groups); break;
      case T::rtUnraid:
      case T::rtUnraidDP: {
        // The Unraid size comes from the member at UnraidDiskNumber. When that size is 0, it falls
        // back to member 0, and for dual parity to member 1. An index outside Disks gives 0.
        const int64_t u = raidInfo.UnraidDiskNumber;
        if (u < 0 || u >= n) return 0;
        r = member(u);
        if (r <= 0) r = member(0);
        if (r <= 0 && raidInfo.RaidType == T::rtUnraidDP && n >= 2) r = member(1);
        break;
      }
      case T::rtJbod:
        for (const TRaidDisk& d : raidInfo.Disks)
          if (d.Size > 0 && __builtin_add_overflow(r, d.Size, &r)) return 0;
        break;
      default: r = 0; break;
    }
    // A negative product, from an overflow or from too few members (RAID 6 with one member gives m
    // x -1), reports 0.
    return r < 0 ? 0 : r;
  } catch (...) {
    return 0;
  }
}

int64_t TRaid::GetDiskSize(const TRaidInfo& raidInfo) const {
  // The inverse of GetSize: a member's size from the array's Size. RAID 5 of 3000 over 4 members
  // gives 1000, and RAID 1E of 3000 over 3 members gives 2000.
  const int64_t size = raidInfo.Size;
  const int64_t n = static_cast<int64_t>(raidInfo.Disks.size());
  if (size <= 0 || n == 0) return 0;
  const int64_t groups = GetGroupCount(static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)), raidInfo.DisksInGroup);
  // A divisor of 0 or below, from too few members, gives 0 rather than dividing.
  auto div = [size](int64_t d) -> int64_t { return d > 0 ? size / d : 0; };
  int64_t r = 0;
  switch (raidInfo.RaidType) {
    case T::rt0: r = div(n); break;
    case T::rt1:
    case T::rtUnraid:
    case T::rtUnraidDP: r = size; break;
    case T::rt4:
    case T::rt5: r = div(n - 1); break;
    case T::rt6:
    case T::rt5ee: r = div(n - 2); break;
    case T::rt1e: r = Mul(div(n), 2); break;
    case T::rt01: r = div(raidInfo.DisksInGroup); break;
    case T::rt10: r = div(groups); break;
    case T::rt50: r = div(n - groups); break;
    case T::rt60: r = div(n - 2 * groups); break;
    default: r = 0; break;
  }
  return r < 0 ? 0 : r;
}

TRaidStatus TRaid::GetStatus(const TRaidInfo& raidInfo) {
  const int64_t n = static_cast<int64_t>(raidInfo.Disks.size());
  // With no members the status is unknown, and with every member present it is good. Only then are
  // groups examined.
  if (n == 0) return TRaidStatus::rsUnknown;
  int64_t missing = 0;
  for (int64_t i = 0; i < n; ++i)
    if (!IsDiskPresent(raidInfo, i)) ++missing;
  if (missing == 0) return TRaidStatus::rsGood;
  try {
    const TRaidStatus recoverable = TRaidStatus::rsRecoverable, broken = TRaidStatus::rsBroken;
    const int64_t k = raidInfo.DisksInGroup;
    // The most members missing (or absent) in one group.
    int64_t w = 0;
    if (k > 0) {
      // Only whole groups of k are counted. When n is below k, the single group's positions past n
      // count as missing because IsDiskPresent is false there.
      const int64_t groups = std::max<int64_t>(1, n / k);
      for (int64_t g = 0; g < groups; ++g) {
        int64_t count = 0;
        for (int64_t p = 0; p < k; ++p)
          if (!IsDiskPresent(raidInfo, g * k + p)) ++count;
        w = std::max(w, count);
      }
    }
    switch (raidInfo.RaidType) {
      // RAID 1 survives while any member is left.
      case T::rt1: return missing < n ? recoverable : broken;
      case T::rt4:
      case T::rt5:
      case T::rt5e:
      case T::rt5ee:
      case T::rt50: return w <= 1 ? recoverable : broken;
      case T::rt6:
      case T::rt60: return w <= 2 ? recoverable : broken;
      // RAID 10 stays readable while each mirror group keeps at least one member.
      case T::rt10: return w < k ? recoverable : broken;
      case T::rt01: {
        // RAID 01 needs every position p to be kept by at least one stripe group. For example,
        // with k = 2 and members 0 and 3 missing, position 0 survives in member 2 and position 1
        // in member 1.
        if (k < 1) return broken;
        for (int64_t p = 0; p < k; ++p) {
          bool kept = false;
          for (int64_t g = 0; !kept && g * k + p < n; ++g) kept = IsDiskPresent(raidInfo, g * k + p);
          if (!kept) return broken;
        }
        return recoverable;
      }
      case T::rt1e: {
        // Without a block size the layout cannot be mapped, so RAID 1E is assumed readable.
        if (raidInfo.BlockSize <= 0) return recoverable;
        const int32_t bps = raidInfo.BytesPerSector > 0 ? raidInfo.BytesPerSector : 512;
        for (int64_t i = 0; i < n; ++i) {
          // Maps the first sector of each of the first n blocks (block i starts at i x BlockSize /
          // bps). The member that block is read from must be present, or the array counts as
          // broken.
          const TRaidReadBlocks blocks = GetReadBlocks(raidInfo, i * raidInfo.BlockSize / bps, 1, bps);
          if (blocks.empty() || blocks[0].DiskIndex < 0 || !IsDiskPresent(raidInfo, blocks[0].DiskIndex))
            return broken;
        }
        return recoverable;
      }
      case T::rtRaidz: return missing <= 1 ? recoverable : broken;
      case T::rtRaidz2: return missing <= 2 ? recoverable : broken;
      case T::rtRaidz3: return missing <= 3 ? recoverable : broken;
      case T::rtUnraid:
      case T::rtUnraidDP: {
        const int64_t bearable = raidInfo.RaidType == T::rtUnraid ? 1 : 2;
        const int64_t u = raidInfo.UnraidDiskNumber;
        // A present member at UnraidDiskNumber makes Unraid recoverable whatever else is missing;
        // otherwise up to 1 (or 2 for dual parity) missing members are borne.
        if (u >= 0 && u < n && IsDiskPresent(raidInfo, u)) return recoverable;
        return missing <= bearable ? recoverable : broken;
      }
      // RAID 0, JBOD and types without a rule are broken as soon as any member is missing.
      default: return broken;
    }
  } catch (...) {
    return TRaidStatus::rsBroken;
  }
}

std::string TRaid::GetStatus(TRaidStatus status) const {
  try {
    switch (status) {
      case TRaidStatus::rsUnknown: return "";
      case TRaidStatus::rsGood: return RaidText(12);
      case TRaidStatus::rsRecoverable: return RaidText(13);
      case TRaidStatus::rsBroken: return RaidText(14);
    }
  } catch (...) {
  }
  return "";
}

bool TRaid::IsRaidBroken(const TRaidInfo& raidInfo) const {
  // Any status other than good or recoverable, unknown included, counts as broken.
  return raidInfo.Status != TRaidStatus::rsGood && raidInfo.Status != TRaidStatus::rsRecoverable;
}

bool TRaid::Same(const TRaidInfo& a, const TRaidInfo& b) const {
  if (a.Manufacturer != b.Manufacturer || a.Status != b.Status || a.RaidType != b.RaidType ||
      a.BlockOrder != b.BlockOrder || a.BlockSize != b.BlockSize || a.DisksInGroup != b.DisksInGroup ||
      a.ParityGroupOffset != b.ParityGroupOffset || a.RotateParity != b.RotateParity ||
      a.RotateFirstParity != b.RotateFirstParity || a.Name != b.Name || a.Size != b.Size ||
      a.Disks.size() != b.Disks.size())
    return false;
  for (size_t i = 0; i < a.Disks.size(); ++i) {
    const TRaidDisk &x = a.Disks[i], &y = b.Disks[i];
    // Members are compared by drive number, offset and size, position by position, so the same
    // members in another order differ.
    if (x.DriveNumber != y.DriveNumber || x.Offset != y.Offset || x.Size != y.Size) return false;
  }
  return true;
}

bool TRaid::UpdateDisksCount(TRaidInfo& raidInfo) const {
  try {
    // Pads with empty members (drive -1) to the type's minimum and chooses DisksInGroup when it is
    // unset. It then pads until the count is a multiple of DisksInGroup. RAID 50 with 7 members
    // and no group size gets 4 and grows to 8. It returns whether members were added.
    const size_t before = raidInfo.Disks.size();
    // More members than this cannot be a real array; the description is left as it is.
    constexpr size_t kMaxDisks = 4096;
    if (before > kMaxDisks) return false;
    TRaidDisk empty;
    empty.DriveNumber = -1;
    const size_t minimum = static_cast<size_t>(std::max(0, GetMinimumDisks(raidInfo.RaidType)));
    while (raidInfo.Disks.size() < minimum) raidInfo.Disks.push_back(empty);
    if (raidInfo.DisksInGroup <= 0)
      raidInfo.DisksInGroup = GetDisksInGroup(raidInfo.RaidType, static_cast<int32_t>(raidInfo.Disks.size()))[0];
    // The bound keeps a huge group size from padding the list to that many members.
    if (raidInfo.DisksInGroup > 0 && static_cast<size_t>(raidInfo.DisksInGroup) <= kMaxDisks)
      while (raidInfo.Disks.size() % static_cast<size_t>(raidInfo.DisksInGroup) != 0) raidInfo.Disks.push_back(empty);
    return raidInfo.Disks.size() != before;
  } catch (...) {
    return false;
  }
}

void TRaid::ClearInfo(TRaidInfo& raidInfo) {
  // Resetting to defaults first makes 512-byte sectors and the standard byte order the only
  // non-default values.
  raidInfo = TRaidInfo{};
  raidInfo.BytesPerSector = 512;
  raidInfo.ByteOrder = TRaidByteOrder::rboStandard;
}
