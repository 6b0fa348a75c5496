// Where an array's virtual sectors lie on its members: one mapper per layout, the parity columns of single
// and dual-parity rows, and the collection of a lost block's row for its rebuild.
#include <algorithm>
#include <limits>

#include "engine/raid/raid.h"

namespace {

using T = TRaidType;
using O = TRaidBlockOrder;
using Block = TRaid::TRaidReadBlock;

// Nonnegative remainders.
int64_t Mod(int64_t a, int64_t b) {
  // C++ % truncates toward zero, so a negative result is shifted up: Mod(-1, 5) is 4.
  const int64_t r = a % b;
  return r < 0 ? r + b : r;
}
// The 128-bit version serves RotatedRow, whose products may exceed 64 bits.
int64_t Mod128(__int128 a, int64_t b) {
  const __int128 r = a % b;
  return static_cast<int64_t>(r < 0 ? r + b : r);
}

bool IsSynchronous5(O o) { return o == O::rboLeftSynchronous || o == O::rboRightSynchronous; }
bool IsAsynchronous5(O o) {
  // HP rotates its data like the asynchronous orders.
  return o == O::rboLeftAsynchronous || o == O::rboRightAsynchronous || o == O::rboHP;
}

// Where one data block of a row lies: the member, the member row, the row's P and Q members (-1: none), the
// member the row's rotation starts at, and a member the row leaves out (the RAID 5EE spare, else -1).
struct TPlace {
  // Stays -1 until a layout places the block; Step rejects any member outside 0..n-1.
  int64_t Member = -1;
  int64_t Row = 0;
  int64_t P = -1;
  int64_t Q = -1;
  // CollectRow starts its walk of the row here, so data positions follow rotation order.
  int64_t Start = 0;
  int64_t Excluded = -1;
  bool Parity = false;  // the layout keeps parity: a missing member's block is rebuilt from its row
  int64_t GroupFirst = 0;  // first member of the block's group (rt50, rt60)
  int64_t GroupSize = 0;   // members of the row (the group's for rt50 and rt60)
};

// Data member and rotation start of a dual-parity row of `n` members; false for an order that places none.
bool DualParityPlace(O order, int64_t n, int64_t x, int64_t p, int64_t q, int64_t& member, int64_t& start) {
  switch (order) {
    case O::rboLeftSynchronous:
    case O::rboRightSynchronous:
    case O::rboLeftSynchronousP_Q:
    case O::rboAreca:
      member = Mod(q + 1 + x, n);
      start = Mod(q + 1, n);
      return true;
    case O::rboLeftSynchronousQP:
    case O::rboRightSynchronousQP:
      member = Mod(p + 1 + x, n);
      start = Mod(p + 1, n);
      return true;
    case O::rboLeftAsynchronousQP:
    case O::rboRightAsynchronousQP:
      // The QP orders skip Q before P; the order of the two tests matters when the members are
      // close. For example, with p=1 and q=3, x=2 becomes 2 → 3 → 4.
      member = x;
      if (member >= q) ++member;
      if (member >= p) ++member;
      start = q == 0 ? 1 : 0;
      if (start == p) ++start;
      return true;
    case O::rboLeftSynchronous_QRight:
    case O::rboRightSynchronous_QRight:
    case O::rboPLeft_QRight:
      // The QRight orders keep the last member for Q, so data and P rotate over the first n-1
      // members, which needs at least 2.
      if (n < 2) return false;
      member = Mod(p + 1 + x, n - 1);
      start = Mod(p + 1, n - 1);
      return true;
    case O::rboLeftAsynchronous:
    case O::rboRightAsynchronous:
    case O::rboLeftAsynchronousP_Q:
    case O::rboLeftAsynchronous_QRight:
    case O::rboRightAsynchronous_QRight:
    case O::rboHP:
      member = x;
      if (member >= p) ++member;
      if (member >= q) ++member;
      start = p == 0 ? 1 : 0;
      if (start == q) ++start;
      return true;
    default: return false;
  }
}

// Position within a single-parity group of `k` members; false for an order without one.
bool SingleParityPlace(O order, int64_t k, int64_t x, int64_t p, int64_t& member, int64_t& start) {
  if (IsSynchronous5(order)) {
    member = Mod(p + 1 + x, k);
    start = Mod(p + 1, k);
    return true;
  }
  if (IsAsynchronous5(order)) {
    member = x >= p ? x + 1 : x;
    start = p == 0 ? 1 : 0;
    return true;
  }
  return false;
}

// Holds references to the raid and its info, so it must not outlive them; GetReadBlocks builds it
// as a temporary for one call. c_ is sectors per block: BlockSize 65536 at 512 bytes gives 128.
class TMapper {
 public:
  TMapper(const TRaid& raid, const TRaidInfo& info, int32_t bytesPerSector)
      : raid_(raid), info_(info), s_(bytesPerSector), n_(static_cast<int64_t>(info.Disks.size())) {
    c_ = s_ > 0 ? info.BlockSize / s_ : 0;
    k_ = info.DisksInGroup;
  }

  // Mirror and Unraid layouts yield one block; Auto and RAID-Z layouts yield none. Striped layouts
  // are cut into pieces no longer than a block, up to kMaxMappedBlocks, so the result can cover
  // less than r. Example: c_=128, a=100, r=200 gives pieces of 28, 128 and 44.
  TRaid::TRaidReadBlocks Map(int64_t a, int64_t r) {
    TRaid::TRaidReadBlocks result;
    if (n_ == 0 || r <= 0 || a < 0 || s_ <= 0) return result;
    switch (info_.RaidType) {
      case T::rt1: MapMirror(a, r, result); return result;
      case T::rtUnraid:
      case T::rtUnraidDP: MapUnraid(a, r, result); return result;
      case T::rtAuto:
      case T::rtRaidz:
      case T::rtRaidz2:
      case T::rtRaidz3: return result;
      default: break;
    }
    while (r > 0 && result.size() < TRaid::kMaxMappedBlocks) {
      Block b;
      if (!Step(a, r, b) || b.SectorCount <= 0) break;
      a += b.SectorCount;
      r -= b.SectorCount;
      result.push_back(std::move(b));
    }
    return result;
  }

 private:
  bool Present(int64_t i) const { return TRaid::IsDiskPresent(info_, i); }

  // Copies member `i`'s identity into a block or list entry.
  void Assign(Block& b, int64_t i) const {
    const TRaidDisk& d = info_.Disks[static_cast<size_t>(i)];
    b.IsParentDrive = d.IsParentDrive;
    b.DriveNumber = d.DriveNumber;
    b.Offset = d.Offset;
    b.DiskIndex = static_cast<int32_t>(i);
  }

  // Marks a block whose start lies at or beyond its member's data (Size above 0) with StartingSector -1.
  void SizeTest(Block& b, int64_t member, int64_t extraBytes = 0) const {
    const int64_t size = info_.Disks[static_cast<size_t>(member)].Size;
    if (size <= 0) return;
    int64_t start = 0;
    if (__builtin_mul_overflow(b.StartingSector, static_cast<int64_t>(s_), &start) ||
        __builtin_add_overflow(start, extraBytes, &start) || start >= size)
      b.StartingSector = -1;
  }

  // One block of a striped layout at virtual sector a with r sectors left; false ends the mapping.
  bool Step(int64_t a, int64_t r, Block& b) {
    if (info_.RaidType == T::rtJbod) return StepJbod(a, r, b);
    if (c_ <= 0) return false;
    // d is the array's block index and o the offset inside it: a=300 with c_=128 gives d=2, o=44.
    const int64_t d = a / c_, o = a % c_;
    TPlace place;
    if (info_.RaidType == T::rt1e) return StepNearFar(d, o, r, b);
    if (!Place(d, place)) return false;
    if (place.Member < 0 || place.Member >= n_) return false;
    int64_t start = 0;
    if (__builtin_mul_overflow(c_, place.Row, &start) || __builtin_add_overflow(start, o, &start)) return false;
    Assign(b, place.Member);
    b.StartingSector = start;
    b.SectorCount = std::min(r, c_ - o);
    // A block on a missing member of a parity layout is rebuilt from its row and skips the size
    // test.
    if (place.Parity && !Present(place.Member)) {
      CollectRow(b, place);
      return true;
    }
    SizeTest(b, place.Member);
    return true;
  }

  // Parity rotates over DisksInGroup when it is set, else over all members.
  int64_t ParityRotationWidth() const { return k_ > 0 ? k_ : n_; }

  // Fills p with the block's member and member row for each striped layout. A false return ends
  // the mapping.
  bool Place(int64_t d, TPlace& p) {
    const O order = info_.BlockOrder;
    p.GroupSize = n_;
    switch (info_.RaidType) {
      case T::rt0:
        // Plain striping: n=3, d=7 is member 1, row 2.
        p.Member = d % n_;
        p.Row = d / n_;
        return true;
      case T::rt01: {
        if (k_ <= 0) return false;
        int64_t m = d % k_;
        // Missing in the first half, the block is read from its twin k_ members further on.
        if (!Present(m) && m + k_ < n_) m += k_;
        p.Member = m;
        p.Row = d / k_;
        return true;
      }
      case T::rt10: {
        if (k_ <= 0 || n_ / k_ <= 0) return false;
        const int64_t groups = n_ / k_;
        // Each group's blocks start at its first member, with the next member as fallback.
        int64_t m = k_ * (d % groups);
        if (!Present(m) && m + 1 < n_) m += 1;
        p.Member = m;
        p.Row = d / groups;
        return true;
      }
      case T::rt4: {
        if (n_ < 2) return false;
        p.Parity = true;
        // Each row holds n-1 data blocks beside a fixed parity member: member 0 for left parity,
        // the last member for right parity.
        p.Row = d / (n_ - 1);
        if (order == O::rboLeftParity) {
          p.Member = 1 + d % (n_ - 1);
          p.P = 0;
          p.Start = 1;
        } else if (order == O::rboRightParity) {
          p.Member = d % (n_ - 1);
          p.P = n_ - 1;
          p.Start = 0;
        } else {
          return false;
        }
        return true;
      }
      case T::rt5:
      case T::rt5e: {
        if (n_ < 2 || (info_.RaidType == T::rt5e && order == O::rboHP)) return false;
        p.Parity = true;
        const int64_t t = d / (n_ - 1);
        p.P = raid_.GetParityCol50(t, order, 1, 0, static_cast<int32_t>(ParityRotationWidth()), info_.RotateParity,
                                   info_.RotateFirstParity, info_.ParityGroupOffset);
        if (!SingleParityPlace(order, n_, d % (n_ - 1), p.P, p.Member, p.Start)) return false;
        // rt5e adds one extra member row after every n data rows: n=4, t=5 gives row 6.
        p.Row = info_.RaidType == T::rt5e ? t + t / n_ : t;
        return true;
      }
      case T::rt5ee: {
        if (n_ < 3) return false;
        p.Parity = true;
        const int64_t t = d / (n_ - 2), x = d % (n_ - 2);
        p.P = raid_.GetParityCol50(t, order, 1, 0, static_cast<int32_t>(ParityRotationWidth()), info_.RotateParity,
                                   info_.RotateFirstParity, info_.ParityGroupOffset);
        p.Row = t;
        const bool left = order == O::rboLeftSynchronous || order == O::rboLeftAsynchronous;
        const bool right = order == O::rboRightSynchronous || order == O::rboRightAsynchronous;
        if (!left && !right) return false;
        // The left-out member sits next to P: before it for left orders, after it for right
        // orders. The asynchronous branch below lists the remaining members in ascending order.
        p.Excluded = left ? Mod(p.P - 1, n_) : Mod(p.P + 1, n_);
        if (order == O::rboLeftSynchronous) {
          p.Member = Mod(p.P + 1 + x, n_);
          p.Start = Mod(p.P + 1, n_);
        } else if (order == O::rboRightSynchronous) {
          p.Member = Mod(p.Excluded + 1 + x, n_);
          p.Start = Mod(p.Excluded + 1, n_);
        } else {
          int64_t seen = 0;
          p.Start = -1;
          for (int64_t m = 0; m < n_; ++m) {
            if (m == p.P || m == p.Excluded) continue;
            if (p.Start < 0) p.Start = m;
            if (seen++ == x) {
              p.Member = m;
              break;
            }
          }
          if (p.Start < 0) return false;
        }
        return true;
      }
      case T::rt6: {
        if (n_ < 3) return false;
        p.Parity = true;
        // Each row holds n-2 data blocks beside P and Q.
        const int64_t t = d / (n_ - 2);
        int32_t pp = 0, qq = 0;
        raid_.GetParityCol60(t, order, 1, 0, static_cast<int32_t>(n_), info_.RotateParity, info_.RotateFirstParity,
                             info_.ParityGroupOffset, pp, qq);
        p.P = pp;
        p.Q = qq;
        p.Row = t;
        return DualParityPlace(order, n_, d % (n_ - 2), p.P, p.Q, p.Member, p.Start);
      }
      case T::rt50: {
        if (k_ < 2 || n_ / k_ <= 0) return false;
        p.Parity = true;
        const int64_t groups = n_ / k_;
        // k-1 consecutive blocks fill one group's row before moving to the next group. Each row
        // then holds n-groups data blocks. Example: n=6, k=3: d=5 gives group 0, row 1, x=1.
        const int64_t g = (d / (k_ - 1)) % groups;
        const int64_t t = d / (n_ - groups);
        const int64_t col = raid_.GetParityCol50(t, order, static_cast<int32_t>(groups), static_cast<int32_t>(g),
                                                 static_cast<int32_t>(k_), info_.RotateParity, info_.RotateFirstParity,
                                                 info_.ParityGroupOffset);
        int64_t pos = 0, start = 0;
        if (!SingleParityPlace(order, k_, d % (k_ - 1), col, pos, start)) return false;
        p.GroupFirst = g * k_;
        p.GroupSize = k_;
        p.Member = p.GroupFirst + pos;
        p.P = p.GroupFirst + col;
        p.Start = p.GroupFirst + start;
        p.Row = t;
        return true;
      }
      case T::rt60: {
        if (k_ < 3 || n_ / k_ <= 0) return false;
        // Only these orders are accepted for rt60; any other gives no place.
        switch (order) {
          case O::rboLeftAsynchronous:
          case O::rboRightAsynchronous:
          case O::rboHP:
          case O::rboLeftSynchronousQP:
          case O::rboRightSynchronousQP:
          case O::rboLeftSynchronous:
          case O::rboRightSynchronous:
          case O::rboLeftAsynchronousQP:
          case O::rboRightAsynchronousQP: break;
          default: return false;
        }
        p.Parity = true;
        const int64_t groups = n_ / k_;
        const int64_t g = (d / (k_ - 2)) % groups;
        // As in rt50, but each group gives up two members: the row holds n - 2·groups data blocks.
        const int64_t t = d / (n_ - 2 * groups);
        int32_t pp = 0, qq = 0;
        raid_.GetParityCol60(t, order, static_cast<int32_t>(groups), static_cast<int32_t>(g), static_cast<int32_t>(k_),
                             info_.RotateParity, info_.RotateFirstParity, info_.ParityGroupOffset, pp, qq);
        int64_t pos = 0, start = 0;
        if (!DualParityPlace(order, k_, d % (k_ - 2), pp, qq, pos, start)) return false;
        p.GroupFirst = g * k_;
        p.GroupSize = k_;
        p.Member = p.GroupFirst + pos;
        p.P = p.GroupFirst + pp;
        p.Q = p.GroupFirst + qq;
        p.Start = p.GroupFirst + start;
        p.Row = t;
        return true;
      }
      default: return false;
    }
  }

  // RAID 1E: the first copy where its member is present, else the second copy.
  bool StepNearFar(int64_t d, int64_t o, int64_t r, Block& b) {
    int64_t e = 0, h = 0, f = 0, u = 0;
    bool far = false;
    switch (info_.BlockOrder) {
      case O::rboNear:
        // Keeps 2d+1 within int64.
        if (d > std::numeric_limits<int64_t>::max() / 2 - 1) return false;
        e = (2 * d) % n_;
        h = (2 * d) / n_;
        f = (2 * d + 1) % n_;
        u = (2 * d + 1) / n_;
        break;
      case O::rboInterleaved:
        e = d % n_;
        if (__builtin_mul_overflow(d / n_, int64_t{2}, &h)) return false;
        f = (e + 1) % n_;
        u = h + 1;
        break;
      case O::rboFar:
        e = d % n_;
        h = d / n_;
        f = (e + 1) % n_;
        u = h;
        far = true;
        break;
      default: return false;
    }
    const int64_t member = Present(e) ? e : f;
    const int64_t row = member == e ? h : u;
    int64_t start = 0;
    if (__builtin_mul_overflow(c_, row, &start) || __builtin_add_overflow(start, o, &start)) return false;
    Assign(b, member);
    b.StartingSector = start;
    b.SectorCount = std::min(r, c_ - o);
    int64_t extra = 0;
    if (member != e && far) {
      // The far copies begin halfway into each member.
      extra = info_.Disks[static_cast<size_t>(f)].Size / 2;
      if (__builtin_add_overflow(b.Offset, extra, &b.Offset)) return false;
    }
    SizeTest(b, member, extra);
    return true;
  }

  // Members follow one another in list order, and members with no usable size are skipped.
  // Example: spans of 2048 and 4096 sectors: a=3000 maps to member 1 at sector 952, for at most
  // 3144 sectors.
  bool StepJbod(int64_t a, int64_t r, Block& b) {
    int64_t spanStart = 0;
    for (int64_t i = 0; i < n_; ++i) {
      const int64_t size = info_.Disks[static_cast<size_t>(i)].Size;
      if (size <= 0) continue;
      const int64_t span = size / s_;
      if (span <= 0) continue;
      if (a < spanStart + span) {
        Assign(b, i);
        b.StartingSector = a - spanStart;
        b.SectorCount = std::min(r, spanStart + span - a);
        return true;
      }
      if (__builtin_add_overflow(spanStart, span, &spanStart)) return false;
    }
    return false;
  }

  // Reads everything from the first present member. If none is present, the result stays empty.
  void MapMirror(int64_t a, int64_t r, TRaid::TRaidReadBlocks& result) const {
    for (int64_t i = 0; i < n_; ++i) {
      if (!Present(i)) continue;
      Block b;
      Assign(b, i);
      b.DataBlockNumber = static_cast<int32_t>(i);
      b.StartingSector = a;
      b.SectorCount = r;
      result.push_back(std::move(b));
      return;
    }
  }

  // Reads member UnraidDiskNumber directly. If it is missing, it is rebuilt from a row with P on
  // member 0 and data from member 1; the DP variant adds Q on member 1, with data from member 2.
  // Every member is read at the same sectors.
  void MapUnraid(int64_t a, int64_t r, TRaid::TRaidReadBlocks& result) const {
    const int64_t u = info_.UnraidDiskNumber;
    if (u < 0 || u >= n_) return;
    Block b;
    Assign(b, u);
    b.StartingSector = a;
    b.SectorCount = r;
    if (!Present(u)) {
      TPlace place;
      place.GroupSize = n_;
      place.P = 0;
      if (info_.RaidType == T::rtUnraid) {
        place.Start = 1;
      } else {
        if (n_ < 2) return;
        place.Start = 2;
        place.Q = 1;
      }
      place.Member = u;
      CollectRow(b, place);
    } else {
      SizeTest(b, u);
    }
    result.push_back(std::move(b));
  }

  // The row of a block on a missing member: its data blocks in rotation order (the lost one included),
  // and its P and Q blocks where their members are present. A row that lost more members than its parity
  // bears keeps empty lists.
  void CollectRow(Block& b, const TPlace& place) const {
    b.DrivePosParityP = static_cast<int32_t>(place.P);
    b.DrivePosParityQ = static_cast<int32_t>(place.Q);
    // A row survives one missing member per parity column it has.
    const int64_t tolerance = (place.P >= 0 ? 1 : 0) + (place.Q >= 0 ? 1 : 0);
    const int64_t k = place.GroupSize;
    const int64_t first = place.GroupFirst;
    int64_t lost = 0;
    for (int64_t j = 0; j < k; ++j) {
      // Walks the group's k members from Start and wraps inside the group: first=3, k=3, Start=4
      // gives 4, 5, 3.
      const int64_t w = first + Mod(place.Start - first + j, k);
      // DataBlockNumber becomes the lost block's index in ParityData, since its entry is pushed
      // next.
      if (w == place.Member) b.DataBlockNumber = static_cast<int32_t>(b.ParityData.size());
      if (w == place.Excluded) continue;
      const bool present = Present(w);
      // The lost member counts toward the total, so with only P a second missing member empties
      // the lists.
      if (!present && ++lost > tolerance) {
        b.ParityData.clear();
        b.ParityP.clear();
        b.ParityQ.clear();
        return;
      }
      if (w < 0 || w >= n_) continue;
      Block entry;
      Assign(entry, w);
      entry.StartingSector = b.StartingSector;
      entry.SectorCount = b.SectorCount;
      // A missing P or Q is left out, while missing data members keep their entries so the
      // positions hold.
      if (w == place.P) {
        if (present) b.ParityP.push_back(std::move(entry));
      } else if (w == place.Q) {
        if (present) b.ParityQ.push_back(std::move(entry));
      } else {
        b.ParityData.push_back(std::move(entry));
      }
    }
  }

  const TRaid& raid_;
  const TRaidInfo& info_;
  int64_t s_;
  int64_t n_;
  int64_t c_ = 0;
  int64_t k_ = 0;
};

// Row number after the rotation runs and the group offset (the common first steps of both parity columns),
// wide enough that no row of a 64-bit request overflows.
__int128 RotatedRow(int64_t row, int32_t groups, int32_t group, int32_t disksInGroup, int32_t rotateParity,
                    int32_t rotateFirstParity, bool parityGroupOffset) {
  __int128 t = row;
  if (rotateParity > 1) {
    const int64_t first = rotateFirstParity > 0 ? rotateFirstParity : rotateParity;
    t = row < first ? 0 : (row - first) / rotateParity + 1;
  }
  if (parityGroupOffset) t = t + group + Mod128(t * (static_cast<__int128>(groups) - 1), disksInGroup);
  return t;
}

}  // namespace

TRaid::TRaidReadBlocks TRaid::GetReadBlocks(const TRaidInfo& raidInfo, int64_t startingSector, int64_t sectorCount,
                                            int32_t bytesPerSector) const {
  try {
    // Any exception yields an empty list of blocks.
    return TMapper(*this, raidInfo, bytesPerSector).Map(startingSector, sectorCount);
  } catch (...) {
    return {};
  }
}

// Left orders and HP move parity down from the last member, and right orders move it up from
// member 0. Example, k=4: left t=5 gives 2, right t=5 gives 1. Other orders give 0.
int32_t TRaid::GetParityCol50(int64_t row, TRaidBlockOrder blockOrder, int32_t groups, int32_t group,
                              int32_t disksInGroup, int32_t rotateParity, int32_t rotateFirstParity,
                              bool parityGroupOffset) const {
  if (disksInGroup <= 0) return 0;
  const __int128 t =
      RotatedRow(row, groups, group, disksInGroup, rotateParity, rotateFirstParity, parityGroupOffset);
  switch (blockOrder) {
    case O::rboLeftSynchronous:
    case O::rboLeftAsynchronous:
    case O::rboHP: return static_cast<int32_t>(disksInGroup - 1 - Mod128(t, disksInGroup));
    case O::rboRightSynchronous:
    case O::rboRightAsynchronous: return static_cast<int32_t>(Mod128(t, disksInGroup));
    default: return 0;
  }
}

// Writes P and Q columns for the rotated row. For k ≤ 1 or an order not listed, both out-values
// keep what the caller passed.
void TRaid::GetParityCol60(int64_t row, TRaidBlockOrder blockOrder, int32_t groups, int32_t group,
                           int32_t disksInGroup, int32_t rotateParity, int32_t rotateFirstParity,
                           bool parityGroupOffset, int32_t& parityP, int32_t& parityQ) const {
  const int64_t k = disksInGroup;
  if (k <= 1) return;
  const __int128 t =
      RotatedRow(row, groups, group, disksInGroup, rotateParity, rotateFirstParity, parityGroupOffset);
  int64_t p = parityP, q = parityQ;
  switch (blockOrder) {
    case O::rboLeftSynchronous:
    case O::rboLeftAsynchronous:
    case O::rboHP:
      // k=5: t=0 gives q=4, p=3; t=1 gives q=3, p=2.
      q = k - 1 - Mod128(t, k);
      p = Mod(q + k - 1, k);
      break;
    case O::rboLeftSynchronousQP:
    case O::rboLeftAsynchronousQP:
      p = k - 1 - Mod128(t, k);
      q = Mod(p + k - 1, k);
      break;
    case O::rboRightSynchronous:
    case O::rboRightAsynchronous:
      p = Mod128(t, k);
      q = Mod(p + 1, k);
      break;
    case O::rboRightSynchronousQP:
    case O::rboRightAsynchronousQP:
      q = Mod128(t, k);
      p = Mod(q + 1, k);
      break;
    case O::rboLeftSynchronousP_Q:
    case O::rboLeftAsynchronousP_Q:
      // P rotates down from the last member, with Q right after it and wrapping: k=5, t=0 gives
      // p=4, q=0.
      p = k - 1 - Mod128(t, k);
      q = Mod(p + 1, k);
      break;
    case O::rboLeftSynchronous_QRight:
    case O::rboLeftAsynchronous_QRight:
      // Q stays on the last member while P rotates over the other k-1 members.
      p = k - 2 - Mod128(t, k - 1);
      q = k - 1;
      break;
    case O::rboRightSynchronous_QRight:
    case O::rboRightAsynchronous_QRight:
      p = Mod128(t, k - 1);
      q = k - 1;
      break;
    case O::rboPLeft_QRight:
      p = 0;
      q = k - 1;
      break;
    case O::rboAreca:
      // Q moves two members per row: k=5, t=1 gives q=2, p=1; t=3 gives q=3, p=2.
      q = k - 1 - Mod(2 * Mod128(t, k), k);
      p = Mod(q + k - 1, k);
      break;
    default: return;
  }
  parityP = static_cast<int32_t>(p);
  parityQ = static_cast<int32_t>(q);
}
