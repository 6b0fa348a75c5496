// Deep-analysis speed. BM_CarveMemory scans a synthetic region held in memory (the scan itself);
// BM_CarveImage scans the raw image named by KESTROVA_BENCH_IMAGE once, reading it in 256-sector blocks
// as deep analysis reads a drive. bench/carving_vs_photorec.sh runs it beside photorec.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/carving_scan.h"

namespace {

void BM_CarveMemory(benchmark::State& state) {
  const int64_t sectors = 131072;  // 64 MiB
  std::vector<uint8_t> region(static_cast<size_t>(sectors * 512));
  std::mt19937_64 rng(1);
  for (size_t i = 0; i + 8 <= region.size(); i += 8) {
    uint64_t v = rng();
    std::memcpy(region.data() + i, &v, 8);
  }
  // A header every 64 KiB, alternating types with and without end rules.
  const std::vector<std::vector<uint8_t>> headers = {
      {0xFF, 0xD8, 0xFF, 0xE0}, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, {'%', 'P', 'D', 'F'},
      {'P', 'K', 3, 4, 0x14, 0, 0, 0}, {'G', 'I', 'F', '8', '9', 'a'}};
  for (int64_t s = 0, k = 0; s < sectors; s += 128, ++k) {
    const auto& h = headers[static_cast<size_t>(k) % headers.size()];
    std::memcpy(region.data() + s * 512, h.data(), h.size());
  }
  int64_t files = 0;
  for (auto _ : state) {
    TCarvingScanner scanner;
    scanner.Reset(512);
    scanner.Pump = [] {};
    scanner.OnFileAdded = [&](const TCarvedFile&) { ++files; };
    CarveRegion(scanner, sectors, [&](int64_t first, int64_t count, uint8_t* out) -> uint64_t {
      std::memcpy(out, region.data() + first * 512, static_cast<size_t>(count * 512));
      return static_cast<uint64_t>(count * 512);
    });
  }
  state.SetBytesProcessed(state.iterations() * sectors * 512);
  state.counters["files"] = static_cast<double>(files) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CarveMemory)->Unit(benchmark::kMillisecond);

void BM_CarveImage(benchmark::State& state) {
  const char* path = std::getenv("KESTROVA_BENCH_IMAGE");
  if (!path) {
    state.SkipWithError("KESTROVA_BENCH_IMAGE names no image");
    return;
  }
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    state.SkipWithError("cannot open the image");
    return;
  }
  off_t size = lseek(fd, 0, SEEK_END);
  const int64_t sectors = size / 512;
  int64_t files = 0;
  for (auto _ : state) {
    TCarvingScanner scanner;
    scanner.Reset(512);
    scanner.Pump = [] {};
    scanner.OnFileAdded = [&](const TCarvedFile&) { ++files; };
    CarveRegion(scanner, sectors, [&](int64_t first, int64_t count, uint8_t* out) -> uint64_t {
      ssize_t got = pread(fd, out, static_cast<size_t>(count * 512), static_cast<off_t>(first * 512));
      return got > 0 ? static_cast<uint64_t>(got) : 0;
    });
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * sectors * 512);
  state.counters["files"] = static_cast<double>(files) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CarveImage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
