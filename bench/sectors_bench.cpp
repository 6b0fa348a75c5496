// Throughput of the sector reader over an image file (one cached handle, 256-sector blocks as the scans
// read) and of the LZNT1 decoder on a compression unit of text. Run by hand:
//   cmake -B build/bench -DKESTROVA_BENCH=ON -DCMAKE_BUILD_TYPE=Release && build/bench/bench/sectors_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/lznt1.h"
#include "engine/core/sectors.h"

namespace {

std::string MakeImage(int64_t sectors) {
  char name[] = "/tmp/kestrova_bench_XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  std::ofstream out(name, std::ios::binary);
  std::vector<char> block(256 * 512);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
  for (int64_t s = 0; s < sectors; s += 256) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  return name;
}

void BM_ReadSectors256(benchmark::State& state) {
  const int64_t sectors = 64 * 2048;  // 64 MiB, read again and again from the page cache
  const std::string image = MakeImage(sectors);
  TDriveInfo d;
  d.Drive = image;
  d.BytesPerSector = 512;
  d.SectorsCount = sectors;
  std::vector<uint8_t> buffer(256 * 512);
  int64_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadSectors(&d, next, 256, buffer));
    next = (next + 256) % sectors;
  }
  state.SetBytesProcessed(state.iterations() * 256 * 512);
  CloseDevices();
  std::remove(image.c_str());
}
BENCHMARK(BM_ReadSectors256);

// A stream of compressed chunks, each a literal run followed by back-references, 64 KiB of output.
TByteDynArray TextUnit() {
  TByteDynArray stream;
  for (int chunk = 0; chunk < 16; ++chunk) {
    TByteDynArray body;
    const char* words = "sector cluster ";
    body.push_back(0x00);
    for (int i = 0; i < 8; ++i) body.push_back(static_cast<uint8_t>(words[i]));
    size_t produced = 8;
    while (produced + 18 <= 4096) {
      body.push_back(0xFF);
      for (int t = 0; t < 8 && produced + 18 <= 4096; ++t) {
        // displacement 8, length 18, encoded for the current position
        unsigned lengthBits = 12;
        for (size_t p = produced - 1; p >= 0x10; p >>= 1) --lengthBits;
        const uint16_t token = static_cast<uint16_t>(((8 - 1) << lengthBits) | (18 - 3));
        body.push_back(static_cast<uint8_t>(token & 0xFF));
        body.push_back(static_cast<uint8_t>(token >> 8));
        produced += 18;
      }
    }
    const uint16_t header = static_cast<uint16_t>(0xB000 | (body.size() - 1));
    stream.push_back(static_cast<uint8_t>(header & 0xFF));
    stream.push_back(static_cast<uint8_t>(header >> 8));
    stream.insert(stream.end(), body.begin(), body.end());
  }
  return stream;
}

void BM_DecompressLZNT1(benchmark::State& state) {
  const TByteDynArray unit = TextUnit();
  TByteDynArray out;
  for (auto _ : state) {
    DecompressLZNT1(unit, 65536, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_DecompressLZNT1);

}  // namespace
