// Throughput of reading a 4-member RAID 5 (left-symmetric, 64 KiB chunks, Linux md's default) through the
// RAID engine, healthy and with one member missing, beside reading the same data from one plain image.
// Every read is 1 MiB through the engine's sector reader, from the page cache. Run by hand:
//   cmake -B build/bench -DKESTROVA_BENCH=ON -DCMAKE_BUILD_TYPE=Release && build/bench/bench/raid_read_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/sectors.h"
#include "engine/raid/raid.h"

namespace {

constexpr int64_t kMembers = 4;
constexpr int64_t kChunk = 65536;
// Each member holds 512 rows of one 64 KiB chunk each: 512 × 65536 = 32 MiB.
constexpr int64_t kRows = 512;                                   // 32 MiB per member
// Each row holds one parity chunk and kMembers - 1 = 3 data chunks, so the array carries 512 × 3 ×
// 65536 = 96 MiB of data.
constexpr int64_t kArrayBytes = kRows * (kMembers - 1) * kChunk;  // 96 MiB
constexpr int64_t kRequestSectors = 2048;                        // 1 MiB

// mkstemp creates the file and fills in the XXXXXX part of name; the descriptor is closed and the
// path is kept for Write to overwrite.
std::string TempFile() {
  char name[] = "/tmp/kestrova_raid_bench_XXXXXX";
  const int fd = mkstemp(name);
  close(fd);
  return name;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Fixture {
  std::string Reference;
  std::vector<std::string> Members;
  TRaidInfo Info;

  Fixture() {
    std::vector<uint8_t> data(static_cast<size_t>(kArrayBytes));
    // Xorshift with a fixed seed gives the same pseudo-random data on every run, with no runs of
    // repeated bytes.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < data.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(&data[i], &x, 8);
    }
    // Members start zero-filled, so XOR-ing each data chunk into the parity chunk leaves their
    // parity.
    std::vector<std::vector<uint8_t>> members(kMembers, std::vector<uint8_t>(static_cast<size_t>(kRows * kChunk)));
    for (int64_t t = 0; t < kRows; ++t) {
      // The parity member steps backward row by row: row 0 uses member 3, row 1 member 2, row 4
      // member 3 again.
      const int64_t p = kMembers - 1 - t % kMembers;
      uint8_t* parity = &members[static_cast<size_t>(p)][static_cast<size_t>(t * kChunk)];
      for (int64_t x2 = 0; x2 < kMembers - 1; ++x2) {
        // Data chunks start just after the parity member and wrap around: in row 1 (parity on 2),
        // chunks 3, 4 and 5 land on members 3, 0 and 1.
        const int64_t m = (p + 1 + x2) % kMembers;
        const uint8_t* source = &data[static_cast<size_t>((t * (kMembers - 1) + x2) * kChunk)];
        std::memcpy(&members[static_cast<size_t>(m)][static_cast<size_t>(t * kChunk)], source, kChunk);
        for (int64_t i = 0; i < kChunk; ++i) parity[i] ^= source[i];
      }
    }
    Reference = TempFile();
    Write(Reference, data);
    TRaid::ClearInfo(Info);
    Info.RaidType = TRaidType::rt5;
    Info.BlockOrder = TRaidBlockOrder::rboLeftSynchronous;
    Info.BlockSize = kChunk;
    Info.DisksInGroup = kMembers;
    Info.Manufacturer = TRaidManufacturer::rmLinux;
    for (int64_t m = 0; m < kMembers; ++m) {
      Members.push_back(TempFile());
      Write(Members.back(), members[static_cast<size_t>(m)]);
      TDriveInfo d;
      d.Drive = Members.back();
      d.DriveTypes = {TDriveType::dtVolume, TDriveType::dtMounted};
      d.BytesPerSector = 512;
      d.SectorsCount = kRows * kChunk / 512;
      Drives.List.push_back(d);
      Info.Disks.push_back({false, Drives.Count() - 1, 0, kRows * kChunk});
    }
    // The engine must deliver the reference bytes, or the figures mean nothing.
    std::vector<uint8_t> check(static_cast<size_t>(kArrayBytes));
    // The degraded copy marks member 1 as absent, so this check also covers chunks rebuilt from
    // parity; each pass overwrites all of check.
    TRaidInfo degraded = Info;
    degraded.Disks[1].DriveNumber = -1;
    for (const TRaidInfo* info : {&Info, &degraded}) {
      for (int64_t s = 0; s < kArrayBytes / 512; s += kRequestSectors)
        Raid.ReadSectors(nullptr, *info, s, kRequestSectors, &check[static_cast<size_t>(s * 512)], 512);
      if (check != data || Raid.FLastDriveNil) {
        std::fprintf(stderr, "the array does not read back its data\n");
        std::abort();
      }
    }
  }
  ~Fixture() {
    CloseDevices();
    std::remove(Reference.c_str());
    for (const std::string& m : Members) std::remove(m.c_str());
  }
};

// A function-local static builds the fixture on first use and shares it between benchmarks; its
// destructor closes the devices and removes the files at exit.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Reads the drive from start to end in 1 MiB pieces, again and again.
void ReadInPieces(benchmark::State& state, TDriveInfo& drive) {
  // 96 MiB / 512 = 196,608 sectors; next wraps to 0 after 96 reads of 1 MiB.
  drive.BytesPerSector = 512;
  drive.SectorsCount = kArrayBytes / 512;
  std::vector<uint8_t> buffer(kRequestSectors * 512);
  int64_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadSectors(&drive, next, kRequestSectors, buffer.data()));
    next = (next + kRequestSectors) % (kArrayBytes / 512);
  }
  state.SetBytesProcessed(state.iterations() * kRequestSectors * 512);
}

void BM_ReferenceImage(benchmark::State& state) {
  TDriveInfo d;
  d.Drive = Shared().Reference;
  d.DriveTypes = {TDriveType::dtVolume, TDriveType::dtMounted};
  ReadInPieces(state, d);
}
BENCHMARK(BM_ReferenceImage);

// The array takes a copy of the fixture's layout, so marking a member missing leaves the shared
// Info unchanged; -1 keeps every member.
void ReadArray(benchmark::State& state, int missing) {
  TDriveInfo array;
  array.Drive = "raid";
  array.DriveTypes = {TDriveType::dtPhysical, TDriveType::dtRaid};
  array.RaidInfo = Shared().Info;
  if (missing >= 0) array.RaidInfo.Disks[static_cast<size_t>(missing)].DriveNumber = -1;
  ReadInPieces(state, array);
}

void BM_Raid5Healthy(benchmark::State& state) { ReadArray(state, -1); }
BENCHMARK(BM_Raid5Healthy);

// With member 1 gone, its chunks must be rebuilt by XOR of the three other members in each row.
void BM_Raid5OneMissing(benchmark::State& state) { ReadArray(state, 1); }
BENCHMARK(BM_Raid5OneMissing);

}  // namespace
