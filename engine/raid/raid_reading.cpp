// Reading an array: every mapped block is read from its member, a block of a missing member is rebuilt from
// its row (XOR with P, Q alone, or P and Q together for two lost blocks of a dual-parity row), and the
// array's byte order is applied. The GF(2^8) arithmetic of the rebuild is engine/core/galois.
#include <algorithm>
#include <cstring>

#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/galois.h"
#include "engine/core/sectors.h"
#include "engine/raid/raid.h"

// Reads a logical range of an array by splitting it with GetReadBlocks into per-member blocks and
// copying each block from its member through ReadMemberBlock. A block whose member is absent is
// rebuilt from the rest of its row by one of the three restore routines. The Galois helpers weight
// each data block by a power chosen by QCoefficient, and that choice must match the layout that
// wrote Q. FLastDriveNil is the shared flag through which a read reports data that was missing or
// could not be rebuilt, including data from arrays nested as members, and depth_ bounds that
// nesting. The hook tables are filled at load time so that other layers reach the global object.
TRaid Raid;

namespace {

using T = TRaidType;

// Arrays may stand among the members of other arrays; a description that names itself must not recurse
// without end.
constexpr int32_t kMaxNesting = 8;
// Largest single member read: the sector reader refuses more in one go.
constexpr uint64_t kMaxMemberRead = 0x40000000;

// Only these three layouts may rebuild a lost block from Q or from P and Q together; every other
// type tries P alone.
bool IsDualParity(TRaidType type) { return type == T::rt6 || type == T::rt60 || type == T::rtUnraidDP; }

// Works 8 bytes at a time, moved through memcpy so the buffers need no particular alignment; bytes
// past the last whole word are done one by one, so 13 bytes take one word and five single bytes.
void XorInto(uint8_t* destination, const uint8_t* source, size_t size) {
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, destination + i, 8);
    std::memcpy(&b, source + i, 8);
    a ^= b;
    std::memcpy(destination + i, &a, 8);
  }
  for (; i < size; ++i) destination[i] ^= source[i];
}

// Multiplication by one constant as a table, so a block costs one lookup per byte.
struct TMulTable {
  std::array<uint8_t, 256> Row{};
};

// Raises the counter for the lifetime of a scope and lowers it on every exit, including one by
// exception, so the depth is back where it was after each read.
struct TDepthGuard {
  explicit TDepthGuard(int32_t& depth) : depth_(depth) { ++depth_; }
  ~TDepthGuard() { --depth_; }
  int32_t& depth_;
};

}  // namespace

TRaid::TRaid() = default;

int32_t TRaid::GaloisMult(int32_t a, int32_t b) const { return ::GaloisMult(a, b); }

int32_t TRaid::GaloisDiv(int32_t a, int32_t b) const { return ::GaloisDiv(a, b); }

// Reverses each whole group of four bytes in place, so 01 02 03 04 becomes 04 03 02 01; one to
// three trailing bytes are left as they are.
void TRaid::Reverse4Bytes(uint8_t* data, size_t size) {
  for (size_t i = 0; i + 4 <= size; i += 4) {
    std::swap(data[i], data[i + 3]);
    std::swap(data[i + 1], data[i + 2]);
  }
}

// Gives the power that weights data block index of the row in Q. For rt60 positions count within a
// group of DisksInGroup members, otherwise over all members. With absolute numbering the weight is
// the member's place in its group. For Linux or unknown layouts it counts the row's data members
// met from the one after Q, wrapping within the group and skipping P and Q: with k 5, P on 3 and Q
// on 4, member 0 weighs 0 and member 1 weighs 1. Any other case, including Q outside the block's
// group, falls back to the index. Results are taken mod 255 because powers repeat every 255 in
// GF(2^8).
int32_t TRaid::QCoefficient(const TRaidInfo& raidInfo, const TRaidReadBlock& block, size_t index) const {
  const int64_t n = static_cast<int64_t>(raidInfo.Disks.size());
  const int64_t k = raidInfo.RaidType == T::rt60 && raidInfo.DisksInGroup > 0 ? raidInfo.DisksInGroup : n;
  const int64_t w = block.ParityData[index].DiskIndex;
  if (k <= 0 || w < 0) return static_cast<int32_t>(index % 255);
  if (raidInfo.ParityQAbsoluteDiskNumbers) return static_cast<int32_t>((w % k) % 255);
  if (raidInfo.Manufacturer == TRaidManufacturer::rmLinux || raidInfo.Manufacturer == TRaidManufacturer::rmUnknown) {
    // Linux md weights the row's data blocks from the member after Q, wrapping, P and Q passed over.
    const int64_t first = (w / k) * k;
    const int64_t q = block.DrivePosParityQ, p = block.DrivePosParityP;
    if (q >= first && q < first + k) {
      int64_t weight = 0;
      for (int64_t j = 1; j <= k; ++j) {
        const int64_t m = first + (q - first + j) % k;
        if (m == w) return static_cast<int32_t>(weight % 255);
        if (m != p && m != q) ++weight;
      }
    }
  }
  return static_cast<int32_t>(index % 255);
}

// Copies one block from its member into destination, which always receives length bytes, with
// zeros where nothing could be read. The range is placed in the member's own sectors, which may be
// larger than the array's: bytesPerSector 512, StartingSector 3 and two sectors on a 4096-byte
// member give bytes 1536 to 2560, so one member sector is read whole and 1024 bytes are copied
// from 1536. Returns false on a bad block, an overflow, a refused size, a short read or data
// missing inside a nested array.
bool TRaid::ReadMemberBlock(PDriveInfo drive, const TRaidReadBlock& block, uint8_t* destination,
                            uint32_t bytesPerSector) {
  const uint64_t length = static_cast<uint64_t>(bytesPerSector) * static_cast<uint64_t>(block.SectorCount);
  PDriveInfo member = nullptr;
  if (block.IsParentDrive) member = drive;
  else if (!Drives.IsWrongNumber(block.DriveNumber)) member = &Drives.List[static_cast<size_t>(block.DriveNumber)];
  if (member == nullptr || block.StartingSector < 0 || block.SectorCount <= 0) {
    std::memset(destination, 0, length);
    return false;
  }
  // Kept at least 1 so the divisions below never divide by zero.
  const int64_t f = std::max<int64_t>(1, Drives.GetBytesPerSector(member));
  int64_t b0 = 0, b1 = 0, first = 0;
  if (__builtin_mul_overflow(block.StartingSector, static_cast<int64_t>(bytesPerSector), &b0) ||
      __builtin_add_overflow(b0, block.Offset, &b0) || b0 < 0 ||
      __builtin_add_overflow(b0, static_cast<int64_t>(length), &b1)) {
    std::memset(destination, 0, length);
    return false;
  }
  const int64_t firstSector = b0 / f;
  // Rounds the end up to a whole sector, so a range ending inside a sector still reads that
  // sector.
  const int64_t count = b1 / f - firstSector + (b1 % f > 0 ? 1 : 0);
  const uint64_t skip = static_cast<uint64_t>(b0 - firstSector * f);
  const uint64_t readBytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(f);
  // Also refuses a member start plus sector number that would overflow the absolute sector.
  if (readBytes > kMaxMemberRead || __builtin_add_overflow(member->FirstSector, firstSector, &first)) {
    std::memset(destination, 0, length);
    return false;
  }
  // When the range starts on a member sector boundary and fills whole sectors exactly, the read
  // lands in destination with no copy.
  const bool direct = skip == 0 && readBytes == length;
  TByteDynArray work;
  if (!direct && !SafeSetLength(work, static_cast<int64_t>(readBytes))) {
    std::memset(destination, 0, length);
    return false;
  }
  uint8_t* target = direct ? destination : work.data();
  const bool nested = Drives.IsRaid(member);
  // Cleared before the read, so its value afterwards reflects only what a nested array's read
  // reported.
  FLastDriveNil = false;
  uint32_t got = 0;
  // An LVM volume among the members reads through its own layer: ReadSectors follows containers.
  got = ::ReadSectors(member, first, count, target, true);
  const bool innerMissing = nested && FLastDriveNil;
  // Clamped so a reported count above what was asked cannot push the zero fill or the success test
  // out of range.
  got = static_cast<uint32_t>(std::min<uint64_t>(got, readBytes));
  if (direct) {
    if (got < length) std::memset(destination + got, 0, length - got);
  } else {
    if (got < readBytes) std::memset(work.data() + got, 0, readBytes - got);
    std::memcpy(destination, work.data() + skip, length);
  }
  // The bytes before skip must also have been read for the copied ones to be real.
  return !innerMissing && got >= skip + length;
}

// Rebuilds the block as P XOR every other present data block of the row: with data A, B, C and P =
// A^B^C, a lost B is P^A^C. The block's own slot and entries with a negative disk index or no
// drive are left out. A failed member read still enters the sum, as zeros, and only makes the
// result false.
bool TRaid::RestoreByXor(PDriveInfo drive, const TRaidReadBlock& block, uint8_t* destination,
                         uint32_t bytesPerSector) {
  if (block.ParityP.empty()) return false;
  const int64_t length = static_cast<int64_t>(bytesPerSector) * block.SectorCount;
  TByteDynArray work;
  if (!SafeSetLength(work, length)) return false;
  // Destination holds the running sum, so it starts at zero.
  std::memset(destination, 0, static_cast<size_t>(length));
  bool complete = true;
  auto add = [&](const TRaidReadBlock& entry) {
    if (!ReadMemberBlock(drive, entry, work.data(), bytesPerSector)) complete = false;
    XorInto(destination, work.data(), static_cast<size_t>(length));
  };
  for (size_t i = 0; i < block.ParityData.size(); ++i) {
    if (static_cast<int32_t>(i) == block.DataBlockNumber) continue;
    const TRaidReadBlock& entry = block.ParityData[i];
    if (entry.DiskIndex < 0 || !(entry.IsParentDrive || !Drives.IsWrongNumber(entry.DriveNumber))) continue;
    add(entry);
  }
  add(block.ParityP[0]);
  return complete;
}

// Rebuilds one lost block from Q, the sum of every data block multiplied by the generator raised
// to its weight. XOR removes the weighted sum of the other present blocks from Q, leaving the lost
// block times its own weight, which is then divided out. A failed read counts as zeros and makes
// the result false.
bool TRaid::RestoreByQ(PDriveInfo drive, const TRaidInfo& raidInfo, const TRaidReadBlock& block,
                       uint8_t* destination, uint32_t bytesPerSector) {
  if (block.ParityQ.empty()) return false;
  const int64_t length = static_cast<int64_t>(bytesPerSector) * block.SectorCount;
  TByteDynArray accumulator, work;
  if (!SafeSetLength(accumulator, length) || !SafeSetLength(work, length)) return false;
  bool complete = true;
  const size_t x = static_cast<size_t>(block.DataBlockNumber);
  for (size_t i = 0; i < block.ParityData.size(); ++i) {
    const TRaidReadBlock& entry = block.ParityData[i];
    if (i == x || !(entry.IsParentDrive || !Drives.IsWrongNumber(entry.DriveNumber))) continue;
    if (!ReadMemberBlock(drive, entry, work.data(), bytesPerSector)) complete = false;
    const int32_t g = GaloisPow2(QCoefficient(raidInfo, block, i));
    TMulTable mul;
    // A table per member turns 256 multiplications into one lookup per byte of the block.
    for (int32_t v = 0; v < 256; ++v) mul.Row[static_cast<size_t>(v)] = static_cast<uint8_t>(GaloisMult(g, v));
    for (int64_t b = 0; b < length; ++b) accumulator[static_cast<size_t>(b)] ^= mul.Row[work[static_cast<size_t>(b)]];
  }
  if (!ReadMemberBlock(drive, block.ParityQ[0], work.data(), bytesPerSector)) complete = false;
  // Divide by the lost block's weight: multiply by its inverse.
  const int32_t cx = x < block.ParityData.size() ? QCoefficient(raidInfo, block, x) : 0;
  // Since powers repeat every 255, the inverse of g^cx is g^(255-cx): cx 3 gives g^252, and cx 0
  // gives g^0, which is 1.
  const int32_t inverse = GaloisPow2((255 - cx) % 255);
  TMulTable mul;
  for (int32_t v = 0; v < 256; ++v) mul.Row[static_cast<size_t>(v)] = static_cast<uint8_t>(GaloisMult(inverse, v));
  for (int64_t b = 0; b < length; ++b)
    destination[b] = mul.Row[static_cast<uint8_t>(work[static_cast<size_t>(b)] ^ accumulator[static_cast<size_t>(b)])];
  return complete;
}

// Rebuilds block x when a second data block y of the row is also absent; y is the first other
// absent slot. P XOR the present blocks leaves Dx+Dy, and Q XOR their weighted sum leaves g^cx Dx
// + g^cy Dy. Multiplying the latter by g^-cx and the former by g^e, with e = cy-cx, and adding
// them cancels Dy and leaves (g^e+1) Dx. Only block x is written.
bool TRaid::RestoreByPQ(PDriveInfo drive, const TRaidInfo& raidInfo, const TRaidReadBlock& block,
                        uint8_t* destination, uint32_t bytesPerSector) {
  if (block.ParityP.empty() || block.ParityQ.empty()) return false;
  const size_t x = static_cast<size_t>(block.DataBlockNumber);
  if (x >= block.ParityData.size()) return false;
  auto present = [](const TRaidReadBlock& e) { return e.IsParentDrive || !Drives.IsWrongNumber(e.DriveNumber); };
  size_t y = block.ParityData.size();
  for (size_t i = 0; i < block.ParityData.size(); ++i)
    if (i != x && !present(block.ParityData[i])) {
      y = i;
      break;
    }
  if (y == block.ParityData.size()) return false;
  const int32_t cx = QCoefficient(raidInfo, block, x), cy = QCoefficient(raidInfo, block, y);
  // Adding 255 keeps the difference non-negative: cx 10 and cy 3 give 248.
  const int32_t e = (cy - cx + 255) % 255;
  // Zero only when g^e is 1, that is e 0, where both blocks carry the same weight.
  const int32_t divisor = GaloisPow2(e) ^ 1;
  if (divisor == 0) return false;  // two blocks of one weight cannot be told apart
  const int64_t length = static_cast<int64_t>(bytesPerSector) * block.SectorCount;
  TByteDynArray pb, qb, pa, qa, work;
  if (!SafeSetLength(pb, length) || !SafeSetLength(qb, length) || !SafeSetLength(pa, length) ||
      !SafeSetLength(qa, length) || !SafeSetLength(work, length))
    return false;
  bool complete = ReadMemberBlock(drive, block.ParityP[0], pb.data(), bytesPerSector);
  complete = ReadMemberBlock(drive, block.ParityQ[0], qb.data(), bytesPerSector) && complete;
  for (size_t i = 0; i < block.ParityData.size(); ++i) {
    if (i == x || i == y || !present(block.ParityData[i])) continue;
    if (!ReadMemberBlock(drive, block.ParityData[i], work.data(), bytesPerSector)) complete = false;
    XorInto(pa.data(), work.data(), static_cast<size_t>(length));
    const int32_t g = GaloisPow2(QCoefficient(raidInfo, block, i));
    TMulTable mul;
    for (int32_t v = 0; v < 256; ++v) mul.Row[static_cast<size_t>(v)] = static_cast<uint8_t>(GaloisMult(g, v));
    for (int64_t b = 0; b < length; ++b) qa[static_cast<size_t>(b)] ^= mul.Row[work[static_cast<size_t>(b)]];
  }
  // D_x = (g^-x (Q + Q_xy) + g^(y-x) (P + P_xy)) / (g^(y-x) + 1)
  TMulTable mx, me, md;
  const int32_t gx = GaloisPow2((255 - cx) % 255);
  const int32_t ge = GaloisPow2(e);
  for (int32_t v = 0; v < 256; ++v) {
    mx.Row[static_cast<size_t>(v)] = static_cast<uint8_t>(GaloisMult(gx, v));
    me.Row[static_cast<size_t>(v)] = static_cast<uint8_t>(GaloisMult(ge, v));
    // A negative result from GaloisDiv is stored as 0.
    md.Row[static_cast<size_t>(v)] = static_cast<uint8_t>(std::max(0, GaloisDiv(v, divisor)));
  }
  for (int64_t b = 0; b < length; ++b) {
    const size_t i = static_cast<size_t>(b);
    const uint8_t u = mx.Row[static_cast<uint8_t>(qb[i] ^ qa[i])];
    const uint8_t v = me.Row[static_cast<uint8_t>(pb[i] ^ pa[i])];
    destination[b] = md.Row[static_cast<uint8_t>(u ^ v)];
  }
  return complete;
}

// Reads sectorCount array sectors from startingSector into buffer and returns the number of bytes
// written, leaving FLastDriveNil true when any block came back as zeros. Mapped blocks go into
// buffer one after another in map order, so buffer must hold the whole mapped range.
uint32_t TRaid::ReadSectors(PDriveInfo drive, const TRaidInfo& raidInfo, int64_t startingSector,
                            int64_t sectorCount, void* buffer, uint32_t bytesPerSector) {
  FLastDriveNil = true;
  // The flag is already set, so a refusal here, including one for an array nested too deep, reads
  // as missing.
  if (buffer == nullptr || depth_ >= kMaxNesting) return 0;
  TDepthGuard guard(depth_);
  try {
    // Zero bytes per sector is taken as 512.
    const uint32_t s = bytesPerSector == 0 ? 512 : bytesPerSector;
    const TRaidReadBlocks blocks = GetReadBlocks(raidInfo, startingSector, sectorCount, static_cast<int32_t>(s));
    // An empty map reads nothing and counts as missing.
    bool missing = blocks.empty();
    // The result counts bytes in 32 bits: a request that could not be reported is refused whole.
    uint64_t total = 0;
    for (const TRaidReadBlock& b : blocks) total += static_cast<uint64_t>(b.SectorCount) * s;
    if (total > UINT32_MAX) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t p = 0;
    const bool dual = IsDualParity(raidInfo.RaidType);
    for (const TRaidReadBlock& b : blocks) {
      uint8_t* destination = out + p;
      const uint64_t length = static_cast<uint64_t>(b.SectorCount) * s;
      // A present member is read directly; any other block goes to the rebuild chosen below, and a
      // block that cannot be rebuilt is zeroed and marked missing.
      if (b.DiskIndex >= 0 && IsDiskPresent(raidInfo, b.DiskIndex)) {
        if (!ReadMemberBlock(drive, b, destination, s)) missing = true;
      } else {
        bool rebuilt = false;
        if (!b.ParityData.empty()) {
          if (dual) {
            int64_t present = 0;
            for (const TRaidReadBlock& e : b.ParityData)
              if (e.IsParentDrive || !Drives.IsWrongNumber(e.DriveNumber)) ++present;
            const int64_t k = GetDisksInGroup(raidInfo);
            // Fewer present entries than the group size less three sends the block to the P-and-Q
            // rebuild: with k 6, two present entries choose RestoreByPQ and three do not. Without
            // P, Q alone is used; otherwise plain XOR.
            if (present < k - 3) rebuilt = RestoreByPQ(drive, raidInfo, b, destination, s);
            else if (b.ParityP.empty()) rebuilt = RestoreByQ(drive, raidInfo, b, destination, s);
            else rebuilt = RestoreByXor(drive, b, destination, s);
          } else {
            rebuilt = RestoreByXor(drive, b, destination, s);
          }
        }
        if (!rebuilt) {
          std::memset(destination, 0, length);
          missing = true;
        }
      }
      p += length;
    }
    // Byte order is applied once over the whole assembled output, so rebuilds work on the members'
    // raw bytes.
    if (raidInfo.ByteOrder == TRaidByteOrder::rbo4ByteReverse) Reverse4Bytes(out, p);
    FLastDriveNil = missing;
    // Fits in 32 bits because p ends equal to the total checked above.
    return static_cast<uint32_t>(p);
  } catch (...) {
    FLastDriveNil = true;
    return 0;
  }
}

// Reads a drive that is itself an array, using its own layout and sector size; a null drive or any
// exception gives 0.
uint32_t TRaid::ReadSectors(PDriveInfo drive, int64_t startingSector, int64_t sectorCount, void* buffer) {
  if (drive == nullptr) return 0;
  try {
    return ReadSectors(drive, drive->RaidInfo, startingSector, sectorCount, buffer,
                       static_cast<uint32_t>(Drives.GetBytesPerSector(drive)));
  } catch (...) {
    return 0;
  }
}

// Points the drive and container hook tables at the global object, so other layers reach array
// reads, layout queries and member bookkeeping through them; the physical-drive query always
// reports success.
void InstallRaidLayers() {
  ContainerReaders().Raid = [](PDriveInfo drive, int64_t startingSector, int64_t sectorCount, void* buffer) {
    return Raid.ReadSectors(drive, startingSector, sectorCount, buffer);
  };
  DriveLayers().RaidReadSectors = [](PDriveInfo drive, const TRaidInfo& raidInfo, int64_t startingSector,
                                     int64_t sectorCount, void* buffer, uint32_t bytesPerSector) {
    return Raid.ReadSectors(drive, raidInfo, startingSector, sectorCount, buffer, bytesPerSector);
  };
  DriveLayers().RaidSame = [](const TRaidInfo& a, const TRaidInfo& b) { return Raid.Same(a, b); };
  DriveLayers().RaidTypeName = [](TRaidType raidType, bool useUnknown, bool withInfo) {
    return Raid.GetType(raidType, useUnknown, withInfo);
  };
  DriveLayers().GetRaidPhysical = [](const TRaidInfo& raidInfo, TDriveInfo& result) {
    result = Raid.GetRaidPhysical(raidInfo);
    return true;
  };
  DriveLayers().RaidGetSize = [](const TRaidInfo& raidInfo) { return Raid.GetSize(raidInfo); };
  DriveLayers().RaidGetStatus = [](const TRaidInfo& raidInfo) { return Raid.GetStatus(raidInfo); };
  DriveLayers().RaidDisksInGroup = [](TRaidType raidType, int32_t disksCount) {
    return Raid.GetDisksInGroup(raidType, disksCount);
  };
  DriveLayers().RaidHasUndetectedFields = [](const TRaidInfo& raidInfo) { return Raid.HasUndetectedFields(raidInfo); };
  DriveLayers().RaidFindDrives = [](PDriveInfo drive, bool addUnallocatedSpaceToEmptyDisk) {
    return Raid.FindDrives(drive, addUnallocatedSpaceToEmptyDisk);
  };
  ContainerLayers().RaidDriveDeleted = [](int32_t deleted, std::vector<int32_t>& updated) {
    Raid.DriveDeleted(deleted, updated);
  };
  ContainerLayers().RaidCanDriveBeDeleted = [](int32_t drive) { return Raid.CanDriveBeDeleted(drive); };
}

namespace {
// Runs the installation during static initialisation; Raid is defined earlier in this file, so the
// object exists before the hooks are set.
const bool kInstalled = (InstallRaidLayers(), true);
}  // namespace
